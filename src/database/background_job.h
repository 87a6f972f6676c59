#pragma once
// Long work off the calling thread, in one pattern: a BackgroundJob owns one thread, stops
// it through a flag and joins it when it goes; run_async() runs one piece of work while the
// caller's window repaints and hands back its result.
#include <chrono>
#include <functional>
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

    // Starts the thread; once per job. An exception that leaves `work` is dropped.
    void start(Work work);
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
