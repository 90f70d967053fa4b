#include "fixed_height_item_delegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

namespace {

// The height a line of text needs. Some fonts draw the underscore below their own descent (the
// form font's one pixel lower); the text stands centred in its row, so the row grows by that
// much both below and above.
int lineHeight(const QFontMetrics& metrics)
{
    const int overhang = std::max(0, metrics.boundingRect(QChar('_')).bottom() + 1 - metrics.descent());
    return metrics.height() + 2 * overhang;
}

}  // namespace

QSize FixedHeightItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(),
                 std::max(height_, lineHeight(option.fontMetrics)));
}

bool FixedHeightItemDelegate::textIsCut(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QWidget* widget = item.widget;
    const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
    // A row may reach past the list's right edge, behind which its end is hidden.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(widget))
        room = room.intersected(view->viewport()->rect());
    // The style keeps a margin on either side of the text inside that rectangle.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    return item.fontMetrics.horizontalAdvance(item.text) > room.width() - 2 * margin;
}

bool FixedHeightItemDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                        const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    if (index.isValid() && textIsCut(option, index))
        QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view->viewport(), option.rect);
    else
        QToolTip::hideText();
    return true;
}
