/*
 * Tests for running a whole SQL script in the editor view against a temporary database. The
 * helpers put a script into a SqlEditorView and let it be checked, either normally or by editing
 * just after a check. They then queue the answer to the confirmation through dialog_seam and click
 * the run button. The tests read the script log table, the step tabs placed just before it in the
 * output tabs, the status and result labels, and the database itself. Each test starts from table
 * t with UNIQUE values a = 1 and 2, so inserting 1 again fails. Some tests call the script helpers
 * (_script_counts, _script_step_label, _fill_script_log_table) directly.
 */
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <memory>

#include "support/test_db.h"
#include "support/widget_helpers.h"
#include "ui/common/dialog_seam.h"
#include "ui/sql_editor/sql_editor.h"
#include "ui/sql_editor/sql_editor_driver.h"
#include "ui/sql_editor/sql_script_log.h"
#include "ui/sql_editor/sql_widgets.h"

using namespace sql_detail;

class TestSqlScript : public QObject {
    Q_OBJECT

    test_db::TempDatabase db;
    // Created on first use or by a test that needs a signal spy on it first; reset in cleanup
    // before the database is cleared.
    std::unique_ptr<SqlEditorView> view;

    void exec(const QString& sql) { test_db::execute_committed(*db, sql); }
    // Runs `script` as the editor does once its check let it; `answer` is the reply to the
    // confirmation.
    SqlEditorView* run_script(const QString& script, int answer = 0)
    {
        // Keeps a view a test already made, so spies attached to it before the run stay valid.
        if (!view) view = std::make_unique<SqlEditorView>(*db);
        view->set_sql(script);
        // The run button only acts on a checked script, so the check comes before the click.
        editor_test::check(*view);
        return confirm_script(answer);
    }
    // Runs `script` typed in just after the check of another one (see edit_after_check):
    // for what the check would refuse.
    SqlEditorView* run_edited_script(const QString& script, int answer = 0)
    {
        if (!view) view = std::make_unique<SqlEditorView>(*db);
        editor_test::edit_after_check(*view, script);
        return confirm_script(answer);
    }
    // The reply must be queued before the click, because the seam answers the confirmation from
    // its queue during the click. Answer 0 is the first button, "Skript ausführen"; answer 1 is
    // "Abbrechen".
    SqlEditorView* confirm_script(int answer)
    {
        dialog_seam::push_reply(answer);
        editor_test::click(*view, "sql_run_script");
        return view.get();
    }
    QTableWidget* log_table() const { return editor_test::part<QTableWidget>(*view, "sql_script_log"); }
    QTabWidget* output_tabs() const { return editor_test::part<QTabWidget>(*view, "sql_output_tabs"); }
    QLabel* status_label() const { return editor_test::part<QLabel>(*view, "sql_status"); }
    QLabel* result_title() const { return editor_test::part<QLabel>(*view, "sql_result_title"); }
    QPushButton* button(const char* name) const { return editor_test::part<QPushButton>(*view, name); }
    int step_tab_count() const { return SqlEditorView::TestHook(*view).script_step_tab_count(); }
    // Columns are number, status, statement and message.
    QStringList log_row(int row) const
    {
        QStringList cells;
        for (int c = 0; c < 4; ++c) cells << log_table()->item(row, c)->text();
        return cells;
    }
    // The step tabs sit directly before the log tab, so the labels are read from indexOf(log) -
    // count up to the log.
    QStringList step_labels() const
    {
        QStringList labels;
        const int log = output_tabs()->indexOf(log_table());
        for (int i = log - step_tab_count(); i < log; ++i) labels << output_tabs()->tabText(i);
        return labels;
    }
    // Names and CREATE texts of all schema objects in one string, so comparing it before and after
    // a run shows whether any structure changed.
    QString schema() { return test_db::scalar(*db, "SELECT group_concat(name || ':' || sql) FROM sqlite_master").to_text(); }

private slots:
    void initTestCase() { dialog_seam::set_scripted(true); }
    void init()
    {
        dialog_seam::clear();
        db.start(QStringLiteral("kurs.db"));
        // The UNIQUE column gives the tests a statement that fails on demand: inserting a = 1 a
        // second time.
        exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, a INTEGER UNIQUE)"));
        exec(QStringLiteral("INSERT INTO t (a) VALUES (1), (2)"));
    }
    void cleanup()
    {
        // Every queued reply must have been used; a leftover means a dialog the test expected
        // never came.
        QCOMPARE(dialog_seam::pending_replies(), 0);
        view.reset();
        ui_test::process_deletes();
        db.clear();
    }

    void failing_second_statement_rolls_back()
    {
        const QString before = schema();
        // The check would refuse this script, so it goes in as an edit after a check. Statement 2
        // repeats a = 1 and fails, so statement 3 never runs.
        run_edited_script(QStringLiteral("CREATE TABLE neu (x);\nINSERT INTO t (a) VALUES (1);\nINSERT INTO neu VALUES (3);"));
        const dialog_seam::Request& ask = dialog_seam::requests().first();
        QCOMPARE(ask.title, QStringLiteral("SQL-Skript ausführen"));
        QCOMPARE(ask.icon, QMessageBox::Warning);
        QCOMPARE(ask.text, QStringLiteral("Soll das gesamte SQL-Skript ausgeführt werden?"));
        QCOMPARE(ask.informative, QStringLiteral("Anweisungen: 3\nSchreibende Anweisungen: 3\n"
                                                 "Kalvento führt das Skript in einer automatischen Transaktion aus.\n"
                                                 "Beim ersten Fehler wird abgebrochen und eine offene Transaktion zurückgerollt."));
        QCOMPARE(ask.buttons, (QStringList{"Skript ausführen", "Abbrechen"}));
        // The default button is "Abbrechen", at index 1.
        QCOMPARE(ask.default_index, 1);

        // BEGIN of the automatic transaction, the two statements that ran, and the rollback: four
        // rows, none for the third statement.
        QCOMPARE(log_table()->rowCount(), 4);
        QCOMPARE(log_row(0), (QStringList{"1", "INFO", "Automatische Transaktion", "BEGIN"}));
        QCOMPARE(log_row(1).mid(0, 3), (QStringList{"2", "OK", "CREATE TABLE neu (x);"}));
        QCOMPARE(log_row(2).mid(0, 3), (QStringList{"3", "ERROR", "INSERT INTO t (a) VALUES (1);"}));
        QVERIFY2(log_row(2)[3].contains(QStringLiteral("UNIQUE")), qPrintable(log_row(2)[3]));
        QCOMPARE(log_row(3), (QStringList{"4", "ROLLBACK", "Transaktion", "ROLLBACK nach Fehler"}));
        QCOMPARE(log_table()->item(2, 1)->foreground().color(), QColor("#B71C1C"));
        QCOMPARE(log_table()->item(2, 1)->background().color(), QColor("#FFEBEE"));

        // Only statements that ran get a step tab: two here.
        QCOMPARE(step_labels(), (QStringList{"[1] CREATE", "[2] INSERT"}));
        const int log = output_tabs()->indexOf(log_table());
        // The last step tab, the failed one, shows its message in red.
        auto* message = output_tabs()->widget(log - 1)->findChild<QLabel*>(QStringLiteral("sql_step_message"));
        QVERIFY(message->styleSheet().contains(QStringLiteral("#C62828")));
        // After a failure the log tab is brought to the front.
        QCOMPARE(output_tabs()->currentWidget(), log_table());
        QCOMPARE(result_title()->text(), QStringLiteral("Fehler"));
        QVERIFY2(status_label()->text().startsWith(QStringLiteral("Skript abgebrochen nach ")), qPrintable(status_label()->text()));
        QVERIFY(status_label()->text().contains(QStringLiteral(" ms  --  ")));
        // The rollback undoes CREATE TABLE neu, leaves t with its two rows and leaves no
        // transaction open.
        QCOMPARE(schema(), before);
        QCOMPARE(test_db::scalar(*db, "SELECT COUNT(*) FROM t").to_int(), 2);
        QVERIFY(!db->in_transaction());
    }

    void own_transaction_and_the_last_result()
    {
        view = std::make_unique<SqlEditorView>(*db);
        QSignalSpy schema_changed(view.get(), &SqlEditorView::schema_changed);
        run_script(QStringLiteral(
            "BEGIN;\nCREATE TABLE a (x);\nCREATE TABLE b (y);\n"
            "INSERT INTO a WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 1500) SELECT i FROM c;\n"
            "COMMIT;\nSELECT x FROM a;\nSELECT 'fertig' AS ende WHERE 0;"));
        QCOMPARE(dialog_seam::requests().first().informative.section(u'\n', 2, 2),
                 QStringLiteral("Das Skript steuert seine Transaktion selbst."));
        // A label is the step number and the first word in upper case, so "BEGIN;" keeps its
        // semicolon and "CREATE TABLE a" becomes "CREATE".
        QCOMPARE(step_labels(), (QStringList{"[1] BEGIN;", "[2] CREATE", "[3] CREATE", "[4] INSERT", "[5] COMMIT;",
                                             "[6] SELECT", "[7] SELECT"}));
        const int log = output_tabs()->indexOf(log_table());
        // After success, the first step tab is shown: seven steps before the log tab.
        QCOMPARE(output_tabs()->currentIndex(), log - 7);
        // Step 6 selects all 1500 rows of a, yet its tab holds only 1000 of them.
        auto* rows = qobject_cast<QTableWidget*>(output_tabs()->widget(log - 2));
        QVERIFY(rows);
        QCOMPARE(rows->rowCount(), 1000);
        // The last statement with columns gives the result, even without rows.
        QCOMPARE(result_title()->text(), QStringLiteral("Ergebnisse  --  0 Zeilen"));
        // A result without rows gives nothing to export, so CSV stays disabled.
        QVERIFY(!button("sql_csv")->isEnabled());
        QCOMPARE(schema_changed.size(), 1);
        // Exactly one announcement of the structure change for the whole script, with an empty
        // string as its argument.
        QCOMPARE(schema_changed.first().first().toString(), QString());
        QVERIFY(status_label()->text().startsWith(QStringLiteral("Skript erfolgreich ausgeführt  |  ")));
        QCOMPARE(test_db::scalar(*db, "SELECT COUNT(*) FROM a").to_int(), 1500);

        // 1500 rows are kept as 1000; the exports work on those.
        run_script(QStringLiteral("SELECT 1;\nSELECT x FROM a;"));
        QCOMPARE(result_title()->text(), QStringLiteral("Ergebnisse  --  1000 Zeilen (Preview)"));
        QCOMPARE(view->result_rows().size(), size_t(1000));
        QVERIFY(button("sql_csv")->isEnabled() && button("sql_table")->isEnabled() && button("sql_chart")->isEnabled());
        // A script that changes no structure emits nothing more.
        QCOMPARE(schema_changed.size(), 1);
    }

    void script_without_result_switches_the_outputs_off()
    {
        view = std::make_unique<SqlEditorView>(*db);
        view->set_sql(QStringLiteral("SELECT * FROM t"));
        editor_test::run(*view);
        QVERIFY(button("sql_csv")->isEnabled());
        // The UPDATE moves both rows to 11 and 12, and the DELETE removes one of them, so the last
        // statement produces no columns.
        run_script(QStringLiteral("UPDATE t SET a = a + 10;\nDELETE FROM t WHERE a = 11;"));
        QCOMPARE(result_title()->text(), QStringLiteral("Skript ohne Abfrageergebnis"));
        QVERIFY(!button("sql_csv")->isEnabled());
        QVERIFY(view->result_rows().empty());
        QCOMPARE(log_table()->rowCount(), 4);  // BEGIN, two steps, COMMIT
        // The message of the UPDATE step, log row 1, counts both rows.
        QCOMPARE(log_table()->item(1, 3)->text(), QStringLiteral("2 Zeile(n) betroffen"));
        QCOMPARE(step_labels(), (QStringList{"[1] UPDATE", "[2] DELETE"}));
        // The first of the two step tabs becomes current.
        QCOMPARE(output_tabs()->currentIndex(), output_tabs()->indexOf(log_table()) - 2);

        // A single run hides the log and removes the steps.
        view->set_sql(QStringLiteral("SELECT 1"));
        editor_test::run(*view);
        QCOMPARE(step_tab_count(), 0);
        QVERIFY(!output_tabs()->isTabVisible(output_tabs()->indexOf(log_table())));
        // Four tabs remain once the log is hidden and the steps are gone.
        QCOMPARE(output_tabs()->count(), 4);
    }

    void long_scripts_keep_the_tab_bar_short()
    {
        QStringList script;
        for (int i = 0; i < 150; ++i) script << QStringLiteral("INSERT INTO t (a) VALUES (%1);").arg(100 + i);
        run_script(script.join(u'\n'));
        // BEGIN, 150 inserts and COMMIT make 152 log rows.
        QCOMPARE(log_table()->rowCount(), 152);
        // Step tabs stop at 100, and one more tab labelled "[…]" stands for the rest: 101.
        QCOMPARE(step_tab_count(), 101);
        const QStringList labels = step_labels();
        QCOMPARE(labels[99], QStringLiteral("[100] INSERT"));
        QCOMPARE(labels[100], QStringLiteral("[…]"));
        const int log = output_tabs()->indexOf(log_table());
        // The overflow tab names the steps that have no tab of their own, 101 to 150.
        QCOMPARE(output_tabs()->widget(log - 1)->findChild<QLabel*>(QStringLiteral("sql_step_message"))->text(),
                 QStringLiteral("Die Schritte 101 bis 150 stehen nur im Skriptprotokoll."));
        // A single run takes the step tabs away.
        view->set_sql(QStringLiteral("SELECT 1"));
        editor_test::run(*view);
        QCOMPARE(output_tabs()->count(), 4);
    }

    void confirmation_counts_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<int>("writing");
        QTest::addColumn<int>("dangerous");
        QTest::addColumn<bool>("own");
        // "writing" counts statements that change data or structure, "dangerous" counts DELETE and
        // DROP, and "own" says whether the script handles its own transaction. A WITH … DELETE
        // counts as both writing and dangerous.
        QTest::newRow("delete and drop") << QStringList{"DELETE FROM t;", "DROP TABLE u;"} << 2 << 2 << false;
        QTest::newRow("with delete") << QStringList{"WITH x AS (SELECT 1) DELETE FROM t;", "SELECT 1;"} << 1 << 1 << false;
        QTest::newRow("with select") << QStringList{"WITH x AS (SELECT 1) SELECT * FROM x;"} << 0 << 0 << false;
        // The leading comments are skipped before the statement is judged, and a SAVEPOINT counts
        // as the script's own transaction.
        QTest::newRow("comments before") << QStringList{"-- neu\n/* x */ INSERT INTO t VALUES (1);", "savepoint s;"} << 1 << 0
                                         << true;
    }
    void confirmation_counts()
    {
        QFETCH(QStringList, statements);
        QFETCH(int, writing);
        QFETCH(int, dangerous);
        QFETCH(bool, own);
        // Counts straight from the list of statements, without any editor or database.
        const ScriptCounts counts = _script_counts(statements);
        QCOMPARE(counts.statements, statements.size());
        QCOMPARE(counts.writing, writing);
        QCOMPARE(counts.dangerous, dangerous);
        QCOMPARE(counts.explicit_transaction, own);
        // The warning line appears only when there is at least one DELETE or DROP.
        const QString details = _script_confirmation_details(counts);
        QCOMPARE(details.contains(QStringLiteral("Achtung: Das Skript enthält %1 DELETE-/DROP-Anweisung(en).").arg(dangerous)),
                 dangerous > 0);
    }

    // The confirmation counts what the statements do, as SQLite judges them prepared in
    // order, not their words: a WITH … SELECT calling replace() only reads.
    void confirmation_counts_what_statements_do_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("writing");
        QTest::newRow("with select replace")
            << "WITH x AS (SELECT 'a' AS s) SELECT replace(s, 'a', 'b') FROM x;" << 0;
        // The WITH … SELECT reads table n, which exists only after the CREATE before it, so the
        // statements must be judged in order. Writing is 2: the CREATE and the INSERT.
        QTest::newRow("on a table made before")
            << "CREATE TABLE n (s TEXT);\nWITH x AS (SELECT 1) SELECT replace(s, 'a', 'b') FROM n;\nINSERT INTO n VALUES ('a');"
            << 2;
        QTest::newRow("with delete") << "WITH x AS (SELECT 1) DELETE FROM t WHERE a IN (SELECT * FROM x);" << 1;
    }
    void confirmation_counts_what_statements_do()
    {
        QFETCH(QString, script);
        QFETCH(int, writing);
        const QString before = schema();
        // Answer 1 cancels, so the unchanged schema shows that judging the statements left nothing
        // behind.
        run_script(script, 1);
        const dialog_seam::Request& ask = dialog_seam::requests().first();
        QVERIFY2(ask.informative.contains(QStringLiteral("Schreibende Anweisungen: %1\n").arg(writing)),
                 qPrintable(ask.informative));
        // Any writing statement makes the confirmation a warning; a read-only script gets a
        // question.
        QCOMPARE(ask.icon, writing > 0 ? QMessageBox::Warning : QMessageBox::Question);
        QCOMPARE(schema(), before);
    }

    void cancelled_or_unavailable_scripts_do_nothing()
    {
        view = std::make_unique<SqlEditorView>(*db);
        view->set_sql(QStringLiteral("SELECT * FROM t;\nSELECT 1;"));  // not yet checked
        // Pressed before the check has finished, the shortcut opens no dialog and only reports
        // that the check is still running.
        QTest::keyClick(editor_test::part<QWidget>(*view, "sql_editor"), Qt::Key_Return,
                        Qt::ControlModifier | Qt::ShiftModifier);  // the key of "Skript ausführen"
        QVERIFY(dialog_seam::requests().isEmpty());
        QCOMPARE(status_label()->text(), QStringLiteral("Skript wird noch geprüft."));

        // Cancelling a read-only script asks a question and then shows neither the log nor any
        // step tab.
        run_script(QStringLiteral("SELECT * FROM t;\nSELECT 1;"), 1);
        QCOMPARE(dialog_seam::requests().last().icon, QMessageBox::Question);
        QVERIFY(!output_tabs()->isTabVisible(output_tabs()->indexOf(log_table())));
        QCOMPARE(step_tab_count(), 0);
    }

    void refused_scripts_leave_the_database_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("message");
        // ATTACH and VACUUM are refused for safety, named parameters are refused, and a BEGIN
        // without COMMIT is refused as unfinished.
        QTest::newRow("attach") << "ATTACH DATABASE 'x.db' AS x;\nSELECT 1;" << "aus Sicherheitsgründen nicht";
        QTest::newRow("vacuum") << "DELETE FROM t;\nVACUUM;" << "aus Sicherheitsgründen nicht";
        QTest::newRow("parameters") << "DELETE FROM t WHERE a = :a;\nSELECT 1;" << "keine Parameter";
        QTest::newRow("open transaction") << "BEGIN;\nDELETE FROM t;" << "nicht abgeschlossen";
        // A COMMIT without BEGIN fails in SQLite itself. The empty message matches any status
        // text, so only the abort prefix is checked.
        QTest::newRow("commit without begin") << "COMMIT;\nDELETE FROM t;" << "";
    }
    void refused_scripts_leave_the_database()
    {
        QFETCH(QString, script);
        QFETCH(QString, message);
        const QString before = schema();
        // The check would refuse these scripts, so they go in as an edit after a check.
        run_edited_script(script);
        QVERIFY2(status_label()->text().startsWith(QStringLiteral("Skript abgebrochen nach ")), qPrintable(status_label()->text()));
        QVERIFY2(status_label()->text().contains(message), qPrintable(status_label()->text()));
        QCOMPARE(result_title()->text(), QStringLiteral("Fehler"));
        QCOMPARE(output_tabs()->currentWidget(), log_table());
        QCOMPARE(schema(), before);
        QCOMPARE(test_db::scalar(*db, "SELECT COUNT(*) FROM t").to_int(), 2);
        // Whatever the reason, nothing may stay changed or open.
        QVERIFY(!db->in_transaction());
    }

    // A failed script announces a structure change only when a COMMIT of its own kept one.
    void failed_script_announces_only_kept_structure_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("announced");
        QTest::newRow("automatic, rolled back") << "CREATE TABLE neu (x);\nINSERT INTO t (a) VALUES (1);" << 0;
        // The script's own rollback also undoes its DROP TABLE t.
        QTest::newRow("own, rolled back") << "BEGIN;\nDROP TABLE t;\nCREATE TABLE neu (x);\nINSERT INTO neu VALUES (1);" << 0;
        // The COMMIT keeps neu before the duplicate insert fails, so the change is announced once.
        QTest::newRow("own, committed before the failure")
            << "BEGIN;\nCREATE TABLE neu (x);\nCOMMIT;\nINSERT INTO t (a) VALUES (1);" << 1;
    }
    void failed_script_announces_only_kept_structure()
    {
        QFETCH(QString, script);
        QFETCH(int, announced);
        view = std::make_unique<SqlEditorView>(*db);
        QSignalSpy schema_changed(view.get(), &SqlEditorView::schema_changed);
        run_edited_script(script);
        QVERIFY2(status_label()->text().startsWith(QStringLiteral("Skript abgebrochen nach ")), qPrintable(status_label()->text()));
        QCOMPARE(schema_changed.size(), announced);
        // neu exists exactly when a change was announced.
        QCOMPARE(db->table_exists(QStringLiteral("neu")), announced == 1);
        QVERIFY(db->table_exists(QStringLiteral("t")));
    }

    // The live check of a script that never ends by itself stops at its limits: the bar says
    // where, and the script may still run (under its own Esc).
    void live_check_of_an_endless_script_stops()
    {
        view = std::make_unique<SqlEditorView>(*db);
        view->set_sql(QStringLiteral("\nCREATE TABLE z (i INTEGER);\nINSERT INTO z WITH RECURSIVE r(i) AS (SELECT 1 "
                                     "UNION ALL SELECT i + 1 FROM r) SELECT i FROM r;"));
        SqlEditorView::TestHook hook(*view);
        hook.check_syntax();
        // Waits up to 30 s for the check to give up.
        QTRY_VERIFY_WITH_TIMEOUT(!view->dry_run_running(), 30000);
        auto* bar = editor_test::part<QLabel>(*view, "sql_syntax_bar");
        // Stopping is shown as information, not as an error, and the script stays runnable.
        QCOMPARE(bar->property("state").toString(), QStringLiteral("info"));
        QVERIFY2(bar->text().startsWith(QStringLiteral("  i  Prüfung ")), qPrintable(bar->text()));
        QVERIFY2(bar->text().contains(QStringLiteral("gestoppt bei Anweisung 2 (Zeile 3)")), qPrintable(bar->text()));
        QVERIFY(bar->text().endsWith(QStringLiteral("ab dort ungeprüft")));
        QVERIFY(bar->toolTip().contains(QStringLiteral("zeigen sich erst beim Ausführen")));
        QVERIFY(hook.script_ready());
        QVERIFY2(hook.script_disabled_reason().startsWith(QStringLiteral("Gesamtes Skript mit 2 Anweisung(en) ausführen")),
                 qPrintable(hook.script_disabled_reason()));
        // The run button's text repeats the bar's message without its five-character "  i  "
        // prefix.
        QVERIFY(hook.script_disabled_reason().contains(bar->text().mid(5)));
        // The check ran apart from the real database, which still has no table z.
        QVERIFY(!db->table_exists(QStringLiteral("z")));
    }

    // A script that switches the keys off around its loading passes the check and runs, its
    // child row before its parent; the keys are on again afterwards.
    void script_with_keys_switched_off_loads()
    {
        view = std::make_unique<SqlEditorView>(*db);
        const QString script = QStringLiteral(
            "PRAGMA foreign_keys=off;\nBEGIN TRANSACTION;\n"
            "CREATE TABLE m (id INTEGER PRIMARY KEY, name TEXT, chef INTEGER REFERENCES m (id));\n"
            "INSERT INTO m VALUES (1, 'Ada', 2);\nINSERT INTO m VALUES (2, 'Bea', NULL);\nCOMMIT;\nPRAGMA foreign_keys=on;");
        view->set_sql(script);
        SqlEditorView::TestHook hook(*view);
        hook.check_syntax();
        QTRY_VERIFY(!view->dry_run_running());
        auto* bar = editor_test::part<QLabel>(*view, "sql_syntax_bar");
        QCOMPARE(bar->property("state").toString(), QStringLiteral("ok"));
        QCOMPARE(hook.script_disabled_reason(), QStringLiteral("Gesamtes Skript mit 7 Anweisung(en) ausführen (Strg+Shift+Enter)"));
        QVERIFY(hook.script_ready());

        dialog_seam::push_reply(0);
        editor_test::click(*view, "sql_run_script");
        QVERIFY2(dialog_seam::requests().first().informative.contains(QStringLiteral("Schreibende Anweisungen: 3\n")),
                 qPrintable(dialog_seam::requests().first().informative));
        QVERIFY2(status_label()->text().startsWith(QStringLiteral("Skript erfolgreich ausgeführt")), qPrintable(status_label()->text()));
        QCOMPARE(log_row(0).mid(0, 3), (QStringList{"1", "INFO", "PRAGMA foreign_keys=off;"}));
        // The check of the keys comes before the COMMIT.
        QCOMPARE(log_row(5), (QStringList{"6", "INFO", "Fremdschlüssel-Prüfung",
                                          "Fremdschlüssel geprüft: Jeder Verweis findet seinen Datensatz."}));
        QCOMPARE(log_row(log_table()->rowCount() - 1).mid(0, 3), (QStringList{"8", "INFO", "PRAGMA foreign_keys=on;"}));
        QCOMPARE(test_db::scalar(*db, "SELECT COUNT(*) FROM m").to_int(), 2);
        QCOMPARE(test_db::scalar(*db, "PRAGMA foreign_keys").to_int(), 1);
    }

    // A script in the form of many published samples, switching the keys off, loading rows
    // whose parents are missing, switching them on and reading: it passes the check, loads
    // as the sqlite3 shell loads it, and the learner reads which rows miss their parent.
    void script_with_orphans_loads_with_a_warning()
    {
        view = std::make_unique<SqlEditorView>(*db);
        // Kind rows 2 and 3 point at t ids 7 and 8, which do not exist. INSERT OR REPLACE rewrites
        // t row 1 while the keys are off, so no ON DELETE CASCADE fires.
        const QString script = QStringLiteral(
            "PRAGMA foreign_keys=off;\n"
            "CREATE TABLE kind (id INTEGER PRIMARY KEY, t_id INTEGER REFERENCES t (id) ON DELETE CASCADE);\n"
            "INSERT INTO kind VALUES (1, 1), (2, 7), (3, 8);\n"
            "INSERT OR REPLACE INTO t VALUES (1, 1);\n"
            "PRAGMA foreign_keys=on;\n"
            "SELECT count(*) FROM kind;");
        view->set_sql(script);
        SqlEditorView::TestHook hook(*view);
        hook.check_syntax();
        QTRY_VERIFY(!view->dry_run_running());
        auto* bar = editor_test::part<QLabel>(*view, "sql_syntax_bar");
        QCOMPARE(bar->property("state").toString(), QStringLiteral("ok"));
        QVERIFY(hook.script_ready());

        confirm_script(0);
        QVERIFY2(status_label()->text().startsWith(QStringLiteral("Skript ausgeführt – Warnung zu Fremdschlüsseln im "
                                                                  "Skriptprotokoll  |  ")),
                 qPrintable(status_label()->text()));
        // Finds the key-check row by its statement column; if several matched, the last would be
        // kept.
        int check = -1;
        for (int row = 0; row < log_table()->rowCount(); ++row)
            if (log_table()->item(row, 2)->text() == QStringLiteral("Fremdschlüssel-Prüfung")) check = row;
        QVERIFY(check > 0);
        QCOMPARE(log_row(check)[1], QStringLiteral("INFO"));
        // The warning counts both orphans and lists their rowids, 2 and 3, with the child and
        // parent tables.
        QVERIFY2(log_row(check)[3].startsWith(QStringLiteral("Warnung: 2 Verweise auf fehlende Datensätze – „kind“ → „t“: rowid 2, 3.")),
                 qPrintable(log_row(check)[3]));
        // The replaced parent took no child with it.
        QCOMPARE(test_db::scalar(*db, "SELECT COUNT(*) FROM kind").to_int(), 3);
        // The closing count is the result, a single row.
        QCOMPARE(result_title()->text(), QStringLiteral("Ergebnisse  --  1 Zeile"));
        QCOMPARE(test_db::scalar(*db, "PRAGMA foreign_keys").to_int(), 1);
    }

    // A failing script says which statement failed and on which line, in the check's bar and
    // after the run.
    void failure_names_the_statement_and_its_line()
    {
        view = std::make_unique<SqlEditorView>(*db);
        const QString script = QStringLiteral("INSERT INTO t (a) VALUES (5);\n\n-- doppelt\nINSERT INTO t (a) VALUES (1);");
        view->set_sql(QStringLiteral("\n") + script);
        SqlEditorView::TestHook hook(*view);
        hook.check_syntax();
        QTRY_VERIFY(!view->dry_run_running());
        auto* bar = editor_test::part<QLabel>(*view, "sql_syntax_bar");
        QCOMPARE(bar->property("state").toString(), QStringLiteral("error"));
        QVERIFY2(bar->text().startsWith(QStringLiteral("  ✗  Anweisung 2 (Zeile 5): ")), qPrintable(bar->text()));
        QVERIFY(hook.script_disabled_reason().startsWith(QStringLiteral("Skript enthält einen Fehler: Anweisung 2 (Zeile 5): ")));

        run_edited_script(script);
        QVERIFY2(status_label()->text().contains(QStringLiteral("  --  Anweisung 2 (Zeile 4): ")), qPrintable(status_label()->text()));
        // Log row 2 is statement 2, after BEGIN at row 0 and statement 1 at row 1.
        QVERIFY2(log_row(2)[3].startsWith(QStringLiteral("Anweisung 2 (Zeile 4): ")), qPrintable(log_row(2)[3]));
        // The rollback also removes the a = 5 inserted by statement 1.
        QCOMPARE(test_db::scalar(*db, "SELECT COUNT(*) FROM t").to_int(), 2);
    }

    void step_labels_and_widgets()
    {
        // Leading whitespace is skipped and the first word is put in upper case. A blank statement
        // gives the number alone, and & is doubled so the tab text shows a literal ampersand.
        QCOMPARE(_script_step_label(3, QStringLiteral("  select\n*  FROM t")), QStringLiteral("[3] SELECT"));
        QCOMPARE(_script_step_label(1, QStringLiteral("   ")), QStringLiteral("[1]"));
        QCOMPARE(_script_step_label(2, QStringLiteral("a&b")), QStringLiteral("[2] A&&B"));
        ScriptLogEntry info;
        info.status = ScriptStatus::Info;
        info.statement = QStringLiteral("SELECT 1");
        // Info entries and automatic-transaction entries get no step tab; an Ok statement does.
        QVERIFY(!_is_script_step(info));
        ScriptLogEntry own;
        own.status = ScriptStatus::Ok;
        own.kind = ScriptEntryKind::AutoTransaction;
        own.statement = QStringLiteral("Automatische Transaktion");
        QVERIFY(!_is_script_step(own));
        own.kind = ScriptEntryKind::Statement;
        own.statement = QStringLiteral("CREATE TABLE x (a)");
        QVERIFY(_is_script_step(own));
        // A status is matched regardless of case ("rollback" gives the orange foreground), and an
        // unknown status falls back to a white background.
        QCOMPARE(_script_status_colours(QStringLiteral("rollback")).first, "#E65100");
        QCOMPARE(QString::fromLatin1(_script_status_colours(QStringLiteral("anders")).second), QStringLiteral("#FFFFFF"));

        ScriptLogEntry long_one;
        long_one.status = ScriptStatus::Ok;
        long_one.statement = QStringLiteral("  SELECT ") + QString(300, u'x') + QStringLiteral("  ");
        QTableWidget table(0, 4);
        _fill_script_log_table(&table, {long_one});
        // The statement cell holds the trimmed text cut to 200 characters, while the tooltip keeps
        // the whole trimmed text.
        QCOMPARE(table.item(0, 2)->text().size(), 200);
        QCOMPARE(table.item(0, 2)->toolTip(), long_one.statement.trimmed());
        QVERIFY(!(table.item(0, 3)->flags() & Qt::ItemIsEditable));

        // Rows fit their contents: a statement of three lines is higher than one of one line.
        ScriptLogEntry three_lines = long_one;
        three_lines.statement = QStringLiteral("SELECT 1,\n  2,\n  3;");
        ScriptLogEntry other = long_one;
        other.statement = QStringLiteral("SELECT 4;");
        _fill_script_log_table(&table, {long_one, three_lines, other});
        // Rows are already fitted when the table is filled: one-line rows match, the three-line
        // row is taller, and a later resizeRowsToContents changes nothing.
        QCOMPARE(table.rowHeight(0), table.rowHeight(2));
        QVERIFY(table.rowHeight(1) > table.rowHeight(0));
        const int fitted = table.rowHeight(0);
        table.resizeRowsToContents();
        QCOMPARE(table.rowHeight(0), fitted);
        QCOMPARE(table.rowHeight(2), fitted);
    }
};

QTEST_MAIN(TestSqlScript)
#include "test_sql_script.moc"
