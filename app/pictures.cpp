/*
 * Draws the program's icon and the browse button's folder with QPainter on transparent pixmaps, so
 * no image files are needed. The icon is painted separately at each of its sizes instead of being
 * scaled from one bitmap.
 */
#include "pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// A strip of film with a play mark: the program turns movie frames into pictures.
QPixmap programPixmap(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // All shapes use a 32 x 32 grid: at size 16 every coordinate is halved, at 48 it is multiplied
    // by 1.5.
    painter.scale(size / 32.0, size / 32.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x20, 0x20, 0x28));
    painter.drawRoundedRect(QRectF(2, 4, 28, 24), 3, 3);
    painter.setBrush(Qt::white);
    for (int i = 0; i < 6; ++i) {
        // Six holes along each edge, 4 units apart: x runs from 4.5 to 24.5.
        painter.drawRect(QRectF(4.5 + 4 * i, 5.5, 2, 2));
        painter.drawRect(QRectF(4.5 + 4 * i, 24.5, 2, 2));
    }
    painter.setBrush(QColor(0xd0, 0x30, 0x20));
    painter.drawRect(QRectF(4, 9, 24, 14));
    painter.setBrush(Qt::white);
    painter.drawPolygon(QPolygonF{QPointF(13, 11.5), QPointF(21, 16), QPointF(13, 20.5)});
    return pixmap;
}

}  // namespace

QIcon programIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 48})
        icon.addPixmap(programPixmap(size));
    return icon;
}

QPixmap folderPicture()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QColor(0x80, 0x60, 0x00));
    painter.setBrush(QColor(0xff, 0xd8, 0x40));
    QPainterPath folder;
    // Half-pixel coordinates put the 1-pixel outline on pixel centres, which keeps it sharp
    // without antialiasing.
    folder.moveTo(1.5, 3.5);
    folder.lineTo(6.5, 3.5);
    folder.lineTo(7.5, 5.5);
    folder.lineTo(14.5, 5.5);
    folder.lineTo(14.5, 13.5);
    folder.lineTo(1.5, 13.5);
    folder.closeSubpath();
    painter.drawPath(folder);
    painter.setBrush(QColor(0xff, 0xf0, 0x90));
    painter.drawRect(QRectF(1.5, 7.5, 13, 6));
    return pixmap;
}
