// The design stored with a saved query: its JSON text, loading it back (also from damaged
// or foreign texts), and the unsaved-changes flag.
#include <QCheckBox>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "database/connection.h"
#include "designer_parts.h"
#include "support/test_db.h"
#include "support/widget_helpers.h"
#include "ui/common/dialog_seam.h"
#include "ui/query_designer/qbe_constants.h"
#include "ui/query_designer/qbe_designer.h"
#include "ui/query_designer/qbe_grid.h"
#include "ui/query_designer/qbe_widgets.h"

using namespace qbe_detail;

// Each test slot runs against a fresh temporary database built by init() and torn down by
// cleanup(), so no design, saved query or table leaks from one test to the next.
class TestQbeState : public QObject {
    Q_OBJECT

    test_db::TempDatabase _db;
    // Owns the one live view; every call to designer() replaces it, and cleanup() destroys it
    // before the database is cleared.
    std::unique_ptr<QbeDesignerView> _view;

    // Destroys any earlier view and builds a new one over the current database, so a reference
    // returned by an earlier call no longer refers to a live object once this runs again; tests
    // read through _view or the new reference afterwards.
    QbeDesignerView& designer()
    {
        _view = std::make_unique<QbeDesignerView>(*_db);
        return *_view;
    }
    // Reads the status label of whichever view _view holds now, so designer() must have been
    // called first.
    QString status() const { return designer_parts::status(*_view)->text(); }
    // Lists the grid's columns in grid order as "table.field", for example "Kunden.Ort", so a data
    // row can compare the whole layout with one QStringList.
    QStringList columns() const
    {
        QStringList out;
        for (const ColumnSpec& s : _view->grid()->get_column_specs()) out << s.table + "." + s.field;
        return out;
    }

private slots:
    // Scripted dialogs make the name prompt of the first save take a reply pushed with push_reply
    // instead of opening a window; the three tables give Bestellungen a KundenID that references
    // Kunden.
    void init()
    {
        dialog_seam::set_scripted(true);
        dialog_seam::clear();
        DatabaseManager& db = _db.start("zustand.sqlite");
        test_db::run_sql(db, {
            "CREATE TABLE Kunden (KundenID INTEGER PRIMARY KEY, Name TEXT, Ort TEXT, Rabatt REAL)",
            "CREATE TABLE Bestellungen (BestellID INTEGER PRIMARY KEY, KundenID INTEGER REFERENCES Kunden(KundenID), "
            "Betrag REAL)",
            "CREATE TABLE Artikel (ArtikelID INTEGER PRIMARY KEY, Bezeichnung TEXT)",
        });
    }

    // The view goes first and its deferred deletions are run before the database is cleared; a
    // nonzero pending count means a pushed reply was never asked for.
    void cleanup()
    {
        _view.reset();
        ui_test::process_deletes();
        QCOMPARE(dialog_seam::pending_replies(), 0);
        dialog_seam::clear();
        _db.clear();
    }

    // One source and one column pin the exact stored text: key order, spacing, the default box
    // size of 200 by 220, and the sort stored as the combo's shown text.
    void example_design_is_written_as_the_stored_text()
    {
        QbeDesignerView& view = designer();
        designer_parts::drop(view, "Kunden");
        const int ort = view.grid()->add_field("Kunden", "Ort");
        view.grid()->sort_combo(ort)->setCurrentText(SORT_ASC);
        view.grid()->criteria_edit(ort)->setText(" Berlin ");
        view.grid()->or_edit(ort, 0)->setText("Hamburg");
        // The criteria " Berlin " is stored trimmed as "Berlin", and the first or row appears
        // twice, as "or_" and as the only entry of "or_rows".
        QCOMPARE(QbeDesignerView::TestHook(view).stored_state(),
                 QString("{\"version\": 1, \"tables\": [\"Kunden\"], \"columns\": [{\"table\": \"Kunden\", \"field\": \"Ort\", "
                         "\"sort\": \"Aufsteigend ↑\", \"show\": true, \"aggregate\": \"\", \"criteria\": \"Berlin\", "
                         "\"or_\": \"Hamburg\", \"or_rows\": [\"Hamburg\"], \"new_value\": \"\"}], \"qtype\": 0, "
                         "\"manual_joins\": [], \"box_sizes\": {\"Kunden\": [200, 220]}}"));
        // Texts that JSON must escape come back unchanged.
        view.grid()->criteria_edit(ort)->setText("\"Ber\\lin\"\t");
        // The trailing tab is dropped by the same trimming, while the quotes and the backslash
        // survive with JSON escapes, as the next check shows in their escaped form.
        const QString state = QbeDesignerView::TestHook(view).stored_state();
        QVERIFY(state.contains("\"criteria\": \"\\\"Ber\\\\lin\\\"\""));
        // designer() replaces the view here, so the loaded text is read through _view and not
        // through the old reference.
        designer().load_qbe_state(state);
        QCOMPARE(_view->grid()->criteria_edit(0)->text(), QString("\"Ber\\lin\""));
    }

    void saved_design_comes_back_whole_and_clean()
    {
        QbeDesignerView& view = designer();
        // A view that has just been built has nothing to save.
        QVERIFY(!view.has_unsaved_changes());
        for (const char* source : {"Kunden", "Bestellungen", "Artikel"}) designer_parts::drop(view, source);
        QbeGrid* grid = view.grid();
        const int rabatt = grid->add_field("Kunden", "Rabatt");
        // Consumed by the name prompt of the first save; cleanup() fails if this reply is still
        // pending.
        dialog_seam::push_reply(QString("Rabattaktion"));
        QVERIFY(view.save_view());  // the first save asks for the name, later ones keep it
        // Drawing a join, resizing a box and switching the type change what a save stores.
        emit view.canvas()->box("Kunden")->join_requested("Kunden", "Name", "Artikel", "Bezeichnung");
        QVERIFY(view.has_unsaved_changes());
        QVERIFY(view.save_view());
        TableBox* box = view.canvas()->box("Bestellungen");
        // The drag starts at the centre of the grip and moves by (60, 40), so the box grows from
        // 200 by 220 to 260 by 260.
        QVERIFY(box->_begin_resize(box->mapToGlobal(box->grip_rect().center())));
        box->_continue_resize(box->mapToGlobal(box->grip_rect().center()) + QPoint(60, 40));
        box->_end_resize();
        QCOMPARE(box->size(), QSize(260, 260));
        QVERIFY(view.has_unsaved_changes());
        QVERIFY(view.save_view());
        designer_parts::query_type(view)->setCurrentIndex(QTYPE_UPDATE);
        QVERIFY(view.has_unsaved_changes());

        // Unlike the criteria, the update text keeps its trailing space through save and load, as
        // the check on the loaded view shows.
        grid->update_edit(rabatt)->setText("= Rabatt + 0.1 ");
        const int betrag = grid->add_field("Bestellungen", "Betrag");
        // Three added or rows plus the one already there give four visible or rows after loading,
        // and index 3 is the last of them.
        for (int k = 0; k < 3; ++k) grid->add_or_row();
        grid->or_edit(betrag, 0)->setText(">1000");
        grid->or_edit(betrag, 1)->setText("<10");
        grid->or_edit(betrag, 3)->setText("=500");
        // Columns are numbered in the order they were added: Rabatt 0, Betrag 1, Bezeichnung 2;
        // the loaded view is checked by those indexes.
        const int name = grid->add_field("Artikel", "Bezeichnung");
        grid->show_check(name)->setChecked(false);
        grid->sort_combo(name)->setCurrentText(SORT_DESC);

        QVERIFY(view.save_view());
        QCOMPARE(status(), QString("Abfrage 'Rabattaktion' gespeichert (QBE-Entwurf)."));
        QVERIFY(!view.has_unsaved_changes());
        // Four saves leave one entry, because every save after the first reuses the name
        // "Rabattaktion".
        const std::vector<SavedQuery> saved = _db->metadata().get_saved_queries();
        QCOMPARE(saved.size(), size_t(1));
        QVERIFY(saved[0].sql.startsWith("SELECT "));  // the select of the design, also for an update
        // qbe_state is optional on a saved query; a design save fills it, so it is dereferenced
        // without a check.
        const QString state = *saved[0].qbe_state;
        QCOMPARE(state, QbeDesignerView::TestHook(view).stored_state());

        QbeDesignerView& loaded = designer();
        loaded.load_qbe_state(state);
        // Writing the loaded design gives back the same text, so loading and storing lose nothing
        // between them.
        QCOMPARE(QbeDesignerView::TestHook(loaded).stored_state(), state);
        QCOMPARE(loaded.canvas()->table_names(), (QStringList{"Kunden", "Bestellungen", "Artikel"}));
        QCOMPARE(loaded.canvas()->box("Bestellungen")->size(), QSize(260, 260));
        QCOMPARE(loaded.canvas()->get_manual_joins(), (JoinEdges{{"Kunden", "Name", "Artikel", "Bezeichnung"}}));
        QCOMPARE(loaded.query_type(), QTYPE_UPDATE);
        // The run button's text follows the query type, so a loaded update design shows the update
        // label.
        QCOMPARE(designer_parts::button(loaded, "qbe_run")->text(), QString("✏️ Aktualisieren"));
        QVERIFY(!loaded.grid()->isRowHidden(ROW_UPDATE));
        QCOMPARE(loaded.grid()->visible_or_rows(), 4);
        QCOMPARE(loaded.grid()->or_edit(1, 3)->text(), QString("=500"));
        QCOMPARE(loaded.grid()->update_edit(0)->text(), QString("= Rabatt + 0.1 "));
        // The load reports what it placed: three sources and three grid columns.
        QCOMPARE(status(), QString("Entwurf geladen: 3 Tabelle(n), 3 Feld(er)."));
        // Loading always switches to the design view, whichever view was shown before.
        QCOMPARE(loaded.current_view(), VIEW_DESIGN);
        // A freshly loaded design counts as saved; the first edit after it sets the flag again.
        QVERIFY(!loaded.has_unsaved_changes());
        loaded.grid()->criteria_edit(0)->setText("x");
        QVERIFY(loaded.has_unsaved_changes());
    }

    // Where two keys link film and language, the blue line's menu picks the one to join over:
    // the SQL and the description follow it, and a saved design comes back with it.
    void key_chosen_in_the_line_menu_comes_back_with_the_design()
    {
        // film references language twice, so the pair has two candidate keys to join over.
        test_db::run_sql(*_db, {"CREATE TABLE language (language_id INTEGER PRIMARY KEY, name TEXT)",
                                "CREATE TABLE film (film_id INTEGER PRIMARY KEY, title TEXT, "
                                "language_id INTEGER REFERENCES language(language_id), "
                                "original_language_id INTEGER REFERENCES language(language_id))"});
        QbeDesignerView& view = designer();
        designer_parts::drop(view, "film");
        designer_parts::drop(view, "language");
        view.grid()->add_field("film", "title");
        view.grid()->add_field("language", "name");
        const QString first = "ON \"language\".\"language_id\" = \"film\".\"language_id\";";
        const QString second = "ON \"language\".\"language_id\" = \"film\".\"original_language_id\";";
        // With no choice made, the SQL joins over the first key, film.language_id.
        QVERIFY(view.build_sql().endsWith(first));
        // Captured before any key is chosen; later checks compare against this text.
        const QString old_state = QbeDesignerView::TestHook(view).stored_state();

        // The menu as a right click on the line opens it.
        auto menu_at_line = [](QbeDesignerView& v, QMenu& menu) {
            // key_line_point gives a point on the line between film and language, and fill_menu
            // builds the same menu a right click there would.
            const std::optional<QPoint> at = TableCanvas::TestHook(*v.canvas()).key_line_point("film", "language");
            QVERIFY(at);
            TableCanvas::TestHook(*v.canvas()).fill_menu(menu, *at);
        };
        QMenu menu;
        menu_at_line(view, menu);
        const QList<QAction*> actions = menu.actions();
        // One action per candidate key, with the key in use checked.
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions[0]->text(), QString("Verbinden über film.language_id = language.language_id"));
        QCOMPARE(actions[1]->text(), QString("Verbinden über film.original_language_id = language.language_id"));
        QVERIFY(actions[0]->isChecked() && !actions[1]->isChecked());
        // Reloading the earlier text clears the unsaved flag, so the trigger below can be seen as
        // a change.
        view.load_qbe_state(old_state);  // a clean design: the choice is a change to save
        QVERIFY(!view.has_unsaved_changes());
        actions[1]->trigger();
        QVERIFY(view.has_unsaved_changes());
        QVERIFY(designer_parts::sql_view(view)->toPlainText().endsWith(second));
        // The verbal description names the chosen key as well.
        view.findChild<QButtonGroup*>("qbe_view_group")->button(VIEW_VERBAL)->click();
        QVERIFY2(designer_parts::verbal_view(view)->toPlainText().endsWith(
                     "\nverbunden über (film.original_language_id = language.language_id)."),
                 qPrintable(designer_parts::verbal_view(view)->toPlainText()));

        dialog_seam::push_reply(QString("Filme"));
        QVERIFY(view.save_view());
        const QString state = *_db->metadata().get_saved_queries().at(0).qbe_state;
        // The chosen key is stored in a "join_keys" entry at the end of the text, naming the
        // table, its columns and the referenced table.
        QVERIFY(state.endsWith(", \"join_keys\": [{\"table\": \"film\", \"columns\": [\"original_language_id\"], "
                               "\"references\": \"language\"}]}"));
        QbeDesignerView& loaded = designer();
        loaded.load_qbe_state(state);
        QCOMPARE(status(), QString("Entwurf geladen: 2 Tabelle(n), 2 Feld(er)."));
        QVERIFY(loaded.build_sql().endsWith(second));
        QMenu again;
        menu_at_line(loaded, again);
        QVERIFY(!again.actions().at(0)->isChecked() && again.actions().at(1)->isChecked());
        // Back to the first key: the design is stored as one without a choice, as before.
        again.actions().at(0)->trigger();
        // Picking the first key again yields exactly the text from before any choice, so the
        // default key adds no "join_keys" entry.
        QVERIFY(loaded.build_sql().endsWith(first));
        QCOMPARE(QbeDesignerView::TestHook(loaded).stored_state(), old_state);
        // A state stored before keys could be chosen joins over the first one.
        designer().load_qbe_state(old_state);
        // Without "join_keys" the load falls back to the first key.
        QVERIFY(_view->build_sql().endsWith(first));
    }

    // Each row loads a text over a design holding Kunden with the column Kunden.Name and gives the
    // expected status, sources, columns, query type and the first column's first or row.
    void damaged_and_foreign_states_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("tables");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<int>("qtype");
        QTest::addColumn<QString>("first_oder");
        // Unreadable texts report this message and leave the design before the load in place.
        const QString unreadable = "Fehler: QBE-Zustand konnte nicht geladen werden.";
        // The design before the load: Kunden.Name.
        QTest::newRow("not json") << "{\"version\": 1, \"tables\": [" << unreadable << QStringList{"Kunden"}
                                  << QStringList{"Kunden.Name"} << 0 << "";
        // Valid JSON that is not an object is refused like text that is not JSON.
        QTest::newRow("no object") << "[\"Kunden\"]" << unreadable << QStringList{"Kunden"} << QStringList{"Kunden.Name"}
                                   << 0 << "";
        // Every key is optional: an empty object clears the design and reports zero of each.
        QTest::newRow("empty object") << "{}" << "Entwurf geladen: 0 Tabelle(n), 0 Feld(er)." << QStringList{}
                                      << QStringList{} << 0 << "";
        // The missing table Weg takes its column with it without being named twice; Kunden.Fax is
        // named because Kunden itself exists.
        QTest::newRow("dropped table and column")
            << "{\"tables\": [\"Weg\", \"Kunden\"], \"columns\": [{\"table\": \"Weg\", \"field\": \"x\"}, "
               "{\"table\": \"Kunden\", \"field\": \"Fax\"}, {\"table\": \"Kunden\", \"field\": \"Ort\"}]}"
            << "Entwurf geladen: 1 Tabelle(n), 1 Feld(er).  ⚠ Nicht gefunden: Weg, Kunden.Fax" << QStringList{"Kunden"}
            << QStringList{"Kunden.Ort"} << 0 << "";
        // Edited by hand: a column of a source the state does not list, a join on a field that is gone.
        QTest::newRow("column and join beyond the sources")
            << "{\"tables\": [\"Kunden\"], \"manual_joins\": [[\"Kunden\", \"Fax\", \"Bestellungen\", \"KundenID\"]], "
               "\"columns\": [{\"table\": \"Bestellungen\", \"field\": \"Betrag\"}, {\"table\": \"Kunden\", \"field\": \"Ort\"}]}"
            << "Entwurf geladen: 1 Tabelle(n), 1 Feld(er).  ⚠ Nicht gefunden: Kunden.Fax, Bestellungen.Betrag"
            << QStringList{"Kunden"} << QStringList{"Kunden.Ort"} << 0 << "";
        // With "or_rows" empty, the older single value "or_" fills the first or row, and query
        // type 2 is accepted.
        QTest::newRow("first oder value only")
            << "{\"tables\": [\"Kunden\"], \"columns\": [{\"table\": \"Kunden\", \"field\": \"Ort\", \"or_\": \"Hamburg\", "
               "\"or_rows\": []}], \"qtype\": 2}"
            << "Entwurf geladen: 1 Tabelle(n), 1 Feld(er)." << QStringList{"Kunden"} << QStringList{"Kunden.Ort"} << 2
            << "Hamburg";
        // An out-of-range type is named as skipped and the type stays 0.
        QTest::newRow("unknown query type") << "{\"tables\": [\"Kunden\"], \"qtype\": 5}"
                                            << "Entwurf geladen: 1 Tabelle(n), 0 Feld(er).  ⚠ Ungültige Angaben übergangen: qtype"
                                            << QStringList{"Kunden"} << QStringList{} << 0 << "";
        // A value of the wrong type is skipped on its own: 7 in tables and the bare string "Ort"
        // in columns go, Kunden and the column object stay, and nested keys such as show are named
        // without their column.
        QTest::newRow("values of other types")
            << "{\"tables\": [\"Kunden\", 7], \"box_sizes\": [1], \"manual_joins\": [[\"Kunden\", \"Ort\"]], "
               "\"columns\": [\"Ort\", {\"table\": \"Kunden\", \"field\": \"Ort\", \"show\": \"ja\", \"criteria\": 5, "
               "\"or_rows\": \"Bonn\"}], \"qtype\": 1.5}"
            << "Entwurf geladen: 1 Tabelle(n), 1 Feld(er).  ⚠ Ungültige Angaben übergangen: tables, box_sizes, "
               "manual_joins, columns, show, criteria, or_rows, qtype"
            << QStringList{"Kunden"} << QStringList{"Kunden.Ort"} << 0 << "";
    }

    void damaged_and_foreign_states()
    {
        QFETCH(QString, state);
        QFETCH(QString, message);
        QFETCH(QStringList, tables);
        QFETCH(QStringList, fields);
        QFETCH(int, qtype);
        QFETCH(QString, first_oder);
        QbeDesignerView& view = designer();
        // The design before the load, so that a refused text can be seen to leave it untouched.
        designer_parts::drop(view, "Kunden");
        view.grid()->add_field("Kunden", "Name");
        view.load_qbe_state(state);
        QCOMPARE(status(), message);
        QCOMPARE(view.canvas()->table_names(), tables);
        QCOMPARE(columns(), fields);
        QCOMPARE(view.query_type(), qtype);
        QCOMPARE(view.grid()->or_edit(0, 0)->text(), first_oder);
        // Rows that mention Fax also end with no manual join, since a join over a field that is
        // gone is dropped.
        QVERIFY(!message.contains("Fax") || view.canvas()->get_manual_joins().empty());
        // A text that cannot be read changes nothing, the flag neither.
        QCOMPARE(view.has_unsaved_changes(), message == "Fehler: QBE-Zustand konnte nicht geladen werden.");
    }
};

QTEST_MAIN(TestQbeState)
#include "test_qbe_state.moc"
