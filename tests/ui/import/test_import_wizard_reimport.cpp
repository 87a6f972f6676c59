/*
 * Drives the main window's import wizard and the table re-import dialog through their real
 * widgets, then checks the rows written, the backup files made, the messages shown and the status
 * bar. Each test opens a fresh kurs.db in the fixture's directory and writes a source file next to
 * it. For a re-import, it also stores an import specification in the database metadata that names
 * the target table. Dialogs go through dialog_seam, which records each request's title and text
 * and answers it either from a pushed handler, where most tests press buttons and wait for the
 * worker, or from queued replies. Worker threads are held or slowed through
 * import_detail::worker_progress_hook or held_import, and cleanup clears that hook so no later
 * test is held.
 */
#include <QAction>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QThread>
#include <QToolBar>
#include <QTreeWidget>
#include <atomic>
#include <cmath>
#include <memory>

#include "database/connection.h"
#include "database/file_replacement.h"
#include "app/main_window.h"
#include "models/table_model.h"
#include "styles/theme_manager.h"
#include "ui/datasheet/datasheet_view.h"
#include "ui/common/dialog_seam.h"
#include "import/import_spec.h"
#include "ui/import/import_wizard.h"
#include "import/import_worker.h"
#include "support/import_wizard_parts.h"
#include "ui/import/reimport_dialog.h"
#include "app/sidebar.h"

#include "support/import_fixtures.h"
#include "support/test_db.h"
#include "support/main_window_fixture.h"
#include "support/widget_helpers.h"
#include "support/held_import.h"

using import_detail::ImportWorker;
using WizardHook = ImportWizard::TestHook;
using import_fixtures::write_file;
using import_parts::part;
using import_parts::press;
using import_parts::WorkerWatch;
using ui_test::find_action;
using test_db::rows_of;

namespace {

// WCAG contrast ratio of two colours.
double contrast(const QColor& a, const QColor& b)
{
    // Relative luminance: each channel, 0 to 1, is linearised. Values up to 0.03928 are divided by
    // 12.92 and the rest follow the 2.4 power curve. The results are then weighted 0.2126, 0.7152
    // and 0.0722 for red, green and blue, so white gives 1.0 and black 0.0.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // Lighter over darker, each plus 0.05 so black never divides by zero. Black on white gives
    // 1.05 / 0.05 = 21, and equal colours give 1; the order of the arguments does not matter.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

// Builds on MainWindowFixture, whose _win, _dir, hook(), tab lookups and window actions the tests
// use. Each slot ending in _data supplies the rows that QFETCH reads in the slot of the same name
// without that suffix.
class TestImportWizardReimport : public ui_test::MainWindowFixture {
    Q_OBJECT

private slots:
    // Runs before every test function, and before every data row of a data-driven one.
    void init();
    // Runs after every test function or data row, even when a check in it failed.
    void cleanup();

    void import_commands_open_the_wizard_data();
    void import_commands_open_the_wizard();
    void appending_refreshes_the_open_datasheet();
    void reimport_replaces_rows_after_the_file_changed();
    void failed_reimport_keeps_the_old_rows_data();
    void failed_reimport_keeps_the_old_rows();
    void reimport_rejecting_every_row_keeps_the_old_rows_data();
    void reimport_rejecting_every_row_keeps_the_old_rows();
    void unwritable_error_table_keeps_the_old_rows_data();
    void unwritable_error_table_keeps_the_old_rows();
    void names_with_tags_show_as_written();
    void reimport_asks_before_values_are_lost_data();
    void reimport_asks_before_values_are_lost();
    void missing_source_file_can_be_replaced();
    void last_matching_spec_is_used();
    void refusal_without_spec_says_how_to_store_one();
    void commands_wait_while_a_reimport_runs();
    void released_dialog_lets_the_reimport_finish();
    void escape_stops_the_reimport_data();
    void escape_stops_the_reimport();
    void failed_backup_stops_the_reimport();
    void closing_the_window_mid_import_keeps_it_painting();
    void result_stays_readable_in_every_theme_data();
    void result_stays_readable_in_every_theme();

private:
    // Opens a new database and forgets earlier status messages.
    void open_db(const QStringList& sql);
    // Writes a source file into the fixture directory and returns its path.
    QString file(const QString& name, const QByteArray& bytes);
    // Stores a re-import specification for Name TEXT and Alter INTEGER in append mode; sheet is
    // only for workbooks.
    void store_spec(const QString& name, const QString& path, const QString& target = QStringLiteral("Kunden"),
                    const std::optional<QString>& sheet = std::nullopt, bool choice_stored = true);
    // Answers the re-import dialog with `work` run on it, then closes it.
    void on_reimport_dialog(std::function<void(ReimportDialog*)> work);
    // Clicks "Importieren" and waits for the worker's result to be handled.
    static void import_and_wait(ReimportDialog* dialog);
    // Titles of the recorded dialog requests, in the order they were recorded.
    QStringList request_titles() const;
    // Backup file names of kurs.db in the fixture directory.
    QStringList backups() const;
    // The last message the status bar showed since the database was opened: recorded when
    // shown, so a message that has timed out by the time of the check still counts.
    QString status() const { return _status_messages.isEmpty() ? QString() : _status_messages.constLast(); }

    // Filled by the messageChanged connection made in init.
    QStringList _status_messages;
};

void TestImportWizardReimport::init()
{
    // A new main window per test, so no state of a previous test's window carries over.
    start_window();
    _status_messages.clear();
    // QStatusBar also reports an empty string when a message is cleared or times out. Skipping
    // those keeps status() on the last real message.
    connect(_win->statusBar(), &QStatusBar::messageChanged, this, [this](const QString& message) {
        if (!message.isEmpty()) _status_messages.append(message);
    });
}

void TestImportWizardReimport::cleanup()
{
    // The hook is a global that may capture locals of the finished test. Clearing it first means
    // no worker of a later test calls into a dead lambda or is held by it.
    import_detail::worker_progress_hook = nullptr;
    end_window();
}

void TestImportWizardReimport::open_db(const QStringList& sql)
{
    // Every test uses the same file name, which backups() relies on through its kurs.db.*.bak
    // pattern.
    open_new_db(QStringLiteral("kurs.db"), sql);
    // Anything shown while opening is dropped, so status().isEmpty() in a failure test proves that
    // the import itself showed nothing.
    _status_messages.clear();
}

QString TestImportWizardReimport::file(const QString& name, const QByteArray& bytes)
{
    // The absolute path in the fixture directory is returned because specifications store it and
    // dialogs compare against it.
    const QString path = _dir->filePath(name);
    write_file(path, bytes);
    return path;
}

void TestImportWizardReimport::store_spec(const QString& name, const QString& path, const QString& target,
                                          const std::optional<QString>& sheet, bool choice_stored)
{
    ImportSpecSettings spec;
    spec.file_path = path;
    spec.column_types = {{"Name", "TEXT"}, {"Alter", "INTEGER"}};
    // With choice_stored false no column list is stored at all; the "no stored choice" row of the
    // lost-values test needs that.
    if (choice_stored) spec.selected_columns = QStringList{"Name", "Alter"};
    // Keys are not generated anew; the target tables bring their own id column.
    spec.pk_autoincrement = false;
    spec.target_table = target;
    // Append mode: the re-import dialog decides for itself that existing rows are replaced.
    spec.if_exists = QStringLiteral("append");
    spec.sheet = sheet;
    // Stored under name as JSON; the re-import looks specifications up by their target_table.
    _win->db().metadata().save_import_spec(name, import_spec_to_json(spec));
}

void TestImportWizardReimport::on_reimport_dialog(std::function<void(ReimportDialog*)> work)
{
    // The handler answers a request; its return value is what the dialog's exec yields. Requests
    // that are not a ReimportDialog are rejected without running work.
    dialog_seam::push_handler([work](const dialog_seam::Request& r) {
        auto* dialog = qobject_cast<ReimportDialog*>(r.dialog);
        if (dialog) work(dialog);
        // Rejected is returned after work has run, so the re-import flow sees the dialog closed
        // once the test is done with it.
        return QVariant(int(QDialog::Rejected));
    });
}

void TestImportWizardReimport::import_and_wait(ReimportDialog* dialog)
{
    // The watch is set up before the press so it counts the worker started by that press.
    WorkerWatch started(*dialog);
    press(*dialog, "import_button");
    // Exactly one worker per press. A press that stops at a question, at a missing file or at an
    // error before starting yields zero and fails here.
    QCOMPARE(started.count(), 1);
    // The end as the dialog sees it: a spy connected after the start can miss a quick worker's signal.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->import_running(), 30000);
}

QStringList TestImportWizardReimport::request_titles() const
{
    QStringList titles;
    // The recorded list is only emptied by dialog_seam::clear, so comparing whole lists also
    // catches any extra dialog.
    for (const dialog_seam::Request& r : dialog_seam::requests()) titles.append(r.title);
    return titles;
}

QStringList TestImportWizardReimport::backups() const
{
    // Names only, without directory, so they can be compared with the name the result label shows.
    return QDir(_dir->path()).entryList({QStringLiteral("kurs.db.*.bak")}, QDir::Files);
}

// ---- the wizard from the main window ----

void TestImportWizardReimport::import_commands_open_the_wizard_data()
{
    // Both rows must end in the same wizard flow and the same outcome.
    QTest::addColumn<QString>("trigger");
    QTest::newRow("menu") << "menu";
    QTest::newRow("toolbar") << "toolbar";
}

void TestImportWizardReimport::import_commands_open_the_wizard()
{
    QFETCH(QString, trigger);
    open_db({});
    const QString path = file(QStringLiteral("personen.csv"), "Name;Ort\nAnna;Jena\nBen;Gera\n");
    // The handler fills the wizard like a user: set the file, go to step 4, press Next to start
    // the import. It answers the protocol dialog shown after the import, then returns the wizard's
    // result as its exec result. An empty QVariant stands for a timeout.
    dialog_seam::push_handler([&path](const dialog_seam::Request& r) {
        auto* wizard = qobject_cast<ImportWizard*>(r.dialog);
        if (!wizard) return QVariant(int(QDialog::Rejected));
        WizardHook(*wizard).set_file(path);
        while (wizard->current_step() < 4) press(*wizard, "next_button");
        // Queued before the press, since the protocol dialog is asked for while the import is
        // being handled.
        dialog_seam::push_reply(int(QDialog::Accepted));  // the protocol
        WorkerWatch started(*wizard);
        press(*wizard, "next_button");
        // If the worker finished before this spy existed, wait just times out. The qWaitFor below
        // ends the wait either way because it asks the wizard itself.
        QSignalSpy done(started.last(), &ImportWorker::import_done);
        done.wait(30000);
        if (!QTest::qWaitFor([wizard] { return !wizard->import_running(); }, 30000)) return QVariant();
        return QVariant(wizard->result());
    });
    // Menu and toolbar use different texts. The menu text carries the & mnemonic and both start
    // with the same emoji and two spaces, so each must be matched exactly.
    QAction* action = trigger == QLatin1String("menu")
                          ? find_action(_win->menuBar()->actions(), QStringLiteral("📥  &Importieren…"))
                          : find_action(_win->findChild<QToolBar*>()->actions(), QStringLiteral("📥  Import"));
    QVERIFY(action);
    action->trigger();
    // Exactly two dialogs: the wizard and the success protocol, with no warnings for a clean new
    // table.
    QCOMPARE(request_titles(), (QStringList{"Import-Assistent", "Import erfolgreich"}));
    // The main window's own flag drops only once it has finished handling the result, including
    // opening the new table.
    QTRY_VERIFY_WITH_TIMEOUT(!hook().import_running(), 30000);
    // The new table opens in a datasheet tab whose key is "datasheet_" plus the table name.
    QCOMPARE(key_for_tab(_win->tabs()->currentWidget()), QStringLiteral("datasheet_personen"));
    QCOMPARE(status(), QStringLiteral("Tabelle «personen» importiert und geöffnet."));
    // The sidebar must list the new table at once, as the only table.
    QTreeWidgetItem* tables = _win->sidebar()->group_tables();
    QCOMPARE(tables->childCount(), 1);
    QCOMPARE(tables->child(0)->data(0, Sidebar::NAME_ROLE).toString(), QStringLiteral("personen"));
    // rows_of joins a row's columns with "|" and lists rows in the order read.
    QCOMPARE(rows_of(_win->db(), QStringLiteral("SELECT Name, Ort FROM personen")), (QStringList{"Anna|Jena", "Ben|Gera"}));
}

void TestImportWizardReimport::appending_refreshes_the_open_datasheet()
{
    // Name is UNIQUE and Alt already exists, so the CSV row "Alt;1" is rejected. That gives 1 + 2
    // = 3 rows in Kunden, one entry in the error table and the title "Import mit Warnungen".
    open_db({"CREATE TABLE Kunden (id INTEGER PRIMARY KEY, Name TEXT UNIQUE, \"Alter\" INTEGER)",
             "INSERT INTO Kunden (Name, \"Alter\") VALUES ('Alt', 99)"});
    const QString path = file(QStringLiteral("kunden.csv"), "Name;Alter\nAnna;30\nBen;25\nAlt;1\n");
    // The error table is created only on the second pass, just before its sheet opens, so it
    // starts empty with one column.
    for (const QString& table : {QStringLiteral("Kunden"), QStringLiteral("__importfehler_Kunden")}) {
        // The table is created here, not in open_db, so it exists before its datasheet is asked
        // for.
        if (table != QLatin1String("Kunden")) test_db::run_sql(_win->db(), {"CREATE TABLE __importfehler_Kunden (Zeile INTEGER)"});
        emit _win->sidebar()->open_table_datasheet(table);
    }
    auto* sheet = qobject_cast<DatasheetView*>(tab_for_key(QStringLiteral("datasheet_Kunden")));
    auto* errors = qobject_cast<DatasheetView*>(tab_for_key(QStringLiteral("datasheet___importfehler_Kunden")));
    QVERIFY(sheet && errors);
    // Both sheets must first show their loaded counts, 1 and 0. Otherwise the later 3 and 1 could
    // come from a first load rather than a refresh.
    QTRY_COMPARE_WITH_TIMEOUT(sheet->model()->total_rows(), qint64(1), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(errors->model()->total_rows(), qint64(0), 30000);
    dialog_seam::push_handler([&path](const dialog_seam::Request& r) {
        auto* wizard = qobject_cast<ImportWizard*>(r.dialog);
        if (!wizard) return QVariant(int(QDialog::Rejected));
        WizardHook(*wizard).set_file(path);
        while (wizard->current_step() < 4) press(*wizard, "next_button");
        // Append to the existing Kunden instead of creating a new table from the file name.
        part<QRadioButton>(*wizard, "mode_append")->setChecked(true);
        part<QComboBox>(*wizard, "append_combo")->setCurrentText(QStringLiteral("Kunden"));
        // Answers the protocol dialog that follows the import.
        dialog_seam::push_reply(int(QDialog::Accepted));  // the protocol
        WorkerWatch started(*wizard);
        press(*wizard, "next_button");
        QSignalSpy done(started.last(), &ImportWorker::import_done);
        done.wait(30000);
        if (!QTest::qWaitFor([wizard] { return !wizard->import_running(); }, 30000)) return QVariant();
        return QVariant(wizard->result());
    });
    // Opened through the window's action, the way the menu and toolbar do.
    window_action(QStringLiteral("act_import"))->trigger();
    // One rejected row makes the protocol a warning, not a success.
    QCOMPARE(request_titles(), (QStringList{"Import-Assistent", "Import mit Warnungen"}));
    // The appended table's sheet becomes the current tab.
    QCOMPARE(key_for_tab(_win->tabs()->currentWidget()), QStringLiteral("datasheet_Kunden"));
    // Both open sheets show what the import wrote, not what they held before.
    QTRY_COMPARE_WITH_TIMEOUT(sheet->model()->total_rows(), qint64(3), 30000);
    // The one rejected row, Alt, now shows in the open error sheet.
    QTRY_COMPARE_WITH_TIMEOUT(errors->model()->total_rows(), qint64(1), 30000);
}

// ---- re-import ----

void TestImportWizardReimport::reimport_replaces_rows_after_the_file_changed()
{
    // Two old rows that the re-import must replace, not keep.
    open_db({"CREATE TABLE Kunden (id INTEGER PRIMARY KEY, Name TEXT, \"Alter\" INTEGER)",
             "INSERT INTO Kunden (Name, \"Alter\") VALUES ('Alt', 99), ('Älter', 98)"});
    // Extra is not among the stored columns and is empty in every row here. A value in it, as with
    // Dora below, gets the row imported and also noted in the error table.
    const QString path = file(QStringLiteral("kunden.csv"), "Name;Alter;Extra\nAnna;30;\nBen;25;\nCarla;41;\n");
    store_spec(QStringLiteral("Kunden-Import"), path);
    emit _win->sidebar()->open_table_datasheet(QStringLiteral("Kunden"));
    auto* sheet = qobject_cast<DatasheetView*>(tab_for_key(QStringLiteral("datasheet_Kunden")));
    QVERIFY(sheet);
    // The sheet shows 2 before the re-import, so the later 3 proves a refresh.
    QTRY_COMPARE_WITH_TIMEOUT(sheet->model()->total_rows(), qint64(2), 30000);

    // Values are copied out inside the handler, while the dialog still exists, and checked after
    // the emit returns.
    QString info, warning, result, close_text;
    bool import_enabled = true;
    on_reimport_dialog([&](ReimportDialog* d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("Tabelle neu importieren: Kunden"));
        QCOMPARE(part<QLineEdit>(*d, "path_edit")->text(), path);
        // HTML text of the info label: the specification's name, delimiter and encoding.
        info = d->findChild<QLabel*>(QStringLiteral("reimport_info"))->text();
        warning = d->findChild<QLabel*>(QStringLiteral("reimport_warning"))->text();
        // The whole import runs inside the handler, before it returns Rejected.
        import_and_wait(d);
        result = part<QLabel>(*d, "result_label")->text();
        close_text = part<QPushButton>(*d, "cancel_button")->text();
        import_enabled = part<QPushButton>(*d, "import_button")->isEnabled();
    });
    // By the time this emit returns, the handler and the import have run, so the captured values
    // can be checked right away.
    emit _win->sidebar()->reimport_table(QStringLiteral("Kunden"));
    QCOMPARE(info, QStringLiteral("<b>Gespeicherte Spezifikation:</b> Kunden-Import<br><b>Trennzeichen:</b> ;&nbsp;&nbsp;"
                                  "<b>Kodierung:</b> utf-8"));
    QVERIFY(warning.startsWith(QStringLiteral("<b>Achtung: Alle vorhandenen Daten in \"Kunden\" werden "
                                              "gelöscht.</b>")));
    // Exactly one backup, named in the result after two spaces.
    QCOMPARE(backups().size(), 1);
    QCOMPARE(result, QStringLiteral("3 Zeilen importiert  (Backup: %1)").arg(backups().first()));
    QCOMPARE(close_text, QStringLiteral("Schließen"));
    // After success the cancel button reads "Schließen" and import is disabled, so this dialog
    // cannot run the same import twice.
    QVERIFY(!import_enabled);
    QCOMPARE(rows_of(_win->db(), QStringLiteral("SELECT Name, \"Alter\" FROM Kunden")),
             (QStringList{"Anna|30", "Ben|25", "Carla|41"}));
    QCOMPARE(status(), QStringLiteral("Tabelle \"Kunden\" neu importiert: 3 Zeilen."));
    // The open sheet follows from 2 rows to 3.
    QTRY_COMPARE_WITH_TIMEOUT(sheet->model()->total_rows(), qint64(3), 30000);
    // The window must also be done with the result before the next re-import starts.
    QTRY_VERIFY_WITH_TIMEOUT(!hook().import_running(), 30000);

    // With a noted row the count of failures stands between rows and backup.
    write_file(path, "Name;Alter;Extra\nDora;19;y\n");
    on_reimport_dialog([&](ReimportDialog* d) {
        import_and_wait(d);
        result = part<QLabel>(*d, "result_label")->text();
    });
    emit _win->sidebar()->reimport_table(QStringLiteral("Kunden"));
    // One row imported, and the same row counted as one failure because of its Extra value "y".
    QVERIFY2(result.startsWith(QStringLiteral("1 Zeilen importiert, 1 Fehler  (Backup: ")), qPrintable(result));
    // The error table now exists and is listed beside Kunden: 2 tables.
    QVERIFY(_win->sidebar()->group_tables()->childCount() == 2);  // the error table is listed
    // Dora replaces the three rows of the first run.
    QCOMPARE(rows_of(_win->db(), QStringLiteral("SELECT Name FROM Kunden")), QStringList{"Dora"});

    // An open datasheet of the error table shows the new entries.
    emit _win->sidebar()->open_table_datasheet(QStringLiteral("__importfehler_Kunden"));
    auto* errors = qobject_cast<DatasheetView*>(tab_for_key(QStringLiteral("datasheet___importfehler_Kunden")));
    QVERIFY(errors);
    // The error sheet opens with the one entry for Dora.
    QTRY_COMPARE_WITH_TIMEOUT(errors->model()->total_rows(), qint64(1), 30000);
    // Two rows with Extra values. The sheet goes from 1 to 2, not to 3, so a re-import's error
    // table holds only the current run's entries.
    write_file(path, "Name;Alter;Extra\nEmil;20;y\nFrida;21;z\n");
    on_reimport_dialog([&](ReimportDialog* d) { import_and_wait(d); });
    emit _win->sidebar()->reimport_table(QStringLiteral("Kunden"));
    QTRY_COMPARE_WITH_TIMEOUT(errors->model()->total_rows(), qint64(2), 30000);
}

void TestImportWizardReimport::failed_reimport_keeps_the_old_rows_data()
{
    // File content, the expected start of the result, and whether a question comes first.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message_start");
    QTest::addColumn<bool>("asks");  // the check of the file asks first ("Ja" goes on)
    // Neither Name nor Alter is in the header, so nothing can be imported and nothing is asked.
    QTest::newRow("columns gone") << QByteArray("x;y\n1;2\n") << "Fehler: Keine der ausgewählten Spalten" << false;
    // "1,5" cannot be an INTEGER. The file check asks first, "Ja" goes on, and the import then
    // fails on that column.
    QTest::newRow("decimals in an INTEGER column") << QByteArray("Name;Alter\nAnna;1,5\n")
                                                   << "Fehler: Spalte 'Alter' kann nicht als INTEGER importiert werden."
                                                   << true;
    // The file fits, but row 1 of Bestellung points at the old Kunden row, so replacing the rows
    // fails during the import.
    QTest::newRow("rows still referenced") << QByteArray("Name;Alter\nAnna;3\n") << "Fehler: Import fehlgeschlagen: "
                                           << false;
    // An empty file has no header, so it gives the same message as missing columns.
    QTest::newRow("empty file") << QByteArray() << "Fehler: Keine der ausgewählten Spalten" << false;
}

void TestImportWizardReimport::failed_reimport_keeps_the_old_rows()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message_start);
    QFETCH(bool, asks);
    // Bestellung exists in every row. Only the referenced case gets far enough to run into it.
    open_db({"CREATE TABLE Kunden (id INTEGER PRIMARY KEY, Name TEXT, \"Alter\" INTEGER)",
             "INSERT INTO Kunden (Name, \"Alter\") VALUES ('Alt', 99)",
             "CREATE TABLE Bestellung (nr INTEGER PRIMARY KEY, kunde INTEGER REFERENCES Kunden(id))",
             "INSERT INTO Bestellung VALUES (1, 1)"});
    const QString path = file(QStringLiteral("kunden.csv"), content);
    store_spec(QStringLiteral("Kunden"), path);
    QString result;
    bool buttons = false;
    on_reimport_dialog([&](ReimportDialog* d) {
        // Queued before the press so it answers the file check's question.
        if (asks) dialog_seam::push_reply(ui_test::JA);
        import_and_wait(d);
        result = part<QLabel>(*d, "result_label")->text();
        // After a failure both buttons stay usable: import again or close.
        buttons = part<QPushButton>(*d, "import_button")->isEnabled() && part<QPushButton>(*d, "cancel_button")->isEnabled();
    });
    emit _win->sidebar()->reimport_table(QStringLiteral("Kunden"));
    // QVERIFY2 prints the whole result when the start does not match.
    QVERIFY2(result.startsWith(message_start), qPrintable(result));
    // Every failure ends with the note that the old rows are kept.
    QVERIFY(result.endsWith(QStringLiteral("Die bisherigen Zeilen der Tabelle sind unverändert erhalten.")));
    QVERIFY(buttons);
    // The old row is still there unchanged.
    QCOMPARE(rows_of(_win->db(), QStringLiteral("SELECT Name, \"Alter\" FROM Kunden")), QStringList{"Alt|99"});
    // No status message: only a successful re-import reports there.
    QVERIFY(status().isEmpty());
}

void TestImportWizardReimport::reimport_rejecting_every_row_keeps_the_old_rows_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    // Both data rows lack a Name, which the NOT NULL column refuses.
    QTest::newRow("NOT NULL") << QByteArray("Name;Alter\n;30\n;31\n") << "NOT NULL";
    // Alter 0 and -1 fail CHECK (Alter > 0). Anna's Extra "x" would also make a noted row, which
    // must vanish with the rest.
    QTest::newRow("CHECK, with a noted row") << QByteArray("Name;Alter;Extra\nAnna;0;x\nBen;-1;\n") << "CHECK";
}

void TestImportWizardReimport::reimport_rejecting_every_row_keeps_the_old_rows()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    // The error table already holds an entry, row 7, which a failed attempt must leave alone.
    open_db({"CREATE TABLE Kunden (id INTEGER PRIMARY KEY, Name TEXT NOT NULL, \"Alter\" INTEGER CHECK (\"Alter\" > 0))",
             "INSERT INTO Kunden (Name, \"Alter\") VALUES ('Alt', 99), ('Älter', 98)",
             "CREATE TABLE __importfehler_Kunden (Zeile INTEGER, Fehler TEXT, Daten TEXT)",
             "INSERT INTO __importfehler_Kunden VALUES (7, 'frueher', '')"});
    const QString path = file(QStringLiteral("kunden.csv"), content);
    store_spec(QStringLiteral("Kunden"), path);
    QString result;
    bool import_enabled = false;
    on_reimport_dialog([&](ReimportDialog* d) {
        import_and_wait(d);
        result = part<QLabel>(*d, "result_label")->text();
        import_enabled = part<QPushButton>(*d, "import_button")->isEnabled();
    });
    emit _win->sidebar()->reimport_table(QStringLiteral("Kunden"));
    // "alle 2 Zeile(n)": every data row was refused, so the attempt counts as failed, not as a run
    // with warnings.
    QVERIFY2(result.startsWith(QStringLiteral("Fehler: Keine Zeile der Datei konnte in die Tabelle 'Kunden' "
                                              "übernommen werden: Die Datenbank hat alle 2 Zeile(n) abgelehnt.")),
             qPrintable(result));
    QVERIFY2(result.contains(QStringLiteral("- Zeile 2: ")) && result.contains(QStringLiteral("- Zeile 3: "))
                 && result.contains(reason),
             qPrintable(result));
    QVERIFY(result.endsWith(QStringLiteral("Die bisherigen Zeilen der Tabelle sind unverändert erhalten.")));
    // Import stays enabled so the user can correct the file and retry.
    QVERIFY(import_enabled);
    QVERIFY(status().isEmpty());
    // Nothing of the attempt stays: the old rows and the earlier error table.
    QCOMPARE(rows_of(_win->db(), QStringLiteral("SELECT Name, \"Alter\" FROM Kunden")), (QStringList{"Alt|99", "Älter|98"}));
    // The error table keeps only row 7, so the attempt's own entries were undone along with
    // everything else.
    QCOMPARE(rows_of(_win->db(), QStringLiteral("SELECT Zeile, Fehler FROM __importfehler_Kunden")), QStringList{"7|frueher"});
}

void TestImportWizardReimport::unwritable_error_table_keeps_the_old_rows_data()
{
    // SQL that gives the error table's name to another kind of object; owner is the part the
    // message must contain.
    QTest::addColumn<QString>("holder");  // what holds the error table's name
    QTest::addColumn<QString>("owner");
    QTest::newRow("view") << "CREATE VIEW __importfehler_Kunden AS SELECT 1 AS Zeile"
                          << "Ihr Name gehört schon einer Ansicht (View) („__importfehler_Kunden“).";
    // SQLite compares names without regard to ASCII case, so an index named __IMPORTFEHLER_kunden
    // already takes __importfehler_Kunden.
    QTest::newRow("index, other case") << "CREATE INDEX __IMPORTFEHLER_kunden ON Kunden (Name)"
                                       << "Ihr Name gehört schon einem Index („__IMPORTFEHLER_kunden“).";
}

void TestImportWizardReimport::unwritable_error_table_keeps_the_old_rows()
{
    QFETCH(QString, holder);
    QFETCH(QString, owner);
    // Another object holds the error table's name: the error table cannot be written.
    open_db({"CREATE TABLE Kunden (id INTEGER PRIMARY KEY, Name TEXT, \"Alter\" INTEGER)",
             "INSERT INTO Kunden (Name, \"Alter\") VALUES ('Alt', 99)", holder});
    // Anna's Extra value needs the error table. Because it cannot be created, the whole import is
    // abandoned and not even Ben's row is kept.
    const QString path = file(QStringLiteral("kunden.csv"), "Name;Alter;Extra\nAnna;30;noted\nBen;31;\n");
    store_spec(QStringLiteral("Kunden"), path);
    QString result;
    on_reimport_dialog([&](ReimportDialog* d) {
        import_and_wait(d);
        result = part<QLabel>(*d, "result_label")->text();
    });
    emit _win->sidebar()->reimport_table(QStringLiteral("Kunden"));
    QVERIFY2(result.startsWith(QStringLiteral("Fehler: Import fehlgeschlagen: Der Import wurde abgebrochen; keine Zeile "
                                              "dieses Imports wurde gespeichert.\nDie Fehlertabelle „__importfehler_Kunden“ "
                                              "für die Zeilen mit Fehlern kann nicht angelegt werden: ")),
             qPrintable(result));
    // The message names what holds the name, and in which case it is written.
    QVERIFY2(result.contains(owner), qPrintable(result));
    // The message must not contain the word DROP.
    QVERIFY2(!result.contains(QStringLiteral("DROP")), qPrintable(result));
    QVERIFY(result.endsWith(QStringLiteral("Die bisherigen Zeilen der Tabelle sind unverändert erhalten.")));
    // Old row kept and no status, as in the other failures.
    QCOMPARE(rows_of(_win->db(), QStringLiteral("SELECT Name, \"Alter\" FROM Kunden")), QStringList{"Alt|99"});
    QVERIFY(status().isEmpty());
}

void TestImportWizardReimport::names_with_tags_show_as_written()
{
    // A table named like markup: the result names it with the tags shown.
    const QString table = QStringLiteral("<b>K</b>");
    // The table name looks like markup. Its NOT NULL Name refuses the single row, which has no
    // Name, so the failure message names the table.
    open_db({"CREATE TABLE \"<b>K</b>\" (id INTEGER PRIMARY KEY, Name TEXT NOT NULL, \"Alter\" INTEGER)"});
    const QString path = file(QStringLiteral("kunden.csv"), "Name;Alter\n;31\n");
    // The specification targets the tagged name itself.
    store_spec(QStringLiteral("Kunden"), path, table);
    QString result;
    Qt::TextFormat format = Qt::AutoText;
    on_reimport_dialog([&](ReimportDialog* d) {
        import_and_wait(d);
        result = part<QLabel>(*d, "result_label")->text();
        format = part<QLabel>(*d, "result_label")->textFormat();
    });
    // The sidebar signal carries the table name exactly as written.
    emit _win->sidebar()->reimport_table(table);
    QVERIFY2(result.contains(QStringLiteral("in die Tabelle '<b>K</b>' übernommen")), qPrintable(result));
    // With PlainText the label shows the tags literally. Under AutoText, QLabel would take the
    // text as rich text and render <b> as bold.
    QCOMPARE(format, Qt::PlainText);
}

void TestImportWizardReimport::reimport_asks_before_values_are_lost_data()
{
    // One row per reason that values would be lost; line is the start of the one expected finding.
    QTest::addColumn<QByteArray>("content");  // empty: a workbook without the stored sheet
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("choice_stored");  // the stored import settings list their columns
    // Alter is missing, so every row would lose its Alter value.
    QTest::newRow("column removed") << QByteArray("Name\nAnna\n") << QStringList()
                                    << "- Die gespeicherte(n) Spalte(n) Alter fehlen in der Datei: In allen Zeilen wären "
                                       "sie danach leer (oder hätten ihren Vorgabewert)." << true;
    // A renamed header counts as missing: Age does not stand in for Alter.
    QTest::newRow("column renamed") << QByteArray("Name;Age\nAnna;30\n") << QStringList()
                                    << "- Die gespeicherte(n) Spalte(n) Alter fehlen" << true;
    // "dreißig" cannot be read as an integer; Ben's 31 can, so the count is 1.
    QTest::newRow("text in an INTEGER column")
        << QByteArray("Name;Alter\nAnna;dreißig\nBen;31\n") << QStringList()
        << "- Spalte 'Alter' als INTEGER: 1 Wert(e) können nicht als ganze Zahl gelesen werden" << true;
    // The name contains a byte that is not valid UTF-8, while the stored encoding is utf-8.
    QTest::newRow("other encoding") << QByteArray("Name;Alter\nM\xfcller;30\n") << QStringList()
                                    << "- Einige Zeichen passen nicht zur Kodierung „utf-8“ und würden als „�“ gespeichert." << true;
    // Empty content makes the test write a workbook whose only sheet, Andere, is not the stored
    // sheet Kunden.
    QTest::newRow("stored sheet gone") << QByteArray() << QStringList()
                                       << "- Das gespeicherte Arbeitsblatt „Kunden“ fehlt in der Datei; importiert würde "
                                          "das Blatt „Andere“." << true;
    // A header with no rows: the table would end up empty.
    QTest::newRow("no data rows left") << QByteArray("Name;Alter\n") << QStringList()
                                       << "- Die Datei enthält keine Datenzeilen: Die Tabelle „Kunden“ wäre danach leer." << true;
    // A blank line gives no columns. With no stored column list there is nothing to report
    // missing, so the empty-table finding is the one shown.
    QTest::newRow("no columns left, no stored choice")
        << QByteArray("\n") << QStringList()
        << "- Die Datei enthält keine Datenzeilen: Die Tabelle „Kunden“ wäre danach leer." << false;
    // Matches the specification, so only the foreign-key finding appears.
    const QByteArray fitting("Name;Alter\nNeu;1\n");
    // The reference names kunden in lower case, which SQLite resolves to Kunden; %1 takes the ON
    // DELETE action.
    const QString child = QStringLiteral("CREATE TABLE Bestellung (nr INTEGER PRIMARY KEY, kunde INTEGER REFERENCES "
                                         "kunden (id) ON DELETE %1)");
    // Rows 1 and 2 point at id 1, the Alt row, and row 3 points nowhere. So 2 rows are affected,
    // as both messages say.
    const QString rows = QStringLiteral("INSERT INTO Bestellung VALUES (1, 1), (2, 1), (3, NULL)");
    QTest::newRow("rows of another table deleted with them")
        << fitting << QStringList{child.arg("CASCADE"), rows}
        << "- In der Tabelle „Bestellung“ würden 2 Zeile(n) mitgelöscht, die auf „Kunden“ verweisen (ON DELETE CASCADE)." << true;
    QTest::newRow("references of another table emptied")
        << fitting << QStringList{child.arg("SET NULL"), rows}
        << "- In der Tabelle „Bestellung“ würden in 2 Zeile(n) die Verweise auf „Kunden“ geleert (ON DELETE SET NULL)." << true;
}

void TestImportWizardReimport::reimport_asks_before_values_are_lost()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, setup);
    QFETCH(QString, line);
    QFETCH(bool, choice_stored);
    // The reference rows, if any, are created together with Kunden.
    open_db(QStringList{"CREATE TABLE Kunden (id INTEGER PRIMARY KEY, Name TEXT, \"Alter\" INTEGER)",
                        "INSERT INTO Kunden (Name, \"Alter\") VALUES ('Alt', 99)"}
            + setup);
    // A snapshot of Bestellung so it can be shown unchanged after "Nein".
    const QStringList others = setup.isEmpty() ? QStringList()
                                               : rows_of(_win->db(), QStringLiteral("SELECT * FROM Bestellung"));
    QString path;
    if (content.isEmpty()) {
        path = _dir->filePath(QStringLiteral("kunden.xlsx"));
        // The workbook holds one sheet, Andere, with a header and one row.
        QVERIFY(import_fixtures::write_workbook(path, {{"Andere", {{"Name", "Alter"}, {"Neu", 1.0}}}}));
        // Stores the sheet name Kunden, which the workbook lacks.
        store_spec(QStringLiteral("Kunden"), path, QStringLiteral("Kunden"), QStringLiteral("Kunden"));
    } else {
        path = file(QStringLiteral("kunden.csv"), content);
        store_spec(QStringLiteral("Kunden"), path, QStringLiteral("Kunden"), std::nullopt, choice_stored);
    }
    QString question;
    on_reimport_dialog([&](ReimportDialog* d) {
        // "Nein" writes nothing, not even a backup.
        dialog_seam::push_reply(ui_test::NEIN);
        WorkerWatch started(*d);
        press(*d, "import_button");
        // No worker and no backup: the check runs before the backup is made.
        QCOMPARE(started.count(), 0);
        QVERIFY(part<QPushButton>(*d, "import_button")->isEnabled() && part<QPushButton>(*d, "cancel_button")->isEnabled());
        QVERIFY(backups().isEmpty());
        // The last recorded request is the question just answered.
        question = dialog_seam::requests().constLast().text;
        QCOMPARE(rows_of(_win->db(), QStringLiteral("SELECT Name, \"Alter\" FROM Kunden")), QStringList{"Alt|99"});
        // With the CASCADE or SET NULL setup, Bestellung is untouched until the user agrees.
        if (!setup.isEmpty()) QCOMPARE(rows_of(_win->db(), QStringLiteral("SELECT * FROM Bestellung")), others);
        // "Ja" imports as the stored specification says.
        dialog_seam::push_reply(ui_test::JA);
        // The second press asks again, and this time goes on.
        import_and_wait(d);
        QCOMPARE(backups().size(), 1);
    });
    emit _win->sidebar()->reimport_table(QStringLiteral("Kunden"));
    // The file check is asked once per press, so its title appears twice.
    QCOMPARE(request_titles(), (QStringList{"Tabelle neu importieren: Kunden", "Quelldatei prüfen", "Quelldatei prüfen"}));
    // The default answer is "Nein", so pressing Enter does not lose values.
    QCOMPARE(dialog_seam::requests()[1].default_index, ui_test::NEIN);
    // The question has a heading line, one "- " line per finding, and a closing question line.
    const QStringList lines = question.split(u'\n');
    QCOMPARE(lines.first(), QStringLiteral("Beim erneuten Import würden Werte verloren gehen:"));
    QVERIFY2(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(line); }), qPrintable(question));
    QCOMPARE(lines.last(), QStringLiteral("Trotzdem importieren?"));
    // Each case still imports once agreed, so the success status follows.
    QVERIFY(status().startsWith(QStringLiteral("Tabelle \"Kunden\" neu importiert: ")));
}

void TestImportWizardReimport::missing_source_file_can_be_replaced()
{
    open_db({"CREATE TABLE Kunden (id INTEGER PRIMARY KEY, Name TEXT, \"Alter\" INTEGER)",
             "INSERT INTO Kunden (Name) VALUES ('Alt')"});
    // This path is never written, so the stored source file is missing.
    const QString gone = _dir->filePath(QStringLiteral("weg.csv"));
    store_spec(QStringLiteral("Kunden"), gone);
    const QString other = file(QStringLiteral("neu.csv"), "Name;Alter\nNeu;1\n");
    QStringList titles;
    on_reimport_dialog([&](ReimportDialog* d) {
        // Answers the "Datei nicht gefunden" message that the press brings up.
        dialog_seam::push_reply(int(QMessageBox::Ok));
        WorkerWatch started(*d);
        press(*d, "import_button");
        // No worker starts for a missing file, and import stays enabled.
        QCOMPARE(started.count(), 0);
        QVERIFY(part<QPushButton>(*d, "import_button")->isEnabled());
        dialog_seam::push_reply(other);  // "..." chooses another file
        press(*d, "browse_button");
        QCOMPARE(part<QLineEdit>(*d, "path_edit")->text(), other);
        // Runs the import with the newly chosen file.
        import_and_wait(d);
    });
    emit _win->sidebar()->reimport_table(QStringLiteral("Kunden"));
    const QList<dialog_seam::Request>& requests = dialog_seam::requests();
    QCOMPARE(request_titles(), (QStringList{"Tabelle neu importieren: Kunden", "Datei nicht gefunden", "Quelldatei wählen"}));
    // The message names the missing path after a line break.
    QCOMPARE(requests[1].text, QStringLiteral("Die Quelldatei wurde nicht gefunden:\n") + gone);
    // The file chooser starts at the stored, missing path.
    QCOMPARE(requests[2].dir, gone);
    QCOMPARE(requests[2].filter, QStringLiteral("CSV-Dateien (*.csv *.tsv *.txt);;Alle Dateien (*)"));
    QCOMPARE(backups().size(), 1);
    // Neu from the replacement file replaced Alt, with one backup made first.
    QCOMPARE(rows_of(_win->db(), QStringLiteral("SELECT Name FROM Kunden")), QStringList{"Neu"});
}

void TestImportWizardReimport::last_matching_spec_is_used()
{
    open_db({"CREATE TABLE Kunden (id INTEGER PRIMARY KEY, Name TEXT, \"Alter\" INTEGER)"});
    // "Kunden A" targets Kunden, "kunden b" targets "  Kunden " with spaces, and "x andere"
    // targets "kunden".
    store_spec(QStringLiteral("Kunden A"), _dir->filePath(QStringLiteral("a.csv")));
    store_spec(QStringLiteral("kunden b"), _dir->filePath(QStringLiteral("b.csv")), QStringLiteral("  Kunden "));
    store_spec(QStringLiteral("x andere"), _dir->filePath(QStringLiteral("x.csv")), QStringLiteral("kunden"));
    // The JSON lacks its closing brace, so it cannot be parsed.
    _win->db().metadata().save_import_spec(QStringLiteral("z kaputt"), QStringLiteral("{\"target_table\": \"Kunden\""));
    // target_table here is a number, not a string.
    _win->db().metadata().save_import_spec(QStringLiteral("z2 Zahl"), QStringLiteral("{\"target_table\": 5}"));
    QString path;
    on_reimport_dialog([&](ReimportDialog* d) { path = part<QLineEdit>(*d, "path_edit")->text(); });
    emit _win->sidebar()->reimport_table(QStringLiteral("Kunden"));
    // b.csv wins, although "x andere" comes after it by name and by storing order. So a padded "
    // Kunden " counts for Kunden while "kunden" does not, and the two broken specifications are
    // passed over.
    QCOMPARE(path, _dir->filePath(QStringLiteral("b.csv")));

    // No specification for the table.
    dialog_seam::clear();
    dialog_seam::push_reply(int(QMessageBox::Ok));
    // No specification names kunden_x, so only a refusal message is shown.
    emit _win->sidebar()->reimport_table(QStringLiteral("kunden_x"));
    QCOMPARE(request_titles(), QStringList{"Keine Importspezifikation gefunden"});
    QVERIFY(dialog_seam::requests().constLast().text.startsWith(
        QStringLiteral("Für die Tabelle \"kunden_x\" wurde keine gespeicherte\nImportspezifikation gefunden.\n\n")));
}

// The refusal says how to store a specification, and following it makes the re-import work;
// step 4 says what the stored specification is for.
void TestImportWizardReimport::refusal_without_spec_says_how_to_store_one()
{
    open_db({"CREATE TABLE Kunden (id INTEGER PRIMARY KEY, Name TEXT, \"Alter\" INTEGER)",
             "INSERT INTO Kunden (Name) VALUES ('Alt')"});
    // Answers the refusal message.
    dialog_seam::push_reply(int(QMessageBox::Ok));
    emit _win->sidebar()->reimport_table(QStringLiteral("Kunden"));
    QCOMPARE(request_titles(), QStringList{"Keine Importspezifikation gefunden"});
    // The message explains step by step how to store a specification in the wizard.
    QCOMPARE(dialog_seam::requests().constLast().text.split(u'\n'),
             (QStringList{"Für die Tabelle \"Kunden\" wurde keine gespeicherte", "Importspezifikation gefunden.", "",
                          "So legen Sie eine an:",
                          "1. Bearbeiten → Importieren… (Strg+I) öffnet den Import-Assistenten.",
                          "2. Wählen Sie die Quelldatei und gehen Sie weiter bis Schritt 4.",
                          "3. Wählen Sie dort „An bestehende Tabelle anfügen:“ und die Tabelle \"Kunden\".",
                          "4. Klicken Sie unten rechts auf „💾  Spezifikation speichern …“ und geben Sie einen Namen ein.",
                          "",
                          "Importieren müssen Sie dabei nicht: Danach können Sie den Assistenten mit „Abbrechen“ "
                          "schließen und die Tabelle neu importieren."}));
    QAction* edit = find_action(_win->menuBar()->actions(), QStringLiteral("&Bearbeiten"));
    QVERIFY(edit && edit->menu());
    QAction* import = find_action(edit->menu()->actions(), QStringLiteral("📥  &Importieren…"));
    QVERIFY(import);
    // The shortcut named in step 1 of the message is the one the menu entry really has.
    QCOMPARE(import->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_I));

    // The steps as written.
    const QString path = file(QStringLiteral("kunden.csv"), "Name;Alter\nNeu;7\n");
    dialog_seam::clear();
    // A wizard built directly and never exec'd, so its buttons can be driven without dialog_seam.
    ImportWizard wizard(_win->db(), _win.get());
    WizardHook(wizard).set_file(path);
    // Three presses take it from step 1 to step 4.
    for (int step = 1; step < 4; ++step) press(wizard, "next_button");
    QCOMPARE(wizard.current_step(), 4);
    // The hint on step 4 names the re-import command that the specification serves.
    QVERIFY(part<QLabel>(wizard, "save_spec_hint")->isVisibleTo(&wizard));
    QVERIFY(part<QLabel>(wizard, "save_spec_hint")->text().contains(QStringLiteral("„🔄  Neu importieren (überschreiben)…“")));
    // The button text matches the message's step 4 word for word.
    QCOMPARE(part<QPushButton>(wizard, "save_spec_button")->text(), QStringLiteral("💾  Spezifikation speichern …"));
    QCOMPARE(part<QRadioButton>(wizard, "mode_append")->text(), QStringLiteral("An bestehende Tabelle anfügen:"));
    part<QRadioButton>(wizard, "mode_append")->setChecked(true);
    part<QComboBox>(wizard, "append_combo")->setCurrentText(QStringLiteral("Kunden"));
    // Queued in order: the name asked for, then the "Gespeichert" confirmation.
    dialog_seam::push_reply(QStringLiteral("Kunden-Liste"));
    dialog_seam::push_reply(int(QMessageBox::Ok));
    part<QPushButton>(wizard, "save_spec_button")->click();
    // Closed without importing: Kunden keeps only Alt.
    wizard.reject();
    QCOMPARE(request_titles(), (QStringList{"Spezifikation speichern", "Gespeichert"}));
    QCOMPARE(rows_of(_win->db(), QStringLiteral("SELECT Name FROM Kunden")), QStringList{"Alt"});

    QString shown;
    on_reimport_dialog([&](ReimportDialog* d) { shown = part<QLineEdit>(*d, "path_edit")->text(); });
    emit _win->sidebar()->reimport_table(QStringLiteral("Kunden"));
    // The specification just saved is found for Kunden, and its file is offered.
    QCOMPARE(shown, path);
}

void TestImportWizardReimport::commands_wait_while_a_reimport_runs()
{
    open_db({"CREATE TABLE Kunden (id INTEGER PRIMARY KEY, Name TEXT, \"Alter\" INTEGER)",
             "INSERT INTO Kunden (Name) VALUES ('Alt')"});
    const QString path = file(QStringLiteral("kunden.csv"), "Name;Alter\nNeu;1\n");
    store_spec(QStringLiteral("Kunden"), path);
    // reached tells the test that the worker is held. held lets only the first hook call hold it.
    QSemaphore reached;
    std::atomic<bool> held{false};
    // The hook runs on the worker thread. The first call announces itself and waits until a stop
    // is requested; exchange makes every later call return at once.
    import_detail::worker_progress_hook = [&](import_detail::WorkerStage, const StopFlag& stop) {
        if (held.exchange(true)) return;
        reached.release();
        while (!stop.requested()) QThread::msleep(5);
    };
    // Guards the pointer, so the test can see when the dialog is deleted.
    QPointer<ReimportDialog> dialog;
    on_reimport_dialog([&](ReimportDialog* d) {
        dialog = d;
        press(*d, "import_button");  // then closed while it runs
    });
    emit _win->sidebar()->reimport_table(QStringLiteral("Kunden"));
    // The worker is now held mid-import, with the dialog released by the handler.
    QVERIFY(reached.tryAcquire(1, 30000));
    QVERIFY(hook().import_running());
    QVERIFY(dialog);

    // One command that must be refused while the import runs, with the title of its refusal
    // message.
    struct Refusal {
        std::function<void()> command;
        QString title;
    };
    // Restore, close, open, and a second re-import: each would touch the database the import is
    // writing.
    const QList<Refusal> refusals = {
        {[this] { window_action(QStringLiteral("act_restore_backup"))->trigger(); },
         QStringLiteral("Backup wiederherstellen")},
        {[this] { window_action(QStringLiteral("act_close_db"))->trigger(); }, QStringLiteral("Datenbank schließen")},
        {[this] { hook().open_db_path(_dir->filePath(QStringLiteral("kurs.db"))); },
         QStringLiteral("Datenbank öffnen")},
        {[this] { emit _win->sidebar()->reimport_table(QStringLiteral("Kunden")); },
         QStringLiteral("Tabelle neu importieren")},
    };
    // Each command is refused with exactly one message, and the database stays open.
    for (const Refusal& refusal : refusals) {
        dialog_seam::clear();
        dialog_seam::push_reply(int(QMessageBox::Ok));
        refusal.command();
        QCOMPARE(request_titles(), QStringList{refusal.title});
        // Every refusal message starts with the same phrase.
        QVERIFY(dialog_seam::requests().constLast().text.startsWith(QStringLiteral("Während ein Import läuft, ")));
        QVERIFY(_win->db().is_open());
    }

    // Ending the program asks; "Nein" keeps it running.
    dialog_seam::clear();
    dialog_seam::push_reply(ui_test::NEIN);
    // "Nein" makes close return false, and the import keeps running.
    QVERIFY(!_win->close());
    QCOMPARE(request_titles(), QStringList{"Import läuft"});
    QVERIFY(hook().import_running());
    dialog_seam::push_reply(ui_test::JA);
    // "Ja" lets the window close. The stop it requests ends the hook's loop.
    QVERIFY(_win->close());
    QTRY_VERIFY_WITH_TIMEOUT(!hook().import_running(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog, 30000);  // deleted once its import reported
    // A separate connection checks the file itself, since the window's connection is closed.
    DatabaseManager check;
    check.open(_dir->filePath(QStringLiteral("kurs.db")));
    // The stopped import left only Alt.
    QCOMPARE(rows_of(check, QStringLiteral("SELECT Name FROM Kunden")), QStringList{"Alt"});
}

// A dialog that the main window released while its import runs (the program ends, a test
// answers it) lets the import finish and goes once it reported.
void TestImportWizardReimport::released_dialog_lets_the_reimport_finish()
{
    open_db({"CREATE TABLE Kunden (id INTEGER PRIMARY KEY, Name TEXT, \"Alter\" INTEGER)",
             "INSERT INTO Kunden (Name) VALUES ('Alt')"});
    const QString path = file(QStringLiteral("kunden.csv"), "Name;Alter\nNeu;1\nNeuer;2\n");
    store_spec(QStringLiteral("Kunden"), path);
    QSemaphore reached, go;
    // The worker signals reached at its first step and waits there for go.
    held_import::hold_first_step(reached, go);
    QPointer<ReimportDialog> dialog;
    on_reimport_dialog([&](ReimportDialog* d) {
        dialog = d;
        // The handler returns Rejected right after the press, so the main window releases the
        // dialog while the import runs.
        press(*d, "import_button");
    });
    emit _win->sidebar()->reimport_table(QStringLiteral("Kunden"));
    QVERIFY(reached.tryAcquire(1, 30000));
    QVERIFY(dialog && dialog->import_running());
    // Lets the held worker go on.
    go.release();
    // The released dialog deletes itself once its import has reported.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog, 30000);
    // Even a released dialog's result reaches the status bar: 2 rows.
    QCOMPARE(status(), QStringLiteral("Tabelle \"Kunden\" neu importiert: 2 Zeilen."));
    QCOMPARE(rows_of(_win->db(), QStringLiteral("SELECT Name FROM Kunden")), (QStringList{"Neu", "Neuer"}));
    QVERIFY(!hook().import_running());
}

// Escape while the re-import runs (held at its first step, or waiting for the write lock
// that another connection holds) stops it: the dialog stays open and says so, the rows stay
// and no backup is written. A lock given up meanwhile lets the import through, with one
// backup of the state it replaced, made once the lock was held.
void TestImportWizardReimport::escape_stops_the_reimport_data()
{
    // wait picks what holds the worker; escape tells whether the user stops it or the lock is
    // given up.
    QTest::addColumn<QString>("wait");    // "step" or "lock"
    QTest::addColumn<bool>("escape");
    QTest::newRow("held at a step, Escape") << "step" << true;
    QTest::newRow("waiting for a lock, Escape") << "lock" << true;
    QTest::newRow("waiting for a lock, given up") << "lock" << false;
}

void TestImportWizardReimport::escape_stops_the_reimport()
{
    QFETCH(QString, wait);
    QFETCH(bool, escape);
    open_db({"CREATE TABLE Kunden (id INTEGER PRIMARY KEY, Name TEXT, \"Alter\" INTEGER)",
             "INSERT INTO Kunden (Name) VALUES ('Alt')"});
    const QString path = file(QStringLiteral("kunden.csv"), "Name;Alter\nNeu;1\nNeuer;2\n");
    store_spec(QStringLiteral("Kunden"), path);
    QSemaphore reached, go;
    // Only the step case holds the worker in the hook.
    if (wait == QLatin1String("step")) held_import::hold_first_step(reached, go);
    // Another connection holds the write lock, with a change of its own not yet committed.
    DatabaseManager other;
    // A second connection to the same file, to compete for the write lock.
    other.open(_dir->filePath(QStringLiteral("kurs.db")));
    std::optional<Transaction> lock;
    if (wait == QLatin1String("lock")) {
        // An immediate transaction takes SQLite's write lock at once. The uncommitted Fremd row
        // shows what a backup taken after the lock must contain.
        lock.emplace(other.transaction(TransactionMode::Immediate));
        other.execute(QStringLiteral("INSERT INTO Kunden (Name) VALUES ('Fremd')"));
    }
    QString status_text, result;
    bool open_after_escape = false, cancel_enabled = false;
    on_reimport_dialog([&](ReimportDialog* d) {
        // Shown and exposed so the Escape key event reaches the dialog.
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        press(*d, "import_button");
        if (wait == QLatin1String("step")) QVERIFY(reached.tryAcquire(1, 30000));
        else QTest::qWait(300);  // the file is read; the worker waits for the lock
        // Whether held at a step or waiting for the lock, the worker must still count as running.
        QVERIFY(d->import_running());
        if (auto* status = d->findChild<QLabel*>(QStringLiteral("reimport_status_label"))) status_text = status->text();
        cancel_enabled = part<QPushButton>(*d, "cancel_button")->isEnabled();
        if (escape) {
            // Escape stops the import; the dialog must not close as a QDialog normally does on
            // Escape.
            QTest::keyClick(d, Qt::Key_Escape);
            open_after_escape = d->isVisible();
        } else {
            // Commits Fremd and frees the lock, so the waiting worker can go ahead.
            lock->commit();
            lock.reset();
        }
        // The dialog must stay open after the worker ended in either case.
        QTRY_VERIFY_WITH_TIMEOUT(!d->import_running(), 30000);
        QVERIFY(d->isVisible());
        result = part<QLabel>(*d, "result_label")->text();
        // Hidden before the handler returns Rejected.
        d->hide();
    });
    emit _win->sidebar()->reimport_table(QStringLiteral("Kunden"));
    // Frees a step still held and drops the other transaction, so nothing waits after the handler
    // returned.
    go.release();
    lock.reset();
    if (escape) {
        QVERIFY(open_after_escape);
        // The cancel message, a blank line, then the note that the rows are kept.
        QCOMPARE(result, ImportWorker::CANCELLED_MESSAGE
                             + QStringLiteral("\n\nDie bisherigen Zeilen der Tabelle sind unverändert erhalten."));
        // Only Alt. In the lock case, Fremd was never committed.
        QCOMPARE(rows_of(_win->db(), QStringLiteral("SELECT Name FROM Kunden")), QStringList{"Alt"});
        // Stopped before any backup was written.
        QCOMPARE(backups(), QStringList());
    } else {
        QCOMPARE(rows_of(_win->db(), QStringLiteral("SELECT Name FROM Kunden")), (QStringList{"Neu", "Neuer"}));
        QCOMPARE(backups().size(), 1);
        QCOMPARE(result, QStringLiteral("2 Zeilen importiert  (Backup: %1)").arg(backups().first()));
        DatabaseManager copy;
        // The backup holds Alt and Fremd. It was made after the lock was taken, once Fremd had
        // been committed.
        copy.open_read_only(_dir->filePath(backups().first()));
        QCOMPARE(rows_of(copy, QStringLiteral("SELECT Name FROM Kunden ORDER BY id")), (QStringList{"Alt", "Fremd"}));
    }
    // While it ran, the dialog offered Escape and "Abbrechen" to stop it.
    QCOMPARE(status_text, QStringLiteral("Neuimport läuft …  |  Esc bricht ab"));
    QVERIFY(cancel_enabled);
    QVERIFY(!hook().import_running());
}

// The backup made once the lock is held fails (the disk is full): nothing is written.
void TestImportWizardReimport::failed_backup_stops_the_reimport()
{
    open_db({"CREATE TABLE Kunden (id INTEGER PRIMARY KEY, Name TEXT, \"Alter\" INTEGER)",
             "INSERT INTO Kunden (Name) VALUES ('Alt')"});
    store_spec(QStringLiteral("Kunden"), file(QStringLiteral("kunden.csv"), "Name;Alter\nNeu;1\n"));
    QString result;
    on_reimport_dialog([&](ReimportDialog* d) {
        // No free space for the backup; -1 lifts the limit again before anything else is checked.
        file_replacement_testing::limit_space(0);
        // Answers the "Backup fehlgeschlagen" message.
        dialog_seam::push_reply(int(QMessageBox::Ok));
        import_and_wait(d);
        file_replacement_testing::limit_space(-1);
        result = part<QLabel>(*d, "result_label")->text();
    });
    emit _win->sidebar()->reimport_table(QStringLiteral("Kunden"));
    QCOMPARE(last_request().title, QStringLiteral("Backup fehlgeschlagen"));
    // The message gives the lack of free space as the reason.
    QVERIFY2(last_request().text.contains(QStringLiteral("nicht genug freier Speicherplatz")), qPrintable(last_request().text));
    QVERIFY2(result.startsWith(QStringLiteral("Fehler: Backup fehlgeschlagen: ")), qPrintable(result));
    QCOMPARE(rows_of(_win->db(), QStringLiteral("SELECT Name FROM Kunden")), QStringList{"Alt"});
    // Nothing was written: the old row stays and no backup file is left.
    QCOMPARE(backups(), QStringList());
}

// Ending the program while an import runs stops it once and waits for it while the window
// keeps painting; the worker is gone with the dialog that owned it.
void TestImportWizardReimport::closing_the_window_mid_import_keeps_it_painting()
{
    open_db({"CREATE TABLE Kunden (id INTEGER PRIMARY KEY, Name TEXT, \"Alter\" INTEGER)",
             "INSERT INTO Kunden (Name) VALUES ('Alt')"});
    const QString path = file(QStringLiteral("kunden.csv"), "Name;Alter\nNeu;1\n");
    store_spec(QStringLiteral("Kunden"), path);
    QSemaphore reached;
    // gui_turn is set on the GUI thread; turn_while_stopping records whether that happened while
    // the worker was stopping.
    std::atomic<bool> held{false}, gui_turn{false}, turn_while_stopping{false};
    // Once asked to stop, the worker ends only after the GUI thread had a turn (or gives up).
    import_detail::worker_progress_hook = [&](import_detail::WorkerStage, const StopFlag& stop) {
        if (held.exchange(true)) return;
        reached.release();
        while (!stop.requested()) QThread::msleep(1);
        // Gives up after 5 s, so a GUI thread that never turns fails the test rather than hanging
        // it.
        QDeadlineTimer limit(5000);
        while (!gui_turn && !limit.hasExpired()) QThread::msleep(1);
        turn_while_stopping = gui_turn.load();
    };
    QPointer<ReimportDialog> dialog;
    QPointer<ImportWorker> worker;
    on_reimport_dialog([&](ReimportDialog* d) {
        dialog = d;
        WorkerWatch started(*d);
        press(*d, "import_button");
        // The worker started by this press is kept so its end and deletion can be checked.
        worker = started.last();
    });
    emit _win->sidebar()->reimport_table(QStringLiteral("Kunden"));
    QVERIFY(reached.tryAcquire(1, 30000));
    QVERIFY(worker && worker->running());

    dialog_seam::clear();
    // Answers the "Import läuft" question with "Ja".
    dialog_seam::push_reply(ui_test::JA);
    // A zero timer only fires when the event loop runs. It can fire during close only if close
    // keeps processing events while it waits.
    QTimer::singleShot(0, _win.get(), [&] { gui_turn = true; });  // due at the GUI thread's next turn
    QVERIFY(_win->close());
    // The GUI thread had its turn while the worker was stopping.
    QVERIFY(turn_while_stopping);
    // By the time close returns, the worker has ended or is already gone.
    QVERIFY(!worker || worker->ended());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog, 30000);
    // The worker was deleted with the dialog that owned it.
    QVERIFY(worker.isNull());
    DatabaseManager check;
    check.open(_dir->filePath(QStringLiteral("kurs.db")));
    // The stopped import left the file with Alt only.
    QCOMPARE(rows_of(check, QStringLiteral("SELECT Name FROM Kunden")), QStringList{"Alt"});
}

void TestImportWizardReimport::result_stays_readable_in_every_theme_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<bool>("success");
    // Two rows per theme: a success and a failure.
    for (const ThemeInfo& theme : THEMES) {
        QTest::newRow(qPrintable(theme.key + QStringLiteral(", imported"))) << theme.key << true;
        QTest::newRow(qPrintable(theme.key + QStringLiteral(", failed"))) << theme.key << false;
    }
}

void TestImportWizardReimport::result_stays_readable_in_every_theme()
{
    QFETCH(QString, theme);
    QFETCH(bool, success);
    // The theme applies to the whole application; the default is restored at the end.
    ThemeManager::instance().apply(theme);
    open_db({"CREATE TABLE Kunden (id INTEGER PRIMARY KEY, Name TEXT, \"Alter\" INTEGER)"});
    // Three rows imported, or none of the stored columns in the file.
    store_spec(QStringLiteral("Kunden"), file(QStringLiteral("kunden.csv"), success ? "Name;Alter\nAnna;30\nBen;25\nCarla;41\n"
                                                                                 : "x;y\n1;2\n"));
    // Dereferences the lookup directly: the specification was just stored.
    const auto [spec_name, spec] = *find_reimport_spec(_win->db(), QStringLiteral("Kunden"));
    // A dialog built without parent or sidebar signal, so no dialog_seam handler is involved.
    ReimportDialog dialog(_win->db(), nullptr, QStringLiteral("Kunden"), spec_name, spec);
    import_and_wait(&dialog);
    // Shown so the grab renders it with the theme's styling.
    dialog.show();
    QLabel* label = part<QLabel>(dialog, "result_label");
    // Grabs only the label's area. Pixel (1, 1) lies just inside its corner, where the background
    // shows.
    const QImage image = dialog.grab(QRect(label->mapTo(&dialog, QPoint(0, 0)), label->size())).toImage();
    // The fixed colour the test expects for each outcome's text.
    const QColor text = success ? QColor(0x1B, 0x5E, 0x20) : QColor(0xB7, 0x1C, 0x1C);
    // 4.5 is the WCAG minimum contrast for normal text; on failure the pixel's colour is printed.
    QVERIFY2(contrast(text, image.pixelColor(1, 1)) >= 4.5, qPrintable(image.pixelColor(1, 1).name()));
    // Restores the default theme for later tests.
    ThemeManager::instance().apply(DEFAULT_THEME);
}

QTEST_MAIN(TestImportWizardReimport)
#include "test_import_wizard_reimport.moc"
