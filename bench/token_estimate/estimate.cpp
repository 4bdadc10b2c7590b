// Prints, for each file named on the command line, one JSON line with the
// Explain prompt the application would send for it and the application's own
// token estimates of that prompt, bare and with the sizing's margin. The
// script beside it counts the same prompt with the real tokenizer.
#include "analysis/blank_lines.h"
#include "analysis/context_reach.h"
#include "analysis/context_size.h"
#include "analysis/prompts.h"
#include "base/settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList files = app.arguments().mid(1);
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: tessaline_bench_token_estimate FILE...\n");
        return 2;
    }
    for (const QString& path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 1;
        }
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString text = utf8.decode(f.readAll());
        // As the editor's plain text holds it.
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(u'\r', u'\n');
        const QString code = without_blank_end_lines(text);
        const Language lang = path.endsWith(QLatin1String(".py"))  ? Language::Python
                              : path.endsWith(QLatin1String(".h")) ? Language::C
                                                                   : Language::Cpp;
        const QString prompt =
            build_prompt(Action::Explain, lang, QFileInfo(path).fileName(), code);
        const int estimate = estimate_tokens(prompt);
        const int code_estimate = estimate_tokens(code);
        // What a run asks for under the default settings, with the default
        // model (trained for 32,768 tokens) on an ordinary machine.
        const auto size = [&](Action action) {
            return context_size(estimate, code_estimate, action, ASSUMED_WINDOW, 32768,
                                DEFAULT_MAX_CONTEXT)
                .value_or(0);
        };
        const QJsonObject line{
            {QStringLiteral("file"), path},
            {QStringLiteral("lines"), int(code.count(u'\n') + 1)},
            {QStringLiteral("estimate"), estimate},
            {QStringLiteral("margined"), with_margin(estimate)},
            {QStringLiteral("code_estimate"), code_estimate},
            {QStringLiteral("explain_ctx"), size(Action::Explain)},
            {QStringLiteral("fix_ctx"), size(Action::Fix)},
            {QStringLiteral("code"), code},
            {QStringLiteral("prompt"), prompt},
        };
        const QByteArray out = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    }
    return 0;
}
