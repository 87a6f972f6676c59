#pragma once
// Shared pieces of the connection layer (connection*.cpp and the layer's raw work): the
// failure of a SQLite call, the misuse code, the text of a stopped statement, the opening
// with the safety settings and the lock wait.
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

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
// SQLite's message when the first statement of `sql` does not prepare on `db`, or none;
// the statement never runs.
std::optional<QString> prepare_failure(sqlite3* db, const QString& sql);
// Opens `target` (sqlite3_open_v2 with `flags`) with the safety settings of every
// connection; gives SQLite's result code, SQLITE_ERROR when a setting is refused. `*db`
// gets the handle also after a failure, for its message; the caller closes it.
int open_safely(const QString& target, int flags, sqlite3** db);
// One call of a busy handler that waits for a lock in short slices up to `timeout_ms`
// after its first call (`count` 0 sets `since`) and ends the wait at once when `stop`
// gives true. Gives 1 to try again, 0 to fail with "database is locked".
int sliced_busy_wait(int count, std::chrono::steady_clock::time_point& since, int timeout_ms,
                     const std::function<bool()>& stop);

}  // namespace connection_detail
