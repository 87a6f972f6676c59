#include "database/connection.h"

#include <sqlite3.h>

#include "database/connection_detail.h"
#include "database/prepared_statement.h"
#include "database/sql_utils.h"
#include "common/logging.h"

using namespace connection_detail;

namespace {

const Logger log_connection(QStringLiteral("kalvento.database.connection"));

}  // namespace

// ---------------------------------------------------------------------------
// Saved-query names

void DatabaseManager::_forget_alias_cache() const
{
    // The statement is finalized, not only reset, so it is gone entirely; view_alias_map prepares
    // it again when it next finds it empty.
    _schema_version_stmt.finalize();
    _alias_cache_valid = false;
    _alias_cache.clear();
}

// Each pair is (name the SQL may use, internal view name). A table or view that shadows an alias
// comes as (name, empty), after every real alias.
std::vector<std::pair<QString, QString>> DatabaseManager::view_alias_map() const
{
    if (_schema_version_stmt.is_empty()) {
        const int rc = _schema_version_stmt.prepare(_db, "PRAGMA schema_version", PreparedStatement::Use::Often);
        if (rc != SQLITE_OK)
            throw sqlite_failure(_db, rc);
    }
    // Reading the version takes a read on the catalog; each path below resets the statement so
    // that read does not stay open.
    const int rc = _schema_version_stmt.step();
    if (rc != SQLITE_ROW) {
        // The error is built from the connection before reset, so the reset cannot change the code
        // and message it reports.
        SqliteError error = sqlite_failure(_db, rc);
        _schema_version_stmt.reset();
        throw error;
    }
    // The column is read before the reset, because its value is gone after it.
    const qint64 version = _schema_version_stmt.column_int64(0);
    _schema_version_stmt.reset();

    // Both checks have to pass: the same schema version under another rollback epoch still
    // rebuilds the map.
    if (_alias_cache_valid && _alias_cache_version == version && _alias_cache_epoch == _rollback_epoch)
        return _alias_cache;

    // The saved queries' views, then each table or view that a saved query's name also
    // matches: that name stays the table's where it stands bare, as SQLite finds it there.
    std::vector<std::pair<QString, QString>> aliases;
    // Kept apart so that they can be appended after every real alias.
    std::vector<std::pair<QString, QString>> taken;
    Cursor cursor = SqlRunner::run(
        _db, QStringLiteral("SELECT name, type = 'view' AND substr(name, 1, 7) = '__view_' COLLATE NOCASE "
                            "FROM sqlite_master AS m WHERE type = 'view' AND substr(name, 1, 7) = '__view_' "
                            "COLLATE NOCASE OR type IN ('table', 'view') AND EXISTS (SELECT 1 FROM sqlite_master "
                            "AS v WHERE v.type = 'view' AND v.name = ('__view_' || m.name) COLLATE NOCASE)"));
    while (std::optional<Row> row = cursor.fetchone()) {
        const QString name = (*row)[0].to_text();
        // The second column is 1 for a "__view_" view. Example: "__view_Sales" gives ("Sales",
        // "__view_Sales"), and a table "Sales" beside it gives ("Sales", "").
        if ((*row)[1].to_int())
            aliases.emplace_back(name.mid(INTERNAL_VIEW_PREFIX.size()), name);
        else
            taken.emplace_back(name, QString());
    }
    // Taken names follow the aliases, so the rewrite sees first which view a name would mean and
    // then which names SQLite already resolves to a table or view.
    aliases.insert(aliases.end(), taken.begin(), taken.end());
    _alias_cache = aliases;
    _alias_cache_version = version;
    _alias_cache_epoch = _rollback_epoch;
    _alias_cache_valid = true;
    return aliases;
}

namespace {

// Whether SQLite knows a saved query's view by one of the names that the text may use.
// Preparing reads the catalog without keeping a read transaction open.
bool names_a_query_view(sqlite3* db, const QString& sql)
{
    // A probe compiles only when the view exists, so the first candidate that prepares answers yes
    // and no query is run.
    for (const QString& name : _view_alias_candidates(sql)) {
        PreparedStatement probe;
        if (probe.prepare(db, (QStringLiteral("SELECT 1 FROM ") + quote_identifier(INTERNAL_VIEW_PREFIX + name)).toUtf8())
            == SQLITE_OK)
            return true;
    }
    return false;
}

}  // namespace

QString DatabaseManager::resolve_view_aliases(const QString& sql) const
{
    // Without an open connection the text goes on unchanged.
    if (!_open || !_db)
        return sql;
    // In a transaction that has read nothing yet, reading the catalog would open a read
    // transaction, and SQLite then fails the transaction's first write at once on another
    // program's lock instead of waiting for it. There the catalog is read only for a text
    // that names a saved query's view.
    if (!sqlite3_get_autocommit(_db) && sqlite3_txn_state(_db, "main") == SQLITE_TXN_NONE
        && !names_a_query_view(_db, sql))
        return sql;
    std::vector<std::pair<QString, QString>> aliases;
    try {
        // Any catalog read error leaves the text unrewritten rather than failing the caller's
        // statement.
        aliases = view_alias_map();
    } catch (const SqliteError& e) {
        log_connection.debug(QStringLiteral("Reading the saved-query views failed: %1").arg(e.message()));
        return sql;
    }
    return _rewrite_view_aliases(sql, aliases);
}

// ---------------------------------------------------------------------------
// Listings and names

namespace {

QStringList names_of(sqlite3* db, const QString& sql)
{
    QStringList names;
    Cursor cursor = SqlRunner::run(db, sql);
    while (std::optional<Row> row = cursor.fetchone())
        names.append((*row)[0].to_text());
    return names;
}

}  // namespace

// Lists user tables by name in any letter case, without the program's "__vantora_" tables and
// SQLite's own "sqlite_" tables.
QStringList DatabaseManager::get_tables()
{
    _require_open();
    const QString tables = QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                          "AND substr(name, 1, 10) <> '__vantora_' COLLATE NOCASE "
                                          "AND substr(name, 1, 7) <> 'sqlite_' COLLATE NOCASE ");
    const QString order = QStringLiteral("ORDER BY name COLLATE NOCASE");
    // The shadow tables in which a virtual table keeps its data are no tables of their own.
    try {
        return names_of(_db, tables
                                 + QStringLiteral("AND name NOT IN (SELECT name FROM pragma_table_list "
                                                  "WHERE schema = 'main' AND type = 'shadow') ")
                                 + order);
    } catch (const SqliteError& e) {
        log_connection.debug(QStringLiteral("Shadow tables not told apart: %1").arg(e.message()));
        return names_of(_db, tables + order);
    }
}

// Gives false both when the table is no shadow table and when the table list cannot be read.
bool DatabaseManager::is_shadow_table(const QString& name)
{
    _require_open();
    try {
        return SqlRunner::run(_db, QStringLiteral("SELECT 1 FROM pragma_table_list WHERE schema = 'main' "
                                                  "AND type = 'shadow' AND name = ?"),
                              {name})
            .fetchone()
            .has_value();
    } catch (const SqliteError& e) {
        log_connection.debug(QStringLiteral("Table list not read: %1").arg(e.message()));
        return false;
    }
}

// Leaves out the saved-query views and the program's "__vantora_" views.
QStringList DatabaseManager::get_user_views()
{
    _require_open();
    return names_of(_db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'view' "
                                        "AND substr(name, 1, 7) <> '__view_' COLLATE NOCASE "
                                        "AND substr(name, 1, 10) <> '__vantora_' COLLATE NOCASE "
                                        "ORDER BY name COLLATE NOCASE"));
}

// Full internal names, prefix included; view_alias_map strips the prefix.
QStringList DatabaseManager::get_query_views()
{
    _require_open();
    return names_of(_db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'view' "
                                        "AND substr(name, 1, 7) = '__view_' COLLATE NOCASE "
                                        "ORDER BY name COLLATE NOCASE"));
}

std::vector<ForeignView> DatabaseManager::get_foreign_views()
{
    _require_open();
    std::vector<ForeignView> views;
    try {
        // Unlike get_user_views, this keeps "__vantora_" views and also returns each view's CREATE
        // text; a read error gives an empty list.
        Cursor cursor = SqlRunner::run(_db, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'view' "
                                                           "AND substr(name, 1, 7) <> '__view_' COLLATE NOCASE "
                                                           "ORDER BY name COLLATE NOCASE"));
        while (std::optional<Row> row = cursor.fetchone())
            views.push_back({(*row)[0].to_text(), (*row)[1].to_text()});
    } catch (const SqliteError& e) {
        log_connection.debug(QStringLiteral("Listing the views failed: %1").arg(e.message()));
        return {};
    }
    return views;
}

// Matches tables only, with the exact letter case of `name`, unlike the name checks below, which
// ignore case.
bool DatabaseManager::table_exists(const QString& name)
{
    _require_open();
    Cursor cursor = SqlRunner::run(_db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"),
                                   {name});
    return cursor.fetchone().has_value();
}

// Checks tables and views only, ignoring letter case, and does not call _require_open. Gives
// (true, empty) when the name is free, else (false, German message naming the object's kind).
std::pair<bool, QString> DatabaseManager::table_or_view_free(const QString& name, const QString& ignore_type)
{
    Cursor cursor = SqlRunner::run(_db,
                                   QStringLiteral("SELECT type FROM sqlite_master WHERE type IN ('table', 'view') "
                                                  "AND name = ? COLLATE NOCASE LIMIT 1"),
                                   {name});
    const std::optional<Row> row = cursor.fetchone();
    if (!row)
        return {true, QString()};
    const QString type = (*row)[0].to_text();
    // Lets an object of the ignored kind count as free. Example: with ignore_type "view", a name
    // held by a view returns {true, ""}, while one held by a table is reported as taken.
    if (!ignore_type.isEmpty() && type == ignore_type)
        return {true, QString()};
    const QString label = type == QLatin1String("view") ? QStringLiteral("eine Ansicht") : QStringLiteral("eine Tabelle");
    return {false, QStringLiteral("Der Name „%1“ ist bereits vergeben: Es existiert bereits %2 mit diesem Namen.\n"
                                  "Bitte einen anderen Namen wählen.")
                       .arg(name, label)};
}

// A name passes only if no table, view or saved query holds it, in any letter case.
std::pair<bool, QString> DatabaseManager::name_available(const QString& name, const QString& ignore_type)
{
    _require_open();
    std::pair<bool, QString> result = table_or_view_free(name, ignore_type);
    if (!result.first)
        return result;
    // A table or view may not take the name of a saved query either.
    try {
        Cursor cursor = SqlRunner::run(
            _db, QStringLiteral("SELECT 1 FROM __vantora_queries WHERE name = ? COLLATE NOCASE LIMIT 1"), {name});
        if (cursor.fetchone())
            return {false, QStringLiteral("Der Name „%1“ ist bereits vergeben: Es existiert bereits eine "
                                          "gespeicherte Abfrage mit diesem Namen.\nBitte einen anderen Namen wählen.")
                               .arg(name)};
    } catch (const SqliteError& e) {
        // When the saved-query table cannot be read, the table and view result stands as the
        // answer.
        log_connection.debug(QStringLiteral("Reading the saved queries failed: %1").arg(e.message()));
    }
    return result;
}
