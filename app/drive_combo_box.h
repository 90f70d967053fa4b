// The drive box: the machine's mounted volumes (the root and each mount point). Choosing one
// moves the folder list to the folder last shown on that volume, or to its top.
#pragma once

#include <QComboBox>
#include <QHash>
#include <QString>
#include <QStringList>

class TDirectoryListBox;

class TDriveComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TDriveComboBox(QWidget* parent = nullptr);

    // The folder list this box drives; the box follows its moves.
    void setDirList(TDirectoryListBox* dirList);
    QString drive() const { return currentText(); }

    // The mount point that holds `folder` among `mountPoints` (the longest that is a prefix).
    static QString volumeOf(const QString& folder, const QStringList& mountPoints);

private:
    void followFolder(const QString& folder);
    void chooseDrive(int index);

    QStringList mountPoints_;
    QHash<QString, QString> lastFolder_;  // mount point -> folder last shown there
    TDirectoryListBox* dirList_ = nullptr;
};
