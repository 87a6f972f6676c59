// Export and datasheet benchmark: the program's CSV and XLSX export against the sqlite3
// shell and a plain libxlsxwriter loop, and the table model's pages against the same SQL
// through the C API. Every measured phase runs in a child process of its own, so that
// each gets its own peak memory (getrusage). See bench/README.md.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include "database/connection.h"
#include "models/table_model.h"
#include "ui/export_manager.h"

namespace {

using Clock = std::chrono::steady_clock;
const char* const TABLE = "daten";
constexpr int PAGE = 500;

double seconds_since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

[[noreturn]] void die(const std::string& message)
{
    std::fprintf(stderr, "kalvento_bench: %s\n", message.c_str());
    std::exit(1);
}

void check_sqlite(sqlite3* db, int rc, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        die(std::string(what) + ": " + sqlite3_errmsg(db));
}

// --- data ----------------------------------------------------------------------------------

// N rows × 6 columns: integers, reals, short and long texts (with ";" and '"' so that
// CSV quoting is exercised), ISO dates, some NULLs.
void generate(const std::string& path, long long rows)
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

// --- phases run in the child ---------------------------------------------------------------

void print_time(const char* key, double s) { std::printf("%s=%.6f\n", key, s); }

void phase_csv(const QString& db_path, const QString& out, const QString& decimal)
{
    const auto t0 = Clock::now();
    DatabaseManager db;
    db.open(db_path);
    ExportRows rows = table_rows_for_export(db, QString::fromLatin1(TABLE));
    export_csv(rows.columns, rows.rows, out, QStringLiteral(";"), decimal);
    print_time("elapsed", seconds_since(t0));
}

void phase_xlsx(const QString& db_path, const QString& out)
{
    const auto t0 = Clock::now();
    DatabaseManager db;
    db.open(db_path);
    ExportRows rows = table_rows_for_export(db, QString::fromLatin1(TABLE));
    export_xlsx(rows.columns, rows.rows, out, QString::fromLatin1(TABLE));
    print_time("elapsed", seconds_since(t0));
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

// Datasheet measurements: the table model's first, last, sorted and filtered page.
void phase_model(const QString& db_path)
{
    DatabaseManager db;
    db.open(db_path);
    auto t0 = Clock::now();
    TableModel model(db, QString::fromLatin1(TABLE));
    QString failure;
    QObject::connect(&model, &TableModel::error_occurred, [&](const QString& t) { failure = t; });
    model.reload();
    print_time("first_page", seconds_since(t0));
    t0 = Clock::now();
    model.go_to_page(model.page_count() - 1);
    print_time("last_page", seconds_since(t0));
    t0 = Clock::now();
    model.sort(int(model.get_columns().indexOf(QStringLiteral("name"))), Qt::AscendingOrder);
    print_time("sorted_page", seconds_since(t0));
    t0 = Clock::now();
    model.go_to_page(model.page_count() - 1);
    print_time("sorted_last_page", seconds_since(t0));
    t0 = Clock::now();
    model.set_filter(int(model.get_columns().indexOf(QStringLiteral("notiz"))), QStringLiteral("dolor"));
    print_time("filtered_page", seconds_since(t0));
    if (!failure.isEmpty() || model.loaded_rows() == 0) die("table model: " + failure.toStdString());
}

// Reads every cell of a statement's rows, as a page of the model does.
long long run_query(sqlite3* db, const std::string& sql, const char* like = nullptr)
{
    sqlite3_stmt* stmt = nullptr;
    check_sqlite(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), sql.c_str());
    if (like) sqlite3_bind_text(stmt, 1, like, -1, SQLITE_STATIC);
    long long cells = 0;
    int rc = 0;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const int n = sqlite3_column_count(stmt);
        for (int c = 0; c < n; ++c) {
            if (sqlite3_column_type(stmt, c) == SQLITE_TEXT) sqlite3_column_text(stmt, c);
            ++cells;
        }
    }
    check_sqlite(db, rc, sql.c_str());
    sqlite3_finalize(stmt);
    return cells;
}

long long count_rows(sqlite3* db, const std::string& inner, const char* like = nullptr)
{
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "SELECT COUNT(*) FROM (" + inner + ")";
    check_sqlite(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), sql.c_str());
    if (like) sqlite3_bind_text(stmt, 1, like, -1, SQLITE_STATIC);
    check_sqlite(db, sqlite3_step(stmt), sql.c_str());
    const long long n = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return n;
}

// The same SQL as the model sends (row count, then the page) through the C API.
void phase_model_plain(const std::string& db_path)
{
    sqlite3* db = nullptr;
    check_sqlite(db, sqlite3_open(db_path.c_str(), &db), "open");
    const std::string base = "SELECT rowid, * FROM \"daten\"";
    const std::string page = " LIMIT " + std::to_string(PAGE) + " OFFSET ";
    auto t0 = Clock::now();
    const long long total = count_rows(db, base);
    run_query(db, base + page + "0");
    print_time("first_page", seconds_since(t0));
    t0 = Clock::now();
    const long long last = total > 0 ? (total - 1) / PAGE * PAGE : 0;
    run_query(db, base + page + std::to_string(last));
    print_time("last_page", seconds_since(t0));
    t0 = Clock::now();
    run_query(db, base + " ORDER BY \"name\" ASC" + page + "0");
    print_time("sorted_page", seconds_since(t0));
    t0 = Clock::now();
    run_query(db, base + " ORDER BY \"name\" ASC" + page + std::to_string(last));
    print_time("sorted_last_page", seconds_since(t0));
    t0 = Clock::now();
    const std::string filtered = base + " WHERE CAST(\"notiz\" AS TEXT) LIKE ?";
    count_rows(db, filtered, "%dolor%");
    run_query(db, filtered + " ORDER BY \"name\" ASC" + page + "0", "%dolor%");
    print_time("filtered_page", seconds_since(t0));
    sqlite3_close(db);
}

int run_phase(int argc, char** argv)
{
    // argv: --phase NAME DB [OUT]
    QCoreApplication app(argc, argv);
    const std::string name = argv[2];
    const QString db = QString::fromLocal8Bit(argv[3]);
    const QString out = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    try {
        if (name == "csv") phase_csv(db, out, QStringLiteral("."));
        else if (name == "csv-comma") phase_csv(db, out, QStringLiteral(","));
        else if (name == "xlsx") phase_xlsx(db, out);
        else if (name == "xlsx-plain") phase_xlsx_plain(argv[3], argv[4]);
        else if (name == "model") phase_model(db);
        else if (name == "model-plain") phase_model_plain(argv[3]);
        else die("unknown phase " + name);
    } catch (const std::exception& e) {
        die(name + ": " + error_text(e).toStdString());
    }
    return 0;
}

// --- parent --------------------------------------------------------------------------------

struct Run {
    double wall = 0;
    long maxrss_kb = 0;
    std::map<std::string, double> times;  // key=value lines of the child
};

Run run_child(const std::vector<std::string>& args)
{
    int fds[2];
    if (pipe(fds) != 0) die("pipe");
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) die("fork");
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string output;
    char buf[4096];
    ssize_t n = 0;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) output.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    Run run;
    run.wall = seconds_since(t0);
    run.maxrss_kb = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("child failed: " + args[0] + " " + (args.size() > 2 ? args[2] : ""));
    size_t pos = 0;
    while (pos < output.size()) {
        const size_t end = output.find('\n', pos);
        const std::string line = output.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) run.times[line.substr(0, eq)] = std::atof(line.c_str() + eq + 1);
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return run;
}

double elapsed(const Run& r) { return r.times.count("elapsed") ? r.times.at("elapsed") : r.wall; }

// Runs the two commands by turns, `repeat` times each, and keeps the fastest run of each
// (with its memory). Dirty pages of earlier phases are flushed before every run.
std::pair<Run, Run> best_of(int repeat, const std::vector<std::string>& ours, const std::vector<std::string>& base)
{
    Run best_ours, best_base;
    for (int i = 0; i < repeat; ++i) {
        sync();
        Run o = run_child(ours);
        if (i == 0 || elapsed(o) < elapsed(best_ours)) best_ours = o;
        if (base.empty()) continue;
        sync();
        Run b = run_child(base);
        if (i == 0 || elapsed(b) < elapsed(best_base)) best_base = b;
    }
    return {best_ours, best_base};
}

long long count_lines(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    long long n = 0;
    char buf[1 << 16];
    size_t got = 0;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
        for (size_t i = 0; i < got; ++i) n += buf[i] == '\n';
    std::fclose(f);
    return n;
}

void report(const char* what, const Run& ours, const Run& base, double goal)
{
    const double ratio = elapsed(ours) / std::max(elapsed(base), 1e-9);
    std::printf("%-22s ours %8.3f s  baseline %8.3f s  ratio %5.2f (goal <= %.1f%s)  peak memory ours %ld KiB, "
                "baseline %ld KiB\n",
                what, elapsed(ours), elapsed(base), ratio, goal, ratio <= goal ? "" : ", MISSED", ours.maxrss_kb,
                base.maxrss_kb);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--phase") == 0) return run_phase(argc, argv);

    long long rows = 1000000;
    int repeat = 1;
    std::string dir_arg;
    bool strict = false;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--repeat" && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
        else if (a == "--dir" && i + 1 < argc) dir_arg = argv[++i];
        else if (a == "--strict") strict = true;
        else if (a == "--keep") keep = true;
        else if (!a.empty() && a[0] != '-') rows = std::atoll(a.c_str());
        else die("usage: kalvento_bench [ROWS] [--repeat R] [--dir FOLDER] [--keep] [--strict]");
    }
    if (rows < 1) die("ROWS must be positive");

    QTemporaryDir temp(dir_arg.empty() ? QDir::tempPath() + QStringLiteral("/kalvento_bench-XXXXXX")
                                       : QString::fromStdString(dir_arg) + QStringLiteral("/kalvento_bench-XXXXXX"));
    if (!temp.isValid()) die("no temporary folder");
    temp.setAutoRemove(!keep);
    const std::string dir = temp.path().toStdString();
    const std::string self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath().toStdString();
    const std::string db = dir + "/bench.db";

    std::printf("Kalvento benchmark: %lld rows x 6 columns, best of %d, folder %s\n", rows, repeat, dir.c_str());
    auto t0 = Clock::now();
    generate(db, rows);
    std::printf("%-22s %8.3f s\n", "generate table", seconds_since(t0));

    bool missed = false;
    auto note = [&](const Run& ours, const Run& base, double goal) {
        missed = missed || elapsed(ours) / std::max(elapsed(base), 1e-9) > goal;
    };

    // CSV against the sqlite3 shell writing the same table with ";" and a header.
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    std::vector<std::string> shell_args;
    if (!shell.isEmpty())
        shell_args = {shell.toStdString(), "-batch", "-cmd", ".mode csv", "-cmd", ".separator ;", "-cmd", ".headers on",
                      "-cmd", ".once " + dir + "/shell.csv", db, std::string("SELECT * FROM ") + TABLE + ";"};
    const auto [csv, csv_base] = best_of(repeat, {self, "--phase", "csv", db, dir + "/ours.csv"}, shell_args);
    const auto [csv_comma, unused] = best_of(repeat, {self, "--phase", "csv-comma", db, dir + "/ours_comma.csv"}, {});
    const long long ours_lines = count_lines(dir + "/ours.csv");
    if (ours_lines != rows + 1) die("CSV has " + std::to_string(ours_lines) + " lines");
    if (shell.isEmpty()) {
        std::printf("%-22s ours %8.3f s  (sqlite3 shell not installed: no baseline)\n", "CSV export", elapsed(csv));
    } else {
        const long long shell_lines = count_lines(dir + "/shell.csv");
        if (shell_lines != rows + 1) die("the shell's CSV has " + std::to_string(shell_lines) + " lines");
        report("CSV export", csv, csv_base, 1.5);
        report("CSV export (comma)", csv_comma, csv_base, 1.5);
        note(csv, csv_base, 1.5);
    }
    for (const char* f : {"/ours.csv", "/ours_comma.csv", "/shell.csv"}) std::remove((dir + f).c_str());

    if (rows < LXW_ROW_MAX) {
        const auto [xlsx, plain] = best_of(repeat, {self, "--phase", "xlsx", db, dir + "/ours.xlsx"},
                                           {self, "--phase", "xlsx-plain", db, dir + "/plain.xlsx"});
        report("XLSX export", xlsx, plain, 1.3);
        note(xlsx, plain, 1.3);
    } else {
        std::printf("XLSX export skipped: more rows than a worksheet holds\n");
    }

    // Datasheet: the table model against the same SQL through the C API.
    const auto [model, plain] = best_of(repeat, {self, "--phase", "model", db}, {self, "--phase", "model-plain", db});
    // sorted_last_page has no goal yet: SQLite's bounded sorter degrades with a large OFFSET.
    for (const char* key : {"first_page", "last_page", "sorted_page", "sorted_last_page", "filtered_page"}) {
        const double ours = model.times.count(key) ? model.times.at(key) : 0;
        const double base = plain.times.count(key) ? plain.times.at(key) : 0;
        std::printf("datasheet %-16s ours %8.4f s  C API %8.4f s  ratio %5.2f\n", key, ours, base,
                    ours / std::max(base, 1e-9));
    }
    std::printf("datasheet peak memory  ours %ld KiB, C API %ld KiB\n", model.maxrss_kb, plain.maxrss_kb);

    if (strict && missed) {
        std::printf("a ratio goal was missed\n");
        return 2;
    }
    return 0;
}
