#pragma once
#include <QString>

// The example program of the SQL editor's Python tab: the current SQL run on the open
// database file with Python's sqlite3 module. Only shown and copied, never run.
namespace sql_detail {

// The Python editor the example is meant for (header, placeholder, first comment line).
inline const QString PYTHON_EDITOR_NAME = QStringLiteral("Thonny");

// The program text: script form for several statements, writing form for a statement that
// changes data or structure, reading form otherwise (also for an empty SQL).
QString _python_code_for_sql(const QString& sql, const QString& db_path = QString());
// The trimmed text as a triple-double-quoted literal that reads back as exactly that text.
QString _python_triple_quoted(const QString& text);
// The text as a single-quoted literal that reads back as exactly that text.
QString _python_string_literal(const QString& text);

}  // namespace sql_detail
