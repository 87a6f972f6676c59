#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "database/progress.h"
#include "database/sql_value.h"

class DatabaseManager;

// Makes the table `name` with the columns `columns` (quoted, without declared types, so
// that every value keeps its own type) and inserts `rows` by one prepared statement, all in
// one transaction of the manager: any failure rolls back and leaves no table. The manager
// must have no transaction of its own pending; a name with an internal prefix is refused
// (RESERVED_NAME_MESSAGE). Throws DatabaseError (German text with SQLite's message).
void create_table_from_rows(DatabaseManager& db, const QString& name, const QStringList& columns,
                            const std::vector<std::vector<SqlValue>>& rows, const ProgressCallback& progress = {});
// The same with the rows streamed: `next_row` fills its argument with the next row and
// returns true, or returns false at the end (the export writers' row source).
void create_table_from_rows(DatabaseManager& db, const QString& name, const QStringList& columns,
                            const std::function<bool(std::vector<SqlValue>& row)>& next_row,
                            const ProgressCallback& progress = {});
