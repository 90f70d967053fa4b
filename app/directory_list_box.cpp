/*
 * Keeps the folder list in step with one current folder. setDirectory checks and normalises the
 * folder, makes it the process's current directory, rebuilds the rows through fill, passes the
 * folder to the attached file list and emits directoryChanged. Each row stores its full path, so
 * opening a row only reads that path back into setDirectory.
 */
#include "directory_list_box.h"

#include "file_list_box.h"
#include "fixed_height_item_delegate.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QStyle>

namespace {

// Role under which each row keeps its absolute path; the shown text is indented and shortened, so
// it cannot serve as the path.
constexpr int kFolderRole = Qt::UserRole;

}  // namespace

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListWidget(parent)
{
    setItemDelegate(new FixedHeightItemDelegate(16, this));
    setUniformItemSizes(true);
    setIconSize(QSize(14, 14));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
    connect(this, &QListWidget::itemDoubleClicked, this, &TDirectoryListBox::openItem);
}

void TDirectoryListBox::setFileList(TFileListBox* fileList)
{
    fileList_ = fileList;
    // A file list attached after a folder is set catches up at once; otherwise it waits for the
    // first setDirectory.
    if (fileList_ != nullptr && !directory_.isEmpty())
        fileList_->setDirectory(directory_);
}

void TDirectoryListBox::setDirectory(const QString& folder)
{
    const QString cleaned = QDir::cleanPath(QDir(folder).absolutePath());
    // A folder that does not exist changes nothing and emits nothing.
    if (!QDir(cleaned).exists())
        return;
    directory_ = cleaned;
    QDir::setCurrent(directory_);
    fill();
    if (fileList_ != nullptr)
        fileList_->setDirectory(directory_);
    emit directoryChanged(directory_);
}

void TDirectoryListBox::fill()
{
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);

    QStringList chain;
    // Walks up to the root, prepending each step, so the chain runs root first: /home/u gives /,
    // /home, /home/u.
    for (QDir walk(directory_);; ) {
        chain.prepend(walk.absolutePath());
        if (!walk.cdUp())
            break;
    }

    setUpdatesEnabled(false);
    clear();
    int depth = 0;
    for (const QString& path : chain) {
        const QString name = QDir(path).isRoot() ? path : QDir(path).dirName();
        // Each level is indented two spaces deeper, and subfolders sit one level below the current
        // folder.
        auto* item = new QListWidgetItem(open, QString(2 * depth, QLatin1Char(' ')) + name, this);
        item->setData(kFolderRole, path);
        ++depth;
    }
    // The last chain row is the current folder.
    setCurrentRow(count() - 1);
    const QStringList subfolders =
        QDir(directory_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : subfolders) {
        auto* item = new QListWidgetItem(closed, QString(2 * depth, QLatin1Char(' ')) + name, this);
        item->setData(kFolderRole, fullPathOf(directory_, name));
    }
    setUpdatesEnabled(true);
}

void TDirectoryListBox::openItem(const QListWidgetItem* item)
{
    if (item != nullptr)
        setDirectory(item->data(kFolderRole).toString());
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        openItem(currentItem());
        return;
    }
    QListWidget::keyPressEvent(event);
}
