// Gives every row of a list the same height in pixels, as the list boxes of the main window
// have, yet never less than the font's line so that descenders and underscores show; a row
// whose text is cut shows the whole text as its tool tip.
#pragma once

#include <QStyledItemDelegate>

class FixedHeightItemDelegate : public QStyledItemDelegate {
public:
    FixedHeightItemDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Whether the row's text is wider than the room the row gives it.
    bool textIsCut(const QStyleOptionViewItem& option, const QModelIndex& index) const;

private:
    int height_;
};
