#pragma once
#include <QColor>
#include <QDialog>
#include <QFont>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

#include "database/sql_value.h"
#include "sql_editor/result_rows.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPainter;

// Bar charts of results that the SQL already aggregated: one bar per result row.

struct BarChartItem {
    QString label;
    double value = 0;
};

struct BarChartConfig {
    QString label_column;
    QString value_column;
    QString title;
    QString x_label;
    QString y_label;
    QString sort_mode = QStringLiteral("result");  // "result", "value_asc", "value_desc"
    bool show_value_labels = true;
};

// Colour-blind-safe bar colours; bars from the seventh on are told apart by hatching.
extern const std::vector<QColor> OKABE_ITO_COLORS;

using ChartRows = std::vector<std::vector<SqlValue>>;

// Names of the columns whose loaded values all read as numbers (NULL and blank texts
// ignored, at least one number), in column order.
QStringList numeric_columns(const QStringList& columns, const ChartRows& rows);
QStringList numeric_columns(const QStringList& columns, const ResultRowStore& rows);
// One bar per row whose value reads as a number, and the number of rows skipped. Throws
// ValueError for a label or value column that the result lacks.
std::pair<std::vector<BarChartItem>, int> build_bar_chart_items(const QStringList& columns, const ChartRows& rows,
                                                                const BarChartConfig& config);
std::pair<std::vector<BarChartItem>, int> build_bar_chart_items(const QStringList& columns, const ResultRowStore& rows,
                                                                const BarChartConfig& config);

// The dialog "Balkendiagramm erstellen": label and value column, titles, order, value labels.
class ChartConfigDialog : public QDialog {
    Q_OBJECT

public:
    ChartConfigDialog(const QStringList& columns, const QStringList& numeric_columns, QWidget* parent = nullptr);
    BarChartConfig config() const;

    void accept() override;

private:
    QComboBox* _label_column = nullptr;
    QComboBox* _value_column = nullptr;
    QLineEdit* _title = nullptr;
    QLineEdit* _x_label = nullptr;
    QLineEdit* _y_label = nullptr;
    QComboBox* _sort_mode = nullptr;
    QCheckBox* _show_values = nullptr;
};

// Paints the chart on screen and into a picture by one drawing routine.
class BarChartWidget : public QWidget {
    Q_OBJECT

public:
    explicit BarChartWidget(QWidget* parent = nullptr);

    void set_chart(const std::vector<BarChartItem>& items, const BarChartConfig& config);
    void clear_chart();
    const std::vector<BarChartItem>& items() const { return _items; }
    const std::optional<BarChartConfig>& chart_config() const { return _config; }
    // A white picture of that size with the chart painted over all of it; a picture larger
    // than PICTURE_BASE is the chart at that size magnified, texts and lines alike.
    QPixmap to_pixmap(int width = 1400, int height = 900) const;
    static constexpr QSize PICTURE_BASE{700, 450};

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<BarChartItem> _items;
    std::optional<BarChartConfig> _config;
};

namespace chart_detail {

// Number reading of a result value: integers and reals as they are (none when infinite or
// not a number), texts trimmed, blanks removed and commas read as points; none otherwise.
std::optional<double> _as_float(const SqlValue& value);
// Number texts of value labels and axis ticks (point as decimal mark, blanks between
// thousands); a tick below 10 gets as many decimals as the ticks' step needs, one at least.
QString _value_label_text(double v);
QString _tick_text(double v, double step = 1);
// Hatch kind of bar `index` ("" for the first six bars).
QString _hatch_pattern(int index);

struct BarGeometry {
    QRectF rect;
    QColor color;
    QString hatch;
    bool value_label = false;
    QRectF label_box;       // box of the value label
    int label_align = 0;    // Qt alignment of the value label in its box
    QString axis_label;     // elided bar label; empty when this bar gets none
};

// Everything the painting needs, computed from the area's size and the widget's font.
struct ChartLayout {
    double lower = 0, upper = 0;  // multiples of tick_step
    double tick_step = 1;
    QRectF plot;
    double zero_y = 0;
    int label_step = 1;
    bool note = false;
    int label_height = 18;
    int label_depth = 0;
    QFont title_font, axis_font, label_font;
    std::vector<BarGeometry> bars;
    std::vector<std::pair<double, QString>> ticks;  // y and text
};
ChartLayout _chart_layout(const std::vector<BarChartItem>& items, const BarChartConfig& config, const QSize& size,
                          const QFont& base_font);
void _paint_chart(QPainter& painter, const QRect& area, const QFont& base_font,
                  const std::vector<BarChartItem>& items, const std::optional<BarChartConfig>& config);

}  // namespace chart_detail
