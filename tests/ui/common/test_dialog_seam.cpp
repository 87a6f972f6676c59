/*
 * Tests the widgets that the dialog seam builds from a Request: the minimum width of input
 * prompts, the yes/no message box answered in scripted mode, and file dialogs shown next to an
 * open SQLite database. The file-dialog tests create a database through the fixture's TempDatabase
 * in a temporary folder. They drive a dialog through the file_dialog_locks helpers, then check the
 * database's files, its locks and its data after the dialog is gone. initTestCase must run before
 * any dialog is built, so that no saved file-dialog settings reach the column widths. cleanup
 * resets the fixture's database after each row.
 */
#include <QTest>

#include <QAbstractItemView>
#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QToolButton>
#include <QTreeView>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

#include "database/connection.h"
#include "support/file_dialog_locks.h"
#include "support/sqlite3_shell.h"
#include "support/test_db.h"
#include "styles/theme_manager.h"
#include "ui/common/dialog_seam.h"

// The widgets the dialog seam builds, shown for real (non-modal) where it matters.

namespace {

using file_dialog_locks::HeldLocks;
using file_dialog_locks::held_locks;
using file_dialog_locks::show_file_dialog;

// The width a tree view's column needs for what it shows (its own measure, protected there).
int needed_width(const QTreeView& tree, int column)
{
    // Peek derives from QTreeView only so that it may name the protected sizeHintForColumn. The
    // member pointer it hands out has QTreeView as its class, so it can be applied to any tree,
    // not just to a Peek.
    struct Peek : QTreeView {
        static auto hint() { return &Peek::sizeHintForColumn; }
    };
    // The call goes through a pointer to a virtual member, so an override in the dialog's own tree
    // class is what gets measured.
    return (tree.*Peek::hint())(column);
}

// On a failed open, QVERIFY2 records the failure and returns from this helper only. The calling
// test keeps running and fails later on the missing file.
void write_file(const QString& path, const QByteArray& bytes)
{
    // The file is closed and flushed when f goes out of scope, so the bytes are on disk once the
    // helper returns.
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(bytes);
}

// Runs SQL on `path` in a second process with its own connection, which it closes again.
QString run_in_other_process(const QString& path, const QString& sql)
{
    // The database path and the SQL are passed as separate arguments, so the SQL needs no quoting
    // for a shell.
    QProcess p;
    p.start(sqlite3_shell::path(), {path, sql});
    // After 30 seconds the marker text is returned. No expected result in this file equals it, so
    // a hang shows up as a failed comparison.
    if (!p.waitForFinished(30000)) return QStringLiteral("(timeout)");
    // Standard error is appended to the output, so an SQLite error message appears in the compared
    // string instead of an empty result.
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

}  // namespace

// Both members outlive every row. _db holds the database under test, and _config is the settings
// folder for the whole run.
class TestDialogSeam : public QObject {
    Q_OBJECT

    test_db::TempDatabase _db;
    // The toolkit's file dialog keeps its column widths in the user's settings: each run
    // starts without any.
    QTemporaryDir _config;

private slots:
    // XDG_CONFIG_HOME is set before the first dialog reads any settings, so column widths always
    // start from the toolkit's defaults.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(_config.path())); }
    void cleanup() { _db.reset(); }

    // --- input prompts ----------------------------------------------------------------------

    void prompts_have_minimum_width_data()
    {
        using K = dialog_seam::Kind;
        // min_width 0 leaves the seam's PROMPT_MIN_WIDTH in charge. The 600 row checks that a
        // larger request wins.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("min_width");
        QTest::newRow("rename") << int(K::Text) << 0;
        QTest::newRow("wider on request") << int(K::Text) << 600;
        QTest::newRow("choice") << int(K::Item) << 0;
        QTest::newRow("number") << int(K::Integer) << 0;
    }
    void prompts_have_minimum_width()
    {
        QFETCH(int, kind);
        QFETCH(int, min_width);
        dialog_seam::Request request;
        request.kind = dialog_seam::Kind(kind);
        request.title = QStringLiteral("Spezifikation speichern");
        request.text = QStringLiteral("Name:");
        // Items are set on every row so that the Item prompt has one choice to show.
        request.items = QStringList{QStringLiteral("a")};
        request.min_width = min_width;
        std::unique_ptr<QInputDialog> dialog = dialog_seam::build_input_dialog(nullptr, request);
        // The dialog is shown for real, so the width it is checked for is the one after layout.
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        // The expected minimum is the larger of the two values. With min_width 600 it is 600 if
        // that exceeds PROMPT_MIN_WIDTH; with 0 it is PROMPT_MIN_WIDTH itself.
        const int expected = std::max(min_width, dialog_seam::PROMPT_MIN_WIDTH);
        QCOMPARE(dialog->minimumWidth(), expected);
        QVERIFY(dialog->width() >= expected);
    }

    // --- the yes/no question ------------------------------------------------------------

    void yes_no_question_data()
    {
        // reply is what the scripted user gives: the index 0 is Ja, 1 is Nein, and an empty
        // QVariant stands for a box that was closed.
        QTest::addColumn<bool>("default_yes");
        QTest::addColumn<QVariant>("reply");
        QTest::addColumn<bool>("answer");
        QTest::newRow("Ja") << false << QVariant(0) << true;
        QTest::newRow("Nein") << false << QVariant(1) << false;
        QTest::newRow("closed, Nein the default") << false << QVariant() << false;
        // A closed box answers false even when Ja is the default button, so closing never counts
        // as consent.
        QTest::newRow("closed, Ja the default") << true << QVariant() << false;
    }
    void yes_no_question()
    {
        QFETCH(bool, default_yes);
        QFETCH(QVariant, reply);
        QFETCH(bool, answer);
        // Scripting is switched on and earlier requests are cleared, so the one pushed reply is
        // consumed by this question and the request of interest sits at index 0.
        dialog_seam::set_scripted(true);
        dialog_seam::clear();
        dialog_seam::push_reply(reply);
        // A typed name that looks like markup is shown as written.
        const QString text = QStringLiteral("Tabelle «<b>x</b>» löschen?");
        const bool got = dialog_seam::ask_yes_no(
            nullptr, QStringLiteral("Frage"), text, default_yes ? dialog_seam::Answer::Yes : dialog_seam::Answer::No,
            QMessageBox::Warning, 480, QStringLiteral("Hinweis"));
        // value(0) gives a default Request if nothing was recorded. The checks below then fail
        // instead of reading past the end.
        const dialog_seam::Request r = dialog_seam::requests().value(0);
        // The seam is restored before any QCOMPARE, because a failing compare returns at once and
        // would leave scripted mode on for the later tests.
        dialog_seam::clear();
        dialog_seam::set_scripted(false);
        QCOMPARE(got, answer);
        QCOMPARE(r.kind, dialog_seam::Kind::Message);
        // The button order is fixed, with Ja at index 0 and Nein at 1. That is why the default
        // index follows default_yes while the escape index is always 1.
        QCOMPARE(r.buttons, (QStringList{QStringLiteral("Ja"), QStringLiteral("Nein")}));
        QCOMPARE(r.default_index, default_yes ? 0 : 1);
        QCOMPARE(r.escape_index, 1);
        // The real box is built from the recorded request, so the checks cover what a user would
        // see, not just the request fields.
        const std::unique_ptr<QMessageBox> box = dialog_seam::build_message_box(nullptr, r);
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QCOMPARE(box->text(), text);
        // PlainText makes the «<b>x</b>» in the text show literally instead of as bold.
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->informativeText(), QStringLiteral("Hinweis"));
        QCOMPARE(box->buttons().size(), 2);
        for (QAbstractButton* b : box->buttons())
            QCOMPARE(box->buttonRole(b), b->text() == QStringLiteral("Ja") ? QMessageBox::YesRole : QMessageBox::NoRole);
        QCOMPARE(box->defaultButton()->text(), default_yes ? QStringLiteral("Ja") : QStringLiteral("Nein"));
        QCOMPARE(box->escapeButton()->text(), QStringLiteral("Nein"));
    }

    // --- file dialogs and the open database's files ----------------------------------------

    // No file dialog deletes (Entf, the context menu) or renames the open database, its
    // write-ahead log or a folder that holds it; opening and choosing dialogs change no file
    // at all, saving ones may still make folders and rename other files.
    void file_dialogs_leave_the_open_database_alone_data()
    {
        using K = dialog_seam::Kind;
        // Four dialog uses times three targets make twelve rows, plus one folder dialog aimed at
        // the folder. A folder dialog lists no files, so it gets no db or wal row.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("target");  // "db", "wal" or "folder"
        const QString db_filter = QStringLiteral("SQLite-Datenbanken (*.db *.sqlite *.sqlite3);;Alle Dateien (*)");
        const QString all = QStringLiteral("Alle Dateien (*)");
        const QString import_filter = QStringLiteral("Tabellendaten (*.csv *.tsv *.txt *.xlsx *.xls);;Alle Dateien (*)");
        for (const char* target : {"db", "wal", "folder"}) {
            const QString t = QString::fromLatin1(target);
            QTest::newRow(qPrintable(QStringLiteral("open database, ") + t)) << int(K::OpenFile) << db_filter << t;
            QTest::newRow(qPrintable(QStringLiteral("import, ") + t)) << int(K::OpenFile) << import_filter << t;
            QTest::newRow(qPrintable(QStringLiteral("save as, ") + t)) << int(K::SaveFile) << db_filter << t;
            QTest::newRow(qPrintable(QStringLiteral("export, ") + t)) << int(K::SaveFile) << all << t;
        }
        QTest::newRow("folder, folder") << int(K::Directory) << QString() << "folder";
    }
    void file_dialogs_leave_the_open_database_alone()
    {
        QFETCH(int, kind);
        QFETCH(QString, filter);
        QFETCH(QString, target);
        QTemporaryDir dir;
        // The database lives in a subfolder, so that the "folder" target is a folder holding it
        // that the dialog can list from its parent.
        const QString folder = dir.filePath(QStringLiteral("kurs"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/kurs.db");
        DatabaseManager& db = _db.create(path);
        // The insert leaves the write-ahead log file beside the database, and the QVERIFY below
        // requires it, so the wal rows have a real file to aim at.
        test_db::run_sql(db, {QStringLiteral("CREATE TABLE t (x)"), QStringLiteral("INSERT INTO t VALUES (1)")});
        const QString note = folder + QStringLiteral("/notiz.txt");
        write_file(note, "Notiz");
        QVERIFY(QFileInfo::exists(path + QStringLiteral("-wal")));

        dialog_seam::Request request;
        request.kind = dialog_seam::Kind(kind);
        request.title = QStringLiteral("Dialog");
        request.dir = folder;
        request.filter = filter;
        // The chosen entry is the database, its "-wal" file, or the folder that holds both.
        const QString chosen = target == QLatin1String("db") ? path
                               : target == QLatin1String("wal") ? path + QStringLiteral("-wal") : folder;
        // The entry is tried from the folder that lists it. For the folder target that is the
        // temporary dir, not the folder itself.
        const file_dialog_locks::EntryChanges changes =
            file_dialog_locks::try_to_change(request, QFileInfo(chosen).absolutePath(), chosen);
        // listed proves the dialog really shows the entry, so protected_ and editable are not
        // vacuous for an entry it never saw.
        QVERIFY(changes.listed);
        // The toolkit deletes and renames only through a model that may be changed.
        QVERIFY2(changes.protected_, "the open database's entry may be deleted or renamed");
        QVERIFY(!changes.editable);
        // still_there and the two exists checks make sure the entry survived, not just that the
        // dialog reported it as protected.
        QVERIFY(changes.still_there);
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(QFileInfo::exists(path + QStringLiteral("-wal")));
        // Another entry of the folder: a saving dialog may change that one, others change none.
        // A folder dialog lists folders only, so it is tried on a folder of its own.
        const bool folders_only = kind == int(dialog_seam::Kind::Directory);
        const QString other_entry = folders_only ? folder + QStringLiteral("/alt") : note;
        if (folders_only) QVERIFY(QDir().mkpath(other_entry));
        const file_dialog_locks::EntryChanges other = file_dialog_locks::try_to_change(request, folder, other_entry);
        QVERIFY(other.listed);
        // Only a saving dialog leaves another entry changeable; opening, importing and folder
        // dialogs protect it as well.
        QCOMPARE(other.protected_, kind != int(dialog_seam::Kind::SaveFile));
        // A second insert that reads back two rows shows that the connection still writes after
        // the dialog ran.
        test_db::run_sql(db, {QStringLiteral("INSERT INTO t VALUES (2)")});
        QCOMPARE(db.fetch_all(QStringLiteral("SELECT x FROM t")).size(), size_t(2));
    }

    // The detail view shows sizes, types and dates whole ("52,3 KiB", "SQLite-Datenbank").
    void detail_columns_fit_what_they_show_data()
    {
        // The row values are the theme names that ThemeManager::apply takes. apply returns false
        // on an unknown name.
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << "hell";
        QTest::newRow("dark") << "dunkel";
        QTest::newRow("contrast") << "kontrast";
    }
    void detail_columns_fit_what_they_show()
    {
        QFETCH(QString, theme);
        QVERIFY(ThemeManager::instance().apply(theme));
        QTemporaryDir dir;
        // The files give the size and type columns real content: a database with a 50000-byte
        // blob, a 1234567-byte CSV and a two-byte xlsx.
        const QString path = dir.filePath(QStringLiteral("kurs.db"));
        DatabaseManager& db = _db.create(path);
        test_db::run_sql(db, {QStringLiteral("CREATE TABLE t (x)"),
                              QStringLiteral("INSERT INTO t SELECT randomblob(50000)")});
        write_file(dir.filePath(QStringLiteral("schueler_liste_2024.csv")), QByteArray(1234567, 'x'));
        write_file(dir.filePath(QStringLiteral("a.xlsx")), "PK");
        // The dialog starts in another folder; the learner goes to the files.
        const QString start = dir.filePath(QStringLiteral("leer"));
        QVERIFY(QDir().mkpath(start));
        dialog_seam::Request request;
        request.kind = dialog_seam::Kind::OpenFile;
        request.title = QStringLiteral("Datenbank öffnen");
        request.dir = start;
        request.filter = QStringLiteral("Alle Dateien (*)");
        std::unique_ptr<QFileDialog> dialog = dialog_seam::build_file_dialog(nullptr, request);
        // The model and the tree are the toolkit's internal children, found by type and by the
        // object name "treeView".
        auto* model = dialog->findChild<QFileSystemModel*>();
        auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(model && tree);
        bool loaded = false;
        // Paths are compared as QFileInfo, so a differently spelled path to the same folder still
        // counts as loaded.
        connect(model, &QFileSystemModel::directoryLoaded, dialog.get(), [&](const QString& d) {
            if (QFileInfo(d) == QFileInfo(dir.path())) loaded = true;
        });
        // The dialog opens in list mode, so the detail columns are first laid out when the button
        // below switches views.
        dialog->setViewMode(QFileDialog::List);
        dialog->open();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        dialog->setDirectory(dir.path());
        QVERIFY(QTest::qWaitFor([&] { return loaded; }, 20000));
        // Four rows are kurs.db, the CSV, the xlsx and the "leer" folder. A database file beside
        // them may add more.
        QTRY_VERIFY(model->rowCount(model->index(dir.path())) >= 4);
        // The dialog's button of the detail view.
        auto* details = dialog->findChild<QToolButton*>(QStringLiteral("detailModeButton"));
        QVERIFY(details);
        details->click();
        QVERIFY(tree->isVisible());
        // Column 0 (the name) is skipped here and checked after the loop. Hidden columns need no
        // room. QTRY waits because the header adjusts its sections after the view change.
        for (int column = 1; column < tree->header()->count(); ++column) {
            if (tree->header()->isSectionHidden(column)) continue;
            QTRY_VERIFY2(needed_width(*tree, column) <= tree->header()->sectionSize(column),
                         qPrintable(QStringLiteral("column %1: %2 < %3")
                                        .arg(column)
                                        .arg(tree->header()->sectionSize(column))
                                        .arg(needed_width(*tree, column))));
        }
        // The name keeps the room that is left, enough for the names here.
        QVERIFY(needed_width(*tree, 0) <= tree->header()->sectionSize(0));
        // The theme is reset to the default so that the later rows and tests do not inherit this
        // row's theme.
        dialog->close();
        ThemeManager::instance().apply(DEFAULT_THEME);
    }

    // --- file dialogs and the open database's locks ----------------------------------------

    void file_dialogs_keep_database_locks_data()
    {
        using K = dialog_seam::Kind;
        // Six dialog uses times two starting points make twelve rows. Every row opens a real
        // dialog.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("on_file");  // started on the open file's own name, as "Speichern unter…"
        const QString db_filter = QStringLiteral("SQLite-Datenbanken (*.db *.sqlite *.sqlite3);;Alle Dateien (*)");
        const QString import_filter = QStringLiteral("Tabellendaten (*.csv *.tsv *.txt *.xlsx *.xls);;CSV-Dateien (*.csv "
                                                     "*.tsv *.txt);;Excel-Dateien (*.xlsx *.xls);;Alle Dateien (*)");
        for (const bool on_file : {false, true}) {
            const char* start = on_file ? " on the file" : " in the folder";
            QTest::newRow(qPrintable(QStringLiteral("open database") + start)) << int(K::OpenFile) << db_filter << on_file;
            QTest::newRow(qPrintable(QStringLiteral("save as") + start))
                << int(K::SaveFile) << "SQLite-Datenbanken (*.db);;Alle Dateien (*)" << on_file;
            QTest::newRow(qPrintable(QStringLiteral("export") + start))
                << int(K::SaveFile) << "CSV-Dateien (*.csv);;Alle Dateien (*)" << on_file;
            QTest::newRow(qPrintable(QStringLiteral("picture") + start)) << int(K::SaveFile) << "PNG-Bild (*.png)" << on_file;
            QTest::newRow(qPrintable(QStringLiteral("import") + start)) << int(K::OpenFile) << import_filter << on_file;
            QTest::newRow(qPrintable(QStringLiteral("folder") + start)) << int(K::Directory) << "" << on_file;
        }
    }
    void file_dialogs_keep_database_locks()
    {
        QFETCH(int, kind);
        QFETCH(QString, filter);
        QFETCH(bool, on_file);
        // The other-process checks need the sqlite3 program, so the row is skipped where it is
        // missing.
        if (sqlite3_shell::path().isEmpty()) QSKIP("sqlite3 is not installed");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kurs.db"));
        DatabaseManager& db = _db.create(path);
        test_db::run_sql(db, {QStringLiteral("CREATE TABLE t (x)"), QStringLiteral("INSERT INTO t VALUES (1)")});
        const HeldLocks before = held_locks(path);
        // The comparison below only means something if the database holds a lock before any dialog
        // is shown.
        QVERIFY2(before.db || before.shm, "the open database holds no lock to begin with");

        dialog_seam::Request request;
        request.kind = dialog_seam::Kind(kind);
        request.title = QStringLiteral("Dialog");
        // on_file starts the dialog on the database file itself, as "Speichern unter…" does;
        // otherwise the dialog starts on its folder.
        request.dir = on_file ? path : dir.path();
        request.filter = filter;
        // The locks are measured while the dialog is shown, so that scanning or previewing the
        // file cannot release what the connection holds.
        const HeldLocks showing = show_file_dialog(request, dir.path(), path);
        // show_file_dialog may have failed inside, and then its result is not meaningful.
        if (QTest::currentTestFailed()) return;
        QCOMPARE(showing, before);
        QCOMPARE(held_locks(path), before);

        // Another program reads the file while edits are committed here; nothing is lost.
        test_db::run_sql(db, {QStringLiteral("INSERT INTO t VALUES (2)")});
        // The other process has its own connection, so "2" shows that the committed insert is
        // visible outside this program.
        QCOMPARE(run_in_other_process(path, QStringLiteral("SELECT count(*) FROM t;")), QStringLiteral("2"));
        test_db::run_sql(db, {QStringLiteral("CREATE TABLE imported (y)"), QStringLiteral("INSERT INTO imported VALUES (3)"),
                              QStringLiteral("INSERT INTO t VALUES (4)")});
        // After two more inserts the count is 3, one fewer than the insert statements so far,
        // because the inserts into t have the values 1, 2 and 4.
        QCOMPARE(run_in_other_process(path, QStringLiteral("SELECT count(*) FROM t;")), QStringLiteral("3"));
        // Closing this connection leaves the other process as the only one touching the file for
        // the integrity check.
        _db.reset();
        QCOMPARE(run_in_other_process(path, QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
        // The two SELECTs print one line each, so the expected text is the t values joined by
        // commas, then the imported row.
        QCOMPARE(run_in_other_process(path, QStringLiteral("SELECT group_concat(x) FROM t; SELECT y FROM imported;")),
                 QStringLiteral("1,2,4\n3"));
    }
};

// QTEST_MAIN builds the QApplication that the shown dialogs need.
QTEST_MAIN(TestDialogSeam)
#include "test_dialog_seam.moc"
