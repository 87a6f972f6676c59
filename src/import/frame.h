#pragma once
// The import's own small table: a Frame of named columns, each a Series of cell values,
// the missing-value rule, the reading of numbers and dates from text, and the CSV and
// XLSX readers. No database here.
//
// Cells are kept compact: a Series holds one byte buffer for all its cells (UTF-8 text,
// whole numbers as 8 bytes or, beyond 64 bits, as their decimal digits, reals as 8 bytes),
// one end offset and one kind byte per cell. No QString per cell.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "database/errors.h"

class QFile;
class QIODevice;

// A file that cannot be read as asked; the message is German and ready to show.
class ReadError : public KalventoError {
public:
    using KalventoError::KalventoError;
};

// Progress of a reader: bytes (or for a workbook sheet, bytes of its XML) done and the
// total, -1 when unknown.
using ReadProgress = std::function<void(qint64 done, qint64 total)>;

enum class CellKind : quint8 { Missing, Text, Whole, BigWhole, Real, Bool, Date, DateTime };

struct DateTime {
    int year = 1900, month = 1, day = 1, hour = 0, minute = 0, second = 0, microsecond = 0;
    bool has_time() const { return hour || minute || second || microsecond; }
    bool operator==(const DateTime& o) const = default;
};

// One cell value, for callers that look at single cells (previews, tests, messages).
class Cell {
public:
    Cell() = default;  // missing
    static Cell text(const QString& s);
    static Cell whole(qint64 v);
    // A whole number of any size as its decimal digits, with "-" in front when negative.
    static Cell whole_digits(const QString& digits);
    static Cell real(double v);
    static Cell boolean(bool v);
    static Cell date(int year, int month, int day);
    static Cell datetime(const DateTime& dt);

    CellKind kind() const { return _kind; }
    bool is_missing() const { return _kind == CellKind::Missing; }
    bool is_whole() const { return _kind == CellKind::Whole || _kind == CellKind::BigWhole; }
    bool is_date_like() const { return _kind == CellKind::Date || _kind == CellKind::DateTime; }
    // The text of a Text cell, the digits of a BigWhole cell.
    const QString& text_value() const { return _text; }
    qint64 whole_value() const { return _whole; }
    double real_value() const { return _real; }
    bool bool_value() const { return _whole != 0; }
    const DateTime& datetime_value() const { return _dt; }
    // Text form: a text unchanged, numbers as their shortest text, True/False, ISO dates;
    // a null QString for a missing value.
    QString text_form() const;

    bool operator==(const Cell& o) const;

private:
    CellKind _kind = CellKind::Missing;
    QString _text;
    qint64 _whole = 0;
    double _real = 0;
    DateTime _dt;
};

// A boolean per value of a Series.
using Mask = std::vector<bool>;

class Series {
public:
    Series() = default;
    static Series from_cells(const std::vector<Cell>& cells);

    qsizetype size() const { return static_cast<qsizetype>(_kinds.size()); }
    bool empty() const { return _kinds.empty(); }
    CellKind kind(qsizetype i) const { return _kinds[static_cast<size_t>(i)]; }
    // The stored bytes of a cell: UTF-8 of a text, the digits of a BigWhole.
    std::string_view bytes(qsizetype i) const
    {
        const size_t b = i ? _ends[static_cast<size_t>(i) - 1] : 0;
        return std::string_view(_data.data() + b, _ends[static_cast<size_t>(i)] - b);
    }
    qint64 whole(qsizetype i) const;
    double real(qsizetype i) const;
    bool boolean(qsizetype i) const { return bytes(i)[0] != 0; }
    DateTime datetime(qsizetype i) const;
    Cell at(qsizetype i) const;
    // Row position of the value: 0 … n−1 unless the Series was filtered.
    qint64 position(qsizetype i) const { return _positions.empty() ? i : _positions[static_cast<size_t>(i)]; }
    // The missing-value rule for one value.
    bool is_na(qsizetype i) const;
    QString text_form(qsizetype i) const;

    // Building.
    void reserve(qsizetype cells, qsizetype bytes);
    void append(const Cell& c);
    void append_from(const Series& other, qsizetype i);
    void append_missing(qsizetype n = 1);
    void append_text(std::string_view utf8);
    void append_whole(qint64 v);
    void append_whole_digits(std::string_view digits);
    void append_real(double v);
    void append_bool(bool v);
    void append_datetime(const DateTime& dt, bool date_only);
    // A text cell assembled in parts (the CSV reader); an empty one is missing.
    void begin_cell() { _cell_start = _data.size(); }
    void add_bytes(const char* p, size_t n) { _data.append(p, n); }
    void add_byte(char c) { _data.push_back(c); }
    void end_text_cell() { _end_cell(_data.size() == _cell_start ? CellKind::Missing : CellKind::Text); }
    // Bytes held (buffers, offsets, kinds); bytes of cell content.
    qsizetype memory() const;
    qsizetype byte_size() const { return static_cast<qsizetype>(_data.size()); }

    // Operations of the import.
    Mask isna() const;
    Mask notna() const;
    Series dropna() const;
    Series filter(const Mask& mask) const;
    Series head(qsizetype n) const;
    std::vector<Cell> tolist() const;
    // Text forms; a missing value stays missing.
    Series astype_text() const;
    // Missing by the rule stays missing, a whole number unchanged, a real its whole part,
    // anything else missing.
    Series astype_whole() const;
    // Texts lose surrounding white space; other values unchanged.
    Series str_strip() const;
    // Plain replacement in texts; other values unchanged.
    Series str_replace(const QString& before, const QString& after) const;
    // Dates and date-times formatted with the strftime pattern; anything else missing.
    Series dt_strftime(const QString& pattern) const;
    Series map(const std::function<Cell(const Cell&)>& fn) const;

private:
    void _end_cell(CellKind kind);
    void _push_fixed(CellKind kind, const void* p, size_t n);

    std::string _data;
    std::vector<quint32> _ends;
    std::vector<CellKind> _kinds;
    std::vector<qint64> _positions;  // empty: 0 … n−1
    size_t _cell_start = 0;
};

class Frame {
public:
    Frame() = default;
    // Columns shorter than the longest are filled up with missing values; `rows` (when not
    // -1) sets the row count, also of a Frame without columns.
    Frame(QStringList columns, std::vector<Series> data, qsizetype rows = -1);

    const QStringList& columns() const { return _columns; }
    // Replaces the names; the list must have as many names as there are columns.
    void set_columns(const QStringList& names);
    qsizetype row_count() const { return _rows; }
    qsizetype column_count() const { return _columns.size(); }
    bool has_column(const QString& name) const { return _index.contains(name); }
    // The column of that name (the first one); throws std::out_of_range for an unknown name.
    const Series& column(const QString& name) const;
    const Series& column_at(qsizetype i) const { return _data[static_cast<size_t>(i)]; }
    // An existing column gets the values; a new name is appended as the last column.
    void set_column(const QString& name, Series values);
    // Inserts a column; rows beyond the values get a missing value.
    void insert(qsizetype position, const QString& name, Series values);
    Frame head(qsizetype n) const;
    // Only these columns in this order; a name the Frame lacks gives a column of missing values.
    Frame select_columns(const QStringList& names) const;
    // The values of one row, in column order.
    std::vector<Cell> row(qsizetype i) const;
    qsizetype memory() const;
    // Moves the columns of these names (those that exist, in this order) into a new Frame;
    // this one is left empty.
    Frame take_columns(const QStringList& names);

private:
    qsizetype _index_of(const QString& name) const { return _index.value(name, -1); }
    void _reindex();

    QStringList _columns;
    QHash<QString, qsizetype> _index;  // name → position of its first column
    std::vector<Series> _data;
    qsizetype _rows = 0;
};

// --- values ---------------------------------------------------------------------------------

// The missing-value rule: missing, a real NaN, or a text that is empty after trimming white
// space or exactly "nan", "NaN", "NA", "None", "none".
bool _is_na_val(const Cell& value);
bool is_na_text(std::string_view utf8);
// Unicode white space trimmed from both ends of UTF-8 text.
std::string_view trim_utf8(std::string_view s);

QString datetime_text(const DateTime& dt);  // "%Y-%m-%d %H:%M:%S" and ".ffffff" when not zero
QString date_text(const DateTime& dt);      // "%Y-%m-%d"
bool valid_date(int year, int month, int day);
// strftime of the directives %Y %m %d %H %M %S %f %y %j %b %B %a %A %p %I %%.
QString format_datetime(const DateTime& dt, const QString& pattern);

// Numbers: a value that counts as missing gives missing; commas become points; an optional
// sign and digits give that whole number with every digit; otherwise a finite decimal
// number, whole when whole and its text had no point; anything else missing (so are NaN
// and infinite values).
Series to_numeric(const Series& values);
Cell to_numeric_value(const Cell& value);
// to_numeric of a file whose decimal mark is a comma: in a text, points between groups of
// three digits are thousands separators ("1.234.567,5", "-1.234"; not "1.23,4", "12.34" or
// "0.123"), and a comma counts as a point.
Series to_numeric_decimal_comma(const Series& values);
// Whether a text (trimmed) holds such thousands points.
bool has_thousands_points(std::string_view text);
// Reads a number from text as the type guess does: nan, inf and infinity read too.
bool reads_as_float(std::string_view text);
// Only an optional sign and ASCII digits (surrounding white space allowed).
bool is_whole_text(std::string_view text);

// Dates: missing stays missing, date-times unchanged, dates at midnight; other values by
// their trimmed text form against `format` (when not empty), then "%d.%m.%Y", "%Y-%m-%d",
// "%d/%m/%Y", "%Y-%m-%d %H:%M:%S", "%d.%m.%Y %H:%M:%S", "%Y-%m-%dT%H:%M:%S".
Series to_datetime(const Series& values, const QString& format);
// One text against one strptime format, the whole text.
std::optional<DateTime> parse_datetime(QStringView text, QStringView format);

// --- readers --------------------------------------------------------------------------------

// Limits of the CSV reader, stated in its refusals: the fields of the first record (SQLite's
// column limit of a table), the bytes of one field (as UTF-8).
constexpr qsizetype MAX_CSV_COLUMNS = 2000;
constexpr qsizetype MAX_CSV_FIELD_BYTES = 10'000'000;

// Reads delimited text: decoded with `encoding` (undecodable bytes become U+FFFD, a byte-order
// mark at the start is dropped), split by the CSV rules with `delimiter` (exactly one
// character) and the double quote. With a row limit, reading stops after that many data rows.
Frame read_csv(QIODevice& device, const QString& delimiter, const QString& encoding,
               std::optional<qsizetype> nrows, bool header, const ReadProgress& progress = {});
Frame read_csv(const QString& path, const QString& delimiter = QStringLiteral(";"),
               const QString& encoding = QStringLiteral("utf-8"), std::optional<qsizetype> nrows = std::nullopt,
               bool header = true, const ReadProgress& progress = {});
// Receives the rows of a file chunk by chunk: every chunk has all the columns (their names
// as the file gives them) and the next rows in file order, positions from 0.
using FrameChunk = std::function<void(Frame&& chunk)>;
// Reads delimited text as read_csv() does, handing the rows over in chunks of about
// `chunk_bytes` of cell content (a row is never split), so that only one chunk is held. The
// last chunk may have no rows; a file without records gives one Frame without columns.
void read_csv_chunks(QIODevice& device, const QString& delimiter, const QString& encoding, bool header,
                     qsizetype chunk_bytes, const FrameChunk& on_chunk, const ReadProgress& progress = {});
void read_csv_chunks(const QString& path, const QString& delimiter, const QString& encoding, bool header,
                     qsizetype chunk_bytes, const FrameChunk& on_chunk, const ReadProgress& progress = {});
// Whether `encoding` names an encoding the CSV reader knows.
bool known_encoding(const QString& encoding);

// Reads one worksheet's used range (the named sheet, or the active one when the name is
// none or unknown); formula cells give their stored result. With a row limit, a sheet whose
// dimension states no (right) used range is read only up to the rows asked for.
Frame read_excel(QIODevice& device, std::optional<qsizetype> nrows, bool header,
                 const std::optional<QString>& sheet, const ReadProgress& progress = {});
Frame read_excel(const QString& path, std::optional<qsizetype> nrows = std::nullopt, bool header = true,
                 const std::optional<QString>& sheet = std::nullopt, const ReadProgress& progress = {});
// Reads one worksheet as read_excel() does, handing the rows over in chunks as
// read_csv_chunks() does. The chunks' columns come from the sheet's stated dimension where it
// has one, else from a first pass that measures the used range (`measure_first` asks for
// that pass in any case). Throws SheetRangeChanged when chunks were handed over and the
// cells then showed that the dimension was not the used range: the caller discards them and
// reads again with `measure_first`.
void read_excel_chunks(QIODevice& device, bool header, const std::optional<QString>& sheet, qsizetype chunk_bytes,
                       const FrameChunk& on_chunk, const ReadProgress& progress = {}, bool measure_first = false);
void read_excel_chunks(const QString& path, bool header, const std::optional<QString>& sheet, qsizetype chunk_bytes,
                       const FrameChunk& on_chunk, const ReadProgress& progress = {}, bool measure_first = false);
// Thrown past every std::exception handler: no failure, a request to read again.
struct SheetRangeChanged {};
QStringList excel_sheet_names(const QString& path);
QStringList excel_sheet_names(QIODevice& device);
std::optional<QString> excel_active_sheet_name(const QString& path);
std::optional<QString> excel_active_sheet_name(QIODevice& device);
// Whether the sheet holds a formula cell without a stored result (`progress` may throw to stop).
bool excel_has_uncomputed_formulas(const QString& path, const std::optional<QString>& sheet = std::nullopt,
                                   const ReadProgress& progress = {});
bool excel_has_uncomputed_formulas(QIODevice& device, const std::optional<QString>& sheet = std::nullopt,
                                   const ReadProgress& progress = {});

namespace frame_detail {
// Cells that a reader may add beyond what the file itself spells out (rows filled up with
// missing values): 4 Mi plus 8 per byte read. Stops a tiny file from filling gigabytes.
qsizetype fill_budget(qint64 bytes_read);
// Digits with an optional sign (trimmed, digits only) in text form: no "+", no leading zeros.
std::string normalized_whole_digits(std::string_view digits);
// Appends a whole double as a whole number (beyond 64 bits with its exact digits).
void append_whole_double(Series& out, double d);
// Opens a file for reading; a missing or unreadable file throws ReadError.
QFile& open_file(QFile& file, const QString& path);
// Appends a code point as UTF-8; a surrogate or one beyond U+10FFFF as U+FFFD.
void append_utf8(std::string& out, char32_t cp);
}  // namespace frame_detail
