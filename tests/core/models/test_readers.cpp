#include <QDir>
#include <QFile>
#include <QTest>
#include <sqlite3.h>

#include "database/connection.h"
#include "models/table_model_worker.h"
#include "support/test_db.h"
#include "support/unprivileged.h"

// The datasheet's reader connections only read, and the read snapshot of a connection holds
// one state of the file.
namespace {

// A plain connection of another program that watches the file.
struct Watcher {
    sqlite3* db = nullptr;
    explicit Watcher(const QString& path) { sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr); }
    ~Watcher() { sqlite3_close_v2(db); }
    QStringList catalog() const
    {
        QStringList entries;
        for (const Row& r : SqlRunner::run(db, QStringLiteral("SELECT type, name, ifnull(sql, '') FROM sqlite_master "
                                                              "ORDER BY type, name"))
                                .fetchall())
            entries << r[0].to_text() + QLatin1Char(' ') + r[1].to_text() + QLatin1Char(' ') + r[2].to_text();
        return entries;
    }
    // Moves when another connection has committed since the last call.
    qint64 data_version() const { return SqlRunner::run(db, QStringLiteral("PRAGMA data_version")).fetchone()->values()[0].to_int(); }
};

// SQLite's result code of the statement on the raw connection: SQLITE_OK when it ran.
int code_of(sqlite3* db, const QString& sql)
{
    try {
        SqlRunner::exec(db, sql);
    } catch (const SqliteError& e) {
        return e.code();
    }
    return SQLITE_OK;
}

qint64 rows_of(DatabaseManager& db, const QString& table)
{
    return db.fetch_one_internal(QStringLiteral("SELECT count(*) FROM ") + table)->values()[0].to_int();
}

}  // namespace

class TestReaders : public QObject {
    Q_OBJECT

    test_db::TempDatabase db;
    QString path;

private slots:
    // The file as the datasheet finds it: a table, saved queries with and without a view.
    void init()
    {
        path = db.start(QStringLiteral("kurs.db")).filepath();
        test_db::run_sql(*db, {QStringLiteral("CREATE TABLE kunde (id INTEGER PRIMARY KEY, name TEXT)"),
                               QStringLiteral("INSERT INTO kunde (name) VALUES ('Anna'), ('Ben'), ('Cem')")});
        db->metadata().save_query(QStringLiteral("alle"), QStringLiteral("SELECT name FROM kunde"));
        db->metadata().save_query(QStringLiteral("gesucht"), QStringLiteral("SELECT name FROM kunde WHERE id = :id"));
        db->metadata().save_query(QStringLiteral("erste"), QStringLiteral("SELECT * FROM \"alle\" LIMIT 1"));
    }
    void cleanup() { db.clear(); }

    void reader_refuses_every_write_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("insert") << "INSERT INTO kunde (name) VALUES ('Dora')";
        QTest::newRow("update") << "UPDATE kunde SET name = 'x'";
        QTest::newRow("delete") << "DELETE FROM kunde";
        QTest::newRow("metadata") << "DELETE FROM __vantora_queries";
        QTest::newRow("new table") << "CREATE TABLE neu (a)";
        QTest::newRow("saved query's view") << "DROP VIEW \"__view_alle\"";
        QTest::newRow("index") << "CREATE INDEX kunde_name ON kunde (name)";
        QTest::newRow("header") << "PRAGMA user_version = 7";
    }
    void reader_refuses_every_write()
    {
        QFETCH(QString, sql);
        const Watcher watcher(path);
        const QStringList catalog = watcher.catalog();
        const qint64 version = watcher.data_version();
        const std::unique_ptr<DatabaseManager> reader = table_model_detail::open_reader(path);
        QCOMPARE(rows_of(*reader, QStringLiteral("kunde")), qint64(3));
        QCOMPARE(code_of(reader->raw_connection(), sql), SQLITE_READONLY);
        QVERIFY(!reader->in_transaction());
        QCOMPARE(rows_of(*reader, QStringLiteral("kunde")), qint64(3));
        QCOMPARE(watcher.catalog(), catalog);
        QCOMPARE(watcher.data_version(), version);
    }

    // Opening a reader writes nothing: no metadata tables in a file without them, no view
    // re-created that another program dropped.
    void opening_a_reader_leaves_the_file_as_it_is_data()
    {
        QTest::addColumn<bool>("plain_file");
        QTest::newRow("view dropped by another program") << false;
        QTest::newRow("file without metadata tables") << true;
    }
    void opening_a_reader_leaves_the_file_as_it_is()
    {
        QFETCH(bool, plain_file);
        if (plain_file) {
            path = db.path(QStringLiteral("fremd.db"));
            test_db::run_as_another_program(path, {QStringLiteral("CREATE TABLE kunde (name TEXT)"),
                                                   QStringLiteral("INSERT INTO kunde VALUES ('Anna')")});
        } else {
            sqlite3* other = nullptr;
            QCOMPARE(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
            QCOMPARE(sqlite3_exec(other, "DROP VIEW \"__view_alle\"", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(other);
        }
        const Watcher watcher(path);
        const QStringList catalog = watcher.catalog();
        const qint64 version = watcher.data_version();
        QVERIFY(!catalog.isEmpty());
        {
            const std::unique_ptr<DatabaseManager> reader = table_model_detail::open_reader(path);
            QVERIFY(rows_of(*reader, QStringLiteral("kunde")) > 0);
        }
        QCOMPARE(watcher.catalog(), catalog);
        QCOMPARE(watcher.data_version(), version);
    }

    // Where SQLite cannot make the side files of a WAL database, a reader reads the file as it
    // stands, as the main connection does.
    void reader_in_a_read_only_folder_reads_the_file_as_it_stands()
    {
        const QString folder = db.path(QStringLiteral("schreibgeschuetzt"));
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/fertig.db");
        {
            DatabaseManager writer;
            writer.create(file);
            test_db::run_sql(writer, {QStringLiteral("CREATE TABLE kunde (name TEXT)"),
                                      QStringLiteral("INSERT INTO kunde VALUES ('Anna'), ('Ben')")});
        }
        QVERIFY(!QFile::exists(file + QStringLiteral("-wal")));
        QVERIFY(QFile::setPermissions(db.folder(), unprivileged::READ_ONLY_FOLDER | QFile::WriteOwner));
        QVERIFY(QFile::setPermissions(folder, unprivileged::READ_ONLY_FOLDER));
        const int result = unprivileged::run([&] {
            const std::unique_ptr<DatabaseManager> reader = table_model_detail::open_reader(file);
            if (rows_of(*reader, QStringLiteral("kunde")) != 2) return 1;
            if (code_of(reader->raw_connection(), QStringLiteral("DELETE FROM kunde")) != SQLITE_READONLY) return 2;
            return 0;
        });
        QVERIFY(QFile::setPermissions(folder, unprivileged::READ_ONLY_FOLDER | QFile::WriteOwner));
        QCOMPARE(result, 0);
    }

    // Reads under a snapshot see one state while another connection commits; inside a
    // transaction of the caller they see that one, which stays pending.
    void read_snapshot_holds_one_state_data()
    {
        QTest::addColumn<bool>("pending");
        QTest::newRow("nothing pending") << false;
        QTest::newRow("caller's transaction pending") << true;
    }
    void read_snapshot_holds_one_state()
    {
        QFETCH(bool, pending);
        if (pending) db->execute(QStringLiteral("INSERT INTO kunde (name) VALUES ('eigene')"));
        const qint64 before = rows_of(*db, QStringLiteral("kunde"));
        {
            const ReadSnapshot snapshot = db->read_snapshot();
            QCOMPARE(snapshot.is_own(), !pending);
            if (!pending) {
                DatabaseManager other;
                other.open(path);
                other.execute(QStringLiteral("INSERT INTO kunde (name) VALUES ('fremde')"));
                other.commit();
            }
            QCOMPARE(rows_of(*db, QStringLiteral("kunde")), before);
        }
        QCOMPARE(db->in_transaction(), pending);
        QCOMPARE(rows_of(*db, QStringLiteral("kunde")), pending ? before : before + 1);
        if (pending) {
            db->commit();
            QCOMPARE(rows_of(*db, QStringLiteral("kunde")), before);
        }
    }

    // A snapshot is for reading: what is written under it ends with it.
    void write_under_a_snapshot_is_not_kept()
    {
        const qint64 before = rows_of(*db, QStringLiteral("kunde"));
        {
            const ReadSnapshot snapshot = db->read_snapshot();
            QVERIFY(snapshot.is_own());
            db->execute_internal(QStringLiteral("INSERT INTO kunde (name) VALUES ('unter dem Schnappschuss')"));
            QCOMPARE(rows_of(*db, QStringLiteral("kunde")), before + 1);
        }
        QVERIFY(!db->in_transaction());
        QCOMPARE(rows_of(*db, QStringLiteral("kunde")), before);
        DatabaseManager other;
        other.open(path);
        QCOMPARE(rows_of(other, QStringLiteral("kunde")), before);
    }

    // A job stopped after a step (a step no longer wanted was interrupted) reads nothing
    // more: its later steps would read in another snapshot than its first. It says so, and
    // the worker posts it again, to read what is still wanted in one snapshot.
    void stopped_job_reads_no_later_step()
    {
        using namespace table_model_detail;
        LoadJob job;
        job.wants_page = true;
        job.page_size = 10;
        job.with_rowid = false;
        job.page_sql = QStringLiteral("SELECT * FROM kunde");
        job.count_sql = QStringLiteral("SELECT COUNT(*) FROM kunde");
        StopFlag stop;
        Readers readers(*db, nullptr, &stop);
        std::vector<LoadResult::Kind> kinds;
        const bool ran = run_load_job(
            readers, job, [](bool) { return true; },
            [&](const LoadResultPtr& r) {
                kinds.push_back(r->kind);
                stop.request();
            });
        QVERIFY(!ran);
        QCOMPARE(kinds, std::vector<LoadResult::Kind>{LoadResult::Kind::Page});
        QVERIFY(!db->in_transaction());
    }
};

QTEST_GUILESS_MAIN(TestReaders)
#include "test_readers.moc"
