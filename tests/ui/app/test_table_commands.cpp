/*
 * Drives the main window's table commands (new, rename, copy, delete, export and reimport) through
 * sidebar signals, context-menu entries, the menu bar and the toolbar. Afterwards it checks the
 * database, its metadata, the tab registry keys, the sidebar list and the status bar. Every dialog
 * goes through dialog_seam: a test queues replies or handlers in the order the dialogs will
 * appear, triggers the command, and then reads the recorded requests to see which dialogs were
 * shown. init and cleanup open and end a window around every test function and data row. open_db
 * then creates t.db from the given statements, so each case starts from its own schema.
 */
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <functional>

#include "database/connection.h"
#include "app/main_window.h"
#include "styles/theme_manager.h"
#include "ui/table_design/design_view.h"
#include "ui/common/dialog_seam.h"
#include "ui/table_design/new_table_dialog.h"
#include "app/sidebar.h"
#include "ui/common/tab_view.h"

#include "support/main_window_fixture.h"
#include "support/test_db.h"
#include "support/widget_helpers.h"

using ui_test::process_deletes;
using ui_test::find_action;
using test_db::rows_of;

namespace {

// A design tab with unsaved work: the table commands must close it without asking.
class DirtyView : public QWidget, public TabView {
public:
    // Always reports unsaved work, so any close path that asks before discarding would raise a
    // dialog. The tests count the dialog requests to prove that none was raised.
    bool has_unsaved_changes() const override { return true; }
};

// A tab that counts the refreshes of the schema fan-out.
class CountingView : public QWidget, public TabView {
public:
    // Incremented by each refresh call. The rename test expects exactly one after the schema
    // changed.
    int refreshes = 0;
    void refresh() override { ++refreshes; }
};

}  // namespace

// The window _win and the temporary folder _dir are members that come from MainWindowFixture; the
// test functions only reach the window through them.
class TestTableCommands : public ui_test::MainWindowFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void new_table_from_each_trigger_data();
    void new_table_from_each_trigger();
    void new_table_cancelled_or_refused();
    void rename_refuses_bad_names_data();
    void rename_refuses_bad_names();
    void read_only_database_refuses_before_asking_for_a_name_data();
    void read_only_database_refuses_before_asking_for_a_name();
    void rename_moves_table_and_closes_its_tabs_data();
    void rename_moves_table_and_closes_its_tabs();
    void copy_names_and_copies_structure_and_rows_data();
    void copy_names_and_copies_structure_and_rows();
    void copy_keeps_generated_columns_and_checks();
    void failed_copy_leaves_no_table_data();
    void failed_copy_leaves_no_table();
    void delete_after_question_drops_table_and_tabs();
    void failed_delete_keeps_table();
    void commands_without_open_tabs_leave_tab_area_empty();
    void export_writes_each_format_data();
    void export_writes_each_format();
    void failed_export_writes_nothing();
    void reimport_without_specification_says_so();

private:
    // Always names the file t.db, which the read-only warning quotes. foreign_keys chooses whether
    // keys are enforced while the statements run, which the failed-copy rows rely on.
    void open_db(const QStringList& sql, bool foreign_keys = true) { open_new_db(QStringLiteral("t.db"), sql, foreign_keys); }
    QTreeWidgetItem* table_item(const QString& name) const;
    // Triggers an entry of the sidebar's context menu of a table.
    void sidebar_command(const QString& table, const QString& entry);
    QStringList sidebar_tables() const;
    // The status bar's current temporary message. Failed commands are expected to leave it empty.
    QString status() const { return _win->statusBar()->currentMessage(); }
};

// Matches a table by the name stored under NAME_ROLE rather than by the item text, so icons or
// labels in the text do not matter. Returns nullptr when the table is not listed.
QTreeWidgetItem* TestTableCommands::table_item(const QString& name) const
{
    QTreeWidgetItem* group = _win->sidebar()->group_tables();
    for (int i = 0; i < group->childCount(); ++i)
        if (group->child(i)->data(0, Sidebar::NAME_ROLE).toString() == name) return group->child(i);
    return nullptr;
}

void TestTableCommands::sidebar_command(const QString& table, const QString& entry)
{
    QTreeWidgetItem* item = table_item(table);
    QVERIFY2(item, qPrintable(table));
    // The test hook builds the same context menu a user would see for the item. The unique_ptr
    // deletes the menu after the action has run.
    std::unique_ptr<QMenu> menu(Sidebar::TestHook(*_win->sidebar()).context_menu(item, _win.get()));
    QVERIFY(menu);
    QAction* action = find_action(menu->actions(), entry);
    QVERIFY2(action, qPrintable(entry));
    action->trigger();
}

QStringList TestTableCommands::sidebar_tables() const
{
    QStringList names;
    QTreeWidgetItem* group = _win->sidebar()->group_tables();
    // Keeps the sidebar's own order, so callers that compare whole lists depend on that order,
    // e.g. Bestellung before Kunde.
    for (int i = 0; i < group->childCount(); ++i) names.append(group->child(i)->data(0, Sidebar::NAME_ROLE).toString());
    return names;
}

// Runs before each test function and each data row, so every row gets a fresh window.
void TestTableCommands::init() { start_window(); }

void TestTableCommands::cleanup() { end_window(); }

// ---- new table ----

void TestTableCommands::new_table_from_each_trigger_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::newRow("menu") << "menu";
    QTest::newRow("toolbar") << "toolbar";
    QTest::newRow("sidebar") << "sidebar";
}

void TestTableCommands::new_table_from_each_trigger()
{
    QFETCH(QString, trigger);
    open_db({});
    // The handler runs while the dialog is shown. It fills in a name padded with blanks and clicks
    // Ok; returning the dialog's result hands Accepted back to the command.
    dialog_seam::push_handler([](const dialog_seam::Request& r) {
        // The user names the table and keeps the proposed key field.
        r.dialog->findChild<QLineEdit*>(QStringLiteral("table_name_edit"))->setText(QStringLiteral("  Kunde "));
        r.dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        return QVariant(r.dialog->result());
    });
    if (trigger == QStringLiteral("menu")) {
        find_action(_win->menuBar()->actions(), QStringLiteral("Neue &Tabelle…"))->trigger();
    } else if (trigger == QStringLiteral("toolbar")) {
        // The toolbar action is chosen by its position alone, so reordering the toolbar changes
        // what this row triggers.
        _win->findChild<QToolBar*>(QStringLiteral("main_toolbar"))->actions().at(3)->trigger();
    } else {
        emit _win->sidebar()->new_table_requested();
    }
    QCOMPARE(dialog_seam::requests().first().kind, dialog_seam::Kind::Dialog);
    QCOMPARE(dialog_seam::requests().first().title, QStringLiteral("Neue Tabelle erstellen"));
    // The padded name arrived trimmed: the table is called Kunde, not "  Kunde ".
    QVERIFY(_win->db().table_exists(QStringLiteral("Kunde")));
    QCOMPARE(rows_of(_win->db(), QStringLiteral("SELECT name, pk FROM pragma_table_info('Kunde')")), QStringList{"id|1"});
    // Creating the table must not leave a transaction open.
    QVERIFY(!_win->db().in_transaction());
    QCOMPARE(sidebar_tables(), QStringList{"Kunde"});
    QCOMPARE(window_child<QLabel>(QStringLiteral("status_tables"))->text(), QStringLiteral("1 Tabelle"));
    // The new table's design tab opens and is current.
    auto* design = qobject_cast<DesignView*>(tab_for_key(QStringLiteral("design_Kunde")));
    QVERIFY(design);
    QCOMPARE(_win->tabs()->currentWidget(), design);
    QCOMPARE(status(), QStringLiteral("Tabelle «Kunde» erstellt."));
}

void TestTableCommands::new_table_cancelled_or_refused()
{
    open_db({"CREATE TABLE Kunde (id INTEGER PRIMARY KEY)"});
    // Rejecting the dialog creates nothing and raises no further dialog, so exactly one request is
    // recorded.
    dialog_seam::push_reply(int(QDialog::Rejected));
    emit _win->sidebar()->new_table_requested();
    QCOMPARE(dialog_seam::requests().size(), 1);
    QCOMPARE(_win->db().get_tables(), QStringList{"Kunde"});

    // Without a database nothing happens.
    window_action(QStringLiteral("act_close_db"))->trigger();
    // The log is cleared after closing, so the check below counts only what the new-table signal
    // caused.
    dialog_seam::clear();
    emit _win->sidebar()->new_table_requested();
    QVERIFY(dialog_seam::requests().isEmpty());
}

// ---- rename ----

void TestTableCommands::rename_refuses_bad_names_data()
{
    QTest::addColumn<QVariant>("reply");  // text typed; null = cancel
    QTest::addColumn<QString>("box");     // title of the warning; empty: none
    QTest::addColumn<QString>("text");    // part of its text
    QTest::newRow("cancel") << QVariant() << "" << "";
    QTest::newRow("only blanks") << QVariant("   ") << "" << "";
    // A name equal to the current one after trimming is no rename: no warning appears and nothing
    // changes.
    QTest::newRow("same name") << QVariant(" Kunde ") << "" << "";
    QTest::newRow("blank inside") << QVariant("Neue Kunden") << "Ungültiger Name"
                                  << "Der Tabellenname enthält ungültige Zeichen.";
    QTest::newRow("leading digit") << QVariant("1Kunde") << "Ungültiger Name" << "ungültige Zeichen";
    // Name collisions ignore letter case: KV meets the view kv, BESTELLUNG meets the table
    // Bestellung, and umsatz meets the saved query Umsatz.
    QTest::newRow("view") << QVariant("KV") << "Name bereits vergeben" << "eine Ansicht";
    QTest::newRow("other table") << QVariant("BESTELLUNG") << "Name bereits vergeben" << "eine Tabelle";
    QTest::newRow("saved query") << QVariant("umsatz") << "Name bereits vergeben" << "gespeicherte Abfrage";
    // Names of the program's own objects: the table would vanish from every list.
    QTest::newRow("metadata prefix") << QVariant("__vantora_kunde") << "Ungültiger Name" << "reserviert";
    QTest::newRow("query view prefix") << QVariant("__view_kunde") << "Ungültiger Name" << "reserviert";
    // The reserved-prefix check also ignores letter case.
    QTest::newRow("query view prefix in other case") << QVariant("__View_kunde") << "Ungültiger Name" << "reserviert";
}

void TestTableCommands::rename_refuses_bad_names()
{
    QFETCH(QVariant, reply);
    QFETCH(QString, box);
    QFETCH(QString, text);
    open_db({"CREATE TABLE Kunde (id INTEGER PRIMARY KEY, name TEXT)", "INSERT INTO Kunde (name) VALUES ('Ada')",
             "CREATE TABLE Bestellung (id INTEGER PRIMARY KEY)", "CREATE VIEW kv AS SELECT name FROM Kunde"});
    _win->db().metadata().save_query(QStringLiteral("Umsatz"), QStringLiteral("SELECT 1"));
    emit _win->sidebar()->open_table_datasheet(QStringLiteral("Kunde"));
    // The tab keys before the command. Every row must leave them unchanged, just as it leaves the
    // data and the sidebar unchanged.
    const QStringList keys = registry_keys();
    dialog_seam::clear();

    // The first reply answers the name prompt. Rows that expect a warning also queue Ok for its
    // message box.
    dialog_seam::push_reply(reply);
    if (!box.isEmpty()) dialog_seam::push_reply(int(QMessageBox::Ok));
    sidebar_command(QStringLiteral("Kunde"), QStringLiteral("✏️  Umbenennen…"));
    const dialog_seam::Request& ask = dialog_seam::requests().first();
    QCOMPARE(ask.title, QStringLiteral("Tabelle umbenennen"));
    QCOMPARE(ask.text, QStringLiteral("Neuer Name für Tabelle «Kunde»:"));
    QCOMPARE(ask.items, QStringList{"Kunde"});
    QCOMPARE(ask.min_width, 480);
    // Without a warning, the prompt was the only dialog. Otherwise the last request must be the
    // warning with the expected title and text.
    if (box.isEmpty()) {
        QCOMPARE(dialog_seam::requests().size(), 1);
    } else {
        QCOMPARE(last_request().icon, QMessageBox::Warning);
        QCOMPARE(last_request().title, box);
        QVERIFY2(last_request().text.contains(text), qPrintable(last_request().text));
    }
    // Ada's row is still readable under the old name, so the table was neither moved nor emptied.
    QCOMPARE(rows_of(_win->db(), QStringLiteral("SELECT name FROM Kunde")), QStringList{"Ada"});
    QCOMPARE(registry_keys(), keys);
    QCOMPARE(sidebar_tables(), (QStringList{"Bestellung", "Kunde"}));
}

// The commands that ask for a name or open the new-table dialog refuse a database that can
// only be read before they ask: the name typed could never be used.
void TestTableCommands::read_only_database_refuses_before_asking_for_a_name_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("new table") << "new_table";
    QTest::newRow("rename table") << "rename_table";
    QTest::newRow("rename query") << "rename_query";
    QTest::newRow("copy query as SQL") << "copy_query_as_sql";
    QTest::newRow("rename view") << "rename_view";
}

void TestTableCommands::read_only_database_refuses_before_asking_for_a_name()
{
    QFETCH(QString, command);
    open_db({"CREATE TABLE Kunde (id INTEGER PRIMARY KEY)", "CREATE VIEW KV AS SELECT id FROM Kunde"});
    _win->db().metadata().save_query(QStringLiteral("umsatz"), QStringLiteral("SELECT id FROM Kunde"));
    // The file can only be read now (as on a write-protected medium).
    const QString path = _win->db().filepath();
    _win->db().close();
    _win->db().open_read_only(path);
    QVERIFY(_win->db().is_read_only());
    dialog_seam::clear();
    // Only the Ok for the warning is queued. A name prompt or the new-table dialog would be a
    // second request and fail the count below.
    dialog_seam::push_reply(int(QMessageBox::Ok));
    Sidebar* bar = _win->sidebar();
    if (command == QLatin1String("new_table")) emit bar->new_table_requested();
    else if (command == QLatin1String("rename_table")) emit bar->rename_table(QStringLiteral("Kunde"));
    else if (command == QLatin1String("rename_query")) emit bar->rename_query(QStringLiteral("umsatz"));
    else if (command == QLatin1String("copy_query_as_sql")) emit bar->copy_query_as_sql(QStringLiteral("umsatz"));
    else emit bar->rename_view(QStringLiteral("KV"));
    QCOMPARE(dialog_seam::requests().size(), 1);
    QCOMPARE(last_request().icon, QMessageBox::Warning);
    QCOMPARE(last_request().title, QStringLiteral("Nur zum Lesen geöffnet"));
    QVERIFY2(last_request().text.startsWith(QStringLiteral("Die Datenbank „t.db“ ist nur zum Lesen geöffnet")),
             qPrintable(last_request().text));
    // The table list is unchanged, so nothing was written before the refusal.
    QCOMPARE(_win->db().get_tables(), QStringList{"Kunde"});
}

void TestTableCommands::rename_moves_table_and_closes_its_tabs_data()
{
    QTest::addColumn<QString>("new_name");
    QTest::newRow("new name") << "Kunden";
    QTest::newRow("letter case only") << "kunde";
}

void TestTableCommands::rename_moves_table_and_closes_its_tabs()
{
    QFETCH(QString, new_name);
    open_db({"CREATE TABLE Kunde (id INTEGER PRIMARY KEY, name TEXT)", "INSERT INTO Kunde (name) VALUES ('Ada')",
             "CREATE TABLE Bestellung (id INTEGER PRIMARY KEY, kunde_id INTEGER REFERENCES Kunde(id))",
             "CREATE VIEW kv AS SELECT name FROM Kunde"});
    // Display formats saved under the old name must be found under the new name after the rename.
    _win->db().metadata().save_column_display_formats(QStringLiteral("Kunde"), {{QStringLiteral("name"), {2, QStringLiteral("€"), {}}}});
    emit _win->sidebar()->open_table_datasheet(QStringLiteral("Kunde"));
    // An unsaved design tab for the table, next to the datasheet tab opened above. Both keys name
    // the table, so both must close.
    hook().add_tab(QStringLiteral("design_Kunde"), new DirtyView, QStringLiteral("🔧 Kunde"));
    auto* diagram = new CountingView;
    // An unrelated tab that must survive the rename and be refreshed once.
    hook().add_tab(QStringLiteral("schema_diagram"), diagram, QStringLiteral("  🗺 Schema-Diagramm"));
    dialog_seam::clear();

    // Blanks around the new name are trimmed, as the status text without them shows.
    dialog_seam::push_reply(QStringLiteral(" %1 ").arg(new_name));
    emit _win->sidebar()->rename_table(QStringLiteral("Kunde"));
    // No question about the unsaved design: both tabs of the table are gone.
    QCOMPARE(dialog_seam::requests().size(), 1);
    QCOMPARE(registry_keys(), QStringList{"schema_diagram"});
    QCOMPARE(diagram->refreshes, 1);  // the schema fan-out ran
    QCOMPARE(status(), QStringLiteral("Tabelle in «%1» umbenannt.").arg(new_name));
    QVERIFY(sidebar_tables().contains(new_name));
    // In the kunde row the old and new names differ only in letter case, and the second condition
    // lets that row pass.
    QVERIFY(!sidebar_tables().contains(QStringLiteral("Kunde")) || new_name.compare("Kunde", Qt::CaseInsensitive) == 0);

    DatabaseManager& db = _win->db();
    // SQLite's = compares these names case-sensitively, so this query also proves the stored name
    // took the new letter case.
    QCOMPARE(rows_of(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = '%1'").arg(new_name)),
             QStringList{new_name});
    QCOMPARE(rows_of(db, QStringLiteral("SELECT name FROM \"%1\"").arg(new_name)), QStringList{"Ada"});
    // The view and the foreign key follow the table; its display formats move with it.
    QCOMPARE(rows_of(db, QStringLiteral("SELECT name FROM kv")), QStringList{"Ada"});
    // Bestellung's foreign key now points at the new name, so existing references were updated
    // rather than left dangling.
    QCOMPARE(rows_of(db, QStringLiteral("SELECT \"table\" FROM pragma_foreign_key_list('Bestellung')")), QStringList{new_name});
    QCOMPARE(db.metadata().get_column_display_formats(new_name).size(), size_t(1));
    QCOMPARE(db.metadata().get_column_display_formats(new_name).front().second.display_symbol, QStringLiteral("€"));
    QVERIFY(!db.in_transaction());

    // Closing the last tab left the start page.
    emit _win->tabs()->tabCloseRequested(_win->tabs()->indexOf(diagram));
    QCOMPARE(registry_keys(), QStringList{"welcome"});
}

// ---- copy ----

void TestTableCommands::copy_names_and_copies_structure_and_rows_data()
{
    QTest::addColumn<QStringList>("extra");  // further statements
    QTest::addColumn<QString>("copy");
    QTest::newRow("first copy") << QStringList{} << "Kunden_1";
    // The copy takes the first free suffix starting at 1, comparing names without letter case.
    // kunden_1 blocks Kunden_1 and so yields Kunden_2, while an existing Kunden_2 still leaves
    // Kunden_1 free.
    QTest::newRow("kunden_1 taken") << QStringList{"CREATE TABLE kunden_1 (x)"} << "Kunden_2";
    QTest::newRow("base itself is no candidate") << QStringList{"CREATE TABLE Kunden_2 (x)"} << "Kunden_1";
}

void TestTableCommands::copy_names_and_copies_structure_and_rows()
{
    QFETCH(QStringList, extra);
    QFETCH(QString, copy);
    // Kunden combines AUTOINCREMENT, NOT NULL, UNIQUE, a default and a foreign key with ON DELETE
    // CASCADE. Bo's row stores an explicit NULL in land, which the copy must keep instead of
    // filling in the default 'DE'.
    QStringList sql{"CREATE TABLE Ort (id INTEGER PRIMARY KEY, name TEXT)", "INSERT INTO Ort VALUES (1, 'Bonn')",
                    "CREATE TABLE Kunden (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
                    "mail TEXT UNIQUE, land TEXT DEFAULT 'DE', ort_id INTEGER REFERENCES Ort(id) ON DELETE CASCADE)",
                    "INSERT INTO Kunden (name, mail, ort_id) VALUES ('Ada', 'a@x', 1)",
                    "INSERT INTO Kunden (name, mail, land, ort_id) VALUES ('Bo', NULL, NULL, NULL)"};
    open_db(sql + extra);
    emit _win->sidebar()->open_table_datasheet(QStringLiteral("Kunden"));
    const QStringList keys = registry_keys();
    dialog_seam::clear();

    sidebar_command(QStringLiteral("Kunden"), QStringLiteral("📑  Kopieren"));
    // Copying shows no dialog at all.
    QVERIFY(dialog_seam::requests().isEmpty());
    QCOMPARE(status(), QStringLiteral("Tabelle «Kunden» als «%1» kopiert.").arg(copy));
    QVERIFY(sidebar_tables().contains(copy));
    // The copy opens no tab, so the registry keys are the ones taken before the command.
    QCOMPARE(registry_keys(), keys);  // no tab opened

    DatabaseManager& db = _win->db();
    // Columns are compared by name, type, not-null flag, default and key position. Foreign keys
    // are compared by target table, columns and ON DELETE action.
    const QString columns = QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('%1')");
    QCOMPARE(rows_of(db, columns.arg(copy)), rows_of(db, columns.arg("Kunden")));
    const QString keys_sql = QStringLiteral("SELECT \"table\", \"from\", \"to\", on_delete FROM pragma_foreign_key_list('%1')");
    QCOMPARE(rows_of(db, keys_sql.arg(copy)), rows_of(db, keys_sql.arg("Kunden")));
    // Ordering by id makes the row lists comparable: Ada with id 1 and Bo with id 2 must appear in
    // both tables.
    QCOMPARE(rows_of(db, QStringLiteral("SELECT * FROM \"%1\" ORDER BY id").arg(copy)),
             rows_of(db, QStringLiteral("SELECT * FROM Kunden ORDER BY id")));
    // UNIQUE holds in the copy.
    QVERIFY_THROWS_EXCEPTION(DatabaseError,
                             db.execute(QStringLiteral("INSERT INTO \"%1\" (name, mail) VALUES ('C', 'a@x')").arg(copy)));
    db.rollback();
    QVERIFY(!db.in_transaction());
}

void TestTableCommands::copy_keeps_generated_columns_and_checks()
{
    // summe is a virtual generated column that SQLite computes, so copying rows must not write to
    // it. menge carries a CHECK that the copy must keep.
    open_db({"CREATE TABLE Posten (id INTEGER PRIMARY KEY, menge INTEGER CHECK (menge >= 0), "
             "preis REAL, summe REAL GENERATED ALWAYS AS (menge * preis) VIRTUAL)",
             "INSERT INTO Posten (menge, preis) VALUES (2, 1.5)"});
    sidebar_command(QStringLiteral("Posten"), QStringLiteral("📑  Kopieren"));
    QCOMPARE(status(), QStringLiteral("Tabelle «Posten» als «Posten_1» kopiert."));

    DatabaseManager& db = _win->db();
    // Equal rows show summe came out as 2 × 1.5 = 3.0 in the copy as well.
    QCOMPARE(rows_of(db, QStringLiteral("SELECT menge, preis, summe FROM Posten_1")),
             rows_of(db, QStringLiteral("SELECT menge, preis, summe FROM Posten")));
    // -1 breaks menge >= 0, so the refused insert proves the CHECK came along.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, db.execute(QStringLiteral("INSERT INTO Posten_1 (menge) VALUES (-1)")));
    db.rollback();
}

void TestTableCommands::failed_copy_leaves_no_table_data()
{
    QTest::addColumn<QStringList>("sql");
    QTest::addColumn<bool>("foreign_keys");  // foreign keys enforced while the rows were written
    // A view is no table: the proposed name collides in SQLite.
    QTest::newRow("view of the copy's name")
        << QStringList{"CREATE TABLE Kunden (id INTEGER PRIMARY KEY)", "CREATE VIEW Kunden_1 AS SELECT 1"} << true;
    // Rows written without enforced keys fail in the copy, which enforces them: the
    // copy's CREATE TABLE must not stay behind.
    QTest::newRow("rows the copy refuses")
        << QStringList{"CREATE TABLE Ort (id INTEGER PRIMARY KEY)",
                       "CREATE TABLE Kunden (id INTEGER PRIMARY KEY, ort_id INTEGER REFERENCES Ort(id))",
                       "INSERT INTO Kunden VALUES (1, 99)"}
        << false;
}

void TestTableCommands::failed_copy_leaves_no_table()
{
    QFETCH(QStringList, sql);
    QFETCH(bool, foreign_keys);
    open_db(sql, foreign_keys);
    const QStringList before = _win->db().get_tables();
    // Only the error box is expected, and it is answered with Ok.
    dialog_seam::push_reply(int(QMessageBox::Ok));
    emit _win->sidebar()->copy_table(QStringLiteral("Kunden"));
    QCOMPARE(last_request().icon, QMessageBox::Critical);
    QCOMPARE(last_request().title, QStringLiteral("Kopieren fehlgeschlagen"));
    QVERIFY(!last_request().text.isEmpty());
    // The table list, the transaction state and the status bar match the state before the command,
    // so nothing of the half-made copy remains.
    QCOMPARE(_win->db().get_tables(), before);
    QVERIFY(!_win->db().table_exists(QStringLiteral("Kunden_1")));
    QVERIFY(!_win->db().in_transaction());
    QVERIFY(status().isEmpty());
}

// ---- delete ----

void TestTableCommands::delete_after_question_drops_table_and_tabs()
{
    open_db({"CREATE TABLE Kunde (id INTEGER PRIMARY KEY, name TEXT)", "INSERT INTO Kunde (name) VALUES ('Ada')",
             "CREATE TABLE Ort (id INTEGER PRIMARY KEY)"});
    _win->db().metadata().save_column_display_formats(QStringLiteral("Kunde"), {{QStringLiteral("name"), {1, {}, {}}}});
    emit _win->sidebar()->open_table_datasheet(QStringLiteral("Kunde"));
    emit _win->sidebar()->open_table_datasheet(QStringLiteral("Ort"));
    // The dirty design tab would ask on a normal close. The single request counted after Ja shows
    // it did not ask.
    hook().add_tab(QStringLiteral("design_Kunde"), new DirtyView, QStringLiteral("🔧 Kunde"));
    dialog_seam::clear();

    // "Nein" keeps everything.
    dialog_seam::push_reply(1);
    sidebar_command(QStringLiteral("Kunde"), QStringLiteral("🗑  Tabelle löschen"));
    QCOMPARE(last_request().title, QStringLiteral("Tabelle löschen"));
    QVERIFY(_win->db().table_exists(QStringLiteral("Kunde")));
    // Answering Nein leaves every tab open, including the unsaved design tab.
    QCOMPARE(registry_keys(), (QStringList{"datasheet_Kunde", "datasheet_Ort", "design_Kunde"}));

    dialog_seam::clear();
    dialog_seam::push_reply(0);  // "Ja"
    sidebar_command(QStringLiteral("Kunde"), QStringLiteral("🗑  Tabelle löschen"));
    QCOMPARE(dialog_seam::requests().size(), 1);  // only the sidebar's own question
    QVERIFY(!_win->db().table_exists(QStringLiteral("Kunde")));
    // Both tabs of Kunde are closed, while Ort's datasheet tab stays open.
    QCOMPARE(registry_keys(), QStringList{"datasheet_Ort"});
    QCOMPARE(sidebar_tables(), QStringList{"Ort"});
    // The table count in the status bar follows the drop.
    QCOMPARE(window_child<QLabel>(QStringLiteral("status_tables"))->text(), QStringLiteral("1 Tabelle"));
    QCOMPARE(status(), QStringLiteral("Tabelle «Kunde» gelöscht."));
    // A later table of the same name does not inherit the dropped one's display formats.
    QVERIFY(_win->db().metadata().get_column_display_formats(QStringLiteral("Kunde")).empty());
    QVERIFY(!_win->db().in_transaction());
}

void TestTableCommands::failed_delete_keeps_table()
{
    open_db({"CREATE TABLE Ort (id INTEGER PRIMARY KEY)", "INSERT INTO Ort VALUES (1)",
             "CREATE TABLE Kunde (id INTEGER PRIMARY KEY, ort_id INTEGER REFERENCES Ort(id))",
             "INSERT INTO Kunde VALUES (1, 1)"});
    emit _win->sidebar()->open_table_datasheet(QStringLiteral("Ort"));
    dialog_seam::clear();
    dialog_seam::push_reply(int(QMessageBox::Ok));
    // Emitting delete_table directly skips the context menu and therefore its question. The only
    // reply queued is Ok for the error box.
    emit _win->sidebar()->delete_table(QStringLiteral("Ort"));
    QCOMPARE(last_request().icon, QMessageBox::Critical);
    QCOMPARE(last_request().title, QStringLiteral("Fehler"));
    // Foreign keys are enforced here: Kunde row 1 references Ort row 1, so dropping Ort fails, and
    // the error text names the foreign key.
    QVERIFY2(last_request().text.contains(QStringLiteral("Fremdschlüssel")), qPrintable(last_request().text));
    QCOMPARE(rows_of(_win->db(), QStringLiteral("SELECT id FROM Ort")), QStringList{"1"});
    // The failed drop leaves Ort's datasheet tab open.
    QCOMPARE(registry_keys(), QStringList{"datasheet_Ort"});
    QVERIFY(!_win->db().in_transaction());
}

void TestTableCommands::commands_without_open_tabs_leave_tab_area_empty()
{
    open_db({"CREATE TABLE Kunde (id INTEGER PRIMARY KEY)", "CREATE TABLE Ort (id INTEGER PRIMARY KEY)"});
    // After opening a database no tab is open, not even the start page.
    QVERIFY(registry_keys().isEmpty());
    // No tab of the table was open: none is closed, so the start page does not come back.
    dialog_seam::push_reply(QStringLiteral("Kunden"));
    emit _win->sidebar()->rename_table(QStringLiteral("Kunde"));
    QCOMPARE(status(), QStringLiteral("Tabelle in «Kunden» umbenannt."));
    QVERIFY(registry_keys().isEmpty());
    QCOMPARE(_win->tabs()->count(), 0);
    // Emitted directly, so no question is asked and no reply is needed.
    emit _win->sidebar()->delete_table(QStringLiteral("Kunden"));
    QCOMPARE(status(), QStringLiteral("Tabelle «Kunden» gelöscht."));
    QVERIFY(registry_keys().isEmpty());
    QCOMPARE(_win->tabs()->count(), 0);
}

// ---- export ----

void TestTableCommands::export_writes_each_format_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("decimal");  // button of the decimal question; empty: not asked
    // Only CSV asks for the decimal separator. The other rows leave decimal empty and queue no
    // handler.
    QTest::newRow("csv comma") << "CSV…" << "Tabelle als CSV exportieren" << "Preis.csv"
                               << "CSV-Dateien (*.csv);;Alle Dateien (*)" << "Deutsch (Komma)";
    QTest::newRow("xlsx") << "Excel…" << "Tabelle als Excel exportieren" << "Preis.xlsx"
                          << "Excel-Dateien (*.xlsx);;Alle Dateien (*)" << "";
    QTest::newRow("sql") << "SQL-Dump…" << "Tabelle als SQL exportieren" << "Preis.sql"
                         << "SQL-Dateien (*.sql);;Alle Dateien (*)" << "";
}

void TestTableCommands::export_writes_each_format()
{
    QFETCH(QString, entry);
    QFETCH(QString, title);
    QFETCH(QString, file);
    QFETCH(QString, filter);
    QFETCH(QString, decimal);
    // Row 1 holds a decimal number and a text starting with =. Row 2 holds a NULL and a text
    // containing the separator ;.
    open_db({"CREATE TABLE Preis (id INTEGER PRIMARY KEY, wert REAL, notiz TEXT)",
             "INSERT INTO Preis VALUES (1, 2.5, '=SUMME(A1)')", "INSERT INTO Preis VALUES (2, NULL, 'a;b')"});
    const QString out_dir = _dir->filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out_dir));
    const QString path = QDir(out_dir).filePath(file);
    // The first reply answers the save-file dialog. The handler for the decimal question comes
    // after it, matching the order in which the dialogs appear.
    dialog_seam::push_reply(path);
    if (!decimal.isEmpty())
        dialog_seam::push_handler(ui_test::choose_button(decimal));
    sidebar_command(QStringLiteral("Preis"), entry);
    const dialog_seam::Request& save = dialog_seam::requests().first();
    QCOMPARE(save.kind, dialog_seam::Kind::SaveFile);
    QCOMPARE(save.title, title);
    // The proposed path ends in the table name plus the format's extension, e.g. Preis.csv for the
    // CSV row.
    QCOMPARE(QFileInfo(save.dir).fileName(), file);
    QCOMPARE(save.filter, filter);
    // Only the file name, not the folder, appears in the success message.
    QCOMPARE(status(), QStringLiteral("Export gespeichert: ") + file);
    // The folder is remembered for the next export.
    QCOMPARE(QFileInfo(_win->paths().start_dir(QStringLiteral("export"))).canonicalFilePath(),
             QFileInfo(out_dir).canonicalFilePath());

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    if (file.endsWith(QStringLiteral(".csv"))) {
        // In the expected CSV, fields are split by ; and lines end in CRLF. 2.5 is written as 2,5
        // as chosen, the formula text gets a leading apostrophe, NULL becomes an empty field, and
        // a;b is quoted because it contains the separator.
        QCOMPARE(bytes, QByteArray("\xEF\xBB\xBFid;wert;notiz\r\n1;2,5;'=SUMME(A1)\r\n2;;\"a;b\"\r\n"));
    } else if (file.endsWith(QStringLiteral(".xlsx"))) {
        // An xlsx file is a ZIP archive, so only its leading PK is checked, not the sheet
        // contents.
        QVERIFY(bytes.startsWith("PK"));
    } else {
        const QString text = QString::fromUtf8(bytes);
        // The SQL dump carries both the table definition and the rows, with a;b as a quoted SQL
        // string.
        QVERIFY2(text.contains(QStringLiteral("CREATE TABLE")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("'a;b'")), qPrintable(text));
    }
}

void TestTableCommands::failed_export_writes_nothing()
{
    open_db({"CREATE TABLE Preis (id INTEGER PRIMARY KEY)", "INSERT INTO Preis VALUES (1)"});
    // A short alias for the helper that builds a handler clicking the named button.
    const auto click = ui_test::choose_button;
    // Cancelling the decimal question ends the command before anything is written.
    const QString good = _dir->filePath(QStringLiteral("x.csv"));
    dialog_seam::push_reply(good);
    // Cancelling the decimal question leaves exactly two requests, the save dialog and the
    // question, and no file.
    dialog_seam::push_handler(click(QStringLiteral("Abbrechen")));
    sidebar_command(QStringLiteral("Preis"), QStringLiteral("CSV…"));
    QCOMPARE(dialog_seam::requests().size(), 2);
    QVERIFY(!QFileInfo::exists(good));

    // A folder that cannot exist (its parent is a file) and a table that vanished.
    const QString blocker = _dir->filePath(QStringLiteral("blocker"));
    QFile b(blocker);
    QVERIFY(b.open(QIODevice::WriteOnly));
    b.close();
    // The remembered export folder before the failures, which none of them may change.
    const QString before = _win->paths().start_dir(QStringLiteral("export"));
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Preis"), blocker + QStringLiteral("/sub/x.out")},
        {QStringLiteral("Weg"), _dir->filePath(QStringLiteral("weg.out"))},
    };
    // 2 cases × 3 formats give 6 runs. Each run starts from a cleared log, so last_request refers
    // to that run's error box.
    for (const auto& [table, path] : cases) {
        for (const QString& kind : {QStringLiteral("csv"), QStringLiteral("xlsx"), QStringLiteral("sql")}) {
            dialog_seam::clear();
            dialog_seam::push_reply(path);
            if (kind == QStringLiteral("csv")) dialog_seam::push_handler(click(QStringLiteral("Deutsch (Komma)")));
            // Replies follow the dialog order: the path, the decimal choice for CSV only, then Ok
            // for the error box.
            dialog_seam::push_reply(int(QMessageBox::Ok));
            emit _win->sidebar()->export_table(table, kind);
            QCOMPARE(last_request().icon, QMessageBox::Critical);
            QCOMPARE(last_request().title, QStringLiteral("Exportfehler"));
            QVERIFY(!last_request().text.isEmpty());
            QVERIFY(!QFileInfo::exists(path));
            QVERIFY(status().isEmpty());
            // A failed export does not remember its folder: start_dir keeps the value read before
            // the loop.
            QCOMPARE(_win->paths().start_dir(QStringLiteral("export")), before);
        }
    }
}

void TestTableCommands::reimport_without_specification_says_so()
{
    open_db({"CREATE TABLE Kunde (id INTEGER PRIMARY KEY)", "INSERT INTO Kunde VALUES (1)"});
    // Kunde was created by SQL, not imported, so the command only informs the user. The one Ok
    // answers that box, and the data stays untouched.
    dialog_seam::push_reply(int(QMessageBox::Ok));
    sidebar_command(QStringLiteral("Kunde"), QStringLiteral("🔄  Neu importieren (überschreiben)…"));
    QCOMPARE(dialog_seam::requests().size(), 1);
    QCOMPARE(last_request().icon, QMessageBox::Information);
    QCOMPARE(last_request().title, QStringLiteral("Keine Importspezifikation gefunden"));
    QCOMPARE(rows_of(_win->db(), QStringLiteral("SELECT id FROM Kunde")), QStringList{"1"});
}

QTEST_MAIN(TestTableCommands)
#include "test_table_commands.moc"
