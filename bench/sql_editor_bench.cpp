// SQL editor suite: the first result page of SELECT * on the generated table against reading
// the same rows through the C API; the longest stall of the event loop while a scripted
// session types into the editor (its live check compiles on the GUI thread and dry-runs on a
// worker) against the same session in a plain text editor; one check on a large database
// (time, GUI block, memory) against the sqlite3 shell; the check's bounds (a database just
// under the full-copy limit, and a script without end on it); and colouring a 5,000-line script
// against filling the same editor without colouring. See bench/README.md.
#include "bench.h"
#include "sql_editor_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QString>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <sqlite3.h>

#include "database/connection.h"
#include "database/dry_run.h"
#include "ui/sql_editor/sql_editor.h"
#include "ui/sql_editor/sql_widgets.h"

namespace {

using namespace bench;

const char* const QUERY = "SELECT * FROM daten";

// ---- first page ----

void phase_first_page(const QString& db_path)
{
    SqlEditorFixture editor(db_path, QString::fromLatin1(QUERY));
    SqlEditorView& view = editor.view();
    QPushButton* run = editor_button(view, "sql_run");
    const auto t0 = Clock::now();
    run->click();
    view.findChild<QWidget*>(QStringLiteral("sql_result_grid"))->grab();  // the grid painted with its first rows
    print_time("elapsed", seconds_since(t0));
    const QString title = view.findChild<QLabel*>(QStringLiteral("sql_result_title"))->text();
    if (!title.contains(QStringLiteral("Zeilen geladen")) && !title.contains(QStringLiteral("vollständig")))
        die("no result shown: " + title.toStdString());
}

void phase_first_page_capi(const std::string& db_path)
{
    sqlite3* db = nullptr;
    check_sqlite(db, sqlite3_open(db_path.c_str(), &db), "open");
    const auto t0 = Clock::now();
    sqlite3_stmt* stmt = nullptr;
    check_sqlite(db, sqlite3_prepare_v2(db, QUERY, -1, &stmt, nullptr), "prepare");
    long long bytes = 0;
    for (int row = 0; row <= 5000 && sqlite3_step(stmt) == SQLITE_ROW; ++row) {
        const int n = sqlite3_column_count(stmt);
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER: bytes += sqlite3_column_int64(stmt, c) & 1; break;
            case SQLITE_FLOAT: bytes += sqlite3_column_double(stmt, c) > 0; break;
            case SQLITE_TEXT:
                sqlite3_column_text(stmt, c);
                bytes += sqlite3_column_bytes(stmt, c);
                break;
            default: break;
            }
        }
    }
    sqlite3_finalize(stmt);
    print_time("elapsed", seconds_since(t0));
    print_value("bytes", double(bytes));
    sqlite3_close(db);
}

// ---- typing session ----

// Measures the longest gap between the ticks of a 2 ms timer while `session` runs.
class StallMeter {
public:
    StallMeter()
    {
        _timer.setInterval(2);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const double gap = double(_clock.nsecsElapsed()) / 1e6;
            _clock.restart();
            _longest = std::max(_longest, gap - 2.0);
        });
    }
    void start()
    {
        _clock.start();
        _timer.start();
    }
    double longest_ms() const { return std::max(0.0, _longest); }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    double _longest = 0;
};

// Types the statements key by key (`key_ms` apart), pausing 1.7 s after each so that the
// live check runs, then waits until `busy` reports false; quits the event loop at the end.
void type_session(QWidget* target, const QStringList& parts, int key_ms, std::function<bool()> busy)
{
    auto steps = std::make_shared<std::vector<std::function<int()>>>();
    for (const QString& part : parts) {
        for (const QChar c : part)
            steps->push_back([target, c, key_ms] {
                const int key = c == u'\n' ? int(Qt::Key_Return) : int(Qt::Key_unknown);
                const QString text = c == u'\n' ? QStringLiteral("\r") : QString(c);
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
                QCoreApplication::sendEvent(target, &press);
                QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
                QCoreApplication::sendEvent(target, &release);
                return key_ms;
            });
        steps->push_back([] { return 1700; });
    }
    // The pending timer holds the step function; the function itself holds only a weak
    // reference, so the chain is freed once the last timer has fired.
    auto next = std::make_shared<std::function<void(size_t)>>();
    *next = [steps, weak = std::weak_ptr(next), busy](size_t i) {
        const auto next = weak.lock();
        if (i == steps->size()) {
            if (busy && busy()) {
                QTimer::singleShot(20, [next, i] { (*next)(i); });
                return;
            }
            QCoreApplication::quit();
            return;
        }
        const int delay = (*steps)[i]();
        QTimer::singleShot(delay, [next, i] { (*next)(i + 1); });
    };
    QTimer::singleShot(0, [next] { (*next)(0); });
}

// The session typed: a statement, a second one (the dry run of both starts), a third; the
// short form for small runs.
QStringList session(bool full)
{
    if (!full) return {QStringLiteral("SELECT * FROM daten;"), QStringLiteral("\nSELECT 1;")};
    return {
        QStringLiteral("SELECT name, COUNT(*) FROM daten WHERE menge > 10 GROUP BY name;"),
        QStringLiteral("\nUPDATE daten SET menge = menge + 1 WHERE id < 100;"),
        QStringLiteral("\nSELECT * FROM daten WHERE notiz LIKE '%dolor%';"),
    };
}

void phase_live_check(const QString& db_path, bool full)
{
    SqlEditorFixture fixture(db_path);
    SqlEditorView& view = fixture.view();
    auto* editor = view.findChild<sql_detail::SqlTextEdit*>(QStringLiteral("sql_editor"));
    StallMeter meter;
    meter.start();
    const auto t0 = Clock::now();
    type_session(editor, session(full), full ? 60 : 20, [&view] { return view.dry_run_running(); });
    QCoreApplication::exec();
    print_time("elapsed", seconds_since(t0));
    print_value("stall_ms", meter.longest_ms());
    print_value("checked", view.findChild<QPushButton*>(QStringLiteral("sql_run_script"))->isEnabled() ? 1 : 0);
    // One more check of the final text, timed: its part on the GUI thread, then the dry run.
    const auto t1 = Clock::now();
    SqlEditorView::TestHook(view).check_syntax();
    print_time("check_gui", seconds_since(t1));
    while (view.dry_run_running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    print_time("dry_run", seconds_since(t1));
}

void phase_live_check_plain(bool full)
{
    QPlainTextEdit editor;
    editor.resize(1200, 800);
    editor.show();
    QCoreApplication::processEvents();
    StallMeter meter;
    meter.start();
    const auto t0 = Clock::now();
    type_session(&editor, session(full), full ? 60 : 20, nullptr);
    QCoreApplication::exec();
    print_time("elapsed", seconds_since(t0));
    print_value("stall_ms", meter.longest_ms());
}

// ---- live check on a large database ----

// A database of `rows` rows of about 1 KB each (a random blob beside a few columns, an
// index on the name): about 1 GB at 1,000,000 rows.
void generate_large(const std::string& path, long long rows)
{
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    check_sqlite(db, sqlite3_open(path.c_str(), &db), "open");
    const std::string sql =
        "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"
        "CREATE TABLE daten (id INTEGER PRIMARY KEY, menge INTEGER NOT NULL, name TEXT, notiz TEXT, inhalt BLOB);"
        "INSERT INTO daten (menge, name, notiz, inhalt) WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
        "FROM c WHERE i < " + std::to_string(rows) + ") SELECT i % 50, 'Kunde ' || (i % 1000), 'Notiz ' || i, "
        "randomblob(850) FROM c;"
        "CREATE INDEX daten_name ON daten (name);";
    check_sqlite(db, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), "generate");
    sqlite3_close(db);
}

const char* const LARGE_SELECT = "SELECT name, COUNT(*) FROM daten WHERE menge > 10 GROUP BY name;";
// A writing script that never ends by itself: its check stops at the dry run's limits.
const char* const ENDLESS_SCRIPT =
    "CREATE TABLE z (i INTEGER);\n"
    "INSERT INTO z WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r) SELECT i FROM r;\n";
// Rows of generate_large() (about 1,045 bytes each in the file) that stay just under the
// full-copy limit.
constexpr long long NEAR_LIMIT_ROWS = DRY_RUN_FULL_COPY_LIMIT / 1100;
// What one check may take above the open view at any size of the database, its copy counted in.
constexpr double CHECK_MEMORY_GOAL_MIB = double(DRY_RUN_MEMORY_LIMIT >> 20);
// What a check may still hold afterwards, and the longest block of the GUI thread.
constexpr double HELD_GOAL_MIB = 16;
constexpr double GUI_BLOCK_GOAL_MS = 50;
const char* const LARGE_SCRIPT =
    "UPDATE daten SET menge = menge + 1 WHERE id < 100;\n"
    "INSERT INTO daten (menge, name, notiz) VALUES (1, 'Kunde neu', 'Notiz');\n"
    "DELETE FROM daten WHERE name = 'Kunde 7' AND menge > 40;\n";

double status_mib(const char* key)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    double kb = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, std::strlen(key)) == 0) {
            kb = std::atof(line + std::strlen(key));
            break;
        }
    std::fclose(f);
    return kb / 1024;
}

// One check of the editor after a pause: the GUI thread's part, then the dry run on the
// worker, while a 2 ms timer notes the longest stall; the memory the check took at its
// peak and still holds afterwards, above what the open view held before.
void phase_live_check_large(const QString& db_path, const std::string& kind)
{
    const bool script = kind != "select";
    const char* const sql = kind == "endless" ? ENDLESS_SCRIPT : script ? LARGE_SCRIPT : LARGE_SELECT;
    SqlEditorFixture editor(db_path, QString::fromUtf8(sql));
    SqlEditorView& view = editor.view();
    // The check that opening the text started ends first: the one measured starts afresh.
    while (view.dry_run_running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", clear);
        std::fclose(clear);
    }
    const double before = status_mib("VmRSS:");
    StallMeter meter;
    meter.start();
    const auto t0 = Clock::now();
    SqlEditorView::TestHook(view).check_syntax();
    print_time("check_gui", seconds_since(t0));
    while (view.dry_run_running()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    print_time("elapsed", seconds_since(t0));
    const auto settle = Clock::now();
    while (seconds_since(settle) < 0.05) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    print_value("stall_ms", meter.longest_ms());
    print_value("growth_mib", status_mib("VmHWM:") - before);
    print_value("held_mib", status_mib("VmRSS:") - before);
    const auto* bar = view.findChild<QLabel*>(QStringLiteral("sql_syntax_bar"));
    print_value("checked", bar && bar->property("state").toString() == QLatin1String("ok")
                               && view.findChild<QPushButton*>(QStringLiteral("sql_run_script"))->isEnabled()
                           ? 1 : 0);
    print_value("rows_unchecked", bar && bar->text().contains(QStringLiteral("Große Datenbank")) ? 1 : 0);
    print_value("stopped", bar && bar->property("state").toString() == QLatin1String("info")
                               && bar->text().contains(QStringLiteral("gestoppt"))
                           ? 1 : 0);
}

// ---- colouring ----

QString script_of(int lines)
{
    const QStringList shapes = {
        QStringLiteral("SELECT k.name, COUNT(*) AS anzahl, SUM(b.preis) FROM kunden k JOIN bestellungen b ON b.kunde = k.id"),
        QStringLiteral("  WHERE b.datum BETWEEN '2024-01-01' AND '2024-12-31' AND k.ort IN ('Köln', \"Bonn\") -- Zeitraum"),
        QStringLiteral("  GROUP BY k.name HAVING COUNT(*) > 3 ORDER BY 2 DESC LIMIT 10;"),
        QStringLiteral("UPDATE produkte SET preis = round(preis * 1.19, 2), geaendert = datetime('now') WHERE id = 42;"),
        QStringLiteral("INSERT INTO schüler (name, klasse) VALUES ('Anna-Lena', '7b'), ('Jörg', '7c');"),
    };
    QString text;
    for (int i = 0; i < lines; ++i) text += shapes[i % shapes.size()] + u'\n';
    return text;
}

void phase_colour(int lines, bool colour)
{
    QPlainTextEdit editor;
    editor.resize(1200, 800);
    editor.show();
    std::unique_ptr<SqlHighlighter> highlighter;
    if (colour) highlighter = std::make_unique<SqlHighlighter>(editor.document());
    const QString text = script_of(lines);
    QCoreApplication::processEvents();
    const auto t0 = Clock::now();
    editor.setPlainText(text);
    QCoreApplication::processEvents();
    print_time("elapsed", seconds_since(t0));
    if (highlighter) {
        const auto t1 = Clock::now();
        highlighter->set_dark_mode(true);
        print_time("recolour", seconds_since(t1));
    }
}

// ---- typing in one very long line ----

// One line of about `bytes` characters of SQL (a pasted data dump without line breaks).
QString long_line(int bytes)
{
    const QString piece = QStringLiteral("(1234, 'Köln', \"Name\", 12.5, NULL), /* x */\t");
    QString text = QStringLiteral("INSERT INTO t VALUES ");
    text.reserve(bytes + piece.size());
    while (text.size() < bytes) text += piece;
    return text + u';';
}

// Types characters into the middle of the line, each followed by the repaint it causes;
// prints the mean and the longest time per key.
void phase_long_line(const QString& db_path, int bytes, bool ours)
{
    std::unique_ptr<DatabaseManager> db;
    std::unique_ptr<SqlEditorView> view;
    std::unique_ptr<QPlainTextEdit> plain;
    QPlainTextEdit* editor = nullptr;
    if (ours) {
        db = std::make_unique<DatabaseManager>();
        db->open(db_path);
        view = std::make_unique<SqlEditorView>(*db);
        view->resize(1200, 800);
        view->show();
        editor = view->findChild<sql_detail::SqlTextEdit*>(QStringLiteral("sql_editor"));
    } else {
        plain = std::make_unique<QPlainTextEdit>();
        plain->resize(1200, 800);
        plain->show();
        editor = plain.get();
    }
    QCoreApplication::processEvents();
    const QString text = long_line(bytes);
    const auto t0 = Clock::now();
    editor->setFocus();
    editor->insertPlainText(text);
    editor->viewport()->repaint();
    QCoreApplication::processEvents();
    print_time("paste", seconds_since(t0));
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(int(text.size() / 2));
    editor->setTextCursor(cursor);
    QCoreApplication::processEvents();
    constexpr int keys = 10;
    double longest = 0;
    const auto t1 = Clock::now();
    for (int i = 0; i < keys; ++i) {
        const auto k0 = Clock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QCoreApplication::sendEvent(editor, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QCoreApplication::sendEvent(editor, &release);
        editor->viewport()->repaint();
        QCoreApplication::processEvents();
        longest = std::max(longest, seconds_since(k0));
    }
    print_time("elapsed", seconds_since(t1) / keys);
    print_time("longest", longest);
    if (view) {
        // The check after the pause: its part on the GUI thread.
        const auto t2 = Clock::now();
        SqlEditorView::TestHook(*view).check_syntax();
        print_time("check_gui", seconds_since(t2));
    }
}

// ---- a result holding one very long text ----

// Runs (on the database DB_PATH) a SELECT of one row with a text of `chars` characters (0: a short text) in the view
// and paints the grid; then repaints it once more.
void phase_long_value(const QString& db_path, int chars)
{
    SqlEditorFixture editor(
        db_path, QStringLiteral("SELECT 1 AS n, printf('%.*c', %1, 'x') AS lang, 'kurz' AS t").arg(std::max(chars, 4)));
    SqlEditorView& view = editor.view();
    auto* grid = view.findChild<QWidget*>(QStringLiteral("sql_result_grid"));
    QPushButton* run = editor_button(view, "sql_run");
    const auto t0 = Clock::now();
    run->click();
    grid->grab();
    print_time("elapsed", seconds_since(t0));
    const auto t1 = Clock::now();
    grid->grab();
    print_time("repaint", seconds_since(t1));
}

const bench::PhaseRegistrar first_page_phase(
    "sql-first-page", [](const auto& a) { phase_first_page(QString::fromStdString(a.at(0))); }, true);
const bench::PhaseRegistrar first_page_capi_phase("sql-first-page-capi",
                                                  [](const auto& a) { phase_first_page_capi(a.at(0)); });
const bench::PhaseRegistrar live_check_phase(
    "sql-live-check", [](const auto& a) { phase_live_check(QString::fromStdString(a.at(0)), a.at(1) == "full"); },
    true);
const bench::PhaseRegistrar live_check_plain_phase(
    "sql-live-check-plain", [](const auto& a) { phase_live_check_plain(a.at(0) == "full"); }, true);
const bench::PhaseRegistrar live_check_large_phase(
    "sql-live-check-large",
    [](const auto& a) { phase_live_check_large(QString::fromStdString(a.at(0)), a.at(1)); }, true);
const bench::PhaseRegistrar long_line_phase(
    "sql-long-line",
    [](const auto& a) { phase_long_line(QString::fromStdString(a.at(0)), std::stoi(a.at(1)), a.at(2) == "1"); }, true);
const bench::PhaseRegistrar long_value_phase(
    "sql-long-value", [](const auto& a) { phase_long_value(QString::fromStdString(a.at(0)), std::stoi(a.at(1))); }, true);
const bench::PhaseRegistrar colour_phase(
    "sql-colour", [](const auto& a) { phase_colour(std::stoi(a.at(0)), a.at(1) == "1"); }, true);

// The script without end on `db` (of `mib` MiB), against the check of the ordinary script on
// it in the same run: stopped with the note within the time limit and half a second, and
// within the memory goal.
void report_endless(Context& ctx, const std::string& db, double mib, const char* what)
{
    const auto [endless, ordinary] = best_of(ctx.repeat, ctx.phase("sql-live-check-large", {db, "endless"}),
                                             ctx.phase("sql-live-check-large", {db, "script"}));
    const double time_goal_ms = double(DRY_RUN_TIME_LIMIT.count()) + 500;
    const bool stopped = endless.get("stopped") == 1;
    const std::string time = ctx.check(elapsed(endless) * 1000, time_goal_ms, "ms");
    const std::string peak = ctx.check(endless.get("growth_mib"), CHECK_MEMORY_GOAL_MIB, "MiB");
    const std::string held = ctx.check(endless.get("held_mib"), HELD_GOAL_MIB, "MiB");
    const std::string block = ctx.check(endless.get("stall_ms"), GUI_BLOCK_GOAL_MS, "ms");
    std::printf("sql live check %-7s endless script on %.2f MiB: check stopped after %.1f ms %s, ordinary script "
                "%.1f ms, ratio %.2f; memory above the view: peak %.1f MiB %s, ordinary %.1f MiB, ratio %.2f; held "
                "after %.1f MiB %s; longest GUI block %.1f ms %s; %s%s  peak memory ours %ld KiB, ordinary %ld KiB, "
                "ratio %.2f\n",
                what, mib, elapsed(endless) * 1000, time.c_str(), elapsed(ordinary) * 1000,
                elapsed(endless) / std::max(elapsed(ordinary), 1e-9), endless.get("growth_mib"), peak.c_str(),
                ordinary.get("growth_mib"), endless.get("growth_mib") / std::max(ordinary.get("growth_mib"), 1e-9),
                endless.get("held_mib"), held.c_str(), endless.get("stall_ms"), block.c_str(),
                stopped ? "the bar says the check was stopped" : "no stop note", ctx.check(stopped), endless.maxrss_kb,
                ordinary.maxrss_kb, double(endless.maxrss_kb) / double(std::max(ordinary.maxrss_kb, 1L)));
}

// The live check's bounds: a writing script on a database just under the full-copy limit
// (a whole copy) against the sqlite3 shell running it in a transaction it rolls back; then
// the endless script on the same database against that check of the ordinary script, both
// in this run. Time and peak memory as ratios; the memory as the bound that holds at any size.
void suite_live_check_bounds(Context& ctx, const QString& shell)
{
    const std::string near = ctx.dir + "/nahe_grenze.db";
    generate_large(near, NEAR_LIMIT_ROWS);
    const double near_mib = double(QFileInfo(QString::fromStdString(near)).size()) / (1 << 20);
    const double limit_mib = double(DRY_RUN_FULL_COPY_LIMIT >> 20);
    const std::vector<std::string> rolled_back =
        shell.isEmpty() ? std::vector<std::string>{}
                        : std::vector<std::string>{shell.toStdString(), "-batch", near,
                                                   std::string("BEGIN;\n") + LARGE_SCRIPT + "ROLLBACK;"};
    const auto [script, sqlite] = best_of(ctx.repeat, ctx.phase("sql-live-check-large", {near, "script"}), rolled_back);
    // Confirmed on a copy of the whole database: the copy is what the memory goal counts in.
    const bool whole = script.get("checked") == 1 && script.get("rows_unchecked") == 0;
    const std::string time = ctx.check(elapsed(script) * 1000, double(DRY_RUN_TIME_LIMIT.count()), "ms");
    const std::string peak = ctx.check(script.get("growth_mib"), CHECK_MEMORY_GOAL_MIB, "MiB");
    const std::string block = ctx.check(script.get("stall_ms"), GUI_BLOCK_GOAL_MS, "ms");
    std::printf("sql live check bounds  writing script on %.2f MiB (full-copy limit %.2f MiB): check %.1f ms %s, shell "
                "run and rolled back %.1f ms, ratio %.2f; memory above the view: peak %.1f MiB %s, held after %.1f MiB; "
                "longest GUI block %.1f ms %s; %s%s  peak memory ours %ld KiB, shell %ld KiB, ratio %.2f\n",
                near_mib, limit_mib, elapsed(script) * 1000, time.c_str(), elapsed(sqlite) * 1000,
                elapsed(script) / std::max(elapsed(sqlite), 1e-9), script.get("growth_mib"), peak.c_str(),
                script.get("held_mib"), script.get("stall_ms"), block.c_str(),
                whole ? "checked on the whole database" : "not checked on the whole database", ctx.check(whole),
                script.maxrss_kb, sqlite.maxrss_kb, double(script.maxrss_kb) / double(std::max(sqlite.maxrss_kb, 1L)));

    report_endless(ctx, near, near_mib, "bounds");
    std::remove(near.c_str());
}

void suite_sql_editor(Context& ctx)
{
    const std::string& table = ctx.table_db();

    const auto [page, page_base] = best_of(ctx.repeat, ctx.phase("sql-first-page", {table}),
                                           ctx.phase("sql-first-page-capi", {table}));
    const double within = elapsed(page) - elapsed(page_base);
    // Held against the goal as printed, with two decimals.
    const double ratio = std::round(elapsed(page) / std::max(elapsed(page_base), 1e-9) * 100) / 100;
    const bool page_ok = ratio <= 1.5 || within <= 0.020;
    std::printf("sql first 5000 rows    ours %8.3f s  baseline %8.3f s  ratio %5.2f, difference %.1f ms (goal <= 1.50 or "
                "within 20.00 ms%s)  peak memory ours %ld KiB, baseline %ld KiB\n",
                elapsed(page), elapsed(page_base), ratio, within * 1000, ctx.check(page_ok), page.maxrss_kb,
                page_base.maxrss_kb);

    // Sessions take seconds of scripted typing (a short one in small runs, where the plain
    // editor's session is left out). A stall can also come from other load on the machine:
    // of `repeat` sessions the one with the shortest longest stall counts.
    const bool full = ctx.rows >= 100000;
    const std::string kind = full ? "full" : "short";
    Run check, plain;
    double worst = 0;
    for (int i = 0; i < ctx.repeat; ++i) {
        const Run c = run_child(ctx.phase("sql-live-check", {table, kind}));
        worst = std::max(worst, c.get("stall_ms"));
        if (i == 0 || c.get("stall_ms") < check.get("stall_ms")) check = c;
        if (!full) continue;
        const Run p = run_child(ctx.phase("sql-live-check-plain", {kind}));
        if (i == 0 || p.get("stall_ms") < plain.get("stall_ms")) plain = p;
    }
    if (ctx.repeat > 1) std::printf("sql live check         worst of %d sessions: %.1f ms\n", ctx.repeat, worst);
    const double stall = check.get("stall_ms");
    const std::string stall_goal = ctx.check(stall, GUI_BLOCK_GOAL_MS, "ms");
    std::printf("sql live check         longest event-loop stall %.1f ms %s (plain editor %s)  database %.0f MB, peak "
                "memory ours %ld KiB, plain %ld KiB\n",
                stall, stall_goal.c_str(),
                full ? (std::to_string(plain.get("stall_ms")).substr(0, 5) + " ms").c_str() : "not run",
                double(QFileInfo(QString::fromStdString(table)).size()) / 1e6, check.maxrss_kb, plain.maxrss_kb);
    std::printf("sql live check         check on the GUI thread %.1f ms, dry run on the worker %.0f ms\n",
                check.get("check_gui") * 1000, check.get("dry_run") * 1000);
    if (check.get("checked") != 1) std::printf("sql live check         the dry run did not confirm the script, MISSED\n");
    ctx.note(check.get("checked") == 1);

    // One check on a large database (about 1 GB at 1,000,000 rows): a single SELECT (compiled,
    // nothing copied) and a writing script (a copy of the structure beyond the full-copy
    // limit), against the sqlite3 shell compiling the SELECT (EXPLAIN) and running the script
    // inside a transaction it rolls back.
    const std::string large = ctx.dir + "/gross.db";
    generate_large(large, ctx.rows);
    const double large_mb = double(QFileInfo(QString::fromStdString(large)).size()) / 1e6;
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    for (const bool script : {false, true}) {
        const std::vector<std::string> base =
            shell.isEmpty() ? std::vector<std::string>{}
                            : std::vector<std::string>{shell.toStdString(), "-batch", large,
                                                       script ? std::string("BEGIN;\n") + LARGE_SCRIPT + "ROLLBACK;"
                                                              : std::string("EXPLAIN ") + LARGE_SELECT};
        const auto [ours, sqlite] =
            best_of(ctx.repeat, ctx.phase("sql-live-check-large", {large, script ? "script" : "select"}), base);
        const double time_goal_ms = script ? 1000 : 250;
        const double growth_goal = script ? CHECK_MEMORY_GOAL_MIB : 16;
        const bool checked = ours.get("checked") == 1;
        const std::string time = ctx.check(elapsed(ours) * 1000, time_goal_ms, "ms");
        const std::string block = ctx.check(ours.get("stall_ms"), GUI_BLOCK_GOAL_MS, "ms");
        const std::string peak = ctx.check(ours.get("growth_mib"), growth_goal, "MiB");
        const std::string held = ctx.check(ours.get("held_mib"), HELD_GOAL_MIB, "MiB");
        std::printf("sql live check large   %s on %.0f MB: check %.1f ms %s (on the GUI thread %.1f ms), shell %s "
                    "%.1f ms, ratio %.2f; longest GUI block %.1f ms %s; memory above the view: peak %.1f MiB %s, held "
                    "after %.1f MiB %s; %s%s  peak memory ours %ld KiB, shell %ld KiB\n",
                    script ? "writing script" : "single SELECT", large_mb, elapsed(ours) * 1000, time.c_str(),
                    ours.get("check_gui") * 1000, script ? "run and rolled back" : "EXPLAIN", elapsed(sqlite) * 1000,
                    elapsed(ours) / std::max(elapsed(sqlite), 1e-9), ours.get("stall_ms"), block.c_str(),
                    ours.get("growth_mib"), peak.c_str(), ours.get("held_mib"), held.c_str(),
                    !checked ? "not confirmed"
                    : ours.get("rows_unchecked") == 1 ? "checked without rows"
                                                      : "checked on the whole database",
                    ctx.check(checked), ours.maxrss_kb, sqlite.maxrss_kb);
    }
    // The script without end on the structure of the large database: the copy that may grow most.
    report_endless(ctx, large, double(QFileInfo(QString::fromStdString(large)).size()) / (1 << 20), "large");
    std::remove(large.c_str());

    suite_live_check_bounds(ctx, shell);

    const std::string lines = "5000";
    const auto [coloured, uncoloured] = best_of(ctx.repeat, ctx.phase("sql-colour", {lines, "1"}),
                                                ctx.phase("sql-colour", {lines, "0"}));
    std::printf("sql colouring          5000 lines %.1f ms, without colouring %.1f ms, theme recolouring %.1f ms, "
                "peak memory %ld KiB / %ld KiB\n",
                elapsed(coloured) * 1000, elapsed(uncoloured) * 1000, coloured.get("recolour") * 1000,
                coloured.maxrss_kb, uncoloured.maxrss_kb);

    // Typing in one pasted line of a megabyte (100 KB in small runs) against a plain text
    // editor: past the colouring and the completion, what is left is the line layout.
    const std::string bytes = full ? "1000000" : "100000";
    const auto [typed, typed_plain] = best_of(ctx.repeat, ctx.phase("sql-long-line", {table, bytes, "1"}),
                                              ctx.phase("sql-long-line", {table, bytes, "0"}));
    // Held against the goal as printed, with two decimals.
    const double key_ratio = std::round(elapsed(typed) / std::max(elapsed(typed_plain), 1e-9) * 100) / 100;
    const std::string key_goal = ctx.check(key_ratio, 1.5);
    std::printf("sql long line          %s characters: per key ours %.1f ms (longest %.1f ms), plain editor %.1f ms "
                "(longest %.1f ms), ratio %.2f %s; paste %.0f ms / %.0f ms; check on the GUI thread "
                "%.1f ms  peak memory %ld KiB / %ld KiB\n",
                bytes.c_str(), elapsed(typed) * 1000, typed.get("longest") * 1000, elapsed(typed_plain) * 1000,
                typed_plain.get("longest") * 1000, key_ratio, key_goal.c_str(), typed.get("paste") * 1000,
                typed_plain.get("paste") * 1000, typed.get("check_gui") * 1000, typed.maxrss_kb, typed_plain.maxrss_kb);

    // A result row holding a text of 10 MB (1 MB in small runs) against one with a short text.
    const std::string value_chars = full ? "10000000" : "1000000";
    const auto [long_value, short_value] = best_of(ctx.repeat, ctx.phase("sql-long-value", {table, value_chars}),
                                                   ctx.phase("sql-long-value", {table, "0"}));
    const std::string paint_goal = ctx.check(long_value.get("repaint") * 1000, 100, "ms");
    std::printf("sql long value         a %s-character text: run and paint %.1f ms, repaint %.1f ms %s; "
                "short text %.1f ms / %.1f ms  peak memory %ld KiB / %ld KiB\n",
                value_chars.c_str(), elapsed(long_value) * 1000, long_value.get("repaint") * 1000, paint_goal.c_str(),
                elapsed(short_value) * 1000, short_value.get("repaint") * 1000, long_value.maxrss_kb, short_value.maxrss_kb);
}

const bench::SuiteRegistrar sql_editor_suite("sql_editor", 60, suite_sql_editor);

}  // namespace
