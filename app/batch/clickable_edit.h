// An edit field that reports a click with the left button, which a plain Qt field does not.
#pragma once

#include <QLineEdit>

namespace lumigrab::batch {

class ClickableEdit : public QLineEdit {
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace lumigrab::batch
