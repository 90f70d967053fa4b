/*
 * Splits a pipe-separated filter into items that show the text and carry the mask as data, and
 * passes the chosen mask to the file list.
 */
#include "filter_combo_box.h"

#include "file_list_box.h"

TFilterComboBox::TFilterComboBox(QWidget* parent) : QComboBox(parent)
{
    connect(this, &QComboBox::activated, this, &TFilterComboBox::applyMask);
}

void TFilterComboBox::setFilter(const QString& filter)
{
    clear();
    const QStringList parts = filter.split(QLatin1Char('|'));
    // An odd trailing part is dropped: "A|*.a|B" gives one item.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        addItem(parts[i], parts[i + 1]);
}

void TFilterComboBox::setFileList(TFileListBox* fileList)
{
    fileList_ = fileList;
}

void TFilterComboBox::applyMask()
{
    if (fileList_ != nullptr)
        fileList_->setMask(mask());
}
