#include "fake_ollama_server.h"
#include "server/model_context.h"
#include "server/model_server_client.h"

#include <QtTest>

Q_DECLARE_METATYPE(FakeReply)

// What the server tells of a model's context, read from its /api/show
// reply, against the double over a real socket.
class TestModelContext : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void reads_the_show_reply_data();
    void reads_the_show_reply();
    void the_client_answers_on_its_thread();

  private:
    FakeOllamaServer _server;
    ModelServerEndpoint _ep;
};

void TestModelContext::initTestCase() {
    QVERIFY(_server.listen());
    _ep.base = _server.base_url();
    _ep.models_ms = 2000;
}

void TestModelContext::reads_the_show_reply_data() {
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<int>("trained");
    QTest::addColumn<int>("configured");
    QTest::addColumn<int>("window");
    QTest::newRow("num_ctx set") << FakeReply::show("qwen2", 32768, 8192) << 32768 << 8192 << 8192;
    QTest::newRow("the server's default")
        << FakeReply::show("qwen2", 32768) << 32768 << 0 << OLLAMA_DEFAULT_CONTEXT;
    QTest::newRow("num_ctx over what the model was made for")
        << FakeReply::show("llama", 2048, 8192) << 2048 << 8192 << 2048;
    QTest::newRow("no context length told")
        << FakeReply::show("qwen2", 0, 16384) << 0 << 16384 << 16384;
    QTest::newRow("nothing told") << FakeReply::show("qwen2", 0) << 0 << 0 << 0;
    QTest::newRow("unknown model")
        << FakeReply::json(404, "{\"error\":\"model 'x' not found\"}") << 0 << 0 << 0;
    QTest::newRow("not JSON") << FakeReply::json(200, "<html>") << 0 << 0 << 0;
}

void TestModelContext::reads_the_show_reply() {
    QFETCH(FakeReply, reply);
    _server.set_reply("POST", "/api/show", reply);
    _server.clear_requests();
    const ModelContext c = ollama_model_context(_ep, QStringLiteral("qwen2.5-coder:1.5b"));
    QTEST(c.trained, "trained");
    QTEST(c.configured, "configured");
    QTEST(c.window(), "window");
    const QList<RecordedRequest> requests = _server.requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].method, QByteArray("POST"));
    QCOMPARE(requests[0].body, QByteArray("{\"model\":\"qwen2.5-coder:1.5b\"}"));
}

void TestModelContext::the_client_answers_on_its_thread() {
    _server.set_reply("POST", "/api/show", FakeReply::show("qwen2", 32768, 4096));
    ModelServerClient client(_ep);
    QObject context;
    ModelContext answer;
    QThread* answered_on = nullptr;
    client.fetch_context(&context, QStringLiteral("m"), [&](const ModelContext& c) {
        answer = c;
        answered_on = QThread::currentThread();
    });
    QTRY_VERIFY(answered_on);
    QCOMPARE(answered_on, QThread::currentThread());
    QCOMPARE(answer.window(), 4096);
}

QTEST_MAIN(TestModelContext)
#include "test_model_context.moc"
