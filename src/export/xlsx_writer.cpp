// The XLSX writer: one sheet in constant-memory mode.
#include "export/export_writers.h"

#include <QFile>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#include <xlsxwriter.h>

#if !defined(_WIN32)
#include <locale.h>
#endif

#include "common/number_display.h"
#include "database/background_job.h"
#include "database/file_replacement.h"
#include "database/progress.h"
#include "database/sql_utils.h"
#include "export/export_writers_detail.h"

using namespace export_detail;
using namespace export_internal;

namespace {

std::optional<qint64> sheet_row_limit;  // set by the test seam

QString xlsx_error_text(lxw_error err)
{
    return QStringLiteral("Fehler beim Schreiben der Excel-Datei: %1").arg(QString::fromUtf8(lxw_strerror(err)));
}

QString column_label(int col, const QStringList& columns)
{
    return col < columns.size() ? columns[col] : QString::number(col + 1);
}

QString nul_error_text(qint64 row, int col, const QStringList& columns)
{
    return QStringLiteral("Der Text in Zeile %1, Spalte „%2“ enthält ein Nullzeichen (NUL); "
                          "dieses Zeichen kann eine Excel-Zelle nicht aufnehmen.")
        .arg(row)
        .arg(column_label(col, columns));
}

QString cell_error_text(lxw_error err, qint64 row, int col, const QStringList& columns)
{
    const QString column = column_label(col, columns);
    if (err == LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED)
        return QStringLiteral("Der Text in Zeile %1, Spalte „%2“ ist länger als 32.767 Zeichen; "
                              "so lange Texte fasst eine Excel-Zelle nicht.")
            .arg(row)
            .arg(column);
    if (err == LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE)
        return QStringLiteral("Die Daten passen nicht in ein Excel-Arbeitsblatt (höchstens %1 Datenzeilen und "
                              "%2 Spalten).")
            .arg(display_count(xlsx_max_data_rows()), display_count(LXW_COL_MAX));
    return xlsx_error_text(err);
}

QString too_many_rows_text()
{
    return QStringLiteral("Die Daten passen nicht in ein Excel-Arbeitsblatt: Es sind mehr als %1 Zeilen, und mehr "
                          "Datenzeilen fasst ein Blatt nicht. Es wurde nichts geschrieben; für so viele Zeilen eignet "
                          "sich der CSV-Export.")
        .arg(display_count(xlsx_max_data_rows()));
}

// Length in code points, stopping early once it exceeds `limit`.
qsizetype code_points_over(QStringView s, qsizetype limit)
{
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

constexpr qsizetype kMaxColumnWidth = 50;
constexpr qint64 kMaxExactInteger = 999999999999999;  // 15 digits
constexpr qsizetype kWidthPadding = 4;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The writer stores control characters as "_xHHHH_", which spreadsheet programs read back
// as the character; a text that holds such a sequence itself gets its "_" escaped as
// "_x005F_", so that it reads back as written.
void escape_literal_escapes(std::string& utf8)
{
    if (utf8.find("_x") == std::string::npos) return;
    std::string out;
    out.reserve(utf8.size() + 16);
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '_' && i + 6 < utf8.size() && utf8[i + 1] == 'x' && is_hex(utf8[i + 2]) && is_hex(utf8[i + 3])
            && is_hex(utf8[i + 4]) && is_hex(utf8[i + 5]) && utf8[i + 6] == '_')
            out += "_x005F";
        out += utf8[i];
    }
    utf8.swap(out);
}

// The writer prints numbers (cell values, column widths) with the C library, which follows
// the desktop's locale once the application object set it ("10,5" under German): XLSX
// wants "10.5" whatever the locale. Holds the C locale on the calling thread for its life.
class CNumbers {
public:
    CNumbers()
    {
#if !defined(_WIN32)
        static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        if (c_locale) _previous = uselocale(c_locale);
#endif
    }
    ~CNumbers()
    {
#if !defined(_WIN32)
        if (_previous) uselocale(_previous);
#endif
    }
    CNumbers(const CNumbers&) = delete;
    CNumbers& operator=(const CNumbers&) = delete;

private:
#if !defined(_WIN32)
    locale_t _previous = locale_t(nullptr);
#endif
};

// Runs workbook_close, which zips the whole workbook, on a thread of its own while the
// calling thread gives `progress` a turn now and then. Gives the result and errno.
std::pair<lxw_error, int> close_workbook(lxw_workbook* book, const ProgressCallback& progress)
{
    return run_async(
        [book] {
            const CNumbers c_numbers;  // the sheet's column widths are printed here
            errno = 0;
            const lxw_error err = workbook_close(book);
            return std::pair<lxw_error, int>(err, errno);
        },
        progress);
}

// A workbook whose file is only written by close(); a failed export still closes it (to
// free it), and the caller then removes the file.
class XlsxBook {
public:
    XlsxBook(const QString& file, const QString& target) : _file(file), _target(target)
    {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = nullptr;
        options.use_zip64 = LXW_FALSE;
        const QByteArray name = QFile::encodeName(file);
        _book = workbook_new_opt(name.constData(), &options);
        if (!_book) throw ExportError(xlsx_error_text(LXW_ERROR_MEMORY_MALLOC_FAILED));
    }
    ~XlsxBook()
    {
        if (_book) workbook_close(_book);
    }
    lxw_workbook* get() const { return _book; }
    void close(const ProgressCallback& progress)
    {
        lxw_workbook* b = _book;
        _book = nullptr;
        const auto [err, error_number] = close_workbook(b, progress);
        if (err != LXW_NO_ERROR)
            throw ExportError(file_write_message(_target, library_write_reason(_file, error_number, xlsx_error_text(err))));
    }

private:
    lxw_workbook* _book = nullptr;
    QString _file;
    QString _target;
};

// Writes the cells of one sheet and measures the column widths on the way.
class SheetWriter {
public:
    SheetWriter(lxw_workbook* book, const QStringList& columns, const QString& sheet_name) : _columns(columns)
    {
        const QByteArray title = _sheet_title(sheet_name).toUtf8();
        const lxw_error err = workbook_validate_sheet_name(book, title.constData());
        if (err != LXW_NO_ERROR) throw ExportError(xlsx_error_text(err));
        _sheet = workbook_add_worksheet(book, title.constData());
        _header = workbook_add_format(book);
        _date = workbook_add_format(book);
        _datetime = workbook_add_format(book);
        if (!_sheet || !_header || !_date || !_datetime) throw ExportError(xlsx_error_text(LXW_ERROR_MEMORY_MALLOC_FAILED));
        format_set_bold(_header);
        format_set_font_color(_header, 0xFFFFFF);
        format_set_pattern(_header, LXW_PATTERN_SOLID);
        format_set_bg_color(_header, 0x1565C0);
        format_set_align(_header, LXW_ALIGN_CENTER);
        format_set_align(_header, LXW_ALIGN_VERTICAL_CENTER);
        format_set_num_format(_date, "yyyy-mm-dd");
        format_set_num_format(_datetime, "yyyy-mm-dd hh:mm:ss");
    }

    void header()
    {
        if (_columns.size() > LXW_COL_MAX) fail(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, 0, 0);
        _widths.resize(size_t(_columns.size()));
        for (int c = 0; c < _columns.size(); ++c) {
            text(0, lxw_col_t(c), _columns[c], _header);
            _widths[size_t(c)] = code_points_over(_columns[c], kMaxColumnWidth);
        }
    }

    // Row `r` (1 = first data row) of values.
    void row(lxw_row_t r, const std::vector<SqlValue>& values)
    {
        if (qint64(r) > xlsx_max_data_rows() || values.size() > size_t(LXW_COL_MAX))
            fail(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, r, 0);
        for (size_t i = 0; i < values.size(); ++i) {
            // Values beyond the last header column are written but not measured.
            qsizetype* width = i < _widths.size() && _widths[i] < kMaxColumnWidth ? &_widths[i] : nullptr;
            cell(r, lxw_col_t(i), values[i], width);
        }
    }

    // Some reals stand as formula cells (see put_back_exact_numbers).
    bool has_formula_numbers() const { return _formula_numbers; }

    void finish()
    {
        for (size_t c = 0; c < _widths.size(); ++c) {
            const double w = double(std::min(_widths[c] + kWidthPadding, kMaxColumnWidth));
            const lxw_error err = worksheet_set_column(_sheet, lxw_col_t(c), lxw_col_t(c), w, nullptr);
            if (err != LXW_NO_ERROR) throw ExportError(xlsx_error_text(err));
        }
    }

private:
    [[noreturn]] void fail(lxw_error err, lxw_row_t r, lxw_col_t c) const
    {
        throw ExportError(cell_error_text(err, qint64(r) + 1, int(c), _columns));
    }
    void check(lxw_error err, lxw_row_t r, lxw_col_t c) const
    {
        if (err != LXW_NO_ERROR) fail(err, r, c);
    }
    void text(lxw_row_t r, lxw_col_t c, QStringView s, lxw_format* format)
    {
        _utf8.clear();
        append_utf8(_utf8, s);
        // The writer takes C strings: a NUL would silently end the text.
        if (std::memchr(_utf8.data(), 0, _utf8.size()))
            throw ExportError(nul_error_text(qint64(r) + 1, int(c), _columns));
        escape_literal_escapes(_utf8);
        check(worksheet_write_string(_sheet, r, c, _utf8.c_str(), format), r, c);
    }

    void cell(lxw_row_t r, lxw_col_t c, const SqlValue& v, qsizetype* width)
    {
        switch (v.type()) {
        case SqlValue::Type::Null: return;
        case SqlValue::Type::Integer: {
            const qint64 n = std::get<qint64>(v.raw());
            // A spreadsheet number keeps 15 significant digits: a longer integer (an ID, an
            // account number) would come back changed, so it is written as its digits.
            const bool exact = n <= kMaxExactInteger && n >= -kMaxExactInteger;
            if (exact) check(worksheet_write_number(_sheet, r, c, static_cast<double>(n), nullptr), r, c);
            if (!exact || (width && *width < 20)) {  // no integer text is longer
                char buf[24];
                const qsizetype digits = qsizetype(std::to_chars(buf, buf + sizeof buf, n).ptr - buf);
                if (!exact) text(r, c, QString::fromLatin1(buf, digits), nullptr);
                if (width) *width = std::max(*width, digits);
            }
            return;
        }
        case SqlValue::Type::Real: {
            const double d = std::get<double>(v.raw());
            if (width && *width >= 24) width = nullptr;  // no real text is longer
            const bool exact = std::isfinite(d) && xlsx_prints_exactly(d);
            if (width || !exact) _number_text = real_text(d);
            if (exact) {
                check(worksheet_write_number(_sheet, r, c, d, nullptr), r, c);
            } else if (std::isfinite(d)) {
                // The number's exact text, made a number cell again by put_back_exact_numbers.
                check(worksheet_write_formula_num(_sheet, r, c, _number_text.toLatin1().constData(), nullptr, d), r, c);
                _formula_numbers = true;
            } else {
                text(r, c, _number_text, nullptr);  // no infinity in a number cell
            }
            if (width) *width = std::max(*width, _number_text.size());
            return;
        }
        case SqlValue::Type::Text: {
            const QString& s = std::get<QString>(v.raw());
            std::optional<IsoDateTime> dt;
            if (!_is_potential_spreadsheet_formula(v)) dt = _parse_iso_datetime(s);
            // Excel's calendar starts in 1900; older dates stay texts.
            if (dt && dt->year >= 1900) {
                lxw_datetime x{dt->year, dt->month, dt->day, dt->hour, dt->minute, dt->second};
                check(worksheet_write_datetime(_sheet, r, c, &x, dt->has_time ? _datetime : _date), r, c);
            } else {
                text(r, c, s, nullptr);
            }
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

    const QStringList& _columns;
    lxw_worksheet* _sheet = nullptr;
    lxw_format* _header = nullptr;
    lxw_format* _date = nullptr;
    lxw_format* _datetime = nullptr;
    std::vector<qsizetype> _widths;
    std::string _utf8;
    QString _number_text;
    bool _formula_numbers = false;
};

// Gives whether some reals stand as formula cells.
bool write_xlsx_file(const QStringList& columns, const RowSource& rows, const QString& file, const QString& target,
                     const QString& sheet_name, const ProgressCallback& progress)
{
    const CNumbers c_numbers;  // constant-memory mode prints each number as it is written
    XlsxBook book(file, target);
    SheetWriter sheet(book.get(), columns, sheet_name);
    sheet.header();
    std::vector<SqlValue> row;
    lxw_row_t r = 0;
    ProgressPulse pulse(progress);
    while (next_row(rows, row)) {
        sheet.row(++r, row);
        pulse.tick();
    }
    sheet.finish();
    book.close(progress);
    return sheet.has_formula_numbers();
}

}  // namespace

qint64 xlsx_max_data_rows()
{
    return sheet_row_limit.value_or(qint64(LXW_ROW_MAX) - 1);
}

namespace export_testing {
void limit_sheet_rows(std::optional<qint64> rows)
{
    sheet_row_limit = rows;
}
}  // namespace export_testing

void export_xlsx(const QStringList& columns, const RowSource& rows, const QString& path, const QString& sheet_name,
                 const ProgressCallback& progress, const RowCount& count)
{
    if (count) {
        if (const std::optional<qint64> n = count(); n && *n > xlsx_max_data_rows()) throw ExportError(too_many_rows_text());
    }
    // The workbook is written into a temporary file beside the target, which replaces the
    // target only once the whole workbook is written.
    FileReplacement file(path);
    try {
        file.create_empty();  // gives the file system's reason when the folder is not writable
        if (write_xlsx_file(columns, rows, file.temp_path(), file.target(), sheet_name, progress))
            put_back_exact_numbers(file, progress);
        file.commit();
    } catch (const FileWriteError& e) {
        throw ExportError(e.message());
    }
}

void export_xlsx(const QStringList& columns, const std::vector<std::vector<SqlValue>>& rows, const QString& path,
                 const QString& sheet_name)
{
    export_xlsx(columns, rows_from(rows), path, sheet_name);
}
