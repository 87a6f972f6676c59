#pragma once
#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "database/connection.h"
#include "database/schema.h"
#include "database/sql_value.h"

// Display text of a NULL cell.
inline const QString NULL_PLACEHOLDER = QStringLiteral("∅ NULL");
// Rows per page.
constexpr int PAGE_SIZE_DEFAULT = 500;
// Undo entries kept; the oldest is dropped beyond this.
constexpr int UNDO_LIMIT = 50;

// Fixed-point text of `v` rounded to `digits` places, ties to even on the exact binary
// value; without decimals for `digits` <= 0 (negative: to tens, hundreds, …).
QString display_rounded_text(double v, int digits);

// One table or view of the open database, page by page. Rows are identified by
// SQLite's rowid; every cell edit is written and committed at once. A phantom row
// after the loaded rows collects the values of a new row until it is stored.
//
// The constructor reads nothing: connect error_occurred and the other signals first,
// then call reload() for the first read, so that its errors reach the handlers.
class TableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    TableModel(DatabaseManager& db, const QString& table_name, int page_size = PAGE_SIZE_DEFAULT,
               bool force_readonly = false, QObject* parent = nullptr);

    // --- Qt overrides ---
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // --- state ---
    bool is_readonly() const;
    int current_page() const { return _current_page; }
    int page_count() const;
    qint64 total_rows() const { return _total_rows; }
    int page_size() const { return _page_size; }
    const QString& table_name() const { return _table_name; }
    const std::optional<TableSchema>& schema() const { return _schema; }
    std::optional<int> sort_column() const { return _sort_column; }
    Qt::SortOrder sort_order() const { return _sort_order; }
    std::optional<int> filter_column() const { return _filter_col; }
    const QString& filter_text() const { return _filter_text; }
    // False already while the phantom row is being removed (views react to the removal).
    bool has_pending_row() const { return _has_phantom && !_removing_phantom; }
    // Number of loaded rows (the phantom row not counted).
    int loaded_rows() const { return static_cast<int>(_data.size()); }

    // --- undo ---
    bool can_undo() const { return !_undo_stack.empty(); }
    // Undoes the newest cell edit; the status text, or empty when nothing was undone.
    QString undo_last();

    // --- paging, filter, reload ---
    void go_to_page(int page);
    void next_page();
    void prev_page();
    // column none or an empty text: no filter.
    void set_filter(std::optional<int> column, const QString& text);
    // Schema and current page again; drops the phantom row and the undo history.
    void reload();

    // --- rows ---
    void add_empty_row();
    // Model row indexes (0-based); the phantom row may be among them.
    bool delete_rows(const std::vector<int>& rows);
    bool commit_pending_row();
    void discard_pending_row();
    std::optional<qint64> get_rowid(int row) const;
    QStringList get_columns() const { return _headers; }
    // Every row matching the filter in the current sort order, without paging and
    // without the rowid; empty on any failure.
    std::vector<std::vector<SqlValue>> get_all_rows() const;
    // The rows of get_all_rows one at a time, for exports of large tables: each call
    // fills `row` and gives true, false after the last row. Opening the query throws
    // DatabaseError; a failure while reading is thrown by the call that meets it.
    std::function<bool(std::vector<SqlValue>& row)> stream_all_rows() const;

    // Sees every statement the model sends, before it is sent (diagnostics, tests).
    void set_sql_observer(std::function<void(const QString&)> observer) { _sql_observer = std::move(observer); }

signals:
    void error_occurred(const QString& text);
    void row_count_changed(qint64 count);
    void data_modified();
    void pending_row_incomplete(const QStringList& names);

private:
    struct UndoEntry {
        qint64 rowid = 0;
        QString column;
        SqlValue previous;
    };
    struct CountKey {
        QString table;
        bool readonly = false;
        std::optional<int> filter_col;
        QString filter_text;
        QStringList headers;
        bool operator==(const CountKey&) const = default;
    };
    // Cached per column at schema read, so data() does no lookups.
    struct ColumnFormat {
        bool numeric = false;  // a display format applies
        std::optional<int> round;
        QString symbol;
        QString header;   // display text, "🔗 " before foreign-key columns
        QString tooltip;  // foreign-key tool tip, empty otherwise
    };

    void _read_schema();
    // Base query with filter (and sort when asked), parameters into `params`.
    QString _build_query(bool with_sort, std::vector<SqlValue>& params) const;
    qint64 _row_count();
    // Reads the current page; false (and error_occurred) on a database error.
    bool _load_page();
    void _reset_and_load();
    bool _filter_active() const;
    bool _sort_active() const;
    void _invalidate_count() { _count_cache_key.reset(); _count_cache_value.reset(); }
    QString _display_text(int col, const SqlValue& v) const;
    const QString& _rowid_expr() const { return _rowid_name; }
    void _observe(const QString& sql) const;
    void _drop_undo_entries(const std::set<qint64>& rowids);
    // Indexes (and names into `names`) of required columns still empty in the phantom row.
    std::set<int> _missing_required(QStringList& names) const;

    DatabaseManager& _db;
    QString _table_name;
    int _page_size;
    bool _force_readonly;
    int _current_page = 0;
    qint64 _total_rows = 0;
    QStringList _headers;
    std::vector<std::optional<qint64>> _rowids;
    std::vector<std::vector<SqlValue>> _data;
    bool _has_phantom = false;
    bool _removing_phantom = false;
    std::vector<std::optional<SqlValue>> _pending_values;  // by column; none = not typed
    std::set<int> _missing_required_cols;
    std::optional<int> _sort_column;
    Qt::SortOrder _sort_order = Qt::AscendingOrder;
    std::optional<int> _filter_col;
    QString _filter_text;
    std::optional<CountKey> _count_cache_key;
    std::optional<qint64> _count_cache_value;
    std::optional<TableSchema> _schema;
    std::vector<UndoEntry> _undo_stack;
    std::vector<ColumnFormat> _formats;
    // The name under which the rowid is read: "rowid", or an alias when a column
    // of the table is itself called rowid; empty when no alias is free.
    QString _rowid_name = QStringLiteral("rowid");
    std::function<void(const QString&)> _sql_observer;
};
