/*
 * Tests DatabaseManager, its cursors and transactions, and the German messages it gives, against
 * real SQLite files in a fresh temporary directory per test function. The cases cover refusals on
 * a closed manager, connection settings, damaged and read-only files, the one-statement and NUL
 * rules, parameter binding, implicit and guarded transactions, cursors the manager tracks and
 * closes, the translation of SQLite errors, rewriting of saved-query names, listings, save_as and
 * progress watches. Files as other programs leave them are built with plain SQLite calls.
 * Permission cases set folder rights and run their checks inside unprivileged::run, which returns
 * a number naming the first check that failed.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <functional>
#include <sqlite3.h>

#include "database/backup.h"
#include "database/connection.h"
#include "support/test_db.h"
#include "support/unprivileged.h"

namespace {

using test_db::message_of;

// Writes a database file with plain SQLite, without the program's metadata tables.
void write_plain_database(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    // sqlite3_open creates the file when it is missing, so this also makes new plain databases.
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    // The error text is copied before sqlite3_free; on success error stays null and the message is
    // empty.
    const QString message = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    // The handle is closed before the check, so a failed QVERIFY2 that returns early does not
    // leave the file open.
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

// The text every database call on a closed manager must throw.
const QString CLOSED = QStringLiteral("Keine Datenbank geöffnet.\nBitte zuerst eine Datenbank öffnen oder erstellen.");

}  // namespace

// init and cleanup replace the temporary directory around each test function, so no file survives
// from one test (or data row) to the next.
class TestConnection : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    // Path of a file inside the current test's directory.
    QString file(const QString& name) const { return _dir->filePath(name); }

    // A fresh database with a table t(id INTEGER PRIMARY KEY, name TEXT UNIQUE).
    void create_with_table(DatabaseManager& db, const QString& name = QStringLiteral("test.db"))
    {
        db.create(file(name));
        // name is UNIQUE, which several tests use to make a write fail.
        db.execute(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE)"));
    }

private slots:
    void init()
    {
        // A new directory for each test function and each data row.
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
    }
    void cleanup() { _dir.reset(); }

    void closed_manager_refuses_database_work()
    {
        DatabaseManager db;
        QVERIFY(!db.is_open());
        // A closed manager reports a placeholder file name, an empty path and no path value.
        QCOMPARE(db.filename(), QStringLiteral("Keine Datenbank"));
        QCOMPARE(db.filepath(), QString());
        QVERIFY(!db.path().has_value());
        QVERIFY(db.raw_connection() == nullptr);
        QVERIFY(!db.in_transaction());
        // With no connection, alias rewriting returns the SQL unchanged instead of throwing.
        QCOMPARE(db.resolve_view_aliases(QStringLiteral("SELECT * FROM \"x\"")), QStringLiteral("SELECT * FROM \"x\""));

        // Each label goes with one call; the label is the failure text, so a failing check names
        // the call.
        const std::vector<std::pair<const char*, std::function<void()>>> calls = {
            {"execute", [&] { db.execute(QStringLiteral("SELECT 1")); }},
            {"fetch_all", [&] { db.fetch_all(QStringLiteral("SELECT 1")); }},
            {"commit", [&] { db.commit(); }},
            {"get_tables", [&] { db.get_tables(); }},
            {"get_user_views", [&] { db.get_user_views(); }},
            {"get_query_views", [&] { db.get_query_views(); }},
            {"get_foreign_views", [&] { db.get_foreign_views(); }},
            {"table_exists", [&] { db.table_exists(QStringLiteral("t")); }},
            {"name_available", [&] { db.name_available(QStringLiteral("t")); }},
            {"save_as", [&] { db.save_as(file(QStringLiteral("copy.db"))); }},
            {"get_saved_queries", [&] { db.metadata().get_saved_queries(); }},
            {"save_query", [&] { db.metadata().save_query(QStringLiteral("q"), QStringLiteral("SELECT 1")); }},
            {"adopt_view", [&] { db.metadata().adopt_view(QStringLiteral("v")); }},
            {"run_script", [&] { db.run_script(QStringLiteral("SELECT 1;")); }},
        };
        for (const auto& [label, call] : calls)
            QVERIFY2(message_of(call) == CLOSED, label);
        // The refused save_as created no file.
        QVERIFY(!QFile::exists(file(QStringLiteral("copy.db"))));

        // close and rollback on a closed manager must not throw; they run outside message_of, so
        // an exception would fail the test.
        db.close();
        db.rollback();
    }

    void open_and_create_refusals()
    {
        DatabaseManager db;
        const QString missing = file(QStringLiteral("fehlt.db"));
        // A missing file is refused with its full path.
        QCOMPARE(message_of([&] { db.open(missing); }), QStringLiteral("Datei nicht gefunden:\n") + missing);

        write_plain_database(file(QStringLiteral("da.db")), "CREATE TABLE x (a)");
        // create refuses an existing file and names only its file name.
        QCOMPARE(message_of([&] { db.create(file(QStringLiteral("da.db"))); }),
                 QStringLiteral("Datei existiert bereits: da.db\nBitte anderen Dateinamen wählen."));

        QFile text(file(QStringLiteral("text.db")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        // 4096 bytes of 'x' are not a SQLite file; the error only shows when SQLite reads it.
        text.write(QByteArray(4096, 'x'));
        text.close();
        QCOMPARE(message_of([&] { db.open(text.fileName()); }),
                 QStringLiteral("Verbindung fehlgeschlagen: Die Datei ist keine SQLite-Datenbank\n"
                                "(Original: file is not a database)"));
        // After a failed open the manager stays closed and holds no connection.
        QVERIFY(!db.is_open());
        QVERIFY(db.raw_connection() == nullptr);
    }

    void connection_settings_are_applied()
    {
        DatabaseManager db;
        db.create(file(QStringLiteral("neu.db")));
        QVERIFY(db.is_open());
        QCOMPARE(db.filename(), QStringLiteral("neu.db"));
        QCOMPARE(db.filepath(), file(QStringLiteral("neu.db")));
        // Every connection is set up with foreign keys on, WAL journal, synchronous 1 and a busy
        // timeout of 5000 ms.
        QCOMPARE(db.fetch_one(QStringLiteral("PRAGMA foreign_keys"))->values()[0], SqlValue(1));
        QCOMPARE(db.fetch_one(QStringLiteral("PRAGMA journal_mode"))->values()[0], SqlValue("wal"));
        QCOMPARE(db.fetch_one(QStringLiteral("PRAGMA synchronous"))->values()[0], SqlValue(1));
        QCOMPARE(db.fetch_one(QStringLiteral("PRAGMA busy_timeout"))->values()[0], SqlValue(5000));
        db.set_busy_timeout(250);
        QCOMPARE(db.fetch_one(QStringLiteral("PRAGMA busy_timeout"))->values()[0], SqlValue(250));
        // Reopening with the same manager keeps the busy timeout set before, 250 instead of the
        // default 5000.
        db.open(db.filepath());
        QCOMPARE(db.fetch_one(QStringLiteral("PRAGMA busy_timeout"))->values()[0], SqlValue(250));
        // The metadata tables exist but are not listed.
        QVERIFY(db.fetch_one(QStringLiteral("SELECT count(*) FROM __vantora_queries")).has_value());
        // The metadata table exists, yet get_tables lists no table for a fresh database.
        QCOMPARE(db.get_tables(), QStringList());
    }

    // A file whose data pages are garbage: the check finds it, and the file opens for reading
    // only, for this manager and for another one of the process (an import worker's), with
    // nothing written into it, not even the program's tables. An intact file passes.
    void damaged_pages_are_found_and_never_written()
    {
        const QString intact = file(QStringLiteral("heil.db"));
        test_db::run_as_another_program(intact, {QStringLiteral("CREATE TABLE t (a)")});
        // The damage check, bounded to 20 seconds, finds nothing in a file another program wrote.
        QCOMPARE(DatabaseManager::find_damage(intact, std::chrono::seconds(20)), std::nullopt);

        const QString path = file(QStringLiteral("kaputt.db"));
        // A file whose data pages are overwritten after it was written.
        test_db::write_damaged_database(path);
        const std::optional<QString> note = DatabaseManager::find_damage(path, std::chrono::seconds(20));
        QVERIFY(note.has_value());
        QVERIFY2(note->startsWith(QStringLiteral("Die Datenbank „kaputt.db“ ist beschädigt: ")), qPrintable(*note));
        // The note names the file, then gives SQLite's own text in "(Original: …)" at its end.
        QVERIFY2(note->endsWith(QLatin1Char(')')) && note->contains(QStringLiteral("\n(Original: ")), qPrintable(*note));
        {
            DatabaseManager db;
            // open_damaged takes the note found before and opens the file for reading only.
            db.open_damaged(path, *note);
            QVERIFY(db.is_read_only() && db.is_damaged());
            QCOMPARE(db.read_only_note(), note);
            DatabaseManager worker;
            // A second manager opened with plain open finds the damage by itself and is read-only
            // too.
            worker.open(path);
            QVERIFY(worker.is_read_only() && worker.is_damaged());
            // Even a write to the metadata tables is refused on a damaged file.
            QVERIFY(message_of([&] { worker.metadata().save_import_spec(QStringLiteral("s"), QStringLiteral("{}")); })
                        .startsWith(QStringLiteral("Die Datenbank ist schreibgeschützt")));
        }
        // Another program counts the tables whose names start with the program's metadata prefix;
        // the ESCAPE makes each underscore literal.
        test_db::run_as_another_program(path, {QStringLiteral("CREATE TABLE probe AS SELECT count(*) AS n FROM "
                                                              "sqlite_master WHERE name LIKE '\\_\\_vantora\\_%' ESCAPE '\\'")});
        DatabaseManager after;
        after.open_read_only(path);
        // The count is 0: neither manager wrote its metadata tables into the damaged file.
        QCOMPARE(test_db::scalar(after, QStringLiteral("SELECT n FROM probe")), SqlValue(qint64(0)));
        // A manager opened with open_read_only does not report the file as damaged.
        QVERIFY(!after.is_damaged());
    }

    void read_only_file_opens_in_its_own_journal_mode()
    {
        const QString with_meta = file(QStringLiteral("meta.db"));
        {
            DatabaseManager db;
            db.create(with_meta);
            db.execute(QStringLiteral("CREATE TABLE t (a)"));
            db.execute(QStringLiteral("INSERT INTO t VALUES (1)"));
            db.commit();
            db.metadata().save_query(QStringLiteral("q"), QStringLiteral("SELECT a FROM t"));
            // Switching to DELETE mode means the file is stored without a write-ahead log.
            db.execute(QStringLiteral("PRAGMA journal_mode = DELETE"));
        }
        const QString plain = file(QStringLiteral("plain.db"));
        write_plain_database(plain, "CREATE TABLE p (a); INSERT INTO p VALUES (7);");
        QVERIFY(QFile::setPermissions(with_meta, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(QFile::setPermissions(plain, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        // Files and folder become read-only for the unprivileged user; the folder keeps its
        // owner's write right so the test can clean up.
        QVERIFY(QFile::setPermissions(_dir->path(), unprivileged::READ_ONLY_FOLDER | QFile::WriteOwner));

        // Each failed check returns its own number, so a non-zero result tells which one failed.
        const int result = unprivileged::run([&] {
            DatabaseManager db;
            db.open(with_meta);
            // A read-only file keeps its own journal mode; the manager does not switch it to WAL.
            if (db.fetch_one(QStringLiteral("PRAGMA journal_mode"))->values()[0] != SqlValue("delete"))
                return 1;
            // The saved query "q" can still be read through its name.
            if (db.fetch_all(QStringLiteral("SELECT * FROM \"q\"")).size() != 1)
                return 2;
            if (db.metadata().get_saved_queries().size() != 1)
                return 3;
            // A write is refused with SQLite's read-only error, and no transaction stays open
            // after it.
            if (!message_of([&] { db.execute(QStringLiteral("INSERT INTO t VALUES (2)")); })
                     .contains(QStringLiteral("readonly")))
                return 4;
            if (db.in_transaction())
                return 5;
            // A plain file without metadata tables opens read-only too, and every metadata getter
            // returns empty instead of failing.
            db.open(plain);
            if (db.get_tables() != QStringList{QStringLiteral("p")})
                return 6;
            if (!db.metadata().get_saved_queries().empty() || !db.metadata().get_import_specs().empty()
                || !db.metadata().get_column_display_formats(QStringLiteral("p")).empty())
                return 7;
            return 0;
        });
        QCOMPARE(result, 0);
    }

    // A WAL database in a folder where SQLite cannot make its side files: read as it
    // stands, read-only; with its last changes still in a "-wal" file there: refused.
    void wal_database_in_a_read_only_folder()
    {
        const QString folder = file(QStringLiteral("schreibgeschuetzt"));
        QVERIFY(QDir().mkpath(folder));
        const QString merged = folder + QStringLiteral("/fertig.db");
        {
            DatabaseManager db;
            db.create(merged);
            db.execute(QStringLiteral("CREATE TABLE kunde (name TEXT)"));
            db.execute(QStringLiteral("INSERT INTO kunde VALUES ('Anna')"));
            db.commit();
            db.metadata().save_query(QStringLiteral("alle"), QStringLiteral("SELECT name FROM kunde"));
        }
        // A copy whose last transaction is only in its write-ahead log.
        const QString pending = folder + QStringLiteral("/offen.db");
        {
            sqlite3* raw = nullptr;
            QCOMPARE(sqlite3_open(merged.toUtf8().constData(), &raw), SQLITE_OK);
            sqlite3_exec(raw, "PRAGMA wal_autocheckpoint = 0; INSERT INTO kunde VALUES ('Ben');", nullptr, nullptr,
                         nullptr);
            // The copy is taken while the source connection is open, so its "-wal" file still
            // holds the last insert.
            QVERIFY(QFile::copy(merged, pending));
            QVERIFY(QFile::copy(merged + QStringLiteral("-wal"), pending + QStringLiteral("-wal")));
            sqlite3_close(raw);
        }
        // Closing the source merged its log into the file and removed "-wal", so the first
        // database stands complete on its own.
        QVERIFY(!QFile::exists(merged + QStringLiteral("-wal")));
        QVERIFY(QFile::setPermissions(_dir->path(), unprivileged::READ_ONLY_FOLDER | QFile::WriteOwner));
        QVERIFY(QFile::setPermissions(folder, unprivileged::READ_ONLY_FOLDER));

        const int result = unprivileged::run([&] {
            DatabaseManager db;
            db.open(merged);
            if (db.get_tables() != QStringList{QStringLiteral("kunde")}) return 1;
            // The copy's source took the logged row in when its connection closed.
            if (db.fetch_all(QStringLiteral("SELECT * FROM \"alle\"")).size() != 2) return 2;
            if (db.metadata().get_saved_queries().size() != 1) return 3;
            if (!message_of([&] { db.execute(QStringLiteral("INSERT INTO kunde VALUES ('x')")); })
                     .contains(QStringLiteral("readonly")))
                return 4;
            // The copy whose changes exist only in its log cannot be read correctly without side
            // files, so it is refused.
            const QString refusal = message_of([&] { db.open(pending); });
            if (!refusal.startsWith(QStringLiteral("Verbindung fehlgeschlagen: Die Datenbank liegt in einem "
                                                   "schreibgeschützten Ordner")))
                return 5;
            // The refusal names the log file, and the manager is left closed.
            if (!refusal.contains(QStringLiteral("offen.db-wal")) || db.is_open()) return 6;
            db.open(merged);
            // A dry run of a delete followed by a select on the read-only database must give two
            // entries.
            if (dry_run_script(QStringLiteral("DELETE FROM kunde; SELECT * FROM \"alle\";"), db.script_snapshot())
                    .size() != 2)
                return 7;
            return 0;
        });
        // The owner regains write rights so the folder can be removed and the open below can make
        // its side files.
        QVERIFY(QFile::setPermissions(folder, unprivileged::READ_ONLY_FOLDER | QFile::WriteOwner));
        QCOMPARE(result, 0);
        // Where SQLite can make its side files, the log's changes are read too.
        DatabaseManager db;
        db.open(pending);
        // Opened where side files can be made, the copy also shows the row that was only in its
        // log: two rows.
        QCOMPARE(db.fetch_all(QStringLiteral("SELECT * FROM kunde")).size(), size_t(2));
    }

    // A database that SQLite cannot write where it lies opens for reading: it says so once,
    // every write is refused in German, and no backup is written before a write.
    void database_that_cannot_be_written_there_opens_for_reading_data()
    {
        QTest::addColumn<QString>("journal");
        QTest::addColumn<bool>("file_writable");
        // Only the WAL row with side files has the extra logged row, which is why its rows value
        // is 2.
        QTest::addColumn<bool>("side_files");  // the write-ahead log and its shared memory stand beside it
        QTest::addColumn<int>("rows");
        QTest::newRow("WAL file that may be written, read-only folder") << "wal" << true << false << 1;
        QTest::newRow("WAL file and folder read-only") << "wal" << false << false << 1;
        QTest::newRow("WAL with its side files, all read-only") << "wal" << false << true << 2;
        QTest::newRow("rollback journal, file that may be written, read-only folder") << "delete" << true << false << 1;
    }
    void database_that_cannot_be_written_there_opens_for_reading()
    {
        QFETCH(QString, journal);
        QFETCH(bool, file_writable);
        QFETCH(bool, side_files);
        QFETCH(int, rows);
        // The database lies in a subfolder, copied from a source in the test directory, so the
        // rights of the folder can differ from the source's.
        const QString folder = file(QStringLiteral("stick"));
        QVERIFY(QDir().mkpath(folder));
        const QString source = file(QStringLiteral("quelle.db"));
        const QString path = folder + QStringLiteral("/kurs.db");
        {
            DatabaseManager db;
            db.create(source);
            db.execute(QStringLiteral("CREATE TABLE kunde (name TEXT)"));
            db.execute(QStringLiteral("INSERT INTO kunde VALUES ('Anna')"));
            db.commit();
            db.metadata().save_query(QStringLiteral("alle"), QStringLiteral("SELECT name FROM kunde"));
            // The journal mode is set after the data is committed, so the copied file carries it.
            db.execute(QStringLiteral("PRAGMA journal_mode = ") + journal);
        }
        if (side_files) {
            // The file as another program left it: its last row only in the log.
            sqlite3* raw = nullptr;
            QCOMPARE(sqlite3_open(source.toUtf8().constData(), &raw), SQLITE_OK);
            sqlite3_exec(raw, "PRAGMA wal_autocheckpoint = 0; INSERT INTO kunde VALUES ('Ben');", nullptr, nullptr,
                         nullptr);
            // All three files are copied while the source connection is open, so the copies hold
            // the log as another program would leave it.
            for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
                QVERIFY(QFile::copy(source + suffix, path + suffix));
            sqlite3_close(raw);
        } else {
            // Without side files only the main file is copied.
            QVERIFY(QFile::copy(source, path));
        }
        const QFileDevice::Permissions readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            // Side files are made read-only only where they exist.
            if (QFile::exists(path + suffix))
                QVERIFY(QFile::setPermissions(path + suffix, readable));
        }
        // In the writable rows the main file alone may be written; the folder stays read-only.
        if (file_writable)
            QVERIFY(QFile::setPermissions(path, readable | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther));
        QVERIFY(QFile::setPermissions(_dir->path(), unprivileged::READ_ONLY_FOLDER | QFile::WriteOwner));
        QVERIFY(QFile::setPermissions(folder, unprivileged::READ_ONLY_FOLDER));
        // The folder's listing before opening; it must be the same afterwards, so nothing was
        // created there.
        const QStringList before = QDir(folder).entryList(QDir::Files);

        const int result = unprivileged::run([&] {
            DatabaseManager db;
            db.open(path);
            if (!db.is_read_only()) return 1;
            // The note explaining the read-only state must be present and begin with the German
            // reason.
            if (!db.read_only_note() || !db.read_only_note()->startsWith(QStringLiteral(
                    "Die Datenbank „kurs.db“ ist nur zum Lesen geöffnet: Die Datei oder ihr Ordner ist schreibgeschützt")))
                return 2;
            if (db.get_tables() != QStringList{QStringLiteral("kunde")}) return 3;
            // The saved query sees 1 row, or 2 when the logged row came with the side files.
            if (db.fetch_all(QStringLiteral("SELECT * FROM \"alle\"")).size() != size_t(rows)) return 4;
            if (db.metadata().get_saved_queries().size() != 1) return 5;
            const QString refused = message_of([&] { db.execute(QStringLiteral("INSERT INTO kunde VALUES ('x')")); });
            // A write is refused with the German read-only message followed by SQLite's original
            // text.
            if (!refused.startsWith(QStringLiteral("Die Datenbank ist schreibgeschützt\n(Original: "))) {
                qWarning("%s", qPrintable(refused));
                return 6;
            }
            if (db.in_transaction()) return 7;
            // No backup is written before a write that cannot succeed.
            const QString no_backup = message_of([&] { write_backup(db); });
            if (!no_backup.contains(QStringLiteral("kein Backup"))) {
                qWarning("%s", qPrintable(no_backup));
                return 8;
            }
            // A dry run on the read-only database still works and gives two entries.
            if (dry_run_script(QStringLiteral("DELETE FROM kunde; SELECT * FROM \"alle\";"), db.script_snapshot()).size()
                != 2)
                return 9;
            return 0;
        });
        QVERIFY(QFile::setPermissions(folder, unprivileged::READ_ONLY_FOLDER | QFile::WriteOwner));
        QCOMPARE(result, 0);
        // Neither side files nor backups were created in the folder.
        QCOMPARE(QDir(folder).entryList(QDir::Files), before);
    }

    // A read-only file in a folder that may be written: the backup before a write that must
    // fail is not made; a backup asked for as a copy is.
    void read_only_file_gets_no_backup_before_a_write()
    {
        const QString folder = file(QStringLiteral("offen"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/kurs.db");
        {
            DatabaseManager db;
            db.create(path);
            db.execute(QStringLiteral("CREATE TABLE kunde (name TEXT)"));
        }
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        // The folder gets the wide permission set, so only the file itself is read-only.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
        QVERIFY(QFile::setPermissions(_dir->path(), unprivileged::READ_ONLY_FOLDER | QFile::WriteOwner));

        const int result = unprivileged::run([&] {
            DatabaseManager db;
            db.open(path);
            if (!db.is_read_only() || !db.read_only_note()) return 1;
            // The backup before a write is refused, with the full German reason.
            const QString refused = message_of([&] { write_backup(db); });
            if (refused != QStringLiteral("Die Datenbank „kurs.db“ ist nur zum Lesen geöffnet (die Datei oder ihr Ordner "
                                          "ist schreibgeschützt): Änderungen können dort nicht gespeichert werden, "
                                          "deshalb wird auch kein Backup vor der Änderung angelegt.")) {
                qWarning("%s", qPrintable(refused));
                return 2;
            }
            // The refusal left no backup file.
            if (QDir(folder).entryList({QStringLiteral("*.bak")}, QDir::Files).size() != 0) return 3;
            // A backup made on purpose as a copy is still written for a read-only file.
            const QString copy = write_backup(db, {}, BackupPurpose::Copy);
            if (!QFileInfo(copy).isFile()) return 4;
            return 0;
        });
        QCOMPARE(result, 0);
        // The folder's owner can write the file: it opens for writing there.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        DatabaseManager db;
        db.open(path);
        // The test process is the file's owner and has write rights now, so the same file opens
        // for writing.
        QVERIFY(!db.is_read_only());
        QVERIFY(!db.read_only_note());
    }

    // A rollback-journal file that another connection holds for writing can still be read.
    void locked_rollback_journal_file_opens_for_reading()
    {
        const QString path = file(QStringLiteral("journal.db"));
        write_plain_database(path, "CREATE TABLE t (a); INSERT INTO t VALUES (1);");
        sqlite3* writer = nullptr;
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &writer), SQLITE_OK);
        // The writer takes the write lock and keeps an uncommitted second row.
        QCOMPARE(sqlite3_exec(writer, "BEGIN IMMEDIATE; INSERT INTO t VALUES (2);", nullptr, nullptr, nullptr), SQLITE_OK);
        {
            DatabaseManager db;
            db.open(path);
            // The locked file keeps its rollback journal; the manager does not switch it to WAL.
            QCOMPARE(db.fetch_one(QStringLiteral("PRAGMA journal_mode"))->values()[0], SqlValue("delete"));
            // Only the committed row is seen while the writer holds its change.
            QCOMPARE(db.fetch_all(QStringLiteral("SELECT a FROM t")).size(), size_t(1));
            QVERIFY(db.get_tables().contains(QStringLiteral("t")));
        }
        // The writer commits and closes only after the manager went out of scope.
        sqlite3_exec(writer, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(writer);
    }

    void one_statement_per_call_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("accepted");
        // Two statements in one call are refused.
        QTest::newRow("two statements") << "INSERT INTO t (name) VALUES ('a'); INSERT INTO t (name) VALUES ('b')"
                                        << false;
        QTest::newRow("second semicolon") << "INSERT INTO t (name) VALUES ('a');;" << false;
        QTest::newRow("empty statement first") << "; INSERT INTO t (name) VALUES ('a')" << false;
        // Empty statements count: two separators are refused, a single one is accepted below.
        QTest::newRow("two empty statements") << ";;" << false;
        // Comments after the only statement do not count as a second statement.
        QTest::newRow("trailing line comment") << "INSERT INTO t (name) VALUES ('a'); -- fertig" << true;
        QTest::newRow("trailing block comment") << "INSERT INTO t (name) VALUES ('a') /* x */ ;  /* y */" << true;
        QTest::newRow("empty text") << "" << true;
        QTest::newRow("null text") << QString() << true;
        QTest::newRow("comments only") << "-- nur ein Kommentar\n/* mehr */" << true;
        QTest::newRow("lone semicolon") << ";" << true;
    }
    void one_statement_per_call()
    {
        QFETCH(QString, sql);
        QFETCH(bool, accepted);
        DatabaseManager db;
        create_with_table(db);
        // Both execute and execute_internal must follow the same rule.
        for (const bool internal : {false, true}) {
            const QString message = message_of([&] {
                Cursor cursor = internal ? db.execute_internal(sql) : db.execute(sql);
                // Accepted texts give a cursor without result columns.
                QVERIFY(cursor.columns().isEmpty());
            });
            if (accepted) {
                QCOMPARE(message, QStringLiteral("<no error>"));
            } else {
                QVERIFY2(message.startsWith(QStringLiteral("Datenbankfehler: ")), qPrintable(message));
                // A refused text leaves no transaction and inserted no row, so its first statement
                // did not run either.
                QVERIFY(!db.in_transaction());
                QCOMPARE(db.fetch_one(QStringLiteral("SELECT count(*) FROM t"))->values()[0], SqlValue(0));
            }
            // Discards the insert of an accepted text before the next round.
            db.rollback();
        }
    }

    // SQLite reads a statement only up to a U+0000: text that holds one is refused in German
    // before anything runs, naming the line, where it would else run in part or not at all.
    void nul_character_is_refused_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("line");
        const QChar nul(0);
        QTest::newRow("before the statement") << nul + QStringLiteral("DELETE FROM t") << 1;
        QTest::newRow("inside it") << QStringLiteral("DELETE FROM t\nWHERE id = 1") + nul + QStringLiteral(" OR 1") << 2;
        // A NUL in a trailing comment is refused as well.
        QTest::newRow("in a comment after it") << QStringLiteral("DELETE FROM t WHERE id = 1; -- ") + nul << 1;
    }
    void nul_character_is_refused()
    {
        QFETCH(QString, sql);
        QFETCH(int, line);
        DatabaseManager db;
        create_with_table(db);
        db.execute(QStringLiteral("INSERT INTO t (name) VALUES ('a'), ('b')"));
        db.commit();
        // The refusal names the line, then the shared NUL text.
        const QString refusal = QStringLiteral("Zeile %1: ").arg(line) + NUL_CHARACTER_TEXT;
        // execute, the read-only check and the SQL file check all give the same refusal.
        QCOMPARE(message_of([&] { db.execute(sql); }), refusal);
        QCOMPARE(message_of([&] { db.is_read_only_statement(sql); }), refusal);
        QCOMPARE(message_of([&] { validate_sql_file_commands(sql); }), refusal);
        QVERIFY(!db.in_transaction());
        // Both rows are still there, so nothing of the statement ran.
        QCOMPARE(db.fetch_one(QStringLiteral("SELECT count(*) FROM t"))->values()[0], SqlValue(2));
    }

    // SQL the program builds runs as written: a quoted name equal to a saved query's name
    // stays the table's; failures read as those of execute().
    void internal_calls_run_sql_as_written()
    {
        DatabaseManager db;
        create_with_table(db);
        db.execute(QStringLiteral("CREATE TABLE \"Umsatz\" (Betrag INTEGER)"));
        db.execute(QStringLiteral("INSERT INTO \"Umsatz\" VALUES (7)"));
        db.commit();
        // The view "__view_Umsatz" stands beside the table of the same name.
        SqlRunner::exec(db.raw_connection(), QStringLiteral("CREATE VIEW \"__view_Umsatz\" AS SELECT 99 AS Betrag"));
        const QString sql = QStringLiteral("SELECT Betrag FROM \"Umsatz\"");
        // execute-style calls rewrite the quoted name to the saved query's view and read 99 from
        // it.
        QCOMPARE(db.fetch_one(sql)->values()[0], SqlValue(99));
        // The internal call runs the SQL unchanged and reads the table's 7.
        QCOMPARE(db.fetch_one_internal(sql)->values()[0], SqlValue(7));
        QCOMPARE(db.fetch_all_internal(sql).size(), size_t(1));
        // An internal write opens a transaction, just like execute, and reports one changed row.
        QCOMPARE(db.execute_internal(QStringLiteral("UPDATE \"Umsatz\" SET Betrag = 8")).rowcount(), qint64(1));
        QVERIFY(db.in_transaction());
        db.commit();
        // The duplicate id fails with the same German message execute would give.
        QCOMPARE(message_of([&] { db.execute_internal(QStringLiteral("INSERT INTO t (id) VALUES (1), (1)")); }),
                 QStringLiteral("Dieser Wert ist bereits vorhanden (Eindeutigkeit verletzt)\n"
                                "(Original: UNIQUE constraint failed: t.id)"));
        // The failed internal write leaves no transaction open.
        QVERIFY(!db.in_transaction());
        QCOMPARE(message_of([&] { db.fetch_all_internal(QStringLiteral("SELECT * FROM fehlt")); }),
                 QStringLiteral("Tabelle nicht gefunden\n(Original: no such table: fehlt)"));
    }

    void parameters_are_checked_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("named");
        QTest::addColumn<int>("values");
        // Too few, too many or no values for the placeholders.
        QTest::newRow("too few") << "SELECT ?, ?" << false << 1;
        QTest::newRow("too many") << "SELECT ?" << false << 2;
        QTest::newRow("none given") << "SELECT ?" << false << 0;
        // A named value is missing: :a is given, :zz is not.
        QTest::newRow("named missing") << "SELECT :a, :zz" << true << 1;
        // Named values cannot fill a nameless placeholder.
        QTest::newRow("nameless with names") << "SELECT ?" << true << 1;
    }
    void parameters_are_checked()
    {
        QFETCH(QString, sql);
        QFETCH(bool, named);
        QFETCH(int, values);
        DatabaseManager db;
        db.create(file(QStringLiteral("p.db")));
        Params params;
        if (named) {
            params = Params::named({{QStringLiteral("a"), SqlValue(1)}});
        } else {
            std::vector<SqlValue> list(static_cast<size_t>(values), SqlValue(1));
            params = Params(list);
        }
        const QString message = message_of([&] { db.execute(sql, params); });
        // Every mismatch is refused with the generic prefix.
        QVERIFY2(message.startsWith(QStringLiteral("Datenbankfehler: ")), qPrintable(message));
    }

    void values_bind_and_read_back_unchanged()
    {
        DatabaseManager db;
        db.create(file(QStringLiteral("v.db")));
        // Null, empty text, empty blob, the largest 64-bit integer, a negative real, text outside
        // ASCII and a blob with a zero byte.
        const std::vector<SqlValue> values = {SqlValue(),
                                              SqlValue(QString()),
                                              SqlValue(QByteArray()),
                                              SqlValue(static_cast<long long>(9223372036854775807LL)),
                                              SqlValue(-0.1),
                                              SqlValue(QStringLiteral("Größe 🍎")),
                                              SqlValue(QByteArray("a\0b", 3))};
        // The last two columns show that empty text and empty blob keep their types.
        const auto row = db.fetch_one(QStringLiteral("SELECT ?, ?, ?, ?, ?, ?, ?, typeof(?2), typeof(?3)"), values);
        QVERIFY(row.has_value());
        for (size_t i = 0; i < values.size(); ++i)
            QCOMPARE((*row)[static_cast<int>(i)], values[i]);
        QCOMPARE((*row)[7], SqlValue("text"));
        QCOMPARE((*row)[8], SqlValue("blob"));

        // Named values may come in any order and with any of the three prefixes; :a used twice
        // reads the same value.
        const auto named = db.fetch_one(QStringLiteral("SELECT :a, @b, $c, :a"),
                                        Params::named({{QStringLiteral("c"), SqlValue(3)},
                                                       {QStringLiteral("a"), SqlValue(1)},
                                                       {QStringLiteral("b"), SqlValue(2)}}));
        QCOMPARE(named->values(), (std::vector<SqlValue>{1, 2, 3, 1}));
        // ?1 used twice reads the one value twice: 4 + 4 = 8.
        QCOMPARE(db.fetch_one(QStringLiteral("SELECT ?1 + ?1"), {SqlValue(4)})->values()[0], SqlValue(8));
        // U+FEFF is a character of the text, also at its start.
        const SqlValue marked(QString(2, QChar(0xFEFF)) + QStringLiteral("x"));
        // Two U+FEFF and "x" give length 3, so the marks are kept, even at the start.
        QCOMPARE(db.fetch_one(QStringLiteral("SELECT ?, length(?1)"), {marked})->values(),
                 (std::vector<SqlValue>{marked, SqlValue(3)}));
        const QString name = marked.to_text();
        // The same text quoted as a column alias comes back as the column's name unchanged.
        QCOMPARE(db.execute(QStringLiteral("SELECT 1 AS ") + quote_identifier(name)).columns(), QStringList{name});
    }

    void writes_stay_pending_until_commit()
    {
        const QString path = file(QStringLiteral("tx.db"));
        DatabaseManager db;
        create_with_table(db, QStringLiteral("tx.db"));
        DatabaseManager other;
        // A second connection on the same file shows when changes become visible.
        other.open(path);

        QVERIFY(!db.in_transaction());  // CREATE TABLE took effect at once
        QVERIFY(other.table_exists(QStringLiteral("t")));

        // A write with a leading comment and lowercase keyword still opens a pending transaction.
        db.execute(QStringLiteral("  -- neue Zeile\n insert INTO t (name) VALUES ('a')"));
        QVERIFY(db.in_transaction());
        // The other connection sees nothing until commit.
        QCOMPARE(other.fetch_one(QStringLiteral("SELECT count(*) FROM t"))->values()[0], SqlValue(0));
        db.rollback();
        QVERIFY(!db.in_transaction());
        QCOMPARE(db.fetch_one(QStringLiteral("SELECT count(*) FROM t"))->values()[0], SqlValue(0));

        // A write that starts with WITH does not open a pending transaction; its row is stored at
        // once, as the count of 2 below shows.
        db.execute(QStringLiteral("WITH n(x) AS (SELECT 'w') INSERT INTO t (name) SELECT x FROM n"));
        QVERIFY(!db.in_transaction());

        db.execute(QStringLiteral("REPLACE INTO t (name) VALUES ('b')"));
        QVERIFY(db.in_transaction());
        db.commit();
        // A second commit with no transaction open does nothing and does not throw.
        db.commit();
        QVERIFY(!db.in_transaction());
        // The other connection sees 'w' and 'b'.
        QCOMPARE(other.fetch_one(QStringLiteral("SELECT count(*) FROM t"))->values()[0], SqlValue(2));

        db.execute(QStringLiteral("UPDATE t SET name = 'c' WHERE name = 'b'"));
        // Closing stores the pending update, as the other connection then reads 'c'.
        db.close();
        QCOMPARE(other.fetch_one(QStringLiteral("SELECT name FROM t WHERE name = 'c'"))->values()[0], SqlValue("c"));

        // Explicit transaction statements pass unchanged.
        other.execute(QStringLiteral("BEGIN"));
        QVERIFY(other.in_transaction());
        other.execute(QStringLiteral("ROLLBACK"));
        QVERIFY(!other.in_transaction());
    }

    void transaction_guard_data()
    {
        QTest::addColumn<QString>("how");
        // 'a' and 'b' are inserted in the plain rows; in the nested rows 'a' belongs to the outer
        // guard and 'b' to the inner one.
        QTest::addColumn<int>("rows");  // rows of t afterwards
        QTest::newRow("deferred commit") << "commit" << 2;
        QTest::newRow("immediate commit") << "immediate" << 2;
        QTest::newRow("scope left") << "leave" << 0;
        QTest::newRow("exception") << "throw" << 0;
        QTest::newRow("explicit rollback") << "rollback" << 0;
        // The inner part is undone when its scope ends; the outer commit keeps only 'a'.
        QTest::newRow("nested rolled back, outer committed") << "nested rollback" << 1;
        // The inner commit is undone with the outer guard that ends without commit.
        QTest::newRow("nested committed, outer rolled back") << "nested commit" << 0;
    }
    void transaction_guard()
    {
        QFETCH(QString, how);
        QFETCH(int, rows);
        DatabaseManager db;
        create_with_table(db);
        const auto insert = [&](const char* name) {
            // Inserts through execute_internal with a bound value.
            db.execute_internal(QStringLiteral("INSERT INTO t (name) VALUES (?)"), {QString::fromLatin1(name)});
        };
        try {
            if (how.startsWith(QStringLiteral("nested"))) {
                Transaction outer = db.transaction();
                QVERIFY(!outer.is_nested());
                insert("a");
                {
                    Transaction inner = db.transaction(TransactionMode::Immediate);
                    QVERIFY(inner.is_nested());
                    insert("b");
                    if (how == QStringLiteral("nested commit")) inner.commit();
                }
                QVERIFY(db.in_transaction());
                if (how == QStringLiteral("nested rollback")) outer.commit();
            } else {
                Transaction tx = db.transaction(how == QStringLiteral("immediate") ? TransactionMode::Immediate
                                                                                   : TransactionMode::Deferred);
                QVERIFY(db.in_transaction());
                insert("a");
                insert("b");
                // The exception leaves the scope; the guard's destructor undoes both rows.
                if (how == QStringLiteral("throw")) throw ValueError(QStringLiteral("abgebrochen"));
                if (how == QStringLiteral("rollback")) tx.rollback();
                if (how == QStringLiteral("commit") || how == QStringLiteral("immediate")) tx.commit();
                // Only the guard left without commit or rollback is still active here; its end
                // below undoes its work.
                QCOMPARE(tx.is_active(), how == QStringLiteral("leave"));
            }
        } catch (const ValueError&) {
        }
        // Whatever way the guard ended, no transaction is left open.
        QVERIFY(!db.in_transaction());
        QCOMPARE(db.fetch_one(QStringLiteral("SELECT count(*) FROM t"))->values()[0], SqlValue(rows));
    }

    void immediate_transaction_takes_the_write_lock_at_once()
    {
        const QString path = file(QStringLiteral("lock.db"));
        DatabaseManager db;
        create_with_table(db, QStringLiteral("lock.db"));
        DatabaseManager other;
        other.open(path);
        // A short busy timeout of 20 ms makes the blocked attempt fail quickly.
        other.set_busy_timeout(20);
        Transaction tx = db.transaction(TransactionMode::Immediate);
        // The first immediate transaction holds the write lock, so a second one is refused with
        // the translated lock message.
        QCOMPARE(message_of([&] { Transaction second = other.transaction(TransactionMode::Immediate); }),
                 QStringLiteral("Datenbank ist gesperrt (wird von einem anderen Programm verwendet)\n"
                                "(Original: database is locked)"));
        // The refused guard leaves no transaction behind.
        QVERIFY(!other.in_transaction());
        tx.commit();
        // After the first commit the lock is free again.
        Transaction later = other.transaction(TransactionMode::Immediate);
        later.commit();
    }

    void failed_commit_is_translated_and_rolled_back()
    {
        DatabaseManager db;
        db.create(file(QStringLiteral("fk.db")));
        db.execute(QStringLiteral("CREATE TABLE p (id INTEGER PRIMARY KEY)"));
        // A deferred foreign key is only checked at commit.
        db.execute(QStringLiteral("CREATE TABLE c (p_id REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED)"));
        Transaction tx = db.transaction();
        db.execute_internal(QStringLiteral("INSERT INTO c VALUES (7)"));
        // The commit fails with the translated foreign key message.
        QCOMPARE(message_of([&] { tx.commit(); }),
                 QStringLiteral("Fremdschlüssel-Bedingung verletzt – referenzierter Datensatz existiert nicht\n"
                                "(Original: FOREIGN KEY constraint failed)"));
        QVERIFY(!tx.is_active());
        QVERIFY(!db.in_transaction());
        // The failed commit was rolled back, not left pending.
        QCOMPARE(db.fetch_one(QStringLiteral("SELECT count(*) FROM c"))->values()[0], SqlValue(0));
    }

    // A transaction that SQLite rolled back on its own (an interruption the caller caught)
    // does not commit: neither its work nor what ran after the loss stands.
    void transaction_rolled_back_by_sqlite_does_not_commit()
    {
        DatabaseManager db;
        create_with_table(db);
        Transaction tx = db.transaction();
        db.execute_internal(QStringLiteral("INSERT INTO t (name) VALUES ('a')"));
        // A progress handler that always returns non-zero interrupts the next statement.
        sqlite3_progress_handler(db.raw_connection(), 1, [](void*) { return 1; }, nullptr);
        QVERIFY(!message_of([&] { db.execute_internal(QStringLiteral("INSERT INTO t (name) VALUES ('b')")); }).isEmpty());
        sqlite3_progress_handler(db.raw_connection(), 0, nullptr, nullptr);
        // The interruption ended the whole transaction, including 'a'.
        QVERIFY(!db.in_transaction());
        db.execute_internal(QStringLiteral("INSERT INTO t (name) VALUES ('c')"));  // opens a transaction of its own
        // The guard sees that its transaction is gone and refuses to commit.
        QVERIFY(message_of([&] { tx.commit(); }).startsWith(QStringLiteral("Die Transaktion wurde von SQLite bereits")));
        QVERIFY(!tx.is_active());
        QVERIFY(!db.in_transaction());
        // Neither 'a' nor 'c' was stored: the commit refusal also dropped the transaction that 'c'
        // had opened.
        QCOMPARE(db.fetch_one(QStringLiteral("SELECT count(*) FROM t"))->values()[0], SqlValue(0));
    }

    // A live cursor would block DROP ("database table is locked") and pin the snapshot;
    // the manager closes it first, and the cursor says so when read.
    void structure_change_closes_live_cursors_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("execute DROP") << "drop";
        QTest::newRow("execute ALTER") << "alter";
        QTest::newRow("script") << "script";
        QTest::newRow("close_cursors") << "close_cursors";
    }
    void structure_change_closes_live_cursors()
    {
        QFETCH(QString, how);
        DatabaseManager db;
        create_with_table(db);
        db.execute(QStringLiteral("INSERT INTO t (name) VALUES ('a'), ('b'), ('c')"));
        db.commit();
        // One cursor from execute is partly read, one from execute_internal is untouched; the
        // manager tracks both.
        Cursor live = db.execute(QStringLiteral("SELECT name FROM t"));
        Cursor internal = db.execute_internal(QStringLiteral("SELECT id FROM t"));
        QVERIFY(live.fetchone().has_value());
        QCOMPARE(db.live_cursor_count(), 2);
        if (how == QStringLiteral("drop")) db.execute(QStringLiteral("DROP TABLE t"));
        if (how == QStringLiteral("alter")) db.execute(QStringLiteral("ALTER TABLE t RENAME TO u"));
        if (how == QStringLiteral("script")) db.run_script(QStringLiteral("SELECT 1; DROP TABLE t;"));
        if (how == QStringLiteral("close_cursors")) db.close_cursors();
        // Each way of changing the structure first closes every tracked cursor.
        QCOMPARE(db.live_cursor_count(), 0);
        for (Cursor* c : {&live, &internal}) {
            QVERIFY(c->is_closed());
            QVERIFY(c->closed_by_manager());
            // Reading a cursor the manager closed throws a German message saying the result is
            // gone.
            QVERIFY(message_of([&] { c->fetchone(); }).startsWith(QStringLiteral("Das Ergebnis ist nicht mehr verfügbar")));
        }
        // A cursor read to its end is no longer live and was not closed by the manager.
        Cursor done = db.execute(QStringLiteral("SELECT 1"));
        QVERIFY(done.fetchone().has_value());
        // Reading past the last row closes the cursor by itself.
        QVERIFY(!done.fetchone().has_value());
        QVERIFY(done.is_closed());
        QVERIFY(!done.closed_by_manager());
        QCOMPARE(db.live_cursor_count(), 0);
    }

    void a_statement_outside_the_manager_still_locks_the_table_in_german()
    {
        DatabaseManager db;
        create_with_table(db);
        db.execute(QStringLiteral("INSERT INTO t (name) VALUES ('a'), ('b')"));
        db.commit();
        // A statement started on the raw connection is not tracked, so the manager cannot close it
        // first.
        Cursor foreign = SqlRunner::run(db.raw_connection(), QStringLiteral("SELECT * FROM t"));
        // The DROP fails, and the lock error reads in German.
        QCOMPARE(message_of([&] { db.execute(QStringLiteral("DROP TABLE t")); }),
                 QStringLiteral("Tabelle ist gesperrt (eine noch laufende Abfrage liest aus ihr)\n"
                                "(Original: database table is locked)"));
    }

    void moved_cursors_stay_known()
    {
        DatabaseManager db;
        create_with_table(db);
        db.execute(QStringLiteral("INSERT INTO t (name) VALUES ('a'), ('b')"));
        db.commit();
        std::vector<Cursor> cursors;
        for (int i = 0; i < 5; ++i) cursors.push_back(db.execute(QStringLiteral("SELECT name FROM t")));
        QCOMPARE(db.live_cursor_count(), 5);
        // Moving a cursor keeps it tracked; the count stays 5.
        Cursor moved = std::move(cursors[2]);
        QCOMPARE(db.live_cursor_count(), 5);
        // Erasing destroys the first cursor (count 4), while the others moved inside the vector
        // stay tracked.
        cursors.erase(cursors.begin());  // closes the first; the others move within the vector
        QCOMPARE(db.live_cursor_count(), 4);
        // Closing the moved cursor lowers the count to 3.
        moved.close();
        QCOMPARE(db.live_cursor_count(), 3);
        db.close_cursors();
        // close_cursors reaches the cursors that moved within the vector.
        QVERIFY(cursors.back().closed_by_manager());
        cursors.clear();
        // Destroying cursors the manager already closed lowers the count to 0.
        QCOMPARE(db.live_cursor_count(), 0);
    }

    void closing_closes_live_cursors()
    {
        auto db = std::make_unique<DatabaseManager>();
        create_with_table(*db);
        db->execute(QStringLiteral("INSERT INTO t (name) VALUES ('a'), ('b')"));
        db->commit();
        Cursor live = db->execute(QStringLiteral("SELECT name FROM t"));
        // A close without a failed commit returns an empty optional.
        QVERIFY(!db->close().has_value());
        QVERIFY(live.closed_by_manager());
        QCOMPARE(message_of([&] { live.fetchone(); }),
                 QStringLiteral("Das Ergebnis ist nicht mehr verfügbar: Die Verbindung zur Datenbank wurde geschlossen."));
        // A cursor that outlives its manager stays harmless.
        db->open(file(QStringLiteral("test.db")));
        Cursor orphan = db->execute(QStringLiteral("SELECT name FROM t"));
        // The cursor outlives the manager that made it.
        db.reset();
        QVERIFY(orphan.closed_by_manager());
        // Reading it then throws a message instead of touching the freed connection.
        QVERIFY(!message_of([&] { orphan.fetchall(); }).isEmpty());
    }

    // With a read statement active, the connection keeps the snapshot it began with.
    void another_connections_commit_is_seen_after_cursors_close()
    {
        const QString path = file(QStringLiteral("wal.db"));
        DatabaseManager db;
        create_with_table(db, QStringLiteral("wal.db"));
        db.execute(QStringLiteral("INSERT INTO t (name) VALUES ('a'), ('b')"));
        db.commit();
        Cursor live = db.execute(QStringLiteral("SELECT name FROM t"));
        DatabaseManager other;
        other.open(path);
        other.execute(QStringLiteral("CREATE TABLE neu (x)"));
        // The live cursor keeps the old snapshot, so the other connection's new table is not seen
        // yet.
        QVERIFY(!db.get_tables().contains(QStringLiteral("neu")));
        db.close_cursors();
        // Once the cursors are closed, the next read takes a new snapshot and sees it.
        QVERIFY(db.get_tables().contains(QStringLiteral("neu")));
    }

    void close_reports_a_failed_commit()
    {
        DatabaseManager db;
        db.create(file(QStringLiteral("fk.db")));
        db.execute(QStringLiteral("CREATE TABLE p (id INTEGER PRIMARY KEY)"));
        db.execute(QStringLiteral("CREATE TABLE c (p_id REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED)"));
        // The pending insert breaks a deferred foreign key, so the commit made when closing must
        // fail.
        db.execute(QStringLiteral("INSERT INTO c VALUES (7)"));
        // close reports the failed commit as a returned message rather than by throwing.
        const std::optional<QString> failure = db.close();
        QVERIFY(failure.has_value());
        QVERIFY2(failure->contains(QStringLiteral("Fremdschlüssel-Bedingung verletzt")), qPrintable(*failure));
        QVERIFY(!db.is_open());
        db.open(file(QStringLiteral("fk.db")));
        // The row that failed was not stored.
        QCOMPARE(db.fetch_one(QStringLiteral("SELECT count(*) FROM c"))->values()[0], SqlValue(0));
    }

    // A worker thread owns a manager of its own on the same file while the GUI
    // connection reads; neither manager may be used from the other's thread.
    void worker_thread_owns_its_own_manager()
    {
        const QString path = file(QStringLiteral("thread.db"));
        DatabaseManager db;
        create_with_table(db, QStringLiteral("thread.db"));
        db.execute(QStringLiteral("INSERT INTO t (name) VALUES ('gui')"));
        db.commit();
        Cursor reading = db.execute(QStringLiteral("SELECT name FROM t"));
        QVERIFY(reading.fetchone().has_value());

        QString worker_error;
        QString foreign_use;
        qint64 worker_rows = 0;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            try {
                DatabaseManager worker;
                // A long busy timeout lets the worker wait if the file is briefly locked while the
                // GUI connection reads.
                worker.set_busy_timeout(10000);
                worker.open(path);
                Transaction tx = worker.transaction(TransactionMode::Immediate);
                // 100 rows in one immediate transaction.
                for (int i = 0; i < 100; ++i)
                    worker.execute_internal(QStringLiteral("INSERT INTO t (name) VALUES (?)"), {QString::number(i)});
                tx.commit();
                worker_rows = worker.fetch_one(QStringLiteral("SELECT count(*) FROM t"))->values()[0].to_int();
                // Using the GUI thread's manager from the worker is refused with the internal
                // foreign-thread message.
                foreign_use = message_of([&] { db.fetch_all(QStringLiteral("SELECT 1")); });
            } catch (const std::exception& e) {
                worker_error = error_text(e);
            }
        }));
        thread->start();
        QVERIFY(thread->wait(30000));
        QVERIFY2(worker_error.isEmpty(), qPrintable(worker_error));
        // 100 rows from the worker plus the GUI row give 101.
        QCOMPARE(worker_rows, qint64(101));
        QCOMPARE(foreign_use, QStringLiteral("Interner Fehler: Die Datenbankverbindung wurde aus einem fremden "
                                             "Thread benutzt."));
        // The GUI connection kept its snapshot while its cursor lived.
        QCOMPARE(reading.fetchall().size(), size_t(0));
        // The cursor was read to its end, so the next read takes a new snapshot and sees 101.
        QCOMPARE(db.fetch_one(QStringLiteral("SELECT count(*) FROM t"))->values()[0], SqlValue(101));
    }

    void failed_write_leaves_no_transaction_of_its_own()
    {
        DatabaseManager db;
        create_with_table(db);
        db.execute(QStringLiteral("INSERT INTO t (name) VALUES ('a')"));
        db.commit();

        // A failed write that opened its own transaction leaves none behind.
        QVERIFY(message_of([&] { db.execute(QStringLiteral("INSERT INTO t (name) VALUES ('a')")); })
                    .startsWith(QStringLiteral("Dieser Wert ist bereits vorhanden")));
        QVERIFY(!db.in_transaction());
        QVERIFY(message_of([&] { db.execute(QStringLiteral("UPDATE fehlt SET x = 1")); })
                    .startsWith(QStringLiteral("Tabelle nicht gefunden")));
        QVERIFY(!db.in_transaction());

        // A transaction of the caller stays pending with its work.
        db.execute(QStringLiteral("INSERT INTO t (name) VALUES ('b')"));
        // A failure within it keeps the transaction and its earlier row.
        QVERIFY(message_of([&] { db.execute(QStringLiteral("INSERT INTO t (name) VALUES ('a')")); })
                    .startsWith(QStringLiteral("Dieser Wert ist bereits vorhanden")));
        QVERIFY(db.in_transaction());
        db.commit();
        // 'a' and 'b': the failure took only its own statement back.
        QCOMPARE(db.fetch_one(QStringLiteral("SELECT count(*) FROM t"))->values()[0], SqlValue(2));
    }

    void failures_are_translated_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        // Id 2 is free, but name 'a' is taken, so the UNIQUE constraint on name fails.
        QTest::newRow("unique") << "INSERT INTO t (id, name) VALUES (2, 'a')"
                                << "Dieser Wert ist bereits vorhanden (Eindeutigkeit verletzt)\n"
                                   "(Original: UNIQUE constraint failed: t.name)";
        QTest::newRow("not null") << "INSERT INTO k (id, t_id) VALUES (NULL, 1)"
                                  << "Pflichtfeld darf nicht leer sein\n(Original: NOT NULL constraint failed: k.id)";
        QTest::newRow("foreign key") << "INSERT INTO k (id, t_id) VALUES (1, 99)"
                                     << "Fremdschlüssel-Bedingung verletzt – referenzierter Datensatz existiert "
                                        "nicht\n(Original: FOREIGN KEY constraint failed)";
        QTest::newRow("no such table") << "SELECT * FROM tt"
                                       << "Tabelle nicht gefunden\n(Original: no such table: tt)";
        QTest::newRow("syntax") << "SELEC 1" << "SQL-Syntaxfehler\n(Original: near \"SELEC\": syntax error)";
        QTest::newRow("view as target") << "DELETE FROM v"
                                        << "Eine Ansicht kann nicht geändert werden\n"
                                           "(Original: cannot modify v because it is a view)";
        QTest::newRow("circular view") << "SELECT * FROM w1"
                                       << "Die Ansicht liest aus sich selbst (Zirkelbezug)\n"
                                          "(Original: view w1 is circularly defined)";
        QTest::newRow("open quote") << "SELECT 'abc"
                                    << "SQL-Syntaxfehler: unbekanntes Zeichen\n(Original: unrecognized token: \"'abc\")";
        QTest::newRow("name taken") << "CREATE TABLE t (a)"
                                    << "Der Name ist bereits vergeben (ein Objekt dieses Namens existiert schon)\n"
                                       "(Original: table t already exists)";
        QTest::newRow("check") << "INSERT INTO c (x) VALUES (0)"
                               << "Prüfbedingung (CHECK) verletzt – dieser Wert ist hier nicht erlaubt\n"
                                  "(Original: CHECK constraint failed: x > 0)";
        QTest::newRow("commit without transaction") << "COMMIT"
                                                    << "Es ist keine Transaktion offen\n"
                                                       "(Original: cannot commit - no transaction is active)";
        QTest::newRow("system table") << "DELETE FROM sqlite_master"
                                      << "Diese Systemtabelle von SQLite darf nicht geändert werden\n"
                                         "(Original: table sqlite_master may not be modified)";
        QTest::newRow("no fragment") << "SELECT raise(ABORT, 'x')"
                                     << "SQLite hat die Anweisung abgelehnt\n"
                                        "(Original: RAISE() may only be used within a trigger-program)";
        // Refusals found by the manager itself keep the "Datenbankfehler: " prefix before their
        // German line.
        QTest::newRow("misuse") << "SELECT 1; SELECT 2"
                                << "Datenbankfehler: Es kann nur eine SQL-Anweisung auf einmal ausgeführt werden.\n"
                                   "(Original: You can only execute one statement at a time.)";
        QTest::newRow("missing values") << "SELECT ?"
                                        << "Datenbankfehler: Die Anweisung hat 1 Parameter, übergeben wurden aber 0 "
                                           "Werte.\n(Original: Incorrect number of bindings supplied. The current "
                                           "statement uses 1, and there are 0 supplied.)";
    }
    void failures_are_translated()
    {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        DatabaseManager db;
        create_with_table(db);
        // k has a NOT NULL column and a foreign key to t, which the rows above make fail.
        db.execute(QStringLiteral("CREATE TABLE k (id TEXT NOT NULL, t_id INTEGER REFERENCES t (id))"));
        db.execute(QStringLiteral("INSERT INTO t (id, name) VALUES (1, 'a')"));
        db.commit();
        db.execute(QStringLiteral("CREATE VIEW v AS SELECT * FROM t"));
        // w1 is created before w2 exists; with w2 the two views read from each other.
        db.execute(QStringLiteral("CREATE VIEW w1 AS SELECT * FROM w2"));
        db.execute(QStringLiteral("CREATE VIEW w2 AS SELECT * FROM w1"));
        db.execute(QStringLiteral("CREATE TABLE c (x INTEGER CHECK (x > 0))"));
        QCOMPARE(message_of([&] { db.execute(sql); }), message);
    }

    void error_message_follows_the_result_code_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("prefix");
        // Rows with an empty prefix are codes whose messages come without the generic prefix.
        QTest::newRow("busy") << SQLITE_BUSY << "";
        QTest::newRow("readonly") << SQLITE_READONLY << "";
        QTest::newRow("ioerr") << SQLITE_IOERR << "";
        // An extended code counts as its primary one (a backup's failed write passes one).
        QTest::newRow("ioerr_write") << SQLITE_IOERR_WRITE << "";
        QTest::newRow("busy_snapshot") << SQLITE_BUSY_SNAPSHOT << "";
        // An extended corruption code counts as corruption and keeps the prefix.
        QTest::newRow("corrupt_index") << SQLITE_CORRUPT_INDEX << "Datenbankfehler: ";
        // The other codes keep their prefix, and their first line is German too.
        QTest::newRow("corrupt") << SQLITE_CORRUPT << "Datenbankfehler: ";
        QTest::newRow("notadb") << SQLITE_NOTADB << "Datenbankfehler: ";
        QTest::newRow("range") << SQLITE_RANGE << "Datenbankfehler: ";
    }
    void error_message_follows_the_result_code()
    {
        QFETCH(int, code);
        QFETCH(QString, prefix);
        const QString sqlite_message = QStringLiteral("database is locked");
        // The German line follows SQLite's text, here "database is locked", whatever the code; the
        // code decides only the prefix.
        QCOMPARE(DatabaseManager::error_message(code, sqlite_message),
                 prefix + QStringLiteral("Datenbank ist gesperrt (wird von einem anderen Programm verwendet)\n"
                                         "(Original: database is locked)"));
        // A misuse of the call is told in German where it is found.
        QCOMPARE(DatabaseManager::error_message(-1, QStringLiteral("Nur eine Anweisung.")),
                 QStringLiteral("Datenbankfehler: Nur eine Anweisung."));
    }

    void english_texts_get_a_german_first_line_data()
    {
        QTest::addColumn<QString>("sqlite_message");
        QTest::addColumn<QString>("german");
        QTest::newRow("disk I/O") << "disk I/O error" << "Datenträger-Fehler (Schreib-/Lesefehler)";
        QTest::newRow("not a database") << "file is not a database" << "Die Datei ist keine SQLite-Datenbank";
        QTest::newRow("check") << "CHECK constraint failed: preis_positiv"
                               << "Prüfbedingung (CHECK) verletzt – dieser Wert ist hier nicht erlaubt";
        QTest::newRow("statements in progress")
            << "cannot commit transaction - SQL statements in progress"
            << "Eine noch nicht ganz gelesene Abfrage hält die Datenbank fest – erst ihr Ergebnis schließen";
        QTest::newRow("not authorized") << "not authorized" << "Diese Anweisung ist nicht erlaubt";
        QTest::newRow("system table") << "table sqlite_master may not be modified"
                                      << "Diese Systemtabelle von SQLite darf nicht geändert werden";
        QTest::newRow("no transaction") << "cannot commit - no transaction is active" << "Es ist keine Transaktion offen";
        QTest::newRow("ambiguous") << "ambiguous column name: id"
                                   << "Spaltenname nicht eindeutig – bitte den Tabellennamen davorschreiben";
        // Text that is not known gets a general German line.
        QTest::newRow("unknown") << "something new" << "SQLite hat die Anweisung abgelehnt";
    }
    void english_texts_get_a_german_first_line()
    {
        QFETCH(QString, sqlite_message);
        QFETCH(QString, german);
        // Each German line is followed by SQLite's text in "(Original: …)".
        QCOMPARE(DatabaseManager::error_message(SQLITE_ERROR, sqlite_message),
                 german + QStringLiteral("\n(Original: ") + sqlite_message + u')');
    }

    void corrupt_file_gives_its_german_error()
    {
        const QString path = file(QStringLiteral("kaputt.db"));
        {
            DatabaseManager db;
            db.create(path);
            // With the rollback journal all data lies in the main file, so the damage written
            // below is read directly.
            db.execute(QStringLiteral("PRAGMA journal_mode = DELETE"));
            db.execute(QStringLiteral("CREATE TABLE big (b)"));
            // 20 rows of 3000 random bytes give a file well beyond the three 4096-byte stretches
            // counted back from its end.
            for (int i = 0; i < 20; ++i)
                db.execute(QStringLiteral("INSERT INTO big VALUES (randomblob(3000))"));
            db.commit();
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        f.seek(size - 3 * 4096);
        // One 4096-byte stretch, starting three stretches before the end, is overwritten with 0xff
        // bytes.
        f.write(QByteArray(4096, '\xff'));
        f.close();

        DatabaseManager db;
        db.open(path);
        const QString message = message_of([&] { db.fetch_all(QStringLiteral("SELECT length(b) FROM big")); });
        // The damage shows while reading and is reported as a damaged file, with SQLite's
        // "malformed" text below.
        QVERIFY2(message.startsWith(QStringLiteral("Datenbankfehler: Die Datenbankdatei ist beschädigt\n")),
                 qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("malformed")), qPrintable(message));
    }

    void cursor_streams_rows_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<int>("rows");
        QTest::addColumn<qint64>("rowcount");
        // A query reports rowcount -1; its 5 rows are split between fetchmany and fetchall.
        QTest::newRow("select") << "SELECT id, name FROM t" << QStringList{"id", "name"} << 5 << qint64(-1);
        QTest::newRow("select none") << "SELECT id FROM t WHERE 0" << QStringList{"id"} << 0 << qint64(-1);
        // The update touches ids 1 to 3, so rowcount is 3.
        QTest::newRow("update") << "UPDATE t SET name = name || '!' WHERE id <= 3" << QStringList() << 0 << qint64(3);
        // Only id 5 is above 4, so rowcount is 1.
        QTest::newRow("delete") << "DELETE FROM t WHERE id > 4" << QStringList() << 0 << qint64(1);
        // A write that starts with WITH reports rowcount -1.
        QTest::newRow("with update") << "WITH x AS (SELECT 1) UPDATE t SET name = 'z' WHERE id = 1" << QStringList()
                                     << 0 << qint64(-1);
        QTest::newRow("create") << "CREATE TABLE u (a)" << QStringList() << 0 << qint64(-1);
    }
    void cursor_streams_rows()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, columns);
        QFETCH(int, rows);
        QFETCH(qint64, rowcount);
        DatabaseManager db;
        create_with_table(db);
        for (int i = 1; i <= 5; ++i)
            db.execute(QStringLiteral("INSERT INTO t (name) VALUES (?)"), {QStringLiteral("n%1").arg(i)});
        db.commit();

        Cursor cursor = db.execute(sql);
        QCOMPARE(cursor.columns(), columns);
        QCOMPARE(cursor.rowcount(), rowcount);
        // Up to two rows from fetchmany, the rest from fetchall, must add up to the expected
        // count.
        int read = static_cast<int>(cursor.fetchmany(2).size());
        read += static_cast<int>(cursor.fetchall().size());
        QCOMPARE(read, rows);
        // After all rows are read, fetchone returns nothing.
        QVERIFY(!cursor.fetchone().has_value());
    }

    void cursor_details()
    {
        DatabaseManager db;
        create_with_table(db);
        Cursor insert = db.execute(QStringLiteral("INSERT INTO t (id, name) VALUES (41, 'a')"));
        // An insert reports the id it stored and one changed row.
        QCOMPARE(insert.lastrowid(), qint64(41));
        QCOMPARE(insert.rowcount(), qint64(1));
        db.execute(QStringLiteral("INSERT INTO t (name) VALUES ('b')"));
        db.commit();

        // Name lookup ignores ASCII case and takes the first column of that name.
        const auto row = db.fetch_one(QStringLiteral("SELECT 1 AS Wert, 2 AS wert, 3 AS \"Größe\""));
        // "WERT" finds the first of "Wert" and "wert", which is 1.
        QCOMPARE((*row)[QStringLiteral("WERT")], SqlValue(1));
        QCOMPARE((*row)[QStringLiteral("Größe")], SqlValue(3));
        // Only ASCII letters ignore case: "größe" finds "Größe", while "GRÖßE" does not, because Ö
        // and ö differ.
        QVERIFY(row->has(QStringLiteral("größe")));
        QVERIFY(!row->has(QStringLiteral("GRÖßE")));
        // An unknown column name throws.
        QVERIFY(message_of([&] { (void)(*row)[QStringLiteral("fehlt")]; }) != QStringLiteral("<no error>"));

        // Two cursors at once; a cursor closed early releases the table.
        Cursor first = db.execute(QStringLiteral("SELECT id FROM t ORDER BY id"));
        Cursor second = db.execute(QStringLiteral("SELECT name FROM t ORDER BY id"));
        QCOMPARE(first.fetchone()->values()[0], SqlValue(41));
        QCOMPARE(second.fetchone()->values()[0], SqlValue("a"));
        first.close();
        second.close();
        // With both cursors closed, DROP succeeds.
        db.execute(QStringLiteral("DROP TABLE t"));
        QVERIFY(!db.table_exists(QStringLiteral("t")));
    }

    void failure_on_a_later_row_reaches_the_reader()
    {
        DatabaseManager db;
        db.create(file(QStringLiteral("late.db")));
        Cursor cursor = db.execute(QStringLiteral(
            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 5) "
            "SELECT CASE WHEN x = 3 THEN abs(x - 3 - 9223372036854775807 - 1) ELSE x END FROM n"));
        // The first row reads fine; the failure only comes with the third.
        QCOMPARE(cursor.fetchone()->values()[0], SqlValue(1));
        try {
            cursor.fetchall();
            QFAIL("no error");
        } catch (const SqliteError& e) {
            // The error of a later row reaches fetchall as SqliteError with SQLite's own text.
            QCOMPARE(e.message(), QStringLiteral("integer overflow"));
        }
    }

    void saved_query_names_are_rewritten()
    {
        DatabaseManager db;
        create_with_table(db);
        // Without a saved query of that name, the SQL stays as written.
        QCOMPARE(db.resolve_view_aliases(QStringLiteral("SELECT * FROM \"Umsatz\"")),
                 QStringLiteral("SELECT * FROM \"Umsatz\""));
        db.metadata().save_query(QStringLiteral("Umsatz"), QStringLiteral("SELECT id FROM t"));
        // After saving "Umsatz", the quoted name and the qualifier umsatz, in another case, both
        // become the quoted view name, and the column is quoted too.
        QCOMPARE(db.resolve_view_aliases(QStringLiteral("SELECT umsatz.id FROM \"Umsatz\"")),
                 QStringLiteral("SELECT \"__view_Umsatz\".\"id\" FROM \"__view_Umsatz\""));

        // A view made by another connection counts at once.
        DatabaseManager other;
        other.open(file(QStringLiteral("test.db")));
        SqlRunner::exec(other.raw_connection(), QStringLiteral("CREATE VIEW \"__view_Neu\" AS SELECT 1 AS a"));
        // A view made by another connection is used on the next call without any reopen.
        QCOMPARE(db.fetch_one(QStringLiteral("SELECT a FROM \"Neu\""))->values()[0], SqlValue(1));

        // A schema change undone by a rollback must not leave a stale name map behind.
        db.execute(QStringLiteral("BEGIN"));
        SqlRunner::exec(db.raw_connection(), QStringLiteral("CREATE VIEW \"__view_A\" AS SELECT 1 AS a"));
        // Inside the transaction the new view is rewritten.
        QCOMPARE(db.resolve_view_aliases(QStringLiteral("SELECT * FROM \"A\"")), QStringLiteral("SELECT * FROM \"__view_A\""));
        db.rollback();
        // Made without a rewrite in between, so the schema version is the cached one again.
        SqlRunner::exec(db.raw_connection(), QStringLiteral("CREATE VIEW \"__view_B\" AS SELECT 2 AS b"));
        // After the rollback "A" is no longer rewritten, while "B" made since then is.
        QCOMPARE(db.resolve_view_aliases(QStringLiteral("SELECT * FROM \"A\", \"B\"")),
                 QStringLiteral("SELECT * FROM \"A\", \"__view_B\""));
        db.execute(QStringLiteral("SAVEPOINT s"));
        SqlRunner::exec(db.raw_connection(), QStringLiteral("CREATE VIEW \"__view_C\" AS SELECT 3 AS c"));
        // Inside the savepoint the new view "C" is rewritten.
        QVERIFY(db.resolve_view_aliases(QStringLiteral("\"C\"")) == QStringLiteral("\"__view_C\""));
        db.execute(QStringLiteral("ROLLBACK TO s"));
        SqlRunner::exec(db.raw_connection(), QStringLiteral("CREATE VIEW \"__view_D\" AS SELECT 4 AS d"));
        db.execute(QStringLiteral("RELEASE s"));
        // After rolling back to the savepoint "C" is gone, while "D" made after that is rewritten.
        QCOMPARE(db.resolve_view_aliases(QStringLiteral("\"C\" \"D\"")), QStringLiteral("\"C\" \"__view_D\""));
    }

    void catalog_is_read_only_after_schema_changes()
    {
        DatabaseManager db;
        create_with_table(db);
        db.metadata().save_query(QStringLiteral("Umsatz"), QStringLiteral("SELECT id FROM t"));
        int catalog_reads = 0;
        // Counts each statement that contains the literal '__view_', which is the read of the
        // saved-query catalog.
        sqlite3_trace_v2(
            db.raw_connection(), SQLITE_TRACE_STMT,
            [](unsigned, void* counter, void* stmt, void*) {
                const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
                if (sql && QByteArray(sql).contains("'__view_'"))
                    ++*static_cast<int*>(counter);
                return 0;
            },
            &catalog_reads);
        for (int i = 0; i < 50; ++i)
            db.fetch_all(QStringLiteral("SELECT * FROM \"Umsatz\""));
        // 50 runs of the same query read the catalog only once.
        QCOMPARE(catalog_reads, 1);
        db.execute(QStringLiteral("CREATE TABLE u (a)"));
        db.fetch_all(QStringLiteral("SELECT * FROM \"Umsatz\""));
        // A structure change makes the next rewrite read the catalog again.
        QCOMPARE(catalog_reads, 2);
        sqlite3_trace_v2(db.raw_connection(), 0, nullptr, nullptr);
    }

    void read_only_check_changes_no_setting_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("pragma") << "PRAGMA foreign_keys = OFF";
        QTest::newRow("pragma behind explain") << "EXPLAIN PRAGMA foreign_keys = OFF";
        QTest::newRow("pragma behind query plan") << "explain query plan pragma foreign_keys = OFF";
    }
    void read_only_check_changes_no_setting()
    {
        QFETCH(QString, sql);
        DatabaseManager db;
        create_with_table(db);
        // A plain SELECT counts as read-only.
        QVERIFY(db.is_read_only_statement(QStringLiteral("SELECT * FROM t")));
        // SQLite applies a PRAGMA's setting while it prepares it, EXPLAIN or not.
        QVERIFY(!db.is_read_only_statement(sql));
        // foreign_keys is still 1, so checking the statement did not apply its setting.
        QCOMPARE(test_db::scalar(db, QStringLiteral("PRAGMA foreign_keys")).to_int(), qint64(1));
    }

    void listings_use_literal_prefixes()
    {
        DatabaseManager db;
        db.create(file(QStringLiteral("l.db")));
        for (const char* sql :
             {"CREATE TABLE kunden (a)", "CREATE TABLE Abvantora_x (a)", "CREATE TABLE \"__VANTORA_geheim\" (a)",
              "CREATE TABLE Bestellung (a)", "CREATE VIEW \"A viewer\" AS SELECT 1", "CREATE VIEW Xyview_1 AS SELECT 2",
              "CREATE VIEW \"__VIEW_gross\" AS SELECT 3", "CREATE VIEW \"__vantora_v\" AS SELECT 4"})
            SqlRunner::exec(db.raw_connection(), QString::fromUtf8(sql));  // as another program may name them
        db.metadata().save_query(QStringLiteral("Umsatz"), QStringLiteral("SELECT 5"));

        // Underscores in the prefixes are taken literally: "Abvantora_x" is a table, while
        // "__VANTORA_geheim" in upper case is hidden like the program's own tables.
        QCOMPARE(db.get_tables(), (QStringList{"Abvantora_x", "Bestellung", "kunden"}));
        // "Xyview_1" is a user view; views starting with the saved-query prefix in any case and
        // the program's prefix are left out.
        QCOMPARE(db.get_user_views(), (QStringList{"A viewer", "Xyview_1"}));
        // Saved-query views include one whose prefix is upper case.
        QCOMPARE(db.get_query_views(), (QStringList{"__VIEW_gross", "__view_Umsatz"}));
        const std::vector<ForeignView> foreign = db.get_foreign_views();
        // Three foreign views, starting with the one that carries the program's prefix; each comes
        // with its CREATE text.
        QCOMPARE(foreign.size(), size_t(3));
        QCOMPARE(foreign[0].name, QStringLiteral("__vantora_v"));
        QCOMPARE(foreign[1].name, QStringLiteral("A viewer"));
        QCOMPARE(foreign[1].sql, QStringLiteral("CREATE VIEW \"A viewer\" AS SELECT 1"));
        QVERIFY(db.table_exists(QStringLiteral("kunden")));
        // table_exists compares names exactly: "Kunden" is not found as "kunden", and a view is
        // not a table.
        QVERIFY(!db.table_exists(QStringLiteral("Kunden")));
        QVERIFY(!db.table_exists(QStringLiteral("Xyview_1")));
    }

    void name_available_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ignore");
        // The label names the kind of object that holds the name; empty means the name is free.
        QTest::addColumn<QString>("label");  // empty: free
        // Names are compared without regard to case.
        QTest::newRow("table other case") << "kunden" << "" << "eine Tabelle";
        // Passing "table" skips tables.
        QTest::newRow("table ignored") << "kunden" << "table" << "";
        QTest::newRow("table, view ignored") << "KUNDEN" << "view" << "eine Tabelle";
        QTest::newRow("view") << "liste" << "" << "eine Ansicht";
        QTest::newRow("view ignored") << "Liste" << "view" << "";
        QTest::newRow("saved query") << "bericht" << "" << "eine gespeicherte Abfrage";
        // Skipping views does not skip saved queries, so "Bericht" stays taken.
        QTest::newRow("saved query, view ignored") << "Bericht" << "view" << "eine gespeicherte Abfrage";
        // A metadata table counts as a table.
        QTest::newRow("metadata table") << "__vantora_queries" << "" << "eine Tabelle";
        QTest::newRow("free") << "Neu" << "" << "";
    }
    void name_available()
    {
        QFETCH(QString, name);
        QFETCH(QString, ignore);
        QFETCH(QString, label);
        DatabaseManager db;
        db.create(file(QStringLiteral("n.db")));
        db.execute(QStringLiteral("CREATE TABLE Kunden (a)"));
        db.execute(QStringLiteral("CREATE VIEW Liste AS SELECT 1"));
        db.metadata().save_query(QStringLiteral("Bericht"), QStringLiteral("SELECT 1"));
        // Returns whether the name is free and, if not, the German message.
        const auto [is_free, message] = db.name_available(name, ignore);
        QCOMPARE(is_free, label.isEmpty());
        if (label.isEmpty())
            QCOMPARE(message, QString());
        else
            QCOMPARE(message, QStringLiteral("Der Name „%1“ ist bereits vergeben: Es existiert bereits %2 mit diesem "
                                             "Namen.\nBitte einen anderen Namen wählen.")
                                  .arg(name, label));
    }

    void save_as_continues_on_the_copy()
    {
        const QString original = file(QStringLiteral("alt.db"));
        const QString copy = file(QStringLiteral("kopie.db"));
        DatabaseManager db;
        create_with_table(db, QStringLiteral("alt.db"));
        db.execute(QStringLiteral("INSERT INTO t (name) VALUES ('committed')"));
        db.commit();
        db.metadata().save_query(QStringLiteral("q"), QStringLiteral("SELECT name FROM t"));
        // A change still pending when save_as is called.
        db.execute(QStringLiteral("INSERT INTO t (name) VALUES ('pending')"));

        db.save_as(copy);
        QCOMPARE(db.filename(), QStringLiteral("kopie.db"));
        QCOMPARE(db.filepath(), copy);
        // The manager now works on the copy, whose saved query sees the committed and the pending
        // row.
        QCOMPARE(db.fetch_all(QStringLiteral("SELECT * FROM \"q\"")).size(), size_t(2));
        db.execute(QStringLiteral("INSERT INTO t (name) VALUES ('nur kopie')"));
        db.commit();

        DatabaseManager old;
        old.open(original);
        // The original holds 2 rows: the pending change was stored in it as well, while the row
        // added after save_as is missing there.
        QCOMPARE(old.fetch_one(QStringLiteral("SELECT count(*) FROM t"))->values()[0], SqlValue(2));
        // The copy has 3 rows.
        QCOMPARE(db.fetch_one(QStringLiteral("SELECT count(*) FROM t"))->values()[0], SqlValue(3));
    }

    void failed_save_as_keeps_the_old_file()
    {
        DatabaseManager db;
        create_with_table(db, QStringLiteral("alt.db"));
        const QString target = file(QStringLiteral("fehlt/kopie.db"));
        // A target in a missing folder is refused with a German reason and SQLite's original text.
        QCOMPARE(message_of([&] { db.save_as(target); }),
                 QStringLiteral("Speichern unter fehlgeschlagen: Der Ordner existiert nicht.\n"
                                "(Original: No such file or directory; unable to open database file)"));
        // The manager stays open on the old file.
        QVERIFY(db.is_open());
        QCOMPARE(db.filename(), QStringLiteral("alt.db"));
        QVERIFY(db.table_exists(QStringLiteral("t")));
    }
    // A handler that says stop ends a long statement with a German CancelledError and
    // leaves nothing of it behind; the manager goes on working.
    void progress_handler_stops_a_long_statement_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("first step of a sorted query") << "select";
        QTest::newRow("later rows of a cursor") << "rows";
        QTest::newRow("table from a query") << "table";
        QTest::newRow("write of its own") << "write";
        QTest::newRow("write in a pending transaction") << "pending";
        QTest::newRow("script") << "script";
        QTest::newRow("interrupt from the handler") << "interrupt";
        QTest::newRow("handler that throws") << "throw";
    }
    void progress_handler_stops_a_long_statement()
    {
        QFETCH(QString, how);
        DatabaseManager db;
        create_with_table(db);
        const QString numbers = QStringLiteral(
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 50000000) ");
        // In the "rows" case the handler first lets the statement run; stop is set after the first
        // row.
        bool stop = how != QLatin1String("rows");
        int calls = 0;
        QString message;
        std::vector<ScriptLogEntry> log;
        {
            ProgressWatch watch = db.watch_progress(
                [&] {
                    ++calls;
                    if (how == QLatin1String("interrupt")) {
                        // Interrupting from inside the handler stops the statement even though the
                        // handler says go on.
                        db.interrupt();
                        return true;
                    }
                    // A handler that throws also ends the statement with a cancel.
                    if (how == QLatin1String("throw")) throw std::runtime_error("kaputt");
                    return !stop;
                },
                0);
            try {
                if (how == QLatin1String("select") || how == QLatin1String("interrupt") || how == QLatin1String("throw")) {
                    db.fetch_all(numbers + QStringLiteral("SELECT x FROM c ORDER BY -x"));
                } else if (how == QLatin1String("rows")) {
                    // The first row comes through; the cancel only hits the rows read after it.
                    Cursor cursor = db.execute(numbers + QStringLiteral("SELECT x FROM c"));
                    QVERIFY(cursor.fetchone().has_value());
                    stop = true;
                    cursor.fetchall();
                } else if (how == QLatin1String("table")) {
                    db.metadata().create_table_from_select(QStringLiteral("neu"),
                                                           numbers + QStringLiteral("SELECT x FROM c"));
                } else if (how == QLatin1String("script")) {
                    db.run_script(QStringLiteral("INSERT INTO t (name) VALUES ('a');\n") + numbers
                                  + QStringLiteral("INSERT INTO t (name) SELECT 'n' || x FROM c;"));
                } else {
                    if (how == QLatin1String("pending"))
                        db.execute_internal(QStringLiteral("INSERT INTO t (name) VALUES ('vorher')"));
                    db.execute(numbers + QStringLiteral("INSERT INTO t (name) SELECT 'n' || x FROM c"));
                }
                QFAIL("not stopped");
            } catch (const CancelledError& e) {
                message = e.message();
                log = e.script_log();
            }
            // The watch records the cancel, except when the handler interrupted by itself and
            // returned true.
            QVERIFY(watch.cancelled() || how == QLatin1String("interrupt"));
        }
        QVERIFY(calls >= 1);
        const QString cancelled = QStringLiteral(
            "Abgebrochen: Die Anweisung wurde vor ihrem Ende angehalten; ihre Änderungen sind zurückgenommen.");
        // SQLite rolls back the whole transaction of an interrupted write.
        QCOMPARE(message, how == QLatin1String("pending")
                              ? cancelled
                                  + QStringLiteral("\nAuch die zuvor noch nicht gespeicherten Änderungen der offenen "
                                                   "Transaktion sind verworfen.")
                              : cancelled);
        if (how == QLatin1String("script")) {
            // The script log ends with a rollback entry, preceded by the cancel message.
            QCOMPARE(script_status_name(log.back().status), QStringLiteral("rollback"));
            QCOMPARE(log[log.size() - 2].message, cancelled);
        }
        QVERIFY(!db.in_transaction());
        QVERIFY(!db.table_exists(QStringLiteral("neu")));
        // Nothing stayed: no table "neu", no rows in t, not even 'vorher' or the script's first
        // insert.
        QCOMPARE(db.fetch_one(QStringLiteral("SELECT count(*) FROM t"))->values()[0], SqlValue(0));
    }

    // The handler is asked only while its watch lives (the innermost of nested ones),
    // not more often than its interval, and the manager refuses to be used from inside it.
    void progress_handler_watches_while_it_lives()
    {
        DatabaseManager db;
        create_with_table(db);
        const QString count = QStringLiteral(
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 200000) SELECT count(*) FROM c");
        int outer_calls = 0;
        int inner_calls = 0;
        QStringList refusals;
        bool flagged_inside = true;
        {
            ProgressWatch outer = db.watch_progress(
                [&] {
                    ++outer_calls;
                    // Inside the handler the manager reports that it is in it.
                    flagged_inside = flagged_inside && db.in_progress_handler();
                    for (const auto& use : std::vector<std::function<void()>>{
                             [&] { db.fetch_all(QStringLiteral("SELECT 1")); }, [&] { db.close(); }}) {
                        try {
                            use();
                        } catch (const DatabaseError& e) {
                            refusals << e.message();
                        }
                    }
                    return true;
                },
                0);
            // The query still counts to 200000, since the handler lets it go on.
            QCOMPARE(db.fetch_one(count)->values()[0], SqlValue(200000));
            QVERIFY(outer_calls > 1);
            QVERIFY(!db.in_progress_handler());
            const int before = outer_calls;
            {
                // The inner watch is the innermost, so only its handler is asked while it lives.
                ProgressWatch inner = db.watch_progress([&] { return ++inner_calls > 0; }, 0);
                db.fetch_one(count);
            }
            // The outer handler was not asked while the inner watch lived.
            QCOMPARE(outer_calls, before);
            QVERIFY(inner_calls > 1);
            db.fetch_one(count);
            // After the inner watch ends, the outer one is asked again.
            QVERIFY(outer_calls > before);
            {
                // With an interval of one hour the handler is not asked during this short query;
                // it would return false and cancel if it were, so the query finishing uncancelled
                // shows it was not asked.
                ProgressWatch rare = db.watch_progress([&] { return ++inner_calls < 0; }, 3600 * 1000);
                QCOMPARE(db.fetch_one(count)->values()[0], SqlValue(200000));
                QVERIFY(!rare.cancelled());
            }
        }
        const int outer_total = outer_calls;
        const int inner_total = inner_calls;
        db.fetch_one(count);
        // After the outer watch ends, no handler is asked.
        QCOMPARE(outer_calls, outer_total);
        QCOMPARE(inner_calls, inner_total);
        const QString busy = QStringLiteral("Die Datenbank ist gerade mit einer laufenden Anweisung beschäftigt. "
                                            "Bitte warten, bis sie fertig ist, oder sie abbrechen.");
        // Two refusals for each outer call, all with the busy message.
        QCOMPARE(refusals.size(), 2 * outer_total);
        QCOMPARE(refusals.count(busy), refusals.size());
        QVERIFY(flagged_inside);
        // The close tried from inside the handler was refused, so the manager is still open.
        QVERIFY(db.is_open());
    }
};

QTEST_GUILESS_MAIN(TestConnection)
#include "test_connection.moc"
