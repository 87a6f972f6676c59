/*
 * Tests the main window's backup commands: creating timestamped copies of the open database,
 * listing them, restoring one in place of the database and deleting chosen ones. MainWindowFixture
 * starts a fresh window in init and ends it in cleanup. Dialogs go through dialog_seam, so each
 * test first queues replies or handlers, then triggers a menu entry, then reads the recorded
 * requests in order. add_backup_file places files beside the database with a chosen modification
 * time, which steers the order of the list. The restore tests check that a refused or failed
 * restore leaves the database open with its rows and tabs and leaves no temporary files behind.
 */
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QSpacerItem>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <optional>
#include <functional>

#include "database/connection.h"
#include "database/file_replacement.h"
#include "import/import_spec.h"
#include "import/import_worker.h"
#include "app/main_window.h"
#include "app/main_window_detail.h"
#include "styles/theme_manager.h"
#include "ui/common/dialog_seam.h"
#include "app/sidebar.h"
#include "ui/import/reimport_dialog.h"
#include "ui/sql_editor/sql_editor.h"

#include "support/import_wizard_parts.h"
#include "support/main_window_fixture.h"
#include "support/widget_helpers.h"
#include "support/held_import.h"
#include "support/sqlite3_shell.h"

using ui_test::process_deletes;
using ui_test::find_action;

namespace {

// If QVERIFY2 fails here, the test is marked failed but only this helper returns; the caller keeps
// running.
void write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(bytes);
}

// Opens the file because setting a file time needs an open file; the backup list is ordered by
// this time.
void set_modified(const QString& path, const QDateTime& when)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
}

// Returns the first column of each row as text, in the order the query gives; callers add ORDER BY
// where the order matters.
QStringList column_values(DatabaseManager& db, const QString& sql)
{
    QStringList out;
    for (const Row& r : db.fetch_all(sql)) out.append(r[0].to_text());
    return out;
}

// The texts keep their '&' mnemonic markers because find_action compares the full action text.
const QString RESTORE = QStringLiteral("Backup &wiederherstellen…");
const QString CREATE = QStringLiteral("Backup &anlegen");
const QString DELETE = QStringLiteral("Backups &löschen…");

}  // namespace

class TestBackupCommands : public ui_test::MainWindowFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commands_without_database_data();
    void commands_without_database();
    void create_writes_timestamped_copy_with_pending_changes();
    void failed_create_is_reported();
    void backup_label_data();
    void backup_label();
    void list_is_newest_modification_first();
    void list_matches_database_name_literally_data();
    void list_matches_database_name_literally();
    void restore_brings_back_backup_and_closes_tabs_data();
    void restore_brings_back_backup_and_closes_tabs();
    void restore_stops_when_not_confirmed_data();
    void restore_stops_when_not_confirmed();
    void restore_refuses_file_that_is_no_database_data();
    void restore_refuses_file_that_is_no_database();
    void restore_refuses_database_another_program_uses_data();
    void restore_refuses_database_another_program_uses();
    void restore_asks_about_unsaved_tabs_before_closing_data();
    void restore_asks_about_unsaved_tabs_before_closing();
    void restore_refused_after_closing_opens_the_database_again();
    void restore_waits_for_running_import();
    void failed_restore_copy_keeps_the_database_open();
    void unfinished_backup_is_not_listed();
    void opening_removes_what_a_killed_backup_left();
    void long_backup_shows_busy_cursor_and_repaints();
    void delete_removes_chosen_backups_data();
    void delete_removes_chosen_backups();

private:
    void open_db(const QString& name, const QStringList& sql) { open_new_db(name, sql); }
    void trigger(const QString& entry);
    QString db_path() const { return _win->db().filepath(); }
    // A backup file beside the open database with a given modification time.
    QString add_backup_file(const QString& name, const QDateTime& modified, const QByteArray& bytes = "x");
    // Answers the backup list with the entry whose label shows `file_name`.
    void pick_backup(const QString& file_name);
    QString status() const { return _win->statusBar()->currentMessage(); }
    // A new SQL tab holding `sql` that is not saved.
    SqlEditorView* add_unsaved_sql_tab(const QString& sql);
    // The temporary files beside the open database.
    QStringList temporaries() const
    {
        // The pattern, together with QDir::Hidden, catches dot-files such as
        // '.kurs.db.<stamp>.bak.<hex>.tmp' and their '-journal' side files.
        return QDir(_dir->path()).entryList({QStringLiteral(".*.tmp*")}, QDir::Files | QDir::Hidden);
    }
};

// Compares the registry keys before and after act_new_query to find the new tab. It returns the
// editor only if setting its SQL left unsaved changes, and null otherwise, so callers can check
// the result with QVERIFY.
SqlEditorView* TestBackupCommands::add_unsaved_sql_tab(const QString& sql)
{
    const QStringList before = registry_keys();
    window_action(QStringLiteral("act_new_query"))->trigger();
    for (const QString& key : registry_keys())
        if (!before.contains(key))
            if (auto* editor = qobject_cast<SqlEditorView*>(tab_for_key(key))) {
                editor->set_sql(sql);
                return editor->has_unsaved_changes() ? editor : nullptr;
            }
    return nullptr;
}

// Searches the whole menu bar, submenus included, and fails if the entry is missing or disabled
// before it triggers the action; the command runs to its end inside trigger.
void TestBackupCommands::trigger(const QString& entry)
{
    QAction* action = find_action(_win->menuBar()->actions(), entry);
    QVERIFY2(action, qPrintable(entry));
    QVERIFY(action->isEnabled());
    action->trigger();
}

// Puts the file in the open database's folder, which is not _dir when the database sits in a
// subfolder.
QString TestBackupCommands::add_backup_file(const QString& name, const QDateTime& modified, const QByteArray& bytes)
{
    const QString path = QFileInfo(db_path()).dir().filePath(name);
    write_file(path, bytes);
    set_modified(path, modified);
    return path;
}

// Accepts both label forms that backup_label produces: 'date  time  (file)' for stamped names and
// the bare file name otherwise. If no label matches, the reply is empty, which acts as a cancel.
void TestBackupCommands::pick_backup(const QString& file_name)
{
    dialog_seam::push_handler([file_name](const dialog_seam::Request& r) {
        for (const QString& label : r.items)
            if (label.endsWith(QStringLiteral("(%1)").arg(file_name)) || label == file_name) return QVariant(label);
        return QVariant();
    });
}

void TestBackupCommands::init() { start_window(); }

void TestBackupCommands::cleanup() { end_window(); }

// title is the box title each command shows when no database is open; restore uses a different
// title from the other two.
void TestBackupCommands::commands_without_database_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("title");
    QTest::newRow("create") << CREATE << "Backup anlegen";
    QTest::newRow("restore") << RESTORE << "Kein Backup";
    QTest::newRow("delete") << DELETE << "Backups löschen";
}

void TestBackupCommands::commands_without_database()
{
    QFETCH(QString, entry);
    QFETCH(QString, title);
    dialog_seam::push_reply(int(QMessageBox::Ok));
    trigger(entry);  // enabled without a database: the command says why it does nothing
    QCOMPARE(dialog_seam::requests().size(), 1);
    QCOMPARE(last_request().icon, QMessageBox::Information);
    QCOMPARE(last_request().title, title);
    QCOMPARE(last_request().text, QStringLiteral("Keine Datenbank geöffnet."));
}

// The INSERT of 2 is left uncommitted. Both backups must still contain it, and afterwards the
// window's connection must not be inside a transaction.
void TestBackupCommands::create_writes_timestamped_copy_with_pending_changes()
{
    open_db(QStringLiteral("kurs.db"), {"CREATE TABLE t (x)", "INSERT INTO t VALUES (1)"});
    _win->db().execute(QStringLiteral("INSERT INTO t VALUES (2)"));  // still pending
    const QDateTime before = QDateTime::currentDateTime();
    QStringList names;
    for (int i = 0; i < 2; ++i) {
        trigger(CREATE);
        QVERIFY(dialog_seam::requests().isEmpty());
        QVERIFY2(status().startsWith(QStringLiteral("Backup angelegt: ")), qPrintable(status()));
        // The status message carries the backup's file name after a fixed prefix; the later tests
        // take names the same way.
        names.append(status().mid(QStringLiteral("Backup angelegt: ").size()));
    }
    // Two backups in the same second still get two names (microseconds).
    QVERIFY(names[0] != names[1]);
    // The name is the database name, a local date and time, six more digits and '.bak', for
    // example kurs.db.20260613_143022_123456.bak; only the date-time part is parsed.
    static const QRegularExpression form(QStringLiteral("^kurs\\.db\\.(\\d{8}_\\d{6})_\\d{6}\\.bak$"));
    for (const QString& name : names) {
        const QRegularExpressionMatch m = form.match(name);
        QVERIFY2(m.hasMatch(), qPrintable(name));
        const QDateTime stamp = QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMdd_HHmmss"));
        // The stamp may lie up to a minute on either side of the start time.
        QVERIFY(qAbs(stamp.secsTo(before)) < 60);  // local time
        const QString path = _dir->filePath(name);
        DatabaseManager copy;
        copy.open(path);
        QCOMPARE(column_values(copy, QStringLiteral("SELECT x FROM t ORDER BY x")), (QStringList{"1", "2"}));
    }
    QVERIFY(!_win->db().in_transaction());
}

// The folder is renamed under the open connection, so the backup cannot be written. It is renamed
// back before the checks so that later steps and cleanup still find it.
void TestBackupCommands::failed_create_is_reported()
{
    open_db(QStringLiteral("sub/kurs.db"), {"CREATE TABLE t (x)"});
    // The folder moves away under the open database: the backup cannot be written.
    const QString moved = _dir->filePath(QStringLiteral("moved"));
    QVERIFY(QDir().rename(_dir->filePath(QStringLiteral("sub")), moved));
    dialog_seam::push_reply(int(QMessageBox::Ok));
    trigger(CREATE);
    QVERIFY(QDir().rename(moved, _dir->filePath(QStringLiteral("sub"))));
    QCOMPARE(last_request().icon, QMessageBox::Critical);
    QCOMPARE(last_request().title, QStringLiteral("Backup-Fehler"));
    QVERIFY2(last_request().text.startsWith(QStringLiteral("Backup konnte nicht angelegt werden:\n")),
             qPrintable(last_request().text));
    QVERIFY(last_request().text.size() > QStringLiteral("Backup konnte nicht angelegt werden:\n").size());
    // A failed create leaves no status message and no .bak file in the folder.
    QVERIFY(status().isEmpty());
    QVERIFY(QDir(_dir->filePath(QStringLiteral("sub"))).entryList({QStringLiteral("*.bak")}).isEmpty());
}

// The label is 'yyyy-MM-dd  HH:mm:ss  (file)', built from the first eight-digit_six-digit run in
// the name. A name without a full run, such as 2026061_143022 with only seven date digits, is
// shown as it stands.
void TestBackupCommands::backup_label_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("label");
    QTest::newRow("stamp") << "kurs.db.20260613_143022_123456.bak"
                           << "2026-06-13  14:30:22  (kurs.db.20260613_143022_123456.bak)";
    QTest::newRow("no stamp") << "kurs.db.alt.bak" << "kurs.db.alt.bak";
    QTest::newRow("first run wins") << "log_20250101_120000.db.20260613_143022_123456.bak"
                                    << "2025-01-01  12:00:00  (log_20250101_120000.db.20260613_143022_123456.bak)";
    QTest::newRow("too few digits") << "kurs.db.2026061_143022.bak" << "kurs.db.2026061_143022.bak";
}

void TestBackupCommands::backup_label()
{
    QFETCH(QString, file);
    QFETCH(QString, label);
    QCOMPARE(main_window_detail::backup_label(file), label);
}

// The stamps in the names do not decide the order; the modification time does, newest first. So
// 20200101 (10 s old) comes before alt (50 s), then the two files of equal age, which the test
// expects with …123457 ahead of …123456.
void TestBackupCommands::list_is_newest_modification_first()
{
    open_db(QStringLiteral("kurs.db"), {"CREATE TABLE t (x)"});
    const QDateTime now = QDateTime::currentDateTime();
    add_backup_file(QStringLiteral("kurs.db.20260613_143022_123456.bak"), now.addSecs(-100));
    add_backup_file(QStringLiteral("kurs.db.20260613_143022_123457.bak"), now.addSecs(-100));
    // An older stamp with a newer modification time comes first.
    add_backup_file(QStringLiteral("kurs.db.20200101_000000_000000.bak"), now.addSecs(-10));
    add_backup_file(QStringLiteral("kurs.db.alt.bak"), now.addSecs(-50));
    // Not backups of kurs.db.
    for (const char* other : {"kurs.db.bak", "kurs.dbx.1.bak", "Kurs.db.1.bak", "kurs.db.1.bak-journal", "kurs.db.1.baK"})
        add_backup_file(QString::fromUtf8(other), now);
    // The decoys above differ in what follows the name, in letter case or in the case of '.bak';
    // this folder has a matching name. None of them may appear in the list.
    QVERIFY(QDir(_dir->path()).mkdir(QStringLiteral("kurs.db.ordner.bak")));

    dialog_seam::push_reply(QVariant());  // cancel the list
    trigger(RESTORE);
    QCOMPARE(dialog_seam::requests().size(), 1);
    const dialog_seam::Request& list = last_request();
    QCOMPARE(list.kind, dialog_seam::Kind::Item);
    QCOMPARE(list.title, QStringLiteral("Backup wiederherstellen"));
    QCOMPARE(list.text, QStringLiteral("Backup auswählen (neuestes zuerst):"));
    QCOMPARE(list.items, (QStringList{"2020-01-01  00:00:00  (kurs.db.20200101_000000_000000.bak)", "kurs.db.alt.bak",
                                      "2026-06-13  14:30:22  (kurs.db.20260613_143022_123457.bak)",
                                      "2026-06-13  14:30:22  (kurs.db.20260613_143022_123456.bak)"}));
    // Cancelling the list changes nothing; the database stays open.
    QVERIFY(_win->db().is_open());
}

// Each decoy would match if the database name were read as a glob or compared without regard to
// case; backup_files must return only the literal match.
void TestBackupCommands::list_matches_database_name_literally_data()
{
    QTest::addColumn<QString>("db");
    QTest::addColumn<QString>("decoy");  // would match if the name were read as a pattern
    QTest::newRow("brackets") << "k[1].db" << "k1.db.x.bak";
    QTest::newRow("star and question mark") << "a*b?.db" << "aXXbY.db.x.bak";
    QTest::newRow("letter case") << "kurs.db" << "KURS.DB.x.bak";
}

void TestBackupCommands::list_matches_database_name_literally()
{
    QFETCH(QString, db);
    QFETCH(QString, decoy);
    open_db(db, {"CREATE TABLE t (x)"});
    add_backup_file(decoy, QDateTime::currentDateTime());
    add_backup_file(db + QStringLiteral(".x.bak"), QDateTime::currentDateTime().addSecs(-5));
    // backup_files returns the database path and the paths of the backups found beside it.
    const auto [path, backups] = hook().backup_files();
    QCOMPARE(path, db_path());
    QCOMPARE(backups.size(), 1);
    QCOMPARE(QFileInfo(backups.first()).fileName(), db + QStringLiteral(".x.bak"));

    // Without any backup both commands say so.
    QVERIFY(QFile::remove(backups.first()));
    // Two Ok replies, one for the information box of restore and one for that of delete.
    dialog_seam::push_reply(int(QMessageBox::Ok));
    dialog_seam::push_reply(int(QMessageBox::Ok));
    trigger(RESTORE);
    trigger(DELETE);
    QCOMPARE(dialog_seam::requests().size(), 2);
    const dialog_seam::Request& none = dialog_seam::requests().first();
    QCOMPARE(none.title, QStringLiteral("Kein Backup vorhanden"));
    // Restore's box adds a line with the searched folder in native separators; delete's box shows
    // only the first sentence.
    QCOMPARE(none.text, QStringLiteral("Keine Backup-Dateien für «%1» gefunden.\n(Suche in: %2)")
                            .arg(db, QDir::toNativeSeparators(QFileInfo(db_path()).absolutePath())));
    QCOMPARE(last_request().title, QStringLiteral("Keine Backups"));
    QCOMPARE(last_request().text, QStringLiteral("Keine Backup-Dateien für «%1» gefunden.").arg(db));
}

// The second name holds a space, '#', brackets, '?' and a percent escape; restore must treat it as
// a plain file name.
void TestBackupCommands::restore_brings_back_backup_and_closes_tabs_data()
{
    QTest::addColumn<QString>("db_name");
    QTest::newRow("plain name") << "kurs.db";
    QTest::newRow("name with URI characters") << "a b#[1]?%20.db";
}

// Backs up a state holding 1 and a pending 2, then commits 3, adds table neu and a saved query,
// and opens a datasheet tab. The restore must bring back exactly 1 and 2, drop neu and the saved
// query, delete the tab's view, and keep the database open under its old path and window title.
void TestBackupCommands::restore_brings_back_backup_and_closes_tabs()
{
    QFETCH(QString, db_name);
    open_db(db_name, {"CREATE TABLE t (x)", "INSERT INTO t VALUES (1)"});
    _win->db().execute(QStringLiteral("INSERT INTO t VALUES (2)"));
    trigger(CREATE);
    const QString name = status().mid(QStringLiteral("Backup angelegt: ").size());
    const QString backup = _dir->filePath(name);
    // The backup is dated an hour back so the check near the end can show that the database file
    // takes over the backup's modification time.
    set_modified(backup, QDateTime::currentDateTime().addSecs(-3600));
    // Changes after the backup, and open tabs.
    _win->db().execute(QStringLiteral("INSERT INTO t VALUES (3)"));
    _win->db().commit();
    _win->db().execute(QStringLiteral("CREATE TABLE neu (y)"));
    _win->db().metadata().save_query(QStringLiteral("Q"), QStringLiteral("SELECT x FROM t"));
    emit _win->sidebar()->open_table_datasheet(QStringLiteral("t"));
    _win->sidebar()->refresh();
    QPointer<QWidget> sheet = tab_for_key(QStringLiteral("datasheet_t"));
    QVERIFY(sheet);
    // Clearing leaves just the restore's two requests to count: the list and the confirmation.
    dialog_seam::clear();

    pick_backup(name);
    dialog_seam::push_reply(0);  // "Wiederherstellen"
    trigger(RESTORE);
    QCOMPARE(dialog_seam::requests().size(), 2);
    const dialog_seam::Request& confirm = last_request();
    QCOMPARE(confirm.icon, QMessageBox::Warning);
    QCOMPARE(confirm.title, QStringLiteral("Backup wiederherstellen"));
    QCOMPARE(confirm.text, QStringLiteral("<b>Aktuelle Datenbank wird unwiderruflich überschrieben.</b><br><br>"
                                          "Backup: %1<br>Ziel: %2")
                               .arg(name.toHtmlEscaped(), db_name.toHtmlEscaped()));
    QCOMPARE(confirm.buttons, (QStringList{"Wiederherstellen", "Abbrechen"}));
    {
        // The box as it is shown: rich text, "Abbrechen" in the reject role as default and
        // the answer of Escape, at least 480 pixels wide.
        const std::unique_ptr<QMessageBox> box = dialog_seam::build_message_box(nullptr, confirm);
        QCOMPARE(box->textFormat(), Qt::RichText);
        QAbstractButton* restore = nullptr;
        QAbstractButton* cancel = nullptr;
        for (QAbstractButton* b : box->buttons())
            (b->text() == QStringLiteral("Wiederherstellen") ? restore : cancel) = b;
        QVERIFY(restore && cancel);
        QCOMPARE(cancel->text(), QStringLiteral("Abbrechen"));
        QCOMPARE(box->buttonRole(restore), QMessageBox::AcceptRole);
        QCOMPARE(box->buttonRole(cancel), QMessageBox::RejectRole);
        QCOMPARE(box->defaultButton(), cancel);
        QCOMPARE(box->escapeButton(), cancel);
        int widest = 0;
        for (int i = 0; i < box->layout()->count(); ++i)
            if (QSpacerItem* spacer = box->layout()->itemAt(i)->spacerItem())
                widest = std::max(widest, spacer->sizeHint().width());
        QCOMPARE(widest, 480);
        // The list before it: not editable, the newest preselected.
        const std::unique_ptr<QInputDialog> list =
            dialog_seam::build_input_dialog(nullptr, dialog_seam::requests().first());
        QCOMPARE(list->comboBoxItems(), dialog_seam::requests().first().items);
        QVERIFY(!list->isComboBoxEditable());
        QCOMPARE(list->textValue(), dialog_seam::requests().first().items.first());
        QCOMPARE(list->cancelButtonText(), QStringLiteral("Abbrechen"));
    }

    DatabaseManager& db = _win->db();
    QVERIFY(db.is_open());
    QCOMPARE(db.filepath(), _dir->filePath(db_name));
    QCOMPARE(column_values(db, QStringLiteral("SELECT x FROM t ORDER BY x")), (QStringList{"1", "2"}));
    QVERIFY(!db.table_exists(QStringLiteral("neu")));
    QVERIFY(db.metadata().get_saved_queries().empty());
    // No tab remains registered after the restore.
    QVERIFY(registry_keys().isEmpty());
    QVERIFY(!sheet);  // the view is gone, not only its tab
    QCOMPARE(_win->windowTitle(), QStringLiteral("Kalvento 0.9b – ") + db_name);
    QCOMPARE(_win->sidebar()->group_tables()->childCount(), 1);
    QCOMPARE(_win->sidebar()->group_queries()->childCount(), 0);
    QVERIFY(window_action(QStringLiteral("act_close_db"))->isEnabled());
    QCOMPARE(status(), QStringLiteral("Backup «%1» wiederhergestellt.").arg(name));
    // The backup stays; the database file carries its modification time.
    QVERIFY(QFileInfo::exists(backup));
    QCOMPARE(QFileInfo(db_path()).lastModified(), QFileInfo(backup).lastModified());
    // The restored file is whole: writing goes on, and a fresh connection sees the same.
    db.execute(QStringLiteral("INSERT INTO t VALUES (4)"));
    db.commit();
    window_action(QStringLiteral("act_close_db"))->trigger();
    DatabaseManager check;
    check.open(_dir->filePath(db_name));
    QCOMPARE(column_values(check, QStringLiteral("SELECT x FROM t ORDER BY x")), (QStringList{"1", "2", "4"}));
    // integrity_check returns the single row 'ok' for a sound file.
    QCOMPARE(column_values(check, QStringLiteral("PRAGMA integrity_check")), QStringList{"ok"});
}

// pick says whether an entry is chosen in the list; answer is the reply to the confirmation, 1 for
// its cancel button or empty for a closed box.
void TestBackupCommands::restore_stops_when_not_confirmed_data()
{
    QTest::addColumn<bool>("pick");     // an entry chosen in the list
    QTest::addColumn<QVariant>("answer");  // reply to the confirmation
    QTest::newRow("list cancelled") << false << QVariant();
    QTest::newRow("Abbrechen") << true << QVariant(1);
    QTest::newRow("box closed") << true << QVariant();
}

// In every row the committed 2 survives and the datasheet tab stays open; the backup holds only 1.
void TestBackupCommands::restore_stops_when_not_confirmed()
{
    QFETCH(bool, pick);
    QFETCH(QVariant, answer);
    open_db(QStringLiteral("kurs.db"), {"CREATE TABLE t (x)", "INSERT INTO t VALUES (1)"});
    trigger(CREATE);
    const QString name = status().mid(QStringLiteral("Backup angelegt: ").size());
    _win->db().execute(QStringLiteral("INSERT INTO t VALUES (2)"));
    _win->db().commit();
    emit _win->sidebar()->open_table_datasheet(QStringLiteral("t"));
    dialog_seam::clear();
    if (pick) {
        pick_backup(name);
        dialog_seam::push_reply(answer);
    } else {
        dialog_seam::push_reply(QVariant());
    }
    trigger(RESTORE);
    // When the list is cancelled, no confirmation is asked.
    QCOMPARE(dialog_seam::requests().size(), pick ? 2 : 1);
    QCOMPARE(column_values(_win->db(), QStringLiteral("SELECT x FROM t ORDER BY x")), (QStringList{"1", "2"}));
    QCOMPARE(registry_keys(), QStringList{"datasheet_t"});
}

// Three kinds of broken backup: plain text, an empty file, and the first half of a real backup.
void TestBackupCommands::restore_refuses_file_that_is_no_database_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("text") << "text";
    QTest::newRow("empty") << "empty";
    QTest::newRow("truncated") << "truncated";
}

void TestBackupCommands::restore_refuses_file_that_is_no_database()
{
    QFETCH(QString, kind);
    open_db(QStringLiteral("kurs.db"), {"CREATE TABLE t (x)", "INSERT INTO t VALUES (1)"});
    QByteArray bytes;
    if (kind == QStringLiteral("text")) {
        bytes = "Dies ist keine Datenbank.\n";
    } else if (kind == QStringLiteral("truncated")) {
        // 400 rows of 1000 random bytes give the backup many pages, so cutting it in half leaves a
        // file that begins like a database but lacks its rest.
        for (int i = 0; i < 400; ++i)
            _win->db().execute(QStringLiteral("INSERT INTO t VALUES (randomblob(1000))"));
        _win->db().commit();
        trigger(CREATE);
        const QString whole = _dir->filePath(status().mid(QStringLiteral("Backup angelegt: ").size()));
        QFile f(whole);
        QVERIFY(f.open(QIODevice::ReadOnly));
        bytes = f.readAll().left(f.size() / 2);
        f.close();
        // The whole backup is removed so that only the broken one is listed, and the create's
        // status message is cleared so the final empty-status check means that nothing was
        // restored.
        QVERIFY(QFile::remove(whole));
        _win->statusBar()->clearMessage();
    }
    add_backup_file(QStringLiteral("kurs.db.kaputt.bak"), QDateTime::currentDateTime(), bytes);
    const QStringList rows = column_values(_win->db(), QStringLiteral("SELECT x FROM t"));
    emit _win->sidebar()->open_table_datasheet(QStringLiteral("t"));
    dialog_seam::clear();

    pick_backup(QStringLiteral("kurs.db.kaputt.bak"));
    // Confirms with Wiederherstellen, then answers the error box with Ok.
    dialog_seam::push_reply(0);
    dialog_seam::push_reply(int(QMessageBox::Ok));
    trigger(RESTORE);
    QCOMPARE(last_request().icon, QMessageBox::Critical);
    QCOMPARE(last_request().title, QStringLiteral("Fehler beim Wiederherstellen"));
    QVERIFY2(last_request().text.contains(QStringLiteral("kurs.db.kaputt.bak")), qPrintable(last_request().text));
    // Nothing was touched: the database stays open with its rows and tabs.
    QVERIFY(_win->db().is_open());
    QCOMPARE(column_values(_win->db(), QStringLiteral("SELECT x FROM t")), rows);
    QCOMPARE(registry_keys(), QStringList{"datasheet_t"});
    QVERIFY(status().isEmpty());
}

// While another program has the file open, the restore is refused before anything is
// asked or closed; opened while the unsaved-changes question is shown, after it.
void TestBackupCommands::restore_refuses_database_another_program_uses_data()
{
    QTest::addColumn<bool>("while_asked");
    QTest::newRow("open before") << false;
    QTest::newRow("opened while asked") << true;
}

// Needs the sqlite3 shell. `other` is created lazily, so the other program can open the database
// either before the restore or from inside the unsaved-query handler.
void TestBackupCommands::restore_refuses_database_another_program_uses()
{
    QFETCH(bool, while_asked);
    if (sqlite3_shell::path().isEmpty()) QSKIP("sqlite3 is not installed");
    open_db(QStringLiteral("kurs.db"), {"CREATE TABLE t (x)", "INSERT INTO t VALUES (1)"});
    trigger(CREATE);
    const QString name = status().mid(QStringLiteral("Backup angelegt: ").size());
    const QString path = db_path();
    QPointer<SqlEditorView> editor = add_unsaved_sql_tab(QStringLiteral("SELECT x FROM t -- noch nicht gespeichert"));
    QVERIFY(editor);
    const QStringList keys = registry_keys();
    // Another program holds the database open with a change in its write-ahead log.
    std::optional<sqlite3_shell::Holder> other;
    const auto open_other = [&] {
        other.emplace(path, QStringLiteral("INSERT INTO t VALUES (9);"));
        return other->holding();
    };
    // open_other runs inside QVERIFY2, so if it fails the test returns before the restore, with
    // the shell's errors printed.
    if (!while_asked) QVERIFY2(open_other(), qPrintable(other->errors()));
    dialog_seam::clear();

    pick_backup(name);
    dialog_seam::push_reply(0);  // "Wiederherstellen"
    // In the 'opened while asked' row, the other program opens while the unsaved-query box is
    // shown. The handler answers 1 when the holder got hold, otherwise 2, which stops the restore.
    if (while_asked)
        dialog_seam::push_handler([&](const dialog_seam::Request&) {
            return open_other() ? QVariant(1) : QVariant(2);  // "Verwerfen"
        });
    dialog_seam::push_reply(int(QMessageBox::Ok));
    trigger(RESTORE);
    QVERIFY(other && other->holding());
    // The requests are the list, the confirmation, the unsaved-query box when it is asked, and the
    // error box.
    QCOMPARE(dialog_seam::requests().size(), while_asked ? 4 : 3);
    if (while_asked) QCOMPARE(dialog_seam::requests().at(2).title, QStringLiteral("Ungespeicherte Abfrage"));
    QCOMPARE(last_request().icon, QMessageBox::Critical);
    QCOMPARE(last_request().title, QStringLiteral("Fehler beim Wiederherstellen"));
    QVERIFY2(last_request().text.startsWith(QStringLiteral("Die Datenbank wird noch verwendet: Ein anderes Programm")),
             qPrintable(last_request().text));
    // The database stays open with every tab and what was typed in it.
    QVERIFY(_win->db().is_open());
    QCOMPARE(_win->db().filepath(), path);
    QCOMPARE(_win->windowTitle(), QStringLiteral("Kalvento 0.9b – kurs.db"));
    QCOMPARE(registry_keys(), keys);
    QVERIFY(editor);
    QCOMPARE(editor->get_sql(), QStringLiteral("SELECT x FROM t -- noch nicht gespeichert"));
    QVERIFY(editor->has_unsaved_changes());
    // The other program's 9 is visible, so its change reached the database and was not
    // overwritten.
    QCOMPARE(column_values(_win->db(), QStringLiteral("SELECT x FROM t ORDER BY x")), (QStringList{"1", "9"}));
    // No temporary copy is left beside the database.
    QCOMPARE(temporaries(), QStringList());
}

// A restore that can go ahead asks about unsaved tabs before it closes them.
void TestBackupCommands::restore_asks_about_unsaved_tabs_before_closing_data()
{
    // answer is the reply to the unsaved-query box: 2 and a closed box keep everything, 1 discards
    // the tab and lets the restore go on.
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<bool>("restored");
    QTest::newRow("Abbrechen") << QVariant(2) << false;
    QTest::newRow("box closed") << QVariant() << false;
    QTest::newRow("Verwerfen") << QVariant(1) << true;
}

void TestBackupCommands::restore_asks_about_unsaved_tabs_before_closing()
{
    QFETCH(QVariant, answer);
    QFETCH(bool, restored);
    open_db(QStringLiteral("kurs.db"), {"CREATE TABLE t (x)", "INSERT INTO t VALUES (1)"});
    trigger(CREATE);
    const QString name = status().mid(QStringLiteral("Backup angelegt: ").size());
    _win->db().execute(QStringLiteral("INSERT INTO t VALUES (2)"));
    _win->db().commit();
    QPointer<SqlEditorView> editor = add_unsaved_sql_tab(QStringLiteral("SELECT 42"));
    QVERIFY(editor);
    const QStringList keys = registry_keys();
    dialog_seam::clear();

    pick_backup(name);
    dialog_seam::push_reply(0);  // "Wiederherstellen"
    dialog_seam::push_reply(answer);
    trigger(RESTORE);
    // Every row asks three times: list, confirmation, unsaved query.
    QCOMPARE(dialog_seam::requests().size(), 3);
    QCOMPARE(last_request().title, QStringLiteral("Ungespeicherte Abfrage"));
    QCOMPARE(last_request().buttons, (QStringList{"Speichern", "Verwerfen", "Abbrechen"}));
    QVERIFY(_win->db().is_open());
    // Whether the restore went ahead or not, no temporary file is left.
    QCOMPARE(temporaries(), QStringList());
    if (restored) {
        QCOMPARE(column_values(_win->db(), QStringLiteral("SELECT x FROM t ORDER BY x")), QStringList{"1"});
        // The editor's deletion is deferred, so the posted deletes are run before checking that it
        // is gone.
        process_deletes();
        QVERIFY(!editor);
        QCOMPARE(status(), QStringLiteral("Backup «%1» wiederhergestellt.").arg(name));
    } else {
        QCOMPARE(column_values(_win->db(), QStringLiteral("SELECT x FROM t ORDER BY x")), (QStringList{"1", "2"}));
        QCOMPARE(registry_keys(), keys);
        QVERIFY(editor);
        QCOMPARE(editor->get_sql(), QStringLiteral("SELECT 42"));
        QVERIFY(editor->has_unsaved_changes());
    }
}

// A connection that the kernel does not name (here one of this process) still has the
// file's side files open when the program's own connection has closed: the restore is
// refused then, and the database opens again as it was.
void TestBackupCommands::restore_refused_after_closing_opens_the_database_again()
{
    // A second DatabaseManager in this same process writes 9, commits and stays open. The restore
    // must be refused, and the window must open the database again showing 1 and 9.
    open_db(QStringLiteral("kurs.db"), {"CREATE TABLE t (x)", "INSERT INTO t VALUES (1)"});
    trigger(CREATE);
    const QString name = status().mid(QStringLiteral("Backup angelegt: ").size());
    DatabaseManager other;
    other.open(db_path());
    other.execute(QStringLiteral("INSERT INTO t VALUES (9)"));
    other.commit();
    dialog_seam::clear();

    pick_backup(name);
    dialog_seam::push_reply(0);
    dialog_seam::push_reply(int(QMessageBox::Ok));
    trigger(RESTORE);
    QCOMPARE(last_request().title, QStringLiteral("Fehler beim Wiederherstellen"));
    QVERIFY2(last_request().text.contains(QStringLiteral("wird noch verwendet")), qPrintable(last_request().text));
    // The database is open again; the file and the other connection's data are intact.
    QVERIFY(_win->db().is_open());
    QCOMPARE(_win->windowTitle(), QStringLiteral("Kalvento 0.9b – kurs.db"));
    QVERIFY(window_action(QStringLiteral("act_close_db"))->isEnabled());
    QCOMPARE(_win->sidebar()->group_tables()->childCount(), 1);
    QCOMPARE(column_values(_win->db(), QStringLiteral("SELECT x FROM t ORDER BY x")), (QStringList{"1", "9"}));
    QCOMPARE(column_values(other, QStringLiteral("SELECT x FROM t ORDER BY x")), (QStringList{"1", "9"}));
    // The path is read before close; once both connections are closed, a fresh one must still read
    // 1 and 9, and no temporaries may remain.
    const QString path = other.filepath();
    other.close();
    window_action(QStringLiteral("act_close_db"))->trigger();
    DatabaseManager check;
    check.open(path);
    QCOMPARE(column_values(check, QStringLiteral("SELECT x FROM t ORDER BY x")), (QStringList{"1", "9"}));
    QCOMPARE(temporaries(), QStringList());
}

// A re-import of t is held inside its worker. While it runs, restore must show only an information
// box that mentions the import, and it must change nothing.
void TestBackupCommands::restore_waits_for_running_import()
{
    open_db(QStringLiteral("kurs.db"), {"CREATE TABLE t (x)"});
    trigger(CREATE);
    emit _win->sidebar()->open_table_datasheet(QStringLiteral("t"));
    // A re-import of t, started from the sidebar and held at its first progress step.
    const QString csv = _dir->filePath(QStringLiteral("t.csv"));
    write_file(csv, "x\n5\n");
    ImportSpecSettings spec;
    spec.file_path = csv;
    spec.column_types = {{"x", "TEXT"}};
    spec.selected_columns = QStringList{"x"};
    spec.pk_autoincrement = false;
    spec.target_table = QStringLiteral("t");
    spec.if_exists = QStringLiteral("append");
    _win->db().metadata().save_import_spec(QStringLiteral("t"), import_spec_to_json(spec));
    QSemaphore reached, go;
    // The test waits on `reached` until the import is at its first step; releasing `go` lets the
    // import carry on.
    held_import::hold_first_step(reached, go);
    // Lets the import finish before the hook's state goes, on every way out of the test.
    const auto finish = qScopeGuard([&] {
        go.release();
        // Waits up to 30 seconds for the import to end, then resets the progress hook so later
        // tests run without it.
        if (!QTest::qWaitFor([this] { return !hook().import_running(); }, 30000)) qWarning("the import did not end");
        import_detail::worker_progress_hook = nullptr;
    });
    // The handler presses the dialog's import button, which starts the import while the dialog is
    // still being answered.
    dialog_seam::push_handler([](const dialog_seam::Request& r) {
        if (auto* dialog = qobject_cast<ReimportDialog*>(r.dialog)) import_parts::press(*dialog, "import_button");
        return QVariant(int(QDialog::Rejected));  // closed while its import runs
    });
    emit _win->sidebar()->reimport_table(QStringLiteral("t"));
    QVERIFY(reached.tryAcquire(1, 30000));
    QVERIFY(hook().import_running());
    // Cleared after the import has started, so only the restore's box is counted.
    dialog_seam::clear();
    dialog_seam::push_reply(int(QMessageBox::Ok));
    trigger(RESTORE);
    QCOMPARE(dialog_seam::requests().size(), 1);
    QCOMPARE(last_request().icon, QMessageBox::Information);
    QVERIFY2(last_request().text.contains(QStringLiteral("Import")), qPrintable(last_request().text));
    QVERIFY(_win->db().is_open());
    QCOMPARE(registry_keys(), QStringList{"datasheet_t"});
}

// The 50000-byte blob makes the database larger than the 20000 bytes of room allowed below, so
// copying the backup runs out of space part-way.
void TestBackupCommands::failed_restore_copy_keeps_the_database_open()
{
    open_db(QStringLiteral("kurs.db"), {"CREATE TABLE t (x)", "INSERT INTO t VALUES (randomblob(50000))"});
    trigger(CREATE);
    const QString name = status().mid(QStringLiteral("Backup angelegt: ").size());
    _win->db().execute(QStringLiteral("INSERT INTO t VALUES (2)"));
    _win->db().commit();
    emit _win->sidebar()->open_table_datasheet(QStringLiteral("t"));
    // The folder listing, hidden files included, must be the same afterwards: no temporary or
    // partial file may stay.
    const QStringList files = QDir(_dir->path()).entryList(QDir::Files | QDir::Hidden);
    dialog_seam::clear();

    // The copy runs out of room half-way: nothing is closed or replaced.
    pick_backup(name);
    dialog_seam::push_reply(0);
    dialog_seam::push_reply(int(QMessageBox::Ok));
    file_replacement_testing::limit_space(20000);
    trigger(RESTORE);
    // Reset right after the command and before any check can fail, so the limit does not reach
    // later steps.
    file_replacement_testing::limit_space(-1);
    QCOMPARE(last_request().title, QStringLiteral("Fehler beim Wiederherstellen"));
    QVERIFY2(last_request().text.contains(QStringLiteral("nicht genug freier Speicherplatz")), qPrintable(last_request().text));
    QVERIFY(_win->db().is_open());
    QCOMPARE(column_values(_win->db(), QStringLiteral("SELECT count(*) FROM t")), QStringList{"2"});
    QCOMPARE(registry_keys(), QStringList{"datasheet_t"});
    QCOMPARE(QDir(_dir->path()).entryList(QDir::Files | QDir::Hidden), files);
}

void TestBackupCommands::unfinished_backup_is_not_listed()
{
    open_db(QStringLiteral("kurs.db"), {"CREATE TABLE t (x)"});
    // What a backup killed half-way leaves: its temporary file beside the database.
    add_backup_file(QStringLiteral(".kurs.db.20260613_143022_123456.bak.0123456789abcdef.tmp"),
                    QDateTime::currentDateTime());
    // backup_files must return an empty list, even though the stamped '.bak' name is part of the
    // hidden temporary file's name.
    QCOMPARE(hook().backup_files().second, QStringList());
}

// A day-old temporary file and its '-journal' file, as a killed backup leaves them, must be
// removed when the database is opened through open_db_path; the database itself must open with its
// table.
void TestBackupCommands::opening_removes_what_a_killed_backup_left()
{
    const QString path = make_db(QStringLiteral("kurs.db"), {"CREATE TABLE t (x)"});
    const QString temp = _dir->filePath(QStringLiteral(".kurs.db.20260613_143022_123456.bak.0123456789abcdef.tmp"));
    const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);
    for (const QString& file : {temp, temp + QStringLiteral("-journal")}) {
        write_file(file, QByteArray(4096, 'x'));
        set_modified(file, yesterday);
    }
    hook().open_db_path(path);
    QVERIFY(_win->db().is_open());
    QVERIFY(!QFileInfo::exists(temp));
    QVERIFY(!QFileInfo::exists(temp + QStringLiteral("-journal")));
    QCOMPARE(column_values(_win->db(), QStringLiteral("SELECT name FROM sqlite_master WHERE name = 't'")),
             QStringList{QStringLiteral("t")});
}

void TestBackupCommands::long_backup_shows_busy_cursor_and_repaints()
{
    // 1300 rows of 4000 random bytes, about 5.2 MB, give the backup a lot to copy.
    open_db(QStringLiteral("kurs.db"),
            {"CREATE TABLE t (x)", "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1300) "
                                   "INSERT INTO t SELECT randomblob(4000) FROM n"});
    // Events queued before the command are handled while it copies.
    std::optional<Qt::CursorShape> seen;
    // Queued before the command runs, this timer can fire only if the command handles events while
    // it copies; it records the override cursor in place at that moment.
    QTimer::singleShot(0, _win.get(), [&] {
        if (const QCursor* c = QApplication::overrideCursor()) seen = c->shape();
    });
    trigger(CREATE);
    QVERIFY(status().startsWith(QStringLiteral("Backup angelegt: ")));
    QCOMPARE(seen, std::optional<Qt::CursorShape>(Qt::WaitCursor));
    // The busy cursor is gone once the command has finished.
    QVERIFY(!QApplication::overrideCursor());
}

void TestBackupCommands::delete_removes_chosen_backups_data()
{
    QTest::addColumn<QString>("choice");  // "all", "none", "cleared", "rows 0 2", "fail 1", "cancel"
    QTest::addColumn<QList<int>>("kept");   // rows (newest first) that stay
    QTest::addColumn<QString>("message");   // status message; empty: none
    QTest::newRow("all") << "all" << QList<int>{} << "3 Backup(s) gelöscht.";
    QTest::newRow("two picked") << "rows 0 2" << QList<int>{1} << "2 Backup(s) gelöscht.";
    QTest::newRow("nothing picked") << "none" << QList<int>{0, 1, 2} << "";
    QTest::newRow("selection cleared") << "cleared" << QList<int>{0, 1, 2} << "";
    QTest::newRow("cancel") << "cancel" << QList<int>{0, 1, 2} << "";
    QTest::newRow("one fails") << "fail 1" << QList<int>{} << "";
}

// Three backups are dated 10, 20 and 30 seconds back, so in newest-first order c is row 0, b row 1
// and a row 2.
void TestBackupCommands::delete_removes_chosen_backups()
{
    QFETCH(QString, choice);
    QFETCH(QList<int>, kept);
    QFETCH(QString, message);
    open_db(QStringLiteral("kurs.db"), {"CREATE TABLE t (x)"});
    const QDateTime now = QDateTime::currentDateTime();
    const QStringList files{add_backup_file(QStringLiteral("kurs.db.c.bak"), now.addSecs(-10)),
                            add_backup_file(QStringLiteral("kurs.db.b.bak"), now.addSecs(-20)),
                            add_backup_file(QStringLiteral("kurs.db.a.bak"), now.addSecs(-30))};
    dialog_seam::push_handler([&](const dialog_seam::Request& r) {
        QDialog* d = r.dialog;
        auto* list = d->findChild<QListWidget*>();
        const auto button = [d](const QString& text) -> QPushButton* {
            for (QPushButton* b : d->findChildren<QPushButton*>())
                if (b->text() == text) return b;
            return nullptr;
        };
        // The dialog's shape is checked first: a list of three entries with kurs.db.c.bak on top,
        // a minimum width of 520 and a Löschen button. Any other shape is rejected, so the file
        // checks fail.
        if (!list || d->minimumWidth() != 520 || list->count() != 3 ||
            list->item(0)->text() != QStringLiteral("kurs.db.c.bak") || !button(QStringLiteral("Löschen")))
            return QVariant(int(QDialog::Rejected));
        if (choice == QStringLiteral("cancel")) {
            button(QStringLiteral("Alle auswählen"))->click();
            button(QStringLiteral("Abbrechen"))->click();
        } else if (choice == QStringLiteral("all") || choice.startsWith(QStringLiteral("fail"))) {
            button(QStringLiteral("Alle auswählen"))->click();
        } else if (choice == QStringLiteral("cleared")) {
            button(QStringLiteral("Alle auswählen"))->click();
            button(QStringLiteral("Auswahl aufheben"))->click();
        } else if (choice.startsWith(QStringLiteral("rows"))) {
            list->item(0)->setSelected(true);
            list->item(2)->setSelected(true);
        }
        if (choice == QStringLiteral("fail 1")) QFile::remove(files[1]);  // gone before the command gets to it
        if (choice != QStringLiteral("cancel")) button(QStringLiteral("Löschen"))->click();
        // The reply is the dialog's own result after the clicks, so Abbrechen and Löschen each
        // decide it.
        return QVariant(d->result());
    });
    // Only the failing row shows a warning box, which needs an Ok.
    if (choice.startsWith(QStringLiteral("fail"))) dialog_seam::push_reply(int(QMessageBox::Ok));
    trigger(DELETE);
    const dialog_seam::Request& dialog = dialog_seam::requests().first();
    QCOMPARE(dialog.kind, dialog_seam::Kind::Dialog);
    QCOMPARE(dialog.title, QStringLiteral("Backups löschen"));
    // A file stays exactly when its row is in kept; in 'fail 1', b is gone because the test
    // removed it before Löschen.
    for (int i = 0; i < files.size(); ++i) QCOMPARE(QFileInfo::exists(files[i]), kept.contains(i));
    if (choice.startsWith(QStringLiteral("fail"))) {
        QCOMPARE(last_request().icon, QMessageBox::Warning);
        QCOMPARE(last_request().title, QStringLiteral("Backups löschen"));
        QVERIFY2(last_request().text.startsWith(QStringLiteral("2 Backup(s) gelöscht.\n\nFehler:\nkurs.db.b.bak: ")),
                 qPrintable(last_request().text));
        // Three line breaks: after the count, the blank line, and 'Fehler:'; the failed file's
        // reason holds none.
        QCOMPARE(last_request().text.count(u'\n'), 3);
        QVERIFY(status().isEmpty());
    } else {
        QCOMPARE(dialog_seam::requests().size(), 1);
        QCOMPARE(status(), message);
    }
}

QTEST_MAIN(TestBackupCommands)
#include "test_backup_commands.moc"
