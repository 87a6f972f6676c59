/*
 * Tests the import layer: Cell values and their text forms, the rule for missing values, the
 * conversion of text to numbers and dates, the CSV reader with its encodings, chunking and size
 * limits, and the column operations of Frame and Series. The helpers in the anonymous namespace
 * turn a Frame into one comparable string, feed bytes to read_csv through an in-memory QBuffer,
 * return a ReadError as its message, and build UTF-16 bytes by hand. initTestCase sets a German
 * default locale before any test runs, so every later test also checks that parsing does not
 * follow the locale. Most tests are data-driven: a _data slot lists the rows, and the slot of the
 * same name fetches each row and compares.
 */
#include <QBuffer>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "import/frame.h"
#include "support/import_fixtures.h"

// Registers Cell with Qt's meta-type system, so QTest::addColumn<Cell> and QFETCH can carry it in
// the data tables.
Q_DECLARE_METATYPE(Cell)

namespace {

// A Frame as text: the names joined by "|", then one line per row; a missing value is
// "∅", a line break inside a value "⏎".
QString render(const Frame& f)
{
    // The first line is the column names joined. A Frame with no columns and no rows therefore
    // renders as the empty string, which the empty-file rows expect.
    QStringList lines{f.columns().join(u'|')};
    for (qsizetype r = 0; r < f.row_count(); ++r) {
        QStringList cells;
        // Each cell is shown as ∅ when missing, otherwise as its text form with line breaks shown
        // as ⏎, so a value spanning lines stays within its row's line. For example, eins and zwei
        // on two lines render as eins⏎zwei.
        for (const Cell& c : f.row(r))
            cells.append(c.is_missing() ? QStringLiteral("∅") : c.text_form().replace(u'\n', u'⏎'));
        lines.append(cells.join(u'|'));
    }
    return lines.join(u'\n');
}

Frame csv(const QByteArray& bytes, const QString& delimiter = QStringLiteral(";"),
          const QString& encoding = QStringLiteral("utf-8"), std::optional<qsizetype> nrows = std::nullopt,
          bool header = true)
{
    // The QBuffer needs a non-const QByteArray, so it reads a local copy, which lives until
    // read_csv returns. The defaults are a semicolon, UTF-8, no row limit and a header line.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return read_csv(buffer, delimiter, encoding, nrows, header);
}

// Returns the ReadError message, or "<no error>" when nothing is thrown, so that tests compare
// messages as strings. Any other exception type passes through and fails the test.
QString read_error(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ReadError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// Builds UTF-16 bytes one code unit at a time in the chosen byte order, with an optional
// byte-order mark. A character outside the BMP is already two units in the QString, so it comes
// out as a surrogate pair. Example: 'a' in little-endian order without a mark gives 61 00.
QByteArray utf16(const QString& s, bool big_endian, bool bom)
{
    QByteArray out;
    if (bom) out += big_endian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        // hi holds the upper eight bits and lo the lower eight. For the euro sign, 0x20AC, hi is
        // 0x20 and lo is 0xAC.
        const char hi = char(u >> 8), lo = char(u & 0xFF);
        if (big_endian) out += hi, out += lo;
        else out += lo, out += hi;
    }
    return out;
}

}  // namespace

class TestFrame : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Number and date reading must not follow the locale (the program runs under German).
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    // Reals always show a point or an exponent: 3.0 keeps its '.0', while large and small reals
    // switch to an exponent with at least two digits (1e+16, 1e-05). Booleans are capitalised, and
    // date-times show microseconds only when they are not zero.
    void text_form_data()
    {
        QTest::addColumn<Cell>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole real") << Cell::real(3.0) << "3.0";
        QTest::newRow("tenth") << Cell::real(0.1) << "0.1";
        QTest::newRow("large real") << Cell::real(1e16) << "1e+16";
        QTest::newRow("small real") << Cell::real(1e-5) << "1e-05";
        QTest::newRow("negative whole") << Cell::whole(-5) << "-5";
        // A whole beyond the 64-bit range is kept as digits; its text form drops the leading '+'
        // and the zeros.
        QTest::newRow("whole beyond 64 bits") << Cell::whole_digits(QStringLiteral("+000123456789012345678901"))
                                              << "123456789012345678901";
        QTest::newRow("true") << Cell::boolean(true) << "True";
        QTest::newRow("false") << Cell::boolean(false) << "False";
        QTest::newRow("date") << Cell::date(2024, 6, 7) << "2024-06-07";
        QTest::newRow("date-time") << Cell::datetime({2024, 6, 7, 10, 30, 0, 0}) << "2024-06-07 10:30:00";
        QTest::newRow("microseconds") << Cell::datetime({2024, 6, 7, 10, 30, 0, 1}) << "2024-06-07 10:30:00.000001";
    }
    void text_form()
    {
        QFETCH(Cell, value);
        QFETCH(QString, text);
        QCOMPARE(value.text_form(), text);
        // Series stores values in its own compact form, so each row also checks that append and at
        // round-trip the cell and that Series::text_form agrees with Cell::text_form.
        Series s;
        s.append(value);
        QCOMPARE(s.at(0), value);  // kept compactly and read back unchanged
        QCOMPARE(s.text_form(0), text);
    }

    // Empty or blank text counts as missing, including a lone no-break space, and so does a small
    // set of exact words after trimming, as in " NA ". The words are case-sensitive, so NAN, Na
    // and NONE stay text, as do NULL and nat. A real NaN is missing, while zero and false are not.
    void missing_value_rule_data()
    {
        QTest::addColumn<Cell>("value");
        QTest::addColumn<bool>("missing");
        QTest::newRow("missing") << Cell() << true;
        QTest::newRow("empty") << Cell::text(QString()) << true;
        QTest::newRow("two blanks") << Cell::text(QStringLiteral("  ")) << true;
        QTest::newRow("no-break space") << Cell::text(QStringLiteral("\u00a0")) << true;
        for (const char* word : {"nan", "NaN", "NA", "None", "none", " NA "})
            QTest::newRow(word) << Cell::text(QString::fromLatin1(word)) << true;
        for (const char* word : {"NAN", "Na", "NONE", "NULL", "0", "nat"})
            QTest::newRow(word) << Cell::text(QString::fromLatin1(word)) << false;
        QTest::newRow("real NaN") << Cell::real(std::nan("")) << true;
        QTest::newRow("zero") << Cell::whole(0) << false;
        QTest::newRow("false") << Cell::boolean(false) << false;
    }
    void missing_value_rule()
    {
        QFETCH(Cell, value);
        QFETCH(bool, missing);
        // The free function and Series::is_na must agree for every value.
        QCOMPARE(_is_na_val(value), missing);
        Series s;
        s.append(value);
        QCOMPARE(s.is_na(0), missing);
    }

    void to_numeric_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("result");
        // The kinds travel through the table as ints and are compared as ints.
        const int whole = int(CellKind::Whole), big = int(CellKind::BigWhole), real = int(CellKind::Real),
                  none = int(CellKind::Missing);
        // Without the decimal-comma conversion, a single comma still reads as a decimal point, but
        // a point is never a thousands separator. So 1.000 is the real 1.0, and 1.234,56 is not a
        // number at all.
        QTest::newRow("decimal comma") << "1,5" << real << "1.5";
        QTest::newRow("leading zeros") << "007" << whole << "7";
        QTest::newRow("twenty digits") << "12345678901234567890" << big << "12345678901234567890";
        QTest::newRow("negative beyond 64 bits") << "-99999999999999999999" << big << "-99999999999999999999";
        QTest::newRow("lowest 64-bit") << "-9223372036854775808" << whole << "-9223372036854775808";
        // A value without a fractional part becomes Whole even when written with an exponent or a
        // comma (2e3 → 2000, 1,0 → 1). A written point keeps it Real, as in 1.0.
        QTest::newRow("exponent whole") << "2e3" << whole << "2000";
        QTest::newRow("comma whole") << "1,0" << whole << "1";
        QTest::newRow("point stays decimal") << "1.0" << real << "1.0";
        QTest::newRow("no thousands point") << "1.000" << real << "1.0";
        QTest::newRow("thousands and comma") << "1.234,56" << none << "";
        QTest::newRow("word") << "abc" << none << "";
        QTest::newRow("blanks and sign") << " -5 " << whole << "-5";
        QTest::newRow("plus") << "+3" << whole << "3";
        QTest::newRow("minus zero") << "-0" << whole << "0";
        QTest::newRow("point first") << ".5" << real << "0.5";
        QTest::newRow("point last") << "5." << real << "5.0";
        // 1e20 exceeds the largest 64-bit value, about 9.2e18, so it becomes BigWhole with all of
        // its digits.
        QTest::newRow("large exponent whole") << "1e20" << big << "100000000000000000000";
        QTest::newRow("missing word") << "NA" << none << "";
        QTest::newRow("nan") << "nan" << none << "";
        // Non-finite results are missing: the words nan and inf, and 1e999, which overflows a
        // double. An underflow such as 1.5e-999 instead gives the real 0.0.
        QTest::newRow("inf") << "inf" << none << "";
        QTest::newRow("overflow") << "1e999" << none << "";
        QTest::newRow("underflow") << "1.5e-999" << real << "0.0";
        // Only one ASCII sign is accepted. A second sign, a Unicode minus or an inner blank makes
        // the text not a number, while outer blanks are trimmed.
        QTest::newRow("two signs") << "+-1" << none << "";
        QTest::newRow("unicode minus") << "\u22125" << none << "";
        QTest::newRow("inner blank") << "1 000" << none << "";
    }
    void to_numeric()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QString, result);
        const Cell value = to_numeric_value(Cell::text(text));
        QCOMPARE(int(value.kind()), kind);
        // A missing result has no text form to check, so the rows for missing results give an
        // empty expected string.
        QCOMPARE(value.text_form(), value.is_missing() ? QString() : result);
    }

    // With a decimal comma, points between groups of three digits are thousands separators.
    void to_numeric_decimal_comma_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("result");
        const int whole = int(CellKind::Whole), real = int(CellKind::Real), none = int(CellKind::Missing);
        // 1.234,50 reads as 1234.5: the points between groups of three digits are dropped and the
        // comma becomes the decimal point. A group of another size before the comma, as in 1.23,4,
        // makes the value missing.
        QTest::newRow("thousands and comma") << "1.234,50" << real << "1234.5";
        QTest::newRow("millions") << " 1.234.567,5 " << real << "1234567.5";
        // Without a comma, -1.234 is read as grouped thousands and becomes the whole -1234. A
        // point before a group that is not three digits, or after a leading zero or four leading
        // digits, stays a decimal point.
        QTest::newRow("negative thousand") << "-1.234" << whole << "-1234";
        QTest::newRow("plus, comma last") << "+12.345," << real << "12345.0";
        QTest::newRow("comma") << "1,5" << real << "1.5";
        // Here a comma keeps the result Real, so 2,0 → 2.0, unlike to_numeric, where 1,0 becomes
        // the whole 1.
        QTest::newRow("comma whole stays decimal") << "2,0" << real << "2.0";
        QTest::newRow("group of two") << "1.23,4" << none << "";
        QTest::newRow("one point, no groups") << "12.34" << real << "12.34";
        QTest::newRow("leading zero") << "0.123" << real << "0.123";
        QTest::newRow("four digits first") << "1234.567" << real << "1234.567";
        QTest::newRow("group of four") << "1.2345" << real << "1.2345";
        QTest::newRow("whole") << "42" << whole << "42";
        QTest::newRow("missing word") << "NA" << none << "";
    }
    void to_numeric_decimal_comma()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QString, result);
        Series in;
        in.append(Cell::text(text));
        // The second cell is already a real and must come through unchanged rather than be
        // reparsed, so 1.234 stays 1.234 and does not become 1234.
        in.append(Cell::real(1.234));  // a number of a workbook stays itself
        const Series out = ::to_numeric_decimal_comma(in);
        QCOMPARE(int(out.kind(0)), kind);
        QCOMPARE(out.is_na(0) ? QString() : out.text_form(0), result);
        QCOMPARE(out.text_form(1), QStringLiteral("1.234"));
    }

    // With the ISO format, several rows still succeed through other patterns: German
    // day.month.year, T-separated date-times, and slashes read day first (06/07/2024 → 6 July).
    // The given format is tried first, so %m/%d/%Y reads the same text as 7 June.
    void to_datetime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("result");
        const QString iso = QStringLiteral("%Y-%m-%d");
        QTest::newRow("german by second pattern") << "07.06.2024" << iso << "2024-06-07 00:00:00";
        QTest::newRow("T separated") << "2024-06-07T10:30:00" << iso << "2024-06-07 10:30:00";
        QTest::newRow("slashes day first") << "06/07/2024" << iso << "2024-07-06 00:00:00";
        // An impossible date, such as 31 February, month 13 or 29 February 2023, gives a missing
        // value and does not roll over into the next month.
        QTest::newRow("impossible day") << "31.02.2024" << iso << "∅";
        QTest::newRow("US format first") << "06/07/2024" << "%m/%d/%Y" << "2024-06-07 00:00:00";
        // With %y, 24 reads as 2024 and 69 as 1969.
        QTest::newRow("two-digit year") << "7.6.24" << "%d.%m.%y" << "2024-06-07 00:00:00";
        QTest::newRow("two-digit year 1969") << "1.1.69" << "%d.%m.%y" << "1969-01-01 00:00:00";
        QTest::newRow("compact") << "20240607" << "%Y%m%d" << "2024-06-07 00:00:00";
        QTest::newRow("surrounding blanks") << " 2024-06-07 " << iso << "2024-06-07 00:00:00";
        QTest::newRow("one-digit parts") << "2024-6-7" << iso << "2024-06-07 00:00:00";
        QTest::newRow("german with time") << "07.06.2024 10:00:00" << iso << "2024-06-07 10:00:00";
        QTest::newRow("blank runs") << "07.06.2024   10:00:00" << iso << "2024-06-07 10:00:00";
        // A time without a date takes 1 January 1900 as its date.
        QTest::newRow("time only") << "10:05" << "%H:%M" << "1900-01-01 10:05:00";
        QTest::newRow("month name") << "Jun 7 2024" << "%b %d %Y" << "2024-06-07 00:00:00";
        QTest::newRow("full month any case") << "7 JUNE 2024" << "%d %B %Y" << "2024-06-07 00:00:00";
        QTest::newRow("twelve-hour clock") << "2024-06-07 03:15 PM" << "%Y-%m-%d %I:%M %p" << "2024-06-07 15:15:00";
        QTest::newRow("fraction") << "2024-06-07 10:00:00.5" << "%Y-%m-%d %H:%M:%S.%f" << "2024-06-07 10:00:00.500000";
        QTest::newRow("day of year") << "2024-032" << "%Y-%j" << "2024-02-01 00:00:00";
        // An unknown directive such as %Q does not throw; the text is still read through a
        // fallback pattern.
        QTest::newRow("bad directive falls back") << "2024-06-07" << "%Q" << "2024-06-07 00:00:00";
        QTest::newRow("month 13") << "2024-13-01" << iso << "∅";
        QTest::newRow("no leap day") << "29.02.2023" << iso << "∅";
        QTest::newRow("leap day") << "29.02.2024" << iso << "2024-02-29 00:00:00";
        // Matching is strict. Each of these gives a missing value: trailing text, a lower-case t
        // as separator, a literal letter in another case, a blank inside the day, a day of three
        // digits and a year of five digits.
        QTest::newRow("trailing text") << "2024-06-07x" << iso << "∅";
        QTest::newRow("lower-case t is no T") << "2024-06-07t10:30:00" << iso << "∅";
        QTest::newRow("literal letter keeps its case") << "2024x06" << "%YX%m" << "∅";
        QTest::newRow("literal letter matches itself") << "2024X06" << "%YX%m" << "2024-06-01 00:00:00";
        QTest::newRow("day is no blank and a digit") << "2024-06- 7" << iso << "∅";
        QTest::newRow("day of two digits") << "2024-06-07" << "%Y-%m-%d" << "2024-06-07 00:00:00";
        QTest::newRow("day of three digits") << "2024-06-007" << iso << "∅";
        QTest::newRow("year of five digits") << "20245-06-07" << iso << "∅";
        QTest::newRow("missing word") << "NA" << iso << "∅";
    }
    // Each text is converted through a one-cell Series, and a missing result becomes ∅ so that it
    // compares as a string.
    void to_datetime()
    {
        QFETCH(QString, text);
        QFETCH(QString, format);
        QFETCH(QString, result);
        Series in;
        in.append(Cell::text(text));
        const Cell value = ::to_datetime(in, format).at(0);
        QCOMPARE(value.is_missing() ? QStringLiteral("∅") : value.text_form(), result);
    }

    // Cells that already hold dates pass through without using the format: a date becomes midnight
    // of that day, a date-time stays as it is and a missing cell stays missing.
    void to_datetime_keeps_dates()
    {
        Series in = Series::from_cells({Cell::date(2024, 6, 7), Cell::datetime({2024, 6, 8, 9, 0, 0, 0}), Cell()});
        const Series out = ::to_datetime(in, QStringLiteral("%d.%m.%Y"));
        QCOMPARE(out.at(0), Cell::datetime({2024, 6, 7, 0, 0, 0, 0}));
        QCOMPARE(out.at(1), Cell::datetime({2024, 6, 8, 9, 0, 0, 0}));
        QVERIFY(out.at(2).is_missing());
    }

    void csv_records_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<bool>("header");
        QTest::addColumn<int>("nrows");
        QTest::addColumn<QString>("expected");
        // An nrows of -1 means no row limit; csv_records turns it into nullopt.
        const QString semi = QStringLiteral(";");
        QTest::newRow("rows") << QByteArray("a;b\n1;2\n") << semi << true << -1 << "a|b\n1|2";
        // A row with more fields than the header is cut to the header's width, and a shorter row
        // is filled with missing values. An empty line, even the last one, becomes a row of
        // missing values.
        QTest::newRow("cut and filled up") << QByteArray("a;b\n1;2;3\n1\n") << semi << true << -1 << "a|b\n1|2\n1|∅";
        QTest::newRow("empty line") << QByteArray("a;b\n1;2\n\n3;4\n") << semi << true << -1 << "a|b\n1|2\n∅|∅\n3|4";
        QTest::newRow("blank line at the end") << QByteArray("a;b\n1;2\n\n") << semi << true << -1 << "a|b\n1|2\n∅|∅";
        // Quoted fields may hold the delimiter, doubled quotes and line breaks. CR LF, a lone CR
        // and a missing final line break each end a record.
        QTest::newRow("quotes") << QByteArray("x;y\n\"x;y\";\"q\"\"r\"\n") << semi << true << -1 << "x|y\nx;y|q\"r";
        QTest::newRow("line break in quotes") << QByteArray("a;b\n\"eins\nzwei\";z\n") << semi << true << -1
                                              << "a|b\neins⏎zwei|z";
        QTest::newRow("CR LF") << QByteArray("a;b\r\n1;2\r\n3;4") << semi << true << -1 << "a|b\n1|2\n3|4";
        QTest::newRow("CR") << QByteArray("a;b\r1;2\r") << semi << true << -1 << "a|b\n1|2";
        QTest::newRow("no line break at the end") << QByteArray("a;b\n1;2") << semi << true << -1 << "a|b\n1|2";
        QTest::newRow("delimiter at the end") << QByteArray("a;b\n1;") << semi << true << -1 << "a|b\n1|∅";
        QTest::newRow("header only") << QByteArray("a;b\n") << semi << true << -1 << "a|b";
        QTest::newRow("empty file") << QByteArray() << semi << true << -1 << "";
        QTest::newRow("empty file without header") << QByteArray() << semi << false << -1 << "";
        // Without a header, the columns are named Spalte_1, Spalte_2 and so on, one for each field
        // of the first row.
        QTest::newRow("without header") << QByteArray("1;2\n3;4") << semi << false << -1
                                        << "Spalte_1|Spalte_2\n1|2\n3|4";
        // The row limit counts data rows only, not the header line.
        QTest::newRow("row limit") << QByteArray("a\n1\n2\n3\n") << semi << true << 2 << "a\n1\n2";
        QTest::newRow("row limit without header") << QByteArray("1\n2\n3\n") << semi << false << 1 << "Spalte_1\n1";
        // A quote inside an unquoted field is kept as text. After a closing quote, the rest of the
        // field is appended unquoted, so "ab"cd"e gives abcd"e, and an unclosed quote runs to the
        // end of the file.
        QTest::newRow("quote inside a field") << QByteArray("a\nab\"c\n") << semi << true << -1 << "a\nab\"c";
        QTest::newRow("text after closing quote") << QByteArray("a\n\"ab\"cd\"e\n") << semi << true << -1
                                                  << "a\nabcd\"e";
        QTest::newRow("unclosed quote") << QByteArray("a\n\"abc\ndef") << semi << true << -1 << "a\nabc⏎def";
        // An empty quoted field is missing, but blanks in a field stay as text and are not
        // trimmed.
        QTest::newRow("empty quoted field") << QByteArray("a;b\n\"\";x\n") << semi << true << -1 << "a|b\n∅|x";
        QTest::newRow("blanks stay text") << QByteArray("a;b\n  ; 1 \n") << semi << true << -1 << "a|b\n  | 1 ";
        QTest::newRow("tab") << QByteArray("a\tb\n1\t2") << QStringLiteral("\t") << true << -1 << "a|b\n1|2";
        // § is two bytes in UTF-8 but one character, so it is accepted as the delimiter, and a
        // quoted § is kept as data.
        QTest::newRow("two-byte delimiter") << QByteArray("a§b\n1§\"§\"") << QStringLiteral("§") << true << -1
                                            << "a|b\n1|§";
        // The UTF-8 byte-order mark is dropped even when the encoding is plain utf-8, and also
        // when the first line is data rather than a header.
        QTest::newRow("byte-order mark dropped") << QByteArray("\xEF\xBB\xBF" "a;b\n1;2") << semi << true << -1
                                                 << "a|b\n1|2";
        QTest::newRow("byte-order mark before data") << QByteArray("\xEF\xBB\xBF" "1;2\n3;4") << semi << false << -1
                                                     << "Spalte_1|Spalte_2\n1|2\n3|4";
    }
    void csv_records()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, delimiter);
        QFETCH(bool, header);
        QFETCH(int, nrows);
        QFETCH(QString, expected);
        const Frame f = csv(bytes, delimiter, QStringLiteral("utf-8"), nrows < 0 ? std::nullopt : std::optional<qsizetype>(nrows),
                            header);
        QCOMPARE(render(f), expected);
    }

    void csv_encodings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("value");
        // The sample mixes letters outside ASCII, the euro sign and an emoji, which takes four
        // bytes in UTF-8 and a surrogate pair in UTF-16.
        const QString text = QStringLiteral("Grüße € 😀");
        QTest::newRow("utf-8") << QByteArray("a\n") + text.toUtf8() << "utf-8" << text;
        QTest::newRow("utf-8-sig drops the mark") << QByteArray("\xEF\xBB\xBF" "a\nx") << "utf-8-sig" << "x";
        // Encoding names match regardless of case and with aliases such as Windows-1252. A byte
        // with no meaning in the chosen encoding becomes U+FFFD instead of raising an error, while
        // latin-1 maps 0x80 to U+0080.
        QTest::newRow("cp1252") << QByteArray("a\nGr\xFC\xDF" "e \x80") << "cp1252" << "Grüße €";
        QTest::newRow("windows-1252 alias") << QByteArray("a\n\x84x\x93") << "Windows-1252" << "„x“";
        QTest::newRow("cp1252 undefined byte") << QByteArray("a\n\x81") << "cp1252" << "\uFFFD";
        QTest::newRow("cp1252 read as utf-8") << QByteArray("a\n\xE4h\xE4") << "utf-8" << "\uFFFDh\uFFFD";
        QTest::newRow("cut utf-8 sequence") << QByteArray("a\nx\xE2\x82") << "utf-8" << "x\uFFFD";
        QTest::newRow("latin-1") << QByteArray("a\n\xE4\x80") << "latin-1" << "ä\u0080";
        QTest::newRow("ascii") << QByteArray("a\nx\xE4") << "ascii" << "x\uFFFD";
        // Plain utf-16 takes its byte order from the mark and reads little-endian bytes without
        // one. utf-16-le and utf-16-be drop a matching mark.
        QTest::newRow("utf-16 little endian") << utf16(QStringLiteral("a\n") + text, false, true) << "utf-16" << text;
        QTest::newRow("utf-16 big endian") << utf16(QStringLiteral("a\n") + text, true, true) << "UTF-16" << text;
        QTest::newRow("utf-16-le drops the mark") << utf16(QStringLiteral("a\n") + text, false, true) << "utf-16-le" << text;
        QTest::newRow("utf-16-be drops the mark") << utf16(QStringLiteral("a\n") + text, true, true) << "utf-16-be" << text;
        QTest::newRow("utf-16 without mark") << utf16(QStringLiteral("a\n") + text, false, false) << "utf-16" << text;
        // A trailing odd byte and a lone high surrogate (D800) each become a single U+FFFD, and
        // reading goes on after it.
        QTest::newRow("utf-16 odd byte") << utf16(QStringLiteral("a\nx"), false, true) + QByteArray("\x41", 1) << "utf-16"
                                         << "x\uFFFD";
        QTest::newRow("utf-16 lone surrogate") << utf16(QStringLiteral("a\n"), false, true) + QByteArray("\x00\xD8x\x00", 4)
                                               << "utf-16" << "\uFFFDx";
    }
    void csv_encodings()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, encoding);
        QFETCH(QString, value);
        const Frame f = csv(bytes, QStringLiteral(";"), encoding);
        QCOMPARE(f.columns(), QStringList{QStringLiteral("a")});
        QCOMPARE(f.row_count(), 1);
        QCOMPARE(f.column_at(0).at(0).text_value(), value);
    }

    // Records, quotes and multi-byte characters that cross the reader's chunks.
    void csv_across_chunks_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::newRow("utf-8") << "utf-8";
        QTest::newRow("cp1252") << "cp1252";
        QTest::newRow("utf-16") << "utf-16";
    }
    void csv_across_chunks()
    {
        QFETCH(QString, encoding);
        // Each row looks like 0;"Grüße; ""zitat""⏎zweite Zeile 0";ÄÖÜß0 followed by CR LF. Across
        // 40000 rows this gives well over a megabyte.
        const int rows = 40000;
        QString text = QStringLiteral("nr;text;name\r\n");
        for (int i = 0; i < rows; ++i)
            text += QStringLiteral("%1;\"Grüße; \"\"zitat\"\"\nzweite Zeile %1\";ÄÖÜß%1\r\n").arg(i);
        // For cp1252 the bytes come from toLatin1, which gives the same bytes for the letters used
        // here (ü, ß, Ä, Ö, Ü). For UTF-16 they are little-endian with a mark.
        QByteArray bytes = encoding == QLatin1String("utf-8")    ? text.toUtf8()
                           : encoding == QLatin1String("cp1252") ? text.toLatin1()
                                                                 : utf16(text, false, true);
        const Frame f = csv(bytes, QStringLiteral(";"), encoding);
        QCOMPARE(f.row_count(), rows);
        // Every 997th row is checked, from row 0 up to row 39880.
        for (int i = 0; i < rows; i += 997) {
            QCOMPARE(f.column_at(0).at(i).text_value(), QString::number(i));
            QCOMPARE(f.column_at(1).at(i).text_value(), QStringLiteral("Grüße; \"zitat\"\nzweite Zeile %1").arg(i));
            QCOMPARE(f.column_at(2).at(i).text_value(), QStringLiteral("ÄÖÜß%1").arg(i));
        }
    }

    void csv_read_errors_data()
    {
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("message");
        // The delimiter must be exactly one character and may not be the quote. An unknown
        // encoding is refused with its name in the message.
        QTest::newRow("empty delimiter") << "" << "utf-8" << "Das Trennzeichen muss genau ein Zeichen sein, nicht ''.";
        QTest::newRow("two characters") << ";;" << "utf-8" << "Das Trennzeichen muss genau ein Zeichen sein, nicht ';;'.";
        QTest::newRow("quote") << "\"" << "utf-8" << "Dieses Trennzeichen ist nicht möglich: '\"'.";
        QTest::newRow("unknown encoding") << ";" << "klingonisch" << "Unbekannte Zeichenkodierung: 'klingonisch'";
    }
    void csv_read_errors()
    {
        QFETCH(QString, delimiter);
        QFETCH(QString, encoding);
        QFETCH(QString, message);
        QCOMPARE(read_error([&] { csv("a;b\n1;2\n", delimiter, encoding); }), message);
    }

    // A missing path and a path to a folder each give their own ReadError message.
    void csv_missing_file()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fehlt.csv"));
        QCOMPARE(read_error([&] { read_csv(path); }), QStringLiteral("Datei nicht gefunden: ") + path);
        QVERIFY(read_error([&] { read_csv(dir.path()); }).startsWith(QStringLiteral("Das ist ein Ordner")));
    }

    // Bad input ends in a result or a ReadError, never a crash, a hang or gigabytes.
    void csv_bad_input()
    {
        // A linear congruential generator with fixed constants fills 300000 bytes the same way on
        // every run, taking bits 16 to 23 of each state. The only requirement is that reading
        // returns.
        QByteArray binary;
        quint32 x = 12345;
        for (int i = 0; i < 300000; ++i) {
            x = x * 1103515245 + 12345;
            binary += char(x >> 16);
        }
        const Frame noise = csv(binary);
        QVERIFY(noise.column_count() >= 0);

        QByteArray wide;
        // The header and one data row each have exactly MAX_CSV_COLUMNS fields, and they must
        // still be read in full.
        for (int c = 0; c < MAX_CSV_COLUMNS; ++c) wide += (c ? ";" : "") + QByteArray::number(c);
        wide += '\n' + wide + '\n';
        const Frame many = csv(wide);
        QCOMPARE(many.column_count(), MAX_CSV_COLUMNS);
        QCOMPARE(many.row_count(), 1);

        // A quoted field of 1 MiB is kept whole.
        const QByteArray cell(1 << 20, 'x');
        const Frame big = csv("a;b\n\"" + cell + "\";1\n");
        QCOMPARE(big.column_at(0).at(0).text_value().size(), cell.size());

        // Thousands of columns, then tens of thousands of empty lines: refused, not filled up.
        QByteArray sparse = wide.left(wide.indexOf('\n') + 1) + QByteArray(40000, '\n');
        QVERIFY(read_error([&] { csv(sparse); }).contains(QStringLiteral("zu kurze Zeilen")));
    }

    // Wide and huge inputs are refused while they are read, before they are buffered: a first
    // line beyond the column limit, a stream of delimiters, a field beyond the field limit
    // (also an unclosed quote). Generated on the fly into a file.
    void csv_hostile_sizes_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<char>("fill");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QString>("message");
        // names holds MAX_CSV_COLUMNS + 1 names, n0 up to the limit itself, which is one more than
        // allowed.
        QByteArray names;
        for (int c = 0; c <= MAX_CSV_COLUMNS; ++c) names += (c ? ";n" : "n") + QByteArray::number(c);
        const QString columns = QStringLiteral("Die erste Zeile der Datei hat mehr als 2000 Felder.");
        const QString field = QStringLiteral("Zeile 2 der Datei enthält ein Feld mit mehr als 10 MB Text.");
        // Each file is the head, then count copies of fill, then the tail. This row has no fill at
        // all.
        QTest::newRow("header one name over the limit") << names << 'x' << qint64(0) << QByteArray("\n1\n") << columns;
        // 4 MiB (4194304 bytes) of semicolons without a line break form a first line with millions
        // of fields.
        QTest::newRow("stream of delimiters") << QByteArray() << ';' << qint64(4 << 20) << QByteArray() << columns;
        QTest::newRow("field one byte over the limit") << QByteArray("a;b\n") << 'x' << qint64(MAX_CSV_FIELD_BYTES + 1)
                                                       << QByteArray(";1\n") << field;
        QTest::newRow("quoted field over the limit") << QByteArray("a;b\n1;\"") << 'x' << qint64(MAX_CSV_FIELD_BYTES + 1)
                                                     << QByteArray("\"\n") << field;
        // An unclosed quote followed by 24 MiB of line breaks is a single field that grows past
        // the field limit, not many empty rows.
        QTest::newRow("unclosed quote") << QByteArray("a\n\"") << '\n' << qint64(24 << 20) << QByteArray() << field;
        QTest::newRow("first field over the limit") << QByteArray() << 'x' << qint64(MAX_CSV_FIELD_BYTES + 1)
                                                    << QByteArray("\n") << QString(field).replace(QStringLiteral("Zeile 2"), QStringLiteral("Zeile 1"));
    }
    void csv_hostile_sizes()
    {
        QFETCH(QByteArray, head);
        QFETCH(char, fill);
        QFETCH(qint64, count);
        QFETCH(QByteArray, tail);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("gross.csv"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // All three writes must succeed in full; otherwise the file would not reach the size
            // that triggers the limit.
            QVERIFY(f.write(head) == head.size() && import_fixtures::write_repeated(f, fill, count) && f.write(tail) == tail.size());
        }
        // Each file is read twice, with a row limit of 20 and without one, and the same message
        // and memory bound are expected both times.
        for (const std::optional<qsizetype> nrows : {std::optional<qsizetype>(20), std::optional<qsizetype>()}) {
            QString error;
            // error is set inside the measured call, so both the read and its failure fall within
            // the measurement.
            const double growth = import_fixtures::peak_growth_mib([&] { error = read_error([&] { read_csv(path, ";", "utf-8", nrows); }); });
            QVERIFY2(error.startsWith(message), qPrintable(error));
            // At most one field of 10 MB and a chunk of the file are held.
            QVERIFY2(growth < 48, qPrintable(QString::number(growth)));
        }
    }

    // Names are found by a lookup, not a walk along the columns: the first of equal names.
    void columns_by_name()
    {
        // The 50000 columns are named c0 to c39999 and then c0 to c9999 again, so c5 appears at
        // positions 5 and 40005, and the lookup must return position 5. Each column holds its own
        // position as a whole number.
        QStringList names;
        std::vector<Series> data;
        for (int c = 0; c < 50000; ++c) {
            names.append(QStringLiteral("c%1").arg(c % 40000));
            data.push_back(Series::from_cells({Cell::whole(c)}));
        }
        Frame f(names, std::move(data));
        QCOMPARE(f.column(QStringLiteral("c39999")).at(0), Cell::whole(39999));
        QCOMPARE(f.column(QStringLiteral("c5")).at(0), Cell::whole(5));
        QVERIFY(!f.has_column(QStringLiteral("c40000")));
        // Inserting at position 0 shifts every column, yet the lookup by name still finds c5 and
        // the new id.
        f.insert(0, QStringLiteral("id"), Series::from_cells({Cell::whole(-1)}));
        QCOMPARE(f.column(QStringLiteral("c5")).at(0), Cell::whole(5));
        QCOMPARE(f.column(QStringLiteral("id")).at(0), Cell::whole(-1));
        names.clear();
        for (int c = 0; c < 50000; ++c) names.append(QStringLiteral("d%1").arg(c));
        names.prepend(QStringLiteral("id"));
        // set_columns renames all 50001 columns (id, then d0 to d49999), so none of the old names
        // may remain in the lookup.
        f.set_columns(names);
        QVERIFY(!f.has_column(QStringLiteral("c5")));
        QCOMPARE(f.column(QStringLiteral("d45000")).at(0), Cell::whole(45000));
        QStringList chosen;
        // chosen holds the odd names from d49999 down to d1, 25000 in all.
        for (int c = 49999; c >= 0; c -= 2) chosen.append(QStringLiteral("d%1").arg(c));
        const Frame picked = f.select_columns(chosen);
        QCOMPARE(picked.column(QStringLiteral("d1")).at(0), Cell::whole(1));
        // With every name given twice, take_columns still yields one column per distinct name,
        // 25000 in all.
        const Frame taken = f.take_columns(chosen + chosen);
        QCOMPARE(taken.column_count(), chosen.size());
        QCOMPARE(taken.column(QStringLiteral("d49999")).at(0), Cell::whole(49999));
    }

    void frame_operations()
    {
        // The columns have unequal lengths: b holds one cell, so its second row renders as
        // missing.
        Frame f(QStringList{QStringLiteral("a"), QStringLiteral("b")},
                {Series::from_cells({Cell::whole(1), Cell::whole(2)}), Series::from_cells({Cell::text("x")})});
        QCOMPARE(render(f), QStringLiteral("a|b\n1|x\n2|∅"));
        // Inserting a one-cell series into a two-row frame leaves id missing in the second row.
        f.insert(0, QStringLiteral("id"), Series::from_cells({Cell::whole(7)}));
        // select_columns keeps the given order and gives an all-missing column for an unknown name
        // such as z.
        QCOMPARE(render(f.select_columns({QStringLiteral("b"), QStringLiteral("id"), QStringLiteral("z")})),
                 QStringLiteral("b|id|z\nx|7|∅\n∅|∅|∅"));
        QCOMPARE(render(f.head(1)), QStringLiteral("id|a|b\n7|1|x"));
        // Giving a single name for three columns throws std::invalid_argument.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, f.set_columns({QStringLiteral("nur eine")}));
        // No column is named c, so set_column adds it at the end. A column may mix kinds, here a
        // boolean and a real.
        f.set_column(QStringLiteral("c"), Series::from_cells({Cell::boolean(true), Cell::real(0.5)}));
        QCOMPARE(render(f), QStringLiteral("id|a|b|c\n7|1|x|True\n∅|2|∅|0.5"));

        const Series s = Series::from_cells({Cell::text(" x "), Cell(), Cell::text("NA"), Cell::text("a,b")});
        // dropna removes both the missing cell and the NA word but keeps source positions, so the
        // kept a,b still reports position 3.
        const Series kept = s.dropna();
        QCOMPARE(kept.size(), 2);
        QCOMPARE(kept.position(1), 3);
        QCOMPARE(s.str_strip().at(0).text_value(), QStringLiteral("x"));
        QCOMPARE(s.str_replace(QStringLiteral(","), QStringLiteral(".")).at(3).text_value(), QStringLiteral("a.b"));
        // astype_whole truncates toward zero (-2.7 → -2), while a text cell, even one holding
        // digits, becomes missing.
        QCOMPARE(Series::from_cells({Cell::real(-2.7), Cell::text("3")}).astype_whole().tolist(),
                 (std::vector<Cell>{Cell::whole(-2), Cell()}));
    }
};

QTEST_GUILESS_MAIN(TestFrame)
#include "test_frame.moc"
