#pragma once

#include <QString>

// The pattern sent to the store for `email`: anchored at both ends, with
// every ASCII character other than a letter or digit escaped, so each
// character of the address matches only itself. Sent with the "i" option, it
// matches the whole address whatever its letter case.
QString email_pattern(const QString& email);
