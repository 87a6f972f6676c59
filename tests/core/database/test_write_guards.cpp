#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

#include "database/connection.h"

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
        db.save_query(QStringLiteral("alle"), QStringLiteral("SELECT x FROM t"));
        const auto view_exists = [&db] {
            return db.fetch_one_internal(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = '__view_alle'"))
                .has_value();
        };
        const auto deny_view_drops = [](void*, int action, const char*, const char*, const char*, const char*) {
            return action == SQLITE_DROP_VIEW ? SQLITE_DENY : SQLITE_OK;
        };
        sqlite3_set_authorizer(db.raw_connection(), deny_view_drops, nullptr);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, db.delete_query(QStringLiteral("alle")));
        sqlite3_set_authorizer(db.raw_connection(), nullptr, nullptr);
        QVERIFY(!db.in_transaction());
        QCOMPARE(db.get_saved_queries().size(), size_t(1));
        QVERIFY(view_exists());

        db.delete_query(QStringLiteral("alle"));
        QVERIFY(db.get_saved_queries().empty());
        QVERIFY(!view_exists());
    }
};

QTEST_GUILESS_MAIN(TestWriteGuards)
#include "test_write_guards.moc"
