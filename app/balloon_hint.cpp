#include "balloon_hint.h"

#include "balloon_hint_window.h"

void ShowBalloonHint(QWidget* field, int icon, const QString& title, const QString& text,
                     quint32 backgroundColor, quint32 textColor)
{
    if (field == nullptr)
        return;
    // Parent-owned: the balloon lives as long as the field, as many as there were clicks.
    new BalloonHintWindow(field, BalloonHintWindow::iconFromValue(icon), title, text,
                          BalloonHintWindow::colorFromWindowsValue(backgroundColor),
                          BalloonHintWindow::colorFromWindowsValue(textColor));
}
