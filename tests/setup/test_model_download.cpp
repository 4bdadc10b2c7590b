#include "server/pull_model_thread.h"
#include "setup/model_download.h"
#include "setup/model_downloads.h"
#include "setup/setup_wizard.h"
#include "wizard_access.h"
#include "wizard_test_case.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

namespace {

using A = WizardAccess;

const QString kModel = QStringLiteral("qwen2.5-coder:1.5b");
constexpr qint64 kMB = 1000 * 1000;  // decimal, as every size on screen

// `count` progress lines of whole megabytes out of `total_mb`, sent in
// pieces of a thousand lines, then `last`.
FakeReply flood(int count, qint64 total_mb, const QByteArray& last, QStringList* messages) {
    FakeReply r = FakeReply::ndjson({R"({"status":"pulling manifest"})"});
    *messages << QStringLiteral("Connecting to Ollama to download '%1'...").arg(kModel)
              << QStringLiteral("pulling manifest");
    QByteArray piece;
    for (int i = 1; i <= count; ++i) {
        piece += R"({"status":"pulling 6a0746a1ec1a","total":)" +
                 QByteArray::number(total_mb * kMB) + R"(,"completed":)" +
                 QByteArray::number(i * kMB) + "}\n";
        *messages << QStringLiteral("pulling 6a0746a1ec1a  —  %1 / %2 MB").arg(i).arg(total_mb);
        if (i % 1000 == 0 || i == count) r.pieces << std::exchange(piece, QByteArray());
    }
    r.pieces << last + '\n';
    if (last.contains("success")) *messages << QStringLiteral("success");
    // Time for the test to take hold of the download before the first line.
    r.delay_before_head_ms = 300;
    return r;
}

}  // namespace

class TestModelDownload : public WizardTestCase {
    Q_OBJECT

  private slots:

    void flood_ends_in_the_final_state_data() {
        QTest::addColumn<qint64>("total_mb");
        QTest::addColumn<QByteArray>("last");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("bar");
        QTest::newRow("success") << qint64(100000) << QByteArray(R"({"status":"success"})")
                                 << "✅  Download completed!" << 100;
        QTest::newRow("failure") << qint64(200000) << QByteArray(R"({"error":"disk full"})")
                                 << "❌  Error: disk full" << 50;
    }

    // A hundred thousand progress lines: the page is updated a frame at a
    // time, its log keeps one line per status with the last one in view, and
    // it ends showing what it would have shown line by line.
    void flood_ends_in_the_final_state() {
        QFETCH(qint64, total_mb);
        QFETCH(QByteArray, last);
        constexpr int kLines = 100000;
        QStringList messages;
        _server.set_reply("POST", "/api/pull", flood(kLines, total_mb, last, &messages));

        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        w.show();
        A::show_page(w, 3);
        QTRY_VERIFY(A::download(w));
        ModelDownload* download = A::download(w);
        int updates = 0;
        QString status;
        QString log;
        int bar = -1;
        bool in_view = false;
        QObject probe;
        connect(download, &ModelDownload::progressed, &probe, [&] { ++updates; });
        // After the page's own handler: what the page shows at the end.
        connect(download, &ModelDownload::ended, &probe, [&] {
            status = A::dl_status(w)->text();
            log = A::dl_log(w)->toPlainText();
            bar = A::dl_pb(w)->value();
            const QScrollBar* scroll = A::dl_log(w)->verticalScrollBar();
            in_view = scroll->value() == scroll->maximum();
        });
        QTRY_VERIFY_WITH_TIMEOUT(bar >= 0, 120000);

        QTEST(status, "status");
        QTEST(bar, "bar");
        // One line per status: the layer's hundred thousand steps are its
        // one line, at its last count.
        QStringList expected = messages.mid(0, 2);
        expected << messages.at(kLines + 1);
        if (last.contains("success")) expected << QStringLiteral("success");
        QCOMPARE(log, expected.join('\n'));
        QVERIFY(in_view);
        QVERIFY2(updates < kLines / 10, qPrintable(QString::number(updates)));
        QCOMPARE(_server.request_count("/api/pull"), 1);
    }

    // Few lines, slowly: every one reaches the page, in order, with nothing
    // dropped by the coalescing.
    void slow_lines_all_reach_the_log() {
        FakeReply r =
            FakeReply::ndjson({R"({"status":"pulling manifest"})", R"({"status":"a"})",
                               R"({"status":""})", R"({"status":"b"})", R"({"status":"success"})"});
        r.delay_between_pieces_ms = 40;
        _server.set_reply("POST", "/api/pull", r);
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        w.show();
        A::show_page(w, 3);
        QTRY_COMPARE(A::dl_status(w)->text(), QString("✅  Download completed!"));
        QCOMPARE(A::dl_log(w)->toPlainText(),
                 QString("Connecting to Ollama to download '%1'...\npulling manifest\na\n\nb\n"
                         "success")
                     .arg(kModel));
        QCOMPARE(A::dl_pb(w)->value(), 100);
    }

    // More statuses than the log keeps, each moving on in place, in one
    // flood: the page keeps the newest statuses at their last counts, and
    // no line twice.
    void many_statuses_keep_the_newest() {
        constexpr int kStatuses = 700;
        QByteArray all;
        QStringList expected;
        for (int i = 0; i < kStatuses; ++i) {
            for (int mb = 1; mb <= 2; ++mb)
                all += "{\"status\":\"s" + QByteArray::number(i) +
                       "\",\"total\":" + QByteArray::number(2 * kMB) +
                       ",\"completed\":" + QByteArray::number(mb * kMB) + "}\n";
            expected << QStringLiteral("s%1  —  2 / 2 MB").arg(i);
        }
        expected << QStringLiteral("success");
        FakeReply r = FakeReply::ndjson({R"({"status":"pulling manifest"})"});
        r.pieces << all << QByteArray(R"({"status":"success"})") + '\n';
        _server.set_reply("POST", "/api/pull", r);
        SetupWizard w(_env.client.get(), nullptr, nullptr, _env.pacing);
        w.show();
        A::show_page(w, 3);
        QTRY_COMPARE_WITH_TIMEOUT(A::dl_status(w)->text(), QString("✅  Download completed!"),
                                  30000);
        QCOMPARE(A::dl_log(w)->toPlainText(),
                 expected.mid(expected.size() - ModelDownload::kLogLines).join('\n'));
    }

    // One download per model name at a time; its end frees the name.
    void one_download_per_model() {
        FakeReply r =
            FakeReply::ndjson({R"({"status":"pulling manifest"})", R"({"status":"success"})"});
        r.delay_between_pieces_ms = 200;
        _server.set_reply("POST", "/api/pull", r);
        ModelDownloads downloads(_env.client->endpoint());
        QSignalSpy unseen(&downloads, &ModelDownloads::ended_unseen);
        QPointer<ModelDownload> first = downloads.start(kModel);
        QVERIFY(first);
        QCOMPARE(downloads.start(kModel), first.data());
        QCOMPARE(downloads.running(kModel), first.data());
        QVERIFY(!downloads.running("codellama:7b"));
        QVERIFY(unseen.wait(10000));
        QCOMPARE(unseen.at(0).at(0).toString(), kModel);
        QCOMPARE(unseen.at(0).at(1).toBool(), true);
        QVERIFY(!downloads.running(kModel));
        QTRY_VERIFY(!first);
        QCOMPARE(_server.request_count("/api/pull"), 1);
    }
};

QTEST_MAIN(TestModelDownload)
#include "test_model_download.moc"
