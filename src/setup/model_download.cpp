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
    connect(_worker, &PullModelThread::progress_msg, this, &ModelDownload::_on_line);
    connect(_worker, &PullModelThread::progress_pct, this, &ModelDownload::_on_percent);
    connect(_worker, &PullModelThread::pull_done, this, [this] { _end(true, QString()); });
    connect(_worker, &PullModelThread::pull_error, this,
            [this](const QString& error) { _end(false, error); });
}

ModelDownload::~ModelDownload() {
    _release_worker();
}

void ModelDownload::start() {
    if (_started) return;
    _started = true;
    _worker->start();
}

bool ModelDownload::is_running() const {
    return _started && !_ended;
}

void ModelDownload::drop_viewer(const QObject* viewer) {
    if (_viewer == viewer) _viewer = nullptr;
}

void ModelDownload::_on_line(const QString& line) {
    _last_line = line;
    _pending.append(line);
    if (_pending.size() > kLogLines) _pending.removeFirst();
    _schedule();
}

void ModelDownload::_on_percent(int percent) {
    if (percent < 0 || percent > 100) return;
    _percent = percent;
    _schedule();
}

void ModelDownload::_schedule() {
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
    emit progressed(std::exchange(_pending, QStringList()), _percent);
}

void ModelDownload::_end(bool ok, const QString& error) {
    if (_ended) return;
    _flush();
    _ended = true;
    _release_worker();
    emit ended(ok, error);
}

void ModelDownload::_release_worker() {
    if (!_worker) return;
    disconnect(_worker, nullptr, this, nullptr);
    ThreadKeeper::adopt(std::exchange(_worker, nullptr));
}
