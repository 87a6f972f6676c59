// The workers of the table model and the team of connections a job reads on.
#include "models/table_model_worker.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "database/connection.h"
#include "database/errors.h"

namespace table_model_detail {

namespace {

// A connection left idle this long is closed (and opened again by the next job).
constexpr auto IDLE_CLOSE = std::chrono::seconds(2);
// More connections read a large table faster where the cores are free, but each costs
// memory (its sorter, its thread's heap) whether the table is large or not.
constexpr int MAX_READERS = 4;
// Pages each worker connection keeps: they read through the table once, or a few pages.
const QString READER_CACHE = QStringLiteral("PRAGMA cache_size = -256");

std::atomic<int> fixed_reader_count{0};

}  // namespace

std::unique_ptr<DatabaseManager> open_reader(const QString& path)
{
    auto db = std::make_unique<DatabaseManager>();
    db->open_read_only(path);
    db->execute_internal(READER_CACHE);
    return db;
}

int reader_count()
{
    if (const int fixed = fixed_reader_count.load()) return fixed;
    // The cores this process may run on (fewer than the machine's under an affinity mask).
    return std::clamp(QThread::idealThreadCount(), 1, MAX_READERS);
}

void set_reader_count(int n) { fixed_reader_count = std::max(n, 0); }

namespace {
std::mutex snapshot_hook_mutex;
std::function<void(const LoadJob&, JobPoint)> snapshot_hook;
}  // namespace

void set_snapshot_hook(std::function<void(const LoadJob&, JobPoint)> hook)
{
    std::lock_guard lock(snapshot_hook_mutex);
    snapshot_hook = std::move(hook);
}

void run_snapshot_hook(const LoadJob& job, JobPoint point)
{
    std::function<void(const LoadJob&, JobPoint)> hook;
    {
        std::lock_guard lock(snapshot_hook_mutex);
        hook = snapshot_hook;
    }
    if (hook) hook(job, point);
}

// --- the team -----------------------------------------------------------------------

ReaderTeam::ReaderTeam(const QString& path, int size) : _path(path)
{
    for (int i = 0; i < size; ++i) {
        auto m = std::make_unique<Member>();
        Member* member = m.get();
        QueuedJob<Work>::Handlers handlers;
        handlers.run = [this, member](Work& work, const StopFlag&) {
            _run(*member, work);
            return true;
        };
        // Closed on its own thread.
        handlers.at_end = [member] { member->db.reset(); };
        m->job = std::make_unique<QueuedJob<Work>>(std::move(handlers));
        _members.push_back(std::move(m));
    }
}

ReaderTeam::~ReaderTeam()
{
    for (auto& m : _members) m->job->stop();
    for (auto& m : _members) m->job.reset();
}

void ReaderTeam::start(int n, int first, const Task& task, const StopFlag& stop, bool open_only)
{
    n = std::min(n, size());
    {
        std::lock_guard lock(_mutex);
        _pending = n;
        for (int i = 0; i < n; ++i) _members[static_cast<size_t>(i)]->error = nullptr;
    }
    for (int i = 0; i < n; ++i) _members[static_cast<size_t>(i)]->job->post(Work{task, first + i, open_only, &stop});
}

void ReaderTeam::wait()
{
    std::unique_lock lock(_mutex);
    _done.wait(lock, [this] { return _pending == 0; });
    for (auto& m : _members) {
        if (m->error) {
            std::exception_ptr e = m->error;
            for (auto& other : _members) other->error = nullptr;
            std::rethrow_exception(e);
        }
    }
}

void ReaderTeam::_run(Member& m, const Work& work)
{
    std::exception_ptr error;
    try {
        if (!m.db && !work.open_only) m.db = open_reader(_path);
        if (m.db) {
            const ProgressWatch watch = watch_stop(*m.db, *work.stop);
            work.task(work.index, *m.db);
        }
    } catch (...) {
        error = std::current_exception();
    }
    std::lock_guard lock(_mutex);
    m.error = error;
    if (--_pending == 0) _done.notify_all();
}

void Readers::run(int n, const std::function<void(int, DatabaseManager&)>& task, bool open_only)
{
    static const StopFlag never;
    n = std::clamp(n, 1, size());
    if (n > 1) _team->start(n - 1, 1, task, _stop ? *_stop : never, open_only);
    std::exception_ptr own_error;
    try {
        task(0, _own);
    } catch (...) {
        own_error = std::current_exception();
    }
    if (n > 1) _team->wait();  // rethrows a member's failure
    if (own_error) std::rethrow_exception(own_error);
}

TeamHolder::~TeamHolder() { _team.reset(); }

ReaderTeam* TeamHolder::acquire(bool wait, const std::function<bool()>& still_wanted)
{
    if (_size <= 0) return nullptr;
    std::unique_lock lock(_mutex);
    while (_held) {
        if (!wait) return nullptr;
        // A wake() after this look wakes the wait below.
        const quint64 seen = _wakes;
        lock.unlock();
        const bool go_on = still_wanted();
        lock.lock();
        if (!go_on) return nullptr;
        _free.wait(lock, [this, seen] { return !_held || _wakes != seen; });
    }
    _held = true;
    if (!_team) _team = std::make_unique<ReaderTeam>(_path, _size);
    return _team.get();
}

void TeamHolder::release()
{
    {
        std::lock_guard lock(_mutex);
        _held = false;
    }
    _free.notify_all();
}

void TeamHolder::wake()
{
    {
        std::lock_guard lock(_mutex);
        ++_wakes;
    }
    _free.notify_all();
}

void TeamHolder::close_if_idle()
{
    std::unique_ptr<ReaderTeam> team;
    {
        std::lock_guard lock(_mutex);
        if (_held) return;
        team = std::move(_team);
    }
    team.reset();
}

// --- the worker ---------------------------------------------------------------------

LoadWorker::LoadWorker(const QString& db_path, std::shared_ptr<TeamHolder> team, QObject* parent)
    : QObject(parent), _path(db_path), _team(std::move(team)),
      _queue({[this](LoadJob& job, const StopFlag& stop) { return _run(job, stop); }, [this] { _close(); }, IDLE_CLOSE,
              [this] { _close(); }})
{
    qRegisterMetaType<LoadResultPtr>();
}

LoadWorker::~LoadWorker()
{
    request_stop();
    _queue.join();
}

void LoadWorker::request_stop()
{
    // The progress watches on the worker's connection and on its team's look at the
    // running job's flag, so a stop between two statements is not lost.
    _queue.stop();
    if (_team) _team->wake();
}

void LoadWorker::post(LoadJob job)
{
    {
        std::lock_guard lock(_mutex);
        _set_wanted(job.order_gen, job.page_gen, job.ends_gen);
        _queue.post(std::move(job));
    }
    if (_team) _team->wake();
}

bool LoadWorker::_wanted(const LoadJob& job, bool page_step) const
{
    if (_queue.stop_requested() || job.order_gen != _want_order || job.ends_gen != _want_ends) return false;
    return !page_step || job.page_gen == _want_page;
}

void LoadWorker::set_wanted(quint64 order_gen, quint64 page_gen, quint64 ends_gen)
{
    {
        std::lock_guard lock(_mutex);
        _set_wanted(order_gen, page_gen, ends_gen);
    }
    if (_team) _team->wake();
}

void LoadWorker::_set_wanted(quint64 order_gen, quint64 page_gen, quint64 ends_gen)
{
    _want_order = order_gen;
    _want_page = page_gen;
    _want_ends = ends_gen;
    // A page step runs on the worker's own connection alone; the job is posted again for
    // the rest of it.
    _queue.sift([this](const LoadJob& j) { return !_wanted(j, false) && !_wanted(j, true); },
                [this](const LoadJob& j) { return !_wanted(j, false) || (_running_page_step && !_wanted(j, true)); });
}

void LoadWorker::_close()
{
    if (!_db) return;
    _db.reset();
    if (_team) _team->close_if_idle();
}

bool LoadWorker::_run(LoadJob& job, const StopFlag& stop)
{
    {
        std::lock_guard lock(_mutex);
        _running_page_step = false;  // a page step says so when it starts
        if (!_wanted(job, false) && !_wanted(job, true)) return true;
    }
    const auto deliver = [this](LoadResultPtr r) { emit loaded(std::move(r)); };
    if (!_db) {
        try {
            _db = open_reader(_path);
        } catch (const std::exception& e) {
            LoadResultPtr r = std::make_shared<LoadResult>();
            r->order_gen = job.order_gen;
            r->page_gen = job.page_gen;
            r->ends_gen = job.ends_gen;
            r->write_epoch = job.write_epoch;
            r->error = error_text(e);
            deliver(r);
            return true;
        }
    }
    const auto still_wanted = [this, &job, &stop] {
        if (stop.requested()) return false;
        std::lock_guard lock(_mutex);
        return _wanted(job, false);
    };
    // Pieces on several connections only where a job can use them.
    ReaderTeam* team = nullptr;
    if (_team && job.query.valid() && (job.head_pages > 0 || job.tail_pages > 0 || job.order))
        team = _team->acquire(job.wait_for_team, still_wanted);
    bool ran = false;
    {
        const ProgressWatch watch = watch_stop(*_db, stop);
        Readers readers(*_db, team, &stop);
        const std::thread::id own_thread = std::this_thread::get_id();
        ran = run_load_job(
            readers, job,
            [this, &job, own_thread](bool page_step) {
                std::lock_guard lock(_mutex);
                if (std::this_thread::get_id() == own_thread) _running_page_step = page_step;  // not a member's
                return _wanted(job, page_step);
            },
            deliver);
    }
    if (team) _team->release();
    std::lock_guard lock(_mutex);
    _running_page_step = false;
    // Cut short by the stop of a step no longer wanted: the rest of it again, first.
    return ran || !_wanted(job, false);
}

}  // namespace table_model_detail
