#pragma once
#include <QString>
#include <QStringList>

class DatabaseManager;

// The columns of `table` that a single-column foreign key may reference, in column order.
// SQLite accepts a parent column only when it alone is the whole primary key (a rowid
// alias INTEGER PRIMARY KEY, or a one-column key of another type) or carries a unique,
// non-partial index over that one column, made by a UNIQUE constraint or by CREATE UNIQUE
// INDEX, and only when that index compares with the column's own default collation;
// anything else makes every later write of the child fail with "foreign key mismatch".
// A member of a composite key or of a UNIQUE constraint over several columns is no
// target. A view, a virtual table and a missing table give an empty list. The table name
// is bound as a parameter. Throws DatabaseError when no database is open.
QStringList referenceable_columns(DatabaseManager& db, const QString& table);
