/*
 * Writes query results to CSV and XLSX files and shapes single values for spreadsheets and SQL
 * scripts. Rows arrive through a RowSource callable that fills a vector and returns false at the
 * end: rows_from wraps in-memory vectors, rows_from_cursor wraps a database cursor, and
 * table_rows_for_export selects the exportable columns of a table or view. export_csv streams
 * through CsvWriter into a BufferedSaveFile. export_xlsx writes through SheetWriter and XlsxBook
 * (libxlsxwriter) into a temporary file that is renamed over the target only after the workbook
 * has closed. Helpers guard text that starts like a formula, parse ISO dates into date cells and
 * clean sheet titles, and ask_csv_decimal asks which decimal separator to use.
 */
#include "ui/export_manager.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QSpacerItem>
#include <QRandomGenerator>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include <xlsxwriter.h>

#include "database/sql_utils.h"
#include "ui/dialog_seam.h"
#include "ui/export_manager_detail.h"

namespace export_detail {

// Text that starts with any of these characters may be read as a formula by a spreadsheet; such
// text is prefixed with an apostrophe on the CSV paths.
const QString FORMULA_PREFIXES = QStringLiteral("=+-@\t\r\n");

bool _is_potential_spreadsheet_formula(const SqlValue& value)
{
    if (!value.is_text()) return false;
    const QString& s = std::get<QString>(value.raw());
    // Only the first character counts: "-5" and "@x" match, "a=b" does not, and empty text never
    // does.
    return !s.isEmpty() && FORMULA_PREFIXES.contains(s.front());
}

SqlValue _csv_safe_value(const SqlValue& value)
{
    // Example: text "=SUM(A1)" becomes "'=SUM(A1)"; numbers, NULL and blobs pass through
    // unchanged.
    if (_is_potential_spreadsheet_formula(value)) return SqlValue(QLatin1Char('\'') + std::get<QString>(value.raw()));
    return value;
}

// Renders one value as an SQLite literal: NULL, integers in decimal, reals via real_text, text in
// single quotes with doubled apostrophes, and blobs as X'..' in upper-case hex.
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
    case SqlValue::Type::Text: {
        QString s = std::get<QString>(value.raw());
        s.replace(QLatin1Char('\''), QStringLiteral("''"));
        if (!s.contains(QLatin1Char('\r'))) return QLatin1Char('\'') + s + QLatin1Char('\'');
        // The sqlite3 shell drops a CR before a line feed when it reads a script, so a CR is
        // written as char(13) between the quoted pieces.
        QStringList tokens;
        // Example: a, CR, b'c becomes 'a' || char(13) || 'b''c'. Empty pieces are dropped, so a
        // lone CR yields just char(13) and two CRs yield char(13) || char(13).
        const QStringList pieces = s.split(QLatin1Char('\r'));
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (i) tokens << QStringLiteral("char(13)");
            if (!pieces[i].isEmpty()) tokens << QLatin1Char('\'') + pieces[i] + QLatin1Char('\'');
        }
        return tokens.join(QStringLiteral(" || "));
    }
    case SqlValue::Type::Blob:
        return QStringLiteral("X'") + QString::fromLatin1(std::get<QByteArray>(value.raw()).toHex().toUpper())
               + QLatin1Char('\'');
    }
    return QStringLiteral("NULL");
}

namespace {

// Reads `count` decimal digits starting at `from`; any non-digit fails and leaves *out untouched.
// The range must lie inside s.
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

// Gregorian rule: February 29 is accepted in 2000 (divisible by 400) but not in 1900 (divisible by
// 100 but not by 400).
bool valid_date(int y, int m, int d)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || m < 1 || m > 12 || d < 1) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + ((m == 2 && leap) ? 1 : 0);
}

// Needs at least 10 characters; both callers check the length before calling.
bool parse_date_part(QStringView s, IsoDateTime* out)
{
    if (s[4] != u'-' || s[7] != u'-') return false;
    return read_digits(s, 0, 4, &out->year) && read_digits(s, 5, 2, &out->month) && read_digits(s, 8, 2, &out->day)
           && valid_date(out->year, out->month, out->day);
}

}  // namespace

// Accepts a bare date of exactly 10 characters, or a date with a time of day; surrounding
// whitespace is trimmed first. Example: "…T07:08:09.25" yields hour 7, minute 8 and 9.25 seconds,
// with has_time set.
std::optional<IsoDateTime> _parse_iso_datetime(const QString& text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text[b].isSpace()) ++b;
    while (e > b && text[e - 1].isSpace()) --e;
    const QStringView s = QStringView(text).mid(b, e - b);
    IsoDateTime out;
    // has_time keeps its IsoDateTime default here, so the caller formats the result as a plain
    // date.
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
    // A seconds value of 60 is rejected along with other out-of-range fields.
    if (out.hour > 23 || out.minute > 59 || sec > 59) return std::nullopt;
    out.second = sec;
    if (s.size() > 19) {
        // A dot with no digits after it fails, as does any character other than a dot at position
        // 19.
        if (s[19] != u'.' || s.size() == 20) return std::nullopt;
        double scale = 0.1;
        for (qsizetype i = 20; i < s.size(); ++i) {
            const char16_t c = s[i].unicode();
            if (c < '0' || c > '9') return std::nullopt;
            // Digits after the sixth are still checked but no longer added: ".1234567" adds
            // 0.123456.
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
    // Only empty input ends here, because every input character is either kept or replaced.
    if (out.isEmpty()) out = QStringLiteral("Export");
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
    // Three bytes per UTF-16 unit is the worst case: a surrogate pair uses two units for four
    // bytes. The string is trimmed to the bytes actually written at the end.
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
                // Example: U+1F600 arrives as D83D DE00; (0x3D << 10) + 0x200 + 0x10000 = 0x1F600,
                // which is then written as four bytes.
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

QString file_error_text(const QString& path, const QString& reason)
{
    // The German message shows the path with native separators and puts the reason on a second
    // line.
    return QStringLiteral("Die Datei „%1“ konnte nicht geschrieben werden:\n%2").arg(QDir::toNativeSeparators(path), reason);
}

}  // namespace export_internal

using namespace export_internal;

namespace {

void append_int(std::string& out, qint64 v)
{
    // 24 bytes hold the longest qint64 text, the 20 characters of the minimum value including its
    // sign.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

// --- CSV -----------------------------------------------------------------------------------

class CsvWriter {
public:
    // Appends CSV to a string owned by the caller. Fields are separated by delim_ and quoted when
    // they contain the delimiter, a quote or a line break, and each row ends with CRLF.
    // decimal_comma_ swaps the point in reals for a comma.
    CsvWriter(std::string& out, char16_t delimiter, bool decimal_comma)
        : out_(out), delim_(delimiter), decimal_comma_(decimal_comma)
    {
    }

    // With guard set, formula-like text gets an apostrophe. The prefix is written first; if
    // quoting turns out to be needed, the output is cut back to start and rewritten with the
    // apostrophe inside the quotes. Example: with a comma delimiter, =1,2 becomes "'=1,2".
    void text_field(QStringView s, bool guard)
    {
        const size_t start = out_.size();
        const bool prefix = guard && !s.isEmpty() && FORMULA_PREFIXES.contains(s.front());
        if (prefix) out_ += '\'';
        if (needs_quotes(s)) {
            out_.resize(start);
            out_ += '"';
            if (prefix) out_ += '\'';
            qsizetype from = 0;
            for (qsizetype i = 0; i < s.size(); ++i) {
                if (s[i] == u'"') {
                    // Each quote is copied along with the text before it and then doubled by one
                    // extra quote, so a"b becomes "a""b".
                    append_utf8(out_, s.mid(from, i + 1 - from));
                    out_ += '"';
                    from = i + 1;
                }
            }
            append_utf8(out_, s.mid(from));
            out_ += '"';
            return;
        }
        append_utf8(out_, s);
    }

    void value_field(const SqlValue& v)
    {
        switch (v.type()) {
        // NULL writes an empty field; row() turns it into "" when it is the only field.
        case SqlValue::Type::Null: return;
        case SqlValue::Type::Integer: append_int(out_, std::get<qint64>(v.raw())); return;
        case SqlValue::Type::Real: {
            QString t = real_text(std::get<double>(v.raw()));
            // The real goes through text_field so that a comma delimiter quotes it, as in "3,14".
            // The guard is off so that a minus sign does not get an apostrophe.
            if (decimal_comma_) t.replace(QLatin1Char('.'), QLatin1Char(','));
            text_field(t, false);
            return;
        }
        case SqlValue::Type::Text: text_field(std::get<QString>(v.raw()), true); return;
        case SqlValue::Type::Blob: text_field(value_text(v), false); return;
        }
    }

    // Writes one row from any sequence, calling field to append each element. It serves both the
    // header (a QStringList) and the data rows.
    template <typename Seq, typename Field>
    void row(const Seq& values, Field field)
    {
        const size_t start = out_.size();
        bool first = true;
        for (const auto& v : values) {
            if (!first) append_delimiter();
            first = false;
            field(v);
        }
        // A row of one empty field must not read as an empty line.
        if (values.size() == 1 && out_.size() == start) out_ += "\"\"";
        out_ += "\r\n";
    }

private:
    // Only the delimiter, a double quote, CR and LF force quoting; leading or trailing blanks do
    // not.
    bool needs_quotes(QStringView s) const
    {
        for (const QChar c : s) {
            const char16_t u = c.unicode();
            if (u == delim_ || u == u'"' || u == u'\r' || u == u'\n') return true;
        }
        return false;
    }
    void append_delimiter()
    {
        // A delimiter outside ASCII is appended as its UTF-8 bytes.
        if (delim_ < 0x80) out_ += static_cast<char>(delim_);
        else append_utf8(out_, QStringView(&delim_, 1));
    }

    std::string& out_;
    char16_t delim_;
    bool decimal_comma_;
};

// --- XLSX ----------------------------------------------------------------------------------

QString xlsx_error_text(lxw_error err)
{
    return QStringLiteral("Fehler beim Schreiben der Excel-Datei: %1").arg(QString::fromUtf8(lxw_strerror(err)));
}

// row is the 1-based sheet row, counting the header as row 1; a column past the header names is
// shown by its 1-based number.
QString cell_error_text(lxw_error err, qint64 row, int col, const QStringList& columns)
{
    const QString column = col < columns.size() ? columns[col] : QString::number(col + 1);
    if (err == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED)
        return QStringLiteral("Der Text in Zeile %1, Spalte „%2“ ist länger als 32.767 Zeichen; "
                              "so lange Texte fasst eine Excel-Zelle nicht.")
            .arg(row)
            .arg(column);
    // The row limit shown leaves out the header row, hence LXW_ROW_MAX - 1.
    if (err == LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE)
        return QStringLiteral("Die Daten passen nicht in ein Excel-Arbeitsblatt (höchstens %1 Datenzeilen und "
                              "%2 Spalten).")
            .arg(LXW_ROW_MAX - 1)
            .arg(LXW_COL_MAX);
    return xlsx_error_text(err);
}

// Length in code points, stopping early once it exceeds `limit`.
qsizetype code_points_over(QStringView s, qsizetype limit)
{
    // Short texts are counted exactly by subtracting one per low surrogate. Longer texts are
    // scanned only until the count passes limit, so the result then stops at limit + 1: limit 50
    // on a 1000-letter text gives 51.
    if (s.size() <= limit) {
        qsizetype n = s.size();
        for (const QChar c : s)
            if (c.isLowSurrogate()) --n;
        return n;
    }
    qsizetype n = 0;
    for (const QChar c : s) {
        if (!c.isLowSurrogate()) ++n;
        if (n > limit) break;
    }
    return n;
}

// Column widths are in characters: the longest measured text plus 4, capped at 50.
constexpr qsizetype kMaxColumnWidth = 50;
constexpr qsizetype kWidthPadding = 4;

// A workbook whose file is only written by close(); a failed export still closes it (to
// free it) and then removes the file.
class XlsxBook {
public:
    // constant_memory makes libxlsxwriter write each row out as it goes, so cells must be written
    // in ascending row order; write_xlsx_file writes them that way. A null workbook is reported as
    // a memory error.
    XlsxBook(const QString& file)
    {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = nullptr;
        options.use_zip64 = LXW_FALSE;
        const QByteArray name = QFile::encodeName(file);
        book_ = workbook_new_opt(name.constData(), &options);
        if (!book_) throw ExportError(xlsx_error_text(LXW_ERROR_MEMORY_MALLOC_FAILED));
    }
    // After a failed export the destructor closes the workbook to free it, and any error from that
    // close is dropped.
    ~XlsxBook()
    {
        if (book_) workbook_close(book_);
    }
    lxw_workbook* get() const { return book_; }
    void close()
    {
        // book_ is cleared before closing, so the destructor never closes the workbook a second
        // time, even when this close throws.
        lxw_workbook* b = book_;
        book_ = nullptr;
        const lxw_error err = workbook_close(b);
        if (err != LXW_NO_ERROR) throw ExportError(xlsx_error_text(err));
    }

private:
    lxw_workbook* book_ = nullptr;
};

// Writes the cells of one sheet and measures the column widths on the way.
class SheetWriter {
public:
    // The cleaned title is validated before the sheet is added, so a bad name gives a readable
    // error. The header, date and date-time formats are created here. columns_ is a reference, so
    // the list must outlive the writer.
    SheetWriter(lxw_workbook* book, const QStringList& columns, const QString& sheet_name) : columns_(columns)
    {
        const QByteArray title = _sheet_title(sheet_name).toUtf8();
        const lxw_error err = workbook_validate_sheet_name(book, title.constData());
        if (err != LXW_NO_ERROR) throw ExportError(xlsx_error_text(err));
        sheet_ = workbook_add_worksheet(book, title.constData());
        header_ = workbook_add_format(book);
        date_ = workbook_add_format(book);
        datetime_ = workbook_add_format(book);
        if (!sheet_ || !header_ || !date_ || !datetime_) throw ExportError(xlsx_error_text(LXW_ERROR_MEMORY_MALLOC_FAILED));
        format_set_bold(header_);
        format_set_font_color(header_, 0xFFFFFF);
        format_set_pattern(header_, LXW_PATTERN_SOLID);
        format_set_bg_color(header_, 0x1565C0);
        format_set_align(header_, LXW_ALIGN_CENTER);
        format_set_align(header_, LXW_ALIGN_VERTICAL_CENTER);
        format_set_num_format(date_, "yyyy-mm-dd");
        format_set_num_format(datetime_, "yyyy-mm-dd hh:mm:ss");
    }

    // Must run before row(): it fills row 0 and sizes widths_, which decides which data columns
    // are measured.
    void header()
    {
        if (columns_.size() > LXW_COL_MAX) fail(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, 0, 0);
        widths_.resize(size_t(columns_.size()));
        for (int c = 0; c < columns_.size(); ++c) {
            text(0, lxw_col_t(c), columns_[c], header_);
            widths_[size_t(c)] = code_points_over(columns_[c], kMaxColumnWidth);
        }
    }

    // Row `r` (1 = first data row) of values.
    void row(lxw_row_t r, const std::vector<SqlValue>& values)
    {
        // Rows at or past LXW_ROW_MAX, or rows wider than LXW_COL_MAX, stop the export before any
        // of their cells is written.
        if (r >= LXW_ROW_MAX || values.size() > size_t(LXW_COL_MAX)) fail(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, r, 0);
        for (size_t i = 0; i < values.size(); ++i) {
            // Values beyond the last header column are written but not measured.
            qsizetype* width = i < widths_.size() && widths_[i] < kMaxColumnWidth ? &widths_[i] : nullptr;
            cell(r, lxw_col_t(i), values[i], width);
        }
    }

    void finish()
    {
        // Runs after all rows: a longest value of 10 characters gives width 14, and anything from
        // 46 characters up gives 50.
        for (size_t c = 0; c < widths_.size(); ++c) {
            const double w = double(std::min(widths_[c] + kWidthPadding, kMaxColumnWidth));
            const lxw_error err = worksheet_set_column(sheet_, lxw_col_t(c), lxw_col_t(c), w, nullptr);
            if (err != LXW_NO_ERROR) throw ExportError(xlsx_error_text(err));
        }
    }

private:
    [[noreturn]] void fail(lxw_error err, lxw_row_t r, lxw_col_t c) const
    {
        throw ExportError(cell_error_text(err, qint64(r) + 1, int(c), columns_));
    }
    void check(lxw_error err, lxw_row_t r, lxw_col_t c) const
    {
        if (err != LXW_NO_ERROR) fail(err, r, c);
    }
    void text(lxw_row_t r, lxw_col_t c, QStringView s, lxw_format* format)
    {
        // utf8_ is reused for every cell to avoid a fresh allocation per text.
        utf8_.clear();
        append_utf8(utf8_, s);
        check(worksheet_write_string(sheet_, r, c, utf8_.c_str(), format), r, c);
    }

    void cell(lxw_row_t r, lxw_col_t c, const SqlValue& v, qsizetype* width)
    {
        switch (v.type()) {
        case SqlValue::Type::Null: return;
        case SqlValue::Type::Integer: {
            const qint64 n = std::get<qint64>(v.raw());
            check(worksheet_write_number(sheet_, r, c, static_cast<double>(n), nullptr), r, c);
            if (width && *width < 20) {  // no integer text is longer
                char buf[24];
                *width = std::max(*width, qsizetype(std::to_chars(buf, buf + sizeof buf, n).ptr - buf));
            }
            return;
        }
        case SqlValue::Type::Real: {
            const double d = std::get<double>(v.raw());
            if (width && *width >= 24) width = nullptr;  // no real text is longer
            // real_text is formatted only when it is needed: for measuring, or for a non-finite
            // value that is written as text.
            if (width || !std::isfinite(d)) number_text_ = real_text(d);
            if (std::isfinite(d)) check(worksheet_write_number(sheet_, r, c, d, nullptr), r, c);
            else text(r, c, number_text_, nullptr);  // no infinity in a number cell
            if (width) *width = std::max(*width, number_text_.size());
            return;
        }
        case SqlValue::Type::Text: {
            const QString& s = std::get<QString>(v.raw());
            std::optional<IsoDateTime> dt;
            // Formula-like text never becomes a date. A tab followed by an ISO date would
            // otherwise be trimmed by the parser and turned into a date cell.
            if (!_is_potential_spreadsheet_formula(v)) dt = _parse_iso_datetime(s);
            // Excel's calendar starts in 1900; older dates stay texts.
            if (dt && dt->year >= 1900) {
                lxw_datetime x{dt->year, dt->month, dt->day, dt->hour, dt->minute, dt->second};
                check(worksheet_write_datetime(sheet_, r, c, &x, dt->has_time ? datetime_ : date_), r, c);
            } else {
                text(r, c, s, nullptr);
            }
            // The s.size() test skips counting when even the UTF-16 length cannot beat the current
            // width.
            if (width && s.size() > *width) *width = std::max(*width, code_points_over(s, kMaxColumnWidth));
            return;
        }
        case SqlValue::Type::Blob: {
            const QString t = value_text(v);
            text(r, c, t, nullptr);
            if (width) *width = std::max(*width, code_points_over(t, kMaxColumnWidth));
            return;
        }
        }
    }

    const QStringList& columns_;
    lxw_worksheet* sheet_ = nullptr;
    lxw_format* header_ = nullptr;
    lxw_format* date_ = nullptr;
    lxw_format* datetime_ = nullptr;
    std::vector<qsizetype> widths_;
    std::string utf8_;
    QString number_text_;
};

void write_xlsx_file(const QStringList& columns, const RowSource& rows, const QString& file,
                     const QString& sheet_name)
{
    // The steps run in a fixed order: the header sizes widths_, data rows are numbered from 1
    // below it, and finish sets the widths before close writes the file. If anything throws,
    // XlsxBook's destructor still closes the workbook.
    XlsxBook book(file);
    SheetWriter sheet(book.get(), columns, sheet_name);
    sheet.header();
    std::vector<SqlValue> row;
    lxw_row_t r = 0;
    while (rows(row)) sheet.row(++r, row);
    sheet.finish();
    book.close();
}

}  // namespace

// --- row sources ---------------------------------------------------------------------------

RowSource rows_from(const std::vector<std::vector<SqlValue>>& rows)
{
    size_t next = 0;
    // The callable copies each row out and holds rows by reference, so the vector must outlive it;
    // next counts the rows handed out so far.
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
    // The cursor is moved into a shared_ptr so the copyable std::function can hold it; reading
    // stops when fetchone returns no row.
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
QStringList export_columns(sqlite3* raw, const QString& table, bool stored_only)
{
    QStringList names;
    Cursor c = SqlRunner::run(raw, QStringLiteral("SELECT name, hidden FROM pragma_table_xinfo(?1)"), {table});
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
    // An empty name list yields an empty string.
    return quoted.join(QStringLiteral(", "));
}

sqlite3* raw_of(DatabaseManager& db)
{
    // Throws when no database is open; the null check also covers a missing raw handle.
    db._require_open();
    sqlite3* raw = db.raw_connection();
    if (!raw) throw DatabaseError(QStringLiteral("Keine aktive Datenbankverbindung."));
    return raw;
}

}  // namespace export_internal

ExportRows table_rows_for_export(DatabaseManager& db, const QString& table)
{
    sqlite3* raw = raw_of(db);
    // Checking existence first turns a missing name into a clear error instead of an SQL failure.
    // The cursor is closed before the next queries run.
    Cursor check = SqlRunner::run(
        raw, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type IN ('table', 'view') AND name = ?1"), {table});
    if (!check.fetchone()) throw ValueError(QStringLiteral("Tabelle nicht gefunden: ") + table);
    check.close();
    const QStringList names = export_columns(raw, table, false);
    ExportRows out = rows_from_cursor(SqlRunner::run(
        raw, QStringLiteral("SELECT %1 FROM %2").arg(select_list(names), quote_identifier(table))));
    // The column names come from table_xinfo and match the select list one to one.
    out.columns = names;
    return out;
}

// --- CSV and XLSX --------------------------------------------------------------------------

void export_csv(const QStringList& columns, const RowSource& rows, const QString& path, const QString& delimiter,
                const QString& decimal)
{
    // Exactly one UTF-16 unit is accepted as the delimiter.
    if (delimiter.size() != 1) throw ValueError(QStringLiteral("Das Trennzeichen muss genau ein Zeichen sein."));
    BufferedSaveFile file(path);
    std::string& out = file.buffer();
    // A UTF-8 byte order mark lets spreadsheet programs detect the encoding.
    out += "\xEF\xBB\xBF";
    CsvWriter csv(out, delimiter[0].unicode(), decimal == QLatin1String(","));
    // Header names are guarded too, so a column named =x is written as '=x.
    csv.row(columns, [&](const QString& name) { csv.text_field(name, true); });
    std::vector<SqlValue> row;
    while (rows(row)) {
        csv.row(row, [&](const SqlValue& v) { csv.value_field(v); });
        file.maybe_flush();
    }
    file.commit();
}

void export_csv(const QStringList& columns, const std::vector<std::vector<SqlValue>>& rows, const QString& path,
                const QString& delimiter, const QString& decimal)
{
    export_csv(columns, rows_from(rows), path, delimiter, decimal);
}

void export_xlsx(const QStringList& columns, const RowSource& rows, const QString& path, const QString& sheet_name)
{
    // The workbook is written into a temporary file beside the target, which replaces the
    // target only once the whole workbook is written.
    const QFileInfo target(path);
    // Example: target out.xlsx gives .out.xlsx.<hex>.tmp in the same folder, so the final rename
    // stays within one folder.
    const QString temp_path = target.absoluteDir().filePath(
        QStringLiteral(".%1.%2.tmp").arg(target.fileName()).arg(QRandomGenerator::global()->generate64(), 0, 16));
    struct RemoveOnExit {
        const QString& file;
        bool keep = false;
        ~RemoveOnExit()
        {
            if (!keep) QFile::remove(file);
        }
    } guard{temp_path};
    QFile probe(temp_path);  // gives the file system's reason when the folder is not writable
    if (!probe.open(QIODevice::WriteOnly)) throw ExportError(file_error_text(path, probe.errorString()));
    probe.close();
    write_xlsx_file(columns, rows, temp_path, sheet_name);
    std::error_code ec;
    // std::filesystem::rename replaces an existing target. On failure its message goes into the
    // error, and the guard deletes the temporary file.
    std::filesystem::rename(QFile::encodeName(temp_path).toStdString(), QFile::encodeName(path).toStdString(), ec);
    if (ec) throw ExportError(file_error_text(path, QString::fromLocal8Bit(ec.message())));
    guard.keep = true;
}

void export_xlsx(const QStringList& columns, const std::vector<std::vector<SqlValue>>& rows, const QString& path,
                 const QString& sheet_name)
{
    export_xlsx(columns, rows_from(rows), path, sheet_name);
}

// --- decimal question ----------------------------------------------------------------------

std::optional<QString> ask_csv_decimal(QWidget* parent)
{
    // A QMessageBox is built by hand to set button widths, then run through dialog_seam::exec so
    // tests can answer it. Returns "," or ".", or nullopt when cancelled.
    QMessageBox box(parent);
    box.setIcon(QMessageBox::NoIcon);
    box.setWindowTitle(QStringLiteral("CSV-Format wählen"));
    box.setText(QStringLiteral("Welches Zahlenformat soll die CSV-Datei verwenden?\n"
                               "\n"
                               "Deutsch\t Komma als Dezimaltrenner  (3,14)\n"
                               "\t\t für deutsches Excel\n"
                               "\n"
                               "International\t Punkt als Dezimaltrenner  (3.14)\n"
                               "\t\t für englisches Excel, Python, R"));
    box.setMinimumWidth(560);
    QPushButton* comma = box.addButton(QStringLiteral("Deutsch (Komma)"), QMessageBox::AcceptRole);
    QPushButton* point = box.addButton(QStringLiteral("International (Punkt)"), QMessageBox::ActionRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    comma->setMinimumWidth(150);
    point->setMinimumWidth(190);
    cancel->setMinimumWidth(130);
    box.setDefaultButton(comma);
    box.setEscapeButton(cancel);
    // A 560-pixel spacer in an extra grid row spanning all columns widens the layout; the step is
    // skipped when the layout is not a grid.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(560, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                      grid->columnCount());
    dialog_seam::exec(&box);
    // Escape is mapped to the cancel button, so only the two format buttons produce a value.
    if (box.clickedButton() == comma) return QStringLiteral(",");
    if (box.clickedButton() == point) return QStringLiteral(".");
    return std::nullopt;
}
