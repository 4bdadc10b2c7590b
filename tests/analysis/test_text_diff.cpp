/*
 * Checks line diffs by using them: each diff is applied to the old text by a small strict patch
 * routine and must give the new text. Where the shortest script is wanted, the removed and added
 * lines are also counted against a longest common subsequence worked out separately. The same
 * helpers serve the runs with a budget of zero, where the search may give up, and those with the
 * largest budget, where it may not. Lines keep their line feed throughout, so a missing final one
 * or a CR makes a line different. The applier accepts only diffs labelled "editor" and "fix".
 */
#include "analysis/text_diff.h"
#include "golden.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <limits>
#include <vector>

namespace {

// Joining the result gives the text back: "a\nb" becomes "a\n" and "b". An empty text has no
// lines, and a final line feed does not open another, empty one.
QStringList lines_of(const QString& text) {
    QStringList out;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype lf = text.indexOf(u'\n', start);
        const qsizetype end = lf < 0 ? text.size() : lf + 1;
        out << text.mid(start, end - start);
        start = end;
    }
    return out;
}

// A small `patch`: applies the hunks of a unified diff to `before`. Every
// context and removed line must match `before` exactly and every header's
// counts must match its body; otherwise `error` says what went wrong.
QString apply_patch(const QString& before, const QString& diff, QString* error) {
    // `error` must point to a string that is empty at the call, because it is written only on
    // failure; the result is then a null string.
    const QStringList old_lines = lines_of(before);
    // Splitting at the line feed alone leaves a CR in its row, so CR LF lines can be rebuilt
    // exactly.
    QStringList rows = diff.split(u'\n');
    // A diff that ends with a line feed leaves an empty last row after the split, which is how the
    // final line feed is checked.
    if (rows.size() < 3 || rows[0] != QLatin1String("--- editor") ||
        rows[1] != QLatin1String("+++ fix") || !rows.last().isEmpty()) {
        *error = QStringLiteral("bad headers or no final line feed");
        return {};
    }
    // Left in place, the empty row would be read as a hunk line without a mark and refused.
    rows.removeLast();
    static const QRegularExpression head(
        QStringLiteral(R"(^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@$)"));
    QString out;
    qsizetype next_old = 0;  // first line of `before` not yet copied
    qsizetype r = 2;
    while (r < rows.size()) {
        const QRegularExpressionMatch m = head.match(rows[r]);
        if (!m.hasMatch()) {
            *error = QStringLiteral("expected a hunk header at: ") + rows[r];
            return {};
        }
        // A header leaves out a count of one, so "@@ -0,0 +1 @@" means no old lines and one new
        // line. A written zero has length 1 and is still read as zero.
        const qsizetype old_count = m.capturedLength(2) ? m.captured(2).toLongLong() : 1;
        const qsizetype new_count = m.capturedLength(4) ? m.captured(4).toLongLong() : 1;
        qsizetype old_start = m.captured(1).toLongLong();
        // Headers count lines from 1 and the list from 0: "-7,14" starts at index 6, while "-0,0"
        // stays at 0.
        if (old_count > 0) --old_start;  // an empty range names the line before it
        // A start before `next_old` would use lines an earlier hunk has already taken. A start
        // equal to the number of lines is allowed, for an empty range after the last line. The
        // check also keeps the copying loop below inside the list.
        if (old_start < next_old || old_start > old_lines.size()) {
            *error = QStringLiteral("hunk out of order or out of range");
            return {};
        }
        while (next_old < old_start) out += old_lines[next_old++];
        ++r;
        qsizetype seen_old = 0, seen_new = 0;
        // Text that itself begins with "@@" does not end the hunk, since its row begins with the
        // mark.
        while (r < rows.size() && !rows[r].startsWith(QLatin1String("@@"))) {
            const QChar mark = rows[r].isEmpty() ? QChar() : rows[r][0];
            // The split took the line feed away. It is put back here and taken off again if the
            // next row is the note about a missing one.
            QString line = rows[r].mid(1) + u'\n';
            ++r;
            if (r < rows.size() && rows[r] == QLatin1String("\\ No newline at end of file")) {
                line.chop(1);
                ++r;
            }
            // A context line passes through this block and the next: it is used up in the old text
            // and copied to the new.
            if (mark == u' ' || mark == u'-') {
                // The line ending is part of the comparison, so "b" does not match "b\n" and a
                // missing or misplaced note is noticed.
                if (next_old >= old_lines.size() || old_lines[next_old] != line) {
                    *error = QStringLiteral("line does not match: ") + line;
                    return {};
                }
                ++next_old;
                ++seen_old;
            }
            if (mark == u' ' || mark == u'+') {
                out += line;
                ++seen_new;
            }
            if (mark != u' ' && mark != u'-' && mark != u'+') {
                *error = QStringLiteral("unknown line in hunk");
                return {};
            }
        }
        // Without this, a header with wrong numbers would pass as long as the lines themselves
        // applied.
        if (seen_old != old_count || seen_new != new_count) {
            *error = QStringLiteral("hunk counts do not match its lines");
            return {};
        }
    }
    while (next_old < old_lines.size()) out += old_lines[next_old++];
    return out;
}

// Length of a longest common subsequence of lines, by dynamic programming.
qsizetype lcs_length(const QStringList& a, const QStringList& b) {
    // Two rows are enough, as each cell needs only its left neighbour and the row before. Entry 0
    // stands for an empty start of `b` and stays 0 in both.
    std::vector<qsizetype> row(static_cast<size_t>(b.size() + 1), 0), prev = row;
    for (const QString& x : a) {
        // The row just finished becomes `prev`, and the older one is overwritten from entry 1 on.
        // For lines a, b against b, a the rows end in 1 and 1, so one line is kept.
        std::swap(row, prev);
        for (qsizetype j = 0; j < b.size(); ++j)
            row[j + 1] = x == b[j] ? prev[j] + 1 : std::max(prev[j + 1], row[j]);
    }
    return row.back();
}

// Both ends are included, and each line has its line feed, so ranges can be joined with +.
QString numbered(int from, int to) {
    QString s;
    for (int i = from; i <= to; ++i) s += QStringLiteral("line %1\n").arg(i);
    return s;
}

// A text of `n` lines from a small alphabet, so that lines repeat and the
// shortest script is not obvious, and a copy with random edits.
QPair<QString, QString> random_pair(quint32 seed, int n) {
    QRandomGenerator rng(seed);
    // The first five words make up the original. The CR LF line comes in only through edits, and
    // "b" only as a last line: without a line feed it would run into the line after it.
    const QStringList words = {"{\n", "}\n", "\n", "x = 1\n", "return x;\n", "a\r\n", "b"};
    QStringList a;
    for (int i = 0; i < n; ++i) a << words[rng.bounded(qsizetype(5))];
    QStringList b = a;
    const int edits = 1 + rng.bounded(8);
    for (int e = 0; e < edits; ++e) {
        // The position may be one past the end, which suits an insertion; the other two edits then
        // do nothing. An edit can also put in the line that was there, so the two texts may come
        // out equal.
        const int at = rng.bounded(b.size() + 1);
        switch (rng.bounded(3)) {
            case 0:
                // Leaving out the last word keeps the line without a line feed out of the middle
                // of the text.
                b.insert(at, words[rng.bounded(words.size() - 1)]);
                break;
            case 1:
                if (at < b.size()) b.removeAt(at);
                break;
            default:
                if (at < b.size()) b[at] = words[rng.bounded(words.size() - 1)];
                break;
        }
    }
    // A last line without a line feed, on one side or both, now and then.
    if (rng.bounded(3) == 0) a << QStringLiteral("b");
    if (rng.bounded(3) == 0) b << QStringLiteral("b");
    return {a.join(QString()), b.join(QString())};
}

}  // namespace

class TestTextDiff : public QObject {
    Q_OBJECT
  private slots:
    void diff_data();
    void diff();
    // Runs on the rows of diff() but does not fetch `expected`, as those diffs are written for the
    // full search.
    void coarse_diff_applies_back_data() { diff_data(); }
    void coarse_diff_applies_back();
    void cancelled_diff_is_empty();
    void equal_texts_say_so_in_one_line_data();
    void equal_texts_say_so_in_one_line();
    void real_files_data();
    void real_files();
    void hunks_split_only_beyond_twice_the_context();
    void long_file_with_a_few_changes();
    void reordered_text_past_the_cost_bound_data();
    void reordered_text_past_the_cost_bound();
};

void TestTextDiff::diff_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("expected");  // as `diff -u` writes it; empty: not compared

    const QString head = QStringLiteral("--- editor\n+++ fix\n");
    const QString nonl = QStringLiteral("\\ No newline at end of file\n");
    QTest::newRow("insertion at the start") << "a\nb\nc\n"
                                            << "x\na\nb\nc\n"
                                            << head + "@@ -1,3 +1,4 @@\n+x\n a\n b\n c\n";
    QTest::newRow("insertion at the end") << "a\nb\nc\n"
                                          << "a\nb\nc\nx\n"
                                          << head + "@@ -1,3 +1,4 @@\n a\n b\n c\n+x\n";
    QTest::newRow("deletion") << numbered(1, 8) << numbered(1, 3) + numbered(5, 8)
                              << head +
                                     "@@ -1,7 +1,6 @@\n line 1\n line 2\n line 3\n-line 4\n"
                                     " line 5\n line 6\n line 7\n";
    QTest::newRow("change in the middle of a long file")
        << numbered(1, 1000) << numbered(1, 499) + "changed\n" + numbered(501, 1000)
        << head +
               "@@ -497,7 +497,7 @@\n line 497\n line 498\n line 499\n-line 500\n+changed\n"
               " line 501\n line 502\n line 503\n";
    QTest::newRow("no trailing newline on either side")
        << "a\nb"
        << "a\nc" << head + "@@ -1,2 +1,2 @@\n a\n-b\n" + nonl + "+c\n" + nonl;
    QTest::newRow("newline added at the end") << "a\nb"
                                              << "a\nb\n"
                                              << head + "@@ -1,2 +1,2 @@\n a\n-b\n" + nonl + "+b\n";
    QTest::newRow("newline removed at the end")
        << "a\nb\n"
        << "a\nb" << head + "@@ -1,2 +1,2 @@\n a\n-b\n+b\n" + nonl;
    // Both sides share the unended last line, so it is written once, with one note. Where the last
    // line changes, each side that lacks the line feed gets its own.
    QTest::newRow("last line without newline kept as context")
        << "x\na\nb"
        << "y\na\nb" << head + "@@ -1,3 +1,3 @@\n-x\n+y\n a\n b\n" + nonl;
    QTest::newRow("CR LF against LF") << "a\r\nb\r\n"
                                      << "a\nb\n"
                                      << head + "@@ -1,2 +1,2 @@\n-a\r\n-b\r\n+a\n+b\n";
    QTest::newRow("from empty") << ""
                                << "x\n"
                                << head + "@@ -0,0 +1 @@\n+x\n";
    QTest::newRow("to empty") << "x\n"
                              << "" << head + "@@ -1 +0,0 @@\n-x\n";
    QTest::newRow("unrelated texts") << numbered(1, 40) << numbered(41, 70) << QString();
    // Keeping x in place would keep four lines: a brace, x and two braces. Keeping all five braces
    // is better, so the shortest script removes x and adds it again.
    QTest::newRow("repeated lines") << "}\n}\n}\nx\n}\n}\n"
                                    << "}\nx\n}\n}\n}\n}\n"
                                    << QString();
    // Texts start from 13 lines and go up to 130, small enough for the quadratic table in
    // lcs_length(). The seed in the tag is all that is needed to rebuild a failing pair.
    for (quint32 seed = 1; seed <= 40; ++seed) {
        const auto [a, b] = random_pair(seed, 10 + int(seed) * 3);
        QTest::addRow("random edits, seed %u", seed) << a << b << QString();
    }
}

void TestTextDiff::diff() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, expected);

    const QString d = unified_diff(before, after, QStringLiteral("editor"), QStringLiteral("fix"));
    if (!expected.isEmpty()) QCOMPARE(d, expected);
    // Equal texts give a sentence instead of a diff, which apply_patch() would refuse for its
    // headers.
    if (before == after) return;

    QString error;
    const QString patched = apply_patch(before, d, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error + QStringLiteral("\n") + d));
    QCOMPARE(patched, after);

    // A shortest script: what it removes and adds is exactly what a longest
    // common subsequence leaves over.
    const QStringList a = lines_of(before), b = lines_of(after);
    const qsizetype kept = lcs_length(a, b);
    qsizetype removed = 0, added = 0;
    // The two file headers also begin with - and +, so they are skipped before counting.
    for (const QString& row : d.split(u'\n').mid(2)) {
        if (row.startsWith(u'-')) ++removed;
        if (row.startsWith(u'+')) ++added;
    }
    // In the "deletion" row 8 lines become 7 and all 7 are kept, which leaves one removed and none
    // added.
    QCOMPARE(removed, a.size() - kept);
    QCOMPARE(added, b.size() - kept);
}

// With no budget the search gives up at once wherever it has to search: the
// diff keeps only the lines shared at both ends, and still turns the editor's
// text into the fix exactly.
void TestTextDiff::coarse_diff_applies_back() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    const UnifiedDiff d =
        unified_diff_within(before, after, QStringLiteral("editor"), QStringLiteral("fix"), 0);
    QVERIFY(!d.cancelled);
    // With nothing to search for, even a budget of zero must not mark the result as coarse.
    if (before == after) {
        QVERIFY(!d.coarse);
        return;
    }
    QString error;
    QCOMPARE(apply_patch(before, d.text, &error), after);
    QVERIFY2(error.isEmpty(), qPrintable(error + QStringLiteral("\n") + d.text));
    // A result not marked coarse claims to be the full one, so it must be the same text that the
    // search without this limit gives.
    if (!d.coarse) {
        QCOMPARE(d.text,
                 unified_diff(before, after, QStringLiteral("editor"), QStringLiteral("fix")));
        return;
    }
    const QStringList a = lines_of(before), b = lines_of(after);
    qsizetype head = 0, tail = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    // The tail may not reach into the head. For three equal lines against one, the head takes that
    // one and the tail stays 0, so two lines count as removed; without the limit the shared line
    // would count twice.
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    qsizetype removed = 0, added = 0;
    for (const QString& row : d.text.split(u'\n').mid(2)) {
        if (row.startsWith(u'-')) ++removed;
        if (row.startsWith(u'+')) ++added;
    }
    // In a coarse diff each line between the shared ends is removed or added, even one that
    // appears on both sides.
    QCOMPARE(removed, a.size() - head - tail);
    QCOMPARE(added, b.size() - head - tail);
}

void TestTextDiff::cancelled_diff_is_empty() {
    // The flag is set before the call, so the outcome does not depend on timing.
    std::atomic<bool> cancel{true};
    QStringList a, b;
    for (int i = 0; i < 2000; ++i) a << QStringLiteral("line %1\n").arg(i % 50);
    b = a;
    std::reverse(b.begin(), b.end());
    const UnifiedDiff d =
        unified_diff_within(a.join(QString()), b.join(QString()), QStringLiteral("editor"),
                            QStringLiteral("fix"), std::numeric_limits<qint64>::max(), &cancel);
    QVERIFY(d.cancelled);
    // A cancelled call must not hand back part of a diff that could be taken for a whole one.
    QVERIFY(d.text.isEmpty());
}

void TestTextDiff::equal_texts_say_so_in_one_line_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("code") << numbered(1, 50);
    QTest::newRow("no final newline") << "x = 1";
}

void TestTextDiff::equal_texts_say_so_in_one_line() {
    QFETCH(QString, text);
    const QString d = unified_diff(text, text, QStringLiteral("editor"), QStringLiteral("fix"));
    // The sentence uses the labels passed in and has neither file headers nor a final line feed.
    QCOMPARE(d, QStringLiteral("No differences: editor and fix are the same."));
}

// Fixes to whole files, as Apply shows them: tests/golden/diff/<case>.before
// and .after give tests/golden/diff/<case>.diff. Fixes of this size come out
// the same with no budget for the search: the bound only cuts a search that
// runs long. Each turns the file into its fix.
void TestTextDiff::real_files_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("gives_up");  // without a budget
    QTest::newRow("two fixes in a Python file") << "python-fix" << false;
    QTest::newRow("CR LF file, fixed with a LF at the end") << "crlf" << false;
    QTest::newRow("no line feed at the end, then one") << "no-final-newline" << false;
    QTest::newRow("a C file where the fix moves a line") << "moved-line" << false;
}

void TestTextDiff::real_files() {
    QFETCH(QString, name);
    QFETCH(bool, gives_up);
    const QString before = QString::fromUtf8(golden::input("diff/" + name + ".before"));
    const QString after = QString::fromUtf8(golden::input("diff/" + name + ".after"));
    QVERIFY(!before.isEmpty() && !after.isEmpty());

    const QString exact = unified_diff(before, after, "editor", "fix");
    QCOMPARE_GOLDEN(exact.toUtf8(), "diff/" + name + ".diff");
    // A budget of zero shows whether the fix needs a long search; if not, the text must equal the
    // exact diff.
    const UnifiedDiff coarse = unified_diff_within(before, after, "editor", "fix", 0);
    QCOMPARE(coarse.coarse, gives_up);
    if (gives_up)
        QCOMPARE_GOLDEN(coarse.text.toUtf8(), "diff/" + name + ".coarse.diff");
    else
        QCOMPARE(coarse.text, exact);
    for (const QString& d : {exact, coarse.text}) {
        QString error;
        QCOMPARE(apply_patch(before, d, &error), after);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
}

void TestTextDiff::hunks_split_only_beyond_twice_the_context() {
    // Changes at lines 10 and 17 leave 6 unchanged lines between them: one
    // hunk. At lines 10 and 18 they leave 7: two hunks.
    const QString base = numbered(1, 30);
    // Takes line numbers counted from 1, as in hunk headers, and replaces lines without moving
    // any.
    auto change = [&base](std::initializer_list<int> at) {
        QStringList l = lines_of(base);
        for (int i : at) l[i - 1] = QStringLiteral("new %1\n").arg(i);
        return l.join(QString());
    };
    // The file headers come first, so a line feed stands before the first hunk too and it is
    // counted.
    const auto hunks = [](const QString& d) { return d.count(QLatin1String("\n@@ ")); };
    const auto diff = [&base](const QString& after) {
        return unified_diff(base, after, QStringLiteral("editor"), QStringLiteral("fix"));
    };
    const QString one = diff(change({10, 17}));
    QCOMPARE(hunks(one), 1);
    QVERIFY(one.contains(QLatin1String("@@ -7,14 +7,14 @@\n")));
    const QString two = diff(change({10, 18}));
    QCOMPARE(hunks(two), 2);
    QVERIFY(two.contains(QLatin1String("@@ -7,7 +7,7 @@\n")));
    QVERIFY(two.contains(QLatin1String("@@ -15,7 +15,7 @@\n")));
}

void TestTextDiff::long_file_with_a_few_changes() {
    // Changes near both ends and in the middle of a file whose lines repeat.
    QStringList a;
    for (int i = 0; i < 10000; ++i)
        a << (i % 7 == 0 ? QStringLiteral("}\n") : QStringLiteral("    call(%1);\n").arg(i % 500));
    QStringList b = a;
    // Each index refers to the list as the edit before left it. The insertion moves lines down by
    // one and the removal at 5000 takes that back, so index 7000 is the same line in both lists.
    b.insert(2, QStringLiteral("// added\n"));
    b.removeAt(5000);
    b[7000] = QStringLiteral("    changed();\n");
    // Ends without a line feed, so the note is tested on a long text as well.
    b << QStringLiteral("tail");
    const QString before = a.join(QString()), after = b.join(QString());
    const QString d = unified_diff(before, after, QStringLiteral("editor"), QStringLiteral("fix"));
    QString error;
    QCOMPARE(apply_patch(before, d, &error), after);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The four edits lie far more than six lines apart, so each has a hunk of its own.
    QCOMPARE(d.count(QLatin1String("\n@@ ")), 4);
}

void TestTextDiff::reordered_text_past_the_cost_bound_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // 6,000 lines, nearly all distinct, with a closing brace every ninth: a
    // reversed or shuffled copy costs some 10,000 edits, past the bound.
    QStringList lines;
    // The remainders by 700 and 13 repeat together only after 9,100 lines, so no two assignments
    // here are alike; only the braces repeat.
    for (int i = 0; i < 6000; ++i)
        lines << (i % 9 == 0 ? QStringLiteral("}\n")
                             : QStringLiteral("    v_%1 = f(%2);\n").arg(i % 700).arg(i % 13));
    QStringList reversed = lines;
    std::reverse(reversed.begin(), reversed.end());
    QStringList shuffled = lines;
    // The seed fixes the random numbers, but the standard leaves to each library how std::shuffle
    // uses them, so the order can differ between platforms.
    std::shuffle(shuffled.begin(), shuffled.end(), QRandomGenerator(7));
    QStringList trimmed = reversed;
    trimmed.last().chop(1);
    // Reversed in the middle only, so that the bound is met inside the
    // search, with shared lines at both ends.
    QStringList middle = lines;
    // The first and last 1,000 lines stay, and the 4,000 between them are turned round.
    std::reverse(middle.begin() + 1000, middle.end() - 1000);
    const QString base = lines.join(QString());
    QTest::newRow("reversed") << base << reversed.join(QString());
    QTest::newRow("shuffled") << base << shuffled.join(QString());
    QTest::newRow("reversed, fix without final newline") << base << trimmed.join(QString());
    QTest::newRow("middle reversed") << base << middle.join(QString());
    QTest::newRow("reversed into the original") << reversed.join(QString()) << base;
}

// Past the cost bound the search settles for a close script, not the
// coarse one: it still applies back exactly, and keeps lines that the
// coarse diff would remove and add again.
void TestTextDiff::reordered_text_past_the_cost_bound() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    const UnifiedDiff d =
        unified_diff_within(before, after, QStringLiteral("editor"), QStringLiteral("fix"),
                            std::numeric_limits<qint64>::max());
    // With the largest budget, falling back to the coarse diff would be a failure even on these
    // texts.
    QVERIFY(!d.coarse);
    QString error;
    QCOMPARE(apply_patch(before, d.text, &error), after);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    const QStringList a = lines_of(before), b = lines_of(after);
    // Measures what the coarse diff would remove: all the old lines between the shared ends.
    qsizetype head = 0, tail = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    qsizetype removed = 0;
    for (const QString& row : d.text.split(u'\n').mid(2))
        if (row.startsWith(u'-')) ++removed;
    // More than 100 of those lines must be kept. With the middle reversed, 6,000 - 1,000 - 1,000
    // leaves 4,000, so fewer than 3,900 may be removed.
    QVERIFY2(
        removed < a.size() - head - tail - 100,
        qPrintable(
            QStringLiteral("%1 of %2 lines removed").arg(removed).arg(a.size() - head - tail)));
}

// Starts the tests without an application object, so a test that needs an event loop would call
// for another main macro.
QTEST_APPLESS_MAIN(TestTextDiff)
#include "test_text_diff.moc"
