// What the windows ask of the desktop: message boxes, the beep and opening a file with its
// default handler. Tests put a recorder in its place so that nothing blocks or launches.
#pragma once

#include <QString>

class QWidget;

class Desktop {
public:
    virtual ~Desktop() = default;

    // Modal box of the error kind: error icon, the caption "Error", one OK button.
    virtual void errorMessage(QWidget* parent, const QString& text) = 0;
    // The application's standard error box: the message, the application's title as
    // caption, a stop icon, one OK button.
    virtual void applicationError(QWidget* parent, const QString& message) = 0;
    // The system's default beep.
    virtual void beep() = 0;
    // Hands a file to the desktop's default handler; whether that worked is not reported.
    virtual void openWithDefaultHandler(const QString& path) = 0;
};

// The real desktop.
class SystemDesktop final : public Desktop {
public:
    void errorMessage(QWidget* parent, const QString& text) override;
    void applicationError(QWidget* parent, const QString& message) override;
    void beep() override;
    void openWithDefaultHandler(const QString& path) override;
};
