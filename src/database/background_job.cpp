/*
 * Runs each job's work on its own thread, logs any exception that escapes it, marks the job done
 * and then calls its end callback. WatchedJob uses that callback to emit job_ended, and
 * run_and_wait uses it to wake the waiting caller.
 */
#include "database/background_job.h"

#include <condition_variable>
#include <exception>
#include <mutex>

#include "common/logging.h"
#include "database/errors.h"

namespace {
const Logger log_jobs(QStringLiteral("kalvento.database.background_job"));
}  // namespace

ProgressWatch watch_stop(DatabaseManager& db, const StopFlag& stop)
{
    // Asked every thousand steps of a statement and between the slices of a lock wait.
    return db.watch_progress([&stop] { return !stop.requested(); }, 0);
}

BackgroundJob::BackgroundJob(Work work) { start(std::move(work)); }

BackgroundJob::~BackgroundJob()
{
    // Stopping first lets work that checks the flag return, so the join does not wait for the work
    // to finish by itself.
    stop();
    join();
}

void BackgroundJob::start(Work work, std::function<void()> ended)
{
    // A second start is ignored while the thread is still joinable.
    if (_thread.joinable()) return;
    _done = false;
    _thread = std::thread([this, work = std::move(work), ended = std::move(ended)] {
        try {
            work(_stop);
        } catch (const std::exception& e) {
            log_jobs.warning(QStringLiteral("background work failed: %1").arg(error_text(e)));
        } catch (...) {
            log_jobs.warning(QStringLiteral("background work failed"));
        }
        // Set before `ended` runs, so WatchedJob::ended() already reads true when job_ended
        // arrives.
        _done = true;
        if (ended) ended();
    });
}

void BackgroundJob::join()
{
    if (_thread.joinable()) _thread.join();
}

WatchedJob::~WatchedJob()
{
    stop();
    join();
}

void WatchedJob::start(BackgroundJob::Work work)
{
    if (_started) return;
    _started = true;
    _job.start(std::move(work), [this] { emit job_ended(); });
}

namespace background_detail {

void run_and_wait(const std::function<void()>& work, const ProgressCallback& progress,
                  std::chrono::milliseconds interval)
{
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    // Carries the work's exception from the job's thread back to this one.
    std::exception_ptr error;
    // Declared after what the work uses: the job's end joins its thread before they go,
    // whatever happens here.
    BackgroundJob job;
    job.start(
        [&work, &error](const StopFlag&) {
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
        },
        [&] {
            std::lock_guard lock(mutex);
            done = true;
            ended.notify_all();
        });
    std::unique_lock lock(mutex);
    // The predicate returns true as soon as `done` is set. Otherwise `progress` runs with the
    // mutex released, so the end callback is never blocked by it.
    while (!ended.wait_for(lock, interval, [&done] { return done; })) {
        lock.unlock();
        progress();
        lock.lock();
    }
    lock.unlock();
    // Join waits for the thread to end before the exception is rethrown and the locals go.
    job.join();
    if (error) std::rethrow_exception(error);
}

}  // namespace background_detail
