/*
 * Wraps one SQLite handle that closes itself. open() first closes any handle held, and close()
 * returns SQLite's result and, on glibc when asked, trims the heap. The watch functions register a
 * progress handler, and watch_stop also a busy handler, on the handle open at that moment, so they
 * must follow open(). on_progress ends a statement at the stop flag or the deadline.
 */
#include "database/scratch_connection.h"

#include <sqlite3.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "database/connection_detail.h"
#include "database/progress.h"

namespace {

// SQLite asks the stop flag every this many virtual-machine steps of a statement.
constexpr int STOP_STEPS = 1000;

}  // namespace

ScratchConnection::~ScratchConnection()
{
    close();
}

int ScratchConnection::open(const QString& target, int flags)
{
    close();
    // open_safely writes the handle even on failure, and it stays until close().
    return connection_detail::open_safely(target, flags, &_db);
}

int ScratchConnection::open_memory()
{
    return open(QStringLiteral(":memory:"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
}

int ScratchConnection::close()
{
    if (!_db)
        return SQLITE_OK;
    const int rc = sqlite3_close_v2(_db);
    _db = nullptr;
#ifdef __GLIBC__
    if (_give_back)
        malloc_trim(0);
#endif
    return rc;
}

void ScratchConnection::watch_stop(const StopFlag* stop, int busy_timeout_ms)
{
    if (!stop)
        return;
    _stop = stop;
    _busy_timeout_ms = busy_timeout_ms;
    sqlite3_progress_handler(_db, STOP_STEPS, &ScratchConnection::on_progress, this);
    sqlite3_busy_handler(_db, &ScratchConnection::on_busy, this);
}

void ScratchConnection::watch_limits(const StopFlag* stop, Clock::time_point deadline)
{
    _stop = stop;
    _deadline = deadline;
    sqlite3_progress_handler(_db, STOP_STEPS, &ScratchConnection::on_progress, this);
}

bool ScratchConnection::stop_requested() const
{
    return _stop && _stop->requested();
}

int ScratchConnection::on_progress(void* self)
{
    auto* scratch = static_cast<ScratchConnection*>(self);
    if (scratch->stop_requested())
        return 1;
    // The stop flag is tested first, so when both hold, the end is not marked as out of time.
    if (scratch->_deadline && Clock::now() >= *scratch->_deadline) {
        scratch->_out_of_time = true;
        return 1;
    }
    return 0;
}

int ScratchConnection::on_busy(void* self, int count)
{
    auto* scratch = static_cast<ScratchConnection*>(self);
    return connection_detail::sliced_busy_wait(count, scratch->_busy_since, scratch->_busy_timeout_ms,
                                               [scratch] { return scratch->stop_requested(); });
}
