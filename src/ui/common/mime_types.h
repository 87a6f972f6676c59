#pragma once
// MIME types of the program's own drag payloads.

namespace detail {
// A table drag from the sidebar: the UTF-8 name of a table or view, or "__view_" + name for
// a saved query. The query designer accepts it.
inline constexpr char MIME_KALVENTO_TABLE[] = "application/x-kalvento-table";
// One field of a query designer's table box: source (internal name), NUL, field name; UTF-8.
inline constexpr char MIME_JOIN_FIELD[] = "application/x-kalvento-join-field";
}  // namespace detail
