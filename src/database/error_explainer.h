#pragma once
#include <QString>
#include <exception>
#include <optional>

#include "database/sql_value.h"

// A database error told for learners: a one-line summary for status lines, grid
// rows and dialog headings, and a multi-line German explanation of the rule behind
// the error and how to fix the statement.
struct ErrorExplanation {
    QString short_text;  // no line break
    QString detail;
    bool known = true;   // false: no explanation fits, the detail is the text itself
};

// What the statement that failed did, as far as the caller knows: a foreign-key failure
// of a DELETE means the row is still referenced, not that a parent value is missing.
// Structure: a table change the program wrote for the learner (table design, schema
// diagram). The learner wrote no SQL, so no hint asks to check it; the rebuild's own
// German words lead the detail and SQLite's words end it behind "(Original: …)".
enum class StatementKind { Unknown, Insert, Update, Delete, Structure };

// The kind of a statement by its first keyword (INSERT and REPLACE are Insert; a WITH
// clause or anything else is Unknown).
StatementKind statement_kind(const QString& sql);

// Explains the text of a database error (SQLite's own message, or the translated
// form "German text\n(Original: message)"). table, column and value are context
// that fills in where the message names none; a value adds a line
// "  Betroffener Wert: …" to the explanations that show it. `kind` chooses the
// foreign-key explanation that fits what the learner did.
ErrorExplanation explain_db_error(const QString& error, const std::optional<QString>& table = std::nullopt,
                                  const std::optional<QString>& column = std::nullopt,
                                  const std::optional<SqlValue>& value = std::nullopt,
                                  StatementKind kind = StatementKind::Unknown);
ErrorExplanation explain_db_error(const std::exception& error, const std::optional<QString>& table = std::nullopt,
                                  const std::optional<QString>& column = std::nullopt,
                                  const std::optional<SqlValue>& value = std::nullopt,
                                  StatementKind kind = StatementKind::Unknown);
