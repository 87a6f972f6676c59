#pragma once
// Pieces of the SQL editor that need no view; tests call them directly.
#include <QString>

namespace sql_detail {

// The style sheet of the syntax bar in `state` ("ok", "info", anything else an error)
// for the active theme.
QString syntax_bar_css(const QString& state);

}  // namespace sql_detail
