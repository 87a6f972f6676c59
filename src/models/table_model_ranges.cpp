// Ranges of the row order read while the whole order is recorded: the pages right beside
// those already known, and pages far from both ends, each from one scan or two of the table
// on one connection, whatever the position (the whole order sorts every row).
#include <algorithm>
#include <cmath>
#include <optional>

#include "database/errors.h"
#include "models/table_model_sql.h"

namespace table_model_detail {

namespace {

// Rows of a sample that place where a range far from both ends starts.
constexpr int SAMPLE_ROWS = 4096;

struct RangeRead {
    qint64 from = 0;  // position of the first rowid in the order
    std::vector<qint64> ids;
    bool to_end = false;
};

QString limit_clause(qint64 n) { return QStringLiteral(" LIMIT ") + QString::number(n); }

QString null_key(const RowidQuery& q)
{
    return q.key.isEmpty() ? QStringLiteral("0") : q.key + QStringLiteral(" IS NULL");
}

qint64 range_rows(const LoadJob& job)
{
    return static_cast<qint64>(std::max(job.range_pages, 1)) * std::max(job.page_size, 1);
}

// The anchor as a bound of a read, or none when it is gone.
std::optional<Bound> bound_of(DatabaseManager& db, const RowidQuery& q, qint64 rowid)
{
    const std::optional<Row> row = db.fetch_one_internal(QStringLiteral("SELECT ") + null_key(q) +
                                                             QStringLiteral(" FROM ") + q.table + QStringLiteral(" WHERE ") +
                                                             q.rowid + QStringLiteral(" = ?"),
                                                         Params{rowid});
    if (!row || row->size() == 0) return std::nullopt;
    return Bound{rowid, (*row)[0].to_int() != 0};
}

// The rows right after the anchor, or right before it.
std::optional<RangeRead> read_beside(DatabaseManager& db, const LoadJob& job, const std::function<bool(bool)>& wanted)
{
    const RowidQuery& q = job.query;
    const std::optional<Bound> anchor = bound_of(db, q, *job.anchor);
    if (!anchor) return std::nullopt;
    const qint64 n = range_rows(job);
    const QString condition = job.backward ? in_order_before(q, *anchor) : in_order_after(q, *anchor);
    RangeRead range;
    range.ids = read_ids(db, select_where(q, q.rowid, {condition, q.filter}) + order_clause(q, job.backward) + limit_clause(n),
                         Params(job.params), wanted, static_cast<size_t>(n));
    const qint64 got = static_cast<qint64>(range.ids.size());
    if (job.backward) {
        std::reverse(range.ids.begin(), range.ids.end());
        range.from = job.anchor_at - got;
        // Fewer rows before the anchor than its position says: the table changed since.
        if (range.from < 0 || (got < n && range.from != 0)) return std::nullopt;
    } else {
        range.from = job.anchor_at + 1;
        range.to_end = got < n;
    }
    return range;
}

// The rows of the sample, in order.
std::vector<Bound> sorted_sample(DatabaseManager& db, const LoadJob& job)
{
    const RowidQuery& q = job.query;
    const std::optional<Row> span = db.fetch_one_internal(QStringLiteral("SELECT min(") + q.rowid + QStringLiteral("), max(") +
                                                          q.rowid + QStringLiteral(") FROM ") + q.table);
    std::vector<Bound> sorted;
    if (!span || span->size() < 2 || (*span)[0].is_null() || (*span)[1].is_null()) return sorted;
    const std::vector<qint64> sample = sample_rowids((*span)[0].to_int(), (*span)[1].to_int(), SAMPLE_ROWS);
    Cursor cur = db.execute_internal(
        select_where(q, q.rowid + QStringLiteral(", ") + null_key(q),
                     {q.rowid + QStringLiteral(" IN (") + id_list(sample) + QLatin1Char(')'), q.filter}) +
            order_clause(q),
        Params(job.params));
    while (std::optional<Row> row = cur.fetchone()) sorted.push_back(Bound{(*row)[0].to_int(), (*row)[1].to_int() != 0});
    cur.close();
    return sorted;
}

// The rows between two rows of a sample, around position `at`: the sample's row i stands
// near position i × total / (rows of the sample), give or take total / sqrt(rows of the
// sample), so the rows from three times that much before the place to as much after the
// range hold it, but for a sample far off. One scan counts the rows before them and one
// more reads them, sorted whole (a sort under a limit costs more than one over these few).
std::optional<RangeRead> read_from_sample(DatabaseManager& db, const LoadJob& job, qint64 at, qint64 total,
                                          const std::function<bool(bool)>& wanted)
{
    const RowidQuery& q = job.query;
    const std::vector<Bound> sorted = sorted_sample(db, job);
    if (sorted.empty() || total <= 0 || !wanted(false)) return std::nullopt;
    const qint64 m = static_cast<qint64>(sorted.size());
    const auto in_sample = [&](qint64 position) {
        const double share = std::clamp(static_cast<double>(position) / static_cast<double>(total), 0.0, 1.0);
        return static_cast<qint64>(share * static_cast<double>(m));
    };
    const double share = std::clamp(static_cast<double>(at) / static_cast<double>(total), 0.0, 1.0);
    // The spread of the estimate, in rows of the sample.
    const qint64 spread = static_cast<qint64>(std::ceil(std::sqrt(static_cast<double>(m) * share * (1 - share)))) + 1;
    const qint64 lo = in_sample(at) - 3 * spread;
    const qint64 hi = in_sample(at + range_rows(job)) + 3 * spread + 1;
    QStringList conditions{q.filter};
    RangeRead range;
    if (lo > 0) {
        const Bound& first = sorted[static_cast<size_t>(lo)];
        range.from =
            scalar_int(db, select_where(q, QStringLiteral("count(*)"), {in_order_before(q, first), q.filter}), Params(job.params));
        // The row lies after the place: it waits for the order (the sample was off).
        if (range.from > at || !wanted(false)) return std::nullopt;
        conditions << in_order_from(q, first);
    }
    if (hi < m) conditions << in_order_before(q, sorted[static_cast<size_t>(hi)]);
    range.ids = read_ids(db, select_where(q, q.rowid, conditions) + order_clause(q), Params(job.params), wanted, 0);
    range.to_end = hi >= m;
    return range;
}

// The rows around position `range_at`: from the start or from the end when it lies near
// one, else from a row of a sample.
std::optional<RangeRead> read_around(DatabaseManager& db, const LoadJob& job, const std::function<bool(bool)>& wanted)
{
    const RowidQuery& q = job.query;
    const qint64 n = range_rows(job);
    const qint64 at = std::max<qint64>(job.range_at, 0);
    RangeRead range;
    if (at <= n) {
        range.ids = read_ids(db, order_statement(q, false, at + n), Params(job.params), wanted, static_cast<size_t>(at + n));
        range.to_end = static_cast<qint64>(range.ids.size()) < at + n;
        return range;
    }
    if (!job.total) return std::nullopt;
    const qint64 total = *job.total;
    if (total - at <= n) {
        const qint64 count = std::min(total, total - at + n);
        range.ids = read_ids(db, order_statement(q, true, count), Params(job.params), wanted, static_cast<size_t>(count));
        std::reverse(range.ids.begin(), range.ids.end());
        range.from = total - static_cast<qint64>(range.ids.size());
        range.to_end = true;
        return range;
    }
    return read_from_sample(db, job, at, total, wanted);
}

// The page's rowids when it lies in the range.
std::optional<std::vector<qint64>> page_in(const RangeRead& range, const LoadJob& job)
{
    const qint64 size = std::max(job.page_size, 1);
    const qint64 a = static_cast<qint64>(job.page) * size;
    const qint64 end = range.from + static_cast<qint64>(range.ids.size());
    qint64 b = a + size;
    if (job.total) b = std::min(b, *job.total);
    if (range.to_end) b = std::min(b, end);
    if (a < range.from || b > end || b <= a) return std::nullopt;
    return std::vector<qint64>(range.ids.begin() + static_cast<std::ptrdiff_t>(a - range.from),
                               range.ids.begin() + static_cast<std::ptrdiff_t>(b - range.from));
}

}  // namespace

bool run_range_job(Readers& r, const LoadJob& job, const std::function<bool(bool)>& wanted,
                   const std::function<void(LoadResultPtr)>& deliver)
{
    DatabaseManager& db = r.own();
    Steps step(wanted, r.stop());
    std::optional<ReadSnapshot> snapshot;
    bool ok = true;
    try {
        // The range and the page read one state.
        snapshot.emplace(db.read_snapshot());
    } catch (const std::exception& e) {
        step.failure = error_text(e);
        ok = false;
    }
    std::optional<RangeRead> range;
    if (ok) ok = step.run(false, [&] {
        range = job.anchor ? read_beside(db, job, wanted) : read_around(db, job, wanted);
        if (!range || !wanted(false)) {
            range.reset();
            return;
        }
        LoadResultPtr res = make_result(job, LoadResult::Kind::Range);
        res->from = range->from;
        res->to_end = range->to_end;
        res->order = std::make_shared<std::vector<qint64>>(range->ids);
        deliver(res);
    });
    if (ok && range && job.wants_page) {
        if (const std::optional<std::vector<qint64>> ids = page_in(*range, job))
            ok = step.run(true, [&] { deliver(lookup_page(db, job, job.page, *ids)); });
    }
    snapshot.reset();
    if (ok && wanted(false)) {
        LoadResultPtr done = make_result(job, LoadResult::Kind::Done);
        done->range = true;
        deliver(done);
    }
    if (!ok && !step.interrupted) deliver_failure(job, step.failure, wanted, deliver);
    return !step.interrupted;
}

}  // namespace table_model_detail
