// The list of movie files of one folder: bare names matching a mask, sorted, several
// selectable. Whenever it moves to a folder or lists it again, that folder becomes the
// process's current directory, so that bare names resolve against it.
#pragma once

#include <QListWidget>
#include <QString>

class TFileListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TFileListBox(QWidget* parent = nullptr);

    QString directory() const { return directory_; }
    void setDirectory(const QString& folder);
    QString mask() const { return mask_; }
    void setMask(const QString& mask);
    // Lists the folder again.
    void relist();

    // The focused item's folder-qualified path; empty when the focused item is not selected.
    QString fileName() const;

signals:
    // A click on the list, or a keyboard move of the focused item.
    void Click();
    void DblClick();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A press on the blank area below the last file: it and its release change nothing.
    bool blankPress_ = false;
    // The release that ends a double click is no click of its own.
    bool doubleClicked_ = false;
    QString directory_;
    QString mask_ = QStringLiteral("*.*");
};

// The folder, a separator unless the folder already ends with one, and the bare name.
QString fullPathOf(const QString& folder, const QString& name);
