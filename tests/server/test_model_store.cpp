// Pulling, cancelling, resuming and deleting models against a double that
// keeps its store as the real server does.
#include "base/thread_keeper.h"
#include "fake_model_store.h"
#include "fake_ollama_server.h"
#include "refused_address.h"
#include "server/http_client.h"
#include "server/ollama_api.h"
#include "server/pull_model_thread.h"
#include "thread_join.h"

#include <QtTest>

namespace {

const QString kModel = QStringLiteral("codellama:7b");
const QByteArray kLayer = "2507818e447b8e3bd1e9ad36e6b1d9d54ea1e5e35d0e5a5e0a8c0e6e1f9b2c3d";
const QByteArray kSmall = "8c17c2ebb0ea011be9981cc3922db8ca8fa61e828c5d3f44cb6ae342bf80460b";
constexpr qint64 kMiB = 1024 * 1024;

// What a pull thread reported, gathered on the test's thread.
struct Seen {
    QList<qint64> completed;  // of the big layer, line by line
    QStringList ends;         // "done", "error:<text>", "cancelled"
};

// A pull of kModel, started at once, its reports gathered into `seen`.
struct WatchedPull {
    PullModelThread thread;
    QObject ctx;
    ThreadJoin join{&thread};

    WatchedPull(const ModelServerEndpoint& ep, Seen& seen) : thread(kModel, ep) {
        QObject::connect(&thread, &PullModelThread::progress_line, &ctx,
                         [&seen](const QString& status, qint64 completed, qint64 total) {
                             if (status.endsWith(QString::fromLatin1(kLayer.left(12))) && total > 0)
                                 seen.completed << completed;
                         });
        QObject::connect(&thread, &PullModelThread::pull_done, &ctx,
                         [&seen] { seen.ends << "done"; });
        QObject::connect(&thread, &PullModelThread::pull_error, &ctx,
                         [&seen](const QString& e) { seen.ends << "error:" + e; });
        QObject::connect(&thread, &PullModelThread::pull_cancelled, &ctx,
                         [&seen] { seen.ends << "cancelled"; });
        thread.start();
    }
};

}  // namespace

class TestModelStore : public QObject {
    Q_OBJECT

    FakeOllamaServer _server;
    ModelServerEndpoint _ep;

  private slots:
    void initTestCase() {
        QVERIFY(_server.listen());
        _ep.base = _server.base_url();
    }
    void init() { _server.clear_requests(); }
    void cleanupTestCase() {
        HttpClient::abort_all();
        ThreadKeeper::shutdown(5000);
    }

    // Cancelled in the middle of a layer: the connection closes, the run
    // ends as cancelled (not as a failure), and the server keeps the bytes
    // it sent. The next pull of the model reports the layer from there on,
    // and goes to the end.
    void cancel_then_resume() {
        FakeModelStore store(_server);
        store.publish(kModel, {{kSmall, 120}, {kLayer, 60 * kMiB}}, kMiB, 20);

        Seen first;
        {
            WatchedPull pull(_ep, first);
            QTRY_VERIFY_WITH_TIMEOUT(
                !first.completed.isEmpty() && first.completed.last() >= 5 * kMiB, 20000);
            pull.thread.cancel();
            QVERIFY(_server.wait_for_client_close("/api/pull", 1, 5000));
            QVERIFY(pull.join.wait(5000));
            QCoreApplication::sendPostedEvents();
        }
        QCOMPARE(first.ends, QStringList{"cancelled"});
        const qint64 seen_last = first.completed.last();
        const qint64 kept = store.present(kLayer);
        QVERIFY2(kept >= seen_last && kept < 60 * kMiB,
                 qPrintable(QStringLiteral("%1 kept, %2 seen").arg(kept).arg(seen_last)));
        QVERIFY(!store.installed().contains(kModel));

        Seen second;
        {
            WatchedPull pull(_ep, second);
            QVERIFY(pull.join.wait(30000));
            QCoreApplication::sendPostedEvents();
        }
        QCOMPARE(second.ends, QStringList{"done"});
        // From the bytes already there, never below them, to the whole layer.
        QCOMPARE(second.completed.first(), kept);
        QVERIFY(std::is_sorted(second.completed.cbegin(), second.completed.cend()));
        QCOMPARE(second.completed.last(), 60 * kMiB);
        QVERIFY(store.installed().contains(kModel));

        const QList<RecordedRequest> pulls = _server.requests();
        QCOMPARE(pulls.size(), 2);
        QCOMPARE(pulls[0].body, pulls[1].body);
    }

    // A cancel before the server answers ends the run at once, as cancelled.
    void cancel_before_the_reply() {
        FakeReply silent;
        silent.never_answer = true;
        _server.set_reply("POST", "/api/pull", silent);
        Seen seen;
        WatchedPull pull(_ep, seen);
        QVERIFY(_server.wait_for_requests("/api/pull", 1, 10000));
        pull.thread.cancel();
        QVERIFY(_server.wait_for_client_close("/api/pull", 1, 5000));
        QVERIFY(pull.join.wait(5000));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(seen.ends, QStringList{"cancelled"});
    }

    void installed_models_with_details() {
        FakeModelStore store(_server);
        store.install("qwen2.5-coder:7b", 4683087332, "7.6B", "Q4_K_M");
        store.install("llama3.2:3b", 2019393189, "3.2B", "Q4_K_M");
        const QList<InstalledModel> models = ollama_list_installed(_ep);
        QCOMPARE(models.size(), 2);
        QCOMPARE(models[0].name, QStringLiteral("qwen2.5-coder:7b"));
        QCOMPARE(models[0].size, qint64(4683087332));
        QCOMPARE(models[0].parameter_size, QStringLiteral("7.6B"));
        QCOMPARE(models[0].quantization_level, QStringLiteral("Q4_K_M"));
        QCOMPARE(models[1].name, QStringLiteral("llama3.2:3b"));
        QCOMPARE(ollama_list_models(_ep), (QStringList{"qwen2.5-coder:7b", "llama3.2:3b"}));
    }

    // Details are for show: an entry without them still lists its name.
    void installed_model_without_details() {
        _server.set_reply("GET", "/api/tags",
                          FakeReply::json(200, R"({"models":[{"name":"m:1"},{"name":"n:2",)"
                                               R"("size":"big","details":null}]})"));
        const QList<InstalledModel> models = ollama_list_installed(_ep);
        QCOMPARE(models.size(), 2);
        QCOMPARE(models[1].name, QStringLiteral("n:2"));
        QCOMPARE(models[1].size, qint64(0));
        QVERIFY(models[1].parameter_size.isEmpty());
    }

    void delete_sends_the_name_and_the_store_forgets_it() {
        FakeModelStore store(_server);
        store.install("qwen2.5-coder:7b", 4683087332);
        store.install("llama3.2:3b", 2019393189);
        const DeleteOutcome out = ollama_delete_model(_ep, "llama3.2:3b");
        QVERIFY2(out.ok, qPrintable(out.error));
        const QList<RecordedRequest> requests = _server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("DELETE"));
        QCOMPARE(requests[0].path, QByteArray("/api/delete"));
        QCOMPARE(requests[0].headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(requests[0].body, QByteArray(R"({"model":"llama3.2:3b","name":"llama3.2:3b"})"));
        QCOMPARE(ollama_list_models(_ep), QStringList{"qwen2.5-coder:7b"});
    }

    void delete_failures_data() {
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown model")
            << true << 404 << QByteArray(R"({"error":"model 'gone:1b' not found"})")
            << "model 'gone:1b' not found";
        QTest::newRow("server error with markup")
            << true << 500 << QByteArray(R"({"error":"<b>disk</b> busy"})") << "<b>disk</b> busy";
        QTest::newRow("no message") << true << 500 << QByteArray("oops") << "HTTP Error 500";
        QTest::newRow("server down")
            << false << 0 << QByteArray() << "Ollama unreachable. Make sure it is running.";
    }

    void delete_failures() {
        QFETCH(bool, up);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        ModelServerEndpoint ep = _ep;
        if (up)
            _server.set_reply("DELETE", "/api/delete", FakeReply::json(status, body));
        else
            ep.base = refused_base_url();
        const DeleteOutcome out = ollama_delete_model(ep, "gone:1b");
        QVERIFY(!out.ok);
        QTEST(out.error, "error");
    }
};

QTEST_MAIN(TestModelStore)
#include "test_model_store.moc"
