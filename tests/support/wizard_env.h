#pragma once

#include "fake_ollama_server.h"
#include "server/model_server_client.h"
#include "server/ollama_api.h"
#include "setup/setup_wizard.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// What a wizard test runs against: the model-server double, which can go
// down and come back on the same port; a PATH with or without the fake
// `ollama`; and the file in which that fake records its runs.
class WizardEnv {
  public:
    FakeOllamaServer server;
    QString log;  // the fake `ollama` appends one line per run
    // Points at the double, with a launcher quick enough for tests.
    std::unique_ptr<ModelServerClient> client;
    // For wizards made by the tests: the server check and the download start
    // soon after their pages show. The step to the done page keeps its time,
    // as tests read the finished download page before it goes.
    WizardPacing pacing{50, 50, WizardPacing{}.done_delay_ms};

    // A new client whose server start probes `probes` times, `interval_ms` apart.
    void launch_schedule(int probes, int interval_ms) {
        ModelServerEndpoint e;
        e.base = server.base_url();
        e.launch_probes = probes;
        e.launch_interval_ms = interval_ms;
        client = std::make_unique<ModelServerClient>(e);
    }

    // From initTestCase.
    void prepare() {
        QVERIFY(_tmp.isValid());
        _bin = _tmp.filePath("bin");
        _empty = _tmp.filePath("empty");
        QVERIFY(QDir().mkpath(_bin));
        QVERIFY(QDir().mkpath(_empty));
        const QString script = QStringLiteral(TESS_SUPPORT_SOURCE_DIR "/fake-ollama/ollama");
        QVERIFY(!script.isEmpty());
        QVERIFY(QFile::copy(script, _bin + "/ollama"));
        QVERIFY(QFile::setPermissions(_bin + "/ollama",
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        log = _tmp.filePath("ollama.log");
        qputenv("FAKE_OLLAMA_LOG", log.toLocal8Bit());
        _path = qgetenv("PATH");
        QVERIFY(server.listen());
        _port = server.port();
        _up = true;
    }

    // From init: the server answers with no models and no pull scripted, no
    // `ollama` on the path, and a launcher quick enough for tests (up to 10 s
    // of probing, for a slow machine).
    void reset() {
        server_up();
        server.set_models({});
        server.clear_requests();
        QFile::remove(log);
        ollama_on_path(false);
        launch_schedule(200, 50);
    }

    // From cleanupTestCase.
    void restore() { qputenv("PATH", _path); }

    bool up() const { return _up; }
    void server_up() {
        if (!_up) QVERIFY(server.listen(_port));
        _up = true;
    }
    void server_down() {
        server.close();
        _up = false;
    }
    void ollama_on_path(bool on) { qputenv("PATH", (on ? _bin : _empty).toLocal8Bit()); }

  private:
    QTemporaryDir _tmp;
    QString _bin;
    QString _empty;
    QByteArray _path;
    quint16 _port = 0;
    bool _up = false;
};
