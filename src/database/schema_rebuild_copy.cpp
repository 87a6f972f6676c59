// The rebuild's rows and columns: which old column fills which new one, the copy of the
// rows and the column renames after it.
#include "database/schema_rebuild_steps.h"

#include <sqlite3.h>

namespace rebuild_support {
void Rebuild::build_copy_map(const TableSchema& old, const std::vector<std::pair<QString, QString>>& rename_map)
{
    for (const ColumnInfo& c : _columns) {
        QString source = c.name;
        for (const auto& [new_name, old_name] : rename_map) {
            if (new_name == c.name) {
                source = old_name;
                break;
            }
        }
        if (const ColumnInfo* found = find_column(old, source))
            _copy.push_back({c.name, found->name, c.name});
    }
    // A column whose values come from an old column of another name is a rename: it
    // is built under the old name and renamed by SQLite once the new table stands, so
    // that the views, triggers and other tables' keys that name the old column follow
    // it. Where two columns would need one name on the way (an old column that a new
    // column of its own name keeps, an old column copied twice), the renamed one is
    // built under its new name and only copied.
    for (CopyPair& p : _copy) {
        if (!ascii_equals_ci(p.target, p.source))
            p.interim = p.source;
    }
    for (bool clash = true; clash;) {
        clash = false;
        for (CopyPair& p : _copy) {
            if (p.interim == p.target)
                continue;
            const auto same = [&](const ColumnInfo& c) {
                return !ascii_equals_ci(c.name, p.target) && ascii_equals_ci(interim_of(c.name), p.interim);
            };
            if (std::any_of(_columns.begin(), _columns.end(), same)) {
                p.interim = p.target;
                clash = true;
            }
        }
    }
}

bool Rebuild::renames_columns() const
{
    return std::any_of(_copy.begin(), _copy.end(), [](const CopyPair& p) { return p.interim != p.target; });
}

// The new columns under their names until the column renames.
std::vector<ColumnInfo> Rebuild::interim_columns() const
{
    std::vector<ColumnInfo> columns = _columns;
    for (ColumnInfo& c : columns)
        c.name = interim_of(c.name);
    return columns;
}

std::vector<ForeignKeyInfo> Rebuild::interim_keys(std::vector<ForeignKeyInfo> keys) const
{
    for (ForeignKeyInfo& fk : keys)
        fk.from_col = interim_of(fk.from_col);
    return keys;
}

void Rebuild::preflight()
{
    std::vector<const ColumnInfo*> keys;
    for (const ColumnInfo& c : _columns) {
        if (c.is_primary_key())
            keys.push_back(&c);
    }
    std::vector<std::pair<const CopyPair*, QString>> checks;
    if (keys.size() == 1) {
        if (const CopyPair* p = copy_of(keys.front()->name))
            checks.emplace_back(p, QStringLiteral("Primärschlüssel"));
    }
    for (const ColumnInfo& c : _columns) {
        if (c.unique && !c.is_primary_key()) {
            if (const CopyPair* p = copy_of(c.name))
                checks.emplace_back(p, QStringLiteral("UNIQUE"));
        }
    }
    for (const auto& [pair, word] : checks) {
        pulse();
        const QString src = quote_identifier(pair->source);
        const QString sql = QStringLiteral("SELECT ") + src + QStringLiteral(" AS value, COUNT(*) AS count FROM ") +
                            quote_identifier(_table) + QStringLiteral(" WHERE ") + src +
                            QStringLiteral(" IS NOT NULL GROUP BY ") + src +
                            QStringLiteral(" HAVING COUNT(*) > 1 ORDER BY COUNT(*) DESC LIMIT 1");
        auto row = SqlRunner::run(_raw, sql).fetchone();
        if (row) {
            throw DatabaseError(FAILED + word + QStringLiteral(" auf ") + _table + u'.' + pair->target +
                                QStringLiteral(" ist nicht möglich.\n\nDer Wert ") + py_repr(value_text((*row)[0])) +
                                QStringLiteral(" kommt in dieser Spalte ") + QString::number((*row)[1].to_int()) +
                                QStringLiteral(" mal vor.\nEntferne die Eindeutigkeitsmarkierung oder bereinige die "
                                               "doppelten Werte."));
        }
    }
}

// The new column that receives an old column's values, under its name until the
// column renames, or none.
std::optional<QString> Rebuild::new_name_of(const QString& old_column) const
{
    for (const CopyPair& p : _copy) {
        if (ascii_equals_ci(p.source, old_column))
            return p.interim;
    }
    return std::nullopt;
}

// The same under the column's final name.
std::optional<QString> Rebuild::final_name_of(const QString& old_column) const
{
    for (const CopyPair& p : _copy) {
        if (ascii_equals_ci(p.source, old_column))
            return p.target;
    }
    return std::nullopt;
}

// After a failure that the rebuild goes on from: an interruption, a full disk or an I/O
// error makes SQLite roll back the whole transaction, and what would run next would
// change the old table outside of it.
void Rebuild::rethrow_if_transaction_lost() const
{
    if (!_db.in_transaction())
        throw;
}

// INSERT … SELECT of the kept columns. With a progress callback the rows go in pieces
// of rowids, pulsing between them; a table without a rowid name free of its columns
// goes in one statement.
void Rebuild::copy_rows()
{
    QStringList targets;
    QStringList sources;
    for (const CopyPair& p : _copy) {
        targets << quote_identifier(p.interim);
        sources << quote_identifier(p.source);
    }
    const QString copy = QStringLiteral("INSERT INTO ") + quote_identifier(_temp) + QStringLiteral(" (") +
                         targets.join(QStringLiteral(", ")) + QStringLiteral(") SELECT ") +
                         sources.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + quote_identifier(_table);
    const QString rowid = _progress ? rowid_name(_table) : QString();
    if (rowid.isEmpty()) {
        SqlRunner::exec(_raw, copy);
        return;
    }
    const QString next = QStringLiteral("SELECT ") + rowid + QStringLiteral(" FROM ") + quote_identifier(_table) +
                         QStringLiteral(" WHERE ") + rowid + QStringLiteral(" >= ?1 ORDER BY ") + rowid +
                         QStringLiteral(" LIMIT 1 OFFSET ") + QString::number(COPY_CHUNK_ROWS);
    SqlValue from(std::numeric_limits<qint64>::min());
    for (;;) {
        pulse();
        const std::optional<Row> bound = SqlRunner::run(_raw, next, {from}).fetchone();
        if (!bound) {
            SqlRunner::exec(_raw, copy + QStringLiteral(" WHERE ") + rowid + QStringLiteral(" >= ?1"), {from});
            return;
        }
        SqlRunner::exec(_raw, copy + QStringLiteral(" WHERE ") + rowid + QStringLiteral(" >= ?1 AND ") + rowid +
                                QStringLiteral(" < ?2"),
                        {from, (*bound)[0]});
        from = (*bound)[0];
    }
}

// A name of the table's rowid that none of its columns takes; empty for a table
// without rowid.
QString Rebuild::rowid_name(const QString& table) const
{
    const auto row = SqlRunner::run(_raw, QStringLiteral("SELECT wr FROM pragma_table_list WHERE schema = 'main' AND "
                                                       "name = ?"),
                                    {table})
                         .fetchone();
    if (!row || (*row)[0].to_int() != 0)
        return QString();
    QStringList columns;
    for (const Row& r :
         SqlRunner::run(_raw, QStringLiteral("SELECT name FROM pragma_table_xinfo(?)"), {table}).fetchall())
        columns << r[0].to_text();
    for (const QString& name : {QStringLiteral("rowid"), QStringLiteral("_rowid_"), QStringLiteral("oid")}) {
        if (std::none_of(columns.begin(), columns.end(), [&](const QString& c) { return ascii_equals_ci(c, name); }))
            return name;
    }
    return QString();
}

QString Rebuild::interim_of(const QString& target) const
{
    for (const CopyPair& p : _copy) {
        if (ascii_equals_ci(p.target, target))
            return p.interim;
    }
    return target;
}

const CopyPair* Rebuild::copy_of(const QString& target) const
{
    for (const CopyPair& p : _copy) {
        if (p.target == target)
            return &p;
    }
    return nullptr;
}

// Renames the columns built under their old names (see build_copy_map) by SQLite's
// ALTER TABLE … RENAME COLUMN, which rewrites views, triggers, indexes and the keys of
// other tables that name them. Names that would meet on the way go by a scratch name.
void Rebuild::rename_columns()
{
    std::vector<std::pair<QString, QString>> steps;  // from, to
    for (const CopyPair& p : _copy) {
        if (p.interim != p.target)
            steps.emplace_back(p.interim, p.target);
    }
    if (steps.empty())
        return;
    QStringList present;
    for (const Row& r :
         SqlRunner::run(_raw, QStringLiteral("SELECT name FROM pragma_table_xinfo(?)"), {_table}).fetchall())
        present << r[0].to_text();
    const auto is_present = [&](const QString& name) {
        return std::any_of(present.begin(), present.end(), [&](const QString& p) { return ascii_equals_ci(p, name); });
    };
    const bool crossing = std::any_of(steps.begin(), steps.end(), [&](const auto& step) {
        return std::any_of(present.begin(), present.end(), [&](const QString& p) {
            return ascii_equals_ci(p, step.second) && !ascii_equals_ci(p, step.first);
        });
    });
    std::vector<std::pair<QString, QString>> plan;
    if (crossing) {
        std::vector<std::pair<QString, QString>> back;
        int n = 0;
        for (const auto& [from, to] : steps) {
            QString scratch;
            do
                scratch = QStringLiteral("__kalvento_spalte_%1").arg(++n);
            while (is_present(scratch));
            plan.emplace_back(from, scratch);
            back.emplace_back(scratch, to);
        }
        plan.insert(plan.end(), back.begin(), back.end());
    } else {
        plan = steps;
    }
    LegacyAlterTable modern(_raw, false);
    std::vector<StoredObject> set_aside;
    for (const auto& [from, to] : plan)
        alter_around_broken(QStringLiteral("ALTER TABLE ") + quote_identifier(_table) +
                                QStringLiteral(" RENAME COLUMN ") + quote_identifier(from) + QStringLiteral(" TO ") +
                                quote_identifier(to),
                            set_aside);
    restore(set_aside);
}

// Runs a modern ALTER TABLE … RENAME. SQLite refuses it while any view or trigger of the
// schema does not compile: such an object is set aside (dropped and kept in `set_aside`)
// and the statement tried again.
void Rebuild::alter_around_broken(const QString& sql, std::vector<StoredObject>& set_aside)
{
    for (;;) {
        try {
            SqlRunner::exec(_raw, sql);
            return;
        } catch (const SqliteError& e) {
            const std::optional<StoredObject> blocker = blocking_object(e.message());
            if (!blocker)
                throw;
            log_rebuild.debug(QStringLiteral("Rebuild of %1 sets %2 %3 aside for a rename: %4")
                                  .arg(_table, blocker->type, blocker->name, e.message()));
            SqlRunner::exec(_raw, QStringLiteral("DROP ") + ascii_upper(blocker->type) + u' ' +
                                    quote_identifier(blocker->name));
            set_aside.push_back(*blocker);
        }
    }
}

// The stored texts of objects set aside, each run as one prepared statement.
void Rebuild::restore(const std::vector<StoredObject>& set_aside)
{
    for (const StoredObject& o : set_aside) {
        try {
            SqlRunner::exec(_raw, o.sql);
        } catch (const SqliteError& e) {
            if (o.type == QLatin1String("trigger"))
                throw trigger_lost(o.name, _target, e.message());
            throw;
        }
    }
}

// The modern rename carries the new name into views, triggers and other tables' keys,
// but SQLite refuses it while any view or trigger of the schema does not compile. The
// checks above have passed, so such an object was broken before: it is set aside for
// the rename and stored again unchanged.
void Rebuild::rename_to_target()
{
    LegacyAlterTable modern(_raw, false);
    std::vector<StoredObject> set_aside;
    alter_around_broken(QStringLiteral("ALTER TABLE ") + quote_identifier(_table) + QStringLiteral(" RENAME TO ") +
                            quote_identifier(_target),
                        set_aside);
    restore(set_aside);
}

// The view or trigger named by SQLite's "error in view v: …" or
// "error in trigger t after rename: …"; the longest name wins.
std::optional<StoredObject> Rebuild::blocking_object(const QString& message) const
{
    std::optional<StoredObject> found;
    for (const Row& r : SqlRunner::run(_raw, QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE type IN "
                                                          "('view', 'trigger') AND sql IS NOT NULL"))
                            .fetchall()) {
        const QString head = QStringLiteral("error in ") + r[0].to_text() + u' ' + r[1].to_text();
        const bool named = message.startsWith(head + u':') || message.startsWith(head + QStringLiteral(" after rename:"));
        if (named && (!found || r[1].to_text().size() > found->name.size()))
            found = StoredObject{r[0].to_text(), r[1].to_text(), r[2].to_text()};
    }
    return found;
}

}  // namespace rebuild_support
