/*
 * Tests for the result grid model and the read-only result table, built from hand-made rows with
 * no database involved. Each test fills a SqlResultTableModel through set_result or append_rows.
 * It then reads back what the grid shows: display text, foreground, tooltip and header data, the
 * row order after sort (seen through layoutChanged), and values cut at CELL_TEXT_LIMIT.
 * _create_readonly_result_table is checked against the same cell texts and colours.
 */
#include <QColor>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <memory>

#include "database/errors.h"
#include "ui/sql_editor/sql_runtime.h"

using namespace sql_detail;

namespace {

// Reads the default display role row by row, so after a sort the list follows the model's current
// order, not the order of the stored rows.
QStringList column_texts(const SqlResultTableModel& model, int column)
{
    QStringList texts;
    for (int r = 0; r < model.rowCount(); ++r) texts.append(model.data(model.index(r, column)).toString());
    return texts;
}

// Wraps each value into a row of one cell, keeping the given order.
ResultRows single_column(const std::vector<SqlValue>& values)
{
    ResultRows rows;
    for (const SqlValue& v : values) rows.push_back({v});
    return rows;
}

}  // namespace

class TestSqlRuntime : public QObject {
    Q_OBJECT

private slots:
    void grid_shows_text_forms_and_grey_null()
    {
        SqlResultTableModel model;
        model.set_result({"v"}, single_column({SqlValue(3.0), SqlValue(1e16), SqlValue(1e-5), SqlValue(qint64(-7)),
                                               SqlValue(QStringLiteral("NULL")), SqlValue(),
                                               SqlValue(QByteArray("a'\\\x01", 4))}));
        // A real keeps its decimal point (3.0) and uses two-digit exponents (1e-05). The text
        // "NULL" and the null value show the same word. The blob containing ' is quoted with
        // double quotes, its backslash doubled and byte 0x01 written as \x01.
        QCOMPARE(column_texts(model, 0), (QStringList{"3.0", "1e+16", "1e-05", "-7", "NULL", "NULL", "b\"a'\\\\\\x01\""}));
        // The text NULL looks normal; the null value is grey with a tooltip.
        QVERIFY(!model.data(model.index(4, 0), Qt::ForegroundRole).isValid());
        // Only the null value gets the grey brush and a tooltip, which lets it be told apart from
        // the text NULL at row 4.
        QCOMPARE(model.data(model.index(5, 0), Qt::ForegroundRole).value<QBrush>().color(), QColor("#9E9E9E"));
        QCOMPARE(model.data(model.index(5, 0), Qt::ToolTipRole).toString(), QStringLiteral("NULL"));
        QVERIFY(!model.data(model.index(4, 0), Qt::ToolTipRole).isValid());
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("v"));
        // Vertical headers count from 1, so section 2 reads "3".
        QCOMPARE(model.headerData(2, Qt::Vertical).toString(), QStringLiteral("3"));
        // A horizontal section past the single column gives an invalid QVariant rather than a
        // name.
        QVERIFY(!model.headerData(1, Qt::Horizontal).isValid());
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
    }

    void sorting_is_text_order_with_nulls_last_and_stable_data()
    {
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("expected");
        // Values compare as text, so "10" < "100" < "9". "apfel" and "Apfel" compare equal here,
        // so a stable sort keeps row 3 before row 5 in both directions, and the nulls come after
        // everything else in ascending order.
        QTest::newRow("ascending") << int(Qt::AscendingOrder)
                                   << QStringList{"10", "100", "9", "apfel#1", "Apfel#2", "NULL", "NULL"};
        QTest::newRow("descending") << int(Qt::DescendingOrder)
                                    << QStringList{"NULL", "NULL", "apfel#1", "Apfel#2", "9", "100", "10"};
    }
    void sorting_is_text_order_with_nulls_last_and_stable()
    {
        QFETCH(int, order);
        QFETCH(QStringList, expected);
        SqlResultTableModel model;
        ResultRows rows = {{SqlValue(qint64(9)), SqlValue(1)},    {SqlValue(), SqlValue(2)},
                           {SqlValue("apfel"), SqlValue(3)},       {SqlValue(qint64(100)), SqlValue(4)},
                           {SqlValue("Apfel"), SqlValue(5)},       {SqlValue(qint64(10)), SqlValue(6)},
                           {SqlValue(), SqlValue(7)}};
        model.set_result({"k", "n"}, rows);
        // Each sort is expected to emit exactly one layoutChanged.
        QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
        model.sort(0, Qt::SortOrder(order));
        QCOMPARE(layout.count(), 1);
        QStringList got = column_texts(model, 0);
        // Tags the two apfel rows by their n column (3 gives #1, 5 gives #2), so the expected list
        // can prove they kept their input order.
        for (int r = 0; r < got.size(); ++r)
            if (got[r].compare(QStringLiteral("apfel"), Qt::CaseInsensitive) == 0)
                got[r] += model.data(model.index(r, 1)).toString() == QLatin1String("3") ? "#1" : "#2";
        QCOMPARE(got, expected);
        model.sort(5);  // outside the columns: nothing
        QCOMPARE(layout.count(), 1);
    }

    void appended_rows_go_to_the_end()
    {
        SqlResultTableModel model;
        model.set_result({"v"}, single_column({SqlValue(2), SqlValue(1)}));
        model.sort(0);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        // An empty append must emit no rowsInserted at all.
        model.append_rows({});
        QCOMPARE(inserted.count(), 0);
        model.append_rows(single_column({SqlValue(0)}));
        QCOMPARE(inserted.count(), 1);
        // The signal's arguments are (parent, first, last); the first new row is 2, after the two
        // rows already sorted as 1, 2. The appended 0 is not sorted in.
        QCOMPARE(inserted.first().at(1).toInt(), 2);
        QCOMPARE(column_texts(model, 0), (QStringList{"1", "2", "0"}));
    }

    void long_values_are_cut_in_cells()
    {
        // A cell shows the start of a long text or blob; the rows keep the whole value.
        const QString text = QStringLiteral("😀") + QString(CELL_TEXT_LIMIT, u'x');
        const QByteArray blob(100000, '\x01');
        const ResultRows rows = {{SqlValue(text), SqlValue(blob)}};
        SqlResultTableModel model;
        model.set_result({"t", "b"}, rows);
        const QString shown = model.data(model.index(0, 0)).toString();
        // The emoji counts as two UTF-16 units, so the first CELL_TEXT_LIMIT units are kept and
        // U+2026 is added as the mark of the cut.
        QCOMPARE(shown, text.left(CELL_TEXT_LIMIT) + QChar(0x2026));
        const QString blob_shown = model.data(model.index(0, 1)).toString();
        // A long blob is cut the same way: CELL_TEXT_LIMIT characters of its text form plus the
        // ellipsis.
        QCOMPARE(blob_shown.size(), CELL_TEXT_LIMIT + 1);
        QVERIFY(blob_shown.startsWith(QStringLiteral("b'\\x01\\x01")));
        QCOMPARE(model.data(model.index(0, 0), Qt::DisplayRole), QVariant(shown));
        // Only the display is cut; the stored value still converts back to the whole text.
        QCOMPARE(model.rows().front().front().to_text(), text);
        std::unique_ptr<QTableWidget> table(_create_readonly_result_table({"t", "b"}, rows));
        QCOMPARE(table->item(0, 0)->text(), shown);
        QCOMPARE(table->item(0, 1)->text(), blob_shown);
        // Cut before a surrogate pair, not inside it.
        model.set_result({"t"}, {{SqlValue(QString(CELL_TEXT_LIMIT - 1, u'x') + QStringLiteral("😀"))}});
        // With limit - 1 x's, the next two units are a surrogate pair. Keeping the limit would
        // split it, so only the x's are kept before the ellipsis.
        QCOMPARE(model.data(model.index(0, 0)).toString(), QString(CELL_TEXT_LIMIT - 1, u'x') + QChar(0x2026));
    }

    // The read-only table shows the same texts as the model, a grey NULL, and cells that cannot be
    // edited.
    void readonly_table_cells()
    {
        std::unique_ptr<QTableWidget> table(
            _create_readonly_result_table({"a", "b"}, {{SqlValue(1.5), SqlValue()}, {SqlValue("x"), SqlValue(2)}}));
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("b"));
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("1.5"));
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("NULL"));
        QCOMPARE(table->item(0, 1)->foreground().color(), QColor("#9E9E9E"));
        QVERIFY(!(table->item(1, 0)->flags() & Qt::ItemIsEditable));
    }
};

QTEST_MAIN(TestSqlRuntime)
#include "test_sql_runtime.moc"
