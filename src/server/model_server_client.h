#pragma once

#include "server/model_context.h"
#include "server/ollama_api.h"

#include <QObject>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class CancelToken;
class QThreadPool;

// The one way the user-interface thread asks the model server something.
// Probes run on the client's own worker threads; each answer comes back as a
// queued call on the client's thread, and is dropped when the context object
// named with the question is gone by then. Nothing here ever blocks its
// caller. Created once per process and handed to whoever needs the server;
// tests build their own pointing at the double.
class ModelServerClient : public QObject {
    Q_OBJECT
  public:
    explicit ModelServerClient(const ModelServerEndpoint& endpoint = {}, QObject* parent = nullptr);
    // Cancels the probes in flight (their connections close at once) and
    // waits the few milliseconds that takes.
    ~ModelServerClient() override;

    // For worker threads, which take a copy.
    const ModelServerEndpoint& endpoint() const { return _endpoint; }

    void probe_running(QObject* context, std::function<void(bool running)> done);
    void fetch_models(QObject* context, std::function<void(const QStringList& models)> done);
    // The badge's question: whether the server answers and, only when it
    // does, a second request for its models.
    void fetch_state(QObject* context,
                     std::function<void(bool running, const QStringList& models)> done);

    // The installed models with their sizes and details, for the chooser.
    void fetch_installed(QObject* context,
                         std::function<void(const QList<InstalledModel>& models)> done);
    // Removes a model from the server.
    void delete_model(QObject* context, const QString& model,
                      std::function<void(const DeleteOutcome& outcome)> done);

    // What the server tells of a model's context (an unknown one on failure).
    void fetch_context(QObject* context, const QString& model,
                       std::function<void(const ModelContext& model_context)> done);

  private:
    template <typename Work, typename Answer>
    void _ask(QObject* context, Work work, Answer answer);
    Q_INVOKABLE void _deliver();  // runs the oldest waiting answer

    const ModelServerEndpoint _endpoint;
    QThreadPool* _pool;
    std::shared_ptr<CancelToken> _cancel;
    // Answers on their way back. They pass under a standard mutex, the queued
    // call carrying nothing: Qt locks its queues inside Qt, where
    // ThreadSanitizer cannot see, so an answer carried by the call itself
    // looked to it like a race.
    std::mutex _answers_mutex;
    std::deque<std::function<void()>> _answers;
};
