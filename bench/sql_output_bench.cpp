// SQL output suite: a script of 10,000 INSERT statements through the script run (its dry
// run, the logged run, and in the editor with the log table and the step tabs) against the
// sqlite3 shell running the same statements in one transaction; and saving the loaded rows
// of SELECT * on the generated table as a new table against CREATE TABLE … AS SELECT in the
// shell. See bench/README.md.
#include "bench.h"
#include "sql_editor_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

#include "database/connection.h"
#include "database/dry_run.h"
#include "database/table_from_rows.h"
#include "sql_editor/result_rows.h"
#include "ui/common/dialog_seam.h"
#include "ui/sql_editor/sql_editor.h"

namespace {

using namespace bench;

// Count of INSERT statements in the generated script; the script phases check both the rows
// written and the length of the run's log against it.
constexpr int SCRIPT_STATEMENTS = 10000;
// Run on the small template and on every working copy, so the script's INSERTs always find their
// table; IF NOT EXISTS makes it harmless where the table is already there.
const char* const SCRIPT_TABLE = "CREATE TABLE IF NOT EXISTS protokoll (n INTEGER, name TEXT, wert REAL)";

// Writes skript.sql into dir, one statement per line, replacing any earlier file; for i = 3 the
// line reads VALUES (3, 'Eintrag 3', 3 * 0.5), so SQLite computes wert from the expression rather
// than the script holding 1.5.
std::string write_script(const std::string& dir)
{
    const std::string path = dir + "/skript.sql";
    std::ofstream out(path);
    for (int i = 1; i <= SCRIPT_STATEMENTS; ++i)
        out << "INSERT INTO protokoll (n, name, wert) VALUES (" << i << ", 'Eintrag " << i << "', " << i << " * 0.5);\n";
    return path;
}

// Reads the whole file as UTF-8; a file that cannot be opened ends the phase through die.
QString read_text(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) die("cannot read " + path);
    return QString::fromUtf8(f.readAll());
}

// A copy of the template with the script's table, made before the clock starts.
std::string working_copy(const std::string& templ, const std::string& name)
{
    // The copy sits beside the template under the given name, so each phase writes its own file
    // and the template stays unchanged for the next run.
    const std::string path = std::string(QFileInfo(QString::fromStdString(templ)).absolutePath().toStdString()) + "/" + name;
    // Any earlier copy and its -wal and -shm files go first: QFile::copy does not overwrite an
    // existing file, and stale journal files would otherwise be opened along with the fresh copy.
    QFile::remove(QString::fromStdString(path));
    QFile::remove(QString::fromStdString(path + "-wal"));
    QFile::remove(QString::fromStdString(path + "-shm"));
    if (!QFile::copy(QString::fromStdString(templ), QString::fromStdString(path))) die("cannot copy " + templ);
    // Adding the script's table here keeps that work out of every timed section.
    sqlite3* db = nullptr;
    check_sqlite(db, sqlite3_open(path.c_str(), &db), "open");
    check_sqlite(db, sqlite3_exec(db, SCRIPT_TABLE, nullptr, nullptr, nullptr), "create");
    sqlite3_close(db);
    return path;
}

// Opens a separate connection, so it should be called after the phase has closed its own and only
// committed rows are counted.
long long count_rows(const std::string& path, const char* table)
{
    sqlite3* db = nullptr;
    check_sqlite(db, sqlite3_open(path.c_str(), &db), "open");
    sqlite3_stmt* stmt = nullptr;
    check_sqlite(db, sqlite3_prepare_v2(db, (std::string("SELECT COUNT(*) FROM ") + table).c_str(), -1, &stmt, nullptr),
                 "count");
    sqlite3_step(stmt);
    const long long n = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return n;
}

// ---- phases ----

void phase_script_run(const std::string& templ, const std::string& script_path)
{
    const std::string path = working_copy(templ, "skript_ours.db");
    const QString script = read_text(script_path);
    DatabaseManager db;
    db.open(QString::fromStdString(path));
    // The dry run and the real run are timed apart on the same connection; the dry run comes first
    // and must leave the database unchanged for the row check below.
    const auto t0 = Clock::now();
    db.validate_script(script);
    const double dry = seconds_since(t0);
    const auto t1 = Clock::now();
    const auto log = db.run_script(script);
    const double run = seconds_since(t1);
    // The log must hold exactly two entries beyond one per statement, 10,002 in all; any other
    // length ends the phase.
    if (log.size() != size_t(SCRIPT_STATEMENTS + 2)) die("unexpected log size");
    // Closed before counting, so the count sees what this connection has committed to the file.
    db.close();
    if (count_rows(path, "protokoll") != SCRIPT_STATEMENTS) die("script rows missing");
    print_time("dry", dry);
    print_time("run", run);
    print_time("elapsed", dry + run);
}

// The editor's run after its check: the confirmation answered, the log table, the step tabs.
void phase_script_editor(const std::string& templ, const std::string& script_path)
{
    const std::string path = working_copy(templ, "skript_editor.db");
    const QString script = read_text(script_path);
    SqlEditorFixture editor(QString::fromStdString(path), script);
    SqlEditorView& view = editor.view();
    // With scripted dialogs, the editor's confirmation is answered by the queued reply 0 instead
    // of waiting for a person.
    dialog_seam::set_scripted(true);
    dialog_seam::push_reply(0);  // "Skript ausführen"
    const auto t0 = Clock::now();
    SqlEditorView::TestHook(view).check_syntax();  // the check that enables the button
    while (view.dry_run_running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    // The dry time runs until dry_run_running turns false; meanwhile events are handled, waiting
    // at most 10 ms for each batch.
    const double dry = seconds_since(t0);
    QPushButton* run_script = editor_button(view, "sql_run_script");
    // The run button counts only once the check has enabled it; a still-disabled button ends the
    // phase rather than timing a click that does nothing.
    if (!run_script->isEnabled()) die("the check did not let the script run");
    const auto t1 = Clock::now();
    run_script->click();
    // grab renders the whole view, so the timed run includes painting the log table and the step
    // tabs.
    view.grab();
    const double run = seconds_since(t1);
    print_time("dry", dry);
    print_time("run", run);
    print_time("elapsed", dry + run);
}

void phase_script_shell(const std::string& templ, const std::string& script_path)
{
    const std::string path = working_copy(templ, "skript_shell.db");
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    QProcess p;
    const auto t0 = Clock::now();
    // The timing includes starting the shell; -batch keeps it non-interactive, and the statements
    // arrive on stdin wrapped in BEGIN and COMMIT, making all 10,000 inserts one transaction.
    p.start(shell, {QStringLiteral("-batch"), QString::fromStdString(path)});
    p.write("BEGIN;\n");
    p.write(read_text(script_path).toUtf8());
    p.write("COMMIT;\n");
    // Closing stdin ends the shell's input, so it exits after COMMIT; waitForFinished(-1) then
    // waits without a timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(-1) || p.exitCode() != 0) die("sqlite3 shell failed: " + p.readAllStandardError().toStdString());
    print_time("elapsed", seconds_since(t0));
    if (count_rows(path, "protokoll") != SCRIPT_STATEMENTS) die("shell script rows missing");
}

// The rows the editor holds after loading the whole result, saved as a table.
void phase_table_save(const std::string& templ)
{
    const std::string path = working_copy(templ, "tabelle_ours.db");
    DatabaseManager db;
    db.open(QString::fromStdString(path));
    // Reading and storing the rows in pages of 5000 happens before the clock starts; only the
    // table creation below is measured.
    Cursor cursor = db.execute(QStringLiteral("SELECT * FROM daten"));
    const QStringList columns = cursor.columns();
    ResultRowStore rows(int(columns.size()));
    for (std::vector<Row> page = cursor.fetchmany(5000); !page.empty(); page = cursor.fetchmany(5000))
        for (const Row& row : page) rows.append(row.values());
    cursor.close();
    const auto t0 = Clock::now();
    // std::clock gives process CPU time, printed next to the wall time to show how much of the
    // save is spent computing.
    const std::clock_t c0 = std::clock();
    create_table_from_rows(db, QStringLiteral("kopie"), columns, rows.reader(), [] {});
    print_time("elapsed", seconds_since(t0));
    print_time("cpu", double(std::clock() - c0) / CLOCKS_PER_SEC);
    db.close();
    // Every stored row must have arrived in the new table.
    if (count_rows(path, "kopie") != (long long)(rows.size())) die("table rows missing");
}

void phase_table_ctas(const std::string& templ)
{
    const std::string path = working_copy(templ, "tabelle_shell.db");
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    QProcess p;
    const auto t0 = Clock::now();
    // The statement is passed as a shell argument, so the shell runs it once and exits.
    p.start(shell, {QStringLiteral("-batch"), QString::fromStdString(path),
                    QStringLiteral("CREATE TABLE kopie AS SELECT * FROM daten;")});
    if (!p.waitForFinished(-1) || p.exitCode() != 0) die("sqlite3 shell failed");
    print_time("elapsed", seconds_since(t0));
}

// Each registrar names a phase that the suite runs in a child process through ctx.phase; a.at(0)
// is the database template and a.at(1) the script path.
const bench::PhaseRegistrar script_run_phase("script-run", [](const auto& a) { phase_script_run(a.at(0), a.at(1)); });
const bench::PhaseRegistrar script_editor_phase(
    "script-editor", [](const auto& a) { phase_script_editor(a.at(0), a.at(1)); }, true);
const bench::PhaseRegistrar script_shell_phase("script-shell", [](const auto& a) { phase_script_shell(a.at(0), a.at(1)); });
const bench::PhaseRegistrar table_save_phase("table-save", [](const auto& a) { phase_table_save(a.at(0)); });
const bench::PhaseRegistrar table_ctas_phase("table-ctas", [](const auto& a) { phase_table_ctas(a.at(0)); });

// Runs the two commands by turns, at least five times each, and keeps the run of median
// time of each: on a shared machine a script of well under a second would else be judged
// by one lucky or unlucky run.
std::pair<Run, Run> median_of(int repeat, const std::vector<std::string>& ours, const std::vector<std::string>& base)
{
    // Never fewer than five runs: repeat 3 gives 5, repeat 8 gives 8.
    const size_t runs = size_t(std::max(repeat, 5));
    std::vector<Run> o, b;
    for (size_t i = 0; i < runs; ++i) {
        ::sync();
        o.push_back(run_child(ours));
        ::sync();
        b.push_back(run_child(base));
    }
    const auto median = [](std::vector<Run>& all) {
        // nth_element only partly sorts; with 5 runs it places the third fastest at index 2, and
        // with 6 it takes index 3, the upper of the two middle runs.
        std::nth_element(all.begin(), all.begin() + long(all.size() / 2), all.end(),
                         [](const Run& x, const Run& y) { return elapsed(x) < elapsed(y); });
        return all[all.size() / 2];
    };
    return {median(o), median(b)};
}

void print_parts(const char* what, const Run& r)
{
    // Prints the dry-run and run times that the script phases report apart.
    std::printf("%-22s dry run %8.3f s  run %8.3f s\n", what, r.get("dry"), r.get("run"));
}

void suite_sql_output(Context& ctx)
{
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty()) {
        std::printf("SQL output suite skipped: sqlite3 shell not installed\n");
        return;
    }
    // A course-sized database (one empty table) and the generated table.
    const std::string small = ctx.dir + "/skript_vorlage.db";
    // Removing the old template first makes the next step create a fresh one holding only the
    // script's table.
    std::remove(small.c_str());
    {
        sqlite3* db = nullptr;
        check_sqlite(db, sqlite3_open(small.c_str(), &db), "open");
        check_sqlite(db, sqlite3_exec(db, SCRIPT_TABLE, nullptr, nullptr, nullptr), "create");
        sqlite3_close(db);
    }
    const std::string script = write_script(ctx.dir);

    std::printf("script goals: median of %d runs each\n", std::max(ctx.repeat, 5));
    const auto [run, shell] =
        median_of(ctx.repeat, ctx.phase("script-run", {small, script}), ctx.phase("script-shell", {small, script}));
    ctx.note(report("script 10,000 INSERT", run, shell, 2.0));
    print_parts("  parts", run);
    // The editor run has no baseline and is printed only; best_of gets an empty command in its
    // place.
    const auto [editor, unused] = best_of(ctx.repeat, ctx.phase("script-editor", {small, script}), {});
    std::printf("%-22s ours %8.3f s  (printed only: with the log table of every step and the step tabs)  peak memory "
                "%ld KiB\n",
                "  in the editor", elapsed(editor), editor.maxrss_kb);
    print_parts("  parts", editor);

    // The large generated database: the same script then also measures the dry run on a file too
    // big to copy whole.
    const std::string& big = ctx.table_db();
    const auto [big_run, big_shell] =
        median_of(ctx.repeat, ctx.phase("script-run", {big, script}), ctx.phase("script-shell", {big, script}));
    std::printf("script on the %lld-row database (the dry run copies its structure beyond %lld MiB):\n", ctx.rows,
                DRY_RUN_FULL_COPY_LIMIT >> 20);
    ctx.note(report("  script run", big_run, big_shell, 2.0));
    print_parts("  parts", big_run);

    // Saving the loaded rows is compared with the shell's CREATE TABLE AS SELECT on the same large
    // database.
    const auto [save, ctas] = best_of(ctx.repeat, ctx.phase("table-save", {big}), ctx.phase("table-ctas", {big}));
    ctx.note(report("result as table", save, ctas, 1.5));
    // Deletes every working copy with its -wal and -shm files, so ctx.dir holds none of this
    // suite's copies afterwards.
    for (const char* f : {"/skript_ours.db", "/skript_editor.db", "/skript_shell.db", "/tabelle_ours.db",
                          "/tabelle_shell.db"}) {
        for (const char* suffix : {"", "-wal", "-shm"}) std::remove((ctx.dir + f + suffix).c_str());
    }
}

const bench::SuiteRegistrar sql_output_suite("sql_output", 70, suite_sql_output);

}  // namespace
