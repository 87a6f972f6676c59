#pragma once
// The steps of SchemaReader::rebuild_table (schema_rebuild.cpp): the copy of the rows and
// the column renames (schema_rebuild_copy.cpp), the indexes, triggers, views and display
// settings that come back (schema_rebuild_objects.cpp) and the foreign-key checks
// (schema_rebuild_keys.cpp).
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

namespace rebuild_support {

using sql_text::CarriedParts;
using sql_text::mentions;
using sql_text::update_of_columns;

inline const Logger log_rebuild(QStringLiteral("kalvento.database.schema"));

inline const QString FAILED = QStringLiteral("Schema-Änderung fehlgeschlagen: ");
inline const QString COLUMN_META_TABLE = QStringLiteral("__vantora_column_meta");
inline const QStringList STRICT_TYPES = {QStringLiteral("INT"),  QStringLiteral("INTEGER"), QStringLiteral("REAL"),
                                         QStringLiteral("TEXT"), QStringLiteral("BLOB"),    QStringLiteral("ANY")};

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
        : _db(db), _raw(db.raw_connection()), _table(table), _target(target), _temp(QStringLiteral("__rebuild_") + table + QStringLiteral("_tmp")),
          _columns(columns), _progress(progress), _pulse(progress)
    {
    }

    QString temp_name() const { return _temp; }

    void build_copy_map(const TableSchema& old, const std::vector<std::pair<QString, QString>>& rename_map);

    bool renames_columns() const;

    // The new columns under their names until the column renames.
    std::vector<ColumnInfo> interim_columns() const;

    std::vector<ForeignKeyInfo> interim_keys(std::vector<ForeignKeyInfo> keys) const;

    void preflight();

    // Everything that must be known of the old state before it changes.
    void read_old_state();

    // Rows of `table` that violate one of its own keys, counted per key. A key is known by
    // its referenced table and column lists, so that the count before the rebuild (old
    // names carried to the new ones, `before`) meets the count after it. Throws SqliteError
    // when a key does not match its referenced table.
    std::map<QString, qint64> own_violations(const QString& table, bool before,
                                             std::map<qint64, QString>* signatures = nullptr) const;

    // `final_ddl` is the new table as it will stand; it is only compiled, so that SQLite
    // judges the definition itself. `interim_ddl` builds it with renamed columns under
    // their old names.
    void run(const QString& final_ddl, const QString& interim_ddl,
             const std::vector<std::pair<QString, ColumnDisplayFormat>>* formats);

    // The new column that receives an old column's values, under its name until the
    // column renames, or none.
    std::optional<QString> new_name_of(const QString& old_column) const;

    // The same under the column's final name.
    std::optional<QString> final_name_of(const QString& old_column) const;

private:
    void pulse() { _pulse.pulse_if_due(); }

    // After a failure that the rebuild goes on from: an interruption, a full disk or an I/O
    // error makes SQLite roll back the whole transaction, and what would run next would
    // change the old table outside of it.
    void rethrow_if_transaction_lost() const;

    // INSERT … SELECT of the kept columns. With a progress callback the rows go in pieces
    // of rowids, pulsing between them; a table without a rowid name free of its columns
    // goes in one statement.
    void copy_rows();

    // A name of the table's rowid that none of its columns takes; empty for a table
    // without rowid.
    QString rowid_name(const QString& table) const;

    QString interim_of(const QString& target) const;

    const CopyPair* copy_of(const QString& target) const;

    // Runs one stored or generated object definition inside a savepoint; an object that
    // SQLite refuses, or that fails `verify`, is left out and logged.
    template <typename Verify>
    void create_object(const QString& kind, const QString& name, const QString& sql, Verify verify)
    {
        Transaction item = _db.transaction();
        std::optional<QString> error;
        try {
            SqlRunner::exec(_raw, sql);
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
        log_rebuild.debug(QStringLiteral("Rebuild of %1 leaves out %2 %3: %4").arg(_table, kind, name, *error));
    }

    void recreate_indexes();

    // The table's triggers come back as they were stored; the column renames then carry
    // them along, and verify_own_triggers() refuses one that no longer fits.
    void recreate_triggers();

    static DatabaseError trigger_lost(const QString& trigger, const QString& host, const QString& original);

    // Names of the triggers of `host` (a table or view), in catalog order; with `about`
    // only those whose text names that table.
    QStringList triggers_of(const QString& host, const QStringList& about = {}) const;

    // The trigger among `candidates` that alone makes one of `probes` fail to compile:
    // each is tried with the others dropped inside a savepoint that is rolled back.
    std::optional<QString> culprit(const QStringList& candidates, const QStringList& probes);

    // Every trigger of the table must still fit it: one that reacts to a column that is
    // gone, or whose statements no longer compile, fails the rebuild by its name.
    void verify_own_triggers();

    // Renames the columns built under their old names (see build_copy_map) by SQLite's
    // ALTER TABLE … RENAME COLUMN, which rewrites views, triggers, indexes and the keys of
    // other tables that name them. Names that would meet on the way go by a scratch name.
    void rename_columns();

    // Runs a modern ALTER TABLE … RENAME. SQLite refuses it while any view or trigger of the
    // schema does not compile: such an object is set aside (dropped and kept in `set_aside`)
    // and the statement tried again.
    void alter_around_broken(const QString& sql, std::vector<StoredObject>& set_aside);

    // The stored texts of objects set aside, each run as one prepared statement.
    void restore(const std::vector<StoredObject>& set_aside);

    // The modern rename carries the new name into views, triggers and other tables' keys,
    // but SQLite refuses it while any view or trigger of the schema does not compile. The
    // checks above have passed, so such an object was broken before: it is set aside for
    // the rename and stored again unchanged.
    void rename_to_target();

    // The view or trigger named by SQLite's "error in view v: …" or
    // "error in trigger t after rename: …"; the longest name wins.
    std::optional<StoredObject> blocking_object(const QString& message) const;

    // The display settings of the columns: replaced by `formats` when given, else those of
    // renamed columns move to the new names. A file without the metadata table has none.
    void store_formats(const std::vector<std::pair<QString, ColumnDisplayFormat>>* formats);

    // AUTOINCREMENT keeps its high-water mark: ids of deleted rows are not handed out again.
    void keep_sequence();

    bool uses_autoincrement() const;

    void check_other_triggers();

    void check_views();

    // The keys of `child` that point at `parent`, one line each: "„c“.„x“ → „p“.„y“".
    QStringList key_lines(const QString& child, const QString& parent) const;

    // Tables other than the rebuilt one whose keys point at it.
    QStringList child_tables() const;

    // Rows of `child` whose key to the rebuilt table points nowhere; throws SqliteError
    // when the key does not match the table at all.
    qint64 orphans_of(const QString& child) const;

    // Orphans that other tables held before the rebuild (-1: their key did not match).
    void count_orphans_before();

    // The rebuilt table's own keys, and every key elsewhere that points at it. Rows of
    // other tables that pointed nowhere before, and keys that did not match before, are
    // not this rebuild's doing.
    void check_foreign_keys();

    // The first row of the rebuilt table that breaks one of the keys `ids`, in German:
    // "Datensätze der Tabelle „t“ verweisen über „c“ auf nicht vorhandene Datensätze von
    // „p“ (zum Beispiel der Wert 'x')." Empty when the check gives no such row.
    QString own_violation_text(const std::set<qint64>& ids) const;

    DatabaseManager& _db;
    sqlite3* _raw;  // the manager's connection
    QString _table;
    QString _target;
    QString _temp;
    const std::vector<ColumnInfo>& _columns;
    ProgressCallback _progress;
    ProgressPulse _pulse;
    std::vector<CopyPair> _copy;
    std::vector<StoredObject> _own_objects;
    std::vector<IndexShape> _index_shapes;
    QStringList _working_views;
    std::vector<std::pair<QString, QString>> _working_probes;  // table or view, statement
    std::optional<qint64> _old_sequence;
    std::vector<std::pair<QString, qint64>> _orphans_before;  // other table, orphan rows (-1: no match)
    bool _own_probes_worked = true;
    std::map<QString, qint64> _own_violations_before;
    bool _own_mismatch_before = false;
};

}  // namespace rebuild_support
