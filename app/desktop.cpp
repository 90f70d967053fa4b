#include "desktop.h"

#include "message_box.h"
#include "user_notices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

void SystemDesktop::errorMessage(QWidget* parent, const QString& text)
{
    lumigrab::showMessageBox(parent, QMessageBox::Critical, lumigrab::errorBoxCaption(), text);
}

void SystemDesktop::applicationError(QWidget* parent, const QString& message)
{
    lumigrab::showMessageBox(parent, QMessageBox::Critical, lumigrab::applicationCaption(),
                             lumigrab::batch::errorBoxText(message));
}

void SystemDesktop::beep()
{
    QApplication::beep();
}

void SystemDesktop::openWithDefaultHandler(const QString& path)
{
    // A local-file URL: the path is opened as a file, never read as a URL or a command.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
