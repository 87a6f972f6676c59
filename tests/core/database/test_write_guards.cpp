#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

#include "database/connection.h"
#include "support/sqlite3_shell.h"
#include "support/test_db.h"

// Multi-statement writes of the connection layer are all or nothing.
class TestWriteGuards : public QObject {
    Q_OBJECT

private slots:
    // An index holds the name of the last metadata table: opening the file makes none of them.
    void metadata_tables_come_whole_or_not_at_all()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("taken.db"));
        sqlite3* raw = nullptr;
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &raw), SQLITE_OK);
        QCOMPARE(sqlite3_exec(raw, "CREATE TABLE t (x); CREATE INDEX __vantora_column_meta ON t (x);", nullptr,
                              nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(raw);

        DatabaseManager db;
        db.open(path);
        QVERIFY(!db.in_transaction());
        const std::vector<Row> tables = db.fetch_all_internal(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE '\\_\\_vantora\\_%' ESCAPE '\\'"));
        QStringList names;
        for (const Row& r : tables) names << r[0].to_text();
        QCOMPARE(names, QStringList());
    }

    // The view of a deleted saved query cannot be dropped (here an authorizer stands in for
    // a lock another program took between the two): the query keeps its row and its view,
    // and the failure is reported, instead of a view that answers to a deleted name.
    void deleted_query_goes_with_its_view_or_not_at_all()
    {
        QTemporaryDir dir;
        DatabaseManager db;
        db.create(dir.filePath(QStringLiteral("kurs.db")));
        db.execute(QStringLiteral("CREATE TABLE t (x)"));
        db.commit();
        db.metadata().save_query(QStringLiteral("alle"), QStringLiteral("SELECT x FROM t"));
        const auto view_exists = [&db] {
            return db.fetch_one_internal(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = '__view_alle'"))
                .has_value();
        };
        const auto deny_view_drops = [](void*, int action, const char*, const char*, const char*, const char*) {
            return action == SQLITE_DROP_VIEW ? SQLITE_DENY : SQLITE_OK;
        };
        sqlite3_set_authorizer(db.raw_connection(), deny_view_drops, nullptr);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db.metadata().delete_query(QStringLiteral("alle")));
        sqlite3_set_authorizer(db.raw_connection(), nullptr, nullptr);
        QVERIFY(!db.in_transaction());
        QCOMPARE(db.metadata().get_saved_queries().size(), size_t(1));
        QVERIFY(view_exists());

        db.metadata().delete_query(QStringLiteral("alle"));
        QVERIFY(db.metadata().get_saved_queries().empty());
        QVERIFY(!view_exists());
    }

    // A trigger that empties the saved queries, brought along by a file or made on the
    // connection past the learner's guard, fires inside the program's own writes (a
    // datasheet edit runs without that guard): the write is refused and says why, and the
    // saved queries stay.
    void program_writes_fire_no_trigger_that_writes_program_tables_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("write");
        const QString edit = QStringLiteral("UPDATE \"t\" SET \"a\" = ? WHERE rowid = ?");
        QTest::newRow("file written by the sqlite3 shell") << "shell" << edit;
        QTest::newRow("TEMP trigger on the connection") << "temp" << edit;
        QTest::newRow("INSTEAD OF trigger of a view") << "instead" << QStringLiteral("UPDATE tv SET a = ? WHERE a = ?");
    }
    void program_writes_fire_no_trigger_that_writes_program_tables()
    {
        QFETCH(QString, how);
        QFETCH(QString, write);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kurs.db"));
        {
            DatabaseManager db;
            db.create(path);
            test_db::run_sql(db, {QStringLiteral("CREATE TABLE t (a)"), QStringLiteral("INSERT INTO t VALUES (1)"),
                                  QStringLiteral("CREATE VIEW tv AS SELECT a FROM t")});
            db.metadata().save_query(QStringLiteral("alle"), QStringLiteral("SELECT a FROM t"));
        }
        const QString trigger = how == QLatin1String("instead")
            ? QStringLiteral("CREATE TRIGGER wipe INSTEAD OF UPDATE ON tv BEGIN DELETE FROM __vantora_queries; END;")
            : QStringLiteral("CREATE TRIGGER wipe AFTER UPDATE ON t BEGIN DELETE FROM __vantora_queries; END;");
        if (how == QLatin1String("shell") || how == QLatin1String("instead")) {
            if (sqlite3_shell::path().isEmpty())
                QSKIP("the sqlite3 shell is not installed");
            QFile script(dir.filePath(QStringLiteral("trigger.sql")));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write(trigger.toUtf8());
            script.close();
            const sqlite3_shell::Replay replay = sqlite3_shell::replay(script.fileName(), path);
            QVERIFY2(replay.finished && replay.exit_code == 0, qPrintable(replay.errors));
        }
        DatabaseManager db;
        db.open(path);
        if (how == QLatin1String("temp"))
            SqlRunner::exec(db.raw_connection(), QStringLiteral("CREATE TEMP") + trigger.mid(6));

        const QString refused = test_db::message_of([&] {
            auto tx = db.transaction();
            db.execute_internal(write, {SqlValue(2), SqlValue(1)});
            tx.commit();
        });
        QVERIFY2(refused.startsWith(QStringLiteral("Der Trigger „wipe“ darf „__vantora_queries“ nicht ändern: "
                                                   "„__vantora_queries“ gehört zu Kalvento selbst")),
                 qPrintable(refused));
        QVERIFY2(refused.endsWith(QStringLiteral("\n(Original: not authorized)")), qPrintable(refused));
        QVERIFY(!db.in_transaction());
        QCOMPARE(db.metadata().get_saved_queries().size(), size_t(1));
        QCOMPARE(db.fetch_one_internal(QStringLiteral("SELECT a FROM t"))->values()[0], SqlValue(1));
        // The program's own metadata writes still run.
        db.metadata().save_query(QStringLiteral("zwei"), QStringLiteral("SELECT 2 AS b"));
        QCOMPARE(db.metadata().get_saved_queries().size(), size_t(2));
    }
};

QTEST_GUILESS_MAIN(TestWriteGuards)
#include "test_write_guards.moc"
