// A unified diff read back into hunks, and a fix's chosen hunks put into the
// text they were made from.
#include "analysis/diff_hunks.h"
#include "analysis/fix_range.h"
#include "analysis/text_diff.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const qsizetype half = qsizetype(size) / 2;
    const QString before = QString::fromUtf8(reinterpret_cast<const char*>(data), half);
    const QString after =
        QString::fromUtf8(reinterpret_cast<const char*>(data) + half, qsizetype(size) - half);

    // Any text: hunks in order, each inside its diff, or none.
    const QList<DiffHunk> any = diff_hunks(before);
    for (qsizetype h = 0; h < any.size(); ++h) {
        FUZZ_CHECK(any[h].rows >= 1);
        if (h > 0) FUZZ_CHECK(any[h].row >= any[h - 1].row + any[h - 1].rows);
        if (h > 0) FUZZ_CHECK(any[h].old_first >= any[h - 1].old_first + any[h - 1].old_count);
    }

    // A real diff, fine or coarse: all hunks give the fix, none the text.
    for (const qint64 budget : {qint64(0), qint64(100'000)}) {
        const FixRange range(before);
        const QString fix = range.fit(after);
        const UnifiedDiff diff = unified_diff_within(range.before(), fix, QStringLiteral("editor"),
                                                     QStringLiteral("fix"), budget);
        const QList<DiffHunk> hunks = diff_hunks(diff.text);
        FUZZ_CHECK(hunks.isEmpty() == (range.before() == fix));
        const QString all =
            spliced(before, range.splices(fix, hunks, QList<bool>(hunks.size(), true)));
        FUZZ_CHECK(QStringView(all).mid(range.offset()) == fix);
        FUZZ_CHECK(all.left(range.offset()) == before.left(range.offset()));
        FUZZ_CHECK(spliced(before, range.splices(fix, hunks, QList<bool>(hunks.size(), false))) ==
                   before);
        FUZZ_CHECK(spliced(before, range.whole(fix)) == all);
        // Every other hunk: splices in order, none overlapping.
        QList<bool> some;
        for (qsizetype h = 0; h < hunks.size(); ++h) some << (h % 2 == 0);
        const QList<TextSplice> part = range.splices(fix, hunks, some);
        for (qsizetype s = 0; s < part.size(); ++s) {
            FUZZ_CHECK(part[s].from <= part[s].to);
            if (s > 0) FUZZ_CHECK(part[s].from >= part[s - 1].to);
        }
    }
    return 0;
}
