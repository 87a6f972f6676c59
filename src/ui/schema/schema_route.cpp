#include "ui/schema/schema_route.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <QLineF>
#include <QPolygonF>
#include <queue>

namespace schema_route {

namespace {

constexpr qreal CLEARANCE = 8;   // distance kept from a box
constexpr qreal STUB = 16;       // straight piece out of an edge before the first bend
constexpr qreal BEND_COST = 40;  // a bend costs as much as this length
constexpr qreal SAMPLE_STEP = 4; // length between checked points along a curve
constexpr qreal NEAR = 400;      // how far beside the two ends a route may look for its way

// Whether the axis-parallel piece from a to b crosses the inside of r.
bool piece_hits(const QPointF& a, const QPointF& b, const QRectF& r)
{
    const qreal left = std::min(a.x(), b.x()), right = std::max(a.x(), b.x());
    const qreal top = std::min(a.y(), b.y()), bottom = std::max(a.y(), b.y());
    return left < r.right() && right > r.left() && top < r.bottom() && bottom > r.top();
}

void add_unique(std::vector<qreal>& values, qreal v)
{
    for (qreal w : values)
        if (std::abs(w - v) < 0.5) return;
    values.push_back(v);
}

// Points along a path, no further apart than SAMPLE_STEP.
std::vector<QPointF> samples(const QPainterPath& path)
{
    std::vector<QPointF> points;
    for (const QPolygonF& polygon : path.toSubpathPolygons()) {
        for (qsizetype i = 0; i < polygon.size(); ++i) {
            if (i > 0) {
                const QPointF a = polygon[i - 1], b = polygon[i];
                const int steps = static_cast<int>(std::ceil(QLineF(a, b).length() / SAMPLE_STEP));
                for (int k = 1; k < steps; ++k) points.push_back(a + (b - a) * (qreal(k) / steps));
            }
            points.push_back(polygon[i]);
        }
    }
    return points;
}

bool inside(const QPointF& p, const QRectF& r)
{
    return p.x() > r.left() && p.x() < r.right() && p.y() > r.top() && p.y() < r.bottom();
}


// The boxes a route must keep out of: the obstacles with clearance; of the line's own boxes
// only the inside (their edges, where it starts and ends, are free).
std::vector<QRectF> walls_of(const std::vector<QRectF>& obstacles, const std::vector<QRectF>& ends)
{
    std::vector<QRectF> walls;
    for (const QRectF& r : obstacles)
        if (!r.isEmpty()) walls.push_back(r.adjusted(-CLEARANCE / 2, -CLEARANCE / 2, CLEARANCE / 2, CLEARANCE / 2));
    for (const QRectF& r : ends)
        if (r.width() > 2 && r.height() > 2) walls.push_back(r.adjusted(1, 1, -1, -1));
    return walls;
}

bool piece_free(const QPointF& a, const QPointF& b, const std::vector<QRectF>& walls)
{
    return std::none_of(walls.begin(), walls.end(), [&](const QRectF& r) { return piece_hits(a, b, r); });
}

// The lines a route may run on, sorted.
struct Grid {
    std::vector<qreal> xs;
    std::vector<qreal> ys;

    int nx() const { return static_cast<int>(xs.size()); }
    int ny() const { return static_cast<int>(ys.size()); }
    QPointF point(int x, int y) const { return {xs[static_cast<size_t>(x)], ys[static_cast<size_t>(y)]}; }
    static int index_of(const std::vector<qreal>& values, qreal v)
    {
        return static_cast<int>(std::min_element(values.begin(), values.end(),
                                                 [v](qreal a, qreal b) { return std::abs(a - v) < std::abs(b - v); }) -
                                values.begin());
    }
};

// Lines through both stubs' ends and beside the obstacles near the way (a wide diagram
// keeps its grid small; the walls are all obstacles all the same).
Grid grid_between(const QPointF& first, const QPointF& last, const std::vector<QRectF>& obstacles,
                  const std::vector<QRectF>& ends)
{
    Grid grid;
    add_unique(grid.xs, first.x());
    add_unique(grid.xs, last.x());
    add_unique(grid.ys, first.y());
    add_unique(grid.ys, last.y());
    const QRectF near = QRectF(first, last).normalized().adjusted(-NEAR, -NEAR, NEAR, NEAR);
    std::vector<QRectF> sides = obstacles;
    sides.insert(sides.end(), ends.begin(), ends.end());
    for (const QRectF& r : sides) {
        if (r.isEmpty() || !r.intersects(near)) continue;
        add_unique(grid.xs, r.left() - CLEARANCE);
        add_unique(grid.xs, r.right() + CLEARANCE);
        add_unique(grid.ys, r.top() - CLEARANCE);
        add_unique(grid.ys, r.bottom() + CLEARANCE);
    }
    std::sort(grid.xs.begin(), grid.xs.end());
    std::sort(grid.ys.begin(), grid.ys.end());
    return grid;
}

// The shortest way over the grid from `first` (left moving to `start_side`) to `last`
// (entered against `end_side`), a bend counting extra: the grid points it passes, or
// none when there is no way.
std::vector<QPointF> shortest_way(const Grid& grid, const QPointF& first, Side start_side, const QPointF& last,
                                  Side end_side, const std::vector<QRectF>& walls)
{
    const int nx = grid.nx(), ny = grid.ny();
    const int sx = Grid::index_of(grid.xs, first.x()), sy = Grid::index_of(grid.ys, first.y());
    const int tx = Grid::index_of(grid.xs, last.x()), ty = Grid::index_of(grid.ys, last.y());
    // A state is a point and the direction it was reached in (0 right, 1 left, 2 down, 3 up).
    const int states = nx * ny * 4;
    std::vector<qreal> cost(static_cast<size_t>(states), std::numeric_limits<qreal>::infinity());
    std::vector<int> from(static_cast<size_t>(states), -1);
    using Entry = std::pair<qreal, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
    const auto state = [&](int x, int y, int d) { return (y * nx + x) * 4 + d; };
    const int start_dir = start_side == Side::Right ? 0 : 1;
    cost[static_cast<size_t>(state(sx, sy, start_dir))] = 0;
    open.emplace(0, state(sx, sy, start_dir));
    const int dx[4] = {1, -1, 0, 0};
    const int dy[4] = {0, 0, 1, -1};
    // The line enters its end box moving against the end side.
    const int end_dir = end_side == Side::Right ? 1 : 0;
    int goal = -1;
    while (!open.empty()) {
        const auto [c, s] = open.top();
        open.pop();
        if (c > cost[static_cast<size_t>(s)]) continue;
        const int d = s % 4;
        const int cell = s / 4;
        const int x = cell % nx, y = cell / nx;
        if (x == tx && y == ty && d != (end_dir ^ 1)) {
            goal = s;
            break;
        }
        for (int nd = 0; nd < 4; ++nd) {
            if ((d ^ 1) == nd && d / 2 == nd / 2) continue;  // no turning back
            const int mx = x + dx[nd], my = y + dy[nd];
            if (mx < 0 || my < 0 || mx >= nx || my >= ny) continue;
            const QPointF a = grid.point(x, y);
            const QPointF b = grid.point(mx, my);
            if (!piece_free(a, b, walls)) continue;
            const qreal step = std::abs(b.x() - a.x()) + std::abs(b.y() - a.y()) + (nd == d ? 0 : BEND_COST);
            const int next = state(mx, my, nd);
            if (c + step < cost[static_cast<size_t>(next)]) {
                cost[static_cast<size_t>(next)] = c + step;
                from[static_cast<size_t>(next)] = s;
                open.emplace(c + step, next);
            }
        }
    }
    std::vector<QPointF> corners;
    if (goal < 0) return corners;
    for (int s = goal; s >= 0; s = from[static_cast<size_t>(s)]) {
        const int cell = s / 4;
        const QPointF p = grid.point(cell % nx, cell / nx);
        if (corners.empty() || corners.back() != p) corners.push_back(p);
    }
    std::reverse(corners.begin(), corners.end());
    return corners;
}

// The route from `start` over its stubs and the way's bends to `end`: points on a straight
// run add nothing.
QPainterPath path_along(const QPointF& start, const QPointF& first, const std::vector<QPointF>& corners,
                        const QPointF& last, const QPointF& end)
{
    QPainterPath path(start);
    path.lineTo(first);
    for (size_t i = 1; i + 1 < corners.size(); ++i) {
        const QPointF& a = corners[i - 1];
        const QPointF& b = corners[i];
        const QPointF& c = corners[i + 1];
        const bool straight = (std::abs(a.x() - b.x()) < 0.5 && std::abs(b.x() - c.x()) < 0.5) ||
                              (std::abs(a.y() - b.y()) < 0.5 && std::abs(b.y() - c.y()) < 0.5);
        if (!straight) path.lineTo(b);
    }
    path.lineTo(last);
    path.lineTo(end);
    return path;
}

}  // namespace

bool passes_over(const QPainterPath& path, const QRectF& rect)
{
    const std::vector<QPointF> points = samples(path);
    return std::any_of(points.begin(), points.end(), [&](const QPointF& p) { return inside(p, rect); });
}

QPainterPath route_around(const QPainterPath& preferred, const QPointF& start, Side start_side, const QPointF& end,
                          Side end_side, const std::vector<QRectF>& obstacles, const std::vector<QRectF>& ends)
{
    const std::vector<QRectF> walls = walls_of(obstacles, ends);
    const std::vector<QPointF> along = samples(preferred);
    const bool blocked = std::any_of(walls.begin(), walls.end(), [&](const QRectF& r) {
        return std::any_of(along.begin(), along.end(), [&](const QPointF& p) { return inside(p, r); });
    });
    if (!blocked) return preferred;

    const QPointF first(start.x() + (start_side == Side::Right ? STUB : -STUB), start.y());
    const QPointF last(end.x() + (end_side == Side::Right ? STUB : -STUB), end.y());
    if (!piece_free(start, first, walls) || !piece_free(last, end, walls)) return preferred;

    const Grid grid = grid_between(first, last, obstacles, ends);
    const std::vector<QPointF> corners = shortest_way(grid, first, start_side, last, end_side, walls);
    if (corners.empty()) return preferred;
    return path_along(start, first, corners, last, end);
}

}  // namespace schema_route
