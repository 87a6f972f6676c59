#pragma once
// The database files this process has open through SQLite. SQLite's locks are POSIX locks:
// any other descriptor of such a file that is closed drops them for the whole process, so
// nothing else may open these files or their side files (-wal, -shm, -journal).
#include <QString>

void register_open_database(const QString& path);
void unregister_open_database(const QString& path);
// Whether `path` is an open database or one of its side files; decided without opening it.
bool is_open_database_file(const QString& path);
