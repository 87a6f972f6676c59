#pragma once
#include <QString>

// A text as a JSON string literal: quotes, backslashes and control characters escaped,
// other characters (non-ASCII too) as they are. The stored files are written with it, so
// that their text stays readable and stable.
QString json_string(const QString& text);
