#include "analysis/diff_hunks.h"
#include "analysis/fix_range.h"
#include "analysis/text_diff.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

constexpr char16_t kBom = 0xFEFF;

// What the diff text itself says the result of taking the ticked hunks is,
// read line by line from its marks: outside hunks the old lines, inside a
// ticked hunk its unchanged and added lines, inside another its unchanged
// and removed ones.
QString result_by_marks(const QString& before, const QString& diff, const QList<bool>& ticked) {
    QStringList old_lines;
    for (qsizetype at = 0; at < before.size();) {
        const qsizetype lf = before.indexOf(u'\n', at);
        const qsizetype end = lf < 0 ? before.size() : lf + 1;
        old_lines << before.mid(at, end - at);
        at = end;
    }
    QString out;
    qsizetype old_at = 0;
    int hunk = -1;
    QString* last = nullptr;  // the line a "\ No newline" note is about
    QString pending;
    const QStringList rows = diff.split(u'\n');
    for (qsizetype r = 2; r < rows.size(); ++r) {
        const QString& row = rows[r];
        if (row.startsWith(QLatin1String("@@"))) {
            out += pending;
            pending.clear();
            ++hunk;
            const qsizetype minus = row.indexOf(u'-') + 1;
            const qsizetype a =
                row.mid(minus, row.indexOf(QRegularExpression("[, ]"), minus) - minus).toLongLong();
            const bool empty_range =
                row.mid(minus).section(u' ', 0, 0).endsWith(QLatin1String(",0"));
            const qsizetype first = empty_range ? a : a - 1;
            while (old_at < first) out += old_lines[old_at++];
            continue;
        }
        if (row.isEmpty()) continue;
        const QChar mark = row.front();
        const QString line = row.mid(1) + u'\n';
        if (mark == u'\\') {
            if (last) last->chop(1);
            continue;
        }
        const bool take = ticked.value(hunk);
        last = nullptr;
        if (mark == u' ' || mark == u'-') ++old_at;
        if (mark == u' ' || (mark == u'-' && !take) || (mark == u'+' && take)) {
            out += pending;
            pending = line;
            last = &pending;
        }
    }
    out += pending;
    while (old_at < old_lines.size()) out += old_lines[old_at++];
    return out;
}

QString random_text(QRandomGenerator& random, int lines) {
    QString text;
    for (int i = 0; i < lines; ++i) text += QStringLiteral("line %1\n").arg(random.bounded(6));
    if (random.bounded(2)) text.chop(1);
    return text;
}

// `text` with a few lines changed, removed or added at random.
QString edited(QRandomGenerator& random, const QString& text) {
    QStringList lines = text.split(u'\n');
    const int edits = 1 + random.bounded(4);
    for (int e = 0; e < edits; ++e) {
        const int at = random.bounded(int(lines.size()) + 1);
        switch (random.bounded(3)) {
            case 0:
                if (at < lines.size()) lines[at] = QStringLiteral("fixed %1").arg(e);
                break;
            case 1:
                if (at < lines.size()) lines.removeAt(at);
                break;
            default:
                lines.insert(at, QStringLiteral("added %1").arg(e));
        }
    }
    return lines.join(u'\n');
}

}  // namespace

class TestFixRange : public QObject {
    Q_OBJECT
  private slots:
    void hunks_of_a_diff();
    void not_a_diff_gives_no_hunks_data();
    void not_a_diff_gives_no_hunks();
    void any_choice_of_hunks_gives_what_the_diff_shows();
    void fit_keeps_the_mark_and_the_final_break_data();
    void fit_keeps_the_mark_and_the_final_break();
    void a_range_of_lines_is_changed_alone();
    void whole_fix_is_narrowed_to_where_it_differs();
};

// Line numbers, runs and where each hunk stands in the diff's own lines.
void TestFixRange::hunks_of_a_diff() {
    const QString diff = unified_diff(QStringLiteral("a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl"),
                                      QStringLiteral("a\nB\nc\nd\ne\nf\ng\nh\ni\nj\nk\nL\nm"),
                                      QStringLiteral("editor"), QStringLiteral("fix"));
    const QList<DiffHunk> hunks = diff_hunks(diff);
    QCOMPARE(hunks.size(), 2);
    QCOMPARE(hunks[0].old_first, 0);
    QCOMPARE(hunks[0].old_count, 5);
    QCOMPARE(hunks[0].new_count, 5);
    QCOMPARE(hunks[0].row, 2);
    QCOMPARE(hunks[0].rows, 7);
    QCOMPARE(hunks[0].runs.size(), 1);
    QCOMPARE(hunks[0].runs[0].old_first, 1);
    QCOMPARE(hunks[0].removed(), 1);
    QCOMPARE(hunks[0].added(), 1);
    // The last line lost nothing but gained a line break: removed and added,
    // each with its note, and the notes are the hunk's rows too.
    QCOMPARE(hunks[1].old_first, 8);
    QCOMPARE(hunks[1].old_count, 4);
    QCOMPARE(hunks[1].new_first, 8);
    QCOMPARE(hunks[1].new_count, 5);
    QCOMPARE(hunks[1].row, 9);
    QCOMPARE(hunks[1].row + hunks[1].rows, diff.count(u'\n'));
    QCOMPARE(hunks[1].runs.size(), 1);
    QCOMPARE(hunks[1].runs[0].old_first, 11);
    QCOMPARE(hunks[1].runs[0].old_count, 1);
    QCOMPARE(hunks[1].runs[0].new_count, 2);

    // Into an empty text: an empty old range names line 0.
    const QList<DiffHunk> into_empty =
        diff_hunks(unified_diff(QString(), QStringLiteral("x\ny"), "a", "b"));
    QCOMPARE(into_empty.size(), 1);
    QCOMPARE(into_empty[0].old_first, 0);
    QCOMPARE(into_empty[0].old_count, 0);
    QCOMPARE(into_empty[0].new_count, 2);
}

void TestFixRange::not_a_diff_gives_no_hunks_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("equal texts") << unified_diff("x\n", "x\n", "a", "b");
    QTest::newRow("prose") << "Comparing the editor's code with the fix…";
    QTest::newRow("counts do not add up") << "--- a\n+++ b\n@@ -1,2 +1,2 @@\n-x\n+y\n";
    QTest::newRow("more lines than counted") << "--- a\n+++ b\n@@ -1 +1 @@\n-x\n+y\n+z\n";
    QTest::newRow("line without a mark") << "--- a\n+++ b\n@@ -1 +1 @@\n-x\nstray\n+y\n";
    QTest::newRow("hunks overlap")
        << "--- a\n+++ b\n@@ -1,2 +1,2 @@\n-x\n+y\n z\n@@ -2 +2 @@\n-z\n+w\n";
    QTest::newRow("line 0 with lines") << "--- a\n+++ b\n@@ -0,1 +0,1 @@\n-x\n+y\n";
}

void TestFixRange::not_a_diff_gives_no_hunks() {
    QFETCH(QString, text);
    QVERIFY(diff_hunks(text).isEmpty());
}

// Random texts and edits, fine and coarse diffs, every choice of hunks: the
// splices give what the diff's own lines say, all ticked give the fix and
// none the text as it was.
void TestFixRange::any_choice_of_hunks_gives_what_the_diff_shows() {
    QRandomGenerator random(20261218);
    int multi = 0;
    for (int round = 0; round < 300; ++round) {
        const QString before = random_text(random, random.bounded(30));
        const QString after = edited(random, before);
        const bool coarse = round % 5 == 0;
        const UnifiedDiff diff =
            unified_diff_within(before, after, "editor", "fix", coarse ? 0 : 1'000'000);
        const QList<DiffHunk> hunks = diff_hunks(diff.text);
        QCOMPARE(hunks.isEmpty(), before == after);
        if (hunks.size() > 1) ++multi;
        const FixRange range(before);
        for (quint32 mask = 0; mask < (1u << std::min<qsizetype>(hunks.size(), 6)); ++mask) {
            QList<bool> ticked;
            for (qsizetype h = 0; h < hunks.size(); ++h) ticked << ((mask >> h & 1u) != 0);
            const QString result = spliced(before, range.splices(after, hunks, ticked));
            QCOMPARE(result, result_by_marks(before, diff.text, ticked));
            if (!ticked.contains(false)) QCOMPARE(result, after);
            if (!ticked.contains(true)) QCOMPARE(result, before);
        }
    }
    QVERIFY(multi > 20);  // the rounds did try choices among several hunks
}

void TestFixRange::fit_keeps_the_mark_and_the_final_break_data() {
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("fix");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("fitted");
    const QString bom(QChar{kBom});
    QTest::newRow("final break kept") << "a\nb\n"
                                      << "a\nc"
                                      << "a\nb\n"
                                      << "a\nc\n";
    QTest::newRow("no final break kept") << "a\nb"
                                         << "a\nc\n"
                                         << "a\nb"
                                         << "a\nc";
    QTest::newRow("mark left where it is") << bom + "a\nb\n"
                                           << "a\nc"
                                           << "a\nb\n"
                                           << "a\nc\n";
    QTest::newRow("mark of the fix dropped") << "a\n"
                                             << bom + "b"
                                             << "a\n"
                                             << "b\n";
    QTest::newRow("both marked") << bom + "a" << bom + "b"
                                 << "a"
                                 << "b";
    QTest::newRow("empty editor") << ""
                                  << "x"
                                  << ""
                                  << "x";
    QTest::newRow("empty fix") << "a\n"
                               << ""
                               << "a\n"
                               << "";
}

// The mark and the final line break are the editor's, never a change.
void TestFixRange::fit_keeps_the_mark_and_the_final_break() {
    QFETCH(QString, editor);
    QFETCH(QString, fix);
    QFETCH(QString, before);
    QFETCH(QString, fitted);
    const FixRange range(editor);
    QCOMPARE(range.before(), before);
    QCOMPARE(range.fit(fix), fitted);
    const QString after = range.fit(fix);
    const QList<DiffHunk> hunks = diff_hunks(unified_diff(range.before(), after, "e", "f"));
    const QString result =
        spliced(editor, range.splices(after, hunks, QList<bool>(hunks.size(), true)));
    QCOMPARE(result.startsWith(QChar{kBom}), editor.startsWith(QChar{kBom}));
    QCOMPARE(result.endsWith(u'\n'), editor.endsWith(u'\n') && !after.isEmpty());
}

// A fix for lines 3 to 5 changes those lines alone, at their place in the
// whole text; a range at the start keeps the mark ahead of it.
void TestFixRange::a_range_of_lines_is_changed_alone() {
    const QString editor = QString(QChar{kBom}) + "one\ntwo\nthree\nfour\nfive\nsix\n";
    const FixRange middle(editor, 2, 3);
    QCOMPARE(middle.first_line(), 2);
    QCOMPARE(middle.before(), QStringLiteral("three\nfour\nfive\n"));
    QCOMPARE(middle.offset(), editor.indexOf(QLatin1String("three")));
    const QString after = middle.fit(QStringLiteral("three\nFOUR\nfive"));
    QCOMPARE(after, QStringLiteral("three\nFOUR\nfive\n"));
    const QList<DiffHunk> hunks = diff_hunks(unified_diff(middle.before(), after, "e", "f"));
    const QList<TextSplice> splices = middle.splices(after, hunks, {true});
    QCOMPARE(splices.size(), 1);
    QCOMPARE(splices[0].from, editor.indexOf(QLatin1String("four")));
    QCOMPARE(splices[0].text, QStringLiteral("FOUR\n"));
    QCOMPARE(spliced(editor, splices), QString(QChar{kBom}) + "one\ntwo\nthree\nFOUR\nfive\nsix\n");

    const FixRange head(editor, 0, 1);
    QCOMPARE(head.before(), QStringLiteral("one\n"));
    QCOMPARE(head.offset(), 1);
    QCOMPARE(spliced(editor, head.whole(head.fit(QStringLiteral("ONE")))),
             QString(QChar{kBom}) + "ONE\ntwo\nthree\nfour\nfive\nsix\n");

    // No line at all: what goes in stands on lines of its own.
    const FixRange none(editor, 1, 0);
    QCOMPARE(none.fit(QStringLiteral("new")), QStringLiteral("new\n"));
    QCOMPARE(spliced(editor, none.whole(none.fit(QStringLiteral("new")))),
             QString(QChar{kBom}) + "one\nnew\ntwo\nthree\nfour\nfive\nsix\n");
    // Past the end: nothing.
    QCOMPARE(FixRange(editor, 10).before(), QString());
}

void TestFixRange::whole_fix_is_narrowed_to_where_it_differs() {
    const FixRange range(QStringLiteral("a\nb\nc\nd\n"));
    QVERIFY(range.whole(QStringLiteral("a\nb\nc\nd\n")).isEmpty());
    const QList<TextSplice> one = range.whole(QStringLiteral("a\nB\nC\nd\n"));
    QCOMPARE(one.size(), 1);
    QCOMPARE(one[0], (TextSplice{2, 6, QStringLiteral("B\nC\n")}));
    // Lines both sides share at the start and the end are not counted twice.
    const FixRange repeated(QStringLiteral("a\na\na\n"));
    QCOMPARE(spliced(repeated.editor_text(), repeated.whole(QStringLiteral("a\n"))),
             QStringLiteral("a\n"));
}

QTEST_GUILESS_MAIN(TestFixRange)
#include "test_fix_range.moc"
