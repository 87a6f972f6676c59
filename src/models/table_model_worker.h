#pragma once
#include <QMetaType>
#include <QObject>
#include <QString>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "database/background_job.h"
#include "database/sql_value.h"

namespace table_model_detail {

// The rows of a table with rowid as the worker reads them, in pieces when that is quicker:
// "SELECT rowid FROM table [WHERE filter] ORDER BY key, rowid" (both in the direction).
struct RowidQuery {
    QString table;   // quoted name
    QString rowid;   // the name the rowid is read under
    QString filter;  // condition without WHERE (its parameters are the job's), or empty
    QString key;     // quoted sort column; empty: by rowid alone
    bool descending = false;
    bool valid() const { return !table.isEmpty(); }
};

// " ORDER BY key DIR, rowid DIR" (" ORDER BY rowid" without a key), in the query's direction
// or the reverse of it.
QString order_clause(const RowidQuery& q, bool reverse = false);
// The rowids in order: "SELECT rowid FROM … ORDER BY …", with " LIMIT n" when limit >= 0.
QString order_statement(const RowidQuery& q, bool reverse = false, qint64 limit = -1);
QString count_statement(const RowidQuery& q);
// "SELECT rowid, * FROM table WHERE rowid IN (" (the marks follow).
QString lookup_statement(const RowidQuery& q);

// One read the table model hands to a worker. The steps run in one read snapshot.
struct LoadJob {
    quint64 order_gen = 0;    // the sort, filter and schema the job belongs to
    quint64 page_gen = 0;     // the page request it belongs to
    quint64 ends_gen = 0;     // the read of a range it belongs to (0: the job reads none)
    quint64 write_epoch = 0;  // the model's writes made before the job
    std::vector<SqlValue> params;  // parameters of the filter

    // Tables with rowid: the statements follow from `query`. In this order: the first
    // `head_pages` pages of the order (Head), the count (Count, when `count`), the last
    // `tail_pages` pages (Tail, counted before when the count is not given in `total`), the
    // page when it lies in the head or the tail, and the whole order (Order).
    RowidQuery query;
    int head_pages = 0;
    int tail_pages = 0;
    bool count = false;
    bool order = false;
    // The job waits for the shared team when another job holds it (else it reads alone).
    bool wait_for_team = false;

    // Tables with rowid, while the order is recorded: `range_pages` pages of the order
    // (Range). With an `anchor` (a rowid at position `anchor_at` of the order) those right
    // after it, or right before it when `backward`; without one, those from position
    // `range_at` on, read between two rows of a sample, the first one's position counted
    // (near either end: from the end itself). The page follows when it lies in the range.
    int range_pages = 0;
    std::optional<qint64> anchor;
    qint64 anchor_at = 0;
    bool backward = false;
    qint64 range_at = 0;

    // Page: `page_sql` (without LIMIT and OFFSET, which follow from `page`, clamped into
    // `total` when that is known or counted), or the rows of `rowids` by a lookup in that
    // order, or (tables with rowid, no rowids) from the head or the tail read by the job.
    bool wants_page = false;
    int page = 0;
    int page_size = 0;
    QString page_sql;
    std::vector<qint64> rowids;
    bool with_rowid = true;  // the first result column is the rowid
    std::optional<qint64> total;

    QString count_sql;  // tables without rowid and views: the count; empty: no count
};

struct LoadResult {
    // Done: a job that read the head, the tail or a range has ended.
    enum class Kind { Page, Count, Head, Tail, Range, Order, Done, Failed };
    Kind kind = Kind::Failed;
    quint64 order_gen = 0;
    quint64 page_gen = 0;
    quint64 ends_gen = 0;
    quint64 write_epoch = 0;
    int page = 0;                             // Page: the page it holds (after clamping)
    std::vector<qint64> rowids;               // Page: per row, empty without rowid
    std::vector<std::vector<SqlValue>> rows;  // Page: the values without the rowid
    // Count; Tail: the count its pages are counted against; Head: the rows asked for
    // (fewer rows in `order`: the head holds them all).
    qint64 count = 0;
    // Order: all matching rowids in order; Head: the first rowids; Tail: the last ones,
    // last first; Range: rowids in order from position `from` on.
    std::shared_ptr<std::vector<qint64>> order;
    qint64 from = 0;
    bool to_end = false;  // Range: no row follows it
    QString error;                            // Failed: the German text
    bool head = false;                        // Done: the job was to read a head
    bool tail = false;                        // Done: … a tail
    bool range = false;                       // Done: … a range
    // Read on the shared connection (which sees a transaction pending there).
    bool on_shared = false;
};
using LoadResultPtr = std::shared_ptr<LoadResult>;

// Threads with a connection each to one database file, for reads split over several
// connections: each a QueuedJob whose connection opens on its thread at its first task and
// closes when the team goes.
class ReaderTeam {
public:
    using Task = std::function<void(int, DatabaseManager&)>;

    ReaderTeam(const QString& path, int size);
    // Waits until every connection is closed (no task runs then: the holder sees to it).
    ~ReaderTeam();
    ReaderTeam(const ReaderTeam&) = delete;
    ReaderTeam& operator=(const ReaderTeam&) = delete;

    int size() const { return static_cast<int>(_members.size()); }
    // Runs task(first + i, db) on members 0 … n-1 at once, their statements stopped once
    // `stop` is set (it outlives the tasks); wait() waits for them. With `open_only` a
    // member whose connection is not open skips the task.
    void start(int n, int first, const Task& task, const StopFlag& stop, bool open_only = false);
    // Rethrows the first failure of the tasks started.
    void wait();

private:
    struct Work {
        Task task;
        int index = 0;
        bool open_only = false;
        const StopFlag* stop = nullptr;
    };
    struct Member {
        std::unique_ptr<DatabaseManager> db;  // its thread's only
        std::exception_ptr error;             // under the team's mutex
        std::unique_ptr<QueuedJob<Work>> job;
    };
    void _run(Member& m, const Work& work);

    const QString _path;
    std::mutex _mutex;
    std::condition_variable _done;
    int _pending = 0;
    std::vector<std::unique_ptr<Member>> _members;
};

// The team the workers of one table model share, held by one job at a time, so that no
// more connections are open than the reads in pieces need.
class TeamHolder {
public:
    TeamHolder(const QString& path, int size) : _path(path), _size(size) {}
    ~TeamHolder();
    TeamHolder(const TeamHolder&) = delete;
    TeamHolder& operator=(const TeamHolder&) = delete;

    // The team for a job, or none when there is none or another job holds it; with `wait`
    // until it is free or `still_wanted` says no more.
    ReaderTeam* acquire(bool wait, const std::function<bool()>& still_wanted);
    void release();
    // A job waiting in acquire() asks its `still_wanted` again (any thread).
    void wake();
    // Closes the team and its connections unless a job holds it.
    void close_if_idle();

private:
    const QString _path;
    const int _size;
    std::mutex _mutex;
    std::condition_variable _free;
    std::unique_ptr<ReaderTeam> _team;
    bool _held = false;
    quint64 _wakes = 0;
};

// The connections one job reads on: the worker's own (on the calling thread) and those of
// its team, whose statements stop once the job's `stop` is set.
class Readers {
public:
    explicit Readers(DatabaseManager& own, ReaderTeam* team = nullptr, const StopFlag* stop = nullptr)
        : _own(own), _team(team), _stop(stop)
    {
    }
    DatabaseManager& own() { return _own; }
    int size() const { return 1 + (_team ? _team->size() : 0); }
    // The job's stop (none on the shared connection, where nothing stops a job).
    const StopFlag* stop() const { return _stop; }
    // task(i, db) for i in [0, n) at once, 0 on the calling thread; waits for all and
    // rethrows the first failure. With `open_only` only on connections already open.
    void run(int n, const std::function<void(int, DatabaseManager&)>& task, bool open_only = false);

private:
    DatabaseManager& _own;
    ReaderTeam* _team;
    const StopFlag* _stop;
};

// A connection of a worker or of a team: read-only, without the upkeep of open().
std::unique_ptr<DatabaseManager> open_reader(const QString& path);

// How many connections a worker reads on at most: from the hardware unless set (tests).
int reader_count();
// n > 0 fixes the count, 0 takes it from the hardware again.
void set_reader_count(int n);
// Tests: runs on a worker's thread where a job of a table with rowid is on its way (empty:
// nothing). Snapshot: each time the other connections of the job have taken their snapshot
// (when it has any) and its own connection is about to take its one; Order: in the
// snapshot, before the whole order is read.
enum class JobPoint { Snapshot, Order };
void set_snapshot_hook(std::function<void(const LoadJob& job, JobPoint point)> hook);
void run_snapshot_hook(const LoadJob& job, JobPoint point);

// Runs the steps of a job on `readers`. `wanted(page_step)` says whether the job still
// matters; a step that no longer does is skipped. `deliver` gets each result. False when the
// job was stopped (the readers' stop: a step no longer wanted was interrupted): that ends
// it, and the caller posts it again while the rest of it is wanted (its steps then read one
// newer state).
bool run_load_job(Readers& readers, const LoadJob& job, const std::function<bool(bool page_step)>& wanted,
                  const std::function<void(LoadResultPtr)>& deliver);

// Reads pages, counts and orders for one table model on a QueuedJob, on connections of its
// own to the same file: opened on its thread when work comes, closed when they have been
// idle for a while and when the worker stops. Jobs run one after the other; a job that is
// no longer wanted is skipped, and its stop flag stops its running statements.
class LoadWorker : public QObject {
    Q_OBJECT

public:
    LoadWorker(const QString& db_path, std::shared_ptr<TeamHolder> team, QObject* parent = nullptr);
    // Stops the running job and waits until the connections are closed.
    ~LoadWorker() override;

    const QString& db_path() const { return _path; }
    void post(LoadJob job);
    // Drops the queue and stops the running job and the thread; the destructor then waits
    // for the end.
    void request_stop();
    // The generations still wanted: queued jobs of others are dropped, the running one is
    // stopped when it is another's.
    void set_wanted(quint64 order_gen, quint64 page_gen, quint64 ends_gen = 0);

signals:
    void loaded(table_model_detail::LoadResultPtr result);

private:
    // On the job's thread.
    bool _run(LoadJob& job, const StopFlag& stop);
    void _close();
    // With _mutex held.
    bool _wanted(const LoadJob& job, bool page_step) const;
    void _set_wanted(quint64 order_gen, quint64 page_gen, quint64 ends_gen);

    const QString _path;
    const std::shared_ptr<TeamHolder> _team;
    mutable std::mutex _mutex;
    quint64 _want_order = 0;
    quint64 _want_page = 0;
    quint64 _want_ends = 0;
    bool _running_page_step = false;  // the running job is at a page step
    std::unique_ptr<DatabaseManager> _db;  // the job's thread's only
    QueuedJob<LoadJob> _queue;             // last: its thread ends before the rest goes
};

}  // namespace table_model_detail

Q_DECLARE_METATYPE(table_model_detail::LoadResultPtr)
