// The folder list: the chain of folders from the root down to the current folder, then the
// current folder's subfolders. Opening one (double click or Enter) moves there; every move
// sets the process's current directory and carries the file list along.
#pragma once

#include <QListWidget>
#include <QString>

class TFileListBox;

class TDirectoryListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TDirectoryListBox(QWidget* parent = nullptr);

    QString directory() const { return directory_; }
    void setDirectory(const QString& folder);
    // The file list that follows this list's folder.
    void setFileList(TFileListBox* fileList);

signals:
    void directoryChanged(const QString& folder);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void openItem(const QListWidgetItem* item);
    void fill();

    QString directory_;
    TFileListBox* fileList_ = nullptr;
};
