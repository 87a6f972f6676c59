#pragma once
// The database files this process has open through SQLite. SQLite's locks are POSIX locks:
// any other descriptor of such a file that is closed drops them for the whole process, so
// nothing else may open these files or their side files (-wal, -shm, -journal).
#include <QString>
#include <optional>

void register_open_database(const QString& path);
void unregister_open_database(const QString& path);
// Whether `path` is an open database or one of its side files; decided without opening it.
bool is_open_database_file(const QString& path);
// Whether `path` is an open database, one of its side files, or a folder that holds one of
// them at any depth (deleting or renaming it would take the database away); decided without
// opening anything.
bool holds_open_database(const QString& path);

// A database in which damage was found, while this process has it open: every manager
// opens it for reading only (DatabaseManager::open_damaged), with the German note of the
// damage. Forgotten when the last connection on it closes.
void note_damaged_database(const QString& path, const QString& note);
std::optional<QString> damaged_database_note(const QString& path);
