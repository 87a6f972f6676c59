/*
 * Integration tests of the SQL editor view on a temporary database file: the live syntax check and
 * its dry runs, runs with paged results, refusals of forbidden or unsafe statements, confirmations
 * with previews and backups, parameter prompts, German error texts, cancelling long runs, and
 * working beside other tabs in the main window. Each test starts the database in `init`; `cleanup`
 * requires every scripted dialog reply to be used, then destroys the view and its deferred deletes
 * before the database is cleared. The `run` helper sets the text and clicks the run button, and a
 * run asks its dialogs while the click is being handled, so replies and handlers are pushed before
 * it, in the order the questions come. `answer_dialog` records what a confirmation dialog showed.
 */
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <memory>

#include "database/connection.h"
#include "database/dry_run.h"
#include "app/main_window.h"
#include "app/sidebar.h"
#include "styles/theme_manager.h"
#include "support/test_db.h"
#include "support/widget_helpers.h"
#include "ui/common/dialog_seam.h"
#include "ui/sql_editor/sql_editor.h"
#include "ui/sql_editor/sql_editor_detail.h"
#include "ui/sql_editor/sql_editor_driver.h"
#include "ui/sql_editor/sql_widgets.h"

using sql_detail::ResultRows;

namespace {

// What a confirmation dialog showed, and the reply it got.
struct Shown {
    QString title;
    QString text;
    // -1 means the dialog had no preview table.
    int preview_rows = -1;
    bool limit_note = false;
    bool no_preview_note = false;
    bool run_enabled = false;
    QString sql;
};

// The handler keeps only a pointer, so the `Shown` must outlive the run it answers. Only requests
// that carry a real dialog are recorded; message boxes just get the reply. The text label, run
// button and SQL field are dereferenced unchecked, so every recorded dialog must hold them, and
// with `tick_backup` its backup box is checked before the reply is returned.
dialog_seam::Handler answer_dialog(Shown* shown, int reply, bool tick_backup = false)
{
    return [=](const dialog_seam::Request& r) {
        if (QDialog* d = r.dialog) {
            shown->title = d->windowTitle();
            shown->text = d->findChild<QLabel*>(QStringLiteral("sql_action_text"))->text();
            if (auto* t = d->findChild<QTableWidget*>(QStringLiteral("sql_action_preview"))) shown->preview_rows = t->rowCount();
            shown->limit_note = d->findChild<QLabel*>(QStringLiteral("sql_action_limit_note")) != nullptr;
            shown->no_preview_note = d->findChild<QLabel*>(QStringLiteral("sql_action_no_preview")) != nullptr;
            shown->run_enabled = d->findChild<QPushButton*>(QStringLiteral("sql_action_run"))->isEnabled();
            shown->sql = d->findChild<QPlainTextEdit*>(QStringLiteral("sql_action_sql"))->toPlainText();
            if (tick_backup) d->findChild<QCheckBox*>(QStringLiteral("sql_action_backup"))->setChecked(true);
        }
        return QVariant(reply);
    };
}

}  // namespace

// The view is rebuilt by `open` and always refers to the fixture's database.
class TestSqlEditor : public QObject {
    Q_OBJECT

    test_db::TempDatabase db;
    std::unique_ptr<SqlEditorView> view;

    // Writes around the view and commits at once, to set up a test's data.
    void exec(const QString& sql) { test_db::execute_committed(*db, sql); }
    // Creates `table` with `a` = 1…rows and `b` = 'r' || i, e.g. three rows give `a` 1, 2, 3, so
    // SUM(a) is 6. Because the recursion starts at 1, any `rows` below 1 still inserts one row.
    void fill(const QString& table, int rows)
    {
        exec(QStringLiteral("CREATE TABLE %1 (id INTEGER PRIMARY KEY, a INTEGER, b TEXT)").arg(table));
        exec(QStringLiteral("INSERT INTO %1 (a, b) WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
                            "WHERE i < %2) SELECT i, 'r' || i FROM c")
                 .arg(table, QString::number(rows)));
    }
    // Counts through the test database helper, independent of the view and its result.
    qint64 count(const QString& table) { return test_db::scalar(*db, "SELECT COUNT(*) FROM " + table).to_int(); }
    // Assigning the new view destroys the previous one only after the new one is built.
    SqlEditorView* open(const QString& sql = QString(), const QString& name = QString())
    {
        view = std::make_unique<SqlEditorView>(*db, sql, name);
        return view.get();
    }
    // Reuses the current view, so results, live cursors and sort state carry over between runs in
    // one test.
    SqlEditorView* run(const QString& sql)
    {
        if (!view) open();
        view->set_sql(sql);
        editor_test::run(*view);
        return view.get();
    }
    // The result heading above the grid, e.g. "Fehler" or "Ergebnisse  --  …".
    QString title() const { return editor_test::label(*view, "sql_result_title")->text(); }
    QString status() const { return editor_test::label(*view, "sql_status")->text(); }
    // The status without its trailing "  |  … ms".
    QString status_head() const { return status().section(QStringLiteral("  |  "), 0, 0); }
    QString cell(int row, int column) const { return editor_test::cell_text(*view, row, column); }
    // `isHidden` rather than `isVisible`, so widgets of a view that was never shown can be
    // checked.
    bool shown(QWidget* w) const { return !w->isHidden(); }
    // The parts of the view `v` (the test's own view when none is named).
    static SqlEditorView::TestHook hook(SqlEditorView* v) { return SqlEditorView::TestHook(*v); }
    static sql_detail::SqlTextEdit* editor(const SqlEditorView* v) { return editor_test::editor(*v); }
    static QLabel* syntax_bar(const SqlEditorView* v) { return editor_test::label(*v, "sql_syntax_bar"); }
    static QPushButton* button(const SqlEditorView* v, const char* name) { return editor_test::part<QPushButton>(*v, name); }
    static sql_detail::SqlResultTableView* grid(const SqlEditorView* v) { return editor_test::grid(*v); }
    static sql_detail::SqlResultTableModel* grid_model(const SqlEditorView* v) { return editor_test::grid_model(*v); }

private slots:
    void initTestCase() { dialog_seam::set_scripted(true); }
    // Clearing first makes `requests()` in each test count only its own dialogs.
    void init()
    {
        dialog_seam::clear();
        db.start(QStringLiteral("kurs.db"));
    }
    // The view is destroyed and its deferred deletes processed before the database it was built on
    // is cleared.
    void cleanup()
    {
        QCOMPARE(dialog_seam::pending_replies(), 0);
        view.reset();
        ui_test::process_deletes();
        db.clear();
    }

    // ---- the view ----

    void new_and_saved_views_start_clean()
    {
        // A fresh empty view: 11-point font, no syntax bar after a check, the single-statement run
        // button, and a script reason saying there is nothing to run.
        SqlEditorView* v = open();
        QCOMPARE(editor(v)->font().pointSize(), 11);
        hook(v).check_syntax();
        QVERIFY(!shown(syntax_bar(v)));
        QVERIFY(shown(button(v, "sql_run")));
        QVERIFY(!shown(button(v, "sql_run_script")));
        QCOMPARE(hook(v).script_disabled_reason(), QStringLiteral("Keine SQL-Anweisungen vorhanden."));

        // Opened as the saved query "q", these twelve lines give a 14-point editor and are no
        // unsaved change; the same text with a thirteenth comment line opens at 11 points.
        const QString twelve = QStringList(12, QStringLiteral("SELECT 1")).join(u'\n');
        QCOMPARE(editor(open(twelve, QStringLiteral("q")))->font().pointSize(), 14);
        QVERIFY(!view->has_unsaved_changes());
        QCOMPARE(editor(open(twelve + QStringLiteral("\n--"), QStringLiteral("q")))->font().pointSize(), 11);

        // Recolouring after a theme change is no edit.
        view->refresh_theme();
        QVERIFY(!view->has_unsaved_changes());
        // Typing is an edit, unlike the recolouring just before.
        QTest::keyClick(editor(view.get()), Qt::Key_X);
        QVERIFY(view->has_unsaved_changes());
    }

    void clearing_asks_first()
    {
        // Reply 1 is "Nein", also the default button, so the text and the clean state survive;
        // reply 0 empties the editor and counts as an edit, and an editor already empty is cleared
        // without a question, leaving two requests in all.
        SqlEditorView* v = open(QStringLiteral("SELECT 1"), QStringLiteral("q"));
        dialog_seam::push_reply(1);  // "Nein"
        editor_test::click(*v, "sql_clear");
        QCOMPARE(v->get_sql(), QStringLiteral("SELECT 1"));
        QCOMPARE(dialog_seam::requests().last().title, QStringLiteral("Editor leeren"));
        QCOMPARE(dialog_seam::requests().last().buttons, (QStringList{"Ja", "Nein"}));
        QCOMPARE(dialog_seam::requests().last().default_index, 1);
        QVERIFY(!v->has_unsaved_changes());
        dialog_seam::push_reply(0);
        editor_test::click(*v, "sql_clear");
        QVERIFY(v->get_sql().isEmpty());
        QVERIFY(v->has_unsaved_changes());
        editor_test::click(*v, "sql_clear");  // empty: no question
        QCOMPARE(dialog_seam::requests().size(), 2);
    }

    // Each row: the text, the bar state (empty when hidden), the start of the bar text, whether
    // the script may run, the start of the script reason, and whether the script button replaces
    // the run button. That last column is true exactly for texts of more than one statement, even
    // when the script is refused. Places are given as statement number and line from the start of
    // the text, so a leading blank line makes the first statement "Zeile 2".
    void syntax_check_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("state");   // "" = bar hidden
        QTest::addColumn<QString>("bar");     // start of the bar's text
        QTest::addColumn<bool>("script");     // script available
        QTest::addColumn<QString>("reason");  // start of the script's reason
        QTest::addColumn<bool>("several");    // script button instead of run button
        QTest::newRow("one statement without semicolon")
            << "SELECT * FROM t" << "ok" << "  ✓  SQL syntaktisch korrekt" << false
            << "Das letzte SQL-Statement ist unvollständig" << false;
        QTest::newRow("two statements") << "SELECT 1;\nSELECT * FROM t;" << "ok" << "  ✓" << true
                                        << "Gesamtes Skript mit 2 Anweisung(en) ausführen (Strg+Shift+Enter)" << true;
        QTest::newRow("error in the second") << "SELECT 1; SELEC 2;" << "error" << "  ✗  " << false
                                             << "Skript enthält einen Fehler: " << true;
        QTest::newRow("unknown table") << "SELECT * FROM nix" << "error" << "  ✗  " << false
                                       << "Skript enthält einen Fehler: " << false;
        QTest::newRow("mixed parameters") << "SELECT * FROM t WHERE a = :x AND b = ?" << "info"
                                          << "  i  Syntaxcheck bei parametrisierten Abfragen eingeschränkt" << false
                                          << "Syntaxcheck bei gemischten" << false;
        QTest::newRow("named parameter in a script") << "SELECT * FROM t WHERE a = :x;" << "ok" << "  ✓" << false
                                                     << "Skript-Modus unterstützt keine Parameter" << false;
        QTest::newRow("attach refused before compiling") << "ATTACH 'x.db' AS y;\nSELECT 1;" << "error"
                                                         << "  ✗  Anweisung 1 (Zeile 1): ATTACH ist in Kalvento aus "
                                                            "Sicherheitsgründen gesperrt"
                                                         << false << "Anweisung 1 (Zeile 1): ATTACH ist in Kalvento" << true;
        QTest::newRow("vacuum later in the script") << "SELECT 1;\nVACUUM;" << "ok" << "  ✓" << false
                                                    << "Skript-Modus unterstützt VACUUM aus Sicherheitsgründen nicht" << true;
        QTest::newRow("writing pragma") << "PRAGMA foreign_keys = OFF" << "error" << "  ✗  Nur lesende PRAGMA" << false
                                        << "Nur lesende PRAGMA" << false;
        // A refusal of the script says why, where the statement stands, and no more.
        QTest::newRow("writing pragma first in a script")
            << "\n PRAGMA user_version = 3;\nSELECT 1;" << "error" << "  ✗  Anweisung 1 (Zeile 2): Nur lesende PRAGMA"
            << false << "Anweisung 1 (Zeile 2): Nur lesende PRAGMA" << true;
        QTest::newRow("writing pragma later in a script")
            << "SELECT 1;\n\nPRAGMA user_version = 3;" << "error"
            << "  ✗  Anweisung 2 (Zeile 3): Skript-Modus erlaubt nur lesende PRAGMA-Abfragen (z. B. PRAGMA table_info). "
               "Schreibende PRAGMA-Anweisungen sind gesperrt."
            << false << "Skript enthält einen Fehler: Anweisung 2 (Zeile 3): Skript-Modus erlaubt nur lesende" << true;
        QTest::newRow("fts3_tokenizer in a script")
            << "SELECT 1;\nSELECT fts3_tokenizer('simple');" << "error"
            << "  ✗  Anweisung 2 (Zeile 2): Die Funktion fts3_tokenizer() ist in Kalvento gesperrt" << false
            << "Skript enthält einen Fehler: Anweisung 2 (Zeile 2): Die Funktion fts3_tokenizer()" << true;
        QTest::newRow("nul character in a script")
            << "SELECT 1;\n" + QString(QChar(0)) + "DELETE FROM t;" << "error"
            << "  ✗  Anweisung 2 (Zeile 2): Der SQL-Text enthält ein Nullzeichen (U+0000)." << false
            << "Skript enthält einen Fehler: Anweisung 2 (Zeile 2): Der SQL-Text enthält ein Nullzeichen" << true;
        QTest::newRow("program's table in a script")
            << "SELECT 1;\nDELETE FROM __vantora_queries;" << "error" << "  ✗  Anweisung 2 (Zeile 2): " << false
            << "Skript enthält einen Fehler: Anweisung 2 (Zeile 2): " << true;
        QTest::newRow("explained writing pragma") << "EXPLAIN PRAGMA foreign_keys = OFF" << "error"
                                                  << "  ✗  Nur lesende PRAGMA" << false << "Nur lesende PRAGMA" << false;
        QTest::newRow("own EXPLAIN") << "EXPLAIN SELECT * FROM t" << "ok" << "  ✓" << false << "Das letzte" << false;
        QTest::newRow("nul character") << "DELETE FROM t\nWHERE a = 1" + QString(QChar(0)) + " OR 1" << "error"
                                       << "  ✗  Zeile 2: Der SQL-Text enthält ein Nullzeichen (U+0000)." << false
                                       << "Zeile 2: Der SQL-Text enthält ein Nullzeichen" << false;
        QTest::newRow("writing statements stay unrun") << "INSERT INTO t (a) VALUES (7);\nDELETE FROM t;" << "ok" << "  ✓"
                                                       << true << "Gesamtes Skript mit 2" << true;
    }
    void syntax_check()
    {
        QFETCH(QString, sql);
        QFETCH(QString, state);
        QFETCH(QString, bar);
        QFETCH(bool, script);
        QFETCH(QString, reason);
        QFETCH(bool, several);
        fill(QStringLiteral("t"), 3);
        SqlEditorView* v = open();
        v->set_sql(sql);
        hook(v).check_syntax();
        // The check's dry run may finish later, so the state is read only once it has stopped.
        QTRY_VERIFY(!v->dry_run_running());
        QCOMPARE(shown(syntax_bar(v)), !state.isEmpty());
        QCOMPARE(syntax_bar(v)->property("state").toString(), state);
        QVERIFY2(syntax_bar(v)->text().startsWith(bar), qPrintable(syntax_bar(v)->text()));
        QCOMPARE(hook(v).script_ready(), script);
        QCOMPARE(button(v, "sql_run_script")->isEnabled(), script);
        QVERIFY2(hook(v).script_disabled_reason().startsWith(reason), qPrintable(hook(v).script_disabled_reason()));
        QCOMPARE(button(v, "sql_run_script")->toolTip(), hook(v).script_disabled_reason());
        QCOMPARE(shown(button(v, "sql_run")), !several);
        QCOMPARE(shown(button(v, "sql_run_script")), several);
        // A check changes nothing: no row, no setting, no pending transaction.
        QCOMPARE(count(QStringLiteral("t")), 3);
        QCOMPARE(test_db::scalar(*db, QStringLiteral("PRAGMA foreign_keys")).to_int(), 1);
        QVERIFY(!db->in_transaction());
        if (state == QLatin1String("error") && !bar.contains(QLatin1String("ATTACH")) && !bar.contains(QLatin1String("PRAGMA")))
            QVERIFY(!syntax_bar(v)->toolTip().isEmpty());  // the explanation
        // A refusal in the program's own words is not a typing error; no bar is a bare heading.
        if (several && state == QLatin1String("error")) {
            QVERIFY2(!syntax_bar(v)->toolTip().contains(QStringLiteral("Schreibfehler")), qPrintable(syntax_bar(v)->toolTip()));
            // `mid(5)` drops the bar's "  ✗  " prefix (two blanks, the mark, two blanks); what
            // follows the statement's place must not be the generic "Datenbankfehler" heading.
            QVERIFY2(!split_script_place(syntax_bar(v)->text().mid(5)).rest.startsWith(QStringLiteral("Datenbankfehler")),
                     qPrintable(syntax_bar(v)->text()));
        }
    }

    // Construction schedules a check that the first event processing starts, so it is waited out
    // before the test starts its own.
    void late_dry_run_of_an_older_text_is_dropped()
    {
        fill(QStringLiteral("t"), 3);
        SqlEditorView* v = open(QStringLiteral("SELECT 1;\nSELECT 2;"));
        QCoreApplication::processEvents();  // the first check after construction
        QTRY_VERIFY(!v->dry_run_running());
        hook(v).check_syntax();
        QVERIFY(v->dry_run_running());
        QCOMPARE(hook(v).script_disabled_reason(), QStringLiteral("Skript wird noch geprüft."));
        // The space changes the text while the dry run is on; stopping the syntax timer keeps the
        // delayed check of the edit from starting, so the finished dry run is the only result, and
        // being for the old text it is dropped: the reason still says the script is being checked
        // and the button stays off.
        QTest::keyClick(editor(v), Qt::Key_Space);
        hook(v).stop_syntax_timer();
        QTRY_VERIFY(!v->dry_run_running());
        QCOMPARE(hook(v).script_disabled_reason(), QStringLiteral("Skript wird noch geprüft."));
        QVERIFY(!button(v, "sql_run_script")->isEnabled());
        // Checks while one runs wait; only the newest of them runs next.
        hook(v).check_syntax();
        v->set_sql(QStringLiteral("SELECT 1;\nSELECT 2;\nSELECT 3;"));
        hook(v).check_syntax();
        QTRY_VERIFY(!v->dry_run_running());
        QCOMPARE(hook(v).script_disabled_reason(),
                 QStringLiteral("Gesamtes Skript mit 3 Anweisung(en) ausführen (Strg+Shift+Enter)"));
    }

    // A script whose dry run ends only when it is stopped: the count never reaches its end.
    static QString endless_script()
    {
        // The recursive CTE has no end condition, so its dry run ends only when stopped; CREATE
        // TABLE makes the script one that writes.
        return QStringLiteral("CREATE TABLE z (n INTEGER);\nINSERT INTO z (n) WITH RECURSIVE c(i) AS "
                              "(SELECT 1 UNION ALL SELECT i + 1 FROM c) SELECT count(*) FROM c;");
    }

    // The endless check is running right after construction; a newer check must stop it and
    // finish, and `t` shows the stopped one left no rows behind.
    void newer_check_stops_the_running_one()
    {
        fill(QStringLiteral("t"), 3);
        SqlEditorView* v = open(endless_script());
        QCoreApplication::processEvents();  // the first check after construction
        QVERIFY(v->dry_run_running());
        v->set_sql(QStringLiteral("SELECT 1;\nSELECT 2;"));
        hook(v).check_syntax();
        QTRY_VERIFY(!v->dry_run_running());
        QCOMPARE(hook(v).script_disabled_reason(),
                 QStringLiteral("Gesamtes Skript mit 2 Anweisung(en) ausführen (Strg+Shift+Enter)"));
        QCOMPARE(count(QStringLiteral("t")), 3);
    }

    void closing_the_view_stops_its_check_data()
    {
        QTest::addColumn<bool>("in_window");
        QTest::newRow("editor") << false;
        QTest::newRow("main window") << true;
    }
    void closing_the_view_stops_its_check()
    {
        QFETCH(bool, in_window);
        fill(QStringLiteral("t"), 3);
        // The fixture's connection is reset so the main window opens the file itself; "Verwerfen"
        // is pushed only if closing will ask about unsaved changes, so no reply is left over
        // either way.
        if (in_window) {
            db.reset();
            auto window = std::make_unique<MainWindow>();
            MainWindow::TestHook(*window).open_db_path(db.path(QStringLiteral("kurs.db")));
            dialog_seam::clear();
            emit window->sidebar()->new_query_requested();
            auto* v = qobject_cast<SqlEditorView*>(MainWindow::TestHook(*window).tab_registry().tab_for_key(QStringLiteral("neu_sql_1")));
            QVERIFY(v);
            v->set_sql(endless_script());
            hook(v).check_syntax();
            QVERIFY(v->dry_run_running());
            if (v->has_unsaved_changes()) dialog_seam::push_reply(1);  // "Verwerfen"
            QVERIFY(window->close());
            window.reset();  // returns once the check's thread has ended
            ui_test::process_deletes();
            // The fixture is started again and `t` filled anew so the checks after the branch have
            // their table.
            db.start(QStringLiteral("kurs.db"));
            fill(QStringLiteral("t"), 3);
        } else {
            // The same endless check, but ended by destroying the view directly.
            SqlEditorView* v = open(endless_script());
            QCoreApplication::processEvents();
            QVERIFY(v->dry_run_running());
            view.reset();  // the same
        }
        // Nothing of the stopped check is left running: the next one runs at once.
        SqlEditorView* w = open(QStringLiteral("SELECT 1;\nSELECT 2;"));
        QCoreApplication::processEvents();
        QTRY_VERIFY(!w->dry_run_running());
        QCOMPARE(hook(w).script_disabled_reason(),
                 QStringLiteral("Gesamtes Skript mit 2 Anweisung(en) ausführen (Strg+Shift+Enter)"));
        QCOMPARE(count(QStringLiteral("t")), 3);
    }

    // On a database too large for a full copy, a script that writes is checked on the
    // structure without rows, and the bar says what such a check cannot see.
    void live_check_of_a_large_database()
    {
        // Seventy-two blobs of 1048576 bytes make the file large enough that a writing script is
        // checked on the structure only.
        fill(QStringLiteral("t"), 3);
        exec(QStringLiteral("CREATE TABLE daten (id INTEGER PRIMARY KEY, inhalt BLOB)"));
        exec(QStringLiteral("INSERT INTO daten (inhalt) WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
                            "WHERE i < 72) SELECT randomblob(1048576) FROM c"));
        SqlEditorView* v = open();
        // Sets the text, checks it at once and waits for the dry run, as the driver's `check` does
        // for a view.
        const auto check = [v](const QString& sql) {
            v->set_sql(sql);
            hook(v).check_syntax();
            QTRY_VERIFY(!v->dry_run_running());
        };
        check(QStringLiteral("INSERT INTO t (a) VALUES (7);\nDELETE FROM t WHERE id = 1;"));
        QCOMPARE(syntax_bar(v)->property("state").toString(), QStringLiteral("ok"));
        QCOMPARE(syntax_bar(v)->text(), QStringLiteral("  ✓  SQL syntaktisch korrekt  ·  Große Datenbank: Probelauf ohne "
                                                        "vorhandene Zeilen – Konflikte mit den Daten zeigt erst die Ausführung"));
        QVERIFY2(syntax_bar(v)->toolTip().contains(QStringLiteral("zeigen sich erst beim Ausführen")),
                 qPrintable(syntax_bar(v)->toolTip()));
        QCOMPARE(hook(v).script_disabled_reason(), QStringLiteral("Gesamtes Skript mit 2 Anweisung(en) ausführen "
                                                            "(Strg+Shift+Enter)\nGeprüft ohne vorhandene Zeilen (große "
                                                            "Datenbank)."));
        QVERIFY(button(v, "sql_run_script")->isEnabled());

        // A read is compiled on the database itself: nothing is left unseen.
        check(QStringLiteral("SELECT count(*) FROM daten;"));
        QCOMPARE(syntax_bar(v)->text(), QStringLiteral("  ✓  SQL syntaktisch korrekt"));
        QVERIFY(syntax_bar(v)->toolTip().isEmpty());
        QCOMPARE(hook(v).script_disabled_reason(), QStringLiteral("Gesamtes Skript mit 1 Anweisung(en) ausführen (Strg+Shift+Enter)"));

        // A fault of the script's own rows still shows.
        check(QStringLiteral("INSERT INTO t (id) VALUES (100);\nINSERT INTO t (id) VALUES (100);"));
        QCOMPARE(syntax_bar(v)->property("state").toString(), QStringLiteral("error"));
        QVERIFY(!button(v, "sql_run_script")->isEnabled());
        QCOMPARE(count(QStringLiteral("t")), 3);
    }

    void syntax_check_without_database()
    {
        // With the connection closed the check shows no bar and the script reason says no database
        // is open.
        SqlEditorView* v = open(QStringLiteral("SELECT 1"));
        db->close();
        hook(v).check_syntax();
        QVERIFY(!shown(syntax_bar(v)));
        QCOMPARE(hook(v).script_disabled_reason(), QStringLiteral("Keine Datenbank geöffnet."));
    }

    // Each theme is applied and the bar style for one state checked for a colour of that theme.
    void syntax_bar_colours_follow_theme()
    {
        SqlEditorView* v = open();
        ThemeManager::instance().apply(QStringLiteral("kontrast"));
        QVERIFY(sql_detail::syntax_bar_css(QStringLiteral("error")).contains(QStringLiteral("#B00020")));
        ThemeManager::instance().apply(QStringLiteral("dunkel"));
        QVERIFY(sql_detail::syntax_bar_css(QStringLiteral("ok")).contains(QStringLiteral("#0F2918")));
        ThemeManager::instance().apply(QStringLiteral("hell"));
        QVERIFY(sql_detail::syntax_bar_css(QStringLiteral("info")).contains(QStringLiteral("#E3F2FD")));

        // A bar on show takes a new theme's colours at once, not at the next check.
        v->set_sql(QStringLiteral("SELECT 1"));
        hook(v).check_syntax();
        QVERIFY(syntax_bar(v)->styleSheet().contains(QStringLiteral("#F1F8E9")));
        // The guard brings back the light theme even when a comparison fails and returns early, so
        // later tests do not start dark.
        const auto restore = qScopeGuard([] { ThemeManager::instance().apply(QStringLiteral("hell")); });
        for (const char* dark : {"dunkel", "forge"}) {
            ThemeManager::instance().apply(QLatin1String(dark));
            v->refresh_theme();
            QCOMPARE(syntax_bar(v)->styleSheet(), sql_detail::syntax_bar_css(QStringLiteral("ok")));
            QVERIFY(syntax_bar(v)->styleSheet().contains(QStringLiteral("#0F2918")));
        }
    }

    // Completion candidates are read from the schema when the view opens and again only on
    // `refresh_completions`; the program's saved-query table is never offered.
    void completion_lists_follow_schema()
    {
        fill(QStringLiteral("kunden"), 1);
        SqlEditorView* v = open();
        QVERIFY(editor(v)->candidates().contains(QStringLiteral("kunden")));
        exec(QStringLiteral("CREATE TABLE orte (plz, name)"));
        QVERIFY(!editor(v)->candidates().contains(QStringLiteral("plz")));
        v->refresh_completions();
        QVERIFY(editor(v)->candidates().contains(QStringLiteral("plz")));
        QVERIFY(!editor(v)->candidates().contains(QStringLiteral("__vantora_queries")));
    }

    // ---- runs and pages ----

    void pages_of_a_large_result()
    {
        // 12001 rows make pages of 5000: 5000, then 10000, then the last 2001.
        fill(QStringLiteral("t"), 12001);
        run(QStringLiteral("SELECT * FROM t"));
        QCOMPARE(title(), QStringLiteral("Ergebnisse  --  5000 Zeilen geladen (weitere vorhanden)"));
        QCOMPARE(status_head(), QStringLiteral("5000 Zeilen geladen; 5000 Zeilen werden angezeigt; weitere Zeilen vorhanden"));
        QVERIFY(status().endsWith(QStringLiteral(" ms")));
        QVERIFY(shown(button(view.get(), "sql_load_more")));
        QCOMPARE(grid(view.get())->rowCount(), 5000);
        QVERIFY(button(view.get(), "sql_csv")->isEnabled());

        // Sorted descending, the grid's row 5000 is the first of the next page (id 5001): loaded
        // rows are appended after the sorted ones.
        grid_model(view.get())->sort(0, Qt::DescendingOrder);  // loaded rows go after the sorted ones
        editor_test::click(*view, "sql_load_more");
        QCOMPARE(status_head(), QStringLiteral("5000 Zeilen nachgeladen; 10000 Zeilen werden angezeigt; weitere Zeilen vorhanden"));
        QCOMPARE(cell(5000, 0), QStringLiteral("5001"));
        editor_test::click(*view, "sql_load_more");
        QCOMPARE(status_head(), QStringLiteral("2001 Zeilen nachgeladen; 12001 Zeilen vollständig geladen"));
        QCOMPARE(title(), QStringLiteral("Ergebnisse  --  12001 Zeilen vollständig geladen"));
        QVERIFY(!shown(button(view.get(), "sql_load_more")));
        QCOMPARE(view->result_rows().size(), size_t(12001));
        QCOMPARE(view->result_rows().front()[0].to_int(), 1);  // statement order, whatever the grid shows
        // The hook reaches the loader although the button is off, and the loader says there is
        // nothing more.
        hook(view.get()).load_more_results();  // its button is disabled now
        QCOMPARE(status(), QStringLiteral("Keine weiteren Ergebniszeilen vorhanden."));
    }

    // A result of exactly 5000 rows is reported complete with no load button, so the view knows
    // there is no 5001st row. No rows gives its own title and status.
    void page_sizes_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("status");
        QTest::newRow("exactly one page") << 5000 << "Ergebnisse  --  5000 Zeilen vollständig geladen"
                                          << "5000 Zeilen geladen; 5000 Zeilen vollständig geladen";
        QTest::newRow("one row") << 1 << "Ergebnisse  --  1 Zeile vollständig geladen"
                                 << "1 Zeile geladen; 1 Zeile vollständig geladen";
        QTest::newRow("no row") << 0 << "Ergebnisse  --  keine Zeilen" << "0 Zeilen zurückgegeben";
    }
    // The five thousand rows hold every case; the WHERE picks the size. A complete result keeps no
    // live cursor, has the table's three columns, and enables "sql_table" only when it has rows.
    void page_sizes()
    {
        QFETCH(int, rows);
        QFETCH(QString, title);
        QFETCH(QString, status);
        fill(QStringLiteral("t"), 5000);
        run(QStringLiteral("SELECT * FROM t WHERE id <= %1").arg(rows));
        QCOMPARE(this->title(), title);
        QCOMPARE(status_head(), status);
        QVERIFY(!shown(button(view.get(), "sql_load_more")));
        QVERIFY(!hook(view.get()).has_live_result());
        QCOMPARE(grid_model(view.get())->columnCount(), 3);
        QCOMPARE(button(view.get(), "sql_table")->isEnabled(), rows > 0);
    }

    void editing_ends_the_live_result()
    {
        // 5001 rows leave one row behind the first page, so the result stays live.
        fill(QStringLiteral("t"), 5001);
        fill(QStringLiteral("u"), 1);
        run(QStringLiteral("SELECT * FROM t"));
        QVERIFY(hook(view.get()).has_live_result());
        // An edit ends the live result, hides the load button and keeps the 5000 rows shown.
        QTest::keyClick(editor(view.get()), Qt::Key_Space);
        QVERIFY(!hook(view.get()).has_live_result());
        QVERIFY(!shown(button(view.get(), "sql_load_more")));
        QCOMPARE(grid(view.get())->rowCount(), 5000);
        // The hook of the main window ends it too, so that DROP TABLE goes through.
        run(QStringLiteral("SELECT * FROM t"));
        QVERIFY(hook(view.get()).has_live_result());
        view->close_live_results();
        db->execute(QStringLiteral("DROP TABLE u"));
        db->commit();

        // A result that the connection closed under it (a structure change elsewhere)
        // reports the failed load and keeps the rows shown.
        run(QStringLiteral("SELECT * FROM t"));
        // Closing the connection's cursors stands for a change elsewhere: the next load fails, the
        // button hides yet gets its normal text back, and the grid is unchanged.
        db->close_cursors();
        editor_test::click(*view, "sql_load_more");
        QVERIFY2(status().startsWith(QStringLiteral("Nachladen fehlgeschlagen: ")), qPrintable(status()));
        QVERIFY(!shown(button(view.get(), "sql_load_more")));
        QCOMPARE(button(view.get(), "sql_load_more")->text(), QStringLiteral("Weitere 5000 laden"));
        QCOMPARE(grid(view.get())->rowCount(), 5000);

        // A statement that fails inside the next page: the rows of that page read before
        // the failure are not kept beside the shown ones.
        run(QStringLiteral("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 8000) "
                           "SELECT CASE WHEN i = 7000 THEN json('kein json') ELSE i END AS x FROM c"));
        QCOMPARE(grid(view.get())->rowCount(), 5000);
        editor_test::click(*view, "sql_load_more");
        QVERIFY2(status().startsWith(QStringLiteral("Nachladen fehlgeschlagen: ")), qPrintable(status()));
        QCOMPARE(grid(view.get())->rowCount(), 5000);
        QCOMPARE(view->result_rows().size(), size_t(5000));
    }

    void header_clicks_toggle_the_order()
    {
        exec(QStringLiteral("CREATE TABLE s (a TEXT, b TEXT, c TEXT)"));
        exec(QStringLiteral("INSERT INTO s VALUES ('2', 'y', 'q'), ('1', 'z', 'p'), ('3', 'x', 'r')"));
        SqlEditorView* v = open();
        v->resize(1000, 700);
        v->show();
        QVERIFY(QTest::qWaitForWindowExposed(v));
        run(QStringLiteral("SELECT a, b, c FROM s"));
        QHeaderView* header = grid(v)->horizontalHeader();
        // Clicks the middle of a section, in the header viewport's coordinates.
        const auto click = [header](int section) {
            const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        };
        const auto column = [this](int c) { return QStringList{cell(0, c), cell(1, c), cell(2, c)}; };
        const QStringList up = {"1", "2", "3"};
        const QStringList down = {"3", "2", "1"};
        // Repeated clicks on one column cycle ascending, descending, ascending; there is no return
        // to the unsorted order.
        click(0);
        QCOMPARE(column(0), up);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        click(0);
        QCOMPARE(column(0), down);
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        click(0);
        QCOMPARE(column(0), up);
        // Switching columns starts ascending regardless of the previous column's order.
        click(1);  // another column starts ascending
        QCOMPARE(column(1), (QStringList{"x", "y", "z"}));
        QCOMPARE(header->sortIndicatorSection(), 1);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        click(1);
        QCOMPARE(column(1), (QStringList{"z", "y", "x"}));
        click(0);
        QCOMPARE(column(0), up);
        // A new result starts unsorted: its first click sorts ascending.
        click(0);
        run(QStringLiteral("SELECT a, b, c FROM s"));
        QVERIFY(!header->isSortIndicatorShown());
        click(0);
        QCOMPARE(column(0), up);
    }

    void result_columns_fit_header_and_content_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << "hell";
        QTest::newRow("dark") << "dunkel";
    }
    void result_columns_fit_header_and_content()
    {
        QFETCH(QString, theme);
        ThemeManager::instance().apply(theme);
        const auto restore = qScopeGuard([] { ThemeManager::instance().apply(QStringLiteral("hell")); });
        SqlEditorView* v = open();
        v->resize(1366, 768);
        v->show();
        QVERIFY(QTest::qWaitForWindowExposed(v));
        // `printf('%.400c', 'x')` makes "lang" 400 characters wide; the other columns are a long
        // real, a large product, a short value under a long header, and a last column that is not
        // checked.
        run(QStringLiteral("SELECT 3.141592653589793 AS pi, 12345.678901234567 * 1000 AS gross, "
                           "'kurz' AS eine_recht_lange_spaltenueberschrift, printf('%.400c', 'x') AS lang, 1 AS letzte"));
        auto* table = grid(v);
        QHeaderView* header = table->horizontalHeader();
        QVERIFY(!table->wordWrap());
        for (int c = 0; c < 3; ++c) {
            // `sizeHintForColumn` is called through the base class to get the width the delegate
            // asks for the cells.
            const QAbstractItemView* cells = table;  // the width the delegate needs for the cells
            QVERIFY2(header->sectionSize(c) >= cells->sizeHintForColumn(c), qPrintable(QString::number(c)));
            QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c), qPrintable(QString::number(c)));
            QVERIFY(header->sectionSize(c) < sql_detail::RESULT_COLUMN_MAX_WIDTH);
        }
        // The 400-character column is cut to exactly the maximum width.
        QCOMPARE(header->sectionSize(3), sql_detail::RESULT_COLUMN_MAX_WIDTH);  // capped
        // Sorting shows the arrow beside the header text without cutting it.
        const int before = header->sectionSize(2);
        header->setSortIndicatorShown(true);
        QVERIFY(before >= header->sectionSizeHint(2));
    }

    // Both result columns are named "id"; values must follow their position, or the second would
    // overwrite the first.
    void same_column_names_keep_their_values()
    {
        exec(QStringLiteral("CREATE TABLE a (id INTEGER PRIMARY KEY)"));
        exec(QStringLiteral("CREATE TABLE b (id INTEGER PRIMARY KEY, a_id INTEGER)"));
        exec(QStringLiteral("INSERT INTO a VALUES (1)"));
        exec(QStringLiteral("INSERT INTO b VALUES (7, 1)"));
        run(QStringLiteral("SELECT a.id, b.id FROM a JOIN b ON b.a_id = a.id"));
        QCOMPARE(cell(0, 0), QStringLiteral("1"));
        QCOMPARE(cell(0, 1), QStringLiteral("7"));
    }

    // A failed run shows the message in the grid as two rows under "Fehlermeldung", with a
    // tooltip, and CSV export is off for it.
    void failures_show_in_the_grid()
    {
        fill(QStringLiteral("t"), 2);
        run(QStringLiteral("SELECT * FROM nix"));
        QCOMPARE(title(), QStringLiteral("Fehler"));
        QVERIFY(status().startsWith(QStringLiteral("Fehler nach ")));
        QVERIFY(status().contains(QStringLiteral(" ms  --  ")));
        // One line: the German text and "(Original: …)" side by side.
        QVERIFY2(!status().contains(u'\n') && status().contains(QStringLiteral("nicht gefunden (Original: ")), qPrintable(status()));
        // Comments alone run nothing, and the last result stays.
        const QString before = status();
        // Only comments: nothing runs, so status and heading stay those of the failure.
        run(QStringLiteral("-- SELECT 1;\n/* noch nichts */"));
        QCOMPARE(status(), before);
        QCOMPARE(title(), QStringLiteral("Fehler"));
        QCOMPARE(grid_model(view.get())->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Fehlermeldung"));
        QCOMPARE(grid(view.get())->rowCount(), 2);
        QVERIFY(cell(0, 0).contains(QStringLiteral("nix")));
        QVERIFY(!grid(view.get())->toolTip().isEmpty());
        QVERIFY(!button(view.get(), "sql_csv")->isEnabled());

        // Two statements without a selection break the one-statement rule; a selection runs one.
        view->set_sql(QStringLiteral("SELECT 1 AS x;\nSELECT 2 AS y;"));
        editor_test::run(*view);
        QCOMPARE(title(), QStringLiteral("Fehler"));
        // Down puts the cursor at the start of the second line and EndOfBlock with KeepAnchor
        // selects that line, so only "SELECT 2 AS y" runs.
        QTextCursor cursor(editor(view.get())->document());
        cursor.movePosition(QTextCursor::Down);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        editor(view.get())->setTextCursor(cursor);
        editor_test::run(*view);
        QCOMPARE(grid_model(view.get())->headerData(0, Qt::Horizontal).toString(), QStringLiteral("y"));
        QVERIFY(grid(view.get())->toolTip().isEmpty());
    }

    // A statement on the program's own objects is refused before the confirmation and its
    // backup offer: no question is asked, and the refusal is German.
    void own_objects_are_refused_before_any_question_data()
    {
        // Names of existing program objects are refused as belonging to the program itself; new
        // objects with a reserved prefix, also via RENAME TO, as not allowed. Rows cover a leading
        // comment, a different case of the prefix and an INSERT behind a WITH.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("reason");
        QTest::newRow("drop") << "DROP TABLE __vantora_queries" << "gehört zu Kalvento selbst";
        QTest::newRow("create") << "CREATE TABLE __vantora_x (a)" << "ist nicht erlaubt";
        QTest::newRow("create view") << "-- neu\nCREATE VIEW __view_x AS SELECT 1" << "ist nicht erlaubt";
        QTest::newRow("delete") << "DELETE FROM __VANTORA_queries" << "gehört zu Kalvento selbst";
        QTest::newRow("insert behind with") << "WITH w AS (SELECT 1) INSERT INTO __vantora_queries (name) SELECT 'x' FROM w"
                                            << "gehört zu Kalvento selbst";
        QTest::newRow("rename to") << "ALTER TABLE t RENAME TO __vantora_t" << "ist nicht erlaubt";
    }
    void own_objects_are_refused_before_any_question()
    {
        QFETCH(QString, sql);
        QFETCH(QString, reason);
        // Saving a query puts one row in the program's table; the list of schema names and that
        // count must be unchanged after the refused statement.
        fill(QStringLiteral("t"), 1);
        db->metadata().save_query(QStringLiteral("alle"), QStringLiteral("SELECT * FROM t"));
        const QString saved = test_db::scalar(*db, QStringLiteral("SELECT group_concat(name) FROM sqlite_master")).to_text();
        run(sql);
        QVERIFY2(dialog_seam::requests().isEmpty(), qPrintable(dialog_seam::requests().value(0).title));
        QCOMPARE(title(), QStringLiteral("Ausführung blockiert"));
        QVERIFY2(status().contains(reason), qPrintable(status()));
        QVERIFY(cell(0, 0).contains(reason));
        QCOMPARE(test_db::scalar(*db, QStringLiteral("SELECT group_concat(name) FROM sqlite_master")).to_text(), saved);
        QCOMPARE(test_db::scalar(*db, QStringLiteral("SELECT COUNT(*) FROM __vantora_queries")).to_int(), 1);
    }

    // A script's steps are named by their first word after the comments that head them;
    // the comment stays in the tooltips.
    void script_steps_are_named_after_their_comments()
    {
        // A banner block comment heads the CREATE and two line comments the INSERT; checking first
        // lets the script run.
        open(QStringLiteral("/****************\n * Kunden\n ****************/\nCREATE TABLE k (id INTEGER);\n"
                            "-- eine Zeile\n  -- und noch eine\nINSERT INTO k VALUES (1);\nSELECT * FROM k;"));
        editor_test::check(*view);
        dialog_seam::push_reply(0);
        editor_test::click(*view, "sql_run_script");
        auto* log = editor_test::part<QTableWidget>(*view, "sql_script_log");
        QTabWidget* tabs = editor_test::output_tabs(*view);
        const int log_tab = tabs->indexOf(log);
        QStringList labels;
        // The three step tabs stand directly before the log tab, named "[n]" and the statement's
        // first word.
        for (int i = log_tab - 3; i < log_tab; ++i) labels << tabs->tabText(i);
        QCOMPARE(labels, (QStringList{"[1] CREATE", "[2] INSERT", "[3] SELECT"}));
        QVERIFY(tabs->tabToolTip(log_tab - 3).startsWith(QStringLiteral("/****")));
        QStringList rows;
        // Column 2 of the log shows each statement without its heading comment; its tooltip has
        // the full text, comment first.
        for (int r = 0; r < log->rowCount(); ++r) rows << log->item(r, 2)->text();
        QVERIFY2(rows.contains(QStringLiteral("CREATE TABLE k (id INTEGER);")), qPrintable(rows.join(u'|')));
        QVERIFY2(rows.contains(QStringLiteral("INSERT INTO k VALUES (1);")), qPrintable(rows.join(u'|')));
        const int create = int(rows.indexOf(QStringLiteral("CREATE TABLE k (id INTEGER);")));
        QVERIFY(log->item(create, 2)->toolTip().startsWith(QStringLiteral("/****")));
        QVERIFY(log->item(create, 2)->toolTip().endsWith(QStringLiteral("CREATE TABLE k (id INTEGER);")));
    }

    // A statement that fails on a later row, while its rows are read, is told in German
    // like one that fails at its start, SQLite's words behind "(Original: …)".
    void failures_while_rows_are_read_are_german()
    {
        // The first row's `json('{}')` succeeds and the second fails, so the error comes while
        // rows are read.
        run(QStringLiteral("SELECT json(v) FROM (SELECT '{}' AS v UNION ALL SELECT '{')"));
        QCOMPARE(title(), QStringLiteral("Fehler"));
        const QString shown = status().section(QStringLiteral("  --  "), 1);
        QVERIFY2(shown.contains(QStringLiteral(" (Original: malformed JSON")), qPrintable(status()));
        QVERIFY2(!shown.startsWith(QStringLiteral("malformed")), qPrintable(status()));
        QVERIFY(cell(0, 0).contains(QStringLiteral("(Original: malformed JSON)")));
    }

    // The status line cuts a long message at a whole character: an emoji in a table name at
    // the cut is kept or left out, never halved.
    void status_cuts_messages_at_whole_characters()
    {
        // The first run finds where the quoted name starts in the message; the second pads the
        // name with that many fewer Qs than 79, so the emoji's first half falls at index 79 (e.g.
        // at 30: Qs at 30…78, emoji at 79 and 80).
        run(QStringLiteral("SELECT * FROM \"Q\""));
        const QString separator = QStringLiteral("  --  ");
        const qsizetype at = status().section(separator, 1).indexOf(u'Q');
        QVERIFY2(at >= 0 && at < 79, qPrintable(status()));
        run(QStringLiteral("SELECT * FROM \"%1😀\"").arg(QString(79 - at, u'Q')));
        const QString shown = status().section(separator, 1);
        QVERIFY2(shown.contains(QString(79 - at, u'Q')), qPrintable(status()));
        // No half of a surrogate pair may stand alone, and the emoji must be kept whole at the
        // end.
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (shown[i].isHighSurrogate()) QVERIFY(i + 1 < shown.size() && shown[i + 1].isLowSurrogate());
            if (shown[i].isLowSurrogate()) QVERIFY(i > 0 && shown[i - 1].isHighSurrogate());
        }
        QVERIFY(shown.endsWith(QStringLiteral("😀")));
    }

    void refused_commands_keep_the_last_result_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("attach") << "ATTACH 'x.db' AS y";
        QTest::newRow("writing pragma") << "PRAGMA foreign_keys = OFF";
        // The NUL row relies on SQLite reading the text only up to that character, so it would
        // delete nothing while seeming to run.
        QTest::newRow("vacuum behind a comment") << "-- aufräumen\nVACUUM";
        // SQLite would read the statement only up to the character, and delete nothing.
        QTest::newRow("nul character") << QString(QChar(0)) + QStringLiteral("DELETE FROM t");
    }
    void refused_commands_keep_the_last_result()
    {
        QFETCH(QString, sql);
        fill(QStringLiteral("t"), 2);
        // A result of two rows first, to show a refusal does not replace it.
        run(QStringLiteral("SELECT * FROM t"));
        run(sql);
        QCOMPARE(title(), QStringLiteral("Ausführung blockiert"));
        QCOMPARE(grid_model(view.get())->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Fehlermeldung"));
        // The blocked run's message is shown in the grid and the status, but `result_rows` and CSV
        // export still hold the earlier two rows; no dialog asked and foreign keys stay on.
        QCOMPARE(status(), cell(0, 0));
        QCOMPARE(view->result_rows().size(), size_t(2));
        QVERIFY(button(view.get(), "sql_csv")->isEnabled());
        QVERIFY(dialog_seam::requests().isEmpty());
        QCOMPARE(test_db::scalar(*db, QStringLiteral("PRAGMA foreign_keys")).to_int(), 1);
    }

    // On a database that can only be read, a statement that would change it is refused
    // before anything asks: no parameter prompt, no confirmation, no backup. What the file
    // does not hold (a temporary table) may still be written.
    void read_only_database_refuses_writes_before_asking_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("insert") << "INSERT INTO t (a) VALUES (9)";
        QTest::newRow("insert with a parameter") << "INSERT INTO t (a) VALUES (:wert)";
        QTest::newRow("delete") << "DELETE FROM t WHERE a = 1";
        QTest::newRow("create table") << "CREATE TABLE neu (x)";
    }
    void read_only_database_refuses_writes_before_asking()
    {
        QFETCH(QString, sql);
        fill(QStringLiteral("t"), 2);
        // A second, read-only connection to the same file; the view is built on it instead of the
        // fixture.
        DatabaseManager reader;
        reader.open_read_only(db->filepath());
        QVERIFY(reader.is_read_only());
        // The view refers to `reader`, a local; the guard destroys it before `reader` goes, since
        // the member view would otherwise outlive it.
        const auto close_view = qScopeGuard([this] { view.reset(); });
        view = std::make_unique<SqlEditorView>(reader);
        run(sql);
        QVERIFY(dialog_seam::requests().isEmpty());
        QCOMPARE(title(), QStringLiteral("Ausführung blockiert"));
        QVERIFY2(cell(0, 0).startsWith(QStringLiteral("Die Datenbank ist schreibgeschützt")), qPrintable(cell(0, 0)));
        QVERIFY2(status().startsWith(QStringLiteral("Die Datenbank ist schreibgeschützt")), qPrintable(status()));
        QCOMPARE(count(QStringLiteral("t")), 2);

        Shown seen;
        dialog_seam::push_handler(answer_dialog(&seen, QDialog::Accepted));
        // A temporary table is not in the file, so it passes and is still confirmed like any other
        // CREATE.
        run(QStringLiteral("CREATE TEMP TABLE notiz (x)"));
        QCOMPARE(seen.title, QStringLiteral("Datenbankobjekt anlegen bestätigen"));
        QVERIFY2(status().contains(QStringLiteral("erfolgreich ausgeführt")), qPrintable(status()));
        QVERIFY(reader.fetch_one(QStringLiteral("SELECT count(*) FROM temp.notiz")));
    }

    // Prompts go by name without its prefix: ":ort" and "@ort" share one, "$ORT" has its own
    // because case counts, so two replies answer three placeholders, matching rows r2 and r3.
    void parameters_are_asked_by_name()
    {
        fill(QStringLiteral("t"), 5);
        dialog_seam::push_reply(QStringLiteral("r2"));
        dialog_seam::push_reply(QStringLiteral("r3"));
        run(QStringLiteral("SELECT * FROM t WHERE b = :ort OR b = @ort OR b = $ORT"));
        QCOMPARE(dialog_seam::requests().size(), 2);  // one prompt per name; names keep their case
        const dialog_seam::Request& first = dialog_seam::requests().first();
        QCOMPARE(first.title, QStringLiteral("Parameterwert eingeben"));
        QCOMPARE(first.text, QStringLiteral("Wert für  :ort  :\n\nTipp: Mit LIKE und % als Wildcard suchen\n"
                                            "      z.\u00A0B.  H%  findet alle Einträge, die mit H beginnen"));
        // Each name as it is first written.
        QCOMPARE(dialog_seam::requests().last().text, QStringLiteral("Wert für  $ORT  :\n\nTipp: Mit LIKE und % als "
                                                                     "Wildcard suchen\n      z.\u00A0B.  H%  findet alle "
                                                                     "Einträge, die mit H beginnen"));
        QCOMPARE(title(), QStringLiteral("Ergebnisse  --  2 Zeilen vollständig geladen"));
        dialog_seam::clear();
        dialog_seam::push_reply(QStringLiteral("r4"));
        // "@wo" and ":wo" are one name; the prompt shows the form written first.
        run(QStringLiteral("SELECT * FROM t WHERE b = @wo OR b = :wo"));
        QVERIFY(dialog_seam::requests().last().text.startsWith(QStringLiteral("Wert für  @wo  :\n")));
        QCOMPARE(title(), QStringLiteral("Ergebnisse  --  1 Zeile vollständig geladen"));

        dialog_seam::clear();
        // An empty reply is a cancelled prompt and the run stops.
        dialog_seam::push_reply(QVariant());  // cancelled
        run(QStringLiteral("SELECT * FROM t WHERE b = :x"));
        QCOMPARE(status(), QStringLiteral("Ausführung abgebrochen."));

        dialog_seam::clear();
        // A positional `?` is refused with a message box before anything runs.
        dialog_seam::push_reply(int(QMessageBox::Ok));
        run(QStringLiteral("SELECT * FROM t WHERE id = ?"));
        QCOMPARE(dialog_seam::requests().last().title, QStringLiteral("Positionsparameter nicht unterstützt"));
        QCOMPARE(status(), QStringLiteral("Ausführung abgebrochen: Positionsparameter ?."));
    }

    void update_without_where_shows_all_rows()
    {
        // Sixty rows with `a` = 1…60, whose sum, 60·61/2 = 1830, proves the rejected UPDATE
        // changed nothing.
        fill(QStringLiteral("t"), 60);
        Shown seen;
        dialog_seam::push_handler(answer_dialog(&seen, QDialog::Rejected));
        run(QStringLiteral("UPDATE t SET a = 0"));
        QCOMPARE(seen.title, QStringLiteral("Datensätze ändern bestätigen"));
        QCOMPARE(seen.text, QStringLiteral("<b>Datensätze ändern</b><br>60 Datensätze sind betroffen.<br>"
                                           "<b>Achtung:</b> Die Anweisung enthält keine WHERE-Bedingung.<br>"
                                           "Die Aktion wird erst nach deiner Bestätigung ausgeführt."));
        // The preview holds 50 of the 60 rows and says it is limited.
        QCOMPARE(seen.preview_rows, 50);
        QVERIFY(seen.limit_note);
        QVERIFY(seen.run_enabled);
        QCOMPARE(seen.sql, QStringLiteral("UPDATE t SET a = 0\n\n-- Vorschau:\nSELECT * FROM t"));
        QCOMPARE(status(), QStringLiteral("Ausführung abgebrochen."));
        QCOMPARE(test_db::scalar(*db, QStringLiteral("SELECT SUM(a) FROM t")).to_int(), 1830);

        // The parameter prompt comes before the confirmation, so its reply is queued first.
        dialog_seam::push_reply(QStringLiteral("10"));
        dialog_seam::push_handler(answer_dialog(&seen, QDialog::Accepted));
        run(QStringLiteral("UPDATE t SET a = 0 WHERE id <= :n"));
        QVERIFY(seen.text.contains(QStringLiteral("<br>10 Datensätze sind betroffen.<br>")));
        QCOMPARE(seen.text.count(QStringLiteral("Achtung")), 0);
        QVERIFY(!seen.limit_note);
        QCOMPARE(status_head(), QStringLiteral("Abfrage erfolgreich ausgeführt"));
        QVERIFY(!db->in_transaction());
        QCOMPARE(test_db::scalar(*db, QStringLiteral("SELECT COUNT(*) FROM t WHERE a = 0")).to_int(), 10);
    }

    void unsafe_writes_never_run_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("box");  // title of the box instead of the dialog, or ""
        // RETURNING and a DELETE behind a WITH get a dialog without preview whose run button is
        // disabled, so even an accepted reply runs nothing. A DELETE that hits no row, and a
        // preview that fails on the missing table `y`, end in a message box instead.
        QTest::newRow("returning gets no preview") << "DELETE FROM t WHERE id = 1 RETURNING *" << "";
        QTest::newRow("cte delete gets no preview") << "WITH c AS (SELECT 1) DELETE FROM t" << "";
        QTest::newRow("no row affected") << "DELETE FROM t WHERE 0" << "Keine Datensätze";
        QTest::newRow("preview fails") << "UPDATE t SET a = (SELECT x FROM y WHERE y.id = t.id)" << "Vorschau-Fehler";
    }
    void unsafe_writes_never_run()
    {
        QFETCH(QString, sql);
        QFETCH(QString, box);
        fill(QStringLiteral("t"), 3);
        Shown seen;
        if (box.isEmpty())
            dialog_seam::push_handler(answer_dialog(&seen, QDialog::Accepted));  // even an accepted dialog
        else
            dialog_seam::push_reply(int(QMessageBox::Ok));
        run(sql);
        if (box.isEmpty()) {
            QVERIFY(seen.no_preview_note);
            QVERIFY(!seen.run_enabled);
            QVERIFY(!seen.text.contains(QStringLiteral("WHERE")));
        } else {
            QCOMPARE(dialog_seam::requests().last().title, box);
        }
        QCOMPARE(status(), QStringLiteral("Ausführung abgebrochen."));
        QCOMPARE(count(QStringLiteral("t")), 3);
        // Sum 6 and count 3 are those of `fill`'s three rows.
        QCOMPARE(test_db::scalar(*db, QStringLiteral("SELECT SUM(a) FROM t")).to_int(), 6);
    }

    void confirmation_names_tables_that_keys_change_too_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("line");  // empty: no such line
        // `kind` deletes with its parent (CASCADE) and `notiz` sets its key NULL on delete and on
        // update, so a DELETE of a parent names both and an UPDATE of the key names only `notiz`.
        // The key column is found through quoting, another case ("ID") and a row-value SET; 'id'
        // as a string in a subquery is no key change, and `kind` itself has no dependents.
        QTest::newRow("delete cascades") << "DELETE FROM Eltern WHERE id = 1 -- weg"
                                         << "<b>Achtung:</b> Fremdschlüssel mit ON DELETE CASCADE, SET NULL oder SET "
                                            "DEFAULT löschen oder ändern dabei auch Datensätze in: „kind“, „notiz“.";
        QTest::newRow("update of the key") << "UPDATE \"eltern\" SET name = 'x', ID = 5 WHERE id = 1"
                                           << "<b>Achtung:</b> Fremdschlüssel mit ON UPDATE CASCADE, SET NULL oder SET "
                                              "DEFAULT ändern dabei auch Datensätze in: „notiz“.";
        QTest::newRow("row value update") << "UPDATE eltern SET (name, id) = ('x', 5) WHERE id = 1"
                                          << "<b>Achtung:</b> Fremdschlüssel mit ON UPDATE CASCADE, SET NULL oder SET "
                                             "DEFAULT ändern dabei auch Datensätze in: „notiz“.";
        QTest::newRow("update of another column") << "UPDATE eltern SET name = (SELECT 'id') WHERE id = 1" << "";
        QTest::newRow("delete without dependents") << "DELETE FROM kind WHERE id = 1" << "";
    }
    void confirmation_names_tables_that_keys_change_too()
    {
        QFETCH(QString, sql);
        QFETCH(QString, line);
        exec(QStringLiteral("CREATE TABLE eltern (id INTEGER PRIMARY KEY, name TEXT)"));
        exec(QStringLiteral("CREATE TABLE kind (id INTEGER PRIMARY KEY, e INTEGER REFERENCES eltern(id) ON DELETE CASCADE)"));
        exec(QStringLiteral("CREATE TABLE notiz (n INTEGER REFERENCES eltern(id) ON DELETE SET NULL ON UPDATE SET NULL)"));
        exec(QStringLiteral("INSERT INTO eltern VALUES (1, 'a')"));
        exec(QStringLiteral("INSERT INTO kind VALUES (1, 1)"));
        Shown seen;
        dialog_seam::push_handler(answer_dialog(&seen, QDialog::Rejected));
        run(sql);
        // Every row touches exactly one parent or child, so the singular form is expected.
        QVERIFY2(seen.text.contains(QStringLiteral("1 Datensatz ist betroffen.")), qPrintable(seen.text));
        if (line.isEmpty())
            QVERIFY2(!seen.text.contains(QStringLiteral("Fremdschlüssel")), qPrintable(seen.text));
        else
            QVERIFY2(seen.text.contains(QStringLiteral("<br>") + line + QStringLiteral("<br>")), qPrintable(seen.text));
    }

    void create_is_confirmed_and_changes_the_schema()
    {
        SqlEditorView* v = open();
        // `schema_changed` is emitted once per structure change, here with an empty argument.
        QSignalSpy changed(v, &SqlEditorView::schema_changed);
        Shown seen;
        dialog_seam::push_handler(answer_dialog(&seen, QDialog::Accepted));
        run(QStringLiteral("-- neue Tabelle\nCREATE\n  TABLE orte (plz TEXT, name TEXT)"));
        QCOMPARE(seen.title, QStringLiteral("Datenbankobjekt anlegen bestätigen"));
        QVERIFY(seen.text.contains(QStringLiteral("Diese Anweisung verändert Daten oder Datenbankobjekte.")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toString(), QString());
        QCOMPARE(title(), QStringLiteral("Schema geändert"));
        QCOMPARE(status_head(), QStringLiteral("Create erfolgreich ausgeführt"));
        // The new column is offered for completion at once, without `refresh_completions`.
        QVERIFY(editor(v)->candidates().contains(QStringLiteral("plz")));

        dialog_seam::push_handler(answer_dialog(&seen, QDialog::Accepted));
        run(QStringLiteral("DROP TABLE orte"));
        QVERIFY(seen.text.contains(QStringLiteral("Diese Anweisung verändert die Datenbankstruktur.")));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(status_head(), QStringLiteral("Drop erfolgreich ausgeführt"));
    }

    void backup_before_a_write_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<qint64>("rows_after");
        QTest::addColumn<QString>("title");
        // Each row gives the rows of `t` afterwards and the expected heading, "" for none checked;
        // the failing INSERT hits the existing id 1 after the backup was written.
        QTest::newRow("delete") << "DELETE FROM t WHERE id = 2" << qint64(5999) << "Ergebnisse  --  keine Zeilen";
        // Rows returned over more than one page: the write stays pending until the last.
        QTest::newRow("returning") << "INSERT INTO t (a) SELECT -a FROM t RETURNING id" << qint64(12000) << "";
        QTest::newRow("structure") << "CREATE TABLE neu (x)" << qint64(6000) << "Schema geändert";
        // A failing statement after the backup: nothing stays pending.
        QTest::newRow("failure") << "INSERT INTO t (id) VALUES (1)" << qint64(6000) << "Fehler";
    }
    void backup_before_a_write()
    {
        QFETCH(QString, sql);
        QFETCH(qint64, rows_after);
        QFETCH(QString, title);
        fill(QStringLiteral("t"), 6000);
        SqlEditorView* v = open();
        // Exactly one status message, the backup's name, and one `.bak` file are expected in each
        // case.
        QSignalSpy messages(v, &SqlEditorView::status_message);
        Shown seen;
        dialog_seam::push_handler(answer_dialog(&seen, QDialog::Accepted, true));
        run(sql);
        const QStringList backups = QDir(db.folder()).entryList({QStringLiteral("kurs.db.*.bak")});
        QCOMPARE(backups.size(), 1);
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.first().first().toString(), QStringLiteral("Backup angelegt: ") + backups.first());
        if (!title.isEmpty()) QCOMPARE(this->title(), title);
        // While more rows of the RETURNING can load, the insert stays uncommitted; the last page
        // commits it.
        while (button(v, "sql_load_more")->isEnabled()) {
            QVERIFY(db->in_transaction());
            button(v, "sql_load_more")->click();
        }
        QVERIFY(!db->in_transaction());
        QCOMPARE(count(QStringLiteral("t")), rows_after);
        // The backup holds the state before the write.
        DatabaseManager copy;
        copy.open_read_only(QDir(db.folder()).filePath(backups.first()));
        // The RETURNING row inserts negated copies, so counting `a > 0` in the backup counts only
        // the 6000 original rows, whatever was written after it.
        QCOMPARE(test_db::scalar(copy, QStringLiteral("SELECT COUNT(*) FROM t WHERE a > 0")).to_int(), 6000);
        QVERIFY(!copy.get_tables().contains(QStringLiteral("neu")));
    }

    // Another program holds the write lock: the write is refused before a backup is
    // written, and nothing waits for the lock afterwards.
    void backup_waits_for_the_lock_first()
    {
        // The other connection holds the write lock, and the 50 ms busy timeout makes the view
        // give up quickly.
        fill(QStringLiteral("t"), 3);
        DatabaseManager other;
        other.open(db.path(QStringLiteral("kurs.db")));
        other.execute(QStringLiteral("BEGIN IMMEDIATE"));
        db->set_busy_timeout(50);
        SqlEditorView* v = open();
        QSignalSpy messages(v, &SqlEditorView::status_message);
        Shown seen;
        // The first handler confirms with the backup ticked; the second takes the message box that
        // follows and records its text.
        dialog_seam::push_handler(answer_dialog(&seen, QDialog::Accepted, true));
        QString box;
        dialog_seam::push_handler([&box](const dialog_seam::Request& r) {
            box = r.text;
            return QVariant();
        });
        run(QStringLiteral("DELETE FROM t WHERE id = 2"));
        QVERIFY2(box.startsWith(QStringLiteral("Die SQL-Anweisung wurde nicht ausgeführt")), qPrintable(box));
        QVERIFY2(box.contains(QStringLiteral("gesperrt")), qPrintable(box));
        // No backup file and no status message: the lock was tested before the backup.
        QVERIFY(QDir(db.folder()).entryList({QStringLiteral("kurs.db.*.bak")}).isEmpty());
        QCOMPARE(messages.count(), 0);
        QCOMPARE(status(), QStringLiteral("Ausführung abgebrochen."));
        QVERIFY(!db->in_transaction());
        other.rollback();
        QCOMPARE(count(QStringLiteral("t")), 3);
    }

    void failed_commit_is_an_error()
    {
        // The deferred key is checked only at COMMIT, so the insert succeeds and the commit fails.
        exec(QStringLiteral("CREATE TABLE eltern (id INTEGER PRIMARY KEY)"));
        exec(QStringLiteral("CREATE TABLE kind (id INTEGER PRIMARY KEY, e INTEGER REFERENCES eltern(id) "
                            "DEFERRABLE INITIALLY DEFERRED)"));
        dialog_seam::push_reply(int(QDialog::Accepted));
        run(QStringLiteral("INSERT INTO kind (e) VALUES (42)"));
        QCOMPARE(title(), QStringLiteral("Fehler"));
        QVERIFY(status().startsWith(QStringLiteral("Fehler nach ")));
        QCOMPARE(grid_model(view.get())->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Fehlermeldung"));
        // The failed commit is rolled back: no transaction and no row remain.
        QVERIFY(!db->in_transaction());
        QCOMPARE(count(QStringLiteral("kind")), 0);
    }

    void foreign_key_explanation_fits_the_statement_data()
    {
        QTest::addColumn<QString>("how");  // "run", "script" (its log row and step), "check" (the dry run)
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("explanation");  // start of the explanation
        QTest::addColumn<QString>("headline");     // in the status line (and the grid's first row), or ""
        // The three explanations match the DELETE, UPDATE and INSERT cases; the headline is what
        // the status line and the grid's first row say.
        const QString referenced = QStringLiteral("Der Datensatz, den du löschen willst, wird noch");
        const QString changed = QStringLiteral("Die Änderung verletzt eine Fremdschlüssel-Beziehung");
        const QString missing = QStringLiteral("Du versuchst, einen Wert einzutragen");
        const QString in_use = QStringLiteral("Fremdschlüssel-Fehler: Datensatz wird noch verwendet");
        const QString not_there = QStringLiteral("referenzierter Datensatz existiert nicht");
        QTest::newRow("run delete") << "run" << "DELETE FROM eltern WHERE id = 1" << referenced << in_use;
        QTest::newRow("run update") << "run" << "UPDATE eltern SET id = 5 WHERE id = 1" << changed
                                    << "Fremdschlüssel-Fehler beim Ändern";
        QTest::newRow("run insert") << "run" << "INSERT INTO kind (e) VALUES (42)" << missing << not_there;
        QTest::newRow("script with delete")
            << "script" << "SELECT 1;\nWITH x(i) AS (SELECT 1) DELETE FROM eltern WHERE id IN (SELECT i FROM x);"
            << referenced << in_use;
        QTest::newRow("script insert") << "script" << "SELECT 1;\nINSERT INTO kind (e) VALUES (42);" << missing << not_there;
        // Check rows have an empty headline, and every string contains the empty one, so their
        // headline checks always pass.
        QTest::newRow("check deletes") << "check" << "DELETE FROM kind WHERE id = 9;\nDELETE FROM eltern;" << referenced
                                       << "";
        QTest::newRow("check mixed") << "check" << "INSERT INTO eltern VALUES (2);\nDELETE FROM eltern WHERE id = 1;"
                                     << referenced << "";  // the failure names the DELETE
        QTest::newRow("check update") << "check" << "SELECT 1;\nUPDATE eltern SET id = 5 WHERE id = 1;" << changed << "";
    }
    void foreign_key_explanation_fits_the_statement()
    {
        QFETCH(QString, how);
        QFETCH(QString, sql);
        QFETCH(QString, explanation);
        QFETCH(QString, headline);
        const QString not_there = QStringLiteral("referenzierter Datensatz existiert nicht");
        // One parent and one child referring to it, so deleting or changing the parent, or
        // inserting a child of 42, breaks the key.
        exec(QStringLiteral("CREATE TABLE eltern (id INTEGER PRIMARY KEY)"));
        exec(QStringLiteral("CREATE TABLE kind (id INTEGER PRIMARY KEY, e INTEGER REFERENCES eltern(id))"));
        exec(QStringLiteral("INSERT INTO eltern VALUES (1)"));
        exec(QStringLiteral("INSERT INTO kind VALUES (1, 1)"));
        QString shown;
        if (how == QLatin1String("run")) {
            dialog_seam::push_reply(int(QDialog::Accepted));
            run(sql);
            QCOMPARE(title(), QStringLiteral("Fehler"));
            shown = grid(view.get())->toolTip();
            QVERIFY2(cell(0, 0).contains(headline), qPrintable(cell(0, 0)));
        } else if (how == QLatin1String("script")) {
            SqlEditorView* v = open();
            editor_test::edit_after_check(*v, sql);  // the check would refuse it
            dialog_seam::push_reply(0);  // "Skript ausführen"
            editor_test::click(*v, "sql_run_script");
            QCOMPARE(title(), QStringLiteral("Fehler"));
            // BEGIN, the SELECT, the statement, then its failure: the keys are checked at the
            // end of the transaction, which names the statement that broke them.
            const int error_row = 3;
            auto* log = editor_test::part<QTableWidget>(*v, "sql_script_log");
            QTabWidget* tabs = editor_test::output_tabs(*v);
            QCOMPARE(log->item(error_row, 1)->text(), QStringLiteral("ERROR"));
            shown = log->item(error_row, 3)->toolTip();
            auto* step = tabs->widget(tabs->indexOf(log) - 1);
            QCOMPARE(step->findChild<QLabel*>(QStringLiteral("sql_step_message"))->toolTip(), shown);
        } else {
            SqlEditorView* v = open(sql);
            hook(v).check_syntax();
            QTRY_VERIFY(!v->dry_run_running());
            QCOMPARE(syntax_bar(v)->property("state").toString(), QStringLiteral("error"));
            shown = syntax_bar(v)->toolTip();
        }
        QVERIFY2(shown.startsWith(explanation), qPrintable(shown));
        QVERIFY2(status().section(QStringLiteral("  --  "), 1).contains(headline), qPrintable(status()));
        // Failures of a DELETE or UPDATE must not be worded as a missing referenced row.
        if (how != QLatin1String("check") && headline != not_there)
            QVERIFY2(!status().contains(not_there) && !cell(0, 0).contains(not_there), qPrintable(status()));
        QCOMPARE(count(QStringLiteral("eltern")), 1);
        QCOMPARE(count(QStringLiteral("kind")), 1);
    }

    void sqlite_words_come_behind_the_german_text()
    {
        exec(QStringLiteral("CREATE TABLE p (preis REAL CHECK (preis > 0))"));
        dialog_seam::push_reply(int(QDialog::Accepted));
        run(QStringLiteral("INSERT INTO p VALUES (-1)"));
        QCOMPARE(title(), QStringLiteral("Fehler"));
        QVERIFY2(!cell(0, 0).startsWith(QStringLiteral("CHECK constraint")), qPrintable(cell(0, 0)));
        QVERIFY2(cell(0, 0).contains(QStringLiteral("(Original: CHECK constraint failed")), qPrintable(cell(0, 0)));
        QVERIFY2(!status().section(QStringLiteral("  --  "), 1).startsWith(QStringLiteral("CHECK constraint")),
                 qPrintable(status()));
        QCOMPARE(count(QStringLiteral("p")), 0);
    }

    void long_statement_keeps_the_window_painted_and_stops_on_escape_data()
    {
        QTest::addColumn<bool>("script");
        QTest::addColumn<bool>("backup");
        QTest::newRow("single run") << false << false;
        QTest::newRow("script run") << true << false;
        QTest::newRow("write after a backup") << false << true;
    }
    void long_statement_keeps_the_window_painted_and_stops_on_escape()
    {
        QFETCH(bool, script);
        QFETCH(bool, backup);
        // Runs for many seconds unless stopped.
        const QString endless = QStringLiteral("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 2000000000) ");
        // The script creates a table and fills it, the backup variant writes into `ziel` after a
        // backup, the single run only counts.
        const QString sql = script   ? QStringLiteral("CREATE TABLE neu (x);\nINSERT INTO neu ") + endless + QStringLiteral("SELECT i FROM c;")
                            : backup ? QStringLiteral("INSERT INTO ziel (x) ") + endless + QStringLiteral("SELECT i FROM c")
                                     : endless + QStringLiteral("SELECT count(*) FROM c");
        Shown seen;
        if (backup) {
            exec(QStringLiteral("CREATE TABLE ziel (x)"));
            dialog_seam::push_handler(answer_dialog(&seen, QDialog::Accepted, true));
        }
        // The text is given when the view is built, so the run itself must leave it unchanged.
        SqlEditorView* v = open(sql);
        if (script) editor_test::check(*v);  // stops at the dry run's limits and lets it run
        v->show();
        QString status_meanwhile;
        bool timer_ran = false;
        // Meanwhile events are processed, typing is dropped, and Escape asks to stop.
        QTimer::singleShot(700, v, [&] {
            timer_ran = true;
            status_meanwhile = status();
            QCoreApplication::postEvent(editor(v), new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
            QCoreApplication::postEvent(editor(v), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        });
        if (script) {
            dialog_seam::push_reply(0);  // "Skript ausführen"
            editor_test::click(*v, "sql_run_script");
        } else {
            editor_test::run(*v);
        }
        QVERIFY(timer_ran);
        QVERIFY2(status_meanwhile.endsWith(QStringLiteral("  |  Esc bricht ab")), qPrintable(status_meanwhile));
        QCOMPARE(title(), QStringLiteral("Abgebrochen"));
        QVERIFY2(status().contains(QStringLiteral("Abgebrochen")), qPrintable(status()));
        // The posted X never reached the text, and neither the script's table nor a transaction is
        // left.
        QCOMPARE(v->get_sql(), sql);
        QVERIFY(!db->in_transaction());
        QVERIFY(!db->get_tables().contains(QStringLiteral("neu")));
        if (backup) {
            // The backup was written before the write and stays; `ziel` got no row.
            QCOMPARE(QDir(db.folder()).entryList({QStringLiteral("kurs.db.*.bak")}).size(), 1);
            QCOMPARE(count(QStringLiteral("ziel")), 0);
            // Nothing was pending before the statement: no word of earlier changes lost.
            for (int row = 0; row < grid_model(v)->rowCount(); ++row)
                QVERIFY2(!cell(row, 0).contains(QStringLiteral("zuvor")), qPrintable(cell(row, 0)));
        }
        // The editor works as before.
        run(QStringLiteral("SELECT 7 AS sieben"));
        QCOMPARE(cell(0, 0), QStringLiteral("7"));
    }

    void locked_database_is_explained()
    {
        fill(QStringLiteral("t"), 3);
        DatabaseManager other;
        other.open(db.path(QStringLiteral("kurs.db")));
        // Another connection holds the write lock with a 50 ms busy timeout, so the insert fails
        // on the lock; the second grid row carries the explanation.
        other.execute(QStringLiteral("BEGIN IMMEDIATE"));
        db->set_busy_timeout(50);
        dialog_seam::push_reply(int(QDialog::Accepted));
        run(QStringLiteral("INSERT INTO t (a) VALUES (9)"));
        QCOMPARE(title(), QStringLiteral("Fehler"));
        QVERIFY2(cell(1, 0).contains(QStringLiteral("gesperrt")), qPrintable(cell(1, 0)));
        QVERIFY(!db->in_transaction());
        other.rollback();
        QCOMPARE(count(QStringLiteral("t")), 3);
    }

    void returning_rows_are_committed()
    {
        fill(QStringLiteral("t"), 6000);
        dialog_seam::push_reply(int(QDialog::Accepted));
        // One returned row fits the first page, so the insert commits at once.
        run(QStringLiteral("INSERT INTO t (a) VALUES (-1) RETURNING id, a"));
        QCOMPARE(cell(0, 1), QStringLiteral("-1"));
        QVERIFY(!db->in_transaction());
        // More rows than one page: the write stays pending only while its rows are open.
        dialog_seam::push_reply(int(QDialog::Accepted));
        // 6001 rows copied give 6001 returned rows, more than a page, so the result stays live and
        // the insert pending until it is closed; 6001 + 6001 = 12002.
        run(QStringLiteral("INSERT INTO t (a, b) SELECT a, b FROM t RETURNING id"));
        QVERIFY(hook(view.get()).has_live_result());
        view->close_live_results();
        QVERIFY(!db->in_transaction());
        QCOMPARE(count(QStringLiteral("t")), 12002);
    }

    void commented_and_percent_writes_preview_and_run_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("preview");
        // Each preview is the SELECT of the write's table and WHERE, with comments and the
        // semicolon gone. '%1' has the form of a QString::arg placeholder; the last row pins that
        // it reaches the preview untouched.
        QTest::newRow("line comment at the end") << "DELETE FROM t WHERE id = 3 -- nur einer" << "SELECT * FROM t WHERE id = 3";
        QTest::newRow("comment after the semicolon") << "UPDATE t SET a = 0 WHERE id = 3; -- Test"
                                                     << "SELECT * FROM t WHERE id = 3";
        QTest::newRow("block comments") << "/* eins */ DELETE FROM t /* nur */ WHERE id = 3 /* Ende */ ;"
                                        << "SELECT * FROM t WHERE id = 3";
        QTest::newRow("percent in a literal") << "DELETE FROM t WHERE CAST(a AS TEXT) LIKE '%3'"
                                              << "SELECT * FROM t WHERE CAST(a AS TEXT) LIKE '%3'";
        QTest::newRow("percent one in a literal") << "DELETE FROM t WHERE b LIKE '%1' AND a = 1"
                                                  << "SELECT * FROM t WHERE b LIKE '%1' AND a = 1";
    }
    void commented_and_percent_writes_preview_and_run()
    {
        QFETCH(QString, sql);
        QFETCH(QString, preview);
        fill(QStringLiteral("t"), 5);
        Shown seen;
        dialog_seam::push_handler(answer_dialog(&seen, QDialog::Accepted));
        // Exactly one request, a real dialog with a one-row preview, for each row.
        run(sql);
        QCOMPARE(dialog_seam::requests().size(), 1);
        QVERIFY2(dialog_seam::requests().first().dialog, qPrintable(dialog_seam::requests().first().text));
        QCOMPARE(seen.preview_rows, 1);
        QVERIFY(seen.text.contains(QStringLiteral("<br>1 Datensatz ist betroffen.<br>")));
        QVERIFY(seen.sql.endsWith(QStringLiteral("-- Vorschau:\n") + preview));
        QCOMPARE(status_head(), QStringLiteral("Abfrage erfolgreich ausgeführt"));
        const bool deletes = sql.contains(QStringLiteral("DELETE"));
        // Of the five rows only id 3, or `a` = 3, or `b` = 'r1' with `a` = 1, matches: a DELETE
        // leaves 4 rows and no `a` = 0, an UPDATE leaves 5 rows with one `a` = 0.
        QCOMPARE(count(QStringLiteral("t")), deletes ? 4 : 5);
        QCOMPARE(test_db::scalar(*db, QStringLiteral("SELECT COUNT(*) FROM t WHERE a = 0")).to_int(), deletes ? 0 : 1);
    }

    // A new SQL tab is ready for typing, wherever the focus was before.
    void new_tabs_give_the_editor_the_focus()
    {
        // The main window opens the file itself, so the fixture's connection is reset first.
        db.reset();
        MainWindow window;
        MainWindow::TestHook(window).open_db_path(db.path(QStringLiteral("kurs.db")));
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Focus on the sidebar first, so the editor must take it when its tab opens.
        window.sidebar()->setFocus();
        emit window.sidebar()->new_query_requested();
        auto* v = qobject_cast<SqlEditorView*>(MainWindow::TestHook(window).tab_registry().tab_for_key(QStringLiteral("neu_sql_1")));
        QVERIFY(v);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(editor(v)));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("SELECT 1"));
        QCOMPARE(v->get_sql(), QStringLiteral("SELECT 1"));
        // Tabs are closed and their deferred deletes run before the window's connection is closed.
        MainWindow::TestHook(window).close_all_tabs();
        ui_test::process_deletes();
        window.db().close();
    }

    void other_tabs_finish_their_pending_write_first()
    {
        db.reset();
        MainWindow window;
        MainWindow::TestHook(window).open_db_path(db.path(QStringLiteral("kurs.db")));
        // Six thousand rows make a RETURNING copy of `t` return more than one page.
        test_db::run_sql(window.db(), {"CREATE TABLE t (id INTEGER PRIMARY KEY, a INTEGER)",
                                       "INSERT INTO t (a) WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
                                       "WHERE i < 6000) SELECT i FROM c",
                                       "CREATE TABLE u (x)"});
        emit window.sidebar()->new_query_requested();
        auto* a = qobject_cast<SqlEditorView*>(MainWindow::TestHook(window).tab_registry().tab_for_key(QStringLiteral("neu_sql_1")));
        emit window.sidebar()->new_query_requested();
        auto* b = qobject_cast<SqlEditorView*>(MainWindow::TestHook(window).tab_registry().tab_for_key(QStringLiteral("neu_sql_2")));
        QVERIFY(a && b);

        // Tab A's insert stays pending behind its live result of 5000 shown rows.
        dialog_seam::push_reply(int(QDialog::Accepted));
        a->set_sql(QStringLiteral("INSERT INTO t (a) SELECT a FROM t RETURNING id"));
        editor_test::run(*a);
        QVERIFY(hook(a).has_live_result());
        QCOMPARE(grid_model(a)->rowCount(), 5000);

        // Before B writes, the main window has A read its remaining rows and commit, so both
        // writes succeed and A says its change was saved.
        dialog_seam::push_reply(int(QDialog::Accepted));
        b->set_sql(QStringLiteral("INSERT INTO u VALUES (1)"));
        editor_test::run(*b);
        const QString b_status = editor_test::label(*b, "sql_status")->text();
        QVERIFY2(b_status.startsWith(QStringLiteral("Abfrage erfolgreich ausgeführt")), qPrintable(b_status));
        QVERIFY(!hook(a).has_live_result());
        QVERIFY(!button(a, "sql_load_more")->isVisible());
        const QString a_status = editor_test::label(*a, "sql_status")->text();
        QVERIFY2(a_status.startsWith(QStringLiteral("Änderung gespeichert")), qPrintable(a_status));
        QVERIFY(!window.db().in_transaction());

        // What both tabs did is in the file.
        DatabaseManager reader;
        reader.open(db.path(QStringLiteral("kurs.db")));
        QCOMPARE(test_db::scalar(reader, QStringLiteral("SELECT COUNT(*) FROM t")).to_int(), 12000);
        QCOMPARE(test_db::scalar(reader, QStringLiteral("SELECT COUNT(*) FROM u")).to_int(), 1);
        reader.close();
        MainWindow::TestHook(window).close_all_tabs();
        ui_test::process_deletes();
        window.db().close();
    }

    void write_is_refused_beside_a_foreign_pending_change()
    {
        // Without a main window to ask the other view, the run is refused, and nothing of
        // the other view's change is lost.
        fill(QStringLiteral("t"), 6000);
        exec(QStringLiteral("CREATE TABLE u (x)"));
        // A local view on the fixture's connection, with no main window to finish its write.
        SqlEditorView a(*db);
        dialog_seam::push_reply(int(QDialog::Accepted));
        a.set_sql(QStringLiteral("INSERT INTO t (a) SELECT a FROM t RETURNING id"));
        editor_test::run(a);
        QVERIFY(SqlEditorView::TestHook(a).has_live_result());

        // The test's own view refuses to write beside A's pending change, asking nothing; reading
        // still works and sees A's uncommitted rows on the shared connection.
        run(QStringLiteral("INSERT INTO u VALUES (1)"));
        QCOMPARE(title(), QStringLiteral("Ausführung blockiert"));
        QVERIFY2(status().contains(QStringLiteral("noch eine Änderung offen")), qPrintable(status()));
        QVERIFY(dialog_seam::requests().size() == 1);  // only A's confirmation
        run(QStringLiteral("SELECT COUNT(*) FROM t"));  // reading goes on
        QCOMPARE(cell(0, 0), QStringLiteral("12000"));

        // A's last page (rows 5001 to 6000) ends its result and commits; `u` never got its row.
        editor_test::click(a, "sql_load_more");
        QVERIFY(!SqlEditorView::TestHook(a).has_live_result());
        QVERIFY(!db->in_transaction());
        QCOMPARE(count(QStringLiteral("t")), 12000);
        QCOMPARE(count(QStringLiteral("u")), 0);
    }

    void status_bar_counts_tables_after_runs_and_scripts()
    {
        db.reset();
        MainWindow window;
        MainWindow::TestHook(window).open_db_path(db.path(QStringLiteral("kurs.db")));
        emit window.sidebar()->new_query_requested();
        auto* editor =
            qobject_cast<SqlEditorView*>(MainWindow::TestHook(window).tab_registry().tab_for_key(QStringLiteral("neu_sql_1")));
        QVERIFY(editor);
        // Finds the status bar label that counts tables, "1 Tabelle" or "n Tabellen".
        const auto tables_label = [&window]() -> QString {
            for (QLabel* label : window.statusBar()->findChildren<QLabel*>())
                if (label->text().endsWith(QStringLiteral(" Tabelle")) || label->text().endsWith(QStringLiteral(" Tabellen")))
                    return label->text();
            return QString();
        };
        QCOMPARE(tables_label(), QStringLiteral("0 Tabellen"));
        // `checked`: the check of the script let it run; else it came in just after another one's.
        const auto script = [editor](const QString& text, bool checked = true) {
            if (checked) {
                editor->set_sql(text);
                editor_test::check(*editor);
            } else {
                editor_test::edit_after_check(*editor, text);
            }
            dialog_seam::push_reply(0);  // "Skript ausführen"
            editor_test::click(*editor, "sql_run_script");
        };
        script(QStringLiteral("CREATE TABLE a (x);\nCREATE TABLE b (y);\nCREATE TABLE c (z);"));
        QCOMPARE(tables_label(), QStringLiteral("3 Tabellen"));
        script(QStringLiteral("DROP TABLE a;\nDROP TABLE b;"));
        QCOMPARE(tables_label(), QStringLiteral("1 Tabelle"));
        // A script that committed its own transaction before it failed.
        script(QStringLiteral("BEGIN;\nCREATE TABLE d (x);\nCOMMIT;\nSELECT * FROM nix;"), false);
        QCOMPARE(editor_test::label(*editor, "sql_result_title")->text(), QStringLiteral("Fehler"));
        QCOMPARE(tables_label(), QStringLiteral("2 Tabellen"));
        dialog_seam::push_reply(int(QDialog::Accepted));
        editor->set_sql(QStringLiteral("DROP TABLE d"));
        editor_test::run(*editor);
        QCOMPARE(tables_label(), QStringLiteral("1 Tabelle"));
        MainWindow::TestHook(window).close_all_tabs();
        ui_test::process_deletes();
        window.db().close();
    }

    void saving_names_the_query_once()
    {
        SqlEditorView* v = open(QStringLiteral("SELECT 1"));
        QSignalSpy saved(v, &SqlEditorView::query_saved);
        QTest::keyClick(editor(v), Qt::Key_Space);
        // The reply is trimmed to "Umsatz" and becomes the query's name.
        dialog_seam::push_reply(QStringLiteral("  Umsatz  "));
        QVERIFY(v->save_view());
        QCOMPARE(dialog_seam::requests().last().text, QStringLiteral("Name der Abfrage (erscheint in der Seitenleiste):"));
        QCOMPARE(saved.first().first().toString(), QStringLiteral("Umsatz"));
        QVERIFY(!v->has_unsaved_changes());
        QCOMPARE(status(), QStringLiteral("Abfrage 'Umsatz' gespeichert."));
        // A named query is saved again without asking.
        QVERIFY(v->save_view());  // no second question
        QCOMPARE(dialog_seam::requests().size(), 1);
        QCOMPARE(db->metadata().get_saved_queries().front().sql, QStringLiteral("SELECT 1"));

        // An empty text is not saved; a message box titled "Leer" says so.
        v->set_sql(QString());
        dialog_seam::push_reply(int(QMessageBox::Ok));
        QVERIFY(!v->save_view());
        QCOMPARE(dialog_seam::requests().last().title, QStringLiteral("Leer"));
    }

    // A trigger that the file brought on the saved queries does not run when the learner
    // saves a query: the learner's table keeps its rows.
    void saving_fires_no_trigger_on_the_saved_queries()
    {
        // The trigger would empty `t` on any insert into the program's saved-query table.
        test_db::run_sql(*db, {QStringLiteral("CREATE TABLE t (a)"), QStringLiteral("INSERT INTO t VALUES (1), (2)"),
                               QStringLiteral("CREATE TRIGGER ti AFTER INSERT ON __vantora_queries BEGIN DELETE FROM t; END")});
        SqlEditorView* v = open(QStringLiteral("SELECT a FROM t"));
        QTest::keyClick(editor(v), Qt::Key_Space);
        dialog_seam::push_reply(QStringLiteral("Alle"));
        QVERIFY(v->save_view());
        QCOMPARE(status(), QStringLiteral("Abfrage 'Alle' gespeichert."));
        QCOMPARE(count(QStringLiteral("t")), qint64(2));
    }

    void main_window_opens_and_wires_editors()
    {
        db.reset();
        MainWindow window;
        MainWindow::TestHook(window).open_db_path(db.path(QStringLiteral("kurs.db")));
        emit window.sidebar()->new_query_requested();
        auto* editor =
            qobject_cast<SqlEditorView*>(MainWindow::TestHook(window).tab_registry().tab_for_key(QStringLiteral("neu_sql_1")));
        QVERIFY(editor);
        // A new query opens as the current tab named "SQL 1" with its icon.
        QCOMPARE(window.tabs()->tabText(window.tabs()->currentIndex()), QStringLiteral("  🔍 SQL 1"));
        // A live result of more than one page does not block deleting a table.
        test_db::run_sql(window.db(), {"CREATE TABLE big (x)", "CREATE TABLE weg (x)",
                                       "INSERT INTO big WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
                                       "WHERE i < 6000) SELECT i FROM c"});
        editor->set_sql(QStringLiteral("SELECT * FROM big"));
        editor_test::run(*editor);
        QVERIFY(hook(editor).has_live_result());
        // Deleting a table from the sidebar ends the live result of more than one page and asks
        // nothing.
        emit window.sidebar()->delete_table(QStringLiteral("weg"));
        QVERIFY(dialog_seam::requests().isEmpty());
        QVERIFY(!window.db().table_exists(QStringLiteral("weg")));
        QVERIFY(!hook(editor).has_live_result());

        // Structure changes reach the sidebar and the completion lists.
        dialog_seam::push_reply(int(QDialog::Accepted));
        editor->set_sql(QStringLiteral("CREATE TABLE neu (spalte)"));
        editor_test::run(*editor);
        QVERIFY(editor_test::editor(*editor)->candidates().contains(QStringLiteral("spalte")));

        // Saving renames the tab and its key to the query's name.
        dialog_seam::push_reply(QStringLiteral("Liste"));
        QVERIFY(editor->save_view());
        QCOMPARE(MainWindow::TestHook(window).tab_registry().key_for_tab(editor), QStringLiteral("sql_Liste"));
        QCOMPARE(window.tabs()->tabText(window.tabs()->indexOf(editor)), QStringLiteral("  🔍 Liste"));
        MainWindow::TestHook(window).close_all_tabs();
        ui_test::process_deletes();
        // Reopened from the sidebar after all tabs closed, the query comes back with its text and
        // name and no unsaved change.
        emit window.sidebar()->open_query(QStringLiteral("Liste"));
        editor = qobject_cast<SqlEditorView*>(MainWindow::TestHook(window).tab_registry().tab_for_key(QStringLiteral("sql_Liste")));
        QVERIFY(editor);
        QCOMPARE(editor->get_sql(), QStringLiteral("CREATE TABLE neu (spalte)"));
        QCOMPARE(editor->get_query_name(), QStringLiteral("Liste"));
        QVERIFY(!editor->has_unsaved_changes());
        window.db().close();
    }
};

QTEST_MAIN(TestSqlEditor)
#include "test_sql_editor.moc"
