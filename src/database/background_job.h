#pragma once
// Long work off the calling thread, in one pattern: a BackgroundJob owns one thread, stops
// it through a flag and joins it when it goes (a QueuedJob waits on a queue of work, a
// WatchedJob tells its end by a signal); run_async() runs one piece of work while the
// caller's window repaints and hands back its result.
#include <QObject>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "database/connection.h"
#include "database/progress.h"

// Makes the statements on `db` stop (CancelledError, also while waiting for a lock) once
// `stop` is set, for the life of the watch: a stop between two statements reaches the next
// one. Made on the connection's thread, ended before the connection closes.
ProgressWatch watch_stop(DatabaseManager& db, const StopFlag& stop);

// One thread running `work` until it ends or is asked to stop. The job is its only owner:
// its destructor stops and joins it, so the thread never outlives the objects it uses.
class BackgroundJob {
public:
    using Work = std::function<void(const StopFlag& stop)>;

    BackgroundJob() = default;
    // Starts at once.
    explicit BackgroundJob(Work work);
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Starts the thread; once per job. An exception that leaves `work` is dropped. `ended`
    // (when set) runs on the thread after the work, once finished() says so.
    void start(Work work, std::function<void()> ended = {});
    // Sets the stop flag (the work looks at it); does not wait.
    void stop() { _stop.request(); }
    bool stop_requested() const { return _stop.requested(); }
    // The work has returned (or was never started).
    bool finished() const { return _done.load(); }
    // Waits for the end of the thread.
    void join();

private:
    StopFlag _stop;
    std::atomic<bool> _done{true};
    std::thread _thread;
};

// A BackgroundJob whose thread waits on a queue of its own: post() hands it an item from
// any thread, and the thread runs the items in order, then waits for the next. Each item
// runs under a stop flag of its own, which stop() sets as the job goes (what waits is then
// dropped) and sift() when the item is no longer wanted; the watches its work makes with
// watch_stop turn the flag into an interruption of its statements.
template <typename Item>
class QueuedJob {
public:
    struct Handlers {
        // Runs one item; false puts it back first in the queue (it was cut short and is
        // still wanted). An exception that leaves it is dropped.
        std::function<bool(Item& item, const StopFlag& stop)> run;
        // Optional, on the job's thread: `idle` once after each `idle_after` without an
        // item, `at_end` last before the thread ends.
        std::function<void()> idle;
        std::chrono::milliseconds idle_after{0};
        std::function<void()> at_end;
    };

    // Starts the thread.
    explicit QueuedJob(Handlers handlers) : _handlers(std::move(handlers))
    {
        _job.start([this](const StopFlag& stop) { _loop(stop); });
    }
    // Stops the job and waits for its thread.
    ~QueuedJob()
    {
        stop();
        _job.join();
    }
    QueuedJob(const QueuedJob&) = delete;
    QueuedJob& operator=(const QueuedJob&) = delete;

    void post(Item item)
    {
        {
            std::lock_guard lock(_mutex);
            if (_job.stop_requested()) return;
            _waiting.push_back(std::move(item));
        }
        _wake.notify_all();
    }
    // Drops what waits and stops the running item and the thread; does not wait.
    void stop()
    {
        {
            std::lock_guard lock(_mutex);
            _job.stop();
            _waiting.clear();
            if (_running_stop) _running_stop->request();
        }
        _wake.notify_all();
    }
    bool stop_requested() const { return _job.stop_requested(); }
    // Waits for the end of the thread (after stop()).
    void join() { _job.join(); }
    // Any thread: drops the waiting items `drop(item)` says true of and stops the running
    // one when `stop_running(item)` does; both are called under the queue's lock.
    template <typename Drop, typename StopRunning>
    void sift(Drop drop, StopRunning stop_running)
    {
        std::lock_guard lock(_mutex);
        std::erase_if(_waiting, drop);
        if (_running && stop_running(*_running)) _running_stop->request();
    }

private:
    void _loop(const StopFlag& stop)
    {
        const auto ready = [this, &stop] { return stop.requested() || !_waiting.empty(); };
        for (;;) {
            std::unique_lock lock(_mutex);
            if (_handlers.idle && !ready() && !_wake.wait_for(lock, _handlers.idle_after, ready)) {
                lock.unlock();
                _handlers.idle();
                lock.lock();
            }
            _wake.wait(lock, ready);
            if (stop.requested()) break;
            Item item = std::move(_waiting.front());
            _waiting.pop_front();
            StopFlag item_stop;
            _running = &item;
            _running_stop = &item_stop;
            lock.unlock();
            bool done = true;
            try {
                done = _handlers.run(item, item_stop);
            } catch (...) {
            }
            lock.lock();
            _running = nullptr;
            _running_stop = nullptr;
            if (!done && !stop.requested()) _waiting.push_front(std::move(item));
        }
        if (_handlers.at_end) _handlers.at_end();
    }

    const Handlers _handlers;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<Item> _waiting;
    const Item* _running = nullptr;   // the item running now, under its flag
    StopFlag* _running_stop = nullptr;
    BackgroundJob _job;  // last: its thread ends before the rest goes
};

// A BackgroundJob whose end an owner on the GUI thread waits for while its windows paint
// (WorkerRegistry): once its work has returned, job_ended is emitted from its thread
// (queued to receivers on other threads).
class WatchedJob : public QObject {
    Q_OBJECT

public:
    explicit WatchedJob(QObject* parent = nullptr) : QObject(parent) {}
    // Stops the work and waits for its end. A subclass whose work uses its members stops
    // and joins in its own destructor.
    ~WatchedJob() override;

    // Starts the work on the thread; once.
    void start(BackgroundJob::Work work);
    // Sets the stop flag the work looks at; does not wait.
    void stop() { _job.stop(); }
    bool stop_requested() const { return _job.stop_requested(); }
    // Started and its work not returned yet.
    bool running() const { return _started && !_job.finished(); }
    // Started and its work returned.
    bool ended() const { return _started && _job.finished(); }
    void join() { _job.join(); }

signals:
    void job_ended();

private:
    BackgroundJob _job;
    bool _started = false;
};

namespace background_detail {
// Runs `work` on a thread of its own; meanwhile `progress` gets a turn at most every
// `interval` on the calling thread, and the wait ends the moment the work does. Joins the
// thread before it returns (also when `progress` throws) and rethrows the work's exception.
void run_and_wait(const std::function<void()>& work, const ProgressCallback& progress,
                  std::chrono::milliseconds interval);
}  // namespace background_detail

// One-off work that would block a window (zipping a workbook, encoding a picture): runs it
// on a thread of its own while the caller's `progress` lets the window repaint, and gives
// its result (or rethrows its exception). Without a progress callback it runs right here.
template <typename Work>
auto run_async(Work work, const ProgressCallback& progress,
               std::chrono::milliseconds interval = std::chrono::milliseconds(50))
{
    using Result = std::invoke_result_t<Work&>;
    if (!progress) return work();
    if constexpr (std::is_void_v<Result>) {
        background_detail::run_and_wait([&work] { work(); }, progress, interval);
    } else {
        std::optional<Result> result;
        background_detail::run_and_wait([&work, &result] { result.emplace(work()); }, progress, interval);
        return std::move(*result);
    }
}
