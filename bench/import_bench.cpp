// Import suite: the import engine on a generated CSV (rows × 6 columns, and one of ten times
// the rows) into a new table with guessed types, against the sqlite3 shell's .import of the
// same file into a table of the same columns; peak memory against a bound that holds
// whatever the file's size; the import of a generated XLSX of as many rows against the CSV
// import of the same rows, with its peak memory; reading a generated XLSX of rows/10 rows
// against openpyxl's read-only mode; the wizard's preview of such workbooks against a read of
// the whole sheet. See bench/README.md.
#include "bench.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <cstdio>
#include <string>

#include <unzip.h>
#include <xlsxwriter.h>
#include <zip.h>

#include "import/frame_xlsx_book.h"
#include "import/importer.h"
#include "support/python_finder.h"

namespace {

using namespace bench;

const char* const LOREM =
    "Lorem ipsum dolor sit amet; consectetur \"adipiscing\" elit, sed do eiusmod tempor incididunt ut labore et "
    "dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip.";

// Integers, reals with a decimal comma, short and long texts (quoted, with ";" and '"'),
// German dates, some empty fields.
void generate_csv(const std::string& path, long long rows)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) die("cannot write " + path);
    std::fputs("menge;preis;name;notiz;datum;anzahl\n", f);
    const std::string lorem = LOREM;
    std::string line;
    for (long long i = 1; i <= rows; ++i) {
        line.clear();
        if (i % 17) line += std::to_string(i * 7919 % 100000);
        line += ';';
        if (i % 23) {
            const long long cents = i * 104729 % 1000000;
            char buf[32];
            std::snprintf(buf, sizeof buf, "%lld,%02lld", cents / 100, cents % 100);
            line += buf;
        }
        line += ";Kunde " + std::to_string(i % 5000) + ';';
        if (i % 11) {
            std::string note = lorem.substr(size_t(i % 7), size_t(40 + i % 70));
            std::string quoted = "\"";
            for (char c : note) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
            line += quoted + '"';
        }
        char date[16];
        std::snprintf(date, sizeof date, "%02lld.%02lld.%04lld", 1 + i % 28, 1 + i % 12, 2000 + i % 25);
        line += ';';
        line += date;
        line += ';' + std::to_string(i % 1000) + '\n';
        std::fwrite(line.data(), 1, line.size(), f);
    }
    std::fclose(f);
}

void check_lxw(lxw_error e)
{
    if (e != LXW_NO_ERROR) die(std::string("libxlsxwriter: ") + lxw_strerror(e));
}

// The same kinds of cells as a workbook: numbers, texts (shared strings), date cells.
void generate_xlsx(const std::string& path, long long rows, bool shared_strings = false)
{
    lxw_workbook_options options{};
    options.constant_memory = shared_strings ? LXW_FALSE : LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Daten");
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "dd.mm.yyyy");
    const char* header[] = {"menge", "preis", "name", "notiz", "datum", "anzahl"};
    for (int c = 0; c < 6; ++c) check_lxw(worksheet_write_string(sheet, 0, lxw_col_t(c), header[c], nullptr));
    const std::string lorem = LOREM;
    for (long long i = 1; i <= rows; ++i) {
        const auto r = lxw_row_t(i);
        if (i % 17) check_lxw(worksheet_write_number(sheet, r, 0, double(i * 7919 % 100000), nullptr));
        if (i % 23) check_lxw(worksheet_write_number(sheet, r, 1, double(i * 104729 % 1000000) / 100.0, nullptr));
        check_lxw(worksheet_write_string(sheet, r, 2, ("Kunde " + std::to_string(i % 5000)).c_str(), nullptr));
        if (i % 11)
            check_lxw(worksheet_write_string(sheet, r, 3, lorem.substr(size_t(i % 7), size_t(40 + i % 70)).c_str(), nullptr));
        lxw_datetime d{int(2000 + i % 25), int(1 + i % 12), int(1 + i % 28), 0, 0, 0};
        check_lxw(worksheet_write_datetime(sheet, r, 4, &d, date));
        check_lxw(worksheet_write_number(sheet, r, 5, double(i % 1000), nullptr));
    }
    check_lxw(workbook_close(book));
}

// The same workbook as a streaming writer leaves it: the sheet without its <dimension> entry
// (every other part copied as it is).
void strip_dimension(const std::string& from, const std::string& to)
{
    unzFile in = unzOpen64(from.c_str());
    zipFile out = zipOpen64(to.c_str(), APPEND_STATUS_CREATE);
    if (!in || !out) die("cannot copy " + from);
    std::vector<char> buf(1 << 20);
    for (int rc = unzGoToFirstFile(in); rc == UNZ_OK; rc = unzGoToNextFile(in)) {
        char name[512];
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(in, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK
            || unzOpenCurrentFile(in) != UNZ_OK)
            die("cannot read " + from);
        std::string data;
        for (int got; (got = unzReadCurrentFile(in, buf.data(), unsigned(buf.size()))) > 0;) data.append(buf.data(), size_t(got));
        unzCloseCurrentFile(in);
        if (std::string(name).find("worksheets/sheet") != std::string::npos) {
            const size_t at = data.find("<dimension ");
            if (at == std::string::npos) die("no dimension in " + std::string(name));
            data.erase(at, data.find("/>", at) + 2 - at);
        }
        if (zipOpenNewFileInZip64(out, name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 1) != ZIP_OK
            || zipWriteInFileInZip(out, data.data(), unsigned(data.size())) != ZIP_OK)
            die("cannot write " + to);
        zipCloseFileInZip(out);
    }
    unzClose(in);
    zipClose(out, nullptr);
}

// --- phases run in the child ---------------------------------------------------------------

// The engine as the wizard drives it: preview and type guess, then the whole import (of a CSV
// file or a workbook, by the suffix).
void phase_import_file(const std::string& file, const std::string& db_path, long long expected)
{
    std::remove(db_path.c_str());
    std::remove((db_path + "-wal").c_str());
    std::remove((db_path + "-shm").c_str());
    const auto t0 = Clock::now();
    DatabaseManager db;
    db.create(QString::fromStdString(db_path));
    DataImporter importer(db);
    const QString path = QString::fromStdString(file);
    const Frame preview = importer.read_preview(path);
    ImportConfig config;
    config.file_path = path;
    config.target_table = QStringLiteral("daten");
    config.column_types = importer.detect_types(preview);
    const ImportResult result = importer.import_data(config);
    if (!result.success || result.rows_imported != expected)
        die("import: " + result.message.toStdString());
    db.close();
    print_time("elapsed", seconds_since(t0));
}

void phase_read_xlsx(const std::string& xlsx, long long expected)
{
    const auto t0 = Clock::now();
    const Frame frame = read_excel(QString::fromStdString(xlsx));
    if (frame.row_count() != expected || frame.column_count() != 6)
        die("read_excel: " + std::to_string(frame.row_count()) + " rows");
    print_time("elapsed", seconds_since(t0));
}

// The wizard's preview of a workbook (its first rows), read `reads` times; `full` reads each
// time to the end of the sheet with all shared strings, as the reader did before it trusted
// the sheet's dimension.
void phase_preview_xlsx(const std::string& xlsx, bool full, int reads)
{
    const auto t0 = Clock::now();
    for (int i = 0; i < reads; ++i) {
        QFile file(QString::fromStdString(xlsx));
        if (!file.open(QIODevice::ReadOnly)) die("cannot open " + xlsx);
        const Frame frame = full ? frame_xlsx_detail::read_excel_full_pass(file, 20, true, std::nullopt)
                                 : read_excel(file, 20, true, std::nullopt);
        if (frame.column_count() != 6 || frame.row_count() > 20) die("preview: wrong frame");
    }
    print_time("elapsed", seconds_since(t0));
}

const bench::PhaseRegistrar preview_xlsx_phase("preview-xlsx", [](const auto& a) {
    phase_preview_xlsx(a.at(0), a.at(1) == "full", std::atoi(a.at(2).c_str()));
});
const bench::PhaseRegistrar import_csv_phase("import-csv", [](const auto& a) {
    phase_import_file(a.at(0), a.at(1), std::atoll(a.at(2).c_str()));
});
const bench::PhaseRegistrar import_xlsx_phase("import-xlsx", [](const auto& a) {
    phase_import_file(a.at(0), a.at(1), std::atoll(a.at(2).c_str()));
});
const bench::PhaseRegistrar read_xlsx_phase("read-xlsx", [](const auto& a) { phase_read_xlsx(a.at(0), std::atoll(a.at(1).c_str())); });

const char* const OPENPYXL_READ = R"PY(
import sys, time, openpyxl
t0 = time.perf_counter()
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
n = 0
for row in wb.active.iter_rows(values_only=True):
    n += 1
wb.close()
print("elapsed=%f" % (time.perf_counter() - t0))
print("rows=%d" % n)
)PY";

// The peak memory an import may reach whatever the file's size, and the goal against the shell.
constexpr double IMPORT_MEMORY_BOUND_MIB = 200;
constexpr double IMPORT_RATIO_GOAL = 1.0;

void remove_database(const std::string& db)
{
    for (const std::string& f : {db, db + "-wal", db + "-shm"}) std::remove(f.c_str());
}

bool report_import_peak(const char* what, const Run& ours, double file_mib, const char* file_kind)
{
    // The import holds one chunk of the file at a time: its peak does not grow with the file.
    const double peak_mib = double(ours.maxrss_kb) / 1024;
    const bool met = goal_met(peak_mib, IMPORT_MEMORY_BOUND_MIB);
    std::printf("%-22s peak memory %.1f MiB for a %s of %.1f MiB = %.2f × the bound %s\n", what, peak_mib, file_kind,
                file_mib, file_mib / IMPORT_MEMORY_BOUND_MIB,
                goal_text(IMPORT_MEMORY_BOUND_MIB, "MiB", Bound::AtMost, met).c_str());
    return met;
}

// The sheet's XML as unzipped, in MiB.
double sheet_xml_mib(const std::string& xlsx)
{
    unzFile zip = unzOpen64(xlsx.c_str());
    if (!zip || unzLocateFile(zip, "xl/worksheets/sheet1.xml", 1) != UNZ_OK) die("no sheet in " + xlsx);
    unz_file_info64 info{};
    unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    unzClose(zip);
    return double(info.uncompressed_size) / (1 << 20);
}

// The import of a workbook of `rows` rows against the CSV import of the same rows.
void xlsx_import_case(Context& ctx, long long rows)
{
    const std::string xlsx = ctx.dir + "/import_rows.xlsx", csv = ctx.dir + "/import_rows.csv";
    const std::string db = ctx.dir + "/import_xlsx.db", csv_db = ctx.dir + "/import_csv.db";
    const auto t0 = Clock::now();
    generate_xlsx(xlsx, rows);
    generate_csv(csv, rows);
    const double xml_mib = sheet_xml_mib(xlsx);
    std::printf("%-22s %8.3f s  (%lld rows, %.1f MiB, sheet XML %.1f MiB; and the CSV of the same rows)\n", "generate XLSX",
                seconds_since(t0), rows, double(QFileInfo(QString::fromStdString(xlsx)).size()) / (1 << 20), xml_mib);
    const std::string n = std::to_string(rows);
    const auto [ours, base] = best_of(ctx.repeat, ctx.phase("import-xlsx", {xlsx, db, n}), ctx.phase("import-csv", {csv, csv_db, n}));
    // The sheet's XML is some three times the CSV's bytes and is unzipped on the way: the time
    // against the CSV import is printed only; the goal is the memory bound.
    std::printf("%-22s ours %8.3f s  CSV import of the same rows %8.3f s  ratio %5.2f (printed only)  peak memory ours %ld "
                "KiB, CSV %ld KiB\n",
                "XLSX import", elapsed(ours), elapsed(base), elapsed(ours) / std::max(elapsed(base), 1e-9), ours.maxrss_kb,
                base.maxrss_kb);
    ctx.note(report_import_peak("XLSX import", ours, xml_mib, "sheet"));
    for (const std::string& f : {xlsx, csv}) std::remove(f.c_str());
    remove_database(db);
    remove_database(csv_db);
}

// One CSV import of `rows` rows by the engine against the shell's .import of the same file.
void csv_import_case(Context& ctx, const char* what, long long rows, bool with_wal_baseline)
{
    const std::string csv = ctx.dir + "/import.csv";
    const auto t0 = Clock::now();
    generate_csv(csv, rows);
    const double csv_mib = double(QFileInfo(QString::fromStdString(csv)).size()) / (1 << 20);
    std::printf("%-22s %8.3f s  (%lld rows, %.1f MiB)\n", "generate CSV", seconds_since(t0), rows, csv_mib);

    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    std::vector<std::string> shell_args;
    const std::string shell_db = ctx.dir + "/shell_import.db";
    if (!shell.isEmpty())
        shell_args = {"/bin/sh", "-c", "rm -f \"$1\"; shift; exec \"$@\"", "sh", shell_db, shell.toStdString(), "-batch",
                      "-cmd", "CREATE TABLE daten(menge INTEGER, preis REAL, name TEXT, notiz TEXT, datum TEXT, anzahl INTEGER);",
                      "-cmd", ".mode csv", "-cmd", ".separator ;", "-cmd", ".import --skip 1 " + csv + " daten", shell_db,
                      "SELECT 'shell_rows=' || count(*) FROM daten;"};
    const auto [ours, base] = best_of(ctx.repeat, ctx.phase("import-csv", {csv, ctx.dir + "/import.db", std::to_string(rows)}),
                                      shell_args);
    if (shell.isEmpty()) {
        std::printf("%-22s ours %8.3f s  (sqlite3 shell not installed: no baseline)\n", what, elapsed(ours));
    } else {
        if (static_cast<long long>(base.get("shell_rows")) != rows) die("the shell imported a different number of rows");
        ctx.note(report(what, ours, base, IMPORT_RATIO_GOAL));
        // The same shell into a database in write-ahead-log mode, as the program keeps its
        // databases: every page is written twice there (log, then checkpoint). Printed only.
        if (with_wal_baseline) {
            std::vector<std::string> wal_args = shell_args;
            wal_args.insert(wal_args.begin() + 7, {"-cmd", "PRAGMA journal_mode = WAL;", "-cmd", "PRAGMA synchronous = NORMAL;"});
            const auto [ours_again, wal] = best_of(ctx.repeat, ctx.phase("import-csv", {csv, ctx.dir + "/import.db", std::to_string(rows)}),
                                                   wal_args);
            std::printf("%-22s ours %8.3f s  shell in WAL mode %8.3f s  ratio %5.2f (printed only)\n", "  same, WAL baseline",
                        elapsed(ours_again), elapsed(wal), elapsed(ours_again) / std::max(elapsed(wal), 1e-9));
        }
    }
    ctx.note(report_import_peak(what, ours, csv_mib, "file"));
    for (const std::string& f : {csv, ctx.dir + "/import.db", ctx.dir + "/import.db-wal", ctx.dir + "/import.db-shm", shell_db})
        std::remove(f.c_str());
}

void suite_import(Context& ctx)
{
    csv_import_case(ctx, "CSV import", ctx.rows, true);
    // Ten times the rows: about five times the memory bound at 1,000,000 rows (scaled with N).
    csv_import_case(ctx, "CSV import 10 × N", ctx.rows * 10, false);
    xlsx_import_case(ctx, ctx.rows);

    auto t0 = Clock::now();
    const long long xlsx_rows = std::max(1LL, ctx.rows / 10);
    const std::string xlsx = ctx.dir + "/import.xlsx";
    generate_xlsx(xlsx, xlsx_rows);
    std::printf("%-22s %8.3f s  (%lld rows)\n", "generate XLSX", seconds_since(t0), xlsx_rows);
    const QString python = python_finder::python_with(QStringLiteral("openpyxl"));
    std::vector<std::string> openpyxl_args;
    if (!python.isEmpty()) openpyxl_args = {python.toStdString(), "-c", OPENPYXL_READ, xlsx};
    const auto [read, openpyxl] = best_of(ctx.repeat, ctx.phase("read-xlsx", {xlsx, std::to_string(xlsx_rows)}), openpyxl_args);
    if (python.isEmpty()) {
        std::printf("%-22s ours %8.3f s  (python3-openpyxl not installed: no baseline)\n", "XLSX read", elapsed(read));
    } else {
        if (static_cast<long long>(openpyxl.get("rows")) != xlsx_rows + 1) die("openpyxl read a different number of rows");
        ctx.note(report("XLSX read", read, openpyxl, 0.2));
    }
    // The preview: of this workbook (inline strings) and of one with shared strings.
    const std::string shared = ctx.dir + "/import_shared.xlsx";
    t0 = Clock::now();
    generate_xlsx(shared, xlsx_rows, true);
    std::printf("%-22s %8.3f s  (%lld rows, shared strings)\n", "generate XLSX", seconds_since(t0), xlsx_rows);
    for (const auto& [what, file] : {std::pair{"XLSX preview", xlsx}, std::pair{"XLSX preview shared", shared}}) {
        const auto [first, whole] = best_of(ctx.repeat, ctx.phase("preview-xlsx", {file, "first", "5"}),
                                            ctx.phase("preview-xlsx", {file, "full", "5"}));
        // Below some 50,000 rows opening the archive outweighs the sheet: the goal counts from there.
        const bool met = report(what, first, whole, 0.1);
        if (xlsx_rows >= 50000) ctx.note(met);
    }
    // A sheet without a dimension (as streaming writers leave it): the preview stops after its
    // rows all the same.
    const std::string undimensioned = ctx.dir + "/import_no_dimension.xlsx";
    strip_dimension(xlsx, undimensioned);
    {
        const auto [first, whole] = best_of(ctx.repeat, ctx.phase("preview-xlsx", {undimensioned, "first", "5"}),
                                            ctx.phase("preview-xlsx", {undimensioned, "full", "5"}));
        const bool met = report("XLSX preview no dim.", first, whole, 0.1);
        if (xlsx_rows >= 50000) ctx.note(met);
    }
    std::remove(undimensioned.c_str());
    std::remove(shared.c_str());
    std::remove(xlsx.c_str());
}

const bench::SuiteRegistrar import_suite("import", 40, suite_import);

}  // namespace
