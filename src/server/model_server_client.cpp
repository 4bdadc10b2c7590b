#include "server/model_server_client.h"

#include "server/http_client.h"

#include <QPointer>
#include <QRunnable>
#include <QThreadPool>

namespace {

// A question for the pool. Its work is handed over under the job's own
// mutex, for the reason the answers are (see _answers): QThreadPool's queue
// is locked inside Qt.
class Job : public QRunnable {
  public:
    explicit Job(std::function<void()> work) {
        std::lock_guard<std::mutex> lock(_mutex);
        _work = std::move(work);
    }
    void run() override {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            work = std::move(_work);
        }
        work();
    }

  private:
    std::mutex _mutex;
    std::function<void()> _work;
};

}  // namespace

ModelServerClient::ModelServerClient(const ModelServerEndpoint& endpoint, QObject* parent)
    : QObject(parent),
      _endpoint(endpoint),
      _pool(new QThreadPool(this)),
      _cancel(std::make_shared<CancelToken>()) {
    // A hung server can hold a probe for its whole time-out; a few threads
    // keep a badge refresh from queueing behind a button probe.
    _pool->setMaxThreadCount(4);
}

ModelServerClient::~ModelServerClient() {
    _cancel->cancel();
    _pool->waitForDone();
    std::lock_guard<std::mutex> lock(_answers_mutex);  // the last answer pushed, seen here
    _answers.clear();
}

template <typename Work, typename Answer>
void ModelServerClient::_ask(QObject* context, Work work, Answer answer) {
    // The guard is made and read on this thread only; the worker just carries it.
    QPointer<QObject> guard(context);
    const ModelServerEndpoint endpoint = _endpoint;
    std::shared_ptr<CancelToken> cancel = _cancel;
    _pool->start(new Job([this, guard, endpoint, cancel, work, answer] {
        auto result = work(endpoint, cancel.get());
        if (cancel->cancelled()) return;  // the client is going away; nobody listens
        {
            std::lock_guard<std::mutex> lock(_answers_mutex);
            _answers.push_back([guard, answer, result = std::move(result)] {
                if (guard) answer(result);
            });
        }
        QMetaObject::invokeMethod(this, "_deliver", Qt::QueuedConnection);
    }));
}

void ModelServerClient::_deliver() {
    std::function<void()> answer;
    {
        std::lock_guard<std::mutex> lock(_answers_mutex);
        if (_answers.empty()) return;
        answer = std::move(_answers.front());
        _answers.pop_front();
    }
    answer();
}

void ModelServerClient::probe_running(QObject* context, std::function<void(bool)> done) {
    _ask(
        context,
        [](const ModelServerEndpoint& e, CancelToken* c) { return ollama_is_running(e, c); },
        std::move(done));
}

void ModelServerClient::fetch_models(QObject* context,
                                     std::function<void(const QStringList&)> done) {
    _ask(
        context,
        [](const ModelServerEndpoint& e, CancelToken* c) { return ollama_list_models(e, c); },
        std::move(done));
}

void ModelServerClient::fetch_installed(QObject* context,
                                        std::function<void(const QList<InstalledModel>&)> done) {
    _ask(
        context,
        [](const ModelServerEndpoint& e, CancelToken* c) { return ollama_list_installed(e, c); },
        std::move(done));
}

void ModelServerClient::delete_model(QObject* context, const QString& model,
                                     std::function<void(const DeleteOutcome&)> done) {
    _ask(
        context,
        [model](const ModelServerEndpoint& e, CancelToken* c) {
            return ollama_delete_model(e, model, c);
        },
        std::move(done));
}

void ModelServerClient::fetch_state(QObject* context,
                                    std::function<void(bool, const QStringList&)> done) {
    using State = std::pair<bool, QStringList>;
    _ask(
        context,
        [](const ModelServerEndpoint& e, CancelToken* c) {
            State s{ollama_is_running(e, c), {}};
            if (s.first) s.second = ollama_list_models(e, c);
            return s;
        },
        [done = std::move(done)](const State& s) { done(s.first, s.second); });
}

void ModelServerClient::fetch_context(QObject* context, const QString& model,
                                      std::function<void(const ModelContext&)> done) {
    _ask(
        context,
        [model](const ModelServerEndpoint& e, CancelToken* c) {
            return ollama_model_context(e, model, c);
        },
        std::move(done));
}
