#pragma once
// The query designer's SQL: the criterion notation, the SELECT statement with its joins,
// the display formats of its result. Plain functions over a snapshot of the design (the
// column specs, the schema map, the manual joins); no widgets.
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "database/errors.h"
#include "database/schema.h"
#include "database/sql_value.h"

namespace qbe_detail {

// One filled column of the design grid.
struct ColumnSpec {
    QString table;      // internal name of the source ("__view_" + name for a saved query)
    QString field;      // column name, or "*" for all fields
    QString sort;       // "", "Aufsteigend ↑" or "Absteigend ↓"
    bool show = true;
    QString aggregate;  // one of AGG_OPTIONS
    QString criteria;   // trimmed
    QString or_;        // first element of or_rows, or empty
    QStringList or_rows;  // the Oder cells, trimmed, trailing empty ones removed
    QString new_value;  // as typed
};

// table_a.col_a = table_b.col_b, internal source names.
struct JoinEdge {
    QString table_a, col_a, table_b, col_b;
    bool operator==(const JoinEdge&) const = default;
    JoinEdge reversed() const { return {table_b, col_b, table_a, col_a}; }
};
using JoinEdges = std::vector<JoinEdge>;

// One way two sources join: every column pair of one foreign key (of table_a, referring to
// table_b), or one manual join.
struct JoinLink {
    QString table_a, table_b;  // internal names
    std::vector<std::pair<QString, QString>> columns;  // (column of table_a, column of table_b)
    bool manual = false;
    bool operator==(const JoinLink&) const = default;
};
using JoinLinks = std::vector<JoinLink>;

// The foreign key that joins two sources where several link them, when the learner picked
// one other than the first: the key's table, its columns and the table it refers to.
struct KeyChoice {
    QString table;
    QStringList columns;
    QString references;
    bool operator==(const KeyChoice&) const = default;
};
using KeyChoices = std::vector<KeyChoice>;

inline const QString AGG_NONE;
inline const QString AGG_GROUP = QStringLiteral("Gruppierung");
inline const QString AGG_CONDITION = QStringLiteral("Bedingung");
inline const QStringList AGG_OPTIONS = {QString(),
                                        QStringLiteral("Gruppierung"),
                                        QStringLiteral("Summe"),
                                        QStringLiteral("Anzahl"),
                                        QStringLiteral("Mittelwert"),
                                        QStringLiteral("Min"),
                                        QStringLiteral("Max"),
                                        QStringLiteral("Bedingung")};
// German function name → SQL function, in choice order.
inline const std::vector<std::pair<QString, QString>> AGG_SQL = {
    {QStringLiteral("Summe"), QStringLiteral("SUM")},      {QStringLiteral("Anzahl"), QStringLiteral("COUNT")},
    {QStringLiteral("Mittelwert"), QStringLiteral("AVG")}, {QStringLiteral("Min"), QStringLiteral("MIN")},
    {QStringLiteral("Max"), QStringLiteral("MAX")}};

// Text of a field choice: "*  " + source for all fields, else the field name.
QString _field_combo_label(const QString& source, const QString& field);

// --- criterion notation ---
// A criterion text as the notation reads it; its SQL and its description are both written
// from this reading.
struct Criterion {
    enum class Kind { IsNull, IsNotNull, Like, NotLike, Between, Combination, In, NotIn, Compare, Equals };
    Kind kind = Kind::Equals;
    bool ignore_case = false;  // "i:", "ci:", "ohne Groß/Klein" (Like and Equals only)
    QString op;                // Compare: the operator
    // The pattern as typed (Like, NotLike: "*" and "?" not yet converted), the value (Equals),
    // the right side (Compare), the low value (Between), the list from "(" on (In, NotIn).
    QString text;
    QString high;                  // Between
    QStringList items;             // In, NotIn: the trimmed, non-empty items
    std::vector<Criterion> parts;  // Combination, each read on its own
    QStringList ops;               // Combination: "AND" or "OR" between two parts
};
Criterion _read_criterion(const QString& raw);
QString _criterion_sql(const QString& col_ref, const Criterion& criterion);
// The SQL condition for the criterion text `raw` on the column expression `col_ref`.
QString _parse_criterion(const QString& col_ref, const QString& raw);
// An SQL literal for a typed value (#…#, "…", '…' kept, numbers kept, else quoted).
QString _sql_value(const QString& raw);
// The right side of a comparison: a qualified name as typed, a bracket field reference, or a value.
QString _sql_operand(const QString& col_ref, const QString& raw);
std::optional<QString> _sql_field_ref(const QString& col_ref, const QString& raw);
// A source or field name as a new value names it: as it stands when it is a plain name
// (ASCII letters, digits, "_"; no SQL keyword), otherwise in double quotes.
QString _sql_name_ref(const QString& name);
// A new value of an update: "= expression" as written, otherwise a value.
QString _sql_update_value(const QString& raw);
// "*" → "%", "?" → "_" (trimmed first).
QString _wildcards_to_like(const QString& raw);
bool _has_wildcard(const QString& text);
// 1 for a word form meaning IS NULL, 2 for IS NOT NULL, 0 otherwise (runs of blanks,
// no-break and zero-width spaces count as one blank; letter case ignored).
int _null_word_form(const QString& text);
// The parts of a range criterion ("BETWEEN/Zwischen low AND/Und high", any letter case).
std::optional<std::pair<QString, QString>> _range_parts(const QString& text);
// The rest R after a case-insensitive prefix ("i:", "ci:", "ohne Groß/Klein"), trimmed and
// without a leading "="; none without a prefix.
std::optional<QString> _case_insensitive_rest(const QString& text);
// The pattern P of "LIKE/Wie P", and of "NOT LIKE/NICHT LIKE/NICHT Wie P" (any letter case).
std::optional<QString> _like_pattern(const QString& text);
std::optional<QString> _not_like_pattern(const QString& text);
// A text split at every AND and OR between blanks: (parts, operators in capitals); none
// without such a word.
std::optional<std::pair<QStringList, QStringList>> _combination_parts(const QString& text);
// The trimmed, non-empty items of "IN (…)", or with `negated` of "NOT/NICHT IN (…)";
// none when the text has no such form or the list no item.
std::optional<QStringList> _in_list(const QString& text, bool negated);
// The text of the designer's criteria help box.
QString _criteria_help_text();

// --- names, references, aggregates ---
QString _view_alias(const QString& name);
QString _col_ref(const ColumnSpec& spec);
// The SQL function of a German aggregate name, or empty for none, "Gruppierung", "Bedingung".
QString _agg_sql(const QString& aggregate);
QString _aggregate_alias(const ColumnSpec& spec);
QString _aggregate_expr(const ColumnSpec& spec);
bool _uses_aggregate_mode(const std::vector<ColumnSpec>& specs);

// --- helpers of the statement builders ---
// A source as generated SQL writes it: its display name in double quotes.
QString source_sql(const QString& name);
// The column a foreign-key pair points at: its own, or, without a column list, the
// referenced table's primary-key column at the pair's position ("" when there is none).
QString referenced_column(const ForeignKeyInfo& fk, const TableSchema* referenced);
// The source at the other end of an edge from `t`, or "" when the edge does not touch it.
QString other_end(const JoinEdge& e, const QString& t);

// --- SELECT generation ---
using SpecFilter = std::function<bool(const ColumnSpec&)>;
// The criterion groups of the specs (Kriterien, then the Oder rows), each "(" + its AND-ed
// conditions + ")"; empty groups are left out.
QStringList where_groups(const std::vector<ColumnSpec>& specs, const SpecFilter& include = {});
// "" or "\n" + keyword + " " + OR-groups of AND-ed conditions (Kriterien, then Oder rows).
QString build_where_clause(const std::vector<ColumnSpec>& specs, const QString& keyword = QStringLiteral("WHERE"),
                           const SpecFilter& include = {});
// The foreign keys between the given sources: for every entry of the schema map in map order
// whose name is among `tables`, its keys in the order they were declared whose referenced
// table is among them too (a key on its own table included).
JoinLinks _foreign_key_links(const QStringList& tables, const SchemaMap& schemas);
KeyChoice key_of(const JoinLink& key);
// The keys of `links` that join `a` and `b` (either way), in their order.
JoinLinks keys_between(const JoinLinks& links, const QString& a, const QString& b);
// The links that may join the given sources: the foreign keys, where several link the same
// two sources only one (the chosen one, else the first declared), then the manual joins
// that are none of the keys' column pairs (either way).
JoinLinks _collect_join_edges(const QStringList& tables, const SchemaMap& schemas, const JoinEdges& manual_joins,
                              const KeyChoices& key_choices = {});
// The FROM clause in steps: its first source, then each source either joined on a link to the
// sources before it or, with no link, after a comma.
struct FromStep {
    QString table;
    std::optional<JoinLink> link;
};
std::vector<FromStep> _from_steps(const QStringList& tables, const JoinLinks& links);
QString _build_from_clause(const QStringList& tables, const SchemaMap& schemas, const JoinEdges& manual_joins,
                           const KeyChoices& key_choices = {});
// The links the FROM clause of these sources joins on, in its order.
JoinLinks _statement_joins(const QStringList& tables, const SchemaMap& schemas, const JoinEdges& manual_joins,
                           const KeyChoices& key_choices = {});
// Foreign-key lines of the canvas: (source, referenced source) for every key between two
// canvas sources, in schema-map order, each pair of tables once in either direction.
std::vector<std::pair<QString, QString>> _foreign_key_pairs(const QStringList& canvas, const SchemaMap& schemas);
// The distinct sources of the specs, in spec order.
QStringList used_sources(const std::vector<ColumnSpec>& specs);
// The sources out of `candidates` that connect the sources of `used` which `edges` leave
// apart from the first one: each time the shortest path of edges through candidates from
// the joined sources to a source still apart (the earliest of `used` among the nearest;
// edges and joined sources tried in their order), its inner sources in path order.
QStringList _connecting_sources(const QStringList& used, const QStringList& candidates, const JoinEdges& edges);
// The sources a SELECT reads: the used sources, then the canvas sources without a filled
// column that join them where they would otherwise stand apart (foreign keys and manual joins).
QStringList _statement_sources(const std::vector<ColumnSpec>& specs, const SchemaMap& schemas,
                               const JoinEdges& manual_joins, const QStringList& canvas);
// The SELECT statement of a design, or "" without specs. Throws ValueError with a German
// text for an Oder row that ties a "Bedingung" filter to a criterion on an aggregate.
QString build_select_sql(const std::vector<ColumnSpec>& specs, const SchemaMap& schemas,
                         const JoinEdges& manual_joins, const QStringList& canvas = {},
                         const KeyChoices& key_choices = {});

// --- action queries ---
// An action statement without criteria would touch every row: answered by a confirmation,
// not shown as an error.
class SafetyWarning : public ValueError {
public:
    using ValueError::ValueError;
};

inline constexpr int ACTION_PREVIEW_LIMIT = 50;
inline const QString NEW_VALUE_COLUMN = QStringLiteral("__vantora_new_");

struct UpdateStatement {
    QString action_sql;
    // The distinct target rows the update changes.
    QString preview_sql;
    // Field → new-value text (trimmed) of every update spec with a new value, in spec order.
    std::vector<std::pair<QString, QString>> update_map;
    // The rows of preview_sql with, after their own columns, the value each entry of
    // update_map writes, as column NEW_VALUE_COLUMN + its index in update_map.
    QString values_sql;
    QString target;  // internal name
};

struct DeleteStatement {
    QString action_sql;
    QString preview_sql;
    QString table;  // internal name
};

// The UPDATE of the update specs (Neuer Wert row) with further sources joined by manual
// joins; a canvas source without a filled column joins in where the manual joins need it
// to connect a source. Throws ValueError with a German text for an incomplete design,
// SafetyWarning for one without criteria unless `skip_safety`.
UpdateStatement _build_update_sql(const std::vector<ColumnSpec>& update_specs, const SchemaMap& schemas,
                                  const JoinEdges& manual_joins, bool skip_safety, const QStringList& canvas = {});
// The DELETE of a design over exactly one table; the Funktion values of the specs (hidden
// in a delete design) are ignored. Throws as above.
DeleteStatement _build_delete_sql(const std::vector<ColumnSpec>& specs, bool skip_safety);
// The tables whose foreign keys change or delete their own rows when rows of `target` are
// deleted (`updated_fields` empty) or when these fields of it are updated: keys with
// ON DELETE / ON UPDATE CASCADE, SET NULL or SET DEFAULT. Schema-map order, each once.
QStringList _dependent_tables(const QString& target, const SchemaMap& schemas, bool update,
                              const QStringList& updated_fields);
// The confirmation's rich-text line about those tables ("<b>Achtung:</b> Fremdschlüssel mit
// ON DELETE CASCADE, …"); `names` are shown as given (escaped here). Shared with the SQL editor.
QString _dependents_warning(const QStringList& names, bool update);
// (count statement, statement of the first `limit` rows) of a preview statement.
std::pair<QString, QString> _action_preview_queries(const QString& preview_sql, int limit = ACTION_PREVIEW_LIMIT);

// --- display formats of a result ---
struct DisplayFormat {
    std::optional<int> rounding;
    QString symbol;
};
using FormatMap = QHash<QString, DisplayFormat>;
FormatMap _build_format_map(const std::vector<ColumnSpec>& specs, const SchemaMap& schemas, bool aggregate_mode);
// The formatted text, or none when the value is no number.
std::optional<QString> _fmt_qbe_value(const SqlValue& value, const std::optional<int>& rounding, const QString& symbol);

// The schema of a source, or nullptr.
const TableSchema* find_schema(const SchemaMap& schemas, const QString& name);

}  // namespace qbe_detail
