// Connection suite: the cost of watching a statement's progress (DatabaseManager::
// watch_progress, as the views use it to stay alive during one long step). Reads the
// generated table sorted by a column without an index (one long first step, then every
// row) through the manager, once with a watch whose handler lets the statement go on,
// against the same read without one. See bench/README.md.
#include "bench.h"

#include <QString>

#include <string>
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

void suite_connection(Context& ctx)
{
    const std::string& db = ctx.table_db();
    const auto [watched, plain] = best_of(ctx.repeat, ctx.phase("read-watched", {db}), ctx.phase("read-plain", {db}));
    if (watched.get("rows") != double(ctx.rows)) die("the watched read gave " + std::to_string(watched.get("rows")) + " rows");
    // The handler asked every thousand steps (interval 0): the most a watch can cost.
    ctx.note(report("Sorted read, watched", watched, plain, 1.05));
    std::printf("%-22s %.0f handler calls\n", "", watched.get("handler_calls"));
}

const bench::SuiteRegistrar connection_suite("connection", 15, suite_connection);

}  // namespace
