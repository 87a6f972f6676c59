/*
 * Drives the table design view against a temporary SQLite database that init rebuilds for every
 * test. The database has three tables: a customer table with an autoincrement key, an order table
 * referencing it, and a grade table with a two-column key. Tests edit the grid, the property panel
 * and the key list through design_parts and the view's accessors, then call save and compare the
 * stored CREATE statement, the rows and the column meta table with what the edits should produce.
 * Dialogs never open: dialog_seam runs scripted, each question is answered by a reply or handler
 * pushed before the action and recorded in requests(), and cleanup fails if a pushed answer is
 * left unused. Refused saves are checked to leave both the database and the view's edits as they
 * were.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <optional>

#include "database/connection.h"
#include "database/schema.h"
#include "app/main_window.h"
#include "app/sidebar.h"
#include "ui/table_design/design_view.h"
#include "ui/common/dialog_seam.h"
#include "ui/common/db_error_dialog.h"
#include "ui/table_design/foreign_key_dialog.h"

#include "ui/table_design/design_parts.h"
#include "support/test_db.h"
#include "support/widget_helpers.h"

using design_detail::FkEditDialog;

namespace {

// The short text and detail of a database error dialog answered through the seam.
struct ShownError {
    // The title is always filled from the request; short_text and detail are filled only when the
    // dialog is a DbErrorDialog.
    QString title;
    QString short_text;
    QString detail;
};

// Pushes a one-shot handler that copies the error dialog's title, short label and detail into
// `shown` and accepts. `shown` is captured by reference, so it must outlive the save that raises
// the dialog. If the dialog is of another type, short_text and detail keep whatever an earlier
// call wrote.
void expect_error(ShownError& shown)
{
    dialog_seam::push_handler([&shown](const dialog_seam::Request& r) {
        shown.title = r.title;
        if (auto* d = qobject_cast<DbErrorDialog*>(r.dialog)) {
            shown.short_text = d->short_label()->text();
            shown.detail = d->detail_area()->toPlainText();
        }
        return QVariant(int(QDialog::Accepted));
    });
}

// Answers the next key dialog by filling it: local column, table, column, ON DELETE and
// the display columns to click, in order.
void answer_fk_dialog(const QString& local, const QString& table, const QString& column,
                      const QString& on_delete = QStringLiteral("NO ACTION"), const QStringList& labels = {})
{
    dialog_seam::push_handler([=](const dialog_seam::Request& r) {
        auto* d = qobject_cast<FkEditDialog*>(r.dialog);
        // Any other dialog is rejected, so an unexpected question cannot be accepted silently.
        if (!d) return QVariant(int(QDialog::Rejected));
        // setCurrentText only picks an entry the list offers; a name the dialog does not list
        // leaves that list's current choice.
        d->local_list()->setCurrentText(local);
        d->table_list()->setCurrentText(table);
        d->column_list()->setCurrentText(column);
        d->on_delete_list()->setCurrentText(on_delete);
        for (const QString& l : labels) {
            const auto found = d->label_list()->findItems(l, Qt::MatchExactly);
            // Each listed label toggles the selection, so naming a display column that is already
            // selected deselects it.
            if (!found.isEmpty()) found.first()->setSelected(!found.first()->isSelected());
        }
        return QVariant(int(QDialog::Accepted));
    });
}

// Each row becomes its cells joined by "|", with NULL written as the word NULL, so whole result
// sets compare as string lists; a REAL 1.0 reads as "1.0".
QStringList rows_of(DatabaseManager& db, const QString& sql)
{
    QStringList out;
    for (const Row& r : db.fetch_all(sql)) {
        QStringList cells;
        for (const SqlValue& v : r.values()) cells << (v.is_null() ? QStringLiteral("NULL") : value_text(v));
        out << cells.join(u'|');
    }
    return out;
}

}  // namespace

class TestDesignView : public QObject {
    Q_OBJECT

    test_db::TempDatabase _db;

    void run_sql(const QStringList& statements) { test_db::run_sql(*_db, statements); }
    // Sets the name cell (column 1) directly, which the view treats like a typed name.
    static void set_name(DesignView& v, int row, const QString& name) { v.grid()->item(row, 1)->setText(name); }
    // Making a row current is what fills and enables the property panel.
    static void select(DesignView& v, int row) { v.grid()->setCurrentCell(row, 1); }
    // Returns the first grid row whose name matches exactly, letter case included, or -1.
    static int row_of(DesignView& v, const QString& name)
    {
        for (int r = 0; r < v.grid()->rowCount(); ++r)
            if (v.grid()->item(r, 1)->text() == name) return r;
        return -1;
    }
    // The CREATE statement as the schema stores it, used to prove that a refused save left the
    // table untouched.
    QString create_sql(const QString& table) { return SchemaReader(*_db).read_table(table).create_sql; }

private slots:
    void init()
    {
        // Scripted mode answers dialogs from the pushed queue instead of showing them; clear then
        // drops answers and requests left from earlier tests.
        dialog_seam::set_scripted(true);
        dialog_seam::clear();
        // A fresh database for every test, so a save in one test cannot change what another test
        // reads.
        _db.create();
        run_sql({"CREATE TABLE kunde (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, stadt TEXT, "
                 "umsatz REAL)",
                 "INSERT INTO kunde (name, stadt, umsatz) VALUES ('Anna', 'Bonn', 10.5), ('Bert', NULL, 20.25), "
                 "('Cem', 'Köln', NULL)",
                 "CREATE TABLE bestellung (id INTEGER PRIMARY KEY, kunde_id INTEGER REFERENCES kunde(id), "
                 "betrag REAL, datum TEXT)",
                 "INSERT INTO bestellung VALUES (1, 1, 9.5, '2024-01-02'), (2, 3, 1.0, '2024-02-03')",
                 "CREATE TABLE note (schueler TEXT, fach TEXT, wert VARCHAR(20), PRIMARY KEY (schueler, fach))"});
    }
    void cleanup()
    {
        // Every pushed reply or handler must have been used; one left over means an expected
        // question never came.
        QCOMPARE(dialog_seam::pending_replies(), 0);
        _db.reset();
    }

    void loads_the_table_clean_with_no_current_row()
    {
        DesignView view(*_db, "note");
        QCOMPARE(view.table_name(), QStringLiteral("note"));
        QCOMPARE(view.grid()->rowCount(), 3);
        // Both columns of the compound key show the key mark checked.
        QVERIFY(design_parts::key_button(view, 0)->isChecked() && design_parts::key_button(view, 1)->isChecked());
        QVERIFY(!design_parts::key_button(view, 2)->isChecked());
        QVERIFY(!design_parts::key_button(view, 0)->icon().isNull());
        QCOMPARE(design_parts::key_button(view, 0)->toolTip(), QStringLiteral("Primärschlüssel entfernen"));
        QCOMPARE(design_parts::key_button(view, 2)->toolTip(), QStringLiteral("Als Primärschlüssel markieren"));
        // A declared type that is none of the six is shown and kept.
        QCOMPARE(design_parts::type_combo(view, 2)->currentText(), QStringLiteral("VARCHAR(20)"));
        QVERIFY(!view.has_unsaved_changes());
        QVERIFY(!view.save_action()->isEnabled() && !view.discard_action()->isEnabled());
        QVERIFY(view.change_label()->text().isEmpty());
        QVERIFY(!view.property_panel()->isEnabled());
        // Loading makes no row current, which is why the panel starts disabled.
        QCOMPARE(view.grid()->currentRow(), -1);

        // Every key row shows NOT NULL and UNIQUE ticked and locked.
        for (int row : {0, 1}) {
            select(view, row);
            QVERIFY(view.property_panel()->isEnabled());
            QVERIFY(view.prop_not_null()->isChecked() && !view.prop_not_null()->isEnabled());
            QVERIFY(view.prop_unique()->isChecked() && !view.prop_unique()->isEnabled());
        }
        select(view, 2);
        QVERIFY(!view.prop_not_null()->isChecked() && view.prop_not_null()->isEnabled());
        QVERIFY(view.type_info()->text().isEmpty());
        QVERIFY(!view.has_unsaved_changes());
    }

    void panel_edits_go_into_the_row()
    {
        DesignView view(*_db, "kunde");
        // A key row read as not UNIQUE stores the panel's ticked box with its next edit.
        select(view, 0);
        // Any panel edit writes all the panel's values back into the row: the default is trimmed
        // to "7", and the ticked UNIQUE lands in the record.
        view.prop_default()->setText("  7 ");
        ColumnInfo id = design_parts::row_column(view, 0);
        QVERIFY(id.unique && id.not_null);
        QCOMPARE(id.default_value, std::optional<QString>("7"));
        QVERIFY(view.has_unsaved_changes() && view.save_action()->isEnabled());
        QCOMPARE(view.change_label()->text(), QStringLiteral("Ungespeicherte Änderungen"));

        // Rounding takes only -3 to 6; a lone "-" is none. The symbol is stripped and cut.
        select(view, 3);
        QVERIFY(view.prop_display_round()->isEnabled());
        // 9 lies outside -3..6, so the field rejects it and stays empty.
        QTest::keyClicks(view.prop_display_round(), "9");
        QVERIFY(view.prop_display_round()->text().isEmpty());
        // A lone minus is an unfinished input and counts as no rounding.
        QTest::keyClicks(view.prop_display_round(), "-");
        QCOMPARE(design_parts::row_column(view, 3).display_round, std::nullopt);
        // Typed after the minus, the field reads "-2", which is stored as -2.
        QTest::keyClicks(view.prop_display_round(), "2");
        QCOMPARE(design_parts::row_column(view, 3).display_round, std::optional<int>(-2));
        // Surrounding spaces are stripped from the symbol.
        view.prop_display_symbol()->setText(" € ");
        QCOMPARE(design_parts::row_column(view, 3).display_symbol, QStringLiteral("€"));

        // REAL to TEXT locks the format fields but keeps their text until the next edit.
        design_parts::type_combo(view, 3)->setCurrentText("TEXT");
        QVERIFY(!view.prop_display_round()->isEnabled() && !view.prop_display_symbol()->isEnabled());
        // Locking the fields does not clear them; the next edit of any panel field empties both
        // and drops them from the record.
        QCOMPARE(view.prop_display_round()->text(), QStringLiteral("-2"));
        // DATATYPES[0] holds the TEXT entry, whose help text type_info shows.
        QCOMPARE(view.type_info()->text(), DesignView::DATATYPES[0].second);
        // This edit writes the row back; because the row is now TEXT, the format fields are
        // emptied and the rounding becomes nullopt.
        view.prop_not_null()->setChecked(true);
        QVERIFY(view.prop_display_round()->text().isEmpty() && view.prop_display_symbol()->text().isEmpty());
        QCOMPARE(design_parts::row_column(view, 3).display_round, std::nullopt);
        QVERIFY(design_parts::row_column(view, 3).not_null);

        // The name typed in the panel goes into the grid, and the other way round.
        view.prop_name()->setText("summe");
        QCOMPARE(view.grid()->item(3, 1)->text(), QStringLiteral("summe"));
        view.grid()->item(3, 1)->setText("betrag");
        QCOMPARE(view.prop_name()->text(), QStringLiteral("betrag"));
    }

    void key_toggle_add_move_and_remove()
    {
        DesignView view(*_db, "kunde");
        // Clicking the key mark also makes its row current.
        design_parts::key_button(view, 2)->click();  // stadt joins the key
        QCOMPARE(view.grid()->currentRow(), 2);
        ColumnInfo stadt = design_parts::row_column(view, 2);
        QVERIFY(stadt.is_primary_key() && stadt.not_null && stadt.unique);
        QVERIFY(!view.prop_not_null()->isEnabled());
        design_parts::key_button(view, 2)->click();  // and leaves it again: still NOT NULL and UNIQUE
        stadt = design_parts::row_column(view, 2);
        QVERIFY(!stadt.is_primary_key() && stadt.not_null && stadt.unique);
        QVERIFY(view.prop_not_null()->isChecked() && view.prop_not_null()->isEnabled());

        design_parts::add_field(view);
        // A new row is appended at the end and made current, named NeueSpalte and typed TEXT.
        QCOMPARE(view.grid()->rowCount(), 5);
        QCOMPARE(view.grid()->currentRow(), 4);
        QCOMPARE(view.prop_name()->text(), QStringLiteral("NeueSpalte"));
        QCOMPARE(design_parts::type_combo(view, 4)->currentText(), QStringLiteral("TEXT"));

        // Moving exchanges whole rows; the ends do nothing.
        design_parts::move_up(view);
        QCOMPARE(view.grid()->currentRow(), 3);
        QCOMPARE(view.grid()->item(3, 1)->text(), QStringLiteral("NeueSpalte"));
        QCOMPARE(design_parts::row_column(view, 4).name, QStringLiteral("umsatz"));
        // The type list travels with its row.
        QCOMPARE(design_parts::type_combo(view, 4)->currentText(), QStringLiteral("REAL"));
        std::optional<QString> source;
        // The row keeps its original database name through moves and renames, so save can copy the
        // old column's values into it.
        design_parts::row_column(view, 4, &source);
        QCOMPARE(source, std::optional<QString>("umsatz"));
        select(view, 0);
        design_parts::move_up(view);
        // Moving the first row up does nothing.
        QCOMPARE(view.grid()->item(0, 1)->text(), QStringLiteral("id"));

        // A field without relations goes without a question; the panel follows the row below.
        select(view, 2);
        // stadt has no key pointing at it, so it is removed without a question, and the row that
        // moves into position 2 becomes current.
        design_parts::remove_field(view);
        QCOMPARE(view.grid()->rowCount(), 4);
        QCOMPARE(view.prop_name()->text(), QStringLiteral("NeueSpalte"));
        QVERIFY(dialog_seam::requests().isEmpty());
        // Changing the type of the row that is current now updates the type info.
        design_parts::type_combo(view, 2)->setCurrentText("INTEGER");
        // DATATYPES[1] holds INTEGER's help text.
        QCOMPARE(view.type_info()->text(), DesignView::DATATYPES[1].second);
    }

    void removing_a_referenced_field_asks_first()
    {
        run_sql({"CREATE TABLE lieferung (id INTEGER PRIMARY KEY, bestellung_id INTEGER REFERENCES bestellung(id))"});
        DesignView view(*_db, "bestellung");
        select(view, 0);  // id: referenced by lieferung
        // Reply index 1 is the second button, Abbrechen, which keeps the field.
        dialog_seam::push_reply(1);  // Abbrechen
        design_parts::remove_field(view);
        QCOMPARE(dialog_seam::requests().size(), 1);
        const dialog_seam::Request question = dialog_seam::requests().first();
        QCOMPARE(question.title, QStringLiteral("Feld löschen"));
        QCOMPARE(question.text, QStringLiteral("Feld \"id\" ist Teil einer Fremdschlüssel-Beziehung:\n\n"
                                               "Beziehung in anderen Tabellen (wird ungültig):\n"
                                               "  \"lieferung.bestellung_id\" -> \"bestellung.id\"\n\n"
                                               "Feld und betroffene Beziehung(en) wirklich löschen?"));
        QCOMPARE(question.buttons, QStringList({"Löschen", "Abbrechen"}));
        // Abbrechen is the default button, so confirming the question without choosing does not
        // delete anything.
        QCOMPARE(question.default_index, 1);
        QVERIFY(question.min_width >= 480);
        QCOMPARE(view.grid()->rowCount(), 4);
        QVERIFY(!view.has_unsaved_changes());

        // The own key of a removed field goes with it.
        select(view, 1);
        // Löschen removes kunde_id together with the table's own key on it, which leaves the key
        // list empty.
        dialog_seam::push_reply(0);  // Löschen
        design_parts::remove_field(view);
        QVERIFY(dialog_seam::requests().last().text.contains("Beziehung in dieser Tabelle (wird mitgelöscht):\n"
                                                             "  kunde_id -> kunde.id"));
        QCOMPARE(view.grid()->rowCount(), 3);
        QVERIFY(view.foreign_keys().empty());
        QCOMPARE(view.fk_table()->rowCount(), 0);
        QVERIFY(view.has_unsaved_changes());
    }

    // A CHECK of the table or of another field that names the field goes with it in the
    // rebuild: the question names it. The field's own CHECK goes without a question.
    void removing_names_the_checks_that_go_with_the_field()
    {
        run_sql({"CREATE TABLE preis (id INTEGER PRIMARY KEY, netto REAL CHECK (netto >= 0), "
                 "brutto REAL CONSTRAINT mehr CHECK (brutto >= netto), rabatt REAL CHECK (rabatt < 1), "
                 "CHECK (netto + brutto < 1000))",
                 "INSERT INTO preis VALUES (1, 10, 12, 0.5)"});
        DesignView view(*_db, "preis");
        select(view, row_of(view, "rabatt"));
        // rabatt's CHECK names only rabatt itself, so the field goes without a question.
        design_parts::remove_field(view);  // its own CHECK only: no question
        QVERIFY(dialog_seam::requests().isEmpty());
        select(view, row_of(view, "netto"));
        dialog_seam::push_reply(1);  // Abbrechen
        design_parts::remove_field(view);
        QCOMPARE(dialog_seam::requests().size(), 1);
        // A named constraint is listed by its name (mehr), and an unnamed table CHECK by its text.
        QCOMPARE(dialog_seam::requests().first().text,
                 QStringLiteral("Feld \"netto\" wird in einer CHECK-Bedingung der Tabelle genannt:\n\n"
                                "CHECK-Bedingung(en), die das Feld nennen (werden mitgelöscht):\n"
                                "  mehr\n  CHECK (netto + brutto < 1000)\n\n"
                                "Feld und betroffene Bedingung(en) wirklich löschen?"));
        QVERIFY(row_of(view, "netto") >= 0);
        dialog_seam::push_reply(0);  // Löschen
        design_parts::remove_field(view);
        QVERIFY(row_of(view, "netto") < 0);
        // After the rebuild only id and brutto remain, giving 1 and 12.0.
        QVERIFY(view.save());
        QCOMPARE(rows_of(*_db, "SELECT * FROM preis"), QStringList({"1|12.0"}));
    }

    void removing_finds_references_in_any_letter_case_and_without_a_column()
    {
        // REFERENCES BESTELLUNG(ID) differs only in letter case, and REFERENCES bestellung names
        // no column, so in SQLite it points at the primary key, id.
        run_sql({"CREATE TABLE rechnung (id INTEGER PRIMARY KEY, b INTEGER REFERENCES BESTELLUNG(ID))",
                 "CREATE TABLE mahnung (id INTEGER PRIMARY KEY, b INTEGER REFERENCES bestellung)"});
        DesignView view(*_db, "bestellung");
        select(view, 0);
        dialog_seam::push_reply(1);  // Abbrechen
        design_parts::remove_field(view);
        QCOMPARE(dialog_seam::requests().size(), 1);
        const QString text = dialog_seam::requests().first().text;
        QVERIFY2(text.contains("  \"rechnung.b\" -> \"bestellung.id\"") && text.contains("  \"mahnung.b\" -> \"bestellung.id\""),
                 qPrintable(text));
        QCOMPARE(view.grid()->rowCount(), 4);
    }

    void save_keeps_every_row_with_its_values()
    {
        DesignView view(*_db, "bestellung");
        QSignalSpy changed(&view, &DesignView::schema_changed);
        QSignalSpy status(&view, &DesignView::status_message);
        set_name(view, 2, "summe");                                 // rename
        design_parts::type_combo(view, 3)->setCurrentText("DATE");  // change a type
        select(view, 2);
        view.prop_display_round()->setText("1");                    // a display format
        view.prop_display_symbol()->setText("€");
        // add_field makes the new row current, so the panel edits below go to it.
        design_parts::add_field(view);                              // a NOT NULL field with a default
        view.prop_name()->setText("status");
        view.prop_not_null()->setChecked(true);
        view.prop_default()->setText("'offen'");
        // Edit the order's key to the customer: CASCADE and a display column.
        view.panel_tabs()->setCurrentIndex(1);
        view.fk_table()->selectRow(0);
        // The handler is pushed before the click; it chooses CASCADE and toggles the display
        // column name.
        answer_fk_dialog("kunde_id", "kunde", "id", "CASCADE", {"name"});
        design_parts::edit_fk(view);
        QCOMPARE(view.fk_table()->item(0, 3)->text(), QStringLiteral("CASCADE"));

        QVERIFY(view.save());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toString(), QStringLiteral("bestellung"));
        QCOMPARE(status.last().first().toString(), QStringLiteral("Tabelle \"bestellung\" gespeichert."));
        QVERIFY(!view.has_unsaved_changes());
        // The rebuilt statement quotes every name, keeps AUTOINCREMENT, writes the key as a table
        // constraint and places the new field last.
        QCOMPARE(create_sql("bestellung"),
                 QStringLiteral("CREATE TABLE \"bestellung\" (\n  \"id\" INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                                "  \"kunde_id\" INTEGER,\n  \"summe\" REAL,\n  \"datum\" DATE,\n"
                                "  \"status\" TEXT NOT NULL DEFAULT 'offen',\n"
                                "  FOREIGN KEY (\"kunde_id\") REFERENCES \"kunde\"(\"id\") ON DELETE CASCADE\n)"));
        // Existing rows get the default 'offen' for the new NOT NULL field; the renamed and
        // retyped columns keep their values.
        QCOMPARE(rows_of(*_db, "SELECT * FROM bestellung ORDER BY id"),
                 QStringList({"1|1|9.5|2024-01-02|offen", "2|3|1.0|2024-02-03|offen"}));
        // Only columns with a format or display columns get a meta row: kunde_id has no rounding
        // (NULL), an empty symbol and the display column name.
        QCOMPARE(rows_of(*_db, "SELECT column_name, display_round, display_symbol, fk_label_cols FROM "
                               "__vantora_column_meta WHERE table_name = 'bestellung' ORDER BY column_name"),
                 QStringList({"kunde_id|NULL||name", "summe|1|€|"}));
        // The view shows the saved state.
        QCOMPARE(view.grid()->rowCount(), 5);
        QCOMPARE(design_parts::row_column(view, 2).display_round, std::optional<int>(1));

        // A text column loses a stored rounding; a key removed takes its display columns.
        design_parts::type_combo(view, 2)->setCurrentText("TEXT");
        view.fk_table()->selectRow(0);
        design_parts::delete_fk(view);
        QVERIFY(view.save());
        // After both changes no meta row is left for the table.
        QVERIFY(rows_of(*_db, "SELECT * FROM __vantora_column_meta WHERE table_name = 'bestellung'").isEmpty());
    }

    // A big table takes seconds: the wait cursor shows and queued events (paints) run
    // while the table still stands as it was.
    void save_shows_the_wait_cursor_and_repaints()
    {
        DesignView view(*_db, "kunde");
        set_name(view, 2, "ort");
        std::optional<Qt::CursorShape> seen;
        QStringList seen_rows;
        // A zero timer fires only when the event loop runs, which happens during save; it records
        // the override cursor and reads the column under its old name, proving the table is still
        // unchanged at that point.
        QTimer::singleShot(0, &view, [&] {
            if (const QCursor* c = QApplication::overrideCursor()) seen = c->shape();
            seen_rows = rows_of(*_db, "SELECT stadt FROM kunde ORDER BY id");
        });
        QVERIFY(view.save());
        QCOMPARE(seen, std::optional<Qt::CursorShape>(Qt::WaitCursor));
        QCOMPARE(seen_rows, QStringList({"Bonn", "NULL", "Köln"}));
        // The override cursor is removed again once save returns.
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(rows_of(*_db, "SELECT ort FROM kunde ORDER BY id"), QStringList({"Bonn", "NULL", "Köln"}));
    }

    void renames_keep_values_data()
    {
        QTest::addColumn<QStringList>("names");  // new names of id, name, stadt, umsatz; "+x" adds a field x
        QTest::addColumn<QString>("select");
        QTest::addColumn<QStringList>("rows");
        // Swapping names moves values with their columns, not their positions: name now holds the
        // cities and stadt the names.
        QTest::newRow("exchange two names") << QStringList({"id", "stadt", "name", "umsatz"})
                                            << "SELECT id, name, stadt FROM kunde ORDER BY id"
                                            << QStringList({"1|Bonn|Anna", "2|NULL|Bert", "3|Köln|Cem"});
        // The renamed column's values appear both under vorname and in the newly added field that
        // carries its old name.
        QTest::newRow("rename and a new field of the old name")
            << QStringList({"id", "vorname", "stadt", "umsatz", "+name"}) << "SELECT vorname, name FROM kunde ORDER BY id"
            << QStringList({"Anna|Anna", "Bert|Bert", "Cem|Cem"});
        // Removing stadt and adding a new field named stadt keeps the old values.
        QTest::newRow("remove and add again under the name")
            << QStringList({"id", "name", "-stadt", "umsatz", "+stadt"}) << "SELECT stadt FROM kunde ORDER BY id"
            << QStringList({"Bonn", "NULL", "Köln"});
    }
    void renames_keep_values()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, select);
        QFETCH(QStringList, rows);
        DesignView view(*_db, "kunde");
        // The four loaded rows are renamed first, skipping those marked for removal; additions and
        // removals then follow in list order.
        for (int i = 0; i < 4; ++i)
            if (!names[i].startsWith('-')) set_name(view, i, names[i]);
        for (const QString& n : names) {
            if (n.startsWith('+')) {
                design_parts::add_field(view);
                view.prop_name()->setText(n.mid(1));
            } else if (n.startsWith('-')) {
                TestDesignView::select(view, row_of(view, n.mid(1)));
                design_parts::remove_field(view);
            }
        }
        QVERIFY(view.save());
        QCOMPARE(rows_of(*_db, select), rows);
    }

    void refused_checks_keep_every_edit_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        // The message counts from one, so grid row 2 is reported as Zeile 3.
        QTest::newRow("empty name in row 3") << 2 << "  " << "Zeile 3: Feldname fehlt.";
        QTest::newRow("invalid name") << 1 << "1name"
                                      << "Ungültiger Feldname: 1name\nErlaubt sind Buchstaben, Ziffern und Unterstriche.";
        // Row 3, umsatz, renamed to name collides with row 1.
        QTest::newRow("duplicate") << 3 << "name" << "Feldname doppelt vorhanden: name";
    }
    void refused_checks_keep_every_edit()
    {
        QFETCH(int, row);
        QFETCH(QString, name);
        QFETCH(QString, message);
        const QString before = create_sql("kunde");
        DesignView view(*_db, "kunde");
        // A key is added before the failing save so the test can check that it survives the view's
        // own name checks.
        answer_fk_dialog("stadt", "bestellung", "id");
        design_parts::add_fk(view);
        set_name(view, row, name);
        ShownError shown;
        expect_error(shown);
        QVERIFY(!view.save());
        QCOMPARE(shown.title, QStringLiteral("Speichern fehlgeschlagen"));
        QCOMPARE(shown.short_text, message);
        QVERIFY(shown.detail.isEmpty());
        QVERIFY(view.has_unsaved_changes());
        QCOMPARE(view.grid()->item(row, 1)->text(), name);
        QCOMPARE(view.foreign_keys().size(), size_t(1));  // the new key stays
        QCOMPARE(create_sql("kunde"), before);

        // Names in other letter case pass the view's checks; SQLite refuses them.
        set_name(view, row, row == 1 ? "STADT" : "Name");
        expect_error(shown);
        QVERIFY(!view.save());
        QVERIFY2(shown.short_text.contains("duplicate column name") || shown.detail.contains("duplicate column name"),
                 qPrintable(shown.short_text + "\n" + shown.detail));
        // A refusal of the rebuild drops the key added since the last save, but not the grid's edits.
        QVERIFY(view.foreign_keys().empty());
        QCOMPARE(view.grid()->item(row, 1)->text(), row == 1 ? QStringLiteral("STADT") : QStringLiteral("Name"));
        QCOMPARE(create_sql("kunde"), before);
    }

    // A save the rebuild refuses is explained without hints to check an SQL statement:
    // the learner wrote none. The rebuild's own words lead, SQLite's words end the detail.
    void a_refused_save_gives_no_sql_hints_data()
    {
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("change");  // "type:T", "name:N" or "remove"
        QTest::addColumn<QString>("short_text");
        QTest::addColumn<QString>("detail_start");
        QTest::addColumn<QString>("detail_end");
        QTest::newRow("STRICT table, text into INTEGER")
            << QStringList{"CREATE TABLE s (id INTEGER PRIMARY KEY, d TEXT) STRICT", "INSERT INTO s VALUES (1, 'abc')"}
            << "s" << "d" << "type:INTEGER" << "Datentypfehler in s.d: Text in INTEGER-Spalte (Original: cannot store TEXT value)"
            << "Die Spalte <<d>> (Tabelle <<s>>) nimmt nur Werte vom Typ INTEGER an"
            << "(Original: cannot store TEXT value in INTEGER column s.d)";
        QTest::newRow("a view reads the removed field")
            << QStringList{"CREATE VIEW v AS SELECT stadt FROM kunde"} << "kunde" << "stadt" << "remove"
            << "Spalte wird noch gelesen: stadt (Original: no such column)" << "Die Ansicht „v“ passt nicht mehr"
            << "(Original: no such column: stadt)";
        QTest::newRow("SQLite's words only") << QStringList{} << "kunde" << "stadt" << "default:(name)"
                                             << "Datenbankfehler" << "Schema-Änderung fehlgeschlagen: "
                                             << "default value of column [stadt] is not constant";
        // The rebuild's own refusals: the short text names what stood in the way.
        QTest::newRow("UNIQUE over repeated values")
            << QStringList{"UPDATE kunde SET stadt = 'Bonn'"} << "kunde" << "stadt" << "unique"
            << "UNIQUE auf kunde.stadt ist nicht möglich: Der Wert 'Bonn' kommt in dieser Spalte 3 mal vor."
            << "Schema-Änderung fehlgeschlagen: UNIQUE auf kunde.stadt ist nicht möglich."
            << "Entferne die Eindeutigkeitsmarkierung oder bereinige die doppelten Werte.";
        QTest::newRow("a transaction open")
            << QStringList{"BEGIN"} << "kunde" << "stadt" << "type:NUMERIC"
            << "Es ist noch eine Transaktion offen (zum Beispiel nach BEGIN im SQL-Editor)."
            << "Schema-Änderung fehlgeschlagen: Es ist noch eine Transaktion offen"
            << "(Original: cannot start a transaction within a transaction)";
        QTest::newRow("a trigger reacts to the removed field")
            << QStringList{"CREATE TRIGGER ort_neu AFTER UPDATE OF stadt ON kunde BEGIN SELECT 1; END"} << "kunde"
            << "stadt" << "remove"
            << "Der Trigger „ort_neu“ von „kunde“ reagiert auf Änderungen der Spalte „stadt“, die es nicht mehr gibt."
            << "Schema-Änderung fehlgeschlagen: Der Trigger „ort_neu“" << "Bitte zuerst den Trigger anpassen oder löschen.";
    }
    void a_refused_save_gives_no_sql_hints()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, table);
        QFETCH(QString, field);
        QFETCH(QString, change);
        QFETCH(QString, short_text);
        QFETCH(QString, detail_start);
        QFETCH(QString, detail_end);
        // A transaction left open (as after BEGIN in the SQL editor) stays open for the save.
        const bool open_transaction = setup == QStringList{"BEGIN"};
        if (open_transaction)
            SqlRunner::exec(_db->raw_connection(), "BEGIN");
        else
            run_sql(setup);
        const QString before = create_sql(table);
        DesignView view(*_db, table);
        const int row = row_of(view, field);
        QVERIFY(row >= 0);
        select(view, row);
        // Exactly one change is made, chosen by the prefix of `change`; for example "type:INTEGER"
        // sets the type list to INTEGER.
        if (change.startsWith("type:")) design_parts::type_combo(view, row)->setCurrentText(change.mid(5));
        if (change.startsWith("name:")) set_name(view, row, change.mid(5));
        if (change.startsWith("default:")) view.prop_default()->setText(change.mid(8));
        if (change == "unique") view.prop_unique()->setChecked(true);
        if (change == "remove") design_parts::remove_field(view);
        QVERIFY(view.has_unsaved_changes());
        ShownError shown;
        expect_error(shown);
        QVERIFY(!view.save());
        // The test's own transaction is closed before the schema is read back.
        if (open_transaction) _db->rollback();
        QCOMPARE(shown.short_text, short_text);
        QVERIFY2(shown.detail.startsWith(detail_start), qPrintable(shown.detail));
        QVERIFY2(shown.detail.endsWith(detail_end), qPrintable(shown.detail));
        // Neither a hint to check an SQL statement nor a Tipp line may appear in the detail.
        QVERIFY2(!shown.detail.contains("SQL-Anweisung") && !shown.detail.contains("Tipp:"), qPrintable(shown.detail));
        QCOMPARE(create_sql(table), before);
    }

    // The table's own key goes with its renamed column; the other tables' keys already do.
    void renaming_a_key_column_takes_the_key_along()
    {
        run_sql({"CREATE TABLE zahlung (id INTEGER PRIMARY KEY, bestellung_id INTEGER REFERENCES bestellung(id))",
                 "INSERT INTO zahlung VALUES (1, 2)"});
        DesignView view(*_db, "bestellung");
        set_name(view, row_of(view, "kunde_id"), "kunde");
        // Renames the referenced id as well; zahlung's key must then point at nr.
        set_name(view, row_of(view, "id"), "nr");
        QVERIFY(view.save());
        QCOMPARE(view.fk_table()->rowCount(), 1);
        QCOMPARE(view.fk_table()->item(0, 0)->text(), QStringLiteral("kunde"));
        QCOMPARE(rows_of(*_db, "SELECT \"from\", \"table\", \"to\" FROM pragma_foreign_key_list('bestellung')"),
                 QStringList({"kunde|kunde|id"}));
        QCOMPARE(rows_of(*_db, "SELECT \"from\", \"table\", \"to\" FROM pragma_foreign_key_list('zahlung')"),
                 QStringList({"bestellung_id|bestellung|nr"}));
        QCOMPARE(rows_of(*_db, "SELECT nr, kunde FROM bestellung ORDER BY nr"), QStringList({"1|1", "2|3"}));
        // The key to kunde still holds after the rebuild: there is no customer 99, so the insert
        // throws.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, _db->execute("INSERT INTO bestellung (nr, kunde) VALUES (5, 99)"));
        _db->rollback();
    }

    void names_made_in_sql_save_as_they_stand()
    {
        // Names with spaces, a dot, a symbol, a keyword and a doubled quote load and save
        // unchanged because the rebuild quotes every name.
        run_sql({"CREATE TABLE \"Bestell Posten\" (\"Nr.\" INTEGER PRIMARY KEY, \"Preis €\" REAL, \"order\" TEXT, "
                 "\"a\"\"b\" TEXT)",
                 "INSERT INTO \"Bestell Posten\" VALUES (1, 2.5, 'x', 'y')"});
        DesignView view(*_db, "Bestell Posten");
        design_parts::add_field(view);
        QVERIFY(view.save());
        QCOMPARE(rows_of(*_db, "SELECT * FROM \"Bestell Posten\""), QStringList({"1|2.5|x|y|NULL"}));
        // A name typed anew is checked as before.
        set_name(view, 1, "Preis in €");
        ShownError shown;
        expect_error(shown);
        QVERIFY(!view.save());
        QVERIFY(shown.short_text.startsWith("Ungültiger Feldname: Preis in €"));
    }

    void a_table_without_rowid_keeps_a_key()
    {
        run_sql({"CREATE TABLE fach (kuerzel TEXT PRIMARY KEY, name TEXT) WITHOUT ROWID", "INSERT INTO fach VALUES ('M', 'Mathe')"});
        const QString before = create_sql("fach");
        DesignView view(*_db, "fach");
        // Unmarks the only key of a WITHOUT ROWID table.
        design_parts::key_button(view, 0)->click();
        ShownError shown;
        expect_error(shown);
        QVERIFY(!view.save());
        QCOMPARE(shown.short_text, QStringLiteral("Die Tabelle „fach“ ist ohne Zeilennummer angelegt (WITHOUT ROWID) und "
                                                  "braucht deshalb einen Primärschlüssel: Markiere mindestens ein Feld als PK."));
        QVERIFY(shown.detail.isEmpty());
        QCOMPARE(create_sql("fach"), before);
        QVERIFY(view.has_unsaved_changes());
        // Marking name as the key gives the table a key again, so the save goes through.
        design_parts::key_button(view, 1)->click();  // another key saves
        QVERIFY(view.save());
        QCOMPARE(rows_of(*_db, "SELECT * FROM fach"), QStringList({"M|Mathe"}));
        QVERIFY(create_sql("fach").contains("WITHOUT ROWID"));
    }

    void a_field_may_not_take_the_name_of_a_generated_column()
    {
        run_sql({"CREATE TABLE artikel (id INTEGER PRIMARY KEY, netto REAL, brutto REAL GENERATED ALWAYS AS (netto * 2))",
                 "INSERT INTO artikel (id, netto) VALUES (1, 10)"});
        const QString before = create_sql("artikel");
        DesignView view(*_db, "artikel");
        QCOMPARE(view.grid()->rowCount(), 2);  // the generated column is not a field of the grid
        design_parts::add_field(view);
        // Brutto differs from the generated brutto only in letter case and is still refused.
        set_name(view, 2, "Brutto");
        ShownError shown;
        expect_error(shown);
        QVERIFY(!view.save());
        QCOMPARE(shown.short_text, QStringLiteral("Feldname doppelt vorhanden: Brutto\nSo heißt schon eine berechnete "
                                                  "Spalte der Tabelle (GENERATED ALWAYS AS …), die hier nicht aufgeführt ist."));
        QCOMPARE(create_sql("artikel"), before);
        set_name(view, 2, "mwst");
        QVERIFY(view.save());
        // The generated column is computed again after the rebuild: 10 * 2 = 20.0.
        QCOMPARE(rows_of(*_db, "SELECT id, netto, brutto, mwst FROM artikel"), QStringList({"1|10.0|20.0|NULL"}));
    }

    void renaming_a_key_column_and_pointing_the_key_at_it()
    {
        DesignView view(*_db, "bestellung");
        // Renames the key column, then points the key at the new name before saving.
        set_name(view, 1, "kunde");
        view.fk_table()->selectRow(0);
        answer_fk_dialog("kunde", "kunde", "id");
        design_parts::edit_fk(view);
        QVERIFY(view.save());
        QCOMPARE(rows_of(*_db, "SELECT kunde FROM bestellung ORDER BY id"), QStringList({"1", "3"}));
        QCOMPARE(rows_of(*_db, "SELECT \"from\", \"table\", \"to\" FROM pragma_foreign_key_list('bestellung')"),
                 QStringList({"kunde|kunde|id"}));
    }

    void an_empty_grid_is_refused_and_discard_reloads()
    {
        DesignView view(*_db, "note");
        QSignalSpy status(&view, &DesignView::status_message);
        // TestHook calls discard even though its action is disabled; with nothing changed, no
        // status message is emitted.
        DesignView::TestHook(view).discard();  // its action is disabled
        QCOMPARE(status.count(), 0);  // nothing to discard
        while (view.grid()->rowCount() > 0) {
            select(view, 0);
            design_parts::remove_field(view);
        }
        QVERIFY(!view.property_panel()->isEnabled());
        ShownError shown;
        expect_error(shown);
        QVERIFY(!view.save());
        QCOMPARE(shown.short_text, QStringLiteral("Eine Tabelle braucht mindestens ein Feld."));
        // Discard reloads the table from the database, bringing back all three fields.
        design_parts::discard(view);
        QCOMPARE(status.last().first().toString(), QStringLiteral("Änderungen verworfen."));
        QCOMPARE(view.grid()->rowCount(), 3);
        QVERIFY(!view.has_unsaved_changes());
    }

    void a_design_read_before_another_change_is_not_saved_data()
    {
        QTest::addColumn<QStringList>("change");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("column added")
            << QStringList{"ALTER TABLE kunde ADD COLUMN telefon TEXT", "UPDATE kunde SET telefon = 'T' || id"}
            << "SELECT telefon FROM kunde ORDER BY id" << QStringList{"T1", "T2", "T3"};
        QTest::newRow("column renamed") << QStringList{"ALTER TABLE kunde RENAME COLUMN stadt TO ort"}
                                        << "SELECT ort FROM kunde ORDER BY id" << QStringList{"Bonn", "NULL", "Köln"};
        QTest::newRow("table renamed")
            << QStringList{"ALTER TABLE kunde RENAME TO kundschaft"} << "SELECT name FROM kundschaft ORDER BY id"
            << QStringList{"Anna", "Bert", "Cem"};
        QTest::newRow("key column added")
            << QStringList{"ALTER TABLE kunde ADD COLUMN chef INTEGER REFERENCES kunde(id)", "UPDATE kunde SET chef = 1"}
            << "SELECT chef FROM kunde ORDER BY id" << QStringList{"1", "1", "1"};
    }
    void a_design_read_before_another_change_is_not_saved()
    {
        QFETCH(QStringList, change);
        QFETCH(QString, kept);
        QFETCH(QStringList, values);
        DesignView view(*_db, "kunde");
        run_sql(change);  // as the SQL editor or the diagram would
        // A table rename removes kunde, which gives a different message and leaves no statement to
        // compare.
        const bool gone = !_db->get_tables().contains("kunde");
        const QString changed = gone ? QString() : create_sql("kunde");
        set_name(view, 1, "vorname");
        ShownError shown;
        expect_error(shown);
        QVERIFY(!view.save());
        QCOMPARE(shown.title, QStringLiteral("Speichern fehlgeschlagen"));
        QCOMPARE(shown.short_text, gone ? QStringLiteral("Die Tabelle „kunde“ gibt es nicht mehr.")
                                        : QStringLiteral("Die Tabelle „kunde“ wurde inzwischen an anderer Stelle geändert."));
        // The refused save leaves the other change's data as it was.
        QCOMPARE(rows_of(*_db, kept), values);
        QVERIFY(view.has_unsaved_changes());
        QCOMPARE(view.grid()->item(1, 1)->text(), QStringLiteral("vorname"));
        if (gone) return;
        QVERIFY(shown.detail.contains("„Verwerfen“"));
        QCOMPARE(create_sql("kunde"), changed);

        // Discarding reads the table as it is now; the same edit then saves and keeps the change.
        design_parts::discard(view);
        // After discarding, the grid matches the table as it now stands, including any added or
        // renamed column.
        QCOMPARE(view.grid()->rowCount(), SchemaReader(*_db).read_table("kunde").columns.size());
        set_name(view, 1, "vorname");
        QVERIFY(view.save());
        QCOMPARE(rows_of(*_db, kept), values);
        QCOMPARE(rows_of(*_db, "SELECT vorname FROM kunde ORDER BY id"), QStringList({"Anna", "Bert", "Cem"}));
    }

    void a_clean_design_shows_the_table_as_it_is_when_shown()
    {
        DesignView view(*_db, "kunde");
        view.show();
        view.hide();  // another tab is current
        run_sql({"ALTER TABLE kunde ADD COLUMN telefon TEXT"});
        view.show();
        // A view without edits reads the table again when it is shown, so the added column
        // appears.
        QCOMPARE(view.grid()->rowCount(), 5);
        QCOMPARE(view.grid()->item(4, 1)->text(), QStringLiteral("telefon"));
        QVERIFY(!view.has_unsaved_changes());
        set_name(view, 1, "vorname");
        QVERIFY(view.save());
        QVERIFY(SchemaReader(*_db).read_table("kunde").column_by_name("telefon"));

        // Edits of its own stay on show; the save then refuses.
        set_name(view, 2, "ort");
        view.hide();
        run_sql({"ALTER TABLE kunde ADD COLUMN fax TEXT"});
        view.show();
        QCOMPARE(view.grid()->item(2, 1)->text(), QStringLiteral("ort"));
        QVERIFY(view.has_unsaved_changes());
        ShownError shown;
        expect_error(shown);
        // The view was read before fax was added, so its save is refused and fax stays.
        QVERIFY(!view.save());
        QVERIFY(SchemaReader(*_db).read_table("kunde").column_by_name("fax"));
    }

    void symbol_counts_characters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("two emoji") << "🔥🔥" << "🔥🔥";
        QTest::newRow("three emoji") << "🔥€🔥" << "🔥€🔥";
        // Each emoji is two UTF-16 units, so a three-character limit keeps three whole emoji
        // rather than cutting one in half.
        QTest::newRow("four emoji, cut after the third") << "🔥🔥🔥🔥" << "🔥🔥🔥";
        // The fourth character is dropped.
        QTest::newRow("letters") << "kWh!" << "kWh";
    }
    // "Anzeige-Symbol:" takes three characters (code points), never half of one.
    void symbol_counts_characters()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        DesignView view(*_db, "kunde");
        select(view, 3);  // umsatz REAL
        // insert goes through the field's input handling as typing would, so the limit applies.
        view.prop_display_symbol()->insert(typed);
        QCOMPARE(view.prop_display_symbol()->text(), stored);
        QCOMPARE(design_parts::row_column(view, 3).display_symbol, stored);
        QVERIFY(view.save());
        QCOMPARE(rows_of(*_db, "SELECT display_symbol FROM __vantora_column_meta WHERE table_name = 'kunde'"),
                 QStringList({stored}));
    }

    void saving_with_a_type_list_focused_data()
    {
        QTest::addColumn<int>("focused");
        QTest::newRow("first row") << 0;
        QTest::newRow("middle row") << 2;
        QTest::newRow("last row") << 3;
    }
    // The reload deletes the focused list; the focus moving on must not read a removed cell.
    void saving_with_a_type_list_focused()
    {
        QFETCH(int, focused);
        DesignView view(*_db, "kunde");
        view.resize(1000, 700);
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        // Three passes alternate NUMERIC and TEXT; each save rebuilds the grid and deletes the
        // focused list, so later passes work on a recreated list.
        for (int pass = 0; pass < 3; ++pass) {
            select(view, focused);
            design_parts::type_combo(view, focused)->setFocus();
            QVERIFY(design_parts::type_combo(view, focused)->hasFocus());
            design_parts::type_combo(view, focused)->setCurrentText(pass % 2 ? "TEXT" : "NUMERIC");
            QVERIFY(view.has_unsaved_changes());
            QVERIFY(view.save());
            QVERIFY(!view.has_unsaved_changes());
            QCOMPARE(view.grid()->rowCount(), 4);
            // The recreated list in the same row shows the saved type.
            QCOMPARE(design_parts::type_combo(view, focused)->currentText(), pass % 2 ? QStringLiteral("TEXT") : QStringLiteral("NUMERIC"));
        }
        QCOMPARE(rows_of(*_db, "SELECT name FROM kunde ORDER BY id"), QStringList({"Anna", "Bert", "Cem"}));
    }

    void adding_a_key_needs_a_named_field()
    {
        DesignView view(*_db, "kunde");
        // A name of one space counts as no name.
        for (int r = 0; r < view.grid()->rowCount(); ++r) set_name(view, r, " ");
        // Ok answers the notice that comes instead of the key dialog.
        dialog_seam::push_reply(int(QMessageBox::Ok));
        design_parts::add_fk(view);
        QCOMPARE(dialog_seam::requests().last().title, QStringLiteral("Keine Felder"));
        QCOMPARE(dialog_seam::requests().last().text, QStringLiteral("Bitte zuerst ein Feld anlegen."));
    }

    void virtual_table_is_shown_read_only()
    {
        run_sql({"CREATE VIRTUAL TABLE texte USING fts5(titel, inhalt)"});
        DesignView view(*_db, "texte");
        QVERIFY(view.is_read_only());
        QVERIFY(view.note_label()->isVisibleTo(&view));
        QVERIFY(view.note_label()->text().contains("virtuelle Tabelle"));
        QCOMPARE(view.grid()->rowCount(), 2);
        // Called through TestHook because the button is disabled; the read-only view adds no row.
        DesignView::TestHook(view).add_field();  // its button is disabled
        QCOMPARE(view.grid()->rowCount(), 2);
        QVERIFY(!view.has_unsaved_changes() && !view.save_action()->isEnabled());
        QVERIFY(!view.save());
        QVERIFY(!design_parts::type_combo(view, 0)->isEnabled());
    }

    void main_window_opens_design_and_asks_before_closing()
    {
        const QString path = _db.path("db1.sqlite");
        // Closes the test's own handle so the main window can open the file itself.
        _db.reset();
        MainWindow window;
        MainWindow::TestHook(window).open_db_path(path);
        QVERIFY(window.db().is_open());
        // Forgets whatever opening the database asked, so the checks below see only the close
        // question.
        dialog_seam::clear();
        emit window.sidebar()->open_table_design("kunde");
        // Design tabs are registered under "design_" followed by the table name.
        auto* view = qobject_cast<DesignView*>(MainWindow::TestHook(window).tab_registry().tab_for_key("design_kunde"));
        QVERIFY(view);
        const int index = window.tabs()->indexOf(view);
        QCOMPARE(window.tabs()->tabText(index), QStringLiteral("🔧  kunde"));
        emit window.sidebar()->open_table_design("kunde");  // focuses, builds no second one
        QCOMPARE(window.tabs()->count(), index + 1);

        set_name(*view, 2, "ort");
        // In the close question, index 2 is Abbrechen and index 0 is Speichern.
        dialog_seam::push_reply(2);  // Abbrechen
        emit window.tabs()->tabCloseRequested(index);
        QCOMPARE(dialog_seam::requests().last().title, QStringLiteral("Ungespeicherte Änderungen"));
        QVERIFY(MainWindow::TestHook(window).tab_registry().tab_for_key("design_kunde"));
        dialog_seam::push_reply(0);  // Speichern
        emit window.tabs()->tabCloseRequested(index);
        QVERIFY(!MainWindow::TestHook(window).tab_registry().tab_for_key("design_kunde"));
        QVERIFY(SchemaReader(window.db()).read_table("kunde").column_by_name("ort"));
        // Runs pending deferred deletions so the closed tab is destroyed before the window goes
        // out of scope.
        ui_test::process_deletes();
    }
};

QTEST_MAIN(TestDesignView)
#include "test_design_view.moc"
