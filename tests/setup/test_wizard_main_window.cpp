#include "app/main_window.h"
#include "main_window_view.h"
#include "modal_driver.h"
#include "server/ollama_api.h"
#include "setup/setup_wizard.h"
#include "window_access.h"
#include "wizard_access.h"
#include "wizard_test_case.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using A = WizardAccess;

const QString kDefault = QStringLiteral("qwen2.5-coder:1.5b");

// What the main window showed at one moment.
struct Snapshot {
    QString model;
    QString badge;
    QString status;
    bool wizard_visible = false;
};

FakeReply pull_success() {
    FakeReply r =
        FakeReply::ndjson({R"({"status":"pulling manifest"})",
                           R"({"status":"pulling 6a0746a1ec1a","total":2048,"completed":1024})",
                           R"({"status":"success"})"});
    r.delay_between_pieces_ms = 20;
    return r;
}

}  // namespace

class TestWizardMainWindow : public WizardTestCase {
    Q_OBJECT

  private slots:

    void init() {
        _env.reset();
        _server.set_reply("POST", "/api/pull", pull_success());
    }

    void startup_takes_an_installed_model_data() {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("pick");
        QTest::newRow("first with code")
            << QStringList{"llama3.2:3b", "qwen2.5-coder:7b"} << "qwen2.5-coder:7b";
        QTest::newRow("no code: the first")
            << QStringList{"llama3.2:3b", "mistral:7b"} << "llama3.2:3b";
        QTest::newRow("code in any case")
            << QStringList{"llama3.2:3b", "StarCODEr:1b"} << "StarCODEr:1b";
    }

    void startup_takes_an_installed_model() {
        QFETCH(QStringList, installed);
        QFETCH(QString, pick);
        _server.set_models(installed);
        // Should a wizard open after all, close it rather than hang.
        const ModalDriver wizard =
            ModalDriver::on<SetupWizard>([](SetupWizard* w) { w->reject(); }, 20000);
        MainWindow mw{QVariantMap{}, _env.client.get()};
        QTRY_COMPARE(status_text(mw), "✅  Ready — model: " + pick);
        QCOMPARE(WindowAccess::current_model(mw), pick);
        QCOMPARE(WindowAccess::model_badge(mw)->text(), "🤖  " + pick);
        QVERIFY(wizard.missed());
        QVERIFY(mw.findChildren<SetupWizard*>().isEmpty());
    }

    void startup_opens_the_wizard_data() {
        QTest::addColumn<bool>("server_running");
        QTest::newRow("server down") << false;
        QTest::newRow("no models") << true;
    }

    // Dismissed with Esc, the wizard leaves the main window as it was.
    void startup_opens_the_wizard() {
        QFETCH(bool, server_running);
        if (!server_running) _env.server_down();
        Snapshot seen;
        int page = -1;
        QPointer<SetupWizard> opened;
        const ModalDriver driver = ModalDriver::on<SetupWizard>(
            [&seen, &page, &opened](SetupWizard* wizard) {
                opened = wizard;
                auto* mw = static_cast<MainWindow*>(wizard->parentWidget());
                seen = {WindowAccess::current_model(*mw), WindowAccess::model_badge(*mw)->text(),
                        status_text(*mw), true};
                page = A::page(*wizard);
                QTest::keyClick(wizard, Qt::Key_Escape);
            },
            10000);
        MainWindow mw{QVariantMap{}, _env.client.get()};
        QTRY_VERIFY_WITH_TIMEOUT(driver.done(), 10000);
        QCOMPARE(page, 0);
        QTRY_VERIFY(!opened);  // deleted with the end of its run
        QVERIFY(mw.findChildren<SetupWizard*>().isEmpty());
        QCOMPARE(WindowAccess::current_model(mw), kDefault);
        QCOMPARE(WindowAccess::model_badge(mw)->text(), seen.badge);
        QCOMPARE(status_text(mw), seen.status);
    }

    // A new user without a model server: the wizard starts it (the fake
    // `ollama` plus the double), downloads the default model, and the main
    // window takes it.
    void first_start_to_done() {
        _env.server_down();
        _env.ollama_on_path(true);
        QList<int> pages;
        const ModalDriver driver =
            ModalDriver::stepping<SetupWizard>([this, &pages](SetupWizard* w) {
                if (pages.isEmpty() || pages.last() != A::page(*w)) pages << A::page(*w);
                switch (A::page(*w)) {
                    case 1:
                        // `ollama serve` ran: bring the server up as it would.
                        if (!_env.up() && QFile::exists(_env.log)) _env.server_up();
                        if (!A::next(*w)->isEnabled()) return false;
                        break;
                    case 3:
                        return false;  // moves on by itself
                    default:
                        break;
                }
                A::next(*w)->click();
                return A::page(*w) == 4 && !w->isVisible();
            });
        MainWindow mw{QVariantMap{}, _env.client.get()};
        QTRY_VERIFY_WITH_TIMEOUT(driver.done(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(mw.findChildren<SetupWizard*>().isEmpty(), 30000);
        QVERIFY(!driver.timed_out());
        QCOMPARE(pages, QList<int>({0, 1, 2, 3, 4}));
        QVERIFY(QFile::exists(_env.log));
        QCOMPARE(_server.request_count("/api/pull"), 1);
        QCOMPARE(WindowAccess::current_model(mw), kDefault);
        QCOMPARE(WindowAccess::model_badge(mw)->text(), "🤖  " + kDefault);
        QCOMPARE(status_text(mw), "✅  Setup completed — model: " + kDefault);
    }

    // From the header button, with the family of the default model installed:
    // the main window has taken the model before the wizard closes, and the
    // badge refresh moves it to the installed tag.
    void setup_complete_updates_before_close() {
        _server.set_models({"qwen2.5-coder:7b"});
        MainWindow mw{QVariantMap{}, _env.client.get()};
        QTRY_COMPARE(status_text(mw), QString("✅  Ready — model: qwen2.5-coder:7b"));
        // Something else beforehand, so that the change shows.
        WindowAccess::set_model(mw, "llama3.2:3b");
        WindowAccess::model_badge(mw)->setText("🤖  llama3.2:3b");

        Snapshot at_signal;
        QPointer<SetupWizard> wizard;
        int result = -1;
        const ModalDriver driver = ModalDriver::stepping<SetupWizard>([&](SetupWizard* w) {
            if (!wizard) {
                wizard = w;
                connect(w, &QDialog::finished, w, [&result](int r) { result = r; });
                // After the main window's own connection, so it sees its result.
                connect(w, &SetupWizard::setup_complete, w, [&mw, w, &at_signal] {
                    at_signal = {WindowAccess::current_model(mw),
                                 WindowAccess::model_badge(mw)->text(), status_text(mw),
                                 w->isVisible()};
                });
            }
            if (A::page(*w) == 1 && !A::next(*w)->isEnabled()) return false;
            A::next(*w)->click();
            return !w->isVisible();
        });
        QPushButton* button = download_button(mw);
        QVERIFY(button);
        button->click();  // runs the wizard modally
        QVERIFY(driver.done());
        QVERIFY(!driver.timed_out());
        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY(!wizard);  // gone with the end of its run
        QVERIFY(at_signal.wizard_visible);
        // The model as handed back is taken before the wizard closes; the
        // badge refresh's answer then moves it to the installed family member.
        QCOMPARE(at_signal.model, kDefault);
        QCOMPARE(at_signal.badge, "🤖  " + kDefault);
        QCOMPARE(at_signal.status, "✅  Setup completed — model: " + kDefault);
        QTRY_COMPARE(WindowAccess::current_model(mw), QString("qwen2.5-coder:7b"));
        QCOMPARE(WindowAccess::model_badge(mw)->text(), QString("🤖  qwen2.5-coder:7b"));
        QCOMPARE(_server.request_count("/api/pull"), 0);
    }
};

QTEST_MAIN(TestWizardMainWindow)
#include "test_wizard_main_window.moc"
