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

// Explains the text of a database error (SQLite's own message, or the translated
// form "German text\n(Original: message)"). table, column and value are context
// that fills in where the message names none; a value adds a line
// "  Betroffener Wert: …" to the explanations that show it.
ErrorExplanation explain_db_error(const QString& error, const std::optional<QString>& table = std::nullopt,
                                  const std::optional<QString>& column = std::nullopt,
                                  const std::optional<SqlValue>& value = std::nullopt);
ErrorExplanation explain_db_error(const std::exception& error, const std::optional<QString>& table = std::nullopt,
                                  const std::optional<QString>& column = std::nullopt,
                                  const std::optional<SqlValue>& value = std::nullopt);
