#include "ui/schema/schema_graphics.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEngine>
#include <QStyleOptionGraphicsItem>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <tuple>

#include "database/sql_utils.h"
#include "ui/schema/schema_route.h"

namespace schema_graphics {

namespace {

const QString SAVED_QUERY_VIEW_PREFIX = QStringLiteral("__view_");
constexpr qreal CORNER = 5;
constexpr qreal LABEL_CELL_W = 0.55 * BOX_W;
constexpr qreal TYPE_CELL_W = 0.4 * BOX_W;
constexpr qreal LABEL_GAP = 8;
constexpr qreal LABEL_RISE = 24;
constexpr qreal LABEL_SPACING = 9;  // between the texts of labels side by side: both frames and a gap
constexpr int LABELS_PER_COLUMN = 4;  // labels of one spot one above the other
constexpr qreal SELF_LOOP = 40;   // how far a self-reference loops out beside its box
constexpr qreal ZOOM_STEP = 1.15;

QFont app_font(int points, bool bold, bool italic = false)
{
    QFont f = QGuiApplication::font();
    f.setPointSize(points);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

// A field label shortened to its cell. Measuring a text with an emoji loads the emoji's
// picture every time (a big diagram has thousands of rows): the label's marks are measured
// once per font, and a label whose parts fit together is kept as it is.
QString fitted_label(const QFont& font, const ColumnInfo& column, bool is_fk)
{
    static QHash<QString, qreal> mark_widths;  // by font and mark
    const QFontMetricsF fm(font);
    const QString label = field_label(column, is_fk);
    const qsizetype tail = is_fk && !column.is_primary_key() ? 2 : 0;  // " ↑"
    const qsizetype head = label.size() - column.name.size() - tail;
    qreal width = fm.horizontalAdvance(column.name);
    for (const QString& mark : {label.left(head), label.right(tail)}) {
        if (mark.isEmpty()) continue;
        const QString key = font.key() + QLatin1Char('\n') + mark;
        auto it = mark_widths.constFind(key);
        if (it == mark_widths.constEnd()) it = mark_widths.insert(key, fm.horizontalAdvance(mark));
        width += it.value();
    }
    // A unit to spare for what the sum of the parts leaves out (kerning between them).
    if (width <= LABEL_CELL_W - 1) return label;
    return fm.elidedText(label, Qt::ElideRight, LABEL_CELL_W);
}

}  // namespace

QString box_title(const TableSchema& schema)
{
    if (!schema.is_view) return schema.name;
    if (schema.name.startsWith(SAVED_QUERY_VIEW_PREFIX))
        return QStringLiteral("📋 ") + schema.name.mid(SAVED_QUERY_VIEW_PREFIX.size());
    return QStringLiteral("👁 ") + schema.name;
}

QString field_label(const ColumnInfo& column, bool is_fk)
{
    if (column.is_primary_key()) return QStringLiteral("🔑 ") + column.name;
    if (is_fk) return QStringLiteral("🔗 ") + column.name + QStringLiteral(" ↑");
    return QStringLiteral("    ") + column.name;
}

// --- TableBox ---------------------------------------------------------------------

TableBox::TableBox(TableSchema schema, QSet<QString> fk_cols, QGraphicsItem* parent)
    : QGraphicsItem(parent),
      _schema(std::move(schema)),
      _fk_cols(std::move(fk_cols)),
      _total_h(HEADER_H + static_cast<qreal>(_schema.columns.size()) * ROW_H + 6)
{
    setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges);
    set_movable(true);

    const QFont title_font = app_font(10, true, _schema.is_view);
    const QString title = box_title(_schema);
    // A name wider than the band is shortened there; the tool tip shows it whole.
    const QString shown = QFontMetricsF(title_font).elidedText(title, Qt::ElideRight, BOX_W - 2 * (PAD_X - 2));
    _title_item = new QGraphicsSimpleTextItem(shown, this);
    _title_item->setFont(title_font);
    _title_item->setBrush(_schema.is_view ? COL_VIEW_HEADER_FG : COL_HEADER_FG);
    _title_item->setPos(PAD_X - 2, 3);
    _title_item->setZValue(2);
    _title_item->setAcceptedMouseButtons(Qt::NoButton);
    setToolTip(title);

    const QFont field_font = app_font(8, false);
    const QFontMetricsF fm(field_font);
    for (int i = 0; i < static_cast<int>(_schema.columns.size()); ++i) {
        const ColumnInfo& c = _schema.columns[static_cast<size_t>(i)];
        // SQLite matches column names ignoring ASCII letter case, and so do the keys.
        if (!_row_of.contains(ascii_lower(c.name))) _row_of.insert(ascii_lower(c.name), i);
        _labels << fitted_label(field_font, c, _fk_cols.contains(c.name));
        _types << fm.elidedText(c.diagram_label(), Qt::ElideRight, TYPE_CELL_W);
    }
}

QRectF TableBox::boundingRect() const { return QRectF(-1, -1, BOX_W + 6, _total_h + 6); }

void TableBox::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const bool view = _schema.is_view;
    const QColor border = view ? COL_VIEW_BORDER : COL_BOX_BORDER;
    const QColor band = view ? COL_VIEW_HEADER_BG : COL_HEADER_BG;
    const QRectF body(0, 0, BOX_W, _total_h);

    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 0, 0, 40));
    painter->drawRoundedRect(body.translated(3, 3), CORNER, CORNER);

    QPen outline(border, 1.5);
    if (view) outline.setStyle(Qt::DashLine);
    painter->setPen(outline);
    painter->setBrush(COL_BOX_BG);
    painter->drawRoundedRect(body, CORNER, CORNER);

    QLinearGradient gradient(0, 0, 0, HEADER_H);
    gradient.setColorAt(0, band.lighter(120));
    gradient.setColorAt(1, band);
    QPainterPath top;
    top.addRoundedRect(QRectF(0, 0, BOX_W, HEADER_H), CORNER, CORNER);
    QPainterPath lower;
    lower.addRect(QRectF(0, CORNER, BOX_W, HEADER_H - CORNER));
    painter->setPen(Qt::NoPen);
    painter->setBrush(gradient);
    painter->drawPath(top.united(lower));

    painter->setFont(app_font(8, false));
    for (int i = 0; i < static_cast<int>(_schema.columns.size()); ++i) {
        const ColumnInfo& c = _schema.columns[static_cast<size_t>(i)];
        const qreal y = HEADER_H + i * ROW_H;
        if (i % 2 == 1) painter->fillRect(QRectF(1, y, BOX_W - 2, ROW_H), COL_ROW_ALT);
        painter->setPen(c.is_primary_key() ? COL_PK_FG : _fk_cols.contains(c.name) ? COL_FK_FG : COL_FIELD_FG);
        painter->drawText(QRectF(PAD_X, y + 1, LABEL_CELL_W, ROW_H - 2), Qt::AlignLeft | Qt::AlignVCenter,
                          _labels[i]);
        painter->setPen(COL_TYPE_FG);
        painter->drawText(QRectF(LABEL_CELL_W, y + 1, TYPE_CELL_W, ROW_H - 2), Qt::AlignRight | Qt::AlignVCenter,
                          _types[i]);
    }

    painter->setPen(QPen(border, 1));
    painter->drawLine(QPointF(0, HEADER_H), QPointF(BOX_W, HEADER_H));
}

QPointF TableBox::right_anchor() const { return mapToScene(QPointF(BOX_W, _total_h / 2)); }

QPointF TableBox::left_anchor() const { return mapToScene(QPointF(0, _total_h / 2)); }

QPointF TableBox::row_anchor(const QString& col_name, bool right) const
{
    const auto it = _row_of.constFind(ascii_lower(col_name));
    if (it == _row_of.constEnd()) return right ? right_anchor() : left_anchor();
    return mapToScene(QPointF(right ? BOX_W : 0, HEADER_H + it.value() * ROW_H + ROW_H / 2));
}

std::optional<QString> TableBox::column_at_scene_pos(const QPointF& scene_pos) const
{
    const QPointF p = mapFromScene(scene_pos);
    if (p.x() < 0 || p.x() > BOX_W || p.y() < HEADER_H) return std::nullopt;
    const qreal row = std::floor((p.y() - HEADER_H) / ROW_H);
    if (row >= static_cast<qreal>(_schema.columns.size())) return std::nullopt;
    return _schema.columns[static_cast<size_t>(row)].name;
}

void TableBox::set_movable(bool enabled)
{
    setFlag(ItemIsMovable, enabled);
    setCursor(enabled ? Qt::OpenHandCursor : Qt::CrossCursor);
}

void TableBox::add_line(RelationLine* line)
{
    if (std::find(_lines.begin(), _lines.end(), line) == _lines.end()) _lines.push_back(line);
}

QRectF TableBox::body_rect() const { return mapRectToScene(QRectF(0, 0, BOX_W, _total_h)); }

QVariant TableBox::itemChange(GraphicsItemChange change, const QVariant& value)
{
    if (change == ItemPositionChange) _rect_before_move = body_rect();
    if (change == ItemPositionHasChanged) {
        for (RelationLine* line : _lines) line->update_pos();
        // At their other boxes the ends that share a row with those lines' ends take their
        // places anew (a line's end there may have changed its edge).
        std::vector<RelationLine*> neighbours;
        for (RelationLine* line : _lines)
            for (RelationLine* n : line->end_neighbours())
                if (std::find(_lines.begin(), _lines.end(), n) == _lines.end() &&
                    std::find(neighbours.begin(), neighbours.end(), n) == neighbours.end())
                    neighbours.push_back(n);
        for (RelationLine* n : neighbours) n->update_pos();
        // Other lines that ran where the box stood, or run where it stands now, find their way
        // anew (the scene's index names the lines near either place).
        if (QGraphicsScene* s = scene()) {
            const QRectF now = body_rect();
            std::vector<RelationLine*> near;
            for (const QRectF& place : {now, _rect_before_move}) {
                if (place.isNull()) continue;
                for (QGraphicsItem* item : s->items(place.adjusted(-20, -20, 20, 20), Qt::IntersectsItemBoundingRect)) {
                    auto* line = dynamic_cast<RelationLine*>(item);
                    if (line && std::find(_lines.begin(), _lines.end(), line) == _lines.end() &&
                        std::find(neighbours.begin(), neighbours.end(), line) == neighbours.end() &&
                        std::find(near.begin(), near.end(), line) == near.end())
                        near.push_back(line);
                }
            }
            for (RelationLine* line : near) {
                const QRectF area = line->path().boundingRect().adjusted(-20, -20, 20, 20);
                if (area.intersects(now) || area.intersects(_rect_before_move)) line->update_pos();
            }
        }
    }
    return QGraphicsItem::itemChange(change, value);
}

// --- CardinalityLabel -------------------------------------------------------------

CardinalityLabel::CardinalityLabel(const QString& text) : QGraphicsTextItem(text)
{
    setDefaultTextColor(COL_CARD);
    setAcceptedMouseButtons(Qt::NoButton);
    setZValue(1);
}

qreal CardinalityLabel::text_width() const { return QGraphicsTextItem::boundingRect().width(); }

QRectF CardinalityLabel::boundingRect() const
{
    return QGraphicsTextItem::boundingRect().adjusted(-3.5, -1.5, 3.5, 1.5);
}

void CardinalityLabel::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    painter->setPen(QPen(COL_CARD_FRAME, 0.8));
    painter->setBrush(Qt::white);
    painter->drawRoundedRect(QGraphicsTextItem::boundingRect().adjusted(-3, -1, 3, 1), 3, 3);
    QGraphicsTextItem::paint(painter, option, widget);
}

// --- RelationLine -----------------------------------------------------------------

RelationLine::RelationLine(ForeignKeyInfo fk, TableBox* box_fk, TableBox* box_pk, bool is_unique,
                           QGraphicsItem* parent)
    : QGraphicsPathItem(parent),
      _fk(std::move(fk)),
      _box_fk(box_fk),
      _box_pk(box_pk),
      _is_unique(is_unique),
      _card_n(is_unique ? QStringLiteral("1") : QStringLiteral("n")),
      _lbl_1(new CardinalityLabel(QStringLiteral("1"))),
      _lbl_n(new CardinalityLabel(_card_n))
{
    QPen pen(COL_LINE, 1.8);
    pen.setCosmetic(false);
    setPen(pen);
    setBrush(Qt::NoBrush);
    setZValue(-1);
    const QFont font = app_font(8, true);
    _lbl_1->setFont(font);
    _lbl_n->setFont(font);
    update_pos();
}

RelationLine::~RelationLine()
{
    // Labels that never reached a scene belong to a line outside a scene. (Inside one the
    // scene owns them and may have deleted them already while it clears.)
    if (scene()) return;
    for (CardinalityLabel* label : {_lbl_1, _lbl_n})
        if (!label->scene()) delete label;
}

RelationLine::Ends RelationLine::base_ends() const
{
    // A key written without a referenced column points at the referenced table's key.
    QString to_col = _fk.to_col.value_or(QString());
    if (!_fk.to_col) {
        const std::vector<ColumnInfo> keys = _box_pk->schema().primary_key_columns();
        if (!keys.empty()) to_col = keys.front().name;
    }
    Ends e;
    e.p = _box_fk->row_anchor(_fk.from_col, e.p_right);
    e.q = _box_pk->row_anchor(to_col, e.q_right);
    if (_box_fk == _box_pk) {
        // A self-reference loops out beside the right edge; between the two edges of one
        // box the curve would run hidden under the box.
        e.q_right = true;
        e.q = _box_pk->row_anchor(to_col, e.q_right);
    } else if (e.p.x() > e.q.x()) {
        e.p_right = false;
        e.q_right = true;
        e.p = _box_fk->row_anchor(_fk.from_col, e.p_right);
        e.q = _box_pk->row_anchor(to_col, e.q_right);
    }
    return e;
}

namespace {

bool same_spot(const QPointF& a, const QPointF& b) { return std::abs(a.x() - b.x()) < 0.5 && std::abs(a.y() - b.y()) < 0.5; }

}  // namespace

RelationLine::Slot RelationLine::slot_of(bool fk_end, const Ends& ends) const
{
    const TableBox* box = fk_end ? _box_fk : _box_pk;
    const QPointF spot = fk_end ? ends.p : ends.q;
    const bool right = fk_end ? ends.p_right : ends.q_right;
    struct Member {
        const RelationLine* line;
        bool fk_end;
        QPointF far;     // where the line's other end is
        size_t order;    // of the line at the box
    };
    std::vector<Member> group;
    const auto consider = [&](const RelationLine* line, size_t order) {
        const Ends e = line == this ? ends : line->base_ends();
        if (line->_box_fk == box && e.p_right == right && same_spot(e.p, spot)) group.push_back({line, true, e.q, order});
        if (line->_box_pk == box && e.q_right == right && same_spot(e.q, spot)) group.push_back({line, false, e.p, order});
    };
    const std::vector<RelationLine*>& lines = box->lines();
    for (size_t i = 0; i < lines.size(); ++i) consider(lines[i], i);
    if (std::find(lines.begin(), lines.end(), this) == lines.end()) consider(this, lines.size());
    Slot slot;
    slot.count = static_cast<int>(group.size());
    if (group.size() < 2) return slot;
    // From the top in the order of where the lines come from: they need not cross there.
    std::stable_sort(group.begin(), group.end(), [](const Member& a, const Member& b) {
        return std::tuple(a.far.y(), a.far.x(), a.order, !a.fk_end) < std::tuple(b.far.y(), b.far.x(), b.order, !b.fk_end);
    });
    for (size_t i = 0; i < group.size(); ++i)
        if (group[i].line == this && group[i].fk_end == fk_end) slot.index = static_cast<int>(i);
    // Every line's labels are a "1" and a "1" or "n" in one font: this line's measure all.
    const qreal widest = std::max(_lbl_1->text_width(), _lbl_n->text_width());
    const qreal tallest = std::max(_lbl_1->boundingRect().height(), _lbl_n->boundingRect().height());
    const qreal k = static_cast<qreal>(group.size());
    slot.offset = (slot.index + 1) * ROW_H / (k + 1) - ROW_H / 2;
    slot.label_step = widest + LABEL_SPACING;
    slot.label_rise = tallest + 2;
    return slot;
}

std::vector<RelationLine*> RelationLine::end_neighbours() const
{
    std::vector<RelationLine*> found;
    const Ends ends = base_ends();
    for (const bool fk_end : {true, false}) {
        const TableBox* box = fk_end ? _box_fk : _box_pk;
        const qreal y = (fk_end ? ends.p : ends.q).y();
        for (RelationLine* line : box->lines()) {
            if (line == this || std::find(found.begin(), found.end(), line) != found.end()) continue;
            const Ends e = line->base_ends();
            if ((line->_box_fk == box && std::abs(e.p.y() - y) < 0.5) || (line->_box_pk == box && std::abs(e.q.y() - y) < 0.5))
                found.push_back(line);
        }
    }
    return found;
}

void RelationLine::update_pos()
{
    const Ends ends = base_ends();
    const Slot at_p = slot_of(true, ends);
    const Slot at_q = slot_of(false, ends);
    const bool p_right = ends.p_right, q_right = ends.q_right;
    const QPointF p = ends.p + QPointF(0, at_p.offset);
    const QPointF q = ends.q + QPointF(0, at_q.offset);
    const qreal d = _box_fk == _box_pk ? SELF_LOOP + std::abs(q.y() - p.y()) / 2 : std::abs(q.x() - p.x()) / 2;
    // Each end leaves its edge outwards: to the right from a right edge, to the left from
    // a left one.
    QPainterPath path(p);
    path.cubicTo(QPointF(p.x() + (p_right ? d : -d), p.y()), QPointF(q.x() + (q_right ? d : -d), q.y()), q);
    // A box that is neither end and stands in the way is gone around; the scene's index
    // names the boxes near the way.
    QGraphicsScene* s = _box_fk->scene();
    const auto others = [this, s](const QRectF& area) {
        std::vector<QRectF> rects;
        if (!s) return rects;
        for (QGraphicsItem* item : s->items(area, Qt::IntersectsItemBoundingRect, Qt::AscendingOrder)) {
            const auto* box = qgraphicsitem_cast<const TableBox*>(item);
            if (box && box != _box_fk && box != _box_pk) rects.push_back(box->body_rect());
        }
        return rects;
    };
    // The routes of the other lines shown near the way, which it keeps apart from.
    const auto routes = [this, s](const QRectF& area) {
        std::vector<QLineF> pieces;
        if (!s) return pieces;
        for (QGraphicsItem* item : s->items(area, Qt::IntersectsItemBoundingRect, Qt::AscendingOrder)) {
            const auto* line = qgraphicsitem_cast<const RelationLine*>(item);
            if (!line || line == this || !line->isVisible()) continue;
            const std::vector<QLineF> own = schema_route::straight_pieces(line->path());
            pieces.insert(pieces.end(), own.begin(), own.end());
        }
        return pieces;
    };
    using schema_route::Side;
    setPath(schema_route::route_around(path, p, p_right ? Side::Right : Side::Left, q, q_right ? Side::Right : Side::Left,
                                       schema_route::ObstacleLookup(others),
                                       {_box_fk->body_rect(), _box_pk->body_rect()}, schema_route::PieceLookup(routes)));

    // Outside the edge above the spot; the labels of a shared spot one above the other, a
    // few to a column (the gap to the next box holds one), further columns outwards.
    const auto place = [](CardinalityLabel* label, const QPointF& spot, bool right, const Slot& slot) {
        // Many ends (a key that half the tables point at) make a block about as wide as tall.
        const int per_column =
            std::max(LABELS_PER_COLUMN, static_cast<int>(std::ceil(std::sqrt(static_cast<qreal>(slot.count)))));
        const qreal out = LABEL_GAP + (slot.index / per_column) * slot.label_step;
        const qreal x = right ? spot.x() + out : spot.x() - label->text_width() - out;
        label->setPos(x, spot.y() - LABEL_RISE - (slot.index % per_column) * slot.label_rise);
    };
    place(_lbl_n, ends.p, p_right, at_p);
    place(_lbl_1, ends.q, q_right, at_q);
}

void RelationLine::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    // The raster engine strokes a wide antialiased curve at a cost that grows faster than
    // its length (a curve across a tall picture takes many times its share), while it
    // draws straight lines of any width directly. On pixels the curve is therefore drawn
    // as straight pieces within about a tenth of a pixel of it, with square caps that
    // close the joins; vector output keeps the curve.
    const QPaintEngine* engine = painter->paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || (option->state & QStyle::State_Selected)) {
        QGraphicsPathItem::paint(painter, option, widget);
        return;
    }
    // Flattened at twice the device scale, where the flattening keeps within a quarter
    // of a unit; kept for the next paint at that scale (a picture is drawn in bands).
    const qreal fine = 2 * std::sqrt(std::abs(painter->combinedTransform().determinant()));
    if (!(fine > 0)) return;
    // (Bands of one picture differ in their scale in the last digits.)
    if (std::abs(fine - _pieces_scale) > 1e-6 * fine || path() != _pieces_path) {
        _pieces_path = path();
        const QPolygonF points = _pieces_path.toSubpathPolygons(QTransform::fromScale(fine, fine)).value(0);
        _pieces.clear();
        _pieces.reserve(points.size());
        for (qsizetype i = 1; i < points.size(); ++i) _pieces.append(QLineF(points[i - 1] / fine, points[i] / fine));
        _pieces_scale = fine;
    }
    // Only what lies within reach of the painted area: a band of a tall picture shows a
    // small part of a long line, and the rasterizer walks every row of all it is given.
    QVector<QLineF> shown;
    const QVector<QLineF>* pieces = &_pieces;
    if (painter->hasClipping()) {
        const qreal reach = 2 * pen().widthF();
        const QRectF area = painter->clipBoundingRect().adjusted(-reach, -reach, reach, reach);
        for (const QLineF& piece : _pieces)
            if (const std::optional<QLineF> part = schema_route::clipped(piece, area)) shown.append(*part);
        pieces = &shown;
    }
    QPen pen = this->pen();
    pen.setCapStyle(Qt::SquareCap);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawLines(*pieces);
}

// --- SchemaGraphicsView -----------------------------------------------------------

SchemaGraphicsView::SchemaGraphicsView(QGraphicsScene* scene, QWidget* parent) : QGraphicsView(scene, parent)
{
    setRenderHint(QPainter::Antialiasing);
    setDragMode(ScrollHandDrag);
    setTransformationAnchor(AnchorUnderMouse);
    setResizeAnchor(AnchorUnderMouse);
}

void SchemaGraphicsView::set_relation_mode(bool enabled)
{
    _relation_mode = enabled;
    setDragMode(enabled ? NoDrag : ScrollHandDrag);
    viewport()->setCursor(enabled ? Qt::CrossCursor : Qt::ArrowCursor);
}

void SchemaGraphicsView::cancel_drag()
{
    if (_temp_line) {
        if (_temp_line->scene()) _temp_line->scene()->removeItem(_temp_line);
        delete _temp_line;
        _temp_line = nullptr;
    }
    _drag_start.reset();
}

std::optional<std::pair<QString, QString>> SchemaGraphicsView::field_at(const QPointF& scene_pos) const
{
    if (!scene()) return std::nullopt;
    for (QGraphicsItem* item : scene()->items(scene_pos)) {
        auto* box = qgraphicsitem_cast<TableBox*>(item);
        if (!box) continue;
        if (const std::optional<QString> column = box->column_at_scene_pos(scene_pos))
            return std::pair{box->table_name(), *column};
    }
    return std::nullopt;
}

void SchemaGraphicsView::mousePressEvent(QMouseEvent* event)
{
    if (_relation_mode && event->button() == Qt::LeftButton && scene()) {
        const QPointF p = mapToScene(event->position().toPoint());
        if (const auto field = field_at(p)) {
            cancel_drag();
            _drag_start = DragStart{field->first, field->second, p};
            QPen pen(COL_DRAG_LINE, 1.6);
            pen.setStyle(Qt::DashLine);
            _temp_line = scene()->addLine(QLineF(p, p), pen);
            _temp_line->setZValue(10);
            event->accept();
            return;
        }
    }
    QGraphicsView::mousePressEvent(event);
}

void SchemaGraphicsView::mouseMoveEvent(QMouseEvent* event)
{
    if (_drag_start) {
        if (_temp_line) _temp_line->setLine(QLineF(_drag_start->point, mapToScene(event->position().toPoint())));
        viewport()->update();
        event->accept();
        return;
    }
    QGraphicsView::mouseMoveEvent(event);
}

void SchemaGraphicsView::mouseReleaseEvent(QMouseEvent* event)
{
    if (_drag_start) {
        const auto target = field_at(mapToScene(event->position().toPoint()));
        const DragStart start = *_drag_start;
        cancel_drag();
        event->accept();
        if (target && (target->first != start.table || target->second != start.column))
            emit relation_requested(start.table, start.column, target->first, target->second);
        return;
    }
    QGraphicsView::mouseReleaseEvent(event);
}

void SchemaGraphicsView::wheelEvent(QWheelEvent* event)
{
    const qreal factor = event->angleDelta().y() > 0 ? ZOOM_STEP : 1 / ZOOM_STEP;
    scale(factor, factor);
    event->accept();
}

}  // namespace schema_graphics
