#pragma once
#include <QLineF>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <functional>
#include <optional>
#include <vector>

// The way of a relation line between two boxes (the schema diagram and the query
// designer's canvas): the caller's own curve where it passes no other box, else a route
// of straight pieces around the boxes in its way.
namespace schema_route {

// Where a line leaves its box: to the right (from the right edge) or to the left.
enum class Side { Left, Right };

// `preferred` when none of `obstacles` (the boxes that are neither end of the line) lies
// on it and it runs inside neither of `ends` (its own boxes, which it may touch at their
// edges); otherwise the shortest route with few bends from `start` to `end` that leaves
// and enters on the given sides and keeps clear of them all. When no such route exists
// (an end inside another box, say), `preferred`.
QPainterPath route_around(const QPainterPath& preferred, const QPointF& start, Side start_side, const QPointF& end,
                          Side end_side, const std::vector<QRectF>& obstacles, const std::vector<QRectF>& ends = {});

// Asked for the boxes that are neither end of a line and may lie in an area: at least every
// one that intersects it (a scene answers from its index).
using ObstacleLookup = std::function<std::vector<QRectF>(const QRectF& area)>;
// Asked for the straight pieces of the other lines' routes that may lie in an area.
using PieceLookup = std::function<std::vector<QLineF>(const QRectF& area)>;

// How far a route keeps from another one that runs alongside it: a route that would run
// closer, over any length, pays for it as for a longer way (another corridor is taken when
// there is one).
inline constexpr qreal LINE_SPACING = 12;

// The same route, asking only for the obstacles near the way (a big diagram has hundreds),
// and keeping apart from the routes of `others_in` where it runs alongside them.
QPainterPath route_around(const QPainterPath& preferred, const QPointF& start, Side start_side, const QPointF& end,
                          Side end_side, const ObstacleLookup& obstacles_in, const std::vector<QRectF>& ends = {},
                          const PieceLookup& others_in = {});

// The straight horizontal and vertical pieces of a route (none of a curve).
std::vector<QLineF> straight_pieces(const QPainterPath& path);

// Whether a path runs over the inside of `rect` (checked along its length).
bool passes_over(const QPainterPath& path, const QRectF& rect);

// The part of a straight line within a rectangle (its edges included), or none.
std::optional<QLineF> clipped(const QLineF& line, const QRectF& rect);

}  // namespace schema_route
