/*
 * Tests the file-picking controls: how fullPathOf joins a folder and a name, how a folder change
 * in TDirectoryListBox reaches the linked file list, the process's current directory and the drive
 * box, how the filter box splits its entry, and which mount point TDriveComboBox::volumeOf picks.
 */
#include "directory_list_box.h"
#include "drive_combo_box.h"
#include "file_list_box.h"
#include "filter_combo_box.h"
#include "movie_fixtures.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using fixtures::qPath;

TEST(FileControls, FullPathPutsOneSeparatorBetweenFolderAndName)
{
    EXPECT_EQ(fullPathOf("/", "a.swf"), "/a.swf");
    EXPECT_EQ(fullPathOf("/home/ann", "a.swf"), "/home/ann/a.swf");
    // A folder that already ends in a separator gets no second one.
    EXPECT_EQ(fullPathOf("/home/ann/", "a.swf"), "/home/ann/a.swf");
}

TEST(FileControls, FolderMovesCarryTheFileListAndTheCurrentDirectory)
{
    // setDirectory changes the whole process's current directory, so it is put back at the end.
    const QString previous = QDir::currentPath();
    const lumigrab::testing::TempDir dir;
    std::filesystem::create_directories(dir / "sub" / "deeper");
    lumigrab::testing::writeFile(dir / "top.swf", fixtures::redMovie().fws());
    lumigrab::testing::writeFile(dir / "sub" / "inner.swf", fixtures::redMovie().fws());
    // notes.txt is there to show the mask keeps other files out.
    lumigrab::testing::writeFile(dir / "sub" / "notes.txt", {});

    TFileListBox files;
    files.setMask("*.swf");
    TDirectoryListBox folders;
    folders.setFileList(&files);
    TDriveComboBox drives;
    drives.setDirList(&folders);
    TFilterComboBox filter;
    // Label and mask are split at the bar: the box shows the label and hands out the mask.
    filter.setFilter("Flash 影片 (*.swf)|*.swf");
    filter.setFileList(&files);

    folders.setDirectory(qPath(dir.path()));
    EXPECT_EQ(QDir::currentPath(), qPath(dir.path()));
    ASSERT_EQ(files.count(), 1);
    EXPECT_EQ(files.item(0)->text(), "top.swf");

    // The folder list shows the chain down to the folder, then its subfolders; opening one moves.
    const auto items = folders.findItems("sub", Qt::MatchEndsWith);
    ASSERT_EQ(items.size(), 1);
    // Emitting the signal stands for the user's double-click on the item.
    emit folders.itemDoubleClicked(items.front());
    EXPECT_EQ(folders.directory(), qPath(dir / "sub"));
    EXPECT_EQ(QDir::currentPath(), qPath(dir / "sub"));
    ASSERT_EQ(files.count(), 1);
    EXPECT_EQ(files.item(0)->text(), "inner.swf");
    EXPECT_EQ(folders.item(folders.count() - 1)->text().trimmed(), "deeper");

    EXPECT_EQ(filter.count(), 1);
    EXPECT_EQ(filter.currentText(), "Flash 影片 (*.swf)");
    EXPECT_EQ(filter.mask(), "*.swf");
    EXPECT_TRUE(qPath(dir / "sub").startsWith(drives.drive())) << drives.drive().toStdString();

    QDir::setCurrent(previous);
}

TEST(FileControls, VolumeIsTheLongestMountPointHoldingTheFolder)
{
    const QStringList mounts{"/", "/home", "/home/ann/usb", "/media"};
    EXPECT_EQ(TDriveComboBox::volumeOf("/usr/share", mounts), "/");
    EXPECT_EQ(TDriveComboBox::volumeOf("/home", mounts), "/home");
    EXPECT_EQ(TDriveComboBox::volumeOf("/home/ann/usb/films", mounts), "/home/ann/usb");
    // Mount points match by whole path parts: /home is no prefix of /homework, so the root holds
    // it.
    EXPECT_EQ(TDriveComboBox::volumeOf("/homework", mounts), "/");
}

}  // namespace
