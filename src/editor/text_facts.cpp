#include "editor/text_facts.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <array>

namespace {

// The markers of the content test, C++ ones first, in language_of_text's order.
const std::array<QLatin1String, 6> kMarkers{
    QLatin1String("cout"),          QLatin1String("cin"),
    QLatin1String("namespace std"), QLatin1String("#include <iostream>"),
    QLatin1String("#include"),      QLatin1String("int main")};
constexpr int kCppMarkers = 4;

// A character as the document's plain text shows it: a no-break space reads
// as a space, a line separator and the frame markers as a line feed.
char16_t plain(char16_t c) {
    switch (c) {
        case 0x00A0:
            return u' ';
        case 0x2028:
        case 0xFDD0:
        case 0xFDD1:
            return u'\n';
        default:
            return c;
    }
}

// The line boundaries of count_lines, as they can stand inside a block once
// mapped by plain().
bool inner_boundary(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || (c >= 0x1C && c <= 0x1E) ||
           c == 0x85;
}

}  // namespace

TextFacts::TextFacts(QTextDocument* document, QObject* parent)
    : QObject(parent), _document(document), _marker_blocks(kMarkers.size(), 0) {
    // A document reports what changed only once it has a layout.
    document->documentLayout();
    connect(document, &QTextDocument::contentsChange, this, &TextFacts::_on_change);
    _rescan_all();
}

TextFacts::BlockFacts TextFacts::_facts_of(const QString& raw) {
    BlockFacts f;
    QString text = raw;
    char16_t previous = 0;
    for (QChar& c : text) {
        c = QChar(plain(c.unicode()));
        const char16_t u = c.unicode();
        if (inner_boundary(u) && !(u == u'\n' && previous == u'\r')) ++f.boundaries;
        if (!c.isSpace()) f.code = true;
        previous = u;
    }
    if (!text.isEmpty()) {
        f.ends_in_boundary = inner_boundary(text.back().unicode());
        f.ends_in_cr = text.back() == QLatin1Char('\r');
    }
    for (size_t i = 0; i < kMarkers.size(); ++i)
        if (text.contains(kMarkers[i])) f.markers |= quint8(1u << i);
    return f;
}

void TextFacts::_count(const BlockFacts& f, int sign) {
    _boundaries += sign * f.boundaries;
    if (f.ends_in_cr) _blocks_ending_in_cr += sign;
    if (f.code) _blocks_with_code += sign;
    for (size_t i = 0; i < kMarkers.size(); ++i)
        if (f.markers & (1u << i)) _marker_blocks[i] += sign;
}

void TextFacts::_rescan_all() {
    _blocks.clear();
    _boundaries = 0;
    _blocks_ending_in_cr = 0;
    _blocks_with_code = 0;
    std::fill(_marker_blocks.begin(), _marker_blocks.end(), 0);
    _blocks.reserve(size_t(_document->blockCount()));
    for (QTextBlock b = _document->begin(); b.isValid(); b = b.next()) {
        _blocks.push_back(_facts_of(b.text()));
        _count(_blocks.back(), +1);
    }
}

void TextFacts::_on_change(int position, int removed, int added) {
    const int old_count = int(_blocks.size());
    const int new_count = _document->blockCount();
    QTextBlock first = _document->findBlock(position);
    QTextBlock last = _document->findBlock(position + added);
    if (!first.isValid()) first = _document->lastBlock();
    if (!last.isValid()) last = _document->lastBlock();
    const int from = first.blockNumber();
    const int new_span = last.blockNumber() - from + 1;
    const int old_span = new_span - (new_count - old_count);
    // A notification that does not fit what is known (it should not happen)
    // costs one full count, never a wrong one.
    if (removed < 0 || from < 0 || new_span < 1 || old_span < 1 || from + old_span > old_count) {
        _rescan_all();
        return;
    }
    for (int i = from; i < from + old_span; ++i) _count(_blocks[size_t(i)], -1);
    std::vector<BlockFacts> fresh;
    fresh.reserve(size_t(new_span));
    QTextBlock b = first;
    for (int i = 0; i < new_span; ++i, b = b.next()) {
        fresh.push_back(_facts_of(b.text()));
        _count(fresh.back(), +1);
    }
    const auto at = _blocks.begin() + from;
    if (old_span == new_span) {
        std::copy(fresh.begin(), fresh.end(), at);
    } else {
        _blocks.erase(at, at + old_span);
        _blocks.insert(_blocks.begin() + from, fresh.begin(), fresh.end());
    }
}

int TextFacts::line_count() const {
    const int blocks = int(_blocks.size());
    if (blocks == 0) return 0;
    const BlockFacts& last = _blocks.back();
    const bool empty_last = _document->lastBlock().length() <= 1;
    if (blocks == 1 && empty_last) return 0;
    // Blocks are joined by line feeds; a boundary at the very end of the text
    // begins no further line.
    const int joined_to_cr = _blocks_ending_in_cr - (last.ends_in_cr ? 1 : 0);
    const long long boundaries = _boundaries + (blocks - 1) - joined_to_cr;
    const bool ends_in_boundary = empty_last ? true : last.ends_in_boundary;
    return int(boundaries + (ends_in_boundary ? 0 : 1));
}

Language TextFacts::language() const {
    for (int i = 0; i < kCppMarkers; ++i)
        if (_marker_blocks[size_t(i)] > 0) return Language::Cpp;
    for (size_t i = kCppMarkers; i < kMarkers.size(); ++i)
        if (_marker_blocks[i] > 0) return Language::C;
    return Language::Python;
}
