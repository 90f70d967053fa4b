#include "file_list_box.h"

#include "fixed_height_item_delegate.h"

#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>

TFileListBox::TFileListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setItemDelegate(new FixedHeightItemDelegate(12, this));
    setUniformItemSizes(true);
}

void TFileListBox::setDirectory(const QString& folder)
{
    directory_ = QDir::cleanPath(QDir(folder).absolutePath());
    relist();
}

void TFileListBox::setMask(const QString& mask)
{
    mask_ = mask;
    relist();
}

void TFileListBox::relist()
{
    if (directory_.isEmpty())
        return;
    QDir::setCurrent(directory_);
    const QDir folder(directory_);
    // Plain and read-only files; hidden files, system files and folders stay out.
    const QStringList names = folder.entryList(QStringList{mask_}, QDir::Files,
                                               QDir::Name | QDir::IgnoreCase);
    setUpdatesEnabled(false);
    clear();
    addItems(names);
    setUpdatesEnabled(true);
}

QString TFileListBox::fileName() const
{
    const QListWidgetItem* focused = currentItem();
    if (focused == nullptr || !focused->isSelected())
        return QString();
    return fullPathOf(directory_, focused->text());
}

void TFileListBox::mouseReleaseEvent(QMouseEvent* event)
{
    QListWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit Click();
}

void TFileListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit DblClick();
}

void TFileListBox::keyPressEvent(QKeyEvent* event)
{
    const int before = currentRow();
    QListWidget::keyPressEvent(event);
    if (currentRow() != before)
        emit Click();
}

QString fullPathOf(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}
