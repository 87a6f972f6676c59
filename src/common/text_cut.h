#pragma once
#include <QString>
#include <QStringView>

// Texts cut for display or a log, counted in code points: QString::left counts UTF-16 units
// and can keep the first half of a surrogate pair. A lone surrogate counts as one.

// The number of UTF-16 units that the first `count` code points of a text take.
inline qsizetype code_point_units(QStringView text, qsizetype count)
{
    qsizetype i = 0;
    for (qsizetype taken = 0; taken < count && i < text.size(); ++taken)
        i += text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
    return i;
}

// The first `count` code points of a text.
inline QString first_code_points(const QString& text, qsizetype count)
{
    if (text.size() <= count) return text;
    return text.left(code_point_units(text, count));
}

// A text of more than `count` code points as its first `count` and `mark`; a shorter one
// as it is.
inline QString cut_text(const QString& text, qsizetype count, QStringView mark = u"\u2026")
{
    if (text.size() <= count) return text;
    const qsizetype units = code_point_units(text, count);
    if (units == text.size()) return text;
    QString cut = text.left(units);
    cut += mark;
    return cut;
}
