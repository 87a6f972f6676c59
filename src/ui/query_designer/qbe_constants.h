#pragma once
// Constants that the query designer's grid, canvas and view share.
#include <QString>
#include <QStringList>

#include "query/qbe_constants.h"
#include "ui/common/mime_types.h"

namespace qbe_detail {

using detail::MIME_JOIN_FIELD;
using detail::MIME_KALVENTO_TABLE;

inline constexpr int MIN_COLS = 8;
inline constexpr int COL_WIDTH = 190;
inline constexpr int COL_MIN_WIDTH = 150;

inline constexpr int BOX_W = 200;
inline constexpr int BOX_H = 220;
inline constexpr int BOX_MIN_W = 180;
inline constexpr int BOX_MIN_H = 160;
inline constexpr int BOX_GAP = 20;
inline constexpr int CANVAS_H = BOX_H + 40;
// Height of a grid row: a combo box fits, and every row from "Feld" to "+ Oder" fits under
// the canvas on a small screen.
inline constexpr int GRID_ROW_H = 30;
// The least height of the canvas's scroll area: a box at its least height.
inline constexpr int CANVAS_MIN_VIEW_H = BOX_MIN_H + 40;

// Rows of the design grid.
inline constexpr int ROW_FIELD = 0;
inline constexpr int ROW_TABLE = 1;
inline constexpr int ROW_AGG = 2;
inline constexpr int ROW_SORT = 3;
inline constexpr int ROW_SHOW = 4;
inline constexpr int ROW_CRIT = 5;
inline constexpr int ROW_OR = 6;
inline constexpr int ROW_ADD_OR = ROW_OR + MAX_OR_ROWS;
inline constexpr int ROW_UPDATE = ROW_ADD_OR + 1;
inline constexpr int GRID_ROWS = ROW_UPDATE + 1;

inline const QStringList ROW_LABELS = {
    QStringLiteral("Feld"),   QStringLiteral("Tabelle"), QStringLiteral("Funktion"), QStringLiteral("Sortierung"),
    QStringLiteral("Anzeigen"), QStringLiteral("Kriterien"), QStringLiteral("Oder"),   QStringLiteral("Oder 2"),
    QStringLiteral("Oder 3"), QStringLiteral("Oder 4"),  QStringLiteral("Oder 5"),   QStringLiteral("Oder 6"),
    QStringLiteral("+ Oder"), QStringLiteral("Neuer Wert")};

}  // namespace qbe_detail

namespace qbe_detail {

// Pages of the designer's stack; equal to the ids of the view buttons.
inline constexpr int VIEW_DESIGN = 0;
inline constexpr int VIEW_SQL = 1;
inline constexpr int VIEW_RESULT = 2;
inline constexpr int VIEW_VERBAL = 3;

}  // namespace qbe_detail
