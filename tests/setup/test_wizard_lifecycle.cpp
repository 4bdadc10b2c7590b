// The wizard over a long session: opened and closed again and again, closed
// in the middle of a download, opened again while that download runs.
#include "app/main_window.h"
#include "main_window_view.h"
#include "modal_driver.h"
#include "setup/model_download.h"
#include "setup/setup_wizard.h"
#include "window_access.h"
#include "wizard_access.h"
#include "wizard_test_case.h"

#include <QAbstractEventDispatcher>
#include <QButtonGroup>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTextEdit>
#include <QtTest>

#include <algorithm>

namespace {

using A = WizardAccess;

const QString kDefault = QStringLiteral("qwen2.5-coder:1.5b");
const QString kOther = QStringLiteral("llama3.2:3b");  // installed, so no wizard at start-up

// A download of `count` progress lines, 30 ms a line, from 10 % on; `fail` ends it with an
// error line instead of success.
FakeReply slow_pull(bool fail = false, int count = 100) {
    QList<QByteArray> lines{R"({"status":"pulling manifest"})"};
    for (int i = 1; i <= count; ++i)
        lines << R"({"status":"pulling 6a0746a1ec1a","total":1048576000,"completed":)" +
                     QByteArray::number(qint64(100 + i * 5) * 1048576) + "}";
    lines << (fail ? QByteArray(R"({"error":"disk full"})")
                   : QByteArray(R"({"status":"success"})"));
    FakeReply r = FakeReply::ndjson(lines);
    r.delay_between_pieces_ms = 30;
    return r;
}

// Timers registered by the objects of the application: the dispatcher's own
// children (single-shot timers) and every widget tree.
int live_timers() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    QObjectList objects = dispatcher->children();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        objects << top;
        for (QObject* o : top->findChildren<QObject*>()) objects << o;
    }
    int n = 0;
    for (QObject* o : objects) n += int(dispatcher->registeredTimers(o).size());
    return n;
}

// Walks a wizard from the welcome page to the download page of the default
// model, then calls `on_download` until it returns true.
ModalDriver to_download(std::function<bool(SetupWizard*)> on_download) {
    return ModalDriver::stepping<SetupWizard>([on_download](SetupWizard* w) {
        switch (A::page(*w)) {
            case 1:
                if (!A::next(*w)->isEnabled()) return false;
                break;
            case 3:
                return on_download(w);
            default:
                break;
        }
        A::next(*w)->click();
        return false;
    });
}

}  // namespace

class TestWizardLifecycle : public WizardTestCase {
    Q_OBJECT

    // A main window that took the installed model at start-up.
    void wait_ready(const MainWindow& mw) {
        QTRY_COMPARE_WITH_TIMEOUT(status_text(mw), "✅  Ready — model: " + kOther, 10000);
    }

  private slots:

    void init() {
        _env.reset();
        _server.set_models({kOther});
        _server.set_reply("POST", "/api/pull", slow_pull());
    }

    // Each run leaves nothing behind: no wizard, no timer, no object of the
    // main window, and a download page closed before its start pulls nothing.
    void open_and_close_many_times() {
        MainWindow mw{QVariantMap{}, _env.client.get()};
        wait_ready(mw);
        QPushButton* button = download_button(mw);
        QVERIFY(button);

        QList<QPointer<SetupWizard>> wizards;
        // Even runs close on the server check with its check pending, odd
        // runs on the download page before the download starts.
        const auto run = [&](int i) {
            const ModalDriver driver = ModalDriver::on<SetupWizard>(
                [&wizards, i](SetupWizard* w) {
                    wizards << w;
                    if (i % 2)
                        A::show_page(*w, 3);
                    else
                        A::next(*w)->click();
                    QTest::keyClick(w, Qt::Key_Escape);
                },
                10000);
            button->click();
            QVERIFY(driver.done());
        };
        // Once every closed wizard is gone, none of its pages' delayed first
        // actions can run any more.
        const auto settled = [&wizards] {
            const bool gone = QTest::qWaitFor(
                [&wizards] {
                    return std::all_of(wizards.cbegin(), wizards.cend(),
                                       [](const QPointer<SetupWizard>& w) { return w.isNull(); });
                },
                10000);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return gone;
        };

        run(0);
        run(1);
        QVERIFY(settled());
        const int objects = mw.findChildren<QObject*>().size();
        const int timers = live_timers();

        for (int i = 0; i < 20; ++i) {
            run(i);
            if (QTest::currentTestFailed()) return;
        }
        QVERIFY(settled());
        for (const QPointer<SetupWizard>& w : wizards) QVERIFY(!w);
        QVERIFY(mw.findChildren<SetupWizard*>().isEmpty());
        QCOMPARE(mw.findChildren<QObject*>().size(), objects);
        QTRY_VERIFY2(live_timers() <= timers, qPrintable(QString::number(live_timers())));
        QCOMPARE(_server.request_count("/api/pull"), 0);
        QCOMPARE(status_text(mw), "✅  Ready — model: " + kOther);
    }

    // Closed mid-download and opened again on the same model: the new page
    // shows the running download from its latest line on, and the server is
    // asked for the model once.
    void reopen_shows_the_running_download() {
        MainWindow mw{QVariantMap{}, _env.client.get()};
        wait_ready(mw);
        QPushButton* button = download_button(mw);
        QVERIFY(button);

        QPointer<ModelDownload> first;
        {
            const ModalDriver driver = to_download([&first](SetupWizard* w) {
                if (!A::dl_status(*w)->text().startsWith("pulling 6a0746a1ec1a")) return false;
                first = A::download(*w);
                // The close control: the download goes on.
                w->close();
                return true;
            });
            button->click();
            QVERIFY(driver.done());
            QVERIFY(!driver.timed_out());
        }
        QVERIFY(first);
        QVERIFY(first->is_running());

        // Let a few more lines pass with no wizard on screen: the window's
        // button tells of the download, with its percentage.
        const QString at_close = first->last_line();
        QTRY_VERIFY(first && first->last_line() != at_close);
        QTRY_COMPARE(button->text(), QStringLiteral("📥  Downloading  %1%").arg(first->percent()));
        QCOMPARE(button->accessibleName(),
                 QStringLiteral("Downloading  %1%").arg(first->percent()).simplified());

        QString latest, shown_status, shown_log;
        int percent = -1, shown_bar = -1, first_page = -1;
        bool joined_first = false;
        bool chose = false;
        bool looked = false;
        int result = -1;
        const ModalDriver driver = ModalDriver::stepping<SetupWizard>([&](SetupWizard* w) {
            if (first_page < 0) {
                first_page = A::page(*w);
                connect(w, &QDialog::finished, w, [&result](int r) { result = r; });
            }
            switch (A::page(*w)) {
                case 1:
                    if (A::next(*w)->isEnabled()) A::next(*w)->click();
                    return false;
                case 2:
                    // The choices are laid out once the server's list is in.
                    if (!A::radios(*w) || A::radios(*w)->buttons().isEmpty() || chose) return false;
                    chose = true;
                    A::radios(*w)->button(0)->click();
                    A::next(*w)->click();
                    return false;
                case 3: {
                    if (looked) return false;  // moves on by itself
                    looked = true;
                    // The page as it is first shown, against the
                    // download's state at that moment.
                    ModelDownload* joined = A::download(*w);
                    if (!joined) return true;  // fails below
                    joined_first = joined == first.data();
                    latest = joined->last_line();
                    percent = joined->percent();
                    shown_status = A::dl_status(*w)->text();
                    shown_log = A::dl_log(*w)->toPlainText();
                    shown_bar = A::dl_pb(*w)->value();
                    return false;
                }
                case 4:
                    A::next(*w)->click();  // Launch
                    return true;
                default:
                    A::next(*w)->click();
                    return false;
            }
        });
        button->click();
        QVERIFY(driver.done());
        QVERIFY(!driver.timed_out());
        // The wizard opens straight on the running download's page.
        QCOMPARE(first_page, 3);
        QVERIFY(joined_first);
        QVERIFY(latest.startsWith("pulling 6a0746a1ec1a"));
        // The joined page shows the download's log so far, a line per
        // status. What it shows may trail the download by one frame.
        const QStringList shown_lines = shown_log.split('\n');
        QCOMPARE(shown_lines.size(), 3);
        QCOMPARE(shown_lines[0], "Connecting to Ollama to download '" + kDefault + "'...");
        QCOMPARE(shown_lines[1], QString("pulling manifest"));
        QVERIFY(shown_lines[2].startsWith("pulling 6a0746a1ec1a  —  "));
        QCOMPARE(shown_status, shown_lines.last());
        QVERIFY(percent > 0);
        QVERIFY2(shown_bar > 0 && shown_bar <= percent,
                 qPrintable(QStringLiteral("%1 of %2").arg(shown_bar).arg(percent)));
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(_server.request_count("/api/pull"), 1);
        QCOMPARE(status_text(mw), "✅  Setup completed — model: " + kDefault);
        QCOMPARE(button->text(), QStringLiteral("📥  Download Models"));
    }

    void download_ends_after_its_wizard_closed_data() {
        QTest::addColumn<bool>("fail");
        QTest::newRow("success") << false;
        QTest::newRow("failure") << true;
    }

    // The main window learns of a download that ends with no wizard showing
    // it as it would from the done page: model, badges and status follow. A
    // failure changes nothing.
    void download_ends_after_its_wizard_closed() {
        QFETCH(bool, fail);
        // The wizard is closed as soon as the download exists: a short one will do.
        _server.set_reply("POST", "/api/pull", slow_pull(fail, 40));
        MainWindow mw{QVariantMap{}, _env.client.get()};
        wait_ready(mw);
        const QString badge_before = WindowAccess::ollama_badge(mw)->text();

        QPointer<ModelDownload> download;
        const ModalDriver driver = to_download([&download](SetupWizard* w) {
            if (!A::download(*w)) return false;
            download = A::download(*w);
            w->close();
            return true;
        });
        QPushButton* button = download_button(mw);
        QVERIFY(button);
        button->click();
        QVERIFY(driver.done());
        QVERIFY(!driver.timed_out());
        QVERIFY(download);
        QVERIFY(mw.findChildren<SetupWizard*>().isEmpty());
        QCOMPARE(status_text(mw), "✅  Ready — model: " + kOther);

        // What the server reports once the model is in.
        if (!fail) _server.set_models({kOther, kDefault});
        QTRY_VERIFY_WITH_TIMEOUT(!download, 20000);
        if (fail) {
            QCOMPARE(status_text(mw), "✅  Ready — model: " + kOther);
            QCOMPARE(WindowAccess::current_model(mw), kOther);
            QCOMPARE(WindowAccess::ollama_badge(mw)->text(), badge_before);
        } else {
            QCOMPARE(status_text(mw), "✅  Setup completed — model: " + kDefault);
            QCOMPARE(WindowAccess::current_model(mw), kDefault);
            QCOMPARE(WindowAccess::model_badge(mw)->text(), "🤖  " + kDefault);
            // The badge refresh answers on its own time.
            QTRY_COMPARE(WindowAccess::ollama_badge(mw)->text(), QString("✅  Ollama  (2 models)"));
        }
        QCOMPARE(_server.request_count("/api/pull"), 1);
        QCOMPARE(button->text(), QStringLiteral("📥  Download Models"));
    }
};

QTEST_MAIN(TestWizardLifecycle)
#include "test_wizard_lifecycle.moc"
