#include "message_box.h"

#include <QCoreApplication>
#include <QScreen>

namespace lumigrab {
namespace {

// How far `outer` must move so that `inner`, moved with it, lies inside `area` (the top left
// corner wins when it is larger than the area).
QPoint shiftInto(const QRect& inner, const QRect& area)
{
    QPoint shift;
    if (inner.right() > area.right())
        shift.rx() = area.right() - inner.right();
    if (inner.left() + shift.x() < area.left())
        shift.rx() = area.left() - inner.left();
    if (inner.bottom() > area.bottom())
        shift.ry() = area.bottom() - inner.bottom();
    if (inner.top() + shift.y() < area.top())
        shift.ry() = area.top() - inner.top();
    return shift;
}

}  // namespace

QString errorBoxCaption()
{
    return QStringLiteral("Error");
}

QString applicationCaption()
{
    return QCoreApplication::applicationName();
}

OnScreenMessageBox::OnScreenMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
                                       QWidget* parent)
    : QMessageBox(icon, caption, text, QMessageBox::Ok, parent)
{
}

void OnScreenMessageBox::showEvent(QShowEvent* event)
{
    // The box takes its final size only here, after it was centred on its parent with the
    // size it had before, so a long text near the screen's edge would reach past it.
    QMessageBox::showEvent(event);
    if (const QScreen* screen = this->screen()) {
        const QPoint shift = shiftInto(frameGeometry(), screen->availableGeometry());
        if (!shift.isNull())
            move(pos() + shift);
    }
}

void showMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    OnScreenMessageBox box(icon, caption, text, parent);
    box.exec();
}

}  // namespace lumigrab
