/*
 * Fills the box with the mounted volumes and links it to a folder list both ways. Each folder
 * change selects the volume holding that folder and records the folder for it. Choosing a volume
 * sends the list back to that recorded folder.
 */
#include "drive_combo_box.h"

#include "directory_list_box.h"

#include <QDir>
#include <QStorageInfo>
#include <QStyle>

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent)
{
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && !mountPoints_.contains(volume.rootPath()))
            mountPoints_.append(volume.rootPath());
    }
    // The root is always listed, so volumeOf's fallback "/" always has an item to select.
    if (!mountPoints_.contains(QStringLiteral("/")))
        mountPoints_.prepend(QStringLiteral("/"));
    mountPoints_.sort();
    const QIcon icon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    for (const QString& mountPoint : mountPoints_)
        addItem(icon, mountPoint);
    connect(this, &QComboBox::activated, this, &TDriveComboBox::chooseDrive);
}

void TDriveComboBox::setDirList(TDirectoryListBox* dirList)
{
    dirList_ = dirList;
    connect(dirList_, &TDirectoryListBox::directoryChanged, this, &TDriveComboBox::followFolder);
    if (!dirList_->directory().isEmpty())
        followFolder(dirList_->directory());
}

QString TDriveComboBox::volumeOf(const QString& folder, const QStringList& mountPoints)
{
    QString best = QStringLiteral("/");
    for (const QString& mountPoint : mountPoints) {
        // Matches only at a path boundary: /mnt/a holds /mnt/a/b but not /mnt/ab. A mount point
        // already ending in '/', such as the root, is used as it is.
        const bool holds = folder == mountPoint ||
                           folder.startsWith(mountPoint.endsWith(QLatin1Char('/')) ? mountPoint
                                                                                    : mountPoint + QLatin1Char('/'));
        // The longest match wins, so /mnt/a beats / for /mnt/a/b.
        if (holds && mountPoint.size() > best.size())
            best = mountPoint;
    }
    return best;
}

void TDriveComboBox::followFolder(const QString& folder)
{
    const QString volume = volumeOf(folder, mountPoints_);
    lastFolder_.insert(volume, folder);
    setCurrentIndex(findText(volume));
}

void TDriveComboBox::chooseDrive(int index)
{
    if (dirList_ == nullptr || index < 0)
        return;
    const QString volume = itemText(index);
    // A volume never visited falls back to its mount point.
    dirList_->setDirectory(lastFolder_.value(volume, volume));
}
