/*
 * Checks text shortening. first_code_points and cut_text count code points, so an emoji is never
 * split. cut_text appends "…", or the given suffix instead, only when something was cut off.
 * cut_cell_text counts UTF-16 units against CELL_TEXT_LIMIT.
 */
#include <QTest>

#include "common/text_cut.h"

class TestTextCut : public QObject {
    Q_OBJECT
private slots:
    void cuts_at_code_points_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("cut");
        const QString face = QStringLiteral("😀");
        QTest::newRow("short") << "abc" << 5 << "abc" << "abc";
        QTest::newRow("exact") << "abc" << 3 << "abc" << "abc";
        QTest::newRow("ascii") << "abcdef" << 3 << "abc" << "abc…";
        QTest::newRow("emoji at the cut") << "ab" + face + "cd" << 3 << "ab" + face << "ab" + face + "…";
        QTest::newRow("emoji after the cut") << "abc" + face << 3 << "abc" << "abc…";
        QTest::newRow("emoji counts once") << face + face + face << 3 << face + face + face << face + face + face;
        QTest::newRow("emoji only") << face.repeated(5) << 2 << face + face << face + face + "…";
        // A lone high surrogate counts as one code point and is kept as it is.
        QTest::newRow("lone high surrogate") << QString(QChar(0xD83D)) + "xyz" << 2 << QString(QChar(0xD83D)) + "x"
                                             << QString(QChar(0xD83D)) + "x…";
        QTest::newRow("umlauts") << "äöüß" << 2 << "äö" << "äö…";
        // A count of zero leaves only the ellipsis for non-empty text, while empty text stays
        // empty.
        QTest::newRow("zero") << "ab" << 0 << "" << "…";
        QTest::newRow("empty") << "" << 3 << "" << "";
    }
    void cuts_at_code_points()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, first);
        QFETCH(QString, cut);
        QCOMPARE(first_code_points(text, count), first);
        QCOMPARE(cut_text(text, count), cut);
        QCOMPARE(cut_text(text, count, u" (gekürzt)"), cut.endsWith(u'…') ? first + " (gekürzt)" : first);
    }

    void cuts_a_cell_at_units_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString face = QStringLiteral("😀");
        const QString fits(CELL_TEXT_LIMIT, u'x');
        QTest::newRow("fits") << fits << fits;
        QTest::newRow("one more") << fits + "y" << fits + "…";
        // The emoji takes two units, so it plus CELL_TEXT_LIMIT - 2 x's fills the limit exactly
        // before the ellipsis.
        QTest::newRow("emoji counts twice") << face + fits << face + fits.left(CELL_TEXT_LIMIT - 2) + "…";
        // The emoji would need units CELL_TEXT_LIMIT and CELL_TEXT_LIMIT + 1, so it is dropped
        // whole rather than halved.
        QTest::newRow("emoji at the cut") << fits.left(CELL_TEXT_LIMIT - 1) + face << fits.left(CELL_TEXT_LIMIT - 1) + "…";
        QTest::newRow("empty") << "" << "";
    }
    void cuts_a_cell_at_units()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(cut_cell_text(text), shown);
    }
};

QTEST_GUILESS_MAIN(TestTextCut)
#include "test_text_cut.moc"
