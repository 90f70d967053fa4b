#include "clock_text.h"

#include <QRegularExpression>

QString clockText(const QDateTime& now, const QLocale& locale)
{
    const QString date = locale.toString(now.date(), QLocale::ShortFormat);
    const QTime time = now.time();
    if (time.hour() == 0 && time.minute() == 0 && time.second() == 0)
        return date;
    // The long time format names the zone too, which a 120-pixel panel has no room for.
    const QString timeFormat = QString(locale.timeFormat(QLocale::LongFormat))
                                   .remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b")))
                                   .trimmed();
    return date + QLatin1Char(' ') + locale.toString(time, timeFormat);
}
