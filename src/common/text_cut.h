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

// UTF-16 units of a value's text that a grid cell shows (then "…"): a cell of megabytes would
// be laid out whole at every paint and column fitting. Edits, tool tips, exports, the chart
// and saving as a table use the whole value.
inline constexpr int CELL_TEXT_LIMIT = 300;

// A text of more than CELL_TEXT_LIMIT UTF-16 units as its first CELL_TEXT_LIMIT (one less
// where the cut would split a surrogate pair) and "…"; a shorter one as it is.
inline QString cut_cell_text(const QString& text)
{
    if (text.size() <= CELL_TEXT_LIMIT) return text;
    qsizetype n = CELL_TEXT_LIMIT;
    if (text.at(n - 1).isHighSurrogate()) --n;
    return text.left(n) + QChar(0x2026);
}
