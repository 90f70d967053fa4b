// A pair of arrow buttons attached to the right edge of an edit field that step a whole number
// within a range and write it into the field.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace lumigrab::batch {

class TUpDown : public QWidget {
    Q_OBJECT

public:
    // Takes its place on the right edge of `associate`, which gives up that room.
    TUpDown(QLineEdit* associate, int min, int max, int position, QWidget* parent);

    int position() const { return position_; }
    // Steps by `delta` from the field's number (or the last position when the field holds
    // none), stops at the ends of the range and writes the result into the field.
    void stepBy(int delta);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* associate_;
    QToolButton* up_;
    QToolButton* down_;
    int min_;
    int max_;
    int position_;
};

}  // namespace lumigrab::batch
