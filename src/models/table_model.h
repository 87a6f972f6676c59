#pragma once
#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "database/connection.h"
#include "database/schema.h"
#include "database/sql_value.h"
#include "models/table_model_worker.h"

// Display text of a NULL cell.
inline const QString NULL_PLACEHOLDER = QStringLiteral("∅ NULL");
// Rows per page.
constexpr int PAGE_SIZE_DEFAULT = 500;
// Undo entries kept; the oldest is dropped beyond this.
constexpr int UNDO_LIMIT = 50;

// Whether the text of a failed write says that another connection held the database's lock
// (or that the wait for it was ended): what was typed is kept for another try.
bool is_lock_refusal(const QString& error_text);


// One table or view of the open database, page by page. Rows are identified by
// SQLite's rowid; every cell edit is written and committed at once. A phantom row
// after the loaded rows collects the values of a new row until it is stored.
//
// Pages, counts and the row order are read off the GUI thread by workers on connections
// of their own: a request returns at once and the rows follow (is_loading,
// loading_changed). For a table with rowid a worker records, once per sort and filter,
// the order of all matching rowids; every page is then read by its 500 rowids. Before
// that, the rowids of the first and the last pages are read, so that pages near either
// end come at once while the order is recorded, and a third worker reads further ranges
// of the order meanwhile: ahead of the pages shown, and around a page asked for that no
// range holds, so that no page waits for the whole order. The order is that of "ORDER BY
// column, rowid" (both in the direction of the sort; rowid alone without a sort), and the
// model's own writes keep it exact.
//
// The constructor reads nothing: connect error_occurred and the other signals first,
// then call reload() for the first read, so that its errors reach the handlers.
class TableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    TableModel(DatabaseManager& db, const QString& table_name, int page_size = PAGE_SIZE_DEFAULT,
               bool force_readonly = false, QObject* parent = nullptr);
    ~TableModel() override;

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
    // The page asked for last (its rows may still be on their way).
    int current_page() const { return _current_page; }
    // The page whose rows are held.
    int shown_page() const { return _shown_page; }
    int page_count() const;
    qint64 total_rows() const { return _total_rows; }
    // Whether total_rows holds the count of the current filter (false while it is read).
    bool count_known() const { return _count_known; }
    // A page, the count or the row order is being read.
    bool is_loading() const { return _page_pending || _count_pending || _order_pending; }
    // What the rows shown leave out of a transaction pending on the shared connection. Its
    // changes only that connection sees; long reads (orders, counts, pages by OFFSET) then
    // run on the workers, which see the committed state, and only rows looked up by their
    // rowids are read on the shared connection.
    enum class CommittedView {
        None,   // everything as the shared connection sees it
        Order,  // order, search and count of the committed state; the rows' values as pending
        Rows,   // the rows of the committed state (views and tables without rowid)
    };
    CommittedView committed_view() const { return _committed_view; }
    // The rows of current_page are on their way.
    bool page_loading() const { return _page_pending; }
    // The order of the current sort is being recorded (pages away from either end wait for it).
    bool is_preparing() const { return _order_pending; }
    int page_size() const { return _page_size; }
    const QString& table_name() const { return _table_name; }
    const std::optional<TableSchema>& schema() const { return _schema; }
    std::optional<int> sort_column() const { return _sort_column; }
    Qt::SortOrder sort_order() const { return _sort_order; }
    std::optional<int> filter_column() const { return _filter_col; }
    const QString& filter_text() const { return _filter_text; }
    // False already while the phantom row is being removed (views react to the removal).
    bool has_pending_row() const { return _has_phantom && !_removing_phantom; }
    // Whether a value other than null was typed into the phantom row.
    bool has_pending_values() const;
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
    // Called with true before each write and with false after it (a write may wait for a lock).
    void set_write_observer(std::function<void(bool writing)> observer) { _write_observer = std::move(observer); }

signals:
    void error_occurred(const QString& text);
    void row_count_changed(qint64 count);
    void data_modified();
    void pending_row_incomplete(const QStringList& names);
    // is_loading changed; also after each page that arrived (shown_page may have changed).
    void loading_changed(bool loading);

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
    // Pages of the order read first at either end; pages of a range read while the order is
    // recorded; how near the edge of what is known a page shown has the next range read.
    static constexpr int HEAD_PAGES = 25;
    static constexpr int RANGE_PAGES = 25;
    static constexpr int AHEAD_PAGES = 10;

    // Cached per column at schema read, so data() does no lookups.
    struct ColumnFormat {
        bool numeric = false;  // a display format applies
        std::optional<int> round;
        QString symbol;
        QString header;   // display text, "🔗 " before foreign-key columns
        QString tooltip;  // foreign-key tool tip, empty otherwise
    };

    // --- schema and queries (table_model.cpp, table_model_pages.cpp) ---
    void _read_schema();
    // Rows are read by rowid and paged through the recorded order.
    bool _uses_rowid_order() const;
    // "SELECT … FROM t" with the filter (parameter into `params`).
    QString _select_from(const QString& columns, std::vector<SqlValue>& params) const;
    // " ORDER BY …" of the current sort with its tie-breakers; empty when there is none.
    QString _order_clause() const;
    // The rows of a table with rowid as the workers read them (filter parameter into `params`).
    table_model_detail::RowidQuery _rowid_query(std::vector<SqlValue>& params) const;
    // The rows of the current filter and sort, as pages and exports read them.
    QString _build_query(std::vector<SqlValue>& params) const;
    QString _count_sql(std::vector<SqlValue>& params) const;
    CountKey _count_key() const;
    bool _filter_active() const;
    bool _sort_active() const;
    void _invalidate_count() { _count_cache_key.reset(); _count_cache_value.reset(); }
    QString _display_text(int col, const SqlValue& v) const;
    void _observe(const QString& sql) const;

    // --- loading (table_model_pages.cpp) ---
    // A new sort, filter or schema: page (when it is the first), count and order anew.
    void _start_load();
    // The rows of _current_page: by rowid from the order, or by a query.
    void _request_page();
    // The workers: of pages and counts, of whole orders, of ranges of an order.
    enum class Lane { Pages, Order, Ranges };
    void _post(table_model_detail::LoadJob job, Lane lane = Lane::Pages);
    void _post_order();

    // --- ranges of the order while it is recorded (table_model_known.cpp) ---
    // The rowids of `page` from the stretches of the order read before it.
    std::optional<std::vector<qint64>> _rows_known(int page) const;
    // Reads `page` while the order is being recorded: from the stretches known, or from a
    // range read for it; false when it waits for rows on their way (or, when a range gave
    // nothing, for the order).
    bool _request_page_from_ranges();
    // A stretch of the order read while it is recorded, merged with those it meets.
    struct OrderRange {
        qint64 from = 0;             // position of the first rowid
        std::vector<qint64> rowids;  // in order
        bool to_end = false;         // the order ends with it
        qint64 end() const { return from + static_cast<qint64>(rowids.size()); }
    };
    void _add_range(OrderRange range);
    // The job reading the range for `page` (beside a stretch known, or around the page).
    table_model_detail::LoadJob _range_job(int page) const;
    void _post_range(table_model_detail::LoadJob job, int page);
    // Reads the next stretch ahead of `page` (towards the end, or the start) before it is
    // asked for, when the page lies near the edge of what is known.
    void _read_ahead(int page, bool forward);
    void _on_range_loaded(const table_model_detail::LoadResult& result);
    void _end_ranges();
    // Whether `page` lies so near either end that a range from that end holds it (its rows
    // are read again at once after a write while the order is recorded).
    bool _near_an_end(int page) const;
    void _on_loaded(const table_model_detail::LoadResultPtr& result);
    // The rows of a page a worker read, read again on the shared connection (its values with
    // the changes pending there).
    void _read_again_on_shared(table_model_detail::LoadResult& result);
    void _apply_page(table_model_detail::LoadResult& result);
    void _apply_order(table_model_detail::LoadResult& result);
    // Stores the count (also in the cache); whether it changed.
    bool _set_total(qint64 total);
    void _emit_loading();
    void _stop_loading();
    int _last_page() const { return page_count() - 1; }

    // --- keeping the order exact after the model's writes (table_model_order.cpp) ---
    void _after_write(const std::vector<qint64>& rowids, bool deleted);
    void _place_rows(const std::vector<qint64>& rowids);
    bool _row_matches(qint64 rowid) const;
    // <0, 0 or >0 as row a sorts before, with or after row b by the sort column alone.
    int _compare_sort_values(qint64 a, qint64 b) const;
    bool _sorts_before(qint64 a, qint64 b) const;

    // --- editing (table_model_edit.cpp) ---
    void _drop_undo_entries(const std::set<qint64>& rowids);
    // Indexes (and names into `names`) of required columns still empty in the phantom row.
    std::set<int> _missing_required(QStringList& names) const;
    // The phantom row's values as stored under `rowid` after its insert (`cols`: the columns
    // typed into), or as typed when the row cannot be read back.
    std::vector<SqlValue> _read_back_inserted(qint64 rowid, const std::vector<int>& cols);
    // The values of the row with `rowid` as the file holds them now (its triggers' changes
    // included), without the rowid; none when it cannot be read back.
    std::optional<std::vector<SqlValue>> _read_back_row(qint64 rowid);
    std::optional<QString> _write(const std::function<void()>& writes);
    // One UPDATE of a cell and its commit; gives the row's rowid afterwards.
    qint64 _update_cell(qint64 rowid, const QString& column, const SqlValue& value);
    bool _is_rowid_column(const QString& column) const;
    // A row took another rowid (its INTEGER PRIMARY KEY was edited).
    void _rowid_moved(qint64 from, qint64 to);

    DatabaseManager& _db;
    QString _table_name;
    int _page_size;
    bool _force_readonly;
    int _current_page = 0;
    int _shown_page = 0;
    qint64 _total_rows = 0;
    bool _count_known = false;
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
    std::function<void(bool)> _write_observer;

    // Loading state. A result counts only while its generations are the current ones.
    std::unique_ptr<table_model_detail::LoadWorker> _worker;
    std::unique_ptr<table_model_detail::LoadWorker> _order_worker;
    std::unique_ptr<table_model_detail::LoadWorker> _range_worker;  // reads alone, without the team
    std::shared_ptr<table_model_detail::TeamHolder> _team;  // the workers' shared connections
    quint64 _order_gen = 0;
    quint64 _page_gen = 0;
    quint64 _write_epoch = 0;  // grows with every write of the model
    bool _page_pending = false;    // the rows of _current_page are wanted
    bool _page_in_flight = false;  // a job that reads them is posted
    bool _count_pending = false;
    bool _order_pending = false;
    bool _was_loading = false;
    // The page's rows predate a write: read them again once the order is there.
    bool _page_stale = false;
    // All matching rowids in display order (tables with rowid, once recorded).
    std::shared_ptr<std::vector<qint64>> _order;
    // Rows written while the order was being recorded: placed anew when it arrives.
    std::vector<qint64> _touched;
    // Stretches of the order read while it is recorded (its first and last pages, ranges
    // read since), by position and apart, valid as long as the model wrote nothing after them.
    std::vector<OrderRange> _ranges;
    quint64 _ranges_epoch = 0;
    bool _head_coming = false;  // the job that reads the first pages is on its way
    bool _tail_coming = false;  // the job that reads the last pages is on its way
    bool _order_posted = false;  // the job that records the order is
    // The read of a range on its way (ends_gen of the newest one, the pages it is to hold),
    // the page it was asked for (-1: read ahead), and a page a range did not hold.
    quint64 _ends_gen = 0;
    bool _range_coming = false;
    int _range_page = -1;
    int _range_first_page = 0;
    int _range_last_page = -1;
    bool _page_on_ranges = false;  // the page in flight comes with a range
    std::optional<int> _range_missed_page;
    CommittedView _committed_view = CommittedView::None;
    // The workers could not read what the shared connection sees (a table made in its pending
    // transaction): the current load reads on the shared connection.
    bool _shared_reads = false;
};
