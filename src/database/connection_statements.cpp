/*
 * Runs single SQL statements on a SQLite connection and hands their results out row by row.
 * SqlRunner::run prepares exactly one statement, refuses any further text that SQLite would run,
 * binds positional or named values, keeps the column names, opens a BEGIN for a changing statement
 * in autocommit mode and steps once, so the cursor either holds its first row or has already
 * finished. Cursor then steps lazily: on SQLITE_DONE it records the counts and finalizes, and on
 * failure it rolls back the transaction the runner began and throws, an interruption as
 * CancelledError. DatabaseManager keeps the addresses of its live cursors so that DROP, ALTER or a
 * structure change can finalize them, and a moved cursor registers under its new address.
 */
#include "database/connection.h"

#include <algorithm>
#include <sqlite3.h>

#include "database/connection_detail.h"
#include "database/connection_safety.h"
#include "database/sql_lexer.h"
#include "database/sql_vocabulary.h"
#include "common/utf8_text.h"

using namespace connection_detail;

namespace connection_detail {

// With a connection the message is that connection's latest error text; without one it is SQLite's
// generic text for `rc`. Callers build it before any further call on the connection, since a later
// call may replace what sqlite3_errmsg reports.
SqliteError sqlite_failure(sqlite3* db, int rc)
{
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return SqliteError(rc, QString::fromUtf8(message));
}

// Does nothing in autocommit mode, where no transaction is open; a failing prepare or step of the
// ROLLBACK is passed over without a report.
void rollback_quietly(sqlite3* db)
{
    if (sqlite3_get_autocommit(db))
        return;
    PreparedStatement rollback;
    if (rollback.prepare(db, "ROLLBACK") == SQLITE_OK)
        rollback.step();
}

// Only prepares, never steps, so the text is checked without being run; a text that prepares gives
// nullopt.
std::optional<QString> prepare_failure(sqlite3* db, const QString& sql)
{
    PreparedStatement statement;
    if (statement.prepare(db, sql.toUtf8()) != SQLITE_OK)
        return statement.message();
    return std::nullopt;
}

}  // namespace connection_detail

namespace {

// Lets catch sites compare an error code with INTERRUPT_CODE or with SQLITE_INTERRUPT and get the
// same answer.
static_assert(CancelledError::INTERRUPT_CODE == SQLITE_INTERRUPT);

// Added by _run when an interruption also ended a transaction that was already open before the
// call.
const QString PENDING_LOST_TEXT = QStringLiteral(
    "\nAuch die zuvor noch nicht gespeicherten Änderungen der offenen Transaktion sind verworfen.");

// The failure of `rc` as it is thrown: an interruption as CancelledError.
[[noreturn]] void throw_failure(sqlite3* db, int rc)
{
    // Compared by primary code, so an extended result code built on SQLITE_INTERRUPT is also
    // thrown as a cancellation.
    if (primary_result_code(rc) == SQLITE_INTERRUPT)
        throw CancelledError(CANCELLED_TEXT);
    throw sqlite_failure(db, rc);
}

const QString ONE_STATEMENT_TEXT = QStringLiteral(
    "Es kann nur eine SQL-Anweisung auf einmal ausgeführt werden.\n"
    "(Original: You can only execute one statement at a time.)");

SqliteError misuse(const QString& message)
{
    return SqliteError(MISUSE_CODE, message);
}

// The rest of a text after its statement holds nothing that SQLite would run: white
// space and comments, where an unclosed block comment reaches the end as in SQLite.
bool only_filler(const QString& rest)
{
    // An empty rest gives true; any single token that is not trivia gives false, e.g. " -- end"
    // passes and " SELECT 2" does not.
    sql_lexer::Lexer lexer(rest);
    sql_lexer::Token t;
    while (lexer.next(t)) {
        if (!sql_lexer::is_trivia(t.kind))
            return false;
    }
    return true;
}

// Binds a value, copied; a failure is thrown.
void bind_value(PreparedStatement& statement, int index, const SqlValue& value)
{
    if (const int rc = statement.bind_value(index, value); rc != SQLITE_OK)
        throw_failure(statement.connection(), rc);
}

void bind_parameters(PreparedStatement& statement, const Params& params)
{
    // sqlite3_bind_parameter_count gives the highest parameter index, so "?1, ?3" counts 3 and
    // needs three positional values, the second of which binds nothing.
    const int count = sqlite3_bind_parameter_count(statement.handle());
    if (!params.is_named()) {
        const auto supplied = params.positional().size();
        if (supplied != static_cast<size_t>(count))
            throw misuse(QStringLiteral("Die Anweisung hat %1 Parameter, übergeben wurden aber %2 Werte.\n"
                                        "(Original: Incorrect number of bindings supplied. The current statement "
                                        "uses %1, and there are %2 supplied.)")
                             .arg(QString::number(count), QString::number(supplied)));
        for (int i = 0; i < count; ++i)
            bind_value(statement, i + 1, params.positional()[static_cast<size_t>(i)]);
        return;
    }
    // Every index from 1 to count must find a value; named values that the statement never uses
    // are not reported.
    for (int i = 1; i <= count; ++i) {
        const char* raw_name = sqlite3_bind_parameter_name(statement.handle(), i);
        // An anonymous "?" has no name, so it cannot take a named value.
        if (!raw_name)
            throw misuse(QStringLiteral("Der %1. Parameter hat keinen Namen, übergeben wurden aber Werte mit Namen.\n"
                                        "(Original: Binding %1 has no name, but named values were supplied.)")
                             .arg(i));
        const QString full = QString::fromUtf8(raw_name);
        // SQLite keeps the prefix in the name, so ":id" is looked up as "id"; with duplicate keys
        // the first one wins.
        const QString name = full.mid(1);
        const SqlValue* found = nullptr;
        for (const auto& [key, value] : params.named_values()) {
            if (key == name) {
                found = &value;
                break;
            }
        }
        if (!found)
            throw misuse(QStringLiteral("Für den Parameter ") + full + QStringLiteral(" wurde kein Wert übergeben.\n"
                                        "(Original: You did not supply a value for binding parameter ") + full
                         + QStringLiteral(".)"));
        bind_value(statement, i, *found);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Row

bool Row::has(const QString& name) const
{
    // Names are compared ASCII case-insensitively; a row without a column list has no names at
    // all.
    if (!_columns)
        return false;
    for (const QString& column : *_columns) {
        if (ascii_equals_ci(column, name))
            return true;
    }
    return false;
}

const SqlValue& Row::operator[](const QString& name) const
{
    if (_columns) {
        // Stops at the shorter of the names and the values, so a row with fewer values than names
        // never reads past its values; with duplicate names the first column wins.
        for (qsizetype i = 0; i < _columns->size() && i < static_cast<qsizetype>(_values.size()); ++i) {
            if (ascii_equals_ci(_columns->at(i), name))
                return _values[static_cast<size_t>(i)];
        }
    }
    throw DatabaseError(QStringLiteral("Spalte nicht im Ergebnis: %1").arg(name));
}

// ---------------------------------------------------------------------------
// Cursor

Cursor::Cursor(Cursor&& other) noexcept
{
    *this = std::move(other);
}

// Finalizes this cursor's own statement first, then takes over the other's state; the owner's list
// swaps the other's address for this one. The source is left untracked and given a fresh empty
// column list, so columns() on it still has a list to return.
Cursor& Cursor::operator=(Cursor&& other) noexcept
{
    if (this != &other) {
        close();
        _stmt = std::move(other._stmt);
        _db = other._db;
        _owner = other._owner;
        _columns = std::move(other._columns);
        _has_row = other._has_row;
        _counts_changes = other._counts_changes;
        _began_transaction = other._began_transaction;
        _learner = other._learner;
        _closed_by = other._closed_by;
        _rowcount = other._rowcount;
        _lastrowid = other._lastrowid;
        if (_owner)
            _owner->_retrack(&other, this);
        other._owner = nullptr;
        other._has_row = false;
        other._columns = std::make_shared<QStringList>();
    }
    return *this;
}

Cursor::~Cursor()
{
    close();
}

const QStringList& Cursor::columns() const
{
    return *_columns;
}

// Can be called again: the statement is already finalized and the owner is cleared, so a second
// call untracks nothing.
void Cursor::close()
{
    _stmt.finalize();
    _has_row = false;
    if (_owner) {
        _owner->_untrack(this);
        _owner = nullptr;
    }
}

// The change count is taken only for changing statements; for a SELECT, _rowcount keeps the value
// it already had. Both counts must be read before close(), while they still belong to this
// statement.
void Cursor::_finish()
{
    if (_counts_changes)
        _rowcount = sqlite3_changes(_db);
    _lastrowid = sqlite3_last_insert_rowid(_db);
    close();
}

void Cursor::_step()
{
    // The lambda limits the LearnerValueLimit to the step alone, so it has ended before the error
    // handling and the rollback below run.
    const int rc = [this] {
        const LearnerValueLimit limit(_db, _learner);
        return _stmt.step();
    }();
    if (rc == SQLITE_ROW) {
        _has_row = true;
        return;
    }
    if (rc == SQLITE_DONE) {
        _finish();
        return;
    }
    const bool cancelled = primary_result_code(rc) == SQLITE_INTERRUPT;
    // Built before close() and the rollback so the message stays the one for this step.
    SqliteError error = sqlite_failure(_db, rc);
    close();
    // Only the transaction that run() opened for this statement is undone; one the caller had open
    // stays as it is.
    if (_began_transaction)
        rollback_quietly(_db);
    if (cancelled)
        throw CancelledError(CANCELLED_TEXT);
    throw error;
}

// Copies the pending row into SqlValues. A zero-length BLOB comes back from SQLite as a null
// pointer, so it becomes an empty QByteArray and stays a BLOB rather than NULL; any other type
// becomes the default value.
Row Cursor::_read_row() const
{
    sqlite3_stmt* stmt = _stmt.handle();
    const int n = sqlite3_data_count(stmt);
    std::vector<SqlValue> values;
    values.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
            values.emplace_back(static_cast<long long>(sqlite3_column_int64(stmt, i)));
            break;
        case SQLITE_FLOAT:
            values.emplace_back(sqlite3_column_double(stmt, i));
            break;
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            const int bytes = sqlite3_column_bytes(stmt, i);
            values.emplace_back(utf8_text(text, bytes));
            break;
        }
        case SQLITE_BLOB: {
            const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, i));
            const int bytes = sqlite3_column_bytes(stmt, i);
            values.emplace_back(data ? QByteArray(data, bytes) : QByteArray(""));
            break;
        }
        default:
            values.emplace_back();
            break;
        }
    }
    return Row(_columns, std::move(values));
}

// Steps only when no row is pending; run() already stepped once, so the first call reads that
// first row. A finalized statement means the end, except that a cursor closed by the connection or
// by a structure change throws its matching message instead.
bool Cursor::_advance()
{
    if (_owner)
        _owner->check_thread();
    if (_stmt.is_empty()) {
        if (_closed_by == ClosedBy::ConnectionClose)
            throw DatabaseError(QStringLiteral(
                "Das Ergebnis ist nicht mehr verfügbar: Die Verbindung zur Datenbank wurde geschlossen."));
        if (_closed_by == ClosedBy::StructureChange)
            throw DatabaseError(QStringLiteral(
                "Das Ergebnis ist nicht mehr verfügbar: Es wurde vor einer Änderung der Datenbankstruktur "
                "geschlossen. Bitte die Abfrage erneut ausführen."));
        return false;
    }
    if (!_has_row)
        _step();
    return !_stmt.is_empty();
}

std::optional<Row> Cursor::fetchone()
{
    if (!_advance())
        return std::nullopt;
    Row row = _read_row();
    _has_row = false;
    return row;
}

bool Cursor::has_next()
{
    return _advance();
}

// The cells point into SQLite's memory for the current row and are only valid during the sink
// call, because the next step replaces them. Gives the number of rows passed, at most `n`; n <= 0
// reads nothing.
int Cursor::fetch_into(int n, const std::function<void(const RawCell* cells, int count)>& sink)
{
    std::vector<RawCell> cells;
    int read = 0;
    for (; read < n && _advance(); ++read) {
        sqlite3_stmt* stmt = _stmt.handle();
        const int count = sqlite3_data_count(stmt);
        cells.assign(static_cast<size_t>(count), RawCell{});
        for (int i = 0; i < count; ++i) {
            RawCell& cell = cells[static_cast<size_t>(i)];
            switch (sqlite3_column_type(stmt, i)) {
            case SQLITE_INTEGER:
                cell.type = SqlValue::Type::Integer;
                cell.integer = sqlite3_column_int64(stmt, i);
                break;
            case SQLITE_FLOAT:
                cell.type = SqlValue::Type::Real;
                cell.real = sqlite3_column_double(stmt, i);
                break;
            case SQLITE_TEXT:
                cell.type = SqlValue::Type::Text;
                cell.data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                cell.size = static_cast<size_t>(sqlite3_column_bytes(stmt, i));
                break;
            case SQLITE_BLOB:
                cell.type = SqlValue::Type::Blob;
                cell.data = static_cast<const char*>(sqlite3_column_blob(stmt, i));
                cell.size = static_cast<size_t>(sqlite3_column_bytes(stmt, i));
                break;
            default:
                break;
            }
        }
        sink(cells.data(), count);
        _has_row = false;
    }
    return read;
}

std::vector<Row> Cursor::fetchmany(int n)
{
    std::vector<Row> rows;
    if (n > 0)
        rows.reserve(static_cast<size_t>(std::min(n, 4096)));
    for (int i = 0; i < n; ++i) {
        std::optional<Row> row = fetchone();
        if (!row)
            break;
        rows.push_back(std::move(*row));
    }
    return rows;
}

std::vector<Row> Cursor::fetchall()
{
    std::vector<Row> rows;
    while (std::optional<Row> row = fetchone())
        rows.push_back(std::move(*row));
    return rows;
}

// Each _step either finishes the statement on SQLITE_DONE, which finalizes it and ends the loop,
// or throws.
void Cursor::_drain()
{
    while (!_stmt.is_empty()) {
        _has_row = false;
        _step();
    }
}

// ---------------------------------------------------------------------------
// SqlRunner

Cursor SqlRunner::run(sqlite3* db, const QString& sql, const Params& params)
{
    return run(db, sql, params, nullptr);
}

Cursor SqlRunner::run(sqlite3* db, const QString& sql, const Params& params, bool* began_transaction)
{
    if (began_transaction)
        *began_transaction = false;
    if (!db)
        throw misuse(QStringLiteral("Keine Datenbankverbindung.\n(Original: No database connection.)"));

    Cursor cursor;
    cursor._db = db;

    // A text that starts with an empty statement: only filler may follow its ";".
    const qsizetype start = leading_filler_length(sql);
    // A text such as "; -- note" gives an empty cursor without preparing anything, while "; SELECT
    // 1" is refused as a second statement.
    if (start < sql.size() && sql[start] == u';') {
        if (!only_filler(sql.mid(start + 1)))
            throw misuse(ONE_STATEMENT_TEXT);
        return cursor;
    }

    const QByteArray utf8 = sql.toUtf8();
    PreparedStatement statement;
    const char* tail = nullptr;
    if (const int rc = statement.prepare(db, utf8, PreparedStatement::Use::Once, &tail); rc != SQLITE_OK)
        throw_failure(db, rc);
    // A text made only of comments and white space prepares to no statement.
    if (statement.is_empty())
        return cursor;  // comments only

    const char* end = utf8.constData() + utf8.size();
    // `tail` points just after the first statement: "SELECT 1; SELECT 2" leaves " SELECT 2" and is
    // refused, while "SELECT 1; -- end" passes.
    if (tail && tail < end && !only_filler(QString::fromUtf8(tail, static_cast<qsizetype>(end - tail))))
        throw misuse(ONE_STATEMENT_TEXT);

    bind_parameters(statement, params);

    const int column_count = sqlite3_column_count(statement.handle());
    // Only statements that return columns replace the cursor's default column list.
    if (column_count > 0) {
        auto names = std::make_shared<QStringList>();
        names->reserve(column_count);
        for (int i = 0; i < column_count; ++i) {
            const char* name = sqlite3_column_name(statement.handle(), i);
            names->append(name ? utf8_text(std::string_view(name)) : QString());
        }
        cursor._columns = std::move(names);
    }

    cursor._counts_changes = is_change_keyword(_statement_keyword(sql));
    // A changing statement in autocommit mode gets its own transaction so that a failing step can
    // be rolled back as a whole; after success it stays open, because nothing here commits it.
    if (cursor._counts_changes && sqlite3_get_autocommit(db)) {
        exec(db, QStringLiteral("BEGIN"));
        cursor._began_transaction = true;
        if (began_transaction)
            *began_transaction = true;
    }

    cursor._stmt = std::move(statement);
    // The first step runs here, so a failure of the statement is thrown by run() itself.
    cursor._step();
    return cursor;
}

void SqlRunner::exec(sqlite3* db, const QString& sql, const Params& params)
{
    // Runs to completion and drops every row; the cursor is never tracked by a manager.
    Cursor cursor = run(db, sql, params);
    cursor._drain();
}

// ---------------------------------------------------------------------------
// DatabaseManager: statements and their cursors

void DatabaseManager::_track(Cursor* cursor)
{
    // Stores the cursor's address; it stays right because the move operations retrack and close()
    // untracks.
    cursor->_owner = this;
    _live_cursors.push_back(cursor);
}

void DatabaseManager::_untrack(Cursor* cursor)
{
    const auto it = std::find(_live_cursors.begin(), _live_cursors.end(), cursor);
    if (it != _live_cursors.end())
        _live_cursors.erase(it);
}

void DatabaseManager::_retrack(Cursor* from, Cursor* to)
{
    std::replace(_live_cursors.begin(), _live_cursors.end(), from, to);
}

void DatabaseManager::_close_cursors(Cursor::ClosedBy reason)
{
    // The list is taken out first, and each cursor is cleared directly rather than through
    // close(), which would call _untrack on the list being walked. With _owner cleared, a later
    // close() of such a cursor leaves the manager alone, and _closed_by makes later reads throw
    // the matching message.
    const std::vector<Cursor*> cursors = std::move(_live_cursors);
    _live_cursors.clear();
    for (Cursor* cursor : cursors) {
        cursor->_stmt.finalize();
        cursor->_has_row = false;
        cursor->_owner = nullptr;
        cursor->_closed_by = reason;
    }
}

void DatabaseManager::close_cursors()
{
    check_thread();
    _close_cursors(Cursor::ClosedBy::StructureChange);
}

Cursor DatabaseManager::_run(const QString& text, const Params& params)
{
    // Tells apart a transaction that was open before this call from one the call itself opened.
    const bool was_autocommit = sqlite3_get_autocommit(_db) != 0;
    try {
        Cursor cursor = SqlRunner::run(_db, text, params);
        // A statement that finished on its first step is already closed and must not be tracked.
        // The tracked address is the local's; returning it either keeps that address or moves the
        // cursor, and the move retracks.
        if (!cursor.is_closed())
            _track(&cursor);
        if (!was_autocommit && _statement_keyword(text) == QLatin1String("ROLLBACK"))
            ++_rollback_epoch;  // ROLLBACK TO undoes schema changes without the hook
        return cursor;
    } catch (const SqliteError& e) {
        // The runner has rolled back a transaction it opened for the failing statement;
        // make sure nothing that this call opened stays pending.
        if (was_autocommit && !sqlite3_get_autocommit(_db))
            rollback_quietly(_db);
        // An interruption that ended a transaction which was open before the call has also
        // discarded that transaction's earlier changes, so the message says so.
        if (e.code() == SQLITE_INTERRUPT && !was_autocommit && sqlite3_get_autocommit(_db))
            throw CancelledError(e.message() + PENDING_LOST_TEXT);
        throw_database_error(e);
    }
}

namespace {

// Takes the cursor by value, so it is closed on return; failures while fetching are rethrown
// translated.
std::vector<Row> all_rows(Cursor cursor)
{
    try {
        return cursor.fetchall();
    } catch (const SqliteError& e) {
        DatabaseManager::throw_database_error(e);
    }
}

std::optional<Row> first_row(Cursor cursor)
{
    try {
        return cursor.fetchone();
    } catch (const SqliteError& e) {
        DatabaseManager::throw_database_error(e);
    }
}

}  // namespace

// In order: NUL refusal, rewriting of view aliases, refusal of the text by the learner guard,
// closing of cursors before DROP or ALTER, then the run under the guard.
Cursor DatabaseManager::execute(const QString& sql, const Params& params)
{
    _require_open();
    refuse_nul_character(sql);
    const QString text = resolve_view_aliases(sql);
    if (const QString refusal = LearnerGuard::refusal_of_text(text); !refusal.isEmpty())
        throw DatabaseError(refusal);
    // A live statement would make DROP and ALTER fail with "database table is locked".
    const QString keyword = _statement_keyword(text);
    if (keyword == QLatin1String("DROP") || keyword == QLatin1String("ALTER"))
        _close_cursors(Cursor::ClosedBy::StructureChange);
    const LearnerGuard guard(_db);
    try {
        Cursor cursor = _run(text, params);
        cursor._learner = true;
        return cursor;
    } catch (const DatabaseError&) {
        // When the guard refused something during the run, its message replaces SQLite's error.
        if (const QString refusal = guard.refusal(); !refusal.isEmpty())
            throw DatabaseError(refusal);
        throw;
    }
}

std::vector<Row> DatabaseManager::fetch_all(const QString& sql, const Params& params)
{
    return all_rows(execute(sql, params));
}

std::optional<Row> DatabaseManager::fetch_one(const QString& sql, const Params& params)
{
    return first_row(execute(sql, params));
}

// Skips the NUL check, the alias rewriting, the learner guard and the closing of cursors; only the
// open connection is required.
Cursor DatabaseManager::execute_internal(const QString& sql, const Params& params)
{
    _require_open();
    return _run(sql, params);
}

std::vector<Row> DatabaseManager::fetch_all_internal(const QString& sql, const Params& params)
{
    return all_rows(execute_internal(sql, params));
}

std::optional<Row> DatabaseManager::fetch_one_internal(const QString& sql, const Params& params)
{
    return first_row(execute_internal(sql, params));
}

bool DatabaseManager::is_read_only_statement(const QString& sql)
{
    _require_open();
    refuse_nul_character(sql);
    const QString text = resolve_view_aliases(sql);
    // sqlite3_stmt_readonly passes these although they change the transaction, the
    // connection or files on disk.
    const QString keyword = _statement_keyword(text);
    if (is_transaction_keyword(keyword)
        || sql_utils_detail::UNSAFE_SCRIPT_COMMANDS.contains(keyword)
        || is_writing_pragma(text))
        return false;

    // Only prepares, never steps, so checking a statement changes nothing; a failure to prepare is
    // thrown with the translated message.
    PreparedStatement statement;
    if (const int rc = statement.prepare(_db, text.toUtf8()); rc != SQLITE_OK) {
        const SqliteError error = sqlite_failure(_db, rc);
        throw DatabaseError(error_message(error.code(), error.message()));
    }
    return statement.is_read_only();
}
