#pragma once
// The one connection of the layer beside a manager's: the dry run's copies and reader, a
// backup's target and check, the checks on an empty in-memory database. Opened with the
// safety settings of every connection, its statements and lock waits stopped by a flag,
// closed when it goes.
#include <QString>
#include <chrono>
#include <optional>

struct sqlite3;
class StopFlag;

class ScratchConnection {
public:
    using Clock = std::chrono::steady_clock;

    ScratchConnection() = default;
    ~ScratchConnection();
    ScratchConnection(const ScratchConnection&) = delete;
    ScratchConnection& operator=(const ScratchConnection&) = delete;

    // Opens `target` with SQLite's open `flags` and the safety settings; gives SQLite's
    // result code (SQLITE_ERROR when a setting is refused). After a failure the handle
    // stays, for its message, until close().
    int open(const QString& target, int flags);
    // An empty database in memory, opened as open() does.
    int open_memory();
    // Closes now (also a failed open); gives SQLite's result code of the close.
    int close();
    sqlite3* handle() const { return _db; }
    // The memory goes back to the system when the connection closes (the allocator may
    // otherwise keep freed pages in the thread's heap): for a large copy.
    void give_memory_back() { _give_back = true; }

    // Once `stop` is set, the statements on the connection end (SQLITE_INTERRUPT), and so
    // do its lock waits, which otherwise last `busy_timeout_ms`. Nothing for a null flag.
    void watch_stop(const StopFlag* stop, int busy_timeout_ms);
    // The statements end once `stop` (which may be null) is set or `deadline` has passed.
    void watch_limits(const StopFlag* stop, Clock::time_point deadline);
    bool stop_requested() const;
    // A statement ended because the deadline had passed.
    bool out_of_time() const { return _out_of_time; }

private:
    static int on_progress(void* self);
    static int on_busy(void* self, int count);

    sqlite3* _db = nullptr;
    bool _give_back = false;
    const StopFlag* _stop = nullptr;
    int _busy_timeout_ms = 0;
    Clock::time_point _busy_since;
    std::optional<Clock::time_point> _deadline;
    bool _out_of_time = false;
};
