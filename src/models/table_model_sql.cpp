// The statements and steps the read jobs share.
#include "models/table_model_sql.h"

#include <algorithm>
#include <unordered_map>

#include "database/errors.h"

namespace table_model_detail {

namespace {

// Rows read between two looks at whether the job is still wanted.
constexpr int CHECK_EVERY = 1 << 16;

}  // namespace

QString dir_word(bool desc) { return desc ? QStringLiteral(" DESC") : QStringLiteral(" ASC"); }

// Empty conditions are dropped. One condition goes in bare; several are each put in parentheses
// and joined by AND, so an OR inside one stays inside it. For example, {"a", "", "b OR c"} gives "
// WHERE (a) AND (b OR c)", and no conditions give no WHERE.
QString select_where(const RowidQuery& q, const QString& columns, const QStringList& conditions)
{
    QString sql = QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM ") + q.table;
    QStringList used;
    for (const QString& c : conditions)
        if (!c.isEmpty()) used << c;
    if (used.size() == 1) sql += QStringLiteral(" WHERE ") + used.front();
    if (used.size() > 1) sql += QStringLiteral(" WHERE (") + used.join(QStringLiteral(") AND (")) + QLatin1Char(')');
    return sql;
}

// Decimal rowids joined by commas, as for an IN list; an empty vector gives an empty string.
QString id_list(const std::vector<qint64>& ids)
{
    QString list;
    list.reserve(static_cast<qsizetype>(ids.size()) * 8);
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i) list += QLatin1Char(',');
        list += QString::number(ids[i]);
    }
    return list;
}

// NULL keys come first and tie by rowid, so a NULL bound has before it only the NULL-key rows with
// a smaller rowid. A non-NULL bound has before it every NULL-key row plus the rows whose (key,
// rowid) compares below the bound's.
QString before_row(const RowidQuery& q, const Bound& b)
{
    const QString id = QString::number(b.rowid);
    if (b.null_key) return q.key + QStringLiteral(" IS NULL AND ") + q.rowid + QStringLiteral(" < ") + id;
    return q.key + QStringLiteral(" IS NULL OR (") + q.key + QStringLiteral(", ") + q.rowid + QStringLiteral(") < (SELECT ") +
           q.key + QStringLiteral(", ") + q.rowid + QStringLiteral(" FROM ") + q.table + QStringLiteral(" WHERE ") + q.rowid +
           QStringLiteral(" = ") + id + QLatin1Char(')');
}

// The complement of before_row, so the bound row itself is included. A NULL bound keeps every
// non-NULL key and the NULL keys from its rowid on; a non-NULL bound keeps only non-NULL keys at
// or above its (key, rowid).
QString not_before_row(const RowidQuery& q, const Bound& b)
{
    const QString id = QString::number(b.rowid);
    if (b.null_key) return q.key + QStringLiteral(" IS NOT NULL OR ") + q.rowid + QStringLiteral(" >= ") + id;
    return q.key + QStringLiteral(" IS NOT NULL AND (") + q.key + QStringLiteral(", ") + q.rowid +
           QStringLiteral(") >= (SELECT ") + q.key + QStringLiteral(", ") + q.rowid + QStringLiteral(" FROM ") + q.table +
           QStringLiteral(" WHERE ") + q.rowid + QStringLiteral(" = ") + id + QLatin1Char(')');
}

// No row, or a row without columns, reads as 0.
qint64 scalar_int(DatabaseManager& db, const QString& sql, const Params& params)
{
    const std::optional<Row> row = db.fetch_one_internal(sql, params);
    return row && row->size() > 0 ? (*row)[0].to_int() : 0;
}

// wanted(false) is asked only once per CHECK_EVERY rows, which keeps the checks cheap. A read cut
// short returns the ids gathered so far, and a row without columns adds 0.
std::vector<qint64> read_ids(DatabaseManager& db, const QString& sql, const Params& params,
                             const std::function<bool(bool)>& wanted, size_t expected)
{
    std::vector<qint64> ids;
    ids.reserve(expected);
    Cursor cur = db.execute_internal(sql, params);
    int until_check = CHECK_EVERY;
    while (std::optional<Row> row = cur.fetchone()) {
        ids.push_back(row->size() > 0 ? (*row)[0].to_int() : 0);
        if (--until_check == 0) {
            until_check = CHECK_EVERY;
            if (!wanted(false)) break;
        }
    }
    cur.close();
    return ids;
}

std::vector<qint64> sample_rowids(qint64 lo, qint64 hi, int n)
{
    std::vector<qint64> sample;
    // The span is computed unsigned so that hi - lo + 1 cannot overflow. The full qint64 range
    // wraps to 0, and then the whole state is the offset. For lo=10 and hi=19 the span is 10, so
    // each offset is 0…9.
    const quint64 span = static_cast<quint64>(hi) - static_cast<quint64>(lo) + 1;
    // A fixed seed, so the same arguments always give the same sample.
    quint64 state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < n; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const quint64 offset = span == 0 ? state : (state >> 11) % span;
        sample.push_back(static_cast<qint64>(static_cast<quint64>(lo) + offset));
    }
    // Sorting and dropping repeats can leave fewer than n rowids; n=5 over a span of 3 gives at
    // most 3.
    std::sort(sample.begin(), sample.end());
    sample.erase(std::unique(sample.begin(), sample.end()), sample.end());
    return sample;
}

namespace {

QString wrapped(const QString& condition) { return QLatin1Char('(') + condition + QLatin1Char(')'); }
QString rowid_is(const RowidQuery& q, const char* op, const Bound& b)
{
    return q.rowid + QLatin1Char(' ') + QLatin1String(op) + QLatin1Char(' ') + QString::number(b.rowid);
}

}  // namespace

QString in_order_before(const RowidQuery& q, const Bound& b)
{
    // Without a key the order is by rowid alone, so a plain rowid comparison is enough.
    if (q.key.isEmpty()) return rowid_is(q, "<", b);
    // Descending, the rows before `b` are those after it in the ascending order.
    if (q.descending) return wrapped(not_before_row(q, b)) + QStringLiteral(" AND ") + rowid_is(q, "<>", b);
    return before_row(q, b);
}

QString in_order_after(const RowidQuery& q, const Bound& b)
{
    if (q.key.isEmpty()) return rowid_is(q, ">", b);
    // In descending order, the rows after `b` are those before it in the ascending order.
    if (q.descending) return before_row(q, b);
    // not_before_row includes `b` itself; the `<>` test takes it out.
    return wrapped(not_before_row(q, b)) + QStringLiteral(" AND ") + rowid_is(q, "<>", b);
}

QString in_order_from(const RowidQuery& q, const Bound& b)
{
    if (q.key.isEmpty()) return rowid_is(q, ">=", b);
    // Descending, "from `b` on" is what comes before `b` ascending, plus `b` itself.
    if (q.descending) return wrapped(before_row(q, b)) + QStringLiteral(" OR ") + rowid_is(q, "=", b);
    return not_before_row(q, b);
}

// The job's generations and epoch are copied, so the receiver can tell which request a result
// answers.
LoadResultPtr make_result(const LoadJob& job, LoadResult::Kind kind)
{
    auto r = std::make_shared<LoadResult>();
    r->kind = kind;
    r->order_gen = job.order_gen;
    r->page_gen = job.page_gen;
    r->ends_gen = job.ends_gen;
    r->write_epoch = job.write_epoch;
    return r;
}

// Rounds up and never gives fewer than one page, even for an empty table or no page size. For
// example, total 101 with size 50 gives 3.
qint64 page_count_of(qint64 total, int page_size)
{
    if (page_size <= 0 || total <= 0) return 1;
    return (total + page_size - 1) / page_size;
}

// A row without values goes in as an empty row and adds no rowid, so `rowids` can end up shorter
// than `rows`.
void take_rows(Cursor& cur, bool with_rowid, std::vector<qint64>& rowids, std::vector<std::vector<SqlValue>>& rows)
{
    while (std::optional<Row> row = cur.fetchone()) {
        const std::vector<SqlValue>& vals = row->values();
        if (with_rowid && !vals.empty()) {
            rowids.push_back(vals[0].to_int());
            rows.emplace_back(vals.begin() + 1, vals.end());
        } else {
            rows.emplace_back(vals);
        }
    }
    cur.close();
}

// With no ids, the result is an empty Page and no statement runs. Otherwise each id is bound as
// its own `?` parameter.
LoadResultPtr lookup_page(DatabaseManager& db, const LoadJob& job, int page, const std::vector<qint64>& ids)
{
    LoadResultPtr r = make_result(job, LoadResult::Kind::Page);
    r->page = page;
    if (ids.empty()) return r;
    QString marks;
    marks.reserve(static_cast<qsizetype>(ids.size()) * 3);
    std::vector<SqlValue> params;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i) marks += QStringLiteral(", ");
        marks += QLatin1Char('?');
        params.emplace_back(ids[i]);
    }
    Cursor cur = db.execute_internal(lookup_statement(job.query) + marks + QLatin1Char(')'), Params(params));
    std::vector<qint64> rowids;
    std::vector<std::vector<SqlValue>> rows;
    rows.reserve(ids.size());
    take_rows(cur, true, rowids, rows);
    // The lookup gives the rows in rowid order: put them in the page's order.
    std::unordered_map<qint64, size_t> at;
    at.reserve(rowids.size());
    // emplace keeps the first index when a rowid repeats.
    for (size_t i = 0; i < rowids.size(); ++i) at.emplace(rowids[i], i);
    for (qint64 id : ids) {
        const auto it = at.find(id);
        // A rowid with no row (deleted meanwhile) is skipped, so the page can hold fewer rows than
        // `ids`.
        if (it == at.end()) continue;
        r->rowids.push_back(id);
        r->rows.push_back(std::move(rows[it->second]));
    }
    return r;
}

// A stop ends the job. A step no longer wanted is skipped but still returns true, so later steps
// are still tried. An exception raised after a stop, or once the step is unwanted, counts as an
// interruption rather than a failure.
bool Steps::run(bool page_step, const std::function<void()>& fn)
{
    if (_stopped()) {
        interrupted = true;
        return false;
    }
    if (!_wanted(page_step)) return true;
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        if (_stopped() || !_wanted(page_step)) interrupted = true;
        else failure = error_text(e);
        return false;
    }
}

void deliver_failure(const LoadJob& job, const QString& failure, const std::function<bool(bool)>& wanted,
                     const std::function<void(LoadResultPtr)>& deliver)
{
    // Nothing is delivered when neither the job's page step nor its other steps are still wanted.
    if (!wanted(false) && !wanted(true)) return;
    LoadResultPtr r = make_result(job, LoadResult::Kind::Failed);
    r->error = failure;
    deliver(r);
}

}  // namespace table_model_detail
