/*
 * Implements the main window's file-level commands: creating, opening, saving under a new name and
 * closing database files, loading samples, imports, the recent-file and snippet menus, themes, and
 * commands on saved queries and views. Switching databases follows a fixed order: refuse while an
 * import runs, confirm unsaved tabs, close the tabs, commit or close the old connection, then open
 * and call _after_open. On failure, _resync_window_state or _show_closed_state brings the title,
 * sidebar and tabs back in line with what _db reports. Query commands read stored queries through
 * _query_by_name and keep the keys and titles of open tabs matching the stored names.
 * _track_import_worker counts started import workers, and the switching commands stop early
 * through _refuse_during_import.
 */
#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSaveFile>
#include <QSettings>
#include <QTabWidget>
#include <QToolButton>

#include "database/connection.h"
#include "database/file_replacement.h"
#include "ui/help/help_system.h"
#include "common/logging.h"
#include "app/main_window.h"
#include "samples/factory.h"
#include "sql_editor/sql_snippets.h"
#include "styles/theme_manager.h"
#include "ui/datasheet/datasheet_view.h"
#include "app/db_info_dialog.h"
#include "ui/common/export_manager.h"
#include "ui/common/busy_cursor.h"
#include "ui/query_designer/qbe_designer.h"
#include "ui/schema/schema_view.h"
#include "ui/common/dialog_seam.h"
#include "ui/import/import_wizard.h"
#include "import/import_worker.h"
#include "app/sidebar.h"
#include "ui/sql_editor/sql_editor.h"
#include "ui/common/tab_view.h"
#include "ui/common/worker_registry.h"
#include "common/version.h"

namespace {

// New files are offered only with the .db pattern, and the new-file commands append .db when it is
// missing; the open filter also lists .sqlite and .sqlite3 for existing files.
const QString NEW_DB_FILTER = QStringLiteral("SQLite-Datenbanken (*.db);;Alle Dateien (*)");
const QString OPEN_DB_FILTER = QStringLiteral("SQLite-Datenbanken (*.db *.sqlite *.sqlite3);;Alle Dateien (*)");
const QString SQL_FILTER = QStringLiteral("SQL-Dateien (*.sql);;Alle Dateien (*)");

// The query designer's signals, as every designer tab has them.
void connect_designer(MainWindow* window, QbeDesignerView* view)
{
    QObject::connect(view, &QbeDesignerView::query_saved, window, &MainWindow::_on_query_saved);
    QObject::connect(view, &QbeDesignerView::status_message, window,
                     [window](const QString& text) { window->_show_status(text, 4000); });
    QObject::connect(view, &QbeDesignerView::schema_changed, window, &MainWindow::_on_schema_changed);
    QObject::connect(view, &QbeDesignerView::table_data_changed, window, &MainWindow::_on_table_data_changed);
}

// Used alone while no database is open, and as the prefix of "<name> <version> – file" once one is
// open.
QString window_title() { return QStringLiteral("%1 %2").arg(APP_NAME, APP_VERSION); }

// Menu texts treat a single & as a mnemonic marker; doubling it makes a name like "a&b.db" show
// literally instead of underlining the b.
QString escape_mnemonic(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

bool same_file(const QString& a, const QString& b)
{
    // Canonical paths resolve links and ".." but are empty for a file that does not exist, so a
    // path that does not exist yet never counts as the same file, even when the strings match.
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

}  // namespace

// ---- database file commands ----

void MainWindow::_configure_snippet_dirs(const QStringList& dirs)
{
    configure_sql_snippet_dirs(dirs);
}

// Asks before a file is replaced whose name was completed after the file dialog closed
// (the dialog asked about the name as typed, not about the completed one).
// Another file replaces the open database: what is still pending is committed first, and
// a commit that fails is shown (the switch then drops that work).
static void commit_before_switch(QWidget* parent, DatabaseManager& db)
{
    // Returns quietly when no connection or no transaction is open; a failed commit is only
    // reported, never rethrown, so the caller always goes on with the switch.
    if (!db.is_open() || !db.in_transaction()) return;
    try {
        db.commit();
    } catch (const std::exception& e) {
        dialog_seam::warning(parent, QStringLiteral("Fehler beim Schließen"),
                             QStringLiteral("Die ausstehenden Änderungen konnten nicht gespeichert werden: ") +
                                 error_text(e));
    }
}

static bool confirm_replace_completed(QWidget* parent, const QString& chosen, const QString& path)
{
    // No extra question when the dialog's name was used unchanged (the dialog already asked) or
    // when the completed name is free; e.g. "shop" becomes "shop.db", and only an existing shop.db
    // brings up the prompt.
    if (path == chosen || !QFileInfo::exists(path)) return true;
    return dialog_seam::ask_yes_no(parent, QStringLiteral("Datei existiert bereits"),
                                   QStringLiteral("Die Datei „%1“ existiert bereits.\nSoll sie ersetzt werden?")
                                       .arg(QFileInfo(path).fileName()));
}

void MainWindow::_on_new_db()
{
    // Nothing is closed until the import check, the file dialog and the unsaved-tab confirmation
    // have all passed.
    if (_refuse_during_import(QStringLiteral("Neue Datenbank"),
                              QStringLiteral("kann keine andere Datenbank geöffnet werden."))) return;
    const QString chosen = dialog_seam::save_file(this, QStringLiteral("Neue Datenbank erstellen"),
                                                  _paths->initial_path(DB_FOLDER, QStringLiteral("datenbank.db")),
                                                  NEW_DB_FILTER, QStringLiteral("db"));
    if (chosen.isEmpty()) return;
    QString path = chosen;
    // The suffix test is case-sensitive: "schule" becomes "schule.db", and "x.DB" becomes
    // "x.DB.db". No replace question follows here, because create() refuses an existing file
    // anyway.
    if (!path.endsWith(QStringLiteral(".db"))) path += QStringLiteral(".db");
    if (!_confirm_all_dirty()) return;
    // Tabs close before the connection changes, so no view keeps working on the old database.
    _close_all_tabs();
    // Pending changes of the old file are committed; the same _db object is then used for the new
    // file.
    commit_before_switch(this, *_db);
    try {
        // create() refuses an existing file and removes side files of a vanished one.
        _db->create(path);
        _after_open();
        _add_mru(path);
        _paths->remember(DB_FOLDER, path);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"), error_text(e));
        // create() may fail before or after the old file was given up, so the window is rebuilt
        // from whatever _db reports instead of assuming either state.
        _resync_window_state();
    }
}

void MainWindow::_on_load_sample(const QString& key)
{
    if (_refuse_during_import(QStringLiteral("Vorlage laden"),
                              QStringLiteral("kann keine andere Datenbank geöffnet werden."))) return;
    const SampleDbInfo* sample = find_sample_db(key);
    // An unknown sample key is ignored without a message.
    if (!sample) return;
    const QString chosen = dialog_seam::save_file(
        this, QStringLiteral("Vorlage speichern: %1").arg(sample->name),
        _paths->initial_path(DB_FOLDER, QStringLiteral("kalvento_%1.db").arg(key)), NEW_DB_FILTER, QStringLiteral("db"));
    if (chosen.isEmpty()) return;
    QString path = chosen;
    if (!path.endsWith(QStringLiteral(".db"))) path += QStringLiteral(".db");
    if (!confirm_replace_completed(this, chosen, path)) return;
    if (!_confirm_all_dirty()) return;
    _close_all_tabs();
    // Here the old database is closed outright before the sample is written. The catch below can
    // therefore always show the closed state instead of resyncing.
    _close_database();
    try {
        {
            // The busy cursor covers only the sample creation and is restored before open() runs
            // or an error dialog appears, including when create_sample_db throws.
            BusyCursor busy;
            create_sample_db(key, path);
        }
        _db->open(path);
        _after_open();
        _add_mru(path);
        _paths->remember(DB_FOLDER, path);
        _show_status(QStringLiteral("Vorlage '%1' geladen.").arg(sample->name), 4000);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler beim Laden der Vorlage"), error_text(e));
        // Drops a connection that open() may have made before a later step threw; the failure
        // message close() returns is not shown here.
        _db->close();
        _show_closed_state();
    }
}

void MainWindow::_on_open_db()
{
    // The import check happens in _open_db_path after the dialog; the recent-files menu calls that
    // method directly and gets the same checks.
    const QString path = dialog_seam::open_file(this, QStringLiteral("Datenbank öffnen"), _paths->initial_path(DB_FOLDER),
                                                OPEN_DB_FILTER);
    if (path.isEmpty()) return;
    _open_db_path(path);
}

void MainWindow::_open_db_path(const QString& path)
{
    if (_refuse_during_import(QStringLiteral("Datenbank öffnen"),
                              QStringLiteral("kann keine andere Datenbank geöffnet werden."))) return;
    // Declining to discard unsaved tabs aborts before anything is closed or committed.
    if (!_confirm_all_dirty()) return;
    _close_all_tabs();
    commit_before_switch(this, *_db);
    try {
        _db->open(path);
        _after_open();
        _add_mru(path);
        _paths->remember(DB_FOLDER, path);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler beim Öffnen"), error_text(e));
        // The old file may or may not still be open after a failed open(), so the window follows
        // _db's actual state.
        _resync_window_state();
    }
}

void MainWindow::_after_open()
{
    setWindowTitle(QStringLiteral("%1 – %2").arg(window_title(), _db->filename()));
    // The sidebar gets the same _db pointer again so it reloads from the file now open.
    _sidebar->set_db(_db.get());
    _update_ui_state();
    // The welcome tab is removed only if it is present, once a database is open.
    if (_tab_for_key(QStringLiteral("welcome"))) _remove_tab(QStringLiteral("welcome"));
    // What a killed backup or save left beside the file.
    remove_stale_temporaries(_db->filepath());
    _show_status(QStringLiteral("Datenbank «%1» geöffnet.").arg(_db->filename()), 3000);
}

void MainWindow::_show_closed_state()
{
    // Unlike _resync_window_state this does not close tabs; each caller has closed them before.
    setWindowTitle(window_title());
    _sidebar->set_db(_db.get());
    _update_ui_state();
    _show_welcome();
}

void MainWindow::_resync_window_state()
{
    if (!_db->is_open()) {
        // No view may stay on a database that is no longer open.
        _close_all_tabs();
        _show_closed_state();
        return;
    }
    // Still (or newly) open: title, sidebar and commands follow the file actually open.
    setWindowTitle(QStringLiteral("%1 – %2").arg(window_title(), _db->filename()));
    _sidebar->set_db(_db.get());
    _update_ui_state();
    // A database that is still open with no tabs left gets the welcome tab back, as after closing.
    if (_tabs->count() == 0) _show_welcome();
}

void MainWindow::_close_database()
{
    // close() reports failure as an optional message rather than as an exception, so this only
    // warns and never aborts the caller.
    if (const std::optional<QString> failure = _db->close())
        dialog_seam::warning(this, QStringLiteral("Fehler beim Schließen"), *failure);
}

void MainWindow::_on_close_db()
{
    if (!_db->is_open()) return;
    if (_refuse_during_import(QStringLiteral("Datenbank schließen"),
                              QStringLiteral("kann die Datenbank nicht geschlossen werden."))) return;
    // Iterating over a copy keeps the loop valid should _open_tabs change during the
    // confirmations; one refusal cancels the whole close.
    const auto snapshot = _open_tabs;
    for (const auto& entry : snapshot)
        if (!_confirm_dirty_widget(entry.second)) return;
    _close_all_tabs();
    _close_database();
    _show_closed_state();
}

void MainWindow::_on_save_as_db()
{
    if (!_db->is_open()) return;
    if (_refuse_during_import(QStringLiteral("Datenbank speichern unter"),
                              QStringLiteral("kann die Datenbank nicht unter neuem Namen gespeichert werden."))) return;
    const QFileInfo current(_db->filepath());
    const QString chosen = dialog_seam::save_file(
        this, QStringLiteral("Datenbank speichern unter"),
        _paths->initial_path(DB_FOLDER, current.fileName(), current.absolutePath()), NEW_DB_FILTER, QStringLiteral("db"));
    if (chosen.isEmpty()) return;
    QString path = chosen;
    // A lower-case copy is used only for the suffix test, so "Shop.SQLite" keeps its name while
    // "shop" becomes "shop.db".
    const QString lower = path.toLower();
    if (!lower.endsWith(QStringLiteral(".db")) && !lower.endsWith(QStringLiteral(".sqlite")) &&
        !lower.endsWith(QStringLiteral(".sqlite3")))
        path += QStringLiteral(".db");
    // Compared after the suffix is completed and by canonical path, so typing "shop" while shop.db
    // is open is also caught.
    if (same_file(path, current.absoluteFilePath())) {
        dialog_seam::critical(this, QStringLiteral("Fehler beim Speichern"),
                              QStringLiteral("Die Datenbank ist bereits unter diesem Namen geöffnet und kann nicht "
                                             "über sich selbst gespeichert werden.\nBitte einen anderen Dateinamen wählen."));
        return;
    }
    if (!confirm_replace_completed(this, chosen, path)) return;
    try {
        {
            // The copy replaces a file at the path only once it is whole.
            BusyCursor busy;
            // After save_as, _db refers to the new file, as the file name _after_open shows below.
            _db->save_as(path);
        }
        _after_open();
        _add_mru(path);
        _paths->remember(DB_FOLDER, path);
        _show_status(QStringLiteral("Datenbank als «%1» gespeichert.").arg(QFileInfo(path).fileName()), 4000);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler beim Speichern"), error_text(e));
        // After a failed save the window follows whichever file _db still has open.
        _resync_window_state();
    }
}

void MainWindow::_on_import()
{
    if (!_db->is_open()) return;
    // The wizard lives on the stack for the duration of exec. Both signals are connected before
    // exec, so a finished import refreshes the views and every worker it starts is counted.
    ImportWizard wizard(*_db, this, _paths.get());
    connect(&wizard, &ImportWizard::import_completed, this, &MainWindow::_after_import);
    connect(&wizard, &ImportWizard::worker_started, this, &MainWindow::_track_import_worker);
    dialog_seam::exec(&wizard);
}

void MainWindow::_track_import_worker(import_detail::ImportWorker* worker)
{
    // Paired with the queued decrement below: each started worker adds one, and its import_done
    // removes one.
    ++_running_imports;
    _workers->track(worker);  // the dialog that started it owns it
    // Queued like the result itself, so the count drops after the result was handled.
    connect(worker, &import_detail::ImportWorker::import_done, this, [this] { --_running_imports; },
            Qt::QueuedConnection);
}

bool MainWindow::_refuse_during_import(const QString& title, const QString& what)
{
    // Returns true when the caller must stop. The message joins a fixed opening with the caller's
    // clause, e.g. "Während ein Import läuft, kann keine andere Datenbank geöffnet werden."
    if (!_import_running()) return false;
    dialog_seam::information(this, title,
                             QStringLiteral("Während ein Import läuft, %1\nBitte warten, bis der Import abgeschlossen ist.")
                                 .arg(what));
    return true;
}

void MainWindow::_after_import(const QString& table)
{
    // An appended table or its error table may be open already: show what was written.
    for (const QString& shown : {table, IMPORT_ERROR_TABLE_PREFIX + table})
        if (auto* sheet = dynamic_cast<TabView*>(_tab_for_key(QStringLiteral("datasheet_") + shown))) sheet->refresh();
    _sidebar->refresh();
    _update_statusbar();
    // Open sheets are refreshed before this call, so one already showing the table displays the
    // new rows.
    _open_table_datasheet(table);
    _show_status(QStringLiteral("Tabelle «%1» importiert und geöffnet.").arg(table), 5000);
}

QStringList MainWindow::_mru_list() const
{
    QStringList list = _settings->value(SETTINGS_KEY_MRU).toStringList();
    // Empty strings in the stored list are dropped so they never appear as menu entries.
    list.removeAll(QString());
    return list;
}

void MainWindow::_add_mru(const QString& path)
{
    const QFileInfo info(path);
    // Uses the canonical path when the file exists and the absolute path otherwise, so one file
    // reached through different spellings is stored once.
    QString absolute = info.canonicalFilePath();
    if (absolute.isEmpty()) absolute = info.absoluteFilePath();
    QStringList list = _mru_list();
    // An existing entry moves to the front instead of being duplicated; the list is then cut to
    // MAX_MRU entries, dropping the oldest.
    list.removeAll(absolute);
    list.prepend(absolute);
    while (list.size() > MAX_MRU) list.removeLast();
    _settings->setValue(SETTINGS_KEY_MRU, list);
}

void MainWindow::_populate_mru_menu()
{
    _mru_menu->clear();
    _mru_menu->setToolTipsVisible(true);
    const QStringList list = _mru_list();
    if (list.isEmpty()) {
        // A disabled placeholder keeps the submenu from being empty.
        _mru_menu->addAction(QStringLiteral("(keine)"))->setEnabled(false);
        return;
    }
    for (const QString& path : list) {
        const QFileInfo info(path);
        QAction* a = _mru_menu->addAction(
            escape_mnemonic(QStringLiteral("%1  (%2)").arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath()))));
        a->setToolTip(path);
        a->setData(path);
        // Each click goes through _open_db_path, so it gets the same import refusal and
        // unsaved-tab confirmation as the open dialog.
        connect(a, &QAction::triggered, this, [this, path] { _open_db_path(path); });
    }
}

void MainWindow::_populate_snippets_menu()
{
    _snippets_menu->clear();
    const SqlSnippetCatalog catalog = load_sql_snippet_catalog();
    if (catalog.files.isEmpty()) {
        _snippets_menu->addAction(QStringLiteral("(keine SQL_Beispiel*.txt gefunden)"))->setEnabled(false);
        return;
    }
    for (const QString& file : catalog.files) {
        // One snippet reads "x.txt (1 Baustein)", three read "x.txt (3 Bausteine)".
        const int n = catalog.count_from(file);
        const QString text = QStringLiteral("%1 (%2 %3)")
                                 .arg(QFileInfo(file).fileName(), QString::number(n),
                                      n == 1 ? QStringLiteral("Baustein") : QStringLiteral("Bausteine"));
        QAction* entry = _snippets_menu->addAction(escape_mnemonic(text));
        entry->setToolTip(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()));
        // Entries only inform and are disabled; the tooltip carries the full path of the file.
        entry->setEnabled(false);
    }
    if (catalog.warnings.isEmpty()) return;
    _snippets_menu->addSeparator();
    // At most the first five warnings are listed, each disabled.
    for (const QString& warning : catalog.warnings.mid(0, 5))
        _snippets_menu->addAction(escape_mnemonic(QStringLiteral("Hinweis: ") + warning))->setEnabled(false);
}

void MainWindow::_on_select_theme(const QString& key)
{
    ThemeManager& themes = ThemeManager::instance();
    // Applying is skipped when the theme is already current, but the actions and open views are
    // updated anyway.
    if (key != themes.current()) themes.apply(key);
    _update_theme_action();
    // A copy is iterated so that a view reacting to the theme cannot disturb the loop over
    // _open_tabs.
    const auto snapshot = _open_tabs;
    for (const auto& entry : snapshot)
        if (auto* view = dynamic_cast<TabView*>(entry.second)) view->refresh_theme();
}

void MainWindow::_update_theme_action()
{
    const QString current = ThemeManager::instance().current();
    // Only the action whose key matches the current theme is checked; all others are cleared.
    for (const auto& [key, action] : _theme_actions) action->setChecked(key == current);
    const ThemeInfo* theme = find_theme(current);
    // Falls back to the default theme's label when the current key is unknown; if neither is
    // found, the menu and button keep their old texts.
    if (!theme) theme = find_theme(DEFAULT_THEME);
    if (!theme) return;
    _theme_menu->setTitle(QStringLiteral("%1  Theme: %2").arg(theme->icon, theme->label));
    _tb_theme->setText(QStringLiteral("%1  %2").arg(theme->icon, theme->label));
    _tb_theme->setToolTip(QStringLiteral("Aktuelles Theme: %1. Klicken zum Auswählen.").arg(theme->label));
}

void MainWindow::_on_refresh()
{
    // The one F5 binding of the program: a datasheet reloads once after the sidebar,
    // another view may take the key (the query designer runs its query), else the sidebar.
    QWidget* current = _tabs->currentWidget();
    auto* view = dynamic_cast<TabView*>(current);
    const QString key = _key_for_tab(current);
    // Datasheet and view tabs refresh the sidebar first and ignore handle_f5's result. Other views
    // decide through handle_f5, and the sidebar refreshes only when they decline.
    if (view && (key.startsWith(QStringLiteral("datasheet_")) || key.startsWith(QStringLiteral("view_")))) {
        _sidebar->refresh();
        view->handle_f5();
        return;
    }
    if (view && view->handle_f5()) return;
    _sidebar->refresh();
}

void MainWindow::_on_open_help(const std::optional<QString>& topic)
{
    // The returned window is kept in _help_window; the callback lets the help open the about box.
    _help_window = show_help(topic, this, [this] { _on_about(); });
}

void MainWindow::_on_about()
{
    dialog_seam::information(this, QStringLiteral("Über Kalvento"),
                             QStringLiteral("%1\n\nEin Programm zum Lernen und Lehren von relationalen Datenbanken "
                                            "und SQL auf SQLite.")
                                 .arg(window_title()));
}

// ---- document and saved-query commands ----

QString MainWindow::_make_unique_name(const QString& base, const QStringList& existing)
{
    // Counts up from 1 and compares case-insensitively, e.g. base "kunden" with "Kunden_1"
    // existing yields "kunden_2". The bare base is never returned, even if it is free.
    QStringList lower;
    for (const QString& name : existing) lower.append(name.toLower());
    for (int i = 1;; ++i) {
        const QString candidate = QStringLiteral("%1_%2").arg(base, QString::number(i));
        if (!lower.contains(candidate.toLower())) return candidate;
    }
}

void MainWindow::_on_new_query()
{
    if (!_db->is_open()) return;
    // The helper supplies both the tab key and the number shown in the tab title "SQL n".
    const auto [key, n] = _next_new_query_key(QStringLiteral("sql"));
    // Empty SQL and a null query name: the editor starts as an unsaved query.
    auto* editor = new SqlEditorView(*_db, QString(), QString(), this, _paths.get());
    _connect_sql_editor(editor);
    _add_tab(key, editor, QStringLiteral("  SQL %1").arg(n));
}

void MainWindow::_connect_sql_editor(SqlEditorView* editor)
{
    connect(editor, &SqlEditorView::query_saved, this, &MainWindow::_on_query_saved);
    connect(editor, &SqlEditorView::status_message, this, [this](const QString& text) { _show_status(text, 4000); });
    connect(editor, &SqlEditorView::schema_changed, this, &MainWindow::_on_schema_changed);
    connect(editor, &SqlEditorView::run_starting, this, [this, editor] { _finish_pending_writes(editor); });
}

void MainWindow::_on_new_qbe()
{
    if (!_db->is_open()) return;
    const auto [key, n] = _next_new_query_key(QStringLiteral("qbe"));
    auto* view = new QbeDesignerView(*_db, QString(), QString(), this);
    connect_designer(this, view);
    _add_tab(key, view, QStringLiteral("  QBE %1").arg(n));
}

void MainWindow::_on_export_sql_dump()
{
    if (!_db->is_open()) return;
    const QFileInfo current(_db->filepath());
    // The proposed name is built from the database's base name, e.g. schule.db proposes
    // "schule_dump.sql".
    const QString proposed = current.completeBaseName() + QStringLiteral("_dump.sql");
    const QString path = dialog_seam::save_file(this, QStringLiteral("SQL-Dump exportieren"),
                                                _paths->initial_path(EXPORT_FOLDER, proposed, current.absolutePath()),
                                                SQL_FILTER, QStringLiteral("sql"));
    if (path.isEmpty()) return;
    try {
        // The folder is remembered before writing, so it is kept even if the dump fails.
        _paths->remember(EXPORT_FOLDER, path);
        {
            BusyCursor busy;
            // The cursor stays busy until the writer returns or throws; busy.pulse() is handed to
            // the writer together with the three flags.
            write_sql_dump(*_db, path, true, true, true, busy.pulse());
        }
        _show_status(QStringLiteral("SQL-Dump exportiert: %1").arg(QFileInfo(path).fileName()), 5000);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Exportfehler"), error_text(e));
    }
}

void MainWindow::_on_show_db_info()
{
    if (!_db->is_open()) return;
    try {
        // Construction is inside the try as well, so an exception from building the dialog is
        // shown rather than propagated.
        DbInfoDialog dialog(*_db, this);
        dialog_seam::exec(&dialog);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"), error_text(e));
    }
}

void MainWindow::_on_open_schema()
{
    if (!_db->is_open()) return;
    // An existing diagram tab is reused only while it is still in the tab widget, and it is
    // refreshed when focused so it shows schema changes made since.
    if (QWidget* diagram = _tab_for_key(QStringLiteral("schema_diagram")); diagram && _tabs->indexOf(diagram) >= 0) {
        _tabs->setCurrentWidget(diagram);
        if (auto* view = dynamic_cast<TabView*>(diagram)) view->refresh();
        return;
    }
    auto* view = new SchemaView(*_db, this, _paths.get());
    connect(view, &SchemaView::schema_changed, this, &MainWindow::_on_schema_changed);
    _add_tab(QStringLiteral("schema_diagram"), view, QStringLiteral("  🗺 Schema-Diagramm"));
}

std::optional<SavedQuery> MainWindow::_query_by_name(const QString& name)
{
    // Returns the first stored query whose name matches exactly (case-sensitive); exceptions from
    // reading the queries reach the caller.
    for (SavedQuery& q : _db->get_saved_queries())
        if (q.name == name) return std::move(q);
    return std::nullopt;
}

bool MainWindow::_query_name_taken(const QString& name, const QString& except)
{
    // Compared as SQLite compares the names of the queries' views: ASCII case ignored.
    for (const SavedQuery& q : _db->get_saved_queries())
        if (ascii_equals_ci(q.name, name) && (except.isNull() || q.name != except)) return true;
    return false;
}

void MainWindow::_show_query_name_taken()
{
    dialog_seam::warning(this, QStringLiteral("Name vergeben"),
                         QStringLiteral("Eine Abfrage mit diesem Namen existiert bereits."));
}

void MainWindow::_on_open_query(const QString& name)
{
    std::optional<SavedQuery> query;
    try {
        query = _query_by_name(name);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"), error_text(e));
        return;
    }
    if (!query) return;
    // A query opens in the designer only when it has a non-empty stored design state, and
    // otherwise in the SQL editor.
    const bool design = query->qbe_state && !query->qbe_state->isEmpty();
    // An existing tab of the same kind and name is focused instead of opening a second one.
    if (_focus_tab(_query_tab_key(design ? QStringLiteral("qbe") : QStringLiteral("sql"), name))) return;
    if (design) {
        auto* view = new QbeDesignerView(*_db, name, QString(), this);
        view->load_qbe_state(*query->qbe_state);
        connect_designer(this, view);
        _add_tab(_query_tab_key(QStringLiteral("qbe"), name), view, QStringLiteral("  🎨 ") + name);
        return;
    }
    auto* editor = new SqlEditorView(*_db, query->sql, name, this, _paths.get());
    _connect_sql_editor(editor);
    _add_tab(_query_tab_key(QStringLiteral("sql"), name), editor, QStringLiteral("  ") + name);
}

void MainWindow::_on_table_data_changed(const QString& table)
{
    if (auto* view = dynamic_cast<TabView*>(_tab_for_key(QStringLiteral("datasheet_") + table))) view->refresh();
}

void MainWindow::_on_query_saved(const QString& name)
{
    _sidebar->refresh();
    // sender() identifies the saving view; without a sender or a registered tab key nothing is
    // re-keyed, though the sidebar was already refreshed.
    auto* view = qobject_cast<QWidget*>(sender());
    if (!view) return;
    const QString key = _key_for_tab(view);
    if (key.isEmpty()) return;
    // Both saved ("qbe_") and unsaved ("neu_qbe_") designer keys count here.
    bool designer = key.startsWith(QStringLiteral("qbe_")) || key.startsWith(QStringLiteral("neu_qbe_"));
    if (designer) {
        // The key follows what is stored: a design without a state opens in the SQL editor.
        try {
            const std::optional<SavedQuery> query = _query_by_name(name);
            designer = query && query->qbe_state && !query->qbe_state->isEmpty();
        } catch (const std::exception& e) {
            // If the query cannot be read, the tab stays a designer tab and the error is only
            // logged.
            Logger("kalvento.main_window").debug(QStringLiteral("Abfrage %1 nicht lesbar: %2").arg(py_repr(name), error_text(e)));
        }
    }
    _retarget_query_tab(view, designer ? QStringLiteral("qbe") : QStringLiteral("sql"), name,
                        QStringLiteral("  ") + name);
}

void MainWindow::_on_rename_query(const QString& old_name)
{
    try {
        const std::optional<SavedQuery> query = _query_by_name(old_name);
        if (!query) return;
        const std::optional<QString> input =
            dialog_seam::get_text(this, QStringLiteral("Abfrage umbenennen"),
                                  QStringLiteral("Neuer Name für Abfrage «%1»:").arg(old_name), old_name,
                                  dialog_seam::PROMPT_MIN_WIDTH);
        if (!input) return;
        const QString new_name = input->trimmed();
        // Blank input or the unchanged name ends silently; a change of case only passes on to the
        // check against the other queries.
        if (new_name.isEmpty() || new_name == old_name) return;
        if (_query_name_taken(new_name, old_name)) {
            _show_query_name_taken();
            return;
        }
        _db->rename_query(old_name, new_name);
        // Open tabs of the query follow it to its new name.
        for (const QString& kind : {QStringLiteral("sql"), QStringLiteral("qbe")}) {
            QWidget* tab = _tab_for_key(_query_tab_key(kind, old_name));
            if (!tab) continue;
            const QString title = kind == QStringLiteral("qbe") ? QStringLiteral("  🎨 ") + new_name
                                                               : QStringLiteral("  ") + new_name;
            _rekey_tab(tab, _query_tab_key(kind, new_name), title);
            // The view is told the new name as well, not only its tab.
            if (auto* view = dynamic_cast<TabView*>(tab)) view->set_query_name(new_name);
        }
        _sidebar->refresh();
        _show_status(QStringLiteral("Abfrage in «%1» umbenannt.").arg(new_name), 3000);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"), error_text(e));
        // The sidebar is refreshed after an error too, so it shows what is actually stored.
        _sidebar->refresh();
    }
}

void MainWindow::_on_copy_query(const QString& name)
{
    try {
        const std::optional<SavedQuery> query = _query_by_name(name);
        if (!query) return;
        QStringList names;
        for (const SavedQuery& q : _db->get_saved_queries()) names.append(q.name);
        // E.g. copying "kunden" while "kunden_1" exists saves "kunden_2", with the same SQL and
        // design state.
        const QString new_name = _make_unique_name(name, names);
        _db->save_query(new_name, query->sql, query->qbe_state);
        _sidebar->refresh();
        _show_status(QStringLiteral("Abfrage «%1» als «%2» kopiert.").arg(name, new_name), 4000);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Kopieren fehlgeschlagen"), error_text(e));
    }
}

void MainWindow::_on_copy_query_as_sql(const QString& name)
{
    try {
        const std::optional<SavedQuery> query = _query_by_name(name);
        if (!query) return;
        if (query->sql.isEmpty()) {
            dialog_seam::warning(this, QStringLiteral("Leer"), QStringLiteral("Die Abfrage enthält keinen SQL-Text."));
            return;
        }
        QStringList names;
        for (const SavedQuery& q : _db->get_saved_queries()) names.append(q.name);
        const QString proposal = _make_unique_name(QStringLiteral("sql_") + name, names);
        const std::optional<QString> input = dialog_seam::get_text(
            this, QStringLiteral("Als SQL-Abfrage kopieren"), QStringLiteral("Name der neuen SQL-Abfrage:"), proposal);
        // Cancelling or entering only blanks ends without a message.
        if (!input || input->trimmed().isEmpty()) return;
        const QString new_name = input->trimmed();
        // Saving replaces a query of the name: refuse it instead.
        if (_query_name_taken(new_name)) {
            _show_query_name_taken();
            return;
        }
        // Saved without a design state, so the copy opens in the SQL editor.
        _db->save_query(new_name, query->sql, std::nullopt);
        _sidebar->refresh();
        _show_status(QStringLiteral("SQL-Abfrage «%1» erstellt.").arg(new_name), 4000);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"), error_text(e));
    }
}

void MainWindow::_on_delete_query(const QString& name)
{
    try {
        // No question is asked here before the query is deleted.
        _db->delete_query(name);
        _sidebar->refresh();
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"), error_text(e));
    }
}

namespace {

// The SQL text of a saved query as written to a file: trailing semicolons (and blanks
// between them) replaced by exactly one, then a line break.
QString sql_file_text(const QString& sql)
{
    // E.g. "SELECT 1 ; ;  " becomes "SELECT 1;\n"; an empty text would become ";\n".
    QString text = sql.trimmed();
    while (!text.isEmpty() && (text.back() == u';' || text.back().isSpace())) text.chop(1);
    return text + QStringLiteral(";\n");
}

void write_utf8_file(const QString& path, const QString& text)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // write leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ExportError(QStringLiteral("Die Datei kann nicht geschrieben werden: %1\n%2").arg(path, file.errorString()));
    file.write(text.toUtf8());
    if (!file.commit())
        throw ExportError(QStringLiteral("Die Datei kann nicht geschrieben werden: %1\n%2").arg(path, file.errorString()));
}

}  // namespace

void MainWindow::_on_export_query(const QString& name, const QString& format)
{
    std::optional<SavedQuery> query;
    try {
        query = _query_by_name(name);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Exportfehler"), error_text(e));
        return;
    }
    if (!query) return;
    // SQL consisting only of blanks is treated as missing for every format.
    if (query->sql.trimmed().isEmpty()) {
        dialog_seam::information(this, QStringLiteral("Keine Abfrage"), QStringLiteral("Diese Abfrage enthält keinen SQL-Code."));
        return;
    }

    // The "sql" format writes the stored text without running it; the other formats run the query.
    if (format == QStringLiteral("sql")) {
        const QString path = dialog_seam::save_file(this, QStringLiteral("Abfrage als SQL exportieren"),
                                                    _paths->initial_path(EXPORT_FOLDER, name + QStringLiteral(".sql")),
                                                    SQL_FILTER, QStringLiteral("sql"));
        if (path.isEmpty()) return;
        // The export folder is remembered before writing, as with the dump.
        _paths->remember(EXPORT_FOLDER, path);
        try {
            write_utf8_file(path, sql_file_text(query->sql));
        } catch (const std::exception& e) {
            dialog_seam::critical(this, QStringLiteral("Exportfehler"), error_text(e));
            return;
        }
        _show_status(QStringLiteral("Export gespeichert: %1").arg(QFileInfo(path).fileName()), 5000);
        return;
    }

    // An export only reads: a saved statement that SQLite does not call read-only is not run.
    std::optional<ExportRows> result;
    try {
        if (!_db->is_read_only_statement(query->sql)) {
            dialog_seam::information(this, QStringLiteral("Keine lesende Abfrage"),
                                     QStringLiteral("Nur Abfragen, die Daten lesen (SELECT), können als CSV oder Excel "
                                                    "exportiert werden."));
            return;
        }
        // The rows are streamed into the file, never held as a whole.
        result = rows_from_cursor(_db->execute(query->sql));
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Exportfehler"), error_text(e));
        return;
    }

    // Any format other than "csv" that reaches this point is exported as Excel.
    const bool csv = format == QStringLiteral("csv");
    RowExport job = RowExport::named(csv, name, QStringLiteral("Abfrageergebnis als CSV exportieren"),
                                     QStringLiteral("Abfrageergebnis als Excel exportieren"));
    job.default_suffix = true;
    const std::optional<QString> path =
        export_rows_with_dialogs(this, _paths.get(), job, [&result] { return std::move(*result); });
    // Without a path nothing is reported here.
    if (!path) return;
    _show_status(QStringLiteral("Export gespeichert: %1").arg(QFileInfo(*path).fileName()), 5000);
}

void MainWindow::_on_open_view(const QString& view)
{
    const QString key = QStringLiteral("view_") + view;
    // The "view_" key prefix is the one _on_refresh treats like a datasheet.
    if (_focus_tab(key)) return;
    try {
        // If construction throws, only a warning is shown and no tab is added.
        auto* sheet = new DatasheetView(*_db, view, _paths.get(), true, this);
        connect(sheet, &DatasheetView::status_message, this, [this](const QString& text) { _show_status(text, 4000); });
        _add_tab(key, sheet, QStringLiteral("  🔎 ") + view);
    } catch (const std::exception& e) {
        dialog_seam::warning(this, QStringLiteral("Fehler"), error_text(e));
    }
}

void MainWindow::_on_adopt_view(const QString& view)
{
    try {
        // Adopting stores under the view's name and would replace a query of that name.
        if (_query_name_taken(view)) {
            _show_query_name_taken();
            return;
        }
        // Runs only after the name check above, so an existing query is never overwritten.
        _db->adopt_view(view);
        _sidebar->refresh();
        _show_status(QStringLiteral("Ansicht «%1» als Abfrage übernommen.").arg(view), 4000);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"), error_text(e));
    }
}

void MainWindow::_on_rename_view(const QString& old_name)
{
    try {
        const std::optional<QString> input =
            dialog_seam::get_text(this, QStringLiteral("Ansicht umbenennen"),
                                  QStringLiteral("Neuer Name für Ansicht «%1»:").arg(old_name), old_name,
                                  dialog_seam::PROMPT_MIN_WIDTH);
        if (!input || input->trimmed().isEmpty()) return;
        const QString new_name = input->trimmed();
        // Checks run in order: identifier syntax, reserved names, then the database's own name
        // check for views; the first failure warns and stops.
        if (!validate_identifier(new_name)) {
            dialog_seam::warning(this, QStringLiteral("Ungültiger Name"),
                                 QStringLiteral("Der Name enthält ungültigen Zeichen."));
            return;
        }
        if (is_reserved_name(new_name)) {
            dialog_seam::warning(this, QStringLiteral("Ungültiger Name"), RESERVED_NAME_MESSAGE);
            return;
        }
        const auto [free, message] = _db->name_available(new_name, QStringLiteral("view"));
        if (!free) {
            dialog_seam::warning(this, QStringLiteral("Name bereits vergeben"), message);
            return;
        }
        _db->rename_view(old_name, new_name);
        // The old view tab is closed rather than renamed; if it was the last tab, the welcome tab
        // returns.
        if (_remove_tab(QStringLiteral("view_") + old_name) && _tabs->count() == 0) _show_welcome();
        _sidebar->refresh();
        // Handled like any schema change, under the new name.
        _on_schema_changed(new_name);
        _show_status(QStringLiteral("Ansicht in «%1» umbenannt.").arg(new_name), 3000);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"), error_text(e));
    }
}

void MainWindow::_on_delete_view(const QString& view)
{
    try {
        _db->drop_view(view);
        // The view's tab closes with it, and the welcome tab returns if no tab is left.
        if (_remove_tab(QStringLiteral("view_") + view) && _tabs->count() == 0) _show_welcome();
        _sidebar->refresh();
        _show_status(QStringLiteral("Ansicht «%1» gelöscht.").arg(view), 3000);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"), error_text(e));
    }
}
