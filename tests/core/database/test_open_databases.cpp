/*
 * Checks that read_csv and read_excel refuse a database file this process holds open, and the same
 * path with -wal or -shm appended, by throwing a ReadError with a fixed message. It also checks
 * that is_open_database_file stays true while any connection to the file is open and turns false
 * once the last one closes.
 */
#include <QTest>

#include "database/connection.h"
#include "import/frame.h"
#include "database/open_databases.h"
#include "support/file_locks.h"
#include "support/test_db.h"

// The import readers never open a database file this process has open: closing that
// descriptor would drop SQLite's locks on it.
class TestOpenDatabases : public QObject {
    Q_OBJECT

private slots:
    // Each row names a suffix for the path: empty for the database itself, then the write-ahead
    // log and shared-memory files that sit beside it.
    void import_readers_refuse_the_open_database_and_its_side_files_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("database") << QString();
        QTest::newRow("wal") << QStringLiteral("-wal");
        QTest::newRow("shm") << QStringLiteral("-shm");
    }
    void import_readers_refuse_the_open_database_and_its_side_files()
    {
        QFETCH(QString, suffix);
        test_db::TempDatabase db;
        DatabaseManager& m = db.start(QStringLiteral("offen.db"));
        m.execute(QStringLiteral("CREATE TABLE t (a)"));
        m.execute(QStringLiteral("INSERT INTO t VALUES (1)"));
        m.commit();
        const QString path = db.path(QStringLiteral("offen.db"));
        // Counted before the reads, so that afterwards the test can show the refused reads left
        // the -shm lock in place.
        const int held = locks_held(path + QStringLiteral("-shm"));
        QVERIFY(held > 0);
        for (const bool excel : {false, true}) {
            try {
                if (excel) read_excel(path + suffix);
                else read_csv(path + suffix);
                QFAIL("the open database was read as an import file");
            } catch (const ReadError& e) {
                QVERIFY2(e.message().contains(QStringLiteral("ist die geöffnete Datenbank")), qPrintable(e.message()));
            }
        }
        QVERIFY(is_open_database_file(path + suffix));
        QCOMPARE(locks_held(path + QStringLiteral("-shm")) > 0, true);
        db.reset();
        QVERIFY(!is_open_database_file(path + suffix));
    }

    // The second manager closes when its block ends; the file must still count as open through the
    // first until reset closes it.
    void two_connections_on_one_file_count_until_both_are_closed()
    {
        test_db::TempDatabase db;
        db.start(QStringLiteral("zwei.db"));
        const QString path = db.path(QStringLiteral("zwei.db"));
        {
            DatabaseManager second;
            second.open(path);
            QVERIFY(is_open_database_file(path));
        }
        QVERIFY(is_open_database_file(path));
        db.reset();
        QVERIFY(!is_open_database_file(path));
    }
};

QTEST_GUILESS_MAIN(TestOpenDatabases)
#include "test_open_databases.moc"
