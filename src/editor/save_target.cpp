#include "editor/save_target.h"

#include "editor/careful_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringView>

#include <algorithm>
#include <array>

namespace {

constexpr char16_t kBom = 0xFEFF;

QString break_text(LineEnd end) {
    switch (end) {
        case LineEnd::CrLf:
            return QStringLiteral("\r\n");
        case LineEnd::Cr:
            return QStringLiteral("\r");
        case LineEnd::Paragraph:
            return QString(QChar(0x2029));
        case LineEnd::Fdd0:
            return QString(QChar(0xFDD0));
        case LineEnd::Fdd1:
            return QString(QChar(0xFDD1));
        case LineEnd::Lf:
            break;
    }
    return QStringLiteral("\n");
}

// The lines of a text without their breaks; a text that ends in a break has
// an empty piece after it, so line i is followed by break i for every i
// below the number of breaks.
QList<QStringView> pieces(const QString& text) {
    return QStringView(text).split(u'\n');
}

}  // namespace

SaveTarget::SaveTarget(const QString& path, const SourceFile& read)
    : _path(path),
      _text(read.text),
      _ends(read.line_ends),
      _bom(read.bom),
      _final_break(read.text.endsWith(u'\n')),
      _lossy(read.lossy),
      _stamp(read.stamp) {
    std::array<qsizetype, LINE_END_KINDS> counts{};
    for (char end : std::as_const(_ends)) ++counts[size_t(end)];
    // New lines take the most common of CR, LF and CR LF; a U+2029 or U+FDD0
    // break stays where it stood, and one alone is no file's line end.
    const auto real_end = counts.begin() + int(LineEnd::Cr) + 1;
    const auto most = size_t(std::max_element(counts.begin(), real_end) - counts.begin());
    _common = LineEnd(char(most));
    // One kind throughout: no need to keep each break.
    if (counts[most] == _ends.size()) {
        _uniform = _common;
        _ends.clear();
    }
}

SaveTarget SaveTarget::new_file(const QString& path) {
    SaveTarget target;
    target._path = path;
#if defined(Q_OS_WIN)
    target._uniform = target._common = LineEnd::CrLf;
#endif
    target._stamp = DiskStamp::of(path);
    return target;
}

SaveTarget SaveTarget::moved_to(const QString& path) const {
    SaveTarget target = *this;
    target._path = path;
    target._stamp = DiskStamp::of(path);
    return target;
}

bool SaveTarget::deleted_on_disk() const {
    return _stamp.exists && !DiskStamp::of(_path).exists;
}

bool SaveTarget::changed_on_disk() const {
    const DiskStamp now = DiskStamp::of(_path);
    // A file removed meanwhile loses nothing by being written again.
    return now.exists && now != _stamp;
}

QByteArray SaveTarget::line_ends_for(const QString& text) const {
    const QList<QStringView> was = pieces(_text);
    const QList<QStringView> now = pieces(text);
    const qsizetype k_was = was.size() - 1, k_now = now.size() - 1;  // breaks
    QByteArray ends(k_now, char(_common));
    qsizetype p = 0;
    while (p < k_was && p < k_now && was[p] == now[p]) {
        ends[p] = _ends[p];
        ++p;
    }
    qsizetype s = 0;
    while (k_was - s - 1 >= p && k_now - s - 1 >= p && was[k_was - s - 1] == now[k_now - s - 1]) {
        ends[k_now - s - 1] = _ends[k_was - s - 1];
        ++s;
    }
    if (k_now - s == k_was - s)
        for (qsizetype i = p; i < k_now - s; ++i) ends[i] = _ends[i];
    return ends;
}

QByteArray SaveTarget::encode(const QString& text) const {
    QString t = text;
    if (_final_break && !t.isEmpty() && !t.endsWith(u'\n')) t += u'\n';

    QString out;
    if (_ends.isEmpty()) {
        if (_uniform == LineEnd::Lf)
            out = t;
        else
            out = t.replace(u'\n', break_text(_uniform));
    } else {
        const QByteArray ends = line_ends_for(t);
        out.reserve(t.size() + ends.count(char(LineEnd::CrLf)));
        qsizetype start = 0, i = 0;
        for (qsizetype lf = t.indexOf(u'\n'); lf >= 0; lf = t.indexOf(u'\n', start), ++i) {
            out += QStringView(t).mid(start, lf - start);
            out += break_text(LineEnd(ends[i]));
            start = lf + 1;
        }
        out += QStringView(t).mid(start);
    }
    QByteArray bytes;
    if (_bom && !out.startsWith(QChar(kBom))) bytes = QByteArrayLiteral("\xEF\xBB\xBF");
    bytes += out.toUtf8();
    return bytes;
}

QString SaveTarget::write(const QString& text) {
    const QByteArray bytes = encode(text);
    CarefulWriter writer(_path);
    const QString error = writer.write(bytes);
    _backup = writer.backup();
    if (!error.isNull()) {
        if (_backup.isNull()) return error;
        // The file now holds what this write made of it, not another
        // program's change: the next save need not ask.
        _stamp = DiskStamp::of(_path);
        return QCoreApplication::translate(
                   "SaveTarget",
                   "%1. The file may now hold only part of the new text; what it held "
                   "before is kept in “%2”.")
            .arg(error, QDir::toNativeSeparators(_backup));
    }

    // What is on disk now is the text to match the next save against.
    QString written = text;
    if (_final_break && !written.isEmpty() && !written.endsWith(u'\n')) written += u'\n';
    if (!_ends.isEmpty()) _ends = line_ends_for(written);
    _text = written;
    _lossy = false;
    if (!written.isEmpty()) _final_break = written.endsWith(u'\n');
    _stamp = DiskStamp::of(_path);
    return {};
}
