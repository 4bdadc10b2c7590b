#pragma once

#include "base/language.h"
#include "editor/display_breaks.h"
#include "editor/save_target.h"
#include "editor/source_text.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <mutex>

// What reading a source file gave: the file, and what the editor needs to
// know of its text before the text goes in, worked out on the reading thread.
struct SourceRead {
    SourceFile file;
    int lines = 0;            // count_lines of the text
    LanguageChoice language;  // language_of_text of the text; none when the extension decides
    DisplayText shown;        // break_long_lines of the text
    SaveTarget target;        // where and how the text is saved back
};

// Reads one source file on a thread of its own, so that the window never
// waits for a disk. Given a `head_bytes`, a file of `head_from` bytes or
// more first reports its opening lines with head_ready (take_head() hands them over),
// so that they can show while the rest is still being read and decoded. It
// ends with `finished`; take() then hands over the result. An owner that stops caring calls
// abandon() and hands the thread to ThreadKeeper, which deletes it once its run has returned.
class SourceReader : public QThread {
    Q_OBJECT
  public:
    SourceReader(const QString& path, qint64 max_bytes, qint64 head_bytes = 0,
                 qint64 head_from = 0);
    ~SourceReader() override;

    const QString path;

    QString take_head();
    SourceRead take();
    void abandon() { _abandoned.store(true); }

  signals:
    // From the reading thread, before the whole file is read.
    void head_ready();

  protected:
    void run() override;

  private:
    const qint64 _max_bytes;
    const qint64 _head_bytes;
    const qint64 _head_from;
    std::atomic<bool> _abandoned{false};
    // Handed over under a standard mutex, which ThreadSanitizer follows; Qt's
    // own ordering of `finished` happens inside Qt, out of its sight.
    std::mutex _mutex;
    QString _head;
    SourceRead _read;
};
