#pragma once
// Constants of a design that its SQL, description and stored state share with the designer.
#include <QString>

namespace qbe_detail {

// Criteria rows below "Kriterien" ("Oder" up to "Oder 6").
inline constexpr int MAX_OR_ROWS = 6;

// Query types; equal to the index of the designer's query-type combo box.
inline constexpr int QTYPE_SELECT = 0;
inline constexpr int QTYPE_UPDATE = 1;
inline constexpr int QTYPE_DELETE = 2;

// The sort choices of a column.
inline const QString SORT_ASC = QStringLiteral("Aufsteigend ↑");
inline const QString SORT_DESC = QStringLiteral("Absteigend ↓");

}  // namespace qbe_detail
