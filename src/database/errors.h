#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

#include "database/sql_value.h"

// One entry of the script log written by the logged script run.
struct ScriptLogEntry {
    QString status;     // "ok", "info", "error", "rollback"
    QString statement;  // statement as written, or a label such as "Automatische Transaktion"
    QString message;
    QStringList columns;
    std::vector<std::vector<SqlValue>> rows;
    bool truncated = false;
};

// The error of database work; what() is a German text ready to show (UTF-8).
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const QString& message, std::vector<ScriptLogEntry> script_log = {})
        : std::runtime_error(message.toStdString()), message_(message), script_log_(std::move(script_log)) {}
    const QString& message() const { return message_; }
    const std::vector<ScriptLogEntry>& script_log() const { return script_log_; }

private:
    QString message_;
    std::vector<ScriptLogEntry> script_log_;
};

// The refusal to store a saved query whose view would read itself, directly or through
// other views: its old text and view stay as they were.
class QueryReadsItselfError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// A German input error (bad name, bad value) found by a check of user input.
class ValueError : public std::runtime_error {
public:
    explicit ValueError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// SQLite's own failure passed on untranslated (raw connection work, later rows of a
// cursor). A DatabaseError too, so callers that catch DatabaseError see it; code -1
// marks a misuse of the call itself.
class SqliteError : public DatabaseError {
public:
    SqliteError(int code, const QString& message) : DatabaseError(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// The displayable text of any exception (DatabaseError, ValueError, SqliteError, std::exception).
QString error_text(const std::exception& e);
