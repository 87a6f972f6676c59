// The reads of a load job: pages, counts and the row order, on one connection or split into
// pieces over several connections that read one snapshot.
#include <QStringList>
#include <algorithm>
#include <limits>
#include <unordered_map>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "database/connection.h"
#include "database/errors.h"
#include "models/table_model_sql.h"
#include "models/table_model_worker.h"

namespace table_model_detail {

namespace {

// A piece smaller than this is not worth a connection of its own.
constexpr qint64 MIN_PIECE_ROWS = 2000;
// Sample rows per piece that place the bounds of the pieces of a sorted order.
constexpr int SAMPLE_PER_PIECE = 64;
// Rows of an order that are many to sort, whatever the share of the table.
constexpr qint64 MANY_ROWS = 1000000;
// Attempts to start several connections on one snapshot while other connections commit.
constexpr int SNAPSHOT_ATTEMPTS = 3;

constexpr qint64 ROWID_MIN = std::numeric_limits<qint64>::min();
constexpr qint64 ROWID_MAX = std::numeric_limits<qint64>::max();

// Rowids lo … hi (both included).
struct RowidRange {
    qint64 lo = ROWID_MIN;
    qint64 hi = ROWID_MAX;
};

// The pieces a job reads in: one range (all rows) or several that split the rowids.
struct Pieces {
    std::vector<RowidRange> ranges = std::vector<RowidRange>(1);
    qint64 min_rowid = 0;  // of the table when split
    qint64 max_rowid = 0;
    int size() const { return static_cast<int>(ranges.size()); }
};

QString range_condition(const RowidQuery& q, const RowidRange& r)
{
    if (r.lo == ROWID_MIN && r.hi == ROWID_MAX) return QString();
    if (r.lo == ROWID_MIN) return q.rowid + QStringLiteral(" <= ") + QString::number(r.hi);
    if (r.hi == ROWID_MAX) return q.rowid + QStringLiteral(" >= ") + QString::number(r.lo);
    return q.rowid + QStringLiteral(" BETWEEN ") + QString::number(r.lo) + QStringLiteral(" AND ") +
           QString::number(r.hi);
}

// One piece per reader when the table is large enough (by the span of its rowids).
Pieces plan_pieces(DatabaseManager& db, const RowidQuery& q, int most)
{
    Pieces p;
    if (most <= 1) return p;
    const std::optional<Row> row =
        db.fetch_one_internal(QStringLiteral("SELECT (SELECT min(") + q.rowid + QStringLiteral(") FROM ") + q.table +
                              QStringLiteral("), (SELECT max(") + q.rowid + QStringLiteral(") FROM ") + q.table +
                              QLatin1Char(')'));
    if (!row || row->size() < 2 || (*row)[0].is_null() || (*row)[1].is_null()) return p;
    const qint64 lo = (*row)[0].to_int();
    const qint64 hi = (*row)[1].to_int();
    // Unsigned: the span of all rowids does not fit a signed integer.
    const quint64 span = static_cast<quint64>(hi) - static_cast<quint64>(lo) + 1;
    const quint64 pieces = span == 0 ? static_cast<quint64>(most) : std::min<quint64>(most, span / MIN_PIECE_ROWS);
    if (pieces <= 1) return p;
    const int n = static_cast<int>(pieces);
    const quint64 step = (span == 0 ? std::numeric_limits<quint64>::max() : span) / pieces;
    p.min_rowid = lo;
    p.max_rowid = hi;
    p.ranges.clear();
    for (int i = 0; i < n; ++i) {
        RowidRange r;
        r.lo = i == 0 ? ROWID_MIN : static_cast<qint64>(static_cast<quint64>(lo) + step * static_cast<quint64>(i));
        r.hi = i == n - 1 ? ROWID_MAX : static_cast<qint64>(static_cast<quint64>(lo) + step * static_cast<quint64>(i + 1) - 1);
        p.ranges.push_back(r);
    }
    return p;
}

// The read snapshots of a job, one per connection of its readers (by index), each made and
// ended on its connection's thread.
using Snapshots = std::vector<std::optional<ReadSnapshot>>;

void end_snapshot(Readers& r, int n, Snapshots& snapshots)
{
    try {
        r.run(
            n, [&snapshots](int i, DatabaseManager&) { snapshots[static_cast<size_t>(i)].reset(); }, true);
    } catch (const std::exception&) {
    }
}

// Takes read snapshots of `job` on connections 0 … n-1 that all read one committed state;
// gives how many do: n, or 1 when other connections committed each time meanwhile. A
// transaction pending on connection 0 (the shared connection) is that state already (its
// snapshot is not its own).
int begin_snapshot(Readers& r, int n, Snapshots& snapshots, const LoadJob& job)
{
    DatabaseManager& own = r.own();
    if (own.in_transaction()) {
        snapshots[0].emplace(own.read_snapshot());
        return 1;
    }
    for (int attempt = 0; n > 1 && attempt < SNAPSHOT_ATTEMPTS; ++attempt) {
        // A connection's data_version moves when it starts to read after another connection
        // committed: the same value before the others began and at its own begin after
        // them means that no commit came in between.
        const qint64 before = scalar_int(own, QStringLiteral("PRAGMA data_version"));
        r.run(n, [&](int i, DatabaseManager& db) {
            if (i == 0) return;
            // A reader keeps nothing pending of its own: what an interruption left ends here.
            if (db.in_transaction()) db.rollback();
            snapshots[static_cast<size_t>(i)].emplace(db.read_snapshot());
        });
        run_snapshot_hook(job, JobPoint::Snapshot);
        snapshots[0].emplace(own.read_snapshot());
        if (snapshots[0]->data_version() == before) return n;
        end_snapshot(r, n, snapshots);
    }
    run_snapshot_hook(job, JobPoint::Snapshot);
    snapshots[0].emplace(own.read_snapshot());
    return 1;
}

// --- pieces of the order --------------------------------------------------------------------

// The first `limit` rowids of the order (reverse: of the reverse order): the first `limit` of
// each piece, and of those the first `limit` in order.
std::vector<qint64> read_prefix(Readers& r, const Pieces& p, const LoadJob& job, bool reverse, qint64 limit,
                                const std::function<bool(bool)>& wanted)
{
    const RowidQuery& q = job.query;
    const size_t expected = static_cast<size_t>(std::max<qint64>(limit, 0));
    if (p.size() == 1) return read_ids(r.own(), order_statement(q, reverse, limit), Params(job.params), wanted, expected);
    std::vector<std::vector<qint64>> parts(p.ranges.size());
    const QString tail = order_clause(q, reverse) + QStringLiteral(" LIMIT ") + QString::number(limit);
    r.run(p.size(), [&](int i, DatabaseManager& db) {
        const size_t at = static_cast<size_t>(i);
        parts[at] = read_ids(db, select_where(q, q.rowid, {range_condition(q, p.ranges[at]), q.filter}) + tail,
                             Params(job.params), wanted, expected);
    });
    std::vector<qint64> all;
    for (const std::vector<qint64>& part : parts) all.insert(all.end(), part.begin(), part.end());
    if (all.empty() || !wanted(false)) return {};
    std::sort(all.begin(), all.end());
    return read_ids(r.own(),
                    QStringLiteral("SELECT ") + q.rowid + QStringLiteral(" FROM ") + q.table + QStringLiteral(" WHERE ") +
                        q.rowid + QStringLiteral(" IN (") + id_list(all) + QLatin1Char(')') + tail,
                    {}, wanted, expected);
}

qint64 read_count(Readers& r, const Pieces& p, const LoadJob& job)
{
    const RowidQuery& q = job.query;
    if (p.size() == 1) return scalar_int(r.own(), count_statement(q), Params(job.params));
    std::vector<qint64> counts(p.ranges.size(), 0);
    r.run(p.size(), [&](int i, DatabaseManager& db) {
        const size_t at = static_cast<size_t>(i);
        counts[at] = scalar_int(db,
                                select_where(q, QStringLiteral("COUNT(*)"), {range_condition(q, p.ranges[at]), q.filter}),
                                Params(job.params));
    });
    qint64 total = 0;
    for (qint64 c : counts) total += c;
    return total;
}

// Rows of a deterministic sample of the matching rows, in ascending order: where the pieces
// of a sorted order are bounded.
std::vector<Bound> piece_bounds(DatabaseManager& db, const Pieces& p, const LoadJob& job,
                                const std::function<bool(bool)>& wanted)
{
    const RowidQuery& q = job.query;
    const std::vector<qint64> sample = sample_rowids(p.min_rowid, p.max_rowid, SAMPLE_PER_PIECE * p.size());
    std::vector<Bound> sorted;
    Cursor cur = db.execute_internal(
        select_where(q, q.rowid + QStringLiteral(", ") + q.key + QStringLiteral(" IS NULL"),
                     {q.rowid + QStringLiteral(" IN (") + id_list(sample) + QLatin1Char(')'), q.filter}) +
            order_clause(q, q.descending),
        Params(job.params));
    while (std::optional<Row> row = cur.fetchone()) sorted.push_back(Bound{(*row)[0].to_int(), (*row)[1].to_int() != 0});
    cur.close();
    std::vector<Bound> bounds;
    const size_t m = sorted.size();
    if (m == 0 || !wanted(false)) return bounds;
    for (int j = 1; j < p.size(); ++j) {
        const Bound& b = sorted[std::min(m - 1, static_cast<size_t>(j) * m / static_cast<size_t>(p.size()))];
        if (bounds.empty() || bounds.back().rowid != b.rowid) bounds.push_back(b);
    }
    return bounds;
}

// All matching rowids in order. Split, each piece is one connection's: a range of rowids
// when unsorted; when sorted, the rows between two rows of a sample in the ascending order,
// whose pieces follow each other (the descending order is its reverse).
std::shared_ptr<std::vector<qint64>> read_order(Readers& r, const Pieces& p, const LoadJob& job,
                                                std::optional<qint64> total, const std::function<bool(bool)>& wanted)
{
    const RowidQuery& q = job.query;
    auto order = std::make_shared<std::vector<qint64>>();
    const size_t expected = total ? static_cast<size_t>(std::max<qint64>(*total, 0)) : 0;
    // A sorted piece reads the whole table for its share of the rows: worth it where sorting
    // them costs more than reading the table, when most rows match or there are many.
    const double span = static_cast<double>(p.max_rowid) - static_cast<double>(p.min_rowid) + 1;
    const bool sorted_pieces = total && (static_cast<double>(*total) * 2 >= span || *total >= MANY_ROWS);
    if (p.size() == 1 || (!q.key.isEmpty() && !sorted_pieces)) {
        *order = read_ids(r.own(), order_statement(q), Params(job.params), wanted, expected);
        return order;
    }
    std::vector<QStringList> conditions;
    if (q.key.isEmpty()) {
        for (const RowidRange& range : p.ranges) conditions.push_back({range_condition(q, range), q.filter});
    } else {
        // The bounds first: cheaper than most filters, they leave a piece's rows to them.
        const std::vector<Bound> bounds = piece_bounds(r.own(), p, job, wanted);
        for (size_t i = 0; i <= bounds.size(); ++i) {
            QStringList c;
            if (i > 0) c << not_before_row(q, bounds[i - 1]);
            if (i < bounds.size()) c << before_row(q, bounds[i]);
            c << q.filter;
            conditions.push_back(c);
        }
    }
    const QString ascending = order_clause(q, q.descending);
    std::vector<std::vector<qint64>> parts(conditions.size());
    r.run(static_cast<int>(conditions.size()), [&](int i, DatabaseManager& db) {
        const size_t at = static_cast<size_t>(i);
        // Room for all rows: pieces differ in size, and pages not written to take no memory.
        parts[at] = read_ids(db, select_where(q, q.rowid, conditions[at]) + ascending, Params(job.params), wanted,
                             expected);
    });
    size_t n = 0;
    for (const std::vector<qint64>& part : parts) n += part.size();
    // The first piece's room holds them all: the others follow it, each freed at once.
    *order = std::move(parts.front());
    order->reserve(n);
    for (size_t i = 1; i < parts.size(); ++i) {
        order->insert(order->end(), parts[i].begin(), parts[i].end());
        std::vector<qint64>().swap(parts[i]);
    }
#ifdef __GLIBC__
    // The pieces were held by other threads' heaps, which keep freed memory otherwise.
    malloc_trim(0);
#endif
    if (q.descending && !q.key.isEmpty()) std::reverse(order->begin(), order->end());
    return order;
}

// --- pages ----------------------------------------------------------------------------------

LoadResultPtr offset_page(DatabaseManager& db, const LoadJob& job, std::optional<qint64> total)
{
    LoadResultPtr r = make_result(job, LoadResult::Kind::Page);
    int page = job.page;
    if (total) page = static_cast<int>(std::clamp<qint64>(page, 0, page_count_of(*total, job.page_size) - 1));
    r->page = page;
    const qint64 offset = static_cast<qint64>(page) * std::max(job.page_size, 0);
    const QString sql = job.page_sql + QStringLiteral(" LIMIT ") + QString::number(job.page_size) +
                        QStringLiteral(" OFFSET ") + QString::number(offset);
    Cursor cur = db.execute_internal(sql, Params(job.params));
    take_rows(cur, job.with_rowid, r->rowids, r->rows);
    return r;
}

// Tables without rowid and views: the page by OFFSET and the count, in one snapshot.
bool run_offset_job(Readers& r, const LoadJob& job, const std::function<bool(bool)>& wanted,
                    const std::function<void(LoadResultPtr)>& deliver)
{
    DatabaseManager& db = r.own();
    const int steps = (job.wants_page ? 1 : 0) + (job.count_sql.isEmpty() ? 0 : 1);
    std::optional<ReadSnapshot> snapshot;
    std::optional<qint64> total = job.total;
    // The page comes first (the first rows before the count) unless it must be clamped into
    // the count.
    const bool count_first = job.page > 0 && !total && !job.count_sql.isEmpty();
    const auto page = [&] { deliver(offset_page(db, job, total)); };
    const auto count = [&] {
        LoadResultPtr r = make_result(job, LoadResult::Kind::Count);
        r->count = scalar_int(db, job.count_sql, Params(job.params));
        total = r->count;
        deliver(r);
    };
    bool ok = true;
    QString failure;
    try {
        // One snapshot for both steps: page and count agree.
        if (steps > 1) snapshot.emplace(db.read_snapshot());
    } catch (const std::exception& e) {
        failure = error_text(e);
        ok = false;
    }
    Steps step(wanted, r.stop());
    if (ok && job.wants_page && !count_first) ok = step.run(true, page);
    if (ok && !job.count_sql.isEmpty()) ok = step.run(false, count);
    if (ok && job.wants_page && count_first) ok = step.run(true, page);
    snapshot.reset();
    if (!ok && !step.interrupted) deliver_failure(job, failure.isEmpty() ? step.failure : failure, wanted, deliver);
    return !step.interrupted;
}

// The reads of a rowid job in its snapshot, one after the other: head, count, tail and
// order, each delivered when read, and the page taken from the head or the tail it lies in.
// Each step gives false after a failure (failure()) or an interruption (interrupted()).
class RowidSteps {
public:
    RowidSteps(Readers& r, const LoadJob& job, const Pieces& pieces, const std::function<bool(bool)>& wanted,
               const std::function<void(LoadResultPtr)>& deliver)
        : _r(r), _job(job), _pieces(pieces), _wanted(wanted), _deliver(deliver), _steps(wanted, r.stop()),
          _size(std::max(job.page_size, 1)), _total(job.total), _page_done(!job.wants_page), _page(job.page)
    {
    }

    // The head, and the page when it lies there.
    bool head()
    {
        std::shared_ptr<std::vector<qint64>> head;
        const qint64 limit = static_cast<qint64>(_job.head_pages) * _size;
        bool ok = _steps.run(false, [&] {
            head = std::make_shared<std::vector<qint64>>(read_prefix(_r, _pieces, _job, false, limit, _wanted));
            if (!_wanted(false)) {
                head.reset();
                return;
            }
            _head_complete = static_cast<qint64>(head->size()) < limit;
            LoadResultPtr res = make_result(_job, LoadResult::Kind::Head);
            res->order = head;
            res->count = limit;
            _deliver(res);
        });
        if (_head_complete && !_total) _total = static_cast<qint64>(head->size());
        if (ok && head && !_page_done) {
            if (_total) _page = static_cast<int>(std::clamp<qint64>(_page, 0, page_count_of(*_total, _size) - 1));
            if (_page < _job.head_pages) {
                const size_t from = std::min(head->size(), static_cast<size_t>(_page) * static_cast<size_t>(_size));
                const size_t to = std::min(head->size(), from + static_cast<size_t>(_size));
                ok = _page_step(std::vector<qint64>(head->begin() + static_cast<std::ptrdiff_t>(from),
                                                    head->begin() + static_cast<std::ptrdiff_t>(to)));
            }
        }
        return ok;
    }

    bool count()
    {
        return _steps.run(false, [&] {
            LoadResultPtr res = make_result(_job, LoadResult::Kind::Count);
            res->count = _head_complete && _total ? *_total : read_count(_r, _pieces, _job);
            _total = res->count;
            _deliver(res);
        });
    }

    // The tail, and the page when it lies there (before the tail, which the model would
    // otherwise ask again for the page). Needs the count; a complete head is all rows.
    bool tail()
    {
        if (!_total || _head_complete) return true;
        const qint64 all = *_total;
        const qint64 last = page_count_of(all, _size) - 1;
        const qint64 first = std::max<qint64>(0, last - _job.tail_pages + 1);
        const qint64 limit = all - first * _size;
        std::shared_ptr<std::vector<qint64>> tail;
        bool ok = _steps.run(false, [&] {
            tail = std::make_shared<std::vector<qint64>>(read_prefix(_r, _pieces, _job, true, limit, _wanted));
            if (!_wanted(false)) tail.reset();
        });
        if (ok && tail && !_page_done) {
            _page = static_cast<int>(std::clamp<qint64>(_page, 0, last));
            if (_page >= first && static_cast<qint64>(tail->size()) == limit) {
                // Positions counted from the end of the order, the last first.
                const qint64 from = static_cast<qint64>(_page) * _size;
                const qint64 to = std::min(all, from + _size);
                std::vector<qint64> ids;
                for (qint64 pos = from; pos < to; ++pos) ids.push_back((*tail)[static_cast<size_t>(all - 1 - pos)]);
                ok = _page_step(ids);
            }
        }
        if (ok && tail) {
            LoadResultPtr res = make_result(_job, LoadResult::Kind::Tail);
            res->order = tail;
            res->count = all;
            _deliver(res);
        }
        return ok;
    }

    bool order()
    {
        return _steps.run(false, [&] {
            run_snapshot_hook(_job, JobPoint::Order);
            std::shared_ptr<std::vector<qint64>> order = read_order(_r, _pieces, _job, _total, _wanted);
            if (!_wanted(false)) return;
            LoadResultPtr res = make_result(_job, LoadResult::Kind::Order);
            res->order = std::move(order);
            _deliver(res);
        });
    }

    const QString& failure() const { return _steps.failure; }
    bool interrupted() const { return _steps.interrupted; }

private:
    bool _page_step(const std::vector<qint64>& ids)
    {
        return _steps.run(true, [&] {
            _deliver(lookup_page(_r.own(), _job, _page, ids));
            _page_done = true;
        });
    }

    Readers& _r;
    const LoadJob& _job;
    const Pieces& _pieces;
    const std::function<bool(bool)>& _wanted;
    const std::function<void(LoadResultPtr)>& _deliver;
    Steps _steps;
    const int _size;
    std::optional<qint64> _total;
    bool _page_done;
    int _page;
    bool _head_complete = false;
};

// Tables with rowid: head, count, tail, page and order, in one snapshot of the pieces.
bool run_rowid_job(Readers& r, const LoadJob& job, const std::function<bool(bool)>& wanted,
                   const std::function<void(LoadResultPtr)>& deliver)
{
    DatabaseManager& own = r.own();
    const RowidQuery& q = job.query;
    Steps step(wanted, r.stop());

    // A page by its rowids alone needs no snapshot.
    if (!job.rowids.empty() || (job.head_pages == 0 && job.tail_pages == 0 && !job.count && !job.order)) {
        const bool ok = step.run(true, [&] { deliver(lookup_page(own, job, job.page, job.rowids)); });
        if (!ok && !step.interrupted) deliver_failure(job, step.failure, wanted, deliver);
        return !step.interrupted;
    }

    Pieces pieces;
    Snapshots snapshots(static_cast<size_t>(r.size()));
    int readers = 1;
    bool ok = true;
    try {
        // Pieces where a statement reads the whole table; unsorted and unfiltered, the ends
        // are read at once.
        const bool whole_table = !q.key.isEmpty() || !q.filter.isEmpty() || job.order;
        if (whole_table && r.size() > 1 && !own.in_transaction()) pieces = plan_pieces(own, q, r.size());
        readers = begin_snapshot(r, pieces.size(), snapshots, job);
        if (readers < pieces.size()) pieces = Pieces{};
    } catch (const std::exception& e) {
        step.failure = error_text(e);
        ok = false;
    }
    RowidSteps steps(r, job, pieces, wanted, deliver);
    if (ok && job.head_pages > 0) ok = steps.head();
    if (ok && job.count) ok = steps.count();
    if (ok && job.tail_pages > 0) ok = steps.tail();
    if (ok && job.order) ok = steps.order();
    // Every connection that took one, on its own thread.
    if (std::any_of(snapshots.begin() + 1, snapshots.end(), [](const auto& s) { return s.has_value(); }))
        end_snapshot(r, r.size(), snapshots);
    snapshots[0].reset();
    if (ok && (job.head_pages > 0 || job.tail_pages > 0) && wanted(false)) {
        LoadResultPtr done = make_result(job, LoadResult::Kind::Done);
        done->head = job.head_pages > 0;
        done->tail = job.tail_pages > 0;
        deliver(done);
    }
    if (!ok && !steps.interrupted())
        deliver_failure(job, steps.failure().isEmpty() ? step.failure : steps.failure(), wanted, deliver);
    return !steps.interrupted();
}

}  // namespace

// --- statements -----------------------------------------------------------------------------

QString order_clause(const RowidQuery& q, bool reverse)
{
    const bool desc = q.descending != reverse;
    if (q.key.isEmpty()) return QStringLiteral(" ORDER BY ") + q.rowid + (desc ? QStringLiteral(" DESC") : QString());
    return QStringLiteral(" ORDER BY ") + q.key + dir_word(desc) + QStringLiteral(", ") + q.rowid + dir_word(desc);
}

QString order_statement(const RowidQuery& q, bool reverse, qint64 limit)
{
    QString sql = select_where(q, q.rowid, {q.filter}) + order_clause(q, reverse);
    if (limit >= 0) sql += QStringLiteral(" LIMIT ") + QString::number(limit);
    return sql;
}

QString count_statement(const RowidQuery& q)
{
    return QStringLiteral("SELECT COUNT(*) FROM (") + select_where(q, q.rowid + QStringLiteral(", *"), {q.filter}) +
           QLatin1Char(')');
}

QString lookup_statement(const RowidQuery& q)
{
    return QStringLiteral("SELECT ") + q.rowid + QStringLiteral(", * FROM ") + q.table + QStringLiteral(" WHERE ") +
           q.rowid + QStringLiteral(" IN (");
}

bool run_load_job(Readers& readers, const LoadJob& job, const std::function<bool(bool)>& wanted,
                  const std::function<void(LoadResultPtr)>& deliver)
{
    if (job.query.valid() && job.range_pages > 0) return run_range_job(readers, job, wanted, deliver);
    if (job.query.valid()) return run_rowid_job(readers, job, wanted, deliver);
    return run_offset_job(readers, job, wanted, deliver);
}

}  // namespace table_model_detail
