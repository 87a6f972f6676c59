/*
 * Stores imported table data compactly and implements the value rules the import applies to it. A
 * Cell is one standalone value. A Series packs all its cells into one byte buffer, with one 32-bit
 * end offset and one kind per cell; an optional list records each cell's original row position.
 * The transforming operations build a new Series, mostly by copying raw cell bytes with
 * append_from and then carrying the positions over. A Frame keeps named columns padded or cut to
 * one row count, plus a name-to-first-position index that must be rebuilt whenever names or
 * positions shift.
 */
#include "import/frame.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "database/sql_value.h"
#include "common/utf8_text.h"

namespace {

// Length of the Unicode white-space character at the start of s (Python's isspace set), 0 if none.
size_t space_at_front(std::string_view s)
{
    // Reads s[0] unchecked, so s must not be empty; trim_utf8 checks this before calling, and
    // space_at_back only passes non-empty tails.
    const auto c0 = static_cast<unsigned char>(s[0]);
    if (c0 == ' ' || (c0 >= 0x09 && c0 <= 0x0d) || (c0 >= 0x1c && c0 <= 0x1f)) return 1;
    // Bytes below 0xc2 are ASCII non-spaces, continuation bytes or invalid lead bytes, so none can
    // start a multi-byte space.
    if (c0 < 0xc2 || s.size() < 2) return 0;
    const auto c1 = static_cast<unsigned char>(s[1]);
    // The two-byte UTF-8 spaces are U+0085 and U+00A0.
    if (c0 == 0xc2) return (c1 == 0x85 || c1 == 0xa0) ? 2 : 0;
    if (s.size() < 3) return 0;
    const auto c2 = static_cast<unsigned char>(s[2]);
    // U+1680 is the only three-byte space with lead byte E1.
    if (c0 == 0xe1) return (c1 == 0x9a && c2 == 0x80) ? 3 : 0;
    if (c0 == 0xe2) {
        // Covers U+2000 to U+200A, U+2028, U+2029 and U+202F.
        if (c1 == 0x80) return (c2 <= 0x8a || c2 == 0xa8 || c2 == 0xa9 || c2 == 0xaf) ? 3 : 0;
        if (c1 == 0x81) return c2 == 0x9f ? 3 : 0;
        return 0;
    }
    if (c0 == 0xe3) return (c1 == 0x80 && c2 == 0x80) ? 3 : 0;
    return 0;
}

size_t space_at_back(std::string_view s)
{
    const auto last = static_cast<unsigned char>(s.back());
    // An ASCII last byte is a whole character by itself. Otherwise the last two or three bytes are
    // tested as one complete sequence; a tail starting on a continuation byte fails the lead-byte
    // test in space_at_front.
    if (last < 0x80) return space_at_front(s.substr(s.size() - 1));
    if (s.size() >= 2 && space_at_front(s.substr(s.size() - 2)) == 2) return 2;
    if (s.size() >= 3 && space_at_front(s.substr(s.size() - 3)) == 3) return 3;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// white space, missing values, text forms

std::string_view trim_utf8(std::string_view s)
{
    // Strips repeatedly from the front, then the back. The result is a view into the caller's
    // buffer, so that buffer must outlive it.
    while (!s.empty()) {
        const size_t n = space_at_front(s);
        if (!n) break;
        s.remove_prefix(n);
    }
    while (!s.empty()) {
        const size_t n = space_at_back(s);
        if (!n) break;
        s.remove_suffix(n);
    }
    return s;
}

bool is_na_text(std::string_view utf8)
{
    const std::string_view t = trim_utf8(utf8);
    // Matches are exact and case-sensitive after trimming: " NA " counts as missing, "na" and
    // "NAN" do not.
    return t.empty() || t == "nan" || t == "NaN" || t == "NA" || t == "None" || t == "none";
}

bool _is_na_val(const Cell& value)
{
    switch (value.kind()) {
    case CellKind::Missing: return true;
    case CellKind::Real: return std::isnan(value.real_value());
    // The temporary UTF-8 string lives until the end of the full expression, which covers the view
    // that is_na_text trims.
    case CellKind::Text: return is_na_text(value.text_value().toUtf8().toStdString());
    default: return false;
    }
}

bool valid_date(int year, int month, int day)
{
    // Years are limited to 1–9999. A month outside 1–12 is rejected here, before it could index
    // the table.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2000 is a leap year, 1900 is not, so 1900-02-29 is invalid and 2024-02-29 is
    // valid.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

QString date_text(const DateTime& dt)
{
    // Every field is zero-padded: year 5 gives "0005-01-01".
    return QStringLiteral("%1-%2-%3")
        .arg(dt.year, 4, 10, QLatin1Char('0'))
        .arg(dt.month, 2, 10, QLatin1Char('0'))
        .arg(dt.day, 2, 10, QLatin1Char('0'));
}

QString datetime_text(const DateTime& dt)
{
    QString s = date_text(dt) + QStringLiteral(" %1:%2:%3")
                                    .arg(dt.hour, 2, 10, QLatin1Char('0'))
                                    .arg(dt.minute, 2, 10, QLatin1Char('0'))
                                    .arg(dt.second, 2, 10, QLatin1Char('0'));
    // The fraction appears only when nonzero and is padded to six digits: 1500 µs gives ".001500".
    if (dt.microsecond) s += QStringLiteral(".%1").arg(dt.microsecond, 6, 10, QLatin1Char('0'));
    return s;
}

// ---------------------------------------------------------------------------------------------
// Cell

Cell Cell::text(const QString& s)
{
    Cell c;
    c._kind = CellKind::Text;
    c._text = s;
    return c;
}

Cell Cell::whole(qint64 v)
{
    Cell c;
    c._kind = CellKind::Whole;
    c._whole = v;
    return c;
}

Cell Cell::whole_digits(const QString& digits)
{
    // The check uses trimmed digits, but a value that fails it stays a Text cell holding the
    // untrimmed input.
    const std::string t = digits.trimmed().toStdString();
    if (!is_whole_text(t)) return text(digits);
    const std::string normal = frame_detail::normalized_whole_digits(t);
    qint64 v = 0;
    const auto res = std::from_chars(normal.data(), normal.data() + normal.size(), v);
    // The value fits 64 bits only if from_chars consumed every normalized digit. Otherwise, e.g.
    // "-9223372036854775809" (one below the minimum), the cell becomes BigWhole with those digits.
    if (res.ec == std::errc() && res.ptr == normal.data() + normal.size()) return whole(v);
    Cell c;
    c._kind = CellKind::BigWhole;
    c._text = QString::fromLatin1(normal.data(), static_cast<qsizetype>(normal.size()));
    return c;
}

Cell Cell::real(double v)
{
    Cell c;
    c._kind = CellKind::Real;
    c._real = v;
    return c;
}

Cell Cell::boolean(bool v)
{
    Cell c;
    c._kind = CellKind::Bool;
    // A Bool shares _whole (0 or 1) with Whole, which is what operator== compares.
    c._whole = v ? 1 : 0;
    return c;
}

Cell Cell::date(int year, int month, int day)
{
    Cell c;
    c._kind = CellKind::Date;
    // A date is stored as a DateTime at midnight.
    c._dt = DateTime{year, month, day, 0, 0, 0, 0};
    return c;
}

Cell Cell::datetime(const DateTime& dt)
{
    Cell c;
    c._kind = CellKind::DateTime;
    c._dt = dt;
    return c;
}

QString Cell::text_form() const
{
    switch (_kind) {
    case CellKind::Missing: return QString();
    case CellKind::Text:
    case CellKind::BigWhole: return _text;
    case CellKind::Whole: return QString::number(_whole);
    case CellKind::Real: return real_text(_real);
    case CellKind::Bool: return _whole ? QStringLiteral("True") : QStringLiteral("False");
    case CellKind::Date: return date_text(_dt);
    case CellKind::DateTime: return datetime_text(_dt);
    }
    return QString();
}

bool Cell::operator==(const Cell& o) const
{
    // Kinds must match, so Whole 1, Real 1.0 and Bool true all differ from one another.
    if (_kind != o._kind) return false;
    switch (_kind) {
    case CellKind::Missing: return true;
    case CellKind::Text:
    case CellKind::BigWhole: return _text == o._text;
    case CellKind::Whole:
    case CellKind::Bool: return _whole == o._whole;
    // Unlike IEEE comparison, two NaN cells are equal here.
    case CellKind::Real: return _real == o._real || (std::isnan(_real) && std::isnan(o._real));
    case CellKind::Date:
    case CellKind::DateTime: return _dt == o._dt;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Series

Series Series::from_cells(const std::vector<Cell>& cells)
{
    Series s;
    for (const Cell& c : cells) s.append(c);
    return s;
}

qint64 Series::whole(qsizetype i) const
{
    qint64 v = 0;
    // memcpy because cells sit at arbitrary offsets in a char buffer, where a direct qint64 read
    // could be misaligned. The cell must hold at least 8 bytes, i.e. be Whole.
    std::memcpy(&v, bytes(i).data(), sizeof v);
    return v;
}

double Series::real(qsizetype i) const
{
    double v = 0;
    std::memcpy(&v, bytes(i).data(), sizeof v);
    return v;
}

DateTime Series::datetime(qsizetype i) const
{
    DateTime dt;
    // Date and DateTime cells hold the raw bytes of the DateTime struct.
    std::memcpy(&dt, bytes(i).data(), sizeof dt);
    return dt;
}

Cell Series::at(qsizetype i) const
{
    switch (kind(i)) {
    case CellKind::Missing: return Cell();
    case CellKind::Text: {
        const std::string_view b = bytes(i);
        return Cell::text(utf8_text(b));
    }
    case CellKind::Whole: return Cell::whole(whole(i));
    case CellKind::BigWhole: {
        const std::string_view b = bytes(i);
        // Stored BigWhole digits never fit 64 bits, so re-parsing them through whole_digits yields
        // BigWhole again.
        return Cell::whole_digits(QString::fromLatin1(b.data(), static_cast<qsizetype>(b.size())));
    }
    case CellKind::Real: return Cell::real(real(i));
    case CellKind::Bool: return Cell::boolean(boolean(i));
    case CellKind::Date: {
        const DateTime dt = datetime(i);
        // Rebuilt through Cell::date, so the time fields come back as zero.
        return Cell::date(dt.year, dt.month, dt.day);
    }
    case CellKind::DateTime: return Cell::datetime(datetime(i));
    }
    return Cell();
}

bool Series::is_na(qsizetype i) const
{
    switch (kind(i)) {
    case CellKind::Missing: return true;
    case CellKind::Real: return std::isnan(real(i));
    // Applies the same rule as _is_na_val directly to the stored UTF-8, without building a
    // QString.
    case CellKind::Text: return is_na_text(bytes(i));
    default: return false;
    }
}

QString Series::text_form(qsizetype i) const
{
    switch (kind(i)) {
    case CellKind::Text: {
        const std::string_view b = bytes(i);
        return utf8_text(b);
    }
    case CellKind::BigWhole: {
        const std::string_view b = bytes(i);
        return QString::fromLatin1(b.data(), static_cast<qsizetype>(b.size()));
    }
    case CellKind::Whole: return QString::number(whole(i));
    // The remaining kinds are formatted through a temporary Cell.
    default: return at(i).text_form();
    }
}

void Series::reserve(qsizetype cells, qsizetype bytes)
{
    _ends.reserve(static_cast<size_t>(cells));
    _kinds.reserve(static_cast<size_t>(cells));
    _data.reserve(static_cast<size_t>(bytes));
}

void Series::_end_cell(CellKind kind)
{
    // Offsets are 32-bit, so a buffer end past 4 GiB cannot be recorded. The ReadError message is
    // German, as readers show it unchanged.
    if (_data.size() > std::numeric_limits<quint32>::max())
        throw ReadError(QStringLiteral("Eine Spalte der Datei ist zu groß für den Import (mehr als 4 GB Text)."));
    _ends.push_back(static_cast<quint32>(_data.size()));
    _kinds.push_back(kind);
}

void Series::_push_fixed(CellKind kind, const void* p, size_t n)
{
    // Fixed-size values are copied byte for byte; the readers above copy them back the same way.
    _data.append(static_cast<const char*>(p), n);
    _end_cell(kind);
}

void Series::append(const Cell& c)
{
    switch (c.kind()) {
    case CellKind::Missing: append_missing(); break;
    case CellKind::Text: append_text(c.text_value().toUtf8().toStdString()); break;
    case CellKind::Whole: append_whole(c.whole_value()); break;
    // The digits go back through append_whole_digits, which tests again whether they fit 64 bits.
    case CellKind::BigWhole: append_whole_digits(c.text_value().toStdString()); break;
    case CellKind::Real: append_real(c.real_value()); break;
    case CellKind::Bool: append_bool(c.bool_value()); break;
    case CellKind::Date: append_datetime(c.datetime_value(), true); break;
    case CellKind::DateTime: append_datetime(c.datetime_value(), false); break;
    }
}

void Series::append_from(const Series& other, qsizetype i)
{
    // Copies the bytes and kind only, never decoding them. Positions are not copied; each caller
    // decides what to do with them.
    const std::string_view b = other.bytes(i);
    _data.append(b.data(), b.size());
    _end_cell(other.kind(i));
}

void Series::append_missing(qsizetype n)
{
    // Missing cells take no bytes: n equal end offsets make each of their bytes() empty.
    const auto end = static_cast<quint32>(_data.size());
    _ends.insert(_ends.end(), static_cast<size_t>(n), end);
    _kinds.insert(_kinds.end(), static_cast<size_t>(n), CellKind::Missing);
}

void Series::append_text(std::string_view utf8)
{
    _data.append(utf8.data(), utf8.size());
    _end_cell(CellKind::Text);
}

void Series::append_whole(qint64 v) { _push_fixed(CellKind::Whole, &v, sizeof v); }

void Series::append_whole_digits(std::string_view digits)
{
    // Digits that fit 64 bits are kept as a plain whole number.
    qint64 v = 0;
    // from_chars must consume the whole input. Anything else, including a "+" sign, is stored
    // verbatim as BigWhole, so callers pass normalized digits.
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (res.ec == std::errc() && res.ptr == digits.data() + digits.size()) {
        append_whole(v);
        return;
    }
    _data.append(digits.data(), digits.size());
    _end_cell(CellKind::BigWhole);
}

void Series::append_real(double v) { _push_fixed(CellKind::Real, &v, sizeof v); }

void Series::append_bool(bool v)
{
    // One byte, read back by boolean() through bytes(i)[0].
    const char b = v ? 1 : 0;
    _push_fixed(CellKind::Bool, &b, 1);
}

void Series::append_datetime(const DateTime& dt, bool date_only)
{
    DateTime copy = dt;
    // Zeroing the time makes date-only cells built from different times compare equal.
    if (date_only) copy.hour = copy.minute = copy.second = copy.microsecond = 0;
    _push_fixed(date_only ? CellKind::Date : CellKind::DateTime, &copy, sizeof copy);
}

qsizetype Series::memory() const
{
    // Counts capacity rather than size, so memory reserved but unused is included.
    return static_cast<qsizetype>(_data.capacity() + _ends.capacity() * sizeof(quint32) + _kinds.capacity()
                                  + _positions.capacity() * sizeof(qint64));
}

Mask Series::isna() const
{
    Mask m(static_cast<size_t>(size()));
    for (qsizetype i = 0; i < size(); ++i) m[static_cast<size_t>(i)] = is_na(i);
    return m;
}

Mask Series::notna() const
{
    Mask m = isna();
    m.flip();
    return m;
}

Series Series::filter(const Mask& mask) const
{
    Series out;
    // Stops at the shorter of the Series and the mask: surplus mask entries are ignored, and cells
    // beyond the mask are dropped.
    for (qsizetype i = 0; i < size() && i < static_cast<qsizetype>(mask.size()); ++i) {
        if (!mask[static_cast<size_t>(i)]) continue;
        out.append_from(*this, i);
        // Always records positions. A mask {false, true, true} over three unfiltered cells gives
        // positions 1 and 2.
        out._positions.push_back(position(i));
    }
    return out;
}

Series Series::dropna() const { return filter(notna()); }

Series Series::head(qsizetype n) const
{
    Series out;
    // A negative n gives an empty Series.
    for (qsizetype i = 0; i < std::min(n, size()); ++i) {
        out.append_from(*this, i);
        // Without stored positions, the implicit 0…n−1 stays correct because head keeps a prefix.
        if (!_positions.empty()) out._positions.push_back(position(i));
    }
    return out;
}

std::vector<Cell> Series::tolist() const
{
    std::vector<Cell> out;
    out.reserve(static_cast<size_t>(size()));
    for (qsizetype i = 0; i < size(); ++i) out.push_back(at(i));
    return out;
}

Series Series::map(const std::function<Cell(const Cell&)>& fn) const
{
    Series out;
    // Each cell passes through a Cell. Since fn returns exactly one Cell per input, the copied
    // positions still line up.
    for (qsizetype i = 0; i < size(); ++i) out.append(fn(at(i)));
    out._positions = _positions;
    return out;
}

Series Series::astype_text() const
{
    Series out;
    out.reserve(size(), static_cast<qsizetype>(_data.size()));
    for (qsizetype i = 0; i < size(); ++i) {
        switch (kind(i)) {
        case CellKind::Missing: out.append_missing(); break;
        case CellKind::Text:
        // BigWhole digits become Text unchanged. Missing stays missing because it is appended as
        // Missing, not as an empty text.
        case CellKind::BigWhole: out.append_text(bytes(i)); break;
        default: out.append_text(text_form(i).toUtf8().toStdString()); break;
        }
    }
    out._positions = _positions;
    return out;
}

Series Series::astype_whole() const
{
    Series out;
    // Reserves eight bytes per cell, the size of a stored whole number.
    out.reserve(size(), size() * 8);
    for (qsizetype i = 0; i < size(); ++i) {
        switch (kind(i)) {
        case CellKind::Whole:
        case CellKind::BigWhole: out.append_from(*this, i); break;
        case CellKind::Real: {
            const double d = real(i);
            // Truncates toward zero, so -2.7 becomes -2. NaN and infinities become missing.
            if (std::isfinite(d)) frame_detail::append_whole_double(out, std::trunc(d));
            else out.append_missing();
            break;
        }
        // Texts, bools and dates all become missing, even a text such as "5".
        default: out.append_missing(); break;
        }
    }
    out._positions = _positions;
    return out;
}

Series Series::str_strip() const
{
    Series out;
    out.reserve(size(), static_cast<qsizetype>(_data.size()));
    for (qsizetype i = 0; i < size(); ++i) {
        // A text made only of white space becomes an empty Text cell, not a Missing one, because
        // append_text always records Text.
        if (kind(i) == CellKind::Text) out.append_text(trim_utf8(bytes(i)));
        else out.append_from(*this, i);
    }
    out._positions = _positions;
    return out;
}

Series Series::str_replace(const QString& before, const QString& after) const
{
    const std::string from = before.toUtf8().toStdString();
    const std::string to = after.toUtf8().toStdString();
    Series out;
    out.reserve(size(), static_cast<qsizetype>(_data.size()));
    std::string scratch;
    for (qsizetype i = 0; i < size(); ++i) {
        // An empty search string leaves texts unchanged; otherwise find would match it endlessly
        // at the same place.
        if (kind(i) != CellKind::Text || from.empty()) {
            out.append_from(*this, i);
            continue;
        }
        const std::string_view b = bytes(i);
        scratch.clear();
        size_t pos = 0;
        // Matches bytes left to right without overlap: replacing "aa" with "b" in "aaa" gives
        // "ba".
        for (size_t hit; (hit = b.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
            scratch.append(b.substr(pos, hit - pos));
            scratch.append(to);
        }
        scratch.append(b.substr(pos));
        out.append_text(scratch);
    }
    out._positions = _positions;
    return out;
}

Series Series::dt_strftime(const QString& pattern) const
{
    Series out;
    for (qsizetype i = 0; i < size(); ++i) {
        // Everything that is not a date, texts included, becomes missing.
        if (kind(i) == CellKind::Date || kind(i) == CellKind::DateTime)
            out.append_text(format_datetime(datetime(i), pattern).toUtf8().toStdString());
        else
            out.append_missing();
    }
    out._positions = _positions;
    return out;
}

// ---------------------------------------------------------------------------------------------
// Frame

Frame::Frame(QStringList columns, std::vector<Series> data, qsizetype rows)
    : _columns(std::move(columns)), _data(std::move(data))
{
    // Surplus Series beyond the column count are dropped, and absent ones start empty and are
    // padded below.
    _data.resize(static_cast<size_t>(_columns.size()));
    for (const Series& s : _data) _rows = std::max(_rows, s.size());
    // An explicit row count wins over the longest column, cutting longer columns through head.
    if (rows >= 0) {
        _rows = rows;
        for (Series& s : _data)
            if (s.size() > _rows) s = s.head(_rows);
    }
    for (Series& s : _data)
        if (s.size() < _rows) s.append_missing(_rows - s.size());
    _reindex();
}

void Frame::_reindex()
{
    _index.clear();
    _index.reserve(_columns.size());
    // With duplicate names, the index keeps the first position, which column() and set_column()
    // then use.
    for (qsizetype i = 0; i < _columns.size(); ++i)
        if (!_index.contains(_columns[i])) _index.insert(_columns[i], i);
}

void Frame::set_columns(const QStringList& names)
{
    // Throws std::invalid_argument and leaves the names unchanged.
    if (names.size() != _columns.size())
        throw std::invalid_argument("Frame::set_columns: the number of names must stay the same");
    _columns = names;
    _reindex();
}

const Series& Frame::column(const QString& name) const
{
    const qsizetype i = _index_of(name);
    if (i < 0) throw std::out_of_range("Frame::column: no such column");
    return _data[static_cast<size_t>(i)];
}

void Frame::set_column(const QString& name, Series values)
{
    // A Frame with no columns and no rows takes its row count from the first column added.
    if (_columns.isEmpty() && _rows == 0) _rows = values.size();
    if (values.size() < _rows) values.append_missing(_rows - values.size());
    if (values.size() > _rows) values = values.head(_rows);
    // An existing name replaces the first column with that name.
    const qsizetype i = _index_of(name);
    if (i >= 0) {
        _data[static_cast<size_t>(i)] = std::move(values);
        return;
    }
    // The new name is absent from the index, so adding it directly is enough; nothing shifts.
    _index.insert(name, _columns.size());
    _columns.append(name);
    _data.push_back(std::move(values));
}

void Frame::insert(qsizetype position, const QString& name, Series values)
{
    if (_columns.isEmpty() && _rows == 0) _rows = values.size();
    if (values.size() < _rows) values.append_missing(_rows - values.size());
    if (values.size() > _rows) values = values.head(_rows);
    // Out-of-range positions are clamped: negative inserts at the front, too large appends.
    position = std::clamp<qsizetype>(position, 0, _columns.size());
    _columns.insert(position, name);
    _data.insert(_data.begin() + position, std::move(values));
    // The insertion shifts later positions, so the whole index is rebuilt. A duplicate name is
    // allowed, and the earlier column keeps the name.
    _reindex();
}

Frame Frame::head(qsizetype n) const
{
    Frame out;
    out._columns = _columns;
    // Names and order are unchanged, so the index can be copied as it is.
    out._index = _index;
    for (const Series& s : _data) out._data.push_back(s.head(n));
    out._rows = std::min(n, _rows);
    return out;
}

Frame Frame::select_columns(const QStringList& names) const
{
    Frame out;
    out._rows = _rows;
    for (const QString& name : names) {
        // Repeated names are each copied. A name the Frame lacks gets a column of _rows missing
        // values.
        out._columns.append(name);
        const qsizetype i = _index_of(name);
        if (i >= 0) {
            out._data.push_back(_data[static_cast<size_t>(i)]);
        } else {
            Series empty;
            empty.append_missing(_rows);
            out._data.push_back(std::move(empty));
        }
    }
    out._reindex();
    return out;
}

Frame Frame::take_columns(const QStringList& names)
{
    Frame out;
    out._rows = _rows;
    for (const QString& name : names) {
        const qsizetype i = _index_of(name);
        // Unknown names and repeats are skipped, so each column is moved at most once.
        if (i < 0 || out._index.contains(name)) continue;
        out._index.insert(name, out._columns.size());
        out._columns.append(name);
        out._data.push_back(std::move(_data[static_cast<size_t>(i)]));
    }
    // The source is cleared entirely, so the moved-from Series it held are never visible
    // afterwards.
    _columns.clear();
    _index.clear();
    _data.clear();
    _rows = 0;
    return out;
}

std::vector<Cell> Frame::row(qsizetype i) const
{
    std::vector<Cell> out;
    out.reserve(_data.size());
    // Every column has _rows cells, so i must be below row_count().
    for (const Series& s : _data) out.push_back(s.at(i));
    return out;
}

qsizetype Frame::memory() const
{
    qsizetype total = 0;
    for (const Series& s : _data) total += s.memory();
    return total;
}

// 4 << 20 is 4,194,304 cells. A 1,000-byte file allows 4,194,304 + 8,000 = 4,202,304 cells.
qsizetype frame_detail::fill_budget(qint64 bytes_read) { return (qsizetype(4) << 20) + 8 * bytes_read; }
