/*
 * Shows the batch window's notices as real desktop message boxes through showMessageBox, each kind
 * with its own icon and caption. makeDesktopNotices hands these out behind the UserNotices
 * interface. errorBoxText adds a closing full stop to messages whose last character sorts after
 * '.'.
 */
#include "user_notices.h"

#include "app/message_box.h"

#include <QApplication>

namespace lumigrab::batch {
namespace {

class DesktopNotices final : public UserNotices {
public:
    void errorBox(QWidget* parent, const QString& text) override
    {
        // The same box as the main window's own checks show.
        showMessageBox(parent, QMessageBox::Critical, errorBoxCaption(), text);
    }
    void warningBox(QWidget* parent, const QString& text) override
    {
        showMessageBox(parent, QMessageBox::Warning, applicationCaption(), text);
    }
    void informationBox(QWidget* parent, const QString& text) override
    {
        showMessageBox(parent, QMessageBox::Information, applicationCaption(), text);
    }
    void beep() override { QApplication::beep(); }
    void applicationErrorBox(QWidget* parent, const QString& text) override
    {
        showMessageBox(parent, QMessageBox::Critical, applicationCaption(), text);
    }
};

}  // namespace

std::shared_ptr<UserNotices> makeDesktopNotices()
{
    return std::make_shared<DesktopNotices>();
}

QString errorBoxText(const QString& message)
{
    // The comparison is by character code. "Frame out of range" ends in 'e' and gains a ".",
    // "Done." stays as it is, and "(x)" ends in ')', which sorts before '.', so it is left
    // unchanged. Empty text comes back empty.
    if (!message.isEmpty() && message.back() > QChar('.'))
        return message + QChar('.');
    return message;
}

}  // namespace lumigrab::batch
