#pragma once
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "database/errors.h"
#include "database/sql_utils.h"
#include "database/sql_value.h"

struct sqlite3;
struct sqlite3_stmt;

// One result row: values by position and by column name (ASCII case ignored, first match).
class Row {
public:
    Row() = default;
    Row(std::shared_ptr<const QStringList> columns, std::vector<SqlValue> values)
        : columns_(std::move(columns)), values_(std::move(values)) {}
    int size() const { return static_cast<int>(values_.size()); }
    const SqlValue& operator[](int i) const { return values_.at(static_cast<size_t>(i)); }
    // Throws DatabaseError for a name the row does not have.
    const SqlValue& operator[](const QString& name) const;
    bool has(const QString& name) const;
    const std::vector<SqlValue>& values() const { return values_; }
    QStringList columns() const { return columns_ ? *columns_ : QStringList(); }

private:
    std::shared_ptr<const QStringList> columns_;
    std::vector<SqlValue> values_;
};

// Parameters of execute/fetch: positional values, or name (without ":", "@", "$") → value.
class Params {
public:
    Params() = default;
    Params(std::initializer_list<SqlValue> values) : positional_(values) {}
    Params(std::vector<SqlValue> values) : positional_(std::move(values)) {}
    static Params named(std::vector<std::pair<QString, SqlValue>> values)
    {
        Params p;
        p.named_ = std::move(values);
        p.is_named_ = true;
        return p;
    }
    bool is_named() const { return is_named_; }
    const std::vector<SqlValue>& positional() const { return positional_; }
    const std::vector<std::pair<QString, SqlValue>>& named_values() const { return named_; }

private:
    std::vector<SqlValue> positional_;
    std::vector<std::pair<QString, SqlValue>> named_;
    bool is_named_ = false;
};

// A statement that has been run up to its first row. Movable, not copyable;
// finalizes the statement when destroyed or exhausted.
class Cursor {
public:
    Cursor() = default;
    Cursor(Cursor&&) noexcept;
    Cursor& operator=(Cursor&&) noexcept;
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
    ~Cursor();

    // Result column names; empty for a statement without result columns.
    const QStringList& columns() const;
    // Next row or none; a failure while stepping throws SqliteError (SQLite's own message).
    std::optional<Row> fetchone();
    std::vector<Row> fetchmany(int n);
    std::vector<Row> fetchall();
    // Rows changed by INSERT/UPDATE/DELETE/REPLACE; -1 for every other statement.
    qint64 rowcount() const { return rowcount_; }
    qint64 lastrowid() const { return lastrowid_; }
    // Finalizes the statement early (releases locks).
    void close();

private:
    friend class SqlRunner;
    sqlite3_stmt* stmt_ = nullptr;
    sqlite3* db_ = nullptr;
    std::shared_ptr<const QStringList> columns_ = std::make_shared<QStringList>();
    bool has_row_ = false;
    qint64 rowcount_ = -1;
    qint64 lastrowid_ = 0;
};

// The one statement runner over a raw connection: prepares exactly one statement, binds
// parameters, opens the deferred BEGIN before INSERT/UPDATE/DELETE/REPLACE, steps to the
// first row. Throws SqliteError with SQLite's code and message, or a misuse
// SqliteError (code -1) for a call that is wrong in itself.
class SqlRunner {
public:
    static Cursor run(sqlite3* db, const QString& sql, const Params& params = {});
    // Runs one statement to its end and discards rows.
    static void exec(sqlite3* db, const QString& sql, const Params& params = {});
};

struct SavedQuery {
    qint64 id = 0;
    QString name;
    QString sql;
    std::optional<QString> qbe_state;
    QString created;
};

struct ImportSpec {
    qint64 id = 0;
    QString name;
    QString spec;
    QString created;
};

struct ColumnDisplayFormat {
    std::optional<int> display_round;
    QString display_symbol;
    QString fk_label_cols;
};
// Ordered column name → settings (order of insertion is kept).
using ColumnDisplayFormats = std::vector<std::pair<QString, ColumnDisplayFormat>>;

struct ForeignView {
    QString name;
    QString sql;
};

class DatabaseManager {
public:
    DatabaseManager();
    ~DatabaseManager();
    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    // --- connection (connection.cpp) ---
    bool is_open() const { return open_; }
    std::optional<QString> path() const { return path_; }
    QString filename() const;
    QString filepath() const;
    sqlite3* raw_connection() const { return db_; }

    void open(const QString& path);
    void create(const QString& path);
    void close();
    void save_as(const QString& new_path);

    Cursor execute(const QString& sql, const Params& params = {});
    std::vector<Row> fetch_all(const QString& sql, const Params& params = {});
    std::optional<Row> fetch_one(const QString& sql, const Params& params = {});
    void commit();
    void rollback();
    bool in_transaction() const;
    QString resolve_view_aliases(const QString& sql) const;

    QStringList get_tables();
    QStringList get_user_views();
    QStringList get_query_views();
    std::vector<ForeignView> get_foreign_views();
    bool table_exists(const QString& name);
    std::pair<bool, QString> name_available(const QString& name, const QString& ignore_type = QString());

    // German text for a SQLite message (fragment table), or the message unchanged.
    static QString _translate(const QString& sqlite_message);
    // DatabaseError text for a SQLite failure by its primary result code.
    static QString error_message(int code, const QString& sqlite_message);

    void _require_open() const;

    // --- metadata, saved queries and views (connection_metadata.cpp) ---
    std::vector<SavedQuery> get_saved_queries();
    void save_query(const QString& name, const QString& sql, const std::optional<QString>& qbe_state = std::nullopt);
    void delete_query(const QString& name);
    std::vector<ImportSpec> get_import_specs();
    void save_import_spec(const QString& name, const QString& spec_json);
    void delete_import_spec(const QString& name);
    ColumnDisplayFormats get_column_display_formats(const QString& table);
    void save_column_display_formats(const QString& table, const ColumnDisplayFormats& formats);
    void create_view_from_select(const QString& name, const QString& sql, bool replace = false);
    void create_table_from_select(const QString& name, const QString& sql);
    void drop_view(const QString& name);
    void rename_view(const QString& old_name, const QString& new_name);
    void adopt_view(const QString& view_name);
    void _ensure_metadata_schema(bool strict);
    void _rebuild_missing_views();
    void _sync_query_view(const QString& name, const QString& sql);

    // --- scripts (connection_script.cpp) ---
    QStringList validate_script(const QString& script);
    std::vector<ScriptLogEntry> run_script(const QString& script);

private:
    void _connect(const QString& path);
    std::vector<std::pair<QString, QString>> view_alias_map() const;

    sqlite3* db_ = nullptr;
    std::optional<QString> path_;
    bool open_ = false;
};
