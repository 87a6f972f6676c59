#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSettings>
#include <QTabWidget>

#include "app/db_info_dialog.h"
#include "app/main_window.h"
#include "app/main_window_texts.h"
#include "app/sidebar.h"
#include "database/background_job.h"
#include "database/connection.h"
#include "database/file_replacement.h"
#include "export/export_writers.h"
#include "samples/factory.h"
#include "ui/common/busy_cursor.h"
#include "ui/common/dialog_seam.h"
#include "ui/common/guarded_connect.h"

using main_window_detail::escape_mnemonic;
using main_window_detail::SQL_FILTER;
using main_window_detail::window_title;

namespace {

const QString NEW_DB_FILTER = QStringLiteral("SQLite-Datenbanken (*.db);;Alle Dateien (*)");
const QString OPEN_DB_FILTER = QStringLiteral("SQLite-Datenbanken (*.db *.sqlite *.sqlite3);;Alle Dateien (*)");

bool same_file(const QString& a, const QString& b)
{
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

}  // namespace

// Asks before a file is replaced whose name was completed after the file dialog closed
// (the dialog asked about the name as typed, not about the completed one).
// Another file replaces the open database: what is still pending is committed first, and
// a commit that fails is shown (the switch then drops that work).
static void commit_before_switch(QWidget* parent, DatabaseManager& db)
{
    if (!db.is_open() || !db.in_transaction()) return;
    try {
        db.commit();
    } catch (const std::exception& e) {
        dialog_seam::warning(parent, QStringLiteral("Fehler beim Schließen"),
                             QStringLiteral("Die ausstehenden Änderungen konnten nicht gespeichert werden: ") +
                                 error_text(e));
    }
}

// How long the check for damaged pages may take before a file opens: a file too large to
// be read through in that time opens as it would without the check.
constexpr std::chrono::milliseconds DAMAGE_CHECK_BUDGET{3000};

// Throws the DatabaseError of open() for a file that is missing, no database or damaged so
// that SQLite cannot read its catalog; gives the note of damage found in its pages. The file
// is read on connections of its own, for reading only and off the GUI thread while the
// window paints: nothing in it changes before the learner has answered for the open tabs.
static std::optional<QString> check_opens(const QString& path)
{
    BusyCursor busy;
    return run_async(
        [&path] {
            {
                DatabaseManager probe;
                probe.open_read_only(path);
                probe.close();
            }
            return DatabaseManager::find_damage(path, DAMAGE_CHECK_BUDGET);
        },
        busy.pulse());
}

static bool confirm_replace_completed(QWidget* parent, const QString& chosen, const QString& path)
{
    if (path == chosen || !QFileInfo::exists(path)) return true;
    return dialog_seam::ask_yes_no(parent, QStringLiteral("Datei existiert bereits"),
                                   QStringLiteral("Die Datei „%1“ existiert bereits.\nSoll sie ersetzt werden?")
                                       .arg(QFileInfo(path).fileName()));
}

void MainWindow::_on_new_db()
{
    if (_refuse_during_import(QStringLiteral("Neue Datenbank"),
                              QStringLiteral("kann keine andere Datenbank geöffnet werden."))) return;
    const QString chosen = dialog_seam::save_file(this, QStringLiteral("Neue Datenbank erstellen"),
                                                  _paths->initial_path(DB_FOLDER, QStringLiteral("datenbank.db")),
                                                  NEW_DB_FILTER, QStringLiteral("db"));
    if (chosen.isEmpty()) return;
    QString path = chosen;
    if (!path.endsWith(QStringLiteral(".db"))) path += QStringLiteral(".db");
    if (!_confirm_all_dirty()) return;
    _close_all_tabs();
    commit_before_switch(this, *_db);
    try {
        // create() refuses an existing file and removes side files of a vanished one.
        _db->create(path);
        _after_open();
        _add_mru(path);
        _paths->remember(DB_FOLDER, path);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"), error_text(e));
        _resync_window_state();
    }
}

void MainWindow::_on_load_sample(const QString& key)
{
    if (_refuse_during_import(QStringLiteral("Vorlage laden"),
                              QStringLiteral("kann keine andere Datenbank geöffnet werden."))) return;
    const SampleDbInfo* sample = find_sample_db(key);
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
    _close_database();
    try {
        {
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
        _db->close();
        _show_closed_state();
    }
}

void MainWindow::_on_open_db()
{
    const QString path = dialog_seam::open_file(this, QStringLiteral("Datenbank öffnen"), _paths->initial_path(DB_FOLDER),
                                                OPEN_DB_FILTER);
    if (path.isEmpty()) return;
    _open_db_path(path);
}

void MainWindow::_open_db_path(const QString& path)
{
    if (_refuse_during_import(QStringLiteral("Datenbank öffnen"),
                              QStringLiteral("kann keine andere Datenbank geöffnet werden."))) return;
    // A file that does not open leaves the open database and every tab as they are.
    std::optional<QString> damage;
    try {
        damage = check_opens(path);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler beim Öffnen"), error_text(e));
        return;
    }
    if (!_confirm_all_dirty()) return;
    _close_all_tabs();
    commit_before_switch(this, *_db);
    try {
        // A damaged file is read, never written: not even the program's own tables go in.
        if (damage)
            _db->open_damaged(path, *damage);
        else
            _db->open(path);
        _after_open();
        _add_mru(path);
        _paths->remember(DB_FOLDER, path);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler beim Öffnen"), error_text(e));
        _resync_window_state();
    }
}

void MainWindow::_after_open()
{
    setWindowTitle(QStringLiteral("%1 – %2").arg(window_title(), _db->filename()));
    _sidebar->set_db(_db.get());
    _update_ui_state();
    if (_tab_registry.tab_for_key(QStringLiteral("welcome"))) _remove_tab(QStringLiteral("welcome"));
    // What a killed backup or save left beside the file.
    remove_stale_temporaries(_db->filepath());
    _show_status(QStringLiteral("Datenbank «%1» geöffnet.").arg(_db->filename()), 3000);
    if (const std::optional<QString> note = _db->read_only_note())
        dialog_seam::information(this,
                                 _db->is_damaged() ? QStringLiteral("Datenbank beschädigt")
                                                   : QStringLiteral("Nur zum Lesen geöffnet"),
                                 *note);
}

void MainWindow::_show_closed_state()
{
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
    if (_tabs->count() == 0) _show_welcome();
}

void MainWindow::_close_database()
{
    if (const std::optional<QString> failure = _db->close())
        dialog_seam::warning(this, QStringLiteral("Fehler beim Schließen"), *failure);
}

void MainWindow::_on_close_db()
{
    if (!_db->is_open()) return;
    if (_refuse_during_import(QStringLiteral("Datenbank schließen"),
                              QStringLiteral("kann die Datenbank nicht geschlossen werden."))) return;
    const auto snapshot = _tab_registry.entries();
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
    const QString lower = path.toLower();
    if (!lower.endsWith(QStringLiteral(".db")) && !lower.endsWith(QStringLiteral(".sqlite")) &&
        !lower.endsWith(QStringLiteral(".sqlite3")))
        path += QStringLiteral(".db");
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
            _db->save_as(path);
        }
        _after_open();
        _add_mru(path);
        _paths->remember(DB_FOLDER, path);
        _show_status(QStringLiteral("Datenbank als «%1» gespeichert.").arg(QFileInfo(path).fileName()), 4000);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler beim Speichern"), error_text(e));
        _resync_window_state();
    }
}

void MainWindow::_on_export_sql_dump()
{
    if (!_db->is_open()) return;
    const QFileInfo current(_db->filepath());
    const QString proposed = current.completeBaseName() + QStringLiteral("_dump.sql");
    const QString path = dialog_seam::save_file(this, QStringLiteral("SQL-Dump exportieren"),
                                                _paths->initial_path(EXPORT_FOLDER, proposed, current.absolutePath()),
                                                SQL_FILTER, QStringLiteral("sql"));
    if (path.isEmpty()) return;
    try {
        _paths->remember(EXPORT_FOLDER, path);
        {
            BusyCursor busy;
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
        DbInfoDialog dialog(*_db, this);
        dialog_seam::exec(&dialog);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"), error_text(e));
    }
}

QStringList MainWindow::_mru_list() const
{
    QStringList list = _settings->value(SETTINGS_KEY_MRU).toStringList();
    list.removeAll(QString());
    return list;
}

void MainWindow::_add_mru(const QString& path)
{
    const QFileInfo info(path);
    QString absolute = info.canonicalFilePath();
    if (absolute.isEmpty()) absolute = info.absoluteFilePath();
    QStringList list = _mru_list();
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
        _mru_menu->addAction(QStringLiteral("(keine)"))->setEnabled(false);
        return;
    }
    for (const QString& path : list) {
        const QFileInfo info(path);
        QAction* a = _mru_menu->addAction(
            escape_mnemonic(QStringLiteral("%1  (%2)").arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath()))));
        a->setToolTip(path);
        a->setData(path);
        connect_guarded(a, &QAction::triggered, this, [this, path] { _open_db_path(path); });
    }
}
