/*
 * Runs one model pull on a worker thread and turns its signals into a bounded log, a percentage
 * and a rate for a page to show. Changes collect in a pending batch that a single-shot timer sends
 * out at most about once per frame, so a fast server does not flood the view. The pull ends once,
 * whichever way it goes: the last batch leaves first, then the worker is handed over, then the end
 * is announced.
 */
#include "setup/model_download.h"

#include "base/thread_keeper.h"
#include "server/pull_model_thread.h"

#include <algorithm>
#include <utility>

ModelDownload::ModelDownload(const QString& model, const ModelServerEndpoint& server,
                             QObject* parent)
    : QObject(parent), model(model), _worker(new PullModelThread(model, server)) {
    _frame.setSingleShot(true);
    connect(&_frame, &QTimer::timeout, this, &ModelDownload::_flush);
    connect(_worker, &PullModelThread::progress_line, this, &ModelDownload::_on_part);
    connect(_worker, &PullModelThread::progress_msg, this, &ModelDownload::_on_line);
    connect(_worker, &PullModelThread::progress_pct, this, &ModelDownload::_on_percent);
    connect(_worker, &PullModelThread::pull_done, this, [this] { _end(true, QString()); });
    connect(_worker, &PullModelThread::pull_error, this,
            [this](const QString& error) { _end(false, error); });
    connect(_worker, &PullModelThread::pull_cancelled, this, [this] {
        // Set before _end(), because DownloadPage asks was_cancelled() while it handles the ended
        // signal.
        _cancelled = true;
        _end(false, tr("Cancelled"));
    });
}

ModelDownload::~ModelDownload() {
    _release_worker();
}

void ModelDownload::start() {
    if (_started) return;
    _started = true;
    _clock.start();
    _worker->start();
}

bool ModelDownload::is_running() const {
    return _started && !_ended;
}

void ModelDownload::cancel() {
    // Just passes the request on; the state changes when the worker reports its end.
    if (_worker && !_ended) _worker->cancel();
}

QString ModelDownload::rate_text() const {
    if (!is_running()) return {};
    return _rate.text(_clock.elapsed());
}

int ModelDownload::reached_percent() const {
    const qint64 total = _rate.total_bytes();
    // -1 means no size is known yet. Otherwise 300 of 1200 bytes gives 25.
    if (total <= 0) return -1;
    return int(std::clamp<qint64>(_rate.completed_bytes() * 100 / total, 0, 100));
}

void ModelDownload::set_viewer(QObject* viewer) {
    if (_viewer == viewer) return;
    _viewer = viewer;
    emit viewer_changed();
}

void ModelDownload::drop_viewer(const QObject* viewer) {
    // A page that has already been replaced as viewer must not clear its successor.
    if (_viewer != viewer) return;
    _viewer = nullptr;
    emit viewer_changed();
}

void ModelDownload::_on_part(const QString& status, qint64 completed, qint64 total) {
    // Kept for the _on_line() call that follows for the same line; that call uses it up.
    _line_status = status;
    _line_has_status = true;
    // A part is known by its status ("pulling 6a0746a1ec1a"); the counts
    // come once the server knows the size.
    if (total > 0) _rate.add(_clock.elapsed(), status, completed, total);
}

void ModelDownload::_on_line(const QString& line) {
    const bool has_status = std::exchange(_line_has_status, false);
    const QString status = std::exchange(_line_status, QString());
    _last_line = line;
    // The same status as the last line: that line moves on, in place.
    const bool in_place =
        has_status && !_log.isEmpty() && !_last_status.isNull() && status == _last_status;
    // A null status keeps the next line from being merged into one that had none.
    _last_status = has_status ? status : QString();
    if (in_place) {
        _log.last() = line;
        if (!_pending.isEmpty())
            _pending.last() = line;
        else {
            // The old line has already gone to the view, which must drop it. If "10%" is shown and
            // "11%" and "12%" arrive before the flush, the batch is "12%" with one line replaced.
            _pending_replaced = 1;
            _pending.append(line);
        }
    } else {
        _log.append(line);
        if (_log.size() > kLogLines) _log.removeFirst();
        _pending.append(line);
        // Lines the view never saw need no dropping: the view's own limit
        // drops its oldest.
        if (_pending.size() > kLogLines) {
            _pending.removeFirst();
            // The line that was to replace the view's last one may be the one just removed, so
            // nothing is to be replaced any more.
            _pending_replaced = 0;
        }
    }
    _schedule();
}

void ModelDownload::_on_percent(int percent) {
    if (percent < 0 || percent > 100) return;
    _percent = percent;
    _schedule();
}

void ModelDownload::_schedule() {
    // A timer already running will carry this change too, so setting the flag is enough then.
    _dirty = true;
    if (_frame.isActive()) return;
    // After a quiet spell the change goes out on the next pass of the event
    // loop; within a frame of the last one it waits for the frame to end.
    const qint64 wait = _since_flush.isValid() ? kFrameMs - _since_flush.elapsed() : 0;
    _frame.start(int(std::clamp<qint64>(wait, 0, kFrameMs)));
}

void ModelDownload::_flush() {
    _frame.stop();
    if (!_dirty) return;
    _dirty = false;
    _since_flush.start();
    // Both values are emptied before any slot runs, so a change made during the signal starts a
    // new batch.
    emit progressed(std::exchange(_pending_replaced, 0), std::exchange(_pending, QStringList()),
                    _percent);
}

void ModelDownload::_end(bool ok, const QString& error) {
    if (_ended) return;
    // Sends the last lines while is_running() is still true, so the viewer has them before the end
    // is announced.
    _flush();
    _ended = true;
    _release_worker();
    emit ended(ok, error);
}

void ModelDownload::_release_worker() {
    if (!_worker) return;
    // Cut first, since the worker may run on after this object is gone.
    disconnect(_worker, nullptr, this, nullptr);
    // Clearing the pointer makes a second call harmless, as when the destructor follows _end().
    ThreadKeeper::adopt(std::exchange(_worker, nullptr));
}
