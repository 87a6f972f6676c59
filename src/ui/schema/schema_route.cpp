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
constexpr qreal CROWD_COST = 4;  // each unit run closer than LINE_SPACING beside another route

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


// Whether the straight piece from a to b runs over the inside of r: the part of it within
// the closed rectangle, when there is one, has its middle inside unless it runs along an edge.
bool crosses(const QPointF& a, const QPointF& b, const QRectF& r)
{
    const std::optional<QLineF> part = clipped(QLineF(a, b), r);
    return part && inside(part->center(), r);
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

// The walls in the buckets of a coarse grid, so that a piece or a point meets only the
// walls near it: a route's search asks for thousands of pieces, and a big diagram has
// hundreds of walls.
class WallIndex {
public:
    explicit WallIndex(const std::vector<QRectF>& walls) : _walls(walls), _seen(walls.size(), 0)
    {
        if (walls.empty()) return;
        QRectF all = walls.front();
        for (const QRectF& r : walls) all = all.united(r);
        _origin = all.topLeft();
        // A wall far off would make a grid of mostly empty cells: the cells grow instead.
        const qreal most_cells = 16.0 * static_cast<qreal>(walls.size()) + 64;
        while ((all.width() / _cell + 1) * (all.height() / _cell + 1) > most_cells) _cell *= 2;
        _nx = static_cast<int>(all.width() / _cell) + 1;
        _ny = static_cast<int>(all.height() / _cell) + 1;
        _cells.resize(static_cast<size_t>(_nx) * static_cast<size_t>(_ny));
        for (size_t i = 0; i < walls.size(); ++i) {
            const Span s = span(walls[i].left(), walls[i].top(), walls[i].right(), walls[i].bottom());
            for (int y = s.y0; y <= s.y1; ++y)
                for (int x = s.x0; x <= s.x1; ++x) _cells[cell(x, y)].push_back(static_cast<int>(i));
        }
    }

    // Whether the axis-parallel piece from a to b stays out of every wall's inside.
    bool piece_free(const QPointF& a, const QPointF& b) const
    {
        return !any_wall_near(a, b, [&](const QRectF& wall) { return piece_hits(a, b, wall); });
    }

    // Whether the straight piece from a to b (in any direction) runs over a wall's inside.
    bool segment_hits(const QPointF& a, const QPointF& b) const
    {
        return any_wall_near(a, b, [&](const QRectF& wall) { return crosses(a, b, wall); });
    }

private:
    struct Span {
        int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
        bool empty = true;
    };

    // The cells a rectangle touches, or empty when it lies beside the grid.
    Span span(qreal left, qreal top, qreal right, qreal bottom) const
    {
        const auto index = [this](qreal v, qreal origin, int count) {
            return static_cast<int>(std::clamp(std::floor((v - origin) / _cell), -1.0, static_cast<qreal>(count)));
        };
        Span s;
        s.x0 = std::max(index(left, _origin.x(), _nx), 0);
        s.x1 = std::min(index(right, _origin.x(), _nx), _nx - 1);
        s.y0 = std::max(index(top, _origin.y(), _ny), 0);
        s.y1 = std::min(index(bottom, _origin.y(), _ny), _ny - 1);
        s.empty = s.x0 > s.x1 || s.y0 > s.y1;
        return s;
    }
    size_t cell(int x, int y) const { return static_cast<size_t>(y) * static_cast<size_t>(_nx) + static_cast<size_t>(x); }

    // Whether `hit` holds for a wall in the cells of the box around a and b (each wall asked once).
    template <typename Hit>
    bool any_wall_near(const QPointF& a, const QPointF& b, Hit hit) const
    {
        if (_cells.empty()) return false;
        const Span s = span(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()),
                            std::max(a.y(), b.y()));
        if (s.empty) return false;
        ++_stamp;
        for (int y = s.y0; y <= s.y1; ++y) {
            for (int x = s.x0; x <= s.x1; ++x) {
                for (int i : _cells[cell(x, y)]) {
                    if (_seen[static_cast<size_t>(i)] == _stamp) continue;
                    _seen[static_cast<size_t>(i)] = _stamp;
                    if (hit(_walls[static_cast<size_t>(i)])) return true;
                }
            }
        }
        return false;
    }

    const std::vector<QRectF>& _walls;
    std::vector<std::vector<int>> _cells;
    mutable std::vector<unsigned> _seen;  // the query that last looked at each wall
    mutable unsigned _stamp = 0;
    QPointF _origin;
    qreal _cell = 128;
    int _nx = 0, _ny = 0;
};

// The straight pieces of the other routes near a way, by their line: a piece of the way pays
// for the stretch it runs alongside one of them closer than LINE_SPACING.
class Beside {
public:
    explicit Beside(const std::vector<QLineF>& pieces)
    {
        for (const QLineF& p : pieces) {
            if (std::abs(p.x1() - p.x2()) < 0.5) _vertical.push_back({p.x1(), std::min(p.y1(), p.y2()), std::max(p.y1(), p.y2())});
            else if (std::abs(p.y1() - p.y2()) < 0.5)
                _horizontal.push_back({p.y1(), std::min(p.x1(), p.x2()), std::max(p.x1(), p.x2())});
        }
        for (auto* list : {&_vertical, &_horizontal})
            std::sort(list->begin(), list->end(), [](const Run& a, const Run& b) { return a.at < b.at; });
    }
    bool empty() const { return _vertical.empty() && _horizontal.empty(); }

    // The length of the axis-parallel piece from a to b that runs too close beside others.
    qreal crowding(const QPointF& a, const QPointF& b) const
    {
        const bool vertical = std::abs(a.x() - b.x()) < 0.5;
        const std::vector<Run>& runs = vertical ? _vertical : _horizontal;
        const qreal at = vertical ? a.x() : a.y();
        const qreal lo = vertical ? std::min(a.y(), b.y()) : std::min(a.x(), b.x());
        const qreal hi = vertical ? std::max(a.y(), b.y()) : std::max(a.x(), b.x());
        const qreal reach = LINE_SPACING - 0.5;
        qreal length = 0;
        auto it = std::lower_bound(runs.begin(), runs.end(), at - reach, [](const Run& r, qreal v) { return r.at < v; });
        for (; it != runs.end() && it->at <= at + reach; ++it) length += std::max<qreal>(0, std::min(hi, it->hi) - std::max(lo, it->lo));
        return length;
    }

private:
    struct Run {
        qreal at;      // its x (vertical) or y (horizontal)
        qreal lo, hi;  // where it runs along that line
    };
    std::vector<Run> _vertical, _horizontal;
};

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

// Where a route's grid looks for its lines: around both stubs' ends.
QRectF near_area(const QPointF& first, const QPointF& last)
{
    return QRectF(first, last).normalized().adjusted(-NEAR, -NEAR, NEAR, NEAR);
}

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
    const QRectF near = near_area(first, last);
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
                                  Side end_side, const WallIndex& walls, const Beside& beside)
{
    const int nx = grid.nx(), ny = grid.ny();
    const int sx = Grid::index_of(grid.xs, first.x()), sy = Grid::index_of(grid.ys, first.y());
    const int tx = Grid::index_of(grid.xs, last.x()), ty = Grid::index_of(grid.ys, last.y());
    // A state is a point and the direction it was reached in (0 right, 1 left, 2 down, 3 up).
    const int states = nx * ny * 4;
    std::vector<qreal> cost(static_cast<size_t>(states), std::numeric_limits<qreal>::infinity());
    std::vector<int> from(static_cast<size_t>(states), -1);
    // The search goes first where the rest of the way can be shortest (the distance along
    // the axes, which no way undercuts): it settles the goal without searching the whole grid.
    const QPointF target = grid.point(tx, ty);
    const auto rest = [&](int x, int y) {
        const QPointF p = grid.point(x, y);
        return std::abs(target.x() - p.x()) + std::abs(target.y() - p.y());
    };
    using Entry = std::pair<qreal, int>;  // cost so far plus the rest, state
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
    const auto state = [&](int x, int y, int d) { return (y * nx + x) * 4 + d; };
    const int start_dir = start_side == Side::Right ? 0 : 1;
    cost[static_cast<size_t>(state(sx, sy, start_dir))] = 0;
    open.emplace(rest(sx, sy), state(sx, sy, start_dir));
    const int dx[4] = {1, -1, 0, 0};
    const int dy[4] = {0, 0, 1, -1};
    // Whether the piece from a point to its neighbour in a direction is free, asked once per
    // piece (-1 not yet asked): four states share each point.
    std::vector<signed char> free_piece(static_cast<size_t>(states), -1);
    // What running alongside other routes adds to a piece, likewise asked once (-1: not yet).
    std::vector<qreal> crowd(beside.empty() ? 0 : static_cast<size_t>(states), -1);
    const auto piece_key = [&](int x, int y, int d) {
        // A piece and its way back are one: asked under the direction right or down.
        const int mx = x + dx[d], my = y + dy[d];
        return static_cast<size_t>(d % 2 == 0 ? state(x, y, d) : state(mx, my, d - 1));
    };
    const auto piece_free = [&](int x, int y, int d) {
        const size_t key = piece_key(x, y, d);
        if (free_piece[key] < 0) free_piece[key] = walls.piece_free(grid.point(x, y), grid.point(x + dx[d], y + dy[d])) ? 1 : 0;
        return free_piece[key] == 1;
    };
    const auto crowd_cost = [&](int x, int y, int d) -> qreal {
        if (crowd.empty()) return 0;
        const size_t key = piece_key(x, y, d);
        if (crowd[key] < 0) crowd[key] = CROWD_COST * beside.crowding(grid.point(x, y), grid.point(x + dx[d], y + dy[d]));
        return crowd[key];
    };
    // The line enters its end box moving against the end side.
    const int end_dir = end_side == Side::Right ? 1 : 0;
    int goal = -1;
    while (!open.empty()) {
        const auto [estimate, s] = open.top();
        open.pop();
        const int d = s % 4;
        const int cell = s / 4;
        const int x = cell % nx, y = cell / nx;
        const qreal c = cost[static_cast<size_t>(s)];
        if (estimate > c + rest(x, y)) continue;  // reached more cheaply since
        if (x == tx && y == ty && d != (end_dir ^ 1)) {
            goal = s;
            break;
        }
        for (int nd = 0; nd < 4; ++nd) {
            if ((d ^ 1) == nd && d / 2 == nd / 2) continue;  // no turning back
            const int mx = x + dx[nd], my = y + dy[nd];
            if (mx < 0 || my < 0 || mx >= nx || my >= ny) continue;
            if (!piece_free(x, y, nd)) continue;
            const QPointF a = grid.point(x, y);
            const QPointF b = grid.point(mx, my);
            const qreal step =
                std::abs(b.x() - a.x()) + std::abs(b.y() - a.y()) + (nd == d ? 0 : BEND_COST) + crowd_cost(x, y, nd);
            const int next = state(mx, my, nd);
            if (c + step < cost[static_cast<size_t>(next)]) {
                cost[static_cast<size_t>(next)] = c + step;
                from[static_cast<size_t>(next)] = s;
                open.emplace(c + step + rest(mx, my), next);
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

std::optional<QLineF> clipped(const QLineF& line, const QRectF& r)
{
    qreal t0 = 0, t1 = 1;
    const QPointF a = line.p1();
    const QPointF d = line.p2() - a;
    const auto clip = [&](qreal p, qreal q) {  // keeps the part where p * t <= q
        if (p == 0) return q >= 0;
        const qreal t = q / p;
        if (p < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        return t0 <= t1;
    };
    if (!clip(-d.x(), a.x() - r.left()) || !clip(d.x(), r.right() - a.x()) || !clip(-d.y(), a.y() - r.top()) ||
        !clip(d.y(), r.bottom() - a.y()))
        return std::nullopt;
    if (t0 == 0 && t1 == 1) return line;
    return QLineF(a + d * t0, a + d * t1);
}

bool passes_over(const QPainterPath& path, const QRectF& rect)
{
    const std::vector<QPointF> points = samples(path);
    return std::any_of(points.begin(), points.end(), [&](const QPointF& p) { return inside(p, rect); });
}

namespace {

QPointF stub_end(const QPointF& p, Side side) { return {p.x() + (side == Side::Right ? STUB : -STUB), p.y()}; }

// Whether the preferred curve runs over a wall.
bool blocked(const QPainterPath& preferred, const WallIndex& index)
{
    for (const QPolygonF& polygon : preferred.toSubpathPolygons())
        for (qsizetype i = 1; i < polygon.size(); ++i)
            if (index.segment_hits(polygon[i - 1], polygon[i])) return true;
    return false;
}

// The way around the walls of a blocked curve, or the curve when there is none.
QPainterPath detour(const QPainterPath& preferred, const QPointF& start, Side start_side, const QPointF& end,
                    Side end_side, const std::vector<QRectF>& obstacles, const std::vector<QRectF>& ends,
                    const WallIndex& index, const Beside& beside)
{
    const QPointF first = stub_end(start, start_side);
    const QPointF last = stub_end(end, end_side);
    if (!index.piece_free(start, first) || !index.piece_free(last, end)) return preferred;

    const Grid grid = grid_between(first, last, obstacles, ends);
    const std::vector<QPointF> corners = shortest_way(grid, first, start_side, last, end_side, index, beside);
    if (corners.empty()) return preferred;
    return path_along(start, first, corners, last, end);
}

}  // namespace

QPainterPath route_around(const QPainterPath& preferred, const QPointF& start, Side start_side, const QPointF& end,
                          Side end_side, const ObstacleLookup& obstacles_in, const std::vector<QRectF>& ends,
                          const PieceLookup& others_in)
{
    // The preferred curve lies within its control points.
    const QPointF first = stub_end(start, start_side);
    const QPointF last = stub_end(end, end_side);
    const QRectF near = near_area(first, last);
    const QRectF area = preferred.controlPointRect().united(near).united(QRectF(start, end).normalized());
    std::vector<QRectF> obstacles = obstacles_in(area);
    {
        const std::vector<QRectF> walls = walls_of(obstacles, ends);
        if (!blocked(preferred, WallIndex(walls))) return preferred;
    }
    // A route's grid lines lie within the near area and the boxes that reach into it, and its
    // pieces run between its lines: the walls that matter lie there.
    QRectF reach = area;
    for (const std::vector<QRectF>* list : {static_cast<const std::vector<QRectF>*>(&obstacles), &ends})
        for (const QRectF& r : *list)
            if (!r.isEmpty() && r.intersects(near)) reach = reach.united(r);
    reach.adjust(-2 * CLEARANCE, -2 * CLEARANCE, 2 * CLEARANCE, 2 * CLEARANCE);
    if (reach != area) obstacles = obstacles_in(reach);
    const std::vector<QRectF> walls = walls_of(obstacles, ends);
    const Beside beside(others_in ? others_in(reach) : std::vector<QLineF>{});
    return detour(preferred, start, start_side, end, end_side, obstacles, ends, WallIndex(walls), beside);
}

QPainterPath route_around(const QPainterPath& preferred, const QPointF& start, Side start_side, const QPointF& end,
                          Side end_side, const std::vector<QRectF>& obstacles, const std::vector<QRectF>& ends)
{
    const std::vector<QRectF> walls = walls_of(obstacles, ends);
    const WallIndex index(walls);
    if (!blocked(preferred, index)) return preferred;
    return detour(preferred, start, start_side, end, end_side, obstacles, ends, index, Beside({}));
}

std::vector<QLineF> straight_pieces(const QPainterPath& path)
{
    std::vector<QLineF> pieces;
    for (int i = 1; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (!e.isLineTo()) continue;
        const QPointF a = path.elementAt(i - 1), b = e;
        const bool prior_is_point = path.elementAt(i - 1).isMoveTo() || path.elementAt(i - 1).isLineTo();
        if (prior_is_point && (std::abs(a.x() - b.x()) < 0.5 || std::abs(a.y() - b.y()) < 0.5)) pieces.emplace_back(a, b);
    }
    return pieces;
}

}  // namespace schema_route
