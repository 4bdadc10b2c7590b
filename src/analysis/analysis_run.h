#pragma once

#include "analysis/analysis_request.h"
#include "server/ollama_api.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <optional>

class AIWorker;
class QTimer;

// One analysis at a time, driven without widgets: starts its worker, tells an
// earlier run's late signals apart, collects the answer, and hands the pieces
// on at most once a frame so that a fast stream costs one pane update per
// frame rather than one per piece. A run ends with `finished` or `failed`,
// or by `stop`, which ends it at once and for good: whatever its worker
// still sends (a last piece, its late end) is not heard, so a run the user
// cut short is never reported as complete.
class AnalysisRun : public QObject {
    Q_OBJECT
  public:
    explicit AnalysisRun(QObject* parent = nullptr);
    // A run may still stream: the worker ends its transfer and is waited
    // for, so no running thread is ever destroyed.
    ~AnalysisRun() override;

    void start(const AnalysisRequest& request, const ModelServerEndpoint& server);
    // Closes the connection without waiting for the worker; the pieces that
    // arrived are handed on first, and nothing of this run follows them.
    void stop();

    bool active() const { return _active; }
    AIWorker* worker() const { return _worker; }
    std::optional<Action> action() const { return _action; }  // none until the first run
    const QString& output() const { return _output; }         // the answer as streamed so far
    // The lines at the end of the code that the model read, when the server
    // told that it read only part of the prompt; -1 otherwise.
    int lines_read() const { return _lines_read; }
    // The context that the server could not load the model with, so that
    // the run went on in its default one; 0 when no such thing happened.
    int context_refused() const { return _context_refused; }
    // What to say beside the status once the run has finished, when the
    // model read only the end of the code (and why, when it was the
    // server's memory); empty otherwise.
    QString note() const;

  signals:
    // Text to append at the end of the pane, in order: what came in one turn
    // of the event loop, or since the last frame, as one piece; the first
    // piece of a stream comes on the next turn.
    void text_ready(const QString& text);
    void finished();
    void failed(const QString& message);

  private:
    friend struct RunAccess;  // tests set the answer that Apply reads

    void _on_chunk(const QString& token);
    void _on_done();
    void _on_error(const QString& message);
    void _flush();

    AIWorker* _worker = nullptr;
    bool _active = false;
    quint64 _serial = 0;
    std::optional<Action> _action;
    QString _output = QLatin1String("");
    int _lines_read = -1;
    int _context_refused = 0;

    QString _pending;
    QTimer* _timer = nullptr;
    QElapsedTimer _clock;
    qint64 _gap_ms = 0;  // the least time between two hand-ons
};
