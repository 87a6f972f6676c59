/*
 * Checks the foreign key dialog FkEditDialog against a temporary database that init rebuilds for
 * each test function and cleanup discards. The schema mixes tables with a one-column integer key,
 * a UNIQUE column, a unique index in another collation, a table without key, a composite key and a
 * self-reference, so the dialog's offered target columns can be checked table by table. Helpers
 * read out combo and list contents and click list items with the mouse. Validation messages on OK
 * go through dialog_seam, whose queued replies answer them and whose recorded requests the tests
 * read back.
 */
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "database/connection.h"
#include "ui/common/dialog_seam.h"
#include "ui/table_design/foreign_key_dialog.h"

#include "support/test_db.h"

using design_detail::FkEditDialog;

namespace {

// Every entry of the combo in index order, whatever is currently chosen.
QStringList entries(const QComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    return out;
}

// Every item text of the list widget in row order.
QStringList entries(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// Only the selected items, in row order rather than in the order they were clicked.
QStringList selected(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected()) out << list->item(i)->text();
    return out;
}

// Presses the OK button of the dialog's button box, which runs the dialog's own check before any
// accept.
void click_ok(FkEditDialog& d) { d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click(); }

void click(QListWidget* list, const QString& text)
{
    // value(0) yields a null pointer when no item matches, so the QVERIFY that follows fails the
    // test rather than clicking nowhere.
    QListWidgetItem* item = list->findItems(text, Qt::MatchExactly).value(0);
    QVERIFY(item);
    // Clicks the centre of the item's visual rectangle; this needs laid-out geometry, which is why
    // display_columns shows the dialog first.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

}  // namespace

class TestDesignViewFk : public QObject {
    Q_OBJECT

    test_db::TempDatabase _db;

private slots:
    // Scripted mode and a cleared queue come first, so no real message box can open during setup
    // or the test.
    void init()
    {
        dialog_seam::set_scripted(true);
        dialog_seam::clear();
        _db.create();
        // person has key id, UNIQUE email and code with only a NOCASE unique index; ohne has no
        // key; paar has a two-column key; ausweis refers to itself through chef_id.
        test_db::run_sql(*_db, {"CREATE TABLE person (id INTEGER PRIMARY KEY, Vorname TEXT, Name TEXT, "
                                "email TEXT UNIQUE, code TEXT)",
                                "CREATE UNIQUE INDEX person_code_nocase ON person (code COLLATE NOCASE)",
                                "CREATE TABLE ohne (a TEXT, b TEXT)",
                                "CREATE TABLE paar (x INTEGER, y INTEGER, PRIMARY KEY (x, y))",
                                "CREATE TABLE ausweis (nr INTEGER PRIMARY KEY, person_id INTEGER, "
                                "chef_id INTEGER REFERENCES ausweis(nr))"});
    }
    void cleanup() { _db.reset(); }

    // Covers adding a key from nothing: which tables and target columns are offered, the note
    // about unusable tables, the refusal without a target, and the record that OK returns.
    void offers_only_columns_a_key_may_point_at()
    {
        // Arguments as used here: database, the local columns offered, no existing key (hence the
        // add title), no display columns, and the table being designed.
        FkEditDialog d(*_db, {"person_id", "chef_id"}, std::nullopt, QString(), "ausweis");
        QCOMPARE(d.windowTitle(), QStringLiteral("Fremdschlüssel hinzufügen"));
        QVERIFY(d.minimumWidth() >= 420);
        // The table itself is offered too: a key may point at its own table.
        QCOMPARE(entries(d.table_list()), QStringList({"ausweis", "ohne", "paar", "person"}));
        // ausweis is the first table and current at start; nr, its integer primary key, is its
        // only usable target.
        QCOMPARE(entries(d.column_list()), QStringList({"nr"}));
        QCOMPARE(entries(d.on_delete_list()), design_detail::FK_ACTIONS);

        // The whole one-column key and a one-column UNIQUE; not a unique index in another collation.
        d.table_list()->setCurrentText("person");
        // id as the whole one-column key and email as a one-column UNIQUE qualify; code is left
        // out because its only unique index compares with NOCASE.
        QCOMPARE(entries(d.column_list()), QStringList({"id", "email"}));
        // Display columns are person's columns outside its primary key; email is offered although
        // it is also a target.
        QCOMPARE(entries(d.label_list()), QStringList({"Vorname", "Name", "email", "code"}));
        QVERIFY(d.target_note()->isHidden());

        // Neither a table without key nor a member of a composite key will do: the dialog says so.
        for (const QString& table : {QStringLiteral("ohne"), QStringLiteral("paar")}) {
            d.table_list()->setCurrentText(table);
            QVERIFY(entries(d.column_list()).isEmpty());
            QVERIFY(!d.target_note()->isHidden());
            QVERIFY(d.target_note()->text().contains("„" + table + "“ hat keine Spalte"));
        }
        // The loop ends on paar, whose two columns both belong to the key, so nothing is left to
        // display.
        QVERIFY(entries(d.label_list()).isEmpty());  // both columns of "paar" form its key
        // Queued reply for the error box that OK raises with no target column chosen.
        dialog_seam::push_reply(int(QMessageBox::Ok));
        click_ok(d);
        // The refused OK leaves the dialog unaccepted.
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(dialog_seam::requests().last().title, QStringLiteral("Fehler"));
        QCOMPARE(dialog_seam::requests().last().text, QStringLiteral("Bitte eine Referenz-Spalte wählen."));

        d.table_list()->setCurrentText("person");
        d.column_list()->setCurrentText("email");
        d.local_list()->setCurrentText("chef_id");
        d.on_update_list()->setCurrentText("CASCADE");
        click_ok(d);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        // get_fk returns the chosen values; a new key carries id 0, and on_delete, never touched,
        // reads NO ACTION.
        const ForeignKeyInfo fk = d.get_fk();
        QCOMPARE(fk.id, 0);
        QCOMPARE(fk.table, QStringLiteral("person"));
        QCOMPARE(fk.from_col, QStringLiteral("chef_id"));
        QCOMPARE(fk.to_col, std::optional<QString>("email"));
        QCOMPARE(fk.on_update, QStringLiteral("CASCADE"));
        QCOMPARE(fk.on_delete, QStringLiteral("NO ACTION"));
    }

    // An existing key opens with its own values chosen, including a target that the add case would
    // not offer.
    void editing_keeps_the_key_and_its_target()
    {
        ForeignKeyInfo fk;
        fk.id = 3;
        fk.seq = 0;
        fk.table = "person";
        fk.from_col = "chef_id";
        fk.to_col = "code";  // no valid target, but the key's own
        fk.on_delete = "CASCADE";
        // An empty on_update is shown as NO ACTION, as checked below.
        fk.on_update = "";
        FkEditDialog d(*_db, {"person_id", "chef_id"}, fk, "Vorname, Name", "ausweis");
        QCOMPARE(d.windowTitle(), QStringLiteral("Fremdschlüssel bearbeiten"));
        QCOMPARE(d.local_list()->currentText(), QStringLiteral("chef_id"));
        QCOMPARE(d.table_list()->currentText(), QStringLiteral("person"));
        // code is appended after the valid targets id and email so the key's own target stays
        // selectable.
        QCOMPARE(entries(d.column_list()), QStringList({"id", "email", "code"}));
        QCOMPARE(d.column_list()->currentText(), QStringLiteral("code"));
        QCOMPARE(d.on_delete_list()->currentText(), QStringLiteral("CASCADE"));
        QCOMPARE(d.on_update_list()->currentText(), QStringLiteral("NO ACTION"));
        // The preset string "Vorname, Name" becomes a selection of those two items.
        QCOMPARE(selected(d.label_list()), QStringList({"Vorname", "Name"}));
        click_ok(d);
        // The key's id passes through unchanged, and the display columns come back in the same
        // text form.
        QCOMPARE(d.get_fk().id, 3);
        QCOMPARE(d.get_fk_label_cols(), QStringLiteral("Vorname, Name"));

        // A self-reference stays on its own table.
        ForeignKeyInfo self;
        self.table = "ausweis";
        self.from_col = "chef_id";
        self.to_col = "nr";
        // Table ausweis is the one being designed, so the self-reference selects it and nr.
        FkEditDialog again(*_db, {"person_id", "chef_id"}, self, QString(), "ausweis");
        QCOMPARE(again.table_list()->currentText(), QStringLiteral("ausweis"));
        QCOMPARE(again.column_list()->currentText(), QStringLiteral("nr"));
    }

    // A key written "REFERENCES PERSON(ID)" names the table person, as SQLite reads it.
    void a_key_names_its_table_in_any_letter_case()
    {
        ForeignKeyInfo fk;
        fk.table = "PERSON";
        fk.from_col = "person_id";
        fk.to_col = "ID";
        FkEditDialog d(*_db, {"person_id", "chef_id"}, fk, "Name", "ausweis");
        // PERSON is matched to the existing person, and the table list shows person once rather
        // than gaining a PERSON entry.
        QCOMPARE(d.table_list()->currentText(), QStringLiteral("person"));
        QCOMPARE(entries(d.table_list()), QStringList({"ausweis", "ohne", "paar", "person"}));
        QVERIFY(d.target_note()->isHidden());
        // ID likewise resolves to the column id, which get_fk then returns in that spelling.
        QCOMPARE(d.column_list()->currentText(), QStringLiteral("id"));
        QCOMPARE(entries(d.label_list()), QStringList({"Vorname", "Name", "email", "code"}));
        QCOMPARE(selected(d.label_list()), QStringList({"Name"}));
        click_ok(d);
        QCOMPARE(d.get_fk().table, QStringLiteral("person"));
        QCOMPARE(d.get_fk().to_col, std::optional<QString>(QStringLiteral("id")));
    }

    // A key whose table is missing and whose local column is no longer offered still opens with
    // those names, and OK returns them unchanged.
    void a_key_to_what_is_gone_is_shown_as_it_stands()
    {
        ForeignKeyInfo fk;
        fk.table = "fehlt";
        fk.from_col = "alt";  // renamed in the grid since
        fk.to_col = "id";
        fk.on_delete = "CASCADE";
        // Local columns offered are person_id and chef_id, yet alt is shown as current below.
        FkEditDialog d(*_db, {"person_id", "chef_id"}, fk, QString(), "ausweis");
        QCOMPARE(d.local_list()->currentText(), QStringLiteral("alt"));
        QCOMPARE(d.table_list()->currentText(), QStringLiteral("fehlt"));
        // Without the table, the key's own target id is the only column listed.
        QCOMPARE(entries(d.column_list()), QStringList({"id"}));
        // The note is found by object name; its text names the missing table.
        QVERIFY(!d.findChild<QLabel*>("fk_no_target_note")->isHidden());
        QVERIFY(d.findChild<QLabel*>("fk_no_target_note")->text().contains("„fehlt“ gibt es in dieser Datenbank nicht"));
        click_ok(d);
        // Nothing is replaced by a default: table, local column, target and on_delete are kept.
        const ForeignKeyInfo kept = d.get_fk();
        QCOMPARE(kept.table, QStringLiteral("fehlt"));
        QCOMPARE(kept.from_col, QStringLiteral("alt"));
        QCOMPARE(kept.to_col, std::optional<QString>(QStringLiteral("id")));
        QCOMPARE(kept.on_delete, QStringLiteral("CASCADE"));

        // Another table is chosen as before.
        d.table_list()->setCurrentText("person");
        // Choosing an existing table drops the kept entries and shows its real targets, hiding the
        // note.
        QCOMPARE(entries(d.column_list()), QStringList({"id", "email"}));
        QVERIFY(d.findChild<QLabel*>("fk_no_target_note")->isHidden());
    }

    // Each row gives a preset display-column string, item texts to click in order, and the text
    // get_fk_label_cols should return.
    void display_columns_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("result");
        QTest::newRow("preset") << "Vorname, Name" << QStringList() << "Vorname, Name";
        // The preset is split at commas, blanks are trimmed and empty parts dropped.
        QTest::newRow("preset with gaps and blanks") << " Vorname,, Name , " << QStringList() << "Vorname, Name";
        // Geburtstag is not a column of person, so only Name remains.
        QTest::newRow("unknown name dropped") << "Name, Geburtstag" << QStringList() << "Name";
        // Without preset, the result follows click order, not list order.
        QTest::newRow("order of clicks") << "" << QStringList({"Name", "Vorname"}) << "Name, Vorname";
        QTest::newRow("preset first, then clicks") << "email" << QStringList({"Name", "Vorname"})
                                                   << "email, Name, Vorname";
        // Vorname is preselected, so clicking it deselects it; code is then the only choice.
        QTest::newRow("a second click deselects") << "Vorname" << QStringList({"Vorname", "code"}) << "code";
    }
    void display_columns()
    {
        QFETCH(QString, preset);
        QFETCH(QStringList, clicks);
        QFETCH(QString, result);
        ForeignKeyInfo fk;
        fk.table = "person";
        fk.from_col = "person_id";
        fk.to_col = "id";
        FkEditDialog d(*_db, {"person_id"}, fk, preset, "ausweis");
        // The dialog is shown so that item rectangles have real positions for the mouse clicks.
        d.show();
        for (const QString& c : clicks) click(d.label_list(), c);
        QCOMPARE(d.get_fk_label_cols(), result);
    }

    // OK reports the first of local column and table that is missing, one message per click.
    void ok_names_the_first_missing_choice()
    {
        {
            // With no local columns offered, the local column is reported before anything else.
            FkEditDialog d(*_db, {}, std::nullopt, QString(), "ausweis");
            dialog_seam::push_reply(int(QMessageBox::Ok));
            click_ok(d);
            QCOMPARE(dialog_seam::requests().last().text, QStringLiteral("Bitte eine lokale Spalte wählen."));
        }
        test_db::TempDatabase empty;
        empty.create();
        // An empty database offers no tables, so the local column a passes and the table is
        // reported.
        FkEditDialog d(*empty, {"a"}, std::nullopt, QString(), "x");
        QVERIFY(entries(d.table_list()).isEmpty());
        dialog_seam::push_reply(int(QMessageBox::Ok));
        click_ok(d);
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(dialog_seam::requests().last().text, QStringLiteral("Bitte eine Referenz-Tabelle wählen."));
    }

    // The key icon is drawn at runtime: a 24 by 24 pixmap, transparent in the corner with painted
    // pixels at 16, 11.
    void key_icon_is_a_painted_picture()
    {
        const QIcon icon = design_detail::_make_key_icon();
        QVERIFY(!icon.isNull());
        const QImage image = icon.pixmap(24, 24).toImage();
        QCOMPARE(image.size(), QSize(24, 24));
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);          // transparent corner
        QVERIFY(image.pixelColor(16, 11).alpha() > 0);        // the shaft
    }
};

QTEST_MAIN(TestDesignViewFk)
#include "test_design_view_fk.moc"
