/*
 * Tests the Sidebar widget against a temporary database that holds three tables, one view and two
 * saved queries. init rebuilds the database and the sidebar before every test function and data
 * row, and cleanup tears them down. Each test inspects the tree's three top-level groups, builds
 * context menus through Sidebar::TestHook, and watches the emitted signals with QSignalSpy.
 * Dialogs go through dialog_seam in scripted mode, so delete prompts take queued replies and are
 * recorded for checking. The helpers in the anonymous namespace walk tree children and menu
 * actions, and some of them recurse into submenus.
 */
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QTest>
#include <QTreeWidget>

#include "database/connection.h"
#include "support/test_db.h"
#include "ui/common/dialog_seam.h"
#include "app/sidebar.h"

#include "support/font_coverage.h"
#include "support/widget_helpers.h"

using ui_test::button_labelled;
using ui_test::spacer_width;

namespace {

// Collects the column-0 text of each direct child in tree order, so comparisons also check the
// sidebar's sorting; the texts include the kind prefix and leading spaces.
QStringList child_texts(const QTreeWidgetItem* group)
{
    QStringList texts;
    for (int i = 0; i < group->childCount(); ++i) texts.append(group->child(i)->text(0));
    return texts;
}

// Matches on NAME_ROLE data rather than the shown text, so prefixes such as "⊞  " don't matter;
// returns nullptr when no child matches.
QTreeWidgetItem* child_named(const QTreeWidgetItem* group, const QString& name)
{
    for (int i = 0; i < group->childCount(); ++i)
        if (group->child(i)->data(0, Sidebar::NAME_ROLE).toString() == name) return group->child(i);
    return nullptr;
}

// Depth-first search that returns the first action whose text matches exactly, checking a
// submenu's own action before descending into it; nullptr if nothing matches.
QAction* find_action(const QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == text) return a;
        if (a->menu())
            if (QAction* inner = find_action(a->menu(), text)) return inner;
    }
    return nullptr;
}

// The texts of a menu's entries, those of its submenus included.
QStringList all_entry_texts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* a : menu->actions()) {
        // Separators are dropped, but a submenu's own title is kept ahead of its entries.
        if (!a->isSeparator()) texts.append(a->text());
        if (a->menu()) texts += all_entry_texts(a->menu());
    }
    return texts;
}

// Only the menu's own level is listed, so a submenu appears as its title alone; the export tests
// read the submenu separately.
QStringList entry_texts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* a : menu->actions())
        if (!a->isSeparator()) texts.append(a->text());
    return texts;
}



}  // namespace

// Each private slot is a QTest case; the *_data slots supply rows for the slot of the same name,
// which then runs once per row.
class TestSidebar : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lists_groups_sorted_without_internal_objects();
    void closed_database_shows_empty_groups();
    void double_click_emits_by_kind_data();
    void double_click_emits_by_kind();
    void context_menus_by_kind();
    void export_submenus_emit_format_data();
    void export_submenus_emit_format();
    void delete_prompt_emits_only_on_yes_data();
    void delete_prompt_emits_only_on_yes();
    void drag_payloads();
    void entries_draw_with_installed_fonts();

private:
    // Reopened in every init, so each test starts from the same schema whatever an earlier test
    // dropped or closed.
    test_db::TempDatabase _db;
    // Held by pointer so cleanup can destroy the sidebar before the database it was given is
    // cleared.
    std::unique_ptr<Sidebar> _sidebar;
};

void TestSidebar::init()
{
    // Scripted mode is switched on before anything can open a dialog, and clear drops replies and
    // requests left from an earlier test.
    dialog_seam::set_scripted(true);
    dialog_seam::clear();
    _db.start(QStringLiteral("t.db"));
    // The tables are created in the order b, A, c, which differs from the listed order A, b, c, so
    // the listing test sees the sidebar's sorting and not the creation order.
    for (const char* sql : {"CREATE TABLE b (id INTEGER PRIMARY KEY)", "CREATE TABLE A (id INTEGER PRIMARY KEY)",
                            "CREATE TABLE c (id INTEGER PRIMARY KEY)",
                            "CREATE VIEW kundenliste AS SELECT id FROM A"})
        _db->execute(QString::fromLatin1(sql));
    // Top10 is saved with a third argument and alle without one; the listing test expects
    // DESIGN_ROLE true for Top10 and false for alle.
    _db->metadata().save_query(QStringLiteral("Top10"), QStringLiteral("SELECT * FROM b"),
                               QStringLiteral("{\"tables\": []}"));
    _db->metadata().save_query(QStringLiteral("alle"), QStringLiteral("SELECT * FROM c"));
    // The setup is committed before the sidebar is built, and the sidebar lists the objects at
    // construction: the listing test reads the groups without calling refresh.
    _db->commit();
    _sidebar = std::make_unique<Sidebar>(_db.get());
}

void TestSidebar::cleanup()
{
    // Reset first, because the sidebar was built from _db.get() and must not outlive it.
    _sidebar.reset();
    _db.clear();
    // Fails the test if a reply was queued but no dialog consumed it.
    QCOMPARE(dialog_seam::pending_replies(), 0);
    dialog_seam::clear();
}

void TestSidebar::lists_groups_sorted_without_internal_objects()
{
    // A group header shows its child count in parentheses; a table child is two spaces followed by
    // the name.
    QCOMPARE(_sidebar->group_tables()->text(0), QStringLiteral("📁  Tabellen (3)"));
    QCOMPARE(child_texts(_sidebar->group_tables()), (QStringList{"  A", "  b", "  c"}));
    QCOMPARE(_sidebar->group_queries()->text(0), QStringLiteral("🔍  Abfragen (2)"));
    // "alle" comes before "Top10" although 'T' sorts before 'a' in ASCII, so the order does not
    // follow raw code points; ✎ marks the SQL query and ⊞ the design query.
    QCOMPARE(child_texts(_sidebar->group_queries()), (QStringList{"✎  alle", "⊞  Top10"}));
    QCOMPARE(child_named(_sidebar->group_queries(), "Top10")->data(0, Sidebar::DESIGN_ROLE).toBool(), true);
    QCOMPARE(child_named(_sidebar->group_queries(), "alle")->data(0, Sidebar::DESIGN_ROLE).toBool(), false);
    // The saved queries' "__view_" views are not foreign views.
    QCOMPARE(_sidebar->group_views()->text(0), QStringLiteral("🔎  Ansichten (1)"));
    QCOMPARE(child_texts(_sidebar->group_views()), QStringList{"  kundenliste"});
    QVERIFY(child_named(_sidebar->group_tables(), "A")->toolTip(0).startsWith("Tabelle: A\n"));
    QVERIFY(child_named(_sidebar->group_queries(), "Top10")->toolTip(0).startsWith("QBE-Abfrage: Top10\n"));
    // Group headers are only enabled, not selectable or draggable.
    QCOMPARE(_sidebar->group_tables()->flags(), Qt::ItemIsEnabled);
    QVERIFY(_sidebar->group_tables()->font(0).bold());

    // A change made elsewhere shows after refresh, not before.
    _db->execute(QStringLiteral("DROP TABLE c"));
    // The dropped table is still listed because nothing has refreshed the tree yet.
    QCOMPARE(_sidebar->group_tables()->childCount(), 3);
    _sidebar->refresh();
    QCOMPARE(child_texts(_sidebar->group_tables()), (QStringList{"  A", "  b"}));
    // Refreshing keeps the group expanded.
    QVERIFY(_sidebar->group_tables()->isExpanded());

    // A virtual table is listed; the shadow tables that keep its data are not.
    _db->execute(QStringLiteral("CREATE VIRTUAL TABLE d USING fts5(text)"));
    _sidebar->refresh();
    // SQLite's fts5 module adds shadow tables next to d; only d itself appears.
    QCOMPARE(child_texts(_sidebar->group_tables()), (QStringList{"  A", "  b", "  d"}));
}

void TestSidebar::closed_database_shows_empty_groups()
{
    // After the database is closed, refresh must still rebuild all three groups, each empty with a
    // count of 0.
    _db->close();
    _sidebar->refresh();
    QCOMPARE(_sidebar->group_tables()->text(0), QStringLiteral("📁  Tabellen (0)"));
    QCOMPARE(_sidebar->group_queries()->text(0), QStringLiteral("🔍  Abfragen (0)"));
    QCOMPARE(_sidebar->group_views()->text(0), QStringLiteral("🔎  Ansichten (0)"));
    QCOMPARE(_sidebar->tree()->topLevelItemCount(), 3);
    for (auto* g : {_sidebar->group_tables(), _sidebar->group_queries(), _sidebar->group_views()})
        QCOMPARE(g->childCount(), 0);

    // The groups' commands need a database: shown, but not offered.
    QWidget parent;
    for (auto* g : {_sidebar->group_tables(), _sidebar->group_queries()}) {
        // The caller owns the menu that context_menu returns; it is declared after parent, so it
        // is destroyed first.
        std::unique_ptr<QMenu> menu(Sidebar::TestHook(*_sidebar).context_menu(g, &parent));
        QVERIFY(menu);
        QVERIFY(!menu->actions().isEmpty());
        for (const QAction* a : menu->actions()) QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
    }

    // A sidebar built without a connection behaves like one with a closed database: zero counts
    // and disabled commands.
    Sidebar without_db(nullptr);
    QCOMPARE(without_db.group_tables()->text(0), QStringLiteral("📁  Tabellen (0)"));
    std::unique_ptr<QMenu> menu(Sidebar::TestHook(without_db).context_menu(without_db.group_queries(), &parent));
    for (const QAction* a : menu->actions()) QVERIFY(!a->isEnabled());
}

void TestSidebar::double_click_emits_by_kind_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("signal");
    QTest::newRow("table") << 0 << "A" << "open_table_datasheet";
    QTest::newRow("query") << 1 << "Top10" << "open_query";
    QTest::newRow("view") << 2 << "kundenliste" << "open_view";
    // An empty name means the group header itself is double-clicked, and an empty signal means no
    // spy may fire.
    QTest::newRow("group") << 0 << "" << "";
}

void TestSidebar::double_click_emits_by_kind()
{
    QFETCH(int, group);
    QFETCH(QString, name);
    QFETCH(QString, signal);
    QSignalSpy datasheet(_sidebar.get(), &Sidebar::open_table_datasheet);
    QSignalSpy query(_sidebar.get(), &Sidebar::open_query);
    QSignalSpy view(_sidebar.get(), &Sidebar::open_view);
    QTreeWidgetItem* g = _sidebar->tree()->topLevelItem(group);
    QTreeWidgetItem* item = name.isEmpty() ? g : child_named(g, name);
    QVERIFY(item);
    // Emits the tree's signal directly instead of simulating the mouse, so only the sidebar's
    // handler is exercised.
    emit _sidebar->tree()->itemDoubleClicked(item, 0);
    const std::pair<QString, QSignalSpy*> spies[] = {
        {"open_table_datasheet", &datasheet}, {"open_query", &query}, {"open_view", &view}};
    for (const auto& [n, spy] : spies) {
        // For each spy, one emission if it is the expected signal and zero otherwise; in the group
        // row all three stay at zero.
        QCOMPARE(spy->count(), n == signal ? 1 : 0);
        // The first argument of the signal is the object's name.
        if (n == signal) QCOMPARE(spy->first().first().toString(), name);
    }
}

void TestSidebar::context_menus_by_kind()
{
    QWidget parent;
    std::unique_ptr<QMenu> menu(Sidebar::TestHook(*_sidebar).context_menu(_sidebar->group_tables(), &parent));
    QVERIFY(menu);
    QCOMPARE(entry_texts(menu.get()), QStringList{"➕  Neue Tabelle…"});
    QVERIFY(menu->actions().first()->isEnabled());
    QSignalSpy new_table(_sidebar.get(), &Sidebar::new_table_requested);
    // With an open database the single table-group entry is enabled, and triggering it emits
    // new_table_requested.
    menu->actions().first()->trigger();
    QCOMPARE(new_table.count(), 1);

    menu.reset(Sidebar::TestHook(*_sidebar).context_menu(_sidebar->group_queries(), &parent));
    QCOMPARE(entry_texts(menu.get()), (QStringList{"➕  Neue SQL-Abfrage…", "🎨  Neuer Abfrageentwurf (QBE)…"}));

    // The views group and a null item get no menu at all.
    QVERIFY(!Sidebar::TestHook(*_sidebar).context_menu(_sidebar->group_views(), &parent));
    QVERIFY(!Sidebar::TestHook(*_sidebar).context_menu(nullptr, &parent));

    menu.reset(Sidebar::TestHook(*_sidebar).context_menu(child_named(_sidebar->group_tables(), "A"), &parent));
    QCOMPARE(entry_texts(menu.get()),
             (QStringList{"🗃  Datenblattansicht öffnen", "🔧  Entwurfsansicht öffnen", "✏️  Umbenennen…", "📑  Kopieren",
                          "🔄  Neu importieren (überschreiben)…", "📤  Exportieren", "🗑  Tabelle löschen"}));
    QSignalSpy design(_sidebar.get(), &Sidebar::open_table_design);
    // Triggering the design entry emits open_table_design with the table's name.
    find_action(menu.get(), "🔧  Entwurfsansicht öffnen")->trigger();
    QCOMPARE(design.count(), 1);
    QCOMPARE(design.first().first().toString(), QStringLiteral("A"));

    menu.reset(
        Sidebar::TestHook(*_sidebar).context_menu(child_named(_sidebar->group_views(), "kundenliste"), &parent));
    QCOMPARE(entry_texts(menu.get()), (QStringList{"🔎  Im SQL-Editor öffnen", "📥  Als Abfrage übernehmen",
                                                   "✏️  Umbenennen...", "🗑  Ansicht löschen"}));

    // Only a design query offers the copy as plain SQL.
    menu.reset(Sidebar::TestHook(*_sidebar).context_menu(child_named(_sidebar->group_queries(), "Top10"), &parent));
    QCOMPARE(entry_texts(menu.get()), (QStringList{"🔍  Abfrage öffnen", "✏️  Umbenennen…", "📑  Kopieren",
                                                   "✎  Als SQL-Abfrage kopieren", "📤  Exportieren",
                                                   "🗑  Abfrage löschen"}));
    QSignalSpy as_sql(_sidebar.get(), &Sidebar::copy_query_as_sql);
    // The copy as SQL emits copy_query_as_sql with the query's name.
    find_action(menu.get(), "✎  Als SQL-Abfrage kopieren")->trigger();
    QCOMPARE(as_sql.count(), 1);
    QCOMPARE(as_sql.first().first().toString(), QStringLiteral("Top10"));
    // alle has no design, so its menu lacks that entry.
    menu.reset(Sidebar::TestHook(*_sidebar).context_menu(child_named(_sidebar->group_queries(), "alle"), &parent));
    QVERIFY(!find_action(menu.get(), "✎  Als SQL-Abfrage kopieren"));
}

void TestSidebar::export_submenus_emit_format_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("entries");
    // The tables' third format is labelled "SQL-Dump…" and the queries' "SQL…", yet both emit the
    // format code "sql".
    QTest::newRow("table") << 0 << "b" << QStringList{"CSV…", "Excel…", "SQL-Dump…"};
    QTest::newRow("query") << 1 << "alle" << QStringList{"CSV…", "Excel…", "SQL…"};
}

void TestSidebar::export_submenus_emit_format()
{
    QFETCH(int, group);
    QFETCH(QString, name);
    QFETCH(QStringList, entries);
    QWidget parent;
    std::unique_ptr<QMenu> menu(
        Sidebar::TestHook(*_sidebar).context_menu(child_named(_sidebar->tree()->topLevelItem(group), name), &parent));
    QMenu* sub = find_action(menu.get(), "📤  Exportieren")->menu();
    QVERIFY(sub);
    QCOMPARE(entry_texts(sub), entries);
    QSignalSpy table(_sidebar.get(), &Sidebar::export_table);
    QSignalSpy query(_sidebar.get(), &Sidebar::export_query);
    // The expected spy is chosen by group; the sum check below makes sure the other signal stayed
    // silent.
    QSignalSpy& spy = group == 0 ? table : query;
    for (QAction* a : sub->actions()) a->trigger();
    QCOMPARE(table.count() + query.count(), 3);
    QCOMPARE(spy.count(), 3);
    // Each emission carries the name and a format code, in submenu order: csv, xlsx, sql.
    QCOMPARE(spy.at(0), (QList<QVariant>{name, "csv"}));
    QCOMPARE(spy.at(1), (QList<QVariant>{name, "xlsx"}));
    QCOMPARE(spy.at(2), (QList<QVariant>{name, "sql"}));
}

void TestSidebar::delete_prompt_emits_only_on_yes_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QVariant>("reply");
    QTest::addColumn<bool>("emitted");
    // yes is 0 and no is 1, matching the positions of "Ja" and "Nein" in the button list checked
    // below; escape is an invalid QVariant.
    const QVariant yes(0), no(1), escape;
    QTest::newRow("table yes") << 0 << "A" << "🗑  Tabelle löschen" << "Tabelle löschen" << yes << true;
    QTest::newRow("table no") << 0 << "A" << "🗑  Tabelle löschen" << "Tabelle löschen" << no << false;
    QTest::newRow("table escape") << 0 << "A" << "🗑  Tabelle löschen" << "Tabelle löschen" << escape << false;
    QTest::newRow("query yes") << 1 << "alle" << "🗑  Abfrage löschen" << "Abfrage löschen" << yes << true;
    QTest::newRow("query no") << 1 << "alle" << "🗑  Abfrage löschen" << "Abfrage löschen" << no << false;
    QTest::newRow("view yes") << 2 << "kundenliste" << "🗑  Ansicht löschen" << "Ansicht löschen" << yes << true;
    QTest::newRow("view escape") << 2 << "kundenliste" << "🗑  Ansicht löschen" << "Ansicht löschen" << escape
                                 << false;
}

void TestSidebar::delete_prompt_emits_only_on_yes()
{
    QFETCH(int, group);
    QFETCH(QString, name);
    QFETCH(QString, entry);
    QFETCH(QString, title);
    QFETCH(QVariant, reply);
    QFETCH(bool, emitted);
    QWidget parent;
    std::unique_ptr<QMenu> menu(
        Sidebar::TestHook(*_sidebar).context_menu(child_named(_sidebar->tree()->topLevelItem(group), name), &parent));
    QSignalSpy table(_sidebar.get(), &Sidebar::delete_table);
    QSignalSpy query(_sidebar.get(), &Sidebar::delete_query);
    QSignalSpy view(_sidebar.get(), &Sidebar::delete_view);
    // An invalid QVariant cannot be queued as a reply, so a handler that returns an empty QVariant
    // is queued instead.
    if (reply.isValid())
        dialog_seam::push_reply(reply);
    else
        dialog_seam::push_handler([](const dialog_seam::Request&) { return QVariant(); });  // closed with Escape
    find_action(menu.get(), entry)->trigger();
    // Exactly one dialog is requested per delete, and it is recorded even when the answer is No or
    // Escape.
    QCOMPARE(dialog_seam::requests().size(), 1);
    const dialog_seam::Request& r = dialog_seam::requests().first();
    QCOMPARE(r.title, title);
    QCOMPARE(r.buttons, (QStringList{"Ja", "Nein"}));
    // The object's name appears in the text inside «» quotes.
    QVERIFY(r.text.contains(QStringLiteral("«%1»").arg(name)));
    // Deleting a query asks with the Question icon; deleting a table or view shows a Warning.
    QCOMPARE(r.icon, group == 1 ? QMessageBox::Question : QMessageBox::Warning);
    // The box as it is shown: "Ja" and "Nein" in their roles, "Nein" the default and the
    // answer of Escape, the text as written, at least 480 pixels wide.
    const std::unique_ptr<QMessageBox> box = dialog_seam::build_message_box(nullptr, r);
    QCOMPARE(box->buttons().size(), 2);
    QAbstractButton* yes_button = button_labelled(box.get(), QStringLiteral("Ja"));
    QAbstractButton* no_button = button_labelled(box.get(), QStringLiteral("Nein"));
    QVERIFY(yes_button && no_button);
    QCOMPARE(box->buttonRole(yes_button), QMessageBox::YesRole);
    QCOMPARE(box->buttonRole(no_button), QMessageBox::NoRole);
    QCOMPARE(box->defaultButton(), no_button);
    QCOMPARE(box->escapeButton(), no_button);
    QCOMPARE(box->textFormat(), Qt::PlainText);
    // spacer_width reads the fixed spacer in the box's layout, which sets the minimum width.
    QCOMPARE(spacer_width(box.get()), 480);
    // Across all three spies, one emission on Yes and none otherwise.
    QCOMPARE(table.count() + query.count() + view.count(), emitted ? 1 : 0);
    // Picks the spy for group 0, 1 or 2.
    QSignalSpy& spy = group == 0 ? table : group == 1 ? query : view;
    if (emitted) QCOMPARE(spy.first().first().toString(), name);
}

void TestSidebar::drag_payloads()
{
    // A table's payload is its name as bytes, while a query's payload is the name with "__view_"
    // in front.
    QCOMPARE(Sidebar::drag_payload(child_named(_sidebar->group_tables(), "A")), std::optional<QByteArray>("A"));
    QCOMPARE(Sidebar::drag_payload(child_named(_sidebar->group_queries(), "Top10")),
             std::optional<QByteArray>("__view_Top10"));
    QCOMPARE(Sidebar::drag_payload(child_named(_sidebar->group_views(), "kundenliste")),
             std::optional<QByteArray>("kundenliste"));
    // Group headers and null items give no payload.
    QVERIFY(!Sidebar::drag_payload(_sidebar->group_tables()));
    QVERIFY(!Sidebar::drag_payload(nullptr));
    // An item of query type with no NAME_ROLE set also gives no payload.
    QTreeWidgetItem unnamed(Sidebar::ITEM_TYPE_QUERY);
    QVERIFY(!Sidebar::drag_payload(&unnamed));
    // Non-ASCII names travel as UTF-8.
    QTreeWidgetItem umlaut(Sidebar::ITEM_TYPE_TABLE);
    umlaut.setData(0, Sidebar::NAME_ROLE, QStringLiteral("Bücher"));
    QCOMPARE(Sidebar::drag_payload(&umlaut), std::optional<QByteArray>(QStringLiteral("Bücher").toUtf8()));
    // The MIME type under which the payloads travel.
    QCOMPARE(QString::fromLatin1(detail::MIME_KALVENTO_TABLE), QStringLiteral("application/x-kalvento-table"));
}

void TestSidebar::entries_draw_with_installed_fonts()
{
    // A character that no installed font has shows as an empty box in front of the entry.
    QWidget parent;
    QStringList texts;
    // Covers every group header, one item of each kind and both query kinds, collecting each
    // item's text and all of its menu entries, submenus included; the views group has no menu and
    // is skipped by the if.
    for (QTreeWidgetItem* item : {_sidebar->group_tables(), _sidebar->group_queries(), _sidebar->group_views(),
                                  child_named(_sidebar->group_tables(), "A"),
                                  child_named(_sidebar->group_views(), "kundenliste"),
                                  child_named(_sidebar->group_queries(), "Top10"),
                                  child_named(_sidebar->group_queries(), "alle")}) {
        QVERIFY(item);
        texts.append(item->text(0));
        std::unique_ptr<QMenu> menu(Sidebar::TestHook(*_sidebar).context_menu(item, &parent));
        if (menu) texts += all_entry_texts(menu.get());
    }
    // missing_glyphs returns the characters that no installed font can draw, and the failure
    // message lists them next to the text.
    for (const QString& text : texts)
        QVERIFY2(ui_test::missing_glyphs(text).isEmpty(), qPrintable(text + " misses " + ui_test::missing_glyphs(text)));
}

// QTEST_MAIN creates the application and runs the slots; the moc include is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSidebar)
#include "test_sidebar.moc"
