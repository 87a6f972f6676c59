#pragma once
#include <QString>

#include "import/frame.h"

// A preview cell shows empty when its value is missing, a NaN, or a value whose text form
// in lower case is "nan", "none" or "nat". For display and the ignore suggestion only; the
// import has its own missing-value rule.
bool _is_display_na(const Cell& value);
// Whether a text of a preview (names or values) holds a character that did not decode (a
// replacement character, or a NUL of UTF-16 text read as another encoding).
bool has_replacement_characters(const Frame& frame);
// The text a preview cell shows.
QString preview_text(const Cell& value);
