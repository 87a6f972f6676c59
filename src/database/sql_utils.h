#pragma once
#include <QMap>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "database/errors.h"

inline const QString INTERNAL_TABLE_PREFIX = QStringLiteral("__vantora_");
inline const QString INTERNAL_VIEW_PREFIX = QStringLiteral("__view_");
constexpr int SCRIPT_RESULT_ROW_LIMIT = 1000;

bool is_internal_object(const QString& name);
QString quote_identifier(const QString& name);
bool validate_identifier(const QString& name);

// Throws ValueError "Das letzte SQL-Statement ist unvollständig oder endet nicht mit einem Semikolon."
QStringList split_sql_statements(const QString& script);

bool contains_sql_parameter(const QString& sql);
inline bool _contains_sql_parameter(const QString& sql) { return contains_sql_parameter(sql); }

// Length of the leading filler (white space and complete comments) of a text.
qsizetype leading_filler_length(const QString& sql);
// First keyword of a statement in upper case (ASCII letters after the leading filler).
QString _statement_keyword(const QString& statement);
bool _pragma_is_readonly(const QString& statement);

// Throws DatabaseError.
void _validate_script_commands(const QStringList& statements);
void validate_sql_file_commands(const QString& sql);
QString normalize_single_select(const QString& sql);

// Rewrites saved-query names; the map goes from saved-query name to view name,
// in the catalog's order.
QString _rewrite_view_aliases(const QString& sql, const std::vector<std::pair<QString, QString>>& aliases);

// ASCII case-insensitive helpers shared by the layer.
bool ascii_starts_with_ci(const QString& text, const QString& prefix);
bool ascii_equals_ci(const QString& a, const QString& b);
QString ascii_lower(const QString& s);
QString ascii_upper(const QString& s);
