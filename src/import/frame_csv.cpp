// The CSV reader: text decoders to UTF-8 (undecodable bytes become U+FFFD) and a
// streaming record parser that writes fields straight into the column buffers.
#include "import/frame.h"

#include <QFile>
#include <QFileInfo>
#include <array>
#include <cstring>
#include <memory>

#include "database/open_databases.h"
#include "database/sql_value.h"
#include "common/utf8_text.h"

namespace {

constexpr size_t CHUNK = 1 << 20;
const char REPLACEMENT[] = "\xEF\xBF\xBD";

// Decodes bytes into UTF-8. decode() consumes what it can and returns the count; the rest
// (an incomplete sequence) comes again in front of the next bytes. With at_end everything
// is consumed.
class Decoder {
public:
    virtual ~Decoder() = default;
    virtual size_t decode(const char* in, size_t n, bool at_end, std::string& out) = 0;
};

// A byte-order mark at the start is dropped: spreadsheet programs write one on every
// "CSV UTF-8" export, and it belongs to no value.
class Utf8Decoder : public Decoder {
public:
    size_t decode(const char* in, size_t n, bool at_end, std::string& out) override
    {
        const auto* s = reinterpret_cast<const unsigned char*>(in);
        size_t i = 0;
        if (_strip_bom) {
            if (n < 3 && !at_end) return 0;
            if (n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) i = 3;
            _strip_bom = false;
        }
        while (i < n) {
            // Runs of ASCII and of valid sequences are copied in one go.
            size_t run = i;
            while (run < n) {
                const unsigned char c = s[run];
                if (c < 0x80) {
                    ++run;
                    continue;
                }
                const size_t len = valid_length(s + run, n - run);
                if (len == 0) break;
                run += len;
            }
            out.append(in + i, run - i);
            i = run;
            if (i >= n) break;
            // An invalid or incomplete sequence at i.
            const size_t prefix = valid_prefix(s + i, n - i);
            if (i + prefix >= n && !at_end && prefix < 4 && expected_length(s[i]) > prefix) return i;  // needs more
            out.append(REPLACEMENT, 3);
            i += prefix ? prefix : 1;
        }
        return n;
    }

private:
    static size_t expected_length(unsigned char c)
    {
        if (c >= 0xC2 && c <= 0xDF) return 2;
        if (c >= 0xE0 && c <= 0xEF) return 3;
        if (c >= 0xF0 && c <= 0xF4) return 4;
        return 1;
    }
    static bool second_ok(unsigned char lead, unsigned char c)
    {
        switch (lead) {
        case 0xE0: return c >= 0xA0 && c <= 0xBF;
        case 0xED: return c >= 0x80 && c <= 0x9F;
        case 0xF0: return c >= 0x90 && c <= 0xBF;
        case 0xF4: return c >= 0x80 && c <= 0x8F;
        default: return c >= 0x80 && c <= 0xBF;
        }
    }
    // Length of the complete valid sequence at s, 0 if there is none.
    static size_t valid_length(const unsigned char* s, size_t n)
    {
        const size_t need = expected_length(s[0]);
        if (need == 1 || n < need) return 0;
        return valid_prefix(s, n) == need ? need : 0;
    }
    // How many bytes at s form the start of a valid sequence (the maximal subpart).
    static size_t valid_prefix(const unsigned char* s, size_t n)
    {
        const size_t need = expected_length(s[0]);
        if (need == 1) return 0;
        size_t k = 1;
        if (k < n && second_ok(s[0], s[1])) {
            ++k;
            while (k < need && k < n && (s[k] & 0xC0) == 0x80) ++k;
        }
        return k;
    }
    bool _strip_bom = true;
};

// One byte, one code point (Latin-1, Windows-1252, ASCII); 0xFFFD marks an undefined byte.
class ByteDecoder : public Decoder {
public:
    explicit ByteDecoder(const std::array<char32_t, 256>& table)
    {
        for (size_t b = 0; b < 256; ++b) {
            std::string s;
            frame_detail::append_utf8(s, table[b]);
            _utf8[b] = s;
        }
    }
    size_t decode(const char* in, size_t n, bool, std::string& out) override
    {
        for (size_t i = 0; i < n; ++i) {
            const auto b = static_cast<unsigned char>(in[i]);
            if (b < 0x80) out.push_back(static_cast<char>(b));
            else out.append(_utf8[b]);
        }
        return n;
    }

private:
    std::array<std::string, 256> _utf8;
};

// "utf-16" takes its byte order from a byte-order mark (little endian without one); a mark
// at the start is dropped in every byte order.
class Utf16Decoder : public Decoder {
public:
    enum class Order { Detect, Little, Big };
    explicit Utf16Decoder(Order order) : _order(order) {}
    size_t decode(const char* in, size_t n, bool at_end, std::string& out) override
    {
        const auto* s = reinterpret_cast<const unsigned char*>(in);
        size_t i = 0;
        auto unit = [&](size_t at) -> char16_t {
            return _order == Order::Little ? char16_t(s[at] | (s[at + 1] << 8)) : char16_t((s[at] << 8) | s[at + 1]);
        };
        if (_at_start) {
            if (n < 2 && !at_end) return 0;
            _at_start = false;
            if (_order == Order::Detect) {
                _order = n >= 2 && s[0] == 0xFE && s[1] == 0xFF ? Order::Big : Order::Little;
            }
            if (n >= 2 && unit(0) == 0xFEFF) i = 2;
        }
        while (i + 1 < n) {
            const char16_t u = unit(i);
            if (u >= 0xD800 && u <= 0xDBFF) {
                if (i + 3 >= n) {
                    if (!at_end) return i;
                    out.append(REPLACEMENT, 3);
                    i += 2;
                    continue;
                }
                const char16_t low = unit(i + 2);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    frame_detail::append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
                    i += 4;
                } else {
                    out.append(REPLACEMENT, 3);
                    i += 2;
                }
            } else if (u >= 0xDC00 && u <= 0xDFFF) {
                out.append(REPLACEMENT, 3);
                i += 2;
            } else {
                frame_detail::append_utf8(out, u);
                i += 2;
            }
        }
        if (i < n) {
            if (!at_end) return i;
            out.append(REPLACEMENT, 3);  // an odd byte at the end
        }
        return n;
    }

private:
    Order _order;
    bool _at_start = true;
};

std::array<char32_t, 256> latin1_table()
{
    std::array<char32_t, 256> t{};
    for (size_t b = 0; b < 256; ++b) t[b] = char32_t(b);
    return t;
}

std::array<char32_t, 256> cp1252_table()
{
    std::array<char32_t, 256> t = latin1_table();
    const char32_t high[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                               0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    for (size_t b = 0; b < 32; ++b) t[0x80 + b] = high[b];
    return t;
}

std::array<char32_t, 256> ascii_table()
{
    std::array<char32_t, 256> t = latin1_table();
    for (size_t b = 0x80; b < 256; ++b) t[b] = 0xFFFD;
    return t;
}

// Lower case, every run of other characters than letters, digits and "." as one "_",
// no "_" at either end (the way encoding names are compared).
QString normalized_encoding(const QString& name)
{
    QString out;
    bool pending = false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.';
        if (!keep) {
            pending = !out.isEmpty();
            continue;
        }
        if (pending) out += u'_';
        pending = false;
        out += QChar(u >= 'A' && u <= 'Z' ? u + 32 : u);
    }
    return out;
}

enum class Encoding { Unknown, Utf8, Utf8Sig, Latin1, Cp1252, Ascii, Utf16, Utf16Le, Utf16Be };

Encoding encoding_of(const QString& name)
{
    static const std::vector<std::pair<const char*, Encoding>> aliases = {
        {"utf_8", Encoding::Utf8},          {"utf8", Encoding::Utf8},
        {"u8", Encoding::Utf8},             {"utf", Encoding::Utf8},
        {"cp65001", Encoding::Utf8},        {"utf_8_sig", Encoding::Utf8Sig},
        {"utf8_sig", Encoding::Utf8Sig},    {"latin_1", Encoding::Latin1},
        {"latin1", Encoding::Latin1},       {"latin", Encoding::Latin1},
        {"l1", Encoding::Latin1},           {"iso_8859_1", Encoding::Latin1},
        {"iso8859_1", Encoding::Latin1},    {"8859", Encoding::Latin1},
        {"cp819", Encoding::Latin1},        {"iso_ir_100", Encoding::Latin1},
        {"csisolatin1", Encoding::Latin1},  {"cp1252", Encoding::Cp1252},
        {"windows_1252", Encoding::Cp1252}, {"1252", Encoding::Cp1252},
        {"ascii", Encoding::Ascii},         {"us_ascii", Encoding::Ascii},
        {"646", Encoding::Ascii},           {"us", Encoding::Ascii},
        {"utf_16", Encoding::Utf16},        {"utf16", Encoding::Utf16},
        {"u16", Encoding::Utf16},           {"utf_16_le", Encoding::Utf16Le},
        {"utf_16le", Encoding::Utf16Le},    {"utf_16_be", Encoding::Utf16Be},
        {"utf_16be", Encoding::Utf16Be},
    };
    const QString key = normalized_encoding(name);
    for (const auto& [alias, encoding] : aliases)
        if (key == QLatin1String(alias)) return encoding;
    return Encoding::Unknown;
}

std::unique_ptr<Decoder> make_decoder(const QString& name)
{
    switch (encoding_of(name)) {
    case Encoding::Utf8:
    case Encoding::Utf8Sig: return std::make_unique<Utf8Decoder>();
    case Encoding::Latin1: return std::make_unique<ByteDecoder>(latin1_table());
    case Encoding::Cp1252: return std::make_unique<ByteDecoder>(cp1252_table());
    case Encoding::Ascii: return std::make_unique<ByteDecoder>(ascii_table());
    case Encoding::Utf16: return std::make_unique<Utf16Decoder>(Utf16Decoder::Order::Detect);
    case Encoding::Utf16Le: return std::make_unique<Utf16Decoder>(Utf16Decoder::Order::Little);
    case Encoding::Utf16Be: return std::make_unique<Utf16Decoder>(Utf16Decoder::Order::Big);
    case Encoding::Unknown: break;
    }
    throw ReadError(QStringLiteral("Unbekannte Zeichenkodierung: %1").arg(py_repr(name)));
}

// The record parser. Fields of the first record are collected as texts (they give the
// column count and, with a header row, the names); later fields go straight into their
// column's buffer, those beyond the last column are dropped.
class CsvParser {
public:
    CsvParser(const std::string& delimiter, bool header, std::optional<qsizetype> nrows)
        : _delim(delimiter), _header(header), _nrows(nrows)
    {
        _special['\n'] = _special['\r'] = true;
        _special[static_cast<unsigned char>(_delim[0])] = true;
        if (_nrows && *_nrows <= 0 && _header) _limit_after_first = true;
    }

    bool done() const { return _done; }
    // With a chunk size, feed() stops after the record that fills the chunk.
    void set_chunk_bytes(size_t bytes) { _chunk_limit = bytes; }
    bool chunk_full() const { return _chunk_limit && _chunk_bytes >= _chunk_limit; }
    // Hands the rows parsed since the last call over and starts the next chunk, its columns
    // reserved like the last one's.
    std::vector<Series> take_chunk()
    {
        std::vector<Series> out(_columns.size());
        for (size_t c = 0; c < _columns.size(); ++c) {
            out[c].reserve(_columns[c].size() + _columns[c].size() / 8 + 16,
                           _columns[c].byte_size() + _columns[c].byte_size() / 8 + 64);
            std::swap(out[c], _columns[c]);
        }
        _chunk_rows = 0;
        _chunk_bytes = 0;
        return out;
    }
    qsizetype chunk_rows() const { return _chunk_rows; }
    // Cells that short rows may still add (see frame_detail::fill_budget).
    void set_fill_budget(qsizetype cells) { _budget = cells; }
    qsizetype rows() const { return _rows; }
    qsizetype padded() const { return _padded; }
    const std::vector<Series>& columns() const { return _columns; }
    std::vector<Series>& columns() { return _columns; }

    // Consumes the text, or (with a chunk size) up to the end of the record that fills the
    // chunk; gives the bytes consumed.
    size_t feed(std::string_view text)
    {
        size_t i = 0;
        const size_t n = text.size();
        const char* s = text.data();
        while (i < n && !_done && !chunk_full()) {
            switch (_state) {
            case State::StartRecord: i = at_record_start(s[i], i); break;
            case State::StartField: i = at_field_start(s, i, n); break;
            case State::InField: i = in_field(s, i, n); break;
            case State::InQuoted: i = in_quoted(s, i, n); break;
            case State::QuoteInQuoted: i = after_quote_in_quoted(s, i, n); break;
            }
        }
        return i;
    }

    void finish()
    {
        if (_done || _state == State::StartRecord) return;
        end_field();
        end_record();
    }

    // The first record's fields (empty when there were no records).
    const std::vector<std::string>& first() const { return _first; }
    bool has_first() const { return _have_columns; }

private:
    // The steps of feed(), one per state: each consumes from s[i] on and gives the new i.

    // A line break outside quotes ends the field and the record (CR LF counts as one).
    size_t end_line(char c, size_t i)
    {
        _skip_lf = c == '\r';
        end_field();
        end_record();
        return i + 1;
    }

    size_t at_record_start(char c, size_t i)
    {
        if (_skip_lf) {
            _skip_lf = false;
            if (c == '\n') return i + 1;
        }
        if (c == '\n' || c == '\r') {  // an empty line: a record without fields
            _skip_lf = c == '\r';
            end_record();
            return i + 1;
        }
        _state = State::StartField;
        start_field();
        return i;
    }

    size_t at_field_start(const char* s, size_t i, size_t n)
    {
        const char c = s[i];
        if (c == '"') {
            _state = State::InQuoted;
            return i + 1;
        }
        if (is_delim(s + i, n - i)) {
            end_field();
            start_field();
            return i + _delim.size();
        }
        if (c == '\n' || c == '\r') return end_line(c, i);
        _state = State::InField;
        return i;
    }

    // An unquoted field up to the next delimiter or line break.
    size_t in_field(const char* s, size_t i, size_t n)
    {
        size_t j = i;
        while (j < n) {
            if (_special[static_cast<unsigned char>(s[j])] && (s[j] == '\n' || s[j] == '\r' || is_delim(s + j, n - j)))
                break;
            ++j;
        }
        add(s + i, j - i);
        if (j >= n) return j;
        if (s[j] == '\n' || s[j] == '\r') return end_line(s[j], j);
        end_field();
        start_field();
        _state = State::StartField;
        return j + _delim.size();
    }

    // Inside quotes up to the next quote.
    size_t in_quoted(const char* s, size_t i, size_t n)
    {
        const void* q = std::memchr(s + i, '"', n - i);
        const size_t j = q ? static_cast<size_t>(static_cast<const char*>(q) - s) : n;
        add(s + i, j - i);
        if (j >= n) return j;
        _state = State::QuoteInQuoted;
        return j + 1;
    }

    // After a quote inside quotes: a doubled quote, the field's end, or more characters.
    size_t after_quote_in_quoted(const char* s, size_t i, size_t n)
    {
        const char c = s[i];
        if (c == '"') {
            add(s + i, 1);
            _state = State::InQuoted;
            return i + 1;
        }
        if (is_delim(s + i, n - i)) {
            end_field();
            start_field();
            _state = State::StartField;
            return i + _delim.size();
        }
        if (c == '\n' || c == '\r') return end_line(c, i);
        _state = State::InField;
        return i;
    }
    enum class State { StartRecord, StartField, InField, InQuoted, QuoteInQuoted };

    bool is_delim(const char* p, size_t avail) const
    {
        return avail >= _delim.size() && std::memcmp(p, _delim.data(), _delim.size()) == 0;
    }

    void start_field()
    {
        _field_bytes = 0;
        if (!_have_columns) {
            _cur.clear();
            _target = nullptr;
        } else if (_field < static_cast<qsizetype>(_columns.size())) {
            _target = &_columns[static_cast<size_t>(_field)];
            _target->begin_cell();
        } else {
            _target = nullptr;
        }
    }

    void add(const char* p, size_t len)
    {
        // Refused before it is buffered: a field of gigabytes (often an unclosed quote).
        _field_bytes += len;
        if (_field_bytes > size_t(MAX_CSV_FIELD_BYTES))
            throw ReadError(QStringLiteral("Zeile %1 der Datei enthält ein Feld mit mehr als 10 MB Text. Kalvento liest "
                                           "höchstens 10 MB (10.000.000 Bytes) je Feld. Oft fehlt ein schließendes "
                                           "Anführungszeichen (\").")
                                .arg(_records + 1));
        if (!_have_columns) {
            _cur.append(p, len);
        } else if (_target) {
            _target->add_bytes(p, len);
            _record_bytes += len;
        }
    }

    void end_field()
    {
        if (!_have_columns) {
            // Refused while the first record is read: a line of millions of delimiters.
            if (qsizetype(_first.size()) >= MAX_CSV_COLUMNS)
                throw ReadError(QStringLiteral("Die erste Zeile der Datei hat mehr als %1 Felder. Kalvento liest höchstens "
                                               "%1 Spalten – mehr kann eine SQLite-Tabelle nicht haben. Prüfen Sie das "
                                               "Trennzeichen.")
                                    .arg(MAX_CSV_COLUMNS));
            _first.push_back(_cur);
        } else if (_target) {
            _target->end_text_cell();
        }
        _target = nullptr;
        ++_field;
    }

    void end_record()
    {
        _state = State::StartRecord;
        ++_records;
        if (!_have_columns) {
            _have_columns = true;
            _columns.resize(_first.size());
            if (!_header) {
                if (_nrows && *_nrows <= 0) {
                    _done = true;
                    return;
                }
                for (size_t c = 0; c < _first.size(); ++c) {
                    if (_first[c].empty()) _columns[c].append_missing();
                    else _columns[c].append_text(_first[c]);
                    _record_bytes += _first[c].size();
                }
                ++_rows;
                ++_chunk_rows;
                _chunk_bytes += _record_bytes + CELL_OVERHEAD * _first.size();
                _record_bytes = 0;
            }
            _field = 0;
            if (_limit_after_first || (_nrows && _rows >= *_nrows)) _done = true;
            return;
        }
        if (_field < static_cast<qsizetype>(_columns.size())) {
            _padded += static_cast<qsizetype>(_columns.size()) - _field;
            if (_padded > _budget)
                throw ReadError(QStringLiteral("Die Datei enthält zu viele zu kurze Zeilen für ihre %1 Spalten.")
                                    .arg(_columns.size()));
        }
        for (qsizetype c = _field; c < static_cast<qsizetype>(_columns.size()); ++c)
            _columns[static_cast<size_t>(c)].append_missing();
        _field = 0;
        ++_rows;
        ++_chunk_rows;
        _chunk_bytes += _record_bytes + CELL_OVERHEAD * _columns.size();
        _record_bytes = 0;
        if (_nrows && _rows >= *_nrows) _done = true;
    }

    std::string _delim;
    bool _header;
    std::optional<qsizetype> _nrows;
    bool _limit_after_first = false;
    std::array<bool, 256> _special{};
    State _state = State::StartRecord;
    bool _skip_lf = false;
    bool _done = false;
    bool _have_columns = false;
    std::vector<std::string> _first;
    std::string _cur;
    std::vector<Series> _columns;
    Series* _target = nullptr;
    qsizetype _field = 0;
    qsizetype _rows = 0;
    qsizetype _padded = 0;
    qsizetype _budget = 0;
    qsizetype _records = 0;   // records ended so far
    size_t _field_bytes = 0;  // bytes of the current field
    // Bytes a cell holds besides its text (end offset and kind) and a little more for the
    // converted copies.
    static constexpr size_t CELL_OVERHEAD = 8;
    size_t _chunk_limit = 0;  // 0: no chunks
    size_t _chunk_bytes = 0;  // text and cells of the rows since the last chunk
    size_t _record_bytes = 0; // text of the current record
    qsizetype _chunk_rows = 0;
};

QFile& open_for_reading(QFile& file, const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists()) throw ReadError(QStringLiteral("Datei nicht gefunden: %1").arg(path));
    if (info.isDir()) throw ReadError(QStringLiteral("Das ist ein Ordner und keine Datei: %1").arg(path));
    // Opening and closing it here would drop SQLite's locks on it (see open_databases.h).
    if (is_open_database_file(path))
        throw ReadError(QStringLiteral("Die Datei „%1“ ist die geöffnete Datenbank (oder eine ihrer Begleitdateien) "
                                       "und kann nicht importiert werden. Bitte eine CSV- oder Excel-Datei wählen.")
                            .arg(info.fileName()));
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReadError(QStringLiteral("Die Datei kann nicht geöffnet werden: %1").arg(path));
    return file;
}

}  // namespace

bool known_encoding(const QString& encoding) { return encoding_of(encoding) != Encoding::Unknown; }

namespace {

QStringList column_names(const CsvParser& parser, bool header)
{
    QStringList names;
    const auto& first = parser.first();
    for (size_t c = 0; c < first.size(); ++c) {
        if (header) names.append(utf8_text(first[c].data(), static_cast<qsizetype>(first[c].size())));
        else names.append(QStringLiteral("Spalte_%1").arg(c + 1));
    }
    return names;
}

// Reads the whole text, or with `on_chunk` hands the rows over chunk by chunk (then the
// result is empty).
Frame read_csv_impl(QIODevice& device, const QString& delimiter, const QString& encoding,
                    std::optional<qsizetype> nrows, bool header, const ReadProgress& progress, qsizetype chunk_bytes,
                    const FrameChunk& on_chunk)
{
    const QList<uint> code_points = delimiter.toUcs4();
    if (code_points.size() != 1)
        throw ReadError(QStringLiteral("Das Trennzeichen muss genau ein Zeichen sein, nicht %1.").arg(py_repr(delimiter)));
    if (code_points[0] == '"' || code_points[0] == '\n' || code_points[0] == '\r')
        throw ReadError(QStringLiteral("Dieses Trennzeichen ist nicht möglich: %1.").arg(py_repr(delimiter)));
    std::unique_ptr<Decoder> decoder = make_decoder(encoding);
    const std::string delim = delimiter.toUtf8().toStdString();

    CsvParser parser(delim, header, nrows);
    if (on_chunk) parser.set_chunk_bytes(static_cast<size_t>(std::max<qsizetype>(1, chunk_bytes)));
    QStringList names;
    bool delivered = false;
    // Chunks report their progress as they are handed over: the bytes up to the end of their
    // last row (`done`), so that a count of rows per byte holds for the whole file.
    const qint64 total = device.isSequential() ? -1 : device.size();
    const auto deliver = [&](qint64 done) {
        if (names.isEmpty() && parser.has_first()) names = column_names(parser, header);
        const qsizetype rows = parser.chunk_rows();
        if (progress) progress(done, total);
        on_chunk(Frame(names, parser.take_chunk(), rows));
        delivered = true;
    };
    std::string raw;      // undecoded bytes: the rest of the last read, then the next read
    std::string decoded;  // UTF-8 of one read
    qint64 read_total = 0;
    bool reserved = false;
    bool at_end = false;
    while (!at_end && !parser.done()) {
        const size_t keep = raw.size();
        raw.resize(keep + CHUNK);
        const qint64 got = device.read(raw.data() + keep, static_cast<qint64>(CHUNK));
        if (got < 0) throw ReadError(QStringLiteral("Die Datei konnte nicht gelesen werden (Lesefehler)."));
        raw.resize(keep + static_cast<size_t>(got));
        read_total += got;
        at_end = got == 0 || device.atEnd();
        const qint64 raw_start = read_total - qint64(raw.size());  // where the undecoded bytes begin
        decoded.clear();
        const size_t used = decoder->decode(raw.data(), raw.size(), at_end, decoded);
        raw.erase(0, used);
        parser.set_fill_budget(frame_detail::fill_budget(read_total));
        if (progress && !on_chunk) progress(read_total, total);
        for (size_t pos = 0; pos < decoded.size() && !parser.done();) {
            pos += parser.feed(std::string_view(decoded).substr(pos));
            // A chunk is full at the end of a record: its bytes in the file, in proportion
            // where decoding changed their number.
            if (parser.chunk_full())
                deliver(raw_start + qint64(double(used) * double(pos) / double(decoded.size())));
        }
        // After the first read the column sizes give a good guess of the whole; reserving
        // it once avoids growing each buffer by copying.
        if (!on_chunk && !reserved && !nrows && total > 0 && parser.rows() > 0 && read_total < total) {
            reserved = true;
            const double scale = double(total) / double(read_total) * 1.04;
            const auto cells = static_cast<qsizetype>(double(parser.rows()) * scale) + 16;
            for (Series& col : parser.columns())
                col.reserve(cells, static_cast<qsizetype>(double(col.byte_size()) * scale) + 64);
        }
    }
    parser.finish();

    if (on_chunk) {
        if (!parser.has_first()) {
            if (progress) progress(read_total, total);
            on_chunk(Frame());
        } else if (!delivered || parser.chunk_rows() > 0) {
            deliver(read_total);
        } else if (progress) {
            progress(read_total, total);
        }
        return Frame();
    }
    if (!parser.has_first()) return Frame();
    return Frame(column_names(parser, header), std::move(parser.columns()), parser.rows());
}

}  // namespace

Frame read_csv(QIODevice& device, const QString& delimiter, const QString& encoding, std::optional<qsizetype> nrows,
               bool header, const ReadProgress& progress)
{
    return read_csv_impl(device, delimiter, encoding, nrows, header, progress, 0, {});
}

void read_csv_chunks(QIODevice& device, const QString& delimiter, const QString& encoding, bool header,
                     qsizetype chunk_bytes, const FrameChunk& on_chunk, const ReadProgress& progress)
{
    read_csv_impl(device, delimiter, encoding, std::nullopt, header, progress, chunk_bytes, on_chunk);
}

void read_csv_chunks(const QString& path, const QString& delimiter, const QString& encoding, bool header,
                     qsizetype chunk_bytes, const FrameChunk& on_chunk, const ReadProgress& progress)
{
    QFile file;
    open_for_reading(file, path);
    read_csv_chunks(file, delimiter, encoding, header, chunk_bytes, on_chunk, progress);
}

Frame read_csv(const QString& path, const QString& delimiter, const QString& encoding, std::optional<qsizetype> nrows,
               bool header, const ReadProgress& progress)
{
    QFile file;
    open_for_reading(file, path);
    return read_csv(file, delimiter, encoding, nrows, header, progress);
}

namespace frame_detail {

void append_utf8(std::string& out, char32_t cp)
{
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Shared with the workbook reader.
QFile& open_file(QFile& file, const QString& path) { return open_for_reading(file, path); }
}  // namespace frame_detail
