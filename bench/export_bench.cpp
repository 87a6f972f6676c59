// Export suite: the program's CSV and XLSX export against the sqlite3 shell and a plain
// libxlsxwriter loop, and the refusal of an XLSX export that no sheet holds; also the
// generated table that the suites share. See bench/README.md.
#include "bench.h"

#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <xlsxwriter.h>

#include "database/connection.h"
#include "export/export_writers.h"

namespace {

using namespace bench;
const char* const TABLE = "daten";
constexpr int PAGE = 500;
// An XLSX export of more rows than a sheet holds is refused within this time, at any size.
constexpr double XLSX_REFUSAL_GOAL_S = 1.0;

// --- data ----------------------------------------------------------------------------------

// N rows × 6 columns: integers, reals, short and long texts (with ";" and '"' so that
// CSV quoting is exercised), ISO dates, some NULLs.
}  // namespace

void bench::generate_table(const std::string& path, long long rows)
{
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    check_sqlite(db, sqlite3_open(path.c_str(), &db), "open");
    const std::string sql =
        "PRAGMA journal_mode = WAL;"
        "CREATE TABLE daten(id INTEGER PRIMARY KEY, menge INTEGER, preis REAL, name TEXT, notiz TEXT, datum TEXT);"
        "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " + std::to_string(rows) + ") "
        "INSERT INTO daten SELECT i,"
        " CASE WHEN i % 17 = 0 THEN NULL ELSE (i * 7919) % 100000 END,"
        " CASE WHEN i % 23 = 0 THEN NULL ELSE ((i * 104729) % 1000000) / 100.0 END,"
        " 'Kunde ' || (i % 5000),"
        " CASE WHEN i % 11 = 0 THEN NULL ELSE substr('Lorem ipsum dolor sit amet; consectetur \"adipiscing\" elit, sed "
        "do eiusmod tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud "
        "exercitation ullamco laboris nisi ut aliquip ex ea commodo.', 1 + i % 7, 40 + i % 160) END,"
        " date('2000-01-01', '+' || (i % 9000) || ' days')"
        " FROM s;";
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) die(std::string("generate: ") + err);
    sqlite3_close(db);
}

namespace {

// --- phases run in the child ---------------------------------------------------------------

void phase_csv(const QString& db_path, const QString& out, const QString& decimal)
{
    const auto t0 = Clock::now();
    DatabaseManager db;
    db.open(db_path);
    ExportRows rows = table_rows_for_export(db, QString::fromLatin1(TABLE));
    // The commands always pass a progress callback (the window's repaint); a no-op here.
    export_csv(rows.columns, rows.rows, out, QStringLiteral(";"), decimal, [] {});
    print_time("elapsed", seconds_since(t0));
}

void phase_xlsx(const QString& db_path, const QString& out)
{
    const auto t0 = Clock::now();
    DatabaseManager db;
    db.open(db_path);
    ExportRows rows = table_rows_for_export(db, QString::fromLatin1(TABLE));
    export_xlsx(rows.columns, rows.rows, out, QString::fromLatin1(TABLE), [] {});
    print_time("elapsed", seconds_since(t0));
}

// An XLSX export of a table that no sheet holds, as the table command runs it: the time
// until its refusal, which must come before a row is written.
void phase_xlsx_refused(const QString& db_path, const QString& table, const QString& out)
{
    const auto t0 = Clock::now();
    DatabaseManager db;
    db.open(db_path);
    ExportRows rows = table_rows_for_export(db, table);
    bool refused = false;
    try {
        export_xlsx(rows.columns, rows.rows, out, table, [] {}, rows.count);
    } catch (const ExportError&) {
        refused = true;
    }
    if (!refused) die("the XLSX export of too many rows was not refused");
    if (QFile::exists(out)) die("the refused XLSX export left a file");
    print_time("elapsed", seconds_since(t0));
}

// A table of one row more than a sheet holds, for bench sizes below that.
void generate_too_many(const std::string& path)
{
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    check_sqlite(db, sqlite3_open(path.c_str(), &db), "open");
    const std::string sql = "PRAGMA journal_mode = WAL; CREATE TABLE daten(id INTEGER PRIMARY KEY, wert INTEGER);"
                            "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < "
                            + std::to_string(LXW_ROW_MAX) + ") INSERT INTO daten SELECT i, i * 7 FROM s;";
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) die(std::string("generate: ") + err);
    sqlite3_close(db);
}

void check_lxw(lxw_error e)
{
    if (e != LXW_NO_ERROR) die(std::string("libxlsxwriter: ") + lxw_strerror(e));
}

// The same cells as the export (numbers, date cells for the ISO date column, texts, styled
// header, column widths) written by a bare constant-memory loop over the C API.
void phase_xlsx_plain(const std::string& db_path, const std::string& out)
{
    const auto t0 = Clock::now();
    sqlite3* db = nullptr;
    check_sqlite(db, sqlite3_open(db_path.c_str(), &db), "open");
    sqlite3_stmt* stmt = nullptr;
    check_sqlite(db, sqlite3_prepare_v2(db, "SELECT * FROM daten", -1, &stmt, nullptr), "prepare");
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(out.c_str(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, TABLE);
    if (!sheet) die("workbook_add_worksheet");
    lxw_format* header = workbook_add_format(book);
    format_set_bold(header);
    format_set_font_color(header, 0xFFFFFF);
    format_set_pattern(header, LXW_PATTERN_SOLID);
    format_set_bg_color(header, 0x1565C0);
    format_set_align(header, LXW_ALIGN_CENTER);
    format_set_align(header, LXW_ALIGN_VERTICAL_CENTER);
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd");
    const int ncols = sqlite3_column_count(stmt);
    for (int c = 0; c < ncols; ++c)
        check_lxw(worksheet_write_string(sheet, 0, lxw_col_t(c), sqlite3_column_name(stmt, c), header));
    lxw_row_t r = 0;
    int rc = 0;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        ++r;
        for (int c = 0; c < ncols; ++c) {
            const lxw_col_t col = lxw_col_t(c);
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                check_lxw(worksheet_write_number(sheet, r, col, double(sqlite3_column_int64(stmt, c)), nullptr));
                break;
            case SQLITE_FLOAT: check_lxw(worksheet_write_number(sheet, r, col, sqlite3_column_double(stmt, c), nullptr)); break;
            case SQLITE_TEXT: {
                const char* s = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                if (c == 5) {  // the ISO date column
                    lxw_datetime dt{std::atoi(s), std::atoi(s + 5), std::atoi(s + 8), 0, 0, 0};
                    check_lxw(worksheet_write_datetime(sheet, r, col, &dt, date));
                } else {
                    check_lxw(worksheet_write_string(sheet, r, col, s, nullptr));
                }
                break;
            }
            default: break;
            }
        }
    }
    check_sqlite(db, rc, "step");
    for (int c = 0; c < ncols; ++c) check_lxw(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), 20, nullptr));
    check_lxw(workbook_close(book));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    print_time("elapsed", seconds_since(t0));
}

const bench::PhaseRegistrar csv_phase("csv", [](const auto& a) { phase_csv(QString::fromStdString(a.at(0)), QString::fromStdString(a.at(1)), QStringLiteral(".")); });
const bench::PhaseRegistrar csv_comma_phase("csv-comma", [](const auto& a) { phase_csv(QString::fromStdString(a.at(0)), QString::fromStdString(a.at(1)), QStringLiteral(",")); });
const bench::PhaseRegistrar xlsx_phase("xlsx", [](const auto& a) { phase_xlsx(QString::fromStdString(a.at(0)), QString::fromStdString(a.at(1))); });
const bench::PhaseRegistrar xlsx_refused_phase("xlsx-refused", [](const auto& a) {
    phase_xlsx_refused(QString::fromStdString(a.at(0)), QString::fromLatin1(TABLE), QString::fromStdString(a.at(1)));
});
const bench::PhaseRegistrar xlsx_plain_phase("xlsx-plain", [](const auto& a) { phase_xlsx_plain(a.at(0), a.at(1)); });

// CSV against the sqlite3 shell writing the same table with ";" and a header; XLSX against
// a bare libxlsxwriter loop.
void suite_export(Context& ctx)
{
    const std::string& db = ctx.table_db();
    const std::string& dir = ctx.dir;
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    std::vector<std::string> shell_args;
    if (!shell.isEmpty())
        shell_args = {shell.toStdString(), "-batch", "-cmd", ".mode csv", "-cmd", ".separator ;", "-cmd", ".headers on",
                      "-cmd", ".once " + dir + "/shell.csv", db, std::string("SELECT * FROM ") + TABLE + ";"};
    const auto [csv, csv_base] = best_of(ctx.repeat, ctx.phase("csv", {db, dir + "/ours.csv"}), shell_args);
    const auto [csv_comma, unused] = best_of(ctx.repeat, ctx.phase("csv-comma", {db, dir + "/ours_comma.csv"}), {});
    const long long ours_lines = count_lines(dir + "/ours.csv");
    if (ours_lines != ctx.rows + 1) die("CSV has " + std::to_string(ours_lines) + " lines");
    if (shell.isEmpty()) {
        std::printf("%-22s ours %8.3f s  (sqlite3 shell not installed: no baseline)\n", "CSV export", elapsed(csv));
    } else {
        const long long shell_lines = count_lines(dir + "/shell.csv");
        if (shell_lines != ctx.rows + 1) die("the shell's CSV has " + std::to_string(shell_lines) + " lines");
        ctx.note(report("CSV export", csv, csv_base, 1.5));
        report("CSV export (comma)", csv_comma, csv_base, 1.5);
    }
    for (const char* f : {"/ours.csv", "/ours_comma.csv", "/shell.csv"}) std::remove((dir + f).c_str());

    if (ctx.rows < LXW_ROW_MAX) {
        const auto [xlsx, plain] = best_of(ctx.repeat, ctx.phase("xlsx", {db, dir + "/ours.xlsx"}),
                                           ctx.phase("xlsx-plain", {db, dir + "/plain.xlsx"}));
        ctx.note(report("XLSX export", xlsx, plain, 1.3));
        for (const char* f : {"/ours.xlsx", "/plain.xlsx"}) std::remove((dir + f).c_str());
    } else {
        std::printf("XLSX export skipped: more rows than a worksheet holds\n");
    }

    // Refused at once: the table's own rows where they are too many, else a table of one
    // row more than a sheet holds.
    std::string too_many = db;
    if (ctx.rows < LXW_ROW_MAX) {
        too_many = dir + "/zu_viele.db";
        generate_too_many(too_many);
    }
    const auto [refused, no_base] = best_of(ctx.repeat, ctx.phase("xlsx-refused", {too_many, dir + "/refused.xlsx"}), {});
    const double refusal = elapsed(refused);
    std::printf("%-22s refused after %8.4f s, no row written (goal <= %.2f s%s)\n", "XLSX too many rows", refusal,
                XLSX_REFUSAL_GOAL_S, ctx.check(refusal <= XLSX_REFUSAL_GOAL_S));
    if (too_many != db) std::remove(too_many.c_str());
}

const bench::SuiteRegistrar export_suite("export", 10, suite_export);

}  // namespace
