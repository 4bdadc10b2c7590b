#pragma once

#include "analysis/analysis_request.h"
#include "server/http_client.h"
#include "server/ollama_api.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <optional>

// One analysis request: posts the action's prompt to the generate endpoint,
// with a context sized to it (context_size), and passes every piece of the
// streamed answer on as chunk_ready. Ends with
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
    // result_done, when the server tells; and after a context_refused, in
    // any case (tokens 0 when the server did not tell: the lines are then
    // the estimate's).
    void prompt_read(int tokens, int lines_read);
    // The server could not load the model with a context of `tokens` (it
    // lacked the memory): the run goes on once more, without asking for a
    // size.
    void context_refused(int tokens);
    void result_done();
    void error_occurred(const QString& message);

  protected:
    void run() override;

  private:
    // One generate request and how it went.
    struct Attempt {
        HttpClient::Response response;
        QString line_failure;   // the failure a line of the stream told
        bool answered = false;  // a piece of the answer came
        bool told = false;      // the server said how much of the prompt it read
    };
    Attempt _generate(const QString& prompt, std::optional<int> num_ctx);
    bool _refused_for_memory(const Attempt& attempt) const;

    const ModelServerEndpoint _server;
    std::atomic<bool> _stop{false};
    std::atomic<bool> _abandon{false};  // the owner is gone: end without a signal
    CancelToken _cancel;
};
