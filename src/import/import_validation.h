#pragma once
// Checks and small conversions of the import that carry its teaching texts: clean column
// names, the column choice, rows whose deselected columns hold data, warnings before the
// import, the INTEGER explanation and the append check.
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "database/connection.h"
#include "import/frame.h"

// Column name → type ("TEXT", "INTEGER", "REAL", "NUMERIC", "BLOB", "DATE"), in the order given.
using ColumnTypes = std::vector<std::pair<QString, QString>>;

// One entry of the import error table.
struct ImportErrorEntry {
    qint64 Zeile = 0;  // row number in the source (the first data row is 2 with a header row)
    QString Fehler;
    QString Daten;     // "{'Spalte': 'Wert', 'Zahl': 3}"
};

inline const QString IGNORED_COLUMN_MESSAGE = QStringLiteral(
    "Abgewählte Importspalte enthält Daten. Die ausgewählten Spalten wurden trotzdem importiert.");

// Names SQLite accepts: white space and other characters than letters, digits and "_" (of
// any script) become "_", generated or empty names "Spalte_{i}", and names that are equal
// with ASCII letter case ignored get "_2", "_3", … (raised further until the name is free).
QStringList _sanitize_columns(const QStringList& names);

// The chosen columns that exist, in the order chosen; none existing gives a Frame without
// columns and with as many rows.
Frame _select_columns(const Frame& frame, const QStringList& chosen);

// Rows whose deselected columns hold values, numbered from `first_row_number`.
std::vector<ImportErrorEntry> _ignored_column_data_rows(const Frame& frame, const std::optional<QStringList>& chosen,
                                                        qint64 first_row_number);

// German warnings about values that the chosen types would lose, in the order of `types`.
QStringList type_conversion_warnings(const Frame& frame, const ColumnTypes& types,
                                     const QString& decimal_sep = QStringLiteral("."),
                                     const QString& date_format = QStringLiteral("%Y-%m-%d"), int max_examples = 3);

// Why the column cannot be imported as INTEGER (its values as read and as numbers), or empty.
QString _explain_non_integer_values(const QString& column, const Series& values, const Series& numbers, bool header);
// The parts of that explanation, for a file read in chunks: adds the example lines of the
// fractional values ("- Zeile n: …", rows counted from `first_row_number`) until `lines`
// holds NON_INTEGER_EXAMPLES, and tells whether the values hold any; the text around them.
constexpr qsizetype NON_INTEGER_EXAMPLES = 5;
bool _note_non_integer_examples(const Series& values, const Series& numbers, qint64 first_row_number,
                                QStringList* lines);
QString _non_integer_explanation(const QString& column, const QStringList& lines);

// The refusal text when the file's columns do not fit the existing table, or empty.
QString _validate_append_target(DatabaseManager& db, const QString& table, const QStringList& file_columns);

// Date-times as ISO texts, all with the time when any has one, else all as dates.
Series _format_datetime_series(const Series& values);
// Whether a date-time of the values has a time of day other than midnight.
bool _has_time_of_day(const Series& values);
// Whether a DATE column keeps the time of its values: one of them (`dates`, as read) has a
// time of day, or is a workbook cell whose number format shows a time (a date-time cell of
// `values`, as the file holds them, also at midnight).
bool _keeps_time_of_day(const Series& values, const Series& dates);
// Dates and date-times as "%Y-%m-%d %H:%M:%S" or "%Y-%m-%d"; other values missing.
Series _format_datetimes(const Series& values, bool with_time);

// A value ready for binding: dates and date-times become ISO texts, others unchanged.
Cell _coerce(const Cell& value);
inline bool _is_na(const Cell& value) { return _is_na_val(value); }

// The Daten text of an error-table entry: "{'a': 'x', 'b': 2}"; missing values as None.
QString _row_data_text(const QStringList& columns, const std::vector<Cell>& values);
// The same, noting where each value's text ends (before a closing quote).
QString _row_data_text(const QStringList& columns, const std::vector<Cell>& values, std::vector<qsizetype>* value_ends);

