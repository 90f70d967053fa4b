#include "user_notices.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

namespace lumigrab::batch {
namespace {

QString applicationTitle()
{
    return QGuiApplication::applicationDisplayName();
}

class DesktopNotices final : public UserNotices {
public:
    void errorBox(QWidget* parent, const QString& text) override
    {
        QMessageBox::critical(parent, applicationTitle(), text);
    }
    void warningBox(QWidget* parent, const QString& text) override
    {
        QMessageBox::warning(parent, applicationTitle(), text);
    }
    void informationBox(QWidget* parent, const QString& text) override
    {
        QMessageBox::information(parent, applicationTitle(), text);
    }
    void beep() override { QApplication::beep(); }
    void applicationErrorBox(QWidget* parent, const QString& text) override
    {
        QMessageBox::critical(parent, applicationTitle(), text);
    }
};

}  // namespace

std::shared_ptr<UserNotices> makeDesktopNotices()
{
    return std::make_shared<DesktopNotices>();
}

QString errorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QChar('.'))
        return message + QChar('.');
    return message;
}

}  // namespace lumigrab::batch
