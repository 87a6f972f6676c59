// Row sources, the helpers shared by the writers, and the CSV writer.
#include "export/export_writers.h"

#include <QDir>

#include <charconv>
#include <cmath>
#include <memory>
#include <string>

#include "database/progress.h"
#include "database/sql_utils.h"
#include "export/export_writers_detail.h"

namespace export_detail {

// The first characters that the formula checks test for; _is_potential_spreadsheet_formula and the
// CSV guard compare only a text's first character against them.
const QString FORMULA_PREFIXES = QStringLiteral("=+-@\t\r\n");

bool _is_potential_spreadsheet_formula(const SqlValue& value)
{
    // Only texts can be formulas: numbers, blobs and NULL pass through, and an empty text has no
    // first character to test.
    if (!value.is_text()) return false;
    const QString& s = std::get<QString>(value.raw());
    return !s.isEmpty() && FORMULA_PREFIXES.contains(s.front());
}

SqlValue _csv_safe_value(const SqlValue& value)
{
    // Example: "=1+2" becomes "'=1+2", while "a=b" is left as it is.
    if (_is_potential_spreadsheet_formula(value)) return SqlValue(QLatin1Char('\'') + std::get<QString>(value.raw()));
    return value;
}

namespace {

// Characters that a script may not hold raw: the sqlite3 shell ends its input line at a
// NUL and drops a CR before a line feed, and other control characters are easily lost or
// read as something else on the way. Line feeds and tabs stay inside the literal.
bool needs_char_call(char16_t c) { return (c < 0x20 && c != u'\n' && c != u'\t') || c == 0x7F; }

// Pieces joined by " ||", in groups of parentheses so that a long chain stays far below
// SQLite's limit on the depth of an expression.
QString concatenation(QStringList terms)
{
    // Example: 200 terms become four groups (64, 64, 64, 8), and since four is at most 64 they are
    // then joined flat. 5000 terms take two rounds, first to 79 groups and then to 2.
    constexpr qsizetype kGroup = 64;
    while (terms.size() > kGroup) {
        QStringList grouped;
        for (qsizetype i = 0; i < terms.size(); i += kGroup)
            grouped << QLatin1Char('(') + terms.mid(i, kGroup).join(QStringLiteral(" || ")) + QLatin1Char(')');
        terms = std::move(grouped);
    }
    return terms.join(QStringLiteral(" || "));
}

QString quoted(QStringView s)
{
    QString body = s.toString();
    // Single quotes are doubled, the SQL way to write them inside a literal: it's becomes 'it''s'.
    body.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + body + QLatin1Char('\'');
}

QString text_literal(const QString& s)
{
    qsizetype first = 0;
    while (first < s.size() && !needs_char_call(s[first].unicode())) ++first;
    // When no character needs char(), the whole text is written as one plain literal.
    if (first == s.size()) return quoted(s);
    // Quoted runs of ordinary characters, the others as char(…) with their code points
    // (at most 100 arguments per call; SQLite allows 127).
    QStringList terms;
    qsizetype i = 0;
    while (i < s.size()) {
        qsizetype j = i;
        if (needs_char_call(s[i].unicode())) {
            QString call = QStringLiteral("char(");
            // A run of more than 100 such characters is split over several char() calls by the
            // outer loop.
            while (j < s.size() && j - i < 100 && needs_char_call(s[j].unicode())) {
                if (j > i) call += QStringLiteral(", ");
                call += QString::number(s[j].unicode());
                ++j;
            }
            terms << call + QLatin1Char(')');
        } else {
            while (j < s.size() && !needs_char_call(s[j].unicode())) ++j;
            // Example: "a\rb" gives the terms 'a', char(13) and 'b', which are joined as 'a' ||
            // char(13) || 'b'.
            terms << quoted(QStringView(s).mid(i, j - i));
        }
        i = j;
    }
    return concatenation(std::move(terms));
}

}  // namespace

QString _sql_literal(const SqlValue& value)
{
    switch (value.type()) {
    case SqlValue::Type::Null: return QStringLiteral("NULL");
    case SqlValue::Type::Integer: return QString::number(std::get<qint64>(value.raw()));
    case SqlValue::Type::Real: {
        const double d = std::get<double>(value.raw());
        // SQLite reads an overflowing literal as an infinity and keeps no NaN.
        if (std::isnan(d)) return QStringLiteral("NULL");
        if (std::isinf(d)) return d > 0 ? QStringLiteral("9e999") : QStringLiteral("-9e999");
        return real_text(d);
    }
    case SqlValue::Type::Text: return text_literal(std::get<QString>(value.raw()));
    case SqlValue::Type::Blob:
        // Blobs become an X'…' literal with two upper-case hex digits per byte.
        return QStringLiteral("X'") + QString::fromLatin1(std::get<QByteArray>(value.raw()).toHex().toUpper())
               + QLatin1Char('\'');
    }
    // Reached only when the switch covers no case of the type; NULL keeps the output valid SQL.
    return QStringLiteral("NULL");
}

namespace {

// Reads exactly count ASCII digits starting at from. Any other character fails and leaves out
// untouched. The caller must make sure that the range lies inside s.
bool read_digits(QStringView s, qsizetype from, qsizetype count, int* out)
{
    int v = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = s[i].unicode();
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

bool valid_date(int y, int m, int d)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Years below 1, months outside 1..12 and day 0 are refused. February gets 29 days in leap
    // years: 2000 and 2024 are leap years, but 1900 is not.
    if (y < 1 || m < 1 || m > 12 || d < 1) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + ((m == 2 && leap) ? 1 : 0);
}

bool parse_date_part(QStringView s, IsoDateTime* out)
{
    // Expects at least ten characters in the fixed layout YYYY-MM-DD; both callers check the
    // length first.
    if (s[4] != u'-' || s[7] != u'-') return false;
    return read_digits(s, 0, 4, &out->year) && read_digits(s, 5, 2, &out->month) && read_digits(s, 8, 2, &out->day)
           && valid_date(out->year, out->month, out->day);
}

}  // namespace

std::optional<IsoDateTime> _parse_iso_datetime(const QString& text)
{
    // Whitespace around the text is ignored before the fixed-width layout is matched.
    qsizetype b = 0, e = text.size();
    while (b < e && text[b].isSpace()) ++b;
    while (e > b && text[e - 1].isSpace()) --e;
    const QStringView s = QStringView(text).mid(b, e - b);
    IsoDateTime out;
    // Exactly ten characters can only be a date alone, so has_time stays false.
    if (s.size() == 10) {
        if (!parse_date_part(s, &out)) return std::nullopt;
        return out;
    }
    // "YYYY-MM-DD HH:MM:SS" with "T" or a blank between date and time, then an optional fraction.
    if (s.size() < 19 || (s[10] != u' ' && s[10] != u'T')) return std::nullopt;
    if (!parse_date_part(s, &out)) return std::nullopt;
    int sec = 0;
    if (s[13] != u':' || s[16] != u':' || !read_digits(s, 11, 2, &out.hour) || !read_digits(s, 14, 2, &out.minute)
        || !read_digits(s, 17, 2, &sec))
        return std::nullopt;
    // Hour 24 and second 60 are refused.
    if (out.hour > 23 || out.minute > 59 || sec > 59) return std::nullopt;
    out.second = sec;
    if (s.size() > 19) {
        // A dot must be followed by at least one digit.
        if (s[19] != u'.' || s.size() == 20) return std::nullopt;
        double scale = 0.1;
        for (qsizetype i = 20; i < s.size(); ++i) {
            const char16_t c = s[i].unicode();
            if (c < '0' || c > '9') return std::nullopt;
            // Example: "…:05.25" gives 5.25 seconds. From the seventh fraction digit on, digits
            // are still checked but no longer added.
            if (i < 26) out.second += (c - '0') * scale;  // microseconds are the finest step kept
            scale /= 10;
        }
    }
    out.has_time = true;
    return out;
}

QString _sheet_title(const QString& name)
{
    QString out;
    int count = 0;
    // count counts characters, not UTF-16 units: a surrogate pair takes one step and is never
    // split, so at most 31 characters are kept.
    for (qsizetype i = 0; i < name.size() && count < 31; ++i, ++count) {
        const QChar c = name[i];
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            out += c;
            out += name[++i];
            continue;
        }
        out += QStringLiteral("[]:*?/\\").contains(c) ? QChar(u'_') : c;
    }
    // Sheet names may neither begin nor end with an apostrophe.
    if (out.startsWith(QLatin1Char('\''))) out[0] = u'_';
    if (out.endsWith(QLatin1Char('\''))) out[out.size() - 1] = u'_';
    // Only an empty name leaves nothing here, so it falls back to Export.
    if (out.isEmpty()) out = QStringLiteral("Export");
    // Spreadsheet programs keep this name for a sheet of their own and refuse the file.
    if (out.compare(QLatin1String("History"), Qt::CaseInsensitive) == 0) out += u'_';
    return out;
}

}  // namespace export_detail

using namespace export_detail;

namespace export_internal {

// --- text output -------------------------------------------------------------------------

// Appends the UTF-8 form of a UTF-16 text; a lone surrogate becomes U+FFFD.
void append_utf8(std::string& out, QStringView s)
{
    const qsizetype n = s.size();
    const char16_t* p = s.utf16();
    size_t pos = out.size();
    // Space is reserved for the worst case of three bytes per UTF-16 unit; a surrogate pair needs
    // only four bytes for two units. The loop writes through a raw pointer, and the string is
    // trimmed to the bytes actually written at the end.
    out.resize(pos + static_cast<size_t>(n) * 3);
    char* d = out.data() + pos;
    char* const start = d;
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = p[i];
        if (c < 0x80) {
            *d++ = static_cast<char>(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
                // A high surrogate followed by a low one makes one code point above U+FFFF,
                // written as four bytes. For example, the pair D83D DE00 gives U+1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (p[i + 1] - 0xDC00);
                ++i;
                *d++ = static_cast<char>(0xF0 | (c >> 18));
                *d++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                *d++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                *d++ = static_cast<char>(0x80 | (c & 0x3F));
                continue;
            }
            c = 0xFFFD;
        }
        if (c < 0x800) {
            *d++ = static_cast<char>(0xC0 | (c >> 6));
            *d++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *d++ = static_cast<char>(0xE0 | (c >> 12));
            *d++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *d++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out.resize(pos + static_cast<size_t>(d - start));
}


}  // namespace export_internal

using namespace export_internal;

namespace {

void append_int(std::string& out, qint64 v)
{
    // 24 bytes hold any qint64 in decimal; the longest, the negative minimum, has 20 characters.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

// --- CSV -----------------------------------------------------------------------------------

class CsvWriter {
public:
    CsvWriter(std::string& out, char16_t delimiter, bool decimal_comma)
        : _out(out), _delim(delimiter), _decimal_comma(decimal_comma)
    {
    }

    void text_field(QStringView s, bool guard)
    {
        const size_t start = _out.size();
        const bool prefix = guard && !s.isEmpty() && FORMULA_PREFIXES.contains(s.front());
        // The apostrophe is written before it is known whether the field needs quoting. If it
        // does, the output is cut back to start and rewritten with the opening double quote first,
        // so the apostrophe lands inside the quotes.
        if (prefix) _out += '\'';
        if (needs_quotes(s)) {
            _out.resize(start);
            _out += '"';
            if (prefix) _out += '\'';
            qsizetype from = 0;
            for (qsizetype i = 0; i < s.size(); ++i) {
                // Each double quote is copied with the run before it and then written once more,
                // which doubles it: a"b becomes "a""b".
                if (s[i] == u'"') {
                    append_utf8(_out, s.mid(from, i + 1 - from));
                    _out += '"';
                    from = i + 1;
                }
            }
            append_utf8(_out, s.mid(from));
            _out += '"';
            return;
        }
        append_utf8(_out, s);
    }

    void value_field(const SqlValue& v)
    {
        switch (v.type()) {
        // NULL writes nothing and so gives an empty field.
        case SqlValue::Type::Null: return;
        case SqlValue::Type::Integer: append_int(_out, std::get<qint64>(v.raw())); return;
        case SqlValue::Type::Real: {
            QString t = real_text(std::get<double>(v.raw()));
            // With a decimal comma, 1.5 is written as 1,5. If the delimiter is a comma too,
            // needs_quotes wraps the field in double quotes.
            if (_decimal_comma) t.replace(QLatin1Char('.'), QLatin1Char(','));
            text_field(t, false);
            return;
        }
        // Only texts from the data get the formula guard; reals and the texts of blobs are written
        // without it.
        case SqlValue::Type::Text: text_field(std::get<QString>(v.raw()), true); return;
        case SqlValue::Type::Blob: text_field(value_text(v), false); return;
        }
    }

    template <typename Seq, typename Field>
    void row(const Seq& values, Field field)
    {
        const size_t start = _out.size();
        bool first = true;
        for (const auto& v : values) {
            if (!first) append_delimiter();
            first = false;
            field(v);
        }
        // A row of one empty field must not read as an empty line.
        if (values.size() == 1 && _out.size() == start) _out += "\"\"";
        _out += "\r\n";
    }

private:
    bool needs_quotes(QStringView s) const
    {
        for (const QChar c : s) {
            const char16_t u = c.unicode();
            if (u == _delim || u == u'"' || u == u'\r' || u == u'\n') return true;
        }
        return false;
    }
    void append_delimiter()
    {
        // An ASCII delimiter is one byte; any other one is written as UTF-8, with a lone surrogate
        // as U+FFFD.
        if (_delim < 0x80) _out += static_cast<char>(_delim);
        else append_utf8(_out, QStringView(&_delim, 1));
    }

    std::string& _out;
    char16_t _delim;
    bool _decimal_comma;
};

}  // namespace

// --- row sources ---------------------------------------------------------------------------

RowSource rows_from(const std::vector<std::vector<SqlValue>>& rows)
{
    size_t next = 0;
    // next is captured by value and kept in the mutable lambda, so each returned source counts on
    // its own. rows is held by reference.
    return [&rows, next](std::vector<SqlValue>& row) mutable {
        if (next >= rows.size()) return false;
        row = rows[next++];
        return true;
    };
}

RowSource rows_from(const std::vector<Row>& rows)
{
    size_t next = 0;
    return [&rows, next](std::vector<SqlValue>& row) mutable {
        if (next >= rows.size()) return false;
        row = rows[next++].values();
        return true;
    };
}

ExportRows rows_from_cursor(Cursor cursor)
{
    // The cursor moves into a shared_ptr so that the copyable std::function can own it; it lives
    // as long as any copy of the row source.
    auto c = std::make_shared<Cursor>(std::move(cursor));
    ExportRows out;
    out.columns = c->columns();
    out.rows = [c](std::vector<SqlValue>& row) {
        std::optional<Row> r = c->fetchone();
        if (!r) return false;
        row = r->values();
        return true;
    };
    return out;
}

namespace export_internal {

// Names of a table's or view's columns that are selected for export. `stored_only` leaves
// generated columns out as well (their values are computed on replay of a dump).
QStringList export_columns(DatabaseManager& db, const QString& table, bool stored_only)
{
    QStringList names;
    // In table_xinfo, hidden is 0 for ordinary columns and 1 for hidden columns of virtual tables;
    // the other values mark generated columns, which stored_only leaves out.
    Cursor c = db.execute_internal(QStringLiteral("SELECT name, hidden FROM pragma_table_xinfo(?1)"), {table});
    while (std::optional<Row> r = c.fetchone()) {
        const qint64 hidden = (*r)[1].to_int();
        if (hidden == 1 || (stored_only && hidden != 0)) continue;
        names << (*r)[0].to_text();
    }
    return names;
}

QString select_list(const QStringList& names)
{
    QStringList quoted;
    for (const QString& n : names) quoted << quote_identifier(n);
    return quoted.join(QStringLiteral(", "));
}

}  // namespace export_internal

ExportRows table_rows_for_export(DatabaseManager& db, const QString& table)
{
    // The exact name is checked in sqlite_master before any SELECT, so a missing name gets the
    // German not-found error instead of SQLite's.
    if (!db.fetch_one_internal(
            QStringLiteral("SELECT 1 FROM sqlite_master WHERE type IN ('table', 'view') AND name = ?1"), {table}))
        throw ValueError(QStringLiteral("Tabelle nicht gefunden: ") + table);
    const QStringList names = export_columns(db, table, false);
    ExportRows out = rows_from_cursor(
        db.execute_internal(QStringLiteral("SELECT %1 FROM %2").arg(select_list(names), quote_identifier(table))));
    // The header takes the same names as the SELECT list, in place of the cursor's own column
    // names.
    out.columns = names;
    // Counted only as far as a sheet reaches: a table of ten million rows is not read whole.
    out.count = [&db, table]() -> std::optional<qint64> {
        return db.fetch_one_internal(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 LIMIT ?1)").arg(quote_identifier(table)),
                                     {SqlValue(xlsx_max_data_rows() + 1)})
            .value()[0]
            .to_int();
    };
    return out;
}

// --- CSV -----------------------------------------------------------------------------

void export_csv(const QStringList& columns, const RowSource& rows, const QString& path, const QString& delimiter,
                const QString& decimal, const ProgressCallback& progress)
{
    // The delimiter must be exactly one UTF-16 unit, since the writer compares single units
    // against it.
    if (delimiter.size() != 1) throw ValueError(QStringLiteral("Das Trennzeichen muss genau ein Zeichen sein."));
    BufferedSaveFile file(path);
    std::string& out = file.buffer();
    // The byte-order mark goes first, ahead of the header row.
    out += "\xEF\xBB\xBF";
    // Any decimal text other than "," keeps the point.
    CsvWriter csv(out, delimiter[0].unicode(), decimal == QLatin1String(","));
    // Column names get the formula guard too, like texts from the data.
    csv.row(columns, [&](const QString& name) { csv.text_field(name, true); });
    std::vector<SqlValue> row;
    ProgressPulse pulse(progress);
    while (next_row(rows, row)) {
        csv.row(row, [&](const SqlValue& v) { csv.value_field(v); });
        // The buffered output is flushed to the file when due, after each row; only commit makes
        // the file appear.
        file.maybe_flush();
        pulse.tick();
    }
    file.commit();
}

void export_csv(const QStringList& columns, const std::vector<std::vector<SqlValue>>& rows, const QString& path,
                const QString& delimiter, const QString& decimal)
{
    export_csv(columns, rows_from(rows), path, delimiter, decimal);
}
