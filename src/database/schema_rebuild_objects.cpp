// What the rebuild brings back beside the rows: indexes, triggers, the display settings
// and the AUTOINCREMENT mark, and the checks of views and triggers that name the table.
#include "database/schema_rebuild_steps.h"

#include <sqlite3.h>

#include "database/connection_safety.h"

namespace rebuild_support {
// Everything that must be known of the old state before it changes.
void Rebuild::read_old_state()
{
    // Collects the table's own indexes and triggers, ordered by type and then by catalog order.
    // Entries whose sql is NULL are skipped: these are the indexes SQLite creates by itself for
    // UNIQUE and PRIMARY KEY constraints, and it creates them again from the new table definition.
    for (const Row& r : SqlRunner::run(_raw,
                                       QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE tbl_name = ? "
                                                      "COLLATE NOCASE AND type IN ('index', 'trigger') AND sql IS "
                                                      "NOT NULL ORDER BY type, rowid"),
                                       {_table})
                            .fetchall())
        _own_objects.push_back({r[0].to_text(), r[1].to_text(), r[2].to_text()});

    // Gives one row per key column (x.key = 1) of each index made by CREATE INDEX (origin 'c').
    // Ordering by il.seq and then x.seqno keeps the rows of one index together and in column
    // order, and the grouping below depends on that.
    for (const Row& r : SqlRunner::run(_raw,
                                       QStringLiteral("SELECT il.name, il.\"unique\", il.partial, x.cid, x.name, "
                                                      "x.\"desc\", x.coll FROM pragma_index_list(?1) AS il, "
                                                      "pragma_index_xinfo(il.name) AS x WHERE il.origin = 'c' AND "
                                                      "x.key = 1 ORDER BY il.seq, x.seqno"),
                                       {_table})
                            .fetchall()) {
        const QString name = r[0].to_text();
        // Rows of one index come one after another, so a new shape starts only when the name
        // changes. For example, rows for idx_a(x), idx_a(y) and idx_b(z) give two shapes, with two
        // columns and one column.
        if (_index_shapes.empty() || _index_shapes.back().name != name)
            _index_shapes.push_back({name, r[1].to_int() != 0, r[2].to_int() != 0, {}});
        _index_shapes.back().columns.push_back(
            {static_cast<int>(r[3].to_int()), r[4].to_text(), r[5].to_int() != 0, r[6].to_text()});
    }

    for (const Row& r : SqlRunner::run(_raw, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'view' "
                                                          "ORDER BY rowid"))
                            .fetchall()) {
        const QString view = r[0].to_text();
        // Views are compiled one at a time, and each prepare can be slow, so progress gets a
        // chance to report between them.
        pulse();
        // A view that is already broken is not this rebuild's concern.
        if (!prepare_failure(_raw, QStringLiteral("SELECT * FROM ") + quote_identifier(view)))
            _working_views << view;
    }

    // Triggers of other tables and views that name this table must still compile afterwards.
    QStringList hosts;
    for (const Row& r : SqlRunner::run(_raw, QStringLiteral("SELECT tbl_name, sql FROM sqlite_master WHERE type = "
                                                          "'trigger' AND sql IS NOT NULL ORDER BY rowid"))
                            .fetchall()) {
        const QString host = r[0].to_text();
        // Collects each other host once. The table's own triggers are left out, compared without
        // ASCII case, because verify_own_triggers checks them.
        if (!ascii_equals_ci(host, _table) && !hosts.contains(host) && mentions(r[1].to_text(), _table))
            hosts << host;
    }
    for (const QString& host : hosts) {
        pulse();
        for (const QString& probe : trigger_probes(_raw, host)) {
            // Only probes that compile now are kept, as pairs of host and statement, for
            // check_other_triggers to test again afterwards.
            if (!prepare_failure(_raw, probe))
                _working_probes.emplace_back(host, probe);
        }
    }

    try {
        // Reading sqlite_sequence throws when that table does not exist. A missing row or a NULL
        // seq leaves _old_sequence empty, and keep_sequence then does nothing.
        auto row = SqlRunner::run(_raw, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"), {_table})
                       .fetchone();
        if (row && !(*row)[0].is_null())
            _old_sequence = (*row)[0].to_int();
    } catch (const SqliteError&) {
        // no sqlite_sequence: the old table had no AUTOINCREMENT
    }
    count_orphans_before();
    pulse();

    // Stays true only if every probe of the table's own triggers compiles before the change. The
    // && stops preparing further probes after the first failure. verify_own_triggers skips its
    // compile check when this is false.
    _own_probes_worked = true;
    for (const QString& probe : trigger_probes(_raw, _table))
        _own_probes_worked = _own_probes_worked && !prepare_failure(_raw, probe);
    try {
        // When a key does not match its referenced table, the count throws. That is recorded in
        // _own_mismatch_before instead of failing the rebuild at this point.
        _own_violations_before = own_violations(_table, true);
    } catch (const SqliteError& e) {
        log_rebuild.debug(QStringLiteral("Keys of %1 did not match before: %2").arg(_table, e.message()));
        _own_mismatch_before = true;
    }
}

void Rebuild::recreate_indexes()
{
    for (const StoredObject& o : _own_objects) {
        // Only indexes are handled here; triggers come back in recreate_triggers.
        if (o.type != QLatin1String("index"))
            continue;
        auto shape = std::find_if(_index_shapes.begin(), _index_shapes.end(),
                                  [&](const IndexShape& s) { return s.name == o.name; });
        QString sql = o.sql;
        // An index counts as plain when its shape was found, it has no WHERE clause, and every key
        // column is a real table column. Expression and rowid key columns have a negative cid.
        // Indexes that are not plain keep their stored text unchanged.
        const bool plain = shape != _index_shapes.end() && !shape->partial &&
                           std::all_of(shape->columns.begin(), shape->columns.end(),
                                       [](const IndexColumn& c) { return c.cid >= 0; });
        if (plain) {
            // Written anew so that renamed columns keep their index.
            QStringList parts;
            bool complete = true;
            for (const IndexColumn& c : shape->columns) {
                // If any key column has no counterpart in the new table, the whole index is left
                // out and logged rather than created with fewer columns.
                const std::optional<QString> now = new_name_of(c.name);
                if (!now) {
                    complete = false;
                    break;
                }
                QString part = quote_identifier(*now);
                // BINARY is SQLite's default collation, so it is not written out. For example, a
                // renamed column with NOCASE and descending order becomes the quoted new name,
                // then COLLATE and the quoted NOCASE, then DESC.
                if (!c.collation.isEmpty() && !ascii_equals_ci(c.collation, QStringLiteral("BINARY")))
                    part += QStringLiteral(" COLLATE ") + quote_identifier(c.collation);
                if (c.desc)
                    part += QStringLiteral(" DESC");
                parts << part;
            }
            if (!complete) {
                log_rebuild.debug(
                    QStringLiteral("Rebuild of %1 leaves out index %2: a column is gone").arg(_table, o.name));
                continue;
            }
            sql = QStringLiteral("CREATE ") + (shape->unique ? QStringLiteral("UNIQUE ") : QString()) +
                  QStringLiteral("INDEX ") + quote_identifier(o.name) + QStringLiteral(" ON ") +
                  quote_identifier(_table) + QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + u')';
        }
        // create_object runs the statement in its own savepoint. The verifier always returns
        // empty, so only SQLite's own refusal leaves an index out, and that is logged without
        // failing the rebuild.
        create_object(QStringLiteral("index"), o.name, sql, [] { return std::optional<QString>(); });
    }
}

// The table's triggers come back as they were stored; the column renames then carry
// them along, and verify_own_triggers() refuses one that no longer fits.
void Rebuild::recreate_triggers()
{
    for (const StoredObject& o : _own_objects) {
        if (o.type != QLatin1String("trigger"))
            continue;
        try {
            // A trigger that SQLite refuses ends the whole rebuild, unlike an index. The error
            // names the trigger and _target.
            SqlRunner::exec(_raw, o.sql);
        } catch (const SqliteError& e) {
            throw trigger_lost(o.name, _target, e.message());
        }
    }
}

DatabaseError Rebuild::trigger_lost(const QString& trigger, const QString& host, const QString& original)
{
    // FAILED comes first, and SQLite's own message is appended in parentheses after the German
    // text.
    return DatabaseError(FAILED + QStringLiteral("Der Trigger „") + trigger + QStringLiteral("“ von „") + host +
                         QStringLiteral("“ passt nicht mehr zur geänderten Tabelle und ließe sich nicht wieder "
                                        "anlegen.\nBitte zuerst den Trigger anpassen oder löschen.\n(Original: ") +
                         original + u')');
}

// Names of the triggers of `host` (a table or view), in catalog order; with `about`
// only those whose text names that table.
QStringList Rebuild::triggers_of(const QString& host, const QStringList& about) const
{
    QStringList names;
    for (const Row& r : SqlRunner::run(_raw, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = "
                                                          "'trigger' AND tbl_name = ? COLLATE NOCASE ORDER BY rowid"),
                                       {host})
                            .fetchall()) {
        const QString sql = r[1].to_text();
        // With an empty `about` every trigger of the host passes. Otherwise it passes when its
        // text mentions any of the listed tables.
        if (about.isEmpty() ||
            std::any_of(about.begin(), about.end(), [&](const QString& t) { return mentions(sql, t); }))
            names << r[0].to_text();
    }
    return names;
}

// The trigger among `candidates` that alone makes one of `probes` fail to compile:
// each is tried with the others dropped inside a savepoint that is rolled back.
std::optional<QString> Rebuild::culprit(const QStringList& candidates, const QStringList& probes)
{
    for (const QString& trigger : candidates) {
        // Each trial is rolled back, so the dropped triggers are back before the next candidate is
        // tried.
        Transaction trial = _db.transaction();
        bool fails = false;
        try {
            for (const QString& other : candidates) {
                if (other != trigger)
                    SqlRunner::exec(_raw, QStringLiteral("DROP TRIGGER ") + quote_identifier(other));
            }
            fails = std::any_of(probes.begin(), probes.end(),
                                [&](const QString& probe) { return prepare_failure(_raw, probe).has_value(); });
        } catch (const SqliteError& e) {
            // A DROP or prepare that throws is logged, and that trial counts as not failing. A
            // lost transaction is rethrown instead.
            rethrow_if_transaction_lost();
            log_rebuild.debug(QStringLiteral("Trigger search failed: %1").arg(e.message()));
        }
        trial.rollback();
        // Returns the first candidate that fails on its own. For example, with t1 and t2: keeping
        // t1 and dropping t2 compiles, but keeping t2 makes the UPDATE probe fail, so t2 is
        // returned. If only a combination of triggers fails, or none does, the result is nullopt.
        if (fails)
            return trigger;
    }
    return std::nullopt;
}

// Every trigger of the table must still fit it: one that reacts to a column that is
// gone, or whose statements no longer compile, fails the rebuild by its name.
void Rebuild::verify_own_triggers()
{
    const QStringList own = triggers_of(_table);
    for (const QString& trigger : own) {
        const auto row = SqlRunner::run(_raw, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' "
                                                           "AND name = ?"),
                                        {trigger})
                             .fetchone();
        // The UPDATE OF column list is parsed from the stored text. A missing row gives an empty
        // text, and so no columns.
        const QStringList events = update_of_columns(row ? (*row)[0].to_text() : QString());
        // Finds the first UPDATE OF column that matches no new column, compared without ASCII
        // case.
        const auto gone = std::find_if(events.begin(), events.end(), [&](const QString& name) {
            return std::none_of(_columns.begin(), _columns.end(),
                                [&](const ColumnInfo& c) { return ascii_equals_ci(c.name, name); });
        });
        if (gone != events.end())
            throw DatabaseError(FAILED + QStringLiteral("Der Trigger „") + trigger + QStringLiteral("“ von „") +
                                _target + QStringLiteral("“ reagiert auf Änderungen der Spalte „") + *gone +
                                QStringLiteral("“, die es nicht mehr gibt.\nBitte zuerst den Trigger anpassen "
                                               "oder löschen."));
    }
    // Triggers that did not compile before are not this rebuild's doing.
    if (!_own_probes_worked || own.isEmpty())
        return;
    // The probes are rebuilt from the table's current columns, so the UPDATE probe sets the new
    // names.
    const QStringList probes = trigger_probes(_raw, _table);
    for (const QString& probe : probes) {
        if (const auto error = prepare_failure(_raw, probe)) {
            const std::optional<QString> trigger = culprit(own, probes);
            // When no single trigger is to blame, all own trigger names are joined with the German
            // quote marks, so the message lists every one of them.
            throw trigger_lost(trigger.value_or(own.join(QStringLiteral("“, „"))), _target, *error);
        }
    }
}

// The display settings of the columns: replaced by `formats` when given, else those of
// renamed columns move to the new names. A file without the metadata table has none.
void Rebuild::store_formats(const std::vector<std::pair<QString, ColumnDisplayFormat>>* formats)
{
    // A file without the metadata table has nothing to move or write.
    if (!SqlRunner::run(_raw, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"),
                        {COLUMN_META_TABLE})
             .fetchone())
        return;
    const OwnTablesWrite own(_raw);
    if (!formats) {
        for (const CopyPair& p : _copy) {
            // Only columns whose interim name differs from the target were renamed. Their rows
            // move from the old column name to the new one. This runs before the table-name update
            // because it matches rows under _table. If a uniqueness conflict arises, OR REPLACE
            // lets the existing row give way.
            if (p.interim != p.target)
                SqlRunner::exec(_raw, QStringLiteral("UPDATE OR REPLACE __vantora_column_meta SET column_name = ? "
                                                   "WHERE table_name = ? AND column_name = ?"),
                                {p.target, _table, p.source});
        }
        if (_table != _target)
            SqlRunner::exec(_raw, QStringLiteral("UPDATE OR REPLACE __vantora_column_meta SET table_name = ? WHERE "
                                               "table_name = ?"),
                            {_target, _table});
        return;
    }
    // Given formats replace everything: rows under both the old and the new table name are
    // cleared, then written under _target.
    SqlRunner::exec(_raw, QStringLiteral("DELETE FROM __vantora_column_meta WHERE table_name = ? OR table_name = ?"),
                    {_table, _target});
    for (const auto& [column, format] : *formats) {
        // The symbol is trimmed and cut to three code points. For example, " kg/m " becomes "kg/".
        const QString symbol = first_code_points(format.display_symbol.trimmed(), 3);
        // A format with nothing set gets no row, so for that column the delete above is its only
        // effect.
        if (!format.display_round && symbol.isEmpty() && format.fk_label_cols.isEmpty())
            continue;
        SqlRunner::exec(_raw, QStringLiteral("INSERT OR REPLACE INTO __vantora_column_meta (table_name, column_name, "
                                           "display_round, display_symbol, fk_label_cols) VALUES (?, ?, ?, ?, ?)"),
                        {_target, column, format.display_round ? SqlValue(*format.display_round) : SqlValue(),
                         symbol, format.fk_label_cols});
    }
}

// AUTOINCREMENT keeps its high-water mark: ids of deleted rows are not handed out again.
void Rebuild::keep_sequence()
{
    if (!_old_sequence)
        return;
    try {
        const Cursor updated = SqlRunner::run(
            _raw, QStringLiteral("UPDATE sqlite_sequence SET seq = MAX(seq, ?) WHERE name = ?"), {*_old_sequence, _target});
        // No row was updated when the new table has no counter yet. A row is inserted only if the
        // new table appears to use AUTOINCREMENT.
        if (updated.rowcount() == 0 && uses_autoincrement())
            SqlRunner::exec(_raw, QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"),
                            {_target, *_old_sequence});
    } catch (const SqliteError& e) {
        // A failure here is logged and the rebuild goes on, unless SQLite rolled the transaction
        // back.
        rethrow_if_transaction_lost();
        log_rebuild.debug(QStringLiteral("AUTOINCREMENT counter of %1 not kept: %2").arg(_target, e.message()));
    }
}

bool Rebuild::uses_autoincrement() const
{
    // Judged from the column information alone: true only with exactly one primary-key column
    // whose display type is INTEGER. A second key column returns false.
    const ColumnInfo* key = nullptr;
    for (const ColumnInfo& c : _columns) {
        if (c.is_primary_key()) {
            if (key)
                return false;
            key = &c;
        }
    }
    return key && key->display_type() == QLatin1String("INTEGER");
}

void Rebuild::check_other_triggers()
{
    for (const auto& [host, probe] : _working_probes) {
        // Only probes that compiled before are tested. On the first failure, all kept probes of
        // the same host are gathered so culprit can search that host's triggers that name either
        // the old or the new table name.
        if (auto error = prepare_failure(_raw, probe)) {
            QStringList probes;
            for (const auto& [h, p] : _working_probes) {
                if (h == host)
                    probes << p;
            }
            if (const auto trigger = culprit(triggers_of(host, {_table, _target}), probes))
                throw trigger_lost(*trigger, host, *error);
            // No single trigger alone explains the failure, so the error names only the host.
            throw DatabaseError(FAILED + QStringLiteral("Ein Trigger von „") + host +
                                QStringLiteral("“ passt nicht mehr zur geänderten Tabelle.\nBitte zuerst den "
                                               "Trigger anpassen oder löschen.\n(Original: ") +
                                *error + u')');
        }
    }
}

void Rebuild::check_views()
{
    for (const QString& view : _working_views) {
        // A view that compiled before the rebuild and fails now ends it. display_object_name words
        // internal saved queries differently from views.
        if (auto error = prepare_failure(_raw, QStringLiteral("SELECT * FROM ") + quote_identifier(view))) {
            throw DatabaseError(FAILED + display_object_name(view) +
                                QStringLiteral(" passt nicht mehr zur geänderten Tabelle und ließe sich nicht "
                                               "wieder anlegen.\nBitte zuerst die Ansicht anpassen oder "
                                               "löschen.\n(Original: ") +
                                *error + u')');
        }
    }
}

}  // namespace rebuild_support
