#include "desktop.h"

#include "user_notices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

void SystemDesktop::errorMessage(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, QStringLiteral("Error"), text, QMessageBox::Ok);
}

void SystemDesktop::applicationError(QWidget* parent, const QString& message)
{
    QMessageBox::critical(parent, QApplication::applicationName(), lumigrab::batch::errorBoxText(message),
                          QMessageBox::Ok);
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
