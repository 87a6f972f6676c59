/*
 * Turns the filled columns of a design grid into a SELECT statement and formats the numbers of its
 * result. Any aggregate value makes the whole statement aggregate: columns with an SQL function
 * are selected under an alias, the others are grouped, and "Bedingung" columns only filter.
 * criteria_clauses splits the criteria into WHERE and HAVING, the FROM clause and its sources come
 * from the join functions, and _build_format_map keys each display format by the name the SELECT
 * gives that column.
 */
#include "query/qbe_sql.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "database/errors.h"
#include "database/sql_utils.h"
#include "database/sql_value.h"
#include "database/sql_vocabulary.h"

namespace qbe_detail {

namespace {

QString join_names(const QStringList& items)
{
    return QStringList(items).join(QStringLiteral(", "));
}

// "Gruppierung", "Bedingung" and no function all count as none, since AGG_SQL lists only the five
// SQL functions.
bool has_aggregate_function(const ColumnSpec& spec) { return !_agg_sql(spec.aggregate).isEmpty(); }

// Oder values of a spec: or_rows, or [or_] when only that is set; at most six count.
QStringList or_values(const ColumnSpec& spec)
{
    QStringList values = spec.or_rows;
    if (values.isEmpty() && !spec.or_.isEmpty()) values << spec.or_;
    // At most six Oder rows, which with the Kriterien row makes the seven slots of where_groups.
    return values.mid(0, 6);
}

// Indices of the criterion groups (0 = Kriterien, 1… = Oder rows) that specs fill.
QSet<int> used_groups(const std::vector<ColumnSpec>& specs, const SpecFilter& include)
{
    QSet<int> groups;
    for (const ColumnSpec& spec : specs) {
        // `include` must be set here; unlike where_groups it is called without a check.
        if (spec.table.isEmpty() || spec.field.isEmpty() || !include(spec)) continue;
        // "*" counts only under an SQL function such as Anzahl; a plain "*" has no column to
        // filter.
        if (spec.field == QStringLiteral("*") && !has_aggregate_function(spec)) continue;
        if (!spec.criteria.isEmpty()) groups.insert(0);
        const QStringList values = or_values(spec);
        for (int i = 0; i < values.size(); ++i)
            if (!values[i].isEmpty()) groups.insert(i + 1);
    }
    return groups;
}

}  // namespace

QString source_sql(const QString& name) { return quote_identifier(_view_alias(name)); }

QString _sql_name_ref(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    // A name like Kunde_1 stays bare; one with a blank, a non-ASCII letter or a keyword is quoted.
    return plain.match(name).hasMatch() && !sqlite_is_keyword(name) ? name : quote_identifier(name);
}

QString _field_combo_label(const QString& source, const QString& field)
{
    if (field == QStringLiteral("*")) return QStringLiteral("*  ") + _view_alias(source);
    return field;
}

// ---- names, references, aggregates ----

QString _view_alias(const QString& name)
{
    // Names without the prefix pass unchanged.
    return name.startsWith(INTERNAL_VIEW_PREFIX) ? name.mid(INTERNAL_VIEW_PREFIX.size()) : name;
}

QString _col_ref(const ColumnSpec& spec) { return source_sql(spec.table) + QLatin1Char('.') + quote_identifier(spec.field); }

QString _agg_sql(const QString& aggregate)
{
    for (const auto& [german, sql] : AGG_SQL)
        if (german == aggregate) return sql;
    return QString();
}

QString _aggregate_alias(const ColumnSpec& spec)
{
    // E.g. Summe on Preis gives "Summe_Preis", Anzahl on "*" gives "Anzahl_Alle"; SELECT, ORDER BY
    // and the format map all use this name.
    return spec.aggregate + QLatin1Char('_') + (spec.field == QStringLiteral("*") ? QStringLiteral("Alle") : spec.field);
}

QString _aggregate_expr(const ColumnSpec& spec)
{
    const QString function = _agg_sql(spec.aggregate);
    // Gruppierung and Bedingung give the plain column, so their criteria and sort refer to it
    // directly.
    if (function.isEmpty()) return _col_ref(spec);
    // COUNT over "*" counts rows, rather than naming a column called "*".
    if (function == QStringLiteral("COUNT") && spec.field == QStringLiteral("*")) return QStringLiteral("COUNT(*)");
    return function + QLatin1Char('(') + _col_ref(spec) + QLatin1Char(')');
}

bool _uses_aggregate_mode(const std::vector<ColumnSpec>& specs)
{
    // Any aggregate value, Gruppierung and Bedingung included, switches the statement to grouping.
    return std::any_of(specs.begin(), specs.end(), [](const ColumnSpec& s) { return !s.aggregate.isEmpty(); });
}

// ---- SELECT generation ----

QStringList where_groups(const std::vector<ColumnSpec>& specs, const SpecFilter& include)
{
    // Slot 0 holds the Kriterien row, slots 1 to 6 the Oder rows.
    std::vector<QStringList> groups(7);
    for (const ColumnSpec& spec : specs) {
        if (spec.table.isEmpty() || spec.field.isEmpty()) continue;
        const bool aggregate = has_aggregate_function(spec);
        if (spec.field == QStringLiteral("*") && !aggregate) continue;
        if (include && !include(spec)) continue;
        // A criterion on an aggregate applies to its expression, e.g. SUM("Bestellung"."Preis"),
        // so it belongs in HAVING.
        const QString expression = aggregate ? _aggregate_expr(spec) : _col_ref(spec);
        if (!spec.criteria.isEmpty()) groups[0] << _parse_criterion(expression, spec.criteria);
        const QStringList values = or_values(spec);
        for (int i = 0; i < values.size(); ++i)
            if (!values[i].isEmpty()) groups[static_cast<size_t>(i + 1)] << _parse_criterion(expression, values[i]);
    }
    QStringList parts;
    for (const QStringList& group : groups)
        if (!group.isEmpty()) parts << QLatin1Char('(') + group.join(QStringLiteral("\n    AND ")) + QLatin1Char(')');
    return parts;
}

QString build_where_clause(const std::vector<ColumnSpec>& specs, const QString& keyword, const SpecFilter& include)
{
    const QStringList parts = where_groups(specs, include);
    if (parts.isEmpty()) return QString();
    return QLatin1Char('\n') + keyword + QLatin1Char(' ') + parts.join(QStringLiteral("\n   OR "));
}

QStringList used_sources(const std::vector<ColumnSpec>& specs)
{
    QStringList tables;
    for (const ColumnSpec& spec : specs)
        if (!tables.contains(spec.table)) tables << spec.table;
    return tables;
}

namespace {

// WHERE and HAVING of a design. Throws ValueError for an Oder row that ties a
// "Bedingung" filter to a criterion on an aggregate.
std::pair<QString, QString> criteria_clauses(const std::vector<ColumnSpec>& specs, bool aggregate_mode)
{
    // Without aggregates all criteria stay in WHERE.
    if (!aggregate_mode) return {build_where_clause(specs), QString()};
    // Grouped, Bedingung and function-less columns filter before grouping; columns with an SQL
    // function filter after it.
    const SpecFilter plain = [](const ColumnSpec& s) { return !has_aggregate_function(s); };
    const SpecFilter aggregated = [](const ColumnSpec& s) { return has_aggregate_function(s); };
    const QSet<int> where_groups = used_groups(specs, plain);
    const QSet<int> having_groups = used_groups(specs, aggregated);
    // WHERE and HAVING are AND-ed: an Oder row that spans both would lose its OR. Criteria
    // on grouped columns then move into HAVING with the aggregates.
    if (where_groups.isEmpty() || having_groups.isEmpty() || (where_groups | having_groups).size() <= 1)
        return {build_where_clause(specs, QStringLiteral("WHERE"), plain),
                build_where_clause(specs, QStringLiteral("HAVING"), aggregated)};
    const SpecFilter condition = [](const ColumnSpec& s) { return s.aggregate == AGG_CONDITION; };
    // Bedingung columns are neither selected nor grouped, so their criteria cannot move into
    // HAVING.
    if (!used_groups(specs, condition).isEmpty())
        throw ValueError(QStringLiteral(
            "Die Kriterien lassen sich so nicht in eine Abfrage übersetzen: Eine Spalte mit der Funktion "
            "„Bedingung“ filtert vor der Gruppierung, Kriterien auf Aggregaten danach.\n"
            "Mit Oder-Zeilen können beide nicht zu Alternativen verbunden werden. Bitte die Kriterien der "
            "Bedingung und der Aggregate in dieselbe Zeile schreiben."));
    // All criteria go into HAVING; grouped columns stand in GROUP BY, so HAVING can read them.
    return {QString(), build_where_clause(specs, QStringLiteral("HAVING"))};
}

}  // namespace

QString build_select_sql(const std::vector<ColumnSpec>& specs, const SchemaMap& schemas, const JoinEdges& manual_joins,
                         const QStringList& canvas, const KeyChoices& key_choices)
{
    if (specs.empty()) return QString();
    const QStringList tables = used_sources(specs);
    const bool aggregate_mode = _uses_aggregate_mode(specs);
    const QString star = QStringLiteral("*");

    QStringList select;
    QStringList group_by;
    if (aggregate_mode) {
        for (const ColumnSpec& spec : specs) {
            // Bedingung columns only filter: never selected or grouped.
            if (spec.aggregate == AGG_CONDITION) continue;
            if (has_aggregate_function(spec)) {
                if (spec.show)
                    select << _aggregate_expr(spec) + QStringLiteral(" AS ") + quote_identifier(_aggregate_alias(spec));
                continue;
            }
            // "*" without a function has no single column to group by.
            if (spec.field == star) continue;
            const QString ref = _col_ref(spec);
            if (spec.show) select << ref;
            // Hidden grouped columns still group.
            if (!group_by.contains(ref)) group_by << ref;
        }
        // With nothing shown the grouped columns are listed, or, without any, only the row count.
        if (select.isEmpty()) select = group_by.isEmpty() ? QStringList{QStringLiteral("COUNT(*) AS Anzahl")} : group_by;
    } else {
        for (const ColumnSpec& spec : specs) {
            if (!spec.show) continue;
            select << (spec.field == star ? quote_identifier(spec.table) + QStringLiteral(".*") : _col_ref(spec));
        }
        if (select.isEmpty())
            for (const QString& t : tables) select << source_sql(t) + QStringLiteral(".*");
    }

    const auto [where, having] = criteria_clauses(specs, aggregate_mode);

    QStringList order;
    for (const ColumnSpec& spec : specs) {
        if (spec.sort.isEmpty() || spec.field == star) continue;
        QString ref;
        if (has_aggregate_function(spec))
            ref = spec.show ? quote_identifier(_aggregate_alias(spec)) : _aggregate_expr(spec);
        else
            ref = _col_ref(spec);
        // Any sort text without "Aufsteigend" sorts descending.
        order << ref + (spec.sort.contains(QStringLiteral("Aufsteigend")) ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    }

    // FROM reads the used sources plus the canvas sources that connect them; WHERE, GROUP BY,
    // HAVING and ORDER BY follow in SQL's order.
    QString sql = QStringLiteral("SELECT ") + join_names(select) + QStringLiteral("\nFROM ")
                  + _build_from_clause(_statement_sources(specs, schemas, manual_joins, canvas), schemas, manual_joins,
                                       key_choices)
                  + where;
    if (aggregate_mode && !group_by.isEmpty()) sql += QStringLiteral("\nGROUP BY ") + join_names(group_by);
    sql += having;
    if (!order.isEmpty()) sql += QStringLiteral("\nORDER BY ") + join_names(order);
    return sql + QLatin1Char(';');
}

// ---- display formats ----

FormatMap _build_format_map(const std::vector<ColumnSpec>& specs, const SchemaMap& schemas, bool aggregate_mode)
{
    FormatMap formats;
    for (const ColumnSpec& spec : specs) {
        if (!spec.show || spec.table.isEmpty() || spec.field.isEmpty()) continue;
        // Bedingung columns are not in the result.
        if (aggregate_mode && spec.aggregate == AGG_CONDITION) continue;
        // A count of rows is no amount of the column: neither its decimals nor its unit.
        if (aggregate_mode && spec.aggregate == QStringLiteral("Anzahl")) continue;
        const TableSchema* schema = find_schema(schemas, spec.table);
        const ColumnInfo* column = schema ? schema->column_by_name(spec.field) : nullptr;
        // Columns with neither rounding nor symbol get no entry.
        if (!column || (!column->display_round && column->display_symbol.isEmpty())) continue;
        // The key is the result column's name: the alias for an aggregate, else the field; two
        // shown fields of the same name share one key, and the later spec's format replaces the
        // earlier.
        const QString key = aggregate_mode && has_aggregate_function(spec) ? _aggregate_alias(spec) : spec.field;
        formats.insert(key, {column->display_round, column->display_symbol});
    }
    return formats;
}

std::optional<QString> _fmt_qbe_value(const SqlValue& value, const std::optional<int>& rounding, const QString& symbol)
{
    double number = 0;
    if (value.is_integer())
        number = static_cast<double>(std::get<qint64>(value.raw()));
    else if (value.is_real())
        number = std::get<double>(value.raw());
    else if (!(value.is_text() && parse_real_text(std::get<QString>(value.raw()), &number)))
        return std::nullopt;
    // Without rounding the value's own text is kept, so a number stored as text keeps its form; a
    // symbol follows after a blank.
    QString text = rounding ? display_rounded_text(number, *rounding) : value_text(value);
    if (!symbol.isEmpty()) text += QLatin1Char(' ') + symbol;
    return text;
}

const TableSchema* find_schema(const SchemaMap& schemas, const QString& name)
{
    for (const auto& [key, schema] : schemas)
        if (key == name) return &schema;
    return nullptr;
}

}  // namespace qbe_detail
