// A desktop that records what the windows ask of it instead of showing boxes or launching.
#pragma once

#include "desktop.h"

#include <QString>
#include <QStringList>

class RecordingDesktop final : public Desktop {
public:
    // "error: TEXT", "application: MESSAGE", "beep", "open: PATH", in the order asked.
    QStringList calls;

    void errorMessage(QWidget*, const QString& text) override { calls.append("error: " + text); }
    void applicationError(QWidget*, const QString& message) override { calls.append("application: " + message); }
    void beep() override { calls.append("beep"); }
    void openWithDefaultHandler(const QString& path) override { calls.append("open: " + path); }
};
