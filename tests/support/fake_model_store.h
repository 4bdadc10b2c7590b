#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class FakeOllamaServer;

// The model server's store as the real one keeps it, played through the
// double: GET /api/tags lists what is installed, POST /api/pull streams a
// known model layer by layer and installs it at "success", DELETE
// /api/delete removes one. The server keeps the bytes of a layer that it
// has sent, also when the client goes away mid-layer; a later pull of that
// model reports the layer from those bytes on, as a resumed download does.
// Installed on a double for as long as the store lives.
class FakeModelStore {
  public:
    struct Layer {
        QByteArray digest;  // 64 hex digits
        qint64 size = 0;
    };

    explicit FakeModelStore(FakeOllamaServer& server);
    ~FakeModelStore();  // hands the routes back to the double's scripts

    // An installed model as /api/tags reports it.
    void install(const QString& name, qint64 size, const QString& parameter_size = "7.6B",
                 const QString& quantization = "Q4_K_M");
    QStringList installed() const;

    // A model the registry has: its layers, pulled `step` bytes a line,
    // `interval_ms` apart.
    void publish(const QString& name, const QList<Layer>& layers, qint64 step, int interval_ms);
    // Bytes of a layer the server has so far.
    qint64 present(const QByteArray& digest) const;

  private:
    struct State;
    FakeOllamaServer& _server;
    std::shared_ptr<State> _state;
};
