/*
 * Widgets of the designer's table area, plus the result model. A FieldList shows one source's
 * fields and starts field drags. It turns a field dropped from another source into a join request,
 * which travels through TableBox to TableCanvas::_on_join and on as the canvas's join_requested. A
 * TableBox wraps a FieldList with a corner grip for resizing. TableCanvas keeps the boxes in rows
 * of four and holds foreign-key edges, manual joins and key choices. It draws them as curves
 * routed around boxes and offers a context menu to pick a key or clear joins. QbeAddTableDialog
 * offers tables, views and queries, and QbeResultModel shows rows from a shared ResultRowStore or
 * a list of message rows.
 */
#include "ui/query_designer/qbe_widgets.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <cmath>

#include "database/sql_utils.h"
#include "query/qbe_description.h"
#include "ui/query_designer/qbe_constants.h"
#include "ui/schema/schema_route.h"

namespace qbe_detail {

namespace {

// User-role value of the first entry in every box. Join drops onto this entry are refused.
const QString ALL_FIELDS = QStringLiteral("*");
const QColor FK_COLOUR(0x15, 0x65, 0xC0);
// paintEvent tells join lines from key lines by this colour, so the two colours must differ.
const QColor JOIN_COLOUR(0xE6, 0x51, 0x00);

// The table payload carries a source name. The field payload carries a source and a field,
// separated by a NUL.
QString table_mime() { return QString::fromLatin1(MIME_KALVENTO_TABLE); }
QString field_mime() { return QString::fromLatin1(MIME_JOIN_FIELD); }

// The name a source payload carries: UTF-8, undecodable bytes replaced, trimmed.
QString source_name(const QMimeData* mime) { return QString::fromUtf8(mime->data(table_mime())).trimmed(); }

// The curve between two boxes; a box that is neither end and stands in the way is gone around.
QPainterPath curve_path(const QPoint& start, const QPoint& end, const std::vector<QRectF>& boxes)
{
    // The control points sit at the horizontal midpoint, so the curve leaves and enters its boxes
    // horizontally. For example, start x 100 and end x 325 give m = 212.
    const int m = static_cast<int>(std::floor((start.x() + end.x()) / 2.0));
    QPainterPath path(start);
    path.cubicTo(QPointF(m, start.y()), QPointF(m, end.y()), end);
    std::vector<QRectF> others;
    std::vector<QRectF> ends;
    for (const QRectF& r : boxes) {
        // A box is an end of the curve when either endpoint lies inside it or within 2 pixels of
        // it. Anchors sit on box edges, so the margin makes them count.
        const bool own = r.adjusted(-2, -2, 2, 2).contains(start) || r.adjusted(-2, -2, 2, 2).contains(end);
        (own ? ends : others).push_back(r);
    }
    using schema_route::Side;
    // Going rightwards, the curve leaves the start box on its right side and enters the end box on
    // its left side. Otherwise the sides are swapped.
    const bool rightwards = end.x() >= start.x();
    return schema_route::route_around(path, start, rightwards ? Side::Right : Side::Left, end,
                                      rightwards ? Side::Left : Side::Right, others, ends);
}

void draw_curve(QPainter& painter, const QPoint& start, const QPoint& end, const std::vector<QRectF>& boxes)
{
    // No brush, so the area enclosed by the path is not filled.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(curve_path(start, end, boxes));
}

// A text shown in a menu: "&" stands for itself, not for an accelerator.
QString menu_text(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// A circle of radius 4 at a line end. paintEvent clears the pen before calling this, so the dot
// has no outline.
void draw_dot(QPainter& painter, const QPoint& at, const QColor& colour)
{
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(at), 4, 4);
}

// x + width is one pixel past QRect::right(). For example, x 20 and width 200 give 220.
QPoint right_mid(const QRect& r) { return {r.x() + r.width(), r.y() + r.height() / 2}; }
QPoint left_mid(const QRect& r) { return {r.x(), r.y() + r.height() / 2}; }

// The grip square's widget: it lies over the field list, so it takes the mouse for the box.
class Grip : public QWidget {
public:
    // The grip is a child of the box placed over the list's corner. With no system background, the
    // list stays visible beneath it.
    explicit Grip(TableBox* box) : QWidget(box), _box(box)
    {
        setCursor(Qt::SizeFDiagCursor);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // _begin_resize always returns true, so every left press on the grip starts a resize and
        // is accepted.
        if (event->button() == Qt::LeftButton && _box->_begin_resize(event->globalPosition().toPoint())) event->accept();
        else QWidget::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Without mouse tracking, moves arrive only while a button is held. They act only during a
        // resize.
        if (_box->resizing()) _box->_continue_resize(event->globalPosition().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && _box->resizing()) _box->_end_resize();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
        // The strokes run from the bottom edge to the right edge of a square inset from the
        // widget's rectangle, at offsets 0, 4 and 8 pixels.
        const QRect r = rect().adjusted(2, 2, -3, -3);
        for (const int offset : {0, 4, 8})
            painter.drawLine(QPoint(r.right() - offset, r.bottom()), QPoint(r.right(), r.bottom() - offset));
    }

private:
    TableBox* _box;
};

}  // namespace

// ---- field list ----

FieldList::FieldList(const QString& table_name, QWidget* parent) : QListWidget(parent), _table_name(table_name)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    // Item views receive drops on their viewport, so both the list and its viewport must accept
    // them.
    viewport()->setAcceptDrops(true);
    setDefaultDropAction(Qt::CopyAction);
    setDragDropMode(QAbstractItemView::DragDrop);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // The user role holds the field name, and "*" for the all-fields entry. That value, not
        // the displayed text, is emitted.
        const QString field = item->data(Qt::UserRole).toString();
        if (!field.isEmpty()) emit field_activated(_table_name, field);
    });
}

QByteArray FieldList::field_payload(const QString& source, const QString& field)
{
    // Source and field as UTF-8 joined by one NUL byte. For example, "Kunden" and "Name" become
    // "Kunden\0Name".
    return source.toUtf8() + QByteArray(1, '\0') + field.toUtf8();
}

std::optional<std::pair<QString, QString>> FieldList::decode_field_payload(const QByteArray& payload)
{
    const QString text = QString::fromUtf8(payload);
    // The split is at the first NUL. A payload without one is rejected.
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul < 0) return std::nullopt;
    return std::pair{text.left(nul), text.mid(nul + 1)};
}

void FieldList::startDrag(Qt::DropActions supported)
{
    // Every drag offers only a copy.
    Q_UNUSED(supported);
    QListWidgetItem* item = currentItem();
    if (!item) return;
    const QString field = item->data(Qt::UserRole).toString();
    if (field.isEmpty()) return;
    auto* mime = new QMimeData;
    // The payload names this list's own table, so a target list can refuse drops from its own
    // source.
    mime->setData(field_mime(), field_payload(_table_name, field));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction);
}

bool FieldList::_accepts(const QMimeData* mime) const
{
    if (!mime->hasFormat(field_mime())) return false;
    const auto decoded = decode_field_payload(mime->data(field_mime()));
    // A field from the same table is refused, so a table cannot be joined to itself here.
    return decoded && decoded->first != _table_name;
}

void FieldList::dragEnterEvent(QDragEnterEvent* event)
{
    if (_accepts(event->mimeData())) event->acceptProposedAction();
    else event->ignore();
}

void FieldList::dragMoveEvent(QDragMoveEvent* event)
{
    if (_accepts(event->mimeData())) event->acceptProposedAction();
    else event->ignore();
}

std::optional<JoinEdge> FieldList::_join_for_drop(const QByteArray& payload, const QPoint& pos) const
{
    const auto decoded = decode_field_payload(payload);
    if (!decoded || decoded->first == _table_name) return std::nullopt;
    const QListWidgetItem* target = itemAt(pos);
    const QString field = target ? target->data(Qt::UserRole).toString() : QString();
    // The drop must land on a real field row: not empty space and not the all-fields entry.
    if (field.isEmpty() || field == ALL_FIELDS) return std::nullopt;
    // The dragged field becomes side a and the field under the drop becomes side b.
    return JoinEdge{decoded->first, decoded->second, _table_name, field};
}

void FieldList::dropEvent(QDropEvent* event)
{
    if (_drop(event->mimeData(), event->position().toPoint())) event->acceptProposedAction();
    else event->ignore();
}

bool FieldList::_drop(const QMimeData* mime, const QPoint& pos)
{
    if (!_accepts(mime)) return false;
    // A drop that passes _accepts but hits no usable row still returns true. The event is
    // accepted, but no join is requested.
    if (const auto join = _join_for_drop(mime->data(field_mime()), pos))
        emit join_requested(join->table_a, join->col_a, join->table_b, join->col_b);
    return true;
}

// ---- table box ----

TableBox::TableBox(const TableSchema& schema, QWidget* parent)
    : QGroupBox(parent), _schema(schema), _table_name(schema.name)
{
    // A leading "__" is hidden in the title; for example, "__temp" shows as "temp". A view gets an
    // eye mark in front.
    QString title = _table_name.startsWith(QStringLiteral("__")) ? _table_name.mid(2) : _table_name;
    if (schema.is_view) title = QStringLiteral("👁 ") + title;
    setTitle(title);
    setMinimumSize(BOX_MIN_W, BOX_MIN_H);
    resize(BOX_W, BOX_H);
    setObjectName(QStringLiteral("qbe_table_box"));
    // Marks the box as a view or a table as a dynamic property that style sheets can select on.
    setProperty("qbeSourceType", schema.is_view ? QStringLiteral("view") : QStringLiteral("table"));
    // Tracking delivers moves with no button held, so the cursor can change when the mouse is over
    // the grip area.
    setMouseTracking(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    _list = new FieldList(_table_name, this);
    _list->setObjectName(QStringLiteral("qbe_field_list"));
    // Added first, so the all-fields entry is always row 0.
    auto* all = new QListWidgetItem(QStringLiteral("*  (Alle Felder)"), _list);
    all->setData(Qt::UserRole, ALL_FIELDS);
    for (const ColumnInfo& c : schema.columns) {
        // Primary-key columns get a key mark. Other columns get three spaces so the names stay
        // roughly aligned.
        const QString mark = c.is_primary_key() ? QStringLiteral("🔑 ") : QStringLiteral("   ");
        auto* item = new QListWidgetItem(mark + c.name + QStringLiteral("  [") + c.display_type() + QLatin1Char(']'), _list);
        item->setData(Qt::UserRole, c.name);
    }
    layout->addWidget(_list);
    connect(_list, &FieldList::field_activated, this, &TableBox::field_activated);
    connect(_list, &FieldList::join_requested, this, &TableBox::join_requested);

    // Created after the list and raised, so the grip sits above it and gets the mouse first.
    _grip = new Grip(this);
    _grip->setGeometry(grip_rect());
    _grip->raise();
}

QRect TableBox::grip_rect() const
{
    // A square RESIZE_HANDLE pixels wide in the box's bottom-right corner, in box coordinates.
    return {width() - RESIZE_HANDLE, height() - RESIZE_HANDLE, RESIZE_HANDLE, RESIZE_HANDLE};
}

QPoint TableBox::field_anchor(const QString& field) const
{
    const QRect box = geometry();
    for (int i = 0; i < _list->count(); ++i) {
        const QListWidgetItem* item = _list->item(i);
        if (item->data(Qt::UserRole).toString() != field) continue;
        // The row centre is mapped from viewport to box coordinates. The result adds the box
        // position, so the anchor is in canvas coordinates on the box's right edge.
        const QPoint centre = _list->viewport()->mapTo(this, _list->visualItemRect(item).center());
        // A field scrolled out of sight is anchored at the nearest edge of the list.
        const QRect visible(_list->viewport()->mapTo(this, QPoint(0, 0)), _list->viewport()->size());
        // For example, with the visible list spanning y 30 to 150, a row centred at y 200 is
        // anchored at 150.
        const int y = std::clamp(centre.y(), visible.top(), visible.bottom());
        return {box.x() + box.width(), box.y() + y};
    }
    // An unknown field is anchored at the middle of the box's right edge.
    return right_mid(box);
}

bool TableBox::_begin_resize(const QPoint& global)
{
    _resizing = true;
    _resize_start_pos = global;
    _resize_start_size = size();
    return true;
}

void TableBox::_continue_resize(const QPoint& global)
{
    // The size comes from the size at press time plus the total mouse offset, so repeated moves do
    // not add up rounding. Each side is held at its minimum; for example, a start width of 200 and
    // an offset of -80 give max(BOX_MIN_W, 120).
    const QPoint delta = global - _resize_start_pos;
    const QSize target(std::max(BOX_MIN_W, _resize_start_size.width() + delta.x()),
                       std::max(BOX_MIN_H, _resize_start_size.height() + delta.y()));
    // An unchanged size causes no resize and no signal.
    if (target == size()) return;
    resize(target);
    emit resized(_table_name);
}

void TableBox::_end_resize()
{
    _resizing = false;
    // Emitted once more on release, even when the last move changed nothing.
    emit resized(_table_name);
}

void TableBox::_update_cursor(const QPoint& pos)
{
    if (grip_rect().contains(pos)) setCursor(Qt::SizeFDiagCursor);
    else unsetCursor();
}

void TableBox::mousePressEvent(QMouseEvent* event)
{
    // A press on the grip area that reaches the box itself also starts a resize.
    if (event->button() == Qt::LeftButton && grip_rect().contains(event->position().toPoint())) {
        _begin_resize(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QGroupBox::mousePressEvent(event);
}

void TableBox::mouseMoveEvent(QMouseEvent* event)
{
    if (_resizing) {
        _continue_resize(event->globalPosition().toPoint());
        return;
    }
    _update_cursor(event->position().toPoint());
    QGroupBox::mouseMoveEvent(event);
}

void TableBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && _resizing) {
        _end_resize();
        _update_cursor(event->position().toPoint());
        return;
    }
    QGroupBox::mouseReleaseEvent(event);
}

void TableBox::leaveEvent(QEvent* event)
{
    // During a resize the cursor is kept, so it does not flicker when the pointer leaves the box.
    if (!_resizing) unsetCursor();
    QGroupBox::leaveEvent(event);
}

void TableBox::paintEvent(QPaintEvent* event)
{
    QGroupBox::paintEvent(event);  // the grip's lines are drawn by its own widget above the list
}

void TableBox::resizeEvent(QResizeEvent* event)
{
    QGroupBox::resizeEvent(event);
    // The constructor resizes the box before the grip exists, so _grip is checked before use.
    if (_grip) {
        _grip->setGeometry(grip_rect());
        _grip->raise();
    }
}

// ---- canvas ----

TableCanvas::TableCanvas(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("qbe_canvas"));
    setAttribute(Qt::WA_StyledBackground);
    setMinimumHeight(CANVAS_H);
    setMinimumSize(600, CANVAS_H);
    setAcceptDrops(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setToolTip(QStringLiteral(
        "Tabellen aus der Seitenleiste hierher ziehen oder über 'Tabelle' hinzufügen. Felder anschließend ins Raster "
        "ziehen.\nVerbindung erstellen: Feld einer Tabelle auf Feld einer anderen Tabelle ziehen.\n"
        "Verbindungen entfernen: Rechtsklick → Verbindungen entfernen.\n"
        "Mehrere Schlüssel zwischen zwei Tabellen: Rechtsklick auf die blaue Linie → Schlüssel wählen."));
    connect(this, &QWidget::customContextMenuRequested, this, &TableCanvas::_on_context_menu);
}

void TableCanvas::add_table(const TableSchema& schema)
{
    // A second add of a table already on the canvas does nothing.
    if (box(schema.name)) return;
    auto* box = new TableBox(schema, this);
    connect(box, &TableBox::field_activated, this, &TableCanvas::field_activated);
    connect(box, &TableBox::join_requested, this, &TableCanvas::_on_join);
    // Each resize lays out every box again, because later boxes in the row or grid move with it.
    connect(box, &TableBox::resized, this, [this](const QString& name) {
        _layout_boxes();
        emit box_resized(name);
    });
    const int n = static_cast<int>(_boxes.size());
    // Initial spot in a four-wide grid; for example, the fifth box (n = 4) goes to (20, 268).
    // _layout_boxes below replaces it with the packed layout.
    box->move(20 + (n % 4) * 220, 20 + (n / 4) * 248);
    box->show();
    _boxes.emplace_back(schema.name, box);
    _layout_boxes();
}

void TableCanvas::remove_table(const QString& name)
{
    // Manual joins and key choices that mention the table at either end are dropped. _edges are
    // left alone; an edge to a missing box is skipped when drawn because _edge_line returns
    // nothing.
    std::erase_if(_manual_joins, [&](const JoinEdge& j) { return j.table_a == name || j.table_b == name; });
    std::erase_if(_key_choices, [&](const KeyChoice& k) { return k.table == name || k.references == name; });
    const auto it = std::find_if(_boxes.begin(), _boxes.end(), [&](const auto& e) { return e.first == name; });
    if (it != _boxes.end()) {
        it->second->hide();
        // Deleted later rather than at once, so a removal started from the box's own signal does
        // not destroy it mid-call.
        it->second->deleteLater();
        _boxes.erase(it);
    }
    update();
}

QStringList TableCanvas::table_names() const
{
    QStringList names;
    for (const auto& entry : _boxes) names << entry.first;
    return names;
}

TableBox* TableCanvas::box(const QString& name) const
{
    for (const auto& [key, b] : _boxes)
        if (key == name) return b;
    return nullptr;
}

void TableCanvas::set_edges(const std::vector<std::pair<QString, QString>>& pairs)
{
    _edges = pairs;
    update();
}

// No repaint here: key links only feed keys_between for the menu and key choices.
void TableCanvas::set_key_links(const JoinLinks& keys) { _key_links = keys; }

void TableCanvas::set_key_choices(const KeyChoices& choices)
{
    _key_choices = choices;
    update();
}

void TableCanvas::set_manual_joins(const JoinEdges& joins)
{
    _manual_joins = joins;
    update();
}

std::vector<std::pair<QString, QSize>> TableCanvas::box_sizes() const
{
    std::vector<std::pair<QString, QSize>> sizes;
    for (const auto& [name, b] : _boxes) sizes.emplace_back(name, b->size());
    return sizes;
}

// Each value must be a two-element list [width, height] of integers. Entries for unknown boxes, or
// with the wrong shape or non-numbers, are skipped, and sizes are held at the minimums.
void TableCanvas::apply_box_sizes(const QVariantMap& sizes)
{
    for (auto it = sizes.begin(); it != sizes.end(); ++it) {
        TableBox* b = box(it.key());
        const QVariantList pair = it.value().toList();
        if (!b || pair.size() != 2) continue;
        bool ok_w = false, ok_h = false;
        const int w = pair[0].toInt(&ok_w);
        const int h = pair[1].toInt(&ok_h);
        if (!ok_w || !ok_h) continue;
        b->resize(std::max(BOX_MIN_W, w), std::max(BOX_MIN_H, h));
    }
    _layout_boxes();
}

void TableCanvas::clear_joins()
{
    _manual_joins.clear();
    update();
    // An all-empty join request is how listeners learn that the manual joins were cleared.
    emit join_requested(QString(), QString(), QString(), QString());
}

// Rows of four: each box is placed right of the previous one with BOX_GAP between them. A new row
// starts below the tallest box of the last row, plus BOX_GAP and 8 more pixels.
void TableCanvas::_layout_boxes()
{
    int x = 20, y = 20, row_height = 0, right = 0, bottom = 0;
    for (size_t i = 0; i < _boxes.size(); ++i) {
        TableBox* b = _boxes[i].second;
        if (i > 0 && i % 4 == 0) {
            x = 20;
            y += row_height + BOX_GAP + 8;
            row_height = 0;
        }
        b->move(x, y);
        x += b->width() + BOX_GAP;
        row_height = std::max(row_height, b->height());
        right = std::max(right, b->x() + b->width());
        bottom = std::max(bottom, b->y() + b->height());
    }
    // The minimum size grows to cover every box plus a 20-pixel margin, so an enclosing scroll
    // area can reach them all. It never goes below 600 by CANVAS_H.
    setMinimumSize(std::max(600, right + 20), std::max(CANVAS_H, bottom + 20));
    update();
}

void TableCanvas::_on_join(const QString& table_a, const QString& col_a, const QString& table_b, const QString& col_b)
{
    // An empty first table is the "joins cleared" form. It is passed on unchanged.
    if (table_a.isEmpty()) {
        update();
        emit join_requested(QString(), QString(), QString(), QString());
        return;
    }
    const JoinEdge join{table_a, col_a, table_b, col_b};
    // A join and its reverse count as the same join, so only one of them is stored. The request is
    // still emitted for a duplicate.
    if (std::find(_manual_joins.begin(), _manual_joins.end(), join) == _manual_joins.end()
        && std::find(_manual_joins.begin(), _manual_joins.end(), join.reversed()) == _manual_joins.end())
        _manual_joins.push_back(join);
    update();
    emit join_requested(table_a, col_a, table_b, col_b);
}

std::optional<QString> TableCanvas::_join_menu_text() const
{
    if (_manual_joins.empty()) return std::nullopt;
    // For example, three stored joins give "Alle 3 Verbindung(en) entfernen".
    return QStringLiteral("Alle %1 Verbindung(en) entfernen").arg(_manual_joins.size());
}

void TableCanvas::_fill_menu(QMenu& menu, const QPoint& pos)
{
    if (const auto line = _key_line_at(pos)) {
        const JoinLinks keys = keys_between(_key_links, line->first, line->second);
        // Key entries appear only when the click hits a key line and more than one key links the
        // two tables.
        if (keys.size() > 1) {
            const auto chosen = std::find_if(keys.begin(), keys.end(), [&](const JoinLink& k) {
                return std::find(_key_choices.begin(), _key_choices.end(), key_of(k)) != _key_choices.end();
            });
            // The checked key is the first one listed in _key_choices. Otherwise it is the first
            // declared key, which is the default.
            const JoinLink current = chosen == keys.end() ? keys.front() : *chosen;
            for (const JoinLink& key : keys) {
                QAction* action = menu.addAction(menu_text(QStringLiteral("Verbinden über ") + _german_join_condition(key)));
                action->setCheckable(true);
                action->setChecked(key == current);
                // Each action captures its own copy of the key, since the actions are triggered
                // after this loop has ended.
                connect(action, &QAction::triggered, this, [this, key] { _choose_key(key); });
            }
        }
    }
    if (const auto text = _join_menu_text()) {
        // The separator appears only when key entries come before the clear entry.
        if (!menu.isEmpty()) menu.addSeparator();
        connect(menu.addAction(*text), &QAction::triggered, this, &TableCanvas::clear_joins);
    }
}

void TableCanvas::_on_context_menu(const QPoint& pos)
{
    QMenu menu(this);
    _fill_menu(menu, pos);
    // With no key line under the click and no manual joins, no menu opens.
    if (!menu.isEmpty()) menu.exec(mapToGlobal(pos));
}

void TableCanvas::_choose_key(const JoinLink& key)
{
    const JoinLinks keys = keys_between(_key_links, key.table_a, key.table_b);
    // Every earlier choice for any key between the same two tables is removed, so each pair has at
    // most one entry. Choosing the first key leaves none.
    std::erase_if(_key_choices, [&](const KeyChoice& choice) {
        return std::any_of(keys.begin(), keys.end(), [&](const JoinLink& k) { return key_of(k) == choice; });
    });
    // The first declared key is the one joined over without a choice.
    if (!keys.empty() && key != keys.front()) _key_choices.push_back(key_of(key));
    update();
    emit key_chosen();
}

void TableCanvas::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(table_mime())) event->acceptProposedAction();
    else event->ignore();
}

void TableCanvas::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasFormat(table_mime())) event->acceptProposedAction();
    else event->ignore();
}

void TableCanvas::dropEvent(QDropEvent* event)
{
    if (_drop(event->mimeData())) event->acceptProposedAction();
    else event->ignore();
}

bool TableCanvas::_drop(const QMimeData* mime)
{
    // The canvas takes only table payloads. Field drags are handled by the field lists.
    if (!mime->hasFormat(table_mime())) return false;
    const QString name = source_name(mime);
    if (name.isEmpty()) return false;
    emit table_dropped(name);
    return true;
}

std::optional<std::pair<QPoint, QPoint>> TableCanvas::_edge_line(const QString& from, const QString& to) const
{
    const TableBox* a = box(from);
    const TableBox* b = box(to);
    if (!a || !b) return std::nullopt;
    const QRect ra = a->geometry();
    const QRect rb = b->geometry();
    // The line joins the sides facing each other. If a's centre lies left of b's, it runs from a's
    // right middle to b's left middle; otherwise from a's left middle to b's right middle.
    if (ra.center().x() < rb.center().x()) return std::pair{right_mid(ra), left_mid(rb)};
    return std::pair{left_mid(ra), right_mid(rb)};
}

std::vector<std::pair<QPoint, QPoint>> TableCanvas::_edge_lines() const
{
    std::vector<std::pair<QPoint, QPoint>> lines;
    for (const auto& [from, to] : _edges)
        if (const auto line = _edge_line(from, to)) lines.push_back(*line);
    return lines;
}

std::vector<QRectF> TableCanvas::_box_rects() const
{
    std::vector<QRectF> rects;
    for (const auto& entry : _boxes) rects.emplace_back(entry.second->geometry());
    return rects;
}

std::optional<std::pair<QString, QString>> TableCanvas::_key_line_at(const QPoint& pos) const
{
    QPainterPathStroker stroker;
    // A 10-pixel stroke around the curve makes the thin line easy to hit with a right-click.
    stroker.setWidth(10);
    for (const auto& [from, to] : _edges) {
        const auto line = _edge_line(from, to);
        // When key lines overlap, the first edge in _edges wins.
        if (line && stroker.createStroke(curve_path(line->first, line->second, _box_rects())).contains(QPointF(pos)))
            return std::pair{from, to};
    }
    return std::nullopt;
}

std::optional<QPoint> TableCanvas::_key_line_point(const QString& a, const QString& b) const
{
    for (const auto& [from, to] : _edges) {
        // An edge matches in either direction.
        if (!((from == a && to == b) || (from == b && to == a))) continue;
        const auto line = _edge_line(from, to);
        if (!line) return std::nullopt;
        // The point halfway along the routed curve's length.
        return curve_path(line->first, line->second, _box_rects()).pointAtPercent(0.5).toPoint();
    }
    return std::nullopt;
}

std::vector<std::pair<QPoint, QPoint>> TableCanvas::_join_lines() const
{
    std::vector<std::pair<QPoint, QPoint>> lines;
    for (const JoinEdge& j : _manual_joins) {
        const TableBox* a = box(j.table_a);
        const TableBox* b = box(j.table_b);
        if (!a || !b) continue;
        QPoint start = a->field_anchor(j.col_a);
        const QPoint anchor_b = b->field_anchor(j.col_b);
        // By default the line runs from a's right-edge anchor to b's left edge, at the height of
        // b's field.
        QPoint end(b->x(), anchor_b.y());
        // When a's anchor lies right of b's, a is to the right. The line then starts on a's left
        // edge and ends at b's right-edge anchor.
        if (start.x() > anchor_b.x()) {
            start.setX(a->x());
            end = anchor_b;
        }
        lines.emplace_back(start, end);
    }
    return lines;
}

void TableCanvas::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // With nothing to draw, only the background is painted.
    if (_edges.empty() && _manual_joins.empty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const std::vector<QRectF> boxes = _box_rects();
    // Key lines are drawn first and join lines second, so joins lie on top.
    for (const auto& [colour, lines] : {std::pair{FK_COLOUR, _edge_lines()}, std::pair{JOIN_COLOUR, _join_lines()}}) {
        // Join lines get a dot at both ends; key lines only at the end.
        const bool both_ends = colour == JOIN_COLOUR;
        for (const auto& [start, end] : lines) {
            painter.setPen(QPen(colour, 2, Qt::SolidLine));
            draw_curve(painter, start, end, boxes);
            painter.setPen(Qt::NoPen);
            if (both_ends) draw_dot(painter, start, colour);
            draw_dot(painter, end, colour);
        }
    }
}

// ---- add dialog ----

QbeAddTableDialog::QbeAddTableDialog(const QStringList& tables, const QStringList& views, const QStringList& queries,
                                     QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Tabelle/Ansicht hinzufügen"));
    setMinimumWidth(320);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Doppelklick zum Hinzufügen:"), this));
    _tabs = new QTabWidget(this);
    // Tab order is fixed: 0 tables, 1 views, 2 queries. The code below relies on index 2 being the
    // queries.
    const std::vector<std::pair<QString, QStringList>> groups = {
        {QStringLiteral("Tabellen"), tables}, {QStringLiteral("Ansichten"), views}, {QStringLiteral("Abfragen"), queries}};
    for (size_t g = 0; g < groups.size(); ++g) {
        auto* list = new QListWidget(_tabs);
        QStringList names = groups[g].second;
        // Each tab shows its own sorted copy of the names, compared as plain QString.
        std::sort(names.begin(), names.end());
        for (const QString& name : names) {
            // Queries show an alias from _view_alias, while the user role keeps the real name for
            // selected_table.
            auto* item = new QListWidgetItem(g == 2 ? _view_alias(name) : name, list);
            item->setData(Qt::UserRole, name);
        }
        // The first row is preselected, so "Hinzufügen" works at once.
        if (list->count() > 0) list->setCurrentRow(0);
        connect(list, &QListWidget::itemDoubleClicked, this, &QbeAddTableDialog::_choose_current);
        _tabs->addTab(list, groups[g].first);
        _lists.push_back(list);
    }
    // Opens on the first tab that has entries: views when there are no tables, and queries when
    // there are neither.
    if (tables.isEmpty() && !views.isEmpty()) _tabs->setCurrentIndex(1);
    else if (tables.isEmpty() && views.isEmpty() && !queries.isEmpty()) _tabs->setCurrentIndex(2);
    layout->addWidget(_tabs);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("Schließen"), this);
    auto* add = new QPushButton(QStringLiteral("Hinzufügen"), this);
    close->setObjectName(QStringLiteral("qbe_add_close"));
    add->setObjectName(QStringLiteral("qbe_add_source"));
    // The default button, so Enter adds the current entry.
    add->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(add, &QPushButton::clicked, this, &QbeAddTableDialog::_choose_current);
    buttons->addWidget(close);
    buttons->addWidget(add);
    layout->addLayout(buttons);
}

QListWidget* QbeAddTableDialog::list(int tab) const
{
    // A tab index outside the created lists gives nullptr.
    return tab >= 0 && static_cast<size_t>(tab) < _lists.size() ? _lists[static_cast<size_t>(tab)] : nullptr;
}

void QbeAddTableDialog::_choose_current()
{
    const std::optional<QString> name = selected_table();
    if (!name) return;
    // Off the list first: what the receiver does cannot make it offered twice.
    QListWidget* current = list(_tabs->currentIndex());
    // For example, with three entries and the last one (row 2) removed, two remain and the current
    // row is clamped to 1.
    delete current->takeItem(current->currentRow());
    if (current->count() > 0) current->setCurrentRow(std::min(current->currentRow(), current->count() - 1));
    // The dialog stays open after a choice. Only "Schließen" closes it.
    emit source_chosen(*name);
}

std::optional<QString> QbeAddTableDialog::selected_table() const
{
    const int tab = _tabs->currentIndex();
    const QListWidget* current = list(tab);
    const QListWidgetItem* item = current ? current->currentItem() : nullptr;
    if (!item) return std::nullopt;
    // Queries return the stored name; tables and views return the shown text, which is the name
    // itself.
    return tab == 2 ? item->data(Qt::UserRole).toString() : item->text();
}

// ---- result rows ----

QbeResultModel::QbeResultModel(QObject* parent) : QAbstractTableModel(parent), _rows(std::make_shared<ResultRowStore>()) {}

void QbeResultModel::_set_columns(const QStringList& columns, const FormatMap& formats)
{
    _columns = columns;
    _formats.clear();
    for (const QString& c : _columns) {
        const auto it = formats.find(c);
        // Formats are looked up by column name and stored by position. Columns without a format
        // get nullopt.
        _formats.push_back(it == formats.end() ? std::nullopt : std::optional<DisplayFormat>(*it));
    }
}

void QbeResultModel::set_rows(const QStringList& columns, std::shared_ptr<ResultRowStore> rows, const FormatMap& formats,
                              bool null_as_empty)
{
    beginResetModel();
    _set_columns(columns, formats);
    // A null store is replaced by an empty one with the given column count.
    _rows = rows ? std::move(rows) : std::make_shared<ResultRowStore>(int(columns.size()));
    // Capped at INT_MAX, since the model counts rows as int.
    _shown = int(std::min(_rows->size(), size_t(std::numeric_limits<int>::max())));
    _message.clear();
    _null_as_empty = null_as_empty;
    endResetModel();
}

void QbeResultModel::set_rows(const QStringList& columns, const std::vector<std::vector<SqlValue>>& rows,
                              const FormatMap& formats, bool null_as_empty)
{
    set_rows(columns, ResultRowStore::shared(int(columns.size()), rows), formats, null_as_empty);
}

// Rows appended to the shared store after set_rows become visible in one batch. For example, with
// 100 shown and 250 stored, rows 100 to 249 are inserted.
void QbeResultModel::show_appended_rows()
{
    // While a message is shown, data rows stay hidden.
    if (!_message.empty()) return;
    const int end = int(std::min(_rows->size(), size_t(std::numeric_limits<int>::max())));
    if (end <= _shown) return;
    beginInsertRows(QModelIndex(), _shown, end - 1);
    _shown = end;
    endInsertRows();
}

void QbeResultModel::set_error(const QString& error_text, const QString& short_text, const QString& detail)
{
    beginResetModel();
    _set_columns({QStringLiteral("Fehlermeldung")}, {});
    _rows = std::make_shared<ResultRowStore>();
    _shown = 0;
    // Two message rows: the error in red with a tooltip label, then the short text in grey-blue
    // with the detail as its tooltip.
    _message = {{error_text, QColor(0xC6, 0x28, 0x28), QStringLiteral("Originale SQLite-Fehlermeldung")},
                {short_text, QColor(0x45, 0x5A, 0x64), detail}};
    endResetModel();
}

void QbeResultModel::set_status(const QString& text)
{
    beginResetModel();
    _set_columns({QStringLiteral("Status")}, {});
    _rows = std::make_shared<ResultRowStore>();
    _shown = 0;
    // An invalid colour means data gives no foreground for this row.
    _message = {{text, QColor(), QString()}};
    endResetModel();
}

void QbeResultModel::clear()
{
    beginResetModel();
    _set_columns({}, {});
    _rows = std::make_shared<ResultRowStore>();
    _shown = 0;
    _message.clear();
    endResetModel();
}

int QbeResultModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) return 0;
    // With a message, the row count is the number of message rows and the data rows are ignored.
    return _message.empty() ? _shown : static_cast<int>(_message.size());
}

int QbeResultModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(_columns.size());
}

QString QbeResultModel::text(int row, int column) const
{
    if (!_message.empty()) return row >= 0 && static_cast<size_t>(row) < _message.size() ? _message[static_cast<size_t>(row)].text : QString();
    if (row < 0 || column < 0 || row >= _shown || column >= _columns.size()) return QString();
    const size_t r = static_cast<size_t>(row);
    // NULL shows as empty or as "NULL", depending on the flag given to set_rows.
    if (_rows->is_null(r, column)) return _null_as_empty ? QString() : QStringLiteral("NULL");
    if (static_cast<size_t>(column) < _formats.size() && _formats[static_cast<size_t>(column)]) {
        const DisplayFormat& f = *_formats[static_cast<size_t>(column)];
        // Formatting applies only when the column has a format and _fmt_qbe_value gives a result.
        // Otherwise the stored text is shown.
        if (const auto formatted = _fmt_qbe_value(_rows->value(r, column), f.rounding, f.symbol)) return *formatted;
    }
    return _rows->text(r, column);
}

QVariant QbeResultModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return {};
    const size_t row = static_cast<size_t>(index.row());
    if (role == Qt::DisplayRole) return text(index.row(), index.column());
    if (!_message.empty()) {
        if (row >= _message.size()) return {};
        if (role == Qt::ForegroundRole && _message[row].colour.isValid()) return _message[row].colour;
        if (role == Qt::ToolTipRole && !_message[row].tooltip.isEmpty()) return _message[row].tooltip;
        return {};
    }
    // NULL cells are greyed only when they show the "NULL" text.
    if (role == Qt::ForegroundRole && !_null_as_empty && index.row() < _shown && index.column() < _columns.size()
        && _rows->is_null(row, index.column()))
        return QColor(0x9E, 0x9E, 0x9E);
    return {};
}

QVariant QbeResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return section >= 0 && section < _columns.size() ? _columns[section] : QVariant();
    // Vertical headers number rows from 1.
    return section + 1;
}

}  // namespace qbe_detail
