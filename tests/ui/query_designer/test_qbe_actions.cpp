// Update and delete designs: the safety question, the confirmation with its preview, the
// backup, the run and the result; failures leave the database as it was.
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QKeyEvent>

#include "database/connection.h"
#include "designer_parts.h"
#include "support/test_db.h"
#include "support/widget_helpers.h"
#include "ui/common/dialog_seam.h"
#include "ui/common/db_error_dialog.h"
#include "ui/query_designer/qbe_constants.h"
#include "ui/query_designer/qbe_designer.h"
#include "ui/query_designer/qbe_grid.h"
#include "ui/query_designer/qbe_widgets.h"

using namespace qbe_detail;

namespace {

// What a confirmation showed.
struct Shown {
    // The count label's text is kept as shown, HTML included, so the tests compare it with its <b>
    // and <br> tags; rows stays empty when the dialog has no rows field.
    QString title, count, rows, sql;
    // Read before the toggle is clicked, so it records whether the SQL starts out hidden; the
    // default only matters if the handler never reaches the preview dialog.
    bool sql_hidden = true;
    // The toggle button's text after one click. It is left empty if the SQL field is still hidden
    // after the click, so a toggle that does nothing fails the comparison with "SQL ausblenden".
    QString toggled_text;
};

}  // namespace

// Every slot works on a fresh designer over the temporary database that init() fills. Dialogs run
// in scripted mode, so each test queues its replies or handlers before it starts the action that
// asks them.
class TestQbeActions : public QObject {
    Q_OBJECT

    test_db::TempDatabase _db;
    // Owned here so cleanup() can destroy the view before the database is cleared.
    std::unique_ptr<QbeDesignerView> _view;

    // Each call replaces the previous view, so a reference from an earlier call dangles
    // afterwards. The query type is chosen by combo index, which the tests take from the QTYPE
    // constants.
    QbeDesignerView& designer(int qtype)
    {
        _view = std::make_unique<QbeDesignerView>(*_db);
        designer_parts::query_type(*_view)->setCurrentIndex(qtype);
        return *_view;
    }
    QString status() const { return designer_parts::status(*_view)->text(); }
    // Needs at least one recorded request, since constLast on an empty list is undefined; tests
    // call it only after a run that must have asked something.
    const dialog_seam::Request& last_request() const { return dialog_seam::requests().constLast(); }
    // Only regular files ending in .bak in the database's folder count, so an empty list means no
    // backup was written for the action.
    QStringList backups() const { return QDir(_db.folder()).entryList({"*.bak"}, QDir::Files); }
    // Returns the first column of every row, with NULL written as "NULL" so it differs from empty
    // text. The seeded Rabatt values, for example, come back as {"0.5", "NULL", "1.0"}.
    QStringList column(const QString& sql) const
    {
        QStringList out;
        for (const Row& row : _db->fetch_all(sql)) out << (row[0].is_null() ? QString("NULL") : row[0].to_text());
        return out;
    }
    // Answers the confirmation with `code` and keeps what it showed.
    void answer_confirmation(Shown* shown, int code)
    {
        // Any request without a dialog, or with a dialog of another object name, is rejected, so a
        // stray dialog never accepts the action in place of the preview.
        dialog_seam::push_handler([shown, code](const dialog_seam::Request& r) {
            QDialog* d = r.dialog;
            if (!d || d->objectName() != "qbe_action_preview") return QVariant(int(QDialog::Rejected));
            shown->title = d->windowTitle();
            // The count label is required; the rows field further down is optional and only read
            // when present.
            shown->count = d->findChild<QLabel*>("qbe_action_count")->text();
            if (auto* rows = d->findChild<QPlainTextEdit*>("qbe_action_rows")) shown->rows = rows->toPlainText();
            auto* sql = d->findChild<QPlainTextEdit*>("qbe_action_sql");
            shown->sql = sql->toPlainText();
            // The hidden state is taken before the toggle click, then the click shows whether the
            // button reveals the SQL and what its text becomes.
            shown->sql_hidden = sql->isHidden();
            auto* toggle = d->findChild<QPushButton*>("qbe_action_sql_toggle");
            toggle->click();
            shown->toggled_text = sql->isHidden() ? QString() : toggle->text();
            return QVariant(code);
        });
    }
    // Kunden.Rabatt becomes 0.2 for the customers with an order over 10.
    void discount_design()
    {
        // Kunden is joined to Bestellungen on KundenID. With the criterion Betrag > 10, orders
        // 150.5 and 20 (customer 1) and 80.125 (customer 2) match, while order 5 (customer 3) does
        // not, so customers 1 and 2 are updated.
        designer_parts::drop(*_view, "Kunden");
        designer_parts::drop(*_view, "Bestellungen");
        _view->canvas()->set_manual_joins({{"Bestellungen", "KundenID", "Kunden", "KundenID"}});
        const int rabatt = _view->grid()->add_field("Kunden", "Rabatt");
        // The value carries spaces on both sides; the update test expects SET "Rabatt" = 0.2, so
        // the designer trims it.
        _view->grid()->update_edit(rabatt)->setText(" 0.2 ");
        _view->grid()->criteria_edit(_view->grid()->add_field("Bestellungen", "Betrag"))->setText(">10");
    }

private slots:
    void init()
    {
        // Scripted mode keeps real modal dialogs from opening. Clearing drops the requests and
        // replies left by an earlier test.
        dialog_seam::set_scripted(true);
        dialog_seam::clear();
        DatabaseManager& db = _db.start("aktion.sqlite");
        // The CHECK on Rabatt lets the failure tests be refused with a value above 1. Customer 2
        // has a NULL Name and a NULL Rabatt, which exercises the NULL handling. Customer 1 has two
        // orders, so joined updates must count customers, not orders.
        test_db::run_sql(db, {
            "CREATE TABLE Kunden (KundenID INTEGER PRIMARY KEY, Name TEXT, Ort TEXT, "
            "Rabatt REAL CHECK (Rabatt IS NULL OR Rabatt <= 1))",
            "CREATE TABLE Bestellungen (BestellID INTEGER PRIMARY KEY, KundenID INTEGER REFERENCES Kunden(KundenID), "
            "Betrag REAL)",
            "CREATE TABLE Artikel (ArtikelID INTEGER PRIMARY KEY)",
            "INSERT INTO Kunden (Name, Ort, Rabatt) VALUES ('Anna', 'Berlin', 0.5), (NULL, 'Hamburg', NULL), "
            "('Cem', 'Bonn', 1)",
            "INSERT INTO Bestellungen (KundenID, Betrag) VALUES (1, 150.5), (1, 20), (2, 80.125), (3, 5)",
        });
    }

    void cleanup()
    {
        // The view goes first and its deferred deletes are processed. Only then is it checked that
        // every queued reply was consumed, which catches a test whose expected dialog was never
        // asked.
        _view.reset();
        ui_test::process_deletes();
        QCOMPARE(dialog_seam::pending_replies(), 0);
        dialog_seam::clear();
        _db.clear();
    }

    void update_design_previews_backs_up_and_changes_exactly_those_rows()
    {
        // The spy is created before the design is built, so any emission during the whole test is
        // counted.
        QbeDesignerView& view = designer(QTYPE_UPDATE);
        QSignalSpy changed(&view, &QbeDesignerView::table_data_changed);
        discount_design();
        Shown shown;
        answer_confirmation(&shown, int(QDialog::Accepted));
        // F5 takes the same path as the run button.
        view.handle_f5();

        // Two customers, though Anna has two matching orders.
        QCOMPARE(shown.title, QString("Aktualisieren bestätigen"));
        QVERIFY2(shown.count.startsWith("<b>2 Datensätze sind betroffen.</b><br>"
                                        "Vor der Ausführung wird automatisch ein Backup erstellt.<br>"),
                 qPrintable(shown.count));
        // Customer 2's NULL Rabatt shows as nothing between the colon and the arrow. Customer 3 is
        // not listed because its only order, 5, fails the criterion.
        QCOMPARE(shown.rows, QString("KundenID  Rabatt: alt -> neu\n1  Rabatt: 0.5 -> 0.2\n2  Rabatt:  -> 0.2"));
        QVERIFY(shown.sql_hidden);
        QCOMPARE(shown.toggled_text, QString("SQL ausblenden"));
        // The join appears as UPDATE ... FROM, so each customer is set once however many of its
        // orders match.
        QVERIFY(shown.sql.startsWith("UPDATE \"Kunden\"\nSET \"Rabatt\" = 0.2\nFROM \"Bestellungen\"\n"));

        // Customer 3 keeps its 1, read back as "1.0" because the column is REAL.
        QCOMPARE(column("SELECT Rabatt FROM Kunden ORDER BY KundenID"), (QStringList{"0.2", "0.2", "1.0"}));
        QCOMPARE(backups().size(), 1);
        QCOMPARE(status(), "Aktualisieren erfolgreich: 2 Datensätze betroffen.  |  Backup: " + backups().first());
        QCOMPARE(designer_parts::result_label(view)->text(), QString("Aktualisieren  --  2 Zeile(n)"));
        // The SQL view and last_sql hold exactly the statement the confirmation showed.
        QCOMPARE(designer_parts::sql_view(view)->toPlainText(), shown.sql);
        QCOMPARE(view.last_sql(), shown.sql);
        QCOMPARE(view.current_view(), VIEW_RESULT);
        QVERIFY(designer_parts::button(view, "qbe_view_result")->isChecked());
        // The changed rows, NULL as empty text.
        QbeResultModel* result = designer_parts::result(view);
        // Two rows, one per changed customer. Row 1 is customer 2, whose NULL old value shows as
        // empty text in column 1 beside the new 0.2 in column 3.
        QCOMPARE(result->rowCount(), 2);
        QCOMPARE(result->text(1, 1), QString());
        QCOMPARE(result->text(1, 3), QString("0.2"));
        // One change signal, carrying the name of the updated table.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), QString("Kunden"));
        // The action's transaction is closed after a successful run.
        QVERIFY(!_db->in_transaction());
    }

    void update_without_criteria_asks_and_limits_its_preview()
    {
        // Zahlen holds 1 to 120, whose sum is 120 * 121 / 2 = 7260; the test checks that sum at
        // the end to prove nothing changed.
        test_db::run_sql(*_db, {"CREATE TABLE Zahlen (n INTEGER)",
                                "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 120) "
                                "INSERT INTO Zahlen SELECT i FROM r"});
        QbeDesignerView& view = designer(QTYPE_UPDATE);
        designer_parts::drop(view, "Zahlen");
        // The leading "=" makes the new value an expression on the row, so n becomes n * 2.
        view.grid()->update_edit(view.grid()->add_field("Zahlen", "n"))->setText("= n * 2");

        // The reply is a button position in the question's button list, so 1 is the second button,
        // "Abbrechen".
        dialog_seam::push_reply(1);  // Abbrechen
        designer_parts::run(view);
        // Kept as a copy because later runs add more requests.
        const dialog_seam::Request question = last_request();
        QCOMPARE(question.title, QString("Sicherheitswarnung"));
        QCOMPARE(question.text, QString("Keine Kriterien gesetzt — die Abfrage würde\nALLE Datensätze der Tabelle ändern.\n\n"
                                        "Trotzdem ausführen?"));
        QCOMPARE(question.buttons, (QStringList{"Trotzdem ausführen", "Abbrechen"}));
        QCOMPARE(question.min_width, 480);
        QCOMPARE(status(), QString("Aktionsabfrage abgebrochen."));

        // The first reply goes past the warning; the confirmation handler then rejects the action.
        dialog_seam::push_reply(0);  // Trotzdem ausführen
        Shown shown;
        answer_confirmation(&shown, int(QDialog::Rejected));
        designer_parts::run(view);
        QVERIFY(shown.count.startsWith("<b>120 Datensätze sind betroffen."));
        // No key column: the first column names the rows.
        QVERIFY(shown.rows.startsWith("n  n: alt -> neu\n1  n: 1 -> 2\n2  n: 2 -> 4\n"));
        // A header and 50 rows make 51 lines, so 50 line breaks join them. The "\n\n" before the
        // limit note adds two more, which gives 52.
        QCOMPARE(shown.rows.count('\n'), 52);
        QVERIFY(shown.rows.endsWith("\n\n... Vorschau auf 50 von 120 betroffenen Datensätzen begrenzt."));
        QCOMPARE(status(), QString("Aktionsabfrage abgebrochen."));
        // The rejected confirmation left every value as it was, so the sum is still 7260.
        QCOMPARE(test_db::scalar(*_db, "SELECT SUM(n) FROM Zahlen").to_int(), 7260);
        // No backup exists because the backup is made only after the confirmation is accepted.
        QVERIFY(backups().isEmpty());
    }

    // The confirmation shows the value each row gets, as the statement computes it.
    void confirmation_shows_the_values_the_update_writes_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("new_value");
        QTest::addColumn<bool>("joined");
        QTest::addColumn<QString>("rows");
        // 0.5 * 1.1 gives 0.55 for customer 1, the only row that the KundenID criterion below
        // selects.
        QTest::newRow("expression on the row") << "Rabatt" << "= Rabatt * 1.1" << false
                                               << "KundenID  Rabatt: alt -> neu\n1  Rabatt: 0.5 -> 0.55";
        QTest::newRow("fixed text") << "Ort" << "Köln" << false << "KundenID  Ort: alt -> neu\n1  Ort: Berlin -> Köln";
        // A NULL new value shows as nothing after the arrow.
        QTest::newRow("NULL") << "Rabatt" << "= NULL" << false << "KundenID  Rabatt: alt -> neu\n1  Rabatt: 0.5 -> ";
        // Only order 150.5 passes Betrag > 100, so customer 1 gets 150.5 / 1000 = 0.1505.
        QTest::newRow("value of a joined source") << "Rabatt" << "= Bestellungen.Betrag / 1000" << true
                                                  << "KundenID  Rabatt: alt -> neu\n1  Rabatt: 0.5 -> 0.1505";
    }

    void confirmation_shows_the_values_the_update_writes()
    {
        QFETCH(QString, field);
        QFETCH(QString, new_value);
        QFETCH(bool, joined);
        QFETCH(QString, rows);
        QbeDesignerView& view = designer(QTYPE_UPDATE);
        designer_parts::drop(view, "Kunden");
        view.grid()->update_edit(view.grid()->add_field("Kunden", field))->setText(new_value);
        if (joined) {
            designer_parts::drop(view, "Bestellungen");
            view.canvas()->set_manual_joins({{"Bestellungen", "KundenID", "Kunden", "KundenID"}});
            view.grid()->criteria_edit(view.grid()->add_field("Bestellungen", "Betrag"))->setText(">100");
        } else {
            // The criterion "1" on KundenID limits the update to customer 1.
            view.grid()->criteria_edit(view.grid()->add_field("Kunden", "KundenID"))->setText("1");
        }
        Shown shown;
        answer_confirmation(&shown, int(QDialog::Accepted));
        designer_parts::run(view);
        QCOMPARE(shown.rows, rows);
        // What was shown is what was written.
        QCOMPARE(column(QString("SELECT COALESCE(%1, '') FROM Kunden WHERE KundenID = 1").arg(field)),
                 QStringList{rows.section(" -> ", -1)});
    }

    void incomplete_update_designs_are_refused()
    {
        QbeDesignerView& view = designer(QTYPE_UPDATE);
        designer_parts::drop(view, "Kunden");
        // There is a criterion but no new value, so the design is incomplete.
        view.grid()->criteria_edit(view.grid()->add_field("Kunden", "Ort"))->setText("Berlin");
        // The SQL view says what is missing.
        designer_parts::button(view, "qbe_view_sql")->click();
        QCOMPARE(designer_parts::sql_view(view)->toPlainText(), QString("-- Aktionsabfrage ist noch unvollständig:\n"
                                                        "-- Aktualisierungsabfrage: Bitte in der Zeile 'Neuer Wert'\n"
                                                        "-- mindestens einen neuen Wert eingeben."));
        // The design view is restored before running, so the refusal comes from the run and not
        // from the view switch.
        designer_parts::button(view, "qbe_view_design")->click();
        // The Ok reply answers the "Ungültige Abfrage" message, and no backup is made.
        dialog_seam::push_reply(int(QMessageBox::Ok));
        designer_parts::run(view);
        QCOMPARE(last_request().title, QString("Ungültige Abfrage"));
        QVERIFY(last_request().text.startsWith("Aktualisierungsabfrage: Bitte"));
        QVERIFY(backups().isEmpty());
    }

    void delete_design_runs_and_shows_its_status()
    {
        // The design starts as a select query so that an aggregate can be chosen, then the type is
        // switched to delete.
        QbeDesignerView& view = designer(QTYPE_SELECT);
        designer_parts::drop(view, "Bestellungen");
        const int betrag = view.grid()->add_field("Bestellungen", "Betrag");
        // A function chosen before the switch stays in the hidden row and is not read.
        view.grid()->aggregate_combo(betrag)->setCurrentText("Summe");
        designer_parts::query_type(view)->setCurrentIndex(QTYPE_DELETE);
        QCOMPARE(designer_parts::button(view, "qbe_run")->text(), QString("🗑 Löschen"));
        // Delete designs hide the aggregate and show rows.
        QVERIFY(view.grid()->isRowHidden(ROW_AGG) && view.grid()->isRowHidden(ROW_SHOW));

        // No order is over 1000, so the run stops at the "Keine Datensätze" message without a
        // confirmation or a backup.
        view.grid()->criteria_edit(betrag)->setText(">1000");
        dialog_seam::push_reply(int(QMessageBox::Ok));
        designer_parts::run(view);
        QCOMPARE(last_request().title, QString("Keine Datensätze"));
        QCOMPARE(last_request().text, QString("Keine Datensätze betroffen – die Aktionsabfrage wird nicht ausgeführt."));
        QCOMPARE(status(), QString("Aktionsabfrage abgebrochen."));
        QVERIFY(backups().isEmpty());

        // Orders 2 (20) and 4 (5) are below 50 and are deleted; orders 1 and 3 remain.
        view.grid()->criteria_edit(betrag)->setText("<50");
        Shown shown;
        answer_confirmation(&shown, int(QDialog::Accepted));
        designer_parts::run(view);
        QCOMPARE(shown.title, QString("Löschen bestätigen"));
        // The delete preview lists every column of each deleted row.
        QCOMPARE(shown.rows, QString("BestellID  KundenID  Betrag\n2  1  20.0\n4  3  5.0"));
        QCOMPARE(column("SELECT BestellID FROM Bestellungen"), (QStringList{"1", "3"}));
        // Nothing matches any more: the grid holds the success text.
        QCOMPARE(designer_parts::result(view)->headerData(0, Qt::Horizontal).toString(), QString("Status"));
        QCOMPARE(designer_parts::result(view)->rowCount(), 1);
        QCOMPARE(designer_parts::result(view)->text(0, 0), status());
        // The backup file's name begins with the database file's name.
        QVERIFY(status().startsWith("Löschen erfolgreich: 2 Datensätze betroffen.  |  Backup: aktion.sqlite."));

        // A second table turns the design into one the delete refuses. Ok answers that message.
        designer_parts::drop(view, "Kunden");
        view.grid()->add_field("Kunden", "Ort");
        dialog_seam::push_reply(int(QMessageBox::Ok));
        designer_parts::run(view);
        QCOMPARE(last_request().text, QString("Löschabfragen erfordern genau eine Tabelle im Entwurf.\nAktuell: 2 Tabelle(n)."));
    }

    // One row is one "Datensatz", more are "Datensätze", in the confirmation and the status.
    void counts_of_rows_say_singular_or_plural_data()
    {
        QTest::addColumn<QString>("criterion");
        QTest::addColumn<QString>("confirmed");
        QTest::addColumn<QString>("done");
        // Only order 4 (5) is below 10, which gives the singular; below 50, orders 2 and 4 give
        // the plural.
        QTest::newRow("one") << "<10" << "<b>1 Datensatz ist betroffen.</b>" << "Löschen erfolgreich: 1 Datensatz betroffen.";
        QTest::newRow("two") << "<50" << "<b>2 Datensätze sind betroffen.</b>" << "Löschen erfolgreich: 2 Datensätze betroffen.";
    }

    void counts_of_rows_say_singular_or_plural()
    {
        QFETCH(QString, criterion);
        QFETCH(QString, confirmed);
        QFETCH(QString, done);
        QbeDesignerView& view = designer(QTYPE_DELETE);
        designer_parts::drop(view, "Bestellungen");
        view.grid()->criteria_edit(view.grid()->add_field("Bestellungen", "Betrag"))->setText(criterion);
        Shown shown;
        answer_confirmation(&shown, int(QDialog::Accepted));
        designer_parts::run(view);
        // The phrase must be followed directly by <br>, so a wrong ending after the number fails.
        QVERIFY2(shown.count.startsWith(confirmed + "<br>"), qPrintable(shown.count));
        QVERIFY2(status().startsWith(done + "  |  Backup: "), qPrintable(status()));
    }

    void failed_runs_leave_the_database_as_it_was_data()
    {
        QTest::addColumn<QString>("new_value");
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("error");
        // 5 breaks the CHECK that keeps Rabatt at or below 1.
        QTest::newRow("value the check refuses") << "5" << QStringList{} << "CHECK";
        // The trigger stops the statement at its third row, after two rows changed.
        QTest::newRow("trigger raises part-way")
            << "0" << QStringList{"CREATE TRIGGER halt BEFORE UPDATE ON Kunden WHEN OLD.KundenID = 3 "
                                  "BEGIN SELECT RAISE(FAIL, 'Kunde gesperrt'); END"}
            << "Kunde gesperrt";
        // A deferred key fails only at COMMIT, after the whole statement ran.
        QTest::newRow("deferred key fails at commit")
            << "= Rabatt / 10" << QStringList{"CREATE UNIQUE INDEX rabatt_einmal ON Kunden(Rabatt)",
                                              "CREATE TABLE Verweis (k INTEGER REFERENCES Kunden(Rabatt) DEFERRABLE "
                                              "INITIALLY DEFERRED)",
                                              "INSERT INTO Verweis VALUES (1)"}
            << "";
        // "lock" is not SQL: it makes the test open a second connection that holds the write lock.
        QTest::newRow("database locked by another connection") << "0" << QStringList{"lock"} << "";
    }

    void failed_runs_leave_the_database_as_it_was()
    {
        QFETCH(QString, new_value);
        QFETCH(QStringList, setup);
        QFETCH(QString, error);
        std::unique_ptr<DatabaseManager> other;
        std::optional<Transaction> lock;
        if (setup == QStringList{"lock"}) {
            // A 50 ms busy timeout makes the locked write fail quickly instead of waiting.
            _db->set_busy_timeout(50);
            other = std::make_unique<DatabaseManager>();
            other->open(_db.path("aktion.sqlite"));
            // An immediate transaction takes the write lock and holds it until lock.reset()
            // further down.
            lock.emplace(other->transaction(TransactionMode::Immediate));
        } else if (!setup.isEmpty()) {
            test_db::run_sql(*_db, setup);
        }
        QbeDesignerView& view = designer(QTYPE_UPDATE);
        designer_parts::drop(view, "Kunden");
        view.grid()->update_edit(view.grid()->add_field("Kunden", "Rabatt"))->setText(new_value);
        // The criterion > 0 selects all three customers.
        view.grid()->criteria_edit(view.grid()->add_field("Kunden", "KundenID"))->setText(">0");
        Shown shown;
        answer_confirmation(&shown, int(QDialog::Accepted));
        QString title, text;
        // A DbErrorDialog has its title and texts recorded; every request the handler sees is
        // accepted.
        dialog_seam::push_handler([&](const dialog_seam::Request& r) {
            if (auto* box = qobject_cast<DbErrorDialog*>(r.dialog)) {
                title = box->windowTitle();
                // The detail and the short text are joined, so the expected error may appear in
                // either.
                text = box->detail_area()->toPlainText() + box->short_label()->text();
            }
            return QVariant(int(QDialog::Accepted));
        });
        QSignalSpy changed(&view, &QbeDesignerView::table_data_changed);
        designer_parts::run(view);

        QCOMPARE(title, QString("Fehler"));
        QVERIFY2(text.contains(error), qPrintable(text));
        // The status line ends the run, whatever it showed while the statement ran.
        QVERIFY2(status().startsWith("Fehler: Die Aktionsabfrage wurde zurückgenommen, die Daten sind unverändert."),
                 qPrintable(status()));
        // A failed run emits no change signal.
        QCOMPARE(changed.count(), 0);
        QVERIFY(!_db->in_transaction());
        // The lock is released first, otherwise the following write would be refused as busy.
        lock.reset();
        // A later write commits nothing of the failed statement.
        test_db::execute_committed(*_db, "INSERT INTO Artikel DEFAULT VALUES");
        QCOMPARE(column("SELECT Rabatt FROM Kunden ORDER BY KundenID"), (QStringList{"0.5", "NULL", "1.0"}));
    }

    // A key still in use or a parent that does not exist: the explanation fits the statement.
    void foreign_key_refusals_are_explained_for_the_statement_data()
    {
        QTest::addColumn<int>("qtype");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("new_value");
        QTest::addColumn<QString>("criterion");
        QTest::addColumn<QString>("explained");
        // Bestellungen rows reference customer 1, so deleting that customer is refused.
        QTest::newRow("delete of a referenced row")
            << QTYPE_DELETE << "Kunden" << "KundenID" << "" << "1"
            << "Fremdschlüssel-Fehler: Datensatz wird noch verwendet (Original: FOREIGN KEY constraint failed)";
        // The criterion 1 on Bestellungen.KundenID selects orders 1 and 2; setting them to 99
        // points them at a customer that does not exist.
        QTest::newRow("update to a missing parent")
            << QTYPE_UPDATE << "Bestellungen" << "KundenID" << "99" << "1"
            << "Fremdschlüssel-Fehler beim Ändern (Original: FOREIGN KEY constraint failed)";
    }

    void foreign_key_refusals_are_explained_for_the_statement()
    {
        QFETCH(int, qtype);
        QFETCH(QString, table);
        QFETCH(QString, field);
        QFETCH(QString, new_value);
        QFETCH(QString, criterion);
        QFETCH(QString, explained);
        QbeDesignerView& view = designer(qtype);
        designer_parts::drop(view, table);
        const int col = view.grid()->add_field(table, field);
        // Delete rows carry no new value.
        if (!new_value.isEmpty()) view.grid()->update_edit(col)->setText(new_value);
        view.grid()->criteria_edit(col)->setText(criterion);
        Shown shown;
        answer_confirmation(&shown, int(QDialog::Accepted));
        QString short_text;
        dialog_seam::push_handler([&](const dialog_seam::Request& r) {
            if (auto* box = qobject_cast<DbErrorDialog*>(r.dialog)) short_text = box->short_label()->text();
            return QVariant(int(QDialog::Accepted));
        });
        designer_parts::run(view);
        QCOMPARE(short_text, explained);
        // The order keys are unchanged after either refusal.
        QCOMPARE(column("SELECT KundenID FROM Bestellungen ORDER BY BestellID"), (QStringList{"1", "1", "2", "3"}));
    }

    void confirmation_names_rows_that_foreign_keys_change_too_data()
    {
        QTest::addColumn<int>("qtype");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("warning");
        // The table name is HTML-escaped (&amp;) inside the „…“ quotes.
        const QString on_delete = "<br><b>Achtung:</b> Fremdschlüssel mit ON DELETE CASCADE, SET NULL oder SET DEFAULT "
                                  "löschen oder ändern dabei auch Datensätze in: „Posten &amp; Co“.";
        QTest::newRow("delete with a cascading key") << QTYPE_DELETE << "Name" << on_delete;
        // Changing the referenced key triggers the ON UPDATE SET NULL of the new table.
        QTest::newRow("update of the referenced key")
            << QTYPE_UPDATE << "KundenID"
            << "<br><b>Achtung:</b> Fremdschlüssel mit ON UPDATE CASCADE, SET NULL oder SET DEFAULT ändern dabei auch "
               "Datensätze in: „Posten &amp; Co“.";
        // Name is not referenced by any key, so the update shows no warning.
        QTest::newRow("update of another column") << QTYPE_UPDATE << "Name" << "";
    }

    void confirmation_names_rows_that_foreign_keys_change_too()
    {
        QFETCH(int, qtype);
        QFETCH(QString, field);
        QFETCH(QString, warning);
        // The name with a space and an ampersand tests quoting and escaping. Emptying Bestellungen
        // leaves the new table as the only reference to Kunden, so deleting Anna is not refused.
        test_db::run_sql(*_db, {"CREATE TABLE \"Posten & Co\" (id INTEGER PRIMARY KEY, k INTEGER REFERENCES Kunden(KundenID) "
                                "ON DELETE CASCADE ON UPDATE SET NULL)",
                                "INSERT INTO \"Posten & Co\" (k) VALUES (1), (1), (2)", "DELETE FROM Bestellungen"});
        QbeDesignerView& view = designer(qtype);
        designer_parts::drop(view, "Kunden");
        // Name gets fixed text; KundenID gets an expression, so updating the key changes its
        // value.
        view.grid()->update_edit(view.grid()->add_field("Kunden", field))->setText(field == "Name" ? "Anja" : "= KundenID + 10");
        view.grid()->criteria_edit(view.grid()->add_field("Kunden", "Ort"))->setText("Berlin");
        Shown shown;
        answer_confirmation(&shown, int(QDialog::Accepted));
        designer_parts::run(view);
        // The warning follows the irreversibility note directly and is empty when there is no
        // warning.
        QVERIFY2(shown.count.endsWith("<b>nicht</b> rückgängig gemacht werden." + warning), qPrintable(shown.count));
    }

    void statements_sqlite_refuses_stop_at_the_preview_data()
    {
        QTest::addColumn<int>("qtype");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("new_value");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown column in a new value") << QTYPE_UPDATE << "Rabatt" << "= Nirgends + 1" << "Nirgends";
        // "*" as the field means a new value for all fields, which SQLite refuses.
        QTest::newRow("new value for all fields") << QTYPE_UPDATE << "*" << "0" << "*";
        // Stammkunden is a view, so a delete from it cannot be prepared.
        QTest::newRow("delete from a view") << QTYPE_DELETE << "Name" << "" << "Stammkunden";
        // The first statement alone would prepare; the second one must never run.
        QTest::newRow("second statement in a new value")
            << QTYPE_UPDATE << "Rabatt" << "= 1; DROP TABLE Artikel" << "nicht genau eine SQL-Anweisung";
        // An open comment would swallow the criteria and change every row.
        QTest::newRow("open comment in a new value") << QTYPE_UPDATE << "Rabatt" << "= 0 /* alle" << "(--, /*)";
        // This row's criterion is replaced below by text that tries to close the quote and add a
        // second statement.
        QTest::newRow("second statement in a criterion") << QTYPE_UPDATE << "Ort" << "Bonn" << "nicht genau eine SQL-Anweisung";
    }

    void statements_sqlite_refuses_stop_at_the_preview()
    {
        QFETCH(int, qtype);
        QFETCH(QString, field);
        QFETCH(QString, new_value);
        QFETCH(QString, error);
        test_db::run_sql(*_db, {"CREATE VIEW Stammkunden AS SELECT KundenID, Name FROM Kunden"});
        QbeDesignerView& view = designer(qtype);
        const QString source = qtype == QTYPE_DELETE ? "Stammkunden" : "Kunden";
        designer_parts::drop(view, source);
        const int col = view.grid()->add_field(source, field);
        view.grid()->update_edit(col)->setText(new_value);
        view.grid()->criteria_edit(view.grid()->add_field(source, "Name"))->setText("Anna");
        // The Name criterion "Anna" stays; only the Ort column's criterion gets the injected text.
        if (field == "Ort") view.grid()->criteria_edit(col)->setText("'a'); DROP TABLE Artikel; --'");
        dialog_seam::push_reply(int(QMessageBox::Ok));
        designer_parts::run(view);

        QCOMPARE(last_request().title, QString("Vorschau-Fehler"));
        QVERIFY2(last_request().text.startsWith("Konnte Vorschau nicht erstellen:\n") && last_request().text.contains(error),
                 qPrintable(last_request().text));
        // A single request means the run stopped at the preview error, before any safety question
        // or confirmation.
        QCOMPARE(dialog_seam::requests().size(), 1);  // no confirmation
        QCOMPARE(status(), QString("Aktionsabfrage abgebrochen."));
        QVERIFY(backups().isEmpty());
        // The data and the Artikel table are intact, so no part of a second statement ran.
        QCOMPARE(column("SELECT Rabatt FROM Kunden ORDER BY KundenID"), (QStringList{"0.5", "NULL", "1.0"}));
        QCOMPARE(column("SELECT COUNT(*) FROM Kunden"), QStringList{"3"});
        QVERIFY(_db->table_exists("Artikel"));
    }

    // The backup and the statement's own transaction would commit what the learner left
    // pending in the SQL editor.
    void pending_transaction_is_refused_before_question_and_backup_data()
    {
        QTest::addColumn<int>("qtype");
        QTest::newRow("update") << QTYPE_UPDATE;
        QTest::newRow("delete") << QTYPE_DELETE;
    }

    void pending_transaction_is_refused_before_question_and_backup()
    {
        QFETCH(int, qtype);
        // An uncommitted insert is left pending, as after BEGIN in the SQL editor.
        _db->execute("BEGIN");
        _db->execute("INSERT INTO Artikel DEFAULT VALUES");
        QbeDesignerView& view = designer(qtype);
        designer_parts::drop(view, "Bestellungen");
        const int col = view.grid()->add_field("Bestellungen", "Betrag");
        if (qtype == QTYPE_UPDATE) view.grid()->update_edit(col)->setText("1");
        view.grid()->criteria_edit(col)->setText("<50");
        // Whatever is asked is answered yes.
        dialog_seam::push_handler([](const dialog_seam::Request& r) {
            return QVariant(r.dialog ? int(QDialog::Accepted) : int(QMessageBox::Ok));
        });
        designer_parts::run(view);

        QCOMPARE(dialog_seam::requests().size(), 1);
        QCOMPARE(last_request().title, QString("Transaktion offen"));
        QVERIFY2(last_request().text.startsWith("Es ist noch eine Transaktion offen (zum Beispiel nach BEGIN im SQL-Editor).\n"),
                 qPrintable(last_request().text));
        QCOMPARE(status(), QString("Aktionsabfrage abgebrochen."));
        QVERIFY(backups().isEmpty());
        // The learner's transaction stays open. Rolling it back removes the pending Artikel row,
        // and Bestellungen still has all 4 orders.
        QVERIFY(_db->in_transaction());
        _db->rollback();
        QCOMPARE(column("SELECT COUNT(*) FROM Artikel"), QStringList{"0"});
        QCOMPARE(column("SELECT COUNT(*) FROM Bestellungen"), QStringList{"4"});
    }

    // Each deleted row's key check scans the unindexed child table: one long statement that
    // keeps the window alive, stops on Escape and leaves nothing changed.
    void long_action_stops_on_escape_and_rolls_back()
    {
        // Kinder.e has no index, so deleting each of the 1000 parents scans 200000 children: 1000
        // * 200000 = 200 million checks. That is long enough for Escape to arrive mid-statement.
        test_db::run_sql(*_db, {"CREATE TABLE Eltern (id INTEGER PRIMARY KEY)",
                                "CREATE TABLE Kinder (e INTEGER REFERENCES Eltern(id))",
                                "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 1000) "
                                "INSERT INTO Eltern SELECT i FROM r",
                                "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 200000) "
                                "INSERT INTO Kinder SELECT NULL FROM r"});
        QbeDesignerView& view = designer(QTYPE_DELETE);
        QSignalSpy changed(&view, &QbeDesignerView::table_data_changed);
        designer_parts::drop(view, "Eltern");
        view.grid()->criteria_edit(view.grid()->add_field("Eltern", "id"))->setText(">0");
        // Escape is pressed again and again from the confirmation on.
        QTimer escape;
        connect(&escape, &QTimer::timeout, &view, [&view] {
            QCoreApplication::postEvent(&view, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        });
        dialog_seam::push_handler([&escape](const dialog_seam::Request&) {
            escape.start(20);
            return QVariant(int(QDialog::Accepted));
        });
        designer_parts::run(view);
        // Stopped before the checks so no further Escape is posted.
        escape.stop();

        // The backup was written before the statement, so the status names it even though the run
        // was cancelled.
        QVERIFY2(status().startsWith("Abgebrochen: Die Aktionsabfrage wurde zurückgenommen, die Daten sind unverändert.  |  "
                                     "Backup: aktion.sqlite."),
                 qPrintable(status()));
        QCOMPARE(column("SELECT COUNT(*) FROM Eltern"), QStringList{"1000"});
        QCOMPARE(backups().size(), 1);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!_db->in_transaction());
        // The progress handler used to watch for Escape is removed after the run.
        QVERIFY(!_db->in_progress_handler());
        // Delivers any Escape events still queued while the view exists.
        QCoreApplication::processEvents();
    }

    void failed_backup_stops_the_action()
    {
        QbeDesignerView& view = designer(QTYPE_UPDATE);
        discount_design();
        Shown shown;
        answer_confirmation(&shown, int(QDialog::Accepted));
        // Ok answers the backup error message.
        dialog_seam::push_reply(int(QMessageBox::Ok));
        // The folder of the open database is gone: no backup can be written beside it.
        const QString folder = _db.folder();
        QVERIFY(QDir().rename(folder, folder + "_fort"));
        designer_parts::run(view);
        QVERIFY(QDir().rename(folder + "_fort", folder));

        QCOMPARE(last_request().title, QString("Backup-Fehler"));
        QVERIFY(last_request().text.startsWith("Backup konnte nicht angelegt werden:\n"));
        QVERIFY(last_request().text.endsWith("\n\nDie Aktionsabfrage wurde aus Sicherheitsgründen abgebrochen."));
        QCOMPARE(status(), QString("Aktionsabfrage abgebrochen: Backup konnte nicht angelegt werden."));
        // The data stays unchanged because the action stopped before the update.
        QCOMPARE(column("SELECT Rabatt FROM Kunden ORDER BY KundenID"), (QStringList{"0.5", "NULL", "1.0"}));
    }
};

// QTEST_MAIN creates the application and runs the private slots. The moc include is needed because
// Q_OBJECT is declared in this .cpp file.
QTEST_MAIN(TestQbeActions)
#include "test_qbe_actions.moc"
