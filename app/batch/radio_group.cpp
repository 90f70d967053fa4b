/*
 * Builds the group box with one radio button per item in a vertical layout. Each button is
 * registered in a QButtonGroup with its item position as id, so the group's checked id is the
 * selected index. The group is exclusive by default, so checking one button clears the others.
 */
#include "radio_group.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace lumigrab::batch {

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), items_(items), buttons_(new QButtonGroup(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 4, 4);
    layout->setSpacing(0);
    for (int i = 0; i < items_.size(); ++i) {
        auto* button = new QRadioButton(items_[i], this);
        buttons_->addButton(button, i);
        layout->addWidget(button);
    }
}

int TRadioGroup::itemIndex() const
{
    return buttons_->checkedId();
}

void TRadioGroup::setItemIndex(int index)
{
    // An index with no button, such as -1 or 4 for four items, is ignored and the current
    // selection stays.
    if (QAbstractButton* button = buttons_->button(index))
        button->setChecked(true);
}

}  // namespace lumigrab::batch
