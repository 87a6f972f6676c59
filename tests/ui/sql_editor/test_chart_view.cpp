/*
 * Unit tests of the bar chart code: how SQL values are read as numbers, which result columns count
 * as numeric, how result rows become bars, how values and ticks are written, how the layout places
 * range, ticks, colours, hatching and labels, how the configuration dialog checks its input, and
 * how the widget paints to a pixmap. The anonymous helpers build the inputs for `_chart_layout` at
 * a fixed size and font, so each geometry check depends only on the items given. Dialogs run in
 * scripted mode through `dialog_seam`, and each test's cleanup requires every reply it pushed to
 * have been used.
 */
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <cmath>
#include <set>

#include "database/errors.h"
#include "ui/sql_editor/chart_view.h"
#include "ui/common/dialog_seam.h"

using namespace chart_detail;

namespace {

// Gives n items labelled B0, B1, … all with the same value, so the bars differ only in their
// position and index.
std::vector<BarChartItem> bars(int n, double value = 5)
{
    std::vector<BarChartItem> items;
    for (int i = 0; i < n; ++i) items.push_back({QStringLiteral("B%1").arg(i), value});
    return items;
}

// Sort mode is left at its default, which `bars_from_rows` shows keeps the row order; `values`
// switches the value labels on the bars.
BarChartConfig config(bool values = true)
{
    BarChartConfig c;
    c.label_column = QStringLiteral("name");
    c.value_column = QStringLiteral("wert");
    c.title = QStringLiteral("Titel");
    c.show_value_labels = values;
    return c;
}

// The default size is the one `to_pixmap()` paints without arguments (`picture_of_the_chart`
// checks 1400×900), and the font is fixed so that text widths, and the label choices that depend
// on them, come only from the arguments.
ChartLayout layout_of(const std::vector<BarChartItem>& items, bool values = true, QSize size = QSize(1400, 900))
{
    return _chart_layout(items, config(values), size, QFont(QStringLiteral("DejaVu Sans"), 10));
}

}  // namespace

// Lets `SqlValue` serve as a QTest data column in `number_reading_data`.
Q_DECLARE_METATYPE(SqlValue)

class TestChartView : public QObject {
    Q_OBJECT

private slots:
    // Scripted mode makes dialogs take their replies from the queue instead of waiting for a user.
    void initTestCase() { dialog_seam::set_scripted(true); }
    void cleanup()
    {
        // A reply still queued means a dialog the test expected never appeared.
        QCOMPARE(dialog_seam::pending_replies(), 0);
        dialog_seam::clear();
    }

    // A NaN in `expected` means `_as_float` must give no value. The rows pin the reading rules: a
    // decimal comma and blanks as thousands separators are accepted (after trimming), a point as
    // thousands separator is not, exponents are accepted, non-finite results (a real infinity,
    // "inf", the overflowing "1e999") are refused, and a blob is refused even when its bytes look
    // like digits.
    void number_reading_data()
    {
        QTest::addColumn<SqlValue>("value");
        QTest::addColumn<double>("expected");  // NaN: none
        const double none = std::nan("");
        QTest::newRow("integer") << SqlValue(42) << 42.0;
        QTest::newRow("real") << SqlValue(2.5) << 2.5;
        QTest::newRow("infinite real") << SqlValue(INFINITY) << none;
        QTest::newRow("null") << SqlValue() << none;
        QTest::newRow("decimal comma") << SqlValue("12,5") << 12.5;
        QTest::newRow("blank thousands") << SqlValue(" 1 234,5 ") << 1234.5;
        QTest::newRow("point thousands") << SqlValue("1.234,5") << none;
        QTest::newRow("exponent") << SqlValue("-1e3") << -1000.0;
        QTest::newRow("infinite text") << SqlValue("inf") << none;
        QTest::newRow("huge text") << SqlValue("1e999") << none;
        QTest::newRow("words") << SqlValue("n/a") << none;
        QTest::newRow("blank") << SqlValue("   ") << none;
        QTest::newRow("blob") << SqlValue(QByteArray("12")) << none;
    }
    // NaN never compares equal, so a NaN row only checks that nothing was read; `value_or(-999)`
    // makes a missing value fail the comparison instead of throwing.
    void number_reading()
    {
        QFETCH(SqlValue, value);
        QFETCH(double, expected);
        const std::optional<double> got = _as_float(value);
        if (std::isnan(expected)) QVERIFY(!got);
        else QCOMPARE(got.value_or(-999), expected);
    }

    // A column is numeric when it has at least one number and every non-blank value reads as one:
    // "zahl" ("12,5", "1 000", null) counts, "mit_text" fails on "n/a", "leer" holds only null and
    // blank, "name" holds words, and "kurz" counts although only the first, longer row reaches it.
    void numeric_columns_ignore_blanks_but_not_words()
    {
        const QStringList columns = {"name", "zahl", "mit_text", "leer", "kurz"};
        const ChartRows rows = {
            {SqlValue("a"), SqlValue("12,5"), SqlValue(1), SqlValue(), SqlValue(1)},
            {SqlValue("b"), SqlValue("1 000"), SqlValue("n/a"), SqlValue(" ")},
            {SqlValue(), SqlValue(), SqlValue(2), SqlValue()},
        };
        QCOMPARE(numeric_columns(columns, rows), (QStringList{"zahl", "kurz"}));
    }

    // The label column "name" appears twice; the first wins, so row one is labelled "a", not "x".
    // Rows with a null or empty label become "(leer)", while the rows with a null value and with
    // "keine Zahl" are dropped, which makes `skipped` 2.
    void bars_from_rows()
    {
        const QStringList columns = {"name", "wert", "name"};
        const ChartRows rows = {
            {SqlValue("a"), SqlValue(3), SqlValue("x")}, {SqlValue(), SqlValue("7")},
            {SqlValue(""), SqlValue(3.0)},               {SqlValue("d"), SqlValue()},
            {SqlValue(2.5), SqlValue("keine Zahl")},     {SqlValue("f"), SqlValue(9)},
        };
        BarChartConfig c = config();
        auto [items, skipped] = build_bar_chart_items(columns, rows, c);
        QCOMPARE(skipped, 2);
        QStringList labels;
        for (const auto& item : items) labels << item.label;
        QCOMPARE(labels, (QStringList{"a", "(leer)", "(leer)", "f"}));

        // Sorted by descending value: 9, 7, 3, 3; the two 3s stay in row order, "a" before
        // "(leer)".
        c.sort_mode = QStringLiteral("value_desc");
        items = build_bar_chart_items(columns, rows, c).first;
        labels.clear();
        for (const auto& item : items) labels << item.label + u'=' + QString::number(item.value);
        // Equal values keep the result order.
        QCOMPARE(labels, (QStringList{"f=9", "(leer)=7", "a=3", "(leer)=3"}));

        // A value column missing from the result throws rather than producing an empty chart.
        c.value_column = QStringLiteral("fehlt");
        QVERIFY_THROWS_EXCEPTION(ValueError, build_bar_chart_items(columns, rows, c));
    }

    // Value labels keep up to two decimals and ticks fewer, and values of a thousand and more are
    // rounded to whole numbers with a blank between groups. "2.675" yields "2.67" because the
    // stored binary value lies just below the half, and -0.001 yields "0" with no sign.
    void number_texts_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("tick");
        QTest::newRow("thousands") << 12345.0 << "12 345" << "12 345";
        QTest::newRow("thousands rounded") << 12345.4 << "12 345" << "12 345";
        QTest::newRow("negative thousands") << -1500.0 << "-1 500" << "-1 500";
        QTest::newRow("whole") << 12.0 << "12" << "12";
        QTest::newRow("one decimal") << 12.5 << "12.5" << "12";
        QTest::newRow("tick") << 25.4 << "25.4" << "25";
        QTest::newRow("small") << 0.5 << "0.5" << "0.5";
        QTest::newRow("pi") << 3.14159 << "3.14" << "3.1";
        QTest::newRow("half on binary value") << 2.675 << "2.67" << "2.7";
        QTest::newRow("tiny negative") << -0.001 << "0" << "0";
    }
    void number_texts()
    {
        QFETCH(double, value);
        QFETCH(QString, label);
        QFETCH(QString, tick);
        QCOMPARE(_value_label_text(value), label);
        QCOMPARE(_tick_text(value), tick);
    }

    // All-zero values still get a range, ±1.5, and each bar a visible height of 1 sitting on the
    // zero line. With only negative values the zero line moves into the top tenth of the plot,
    // bars hang from it, their axis labels sit below their ends, and the -10 bar is taller than
    // the -4 one.
    void range_and_zero_line()
    {
        ChartLayout zero = layout_of(bars(3, 0));
        QCOMPARE(zero.lower, -1.5);
        QCOMPARE(zero.upper, 1.5);
        for (const BarGeometry& bar : zero.bars) {
            QCOMPARE(bar.rect.height(), 1.0);
            QCOMPARE(bar.rect.bottom(), zero.zero_y);
        }
        QCOMPARE(zero.ticks.front().second, QStringLiteral("-1.5"));

        ChartLayout negative = layout_of({{"a", -10}, {"b", -4}});
        QVERIFY(negative.zero_y < negative.plot.top() + negative.plot.height() * 0.1);
        for (const BarGeometry& bar : negative.bars) {
            QCOMPARE(bar.rect.top(), negative.zero_y);  // hanging down from the zero line
            QVERIFY(bar.label_box.top() > bar.rect.bottom());
        }
        QVERIFY(negative.bars[0].rect.height() > negative.bars[1].rect.height());
    }

    // The value axis runs from tick to tick in steps of 1, 2 or 5 times a power of ten; an
    // end on the zero line stays there, so positive values start at 0.
    void value_axis_has_round_ticks_data()
    {
        // Each row lists the tick texts expected from bottom to top; the range ends on round ticks
        // beyond the extreme values (1 and 2 give 0 to 2.5).
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QStringList>("ticks");
        QTest::newRow("positive") << QList<double>{1, 2} << QStringList{"0", "0.5", "1", "1.5", "2", "2.5"};
        QTest::newRow("positive near the step") << QList<double>{1.7, 1.5, 0.4}
                                                << QStringList{"0", "0.5", "1", "1.5", "2"};
        QTest::newRow("small") << QList<double>{0.01, 0.12} << QStringList{"0", "0.05", "0.1", "0.15"};
        QTest::newRow("thousands") << QList<double>{1200, 5400}
                                   << QStringList{"0", "1 000", "2 000", "3 000", "4 000", "5 000", "6 000"};
        QTest::newRow("negative") << QList<double>{-10, -4} << QStringList{"-12", "-10", "-8", "-6", "-4", "-2", "0"};
        QTest::newRow("both signs") << QList<double>{120, -30, 75.5} << QStringList{"-50", "0", "50", "100", "150"};
    }
    void value_axis_has_round_ticks()
    {
        // Besides the texts, the lowest tick must lie on the plot's bottom and the highest on its
        // top (within rounding), the zero line on the bottom when no value is negative, and every
        // bar inside the plot.
        QFETCH(QList<double>, values);
        QFETCH(QStringList, ticks);
        std::vector<BarChartItem> items;
        for (const double v : values) items.push_back({QStringLiteral("x"), v});
        const ChartLayout layout = layout_of(items);
        QStringList texts;
        for (const auto& tick : layout.ticks) texts << tick.second;
        QCOMPARE(texts, ticks);
        QCOMPARE(layout.ticks.front().first, layout.plot.bottom());
        QVERIFY(std::fabs(layout.ticks.back().first - layout.plot.top()) < 1e-9);
        if (*std::min_element(values.begin(), values.end()) >= 0) QCOMPARE(layout.zero_y, layout.plot.bottom());
        for (size_t i = 0; i < items.size(); ++i) {
            const BarGeometry& bar = layout.bars[i];
            QVERIFY(bar.rect.top() >= layout.plot.top() && bar.rect.bottom() <= layout.plot.bottom() + 1e-9);
        }
    }

    // With seven equal bars the seventh (index 6) takes the first palette colour again and, unlike
    // the sixth, a hatch, so the colour repeat stays distinguishable. The pattern depends on the
    // index alone: 6 and 48 give "/", 12 gives "\\", 47 gives "+".
    void colours_hatching_and_labels()
    {
        ChartLayout seven = layout_of(bars(7));
        QCOMPARE(seven.bars[6].color, OKABE_ITO_COLORS[0]);
        QCOMPARE(seven.bars[5].hatch, QString());
        QCOMPARE(seven.bars[6].hatch, QStringLiteral("/"));
        QCOMPARE(_hatch_pattern(12), QStringLiteral("\\"));
        QCOMPARE(_hatch_pattern(47), QStringLiteral("+"));
        QCOMPARE(_hatch_pattern(48), QStringLiteral("/"));

        // Up to 28 bars every bar gets its axis label and no note appears; at 29 only every second
        // bar is labelled and a note says so.
        ChartLayout all = layout_of(bars(28));
        QCOMPARE(all.label_step, 1);
        QVERIFY(!all.note);
        QVERIFY(std::all_of(all.bars.begin(), all.bars.end(), [](const auto& b) { return !b.axis_label.isEmpty(); }));

        ChartLayout some = layout_of(bars(29));
        QCOMPARE(some.label_step, 2);
        QVERIFY(some.note);
        QVERIFY(!some.bars[0].axis_label.isEmpty());
        QVERIFY(some.bars[1].axis_label.isEmpty());

        // A 60-character label is cut with an ellipsis (U+2026); a short label beside it stays
        // whole.
        ChartLayout long_label = layout_of({{QString(60, u'W'), 1}, {"b", 2}});
        QVERIFY(long_label.bars[0].axis_label.endsWith(QChar(0x2026)));
        QCOMPARE(long_label.bars[1].axis_label, QStringLiteral("b"));
    }

    // A value label needs three things: the config asks for it, and the bar is wide enough; at 200
    // bars the bars are narrower than 18 pixels and lose it.
    void value_labels_need_room()
    {
        ChartLayout wide = layout_of(bars(10));
        QVERIFY(wide.bars[0].value_label);
        QVERIFY(!layout_of(bars(10), false).bars[0].value_label);
        ChartLayout narrow = layout_of(bars(200));
        QVERIFY(narrow.bars[0].rect.width() < 18);
        QVERIFY(!narrow.bars[0].value_label);
    }

    // Choosing "anzahl" for both label and value is refused: a message titled "Spalten prüfen"
    // appears (answered by the pushed Ok) and the dialog stays open with result Rejected. The
    // second accept shows the defaults the dialog fills in: a blank title becomes
    // "Balkendiagramm", the x label is the label column, the y label is trimmed, and sort index 2
    // means "value_desc".
    void dialog_refuses_one_column_twice()
    {
        ChartConfigDialog dialog({"name", "anzahl", "summe"}, {"anzahl", "summe"});
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Balkendiagramm erstellen"));
        auto* label = dialog.findChild<QComboBox*>(QStringLiteral("chart_label_column"));
        label->setCurrentText(QStringLiteral("anzahl"));
        dialog_seam::push_reply(QMessageBox::Ok);
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(dialog_seam::requests().last().title, QStringLiteral("Spalten prüfen"));

        label->setCurrentText(QStringLiteral("name"));
        dialog.findChild<QComboBox*>(QStringLiteral("chart_value_column"))->setCurrentText(QStringLiteral("summe"));
        dialog.findChild<QLineEdit*>(QStringLiteral("chart_title"))->setText(QStringLiteral("   "));
        dialog.findChild<QLineEdit*>(QStringLiteral("chart_y_label"))->setText(QStringLiteral(" Euro "));
        dialog.findChild<QComboBox*>(QStringLiteral("chart_sort_mode"))->setCurrentIndex(2);
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const BarChartConfig c = dialog.config();
        QCOMPARE(c.label_column, QStringLiteral("name"));
        QCOMPARE(c.value_column, QStringLiteral("summe"));
        QCOMPARE(c.title, QStringLiteral("Balkendiagramm"));
        QCOMPARE(c.x_label, QStringLiteral("name"));
        QCOMPARE(c.y_label, QStringLiteral("Euro"));
        QCOMPARE(c.sort_mode, QStringLiteral("value_desc"));
        QVERIFY(c.show_value_labels);
    }

    void picture_of_the_chart()
    {
        // Without a chart the widget still paints a picture of the requested size.
        BarChartWidget widget;
        const QImage empty = widget.to_pixmap(300, 200).toImage();
        QCOMPARE(empty.size(), QSize(300, 200));

        // The sample covers both signs; every fourth pixel is sampled, and the first two palette
        // colours must be among the sampled colours.
        widget.set_chart({{"Nord", 120}, {"Süd", -30}, {"West", 75.5}}, config());
        const QImage image = widget.to_pixmap().toImage();
        QCOMPARE(image.size(), QSize(1400, 900));
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
        QVERIFY(colours.size() > 10);
        QVERIFY(colours.count(OKABE_ITO_COLORS[0].rgb()));
        QVERIFY(colours.count(OKABE_ITO_COLORS[1].rgb()));

        // A larger picture is the same chart magnified: its title grows with it (the title
        // stands in the top ninth, above the plot and its ticks).
        const auto title_height = [](const QImage& picture) {
            // Rows of the top ninth that hold a dark pixel (grey below 128) count as title rows.
            // With no dark pixel both stay -1 and the height comes out as 1, which the `small > 5`
            // check then rejects.
            int top = -1, bottom = -1;
            for (int y = 0; y < picture.height() / 9; ++y)
                for (int x = 0; x < picture.width(); ++x)
                    if (qGray(picture.pixel(x, y)) < 128) {
                        if (top < 0) top = y;
                        bottom = y;
                        break;
                    }
            return bottom - top + 1;
        };
        // 700×450 is half of 1400×900 and 2800×1800 twice it, so the title heights should be about
        // 1×, 2× and 4× the small one; the 3 and 6 pixel allowances absorb rounding at each scale.
        const int small = title_height(widget.to_pixmap(700, 450).toImage());
        const int large = title_height(image);
        const int larger = title_height(widget.to_pixmap(2800, 1800).toImage());
        QVERIFY2(small > 5 && std::abs(large - 2 * small) <= 3 && std::abs(larger - 4 * small) <= 6,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(small).arg(large).arg(larger)));

        // Clearing drops both the items and the config.
        widget.clear_chart();
        QVERIFY(widget.items().empty());
        QVERIFY(!widget.chart_config());
    }
};

QTEST_MAIN(TestChartView)
#include "test_chart_view.moc"
