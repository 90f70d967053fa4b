// The message boxes and the beep of the batch window, behind an interface so that a test can
// record them instead of blocking on a modal box.
#pragma once

#include <QString>

#include <memory>

class QWidget;

namespace lumigrab::batch {

class UserNotices {
public:
    virtual ~UserNotices() = default;

    // Modal boxes with one OK button: the error box as the main window's own checks show it
    // (error icon, caption "Error"), the others with the application's title as caption.
    virtual void errorBox(QWidget* parent, const QString& text) = 0;
    virtual void warningBox(QWidget* parent, const QString& text) = 0;
    virtual void informationBox(QWidget* parent, const QString& text) = 0;
    // The system's default beep.
    virtual void beep() = 0;
    // The box every failure that stops a handler ends in (stop icon, application title);
    // `text` is already in the form errorBoxText gives it.
    virtual void applicationErrorBox(QWidget* parent, const QString& text) = 0;
};

// The real boxes and beep of the desktop.
std::shared_ptr<UserNotices> makeDesktopNotices();

// A failure's message as the application's error box shows it: a full stop is added when the
// last character sorts after ".".
QString errorBoxText(const QString& message);

}  // namespace lumigrab::batch
