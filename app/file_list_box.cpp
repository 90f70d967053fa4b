/*
 * Lists the files of one folder that match a mask and turns mouse and keyboard input into Click
 * and DblClick. setDirectory and setMask store their value and call relist, which does nothing
 * until a folder is set. The press, move and release handlers share blankPress_, so a gesture
 * begun below the last row is swallowed whole. doubleClicked_ keeps the release that ends a double
 * click from emitting a second Click.
 */
#include "file_list_box.h"

#include "fixed_height_item_delegate.h"

#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>

#include <utility>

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
    // Empty both when the list has no rows and when a control click has deselected the focused
    // row.
    if (focused == nullptr || !focused->isSelected())
        return QString();
    return fullPathOf(directory_, focused->text());
}

void TFileListBox::mousePressEvent(QMouseEvent* event)
{
    // Only a control click that deselects the focused item leads to an empty path; a press
    // below the last file neither clears the selection nor counts as a click.
    blankPress_ = !indexAt(event->position().toPoint()).isValid();
    if (blankPress_) {
        event->accept();
        return;
    }
    QListWidget::mousePressEvent(event);
}

void TFileListBox::mouseMoveEvent(QMouseEvent* event)
{
    if (blankPress_) {
        event->accept();
        return;
    }
    QListWidget::mouseMoveEvent(event);
}

void TFileListBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (std::exchange(blankPress_, false)) {
        event->accept();
        return;
    }
    QListWidget::mouseReleaseEvent(event);
    // The flag is cleared on this release, so the next ordinary click counts again; the base
    // handler still ran above.
    if (std::exchange(doubleClicked_, false))
        return;
    if (event->button() == Qt::LeftButton)
        emit Click();
}

void TFileListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!indexAt(event->position().toPoint()).isValid()) {
        // A double click on the blank area counts as a blank press, so its closing release is
        // swallowed too.
        blankPress_ = true;
        event->accept();
        return;
    }
    QListWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) {
        doubleClicked_ = true;
        emit DblClick();
    }
}

void TFileListBox::keyPressEvent(QKeyEvent* event)
{
    const int before = currentRow();
    QListWidget::keyPressEvent(event);
    // Keys that leave the current row where it is emit nothing.
    if (currentRow() != before)
        emit Click();
}

QString fullPathOf(const QString& folder, const QString& name)
{
    // For the folder / and the name a.swf this gives /a.swf, not //a.swf.
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}
