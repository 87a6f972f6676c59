/*
 * Tests that the connection layer's multi-step writes either finish or leave nothing behind. It
 * also tests that the program's writes to its own metadata tables are not disturbed by triggers or
 * foreign keys a database file brings along. Each test uses a fresh file in a QTemporaryDir,
 * sometimes prepared with raw sqlite3 calls, the sqlite3 shell or run_as_another_program, so that
 * content arrives without passing DatabaseManager's checks. A DatabaseManager then opens the file,
 * and the test checks what was refused, what stayed and that no transaction is left open.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

#include "database/connection.h"
#include "database/table_commands.h"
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
        // An index takes the name of a metadata table, so creating that table when the file is
        // opened must fail.
        QCOMPARE(sqlite3_exec(raw, "CREATE TABLE t (x); CREATE INDEX __vantora_column_meta ON t (x);", nullptr,
                              nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(raw);

        DatabaseManager db;
        db.open(path);
        // Opening still returns with no transaction pending.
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
        // Saving the query creates both its row and a view named after it, which view_exists looks
        // up.
        db.metadata().save_query(QStringLiteral("alle"), QStringLiteral("SELECT x FROM t"));
        const auto view_exists = [&db] {
            return db.fetch_one_internal(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = '__view_alle'"))
                .has_value();
        };
        // The authorizer denies only DROP VIEW actions, so every other statement of the delete
        // still runs.
        const auto deny_view_drops = [](void*, int action, const char*, const char*, const char*, const char*) {
            return action == SQLITE_DROP_VIEW ? SQLITE_DENY : SQLITE_OK;
        };
        sqlite3_set_authorizer(db.raw_connection(), deny_view_drops, nullptr);
        // The delete throws, and afterwards both the saved-query row and its view remain.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db.metadata().delete_query(QStringLiteral("alle")));
        // Removing the authorizer first lets the checks and the second delete run unhindered.
        sqlite3_set_authorizer(db.raw_connection(), nullptr, nullptr);
        QVERIFY(!db.in_transaction());
        QCOMPARE(db.metadata().get_saved_queries().size(), size_t(1));
        QVERIFY(view_exists());

        // Without the authorizer, the same delete removes both the row and the view.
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
        // The placeholders bind in order: a becomes 2 in the row with rowid 1.
        const QString edit = QStringLiteral("UPDATE \"t\" SET \"a\" = ? WHERE rowid = ?");
        QTest::newRow("file written by the sqlite3 shell") << "shell" << edit;
        QTest::newRow("TEMP trigger on the connection") << "temp" << edit;
        // Here the update goes through the view tv, whose INSTEAD OF trigger does the deleting.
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
        // Both triggers delete every saved query. The second fires after any update of t, which is
        // exactly what the edit performs.
        const QString trigger = how == QLatin1String("instead")
            ? QStringLiteral("CREATE TRIGGER wipe INSTEAD OF UPDATE ON tv BEGIN DELETE FROM __vantora_queries; END;")
            : QStringLiteral("CREATE TRIGGER wipe AFTER UPDATE ON t BEGIN DELETE FROM __vantora_queries; END;");
        if (how == QLatin1String("shell") || how == QLatin1String("instead")) {
            // The shell-based cases are skipped when no sqlite3 shell can be found.
            if (sqlite3_shell::path().isEmpty())
                QSKIP("the sqlite3 shell is not installed");
            QFile script(dir.filePath(QStringLiteral("trigger.sql")));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write(trigger.toUtf8());
            script.close();
            // The shell replays the script against the file, writing the trigger into its schema
            // outside DatabaseManager.
            const sqlite3_shell::Replay replay = sqlite3_shell::replay(script.fileName(), path);
            QVERIFY2(replay.finished && replay.exit_code == 0, qPrintable(replay.errors));
        }
        DatabaseManager db;
        db.open(path);
        if (how == QLatin1String("temp"))
            SqlRunner::exec(db.raw_connection(), QStringLiteral("CREATE TEMP") + trigger.mid(6));

        // The write runs in a manager transaction. message_of captures the error whether the
        // execute or the commit throws.
        const QString refused = test_db::message_of([&] {
            auto tx = db.transaction();
            db.execute_internal(write, {SqlValue(2), SqlValue(1)});
            tx.commit();
        });
        QVERIFY2(refused.startsWith(QStringLiteral("Der Trigger „wipe“ darf „__vantora_queries“ nicht ändern: "
                                                   "„__vantora_queries“ gehört zu Kalvento selbst")),
                 qPrintable(refused));
        // The message names the trigger and the protected table, and ends with SQLite's own "not
        // authorized" text.
        QVERIFY2(refused.endsWith(QStringLiteral("\n(Original: not authorized)")), qPrintable(refused));
        QVERIFY(!db.in_transaction());
        QCOMPARE(db.metadata().get_saved_queries().size(), size_t(1));
        // The edit was undone: a is still 1, and the saved query survived.
        QCOMPARE(db.fetch_one_internal(QStringLiteral("SELECT a FROM t"))->values()[0], SqlValue(1));
        // The program's own metadata writes still run.
        db.metadata().save_query(QStringLiteral("zwei"), QStringLiteral("SELECT 2 AS b"));
        QCOMPARE(db.metadata().get_saved_queries().size(), size_t(2));
    }
    // A file brings triggers on the program's own tables and a table whose key points at
    // the saved queries. The program's own writes of its tables fire none of them: the
    // learner's rows stay, while the learner's own trigger on its table still fires for its
    // writes (by SQL and by a datasheet edit).
    void program_writes_of_own_tables_fire_nothing_the_file_brought_data()
    {
        QTest::addColumn<QString>("write");
        // Each row exercises one kind of metadata write or table command.
        for (const char* write : {"save query", "replace query", "rename query", "delete query", "save import spec",
                                  "delete import spec", "save display formats", "rename table", "drop table"})
            QTest::newRow(write) << QString::fromLatin1(write);
    }
    void program_writes_of_own_tables_fire_nothing_the_file_brought()
    {
        QFETCH(QString, write);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kurs.db"));
        {
            DatabaseManager db;
            db.create(path);
            db.metadata().save_query(QStringLiteral("alt"), QStringLiteral("SELECT 1 AS x"));
            db.metadata().save_import_spec(QStringLiteral("csv"), QStringLiteral("{}"));
            db.metadata().save_column_display_formats(QStringLiteral("w"), {{QStringLiteral("b"), {2, {}, {}}}});
        }
        // The file gets a learner table t whose trigger copies each insert into log, a table w
        // that matches the saved display formats, and a table kids whose foreign key cascades
        // deletes and updates from saved-query names.
        QStringList hostile = {QStringLiteral("CREATE TABLE t (a)"), QStringLiteral("INSERT INTO t VALUES (1), (2)"),
                               QStringLiteral("CREATE TABLE log (a)"), QStringLiteral("CREATE TABLE w (b)"),
                               QStringLiteral("CREATE TABLE kids (q TEXT REFERENCES __vantora_queries (name) "
                                              "ON DELETE CASCADE ON UPDATE CASCADE)"),
                               QStringLiteral("INSERT INTO kids VALUES ('alt')"),
                               QStringLiteral("CREATE TRIGGER keep AFTER INSERT ON t BEGIN INSERT INTO log VALUES "
                                              "(new.a); END")};
        // This adds nine triggers, one per metadata table and event. Each empties t and kids and
        // then aborts, so if any of them fired, the write would fail or the learner rows would
        // vanish.
        for (const char* table : {"__vantora_queries", "__vantora_import_specs", "__vantora_column_meta"})
            for (const char* event : {"INSERT", "UPDATE", "DELETE"})
                hostile << QStringLiteral("CREATE TRIGGER \"%1_%2\" AFTER %2 ON %1 BEGIN DELETE FROM t; "
                                          "DELETE FROM kids; SELECT RAISE(ABORT, 'Trigger %1 %2'); END")
                               .arg(QLatin1String(table), QLatin1String(event));
        // The schema is written outside DatabaseManager, as a file from another program would
        // bring it.
        test_db::run_as_another_program(path, hostile);

        DatabaseManager db;
        db.open(path);
        MetadataStore& meta = db.metadata();
        if (write == QLatin1String("save query"))
            meta.save_query(QStringLiteral("neu"), QStringLiteral("SELECT a FROM t"));
        else if (write == QLatin1String("replace query"))
            meta.save_query(QStringLiteral("alt"), QStringLiteral("SELECT 2 AS x"));
        else if (write == QLatin1String("rename query"))
            meta.rename_query(QStringLiteral("alt"), QStringLiteral("neu"));
        else if (write == QLatin1String("delete query"))
            meta.delete_query(QStringLiteral("alt"));
        else if (write == QLatin1String("save import spec"))
            meta.save_import_spec(QStringLiteral("csv"), QStringLiteral("{\"a\": 1}"));
        else if (write == QLatin1String("delete import spec"))
            meta.delete_import_spec(QStringLiteral("csv"));
        else if (write == QLatin1String("save display formats"))
            meta.save_column_display_formats(QStringLiteral("w"), {{QStringLiteral("b"), {3, QStringLiteral("€"), {}}}});
        else if (write == QLatin1String("rename table"))
            rename_table(db, QStringLiteral("w"), QStringLiteral("w2"));
        else
            drop_table(db, QStringLiteral("w"));

        // t and kids keep their rows after every write. Even renaming or deleting the query alt
        // leaves 'alt' in kids, so neither the triggers nor the cascade ran.
        QCOMPARE(test_db::rows_of(db, QStringLiteral("SELECT a FROM t")), QStringList({"1", "2"}));
        QCOMPARE(test_db::rows_of(db, QStringLiteral("SELECT q FROM kids")), QStringList({"alt"}));
        // Keys and triggers are back for everything else.
        QCOMPARE(test_db::scalar(db, QStringLiteral("PRAGMA foreign_keys")), SqlValue(1));
        // A plain SQL insert of 3 goes through the normal path.
        test_db::execute_committed(db, QStringLiteral("INSERT INTO t VALUES (3)"));
        {
            auto tx = db.transaction();
            // This insert of 4 takes the datasheet path: an internal execute inside a manager
            // transaction.
            db.execute_internal(QStringLiteral("INSERT INTO \"t\" (\"a\") VALUES (?)"), {SqlValue(4)});
            tx.commit();
        }
        // Both inserts fired keep, so the learner's own trigger still works outside the program's
        // metadata writes.
        QCOMPARE(test_db::rows_of(db, QStringLiteral("SELECT a FROM log")), QStringList({"3", "4"}));
    }
};

QTEST_GUILESS_MAIN(TestWriteGuards)
#include "test_write_guards.moc"
