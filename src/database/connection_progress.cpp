/*
 * Lets a running SQLite statement be watched and stopped, and lets lock waits be cut short. A
 * ProgressWatch puts its State on the manager in place of the previous one and puts the previous
 * one back when it ends, so watches stack. While a watch is in place, _install_progress registers
 * _on_progress, which SQLite calls every PROGRESS_STEPS steps, and _on_busy, which waits for locks
 * in 10 ms slices. Both ask the handler through _ask_watch, no more often than the watch's
 * interval. Without a watch, SQLite's own busy timeout of _busy_wait_ms is in effect.
 */
#include "database/connection.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <sqlite3.h>

#include "common/logging.h"
#include "database/connection_detail.h"

namespace {

const Logger log_connection(QStringLiteral("kalvento.database.connection"));

// SQLite calls the progress callback every this many virtual-machine steps; the clock
// decides whether the handler is due.
constexpr int PROGRESS_STEPS = 1000;
// A sliced lock wait sleeps this long between two looks at the lock.
constexpr std::chrono::milliseconds BUSY_SLICE(10);

}  // namespace

// Busy callback body. count 0 marks the first try of a wait and starts the clock in `since`.
// Returns 1 to try the lock again and 0 to give up. Example: with a 25 ms timeout it sleeps 10, 10
// and 5 ms, then returns 0.
int connection_detail::sliced_busy_wait(int count, std::chrono::steady_clock::time_point& since, int timeout_ms,
                                        const std::function<bool()>& stop)
{
    const auto now = std::chrono::steady_clock::now();
    if (count == 0)
        since = now;
    const auto deadline = since + std::chrono::milliseconds(timeout_ms);
    if (now >= deadline)
        return 0;  // the statement fails with "database is locked"
    if (stop())
        return 0;  // asked to stop: the same failure, at once
    // The slice is cut to the time left, so the wait never passes its deadline by more than one
    // look.
    const auto slice = std::min<std::chrono::steady_clock::duration>(
        BUSY_SLICE, deadline - std::chrono::steady_clock::now());
    if (slice > std::chrono::steady_clock::duration::zero())
        std::this_thread::sleep_for(slice);
    return 1;
}

void DatabaseManager::set_busy_timeout(int milliseconds)
{
    // Negative values become 0. _busy_timeout_ms keeps the setting, while _set_busy_wait changes
    // only the wait in effect.
    _busy_timeout_ms = std::max(0, milliseconds);
    _set_busy_wait(_busy_timeout_ms);
}

void DatabaseManager::_set_busy_wait(int milliseconds)
{
    _busy_wait_ms = milliseconds;
    // Reinstalled so that whichever busy handling is active uses the new wait.
    _install_progress(_db);
}

// State shared by a watch and the manager. last_call throttles the handler, and cancelled records
// that the handler stopped a statement.
struct ProgressWatch::State {
    ProgressHandler handler;
    std::chrono::steady_clock::duration interval;
    std::chrono::steady_clock::time_point last_call;
    bool cancelled = false;
};

// Keeps the manager's current watch as _previous, to put back when this watch ends.
ProgressWatch::ProgressWatch(DatabaseManager& db, std::shared_ptr<State> state)
    : _db(&db), _state(std::move(state)), _previous(db._progress)
{
    db._progress = _state;
    db._install_progress(db._db);
}

// A moved-from watch keeps a null _db, so its destructor does nothing.
ProgressWatch::ProgressWatch(ProgressWatch&& other) noexcept
    : _db(std::exchange(other._db, nullptr)), _state(std::move(other._state)), _previous(std::move(other._previous))
{
}

ProgressWatch::~ProgressWatch()
{
    if (!_db)
        return;
    // _ask_watch treats a missing handler as "go on", so a watch that still sits below a newer one
    // stops answering.
    _state->handler = nullptr;  // never asked again, even if watches ended out of order
    // Only the watch currently installed restores its predecessor; one that ends out of order
    // leaves the newer watch in place.
    if (_db->_progress == _state) {
        _db->_progress = _previous;
        _db->_install_progress(_db->_db);
    }
}

bool ProgressWatch::cancelled() const
{
    return _state && _state->cancelled;
}

ProgressWatch DatabaseManager::watch_progress(ProgressHandler handler, int interval_ms)
{
    check_thread();
    auto state = std::make_shared<ProgressWatch::State>();
    state->handler = std::move(handler);
    // Negative intervals become 0, so the handler is asked at every progress callback.
    state->interval = std::chrono::milliseconds(std::max(0, interval_ms));
    state->last_call = std::chrono::steady_clock::now();
    return ProgressWatch(*this, std::move(state));
}

void DatabaseManager::_install_progress(sqlite3* db) const
{
    if (!db)
        return;
    // SQLite's C callbacks take a plain pointer, and they change the manager's state through it.
    auto* self = const_cast<DatabaseManager*>(this);
    if (_progress) {
        sqlite3_progress_handler(db, PROGRESS_STEPS, &DatabaseManager::_on_progress, self);
        // SQLite calls no progress handler while it waits for a lock: a wait of our own
        // asks the watch between short slices.
        sqlite3_busy_handler(db, &DatabaseManager::_on_busy, self);
    } else {
        // sqlite3_busy_timeout replaces the custom busy handler, so lock waits use SQLite's own
        // timeout again.
        sqlite3_progress_handler(db, 0, nullptr, nullptr);
        sqlite3_busy_timeout(db, _busy_wait_ms);
    }
}

bool DatabaseManager::_ask_watch(const std::shared_ptr<ProgressWatch::State>& state)
{
    bool go_on = false;
    // While the flag is set, progress and busy callbacks do not call the handler again.
    _in_progress_handler = true;
    try {
        // A handler that throws counts as a request to stop, as the log message says.
        go_on = !state->handler || state->handler();
    } catch (const std::exception& e) {
        log_connection.warning(QStringLiteral("Progress handler failed, the statement stops: %1")
                                   .arg(QString::fromUtf8(e.what())));
    } catch (...) {
        log_connection.warning(QStringLiteral("Progress handler failed, the statement stops."));
    }
    _in_progress_handler = false;
    // The interval counts from the end of this call, not from its start.
    state->last_call = std::chrono::steady_clock::now();
    if (!go_on)
        state->cancelled = true;
    return go_on;
}

// Returning 1 makes SQLite interrupt the statement; 0 lets it go on.
int DatabaseManager::_on_progress(void* self)
{
    auto* db = static_cast<DatabaseManager*>(self);
    const std::shared_ptr<ProgressWatch::State> state = db->_progress;
    if (!state || db->_in_progress_handler)
        return 0;
    const auto now = std::chrono::steady_clock::now();
    // Example: with a 100 ms interval, callbacks come every 1000 steps, but the handler runs only
    // once 100 ms have passed since its last call.
    if (now - state->last_call < state->interval)
        return 0;
    return db->_ask_watch(state) ? 0 : 1;
}

int DatabaseManager::_on_busy(void* self, int count)
{
    auto* db = static_cast<DatabaseManager*>(self);
    // The stop check asks the handler with the same throttling and reentry rules as _on_progress;
    // a "stop" answer makes the wait fail at once.
    return connection_detail::sliced_busy_wait(count, db->_busy_since, db->_busy_wait_ms, [db] {
        const std::shared_ptr<ProgressWatch::State> state = db->_progress;
        return state && !db->_in_progress_handler
            && std::chrono::steady_clock::now() - state->last_call >= state->interval && !db->_ask_watch(state);
    });
}
