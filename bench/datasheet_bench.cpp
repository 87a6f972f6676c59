// Datasheet suite: the table model's pages (first, middle, last, page by page; sorted by a
// text, an integer and a real column with NULLs; with and without a filter) against the
// first page of the same sort and against the same SQL through the C API; the longest
// stretch the GUI thread was blocked, also for a sort with a write pending on the shared
// connection; memory above an empty database; and the paint of a page holding one very
// long text. See bench/README.md.
#include "bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "database/connection.h"
#include "models/table_model.h"
#include "ui/datasheet/datasheet_view.h"

namespace {

using namespace bench;
// Rows per page, also the C API's LIMIT: 1,000,000 rows give 2000 pages, the last starting at
// offset 999,500.
constexpr int PAGE = 500;
// Above this size the C API's OFFSET pages of a sorted table take minutes: not measured.
constexpr long long PLAIN_OFFSET_LIMIT = 2000000;
// The longest the GUI thread may be blocked, and the paint of a page with one very long text.
constexpr double GUI_BLOCK_GOAL_S = 0.100;
constexpr double PAINT_GOAL_S = 0.100;
// In MiB above the peak of the empty-database phase, and checked as strictly below.
constexpr double MEMORY_GOAL_MIB = 50;
// Pages pressed one after the other from either end after a re-sort, and the longest any
// press may wait for its rows.
constexpr int RESORT_PRESSES = 20;
constexpr double PRESS_GOAL_S = 0.300;

// `key` names the printed figures ("text_first", "real_filtered_last"); `column` is the column of
// the table that is sorted.
struct SortCase {
    const char* key;
    const char* column;
};
// A text, an integer and a real column, each with NULLs.
const SortCase SORTS[] = {{"text", "notiz"}, {"integer", "menge"}, {"real", "preis"}};
// The filter of the filtered pages: about a fifth of the rows.
const char* const FILTER_COLUMN = "name";
// The C API phase matches it as a substring with LIKE '%Kunde 1%' on the name cast to text.
const char* const FILTER_TEXT = "Kunde 1";

// --- the table model ------------------------------------------------------------------------

// Runs the event loop until `done` holds and notes the longest stretch in which the loop did
// not run (a window would not repaint then).
class Clockwork {
public:
    // Holds a reference to the model, so it must be destroyed before the model; phase_model_switch
    // resets it first for that reason.
    explicit Clockwork(TableModel& model) : _model(model) {}

    // Seconds from the call of `request` until `done` holds.
    double timed(const std::function<void()>& request, const std::function<bool()>& done)
    {
        // The request itself is noted as a block, since the event loop cannot run while it does.
        const auto t0 = Clock::now();
        request();
        _note(seconds_since(t0));
        wait(done);
        return seconds_since(t0);
    }
    void wait(const std::function<bool()>& done)
    {
        // When `done` already holds, no loop runs and nothing is noted.
        if (done()) return;
        QEventLoop loop;
        QTimer beat;
        // With a 2 ms beat, any gap between two checks well above 2 ms is time the loop could not
        // run: a 40 ms synchronous step in some handler shows as a gap of about 40 ms.
        beat.setInterval(2);
        auto last = Clock::now();
        const auto check = [&] {
            const auto now = Clock::now();
            _note(std::chrono::duration<double>(now - last).count());
            last = now;
            if (done()) loop.quit();
        };
        QObject::connect(&beat, &QTimer::timeout, &loop, check);
        // Checking on loading_changed as well notices `done` without waiting for the next beat;
        // every check also measures the gap since the last one.
        QObject::connect(&_model, &TableModel::loading_changed, &loop, check);
        beat.start();
        // Returns once check calls quit; the beat timer and the connections end with this scope.
        loop.exec();
    }
    double longest_block() const { return _longest; }

private:
    // The maximum over every timed and wait call on this object, never reset; phase_model_pending
    // makes a new Clockwork for each case so that the cases are not mixed.
    void _note(double s) { _longest = std::max(_longest, s); }
    TableModel& _model;
    double _longest = 0;
};

void phase_model(const QString& db_path)
{
    DatabaseManager db;
    db.open(db_path);
    TableModel model(db, QStringLiteral("daten"));
    QString failure;
    QObject::connect(&model, &TableModel::error_occurred, [&](const QString& t) { failure = t; });
    Clockwork clock(model);
    // Builds a predicate per page; it captures the page number by value, so page_count is read
    // when the predicate is built, before the request is made.
    const auto page_there = [&](int page) {
        return [&model, page] { return !model.page_loading() && model.shown_page() == page; };
    };
    const auto settled = [&] { return !model.is_loading(); };

    const auto t0 = Clock::now();
    // t0 is taken before the reload, so "count" below runs from the reload until the row count is
    // known.
    print_time("first_page", clock.timed([&] { model.reload(); }, page_there(0)));
    clock.wait([&] { return model.count_known(); });
    print_time("count", seconds_since(t0));
    // Waits for all loading in the background so that the last page is not competing with it.
    clock.wait(settled);
    print_time("last_page", clock.timed([&] { model.go_to_page(model.page_count() - 1); },
                                        page_there(model.page_count() - 1)));
    const int filter_col = static_cast<int>(model.get_columns().indexOf(QString::fromLatin1(FILTER_COLUMN)));
    // The first pass runs unfiltered; the filter is then set once and stays on for all three sorts
    // of the second pass.
    for (const bool filtered : {false, true}) {
        if (filtered) {
            print_time("filter_first", clock.timed([&] { model.set_filter(filter_col, QString::fromLatin1(FILTER_TEXT)); },
                                                   page_there(0)));
            clock.wait(settled);
        }
        for (const SortCase& sc : SORTS) {
            const std::string key = std::string(sc.key) + (filtered ? "_filtered" : "");
            const int col = static_cast<int>(model.get_columns().indexOf(QString::fromLatin1(sc.column)));
            // The per-sort t0: "_prepared" runs from the sort request until the model no longer
            // loads.
            const auto t0 = Clock::now();
            print_time((key + "_first").c_str(), clock.timed([&] { model.sort(col, Qt::AscendingOrder); }, page_there(0)));
            const auto go = [&](int page) { return clock.timed([&] { model.go_to_page(page); }, page_there(page)); };
            // The next and the last page at once after the first, while the order is recorded.
            bool early = model.is_preparing();
            print_time((key + "_next_early").c_str(), go(1));
            // The count must be known before page_count() is final, or the early "last" page would
            // be the wrong one.
            clock.wait([&] { return model.count_known(); });
            print_time((key + "_last_early").c_str(), go(model.page_count() - 1));
            early = early && model.is_preparing();
            print_value((key + "_early_while_recording").c_str(), early ? 1 : 0);
            clock.wait(settled);
            print_time((key + "_prepared").c_str(), seconds_since(t0));
            // Read after the model has settled. Example: 2000 pages give middle 1000, next 1001,
            // previous 1000, last 1999; with a single page every step goes to page 0.
            const int pages = model.page_count();
            const int middle = pages / 2;
            print_time((key + "_middle").c_str(), go(middle));
            print_time((key + "_next").c_str(), go(std::min(middle + 1, pages - 1)));
            print_time((key + "_prev").c_str(), go(middle));
            print_time((key + "_last").c_str(), go(pages - 1));
            print_time((key + "_desc_first").c_str(),
                       clock.timed([&] { model.sort(col, Qt::DescendingOrder); }, page_there(0)));
            clock.wait(settled);
            // A sort that leaves no rows counts as a failure, as does any error_occurred signal
            // (the last text wins). die runs only at the end, so every figure is printed first.
            if (model.loaded_rows() == 0) failure = QStringLiteral("no rows");
        }
    }
    // One value for the whole phase: the longest block over all sorts, filters and page requests.
    print_time("longest_block", clock.longest_block());
    if (!failure.isEmpty()) die("table model: " + failure.toStdString());
}

// A sort clicked again (descending) while the order of the first is being recorded, then the
// next page 20 times from the first and the previous page 20 times from the last, as Alt+Right
// and Alt+Left pressed one after the other: how long each press waits for its rows, while the
// order of the second sort is recorded (the whole order at 10,000,000 rows takes seconds).
// Then a page in the middle, also while the order is recorded where it still is.
void phase_model_resort(const QString& db_path)
{
    DatabaseManager db;
    db.open(db_path);
    TableModel model(db, QStringLiteral("daten"));
    QString failure;
    QObject::connect(&model, &TableModel::error_occurred, [&](const QString& t) { failure = t; });
    Clockwork clock(model);
    const auto page_there = [&](int page) {
        return [&model, page] { return !model.page_loading() && model.shown_page() == page; };
    };
    const auto settled = [&] { return !model.is_loading(); };
    const auto go = [&](int page) { return clock.timed([&] { model.go_to_page(page); }, page_there(page)); };
    // Waits until everything has settled, so each re-sort starts from a fully loaded table.
    clock.timed([&] { model.reload(); }, settled);
    const int filter_col = static_cast<int>(model.get_columns().indexOf(QString::fromLatin1(FILTER_COLUMN)));
    double longest = 0;
    for (const bool filtered : {false, true}) {
        if (filtered) clock.timed([&] { model.set_filter(filter_col, QString::fromLatin1(FILTER_TEXT)); }, settled);
        for (const SortCase& sc : SORTS) {
            const std::string key = std::string("resort_") + sc.key + (filtered ? "_filtered" : "");
            const int col = static_cast<int>(model.get_columns().indexOf(QString::fromLatin1(sc.column)));
            // Only its first page is awaited, so the descending sort that follows is asked for
            // while the ascending order is still being recorded.
            clock.timed([&] { model.sort(col, Qt::AscendingOrder); }, page_there(0));
            const auto t0 = Clock::now();
            print_time((key + "_first").c_str(), clock.timed([&] { model.sort(col, Qt::DescendingOrder); }, page_there(0)));
            std::vector<double> presses;
            int while_recording = 0;
            const auto press = [&](int page) {
                // Read before the press, so the count tells how many presses started while an
                // order was being recorded.
                while_recording += model.is_preparing() ? 1 : 0;
                presses.push_back(go(page));
            };
            // Pages 1 to 20, clamped to the last page: with 5 pages the presses go to 1, 2, 3, 4,
            // 4, 4 and so on.
            for (int i = 1; i <= RESORT_PRESSES; ++i) press(std::min(i, model.page_count() - 1));
            clock.wait([&] { return model.count_known(); });
            const int last = model.page_count() - 1;
            print_time((key + "_last").c_str(), go(last));
            // From the last page backwards, last−1 down to last−20, clamped at page 0.
            for (int i = 1; i <= RESORT_PRESSES; ++i) press(std::max(last - i, 0));
            const bool middle_early = model.is_preparing();
            print_time((key + "_middle").c_str(), go(model.page_count() / 2));
            print_value((key + "_middle_early").c_str(), middle_early ? 1 : 0);
            clock.wait(settled);
            print_time((key + "_prepared").c_str(), seconds_since(t0));
            // 40 presses per case; the median is the upper middle, sorted[20].
            std::vector<double> sorted = presses;
            std::sort(sorted.begin(), sorted.end());
            print_time((key + "_press_longest").c_str(), sorted.back());
            print_time((key + "_press_median").c_str(), sorted[sorted.size() / 2]);
            print_value((key + "_presses_recording").c_str(), while_recording);
            // The longest press over all six cases, filtered and unfiltered.
            longest = std::max(longest, sorted.back());
            if (model.loaded_rows() == 0) failure = QStringLiteral("no rows");
        }
    }
    print_time("press_longest", longest);
    print_value("presses", 2 * RESORT_PRESSES);
    if (!failure.isEmpty()) die("table model, re-sort: " + failure.toStdString());
}

// A new sort while the order of another is being recorded gives that one up, and so does
// closing the datasheet: the longest wait for a close, at several moments of the recording.
void phase_model_switch(const QString& db_path)
{
    DatabaseManager db;
    db.open(db_path);
    // Held through unique_ptr so that each model can be destroyed at a chosen moment and the
    // destruction timed.
    auto model = std::make_unique<TableModel>(db, QStringLiteral("daten"));
    auto clock = std::make_unique<Clockwork>(*model);
    const auto first_page = [&] { return !model->page_loading() && model->shown_page() == 0; };
    model->reload();
    clock->wait([&] { return !model->is_loading(); });
    // SORTS[0] is the text column and SORTS[1] the integer column.
    const int text_col = static_cast<int>(model->get_columns().indexOf(QString::fromLatin1(SORTS[0].column)));
    const int integer_col = static_cast<int>(model->get_columns().indexOf(QString::fromLatin1(SORTS[1].column)));
    clock->timed([&] { model->sort(text_col, Qt::AscendingOrder); }, first_page);
    // The text sort's first page is there but its order may still be recording, so this times a
    // new sort that replaces another in progress.
    print_time("resort_first", clock->timed([&] { model->sort(integer_col, Qt::AscendingOrder); }, first_page));
    double longest_close = 0;
    // -1: as soon as the first page is there.
    for (const int delay_ms : {-1, 0, 50, 200, 500, 1000, 2000}) {
        // A fresh model each round so that every close meets a sort at a controlled point of its
        // recording; the old model, if any, is destroyed by this assignment.
        model = std::make_unique<TableModel>(db, QStringLiteral("daten"));
        clock = std::make_unique<Clockwork>(*model);
        model->reload();
        clock->wait([&] { return !model->is_loading(); });
        model->sort(text_col, Qt::DescendingOrder);
        const auto t_sort = Clock::now();
        // Closes after delay_ms milliseconds or once loading has ended, whichever comes first; -1
        // closes as soon as the first page is there.
        clock->wait([&] {
            if (delay_ms < 0) return !model->page_loading();
            return seconds_since(t_sort) * 1000 >= delay_ms || !model->is_loading();
        });
        const auto t_close = Clock::now();
        // The clock goes first because it refers to the model; the time measured is mostly the
        // model's destruction.
        clock.reset();
        model.reset();
        // The longest of the seven closes.
        longest_close = std::max(longest_close, seconds_since(t_close));
    }
    print_time("close_while_preparing", longest_close);
}

// A sort while a write is pending on the shared connection (a statement of the SQL editor
// not yet committed) against the same sort without one, in the same run: the longest GUI
// block and the time to the first page of each.
void phase_model_pending(const QString& db_path)
{
    DatabaseManager db;
    db.open(db_path);
    TableModel model(db, QStringLiteral("daten"));
    QString failure;
    QObject::connect(&model, &TableModel::error_occurred, [&](const QString& t) { failure = t; });
    const auto first_page = [&] { return !model.page_loading() && model.shown_page() == 0; };
    const auto settled = [&] { return !model.is_loading(); };
    {
        // A Clockwork of its own, thrown away, so the blocks of the first reload are not counted.
        Clockwork warm(model);
        warm.timed([&] { model.reload(); }, settled);
    }
    const int text_col = static_cast<int>(model.get_columns().indexOf(QString::fromLatin1(SORTS[0].column)));
    const int integer_col = static_cast<int>(model.get_columns().indexOf(QString::fromLatin1(SORTS[1].column)));
    for (const bool pending : {false, true}) {
        {
            // Another sort first, so that the measured one reads its order anew.
            Clockwork other(model);
            other.timed([&] { model.sort(integer_col, Qt::AscendingOrder); }, settled);
        }
        // Sets a column to itself, so no data changes but a write transaction is left open on the
        // shared connection; the next line dies if this did not happen, or if a transaction is
        // open in the plain case.
        if (pending) db.execute(QStringLiteral("UPDATE daten SET menge = menge WHERE rowid = 1"));
        if (pending != db.in_transaction()) die("datasheet-pending: no write pending");
        // A new clock, so that its longest block covers only the measured sort.
        Clockwork clock(model);
        const std::string key = pending ? "pending" : "plain";
        print_time((key + "_first").c_str(), clock.timed([&] { model.sort(text_col, Qt::AscendingOrder); }, first_page));
        clock.wait(settled);
        print_time((key + "_block").c_str(), clock.longest_block());
        if (model.loaded_rows() == 0) failure = QStringLiteral("no rows");
    }
    // Rolls the pending write back, so the table stays unchanged for the phases that follow.
    db.rollback();
    if (!failure.isEmpty()) die("table model, write pending: " + failure.toStdString());
}

// The same model on a database with one empty table: the memory baseline.
void phase_model_empty(const QString& db_path)
{
    DatabaseManager db;
    db.open(db_path);
    TableModel model(db, QStringLiteral("leer"));
    Clockwork clock(model);
    model.reload();
    clock.wait([&] { return !model.is_loading(); });
    // Only this phase's peak memory is used (run_child's maxrss_kb); the 0 keeps the output in the
    // same form as the others.
    print_time("elapsed", 0);
}

// --- the same SQL through the C API ---------------------------------------------------------

// Reads every cell of a statement's rows, as a page of the model does.
long long run_query(sqlite3* db, const std::string& sql, const char* like)
{
    // Only text cells are fetched with sqlite3_column_text; other types are stepped over. The LIKE
    // pattern is bound as SQLITE_STATIC, so its string must outlive the statement, which it does
    // in the caller's frame.
    sqlite3_stmt* stmt = nullptr;
    check_sqlite(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), sql.c_str());
    if (like) sqlite3_bind_text(stmt, 1, like, -1, SQLITE_STATIC);
    long long rows = 0;
    int rc = 0;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const int n = sqlite3_column_count(stmt);
        for (int c = 0; c < n; ++c)
            if (sqlite3_column_type(stmt, c) == SQLITE_TEXT) sqlite3_column_text(stmt, c);
        ++rows;
    }
    check_sqlite(db, rc, sql.c_str());
    sqlite3_finalize(stmt);
    return rows;
}

// Wraps the query as a subquery, e.g. "SELECT COUNT(*) FROM (SELECT rowid, * FROM "daten" WHERE
// …)", with the same LIKE parameter bound.
long long count_rows(sqlite3* db, const std::string& inner, const char* like)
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

// Each page as "ORDER BY … LIMIT 500 OFFSET k" would read it.
void phase_model_plain(const std::string& db_path, long long rows)
{
    sqlite3* db = nullptr;
    check_sqlite(db, sqlite3_open(db_path.c_str(), &db), "open");
    const std::string base = "SELECT rowid, * FROM \"daten\"";
    const std::string limit = " LIMIT " + std::to_string(PAGE) + " OFFSET ";
    // Example: 1,000,000 rows give (999,999 / 500) × 500 = 999,500; 0 rows give offset 0.
    const auto last_offset = [](long long total) { return total > 0 ? (total - 1) / PAGE * PAGE : 0; };
    auto t0 = Clock::now();
    run_query(db, base + " ORDER BY rowid" + limit + "0", nullptr);
    print_time("first_page", seconds_since(t0));
    t0 = Clock::now();
    const long long total = count_rows(db, base, nullptr);
    print_time("count", seconds_since(t0));
    t0 = Clock::now();
    run_query(db, base + " ORDER BY rowid" + limit + std::to_string(last_offset(total)), nullptr);
    print_time("last_page", seconds_since(t0));
    const std::string like = std::string("%") + FILTER_TEXT + "%";
    for (const bool filtered : {false, true}) {
        // Casts the column to text and matches with LIKE ?, bound below to "%" + FILTER_TEXT +
        // "%".
        const std::string where = filtered ? std::string(" WHERE CAST(\"") + FILTER_COLUMN + "\" AS TEXT) LIKE ?" : "";
        const char* param = filtered ? like.c_str() : nullptr;
        t0 = Clock::now();
        // t0 is taken before the count, so "filter_first" includes counting the matches as well as
        // reading the first page.
        const long long matching = count_rows(db, base + where, param);
        if (filtered) {
            run_query(db, base + where + " ORDER BY rowid" + limit + "0", param);
            print_time("filter_first", seconds_since(t0));
        }
        for (const SortCase& sc : SORTS) {
            const std::string key = std::string(sc.key) + (filtered ? "_filtered" : "");
            // rowid breaks ties, so rows with equal values, NULLs included, keep a fixed place and
            // OFFSET pages neither overlap nor skip rows.
            const std::string order = std::string(" ORDER BY \"") + sc.column + "\" ASC, rowid ASC";
            t0 = Clock::now();
            run_query(db, base + where + order + limit + "0", param);
            print_time((key + "_first").c_str(), seconds_since(t0));
            t0 = Clock::now();
            // Reading every rowid in sort order stands for the model's recording of the order.
            run_query(db, "SELECT rowid FROM \"daten\"" + where + order, param);
            print_time((key + "_prepared").c_str(), seconds_since(t0));
            // At least one page: 1001 matching rows give 3 pages, and none give 1.
            const long long pages = matching > 0 ? (matching + PAGE - 1) / PAGE : 1;
            const auto page = [&](long long p) {
                const auto t = Clock::now();
                run_query(db, base + where + order + limit + std::to_string(p * PAGE), param);
                return seconds_since(t);
            };
            // Page 1, or page 0 when there is only one page.
            print_time((key + "_next_early").c_str(), page(std::min(1LL, pages - 1)));
            // Above the limit only "_first", "_prepared" and "_next_early" are measured; the other
            // keys are missing, so line() prints no C API column for them.
            if (rows > PLAIN_OFFSET_LIMIT) continue;
            print_time((key + "_last_early").c_str(), page(pages - 1));
            print_time((key + "_middle").c_str(), page(pages / 2));
            print_time((key + "_next").c_str(), page(std::min(pages / 2 + 1, pages - 1)));
            print_time((key + "_prev").c_str(), page(pages / 2));
            print_time((key + "_last").c_str(), page(pages - 1));
        }
    }
    sqlite3_close(db);
}

// --- painting a page with one very long text ------------------------------------------------

void make_paint_db(const std::string& path)
{
    // Removed first so each run builds it anew; CREATE TABLE would fail on an existing table.
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    check_sqlite(db, sqlite3_open(path.c_str(), &db), "open");
    // Two tables of 500 rows, one page each; in "lang" row 3's notiz becomes a text of 10,000,000
    // characters, since SQLite's printf repeats the %c character as many times as the precision
    // says.
    const char* sql =
        "CREATE TABLE kurz (id INTEGER PRIMARY KEY, name TEXT, notiz TEXT);"
        "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 500)"
        " INSERT INTO kurz SELECT i, 'Kunde ' || i, 'Lorem ipsum dolor sit amet' FROM s;"
        "CREATE TABLE lang AS SELECT * FROM kurz;"
        "UPDATE lang SET notiz = printf('%.*c', 10000000, 'x') WHERE id = 3;";
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) die(std::string("paint table: ") + err);
    sqlite3_close(db);
}

void make_empty_db(const std::string& path)
{
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    check_sqlite(db, sqlite3_open(path.c_str(), &db), "open");
    char* err = nullptr;
    // A single empty table "leer" in WAL mode, the database for phase_model_empty.
    if (sqlite3_exec(db, "PRAGMA journal_mode = WAL; CREATE TABLE leer (a TEXT);", nullptr, nullptr, &err) != SQLITE_OK)
        die(std::string("empty table: ") + err);
    sqlite3_close(db);
}

// The first page of a table in a datasheet: seconds of the best of three full paints.
double paint_seconds(DatabaseManager& db, const QString& table)
{
    // Polls every 5 ms until the view has a model that no longer loads, then times three grabs of
    // the viewport and keeps the fastest.
    DatasheetView view(db, table);
    view.resize(1200, 800);
    view.show();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (view.model() && !view.model()->is_loading()) loop.quit();
    });
    poll.start(5);
    loop.exec();
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        // grab() renders the whole viewport into a pixmap, so each pass is a full paint of the
        // visible page.
        view.grid()->viewport()->grab();
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    return best;
}

void phase_paint(const QString& db_path)
{
    DatabaseManager db;
    db.open(db_path);
    print_time("short", paint_seconds(db, QStringLiteral("kurz")));
    print_time("long", paint_seconds(db, QStringLiteral("lang")));
}

// The names are those Context::phase passes; only datasheet-paint registers with gui set, so only
// it gets a QApplication.
const bench::PhaseRegistrar model_phase("datasheet-model", [](const auto& a) { phase_model(QString::fromStdString(a.at(0))); });
const bench::PhaseRegistrar resort_phase("datasheet-resort", [](const auto& a) { phase_model_resort(QString::fromStdString(a.at(0))); });
const bench::PhaseRegistrar switch_phase("datasheet-switch", [](const auto& a) { phase_model_switch(QString::fromStdString(a.at(0))); });
const bench::PhaseRegistrar pending_phase("datasheet-pending", [](const auto& a) { phase_model_pending(QString::fromStdString(a.at(0))); });
const bench::PhaseRegistrar empty_phase("datasheet-empty", [](const auto& a) { phase_model_empty(QString::fromStdString(a.at(0))); });
// The row count is passed as the second argument, so the phase can skip the slow OFFSET pages
// above PLAIN_OFFSET_LIMIT.
const bench::PhaseRegistrar plain_phase("datasheet-plain", [](const auto& a) { phase_model_plain(a.at(0), std::atoll(a.at(1).c_str())); });
const bench::PhaseRegistrar paint_phase("datasheet-paint", [](const auto& a) { phase_paint(QString::fromStdString(a.at(0))); }, true);

// --- the suite ------------------------------------------------------------------------------

void line(const Run& model, const Run& plain, const std::string& key, const std::string& first_key)
{
    // Prints the step, its multiple of the first page of the same sort (0.02 s against 0.01 s
    // gives 2.00) and, when the C API run has the same key, its time and ratio.
    const double ours = model.get(key);
    const double first = model.get(first_key);
    std::printf("  %-28s ours %8.4f s  x first %6.2f", key.c_str(), ours, ours / std::max(first, 1e-9));
    if (plain.times.count(key))
        std::printf("  | C API same SQL %8.4f s  ratio %6.2f", plain.get(key), ours / std::max(plain.get(key), 1e-9));
    std::printf("\n");
}

void suite_datasheet(Context& ctx)
{
    const std::string& db = ctx.table_db();
    const std::string paint_db = ctx.dir + "/paint.db";
    make_paint_db(paint_db);
    const std::string empty_db = ctx.dir + "/empty.db";
    make_empty_db(empty_db);
    // These phases print no "elapsed", so best_of falls back to wall time and keeps the run with
    // the shortest wall time of each.
    const auto [model, plain] = best_of(ctx.repeat, ctx.phase("datasheet-model", {db}),
                                        ctx.phase("datasheet-plain", {db, std::to_string(ctx.rows)}));
    // With an empty baseline only the one command runs, once; the second Run stays all zeros.
    const auto [empty, unused] = best_of(1, ctx.phase("datasheet-empty", {empty_db}), {});
    const auto [switched, unused2] = best_of(1, ctx.phase("datasheet-switch", {db}), {});
    const auto [pending, unused3] = best_of(ctx.repeat, ctx.phase("datasheet-pending", {db}), {});
    const auto [resort, unused4] = best_of(ctx.repeat, ctx.phase("datasheet-resort", {db}), {});

    std::printf("datasheet pages (request to rows on screen; the order is recorded once per sort and filter)\n");
    line(model, plain, "first_page", "first_page");
    line(model, plain, "count", "first_page");
    line(model, plain, "last_page", "first_page");
    line(model, plain, "filter_first", "first_page");

    for (const bool filtered : {false, true}) {
        for (const SortCase& sc : SORTS) {
            const std::string key = std::string(sc.key) + (filtered ? "_filtered" : "");
            for (const char* step : {"_first", "_next_early", "_last_early", "_prepared", "_middle", "_next", "_prev", "_last",
                                     "_desc_first"})
                line(model, plain, key + step, key + "_first");
            // Below 1 means the model already had the order before the early pages were asked for,
            // so those lines did not test a page while it was being recorded.
            if (model.get(key + "_early_while_recording") < 1)
                std::printf("  (%s: the order was there before the early pages were asked for)\n", key.c_str());
        }
    }
    std::printf("  %-28s ours %8.4f s  (a new sort while the order of another is read)\n", "resort_first",
                switched.get("resort_first"));
    std::printf("  %-28s ours %8.4f s  (longest, closing at 0 to 2 s into the recording)\n", "close_while_preparing",
                switched.get("close_while_preparing"));
    if (ctx.rows > PLAIN_OFFSET_LIMIT)
        std::printf("  (C API OFFSET pages of sorted rows not measured above %lld rows)\n", PLAIN_OFFSET_LIMIT);
    std::printf("datasheet pages after a re-sort (a sort clicked again, descending, while the order of the first is "
                "recorded; then %d x next page from the first and %d x previous page from the last)\n",
                RESORT_PRESSES, RESORT_PRESSES);
    for (const bool filtered : {false, true}) {
        for (const SortCase& sc : SORTS) {
            const std::string key = std::string("resort_") + sc.key + (filtered ? "_filtered" : "");
            const double prepared = resort.get(key + "_prepared");
            std::printf("  %-24s first %7.4f s  press median %7.4f s, longest %7.4f s (%2.0f of %d while the order was "
                        "recorded)  last %7.4f s  middle %7.4f s (%s)  order %7.3f s\n",
                        key.c_str(), resort.get(key + "_first"), resort.get(key + "_press_median"),
                        resort.get(key + "_press_longest"), resort.get(key + "_presses_recording"), 2 * RESORT_PRESSES,
                        resort.get(key + "_last"), resort.get(key + "_middle"),
                        resort.get(key + "_middle_early") > 0 ? "while recorded" : "from the order", prepared);
        }
    }
    // The longest single press over all re-sort cases, checked and noted against PRESS_GOAL_S.
    const double press = resort.get("press_longest");
    std::printf("datasheet longest press after a re-sort %8.4f s %s\n", press, ctx.check(press, PRESS_GOAL_S, "s").c_str());
    const double block = model.get("longest_block");
    // The longest block over the whole datasheet-model phase, from the fastest run by wall time.
    std::printf("datasheet longest GUI block %8.4f s %s\n", block, ctx.check(block, GUI_BLOCK_GOAL_S, "s").c_str());
    const double pending_block = pending.get("pending_block");
    std::printf("datasheet sort with a write pending: longest GUI block %8.4f s %s, without the write "
                "%8.4f s, ratio %6.2f; first page %8.4f s, without %8.4f s\n",
                pending_block, ctx.check(pending_block, GUI_BLOCK_GOAL_S, "s").c_str(), pending.get("plain_block"),
                pending_block / std::max(pending.get("plain_block"), 1e-9), pending.get("pending_first"),
                pending.get("plain_first"));
    // The memory goal holds up to 1,000,000 rows; above that the line is printed only.
    const double above_mib = double(model.maxrss_kb - empty.maxrss_kb) / 1024.0;
    // Above 1,000,000 rows the figure is printed but not checked, so it cannot set ctx.missed.
    const bool memory_counts = ctx.rows <= 1000000;
    std::printf("datasheet peak memory  ours %ld KiB, empty database %ld KiB, above empty %.1f MiB %s, C API %ld KiB\n",
                model.maxrss_kb, empty.maxrss_kb, above_mib,
                memory_counts ? ctx.check(above_mib, MEMORY_GOAL_MIB, "MiB", Bound::Below).c_str() : "(printed only)",
                plain.maxrss_kb);

    // Also picked by wall time, since the paint phase prints only "short" and "long".
    const auto [paint, none] = best_of(ctx.repeat, ctx.phase("datasheet-paint", {paint_db}), {});
    const double paint_long = paint.get("long");
    std::printf("datasheet paint of a page with a 10 MB text  %8.4f s %s, without it %8.4f s, ratio %5.2f\n", paint_long,
                ctx.check(paint_long, PAINT_GOAL_S, "s").c_str(), paint.get("short"),
                paint_long / std::max(paint.get("short"), 1e-9));
    std::fflush(stdout);
}

// Order 20 runs it after the connection suite (15).
const bench::SuiteRegistrar datasheet_suite("datasheet", 20, suite_datasheet);

}  // namespace
