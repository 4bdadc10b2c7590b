#include "analysis/diff_lines_model.h"

#include "base/palette.h"

#include <QBrush>
#include <QColor>

#include <algorithm>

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
    endResetModel();
}

int DiffLinesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(_starts.size()) - 1;
}

QVariant DiffLinesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto row = size_t(index.row());
    const qsizetype start = _starts[row];
    const QStringView line = QStringView(_text).mid(start, _starts[row + 1] - 1 - start);
    // The two file headers start with the same marks as changed lines.
    const bool header = row < 2 && _text.startsWith(QLatin1String("--- "));
    const QChar mark = line.isEmpty() ? QChar() : line.front();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return line.toString();
        case Qt::ForegroundRole:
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
            return _row_size.isValid() ? QVariant(_row_size) : QVariant();
        default:
            return {};
    }
}
