/*
 * Exercises the schema diagram's graphics items with Qt Test: table boxes (size, row hit tests,
 * titles, field labels), relation lines between rows (anchors, control points, cardinality labels,
 * self loops, routing around boxes in the way), and the view's drag-to-relate and wheel zoom.
 * Small builders in the anonymous namespace make ColumnInfo, TableSchema and ForeignKeyInfo
 * values. connect_boxes puts a RelationLine and its two labels into a scene and registers the line
 * on both end boxes, and every line test builds its line that way. Each data-driven slot has a
 * _data function that fills rows, which the slot of the same name reads with QFETCH. The expected
 * numbers follow from the box geometry checked here: a 30-pixel title band, 22-pixel rows, 6
 * pixels below the last row and a body 200 wide.
 */
#include <QApplication>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <memory>

#include "ui/schema/schema_graphics.h"
#include "ui/schema/schema_route.h"

using namespace schema_graphics;

namespace {

// Builds a column whose primary-key flag is 0 unless given; field_label shows a key sign for a
// nonzero flag.
ColumnInfo column(const QString& name, const QString& type = QStringLiteral("TEXT"), int pk = 0)
{
    ColumnInfo c;
    c.name = name;
    c.type = type;
    c.primary_key = pk;
    return c;
}

// Every column comes out as TEXT with no key; is_view marks the schema as a view, which changes
// the title's sign.
TableSchema table(const QString& name, const QStringList& columns, bool is_view = false)
{
    TableSchema s;
    s.name = name;
    s.is_view = is_view;
    for (const QString& c : columns) s.columns.push_back(column(c));
    return s;
}

// from_col is the local column; table and to_col name the referenced table and column.
ForeignKeyInfo fk(const QString& from, const QString& table, const QString& to)
{
    ForeignKeyInfo k;
    k.from_col = from;
    k.table = table;
    k.to_col = to;
    return k;
}

// A line between two boxes, added to the scene with its labels and attached to both.
RelationLine* connect_boxes(QGraphicsScene& scene, const ForeignKeyInfo& key, TableBox* from, TableBox* to)
{
    auto* line = new RelationLine(key, from, to);
    scene.addItem(line);
    scene.addItem(line->labels().first);
    scene.addItem(line->labels().second);
    // Registering the line on both ends lets a move of either box reshape it; with from equal to
    // to the box is told twice yet keeps one entry, as self_reference_loops_beside_its_box checks.
    from->add_line(line);
    to->add_line(line);
    return line;
}

// The first path element is the start anchor and the last is the end anchor, whatever pieces lie
// between them.
QPointF path_start(const RelationLine* line) { return line->path().elementAt(0); }
QPointF path_end(const RelationLine* line) { return line->path().elementAt(line->path().elementCount() - 1); }

}  // namespace

class TestSchemaDiagramItems : public QObject {
    Q_OBJECT

private slots:
    // Height is 36 plus 22 per column: 0 gives 36, 3 give 36 + 66 = 102, and 200 give 36 + 4400 =
    // 4436, so a box with no columns still keeps its title band and bottom margin.
    void box_size_follows_the_columns_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<qreal>("height");
        QTest::newRow("none") << 0 << 36.0;
        QTest::newRow("three") << 3 << 102.0;
        QTest::newRow("two hundred") << 200 << 4436.0;
    }
    void box_size_follows_the_columns()
    {
        QFETCH(int, columns);
        QFETCH(qreal, height);
        QStringList names;
        for (int i = 0; i < columns; ++i) names << QStringLiteral("c%1").arg(i);
        TableBox box(table(QStringLiteral("t"), names), {});
        QCOMPARE(box.total_height(), height);
        // The bounding rectangle starts at (-1, -1) and is 6 wider and taller than the 200 by
        // height body, so it reaches 5 pixels past the right and bottom edges.
        QCOMPARE(box.boundingRect(), QRectF(-1, -1, 206, height + 6));
    }

    // Rows start at y 30 below the title band and each is half-open and 22 high: a covers [30,
    // 52), b [52, 74), c [74, 96). In x both edges, 0 and 200, count as inside. For the box moved
    // to (300, 100), the scene point (310, 152) maps to local (10, 52), the first point of b.
    void hit_test_finds_the_row_data()
    {
        QTest::addColumn<QPointF>("box_pos");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QString>("expected");  // empty: none
        const QPointF origin(0, 0);
        QTest::newRow("title band") << origin << QPointF(10, 29) << "";
        QTest::newRow("first row starts at 30") << origin << QPointF(10, 30) << "a";
        QTest::newRow("first row below 52") << origin << QPointF(10, 51.99) << "a";
        QTest::newRow("second row from 52") << origin << QPointF(10, 52) << "b";
        QTest::newRow("last row") << origin << QPointF(10, 95.9) << "c";
        QTest::newRow("below the last row") << origin << QPointF(10, 96) << "";
        QTest::newRow("right edge inside") << origin << QPointF(200, 40) << "a";
        QTest::newRow("right of the edge") << origin << QPointF(200.5, 40) << "";
        QTest::newRow("left edge inside") << origin << QPointF(0, 40) << "a";
        QTest::newRow("left of the edge") << origin << QPointF(-0.5, 40) << "";
        QTest::newRow("moved box") << QPointF(300, 100) << QPointF(310, 152) << "b";
    }
    void hit_test_finds_the_row()
    {
        QFETCH(QPointF, box_pos);
        QFETCH(QPointF, point);
        QFETCH(QString, expected);
        QGraphicsScene scene;
        auto* box = new TableBox(table(QStringLiteral("t"), {"a", "b", "c"}), {});
        scene.addItem(box);
        box->setPos(box_pos);
        // column_at_scene_pos maps the scene point into the box; an empty optional, meaning no
        // row, compares as the empty string.
        QCOMPARE(box->column_at_scene_pos(point).value_or(QString()), expected);
    }

    // A name with the __view_ prefix shows the rest after a clipboard sign, in italics and in the
    // view header colour. Other views get an eye sign, and tables their plain name in bold at (12,
    // 3).
    void titles_and_field_labels()
    {
        TableBox saved(table(QStringLiteral("__view_Umsatz"), {"x"}, true), {});
        QCOMPARE(saved.title_item()->text(), QStringLiteral("📋 Umsatz"));
        QVERIFY(saved.title_item()->font().italic());
        QCOMPARE(saved.title_item()->brush().color(), COL_VIEW_HEADER_FG);
        TableBox view(table(QStringLiteral("v"), {"x"}, true), {});
        QCOMPARE(view.title_item()->text(), QStringLiteral("👁 v"));
        TableBox plain(table(QStringLiteral("Kunden"), {"x"}), {});
        QCOMPARE(plain.title_item()->text(), QStringLiteral("Kunden"));
        QVERIFY(!plain.title_item()->font().italic());
        QVERIFY(plain.title_item()->font().bold());
        QCOMPARE(plain.title_item()->pos(), QPointF(12, 3));

        // A primary key takes the key sign even when the column is also a link. A link gets the
        // chain sign and an up arrow, and any other field gets four leading spaces.
        QCOMPARE(field_label(column("id", "INTEGER", 1), true), QStringLiteral("🔑 id"));  // key wins over link
        QCOMPARE(field_label(column("kunde"), true), QStringLiteral("🔗 kunde ↑"));
        QCOMPARE(field_label(column("name"), false), QStringLiteral("    name"));
    }

    void long_names_are_shortened_in_the_title_only()
    {
        // Eighty wide letters cannot fit in 200 pixels, so the title is cut and ends in an
        // ellipsis, while the tooltip and table_name keep the full name.
        const QString name = QString(80, QLatin1Char('W'));
        TableBox box(table(name, {"x"}), {});
        QVERIFY(box.title_item()->text().endsWith(QChar(0x2026)));
        QVERIFY(box.title_item()->boundingRect().width() <= BOX_W);
        QCOMPARE(box.toolTip(), name);
        QCOMPARE(box.table_name(), name);
    }

    // With the referenced box to the right, the line leaves the fk box's right edge and enters the
    // referenced box's left edge; with it to the left, the two edges swap.
    void line_runs_between_facing_edges_data()
    {
        QTest::addColumn<QPointF>("fk_pos");
        QTest::addColumn<QPointF>("ref_pos");
        QTest::addColumn<bool>("fk_right");  // the line leaves the fk box on its right edge
        QTest::newRow("referenced box to the right") << QPointF(0, 0) << QPointF(240, 40) << true;
        QTest::newRow("referenced box to the left") << QPointF(480, 0) << QPointF(0, 100) << false;
    }
    void line_runs_between_facing_edges()
    {
        QFETCH(QPointF, fk_pos);
        QFETCH(QPointF, ref_pos);
        QFETCH(bool, fk_right);
        QGraphicsScene scene;
        auto* child = new TableBox(table(QStringLiteral("Bestellungen"), {"BestellID", "KundenID"}), {"KundenID"});
        auto* parent = new TableBox(table(QStringLiteral("Kunden"), {"KundenID", "Name"}), {});
        scene.addItem(child);
        scene.addItem(parent);
        child->setPos(fk_pos);
        parent->setPos(ref_pos);
        RelationLine* line = connect_boxes(scene, fk("KundenID", "Kunden", "KundenID"), child, parent);

        // Anchors sit in the middle of a row: KundenID is the second row of Bestellungen, so its y
        // is 30 + 22 + 11 = 63 below the box top, and x is the box's right edge (200) or left edge
        // (0).
        const QPointF p = child->row_anchor(QStringLiteral("KundenID"), fk_right);
        const QPointF q = parent->row_anchor(QStringLiteral("KundenID"), !fk_right);
        QCOMPARE(p, fk_pos + QPointF(fk_right ? 200 : 0, 30 + 22 + 11));
        QCOMPARE(path_start(line), p);
        QCOMPARE(path_end(line), q);
        // Each end leaves its edge outwards, so the visible curve meets the rows.
        const qreal dx = std::abs(q.x() - p.x()) / 2;
        // First row: p = (200, 63), q = (240, 40 + 41) = (240, 81) and dx = 20, so the control
        // points are (220, 63) and (220, 81). Second row: p = (480, 63), q = (200, 141) and dx =
        // 140, giving (340, 63) and (340, 141).
        QCOMPARE(QPointF(line->path().elementAt(1)), p + QPointF(fk_right ? dx : -dx, 0));
        QCOMPARE(QPointF(line->path().elementAt(2)), q + QPointF(fk_right ? -dx : dx, 0));

        // labels() gives the referenced end's "1" first and the fk end's "n" second.
        const auto [one, n] = line->labels();
        QCOMPARE(n->toPlainText(), QStringLiteral("n"));
        QCOMPARE(one->toPlainText(), QStringLiteral("1"));
        // A label on a right edge starts 8 pixels right of its anchor; on a left edge its text
        // ends 8 pixels left of it. Either way its top is 24 pixels above the anchor.
        const auto outside = [](const CardinalityLabel* label, const QPointF& anchor, bool right) {
            return label->pos() ==
                   QPointF(right ? anchor.x() + 8 : anchor.x() - label->text_width() - 8, anchor.y() - 24);
        };
        QVERIFY(outside(n, p, fk_right));
        QVERIFY(outside(one, q, !fk_right));
        // A z of -1 puts the line below items at the default z of 0. A non-cosmetic pen of width
        // 1.8 scales with the view's zoom.
        QCOMPARE(line->zValue(), -1.0);
        QCOMPARE(line->pen().widthF(), 1.8);
        QVERIFY(!line->pen().isCosmetic());
    }

    // On pixels a curve is drawn in straight pieces; the picture must be the curve's.
    void curve_on_pixels_matches_its_stroke_data()
    {
        // The rows vary the painter scale, the device pixel ratio and the distance between the
        // boxes; a null ref_pos draws a self reference on one box.
        QTest::addColumn<QPointF>("ref_pos");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<qreal>("pixel_ratio");
        QTest::newRow("picture scale") << QPointF(300, 900) << 2.0 << 1.0;
        QTest::newRow("zoomed out") << QPointF(-300, 2500) << 0.37 << 1.0;
        QTest::newRow("high-dpi device") << QPointF(300, 400) << 1.0 << 2.0;
        QTest::newRow("self reference") << QPointF(0, 0) << 2.0 << 1.0;
    }
    void curve_on_pixels_matches_its_stroke()
    {
        QFETCH(QPointF, ref_pos);
        QFETCH(qreal, scale);
        QFETCH(qreal, pixel_ratio);
        QGraphicsScene scene;
        auto* child = new TableBox(table(QStringLiteral("Kunden"), {"KundenID", "Name", "WerberID"}), {"WerberID"});
        scene.addItem(child);
        // parent starts out as child, so the null-position row connects the box to itself.
        TableBox* parent = child;
        if (!ref_pos.isNull()) {
            parent = new TableBox(table(QStringLiteral("Werber"), {"KundenID", "Name"}), {});
            scene.addItem(parent);
            parent->setPos(ref_pos);
        }
        RelationLine* line = connect_boxes(scene, fk("WerberID", "Kunden", "KundenID"), child, parent);
        // Each picture covers the line's bounding rectangle padded by 10 on every side, at scale
        // times pixel_ratio device pixels per unit. The device pixel ratio keeps painter
        // coordinates logical, so one scale transform serves every row.
        const QRectF source = line->boundingRect().adjusted(-10, -10, 10, 10);
        const QSize size = (source.size() * scale * pixel_ratio).toSize();
        // The same antialiased white image is drawn twice: once by paint() with a default style
        // option, and once by stroking the path with the line's pen.
        const auto picture = [&](bool as_stroke) {
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(pixel_ratio);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(scale, scale);
            painter.translate(-source.topLeft());
            if (as_stroke) {
                painter.setPen(line->pen());
                painter.drawPath(line->path());
            } else {
                QStyleOptionGraphicsItem option;
                line->paint(&painter, &option, nullptr);
            }
            return image;
        };
        const QImage pieces = picture(false);
        const QImage stroke = picture(true);
        pieces.save(QStringLiteral("/tmp/qa_t_%1_a.png").arg(QTest::currentDataTag()).replace(u' ', u'_')); stroke.save(QStringLiteral("/tmp/qa_t_%1_b.png").arg(QTest::currentDataTag()).replace(u' ', u'_'));
        // About the same ink in the same place: its amount and its centre of mass. (The
        // stroker's outline runs slightly thin in bends, so the two are not equal.)
        const auto ink = [](const QImage& image) {
            // Ink per pixel is 255 minus its red value, so white counts 0 and black 255. moment
            // gathers ink-weighted positions, and moment / sum is the centre, left at the origin
            // for a blank picture.
            qreal sum = 0;
            QPointF moment;
            for (int y = 0; y < image.height(); ++y) {
                const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                for (int x = 0; x < image.width(); ++x) {
                    const qreal v = 255 - qRed(row[x]);
                    sum += v;
                    moment += v * QPointF(x, y);
                }
            }
            return std::pair{sum, sum > 0 ? moment / sum : QPointF()};
        };
        const auto [ink_pieces, centre_pieces] = ink(pieces);
        const auto [ink_stroke, centre_stroke] = ink(stroke);
        // Requiring at least the ink of 100 fully black pixels keeps an empty picture from
        // passing. The two amounts must then agree within 12 percent and their centres within 1.5
        // pixels.
        QVERIFY(ink_stroke > 255 * 100);
        QVERIFY2(std::abs(ink_pieces - ink_stroke) < 0.12 * ink_stroke,
                 qPrintable(QStringLiteral("ink %1 against %2").arg(ink_pieces).arg(ink_stroke)));
        QVERIFY(QLineF(centre_pieces, centre_stroke).length() < 1.5);
    }

    // The fourth constructor argument marks the local column as unique; the fk end then reads "1"
    // instead of "n".
    void unique_local_column_is_one_to_one()
    {
        TableBox a(table(QStringLiteral("a"), {"x"}), {"x"});
        TableBox b(table(QStringLiteral("b"), {"y"}), {});
        RelationLine unique(fk("x", "b", "y"), &a, &b, true);
        QCOMPARE(unique.labels().second->toPlainText(), QStringLiteral("1"));
        RelationLine plain(fk("x", "b", "y"), &a, &b, false);
        QCOMPARE(plain.labels().second->toPlainText(), QStringLiteral("n"));
    }

    // Both anchors lie on the right edge, at the ChefID row and the ID row, and the loop bulges
    // more than 20 pixels past the box width.
    void self_reference_loops_beside_its_box()
    {
        QGraphicsScene scene;
        auto* box = new TableBox(table(QStringLiteral("Mitarbeiter"), {"ID", "Name", "ChefID"}), {"ChefID"});
        scene.addItem(box);
        RelationLine* line = connect_boxes(scene, fk("ChefID", "Mitarbeiter", "ID"), box, box);
        QCOMPARE(path_start(line), box->row_anchor(QStringLiteral("ChefID"), true));
        QCOMPARE(path_end(line), box->row_anchor(QStringLiteral("ID"), true));
        QVERIFY(line->path().boundingRect().right() > BOX_W + 20);  // visible outside the box
        QCOMPARE(box->lines().size(), size_t(1));
    }

    void moving_a_box_reshapes_its_lines()
    {
        QGraphicsScene scene;
        // Two lines end on the same hub row. Hub's first row at (50, 300) puts its left anchor at
        // (50, 300 + 30 + 11) = (50, 341).
        auto* hub = new TableBox(table(QStringLiteral("Kunden"), {"KundenID"}), {});
        auto* a = new TableBox(table(QStringLiteral("A"), {"k"}), {"k"});
        auto* b = new TableBox(table(QStringLiteral("B"), {"k"}), {"k"});
        for (TableBox* box : {hub, a, b}) scene.addItem(box);
        a->setPos(-400, 0);
        b->setPos(-400, 200);
        RelationLine* la = connect_boxes(scene, fk("k", "Kunden", "KundenID"), a, hub);
        RelationLine* lb = connect_boxes(scene, fk("k", "Kunden", "KundenID"), b, hub);
        hub->setPos(50, 300);
        const QPointF anchor = hub->row_anchor(QStringLiteral("KundenID"), false);
        QCOMPARE(anchor, QPointF(50, 341));
        // Both ends are in the key's row, spread over it: the line from above on top.
        QCOMPARE(path_end(la), anchor - QPointF(0, ROW_H / 6));
        QCOMPARE(path_end(lb), anchor + QPointF(0, ROW_H / 6));
    }

    // Artikel is 200 wide and 36 + 5 × 22 = 146 high. At (240, 0) it stands across the way from
    // child at (0, 0) to parent at (640, 20); at (420, 60) it is near the parent end; at (240,
    // 400) it is clear of the line.
    void lines_go_around_boxes_in_their_way_data()
    {
        QTest::addColumn<QPointF>("between");  // where the third box stands
        QTest::addColumn<bool>("in_the_way");
        QTest::newRow("a box between the two") << QPointF(240, 0) << true;
        QTest::newRow("a box near the far end") << QPointF(420, 60) << true;
        QTest::newRow("a box far off") << QPointF(240, 400) << false;
    }
    // A line never runs under a box that is not one of its ends, nor seems to end there.
    void lines_go_around_boxes_in_their_way()
    {
        QFETCH(QPointF, between);
        QFETCH(bool, in_the_way);
        QGraphicsScene scene;
        auto* child = new TableBox(table(QStringLiteral("Bestellungen"), {"BestellID", "KundenID"}), {"KundenID"});
        auto* parent = new TableBox(table(QStringLiteral("Kunden"), {"KundenID", "Name"}), {});
        auto* other = new TableBox(table(QStringLiteral("Artikel"), {"ArtikelID", "Name", "Preis", "Lager", "Farbe"}), {});
        for (TableBox* box : {child, parent, other}) scene.addItem(box);
        parent->setPos(640, 20);
        RelationLine* line = connect_boxes(scene, fk("KundenID", "Kunden", "KundenID"), child, parent);
        // The curve is saved before the third box moves, so comparing against it shows whether
        // moving a box that is not an end re-routes the line.
        const QPainterPath curve = line->path();
        other->setPos(between);  // moved into the way (or far off) after the line was drawn
        QCOMPARE(path_start(line), child->row_anchor(QStringLiteral("KundenID"), true));
        QCOMPARE(path_end(line), parent->row_anchor(QStringLiteral("KundenID"), false));
        QVERIFY(!schema_route::passes_over(line->path(), other->body_rect()));
        // The path stays exactly the curve when nothing is in the way, and differs only when it
        // had to go around.
        QCOMPARE(line->path() == curve, !in_the_way);
        if (!in_the_way) return;

        // Moved away again, the box frees the way for the curve.
        other->setPos(240, 400);
        QCOMPARE(line->path(), curve);
        // Moving an end box re-routes around a box in the way.
        other->setPos(between);
        parent->setPos(640, 30);
        QVERIFY(!schema_route::passes_over(line->path(), other->body_rect()));
        QCOMPARE(path_end(line), parent->row_anchor(QStringLiteral("KundenID"), false));
    }

    // In a crowded grid (and with a box far off), asking only for the boxes near the way
    // gives the route that the list of all boxes gives, and that route keeps off them all.
    void routes_from_the_boxes_near_the_way_are_those_among_all()
    {
        // Forty boxes form a grid 4 wide, 240 apart horizontally and 200 vertically, with heights
        // from 80 to 169 given by (i × 37) mod 90. One more box stands a million pixels away,
        // where no nearby query should find it.
        std::vector<QRectF> boxes;
        for (int i = 0; i < 40; ++i)
            boxes.emplace_back(20 + (i % 4) * 240, 20 + (i / 4) * 200, 200, 80 + (i * 37) % 90);
        boxes.emplace_back(1e6, 1e6, 200, 100);
        using schema_route::Side;
        int routed = 0;
        for (int k = 0; k < 80; ++k) {
            // Mostly from the left half of the grid to the right one, over boxes between them.
            const size_t a = static_cast<size_t>(k % 10 * 4 + k % 3);
            const size_t b = static_cast<size_t>((k * 3 + 4) % 10 * 4 + 2 + k % 2);
            if (a == b) continue;
            const QRectF from = boxes[a], to = boxes[b];
            // As a relation line: from the right edge to the left one, swapped when the end
            // lies to the left.
            QPointF p(from.right(), from.top() + 41), q(to.left(), to.top() + 41);
            const bool swapped = p.x() > q.x();
            if (swapped) {
                p.setX(from.left());
                q.setX(to.right());
            }
            const qreal dx = std::abs(q.x() - p.x()) / 2;
            // These are the same control points a RelationLine uses: half the horizontal distance
            // out from each edge.
            QPainterPath curve(p);
            curve.cubicTo(p + QPointF(swapped ? -dx : dx, 0), q + QPointF(swapped ? dx : -dx, 0), q);
            std::vector<QRectF> others;
            for (size_t i = 0; i < boxes.size(); ++i)
                if (i != a && i != b) others.push_back(boxes[i]);
            int asked = 0;
            // near counts its calls and returns only the other boxes that meet the asked area. The
            // route built from it must equal the one built from the full list, while asking only
            // once or twice.
            const schema_route::ObstacleLookup near = [&](const QRectF& area) {
                ++asked;
                std::vector<QRectF> found;
                for (const QRectF& r : others)
                    if (r.intersects(area)) found.push_back(r);
                return found;
            };
            const Side start = swapped ? Side::Left : Side::Right, end = swapped ? Side::Right : Side::Left;
            // The two end boxes go in their own argument, apart from the obstacle list.
            const QPainterPath among_all = schema_route::route_around(curve, p, start, q, end, others, {from, to});
            QCOMPARE(schema_route::route_around(curve, p, start, q, end, near, {from, to}), among_all);
            QVERIFY(asked >= 1 && asked <= 2);
            QCOMPARE(QPointF(among_all.elementAt(0)), p);
            QCOMPARE(QPointF(among_all.elementAt(among_all.elementCount() - 1)), q);
            // An unchanged curve met no box in its way. Each changed route must keep off every
            // other box, and more than 20 of the 80 pairs must have needed such a route.
            if (among_all == curve) continue;
            ++routed;
            for (const QRectF& r : others) QVERIFY(!schema_route::passes_over(among_all, r));
        }
        QVERIFY2(routed > 20, qPrintable(QString::number(routed)));
    }

    // y 40 lies in a's first row, x, and in b's row, id; y 62 lies in a's second row, y. (60, 45)
    // is still inside x, y 10 is b's title band, and (250, 200) is between and below both boxes.
    void dragging_between_fields_requests_a_relation_data()
    {
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<bool>("relation_mode");
        QTest::addColumn<QStringList>("request");  // empty: none
        // Box "a" at (0, 0) with x, y; box "b" at (300, 0) with id.
        QTest::newRow("onto another box") << QPointF(50, 40) << QPointF(350, 40) << true
                                          << QStringList{"a", "x", "b", "id"};
        QTest::newRow("onto another column of the same box")
            << QPointF(50, 40) << QPointF(50, 62) << true << QStringList{"a", "x", "a", "y"};
        QTest::newRow("onto the same field") << QPointF(50, 40) << QPointF(60, 45) << true << QStringList{};
        QTest::newRow("onto a title band") << QPointF(50, 40) << QPointF(350, 10) << true << QStringList{};
        QTest::newRow("onto empty space") << QPointF(50, 40) << QPointF(250, 200) << true << QStringList{};
        QTest::newRow("relation mode off") << QPointF(50, 40) << QPointF(350, 40) << false << QStringList{};
    }
    void dragging_between_fields_requests_a_relation()
    {
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(bool, relation_mode);
        QFETCH(QStringList, request);
        QGraphicsScene scene;
        scene.setSceneRect(0, 0, 600, 300);
        auto* a = new TableBox(table(QStringLiteral("a"), {"x", "y"}), {});
        auto* b = new TableBox(table(QStringLiteral("b"), {"id"}), {});
        scene.addItem(a);
        scene.addItem(b);
        b->setPos(300, 0);
        SchemaGraphicsView view(&scene);
        view.resize(700, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Relation mode turns off hand-drag scrolling, so a press on a field starts a relation
        // drag instead.
        view.set_relation_mode(relation_mode);
        QCOMPARE(view.dragMode(), relation_mode ? QGraphicsView::NoDrag : QGraphicsView::ScrollHandDrag);
        QSignalSpy spy(&view, &SchemaGraphicsView::relation_requested);

        QWidget* vp = view.viewport();
        // In relation mode the press on a field adds a dashed drag line. In every row the release
        // leaves only the two boxes and their title items.
        QTest::mousePress(vp, Qt::LeftButton, {}, view.mapFromScene(from));
        const int items = 4;  // two boxes with their titles
        if (relation_mode) QCOMPARE(scene.items().size(), items + 1);  // and the dashed drag line
        QTest::mouseMove(vp, view.mapFromScene(to));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, view.mapFromScene(to));
        QCOMPARE(scene.items().size(), items);
        if (request.isEmpty()) {
            QCOMPARE(spy.count(), 0);
        } else {
            QCOMPARE(spy.count(), 1);
            QStringList got;
            // relation_requested carries the from table, from column, to table and to column as
            // its arguments, in that order.
            for (const QVariant& v : spy.first()) got << v.toString();
            QCOMPARE(got, request);
        }
    }

    void wheel_zooms_in_and_out()
    {
        // One wheel notch of 120 scales the view by 1.15, and the opposite notch divides by it,
        // returning to the starting scale.
        QGraphicsScene scene(0, 0, 1000, 1000);
        SchemaGraphicsView view(&scene);
        view.resize(400, 300);
        view.show();
        const auto wheel = [&](int delta) {
            const QPointF at(100, 100);
            QWheelEvent event(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view.viewport(), &event);
        };
        const qreal before = view.transform().m11();
        wheel(120);
        QVERIFY(qFuzzyCompare(view.transform().m11(), before * 1.15));
        wheel(-120);
        QVERIFY(qFuzzyCompare(view.transform().m11(), before));
    }
};

// QTEST_MAIN builds the application object that the widget tests need. The moc include is required
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSchemaDiagramItems)
#include "test_schema_diagram_items.moc"
