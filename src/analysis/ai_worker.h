#pragma once

#include <QString>
#include <QThread>

#include <atomic>

// One analysis request: posts the action's prompt to the generate endpoint and
// passes every piece of the streamed answer on as chunk_ready. Ends with
// exactly one of result_done and error_occurred.
class AIWorker : public QThread {
    Q_OBJECT
  public:
    AIWorker(const QString& code, const QString& filename, const QString& lang,
             const QString& action, const QString& model);
    ~AIWorker() override;  // ends a run still in progress, never aborts the process

    // Seen before the next line is looked at; does not wait.
    void stop();

    const QString code;
    const QString filename;
    const QString lang;
    const QString action;
    const QString model;

  signals:
    void chunk_ready(const QString& token);
    void result_done();
    void error_occurred(const QString& message);

  protected:
    void run() override;

  private:
    std::atomic<bool> _stop{false};
    std::atomic<bool> _abandon{false};  // ends even a pending read; only when the owner goes away
};
