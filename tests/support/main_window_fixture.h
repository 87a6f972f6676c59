#pragma once
// The main window of a test on a fresh temporary folder, with scripted dialogs.
#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QAction>
#include <QTest>
#include <memory>
#include <optional>

#include "app/main_window.h"
#include "database/connection.h"
#include "styles/theme_manager.h"
#include "support/widget_helpers.h"
#include "ui/common/dialog_seam.h"

namespace ui_test {

// Base of the test classes that drive a whole main window: their init() and cleanup()
// slots call start_window() and end_window().
class MainWindowFixture : public QObject {
protected:
    // Scripted dialogs with an empty record, the window's settings cleared, the default
    // theme, a new temporary folder and a new window.
    void start_window()
    {
        dialog_seam::set_scripted(true);
        dialog_seam::clear();
        QSettings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION).clear();
        ThemeManager::instance().apply(DEFAULT_THEME);
        _dir = std::make_unique<QTemporaryDir>();
        _win = std::make_unique<MainWindow>();
    }
    // The window and its closed views gone; every scripted reply was used.
    void end_window()
    {
        _win.reset();
        process_deletes();
        QCOMPARE(dialog_seam::pending_replies(), 0);
        dialog_seam::clear();
        _dir.reset();
    }

    // A new database file `name` in the folder (its sub-folders made) with `sql` run.
    QString make_db(const QString& name, const QStringList& sql = {}, bool foreign_keys = true) const
    {
        const QString path = _dir->filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        DatabaseManager db;
        db.create(path);
        if (!foreign_keys) SqlRunner::exec(db.raw_connection(), QStringLiteral("PRAGMA foreign_keys = OFF"));
        for (const QString& s : sql) db.execute(s);
        db.commit();
        db.close();
        return path;
    }
    // Opens such a database in the window; the seam's record and the status bar start empty.
    void open_new_db(const QString& name, const QStringList& sql = {}, bool foreign_keys = true)
    {
        hook().open_db_path(make_db(name, sql, foreign_keys));
        QVERIFY(_win->db().is_open());
        dialog_seam::clear();
        _win->statusBar()->clearMessage();
    }

    const dialog_seam::Request& last_request() const { return dialog_seam::requests().constLast(); }

    MainWindow::TestHook hook() const { return MainWindow::TestHook(*_win); }
    // A menu or toolbar entry of the window by object name ("act_close_db", "tb_new", …).
    QAction* window_action(const QString& name) const { return _win->findChild<QAction*>(name); }
    template <typename T = QWidget>
    T* window_child(const QString& name) const
    {
        return _win->findChild<T*>(name);
    }
    QWidget* tab_for_key(const QString& key) const { return hook().tab_registry().tab_for_key(key); }
    QString key_for_tab(const QWidget* widget) const { return hook().tab_registry().key_for_tab(widget); }
    QStringList registry_keys() const { return hook().tab_registry().keys(); }
    // The recent files as stored, without empty entries.
    static QStringList mru_list()
    {
        QStringList list =
            QSettings(SETTINGS_ORGANIZATION, SETTINGS_APPLICATION).value(SETTINGS_KEY_MRU).toStringList();
        list.removeAll(QString());
        return list;
    }
    // The saved query of that exact name in the open database.
    std::optional<SavedQuery> query_by_name(const QString& name) const
    {
        for (SavedQuery& q : _win->db().metadata().get_saved_queries())
            if (q.name == name) return std::move(q);
        return std::nullopt;
    }

    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<MainWindow> _win;
};

}  // namespace ui_test
