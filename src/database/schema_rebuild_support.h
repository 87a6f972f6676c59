#pragma once
// Helpers of the table rebuild (schema_rebuild.cpp): connection settings held for a scope,
// compile checks and the refusals that come before any change.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "common/text_cut.h"
#include "database/connection_detail.h"
#include "database/schema.h"

struct sqlite3;

namespace rebuild_support {

// SQLite lists a table's keys last-declared first: declared in reverse, they read back in
// the order of the list.
std::vector<ForeignKeyInfo> in_declaration_order(const std::vector<ForeignKeyInfo>& keys);

// Why a table cannot be rebuilt at all: an internal object, a virtual table (its module
// owns its structure) or one of a virtual table's shadow tables. Empty when it can.
QString refusal(sqlite3* db, const QString& table, const TableSchema& old);

// Switches foreign-key enforcement off for its lifetime. PRAGMA foreign_keys is a no-op
// inside a transaction, so it is switched only while none is open: construct it before
// the manager's transaction guard and let it outlive the guard.
class ForeignKeysOff {
public:
    explicit ForeignKeysOff(sqlite3* db);
    ~ForeignKeysOff();
    ForeignKeysOff(const ForeignKeysOff&) = delete;
    ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;

private:
    sqlite3* _db;
    bool _switched = false;
};

// Sets PRAGMA legacy_alter_table for its lifetime and restores the previous value.
class LegacyAlterTable {
public:
    LegacyAlterTable(sqlite3* db, bool on);
    ~LegacyAlterTable();
    LegacyAlterTable(const LegacyAlterTable&) = delete;
    LegacyAlterTable& operator=(const LegacyAlterTable&) = delete;

private:
    sqlite3* _db;
    bool _previous = false;
};

// The compile checks of the rebuild: SQLite's message when a statement does not prepare.
using connection_detail::prepare_failure;

// Statements that fire every INSERT, UPDATE and DELETE trigger of a table or view. Triggers
// are compiled when such a statement is prepared, so preparing them (never running them)
// finds triggers that name columns or tables that are gone.
QStringList trigger_probes(sqlite3* db, const QString& table);

// The column of that name: exact first, then ignoring ASCII letter case.
const ColumnInfo* find_column(const TableSchema& schema, const QString& name);

// "Die Ansicht „v“" or, for a saved query's view, "Die gespeicherte Abfrage „q“".
QString display_object_name(const QString& view);

}  // namespace rebuild_support
