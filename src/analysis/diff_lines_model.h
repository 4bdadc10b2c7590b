#pragma once

#include "analysis/diff_hunks.h"

#include <QAbstractListModel>
#include <QList>
#include <QSize>
#include <QString>
#include <vector>

// The lines of a unified diff for a list view: each row one line without its
// line feed, its marks kept, coloured by kind (removed red, added green,
// hunk headers blue). Rows are cut from the one text only when shown, so a
// diff of any length costs one pass to index.
//
// Each hunk is a change the user can take or leave: its "@@" row carries a
// check box, ticked at first, and tells a screen reader which change it is,
// what it does and whether it is ticked.
class DiffLinesModel : public QAbstractListModel {
    Q_OBJECT
  public:
    using QAbstractListModel::QAbstractListModel;

    void set_text(const QString& text);
    const QString& text() const { return _text; }
    // Characters in the longest line, for the width the view scrolls over.
    qsizetype longest_line() const { return _longest; }
    // The size of every row; the view asks for it once (uniform rows).
    void set_row_size(const QSize& size) { _row_size = size; }
    // The editor's line number of the diff's first line less one, for what
    // a screen reader is told of where a change is.
    void set_first_line(qsizetype line) { _first_line = line; }

    const QList<DiffHunk>& hunks() const { return _hunks; }
    const QList<bool>& chosen() const { return _chosen; }
    qsizetype chosen_count() const;
    // The hunk a row belongs to: the last one whose "@@" row is at or above
    // it; -1 above the first.
    qsizetype hunk_at(int row) const;
    // The "@@" row of hunk `h`.
    QModelIndex hunk_index(qsizetype h) const;
    bool is_hunk_row(const QModelIndex& index) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  signals:
    // A change was ticked or unticked.
    void choice_changed();

  private:
    QString _header_at_file_lines(QStringView line) const;
    QStringView _line(size_t row) const;
    QString _hunk_name(qsizetype h) const;
    QString _hunk_lines(qsizetype h) const;

    QString _text;
    std::vector<qsizetype> _starts;  // where each line begins; one past the end last
    qsizetype _longest = 0;
    QSize _row_size;
    qsizetype _first_line = 0;
    QList<DiffHunk> _hunks;
    QList<bool> _chosen;
};
