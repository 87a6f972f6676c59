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
