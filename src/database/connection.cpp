#include "database/connection.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <thread>
#include <sqlite3.h>

#include "database/backup.h"
#include "database/connection_safety.h"
#include "database/file_replacement.h"
#include "database/open_databases.h"
#include "database/sql_lexer.h"
#include "database/sql_vocabulary.h"
#include "common/logging.h"

namespace {

const Logger log_connection(QStringLiteral("kalvento.database.connection"));

constexpr int MISUSE_CODE = -1;

SqliteError sqlite_failure(sqlite3* db, int rc)
{
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return SqliteError(rc, QString::fromUtf8(message));
}

static_assert(CancelledError::INTERRUPT_CODE == SQLITE_INTERRUPT);

const QString BUSY_RUNNING_TEXT = QStringLiteral(
    "Die Datenbank ist gerade mit einer laufenden Anweisung beschäftigt. Bitte warten, bis sie fertig ist, "
    "oder sie abbrechen.");
const QString PENDING_LOST_TEXT = QStringLiteral(
    "\nAuch die zuvor noch nicht gespeicherten Änderungen der offenen Transaktion sind verworfen.");

const QString CANCELLED_TEXT = QStringLiteral(
    "Abgebrochen: Die Anweisung wurde vor ihrem Ende angehalten; ihre Änderungen sind zurückgenommen.");

// The failure of `rc` as it is thrown: an interruption as CancelledError.
[[noreturn]] void throw_failure(sqlite3* db, int rc)
{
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
    sql_lexer::Lexer lexer(rest);
    sql_lexer::Token t;
    while (lexer.next(t)) {
        if (!sql_lexer::is_trivia(t.kind))
            return false;
    }
    return true;
}

void bind_value(sqlite3* db, sqlite3_stmt* stmt, int index, const SqlValue& value)
{
    int rc = SQLITE_OK;
    switch (value.type()) {
    case SqlValue::Type::Null:
        rc = sqlite3_bind_null(stmt, index);
        break;
    case SqlValue::Type::Integer:
        rc = sqlite3_bind_int64(stmt, index, std::get<qint64>(value.raw()));
        break;
    case SqlValue::Type::Real:
        rc = sqlite3_bind_double(stmt, index, std::get<double>(value.raw()));
        break;
    case SqlValue::Type::Text: {
        const QByteArray utf8 = std::get<QString>(value.raw()).toUtf8();
        // An empty text must stay '' and not become NULL: never pass a null pointer.
        if (utf8.isEmpty())
            rc = sqlite3_bind_text(stmt, index, "", 0, SQLITE_STATIC);
        else
            rc = sqlite3_bind_text64(stmt, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    }
    case SqlValue::Type::Blob: {
        const QByteArray& bytes = std::get<QByteArray>(value.raw());
        if (bytes.isEmpty())
            rc = sqlite3_bind_zeroblob(stmt, index, 0);
        else
            rc = sqlite3_bind_blob64(stmt, index, bytes.constData(), static_cast<sqlite3_uint64>(bytes.size()),
                                     SQLITE_TRANSIENT);
        break;
    }
    }
    if (rc != SQLITE_OK)
        throw_failure(db, rc);
}

void bind_parameters(sqlite3* db, sqlite3_stmt* stmt, const Params& params)
{
    const int count = sqlite3_bind_parameter_count(stmt);
    if (!params.is_named()) {
        const auto supplied = params.positional().size();
        if (supplied != static_cast<size_t>(count))
            throw misuse(QStringLiteral("Die Anweisung hat %1 Parameter, übergeben wurden aber %2 Werte.\n"
                                        "(Original: Incorrect number of bindings supplied. The current statement "
                                        "uses %1, and there are %2 supplied.)")
                             .arg(QString::number(count), QString::number(supplied)));
        for (int i = 0; i < count; ++i)
            bind_value(db, stmt, i + 1, params.positional()[static_cast<size_t>(i)]);
        return;
    }
    for (int i = 1; i <= count; ++i) {
        const char* raw_name = sqlite3_bind_parameter_name(stmt, i);
        if (!raw_name)
            throw misuse(QStringLiteral("Der %1. Parameter hat keinen Namen, übergeben wurden aber Werte mit Namen.\n"
                                        "(Original: Binding %1 has no name, but named values were supplied.)")
                             .arg(i));
        const QString full = QString::fromUtf8(raw_name);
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
        bind_value(db, stmt, i, *found);
    }
}

struct StatementHolder {
    sqlite3_stmt* stmt = nullptr;
    ~StatementHolder() { sqlite3_finalize(stmt); }
    sqlite3_stmt* release()
    {
        sqlite3_stmt* s = stmt;
        stmt = nullptr;
        return s;
    }
};

void rollback_quietly(sqlite3* db)
{
    if (sqlite3_get_autocommit(db))
        return;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db, "ROLLBACK", -1, 0, &stmt, nullptr) == SQLITE_OK)
        sqlite3_step(stmt);
    sqlite3_finalize(stmt);
}

struct ErrorFragment {
    const char* fragment;
    const char* german;
};

const ErrorFragment ERROR_MAP[] = {
    {"UNIQUE constraint failed", "Dieser Wert ist bereits vorhanden (Eindeutigkeit verletzt)"},
    {"NOT NULL constraint failed", "Pflichtfeld darf nicht leer sein"},
    {"FOREIGN KEY constraint failed",
     "Fremdschlüssel-Bedingung verletzt – referenzierter Datensatz existiert nicht"},
    {"no such table", "Tabelle nicht gefunden"},
    {"no such column", "Spalte nicht gefunden"},
    {"syntax error", "SQL-Syntaxfehler"},
    {"table already exists", "Tabelle existiert bereits"},
    {"no such database", "Datenbank nicht gefunden"},
    {"unable to open database", "Datenbank konnte nicht geöffnet werden"},
    {"disk I/O error", "Datenträger-Fehler (Schreib-/Lesefehler)"},
    {"database is locked", "Datenbank ist gesperrt (wird von einem anderen Programm verwendet)"},
    {"database table is locked", "Tabelle ist gesperrt (eine noch laufende Abfrage liest aus ihr)"},
    {"database or disk is full", "Speicherplatz voll – die Datenbank kann nicht weiter wachsen"},
    {"attempt to write a readonly database", "Die Datenbank ist schreibgeschützt"},
    {"file is not a database", "Die Datei ist keine SQLite-Datenbank"},
    {"database disk image is malformed", "Die Datenbankdatei ist beschädigt"},
    {"because it is a view", "Eine Ansicht kann nicht geändert werden"},
    {"is circularly defined", "Die Ansicht liest aus sich selbst (Zirkelbezug)"},
    {"unrecognized token", "SQL-Syntaxfehler: unbekanntes Zeichen"},
    {"string or blob too big", "Der Wert ist zu groß: Ein Text oder BLOB ist länger, als die Datenbank erlaubt"},
    {"incomplete input", "Unvollständige SQL-Anweisung"},
    {"CHECK constraint failed", "Prüfbedingung (CHECK) verletzt – dieser Wert ist hier nicht erlaubt"},
    {"foreign key mismatch",
     "Fremdschlüssel-Strukturfehler – die referenzierte Spalte ist weder Primärschlüssel noch UNIQUE"},
    {"datatype mismatch", "Der Wert passt nicht zum Datentyp der Spalte"},
    {"cannot store", "Der Wert passt nicht zum Datentyp der Spalte (STRICT-Tabelle)"},
    {"duplicate column name", "Spaltenname doppelt vergeben"},
    {"already exists", "Der Name ist bereits vergeben (ein Objekt dieses Namens existiert schon)"},
    {"has no column named", "Spalte nicht gefunden"},
    {"no such index", "Index nicht gefunden"},
    {"no such view", "Ansicht nicht gefunden"},
    {"no such trigger", "Trigger nicht gefunden"},
    {"no such function", "Funktion unbekannt"},
    {"no such module", "Erweiterungsmodul nicht vorhanden"},
    {"no such collation sequence", "Sortierfolge (COLLATE) unbekannt"},
    {"no such savepoint", "Sicherungspunkt (SAVEPOINT) nicht gefunden"},
    {"unknown database", "Datenbank nicht gefunden"},
    {"ambiguous column name", "Spaltenname nicht eindeutig – bitte den Tabellennamen davorschreiben"},
    {"values were supplied", "Die Anzahl der Werte passt nicht zur Anzahl der Spalten"},
    {"values for", "Die Anzahl der Werte passt nicht zur Anzahl der Spalten"},
    {"do not have the same number of result columns", "Die verbundenen SELECT-Teile haben unterschiedlich viele Spalten"},
    {"misuse of aggregate", "Aggregatfunktion an falscher Stelle (z. B. in WHERE statt in HAVING)"},
    {"misuse of window function", "Fensterfunktion an falscher Stelle"},
    {"not allowed in the GROUP BY clause", "Aggregatfunktionen sind in GROUP BY nicht erlaubt"},
    {"GROUP BY clause is required before HAVING", "HAVING braucht ein GROUP BY davor"},
    {"wrong number of arguments to function", "Falsche Anzahl von Argumenten für die Funktion"},
    {"sub-select returns", "Die Unterabfrage liefert nicht die passende Anzahl von Spalten"},
    {"row value misused", "Zeilenwert (a, b) an falscher Stelle"},
    {"term out of range", "Spaltennummer in ORDER BY oder GROUP BY außerhalb der Spaltenanzahl"},
    {"no tables specified", "SELECT * braucht eine Tabelle (FROM fehlt)"},
    {"DISTINCT aggregates must have exactly one argument", "DISTINCT in einer Aggregatfunktion braucht genau ein Argument"},
    {"object name reserved for internal use", "Namen, die mit „sqlite_“ beginnen, sind für SQLite reserviert"},
    {"may not be modified", "Diese Systemtabelle von SQLite darf nicht geändert werden"},
    {"may not be dropped", "Diese Systemtabelle von SQLite darf nicht gelöscht werden"},
    {"may not be altered", "Diese Systemtabelle von SQLite darf nicht verändert werden"},
    {"not authorized", "Diese Anweisung ist nicht erlaubt"},
    {"no transaction is active", "Es ist keine Transaktion offen"},
    {"cannot start a transaction within a transaction", "Es ist bereits eine Transaktion offen"},
    {"SQL statements in progress",
     "Eine noch nicht ganz gelesene Abfrage hält die Datenbank fest – erst ihr Ergebnis schließen"},
    {"cannot drop", "Die Spalte kann nicht entfernt werden"},
    {"Cannot add a", "Die Spalte kann so nicht hinzugefügt werden"},
    {"cannot create", "Dieses Objekt kann so nicht angelegt werden"},
    {"database schema has changed", "Die Datenbankstruktur wurde inzwischen geändert – bitte erneut ausführen"},
    {"fts3tokenize disabled", "Die Funktion fts3_tokenizer() ist in Kalvento gesperrt"},
    {"unsafe use of", "Diese Funktion ist in Ansichten, Triggern und Prüfbedingungen nicht erlaubt"},
    {"interrupted", "Die Anweisung wurde abgebrochen"},
    {"out of memory", "Nicht genug Arbeitsspeicher"},
    {"too many SQL variables", "Zu viele Parameter in einer Anweisung"},
    {"too many columns", "Zu viele Spalten"},
    {"too many terms in compound SELECT", "Zu viele mit UNION verbundene SELECT-Teile"},
    {"parser stack overflow", "Die Anweisung ist zu tief verschachtelt"},
    {"Expression tree is too large", "Die Anweisung ist zu tief verschachtelt"},
    {"integer overflow", "Zahl zu groß (Ganzzahlüberlauf)"},
    {"locking protocol", "Sperrfehler beim Zugriff auf die Datenbank"},
};

// The German text of a SQLite message that no fragment knows: its first line stays German
// wherever it is shown, with SQLite's words behind it.
const char* const UNKNOWN_FAILURE = "SQLite hat die Anweisung abgelehnt";

// A PRAGMA of the connection settings that a read-only file may refuse, and that a file
// another process holds locked refuses (switching to WAL needs the file to itself): the
// file then keeps its own mode, and reading goes on where SQLite can read.
void apply_optional_pragma(sqlite3* db, const QString& pragma)
{
    try {
        SqlRunner::exec(db, pragma);
    } catch (const SqliteError& e) {
        const bool read_only = e.code() == SQLITE_READONLY
            || (sqlite3_db_readonly(db, "main") == 1 && e.code() != SQLITE_NOTADB && e.code() != SQLITE_CORRUPT);
        const bool locked = e.code() == SQLITE_BUSY || e.code() == SQLITE_LOCKED;
        if (!read_only && !locked)
            throw;
        log_connection.debug(QStringLiteral("%1 refused (read-only or locked file), keeping its own mode: %2")
                                 .arg(pragma, e.message()));
    }
}

// How long the connection settings wait for a lock another process holds: a file that
// stays locked opens in its own journal mode instead of freezing the window.
constexpr int SETTINGS_BUSY_TIMEOUT_MS = 300;

// SQLite keeps memory statistics under a global lock at every allocation unless told not
// to before its first use; nothing here reads them, and without them compiling a statement
// takes about a third less time.
const bool sqlite_memory_statistics_off = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

sqlite3* open_connection(const QString& target, int flags, int* rc)
{
    sqlite3* db = nullptr;
    *rc = sqlite3_open_v2(target.toUtf8().constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (*rc == SQLITE_OK && !apply_safe_settings(db))
        *rc = SQLITE_ERROR;
    return db;
}

// A URI that opens the file read-only without locks or a shared-memory file: for a
// database in a folder where SQLite cannot make the files that WAL mode needs.
QString immutable_uri(const QString& path)
{
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded)
        + QStringLiteral("?immutable=1");
}

// Whether a write-ahead log with content stands beside the file: its pages belong to the
// database, and an immutable connection would not see them.
bool has_unmerged_log(const QString& path)
{
    const QFileInfo wal(path + QStringLiteral("-wal"));
    return wal.exists() && wal.size() > 0;
}

}  // namespace

bool apply_safe_settings(sqlite3* db)
{
    if (!db)
        return false;
    int tokenizer = -1;
    int defensive = -1;
    return sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, &tokenizer) == SQLITE_OK && tokenizer == 0
        && sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive) == SQLITE_OK && defensive == 1;
}

// ---------------------------------------------------------------------------
// Row

bool Row::has(const QString& name) const
{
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

Cursor& Cursor::operator=(Cursor&& other) noexcept
{
    if (this != &other) {
        close();
        _stmt = other._stmt;
        _db = other._db;
        _owner = other._owner;
        _columns = std::move(other._columns);
        _has_row = other._has_row;
        _counts_changes = other._counts_changes;
        _began_transaction = other._began_transaction;
        _closed_by = other._closed_by;
        _rowcount = other._rowcount;
        _lastrowid = other._lastrowid;
        if (_owner)
            _owner->_retrack(&other, this);
        other._stmt = nullptr;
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

void Cursor::close()
{
    if (_stmt) {
        sqlite3_finalize(_stmt);
        _stmt = nullptr;
    }
    _has_row = false;
    if (_owner) {
        _owner->_untrack(this);
        _owner = nullptr;
    }
}

void Cursor::_finish()
{
    if (_counts_changes)
        _rowcount = sqlite3_changes(_db);
    _lastrowid = sqlite3_last_insert_rowid(_db);
    close();
}

void Cursor::_step()
{
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW) {
        _has_row = true;
        return;
    }
    if (rc == SQLITE_DONE) {
        _finish();
        return;
    }
    const bool cancelled = primary_result_code(rc) == SQLITE_INTERRUPT;
    SqliteError error = sqlite_failure(_db, rc);
    close();
    if (_began_transaction)
        rollback_quietly(_db);
    if (cancelled)
        throw CancelledError(CANCELLED_TEXT);
    throw error;
}

Row Cursor::_read_row() const
{
    const int n = sqlite3_data_count(_stmt);
    std::vector<SqlValue> values;
    values.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        switch (sqlite3_column_type(_stmt, i)) {
        case SQLITE_INTEGER:
            values.emplace_back(static_cast<long long>(sqlite3_column_int64(_stmt, i)));
            break;
        case SQLITE_FLOAT:
            values.emplace_back(sqlite3_column_double(_stmt, i));
            break;
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, i));
            const int bytes = sqlite3_column_bytes(_stmt, i);
            values.emplace_back(QString::fromUtf8(text, bytes));
            break;
        }
        case SQLITE_BLOB: {
            const auto* data = static_cast<const char*>(sqlite3_column_blob(_stmt, i));
            const int bytes = sqlite3_column_bytes(_stmt, i);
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

std::optional<Row> Cursor::fetchone()
{
    if (_owner)
        _owner->_check_thread();
    if (!_stmt) {
        if (_closed_by == ClosedBy::ConnectionClose)
            throw DatabaseError(QStringLiteral(
                "Das Ergebnis ist nicht mehr verfügbar: Die Verbindung zur Datenbank wurde geschlossen."));
        if (_closed_by == ClosedBy::StructureChange)
            throw DatabaseError(QStringLiteral(
                "Das Ergebnis ist nicht mehr verfügbar: Es wurde vor einer Änderung der Datenbankstruktur "
                "geschlossen. Bitte die Abfrage erneut ausführen."));
        return std::nullopt;
    }
    if (!_has_row) {
        _step();
        if (!_stmt)
            return std::nullopt;
    }
    Row row = _read_row();
    _has_row = false;
    return row;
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

void Cursor::_drain()
{
    while (_stmt) {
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
    if (start < sql.size() && sql[start] == u';') {
        if (!only_filler(sql.mid(start + 1)))
            throw misuse(ONE_STATEMENT_TEXT);
        return cursor;
    }

    const QByteArray utf8 = sql.toUtf8();
    StatementHolder holder;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(db, utf8.constData(), static_cast<int>(utf8.size()), 0, &holder.stmt, &tail);
    if (rc != SQLITE_OK)
        throw_failure(db, rc);
    if (!holder.stmt)
        return cursor;  // comments only

    const char* end = utf8.constData() + utf8.size();
    if (tail && tail < end && !only_filler(QString::fromUtf8(tail, static_cast<qsizetype>(end - tail))))
        throw misuse(ONE_STATEMENT_TEXT);

    bind_parameters(db, holder.stmt, params);

    const int column_count = sqlite3_column_count(holder.stmt);
    if (column_count > 0) {
        auto names = std::make_shared<QStringList>();
        names->reserve(column_count);
        for (int i = 0; i < column_count; ++i)
            names->append(QString::fromUtf8(sqlite3_column_name(holder.stmt, i)));
        cursor._columns = std::move(names);
    }

    cursor._counts_changes = is_change_keyword(_statement_keyword(sql));
    if (cursor._counts_changes && sqlite3_get_autocommit(db)) {
        exec(db, QStringLiteral("BEGIN"));
        cursor._began_transaction = true;
        if (began_transaction)
            *began_transaction = true;
    }

    cursor._stmt = holder.release();
    cursor._step();
    return cursor;
}

void SqlRunner::exec(sqlite3* db, const QString& sql, const Params& params)
{
    Cursor cursor = run(db, sql, params);
    cursor._drain();
}

// ---------------------------------------------------------------------------
// Transaction

Transaction::Transaction(DatabaseManager& db, TransactionMode mode) : _db(&db)
{
    db._require_open();
    sqlite3* raw = db._db;
    try {
        if (sqlite3_get_autocommit(raw)) {
            SqlRunner::exec(raw, mode == TransactionMode::Immediate ? QStringLiteral("BEGIN IMMEDIATE")
                                                                    : QStringLiteral("BEGIN"));
        } else {
            const QString name = QStringLiteral("kalvento_tx_%1").arg(++db._savepoint_counter);
            SqlRunner::exec(raw, QStringLiteral("SAVEPOINT ") + name);
            _savepoint = name;
        }
    } catch (const SqliteError& e) {
        throw DatabaseError(DatabaseManager::error_message(e.code(), e.message()));
    }
    _rollbacks_at_begin = db._transaction_rollbacks;
    _active = true;
}

Transaction::Transaction(Transaction&& other) noexcept
    : _db(other._db), _savepoint(std::move(other._savepoint)), _rollbacks_at_begin(other._rollbacks_at_begin),
      _active(other._active)
{
    other._active = false;
    other._db = nullptr;
}

Transaction::~Transaction()
{
    if (_active)
        _undo(true);
}

void Transaction::commit()
{
    if (!_active)
        return;
    sqlite3* raw = _db->_db;
    if (_savepoint.isEmpty() && _db->_transaction_rollbacks != _rollbacks_at_begin) {
        // What ran after the loss (a write opens a transaction of its own) is no part of the work.
        _undo(true);
        throw DatabaseError(QStringLiteral("Die Transaktion wurde von SQLite bereits zurückgerollt (etwa nach einem "
                                           "Abbruch, einem Schreibfehler oder bei vollem Speicher). Ihre Änderungen "
                                           "wurden nicht gespeichert."));
    }
    try {
        if (!_savepoint.isEmpty())
            SqlRunner::exec(raw, QStringLiteral("RELEASE SAVEPOINT ") + _savepoint);
        else if (!sqlite3_get_autocommit(raw))
            SqlRunner::exec(raw, QStringLiteral("COMMIT"));
    } catch (const SqliteError& e) {
        _undo(true);
        throw DatabaseError(DatabaseManager::error_message(e.code(), e.message()));
    }
    _active = false;
}

void Transaction::rollback()
{
    if (_active)
        _undo(false);
}

void Transaction::_undo(bool quiet)
{
    _active = false;
    sqlite3* raw = _db && _db->is_open() ? _db->_db : nullptr;
    if (!raw || sqlite3_get_autocommit(raw))
        return;  // nothing left to undo (SQLite may have rolled back itself after a failure)
    try {
        if (_savepoint.isEmpty()) {
            SqlRunner::exec(raw, QStringLiteral("ROLLBACK"));
        } else {
            SqlRunner::exec(raw, QStringLiteral("ROLLBACK TO SAVEPOINT ") + _savepoint);
            SqlRunner::exec(raw, QStringLiteral("RELEASE SAVEPOINT ") + _savepoint);
            ++_db->_rollback_epoch;  // ROLLBACK TO undoes schema changes without the hook
        }
    } catch (const SqliteError& e) {
        if (!quiet)
            throw DatabaseError(DatabaseManager::error_message(e.code(), e.message()));
        log_connection.warning(QStringLiteral("Rollback failed: %1").arg(e.message()));
    }
}

// ---------------------------------------------------------------------------
// ReadSnapshot

ReadSnapshot::ReadSnapshot(DatabaseManager& db) : _db(&db)
{
    db._require_open();
    _own = sqlite3_get_autocommit(db._db) != 0;
    _begin();
}

ReadSnapshot::ReadSnapshot(ReadSnapshot&& other) noexcept
    : _db(std::exchange(other._db, nullptr)), _data_version(other._data_version), _own(other._own),
      _active(std::exchange(other._active, false))
{
}

ReadSnapshot::~ReadSnapshot()
{
    end();
}

void ReadSnapshot::_begin()
{
    sqlite3* raw = _db->_db;
    try {
        if (_own)
            SqlRunner::exec(raw, QStringLiteral("BEGIN"));
        _active = _own;
        // The first read of the transaction takes the snapshot.
        Cursor version = SqlRunner::run(raw, QStringLiteral("PRAGMA data_version"));
        const std::optional<Row> row = version.fetchone();
        _data_version = row && row->size() > 0 ? (*row)[0].to_int() : 0;
    } catch (const SqliteError& e) {
        if (_active)
            rollback_quietly(raw);
        _active = false;
        DatabaseManager::throw_database_error(e);
    }
}

void ReadSnapshot::renew()
{
    if (_active && _db->is_open() && sqlite3_get_autocommit(_db->_db))
        _begin();
}

void ReadSnapshot::end()
{
    if (!_active)
        return;
    _active = false;
    sqlite3* raw = _db->is_open() ? _db->_db : nullptr;
    if (!raw)
        return;
    // A COMMIT that an interruption stops: once more, or a rollback, which ends a reading
    // transaction as well.
    for (int attempt = 0; attempt < 4 && !sqlite3_get_autocommit(raw); ++attempt) {
        try {
            SqlRunner::exec(raw, attempt % 2 == 0 ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
        } catch (const SqliteError& e) {
            log_connection.debug(QStringLiteral("Ending a read snapshot failed: %1").arg(e.message()));
        }
    }
}

// ---------------------------------------------------------------------------
// DatabaseManager: connection

namespace {

// One object per thread; its address tells threads apart more cheaply than asking the
// thread object, which matters for a check on every row a cursor reads.
thread_local const char thread_token = 0;

}  // namespace

DatabaseManager::DatabaseManager() : _owner_thread(&thread_token) {}

DatabaseManager::~DatabaseManager()
{
    try {
        if (const std::optional<QString> failure = close())
            log_connection.warning(QStringLiteral("Closing on destruction: %1").arg(*failure));
    } catch (const DatabaseError& e) {
        log_connection.critical(QStringLiteral("Destroyed inside its progress handler: %1").arg(e.message()));
    }
}

void DatabaseManager::_check_thread() const
{
    if (&thread_token != _owner_thread) {
        log_connection.critical(QStringLiteral("A database manager was used from a thread that does not own it."));
        throw DatabaseError(QStringLiteral(
            "Interner Fehler: Die Datenbankverbindung wurde aus einem fremden Thread benutzt."));
    }
    // SQLite forbids using the connection from inside its progress callback.
    if (_in_progress_handler)
        throw DatabaseError(BUSY_RUNNING_TEXT);
}

void DatabaseManager::_track(Cursor* cursor)
{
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
    const std::vector<Cursor*> cursors = std::move(_live_cursors);
    _live_cursors.clear();
    for (Cursor* cursor : cursors) {
        if (cursor->_stmt) {
            sqlite3_finalize(cursor->_stmt);
            cursor->_stmt = nullptr;
        }
        cursor->_has_row = false;
        cursor->_owner = nullptr;
        cursor->_closed_by = reason;
    }
}

void DatabaseManager::close_cursors()
{
    _check_thread();
    _close_cursors(Cursor::ClosedBy::StructureChange);
}

QString DatabaseManager::filename() const
{
    if (!_path)
        return QStringLiteral("Keine Datenbank");
    return QFileInfo(*_path).fileName();
}

QString DatabaseManager::filepath() const
{
    return _path ? *_path : QString();
}

void DatabaseManager::set_busy_timeout(int milliseconds)
{
    _busy_timeout_ms = std::max(0, milliseconds);
    _set_busy_wait(_busy_timeout_ms);
}

void DatabaseManager::_set_busy_wait(int milliseconds)
{
    _busy_wait_ms = milliseconds;
    _install_progress(_db);
}

void DatabaseManager::_require_open() const
{
    _check_thread();
    if (!_open || !_db)
        throw DatabaseError(QStringLiteral(
            "Keine Datenbank geöffnet.\nBitte zuerst eine Datenbank öffnen oder erstellen."));
}

namespace {

// The German text of the first fragment that the message holds, or none.
const char* known_fragment(const QString& sqlite_message)
{
    for (const ErrorFragment& entry : ERROR_MAP) {
        if (sqlite_message.contains(QLatin1String(entry.fragment), Qt::CaseInsensitive))
            return entry.german;
    }
    return nullptr;
}

}  // namespace

QString DatabaseManager::_translate(const QString& sqlite_message)
{
    const char* german = known_fragment(sqlite_message);
    return QString::fromUtf8(german ? german : UNKNOWN_FAILURE) + QStringLiteral("\n(Original: ") + sqlite_message
        + QLatin1Char(')');
}

void DatabaseManager::throw_database_error(const SqliteError& e)
{
    if (e.code() == SQLITE_INTERRUPT)
        throw CancelledError(dynamic_cast<const CancelledError*>(&e) ? e.message() : CANCELLED_TEXT);
    throw DatabaseError(error_message(e.code(), e.message()));
}

QString DatabaseManager::error_message(int code, const QString& sqlite_message)
{
    switch (primary_result_code(code)) {
    case SQLITE_CONSTRAINT:
    case SQLITE_INTERRUPT:
        // A constraint text SQLite does not write itself is a trigger's RAISE(…, 'text'), the
        // words of the trigger's author; an interruption without SQLite's word is the German
        // text of a stop asked for here. Both are shown as written.
        if (!known_fragment(sqlite_message))
            return sqlite_message;
        return _translate(sqlite_message);
    case SQLITE_MISMATCH:
    case SQLITE_ERROR:
    case SQLITE_PERM:
    case SQLITE_ABORT:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_EMPTY:
    case SQLITE_SCHEMA:
    case SQLITE_TOOBIG:
        return _translate(sqlite_message);
    case MISUSE_CODE:
        return QStringLiteral("Datenbankfehler: ") + sqlite_message;  // German already
    default:
        return QStringLiteral("Datenbankfehler: ") + _translate(sqlite_message);
    }
}

void DatabaseManager::_on_rollback_hook(void* self)
{
    auto* db = static_cast<DatabaseManager*>(self);
    ++db->_rollback_epoch;
    ++db->_transaction_rollbacks;
}

void DatabaseManager::_connect(const QString& path, bool read_only)
{
    _check_thread();
    if (_open || _db) {
        // Callers that can tell the user close first; here the failure can only be logged.
        if (const std::optional<QString> failure = close())
            log_connection.warning(*failure);
    }

    // Settings, then one read of the catalog: a WAL file in a read-only folder passes the
    // settings (read-only) and fails only when it is read.
    const auto configure = [this](sqlite3* db, bool settings) {
        sqlite3_busy_timeout(db, std::min(_busy_timeout_ms, SETTINGS_BUSY_TIMEOUT_MS));
        SqlRunner::exec(db, QStringLiteral("PRAGMA foreign_keys = ON"));
        if (settings) {
            apply_optional_pragma(db, QStringLiteral("PRAGMA journal_mode = WAL"));
            apply_optional_pragma(db, QStringLiteral("PRAGMA synchronous = NORMAL"));
        }
        sqlite3_busy_timeout(db, _busy_timeout_ms);
        SqlRunner::exec(db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
    };
    const auto fail = [](sqlite3* db, const QString& text) {
        sqlite3_close_v2(db);
        return DatabaseError(QStringLiteral("Verbindung fehlgeschlagen: ") + text);
    };

    int rc = SQLITE_OK;
    sqlite3* db = open_connection(path, read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                  &rc);
    QString uri;
    try {
        if (rc != SQLITE_OK)
            throw sqlite_failure(db, rc);
        // A reader leaves the file's journal mode to the connection that writes.
        configure(db, !read_only);
    } catch (const SqliteError& e) {
        const bool unreadable_here = (e.code() == SQLITE_READONLY || e.code() == SQLITE_CANTOPEN)
            && QFileInfo(path).isFile() && sqlite3_db_readonly(db, "main") != 0;
        if (!unreadable_here)
            throw fail(db, _translate(e.message()));
        sqlite3_close_v2(db);
        db = nullptr;
        if (has_unmerged_log(path))
            throw fail(db, QStringLiteral(
                               "Die Datenbank liegt in einem schreibgeschützten Ordner, und ihre letzten Änderungen "
                               "stehen noch in der Datei „%1“, die SQLite dort ohne die Datei „%2“ nicht lesen kann.\n"
                               "Bitte die Datenbank zusammen mit diesen Dateien in einen beschreibbaren Ordner "
                               "kopieren und dort öffnen.\n(Original: %3)")
                               .arg(QFileInfo(path).fileName() + QStringLiteral("-wal"),
                                    QFileInfo(path).fileName() + QStringLiteral("-shm"), e.message()));
        // Nothing beyond the file itself: read it as it stands, read-only.
        uri = immutable_uri(path);
        db = open_connection(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, &rc);
        try {
            if (rc != SQLITE_OK)
                throw sqlite_failure(db, rc);
            configure(db, false);
        } catch (const SqliteError& inner) {
            throw fail(db, _translate(inner.message()));
        }
        log_connection.debug(QStringLiteral("%1 opened read-only as it stands: %2").arg(path, e.message()));
    }
    sqlite3_rollback_hook(db, &DatabaseManager::_on_rollback_hook, this);
    _busy_wait_ms = _busy_timeout_ms;
    _install_progress(db);
    _db = db;
    _open_uri = uri;
    _path = path;
    register_open_database(path);
    _open = true;
    _forget_alias_cache();
}

void DatabaseManager::open(const QString& path)
{
    if (!QFileInfo::exists(path))
        throw DatabaseError(QStringLiteral("Datei nicht gefunden:\n") + path);
    _connect(path);
    // A file that another process holds locked opens without waiting for its lock here.
    _set_busy_wait(std::min(_busy_timeout_ms, SETTINGS_BUSY_TIMEOUT_MS));
    _ensure_metadata_schema(false);
    _rebuild_missing_views();
    _set_busy_wait(_busy_timeout_ms);
}

void DatabaseManager::open_read_only(const QString& path)
{
    if (!QFileInfo::exists(path))
        throw DatabaseError(QStringLiteral("Datei nicht gefunden:\n") + path);
    _connect(path, true);
}

void DatabaseManager::create(const QString& path)
{
    const QFileInfo info(path);
    const auto exists_error = [&] {
        return DatabaseError(QStringLiteral("Datei existiert bereits: ") + info.fileName()
                             + QStringLiteral("\nBitte anderen Dateinamen wählen."));
    };
    if (info.exists() || info.isSymLink())
        throw exists_error();
    // The new file is made whole under a temporary name and appears only when its
    // metadata tables are written: a failure leaves nothing under the name.
    FileReplacement file(path, FileReplacement::Mode::CreateNew, true);
    _connect(file.temp_path());
    try {
        _ensure_metadata_schema(true);
    } catch (...) {
        close();
        throw;
    }
    close();
    try {
        file.commit();
    } catch (const FileWriteError& e) {
        if (e.target_exists())
            throw exists_error();
        throw DatabaseError(QStringLiteral("Verbindung fehlgeschlagen: ") + e.message());
    }
    _connect(path);
}

std::optional<QString> DatabaseManager::close()
{
    if (_in_progress_handler)
        throw DatabaseError(BUSY_RUNNING_TEXT);
    std::optional<QString> failure;
    _close_cursors(Cursor::ClosedBy::ConnectionClose);
    if (_db) {
        if (!sqlite3_get_autocommit(_db)) {
            try {
                SqlRunner::exec(_db, QStringLiteral("COMMIT"));
            } catch (const SqliteError& e) {
                log_connection.warning(QStringLiteral("Commit before closing failed: %1").arg(e.message()));
                failure = QStringLiteral("Die ausstehenden Änderungen konnten beim Schließen nicht gespeichert "
                                         "werden: ")
                    + error_message(e.code(), e.message());
            }
        }
        _forget_alias_cache();
        sqlite3_rollback_hook(_db, nullptr, nullptr);
        const int rc = sqlite3_close_v2(_db);
        if (rc != SQLITE_OK)
            log_connection.warning(QStringLiteral("Closing the database failed: %1")
                                       .arg(QString::fromUtf8(sqlite3_errstr(rc))));
    }
    _db = nullptr;
    if (_path) unregister_open_database(*_path);
    _path.reset();
    _open = false;
    return failure;
}

void DatabaseManager::save_as(const QString& new_path)
{
    _require_open();
    // A pending write transaction makes the online backup fail with "database is locked";
    // the switch to the copy commits it anyway.
    commit();
    // The copy is made whole beside the new path and replaces a file there only then: a
    // failed save leaves an existing file as it was.
    FileReplacement file(new_path, FileReplacement::Mode::Replace, true);
    try {
        copy_database_file(*this, file.temp_path());
        file.commit();
    } catch (const FileWriteError& e) {
        throw DatabaseError(QStringLiteral("Speichern unter fehlgeschlagen: ") + e.reason());
    } catch (const DatabaseError& e) {
        throw DatabaseError(QStringLiteral("Speichern unter fehlgeschlagen: ") + e.message());
    }
    _connect(new_path);
}

void DatabaseManager::interrupt() const
{
    if (_db)
        sqlite3_interrupt(_db);
}

// ---------------------------------------------------------------------------
// Progress of long statements

namespace {

// SQLite calls the progress callback every this many virtual-machine steps; the clock
// decides whether the handler is due.
constexpr int PROGRESS_STEPS = 1000;
// A lock wait under a watch sleeps this long between two looks at the lock.
constexpr std::chrono::milliseconds BUSY_SLICE(10);

}  // namespace

struct ProgressWatch::State {
    ProgressHandler handler;
    std::chrono::steady_clock::duration interval;
    std::chrono::steady_clock::time_point last_call;
    bool cancelled = false;
};

ProgressWatch::ProgressWatch(DatabaseManager& db, std::shared_ptr<State> state)
    : _db(&db), _state(std::move(state)), _previous(db._progress)
{
    db._progress = _state;
    db._install_progress(db._db);
}

ProgressWatch::ProgressWatch(ProgressWatch&& other) noexcept
    : _db(std::exchange(other._db, nullptr)), _state(std::move(other._state)), _previous(std::move(other._previous))
{
}

ProgressWatch::~ProgressWatch()
{
    if (!_db)
        return;
    _state->handler = nullptr;  // never asked again, even if watches ended out of order
    if (_db->_progress == _state) {
        _db->_progress = _previous;
        _db->_install_progress(_db->_db);
    }
}

bool ProgressWatch::cancelled() const
{
    return _state && _state->cancelled;
}

ProgressWatch DatabaseManager::watch_progress(ProgressHandler handler, int interval_ms)
{
    _check_thread();
    auto state = std::make_shared<ProgressWatch::State>();
    state->handler = std::move(handler);
    state->interval = std::chrono::milliseconds(std::max(0, interval_ms));
    state->last_call = std::chrono::steady_clock::now();
    return ProgressWatch(*this, std::move(state));
}

void DatabaseManager::_install_progress(sqlite3* db) const
{
    if (!db)
        return;
    auto* self = const_cast<DatabaseManager*>(this);
    if (_progress) {
        sqlite3_progress_handler(db, PROGRESS_STEPS, &DatabaseManager::_on_progress, self);
        // SQLite calls no progress handler while it waits for a lock: a wait of our own
        // asks the watch between short slices.
        sqlite3_busy_handler(db, &DatabaseManager::_on_busy, self);
    } else {
        sqlite3_progress_handler(db, 0, nullptr, nullptr);
        sqlite3_busy_timeout(db, _busy_wait_ms);
    }
}

bool DatabaseManager::_ask_watch(const std::shared_ptr<ProgressWatch::State>& state)
{
    bool go_on = false;
    _in_progress_handler = true;
    try {
        go_on = !state->handler || state->handler();
    } catch (const std::exception& e) {
        log_connection.warning(QStringLiteral("Progress handler failed, the statement stops: %1")
                                   .arg(QString::fromUtf8(e.what())));
    } catch (...) {
        log_connection.warning(QStringLiteral("Progress handler failed, the statement stops."));
    }
    _in_progress_handler = false;
    state->last_call = std::chrono::steady_clock::now();
    if (!go_on)
        state->cancelled = true;
    return go_on;
}

int DatabaseManager::_on_progress(void* self)
{
    auto* db = static_cast<DatabaseManager*>(self);
    const std::shared_ptr<ProgressWatch::State> state = db->_progress;
    if (!state || db->_in_progress_handler)
        return 0;
    const auto now = std::chrono::steady_clock::now();
    if (now - state->last_call < state->interval)
        return 0;
    return db->_ask_watch(state) ? 0 : 1;
}

int DatabaseManager::_on_busy(void* self, int count)
{
    auto* db = static_cast<DatabaseManager*>(self);
    const auto now = std::chrono::steady_clock::now();
    if (count == 0)
        db->_busy_since = now;
    const auto deadline = db->_busy_since + std::chrono::milliseconds(db->_busy_wait_ms);
    if (now >= deadline)
        return 0;  // the statement fails with "database is locked"
    const std::shared_ptr<ProgressWatch::State> state = db->_progress;
    if (state && !db->_in_progress_handler && now - state->last_call >= state->interval && !db->_ask_watch(state))
        return 0;  // asked to stop: the same failure, at once
    const auto slice = std::min<std::chrono::steady_clock::duration>(
        BUSY_SLICE, deadline - std::chrono::steady_clock::now());
    if (slice > std::chrono::steady_clock::duration::zero())
        std::this_thread::sleep_for(slice);
    return 1;
}

Cursor DatabaseManager::_run(const QString& text, const Params& params)
{
    const bool was_autocommit = sqlite3_get_autocommit(_db) != 0;
    try {
        Cursor cursor = SqlRunner::run(_db, text, params);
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
        if (e.code() == SQLITE_INTERRUPT && !was_autocommit && sqlite3_get_autocommit(_db))
            throw CancelledError(e.message() + PENDING_LOST_TEXT);
        throw_database_error(e);
    }
}

namespace {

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

Cursor DatabaseManager::execute(const QString& sql, const Params& params)
{
    _require_open();
    const QString text = resolve_view_aliases(sql);
    if (const QString refusal = LearnerGuard::refusal_of_text(text); !refusal.isEmpty())
        throw DatabaseError(refusal);
    // A live statement would make DROP and ALTER fail with "database table is locked".
    const QString keyword = _statement_keyword(text);
    if (keyword == QLatin1String("DROP") || keyword == QLatin1String("ALTER"))
        _close_cursors(Cursor::ClosedBy::StructureChange);
    const LearnerGuard guard(_db);
    try {
        return _run(text, params);
    } catch (const DatabaseError&) {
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

void DatabaseManager::commit()
{
    _require_open();
    if (sqlite3_get_autocommit(_db))
        return;
    try {
        SqlRunner::exec(_db, QStringLiteral("COMMIT"));
    } catch (const SqliteError& e) {
        throw_database_error(e);
    }
}

void DatabaseManager::rollback()
{
    _check_thread();
    if (_db && !sqlite3_get_autocommit(_db))
        SqlRunner::exec(_db, QStringLiteral("ROLLBACK"));
}

bool DatabaseManager::in_transaction() const
{
    return _db && !sqlite3_get_autocommit(_db);
}

Transaction DatabaseManager::transaction(TransactionMode mode)
{
    return Transaction(*this, mode);
}

ReadSnapshot DatabaseManager::read_snapshot()
{
    return ReadSnapshot(*this);
}

void DatabaseManager::_refuse_pending_transaction() const
{
    if (in_transaction())
        throw DatabaseError(QStringLiteral(
            "Es ist noch eine Transaktion offen: Bitte die ausstehenden Änderungen zuerst speichern oder "
            "verwerfen und den Vorgang dann wiederholen."));
}

// ---------------------------------------------------------------------------
// Saved-query names

void DatabaseManager::_forget_alias_cache() const
{
    if (_schema_version_stmt) {
        sqlite3_finalize(_schema_version_stmt);
        _schema_version_stmt = nullptr;
    }
    _alias_cache_valid = false;
    _alias_cache.clear();
}

std::vector<std::pair<QString, QString>> DatabaseManager::view_alias_map() const
{
    if (!_schema_version_stmt) {
        const int rc = sqlite3_prepare_v3(_db, "PRAGMA schema_version", -1, SQLITE_PREPARE_PERSISTENT,
                                          &_schema_version_stmt, nullptr);
        if (rc != SQLITE_OK) {
            SqliteError error = sqlite_failure(_db, rc);
            sqlite3_finalize(_schema_version_stmt);
            _schema_version_stmt = nullptr;
            throw error;
        }
    }
    const int rc = sqlite3_step(_schema_version_stmt);
    if (rc != SQLITE_ROW) {
        SqliteError error = sqlite_failure(_db, rc);
        sqlite3_reset(_schema_version_stmt);
        throw error;
    }
    const qint64 version = sqlite3_column_int64(_schema_version_stmt, 0);
    sqlite3_reset(_schema_version_stmt);

    if (_alias_cache_valid && _alias_cache_version == version && _alias_cache_epoch == _rollback_epoch)
        return _alias_cache;

    std::vector<std::pair<QString, QString>> aliases;
    Cursor cursor = SqlRunner::run(_db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'view' "
                                                       "AND substr(name, 1, 7) = '__view_' COLLATE NOCASE"));
    while (std::optional<Row> row = cursor.fetchone()) {
        const QString view = (*row)[0].to_text();
        aliases.emplace_back(view.mid(INTERNAL_VIEW_PREFIX.size()), view);
    }
    _alias_cache = aliases;
    _alias_cache_version = version;
    _alias_cache_epoch = _rollback_epoch;
    _alias_cache_valid = true;
    return aliases;
}

QString DatabaseManager::resolve_view_aliases(const QString& sql) const
{
    if (!_open || !_db)
        return sql;
    // Both rewritten forms need a double quote or a dot.
    if (!sql.contains(u'"') && !sql.contains(u'.'))
        return sql;
    std::vector<std::pair<QString, QString>> aliases;
    try {
        aliases = view_alias_map();
    } catch (const SqliteError& e) {
        log_connection.debug(QStringLiteral("Reading the saved-query views failed: %1").arg(e.message()));
        return sql;
    }
    return _rewrite_view_aliases(sql, aliases);
}

// ---------------------------------------------------------------------------
// Listings and names

namespace {

QStringList names_of(sqlite3* db, const QString& sql)
{
    QStringList names;
    Cursor cursor = SqlRunner::run(db, sql);
    while (std::optional<Row> row = cursor.fetchone())
        names.append((*row)[0].to_text());
    return names;
}

}  // namespace

QStringList DatabaseManager::get_tables()
{
    _require_open();
    const QString tables = QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                          "AND substr(name, 1, 10) <> '__vantora_' COLLATE NOCASE "
                                          "AND substr(name, 1, 7) <> 'sqlite_' COLLATE NOCASE ");
    const QString order = QStringLiteral("ORDER BY name COLLATE NOCASE");
    // The shadow tables in which a virtual table keeps its data are no tables of their own.
    try {
        return names_of(_db, tables
                                 + QStringLiteral("AND name NOT IN (SELECT name FROM pragma_table_list "
                                                  "WHERE schema = 'main' AND type = 'shadow') ")
                                 + order);
    } catch (const SqliteError& e) {
        log_connection.debug(QStringLiteral("Shadow tables not told apart: %1").arg(e.message()));
        return names_of(_db, tables + order);
    }
}

bool DatabaseManager::is_shadow_table(const QString& name)
{
    _require_open();
    try {
        return SqlRunner::run(_db, QStringLiteral("SELECT 1 FROM pragma_table_list WHERE schema = 'main' "
                                                  "AND type = 'shadow' AND name = ?"),
                              {name})
            .fetchone()
            .has_value();
    } catch (const SqliteError& e) {
        log_connection.debug(QStringLiteral("Table list not read: %1").arg(e.message()));
        return false;
    }
}

QStringList DatabaseManager::get_user_views()
{
    _require_open();
    return names_of(_db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'view' "
                                        "AND substr(name, 1, 7) <> '__view_' COLLATE NOCASE "
                                        "AND substr(name, 1, 10) <> '__vantora_' COLLATE NOCASE "
                                        "ORDER BY name COLLATE NOCASE"));
}

QStringList DatabaseManager::get_query_views()
{
    _require_open();
    return names_of(_db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'view' "
                                        "AND substr(name, 1, 7) = '__view_' COLLATE NOCASE "
                                        "ORDER BY name COLLATE NOCASE"));
}

std::vector<ForeignView> DatabaseManager::get_foreign_views()
{
    _require_open();
    std::vector<ForeignView> views;
    try {
        Cursor cursor = SqlRunner::run(_db, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'view' "
                                                           "AND substr(name, 1, 7) <> '__view_' COLLATE NOCASE "
                                                           "ORDER BY name COLLATE NOCASE"));
        while (std::optional<Row> row = cursor.fetchone())
            views.push_back({(*row)[0].to_text(), (*row)[1].to_text()});
    } catch (const SqliteError& e) {
        log_connection.debug(QStringLiteral("Listing the views failed: %1").arg(e.message()));
        return {};
    }
    return views;
}

bool DatabaseManager::table_exists(const QString& name)
{
    _require_open();
    Cursor cursor = SqlRunner::run(_db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"),
                                   {name});
    return cursor.fetchone().has_value();
}

std::pair<bool, QString> DatabaseManager::_table_or_view_free(const QString& name, const QString& ignore_type)
{
    Cursor cursor = SqlRunner::run(_db,
                                   QStringLiteral("SELECT type FROM sqlite_master WHERE type IN ('table', 'view') "
                                                  "AND name = ? COLLATE NOCASE LIMIT 1"),
                                   {name});
    const std::optional<Row> row = cursor.fetchone();
    if (!row)
        return {true, QString()};
    const QString type = (*row)[0].to_text();
    if (!ignore_type.isEmpty() && type == ignore_type)
        return {true, QString()};
    const QString label = type == QLatin1String("view") ? QStringLiteral("eine Ansicht") : QStringLiteral("eine Tabelle");
    return {false, QStringLiteral("Der Name „%1“ ist bereits vergeben: Es existiert bereits %2 mit diesem Namen.\n"
                                  "Bitte einen anderen Namen wählen.")
                       .arg(name, label)};
}

std::pair<bool, QString> DatabaseManager::name_available(const QString& name, const QString& ignore_type)
{
    _require_open();
    std::pair<bool, QString> result = _table_or_view_free(name, ignore_type);
    if (!result.first)
        return result;
    // A table or view may not take the name of a saved query either.
    try {
        Cursor cursor = SqlRunner::run(
            _db, QStringLiteral("SELECT 1 FROM __vantora_queries WHERE name = ? COLLATE NOCASE LIMIT 1"), {name});
        if (cursor.fetchone())
            return {false, QStringLiteral("Der Name „%1“ ist bereits vergeben: Es existiert bereits eine "
                                          "gespeicherte Abfrage mit diesem Namen.\nBitte einen anderen Namen wählen.")
                               .arg(name)};
    } catch (const SqliteError& e) {
        log_connection.debug(QStringLiteral("Reading the saved queries failed: %1").arg(e.message()));
    }
    return result;
}

bool DatabaseManager::is_read_only_statement(const QString& sql)
{
    _require_open();
    const QString text = resolve_view_aliases(sql);
    // sqlite3_stmt_readonly passes these although they change the transaction, the
    // connection or files on disk.
    const QString keyword = _statement_keyword(text);
    if (sql_utils_detail::TRANSACTION_COMMANDS.contains(keyword)
        || sql_utils_detail::UNSAFE_SCRIPT_COMMANDS.contains(keyword)
        || is_writing_pragma(text))
        return false;

    const QByteArray utf8 = text.toUtf8();
    StatementHolder holder;
    const int rc = sqlite3_prepare_v3(_db, utf8.constData(), static_cast<int>(utf8.size()), 0, &holder.stmt, nullptr);
    if (rc != SQLITE_OK) {
        const SqliteError error = sqlite_failure(_db, rc);
        throw DatabaseError(error_message(error.code(), error.message()));
    }
    return !holder.stmt || sqlite3_stmt_readonly(holder.stmt) != 0;
}
