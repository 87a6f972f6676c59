#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <utility>

// Called now and then by long work (exports, dumps, backups) so that the caller can let
// its window repaint; an empty function is never called.
using ProgressCallback = std::function<void()>;

// Calls a progress callback at most every `interval` (the first time at the first chance)
// while tick() is called from a loop; cheap enough to tick once per row.
class ProgressPulse {
public:
    explicit ProgressPulse(ProgressCallback callback,
                           std::chrono::milliseconds interval = std::chrono::milliseconds(50))
        : _callback(std::move(callback)), _interval(interval), _last(std::chrono::steady_clock::now() - interval)
    {
    }

    void tick()
    {
        if (!_callback || (++_count & 0xFF) != 0) return;
        pulse_if_due();
    }
    // Calls the callback when the interval has passed, whatever the count.
    void pulse_if_due()
    {
        if (!_callback) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - _last < _interval) return;
        _callback();
        _last = std::chrono::steady_clock::now();
    }

private:
    ProgressCallback _callback;
    std::chrono::milliseconds _interval;
    std::chrono::steady_clock::time_point _last;
    unsigned _count = 0;
};

// A stop asked for once and never taken back: set by the owner of a worker, read by the
// worker's loops and by the progress watch on its connection (see watch_stop), so that a
// stop that comes between two statements is not lost. Any thread may set and read it.
class StopFlag {
public:
    void request() { _stop.store(true, std::memory_order_relaxed); }
    bool requested() const { return _stop.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> _stop{false};
};
