/*
 * Builds the main window's visible parts: window size and icon, saved geometry, the four menus,
 * the toolbar, the central splitter with sidebar and tab area, the welcome tab and the status bar.
 * Menu and toolbar entries are QActions made by make_action, stored in MainWindow members and
 * wired to its handlers, most through connect_guarded. The toolbar has its own actions that call
 * the same handlers, so state changes must cover both sets, as _update_ui_state does.
 * _setup_toolbar hands _theme_menu to its Theme button, so the view menu must be built first.
 * _update_ui_state and _update_statusbar need both the actions and the status labels to exist, and
 * _setup_central passes the MainWindow-owned _db to the sidebar.
 */
#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "database/connection.h"
#include "common/package_dir.h"
#include "ui/common/font_utils.h"
#include "app/main_window.h"
#include "app/main_window_detail.h"
#include "app/main_window_texts.h"
#include "samples/factory.h"
#include "styles/theme_manager.h"
#include "app/sidebar.h"
#include "common/version.h"
#include "ui/common/guarded_connect.h"

using main_window_detail::initial_size;
using main_window_detail::window_title;

namespace {

// A picture that shrinks with its label and is never enlarged beyond its own size.
class ScalingImageLabel : public QLabel {
public:
    // Keeps the unscaled original in _source, so every rescale starts from full resolution rather
    // than from an already shrunk copy that would blur more each time.
    explicit ScalingImageLabel(const QPixmap& source, QWidget* parent = nullptr) : QLabel(parent), _source(source)
    {
        // A 1x1 minimum stops the current pixmap's size from holding the layout open, so the label
        // can shrink below the picture and then scale it down.
        setMinimumSize(1, 1);
        setAlignment(Qt::AlignCenter);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Scales to whatever size the label has before layout; the first resizeEvent after layout
        // fixes the size.
        rescale();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // Rescales before the base handler, so the new pixmap matches the size being reported.
        rescale();
        QLabel::resizeEvent(event);
    }

private:
    // Caps each axis at both the label size and the source size, then fits inside that box keeping
    // the aspect ratio. Example: source 800x600 in a 400x400 label gives a 400x400 box and a
    // 400x300 picture; in a 1000x900 label the box is 800x600, so the picture stays at its own
    // size.
    void rescale()
    {
        if (_source.isNull()) return;
        const int w = std::min(width(), _source.width());
        const int h = std::min(height(), _source.height());
        // A label of zero width or height during layout has no usable target size, so the current
        // pixmap is kept.
        if (w < 1 || h < 1) return;
        setPixmap(_source.scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }

    // Full-size original; only read, never replaced after construction.
    QPixmap _source;
};

// The parent owns the new action. An empty tooltip or an empty key sequence leaves that property
// unset, so passing QString() or the default QKeySequence() means no tooltip or no shortcut.
QAction* make_action(QObject* parent, const QString& name, const QString& text, const QString& tooltip,
                     const QKeySequence& shortcut = QKeySequence())
{
    auto* a = new QAction(text, parent);
    a->setObjectName(name);
    if (!tooltip.isEmpty()) a->setToolTip(tooltip);
    if (!shortcut.isEmpty()) a->setShortcut(shortcut);
    return a;
}

}  // namespace

// Base directory searched for the window icon and the welcome picture.
QString MainWindow::_package_parent_dir()
{
    return package_dir();
}

void MainWindow::_setup_window()
{
    setWindowTitle(window_title());
    setMinimumSize(1024, 640);
    // Without a primary screen the window keeps Qt's default size, bounded below by the minimum
    // set above.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) resize(initial_size(screen->availableGeometry()));
    const QDir dir(_package_parent_dir());
    // Tries the .icns file first, then .ico; the first one that exists becomes the icon and the
    // loop stops. If neither exists, no icon is set.
    for (const QString& name : {QStringLiteral("kalvento.icns"), QStringLiteral("kalvento.ico")}) {
        if (QFileInfo::exists(dir.filePath(name))) {
            setWindowIcon(QIcon(dir.filePath(name)));
            break;
        }
    }
}

// Restores the saved size and position, then clamps the window to 92 % of the primary screen's
// free area so it cannot come back larger than the current screen.
void MainWindow::_restore_geometry()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QByteArray geometry = _settings->value(SETTINGS_KEY_GEOMETRY).toByteArray();
    // If nothing was saved or restoreGeometry rejects the data, the window falls back to the same
    // initial_size as on first start.
    if (!geometry.isEmpty() && restoreGeometry(geometry)) {
        if (screen) {
            const QRect area = screen->availableGeometry();
            // Integer math. Example: a 1920x1040 area gives limits of 1766x956, so a restored
            // 1900x1000 window becomes 1766x956, while a 1200x800 window stays as it is.
            const int max_w = area.width() * 92 / 100;
            const int max_h = area.height() * 92 / 100;
            if (width() > max_w || height() > max_h) resize(std::min(width(), max_w), std::min(height(), max_h));
        }
    } else if (screen) {
        resize(initial_size(screen->availableGeometry()));
    }
    // QMainWindow matches toolbars in the saved state by objectName, so "main_toolbar" must
    // already exist when this runs for its state to apply.
    const QByteArray state = _settings->value(SETTINGS_KEY_WINDOW_STATE).toByteArray();
    if (!state.isEmpty()) restoreState(state);
}

// The "&" in each title sets the Alt mnemonic letter of that menu.
void MainWindow::_setup_menubar()
{
    QMenuBar* bar = menuBar();
    _setup_file_menu(bar->addMenu(QStringLiteral("&Datei")));
    _setup_edit_menu(bar->addMenu(QStringLiteral("&Bearbeiten")));
    _setup_view_menu(bar->addMenu(QStringLiteral("&Ansicht")));
    _setup_help_menu(bar->addMenu(QStringLiteral("&Hilfe")));
}

// Each action gets an object name so it can be found with findChild, and is kept in a member so
// _update_ui_state can enable or disable it.
void MainWindow::_setup_file_menu(QMenu* file)
{
    _act_new_db =
        make_action(this, QStringLiteral("act_new_db"), QStringLiteral("&Neue Datenbank…"),
                    QStringLiteral("Erstellt eine neue, leere SQLite-Datenbank"), QKeySequence(Qt::CTRL | Qt::Key_N));
    connect_guarded(_act_new_db, &QAction::triggered, this, &MainWindow::_on_new_db);
    file->addAction(_act_new_db);
    _act_open_db = make_action(this, QStringLiteral("act_open_db"), QStringLiteral("&Öffnen…"),
                               QStringLiteral("Öffnet eine bestehende SQLite-Datenbankdatei (.db)"),
                               QKeySequence(Qt::CTRL | Qt::Key_O));
    connect_guarded(_act_open_db, &QAction::triggered, this, &MainWindow::_on_open_db);
    file->addAction(_act_open_db);
    // The recent-files list is filled on aboutToShow, so it is rebuilt from current data each time
    // the submenu opens.
    _mru_menu = file->addMenu(QStringLiteral("&Zuletzt geöffnet"));
    _mru_menu->setObjectName(QStringLiteral("mru_menu"));
    connect_guarded(_mru_menu, &QMenu::aboutToShow, this, &MainWindow::_populate_mru_menu);
    file->addSeparator();
    _act_save_as_db = make_action(this, QStringLiteral("act_save_as_db"), QStringLiteral("Speichern &unter…"),
                                  QStringLiteral("Erstellt eine Kopie der aktuellen Datenbank unter einem neuen Namen\n"
                                                 "und wechselt zur Kopie (Strg+Umschalt+S)"),
                                  QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    connect_guarded(_act_save_as_db, &QAction::triggered, this, &MainWindow::_on_save_as_db);
    file->addAction(_act_save_as_db);
    // The submenu itself is not stored; only its three actions are kept as members.
    QMenu* backup = file->addMenu(QStringLiteral("&Backup"));
    _act_create_backup =
        make_action(this, QStringLiteral("act_create_backup"), QStringLiteral("Backup &anlegen"),
                    QStringLiteral("Erstellt sofort eine manuelle Sicherungskopie der aktuellen Datenbank"));
    connect_guarded(_act_create_backup, &QAction::triggered, this, &MainWindow::_on_create_backup);
    backup->addAction(_act_create_backup);
    _act_restore_backup =
        make_action(this, QStringLiteral("act_restore_backup"), QStringLiteral("Backup &wiederherstellen…"),
                    QStringLiteral("Datenbank aus einem automatisch erstellten Backup wiederherstellen"));
    connect_guarded(_act_restore_backup, &QAction::triggered, this, &MainWindow::_on_restore_backup);
    backup->addAction(_act_restore_backup);
    _act_delete_backups = make_action(this, QStringLiteral("act_delete_backups"), QStringLiteral("Backups &löschen…"),
                                      QStringLiteral("Einzelne oder alle Backups der aktuellen Datenbank löschen"));
    connect_guarded(_act_delete_backups, &QAction::triggered, this, &MainWindow::_on_delete_backups);
    backup->addAction(_act_delete_backups);
    file->addSeparator();
    _act_close_db =
        make_action(this, QStringLiteral("act_close_db"), QStringLiteral("Datenbank &schließen"),
                    QStringLiteral("Schließt die aktuell geöffnete Datenbank"), QKeySequence(Qt::CTRL | Qt::Key_W));
    connect_guarded(_act_close_db, &QAction::triggered, this, &MainWindow::_on_close_db);
    file->addAction(_act_close_db);
    file->addSeparator();
    // Alt+F4 plus close() send quitting through the window's normal close path, the same one the
    // title-bar button uses.
    _act_quit = make_action(this, QStringLiteral("act_quit"), QStringLiteral("&Beenden"), QString(),
                            QKeySequence(Qt::ALT | Qt::Key_F4));
    // Plain connect to QWidget::close, not connect_guarded like the other entries.
    connect(_act_quit, &QAction::triggered, this, &QWidget::close);
    file->addAction(_act_quit);
}

// Entries that need an open database; _update_ui_state switches most of them together.
void MainWindow::_setup_edit_menu(QMenu* edit)
{
    _act_new_table = make_action(this, QStringLiteral("act_new_table"), QStringLiteral("Neue &Tabelle…"),
                                 QStringLiteral("Erstellt eine neue Tabelle in der Datenbank"));
    connect_guarded(_act_new_table, &QAction::triggered, this, &MainWindow::_on_new_table);
    edit->addAction(_act_new_table);
    _act_import = make_action(this, QStringLiteral("act_import"), QStringLiteral("📥  &Importieren…"),
                              QStringLiteral("CSV- oder Excel-Datei in die Datenbank importieren"),
                              QKeySequence(Qt::CTRL | Qt::Key_I));
    connect_guarded(_act_import, &QAction::triggered, this, &MainWindow::_on_import);
    edit->addAction(_act_import);
    _act_new_query = make_action(this, QStringLiteral("act_new_query"), QStringLiteral("🔍  Neue &Abfrage…"),
                                 QStringLiteral("SQL-Editor öffnen"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect_guarded(_act_new_query, &QAction::triggered, this, &MainWindow::_on_new_query);
    edit->addAction(_act_new_query);
    _act_new_qbe = make_action(this, QStringLiteral("act_new_qbe"), QStringLiteral("🎨  &Abfrageentwurf…"),
                               QStringLiteral("Grafischen Abfrageentwurf öffnen (QBE)"),
                               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q));
    connect_guarded(_act_new_qbe, &QAction::triggered, this, &MainWindow::_on_new_qbe);
    edit->addAction(_act_new_qbe);
    _act_schema = make_action(this, QStringLiteral("act_schema"), QStringLiteral("🗺  &Schema-Diagramm"),
                              QStringLiteral("UML-Schemadiagramm aller Tabellen anzeigen (Strg+D)"),
                              QKeySequence(Qt::CTRL | Qt::Key_D));
    connect_guarded(_act_schema, &QAction::triggered, this, &MainWindow::_on_open_schema);
    edit->addAction(_act_schema);
    edit->addSeparator();
    _act_sql_dump = make_action(this, QStringLiteral("act_sql_dump"), QStringLiteral("💾  SQL-&Dump exportieren…"),
                                QStringLiteral("Gesamte Datenbank als SQL-Skript exportieren"));
    connect_guarded(_act_sql_dump, &QAction::triggered, this, &MainWindow::_on_export_sql_dump);
    edit->addAction(_act_sql_dump);
    _act_db_info = make_action(this, QStringLiteral("act_db_info"), QStringLiteral("ℹ️  &Datenbank-Info…"),
                               QStringLiteral("Technische Informationen zur aktuell geöffneten Datenbank"),
                               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
    connect_guarded(_act_db_info, &QAction::triggered, this, &MainWindow::_on_show_db_info);
    edit->addAction(_act_db_info);
    edit->addSeparator();
    // Snippets are filled on aboutToShow, and visible tooltips let each snippet entry show its own
    // tooltip.
    _snippets_menu = edit->addMenu(QStringLiteral("&Bausteine"));
    _snippets_menu->setObjectName(QStringLiteral("snippets_menu"));
    _snippets_menu->setToolTipsVisible(true);
    connect_guarded(_snippets_menu, &QMenu::aboutToShow, this, &MainWindow::_populate_snippets_menu);
}

// One checkable action per THEMES entry, all in one exclusive group, so checking one theme
// unchecks the one before.
void MainWindow::_setup_view_menu(QMenu* view)
{
    _theme_menu = view->addMenu(QStringLiteral("🎨  &Theme"));
    _theme_menu->setObjectName(QStringLiteral("theme_menu"));
    _theme_menu->setToolTipsVisible(true);
    _theme_action_group = new QActionGroup(this);
    _theme_action_group->setExclusive(true);
    for (const ThemeInfo& theme : THEMES) {
        QAction* a = _theme_menu->addAction(QStringLiteral("%1  %2").arg(theme.icon, theme.label));
        a->setObjectName(QStringLiteral("theme_") + theme.key);
        a->setCheckable(true);
        // The key is stored both as action data and in _theme_actions, so other code can find the
        // action for a theme key.
        a->setData(theme.key);
        a->setToolTip(QStringLiteral("%1-Theme aktivieren").arg(theme.label));
        _theme_action_group->addAction(a);
        // Copies the key so the lambda holds its own string rather than a reference to the loop
        // variable, which would be gone after the loop.
        const QString key = theme.key;
        connect_guarded(a, &QAction::triggered, this, [this, key] { _on_select_theme(key); });
        _theme_actions.emplace_back(key, a);
    }
    view->addSeparator();
    _act_refresh =
        make_action(this, QStringLiteral("act_refresh"), QStringLiteral("&Aktualisieren"),
                    QStringLiteral("Lädt die Seitenleiste und aktive Ansicht neu"), QKeySequence(Qt::Key_F5));
    connect_guarded(_act_refresh, &QAction::triggered, this, &MainWindow::_on_refresh);
    view->addAction(_act_refresh);
}

// Help entries open the help window, either at its default page or at the page key given in the
// lambda.
void MainWindow::_setup_help_menu(QMenu* help)
{
    _act_help = make_action(this, QStringLiteral("act_help"), QStringLiteral("&Hilfe öffnen"),
                            QStringLiteral("Öffnet das Hilfefenster"), QKeySequence(Qt::Key_F1));
    // The lambda calls _on_open_help() with no argument instead of receiving the triggered
    // signal's bool.
    connect(_act_help, &QAction::triggered, this, [this] { _on_open_help(); });
    help->addAction(_act_help);
    QAction* learn_db = make_action(this, QStringLiteral("act_learn_db"), QStringLiteral("📚  Lerninhalt: Datenbanken"),
                                    QStringLiteral("Öffnet den Lerninhalt über Datenbankgrundlagen"));
    connect(learn_db, &QAction::triggered, this, [this] { _on_open_help(QStringLiteral("was_ist_db")); });
    help->addAction(learn_db);
    // The empty tooltip means make_action sets none for this entry.
    QAction* learn_sql =
        make_action(this, QStringLiteral("act_learn_sql"), QStringLiteral("📖  Lerninhalt: SQL-Grundlagen"), QString());
    connect(learn_sql, &QAction::triggered, this, [this] { _on_open_help(QStringLiteral("sql_grundlagen")); });
    help->addAction(learn_sql);
    help->addSeparator();
    QAction* about = make_action(this, QStringLiteral("act_about"), QStringLiteral("Über Kalvento…"),
                                 QStringLiteral("Zeigt Version und Informationen zum Programm"));
    connect(about, &QAction::triggered, this, &MainWindow::_on_about);
    help->addAction(about);
}

// The toolbar cannot be moved, and its object name lets saveState and restoreState match it.
void MainWindow::_setup_toolbar()
{
    QToolBar* bar = addToolBar(QStringLiteral("Hauptleiste"));
    bar->setObjectName(QStringLiteral("main_toolbar"));
    bar->setMovable(false);

    // Toolbar actions carry no shortcut; their tooltips only name the shortcut of the matching
    // menu action, which does the real key handling.
    _tb_new = make_action(this, QStringLiteral("tb_new"), QStringLiteral("➕  Neu"),
                          QStringLiteral("Neue Datenbank erstellen (Strg+N)"));
    connect_guarded(_tb_new, &QAction::triggered, this, &MainWindow::_on_new_db);
    _tb_open = make_action(this, QStringLiteral("tb_open"), QStringLiteral("📂  Öffnen"),
                           QStringLiteral("Datenbank öffnen (Strg+O)"));
    connect_guarded(_tb_open, &QAction::triggered, this, &MainWindow::_on_open_db);
    _tb_new_table = make_action(this, QStringLiteral("tb_new_table"), QStringLiteral("📋  Tabelle"),
                                QStringLiteral("Neue Tabelle erstellen"));
    connect_guarded(_tb_new_table, &QAction::triggered, this, &MainWindow::_on_new_table);
    _tb_import = make_action(this, QStringLiteral("tb_import"), QStringLiteral("📥  Import"),
                             QStringLiteral("CSV / Excel importieren (Strg+I)"));
    connect_guarded(_tb_import, &QAction::triggered, this, &MainWindow::_on_import);
    _tb_qbe = make_action(this, QStringLiteral("tb_qbe"), QStringLiteral("🎨  QBE"),
                          QStringLiteral("Grafischen Abfrageentwurf öffnen (Strg+Umschalt+Q)"));
    connect_guarded(_tb_qbe, &QAction::triggered, this, &MainWindow::_on_new_qbe);
    _tb_query = make_action(this, QStringLiteral("tb_query"), QStringLiteral("🔍  SQL-Abfrage"),
                            QStringLiteral("Neuen SQL-Editor öffnen (Strg+Q)"));
    connect_guarded(_tb_query, &QAction::triggered, this, &MainWindow::_on_new_query);
    _tb_schema = make_action(this, QStringLiteral("tb_schema"), QStringLiteral("🗺  Schema"),
                             QStringLiteral("UML-Schemadiagramm anzeigen (Strg+D)"));
    connect_guarded(_tb_schema, &QAction::triggered, this, &MainWindow::_on_open_schema);
    _tb_help =
        make_action(this, QStringLiteral("tb_help"), QStringLiteral("❓  Hilfe"), QStringLiteral("Hilfe öffnen (F1)"));
    connect(_tb_help, &QAction::triggered, this, [this] { _on_open_help(); });

    bar->addAction(_tb_new);
    bar->addAction(_tb_open);
    bar->addSeparator();
    // Order on the toolbar: new and open, then the database tools, then Theme, then help.
    for (QAction* a : {_tb_new_table, _tb_import, _tb_qbe, _tb_query, _tb_schema}) bar->addAction(a);
    bar->addSeparator();
    _tb_theme = new QToolButton(bar);
    _tb_theme->setObjectName(QStringLiteral("tb_theme"));
    _tb_theme->setText(QStringLiteral("Theme"));
    _tb_theme->setToolTip(QStringLiteral("Erscheinungsbild auswählen"));
    // Shares the view menu's theme submenu, so checks and choices are the same in both places;
    // _theme_menu must already exist here.
    _tb_theme->setMenu(_theme_menu);
    // InstantPopup opens the menu on a plain click instead of needing a press-and-hold.
    _tb_theme->setPopupMode(QToolButton::InstantPopup);
    _tb_theme->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(_tb_theme);
    bar->addSeparator();
    bar->addAction(_tb_help);
}

void MainWindow::_setup_central()
{
    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _splitter = new QSplitter(Qt::Horizontal, central);
    layout->addWidget(_splitter);

    // The sidebar gets a raw pointer to the database; MainWindow keeps ownership through _db.
    _sidebar = new Sidebar(_db.get(), _splitter);
    _sidebar->setMinimumWidth(280);
    // Table, query and view commands from the sidebar's items go straight to the matching
    // MainWindow slots.
    connect(_sidebar, &Sidebar::open_table_datasheet, this, &MainWindow::_open_table_datasheet);
    connect(_sidebar, &Sidebar::open_table_design, this, &MainWindow::_open_table_design);
    connect(_sidebar, &Sidebar::rename_table, this, &MainWindow::_on_rename_table);
    connect(_sidebar, &Sidebar::copy_table, this, &MainWindow::_on_copy_table);
    connect(_sidebar, &Sidebar::export_table, this, &MainWindow::_on_export_table);
    connect(_sidebar, &Sidebar::delete_table, this, &MainWindow::_on_delete_table);
    connect(_sidebar, &Sidebar::reimport_table, this, &MainWindow::_on_reimport_table);
    // The three "new" requests use connect_guarded, like the menu and toolbar entries that reach
    // the same handlers.
    connect_guarded(_sidebar, &Sidebar::new_table_requested, this, &MainWindow::_on_new_table);
    connect_guarded(_sidebar, &Sidebar::new_query_requested, this, &MainWindow::_on_new_query);
    connect_guarded(_sidebar, &Sidebar::new_qbe_requested, this, &MainWindow::_on_new_qbe);
    connect(_sidebar, &Sidebar::open_query, this, &MainWindow::_on_open_query);
    connect(_sidebar, &Sidebar::rename_query, this, &MainWindow::_on_rename_query);
    connect(_sidebar, &Sidebar::copy_query, this, &MainWindow::_on_copy_query);
    connect(_sidebar, &Sidebar::copy_query_as_sql, this, &MainWindow::_on_copy_query_as_sql);
    connect(_sidebar, &Sidebar::export_query, this, &MainWindow::_on_export_query);
    connect(_sidebar, &Sidebar::delete_query, this, &MainWindow::_on_delete_query);
    connect(_sidebar, &Sidebar::open_view, this, &MainWindow::_on_open_view);
    connect(_sidebar, &Sidebar::adopt_view, this, &MainWindow::_on_adopt_view);
    connect(_sidebar, &Sidebar::rename_view, this, &MainWindow::_on_rename_view);
    connect(_sidebar, &Sidebar::delete_view, this, &MainWindow::_on_delete_view);
    _splitter->addWidget(_sidebar);

    _tabs = new QTabWidget(_splitter);
    _tabs->setTabsClosable(true);
    _tabs->setUsesScrollButtons(true);
    _tabs->setDocumentMode(true);
    connect(_tabs, &QTabWidget::tabCloseRequested, this, &MainWindow::_on_close_tab);
    _splitter->addWidget(_tabs);
    // Runs right after the tab widget is built, so the tab bar's scroll buttons can already be
    // found by name.
    _configure_tab_scroll_buttons();

    // Starts at 300/980 pixels. Stretch 0/1 gives all extra width to the tabs, and non-collapsible
    // children keep the sidebar from being dragged below its 280-pixel minimum.
    _splitter->setSizes({300, 980});
    _splitter->setStretchFactor(0, 0);
    _splitter->setStretchFactor(1, 1);
    _splitter->setChildrenCollapsible(false);
    _splitter->setHandleWidth(6);
    setCentralWidget(central);

    // Runs last, when _tabs exists, because the welcome page is added as a tab.
    _show_welcome();
}

// Finds the tab bar's scroll arrows by object name and gives them a tooltip, an accessible name
// and a hand cursor; a button that is not found is skipped.
void MainWindow::_configure_tab_scroll_buttons()
{
    const std::pair<QString, QString> buttons[] = {
        {QStringLiteral("ScrollLeftButton"), QStringLiteral("Zu den vorherigen geöffneten Tabs scrollen")},
        {QStringLiteral("ScrollRightButton"), QStringLiteral("Zu den nächsten geöffneten Tabs scrollen")},
    };
    for (const auto& [name, text] : buttons) {
        auto* button = _tabs->tabBar()->findChild<QToolButton*>(name);
        if (!button) continue;
        // Dynamic property a style sheet can match with an attribute selector.
        button->setProperty("tabScrollButton", QStringLiteral("true"));
        button->setCursor(Qt::PointingHandCursor);
        button->setToolTip(text);
        button->setAccessibleName(text);
    }
}

void MainWindow::_show_welcome()
{
    // The registry key allows at most one welcome tab; calling again while it is open does
    // nothing.
    if (_tab_registry.tab_for_key(QStringLiteral("welcome"))) return;
    QWidget* page = _build_welcome_widget();
    _add_tab(QStringLiteral("welcome"), page, QStringLiteral("🏠  Start"));
    const int index = _tabs->indexOf(page);
    // Removes the close button on both sides, since the side depends on the style, so the welcome
    // tab cannot be closed from the tab bar; deleteLater destroys the detached button.
    for (QTabBar::ButtonPosition side : {QTabBar::RightSide, QTabBar::LeftSide}) {
        if (QWidget* button = _tabs->tabBar()->tabButton(index, side)) {
            _tabs->tabBar()->setTabButton(index, side, nullptr);
            button->deleteLater();
        }
    }
}

// Picture on the left with stretch 3, text and buttons on the right with stretch 2.
QWidget* MainWindow::_build_welcome_widget()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("welcome_page"));
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(40, 28, 40, 28);
    layout->setSpacing(40);

    QString picture = QDir(_package_parent_dir()).filePath(QStringLiteral("start.png"));
    // Falls back to the working directory. If neither file loads, a stretch of the same weight
    // takes the picture's place, so the column keeps its position.
    if (!QFileInfo::exists(picture)) picture = QDir::current().filePath(QStringLiteral("start.png"));
    const QPixmap pixmap(picture);
    if (!pixmap.isNull())
        layout->addWidget(new ScalingImageLabel(pixmap, page), 3);
    else
        layout->addStretch(3);

    auto* column_widget = new QWidget(page);
    // The 360–480 pixel range keeps the button column readable however wide the window is.
    column_widget->setMinimumWidth(360);
    column_widget->setMaximumWidth(480);
    auto* column = new QVBoxLayout(column_widget);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(14);
    layout->addWidget(column_widget, 2);

    auto* title = new QLabel(QStringLiteral("Willkommen bei Kalvento"), column_widget);
    title->setObjectName(QStringLiteral("welcome_title"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    QFont title_font = title->font();
    title_font.setPixelSize(28);
    title_font.setBold(true);
    title->setFont(title_font);
    // The style sheet sets the color and padding and again sets the bold weight already in the
    // font.
    title->setStyleSheet(QStringLiteral("font-weight: 700; color: #1565C0; padding: 4px 0;"));
    column->addWidget(title);

    auto* subtitle = new QLabel(QStringLiteral("Tabellen, Beziehungen und Abfragen verstehen"), column_widget);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    subtitle->setStyleSheet(QStringLiteral("font-size: 15px; color: #455A64; padding: 2px 0;"));
    column->addWidget(subtitle);

    auto* hint = new QLabel(QStringLiteral("Öffne eine bestehende Datenbank oder erstelle eine neue, um zu beginnen."),
                            column_widget);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    hint->setContentsMargins(0, 4, 0, 10);
    column->addWidget(hint);

    _add_welcome_commands(column_widget, column);
    column->addStretch(1);
    return page;
}

void MainWindow::_add_welcome_commands(QWidget* column_widget, QVBoxLayout* column)
{
    // Captures column_widget and column by reference; each button is centered in the column and
    // kept between 320 and 440 pixels wide.
    auto add_button = [&](const QString& name, const QString& text, bool flat, const QString& tooltip = QString()) {
        auto* button = new QPushButton(text, column_widget);
        button->setObjectName(name);
        button->setMinimumWidth(320);
        button->setMaximumWidth(440);
        // "flat" is a dynamic property for style sheets, not QPushButton::setFlat.
        if (flat) button->setProperty("flat", QStringLiteral("true"));
        if (!tooltip.isEmpty()) button->setToolTip(tooltip);
        column->addWidget(button, 0, Qt::AlignHCenter);
        return button;
    };
    connect_guarded(add_button(QStringLiteral("welcome_new_db"), QStringLiteral("➕  Neue Datenbank erstellen"), false),
                    &QPushButton::clicked, this, &MainWindow::_on_new_db);
    connect_guarded(add_button(QStringLiteral("welcome_open_db"), QStringLiteral("📂  Datenbank öffnen…"), true),
                    &QPushButton::clicked, this, &MainWindow::_on_open_db);
    // Opens help at the "start" page, through plain connect like the other help entries.
    connect(add_button(QStringLiteral("welcome_first_steps"), QStringLiteral("❓  Erste Schritte lesen"), true),
            &QPushButton::clicked, this, [this] { _on_open_help(QStringLiteral("start")); });

    auto* line = new QFrame(column_widget);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #CFD8DC;"));
    column->addWidget(line);

    auto* samples = new QLabel(QStringLiteral("Vorlage erstellen:"), column_widget);
    samples->setAlignment(Qt::AlignCenter);
    samples->setStyleSheet(QStringLiteral("font-size: 13px; color: #546E7A; font-weight: 600;"));
    samples->setToolTip(QStringLiteral("Erstellt eine neue SQLite-Datenbankdatei mit Beispieldaten.\n"
                                       "Der Speicherort wird nach dem Klick abgefragt."));
    column->addWidget(samples);
    // One button per SAMPLE_DBS entry, named "welcome_sample_" plus its key; the key is copied for
    // the lambda, as in the theme loop.
    for (const SampleDbInfo& sample : SAMPLE_DBS) {
        QPushButton* b = add_button(
            QStringLiteral("welcome_sample_") + sample.key, QStringLiteral("%1  %2").arg(sample.icon, sample.name),
            true,
            QStringLiteral("Erstellt eine neue Datenbankdatei – Speicherort wird abgefragt.\n\n") + sample.description);
        const QString key = sample.key;
        connect_guarded(b, &QPushButton::clicked, this, [this, key] { _on_load_sample(key); });
    }
}

// Three left-side labels split by separator labels, filled by _update_statusbar, and on the right
// a permanent label with name and version.
void MainWindow::_setup_statusbar()
{
    QStatusBar* bar = statusBar();
    bar->addWidget(new QLabel(QStringLiteral("  "), bar));
    _status_db = new QLabel(QStringLiteral("Keine Datenbank geöffnet"), bar);
    _status_db->setObjectName(QStringLiteral("status_db"));
    bar->addWidget(_status_db);
    bar->addWidget(new QLabel(QStringLiteral("  │  "), bar));
    _status_tables = new QLabel(bar);
    _status_tables->setObjectName(QStringLiteral("status_tables"));
    bar->addWidget(_status_tables);
    bar->addWidget(new QLabel(QStringLiteral("  │  "), bar));
    _status_rows = new QLabel(bar);
    _status_rows->setObjectName(QStringLiteral("status_rows"));
    bar->addWidget(_status_rows);
    bar->addPermanentWidget(new QLabel(QStringLiteral("  %1  ").arg(window_title()), bar));
}

// With no open database the file name falls back to the default text and the table and row labels
// are cleared.
void MainWindow::_update_statusbar(const QString& row_info)
{
    if (!_db->is_open()) {
        _status_db->setText(QStringLiteral("Keine Datenbank geöffnet"));
        _status_tables->clear();
        _status_rows->clear();
        return;
    }
    _status_db->setText(QStringLiteral("📁  ") + _db->filename());
    qsizetype n = 0;
    // If listing tables throws a std::exception, the status bar shows 0 tables instead of passing
    // the error up.
    try {
        n = _db->get_tables().size();
    } catch (const std::exception&) {
        n = 0;
    }
    // Singular only for exactly one: 1 gives "1 Tabelle", 0 and 2 give "0 Tabellen" and "2
    // Tabellen".
    _status_tables->setText(n == 1 ? QStringLiteral("1 Tabelle") : QStringLiteral("%1 Tabellen").arg(n));
    _status_rows->setText(row_info);
}

// Enables or disables the database-bound menu and toolbar actions as one set, then refreshes the
// status bar. Actions not listed, such as new, open, the backup entries, refresh and help, are
// left untouched here.
void MainWindow::_update_ui_state()
{
    const bool open = _db->is_open();
    for (QAction* a : {_act_save_as_db, _act_close_db, _act_new_table, _act_import, _act_new_query, _act_new_qbe,
                       _act_schema, _act_sql_dump, _act_db_info, _tb_new_table, _tb_import, _tb_query, _tb_qbe,
                       _tb_schema})
        a->setEnabled(open);
    // Called with no argument, so row_info takes its default.
    _update_statusbar();
}

// QStatusBar shows the text for ms milliseconds, or until replaced when ms is 0; while shown it
// may cover the labels added with addWidget, but not the permanent one.
void MainWindow::_show_status(const QString& text, int ms)
{
    statusBar()->showMessage(text, ms);
}
