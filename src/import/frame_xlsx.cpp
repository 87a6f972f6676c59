// The workbook reader: one sheet's used range (cells by the XML scanner while the sheet
// is unzipped, never the whole sheet or a DOM of it) with the stored results of formula
// cells, and the calls for sheet names, the active sheet and uncomputed formulas.
#include "import/frame.h"
#include "import/frame_xlsx_book.h"
#include "common/utf8_text.h"

#include <QFile>
#include <charconv>
#include <cmath>
#include <limits>

using namespace frame_xlsx_detail;

namespace {

// --- cell values -------------------------------------------------------------------------------

long days_from_civil(int y, int m, int d)
{
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(long z, int* y, int* m, int* d)
{
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = static_cast<int>(yoe + era * 400 + (*m <= 2 ? 1 : 0));
}

// A serial number of a date-formatted cell as a value; false when it is no date.
bool append_serial(Series& out, double serial, DateKind kind, bool date1904)
{
    if (!std::isfinite(serial) || std::fabs(serial) > 3e6) return false;
    double day = std::floor(serial);
    auto ms = static_cast<qint64>(std::llround((serial - day) * 86400000.0));
    if (ms >= 86400000) {
        day += 1;
        ms -= 86400000;
    }
    DateTime dt;
    dt.hour = static_cast<int>(ms / 3600000);
    dt.minute = static_cast<int>(ms / 60000 % 60);
    dt.second = static_cast<int>(ms / 1000 % 60);
    dt.microsecond = static_cast<int>(ms % 1000 * 1000);
    // A time of day without a date: a time format, or day 0 of the 1900 system, which is no
    // date ("0 January 1900"). Day 0 of the 1904 system is 1 January 1904.
    if (serial >= 0 && serial < 1 && day == 0 && (kind == DateKind::Time || !date1904)) {
        const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
        QString t = two(dt.hour) + u':' + two(dt.minute) + u':' + two(dt.second);
        if (dt.microsecond) t += QStringLiteral(".%1").arg(dt.microsecond, 6, 10, QLatin1Char('0'));
        out.append_text(t.toStdString());
        return true;
    }
    long days = static_cast<long>(day);
    if (!date1904 && serial > 0 && serial < 60) days += 1;
    const long base = date1904 ? days_from_civil(1904, 1, 1) : days_from_civil(1899, 12, 30);
    civil_from_days(base + days, &dt.year, &dt.month, &dt.day);
    if (dt.year < 1 || dt.year > 9999) return false;
    out.append_datetime(dt, kind == DateKind::Date && !dt.has_time());
    return true;
}

// A text that may hold invalid UTF-8, repaired.
void append_clean_text(Series& out, std::string_view text)
{
    if (frame_detail::is_valid_utf8(text)) out.append_text(text);
    else out.append_text(utf8_text(text).toUtf8().toStdString());
}

// An ISO date cell (t="d").
void append_iso_date(Series& out, std::string_view text)
{
    static const QString formats[] = {QStringLiteral("%Y-%m-%dT%H:%M:%S.%f"), QStringLiteral("%Y-%m-%dT%H:%M:%S"),
                                      QStringLiteral("%Y-%m-%dT%H:%M"), QStringLiteral("%Y-%m-%d")};
    QString t = QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
    if (t.endsWith(u'Z')) t.chop(1);
    for (size_t i = 0; i < std::size(formats); ++i) {
        if (const std::optional<DateTime> dt = parse_datetime(t, formats[i])) {
            out.append_datetime(*dt, i == 3);
            return;
        }
    }
    if (t.isEmpty()) out.append_missing();
    else append_clean_text(out, text);
}

// A number cell: whole when its text has no point and no exponent (of any size), else a real;
// a date when its format shows one.
void append_number(Series& out, std::string_view text, DateKind kind, bool date1904)
{
    const std::string_view t = trim_utf8(text);
    if (t.empty()) {
        out.append_missing();
        return;
    }
    const bool real = t.find_first_of(".eE") != std::string_view::npos;
    const char* b = t.data();
    const char* e = b + t.size();
    if (*b == '+') ++b;
    if (!real && is_whole_text(t)) {
        qint64 v = 0;
        const auto res = std::from_chars(b, e, v);
        if (res.ec == std::errc() && res.ptr == e) {
            if (kind != DateKind::None && append_serial(out, double(v), kind, date1904)) return;
            out.append_whole(v);
            return;
        }
        out.append_whole_digits(Cell::whole_digits(QString::fromLatin1(b, e - b)).text_value().toStdString());
        return;
    }
    double d = 0;
    const auto res = std::from_chars(b, e, d);
    if (res.ec != std::errc() || res.ptr != e) {
        append_clean_text(out, text);
        return;
    }
    if (kind != DateKind::None && append_serial(out, d, kind, date1904)) return;
    out.append_real(d);
}

// "AB12" → column 27 (0-based), row 12; false for a malformed reference.
bool parse_reference(std::string_view ref, int* col, qint64* row)
{
    size_t i = 0;
    int c = 0;
    while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        c = c * 26 + ((ref[i] >= 'a' ? ref[i] - 'a' : ref[i] - 'A') + 1);
        if (c > MAX_COLUMNS) return false;
        ++i;
    }
    if (i == 0) return false;
    qint64 r = 0;
    const size_t digits_at = i;
    while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9') {
        r = r * 10 + (ref[i] - '0');
        if (r > MAX_ROWS) return false;
        ++i;
    }
    if (i != ref.size() || i == digits_at) return false;
    *col = c - 1;
    *row = r;
    return true;
}

// Column 27 (0-based), row 12 → "AB12".
QString cell_reference(int col, qint64 row)
{
    QString letters;
    for (int c = col + 1; c > 0; c = (c - 1) / 26) letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row);
}

bool parse_count(std::string_view text, qint64* out)
{
    const std::string_view t = trim_utf8(text);
    const auto res = std::from_chars(t.data(), t.data() + t.size(), *out);
    return !t.empty() && res.ec == std::errc() && res.ptr == t.data() + t.size();
}

// --- one sheet ---------------------------------------------------------------------------------

struct SheetReadOptions {
    std::optional<qsizetype> nrows;
    bool header = true;
    bool stop_at_uncomputed_formula = false;  // only look for a formula without a stored result
    // Read to the end of the sheet even when the rows asked for and the sheet's dimension
    // already settle the frame.
    bool full_pass = false;
    // Shared strings not loaded yet: note the highest index the rows asked for use and stop
    // once it is known whether they settle the frame (see settled()).
    bool probe_strings = false;
    // Only find the used range (see used_columns()); no values are kept.
    bool measure = false;
    // Hand the rows over in chunks of about this many bytes to `on_chunk` (with nrows none).
    qsizetype chunk_bytes = 0;
    const FrameChunk* on_chunk = nullptr;
    // The used range's columns when they are known before the rows are read (measured, or
    // stated by the sheet's dimension and checked as the cells come); none in chunks: the
    // dimension's.
    std::optional<std::pair<int, int>> columns;
};

// The columns that chunks of a sheet were cut to were not its used range after all (a
// dimension that the cells leave or do not fill): the chunks handed over are void.
struct SheetRangeChangedError {};

class SheetReader {
public:
    SheetReader(const std::vector<DateKind>& styles, const StringTable& strings, bool date1904, SheetReadOptions opt)
        : _styles(styles), _strings(strings), _date1904(date1904), _opt(opt)
    {
    }

    bool found_uncomputed() const { return _uncomputed; }
    // After a probe: whether the rows asked for settle the frame, and the shared strings they use.
    bool settled() const { return _settled; }
    size_t strings_needed() const { return _strings_needed; }

    void read(XmlEntry& entry)
    {
        frame_detail::XmlScanner& x = entry.scanner();
        _entry = &entry;
        read_cells(x);
        _xml_size = entry.bytes_read();
        _entry = nullptr;
        if (_opt.on_chunk) finish_chunks();
    }

    // After a measuring read: the first and last column of the used range, none without cells.
    std::optional<std::pair<int, int>> used_columns() const
    {
        if (_first_row < 0) return std::nullopt;
        return std::make_pair(_min_col, _max_col);
    }

    void read_cells(frame_detail::XmlScanner& x)
    {
        for (Token t; (t = x.next()) != Token::End;) {
            if (t == Token::StartElement) {
                start(x);
            } else if (t == Token::EndElement) {
                const std::string_view n = x.name();
                if (n == "c" && _in_cell) {
                    end_cell();
                    if (_uncomputed && _opt.stop_at_uncomputed_formula) return;
                } else if (n == "v") {
                    _in_v = false;
                } else if (n == "t") {
                    _in_t = false;
                } else if (n == "rPh") {
                    --_phonetic;
                } else if (n == "is") {
                    _in_is = false;
                } else if (n == "row" && !_in_cell && _opt.on_chunk) {
                    if (chunk_full()) hand_over(false);
                } else if (n == "row" && !_in_cell && _opt.nrows && !_opt.full_pass && !_opt.stop_at_uncomputed_formula
                           && rows_complete()) {
                    _settled = dimension_settles();
                    if (_settled || _opt.probe_strings) return;
                } else if (n == "sheetData") {
                    return;  // the rest holds no cells
                }
            } else if (t == Token::Text && _in_cell) {
                if (_in_v || (_in_is && _in_t && !_phonetic)) {
                    _value += x.text();
                    if (_value.size() > MAX_RAW_CELL_BYTES) refuse_cell_text(cell_name());
                }
            }
        }
    }

    Frame frame()
    {
        if (_first_row < 0) return Frame();
        qint64 rows = data_rows();
        if (_opt.nrows) rows = std::min<qint64>(rows, *_opt.nrows);
        rows = std::max<qint64>(rows, 0);
        check_fill(rows, _xml_size);
        return take_rows(rows);
    }

private:
    qint64 data_rows() const { return _last_row - _first_row + 1 - (_opt.header ? 1 : 0); }

    // The cells filled up with missing values must stay within the budget of the bytes read.
    void check_fill(qint64 rows, qint64 bytes) const
    {
        const int ncols = _max_col - _min_col + 1;
        const qint64 filled = qint64(ncols) * rows - _stored;
        if (filled > frame_detail::fill_budget(bytes))
            throw ReadError(QStringLiteral("Der benutzte Bereich des Arbeitsblatts ist zu groß (%1 Zeilen × %2 Spalten "
                                           "mit wenigen Werten).")
                                .arg(rows)
                                .arg(ncols));
    }

    QStringList column_names() const
    {
        QStringList names;
        for (int c = _min_col; c <= _max_col; ++c) {
            const size_t k = static_cast<size_t>(c);
            if (_opt.header) {
                const Cell name = k < _header.size() ? _header[k] : Cell();
                names.append(name.is_missing() ? QString(QLatin1String("")) : name.text_form());
            } else {
                names.append(QStringLiteral("Spalte_%1").arg(c - _min_col + 1));
            }
        }
        return names;
    }

    // The rows held (from the first not handed over) as a Frame, each column filled up to `rows`.
    Frame take_rows(qint64 rows)
    {
        std::vector<Series> data;
        data.reserve(static_cast<size_t>(_max_col - _min_col + 1));
        for (int c = _min_col; c <= _max_col; ++c) {
            const size_t k = static_cast<size_t>(c);
            Series s = k < _cols.size() ? std::move(_cols[k]) : Series();
            if (s.size() < rows) s.append_missing(rows - s.size());
            data.push_back(std::move(s));
        }
        _cols.clear();
        return Frame(column_names(), std::move(data), rows);
    }

    // --- chunks ---

    // The columns the chunks are cut to, fixed at the first cell with a value: given, or the
    // sheet's dimension; a sheet that states none is measured first.
    void fix_chunk_columns()
    {
        if (!_opt.columns) {
            if (!_dimension) throw SheetRangeChangedError();
            _opt.columns = std::make_pair(_dimension->first_col, _dimension->last_col);
        }
        _min_col = _opt.columns->first;
        _max_col = _opt.columns->second;
    }

    bool chunk_full() const
    {
        if (_first_row < 0) return false;
        // Cell content, and per cell its offset and kind.
        const qint64 cells = qint64(_max_col - _min_col + 1) * (data_rows() - _handed_rows);
        return _chunk_content + cells * 5 >= _opt.chunk_bytes;
    }

    void hand_over(bool last)
    {
        const qint64 rows = std::max<qint64>(data_rows() - _handed_rows, 0);
        if (rows == 0 && !last) return;
        // The same check as for a whole read: by the size the archive states until the end.
        check_fill(_handed_rows + rows, last ? _xml_size : std::max(_entry->bytes_read(), _entry->stated_size()));
        _chunk_content = 0;
        Frame chunk = take_rows(rows);
        _handed_rows += rows;
        ++_chunks_handed;
        (*_opt.on_chunk)(std::move(chunk));
    }

    void finish_chunks()
    {
        if (_first_row < 0) {
            (*_opt.on_chunk)(Frame());
            return;
        }
        if (_seen_min_col != _min_col || _seen_max_col != _max_col) throw SheetRangeChangedError();
        hand_over(true);
    }

public:
    qint64 chunks_handed() const { return _chunks_handed; }

private:
    void start(const frame_detail::XmlScanner& x)
    {
        const std::string_view n = x.name();
        if ((n == "c" || n == "row") && _in_cell) damaged(QStringLiteral("Zelle nicht abgeschlossen"));
        if (n == "c") {
            if (_row < 1) damaged(QStringLiteral("Zelle außerhalb einer Zeile"));
            int col = _col + 1;
            qint64 row = _row;
            if (x.attribute("r", &_attr) && !parse_reference(_attr, &col, &row)) {
                if (trim_utf8(_attr).empty()) damaged(QStringLiteral("leerer Zellbezug in Zeile %1").arg(_row));
                damaged(QStringLiteral("Zellbezug %1").arg(QString::fromUtf8(_attr.data(), qsizetype(_attr.size()))));
            }
            if (col >= MAX_COLUMNS)
                damaged(QStringLiteral("Zeile %1 hat Zellen hinter der letzten Spalte XFD").arg(_row));
            if (row != _row)
                damaged(QStringLiteral("Zelle %1 steht in Zeile %2").arg(cell_reference(col, row), QString::number(_row)));
            if (col <= _col) damaged(QStringLiteral("Zelle %1 nicht in Reihenfolge").arg(cell_reference(col, row)));
            _col = col;
            if (!x.attribute("t", &_type)) _type.clear();
            qint64 style = 0;
            if (!x.attribute("s", &_attr) || !parse_count(_attr, &style)) style = 0;
            _date_kind = style >= 0 && style < qint64(_styles.size()) ? _styles[size_t(style)] : DateKind::None;
            _value.clear();
            _in_cell = true;
            _has_v = _has_f = _in_v = _in_is = _in_t = false;
            _phonetic = 0;
        } else if (n == "row") {
            qint64 row = _row + 1;
            if (x.attribute("r", &_attr) && (!parse_count(_attr, &row) || row < 1 || row > MAX_ROWS)) {
                if (trim_utf8(_attr).empty()) damaged(QStringLiteral("leere Zeilennummer"));
                damaged(QStringLiteral("Zeilennummer %1").arg(QString::fromUtf8(_attr.data(), qsizetype(_attr.size()))));
            }
            if (row <= _row) damaged(QStringLiteral("Zeilen nicht in Reihenfolge"));
            _row = row;
            _col = -1;
        } else if (_in_cell) {
            if (n == "v") {
                _in_v = _has_v = true;
            } else if (n == "f") {
                _has_f = true;
            } else if (n == "is") {
                _in_is = true;
            } else if (n == "t" && _in_is) {
                _in_t = true;
            } else if (n == "rPh") {
                ++_phonetic;
            }
        } else if (n == "sheetData" && _row < 0) {
            _row = 0;
        } else if (n == "dimension" && _row < 0 && x.attribute("ref", &_attr)) {
            read_dimension(_attr);
        }
    }

    // The sheet's stated used range ("A1:F100" or "A1"); ignored when malformed.
    void read_dimension(std::string_view ref)
    {
        const size_t colon = ref.find(':');
        const std::string_view from = ref.substr(0, colon);
        const std::string_view to = colon == std::string_view::npos ? from : ref.substr(colon + 1);
        Dimension d;
        if (!parse_reference(from, &d.first_col, &d.first_row) || !parse_reference(to, &d.last_col, &d.last_row)) return;
        if (d.first_col > d.last_col || d.first_row > d.last_row) return;
        _dimension = d;
    }

    // All rows asked for are read: a value cell of a later row has been seen.
    bool rows_complete() const
    {
        return _first_row >= 0 && _last_row - _first_row + 1 - (_opt.header ? 1 : 0) >= *_opt.nrows;
    }

    // Whether the rows asked for settle the frame, so that the rest of the sheet is not read.
    // They do when the cells read so far reach the stated dimension's first and last column
    // and lie inside it: later cells (inside it too) widen nothing. A sheet without a
    // dimension (streaming writers leave it out), or with one that the cells leave, states
    // nothing: its preview is the used range of the rows asked for, and a column that starts
    // further down shows only in the import. A dimension wider than the cells read means more
    // columns below: then the whole sheet is read.
    bool dimension_settles() const
    {
        // The size check of frame() must not depend on how much of the sheet was read.
        const bool fits = qint64(_max_col - _min_col + 1) * *_opt.nrows <= frame_detail::fill_budget(0);
        if (!_dimension) return fits;
        const Dimension& d = *_dimension;
        if (_min_col < d.first_col || _max_col > d.last_col || _first_row < d.first_row || _last_row > d.last_row)
            return fits;
        return _min_col == d.first_col && _max_col == d.last_col && fits;
    }

    void end_cell()
    {
        _in_cell = false;
        const bool inline_text = _type == "inlineStr";
        const bool has_value = inline_text ? !_value.empty() : (_has_v && !_value.empty());
        if (_has_f && !has_value) _uncomputed = true;
        if (_opt.stop_at_uncomputed_formula) return;
        if (!has_value && !_has_f) return;  // an empty (styled) cell is not part of the used range
        if (_first_row < 0) {
            _first_row = _row;
            if (_opt.on_chunk) fix_chunk_columns();
        }
        if (_opt.on_chunk) {
            if (_col < _min_col || _col > _max_col) throw SheetRangeChangedError();
            _seen_min_col = std::min(_seen_min_col, _col);
            _seen_max_col = std::max(_seen_max_col, _col);
        } else {
            _min_col = std::min(_min_col, _col);
            _max_col = std::max(_max_col, _col);
        }
        _last_row = _row;
        if (_opt.measure) return;

        const bool header_row = _opt.header && _row == _first_row;
        const qint64 rel = _row - _first_row - (_opt.header ? 1 : 0);
        if (!header_row && _opt.nrows && rel >= *_opt.nrows) return;
        if (!has_value) return;  // a formula without a stored result is missing

        if (header_row) {
            Series single;
            append_value(single);
            if (_header.size() <= size_t(_col)) _header.resize(size_t(_col) + 1);
            _header[size_t(_col)] = single.at(0);
            return;
        }
        Series& target = column(_col);
        // Rows without a value in this column since its last one, counted over all chunks.
        qint64& next = _next_row[size_t(_col)];
        if (next < rel) {
            _padded += rel - next;
            if (_padded > frame_detail::fill_budget(_entry ? _entry->bytes_read() : 0))
                throw ReadError(QStringLiteral("Der benutzte Bereich des Arbeitsblatts ist zu groß (Zeile %1 mit wenigen "
                                               "Werten davor).")
                                    .arg(_row));
        }
        next = rel + 1;
        const qint64 local = rel - _handed_rows;
        if (target.size() < local) target.append_missing(local - target.size());
        const qsizetype before = target.byte_size();
        append_value(target);
        _chunk_content += target.byte_size() - before;
        ++_stored;
    }

    QString cell_name() const { return QStringLiteral("Die Zelle ") + cell_reference(_col, _row); }

    Series& column(int col)
    {
        if (_cols.size() <= size_t(col)) _cols.resize(size_t(col) + 1);
        if (_next_row.size() <= size_t(col)) _next_row.resize(size_t(col) + 1, 0);
        return _cols[size_t(col)];
    }

    void append_value(Series& out)
    {
        if (_type == "s" && _opt.probe_strings) {
            qint64 index = -1;
            if (parse_count(_value, &index) && index >= 0 && index < qint64(MAX_ROWS) * MAX_COLUMNS)
                _strings_needed = std::max(_strings_needed, size_t(index) + 1);
            out.append_missing();
        } else if (_type == "s") {
            qint64 index = -1;
            if (!parse_count(_value, &index) || index < 0 || size_t(index) >= _strings.size()
                || _strings.at(size_t(index)).empty())
                out.append_missing();
            else
                out.append_text(_strings.at(size_t(index)));
        } else if (_type == "inlineStr" || _type == "str" || _type == "e") {
            clean_ooxml_text(_value);
            check_cell_text(_value, [this] { return cell_name(); });
            out.append_text(_value);
        } else if (_type == "b") {
            const std::string_view v = trim_utf8(_value);
            if (v == "1" || v == "true") out.append_bool(true);
            else if (v == "0" || v == "false") out.append_bool(false);
            else out.append_missing();
        } else if (_type == "d") {
            append_iso_date(out, _value);
        } else {
            append_number(out, _value, _date_kind, _date1904);
        }
    }

    const std::vector<DateKind>& _styles;
    const StringTable& _strings;
    bool _date1904;
    SheetReadOptions _opt;
    qint64 _xml_size = 0;

    qint64 _row = -1;  // current row number (1-based); 0 inside sheetData before the first row
    int _col = -1;
    std::string _type, _attr, _value;
    DateKind _date_kind = DateKind::None;
    bool _in_cell = false, _has_v = false, _has_f = false, _in_v = false, _in_is = false, _in_t = false;
    int _phonetic = 0;
    bool _uncomputed = false;
    struct Dimension {
        int first_col = 0, last_col = 0;
        qint64 first_row = 0, last_row = 0;
    };
    std::optional<Dimension> _dimension;
    bool _settled = false;
    size_t _strings_needed = 0;

    qint64 _first_row = -1, _last_row = -1;
    int _min_col = MAX_COLUMNS, _max_col = -1;
    qint64 _stored = 0;
    qint64 _padded = 0;
    XmlEntry* _entry = nullptr;
    std::vector<Cell> _header;
    std::vector<Series> _cols;     // by column; in chunks the rows not handed over yet
    std::vector<qint64> _next_row;  // by column: the data row after its last value
    // Chunks: the columns the cells were seen in, the rows handed over, the bytes held.
    int _seen_min_col = MAX_COLUMNS, _seen_max_col = -1;
    qint64 _handed_rows = 0;
    qint64 _chunk_content = 0;
    qint64 _chunks_handed = 0;
};

struct OpenedSheet {
    Workbook book;
    const SheetEntry* sheet = nullptr;
};

Frame read_sheet(QIODevice& device, const std::optional<QString>& name, SheetReadOptions opt, bool* uncomputed,
                 const ReadProgress& progress)
{
    Zip zip(device);
    const Workbook book = read_workbook(zip);
    const SheetEntry* sheet = choose_sheet(book, name);
    if (!sheet) throw ReadError(QStringLiteral("Die Arbeitsmappe enthält kein Arbeitsblatt."));
    std::vector<DateKind> styles;
    StringTable strings;
    if (!opt.stop_at_uncomputed_formula) {
        styles = read_styles(zip, book.styles_path);
        size_t strings_needed = std::numeric_limits<size_t>::max();
        if (opt.nrows && !opt.full_pass) {
            // A preview of a large sheet needs only its first rows and the strings they use:
            // a probe of those rows tells whether they settle the frame.
            SheetReadOptions probe = opt;
            probe.probe_strings = true;
            SheetReader reader(styles, strings, book.date1904, probe);
            XmlEntry entry(zip, sheet->path);
            reader.read(entry);
            if (reader.settled()) strings_needed = reader.strings_needed();
        }
        read_shared_strings(zip, book.strings_path, strings, strings_needed);
    }
    SheetReader reader(styles, strings, book.date1904, opt);
    {
        XmlEntry entry(zip, sheet->path, progress);
        reader.read(entry);
    }
    if (uncomputed) *uncomputed = reader.found_uncomputed();
    return opt.stop_at_uncomputed_formula ? Frame() : reader.frame();
}

// The sheet in chunks. The columns come from the sheet's dimension, checked while the cells
// are read; a sheet without one, or whose cells turn out to leave or not fill it before any
// chunk was handed over, is measured by a first pass (values are not kept there).
void read_sheet_chunks(QIODevice& device, const std::optional<QString>& name, bool header, qsizetype chunk_bytes,
                       bool measure_first, const FrameChunk& on_chunk, const ReadProgress& progress)
{
    Zip zip(device);
    const Workbook book = read_workbook(zip);
    const SheetEntry* sheet = choose_sheet(book, name);
    if (!sheet) throw ReadError(QStringLiteral("Die Arbeitsmappe enthält kein Arbeitsblatt."));
    const std::vector<DateKind> styles = read_styles(zip, book.styles_path);
    StringTable strings;
    read_shared_strings(zip, book.strings_path, strings);
    SheetReadOptions opt;
    opt.header = header;
    opt.chunk_bytes = std::max<qsizetype>(1, chunk_bytes);
    opt.on_chunk = &on_chunk;
    const auto measure = [&] {
        SheetReadOptions m;
        m.measure = true;
        SheetReader reader(styles, strings, book.date1904, m);
        XmlEntry entry(zip, sheet->path);
        reader.read(entry);
        // A sheet without cells gives no columns; any pair does for its chunk.
        opt.columns = reader.used_columns().value_or(std::make_pair(0, 0));
    };
    bool measured = false;
    if (measure_first) measure(), measured = true;
    for (;;) {
        SheetReader reader(styles, strings, book.date1904, opt);
        try {
            XmlEntry entry(zip, sheet->path, progress);
            reader.read(entry);
            return;
        } catch (const SheetRangeChangedError&) {
            if (measured) damaged(sheet->path + QStringLiteral(": benutzter Bereich nicht eindeutig"));
            if (reader.chunks_handed() > 0) throw SheetRangeChanged();
        }
        measure();
        measured = true;
    }
}

template <typename Fn>
auto with_file(const QString& path, Fn fn)
{
    QFile file;
    frame_detail::open_file(file, path);
    return fn(file);
}

}  // namespace

Frame read_excel(QIODevice& device, std::optional<qsizetype> nrows, bool header, const std::optional<QString>& sheet,
                 const ReadProgress& progress)
{
    SheetReadOptions opt;
    opt.nrows = nrows;
    opt.header = header;
    return read_sheet(device, sheet, opt, nullptr, progress);
}

Frame read_excel(const QString& path, std::optional<qsizetype> nrows, bool header, const std::optional<QString>& sheet,
                 const ReadProgress& progress)
{
    return with_file(path, [&](QFile& f) { return read_excel(f, nrows, header, sheet, progress); });
}

void read_excel_chunks(QIODevice& device, bool header, const std::optional<QString>& sheet, qsizetype chunk_bytes,
                       const FrameChunk& on_chunk, const ReadProgress& progress, bool measure_first)
{
    read_sheet_chunks(device, sheet, header, chunk_bytes, measure_first, on_chunk, progress);
}

void read_excel_chunks(const QString& path, bool header, const std::optional<QString>& sheet, qsizetype chunk_bytes,
                       const FrameChunk& on_chunk, const ReadProgress& progress, bool measure_first)
{
    with_file(path, [&](QFile& f) {
        read_excel_chunks(f, header, sheet, chunk_bytes, on_chunk, progress, measure_first);
        return 0;
    });
}

QStringList excel_sheet_names(QIODevice& device)
{
    Zip zip(device);
    QStringList names;
    for (const SheetEntry& s : read_workbook(zip).sheets)
        if (!s.path.isEmpty()) names.append(s.name);
    return names;
}

QStringList excel_sheet_names(const QString& path)
{
    return with_file(path, [](QFile& f) { return excel_sheet_names(f); });
}

std::optional<QString> excel_active_sheet_name(QIODevice& device)
{
    Zip zip(device);
    const Workbook book = read_workbook(zip);
    const SheetEntry* sheet = choose_sheet(book, std::nullopt);
    if (!sheet) return std::nullopt;
    return sheet->name;
}

std::optional<QString> excel_active_sheet_name(const QString& path)
{
    return with_file(path, [](QFile& f) { return excel_active_sheet_name(f); });
}

bool excel_has_uncomputed_formulas(QIODevice& device, const std::optional<QString>& sheet, const ReadProgress& progress)
{
    SheetReadOptions opt;
    opt.stop_at_uncomputed_formula = true;
    bool found = false;
    read_sheet(device, sheet, opt, &found, progress);
    return found;
}

bool excel_has_uncomputed_formulas(const QString& path, const std::optional<QString>& sheet, const ReadProgress& progress)
{
    return with_file(path, [&](QFile& f) { return excel_has_uncomputed_formulas(f, sheet, progress); });
}


Frame frame_xlsx_detail::read_excel_full_pass(QIODevice& device, std::optional<qsizetype> nrows, bool header,
                                              const std::optional<QString>& sheet)
{
    SheetReadOptions opt;
    opt.nrows = nrows;
    opt.header = header;
    opt.full_pass = true;
    return read_sheet(device, sheet, opt, nullptr, {});
}
