#include "analysis/analysis_run.h"

#include "analysis/ai_worker.h"
#include "base/thread_keeper.h"

#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// One frame at 60 Hz: pieces that arrive closer together share a pane update.
constexpr qint64 kFrameMs = 16;

}  // namespace

AnalysisRun::AnalysisRun(QObject* parent) : QObject(parent), _timer(new QTimer(this)) {
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &AnalysisRun::_flush);
    _gap_ms = kFrameMs;
}

AnalysisRun::~AnalysisRun() {
    if (_worker) {
        _worker->disconnect(this);
        delete _worker;
    }
}

void AnalysisRun::start(const AnalysisRequest& request, const ModelServerEndpoint& server) {
    _action = request.action;
    _output = QLatin1String("");
    _lines_read = -1;
    _context_refused = 0;
    _pending.clear();
    _timer->stop();
    _clock.invalidate();
    _gap_ms = kFrameMs;

    if (_worker) {
        _worker->disconnect(this);
        // A stopped worker may still be closing its connection; it is kept
        // until its thread has ended, never destroyed while it runs.
        ThreadKeeper::adopt(_worker);
    }
    auto* w = new AIWorker(request, server);
    _worker = w;
    _active = true;
    const quint64 run = ++_serial;
    connect(w, &AIWorker::chunk_ready, this, [this, run](const QString& token) {
        if (run == _serial) _on_chunk(token);
    });
    connect(w, &AIWorker::prompt_read, this, [this, run](int, int lines_read) {
        if (run == _serial) _lines_read = lines_read;
    });
    connect(w, &AIWorker::context_refused, this, [this, run](int tokens) {
        if (run == _serial) _context_refused = tokens;
    });
    connect(w, &AIWorker::result_done, this, [this, run] {
        if (run == _serial) _on_done();
    });
    connect(w, &AIWorker::error_occurred, this, [this, run](const QString& message) {
        if (run == _serial) _on_error(message);
    });
    w->start();
}

void AnalysisRun::stop() {
    if (!_active) return;
    if (_worker) _worker->stop();
    _flush();
    _active = false;
    ++_serial;  // the worker's late signals belong to no run any more
}

QString AnalysisRun::note() const {
    if (_lines_read < 0) return {};
    if (_context_refused > 0)
        return tr("Only the last ~%1 lines were read by the model: the server lacked the memory "
                  "for a context of %2 tokens (the setting MAX_CONTEXT sets the largest one "
                  "asked for)")
            .arg(_lines_read)
            .arg(_context_refused);
    return tr("Only the last ~%1 lines were read by the model (context limit)").arg(_lines_read);
}

void AnalysisRun::_on_chunk(const QString& token) {
    _output += token;
    _pending += token;
    if (_timer->isActive()) return;
    // The first piece after a quiet spell goes on the next turn of the event
    // loop, with whatever else came in this one; later ones wait for the
    // frame that is due.
    const qint64 since = _clock.isValid() ? _clock.elapsed() : _gap_ms;
    _timer->start(since >= _gap_ms ? 0 : int(_gap_ms - since));
}

void AnalysisRun::_flush() {
    _timer->stop();
    if (_pending.isEmpty()) return;
    QElapsedTimer cost;
    cost.start();
    const QString text = std::exchange(_pending, QString());
    emit text_ready(text);
    // An update that lays out one long paragraph costs in proportion to it:
    // the next one waits three times as long, so that pane updates never
    // take more than a quarter of the thread and input keeps its turn.
    _gap_ms = std::max<qint64>(kFrameMs, 3 * cost.elapsed());
    _clock.start();
}

void AnalysisRun::_on_done() {
    _flush();
    _active = false;
    emit finished();
}

void AnalysisRun::_on_error(const QString& message) {
    _pending.clear();
    _timer->stop();
    _active = false;
    emit failed(message);
}
