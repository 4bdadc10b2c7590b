#include "editor/language_rules.h"
#include "editor/source_text.h"
#include "editor/text_facts.h"

#include <QRandomGenerator>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

namespace {

// Pieces that make or break the markers and the line boundaries, alone and
// split across edits.
const QStringList kPieces{
    QStringLiteral("cout"),
    QStringLiteral("cin"),
    QStringLiteral("namespace std"),
    QStringLiteral("#include <iostream>"),
    QStringLiteral("#include"),
    QStringLiteral("int main"),
    QStringLiteral("int"),
    QStringLiteral(" main"),
    QStringLiteral("co"),
    QStringLiteral("ut"),
    QStringLiteral("c"),
    QStringLiteral("i"),
    QStringLiteral("n"),
    QStringLiteral("#inc"),
    QStringLiteral("lude"),
    QStringLiteral("namespace"),
    QStringLiteral(" std"),
    QStringLiteral("x = 1"),
    QStringLiteral(" "),
    QStringLiteral("\t"),
    QStringLiteral("\n"),
    QStringLiteral("\r\n"),
    QStringLiteral("\r"),
    QStringLiteral("\n\n"),
    QString(QChar(0x0B)),
    QString(QChar(0x0C)),
    QString(QChar(0x1C)),
    QString(QChar(0x1E)),
    QString(QChar(0x85)),
    QString(QChar(0x2028)),
    QString(QChar(0x2029)),
    QString(QChar(0xA0)),
    QStringLiteral("int\u00A0main"),
    QStringLiteral("é"),
};

QString random_text(QRandomGenerator& rng, int pieces) {
    QString t;
    for (int i = 0; i < pieces; ++i) t += kPieces[rng.bounded(int(kPieces.size()))];
    return t;
}

}  // namespace

class TestTextFacts : public QObject {
    Q_OBJECT
  private slots:
    void random_edits_match_a_full_count_data();
    void random_edits_match_a_full_count();
};

void TestTextFacts::random_edits_match_a_full_count_data() {
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 2u, 3u, 17u, 2024u, 99991u})
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

// Whatever the edits, the kept facts equal what a full count of the plain
// text gives: inserts and removals anywhere, across line boundaries, whole
// replacements, undo and redo.
void TestTextFacts::random_edits_match_a_full_count() {
    QFETCH(quint32, seed);
    QRandomGenerator rng(seed);
    QTextDocument doc;
    TextFacts facts(&doc);

    for (int step = 0; step < 600; ++step) {
        const int length = doc.characterCount() - 1;  // without the final separator
        const int op = rng.bounded(100);
        QTextCursor c(&doc);
        if (op < 50) {
            c.setPosition(rng.bounded(length + 1));
            c.insertText(random_text(rng, 1 + rng.bounded(4)));
        } else if (op < 80 && length > 0) {
            const int from = rng.bounded(length);
            c.setPosition(from);
            c.setPosition(from + 1 + rng.bounded(std::min(40, length - from)),
                          QTextCursor::KeepAnchor);
            if (rng.bounded(2))
                c.removeSelectedText();
            else
                c.insertText(random_text(rng, 1 + rng.bounded(3)));
        } else if (op < 85) {
            doc.setPlainText(random_text(rng, rng.bounded(30)));
        } else if (op < 90) {
            c.select(QTextCursor::Document);
            c.removeSelectedText();
        } else if (op < 95) {
            doc.undo();
        } else {
            doc.redo();
        }

        const QString text = doc.toPlainText();
        const QByteArray where = "step " + QByteArray::number(step) + ", kept " +
                                 QByteArray::number(facts.line_count()) + " lines, text " +
                                 text.left(100).toUtf8().toPercentEncoding(" #<>_");
        QVERIFY2(facts.line_count() == count_lines(text), where.constData());
        QVERIFY2(facts.language() == language_of_text(text), where.constData());
        QVERIFY2(facts.has_code() == !text.trimmed().isEmpty(), where.constData());
    }
}

QTEST_MAIN(TestTextFacts)
#include "test_text_facts.moc"
