#pragma once
// The loaded rows of a result in the SQL editor, held once and compactly, column by column:
// per cell one type byte and one 8-byte word (the integer, the real's bits, or for a text
// or blob where its bytes lie in the column's byte chunks, a 4-byte length before the UTF-8
// of a text or the bytes of a blob). No QString or QVariant per cell. Everything is kept in
// chunks of a fixed size, so that appending never moves what is held: no copy of a large
// buffer while the GUI waits, no peak of old and new buffer together.
#include <QString>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "database/sql_value.h"

class Cursor;
struct RawCell;

class ResultRowStore {
public:
    using Values = std::vector<SqlValue>;  // one row
    // Fills `row` with the next row's values and returns true, or returns false at the end
    // (the shape of the export writers' row source).
    using Reader = std::function<bool(Values& row)>;

    // The bytes of loaded rows after which append_from() stops: a result of huge values or
    // of millions of wide rows ends there with full() instead of taking the machine's memory.
    // 256 MiB hold some million everyday rows, or four values of the largest size the
    // learner's SQL may make.
    static constexpr size_t DEFAULT_BYTE_LIMIT = size_t(256) << 20;
    // The byte limit of the stores made from now on (DEFAULT_BYTE_LIMIT unless set; a test
    // sets a small one to see a result cut without loading a quarter of a gigabyte).
    static void set_default_byte_limit(size_t bytes);
    static size_t default_byte_limit();

    explicit ResultRowStore(int columns = 0);
    ResultRowStore(int columns, size_t byte_limit);
    static std::shared_ptr<ResultRowStore> shared(int columns, const std::vector<Values>& rows = {});

    int column_count() const { return int(_columns.size()); }
    size_t size() const { return _rows; }
    bool empty() const { return _rows == 0; }

    // Values beyond the columns are dropped; missing ones are NULL.
    void append(const Values& row);
    void append(const std::vector<Values>& rows);
    // One row as the cursor hands it over; the same rules.
    void append(const RawCell* cells, int count);
    // Appends up to `n` rows read from `cursor` straight into the columns, without a value
    // per cell; gives how many. Stops early, leaving the cursor on the next row, once the
    // rows hold the store's byte limit (full()). A failure of the cursor leaves the rows
    // read before it.
    size_t append_from(Cursor& cursor, int n);
    // The rows reached the byte limit: append_from() reads no more.
    bool full() const { return _bytes >= _byte_limit; }
    size_t byte_limit() const { return _byte_limit; }
    // The German note that the result was cut at the byte limit, for the status line.
    QString full_note() const;
    // Keeps the first `rows` rows (the bytes of the others stay held until the store goes).
    void truncate(size_t rows);

    // Cells outside the rows or columns read as NULL.
    SqlValue::Type type(size_t row, int column) const;
    bool is_null(size_t row, int column) const { return type(row, column) == SqlValue::Type::Null; }
    qint64 integer(size_t row, int column) const;
    double real(size_t row, int column) const;
    // The UTF-8 of a text, the bytes of a blob; empty for every other value.
    std::string_view bytes(size_t row, int column) const;
    SqlValue value(size_t row, int column) const;
    // The text form (value_text) of a cell.
    QString text(size_t row, int column) const;
    Values row(size_t row) const;
    void read_row(size_t row, Values& out) const;
    Values front() const { return row(0); }

    // The rows in order; the store must outlive the reader and not change meanwhile.
    Reader reader() const;
    // Bytes held by the buffers.
    size_t memory() const;

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Values;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Values;
        const_iterator(const ResultRowStore* store, size_t at) : _store(store), _at(at) {}
        Values operator*() const { return _store->row(_at); }
        const_iterator& operator++()
        {
            ++_at;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return _at == o._at; }
        bool operator!=(const const_iterator& o) const { return _at != o._at; }

    private:
        const ResultRowStore* _store;
        size_t _at;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, _rows}; }

private:
    struct Column {
        std::vector<std::vector<quint8>> types;  // chunks of CELLS_PER_CHUNK cells
        std::vector<std::vector<quint64>> words;
        std::vector<std::vector<char>> bytes;    // shared chunks; a large value has one of its own
        size_t open = size_t(-1);                // the shared chunk that takes the next small value
        size_t shared_bytes = 0;                 // capacity of the shared chunks
    };
    static constexpr size_t CHUNK_SHIFT = 12;
    static constexpr size_t CELLS_PER_CHUNK = size_t(1) << CHUNK_SHIFT;
    const Column* column_at(size_t row, int column) const;
    // These three give the bytes of a text or blob they stored (0 for other values).
    static size_t append_value(Column& column, const SqlValue& value);
    static size_t append_cell(Column& column, const RawCell& cell);
    // Room for one more cell's type and word.
    static void room_for_cell(Column& column);
    static size_t append_bytes(Column& column, const char* data, size_t size);
    // Room for `size` more bytes; gives the chunk's index.
    static size_t room_for(Column& column, size_t size);

    std::vector<Column> _columns;
    size_t _rows = 0;
    size_t _bytes = 0;  // what the appended cells take: their words, types and bytes
    size_t _byte_limit = DEFAULT_BYTE_LIMIT;
};
