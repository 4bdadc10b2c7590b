#include "editor/source_reader.h"

#include "editor/language_rules.h"

SourceReader::SourceReader(const QString& path, qint64 max_bytes)
    : path(path), _max_bytes(max_bytes) {}

SourceRead SourceReader::take() {
    std::lock_guard<std::mutex> lock(_mutex);
    return std::exchange(_read, SourceRead());
}

void SourceReader::run() {
    SourceRead read;
    read.file = read_source_file(path, _max_bytes);
    // Both scan the whole text; here they cost the window nothing.
    if (read.file.ok && !_abandoned.load()) {
        read.lines = count_lines(read.file.text);
        // The text decides only where the extension does not: whatever the
        // language box says, a known extension makes the scan wasted.
        if (language_of_name(QStringLiteral("Auto-detect"), path).isNull())
            read.language = language_of_text(read.file.text);
    }
    if (_abandoned.load()) return;
    std::lock_guard<std::mutex> lock(_mutex);
    _read = std::move(read);
}
