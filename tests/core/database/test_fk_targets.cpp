/*
 * Tests referenceable_columns, which lists the columns of a table that a foreign key may name as
 * its parent. The results are checked against hand-written expectations and, column by column,
 * against SQLite itself: sqlite_accepts creates a probe child table referencing the column and
 * inserts a row to see whether SQLite reports a foreign key mismatch. Each test gets a fresh
 * temporary database from init, and cleanup discards it.
 */
#include <QTest>

#include "database/connection.h"
#include "database/fk_targets.h"
#include "support/test_db.h"

class TestFkTargets : public QObject {
    Q_OBJECT

    test_db::TempDatabase _db;

    // Whether SQLite itself accepts `column` of `table` as the parent of a foreign key:
    // a write into a child that references it fails with "foreign key mismatch" otherwise.
    bool sqlite_accepts(const QString& table, const QString& column)
    {
        sqlite3* c = _db->raw_connection();
        // With foreign key checks off, SQLite would not look at the parent and the probe could not
        // fail.
        SqlRunner::exec(c, QStringLiteral("PRAGMA foreign_keys = ON"));
        // Both names are quoted, so tables and columns with blanks, quotes or other symbols work.
        SqlRunner::exec(c, QStringLiteral("CREATE TABLE probe (r REFERENCES %1(%2))")
                               .arg(quote_identifier(table), quote_identifier(column)));
        bool accepted = true;
        try {
            // A null child value needs no parent row, so the insert can fail only when the parent
            // column itself is unusable.
            SqlRunner::exec(c, QStringLiteral("INSERT INTO probe VALUES (NULL)"));
        } catch (const SqliteError& e) {
            // Errors other than a mismatch are rethrown, so they fail the test instead of counting
            // as a rejection.
            if (!e.message().contains(QLatin1String("foreign key mismatch")))
                throw;
            accepted = false;
        }
        _db->rollback();
        SqlRunner::exec(c, QStringLiteral("DROP TABLE probe"));
        return accepted;
    }

private slots:
    void init() { _db.create(); }
    void cleanup() { _db.reset(); }

    void columns_a_key_may_reference_data()
    {
        QTest::addColumn<QStringList>("schema");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("rowid alias") << QStringList{"CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT)"} << "t"
                                     << QStringList{"id"};
        QTest::newRow("rowid alias written as table constraint")
            << QStringList{"CREATE TABLE t (a TEXT, id INTEGER, PRIMARY KEY (id))"} << "t" << QStringList{"id"};
        // DESC stops k from being a rowid alias, but the primary key index still makes it a
        // target.
        QTest::newRow("INTEGER PRIMARY KEY DESC, no alias but indexed")
            << QStringList{"CREATE TABLE d (k INTEGER PRIMARY KEY DESC, v)"} << "d" << QStringList{"k"};
        QTest::newRow("one-column text key, WITHOUT ROWID")
            << QStringList{"CREATE TABLE t (a, code TEXT PRIMARY KEY, b) WITHOUT ROWID"} << "t" << QStringList{"code"};
        // A composite key is unique only as a pair, so neither of its columns qualifies alone.
        QTest::newRow("composite key: no member")
            << QStringList{"CREATE TABLE t (a INTEGER, b TEXT, c, PRIMARY KEY (a, b))"} << "t" << QStringList{};
        // The expected order follows the table's columns: x comes before u although its index is
        // created later. The pair (m, n) and the plain index on n add nothing.
        QTest::newRow("unique constraint, unique index, in column order")
            << QStringList{"CREATE TABLE t (id INTEGER PRIMARY KEY, x, u TEXT UNIQUE, m, n, UNIQUE (m, n))",
                           "CREATE UNIQUE INDEX ix ON t (x)", "CREATE INDEX plain ON t (n)"}
            << "t" << QStringList{"id", "x", "u"};
        // c DESC still counts, but a partial index on a and an expression index on b do not.
        QTest::newRow("partial and expression indexes are no targets")
            << QStringList{"CREATE TABLE t (a, b, c)", "CREATE UNIQUE INDEX ia ON t (a) WHERE a > 0",
                           "CREATE UNIQUE INDEX ib ON t (lower(b))", "CREATE UNIQUE INDEX ic ON t (c DESC)"}
            << "t" << QStringList{"c"};
        // A NOCASE index on the binary column a and the NOCASE primary key on k do not count; n
        // has NOCASE as its own collation, and BINARY is b's own.
        QTest::newRow("index collation must be the column's own")
            << QStringList{"CREATE TABLE t (a TEXT, n TEXT COLLATE NOCASE UNIQUE, b TEXT, k TEXT, PRIMARY KEY (k COLLATE NOCASE))",
                           "CREATE UNIQUE INDEX ia ON t (a COLLATE NOCASE)",
                           "CREATE UNIQUE INDEX ib ON t (b COLLATE BINARY)"}
            << "t" << QStringList{"n", "b"};
        QTest::newRow("names that need quoting")
            << QStringList{"CREATE TABLE \"Mein \"\"Raum\"\" 🚀\" (\"Nr. 1\" INTEGER PRIMARY KEY, \"it's\" TEXT UNIQUE)"}
            << "Mein \"Raum\" 🚀" << QStringList{"Nr. 1", "it's"};
        // Looked up ignoring case, but the column is returned as it is stored.
        QTest::newRow("table name in other letter case")
            << QStringList{"CREATE TABLE Kunden (KundenID INTEGER PRIMARY KEY)"} << "kunden" << QStringList{"KundenID"};
        QTest::newRow("view")
            << QStringList{"CREATE TABLE t (id INTEGER PRIMARY KEY)", "CREATE VIEW v AS SELECT id FROM t"} << "v"
            << QStringList{};
        // A missing table gives an empty list, not an error.
        QTest::newRow("missing table") << QStringList{} << "fehlt" << QStringList{};
    }
    void columns_a_key_may_reference()
    {
        QFETCH(QStringList, schema);
        QFETCH(QString, table);
        QFETCH(QStringList, expected);
        test_db::run_sql(*_db, schema);
        const QStringList got = referenceable_columns(*_db, table);
        QCOMPARE(got, expected);
        // The answer agrees with SQLite's own rule for every column of the table.
        const auto columns = _db->fetch_all(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table});
        for (const Row& r : columns) {
            const QString column = r[0].to_text();
            // The column name is shown if SQLite and referenceable_columns disagree on it.
            QVERIFY2(sqlite_accepts(table, column) == got.contains(column), qPrintable(column));
        }
    }

    void closed_database_is_an_error()
    {
        DatabaseManager closed;
        // 25 is the length of "Keine Datenbank geöffnet.", so any text after that sentence is
        // ignored.
        QCOMPARE(test_db::message_of([&] { referenceable_columns(closed, QStringLiteral("t")); }).left(25),
                 QStringLiteral("Keine Datenbank geöffnet."));
    }
};

QTEST_GUILESS_MAIN(TestFkTargets)
#include "test_fk_targets.moc"
