/*
 * Table-driven checks of German number display. display_count groups thousands with dots, and
 * display_ms uses a decimal comma and rounds to one digit.
 */
#include <QTest>

#include "common/number_display.h"

class TestNumberDisplay : public QObject {
    Q_OBJECT
private slots:
    void counts_in_german_groups_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("shown");
        QTest::newRow("zero") << qint64(0) << "0";
        QTest::newRow("below a thousand") << qint64(999) << "999";
        QTest::newRow("thousand") << qint64(1000) << "1.000";
        QTest::newRow("millions") << qint64(12345678) << "12.345.678";
    }
    void counts_in_german_groups()
    {
        QFETCH(qint64, count);
        QFETCH(QString, shown);
        QCOMPARE(display_count(count), shown);
    }

    // 12.34 gives "12,3" and 12345.67 gives "12.345,7". A whole value still shows ",0", and a
    // value below one keeps its leading zero.
    void run_times_in_german_notation_data()
    {
        QTest::addColumn<double>("ms");
        QTest::addColumn<QString>("shown");
        QTest::newRow("small") << 12.34 << "12,3";
        QTest::newRow("below one") << 0.4 << "0,4";
        QTest::newRow("whole") << 3.0 << "3,0";
        QTest::newRow("long") << 12345.67 << "12.345,7";
    }
    void run_times_in_german_notation()
    {
        QFETCH(double, ms);
        QFETCH(QString, shown);
        QCOMPARE(display_ms(ms), shown);
    }
};

QTEST_GUILESS_MAIN(TestNumberDisplay)
#include "test_number_display.moc"
