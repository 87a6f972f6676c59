#pragma once
#include <QString>
#include <QStringList>

// What the SQLite library in use knows about SQL words (read once by the SQL catalog).

// The built-in SQL functions that "PRAGMA function_list" of a throw-away in-memory
// database reports: built-in rows whose name without "_" is a non-empty run of letters
// and digits, upper-cased, each once, in ascending order of character codes. Empty when
// the library cannot list its functions.
QStringList _runtime_function_names();

// Whether the library treats the word (any letter case) as an SQL keyword.
bool sqlite_is_keyword(const QString& word);

// The program's own groups of statements by their first keyword (upper case), one list each.
// Statements of transaction control: BEGIN, COMMIT, END, ROLLBACK, SAVEPOINT, RELEASE.
const QStringList& transaction_keywords();
// Statements that change rows or the structure; the SQL editor asks before it runs them.
const QStringList& writing_keywords();
// Statements that change rows, whose changed rows are counted.
const QStringList& change_keywords();
bool is_transaction_keyword(const QString& keyword);
bool is_change_keyword(const QString& keyword);

// The column types the program offers and the import converts to, in this order: TEXT,
// INTEGER, REAL, NUMERIC, BLOB, DATE (a DATE column holds ISO dates as text).
const QStringList& sqlite_types();

// Whether a failure with this primary result code comes from the file, its locks, the disk
// or the machine rather than from the statement that met it: BUSY, LOCKED, READONLY, PERM,
// CANTOPEN, IOERR, FULL, NOMEM, CORRUPT, NOTADB, PROTOCOL.
bool is_environment_failure(int code);
