#pragma once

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
class ModelDownload : public QObject {
    Q_OBJECT
  public:
    // How many progress lines a view keeps: enough to read back what happened,
    // few enough that a pull of thousands of lines costs nothing to show.
    static constexpr int kLogLines = 500;
    static constexpr int kFrameMs = 16;

    ModelDownload(const QString& model, const ModelServerEndpoint& server, QObject* parent);
    // A worker still running is handed to ThreadKeeper; it ends on its own.
    ~ModelDownload() override;

    const QString model;

    // Starts the worker; once only.
    void start();
    bool is_running() const;  // started, and no end reported yet
    // The latest progress line so far; null before the first.
    QString last_line() const { return _last_line; }
    // The latest percentage within 0..100 (a bar of that range ignores the
    // others); 0 before any.
    int percent() const { return _percent; }
    // Null once the end has been reported.
    PullModelThread* worker() const { return _worker; }

    // The page that shows this download. While there is one, reporting the
    // end to the user is that page's job.
    void set_viewer(QObject* viewer) { _viewer = viewer; }
    void drop_viewer(const QObject* viewer);
    bool has_viewer() const { return !_viewer.isNull(); }

  signals:
    // The lines that came since the previous emission (only the newest
    // kLogLines of them) and the latest percentage. At most once a frame.
    void progressed(const QStringList& lines, int percent);
    // Once, after the last progressed: true when the download has ended, or
    // false with the worker's failure text.
    void ended(bool ok, const QString& error);

  private:
    void _on_line(const QString& line);
    void _on_percent(int percent);
    void _schedule();
    void _flush();
    void _end(bool ok, const QString& error);
    void _release_worker();

    PullModelThread* _worker = nullptr;  // no parent; see _release_worker
    bool _started = false;
    bool _ended = false;
    QString _last_line;
    int _percent = 0;
    QStringList _pending;  // lines not handed on yet, at most kLogLines
    bool _dirty = false;
    QTimer _frame;
    QElapsedTimer _since_flush;
    QPointer<QObject> _viewer;
};
