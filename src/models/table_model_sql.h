#pragma once
// The statements and steps the read jobs of the table model share (table_model_reads.cpp,
// table_model_ranges.cpp): conditions on the place of a row in the order, reading rowids and
// pages, and running a job's steps while it is still wanted.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "database/connection.h"
#include "models/table_model_worker.h"

namespace table_model_detail {

QString dir_word(bool desc);
// "SELECT columns FROM table" with the conditions that are not empty.
QString select_where(const RowidQuery& q, const QString& columns, const QStringList& conditions);
QString id_list(const std::vector<qint64>& ids);
// About n rowids spread over lo … hi, sorted and each once; the same for the same arguments.
std::vector<qint64> sample_rowids(qint64 lo, qint64 hi, int n);

// A row whose place in the order bounds a read.
struct Bound {
    qint64 rowid = 0;
    bool null_key = false;  // its sort value is NULL
};

// Rows of the ascending order (by key, then rowid) that come before the row `b`, and those
// that do not. The row's own value is read by a subquery, so that both sides of the
// comparison are the column (no affinity applied, the column's collation), as ORDER BY
// compares them; NULL, which comparisons do not order, comes first.
QString before_row(const RowidQuery& q, const Bound& b);
QString not_before_row(const RowidQuery& q, const Bound& b);
// The same in the order of the query itself (its direction; by rowid without a key): the
// rows before `b`, after it, and from it on (`b` included).
QString in_order_before(const RowidQuery& q, const Bound& b);
QString in_order_after(const RowidQuery& q, const Bound& b);
QString in_order_from(const RowidQuery& q, const Bound& b);

qint64 scalar_int(DatabaseManager& db, const QString& sql, const Params& params = {});
// The first column of every row as an integer; stops early (with what it has) when the job
// is no longer wanted.
std::vector<qint64> read_ids(DatabaseManager& db, const QString& sql, const Params& params,
                             const std::function<bool(bool)>& wanted, size_t expected = 0);

LoadResultPtr make_result(const LoadJob& job, LoadResult::Kind kind);
qint64 page_count_of(qint64 total, int page_size);
// Splits the rows of a query into rowids and values (with_rowid) or values alone.
void take_rows(Cursor& cur, bool with_rowid, std::vector<qint64>& rowids, std::vector<std::vector<SqlValue>>& rows);
// The rows of `ids` in that order; a row gone meanwhile is left out.
LoadResultPtr lookup_page(DatabaseManager& db, const LoadJob& job, int page, const std::vector<qint64>& ids);

// Runs one step when it is still wanted; false after a real failure (failure) and when the
// job was stopped (interrupted: its stop flag, set because a step is no longer wanted),
// which ends the job: what is still wanted of it is read again by the job posted anew, in a
// snapshot of its own.
class Steps {
public:
    Steps(const std::function<bool(bool)>& wanted, const StopFlag* stop) : _wanted(wanted), _stop(stop) {}
    bool run(bool page_step, const std::function<void()>& fn);
    QString failure;
    bool interrupted = false;

private:
    bool _stopped() const { return _stop && _stop->requested(); }

    const std::function<bool(bool)>& _wanted;
    const StopFlag* _stop;
};

void deliver_failure(const LoadJob& job, const QString& failure, const std::function<bool(bool)>& wanted,
                     const std::function<void(LoadResultPtr)>& deliver);

// Tables with rowid while the order is recorded: the range of the order a job asks for
// (LoadJob::range_pages), and the page when it lies there.
bool run_range_job(Readers& r, const LoadJob& job, const std::function<bool(bool)>& wanted,
                   const std::function<void(LoadResultPtr)>& deliver);

}  // namespace table_model_detail
