#pragma once

#include "analysis/analysis_request.h"
#include "server/http_client.h"
#include "server/ollama_api.h"

#include <QString>
#include <QThread>

#include <atomic>

// One analysis request: posts the action's prompt to the generate endpoint and
// passes every piece of the streamed answer on as chunk_ready. Ends with
// exactly one of result_done and error_occurred, or with neither once its
// owner is gone or the process is shutting down.
class AIWorker : public QThread {
    Q_OBJECT
  public:
    AIWorker(const AnalysisRequest& request, const ModelServerEndpoint& server);
    ~AIWorker() override;  // ends a run still in progress, never aborts the process

    // Does not wait. Closes the connection at once (which makes the server
    // stop generating); the run then ends with result_done, like a complete one.
    void stop();
    bool stop_requested() const { return _stop.load(); }

    const AnalysisRequest request;

  signals:
    void chunk_ready(const QString& token);
    // How many tokens of the prompt the model read, as the stream's last
    // line tells it (prompt_eval_count), and how many lines at the end of
    // the code that is (-1: all of it; see lines_read_of). Before
    // result_done, when the server tells.
    void prompt_read(int tokens, int lines_read);
    void result_done();
    void error_occurred(const QString& message);

  protected:
    void run() override;

  private:
    const ModelServerEndpoint _server;
    std::atomic<bool> _stop{false};
    std::atomic<bool> _abandon{false};  // the owner is gone: end without a signal
    CancelToken _cancel;
};
