/*
 * Tests create_table_from_rows against a temporary database that is started before each slot and
 * cleared after it. The function must keep each value's storage type and the row order. When it
 * fails, it must leave neither the table nor an open transaction. It must refuse to run while the
 * connection holds an uncommitted write.
 */
#include <QTest>

#include "database/table_from_rows.h"
#include "support/test_db.h"

class TestTableFromRows : public QObject {
    Q_OBJECT

    test_db::TempDatabase db;

    bool exists(const QString& name)
    {
        // The count over sqlite_master is 1 when a schema object of any type has exactly this
        // name.
        return test_db::scalar(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name = ?", {name}).to_int() == 1;
    }

private slots:
    // Starting and clearing around every slot gives each test its own fresh database file.
    void init() { db.start(QStringLiteral("kurs.db")); }
    void cleanup() { db.clear(); }

    void values_keep_their_types()
    {
        const std::vector<std::vector<SqlValue>> rows = {
            {SqlValue("Anna"), SqlValue(3), SqlValue(2.5), SqlValue(QByteArray("\x00\x01", 2))},
            {SqlValue(""), SqlValue(), SqlValue(1e16), SqlValue("12")},
            {SqlValue("kurz")},  // a short row is filled with NULL
        };
        create_table_from_rows(*db, QStringLiteral("Ergebnis \"1\""), {"Name", "COUNT(*)", "x", "y"}, rows);
        QVERIFY(!db->in_transaction());
        const std::vector<Row> info = db->fetch_all(QStringLiteral("PRAGMA table_info(\"Ergebnis \"\"1\"\"\")"));
        QStringList names, types;
        for (const Row& r : info) {
            names << r["name"].to_text();
            types << r["type"].to_text();
        }
        QCOMPARE(names, (QStringList{"Name", "COUNT(*)", "x", "y"}));
        // Every declared type is empty, so the columns have no affinity and each value keeps its
        // own storage class: "12" stays text and 1e16 stays real.
        QCOMPARE(types, (QStringList{"", "", "", ""}));
        const std::vector<Row> back = db->fetch_all(
            QStringLiteral("SELECT typeof(Name), typeof(\"COUNT(*)\"), typeof(x), typeof(y), y FROM \"Ergebnis \"\"1\"\"\" "
                           "ORDER BY rowid"));
        QCOMPARE(back.size(), size_t(3));
        QCOMPARE(back[0][3].to_text(), QStringLiteral("blob"));
        QCOMPARE(back[1][0].to_text(), QStringLiteral("text"));
        QCOMPARE(back[1][1].to_text(), QStringLiteral("null"));
        QCOMPARE(back[1][3].to_text(), QStringLiteral("text"));
        QCOMPARE(back[1][4], SqlValue("12"));
        // The third row supplied one value, so its remaining columns read back as NULL.
        QCOMPARE(back[2][2].to_text(), QStringLiteral("null"));
        QCOMPARE(back[0][2].to_text(), QStringLiteral("real"));
    }

    void rows_keep_their_order()
    {
        // Sizes just below, at and above 64, plus 200, each get their own table, and every one
        // must read back in input order.
        for (const int n : {63, 64, 65, 200}) {
            std::vector<std::vector<SqlValue>> rows;
            for (int i = 0; i < n; ++i) rows.push_back({SqlValue(i), SqlValue(QStringLiteral("z%1").arg(i))});
            const QString name = QStringLiteral("t%1").arg(n);
            create_table_from_rows(*db, name, {"i", "s"}, rows);
            const std::vector<Row> back = db->fetch_all(QStringLiteral("SELECT i, s FROM %1 ORDER BY rowid").arg(name));
            QCOMPARE(back.size(), size_t(n));
            for (int i = 0; i < n; ++i) {
                QCOMPARE(back[size_t(i)][0], SqlValue(i));
                QCOMPARE(back[size_t(i)][1], SqlValue(QStringLiteral("z%1").arg(i)));
            }
        }
    }

    void failures_leave_no_table_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<bool>("interrupt");
        // A duplicate column and a name beginning with sqlite_ fail on creation. The third row
        // instead fails later, when the progress callback throws.
        QTest::newRow("duplicate column") << "doppelt" << QStringList{"a", "a"} << false;
        QTest::newRow("reserved name") << "sqlite_ergebnis" << QStringList{"a"} << false;
        QTest::newRow("failure between rows") << "halb" << QStringList{"a"} << true;
    }
    void failures_leave_no_table()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, columns);
        QFETCH(bool, interrupt);
        // The 3000 rows of value 1 give the callback a chance to run. Its first call throws,
        // standing in for a user interrupting between rows.
        std::vector<std::vector<SqlValue>> rows(3000, std::vector<SqlValue>(size_t(columns.size()), SqlValue(1)));
        int calls = 0;
        const ProgressCallback progress = [&calls] {
            if (++calls == 1) throw DatabaseError(QStringLiteral("abgebrochen"));
        };
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 create_table_from_rows(*db, name, columns, rows, interrupt ? progress : ProgressCallback()));
        QVERIFY(!db->in_transaction());
        // Whatever the failure, the partly made table is gone and no transaction stays open.
        QVERIFY(!exists(name));
    }

    void refused_while_a_write_is_pending()
    {
        test_db::execute_committed(*db, QStringLiteral("CREATE TABLE t (a)"));
        // execute without commit leaves the insert pending. The refusal must leave that
        // transaction open and untouched, and the test then rolls it back itself.
        db->execute(QStringLiteral("INSERT INTO t VALUES (1)"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, create_table_from_rows(*db, "neu", {"a"}, {{SqlValue(1)}}));
        QVERIFY(db->in_transaction());
        QVERIFY(!exists(QStringLiteral("neu")));
        db->rollback();
    }
};

QTEST_GUILESS_MAIN(TestTableFromRows)
#include "test_table_from_rows.moc"
