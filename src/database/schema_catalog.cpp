// SchemaReader: what the catalog says about names (kinds, stored texts, generated columns,
// indexes, object counts, keys that a delete acts on) and the file's settings.
#include <QRegularExpression>

#include "common/logging.h"
#include "database/connection.h"
#include "database/schema.h"
#include "database/sql_utils.h"

namespace {

const Logger log_catalog(QStringLiteral("kalvento.database.schema"));

// The first value of a one-row read, or none when SQLite refuses the statement.
std::optional<qint64> count_of(DatabaseManager& db, const QString& sql)
{
    // Only DatabaseError is caught here. A statement that returns no row, or a row with no
    // columns, also gives none and not zero.
    try {
        const std::optional<Row> row = db.fetch_one_internal(sql);
        if (!row || row->size() == 0) return std::nullopt;
        return (*row)[0].to_int();
    } catch (const DatabaseError& e) {
        log_catalog.debug(QStringLiteral("Count not read (%1): %2").arg(sql, e.message()));
        return std::nullopt;
    }
}

// The first value of a one-row read, or none when SQLite refuses the statement.
std::optional<SqlValue> value_of(DatabaseManager& db, const QString& sql)
{
    try {
        const std::optional<Row> row = db.fetch_one_internal(sql);
        if (!row || row->size() == 0) return std::nullopt;
        return (*row)[0];
    } catch (const DatabaseError& e) {
        log_catalog.debug(QStringLiteral("Database information not read (%1): %2").arg(sql, e.message()));
        return std::nullopt;
    }
}

std::optional<QString> text_of(DatabaseManager& db, const QString& sql)
{
    const std::optional<SqlValue> value = value_of(db, sql);
    if (!value) return std::nullopt;
    return value->to_text();
}

// Both ways of reading the kind in table_kind end here. Whether an ordinary table counts as
// Internal is decided by its name alone.
TableKind ordinary_kind(const QString& name)
{
    return is_internal_object(name) ? TableKind::Internal : TableKind::Table;
}

}  // namespace

TableKind SchemaReader::table_kind(const QString& name)
{
    try {
        const std::optional<Row> row = _db.fetch_one_internal(
            QStringLiteral("SELECT type FROM pragma_table_list WHERE name = ?1 AND schema = 'main'"), {name});
        if (!row) return TableKind::Missing;
        const QString type = (*row)[0].to_text();
        if (type == QLatin1String("view")) return TableKind::View;
        if (type == QLatin1String("virtual")) return TableKind::Virtual;
        if (type == QLatin1String("shadow")) return TableKind::Shadow;
        return ordinary_kind(name);
    } catch (const DatabaseError& e) {
        log_catalog.debug(QStringLiteral("Table list not read for %1: %2").arg(name, e.message()));
    }
    // Without PRAGMA table_list (SQLite before 3.37) the stored text tells a virtual table;
    // shadow tables read as ordinary ones.
    const std::optional<Row> row = _db.fetch_one_internal(
        QStringLiteral("SELECT type, sql FROM sqlite_master WHERE name = ?1 AND type IN ('table', 'view')"), {name});
    // This fallback read has no catch, so its DatabaseError reaches the caller.
    if (!row) return TableKind::Missing;
    if ((*row)[0].to_text() == QLatin1String("view")) return TableKind::View;
    // The pattern is anchored at the start and allows leading whitespace and any letter case. \b
    // keeps a longer word after TABLE from matching.
    static thread_local const QRegularExpression virtual_table(QStringLiteral("^\\s*CREATE\\s+VIRTUAL\\s+TABLE\\b"),
                                                               QRegularExpression::CaseInsensitiveOption);
    if (virtual_table.match((*row)[1].to_text()).hasMatch()) return TableKind::Virtual;
    return ordinary_kind(name);
}

QString SchemaReader::stored_create_sql(const QString& table)
{
    const std::optional<Row> row = _db.fetch_one_internal(
        QStringLiteral("SELECT sql FROM sqlite_master WHERE type='table' AND name=?"), {table});
    // The filter type='table' means a view's name also gives the empty string.
    return row ? (*row)[0].to_text() : QString();
}

QStringList SchemaReader::generated_columns(const QString& table)
{
    QStringList names;
    // In table_xinfo, hidden 2 marks a VIRTUAL generated column and hidden 3 a STORED one.
    // Ordinary columns (0) and hidden columns of virtual tables (1) are left out.
    for (const Row& r : _db.fetch_all_internal(
             QStringLiteral("SELECT name FROM pragma_table_xinfo(?1) WHERE hidden IN (2, 3)"), {table}))
        names << r[0].to_text();
    return names;
}

QStringList SchemaReader::index_names()
{
    QStringList names;
    for (const Row& r : _db.fetch_all_internal(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'")))
        names << r[0].to_text();
    return names;
}

std::vector<std::pair<QString, QString>> SchemaReader::unique_index_columns()
{
    // An expression in an index has no column (cid below 0).
    std::vector<std::pair<QString, QString>> columns;
    // Each group is one index of one table. count(*) = 1 keeps only one-column indexes. Example:
    // UNIQUE(a, b) yields two index_info rows and is dropped, while UNIQUE(a) yields (t, a). A
    // column covered by two such indexes appears twice.
    for (const Row& r : _db.fetch_all_internal(QStringLiteral(
             "SELECT m.name, min(ii.name) FROM sqlite_master AS m, pragma_index_list(m.name) AS il, "
             "pragma_index_info(il.name) AS ii WHERE m.type = 'table' AND il.\"unique\" = 1 AND il.partial = 0 "
             "GROUP BY m.name, il.name HAVING count(*) = 1 AND min(ii.cid) >= 0 ORDER BY m.name, min(il.seq)")))
        columns.emplace_back(r[0].to_text(), r[1].to_text());
    return columns;
}

CatalogCounts SchemaReader::catalog_counts()
{
    CatalogCounts counts;
    // One pass over the catalog: user tables counted, metadata tables listed by name.
    try {
        // user_tables is set only after the loop completes. If the catalog read fails, it stays
        // none and no metadata tables are listed, but views, indexes and saved queries are still
        // read below.
        qint64 user_tables = 0;
        QStringList metadata_tables;
        for (const Row& row : _db.fetch_all_internal(
                 QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))) {
            const QString name = row[0].to_text();
            // The two tests are independent of each other. Whether a metadata table also counts as
            // a user table depends only on is_internal_object.
            if (name.startsWith(INTERNAL_TABLE_PREFIX)) metadata_tables.append(name);
            if (!is_internal_object(name)) ++user_tables;
        }
        counts.user_tables = user_tables;
        // Each row count is read on its own through count_of. A table that cannot be read leaves
        // only its own count none.
        for (const QString& table : metadata_tables)
            counts.metadata_tables.emplace_back(
                table, count_of(_db, QStringLiteral("SELECT COUNT(*) FROM ") + quote_identifier(table)));
    } catch (const DatabaseError& e) {
        log_catalog.debug(QStringLiteral("Catalog not read: %1").arg(e.message()));
    }
    counts.views = count_of(_db, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='view'"));
    // Names starting with sqlite_ are the indexes SQLite makes for UNIQUE and PRIMARY KEY
    // constraints.
    counts.indexes = count_of(
        _db, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_%'"));
    // If the saved-query table does not exist, SQLite refuses the statement, so the count is none,
    // not zero.
    counts.saved_queries = count_of(_db, QStringLiteral("SELECT COUNT(*) FROM __vantora_queries"));
    return counts;
}

FileSettings SchemaReader::file_settings()
{
    FileSettings settings;
    settings.sqlite_version = text_of(_db, QStringLiteral("SELECT sqlite_version()"));
    if (const std::optional<SqlValue> keys = value_of(_db, QStringLiteral("PRAGMA foreign_keys")))
        settings.foreign_keys = keys->to_int() != 0;
    settings.page_size = text_of(_db, QStringLiteral("PRAGMA page_size"));
    settings.page_count = text_of(_db, QStringLiteral("PRAGMA page_count"));
    settings.journal_mode = text_of(_db, QStringLiteral("PRAGMA journal_mode"));
    return settings;
}

std::vector<DeleteDependent> SchemaReader::delete_dependents(const QString& table)
{
    std::vector<DeleteDependent> dependents;
    for (const QString& other : _db.get_tables()) {
        // The table's keys on itself are skipped, compared without ASCII case.
        if (ascii_equals_ci(other, table)) continue;
        const std::vector<ForeignKeyInfo> keys = read_table(other).foreign_keys;
        // One key may span several columns (entries of one id).
        for (const ForeignKeyInfo& key : keys) {
            // Only the seq-0 record starts a key, so a key over several columns is counted once.
            // Its columns are gathered by id below. Example: id 1 with seq 0 on a and seq 1 on b
            // gives "a" IS NOT NULL AND "b" IS NOT NULL.
            if (key.seq != 0 || !ascii_equals_ci(key.table, table)) continue;
            // Upper-casing makes the comparison case-free and also gives the stored value. NO
            // ACTION and RESTRICT fall through to continue.
            const QString action = key.on_delete.toUpper();
            if (action != QLatin1String("CASCADE") && action != QLatin1String("SET NULL")
                && action != QLatin1String("SET DEFAULT"))
                continue;
            QStringList set;
            for (const ForeignKeyInfo& part : keys)
                if (part.id == key.id) set.append(quote_identifier(part.from_col) + QStringLiteral(" IS NOT NULL"));
            const std::optional<Row> count =
                _db.fetch_one_internal(QStringLiteral("SELECT count(*) FROM %1 WHERE %2")
                                           .arg(quote_identifier(other), set.join(QStringLiteral(" AND "))));
            // A missing result row counts as zero, and keys with zero rows are left out.
            const qint64 rows = count ? (*count)[0].to_int() : 0;
            if (rows != 0) dependents.push_back({other, action, rows});
        }
    }
    return dependents;
}

bool SchemaReader::has_rows(const QString& name)
{
    // EXISTS stops at the first row, so a large table is not scanned in full. A missing result
    // reads as false.
    const std::optional<Row> any =
        _db.fetch_one_internal(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1)").arg(quote_identifier(name)));
    return any && (*any)[0].to_int() != 0;
}
