#include <sqlite3.h>

#include <optional>

#include "database/connection.h"
#include "logging.h"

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
    if (contains_sql_parameter(script))
        throw DatabaseError(QStringLiteral("Skript-Modus unterstützt keine Parameter – bitte einzeln ausführen."));
    QStringList statements;
    try {
        statements = split_sql_statements(script);
    } catch (const ValueError& e) {
        throw DatabaseError(e.message());
    }
    if (statements.isEmpty())
        throw DatabaseError(QStringLiteral("Das Skript enthält keine ausführbaren SQL-Anweisungen."));
    _validate_script_commands(statements);
    return statements;
}

struct ScratchConnection {
    sqlite3* db = nullptr;
    ~ScratchConnection() { sqlite3_close_v2(db); }
};

}  // namespace

QStringList DatabaseManager::validate_script(const QString& script)
{
    _require_open();
    const QStringList statements = checked_statements(script);

    ScratchConnection copy;
    try {
        const int rc = sqlite3_open_v2(":memory:", &copy.db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK)
            throw SqliteError(rc, QString::fromUtf8(copy.db ? sqlite3_errmsg(copy.db) : sqlite3_errstr(rc)));
        sqlite3_backup* backup = sqlite3_backup_init(copy.db, "main", db_, "main");
        if (!backup)
            throw SqliteError(sqlite3_errcode(copy.db) & 0xff, QString::fromUtf8(sqlite3_errmsg(copy.db)));
        sqlite3_backup_step(backup, -1);
        const int done = sqlite3_backup_finish(backup);
        if (done != SQLITE_OK)
            throw SqliteError(done & 0xff, QString::fromUtf8(sqlite3_errmsg(copy.db)));

        SqlRunner::exec(copy.db, QStringLiteral("PRAGMA foreign_keys = ON"));
        for (const QString& statement : statements) {
            // Runs to its first row; the rows themselves are not read.
            Cursor cursor = SqlRunner::run(copy.db, resolve_view_aliases(statement));
        }
    } catch (const SqliteError& e) {
        throw DatabaseError(error_message(e.code(), e.message()));
    }
    return statements;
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
    for (const QString& statement : statements) {
        const QString keyword = _statement_keyword(statement);
        own_control = own_control || is_transaction_keyword(keyword);
        changes_structure = changes_structure || keyword == QLatin1String("DROP") || keyword == QLatin1String("ALTER");
    }
    // A live statement would make DROP and ALTER fail with "database table is locked".
    if (changes_structure)
        close_cursors();

    std::vector<ScriptLogEntry> log;
    QString current = QStringLiteral("Skript");
    bool statement_began = false;
    std::optional<Transaction> automatic;
    try {
        if (!own_control) {
            automatic.emplace(transaction());
            log.push_back(entry(QStringLiteral("info"), AUTO_TRANSACTION, QStringLiteral("BEGIN")));
        }
        for (const QString& statement : statements) {
            current = statement;
            statement_began = false;
            Cursor cursor = SqlRunner::run(db_, resolve_view_aliases(statement), {}, &statement_began);
            if (_statement_keyword(statement) == QLatin1String("ROLLBACK"))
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
