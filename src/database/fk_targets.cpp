#include "database/fk_targets.h"

#include <sqlite3.h>

#include <QSet>

#include "database/connection.h"

namespace {

std::vector<Row> fetch(sqlite3* db, const QString& sql, const Params& params)
{
    try {
        return SqlRunner::run(db, sql, params).fetchall();
    } catch (const SqliteError& e) {
        throw DatabaseError(DatabaseManager::error_message(e.code(), e.message()));
    }
}

// The collation a column compares with when nothing else is said ("BINARY" by default).
QString default_collation(sqlite3* db, const QString& table, const QString& column)
{
    const char* collation = nullptr;
    const QByteArray t = table.toUtf8();
    const QByteArray c = column.toUtf8();
    if (sqlite3_table_column_metadata(db, nullptr, t.constData(), c.constData(), nullptr, &collation, nullptr,
                                      nullptr, nullptr) != SQLITE_OK ||
        !collation)
        return QStringLiteral("BINARY");
    return QString::fromUtf8(collation);
}

}  // namespace

QStringList referenceable_columns(DatabaseManager& db, const QString& table)
{
    db.require_open();
    sqlite3* c = db.raw_connection();

    // Only a table has a catalog entry of type 'table' (views and missing names give none;
    // a virtual table has no index and no key and falls out below).
    if (fetch(c, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"), {table}).empty())
        return {};

    const std::vector<Row> columns = fetch(c, QStringLiteral("SELECT name, pk FROM pragma_table_info(?)"), {table});
    QSet<QString> targets;

    // A rowid table whose one key column has no index of origin 'pk' keys by the rowid
    // itself: the column is an INTEGER PRIMARY KEY alias.
    QStringList key_columns;
    for (const Row& r : columns) {
        if (r[1].to_int() > 0)
            key_columns << r[0].to_text();
    }
    const std::vector<Row> indexes =
        fetch(c, QStringLiteral("SELECT name, \"unique\", origin, partial FROM pragma_index_list(?)"), {table});
    bool has_pk_index = false;
    for (const Row& r : indexes)
        has_pk_index = has_pk_index || r[2].to_text() == QLatin1String("pk");
    if (key_columns.size() == 1 && !has_pk_index)
        targets.insert(key_columns.first());

    // Unique, non-partial indexes over exactly one table column in its default collation.
    for (const Row& index : indexes) {
        if (index[1].to_int() != 1 || index[3].to_int() != 0)
            continue;
        const std::vector<Row> parts = fetch(
            c, QStringLiteral("SELECT cid, name, coll FROM pragma_index_xinfo(?) WHERE \"key\" = 1"), {index[0]});
        if (parts.size() != 1 || parts[0][0].to_int() < 0)
            continue;
        const QString column = parts[0][1].to_text();
        if (parts[0][2].to_text().compare(default_collation(c, table, column), Qt::CaseInsensitive) == 0)
            targets.insert(column);
    }

    QStringList ordered;
    for (const Row& r : columns) {
        if (targets.contains(r[0].to_text()))
            ordered << r[0].to_text();
    }
    return ordered;
}
