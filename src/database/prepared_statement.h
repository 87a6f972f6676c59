#pragma once
// The one prepared statement on a raw connection (the runner's cursors, the import's
// inserts, "Als Tabelle", the checks that only prepare): bound, stepped, reset, and
// finalised when it goes, so that no failure leaves a statement that keeps a table locked.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <string_view>

#include "database/sql_value.h"

struct sqlite3;
struct sqlite3_stmt;

class PreparedStatement {
public:
    // How long the statement is kept: prepared for one run, or for many (SQLite then
    // keeps it out of its lookaside memory).
    enum class Use { Once, Often };
    // Whether SQLite copies a bound text or blob, or reads it where it lies until the
    // next bind of the parameter, the reset or the end of the statement.
    enum class Bytes { Copied, Borrowed };

    PreparedStatement() = default;
    // Prepares the first statement of `sql`; throws SqliteError with SQLite's code and
    // message when it does not prepare.
    PreparedStatement(sqlite3* db, const QString& sql, Use use = Use::Once);
    ~PreparedStatement();
    PreparedStatement(PreparedStatement&& other) noexcept;
    PreparedStatement& operator=(PreparedStatement&& other) noexcept;
    PreparedStatement(const PreparedStatement&) = delete;
    PreparedStatement& operator=(const PreparedStatement&) = delete;

    // Prepares the first statement of the UTF-8 text in place of the one held; gives
    // SQLite's result code (the statement is empty after a failure, and after a text of
    // comments only). `tail` gets where the rest of the text begins.
    int prepare(sqlite3* db, QByteArrayView utf8, Use use = Use::Once, const char** tail = nullptr);
    // Finalises the statement now; the connection stays.
    void finalize();
    // No statement: none prepared, finalised, or the text held none.
    bool is_empty() const { return _stmt == nullptr; }
    sqlite3_stmt* handle() const { return _stmt; }
    sqlite3* connection() const { return _db; }

    // The binds give SQLite's result code. An empty text or blob stays '' (never NULL).
    int bind_null(int index);
    int bind_int64(int index, qint64 value);
    int bind_double(int index, double value);
    int bind_text(int index, std::string_view utf8, Bytes bytes = Bytes::Copied);
    int bind_blob(int index, QByteArrayView data, Bytes bytes = Bytes::Copied);
    // A value by its type. With a `buffer`, a text's UTF-8 is made there and borrowed, and
    // a blob is borrowed from the value (both must last until the step); without, both
    // are copied.
    int bind_value(int index, const SqlValue& value, QByteArray* buffer = nullptr);

    // SQLITE_ROW, SQLITE_DONE or the failure's code.
    int step();
    // Back to its start for the next run; the bound values stay.
    void reset();

    qint64 column_int64(int column) const;
    // A text column's value (invalid UTF-8 as utf8_text reads it).
    QString column_text(int column) const;

    // Neither the statement nor what it makes SQLite do writes the database (an empty
    // statement does neither).
    bool is_read_only() const;
    // SQLite's message of the connection's last failure.
    QString message() const;

private:
    sqlite3* _db = nullptr;
    sqlite3_stmt* _stmt = nullptr;
};

// The limits of a connection that bound what a statement may hold.
enum class StatementLimit { Length, Columns, Variables };
// The limit in force on `db`.
int statement_limit(sqlite3* db, StatementLimit which);
