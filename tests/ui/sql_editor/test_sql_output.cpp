/*
 * Qt Test suite for the output side of SqlEditorView: the bar chart, CSV and XLSX exports, saving
 * a result as a table, saving the SQL, the Python tab and course snippets. Before each test, init
 * clears the dialog seam and starts a fresh temporary database. Each test then creates the view
 * directly or lazily through run(). Every dialog an action opens is answered from a queue filled
 * beforehand with push_reply or push_handler, in the order the dialogs appear, and cleanup fails
 * if any queued answer was left unused. Checks read widgets by object name through the editor_test
 * helpers and compare status texts, emitted signals and database contents.
 */
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QTextCursor>
#include <memory>
#include <set>

#include "app/main_window.h"
#include "sql_editor/sql_snippets.h"
#include "support/python_finder.h"
#include "support/test_db.h"
#include "support/widget_helpers.h"
#include "ui/sql_editor/chart_view.h"
#include "ui/common/dialog_seam.h"
#include "ui/sql_editor/sql_editor.h"
#include "ui/sql_editor/sql_editor_driver.h"
#include "ui/sql_editor/sql_widgets.h"

namespace {

// Accepts the chart dialog after choosing the value column (the first numeric one when empty).
dialog_seam::Handler chart_dialog(const QString& value_column = QString())
{
    // The lambda captures value_column by value, so the text outlives this call. Its return value,
    // the dialog's result code, becomes the seam's answer for that dialog.
    return [value_column](const dialog_seam::Request& r) {
        QDialog* d = r.dialog;
        // With an empty value_column the combo box keeps the column the dialog preselected.
        if (!value_column.isEmpty())
            d->findChild<QComboBox*>(QStringLiteral("chart_value_column"))->setCurrentText(value_column);
        d->accept();
        return QVariant(d->result());
    };
}

// Reads the whole file as UTF-8 and splits on CRLF, dropping empty pieces, so a trailing CRLF adds
// no empty last line. An unreadable file yields an empty list, which makes the callers' size
// checks fail rather than crash.
QStringList file_lines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

}  // namespace

// One TempDatabase serves every test; the view is owned here, built lazily by run() or replaced
// outright by tests that need constructor arguments.
class TestSqlOutput : public QObject {
    Q_OBJECT

    test_db::TempDatabase db;
    std::unique_ptr<SqlEditorView> view;

    // Writes through execute_committed so the data is committed before the view reads it.
    void exec(const QString& sql) { test_db::execute_committed(*db, sql); }
    // The recursive CTE counts i from 1 to rows and inserts one row per i: name is 'n' plus i % 3,
    // wert is i / 2.0, and notiz is 'x' plus i. For example, i = 1 gives n1, 0.5, x1, and i = 5000
    // gives n2, 2500.0. Names repeat in three groups, while notiz is unique per row.
    void fill(int rows)
    {
        exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, wert REAL, notiz TEXT)"));
        exec(QStringLiteral("INSERT INTO t (name, wert, notiz) WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                            "FROM c WHERE i < %1) SELECT 'n' || (i % 3), i / 2.0, 'x' || i FROM c")
                 .arg(rows));
    }
    // The first call creates the view; later calls reuse it, so widgets and chart state carry over
    // between runs in one test.
    SqlEditorView* run(const QString& sql)
    {
        if (!view) view = std::make_unique<SqlEditorView>(*db);
        view->set_sql(sql);
        editor_test::run(*view);
        return view.get();
    }
    template <typename T>
    T* part(const char* name) const
    {
        return editor_test::part<T>(*view, name);
    }
    void click(const char* button) const { editor_test::click(*view, button); }
    // TestHook invokes commands directly, which reaches code paths whose buttons are disabled.
    SqlEditorView::TestHook hook() const { return SqlEditorView::TestHook(*view); }
    QTabWidget* tabs() const { return editor_test::output_tabs(*view); }
    BarChartWidget* chart() const { return part<BarChartWidget>("bar_chart"); }
    QSplitter* splitter() const { return part<QSplitter>("sql_splitter"); }
    QPushButton* chart_png() const { return part<QPushButton>("sql_chart_png"); }
    QString chart_note() const { return editor_test::label(*view, "sql_chart_note")->text(); }
    QPlainTextEdit* python_code() const { return part<QPlainTextEdit>("sql_python_code"); }
    QString status() const { return editor_test::label(*view, "sql_status")->text(); }
    // Returns an empty text when no dialog has been requested yet.
    QString last_title() const { return dialog_seam::requests().isEmpty() ? QString() : dialog_seam::requests().last().title; }
    // Checks whether the chart tab is visible, not whether it is the current tab.
    bool chart_shown() const { return tabs()->isTabVisible(tabs()->indexOf(part<QWidget>("sql_chart_panel"))); }
    bool table_exists(const QString& name)
    {
        return test_db::scalar(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name = ?", {name}).to_int() == 1;
    }

private slots:
    // Scripted mode is switched on once for the whole test case, so dialogs take queued answers
    // instead of waiting for input.
    void initTestCase() { dialog_seam::set_scripted(true); }
    void init()
    {
        dialog_seam::clear();
        db.start(QStringLiteral("kurs.db"));
        configure_sql_snippet_dirs({});
    }
    // A nonzero count means a test queued more answers than its dialogs consumed. The view is
    // destroyed and deferred deletions processed before the database is cleared.
    void cleanup()
    {
        QCOMPARE(dialog_seam::pending_replies(), 0);
        view.reset();
        ui_test::process_deletes();
        db.clear();
        configure_sql_snippet_dirs({});
    }

    // ---- bar chart ----

    void group_by_drawn_and_saved_as_png()
    {
        // Thirty rows fall into the three name groups n0, n1 and n2, ten rows each, hence three
        // bars from three loaded rows.
        fill(30);
        run(QStringLiteral("SELECT name, COUNT(*) AS anzahl, SUM(wert) AS summe FROM t GROUP BY name"));
        // A real size and a shown window give the splitter actual pane sizes to compare.
        view->resize(900, 1000);
        view->show();
        dialog_seam::push_handler(chart_dialog(QStringLiteral("summe")));
        click("sql_chart");
        QVERIFY(chart_shown());
        QCOMPARE(tabs()->currentWidget(), part<QWidget>("sql_chart_panel"));
        // While the chart is shown, the first splitter pane is expected to be smaller than the
        // second; a later run without a chart expects them equal again.
        QVERIFY(splitter()->sizes().value(0) < splitter()->sizes().value(1));
        QCOMPARE(chart()->items().size(), size_t(3));
        QCOMPARE(chart()->items()[0].label, QStringLiteral("n0"));
        QCOMPARE(chart_note(), QStringLiteral("3 Balken aus 3 geladenen Zeilen"));
        QCOMPARE(editor_test::label(*view, "sql_chart_title")->text(), QStringLiteral("Balkendiagramm"));
        QVERIFY(chart_png()->isEnabled());
        QCOMPARE(status(), QStringLiteral("Balkendiagramm erstellt."));

        const QString png = db.path(QStringLiteral("diagramm.png"));
        // The spy records the emitted status_message separately from the text in the status label.
        QSignalSpy messages(view.get(), &SqlEditorView::status_message);
        // The queued path answers the file dialog, and the request's dir field carries the
        // suggested file name.
        dialog_seam::push_reply(png);
        click("sql_chart_png");
        QCOMPARE(dialog_seam::requests().last().title, QStringLiteral("Diagramm als PNG speichern"));
        QCOMPARE(dialog_seam::requests().last().dir, QStringLiteral("sql_diagramm.png"));
        const QImage image(png);
        // The exported image has a fixed 1400 by 900 size, independent of the 900 by 1000 widget.
        QCOMPARE(image.size(), QSize(1400, 900));
        std::set<QRgb> colours;
        // Sampling every fifth pixel in both directions and finding more than ten distinct colours
        // shows the image is not blank.
        for (int y = 0; y < image.height(); y += 5)
            for (int x = 0; x < image.width(); x += 5) colours.insert(image.pixel(x, y));
        QVERIFY(colours.size() > 10);
        QCOMPARE(messages.first().first().toString(), QStringLiteral("Diagramm exportiert: diagramm.png"));

        // A folder that cannot take the file is reported; nothing else changes.
        dialog_seam::push_reply(db.path(QStringLiteral("fehlt/diagramm.png")));
        // Two answers are queued: the path into a folder that does not exist, then OK for the
        // error box that follows.
        dialog_seam::push_reply(int(QMessageBox::Ok));
        click("sql_chart_png");
        QCOMPARE(last_title(), QStringLiteral("Exportfehler"));
        QCOMPARE(dialog_seam::requests().last().text, QStringLiteral("Das Diagramm konnte nicht als PNG gespeichert werden."));

        // A new run without a chart request is expected to hide and empty the chart, disable PNG
        // export and even out the splitter.
        run(QStringLiteral("SELECT 1 AS a, 2 AS b"));
        QVERIFY(!chart_shown());
        QVERIFY(chart()->items().empty());
        QVERIFY(!chart_png()->isEnabled());
        QCOMPARE(splitter()->sizes().value(0), splitter()->sizes().value(1));
    }

    // Each row pairs a query with the title of the dialog that refuses to draw it.
    void chart_refusals_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("title");
        QTest::newRow("no rows") << "SELECT name, wert FROM t WHERE 0" << "Kein Ergebnis";
        QTest::newRow("one column") << "SELECT wert FROM t" << "Zu wenige Spalten";
        QTest::newRow("no numbers") << "SELECT name, notiz FROM t" << "Keine numerische Wertespalte";
        // After fill(31), notiz is unique per row, so this query would give 31 bars; the question
        // is expected here, while 30 bars elsewhere ask nothing.
        QTest::newRow("many bars") << "SELECT notiz, wert FROM t" << "Viele Balken";
    }
    void chart_refusals()
    {
        QFETCH(QString, sql);
        QFETCH(QString, title);
        fill(31);
        run(sql);
        // For many bars, the chart dialog is accepted first and the follow-up question is answered
        // with button 1.
        if (title == QLatin1String("Viele Balken")) {
            dialog_seam::push_handler(chart_dialog());
            dialog_seam::push_reply(1);  // "Nein"
        } else {
            dialog_seam::push_reply(int(QMessageBox::Ok));
        }
        // A query with no rows leaves the chart button disabled, so the command is called through
        // the hook.
        if (title == QLatin1String("Kein Ergebnis"))
            hook().create_bar_chart();  // the button stays disabled without a loaded row
        else
            click("sql_chart");
        QCOMPARE(last_title(), title);
        QVERIFY(!chart_shown());
        QVERIFY(chart()->items().empty());
    }

    void chart_notes_name_what_is_missing()
    {
        // Only 30 of the 12001 rows pass the filter. CASE yields a value only for odd ids, so 15
        // rows have a number and 15 are skipped, which the note reports.
        fill(12001);
        // NULL values are skipped; 30 bars ask nothing; one loaded page leaves rows out.
        run(QStringLiteral("SELECT notiz, CASE WHEN id % 2 THEN wert END FROM t WHERE id <= 30"));
        dialog_seam::push_handler(chart_dialog());
        click("sql_chart");
        QCOMPARE(chart_note(), QStringLiteral("15 Balken aus 30 geladenen Zeilen | 15 Zeile(n) ohne Zahlenwert übersprungen"));

        run(QStringLiteral("SELECT notiz, wert FROM t WHERE id <= 30"));
        dialog_seam::push_handler(chart_dialog());  // 30 bars ask nothing
        click("sql_chart");
        QCOMPARE(chart()->items().size(), size_t(30));

        // Without a filter only the first page of 5000 rows is loaded, and result_has_more is
        // true. Answer 0 accepts drawing 5000 bars.
        run(QStringLiteral("SELECT notiz, wert FROM t"));
        QVERIFY(hook().result_has_more());
        dialog_seam::push_handler(chart_dialog());
        dialog_seam::push_reply(0);  // "Ja" to 5000 bars
        click("sql_chart");
        QCOMPARE(chart_note(),
                 QStringLiteral("5000 Balken aus 5000 geladenen Zeilen | weitere Ergebniszeilen vorhanden, nicht im Diagramm"));
        // Loading more rows after drawing is expected to hide the chart.
        click("sql_load_more");
        QVERIFY(!chart_shown());
    }

    // ---- exports and the table ----

    void exports_write_the_loaded_rows_in_statement_order()
    {
        // 12001 rows but a loaded page of 5000, so the CSV holds the header plus 5000 lines.
        fill(12001);
        run(QStringLiteral("SELECT id, name, wert FROM t ORDER BY id"));
        // Emitting sectionClicked sorts the grid by name on screen only; the file must keep the
        // ORDER BY id order.
        editor_test::grid(*view)->horizontalHeader()->sectionClicked(1);  // sorted on screen only
        const QString csv = db.path(QStringLiteral("ergebnis.csv"));
        // The handler picks the German format, which gives semicolon separators and decimal
        // commas, as in 1;n1;0,5.
        dialog_seam::push_handler(ui_test::choose_button(QStringLiteral("Deutsch (Komma)")));
        dialog_seam::push_reply(csv);
        click("sql_csv");
        QCOMPARE(dialog_seam::requests().last().title, QStringLiteral("Ergebnis als CSV speichern"));
        QCOMPARE(dialog_seam::requests().last().filter, QStringLiteral("CSV-Dateien (*.csv);;Alle Dateien (*)"));
        const QStringList lines = file_lines(csv);
        QCOMPARE(lines.size(), 5001);
        QCOMPARE(lines[0], QStringLiteral("id;name;wert"));
        QCOMPARE(lines[1], QStringLiteral("1;n1;0,5"));
        // Row 5000: 5000 % 3 is 2, so the name is n2, and 5000 / 2.0 is written as 2500,0.
        QCOMPARE(lines[5000], QStringLiteral("5000;n2;2500,0"));
        QCOMPARE(status(), QStringLiteral("CSV exportiert: ergebnis.csv"));

        const QString xlsx = db.path(QStringLiteral("ergebnis.xlsx"));
        dialog_seam::push_reply(xlsx);
        click("sql_xlsx");
        QCOMPARE(status(), QStringLiteral("Excel exportiert: ergebnis.xlsx"));
        // An external Python with openpyxl reads the workbook back. It prints the active sheet's
        // title, its row count, the first data cell and column 1 of row 5001.
        QProcess python;
        python.start(python_finder::python_with(QStringLiteral("openpyxl")),
                     {QStringLiteral("-c"), QStringLiteral("import openpyxl, sys\n"
                                                           "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                                           "print(ws.title, ws.max_row, ws.cell(2, 1).value, ws.cell(5001, 1).value)"),
                      xlsx});
        QVERIFY(python.waitForFinished(60000));
        // The output "SQL 5001 1 5000" means a sheet named SQL with a header plus 5000 rows, from
        // id 1 to id 5000.
        QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), QStringLiteral("SQL 5001 1 5000"));

        // A file that cannot be written is reported in "Exportfehler".
        dialog_seam::push_reply(db.path(QStringLiteral("fehlt/x.xlsx")));
        // OK answers the error box shown after the failed write.
        dialog_seam::push_reply(int(QMessageBox::Ok));
        click("sql_xlsx");
        QCOMPARE(last_title(), QStringLiteral("Exportfehler"));
    }

    void result_saved_as_table()
    {
        fill(12001);
        // Grouping gives three rows, and the unaliased count column keeps the name COUNT(*).
        run(QStringLiteral("SELECT name AS Name, COUNT(*) FROM t GROUP BY name"));
        QSignalSpy changed(view.get(), &SqlEditorView::schema_changed);
        // The name is answered with surrounding spaces; the table and the schema_changed signal
        // are expected to use the trimmed name. The dialog's items offer abfrage_ergebnis as the
        // default.
        dialog_seam::push_reply(QStringLiteral("  Zählung  "));
        click("sql_table");
        QCOMPARE(dialog_seam::requests().last().items, QStringList{QStringLiteral("abfrage_ergebnis")});
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toString(), QStringLiteral("Zählung"));
        QCOMPARE(status(), QStringLiteral("Tabelle \"Zählung\" aus Abfrage erstellt."));
        const std::vector<Row> info = db->fetch_all(QStringLiteral("PRAGMA table_info(\"Zählung\")"));
        QCOMPARE(info.size(), size_t(2));
        QCOMPARE(info[1]["name"].to_text(), QStringLiteral("COUNT(*)"));
        // An empty declared type shows the column was created without a type.
        QCOMPARE(info[1]["type"].to_text(), QString());
        // The three counts add up to 12001, because the aggregate query returns every group in one
        // page.
        QCOMPARE(test_db::scalar(*db, "SELECT SUM(\"COUNT(*)\") FROM \"Zählung\"").to_int(), 12001);

        // The loaded page is the snapshot: 5000 of 12001 rows.
        run(QStringLiteral("SELECT * FROM t"));
        dialog_seam::push_reply(QStringLiteral("seite"));
        click("sql_table");
        // Only the loaded page is copied, so the new table gets 5000 of the 12001 rows.
        QCOMPARE(test_db::scalar(*db, "SELECT COUNT(*) FROM seite").to_int(), 5000);
        QVERIFY(!db->in_transaction());
    }

    void taken_or_bad_table_names_change_nothing_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        // T differs only in case from the existing table t and is still expected to count as
        // taken.
        QTest::newRow("table name") << "SELECT 1 AS a" << "T" << "Name bereits vergeben";
        QTest::newRow("view name") << "SELECT 1 AS a" << "v" << "Name bereits vergeben";
        // A saved query's name also blocks the table name.
        QTest::newRow("saved query name") << "SELECT 1 AS a" << "gespeichert" << "Name bereits vergeben";
        // Duplicate column names pass the name check but fail when the table is created, which
        // gives a different dialog title.
        QTest::newRow("two columns of one name") << "SELECT 1 AS a, 2 AS a" << "doppelt" << "Fehler beim Tabellen-Erstellen";
    }
    void taken_or_bad_table_names_change_nothing()
    {
        QFETCH(QString, sql);
        QFETCH(QString, name);
        QFETCH(QString, title);
        fill(3);
        exec(QStringLiteral("CREATE VIEW v AS SELECT 1"));
        db->metadata().save_query(QStringLiteral("gespeichert"), QStringLiteral("SELECT 2"));
        // This snapshot of all schema names must be unchanged after the refusal.
        const QString before = test_db::scalar(*db, "SELECT group_concat(name) FROM sqlite_master").to_text();
        run(sql);
        QSignalSpy changed(view.get(), &SqlEditorView::schema_changed);
        dialog_seam::push_reply(name);
        dialog_seam::push_reply(int(QMessageBox::Ok));
        click("sql_table");
        QCOMPARE(last_title(), title);
        QVERIFY(changed.isEmpty());
        QCOMPARE(test_db::scalar(*db, "SELECT group_concat(name) FROM sqlite_master").to_text(), before);
        QVERIFY(!db->in_transaction());
    }

    void outputs_without_a_result_say_so()
    {
        // A fresh view that has never run has no result for any output command.
        view = std::make_unique<SqlEditorView>(*db);
        // Their buttons stay disabled until a run loaded rows.
        using Hook = SqlEditorView::TestHook;
        // Each pointer-to-member command is called through a new hook, and each one consumes one
        // queued OK.
        for (auto command : {&Hook::export_csv, &Hook::export_xlsx, &Hook::save_as_table, &Hook::create_bar_chart}) {
            dialog_seam::push_reply(int(QMessageBox::Ok));
            Hook hook(*view);
            (hook.*command)();
            QCOMPARE(last_title(), QStringLiteral("Kein Ergebnis"));
            QCOMPARE(dialog_seam::requests().last().text, QStringLiteral("Bitte zuerst eine SELECT-Abfrage ausführen."));
        }
    }

    // ---- saving the SQL ----

    void saving_a_new_editor_under_a_taken_name()
    {
        fill(1);
        db->metadata().save_query(QStringLiteral("Liste"), QStringLiteral("SELECT 2"),
                                  QStringLiteral("{\"tables\": []}"));
        view = std::make_unique<SqlEditorView>(*db, QStringLiteral("SELECT name FROM t"));
        QSignalSpy saved(view.get(), &SqlEditorView::query_saved);

        dialog_seam::push_reply(QStringLiteral("t"));
        dialog_seam::push_reply(int(QMessageBox::Ok));
        // save_view returns false when the name is refused and nothing is stored.
        QVERIFY(!view->save_view());
        QCOMPARE(last_title(), QStringLiteral("Name bereits vergeben"));

        dialog_seam::push_reply(QStringLiteral("Liste"));
        // Answer 1 cancels the replacement, so the stored query keeps its query-design state.
        dialog_seam::push_reply(1);  // "Abbrechen"
        QVERIFY(!view->save_view());
        QCOMPARE(last_title(), QStringLiteral("Abfrage ersetzen?"));
        QVERIFY(dialog_seam::requests().last().text.contains(QStringLiteral("Abfrageentwurf")));
        QVERIFY(db->metadata().get_saved_queries().front().qbe_state);
        QVERIFY(saved.isEmpty());

        dialog_seam::push_reply(QStringLiteral("Liste"));
        // Answer 0 replaces the query: its SQL is overwritten, its query-design state is cleared,
        // and query_saved fires once.
        dialog_seam::push_reply(0);  // "Ersetzen"
        QVERIFY(view->save_view());
        QCOMPARE(db->metadata().get_saved_queries().front().sql, QStringLiteral("SELECT name FROM t"));
        QVERIFY(!db->metadata().get_saved_queries().front().qbe_state);
        QCOMPARE(saved.size(), 1);
        // No answer is queued here, so a second save under the editor's own name must pass without
        // any dialog.
        QVERIFY(view->save_view());  // the name is the editor's now: no question
    }

    // ---- Python tab ----

    void python_tab_follows_the_text()
    {
        // Two statements make the example use executescript.
        view = std::make_unique<SqlEditorView>(*db, QStringLiteral("SELECT 1 AS eins;\nSELECT 2 AS zwei;"));
        QVERIFY(editor_test::show_active(*view));
        const int tab = tabs()->indexOf(part<QWidget>("sql_python_panel"));
        // The Python tab starts hidden, but its code is already generated.
        QVERIFY(!tabs()->isTabVisible(tab));
        QVERIFY(python_code()->toPlainText().contains(QStringLiteral("conn.executescript(SQL)")));
        QVERIFY(python_code()->toPlainText().contains(QStringLiteral("DB_PATH = '") + db->filepath() + "'"));
        QCOMPARE(editor_test::label(*view, "sql_python_title")->text(), QStringLiteral("Python-Code für Thonny"));

        // Ctrl+P toggles the tab; showing it also makes it current.
        editor_test::press(*view, Qt::Key_P, Qt::ControlModifier);
        QVERIFY(tabs()->isTabVisible(tab));
        QCOMPARE(tabs()->currentIndex(), tab);
        QCOMPARE(status(), QStringLiteral("Python-Tab eingeblendet."));

        // A selected part runs alone and its example replaces the script's until the next edit.
        QTextCursor cursor = editor_test::editor(*view)->textCursor();
        cursor.setPosition(0);
        // Characters 0 to 17 select exactly "SELECT 1 AS eins;", the first statement.
        cursor.setPosition(17, QTextCursor::KeepAnchor);
        editor_test::editor(*view)->setTextCursor(cursor);
        editor_test::run(*view);
        QVERIFY(python_code()->toPlainText().contains(QStringLiteral("SQL = \"\"\"SELECT 1 AS eins;\"\"\"")));
        QVERIFY(python_code()->toPlainText().contains(QStringLiteral("    print(dict(row))")));
        editor_test::editor(*view)->moveCursor(QTextCursor::End);
        // Any edit, even one space, drops the selection's example and brings back the whole
        // script.
        QTest::keyClicks(editor_test::editor(*view), QStringLiteral(" "));
        QVERIFY(python_code()->toPlainText().contains(QStringLiteral("conn.executescript(SQL)")));

        click("sql_python_copy");
        QCOMPARE(QGuiApplication::clipboard()->text(), python_code()->toPlainText());
        QCOMPARE(status(), QStringLiteral("Python-Code in die Zwischenablage kopiert."));

        // The Python tab is made current before hiding it, to check that the current tab falls
        // back to the result panel.
        tabs()->setCurrentIndex(tab);
        editor_test::press(*view, Qt::Key_P, Qt::ControlModifier);

        QVERIFY(!tabs()->isTabVisible(tab));
        QCOMPARE(tabs()->currentWidget(), part<QWidget>("sql_result_panel"));
        QCOMPARE(status(), QStringLiteral("Python-Tab ausgeblendet."));

        // A long text regenerates its example once typing rests; a copy takes the current one.
        view->set_sql(QStringLiteral("SELECT 1 AS eins; -- ") + QString(30000, u'x'));
        editor_test::editor(*view)->moveCursor(QTextCursor::End);
        QTest::keyClick(editor_test::editor(*view), Qt::Key_Return);
        QTest::keyClicks(editor_test::editor(*view), QStringLiteral("SELECT 2;"));
        // Directly after typing, the example still lacks the new statement. QTRY_VERIFY then polls
        // until the deferred update arrives.
        QVERIFY(!python_code()->toPlainText().contains(QStringLiteral("SELECT 2;")));
        QTRY_VERIFY(python_code()->toPlainText().contains(QStringLiteral("SELECT 2;")));
        QTest::keyClicks(editor_test::editor(*view), QStringLiteral(" -- y"));
        // The copy is taken right after more typing and must already include it, without waiting
        // for the deferred update.
        click("sql_python_copy");
        QVERIFY(QGuiApplication::clipboard()->text().contains(QStringLiteral("SELECT 2; -- y")));
    }

    // ---- course snippets ----

    void snippets_are_found_by_code()
    {
        const QString folder = db.path(QStringLiteral("kurs"));
        QVERIFY(QDir().mkpath(folder));
        view = std::make_unique<SqlEditorView>(*db, QStringLiteral("SELECT 0"));
        QVERIFY(editor_test::show_active(*view));

        // The folder exists but holds no snippet file yet, so the lookup reports the search path.
        configure_sql_snippet_dirs({folder});
        dialog_seam::push_reply(int(QMessageBox::Ok));
        editor_test::press(*view, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(last_title(), QStringLiteral("Keine SQL-Bausteine gefunden"));
        QVERIFY(dialog_seam::requests().last().text.endsWith(QStringLiteral("Suchpfade:\n") + folder));

        QFile file(folder + QStringLiteral("/SQL_Beispiel_Kurs.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file holds lesson, title, description, the code T2-L8-12, a blank line, then the
        // SQL.
        file.write("Lektion 8\nAlle Kunden\nZeigt jeden Kunden.\nT2-L8-12\n\nSELECT * FROM kunde;\n");
        file.close();
        // The typed code is trimmed, so the message names 'T9' without spaces.
        dialog_seam::push_reply(QStringLiteral(" T9 "));
        dialog_seam::push_reply(int(QMessageBox::Ok));
        editor_test::press(*view, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(last_title(), QStringLiteral("SQL-Baustein nicht gefunden"));
        QCOMPARE(dialog_seam::requests().last().text,
                 QStringLiteral("Der Baustein 'T9' wurde nicht gefunden.\n\nGeladene Dateien:\nSQL_Beispiel_Kurs.txt"));

        // "t2l8 12" is expected to find T2-L8-12, so the lookup disregards case, hyphens and
        // spaces. Rejecting the preview leaves the SQL and the unsaved flag unchanged.
        dialog_seam::push_reply(QStringLiteral("t2l8 12"));
        dialog_seam::push_reply(int(QDialog::Rejected));
        editor_test::press(*view, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(view->get_sql(), QStringLiteral("SELECT 0"));
        QVERIFY(!view->has_unsaved_changes());

        QSignalSpy messages(view.get(), &SqlEditorView::status_message);
        dialog_seam::push_reply(QStringLiteral("t2l8 12"));
        // The handler accepts only when the source label shows the snippet title and its file.
        dialog_seam::push_handler([](const dialog_seam::Request& r) {
            QDialog* d = r.dialog;
            const QString source = d->findChild<QLabel*>(QStringLiteral("sql_snippet_source"))->text();
            return QVariant(int(source == QStringLiteral("Alle Kunden\nQuelle: SQL_Beispiel_Kurs.txt") ? QDialog::Accepted
                                                                                                      : QDialog::Rejected));
        });
        editor_test::press(*view, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(view->get_sql(), QStringLiteral("SELECT * FROM kunde;"));
        QVERIFY(view->has_unsaved_changes());
        QCOMPARE(status(), QStringLiteral("SQL-Baustein T2-L8-12 aus SQL_Beispiel_Kurs.txt eingefügt."));
        // The emitted message omits the file name that the status label shows.
        QCOMPARE(messages.first().first().toString(), QStringLiteral("SQL-Baustein T2-L8-12 eingefügt."));
    }

    void snippet_menu_lists_files_and_warnings()
    {
        const QString folder = db.path(QStringLiteral("kurs"));
        QVERIFY(QDir().mkpath(folder));
        const auto write = [&folder](const QString& name, const QByteArray& bytes) {
            QFile f(folder + u'/' + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        write(QStringLiteral("SQL_Beispiel_1.txt"), "T1-L1-1\nSELECT 1;\n");
        QByteArray empty_ones;
        // Seven entries with a separator line, a code and an empty line but no SQL; the menu
        // counts them as zero snippets and warns.
        for (int i = 0; i < 7; ++i) empty_ones += "--------------\nT2-L1-" + QByteArray::number(i) + "\n\n";
        write(QStringLiteral("SQL_Beispiel_2 & 3.txt"), empty_ones);
        QByteArray many;
        for (int i = 0; i < 12; ++i) many += "--------------\nT3-L1-" + QByteArray::number(i) + "\nSELECT 1;\n";
        write(QStringLiteral("SQL_Beispiel_4.txt"), many);

        db.reset();
        MainWindow window;
        // The snippet folder is set after the window exists; the menu reads it when it is about to
        // show.
        configure_sql_snippet_dirs({folder});
        QMenu* menu = nullptr;
        for (QMenu* m : window.findChildren<QMenu*>())
            if (m->title() == QStringLiteral("&Bausteine")) menu = m;
        QVERIFY(menu);
        // Emitting aboutToShow rebuilds the menu entries without opening it.
        emit menu->aboutToShow();
        QStringList texts;
        for (QAction* a : menu->actions()) {
            // Every entry is either a separator or a disabled, informational action.
            QVERIFY(a->isSeparator() || !a->isEnabled());
            texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
        }
        QCOMPARE(texts.size(), 9);
        // A literal ampersand in an action text is written as && so Qt does not treat it as a
        // mnemonic marker.
        QCOMPARE(texts.mid(0, 4), (QStringList{"SQL_Beispiel_1.txt (1 Baustein)", "SQL_Beispiel_2 && 3.txt (0 Bausteine)",
                                               "SQL_Beispiel_4.txt (12 Bausteine)", "|"}));
        QCOMPARE(texts[4], QStringLiteral("Hinweis: SQL_Beispiel_2 && 3.txt: Baustein T2-L1-0 enthaelt keinen SQL-Code."));
        QCOMPARE(menu->actions()[0]->toolTip(), QDir::toNativeSeparators(folder + "/SQL_Beispiel_1.txt"));

        // A folder without snippet files leaves a single placeholder entry.
        configure_sql_snippet_dirs({db.path(QStringLiteral("leer"))});
        emit menu->aboutToShow();
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions()[0]->text(), QStringLiteral("(keine SQL_Beispiel*.txt gefunden)"));
    }
};

// QTEST_MAIN creates the application object that the widgets and the clipboard need.
QTEST_MAIN(TestSqlOutput)
#include "test_sql_output.moc"
