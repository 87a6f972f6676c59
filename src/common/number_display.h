#pragma once
#include <QLocale>
#include <QString>

// Numbers as the windows show them. Files, SQL and logs keep the C notation of QString::number.

// A count in German digit groups: 1.000, 12.345.678.
inline QString display_count(qint64 n)
{
    static const QLocale german(QLocale::German, QLocale::Germany);
    return german.toString(n);
}

// A run time in milliseconds with one decimal, in German notation as every other number of
// the windows: 12,3 and 12.345,7.
inline QString display_ms(double ms)
{
    static const QLocale german(QLocale::German, QLocale::Germany);
    return german.toString(ms, 'f', 1);
}
