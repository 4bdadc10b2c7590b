#pragma once

#include "setup/transfer_rate.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class PullModelThread;
struct ModelServerEndpoint;

// One model download, kept apart from the page that shows it so that it can
// outlive that page and be shown again by a later one. A pull reports a line
// every few milliseconds (a flood when the server has the layers cached), so
// the worker's progress is gathered here and handed on at most once a frame;
// the last state always follows, before the end is reported.
//
// The log holds one line per status: a part's progress lines (each layer is
// one status) update that line in place rather than add one per step.
class ModelDownload : public QObject {
    Q_OBJECT
  public:
    // How many log lines are kept: enough to read back what happened, few
    // enough that a pull of thousands of statuses costs nothing to show.
    static constexpr int kLogLines = 500;
    static constexpr int kFrameMs = 16;

    ModelDownload(const QString& model, const ModelServerEndpoint& server, QObject* parent);
    // A worker still running is handed to ThreadKeeper; it ends on its own.
    ~ModelDownload() override;

    const QString model;

    // Starts the worker; once only.
    void start();
    bool is_running() const;  // started, and no end reported yet
    // Closes the download's connection; the end follows as a cancel.
    // Nothing once the end has been reported.
    void cancel();
    bool was_cancelled() const { return _cancelled; }

    // The latest progress line so far; null before the first.
    QString last_line() const { return _last_line; }
    // The log so far, oldest first, at most kLogLines.
    const QStringList& log() const { return _log; }
    // The latest percentage within 0..100 (a bar of that range ignores the
    // others); 0 before any.
    int percent() const { return _percent; }
    // Speed and time left over the last seconds; empty while unknown.
    QString rate_text() const;
    // The model's size as the server has told it so far (the parts it has
    // named), or 0 before it has told any.
    qint64 total_bytes() const { return _rate.total_bytes(); }
    // How much of the model the server holds, over every part known, within
    // 0..100, or -1 while no part's size is known. Unlike percent(), which
    // follows the part being pulled, this never reads as done when one small
    // part is.
    int reached_percent() const;
    // Null once the end has been reported.
    PullModelThread* worker() const { return _worker; }

    // The page that shows this download. While there is one, reporting the
    // end to the user is that page's job.
    void set_viewer(QObject* viewer);
    void drop_viewer(const QObject* viewer);
    bool has_viewer() const { return !_viewer.isNull(); }

  signals:
    // What changed in the log since the previous emission: drop `replaced`
    // lines (0 or 1) from its end, then add `lines`; and the latest
    // percentage. At most once a frame.
    void progressed(int replaced, const QStringList& lines, int percent);
    // Once, after the last progressed: true when the download has ended, or
    // false with the worker's failure text ("Cancelled" after a cancel).
    void ended(bool ok, const QString& error);
    void viewer_changed();

  private:
    void _on_part(const QString& status, qint64 completed, qint64 total);
    void _on_line(const QString& line);
    void _on_percent(int percent);
    void _schedule();
    void _flush();
    void _end(bool ok, const QString& error);
    void _release_worker();

    PullModelThread* _worker = nullptr;  // no parent; see _release_worker
    bool _started = false;
    bool _ended = false;
    bool _cancelled = false;
    QString _last_line;
    QStringList _log;
    QString _last_status;  // the status of the log's last line; null for none
    QString _line_status;  // the status announced for the next line; null for none
    bool _line_has_status = false;
    int _percent = 0;
    int _pending_replaced = 0;  // lines of the view's end to drop before _pending
    QStringList _pending;       // lines not handed on yet, at most kLogLines
    bool _dirty = false;
    QTimer _frame;
    QElapsedTimer _since_flush;
    QElapsedTimer _clock;  // since the start, for the speed
    TransferRate _rate;
    QPointer<QObject> _viewer;
};
