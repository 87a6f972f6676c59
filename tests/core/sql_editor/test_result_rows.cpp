/*
 * Checks ResultRowStore, a store of result rows with a fixed column count that is filled by
 * append, append_from or truncate and read back by cell, by row or through a reader callable.
 * Single values of every kind round-trip with type, text, bytes and sign of zero intact; thousands
 * of mixed rows keep their values; pages loaded from a Cursor stop at a row count or at the
 * store's byte limit, after which full() and full_note() report it. value_for derives each value
 * from its row number, so a test can recompute what it wrote and compare it with what it reads.
 */
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "database/connection.h"
#include "sql_editor/result_rows.h"

// Lets SqlValue serve as a QTest data column.
Q_DECLARE_METATYPE(SqlValue)

namespace {

// A value of each kind for row `i`, of sizes that cross the chunk limits now and then.
SqlValue value_for(int i)
{
    // The six kinds cycle with i % 6: null, integer, real, text, blob, and a mostly empty text.
    switch (i % 6) {
    case 0: return SqlValue();
    // Example: i = 1 gives 1000003 - 500000000000 = -499998999997, so values are negative for
    // small i and grow past 32 bits.
    case 1: return SqlValue(qint64(i) * 1000003 - 500000000000LL);
    case 2: return SqlValue(i / 7.0);
    // The text mixes multi-byte characters, one outside the BMP, and ends in a NUL character.
    case 3: return SqlValue(QStringLiteral("Zeile %1 ä€😀").arg(i) + QChar(0));
    // The blob has i % 5 bytes of value char(i): i = 4 gives four bytes, i = 10 an empty blob.
    case 4: return SqlValue(QByteArray(i % 5, char(i)));
    default:
        // Now and then a value larger than a shared chunk takes.
        return SqlValue(i % 1000 == 5 ? QString(70000 + i, u'ß') : QString());
    }
}

}  // namespace

class TestResultRows : public QObject {
    Q_OBJECT

private slots:
    void values_read_back_as_appended_data()
    {
        QTest::addColumn<SqlValue>("value");
        QTest::newRow("null") << SqlValue();
        // Written as -max - 1 because the literal 9223372036854775808 does not fit in qint64.
        QTest::newRow("smallest integer") << SqlValue(qint64(-9223372036854775807LL - 1));
        QTest::newRow("largest integer") << SqlValue(qint64(9223372036854775807LL));
        // -0.0 compares equal to 0.0, so its sign is checked separately with signbit below.
        QTest::newRow("negative zero") << SqlValue(-0.0);
        QTest::newRow("real") << SqlValue(0.1);
        QTest::newRow("empty text") << SqlValue(QString(""));
        QTest::newRow("text with NUL and non-BMP") << SqlValue(QStringLiteral("a") + QChar(0) + QStringLiteral("😀ß"));
        QTest::newRow("large text") << SqlValue(QString(200000, u'€'));
        // The leading U+FEFF characters must come back as stored, not be dropped as a byte-order
        // mark.
        QTest::newRow("text starting with U+FEFF") << SqlValue(QString(2, QChar(0xFEFF)) + QStringLiteral("x"));
        QTest::newRow("empty blob") << SqlValue(QByteArray());
        QTest::newRow("blob") << SqlValue(QByteArray("\x00\xff\x80", 3));
        QTest::newRow("large blob") << SqlValue(QByteArray(100000, '\x7f'));
    }
    void values_read_back_as_appended()
    {
        QFETCH(SqlValue, value);
        // The second column holds 1 so the check also shows that a large or odd first value does
        // not disturb its neighbour cell.
        ResultRowStore store(2);
        store.append({value, SqlValue(1)});
        QCOMPARE(store.size(), size_t(1));
        QCOMPARE(store.type(0, 0), value.type());
        QCOMPARE(store.value(0, 0), value);
        QCOMPARE(store.text(0, 0), value_text(value));
        // For text, bytes() gives the UTF-8 encoding of the value.
        if (value.is_text()) QCOMPARE(store.bytes(0, 0), std::string_view(value.to_text().toUtf8().toStdString()));
        // For blobs only the length of bytes() is compared.
        if (value.is_blob()) QCOMPARE(store.bytes(0, 0).size(), size_t(value.to_blob().size()));
        if (value.is_real()) QCOMPARE(std::signbit(store.real(0, 0)), std::signbit(value.to_double()));
        QCOMPARE(store.integer(0, 1), qint64(1));
    }

    // Many rows cross the chunks of cells and bytes; every value stays where it was put,
    // and the reader gives the rows in order.
    void many_rows_keep_their_values_across_chunks()
    {
        constexpr int ROWS = 20000;
        ResultRowStore store(3);
        std::vector<std::vector<SqlValue>> page;
        for (int i = 0; i < ROWS; ++i) {
            page.push_back({value_for(i), SqlValue(qint64(i)), value_for(i + 3)});
            if (page.size() == 5000) {
                store.append(page);
                page.clear();
            }
        }
        // 20000 is a multiple of 5000, so this final append gets an empty page and must add
        // nothing.
        store.append(page);
        QCOMPARE(store.size(), size_t(ROWS));
        for (int i = 0; i < ROWS; ++i) {
            QCOMPARE(store.value(size_t(i), 0), value_for(i));
            QCOMPARE(store.integer(size_t(i), 1), qint64(i));
            QCOMPARE(store.value(size_t(i), 2), value_for(i + 3));
        }
        // The reader fills the vector with the next row and returns false once all rows are read.
        const ResultRowStore::Reader next = store.reader();
        std::vector<SqlValue> row;
        int read = 0;
        while (next(row)) {
            QCOMPARE(row.size(), size_t(3));
            QCOMPARE(row[1], SqlValue(qint64(read)));
            ++read;
        }
        QCOMPARE(read, ROWS);
        // It keeps returning false after the end.
        QVERIFY(!next(row));
    }

    // Rows read straight from a statement, page by page as the editor loads them, hold the
    // same values as the cursor's rows; the count of a page ends at the last row.
    void rows_from_a_cursor_hold_its_values()
    {
        // 12001 rows, so the last of three pages holds only 2001.
        constexpr int ROWS = 12001;
        QTemporaryDir dir;
        DatabaseManager db;
        db.create(dir.filePath(QStringLiteral("rows.db")));
        db.execute(QStringLiteral("CREATE TABLE t (v, i INTEGER)"));
        for (int i = 0; i < ROWS; ++i)
            db.execute(QStringLiteral("INSERT INTO t VALUES (?, ?)"), {value_for(i), SqlValue(qint64(i))});
        db.commit();
        const QString query = QStringLiteral("SELECT v, i, v FROM t ORDER BY i");
        // The expected rows come from a separate cursor over the same query.
        const std::vector<Row> expected = db.execute(query).fetchall();
        Cursor cursor = db.execute(query);
        ResultRowStore store(3);
        std::vector<size_t> pages;
        bool more = true;
        while (more) {
            // append_from reads at most 5000 rows and returns how many it added.
            pages.push_back(store.append_from(cursor, 5000));
            more = cursor.has_next();
        }
        QCOMPARE(pages, (std::vector<size_t>{5000, 5000, 2001}));
        // Reading the last row closes the cursor, and a further call adds nothing.
        QVERIFY(cursor.is_closed());
        QCOMPARE(store.append_from(cursor, 5000), size_t(0));
        QCOMPARE(store.size(), expected.size());
        for (size_t r = 0; r < expected.size(); ++r)
            for (int c = 0; c < 3; ++c) QCOMPARE(store.value(r, c), expected[r][c]);
    }

    // A store stops reading once its rows hold its byte limit, whatever the row count asked
    // for, and leaves the cursor on the next row: rows of 1 MB and rows of a few bytes.
    void loading_stops_at_the_byte_limit_data()
    {
        QTest::addColumn<int>("value_bytes");
        QTest::addColumn<qint64>("limit");
        QTest::newRow("values of 1 MB") << (1 << 20) << qint64(8) * (1 << 20);
        QTest::newRow("values of 10 bytes") << 10 << qint64(40000);
        // A 5000-byte row already exceeds the 100-byte limit, so exactly one row is loaded.
        QTest::newRow("one row over the limit") << 5000 << qint64(100);
    }
    void loading_stops_at_the_byte_limit()
    {
        QFETCH(int, value_bytes);
        QFETCH(qint64, limit);
        QTemporaryDir dir;
        DatabaseManager db;
        db.create(dir.filePath(QStringLiteral("rows.db")));
        // The recursive query yields 20000 rows, each i from 1 and a zero blob of value_bytes.
        Cursor cursor = db.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                                  "WHERE i < 20000) SELECT i, zeroblob(?) FROM n"),
                                   {SqlValue(qint64(value_bytes))});
        ResultRowStore store(2, size_t(limit));
        const size_t loaded = store.append_from(cursor, 5000);
        QVERIFY(store.full());
        QCOMPARE(loaded, store.size());
        QVERIFY2(loaded < 5000, qPrintable(QString::number(loaded)));
        // Not more than one row past the limit.
        const size_t row_bytes = size_t(value_bytes) + 26;
        QVERIFY2(loaded * row_bytes >= size_t(limit) && (loaded - 1) * row_bytes < size_t(limit),
                 qPrintable(QString::number(loaded)));
        QCOMPARE(store.append_from(cursor, 5000), size_t(0));
        // i starts at 1, so the cursor's next row is loaded + 1, showing that no row was consumed
        // and lost.
        QCOMPARE(cursor.fetchone()->values()[0], SqlValue(qint64(loaded + 1)));
        QCOMPARE(store.value(loaded - 1, 0), SqlValue(qint64(loaded)));
        // The note uses the singular when only one row was loaded.
        const QString shown = loaded == 1 ? QStringLiteral("wird die erste Zeile")
                                          : QStringLiteral("werden die ersten %1 Zeilen").arg(loaded);
        QVERIFY2(store.full_note().startsWith(QStringLiteral("Das Ergebnis ist zu groß, um es ganz zu laden: Angezeigt ")
                                              + shown),
                 qPrintable(store.full_note()));
    }

    // Taking back the rows of a failed page keeps the others, also at a chunk's edge, and
    // rows appended after it read back right.
    void truncate_keeps_the_first_rows_data()
    {
        QTest::addColumn<int>("keep");
        QTest::newRow("none") << 0;
        QTest::newRow("inside the first chunk") << 100;
        QTest::newRow("at a chunk's edge") << 4096;
        QTest::newRow("after it") << 4097;
        QTest::newRow("all") << 9000;
    }
    void truncate_keeps_the_first_rows()
    {
        QFETCH(int, keep);
        ResultRowStore store(2);
        for (int i = 0; i < 9000; ++i) store.append({value_for(i), SqlValue(qint64(i))});
        store.truncate(size_t(keep));
        QCOMPARE(store.size(), size_t(keep));
        // The row at index keep is gone and reads as null.
        QVERIFY(store.is_null(size_t(keep), 1));
        // New rows use value_for(i + 1) and -i, so any stale data left behind by truncate would
        // show as a mismatch.
        for (int i = keep; i < keep + 5000; ++i) store.append({value_for(i + 1), SqlValue(qint64(-i))});
        QCOMPARE(store.size(), size_t(keep + 5000));
        for (int i = 0; i < keep + 5000; ++i) {
            const bool kept = i < keep;
            QCOMPARE(store.value(size_t(i), 0), kept ? value_for(i) : value_for(i + 1));
            QCOMPARE(store.integer(size_t(i), 1), kept ? qint64(i) : qint64(-i));
        }
    }

    void short_rows_are_padded_and_outside_reads_null()
    {
        ResultRowStore store(3);
        // A row shorter than the column count is padded with nulls, and a longer one is cut to
        // three values.
        store.append({SqlValue(1)});
        store.append({SqlValue(1), SqlValue(2), SqlValue(3), SqlValue(4)});
        QCOMPARE(store.row(0), (std::vector<SqlValue>{SqlValue(1), SqlValue(), SqlValue()}));
        QCOMPARE(store.row(1), (std::vector<SqlValue>{SqlValue(1), SqlValue(2), SqlValue(3)}));
        // Reads past the last row, past the last column or at a negative column all give null.
        QVERIFY(store.is_null(2, 0));
        QVERIFY(store.is_null(0, 3));
        QVERIFY(store.is_null(0, -1));
        // bytes() of an integer cell is empty.
        QCOMPARE(store.bytes(0, 0).size(), size_t(0));
    }
};

QTEST_GUILESS_MAIN(TestResultRows)
#include "test_result_rows.moc"
