// SchemaReader::rebuild_table: a table with a changed structure, built under a temporary
// name, filled with one INSERT ... SELECT and put in place of the old one, in one transaction.
#include <sqlite3.h>

#include <QRegularExpression>
#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "database/connection.h"
#include "database/schema.h"
#include "database/schema_rebuild_support.h"
#include "database/schema_sql_text.h"
#include "database/sql_utils.h"
#include "common/logging.h"

namespace {

using sql_text::CarriedParts;
using sql_text::mentions;
using sql_text::update_of_columns;

const Logger log_rebuild(QStringLiteral("kalvento.database.schema"));

const QString FAILED = QStringLiteral("Schema-Änderung fehlgeschlagen: ");
const QString COLUMN_META_TABLE = QStringLiteral("__vantora_column_meta");
const QStringList STRICT_TYPES = {QStringLiteral("INT"),  QStringLiteral("INTEGER"), QStringLiteral("REAL"),
                                  QStringLiteral("TEXT"), QStringLiteral("BLOB"),    QStringLiteral("ANY")};

using namespace rebuild_support;

struct CopyPair {
    QString target;   // new column
    QString source;   // old column
    QString interim;  // the new column's name until the column renames (see build_copy_map)
};

struct StoredObject {
    QString type;
    QString name;
    QString sql;
};

struct IndexColumn {
    int cid = 0;
    QString name;
    bool desc = false;
    QString collation;
};

struct IndexShape {
    QString name;
    bool unique = false;
    bool partial = false;
    std::vector<IndexColumn> columns;
};

// Rows copied per statement when the caller wants to repaint meanwhile.
constexpr int COPY_CHUNK_ROWS = 16384;

class Rebuild {
public:
    Rebuild(DatabaseManager& db, const QString& table, const QString& target, const std::vector<ColumnInfo>& columns,
            const ProgressCallback& progress)
        : db_(db), c_(db.raw_connection()), table_(table), target_(target), temp_(QStringLiteral("__rebuild_") + table + QStringLiteral("_tmp")),
          columns_(columns), progress_(progress), pulse_(progress)
    {
    }

    QString temp_name() const { return temp_; }

    void build_copy_map(const TableSchema& old, const std::vector<std::pair<QString, QString>>& rename_map)
    {
        for (const ColumnInfo& c : columns_) {
            QString source = c.name;
            for (const auto& [new_name, old_name] : rename_map) {
                if (new_name == c.name) {
                    source = old_name;
                    break;
                }
            }
            if (const ColumnInfo* found = find_column(old, source))
                copy_.push_back({c.name, found->name, c.name});
        }
        // A column whose values come from an old column of another name is a rename: it
        // is built under the old name and renamed by SQLite once the new table stands, so
        // that the views, triggers and other tables' keys that name the old column follow
        // it. Where two columns would need one name on the way (an old column that a new
        // column of its own name keeps, an old column copied twice), the renamed one is
        // built under its new name and only copied.
        for (CopyPair& p : copy_) {
            if (!ascii_equals_ci(p.target, p.source))
                p.interim = p.source;
        }
        for (bool clash = true; clash;) {
            clash = false;
            for (CopyPair& p : copy_) {
                if (p.interim == p.target)
                    continue;
                const auto same = [&](const ColumnInfo& c) {
                    return !ascii_equals_ci(c.name, p.target) && ascii_equals_ci(interim_of(c.name), p.interim);
                };
                if (std::any_of(columns_.begin(), columns_.end(), same)) {
                    p.interim = p.target;
                    clash = true;
                }
            }
        }
    }

    bool renames_columns() const
    {
        return std::any_of(copy_.begin(), copy_.end(), [](const CopyPair& p) { return p.interim != p.target; });
    }

    // The new columns under their names until the column renames.
    std::vector<ColumnInfo> interim_columns() const
    {
        std::vector<ColumnInfo> columns = columns_;
        for (ColumnInfo& c : columns)
            c.name = interim_of(c.name);
        return columns;
    }

    std::vector<ForeignKeyInfo> interim_keys(std::vector<ForeignKeyInfo> keys) const
    {
        for (ForeignKeyInfo& fk : keys)
            fk.from_col = interim_of(fk.from_col);
        return keys;
    }

    void preflight()
    {
        std::vector<const ColumnInfo*> keys;
        for (const ColumnInfo& c : columns_) {
            if (c.is_primary_key())
                keys.push_back(&c);
        }
        std::vector<std::pair<const CopyPair*, QString>> checks;
        if (keys.size() == 1) {
            if (const CopyPair* p = copy_of(keys.front()->name))
                checks.emplace_back(p, QStringLiteral("Primärschlüssel"));
        }
        for (const ColumnInfo& c : columns_) {
            if (c.unique && !c.is_primary_key()) {
                if (const CopyPair* p = copy_of(c.name))
                    checks.emplace_back(p, QStringLiteral("UNIQUE"));
            }
        }
        for (const auto& [pair, word] : checks) {
            pulse();
            const QString src = quote_identifier(pair->source);
            const QString sql = QStringLiteral("SELECT ") + src + QStringLiteral(" AS value, COUNT(*) AS count FROM ") +
                                quote_identifier(table_) + QStringLiteral(" WHERE ") + src +
                                QStringLiteral(" IS NOT NULL GROUP BY ") + src +
                                QStringLiteral(" HAVING COUNT(*) > 1 ORDER BY COUNT(*) DESC LIMIT 1");
            auto row = SqlRunner::run(c_, sql).fetchone();
            if (row) {
                throw DatabaseError(FAILED + word + QStringLiteral(" auf ") + table_ + u'.' + pair->target +
                                    QStringLiteral(" ist nicht möglich.\n\nDer Wert ") + py_repr(value_text((*row)[0])) +
                                    QStringLiteral(" kommt in dieser Spalte ") + QString::number((*row)[1].to_int()) +
                                    QStringLiteral(" mal vor.\nEntferne die Eindeutigkeitsmarkierung oder bereinige die "
                                                   "doppelten Werte."));
            }
        }
    }

    // Everything that must be known of the old state before it changes.
    void read_old_state()
    {
        for (const Row& r : SqlRunner::run(c_,
                                           QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE tbl_name = ? "
                                                          "COLLATE NOCASE AND type IN ('index', 'trigger') AND sql IS "
                                                          "NOT NULL ORDER BY type, rowid"),
                                           {table_})
                                .fetchall())
            own_objects_.push_back({r[0].to_text(), r[1].to_text(), r[2].to_text()});

        for (const Row& r : SqlRunner::run(c_,
                                           QStringLiteral("SELECT il.name, il.\"unique\", il.partial, x.cid, x.name, "
                                                          "x.\"desc\", x.coll FROM pragma_index_list(?1) AS il, "
                                                          "pragma_index_xinfo(il.name) AS x WHERE il.origin = 'c' AND "
                                                          "x.key = 1 ORDER BY il.seq, x.seqno"),
                                           {table_})
                                .fetchall()) {
            const QString name = r[0].to_text();
            if (index_shapes_.empty() || index_shapes_.back().name != name)
                index_shapes_.push_back({name, r[1].to_int() != 0, r[2].to_int() != 0, {}});
            index_shapes_.back().columns.push_back(
                {static_cast<int>(r[3].to_int()), r[4].to_text(), r[5].to_int() != 0, r[6].to_text()});
        }

        for (const Row& r : SqlRunner::run(c_, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'view' "
                                                              "ORDER BY rowid"))
                                .fetchall()) {
            const QString view = r[0].to_text();
            pulse();
            // A view that is already broken is not this rebuild's concern.
            if (!compile_error(c_, QStringLiteral("SELECT * FROM ") + quote_identifier(view)))
                working_views_ << view;
        }

        // Triggers of other tables and views that name this table must still compile afterwards.
        QStringList hosts;
        for (const Row& r : SqlRunner::run(c_, QStringLiteral("SELECT tbl_name, sql FROM sqlite_master WHERE type = "
                                                              "'trigger' AND sql IS NOT NULL ORDER BY rowid"))
                                .fetchall()) {
            const QString host = r[0].to_text();
            if (!ascii_equals_ci(host, table_) && !hosts.contains(host) && mentions(r[1].to_text(), table_))
                hosts << host;
        }
        for (const QString& host : hosts) {
            pulse();
            for (const QString& probe : trigger_probes(c_, host)) {
                if (!compile_error(c_, probe))
                    working_probes_.emplace_back(host, probe);
            }
        }

        try {
            auto row = SqlRunner::run(c_, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"), {table_})
                           .fetchone();
            if (row && !(*row)[0].is_null())
                old_sequence_ = (*row)[0].to_int();
        } catch (const SqliteError&) {
            // no sqlite_sequence: the old table had no AUTOINCREMENT
        }
        count_orphans_before();
        pulse();

        own_probes_worked_ = true;
        for (const QString& probe : trigger_probes(c_, table_))
            own_probes_worked_ = own_probes_worked_ && !compile_error(c_, probe);
        try {
            own_violations_before_ = own_violations(table_, true);
        } catch (const SqliteError& e) {
            log_rebuild.debug(QStringLiteral("Keys of %1 did not match before: %2").arg(table_, e.message()));
            own_mismatch_before_ = true;
        }
    }

    // Rows of `table` that violate one of its own keys, counted per key. A key is known by
    // its referenced table and column lists, so that the count before the rebuild (old
    // names carried to the new ones, `before`) meets the count after it. Throws SqliteError
    // when a key does not match its referenced table.
    std::map<QString, qint64> own_violations(const QString& table, bool before,
                                             std::map<qint64, QString>* signatures = nullptr) const
    {
        std::map<qint64, QString> signature;
        std::map<qint64, std::pair<QStringList, QStringList>> columns;  // id → (from, to)
        std::map<qint64, QString> parent;
        std::set<qint64> gone;
        for (const Row& r : SqlRunner::run(c_, QStringLiteral("SELECT id, \"table\", \"from\", \"to\" FROM "
                                                              "pragma_foreign_key_list(?) ORDER BY id, seq"),
                                           {table})
                                .fetchall()) {
            const qint64 id = r[0].to_int();
            const QString referenced = r[1].to_text();
            const bool self = ascii_equals_ci(referenced, table_) || ascii_equals_ci(referenced, target_);
            parent[id] = self ? QStringLiteral("\x01") : ascii_lower(referenced);
            QString from = r[2].to_text();
            QString to = r[3].is_null() ? QString() : r[3].to_text();
            if (before) {
                const std::optional<QString> now = final_name_of(from);
                if (!now)
                    gone.insert(id);
                from = now.value_or(from);
                if (self && !to.isEmpty())
                    to = final_name_of(to).value_or(to);
            }
            columns[id].first << ascii_lower(from);
            columns[id].second << ascii_lower(to);
        }
        for (const auto& [id, pair] : columns)
            signature[id] = parent[id] + u'\x1f' + pair.first.join(u',') + u'\x1f' + pair.second.join(u',');
        if (signatures)
            *signatures = signature;
        std::map<QString, qint64> counts;
        for (const Row& r : SqlRunner::run(c_, QStringLiteral("SELECT fkid, COUNT(*) FROM pragma_foreign_key_check(?) "
                                                              "GROUP BY fkid"),
                                           {table})
                                .fetchall()) {
            const qint64 id = r[0].to_int();
            if (!gone.count(id) && signature.count(id))
                counts[signature[id]] += r[1].to_int();
        }
        return counts;
    }

    // `final_ddl` is the new table as it will stand; it is only compiled, so that SQLite
    // judges the definition itself. `interim_ddl` builds it with renamed columns under
    // their old names.
    void run(const QString& final_ddl, const QString& interim_ddl,
             const std::vector<std::pair<QString, ColumnDisplayFormat>>* formats)
    {
        // The rebuild needs a transaction of its own: inside a pending one of the caller
        // the foreign keys cannot be switched off, and that work is not ours to roll back.
        if (db_.in_transaction())
            throw DatabaseError(FAILED + QStringLiteral("Es ist noch eine Transaktion offen (zum Beispiel nach BEGIN im "
                                                        "SQL-Editor).\nBitte sie zuerst mit COMMIT abschließen oder mit "
                                                        "ROLLBACK verwerfen.\n(Original: cannot start a transaction "
                                                        "within a transaction)"));
        ForeignKeysOff fk_off(c_);
        // Statements run on the manager's connection through the runner, whose failures keep
        // SQLite's code and words (the checks below read them); the transaction is the
        // manager's. IMMEDIATE: another writer is waited for here, before anything changes.
        Transaction tx = db_.transaction(TransactionMode::Immediate);
        // The renames below rewrite the saved queries' views; their stored SQL follows.
        const std::vector<std::pair<QString, QString>> query_views = db_._query_view_texts();
        if (const auto error = compile_error(c_, final_ddl))
            throw SqliteError(SQLITE_ERROR, *error);
        SqlRunner::exec(c_, interim_ddl);
        if (!copy_.empty())
            copy_rows();
        // From here on the table is not what a reader of the old one expects: no more pulses.
        SqlRunner::exec(c_, QStringLiteral("DROP TABLE ") + quote_identifier(table_));
        // A new name that differs only in ASCII letter case is the old name to SQLite, which
        // refuses to rename a table to it: the new table takes it at once.
        const bool same_name = ascii_equals_ci(target_, table_);
        {
            // Triggers and views elsewhere that name the table must not block the rename
            // while the table is missing.
            LegacyAlterTable legacy(c_, true);
            SqlRunner::exec(c_, QStringLiteral("ALTER TABLE ") + quote_identifier(temp_) + QStringLiteral(" RENAME TO ") +
                                    quote_identifier(same_name ? target_ : table_));
        }
        recreate_indexes();
        recreate_triggers();
        rename_columns();
        verify_own_triggers();
        check_views();
        check_other_triggers();
        if (!same_name)
            rename_to_target();
        db_._follow_query_views(query_views);
        keep_sequence();
        store_formats(formats);
        check_foreign_keys();
        tx.commit();
    }

    // The new column that receives an old column's values, under its name until the
    // column renames, or none.
    std::optional<QString> new_name_of(const QString& old_column) const
    {
        for (const CopyPair& p : copy_) {
            if (ascii_equals_ci(p.source, old_column))
                return p.interim;
        }
        return std::nullopt;
    }

    // The same under the column's final name.
    std::optional<QString> final_name_of(const QString& old_column) const
    {
        for (const CopyPair& p : copy_) {
            if (ascii_equals_ci(p.source, old_column))
                return p.target;
        }
        return std::nullopt;
    }

private:
    void pulse() { pulse_.pulse_if_due(); }

    // After a failure that the rebuild goes on from: an interruption, a full disk or an I/O
    // error makes SQLite roll back the whole transaction, and what would run next would
    // change the old table outside of it.
    void rethrow_if_transaction_lost() const
    {
        if (!db_.in_transaction())
            throw;
    }

    // INSERT … SELECT of the kept columns. With a progress callback the rows go in pieces
    // of rowids, pulsing between them; a table without a rowid name free of its columns
    // goes in one statement.
    void copy_rows()
    {
        QStringList targets;
        QStringList sources;
        for (const CopyPair& p : copy_) {
            targets << quote_identifier(p.interim);
            sources << quote_identifier(p.source);
        }
        const QString copy = QStringLiteral("INSERT INTO ") + quote_identifier(temp_) + QStringLiteral(" (") +
                             targets.join(QStringLiteral(", ")) + QStringLiteral(") SELECT ") +
                             sources.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + quote_identifier(table_);
        const QString rowid = progress_ ? rowid_name(table_) : QString();
        if (rowid.isEmpty()) {
            SqlRunner::exec(c_, copy);
            return;
        }
        const QString next = QStringLiteral("SELECT ") + rowid + QStringLiteral(" FROM ") + quote_identifier(table_) +
                             QStringLiteral(" WHERE ") + rowid + QStringLiteral(" >= ?1 ORDER BY ") + rowid +
                             QStringLiteral(" LIMIT 1 OFFSET ") + QString::number(COPY_CHUNK_ROWS);
        SqlValue from(std::numeric_limits<qint64>::min());
        for (;;) {
            pulse();
            const std::optional<Row> bound = SqlRunner::run(c_, next, {from}).fetchone();
            if (!bound) {
                SqlRunner::exec(c_, copy + QStringLiteral(" WHERE ") + rowid + QStringLiteral(" >= ?1"), {from});
                return;
            }
            SqlRunner::exec(c_, copy + QStringLiteral(" WHERE ") + rowid + QStringLiteral(" >= ?1 AND ") + rowid +
                                    QStringLiteral(" < ?2"),
                            {from, (*bound)[0]});
            from = (*bound)[0];
        }
    }

    // A name of the table's rowid that none of its columns takes; empty for a table
    // without rowid.
    QString rowid_name(const QString& table) const
    {
        const auto row = SqlRunner::run(c_, QStringLiteral("SELECT wr FROM pragma_table_list WHERE schema = 'main' AND "
                                                           "name = ?"),
                                        {table})
                             .fetchone();
        if (!row || (*row)[0].to_int() != 0)
            return QString();
        QStringList columns;
        for (const Row& r :
             SqlRunner::run(c_, QStringLiteral("SELECT name FROM pragma_table_xinfo(?)"), {table}).fetchall())
            columns << r[0].to_text();
        for (const QString& name : {QStringLiteral("rowid"), QStringLiteral("_rowid_"), QStringLiteral("oid")}) {
            if (std::none_of(columns.begin(), columns.end(), [&](const QString& c) { return ascii_equals_ci(c, name); }))
                return name;
        }
        return QString();
    }

    QString interim_of(const QString& target) const
    {
        for (const CopyPair& p : copy_) {
            if (ascii_equals_ci(p.target, target))
                return p.interim;
        }
        return target;
    }

    const CopyPair* copy_of(const QString& target) const
    {
        for (const CopyPair& p : copy_) {
            if (p.target == target)
                return &p;
        }
        return nullptr;
    }

    // Runs one stored or generated object definition inside a savepoint; an object that
    // SQLite refuses, or that fails `verify`, is left out and logged.
    template <typename Verify>
    void create_object(const QString& kind, const QString& name, const QString& sql, Verify verify)
    {
        Transaction item = db_.transaction();
        std::optional<QString> error;
        try {
            SqlRunner::exec(c_, sql);
            error = verify();
        } catch (const SqliteError& e) {
            rethrow_if_transaction_lost();
            error = e.message();
        }
        if (!error) {
            item.commit();
            return;
        }
        item.rollback();
        log_rebuild.debug(QStringLiteral("Rebuild of %1 leaves out %2 %3: %4").arg(table_, kind, name, *error));
    }

    void recreate_indexes()
    {
        for (const StoredObject& o : own_objects_) {
            if (o.type != QLatin1String("index"))
                continue;
            auto shape = std::find_if(index_shapes_.begin(), index_shapes_.end(),
                                      [&](const IndexShape& s) { return s.name == o.name; });
            QString sql = o.sql;
            const bool plain = shape != index_shapes_.end() && !shape->partial &&
                               std::all_of(shape->columns.begin(), shape->columns.end(),
                                           [](const IndexColumn& c) { return c.cid >= 0; });
            if (plain) {
                // Written anew so that renamed columns keep their index.
                QStringList parts;
                bool complete = true;
                for (const IndexColumn& c : shape->columns) {
                    const std::optional<QString> now = new_name_of(c.name);
                    if (!now) {
                        complete = false;
                        break;
                    }
                    QString part = quote_identifier(*now);
                    if (!c.collation.isEmpty() && !ascii_equals_ci(c.collation, QStringLiteral("BINARY")))
                        part += QStringLiteral(" COLLATE ") + quote_identifier(c.collation);
                    if (c.desc)
                        part += QStringLiteral(" DESC");
                    parts << part;
                }
                if (!complete) {
                    log_rebuild.debug(
                        QStringLiteral("Rebuild of %1 leaves out index %2: a column is gone").arg(table_, o.name));
                    continue;
                }
                sql = QStringLiteral("CREATE ") + (shape->unique ? QStringLiteral("UNIQUE ") : QString()) +
                      QStringLiteral("INDEX ") + quote_identifier(o.name) + QStringLiteral(" ON ") +
                      quote_identifier(table_) + QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + u')';
            }
            create_object(QStringLiteral("index"), o.name, sql, [] { return std::optional<QString>(); });
        }
    }

    // The table's triggers come back as they were stored; the column renames then carry
    // them along, and verify_own_triggers() refuses one that no longer fits.
    void recreate_triggers()
    {
        for (const StoredObject& o : own_objects_) {
            if (o.type != QLatin1String("trigger"))
                continue;
            try {
                SqlRunner::exec(c_, o.sql);
            } catch (const SqliteError& e) {
                throw trigger_lost(o.name, target_, e.message());
            }
        }
    }

    static DatabaseError trigger_lost(const QString& trigger, const QString& host, const QString& original)
    {
        return DatabaseError(FAILED + QStringLiteral("Der Trigger „") + trigger + QStringLiteral("“ von „") + host +
                             QStringLiteral("“ passt nicht mehr zur geänderten Tabelle und ließe sich nicht wieder "
                                            "anlegen.\nBitte zuerst den Trigger anpassen oder löschen.\n(Original: ") +
                             original + u')');
    }

    // Names of the triggers of `host` (a table or view), in catalog order; with `about`
    // only those whose text names that table.
    QStringList triggers_of(const QString& host, const QStringList& about = {}) const
    {
        QStringList names;
        for (const Row& r : SqlRunner::run(c_, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = "
                                                              "'trigger' AND tbl_name = ? COLLATE NOCASE ORDER BY rowid"),
                                           {host})
                                .fetchall()) {
            const QString sql = r[1].to_text();
            if (about.isEmpty() ||
                std::any_of(about.begin(), about.end(), [&](const QString& t) { return mentions(sql, t); }))
                names << r[0].to_text();
        }
        return names;
    }

    // The trigger among `candidates` that alone makes one of `probes` fail to compile:
    // each is tried with the others dropped inside a savepoint that is rolled back.
    std::optional<QString> culprit(const QStringList& candidates, const QStringList& probes)
    {
        for (const QString& trigger : candidates) {
            Transaction trial = db_.transaction();
            bool fails = false;
            try {
                for (const QString& other : candidates) {
                    if (other != trigger)
                        SqlRunner::exec(c_, QStringLiteral("DROP TRIGGER ") + quote_identifier(other));
                }
                fails = std::any_of(probes.begin(), probes.end(),
                                    [&](const QString& probe) { return compile_error(c_, probe).has_value(); });
            } catch (const SqliteError& e) {
                rethrow_if_transaction_lost();
                log_rebuild.debug(QStringLiteral("Trigger search failed: %1").arg(e.message()));
            }
            trial.rollback();
            if (fails)
                return trigger;
        }
        return std::nullopt;
    }

    // Every trigger of the table must still fit it: one that reacts to a column that is
    // gone, or whose statements no longer compile, fails the rebuild by its name.
    void verify_own_triggers()
    {
        const QStringList own = triggers_of(table_);
        for (const QString& trigger : own) {
            const auto row = SqlRunner::run(c_, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' "
                                                               "AND name = ?"),
                                            {trigger})
                                 .fetchone();
            const QStringList events = update_of_columns(row ? (*row)[0].to_text() : QString());
            const auto gone = std::find_if(events.begin(), events.end(), [&](const QString& name) {
                return std::none_of(columns_.begin(), columns_.end(),
                                    [&](const ColumnInfo& c) { return ascii_equals_ci(c.name, name); });
            });
            if (gone != events.end())
                throw DatabaseError(FAILED + QStringLiteral("Der Trigger „") + trigger + QStringLiteral("“ von „") +
                                    target_ + QStringLiteral("“ reagiert auf Änderungen der Spalte „") + *gone +
                                    QStringLiteral("“, die es nicht mehr gibt.\nBitte zuerst den Trigger anpassen "
                                                   "oder löschen."));
        }
        // Triggers that did not compile before are not this rebuild's doing.
        if (!own_probes_worked_ || own.isEmpty())
            return;
        const QStringList probes = trigger_probes(c_, table_);
        for (const QString& probe : probes) {
            if (const auto error = compile_error(c_, probe)) {
                const std::optional<QString> trigger = culprit(own, probes);
                throw trigger_lost(trigger.value_or(own.join(QStringLiteral("“, „"))), target_, *error);
            }
        }
    }

    // Renames the columns built under their old names (see build_copy_map) by SQLite's
    // ALTER TABLE … RENAME COLUMN, which rewrites views, triggers, indexes and the keys of
    // other tables that name them. Names that would meet on the way go by a scratch name.
    void rename_columns()
    {
        std::vector<std::pair<QString, QString>> steps;  // from, to
        for (const CopyPair& p : copy_) {
            if (p.interim != p.target)
                steps.emplace_back(p.interim, p.target);
        }
        if (steps.empty())
            return;
        QStringList present;
        for (const Row& r :
             SqlRunner::run(c_, QStringLiteral("SELECT name FROM pragma_table_xinfo(?)"), {table_}).fetchall())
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
        LegacyAlterTable modern(c_, false);
        std::vector<StoredObject> set_aside;
        for (const auto& [from, to] : plan)
            alter_around_broken(QStringLiteral("ALTER TABLE ") + quote_identifier(table_) +
                                    QStringLiteral(" RENAME COLUMN ") + quote_identifier(from) + QStringLiteral(" TO ") +
                                    quote_identifier(to),
                                set_aside);
        restore(set_aside);
    }

    // Runs a modern ALTER TABLE … RENAME. SQLite refuses it while any view or trigger of the
    // schema does not compile: such an object is set aside (dropped and kept in `set_aside`)
    // and the statement tried again.
    void alter_around_broken(const QString& sql, std::vector<StoredObject>& set_aside)
    {
        for (;;) {
            try {
                SqlRunner::exec(c_, sql);
                return;
            } catch (const SqliteError& e) {
                const std::optional<StoredObject> blocker = blocking_object(e.message());
                if (!blocker)
                    throw;
                log_rebuild.debug(QStringLiteral("Rebuild of %1 sets %2 %3 aside for a rename: %4")
                                      .arg(table_, blocker->type, blocker->name, e.message()));
                SqlRunner::exec(c_, QStringLiteral("DROP ") + ascii_upper(blocker->type) + u' ' +
                                        quote_identifier(blocker->name));
                set_aside.push_back(*blocker);
            }
        }
    }

    // The stored texts of objects set aside, each run as one prepared statement.
    void restore(const std::vector<StoredObject>& set_aside)
    {
        for (const StoredObject& o : set_aside) {
            try {
                SqlRunner::exec(c_, o.sql);
            } catch (const SqliteError& e) {
                if (o.type == QLatin1String("trigger"))
                    throw trigger_lost(o.name, target_, e.message());
                throw;
            }
        }
    }

    // The modern rename carries the new name into views, triggers and other tables' keys,
    // but SQLite refuses it while any view or trigger of the schema does not compile. The
    // checks above have passed, so such an object was broken before: it is set aside for
    // the rename and stored again unchanged.
    void rename_to_target()
    {
        LegacyAlterTable modern(c_, false);
        std::vector<StoredObject> set_aside;
        alter_around_broken(QStringLiteral("ALTER TABLE ") + quote_identifier(table_) + QStringLiteral(" RENAME TO ") +
                                quote_identifier(target_),
                            set_aside);
        restore(set_aside);
    }

    // The view or trigger named by SQLite's "error in view v: …" or
    // "error in trigger t after rename: …"; the longest name wins.
    std::optional<StoredObject> blocking_object(const QString& message) const
    {
        std::optional<StoredObject> found;
        for (const Row& r : SqlRunner::run(c_, QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE type IN "
                                                              "('view', 'trigger') AND sql IS NOT NULL"))
                                .fetchall()) {
            const QString head = QStringLiteral("error in ") + r[0].to_text() + u' ' + r[1].to_text();
            const bool named = message.startsWith(head + u':') || message.startsWith(head + QStringLiteral(" after rename:"));
            if (named && (!found || r[1].to_text().size() > found->name.size()))
                found = StoredObject{r[0].to_text(), r[1].to_text(), r[2].to_text()};
        }
        return found;
    }

    // The display settings of the columns: replaced by `formats` when given, else those of
    // renamed columns move to the new names. A file without the metadata table has none.
    void store_formats(const std::vector<std::pair<QString, ColumnDisplayFormat>>* formats)
    {
        if (!SqlRunner::run(c_, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"),
                            {COLUMN_META_TABLE})
                 .fetchone())
            return;
        if (!formats) {
            for (const CopyPair& p : copy_) {
                if (p.interim != p.target)
                    SqlRunner::exec(c_, QStringLiteral("UPDATE OR REPLACE __vantora_column_meta SET column_name = ? "
                                                       "WHERE table_name = ? AND column_name = ?"),
                                    {p.target, table_, p.source});
            }
            if (table_ != target_)
                SqlRunner::exec(c_, QStringLiteral("UPDATE OR REPLACE __vantora_column_meta SET table_name = ? WHERE "
                                                   "table_name = ?"),
                                {target_, table_});
            return;
        }
        SqlRunner::exec(c_, QStringLiteral("DELETE FROM __vantora_column_meta WHERE table_name = ? OR table_name = ?"),
                        {table_, target_});
        for (const auto& [column, format] : *formats) {
            const QString symbol = first_code_points(format.display_symbol.trimmed(), 3);
            if (!format.display_round && symbol.isEmpty() && format.fk_label_cols.isEmpty())
                continue;
            SqlRunner::exec(c_, QStringLiteral("INSERT OR REPLACE INTO __vantora_column_meta (table_name, column_name, "
                                               "display_round, display_symbol, fk_label_cols) VALUES (?, ?, ?, ?, ?)"),
                            {target_, column, format.display_round ? SqlValue(*format.display_round) : SqlValue(),
                             symbol, format.fk_label_cols});
        }
    }

    // AUTOINCREMENT keeps its high-water mark: ids of deleted rows are not handed out again.
    void keep_sequence()
    {
        if (!old_sequence_)
            return;
        try {
            const Cursor updated = SqlRunner::run(
                c_, QStringLiteral("UPDATE sqlite_sequence SET seq = MAX(seq, ?) WHERE name = ?"), {*old_sequence_, target_});
            if (updated.rowcount() == 0 && uses_autoincrement())
                SqlRunner::exec(c_, QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"),
                                {target_, *old_sequence_});
        } catch (const SqliteError& e) {
            rethrow_if_transaction_lost();
            log_rebuild.debug(QStringLiteral("AUTOINCREMENT counter of %1 not kept: %2").arg(target_, e.message()));
        }
    }

    bool uses_autoincrement() const
    {
        const ColumnInfo* key = nullptr;
        for (const ColumnInfo& c : columns_) {
            if (c.is_primary_key()) {
                if (key)
                    return false;
                key = &c;
            }
        }
        return key && key->display_type() == QLatin1String("INTEGER");
    }

    void check_other_triggers()
    {
        for (const auto& [host, probe] : working_probes_) {
            if (auto error = compile_error(c_, probe)) {
                QStringList probes;
                for (const auto& [h, p] : working_probes_) {
                    if (h == host)
                        probes << p;
                }
                if (const auto trigger = culprit(triggers_of(host, {table_, target_}), probes))
                    throw trigger_lost(*trigger, host, *error);
                throw DatabaseError(FAILED + QStringLiteral("Ein Trigger von „") + host +
                                    QStringLiteral("“ passt nicht mehr zur geänderten Tabelle.\nBitte zuerst den "
                                                   "Trigger anpassen oder löschen.\n(Original: ") +
                                    *error + u')');
            }
        }
    }

    void check_views()
    {
        for (const QString& view : working_views_) {
            if (auto error = compile_error(c_, QStringLiteral("SELECT * FROM ") + quote_identifier(view))) {
                throw DatabaseError(FAILED + display_object_name(view) +
                                    QStringLiteral(" passt nicht mehr zur geänderten Tabelle und ließe sich nicht "
                                                   "wieder anlegen.\nBitte zuerst die Ansicht anpassen oder "
                                                   "löschen.\n(Original: ") +
                                    *error + u')');
            }
        }
    }

    // The keys of `child` that point at `parent`, one line each: "„c“.„x“ → „p“.„y“".
    QStringList key_lines(const QString& child, const QString& parent) const
    {
        QStringList lines;
        try {
            for (const Row& r : SqlRunner::run(c_, QStringLiteral("SELECT \"table\", \"from\", \"to\" FROM "
                                                                  "pragma_foreign_key_list(?)"),
                                               {child})
                                    .fetchall()) {
                if (!ascii_equals_ci(r[0].to_text(), parent))
                    continue;
                lines << QStringLiteral("„") + child + QStringLiteral("“.„") + r[1].to_text() + QStringLiteral("“ → „") +
                             r[0].to_text() + QStringLiteral("“") +
                             (r[2].is_null() ? QString() : QStringLiteral(".„") + r[2].to_text() + QStringLiteral("“"));
            }
        } catch (const SqliteError& e) {
            log_rebuild.debug(QStringLiteral("Keys of %1 not listed: %2").arg(child, e.message()));
        }
        return lines;
    }

    // Tables other than the rebuilt one whose keys point at it.
    QStringList child_tables() const
    {
        QStringList tables;
        for (const Row& r : SqlRunner::run(c_, QStringLiteral("SELECT m.name, f.\"table\" FROM sqlite_master AS m, "
                                                              "pragma_foreign_key_list(m.name) AS f WHERE m.type = "
                                                              "'table'"))
                                .fetchall()) {
            const QString child = r[0].to_text();
            const QString parent = r[1].to_text();
            if ((ascii_equals_ci(parent, target_) || ascii_equals_ci(parent, table_)) &&
                !ascii_equals_ci(child, table_) && !ascii_equals_ci(child, target_) && !tables.contains(child))
                tables << child;
        }
        return tables;
    }

    // Rows of `child` whose key to the rebuilt table points nowhere; throws SqliteError
    // when the key does not match the table at all.
    qint64 orphans_of(const QString& child) const
    {
        const auto row = SqlRunner::run(c_, QStringLiteral("SELECT COUNT(*) FROM pragma_foreign_key_check(?1) WHERE "
                                                           "\"parent\" = ?2 COLLATE NOCASE OR \"parent\" = ?3 COLLATE "
                                                           "NOCASE"),
                                        {child, table_, target_})
                             .fetchone();
        return row ? (*row)[0].to_int() : 0;
    }

    // Orphans that other tables held before the rebuild (-1: their key did not match).
    void count_orphans_before()
    {
        for (const QString& child : child_tables()) {
            pulse();
            try {
                orphans_before_.emplace_back(child, orphans_of(child));
            } catch (const SqliteError&) {
                orphans_before_.emplace_back(child, -1);
            }
        }
    }

    // The rebuilt table's own keys, and every key elsewhere that points at it. Rows of
    // other tables that pointed nowhere before, and keys that did not match before, are
    // not this rebuild's doing.
    void check_foreign_keys()
    {
        QStringList tables = {target_};
        tables << child_tables();
        for (const QString& child : tables) {
            qint64 before = 0;
            for (const auto& [name, count] : orphans_before_) {
                if (name == child)
                    before = count;
            }
            bool violation = false;
            std::set<qint64> broken_keys;  // of the rebuilt table, by id
            try {
                if (child == target_) {
                    // Rows that broke a key of the table before do not block; new ones do.
                    std::map<qint64, QString> signatures;
                    for (const auto& [key, count] : own_violations(target_, false, &signatures)) {
                        const auto it = own_violations_before_.find(key);
                        if (count > (it == own_violations_before_.end() ? 0 : it->second)) {
                            violation = true;
                            for (const auto& [id, signature] : signatures) {
                                if (signature == key)
                                    broken_keys.insert(id);
                            }
                        }
                    }
                } else {
                    violation = before >= 0 && orphans_of(child) > before;
                }
            } catch (const SqliteError& e) {
                if (before < 0 || (child == target_ && own_mismatch_before_))
                    continue;
                // "foreign key mismatch - "child" referencing "parent""
                static thread_local const QRegularExpression parent_of(QStringLiteral("referencing \"(.*)\"$"));
                const QRegularExpressionMatch m = parent_of.match(e.message());
                const QString parent = m.hasMatch() ? m.captured(1) : target_;
                QString keys;
                for (const QString& line : key_lines(child, parent))
                    keys += QStringLiteral("\n  ") + line;
                throw DatabaseError(FAILED + QStringLiteral("Der Fremdschlüssel der Tabelle „") + child +
                                    QStringLiteral("“ passt nicht zur Tabelle „") + parent +
                                    QStringLiteral("“: Die referenzierte Spalte fehlt dort oder ist weder "
                                                   "Primärschlüssel noch eindeutig (UNIQUE).") +
                                    (keys.isEmpty() ? QString() : QStringLiteral("\nBetroffen:") + keys) +
                                    QStringLiteral("\nBitte zuerst den Fremdschlüssel ändern oder entfernen.\n(Original: ") +
                                    e.message() + u')');
            }
            if (!violation)
                continue;
            if (child == target_)
                throw DatabaseError(FAILED + QStringLiteral("FOREIGN KEY constraint failed") + own_violation_text(broken_keys));
            throw DatabaseError(FAILED + QStringLiteral("FOREIGN KEY constraint failed\n\nDatensätze der Tabelle „") +
                                child + QStringLiteral("“ verweisen nach der Änderung auf nicht vorhandene Datensätze "
                                                       "von „") +
                                target_ + QStringLiteral("“."));
        }
    }

    // The first row of the rebuilt table that breaks one of the keys `ids`, in German:
    // "Datensätze der Tabelle „t“ verweisen über „c“ auf nicht vorhandene Datensätze von
    // „p“ (zum Beispiel der Wert 'x')." Empty when the check gives no such row.
    QString own_violation_text(const std::set<qint64>& ids) const
    {
        try {
            for (const Row& r : SqlRunner::run(c_, QStringLiteral("SELECT rowid, \"parent\", fkid FROM "
                                                                  "pragma_foreign_key_check(?)"),
                                               {target_})
                                    .fetchall()) {
                if (!ids.count(r[2].to_int()))
                    continue;
                QStringList columns;
                for (const Row& k : SqlRunner::run(c_, QStringLiteral("SELECT \"from\" FROM pragma_foreign_key_list(?) "
                                                                      "WHERE id = ? ORDER BY seq"),
                                                   {target_, r[2]})
                                        .fetchall())
                    columns << k[0].to_text();
                if (columns.isEmpty())
                    continue;
                QString example;
                const QString rowid = rowid_name(target_);
                if (!r[0].is_null() && !rowid.isEmpty()) {
                    QStringList quoted;
                    for (const QString& column : columns)
                        quoted << quote_identifier(column);
                    const auto values = SqlRunner::run(c_, QStringLiteral("SELECT ") + quoted.join(QStringLiteral(", ")) +
                                                               QStringLiteral(" FROM ") + quote_identifier(target_) +
                                                               QStringLiteral(" WHERE ") + rowid + QStringLiteral(" = ?"),
                                                       {r[0]})
                                            .fetchone();
                    if (values) {
                        QStringList texts;
                        for (const SqlValue& v : values->values())
                            texts << py_repr(value_text(v));
                        example = (texts.size() == 1 ? QStringLiteral(" (zum Beispiel der Wert ")
                                                     : QStringLiteral(" (zum Beispiel die Werte ")) +
                                  texts.join(QStringLiteral(", ")) + u')';
                    }
                }
                return QStringLiteral("\n\nDatensätze der Tabelle „") + target_ + QStringLiteral("“ verweisen über „") +
                       columns.join(QStringLiteral("“, „")) + QStringLiteral("“ auf nicht vorhandene Datensätze von „") +
                       r[1].to_text() + QStringLiteral("“") + example + u'.';
            }
        } catch (const SqliteError& e) {
            log_rebuild.debug(QStringLiteral("Rows breaking keys of %1 not named: %2").arg(target_, e.message()));
        }
        return QString();
    }

    DatabaseManager& db_;
    sqlite3* c_;
    QString table_;
    QString target_;
    QString temp_;
    const std::vector<ColumnInfo>& columns_;
    ProgressCallback progress_;
    ProgressPulse pulse_;
    std::vector<CopyPair> copy_;
    std::vector<StoredObject> own_objects_;
    std::vector<IndexShape> index_shapes_;
    QStringList working_views_;
    std::vector<std::pair<QString, QString>> working_probes_;  // table or view, statement
    std::optional<qint64> old_sequence_;
    std::vector<std::pair<QString, qint64>> orphans_before_;  // other table, orphan rows (-1: no match)
    bool own_probes_worked_ = true;
    std::map<QString, qint64> own_violations_before_;
    bool own_mismatch_before_ = false;
};

}  // namespace

void SchemaReader::rebuild_table(const QString& table_name, const std::vector<ColumnInfo>& new_columns,
                                 const std::optional<std::vector<ForeignKeyInfo>>& new_foreign_keys,
                                 const std::optional<QString>& new_name,
                                 const std::vector<std::pair<QString, QString>>& rename_map,
                                 const std::vector<std::pair<QString, ColumnDisplayFormat>>* display_formats,
                                 const ProgressCallback& progress)
{
    db_._require_open();
    // A live statement would block the DROP of the old table.
    db_.close_cursors();
    std::vector<ForeignKeyInfo> foreign_keys =
        in_declaration_order(new_foreign_keys.value_or(std::vector<ForeignKeyInfo>()));
    const QString target = new_name.value_or(table_name);
    Rebuild rebuild(db_, table_name, target, new_columns, progress);
    const QString temp = rebuild.temp_name();
    // Fails with the value error before anything is read or changed.
    build_ddl(temp, new_columns, foreign_keys);
    // (Outside the mapping of the temporary name below, which would hide it.)
    if (SqlRunner::run(db_.raw_connection(), QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = ? COLLATE NOCASE"),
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
        if (!db_.table_exists(table_name))
            throw DatabaseError(FAILED + QStringLiteral("Tabelle „") + table_name + QStringLiteral("“ nicht gefunden."));
        if (new_name && is_reserved_name(*new_name))
            throw DatabaseError(FAILED + RESERVED_NAME_MESSAGE);
        const TableSchema old = read_table(table_name);
        if (const QString why = refusal(db_.raw_connection(), table_name, old); !why.isEmpty())
            throw DatabaseError(FAILED + why);
        rebuild.build_copy_map(old, rename_map);
        // A key of the table on a column that is renamed goes with the column, as the keys of
        // other tables that point at it do: the caller's list may still name the old column.
        for (ForeignKeyInfo& fk : foreign_keys) {
            const bool kept = std::any_of(new_columns.begin(), new_columns.end(),
                                          [&](const ColumnInfo& c) { return ascii_equals_ci(c.name, fk.from_col); });
            if (!kept) {
                if (const std::optional<QString> now = rebuild.final_name_of(fk.from_col))
                    fk.from_col = *now;
            }
        }
        const CarriedParts carried(table_name, old.create_sql, old.column_names(), new_columns,
                                   [&](const QString& column) { return rebuild.final_name_of(column); });
        // A generated column is not in the caller's list of columns: one that computes
        // with a removed column would silently go with it.
        if (!carried.lost_generated().empty()) {
            const auto& [generated, gone] = carried.lost_generated().front();
            throw DatabaseError(FAILED + QStringLiteral("Die berechnete Spalte „") + generated +
                                QStringLiteral("“ (GENERATED ALWAYS AS …) rechnet mit der Spalte „") + gone +
                                QStringLiteral("“, die es nach der Änderung nicht mehr gibt.\nBitte zuerst die "
                                               "berechnete Spalte ändern oder entfernen (im SQL-Editor)."));
        }
        const QString options = carried.table_options();
        if (options.contains(QLatin1String("STRICT"))) {
            for (const ColumnInfo& c : new_columns) {
                if (!STRICT_TYPES.contains(c.display_type()))
                    throw DatabaseError(FAILED + QStringLiteral("Die Tabelle „") + table_name +
                                        QStringLiteral("“ ist als STRICT angelegt und erlaubt nur die Datentypen "
                                                       "INTEGER, INT, REAL, TEXT, BLOB und ANY.\nDie Spalte „") +
                                        c.name + QStringLiteral("“ hat den Typ ") + c.display_type() + u'.');
            }
        }
        rebuild.preflight();
        const QString final_ddl = build_table_ddl(temp, new_columns, foreign_keys, carried.column_suffixes(),
                                                  carried.generated_columns(), carried.constraints(), options);
        QString interim_ddl = final_ddl;
        if (rebuild.renames_columns()) {
            const std::vector<ColumnInfo> interim = rebuild.interim_columns();
            const CarriedParts interim_parts(table_name, old.create_sql, old.column_names(), interim,
                                             [&](const QString& column) { return rebuild.new_name_of(column); });
            interim_ddl = build_table_ddl(temp, interim, rebuild.interim_keys(foreign_keys),
                                          interim_parts.column_suffixes(), interim_parts.generated_columns(),
                                          interim_parts.constraints(), options);
        }
        rebuild.read_old_state();
        rebuild.run(final_ddl, interim_ddl, display_formats);
    } catch (const SqliteError& e) {
        log_rebuild.debug(QStringLiteral("Rebuild of %1 failed: %2").arg(table_name, e.message()));
        // A lock, a full disk or a read-only file is no fault of the new structure: said in
        // German, with SQLite's words behind. Failures of the structure keep SQLite's text.
        switch (e.code() & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_READONLY:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
            throw failure(DatabaseManager::error_message(e.code() & 0xFF, e.message()));
        default:
            throw failure(e.message());
        }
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
