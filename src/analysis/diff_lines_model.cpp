/*
 * Serves a diff to a list view row by row and keeps a tick for each hunk. set_text indexes the
 * line starts, parses the hunks and ticks them all; the other methods work from that index.
 * hunk_at links a row to its hunk, and is_hunk_row singles out the "@@" rows, which alone carry a
 * check box, a spoken name and a description. Ticks come in through setData, which stores them
 * before it signals. Line numbers shown or spoken are shifted by _first_line, while the stored
 * text and hunks keep their own.
 */
#include "analysis/diff_lines_model.h"

#include "base/palette.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>

namespace {

// How many of a change's lines its description reads out.
constexpr qsizetype kSpokenLines = 6;

// Stands outside the class, so it names the DiffLinesModel context itself to have its strings
// translated along with those of tr().
QString lines_text(qsizetype n) {
    return n == 1 ? QCoreApplication::translate("DiffLinesModel", "1 line")
                  : QCoreApplication::translate("DiffLinesModel", "%1 lines").arg(n);
}

}  // namespace

// The reset brackets the whole change, because the row count, the hunks and the ticks must never
// be seen out of step. Views drop their indexes and selection on it. Earlier ticks are lost, and
// choice_changed is not emitted.
void DiffLinesModel::set_text(const QString& text) {
    beginResetModel();
    _text = text;
    _starts.clear();
    _longest = 0;
    qsizetype start = 0;
    while (start < _text.size()) {
        _starts.push_back(start);
        const qsizetype lf = _text.indexOf(u'\n', start);
        const qsizetype end = lf < 0 ? _text.size() : lf;
        _longest = std::max(_longest, end - start);
        start = end + 1;
    }
    _starts.push_back(_text.size() + 1);
    _hunks = diff_hunks(_text);
    // Runs parallel to _hunks: entry h is the tick of hunk h, so the two lists must keep the same
    // size.
    _chosen = QList<bool>(_hunks.size(), true);
    endResetModel();
}

qsizetype DiffLinesModel::chosen_count() const {
    return std::count(_chosen.cbegin(), _chosen.cend(), true);
}

// A binary search for the first hunk that begins below the row, then one step back. With "@@" rows
// at 2 and 10, row 9 gives hunk 0, row 10 gives hunk 1 and row 1 gives -1. It relies on the hunks
// being in row order, as diff_hunks returns them.
qsizetype DiffLinesModel::hunk_at(int row) const {
    const auto after = std::upper_bound(_hunks.cbegin(), _hunks.cend(), qsizetype(row),
                                        [](qsizetype r, const DiffHunk& h) { return r < h.row; });
    return (after - _hunks.cbegin()) - 1;
}

QModelIndex DiffLinesModel::hunk_index(qsizetype h) const {
    return h >= 0 && h < _hunks.size() ? index(int(_hunks[h].row), 0) : QModelIndex();
}

bool DiffLinesModel::is_hunk_row(const QModelIndex& index) const {
    if (!index.isValid()) return false;
    const qsizetype h = hunk_at(index.row());
    return h >= 0 && _hunks[h].row == index.row();
}

int DiffLinesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_starts.size()) - 1;
}

QStringView DiffLinesModel::_line(size_t row) const {
    const qsizetype start = _starts[row];
    return QStringView(_text).mid(start, _starts[row + 1] - 1 - start);
}

Qt::ItemFlags DiffLinesModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Only a change can be the current row: the lines in it are read, not picked.
    if (is_hunk_row(index))
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
               Qt::ItemNeverHasChildren;
    return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

// Builds the spoken name from the runs rather than the header range, so unchanged lines around the
// change are not counted in its place.
QString DiffLinesModel::_hunk_name(qsizetype h) const {
    const DiffHunk& hunk = _hunks[h];
    QString where;
    if (!hunk.runs.isEmpty()) {
        const DiffHunk::Run& first = hunk.runs.constFirst();
        const DiffHunk::Run& last = hunk.runs.constLast();
        const qsizetype from = _first_line + first.old_first + 1;
        const qsizetype to = _first_line + last.old_first + std::max<qsizetype>(last.old_count, 1);
        where = from >= to ? tr("line %1").arg(from) : tr("lines %1 to %2").arg(from).arg(to);
    }
    QStringList what;
    if (hunk.removed() > 0) what << tr("removes %1").arg(lines_text(hunk.removed()));
    if (hunk.added() > 0) what << tr("adds %1").arg(lines_text(hunk.added()));
    return tr("Change %1 of %2, %3: %4, %5")
        .arg(h + 1)
        .arg(_hunks.size())
        .arg(_chosen[h] ? tr("selected") : tr("not selected"), where, what.join(tr(" and ")));
}

QString DiffLinesModel::_hunk_lines(qsizetype h) const {
    const DiffHunk& hunk = _hunks[h];
    QStringList said;
    qsizetype changed = 0;
    for (qsizetype row = hunk.row + 1; row < hunk.row + hunk.rows; ++row) {
        const QStringView line = _line(size_t(row));
        if (!line.startsWith(u'-') && !line.startsWith(u'+')) continue;
        // Counting goes on past the limit so that the rest can be told: of nine changed lines, six
        // are read out and three are summed up.
        if (++changed > kSpokenLines) continue;
        said << (line.front() == u'-' ? tr("removed: ") : tr("added: ")) +
                    line.mid(1).trimmed().toString();
    }
    if (changed > kSpokenLines) said << tr("and %1 more").arg(lines_text(changed - kSpokenLines));
    return said.join(QStringLiteral("; "));
}

// The diff compares the range's lines alone; its "@@" rows tell the
// file's own line numbers, as the editor shows them.
QString DiffLinesModel::_header_at_file_lines(QStringView line) const {
    static const QRegularExpression header(
        QStringLiteral("^@@ -(\\d+)(,\\d+)? \\+(\\d+)(,\\d+)? @@"));
    const QString text = line.toString();
    const QRegularExpressionMatch m = header.match(text);
    if (!m.hasMatch()) return text;
    // Only the two starts move; the counts keep their comma or stay absent. With _first_line 10,
    // "@@ -3,4 +3,5 @@" becomes "@@ -13,4 +13,5 @@". The rest of the line is joined on after the
    // arg calls, so a percent sign in it is not taken for a placeholder.
    return QStringLiteral("@@ -%1%2 +%3%4 @@")
               .arg(m.captured(1).toLongLong() + _first_line)
               .arg(m.captured(2))
               .arg(m.captured(3).toLongLong() + _first_line)
               .arg(m.captured(4)) +
           text.mid(m.capturedLength());
}

QVariant DiffLinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto row = size_t(index.row());
    const QStringView line = _line(row);
    // The two file headers start with the same marks as changed lines.
    const bool header = row < 2 && _text.startsWith(QLatin1String("--- "));
    const QChar mark = line.isEmpty() ? QChar() : line.front();
    // Stays -1 for every row but a "@@" row, which keeps the check box and the change's name off
    // the lines inside a hunk.
    const qsizetype hunk = is_hunk_row(index) ? hunk_at(index.row()) : -1;
    switch (role) {
        case Qt::DisplayRole:
            return hunk >= 0 && _first_line > 0 ? _header_at_file_lines(line) : line.toString();
        case Qt::AccessibleTextRole:
            return hunk >= 0 ? _hunk_name(hunk) : line.toString();
        case Qt::AccessibleDescriptionRole:
            return hunk >= 0 ? QVariant(_hunk_lines(hunk)) : QVariant();
        case Qt::CheckStateRole:
            if (hunk < 0) return {};
            return int(_chosen[hunk] ? Qt::Checked : Qt::Unchecked);
        case Qt::ForegroundRole:
            // Must come before the marks are tested, or "---" and "+++" would be coloured as a
            // removed and an added line.
            if (header) return QBrush(QColor(QLatin1String(palette::SUBTEXT0)));
            if (mark == u'-') return QBrush(QColor(QLatin1String(palette::RED)));
            if (mark == u'+') return QBrush(QColor(QLatin1String(palette::GREEN)));
            if (line.startsWith(QLatin1String("@@")))
                return QBrush(QColor(QLatin1String(palette::BLUE)));
            if (mark == u'\\') return QBrush(QColor(QLatin1String(palette::OVERLAY)));
            return QBrush(QColor(QLatin1String(palette::TEXT)));
        case Qt::BackgroundRole:
            if (header) return {};
            if (mark == u'-') return QBrush(QColor(QLatin1String(palette::RED_FILL)));
            if (mark == u'+') return QBrush(QColor(QLatin1String(palette::GREEN_FILL)));
            return {};
        case Qt::SizeHintRole:
            // Until a size is set, an invalid value leaves the height to the view's delegate.
            return _row_size.isValid() ? QVariant(_row_size) : QVariant();
        default:
            return {};
    }
}

bool DiffLinesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !is_hunk_row(index)) return false;
    const qsizetype hunk = hunk_at(index.row());
    const bool tick = value.toInt() == Qt::Checked;
    // Setting the same tick again succeeds without a signal, so listeners hear of real changes
    // only.
    if (_chosen[hunk] == tick) return true;
    _chosen[hunk] = tick;
    // The accessible text is listed as well because the change's name says whether it is selected.
    emit dataChanged(index, index, {Qt::CheckStateRole, Qt::AccessibleTextRole});
    emit choice_changed();
    return true;
}
