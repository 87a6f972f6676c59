/*
 * Checks what happens when a write is blocked because another connection on the same file holds
 * the write lock. A handler set with watch_progress can end the wait, and the handler's Escape
 * must surface as the locked error with nothing written. The write must go through if the lock is
 * released during the wait. Once a watch has ended, the write falls back to SQLite's own busy
 * timeout. LockHolder supplies the competing lock, and each data-driven test runs once for each
 * Write kind listed by write_kinds.
 */
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

#include "database/connection.h"
#include "support/test_db.h"

namespace {

using test_db::message_of;

// Only the start of a message is compared with this, because the error text goes on with SQLite's
// original message after a line break.
const QString LOCKED = QStringLiteral("Datenbank ist gesperrt (wird von einem anderen Programm verwendet)");

// A second connection on the file that holds its write lock until released.
class LockHolder {
public:
    // BEGIN IMMEDIATE takes the write lock at once, so every write from another connection on the
    // file must wait until the lock is released or this connection closes.
    explicit LockHolder(const QString& path)
    {
        QVERIFY(sqlite3_open(path.toUtf8().constData(), &_db) == SQLITE_OK);
        QVERIFY(sqlite3_exec(_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK);
    }
    // Rolls back before closing, so the lock is dropped even when a test never called release.
    ~LockHolder()
    {
        release();
        sqlite3_close(_db);
    }
    void release()
    {
        // sqlite3_get_autocommit is nonzero once no transaction is open, so a second release, such
        // as the destructor's after an explicit one, sends no further ROLLBACK.
        if (_db && !sqlite3_get_autocommit(_db)) sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }

private:
    sqlite3* _db = nullptr;
};

// The different routes by which a write reaches the database; a wait on the lock must behave alike
// on each of them.
enum class Write { Insert, Transaction, Script, ScriptFromTable };

void write(DatabaseManager& db, Write kind)
{
    switch (kind) {
    case Write::Insert:
        db.execute(QStringLiteral("INSERT INTO t (v) VALUES ('a')"));
        db.commit();
        break;
    case Write::Transaction: {
        // In immediate mode the lock is requested when the transaction begins, so the wait happens
        // here, before either insert runs.
        Transaction tx = db.transaction(TransactionMode::Immediate);
        db.execute_internal(QStringLiteral("INSERT INTO t (v) VALUES ('a')"));
        db.execute_internal(QStringLiteral("INSERT INTO t (v) VALUES ('b')"));
        tx.commit();
        break;
    }
    case Write::Script:
        db.run_script(QStringLiteral("INSERT INTO t (v) VALUES ('a');\nINSERT INTO t (v) VALUES ('b');"));
        break;
    case Write::ScriptFromTable:
        // Its first statement names a table, which might be a saved query.
        db.run_script(QStringLiteral("DELETE FROM t WHERE \"t\".v = 'x';\nINSERT INTO t (v) VALUES ('b');"));
        break;
    }
}

}  // namespace

Q_DECLARE_METATYPE(Write)

class TestLocks : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    QString _path;

    // The commit matters: if this connection still held its own write lock, the LockHolder's BEGIN
    // IMMEDIATE would not return SQLITE_OK.
    void open(DatabaseManager& db)
    {
        db.create(_path);
        db.execute_internal(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"));
        db.commit();
    }

    static qint64 rows(DatabaseManager& db)
    {
        // count(*) always yields exactly one row, so dereferencing the optional result is sound
        // here.
        return (*db.fetch_one_internal(QStringLiteral("SELECT count(*) FROM t")))[0].to_int();
    }

    // Shared by the data functions of both watched tests, so each of them runs once per Write
    // kind.
    static void write_kinds()
    {
        QTest::addColumn<Write>("kind");
        QTest::newRow("insert") << Write::Insert;
        QTest::newRow("transaction guard") << Write::Transaction;
        QTest::newRow("script") << Write::Script;
        QTest::newRow("script naming a table") << Write::ScriptFromTable;
    }

private slots:
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        _path = _dir->filePath(QStringLiteral("locks.db"));
    }
    void cleanup() { _dir.reset(); }

    void escape_ends_a_lock_wait_with_the_locked_text_data() { write_kinds(); }
    void escape_ends_a_lock_wait_with_the_locked_text()
    {
        QFETCH(Write, kind);
        DatabaseManager db;
        open(db);
        // Long enough that a wait without the watch would be noticed, short enough not to hang.
        db.set_busy_timeout(3000);
        LockHolder holder(_path);
        int calls = 0;
        QString message;
        bool cancelled = false;
        {
            // The handler stands for the GUI's watch: each call repaints; the fifth is Escape.
            ProgressWatch watch = db.watch_progress([&] { return ++calls < 5; }, 0);
            // The error is caught so that the checks below still run; if the write succeeded,
            // message stays empty and the startsWith check fails.
            try {
                write(db, kind);
            } catch (const DatabaseError& e) {
                message = e.message();
            }
            // Read inside the block because the watch ends with it; the block also keeps the watch
            // away from the rows query further down.
            cancelled = watch.cancelled();
        }
        // The handler returns false only on its fifth call (5 < 5), so at least five calls show it
        // was polled repeatedly during the wait instead of SQLite sleeping out the 3000 ms.
        QVERIFY2(calls >= 5, qPrintable(QStringLiteral("%1 calls during the wait").arg(calls)));
        QVERIFY(cancelled);
        QVERIFY2(message.startsWith(LOCKED + QStringLiteral("\n(Original: database is locked")), qPrintable(message));
        QVERIFY(!db.in_transaction());
        holder.release();
        // Zero rows means every insert of the cancelled kind was undone, including the second
        // insert of the two-statement kinds.
        QCOMPARE(rows(db), 0);
    }

    void a_lock_released_during_the_wait_lets_the_write_through_data() { write_kinds(); }
    void a_lock_released_during_the_wait_lets_the_write_through()
    {
        QFETCH(Write, kind);
        DatabaseManager db;
        open(db);
        db.set_busy_timeout(3000);
        LockHolder holder(_path);
        int calls = 0;
        {
            ProgressWatch watch = db.watch_progress([&] {
                // The handler always returns true, so the wait is never cancelled; once the holder
                // rolls back, the blocked write can take the lock and finish.
                if (++calls == 3) holder.release();  // the other program commits meanwhile
                return true;
            }, 0);
            write(db, kind);
        }
        QVERIFY(calls >= 3);
        QVERIFY(!db.in_transaction());
        // Insert and the script naming a table add one row each, while the transaction guard and
        // the plain script add two, hence at least one.
        QVERIFY(rows(db) >= 1);
    }

    // Without a watch (readers, the import worker) and after one ends, SQLite's plain wait
    // holds: the write fails with the same text once the busy timeout has passed.
    void without_a_watch_the_plain_wait_holds()
    {
        DatabaseManager db;
        open(db);
        // A 50 ms timeout keeps the expected failure quick.
        db.set_busy_timeout(50);
        LockHolder holder(_path);
        int calls = 0;
        {
            // The watch is created and dropped before the write; calls staying 0 shows that the
            // handler of an ended watch is no longer called.
            ProgressWatch watch = db.watch_progress([&] { return ++calls > 0; }, 0);
        }
        const QString message = message_of([&] { write(db, Write::Insert); });
        QVERIFY2(message.startsWith(LOCKED), qPrintable(message));
        QCOMPARE(calls, 0);
        holder.release();
        QCOMPARE(rows(db), 0);
    }
};

QTEST_GUILESS_MAIN(TestLocks)
#include "test_locks.moc"
