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

namespace sql_utils_detail {
// First keywords that are never run.
inline const QStringList UNSAFE_SCRIPT_COMMANDS = {
    QStringLiteral("ATTACH"), QStringLiteral("DETACH"), QStringLiteral("VACUUM")};
// PRAGMAs that only report, bare or with an argument in parentheses.
inline const QStringList PRAGMA_INTROSPECTION = {
    QStringLiteral("index_info"), QStringLiteral("index_list"), QStringLiteral("table_info"),
    QStringLiteral("table_list"), QStringLiteral("index_xinfo"), QStringLiteral("module_list"),
    QStringLiteral("pragma_list"), QStringLiteral("table_xinfo"), QStringLiteral("database_list"),
    QStringLiteral("function_list"), QStringLiteral("collation_list"),
    QStringLiteral("foreign_key_list"), QStringLiteral("foreign_key_check")};
// PRAGMAs allowed only bare, which then read a value.
inline const QStringList PRAGMA_SCALAR_READ = {
    QStringLiteral("encoding"), QStringLiteral("page_size"), QStringLiteral("cache_size"),
    QStringLiteral("page_count"), QStringLiteral("temp_store"), QStringLiteral("auto_vacuum"),
    QStringLiteral("quick_check"), QStringLiteral("synchronous"), QStringLiteral("busy_timeout"),
    QStringLiteral("data_version"), QStringLiteral("foreign_keys"), QStringLiteral("journal_mode"),
    QStringLiteral("user_version"), QStringLiteral("secure_delete"), QStringLiteral("application_id"),
    QStringLiteral("freelist_count"), QStringLiteral("max_page_count"), QStringLiteral("schema_version"),
    QStringLiteral("compile_options"), QStringLiteral("integrity_check"),
    QStringLiteral("legacy_file_format"), QStringLiteral("wal_autocheckpoint")};
}  // namespace sql_utils_detail

bool is_internal_object(const QString& name);
// A name that begins with one of the internal prefixes, ASCII letter case ignored: never
// given to a new or renamed table or view (it would vanish from every listing).
bool is_reserved_name(const QString& name);
inline const QString RESERVED_NAME_MESSAGE = QStringLiteral(
    "Namen, die mit „__vantora_“, „__view_“ oder „sqlite_“ beginnen, sind für interne Objekte reserviert.");
QString quote_identifier(const QString& name);
bool validate_identifier(const QString& name);

// Throws ValueError "Das letzte SQL-Statement ist unvollständig oder endet nicht mit einem Semikolon."
QStringList split_sql_statements(const QString& script);
// The same, telling in the same pass whether the text holds a parameter (as
// contains_sql_parameter does); `has_parameter` is set also when the split throws.
QStringList split_sql_statements(const QString& script, bool* has_parameter);

bool contains_sql_parameter(const QString& sql);
inline bool _contains_sql_parameter(const QString& sql) { return contains_sql_parameter(sql); }

// Length of the leading filler (white space and complete comments) of a text.
qsizetype leading_filler_length(const QString& sql);
// First keyword of a statement in upper case (ASCII letters after the leading filler).
QString _statement_keyword(const QString& statement);
bool _pragma_is_readonly(const QString& statement);
// A PRAGMA, bare or behind EXPLAIN / EXPLAIN QUERY PLAN, that may change a setting. SQLite
// applies such a PRAGMA while it compiles it, so even preparing it is a write.
bool is_writing_pragma(const QString& statement);

// SQLite reads the text of a statement only up to a U+0000 and leaves the rest without a
// word ("\0DELETE FROM t" runs as an empty statement): such text is refused.
inline const QString NUL_CHARACTER_TEXT = QStringLiteral(
    "Der SQL-Text enthält ein Nullzeichen (U+0000). SQLite liest eine Anweisung nur bis zu diesem Zeichen und "
    "ließe den Rest unbeachtet; bitte das Zeichen entfernen.");
// Throws DatabaseError "Zeile {line}: " and NUL_CHARACTER_TEXT when `sql` holds U+0000.
void refuse_nul_character(const QString& sql);

// Throws DatabaseError; `refused`, when given, is set to the index of the first statement
// that the refusal is about.
void _validate_script_commands(const QStringList& statements, qsizetype* refused = nullptr);
// Also refuses text that holds U+0000 (refuse_nul_character).
void validate_sql_file_commands(const QString& sql);
QString normalize_single_select(const QString& sql);

// Rewrites saved-query names; the map goes from saved-query name to view name,
// in the catalog's order. A name is rewritten in double quotes (written exactly as
// saved), before "." and a column or "*" (any letter case), and bare where a table name
// stands (ASCII letter case ignored; see sql_table_names) unless a WITH clause of the text
// gives a table that name. An entry with an empty view name is a table or view whose name
// a saved query's name also matches: that name stays as written where it stands bare.
QString _rewrite_view_aliases(const QString& sql, const std::vector<std::pair<QString, QString>>& aliases);
// The names that the rewrite may replace in a text, each once (letter case ignored): the
// double-quoted names, the words before a ".", the bare words where a table stands.
QStringList _view_alias_candidates(const QString& sql);

// ASCII case-insensitive helpers shared by the layer.
bool ascii_starts_with_ci(const QString& text, const QString& prefix);
bool ascii_equals_ci(const QString& a, const QString& b);
QString ascii_lower(const QString& s);
QString ascii_upper(const QString& s);
