/*
 * Adds a spin control beside a QLineEdit. The constructor narrows the field by the button width
 * and places the control in the freed strip. The arrow buttons and the field's Up and Down keys,
 * caught by an event filter, all go to stepBy. stepBy reads the field, clamps the value to [min_,
 * max_] and writes it back, and position_ keeps the last value written.
 */
#include "up_down.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>

namespace lumigrab::batch {
namespace {

constexpr int buttonWidth = 16;

}  // namespace

TUpDown::TUpDown(QLineEdit* associate, int min, int max, int position, QWidget* parent)
    : QWidget(parent), associate_(associate), up_(new QToolButton(this)),
      down_(new QToolButton(this)), min_(min), max_(max), position_(position)
{
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    // Auto-repeat keeps stepping while a button is held. NoFocus leaves the keyboard focus in the
    // field.
    for (QToolButton* b : {up_, down_}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(up_, &QToolButton::clicked, this, [this] { stepBy(1); });
    connect(down_, &QToolButton::clicked, this, [this] { stepBy(-1); });

    // The geometry is read before the field shrinks. With x = 10 and width = 100, right is 109;
    // the field becomes 84 wide and the control sits at x = 94, spanning 94..109.
    const QRect field = associate_->geometry();
    associate_->setGeometry(field.x(), field.y(), field.width() - buttonWidth, field.height());
    setGeometry(field.right() + 1 - buttonWidth, field.y(), buttonWidth, field.height());
    // An odd height gives the extra pixel to the down button; 21 splits into 10 and 11.
    const int half = field.height() / 2;
    up_->setGeometry(0, 0, buttonWidth, half);
    down_->setGeometry(0, half, buttonWidth, field.height() - half);
    associate_->installEventFilter(this);
}

void TUpDown::stepBy(int delta)
{
    bool isNumber = false;
    const int typed = associate_->text().trimmed().toInt(&isNumber);
    // A typed number is clamped before stepping, so "500" with max 100 and delta +1 gives 100, not
    // 101.
    if (isNumber)
        position_ = std::clamp(typed, min_, max_);
    // Empty or non-numeric text steps from the last position instead.
    position_ = std::clamp(position_ + delta, min_, max_);
    associate_->setText(QString::number(position_));
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == associate_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Arrow keys are consumed so the field does not also act on them; every other event goes
        // on unchanged.
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            stepBy(key == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace lumigrab::batch
