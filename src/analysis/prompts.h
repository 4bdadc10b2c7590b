#pragma once

#include "analysis/action.h"
#include "base/language.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The prompt of an action, with the code in a fence tagged with the language key.
QString build_prompt(Action action, Language lang, const QString& filename, const QString& code);

// The generate request body: {"model":…,"prompt":…,"stream":true}, members in
// that order, and after them "options":{"num_ctx":N} when a context size is
// asked for.
QByteArray generate_request_body(const QString& model, const QString& prompt,
                                 std::optional<int> num_ctx = std::nullopt);
