/*
 * Paints a row in two passes, first the style's own item with a shortened name, then the details
 * over its right end; the width measured for the details decides how much of the name is kept.
 */
#include "app/model_row_delegate.h"

#include "base/palette.h"

#include <QApplication>
#include <QPainter>

namespace {

// The list's own item padding (WIZARD_STYLE: 10px 12px).
constexpr int kPadding = 12;
constexpr int kGap = 16;

}  // namespace

void ModelRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString details = index.data(DetailsRole).toString();
    if (details.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QFont small = opt.font;
    small.setPixelSize(11);
    const QFontMetrics small_metrics(small);
    const int details_width = small_metrics.horizontalAdvance(details);
    // A 440 pixel row with details 150 wide leaves 440 - 24 - 150 - 16 = 250 for the name; a very
    // narrow row goes negative, hence the clamp to 0 below.
    const int room = opt.rect.width() - 2 * kPadding - details_width - kGap;
    opt.text = opt.fontMetrics.elidedText(opt.text, Qt::ElideRight, std::max(0, room));

    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // Drawn through the style because the base paint() would run initStyleOption again and bring
    // back the full name.
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    painter->save();
    painter->setFont(small);
    painter->setPen(QColor(QLatin1String(palette::SUBTEXT0)));
    const QRect area = opt.rect.adjusted(kPadding, 0, -kPadding, 0);
    painter->drawText(area, Qt::AlignRight | Qt::AlignVCenter, details);
    painter->restore();
}
