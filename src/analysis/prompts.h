#pragma once

#include <QByteArray>
#include <QString>

// The prompt for an action key ("explain", "fix", "review"); empty for any other key.
QString build_prompt(const QString& action, const QString& lang, const QString& filename,
                     const QString& code);

// The generate request body: {"model":…,"prompt":…,"stream":true}, members in that order.
QByteArray generate_request_body(const QString& model, const QString& prompt);

// The running label ("Explanation"…) and the finished badge text ("✅  Explanation"…).
QString action_label(const QString& action);
QString action_done_text(const QString& action);
