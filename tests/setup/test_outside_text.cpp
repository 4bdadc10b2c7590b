#include "app/main_window.h"
#include "server/ollama_api.h"
#include "setup/setup_wizard.h"
#include "window_access.h"
#include "wizard_access.h"
#include "wizard_test_case.h"

#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

// Text from the model server, the account store and the settings reaches the
// screen as the characters it holds: never as markup, never as a mnemonic,
// with its runs of spaces, and never wide enough to push the window apart.
namespace {

using A = WizardAccess;

// Markup that Qt would render (bold, a heading, a local image) and a run of
// two spaces that HTML would collapse.
const QString kMarkup = QStringLiteral("<b>bold</b>code:1b  <img src=\"/etc/x.png\"><h1>502</h1>");

// What a button shows of its text: "&&" is one "&", and a lone "&" marks the
// next character as a mnemonic and is not drawn.
QString shown_on(const QPushButton* button) {
    const QString text = button->text();
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size()) ++i;
        shown += text.at(i);
    }
    return shown;
}

void verify_literal(const QLabel* label, const QString& expected) {
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->text(), expected);
}

}  // namespace

class TestOutsideText : public WizardTestCase {
    Q_OBJECT

  public:
    TestOutsideText() : WizardTestCase(15000) {}

  private:
    std::unique_ptr<MainWindow> window(const QVariantMap& record) {
        auto w = std::make_unique<MainWindow>(record, _env.client.get());
        // The wizard would open over the window 400 ms later.
        for (QTimer* t : w->findChildren<QTimer*>())
            if (t->isSingleShot()) t->stop();
        return w;
    }

  private slots:

    // The badge follows the server to an installed name of the same family.
    void model_badge_shows_the_name_as_text() {
        const QString model = QStringLiteral("qwen2.5-coder:") + kMarkup;
        _server.set_models({model});
        auto w = window({});
        // The badge follows the installed name once the server's list is in.
        QTRY_COMPARE(WindowAccess::model_badge(*w)->text(), QStringLiteral("🤖  ") + model);
        verify_literal(WindowAccess::model_badge(*w), QStringLiteral("🤖  ") + model);
        // Laid out as text: wide enough for every character, tags and both
        // spaces included.
        const int drawn = WindowAccess::model_badge(*w)->fontMetrics().horizontalAdvance(
            WindowAccess::model_badge(*w)->text());
        QVERIFY2(WindowAccess::model_badge(*w)->sizeHint().width() >= drawn,
                 qPrintable(QString("%1 < %2")
                                .arg(WindowAccess::model_badge(*w)->sizeHint().width())
                                .arg(drawn)));
    }

    void account_button_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("elided");
        QTest::newRow("ampersand") << "Tom & Jerry" << false;
        QTest::newRow("double ampersand and markup") << "A && <b>B</b>" << false;
        QTest::newRow("150 characters") << QString("Tom & Jerry  ").repeated(12).left(150) << true;
        QTest::newRow("10,000 characters") << QString(10000, QLatin1Char('W')) << true;
    }

    void account_button() {
        QFETCH(QString, name);
        QFETCH(bool, elided);
        _env.server_down();
        auto w = window({{"firstName", name}});
        const QString shown = shown_on(WindowAccess::btn_login(*w));
        QVERIFY(QKeySequence::mnemonic(WindowAccess::btn_login(*w)->text()).isEmpty());
        if (!elided) {
            QCOMPARE(shown, QStringLiteral("👤 ") + name);
            QCOMPARE(WindowAccess::btn_login(*w)->toolTip(), QString());
            return;
        }
        // The start of the name, then an ellipsis; the whole name in the tip.
        QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
        QVERIFY2((QStringLiteral("👤 ") + name).startsWith(shown.chopped(1)), qPrintable(shown));
        QTextDocument tip;
        tip.setHtml(WindowAccess::btn_login(*w)->toolTip());
        QCOMPARE(tip.toPlainText(), name);
        QVERIFY2(WindowAccess::btn_login(*w)->sizeHint().width() < 320,
                 qPrintable(QString::number(WindowAccess::btn_login(*w)->sizeHint().width())));
        w->show();
        QVERIFY2(w->minimumSizeHint().width() < 1600,
                 qPrintable(QString::number(w->minimumSizeHint().width())));
        QVERIFY(w->width() < 1600);
    }

    void installed_line_shows_the_names_as_text() {
        _server.set_models({kMarkup, "llama3.2:latest"});
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        w.show();
        A::show_page(w, 2);
        QCoreApplication::sendPostedEvents();
        const QString line = QStringLiteral("✅  Already installed: ") + kMarkup +
                             QStringLiteral(", llama3.2:latest");
        // The page shows what is installed once the server's list is in.
        QLabel* found = nullptr;
        QTRY_VERIFY([&] {
            for (QLabel* l : A::content(w)->findChildren<QLabel*>())
                if (l->text() == line) found = l;
            return found != nullptr;
        }());
        verify_literal(found, line);
    }

    void download_lines_show_as_text() {
        const QByteArray status = R"(<h1>pulling</h1>  <img src='/tmp/x.png'>)";
        const QByteArray error = R"(<html><body><h1>502 Bad Gateway</h1>  proxy</body></html>)";
        FakeReply r = FakeReply::ndjson(
            {R"({"status":")" + status + R"("})", R"({"error":")" + error + R"("})"});
        r.delay_between_pieces_ms = 20;
        _server.set_reply("POST", "/api/pull", r);
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        w.show();
        A::show_page(w, 3);
        QTRY_VERIFY(A::back(w)->isVisible());  // the pull has failed

        verify_literal(A::dl_status(w), QStringLiteral("❌  Error: ") + QString::fromUtf8(error));
        QTextEdit* log = A::dl_log(w);
        QCOMPARE(log->toPlainText(),
                 QStringLiteral("Connecting to Ollama to download 'qwen2.5-coder:1.5b'...\n") +
                     QString::fromUtf8(status));
        // Nothing of the line became markup: no image, no heading.
        QVERIFY(!log->toHtml().contains("<img"));
        QVERIFY(!log->toHtml().contains("<h1"));
    }

    void server_check_lines_show_as_text() {
        _env.server_down();
        qputenv("TESSALINE_OLLAMA_SITE", "http://vendor.test/<b>x</b>  y");
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        w.show();
        A::show_page(w, 1);
        QTRY_VERIFY(A::retry(w)->isVisible());
        qunsetenv("TESSALINE_OLLAMA_SITE");
        QVERIFY2(A::check_detail(w)->text().contains("http://vendor.test/<b>x</b>  y"),
                 qPrintable(A::check_detail(w)->text()));
        QCOMPARE(A::check_detail(w)->textFormat(), Qt::PlainText);
        QCOMPARE(A::check_status(w)->textFormat(), Qt::PlainText);
    }
};

QTEST_MAIN(TestOutsideText)
#include "test_outside_text.moc"
