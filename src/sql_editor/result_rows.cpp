/*
 * Holds query result rows column by column in chunked arrays and keeps a running byte count
 * against a limit. Each column keeps one type byte and one 64-bit word per cell, in parallel
 * chunks of CELLS_PER_CHUNK cells. A row's cell lives in chunk row >> CHUNK_SHIFT at index row &
 * (CELLS_PER_CHUNK - 1). Integers and reals sit in the word itself; text and blobs go into
 * separate byte chunks behind a 32-bit length, and the word holds their place. Rows enter through
 * the append overloads or through append_from, which stops at the limit, and are read back through
 * the typed getters, value or a Reader.
 */
#include "sql_editor/result_rows.h"

#include <QStringEncoder>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "database/connection.h"
#include "common/utf8_text.h"

namespace {

// Length prefix written before each text or blob and counted in CELL_BYTES, which comes to 1 + 8 +
// 4 = 13 bytes per cell.
constexpr size_t LENGTH_BYTES = sizeof(quint32);
// What one cell takes besides its bytes: its type, its word and a text's or blob's length.
constexpr size_t CELL_BYTES = 1 + sizeof(quint64) + LENGTH_BYTES;
// Size of a shared byte chunk; a value of more than BIG_VALUE bytes gets a chunk of its
// own, so that at most that much of a shared chunk stays unused.
constexpr size_t BYTES_PER_CHUNK = size_t(1) << 20;
constexpr size_t BIG_VALUE = size_t(1) << 16;
// The smallest shared chunk is 4 KiB, next to a BIG_VALUE of 64 KiB and a BYTES_PER_CHUNK of 1
// MiB.
constexpr size_t FIRST_CHUNK = size_t(1) << 12;

// Packs a byte chunk index into the upper 32 bits and an offset into the lower 32. Chunk 2 at
// offset 100 gives 0x0000000200000064, and bytes() splits it back with >> 32 and & 0xffffffff.
quint64 place(size_t chunk, size_t offset)
{
    return (quint64(chunk) << 32) | quint64(offset);
}

}  // namespace

namespace {

// Atomic, so setting the default on one thread while another builds a store is no data race.
std::atomic<size_t> default_limit{ResultRowStore::DEFAULT_BYTE_LIMIT};

}  // namespace

void ResultRowStore::set_default_byte_limit(size_t bytes)
{
    default_limit.store(bytes);
}

size_t ResultRowStore::default_byte_limit()
{
    return default_limit.load();
}

// Reads the default once, at construction, so a later set_default_byte_limit leaves this store's
// limit as it is.
ResultRowStore::ResultRowStore(int columns) : ResultRowStore(columns, default_byte_limit()) {}

// A negative column count becomes zero columns; every append then only raises the row count.
ResultRowStore::ResultRowStore(int columns, size_t byte_limit)
    : _columns(size_t(std::max(columns, 0))), _byte_limit(byte_limit)
{
}

std::shared_ptr<ResultRowStore> ResultRowStore::shared(int columns, const std::vector<Values>& rows)
{
    auto store = std::make_shared<ResultRowStore>(columns);
    store->append(rows);
    return store;
}

// Returns the index of a byte chunk with at least size bytes of free capacity. The first small
// value gets a 4096-byte chunk, because a shared_bytes of 0 clamps up to FIRST_CHUNK. Later shared
// chunks take the column's shared total so far: 4096, then 4096, 8192, 16384, and so on up to 1
// MiB, or size if that is larger. Appends only ever go into spare capacity, so a chunk's data
// never moves while rows are added.
size_t ResultRowStore::room_for(Column& column, size_t size)
{
    // A big value gets an exact-size chunk of its own. open keeps pointing at the shared chunk, so
    // small values go on filling that one.
    if (size > BIG_VALUE) {
        column.bytes.emplace_back().reserve(size);
        return column.bytes.size() - 1;
    }
    // With no chunk yet, open >= size() holds for any open, so the first call always makes a
    // chunk.
    if (column.open >= column.bytes.size() ||
        column.bytes[column.open].capacity() - column.bytes[column.open].size() < size) {
        // Shared chunks grow with what the column holds, from a small first one.
        const size_t capacity = std::max(std::clamp(column.shared_bytes, FIRST_CHUNK, BYTES_PER_CHUNK), size);
        column.bytes.emplace_back().reserve(capacity);
        column.shared_bytes += capacity;
        column.open = column.bytes.size() - 1;
    }
    return column.open;
}

// The caller must already have pushed the cell's type after room_for_cell, because the place word
// goes into the current words chunk. The length is written in native byte order and read back the
// same way in bytes(). Only the payload size is returned, since the prefix is counted in
// CELL_BYTES.
size_t ResultRowStore::append_bytes(Column& column, const char* data, size_t size)
{
    // SQLite's values stay below 2^31 bytes (SQLITE_MAX_LENGTH).
    const auto length = quint32(size);
    const size_t chunk = room_for(column, LENGTH_BYTES + size);
    std::vector<char>& bytes = column.bytes[chunk];
    column.words.back().push_back(place(chunk, bytes.size()));
    const char* head = reinterpret_cast<const char*>(&length);
    bytes.insert(bytes.end(), head, head + LENGTH_BYTES);
    bytes.insert(bytes.end(), data, data + size);
    return size;
}

// Type chunks and word chunks are added in pairs, so both lists keep the same chunk count and the
// same cell positions.
void ResultRowStore::room_for_cell(Column& column)
{
    if (column.types.empty() || column.types.back().size() == CELLS_PER_CHUNK) {
        column.types.emplace_back().reserve(CELLS_PER_CHUNK);
        column.words.emplace_back().reserve(CELLS_PER_CHUNK);
    }
}

// Returns the payload bytes added, which is 0 for null, integer and real, whose word holds the
// value itself. A real is kept as its bit pattern.
size_t ResultRowStore::append_cell(Column& column, const RawCell& cell)
{
    room_for_cell(column);
    column.types.back().push_back(quint8(cell.type));
    std::vector<quint64>& words = column.words.back();
    switch (cell.type) {
    case SqlValue::Type::Null: words.push_back(0); break;
    case SqlValue::Type::Integer: words.push_back(quint64(cell.integer)); break;
    case SqlValue::Type::Real: words.push_back(std::bit_cast<quint64>(cell.real)); break;
    case SqlValue::Type::Text:
    case SqlValue::Type::Blob: return append_bytes(column, cell.data, cell.size);
    }
    return 0;
}

size_t ResultRowStore::append_value(Column& column, const SqlValue& value)
{
    room_for_cell(column);
    column.types.back().push_back(quint8(value.type()));
    std::vector<quint64>& words = column.words.back();
    switch (value.type()) {
    case SqlValue::Type::Null: words.push_back(0); break;
    case SqlValue::Type::Integer: words.push_back(quint64(std::get<qint64>(value.raw()))); break;
    case SqlValue::Type::Real: words.push_back(std::bit_cast<quint64>(std::get<double>(value.raw()))); break;
    case SqlValue::Type::Text: {
        const QString& text = std::get<QString>(value.raw());
        QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        // most is an upper bound on the encoded size plus the prefix, known before encoding. A
        // separate UTF-8 array is made only when it exceeds BIG_VALUE.
        const size_t most = LENGTH_BYTES + size_t(encoder.requiredSpace(text.size()));
        if (most > BIG_VALUE) {
            const QByteArray utf8 = text.toUtf8();
            return append_bytes(column, utf8.constData(), size_t(utf8.size()));
        }
        // Encoded into a scratch buffer that keeps its size: no allocation, and no bytes
        // cleared in the chunk beyond those of the text.
        thread_local std::vector<char> scratch;
        // The buffer only grows, to at least 4096 bytes, and thread_local gives each thread its
        // own, so stores filled on different threads do not share it.
        if (scratch.size() < most) scratch.resize(std::max(most, size_t(4096)));
        const char* end = encoder.appendToBuffer(scratch.data(), text);
        // end - data is the real encoded length, at most the bound, and only that many bytes are
        // copied.
        return append_bytes(column, scratch.data(), size_t(end - scratch.data()));
    }
    case SqlValue::Type::Blob: {
        const QByteArray& blob = std::get<QByteArray>(value.raw());
        return append_bytes(column, blob.constData(), size_t(blob.size()));
    }
    }
    return 0;
}

// Missing trailing cells are stored as null and cells beyond the column count are dropped. With
// three columns, the row (NULL, 42, 'abc') adds 3 × 13 + 3 = 42 to _bytes.
void ResultRowStore::append(const Values& row)
{
    static const SqlValue null;
    for (size_t c = 0; c < _columns.size(); ++c) {
        _bytes += CELL_BYTES + append_value(_columns[c], c < row.size() ? row[c] : null);
    }
    ++_rows;
}

void ResultRowStore::append(const std::vector<Values>& rows)
{
    for (const Values& row : rows) append(row);
}

void ResultRowStore::append(const RawCell* cells, int count)
{
    static const RawCell null;
    for (size_t c = 0; c < _columns.size(); ++c) {
        // Same accounting for raw cells; when count is below the column count, the remaining
        // columns get a default RawCell.
        _bytes += CELL_BYTES + append_cell(_columns[c], int(c) < count ? cells[c] : null);
    }
    ++_rows;
}

size_t ResultRowStore::append_from(Cursor& cursor, int n)
{
    // In slices that fit the room left by the widest row so far: the limit is checked
    // between slices, and the first slice is one row.
    size_t read = 0;
    size_t widest = 0;
    const auto sink = [this, &widest](const RawCell* cells, int count) {
        const size_t before = _bytes;
        append(cells, count);
        widest = std::max(widest, _bytes - before);
    };
    // An n of zero or less reads nothing, and the loop also ends once full() reports true.
    while (read < size_t(std::max(n, 0)) && !full()) {
        const size_t room = _byte_limit - _bytes;
        // With a limit of 1000 bytes and a first row of 50, widest is 50 and room is 950, so the
        // next slice asks for 19 rows, clamped to the rows still wanted. A row wider than widest
        // can carry the total past the limit within a slice.
        const size_t slice = std::clamp<size_t>(widest ? room / widest : 1, 1, size_t(n) - read);
        const auto got = size_t(cursor.fetch_into(int(slice), sink));
        read += got;
        // Fewer rows than asked means the cursor has no more.
        if (got < slice) break;
    }
    return read;
}

QString ResultRowStore::full_note() const
{
    const QString shown = _rows == 1 ? QStringLiteral("wird die erste Zeile")
                                     : QStringLiteral("werden die ersten %1 Zeilen").arg(_rows);
    // The size is shown in whole megabytes rounded down, _bytes >> 20, so 5 500 000 bytes shows as
    // 5.
    return QStringLiteral("Das Ergebnis ist zu groß, um es ganz zu laden: Angezeigt %1 (%2 MB). Für die übrigen "
                          "Zeilen die Abfrage eingrenzen (WHERE, LIMIT oder weniger Spalten).")
        .arg(shown)
        .arg(_bytes >> 20);
}

void ResultRowStore::truncate(size_t rows)
{
    if (rows >= _rows) return;
    // Number of chunks that cover rows cells, rounded up: rows = CELLS_PER_CHUNK + 1 keeps two
    // chunks with one cell in the last, and rows = 0 keeps none. Byte chunks are left as they are,
    // and the words that are kept still point into them.
    const size_t chunks = (rows + CELLS_PER_CHUNK - 1) >> CHUNK_SHIFT;
    for (Column& column : _columns) {
        column.types.resize(chunks);
        column.words.resize(chunks);
        if (chunks > 0) {
            const size_t last = rows - ((chunks - 1) << CHUNK_SHIFT);
            column.types.back().resize(last);
            column.words.back().resize(last);
        }
    }
    _rows = rows;
}

const ResultRowStore::Column* ResultRowStore::column_at(size_t row, int column) const
{
    // An out-of-range row or column yields nullptr, which type() turns into Null, so the getters
    // return 0, an empty view or a null value instead of reading outside the arrays.
    if (row >= _rows || column < 0 || size_t(column) >= _columns.size()) return nullptr;
    return &_columns[size_t(column)];
}

SqlValue::Type ResultRowStore::type(size_t row, int column) const
{
    const Column* c = column_at(row, column);
    return c ? SqlValue::Type(c->types[row >> CHUNK_SHIFT][row & (CELLS_PER_CHUNK - 1)]) : SqlValue::Type::Null;
}

qint64 ResultRowStore::integer(size_t row, int column) const
{
    switch (type(row, column)) {
    case SqlValue::Type::Integer:
        return qint64(_columns[size_t(column)].words[row >> CHUNK_SHIFT][row & (CELLS_PER_CHUNK - 1)]);
    case SqlValue::Type::Null: return 0;
    // Text, blob or real values are converted through the SqlValue.
    default: return value(row, column).to_int();
    }
}

double ResultRowStore::real(size_t row, int column) const
{
    switch (type(row, column)) {
    case SqlValue::Type::Real:
        return std::bit_cast<double>(_columns[size_t(column)].words[row >> CHUNK_SHIFT][row & (CELLS_PER_CHUNK - 1)]);
    case SqlValue::Type::Null: return 0;
    default: return value(row, column).to_double();
    }
}

std::string_view ResultRowStore::bytes(size_t row, int column) const
{
    const SqlValue::Type kind = type(row, column);
    if (kind != SqlValue::Type::Text && kind != SqlValue::Type::Blob) return {};
    const Column& c = _columns[size_t(column)];
    const quint64 word = c.words[row >> CHUNK_SHIFT][row & (CELLS_PER_CHUNK - 1)];
    // The upper 32 bits select the byte chunk and the lower 32 give the offset of the length
    // prefix. memcpy reads that length without needing alignment.
    const char* at = c.bytes[size_t(word >> 32)].data() + (word & 0xffffffffU);
    quint32 length = 0;
    std::memcpy(&length, at, LENGTH_BYTES);
    return std::string_view(at + LENGTH_BYTES, length);
}

SqlValue ResultRowStore::value(size_t row, int column) const
{
    switch (type(row, column)) {
    case SqlValue::Type::Null: return SqlValue();
    case SqlValue::Type::Integer: return SqlValue(integer(row, column));
    case SqlValue::Type::Real: return SqlValue(real(row, column));
    case SqlValue::Type::Text: {
        const std::string_view b = bytes(row, column);
        // Text bytes are decoded as UTF-8 by utf8_text, while blobs are copied into a new
        // QByteArray.
        return SqlValue(utf8_text(b));
    }
    case SqlValue::Type::Blob: {
        const std::string_view b = bytes(row, column);
        return SqlValue(QByteArray(b.data(), qsizetype(b.size())));
    }
    }
    return SqlValue();
}

QString ResultRowStore::text(size_t row, int column) const
{
    return value_text(value(row, column));
}

void ResultRowStore::read_row(size_t row, Values& out) const
{
    out.resize(_columns.size());
    for (size_t c = 0; c < _columns.size(); ++c) out[c] = value(row, int(c));
}

ResultRowStore::Values ResultRowStore::row(size_t row) const
{
    Values values;
    read_row(row, values);
    return values;
}

ResultRowStore::Reader ResultRowStore::reader() const
{
    // The Reader holds this store's pointer and its own position, so the store must outlive it. It
    // checks _rows on each call, so it also returns rows appended after it was made.
    return [this, next = size_t(0)](Values& row) mutable {
        if (next >= _rows) return false;
        read_row(next++, row);
        return true;
    };
}

// Estimated from capacities, so reserved but unused space counts too.
size_t ResultRowStore::memory() const
{
    size_t total = _columns.capacity() * sizeof(Column);
    for (const Column& c : _columns) {
        total += (c.types.capacity() + c.words.capacity() + c.bytes.capacity()) * sizeof(std::vector<char>);
        for (size_t i = 0; i < c.types.size(); ++i)
            total += c.types[i].capacity() + c.words[i].capacity() * sizeof(quint64);
        for (const std::vector<char>& chunk : c.bytes) total += chunk.capacity();
    }
    return total;
}
