/*
 * Manages the main window's tabs through two structures kept in step: the QTabWidget that shows
 * them and _tab_registry, which maps string keys to widgets. A key carries the kind and name of
 * its content, so opening an item first looks for a tab with that key and focuses it. Removal
 * unregisters the widget, takes it out of the tab bar and deletes it later through the event loop.
 * Loops over all tabs use a copy of the registry entries, so actions that close or rekey tabs
 * don't disturb the loop. Closing a tab with unsaved changes asks whether to save, discard or
 * cancel.
 */
#include <QTabWidget>
#include <algorithm>

#include "database/connection.h"
#include "database/errors.h"
#include "database/sql_utils.h"
#include "app/main_window.h"
#include "app/main_window_texts.h"
#include "ui/datasheet/datasheet_view.h"
#include "ui/schema/schema_view.h"
#include "ui/table_design/design_view.h"
#include "ui/common/dialog_seam.h"
#include "app/sidebar.h"
#include "ui/common/tab_view.h"

using main_window_detail::escape_mnemonic;

namespace {

const QString WELCOME_KEY = QStringLiteral("welcome");
const QString SCHEMA_KEY = QStringLiteral("schema_diagram");

// Reverses escape_mnemonic for display in dialogs, e.g. "A&&B" becomes "A&B".
QString unescape_mnemonic(QString text) { return text.replace(QStringLiteral("&&"), QStringLiteral("&")); }

// Null for widgets that are not TabViews, such as the welcome page.
TabView* as_tab_view(QWidget* widget) { return dynamic_cast<TabView*>(widget); }

}  // namespace

// Returns true whenever the key is registered, even if the widget is no longer in the tab bar and
// so cannot be selected.
bool MainWindow::_focus_tab(const QString& key)
{
    QWidget* widget = _tab_registry.tab_for_key(key);
    if (!widget) return false;
    const int index = _tabs->indexOf(widget);
    if (index >= 0) _tabs->setCurrentIndex(index);
    return true;
}

void MainWindow::_add_tab(const QString& key, QWidget* widget, const QString& title)
{
    // The title is escaped so an ampersand in a table name is shown and not taken as a shortcut.
    const int index = _tabs->addTab(widget, escape_mnemonic(title));
    _tabs->setCurrentIndex(index);
    _tab_registry.add(key, widget);
}

bool MainWindow::_remove_tab(const QString& key)
{
    QWidget* widget = _tab_registry.tab_for_key(key);
    if (!widget) return false;
    // Unregistered before removal, and deleted later, so the widget stays valid if this runs from
    // inside one of its own signals.
    _tab_registry.remove(widget);
    const int index = _tabs->indexOf(widget);
    if (index >= 0) _tabs->removeTab(index);
    widget->deleteLater();
    return true;
}

// Without a title only the key changes and the tab text stays.
void MainWindow::_rekey_tab(QWidget* widget, const QString& new_key, const std::optional<QString>& title)
{
    _tab_registry.rekey(widget, new_key);
    if (title) _set_tab_title(widget, *title);
}

void MainWindow::_set_tab_title(QWidget* widget, const QString& title)
{
    const int index = _tabs->indexOf(widget);
    if (index >= 0) _tabs->setTabText(index, escape_mnemonic(title));
}

// Gives the saved view the key for its kind and name. Any other tab holding that name under either
// kind is moved to a fresh new-query key if it has unsaved changes, otherwise closed. So one saved
// name maps to at most one registered tab.
void MainWindow::_retarget_query_tab(QWidget* widget, const QString& kind, const QString& name, const QString& title)
{
    for (const QString& k : {QStringLiteral("sql"), QStringLiteral("qbe")}) {
        const QString key = TabRegistry::query_tab_key(k, name);
        QWidget* other = _tab_registry.tab_for_key(key);
        if (!other || other == widget) continue;
        const TabView* view = as_tab_view(other);
        if (view && view->has_unsaved_changes())
            _rekey_tab(other, _tab_registry.next_new_query_key(k).first);
        else
            _remove_tab(key);
    }
    _rekey_tab(widget, TabRegistry::query_tab_key(kind, name), title);
}

void MainWindow::_open_table_datasheet(const QString& table)
{
    const QString key = QStringLiteral("datasheet_") + table;
    if (_focus_tab(key)) return;
    try {
        // A table dropped elsewhere would give an empty tab: refuse it as a failure to build.
        const QStringList tables = _db->get_tables();
        // Compared ignoring ASCII case, since SQLite table names are matched that way.
        if (std::none_of(tables.begin(), tables.end(), [&](const QString& t) { return ascii_equals_ci(t, table); }))
            throw ValueError(QStringLiteral("Tabelle nicht gefunden: ") + table);
        auto* view = new DatasheetView(*_db, table, _paths.get(), false, this);
        // Edits in the sheet update the status bar.
        connect(view, &DatasheetView::data_modified, this, [this] { _update_statusbar(); });
        connect(view, &DatasheetView::status_message, this, [this](const QString& text) { _show_status(text, 4000); });
        _add_tab(key, view, QStringLiteral("🗃  ") + table);
        _update_statusbar();
    } catch (const std::exception& e) {
        dialog_seam::warning(this, QStringLiteral("Fehler"), error_text(e));
    }
}

void MainWindow::_open_table_design(const QString& table)
{
    const QString key = QStringLiteral("design_") + table;
    if (_focus_tab(key)) return;
    try {
        const QStringList tables = _db->get_tables();
        // This lookup compares names exactly.
        if (std::none_of(tables.begin(), tables.end(), [&](const QString& t) { return t == table; }))
            throw ValueError(QStringLiteral("Tabelle nicht gefunden: ") + table);
        auto* view = new DesignView(*_db, table, this);
        // Design changes fan out through _on_schema_changed to the sidebar, the diagram and query
        // tabs.
        connect(view, &DesignView::schema_changed, this, &MainWindow::_on_schema_changed);
        connect(view, &DesignView::status_message, this, [this](const QString& text) { _show_status(text, 3000); });
        _add_tab(key, view, QStringLiteral("🔧  ") + table);
    } catch (const std::exception& e) {
        dialog_seam::warning(this, QStringLiteral("Fehler"), error_text(e));
    }
}

void MainWindow::_on_open_schema()
{
    if (!_db->is_open()) return;
    // The diagram is reused only while it is still in the tab bar, and it is redrawn on every
    // focus.
    if (QWidget* diagram = _tab_registry.tab_for_key(SCHEMA_KEY); diagram && _tabs->indexOf(diagram) >= 0) {
        _tabs->setCurrentWidget(diagram);
        if (auto* view = dynamic_cast<TabView*>(diagram)) view->refresh();
        return;
    }
    auto* view = new SchemaView(*_db, this, _paths.get());
    connect(view, &SchemaView::schema_changed, this, &MainWindow::_on_schema_changed);
    _add_tab(SCHEMA_KEY, view, QStringLiteral("  🗺 Schema-Diagramm"));
}

// Refreshes every view that depends on the schema. An empty name skips the datasheet reload; the
// sidebar, status bar, diagram and query tabs are always refreshed.
void MainWindow::_on_schema_changed(const QString& name)
{
    _sidebar->refresh();
    _update_statusbar();
    if (!name.isEmpty()) {
        if (TabView* sheet = as_tab_view(_tab_registry.tab_for_key(QStringLiteral("datasheet_") + name)))
            sheet->refresh();
    }
    if (TabView* diagram = as_tab_view(_tab_registry.tab_for_key(SCHEMA_KEY))) diagram->refresh();
    const auto snapshot = _tab_registry.entries();
    for (const auto& [key, widget] : snapshot) {
        TabView* view = as_tab_view(widget);
        if (!view) continue;
        // SQL editors reload their completions and QBE designers their schema; other tabs are
        // skipped.
        if (TabRegistry::is_kind(key, QStringLiteral("sql")))
            view->refresh_completions();
        else if (TabRegistry::is_kind(key, QStringLiteral("qbe")))
            view->refresh_schema();
    }
}

void MainWindow::_on_table_data_changed(const QString& table)
{
    if (auto* view = dynamic_cast<TabView*>(_tab_registry.tab_for_key(QStringLiteral("datasheet_") + table)))
        view->refresh();
}

// Chooses the warning title and text by the tab's key. Unsaved changes in a tab of any other kind
// give no message, so such a tab closes without asking.
std::optional<std::pair<QString, QString>> MainWindow::_dirty_widget_message(QWidget* widget) const
{
    TabView* view = as_tab_view(widget);
    if (!view || !view->has_unsaved_changes()) return std::nullopt;
    const QString key = _tab_registry.key_for_tab(widget);
    if (key.startsWith(QStringLiteral("datasheet_")))
        return std::pair{QStringLiteral("Ungespeicherte Zeile"),
                         QStringLiteral("Die Tabelle enthält eine neue Zeile, die noch nicht gespeichert ist.")};
    if (key.startsWith(QStringLiteral("design_")))
        return std::pair{QStringLiteral("Ungespeicherte Änderungen"),
                         QStringLiteral("Die Entwurfsansicht hat ungespeicherte Änderungen.")};
    if (TabRegistry::is_kind(key, QStringLiteral("sql")))
        return std::pair{QStringLiteral("Ungespeicherte Abfrage"),
                         QStringLiteral("Der SQL-Editor enthält ungespeicherten Inhalt.")};
    if (TabRegistry::is_kind(key, QStringLiteral("qbe")))
        return std::pair{QStringLiteral("Ungespeicherte Abfrage"),
                         QStringLiteral("Die QBE-Abfrage wurde noch nicht gespeichert.")};
    return std::nullopt;
}

bool MainWindow::_save_dirty_widget(QWidget* widget)
{
    TabView* view = as_tab_view(widget);
    // A widget that is not a TabView has nothing to save and counts as saved.
    if (!view) return true;
    try {
        // An exception while saving counts as a failed save, so the caller keeps the tab.
        return view->save_view();
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"), error_text(e));
        return false;
    }
}

bool MainWindow::_confirm_dirty_widget(QWidget* widget)
{
    const auto message = _dirty_widget_message(widget);
    if (!message) return true;
    QString text = message->second;
    const int index = _tabs->indexOf(widget);
    if (index >= 0) {
        // The tab title is appended for context, e.g. "Tab: 🗃  Kunden", with the escaping undone
        // and spaces trimmed.
        const QString title = unescape_mnemonic(_tabs->tabText(index)).trimmed();
        if (!title.isEmpty()) text += QStringLiteral("\n\nTab: ") + title;
    }
    // The values follow the order of the buttons below: Save 0, Discard 1, Cancel 2; Cancel is
    // both the default and the answer on Escape.
    enum { Save, Discard, Cancel };
    const QList<dialog_seam::ChoiceButton> buttons = {
        {QStringLiteral("Speichern"), QMessageBox::AcceptRole, 120},
        {QStringLiteral("Verwerfen"), QMessageBox::DestructiveRole, 110},
        {QStringLiteral("Abbrechen"), QMessageBox::RejectRole, 110},
    };
    const int answer =
        dialog_seam::choose(this, QMessageBox::Question, message->first, text, buttons, Cancel, Cancel, 480);
    if (answer == Save) return _save_dirty_widget(widget);
    // Only Discard lets the tab go without saving; Cancel keeps it.
    return answer == Discard;
}

bool MainWindow::_confirm_all_dirty()
{
    // Stops at the first tab the user does not release; tabs saved before that stay saved.
    const auto snapshot = _tab_registry.entries();
    for (const auto& entry : snapshot)
        if (!_confirm_dirty_widget(entry.second)) return false;
    return true;
}

void MainWindow::_close_live_results()
{
    const auto snapshot = _tab_registry.entries();
    for (const auto& entry : snapshot)
        if (TabView* view = as_tab_view(entry.second)) view->close_live_results();
}

void MainWindow::_finish_pending_writes(QWidget* running)
{
    const auto snapshot = _tab_registry.entries();
    // The tab whose statement is starting is skipped; all others complete pending writes first.
    for (const auto& entry : snapshot)
        if (entry.second != running)
            if (TabView* view = as_tab_view(entry.second)) view->finish_pending_writes();
}

void MainWindow::_close_all_tabs()
{
    _close_live_results();
    // take_all empties the registry before the pages are removed, and the widgets are deleted
    // later through the event loop.
    const auto snapshot = _tab_registry.take_all();
    while (_tabs->count() > 0) _tabs->removeTab(0);
    for (const auto& entry : snapshot) entry.second->deleteLater();
}

void MainWindow::_on_close_tab(int index)
{
    QWidget* widget = _tabs->widget(index);
    // The welcome tab can't be closed.
    if (!widget || _tab_registry.key_for_tab(widget) == WELCOME_KEY) return;
    if (!_confirm_dirty_widget(widget)) return;
    _tab_registry.remove(widget);
    // The index is looked up again because the save dialog ran in between.
    _tabs->removeTab(_tabs->indexOf(widget));
    widget->deleteLater();
    // Closing the last tab brings the welcome page back.
    if (_tabs->count() == 0) _show_welcome();
}
