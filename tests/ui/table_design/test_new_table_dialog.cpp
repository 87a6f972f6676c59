/*
 * Checks NewTableDialog, the dialog that collects a table name and its field rows, from the user's
 * side. Form finds the widgets by object name and reaches each grid cell: key button in column 0,
 * name text in 1, type combo in 2, a NOT NULL checkbox inside the widget of column 3 and text in
 * column 4. dialog_seam runs scripted, so message boxes are answered from its queue and recorded;
 * last_message reads the recorded text back by title. The tests cover the first id row, the name
 * check while typing and on OK, the field checks on OK, moving and removing the key, the records
 * returned by columns(), row removal and a run through the seam with names taken from a database.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "database/connection.h"
#include "ui/common/dialog_seam.h"
#include "ui/table_design/new_table_dialog.h"

namespace {

// Access to the dialog's widgets the way a user reaches them.
struct Form {
    // Looks up the named widgets once; the grid's cell widgets are fetched per call because rows
    // come and go.
    explicit Form(NewTableDialog& d)
        : dialog(d),
          name(d.findChild<QLineEdit*>(QStringLiteral("table_name_edit"))),
          error(d.findChild<QLabel*>(QStringLiteral("name_error_label"))),
          grid(d.findChild<QTableWidget*>(QStringLiteral("field_grid"))),
          add(d.findChild<QPushButton*>(QStringLiteral("add_field_button"))),
          remove(d.findChild<QPushButton*>(QStringLiteral("remove_field_button")))
    {
        // A missing object name fails the test here instead of leading to null pointer use later.
        QVERIFY(name && error && grid && add && remove);
    }
    // The key toggle of the given row; the casts give null for a row without such a widget.
    QToolButton* key(int row) const { return qobject_cast<QToolButton*>(grid->cellWidget(row, 0)); }
    QComboBox* type(int row) const { return qobject_cast<QComboBox*>(grid->cellWidget(row, 2)); }
    // The checkbox sits inside a container cell widget, hence the findChild.
    QCheckBox* not_null(int row) const { return grid->cellWidget(row, 3)->findChild<QCheckBox*>(); }
    // Sets the name cell's text directly, as typing into the grid would end.
    void set_field(int row, const QString& field) const { grid->item(row, 1)->setText(field); }
    // Appends fields by the add button and names them.
    void add_fields(const QStringList& names) const
    {
        // Each click appends a row at the end, so the last row is the one just added.
        for (const QString& n : names) {
            add->click();
            set_field(grid->rowCount() - 1, n);
        }
    }
    // Clears first, then selects the given rows as whole rows, so only these end up selected.
    void select_rows(const QList<int>& rows) const
    {
        grid->clearSelection();
        for (int r : rows)
            grid->selectionModel()->select(grid->model()->index(r, 1),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Presses OK in the button box, which runs the dialog's checks before accepting.
    void click_ok() const
    {
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    }
    NewTableDialog& dialog;
    QLineEdit* name;
    QLabel* error;
    QTableWidget* grid;
    QPushButton* add;
    QPushButton* remove;
};

// Walks the recorded requests from newest to oldest and returns the first text with that title, or
// an empty string when no such request was made.
QString last_message(const QString& title)
{
    const auto& requests = dialog_seam::requests();
    for (auto it = requests.crbegin(); it != requests.crend(); ++it)
        if (it->title == title) return it->text;
    return QString();
}

}  // namespace

class TestNewTableDialog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void opens_with_key_row_id();
    void name_check_while_typing_data();
    void name_check_while_typing();
    void ok_refuses_bad_name_and_strips_blanks();
    void ok_refuses_bad_fields_data();
    void ok_refuses_bad_fields();
    void key_moves_between_rows_and_can_be_removed();
    void columns_follow_the_grid();
    void remove_fields_keeps_at_least_one_before_removing();
    void database_names_are_refused_when_run_through_the_seam();
};

// Before each test and data row: scripted dialogs and an empty queue and record, so
// requests().isEmpty() checks only see the current case.
void TestNewTableDialog::init()
{
    dialog_seam::set_scripted(true);
    dialog_seam::clear();
}

void TestNewTableDialog::opens_with_key_row_id()
{
    NewTableDialog dialog(QStringList{});
    Form f(dialog);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Neue Tabelle erstellen"));
    QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
    QCOMPARE(f.grid->rowCount(), 1);
    QCOMPARE(f.grid->item(0, 1)->text(), QStringLiteral("id"));
    QCOMPARE(f.type(0)->currentText(), QStringLiteral("INTEGER"));
    // Five type choices in the combo; INTEGER is chosen for the key row.
    QCOMPARE(f.type(0)->count(), 5);
    QVERIFY(f.key(0)->isChecked());
    QCOMPARE(f.key(0)->text(), QStringLiteral("🔑"));
    QVERIFY(f.not_null(0)->isChecked());
    // The key row's NOT NULL is ticked and disabled, as the key implies it.
    QVERIFY(!f.not_null(0)->isEnabled());
    QVERIFY(f.error->text().isEmpty());
}

// Each row types a name after an x was typed and deleted, and names the error label text expected,
// with an empty string meaning no error.
void TestNewTableDialog::name_check_while_typing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    const QString invalid = QStringLiteral("Ungültiger Name. Erlaubt: Buchstaben, Ziffern, Unterstriche – kein Leerzeichen.");
    const QString exists = QStringLiteral("Eine Tabelle oder Ansicht mit diesem Namen existiert bereits.");
    // Typing then deleting everything gives the empty-name message, while the freshly opened
    // dialog shows none.
    QTest::newRow("deleted again") << QString() << QStringLiteral("Tabellenname darf nicht leer sein.");
    QTest::newRow("leading digit") << QStringLiteral("1abc") << invalid;
    QTest::newRow("inner blank") << QStringLiteral("Meine Kunden") << invalid;
    QTest::newRow("trailing blank") << QStringLiteral("Neu ") << invalid;
    // Existing names are Kunden, Kundenliste and Ärger; matching ignores letter case, with no
    // regard to the order of the list.
    QTest::newRow("table other case") << QStringLiteral("kunden") << exists;
    QTest::newRow("view other case") << QStringLiteral("KUNDENLISTE") << exists;
    // Case folding covers non-ASCII letters too: ärger matches Ärger.
    QTest::newRow("umlaut table other case") << QStringLiteral("ärger") << exists;
    // Names with the reserved prefixes are refused in any letter case with RESERVED_NAME_MESSAGE.
    QTest::newRow("metadata prefix") << QStringLiteral("__vantora_test") << RESERVED_NAME_MESSAGE;
    QTest::newRow("view prefix other case") << QStringLiteral("__VIEW_x") << RESERVED_NAME_MESSAGE;
    QTest::newRow("free") << QStringLiteral("Bestellungen_2") << QString();
}

void TestNewTableDialog::name_check_while_typing()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    NewTableDialog dialog(QStringList{QStringLiteral("Kunden"), QStringLiteral("Kundenliste"), QStringLiteral("Ärger")});
    Form f(dialog);
    // The x is a free name, so no error shows while it stands.
    QTest::keyClicks(f.name, QStringLiteral("x"));
    QVERIFY(f.error->text().isEmpty());
    QTest::keyClick(f.name, Qt::Key_Backspace);
    // insert puts the text at the cursor, after the backspace has left the field empty.
    f.name->insert(typed);
    QCOMPARE(f.error->text(), message);
}

void TestNewTableDialog::ok_refuses_bad_name_and_strips_blanks()
{
    NewTableDialog dialog(QStringList{QStringLiteral("Kunden")});
    Form f(dialog);
    // OK with no name typed sets the error label and leaves the dialog rejected.
    f.click_ok();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(f.error->text(), QStringLiteral("Tabellenname darf nicht leer sein."));

    // OK trims the blanks, and kunden then matches Kunden without regard to case.
    f.name->setText(QStringLiteral("  kunden "));
    f.click_ok();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(f.error->text(), QStringLiteral("Eine Tabelle oder Ansicht mit diesem Namen existiert bereits."));

    // While typing, leading and trailing blanks make the name invalid, but OK trims them and
    // accepts Artikel.
    f.name->setText(QStringLiteral("  Artikel "));
    QVERIFY(!f.error->text().isEmpty());  // blanks count while typing
    f.click_ok();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(f.error->text().isEmpty());
    QCOMPARE(dialog.table_name(), QStringLiteral("Artikel"));
    // Name errors go to the label only; no message box was requested.
    QVERIFY(dialog_seam::requests().isEmpty());
}

// Field name lists for the grid and the OK message expected, with an empty string meaning the
// dialog accepts.
void TestNewTableDialog::ok_refuses_bad_fields_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty name") << QStringList{QStringLiteral("id"), QStringLiteral("   ")}
                                << QStringLiteral("Zeile 2: Feldname darf nicht leer sein.");
    QTest::newRow("invalid name") << QStringList{QStringLiteral("id"), QStringLiteral("Vor name")}
                                  << QStringLiteral("Zeile 2: Ungültiger Feldname «Vor name».");
    // Names are trimmed and compared without case; the message names the later row, 3, with its
    // trimmed text.
    QTest::newRow("duplicate other case")
        << QStringList{QStringLiteral("id"), QStringLiteral("Name"), QStringLiteral(" name ")}
        << QStringLiteral("Zeile 3: Feldname «name» ist doppelt.");
    // Rows are checked top-down with numbers from 1, so 9x in row 1 is reported before the empty
    // row 2.
    QTest::newRow("first failing row wins")
        << QStringList{QStringLiteral("9x"), QStringLiteral("")} << QStringLiteral("Zeile 1: Ungültiger Feldname «9x».");
    // Blanks around Straße are trimmed, and letters beyond ASCII are allowed.
    QTest::newRow("fine") << QStringList{QStringLiteral("id"), QStringLiteral(" Straße ")} << QString();
}

void TestNewTableDialog::ok_refuses_bad_fields()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, message);
    NewTableDialog dialog(QStringList{});
    Form f(dialog);
    f.name->setText(QStringLiteral("Adressen"));
    // The first name replaces id in the row the dialog opens with; the rest are appended.
    f.set_field(0, fields.first());
    f.add_fields(fields.mid(1));
    // Queued reply for the warning box; in the accepted case it stays unused and no request is
    // recorded.
    dialog_seam::push_reply(int(QMessageBox::Ok));
    f.click_ok();
    if (message.isEmpty()) {
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog_seam::requests().isEmpty());
        QCOMPARE(dialog.columns().back().name, QStringLiteral("Straße"));
    } else {
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // Exactly one warning is shown per OK, with the Ungültige Felder title.
        QCOMPARE(dialog_seam::requests().size(), 1);
        QCOMPARE(dialog_seam::requests().first().icon, QMessageBox::Warning);
        QCOMPARE(last_message(QStringLiteral("Ungültige Felder")), message);
    }
}

// The key is a single-row choice: clicking another row's key moves it there, and clicking it again
// leaves no key.
void TestNewTableDialog::key_moves_between_rows_and_can_be_removed()
{
    NewTableDialog dialog(QStringList{});
    Form f(dialog);
    f.add_fields({QStringLiteral("nr"), QStringLiteral("text")});
    // Row 2 gets its own NOT NULL tick before any key moves, to check it survives.
    f.not_null(2)->setChecked(true);

    // Moving the key to row 1 unticks row 0, blanks its button text, gives it the set-key tooltip
    // and frees its NOT NULL; row 1 gets the forced NOT NULL.
    f.key(1)->click();
    QVERIFY(!f.key(0)->isChecked());
    QCOMPARE(f.key(0)->text(), QStringLiteral("  "));
    QCOMPARE(f.key(0)->toolTip(), QStringLiteral("Klicken, um dieses Feld als Primärschlüssel zu setzen"));
    QVERIFY(!f.not_null(0)->isChecked());
    QVERIFY(f.not_null(0)->isEnabled());
    QVERIFY(f.key(1)->isChecked());
    QCOMPARE(f.key(1)->toolTip(), QStringLiteral("Ist Primärschlüssel – klicken zum Entfernen"));
    QVERIFY(f.not_null(1)->isChecked());
    QVERIFY(!f.not_null(1)->isEnabled());
    QVERIFY(f.not_null(2)->isChecked());  // a row that was no key keeps its own tick

    // columns() reports primary_key 1 for the key row and 0 elsewhere, with NOT NULL as the
    // checkboxes show it.
    std::vector<ColumnInfo> cols = dialog.columns();
    QCOMPARE(cols[0].primary_key, 0);
    QVERIFY(!cols[0].not_null);
    QCOMPARE(cols[1].primary_key, 1);
    QVERIFY(cols[1].not_null);

    // Unticking the only key leaves a table without key, which is accepted.
    f.key(1)->click();
    // With no key, row 1's NOT NULL is cleared and editable again.
    QVERIFY(!f.not_null(1)->isChecked());
    QVERIFY(f.not_null(1)->isEnabled());
    f.name->setText(QStringLiteral("Notizen"));
    f.click_ok();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    cols = dialog.columns();
    for (const ColumnInfo& c : cols) QCOMPARE(c.primary_key, 0);
    // Row 2 keeps the tick it was given, separate from the key handling.
    QVERIFY(cols[2].not_null);
}

// columns() reads the grid: trimmed names, chosen types, NOT NULL ticks, cid as the row index and
// primary_key only on the key row.
void TestNewTableDialog::columns_follow_the_grid()
{
    NewTableDialog dialog(QStringList{});
    Form f(dialog);
    f.add->click();
    // A new row becomes current with its name cell focused, typed TEXT and not a key.
    QCOMPARE(f.grid->currentRow(), 1);
    QCOMPARE(f.grid->currentColumn(), 1);
    QCOMPARE(f.type(1)->currentText(), QStringLiteral("TEXT"));
    QVERIFY(!f.key(1)->isChecked());
    // Stored with blanks around it; columns() returns Preis.
    f.set_field(1, QStringLiteral("  Preis "));
    f.type(1)->setCurrentText(QStringLiteral("REAL"));
    f.not_null(1)->setChecked(true);
    // Text in column 4 of the grid, which none of the checked ColumnInfo fields carry.
    f.grid->item(1, 4)->setText(QStringLiteral("Verkaufspreis in Euro"));
    f.add_fields({QStringLiteral("Bild")});
    f.type(2)->setCurrentText(QStringLiteral("BLOB"));

    const std::vector<ColumnInfo> cols = dialog.columns();
    // Three rows: id from the start, Preis and Bild.
    QCOMPARE(cols.size(), size_t(3));
    const QStringList names{QStringLiteral("id"), QStringLiteral("Preis"), QStringLiteral("Bild")};
    const QStringList types{QStringLiteral("INTEGER"), QStringLiteral("REAL"), QStringLiteral("BLOB")};
    const QList<bool> not_null{true, true, false};
    for (int i = 0; i < 3; ++i) {
        const ColumnInfo& c = cols[size_t(i)];
        QCOMPARE(c.cid, i);
        QCOMPARE(c.name, names[i]);
        QCOMPARE(c.type, types[i]);
        QCOMPARE(c.not_null, not_null[i]);
        QCOMPARE(c.primary_key, i == 0 ? 1 : 0);
        QVERIFY(!c.default_value);
        QVERIFY(!c.unique);
    }
    // The records make a valid table.
    QVERIFY(SchemaReader::build_ddl(QStringLiteral("Artikel"), cols).contains(QStringLiteral("\"Preis\" REAL NOT NULL")));
}

// Removing fields covers the refused single row, removal with nothing selected, removing several
// rows, renumbering, and an emptied grid refused on OK.
void TestNewTableDialog::remove_fields_keeps_at_least_one_before_removing()
{
    NewTableDialog dialog(QStringList{});
    Form f(dialog);
    // Selects the only row, id; removing it is refused with a message, and the queued reply
    // answers it.
    f.select_rows({0});
    dialog_seam::push_reply(int(QMessageBox::Ok));
    f.remove->click();
    QCOMPARE(f.grid->rowCount(), 1);
    QCOMPARE(last_message(QStringLiteral("Feld entfernen")), QStringLiteral("Eine Tabelle muss mindestens ein Feld haben."));
    dialog_seam::clear();

    // Four rows now: id, a, b, c.
    f.add_fields({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    f.grid->clearSelection();
    f.remove->click();
    QCOMPARE(f.grid->rowCount(), 4);  // nothing selected, nothing removed

    // Rows 0 and 2 hold id and b, so a and c are left.
    f.select_rows({0, 2});
    f.remove->click();
    QCOMPARE(f.grid->rowCount(), 2);
    QCOMPARE(f.grid->item(0, 1)->text(), QStringLiteral("a"));
    QCOMPARE(f.grid->item(1, 1)->text(), QStringLiteral("c"));
    // The key row went with "id"; the key buttons of the rows left still work.
    QCOMPARE(dialog.columns()[1].cid, 1);
    // The key button of the row now at index 1 still sets that row's key.
    f.key(1)->click();
    QCOMPARE(dialog.columns()[1].primary_key, 1);

    // With two rows, both selected rows go and no message is raised, leaving the grid empty.
    f.select_rows({0, 1});
    f.remove->click();
    QCOMPARE(f.grid->rowCount(), 0);
    QVERIFY(dialog_seam::requests().isEmpty());

    f.name->setText(QStringLiteral("Leer"));
    dialog_seam::push_reply(int(QMessageBox::Ok));
    // The empty grid is then refused on OK with the Ungültige Felder message.
    f.click_ok();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(last_message(QStringLiteral("Ungültige Felder")), QStringLiteral("Die Tabelle muss mindestens ein Feld haben."));
}

// A dialog built from a database takes its taken names from it; a saved query's name is only
// refused on OK, in a message box.
void TestNewTableDialog::database_names_are_refused_when_run_through_the_seam()
{
    QTemporaryDir dir;
    DatabaseManager db;
    db.create(dir.filePath(QStringLiteral("t.db")));
    db.execute(QStringLiteral("CREATE TABLE Kunden (id INTEGER PRIMARY KEY)"));
    db.execute(QStringLiteral("CREATE VIEW Liste AS SELECT id FROM Kunden"));
    db.metadata().save_query(QStringLiteral("Umsatz"), QStringLiteral("SELECT id FROM Kunden"));

    // Built from db, so tables and views such as Kunden and Liste count as taken while typing.
    NewTableDialog dialog(db, nullptr);
    Form f(dialog);
    // liste matches the view Liste without regard to case.
    f.name->setText(QStringLiteral("liste"));
    QCOMPARE(f.error->text(), QStringLiteral("Eine Tabelle oder Ansicht mit diesem Namen existiert bereits."));

    // A name beyond the user tables and views: a saved query (metadata tables carry a
    // reserved prefix and are refused while typing).
    for (const QString& taken : {QStringLiteral("umsatz")}) {
        // A fresh record and queue, so last_message sees only this run.
        dialog_seam::clear();
        // exec runs the handler in place of the event loop: it types the name and presses OK, then
        // returns whatever result the dialog holds.
        dialog_seam::push_handler([&](const dialog_seam::Request& r) {
            f.name->setText(taken);
            f.click_ok();
            return QVariant(r.dialog->result());
        });
        // Answers the box raised when OK finds the name taken.
        dialog_seam::push_reply(int(QMessageBox::Ok));
        QCOMPARE(dialog_seam::exec(&dialog), int(QDialog::Rejected));
        // The saved query's name was not caught while typing, so the label stays empty and only
        // the message box reports it.
        QVERIFY(f.error->text().isEmpty());
        // The box text equals name_available's second part for that name, which is not empty.
        QCOMPARE(last_message(QStringLiteral("Name bereits vergeben")), db.name_available(taken).second);
        QVERIFY(!db.name_available(taken).second.isEmpty());
    }

    // The same dialog, cleared again, now accepts a free name through the seam.
    dialog_seam::clear();
    dialog_seam::push_handler([&](const dialog_seam::Request& r) {
        f.name->setText(QStringLiteral("Bestellungen"));
        f.click_ok();
        return QVariant(r.dialog->result());
    });
    // The accepted result passes back out of exec, and table_name returns the name entered.
    QCOMPARE(dialog_seam::exec(&dialog), int(QDialog::Accepted));
    QCOMPARE(dialog.table_name(), QStringLiteral("Bestellungen"));
}

QTEST_MAIN(TestNewTableDialog)
#include "test_new_table_dialog.moc"
