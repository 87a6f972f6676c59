#include "database/schema_rebuild_support.h"

#include <sqlite3.h>

#include <QRegularExpression>

#include "database/connection.h"
#include "database/sql_utils.h"
#include "common/logging.h"

namespace rebuild_support {

namespace {

const Logger log_rebuild(QStringLiteral("kalvento.database.schema"));

}  // namespace

std::vector<ForeignKeyInfo> in_declaration_order(const std::vector<ForeignKeyInfo>& keys)
{
    std::vector<ForeignKeyInfo> out;
    const auto groups = group_foreign_keys(keys);
    // Appends the groups of group_foreign_keys from the last to the first.
    for (auto it = groups.rbegin(); it != groups.rend(); ++it)
        out.insert(out.end(), it->begin(), it->end());
    return out;
}

QString refusal(sqlite3* db, const QString& table, const TableSchema& old)
{
    const QString quoted = QStringLiteral("„") + table + QStringLiteral("“");
    if (is_internal_object(table))
        return quoted + QStringLiteral(" ist ein internes Objekt von Kalvento und lässt sich nicht umbauen.");
    // Compiled once per thread; it matches a CREATE VIRTUAL TABLE statement, ignoring case and
    // leading spaces.
    static thread_local const QRegularExpression virtual_table(QStringLiteral("^\\s*CREATE\\s+VIRTUAL\\s+TABLE\\b"),
                                                  QRegularExpression::CaseInsensitiveOption);
    if (virtual_table.match(old.create_sql).hasMatch())
        return quoted + QStringLiteral(" ist eine virtuelle Tabelle (z. B. FTS5 oder R*Tree): Ihre Struktur legt ihr "
                                       "Modul fest, sie lässt sich nicht umbauen.");
    try {
        const auto row = SqlRunner::run(db, QStringLiteral("SELECT type FROM pragma_table_list WHERE name = ? AND "
                                                           "schema = 'main'"),
                                        {table})
                             .fetchone();
        if (row && (*row)[0].to_text() == QLatin1String("shadow"))
            return quoted + QStringLiteral(" gehört zu einer virtuellen Tabelle (z. B. FTS5) und lässt sich nicht "
                                           "umbauen.");
    } catch (const SqliteError& e) {
        log_rebuild.debug(QStringLiteral("No table list: %1").arg(e.message()));
    }
    return QString();
}

ForeignKeysOff::ForeignKeysOff(sqlite3* db) : _db(db)
{
    if (sqlite3_get_autocommit(_db)) {
        SqlRunner::exec(_db, QStringLiteral("PRAGMA foreign_keys = OFF"));
        _switched = true;
    }
}

ForeignKeysOff::~ForeignKeysOff()
{
    // Keys are switched back on only if this object switched them off and no transaction is open
    // now.
    if (!_switched || !sqlite3_get_autocommit(_db))
        return;
    try {
        SqlRunner::exec(_db, QStringLiteral("PRAGMA foreign_keys = ON"));
    } catch (const std::exception& e) {
        log_rebuild.debug(QStringLiteral("Could not switch foreign keys on: %1").arg(error_text(e)));
    }
}

LegacyAlterTable::LegacyAlterTable(sqlite3* db, bool on) : _db(db)
{
    auto row = SqlRunner::run(_db, QStringLiteral("PRAGMA legacy_alter_table")).fetchone();
    // The previous setting is read first so that the destructor restores it, whichever value `on`
    // asks for.
    _previous = row && (*row)[0].to_int() != 0;
    SqlRunner::exec(_db, on ? QStringLiteral("PRAGMA legacy_alter_table = ON")
                            : QStringLiteral("PRAGMA legacy_alter_table = OFF"));
}

LegacyAlterTable::~LegacyAlterTable()
{
    try {
        SqlRunner::exec(_db, _previous ? QStringLiteral("PRAGMA legacy_alter_table = ON")
                                       : QStringLiteral("PRAGMA legacy_alter_table = OFF"));
    } catch (const std::exception& e) {
        log_rebuild.debug(QStringLiteral("Could not restore legacy_alter_table: %1").arg(error_text(e)));
    }
}

QStringList trigger_probes(sqlite3* db, const QString& table)
{
    QStringList sets;
    for (const Row& r : SqlRunner::run(db, QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table}).fetchall()) {
        const QString column = quote_identifier(r[0].to_text());
        // Setting every column to itself makes the UPDATE probe reach each UPDATE OF trigger. A
        // table with no reported columns gets only the INSERT and DELETE probes.
        sets << column + QStringLiteral(" = ") + column;
    }
    const QString quoted = quote_identifier(table);
    QStringList probes = {QStringLiteral("INSERT INTO ") + quoted + QStringLiteral(" DEFAULT VALUES"),
                          QStringLiteral("DELETE FROM ") + quoted};
    if (!sets.isEmpty())
        probes << QStringLiteral("UPDATE ") + quoted + QStringLiteral(" SET ") + sets.join(QStringLiteral(", "));
    return probes;
}



const ColumnInfo* find_column(const TableSchema& schema, const QString& name)
{
    // An exact match wins. Otherwise the first column equal without ASCII case is returned, or
    // nullptr.
    if (const ColumnInfo* exact = schema.column_by_name(name))
        return exact;
    // SQLite's column names ignore ASCII letter case.
    for (const ColumnInfo& c : schema.columns) {
        if (ascii_equals_ci(c.name, name))
            return &c;
    }
    return nullptr;
}

QString display_object_name(const QString& view)
{
    // Internal saved queries are shown without INTERNAL_VIEW_PREFIX.
    if (view.startsWith(INTERNAL_VIEW_PREFIX))
        return QStringLiteral("Die gespeicherte Abfrage „") + view.mid(INTERNAL_VIEW_PREFIX.size()) + QStringLiteral("“");
    return QStringLiteral("Die Ansicht „") + view + QStringLiteral("“");
}

}  // namespace rebuild_support
