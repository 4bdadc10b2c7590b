/*
 * Builds what is sent to the model server: the prompt text for an action, and the JSON body that
 * carries a prompt. build_prompt picks a template by action and has fill put in the language, the
 * file name and the code. generate_request_body takes any finished prompt and adds a context size
 * only when one is given. The two share no state, so a caller can measure the prompt between the
 * calls and choose num_ctx from it.
 */
#include "analysis/prompts.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace {

QString fill(const QString& tmpl, const QString& lang, const QString& filename,
             const QString& code) {
    // One pass over the template, so that braces inside a file name or the
    // user's code are never taken for placeholders.
    const std::pair<QLatin1String, const QString*> keys[] = {
        {QLatin1String("{lang}"), &lang},
        {QLatin1String("{filename}"), &filename},
        {QLatin1String("{code}"), &code},
    };
    QString out;
    out.reserve(tmpl.size() + code.size() + 64);
    for (int i = 0; i < tmpl.size();) {
        bool replaced = false;
        if (tmpl.at(i) == QLatin1Char('{')) {
            for (const auto& [key, value] : keys) {
                if (QStringView(tmpl).mid(i).startsWith(key)) {
                    out += *value;
                    // Moves past the placeholder in the template, not past the inserted text,
                    // which is therefore never scanned.
                    i += key.size();
                    replaced = true;
                    break;
                }
            }
        }
        // A brace that opens none of the three keys is copied as it stands, like any other
        // character.
        if (!replaced) out += tmpl.at(i++);
    }
    return out;
}

}  // namespace

// The templates are plain text to fill, so a new placeholder needs an entry in its key table, or
// it reaches the model unreplaced. The code sits between fences tagged with the language, which
// mark it off from the instructions.
QString build_prompt(Action action, Language lang, const QString& filename, const QString& code) {
    QString tmpl;
    switch (action) {
        case Action::Explain:
            tmpl = QStringLiteral(
                "You are an expert in {lang}. Analyze this code (file: {filename}) and explain:\n"
                "1. **What it does** — brief description\n"
                "2. **Structure** — main functions/classes\n"
                "3. **Logic** — step-by-step walkthrough\n"
                "4. **Critical points** — complex or important parts\n\n"
                "```{lang}\n{code}\n```\n\nRespond in English.");
            break;
        case Action::Fix:
            tmpl = QStringLiteral(
                "You are an expert in {lang}. Analyze this code (file: {filename}) and find bugs "
                "or "
                "issues.\nProvide:\n"
                "1. **Bugs found** — list with explanations\n"
                "2. **Corrected code** — complete code in a block ```{lang}\n"
                "3. **Changes** — list of fixes\n\n"
                "Code:\n```{lang}\n{code}\n```\n\nRespond in English.");
            break;
        case Action::Review:
            tmpl = QStringLiteral(
                "You are an expert in {lang}. Perform a code review (file: {filename}):\n"
                "1. **Quality** — readability (score /10)\n"
                "2. **Performance** — optimizations\n"
                "3. **Security** — vulnerabilities\n"
                "4. **Suggestions** — improvements\n\n"
                "```{lang}\n{code}\n```\n\nRespond in English.");
            break;
    }
    // The same key serves as the language's name in the sentence and as the tag of the code fence.
    return fill(tmpl, language_key(lang), filename, code);
}

QByteArray generate_request_body(const QString& model, const QString& prompt,
                                 std::optional<int> num_ctx) {
    // QJsonObject writes its members alphabetically, which is the required order here.
    QJsonObject o;
    o.insert(QStringLiteral("model"), model);
    o.insert(QStringLiteral("prompt"), prompt);
    o.insert(QStringLiteral("stream"), true);
    // The JSON writer escapes quotes and line breaks in the prompt, and the compact form ends in
    // the closing brace with no line feed, which the chop below depends on.
    QByteArray body = QJsonDocument(o).toJson(QJsonDocument::Compact);
    // Without a size the body names no options at all, and the server applies its default window.
    if (!num_ctx) return body;
    // "options" would sort before "prompt": it is added after the others by hand.
    body.chop(1);
    // The number needs no escaping. For 8192 the body ends in
    // "stream":true,"options":{"num_ctx":8192}}, where the first brace closes the options and the
    // second replaces the one cut off.
    body += ",\"options\":{\"num_ctx\":" + QByteArray::number(*num_ctx) + "}}";
    return body;
}
