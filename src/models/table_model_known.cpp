// The stretches of the row order known while the whole order is recorded: its first and
// last pages, and the ranges a worker of their own reads meanwhile, ahead of the pages shown
// and around a page asked for that none holds. Each range costs a scan of the table or two,
// wherever it lies; the whole order sorts every row.
#include "models/table_model.h"

#include <algorithm>

using table_model_detail::LoadJob;
using table_model_detail::LoadResult;

std::optional<std::vector<qint64>> TableModel::_rows_known(int page) const
{
    if (_ranges_epoch != _write_epoch) return std::nullopt;
    const qint64 size = std::max(_page_size, 1);
    const qint64 a = static_cast<qint64>(std::max(page, 0)) * size;
    for (const OrderRange& r : _ranges) {
        if (a < r.from) continue;
        // A page past the end of the order (the order is empty) holds no rows.
        if (r.to_end && a >= r.end()) return std::vector<qint64>{};
        qint64 b = a + size;
        if (_count_known) b = std::min(b, std::max(_total_rows, a + 1));
        if (r.to_end) b = std::min(b, r.end());
        if (b > r.end()) continue;
        return std::vector<qint64>(r.rowids.begin() + static_cast<std::ptrdiff_t>(a - r.from),
                                   r.rowids.begin() + static_cast<std::ptrdiff_t>(b - r.from));
    }
    return std::nullopt;
}

bool TableModel::_near_an_end(int page) const
{
    const int reach = HEAD_PAGES + RANGE_PAGES;
    return page < reach || (_count_known && _last_page() - page < reach);
}

void TableModel::_add_range(OrderRange range)
{
    if (_ranges_epoch != _write_epoch) {
        _ranges.clear();
        _ranges_epoch = _write_epoch;
    }
    const auto at = std::upper_bound(_ranges.begin(), _ranges.end(), range.from,
                                     [](qint64 from, const OrderRange& r) { return from < r.from; });
    _ranges.insert(at, std::move(range));
    // Stretches that meet or overlap become one.
    for (size_t i = 0; i + 1 < _ranges.size();) {
        OrderRange& a = _ranges[i];
        OrderRange& b = _ranges[i + 1];
        if (b.from > a.end()) {
            ++i;
            continue;
        }
        if (b.end() > a.end()) {
            const qint64 skip = a.end() - b.from;
            a.rowids.insert(a.rowids.end(), b.rowids.begin() + static_cast<std::ptrdiff_t>(skip), b.rowids.end());
            a.to_end = b.to_end;
        } else if (b.end() == a.end()) {
            a.to_end = a.to_end || b.to_end;
        }
        _ranges.erase(_ranges.begin() + static_cast<std::ptrdiff_t>(i + 1));
    }
}

void TableModel::_end_ranges()
{
    _ranges.clear();
    _range_coming = false;
    _range_missed_page.reset();
    ++_ends_gen;
    if (_range_worker) _range_worker->set_wanted(_order_gen, _page_gen, _ends_gen);
}

LoadJob TableModel::_range_job(int page) const
{
    LoadJob job;
    job.order_gen = _order_gen;
    job.page_gen = _page_gen;
    job.write_epoch = _write_epoch;
    job.page_size = _page_size;
    job.page = page;
    job.query = _rowid_query(job.params);
    if (_count_known) job.total = _total_rows;
    job.range_pages = RANGE_PAGES;
    const qint64 size = std::max(_page_size, 1);
    const qint64 a = static_cast<qint64>(page) * size;
    // Beside the nearest stretch known when the page lies within reach of its edge: from
    // there on, so that the pages between come too.
    std::optional<qint64> nearest;
    const auto beside = [&](qint64 gap, qint64 anchor, qint64 anchor_at, bool backward) {
        if (gap >= RANGE_PAGES * size || (nearest && gap >= *nearest)) return;
        nearest = gap;
        job.anchor = anchor;
        job.anchor_at = anchor_at;
        job.backward = backward;
        job.range_pages = RANGE_PAGES + static_cast<int>(gap / size) + 1;
    };
    if (_ranges_epoch == _write_epoch) {
        for (const OrderRange& r : _ranges) {
            if (r.rowids.empty()) continue;
            if (a >= r.end() && !r.to_end) beside(a - r.end(), r.rowids.back(), r.end() - 1, false);
            else if (a + size <= r.from) beside(r.from - (a + size), r.rowids.front(), r.from, true);
        }
    }
    // Far from every stretch: around the page, a few pages before it too.
    if (!job.anchor) job.range_at = std::max<qint64>(0, a - (RANGE_PAGES / 2) * size);
    return job;
}

void TableModel::_post_range(LoadJob job, int page)
{
    job.ends_gen = ++_ends_gen;
    _range_coming = true;
    _range_page = page;
    const qint64 size = std::max(_page_size, 1);
    const qint64 rows = static_cast<qint64>(job.range_pages) * size;
    qint64 first = job.range_at;
    if (job.anchor) first = job.backward ? job.anchor_at - rows : job.anchor_at + 1;
    _range_first_page = static_cast<int>(std::max<qint64>(first, 0) / size);
    _range_last_page = static_cast<int>(std::max<qint64>(first + rows - 1, 0) / size);
    _observe(table_model_detail::order_statement(job.query, job.backward, rows));
    _post(std::move(job), Lane::Ranges);
}

bool TableModel::_request_page_from_ranges()
{
    const int page = _current_page;
    if (std::optional<std::vector<qint64>> ids = _rows_known(page)) {
        LoadJob job;
        job.order_gen = _order_gen;
        job.page_gen = _page_gen;
        job.write_epoch = _write_epoch;
        job.page_size = _page_size;
        job.page = page;
        job.wants_page = true;
        job.query = _rowid_query(job.params);
        job.rowids = std::move(*ids);
        _observe(table_model_detail::lookup_statement(job.query) + QStringLiteral("…)"));
        _page_in_flight = true;
        _post(std::move(job));
        _emit_loading();
        return true;
    }
    // The first pages on their way (a range then starts beside them), the last pages or a
    // range on their way that hold the page, or a range that did not hold it: it waits.
    if (_head_coming) return false;
    if (_tail_coming && _count_known && _last_page() - page < HEAD_PAGES) return false;
    if (_range_coming && page >= _range_first_page && page <= _range_last_page) return false;
    if (_range_missed_page == page) return false;
    LoadJob job = _range_job(page);
    // Far from what is known, the place is found against the count, which comes first.
    if (!job.anchor && !_count_known && job.range_at > static_cast<qint64>(RANGE_PAGES) * std::max(_page_size, 1))
        return false;
    job.wants_page = true;
    _page_in_flight = true;
    _page_on_ranges = true;
    _post_range(std::move(job), page);
    _emit_loading();
    return true;
}

void TableModel::_read_ahead(int page, bool forward)
{
    if (!_order_pending || _range_coming || _ranges_epoch != _write_epoch || !_uses_rowid_order()) return;
    const qint64 size = std::max(_page_size, 1);
    const qint64 a = static_cast<qint64>(page) * size;
    const qint64 b = a + size;
    const auto holds = [&](const OrderRange& r) { return r.from <= a && (b <= r.end() || (r.to_end && a < r.end())); };
    const auto in = std::find_if(_ranges.begin(), _ranges.end(), holds);
    if (in == _ranges.end() || in->rowids.empty()) return;
    const bool ahead = !in->to_end && in->end() - b < AHEAD_PAGES * size;
    const bool behind = in->from > 0 && a - in->from < AHEAD_PAGES * size;
    if (!ahead && !behind) return;
    const bool go_forward = ahead && (forward || !behind);
    LoadJob job;
    job.order_gen = _order_gen;
    job.page_gen = _page_gen;
    job.write_epoch = _write_epoch;
    job.page_size = _page_size;
    job.query = _rowid_query(job.params);
    if (_count_known) job.total = _total_rows;
    job.range_pages = RANGE_PAGES;
    job.anchor = go_forward ? in->rowids.back() : in->rowids.front();
    job.anchor_at = go_forward ? in->end() - 1 : in->from;
    job.backward = !go_forward;
    _post_range(std::move(job), -1);
}

void TableModel::_on_range_loaded(const LoadResult& r)
{
    if (r.ends_gen != _ends_gen) return;  // given up since
    if (r.kind == LoadResult::Kind::Range) {
        if (_order_pending && r.write_epoch == _write_epoch && r.order)
            _add_range(OrderRange{r.from, *r.order, r.to_end});
        // A page asked for while the range was on its way.
        if (_page_pending && !_page_in_flight) _request_page();
        return;
    }
    // The read has ended (Done, or Failed: the order brings what it would have).
    _range_coming = false;
    if (_page_on_ranges && _page_pending) {
        // It did not hold the page (the table changed meanwhile): the page waits for the order.
        _page_in_flight = _page_on_ranges = false;
        _range_missed_page = _current_page;
    }
    if (_page_pending && !_page_in_flight) _request_page();
}
