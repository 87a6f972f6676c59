/*
 * Checks that a write reaches its target file only on commit. FileReplacement writes into a hidden
 * temporary file beside the target and renames it over the target on commit, following a symlink
 * and keeping the target's permissions; if it is destroyed without commit, the temporary file is
 * removed. A table-driven test runs the program's writers under an artificial space limit and
 * checks that the old file, the folder listing and the open database stay as they were. Root-only
 * tests mount small or read-only tmpfs file systems to cause real failures. The remaining tests
 * cover temporary file names and the removal of temporaries left by killed writers, while files
 * that may still be at work are kept.
 */
#include <QTest>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "database/backup.h"
#include "database/connection.h"
#include "database/file_replacement.h"
#include "export/export_writers.h"
#include "samples/factory.h"

namespace {

// Gives the marker text "(fehlt)" when the file cannot be opened, so a missing file fails a
// QCOMPARE with a readable value and never compares equal to an empty file.
QByteArray read_file(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray("(fehlt)");
    return f.readAll();
}

// QVERIFY in a void helper returns only from this helper, so a failed open is recorded while the
// calling test goes on and fails later on the content.
void write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The text of the error `work` throws; empty when it succeeds.
QString failure_of(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        // Only std::exception is caught; any other throw leaves the lambda and reaches QTest.
        return error_text(e);
    }
    return QString();
}

// Hidden is needed because temporary files start with a dot; sorting by name lets two listings be
// compared as plain lists.
QStringList files_in(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

// A database with one table of about `kib` KiB of texts that do not compress.
void fill(DatabaseManager& db, int kib)
{
    SqlRunner::exec(db.raw_connection(), QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)"));
    // Each row holds the hex of 500 random bytes, which is 1000 characters, so fill(db, 100) gives
    // 100 rows of about 100 KB in all.
    SqlRunner::exec(db.raw_connection(),
                    QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                   "INSERT INTO t(v) SELECT hex(randomblob(500)) FROM n")
                        .arg(kib));
    // Committed so the rows are part of the database before a test copies, dumps or exports it.
    db.commit();
}

// The tests check that an error contains this text, so other wording around it does not matter.
const QString FULL = QStringLiteral("nicht genug freier Speicherplatz");

}  // namespace

class TestFileReplacement : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    // Resolves a name inside the per-test folder and needs init to have run first.
    QString path(const QString& name) const { return _dir->filePath(name); }

private slots:
    // Replacing the previous QTemporaryDir destroys it, and its folder is removed along with it,
    // so each test starts in an empty folder.
    void init() { _dir = std::make_unique<QTemporaryDir>(); }
    // Runs after every test, including a failed one, so a space limit left by a test that stopped
    // early cannot reach the next test.
    void cleanup() { file_replacement_testing::limit_space(-1); }

    void target_changes_only_on_commit()
    {
        const QString target = path(QStringLiteral("ziel.txt"));
        write_file(target, "alt");
        // A mode with group read is set so the check further down can show that the replaced file
        // keeps this mode.
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        const QString link = path(QStringLiteral("verweis.txt"));
        QVERIFY(QFile::link(target, link));
        {
            // Opened through the symlink; the commit must replace the file that the link points
            // to, not the link.
            FileReplacement file(link);
            // The QByteArray and std::string overloads together write "neu".
            file.write(QByteArray("n"));
            file.write(std::string("eu"));
            QCOMPARE(read_file(target), QByteArray("alt"));
            // The half-written file has a name no listing by the target's name picks up.
            const QString temp = QFileInfo(file.temp_path()).fileName();
            QVERIFY2(temp.startsWith(QStringLiteral(".ziel.txt.")) && temp.endsWith(QStringLiteral(".tmp")), qPrintable(temp));
            file.commit();
        }
        QCOMPARE(read_file(target), QByteArray("neu"));
        QVERIFY(QFileInfo(link).isSymLink());  // the link stays, the file it points to is replaced
        // Group write and other read are masked in as well, so a new file whose default mode
        // grants them would fail the compare.
        QCOMPARE(QFileInfo(target).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther),
                 QFile::ReadGroup);
        {
            // Destroyed without commit: its temporary file must disappear and the target must keep
            // "neu".
            FileReplacement dropped(target);
            dropped.write(QByteArray("verworfen"));
        }
        QCOMPARE(read_file(target), QByteArray("neu"));
        // Only the link and the target are left, so neither replacement left a temporary file
        // behind.
        QCOMPARE(files_in(_dir->path()), (QStringList{"verweis.txt", "ziel.txt"}));
    }

    void create_new_never_replaces()
    {
        const QString taken = path(QStringLiteral("a.bak"));
        write_file(taken, "alt");
        // In CreateNew mode the commit must refuse a target that already exists.
        FileReplacement file(taken, FileReplacement::Mode::CreateNew);
        file.write(QByteArray("neu"));
        try {
            file.commit();
            QFAIL("replaced an existing file");
        } catch (const FileWriteError& e) {
            // The error reports that the target exists, so a caller can choose another name.
            QVERIFY(e.target_exists());
        }
        QCOMPARE(read_file(taken), QByteArray("alt"));
        // The written data survives the failed commit, so retargeting and committing again stores
        // the same bytes under the new name.
        file.set_target(path(QStringLiteral("b.bak")));
        file.commit();
        QCOMPARE(read_file(path(QStringLiteral("b.bak"))), QByteArray("neu"));
    }

    // Every writer of files, under a file system that takes only a few more bytes.
    void short_write_keeps_the_old_file_data()
    {
        QTest::addColumn<QString>("writer");
        // One row per writer. Each row runs the same checks below.
        for (const char* w : {"stream", "csv", "xlsx", "dump", "table dump", "backup", "save as", "sample", "new database"})
            QTest::newRow(w) << QString::fromLatin1(w);
    }
    void short_write_keeps_the_old_file()
    {
        QFETCH(QString, writer);
        DatabaseManager db;
        db.create(path(QStringLiteral("quelle.db")));
        // About 100 KiB, far more than the 3000-byte limit, so each writer runs out of space.
        fill(db, 100);
        const QString old = path(QStringLiteral("alt.datei"));
        write_file(old, "alte Datei");
        // Snapshot taken before the limit is set. Comparing against it shows that no temporary
        // file, backup or new database was left behind.
        const QStringList before = files_in(_dir->path());

        file_replacement_testing::limit_space(3000);
        const QString text = failure_of([&] {
            if (writer == QLatin1String("stream")) {
                FileReplacement file(old);
                // 5000 bytes exceed the 3000-byte limit.
                file.write(QByteArray(5000, 'x'));
                file.commit();
            } else if (writer == QLatin1String("csv")) {
                const ExportRows rows = table_rows_for_export(db, QStringLiteral("t"));
                export_csv(rows.columns, rows.rows, old);
            } else if (writer == QLatin1String("xlsx")) {
                const ExportRows rows = table_rows_for_export(db, QStringLiteral("t"));
                export_xlsx(rows.columns, rows.rows, old);
            } else if (writer == QLatin1String("dump")) {
                write_sql_dump(db, old);
            } else if (writer == QLatin1String("table dump")) {
                write_table_sql_dump(db, QStringLiteral("t"), old);
            } else if (writer == QLatin1String("backup")) {
                write_backup(db);
            } else if (writer == QLatin1String("save as")) {
                db.save_as(old);
            } else if (writer == QLatin1String("sample")) {
                create_sample_db(QStringLiteral("schule"), old);
            } else {
                // The "new database" row creates a fresh database file while the limit is in
                // force.
                DatabaseManager other;
                other.create(path(QStringLiteral("neu.db")));
            }
        });
        // Lifted before the checks, so later file work in this test runs without it.
        file_replacement_testing::limit_space(-1);
        QVERIFY2(text.contains(FULL), qPrintable(text));
        QCOMPARE(read_file(old), QByteArray("alte Datei"));
        // The listing is unchanged, so the failed writer left no partial target and no temporary
        // file.
        QCOMPARE(files_in(_dir->path()), before);
        // A failed save leaves the database open on its own file.
        QCOMPARE(QFileInfo(db.filepath()).fileName(), QStringLiteral("quelle.db"));
        // The source database still answers queries after its failed save.
        QVERIFY(db.table_exists(QStringLiteral("t")));
    }

    void save_as_replaces_an_existing_database()
    {
        const QString target = path(QStringLiteral("ziel.db"));
        {
            DatabaseManager other;
            other.create(target);
            // This table marks the old content of the target.
            SqlRunner::exec(other.raw_connection(), QStringLiteral("CREATE TABLE fremd(x)"));
            other.commit();
        }
        DatabaseManager db;
        db.create(path(QStringLiteral("quelle.db")));
        fill(db, 10);
        db.save_as(target);
        QCOMPARE(db.filepath(), target);
        QVERIFY(db.table_exists(QStringLiteral("t")));
        // The old table is gone, so save_as replaced the whole file rather than merging into it.
        QVERIFY(!db.table_exists(QStringLiteral("fremd")));
    }

    // A real, small file system that runs full (needs root and a working mount).
    void full_file_system()
    {
        if (geteuid() != 0) QSKIP("mounting a small file system needs root");
        const QString mount_point = path(QStringLiteral("klein"));
        QVERIFY(QDir().mkpath(mount_point));
        // A 256 KiB tmpfs. The 600 KiB database made below lies outside it, so its CSV export and
        // its copy cannot fit.
        if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                        QStringLiteral("size=256k"), QStringLiteral("tmpfs"), mount_point})
            != 0)
            QSKIP("mount does not work here");
        // The destructor runs however the test leaves this scope, including after a failed check.
        // The -l option detaches the mount even while files in it are still open.
        struct Unmount {
            QString point;
            ~Unmount() { QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), point}); }
        } unmount{mount_point};

        DatabaseManager db;
        db.create(path(QStringLiteral("gross.db")));
        fill(db, 600);
        const QString csv = mount_point + QStringLiteral("/alt.csv");
        const QString old_db = mount_point + QStringLiteral("/alt.db");
        write_file(csv, "alt");
        {
            DatabaseManager other;
            other.create(old_db);
            SqlRunner::exec(other.raw_connection(), QStringLiteral("CREATE TABLE fremd(x)"));
            other.commit();
        }
        // The listing after both old files exist. The CSV export and the save must leave it
        // exactly like this.
        const QStringList before = files_in(mount_point);
        const QString csv_error = failure_of([&] {
            const ExportRows rows = table_rows_for_export(db, QStringLiteral("t"));
            export_csv(rows.columns, rows.rows, csv);
        });
        QVERIFY2(csv_error.contains(FULL), qPrintable(csv_error));
        const QString save_error = failure_of([&] { db.save_as(old_db); });
        QVERIFY2(save_error.contains(FULL), qPrintable(save_error));
        QCOMPARE(files_in(mount_point), before);
        QCOMPARE(read_file(csv), QByteArray("alt"));
        DatabaseManager check;
        // Reopening the old database and finding its table shows that the failed save left it
        // whole.
        check.open(old_db);
        QVERIFY(check.table_exists(QStringLiteral("fremd")));
        check.close();

        // A backup that does not fit beside its database.
        QVERIFY(QFile::remove(csv));
        DatabaseManager small;
        small.create(mount_point + QStringLiteral("/voll.db"));
        // Sized so the database fits on the mount but a backup beside it does not.
        fill(small, 90);
        const QStringList with_db = files_in(mount_point);
        const QString backup_error = failure_of([&] { write_backup(small); });
        QVERIFY2(backup_error.contains(FULL), qPrintable(backup_error));
        // The failed backup leaves only the files that were there before it.
        QCOMPARE(files_in(mount_point), with_db);
    }

    // A read-only file system (needs root and a working mount): writers that hand the file
    // to SQLite name the real reason, not a missing folder.
    void read_only_location_is_named()
    {
        if (geteuid() != 0) QSKIP("mounting a file system needs root");
        const QString mount_point = path(QStringLiteral("nur_lesen"));
        QVERIFY(QDir().mkpath(mount_point));
        if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                        QStringLiteral("size=1m"), QStringLiteral("tmpfs"), mount_point})
            != 0)
            QSKIP("mount does not work here");
        struct Unmount {
            QString point;
            ~Unmount() { QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), point}); }
        } unmount{mount_point};
        {
            DatabaseManager inside;
            // Created while the mount is still writable; the scope closes it before the remount.
            inside.create(mount_point + QStringLiteral("/kurs.db"));
            fill(inside, 4);
        }
        // The remount must succeed; unlike the mount above, a failure here is a test failure, not
        // a skip.
        QCOMPARE(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), mount_point}), 0);
        const QStringList before = files_in(mount_point);

        DatabaseManager inside;
        inside.open(mount_point + QStringLiteral("/kurs.db"));
        DatabaseManager outside;
        outside.create(path(QStringLiteral("aussen.db")));
        const QString target = mount_point + QStringLiteral("/neu.db");
        // Each writer targets the read-only mount: the backup beside the database inside it, and
        // save as and sample into neu.db.
        const std::vector<std::pair<const char*, std::function<void()>>> writers = {
            {"backup", [&] { write_backup(inside, {}, BackupPurpose::Copy); }},
            {"save as", [&] { outside.save_as(target); }},
            {"sample", [&] { create_sample_db(QStringLiteral("schule"), target); }},
        };
        for (const auto& [what, write] : writers) {
            const QString error = failure_of(write);
            // The writer's label is put in the failure text, so a failure shows which writer gave
            // the wrong message.
            QVERIFY2(error.contains(QStringLiteral("Der Speicherort ist schreibgeschützt.")),
                     qPrintable(QStringLiteral("%1: %2").arg(what, error)));
        }
        // None of the three writers created a file on the mount.
        QCOMPARE(files_in(mount_point), before);
    }

    void temporary_name_keeps_the_target_name_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "kurs.db";
        // A name containing %1 or %2 would change if it passed through a QString::arg format, so
        // these rows show that the name is kept exactly as written.
        QTest::newRow("percent one") << "a%1b.db";
        QTest::newRow("percent two") << "%2%1.db";
    }
    void temporary_name_keeps_the_target_name()
    {
        QFETCH(QString, name);
        // The temporary path is read from a const object right after construction, before anything
        // is written.
        const FileReplacement file(path(name));
        const QString temp = QFileInfo(file.temp_path()).fileName();
        // The expected form is a dot, the escaped target name, a fixed marker, 16 lower-case hex
        // digits and ".tmp".
        QVERIFY2(QRegularExpression(QStringLiteral("^\\.%1\\.kalvento-[0-9a-f]{16}\\.tmp$").arg(QRegularExpression::escape(name)))
                     .match(temp)
                     .hasMatch(),
                 qPrintable(temp));
    }

    // What a writer killed half-way left beside a database goes; what a writer may still
    // be at work on, and every file of another name, stays.
    void stale_temporaries_are_removed()
    {
        const QString db_path = path(QStringLiteral("kurs.db"));
        {
            DatabaseManager db;
            db.create(db_path);
        }
        // An hour back, so age alone does not keep any of these files.
        const QDateTime hour_ago = QDateTime::currentDateTime().addSecs(-3600);
        // Temporaries of kurs.db: 16 hex digits after the name, optionally with a backup name
        // part, and files whose names add "-journal" or "-wal" to such a temporary's name.
        const QStringList stale{QStringLiteral(".kurs.db.0123456789abcdef.tmp"),
                                QStringLiteral(".kurs.db.0123456789abcdef.tmp-journal"),
                                QStringLiteral(".kurs.db.20260613_143022_123456.bak.fedcba9876543210.tmp"),
                                QStringLiteral(".kurs.db.20260613_143022_123456.bak.fedcba9876543210.tmp-journal"),
                                QStringLiteral(".kurs.db.1111111111111111.tmp-wal")};
        // Names that must survive: another database's temporary, a finished backup without a
        // leading dot, a non-hex part, a name that only starts like kurs.db, and the file that is
        // locked below.
        const QStringList other{QStringLiteral(".andere.db.4444444444444444.tmp"),
                                QStringLiteral("kurs.db.20260613_143022_123456.bak"),
                                QStringLiteral(".kurs.db.xyz.tmp"), QStringLiteral(".kurs.dbx.5555555555555555.tmp"),
                                QStringLiteral(".kurs.db.3333333333333333.tmp")};
        for (const QString& name : stale + other) {
            write_file(path(name), "x");
            QFile f(path(name));
            QVERIFY(f.open(QIODevice::ReadWrite));
            // setFileTime needs the file to be open, so each file is reopened for read and write
            // to age it.
            QVERIFY(f.setFileTime(hour_ago, QFileDevice::FileModificationTime));
        }
        // Written just now.
        write_file(path(QStringLiteral(".kurs.db.2222222222222222.tmp")), "x");
        // Locked by its writer (the lock taken after the file times were set: a close of
        // any descriptor of the file would drop it).
        const int locked = ::open(QFile::encodeName(path(QStringLiteral(".kurs.db.3333333333333333.tmp"))).constData(),
                                  O_RDWR);
        QVERIFY(locked >= 0);
        // A zeroed flock has l_start 0 and l_len 0, which covers the whole file; F_SETLK returns
        // at once instead of waiting.
        struct flock lock{};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        QCOMPARE(::fcntl(locked, F_SETLK, &lock), 0);
        // Being written by this process.
        FileReplacement live(db_path, FileReplacement::Mode::Replace, true);
        live.write(QByteArray("x"));
        {
            QFile f(live.temp_path());
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(hour_ago, QFileDevice::FileModificationTime));
        }

        // Returns the names it removed. The lock is still held during the sweep and released only
        // after it.
        QStringList removed = remove_stale_temporaries(db_path);
        ::close(locked);
        removed.sort();
        QStringList expected = stale;
        expected.sort();
        QCOMPARE(removed, expected);
        QStringList kept = other + QStringList{QStringLiteral(".kurs.db.2222222222222222.tmp"),
                                               QFileInfo(live.temp_path()).fileName(), QStringLiteral("kurs.db")};
        kept.sort();
        QStringList left = files_in(_dir->path());
        // The database's WAL side files are not under test; they are dropped from the listing
        // whether they are present or not.
        left.removeAll(QStringLiteral("kurs.db-wal"));
        left.removeAll(QStringLiteral("kurs.db-shm"));
        left.sort();
        QCOMPARE(left, kept);
    }

    // A dump or an export killed half-way leaves its temporary file in the target folder.
    // While its writer lives the file stays, however old it looks (the writer's lock); once
    // the writer is dead, the next write into that folder takes it away.
    void killed_writers_temporary_goes_data()
    {
        QTest::addColumn<bool>("dump");
        // One row per writer that reports progress: an SQL dump and an XLSX export.
        QTest::newRow("SQL dump") << true;
        QTest::newRow("XLSX export") << false;
    }
    void killed_writers_temporary_goes()
    {
        QFETCH(bool, dump);
        const QString folder = path(QStringLiteral("ziel"));
        QVERIFY(QDir().mkpath(folder));
        const QString db_path = path(QStringLiteral("quelle.db"));
        {
            DatabaseManager db;
            db.create(db_path);
            fill(db, 600);
        }
        // The child writes one byte into this pipe when it reaches the progress callback; the
        // parent waits for that byte before it looks at the folder.
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        // Killed and reaped however the test ends.
        struct Child {
            pid_t pid = -1;
            int kill_and_wait()
            {
                int status = 0;
                // The pid is 0 in the forked child and -1 after a reap, so neither the child nor a
                // second call sends a signal.
                if (pid > 0) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, &status, 0);
                }
                pid = -1;
                return status;
            }
            ~Child() { kill_and_wait(); }
        } writer;
        const pid_t child = writer.pid = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(ready[0]);
            try {
                DatabaseManager db;
                db.open(db_path);
                // The writer stops half-way, at work, until it is killed.
                const ProgressCallback at_work = [&] {
                    if (::write(ready[1], "x", 1) == 1)
                        for (;;) ::pause();
                };
                if (dump) {
                    write_sql_dump(db, folder + QStringLiteral("/quelle_dump.sql"), true, true, true, at_work);
                } else {
                    const ExportRows rows = table_rows_for_export(db, QStringLiteral("t"));
                    export_xlsx(rows.columns, rows.rows, folder + QStringLiteral("/t.xlsx"), QStringLiteral("t"), at_work);
                }
            } catch (...) {
            }
            // _exit skips the destructors and QTest teardown that the child inherited from the
            // parent.
            _exit(1);
        }
        ::close(ready[1]);
        char at_work = 0;
        const bool started = ::read(ready[0], &at_work, 1) == 1;
        ::close(ready[0]);
        const auto temporaries = [&] { return QDir(folder).entryList(QDir::Files | QDir::Hidden); };
        // Makes every file in the folder an hour old, so only the writer's lock can keep its
        // temporary file.
        const auto age = [&] {
            for (const QString& name : temporaries()) {
                QFile f(folder + QLatin1Char('/') + name);
                if (f.open(QIODevice::ReadWrite))
                    f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
            }
        };
        QStringList while_at_work;
        // If the child never reached the callback, these checks are skipped; the test still fails
        // below, after the child has been killed and reaped.
        if (started) {
            age();
            while_at_work = temporaries();
            // Nothing is removed while the writer is alive, however old its file looks.
            QCOMPARE(remove_stale_temporaries_in(folder, 0), QStringList());
        }
        const int status = writer.kill_and_wait();
        // Death by SIGKILL shows that the writer was stopped mid-write and did not finish.
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        QVERIFY(started);
        // Exactly one temporary file with the program's marker exists, and it is still there after
        // the kill.
        QCOMPARE(while_at_work.size(), 1);
        QVERIFY2(while_at_work.front().contains(QStringLiteral(".kalvento-")), qPrintable(while_at_work.front()));
        QCOMPARE(temporaries(), while_at_work);

        // Aged again before the next write, which then sweeps the folder.
        age();
        export_csv({QStringLiteral("a")}, std::vector<std::vector<SqlValue>>{}, folder + QStringLiteral("/andere.csv"));
        // Only the new CSV is left, so the dead writer's temporary file was removed by this
        // unrelated export.
        QCOMPARE(temporaries(), QStringList{QStringLiteral("andere.csv")});
    }

    // The next write into a folder leaves what may still be at work: a temporary file that
    // changed lately, one of another name than this program gives, and one of this process.
    void next_write_keeps_what_may_be_at_work()
    {
        const QString folder = _dir->path();
        // Temporaries named with the program's marker, including a journal file, all aged an hour.
        const QStringList old{QStringLiteral(".bericht.sql.kalvento-0123456789abcdef.tmp"),
                              QStringLiteral(".kopie.db.kalvento-1111111111111111.tmp"),
                              QStringLiteral(".kopie.db.kalvento-1111111111111111.tmp-journal")};
        // These must stay: a temporary without the marker, a marker with only three digits, and a
        // finished file.
        const QStringList kept{QStringLiteral(".fremd.0123456789abcdef.tmp"), QStringLiteral(".x.kalvento-123.tmp"),
                               QStringLiteral("bericht.sql")};
        for (const QString& name : old + kept) {
            write_file(path(name), "x");
            QFile f(path(name));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        }
        // Written just now and not aged, so it counts as recent.
        write_file(path(QStringLiteral(".frisch.csv.kalvento-2222222222222222.tmp")), "x");
        FileReplacement live(path(QStringLiteral("laufend.csv")));
        live.write(QByteArray("x"));
        {
            QFile f(live.temp_path());
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        }

        // Committing this replacement sweeps the folder.
        FileReplacement next(path(QStringLiteral("neu.csv")));
        next.write(QByteArray("neu"));
        next.commit();
        QStringList expected = kept + QStringList{QStringLiteral(".frisch.csv.kalvento-2222222222222222.tmp"),
                                                  QFileInfo(live.temp_path()).fileName(), QStringLiteral("neu.csv")};
        expected.sort();
        QCOMPARE(files_in(folder), expected);
    }
};

QTEST_GUILESS_MAIN(TestFileReplacement)
#include "test_file_replacement.moc"
