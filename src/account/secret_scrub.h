#pragma once

#include <QString>

// A driver message with the secrets of the connection string it came from
// taken out: each quoted span that stands for the credential, and each whole
// token that equals a secret (the string itself, its user information, the
// user name, the password, each also percent-decoded) is replaced by "***".
// Nothing else of the message changes.
QString scrub_secrets(const QString& message, const QString& connection_string);
