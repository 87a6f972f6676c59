#include "sql_editor/result_rows.h"

#include <QStringEncoder>
#include <bit>
#include <algorithm>
#include <cstring>

namespace {

constexpr size_t LENGTH_BYTES = sizeof(quint32);

}  // namespace

ResultRowStore::ResultRowStore(int columns) : columns_(size_t(std::max(columns, 0))) {}

std::shared_ptr<ResultRowStore> ResultRowStore::shared(int columns, const std::vector<Values>& rows)
{
    auto store = std::make_shared<ResultRowStore>(columns);
    store->append(rows);
    return store;
}

void ResultRowStore::append_bytes(Column& column, const char* data, size_t size)
{
    // SQLite's values stay below 2^31 bytes (SQLITE_MAX_LENGTH).
    const auto length = quint32(size);
    column.words.push_back(quint64(column.bytes.size()));
    const char* head = reinterpret_cast<const char*>(&length);
    column.bytes.insert(column.bytes.end(), head, head + LENGTH_BYTES);
    column.bytes.insert(column.bytes.end(), data, data + size);
}

void ResultRowStore::append_value(Column& column, const SqlValue& value)
{
    column.types.push_back(quint8(value.type()));
    switch (value.type()) {
    case SqlValue::Type::Null: column.words.push_back(0); break;
    case SqlValue::Type::Integer: column.words.push_back(quint64(std::get<qint64>(value.raw()))); break;
    case SqlValue::Type::Real: column.words.push_back(std::bit_cast<quint64>(std::get<double>(value.raw()))); break;
    case SqlValue::Type::Text: {
        const QString& text = std::get<QString>(value.raw());
        // Encoded straight into the buffer: the length is written once the size is known.
        QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        const size_t at = column.bytes.size();
        column.words.push_back(quint64(at));
        column.bytes.resize(at + LENGTH_BYTES + size_t(encoder.requiredSpace(text.size())));
        char* begin = column.bytes.data() + at + LENGTH_BYTES;
        const char* end = encoder.appendToBuffer(begin, text);
        const auto length = quint32(end - begin);
        std::memcpy(column.bytes.data() + at, &length, LENGTH_BYTES);
        column.bytes.resize(at + LENGTH_BYTES + length);
        break;
    }
    case SqlValue::Type::Blob: {
        const QByteArray& blob = std::get<QByteArray>(value.raw());
        append_bytes(column, blob.constData(), size_t(blob.size()));
        break;
    }
    }
}

void ResultRowStore::append(const Values& row)
{
    static const SqlValue null;
    for (size_t c = 0; c < columns_.size(); ++c) append_value(columns_[c], c < row.size() ? row[c] : null);
    ++rows_;
}

void ResultRowStore::append(const std::vector<Values>& rows)
{
    for (const Values& row : rows) append(row);
}

SqlValue::Type ResultRowStore::type(size_t row, int column) const
{
    if (row >= rows_ || column < 0 || size_t(column) >= columns_.size()) return SqlValue::Type::Null;
    return SqlValue::Type(columns_[size_t(column)].types[row]);
}

qint64 ResultRowStore::integer(size_t row, int column) const
{
    switch (type(row, column)) {
    case SqlValue::Type::Integer: return qint64(columns_[size_t(column)].words[row]);
    case SqlValue::Type::Null: return 0;
    default: return value(row, column).to_int();
    }
}

double ResultRowStore::real(size_t row, int column) const
{
    switch (type(row, column)) {
    case SqlValue::Type::Real: return std::bit_cast<double>(columns_[size_t(column)].words[row]);
    case SqlValue::Type::Null: return 0;
    default: return value(row, column).to_double();
    }
}

std::string_view ResultRowStore::bytes(size_t row, int column) const
{
    const SqlValue::Type kind = type(row, column);
    if (kind != SqlValue::Type::Text && kind != SqlValue::Type::Blob) return {};
    const Column& c = columns_[size_t(column)];
    const char* at = c.bytes.data() + c.words[row];
    quint32 length = 0;
    std::memcpy(&length, at, LENGTH_BYTES);
    return std::string_view(at + LENGTH_BYTES, length);
}

SqlValue ResultRowStore::value(size_t row, int column) const
{
    switch (type(row, column)) {
    case SqlValue::Type::Null: return SqlValue();
    case SqlValue::Type::Integer: return SqlValue(qint64(columns_[size_t(column)].words[row]));
    case SqlValue::Type::Real: return SqlValue(std::bit_cast<double>(columns_[size_t(column)].words[row]));
    case SqlValue::Type::Text: {
        const std::string_view b = bytes(row, column);
        return SqlValue(QString::fromUtf8(b.data(), qsizetype(b.size())));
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
    out.resize(columns_.size());
    for (size_t c = 0; c < columns_.size(); ++c) out[c] = value(row, int(c));
}

ResultRowStore::Values ResultRowStore::row(size_t row) const
{
    Values values;
    read_row(row, values);
    return values;
}

ResultRowStore::Reader ResultRowStore::reader() const
{
    return [this, next = size_t(0)](Values& row) mutable {
        if (next >= rows_) return false;
        read_row(next++, row);
        return true;
    };
}

size_t ResultRowStore::memory() const
{
    size_t total = columns_.capacity() * sizeof(Column);
    for (const Column& c : columns_)
        total += c.types.capacity() + c.words.capacity() * sizeof(quint64) + c.bytes.capacity();
    return total;
}
