#pragma once

#include <QStyledItemDelegate>

// Draws a model's row of the chooser: its name as the list draws it, and its
// size and details (the item's DetailsRole text) right-aligned beside it in
// a quieter colour. The name is elided before it would run into them.
class ModelRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    static constexpr int DetailsRole = Qt::UserRole + 1;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
