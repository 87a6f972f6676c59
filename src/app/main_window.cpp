/*
 * Builds the main window, keeps it on screen, and shuts it down in a fixed order. The constructor
 * creates the database manager, settings store and folder history. It then builds the frame in a
 * set order, applies the saved theme and enables the commands. Closing asks about every unsaved
 * tab and any running import. Only then are geometry saved, workers finished and the database
 * closed. The destructor waits for workers and deletes the views before closing the database they
 * use.
 */
#include "app/main_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>

#include "database/connection.h"
#include "common/logging.h"
#include "styles/theme_manager.h"
#include "ui/common/dialog_seam.h"
#include "ui/common/worker_registry.h"

// _paths is built from _settings, which the member order initializes first.
MainWindow::MainWindow(const StartupPathConfig& config, QWidget* parent)
    : QMainWindow(parent),
      _db(std::make_unique<DatabaseManager>()),
      _settings(new QSettings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION, this)),
      _paths(std::make_unique<PathHistory>(_settings, config))
{
    _workers = new WorkerRegistry(this);
    if (!config.snippet_dirs.isEmpty()) _configure_snippet_dirs(config.snippet_dirs);
    _help_window = nullptr;
    _theme_actions.clear();

    // The toolbar needs the theme submenu, the enabling step the actions and labels.
    _setup_window();
    _setup_menubar();
    _setup_toolbar();
    _setup_central();
    _setup_statusbar();
    _restore_geometry();

    ThemeManager::instance().load_saved();
    _update_theme_action();
    _update_ui_state();
}

MainWindow::~MainWindow()
{
    // No worker may outlive the window or its database.
    _workers->wait_all();
    // Views hold the DatabaseManager: delete them before it goes.
    delete takeCentralWidget();
    // Nulled right after the central widget is deleted, so nothing later in teardown reaches the
    // deleted widgets.
    _tabs = nullptr;
    _sidebar = nullptr;
    _splitter = nullptr;
    _tab_registry.take_all();
    _db->close();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QRect frame = frameGeometry();
    // Clamps the frame into the available area. Example: area 0..1919, frame width 800 at left
    // 1500 gives min(1500, 1119) = 1119, then max(0, 1119) = 1119.
    const int x = std::max(area.left(), std::min(frame.left(), area.right() - frame.width()));
    const int y = std::max(area.top(), std::min(frame.top(), area.bottom() - frame.height()));
    if (x != frame.left() || y != frame.top()) move(x, y);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The loop walks a copy, so the registry can change during the prompts without disturbing it.
    const auto snapshot = _tab_registry.entries();
    for (const auto& entry : snapshot) {
        if (!_confirm_dirty_widget(entry.second)) {
            event->ignore();
            return;
        }
    }
    if (_import_running()) {
        if (!dialog_seam::ask_yes_no(this, QStringLiteral("Import läuft"),
                                     QStringLiteral("Ein Import läuft noch.\nSoll er abgebrochen und Kalvento beendet "
                                                    "werden? Die Datenbank bleibt dann unverändert."))) {
            event->ignore();
            return;
        }
    }
    // Reached only when no prompt refused.
    _settings->setValue(SETTINGS_KEY_GEOMETRY, saveGeometry());
    _settings->setValue(SETTINGS_KEY_WINDOW_STATE, saveState());
    _settings->sync();
    _workers->finish_all();  // the window keeps painting while an import stops
    _close_database();
    event->accept();
}
