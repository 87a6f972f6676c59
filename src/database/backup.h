#pragma once
#include <QString>
#include <chrono>

#include "database/progress.h"

class DatabaseManager;

// Name of the backup of `db_file_name` made at `when`: the name, a dot, the local time as
// "%Y%m%d_%H%M%S_%f" (microseconds) and ".bak", e.g. "kurs.db.20260613_143022_123456.bak".
QString backup_file_name(const QString& db_file_name, std::chrono::system_clock::time_point when);

// What a backup is made for.
enum class BackupPurpose {
    BeforeWrite,  // an action that changes the database asked for it
    Copy,         // the learner asked for a copy of the database as it is
};

// The one backup writer: commits what is pending on the connection, then copies the whole
// open database with SQLite's online backup into a new file beside it and returns that
// file's path. Never overwrites a file. The copy is made under a temporary name that no
// list of backups matches and gets its backup name only when it is complete. Throws
// DatabaseError on every failure, naming the reason (and leaves no partial backup
// behind); callers must not go on with the action that asked for it. Before a write, a
// database that cannot be written where it lies (opened only for reading, its file or
// folder write-protected) gets no backup: the write would fail, and the refusal says so.
QString write_backup(DatabaseManager& db, const ProgressCallback& progress = {},
                     BackupPurpose purpose = BackupPurpose::BeforeWrite);

// Copies the main database of the open database `source` into a new database file at `path`
// with SQLite's online backup: in steps within one read snapshot of the source (one
// consistent state; a transaction pending there is that state), calling `progress` between them. Throws DatabaseError whose text
// is the reason of a failure; the caller removes the file then.
void copy_database_file(DatabaseManager& source, const QString& path, const ProgressCallback& progress = {});

// Checks that the file at `path` is a readable, undamaged SQLite database before it is put
// in place of the open one: opens it read-only as an immutable file (no side files are
// made or read beside it) and runs SQLite's quick check. Throws DatabaseError with a
// German text when it is not. `progress` is called now and then during the check.
void check_backup_file(const QString& path, const ProgressCallback& progress = {});
