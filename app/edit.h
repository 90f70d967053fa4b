// An edit field that reports a click, which the plain Qt field does not.
#pragma once

#include <QLineEdit>
#include <QMouseEvent>

class TEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

signals:
    void Click();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QLineEdit::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            emit Click();
    }
};
