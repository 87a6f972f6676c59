/*
 * Tests the paged datasheet model, TableModel, against SQLite's own answers. Each slot starts from
 * a fresh temporary database and builds its tables with committed statements. It opens a model
 * through open(), which gathers the model's statements in log and its error texts in errors, and
 * waits in settled() until background loading has finished. It then checks the statements sent,
 * the cells in each role, and every page against an "ORDER BY …, rowid … LIMIT … OFFSET …"
 * reference. Reader count and snapshot hook in table_model_detail are process-wide, so cleanup()
 * resets them after each slot.
 */
#include <QBrush>
#include <QFont>
#include <QSemaphore>
#include <QSignalSpy>
#include <QFile>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

#include <sqlite3.h>

#include "database/connection.h"
#include "models/table_model.h"
#include "support/test_db.h"

namespace {

// The statements a model sends, split by kind.
struct SqlLog {
    // Statement texts in the order the observer reported them. Slots reset the log with log = {}
    // before a step, so the counters below see only what that step sent.
    QStringList all;
    // Counts by substring, so a count wrapped in a subquery such as "SELECT COUNT(*) FROM (SELECT
    // rowid, * FROM \"t\")" counts once, like a plain one.
    int count_queries() const { return static_cast<int>(all.filter(QStringLiteral("SELECT COUNT(*)")).size()); }
    // Page reads: by OFFSET or by the rowids of the recorded order (the rowids of the first
    // and last pages, read by LIMIT alone, are pieces of the order).
    int page_queries() const
    {
        // A statement counts once for each of the two substrings it holds. A page read by rowids,
        // "SELECT rowid, * FROM \"t\" WHERE rowid IN (…)", matches only " IN (", and a read of a
        // table without rowid ("… LIMIT 500 OFFSET 0") matches only " OFFSET ".
        return static_cast<int>(all.filter(QStringLiteral(" OFFSET ")).size() +
                                all.filter(QStringLiteral(" IN (")).size());
    }
    // Statements that read the row order begin with one of the two spellings of the row id.
    // Counting both keeps the number right for a table whose own column is named rowid (see
    // rowid_column_does_not_hide_rows).
    int order_queries() const
    {
        // Plain loop over every logged statement; only the leading text decides.
        int n = 0;
        for (const QString& s : all)
            if (s.startsWith(QLatin1String("SELECT rowid FROM")) || s.startsWith(QLatin1String("SELECT _rowid_ FROM")))
                ++n;
        return n;
    }
    // Decided by the leading keyword alone. The read-back after an edit ("SELECT rowid, * … WHERE
    // rowid = ?") therefore never counts as a write, and neither does a count or a page read.
    int writes() const
    {
        int n = 0;
        for (const QString& s : all)
            if (s.startsWith(QLatin1String("UPDATE")) || s.startsWith(QLatin1String("INSERT")) ||
                s.startsWith(QLatin1String("DELETE")))
                ++n;
        return n;
    }
};

}  // namespace

// Each private slot runs between init() and cleanup(), so every slot sees a new database file, an
// empty error list and an empty log.
class TestTableModel : public QObject {
    Q_OBJECT

    test_db::TempDatabase db;
    // Texts of every error_occurred signal of the models opened through open(). Since init()
    // clears it, slots can assert exact counts such as one error per failed edit.
    QStringList errors;
    // Shared by every model opened through open(), so a slot with two models sees the statements
    // of both in one list.
    SqlLog log;

    // Commits each statement through the test_db helper. The model's other connections see
    // committed state, so setup done here is visible to them. Slots that want a write left pending
    // call db->execute directly instead.
    void exec(const QString& sql, const Params& params = {}) { test_db::execute_committed(*db, sql, params); }
    // Reads one value on the shared connection. It serves as the reference the model's cells and
    // counts are compared against.
    SqlValue scalar(const QString& sql, const Params& params = {}) { return test_db::scalar(*db, sql, params); }
    // Table t(id, name, n) with rows ('r1', 1) … ('rN', N).
    void make_numbered(int rows)
    {
        // id is INTEGER PRIMARY KEY, so it is the rowid as well. With rows = 1001, the table holds
        // names r1 … r1001, n equals id, and rowids run 1 … 1001.
        exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER)"));
        // The recursive CTE counts i from 1 and stops once i reaches the bound parameter, so
        // exactly `rows` rows are inserted. rows = 0 would still insert one row, since the seed
        // SELECT 1 always runs.
        exec(QStringLiteral("INSERT INTO t (name, n) WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
                            "WHERE i < ?) SELECT 'r' || i, i FROM c"),
             Params{rows});
    }
    // Hooks the error signal and the SQL observer before reload(), so the very first statements of
    // the load land in log. ro asks for a model that refuses edits. page_size defaults to
    // PAGE_SIZE_DEFAULT, which the slots below treat as 500 rows.
    std::unique_ptr<TableModel> open(const QString& table, int page_size = PAGE_SIZE_DEFAULT, bool ro = false)
    {
        // Borrows the shared connection *db. The returned unique_ptr owns only the model, and the
        // slot drops it before cleanup() closes the database.
        auto m = std::make_unique<TableModel>(*db, table, page_size, ro);
        connect(m.get(), &TableModel::error_occurred, this, [this](const QString& t) { errors << t; });
        m->set_sql_observer([this](const QString& sql) { log.all << sql; });
        // reload() starts the load without waiting for it. On a timeout only a warning is printed,
        // so the slot's own checks report the failure with their own message.
        m->reload();
        // qWarning rather than a failing check, because open() returns a value and QVERIFY cannot
        // be used in such a function.
        if (!settled(*m)) qWarning("the first page did not come");
        return m;
    }
    // Waits until the rows, the count and the order asked for have arrived.
    [[nodiscard]] static bool settled(const TableModel& m)
    {
        // Loops because loading can go on in several steps: one loading_changed signal may end a
        // page while the count or the order are still on their way. Each wait is up to 30 s; a
        // timeout returns false for the caller's QVERIFY.
        while (m.is_loading()) {
            // A new spy each round, made after the is_loading() check. Results arrive through the
            // event loop that wait() runs, so a change signalled during the wait is not missed.
            QSignalSpy changed(&m, &TableModel::loading_changed);
            if (!changed.wait(30000)) return false;
        }
        return true;
    }
    // Role defaults to DisplayRole, the formatted text. EditRole gives the stored value's own
    // text; the other roles give colours, fonts and tooltips.
    static QVariant cell(const TableModel& m, int row, int col, int role = Qt::DisplayRole)
    {
        return m.data(m.index(row, col), role);
    }
    // Table s(id, grp, n, r, z, same, mixed) of `rows` rows: grp has few distinct values, n and
    // r some NULLs, z only NULLs, same one value, mixed every kind of value.
    void make_sortable(int rows)
    {
        // Worked row, i = 9: grp is 'g' || (63 % 13) = 'g11'; n is NULL since 9 % 9 = 0; r is (153
        // % 41) / 4.0 = 30 / 4.0 = 7.5; mixed takes the ELSE branch (9 % 5 = 4) and becomes the
        // blob of 'B0'. grp spans the 13 values g0 … g12, and z is NULL in every row.
        exec(QStringLiteral("CREATE TABLE s (id INTEGER PRIMARY KEY, grp TEXT, n INTEGER, r REAL, z, same INTEGER, "
                            "mixed)"));
        // The CASE on i % 5 gives mixed a NULL, an integer, a real, a text and a blob in turn, so
        // a sort on it crosses every storage class SQLite orders.
        exec(QStringLiteral(
                 "INSERT INTO s (grp, n, r, z, same, mixed) WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                 "FROM c WHERE i < ?) SELECT 'g' || (i * 7 % 13), CASE WHEN i % 9 = 0 THEN NULL ELSE i * 31 % 97 END, "
                 "CASE WHEN i % 5 = 0 THEN NULL ELSE (i * 17 % 41) / 4.0 END, NULL, 7, "
                 "CASE i % 5 WHEN 0 THEN NULL WHEN 1 THEN i % 7 WHEN 2 THEN (i % 7) + 0.5 WHEN 3 THEN 'T' || (i % 7) "
                 "ELSE CAST('B' || (i % 3) AS BLOB) END FROM c"),
             Params{rows});
    }
    // " FROM table WHERE …" and " ORDER BY …" of the model's sort, as the SQL that its pages must match.
    static QString order_of(const TableModel& m)
    {
        // Without a sort the model's pages follow rowid order.
        if (!m.sort_column()) return QStringLiteral(" ORDER BY rowid");
        // rowid is added as the last term in the sort's own direction, so rows with equal values
        // have one fixed order. Example: a descending sort on n gives ` ORDER BY "n" DESC, rowid
        // DESC`.
        const QString dir = m.sort_order() == Qt::DescendingOrder ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
        return QStringLiteral(" ORDER BY \"") + m.get_columns().at(*m.sort_column()) + QStringLiteral("\"") + dir +
               QStringLiteral(", rowid") + dir;
    }
    // The rows shown against "SELECT rowid, * … ORDER BY …, rowid … LIMIT … OFFSET …" of the shown page.
    void compare_shown_page(const TableModel& m, const QString& from, const std::vector<SqlValue>& params)
    {
        // Page size and offset are appended after the filter parameters, in the order the
        // placeholders appear: the filter's ? first, then LIMIT ? OFFSET ?. For the shown page 2
        // of 500 rows this binds LIMIT 500 OFFSET 1000.
        std::vector<SqlValue> p = params;
        p.emplace_back(m.page_size());
        p.emplace_back(m.shown_page() * m.page_size());
        // "rowid, *" makes each expected row begin with the rowid, like the got rows built below.
        const std::vector<Row> expected = db->fetch_all(
            QStringLiteral("SELECT rowid, *") + from + order_of(m) + QStringLiteral(" LIMIT ? OFFSET ?"), Params(p));
        // Each row becomes one string with its cells joined by U+001F. QCOMPARE then shows the
        // first differing row whole.
        QStringList got, want;
        for (const Row& row : expected) {
            QStringList cells;
            for (const SqlValue& v : row.values()) cells << value_text(v);
            want << cells.join(QChar(0x1f));
        }
        for (int r = 0; r < m.loaded_rows(); ++r) {
            // A row without a rowid shows as -1, which never equals a rowid read from the
            // reference.
            QStringList cells{QString::number(m.get_rowid(r).value_or(-1))};
            // EditRole rather than DisplayRole: it carries the stored value's full text. That
            // matches value_text() of the reference without display formats, NULL placeholders or
            // shortening.
            for (int c = 0; c < m.columnCount(); ++c) cells << cell(m, r, c, Qt::EditRole).toString();
            got << cells.join(QChar(0x1f));
        }
        QCOMPARE(got, want);
    }
    // Every page of the model against the same page of "ORDER BY …, rowid … LIMIT … OFFSET …".
    void compare_all_pages(TableModel& m, const QString& table, const QString& where = QString(),
                           const std::vector<SqlValue>& params = {})
    {
        // The same FROM and WHERE text serves the count below and each page's reference query, so
        // both bind the same params.
        const QString from = QStringLiteral(" FROM \"") + table + QStringLiteral("\"") + where;
        QVERIFY(settled(m));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
        // The cached total must equal a fresh COUNT(*) over the same rows.
        QCOMPARE(m.total_rows(), scalar(QStringLiteral("SELECT COUNT(*)") + from, Params(params)).to_int());
        // The page on screen keeps its rows until it is read again: read another one first.
        m.go_to_page(m.current_page() == 0 ? m.page_count() - 1 : 0);
        QVERIFY(settled(m));
        // Page numbers start at 0; page_count() is at least 1 even for an empty result.
        for (int page = 0; page < m.page_count(); ++page) {
            m.go_to_page(page);
            QVERIFY(settled(m));
            QCOMPARE(m.shown_page(), page);
            compare_shown_page(m, from, params);
            // Stops at the first page that differs, so one fault does not flood the output with
            // every later page.
            if (QTest::currentTestFailed()) return;
        }
    }

private slots:
    // Creates test.db afresh; everything a slot builds starts from an empty file.
    void init()
    {
        db.start(QStringLiteral("test.db"));
        errors.clear();
        log = {};
    }
    void cleanup()
    {
        // Global settings of table_model_detail, set by some slots. 0 means as many readers as the
        // hardware has, per the data column of writes_keep_pages_exact.
        table_model_detail::set_reader_count(0);
        table_model_detail::set_snapshot_hook({});
        // The connection is closed before the temporary database is cleared.
        db->close();
        db.clear();
    }

    // 1001 rows at 500 per page give 3 pages, the last with 1 row. The expected log shows the
    // exact order of the first load: rowids of the first pages, the first page by those rowids,
    // the count, rowids of the last pages, then the whole order. The logged IN list reads "(…)",
    // so the expectation does not depend on the rowids themselves.
    void first_page_reads_rowid_with_cached_count()
    {
        make_numbered(1001);
        auto m = open(QStringLiteral("t"));
        QVERIFY(errors.isEmpty());
        // The rowids of the first pages and the first page's rows by them; then the count, the
        // rowids of the last pages and the whole order.
        QCOMPARE(log.all, (QStringList{QStringLiteral("SELECT rowid FROM \"t\" ORDER BY rowid LIMIT 12500"),
                                       QStringLiteral("SELECT rowid, * FROM \"t\" WHERE rowid IN (…)"),
                                       QStringLiteral("SELECT COUNT(*) FROM (SELECT rowid, * FROM \"t\")"),
                                       QStringLiteral("SELECT rowid FROM \"t\" ORDER BY rowid DESC LIMIT 12500"),
                                       QStringLiteral("SELECT rowid FROM \"t\" ORDER BY rowid")}));
        // Only the shown page is loaded: 500 of 1001 rows.
        QCOMPARE(m->rowCount(), 500);
        QCOMPARE(m->columnCount(), 3);
        QCOMPARE(m->total_rows(), 1001);
        // 3 = ceil(1001 / 500).
        QCOMPARE(m->page_count(), 3);
        QCOMPARE(m->get_rowid(0), std::optional<qint64>(1));
        QCOMPARE(cell(*m, 0, 1).toString(), QStringLiteral("r1"));
        QCOMPARE(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("id"));
        QVERIFY(m->headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
        QVERIFY(m->flags(m->index(0, 1)) & Qt::ItemIsEditable);
    }

    // go_to_page() sets current_page() at once, before the page arrives. The vertical header
    // numbers rows across pages: row 0 of page 1 is 1 × 500 + 0 + 1 = 501.
    void paging_clamps_and_numbers_rows_over_pages()
    {
        make_numbered(1001);
        auto m = open(QStringLiteral("t"));
        m->go_to_page(1);
        QCOMPARE(m->current_page(), 1);
        QVERIFY(settled(*m));
        QCOMPARE(m->headerData(0, Qt::Vertical).toLongLong(), 501);
        QCOMPARE(cell(*m, 0, 1).toString(), QStringLiteral("r501"));
        // Out of range is clamped: 99 becomes the last page, 2, which holds 1001 − 1000 = 1 row.
        m->go_to_page(99);
        QCOMPARE(m->current_page(), 2);
        QVERIFY(settled(*m));
        QCOMPARE(m->rowCount(), 1);
        log = {};
        m->next_page();  // already the last page: nothing is read
        QCOMPARE(log.all.size(), 0);
        // Count and order are cached from the first load, so going back sends only the page read
        // by rowids.
        m->prev_page();
        QCOMPARE(m->current_page(), 1);
        QVERIFY(settled(*m));
        QCOMPARE(m->shown_page(), 1);
        QCOMPARE(log.count_queries(), 0);
        QCOMPARE(log.order_queries(), 0);
        QCOMPARE(log.page_queries(), 1);
        QVERIFY(log.all.last().startsWith(QLatin1String("SELECT rowid, * FROM \"t\" WHERE rowid IN (")));
    }

    // An empty table still has one page with no rows.
    void empty_and_missing_tables()
    {
        exec(QStringLiteral("CREATE TABLE e (a TEXT)"));
        auto m = open(QStringLiteral("e"));
        QCOMPARE(m->page_count(), 1);
        QCOMPARE(m->total_rows(), 0);
        QCOMPARE(m->rowCount(), 0);
        // A table that does not exist yields zero columns without an error signal and without any
        // page statement.
        auto missing = open(QStringLiteral("gibt_es_nicht"));
        QCOMPARE(missing->columnCount(), 0);
        QVERIFY(errors.isEmpty());
        // Counts only the page read of "e": the missing table sent none.
        QCOMPARE(log.page_queries(), 1);  // only the one of "e"
    }

    // NULL shows as NULL_PLACEHOLDER, greyed and italic, with a tooltip, while EditRole gives an
    // empty string so the editor opens empty.
    void null_cells()
    {
        exec(QStringLiteral("CREATE TABLE t (a TEXT)"));
        exec(QStringLiteral("INSERT INTO t VALUES (NULL)"));
        auto m = open(QStringLiteral("t"));
        QCOMPARE(cell(*m, 0, 0).toString(), NULL_PLACEHOLDER);
        QCOMPARE(cell(*m, 0, 0).toString(), QStringLiteral("∅ NULL"));
        QCOMPARE(cell(*m, 0, 0, Qt::EditRole).toString(), QString());
        QCOMPARE(cell(*m, 0, 0, Qt::ForegroundRole).value<QBrush>().color(), QColor(QStringLiteral("#9E9E9E")));
        QVERIFY(cell(*m, 0, 0, Qt::FontRole).value<QFont>().italic());
        QCOMPARE(cell(*m, 0, 0, Qt::ToolTipRole).toString(), QStringLiteral("NULL – kein Wert gesetzt"));

        // Blanks are a value, the empty text is NULL.
        QVERIFY(m->setData(m->index(0, 0), QStringLiteral("  ")));
        QCOMPARE(scalar(QStringLiteral("SELECT a FROM t")), SqlValue(QStringLiteral("  ")));
        QVERIFY(m->setData(m->index(0, 0), QString()));
        QVERIFY(scalar(QStringLiteral("SELECT a FROM t")).is_null());
        QCOMPARE(cell(*m, 0, 0).toString(), NULL_PLACEHOLDER);
    }

    // Expected display texts per stored value: a whole real keeps ".0" ("2.0"), very large and
    // very small reals switch to exponent form ("1e+16", "2.5e-05"), and a blob is shown in a
    // quoted, escaped form with a b prefix.
    void value_texts_data()
    {
        QTest::addColumn<QString>("literal");
        QTest::addColumn<QString>("display");
        QTest::newRow("int") << "42" << "42";
        QTest::newRow("whole real") << "2.0" << "2.0";
        QTest::newRow("short real") << "0.1" << "0.1";
        QTest::newRow("large real") << "1e16" << "1e+16";
        QTest::newRow("small real") << "0.000025" << "2.5e-05";
        QTest::newRow("text") << "'abc'" << "abc";
        QTest::newRow("blob") << "x'41270a00'" << "b\"A'\\n\\x00\"";
    }
    // Both roles give the same text for these values, so what the editor starts with equals what
    // the cell shows.
    void value_texts()
    {
        QFETCH(QString, literal);
        QFETCH(QString, display);
        exec(QStringLiteral("CREATE TABLE t (v)"));
        exec(QStringLiteral("INSERT INTO t VALUES (") + literal + QLatin1Char(')'));
        auto m = open(QStringLiteral("t"));
        QCOMPARE(cell(*m, 0, 0).toString(), display);
        QCOMPARE(cell(*m, 0, 0, Qt::EditRole).toString(), display);
    }

    // Each row gives a declared type, a rounding (-99 leaves display_round unset), a symbol, a
    // stored literal and the expected text. Rounding goes half to even (2.5 → 2, 3.5 → 4) on the
    // binary value, so 2.675, held just below, gives 2.67. Negative rounding acts left of the
    // point: 1234.5 at -2 → 1200, 9999 at -3 → 10000. Only REAL, NUMERIC and INTEGER declarations
    // are formatted, in any letter case; DECIMAL(10,2) and INT are left as stored.
    void display_formats_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("round");  // -99: none
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("literal");
        QTest::addColumn<QString>("display");
        QTest::newRow("round and symbol") << "REAL" << 2 << "€" << "3.14159" << "3.14 €";
        QTest::newRow("half to even down") << "REAL" << 0 << "" << "2.5" << "2";
        QTest::newRow("half to even up") << "REAL" << 0 << "" << "3.5" << "4";
        QTest::newRow("binary value below tie") << "REAL" << 2 << "" << "2.675" << "2.67";
        QTest::newRow("hundreds") << "REAL" << -2 << "" << "1234.5" << "1200";
        QTest::newRow("hundreds up") << "NUMERIC" << -2 << "" << "1250.5" << "1300";
        QTest::newRow("thousands carry") << "REAL" << -3 << "" << "9999" << "10000";
        QTest::newRow("negative zero") << "REAL" << 2 << "" << "-0.004" << "-0.00";
        QTest::newRow("symbol only") << "INTEGER" << -99 << "€" << "5" << "5 €";
        QTest::newRow("integer rounded") << "INTEGER" << 2 << "" << "5" << "5.00";
        // Text that reads as a number after trimming is formatted: ' 2.25 ' at one place goes half
        // to even to 2.2, followed by the symbol.
        QTest::newRow("number in text") << "REAL" << 1 << "kg" << "' 2.25 '" << "2.2 kg";
        QTest::newRow("not a number") << "REAL" << 2 << "€" << "'abc'" << "abc";
        // Texts such as 'nan' and ' Infinity' are left as they are, blanks included, and get no
        // symbol.
        QTest::newRow("nan text is no number") << "REAL" << 2 << "€" << "'nan'" << "nan";
        QTest::newRow("infinity text is no number") << "REAL" << 2 << "€" << "' Infinity'" << " Infinity";
        QTest::newRow("decimal type unformatted") << "DECIMAL(10,2)" << 2 << "€" << "3.14159" << "3.14159";
        QTest::newRow("int type unformatted") << "INT" << 2 << "€" << "5" << "5";
        QTest::newRow("lower-case type") << "real" << 1 << "" << "1.25" << "1.2";
    }
    void display_formats()
    {
        QFETCH(QString, type);
        QFETCH(int, round);
        QFETCH(QString, symbol);
        QFETCH(QString, literal);
        QFETCH(QString, display);
        exec(QStringLiteral("CREATE TABLE t (v ") + type + QLatin1Char(')'));
        exec(QStringLiteral("INSERT INTO t VALUES (") + literal + QLatin1Char(')'));
        ColumnDisplayFormat f;
        // With the -99 sentinel display_round stays unset, so only the symbol applies ("5 €").
        if (round != -99) f.display_round = round;
        f.display_symbol = symbol;
        // The formats are stored in the database's metadata before open(), so the model finds them
        // when it loads.
        db->metadata().save_column_display_formats(QStringLiteral("t"), {{QStringLiteral("v"), f}});
        auto m = open(QStringLiteral("t"));
        QCOMPARE(cell(*m, 0, 0).toString(), display);
        // The editor gets the stored value, unformatted.
        QVERIFY(!cell(*m, 0, 0, Qt::EditRole).toString().contains(QStringLiteral("€")));
    }

    // The tooltip with the full text appears only above 50 characters: 50 'x' get none, 51 'y' get
    // one.
    void long_text_tooltip()
    {
        exec(QStringLiteral("CREATE TABLE t (a TEXT)"));
        exec(QStringLiteral("INSERT INTO t VALUES (?), (?)"), Params{QString(50, QLatin1Char('x')), QString(51, QLatin1Char('y'))});
        auto m = open(QStringLiteral("t"));
        QVERIFY(!cell(*m, 0, 0, Qt::ToolTipRole).isValid());
        QCOMPARE(cell(*m, 1, 0, Qt::ToolTipRole).toString(), QString(51, QLatin1Char('y')));

        // Characters, not UTF-16 units: 26 emoji are 52 units but short.
        const QString emoji = QStringLiteral("😀");
        // Each emoji is two UTF-16 units. 26 of them are 52 units but 26 characters, below the
        // limit, while 51 of them are above it.
        exec(QStringLiteral("INSERT INTO t VALUES (?), (?)"), Params{emoji.repeated(26), emoji.repeated(51)});
        // The rows were inserted behind the model's back, so it must reload to show rows 2 and 3.
        m->reload();
        QVERIFY(settled(*m));
        QVERIFY(!cell(*m, 2, 0, Qt::ToolTipRole).isValid());
        QCOMPARE(cell(*m, 3, 0, Qt::ToolTipRole).toString(), emoji.repeated(51));
    }

    // Columns that reference another table get a link mark in the header and a tooltip naming the
    // target column. Without a saved fk_label_cols the tooltip names the automatic choice; with
    // "name" saved for chef, it names that column.
    void foreign_key_headers()
    {
        exec(QStringLiteral("CREATE TABLE k (id INTEGER PRIMARY KEY, name TEXT)"));
        exec(QStringLiteral("CREATE TABLE b (id INTEGER PRIMARY KEY, kunde INTEGER REFERENCES k(id), "
                            "chef INTEGER REFERENCES k(id))"));
        ColumnDisplayFormat f;
        f.fk_label_cols = QStringLiteral("name");
        db->metadata().save_column_display_formats(QStringLiteral("b"), {{QStringLiteral("chef"), f}});
        auto m = open(QStringLiteral("b"));
        QCOMPARE(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("id"));
        QVERIFY(!m->headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
        QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("🔗 kunde"));
        QCOMPARE(m->headerData(1, Qt::Horizontal, Qt::ToolTipRole).toString(),
                 QStringLiteral("Fremdschlüssel → k.id\nAnzeige: erste Textspalte (automatisch)"));
        QCOMPARE(m->headerData(2, Qt::Horizontal, Qt::ToolTipRole).toString(),
                 QStringLiteral("Fremdschlüssel → k.id\nAnzeige: name"));
    }

    // The filter is CAST(column AS TEXT) LIKE '%text%', so numbers match by their text. LIKE
    // ignores case only for ASCII, which is why "kopf" finds "Kopfhörer". The user's % and _ stay
    // wildcards: "5_" matches "250.0" (at "50"), "52" and "50 Stück", but not "25" or "125", where
    // nothing follows the 5.
    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("contains, ASCII case ignored") << "kopf" << QStringList{"Kopfhörer"};
        QTest::newRow("numbers as text") << "25" << QStringList{"25", "250.0", "125"};
        QTest::newRow("percent is a wildcard") << "50%" << QStringList{"250.0", "50 Stück"};
        QTest::newRow("underscore is a wildcard") << "5_" << QStringList{"250.0", "52", "50 Stück"};
        QTest::newRow("nothing") << "zzz" << QStringList{};
    }
    void search()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        exec(QStringLiteral("CREATE TABLE t (v)"));
        // The NULL row never matches, since CAST(NULL AS TEXT) LIKE … is NULL, yet it counts among
        // the 7 rows once the filter is off.
        exec(QStringLiteral("INSERT INTO t VALUES ('Kopfhörer'), (25), (250.0), (125), (52), ('50 Stück'), (NULL)"));
        auto m = open(QStringLiteral("t"));
        log = {};
        m->set_filter(0, text);
        QVERIFY(settled(*m));
        // One filter change sends exactly one count.
        QCOMPARE(log.count_queries(), 1);
        // The text is bound to the placeholder; it is never pasted into the SQL.
        QVERIFY(log.all.contains(QStringLiteral("SELECT rowid FROM \"t\" WHERE CAST(\"v\" AS TEXT) LIKE ? ORDER BY rowid")));
        QStringList shown;
        for (int r = 0; r < m->rowCount(); ++r) shown << cell(*m, r, 0).toString();
        QCOMPARE(shown, found);
        QCOMPARE(m->total_rows(), found.size());
        // A quote in the text stays a value.
        m->set_filter(0, QStringLiteral("'; DROP TABLE t; --"));
        QVERIFY(settled(*m));
        QCOMPARE(m->rowCount(), 0);
        // With no column, the text has no effect and every row shows again.
        m->set_filter(std::nullopt, QStringLiteral("x"));
        QVERIFY(settled(*m));
        QCOMPARE(m->total_rows(), 7);
        QVERIFY(errors.isEmpty());
    }

    // The model's own SQL quotes the column "Kunde"; a saved query of that name must not
    // turn it into the query's view.
    void column_named_like_a_saved_query_filters_sorts_and_edits()
    {
        // A saved query named "Kunde" exists beside the column Kunde. Sort, filter and edit on the
        // column must still address the column, which the ordered cell, the single filtered row
        // and the stored 'Dora' confirm.
        exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, Kunde TEXT)"));
        exec(QStringLiteral("INSERT INTO t (Kunde) VALUES ('Berta'), ('Anna'), ('Carl')"));
        db->metadata().save_query(QStringLiteral("Kunde"), QStringLiteral("SELECT 1 AS x"));
        auto m = open(QStringLiteral("t"));
        m->sort(1, Qt::AscendingOrder);
        QVERIFY(settled(*m));
        QCOMPARE(cell(*m, 0, 1).toString(), QStringLiteral("Anna"));
        m->set_filter(1, QStringLiteral("Carl"));
        QVERIFY(settled(*m));
        QCOMPARE(m->rowCount(), 1);
        QVERIFY(m->setData(m->index(0, 1), QStringLiteral("Dora")));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
        QCOMPARE(scalar(QStringLiteral("SELECT Kunde FROM t WHERE id = 3")), SqlValue(QStringLiteral("Dora")));
    }

    // Sorting from page 2 returns to page 0. The log shows the order of statements: rowids of the
    // first pages in the sort order, the page by them, the count, rowids of the last pages read in
    // the reverse direction, then the whole order once.
    void sort_sends_one_page_query()
    {
        make_numbered(1001);
        auto m = open(QStringLiteral("t"));
        m->go_to_page(2);
        QVERIFY(settled(*m));
        log = {};
        m->sort(2, Qt::DescendingOrder);
        QVERIFY(settled(*m));
        // The rowids of the first pages and the page by them, then the count (with the last
        // pages, which are counted from the end), the last pages and the order of all rowids once.
        QCOMPARE(log.all, (QStringList{QStringLiteral("SELECT rowid FROM \"t\" ORDER BY \"n\" DESC, rowid DESC LIMIT 12500"),
                                       QStringLiteral("SELECT rowid, * FROM \"t\" WHERE rowid IN (…)"),
                                       QStringLiteral("SELECT COUNT(*) FROM (SELECT rowid, * FROM \"t\")"),
                                       QStringLiteral("SELECT rowid FROM \"t\" ORDER BY \"n\" ASC, rowid ASC LIMIT 12500"),
                                       QStringLiteral("SELECT rowid FROM \"t\" ORDER BY \"n\" DESC, rowid DESC")}));
        QCOMPARE(m->current_page(), 0);
        // Descending on n puts the largest value, 1001, first.
        QCOMPARE(cell(*m, 0, 2).toString(), QStringLiteral("1001"));
        // The other direction is the recorded order reversed: no new order is read.
        log = {};
        // The other direction reuses the recorded order reversed: no order statement, one page
        // read, and 1 comes first.
        m->sort(2, Qt::AscendingOrder);
        QVERIFY(settled(*m));
        QCOMPARE(log.order_queries(), 0);
        QCOMPARE(log.page_queries(), 1);
        QCOMPARE(cell(*m, 0, 2).toString(), QStringLiteral("1"));
        // The filter on name "r100" also matches r1000 and r1001, so three rows remain, in
        // ascending n.
        m->set_filter(1, QStringLiteral("r100"));  // r100, r1000, r1001
        QVERIFY(settled(*m));
        const auto rows = m->get_all_rows();
        QCOMPARE(rows.size(), size_t(3));
        // get_all_rows() gives each row's column values without the rowid, here 100, 'r100', 100.
        QCOMPARE(rows[0], (std::vector<SqlValue>{100, QStringLiteral("r100"), 100}));
        QCOMPARE(rows[2][2], SqlValue(1001));
    }

    // An edit sends a parameterised UPDATE by rowid and reads the row back, emits data_modified
    // and dataChanged once each, and leaves no transaction open. The column's INTEGER affinity
    // turns the typed "77" into the integer 77.
    void edit_writes_and_commits()
    {
        make_numbered(3);
        auto m = open(QStringLiteral("t"));
        QSignalSpy modified(m.get(), &TableModel::data_modified);
        QSignalSpy changed(m.get(), &QAbstractItemModel::dataChanged);
        log = {};
        QVERIFY(m->setData(m->index(1, 2), QStringLiteral("77")));
        // The write, then the row read back as it is stored.
        QCOMPARE(log.all, (QStringList{QStringLiteral("UPDATE \"t\" SET \"n\" = ? WHERE rowid = ?"),
                                       QStringLiteral("SELECT rowid, * FROM \"t\" WHERE rowid = ?")}));
        QCOMPARE(modified.count(), 1);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!db->in_transaction());
        // Affinity of the column decides the stored type.
        QCOMPARE(scalar(QStringLiteral("SELECT n FROM t WHERE id = 2")), SqlValue(77));
        QVERIFY(m->can_undo());

        // Same text again: nothing written, no undo entry.
        QVERIFY(!m->setData(m->index(0, 1), QStringLiteral("r1")));
        QCOMPARE(log.writes(), 1);
        // undo_last() reverts the single entry and returns its message; afterwards nothing is left
        // to undo.
        QVERIFY(m->undo_last().startsWith(QStringLiteral("Änderung in \"n\"")));
        QVERIFY(!m->can_undo());
        // Roles other than edit, and read-only models, refuse.
        QVERIFY(!m->setData(m->index(0, 1), QStringLiteral("x"), Qt::DisplayRole));
        // A second model on the same table, opened read-only: cells are not editable and setData
        // refuses.
        auto ro = open(QStringLiteral("t"), PAGE_SIZE_DEFAULT, true);
        QVERIFY(!(ro->flags(ro->index(0, 1)) & Qt::ItemIsEditable));
        QVERIFY(!ro->setData(ro->index(0, 1), QStringLiteral("x")));
    }

    // Opening the plain editor on a cell and leaving it hands back the cell's own text.
    void unchanged_editor_text_keeps_the_stored_value_data()
    {
        QTest::addColumn<QString>("column_ddl");
        QTest::addColumn<QString>("literal");
        QTest::newRow("integer, no affinity") << "v" << "42";
        QTest::newRow("real, no affinity") << "v" << "2.5";
        QTest::newRow("real in an INTEGER column") << "v INTEGER" << "3.5";
        QTest::newRow("blob") << "v BLOB" << "x'00ff27'";
        QTest::newRow("blob, no affinity") << "v" << "x'41'";
    }
    // For each stored value, the EditRole text written back unchanged causes no write, no signal
    // and no undo entry, and the stored value keeps its type. This holds even where the text alone
    // would be stored differently, such as a real in an INTEGER column or a blob.
    void unchanged_editor_text_keeps_the_stored_value()
    {
        QFETCH(QString, column_ddl);
        QFETCH(QString, literal);
        exec(QStringLiteral("CREATE TABLE t (") + column_ddl + QLatin1Char(')'));
        exec(QStringLiteral("INSERT INTO t VALUES (") + literal + QLatin1Char(')'));
        const SqlValue before = scalar(QStringLiteral("SELECT v FROM t"));
        auto m = open(QStringLiteral("t"));
        QSignalSpy modified(m.get(), &TableModel::data_modified);
        log = {};
        const QString text = cell(*m, 0, 0, Qt::EditRole).toString();
        QVERIFY(!m->setData(m->index(0, 0), text));
        QCOMPARE(log.writes(), 0);
        QCOMPARE(modified.count(), 0);
        QVERIFY(!m->can_undo());
        QCOMPARE(scalar(QStringLiteral("SELECT v FROM t")), before);
        QCOMPARE(cell(*m, 0, 0, Qt::EditRole).toString(), text);

        // A changed text is still written as text, and SQLite's affinity decides.
        QVERIFY(m->setData(m->index(0, 0), QStringLiteral("7")));
        QCOMPARE(log.writes(), 1);
    }

    // A number typed with a decimal comma is stored as that number, by an edit and by a new row.
    void decimal_comma_is_the_number_data()
    {
        // Each row gives a declared type, the typed text, and the stored type and value that must
        // result. A decimal comma counts only in numeric types, with points as thousands groups:
        // "1.234,56" → 1234.56. A single point without a comma is a decimal point: "1.234" →
        // 1.234. "1,2,3" and the misplaced group in "12.34,5" stay text. An INTEGER column keeps
        // 20.5 as real but stores "20,00" as the integer 20.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored_type");
        QTest::addColumn<QString>("stored");  // the stored value as SQLite writes it
        QTest::addColumn<QString>("shown");  // as the cell shows it after the edit: the stored value
        QTest::newRow("REAL") << "REAL" << "20,50" << "real" << "20.5" << "20.5";
        QTest::newRow("INTEGER, fraction") << "INTEGER" << "20,50" << "real" << "20.5" << "20.5";
        QTest::newRow("INTEGER, whole") << "INTEGER" << "20,00" << "integer" << "20" << "20";
        QTest::newRow("negative, blanks around") << "REAL" << " -0,5 " << "real" << "-0.5" << "-0.5";
        QTest::newRow("groups of thousands") << "NUMERIC" << "1.234,56" << "real" << "1234.56" << "1234.56";
        QTest::newRow("millions") << "REAL" << "-1.234.567,5" << "real" << "-1234567.5" << "-1234567.5";
        QTest::newRow("millions without a comma") << "INTEGER" << "1.234.567" << "integer" << "1234567" << "1234567";
        QTest::newRow("one point is a decimal point") << "REAL" << "1.234" << "real" << "1.234" << "1.234";
        QTest::newRow("DECIMAL(10,2)") << "DECIMAL(10,2)" << "3,5" << "real" << "3.5" << "3.5";
        QTest::newRow("DOUBLE") << "DOUBLE" << "7,25" << "real" << "7.25" << "7.25";
        QTest::newRow("point as before") << "REAL" << "20.50" << "real" << "20.5" << "20.5";
        QTest::newRow("TEXT keeps the comma") << "TEXT" << "20,50" << "text" << "20,50" << "20,50";
        QTest::newRow("VARCHAR keeps the comma") << "VARCHAR(10)" << "20,50" << "text" << "20,50" << "20,50";
        QTest::newRow("no type keeps the comma") << "" << "20,50" << "text" << "20,50" << "20,50";
        QTest::newRow("a list is no number") << "REAL" << "1,2,3" << "text" << "1,2,3" << "1,2,3";
        QTest::newRow("misplaced group") << "REAL" << "12.34,5" << "text" << "12.34,5" << "12.34,5";
    }
    // The same typed text goes through both paths, an edit of row id 1 and a new row that becomes
    // id 2, and both must store the same value.
    void decimal_comma_is_the_number()
    {
        QFETCH(QString, type);
        QFETCH(QString, typed);
        QFETCH(QString, stored_type);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v ") + type + QLatin1Char(')'));
        exec(QStringLiteral("INSERT INTO t (v) VALUES (1)"));
        auto m = open(QStringLiteral("t"));
        QVERIFY(m->setData(m->index(0, 1), typed));
        // The new row stays pending until commit_pending_row() inserts it.
        m->add_empty_row();
        QVERIFY(m->setData(m->index(1, 1), typed));
        QVERIFY(m->commit_pending_row());
        QVERIFY(errors.isEmpty());
        // typeof() gives the storage class and CAST(… AS TEXT) the value as SQLite writes it, for
        // the edited and the inserted row alike.
        for (const int id : {1, 2}) {
            QCOMPARE(scalar(QStringLiteral("SELECT typeof(v) FROM t WHERE id = ?"), Params{id}).to_text(), stored_type);
            QCOMPARE(scalar(QStringLiteral("SELECT CAST(v AS TEXT) FROM t WHERE id = ?"), Params{id}).to_text(), stored);
        }
        QCOMPARE(cell(*m, 0, 1).toString(), shown);
    }

    // Each row gives a column, a failing value for row 1 and a valid edit of row 2 made first. The
    // failures: NOT NULL with empty text, which stores NULL; UNIQUE with the value row 2 just
    // took; text for the INTEGER PRIMARY KEY; a reference to key 99, which is absent from p.
    void failed_edits_keep_everything_data()
    {
        QTest::addColumn<QString>("column_ddl");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("good");  // a valid edit of row 2 made first
        QTest::addColumn<QString>("message");
        QTest::newRow("not null") << "a TEXT NOT NULL" << 1 << "" << "c" << "Pflichtfeld darf nicht leer sein";
        QTest::newRow("unique") << "a TEXT UNIQUE" << 1 << "c" << "c" << "Eindeutigkeit verletzt";
        QTest::newRow("wrong type for key") << "a TEXT" << 0 << "abc" << "c" << "mismatch";
        QTest::newRow("foreign key") << "a INTEGER REFERENCES p(k)" << 1 << "99" << "1" << "Fremdschlüssel";
    }
    // After a failed edit: exactly one error holding the row's message, the cell unchanged, no
    // data_modified, no open transaction, and an undo history of only the good edit. The reload
    // confirms the file kept the old value.
    void failed_edits_keep_everything()
    {
        QFETCH(QString, column_ddl);
        QFETCH(int, column);
        QFETCH(QString, value);
        QFETCH(QString, good);
        QFETCH(QString, message);
        // p holds keys 1 and 2, so the good edit "1" satisfies the reference and "99" breaks it.
        exec(QStringLiteral("CREATE TABLE p (k INTEGER PRIMARY KEY)"));
        exec(QStringLiteral("INSERT INTO p VALUES (1), (2)"));
        exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, ") + column_ddl + QLatin1Char(')'));
        exec(QStringLiteral("INSERT INTO t VALUES (1, 1), (2, 2)"));
        auto m = open(QStringLiteral("t"));
        QVERIFY(m->setData(m->index(1, 1), good));
        const QString before = cell(*m, 0, column).toString();
        QSignalSpy modified(m.get(), &TableModel::data_modified);
        // Column 0 is the id column, so the "wrong type for key" row edits the key itself.
        QVERIFY(!m->setData(m->index(0, column), value));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(message, Qt::CaseInsensitive), qPrintable(errors.first()));
        QCOMPARE(cell(*m, 0, column).toString(), before);
        QCOMPARE(modified.count(), 0);
        // No transaction is left open to lock out other writers.
        QVERIFY(!db->in_transaction());
        // The undo history holds only the good edit.
        QVERIFY(!m->undo_last().isEmpty());
        QVERIFY(!m->can_undo());
        m->reload();
        QVERIFY(settled(*m));
        QCOMPARE(cell(*m, 0, column).toString(), before);
    }

    // Another connection holds the write lock with BEGIN IMMEDIATE and never lets go while the
    // write waits. With a 50 ms busy timeout the edit fails quickly, and its error mentions the
    // lock ("gesperrt").
    void locked_database_keeps_value()
    {
        exec(QStringLiteral("CREATE TABLE t (a TEXT)"));
        exec(QStringLiteral("INSERT INTO t VALUES ('alt')"));
        auto m = open(QStringLiteral("t"));
        DatabaseManager other;
        other.open(db->filepath());
        db->set_busy_timeout(50);  // the lock is never released while the write waits
        other.execute(QStringLiteral("BEGIN IMMEDIATE"));
        // The owner hears of the waiting write (the datasheet shows the wait cursor).
        QList<bool> writing;
        // The observer is told true when the write starts waiting and false when it ends, even on
        // failure.
        m->set_write_observer([&](bool w) { writing << w; });
        QVERIFY(!m->setData(m->index(0, 0), QStringLiteral("neu")));
        QCOMPARE(writing, (QList<bool>{true, false}));
        // Reading goes on beside the other program's write lock.
        m->sort(0, Qt::DescendingOrder);
        QVERIFY(settled(*m));
        // Rolled back only after the checks above, so the lock was held during both the write and
        // the sort.
        other.rollback();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(QStringLiteral("gesperrt")), qPrintable(errors.first()));
        QCOMPARE(cell(*m, 0, 0).toString(), QStringLiteral("alt"));
        QVERIFY(!db->in_transaction());
        other.close();
        QCOMPARE(scalar(QStringLiteral("SELECT a FROM t")), SqlValue("alt"));
    }

    // The row shows what the file holds after the write: triggers of the table may change
    // more than the edited cell, on the edit and on its undo.
    void triggers_changes_show_after_edit_and_undo_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("edited");  // the row's display texts after the edit
        QTest::addColumn<QStringList>("undone");  // and after its undo
        QTest::newRow("stamp of the last change")
            << "CREATE TRIGGER stamp AFTER UPDATE OF name ON t BEGIN "
               "UPDATE t SET last_update = 'geändert ' || NEW.name WHERE id = NEW.id; END"
            << 1 << "neu" << QStringList{"1", "neu", "1", "geändert neu"} << QStringList{"1", "alt", "1", "geändert alt"};
        QTest::newRow("value put right by the trigger")
            << "CREATE TRIGGER clamp AFTER UPDATE OF n ON t WHEN NEW.n < 0 BEGIN UPDATE t SET n = 0 WHERE id = NEW.id; END"
            << 2 << "-5" << QStringList{"1", "alt", "0", "∅ NULL"} << QStringList{"1", "alt", "1", "∅ NULL"};
        QTest::newRow("new key, stamp read by it")
            << "CREATE TRIGGER stamp AFTER UPDATE OF id ON t BEGIN "
               "UPDATE t SET last_update = 'von ' || OLD.id WHERE id = NEW.id; END"
            << 0 << "7" << QStringList{"7", "alt", "1", "von 1"} << QStringList{"1", "alt", "1", "von 7"};
    }
    // After a write the whole row is read back, so columns changed by a trigger show too. Worked
    // for the clamp row: typed -5, the trigger sets n to 0 and the cell shows 0; the undo writes
    // 1, which the trigger leaves alone. In the new-key row, id 1 → 7 stamps 'von 1', and the undo
    // 7 → 1 stamps 'von 7'.
    void triggers_changes_show_after_edit_and_undo()
    {
        QFETCH(QString, trigger);
        QFETCH(int, column);
        QFETCH(QString, typed);
        QFETCH(QStringList, edited);
        QFETCH(QStringList, undone);
        exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, n INTEGER, last_update TEXT)"));
        exec(QStringLiteral("INSERT INTO t (name, n) VALUES ('alt', 1)"));
        exec(trigger);
        auto m = open(QStringLiteral("t"));
        const auto shown = [&m] {
            QStringList row;
            for (int c = 0; c < m->columnCount(); ++c) row << cell(*m, 0, c).toString();
            return row;
        };
        // One dataChanged covering columns 0 to the last: the repaint spans the whole row.
        QSignalSpy changed(m.get(), &QAbstractItemModel::dataChanged);
        QVERIFY(m->setData(m->index(0, column), typed));
        QVERIFY(errors.isEmpty());
        QCOMPARE(shown(), edited);
        // The whole row is repainted, not only the edited cell.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().column(), 0);
        QCOMPARE(changed.first().at(1).toModelIndex().column(), m->columnCount() - 1);
        // The undo also reads the row back, so trigger effects of the undo show, as the new-key
        // row's stamp proves.
        QVERIFY(!m->undo_last().isEmpty());
        QCOMPARE(shown(), undone);
        // What a fresh read of the file shows.
        m->reload();
        QVERIFY(settled(*m));
        QCOMPARE(shown(), undone);
    }

    // previous is the SQL literal of the old value; shown is how the undo message quotes it. Text
    // goes in single quotes; with a single quote inside, double quotes are used; with both, single
    // quotes with \' inside. Tab, backslash and newline are escaped. NULL and numbers are
    // unquoted.
    void undo_texts_data()
    {
        QTest::addColumn<QString>("previous");  // SQL literal
        QTest::addColumn<QString>("shown");
        QTest::newRow("null") << "NULL" << "NULL";
        QTest::newRow("text") << "'abc'" << "'abc'";
        QTest::newRow("text with quote") << "'O''Brien'" << "\"O'Brien\"";
        QTest::newRow("text with both quotes") << "'a''\"b'" << "'a\\'\"b'";
        QTest::newRow("control characters") << "'a' || char(9) || '\\' || char(10)" << "'a\\t\\\\\\n'";
        QTest::newRow("integer") << "7" << "7";
        QTest::newRow("real") << "2.5" << "2.5";
    }
    void undo_texts()
    {
        QFETCH(QString, previous);
        QFETCH(QString, shown);
        exec(QStringLiteral("CREATE TABLE t (v)"));
        // The literal is pasted into the INSERT, so the control-character row stores the text that
        // char(9) and char(10) build.
        exec(QStringLiteral("INSERT INTO t VALUES (") + previous + QLatin1Char(')'));
        auto m = open(QStringLiteral("t"));
        const SqlValue before = scalar(QStringLiteral("SELECT v FROM t"));
        QVERIFY(m->setData(m->index(0, 0), QStringLiteral("neu")));
        // Made after the edit, so the spy counts only the data_modified of the undo.
        QSignalSpy modified(m.get(), &TableModel::data_modified);
        QCOMPARE(m->undo_last(), QStringLiteral("Änderung in \"v\" rückgängig gemacht (Wert: ") + shown + ")");
        QCOMPARE(modified.count(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT v FROM t")), before);
        // An empty history gives an empty message.
        QCOMPARE(m->undo_last(), QString());
    }

    // 51 edits set the value 1 … 51. The history keeps UNDO_LIMIT entries, so undoing all of them
    // stops at 1: the oldest edit, 0 → 1, was dropped.
    void undo_history_keeps_fifty()
    {
        exec(QStringLiteral("CREATE TABLE t (v INTEGER)"));
        exec(QStringLiteral("INSERT INTO t VALUES (0)"));
        auto m = open(QStringLiteral("t"));
        for (int i = 1; i <= 51; ++i) QVERIFY(m->setData(m->index(0, 0), QString::number(i)));
        int undone = 0;
        while (m->can_undo()) {
            QVERIFY(!m->undo_last().isEmpty());
            ++undone;
        }
        QCOMPARE(undone, UNDO_LIMIT);
        // The first edit (0 → 1) was dropped: its row stays at 1.
        QCOMPARE(scalar(QStringLiteral("SELECT v FROM t")), SqlValue(1));
        QCOMPARE(cell(*m, 0, 0).toString(), QStringLiteral("1"));
    }

    // The undo reverts row 1 in the file while page 1 is shown. No dataChanged is emitted and the
    // shown rows stay as they were.
    void undo_on_another_page()
    {
        make_numbered(600);
        auto m = open(QStringLiteral("t"));
        QVERIFY(m->setData(m->index(0, 1), QStringLiteral("neu")));
        m->next_page();
        QVERIFY(settled(*m));
        const QString first = cell(*m, 0, 1).toString();
        QSignalSpy changed(m.get(), &QAbstractItemModel::dataChanged);
        QCOMPARE(m->undo_last(), QStringLiteral("Änderung in \"name\" rückgängig gemacht (Wert: 'r1')"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(cell(*m, 0, 1).toString(), first);
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM t WHERE id = 1")), SqlValue("r1"));
    }

    // The table has no INTEGER PRIMARY KEY, so SQLite may hand out a deleted rowid again. Deleting
    // the edited row (rowid 2) drops its history; the new row then gets rowid 2, and undo_last()
    // returns empty instead of overwriting it.
    void undo_never_hits_another_row()
    {
        // Without INTEGER PRIMARY KEY a freed rowid is handed out again.
        exec(QStringLiteral("CREATE TABLE t (a TEXT)"));
        exec(QStringLiteral("INSERT INTO t VALUES ('x'), ('y')"));
        auto m = open(QStringLiteral("t"));
        QVERIFY(m->setData(m->index(1, 0), QStringLiteral("y2")));
        QVERIFY(m->delete_rows({1}));
        QVERIFY(settled(*m));
        QVERIFY(!m->can_undo());
        m->add_empty_row();
        QVERIFY(m->setData(m->index(1, 0), QStringLiteral("neu")));
        QVERIFY(m->commit_pending_row());
        QCOMPARE(m->get_rowid(1), std::optional<qint64>(2));
        QVERIFY(m->undo_last().isEmpty());
        QCOMPARE(scalar(QStringLiteral("SELECT a FROM t WHERE rowid = 2")), SqlValue("neu"));

        // A reload (after a rebuild or import elsewhere) drops the history.
        QVERIFY(m->setData(m->index(0, 0), QStringLiteral("x2")));
        QVERIFY(m->can_undo());
        m->reload();
        QVERIFY(!m->can_undo());
    }

    // A column named rowid hides SQLite's own row id under that name. Both rows hold 'same', and
    // only the second row's a changes, as the reference read in _rowid_ order shows.
    void rowid_column_does_not_hide_rows()
    {
        exec(QStringLiteral("CREATE TABLE t (rowid TEXT, a TEXT)"));
        exec(QStringLiteral("INSERT INTO t VALUES ('same', 'eins'), ('same', 'zwei')"));
        auto m = open(QStringLiteral("t"));
        QCOMPARE(m->columnCount(), 2);
        QCOMPARE(cell(*m, 0, 0).toString(), QStringLiteral("same"));
        QVERIFY(m->setData(m->index(1, 1), QStringLiteral("drei")));
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(a, ',') FROM (SELECT a FROM t ORDER BY _rowid_)")),
                 SqlValue("eins,drei"));
    }

    // add_empty_row() adds at most one pending row; a second call adds nothing, so 2 rows become
    // 3. The pending row has its own background, tooltip and the next row number.
    void phantom_row_without_input_disappears()
    {
        make_numbered(2);
        auto m = open(QStringLiteral("t"));
        QSignalSpy removed(m.get(), &QAbstractItemModel::rowsRemoved);
        m->add_empty_row();
        m->add_empty_row();  // only one phantom row
        QCOMPARE(m->rowCount(), 3);
        QCOMPARE(cell(*m, 2, 1, Qt::BackgroundRole).value<QBrush>().color(), QColor(QStringLiteral("#FFF9C4")));
        QCOMPARE(cell(*m, 2, 1, Qt::ToolTipRole).toString(),
                 QStringLiteral("Neue Zeile: Pflichtfelder ausfüllen, dann Zeile verlassen."));
        QCOMPARE(m->headerData(2, Qt::Vertical).toLongLong(), 3);
        // Only empty input: committing writes nothing, removes the row with one rowsRemoved, and
        // still returns true.
        QVERIFY(m->setData(m->index(2, 1), QString()));  // only an empty input
        log = {};
        QVERIFY(m->commit_pending_row());
        QCOMPARE(log.all.size(), 0);
        QCOMPARE(m->rowCount(), 2);
        QCOMPARE(removed.count(), 1);
        // With no pending row left, committing has nothing to store and returns true.
        QVERIFY(m->commit_pending_row());  // nothing left to store
    }

    // Required are the NOT NULL columns without a default, Name and Ort, while Land is covered by
    // its default. Text of only blanks does not fill a required column, so Ort counts as missing.
    // The commit writes nothing, reports both names, marks their cells, and keeps the filled
    // Notiz.
    void phantom_row_missing_required()
    {
        exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, Name TEXT NOT NULL, Ort TEXT NOT NULL, "
                            "Land TEXT NOT NULL DEFAULT 'DE', Notiz TEXT)"));
        auto m = open(QStringLiteral("t"));
        QSignalSpy incomplete(m.get(), &TableModel::pending_row_incomplete);
        m->add_empty_row();
        QVERIFY(m->setData(m->index(0, 2), QStringLiteral("   ")));
        QVERIFY(m->setData(m->index(0, 4), QStringLiteral("Hallo")));
        log = {};
        QVERIFY(!m->commit_pending_row());
        QCOMPARE(log.writes(), 0);
        QCOMPARE(incomplete.count(), 1);
        QCOMPARE(incomplete.first().first().toStringList(), (QStringList{QStringLiteral("Name"), QStringLiteral("Ort")}));
        QCOMPARE(cell(*m, 0, 1, Qt::BackgroundRole).value<QBrush>().color(), QColor(QStringLiteral("#FFCDD2")));
        QCOMPARE(cell(*m, 0, 1, Qt::ToolTipRole).toString(), QStringLiteral("Pflichtfeld 'Name' muss ausgefüllt werden."));
        QCOMPARE(cell(*m, 0, 4).toString(), QStringLiteral("Hallo"));
        QCOMPARE(cell(*m, 0, 4, Qt::ForegroundRole).value<QBrush>().color(), QColor(QStringLiteral("#37474F")));
        // Filling a marked cell clears its mark.
        QVERIFY(m->setData(m->index(0, 1), QStringLiteral("Anna")));
        QCOMPARE(cell(*m, 0, 1, Qt::BackgroundRole).value<QBrush>().color(), QColor(QStringLiteral("#FFF9C4")));
        QVERIFY(m->has_pending_row());
        // Discarding drops the pending row without any write.
        m->discard_pending_row();
        QCOMPARE(m->rowCount(), 0);
        QCOMPARE(log.writes(), 0);
    }

    // 500 rows fill page 0, so the pending row is index 500. The INSERT names only the filled
    // columns, and no count is read: the cached total grows to 501. The row is not inserted again
    // (one rowsInserted), and reading it back fills in the key, 501.
    void phantom_row_is_inserted_without_count()
    {
        make_numbered(500);
        auto m = open(QStringLiteral("t"));
        QSignalSpy inserted(m.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy counted(m.get(), &TableModel::row_count_changed);
        m->add_empty_row();
        QCOMPARE(inserted.count(), 1);
        QVERIFY(m->setData(m->index(500, 1), QStringLiteral("neu")));
        QVERIFY(m->setData(m->index(500, 2), QStringLiteral("5")));
        log = {};
        QVERIFY(m->commit_pending_row());
        QCOMPARE(log.all.first(), QStringLiteral("INSERT INTO \"t\" (\"name\", \"n\") VALUES (?, ?)"));
        QCOMPARE(log.count_queries(), 0);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(m->rowCount(), 501);
        QVERIFY(!m->has_pending_row());
        QCOMPARE(m->total_rows(), 501);
        QCOMPARE(counted.last().first().toLongLong(), 501);
        QCOMPARE(m->get_rowid(500), std::optional<qint64>(501));
        QCOMPARE(cell(*m, 500, 0).toString(), QStringLiteral("501"));  // read back: key filled in
        QCOMPARE(cell(*m, 500, 2).toString(), QStringLiteral("5"));
        // The cached count grew as well: paging reads no count.
        m->next_page();
        QVERIFY(settled(*m));
        QCOMPARE(log.count_queries(), 0);
        QCOMPARE(m->page_count(), 2);
    }

    // The insert breaks UNIQUE: one error, the pending row is dropped, the totals stay 1, and no
    // transaction is left open.
    void failed_insert_drops_the_row()
    {
        exec(QStringLiteral("CREATE TABLE t (a TEXT UNIQUE)"));
        exec(QStringLiteral("INSERT INTO t VALUES ('x')"));
        auto m = open(QStringLiteral("t"));
        m->add_empty_row();
        QVERIFY(m->setData(m->index(1, 0), QStringLiteral("x")));
        QVERIFY(!m->commit_pending_row());
        QCOMPARE(errors.size(), 1);
        QVERIFY(!m->has_pending_row());
        QCOMPARE(m->rowCount(), 1);
        QCOMPARE(m->total_rows(), 1);
        QVERIFY(!db->in_transaction());
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM t")), SqlValue(1));
    }

    // The pending row is kept when paging: page 1 holds rows 501 … 600 plus the pending row, 101
    // in all.
    void phantom_row_follows_paging()
    {
        make_numbered(600);
        auto m = open(QStringLiteral("t"));
        m->add_empty_row();
        QVERIFY(m->setData(m->index(500, 1), QStringLiteral("offen")));
        m->next_page();
        QVERIFY(settled(*m));
        QCOMPARE(m->rowCount(), 101);
        QCOMPARE(cell(*m, 100, 1).toString(), QStringLiteral("offen"));
    }

    // 502 rows. Deleting only the pending row (index 500) sends nothing, and an empty list
    // succeeds. Deleting indices 0 and 2 (rowids 1 and 3) sends one DELETE with a placeholder per
    // rowid and takes the total from the recorded order: 500, no count.
    void delete_rows_cases()
    {
        make_numbered(502);
        auto m = open(QStringLiteral("t"));
        // Only the phantom row: no statement.
        m->add_empty_row();
        log = {};
        QVERIFY(m->delete_rows({500}));
        QCOMPARE(log.all.size(), 0);
        QVERIFY(!m->has_pending_row());
        QVERIFY(m->delete_rows({}));

        QSignalSpy modified(m.get(), &TableModel::data_modified);
        QVERIFY(m->delete_rows({0, 2}));
        QCOMPARE(log.all.first(), QStringLiteral("DELETE FROM \"t\" WHERE rowid IN (?, ?)"));
        QVERIFY(settled(*m));
        // The count follows the recorded order: no new count.
        QCOMPARE(log.count_queries(), 0);
        QCOMPARE(modified.count(), 1);
        QCOMPARE(m->get_rowid(0), std::optional<qint64>(2));
        QCOMPARE(m->total_rows(), 500);
        // Ids 1 and 3 are gone, so the first three left are 2, 4, 5.
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(id) FROM (SELECT id FROM t LIMIT 3)")), SqlValue("2,4,5"));
    }

    // With 501 rows, page 1 holds one row. Deleting it leaves one page, and the model goes back to
    // page 0 with 500 rows.
    void delete_last_page_goes_back()
    {
        make_numbered(501);
        auto m = open(QStringLiteral("t"));
        m->go_to_page(1);
        QVERIFY(settled(*m));
        QCOMPARE(m->rowCount(), 1);
        QVERIFY(m->delete_rows({0}));
        QVERIFY(settled(*m));
        QCOMPARE(m->page_count(), 1);
        QCOMPARE(m->current_page(), 0);
        QCOMPARE(m->rowCount(), 500);
    }

    // A WITHOUT ROWID table has no rowid to address rows by: the model is read-only and reads
    // pages by LIMIT and OFFSET. It adds no pending row, and deleting fails with the shown error,
    // while whole-table reads still work.
    void without_rowid_is_read_only()
    {
        exec(QStringLiteral("CREATE TABLE w (k TEXT PRIMARY KEY, v TEXT) WITHOUT ROWID"));
        exec(QStringLiteral("INSERT INTO w VALUES ('a', '1')"));
        auto m = open(QStringLiteral("w"));
        QVERIFY(m->is_readonly());
        QCOMPARE(log.all.filter(QStringLiteral("LIMIT")).first(), QStringLiteral("SELECT * FROM \"w\" LIMIT 500 OFFSET 0"));
        QCOMPARE(cell(*m, 0, 0).toString(), QStringLiteral("a"));
        QVERIFY(!(m->flags(m->index(0, 0)) & Qt::ItemIsEditable));
        QCOMPARE(m->get_rowid(0), std::nullopt);
        m->add_empty_row();
        QVERIFY(!m->has_pending_row());
        QVERIFY(!m->delete_rows({0}));
        QCOMPARE(errors, QStringList{QStringLiteral("Diese Tabelle ist schreibgeschützt (WITHOUT ROWID).")});
        QCOMPARE(m->get_all_rows().front(), (std::vector<SqlValue>{"a", "1"}));
    }

    // A view is opened read-only. Its count wraps "SELECT * FROM \"v\"", and stream_all_rows()
    // returns a function that fills the given row and returns true while rows remain.
    void views_read_whole_rows()
    {
        make_numbered(3);
        exec(QStringLiteral("CREATE VIEW v AS SELECT name, n * 2 AS d FROM t"));
        auto m = open(QStringLiteral("v"), PAGE_SIZE_DEFAULT, true);
        QCOMPARE(m->columnCount(), 2);
        QCOMPARE(m->rowCount(), 3);
        QCOMPARE(cell(*m, 2, 1).toString(), QStringLiteral("6"));
        QVERIFY(log.all.contains(QStringLiteral("SELECT COUNT(*) FROM (SELECT * FROM \"v\")")));
        QCOMPARE(m->get_all_rows().size(), size_t(3));
        std::vector<SqlValue> row;
        auto next = m->stream_all_rows();
        QVERIFY(next(row));
        QCOMPARE(row, (std::vector<SqlValue>{"r1", 2}));
    }

    // The table is replaced by one holding only id. The reload then drops the filter and the sort
    // on n, a column that no longer exists, and counts the 3 rows anew.
    void reload_follows_structure_changes()
    {
        make_numbered(3);
        auto m = open(QStringLiteral("t"));
        m->set_filter(2, QStringLiteral("1"));
        QVERIFY(settled(*m));
        m->sort(2, Qt::DescendingOrder);
        QVERIFY(settled(*m));
        exec(QStringLiteral("CREATE TABLE t2 (id INTEGER PRIMARY KEY)"));
        exec(QStringLiteral("INSERT INTO t2 SELECT id FROM t"));
        exec(QStringLiteral("DROP TABLE t"));
        exec(QStringLiteral("ALTER TABLE t2 RENAME TO t"));
        m->reload();
        QVERIFY(settled(*m));
        QCOMPARE(m->columnCount(), 1);
        QCOMPARE(m->filter_column(), std::nullopt);
        QCOMPARE(m->sort_column(), std::nullopt);
        QCOMPARE(m->total_rows(), 3);
        QVERIFY(errors.isEmpty());
    }

    // With the connection closed the schema cannot be read. The reload reports one error with that
    // prefix and shows no columns, schema() keeps the previous result, and whole-table reads
    // return nothing.
    void schema_read_failure()
    {
        make_numbered(3);
        auto m = open(QStringLiteral("t"));
        db->close();
        m->reload();
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.first().startsWith(QStringLiteral("Schema konnte nicht gelesen werden: Keine Datenbank geöffnet.")));
        QCOMPARE(m->columnCount(), 0);
        QVERIFY(m->schema().has_value());  // the previous schema stays
        QVERIFY(m->get_all_rows().empty());
        // Reopened at the same path, so cleanup() closes an open connection as in every other
        // slot.
        db->open(db.path(QStringLiteral("test.db")));
    }

    // Sorted descending on n, the export starts with row 1200. The pending row is left out, and
    // the stream yields exactly the rows of get_all_rows(), in the same order.
    void export_stream_matches_all_rows()
    {
        make_numbered(1200);
        auto m = open(QStringLiteral("t"));
        m->sort(2, Qt::DescendingOrder);
        QVERIFY(settled(*m));
        m->add_empty_row();  // not part of an export
        const auto all = m->get_all_rows();
        QCOMPARE(all.size(), size_t(1200));
        QCOMPARE(all.front(), (std::vector<SqlValue>{1200, QStringLiteral("r1200"), 1200}));
        auto next = m->stream_all_rows();
        std::vector<SqlValue> row;
        size_t n = 0;
        while (next(row)) {
            QCOMPARE(row, all[n]);
            ++n;
        }
        QCOMPARE(n, all.size());
    }
    // some ("g1") matches g1, g10, g11 and g12, 4 of the 13 groups; most ("g") matches every
    // group. readers sets how many connections the model reads on.
    void pages_match_order_by_sql_data()
    {
        QTest::addColumn<QString>("column");  // empty: no sort
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QString>("filter");  // on grp; empty: none
        QTest::addColumn<int>("readers");     // connections the model reads on
        const QString some = QStringLiteral("g1");  // g1, g10, g11, g12
        const QString most = QStringLiteral("g");
        QTest::newRow("unsorted") << "" << false << "" << 4;
        QTest::newRow("unsorted, filtered") << "" << false << some << 4;
        QTest::newRow("text with many equal values") << "grp" << false << "" << 4;
        QTest::newRow("text descending, filtered") << "grp" << true << some << 4;
        QTest::newRow("integer with NULLs") << "n" << false << "" << 4;
        QTest::newRow("integer with NULLs descending") << "n" << true << "" << 4;
        QTest::newRow("real with NULLs, filtered") << "r" << false << some << 4;
        QTest::newRow("only NULLs") << "z" << true << "" << 4;
        QTest::newRow("one value") << "same" << false << some << 4;
        QTest::newRow("every kind of value") << "mixed" << true << "" << 4;
        QTest::newRow("every kind of value, filtered to most rows") << "mixed" << false << most << 4;
        QTest::newRow("every kind of value, one reader") << "mixed" << false << "" << 1;
        QTest::newRow("text descending, filtered, one reader") << "grp" << true << some << 1;
    }
    // 20000 rows give more than 4 pages. After the first load, compare_all_pages() visits every
    // page and must send no order, no count and no LIMIT: each page is read by rowids from the
    // recorded order. The reference queries run on db directly, not through the model, so they do
    // not appear in log.
    void pages_match_order_by_sql()
    {
        QFETCH(QString, column);
        QFETCH(bool, descending);
        QFETCH(QString, filter);
        QFETCH(int, readers);
        // Set before open(), so the model reads on that many connections from its first load.
        table_model_detail::set_reader_count(readers);
        make_sortable(20000);
        auto m = open(QStringLiteral("s"));
        if (!filter.isEmpty()) m->set_filter(1, filter);
        if (!column.isEmpty())
            m->sort(static_cast<int>(m->get_columns().indexOf(column)), descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        log = {};
        compare_all_pages(*m, QStringLiteral("s"), filter.isEmpty() ? QString() : QStringLiteral(" WHERE CAST(grp AS TEXT) LIKE ?"),
                          filter.isEmpty() ? std::vector<SqlValue>{} : std::vector<SqlValue>{QStringLiteral("%") + filter + QStringLiteral("%")});
        if (QTest::currentTestFailed()) return;
        QVERIFY(m->page_count() > 4);
        // Paging reads rows by rowid: no order, no count, no OFFSET again.
        QCOMPARE(log.order_queries(), 0);
        QCOMPARE(log.count_queries(), 0);
        QCOMPARE(log.all.filter(QStringLiteral(" LIMIT ")).size(), 0);
        QVERIFY(errors.isEmpty());
    }

    // rows is kept large, 60000 or 200000, so recording the order takes long and the sort has many
    // pages to visit while it is held.
    void every_page_comes_while_the_order_is_recorded_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QString>("filter");  // on grp; empty: none
        QTest::addColumn<int>("readers");
        QTest::addColumn<int>("rows");
        QTest::newRow("text descending, one reader") << "grp" << true << "" << 1 << 60000;
        QTest::newRow("text descending, four readers") << "grp" << true << "" << 4 << 60000;
        QTest::newRow("integer with NULLs, filtered") << "n" << false << "g1" << 4 << 200000;
        QTest::newRow("integer with NULLs descending") << "n" << true << "" << 4 << 60000;
    }
    // While the order of a sort is recorded (held here before it is read), every page asked
    // for comes: those near either end, page after page beyond the first pages read, and
    // pages in the middle, each against the SQL of its page.
    void every_page_comes_while_the_order_is_recorded()
    {
        // The hook holds the order-recording job while many pages are read, then releases it and
        // checks that the pages, including two edits made meanwhile, still match.
        QFETCH(QString, column);
        QFETCH(bool, descending);
        QFETCH(QString, filter);
        QFETCH(int, readers);
        QFETCH(int, rows);
        table_model_detail::set_reader_count(readers);
        make_sortable(rows);
        auto m = open(QStringLiteral("s"));
        const QString from = QStringLiteral(" FROM \"s\"") +
                             (filter.isEmpty() ? QString() : QStringLiteral(" WHERE CAST(grp AS TEXT) LIKE ?"));
        const std::vector<SqlValue> params =
            filter.isEmpty() ? std::vector<SqlValue>{} : std::vector<SqlValue>{QStringLiteral("%") + filter + QStringLiteral("%")};
        if (!filter.isEmpty()) {
            m->set_filter(1, filter);
            QVERIFY(settled(*m));
        }
        // The job that records the order of the sort, having sent the count and the last
        // pages, waits before it reads the order until the test lets it go.
        QSemaphore order_reached, order_may_go;
        std::atomic<bool> order_held{false};
        // The hook runs on a worker thread, since the test thread waits on order_reached while the
        // hook blocks; hence the atomic flag and semaphores. exchange(true) lets only the first
        // Order point block, so later jobs pass.
        table_model_detail::set_snapshot_hook([&](const table_model_detail::LoadJob&, table_model_detail::JobPoint point) {
            if (point != table_model_detail::JobPoint::Order || order_held.exchange(true)) return;
            order_reached.release();
            // The long timeout bounds the hold even if the test never releases.
            order_may_go.tryAcquire(1, 600000);  // released by the test, also when it fails
        });
        // Its destructor releases order_may_go on every exit, including an early return from a
        // failed QVERIFY, so the held worker is never left waiting.
        struct Release {
            QSemaphore& go;
            ~Release() { go.release(); }
        } release_on_failure{order_may_go};
        m->sort(static_cast<int>(m->get_columns().indexOf(column)), descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        while (m->page_loading()) QVERIFY(QSignalSpy(m.get(), &TableModel::loading_changed).wait(30000));
        QCOMPARE(m->shown_page(), 0);
        compare_shown_page(*m, from, params);
        const int last = m->page_count() - 1;
        // More than 100 pages, so the jumps below land beyond the first and last pages already
        // read.
        QVERIFY(last > 100);  // more than the first and last pages and a range each
        QVERIFY(order_reached.tryAcquire(1, 30000));
        // Delivers the results that reached the queue before the hold, the count and the last
        // pages, so page_count() and the checks below use them.
        QCoreApplication::sendPostedEvents();  // the count and the last pages, sent before
        QVERIFY(m->is_preparing());
        // Each page is read while the order is recorded: it sends its statements then and
        // comes while the order is still held.
        int sent_while_recorded = 0;
        // Counts statements sent while the model is still preparing. show() requires a nonzero
        // count, which proves each page was read during the hold and not after it.
        m->set_sql_observer([&](const QString&) {
            if (m->is_preparing()) ++sent_while_recorded;
        });
        const auto show = [&](int page) {
            sent_while_recorded = 0;
            m->go_to_page(page);
            while (m->page_loading()) QVERIFY(QSignalSpy(m.get(), &TableModel::loading_changed).wait(30000));
            QVERIFY(m->is_preparing());
            QVERIFY(sent_while_recorded > 0);
            QCOMPARE(m->shown_page(), page);
            compare_shown_page(*m, from, params);
        };
        // Near both ends, the middle and a third of the way, in an order that jumps back and
        // forth.
        for (const int page : {1, 2, last, last - 1, 7, last - 12, last / 2, last / 2 + 1, last / 2 - 1, last / 3}) {
            show(page);
            if (QTest::currentTestFailed()) return;
        }
        // Page after page from either end, past the pages read first.
        for (int page = 0; page <= 40; ++page) {
            show(page);
            if (QTest::currentTestFailed()) return;
        }
        for (int page = last; page >= last - 40; --page) {
            show(page);
            if (QTest::currentTestFailed()) return;
        }
        show(0);
        // Rows 3 and 4 of page 0 get grp 'a' and 'zz', moving them within a sort on grp or out of
        // its filter; the following pages must match the new state.
        QVERIFY(m->setData(m->index(3, 1), QStringLiteral("a")));
        QVERIFY(m->setData(m->index(4, 1), QStringLiteral("zz")));
        show(1);
        show(0);
        show(last / 2);
        if (QTest::currentTestFailed()) return;
        QVERIFY(m->is_preparing());
        // Lets the order job go; settled() then waits until the whole load is done.
        order_may_go.release();
        QVERIFY(settled(*m));
        QCOMPARE(m->total_rows(), scalar(QStringLiteral("SELECT COUNT(*)") + from, Params(params)).to_int());
        // The order recorded meanwhile holds the edits as well.
        for (const int page : {0, 1, last / 2, last}) {
            m->go_to_page(page);
            QVERIFY(settled(*m));
            compare_shown_page(*m, from, params);
        }
        QVERIFY(errors.isEmpty());
    }

    // before_order leaves the writes running while the order is still being read; readers 0 means
    // as many as the hardware has; rows sets the table size.
    void writes_keep_pages_exact_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<bool>("filtered");
        QTest::addColumn<bool>("before_order");  // write while the order is still being read
        QTest::addColumn<int>("readers");        // 0: as many as the hardware has
        QTest::addColumn<int>("rows");
        QTest::newRow("text") << "grp" << false << false << false << 0 << 2000;
        QTest::newRow("text, filtered") << "grp" << true << true << false << 0 << 2000;
        QTest::newRow("every kind of value") << "mixed" << false << false << false << 0 << 2000;
        QTest::newRow("unsorted, filtered") << "" << false << true << false << 0 << 2000;
        QTest::newRow("text, during the order") << "grp" << false << false << true << 0 << 2000;
        QTest::newRow("filtered, during the order") << "n" << true << true << true << 0 << 2000;
        QTest::newRow("text, during the order, in pieces") << "grp" << false << false << true << 4 << 8000;
        QTest::newRow("filtered, during the order, in pieces") << "n" << true << true << true << 4 << 8000;
    }
    // Page size 100: 2000 rows give 20 pages, 8000 rows give 80. Each phase applies filter and
    // sort again, writes, then checks every page. Where the column is empty, grp stands in as the
    // column to edit.
    void writes_keep_pages_exact()
    {
        QFETCH(QString, column);
        QFETCH(bool, descending);
        QFETCH(bool, filtered);
        QFETCH(bool, before_order);
        QFETCH(int, readers);
        QFETCH(int, rows);
        table_model_detail::set_reader_count(readers);
        make_sortable(rows);
        auto m = open(QStringLiteral("s"), 100);
        const int grp = 1;
        // Waits for the load only when writes are meant to follow it; with before_order the edits
        // below run while the order is still recorded.
        const auto again = [&] {
            if (filtered) m->set_filter(grp, QStringLiteral("g1"));
            if (!column.isEmpty())
                m->sort(static_cast<int>(m->get_columns().indexOf(column)), descending ? Qt::DescendingOrder : Qt::AscendingOrder);
            if (!before_order) QVERIFY(settled(*m));
        };
        const auto check = [&] {
            compare_all_pages(*m, QStringLiteral("s"), filtered ? QStringLiteral(" WHERE CAST(grp AS TEXT) LIKE ?") : QString(),
                              filtered ? std::vector<SqlValue>{QStringLiteral("%g1%")} : std::vector<SqlValue>{});
        };
        const int sort_col = column.isEmpty() ? grp : static_cast<int>(m->get_columns().indexOf(column));

        // Edits of the sort and the filter column move the row (or take it out of the filter).
        again();
        m->go_to_page(3);
        QVERIFY(settled(*m));
        // Sorting again by the current column and direction returns to page 0, so the indices
        // below address the first rows.
        m->sort(m->sort_column().value_or(sort_col), m->sort_order());  // page 0 again
        if (!before_order) QVERIFY(settled(*m));
        // Row 5 gets a new sort value, row 6 leaves the filter "g1" with 'zz', and row 7 gets
        // another sort value.
        QVERIFY(m->setData(m->index(5, sort_col), QStringLiteral("a")));
        QVERIFY(m->setData(m->index(6, grp), QStringLiteral("zz")));
        QVERIFY(m->setData(m->index(7, sort_col), QStringLiteral("12")));
        check();
        if (QTest::currentTestFailed()) return;
        // Undo puts the row back where it belongs.
        again();
        // Two undos revert the two newest of the three edits, and their rows go back where the
        // order puts them.
        QVERIFY(!m->undo_last().isEmpty());
        QVERIFY(!m->undo_last().isEmpty());
        check();
        if (QTest::currentTestFailed()) return;
        // A new row and deleted rows.
        again();
        m->add_empty_row();
        QVERIFY(m->setData(m->index(m->rowCount() - 1, grp), QStringLiteral("g10")));
        // When grp is the sort column, n is set as well, so the new row has a value in a second
        // sorted column.
        QVERIFY(m->setData(m->index(m->rowCount() - 1, sort_col == grp ? 2 : sort_col), QStringLiteral("3")));
        QVERIFY(m->commit_pending_row());
        // Indices of the shown page: its first two rows and row 50.
        QVERIFY(m->delete_rows({0, 1, 50}));
        check();
        if (QTest::currentTestFailed()) return;
        // A new key: the row takes another rowid and keeps it for its next edits and undo.
        again();
        QVERIFY(settled(*m));
        // Changing the INTEGER PRIMARY KEY changes the rowid: get_rowid(2) becomes 90000, and the
        // next edit writes to that row. Two undos restore grp and then the old key, so the row is
        // back at its first rowid.
        const qint64 moved = *m->get_rowid(2);
        QVERIFY(m->setData(m->index(2, 0), QStringLiteral("90000")));
        QCOMPARE(m->get_rowid(2), std::optional<qint64>(90000));
        QVERIFY(m->setData(m->index(2, grp), QStringLiteral("g1x")));
        QCOMPARE(scalar(QStringLiteral("SELECT grp FROM s WHERE id = 90000")), SqlValue("g1x"));
        QVERIFY(!m->undo_last().isEmpty());
        QVERIFY(!m->undo_last().isEmpty());
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM s WHERE id = ?"), Params{moved}), SqlValue(1));
        check();
        QVERIFY(errors.isEmpty());
    }

    // Ties in the sort column need a second key. A WITHOUT ROWID table uses its primary key k. For
    // the view, the term 1 is SQLite's ordinal for the first result column, k again.
    void tables_without_rowid_break_ties_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("tie_break");  // after the sort column, in its direction
        QTest::newRow("without rowid") << "w" << "\"k\"";
        QTest::newRow("view") << "v" << "1";
    }
    // Keys are i × 7919 % 1103 for i = 1 … 1100. Since 1103 is prime and 7919 % 1103 = 198, every
    // key is distinct; i = 1 gives 198. g has three values, so nearly every sort value is a tie.
    void tables_without_rowid_break_ties()
    {
        QFETCH(QString, object);
        QFETCH(QString, tie_break);
        exec(QStringLiteral("CREATE TABLE w (k INTEGER PRIMARY KEY, g TEXT) WITHOUT ROWID"));
        exec(QStringLiteral("INSERT INTO w WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 1100) "
                            "SELECT i * 7919 % 1103, 'g' || (i % 3) FROM c"));
        exec(QStringLiteral("CREATE VIEW v AS SELECT k, g FROM w"));
        auto m = open(object, PAGE_SIZE_DEFAULT, true);
        // Both directions over three pages: 500, 500 and 100 rows.
        for (const bool desc : {false, true}) {
            m->sort(1, desc ? Qt::DescendingOrder : Qt::AscendingOrder);
            const QString dir = desc ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
            for (int page = 0; page < 3; ++page) {
                m->go_to_page(page);
                QVERIFY(settled(*m));
                const std::vector<Row> expected =
                    db->fetch_all(QStringLiteral("SELECT * FROM ") + object + QStringLiteral(" ORDER BY g") + dir +
                                      QStringLiteral(", ") + tie_break + dir + QStringLiteral(" LIMIT 500 OFFSET ?"),
                                  Params{page * 500});
                // The model's page holds as many rows as the reference page, and each first cell
                // equals it in order.
                QCOMPARE(m->loaded_rows(), static_cast<int>(expected.size()));
                for (int r = 0; r < m->loaded_rows(); ++r)
                    QCOMPARE(cell(*m, r, 0).toString(), expected[static_cast<size_t>(r)][0].to_text());
            }
        }
        QCOMPARE(m->total_rows(), 1100);
        QVERIFY(errors.isEmpty());
    }

    // Sorts where every row ties in the sort column, or no sort at all, so the order rests on
    // rowid alone.
    void pieces_read_one_snapshot_data()
    {
        QTest::addColumn<QString>("column");  // empty: no sort
        QTest::addColumn<bool>("descending");
        QTest::newRow("unsorted") << "" << false;
        QTest::newRow("all values equal") << "same" << false;
        QTest::newRow("all values equal, descending") << "same" << true;
    }
    // 4 readers and 20000 rows. At two of every three Snapshot points of a job, another connection
    // commits a move of the lowest id to a new highest one. A job whose pieces took their
    // snapshots in different states would lose that row or show it twice; compare_all_pages() then
    // finds the gap.
    void pieces_read_one_snapshot()
    {
        QFETCH(QString, column);
        QFETCH(bool, descending);
        table_model_detail::set_reader_count(4);
        make_sortable(20000);
        auto m = open(QStringLiteral("s"));
        QVERIFY(settled(*m));
        // Two times out of three that the connections of a job take their snapshots, another
        // program commits in between: it moves the row with the lowest rowid (first in the order) to a
        // new highest one (last). Pieces read in two states would lose that row.
        const QString path = db->filepath();
        std::atomic<int> calls{0};
        table_model_detail::set_snapshot_hook([&](const table_model_detail::LoadJob&, table_model_detail::JobPoint point) {
            // calls counts every Snapshot point; the modulo skips the third one of each three.
            if (point != table_model_detail::JobPoint::Snapshot || calls++ % 3 == 2) return;
            DatabaseManager other;
            other.open(path);
            other.execute(QStringLiteral("UPDATE s SET id = (SELECT max(id) + 1 FROM s) WHERE id = (SELECT min(id) FROM s)"));
            other.commit();
            other.close();
        });
        if (column.isEmpty())
            m->reload();
        else
            m->sort(static_cast<int>(m->get_columns().indexOf(column)), descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        const bool done = settled(*m);
        // Cleared before the check, so the loads of compare_all_pages() cause no further moves.
        table_model_detail::set_snapshot_hook({});
        QVERIFY(done);
        QVERIFY(calls > 0);
        compare_all_pages(*m, QStringLiteral("s"));
    }

    // A second thread keeps moving the lowest id to a new highest one and committing, as long as
    // the rounds run. Every committed state holds 40000 rows, so each round must show that total
    // and no rowid twice on its page.
    void pieces_read_one_state_while_another_program_writes()
    {
        table_model_detail::set_reader_count(4);
        make_sortable(40000);
        auto m = open(QStringLiteral("s"));
        // Another program moves one row after the other from the lowest rowid to a new highest
        // one: every committed state has the same rows, but pieces read at different moments
        // would see a row twice or not at all.
        std::atomic<bool> stop{false};
        std::atomic<int> moved{0};
        const QString path = db->filepath();
        std::thread writer([&] {
            DatabaseManager other;
            other.open(path);
            while (!stop) {
                other.execute(QStringLiteral("UPDATE s SET id = (SELECT max(id) + 1 FROM s) WHERE id = (SELECT min(id) FROM s)"));
                other.commit();
                ++moved;
            }
            other.close();
        });
        for (int round = 0; round < 6; ++round) {
            // Rounds cycle through columns 1 … 3 (grp, n, r) and alternate the direction, so each
            // round records a new order.
            m->sort(round % 3 + 1, round % 2 ? Qt::DescendingOrder : Qt::AscendingOrder);
            QVERIFY(settled(*m));
            QCOMPARE(m->total_rows(), 40000);
            std::set<qint64> ids;
            for (int r = 0; r < m->loaded_rows(); ++r) ids.insert(m->get_rowid(r).value_or(-1));
            QCOMPARE(static_cast<int>(ids.size()), m->loaded_rows());
        }
        // Stops and joins the writer before moved is read, so its last connection is closed when
        // the slot ends.
        stop = true;
        writer.join();
        QVERIFY(moved > 0);
        QVERIFY(errors.isEmpty());
    }

    // Another connection deletes a quarter of the rows, renames some groups and adds two rows,
    // then commits. After a reload every page must match the new state.
    void refresh_after_another_program_wrote()
    {
        make_sortable(1500);
        auto m = open(QStringLiteral("s"), 200);
        m->sort(1, Qt::AscendingOrder);
        QVERIFY(settled(*m));
        DatabaseManager other;
        other.open(db->filepath());
        other.execute(QStringLiteral("DELETE FROM s WHERE id % 4 = 0"));
        other.execute(QStringLiteral("UPDATE s SET grp = 'a' || grp WHERE id % 7 = 0"));
        other.execute(QStringLiteral("INSERT INTO s (grp) VALUES ('g5'), ('a0')"));
        other.commit();
        other.close();
        m->reload();
        compare_all_pages(*m, QStringLiteral("s"));
        QVERIFY(errors.isEmpty());
    }

    // With a write pending on the shared connection, the order, the search and the count are
    // read by the workers (the committed state); only rows by their rowids are read on the
    // shared connection, so that their values show the pending changes.
    void pending_transaction_sorts_on_the_readers_data()
    {
        QTest::addColumn<bool>("filtered");
        QTest::newRow("sorted") << false;
        QTest::newRow("sorted and filtered") << true;
    }
    // A BEGIN left open on the shared connection negates n for ids above 1000. Order, count and
    // search run on the readers against the committed state, while rows are read by rowid on the
    // shared connection, so values show as pending. Filtered on "r1": r1, r10 … r19, r100 … r199
    // and r1000 … r1200 make 1 + 10 + 100 + 201 = 312 rows.
    void pending_transaction_sorts_on_the_readers()
    {
        QFETCH(bool, filtered);
        make_numbered(1200);
        exec(QStringLiteral("CREATE VIEW tv AS SELECT * FROM t"));
        auto m = open(QStringLiteral("t"));
        QCOMPARE(m->committed_view(), TableModel::CommittedView::None);
        db->execute(QStringLiteral("BEGIN"));
        db->execute(QStringLiteral("UPDATE t SET n = -n WHERE id > 1000"));
        QStringList shared;  // the statements run on the shared connection
        // A non-capturing lambda converts to the plain function pointer sqlite3_trace_v2 takes;
        // the list travels as the context pointer. sqlite3_expanded_sql returns text with the
        // bound values filled in, which must be freed with sqlite3_free.
        const auto trace = [](unsigned, void* log, void* stmt, void*) {
            char* text = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
            static_cast<QStringList*>(log)->append(QString::fromUtf8(text));
            sqlite3_free(text);
            return 0;
        };
        // SQLITE_TRACE_STMT reports each statement as it starts on the shared connection;
        // statements of the readers' connections are not traced.
        sqlite3_trace_v2(db->raw_connection(), SQLITE_TRACE_STMT, trace, &shared);
        // Off again however the test ends: the log goes with it.
        const std::unique_ptr<sqlite3, void (*)(sqlite3*)> untrace(
            db->raw_connection(), [](sqlite3* c) { sqlite3_trace_v2(c, 0, nullptr, nullptr); });
        if (filtered) m->set_filter(1, QStringLiteral("r1"));
        m->sort(2, Qt::AscendingOrder);
        QVERIFY(settled(*m));
        m->go_to_page(m->page_count() - 1);
        QVERIFY(settled(*m));
        // The rows in the order of the committed state (r1200 last), their values as pending.
        QCOMPARE(cell(*m, m->loaded_rows() - 1, 1).toString(), QStringLiteral("r1200"));
        QCOMPARE(cell(*m, m->loaded_rows() - 1, 2).toString(), QStringLiteral("-1200"));
        QCOMPARE(m->total_rows(), filtered ? qint64(312) : qint64(1200));
        QCOMPARE(m->committed_view(), TableModel::CommittedView::Order);
        QVERIFY(!shared.isEmpty());
        for (const QString& statement : shared) {
            QVERIFY2(!statement.contains(QLatin1String("ORDER BY")), qPrintable(statement));
            QVERIFY2(!statement.contains(QLatin1String("COUNT(")), qPrintable(statement));
            QVERIFY2(!statement.contains(QLatin1String("LIKE")), qPrintable(statement));
        }
        // A view is read whole by the workers: the committed rows.
        auto view = open(QStringLiteral("tv"));
        shared.clear();
        view->sort(2, Qt::DescendingOrder);
        QVERIFY(settled(*view));
        QCOMPARE(cell(*view, 0, 2).toString(), QStringLiteral("1200"));
        QCOMPARE(view->committed_view(), TableModel::CommittedView::Rows);
        for (const QString& statement : shared) QVERIFY2(!statement.contains(QLatin1String("\"tv\"")), qPrintable(statement));

        // Once the transaction is over, a reload reads the state everyone sees.
        db->commit();
        m->reload();
        QVERIFY(settled(*m));
        QCOMPARE(m->committed_view(), TableModel::CommittedView::None);
        m->go_to_page(0);
        QVERIFY(settled(*m));
        QCOMPARE(cell(*m, 0, 2).toString(), QStringLiteral("-1200"));
        QVERIFY(errors.isEmpty());
    }

    // A table made in the pending transaction is not in the committed state: read as the
    // shared connection sees it.
    void table_of_a_pending_transaction_is_read_on_the_shared_connection()
    {
        // The table exists only inside the open transaction, so readers on other connections
        // cannot see it. The model reads it on the shared connection, without errors, and sorts by
        // name as text, so 'r9' comes first descending, before 'r10'.
        make_numbered(10);
        db->execute(QStringLiteral("BEGIN"));
        db->execute(QStringLiteral("CREATE TABLE neu AS SELECT * FROM t"));
        auto m = open(QStringLiteral("neu"));
        m->sort(1, Qt::DescendingOrder);
        QVERIFY(settled(*m));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
        QCOMPARE(m->total_rows(), qint64(10));
        QCOMPARE(cell(*m, 0, 1).toString(), QStringLiteral("r9"));
        // Rolling back drops the table and closes the transaction before cleanup().
        db->rollback();
    }

    // With 200000 rows the order is still being read right after sort(). Destroying the model must
    // close its reader connection. Closing db afterwards then deletes the -wal file, which happens
    // only when no other connection still has the file open.
    void closing_while_the_order_is_read_closes_its_connection()
    {
        make_sortable(200000);
        auto m = open(QStringLiteral("s"));
        m->sort(1, Qt::DescendingOrder);
        QVERIFY(m->is_preparing());
        m.reset();
        // The last connection removes the write-ahead log when it closes.
        const QString path = db->filepath();
        db->close();
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
        // Reopened for cleanup(), which closes it again.
        db->open(path);
    }

    // printf with '%.*c' repeats the character 100000 times in SQLite; zeroblob gives 100000 zero
    // bytes.
    void long_values_are_cut_for_display_data()
    {
        QTest::addColumn<QString>("literal");
        QTest::addColumn<QString>("start");
        QTest::newRow("text") << "printf('%.*c', 100000, 'x')" << "xxx";
        QTest::newRow("blob") << "zeroblob(100000)" << "b'\\x00";
    }
    // The display is cut to at most 301 characters ending in "…", while EditRole and the tooltip
    // carry the full value_text().
    void long_values_are_cut_for_display()
    {
        QFETCH(QString, literal);
        QFETCH(QString, start);
        exec(QStringLiteral("CREATE TABLE t (v)"));
        exec(QStringLiteral("INSERT INTO t VALUES (") + literal + QLatin1Char(')'));
        auto m = open(QStringLiteral("t"));
        const QString shown = cell(*m, 0, 0).toString();
        QVERIFY(shown.startsWith(start));
        QVERIFY(shown.endsWith(QStringLiteral("…")));
        QVERIFY2(shown.size() <= 301, qPrintable(QString::number(shown.size())));
        const QString whole = value_text(scalar(QStringLiteral("SELECT v FROM t")));
        QCOMPARE(cell(*m, 0, 0, Qt::EditRole).toString(), whole);
        QCOMPARE(cell(*m, 0, 0, Qt::ToolTipRole).toString(), whole);
    }
};

// Runs every private slot with a QCoreApplication, which provides the event loop that
// QSignalSpy::wait and the posted results need.
QTEST_GUILESS_MAIN(TestTableModel)
#include "test_table_model.moc"
