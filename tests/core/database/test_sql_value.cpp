/*
 * Data-driven checks of the value helpers in sql_value.h. Each *_data slot builds a table with
 * QTest::addColumn and newRow, and QtTest runs the paired slot once per row, with QFETCH reading
 * the columns by the names and types they were declared with. The rows pin down how reals are
 * written as text, null versus empty text, integer conversion that saturates at the qint64 limits,
 * sign handling when parsing numbers, Python-style quoting and display rounding.
 */
#include <QTest>
#include <cmath>
#include <limits>

#include "database/sql_value.h"

// Registering SqlValue as a metatype lets it serve as a column type for addColumn and QFETCH
// below.
Q_DECLARE_METATYPE(SqlValue)

class TestSqlValue : public QObject {
    Q_OBJECT
private slots:
    void real_text_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 3.0 << "3.0";
        QTest::newRow("fraction") << 3.14 << "3.14";
        QTest::newRow("tenth") << 0.1 << "0.1";
        // 0.1 + 0.2 is not exactly 0.3 in binary, so the expected text carries the extra digits
        // that tell it apart from 0.3 rather than a rounded form.
        QTest::newRow("sum") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("small-positional") << 0.0001 << "0.0001";
        // The pairs mark where the format switches: 0.0001 stays positional while 0.00001 turns
        // exponential with a two-digit exponent, and 1e15 stays positional while 1e16 does not.
        QTest::newRow("small-exp") << 0.00001 << "1e-05";
        QTest::newRow("big-positional") << 1e15 << "1000000000000000.0";
        QTest::newRow("big-exp") << 1e16 << "1e+16";
        QTest::newRow("big-exp-digits") << 1.5e17 << "1.5e+17";
        QTest::newRow("negative") << -2.5 << "-2.5";
        QTest::newRow("tiny") << 1.234e-300 << "1.234e-300";
        // Whole values keep a trailing ".0", zero included, so the text still reads as a real.
        QTest::newRow("zero") << 0.0 << "0.0";
    }
    void real_text()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        // The leading :: selects the free function, not this slot of the same name.
        QCOMPARE(::real_text(value), text);
    }

    void value_text_keeps_null_and_empty_apart()
    {
        QVERIFY(SqlValue().is_null());
        // A null QString still makes a text value; only the default-constructed SqlValue is SQL
        // NULL.
        QVERIFY(!SqlValue(QString()).is_null());
        QVERIFY(SqlValue("").is_text());
        QCOMPARE(value_text(SqlValue(42)), QStringLiteral("42"));
        // A blob is written as b'...' with the printable byte kept and the control byte escaped as
        // \x01.
        QCOMPARE(value_text(SqlValue(QByteArray("a\x01", 2))), QStringLiteral("b'a\\x01'"));
    }

    void conversions_stay_in_range_data()
    {
        QTest::addColumn<SqlValue>("value");
        QTest::addColumn<qint64>("integer");
        // Reals are truncated toward zero: 2.9 gives 2 and -2.9 gives -2.
        QTest::newRow("real") << SqlValue(2.9) << qint64(2);
        QTest::newRow("negative real") << SqlValue(-2.9) << qint64(-2);
        // Reals outside the qint64 range clamp to its max or min instead of overflowing, and NaN
        // gives 0.
        QTest::newRow("huge real") << SqlValue(1e300) << std::numeric_limits<qint64>::max();
        QTest::newRow("huge negative real") << SqlValue(-1e300) << std::numeric_limits<qint64>::min();
        QTest::newRow("nan") << SqlValue(std::nan("")) << qint64(0);
        // Text is read as a number first, so "1e300" clamps like the real, and the spaces around "
        // 42 " are ignored.
        QTest::newRow("huge real text") << SqlValue("1e300") << std::numeric_limits<qint64>::max();
        QTest::newRow("integer text") << SqlValue(" 42 ") << qint64(42);
    }
    void conversions_stay_in_range()
    {
        QFETCH(SqlValue, value);
        QFETCH(qint64, integer);
        QCOMPARE(value.to_int(), integer);
    }

    void number_parsing_takes_one_sign_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("integer");
        QTest::addColumn<bool>("real");
        QTest::newRow("plain") << "12" << true << true;
        QTest::newRow("plus") << "+12" << true << true;
        QTest::newRow("minus") << "-12" << true << true;
        // "1.5" is a real but not an integer, which is why both parsers are checked separately.
        QTest::newRow("fraction") << "1.5" << false << true;
        // At most one leading sign is accepted. A second sign of either kind, a decimal comma, or
        // text of only spaces is rejected by both parsers.
        QTest::newRow("plus minus") << "+-12" << false << false;
        QTest::newRow("plus plus") << "++12" << false << false;
        QTest::newRow("decimal comma") << "1,5" << false << false;
        QTest::newRow("empty") << " " << false << false;
    }
    void number_parsing_takes_one_sign()
    {
        QFETCH(QString, text);
        QFETCH(bool, integer);
        QFETCH(bool, real);
        qint64 i = 0;
        double d = 0;
        QCOMPARE(parse_int_text(text, &i), integer);
        QCOMPARE(parse_real_text(text, &d), real);
    }

    void py_repr_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("plain") << "abc" << "'abc'";
        // Quoting follows Python's repr: single quotes by default, double quotes when the text
        // holds a single quote and no double quote, and an escaped single quote when it holds
        // both.
        QTest::newRow("single") << "O'Brien" << "\"O'Brien\"";
        QTest::newRow("both") << "a'b\"c" << "'a\\'b\"c'";
        QTest::newRow("newline") << "a\nb" << "'a\\nb'";
        QTest::newRow("backslash") << "a\\b" << "'a\\\\b'";
        // The C0 control, DEL and the C1 control U+0085 are escaped as \x.., while the no-break
        // space U+00A0 counts as printable and stays literal.
        QTest::newRow("control characters") << QString::fromUtf8("a\x01\x7f\u0085\u00a0b") << QString::fromUtf8("'a\\x01\\x7f\\x85\u00a0b'");
    }
    void py_repr()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(::py_repr(in), out);
    }

    void display_rounding_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("text");
        // Rounding is half to even on the stored binary value. 2.5 goes to 2, and 2.675 is stored
        // just below the tie, so it goes to 2.67.
        QTest::newRow("tie to even") << 2.5 << 0 << "2";
        QTest::newRow("binary value below tie") << 2.675 << 2 << "2.67";
        // Negative digit counts round to the left of the point. 1250.5 to hundreds is 1300, and
        // -9999 to thousands carries into a fifth digit, giving -10000.
        QTest::newRow("hundreds") << 1250.5 << -2 << "1300";
        QTest::newRow("carry") << -9999.0 << -3 << "-10000";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 2 << "inf";
    }
    void display_rounding()
    {
        QFETCH(double, value);
        QFETCH(int, digits);
        QFETCH(QString, text);
        QCOMPARE(display_rounded_text(value, digits), text);
    }
};

// The macro builds a main that runs every private slot without a GUI application. The moc include
// supplies meta-object code for a Q_OBJECT class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSqlValue)
#include "test_sql_value.moc"
