#pragma once
// Pieces of the help window that need no window; tests call them directly.
#include <QString>

namespace help_detail {

// The style block put in front of every page: dark when the active theme uses a dark
// palette, light otherwise.
QString page_style();

}  // namespace help_detail
