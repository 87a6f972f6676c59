#include "database/table_commands.h"

#include "database/connection.h"
#include "database/connection_safety.h"
#include "database/schema.h"
#include "database/sql_utils.h"

namespace {

const QString COLUMN_META_TABLE = QStringLiteral("__vantora_column_meta");

// A file opened read-only may have no metadata tables.
bool has_column_meta(DatabaseManager& db)
{
    return db.table_exists(COLUMN_META_TABLE);
}

// A name of the form "__kalvento_rename_N" that no table, view, index or trigger has.
QString free_scratch_name(DatabaseManager& db)
{
    for (int i = 1;; ++i) {
        const QString candidate = QStringLiteral("__kalvento_rename_%1").arg(i);
        if (!db.fetch_one_internal(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = ? COLLATE NOCASE"),
                                   {candidate}))
            return candidate;
    }
}

// A virtual table's module owns its shadow tables: no command of ours touches them.
void refuse_shadow_table(DatabaseManager& db, const QString& table)
{
    if (db.is_shadow_table(table))
        throw DatabaseError(QStringLiteral("„%1“ gehört zu einer virtuellen Tabelle und ist keine Tabelle für "
                                           "sich: Sie lässt sich nur mit ihrer virtuellen Tabelle ändern.")
                                .arg(table));
}

void prepare(DatabaseManager& db)
{
    db.require_open();
    db.refuse_pending_transaction();
    db.close_cursors();
}

}  // namespace

void check_new_table_name(DatabaseManager& db, const QString& old_name, const QString& new_name)
{
    if (!validate_identifier(new_name))
        throw ValueError(QStringLiteral("Der Tabellenname enthält ungültige Zeichen."));
    if (is_reserved_name(new_name))
        throw ValueError(RESERVED_NAME_MESSAGE);
    // Only the table's own name (in other letter case) counts as free; another table of
    // the name is refused here rather than by SQLite.
    const bool same_ignoring_case = ascii_equals_ci(new_name, old_name);
    const auto [free, message] = db.name_available(new_name, same_ignoring_case ? QStringLiteral("table") : QString());
    if (!free)
        throw DatabaseError(message);
}

void rename_table(DatabaseManager& db, const QString& old_name, const QString& new_name)
{
    db.require_open();
    if (new_name == old_name)
        return;
    refuse_shadow_table(db, old_name);
    check_new_table_name(db, old_name, new_name);
    prepare(db);
    const auto rename = [&db](const QString& from, const QString& to) {
        db.execute_internal(
            QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(quote_identifier(from), quote_identifier(to)));
    };
    Transaction tx = db.transaction(TransactionMode::Immediate);
    // SQLite rewrites the saved queries' views; their stored SQL follows.
    const std::vector<std::pair<QString, QString>> query_views = db.metadata().query_view_texts();
    if (ascii_equals_ci(new_name, old_name)) {
        // SQLite takes a name in other letter case for the same name: go by a free one.
        const QString scratch = free_scratch_name(db);
        rename(old_name, scratch);
        rename(scratch, new_name);
    } else {
        rename(old_name, new_name);
    }
    db.metadata().follow_query_views(query_views);
    if (has_column_meta(db)) {
        const OwnTablesWrite own(db.raw_connection());
        db.execute_internal(QStringLiteral("UPDATE __vantora_column_meta SET table_name = ? WHERE table_name = ?"),
                            {new_name, old_name});
    }
    tx.commit();
}

void copy_table(DatabaseManager& db, const QString& table, const QString& new_name)
{
    db.require_open();
    refuse_shadow_table(db, table);
    const TableSchema schema = SchemaReader(db).read_table(table);
    if (schema.columns.empty())
        throw DatabaseError(QStringLiteral("Tabelle nicht gefunden: ") + table);
    const QString ddl = build_copy_ddl(new_name, schema);
    QStringList columns;
    for (const ColumnInfo& c : schema.columns)
        columns.append(quote_identifier(c.name));
    const QString column_list = columns.join(QStringLiteral(", "));
    prepare(db);
    Transaction tx = db.transaction(TransactionMode::Immediate);
    db.execute_internal(ddl);
    // One statement copies all rows inside SQLite, whatever the table's size.
    db.execute_internal(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3")
                            .arg(quote_identifier(new_name), column_list, quote_identifier(table)));
    tx.commit();
}

void drop_table(DatabaseManager& db, const QString& table)
{
    db.require_open();
    refuse_shadow_table(db, table);
    prepare(db);
    Transaction tx = db.transaction(TransactionMode::Immediate);
    db.execute_internal(QStringLiteral("DROP TABLE ") + quote_identifier(table));
    if (has_column_meta(db)) {
        const OwnTablesWrite own(db.raw_connection());
        db.execute_internal(QStringLiteral("DELETE FROM __vantora_column_meta WHERE table_name = ?"), {table});
    }
    tx.commit();
}
