#pragma once

#include "editor/source_text.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <mutex>

// What reading a source file gave: the file, and what the editor needs to
// know of its text before the text goes in, worked out on the reading thread.
struct SourceRead {
    SourceFile file;
    int lines = 0;     // count_lines of the text
    QString language;  // language_of_text of the text; null when the extension decides
};

// Reads one source file on a thread of its own, so that the window never
// waits for a disk. It ends with `finished`; take() then hands over the
// result. An owner that stops caring calls abandon() and hands the thread to
// ThreadKeeper, which deletes it once its run has returned.
class SourceReader : public QThread {
    Q_OBJECT
  public:
    SourceReader(const QString& path, qint64 max_bytes);

    const QString path;

    SourceRead take();
    void abandon() { _abandoned.store(true); }

  protected:
    void run() override;

  private:
    const qint64 _max_bytes;
    std::atomic<bool> _abandoned{false};
    // Handed over under a standard mutex, which ThreadSanitizer follows; Qt's
    // own ordering of `finished` happens inside Qt, out of its sight.
    std::mutex _mutex;
    SourceRead _read;
};
