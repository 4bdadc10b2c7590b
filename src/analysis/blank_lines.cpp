#include "analysis/blank_lines.h"

namespace {

bool blank(QStringView line) {
    for (const QChar c : line)
        if (!c.isSpace()) return false;
    return true;
}

}  // namespace

QString without_blank_end_lines(const QString& text) {
    const QStringView all(text);
    // Where the first line that is not blank starts.
    qsizetype start = 0;
    for (;;) {
        const qsizetype nl = all.indexOf(u'\n', start);
        if (nl < 0) {
            if (blank(all.mid(start))) return QLatin1String("");
            break;
        }
        if (!blank(all.mid(start, nl - start))) break;
        start = nl + 1;
    }
    // Where the last line that is not blank ends, its own line break left out.
    qsizetype end = all.size();
    for (;;) {
        const qsizetype nl = all.lastIndexOf(u'\n', end - 1);
        if (nl < start || !blank(all.mid(nl + 1, end - nl - 1))) break;
        end = nl;
    }
    return text.mid(start, end - start);
}
