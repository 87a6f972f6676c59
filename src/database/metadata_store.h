#pragma once
#include <QString>
#include <optional>
#include <utility>
#include <vector>

class DatabaseManager;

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

// The metadata store over one manager's connection: saved queries with their views, import
// specifications and column display formats in the program's own tables, and the views and
// tables made from a query. Reached by DatabaseManager::metadata(); it works through the
// manager's public calls, on the manager's thread.
// The writes of this class commit their own work and refuse with DatabaseError while
// the caller has a transaction pending, except create_view_from_select, whose view
// becomes part of a pending transaction.
class MetadataStore {
public:
    explicit MetadataStore(DatabaseManager& db) : _db(db) {}
    MetadataStore(const MetadataStore&) = delete;
    MetadataStore& operator=(const MetadataStore&) = delete;

    // --- saved queries ---
    std::vector<SavedQuery> get_saved_queries();
    // Stores or replaces a saved query (of exactly that name) and renews its view; refuses
    // (DatabaseError) the name of a table or view and a name that differs from another
    // saved query's only in ASCII letter case (SQLite reads their views as one). A query
    // whose view would read itself, directly or through other saved queries or views, is
    // refused with QueryReadsItselfError; a query stored before under the name stays as it was.
    void save_query(const QString& name, const QString& sql, const std::optional<QString>& qbe_state = std::nullopt);
    // Gives a saved query a new name (also one in other letter case) with its view, in one
    // step; refuses as save_query does and when there is no query `old_name`.
    void rename_query(const QString& old_name, const QString& new_name);
    // Saved queries follow renames of tables and columns. SQLite's ALTER TABLE … RENAME
    // rewrites the saved queries' views but not their stored SQL: read the views' texts
    // before the rename (query name, view text), and after it, inside the same transaction,
    // carry each view's rewritten names into its query's SQL. A query whose SQL cannot take
    // the rewrite is refused with DatabaseError naming it (the caller rolls back).
    std::vector<std::pair<QString, QString>> query_view_texts();
    void follow_query_views(const std::vector<std::pair<QString, QString>>& before);
    // Deletes the saved query and its view in one step: a failure leaves both.
    void delete_query(const QString& name);

    // --- import specifications ---
    std::vector<ImportSpec> get_import_specs();
    void save_import_spec(const QString& name, const QString& spec_json);
    void delete_import_spec(const QString& name);

    // --- column display formats ---
    ColumnDisplayFormats get_column_display_formats(const QString& table);
    void save_column_display_formats(const QString& table, const ColumnDisplayFormats& formats);

    // --- views and tables made from a query ---
    // Both refuse a name with an internal prefix (RESERVED_NAME_MESSAGE).
    void create_view_from_select(const QString& name, const QString& sql, bool replace = false);
    void create_table_from_select(const QString& name, const QString& sql);

    // --- foreign views ---
    void drop_view(const QString& name);
    void rename_view(const QString& old_name, const QString& new_name);
    // Saves the text after the view's AS (a SELECT or WITH … SELECT) as a saved query
    // of the view's name; the view stays beside it.
    void adopt_view(const QString& view_name);

private:
    // DatabaseManager's open() and create() run _ensure_metadata_schema and _rebuild_missing_views.
    friend class DatabaseManager;
    // Throws the DatabaseError of a read-only database when the open one can only be read.
    void _refuse_read_only();
    // --- metadata tables and saved-query views ---
    void _ensure_metadata_schema(bool strict);
    void _rebuild_missing_views();
    void _sync_query_view(const QString& name, const QString& sql);
    enum class ViewRenewal { Made, None, ReadsItself };
    // Drops and re-creates the view of a saved query inside the caller's transaction (which
    // the caller rolls back when the view would read itself). A text that gives no view
    // (a parameter, not one SELECT, a CREATE that SQLite refuses) leaves none.
    ViewRenewal _renew_query_view(const QString& name, const QString& sql);
    static QString _reads_itself_message(const QString& name, bool kept_previous);
    // --- saved queries ---
    // Stores the row and renews the view as one step; throws QueryReadsItselfError, changing
    // nothing, when the view would read itself (`replaces`: an older version of the query stays).
    void _store_query(const QString& name, const QString& sql, const std::optional<QString>& qbe_state, bool replaces);
    // Why a saved query may not take `name` (a table, a view, another query in other letter
    // case than `except`), or none.
    std::optional<QString> _query_name_refusal(const QString& name, const QString& except);

    DatabaseManager& _db;
};
