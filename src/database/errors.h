#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <utility>
#include <vector>

#include "database/sql_value.h"

// How a step of the logged script run ended.
enum class ScriptStatus { Ok, Info, Error, Rollback };

// "ok", "info", "error" or "rollback" (the log shows it in capitals).
inline QString script_status_name(ScriptStatus status)
{
    switch (status) {
    case ScriptStatus::Ok: return QStringLiteral("ok");
    case ScriptStatus::Info: return QStringLiteral("info");
    case ScriptStatus::Error: return QStringLiteral("error");
    case ScriptStatus::Rollback: return QStringLiteral("rollback");
    }
    return QString();
}

// What an entry of the log stands for: a statement of the script, or the run's own
// transaction handling (its BEGIN/COMMIT, the rollback after an error, a transaction the
// script left open), or its check of the foreign keys after the script switched them off.
enum class ScriptEntryKind { Statement, AutoTransaction, Rollback, TransactionControl, KeyCheck };

// One entry of the script log written by the logged script run.
struct ScriptLogEntry {
    ScriptStatus status = ScriptStatus::Info;
    ScriptEntryKind kind = ScriptEntryKind::Statement;
    QString statement;  // statement as written, or the German label of the run's own step
    QString message;
    QStringList columns;
    std::vector<std::vector<SqlValue>> rows;
    bool truncated = false;
};

// The base of the program's own failures: message() is a German text ready to show, what()
// the same in UTF-8.
class KalventoError : public std::runtime_error {
public:
    explicit KalventoError(const QString& message) : std::runtime_error(message.toStdString()), _message(message) {}
    const QString& message() const { return _message; }

private:
    QString _message;
};

// The error of database work.
class DatabaseError : public KalventoError {
public:
    explicit DatabaseError(const QString& message, std::vector<ScriptLogEntry> script_log = {})
        : KalventoError(message), _script_log(std::move(script_log)) {}
    const std::vector<ScriptLogEntry>& script_log() const { return _script_log; }

private:
    std::vector<ScriptLogEntry> _script_log;
};

// The refusal to store a saved query whose view would read itself, directly or through
// other views: its old text and view stay as they were.
class QueryReadsItselfError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// A table change that the rebuild refuses in its own German words, which name what stood
// in the way (a repeated value, an open transaction, a trigger); SQLite's own refusals come
// as plain DatabaseError.
class SchemaChangeRefused : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// A German input error (bad name, bad value) found by a check of user input.
class ValueError : public KalventoError {
public:
    using KalventoError::KalventoError;
};

// SQLite's primary result code of a primary or extended one (SQLITE_IOERR_WRITE is
// SQLITE_IOERR); the program's own negative codes stay as they are.
constexpr int primary_result_code(int code) { return code < 0 ? code : code & 0xff; }

// SQLite's own failure passed on untranslated (raw connection work, later rows of a
// cursor). A DatabaseError too, so callers that catch DatabaseError see it; code -1
// marks a misuse of the call itself.
class SqliteError : public DatabaseError {
public:
    SqliteError(int code, const QString& message, std::vector<ScriptLogEntry> script_log = {})
        : DatabaseError(message, std::move(script_log)), _code(primary_result_code(code)) {}
    int code() const { return _code; }

private:
    int _code;
};

// A statement stopped before its end: its progress handler asked to stop
// (DatabaseManager::watch_progress) or DatabaseManager::interrupt() was called. A
// SqliteError of SQLite's interruption code whose message is German; what the statement
// had changed is undone.
class CancelledError : public SqliteError {
public:
    static constexpr int INTERRUPT_CODE = 9;  // SQLITE_INTERRUPT
    explicit CancelledError(const QString& message, std::vector<ScriptLogEntry> script_log = {})
        : SqliteError(INTERRUPT_CODE, message, std::move(script_log)) {}
};

// The displayable text of any exception (a KalventoError's message(), else what()).
QString error_text(const std::exception& e);
