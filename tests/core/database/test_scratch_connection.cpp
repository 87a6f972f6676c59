#include <QTest>
#include <atomic>
#include <sqlite3.h>
#include <thread>

#include "database/progress.h"
#include "database/scratch_connection.h"
#include "support/test_db.h"

class TestScratchConnection : public QObject {
    Q_OBJECT

    test_db::TempDatabase db;

private slots:
    void init() { db.start(QStringLiteral("kurs.db")); }
    void cleanup() { db.clear(); }

    // A wait for a lock that another connection holds ends once the stop flag is set, long
    // before its timeout, with SQLite's "database is locked".
    void lock_wait_ends_on_its_stop_flag()
    {
        const Transaction writing = db->transaction(TransactionMode::Immediate);
        ScratchConnection scratch;
        QCOMPARE(scratch.open(db.path(QStringLiteral("kurs.db")), SQLITE_OPEN_READWRITE), SQLITE_OK);
        StopFlag stop;
        scratch.watch_stop(&stop, 120 * 1000);
        std::atomic<int> code{-2};
        std::thread waiter([&] {
            try {
                SqlRunner::exec(scratch.handle(), QStringLiteral("BEGIN IMMEDIATE"));
                code = SQLITE_OK;
            } catch (const SqliteError& e) {
                code = e.code();
            }
        });
        stop.request();
        QTRY_VERIFY_WITH_TIMEOUT(code != -2, 60 * 1000);
        waiter.join();
        QCOMPARE(code.load(), SQLITE_BUSY);
    }
};

QTEST_GUILESS_MAIN(TestScratchConnection)
#include "test_scratch_connection.moc"
