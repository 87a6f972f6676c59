// Connection suite: the cost of watching a statement's progress (DatabaseManager::
// watch_progress, as the views use it to stay alive during one long step). Reads the
// generated table sorted by a column without an index (one long first step, then every
// row) through the manager, once with a watch whose handler lets the statement go on,
// against the same read without one; and the longest stretch without a call of the watch
// (a repaint on the GUI thread) while a write waits for a lock that a second process holds,
// against the same wait without a watch. See bench/README.md.
#include "bench.h"

#include <QString>

#include <algorithm>
#include <csignal>
#include <sqlite3.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "database/connection.h"

namespace {

using namespace bench;

void phase_read(const QString& db_path, bool watched)
{
    DatabaseManager db;
    db.open(db_path);
    long long calls = 0;
    const auto t0 = Clock::now();
    double sum = 0;
    long long rows = 0;
    {
        std::optional<ProgressWatch> watch;
        if (watched) watch.emplace(db.watch_progress([&] { return ++calls > 0; }, 0));
        Cursor cursor = db.execute(QStringLiteral("SELECT id, preis, name FROM daten ORDER BY preis, name"));
        while (std::optional<Row> row = cursor.fetchone()) {
            sum += (*row)[1].to_double();
            ++rows;
        }
    }
    print_time("elapsed", seconds_since(t0));
    print_value("rows", double(rows));
    print_value("handler_calls", double(calls));
    if (sum < 0) die("negative sum");
}

const bench::PhaseRegistrar read_watched_phase("read-watched", [](const auto& a) { phase_read(QString::fromStdString(a.at(0)), true); });
const bench::PhaseRegistrar read_plain_phase("read-plain", [](const auto& a) { phase_read(QString::fromStdString(a.at(0)), false); });

// How long the second process holds the write lock.
constexpr int LOCK_HOLD_MS = 1500;

// A write on the database while a second process holds its write lock for LOCK_HOLD_MS: the
// watch (asked every 50 ms, as the views ask theirs) stands for the GUI thread's repaints;
// without it the whole wait is one block.
void phase_lock_wait(const QString& db_path, bool watched)
{
    int ready[2];
    if (pipe(ready) != 0) die("pipe");
    const pid_t holder = fork();
    if (holder < 0) die("fork");
    if (holder == 0) {
        close(ready[0]);
        sqlite3* other = nullptr;
        if (sqlite3_open(db_path.toUtf8().constData(), &other) != SQLITE_OK) _exit(2);
        if (sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) _exit(3);
        const char byte = 1;
        if (write(ready[1], &byte, 1) != 1) _exit(4);
        usleep(LOCK_HOLD_MS * 1000);
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    if (read(ready[0], &byte, 1) != 1) die("the lock holder did not start");
    close(ready[0]);

    DatabaseManager db;
    db.open(db_path);
    db.set_busy_timeout(LOCK_HOLD_MS * 4);
    long long calls = 0;
    double longest = 0;
    auto last = Clock::now();
    const auto t0 = last;
    {
        std::optional<ProgressWatch> watch;
        if (watched)
            watch.emplace(db.watch_progress([&] {
                ++calls;
                longest = std::max(longest, seconds_since(last));
                last = Clock::now();
                return true;
            }));
        db.execute(QStringLiteral("INSERT INTO daten (menge) VALUES (1)"));
        db.rollback();
    }
    longest = std::max(longest, seconds_since(last));
    const double waited = seconds_since(t0);
    int status = 0;
    waitpid(holder, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("the lock holder failed");
    print_time("elapsed", waited);
    print_time("longest_block", longest);
    print_value("handler_calls", double(calls));
}

const bench::PhaseRegistrar lock_watched_phase("lock-wait-watched", [](const auto& a) { phase_lock_wait(QString::fromStdString(a.at(0)), true); });
const bench::PhaseRegistrar lock_plain_phase("lock-wait-plain", [](const auto& a) { phase_lock_wait(QString::fromStdString(a.at(0)), false); });

void suite_connection(Context& ctx)
{
    const std::string& db = ctx.table_db();
    const auto [watched, plain] = best_of(ctx.repeat, ctx.phase("read-watched", {db}), ctx.phase("read-plain", {db}));
    if (watched.get("rows") != double(ctx.rows)) die("the watched read gave " + std::to_string(watched.get("rows")) + " rows");
    // The handler asked every thousand steps (interval 0): the most a watch can cost.
    ctx.note(report("Sorted read, watched", watched, plain, 1.05));
    std::printf("%-22s %.0f handler calls\n", "", watched.get("handler_calls"));

    const auto [lock, lock_plain] =
        best_of(ctx.repeat, ctx.phase("lock-wait-watched", {db}), ctx.phase("lock-wait-plain", {db}));
    const double block = lock.get("longest_block");
    std::printf("connection longest GUI block while a second process holds the write lock for %.1f s: "
                "%8.4f s %s, without a watch %8.4f s\n",
                LOCK_HOLD_MS / 1000.0, block, ctx.check(block, 0.1, "s").c_str(),
                lock_plain.get("longest_block"));
    std::printf("%-22s waited %.3f s (without a watch %.3f s), %.0f handler calls\n", "", lock.get("elapsed"),
                lock_plain.get("elapsed"), lock.get("handler_calls"));
}

const bench::SuiteRegistrar connection_suite("connection", 15, suite_connection);

}  // namespace
