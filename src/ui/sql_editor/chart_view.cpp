/*
 * Turns a query result into a bar chart and draws it. The result's rows, whether in a plain vector
 * or in a row store, are read through one small cell interface to find the numeric columns and to
 * build label/value items, skipping and counting rows without a number. ChartConfigDialog picks
 * the columns, titles and sort order. _chart_layout works out the value range, ticks, thinned axis
 * labels and bar rectangles for a given size, and _paint_chart draws that layout. BarChartWidget
 * keeps the items and config and lays the chart out again on every paint, both on screen and into
 * a pixmap.
 */
#include "ui/sql_editor/chart_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "database/errors.h"
#include "ui/common/dialog_seam.h"

// Bar colours, used in turn by bar index modulo six; from the seventh bar on, a hatch pattern
// tells repeated colours apart.
const std::vector<QColor> OKABE_ITO_COLORS = {QColor(0x00, 0x72, 0xB2), QColor(0xE6, 0x9F, 0x00),
                                              QColor(0x00, 0x9E, 0x73), QColor(0xD5, 0x5E, 0x00),
                                              QColor(0xCC, 0x79, 0xA7), QColor(0x56, 0xB4, 0xE9)};

namespace chart_detail {

namespace {

// Chosen by _hatch_pattern: bars 0 to 5 have none, 6 to 11 get "/", 12 to 17 get "\\", and so on,
// starting again at "/" after seven groups of six.
const QStringList HATCH_PATTERNS = {QStringLiteral("/"), QStringLiteral("\\"), QStringLiteral("x"), QStringLiteral("-"),
                                    QStringLiteral("|"), QStringLiteral("."), QStringLiteral("+")};
// Beyond 28 bars only every k-th bar is labelled, and the chart shows a note saying so.
constexpr int MAX_AXIS_LABELS = 28;
// Label texts are elided to this width in pixels before they are turned by 45 degrees.
constexpr double MAX_LABEL_WIDTH = 92;
// Plot margins in pixels; the bottom margin depends on the label depth and is worked out in
// _chart_layout.
constexpr int LEFT = 78, RIGHT = 30, TOP = 62;
const QColor INK(0x26, 0x32, 0x38);

// Fixed-point text of `v` with `decimals` digits, rounded as the binary value lies
// (QString::number rounds ties away from zero on the decimal text).
QString fixed(double v, int decimals)
{
    char buffer[400];
    // The fixed format with a precision rounds the exact binary value. 400 chars hold the 309
    // integer digits of the largest finite double, a sign and the at most 9 decimals used here;
    // result.ptr marks the end of the written text.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString without_trailing_zeros(QString text)
{
    // Only text with a point is trimmed, so "100" keeps its zeros while "2.50" becomes "2.5" and
    // "3.00" becomes "3".
    if (text.contains(u'.')) {
        while (text.endsWith(u'0')) text.chop(1);
        if (text.endsWith(u'.')) text.chop(1);
    }
    // A small negative value rounded to zero ("-0.00" becomes "-0") is shown as plain "0".
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString grouped_whole(double v)
{
    QString digits = fixed(std::fabs(v), 0);
    // Groups of three from the right, separated by a space: "1234567" gets a space at 4 and then
    // at 1, giving "1 234 567".
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, u' ');
    // The sign is added only when the rounded digits are not "0", so no "-0" appears.
    const bool negative = v < 0 && digits != QLatin1String("0");
    return negative ? QStringLiteral("-") + digits : digits;
}

}  // namespace

std::optional<double> _as_float(const SqlValue& value)
{
    // Integers and finite reals are taken directly; NULL, infinite and NaN give no number; any
    // other type is read through its text below.
    switch (value.type()) {
    case SqlValue::Type::Null: return std::nullopt;
    case SqlValue::Type::Integer: return double(value.to_int());
    case SqlValue::Type::Real: {
        const double d = value.to_double();
        if (!std::isfinite(d)) return std::nullopt;
        return d;
    }
    default: break;
    }
    QString text = value_text(value).trimmed();
    if (text.isEmpty()) return std::nullopt;
    // Spaces are removed so grouped digits like "1 234" read as 1234, and a comma is taken as the
    // decimal point ("3,5" becomes 3.5). "1.234,5" turns into "1.234.5" and fails the pattern.
    text.remove(u' ');
    text.replace(u',', u'.');
    // Only plain decimals with an optional exponent pass, so words such as "inf" or "nan" and hex
    // text are not numbers.
    static const QRegularExpression number(QStringLiteral("^[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    if (!number.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const double d = text.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
}

QString _value_label_text(double v)
{
    // At 1000 and above the whole number is shown grouped (1234.6 gives "1 235"); from 10 one
    // decimal; below that two (3.14159 gives "3.14"), with trailing zeros dropped (42.0 gives
    // "42").
    const double a = std::fabs(v);
    if (a >= 1000) return grouped_whole(v);
    return without_trailing_zeros(fixed(v, a >= 10 ? 1 : 2));
}

namespace {

// The decimals that the multiples of a step need (0.05: 2).
int step_decimals(double step)
{
    // Tries 0 to 8 decimals until the scaled step is whole within a relative tolerance that
    // absorbs binary noise: 0.05 fails at 0 and 1 and passes at 2 (scaled 5). A step that never
    // passes gets 9.
    for (int d = 0; d < 9; ++d) {
        const double scaled = step * std::pow(10.0, d);
        if (std::fabs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, scaled)) return d;
    }
    return 9;
}

}  // namespace

QString _tick_text(double v, double step)
{
    const double a = std::fabs(v);
    // Ticks of 1000 and above are grouped whole numbers and ticks from 10 up are whole. Smaller
    // ticks get the step's decimals, at least one, before zeros are dropped: with step 0.25 the
    // tick 0.5 becomes "0.50" and then "0.5"; with step 2 the tick 4 becomes "4.0" and then "4".
    if (a >= 1000) return grouped_whole(v);
    if (a >= 10) return without_trailing_zeros(fixed(v, 0));
    return without_trailing_zeros(fixed(v, std::max(1, step_decimals(step))));
}

QString _hatch_pattern(int index)
{
    // The six coloured bars of each group of six share one pattern; the first group has none.
    if (index < 6) return QString();
    return HATCH_PATTERNS[(index / 6 - 1) % HATCH_PATTERNS.size()];
}

namespace {

void set_fonts(ChartLayout& layout, const QFont& base_font)
{
    // pointSizeF is not positive for a font sized in pixels; 10 points are assumed then. The title
    // gets at least 13 points and is bold, axis titles at least 10, labels at least 8.
    const double base = base_font.pointSizeF() > 0 ? base_font.pointSizeF() : 10.0;
    layout.title_font = base_font;
    layout.title_font.setPointSizeF(std::max(13.0, base + 3));
    layout.title_font.setBold(true);
    layout.axis_font = base_font;
    layout.axis_font.setPointSizeF(std::max(10.0, base));
    layout.label_font = base_font;
    layout.label_font.setPointSizeF(std::max(8.0, base - 1));
}

// The next tick step of the series 1, 2, 5, 10, 20 … times a power of ten.
double next_step(double step)
{
    // The 1e-9 keeps an exact power such as 100, whose log10 may come out a hair below 2, in its
    // own decade. Examples: 0.2 gives 0.5, 5 gives 10, 10 gives 20.
    const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double mantissa = std::round(step / power);
    return (mantissa < 2 ? 2 : mantissa < 5 ? 5 : 10) * power;
}

constexpr int MAX_TICK_INTERVALS = 6;

// Value range: the zero line always lies inside, 8 % room beyond the bars' ends (an end on
// the zero line stays there, so values that are all positive start at 0), and both ends
// on ticks: the smallest step of 1, 2 or 5 times a power of ten that needs at most six
// intervals.
void set_value_range(ChartLayout& layout, const std::vector<BarChartItem>& items)
{
    // Both ends start at 0, so the zero line always lies inside the range.
    double lo = 0, hi = 0;
    for (const BarChartItem& item : items) {
        lo = std::min(lo, item.value);
        hi = std::max(hi, item.value);
    }
    // Only when every value is zero (or there is none): the range becomes -1 to 1. After padding
    // it is -1.16 to 1.16, and the loop below ends with step 0.5 and the range -1.5 to 1.5.
    if (lo == hi) {
        lo -= 1;
        hi += 1;
    }
    const double pad = (hi - lo) * 0.08;
    if (lo < 0) lo -= pad;
    if (hi > 0) hi += pad;
    const double wanted = (hi - lo) / MAX_TICK_INTERVALS;
    // The start step is the power of ten below the wanted width, grown by next_step until at most
    // six intervals span the padded range. For values 3, 17 and 42: hi is padded to 45.36 and the
    // steps 1, 2 and 5 give 46, 23 and 10 intervals; step 10 gives 5, so the axis runs from 0 to
    // 50.
    double step = std::pow(10.0, std::floor(std::log10(wanted)));
    // The 1e-9 keeps an end that lies on a tick, after rounding noise, from getting an extra
    // interval.
    const auto first = [&] { return std::floor(lo / step + 1e-9); };
    const auto last = [&] { return std::ceil(hi / step - 1e-9); };
    while (last() - first() > MAX_TICK_INTERVALS) step = next_step(step);
    layout.tick_step = step;
    layout.lower = first() * step;
    layout.upper = last() * step;
}

// Axis labels: at most 28, turned by 45 degrees; the texts of the labelled bars (elided).
std::vector<QString> set_axis_labels(ChartLayout& layout, const std::vector<BarChartItem>& items)
{
    const int n = int(items.size());
    const QFontMetricsF metrics(layout.label_font);
    // For 100 bars the step is ceil(100/28) = 4, so bars 0, 4, 8 and so on are labelled; the
    // others keep an empty text.
    layout.label_step = std::max(1, int(std::ceil(double(n) / MAX_AXIS_LABELS)));
    layout.note = n > MAX_AXIS_LABELS;
    layout.label_height = std::max(18, int(std::ceil(metrics.height())));
    double widest = 0;
    std::vector<QString> labels(static_cast<size_t>(n));
    for (int i = 0; i < n; i += layout.label_step) {
        labels[size_t(i)] = metrics.elidedText(items[size_t(i)].label, Qt::ElideRight, MAX_LABEL_WIDTH);
        widest = std::max(widest, metrics.horizontalAdvance(labels[size_t(i)]));
    }
    // Vertical reach of the widest label turned by 45 degrees: its width plus its height, times
    // sin 45°.
    layout.label_depth = int(std::ceil((widest + layout.label_height) * std::sqrt(0.5)));
    return labels;
}

// The box of a bar's value label at `vy`, its value's end.
void place_value_label(BarGeometry& bar, double v, double vy, double x, double bar_w, const QSize& size)
{
    // Box 28 px wider than the bar, but 44 to 78 px wide, centred on the bar; it may stick out
    // past a thin bar.
    const double box_w = std::clamp(bar_w + 28, 44.0, 78.0);
    const double box_x = x + bar_w / 2 - box_w / 2;
    if (v >= 0) {
        // Outside the bar's end; inside when it would leave the painted area.
        if (vy - 18 < 4) {
            bar.label_box = QRectF(box_x, vy + 2, box_w, 16);
            bar.label_align = Qt::AlignHCenter | Qt::AlignTop;
        } else {
            bar.label_box = QRectF(box_x, vy - 18, box_w, 16);
            bar.label_align = Qt::AlignHCenter | Qt::AlignBottom;
        }
    } else {
        // Below the hanging bar's end; inside when it would leave the painted area.
        if (vy + 2 + 16 > size.height() - 4) {
            bar.label_box = QRectF(box_x, vy - 18, box_w, 16);
            bar.label_align = Qt::AlignHCenter | Qt::AlignBottom;
        } else {
            bar.label_box = QRectF(box_x, vy + 2, box_w, 16);
            bar.label_align = Qt::AlignHCenter | Qt::AlignTop;
        }
    }
}

}  // namespace

ChartLayout _chart_layout(const std::vector<BarChartItem>& items, const BarChartConfig& config, const QSize& size,
                          const QFont& base_font)
{
    ChartLayout layout;
    set_fonts(layout, base_font);
    const int n = int(items.size());
    // With no items only the fonts are set; _paint_chart never lays out an empty chart, since it
    // draws a placeholder then.
    if (n == 0) return layout;
    set_value_range(layout, items);
    const std::vector<QString> labels = set_axis_labels(layout, items);

    // At least 106 px below the plot; more when the turned labels are deep, and 24 px more for the
    // thinning note.
    const int bottom = std::max(106, layout.label_depth + 60 + (layout.note ? 24 : 0));
    // The plot keeps at least 80 × 80 px even when the widget is smaller, and then it reaches past
    // the widget's edge.
    const double plot_w = std::max(80, size.width() - LEFT - RIGHT);
    const double plot_h = std::max(80, size.height() - TOP - bottom);
    layout.plot = QRectF(LEFT, TOP, plot_w, plot_h);
    // Linear map from values to pixels: lower lands on the plot's bottom edge and upper on its top
    // edge.
    const auto y_of = [&](double v) {
        return layout.plot.bottom() - (v - layout.lower) / (layout.upper - layout.lower) * plot_h;
    };
    layout.zero_y = y_of(0);
    const double step = layout.tick_step;
    // lower and upper are whole multiples of the step, so rounding their quotients gives exact
    // tick counts without float drift.
    const qint64 first = std::llround(layout.lower / step), last = std::llround(layout.upper / step);
    for (qint64 k = first; k <= last; ++k) layout.ticks.emplace_back(y_of(double(k) * step), _tick_text(double(k) * step, step));

    // Each bar gets an equal slot, 18 % of it as a gap kept between 2 and 14 px. Example: a 600 px
    // plot with 10 bars gives slots of 60, a gap of 10.8 and bars 49.2 wide.
    const double slot = plot_w / n;
    const double gap = std::clamp(slot * 0.18, 2.0, 14.0);
    const double bar_w = std::max(2.0, slot - gap);
    for (int i = 0; i < n; ++i) {
        const double v = items[size_t(i)].value;
        const double vy = y_of(v);
        BarGeometry bar;
        const double x = layout.plot.left() + i * slot + gap / 2;
        double top = std::min(vy, layout.zero_y);
        double height = std::fabs(vy - layout.zero_y);
        // A value at or very near zero would vanish, so it becomes a 1 px stub on the side of the
        // zero line that its sign points to.
        if (height < 1) {
            height = 1;
            if (v < 0) top = layout.zero_y;
            else top = layout.zero_y - 1;
        }
        bar.rect = QRectF(x, top, bar_w, height);
        bar.color = OKABE_ITO_COLORS[size_t(i) % OKABE_ITO_COLORS.size()];
        bar.hatch = _hatch_pattern(i);
        // Value labels are shown only on bars at least 18 px wide; the box is placed anyway.
        bar.value_label = config.show_value_labels && bar_w >= 18;
        place_value_label(bar, v, vy, x, bar_w, size);
        bar.axis_label = labels[size_t(i)];
        layout.bars.push_back(std::move(bar));
    }
    return layout;
}

namespace {

void paint_hatch(QPainter& painter, const QRectF& rect, const QString& kind)
{
    // Bars without a pattern (the first six) are left plain.
    if (kind.isEmpty()) return;
    painter.save();
    // Lines are drawn 8 px past the bar on every side and clipped to it, so the pattern covers the
    // bar edge to edge.
    painter.setClipRect(rect);
    painter.setPen(QPen(QColor(0, 0, 0, 115), 1));
    painter.setBrush(Qt::NoBrush);
    const int l = int(rect.left()) - 8, r = int(rect.right()) + 8;
    const int t = int(rect.top()) - 8, b = int(rect.bottom()) + 8;
    const int h = b - t;
    // The flags pick the families of lines each kind draws; "x" sets both diagonals.
    const bool rising = kind == QLatin1String("/") || kind == QLatin1String("x") || kind == QLatin1String("+");
    const bool falling = kind == QLatin1String("\\") || kind == QLatin1String("x");
    const bool horizontal = kind == QLatin1String("-") || kind == QLatin1String("+");
    const bool vertical = kind == QLatin1String("|");
    if (rising)
        for (int x = l - h; x < r + 8; x += 8) painter.drawLine(QPointF(x, b), QPointF(x + h, t));
    if (falling)
        for (int x = l; x < r + h + 8; x += 8) painter.drawLine(QPointF(x, t), QPointF(x - h, b));
    if (horizontal)
        for (int y = t; y < b + 8; y += 8) painter.drawLine(QPointF(l, y), QPointF(r, y));
    if (vertical)
        for (int x = l; x < r + 8; x += 8) painter.drawLine(QPointF(x, t), QPointF(x, b));
    if (kind == QLatin1String(".")) {
        painter.setBrush(QColor(0, 0, 0, 115));
        for (int x = l; x < r + 8; x += 8)
            for (int y = t; y < b + 8; y += 8) painter.drawEllipse(QPointF(x, y), 1.2, 1.2);
    }
    painter.restore();
}

}  // namespace

void _paint_chart(QPainter& painter, const QRect& area, const QFont& base_font,
                  const std::vector<BarChartItem>& items, const std::optional<BarChartConfig>& config)
{
    painter.save();
    // Everything below is drawn in area-local coordinates, matching the positions _chart_layout
    // returns.
    painter.translate(area.topLeft());
    const QRectF whole(0, 0, area.width(), area.height());
    painter.fillRect(whole, Qt::white);
    // With no items, or before any chart has been set, only a centred message is drawn.
    if (items.empty() || !config) {
        painter.setFont(base_font);
        painter.setPen(QColor(0x60, 0x7D, 0x8B));
        painter.drawText(whole, Qt::AlignCenter, QStringLiteral("Kein Diagramm vorhanden"));
        painter.restore();
        return;
    }
    const ChartLayout layout = _chart_layout(items, *config, area.size(), base_font);
    const QRectF& plot = layout.plot;

    painter.setFont(layout.title_font);
    painter.setPen(INK);
    painter.drawText(QRectF(20, 12, area.width() - 40, 34), Qt::AlignCenter, config->title);

    painter.setPen(QPen(QColor(0xCF, 0xD8, 0xDC), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot);

    painter.setFont(layout.label_font);
    // The grid lines and tick texts go first, so the zero line and the bars are painted over them.
    for (const auto& [y, text] : layout.ticks) {
        painter.setPen(QPen(QColor(0xEC, 0xEF, 0xF1), 1));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(QColor(0x45, 0x5A, 0x64));
        painter.drawText(QRectF(4, y - 9, 66, 18), Qt::AlignRight | Qt::AlignVCenter, text);
    }
    painter.setPen(QPen(INK, 1.7));
    painter.drawLine(QPointF(plot.left(), layout.zero_y), QPointF(plot.right(), layout.zero_y));

    // layout.bars is built in the same order as items, so index i gives the bar's value for its
    // label.
    for (size_t i = 0; i < layout.bars.size(); ++i) {
        const BarGeometry& bar = layout.bars[i];
        painter.setPen(QPen(INK, 0.8));
        painter.setBrush(bar.color);
        painter.drawRect(bar.rect);
        paint_hatch(painter, bar.rect, bar.hatch);
        if (bar.value_label) {
            painter.setPen(INK);
            painter.drawText(bar.label_box, bar.label_align, _value_label_text(items[i].value));
        }
    }

    painter.setFont(layout.axis_font);
    painter.setPen(INK);
    painter.drawText(QRectF(plot.left(), area.height() - 34, plot.width(), 24), Qt::AlignCenter, config->x_label);
    painter.save();
    // The y-axis title is drawn turned by -90 degrees around a point 18 px from the left, centred
    // on the plot's height.
    painter.translate(18, plot.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-plot.height() / 2, -12, plot.height(), 24), Qt::AlignCenter, config->y_label);
    painter.restore();

    painter.setFont(layout.label_font);
    painter.setPen(QColor(0x45, 0x5A, 0x64));
    const QFontMetricsF metrics(layout.label_font);
    for (const BarGeometry& bar : layout.bars) {
        if (bar.axis_label.isEmpty()) continue;
        const double w = metrics.horizontalAdvance(bar.axis_label);
        painter.save();
        // Each label is anchored below the bar's centre and turned by -45 degrees; its
        // right-aligned text ends at the anchor and runs down to the left.
        painter.translate(bar.rect.center().x(), plot.bottom() + 10);
        painter.rotate(-45);
        painter.drawText(QRectF(-w - 2, 0, w + 1, layout.label_height), Qt::AlignRight | Qt::AlignVCenter,
                         bar.axis_label);
        painter.restore();
    }

    if (layout.note) {
        painter.setPen(QColor(0x78, 0x90, 0x9C));
        painter.drawText(QRectF(plot.left(), plot.bottom() + layout.label_depth + 16, plot.width(), 18),
                         Qt::AlignCenter,
                         QStringLiteral("Aus Platzgründen wird nur jede %1. Beschriftung angezeigt.").arg(layout.label_step));
    }
    painter.restore();
}

}  // namespace chart_detail

// ---- reading the result ----

namespace {

// The cells of rows in memory and of a store, read alike: count() rows, at(row, column)
// the value (NULL outside the row).
struct VectorCells {
    // Rows may be shorter than the column list; a missing cell reads as NULL.
    const ChartRows& rows;
    size_t count() const { return rows.size(); }
    SqlValue at(size_t r, qsizetype c) const { return size_t(c) < rows[r].size() ? rows[r][size_t(c)] : SqlValue(); }
};
struct StoreCells {
    const ResultRowStore& rows;
    size_t count() const { return rows.size(); }
    SqlValue at(size_t r, qsizetype c) const { return rows.value(r, int(c)); }
};

template <class Cells>
QStringList numeric_columns_of(const QStringList& columns, const Cells& cells)
{
    QStringList numeric;
    for (qsizetype c = 0; c < columns.size(); ++c) {
        // A column counts as numeric when at least one cell reads as a number and none fails. NULL
        // and blank text are ignored, so a column with only NULLs is not numeric.
        bool found = false;
        bool failed = false;
        for (size_t r = 0; r < cells.count(); ++r) {
            const SqlValue value = cells.at(r, c);
            if (value.is_null()) continue;
            if (value.is_text() && value.to_text().trimmed().isEmpty()) continue;
            if (chart_detail::_as_float(value)) {
                found = true;
            } else {
                failed = true;
                break;
            }
        }
        if (found && !failed) numeric << columns[c];
    }
    return numeric;
}

template <class Cells>
std::pair<std::vector<BarChartItem>, int> bar_chart_items_of(const QStringList& columns, const Cells& cells,
                                                             const BarChartConfig& config)
{
    // A missing label or value column throws ValueError with the column's name.
    const qsizetype label_at = columns.indexOf(config.label_column);
    const qsizetype value_at = columns.indexOf(config.value_column);
    for (const auto& [at, name] : {std::pair{label_at, config.label_column}, std::pair{value_at, config.value_column}})
        if (at < 0) throw ValueError(QStringLiteral("Die Spalte „%1“ ist nicht im Ergebnis enthalten.").arg(name));

    std::vector<BarChartItem> items;
    int skipped = 0;
    for (size_t r = 0; r < cells.count(); ++r) {
        const std::optional<double> number = chart_detail::_as_float(cells.at(r, value_at));
        // Rows whose value is NULL, blank or not a number are left out and counted as skipped.
        if (!number) {
            ++skipped;
            continue;
        }
        const SqlValue label = cells.at(r, label_at);
        QString text = label.is_null() ? QString() : value_text(label);
        // NULL and empty labels are shown as "(leer)".
        if (text.isEmpty()) text = QStringLiteral("(leer)");
        items.push_back({text, *number});
    }
    // A stable sort keeps the result's order among equal values; "result" or any other mode keeps
    // the rows as read.
    if (config.sort_mode == QLatin1String("value_asc"))
        std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.value < b.value; });
    else if (config.sort_mode == QLatin1String("value_desc"))
        std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.value > b.value; });
    return {std::move(items), skipped};
}

}  // namespace

QStringList numeric_columns(const QStringList& columns, const ChartRows& rows)
{
    return numeric_columns_of(columns, VectorCells{rows});
}

QStringList numeric_columns(const QStringList& columns, const ResultRowStore& rows)
{
    return numeric_columns_of(columns, StoreCells{rows});
}

std::pair<std::vector<BarChartItem>, int> build_bar_chart_items(const QStringList& columns, const ChartRows& rows,
                                                                const BarChartConfig& config)
{
    return bar_chart_items_of(columns, VectorCells{rows}, config);
}

std::pair<std::vector<BarChartItem>, int> build_bar_chart_items(const QStringList& columns, const ResultRowStore& rows,
                                                                const BarChartConfig& config)
{
    return bar_chart_items_of(columns, StoreCells{rows}, config);
}

// ---- the dialog ----

ChartConfigDialog::ChartConfigDialog(const QStringList& columns, const QStringList& numeric, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("chart_config_dialog"));
    setWindowTitle(QStringLiteral("Balkendiagramm erstellen"));
    setMinimumWidth(430);
    auto* column = new QVBoxLayout(this);
    auto* info = new QLabel(QStringLiteral("Die SQL-Abfrage muss die Daten bereits passend vorbereiten, "
                                           "z.B. mit GROUP BY und SUM/AVG/COUNT."),
                            this);
    info->setWordWrap(true);
    info->setStyleSheet(QStringLiteral("color: #546E7A;"));
    column->addWidget(info);

    auto* form = new QFormLayout;
    _label_column = new QComboBox(this);
    _label_column->setObjectName(QStringLiteral("chart_label_column"));
    _label_column->addItems(columns);
    _value_column = new QComboBox(this);
    _value_column->setObjectName(QStringLiteral("chart_value_column"));
    // Only numeric columns are offered as values, while any column may serve as the label.
    _value_column->addItems(numeric);
    _title = new QLineEdit(QStringLiteral("Balkendiagramm"), this);
    _title->setObjectName(QStringLiteral("chart_title"));
    _x_label = new QLineEdit(this);
    _x_label->setObjectName(QStringLiteral("chart_x_label"));
    _y_label = new QLineEdit(this);
    _y_label->setObjectName(QStringLiteral("chart_y_label"));
    _sort_mode = new QComboBox(this);
    _sort_mode->setObjectName(QStringLiteral("chart_sort_mode"));
    _sort_mode->addItem(QStringLiteral("wie Ergebnis"), QStringLiteral("result"));
    _sort_mode->addItem(QStringLiteral("Wert aufsteigend"), QStringLiteral("value_asc"));
    _sort_mode->addItem(QStringLiteral("Wert absteigend"), QStringLiteral("value_desc"));
    _show_values = new QCheckBox(QStringLiteral("Werte an den Balken anzeigen"), this);
    _show_values->setObjectName(QStringLiteral("chart_show_values"));
    _show_values->setChecked(true);
    form->addRow(QStringLiteral("Beschriftungsspalte:"), _label_column);
    form->addRow(QStringLiteral("Wertespalte:"), _value_column);
    form->addRow(QStringLiteral("Titel:"), _title);
    form->addRow(QStringLiteral("x-Achse:"), _x_label);
    form->addRow(QStringLiteral("y-Achse:"), _y_label);
    form->addRow(QStringLiteral("Sortierung:"), _sort_mode);
    form->addRow(_show_values);
    column->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ChartConfigDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ChartConfigDialog::reject);
    column->addWidget(buttons);
}

void ChartConfigDialog::accept()
{
    // The dialog stays open while both combos name the same column.
    if (_label_column->currentText() == _value_column->currentText()) {
        dialog_seam::warning(this, QStringLiteral("Spalten prüfen"),
                             QStringLiteral("Beschriftungs- und Wertespalte müssen unterschiedlich sein."));
        return;
    }
    QDialog::accept();
}

BarChartConfig ChartConfigDialog::config() const
{
    BarChartConfig c;
    c.label_column = _label_column->currentText();
    c.value_column = _value_column->currentText();
    const QString title = _title->text().trimmed();
    // An empty title falls back to the default text, and empty axis titles fall back to the chosen
    // column names.
    c.title = title.isEmpty() ? QStringLiteral("Balkendiagramm") : title;
    const QString x = _x_label->text().trimmed();
    c.x_label = x.isEmpty() ? c.label_column : x;
    const QString y = _y_label->text().trimmed();
    c.y_label = y.isEmpty() ? c.value_column : y;
    const QString mode = _sort_mode->currentData().toString();
    c.sort_mode = mode.isEmpty() ? QStringLiteral("result") : mode;
    c.show_value_labels = _show_values->isChecked();
    return c;
}

// ---- the widget ----

BarChartWidget::BarChartWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("bar_chart"));
    setMinimumSize(320, 180);
}

void BarChartWidget::set_chart(const std::vector<BarChartItem>& items, const BarChartConfig& config)
{
    _items = items;
    _config = config;
    update();
}

void BarChartWidget::clear_chart()
{
    _items.clear();
    _config.reset();
    update();
}

QPixmap BarChartWidget::to_pixmap(int width, int height) const
{
    QPixmap picture(width, height);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Pixmaps larger than PICTURE_BASE draw the chart enlarged, by the smaller of the two ratios;
    // the scale never drops below 1.
    const double scale = std::max(1.0, std::min(double(width) / PICTURE_BASE.width(), double(height) / PICTURE_BASE.height()));
    painter.scale(scale, scale);
    // The chart is laid out at the pixmap's size divided by the scale and then drawn enlarged, so
    // margins and fonts grow along with it.
    const QRect area(0, 0, int(std::ceil(width / scale)), int(std::ceil(height / scale)));
    chart_detail::_paint_chart(painter, area, font(), _items, _config);
    return picture;
}

void BarChartWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The layout is computed again on every paint from the widget's current size.
    chart_detail::_paint_chart(painter, rect(), font(), _items, _config);
}
