#include "analysis/ai_worker.h"
#include "app/answer_view.h"
#include "app/main_window.h"
#include "fake_ollama_server.h"
#include "server/model_server_client.h"
#include "test_client.h"
#include "window_access.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

namespace {

// One line of the server's stream, for any text: control characters and
// separators escaped as JSON has them.
QByteArray stream_line(const QString& text, bool done = false) {
    QJsonObject o{{"model", "m"}, {"response", text}, {"done", done}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

// A model that writes one endless paragraph, as "word0 word1 ...", in
// pieces of `words` words.
QStringList paragraph_pieces(int tokens, int words = 1) {
    QStringList pieces;
    for (int i = 0; i < tokens; ++i) {
        if (i % words == 0) pieces << QString();
        pieces.last() += QStringLiteral("word%1 ").arg(i % 97);
    }
    return pieces;
}

void copy_selection(AnswerView& view, int from, int to) {
    QTextCursor c(view.document());
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    view.setTextCursor(c);
    view.copy();
}

// Where each wrapped line of a one-paragraph text starts, counted in the
// text: in a view that broke it for the screen, every block but the last
// ends with such a break, which is not part of the text.
QList<int> line_starts(const QTextEdit& view) {
    QList<int> starts;
    int at = 0;
    for (QTextBlock b = view.document()->firstBlock(); b.isValid(); b = b.next()) {
        view.document()->documentLayout()->blockBoundingRect(b);
        for (int i = 0; i < b.layout()->lineCount(); ++i)
            starts << at + b.layout()->lineAt(i).textStart();
        at += b.length() - 1;
    }
    return starts;
}

}  // namespace

// The answer pane: what it holds is what the server sent, however the text
// was cut into pieces and however long its paragraphs, and a long stream
// goes in a bounded piece at a time.
class TestAnswerView : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void text_stays_as_sent_data();
    void text_stays_as_sent();
    void long_paragraph_is_broken_for_the_screen_only();
    void lines_wrap_as_in_the_whole_paragraph_data();
    void lines_wrap_as_in_the_whole_paragraph();
    void burst_goes_in_over_frames_and_a_new_text_drops_the_rest();
    void scrolled_up_reader_is_left_in_place();
    void pieces_of_one_turn_go_in_as_one_insert();
    void end_of_run_puts_in_what_waits_data();
    void end_of_run_puts_in_what_waits();
    void long_paragraph_from_the_server_stays_exact_data();
    void long_paragraph_from_the_server_stays_exact();

  private:
    std::unique_ptr<FakeOllamaServer> server;
    std::unique_ptr<ModelServerClient> client;
    std::unique_ptr<MainWindow> w;
    // Starts an Explain run whose stream says `first` and then holds.
    void start_held_run(const QString& first);
};

void TestAnswerView::init() {
    server = std::make_unique<FakeOllamaServer>();
    QVERIFY(server->listen());
    server->set_models({QStringLiteral("qwen2.5-coder:1.5b")});
    client = client_at(server->base_url());
}

void TestAnswerView::cleanup() {
    w.reset();
    client.reset();
    server.reset();
}

void TestAnswerView::text_stays_as_sent_data() {
    QTest::addColumn<QStringList>("pieces");
    const QString nbsp(QChar(0x00A0));
    const QString ps(QChar::ParagraphSeparator);
    QTest::newRow("line feeds") << QStringList{"one\ntwo", "\n", "\nthree\n"};
    QTest::newRow("CR LF in one piece") << QStringList{"one\r\ntwo\r\n"};
    QTest::newRow("CR LF cut between pieces") << QStringList{"one\r", "\ntwo\r", "\r\n"};
    QTest::newRow("lone CR") << QStringList{"one\rtwo\r", "three"};
    QTest::newRow("paragraph separator, no-break space")
        << QStringList{"a" + ps + "b", nbsp + "c" + nbsp};
    QTest::newRow("surrogate pairs") << QStringList{"🙂 x", "🙂\n"};
    QTest::newRow("long paragraph with CR LF")
        << (paragraph_pieces(1500, 20) << "\r\n"
                                       << paragraph_pieces(800, 20));
}

// What text() and a copy of the whole pane give is the text handed in, not
// Qt's plain text, which turns no-break spaces into spaces and every line
// ending into a line feed.
void TestAnswerView::text_stays_as_sent() {
    QFETCH(QStringList, pieces);
    AnswerView view;
    view.resize(300, 200);
    view.show();
    for (const QString& p : pieces) view.add_text(p);
    const QString sent = pieces.join(QString());
    QCOMPARE(view.text(), sent);
    QTRY_VERIFY(!view.catching_up());
    QCOMPARE(view.text(), sent);
    copy_selection(view, 0, view.document()->characterCount() - 1);
    QCOMPARE(QApplication::clipboard()->text(), sent);
}

// A paragraph longer than the split length is ended on screen at its wrapped
// lines, each break where the line wrapped anyway; a selection across those
// breaks copies the paragraph's own text.
void TestAnswerView::long_paragraph_is_broken_for_the_screen_only() {
    AnswerView view;
    view.resize(300, 400);
    view.show();
    const QStringList pieces = paragraph_pieces(3000, 20);
    for (const QString& p : pieces) view.add_text(p);
    QTRY_VERIFY(!view.catching_up());
    const QString sent = pieces.join(QString());
    QTextDocument* doc = view.document();
    const int breaks = doc->blockCount() - 1;
    QVERIFY2(breaks > 1, "the paragraph was never broken for the screen");
    // The head of a block broken for the screen is laid out as the lines it
    // had in the whole paragraph: its last line is as wide as the view lets
    // it be, not a short one.
    for (QTextBlock b = doc->firstBlock(); b.isValid() && b.next().isValid(); b = b.next()) {
        QVERIFY(b.length() <= AnswerView::kSplitAt + AnswerView::kMaxInsert);
        QVERIFY(b.text().endsWith(u' '));
    }
    // From the middle of the first block to the middle of the last one.
    const int from = doc->firstBlock().length() / 2;
    const int to = doc->lastBlock().position() + doc->lastBlock().length() / 2;
    copy_selection(view, from, to);
    QCOMPARE(QApplication::clipboard()->text(), sent.mid(from, to - breaks - from));
}

void TestAnswerView::lines_wrap_as_in_the_whole_paragraph_data() {
    QTest::addColumn<int>("streamed_at");
    QTest::addColumn<int>("shown_at");
    QTest::newRow("as streamed") << 300 << 300;
    QTest::newRow("widened") << 300 << 520;
    QTest::newRow("narrowed") << 520 << 260;
}

// The reader sees the paragraph wrapped as a plain text view wraps it whole,
// also once the pane has changed width after the text went in.
void TestAnswerView::lines_wrap_as_in_the_whole_paragraph() {
    QFETCH(int, streamed_at);
    QFETCH(int, shown_at);
    AnswerView view;
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view.resize(streamed_at, 300);
    view.show();
    const QStringList pieces = paragraph_pieces(2500, 20);
    for (const QString& p : pieces) view.add_text(p);
    QTRY_VERIFY(!view.catching_up());
    view.resize(shown_at, 300);
    QTRY_VERIFY(!view.reflowing());
    const QString sent = pieces.join(QString());
    QVERIFY(view.document()->blockCount() > 1);

    QTextEdit whole;
    whole.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    whole.resize(shown_at, 300);
    whole.show();
    whole.setPlainText(sent);
    QCOMPARE(line_starts(view), line_starts(whole));
    QCOMPARE(view.text(), sent);
    copy_selection(view, 0, view.document()->characterCount() - 1);
    QCOMPARE(QApplication::clipboard()->text(), sent);
}

// More than one insert's worth at once goes in over later frames, in order;
// a new text (a new run, or a failure's message) drops what still waited.
void TestAnswerView::burst_goes_in_over_frames_and_a_new_text_drops_the_rest() {
    AnswerView view;
    view.resize(300, 200);
    view.show();
    const QString burst = paragraph_pieces(4 * AnswerView::kMaxInsert / 6).join(QString());
    view.add_text(burst);
    QVERIFY(view.catching_up());
    QCOMPARE(view.document()->characterCount() - 1, int(AnswerView::kMaxInsert));
    view.add_text(QStringLiteral("tail"));
    QCOMPARE(view.text(), burst + "tail");
    QTRY_VERIFY(!view.catching_up());
    QCOMPARE(view.text(), burst + "tail");
    // The breaks made for the screen are the only line breaks shown.
    QCOMPARE(view.toPlainText().remove(u'\n'), burst + "tail");

    view.add_text(burst);
    QVERIFY(view.catching_up());
    view.show_text(QString());
    view.add_text(QStringLiteral("next run"));
    QCOMPARE(view.text(), QStringLiteral("next run"));
    QCOMPARE(view.toPlainText(), QStringLiteral("next run"));
    QTest::qWait(100);  // frames in which the dropped burst would have gone in
    QCOMPARE(view.toPlainText(), QStringLiteral("next run"));
    QVERIFY(!view.catching_up());
}

// While the reader is at the end the pane follows the answer; scrolled up,
// they stay where they read.
void TestAnswerView::scrolled_up_reader_is_left_in_place() {
    AnswerView view;
    view.resize(300, 200);
    view.show();
    for (int i = 0; i < 200; ++i) view.add_text(QStringLiteral("line %1\n").arg(i));
    QScrollBar* bar = view.verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    bar->setValue(bar->maximum() / 2);
    const int reading = bar->value();
    for (int i = 0; i < 50; ++i) view.add_text(QStringLiteral("more %1\n").arg(i));
    QCOMPARE(bar->value(), reading);

    bar->setValue(bar->maximum());
    view.add_text(QStringLiteral("last\n"));
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(view.textCursor().position(), view.document()->characterCount() - 1);
}

void TestAnswerView::start_held_run(const QString& first) {
    FakeReply reply = FakeReply::ndjson({stream_line(first), stream_line("never", true)});
    // Longer than ctest lets a test run: the stream holds after its first piece.
    reply.delay_between_pieces_ms = 600000;
    server->set_reply("POST", "/api/generate", reply);
    w = std::make_unique<MainWindow>(QVariantMap{}, client.get());
    WindowAccess::quiet(*w);
    w->show();
    WindowAccess::code_editor(*w)->setPlainText(QStringLiteral("x = 1"));
    QTRY_VERIFY(WindowAccess::btn_explain(*w)->isEnabled());
    QTest::mouseClick(WindowAccess::btn_explain(*w), Qt::LeftButton);
    QTRY_COMPARE(WindowAccess::output_view(*w)->toPlainText(), first);
}

// Pieces that reach the window in one turn of its event loop reach the pane
// as one insert, in the order they came.
void TestAnswerView::pieces_of_one_turn_go_in_as_one_insert() {
    start_held_run(QStringLiteral("first "));
    if (QTest::currentTestFailed()) return;
    QStringList inserts;
    QTextDocument* doc = WindowAccess::output_view(*w)->document();
    connect(doc, &QTextDocument::contentsChange, this, [&](int at, int removed, int added) {
        QTextCursor c(doc);
        c.setPosition(at);
        c.setPosition(at + added, QTextCursor::KeepAnchor);
        inserts << QString::number(removed) + ":" + c.selectedText();
    });
    AIWorker* worker = WindowAccess::worker(*w);
    emit worker->chunk_ready(QStringLiteral("alpha "));
    emit worker->chunk_ready(QStringLiteral("beta "));
    emit worker->chunk_ready(QStringLiteral("gamma"));
    QCOMPARE(inserts, QStringList());  // not in the middle of the turn
    QTRY_COMPARE(WindowAccess::output_view(*w)->toPlainText(),
                 QStringLiteral("first alpha beta gamma"));
    QCOMPARE(inserts, QStringList{QStringLiteral("0:alpha beta gamma")});
    QTest::mouseClick(WindowAccess::btn_stop(*w), Qt::LeftButton);
}

void TestAnswerView::end_of_run_puts_in_what_waits_data() {
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("badge");
    QTest::newRow("finished") << "finished"
                              << "✅  Explanation";
    QTest::newRow("stopped") << "stopped"
                             << "⏹  Stopped";
    QTest::newRow("failed") << "failed"
                            << "❌  Error";
}

// Pieces still waiting for their frame when the run ends go in before the
// end is shown, so the pane never lacks the end of the answer; a failed run
// shows its message, and its answer so far is kept for Apply.
void TestAnswerView::end_of_run_puts_in_what_waits() {
    QFETCH(QString, end);
    QFETCH(QString, badge);
    start_held_run(QStringLiteral("first "));
    if (QTest::currentTestFailed()) return;
    AIWorker* worker = WindowAccess::worker(*w);
    emit worker->chunk_ready(QStringLiteral("second\r\n"));
    emit worker->chunk_ready(QStringLiteral("third"));
    QCOMPARE(WindowAccess::output_view(*w)->toPlainText(), QStringLiteral("first "));
    if (end == "finished") emit worker->result_done();
    if (end == "stopped") QTest::mouseClick(WindowAccess::btn_stop(*w), Qt::LeftButton);
    if (end == "failed") emit worker->error_occurred(QStringLiteral("❌ Errore: gone"));
    // At once, in the same turn as the end.
    QCOMPARE(WindowAccess::status_badge(*w)->text(), badge);
    QCOMPARE(WindowAccess::buffer(*w), QStringLiteral("first second\r\nthird"));
    const QString shown = end == "failed" ? QStringLiteral("❌ Errore: gone")
                                          : QStringLiteral("first second\r\nthird");
    QCOMPARE(WindowAccess::output_view(*w)->text(), shown);
    QCOMPARE(WindowAccess::output_view(*w)->toPlainText(), QString(shown).replace("\r\n", "\n"));
    QApplication::clipboard()->clear();
    WindowAccess::copy_command(*w)->trigger();
    QCOMPARE(QApplication::clipboard()->text(), shown);
}

void TestAnswerView::long_paragraph_from_the_server_stays_exact_data() {
    QTest::addColumn<int>("tokens");
    QTest::addColumn<int>("per_piece");  // stream lines sent together
    QTest::newRow("40k tokens, in one burst") << 40000 << 40000;
    QTest::newRow("10k tokens, 50 lines at a time") << 10000 << 50;
}

// A long answer in one paragraph, through the server double: the run's text,
// the pane's, Copy and a copy of the whole pane are all exactly what the
// server sent.
void TestAnswerView::long_paragraph_from_the_server_stays_exact() {
    QFETCH(int, tokens);
    QFETCH(int, per_piece);
    const QStringList words = paragraph_pieces(tokens);
    FakeReply reply = FakeReply::ndjson({});
    reply.delay_between_pieces_ms = per_piece < tokens ? 1 : 0;
    QByteArray piece;
    for (int i = 0; i < words.size(); ++i) {
        piece += stream_line(words[i], i + 1 == words.size());
        if ((i + 1) % per_piece == 0 || i + 1 == words.size())
            reply.pieces << std::exchange(piece, {});
    }
    server->set_reply("POST", "/api/generate", reply);
    w = std::make_unique<MainWindow>(QVariantMap{}, client.get());
    WindowAccess::quiet(*w);
    w->show();
    WindowAccess::code_editor(*w)->setPlainText(QStringLiteral("x = 1"));
    QTRY_VERIFY(WindowAccess::btn_explain(*w)->isEnabled());
    QTest::mouseClick(WindowAccess::btn_explain(*w), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(WindowAccess::status_badge(*w)->text(),
                              QStringLiteral("✅  Explanation"), 60000);

    const QString sent = words.join(QString());
    AnswerView* view = WindowAccess::output_view(*w);
    QCOMPARE(WindowAccess::buffer(*w), sent);
    QCOMPARE(view->text(), sent);
    QTRY_VERIFY_WITH_TIMEOUT(!view->catching_up(), 60000);
    QVERIFY(view->document()->blockCount() > 1);  // broken for the screen
    WindowAccess::copy_command(*w)->trigger();
    QCOMPARE(QApplication::clipboard()->text(), sent);
    QApplication::clipboard()->clear();
    view->setFocus();
    view->selectAll();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), sent);
}

QTEST_MAIN(TestAnswerView)
#include "test_answer_view.moc"
