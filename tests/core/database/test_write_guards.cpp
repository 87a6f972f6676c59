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
};

QTEST_GUILESS_MAIN(TestWriteGuards)
#include "test_write_guards.moc"
