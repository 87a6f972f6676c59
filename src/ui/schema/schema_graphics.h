#pragma once
#include <QColor>
#include <QGraphicsItem>
#include <QGraphicsPathItem>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QHash>
#include <QLineF>
#include <QPainterPath>
#include <QVector>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

#include "database/schema.h"

class QGraphicsLineItem;
class QGraphicsSimpleTextItem;

// The pieces of the schema diagram that live in a graphics scene: table boxes, relation
// curves with their cardinality labels, and the view that reports a field dragged onto
// another field. They read schema records only and never touch the database.
namespace schema_graphics {

// Layout in scene units.
inline constexpr qreal HEADER_H = 30;   // title band of a box
inline constexpr qreal ROW_H = 22;      // one field row
inline constexpr qreal BOX_W = 200;     // every box
inline constexpr qreal PAD_X = 14;      // left inset of field names
inline constexpr int GRID_COLS = 4;     // boxes per row of the initial grid
inline constexpr qreal GRID_DX = 240;   // step between grid columns
inline constexpr qreal GRID_DY = 60;    // gap below the tallest box of a grid row

inline const QColor COL_HEADER_BG{0xE8, 0xF5, 0xE9};
inline const QColor COL_HEADER_FG{0x0B, 0x3D, 0x1E};
inline const QColor COL_BOX_BG{0xFF, 0xFF, 0xFF};
inline const QColor COL_BOX_BORDER{0x1B, 0x5E, 0x20};
inline const QColor COL_ROW_ALT{0xF0, 0xF4, 0xFF};
inline const QColor COL_PK_FG{0xB7, 0x1C, 0x1C};
inline const QColor COL_FK_FG{0x1B, 0x5E, 0x20};
inline const QColor COL_LINE{0x15, 0x65, 0xC0};
inline const QColor COL_CARD{0x55, 0x55, 0x55};
inline const QColor COL_VIEW_HEADER_BG{0xE0, 0xF2, 0xF1};
inline const QColor COL_VIEW_HEADER_FG{0x00, 0x4D, 0x40};
inline const QColor COL_VIEW_BORDER{0x00, 0x79, 0x6B};
inline const QColor COL_FIELD_FG{0x21, 0x21, 0x21};
inline const QColor COL_TYPE_FG{0x75, 0x75, 0x75};
inline const QColor COL_CARD_FRAME{0xC8, 0xE6, 0xC9};
inline const QColor COL_DRAG_LINE{0xD3, 0x2F, 0x2F};

// The title of a box: "📋 " and the query name for a saved query's view ("__view_…"),
// "👁 " and the name for another view, the name for a table.
QString box_title(const TableSchema& schema);
// The text of a field row: "🔑 " + name for a key column, "🔗 " + name + " ↑" for a
// foreign-key column, four blanks + name otherwise.
QString field_label(const ColumnInfo& column, bool is_fk);

class RelationLine;

// The box of one table or view with its fields.
class TableBox : public QGraphicsItem {
public:
    enum { Type = UserType + 1 };

    TableBox(TableSchema schema, QSet<QString> fk_cols, QGraphicsItem* parent = nullptr);

    int type() const override { return Type; }
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Middle of the body's right or left edge, in scene coordinates.
    QPointF right_anchor() const;
    QPointF left_anchor() const;
    // The edge point at the middle of a column's row; the edge's middle for a name that is
    // no column of the box.
    QPointF row_anchor(const QString& col_name, bool right = true) const;
    // The column whose row holds the scene point, or none (title band, outside, below).
    std::optional<QString> column_at_scene_pos(const QPointF& scene_pos) const;

    QString table_name() const { return _schema.name; }
    const TableSchema& schema() const { return _schema; }
    qreal total_height() const { return _total_h; }
    // The body (without the shadow) in scene coordinates.
    QRectF body_rect() const;
    QGraphicsSimpleTextItem* title_item() const { return _title_item; }
    void set_movable(bool enabled);
    void add_line(RelationLine* line);
    const std::vector<RelationLine*>& lines() const { return _lines; }

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    TableSchema _schema;
    QSet<QString> _fk_cols;
    std::vector<RelationLine*> _lines;
    qreal _total_h;
    QGraphicsSimpleTextItem* _title_item;
    QRectF _rect_before_move;
    QHash<QString, int> _row_of;        // first column of each name, by its ASCII lower case
    QStringList _labels, _types;        // painted texts, elided to their cells
};

// The small framed "1" or "n" beside a relation line.
class CardinalityLabel : public QGraphicsTextItem {
public:
    explicit CardinalityLabel(const QString& text);
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    // Width of the text without the frame (used to place the label).
    qreal text_width() const;
};

// The curve from a foreign-key field to the referenced field. Its two labels are items
// of their own: whoever adds the line to a scene adds labels() too.
class RelationLine : public QGraphicsPathItem {
public:
    enum { Type = UserType + 2 };

    RelationLine(ForeignKeyInfo fk, TableBox* box_fk, TableBox* box_pk, bool is_unique = false,
                 QGraphicsItem* parent = nullptr);
    ~RelationLine() override;

    int type() const override { return Type; }
    std::pair<CardinalityLabel*, CardinalityLabel*> labels() const { return {_lbl_1, _lbl_n}; }
    // Recomputes the path and the labels. Ends that meet one edge of a box at one spot
    // (a row's anchor) are spread evenly over the row, ordered by where their lines come
    // from, and their labels stand one above the other above it, a few to a column.
    void update_pos();
    // The other lines with an end in the row of one of this line's ends, on either edge:
    // their ends move when this line's end changes its edge.
    std::vector<RelationLine*> end_neighbours() const;

    const ForeignKeyInfo& fk() const { return _fk; }
    TableBox* box_fk() const { return _box_fk; }
    TableBox* box_pk() const { return _box_pk; }
    QString card_n() const { return _card_n; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    // Where the line meets its boxes before shared spots are spread: p on the foreign-key
    // box, q on the referenced box, each on its right or left edge.
    struct Ends {
        QPointF p, q;
        bool p_right = true, q_right = false;
    };
    // One end's place among the ends at its spot.
    struct Slot {
        int index = 0;          // from the top
        int count = 1;
        qreal offset = 0;       // along the edge, from the spot
        qreal label_step = 0;   // between columns of labels
        qreal label_rise = 0;   // between labels one above the other
    };
    Ends base_ends() const;
    Slot slot_of(bool fk_end, const Ends& ends) const;

    ForeignKeyInfo _fk;
    TableBox* _box_fk;
    TableBox* _box_pk;
    bool _is_unique;
    QString _card_n;
    CardinalityLabel* _lbl_1;
    CardinalityLabel* _lbl_n;
    // The path in straight pieces for painting on pixels, with the path and the scale they
    // were made from.
    QVector<QLineF> _pieces;
    QPainterPath _pieces_path;
    qreal _pieces_scale = 0;
};

// The diagram's graphics view: pans by dragging, zooms with the wheel, and in relation
// mode reports a field dragged onto another field.
class SchemaGraphicsView : public QGraphicsView {
    Q_OBJECT

public:
    explicit SchemaGraphicsView(QGraphicsScene* scene, QWidget* parent = nullptr);

    void set_relation_mode(bool enabled);
    bool relation_mode() const { return _relation_mode; }
    // Ends a drag without a request (before the scene is cleared).
    void cancel_drag();

signals:
    void relation_requested(const QString& table_a, const QString& column_a, const QString& table_b,
                            const QString& column_b);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // The (table, column) under a scene point: the topmost box whose hit test gives one.
    std::optional<std::pair<QString, QString>> field_at(const QPointF& scene_pos) const;

    struct DragStart {
        QString table, column;
        QPointF point;
    };
    bool _relation_mode = false;
    std::optional<DragStart> _drag_start;
    QGraphicsLineItem* _temp_line = nullptr;
};

}  // namespace schema_graphics
