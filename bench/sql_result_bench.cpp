// SQL result suite: loading the whole result of SELECT * on the generated table into the
// editor's grid by "Weitere 5000 laden", page by page, with the memory per loaded row and
// the longest block of the GUI thread, against stepping over the same rows through the C
// API and against holding them once as vectors of values. See bench/README.md.
#include "bench.h"
#include "sql_editor_fixture.h"

#include <QApplication>
#include <QPushButton>
#include <QString>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <malloc.h>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "database/connection.h"
#include "ui/sql_editor/sql_editor.h"
#include "ui/sql_editor/sql_runtime.h"

namespace {

using namespace bench;

const char* const QUERY = "SELECT * FROM daten";

size_t heap_in_use()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// The run and every "Weitere 5000 laden" until the result is complete, each a block of the
// GUI thread that ends with the grid painted.
void phase_load_all(const QString& db_path)
{
    SqlEditorFixture editor(db_path, QString::fromLatin1(QUERY));
    SqlEditorView& view = editor.view();
    auto* grid = view.findChild<QTableView*>(QStringLiteral("sql_result_grid"));
    QPushButton* run = editor_button(view, "sql_run");
    QPushButton* more = editor_button(view, "sql_load_more");
    const size_t before = heap_in_use();
    double first_block = 0;
    double longest = 0;
    int pages = 0;
    const auto t0 = Clock::now();
    for (bool first = true; first || more->isVisible(); first = false) {
        const auto t = Clock::now();
        (first ? run : more)->click();
        grid->viewport()->repaint();
        (first ? first_block : longest) = std::max(first ? first_block : longest, seconds_since(t));
        ++pages;
    }
    const double total = seconds_since(t0);
    const auto* model = static_cast<const sql_detail::SqlResultTableModel*>(grid->model());
    const double rows = double(model->rowCount());
    if (rows <= 0) die("no rows loaded");
    print_time("elapsed", total);
    print_time("first", first_block);
    print_time("longest", longest);
    print_value("pages", pages);
    print_value("rows", rows);
    print_value("heap_per_row", double(heap_in_use() - before) / rows);
    print_value("store_per_row", double(model->rows().memory()) / rows);
}

// The same rows stepped through the C API, every value read.
void phase_load_all_capi(const std::string& db_path)
{
    sqlite3* db = nullptr;
    check_sqlite(db, sqlite3_open(db_path.c_str(), &db), "open");
    const size_t before = heap_in_use();
    const auto t0 = Clock::now();
    sqlite3_stmt* stmt = nullptr;
    check_sqlite(db, sqlite3_prepare_v2(db, QUERY, -1, &stmt, nullptr), "prepare");
    long long bytes = 0;
    long long rows = 0;
    for (; sqlite3_step(stmt) == SQLITE_ROW; ++rows) {
        const int n = sqlite3_column_count(stmt);
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                sqlite3_column_int64(stmt, c);
                bytes += 8;
                break;
            case SQLITE_FLOAT:
                sqlite3_column_double(stmt, c);
                bytes += 8;
                break;
            case SQLITE_TEXT:
                sqlite3_column_text(stmt, c);
                bytes += sqlite3_column_bytes(stmt, c);
                break;
            case SQLITE_BLOB:
                sqlite3_column_blob(stmt, c);
                bytes += sqlite3_column_bytes(stmt, c);
                break;
            default: break;
            }
        }
    }
    const double seconds = seconds_since(t0);
    // What reading itself keeps (SQLite's page cache), also part of the other phases.
    print_value("heap_per_row", rows ? double(heap_in_use() - before) / double(rows) : 0);
    sqlite3_finalize(stmt);
    print_time("elapsed", seconds);
    print_value("rows", double(rows));
    print_value("content_per_row", rows ? double(bytes) / double(rows) : 0);
    sqlite3_close(db);
}

// The same rows read by pages and held once as a vector of values per row.
void phase_load_all_values(const QString& db_path)
{
    DatabaseManager db;
    db.open(db_path);
    const size_t before = heap_in_use();
    const auto t0 = Clock::now();
    Cursor cursor = db.execute(QString::fromLatin1(QUERY));
    std::vector<std::vector<SqlValue>> rows;
    for (std::vector<Row> page = cursor.fetchmany(5000); !page.empty(); page = cursor.fetchmany(5000))
        for (Row& row : page) rows.push_back(row.take_values());
    cursor.close();
    print_time("elapsed", seconds_since(t0));
    print_value("rows", double(rows.size()));
    print_value("heap_per_row", rows.empty() ? 0 : double(heap_in_use() - before) / double(rows.size()));
}

const bench::PhaseRegistrar load_all_phase("sql-load-all", [](const auto& a) { phase_load_all(QString::fromStdString(a.at(0))); },
                                           true);
const bench::PhaseRegistrar load_all_capi_phase("sql-load-all-capi", [](const auto& a) { phase_load_all_capi(a.at(0)); });
const bench::PhaseRegistrar load_all_values_phase("sql-load-all-values",
                                                  [](const auto& a) { phase_load_all_values(QString::fromStdString(a.at(0))); });

void suite_sql_result(Context& ctx)
{
    const std::string& table = ctx.table_db();
    const auto [ours, capi] = best_of(ctx.repeat, ctx.phase("sql-load-all", {table}), ctx.phase("sql-load-all-capi", {table}));
    const auto [values, none] = best_of(ctx.repeat, ctx.phase("sql-load-all-values", {table}), {});
    (void)none;
    const double ratio = elapsed(ours) / std::max(elapsed(capi), 1e-9);
    // Held per row beyond what reading itself keeps.
    const double per_row = ours.get("heap_per_row") - capi.get("heap_per_row");
    const double held_once = values.get("heap_per_row") - capi.get("heap_per_row");
    // One compact copy: at most half of what one vector of values per row takes.
    const double memory_ratio = std::round(per_row / std::max(held_once, 1e-9) * 100) / 100;
    std::printf("sql load all rows      %.0f rows in %.0f pages by \"Weitere 5000 laden\": ours %.3f s, C API step %.3f s, "
                "ratio %.2f (printed); longest GUI block of a page %.1f ms %s, of the run %.1f ms\n",
                ours.get("rows"), ours.get("pages"), elapsed(ours), elapsed(capi), ratio, ours.get("longest") * 1000,
                ctx.check(ours.get("longest") * 1000, 100, "ms").c_str(), ours.get("first") * 1000);
    std::printf("sql load all rows      memory per loaded row: ours %.0f bytes (store %.0f), rows held once as values "
                "%.0f bytes, ratio %.2f %s; content %.0f bytes, page cache %.0f bytes; peak memory ours "
                "%ld KiB, C API %ld KiB, values %ld KiB\n",
                per_row, ours.get("store_per_row"), held_once, memory_ratio, ctx.check(memory_ratio, 0.5).c_str(),
                capi.get("content_per_row"), capi.get("heap_per_row"), ours.maxrss_kb, capi.maxrss_kb, values.maxrss_kb);
    std::fflush(stdout);
}

const bench::SuiteRegistrar sql_result_suite("sql_result", 61, suite_sql_result);

}  // namespace
