#pragma once
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "database/errors.h"
#include "database/metadata_store.h"
#include "database/prepared_statement.h"
#include "database/sql_utils.h"
#include "database/sql_value.h"

struct sqlite3;
class DatabaseManager;
class StopFlag;

// One result row: values by position and by column name (ASCII case ignored, first match).
class Row {
public:
    Row() = default;
    Row(std::shared_ptr<const QStringList> columns, std::vector<SqlValue> values)
        : _columns(std::move(columns)), _values(std::move(values)) {}
    int size() const { return static_cast<int>(_values.size()); }
    const SqlValue& operator[](int i) const { return _values.at(static_cast<size_t>(i)); }
    // Throws DatabaseError for a name the row does not have.
    const SqlValue& operator[](const QString& name) const;
    bool has(const QString& name) const;
    const std::vector<SqlValue>& values() const { return _values; }
    // Hands the values over (the row is empty afterwards): for callers that keep rows.
    std::vector<SqlValue> take_values() { return std::move(_values); }
    QStringList columns() const { return _columns ? *_columns : QStringList(); }

private:
    std::shared_ptr<const QStringList> _columns;
    std::vector<SqlValue> _values;
};

// Parameters of execute/fetch: positional values, or name (without ":", "@", "$") → value.
class Params {
public:
    Params() = default;
    Params(std::initializer_list<SqlValue> values) : _positional(values) {}
    Params(std::vector<SqlValue> values) : _positional(std::move(values)) {}
    static Params named(std::vector<std::pair<QString, SqlValue>> values)
    {
        Params p;
        p._named = std::move(values);
        p._is_named = true;
        return p;
    }
    bool is_named() const { return _is_named; }
    const std::vector<SqlValue>& positional() const { return _positional; }
    const std::vector<std::pair<QString, SqlValue>>& named_values() const { return _named; }

private:
    std::vector<SqlValue> _positional;
    std::vector<std::pair<QString, SqlValue>> _named;
    bool _is_named = false;
};

// One cell of the row a cursor stands on, as Cursor::fetch_into hands it over: a number's
// value, or a text's UTF-8 or a blob's bytes (valid only during the call).
struct RawCell {
    SqlValue::Type type = SqlValue::Type::Null;
    qint64 integer = 0;
    double real = 0;
    const char* data = nullptr;
    size_t size = 0;
};

// A statement that has been run up to its first row. Movable, not copyable;
// finalizes the statement when destroyed or exhausted. A cursor that DatabaseManager
// handed out (execute, execute_internal) is known to it: the manager closes it before
// it closes or re-opens its connection and before a structure change that it runs
// (a live statement would block DROP TABLE and pin the connection's snapshot). Reading
// from a cursor that its manager closed throws DatabaseError. Such a cursor belongs to
// the manager's thread.
class Cursor {
public:
    Cursor() = default;
    Cursor(Cursor&&) noexcept;
    Cursor& operator=(Cursor&&) noexcept;
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
    ~Cursor();

    // Result column names; empty for a statement without result columns.
    const QStringList& columns() const;
    // Next row or none; a failure while stepping throws SqliteError (SQLite's own message);
    // a cursor closed by its manager throws DatabaseError.
    std::optional<Row> fetchone();
    std::vector<Row> fetchmany(int n);
    std::vector<Row> fetchall();
    // Reads up to `n` rows and hands each to `sink` as it stands, without making values of
    // its cells (no QString per text); gives how many rows were read. Fails as fetchone().
    int fetch_into(int n, const std::function<void(const RawCell* cells, int count)>& sink);
    // Whether another row follows: steps to it without reading it (the next fetch gives
    // it). False once the statement is done. Fails as fetchone().
    bool has_next();
    // Rows changed by INSERT/UPDATE/DELETE/REPLACE; -1 for every other statement.
    qint64 rowcount() const { return _rowcount; }
    qint64 lastrowid() const { return _lastrowid; }
    // Finalizes the statement early (releases locks).
    void close();
    // No further rows can come: all were read, or the cursor was closed (by its holder
    // or by its manager).
    bool is_closed() const { return _stmt.is_empty(); }
    // Closed by its manager before all rows were read: the connection was closed, or the
    // manager ran a structure change. Reading then throws DatabaseError.
    bool closed_by_manager() const { return _closed_by != ClosedBy::Nobody; }

private:
    friend class SqlRunner;
    friend class DatabaseManager;
    enum class ClosedBy : unsigned char { Nobody, ConnectionClose, StructureChange };
    void _step();
    void _finish();
    // Stands on the next row to read, stepping when needed; false at the end.
    bool _advance();
    Row _read_row() const;
    void _drain();

    PreparedStatement _stmt;
    sqlite3* _db = nullptr;
    DatabaseManager* _owner = nullptr;  // the manager that tracks this cursor, if any
    std::shared_ptr<const QStringList> _columns = std::make_shared<QStringList>();
    bool _has_row = false;          // the statement stands on a row not yet read
    bool _counts_changes = false;   // INSERT/UPDATE/DELETE/REPLACE: rowcount is set when done
    bool _began_transaction = false; // the runner opened a transaction for this statement
    bool _learner = false;          // the learner's statement (execute): steps under LearnerValueLimit
    ClosedBy _closed_by = ClosedBy::Nobody;
    qint64 _rowcount = -1;
    qint64 _lastrowid = 0;
};

// The one statement runner over a raw connection (DatabaseManager::raw_connection(),
// a backup target, an in-memory copy). It:
//  - prepares exactly one statement; after it only white space and comments may follow
//    (a second statement or a second ";" is a misuse); an empty text or one of comments
//    only (also a lone ";") is an empty statement without columns;
//  - checks the parameters itself: a positional list must match the statement's
//    parameter count; named values are looked up by the parameter's name without its
//    ":", "@" or "$" (a nameless "?" with named values is a misuse);
//  - opens a deferred BEGIN before a statement whose first keyword is INSERT, UPDATE,
//    DELETE or REPLACE when no transaction is open; that transaction stays pending for
//    the caller's COMMIT, but is rolled back again when the statement itself fails;
//  - steps to the first row (a statement without rows runs to its end).
// Failures throw SqliteError with SQLite's primary result code and its own message, or
// with code -1 and an English text for a misuse of the call. It never translates and
// never rewrites saved-query names. SQL read from a database file may be passed here:
// it runs as one prepared statement and never as a batch.
class SqlRunner {
public:
    static Cursor run(sqlite3* db, const QString& sql, const Params& params = {});
    // As above; *began_transaction tells whether the runner issued its deferred BEGIN
    // (also when the statement then failed and that transaction was rolled back).
    static Cursor run(sqlite3* db, const QString& sql, const Params& params, bool* began_transaction);
    // Runs one statement to its end and discards rows.
    static void exec(sqlite3* db, const QString& sql, const Params& params = {});
};

enum class TransactionMode {
    Deferred,   // BEGIN: takes the write lock at the first write
    Immediate,  // BEGIN IMMEDIATE: takes it at once (a reader that will write waits here, not later)
};

// The one transaction guard of the manager's multi-statement writes, made by
// DatabaseManager::transaction():
//   auto tx = db.transaction(TransactionMode::Immediate);
//   db.execute_internal(…); db.execute_internal(…);
//   tx.commit();
// With no transaction pending it begins one; inside a pending one it opens a savepoint
// (the mode then has no effect), so the caller's work stays the caller's to commit.
// commit() makes the work stand (COMMIT, or RELEASE of the savepoint); rollback() and the
// destructor undo it unless commit() ran, so any exception that leaves the scope rolls
// back. BEGIN, SAVEPOINT, COMMIT and rollback() failures throw DatabaseError with the
// German text of execute(); after a failed COMMIT the work is rolled back by the guard.
// A transaction that SQLite rolled back on its own meanwhile (an interruption, a full
// disk, an I/O error, whose failure the caller caught) does not commit: commit() then
// undoes what ran after it and throws DatabaseError.
class Transaction {
public:
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    void commit();
    void rollback();
    // The guard is a savepoint inside a transaction of the caller.
    bool is_nested() const { return !_savepoint.isEmpty(); }
    // Neither committed nor rolled back yet.
    bool is_active() const { return _active; }

private:
    friend class DatabaseManager;
    Transaction(DatabaseManager& db, TransactionMode mode);
    void _undo(bool quiet);

    DatabaseManager* _db = nullptr;
    QString _savepoint;
    quint64 _rollbacks_at_begin = 0;
    bool _active = false;
};

// The guard of reads that must see one state of the file (a page and its count, the steps
// of a copy), made by DatabaseManager::read_snapshot():
//   {
//       const ReadSnapshot snapshot = db.read_snapshot();
//       db.fetch_one_internal(…); db.fetch_all_internal(…);
//   }  // ends it
// With no transaction pending it begins a deferred one and reads at once, so that every
// read until its end sees the file as committed at that moment, whatever other
// connections commit meanwhile. Inside a transaction the caller has pending it begins
// nothing: the reads see that transaction, which stays the caller's. end() and the
// destructor finish the snapshot's own transaction with ROLLBACK: it is for reading, and a
// write made under it is not kept. A failure to begin throws DatabaseError.
class ReadSnapshot {
public:
    ReadSnapshot(ReadSnapshot&& other) noexcept;
    ReadSnapshot& operator=(ReadSnapshot&&) = delete;
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;
    ~ReadSnapshot();

    // The snapshot began a transaction of its own (none was pending).
    bool is_own() const { return _own; }
    // PRAGMA data_version as read at the start: two starts on one connection give the same
    // value only when no other connection committed in between.
    qint64 data_version() const { return _data_version; }
    // Ends the snapshot's own transaction now; an interruption meant for a statement that
    // stops the end is outlasted.
    void end();

private:
    friend class DatabaseManager;
    explicit ReadSnapshot(DatabaseManager& db);
    void _begin();

    DatabaseManager* _db = nullptr;
    qint64 _data_version = 0;
    bool _own = false;
    bool _active = false;  // own and not ended yet
};

// The database as a dry run of a script needs it (ScriptSnapshot::image).
struct DatabaseImage;

// What the dry run of a script needs of the open database, taken on the manager's thread
// by DatabaseManager::script_snapshot(): the saved-query names with their views (by value)
// and the database itself, either as an in-memory image of the connection (with what it
// has pending) or as the file to read its committed state from. A plain value that may
// be handed to another thread; the live check of the SQL editor runs
//   ScriptSnapshot snapshot = db.script_snapshot();                 // GUI thread, cheap
//   QStringList statements = dry_run_script(text, std::move(snapshot));  // any thread
struct ScriptSnapshot {
    std::vector<std::pair<QString, QString>> aliases;  // saved-query name → view name
    QString file;          // the file (or the URI it was opened by) to copy from; empty with an image
    bool file_is_uri = false;
    std::shared_ptr<DatabaseImage> image;
    int busy_timeout_ms = 5000;  // how long copying from the file waits for a lock
};

enum class SnapshotSource {
    File,   // the database file, read by the dry run itself (nothing is copied here)
    Image,  // an in-memory image of the connection, made here (sees its pending changes)
};

// The dry run of a script on a snapshot: the checks of validate_script, then every
// statement (saved-query names rewritten by the snapshot's map) run on a throw-away
// in-memory copy. Touches no manager and may run on any thread. Gives the statements;
// throws DatabaseError with the German text of the first failure.
QStringList dry_run_script(const QString& script, ScriptSnapshot snapshot);

struct ForeignView {
    QString name;
    QString sql;
};

// Progress of long statements. A handler watches everything that runs on a manager's
// connection while its ProgressWatch lives: a step of a huge sorted query, a CREATE TABLE
// … AS SELECT, a script, a commit. SQLite calls it from inside the running statement, on
// the manager's thread, at most once per interval (and only while a statement runs). It
// returns true to go on, false to stop: the statement then ends with CancelledError
// ("Abgebrochen: …", German), its changes are undone, and a transaction the call opened
// for it is rolled back (SQLite may roll back a pending one too; the message says so).
// The handler may process events, but neither it nor any slot it lets run may use the
// manager: such calls are refused with DatabaseError (close() too), and raw SQLite calls
// on raw_connection() are not allowed at all. Exceptions do not leave the handler (one
// is logged and stops the statement). Typical use on the GUI thread:
//   bool stop = false;                                    // set by an "Abbrechen" button or Esc
//   {
//       ProgressWatch watch = db.watch_progress([&] {
//           QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);  // or a filter
//           return !stop;
//       });
//       try {
//           db.metadata().create_table_from_select(name, sql);  // or execute() + fetch the rows
//       } catch (const CancelledError& e) {
//           status(e.message());                          // the work is undone
//       }
//   }                                                     // the handler is gone again
// A wait for a lock that another connection or program holds asks the handler as well
// (SQLite's own busy timeout calls none): the wait goes on in short slices up to the busy
// timeout, and a handler that asks to stop ends it with the DatabaseError of a locked
// database ("Datenbank ist gesperrt …"); the statement then has written nothing. Managers
// without a watch (readers, the import worker) keep SQLite's plain wait.
// Watches nest: the innermost one is active, and ending it puts back the one before.
// Destroy a watch before its manager, in the reverse order of making them.
using ProgressHandler = std::function<bool()>;

class ProgressWatch {
public:
    ~ProgressWatch();
    ProgressWatch(const ProgressWatch&) = delete;
    ProgressWatch& operator=(const ProgressWatch&) = delete;
    ProgressWatch(ProgressWatch&& other) noexcept;  // the moved-from watch ends nothing
    ProgressWatch& operator=(ProgressWatch&&) = delete;
    // The handler has asked to stop at least once.
    bool cancelled() const;

    struct State;

private:
    friend class DatabaseManager;
    ProgressWatch(DatabaseManager& db, std::shared_ptr<State> state);

    DatabaseManager* _db;
    std::shared_ptr<State> _state;
    std::shared_ptr<State> _previous;
};

// The connection of one thread: the thread that makes a manager owns it, and every call
// that reaches SQLite from another thread throws DatabaseError (the GUI thread and an
// import worker each make their own manager on the same file).
class DatabaseManager {
public:
    DatabaseManager();
    ~DatabaseManager();
    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    // --- connection: opening, closing, the owner thread (connection.cpp) ---
    bool is_open() const { return _open; }
    std::optional<QString> path() const { return _path; }
    QString filename() const;
    QString filepath() const;
    sqlite3* raw_connection() const { return _db; }

    // A read-only file opens too (in its own journal mode, without metadata tables), and so
    // does one that another process holds locked, where SQLite can read it. A database that
    // SQLite cannot write where it lies (the file, its folder or its medium write-protected)
    // opens for reading only (is_read_only()); a WAL file whose side files SQLite can
    // neither find nor make there is read as it stands, and one whose last changes wait in
    // a "-wal" file there is refused.
    void open(const QString& path);
    // Opens `path` for reading only, for connections beside the one that works on the file
    // (the datasheet's readers): SQLite refuses every write on it (SQLITE_READONLY), and
    // nothing of open()'s upkeep runs (no metadata tables, no repair of saved-query views,
    // no journal mode). The safety settings, the busy timeout and the fallback for a folder
    // where SQLite cannot make its side files are those of open().
    void open_read_only(const QString& path);
    void create(const QString& path);
    // Looks for damaged pages in the database file `path` (SQLite's quick check, on a
    // connection of its own for reading only) for at most `budget`, or until `stop` is set;
    // gives the German note of the damage found, or none (also when the time ran out first,
    // or the file could not be read for the check). Touches no manager: any thread.
    static std::optional<QString> find_damage(const QString& path, std::chrono::milliseconds budget,
                                              const StopFlag* stop = nullptr);
    // Opens a file in which find_damage() found `note`: for reading only, without open()'s
    // upkeep (nothing is written into it, no metadata table either). read_only_note() then
    // gives `note`, and open() of that file by any manager of the process reads it the same
    // way while this one holds it.
    void open_damaged(const QString& path, const QString& note);
    // The open database was opened by open_damaged().
    bool is_damaged() const { return _open && _damage.has_value(); }
    // SQLite refuses every write on the open database (see open() and open_read_only());
    // false when none is open.
    bool is_read_only() const;
    // The German note that the open database can only be read and changes cannot be saved
    // where it lies, for the window to show once after opening; none when it can be written.
    std::optional<QString> read_only_note() const;
    // Closes the live cursors, commits and closes; the manager is closed afterwards in
    // every case. Gives the German text of a failed COMMIT (the pending work is then
    // lost), or none.
    std::optional<QString> close();
    // Commits, copies the database by one online-backup step and goes on with the copy.
    void save_as(const QString& new_path);
    // Makes the statement running on this connection stop with an interruption error. The one
    // call that another thread may make; that thread keeps the connection from closing meanwhile.
    void interrupt() const;
    // The open check (_require_open) for the layer's operations outside the manager: throws
    // DatabaseError when none is open or when called from another thread than the owner's.
    void require_open() const { _require_open(); }
    // Throws DatabaseError when called from another thread than the owner's.
    void check_thread() const;

    // --- SQLite failures in German (connection_errors.cpp) ---
    // DatabaseError text for a SQLite failure by its primary result code: the German form of
    // _translate, after "Datenbankfehler: " for the codes of a damaged file or a misuse; a
    // trigger's own RAISE text as written.
    static QString error_message(int code, const QString& sqlite_message);
    // Throws the DatabaseError of a SQLite failure: a CancelledError stays one, anything
    // else gets the German text of error_message().
    [[noreturn]] static void throw_database_error(const SqliteError& e);

    // --- statements and their cursors (connection_statements.cpp) ---
    // Closes every live cursor that this manager handed out; they throw DatabaseError
    // when read afterwards. Structure changes of the layer (table commands, rebuild) do
    // this themselves; callers that change the structure otherwise (the import's
    // replace) call it first. Also gives the connection a fresh snapshot of the file.
    void close_cursors();
    // Cursors handed out that may still give rows.
    int live_cursor_count() const { return static_cast<int>(_live_cursors.size()); }
    // One statement with saved-query names rewritten; failures become DatabaseError with
    // a German text. The learner's statements run here, under a LearnerGuard: writes to
    // the program's own tables and views are refused. A transaction that the call itself opened for a failing statement is
    // rolled back; a transaction the caller had pending stays.
    Cursor execute(const QString& sql, const Params& params = {});
    std::vector<Row> fetch_all(const QString& sql, const Params& params = {});
    std::optional<Row> fetch_one(const QString& sql, const Params& params = {});
    // The same for SQL the program builds itself (datasheet, schema reads, table
    // commands, exports, metadata): exactly one statement, run as written without the
    // saved-query name rewrite (a column or table named like a saved query stays what it
    // is), with the German errors of execute(). Only SQL that the learner writes goes
    // through execute().
    Cursor execute_internal(const QString& sql, const Params& params = {});
    std::vector<Row> fetch_all_internal(const QString& sql, const Params& params = {});
    std::optional<Row> fetch_one_internal(const QString& sql, const Params& params = {});
    // Whether running the first statement of `sql` (saved-query names rewritten) leaves the
    // database, the connection's transaction and the file system as they were: true only
    // when SQLite calls the prepared statement read-only and it is no transaction control,
    // ATTACH, DETACH, VACUUM or PRAGMA that sets a value; true for a text without a
    // statement. The statement is prepared, never run. A text that does not prepare
    // throws DatabaseError with the German text of execute().
    bool is_read_only_statement(const QString& sql);

    // --- progress of long statements and lock waits (connection_progress.cpp) ---
    // How long a statement that meets a lock retries before it fails with "database is
    // locked" (5000 ms unless set); applies at once and to every later connect.
    void set_busy_timeout(int milliseconds);
    int busy_timeout() const { return _busy_timeout_ms; }
    // Installs `handler` until the watch ends (see ProgressWatch); `interval_ms` is the
    // least time between two calls (0: every thousand virtual-machine steps).
    ProgressWatch watch_progress(ProgressHandler handler, int interval_ms = 50);
    // A handler of watch_progress is running now.
    bool in_progress_handler() const { return _in_progress_handler; }

    // --- transactions and read snapshots (connection_transaction.cpp) ---
    void commit();
    void rollback();
    bool in_transaction() const;
    // The transaction guard (see Transaction).
    Transaction transaction(TransactionMode mode = TransactionMode::Deferred);
    // The read-snapshot guard (see ReadSnapshot).
    ReadSnapshot read_snapshot();
    // Writes that commit their own work refuse, touching nothing, while the caller has a
    // transaction pending rather than commit it along (DatabaseError).
    void refuse_pending_transaction() const;

    // --- saved-query names and listings (connection_names.cpp) ---
    QString resolve_view_aliases(const QString& sql) const;
    // User tables; neither internal ones nor the shadow tables of a virtual table.
    QStringList get_tables();
    // A table in which a virtual table (FTS5, R*Tree, …) keeps its data.
    bool is_shadow_table(const QString& name);
    QStringList get_user_views();
    QStringList get_query_views();
    std::vector<ForeignView> get_foreign_views();
    bool table_exists(const QString& name);
    // (free, message): a table, a view or a saved query of the name (ASCII case ignored)
    // takes it; a table or view of the kind `ignore_type` counts as free.
    std::pair<bool, QString> name_available(const QString& name, const QString& ignore_type = QString());
    // The same without looking at the saved queries: only a table or a view takes the name.
    std::pair<bool, QString> table_or_view_free(const QString& name, const QString& ignore_type);
    // Saved-query name → view name, in the catalog's order, then each table or view whose
    // name a saved query's name matches (ASCII case ignored) → an empty name (see
    // _rewrite_view_aliases). Cached by the schema version, so the catalog is read again
    // only after a schema change.
    std::vector<std::pair<QString, QString>> view_alias_map() const;

    // --- metadata, saved queries and views (metadata_store.cpp) ---
    // The metadata store over this connection (see MetadataStore).
    MetadataStore& metadata() { return _metadata; }

    // --- scripts (connection_script.cpp: the checks and the logged run; connection_dry_run.cpp) ---
    // Dry run in an in-memory copy of the open database (with the changes the connection
    // has pending); gives the statements. A write left pending does not block it.
    QStringList validate_script(const QString& script);
    // See ScriptSnapshot. Throws DatabaseError when closed or when the image cannot be made.
    ScriptSnapshot script_snapshot(SnapshotSource source = SnapshotSource::File);
    // For each statement of a script: whether running it writes (SQLite's own judgement of
    // the prepared statement, so a WITH … SELECT replace(…) reads), or none where that
    // cannot be told (a statement that does not prepare). The statements are prepared in
    // order in a copy of the structure without rows, in which the structure changes of
    // earlier statements are made; nothing is run on the database.
    std::vector<std::optional<bool>> writing_statements(const QStringList& statements);
    // Logged run; refused (touching nothing) while the caller has a transaction pending.
    std::vector<ScriptLogEntry> run_script(const QString& script);

private:
    friend class Transaction;
    friend class ReadSnapshot;
    friend class Cursor;
    friend class ProgressWatch;
    // The store of the program's own tables words a failure to make them as the manager does.
    friend class MetadataStore;
    // --- connection (connection.cpp) ---
    void _require_open() const;
    void _connect(const QString& path, bool read_only = false);
    static void _on_rollback_hook(void* self);
    // --- SQLite failures in German (connection_errors.cpp) ---
    // German text for a SQLite message (fragment table; a general German line for a message
    // the table does not know), a line break and "(Original: message)".
    static QString _translate(const QString& sqlite_message);
    // --- statements and their cursors (connection_statements.cpp) ---
    void _track(Cursor* cursor);
    void _untrack(Cursor* cursor);
    void _retrack(Cursor* from, Cursor* to);
    void _close_cursors(Cursor::ClosedBy reason);
    // execute() after the rewrite: runs `sql` as written.
    Cursor _run(const QString& sql, const Params& params);
    // --- progress and lock waits (connection_progress.cpp) ---
    static int _on_progress(void* self);
    // Busy handler while a watch lives: waits for a lock in short slices up to the busy
    // timeout and asks the watch between them; a watch that asks to stop ends the wait.
    static int _on_busy(void* self, int count);
    // Calls the watch's handler; false when it asks to stop.
    bool _ask_watch(const std::shared_ptr<ProgressWatch::State>& state);
    // The lock wait in force (_busy_timeout_ms, shorter while a file is being opened).
    void _set_busy_wait(int milliseconds);
    void _install_progress(sqlite3* db) const;
    // --- saved-query names and listings (connection_names.cpp) ---
    void _forget_alias_cache() const;

    sqlite3* _db = nullptr;
    std::optional<QString> _path;
    bool _open = false;
    int _busy_timeout_ms = 5000;
    int _busy_wait_ms = 5000;
    std::chrono::steady_clock::time_point _busy_since;
    // The URI the file was opened by when it could only be read as it stands (immutable), else empty.
    QString _open_uri;
    std::optional<QString> _damage;  // the note of open_damaged()
    const void* _owner_thread = nullptr;  // a token of the thread that made the manager
    std::vector<Cursor*> _live_cursors;
    std::shared_ptr<ProgressWatch::State> _progress;  // the active watch, if any
    bool _in_progress_handler = false;

    // Alias cache: valid while the schema version and the rollback count are unchanged
    // (a rolled-back schema change can bring back an old version number).
    mutable PreparedStatement _schema_version_stmt;
    mutable bool _alias_cache_valid = false;
    mutable qint64 _alias_cache_version = 0;
    mutable quint64 _alias_cache_epoch = 0;
    mutable std::vector<std::pair<QString, QString>> _alias_cache;
    quint64 _rollback_epoch = 0;
    quint64 _transaction_rollbacks = 0;  // whole transactions rolled back, by ROLLBACK or by SQLite itself
    quint64 _savepoint_counter = 0;

    MetadataStore _metadata{*this};
};
