#include "editor/source_reader.h"

#include "editor/language_rules.h"

SourceReader::SourceReader(const QString& path, qint64 max_bytes, qint64 head_bytes,
                           qint64 head_from)
    : path(path), _max_bytes(max_bytes), _head_bytes(head_bytes), _head_from(head_from) {}

SourceReader::~SourceReader() {
    // A reader let go after its run returned is deleted without take(): what
    // the run left behind is released under the mutex it was written under,
    // the one ordering with the reading thread that ThreadSanitizer sees.
    std::lock_guard<std::mutex> lock(_mutex);
    _head = QString();
    _read = SourceRead();
}

QString SourceReader::take_head() {
    std::lock_guard<std::mutex> lock(_mutex);
    return std::exchange(_head, QString());
}

SourceRead SourceReader::take() {
    std::lock_guard<std::mutex> lock(_mutex);
    return std::exchange(_read, SourceRead());
}

void SourceReader::run() {
    if (_head_bytes > 0) {
        QString head = read_source_head(path, _head_bytes, _head_from, _max_bytes);
        if (!head.isNull() && !_abandoned.load()) {
            {
                std::lock_guard<std::mutex> lock(_mutex);
                _head = std::move(head);
            }
            emit head_ready();
        }
    }
    SourceRead read;
    read.file = read_source_file(path, _max_bytes);
    // These scan the whole text; here they cost the window nothing.
    if (read.file.ok && !_abandoned.load()) {
        read.lines = count_lines(read.file.text);
        read.shown = break_long_lines(read.file.text);
        // Tallies the kind of each line break, one per line.
        read.target = SaveTarget(path, read.file);
        // The text decides only where the extension does not: whatever the
        // language box says, a known extension makes the scan wasted.
        if (!language_of_name(std::nullopt, path)) read.language = language_of_text(read.file.text);
    }
    if (_abandoned.load()) return;
    std::lock_guard<std::mutex> lock(_mutex);
    _read = std::move(read);
}
