#pragma once
#include <QString>

class DatabaseManager;

// Commands on whole tables, with the upkeep of the program's metadata that goes with
// them. Each closes the manager's live cursors first (a live statement blocks DROP and
// pins an old snapshot), runs in one transaction of its own and commits it; each refuses
// (DatabaseError, touching nothing) while the caller has a transaction pending. SQLite's
// failures come as DatabaseError with the German texts of execute(). The shadow tables of
// a virtual table are refused (DatabaseError): its module owns them.

// The new name of a table: a ValueError when it fails validate_identifier ("Der
// Tabellenname enthält ungültige Zeichen.") or begins like an internal object
// (RESERVED_NAME_MESSAGE); a DatabaseError with the message of name_available when a table,
// view or saved query bears it (ASCII letter case ignored). Only the table's own name in
// other letter case is free for it.
void check_new_table_name(DatabaseManager& db, const QString& old_name, const QString& new_name);

// ALTER TABLE … RENAME TO, also to the same name in other letter case; the column display
// formats move with the table. Checks the name first (check_new_table_name); the same
// name does nothing.
void rename_table(DatabaseManager& db, const QString& old_name, const QString& new_name);

// A new table `new_name` with the columns, keys and rules of `table` (build_copy_ddl) and
// all its rows. Indexes, triggers and display formats are not copied.
void copy_table(DatabaseManager& db, const QString& table, const QString& new_name);

// DROP TABLE; the table's display formats go with it, so that they do not pass to a later
// table of that name.
void drop_table(DatabaseManager& db, const QString& table);
