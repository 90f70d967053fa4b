// The windows' font: the Song-style family "宋体" at 12 pixels (9 points at 96 dots per inch).
#pragma once

#include <QFont>

// Maps "宋体" to the Song-style CJK families the desktop has, best first.
void installFontSubstitutes();
QFont formFont();
