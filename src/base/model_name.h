#pragma once

#include <QString>

// The server's rules for a model name, checked before a name the user typed
// is sent: [host/][namespace/]model[:tag]. Each part starts with a letter, a
// digit or "_" and goes on with those, "-" and "." ("." not in a namespace,
// ":" only in a host, for its port); a host is at most 350 characters, the
// other parts at most 80. A host may carry an "http://" or "https://" scheme.
// A digest ("@sha256:…") is not taken: the download names models by tag.
//
// Returns an empty text for a valid name, else a sentence saying what is
// wrong, fit to show the user: it quotes what was typed ("cannot contain
// “/..”") rather than naming the part the rules would take it for, since the
// user may have meant no host or namespace at all.
QString model_name_problem(const QString& name);
