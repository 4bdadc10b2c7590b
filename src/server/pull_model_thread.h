#pragma once

#include "server/http_client.h"
#include "server/ollama_api.h"

#include <QString>
#include <QThread>

// One model download through the server's pull endpoint. Emits any number of
// progress_msg / progress_pct, then exactly one of pull_done, pull_error and
// pull_cancelled. Keep the object until finished.
class PullModelThread : public QThread {
    Q_OBJECT
  public:
    PullModelThread(const QString& model_name, const ModelServerEndpoint& server);

    const QString model_name;

    // From any thread: closes the connection at once, which makes the server
    // stop the transfer (it keeps what it already has). The run then ends
    // with pull_cancelled, unless it had already ended otherwise.
    void cancel() { _cancel.cancel(); }

  signals:
    // Each progress line that carries a status, right before its
    // progress_msg: the status and its byte counts (0 when absent).
    void progress_line(const QString& status, qint64 completed, qint64 total);
    void progress_msg(const QString& message);
    void progress_pct(int percent);
    void pull_done();
    void pull_error(const QString& message);
    void pull_cancelled();

  protected:
    void run() override;

  private:
    const ModelServerEndpoint _server;
    CancelToken _cancel;
};
