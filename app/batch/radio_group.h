// A captioned group of radio buttons, one per item, with the selected item's index.
#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;

namespace lumigrab::batch {

class TRadioGroup : public QGroupBox {
    Q_OBJECT

public:
    TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent);

    const QStringList& items() const { return items_; }
    int itemIndex() const;  // -1 when none is selected
    void setItemIndex(int index);

private:
    QStringList items_;
    QButtonGroup* buttons_;
};

}  // namespace lumigrab::batch
