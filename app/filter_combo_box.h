// The filter box: named masks in "text|mask" entries; choosing one sets the file list's mask.
#pragma once

#include <QComboBox>
#include <QString>

class TFileListBox;

class TFilterComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TFilterComboBox(QWidget* parent = nullptr);

    // Entries as "text|mask|text|mask...".
    void setFilter(const QString& filter);
    QString mask() const { return currentData().toString(); }
    void setFileList(TFileListBox* fileList);

private:
    void applyMask();

    TFileListBox* fileList_ = nullptr;
};
