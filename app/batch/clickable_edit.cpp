/*
 * Emits clicked after the normal release handling, but only when the left button is released
 * inside the field.
 */
#include "clickable_edit.h"

#include <QMouseEvent>

namespace lumigrab::batch {

void ClickableEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

}  // namespace lumigrab::batch
