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
};

// What the statement that failed did, as far as the caller knows: a foreign-key failure
// of a DELETE means the row is still referenced, not that a parent value is missing.
enum class StatementKind { Unknown, Insert, Update, Delete };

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
