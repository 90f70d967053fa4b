// The clock of the main window's status bar.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The date in the locale's short format, a space and the time in its long format without
// the zone; at midnight exactly (00:00:00) the date alone.
QString clockText(const QDateTime& now, const QLocale& locale);
