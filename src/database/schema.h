#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "database/progress.h"

class DatabaseManager;
struct ColumnDisplayFormat;

struct ColumnInfo {
    int cid = 0;
    QString name;
    QString type = QStringLiteral("TEXT");
    bool not_null = false;
    std::optional<QString> default_value;
    int primary_key = 0;
    bool unique = false;
    std::optional<int> display_round;
    QString display_symbol;
    QString fk_label_cols;

    bool is_primary_key() const { return primary_key > 0; }
    QString display_type() const;   // type in upper case, "TEXT" when empty
    QString diagram_label() const;  // "DATE (TEXT)" for DATE
};

struct ForeignKeyInfo {
    int id = 0;
    int seq = 0;
    QString table;
    QString from_col;
    std::optional<QString> to_col;
    QString on_update = QStringLiteral("NO ACTION");
    QString on_delete = QStringLiteral("NO ACTION");
};

struct TableSchema {
    QString name;
    std::vector<ColumnInfo> columns;
    std::vector<ForeignKeyInfo> foreign_keys;
    QString create_sql;
    bool is_view = false;

    std::vector<ColumnInfo> primary_key_columns() const;
    bool is_without_rowid() const;
    const ColumnInfo* column_by_name(const QString& name) const;
    QStringList column_names() const;
};

// The text written after DEFAULT for a default as SQLite reports it: literals unchanged,
// an expression (reported without its parentheses) in parentheses again.
QString default_clause_sql(const QString& default_value);

// Foreign-key records grouped into keys (pairs of one key in seq order), keys in the
// order of their first record.
std::vector<std::vector<ForeignKeyInfo>> group_foreign_keys(const std::vector<ForeignKeyInfo>& foreign_keys);

// build_ddl with additions the records cannot hold: text appended to the line of the
// column at the same index (a COLLATE clause), whole column definitions after the
// columns (generated columns), table constraints after the keys and table options after
// the closing parenthesis ("STRICT", "WITHOUT ROWID"; a table without rowid has no
// AUTOINCREMENT key).
QString build_table_ddl(const QString& table, const std::vector<ColumnInfo>& columns,
                        const std::vector<ForeignKeyInfo>& foreign_keys, const QStringList& column_suffixes,
                        const QStringList& extra_columns, const QStringList& extra_constraints,
                        const QString& table_options = QString());

// CREATE TABLE text for a copy of a table under a new name: build_ddl of its records plus
// what its stored text holds beyond them (CHECK and multi-column UNIQUE constraints,
// collations, generated columns), so the copy has every column and rule of the source.
QString build_copy_ddl(const QString& new_name, const TableSchema& source);

// Name → schema in reading order (tables first, then views).
using SchemaMap = std::vector<std::pair<QString, TableSchema>>;

// What the main schema keeps under a name.
enum class TableKind {
    Missing,   // no table or view of that name
    Table,     // an ordinary table, WITHOUT ROWID too
    View,      // a view, a saved query's view too
    Virtual,   // a virtual table (FTS5, R*Tree, …): its module owns its structure
    Shadow,    // a table in which a virtual table keeps its data
    Internal,  // an ordinary table the program or SQLite keeps for itself (is_internal_object)
};

// The object counts of the database information; none where they could not be read.
struct CatalogCounts {
    std::optional<qint64> user_tables;  // tables that are no internal objects
    std::optional<qint64> views;        // all views, those of saved queries too
    std::optional<qint64> indexes;      // indexes SQLite does not make for constraints
    std::optional<qint64> saved_queries;
    // The program's metadata tables ("__vantora_") in ascending order with their row counts.
    std::vector<std::pair<QString, std::optional<qint64>>> metadata_tables;
};

// The library's and the file's settings that the database information shows; none where
// they could not be read.
struct FileSettings {
    std::optional<QString> sqlite_version;
    std::optional<bool> foreign_keys;
    std::optional<QString> page_size;  // bytes
    std::optional<QString> page_count;
    std::optional<QString> journal_mode;  // as SQLite writes it
};

// A foreign key of another table that points at a table and whose ON DELETE action changes
// rows there, with the number of rows whose key columns are all set.
struct DeleteDependent {
    QString table;
    QString on_delete;  // upper case: CASCADE, SET NULL or SET DEFAULT
    qint64 rows = 0;
};

class SchemaReader {
public:
    explicit SchemaReader(DatabaseManager& db) : _db(db) {}

    TableSchema read_table(const QString& name);
    TableSchema read_view(const QString& name);
    SchemaMap get_all_schemas();
    qint64 get_row_count(const QString& name);

    // Catalog reads (schema_catalog.cpp); they throw DatabaseError unless said otherwise.
    TableKind table_kind(const QString& name);
    // The table's CREATE text as stored; empty when there is no such table.
    QString stored_create_sql(const QString& table);
    // The table's generated columns, which read_table does not list.
    QStringList generated_columns(const QString& table);
    // Every index name, those SQLite makes for constraints too.
    QStringList index_names();
    // (table, column) of every table column that a unique, non-partial index covers alone:
    // a one-column UNIQUE constraint, a CREATE UNIQUE INDEX over that column, a one-column
    // primary key that is no rowid alias. Ordered by table name.
    std::vector<std::pair<QString, QString>> unique_index_columns();
    // Never throws: a count it cannot read stays none.
    CatalogCounts catalog_counts();
    // Never throws: a setting it cannot read stays none.
    FileSettings file_settings();
    // The keys of other tables that deleting rows of `table` would act on (those that find
    // rows), in the order of the tables and their keys.
    std::vector<DeleteDependent> delete_dependents(const QString& table);
    // Whether the table or view holds a row.
    bool has_rows(const QString& name);
    // Throws ValueError "Mindestens eine Spalte erforderlich." without columns.
    static QString build_ddl(const QString& table, const std::vector<ColumnInfo>& columns,
                             const std::vector<ForeignKeyInfo>& foreign_keys = {});
    // Changes a table's structure in one transaction that keeps its rows (schema_rebuild.cpp).
    // rename_map: new column name → old column name. display_formats, when given, replace
    // the table's stored column display settings inside the same transaction. progress is
    // called now and then while the table still stands as it was (its rows are then copied
    // in pieces); it may read the database, never change it.
    void rebuild_table(const QString& table_name, const std::vector<ColumnInfo>& new_columns,
                       const std::optional<std::vector<ForeignKeyInfo>>& new_foreign_keys = std::nullopt,
                       const std::optional<QString>& new_name = std::nullopt,
                       const std::vector<std::pair<QString, QString>>& rename_map = {},
                       const std::vector<std::pair<QString, ColumnDisplayFormat>>* display_formats = nullptr,
                       const ProgressCallback& progress = {});

private:
    DatabaseManager& _db;
};
