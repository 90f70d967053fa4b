// The yellow balloon tooltip that both windows attach to an edit field when it is clicked.
#pragma once

#include <QColor>
#include <QString>

class QWidget;

// Attaches a balloon to `field`: it shows centred below the field whenever the pointer rests
// on it. `icon` is taken modulo 4 with the value's sign (0 none, 1 information, 2 warning,
// 3 error). Colours are Windows colour values (0x00BBGGRR): 65535 is yellow, 0 black.
// Each call adds one more balloon with the same look; nothing is reported on failure.
void ShowBalloonHint(QWidget* field, int icon, const QString& title, const QString& text,
                     quint32 backgroundColor, quint32 textColor);
