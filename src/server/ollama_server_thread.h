#pragma once

#include "server/ollama_api.h"

#include <QString>
#include <QThread>

// Starts `ollama serve` detached when the server does not answer yet, then
// waits for it to answer. A server on another machine, or an address that
// cannot be read, fails at once: nothing is started for it here. Emits
// exactly one of started_ok and failed, once. It has no stop of its own (only
// process exit cuts its probes short); keep the object until finished.
class OllamaServerThread : public QThread {
    Q_OBJECT
  public:
    // Probes the server on the endpoint's launch schedule (production: 20
    // probes one second apart).
    explicit OllamaServerThread(const ModelServerEndpoint& server);

  signals:
    void started_ok();
    void failed(const QString& message);

  protected:
    void run() override;

  private:
    const ModelServerEndpoint _server;
};
