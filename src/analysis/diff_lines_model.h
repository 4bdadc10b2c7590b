#pragma once

#include <QAbstractListModel>
#include <QSize>
#include <QString>
#include <vector>

// The lines of a unified diff for a list view: each row one line without its
// line feed, its marks kept, coloured by kind (removed red, added green,
// hunk headers blue). Rows are cut from the one text only when shown, so a
// diff of any length costs one pass to index.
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

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    QString _text;
    std::vector<qsizetype> _starts;  // where each line begins; one past the end last
    qsizetype _longest = 0;
    QSize _row_size;
};
