#pragma once

#include "server/ollama_api.h"

#include <QString>
#include <QThread>

// One model download through the server's pull endpoint. Emits any number of
// progress_msg / progress_pct, then exactly one of pull_done and pull_error.
// It has no stop operation; keep the object until finished.
class PullModelThread : public QThread {
    Q_OBJECT
  public:
    PullModelThread(const QString& model_name, const ModelServerEndpoint& server);

    const QString model_name;

  signals:
    void progress_msg(const QString& message);
    void progress_pct(int percent);
    void pull_done();
    void pull_error(const QString& message);

  protected:
    void run() override;

  private:
    const ModelServerEndpoint _server;
};
