#include <QTest>

#include "database/prepared_statement.h"
#include "support/test_db.h"

Q_DECLARE_METATYPE(SqlValue)

class TestPreparedStatement : public QObject {
    Q_OBJECT

    test_db::TempDatabase db;

    sqlite3* raw() const { return db->raw_connection(); }

    // The failure of a DROP of table t on the raw connection, empty when it dropped.
    QString drop_failure()
    {
        try {
            SqlRunner::exec(raw(), QStringLiteral("DROP TABLE t"));
            return QString();
        } catch (const SqliteError& e) {
            return e.message();
        }
    }

    // A statement that stands on the first row of t: it keeps the table locked.
    PreparedStatement reading_t()
    {
        PreparedStatement read(raw(), QStringLiteral("SELECT a FROM t"));
        if (read.step() != SQLITE_ROW)
            qFatal("no row in t");
        return read;
    }

private slots:
    void init()
    {
        db.start(QStringLiteral("kurs.db"));
        test_db::run_sql(*db, {QStringLiteral("CREATE TABLE t (a)"), QStringLiteral("INSERT INTO t VALUES (1), (2)")});
    }
    void cleanup() { db.clear(); }

    // A statement left on a row blocks a DROP; one that an exception carries out of its
    // scope, or whose holder moved on, is finalised and blocks nothing.
    void statement_ends_with_its_holder()
    {
        {
            const PreparedStatement read = reading_t();
            QVERIFY(drop_failure().contains(QLatin1String("locked")));
        }
        try {
            const PreparedStatement read = reading_t();
            throw DatabaseError(QStringLiteral("Fehler beim Lesen"));
        } catch (const DatabaseError&) {
        }
        PreparedStatement kept = reading_t();
        PreparedStatement moved = std::move(kept);
        QVERIFY(kept.is_empty());
        moved = reading_t();  // the statement held before is finalised
        moved.finalize();
        QCOMPARE(drop_failure(), QString());
    }

    void failure_to_prepare_throws_sqlite_message()
    {
        try {
            PreparedStatement broken(raw(), QStringLiteral("SELECT * FROM missing"));
            QFAIL("prepared");
        } catch (const SqliteError& e) {
            QCOMPARE(e.code(), SQLITE_ERROR);
            QCOMPARE(e.message(), QStringLiteral("no such table: missing"));
        }
    }

    void empty_values_stay_empty()
    {
        QFETCH(SqlValue, value);
        QFETCH(QString, type);
        for (const bool borrowed : {false, true}) {
            PreparedStatement read(raw(), QStringLiteral("SELECT typeof(?)"));
            QByteArray buffer;
            QCOMPARE(read.bind_value(1, value, borrowed ? &buffer : nullptr), SQLITE_OK);
            QCOMPARE(read.step(), SQLITE_ROW);
            QCOMPARE(read.column_text(0), type);
        }
    }
    void empty_values_stay_empty_data()
    {
        QTest::addColumn<SqlValue>("value");
        QTest::addColumn<QString>("type");
        QTest::newRow("text") << SqlValue(QString()) << QStringLiteral("text");
        QTest::newRow("blob") << SqlValue(QByteArray()) << QStringLiteral("blob");
        QTest::newRow("null") << SqlValue() << QStringLiteral("null");
    }
};

QTEST_GUILESS_MAIN(TestPreparedStatement)
#include "test_prepared_statement.moc"
