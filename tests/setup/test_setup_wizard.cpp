#include "base/model_catalogue.h"
#include "base/theme.h"
#include "server/ollama_api.h"
#include "server/ollama_server_thread.h"
#include "server/pull_model_thread.h"
#include "setup/setup_wizard.h"
#include "wizard_access.h"
#include "wizard_test_case.h"

#include <QAbstractEventDispatcher>
#include <QButtonGroup>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QUrl>
#include <QtTest>

#include <algorithm>

// Stands in for the browser.
class UrlRecorder : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    void open(const QUrl& url) { opened << url; }
};

namespace {

using A = WizardAccess;

const QString kReady = QStringLiteral("✅  Ollama is already running!");
const QString kStarting = QStringLiteral("⏳  Ollama found — starting server...");
const QString kStarted = QStringLiteral("✅  Ollama started successfully!");
const QString kWelcomeBody = QStringLiteral(
    "This wizard will automatically configure everything:\n"
    "• Verify that Ollama is installed and running\n"
    "• Download the AI model directly within the app\n"
    "• No API key required — everything is local and free");

QString done_body(const QString& model) {
    return QStringLiteral(
               "Active model:  %1\n\nYou can now start analyzing and fixing your code.\n"
               "The model will stay installed — no more downloads on next launches.")
        .arg(model);
}

QByteArray progress_line(qint64 total, qint64 completed) {
    return R"({"status":"pulling 6a0746a1ec1a","digest":"sha256:6a0746a1ec1a","total":)" +
           QByteArray::number(total) + R"(,"completed":)" + QByteArray::number(completed) + "}";
}

FakeReply pull_success(int delay_ms = 20) {
    FakeReply r = FakeReply::ndjson(
        {R"({"status":"pulling manifest"})", progress_line(1048576, 524288),
         progress_line(1048576, 1048576), R"({"status":"verifying sha256 digest"})",
         R"({"status":"writing manifest"})", R"({"status":"success"})"});
    r.delay_between_pieces_ms = delay_ms;
    return r;
}

// Whether a single-shot timer is still to fire: the wizard's delayed steps
// wait as children of the event dispatcher until they come due.
bool single_shots_pending() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    const QObjectList waiting = dispatcher->children();
    return std::any_of(waiting.cbegin(), waiting.cend(), [dispatcher](QObject* o) {
        return !dispatcher->registeredTimers(o).isEmpty();
    });
}

// Texts of the labels of the page on screen, top to bottom. A page's widgets
// appear with the next event-loop pass; the old page's are hidden at once.
QStringList page_labels(const SetupWizard& w) {
    QStringList texts;
    QCoreApplication::sendPostedEvents();  // the new page's queued show
    for (QLabel* l : A::content(w)->findChildren<QLabel*>())
        if (l->isVisible()) texts << l->text();
    return texts;
}

}  // namespace

class TestSetupWizard : public WizardTestCase {
    Q_OBJECT

  public:
    TestSetupWizard() : WizardTestCase(15000) {}

  private:
    // From page 0 to a decided server check with the server answering.
    void to_ready_check(SetupWizard& w) {
        A::next(w)->click();
        QCOMPARE(A::page(w), 1);
        QTRY_COMPARE(A::check_status(w)->text(), kReady);
    }

    // From page 0 to a server check that finds the server down and the fake
    // `ollama` on the path.
    void check_with_ollama_on_path(SetupWizard& w) {
        _env.server_down();
        _env.ollama_on_path(true);
        w.show();
        A::next(w)->click();
    }

    // From page 0 to the model-choice page.
    void to_model_choice(SetupWizard& w) {
        to_ready_check(w);
        if (QTest::currentTestFailed()) return;
        A::next(w)->click();
        QCOMPARE(A::page(w), 2);
        QTRY_VERIFY(page_labels(w).size() > 1);  // filled once the server's list is in
    }

  private slots:
    void initTestCase() {
        _env.prepare();
        qputenv("TESSALINE_OLLAMA_SITE", "http://vendor.test");
    }

    void init() {
        _env.reset();
        _server.set_reply("POST", "/api/pull", pull_success());
    }

    void frame() {
        SetupWizard w(_env.client.get());
        // The shipped pacing, which the other tests shorten.
        QCOMPARE(A::pacing(w).check_delay_ms, 300);
        QCOMPARE(A::pacing(w).download_delay_ms, 400);
        QCOMPARE(A::pacing(w).done_delay_ms, 800);
        QCOMPARE(w.windowTitle(), QString("⚙️  Tessaline AI Setup"));
        QCOMPARE(w.minimumSize(), QSize(600, 500));
        QCOMPARE(w.maximumSize(), QSize(600, 500));
        QCOMPARE(w.styleSheet(), QString::fromUtf8(WIZARD_STYLE));
        QCOMPARE(w.windowType(), Qt::Dialog);
        QVERIFY(w.windowFlags().testFlag(Qt::WindowTitleHint));
        QVERIFY(!w.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
        QVERIFY(!w.windowFlags().testFlag(Qt::WindowMinMaxButtonsHint));
        QCOMPARE(w.chosen_model, QString::fromUtf8(DEFAULT_MODEL));
        QCOMPARE(A::next(w)->objectName(), QString("btn_primary"));
        QCOMPARE(A::back(w)->text(), QString("◀  Back"));

        w.show();
        QCOMPARE(A::page(w), 0);
        A::go_back(w);  // nothing before the first page
        QCOMPARE(A::page(w), 0);
        QCOMPARE(page_labels(w), QStringList({"🧠", "Welcome to\nTessaline AI", kWelcomeBody}));
        QCOMPARE(A::content(w)->layout()->contentsMargins(), QMargins(36, 30, 36, 20));
        QCOMPARE(A::content(w)->layout()->spacing(), 16);
    }

    // Every page as it looks the moment it is shown.
    void pages_when_shown_data() {
        QTest::addColumn<int>("idx");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<int>("first_pt");
        QTest::addColumn<bool>("first_bold");
        QTest::addColumn<QString>("next_text");
        QTest::addColumn<bool>("next_enabled");
        QTest::addColumn<bool>("back_visible");

        QTest::newRow("welcome") << 0
                                 << QStringList{"🧠", "Welcome to\nTessaline AI", kWelcomeBody}
                                 << 48 << false << "Start  ▶" << true << false;
        QTest::newRow("check") << 1
                               << QStringList{"🔍  Checking Ollama",
                                              "Address: " + _server.base_url() + " (this machine)",
                                              "Checking...", ""}
                               << 16 << true << "Next  ▶" << false << true;
        QTest::newRow("choice")
            << 2
            << QStringList{"🤖  Choose AI Model",
                           "Qwen 2.5 Coder 1.5B  ⚡ Super Fast  ~1 GB",
                           "Ideal for PCs with low RAM. Great for Python/C/C++.",
                           "CodeLlama 7B  ⭐ Recommended  ~4 GB",
                           "The classic for code. Great balance of quality and speed.",
                           "DeepSeek Coder 6.7B  🏆 High Quality  ~4 GB",
                           "Excellent for complex analysis, C++ and debugging.",
                           "Llama 3.2 3B  💬 General Purpose  ~2 GB",
                           "Good for natural language explanations."}
            << 16 << true << "Download model  ▶" << true << true;
        QTest::newRow("download")
            << 3
            << QStringList{"📥  Downloading: qwen2.5-coder:1.5b",
                           "Size: ~1 GB  —  speed depends on your connection.", "0%",
                           "Starting download...", ""}
            << 15 << true << "Next  ▶" << false << false;
        QTest::newRow("done") << 4 << QStringList{"🎉", "All set!", done_body("qwen2.5-coder:1.5b")}
                              << 52 << false << "🚀  Launch App" << true << false;
    }

    void pages_when_shown() {
        QFETCH(int, idx);
        QFETCH(QStringList, labels);
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        w.show();
        A::show_page(w, idx);
        QCOMPARE(A::page(w), idx);
        // The model choice fills in once the server's list is in.
        QTRY_COMPARE(page_labels(w), labels);
        const QLabel* first = nullptr;
        for (QLabel* l : A::content(w)->findChildren<QLabel*>())
            if (!first && l->isVisible()) first = l;
        QVERIFY(first);
        QCOMPARE(first->font().family(), QString("Segoe UI"));
        QTEST(first->font().pointSize(), "first_pt");
        QTEST(first->font().bold(), "first_bold");
        QTEST(A::next(w)->text(), "next_text");
        QTEST(A::next(w)->isEnabled(), "next_enabled");
        QTEST(A::back(w)->isVisible(), "back_visible");
    }

    void check_server_already_running() {
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        w.show();
        A::next(w)->click();
        QCOMPARE(A::check_pb(w)->maximum(), 0);  // busy
        QVERIFY(!A::check_pb(w)->isHidden());
        QVERIFY(!A::check_pb(w)->isTextVisible());
        QTRY_COMPARE(A::check_status(w)->text(), kReady);
        QCOMPARE(A::check_pb(w)->maximum(), 1);
        QCOMPARE(A::check_pb(w)->value(), 1);
        // Decided: the bar measures nothing more and is put away.
        QVERIFY(A::check_pb(w)->isHidden());
        QCOMPARE(A::check_address(w)->text(), "Address: " + _server.base_url() + " (this machine)");
        QVERIFY(!A::check_not_encrypted(w));
        QVERIFY(!A::check_copy(w)->isVisible());
        QVERIFY(A::next(w)->isEnabled());
        QVERIFY(!A::retry(w)->isVisible());
        QVERIFY(!A::install_hint(w)->isVisible());
        QVERIFY(!QFile::exists(_env.log));  // nothing started
    }

    void check_not_installed() {
        _env.server_down();
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        w.show();
        A::next(w)->click();
        QTRY_COMPARE(A::retry(w)->isVisible(), true);
        QCOMPARE(A::check_pb(w)->maximum(), 1);
        QCOMPARE(A::check_pb(w)->value(), 0);
        // An empty bar beside "not found" would mean nothing: it is put away,
        // and the page names the address where nothing answered.
        QVERIFY(A::check_pb(w)->isHidden());
        QCOMPARE(A::check_address(w)->text(), "Address: " + _server.base_url() + " (this machine)");
        QVERIFY(!A::next(w)->isEnabled());
        const QString installer = get_ollama_install_url();
        if (installer.isEmpty()) {
            QCOMPARE(A::check_status(w)->text(),
                     QString("❌  Ollama not found.\n\nInstall it with this command in the "
                             "terminal, then click Retry:"));
            QCOMPARE(A::check_detail(w)->text(),
                     QString("curl -fsSL http://vendor.test/install.sh | sh"));
            QVERIFY(A::check_detail(w)->textInteractionFlags() & Qt::TextSelectableByMouse);
            QVERIFY(!A::install_hint(w)->isVisible());
            // Copy puts the whole command on the clipboard.
            QVERIFY(A::check_copy(w)->isVisible());
            QGuiApplication::clipboard()->clear();
            QTest::mouseClick(A::check_copy(w), Qt::LeftButton);
            QCOMPARE(QGuiApplication::clipboard()->text(),
                     QString("curl -fsSL http://vendor.test/install.sh | sh"));
        } else {
            QCOMPARE(A::check_status(w)->text(),
                     QString("❌  Ollama not found on the system.\n\nDownload and install "
                             "Ollama, then restart this window."));
            QCOMPARE(A::check_detail(w)->text(), "Download: " + installer);
            QVERIFY(A::install_hint(w)->isVisible());
        }

        UrlRecorder browser;
        QDesktopServices::setUrlHandler("http", &browser, "open");
        A::open_download(w);
        QDesktopServices::unsetUrlHandler("http");
        QCOMPARE(browser.opened, QList<QUrl>{QUrl("http://vendor.test/download")});
        QCOMPARE(A::page(w), 1);
    }

    void retry_many_times_keeps_one_page() {
        _env.server_down();
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        w.show();
        A::next(w)->click();
        for (int i = 0; i < 6; ++i) {
            QTRY_COMPARE(A::retry(w)->isVisible(), true);
            A::retry(w)->click();
            QCOMPARE(A::page(w), 1);
            QCOMPARE(A::check_status(w)->text(), QString("Checking..."));
            QCOMPARE(A::check_pb(w)->maximum(), 0);
            QVERIFY(!A::retry(w)->isVisible());
            QVERIFY(!A::next(w)->isEnabled());
        }
        QTRY_COMPARE(A::retry(w)->isVisible(), true);
        QWidget* content = A::content(w);
        // The old pages go once deferred deletion has run.
        QTRY_COMPARE(content->findChildren<QLabel*>().size(), 4);
        QCOMPARE(page_labels(w).size(), 4);
        QCOMPARE(content->findChildren<QProgressBar*>().size(), 1);
        QCOMPARE(content->findChildren<QPushButton*>().size(), 3);  // with Copy
        // The title, the address row, the status, the bar, the detail row,
        // the stretch and the two buttons.
        QCOMPARE(content->layout()->count(), 8);
    }

    // Showings replaced before their delayed check must not check at all.
    void stale_checks_do_nothing() {
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        w.show();
        for (int i = 0; i < 5; ++i) A::show_page(w, 1);
        QVERIFY(single_shots_pending());  // the checks, still to come
        QTRY_COMPARE(A::check_status(w)->text(), kReady);
        // Every showing's check has come due; a stale one that asked the
        // server would show as a second request. (The busy bar's animation,
        // stopped as the bar is put away, may take a pass of the loop to go.)
        QTRY_VERIFY(!single_shots_pending());
        QVERIFY(!_server.wait_for_requests("/api/tags", 2, 300));
        QCOMPARE(_server.request_count("/api/tags"), 1);
    }

    void check_starts_the_server() {
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        check_with_ollama_on_path(w);
        QTRY_COMPARE(A::check_status(w)->text(), kStarting);
        QCOMPARE(A::check_detail(w)->text(), QString("Running: ollama serve"));
        QCOMPARE(A::check_pb(w)->maximum(), 0);
        QVERIFY(!A::next(w)->isEnabled());
        QVERIFY(!A::retry(w)->isVisible());
        QTRY_VERIFY(QFile::exists(_env.log));
        QFile log(_env.log);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), QByteArray("serve\n"));

        _env.server_up();  // what `ollama serve` would do
        QTRY_COMPARE_WITH_TIMEOUT(A::check_status(w)->text(), kStarted, 15000);
        QCOMPARE(A::check_pb(w)->value(), 1);
        QVERIFY(A::next(w)->isEnabled());
        QVERIFY(!A::retry(w)->isVisible());
        QTRY_VERIFY(A::srv_thread(w)->isFinished());
    }

    void check_start_fails() {
        _env.launch_schedule(3, 20);
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        check_with_ollama_on_path(w);
        QTRY_COMPARE_WITH_TIMEOUT(
            A::check_status(w)->text(),
            QString("⚠️  Ollama started but not responding. Try manually: ollama serve"),
            15000);
        QCOMPARE(A::check_pb(w)->maximum(), 1);
        QCOMPARE(A::check_pb(w)->value(), 0);
        QVERIFY(A::retry(w)->isVisible());
        QVERIFY(!A::install_hint(w)->isVisible());
        QVERIFY(!A::next(w)->isEnabled());
        QCOMPARE(A::check_detail(w)->text(), QString("Running: ollama serve"));
    }

    // The start outlives the page it belongs to; its outcome must not touch
    // page 0 (whose widgets replaced the deleted check page).
    void back_while_server_starts() {
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        check_with_ollama_on_path(w);
        QTRY_COMPARE(A::check_status(w)->text(), kStarting);
        QPointer<QThread> starter = A::srv_thread(w);
        QVERIFY(starter);
        A::back(w)->click();
        QCOMPARE(A::page(w), 0);

        _env.server_up();
        QTRY_VERIFY_WITH_TIMEOUT(!starter || starter->isFinished(), 15000);
        QCoreApplication::sendPostedEvents();  // its started_ok
        QCOMPARE(A::page(w), 0);
        QCOMPARE(page_labels(w), QStringList({"🧠", "Welcome to\nTessaline AI", kWelcomeBody}));
        QCOMPARE(A::next(w)->text(), QString("Start  ▶"));
        QVERIFY(!A::back(w)->isVisible());

        // A later showing runs a check of its own.
        A::next(w)->click();
        QCOMPARE(A::check_status(w)->text(), QString("Checking..."));
        QTRY_COMPARE(A::check_status(w)->text(), kReady);
    }

    // Back and Next across every page, then the whole way to the end.
    void walk_both_directions() {
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        QSignalSpy complete(&w, &SetupWizard::setup_complete);
        w.show();
        to_ready_check(w);
        A::back(w)->click();
        QCOMPARE(A::page(w), 0);
        QVERIFY(!A::back(w)->isVisible());
        QCOMPARE(A::next(w)->text(), QString("Start  ▶"));
        A::next(w)->click();
        QCOMPARE(A::check_status(w)->text(), QString("Checking..."));  // a new check
        QTRY_COMPARE(A::check_status(w)->text(), kReady);

        A::next(w)->click();
        QCOMPARE(A::page(w), 2);
        QTRY_VERIFY(page_labels(w).size() > 1);
        QCOMPARE(A::radios(w)->checkedId(), 0);
        A::radios(w)->button(2)->click();
        QCOMPARE(A::radios(w)->checkedId(), 2);
        A::back(w)->click();
        QCOMPARE(A::page(w), 1);
        QVERIFY(A::back(w)->isVisible());
        QTRY_COMPARE(A::check_status(w)->text(), kReady);
        A::next(w)->click();
        QCOMPARE(A::page(w), 2);
        QTRY_VERIFY(page_labels(w).size() > 1);
        QCOMPARE(A::radios(w)->checkedId(), 0);
        QCOMPARE(w.chosen_model, QString("qwen2.5-coder:1.5b"));

        // Slow to answer, so that the test has the download in hand before
        // its first line.
        FakeReply slow = pull_success();
        slow.delay_before_head_ms = 300;
        _server.set_reply("POST", "/api/pull", slow);
        A::radios(w)->button(1)->click();
        A::next(w)->click();
        QTRY_COMPARE(A::page(w), 3);
        QCOMPARE(w.chosen_model, QString("codellama:7b"));
        QCOMPARE(page_labels(w).mid(0, 2),
                 QStringList({"📥  Downloading: codellama:7b",
                              "Size: ~4 GB  —  speed depends on your connection."}));
        QVERIFY(!A::back(w)->isVisible());
        QVERIFY(!A::next(w)->isEnabled());

        // What the page shows right after the download's end.
        QTRY_VERIFY(A::download(w));
        QString status_at_done;
        int bar_at_done = -1;
        QObject probe;
        connect(A::download(w), &ModelDownload::ended, &probe, [&] {
            status_at_done = A::dl_status(w)->text();
            bar_at_done = A::dl_pb(w)->value();
        });
        QTRY_COMPARE(status_at_done, QString("✅  Download completed!"));
        QCOMPARE(bar_at_done, 100);
        QTRY_COMPARE(A::page(w), 3);
        const QString log = A::dl_log(w)->toPlainText();
        QVERIFY2(log.startsWith("Connecting to Ollama to download 'codellama:7b'...\n"
                                "pulling manifest\n"),
                 qPrintable(log));
        QVERIFY(log.contains("verifying sha256 digest\nwriting manifest\nsuccess"));

        QTRY_COMPARE(A::page(w), 4);
        QCOMPARE(page_labels(w).value(2), done_body("codellama:7b"));
        QCOMPARE(_server.request_count("/api/pull"), 1);
        QCOMPARE(_server.requests().last().body,
                 QByteArray(R"({"name":"codellama:7b","stream":true})"));

        A::next(w)->click();
        QCOMPARE(complete.size(), 1);
        QCOMPARE(complete.at(0).at(0).toString(), QString("codellama:7b"));
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QVERIFY(!w.isVisible());
    }

    void model_choice_marks_installed_data() {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("banner");  // empty: none
        QTest::addColumn<QList<bool>>("marked");
        QTest::newRow("nothing") << QStringList{} << QString()
                                 << QList<bool>{false, false, false, false};
        QTest::newRow("llama3.2 only")
            << QStringList{"llama3.2:latest"} << "✅  Already installed: llama3.2:latest"
            << QList<bool>{false, false, false, true};
        QTest::newRow("two, in server order")
            << QStringList{"deepseek-coder:33b", "qwen2.5-coder:7b"}
            << "✅  Already installed: deepseek-coder:33b, qwen2.5-coder:7b"
            << QList<bool>{true, false, true, false};
    }

    void model_choice_marks_installed() {
        QFETCH(QStringList, installed);
        QFETCH(QString, banner);
        QFETCH(QList<bool>, marked);
        _server.set_models(installed);
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        w.show();
        A::show_page(w, 2);
        QTRY_VERIFY(A::radios(w));  // filled once the server's list is in

        const QStringList labels = page_labels(w);
        QCOMPARE(labels.value(0), QString("🤖  Choose AI Model"));
        if (banner.isEmpty())
            QVERIFY(!labels.value(1).startsWith("✅  Already installed"));
        else
            QCOMPARE(labels.value(1), banner);

        const QStringList sizes{"~1 GB", "~4 GB", "~4 GB", "~2 GB"};
        for (int i = 0; i < 4; ++i) {
            QAbstractButton* radio = A::radios(w)->button(i);
            QVERIFY(radio);
            QCOMPARE(radio->text(), QString());
            QCOMPARE(radio->isChecked(), i == 0);
            const QList<QLabel*> texts = radio->parentWidget()->findChildren<QLabel*>();
            QCOMPARE(texts.size(), 2);
            const QString tail = marked[i] ? QString("✅ installed") : sizes[i];
            QVERIFY2(texts[0]->text().endsWith("  " + tail), qPrintable(texts[0]->text()));
            QCOMPARE(texts[0]->styleSheet(),
                     marked[i] ? QString("color:#A6E3A1;") : QString("color:#CDD6F4;"));
        }
    }

    void installed_family_skips_download() {
        _server.set_models({"qwen2.5-coder:7b"});
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        QSignalSpy complete(&w, &SetupWizard::setup_complete);
        w.show();
        to_model_choice(w);
        A::next(w)->click();
        QTRY_COMPARE(A::page(w), 4);
        QCOMPARE(page_labels(w).value(2), done_body("qwen2.5-coder:1.5b"));
        QVERIFY(!A::pull_thread(w));
        QCOMPARE(_server.request_count("/api/pull"), 0);

        A::next(w)->click();
        A::next(w)->click();  // a second click, however it comes, emits nothing
        QCOMPARE(complete.size(), 1);
        QCOMPARE(complete.at(0).at(0).toString(), QString("qwen2.5-coder:1.5b"));
        QCOMPARE(w.result(), int(QDialog::Accepted));
    }

    void download_failure_offers_back() {
        _server.set_reply("POST", "/api/pull", FakeReply::json(500, R"({"error":"boom"})"));
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        w.show();
        to_model_choice(w);
        A::next(w)->click();
        QTRY_COMPARE(A::page(w), 3);
        QTRY_COMPARE(A::dl_status(w)->text(), QString("❌  Error: HTTP Error 500"));
        QVERIFY(A::back(w)->isVisible());
        QVERIFY(!A::next(w)->isEnabled());
        QCOMPARE(A::dl_log(w)->toPlainText(),
                 QString("Connecting to Ollama to download 'qwen2.5-coder:1.5b'..."));
        QCOMPARE(A::dl_pb(w)->value(), 0);

        A::back(w)->click();
        QCOMPARE(A::page(w), 2);
        QTRY_VERIFY(page_labels(w).size() > 1);
        QCOMPARE(A::radios(w)->checkedId(), 0);

        // A new attempt gets a new download.
        _server.set_reply("POST", "/api/pull", pull_success());
        A::next(w)->click();
        QTRY_COMPARE(A::page(w), 3);
        QTRY_COMPARE(A::page(w), 4);
        QCOMPARE(_server.request_count("/api/pull"), 2);
    }

    void download_server_unreachable() {
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        w.show();
        to_model_choice(w);
        _env.server_down();
        A::next(w)->click();  // the list is empty again: download
        QTRY_COMPARE(A::page(w), 3);
        QTRY_COMPARE(A::dl_status(w)->text(),
                     QString("❌  Error: Ollama unreachable. Make sure it is running."));
        QVERIFY(A::back(w)->isVisible());
    }

    // The download keeps the last percentage a 0..100 bar can take; the page's
    // bar shows it and ends at 100.
    void download_percent_out_of_range_is_ignored() {
        FakeReply r = FakeReply::ndjson({progress_line(100, 50), progress_line(100, 250),
                                         progress_line(100, -10), progress_line(100, 70),
                                         R"({"status":"success"})"});
        r.delay_before_head_ms = 300;
        r.delay_between_pieces_ms = 20;
        _server.set_reply("POST", "/api/pull", r);
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        w.show();
        to_model_choice(w);
        A::next(w)->click();
        QTRY_COMPARE(A::page(w), 3);

        QTRY_VERIFY(A::download(w));
        ModelDownload* download = A::download(w);
        QList<int> sent, kept, on_bar;
        QObject probe;
        // After the download's own connection, so each sees its result.
        connect(download->worker(), &PullModelThread::progress_pct, &probe, [&](int pct) {
            sent << pct;
            kept << download->percent();
        });
        connect(download, &ModelDownload::progressed, &probe,
                [&] { on_bar << A::dl_pb(w)->value(); });
        QTRY_COMPARE(sent.size(), 5);
        QCOMPARE(sent, QList<int>({50, 250, -10, 70, 100}));
        QCOMPARE(kept, QList<int>({50, 50, 50, 70, 100}));
        QTRY_COMPARE(A::page(w), 4);
        QVERIFY(!on_bar.isEmpty());
        for (int value : on_bar)
            QVERIFY2(value >= 0 && value <= 100, qPrintable(QString::number(value)));
        QCOMPARE(on_bar.last(), 100);
    }

    void escape_on_any_page_emits_nothing_data() {
        QTest::addColumn<int>("idx");
        for (int i = 0; i < 5; ++i) QTest::addRow("page %d", i) << i;
    }

    void escape_on_any_page_emits_nothing() {
        QFETCH(int, idx);
        _server.set_reply("POST", "/api/pull", FakeReply::json(404, R"({"error":"no"})"));
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        QSignalSpy complete(&w, &SetupWizard::setup_complete);
        QSignalSpy rejected(&w, &QDialog::rejected);
        w.show();
        A::show_page(w, idx);
        QTest::keyClick(&w, Qt::Key_Escape);
        QCOMPARE(rejected.size(), 1);
        QVERIFY(!w.isVisible());
        QCOMPARE(w.result(), int(QDialog::Rejected));
        // Closed before its delayed start, the download page starts nothing.
        if (idx == 3) {
            QVERIFY(single_shots_pending());       // the delayed start, still to come
            QTRY_VERIFY(!single_shots_pending());  // the delayed start has come due
            QVERIFY(!A::download(w));
            QVERIFY(!_server.wait_for_requests("/api/pull", 1, 300));
            QCOMPARE(A::dl_status(w)->text(), QString("Starting download..."));
        }
        QCOMPARE(complete.size(), 0);
    }

    // Closed between the end of its download and the step to the done page:
    // the hidden wizard stays where it was closed.
    void close_before_the_step_to_done() {
        FakeReply r = pull_success();
        r.delay_before_head_ms = 300;  // time to take hold of the download
        _server.set_reply("POST", "/api/pull", r);
        WizardPacing pacing = _env.pacing;
        pacing.done_delay_ms = 50;  // the page is read as the download ends
        SetupWizard w(_env.client.get(), nullptr, nullptr, pacing);
        w.show();
        A::show_page(w, 3);
        QTRY_VERIFY(A::download(w));
        QObject probe;
        bool step_pending = false;
        connect(A::download(w), &ModelDownload::ended, &probe, [&w, &step_pending] {
            step_pending = single_shots_pending();
            w.reject();
        });
        QTRY_VERIFY(!w.isVisible());
        QCOMPARE(A::dl_status(w)->text(), QString("✅  Download completed!"));
        QVERIFY(step_pending);
        QTRY_VERIFY(!single_shots_pending());  // the step to the done page has come due
        QCOMPARE(A::page(w), 3);
    }
};

QTEST_MAIN(TestSetupWizard)
#include "test_setup_wizard.moc"
