/*
 * Draws the batch window's icon in code: three offset paper sheets with a small landscape on the
 * front one. The drawing is rendered at 16, 32 and 48 pixels and collected into one QIcon.
 */
#include "batch_icon.h"

#include <QPainter>
#include <QPixmap>

namespace lumigrab::batch {
namespace {

// A stack of pictures: many movies turned into image files.
QPixmap batchPixmap(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The drawing uses a 32-unit design space scaled to the pixmap, so the 16-pixel version is
    // drawn at half scale and the 48-pixel one at 1.5×.
    painter.scale(size / 32.0, size / 32.0);
    painter.setPen(QPen(QColor(0x30, 0x30, 0x38), 1.2));
    const QColor paper(0xf4, 0xf4, 0xf0);
    // Sheets are drawn back to front, starting with i = 2 at offset 11. Each later sheet sits 4
    // units further up and left, so the front sheet (i = 0) is painted last and covers the others.
    for (int i = 2; i >= 0; --i) {
        const QRectF sheet(3 + 4 * i, 3 + 4 * i, 20, 18);
        painter.setBrush(paper);
        painter.drawRect(sheet);
        if (i > 0)
            continue;
        // The front picture: sky, sun and a hill.
        const QRectF inside = sheet.adjusted(2, 2, -2, -2);
        painter.fillRect(inside, QColor(0x70, 0xb0, 0xe8));
        // Clearing the pen here affects only the front picture, because it is the last sheet
        // drawn.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xf8, 0xd0, 0x30));
        painter.drawEllipse(QPointF(inside.right() - 4, inside.top() + 4), 2.5, 2.5);
        painter.setBrush(QColor(0x40, 0x98, 0x40));
        painter.drawPolygon(QPolygonF{inside.bottomLeft(), QPointF(inside.left() + 6, inside.top() + 6),
                                      QPointF(inside.left() + 11, inside.bottom() - 4), inside.bottomRight()});
    }
    return pixmap;
}

}  // namespace

QIcon batchIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 48})
        icon.addPixmap(batchPixmap(size));
    return icon;
}

}  // namespace lumigrab::batch
