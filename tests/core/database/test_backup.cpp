/*
 * Checks the backup writer: its file names built from local time with a six-digit microsecond
 * field, backups that hold uncommitted changes and leave no transaction open, failures that throw
 * DatabaseError and leave no backup file, a copy killed halfway that leaves only a temporary file,
 * German refusals in read-only setups, and a full disk. The helper rows_in_backup reads a scratch
 * copy of a backup, so the backup is never opened by a connection. All tests share one
 * QTemporaryDir and use their own file names or subfolders inside it. Permission cases run their
 * checks through unprivileged::run and restore the folder's rights before asserting.
 */
#include <QTest>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "database/backup.h"
#include "database/connection.h"
#include "database/file_replacement.h"
#include "support/unprivileged.h"

namespace {

// The rows of t in a copy of the backup (the backup itself stays untouched).
QStringList rows_in_backup(const QString& backup, const QString& scratch)
{
    // QFile::copy does not overwrite an existing target, so a scratch file left by an earlier call
    // is removed first.
    QFile::remove(scratch);
    // A failed copy gives a one-item list that no expected list matches, so the caller's
    // comparison fails and shows the reason instead of the test reading a missing file.
    if (!QFile::copy(backup, scratch)) return {QStringLiteral("copy failed")};
    DatabaseManager copy;
    copy.open(scratch);
    QStringList out;
    // Ordered by v, so the comparison with an expected list does not depend on the order in which
    // rows are stored.
    Cursor c = SqlRunner::run(copy.raw_connection(), QStringLiteral("SELECT v FROM t ORDER BY v"));
    while (std::optional<Row> r = c.fetchone()) out << (*r)[0].to_text();
    return out;
}

}  // namespace

// The directory lives as long as the test object, so files from one test stay until the end of the
// run; each test therefore picks its own names or subfolder.
class TestBackup : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;

private slots:
    // Runs once before all tests; if the temporary directory cannot be made, every test would fail
    // on paths.
    void initTestCase() { QVERIFY(_dir.isValid()); }

    void file_name_carries_local_time_with_microseconds()
    {
        using namespace std::chrono;
        // A fixed local time in milliseconds; backup_file_name is expected to read its fields back
        // in local time.
        const qint64 ms = QDateTime(QDate(2026, 6, 13), QTime(14, 30, 22)).toMSecsSinceEpoch();
        // The extra 123456 µs appear as the last field "_123456" after the date and time fields.
        const system_clock::time_point t{microseconds(ms * 1000 + 123456)};
        QCOMPARE(backup_file_name(QStringLiteral("kurs.db"), t), QStringLiteral("kurs.db.20260613_143022_123456.bak"));
        // 7 µs are padded to six digits ("000007"), and a file name with a space is kept as it is.
        const system_clock::time_point early{microseconds(ms * 1000 + 7)};
        QCOMPARE(backup_file_name(QStringLiteral("a b.sqlite"), early),
                 QStringLiteral("a b.sqlite.20260613_143022_000007.bak"));
    }

    void backups_hold_pending_changes_and_never_collide()
    {
        const QString file = _dir.filePath(QStringLiteral("kurs.db"));
        DatabaseManager db;
        db.create(file);
        db.execute(QStringLiteral("CREATE TABLE t(v TEXT)"));
        db.execute(QStringLiteral("INSERT INTO t VALUES ('committed')"));
        db.commit();
        // A row left uncommitted, so the backup must also cover the pending transaction.
        db.execute(QStringLiteral("INSERT INTO t VALUES ('pending')"));
        QVERIFY(db.in_transaction());

        // Two backups in quick succession: their names differ because the microsecond field
        // differs, and after them no transaction is left open.
        const QString first = write_backup(db);
        const QString second = write_backup(db);
        QVERIFY(!db.in_transaction());
        QVERIFY(first != second);
        // Eight date digits, six time digits, six microsecond digits, matching the format checked
        // in the test above.
        const QRegularExpression name(QStringLiteral("^kurs\\.db\\.\\d{8}_\\d{6}_\\d{6}\\.bak$"));
        for (const QString& b : {first, second}) {
            // Every backup lies in the same folder as the database.
            QCOMPARE(QFileInfo(b).absolutePath(), QFileInfo(file).absolutePath());
            QVERIFY2(name.match(QFileInfo(b).fileName()).hasMatch(), qPrintable(b));
            // Both backups hold the committed and the pending row.
            QCOMPARE(rows_in_backup(b, _dir.filePath(QStringLiteral("scratch.db"))),
                     (QStringList{"committed", "pending"}));
        }
    }

    void failures_throw_and_leave_no_file()
    {
        DatabaseManager closed;
        try {
            // A manager that was never opened has no connection; the refusal must come as
            // DatabaseError with the German message.
            write_backup(closed);
            QFAIL("no error without a connection");
        } catch (const DatabaseError& e) {
            QCOMPARE(e.message(), QStringLiteral("Keine aktive Datenbankverbindung."));
        }

        // The database's folder disappears under the open connection: the backup cannot be created.
        const QString folder = _dir.filePath(QStringLiteral("weg"));
        QVERIFY(QDir().mkpath(folder));
        DatabaseManager db;
        db.create(folder + QStringLiteral("/x.db"));
        db.execute(QStringLiteral("CREATE TABLE t(v)"));
        db.commit();
        // Renaming the folder while the connection is open leaves the backup nowhere to be written
        // beside the database.
        QVERIFY(QDir().rename(folder, _dir.filePath(QStringLiteral("woanders"))));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, write_backup(db));
        QVERIFY(!QFileInfo::exists(folder));
        // The failed backup leaves no .bak file in the folder the database now lives in.
        QCOMPARE(QDir(_dir.filePath(QStringLiteral("woanders"))).entryList({QStringLiteral("*.bak")}), QStringList());
    }

    void backup_killed_half_way_leaves_no_backup()
    {
        // A database of several copy steps; the process is killed after the first one.
        const QString folder = _dir.filePath(QStringLiteral("kill"));
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/kurs.db");
        {
            DatabaseManager db;
            db.create(file);
            SqlRunner::exec(db.raw_connection(), QStringLiteral("CREATE TABLE t(v BLOB)"));
            // 3000 rows of 4000 random bytes make a file of roughly 12 MB, large enough that the
            // copy needs more than one step and calls the progress callback between steps.
            SqlRunner::exec(db.raw_connection(),
                            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                                           "INSERT INTO t SELECT randomblob(4000) FROM n"));
            db.commit();
        }
        // The kill happens in a forked child, so only the child dies and the test process can
        // inspect the files it left.
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            DatabaseManager db;
            db.open(file);
            // The callback raises SIGKILL on its first call, so the copy stops after its first
            // step with no chance to clean up.
            write_backup(db, [] { std::raise(SIGKILL); });
            _exit(0);  // not reached: the copy takes more than one step
        }
        int status = 0;
        // The parent waits for the child and checks that it really died from SIGKILL rather than
        // ending normally.
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        // Exactly one temporary file is left behind: the copy is written under a temporary name
        // first.
        QVERIFY2(left.filter(QRegularExpression(QStringLiteral("\\.tmp$"))).size() == 1, qPrintable(left.join(u' ')));
        // No file carries a backup name, so a half-written copy is never mistaken for a backup.
        QCOMPARE(left.filter(QRegularExpression(QStringLiteral("^kurs\\.db\\..*\\.bak$"))), QStringList());

        // A finished backup is whole and carries its name only then.
        DatabaseManager db;
        db.open(file);
        int calls = 0;
        const QString backup = write_backup(db, [&] {
            ++calls;
            // At every progress call the copy is still unfinished, so no file in the folder may
            // carry a backup name yet.
            QCOMPARE(QDir(folder).entryList({QStringLiteral("kurs.db.*.bak")}, QDir::Files | QDir::Hidden), QStringList());
        });
        // The callback ran at least once, so the check inside it was really made.
        QVERIFY(calls > 0);
        QVERIFY(QFileInfo::exists(backup));
        // The finished backup holds all 3000 rows.
        QCOMPARE(rows_in_backup(backup, folder + QStringLiteral("/scratch.db")).size(), 3000);
    }

    // Before a write, a backup is refused with its real reason: the database that cannot be
    // written (its file write-protected), or the folder that takes no backup while the
    // database can be written there through its side files. A reader opened for reading
    // (as the designer reads the file for its backup) gets the same answer.
    void refused_backup_names_its_reason_data()
    {
        // Each row describes who may write what and the German reason the refusal must give.
        QTest::addColumn<bool>("file_writable");
        QTest::addColumn<bool>("folder_writable");
        // Whether the program's own connection to the file is expected to be read-only.
        QTest::addColumn<bool>("read_only");  // the program's own connection can only read
        QTest::addColumn<QString>("reason");
        // Reason given when the database itself cannot be written.
        const QString database = QStringLiteral("Die Datenbank „kurs.db“ ist nur zum Lesen geöffnet (die Datei oder ihr "
                                                "Ordner ist schreibgeschützt): Änderungen können dort nicht gespeichert "
                                                "werden, deshalb wird auch kein Backup vor der Änderung angelegt.");
        // Reason given when only the folder refuses the backup; %1 is replaced by the folder path.
        const QString folder = QStringLiteral("Im Ordner „%1“ kann kein Backup von „kurs.db“ angelegt werden: Der Ordner "
                                              "ist schreibgeschützt. Ohne Backup wird die Änderung nicht ausgeführt.\n"
                                              "Für Backups die Datenbank mit „Speichern unter…“ in einen beschreibbaren "
                                              "Ordner kopieren.");
        QTest::newRow("read-only file") << false << true << true << database;
        QTest::newRow("read-only file and folder") << false << false << true << database;
        // File and side files writable but folder read-only: the database can be written, yet no
        // backup can be made beside it.
        QTest::newRow("read-only folder, writable file and side files") << true << false << false << folder;
    }

    void refused_backup_names_its_reason()
    {
        QFETCH(bool, file_writable);
        QFETCH(bool, folder_writable);
        QFETCH(bool, read_only);
        QFETCH(QString, reason);
        const QString folder =
            _dir.filePath(QStringLiteral("grund_%1").arg(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "_"));
        QVERIFY(QDir().mkpath(folder));
        // The unprivileged check reaches the folder.
        QVERIFY(QFile::setPermissions(_dir.path(), unprivileged::READ_ONLY_FOLDER | QFile::WriteOwner));
        // The source lies beside the test folder, not inside it, so only the three copied files
        // end up in the folder.
        const QString source = folder + QStringLiteral("_quelle.db");
        const QString path = folder + QStringLiteral("/kurs.db");
        {
            DatabaseManager db;
            db.create(source);
            db.execute(QStringLiteral("CREATE TABLE t(v)"));
            db.commit();
        }
        // The file with its write-ahead log and shared memory, as an open program leaves them.
        sqlite3* raw = nullptr;
        QCOMPARE(sqlite3_open(source.toUtf8().constData(), &raw), SQLITE_OK);
        // With automatic checkpoints off, the inserted row stays in the "-wal" file, and the
        // copies below are taken while that file and "-shm" still exist.
        sqlite3_exec(raw, "PRAGMA wal_autocheckpoint = 0; INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr);
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QVERIFY(QFile::copy(source + suffix, path + suffix));
        // The source connection closes only after the copies are made, so the copied side files
        // still hold the logged row.
        sqlite3_close(raw);
        const QFileDevice::Permissions readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
        const QFileDevice::Permissions writable = readable | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
        for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")})
            QVERIFY(QFile::setPermissions(path + suffix, file_writable ? writable : readable));
        QVERIFY(QFile::setPermissions(path, file_writable ? writable : readable));
        // folder_writable picks the wide permission set, otherwise the read-only folder set from
        // unprivileged.
        QVERIFY(QFile::setPermissions(folder, folder_writable ? QFileDevice::Permissions(0x7777) : unprivileged::READ_ONLY_FOLDER));
        // Only the folder message contains %1; it is filled with the folder path in the platform's
        // separators.
        const QString expected = reason.contains(QStringLiteral("%1")) ? reason.arg(QDir::toNativeSeparators(folder)) : reason;

        // The checks run as an unprivileged user, so file permissions apply; the return code tells
        // which check failed (1 read-only state, 2 message).
        const int result = unprivileged::run([&] {
            DatabaseManager db;
            db.open(path);
            // The connection's read-only state must match the row before the refusal is checked.
            if (db.is_read_only() != read_only) return 1;
            // Returns the DatabaseError message of a refused backup, or a marker text that never
            // equals an expected reason.
            auto refusal = [](DatabaseManager& of) {
                try {
                    write_backup(of);
                } catch (const DatabaseError& e) {
                    return e.message();
                }
                return QStringLiteral("no refusal");
            };
            DatabaseManager reader;
            // A second manager opened read-only on the same file must give the same reason as the
            // program's own connection.
            reader.open_read_only(path);
            for (DatabaseManager* of : {&db, &reader}) {
                if (const QString text = refusal(*of); text != expected) {
                    qWarning("%s", qPrintable(text));
                    return 2;
                }
            }
            return 0;
        });
        // Rights are restored before the asserts, so an early return from a failed check still
        // leaves a folder that can be removed.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
        QCOMPARE(result, 0);
        // No row leaves a backup file behind.
        QCOMPARE(QDir(folder).entryList({QStringLiteral("*.bak")}, QDir::Files | QDir::Hidden), QStringList());
    }

    void full_disk_is_named_and_leaves_nothing()
    {
        const QString folder = _dir.filePath(QStringLiteral("voll"));
        QVERIFY(QDir().mkpath(folder));
        DatabaseManager db;
        db.create(folder + QStringLiteral("/kurs.db"));
        SqlRunner::exec(db.raw_connection(), QStringLiteral("CREATE TABLE t(v)"));
        // One row of 20000 random bytes, so the file is larger than the space limit below.
        SqlRunner::exec(db.raw_connection(), QStringLiteral("INSERT INTO t VALUES (randomblob(20000))"));
        db.commit();
        // Limits the free space seen by the file writer to 10000 bytes, less than the database
        // needs.
        file_replacement_testing::limit_space(10000);
        QString text;
        try {
            write_backup(db);
        } catch (const DatabaseError& e) {
            text = e.message();
        }
        // The limit is lifted before the checks, so a failed check does not leave it in place.
        file_replacement_testing::limit_space(-1);
        QVERIFY2(text.contains(QStringLiteral("nicht genug freier Speicherplatz")), qPrintable(text));
        // Only the database and its two side files remain: no temporary file and no partial
        // backup.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), (QStringList{"kurs.db", "kurs.db-shm", "kurs.db-wal"}));
    }
};

QTEST_GUILESS_MAIN(TestBackup)
#include "test_backup.moc"
