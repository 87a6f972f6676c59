// The worker threads of the table model and the team of connections a job reads on.
#include "models/table_model_worker.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "database/background_job.h"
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
    for (int i = 0; i < size; ++i) _members.push_back(std::make_unique<Member>());
    for (auto& m : _members) {
        Member* member = m.get();
        member->thread = std::thread([this, member] { _run(*member); });
    }
}

ReaderTeam::~ReaderTeam()
{
    {
        std::lock_guard lock(_mutex);
        _stop.request();  // the members' progress watches stop their statements
        for (auto& m : _members)
            if (m->db) m->db->interrupt();  // at once where one runs now
    }
    _work.notify_all();
    for (auto& m : _members) m->thread.join();
}

void ReaderTeam::start(int n, int first, std::function<void(int, DatabaseManager&)> task, bool open_only)
{
    {
        std::lock_guard lock(_mutex);
        _task = std::move(task);
        n = std::min(n, size());
        for (int i = 0; i < n; ++i) {
            Member& m = *_members[static_cast<size_t>(i)];
            m.has_task = true;
            m.open_only = open_only;
            m.index = first + i;
            m.error = nullptr;
        }
        _pending = n;
        _task_stopped = false;
    }
    _work.notify_all();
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

void ReaderTeam::interrupt()
{
    std::lock_guard lock(_mutex);
    _task_stopped = true;
    for (auto& m : _members)
        if (m->db) m->db->interrupt();
}

void ReaderTeam::_run(Member& m)
{
    // Made on this thread with the connection, ended before it closes.
    std::optional<ProgressWatch> stop_watch;
    for (;;) {
        std::function<void(int, DatabaseManager&)> task;
        {
            std::unique_lock lock(_mutex);
            _work.wait(lock, [&] { return _stop.requested() || m.has_task; });
            if (_stop.requested()) break;
            m.has_task = false;
            task = _task;
            if (m.open_only && !m.db) task = nullptr;
        }
        std::exception_ptr error;
        try {
            if (task && !m.db) {
                std::unique_ptr<DatabaseManager> db = open_reader(_path);
                stop_watch.emplace(
                    db->watch_progress([this] { return !_stop.requested() && !_task_stopped.load(); }, 0));
                std::lock_guard lock(_mutex);
                m.db = std::move(db);
            }
            if (task) task(m.index, *m.db);
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(_mutex);
        m.error = error;
        if (--_pending == 0) _done.notify_all();
    }
    // Closed on its own thread; out of reach of interrupt() first.
    std::unique_ptr<DatabaseManager> db;
    {
        std::lock_guard lock(_mutex);
        db = std::move(m.db);
    }
    stop_watch.reset();
    db.reset();
}

void Readers::run(int n, const std::function<void(int, DatabaseManager&)>& task, bool open_only)
{
    n = std::clamp(n, 1, size());
    if (n > 1) _team->start(n - 1, 1, task, open_only);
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
    : QThread(parent), _path(db_path), _team(std::move(team))
{
    qRegisterMetaType<LoadResultPtr>();
}

LoadWorker::~LoadWorker()
{
    request_stop();
    wait();
}

void LoadWorker::request_stop()
{
    {
        std::lock_guard lock(_mutex);
        // Once: the progress watches on the worker's connection and on its team's look at
        // the flag, so a stop between two statements is not lost.
        _stop.request();
        _queue.clear();
        _interrupt_running();  // a statement running now stops at once
    }
    _wake.notify_all();
    if (_team) _team->wake();
}

void LoadWorker::post(LoadJob job)
{
    {
        std::lock_guard lock(_mutex);
        _set_wanted(job.order_gen, job.page_gen);
        _queue.push_back(std::move(job));
    }
    _wake.notify_all();
    if (_team) _team->wake();
}

bool LoadWorker::_wanted(const LoadJob& job, bool page_step) const
{
    if (_stop.requested() || job.order_gen != _want_order) return false;
    return !page_step || job.page_gen == _want_page;
}

void LoadWorker::set_wanted(quint64 order_gen, quint64 page_gen)
{
    {
        std::lock_guard lock(_mutex);
        _set_wanted(order_gen, page_gen);
    }
    if (_team) _team->wake();
}

void LoadWorker::_set_wanted(quint64 order_gen, quint64 page_gen)
{
    _want_order = order_gen;
    _want_page = page_gen;
    std::erase_if(_queue, [this](const LoadJob& j) { return !_wanted(j, false) && !_wanted(j, true); });
    if (!_running) return;
    // A page step runs on the worker's own connection alone.
    if (!_wanted(*_running, false)) _interrupt_running();
    else if (_running_page_step && !_wanted(*_running, true) && _running_db) _running_db->interrupt();
}

void LoadWorker::_interrupt_running()
{
    if (_running_db) _running_db->interrupt();
    if (_running_team) _running_team->interrupt();
}

void LoadWorker::run()
{
    std::unique_ptr<DatabaseManager> db;
    std::optional<ProgressWatch> stop_watch;  // on `db`, ended before it closes
    const auto close_all = [&] {
        {
            std::lock_guard lock(_mutex);
            _running_db = nullptr;
        }
        stop_watch.reset();
        db.reset();
        if (_team) _team->close_if_idle();
    };
    for (;;) {
        LoadJob job;
        {
            std::unique_lock lock(_mutex);
            if (_queue.empty() && !_stop.requested() && db) {
                if (!_wake.wait_for(lock, IDLE_CLOSE, [this] { return _stop.requested() || !_queue.empty(); })) {
                    lock.unlock();
                    close_all();
                    lock.lock();
                }
            }
            _wake.wait(lock, [this] { return _stop.requested() || !_queue.empty(); });
            if (_stop.requested()) break;
            job = std::move(_queue.front());
            _queue.pop_front();
            if (!_wanted(job, false) && !_wanted(job, true)) continue;
        }
        const auto deliver = [this](LoadResultPtr r) { emit loaded(std::move(r)); };
        if (!db) {
            try {
                db = open_reader(_path);
                stop_watch.emplace(watch_stop(*db, _stop));
            } catch (const std::exception& e) {
                LoadResultPtr r = std::make_shared<LoadResult>();
                r->order_gen = job.order_gen;
                r->page_gen = job.page_gen;
                r->write_epoch = job.write_epoch;
                r->error = error_text(e);
                deliver(r);
                continue;
            }
        }
        const auto still_wanted = [this, &job] {
            std::lock_guard lock(_mutex);
            return _wanted(job, false);
        };
        // Pieces on several connections only where a job can use them.
        ReaderTeam* team = nullptr;
        if (_team && job.query.valid() && (job.head_pages > 0 || job.tail_pages > 0 || job.order))
            team = _team->acquire(job.wait_for_team, still_wanted);
        {
            std::lock_guard lock(_mutex);
            _running_db = db.get();
            _running_team = team;
            _running = &job;
            _running_page_step = false;  // a page step says so when it starts
        }
        Readers readers(*db, team);
        const bool ran = run_load_job(
            readers, job,
            [this, &job](bool page_step) {
                std::lock_guard lock(_mutex);
                if (QThread::currentThread() == this) _running_page_step = page_step;  // not a member's
                return _wanted(job, page_step);
            },
            deliver);
        {
            std::lock_guard lock(_mutex);
            _running = nullptr;
            _running_team = nullptr;
            // Cut short by the interruption of a step no longer wanted: the rest again.
            if (!ran && _wanted(job, false)) _queue.push_front(std::move(job));
        }
        if (team) _team->release();
    }
    close_all();
}

}  // namespace table_model_detail
