#include "models/table_model.h"

#include <QMetaObject>
#include <algorithm>
#include <memory>

#include "database/errors.h"
#include "database/sql_utils.h"

using table_model_detail::LoadJob;
using table_model_detail::LoadResult;
using table_model_detail::LoadResultPtr;
using table_model_detail::LoadWorker;
using table_model_detail::RowidQuery;

// --- queries -------------------------------------------------------------------

QString TableModel::_select_from(const QString& columns, std::vector<SqlValue>& params) const
{
    QString sql = QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") + quote_identifier(_table_name);
    if (_filter_active()) {
        sql += QStringLiteral(" WHERE CAST(") + quote_identifier(_headers.at(*_filter_col)) +
               QStringLiteral(" AS TEXT) LIKE ?");
        params.emplace_back(QStringLiteral("%") + _filter_text + QStringLiteral("%"));
    }
    return sql;
}

QString TableModel::_order_clause() const
{
    const bool desc = _sort_order == Qt::DescendingOrder;
    const QString dir = desc ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
    if (_uses_rowid_order()) {
        // Equal values keep the order of their rowids, so every read gives the same order.
        if (!_sort_active()) return QStringLiteral(" ORDER BY ") + _rowid_name;
        return QStringLiteral(" ORDER BY ") + quote_identifier(_headers.at(*_sort_column)) + dir + QStringLiteral(", ") +
               _rowid_name + dir;
    }
    if (!_sort_active()) return QString();
    QString clause = QStringLiteral(" ORDER BY ") + quote_identifier(_headers.at(*_sort_column)) + dir;
    // Without rowid, ties are broken by the primary key, or in a view by the other columns.
    if (_schema && !_schema->is_view && _schema->is_without_rowid()) {
        for (const ColumnInfo& c : _schema->primary_key_columns())
            if (c.name != _headers.at(*_sort_column)) clause += QStringLiteral(", ") + quote_identifier(c.name) + dir;
    } else {
        for (int c = 0; c < _headers.size(); ++c)
            if (c != *_sort_column) clause += QStringLiteral(", ") + QString::number(c + 1) + dir;
    }
    return clause;
}

QString TableModel::_build_query(std::vector<SqlValue>& params) const
{
    const QString columns = _uses_rowid_order() ? _rowid_name + QStringLiteral(", *") : QStringLiteral("*");
    return _select_from(columns, params) + _order_clause();
}

QString TableModel::_count_sql(std::vector<SqlValue>& params) const
{
    const QString columns = _uses_rowid_order() ? _rowid_name + QStringLiteral(", *") : QStringLiteral("*");
    return QStringLiteral("SELECT COUNT(*) FROM (") + _select_from(columns, params) + QLatin1Char(')');
}

TableModel::CountKey TableModel::_count_key() const
{
    return CountKey{_table_name, is_readonly(), _filter_col, _filter_text, _headers};
}

RowidQuery TableModel::_rowid_query(std::vector<SqlValue>& params) const
{
    RowidQuery q;
    q.table = quote_identifier(_table_name);
    q.rowid = _rowid_name;
    if (_filter_active()) {
        q.filter = QStringLiteral("CAST(") + quote_identifier(_headers.at(*_filter_col)) + QStringLiteral(" AS TEXT) LIKE ?");
        params.emplace_back(QStringLiteral("%") + _filter_text + QStringLiteral("%"));
    }
    if (_sort_active()) {
        q.key = quote_identifier(_headers.at(*_sort_column));
        q.descending = _sort_order == Qt::DescendingOrder;
    }
    return q;
}

// --- loading -------------------------------------------------------------------

namespace {

QString page_clause(int page_size, int page)
{
    return QStringLiteral(" LIMIT ") + QString::number(page_size) + QStringLiteral(" OFFSET ") +
           QString::number(static_cast<qint64>(page) * std::max(page_size, 0));
}

}  // namespace

void TableModel::_post(LoadJob job, Lane lane)
{
    if (!_db.is_open()) {
        try {
            _db.require_open();
        } catch (const std::exception& e) {
            _stop_loading();
            emit error_occurred(error_text(e));
        }
        return;
    }
    const QString path = _db.filepath();
    // A transaction pending on the shared connection: its changes only that connection sees.
    // Rows by their rowids are read there (a quick lookup); the long reads go to the workers,
    // which see the committed state, so that the window does not wait for them.
    const bool pending = _db.in_transaction();
    const bool lookup = job.query.valid() && (!job.rowids.empty() || (job.head_pages == 0 && job.tail_pages == 0 &&
                                                                      !job.count && !job.order));
    // No file a second connection could open, or the workers failed on what the shared
    // connection sees: the same steps on the shared connection, delivered like the worker's.
    if (path.isEmpty() || path == QLatin1String(":memory:") || (pending && (lookup || _shared_reads))) {
        std::vector<LoadResultPtr> results;
        table_model_detail::Readers readers(_db);
        table_model_detail::run_load_job(
            readers, job, [](bool) { return true; }, [&](LoadResultPtr r) { results.push_back(std::move(r)); });
        for (LoadResultPtr& r : results) {
            r->on_shared = true;
            QMetaObject::invokeMethod(this, [this, r] { _on_loaded(r); }, Qt::QueuedConnection);
        }
        return;
    }
    if (pending) _committed_view = job.query.valid() ? CommittedView::Order : CommittedView::Rows;
    if (_worker && _worker->db_path() != path) {
        // Another file: new workers and a new team for it.
        _worker->request_stop();
        if (_order_worker) _order_worker->request_stop();
        if (_range_worker) _range_worker->request_stop();
        _worker.reset();
        _order_worker.reset();
        _range_worker.reset();
        _team.reset();
    }
    if (!_team) _team = std::make_shared<table_model_detail::TeamHolder>(path, table_model_detail::reader_count() - 1);
    std::unique_ptr<LoadWorker>& worker =
        lane == Lane::Order ? _order_worker : lane == Lane::Ranges ? _range_worker : _worker;
    if (!worker || worker->db_path() != path) {
        worker.reset();
        // Ranges are read beside the order, which holds the team: on one connection.
        worker = std::make_unique<LoadWorker>(path, lane == Lane::Ranges ? nullptr : _team);
        connect(worker.get(), &LoadWorker::loaded, this, &TableModel::_on_loaded, Qt::QueuedConnection);
    }
    worker->post(std::move(job));
}

void TableModel::_stop_loading()
{
    _page_pending = _page_in_flight = _count_pending = _order_pending = false;
    _head_coming = _tail_coming = false;
    _range_coming = _page_on_ranges = false;
    _current_page = _shown_page;
    _emit_loading();
}

void TableModel::_emit_loading()
{
    const bool now = is_loading();
    if (now != _was_loading) {
        _was_loading = now;
        if (_sort_active()) emit headerDataChanged(Qt::Horizontal, *_sort_column, *_sort_column);
    }
    emit loading_changed(now);
}

bool TableModel::_set_total(qint64 total)
{
    const bool changed = !_count_known || total != _total_rows;
    _total_rows = total;
    _count_known = true;
    _count_cache_key = _count_key();
    _count_cache_value = total;
    return changed;
}

void TableModel::_start_load()
{
    if (!_db.is_open() || !_db.in_transaction()) _shared_reads = false;
    _committed_view = CommittedView::None;
    ++_order_gen;
    ++_page_gen;
    _order.reset();
    _touched.clear();
    _end_ranges();
    _head_coming = _tail_coming = false;
    _order_posted = false;
    _page_stale = false;
    _page_pending = _page_in_flight = _count_pending = _order_pending = false;
    if (_order_worker) _order_worker->set_wanted(_order_gen, _page_gen);
    if (_headers.isEmpty()) {
        if (_worker) _worker->set_wanted(_order_gen, _page_gen);
        _emit_loading();
        return;
    }

    LoadJob job;
    job.order_gen = _order_gen;
    job.page_gen = _page_gen;
    job.write_epoch = _write_epoch;
    job.page_size = _page_size;
    const bool cached = _count_cache_key && *_count_cache_key == _count_key() && _count_cache_value;
    if (cached) {
        _total_rows = *_count_cache_value;
        _count_known = true;
        job.total = _total_rows;
        _current_page = std::clamp(_current_page, 0, _last_page());
    } else {
        _count_known = false;
        _count_pending = true;
    }
    _page_pending = true;
    job.wants_page = true;
    job.page = _current_page;
    job.with_rowid = _uses_rowid_order();
    if (!job.with_rowid) {
        job.page_sql = _build_query(job.params);
        if (!cached) {
            std::vector<SqlValue> unused;
            job.count_sql = _count_sql(unused);
        }
        _page_in_flight = true;
        _observe(job.page_sql + page_clause(_page_size, job.page));
        if (!job.count_sql.isEmpty()) _observe(job.count_sql);
        _post(std::move(job));
        _emit_loading();
        return;
    }
    // The first pages of the order come first (the page with them when it lies there); then,
    // on the worker of orders, the count, the last pages and the whole order, which pages
    // near either end do not wait for.
    job.query = _rowid_query(job.params);
    job.head_pages = HEAD_PAGES;
    job.wait_for_team = true;
    _page_in_flight = _current_page < HEAD_PAGES;
    _order_pending = true;
    _head_coming = true;
    _observe(table_model_detail::order_statement(job.query, false, static_cast<qint64>(HEAD_PAGES) * _page_size));
    if (_page_in_flight) _observe(table_model_detail::lookup_statement(job.query) + QStringLiteral("…)"));
    _observe(table_model_detail::count_statement(job.query));
    _observe(table_model_detail::order_statement(job.query, true, static_cast<qint64>(HEAD_PAGES) * _page_size));
    _observe(table_model_detail::order_statement(job.query));
    _post(std::move(job));
    _emit_loading();
}

void TableModel::_post_order()
{
    if (_order_posted || !_order_pending) return;
    _order_posted = true;
    LoadJob job;
    job.order_gen = _order_gen;
    job.page_gen = _page_gen;
    job.write_epoch = _write_epoch;
    job.page_size = _page_size;
    job.query = _rowid_query(job.params);
    // Counted in the snapshot of the last pages, which are counted from the end.
    job.count = true;
    job.tail_pages = HEAD_PAGES;
    job.order = true;
    job.wait_for_team = true;
    _tail_coming = true;
    _post(std::move(job), Lane::Order);
}

void TableModel::_request_page()
{
    ++_page_gen;
    _page_pending = true;
    _page_in_flight = false;
    _page_on_ranges = false;
    _page_stale = false;
    if (_headers.isEmpty()) {
        _stop_loading();
        return;
    }
    const bool with_rowid = _uses_rowid_order();
    if (with_rowid && _order_pending) {
        if (!_request_page_from_ranges()) {
            // The ends or the order on their way send this page's rows.
            if (_worker) _worker->set_wanted(_order_gen, _page_gen);
            _emit_loading();
        }
        return;
    }
    if (with_rowid && !_order) {
        // The order could not be read before: try again from the start.
        _start_load();
        return;
    }
    LoadJob job;
    job.order_gen = _order_gen;
    job.page_gen = _page_gen;
    job.write_epoch = _write_epoch;
    job.page_size = _page_size;
    job.page = _current_page;
    job.wants_page = true;
    job.with_rowid = with_rowid;
    if (with_rowid) {
        const std::vector<qint64>& order = *_order;
        const size_t from = std::min(order.size(), static_cast<size_t>(_current_page) * std::max(_page_size, 0));
        const size_t to = std::min(order.size(), from + static_cast<size_t>(std::max(_page_size, 0)));
        job.rowids.assign(order.begin() + static_cast<std::ptrdiff_t>(from),
                          order.begin() + static_cast<std::ptrdiff_t>(to));
        std::vector<SqlValue> unused;
        job.query = _rowid_query(unused);
        _observe(table_model_detail::lookup_statement(job.query) + QStringLiteral("…)"));
    } else {
        job.page_sql = _build_query(job.params);
        if (_count_known) job.total = _total_rows;
        _observe(job.page_sql + page_clause(_page_size, job.page));
    }
    _page_in_flight = true;
    _post(std::move(job));
    _emit_loading();
}

void TableModel::_on_loaded(const LoadResultPtr& result)
{
    if (!result || result->order_gen != _order_gen) return;
    LoadResult& r = *result;
    const auto retry_page = [this] {
        if (_page_pending && !_page_in_flight) _request_page();
    };
    switch (r.kind) {
    case LoadResult::Kind::Page:
    {
        if (r.page_gen != _page_gen) return;
        _page_in_flight = _page_on_ranges = false;
        if (!r.on_shared && !r.rowids.empty() && _db.is_open() && _db.in_transaction()) _read_again_on_shared(r);
        if (r.write_epoch != _write_epoch) {
            // Read before one of the model's writes: read again from the order or while it
            // is recorded, or once it is there.
            if (_order || _order_pending) {
                _request_page();
                return;
            }
            _page_stale = true;
        }
        const bool forward = r.page >= _shown_page;
        _apply_page(r);
        _page_pending = false;
        if (_count_known) emit row_count_changed(_total_rows);
        if (_order_pending && !_page_stale) _read_ahead(r.page, forward);
        break;
    }
    case LoadResult::Kind::Count:
        // The order, once there, counts its rows itself (the model's writes included).
        if (_uses_rowid_order() && _order && !_order_pending) return;
        _count_pending = false;
        _set_total(r.count);
        if (!_uses_rowid_order() || !_order_pending) _current_page = std::min(_current_page, _last_page());
        emit row_count_changed(_total_rows);
        if (_order_pending) retry_page();  // a page near the end can be asked for now
        break;
    case LoadResult::Kind::Head:
        _head_coming = false;
        if (_order_pending && r.write_epoch == _write_epoch && r.order)
            _add_range(OrderRange{0, *r.order, static_cast<qint64>(r.order->size()) < r.count});
        _post_order();
        retry_page();
        break;
    case LoadResult::Kind::Tail:
        _tail_coming = false;
        if (_order_pending && r.write_epoch == _write_epoch && r.order) {
            // Read last first.
            OrderRange tail{r.count - static_cast<qint64>(r.order->size()), {r.order->rbegin(), r.order->rend()}, true};
            if (_set_total(r.count)) emit row_count_changed(_total_rows);
            if (tail.from >= 0) _add_range(std::move(tail));
        }
        retry_page();
        break;
    case LoadResult::Kind::Range:
        _on_range_loaded(r);
        break;
    case LoadResult::Kind::Done:
        if (r.range) {
            _on_range_loaded(r);
            break;
        }
        // A head or a tail the job did not read (nothing to read) comes no more.
        if (r.head) _head_coming = false;
        if (r.tail) _tail_coming = false;
        _post_order();
        retry_page();
        break;
    case LoadResult::Kind::Order:
        _apply_order(r);
        break;
    case LoadResult::Kind::Failed:
        if (r.ends_gen != 0) {
            // A range not read: the order brings its rows.
            _on_range_loaded(r);
            break;
        }
        if (!r.on_shared && !_shared_reads && _db.is_open() && _db.in_transaction()) {
            // The committed state may lack what the pending transaction made (a table, a
            // column): read as the shared connection sees it.
            _shared_reads = true;
            _start_load();
            return;
        }
        _stop_loading();
        emit error_occurred(r.error);
        return;
    }
    _emit_loading();
}

void TableModel::_read_again_on_shared(LoadResult& r)
{
    LoadJob job;
    job.order_gen = r.order_gen;
    job.page_gen = r.page_gen;
    job.write_epoch = r.write_epoch;
    job.page_size = _page_size;
    job.page = r.page;
    job.wants_page = true;
    job.rowids = r.rowids;
    std::vector<SqlValue> unused;
    job.query = _rowid_query(unused);
    _observe(table_model_detail::lookup_statement(job.query) + QStringLiteral("…)"));
    LoadResultPtr again;
    table_model_detail::Readers readers(_db);
    table_model_detail::run_load_job(
        readers, job, [](bool) { return true; }, [&](LoadResultPtr res) { again = std::move(res); });
    // A failure keeps the rows as the worker read them.
    if (!again || again->kind != LoadResult::Kind::Page) return;
    r.rowids = std::move(again->rowids);
    r.rows = std::move(again->rows);
    r.on_shared = true;
}

void TableModel::_apply_page(LoadResult& r)
{
    // The same rows again (read anew after a write): new values in place, open editors stay.
    bool same_rows = r.page == _shown_page && r.rowids.size() == _rowids.size() && !r.rowids.empty() &&
                     r.rows.size() == _data.size();
    for (size_t i = 0; same_rows && i < r.rowids.size(); ++i)
        same_rows = _rowids[i] && *_rowids[i] == r.rowids[i] && r.rows[i].size() == _data[i].size();
    if (same_rows) {
        _data = std::move(r.rows);
        if (!_data.empty() && columnCount() > 0)
            emit dataChanged(index(0, 0), index(static_cast<int>(_data.size()) - 1, columnCount() - 1));
        return;
    }
    beginResetModel();
    _rowids.clear();
    _rowids.reserve(r.rows.size());
    for (size_t i = 0; i < r.rows.size(); ++i)
        _rowids.emplace_back(i < r.rowids.size() ? std::optional<qint64>(r.rowids[i]) : std::nullopt);
    _data = std::move(r.rows);
    for (std::vector<SqlValue>& row : _data) row.resize(static_cast<size_t>(_headers.size()));
    _shown_page = r.page;
    _current_page = r.page;
    endResetModel();
}

void TableModel::_apply_order(LoadResult& r)
{
    _order_pending = false;
    _count_pending = false;
    _end_ranges();
    _order = std::move(r.order);
    if (!_touched.empty()) {
        std::vector<qint64> touched;
        touched.swap(_touched);
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        _place_rows(touched);
    }
    if (_set_total(static_cast<qint64>(_order->size()))) emit row_count_changed(_total_rows);
    _current_page = std::clamp(_current_page, 0, _last_page());
    // A page looked up on its way comes as it is; any other (one a range was to bring too) is
    // read from the order.
    if (_page_on_ranges) _page_in_flight = _page_on_ranges = false;
    if (!_page_in_flight && (_page_pending || _page_stale || _current_page != _shown_page)) _request_page();
}

// --- paging, sorting, filtering ---------------------------------------------

void TableModel::go_to_page(int page)
{
    const int target = std::clamp(page, 0, page_count() - 1);
    if (target == _current_page) return;
    _current_page = target;
    _request_page();
}

void TableModel::next_page() { go_to_page(_current_page + 1); }
void TableModel::prev_page() { go_to_page(_current_page - 1); }

void TableModel::sort(int column, Qt::SortOrder order)
{
    // The other direction of the recorded order is that order reversed (ties included).
    const bool reverse = _uses_rowid_order() && _order && !_order_pending && _sort_active() &&
                         *_sort_column == column && _sort_order != order;
    _sort_column = column;
    _sort_order = order;
    _current_page = 0;
    if (reverse) {
        ++_order_gen;
        std::reverse(_order->begin(), _order->end());
        _request_page();
        return;
    }
    _start_load();
}

void TableModel::set_filter(std::optional<int> column, const QString& text)
{
    if (!column || text.isEmpty()) {
        _filter_col.reset();
        _filter_text.clear();
    } else {
        _filter_col = column;
        _filter_text = text;
    }
    _invalidate_count();
    _current_page = 0;
    _start_load();
}

void TableModel::reload()
{
    const QStringList before = _headers;
    beginResetModel();
    _invalidate_count();
    _has_phantom = false;
    _pending_values.clear();
    _missing_required_cols.clear();
    // Rowids can change under a rebuild or re-import: old entries could hit other rows.
    _undo_stack.clear();
    _read_schema();
    if (_filter_col && (*_filter_col < 0 || *_filter_col >= _headers.size())) {
        _filter_col.reset();
        _filter_text.clear();
    }
    if (_sort_column && (*_sort_column < 0 || *_sort_column >= _headers.size())) {
        _sort_column.reset();
        _sort_order = Qt::AscendingOrder;
    }
    // Rows of other columns are not shown under the new ones; otherwise they stay until
    // the new page is there.
    if (_headers.isEmpty() || _headers != before) {
        _rowids.clear();
        _data.clear();
        _shown_page = _current_page;
    }
    endResetModel();
    _start_load();
}

// --- all rows ----------------------------------------------------------------

std::vector<std::vector<SqlValue>> TableModel::get_all_rows() const
{
    std::vector<std::vector<SqlValue>> rows;
    if (_headers.isEmpty()) return rows;
    try {
        std::vector<SqlValue> params;
        const QString sql = _build_query(params);
        _observe(sql);
        Cursor cur = _db.execute_internal(sql, Params(params));
        const size_t skip = _uses_rowid_order() ? 1 : 0;
        while (std::optional<Row> r = cur.fetchone()) {
            const std::vector<SqlValue>& vals = r->values();
            rows.emplace_back(vals.begin() + static_cast<std::ptrdiff_t>(std::min(skip, vals.size())), vals.end());
        }
    } catch (const std::exception&) {
        rows.clear();
    }
    return rows;
}

std::function<bool(std::vector<SqlValue>&)> TableModel::stream_all_rows() const
{
    if (_headers.isEmpty()) return [](std::vector<SqlValue>&) { return false; };
    std::vector<SqlValue> params;
    const QString sql = _build_query(params);
    _observe(sql);
    auto cursor = std::make_shared<Cursor>(_db.execute_internal(sql, Params(params)));
    const size_t skip = _uses_rowid_order() ? 1 : 0;
    return [cursor, skip](std::vector<SqlValue>& row) {
        std::optional<Row> r = cursor->fetchone();
        if (!r) {
            cursor->close();
            return false;
        }
        const std::vector<SqlValue>& vals = r->values();
        row.assign(vals.begin() + static_cast<std::ptrdiff_t>(std::min(skip, vals.size())), vals.end());
        return true;
    };
}
