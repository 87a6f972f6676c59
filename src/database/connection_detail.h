#pragma once
// Shared pieces of the connection layer (connection*.cpp): the failure of a SQLite call,
// the misuse code and the text of a stopped statement.
#include <QString>

#include "database/errors.h"

struct sqlite3;

namespace connection_detail {

// The code of a SqliteError for a misuse of the call.
constexpr int MISUSE_CODE = -1;

inline const QString CANCELLED_TEXT = QStringLiteral(
    "Abgebrochen: Die Anweisung wurde vor ihrem Ende angehalten; ihre Änderungen sind zurückgenommen.");

// SQLite's failure `rc` on `db` with its own message (the result code's text without a connection).
SqliteError sqlite_failure(sqlite3* db, int rc);
// Rolls back a pending transaction, ignoring a failure.
void rollback_quietly(sqlite3* db);

}  // namespace connection_detail
