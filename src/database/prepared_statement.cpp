/*
 * Wraps one sqlite3_stmt and the connection it belongs to. prepare replaces and finalises any
 * statement already held. The binds, step and reset forward to SQLite and hand back its codes, and
 * the destructor or a move-assignment releases the statement. Only the constructor throws; every
 * other call leaves the caller to act on SQLite's result code. bind_value maps an SqlValue's type
 * onto the typed binds and, when given a buffer, encodes text into that buffer so SQLite can
 * borrow the bytes instead of copying them.
 */
#include "database/prepared_statement.h"

#include <QStringEncoder>
#include <sqlite3.h>
#include <utility>

#include "database/connection_detail.h"
#include "common/utf8_text.h"

PreparedStatement::PreparedStatement(sqlite3* db, const QString& sql, Use use)
{
    const int rc = prepare(db, sql.toUtf8(), use);
    if (rc != SQLITE_OK)
        throw connection_detail::sqlite_failure(db, rc);
}

PreparedStatement::~PreparedStatement()
{
    // sqlite3_finalize on a null pointer is a harmless no-op, so an empty or moved-from statement
    // needs no check here.
    sqlite3_finalize(_stmt);
}

// The source is left holding a null statement, so its destructor finalises nothing; both objects
// keep the same connection pointer.
PreparedStatement::PreparedStatement(PreparedStatement&& other) noexcept
    : _db(other._db), _stmt(std::exchange(other._stmt, nullptr))
{
}

PreparedStatement& PreparedStatement::operator=(PreparedStatement&& other) noexcept
{
    if (this != &other) {
        finalize();
        _db = other._db;
        _stmt = std::exchange(other._stmt, nullptr);
    }
    return *this;
}

int PreparedStatement::prepare(sqlite3* db, QByteArrayView utf8, Use use, const char** tail)
{
    finalize();
    _db = db;
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and run many times.
    const unsigned int flags = use == Use::Often ? SQLITE_PREPARE_PERSISTENT : 0;
    // A null text (of a null QString) is the empty statement: SQLite calls a null pointer a misuse.
    const char* text = utf8.data() ? utf8.data() : "";
    // The byte count is passed, so the text need not end with a NUL. A text of only comments or
    // whitespace returns SQLITE_OK with a null statement.
    const int rc = sqlite3_prepare_v3(db, text, static_cast<int>(utf8.size()), flags, &_stmt, tail);
    // Ensures the statement is empty after any failed prepare, so is_empty() holds and the next
    // call starts clean.
    if (rc != SQLITE_OK)
        finalize();
    return rc;
}

void PreparedStatement::finalize()
{
    sqlite3_finalize(_stmt);
    _stmt = nullptr;
}

int PreparedStatement::bind_null(int index)
{
    return sqlite3_bind_null(_stmt, index);
}

int PreparedStatement::bind_int64(int index, qint64 value)
{
    return sqlite3_bind_int64(_stmt, index, value);
}

int PreparedStatement::bind_double(int index, double value)
{
    return sqlite3_bind_double(_stmt, index, value);
}

int PreparedStatement::bind_text(int index, std::string_view utf8, Bytes bytes)
{
    // Never a null pointer: that would bind NULL.
    if (utf8.empty())
        return sqlite3_bind_text(_stmt, index, "", 0, SQLITE_STATIC);
    return sqlite3_bind_text64(_stmt, index, utf8.data(), static_cast<sqlite3_uint64>(utf8.size()),
                               bytes == Bytes::Borrowed ? SQLITE_STATIC : SQLITE_TRANSIENT, SQLITE_UTF8);
}

int PreparedStatement::bind_blob(int index, QByteArrayView data, Bytes bytes)
{
    // A zero-length zeroblob binds an empty blob, where a null data pointer would bind NULL.
    if (data.isEmpty())
        return sqlite3_bind_zeroblob(_stmt, index, 0);
    return sqlite3_bind_blob64(_stmt, index, data.data(), static_cast<sqlite3_uint64>(data.size()),
                               bytes == Bytes::Borrowed ? SQLITE_STATIC : SQLITE_TRANSIENT);
}

int PreparedStatement::bind_value(int index, const SqlValue& value, QByteArray* buffer)
{
    // Bytes are borrowed only when the caller supplies a buffer that outlives the step; otherwise
    // SQLite copies them.
    const Bytes bytes = buffer ? Bytes::Borrowed : Bytes::Copied;
    switch (value.type()) {
    case SqlValue::Type::Null:
        return bind_null(index);
    case SqlValue::Type::Integer:
        return bind_int64(index, std::get<qint64>(value.raw()));
    case SqlValue::Type::Real:
        return bind_double(index, std::get<double>(value.raw()));
    case SqlValue::Type::Text: {
        const QString& text = std::get<QString>(value.raw());
        // Without a buffer, the UTF-8 is a local that dies on return, so bind_text's default
        // Copied is what keeps the bound value valid.
        if (!buffer) {
            const QByteArray utf8 = text.toUtf8();
            return bind_text(index, std::string_view(utf8.constData(), size_t(utf8.size())));
        }
        static QStringEncoder encoder(QStringEncoder::Utf8);
        // requiredSpace gives an upper bound on the encoded size, and appendToBuffer returns the
        // end of what it wrote, so n is the actual byte count. Example: "äb" sizes the buffer for
        // the bound, then binds 3 bytes.
        buffer->resize(encoder.requiredSpace(text.size()));
        const qsizetype n = encoder.appendToBuffer(buffer->data(), text) - buffer->data();
        return bind_text(index, std::string_view(buffer->constData(), size_t(n)), bytes);
    }
    case SqlValue::Type::Blob:
        return bind_blob(index, std::get<QByteArray>(value.raw()), bytes);
    }
    // Reached only for a type value outside the enum.
    return SQLITE_MISUSE;
}

int PreparedStatement::step()
{
    return sqlite3_step(_stmt);
}

void PreparedStatement::reset()
{
    sqlite3_reset(_stmt);
}

qint64 PreparedStatement::column_int64(int column) const
{
    return sqlite3_column_int64(_stmt, column);
}

QString PreparedStatement::column_text(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
    // The byte count is read after sqlite3_column_text, so it measures the text form of the value,
    // not an earlier conversion.
    return utf8_text(text, sqlite3_column_bytes(_stmt, column));
}

bool PreparedStatement::is_read_only() const
{
    // An empty statement counts as read-only, since it writes nothing.
    return !_stmt || sqlite3_stmt_readonly(_stmt) != 0;
}

QString PreparedStatement::message() const
{
    return QString::fromUtf8(sqlite3_errmsg(_db));
}

int statement_limit(sqlite3* db, StatementLimit which)
{
    switch (which) {
    case StatementLimit::Length:
        // -1 as the new value leaves the limit unchanged and only returns the current one.
        return sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1);
    case StatementLimit::Columns:
        return sqlite3_limit(db, SQLITE_LIMIT_COLUMN, -1);
    case StatementLimit::Variables:
        return sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    }
    // Reached only for a value outside the enum.
    return 0;
}
