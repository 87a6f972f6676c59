// SchemaReader::rebuild_table: a table with a changed structure, built under a temporary
// name, filled with one INSERT ... SELECT and put in place of the old one, in one transaction.
#include "database/schema_rebuild_steps.h"

#include <sqlite3.h>

#include "database/sql_vocabulary.h"

namespace rebuild_support {

// `final_ddl` is the new table as it will stand; it is only compiled, so that SQLite
// judges the definition itself. `interim_ddl` builds it with renamed columns under
// their old names.
void Rebuild::run(const QString& final_ddl, const QString& interim_ddl,
                  const std::vector<std::pair<QString, ColumnDisplayFormat>>* formats)
{
    // The rebuild needs a transaction of its own: inside a pending one of the caller
    // the foreign keys cannot be switched off, and that work is not ours to roll back.
    if (_db.in_transaction())
        throw DatabaseError(FAILED + QStringLiteral("Es ist noch eine Transaktion offen (zum Beispiel nach BEGIN im "
                                                    "SQL-Editor).\nBitte sie zuerst mit COMMIT abschließen oder mit "
                                                    "ROLLBACK verwerfen.\n(Original: cannot start a transaction "
                                                    "within a transaction)"));
    ForeignKeysOff fk_off(_raw);
    // Statements run on the manager's connection through the runner, whose failures keep
    // SQLite's code and words (the checks below read them); the transaction is the
    // manager's. IMMEDIATE: another writer is waited for here, before anything changes.
    Transaction tx = _db.transaction(TransactionMode::Immediate);
    // The renames below rewrite the saved queries' views; their stored SQL follows.
    const std::vector<std::pair<QString, QString>> query_views = _db.metadata().query_view_texts();
    if (const auto error = prepare_failure(_raw, final_ddl))
        throw SqliteError(SQLITE_ERROR, *error);
    SqlRunner::exec(_raw, interim_ddl);
    if (!_copy.empty())
        copy_rows();
    // From here on the table is not what a reader of the old one expects: no more pulses.
    SqlRunner::exec(_raw, QStringLiteral("DROP TABLE ") + quote_identifier(_table));
    // A new name that differs only in ASCII letter case is the old name to SQLite, which
    // refuses to rename a table to it: the new table takes it at once.
    const bool same_name = ascii_equals_ci(_target, _table);
    {
        // Triggers and views elsewhere that name the table must not block the rename
        // while the table is missing.
        LegacyAlterTable legacy(_raw, true);
        SqlRunner::exec(_raw, QStringLiteral("ALTER TABLE ") + quote_identifier(_temp) + QStringLiteral(" RENAME TO ") +
                                quote_identifier(same_name ? _target : _table));
    }
    recreate_indexes();
    recreate_triggers();
    rename_columns();
    verify_own_triggers();
    check_views();
    check_other_triggers();
    if (!same_name)
        rename_to_target();
    _db.metadata().follow_query_views(query_views);
    keep_sequence();
    store_formats(formats);
    check_foreign_keys();
    tx.commit();
}

}  // namespace rebuild_support

using namespace rebuild_support;

namespace {

// A key of the table on a column that is renamed goes with the column, as the keys of
// other tables that point at it do: the caller's list may still name the old column.
void follow_renamed_key_columns(std::vector<ForeignKeyInfo>& foreign_keys, const std::vector<ColumnInfo>& new_columns,
                                const Rebuild& rebuild)
{
    for (ForeignKeyInfo& fk : foreign_keys) {
        const bool kept = std::any_of(new_columns.begin(), new_columns.end(),
                                      [&](const ColumnInfo& c) { return ascii_equals_ci(c.name, fk.from_col); });
        if (!kept) {
            if (const std::optional<QString> now = rebuild.final_name_of(fk.from_col))
                fk.from_col = *now;
        }
    }
}

// A generated column is not in the caller's list of columns: one that computes with a
// removed column would silently go with it.
void refuse_lost_generated(const CarriedParts& carried)
{
    if (carried.lost_generated().empty())
        return;
    const auto& [generated, gone] = carried.lost_generated().front();
    throw DatabaseError(FAILED + QStringLiteral("Die berechnete Spalte „") + generated +
                        QStringLiteral("“ (GENERATED ALWAYS AS …) rechnet mit der Spalte „") + gone +
                        QStringLiteral("“, die es nach der Änderung nicht mehr gibt.\nBitte zuerst die "
                                       "berechnete Spalte ändern oder entfernen (im SQL-Editor)."));
}

void refuse_types_outside_strict(const QString& table_name, const QString& options,
                                 const std::vector<ColumnInfo>& new_columns)
{
    if (!options.contains(QLatin1String("STRICT")))
        return;
    for (const ColumnInfo& c : new_columns) {
        if (!STRICT_TYPES.contains(c.display_type()))
            throw DatabaseError(FAILED + QStringLiteral("Die Tabelle „") + table_name +
                                QStringLiteral("“ ist als STRICT angelegt und erlaubt nur die Datentypen "
                                               "INTEGER, INT, REAL, TEXT, BLOB und ANY.\nDie Spalte „") +
                                c.name + QStringLiteral("“ hat den Typ ") + c.display_type() + u'.');
    }
}

// The table that the rows are copied into: the final one, or, when columns are renamed,
// one with the renamed columns under their old names.
QString interim_table_ddl(const Rebuild& rebuild, const QString& final_ddl, const QString& temp,
                          const QString& table_name, const TableSchema& old,
                          const std::vector<ForeignKeyInfo>& foreign_keys, const QString& options)
{
    if (!rebuild.renames_columns())
        return final_ddl;
    const std::vector<ColumnInfo> interim = rebuild.interim_columns();
    const CarriedParts interim_parts(table_name, old.create_sql, old.column_names(), interim,
                                     [&](const QString& column) { return rebuild.new_name_of(column); });
    return build_table_ddl(temp, interim, rebuild.interim_keys(foreign_keys), interim_parts.column_suffixes(),
                           interim_parts.generated_columns(), interim_parts.constraints(), options);
}

// The text of a SQLite failure of the rebuild: a failure of the file or the machine (a lock,
// a full disk, a read-only file) is no fault of the new structure and is said in German,
// with SQLite's words behind. Failures of the structure keep SQLite's text.
QString rebuild_failure_text(const SqliteError& e)
{
    if (is_environment_failure(e.code())) return DatabaseManager::error_message(e.code(), e.message());
    return e.message();
}

}  // namespace

void SchemaReader::rebuild_table(const QString& table_name, const std::vector<ColumnInfo>& new_columns,
                                 const std::optional<std::vector<ForeignKeyInfo>>& new_foreign_keys,
                                 const std::optional<QString>& new_name,
                                 const std::vector<std::pair<QString, QString>>& rename_map,
                                 const std::vector<std::pair<QString, ColumnDisplayFormat>>* display_formats,
                                 const ProgressCallback& progress)
{
    _db.require_open();
    // A live statement would block the DROP of the old table.
    _db.close_cursors();
    std::vector<ForeignKeyInfo> foreign_keys =
        in_declaration_order(new_foreign_keys.value_or(std::vector<ForeignKeyInfo>()));
    const QString target = new_name.value_or(table_name);
    Rebuild rebuild(_db, table_name, target, new_columns, progress);
    const QString temp = rebuild.temp_name();
    // Fails with the value error before anything is read or changed.
    build_ddl(temp, new_columns, foreign_keys);
    // (Outside the mapping of the temporary name below, which would hide it.)
    if (SqlRunner::run(_db.raw_connection(), QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = ? COLLATE NOCASE"),
                       {temp})
            .fetchone())
        throw DatabaseError(FAILED + QStringLiteral("Die Hilfstabelle „") + temp +
                            QStringLiteral("“ für den Umbau gibt es in der Datenbank schon.\nBitte benenne sie um oder "
                                           "lösche sie."));

    const auto failure_text = [&](const QString& message) {
        QString text = message.startsWith(FAILED) ? message : FAILED + message;
        text.replace(temp, target);
        static thread_local const QRegularExpression scratch(QStringLiteral("\"?__kalvento_spalte_\\d+\"?"));
        text.replace(scratch, QStringLiteral("…"));
        return text;
    };
    const auto failure = [&](const QString& message) { return DatabaseError(failure_text(message)); };
    try {
        if (!_db.table_exists(table_name))
            throw DatabaseError(FAILED + QStringLiteral("Tabelle „") + table_name + QStringLiteral("“ nicht gefunden."));
        if (new_name && is_reserved_name(*new_name))
            throw DatabaseError(FAILED + RESERVED_NAME_MESSAGE);
        const TableSchema old = read_table(table_name);
        if (const QString why = refusal(_db.raw_connection(), table_name, old); !why.isEmpty())
            throw DatabaseError(FAILED + why);
        rebuild.build_copy_map(old, rename_map);
        follow_renamed_key_columns(foreign_keys, new_columns, rebuild);
        const CarriedParts carried(table_name, old.create_sql, old.column_names(), new_columns,
                                   [&](const QString& column) { return rebuild.final_name_of(column); });
        refuse_lost_generated(carried);
        const QString options = carried.table_options();
        refuse_types_outside_strict(table_name, options, new_columns);
        rebuild.preflight();
        const QString final_ddl = build_table_ddl(temp, new_columns, foreign_keys, carried.column_suffixes(),
                                                  carried.generated_columns(), carried.constraints(), options);
        const QString interim_ddl =
            interim_table_ddl(rebuild, final_ddl, temp, table_name, old, foreign_keys, options);
        rebuild.read_old_state();
        rebuild.run(final_ddl, interim_ddl, display_formats);
    } catch (const SqliteError& e) {
        log_rebuild.debug(QStringLiteral("Rebuild of %1 failed: %2").arg(table_name, e.message()));
        throw failure(rebuild_failure_text(e));
    } catch (const DatabaseError& e) {
        log_rebuild.debug(QStringLiteral("Rebuild of %1 failed: %2").arg(table_name, e.message()));
        throw SchemaChangeRefused(failure_text(e.message()));
    }
    log_rebuild.debug(QStringLiteral("Rebuilt table %1 as %2").arg(table_name, target));
}

QString build_copy_ddl(const QString& new_name, const TableSchema& source)
{
    const CarriedParts carried(source.name, source.create_sql, source.column_names(), source.columns,
                               [](const QString& column) { return std::optional<QString>(column); });
    return build_table_ddl(new_name, source.columns, in_declaration_order(source.foreign_keys), carried.column_suffixes(),
                           carried.generated_columns(), carried.constraints(), carried.table_options());
}
