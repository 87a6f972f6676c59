#include <QTest>
#include <cmath>

#include "sql_editor/result_rows.h"

Q_DECLARE_METATYPE(SqlValue)

namespace {

// A value of each kind for row `i`, of sizes that cross the chunk limits now and then.
SqlValue value_for(int i)
{
    switch (i % 6) {
    case 0: return SqlValue();
    case 1: return SqlValue(qint64(i) * 1000003 - 500000000000LL);
    case 2: return SqlValue(i / 7.0);
    case 3: return SqlValue(QStringLiteral("Zeile %1 ä€😀").arg(i) + QChar(0));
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
        QTest::newRow("smallest integer") << SqlValue(qint64(-9223372036854775807LL - 1));
        QTest::newRow("largest integer") << SqlValue(qint64(9223372036854775807LL));
        QTest::newRow("negative zero") << SqlValue(-0.0);
        QTest::newRow("real") << SqlValue(0.1);
        QTest::newRow("empty text") << SqlValue(QString(""));
        QTest::newRow("text with NUL and non-BMP") << SqlValue(QStringLiteral("a") + QChar(0) + QStringLiteral("😀ß"));
        QTest::newRow("large text") << SqlValue(QString(200000, u'€'));
        QTest::newRow("empty blob") << SqlValue(QByteArray());
        QTest::newRow("blob") << SqlValue(QByteArray("\x00\xff\x80", 3));
        QTest::newRow("large blob") << SqlValue(QByteArray(100000, '\x7f'));
    }
    void values_read_back_as_appended()
    {
        QFETCH(SqlValue, value);
        ResultRowStore store(2);
        store.append({value, SqlValue(1)});
        QCOMPARE(store.size(), size_t(1));
        QCOMPARE(store.type(0, 0), value.type());
        QCOMPARE(store.value(0, 0), value);
        QCOMPARE(store.text(0, 0), value_text(value));
        if (value.is_text()) QCOMPARE(store.bytes(0, 0), std::string_view(value.to_text().toUtf8().toStdString()));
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
        store.append(page);
        QCOMPARE(store.size(), size_t(ROWS));
        for (int i = 0; i < ROWS; ++i) {
            QCOMPARE(store.value(size_t(i), 0), value_for(i));
            QCOMPARE(store.integer(size_t(i), 1), qint64(i));
            QCOMPARE(store.value(size_t(i), 2), value_for(i + 3));
        }
        const ResultRowStore::Reader next = store.reader();
        std::vector<SqlValue> row;
        int read = 0;
        while (next(row)) {
            QCOMPARE(row.size(), size_t(3));
            QCOMPARE(row[1], SqlValue(qint64(read)));
            ++read;
        }
        QCOMPARE(read, ROWS);
        QVERIFY(!next(row));
    }

    void short_rows_are_padded_and_outside_reads_null()
    {
        ResultRowStore store(3);
        store.append({SqlValue(1)});
        store.append({SqlValue(1), SqlValue(2), SqlValue(3), SqlValue(4)});
        QCOMPARE(store.row(0), (std::vector<SqlValue>{SqlValue(1), SqlValue(), SqlValue()}));
        QCOMPARE(store.row(1), (std::vector<SqlValue>{SqlValue(1), SqlValue(2), SqlValue(3)}));
        QVERIFY(store.is_null(2, 0));
        QVERIFY(store.is_null(0, 3));
        QVERIFY(store.is_null(0, -1));
        QCOMPARE(store.bytes(0, 0).size(), size_t(0));
    }
};

QTEST_GUILESS_MAIN(TestResultRows)
#include "test_result_rows.moc"
