// Schema diagram suite: opening the diagram (reading every schema, building and laying out
// the scene, fitting it), routing its lines after it, and exporting it as PNG and SVG, for a database
// of 50 and one of 200 tables with two foreign keys each; the growth from the small to the
// large one is set against linear growth. Two kinds of keys: "near" keys point at the
// neighbour boxes of the grid, "random" keys at any earlier table, so that their curves grow
// as long as the diagram is tall and the ink of all curves grows with the square of the
// table count; the random figures are also set against the near ones.
// See bench/README.md.
#include "bench.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include <sqlite3.h>

#include "database/connection.h"
#include "ui/schema/schema_view.h"

namespace {

using namespace bench;

// `tables` tables "t0001"…, each with a key, texts, a date and two foreign keys to earlier
// tables (the first two tables point at each other and at themselves): the previous table
// and the one above in the grid when `near`, two spread over all earlier ones otherwise.
void generate_schema(const std::string& path, int tables, bool near)
{
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    check_sqlite(db, sqlite3_open(path.c_str(), &db), "open");
    std::string sql = "BEGIN;";
    const auto name = [](int i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "t%04d", i);
        return std::string(buf);
    };
    for (int i = 1; i <= tables; ++i) {
        int a = i > 2 ? 1 + (i * 7) % (i - 1) : 1;
        int b = i > 2 ? 1 + (i * 13 + 3) % (i - 1) : 2;
        if (near && i > 2) {
            a = i - 1;
            b = i > 4 ? i - 4 : 1;
        }
        sql += "CREATE TABLE " + name(i) + " (id INTEGER PRIMARY KEY, name TEXT NOT NULL, code TEXT UNIQUE, "
               "menge INTEGER, preis REAL, datum DATE, " +
               "ref_a INTEGER REFERENCES " + name(a) + "(id), ref_b INTEGER REFERENCES " + name(b) + "(id));";
    }
    sql += "COMMIT;";
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) die(std::string("generate schema: ") + err);
    sqlite3_close(db);
}

// Runs the event loop until the lines of the drawing are routed; gives the longest time the
// loop was held meanwhile (a timer of 0 ms notes the time between its turns).
double wait_for_lines(SchemaView& view)
{
    double longest = 0;
    QElapsedTimer gap;
    gap.start();
    QTimer beat;
    beat.setInterval(0);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longest = std::max(longest, double(gap.nsecsElapsed()) / 1e9);
        gap.restart();
    });
    beat.start();
    QEventLoop loop;
    QObject::connect(&view, &SchemaView::lines_routed, &loop, &QEventLoop::quit);
    if (view.is_routing()) loop.exec();
    return std::max(longest, double(gap.nsecsElapsed()) / 1e9);
}

double cpu_seconds() { return double(std::clock()) / CLOCKS_PER_SEC; }

void phase_schema(const QString& db_path, const QString& out_dir)
{
    DatabaseManager db;
    db.open(db_path);
    // The open shows the boxes; the lines are routed after it, between the window's events.
    auto t0 = Clock::now();
    double cpu0 = cpu_seconds();
    SchemaView view(db);
    print_time("open", seconds_since(t0));
    print_time("open_cpu", cpu_seconds() - cpu0);
    if (view.boxes().empty()) die("the diagram shows no tables");
    print_value("boxes", double(view.boxes().size()));
    print_value("lines", double(view.lines().size()));
    print_time("routing_block", wait_for_lines(view));
    print_time("drawn", seconds_since(t0));
    print_time("drawn_cpu", cpu_seconds() - cpu0);

    t0 = Clock::now();
    view.refresh();
    const double refresh_block = wait_for_lines(view);
    print_time("refresh", seconds_since(t0));
    print_time("refresh_block", refresh_block);

    // The export command passes a progress callback (the picture is then drawn in bands and
    // encoded on a thread); so do these phases.
    const auto pulse = [] {};
    {
        t0 = Clock::now();
        const QImage image = view.render_image(pulse);
        print_time("png_render", seconds_since(t0));
        print_value("png_w", image.width());
        print_value("png_h", image.height());
    }

    t0 = Clock::now();
    if (!view.write_png(out_dir + QStringLiteral("/schema.png"), pulse)) die("PNG export failed");
    print_time("png", seconds_since(t0));
    print_value("png_mb", double(QFileInfo(out_dir + QStringLiteral("/schema.png")).size()) / 1e6);

    t0 = Clock::now();
    if (!view.write_svg(out_dir + QStringLiteral("/schema.svg"))) die("SVG export failed");
    print_time("svg", seconds_since(t0));
    print_value("svg_mb", double(QFileInfo(out_dir + QStringLiteral("/schema.svg")).size()) / 1e6);
}

const bench::PhaseRegistrar schema_phase(
    "schema", [](const auto& a) { phase_schema(QString::fromStdString(a.at(0)), QString::fromStdString(a.at(1))); },
    true);

// "drawn": the open with every line routed; "refresh": reading and drawing again, lines
// included.
const char* const STEPS[] = {"open", "drawn", "refresh", "png_render", "png", "svg"};
// The longest time the window waits for its events while the lines are routed.
constexpr double ROUTING_BLOCK_GOAL_S = 0.10;
// The opening of the large diagram, boxes shown.
constexpr double OPEN_GOAL_S = 1.00;

// Both sizes of one kind of keys.
struct Sizes {
    Run small, large;
};

// Measures both sizes and prints them with the growth from the small to the large one;
// `near_keys`, when given, are the figures of the near keys to set the random ones
// against. Steps whose growth is held against linear growth (with 25 % slack for timing
// noise) are named by `counted`; the opening of the large diagram has to stay under a
// second, and the window may wait for its events no longer than a tenth while the lines
// are routed.
Sizes measure(Context& ctx, bool near, int small_n, int large_n, const Sizes* near_keys,
              const std::vector<std::string>& counted)
{
    const char* kind = near ? "near" : "random";
    const std::string small_db = ctx.dir + "/schema_small.db";
    const std::string large_db = ctx.dir + "/schema_large.db";
    generate_schema(small_db, small_n, near);
    generate_schema(large_db, large_n, near);
    const auto [small, large] = best_of(ctx.repeat, ctx.phase("schema", {small_db, ctx.dir}),
                                        ctx.phase("schema", {large_db, ctx.dir}));
    if (int(large.get("boxes")) != large_n || int(large.get("lines")) != 2 * large_n)
        die("the large diagram has " + std::to_string(int(large.get("boxes"))) + " boxes and " +
            std::to_string(int(large.get("lines"))) + " lines");

    const double linear = double(large_n) / small_n;
    std::printf("schema diagram, %s keys: %d tables / %d keys against %d tables / %d keys (linear growth %.1f)\n",
                kind, large_n, 2 * large_n, small_n, 2 * small_n, linear);
    for (const char* key : STEPS) {
        const double s = small.get(key);
        const double l = large.get(key);
        const double growth = l / std::max(s, 1e-6);
        const bool counts = std::find(counted.begin(), counted.end(), key) != counted.end();
        std::string against_near;
        if (near_keys) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "  x near %5.2f / %5.2f", s / std::max(near_keys->small.get(key), 1e-6),
                          l / std::max(near_keys->large.get(key), 1e-6));
            against_near = buf;
        }
        // Held against the goal as printed, with two decimals.
        const std::string verdict =
            counts ? ctx.check(std::round(growth * 100) / 100, linear * 1.25) : std::string("(printed only)");
        std::printf("schema %-6s %-10s %4d tables %8.4f s  %4d tables %8.4f s  growth %5.2f%s  %s\n", kind, key, small_n,
                    s, large_n, l, growth, against_near.c_str(), verdict.c_str());
    }
    std::printf("schema %-6s open of %d tables %.3f s, CPU %.3f s %s\n", kind, large_n, large.get("open"),
                large.get("open_cpu"), ctx.check(large.get("open"), OPEN_GOAL_S, "s", Bound::Below).c_str());
    const double block = std::max(large.get("routing_block"), large.get("refresh_block"));
    std::printf("schema %-6s longest wait of the window while %d lines are routed %.3f s %s\n", kind, 2 * large_n, block,
                ctx.check(block, ROUTING_BLOCK_GOAL_S, "s").c_str());
    std::printf("schema %-6s all lines routed of %d tables %.3f s (CPU %.3f s), of %d tables %.3f s (CPU %.3f s)\n", kind,
                small_n, small.get("drawn"), small.get("drawn_cpu"), large_n, large.get("drawn"), large.get("drawn_cpu"));
    std::printf("schema %-6s pictures: PNG %dx%d px %.1f MB / %dx%d px %.1f MB, SVG %.1f MB / %.1f MB\n", kind,
                int(small.get("png_w")), int(small.get("png_h")), small.get("png_mb"), int(large.get("png_w")),
                int(large.get("png_h")), large.get("png_mb"), small.get("svg_mb"), large.get("svg_mb"));
    std::printf("schema %-6s peak memory  %d tables %ld KiB, %d tables %ld KiB\n", kind, small_n, small.maxrss_kb,
                large_n, large.maxrss_kb);
    for (const char* f : {"/schema.png", "/schema.svg"}) std::remove((ctx.dir + f).c_str());
    return Sizes{small, large};
}

void suite_schema(Context& ctx)
{
    // The full sizes take several seconds; the small run of CI keeps their ratio of four.
    const bool full = ctx.rows >= 100000;
    const int small_n = full ? 50 : 10;
    const int large_n = full ? 200 : 40;
    const std::vector<std::string> every_step(std::begin(STEPS), std::end(STEPS));
    const Sizes near_keys = measure(ctx, true, small_n, large_n, nullptr, every_step);
    // Random keys: the curves' ink grows with the square of the table count, and so does
    // drawing them (printed, with the ratio against the near keys), and routing every line
    // around the boxes in its way grows faster than the table count (printed); the opening,
    // which shows the boxes, has to grow no worse than linearly.
    measure(ctx, false, small_n, large_n, &near_keys, {"open"});
}

const bench::SuiteRegistrar schema_suite("schema", 50, suite_schema);

}  // namespace
