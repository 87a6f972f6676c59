#pragma once
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/tab_registry.h"
#include "common/path_history.h"

class DatabaseManager;
class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QSettings;
class QSplitter;
class QTabWidget;
class QToolButton;
class QVBoxLayout;
class QbeDesignerView;
class Sidebar;
class SqlEditorView;
class TabView;
class WorkerRegistry;
struct SavedQuery;
namespace import_detail {
class ImportWorker;
}

inline const QString APP_NAME = QStringLiteral("Kalvento");
// Settings store of the window and its keys (folder keys belong to PathHistory).
inline const QString SETTINGS_ORGANIZATION = QStringLiteral("Kalvento");
inline const QString SETTINGS_APPLICATION = QStringLiteral("MainWindow");
inline const QString SETTINGS_KEY_MRU = QStringLiteral("mru");
inline const QString SETTINGS_KEY_GEOMETRY = QStringLiteral("geometry");
inline const QString SETTINGS_KEY_WINDOW_STATE = QStringLiteral("windowState");
inline constexpr int MAX_MRU = 8;

// The program's one top-level window: menus, toolbar, sidebar beside the tab area,
// start page, status bar, and the registry of open tabs. It coordinates; the work of
// each command lives in the database layer and the views.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // --- construction and window events (main_window.cpp) ---
    explicit MainWindow(const StartupPathConfig& config = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    DatabaseManager& db() const { return *_db; }
    PathHistory& paths() const { return *_paths; }
    Sidebar* sidebar() const { return _sidebar; }
    QTabWidget* tabs() const { return _tabs; }

    // For tests only: the open views to drive, and the few commands that no menu entry,
    // button or sidebar signal reaches with the arguments a test needs.
    struct TestHook {
        explicit TestHook(MainWindow& window) : _window(window) {}
        const TabRegistry& tab_registry() const { return _window._tab_registry; }
        void add_tab(const QString& key, QWidget* widget, const QString& title)
        {
            _window._add_tab(key, widget, title);
        }
        bool remove_tab(const QString& key) { return _window._remove_tab(key); }
        void close_all_tabs() { _window._close_all_tabs(); }
        bool confirm_dirty_widget(QWidget* widget) { return _window._confirm_dirty_widget(widget); }
        // Wires a view's saved-query signal as the window wires its query views.
        template <typename View>
        void connect_query_saved(View* view, void (View::*saved)(const QString&))
        {
            QObject::connect(view, saved, &_window, &MainWindow::_on_query_saved);
        }
        void schema_changed(const QString& name) { _window._on_schema_changed(name); }
        void table_data_changed(const QString& table) { _window._on_table_data_changed(table); }
        void open_db_path(const QString& path) { _window._open_db_path(path); }
        void load_sample(const QString& key) { _window._on_load_sample(key); }
        bool import_running() const { return _window._import_running(); }
        std::pair<QString, QStringList> backup_files() const { return _window._backup_files(); }

    private:
        MainWindow& _window;
    };

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // --- frame: window, menus, toolbar, central area, start page, status bar (main_window_ui.cpp) ---
    void _setup_window();
    void _setup_menubar();
    void _setup_file_menu(QMenu* menu);
    void _setup_edit_menu(QMenu* menu);
    void _setup_view_menu(QMenu* menu);
    void _setup_help_menu(QMenu* menu);
    void _setup_toolbar();
    void _setup_central();
    void _setup_statusbar();
    void _restore_geometry();
    // Folder of the shipped files (icons, start.png).
    static QString _package_parent_dir();
    void _configure_tab_scroll_buttons();
    void _show_welcome();
    QWidget* _build_welcome_widget();
    // The start page's buttons: new, open, first steps, and one per sample database.
    void _add_welcome_commands(QWidget* column_widget, QVBoxLayout* column);
    void _update_statusbar(const QString& row_info = QString());
    void _update_ui_state();
    // A short message in the status bar's temporary area.
    void _show_status(const QString& text, int ms);

    // --- tab registry and view wiring (main_window_tabs.cpp) ---
    // Makes the tab of a registered key current; false when the key is not registered.
    bool _focus_tab(const QString& key);
    // Adds `widget` as a tab titled `title` (shown verbatim, "&" escaped), makes it current
    // and registers it under `key`.
    void _add_tab(const QString& key, QWidget* widget, const QString& title);
    // Removes a tab and its registry entry without a prompt; the view is deleted later.
    // False when no tab was registered under the key.
    bool _remove_tab(const QString& key);
    // Gives a registered view a new key (and optionally a new tab title).
    void _rekey_tab(QWidget* widget, const QString& new_key, const std::optional<QString>& title = std::nullopt);
    void _set_tab_title(QWidget* widget, const QString& title);
    // Registers a query tab under the key of its (new) saved name, so that one saved
    // query never has two tabs: another clean tab of that query is closed, a dirty one
    // moves to a new-query key.
    void _retarget_query_tab(QWidget* widget, const QString& kind, const QString& name, const QString& title);
    void _open_table_datasheet(const QString& table);
    void _open_table_design(const QString& table);
    void _on_open_schema();
    void _on_schema_changed(const QString& name);
    void _on_table_data_changed(const QString& table);
    std::optional<std::pair<QString, QString>> _dirty_widget_message(QWidget* widget) const;
    bool _save_dirty_widget(QWidget* widget);
    bool _confirm_dirty_widget(QWidget* widget);
    bool _confirm_all_dirty();
    void _close_all_tabs();
    // Ends every open view's live result (an SQL editor's unread rows): an active read
    // statement on the shared connection blocks DROP TABLE, a restore and closing.
    void _close_live_results();
    // Has every view but `running` finish its pending write (see TabView).
    void _finish_pending_writes(QWidget* running);
    void _on_close_tab(int index);

    // --- database file commands and recent files (main_window_files.cpp) ---
    void _on_new_db();
    void _on_load_sample(const QString& key);
    void _on_open_db();
    void _open_db_path(const QString& path);
    void _after_open();
    // Shows the closed state after the database went away: title, sidebar, commands, start page.
    void _show_closed_state();
    // After a failed new/open/save-as: show whatever the manager now holds.
    void _resync_window_state();
    // Closes the database; a final commit that failed is shown in a warning box.
    void _close_database();
    void _on_close_db();
    void _on_save_as_db();
    void _on_export_sql_dump();
    void _on_show_db_info();
    QStringList _mru_list() const;
    void _add_mru(const QString& path);
    void _populate_mru_menu();

    // --- import (main_window_import.cpp) ---
    void _on_import();
    // Counts an import worker as running until it reports; the window waits for it before
    // it ends.
    void _track_import_worker(import_detail::ImportWorker* worker);
    // While an import runs: an information box titled `title` ("Während ein Import läuft, "
    // and `what`), and true.
    bool _refuse_during_import(const QString& title, const QString& what);
    void _after_import(const QString& table);

    // --- snippets, theme, refresh, help (main_window_menus.cpp) ---
    void _configure_snippet_dirs(const QStringList& dirs);
    void _populate_snippets_menu();
    void _on_select_theme(const QString& key);
    void _update_theme_action();
    void _on_refresh();
    void _on_open_help(const std::optional<QString>& topic = std::nullopt);
    void _on_about();

    // --- SQL and designer queries (main_window_queries.cpp) ---
    void _on_new_query();
    // The wiring of an SQL editor tab: saved query, status messages, structure changes.
    void _connect_sql_editor(SqlEditorView* editor);
    // The wiring of a query designer tab, as every designer tab has it.
    void _connect_designer(QbeDesignerView* view);
    void _on_new_qbe();
    void _on_open_query(const QString& name);
    void _on_query_saved(const QString& name);
    std::optional<SavedQuery> _query_by_name(const QString& name);
    // Whether a saved query other than `except` has this name, ASCII case ignored (the
    // names of the queries' views are then one for SQLite).
    bool _query_name_taken(const QString& name, const QString& except = QString());
    // Warning "Name vergeben" of a saved-query name that is taken.
    void _show_query_name_taken();
    void _on_rename_query(const QString& old_name);
    void _on_copy_query(const QString& name);
    void _on_copy_query_as_sql(const QString& name);
    void _on_delete_query(const QString& name);
    void _on_export_query(const QString& name, const QString& format);
    // base_1, base_2, …: the first not among `existing` (ASCII case ignored).
    static QString _make_unique_name(const QString& base, const QStringList& existing);

    // --- database views (main_window_views.cpp) ---
    void _on_open_view(const QString& view);
    void _on_adopt_view(const QString& view);
    void _on_rename_view(const QString& old_name);
    void _on_delete_view(const QString& view);

    // --- table commands (main_window_tables.cpp) ---
    // Removes the "datasheet_" and "design_" tabs of a table without a prompt; the start
    // page comes back when that closed the last tab.
    void _remove_table_tabs(const QString& table);
    // On a database that can only be read: the note that nothing in it can be changed, and
    // true; a command that would first ask for a name refuses before it asks.
    bool _refuse_read_only();
    void _on_new_table();
    void _on_rename_table(const QString& table);
    void _on_copy_table(const QString& table);
    void _on_export_table(const QString& table, const QString& format);
    void _on_delete_table(const QString& table);
    void _on_reimport_table(const QString& table);

    // --- backup commands (main_window_backups.cpp) ---
    // The open database's path and its backups (files named after the database file, a dot,
    // any text and ".bak", matched literally), newest modification first.
    std::pair<QString, QStringList> _backup_files() const;
    void _on_create_backup();
    // Asks which backup replaces the database at `db_path` and confirms the overwrite;
    // the chosen backup's path, or none.
    std::optional<QString> _choose_backup_to_restore(const QString& db_path, const QStringList& backups);
    void _on_restore_backup();
    void _on_delete_backups();
    // True while an import writes into the open database through a connection of its own;
    // a restore must not replace the file then.
    bool _import_running() const { return _running_imports > 0; }

    // Imports started and not yet reported back (the re-import's worker counts here).
    int _running_imports = 0;
    // Worker threads (imports): kept until finished; closing the window waits for them.
    WorkerRegistry* _workers = nullptr;

    std::unique_ptr<DatabaseManager> _db;
    QSettings* _settings = nullptr;
    std::unique_ptr<PathHistory> _paths;
    TabRegistry _tab_registry;
    QPointer<QWidget> _help_window;
    std::vector<std::pair<QString, QAction*>> _theme_actions;

    QMenu* _mru_menu = nullptr;
    QMenu* _snippets_menu = nullptr;
    QMenu* _theme_menu = nullptr;
    QActionGroup* _theme_action_group = nullptr;

    QAction* _act_new_db = nullptr;
    QAction* _act_open_db = nullptr;
    QAction* _act_save_as_db = nullptr;
    QAction* _act_create_backup = nullptr;
    QAction* _act_restore_backup = nullptr;
    QAction* _act_delete_backups = nullptr;
    QAction* _act_close_db = nullptr;
    QAction* _act_quit = nullptr;
    QAction* _act_new_table = nullptr;
    QAction* _act_import = nullptr;
    QAction* _act_new_query = nullptr;
    QAction* _act_new_qbe = nullptr;
    QAction* _act_schema = nullptr;
    QAction* _act_sql_dump = nullptr;
    QAction* _act_db_info = nullptr;
    QAction* _act_refresh = nullptr;
    QAction* _act_help = nullptr;

    QAction* _tb_new = nullptr;
    QAction* _tb_open = nullptr;
    QAction* _tb_new_table = nullptr;
    QAction* _tb_import = nullptr;
    QAction* _tb_qbe = nullptr;
    QAction* _tb_query = nullptr;
    QAction* _tb_schema = nullptr;
    QToolButton* _tb_theme = nullptr;
    QAction* _tb_help = nullptr;

    QSplitter* _splitter = nullptr;
    Sidebar* _sidebar = nullptr;
    QTabWidget* _tabs = nullptr;
    QLabel* _status_db = nullptr;
    QLabel* _status_tables = nullptr;
    QLabel* _status_rows = nullptr;
};
