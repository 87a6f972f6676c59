/*
 * Qt Test suite that drives the main window through its test hook and real signals and checks
 * menus, toolbar, status bar, the tab registry, the database file commands and the saved-query and
 * view commands. Every dialog the window would show goes through dialog_seam: a test queues
 * replies or handlers before it triggers a command, then reads the recorded requests to check
 * titles, texts, buttons and the order of questions. FakeView stands in for a real tab so that
 * save results, dirty state, F5 handling and refresh calls can be set and counted, with refresh
 * calls logged in the shared _log list. init() clears the theme settings and opens a fresh window
 * before each test, and cleanup() closes it. main() starts the application on an offscreen screen
 * of fixed size, so the expected window sizes are known.
 */
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QSpacerItem>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QDialogButtonBox>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>

#include "database/connection.h"
#include "support/test_db.h"
#include "database/file_replacement.h"
#include "common/package_dir.h"
#include "ui/common/font_utils.h"
#include "app/main_window.h"
#include "app/main_window_detail.h"
#include "samples/factory.h"
#include "styles/theme_manager.h"
#include "ui/common/dialog_seam.h"
#include "app/sidebar.h"
#include "ui/common/tab_view.h"
#include "ui/sql_editor/sql_editor.h"

#include "support/file_dialog_locks.h"
#include "support/main_window_fixture.h"
#include "support/widget_helpers.h"

using ui_test::process_deletes;
using ui_test::button_labelled;
using ui_test::spacer_width;

namespace {

// A small view for the registry: records what the main window asks of it.
class FakeView : public QWidget, public TabView {
    Q_OBJECT

public:
    // The tag prefixes every log entry this view writes, so a test can read from _log which view
    // was refreshed and in what order; log may be null, and then nothing is recorded.
    FakeView(QString tag, QStringList* log) : _tag(std::move(tag)), _log(log) {}

    // Returned by has_unsaved_changes(); when true, the window asks before closing this view.
    bool dirty = false;
    // What save_view() reports; when false, the view stays dirty and the close that asked for the
    // save is expected to stop.
    bool save_result = true;
    // Returned by handle_f5(); true means the view used the key itself, so the window is expected
    // not to refresh the sidebar.
    bool takes_f5 = false;
    // Counters read by the tests: how often the window called save, theme refresh and F5 on this
    // view.
    int saves = 0;
    int theme_refreshes = 0;
    int f5_presses = 0;
    // Last name passed to set_query_name(), so a rename test can check that the view learned its
    // new name.
    QString query_name;
    // Optional hook run inside refresh() before the call is logged, so a test can look at window
    // state at the exact moment of the refresh.
    std::function<void()> on_refresh;

    bool has_unsaved_changes() const override { return dirty; }
    // Counts every call; dirty is cleared only when save_result is true, so a failed save leaves
    // the view still needing a prompt.
    bool save_view() override
    {
        ++saves;
        if (save_result) dirty = false;
        return save_result;
    }
    void refresh() override
    {
        // The hook runs first, so what it observes is the state before this refresh is logged.
        if (on_refresh) on_refresh();
        record(QStringLiteral("refresh"));
    }
    void refresh_theme() override { ++theme_refreshes; }
    // Each press is counted whatever takes_f5 says, so a test can see that the key reached the
    // view even when the view passes it on.
    bool handle_f5() override
    {
        ++f5_presses;
        return takes_f5;
    }
    void refresh_completions() override { record(QStringLiteral("completions")); }
    void refresh_schema() override { record(QStringLiteral("schema")); }
    void set_query_name(const QString& name) override { query_name = name; }

signals:
    // Lets a test emit the save notification itself after the window has been told to listen to it
    // through connect_query_saved.
    void query_saved(const QString& name);

private:
    // Writes "tag.what", for example "sheet.refresh", so the fan-out order can be compared as a
    // plain string list.
    void record(const QString& what)
    {
        if (_log) _log->append(_tag + QLatin1Char('.') + what);
    }
    QString _tag;
    QStringList* _log;
};

// Depth-first search: each action is tested before the actions of its own submenu, and the first
// match in that order is returned; nullptr when nothing matches.
QAction* find_action(const QList<QAction*>& actions, const std::function<bool(const QAction*)>& match)
{
    for (QAction* a : actions) {
        if (match(a)) return a;
        if (a->menu())
            if (QAction* inner = find_action(a->menu()->actions(), match)) return inner;
    }
    return nullptr;
}




}  // namespace

// Each private slot is one test; a slot ending in _data fills the rows that its test of the same
// name runs once per row.
class TestMainWindow : public ui_test::MainWindowFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // frame
    void frame_menus_toolbar_and_start_page();
    void commands_follow_open_state_data();
    void commands_follow_open_state();
    void status_bar_counts_user_tables_data();
    void status_bar_counts_user_tables();
    void start_picture_shrinks_but_never_grows();
    void first_start_size_data();
    void first_start_size();
    void stored_geometry_is_shrunk_and_kept_on_screen();
    void geometry_survives_restart();
    void theme_choice_moves_check_and_refreshes_tabs();

    // tab registry
    void datasheet_opens_once_and_focuses();
    void datasheet_of_missing_table_opens_no_tab();
    void tab_titles_escape_ampersand();
    void closing_tabs_asks_only_dirty_views_data();
    void closing_tabs_asks_only_dirty_views();
    void schema_change_fans_out_in_registry_order();
    void f5_goes_to_current_tab_or_sidebar();
    void f5_key_reaches_main_window_from_datasheet();
    void query_tab_key_follows_save_and_rename();

    // database file commands
    void new_database_completes_suffix_data();
    void new_database_completes_suffix();
    void new_database_refuses_existing_file();
    void new_database_clears_stale_side_files();
    void sample_database_proposed_name_and_replace_question();
    void failed_sample_leaves_closed_state();
    void failed_open_data();
    void failed_open();
    void close_database_prompts_dirty_views_data();
    void close_database_prompts_dirty_views();
    void save_as_suffix_and_tabs_stay_data();
    void save_as_suffix_and_tabs_stay();
    void save_as_refuses_open_file_and_asks_for_completed_name();
    void failed_save_as_keeps_the_file_it_would_replace();
    void save_as_dialog_keeps_the_database_locks();
    void menu_file_dialogs_leave_the_open_database_alone_data();
    void menu_file_dialogs_leave_the_open_database_alone();
    void standard_dialogs_speak_german();
    void recent_files_list();
    void recent_file_that_vanished();
    void window_close_asks_dirty_views_data();
    void window_close_asks_dirty_views();

    // saved-query and view commands
    void saved_query_copy_and_rename();
    void view_rename_checks_and_removes_tab();
    void view_commands_without_open_tab_leave_tab_area_empty();
    void sql_dump_and_database_info();
    void saved_query_export_data();
    void saved_query_export();
    void saved_query_export_to_unwritable_folder();
    void saved_query_names_never_replace_another_data();
    void saved_query_names_never_replace_another();
    void saved_query_rename_in_other_letter_case_keeps_view();
    void adopt_view_from_sidebar();
    void sidebar_query_and_view_entries_reach_commands();
    void damaged_file_opens_for_reading_only();

    // what every tab and menu shows
    void query_tabs_carry_their_kinds_icon_data();
    void query_tabs_carry_their_kinds_icon();

private:
    // Builds a database file in the test folder, runs the given statements in it and opens it
    // through the window's own open path.
    void open_db(const QString& name, const QStringList& sql = {});
    // The tag defaults to the key, so log entries read like "sql_q.refresh" unless a test gives a
    // shorter tag.
    FakeView* add_view(const QString& key, const QString& title, const QString& tag = QString());
    // Reads the text the tab bar shows, so a test sees doubled ampersands and icons exactly as
    // shown.
    QString tab_title(QWidget* w) const { return _win->tabs()->tabText(_win->tabs()->indexOf(w)); }
    // Searches the whole menu bar including submenus by exact action text.
    QAction* menu_action(const QString& text) const;

    // Shared log written by all FakeViews of the current test; init() empties it.
    QStringList _log;
};

// make_db runs before the window sees the file, so tables made here are already there when the
// sidebar first lists them.
void TestMainWindow::open_db(const QString& name, const QStringList& sql)
{
    hook().open_db_path(make_db(name, sql));
    // QVERIFY here ends only this helper on failure; the failure is still recorded for the test
    // that called it.
    QVERIFY(_win->db().is_open());
}

FakeView* TestMainWindow::add_view(const QString& key, const QString& title, const QString& tag)
{
    // The view is handed to the window through add_tab, which places it in the tab widget and the
    // registry under the given key.
    auto* view = new FakeView(tag.isEmpty() ? key : tag, &_log);
    hook().add_tab(key, view, title);
    return view;
}

QAction* TestMainWindow::menu_action(const QString& text) const
{
    return find_action(_win->menuBar()->actions(), [&](const QAction* a) { return a->text() == text; });
}

// Clearing the stored theme before the window starts gives each test the default theme, whatever
// an earlier test chose.
void TestMainWindow::init()
{
    QSettings(THEME_SETTINGS_ORGANIZATION, THEME_SETTINGS_APPLICATION).clear();
    _log.clear();
    start_window();
}

void TestMainWindow::cleanup() { end_window(); }

// ---- frame ----

void TestMainWindow::frame_menus_toolbar_and_start_page()
{
    // The window title carries the version and, once a database is open, its file name after a
    // dash.
    QCOMPARE(_win->windowTitle(), QStringLiteral("Kalvento 0.9b"));
    QStringList menus;
    for (const QAction* a : _win->menuBar()->actions()) menus.append(a->text());
    // The ampersands mark the Alt letters of the menus, so they are part of the action texts.
    QCOMPARE(menus, (QStringList{"&Datei", "&Bearbeiten", "&Ansicht", "&Hilfe"}));

    auto* toolbar = _win->findChild<QToolBar*>(QStringLiteral("main_toolbar"));
    QVERIFY(toolbar);
    QCOMPARE(toolbar->windowTitle(), QStringLiteral("Hauptleiste"));
    QVERIFY(!toolbar->isMovable());
    QStringList entries;
    for (const QAction* a : toolbar->actions())
        if (!a->isSeparator() && !a->text().isEmpty()) entries.append(a->text());
    QCOMPARE(entries, (QStringList{"➕  Neu", "📂  Öffnen", "📋  Tabelle", "📥  Import", "🎨  QBE", "🔍  SQL-Abfrage",
                                   "🗺  Schema", "❓  Hilfe"}));
    // No toolbar action may carry a shortcut, since the same keys are bound on the menu actions
    // and a second binding would make Qt treat the key as ambiguous.
    for (const QAction* a : toolbar->actions()) QVERIFY(a->shortcut().isEmpty());
    // The toolbar's theme button opens the same menu as the view menu's submenu.
    QCOMPARE(window_child<QToolButton>(QStringLiteral("tb_theme"))->menu(),
             window_child<QMenu>(QStringLiteral("theme_menu")));
    QCOMPARE(window_child<QToolButton>(QStringLiteral("tb_theme"))->popupMode(), QToolButton::InstantPopup);
    QCOMPARE(window_child<QMenu>(QStringLiteral("theme_menu"))->actions().size(), qsizetype(THEMES.size()));

    // Start page: registered, first tab, without a close button.
    QCOMPARE(registry_keys(), QStringList{"welcome"});
    // With no database open the start page is the only tab and is registered under "welcome".
    QCOMPARE(_win->tabs()->tabText(0), QStringLiteral("🏠  Start"));
    // Both sides are checked because the close button may sit left or right depending on the
    // style.
    QVERIFY(!_win->tabs()->tabBar()->tabButton(0, QTabBar::RightSide));
    QVERIFY(!_win->tabs()->tabBar()->tabButton(0, QTabBar::LeftSide));
    QVERIFY(_win->tabs()->widget(0)->findChild<QLabel*>(QStringLiteral("welcome_title")));
    QStringList buttons;
    for (const QPushButton* b : _win->tabs()->widget(0)->findChildren<QPushButton*>()) buttons.append(b->text());
    // Three fixed buttons come first, then one button per sample database, in the order of
    // SAMPLE_DBS.
    QCOMPARE(buttons.size(), 3 + qsizetype(SAMPLE_DBS.size()));
    QCOMPARE(buttons.mid(0, 3),
             (QStringList{"➕  Neue Datenbank erstellen", "📂  Datenbank öffnen…", "❓  Erste Schritte lesen"}));
    QCOMPARE(buttons.at(3), QStringLiteral("%1  %2").arg(SAMPLE_DBS.front().icon, SAMPLE_DBS.front().name));
    // Closing the start page is not possible.
    emit _win->tabs()->tabCloseRequested(0);
    QCOMPARE(registry_keys(), QStringList{"welcome"});

    QCOMPARE(window_child<QLabel>(QStringLiteral("status_db"))->text(), QStringLiteral("Keine Datenbank geöffnet"));
    QVERIFY(window_child<QLabel>(QStringLiteral("status_tables"))->text().isEmpty());
    // The version label has no object name, so it is found by its text among all status bar
    // labels.
    bool version_label = false;
    for (const QLabel* l : _win->statusBar()->findChildren<QLabel*>())
        version_label |= l->text() == QStringLiteral("  Kalvento 0.9b  ");
    QVERIFY(version_label);
}

void TestMainWindow::commands_follow_open_state_data()
{
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<bool>("needs_db");
    QTest::newRow("new query") << "Ctrl+Q" << true;
    QTest::newRow("diagram") << "Ctrl+D" << true;
    QTest::newRow("import") << "Ctrl+I" << true;
    QTest::newRow("designer") << "Ctrl+Shift+Q" << true;
    QTest::newRow("info") << "Ctrl+Shift+I" << true;
    QTest::newRow("save as") << "Ctrl+Shift+S" << true;
    QTest::newRow("close") << "Ctrl+W" << true;
    QTest::newRow("new") << "Ctrl+N" << false;
    QTest::newRow("open") << "Ctrl+O" << false;
    QTest::newRow("refresh") << "F5" << false;
    QTest::newRow("help") << "F1" << false;
    QTest::newRow("quit") << "Alt+F4" << false;
}

void TestMainWindow::commands_follow_open_state()
{
    QFETCH(QString, shortcut);
    QFETCH(bool, needs_db);
    // QKeySequence parses the text, so "Ctrl+Shift+Q" compares equal to the action's bound
    // sequence.
    const QKeySequence key(shortcut);
    QList<QAction*> bound;
    // All actions of the window are searched, menus and toolbar alike, so a stray second binding
    // anywhere would be counted.
    for (QAction* a : _win->findChildren<QAction*>())
        if (a->shortcuts().contains(key)) bound.append(a);
    // One binding per key, or Qt would call it ambiguous and fire none.
    QCOMPARE(bound.size(), 1);
    // Checked in three states: closed at start, open, and closed again through the close command,
    // so the enabling must follow both directions.
    QCOMPARE(bound.first()->isEnabled(), !needs_db);
    open_db(QStringLiteral("a.db"));
    QVERIFY(bound.first()->isEnabled());
    window_action(QStringLiteral("act_close_db"))->trigger();
    QCOMPARE(bound.first()->isEnabled(), !needs_db);
}

void TestMainWindow::status_bar_counts_user_tables_data()
{
    QTest::addColumn<QStringList>("sql");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << QStringList{} << "0 Tabellen";
    QTest::newRow("one") << QStringList{"CREATE TABLE Kunde (id INTEGER)"} << "1 Tabelle";
    QTest::newRow("two") << QStringList{"CREATE TABLE a (x)", "CREATE TABLE b (x)"} << "2 Tabellen";
}

void TestMainWindow::status_bar_counts_user_tables()
{
    QFETCH(QStringList, sql);
    QFETCH(QString, text);
    // The metadata tables of every database are internal and not counted.
    open_db(QStringLiteral("count.db"), sql);
    QCOMPARE(window_child<QLabel>(QStringLiteral("status_db"))->text(), QStringLiteral("📁  count.db"));
    QCOMPARE(window_child<QLabel>(QStringLiteral("status_tables"))->text(), text);
    // The row-count label stays empty until a datasheet reports rows.
    QVERIFY(window_child<QLabel>(QStringLiteral("status_rows"))->text().isEmpty());
    QCOMPARE(_win->windowTitle(), QStringLiteral("Kalvento 0.9b – count.db"));
}

void TestMainWindow::start_picture_shrinks_but_never_grows()
{
    // The picture is looked up in the package folder; a build without it skips the test instead of
    // failing.
    const QPixmap source(QDir(package_dir()).filePath(QStringLiteral("start.png")));
    if (source.isNull()) QSKIP("start.png is not shipped in this build");
    _win->show();
    QVERIFY(QTest::qWaitForWindowExposed(_win.get()));
    QLabel* picture = nullptr;
    // The start page's picture label is the one label that holds a pixmap; the last such label
    // found is used.
    for (QLabel* l : _win->tabs()->widget(0)->findChildren<QLabel*>())
        if (!l->pixmap().isNull()) picture = l;
    QVERIFY(picture);
    // A label a quarter as wide as the source forces the pixmap down to that width; the height is
    // kept at full source height so only the width limits the scale.
    picture->resize(source.width() / 4, source.height());
    QCOMPARE(picture->pixmap().width(), source.width() / 4);
    // Height follows the aspect ratio; one pixel of rounding is allowed, for example an odd source
    // height divided by four.
    QVERIFY(qAbs(picture->pixmap().height() - source.height() / 4) <= 1);  // aspect kept
    // A label three times larger than the source must not enlarge the picture: the pixmap keeps
    // the source size.
    picture->resize(source.width() * 3, source.height() * 3);
    QCOMPARE(picture->pixmap().size(), source.size());
}

void TestMainWindow::first_start_size_data()
{
    // available is the usable screen area; size is what the window should start with when no
    // geometry was stored.
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("size");
    // The rows fit 95 percent of the available area rounded down, capped at 1280 × 820: 1920 ×
    // 1040 hits the cap, 1280 × 680 gives 1216 × 646, and 1279 × 679 gives 1215.05 × 645.05,
    // rounded down to 1215 × 645.
    QTest::newRow("full hd") << QRect(0, 0, 1920, 1040) << QSize(1280, 820);
    QTest::newRow("small") << QRect(0, 0, 1280, 680) << QSize(1216, 646);
    QTest::newRow("odd pixels") << QRect(0, 0, 1279, 679) << QSize(1215, 645);
}

void TestMainWindow::first_start_size()
{
    QFETCH(QRect, available);
    QFETCH(QSize, size);
    QCOMPARE(main_window_detail::initial_size(available), size);
    // The test screen is 1366 × 728.
    QCOMPARE(_win->size(), QSize(1280, 691));
}

void TestMainWindow::stored_geometry_is_shrunk_and_kept_on_screen()
{
    // A stored geometry larger than the test screen and partly off its left edge.
    _win->setGeometry(-300, 20, 1900, 1000);
    QSettings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION).setValue(SETTINGS_KEY_GEOMETRY, _win->saveGeometry());
    // Making a new window reads the stored geometry in its constructor, so the old window's
    // geometry is what it starts from.
    _win = std::make_unique<MainWindow>();
    // The stored 1900 × 1000 does not fit the 1366 × 728 screen, so the window is expected to come
    // back smaller than the screen.
    QCOMPARE(_win->size(), QSize(1256, 669));
    _win->show();
    QVERIFY(QTest::qWaitForWindowExposed(_win.get()));
    // The left edge at -300 is moved back to the screen's edge at 0; with frame margins switched
    // off in main(), frame and client left edges agree.
    QCOMPARE(_win->frameGeometry().left(), 0);
    QVERIFY(_win->frameGeometry().top() >= 0);
}

void TestMainWindow::geometry_survives_restart()
{
    // The window must be shown so that the geometry set next is the one saved when it closes.
    _win->show();
    _win->setGeometry(40, 30, 1100, 650);
    // close() returns true only when no dirty view held the close back; saving the geometry
    // happens on that close.
    QVERIFY(_win->close());
    _win = std::make_unique<MainWindow>();
    QCOMPARE(_win->size(), QSize(1100, 650));
}

void TestMainWindow::theme_choice_moves_check_and_refreshes_tabs()
{
    open_db(QStringLiteral("t.db"));
    // A datasheet and an editor, so the theme refresh is shown to reach tabs of different kinds.
    FakeView* sheet = add_view(QStringLiteral("datasheet_x"), QStringLiteral("🗃  x"));
    FakeView* editor = add_view(QStringLiteral("sql_q"), QStringLiteral("  q"));
    // Each theme action carries its theme key in data(); triggering it switches the theme manager
    // and updates menu and toolbar.
    window_action(QStringLiteral("theme_dunkel"))->trigger();
    QCOMPARE(ThemeManager::instance().current(), QStringLiteral("dunkel"));
    QCOMPARE(window_child<QToolButton>(QStringLiteral("tb_theme"))->text(), QStringLiteral("🌙  Dunkel"));
    QCOMPARE(window_child<QToolButton>(QStringLiteral("tb_theme"))->toolTip(),
             QStringLiteral("Aktuelles Theme: Dunkel. Klicken zum Auswählen."));
    QCOMPARE(window_child<QMenu>(QStringLiteral("theme_menu"))->title(), QStringLiteral("🌙  Theme: Dunkel"));
    for (const QAction* action : window_child<QMenu>(QStringLiteral("theme_menu"))->actions())
        QCOMPARE(action->isChecked(), action->data().toString() == "dunkel");
    // Each open tab is refreshed once, not once per theme action.
    QCOMPARE(sheet->theme_refreshes, 1);
    QCOMPARE(editor->theme_refreshes, 1);

    // The stored theme comes back with the next window.
    _win.reset();
    // Deferred deletions run now so that nothing of the old window still reacts to theme changes.
    process_deletes();
    // Switching the manager back first makes sure the next window really loads the theme from the
    // settings instead of finding it already set.
    ThemeManager::instance().apply(DEFAULT_THEME);
    QSettings(THEME_SETTINGS_ORGANIZATION, THEME_SETTINGS_APPLICATION).setValue(THEME_SETTINGS_KEY, "dunkel");
    _win = std::make_unique<MainWindow>();
    QCOMPARE(ThemeManager::instance().current(), QStringLiteral("dunkel"));
    for (const QAction* action : window_child<QMenu>(QStringLiteral("theme_menu"))->actions())
        QCOMPARE(action->isChecked(), action->data().toString() == "dunkel");
    QCOMPARE(window_child<QToolButton>(QStringLiteral("tb_theme"))->text(), QStringLiteral("🌙  Dunkel"));
}

// ---- tab registry ----

void TestMainWindow::datasheet_opens_once_and_focuses()
{
    open_db(QStringLiteral("k.db"), {"CREATE TABLE Kunde (id INTEGER PRIMARY KEY, name TEXT)"});
    // Opening a database removes the start page, so the registry starts empty.
    QVERIFY(registry_keys().isEmpty());  // the start page went away
    emit _win->sidebar()->open_table_datasheet(QStringLiteral("Kunde"));
    // The datasheet is registered under "datasheet_" plus the table name as it was requested.
    QWidget* sheet = tab_for_key(QStringLiteral("datasheet_Kunde"));
    QVERIFY(sheet);
    QCOMPARE(tab_title(sheet), QStringLiteral("🗃  Kunde"));
    add_view(QStringLiteral("sql_x"), QStringLiteral("  x"));
    // The added view became current, so the second request has something to change.
    QVERIFY(_win->tabs()->currentWidget() != sheet);
    emit _win->sidebar()->open_table_datasheet(QStringLiteral("Kunde"));
    // A second request for the same table adds no tab; it only makes the existing one current.
    QCOMPARE(registry_keys(), (QStringList{"datasheet_Kunde", "sql_x"}));
    QCOMPARE(_win->tabs()->count(), 2);
    QCOMPARE(_win->tabs()->currentWidget(), sheet);

    // Its status messages reach the status bar.
    QMetaObject::invokeMethod(sheet, "status_message", Q_ARG(QString, QStringLiteral("Neue Zeile verworfen.")));
    QCOMPARE(_win->statusBar()->currentMessage(), QStringLiteral("Neue Zeile verworfen."));
}

void TestMainWindow::datasheet_of_missing_table_opens_no_tab()
{
    open_db(QStringLiteral("gone.db"), {"CREATE TABLE Kunde (id INTEGER PRIMARY KEY)", "CREATE VIEW v AS SELECT 1"});
    // The sidebar still lists a table that was dropped elsewhere; a view is no table either.
    for (const QString& name : {QStringLiteral("Weg"), QStringLiteral("v")}) {
        // Each pass starts with an empty request list, so the count of one covers only this open
        // attempt.
        dialog_seam::clear();
        // Ok is queued for the warning box the refused open is expected to show.
        dialog_seam::push_reply(int(QMessageBox::Ok));
        emit _win->sidebar()->open_table_datasheet(name);
        QCOMPARE(dialog_seam::requests().size(), 1);
        QCOMPARE(last_request().icon, QMessageBox::Warning);
        QCOMPARE(last_request().title, QStringLiteral("Fehler"));
        QCOMPARE(last_request().text, QStringLiteral("Tabelle nicht gefunden: ") + name);
        QVERIFY(registry_keys().isEmpty());
        // Not even the start page comes back; the tab area is left empty while a database is open.
        QCOMPARE(_win->tabs()->count(), 0);
    }
    // SQLite reads names without regard to letter case.
    dialog_seam::clear();
    emit _win->sidebar()->open_table_datasheet(QStringLiteral("kunde"));
    QVERIFY(dialog_seam::requests().isEmpty());
    // The key keeps the name as the sidebar sent it, not as the table was declared.
    QVERIFY(tab_for_key(QStringLiteral("datasheet_kunde")));
}

void TestMainWindow::tab_titles_escape_ampersand()
{
    // The table name holds an ampersand, which the tab bar would read as the marker of an Alt
    // letter.
    open_db(QStringLiteral("amp.db"), {"CREATE TABLE \"A&B\" (id INTEGER PRIMARY KEY)"});
    emit _win->sidebar()->open_table_datasheet(QStringLiteral("A&B"));
    QWidget* sheet = tab_for_key(QStringLiteral("datasheet_A&B"));
    QVERIFY(sheet);
    // The title doubles the ampersand so the tab shows "A&B" instead of underlining the B.
    QCOMPARE(tab_title(sheet), QStringLiteral("🗃  A&&B"));
    // The prompt names the tab as the user sees it.
    FakeView* design = add_view(QStringLiteral("design_A&B"), QStringLiteral("🔧  A&B"));
    design->dirty = true;
    // Reply 2 is "Abbrechen", so the check reports that the view may not close.
    dialog_seam::push_reply(2);
    QVERIFY(!hook().confirm_dirty_widget(design));
    // The prompt is plain text, so the title appears there with a single ampersand.
    QVERIFY(last_request().text.endsWith(QStringLiteral("\n\nTab: 🔧  A&B")));
}

void TestMainWindow::closing_tabs_asks_only_dirty_views_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("dirty");
    QTest::addColumn<QVariant>("reply");  // index of Speichern / Verwerfen / Abbrechen; invalid = Escape
    QTest::addColumn<bool>("save_result");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("title");
    // "clean" has no title, meaning no box is expected and the tab closes at once.
    QTest::newRow("clean") << "design_T" << false << QVariant() << true << true << "";
    QTest::newRow("datasheet with a typed new row") << "datasheet_T" << true << QVariant(0) << true << true
                                                    << "Ungespeicherte Zeile";
    QTest::newRow("design save ok") << "design_T" << true << QVariant(0) << true << true << "Ungespeicherte Änderungen";
    QTest::newRow("design save fails") << "design_T" << true << QVariant(0) << false << false
                                       << "Ungespeicherte Änderungen";
    QTest::newRow("editor discard") << "sql_q" << true << QVariant(1) << true << true << "Ungespeicherte Abfrage";
    // Keys starting with "neu_sql_" mark a query that was never saved; its prompt is the same as
    // for a saved one.
    QTest::newRow("new editor cancel") << "neu_sql_1" << true << QVariant(2) << true << false
                                       << "Ungespeicherte Abfrage";
    // An invalid reply is what Escape gives; it must count as cancel and keep the tab.
    QTest::newRow("designer escape") << "qbe_q" << true << QVariant() << true << false << "Ungespeicherte Abfrage";
}

void TestMainWindow::closing_tabs_asks_only_dirty_views()
{
    QFETCH(QString, key);
    QFETCH(bool, dirty);
    QFETCH(QVariant, reply);
    QFETCH(bool, save_result);
    QFETCH(bool, closed);
    QFETCH(QString, title);
    // The start page is removed first, so the test's view is the only tab and the last-tab rule
    // can be checked.
    hook().remove_tab(QStringLiteral("welcome"));
    FakeView* view = add_view(key, QStringLiteral("  tab"));
    view->dirty = dirty;
    view->save_result = save_result;
    if (!title.isEmpty()) {
        // A queued reply answers with a button index; the handler returning an invalid QVariant
        // stands for Escape.
        if (reply.isValid())
            dialog_seam::push_reply(reply);
        else
            dialog_seam::push_handler([](const dialog_seam::Request&) { return QVariant(); });
    }
    // The close is requested the way the tab bar's close button sends it.
    emit _win->tabs()->tabCloseRequested(_win->tabs()->indexOf(view));
    QCOMPARE(dialog_seam::requests().size(), title.isEmpty() ? 0 : 1);
    if (!title.isEmpty()) {
        QCOMPARE(last_request().title, title);
        QCOMPARE(last_request().buttons, (QStringList{"Speichern", "Verwerfen", "Abbrechen"}));
        QVERIFY(last_request().text.endsWith(QStringLiteral("\n\nTab: tab")));
        // The box as it is shown: roles and widths of its buttons, "Abbrechen" the default
        // and the answer of Escape, at least 480 pixels wide.
        const std::unique_ptr<QMessageBox> box = dialog_seam::build_message_box(nullptr, last_request());
        QCOMPARE(box->icon(), QMessageBox::Question);
        // Speichern is the accept button and wider than the other two; Verwerfen is destructive,
        // Abbrechen rejects.
        const std::tuple<const char*, QMessageBox::ButtonRole, int> expected[] = {
            {"Speichern", QMessageBox::AcceptRole, 120},
            {"Verwerfen", QMessageBox::DestructiveRole, 110},
            {"Abbrechen", QMessageBox::RejectRole, 110},
        };
        for (const auto& [label, role, width] : expected) {
            QAbstractButton* b = button_labelled(box.get(), QString::fromUtf8(label));
            QVERIFY2(b, label);
            QCOMPARE(box->buttonRole(b), role);
            QCOMPARE(b->minimumWidth(), width);
        }
        QCOMPARE(box->defaultButton(), button_labelled(box.get(), QStringLiteral("Abbrechen")));
        QCOMPARE(box->escapeButton(), button_labelled(box.get(), QStringLiteral("Abbrechen")));
        // The spacer inside the box sets its minimum width of 480 pixels.
        QCOMPARE(spacer_width(box.get()), 480);
    }
    // save_view runs only for reply 0 "Speichern"; discard and cancel must not save.
    QCOMPARE(view->saves, reply == QVariant(0) ? 1 : 0);
    QCOMPARE(tab_for_key(key) == nullptr, closed);
    QCOMPARE(_win->tabs()->indexOf(view) < 0, closed);
    // With the last tab gone the start page is back.
    QCOMPARE(registry_keys(), closed ? QStringList{"welcome"} : QStringList{key});
}

void TestMainWindow::schema_change_fans_out_in_registry_order()
{
    open_db(QStringLiteral("s.db"), {"CREATE TABLE Kunde (id INTEGER PRIMARY KEY)"});
    // Short tags make the expected log readable: "sheet", "sql1", "diagram", "other", "sql2",
    // "qbe".
    FakeView* sheet = add_view(QStringLiteral("datasheet_Kunde"), QStringLiteral("🗃  Kunde"), QStringLiteral("sheet"));
    add_view(QStringLiteral("sql_a"), QStringLiteral("  a"), QStringLiteral("sql1"));
    add_view(QStringLiteral("schema_diagram"), QStringLiteral("  🗺 Schema-Diagramm"), QStringLiteral("diagram"));
    add_view(QStringLiteral("datasheet_Other"), QStringLiteral("🗃  Other"), QStringLiteral("other"));
    add_view(QStringLiteral("neu_sql_2"), QStringLiteral("  SQL 2"), QStringLiteral("sql2"));
    add_view(QStringLiteral("qbe_neu_5"), QStringLiteral("  🎨 neu_5"), QStringLiteral("qbe"));

    // The sidebar is refreshed first: the datasheet already sees the new table there.
    _win->db().execute(QStringLiteral("CREATE TABLE Neu (id INTEGER)"));
    int listed_at_refresh = -1;
    // When the datasheet refreshes, the sidebar already lists both Kunde and Neu, which the value
    // 2 proves.
    sheet->on_refresh = [&] { listed_at_refresh = _win->sidebar()->group_tables()->childCount(); };
    hook().schema_changed(QStringLiteral("Kunde"));
    QCOMPARE(listed_at_refresh, 2);
    // The fan-out follows registry order and each view gets the call fitting its kind: the
    // datasheet of the changed table and the diagram refresh, editors refresh completions, the
    // designer its schema; the datasheet of Other is left alone.
    QCOMPARE(_log, (QStringList{"sheet.refresh", "diagram.refresh", "sql1.completions", "sql2.completions",
                                "qbe.schema"}));

    _log.clear();
    // An empty table name refreshes no datasheet, while the diagram, editors and designer still
    // update.
    hook().schema_changed(QString());
    QCOMPARE(_log, (QStringList{"diagram.refresh", "sql1.completions", "sql2.completions", "qbe.schema"}));

    _log.clear();
    hook().table_data_changed(QStringLiteral("Other"));
    // Data changes refresh only the datasheet of that very table; a table with no open tab causes
    // nothing.
    hook().table_data_changed(QStringLiteral("NotOpen"));
    QCOMPARE(_log, QStringList{"other.refresh"});
}

void TestMainWindow::f5_goes_to_current_tab_or_sidebar()
{
    open_db(QStringLiteral("f5.db"));
    FakeView* sheet = add_view(QStringLiteral("datasheet_T"), QStringLiteral("🗃  T"));
    FakeView* designer = add_view(QStringLiteral("qbe_q"), QStringLiteral("  🎨 q"));
    designer->takes_f5 = true;
    FakeView* diagram = add_view(QStringLiteral("schema_diagram"), QStringLiteral("  🗺 Schema-Diagramm"));
    // Counts the sidebar's table entries, which change only when the sidebar is refreshed.
    auto tables_listed = [&] { return _win->sidebar()->group_tables()->childCount(); };

    // The table exists in the file before F5, so a refreshed sidebar would list it.
    _win->db().execute(QStringLiteral("CREATE TABLE a (x)"));
    _win->tabs()->setCurrentWidget(designer);
    window_action(QStringLiteral("act_refresh"))->trigger();
    QCOMPARE(designer->f5_presses, 1);
    // The designer took the key, so the sidebar still lists no table.
    QCOMPARE(tables_listed(), 0);  // the designer ran its query; nothing else

    // The diagram does not take F5, so the window refreshes the sidebar instead.
    _win->tabs()->setCurrentWidget(diagram);
    window_action(QStringLiteral("act_refresh"))->trigger();
    QCOMPARE(tables_listed(), 1);
    QVERIFY(_log.isEmpty());  // the diagram is not refreshed

    _win->db().execute(QStringLiteral("CREATE TABLE b (x)"));
    _win->tabs()->setCurrentWidget(sheet);
    // The datasheet is asked first and passes the key on, so the sidebar refresh still happens and
    // shows both tables.
    window_action(QStringLiteral("act_refresh"))->trigger();
    QCOMPARE(sheet->f5_presses, 1);
    QCOMPARE(tables_listed(), 2);
}

void TestMainWindow::f5_key_reaches_main_window_from_datasheet()
{
    open_db(QStringLiteral("key.db"), {"CREATE TABLE T (id INTEGER PRIMARY KEY)"});
    emit _win->sidebar()->open_table_datasheet(QStringLiteral("T"));
    _win->show();
    // The window must be active for a key press to be delivered through the focus chain.
    QVERIFY(QTest::qWaitForWindowActive(_win.get()));
    QWidget* sheet = tab_for_key(QStringLiteral("datasheet_T"));
    sheet->setFocus();
    _win->db().execute(QStringLiteral("CREATE TABLE U (id INTEGER)"));
    // Falls back to the sheet when no widget holds focus, so the key is still sent to the
    // datasheet.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : sheet;
    QTest::keyClick(target, Qt::Key_F5);
    // Only the main window binds F5; a second binding in the view would make it fire nowhere.
    QCOMPARE(_win->sidebar()->group_tables()->childCount(), 2);
}

void TestMainWindow::query_tab_key_follows_save_and_rename()
{
    open_db(QStringLiteral("q.db"), {"CREATE TABLE t (x)"});
    FakeView* editor = add_view(QStringLiteral("neu_sql_1"), QStringLiteral("  SQL 1"));
    // The window listens to the view's save signal the same way it does for real editors.
    hook().connect_query_saved(editor, &FakeView::query_saved);
    // The query is stored before the signal, as a real editor would do when saving.
    _win->db().metadata().save_query(QStringLiteral("Umsatz"), QStringLiteral("SELECT * FROM t"));
    emit editor->query_saved(QStringLiteral("Umsatz"));
    // Saving moves the tab from its new-query key to "sql_" plus the saved name.
    QCOMPARE(key_for_tab(editor), QStringLiteral("sql_Umsatz"));
    QCOMPARE(tab_title(editor), QStringLiteral("  🔍 Umsatz"));
    QCOMPARE(_win->sidebar()->group_queries()->childCount(), 1);

    // Opening the saved query focuses this tab instead of building a second one.
    add_view(QStringLiteral("datasheet_t"), QStringLiteral("🗃  t"));
    emit _win->sidebar()->open_query(QStringLiteral("Umsatz"));
    QCOMPARE(_win->tabs()->currentWidget(), editor);
    // No question is asked, since the query is already open in a tab.
    QVERIFY(dialog_seam::requests().isEmpty());

    // A saved query named "neu_1" meets no new-query tab.
    FakeView* fresh = add_view(QStringLiteral("neu_sql_1"), QStringLiteral("  SQL 1"));
    _win->db().metadata().save_query(QStringLiteral("neu_1"), QStringLiteral("SELECT 1"));
    emit _win->sidebar()->open_query(QStringLiteral("neu_1"));
    QVERIFY(dialog_seam::requests().isEmpty());
    // The saved name "neu_1" is not confused with the key "neu_sql_1": the new tab keeps its key
    // and a separate tab opens for the saved query.
    QCOMPARE(key_for_tab(fresh), QStringLiteral("neu_sql_1"));
    QVERIFY(tab_for_key(QStringLiteral("sql_neu_1")));
    QCOMPARE(_win->tabs()->currentWidget(), tab_for_key(QStringLiteral("sql_neu_1")));

    // Renaming moves key, title and the view's query name.
    dialog_seam::push_reply(QStringLiteral("  Umsatz & Co  "));
    emit _win->sidebar()->rename_query(QStringLiteral("Umsatz"));
    QCOMPARE(key_for_tab(editor), QStringLiteral("sql_Umsatz & Co"));
    // Key and stored name keep the single ampersand; only the shown title doubles it.
    QCOMPARE(tab_title(editor), QStringLiteral("  🔍 Umsatz && Co"));
    QCOMPARE(editor->query_name, QStringLiteral("Umsatz & Co"));
    QVERIFY(query_by_name(QStringLiteral("Umsatz & Co")));
    QVERIFY(!query_by_name(QStringLiteral("Umsatz")));

    // Saving another tab under a name that already has a clean tab leaves one tab for it.
    hook().connect_query_saved(fresh, &FakeView::query_saved);
    // "fresh" is saved under a name the clean editor tab already holds; the window is expected to
    // end with a single tab for that key.
    emit fresh->query_saved(QStringLiteral("Umsatz & Co"));
    // The replaced tab is deleted later, so deferred deletions run before the registry and tab
    // count are compared.
    process_deletes();
    QCOMPARE(key_for_tab(fresh), QStringLiteral("sql_Umsatz & Co"));
    QCOMPARE(registry_keys().count(QStringLiteral("sql_Umsatz & Co")), 1);
    // Tab widget and registry must agree in size, so no tab is left without its key.
    QCOMPARE(_win->tabs()->count(), int(registry_keys().size()));
}

// ---- database file commands ----

void TestMainWindow::new_database_completes_suffix_data()
{
    // typed is what the file dialog returns, file the name the database is created under.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("file");
    QTest::newRow("plain") << "schule" << "schule.db";
    // Only an exact lower-case ".db" counts as present: "x.DB" and "x.sqlite" both get ".db"
    // appended, while "y.db" stays as typed.
    QTest::newRow("upper case suffix") << "x.DB" << "x.DB.db";
    QTest::newRow("sqlite") << "x.sqlite" << "x.sqlite.db";
    QTest::newRow("db") << "y.db" << "y.db";
}

void TestMainWindow::new_database_completes_suffix()
{
    QFETCH(QString, typed);
    QFETCH(QString, file);
    // The full path is returned as the dialog's answer.
    dialog_seam::push_reply(_dir->filePath(typed));
    window_action(QStringLiteral("act_new_db"))->trigger();
    QCOMPARE(dialog_seam::requests().size(), 1);
    QCOMPARE(last_request().title, QStringLiteral("Neue Datenbank erstellen"));
    // The dialog is proposed a default name inside the remembered folder.
    QVERIFY(last_request().dir.endsWith(QStringLiteral("/datenbank.db")));
    QCOMPARE(last_request().filter, QStringLiteral("SQLite-Datenbanken (*.db);;Alle Dateien (*)"));
    QVERIFY(QFileInfo::exists(_dir->filePath(file)));
    QCOMPARE(_win->db().filename(), file);
    QCOMPARE(_win->windowTitle(), QStringLiteral("Kalvento 0.9b – ") + file);
    QCOMPARE(_win->statusBar()->currentMessage(), QStringLiteral("Datenbank «%1» geöffnet.").arg(file));
    QVERIFY(!tab_for_key(QStringLiteral("welcome")));
    // The list of recent files holds canonical paths, so links and relative parts do not create
    // duplicates.
    QCOMPARE(mru_list(), QStringList{QFileInfo(_dir->filePath(file)).canonicalFilePath()});
    QVERIFY(window_action(QStringLiteral("act_close_db"))->isEnabled());
    // The folder is remembered for the next database dialog.
    QCOMPARE(QFileInfo(_win->paths().initial_path(QStringLiteral("db"))).canonicalFilePath(),
             QFileInfo(_dir->path()).canonicalFilePath());
}

void TestMainWindow::new_database_refuses_existing_file()
{
    open_db(QStringLiteral("old.db"), {"CREATE TABLE t (x)"});
    add_view(QStringLiteral("datasheet_t"), QStringLiteral("🗃  t"));
    const QString existing = make_db(QStringLiteral("exists.db"));
    // First reply answers the file dialog with a file that already exists, second reply answers
    // the error box.
    dialog_seam::push_reply(existing);
    dialog_seam::push_reply(int(QMessageBox::Ok));
    window_action(QStringLiteral("act_new_db"))->trigger();
    QCOMPARE(last_request().title, QStringLiteral("Fehler"));
    QCOMPARE(last_request().text, QStringLiteral("Datei existiert bereits: exists.db\nBitte anderen Dateinamen wählen."));
    // The old database stays open and shown; its tabs were closed, so the start page is back.
    QCOMPARE(_win->db().filename(), QStringLiteral("old.db"));
    QCOMPARE(_win->windowTitle(), QStringLiteral("Kalvento 0.9b – old.db"));
    QCOMPARE(registry_keys(), QStringList{"welcome"});
    QVERIFY(window_action(QStringLiteral("act_close_db"))->isEnabled());

    // A folder that cannot hold the file: the old connection is gone, the window shows it.
    dialog_seam::clear();
    // A path below a regular file cannot be created.
    dialog_seam::push_reply(existing + QStringLiteral("/neu.db"));
    dialog_seam::push_reply(int(QMessageBox::Ok));
    window_action(QStringLiteral("act_new_db"))->trigger();
    QCOMPARE(last_request().title, QStringLiteral("Fehler"));
    // In this case the old connection is already closed when creation fails, and window title,
    // sidebar and commands show the closed state.
    QVERIFY(!_win->db().is_open());
    QCOMPARE(_win->windowTitle(), QStringLiteral("Kalvento 0.9b"));
    QCOMPARE(_win->sidebar()->group_tables()->childCount(), 0);
    QVERIFY(!window_action(QStringLiteral("act_close_db"))->isEnabled());
    QCOMPARE(registry_keys(), QStringList{"welcome"});
}

void TestMainWindow::new_database_clears_stale_side_files()
{
    const QString path = _dir->filePath(QStringLiteral("n.db"));
    // Leftover side files from an earlier database of the same name, filled with junk.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        QFile f(path + QString::fromLatin1(suffix));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    dialog_seam::push_reply(path);
    window_action(QStringLiteral("act_new_db"))->trigger();
    QVERIFY(_win->db().is_open());
    // The stale journal is gone; otherwise SQLite could try to roll it back into the new file.
    QVERIFY(!QFileInfo::exists(path + QStringLiteral("-journal")));
    _win->db().execute(QStringLiteral("CREATE TABLE t (x)"));
    // Closing the database writes everything to the file, so a fresh connection can read it.
    window_action(QStringLiteral("act_close_db"))->trigger();
    DatabaseManager check;
    check.open(path);
    // The new table is readable, so none of the junk side files damaged the database.
    QCOMPARE(check.get_tables(), QStringList{"t"});
}

void TestMainWindow::sample_database_proposed_name_and_replace_question()
{
    const SampleDbInfo* sample = find_sample_db(QStringLiteral("schule"));
    QVERIFY(sample);
    // The dialog gave a name without the suffix; the completed name exists already.
    const QString existing = make_db(QStringLiteral("vorlage.db"), {"CREATE TABLE keep (x)"});
    // The name is given without suffix; it completes to vorlage.db, which exists.
    dialog_seam::push_reply(_dir->filePath(QStringLiteral("vorlage")));
    // "Nein" to the replace question must keep the existing file untouched.
    dialog_seam::push_reply(ui_test::NEIN);
    hook().load_sample(QStringLiteral("schule"));
    // Exactly two requests: the file dialog and the replace question, with no error box.
    QCOMPARE(dialog_seam::requests().size(), 2);
    QCOMPARE(dialog_seam::requests().at(0).title, QStringLiteral("Vorlage speichern: ") + sample->name);
    // The proposed name is the sample key prefixed, in the dialog's start folder.
    QVERIFY(dialog_seam::requests().at(0).dir.endsWith(QStringLiteral("/kalvento_schule.db")));
    QCOMPARE(last_request().title, QStringLiteral("Datei existiert bereits"));
    QVERIFY(!_win->db().is_open());
    {
        DatabaseManager check;
        check.open(existing);
        QCOMPARE(check.get_tables(), QStringList{"keep"});
    }

    dialog_seam::clear();
    // A stale journal beside the file that will be replaced.
    QFile wal(existing + QStringLiteral("-journal"));
    QVERIFY(wal.open(QIODevice::WriteOnly));
    wal.write("stale");
    wal.close();
    dialog_seam::push_reply(_dir->filePath(QStringLiteral("vorlage")));
    // "Ja" replaces the file; the new database must hold only the sample's tables and no stale
    // journal.
    dialog_seam::push_reply(ui_test::JA);
    hook().load_sample(QStringLiteral("schule"));
    QVERIFY(_win->db().is_open());
    QCOMPARE(_win->db().filename(), QStringLiteral("vorlage.db"));
    QVERIFY(!_win->db().get_tables().contains(QStringLiteral("keep")));
    QVERIFY(!QFileInfo::exists(existing + QStringLiteral("-journal")));
    QCOMPARE(_win->statusBar()->currentMessage(), QStringLiteral("Vorlage '%1' geladen.").arg(sample->name));
    QVERIFY(_win->sidebar()->group_tables()->childCount() > 0);

    // An unknown key does nothing.
    dialog_seam::clear();
    // An unknown sample key returns before any dialog is shown.
    hook().load_sample(QStringLiteral("gibtsnicht"));
    QVERIFY(dialog_seam::requests().isEmpty());
}

void TestMainWindow::failed_sample_leaves_closed_state()
{
    open_db(QStringLiteral("old.db"));
    // A folder that cannot be made: its parent is a file.
    const QString blocker = make_db(QStringLiteral("blocker"));
    dialog_seam::push_reply(blocker + QStringLiteral("/sub/x.db"));
    dialog_seam::push_reply(int(QMessageBox::Ok));
    hook().load_sample(QStringLiteral("schule"));
    QCOMPARE(last_request().title, QStringLiteral("Fehler beim Laden der Vorlage"));
    QVERIFY(!_win->db().is_open());
    QCOMPARE(_win->windowTitle(), QStringLiteral("Kalvento 0.9b"));
    QCOMPARE(registry_keys(), QStringList{"welcome"});
    // The new-query command is disabled again, as with no database open.
    QVERIFY(!window_action(QStringLiteral("act_new_query"))->isEnabled());
    QCOMPARE(window_child<QLabel>(QStringLiteral("status_db"))->text(), QStringLiteral("Keine Datenbank geöffnet"));
    // The sidebar group shows zero in its heading after the failure.
    QCOMPARE(_win->sidebar()->group_tables()->text(0), QStringLiteral("📁  Tabellen (0)"));
}

void TestMainWindow::failed_open_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    // Each row starts the expected error text; the rest of the message carries details such as the
    // path.
    QTest::newRow("missing file") << "missing" << "Datei nicht gefunden:\n";
    QTest::newRow("not a database") << "garbage" << "Verbindung fehlgeschlagen: Die Datei ist keine SQLite-Datenbank";
    QTest::newRow("damaged") << "damaged" << "Verbindung fehlgeschlagen: Die Datenbankdatei ist beschädigt";
}

// A file that does not open is refused before anything of the open database is closed and
// before any tab is asked about its unsaved work.
void TestMainWindow::failed_open()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    open_db(QStringLiteral("old.db"), {"CREATE TABLE t (x)"});
    add_view(QStringLiteral("datasheet_t"), QStringLiteral("🗃  t"));
    FakeView* sql = add_view(QStringLiteral("sql_1"), QStringLiteral("  Abfrage 1"));
    FakeView* design = add_view(QStringLiteral("qbe_1"), QStringLiteral("  Entwurf 1"));
    sql->dirty = design->dirty = true;
    QString path = _dir->filePath(QStringLiteral("other.db"));
    // "garbage" writes text that SQLite rejects as not being a database.
    if (kind == QStringLiteral("garbage")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("this is not a database at all, just some text").repeated(200));
    } else if (kind == QStringLiteral("damaged")) {
        // A database whose catalog page is overwritten behind the file header.
        make_db(QStringLiteral("other.db"), {"CREATE TABLE u (y)", "INSERT INTO u VALUES (1)"});
        DatabaseManager journal;
        journal.open(path);
        // Switching to DELETE mode moves the data into the main file, so overwriting it damages
        // the database itself instead of leaving its content in a WAL file.
        journal.execute(QStringLiteral("PRAGMA journal_mode = DELETE"));
        journal.close();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Offset 100 is just behind SQLite's 100-byte file header, so the file still reads as a
        // database while its first page's content is destroyed.
        QVERIFY(f.seek(100));
        f.write(QByteArray(400, '\xA5'));
    }
    // File dialog answer, then Ok for the error box.
    dialog_seam::push_reply(path);
    dialog_seam::push_reply(int(QMessageBox::Ok));
    window_action(QStringLiteral("act_open_db"))->trigger();
    // Two requests only: the file dialog and the error; no dirty-tab question came between them.
    QCOMPARE(dialog_seam::requests().size(), 2);  // no question about the unsaved tabs
    QCOMPARE(dialog_seam::requests().first().title, QStringLiteral("Datenbank öffnen"));
    QCOMPARE(dialog_seam::requests().first().filter,
             QStringLiteral("SQLite-Datenbanken (*.db *.sqlite *.sqlite3);;Alle Dateien (*)"));
    QCOMPARE(last_request().title, QStringLiteral("Fehler beim Öffnen"));
    QCOMPARE(last_request().icon, QMessageBox::Critical);
    QVERIFY2(last_request().text.startsWith(text), qPrintable(last_request().text));
    QVERIFY(_win->db().is_open());
    QCOMPARE(_win->db().filename(), QStringLiteral("old.db"));
    QCOMPARE(_win->db().get_tables(), QStringList{"t"});
    QCOMPARE(registry_keys(), (QStringList{"datasheet_t", "sql_1", "qbe_1"}));
    // The dirty views were neither asked nor saved, so they are still dirty.
    QVERIFY(sql->dirty && design->dirty);
    QCOMPARE(_win->windowTitle(), QStringLiteral("Kalvento 0.9b – old.db"));
    QCOMPARE(_win->sidebar()->group_tables()->childCount(), 1);
    QVERIFY(window_action(QStringLiteral("act_close_db"))->isEnabled());
    // A file that failed to open is not added to the recent files.
    QVERIFY(!mru_list().contains(QFileInfo(path).absoluteFilePath()));
}

void TestMainWindow::close_database_prompts_dirty_views_data()
{
    QTest::addColumn<QVariant>("reply");
    QTest::addColumn<bool>("save_result");
    QTest::addColumn<bool>("closed");
    // Index 2 is "Abbrechen"; an invalid reply is Escape; index 0 saves and 1 discards.
    QTest::newRow("cancel") << QVariant(2) << true << false;
    QTest::newRow("escape") << QVariant() << true << false;
    QTest::newRow("save fails") << QVariant(0) << false << false;
    QTest::newRow("save ok") << QVariant(0) << true << true;
    QTest::newRow("discard") << QVariant(1) << true << true;
}

void TestMainWindow::close_database_prompts_dirty_views()
{
    QFETCH(QVariant, reply);
    QFETCH(bool, save_result);
    QFETCH(bool, closed);
    open_db(QStringLiteral("c.db"), {"CREATE TABLE Kunde (id INTEGER)"});
    // A clean view is not asked, so one request is expected in all rows.
    add_view(QStringLiteral("sql_q"), QStringLiteral("  q"));  // clean: not asked
    FakeView* design = add_view(QStringLiteral("design_Kunde"), QStringLiteral("🔧  Kunde"));
    design->dirty = true;
    design->save_result = save_result;
    if (reply.isValid())
        dialog_seam::push_reply(reply);
    else
        dialog_seam::push_handler([](const dialog_seam::Request&) { return QVariant(); });
    window_action(QStringLiteral("act_close_db"))->trigger();
    // Only the dirty design view produced a question.
    QCOMPARE(dialog_seam::requests().size(), 1);
    QCOMPARE(last_request().title, QStringLiteral("Ungespeicherte Änderungen"));
    QCOMPARE(last_request().text,
             QStringLiteral("Die Entwurfsansicht hat ungespeicherte Änderungen.\n\nTab: 🔧  Kunde"));
    // The database is closed exactly when the question was answered with a save that worked or a
    // discard.
    QCOMPARE(!_win->db().is_open(), closed);
    if (closed) {
        QCOMPARE(registry_keys(), QStringList{"welcome"});
        QCOMPARE(_win->windowTitle(), QStringLiteral("Kalvento 0.9b"));
        QCOMPARE(_win->sidebar()->group_tables()->childCount(), 0);
        // Save-as needs an open database and is disabled after closing.
        QVERIFY(!window_action(QStringLiteral("act_save_as_db"))->isEnabled());
    } else {
        // On cancel or failed save both tabs stay in their order.
        QCOMPARE(registry_keys(), (QStringList{"sql_q", "design_Kunde"}));
    }
}

void TestMainWindow::save_as_suffix_and_tabs_stay_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("file");
    // Save-as keeps ".sqlite" in any letter case and ".sqlite3"; any other suffix gets ".db"
    // appended, for example "kopie.txt" becomes "kopie.txt.db".
    QTest::newRow("sqlite any case") << "kopie.SQLite" << "kopie.SQLite";
    QTest::newRow("sqlite3") << "kopie.sqlite3" << "kopie.sqlite3";
    QTest::newRow("other suffix") << "kopie.txt" << "kopie.txt.db";
    QTest::newRow("none") << "kopie" << "kopie.db";
}

void TestMainWindow::save_as_suffix_and_tabs_stay()
{
    QFETCH(QString, typed);
    QFETCH(QString, file);
    open_db(QStringLiteral("orig.db"), {"CREATE TABLE t (x)", "INSERT INTO t VALUES (42)"});
    FakeView* design = add_view(QStringLiteral("design_t"), QStringLiteral("🔧  t"));
    design->dirty = true;  // no prompt: the tabs go on with the copy
    dialog_seam::push_reply(_dir->filePath(typed));
    window_action(QStringLiteral("act_save_as_db"))->trigger();
    QCOMPARE(dialog_seam::requests().size(), 1);
    QCOMPARE(last_request().title, QStringLiteral("Datenbank speichern unter"));
    QVERIFY(last_request().dir.endsWith(QStringLiteral("/orig.db")));
    QCOMPARE(_win->db().filename(), file);
    // The copy holds the data of the original, proving the tabs now work on the copied file.
    QCOMPARE(_win->db().fetch_one(QStringLiteral("SELECT x FROM t"))->values().at(0).to_int(), 42);
    QCOMPARE(_win->windowTitle(), QStringLiteral("Kalvento 0.9b – ") + file);
    QCOMPARE(registry_keys(), QStringList{"design_t"});
    QCOMPARE(_win->statusBar()->currentMessage(), QStringLiteral("Datenbank als «%1» gespeichert.").arg(file));
    // The copy becomes the newest entry of the recent files.
    QCOMPARE(QFileInfo(mru_list().first()).fileName(), file);
}

void TestMainWindow::save_as_refuses_open_file_and_asks_for_completed_name()
{
    open_db(QStringLiteral("orig.db"), {"CREATE TABLE t (x)", "INSERT INTO t VALUES (1)"});
    // Choosing the open file itself as target is refused with an error box.
    dialog_seam::push_reply(_win->db().filepath());
    dialog_seam::push_reply(int(QMessageBox::Ok));
    window_action(QStringLiteral("act_save_as_db"))->trigger();
    QCOMPARE(last_request().title, QStringLiteral("Fehler beim Speichern"));
    QCOMPARE(_win->db().filename(), QStringLiteral("orig.db"));
    // The data is unchanged after the refusal.
    QCOMPARE(_win->db().fetch_one(QStringLiteral("SELECT COUNT(*) FROM t"))->values().at(0).to_int(), 1);

    // "ziel" completes to an existing "ziel.db": asked again; "No" keeps it.
    const QString target = make_db(QStringLiteral("ziel.db"), {"CREATE TABLE keep (x)"});
    dialog_seam::clear();
    // "ziel" completes to ziel.db, which exists, so the replace question comes next.
    dialog_seam::push_reply(_dir->filePath(QStringLiteral("ziel")));
    dialog_seam::push_reply(ui_test::NEIN);
    window_action(QStringLiteral("act_save_as_db"))->trigger();
    QCOMPARE(last_request().title, QStringLiteral("Datei existiert bereits"));
    QCOMPARE(_win->db().filename(), QStringLiteral("orig.db"));

    // "Yes" replaces the file and its side files.
    QFile journal(target + QStringLiteral("-journal"));
    QVERIFY(journal.open(QIODevice::WriteOnly));
    journal.write("stale");
    journal.close();
    dialog_seam::push_reply(_dir->filePath(QStringLiteral("ziel")));
    // "Ja" replaces ziel.db with the copy, and the stale journal beside it is removed.
    dialog_seam::push_reply(ui_test::JA);
    window_action(QStringLiteral("act_save_as_db"))->trigger();
    QCOMPARE(_win->db().filename(), QStringLiteral("ziel.db"));
    QCOMPARE(_win->db().get_tables(), QStringList{"t"});
    QVERIFY(!QFileInfo::exists(target + QStringLiteral("-journal")));
}

void TestMainWindow::failed_save_as_keeps_the_file_it_would_replace()
{
    // A 50000-byte blob makes the copy larger than the space limit set below.
    open_db(QStringLiteral("orig.db"), {"CREATE TABLE t (x)", "INSERT INTO t VALUES (randomblob(50000))"});
    const QString target = make_db(QStringLiteral("ziel.db"), {"CREATE TABLE keep (x)"});
    dialog_seam::push_reply(target);
    dialog_seam::push_reply(int(QMessageBox::Ok));
    // Limits the space the file replacement may use to 10000 bytes so the copy fails partway.
    file_replacement_testing::limit_space(10000);
    window_action(QStringLiteral("act_save_as_db"))->trigger();
    // Set back before any check, since a failing QCOMPARE returns from the test and would
    // otherwise leave the limit in place.
    file_replacement_testing::limit_space(-1);
    QCOMPARE(last_request().title, QStringLiteral("Fehler beim Speichern"));
    QVERIFY2(last_request().text.contains(QStringLiteral("nicht genug freier Speicherplatz")), qPrintable(last_request().text));
    QCOMPARE(_win->db().filename(), QStringLiteral("orig.db"));
    DatabaseManager check;
    check.open(target);
    // The file that would have been replaced still holds its own table.
    QCOMPARE(check.get_tables(), QStringList{"keep"});
}

void TestMainWindow::save_as_dialog_keeps_the_database_locks()
{
    using namespace file_dialog_locks;
    open_db(QStringLiteral("orig.db"), {"CREATE TABLE t (x)", "INSERT INTO t VALUES (1)"});
    const QString path = _win->db().filepath();
    // Records the locks the open database holds, to compare them with the locks while the dialog
    // is open.
    const HeldLocks before = held_locks(path);
    QVERIFY2(before.db || before.shm, "the open database holds no lock to begin with");
    // The dialog that the command asks for, shown for real; then cancelled.
    std::optional<HeldLocks> showing;
    // The handler shows the real dialog, samples the locks while it is open, then returns an empty
    // string, which counts as cancel.
    dialog_seam::push_handler([&](const dialog_seam::Request& request) {
        showing = show_file_dialog(request, QFileInfo(path).absolutePath(), path);
        return QVariant(QString());
    });
    window_action(QStringLiteral("act_save_as_db"))->trigger();
    QCOMPARE(last_request().dir, path);  // started on the open file's own name
    QVERIFY(showing);
    // Showing the dialog must neither drop nor add locks on the database file.
    QCOMPARE(*showing, before);
    QCOMPARE(held_locks(path), before);
    QCOMPARE(_win->db().filepath(), path);
}

// The dialogs of the file menu, as the menu opens them: the open database and its
// write-ahead log can be neither deleted (Entf, context menu) nor renamed (F2) there.
void TestMainWindow::menu_file_dialogs_leave_the_open_database_alone_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("saving");
    QTest::newRow("open") << "act_open_db" << false;
    QTest::newRow("new") << "act_new_db" << true;
    QTest::newRow("save as") << "act_save_as_db" << true;
    QTest::newRow("sql dump") << "act_sql_dump" << true;
}
void TestMainWindow::menu_file_dialogs_leave_the_open_database_alone()
{
    QFETCH(QString, action);
    QFETCH(bool, saving);
    open_db(QStringLiteral("orig.db"), {"CREATE TABLE t (x)", "INSERT INTO t VALUES (1)"});
    const QString path = _win->db().filepath();
    const QString folder = QFileInfo(path).absolutePath();
    const QString wal = path + QStringLiteral("-wal");
    QVERIFY(QFileInfo::exists(wal));
    // Records what was asked and what happened to each file in the dialog.
    std::optional<dialog_seam::Request> asked;
    QList<file_dialog_locks::EntryChanges> changes;
    dialog_seam::push_handler([&](const dialog_seam::Request& request) {
        asked = request;
        // Tries to delete and rename both the database and its WAL file inside the dialog the
        // command opens.
        for (const QString& entry : {path, wal}) changes << file_dialog_locks::try_to_change(request, folder, entry);
        return QVariant(QString());
    });
    window_action(action)->trigger();
    QVERIFY(asked);
    // Only the open command uses an open dialog; the others save a file.
    QCOMPARE(asked->kind, saving ? dialog_seam::Kind::SaveFile : dialog_seam::Kind::OpenFile);
    QCOMPARE(changes.size(), 2);
    for (const file_dialog_locks::EntryChanges& entry : changes) {
        // Each entry is listed but protected from change and still present afterwards.
        QVERIFY(entry.listed);
        QVERIFY(entry.protected_);
        QVERIFY(!entry.editable);
        QVERIFY(entry.still_there);
    }
    QVERIFY(QFileInfo::exists(path));
    QVERIFY(QFileInfo::exists(wal));
    QCOMPARE(_win->db().filepath(), path);
    QCOMPARE(_win->db().get_tables(), QStringList{"t"});
}

void TestMainWindow::standard_dialogs_speak_german()
{
    // File dialogs: German labels where the toolkit shows its own dialog.
    dialog_seam::push_reply(QString());
    window_action(QStringLiteral("act_new_db"))->trigger();
    // The dialog is built from the request as the seam would show it, to read its labels.
    std::unique_ptr<QFileDialog> save = dialog_seam::build_file_dialog(nullptr, last_request());
    QCOMPARE(save->windowTitle(), QStringLiteral("Neue Datenbank erstellen"));
    QCOMPARE(save->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(save->defaultSuffix(), QStringLiteral("db"));
    QCOMPARE(save->nameFilters(), (QStringList{"SQLite-Datenbanken (*.db)", "Alle Dateien (*)"}));
    QCOMPARE(save->labelText(QFileDialog::Accept), QStringLiteral("Speichern"));
    QCOMPARE(save->labelText(QFileDialog::Reject), QStringLiteral("Abbrechen"));
    QCOMPARE(save->labelText(QFileDialog::FileName), QStringLiteral("Dateiname:"));
    QCOMPARE(save->labelText(QFileDialog::FileType), QStringLiteral("Dateityp:"));
    QCOMPARE(save->labelText(QFileDialog::LookIn), QStringLiteral("Suchen in:"));
    // Open dialog: accept button "Öffnen" and only existing files may be chosen.
    dialog_seam::push_reply(QString());
    window_action(QStringLiteral("act_open_db"))->trigger();
    std::unique_ptr<QFileDialog> open = dialog_seam::build_file_dialog(nullptr, last_request());
    QCOMPARE(open->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(open->fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(open->labelText(QFileDialog::Accept), QStringLiteral("Öffnen"));

    // Text input: pre-filled, with "OK" and "Abbrechen".
    open_db(QStringLiteral("g.db"), {"CREATE TABLE t (x)"});
    _win->db().metadata().save_query(QStringLiteral("Umsatz"), QStringLiteral("SELECT x FROM t"));
    // An invalid reply cancels the rename, so only the request is kept.
    dialog_seam::push_reply(QVariant());
    emit _win->sidebar()->rename_query(QStringLiteral("Umsatz"));
    std::unique_ptr<QInputDialog> input = dialog_seam::build_input_dialog(nullptr, last_request());
    QCOMPARE(input->windowTitle(), QStringLiteral("Abfrage umbenennen"));
    QCOMPARE(input->labelText(), QStringLiteral("Neuer Name für Abfrage «Umsatz»:"));
    // The input starts with the current name.
    QCOMPARE(input->textValue(), QStringLiteral("Umsatz"));
    QCOMPARE(input->okButtonText(), QStringLiteral("OK"));
    QCOMPARE(input->cancelButtonText(), QStringLiteral("Abbrechen"));
    // Like the other prompts: at least 480 pixels wide, OK accepting and Abbrechen rejecting.
    QCOMPARE(input->minimumWidth(), 480);
    // The button box is made when the dialog is shown, so it is shown briefly to find it.
    input->show();
    const auto* input_buttons = input->findChild<QDialogButtonBox*>();
    QVERIFY(input_buttons);
    QCOMPARE(input_buttons->buttonRole(input_buttons->button(QDialogButtonBox::Ok)), QDialogButtonBox::AcceptRole);
    QCOMPARE(input_buttons->buttonRole(input_buttons->button(QDialogButtonBox::Cancel)), QDialogButtonBox::RejectRole);
    input->hide();
    // The view need not exist: the request is made and cancelled before the name is looked up.
    dialog_seam::push_reply(QVariant());
    emit _win->sidebar()->rename_view(QStringLiteral("v"));
    QCOMPARE(last_request().title, QStringLiteral("Ansicht umbenennen"));
    QCOMPARE(last_request().min_width, 480);

    // The yes/no question reads "Ja" and "Nein", "Nein" the default.
    make_db(QStringLiteral("ziel.db"));
    dialog_seam::push_reply(_dir->filePath(QStringLiteral("ziel")));
    dialog_seam::push_reply(ui_test::NEIN);
    window_action(QStringLiteral("act_save_as_db"))->trigger();
    QCOMPARE(last_request().title, QStringLiteral("Datei existiert bereits"));
    std::unique_ptr<QMessageBox> box = dialog_seam::build_message_box(nullptr, last_request());
    QStringList labels;
    for (QAbstractButton* b : box->buttons()) labels.append(b->text());
    // Sorted because the order of the buttons depends on the platform style.
    labels.sort();
    QCOMPARE(labels, (QStringList{"Ja", "Nein"}));
    QCOMPARE(box->defaultButton(), ui_test::button_labelled(box.get(), QStringLiteral("Nein")));
    QCOMPARE(dialog_seam::standard_button_text(QMessageBox::Cancel), QStringLiteral("Abbrechen"));
    QCOMPARE(dialog_seam::standard_button_text(QMessageBox::Ok), QStringLiteral("OK"));
}

void TestMainWindow::recent_files_list()
{
    // The menu is filled when it is about to show; with no entries it holds one disabled "(keine)"
    // item.
    emit window_child<QMenu>(QStringLiteral("mru_menu"))->aboutToShow();
    QCOMPARE(window_child<QMenu>(QStringLiteral("mru_menu"))->actions().size(), 1);
    QCOMPARE(window_child<QMenu>(QStringLiteral("mru_menu"))->actions().first()->text(), QStringLiteral("(keine)"));
    QVERIFY(!window_child<QMenu>(QStringLiteral("mru_menu"))->actions().first()->isEnabled());

    QStringList paths;
    // Nine databases opened in turn, db1 first.
    for (int i = 1; i <= 9; ++i) paths.append(make_db(QStringLiteral("db%1.db").arg(i)));
    for (const QString& p : paths) hook().open_db_path(p);
    QStringList expected;
    // The list keeps eight entries, newest first: db9 down to db2.
    for (int i = 8; i >= 1; --i) expected.append(QFileInfo(paths.at(i)).canonicalFilePath());
    QCOMPARE(mru_list(), expected);  // db1 dropped, newest first

    // Reopening moves the entry up without a duplicate.
    hook().open_db_path(paths.at(4));
    QCOMPARE(mru_list().first(), QFileInfo(paths.at(4)).canonicalFilePath());
    QCOMPARE(mru_list().size(), 8);
    QCOMPARE(mru_list().count(QFileInfo(paths.at(4)).canonicalFilePath()), 1);

    // Menu text: file name, two blanks, folder in parentheses; "&" shown as such.
    const QString amp = make_db(QStringLiteral("a&b.db"));
    // Opening a&b.db puts it first, ahead of db5.
    hook().open_db_path(amp);
    emit window_child<QMenu>(QStringLiteral("mru_menu"))->aboutToShow();
    QAction* first = window_child<QMenu>(QStringLiteral("mru_menu"))->actions().first();
    const QFileInfo info(QFileInfo(amp).canonicalFilePath());
    // The menu text doubles "&" so it is not read as an Alt marker; the folder uses native
    // separators.
    QCOMPARE(first->text(), QStringLiteral("a&&b.db  (%1)").arg(QDir::toNativeSeparators(info.absolutePath())));
    QCOMPARE(first->toolTip(), info.absoluteFilePath());
    // The second entry is db5, so triggering it opens db5.db.
    window_child<QMenu>(QStringLiteral("mru_menu"))->actions().at(1)->trigger();
    QCOMPARE(_win->db().filename(), QStringLiteral("db5.db"));

    // A single stored text counts as a list of one.
    QSettings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION).setValue(SETTINGS_KEY_MRU, paths.first());
    _win = std::make_unique<MainWindow>();
    QCOMPARE(mru_list(), QStringList{paths.first()});
}

void TestMainWindow::recent_file_that_vanished()
{
    const QString gone = make_db(QStringLiteral("gone.db"));
    hook().open_db_path(gone);
    window_action(QStringLiteral("act_close_db"))->trigger();
    QVERIFY(QFile::remove(gone));
    emit window_child<QMenu>(QStringLiteral("mru_menu"))->aboutToShow();
    // Ok answers the error box shown for the missing file.
    dialog_seam::push_reply(int(QMessageBox::Ok));
    // The entry still points to the removed file.
    window_child<QMenu>(QStringLiteral("mru_menu"))->actions().first()->trigger();
    QCOMPARE(last_request().title, QStringLiteral("Fehler beim Öffnen"));
    QVERIFY(last_request().text.startsWith(QStringLiteral("Datei nicht gefunden:\n")));
    QVERIFY(!_win->db().is_open());
    QCOMPARE(registry_keys(), QStringList{"welcome"});
    // The failed entry is kept, so the list still has its one entry.
    QCOMPARE(mru_list().size(), 1);  // stays in the list
    QVERIFY(window_action(QStringLiteral("act_new_db"))->isEnabled());
}

void TestMainWindow::window_close_asks_dirty_views_data()
{
    QTest::addColumn<QVariant>("reply");
    QTest::addColumn<bool>("save_result");
    QTest::addColumn<bool>("closes");
    QTest::newRow("cancel") << QVariant(2) << true << false;
    QTest::newRow("discard") << QVariant(1) << true << true;
    QTest::newRow("save ok") << QVariant(0) << true << true;
    QTest::newRow("save fails") << QVariant(0) << false << false;
}

void TestMainWindow::window_close_asks_dirty_views()
{
    QFETCH(QVariant, reply);
    QFETCH(bool, save_result);
    QFETCH(bool, closes);
    open_db(QStringLiteral("w.db"), {"CREATE TABLE t (x)"});
    // The insert stays pending; only the commit made when the window closes writes it to the file.
    _win->db().execute(QStringLiteral("INSERT INTO t VALUES (7)"));  // pending until the close commits
    FakeView* design = add_view(QStringLiteral("design_t"), QStringLiteral("🔧  t"));
    design->dirty = true;
    design->save_result = save_result;
    const QString path = _win->db().filepath();
    _win->show();
    // The reply answers the question about the dirty design view.
    dialog_seam::push_reply(reply);
    QCOMPARE(_win->close(), closes);
    QCOMPARE(_win->db().is_open(), !closes);
    // The geometry is stored only when the close went through.
    QCOMPARE(QSettings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION).contains(SETTINGS_KEY_GEOMETRY), closes);
    if (closes) {
        DatabaseManager check;
        check.open(path);
        // A fresh connection sees the row, so closing committed the pending insert.
        QCOMPARE(check.fetch_one(QStringLiteral("SELECT COUNT(*) FROM t"))->values().at(0).to_int(), 1);
    }
}

// ---- saved-query and view commands ----

void TestMainWindow::saved_query_copy_and_rename()
{
    open_db(QStringLiteral("sq.db"), {"CREATE TABLE t (x)"});
    _win->db().metadata().save_query(QStringLiteral("Umsatz"), QStringLiteral("SELECT * FROM t"));
    // "umsatz_1" exists in other letter case, so copying "Umsatz" skips _1 and proposes
    // "Umsatz_2"; the next copy gives "Umsatz_3".
    _win->db().metadata().save_query(QStringLiteral("umsatz_1"), QStringLiteral("SELECT 1"));
    emit _win->sidebar()->copy_query(QStringLiteral("Umsatz"));
    QVERIFY(query_by_name(QStringLiteral("Umsatz_2")));
    emit _win->sidebar()->copy_query(QStringLiteral("Umsatz"));
    QVERIFY(query_by_name(QStringLiteral("Umsatz_3")));
    QCOMPARE(_win->statusBar()->currentMessage(), QStringLiteral("Abfrage «Umsatz» als «Umsatz_3» kopiert."));
    // Four queries: Umsatz, umsatz_1, Umsatz_2 and Umsatz_3.
    QCOMPARE(_win->sidebar()->group_queries()->childCount(), 4);
    // A typed "%1" stays what it is in the proposed name.
    _win->db().metadata().save_query(QStringLiteral("Rabatt %1"), QStringLiteral("SELECT 1"));
    emit _win->sidebar()->copy_query(QStringLiteral("Rabatt %1"));
    // The "%1" in the name is kept as typed when the suffix is added, not replaced by the number.
    QVERIFY(query_by_name(QStringLiteral("Rabatt %1_1")));
    _win->db().metadata().delete_query(QStringLiteral("Rabatt %1_1"));
    _win->db().metadata().delete_query(QStringLiteral("Rabatt %1"));
    // The two extra queries are removed and the sidebar refreshed so later counts are not
    // affected.
    _win->sidebar()->refresh();

    // Renaming to the own name does nothing; to another query's name is refused.
    dialog_seam::push_reply(QStringLiteral("Umsatz"));
    emit _win->sidebar()->rename_query(QStringLiteral("Umsatz"));
    // Renaming to the own name ends after the input: one request, no box.
    QCOMPARE(dialog_seam::requests().size(), 1);
    dialog_seam::push_reply(QStringLiteral("Umsatz_2"));
    // Second reply answers the refusal box.
    dialog_seam::push_reply(int(QMessageBox::Ok));
    emit _win->sidebar()->rename_query(QStringLiteral("Umsatz"));
    QCOMPARE(last_request().title, QStringLiteral("Name vergeben"));
    QVERIFY(query_by_name(QStringLiteral("Umsatz")));

    // Copy as SQL proposes sql_{name}_1 and stores no design state.
    _win->db().metadata().save_query(QStringLiteral("Top"), QStringLiteral("SELECT x FROM t"), QStringLiteral("{}"));
    // The handler accepts the proposed name, which is the first item of the request.
    dialog_seam::push_handler([](const dialog_seam::Request& r) { return r.items.value(0); });
    emit _win->sidebar()->copy_query_as_sql(QStringLiteral("Top"));
    QCOMPARE(last_request().items.value(0), QStringLiteral("sql_Top_1"));
    const auto copy = query_by_name(QStringLiteral("sql_Top_1"));
    QVERIFY(copy);
    QCOMPARE(copy->sql, QStringLiteral("SELECT x FROM t"));
    // A copy as SQL stores either no design state or an empty one.
    QVERIFY(!copy->qbe_state || copy->qbe_state->isEmpty());
}

void TestMainWindow::view_rename_checks_and_removes_tab()
{
    open_db(QStringLiteral("v.db"), {"CREATE TABLE t (x)", "CREATE VIEW v AS SELECT x FROM t"});
    emit _win->sidebar()->open_view(QStringLiteral("v"));
    QWidget* sheet = tab_for_key(QStringLiteral("view_v"));
    QVERIFY(sheet);
    // Views open in a tab keyed "view_" plus the name.
    QCOMPARE(tab_title(sheet), QStringLiteral("  🔎 v"));

    // A name starting with a digit is refused as holding invalid characters.
    dialog_seam::push_reply(QStringLiteral("1v"));
    dialog_seam::push_reply(int(QMessageBox::Ok));
    emit _win->sidebar()->rename_view(QStringLiteral("v"));
    QCOMPARE(last_request().title, QStringLiteral("Ungültiger Name"));
    QCOMPARE(last_request().text, QStringLiteral("Der Name enthält ungültige Zeichen."));

    // "T" clashes with table "t", so the comparison ignores letter case.
    dialog_seam::push_reply(QStringLiteral("T"));
    dialog_seam::push_reply(int(QMessageBox::Ok));
    emit _win->sidebar()->rename_view(QStringLiteral("v"));
    QCOMPARE(last_request().title, QStringLiteral("Name bereits vergeben"));
    QVERIFY(last_request().text.contains(QStringLiteral("eine Tabelle")));

    // The name of a saved query's view would hide the view among the program's own objects.
    dialog_seam::push_reply(QStringLiteral("__view_kunden"));
    dialog_seam::push_reply(int(QMessageBox::Ok));
    emit _win->sidebar()->rename_view(QStringLiteral("v"));
    QCOMPARE(last_request().title, QStringLiteral("Ungültiger Name"));
    QVERIFY2(last_request().text.contains(QStringLiteral("reserviert")), qPrintable(last_request().text));
    QCOMPARE(_win->db().get_user_views(), QStringList{"v"});

    FakeView* editor = add_view(QStringLiteral("sql_a"), QStringLiteral("  a"), QStringLiteral("sql"));
    // The spaces are trimmed, so the view is renamed to "kunden".
    dialog_seam::push_reply(QStringLiteral(" kunden "));
    emit _win->sidebar()->rename_view(QStringLiteral("v"));
    // Renaming the view closes its tab; the editor stays.
    QVERIFY(!tab_for_key(QStringLiteral("view_v")));
    QCOMPARE(registry_keys(), QStringList{"sql_a"});
    // The editor got its completions refreshed, so the rename ran the schema fan-out.
    QCOMPARE(_log, QStringList{"sql.completions"});  // schema fan-out ran
    QCOMPARE(_win->sidebar()->group_views()->child(0)->data(0, Sidebar::NAME_ROLE).toString(),
             QStringLiteral("kunden"));
    Q_UNUSED(editor);

    emit _win->sidebar()->delete_view(QStringLiteral("kunden"));
    QCOMPARE(_win->sidebar()->group_views()->childCount(), 0);
    QCOMPARE(_win->statusBar()->currentMessage(), QStringLiteral("Ansicht «kunden» gelöscht."));
}

void TestMainWindow::view_commands_without_open_tab_leave_tab_area_empty()
{
    // With no tab for the view, renaming and deleting it must not bring back the start page.
    open_db(QStringLiteral("v.db"), {"CREATE TABLE t (x)", "CREATE VIEW v AS SELECT x FROM t"});
    QVERIFY(registry_keys().isEmpty());
    dialog_seam::push_reply(QStringLiteral("w"));
    emit _win->sidebar()->rename_view(QStringLiteral("v"));
    QCOMPARE(_win->statusBar()->currentMessage(), QStringLiteral("Ansicht in «w» umbenannt."));
    QVERIFY(registry_keys().isEmpty());
    emit _win->sidebar()->delete_view(QStringLiteral("w"));
    QCOMPARE(_win->statusBar()->currentMessage(), QStringLiteral("Ansicht «w» gelöscht."));
    QVERIFY(registry_keys().isEmpty());
    QCOMPARE(_win->tabs()->count(), 0);
}

void TestMainWindow::sql_dump_and_database_info()
{
    open_db(QStringLiteral("schule.v2.db"), {"CREATE TABLE Klasse (id INTEGER PRIMARY KEY, name TEXT)",
                                             "INSERT INTO Klasse (name) VALUES ('10a')"});
    // Commit so the dump sees the inserted row.
    _win->db().commit();
    // The handler writes the dump into the proposed folder under the name dump.sql.
    dialog_seam::push_handler([](const dialog_seam::Request& r) {
        return QFileInfo(r.dir).absolutePath() + QStringLiteral("/dump.sql");
    });
    window_action(QStringLiteral("act_sql_dump"))->trigger();
    QCOMPARE(last_request().title, QStringLiteral("SQL-Dump exportieren"));
    // Proposed: the file name without its last suffix, in the database's folder.
    QCOMPARE(QFileInfo(last_request().dir).fileName(), QStringLiteral("schule.v2_dump.sql"));
    QCOMPARE(QFileInfo(QFileInfo(last_request().dir).absolutePath()).canonicalFilePath(),
             QFileInfo(_dir->path()).canonicalFilePath());
    QFile dump(_dir->filePath(QStringLiteral("dump.sql")));
    QVERIFY(dump.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(dump.readAll());
    QVERIFY(text.contains(QStringLiteral("CREATE TABLE")));
    QVERIFY(text.contains(QStringLiteral("'10a'")));
    QCOMPARE(_win->statusBar()->currentMessage(), QStringLiteral("SQL-Dump exportiert: dump.sql"));

    // Accepted closes the info dialog.
    dialog_seam::push_reply(int(QDialog::Accepted));
    window_action(QStringLiteral("act_db_info"))->trigger();
    QCOMPARE(last_request().kind, dialog_seam::Kind::Dialog);
    QCOMPARE(last_request().title, QStringLiteral("Datenbank-Info"));
}

void TestMainWindow::saved_query_export_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("format");
    // A row has either file_text or box set, never both.
    QTest::addColumn<QString>("file_text");  // expected file content; empty: no file
    QTest::addColumn<QString>("box");        // title of the box shown instead; empty: none
    // Trailing blanks and repeated semicolons are reduced to a single ";" and a newline.
    QTest::newRow("sql trailing semicolons") << "SELECT * FROM t ;; \n" << "sql" << "SELECT * FROM t;\n" << "";
    // The CSV starts with a byte order mark, separates by ";" and ends lines with CR LF; the
    // "Punkt" choice gives 2.5.
    QTest::newRow("csv point") << "SELECT x, y FROM t ORDER BY x" << "csv"
                               << QStringLiteral("\uFEFFx;y\r\n1;2.5\r\n") << "";
    QTest::newRow("empty sql") << "   " << "csv" << "" << "Keine Abfrage";
    // Statements that write, change settings, open a transaction or attach a file are refused
    // before they run.
    QTest::newRow("writing statement not run") << "DELETE FROM t" << "csv" << "" << "Keine lesende Abfrage";
    QTest::newRow("WITH … DELETE not run") << "WITH d AS (SELECT 1) DELETE FROM t" << "xlsx" << ""
                                          << "Keine lesende Abfrage";
    QTest::newRow("setting pragma not run") << "PRAGMA user_version = 7" << "csv" << "" << "Keine lesende Abfrage";
    QTest::newRow("transaction not opened") << "BEGIN" << "csv" << "" << "Keine lesende Abfrage";
    QTest::newRow("attach not run") << "ATTACH '%DIR%/att.db' AS att" << "csv" << "" << "Keine lesende Abfrage";
    // Reading through another saved query's name works, since each saved query has a view of its
    // own.
    QTest::newRow("reads through a saved query") << "SELECT y FROM \"Basis\"" << "csv"
                                                 << QStringLiteral("\uFEFFy\r\n2.5\r\n") << "";
    QTest::newRow("failing query") << "SELECT nix FROM t" << "xlsx" << "" << "Exportfehler";
}

void TestMainWindow::saved_query_export()
{
    QFETCH(QString, sql);
    QFETCH(QString, format);
    QFETCH(QString, file_text);
    QFETCH(QString, box);
    open_db(QStringLiteral("e.db"), {"CREATE TABLE t (x INTEGER, y REAL)", "INSERT INTO t VALUES (1, 2.5)"});
    _win->db().commit();
    _win->db().metadata().save_query(QStringLiteral("Basis"), QStringLiteral("SELECT x, y FROM t"));
    // %DIR% is replaced with the test folder so ATTACH names a real path.
    _win->db().metadata().save_query(QStringLiteral("Q"), QString(sql).replace(QStringLiteral("%DIR%"), _dir->path()));
    const QString path = _dir->filePath(QStringLiteral("out.") + format);
    if (box.isEmpty()) {
        // The file dialog reply; for CSV a second handler then chooses the decimal format button.
        dialog_seam::push_reply(path);
        if (format == QStringLiteral("csv"))
            dialog_seam::push_handler(ui_test::choose_button(QStringLiteral("International (Punkt)")));
    } else {
        dialog_seam::push_reply(int(QMessageBox::Ok));
    }
    emit _win->sidebar()->export_query(QStringLiteral("Q"), format);
    if (!box.isEmpty()) {
        QCOMPARE(last_request().title, box);
        QVERIFY(!QFileInfo::exists(path));
        // Nothing ran: no row, setting, transaction or file changed.
        QCOMPARE(_win->db().fetch_one(QStringLiteral("SELECT COUNT(*) FROM t"))->values().at(0).to_int(), 1);
        QCOMPARE(_win->db().fetch_one(QStringLiteral("PRAGMA user_version"))->values().at(0).to_int(), 0);
        QVERIFY(!_win->db().in_transaction());
        // The file ATTACH would create does not exist, so the statement did not run.
        QVERIFY(!QFileInfo::exists(_dir->filePath(QStringLiteral("att.db"))));
        return;
    }
    // The proposed file is named after the query with the chosen suffix.
    QCOMPARE(QFileInfo(dialog_seam::requests().first().dir).fileName(), QStringLiteral("Q.") + format);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), file_text.toUtf8());
    QCOMPARE(_win->statusBar()->currentMessage(), QStringLiteral("Export gespeichert: out.") + format);
}

void TestMainWindow::saved_query_export_to_unwritable_folder()
{
    open_db(QStringLiteral("w.db"), {"CREATE TABLE t (x)", "INSERT INTO t VALUES (1)"});
    _win->db().commit();
    _win->db().metadata().save_query(QStringLiteral("Q"), QStringLiteral("SELECT x FROM t"));
    // A folder that cannot be written: its parent is a file.
    const QString blocker = make_db(QStringLiteral("blocker"));
    for (const QString& format : {QStringLiteral("sql"), QStringLiteral("csv"), QStringLiteral("xlsx")}) {
        dialog_seam::clear();
        // The message is cleared before each format so an old success message can't hide a missing
        // one.
        _win->statusBar()->clearMessage();
        const QString path = blocker + QStringLiteral("/sub/q.") + format;
        dialog_seam::push_reply(path);
        if (format == QStringLiteral("csv"))
            dialog_seam::push_handler(ui_test::choose_button(QStringLiteral("Deutsch (Komma)")));
        dialog_seam::push_reply(int(QMessageBox::Ok));
        emit _win->sidebar()->export_query(QStringLiteral("Q"), format);
        QCOMPARE(last_request().icon, QMessageBox::Critical);
        QCOMPARE(last_request().title, QStringLiteral("Exportfehler"));
        QVERIFY(!last_request().text.isEmpty());
        // The failure leaves no partial file and shows no success message.
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(_win->statusBar()->currentMessage().isEmpty());
    }
}

void TestMainWindow::saved_query_names_never_replace_another_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("typed");
    // The " TOP " row checks that spaces are trimmed and letter case ignored when names are
    // compared.
    QTest::newRow("rename to another query") << "rename" << "Umsatz" << "Top";
    QTest::newRow("rename to another query in other case") << "rename" << "Umsatz" << " TOP ";
    QTest::newRow("copy as SQL to a taken name") << "copy_sql" << "Top" << "Umsatz";
    QTest::newRow("copy as SQL to a taken name in other case") << "copy_sql" << "Top" << "umsatz";
    QTest::newRow("copy as SQL onto itself") << "copy_sql" << "Top" << "Top";
    // The adopt rows take view v over query v and view w over query W.
    QTest::newRow("adopt over a query") << "adopt" << "v" << "";
    QTest::newRow("adopt over a query in other case") << "adopt" << "w" << "";
}

void TestMainWindow::saved_query_names_never_replace_another()
{
    QFETCH(QString, command);
    QFETCH(QString, object);
    QFETCH(QString, typed);
    open_db(QStringLiteral("names.db"), {"CREATE TABLE t (x)", "INSERT INTO t VALUES (1)", "INSERT INTO t VALUES (2)"});
    DatabaseManager& db = _win->db();
    db.commit();
    db.metadata().save_query(QStringLiteral("Umsatz"), QStringLiteral("SELECT x FROM t"));
    db.metadata().save_query(QStringLiteral("Top"), QStringLiteral("SELECT x FROM t WHERE x > 1"),
                             QStringLiteral("{}"));
    db.metadata().save_query(QStringLiteral("v"), QStringLiteral("SELECT 42"));
    db.metadata().save_query(QStringLiteral("W"), QStringLiteral("SELECT 43"));
    // Views made after the queries of the same names (as SQL written elsewhere may do).
    db.execute(QStringLiteral("CREATE VIEW v AS SELECT x FROM t"));
    db.execute(QStringLiteral("CREATE VIEW w AS SELECT x FROM t"));
    _win->sidebar()->refresh();
    // Text form of every query: name, SQL and design state ("-" when none), compared before and
    // after.
    const auto snapshot = [&db] {
        QStringList out;
        for (const SavedQuery& q : db.metadata().get_saved_queries()) out.append(q.name + u'|' + q.sql + u'|' + q.qbe_state.value_or("-"));
        return out;
    };
    const QStringList before = snapshot();

    // Typed names answer the input; adopt asks for no name, so only the box reply is queued.
    if (!typed.isEmpty()) dialog_seam::push_reply(typed);
    dialog_seam::push_reply(int(QMessageBox::Ok));
    const QString entry = command == QStringLiteral("rename")     ? QStringLiteral("✏️  Umbenennen…")
                          : command == QStringLiteral("copy_sql") ? QStringLiteral("✎  Als SQL-Abfrage kopieren")
                                                                  : QStringLiteral("📥  Als Abfrage übernehmen");
    QTreeWidgetItem* group =
        command == QStringLiteral("adopt") ? _win->sidebar()->group_views() : _win->sidebar()->group_queries();
    QTreeWidgetItem* item = nullptr;
    for (int i = 0; i < group->childCount(); ++i)
        if (group->child(i)->data(0, Sidebar::NAME_ROLE).toString() == object) item = group->child(i);
    QVERIFY(item);
    // The context menu is built through the sidebar's hook, as a right click would build it.
    std::unique_ptr<QMenu> menu(Sidebar::TestHook(*_win->sidebar()).context_menu(item, _win.get()));
    QAction* action = find_action(menu->actions(), [&](const QAction* a) { return a->text() == entry; });
    QVERIFY(action);
    action->trigger();

    QCOMPARE(last_request().icon, QMessageBox::Warning);
    QCOMPARE(last_request().title, QStringLiteral("Name vergeben"));
    QCOMPARE(last_request().text, QStringLiteral("Eine Abfrage mit diesem Namen existiert bereits."));
    // Nothing changed: no query was renamed, copied or replaced.
    QCOMPARE(snapshot(), before);
    // Every query still reads through its own view.
    const auto count = [&db](const QString& query) {
        // Counts rows through the query's own view.
        return db.fetch_one(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(query))->values().at(0).to_int();
    };
    QCOMPARE(count(QStringLiteral("Umsatz")), 2);
    QCOMPARE(count(QStringLiteral("Top")), 1);
    QCOMPARE(db.fetch_one(QStringLiteral("SELECT * FROM \"W\""))->values().at(0).to_int(), 43);
}

void TestMainWindow::saved_query_rename_in_other_letter_case_keeps_view()
{
    open_db(QStringLiteral("case.db"), {"CREATE TABLE t (x)", "INSERT INTO t VALUES (1)", "INSERT INTO t VALUES (2)"});
    DatabaseManager& db = _win->db();
    db.commit();
    db.metadata().save_query(QStringLiteral("Umsatz"), QStringLiteral("SELECT x FROM t"));
    // Only the letter case changes: the name is not seen as taken by itself.
    dialog_seam::push_reply(QStringLiteral("umsatz"));
    emit _win->sidebar()->rename_query(QStringLiteral("Umsatz"));
    QCOMPARE(dialog_seam::requests().size(), 1);
    QCOMPARE(_win->statusBar()->currentMessage(), QStringLiteral("Abfrage in «umsatz» umbenannt."));
    QVERIFY(!query_by_name(QStringLiteral("Umsatz")));
    QVERIFY(query_by_name(QStringLiteral("umsatz")));
    // The view is renamed with its query, so only the new view remains.
    QCOMPARE(db.get_query_views(), QStringList{"__view_umsatz"});
    QCOMPARE(db.fetch_one(QStringLiteral("SELECT COUNT(*) FROM \"umsatz\""))->values().at(0).to_int(), 2);
    QCOMPARE(_win->sidebar()->group_queries()->child(0)->data(0, Sidebar::NAME_ROLE).toString(),
             QStringLiteral("umsatz"));
}

void TestMainWindow::adopt_view_from_sidebar()
{
    open_db(QStringLiteral("adopt.db"), {"CREATE TABLE t (x)", "INSERT INTO t VALUES (1)",
                                         "CREATE VIEW v AS SELECT x FROM t WHERE x = 1"});
    QTreeWidgetItem* item = _win->sidebar()->group_views()->child(0);
    QVERIFY(item);
    std::unique_ptr<QMenu> menu(Sidebar::TestHook(*_win->sidebar()).context_menu(item, _win.get()));
    QAction* action = find_action(menu->actions(), [](const QAction* a) { return a->text() == "📥  Als Abfrage übernehmen"; });
    QVERIFY(action);
    action->trigger();
    // Adopting a view with a free name asks nothing.
    QVERIFY(dialog_seam::requests().isEmpty());
    const auto query = query_by_name(QStringLiteral("v"));
    QVERIFY(query);
    QCOMPARE(query->sql, QStringLiteral("SELECT x FROM t WHERE x = 1"));
    QCOMPARE(_win->statusBar()->currentMessage(), QStringLiteral("Ansicht «v» als Abfrage übernommen."));
    QCOMPARE(_win->sidebar()->group_queries()->childCount(), 1);
    QCOMPARE(_win->db().get_user_views(), QStringList{"v"});  // the view stays
}

void TestMainWindow::sidebar_query_and_view_entries_reach_commands()
{
    open_db(QStringLiteral("wiring.db"), {"CREATE TABLE t (x)", "INSERT INTO t VALUES (1)",
                                          "CREATE VIEW v AS SELECT x FROM t"});
    _win->db().metadata().save_query(QStringLiteral("Umsatz"), QStringLiteral("SELECT x FROM t"));
    _win->sidebar()->refresh();
    // Finds the sidebar entry by name, builds its context menu and triggers the entry with the
    // given text.
    const auto run = [this](QTreeWidgetItem* group, const QString& object, const QString& entry) {
        QTreeWidgetItem* item = nullptr;
        for (int i = 0; i < group->childCount(); ++i)
            if (group->child(i)->data(0, Sidebar::NAME_ROLE).toString() == object) item = group->child(i);
        QVERIFY2(item, qPrintable(object));
        std::unique_ptr<QMenu> menu(Sidebar::TestHook(*_win->sidebar()).context_menu(item, _win.get()));
        QAction* action = find_action(menu->actions(), [&](const QAction* a) { return a->text() == entry; });
        QVERIFY2(action, qPrintable(entry));
        action->trigger();
    };
    QTreeWidgetItem* queries = _win->sidebar()->group_queries();
    QTreeWidgetItem* views = _win->sidebar()->group_views();

    // Copy of "Umsatz" is "Umsatz_1", since no other query has that name yet.
    run(queries, QStringLiteral("Umsatz"), QStringLiteral("📑  Kopieren"));
    QVERIFY(query_by_name(QStringLiteral("Umsatz_1")));

    dialog_seam::push_reply(QStringLiteral("Absatz"));
    run(queries, QStringLiteral("Umsatz_1"), QStringLiteral("✏️  Umbenennen…"));
    QCOMPARE(last_request().title, QStringLiteral("Abfrage umbenennen"));
    QVERIFY(query_by_name(QStringLiteral("Absatz")));

    const QString sql_file = _dir->filePath(QStringLiteral("absatz.sql"));
    dialog_seam::push_reply(sql_file);
    run(queries, QStringLiteral("Absatz"), QStringLiteral("SQL…"));
    QCOMPARE(last_request().title, QStringLiteral("Abfrage als SQL exportieren"));
    QVERIFY(QFileInfo::exists(sql_file));

    // Reply 0 is the "Ja" button of the delete question.
    dialog_seam::push_reply(0);  // "Ja"
    run(queries, QStringLiteral("Absatz"), QStringLiteral("🗑  Abfrage löschen"));
    QCOMPARE(last_request().title, QStringLiteral("Abfrage löschen"));
    QVERIFY(!query_by_name(QStringLiteral("Absatz")));

    run(views, QStringLiteral("v"), QStringLiteral("🔎  Im SQL-Editor öffnen"));
    QVERIFY(tab_for_key(QStringLiteral("view_v")));

    dialog_seam::push_reply(QStringLiteral("v2"));
    // The entry text for renaming a view has three dots, unlike the query entry's ellipsis.
    run(views, QStringLiteral("v"), QStringLiteral("✏️  Umbenennen..."));
    QCOMPARE(last_request().title, QStringLiteral("Ansicht umbenennen"));
    QCOMPARE(_win->db().get_user_views(), QStringList{"v2"});
    QVERIFY(!tab_for_key(QStringLiteral("view_v")));

    dialog_seam::push_reply(0);
    run(views, QStringLiteral("v2"), QStringLiteral("🗑  Ansicht löschen"));
    QCOMPARE(last_request().title, QStringLiteral("Ansicht löschen"));
    QVERIFY(_win->db().get_user_views().isEmpty());
    QCOMPARE(_win->sidebar()->group_views()->childCount(), 0);
    // One query remains: "Umsatz"; its copy was renamed and then deleted.
    QCOMPARE(_win->sidebar()->group_queries()->childCount(), 1);
}

// ---- what every tab and menu shows ----

void TestMainWindow::query_tabs_carry_their_kinds_icon_data()
{
    // road names how the tab was reached; title is the text the current tab must show.
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("title");
    QTest::newRow("new SQL query") << "new sql" << "  🔍 SQL 1";
    QTest::newRow("new design") << "new qbe" << "  🎨 QBE 1";
    QTest::newRow("saved SQL query opened") << "open sql" << "  🔍 Liste";
    QTest::newRow("saved design opened") << "open qbe" << "  🎨 Entwurf";
    QTest::newRow("new SQL query saved") << "save sql" << "  🔍 Neu";
    QTest::newRow("open SQL query renamed") << "rename sql" << "  🔍 Anders";
    QTest::newRow("open design renamed") << "rename qbe" << "  🎨 Anders";
}

void TestMainWindow::query_tabs_carry_their_kinds_icon()
{
    QFETCH(QString, road);
    QFETCH(QString, title);
    open_db(QStringLiteral("icons.db"), {"CREATE TABLE t (x)"});
    _win->db().metadata().save_query(QStringLiteral("Liste"), QStringLiteral("SELECT x FROM t"));
    _win->db().metadata().save_query(QStringLiteral("Entwurf"), QStringLiteral("SELECT x FROM t"),
                                     QStringLiteral("{}"));
    _win->sidebar()->refresh();
    // Roads ending in "qbe" use the saved design "Entwurf", the others use "Liste".
    const QString saved = road.endsWith(QLatin1String("qbe")) ? QStringLiteral("Entwurf") : QStringLiteral("Liste");
    if (road.startsWith(QLatin1String("new sql")) || road == QLatin1String("save sql")) {
        emit _win->sidebar()->new_query_requested();
    } else if (road == QLatin1String("new qbe")) {
        emit _win->sidebar()->new_qbe_requested();
    } else {
        emit _win->sidebar()->open_query(saved);
    }
    if (road == QLatin1String("save sql")) {
        // The real SQL editor is used, so the title after saving comes from the window's own
        // wiring.
        auto* editor = qobject_cast<SqlEditorView*>(_win->tabs()->currentWidget());
        QVERIFY(editor);
        editor->set_sql(QStringLiteral("SELECT x FROM t"));
        // Reply "Neu" answers the name prompt shown when a new query is saved.
        dialog_seam::push_reply(QStringLiteral("Neu"));
        QVERIFY(editor->save_view());
    } else if (road.startsWith(QLatin1String("rename"))) {
        dialog_seam::push_reply(QStringLiteral("Anders"));
        emit _win->sidebar()->rename_query(saved);
    }
    QCOMPARE(_win->tabs()->tabText(_win->tabs()->currentIndex()), title);
}

// A fixed test screen of 1366 × 728 pixels, so that window sizes are known.
// Opening a file whose data pages are damaged says so in German and opens it for reading
// only: the program writes none of its tables into it.
void TestMainWindow::damaged_file_opens_for_reading_only()
{
    const QString path = _dir->filePath(QStringLiteral("kaputt.db"));
    // Writes a database whose data pages are damaged.
    test_db::write_damaged_database(path);
    // Ok answers the notice about the damaged file.
    dialog_seam::push_reply(int(QMessageBox::Ok));
    hook().open_db_path(path);
    QVERIFY(_win->db().is_open());
    QVERIFY(_win->db().is_read_only());
    QCOMPARE(last_request().title, QStringLiteral("Datenbank beschädigt"));
    QVERIFY2(last_request().text.startsWith(QStringLiteral("Die Datenbank „kaputt.db“ ist beschädigt: ")),
             qPrintable(last_request().text));
    // No object with the program's own name prefix was written into the file.
    QCOMPARE(test_db::scalar(_win->db(), QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE "
                                                        "'\\_\\_vantora\\_%' ESCAPE '\\'")),
             SqlValue(qint64(0)));
}

int main(int argc, char** argv)
{
    // The folder must live until the tests end, since the platform reads the config file from it.
    QTemporaryDir config_dir;
    const QString config = config_dir.filePath(QStringLiteral("screen.json"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly)) return 1;
    // One screen of 1366 × 728 at 96 dpi and scale 1, without window frames, so sizes and
    // positions can be compared exactly.
    f.write(R"({"synchronousWindowSystemEvents": true, "windowFrameMargins": false,
               "screens": [{"name": "test", "x": 0, "y": 0, "width": 1366, "height": 728,
                            "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    f.close();
    // Must be set before QApplication is made, since the platform plugin is chosen when it starts.
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    QApplication app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_main_window.moc"
