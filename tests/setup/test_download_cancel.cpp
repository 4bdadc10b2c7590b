// The download page against a double that keeps its store: Cancel and Esc
// stop the transfer, Retry resumes it, the log keeps a line per status, and
// the wizard's close control leaves the download running.
#include "fake_model_store.h"
#include "modal_driver.h"
#include "setup/model_download.h"
#include "setup/model_downloads.h"
#include "setup/setup_wizard.h"
#include "wizard_access.h"
#include "wizard_test_case.h"

#include <QAccessible>
#include <QMessageBox>
#include <QPointer>
#include <QtTest>

namespace {

using A = WizardAccess;

const QString kModel = QStringLiteral("qwen2.5-coder:1.5b");
const QByteArray kLayer = "2507818e447b8e3bd1e9ad36e6b1d9d54ea1e5e35d0e5a5e0a8c0e6e1f9b2c3d";
const QByteArray kSmall = "8c17c2ebb0ea011be9981cc3922db8ca8fa61e828c5d3f44cb6ae342bf80460b";
constexpr qint64 kMB = 1000 * 1000;  // decimal, as every size on screen
const QString kCancelled = QStringLiteral(
    "⏹  Download cancelled. The server keeps what it already has: Retry resumes from there.");

// The status of a log line: what stands before the byte counts.
QString status_of(const QString& line) {
    return line.section(QStringLiteral("  —  "), 0, 0);
}

// The megabytes done that a layer's line tells: "pulling …  —  12 / 200 MB".
int mb_done(const QString& line) {
    return line.section(QStringLiteral("  —  "), 1).section(QLatin1Char(' '), 0, 0).toInt();
}

const QString kBig = QStringLiteral("pulling 2507818e447b");

}  // namespace

class TestDownloadCancel : public WizardTestCase {
    Q_OBJECT

    std::unique_ptr<FakeModelStore> _store;

    // A wizard on the download page of kModel, the download well into its
    // big layer: 200 MB, a MB a line, 20 ms apart.
    void start(SetupWizard& w) {
        w.show();
        A::show_page(w, 3);
        QTRY_VERIFY_WITH_TIMEOUT(A::dl_status(w) && A::dl_status(w)->text().startsWith(kBig) &&
                                     mb_done(A::dl_status(w)->text()) >= 5,
                                 20000);
    }

  private slots:
    void init() {
        _env.reset();
        _store = std::make_unique<FakeModelStore>(_server);
        _store->publish(kModel, {{kSmall, 120}, {kLayer, 200 * kMB}}, kMB, 20);
    }
    void cleanup() { _store.reset(); }

    // Cancel mid-layer closes the connection; the page says so and offers
    // Retry and Back. Retry pulls again, and the bar goes on from where it
    // stood, since the server kept the bytes. The log has one line per
    // status all along, the layer's updated in place.
    void cancel_then_retry_resumes() {
        ModelDownloads downloads(_env.client->endpoint());
        SetupWizard w(_env.client.get(), nullptr, &downloads, _env.pacing);
        start(w);
        QVERIFY(A::dl_cancel(w)->isVisible());
        QVERIFY(!A::dl_retry(w)->isVisible());
        QTest::mouseClick(A::dl_cancel(w), Qt::LeftButton);
        QVERIFY(_server.wait_for_client_close("/api/pull", 1, 5000));
        QTRY_COMPARE(A::dl_status(w)->text(), kCancelled);
        QVERIFY(A::dl_retry(w)->isVisible());
        QVERIFY(!A::dl_cancel(w)->isVisible());
        QVERIFY(A::back(w)->isVisible());
        QVERIFY(!A::next(w)->isEnabled());
        QVERIFY(A::dl_rate(w)->text().isEmpty());
        const QStringList log = A::dl_log(w)->toPlainText().split('\n');
        QCOMPARE(log.size(), 4);
        QCOMPARE(log.value(0), "Connecting to Ollama to download '" + kModel + "'...");
        QCOMPARE(log.value(1), QString("pulling manifest"));
        QCOMPARE(status_of(log.value(2)), QString("pulling 8c17c2ebb0ea"));
        QVERIFY2(log.value(3).startsWith(kBig + "  —  ") && log.value(3).endsWith(" / 200 MB"),
                 qPrintable(log.value(3)));
        const int stopped_at = mb_done(log.value(3));
        QVERIFY(stopped_at >= 5 && stopped_at < 200);

        // Retry: the big layer's first line in the new download is not
        // below where the cancel left it.
        QStringList resumed;
        QObject probe;
        connect(&downloads, &ModelDownloads::changed, &probe, [&] {
            if (ModelDownload* d = downloads.running(kModel))
                if (d->last_line().startsWith(kBig)) resumed << d->last_line();
        });
        QTest::mouseClick(A::dl_retry(w), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(A::dl_status(w)->text(), QString("✅  Download completed!"),
                                  30000);
        QVERIFY(!resumed.isEmpty());
        QVERIFY2(mb_done(resumed.first()) >= stopped_at,
                 qPrintable(resumed.first() + QStringLiteral(" after %1").arg(stopped_at)));
        QCOMPARE(_server.request_count("/api/pull"), 2);
        QVERIFY(_store->installed().contains(kModel));

        // Each status once, in the order the server sent them.
        const QStringList done_log = A::dl_log(w)->toPlainText().split('\n');
        QStringList statuses;
        for (const QString& line : done_log) statuses << status_of(line);
        QCOMPARE(statuses,
                 (QStringList{"Connecting to Ollama to download '" + kModel + "'...",
                              "pulling manifest", "pulling 8c17c2ebb0ea", "pulling 2507818e447b",
                              "verifying sha256 digest", "writing manifest", "success"}));
        QCOMPARE(done_log.value(3), QString("pulling 2507818e447b  —  200 / 200 MB"));
    }

    // After a cancel the bar shows the share of the model the server holds,
    // dimmed; never a full bar beside "cancelled". Retry restarts the
    // download on the same page: the bar a screen reader follows is still
    // there and reports a value that was set. A new page in its place would
    // leave the reader holding a deleted bar, whose value read over AT-SPI
    // fails, and libatspi then hands on an uninitialised double
    // (6.95e-310).
    void cancel_dims_and_retry_keeps_the_page() {
        ModelDownloads downloads(_env.client->endpoint());
        SetupWizard w(_env.client.get(), nullptr, &downloads, _env.pacing);
        start(w);
        QTest::mouseClick(A::dl_cancel(w), Qt::LeftButton);
        QTRY_COMPARE(A::dl_status(w)->text(), kCancelled);
        QPointer<QProgressBar> bar = A::dl_pb(w);
        QPointer<QWidget> page = A::content(w);
        const int stopped_at = mb_done(A::dl_log(w)->toPlainText().split('\n').value(3));
        QVERIFY(!bar->isEnabled());
        QVERIFY(!A::dl_pct(w)->isEnabled());
        // Bytes held of 200 MB and 120 bytes, to within the log's rounding.
        QVERIFY2(qAbs(bar->value() - stopped_at / 2) <= 1,
                 qPrintable(QStringLiteral("%1% at %2 MB").arg(bar->value()).arg(stopped_at)));
        QCOMPARE(A::dl_pct(w)->text(), QString::number(bar->value()) + "%");

        QTest::mouseClick(A::dl_retry(w), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(page && page == A::content(w));
        QVERIFY(bar && bar == A::dl_pb(w));
        QVERIFY(bar->isEnabled());
        QVERIFY(A::dl_cancel(w)->isVisible());
        QVERIFY(!A::dl_retry(w)->isVisible());
        QVERIFY(!A::back(w)->isVisible());
        QCOMPARE(A::dl_status(w)->text(), QString("Starting download..."));
        QCOMPARE(A::dl_log(w)->toPlainText(), QString());
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(bar);
        QVERIFY(face && face->isValid() && face->valueInterface());
        const QVariant value = face->valueInterface()->currentValue();
        QCOMPARE(value.toDouble(), double(bar->value()));
        QVERIFY(bar->value() >= 0 && bar->value() <= 100);

        // The new download is this page's: its lines reach the same log.
        QTRY_VERIFY_WITH_TIMEOUT(A::dl_status(w)->text().startsWith(kBig), 20000);
        QVERIFY(A::dl_log(w)->toPlainText().startsWith("Connecting to Ollama"));
        QCOMPARE(_server.request_count("/api/pull"), 2);
        A::download(w)->cancel();
        QTRY_COMPARE(A::dl_status(w)->text(), kCancelled);
    }

    // Esc on the running page asks first. "No" leaves the download alone;
    // "Yes" cancels it, and the page stays to say so.
    void esc_asks_before_cancelling() {
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        start(w);
        QPointer<ModelDownload> download = A::download(w);
        QVERIFY(download);

        QString asked;
        {
            const ModalDriver driver = ModalDriver::on<QMessageBox>([&asked](QMessageBox* box) {
                asked = box->text();
                box->button(QMessageBox::No)->click();
            });
            QTest::keyClick(&w, Qt::Key_Escape);
            QTRY_VERIFY(driver.done());
        }
        QVERIFY2(asked.contains(kModel), qPrintable(asked));
        QVERIFY(w.isVisible());
        QVERIFY(download && download->is_running());
        QCOMPARE(_server.request_count("/api/pull"), 1);

        {
            const ModalDriver driver = ModalDriver::on<QMessageBox>(
                [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
            QTest::keyClick(&w, Qt::Key_Escape);
            QTRY_VERIFY(driver.done());
        }
        QVERIFY(_server.wait_for_client_close("/api/pull", 1, 5000));
        QTRY_COMPARE(A::dl_status(w)->text(), kCancelled);
        QVERIFY(w.isVisible());

        // With nothing running, Esc closes the wizard as on any page.
        QTest::keyClick(&w, Qt::Key_Escape);
        QTRY_VERIFY(!w.isVisible());
    }

    // The close control is not Esc: the wizard closes and the download goes
    // on, now shown by no page.
    void close_control_leaves_it_running() {
        ModelDownloads downloads(_env.client->endpoint());
        SetupWizard w(_env.client.get(), nullptr, &downloads, _env.pacing);
        start(w);
        QPointer<ModelDownload> download = A::download(w);
        QVERIFY(w.close());
        QVERIFY(download && download->is_running());
        QCOMPARE(downloads.unseen(), download.data());
        const int at_close = download->percent();
        QTRY_VERIFY(download && download->percent() > at_close);
        download->cancel();
        QTRY_VERIFY(!download);
    }

    // The figure stands beside the bar, not on it; speed and time left show
    // once there are seconds of history.
    void percentage_beside_the_bar_and_speed() {
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        start(w);
        QVERIFY(!A::dl_pb(w)->isTextVisible());
        QTRY_COMPARE(A::dl_pct(w)->text(), QString::number(A::dl_pb(w)->value()) + "%");
        QTRY_VERIFY_WITH_TIMEOUT(A::dl_rate(w)->text().contains(" left"), 20000);
        QVERIFY2(A::dl_rate(w)->text().contains("/s  ·  "), qPrintable(A::dl_rate(w)->text()));
        A::download(w)->cancel();
        QTRY_COMPARE(A::dl_status(w)->text(), kCancelled);
    }
};

QTEST_MAIN(TestDownloadCancel)
#include "test_download_cancel.moc"
