// Query designer suite: on a database of 200 tables (a chain of foreign keys), the stall of
// the event loop while the add-table dialog opens, while 20 tables are put on the canvas one
// by one, while their fields go into the grid, and while the SQL of the 20-table join and
// its description are generated. Each step is timed including the events it leaves behind
// (layout, painting). The baseline does the same widget work with plain Qt widgets (three
// lists in a dialog, group boxes with field lists, string concatenation of the joins).
// Then a run of the generated table with every page of its result loaded, its memory per
// row against the SQL editor's. See bench/README.md.
#include "bench.h"

#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "database/connection.h"
#include "query/qbe_description.h"
#include "ui/common/dialog_seam.h"
#include "ui/query_designer/qbe_designer.h"
#include "ui/query_designer/qbe_grid.h"
#include "ui/query_designer/qbe_widgets.h"

namespace {

using namespace bench;

constexpr int TABLES = 200;
constexpr int ON_CANVAS = 20;
constexpr double GOAL_MS = 100;

// Pads the number to three digits, so 7 gives "t007" and 200 gives "t200"; with TABLES at 200 the
// name never exceeds four characters, well inside the 16-byte buffer.
std::string table_name(int i)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "t%03d", i);
    return buf;
}

// Table i has a key, six plain columns and a foreign key to table i - 1.
void generate_tables(const std::string& path)
{
    // Deletes any earlier file first; otherwise the CREATE TABLE statements would fail on tables
    // left from a previous run.
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    check_sqlite(db, sqlite3_open(path.c_str(), &db), "open");
    // All 200 CREATE TABLE statements go into one string wrapped in BEGIN/COMMIT, so sqlite3_exec
    // runs them in a single transaction with one commit.
    std::string sql = "BEGIN;";
    for (int i = 1; i <= TABLES; ++i) {
        sql += "CREATE TABLE " + table_name(i) +
               " (id INTEGER PRIMARY KEY, name TEXT, ort TEXT, menge INTEGER, preis REAL, datum DATE, notiz TEXT";
        // Table 1 has no predecessor and gets no ref column, so t001 has seven columns and every
        // later table has eight.
        if (i > 1) sql += ", ref INTEGER REFERENCES " + table_name(i - 1) + "(id)";
        sql += ");";
    }
    sql += "COMMIT;";
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) die(std::string("generate: ") + err);
    sqlite3_close(db);
}

// Seconds of `step` plus the events it queued.
template <typename F>
double stall(F&& step)
{
    const auto t0 = Clock::now();
    step();
    // Runs the layout and paint events that the step queued, so their cost counts toward the
    // step's stall, not toward the next step's.
    QCoreApplication::processEvents();
    return seconds_since(t0);
}

void phase_designer(const QString& db_path)
{
    DatabaseManager db;
    db.open(db_path);
    // The "open" time covers constructing the view and its first show, including the events that
    // show queued.
    auto t0 = Clock::now();
    QbeDesignerView view(db);
    view.resize(1200, 800);
    view.show();
    QCoreApplication::processEvents();
    print_time("open", seconds_since(t0));

    dialog_seam::set_scripted(true);
    // The scripted handler shows the add-table dialog, lets it lay out and paint, then returns
    // Rejected; the "dialog" time therefore covers opening and painting, and no table is added
    // through the dialog.
    dialog_seam::push_handler([](const dialog_seam::Request& request) {
        request.dialog->show();
        QCoreApplication::processEvents();
        return QVariant(int(QDialog::Rejected));
    });
    print_time("dialog", stall([&] { view.findChild<QPushButton*>(QStringLiteral("qbe_add_table"))->click(); }));

    double box_max = 0, box_total = 0;
    // Places t001 through t020 by emitting the canvas's drop signal. Each placement is timed
    // separately, keeping both the worst single box and the sum of all 20.
    for (int i = 1; i <= ON_CANVAS; ++i) {
        const QString name = QString::fromStdString(table_name(i));
        const double s = stall([&] { emit view.canvas()->table_dropped(name); });
        box_max = std::max(box_max, s);
        box_total += s;
    }
    if (view.canvas()->table_names().size() != ON_CANVAS) die("the canvas does not hold the tables");
    print_time("box_max", box_max);
    print_time("box_total", box_total);

    double field_max = 0;
    // Adds two fields per table, 40 add_field calls in all; only the slowest is kept.
    for (int i = 1; i <= ON_CANVAS; ++i) {
        const QString name = QString::fromStdString(table_name(i));
        for (const char* field : {"name", "menge"})
            field_max = std::max(field_max, stall([&] { view.grid()->add_field(name, QString::fromLatin1(field)); }));
    }
    print_time("field_max", field_max);

    double sql_max = 0;
    QString sql;
    // Builds the SQL five times and keeps the slowest. sql keeps the last result for the join
    // count check below.
    for (int r = 0; r < 5; ++r) sql_max = std::max(sql_max, stall([&] { sql = view.build_sql(); }));
    // A chain of 20 tables needs exactly 19 INNER JOINs, one per link from a table to its
    // predecessor.
    if (sql.count(QStringLiteral("INNER JOIN")) != ON_CANVAS - 1) die("the statement does not join every table");
    print_time("sql", sql_max);
    // The description's text is discarded; only the time to generate it is recorded.
    print_time("describe", stall([&] {
                   (void)qbe_detail::german_description(view.grid()->get_column_specs(), view.schemas(),
                                            view.canvas()->get_manual_joins(), view.query_type(),
                                            view.canvas()->table_names());
               }));
    db.fetch_all(sql);  // the statement prepares and runs
}

void phase_plain(const QString& db_path)
{
    DatabaseManager db;
    db.open(db_path);
    const QStringList tables = db.get_tables();
    QWidget canvas;
    canvas.resize(1200, 800);
    canvas.show();
    QCoreApplication::processEvents();

    print_time("dialog", stall([&] {
        // The dialog is built and destroyed inside the step, so its teardown also counts in the
        // baseline's time.
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* tabs = new QTabWidget(&dialog);
        // Three tabs, each holding a list, but only the first list is filled with the table names.
        for (int t = 0; t < 3; ++t) {
            auto* list = new QListWidget(tabs);
            if (t == 0) list->addItems(tables);
            tabs->addTab(list, QString::number(t));
        }
        layout->addWidget(tabs);
        dialog.show();
        QCoreApplication::processEvents();
    }));

    double box_max = 0, box_total = 0;
    for (int i = 0; i < ON_CANVAS; ++i) {
        const double s = stall([&] {
            // The boxes are parented to canvas, so they stay shown after the lambda returns and
            // are deleted along with canvas.
            auto* box = new QGroupBox(tables[i], &canvas);
            auto* layout = new QVBoxLayout(box);
            auto* list = new QListWidget(box);
            for (const char* c : {"*", "id", "name", "ort", "menge", "preis", "datum", "notiz", "ref"})
                list->addItem(QString::fromLatin1(c));
            layout->addWidget(list);
            // Lays the boxes out four to a row: i = 5 gives x = 20 + 1·220 = 240 and y = 20 +
            // 1·248 = 268.
            box->setGeometry(20 + (i % 4) * 220, 20 + (i / 4) * 248, 200, 220);
            box->show();
        });
        box_max = std::max(box_max, s);
        box_total += s;
    }
    print_time("box_max", box_max);
    print_time("box_total", box_total);

    double sql_max = 0;
    for (int r = 0; r < 5; ++r) {
        sql_max = std::max(sql_max, stall([&] {
            QString sql = QStringLiteral("SELECT * FROM \"t001\"");
            for (int i = 1; i < ON_CANVAS; ++i)
                sql += QStringLiteral("\n  INNER JOIN \"%1\" ON \"%1\".\"ref\" = \"%2\".\"id\"").arg(tables[i], tables[i - 1]);
            (void)sql;
        }));
    }
    print_time("sql", sql_max);
}

size_t heap_in_use()
{
    const struct mallinfo2 m = mallinfo2();
    // mallinfo2 is glibc's call; uordblks counts bytes in allocated arena chunks and hblkhd bytes
    // in mmapped blocks, so the sum includes large allocations served by mmap.
    return m.uordblks + m.hblkhd;
}

// Running a design over all fields of the generated table "daten" and loading every page
// by "Weitere 5000 laden", as a learner who wants the whole result does.
void phase_run(const QString& db_path)
{
    DatabaseManager db;
    db.open(db_path);
    QbeDesignerView view(db);
    view.resize(1200, 800);
    view.show();
    emit view.canvas()->table_dropped(QStringLiteral("daten"));
    view.grid()->add_field(QStringLiteral("daten"), QStringLiteral("*"));
    QCoreApplication::processEvents();
    auto* more = view.findChild<QPushButton*>(QStringLiteral("qbe_load_more"));
    const auto* model = qobject_cast<const qbe_detail::QbeResultModel*>(
        view.findChild<QTableView*>(QStringLiteral("qbe_result_table"))->model());
    if (!more || !model) die("the designer has no result grid");
    // The baseline is taken after the view is built and the table and fields are placed, so the
    // difference afterwards measures the run and its loaded pages.
    const size_t before = heap_in_use();
    const auto t0 = Clock::now();
    view.findChild<QPushButton*>(QStringLiteral("qbe_run"))->click();
    QCoreApplication::processEvents();
    // pages starts at 1 for the page the run itself loads. Each click on the load-more button adds
    // one, until the button is hidden. If it is already hidden after the run, pages stays 1.
    int pages = 1;
    for (; !more->isHidden(); ++pages) {
        more->click();
        QCoreApplication::processEvents();
    }
    print_time("elapsed", seconds_since(t0));
    const double rows = double(model->rowCount());
    if (rows <= 0) die("no rows loaded");
    print_value("rows", rows);
    print_value("pages", pages);
    // Heap growth over the run divided by the loaded rows; this includes any other allocation made
    // during the run, not only the result store.
    print_value("heap_per_row", double(heap_in_use() - before) / rows);
    print_value("store_per_row", double(model->rows().memory()) / rows);
}

// The same rows through the C API into plain values.
void phase_run_plain(const std::string& db_path)
{
    sqlite3* db = nullptr;
    check_sqlite(db, sqlite3_open(db_path.c_str(), &db), "open");
    const auto t0 = Clock::now();
    sqlite3_stmt* stmt = nullptr;
    // Reads every column of "daten" in the same order as the designer's "*" field, giving a plain
    // fetch of the same rows for comparison.
    check_sqlite(db, sqlite3_prepare_v2(db, "SELECT * FROM daten", -1, &stmt, nullptr), "prepare");
    std::vector<std::vector<QVariant>> rows;
    const int n = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<QVariant> row;
        row.reserve(size_t(n));
        for (int c = 0; c < n; ++c) {
            // INTEGER and FLOAT keep their native types and NULL becomes an empty QVariant. Every
            // other storage class is read as UTF-8 text with its byte length.
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER: row.emplace_back(qint64(sqlite3_column_int64(stmt, c))); break;
            case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(stmt, c)); break;
            case SQLITE_NULL: row.emplace_back(); break;
            default:
                row.emplace_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                                   sqlite3_column_bytes(stmt, c)));
            }
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    print_time("elapsed", seconds_since(t0));
    print_value("rows", double(rows.size()));
    sqlite3_close(db);
}

const bench::PhaseRegistrar run_phase(
    "qbe-run", [](const auto& a) { phase_run(QString::fromStdString(a.at(0))); }, true);
const bench::PhaseRegistrar run_plain_phase("qbe-run-plain", [](const auto& a) { phase_run_plain(a.at(0)); });

const bench::PhaseRegistrar designer_phase(
    "qbe", [](const auto& a) { phase_designer(QString::fromStdString(a.at(0))); }, true);
const bench::PhaseRegistrar plain_phase(
    "qbe-plain", [](const auto& a) { phase_plain(QString::fromStdString(a.at(0))); }, true);

void suite_qbe(Context& ctx)
{
    const std::string db = ctx.dir + "/qbe_tables.db";
    generate_tables(db);
    // best_of runs each phase ctx.repeat times and returns the best result of each, ours first and
    // the plain Qt baseline second.
    const auto [ours, plain] = best_of(ctx.repeat, ctx.phase("qbe", {db}), ctx.phase("qbe-plain", {db}));
    std::printf("query designer on %d tables, %d on the canvas (stall of the event loop per step)\n", TABLES, ON_CANVAS);
    std::printf("qbe open designer      ours %8.1f ms (reads all %d schemas)\n", ours.get("open") * 1e3, TABLES);
    bool ok = true;
    // Only these three steps are checked against GOAL_MS; ok is true only if all three meet it.
    // Box total, field and describe times are printed without a goal.
    const std::pair<const char*, const char*> steps[] = {
        {"dialog", "add-table dialog"}, {"box_max", "add one box (max)"}, {"sql", "generate SQL (max)"}};
    for (const auto& [key, label] : steps) {
        const double ms = ours.get(key) * 1e3;
        const double base = plain.get(key) * 1e3;
        const bool met = goal_met(ms, GOAL_MS, Bound::Below);
        ok = ok && met;
        // The baseline is clamped to at least 1e-6 ms, so a baseline that rounds to zero cannot
        // divide by zero.
        std::printf("qbe %-20s ours %8.2f ms  plain Qt %8.2f ms  ratio %6.2f  %s\n", label, ms, base,
                    ms / std::max(base, 1e-6), goal_text(GOAL_MS, "ms", Bound::Below, met).c_str());
    }
    std::printf("qbe %-20s ours %8.2f ms  plain Qt %8.2f ms\n", "all 20 boxes", ours.get("box_total") * 1e3,
                plain.get("box_total") * 1e3);
    std::printf("qbe %-20s ours %8.2f ms\n", "add one field (max)", ours.get("field_max") * 1e3);
    std::printf("qbe %-20s ours %8.2f ms\n", "describe", ours.get("describe") * 1e3);
    std::printf("qbe peak memory  ours %ld KiB, plain Qt %ld KiB\n", ours.maxrss_kb, plain.maxrss_kb);
    ctx.note(ok);

    // A run with every page loaded: printed against fetching the same rows through the C API,
    // and its memory per row against the SQL editor's grid loading the same pages.
    const std::string& table = ctx.table_db();
    const auto [run, fetch] = best_of(ctx.repeat, ctx.phase("qbe-run", {table}), ctx.phase("qbe-run-plain", {table}));
    // The SQL editor's load-all phase runs alone; the second slot is empty and its result is
    // unused.
    const auto [editor, none] = best_of(ctx.repeat, ctx.phase("sql-load-all", {table}), {});
    (void)none;
    // Elapsed seconds of the C API fetch are clamped to 1e-9 so the printed ratio stays finite;
    // this ratio is reported, not noted as passed or failed.
    std::printf("qbe run of %.0f rows   %.0f pages by \"Weitere 5000 laden\": ours %8.3f s  C API fetch %8.3f s  ratio %5.2f "
                "(printed); peak memory ours %ld KiB, C API %ld KiB\n",
                run.get("rows"), run.get("pages"), elapsed(run), elapsed(fetch),
                elapsed(run) / std::max(elapsed(fetch), 1e-9), run.maxrss_kb, fetch.maxrss_kb);
    std::printf("qbe result memory per row  designer %.0f bytes (store %.0f), SQL editor %.0f bytes (store %.0f), "
                "ratio %.2f (printed); peak memory designer %ld KiB, SQL editor %ld KiB\n",
                run.get("heap_per_row"), run.get("store_per_row"), editor.get("heap_per_row"), editor.get("store_per_row"),
                run.get("heap_per_row") / std::max(editor.get("heap_per_row"), 1e-9), run.maxrss_kb, editor.maxrss_kb);
    // Flushes so the suite's printed lines appear before any output that follows.
    std::fflush(stdout);
}

const bench::SuiteRegistrar qbe_suite("qbe", 60, suite_qbe);

}  // namespace
