#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "database/connection.h"
#include "database/connection_safety.h"
#include "common/logging.h"

struct DatabaseImage {
    unsigned char* data = nullptr;  // sqlite3_malloc'd
    qint64 size = 0;
    DatabaseImage(unsigned char* d, qint64 n) : data(d), size(n) {}
    DatabaseImage(const DatabaseImage&) = delete;
    DatabaseImage& operator=(const DatabaseImage&) = delete;
    ~DatabaseImage() { sqlite3_free(data); }
    unsigned char* release()
    {
        unsigned char* d = data;
        data = nullptr;
        return d;
    }
};

namespace {

const Logger log_script(QStringLiteral("kalvento.database.connection"));

const QString AUTO_TRANSACTION = QStringLiteral("Automatische Transaktion");

bool is_transaction_keyword(const QString& keyword)
{
    static const QStringList keywords = {QStringLiteral("END"),     QStringLiteral("BEGIN"),
                                         QStringLiteral("COMMIT"),  QStringLiteral("RELEASE"),
                                         QStringLiteral("ROLLBACK"), QStringLiteral("SAVEPOINT")};
    return keywords.contains(keyword);
}

ScriptLogEntry entry(const QString& status, const QString& statement, const QString& message)
{
    ScriptLogEntry e;
    e.status = status;
    e.statement = statement;
    e.message = message;
    return e;
}

// The checks both script operations make before anything runs; they carry no log.
QStringList checked_statements(const QString& script)
{
    const QString no_parameters = QStringLiteral("Skript-Modus unterstützt keine Parameter – bitte einzeln ausführen.");
    QStringList statements;
    bool has_parameter = false;
    try {
        statements = split_sql_statements(script, &has_parameter);
    } catch (const ValueError& e) {
        throw DatabaseError(has_parameter ? no_parameters : e.message());
    }
    if (has_parameter)
        throw DatabaseError(no_parameters);
    if (statements.isEmpty())
        throw DatabaseError(QStringLiteral("Das Skript enthält keine ausführbaren SQL-Anweisungen."));
    _validate_script_commands(statements);
    return statements;
}

struct ScratchConnection {
    sqlite3* db = nullptr;
    ~ScratchConnection() { sqlite3_close_v2(db); }
};

SqliteError failure_of(sqlite3* db, int rc)
{
    return SqliteError(rc & 0xff, QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

// The copy of the snapshot's database in a new in-memory connection.
void fill_copy(ScratchConnection& copy, ScriptSnapshot& snapshot)
{
    int rc = sqlite3_open_v2(":memory:", &copy.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc == SQLITE_OK && !apply_safe_settings(copy.db))
        rc = SQLITE_ERROR;
    if (rc != SQLITE_OK)
        throw failure_of(copy.db, rc);
    if (snapshot.image) {
        // An image held only here becomes the copy's storage; a shared one is copied.
        std::shared_ptr<DatabaseImage> image = std::move(snapshot.image);
        unsigned char* data = nullptr;
        if (image.use_count() == 1) {
            data = image->release();
        } else {
            data = static_cast<unsigned char*>(sqlite3_malloc64(static_cast<sqlite3_uint64>(std::max<qint64>(image->size, 1))));
            if (!data)
                throw SqliteError(SQLITE_NOMEM, QStringLiteral("out of memory"));
            std::memcpy(data, image->data, static_cast<size_t>(image->size));
        }
        rc = sqlite3_deserialize(copy.db, "main", data, image->size, image->size,
                                 SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
        if (rc != SQLITE_OK)
            throw failure_of(copy.db, rc);
        return;
    }
    ScratchConnection source;
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | (snapshot.file_is_uri ? SQLITE_OPEN_URI : 0);
    rc = sqlite3_open_v2(snapshot.file.toUtf8().constData(), &source.db, flags, nullptr);
    if (rc == SQLITE_OK && !apply_safe_settings(source.db))
        rc = SQLITE_ERROR;
    if (rc != SQLITE_OK)
        throw failure_of(source.db, rc);
    sqlite3_busy_timeout(source.db, snapshot.busy_timeout_ms);
    sqlite3_backup* backup = sqlite3_backup_init(copy.db, "main", source.db, "main");
    if (!backup)
        throw failure_of(copy.db, sqlite3_errcode(copy.db));
    sqlite3_backup_step(backup, -1);
    rc = sqlite3_backup_finish(backup);
    if (rc != SQLITE_OK)
        throw failure_of(copy.db, rc);
}

// The dry run of statements that passed the checks.
QStringList dry_run_statements(const QStringList& statements, ScriptSnapshot snapshot)
{
    ScratchConnection copy;
    try {
        fill_copy(copy, snapshot);
        SqlRunner::exec(copy.db, QStringLiteral("PRAGMA foreign_keys = ON"));
        const LearnerGuard guard(copy.db);
        for (const QString& statement : statements) {
            const QString text = _rewrite_view_aliases(statement, snapshot.aliases);
            if (const QString refusal = LearnerGuard::refusal_of_text(text); !refusal.isEmpty())
                throw DatabaseError(refusal);
            try {
                // Runs to its first row; the rows themselves are not read.
                Cursor cursor = SqlRunner::run(copy.db, text);
            } catch (const SqliteError&) {
                if (const QString refusal = guard.refusal(); !refusal.isEmpty())
                    throw DatabaseError(refusal);
                throw;
            }
        }
    } catch (const SqliteError& e) {
        throw DatabaseError(DatabaseManager::error_message(e.code(), e.message()));
    }
    return statements;
}

}  // namespace

QStringList dry_run_script(const QString& script, ScriptSnapshot snapshot)
{
    return dry_run_statements(checked_statements(script), std::move(snapshot));
}

ScriptSnapshot DatabaseManager::script_snapshot(SnapshotSource source)
{
    _require_open();
    ScriptSnapshot snapshot;
    try {
        snapshot.aliases = view_alias_map();
    } catch (const SqliteError& e) {
        log_script.debug(QStringLiteral("Reading the saved-query views failed: %1").arg(e.message()));
    }
    snapshot.busy_timeout_ms = busy_timeout_ms_;
    if (source == SnapshotSource::File) {
        snapshot.file_is_uri = !open_uri_.isEmpty();
        snapshot.file = snapshot.file_is_uri ? open_uri_ : *path_;
        return snapshot;
    }
    sqlite3_int64 size = 0;
    unsigned char* data = sqlite3_serialize(db_, "main", &size, 0);
    if (!data) {
        const int code = sqlite3_errcode(db_);
        throw DatabaseError(error_message(code & 0xff, QString::fromUtf8(sqlite3_errmsg(db_))));
    }
    // An in-memory copy cannot keep a write-ahead log: the image says rollback journal
    // (bytes 18 and 19 of the header are the file format's write and read versions).
    if (size >= 20 && data[18] == 2 && data[19] == 2)
        data[18] = data[19] = 1;
    snapshot.image = std::make_shared<DatabaseImage>(data, size);
    return snapshot;
}

std::vector<std::optional<bool>> DatabaseManager::writing_statements(const QStringList& statements)
{
    _require_open();
    std::vector<std::optional<bool>> writes(size_t(statements.size()));
    // The open database's structure without its rows, in which the statements are prepared
    // in order: a statement may use a table that an earlier one of the script makes.
    ScratchConnection scratch;
    if (sqlite3_open_v2(":memory:", &scratch.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK
        || !apply_safe_settings(scratch.db))
        return writes;
    try {
        Cursor catalog = SqlRunner::run(db_, QStringLiteral("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL "
                                                            "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid"));
        while (const std::optional<Row> row = catalog.fetchone()) {
            try {
                SqlRunner::exec(scratch.db, (*row)[0].to_text());  // one statement, never a batch
            } catch (const SqliteError& e) {
                // the shadow tables of a virtual table exist already; an unknown module stays out
                log_script.debug(QStringLiteral("Structure copy left out an object: %1").arg(e.message()));
            }
        }
    } catch (const SqliteError& e) {
        log_script.debug(QStringLiteral("Reading the structure failed: %1").arg(e.message()));
        return writes;
    }
    for (qsizetype i = 0; i < statements.size(); ++i) {
        const QByteArray utf8 = resolve_view_aliases(statements[i]).toUtf8();
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(scratch.db, utf8.constData(), int(utf8.size()), 0, &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            continue;  // unknown: the caller judges by the words
        }
        writes[size_t(i)] = stmt && sqlite3_stmt_readonly(stmt) == 0;
        // Structure changes are made in the copy, so that later statements see them; rows
        // are never written there.
        const QString keyword = _statement_keyword(statements[i]);
        if (stmt && (keyword == QLatin1String("CREATE") || keyword == QLatin1String("DROP")
                     || keyword == QLatin1String("ALTER")))
            sqlite3_step(stmt);
        sqlite3_finalize(stmt);
    }
    return writes;
}

QStringList DatabaseManager::validate_script(const QString& script)
{
    _require_open();
    QStringList statements = checked_statements(script);  // refusals before anything is copied
    return dry_run_statements(statements, script_snapshot(SnapshotSource::Image));
}

std::vector<ScriptLogEntry> DatabaseManager::run_script(const QString& script)
{
    _require_open();
    const QStringList statements = checked_statements(script);
    if (!sqlite3_get_autocommit(db_))
        throw DatabaseError(QStringLiteral(
            "Es ist noch eine Transaktion offen: Bitte die ausstehenden Änderungen zuerst speichern oder "
            "verwerfen und das Skript dann erneut ausführen."));

    bool own_control = false;
    bool changes_structure = false;
    std::vector<QString> keywords;
    keywords.reserve(size_t(statements.size()));
    for (const QString& statement : statements) {
        const QString& keyword = keywords.emplace_back(_statement_keyword(statement));
        own_control = own_control || is_transaction_keyword(keyword);
        changes_structure = changes_structure || keyword == QLatin1String("DROP") || keyword == QLatin1String("ALTER");
    }
    // A live statement would make DROP and ALTER fail with "database table is locked".
    if (changes_structure)
        close_cursors();

    std::vector<ScriptLogEntry> log;
    log.reserve(size_t(statements.size()) + 3);
    QString current = QStringLiteral("Skript");
    bool statement_began = false;
    std::optional<Transaction> automatic;
    try {
        if (!own_control) {
            automatic.emplace(transaction());
            log.push_back(entry(QStringLiteral("info"), AUTO_TRANSACTION, QStringLiteral("BEGIN")));
        }
        for (qsizetype i = 0; i < statements.size(); ++i) {
            const QString& statement = statements[i];
            current = statement;
            statement_began = false;
            const QString text = resolve_view_aliases(statement);
            if (const QString refusal = LearnerGuard::refusal_of_text(text); !refusal.isEmpty())
                throw DatabaseError(refusal);
            Cursor cursor = [&] {
                const LearnerGuard guard(db_);
                try {
                    return SqlRunner::run(db_, text, {}, &statement_began);
                } catch (const SqliteError&) {
                    if (const QString refusal = guard.refusal(); !refusal.isEmpty())
                        throw DatabaseError(refusal);
                    throw;
                }
            }();
            if (keywords[size_t(i)] == QLatin1String("ROLLBACK"))
                ++rollback_epoch_;  // ROLLBACK TO undoes schema changes without the hook
            ScriptLogEntry done = entry(QStringLiteral("ok"), statement, QString());
            if (!cursor.columns().isEmpty()) {
                done.columns = cursor.columns();
                while (static_cast<int>(done.rows.size()) <= SCRIPT_RESULT_ROW_LIMIT) {
                    std::optional<Row> row = cursor.fetchone();
                    if (!row)
                        break;
                    done.rows.push_back(row->values());
                }
                if (static_cast<int>(done.rows.size()) > SCRIPT_RESULT_ROW_LIMIT) {
                    done.rows.resize(SCRIPT_RESULT_ROW_LIMIT);
                    done.truncated = true;
                }
                done.message = QStringLiteral("%1 Ergebniszeile(n)").arg(done.rows.size());
                if (done.truncated)
                    done.message += QStringLiteral(" angezeigt (auf %1 begrenzt)").arg(SCRIPT_RESULT_ROW_LIMIT);
            } else if (cursor.rowcount() >= 0) {
                done.message = QStringLiteral("%1 Zeile(n) betroffen").arg(cursor.rowcount());
            } else {
                done.message = QStringLiteral("Erfolgreich ausgeführt");
            }
            cursor.close();
            log.push_back(std::move(done));
        }
        statement_began = false;
        if (automatic) {
            automatic->commit();
            log.push_back(entry(QStringLiteral("ok"), AUTO_TRANSACTION, QStringLiteral("COMMIT")));
        }
    } catch (const DatabaseError& e) {
        // SQLite's own failures of the statements arrive untranslated; the guard's are German.
        const auto* raw = dynamic_cast<const SqliteError*>(&e);
        const QString message = raw ? error_message(raw->code(), raw->message()) : e.message();
        log.push_back(entry(QStringLiteral("error"), current, message));
        bool rolled_back = statement_began;  // the runner undid the transaction it opened
        if (automatic && automatic->is_active()) {
            try {
                automatic->rollback();
            } catch (const DatabaseError& inner) {
                log_script.debug(QStringLiteral("Rollback after a script error failed: %1").arg(inner.message()));
            }
            rolled_back = true;
        } else if (automatic) {
            rolled_back = true;  // a failed COMMIT is undone by the guard
        } else if (!sqlite3_get_autocommit(db_)) {
            try {
                rollback();
            } catch (const SqliteError& inner) {
                log_script.debug(QStringLiteral("Rollback after a script error failed: %1").arg(inner.message()));
            }
            rolled_back = true;
        }
        if (rolled_back)
            log.push_back(entry(QStringLiteral("rollback"), QStringLiteral("Transaktion"),
                                QStringLiteral("ROLLBACK nach Fehler")));
        if (raw && raw->code() == CancelledError::INTERRUPT_CODE)
            throw CancelledError(message, log);
        throw DatabaseError(message, log);
    }

    if (own_control && !sqlite3_get_autocommit(db_)) {
        try {
            rollback();
        } catch (const SqliteError& inner) {
            log_script.debug(QStringLiteral("Rollback at the end of a script failed: %1").arg(inner.message()));
        }
        log.push_back(entry(QStringLiteral("error"), QStringLiteral("Transaktionskontrolle"),
                            QStringLiteral("Offene Transaktion am Skriptende – ROLLBACK ausgeführt")));
        throw DatabaseError(QStringLiteral("Das Skript hat eine Transaktion geöffnet, aber nicht abgeschlossen."),
                            log);
    }
    return log;
}
