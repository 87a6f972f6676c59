/*
 * Fills the SQL snippets menu from the snippet catalog, keeps the theme menu and toolbar button in
 * step with the active theme, routes the refresh key, and opens help and the about box. The
 * snippets menu only informs. Each file gets one disabled entry with its snippet count, and up to
 * five catalog warnings follow, also disabled. Choosing a theme applies it, then
 * _update_theme_action marks the checked action and relabels menu and button, and every open
 * TabView restyles itself. _on_refresh decides between the current tab and the sidebar.
 */
#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>

#include "app/main_window.h"
#include "app/main_window_texts.h"
#include "app/sidebar.h"
#include "sql_editor/sql_snippets.h"
#include "styles/theme_manager.h"
#include "ui/common/dialog_seam.h"
#include "ui/common/tab_view.h"
#include "ui/help/help_system.h"

using main_window_detail::escape_mnemonic;
using main_window_detail::window_title;

void MainWindow::_configure_snippet_dirs(const QStringList& dirs)
{
    configure_sql_snippet_dirs(dirs);
}

void MainWindow::_populate_snippets_menu()
{
    // Rebuilt from scratch on each call, so repeated calls never stack duplicate entries.
    _snippets_menu->clear();
    const SqlSnippetCatalog catalog = load_sql_snippet_catalog();
    if (catalog.files.isEmpty()) {
        _snippets_menu->addAction(QStringLiteral("(keine SQL_Beispiel*.txt gefunden)"))->setEnabled(false);
        return;
    }
    for (const QString& file : catalog.files) {
        // The count picks singular or plural, e.g. three snippets in a.txt give "a.txt (3
        // Bausteine)" and one gives "(1 Baustein)".
        const int n = catalog.count_from(file);
        const QString text = QStringLiteral("%1 (%2 %3)")
                                 .arg(QFileInfo(file).fileName(), QString::number(n),
                                      n == 1 ? QStringLiteral("Baustein") : QStringLiteral("Bausteine"));
        // Escaped so an ampersand in a file name is shown rather than read as a shortcut marker;
        // the full path goes to the tooltip.
        QAction* entry = _snippets_menu->addAction(escape_mnemonic(text));
        entry->setToolTip(QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()));
        entry->setEnabled(false);
    }
    if (catalog.warnings.isEmpty()) return;
    _snippets_menu->addSeparator();
    // At most the first five warnings are listed; a shorter list is shown whole.
    for (const QString& warning : catalog.warnings.mid(0, 5))
        _snippets_menu->addAction(escape_mnemonic(QStringLiteral("Hinweis: ") + warning))->setEnabled(false);
}

void MainWindow::_on_select_theme(const QString& key)
{
    ThemeManager& themes = ThemeManager::instance();
    // Applying is skipped when the key is already current, but the actions and open views are
    // still updated below.
    if (key != themes.current()) themes.apply(key);
    _update_theme_action();
    // A copy of the registry entries is iterated, so a view that changes the registry while
    // restyling does not disturb the loop.
    const auto snapshot = _tab_registry.entries();
    for (const auto& entry : snapshot)
        if (auto* view = dynamic_cast<TabView*>(entry.second)) view->refresh_theme();
}

void MainWindow::_update_theme_action()
{
    const QString current = ThemeManager::instance().current();
    for (const auto& [key, action] : _theme_actions) action->setChecked(key == current);
    const ThemeInfo* theme = find_theme(current);
    // An unknown current key falls back to the default theme's labels; if that is missing too, the
    // titles stay as they were.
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
    const QString key = _tab_registry.key_for_tab(current);
    // For datasheets and views the sidebar refreshes first and the view reloads after it, whatever
    // handle_f5 returns.
    if (view && (key.startsWith(QStringLiteral("datasheet_")) || key.startsWith(QStringLiteral("view_")))) {
        _sidebar->refresh();
        view->handle_f5();
        return;
    }
    // Any other view that returns true has used the key itself, so the sidebar is left alone.
    if (view && view->handle_f5()) return;
    _sidebar->refresh();
}

void MainWindow::_on_open_help(const std::optional<QString>& topic)
{
    // The callback lets the help window open the about box; the returned window is kept in
    // _help_window.
    _help_window = show_help(topic, this, [this] { _on_about(); });
}

void MainWindow::_on_about()
{
    dialog_seam::information(this, QStringLiteral("Über Kalvento"),
                             QStringLiteral("%1\n\nEin Programm zum Lernen und Lehren von relationalen Datenbanken "
                                            "und SQL auf SQLite.")
                                 .arg(window_title()));
}
