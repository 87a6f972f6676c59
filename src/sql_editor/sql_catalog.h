#pragma once
#include <QStringList>

// The SQL words every SQL editing widget shares, built once per run and read-only after.

// SQLite's documented keywords, upper case, ascending ("ABORT" … "WITHOUT", 147 words).
const QStringList& SQLITE_KEYWORDS();
// The built-in function names of the SQLite library in use, upper case, each once,
// ascending by character code; empty when the library cannot list them.
const QStringList& SQLITE_FUNCTIONS();
