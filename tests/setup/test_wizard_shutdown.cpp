// Closing the application while the wizard's threads still run. The last step
// shuts the HTTP layer down for good, so these cases live in their own program.
#include "app/main_window.h"
#include "base/thread_keeper.h"
#include "modal_driver.h"
#include "server/http_client.h"
#include "server/ollama_server_thread.h"
#include "server/pull_model_thread.h"
#include "setup/setup_wizard.h"
#include "window_access.h"
#include "wizard_access.h"
#include "wizard_test_case.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

namespace {

using A = WizardAccess;

// A download of about ten seconds.
FakeReply slow_pull() {
    QList<QByteArray> lines{R"({"status":"pulling manifest"})"};
    for (int i = 1; i <= 200; ++i)
        lines << R"({"status":"pulling 6a0746a1ec1a","total":1000,"completed":)" +
                     QByteArray::number(i * 5) + "}";
    lines << R"({"status":"success"})";
    FakeReply r = FakeReply::ndjson(lines);
    r.delay_between_pieces_ms = 50;
    return r;
}

}  // namespace

class TestWizardShutdown : public WizardTestCase {
    Q_OBJECT

    QPointer<QThread> _starter;

  private slots:
    // The last case ends the threads itself, for good.
    void cleanupTestCase() { _env.restore(); }

    void destroy_while_server_starts() {
        _env.server_down();
        _env.ollama_on_path(true);
        auto* window = new QWidget;
        auto* w = new SetupWizard(_env.client.get(), window, nullptr, _env.pacing);
        w->show();
        A::next(*w)->click();
        QTRY_COMPARE(A::check_status(*w)->text(), QString("⏳  Ollama found — starting server..."));
        _starter = A::srv_thread(*w);
        QVERIFY(_starter && _starter->isRunning());

        delete window;  // takes the wizard with it
        QVERIFY(_starter);
        QVERIFY(_starter->isRunning());
        QVERIFY(ThreadKeeper::running_count() >= 1);
    }

    // The user dismisses the wizard during a download and closes the main
    // window: the download goes on without a wizard, and the exit ends it.
    void close_application_mid_download() {
        _env.server.set_reply("POST", "/api/pull", slow_pull());
        auto* mw = new MainWindow(QVariantMap{}, _env.client.get());
        QPointer<PullModelThread> download;
        const ModalDriver driver = ModalDriver::stepping<SetupWizard>([&download](SetupWizard* w) {
            switch (A::page(*w)) {
                case 1:
                    if (!A::next(*w)->isEnabled()) return false;
                    break;
                case 3:
                    if (!A::dl_status(*w)->text().startsWith("pulling 6a0746a1ec1a")) return false;
                    download = A::pull_thread(*w);
                    // The close control: the download goes on.
                    w->close();
                    return true;
                default:
                    break;
            }
            A::next(*w)->click();
            return false;
        });
        QTRY_VERIFY_WITH_TIMEOUT(driver.done(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(download, 20000);
        QVERIFY(!driver.timed_out());
        QVERIFY(download->isRunning());

        int later_lines = 0;
        QObject probe;
        connect(download, &PullModelThread::progress_msg, &probe, [&] { ++later_lines; });
        delete mw;  // the wizard goes with it
        QVERIFY(download);
        QTRY_VERIFY(later_lines >= 3);  // still streaming, into nothing
        QVERIFY(download->isRunning());

        // What the entry does at exit.
        HttpClient::abort_all();
        ThreadKeeper::shutdown(5000);
        QCOMPARE(ThreadKeeper::running_count(), 0);
        QVERIFY(!download || download->isFinished());
        QVERIFY(!_starter || _starter->isFinished());
        QTRY_VERIFY(!download);  // deleted once finished
        QTRY_VERIFY(!_starter);
    }
};

QTEST_MAIN(TestWizardShutdown)
#include "test_wizard_shutdown.moc"
