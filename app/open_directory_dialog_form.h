// The output folder chooser: a tree of the file system's folders; "确定(&O)" copies the
// chosen folder's path into the main window's output folder field.
#pragma once

#include <QDialog>

class QFileSystemModel;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTreeView;
class TStatusBar;

class TOpenDirectoryDialogForm : public QDialog {
    Q_OBJECT
public:
    // `outputFolderField` is the field that "确定(&O)" writes.
    explicit TOpenDirectoryDialogForm(QLineEdit* outputFolderField, QWidget* parent = nullptr);

    QScrollArea* ScrollBox1 = nullptr;
    TStatusBar* StatusBar1 = nullptr;
    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QTreeView* ShellTreeView1 = nullptr;

    // The path of the folder selected in the tree; empty when none is.
    QString selectedPath() const;
    // Selects the tree's node of `path`, opening the folders above it.
    void selectPath(const QString& path);

    void ShellTreeView1Change();
    void Button1Click();
    void Button2Click();

private:
    void createControls();

    QLineEdit* outputFolderField_;
    QFileSystemModel* folders_ = nullptr;
};
