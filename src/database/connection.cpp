#include "database/connection.h"

#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <sqlite3.h>

#include "database/backup.h"
#include "database/connection_detail.h"
#include "database/connection_safety.h"
#include "database/file_replacement.h"
#include "database/open_databases.h"
#include "database/scratch_connection.h"
#include "common/logging.h"

using namespace connection_detail;

namespace {

const Logger log_connection(QStringLiteral("kalvento.database.connection"));

const QString BUSY_RUNNING_TEXT = QStringLiteral(
    "Die Datenbank ist gerade mit einer laufenden Anweisung beschäftigt. Bitte warten, bis sie fertig ist, "
    "oder sie abbrechen.");

// A PRAGMA of the connection settings that a read-only file may refuse, and that a file
// another process holds locked refuses (switching to WAL needs the file to itself): the
// file then keeps its own mode, and reading goes on where SQLite can read. Gives whether
// SQLite refused it for want of write access.
bool apply_optional_pragma(sqlite3* db, const QString& pragma)
{
    try {
        SqlRunner::exec(db, pragma);
        return false;
    } catch (const SqliteError& e) {
        const bool read_only = e.code() == SQLITE_READONLY
            || (sqlite3_db_readonly(db, "main") == 1 && e.code() != SQLITE_NOTADB && e.code() != SQLITE_CORRUPT);
        const bool locked = e.code() == SQLITE_BUSY || e.code() == SQLITE_LOCKED;
        if (!read_only && !locked)
            throw;
        log_connection.debug(QStringLiteral("%1 refused (read-only or locked file), keeping its own mode: %2")
                                 .arg(pragma, e.message()));
        return read_only;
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
    *rc = open_safely(target, flags | SQLITE_OPEN_NOMUTEX, &db);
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

int connection_detail::open_safely(const QString& target, int flags, sqlite3** db)
{
    int rc = sqlite3_open_v2(target.toUtf8().constData(), db, flags, nullptr);
    if (rc == SQLITE_OK && !apply_safe_settings(*db))
        rc = SQLITE_ERROR;
    return rc;
}

bool apply_safe_settings(sqlite3* db)
{
    if (!db)
        return false;
    int tokenizer = -1;
    int defensive = -1;
    if (sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, &tokenizer) != SQLITE_OK || tokenizer != 0
        || sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive) != SQLITE_OK || defensive != 1)
        return false;
    return install_checked_printf(db) && sqlite3_set_authorizer(db, &connection_authorize, nullptr) == SQLITE_OK;
}

// ---------------------------------------------------------------------------
// DatabaseManager: opening, closing, the owner thread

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

void DatabaseManager::check_thread() const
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

void DatabaseManager::_require_open() const
{
    check_thread();
    if (!_open || !_db)
        throw DatabaseError(QStringLiteral(
            "Keine Datenbank geöffnet.\nBitte zuerst eine Datenbank öffnen oder erstellen."));
}

void DatabaseManager::_on_rollback_hook(void* self)
{
    auto* db = static_cast<DatabaseManager*>(self);
    ++db->_rollback_epoch;
    ++db->_transaction_rollbacks;
}

void DatabaseManager::_connect(const QString& path, bool read_only)
{
    check_thread();
    if (_open || _db) {
        // Callers that can tell the user close first; here the failure can only be logged.
        if (const std::optional<QString> failure = close())
            log_connection.warning(*failure);
    }

    // Settings, then one read of the catalog: a WAL file in a read-only folder passes the
    // settings (read-only) and fails only when it is read. Gives whether the switch to WAL
    // was refused for want of write access.
    const auto configure = [this](sqlite3* db, bool settings) {
        sqlite3_busy_timeout(db, std::min(_busy_timeout_ms, SETTINGS_BUSY_TIMEOUT_MS));
        SqlRunner::exec(db, QStringLiteral("PRAGMA foreign_keys = ON"));
        bool journal_refused = false;
        if (settings) {
            journal_refused = apply_optional_pragma(db, QStringLiteral("PRAGMA journal_mode = WAL"));
            apply_optional_pragma(db, QStringLiteral("PRAGMA synchronous = NORMAL"));
        }
        sqlite3_busy_timeout(db, _busy_timeout_ms);
        SqlRunner::exec(db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
        return journal_refused;
    };
    const auto fail = [](sqlite3* db, const QString& text) {
        sqlite3_close_v2(db);
        return DatabaseError(QStringLiteral("Verbindung fehlgeschlagen: ") + text);
    };
    // SQLite cannot write the file or make its side files beside it (a write-protected file,
    // folder, stick or share): the file is there to be read.
    const auto read_only_here = [&path](const SqliteError& e) {
        return (e.code() == SQLITE_READONLY || e.code() == SQLITE_CANTOPEN) && QFileInfo(path).isFile();
    };

    int rc = SQLITE_OK;
    sqlite3* db = nullptr;
    bool for_reading = read_only;
    if (!read_only) {
        db = open_connection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &rc);
        try {
            if (rc != SQLITE_OK)
                throw sqlite_failure(db, rc);
            // A file SQLite may write whose folder refuses the journal cannot take a write either.
            for_reading = configure(db, true) && sqlite3_db_readonly(db, "main") == 0;
        } catch (const SqliteError& e) {
            if (!read_only_here(e))
                throw fail(db, _translate(e.message()));
            log_connection.debug(QStringLiteral("%1 cannot be written here: %2").arg(path, e.message()));
            for_reading = true;
        }
        if (for_reading) {
            sqlite3_close_v2(db);
            db = nullptr;
        }
    }
    QString uri;
    if (for_reading) {
        // A reader leaves the file's journal mode to the connection that writes.
        db = open_connection(path, SQLITE_OPEN_READONLY, &rc);
        try {
            if (rc != SQLITE_OK)
                throw sqlite_failure(db, rc);
            configure(db, false);
        } catch (const SqliteError& e) {
            if (!read_only_here(e))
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
            // A WAL file whose shared-memory file SQLite can neither find nor make, with no
            // log beside it: read it as it stands.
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
    // Another manager of this process found the file damaged: nothing is written into it here either.
    if (const std::optional<QString> note = damaged_database_note(path)) {
        open_damaged(path, *note);
        return;
    }
    _connect(path);
    // A file that another process holds locked opens without waiting for its lock here.
    _set_busy_wait(std::min(_busy_timeout_ms, SETTINGS_BUSY_TIMEOUT_MS));
    _metadata._ensure_metadata_schema(false);
    _metadata._rebuild_missing_views();
    _set_busy_wait(_busy_timeout_ms);
}

void DatabaseManager::open_read_only(const QString& path)
{
    if (!QFileInfo::exists(path))
        throw DatabaseError(QStringLiteral("Datei nicht gefunden:\n") + path);
    _connect(path, true);
}

void DatabaseManager::open_damaged(const QString& path, const QString& note)
{
    if (!QFileInfo::exists(path))
        throw DatabaseError(QStringLiteral("Datei nicht gefunden:\n") + path);
    _connect(path, true);
    _damage = note;
    note_damaged_database(path, note);
}

std::optional<QString> DatabaseManager::find_damage(const QString& path, std::chrono::milliseconds budget,
                                                    const StopFlag* stop)
{
    ScratchConnection check;
    if (check.open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX) != SQLITE_OK)
        return std::nullopt;  // the opening itself reports what keeps the file from being read
    sqlite3_busy_timeout(check.handle(), int(std::min<qint64>(budget.count(), SETTINGS_BUSY_TIMEOUT_MS)));
    check.watch_limits(stop, ScratchConnection::Clock::now() + budget);
    QStringList findings;
    try {
        // The first few findings are enough to tell; each names a page or a row.
        Cursor cursor = SqlRunner::run(check.handle(), QStringLiteral("PRAGMA quick_check(3)"));
        while (const std::optional<Row> row = cursor.fetchone())
            findings << (*row)[0].to_text();
    } catch (const SqliteError& e) {
        if (e.code() != SQLITE_CORRUPT && e.code() != SQLITE_NOTADB) {
            log_connection.debug(QStringLiteral("Damage check of %1 ended early: %2").arg(path, e.message()));
            return std::nullopt;
        }
        findings = {e.message()};
    }
    if (findings.isEmpty() || findings == QStringList{QStringLiteral("ok")})
        return std::nullopt;
    log_connection.warning(QStringLiteral("%1 is damaged: %2").arg(path, findings.join(QStringLiteral("; "))));
    return QStringLiteral("Die Datenbank „%1“ ist beschädigt: SQLite hat beim Prüfen der Datei fehlerhafte Seiten "
                          "gefunden. Damit nichts weiter verloren geht, ist sie nur zum Lesen geöffnet, und Kalvento "
                          "schreibt nichts in sie hinein.\n"
                          "Was sich noch lesen lässt, kann exportiert werden (CSV oder SQL-Dump); sonst hilft ein "
                          "Backup der Datenbank.\n(Original: %2)")
        .arg(QFileInfo(path).fileName(), findings.join(QStringLiteral("; ")));
}

bool DatabaseManager::is_read_only() const
{
    return _open && _db && sqlite3_db_readonly(_db, "main") == 1;
}

std::optional<QString> DatabaseManager::read_only_note() const
{
    if (!is_read_only())
        return std::nullopt;
    if (_damage)
        return _damage;
    return QStringLiteral("Die Datenbank „%1“ ist nur zum Lesen geöffnet: Die Datei oder ihr Ordner ist "
                          "schreibgeschützt (zum Beispiel auf einem schreibgeschützten USB-Stick oder einer Freigabe). "
                          "Änderungen können dort nicht gespeichert werden.\n"
                          "Zum Bearbeiten mit „Speichern unter…“ eine Kopie in einem beschreibbaren Ordner anlegen.")
        .arg(filename());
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
        _metadata._ensure_metadata_schema(true);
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
    _damage.reset();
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
