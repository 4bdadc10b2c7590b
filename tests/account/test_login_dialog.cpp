#include "account/login_dialog.h"
#include "account_store_fixture.h"
#include "app/main_window.h"
#include "base/settings.h"
#include "base/theme.h"
#include "refused_address.h"
#include "server/model_server_client.h"
#include "server/ollama_api.h"
#include "window_access.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

struct LoginDialogAccess {
    static const StoreTimeouts& timeouts(const LoginDialog& d) { return d._timeouts; }
    // Whether the dialog still waits for its lookup's end to be handled.
    static bool lookup_pending(const LoginDialog& d) { return d._lookup != nullptr; }
};

namespace {

const QString kUnreachable = QStringLiteral("Database unreachable. Check IP Whitelist.");
const QString kInvalid = QStringLiteral("Invalid email or password.");

void attempt(LoginDialog& dialog, const QString& email, const QString& password) {
    dialog.txt_email->clear();
    dialog.txt_password->clear();
    QTest::keyClicks(dialog.txt_email, email);
    QTest::keyClicks(dialog.txt_password, password);
    QTest::mouseClick(dialog.btn_submit, Qt::LeftButton);
    // The lookup runs on its own thread; its answer re-enables Login or
    // closes the dialog.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.btn_submit->isEnabled() || !dialog.isVisible(), 20000);
}

}  // namespace

// Receives the pages the dialog asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    void open(const QUrl& url) { opened.append(url); }
};

class TestLoginDialog : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void builds_as_specified();
    void signs_in_and_hands_on_the_whole_record();
    void refused_attempts_data();
    void refused_attempts();
    void esc_during_the_lookup_is_a_cancel();
    void unreachable_store_data();
    void unreachable_store();
    void connection_setting_never_shows_on_screen();
    void missing_connection_setting_is_named();
    void driver_text_shows_as_text();
    void a_long_message_is_shown_whole();
    void register_link_data();
    void register_link();

  private:
    AccountStoreFixture fx;
    FakeMongoServer& store = fx.store;
};

void TestLoginDialog::initTestCase() {
    const QString bcrypt_hash = AccountStoreFixture::bcrypt("s3cret pass");
    QVERIFY(bcrypt_hash.startsWith("$2b$"));
    const QList<QByteArray> seeds{
        R"({"_id":{"$oid":"64b7f0c2a1b2c3d4e5f60718"},"email":"ada@example.io",
            "password":"Hunter2","firstName":"Ada","lastName":"Lovelace",
            "plan":{"name":"pro","seats":{"$numberInt":"3"}}})",
        R"({"email":"bob@example.io","password":")" + bcrypt_hash.toUtf8() +
            R"(","firstName":"Bob"})",
        R"({"email":"nopass@example.io","firstName":"Nopass"})",
        R"({"email":"broken@example.io","password":"$2b$05$short","firstName":"Broken"})",
    };
    QVERIFY2(fx.set_up(seeds), qPrintable(fx.error()));
}

void TestLoginDialog::init() {
    qputenv("TESSALINE_CONNECTION_STRING", fx.store_uri().toUtf8());
    store.clear_log();
}

void TestLoginDialog::builds_as_specified() {
    LoginDialog dialog;
    QCOMPARE(dialog.windowTitle(), QString("🔓 Login - Tessaline AI"));
    QCOMPARE(dialog.minimumSize(), QSize(360, 290));
    QCOMPARE(dialog.maximumSize(), QSize(360, 290));
    QCOMPARE(dialog.styleSheet(), QString::fromUtf8(WIZARD_STYLE));
    QVERIFY(dialog.parent() == nullptr);
    // Sign-in waits for the store as long as the shipped time-outs say.
    const StoreTimeouts& timeouts = LoginDialogAccess::timeouts(dialog);
    const StoreTimeouts shipped;
    QCOMPARE(timeouts.server_selection_ms, shipped.server_selection_ms);
    QCOMPARE(timeouts.connect_ms, shipped.connect_ms);
    QCOMPARE(timeouts.socket_ms, shipped.socket_ms);

    auto* layout = qobject_cast<QVBoxLayout*>(dialog.layout());
    QVERIFY(layout);
    QCOMPARE(layout->contentsMargins(), QMargins(24, 24, 24, 24));
    QCOMPARE(layout->spacing(), 12);
    QCOMPARE(layout->count(), 7);
    auto* heading = qobject_cast<QLabel*>(layout->itemAt(0)->widget());
    QVERIFY(heading);
    QCOMPARE(heading->text(), QString("Sign in to your account"));
    QCOMPARE(heading->font().family(), QString("Segoe UI"));
    QCOMPARE(heading->font().pointSize(), 14);
    QVERIFY(heading->font().bold());
    QCOMPARE(layout->itemAt(1)->widget(), dialog.txt_email);
    QCOMPARE(layout->itemAt(2)->widget(), dialog.txt_password);
    QCOMPARE(layout->itemAt(3)->widget(), dialog.lbl_error);
    QVERIFY(layout->itemAt(4)->spacerItem());
    QCOMPARE(layout->itemAt(5)->widget(), dialog.btn_submit);
    QCOMPARE(layout->itemAt(6)->widget(), dialog.btn_register_link);

    const QString field_style =
        "background:#181825; color:#CDD6F4; border:1px solid #45475A; border-radius:6px; "
        "padding:8px;";
    QCOMPARE(dialog.txt_email->text(), QString());
    QCOMPARE(dialog.txt_email->placeholderText(), QString("Email address"));
    QCOMPARE(dialog.txt_email->styleSheet(), field_style);
    QCOMPARE(dialog.txt_password->placeholderText(), QString("Password"));
    QCOMPARE(dialog.txt_password->styleSheet(), field_style);
    QCOMPARE(dialog.txt_password->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog.lbl_error->text(), QString());
    QCOMPARE(dialog.lbl_error->styleSheet(), QString("color: #F38BA8; font-size: 11px;"));
    QCOMPARE(dialog.btn_submit->text(), QString("Login"));
    QCOMPARE(dialog.btn_submit->objectName(), QString("btn_primary"));
    QCOMPARE(dialog.btn_submit->minimumHeight(), 36);
    QCOMPARE(dialog.btn_submit->maximumHeight(), 36);
    QCOMPARE(dialog.btn_register_link->text(), QString("Don't have an account? Register here"));
    QCOMPARE(dialog.btn_register_link->styleSheet(),
             QString("background:none; border:none; color:#89B4FA; text-decoration: underline; "
                     "font-size:11px; padding:2px;"));
    QCOMPARE(dialog.btn_register_link->cursor().shape(), Qt::PointingHandCursor);
}

void TestLoginDialog::signs_in_and_hands_on_the_whole_record() {
    LoginDialog dialog;
    dialog.show();
    QSignalSpy success(&dialog, &LoginDialog::login_success);
    QList<int> accepted_after;  // how many records had been handed on when accepted() came
    connect(&dialog, &QDialog::accepted, this,
            [&accepted_after, &success] { accepted_after.append(int(success.count())); });

    attempt(dialog, "  ADA@Example.IO ", " Hunter2  ");

    QCOMPARE(success.count(), 1);
    QCOMPARE(accepted_after, QList<int>{1});
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    const QVariantMap record = success.first().first().toMap();
    const QVariantMap expected{
        {"_id", QString("64b7f0c2a1b2c3d4e5f60718")},
        {"email", QString("ada@example.io")},
        {"password", QString("Hunter2")},
        {"firstName", QString("Ada")},
        {"lastName", QString("Lovelace")},
        {"plan", QVariantMap{{"name", QString("pro")}, {"seats", 3}}},
    };
    QCOMPARE(record, expected);

    // The window probes the model server: never a real one.
    ModelServerEndpoint e;
    e.base = refused_base_url();
    ModelServerClient server(e);
    MainWindow window(record, &server);
    QCOMPARE(WindowAccess::btn_login(window)->text(), QString("👤 Ada"));
}

// Each attempt is refused with its message; the dialog stays, ready for the
// user to correct what was typed. Empty fields are refused before anything
// is sent.
void TestLoginDialog::refused_attempts_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");  // "Error: " stands for any message beginning so
    QTest::addColumn<bool>("sends");
    const QString empty = QStringLiteral("Please fill in all fields.");
    QTest::newRow("both empty") << ""
                                << "" << empty << false;
    QTest::newRow("no password") << "ada@example.io"
                                 << "" << empty << false;
    QTest::newRow("password of spaces") << "ada@example.io"
                                        << "   " << empty << false;
    QTest::newRow("address of spaces") << "  "
                                       << "Hunter2" << empty << false;
    QTest::newRow("no such account") << "nobody@example.io"
                                     << "Hunter2" << kInvalid << true;
    QTest::newRow("prefix of an address") << "ada@example"
                                          << "Hunter2" << kInvalid << true;
    QTest::newRow("plain, other case") << "ada@example.io"
                                       << "hunter2" << kInvalid << true;
    QTest::newRow("bcrypt, wrong") << "bob@example.io"
                                   << "s3cret" << kInvalid << true;
    QTest::newRow("no password field") << "nopass@example.io"
                                       << "anything" << kInvalid << true;
    QTest::newRow("malformed hash") << "broken@example.io"
                                    << "anything"
                                    << "Error: " << true;
}

void TestLoginDialog::refused_attempts() {
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QFETCH(bool, sends);
    LoginDialog dialog;
    dialog.show();
    QSignalSpy success(&dialog, &LoginDialog::login_success);
    attempt(dialog, email, password);
    if (message == "Error: ")
        QVERIFY2(dialog.lbl_error->text().startsWith(message),
                 qPrintable(dialog.lbl_error->text()));
    else
        QCOMPARE(dialog.lbl_error->text(), message);
    QVERIFY(dialog.btn_submit->isEnabled());
    QVERIFY(dialog.isVisible());
    QCOMPARE(success.count(), 0);
    if (!sends) QCOMPARE(store.connection_count(), 0);
    // The user corrects what was typed: both fields keep their text.
    QCOMPARE(dialog.txt_email->text(), email);
    QCOMPARE(dialog.txt_password->text(), password);
    // After a refusal the field to fix has the focus, its text selected, so
    // that typing replaces it: the password, unless the address is missing.
    if (message != "Error: ") {
        QLineEdit* retype = email.trimmed().isEmpty() ? dialog.txt_email : dialog.txt_password;
        QCOMPARE(dialog.focusWidget(), retype);
        QCOMPARE(retype->selectedText(), retype->text());
        if (!retype->text().isEmpty()) QCOMPARE(retype->selectionStart(), 0);
    }

    // A second attempt with the right password (bcrypt account) signs in.
    if (email == "bob@example.io") {
        attempt(dialog, email, "s3cret pass");
        QCOMPARE(success.count(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
}

void TestLoginDialog::esc_during_the_lookup_is_a_cancel() {
    LoginDialog dialog;
    dialog.show();
    QSignalSpy success(&dialog, &LoginDialog::login_success);
    QTest::keyClicks(dialog.txt_email, "ada@example.io");
    QTest::keyClicks(dialog.txt_password, "Hunter2");
    QTest::mouseClick(dialog.btn_submit, Qt::LeftButton);
    // The dialog stays live while it connects.
    QCOMPARE(dialog.lbl_error->text(), QString("Connecting to database..."));
    QVERIFY(!dialog.btn_submit->isEnabled());
    QCOMPARE(LoginDialog::lookups_in_flight(), 1);
    // Esc before the lookup's answer has been handled.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // The lookup then finds the account and the password verifies: the
    // cancel stands.
    QTRY_COMPARE_WITH_TIMEOUT(LoginDialog::lookups_in_flight(), 0, 20000);
    QTRY_VERIFY(!LoginDialogAccess::lookup_pending(dialog));  // its end handled
    QCOMPARE(success.count(), 0);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
}

void TestLoginDialog::unreachable_store_data() {
    using F = AccountStoreFixture::Failure;
    AccountStoreFixture::add_failure_rows({F::Refused, F::Silent, F::ForeignCa});
}

void TestLoginDialog::unreachable_store() {
    QFETCH(int, failure);
    qputenv("TESSALINE_CONNECTION_STRING",
            fx.failing_uri(AccountStoreFixture::Failure(failure)).toUtf8());
    LoginDialog dialog(nullptr, AccountStoreFixture::quick_timeouts);
    dialog.show();
    QSignalSpy success(&dialog, &LoginDialog::login_success);
    attempt(dialog, "ada@example.io", "Hunter2");
    QCOMPARE(dialog.lbl_error->text(), kUnreachable);
    QVERIFY(dialog.btn_submit->isEnabled());
    QCOMPARE(success.count(), 0);
    QVERIFY(dialog.isVisible());
}

void TestLoginDialog::connection_setting_never_shows_on_screen() {
    qputenv("TESSALINE_CONNECTION_STRING", "mongodb://dbuser:Tr0ub4dor:3@127.0.0.1/mydb");
    LoginDialog dialog;
    dialog.show();
    attempt(dialog, "ada@example.io", "Hunter2");
    const QString shown = dialog.lbl_error->text();
    QVERIFY2(shown.startsWith("Error: "), qPrintable(shown));
    QVERIFY2(!shown.contains("Tr0ub4dor") && !shown.contains("dbuser"), qPrintable(shown));
    QVERIFY(dialog.btn_submit->isEnabled());
}

void TestLoginDialog::driver_text_shows_as_text() {
    // The driver quotes the option's value back, markup and spaces included.
    qputenv("TESSALINE_CONNECTION_STRING",
            "mongodb://127.0.0.1/mydb?readPreferenceTags=<h1>dc</h1>  <b>x</b>");
    LoginDialog dialog;
    dialog.show();
    attempt(dialog, "ada@example.io", "Hunter2");
    QTRY_VERIFY(dialog.btn_submit->isEnabled());
    const QString shown = dialog.lbl_error->text();
    QVERIFY2(shown.startsWith("Error: ") && shown.contains("<h1>dc</h1>  <b>x</b>"),
             qPrintable(shown));
    QCOMPARE(dialog.lbl_error->textFormat(), Qt::PlainText);
}

// A message of 300 characters wraps, and the dialog grows to show all of it;
// the fields and Login keep their places and sizes.
void TestLoginDialog::a_long_message_is_shown_whole() {
    QByteArray tags = "dc";
    while (tags.size() < 300) tags += " rack" + QByteArray::number(tags.size());
    qputenv("TESSALINE_CONNECTION_STRING", "mongodb://127.0.0.1/mydb?readPreferenceTags=" + tags);
    LoginDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect email = dialog.txt_email->geometry();
    const QRect password = dialog.txt_password->geometry();
    const QRect login = dialog.btn_submit->geometry();

    attempt(dialog, "ada@example.io", "Hunter2");
    const QString shown = dialog.lbl_error->text();
    QVERIFY2(shown.startsWith("Error: ") && shown.size() >= 300, qPrintable(shown));
    QVERIFY(shown.contains(QString::fromUtf8(tags)));

    // The room the text takes, wrapped at the label's width, in its font.
    QLabel* label = dialog.lbl_error;
    const auto needed = [&] {
        return label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 10000),
                                                 Qt::TextWordWrap, shown);
    };
    const auto whole = [&] {
        const QRect text = needed();
        return text.width() <= label->contentsRect().width() &&
               text.height() <= label->contentsRect().height() &&
               label->geometry().bottom() < dialog.btn_submit->geometry().top() &&
               dialog.rect().contains(dialog.btn_register_link->geometry());
    };
    QTRY_VERIFY2(whole(), qPrintable(QStringLiteral("label %1 x %2 for text %3 x %4")
                                         .arg(label->width())
                                         .arg(label->height())
                                         .arg(needed().width())
                                         .arg(needed().height())));
    QVERIFY(needed().height() > 3 * label->fontMetrics().height());
    QVERIFY(dialog.height() > 290);
    QCOMPARE(dialog.width(), 360);
    QCOMPARE(dialog.txt_email->geometry(), email);
    QCOMPARE(dialog.txt_password->geometry(), password);
    QCOMPARE(dialog.btn_submit->size(), login.size());
    QCOMPARE(dialog.btn_submit->x(), login.x());

    // A short message afterwards gives the dialog its own size back.
    dialog.txt_password->clear();
    QTest::mouseClick(dialog.btn_submit, Qt::LeftButton);
    QCOMPARE(label->text(), QString("Please fill in all fields."));
    QTRY_COMPARE(dialog.size(), QSize(360, 290));
    QCOMPARE(dialog.btn_submit->geometry(), login);
}

void TestLoginDialog::missing_connection_setting_is_named() {
    qunsetenv("TESSALINE_CONNECTION_STRING");
    LoginDialog dialog;
    dialog.show();
    attempt(dialog, "ada@example.io", "Hunter2");
    QCOMPARE(dialog.lbl_error->text(),
             "Error: " + Settings::missing_message(QStringLiteral("CONNECTION_STRING")));
    QVERIFY(dialog.btn_submit->isEnabled());
}

void TestLoginDialog::register_link_data() {
    QTest::addColumn<QByteArray>("setting");  // empty: unset
    QTest::addColumn<QString>("opened");      // empty: nothing opened
    QTest::addColumn<QString>("message");     // the start of lbl_error's text
    QTest::newRow("set") << QByteArray("https://accounts.example.io/register.html")
                         << "https://accounts.example.io/register.html"
                         << "";
    QTest::newRow("missing") << QByteArray() << ""
                             << "Error: Setting REGISTER_URL is missing";
    // Nothing takes the address (no xdg-open, no browser): it is shown.
    QTest::newRow("no browser") << QByteArray("https://accounts.example.io/register.html") << "-"
                                << "No web browser could be opened. The sign-up page is at "
                                   "https://accounts.example.io/register.html";
}

void TestLoginDialog::register_link() {
    QFETCH(QByteArray, setting);
    QFETCH(QString, opened);
    QFETCH(QString, message);
    if (setting.isEmpty())
        qunsetenv("TESSALINE_REGISTER_URL");
    else
        qputenv("TESSALINE_REGISTER_URL", setting);
    const bool browser = opened != "-";
    if (!browser) opened.clear();
    UrlCatcher catcher;
    if (browser)
        for (const char* scheme : {"https", "http", "file"})
            QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    const QByteArray path = qgetenv("PATH");
    if (!browser) qputenv("PATH", "/nonexistent");  // no xdg-open, no browser

    LoginDialog dialog;
    dialog.show();
    QTest::mouseClick(dialog.btn_register_link, Qt::LeftButton);
    for (const char* scheme : {"https", "http", "file"}) QDesktopServices::unsetUrlHandler(scheme);
    qputenv("PATH", path);

    QCOMPARE(catcher.opened, opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(opened)});
    if (message.isEmpty())
        QCOMPARE(dialog.lbl_error->text(), QString());
    else
        QVERIFY2(dialog.lbl_error->text().startsWith(message),
                 qPrintable(dialog.lbl_error->text()));
    QVERIFY(dialog.isVisible());
    QCOMPARE(store.connection_count(), 0);
}

QTEST_MAIN(TestLoginDialog)
#include "test_login_dialog.moc"
