/*
 * Builds the SQL of update and delete designs, together with the SELECT statements that preview
 * them. _build_update_sql first picks the one target table from the grid's new values. It then
 * gathers the other sources and ties them to the target through manual joins. Next it collects the
 * SET items and the update map, and hands these to either a single-table UPDATE or an UPDATE …
 * FROM builder. _build_delete_sql accepts exactly one source table; _dependent_tables and
 * _dependents_warning name the tables whose foreign-key actions the change would also touch.
 * _action_preview_queries turns a preview into a count query and a limited query.
 */
#include "query/qbe_sql.h"

#include <QRegularExpression>
#include <algorithm>

#include "database/errors.h"
#include "database/sql_utils.h"

// The update and delete statements of a design and their previews.

namespace qbe_detail {

namespace {

// Thrown both when no table can be chosen as target and when the target ends up with no SET item.
const QString NO_NEW_VALUE = QStringLiteral("Aktualisierungsabfrage: Bitte in der Zeile 'Neuer Wert'\n"
                                            "mindestens einen neuen Wert eingeben.");

QString without_semicolons(QString sql)
{
    // Trims, drops a run of trailing semicolons, then trims again, so "SELECT 1;;  " becomes
    // "SELECT 1".
    sql = sql.trimmed();
    while (sql.endsWith(QLatin1Char(';'))) sql.chop(1);
    return sql.trimmed();
}

// Sources that the new values name before a dot ("= Umsatz.Summe_Betrag"): internal names
// other than the target that are not among `sources` yet, in order of appearance.
QStringList referenced_sources(const std::vector<ColumnSpec>& specs, const SchemaMap& schemas, const QString& target,
                               const QStringList& sources)
{
    // A plain name, or a name in double quotes (inner quotes doubled), before a dot.
    static const QRegularExpression name_before_dot(
        QStringLiteral("\\b([A-Za-z_][A-Za-z0-9_]*)\\s*\\.|\"((?:[^\"]|\"\")+)\"\\s*\\."),
        QRegularExpression::UseUnicodePropertiesOption);
    // Starts from the known sources so that contains() also skips them; the final mid() cuts them
    // off again.
    QStringList found = sources;
    for (const ColumnSpec& spec : specs) {
        // Only a value starting with "=" is an SQL expression that can name other tables; any
        // other value is a literal.
        if (!spec.new_value.startsWith(QLatin1Char('='))) continue;
        for (auto it = name_before_dot.globalMatch(spec.new_value); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // Group 1 is a bare name; otherwise the quoted name has its doubled quotes collapsed,
            // so "A""B". yields A"B.
            const QString name = m.hasCaptured(1) ? m.captured(1) : m.captured(2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
            QString internal;
            // A view alias is resolved to its internal key first, so an alias never enters the
            // list under its display name.
            for (const auto& [key, schema] : schemas)
                if (_view_alias(key) == name) {
                    internal = key;
                    break;
                }
            // The continue skips the plain-name check below, so one match adds at most one source.
            if (!internal.isEmpty() && internal != target && !found.contains(internal)) {
                found << internal;
                continue;
            }
            // A name that is itself a schema key is taken as it stands.
            if (find_schema(schemas, name) && name != target && !found.contains(name)) found << name;
        }
    }
    return found.mid(sources.size());
}

// Applies `quote` to each name and joins with ", "; callers use it both for FROM lists and for the
// quoted names of an error message.
QString quoted_list(const QStringList& names, const std::function<QString(const QString&)>& quote)
{
    QStringList items;
    for (const QString& n : names) items << quote(n);
    return items.join(QStringLiteral(", "));
}

// The one table whose fields get new values (else the first source of the grid).
QString update_target(const std::vector<ColumnSpec>& specs, const QStringList& used)
{
    // Each table that has at least one new value, listed once; e.g. new values on Kunden.Name and
    // Kunden.Ort give just Kunden.
    QStringList valued;
    for (const ColumnSpec& spec : specs)
        if (!spec.new_value.isEmpty() && !valued.contains(spec.table)) valued << spec.table;
    if (valued.size() > 1)
        throw ValueError(QStringLiteral("Neue Werte können nur für eine Tabelle gleichzeitig gesetzt werden."));
    // Without any new value the first grid source is the target, so that set_items can raise
    // NO_NEW_VALUE for it; an empty grid raises it here.
    const QString target = valued.isEmpty() ? (used.isEmpty() ? QString() : used.first()) : valued.first();
    if (target.isEmpty()) throw ValueError(NO_NEW_VALUE);
    return target;
}

// The sources an update reads besides its target: those of the grid, those its new values
// name, and the canvas's tables that connect them with the target.
QStringList update_sources(const std::vector<ColumnSpec>& specs, const SchemaMap& schemas, const JoinEdges& manual_joins,
                           const QStringList& canvas, const QString& target, const QStringList& used)
{
    // Grid sources other than the target come first, so their order fixes the order in FROM and in
    // tying_joins.
    QStringList sources;
    for (const QString& t : used)
        if (t != target) sources << t;
    sources << referenced_sources(specs, schemas, target, sources);
    // Canvas tables are only considered once the update already reads another source, so an update
    // of the target alone stays single-table.
    if (!sources.isEmpty()) {
        QStringList candidates;
        for (const QString& t : canvas)
            if (t != target && !sources.contains(t) && find_schema(schemas, t)) candidates << t;
        // The target is passed first with all current sources; the candidates that
        // _connecting_sources returns are appended after them.
        sources << _connecting_sources(QStringList{target} + sources, candidates, manual_joins);
    }
    return sources;
}

// Every join of the target with a source; then, source by source, the first join that
// ties a source without one to the sources tied so far.
JoinEdges tying_joins(const JoinEdges& manual_joins, const QString& target, const QStringList& sources)
{
    JoinEdges joins;
    QStringList tied = {target};
    // First pass: every manual join between the target and any source, in either direction, is
    // kept.
    for (const JoinEdge& j : manual_joins)
        if ((j.table_a == target && sources.contains(j.table_b)) || (j.table_b == target && sources.contains(j.table_a))) {
            joins.push_back(j);
            tied << other_end(j, target);
        }
    // Each pass adds at most one source (the break) and then restarts, until a pass adds none;
    // e.g. target T, sources A and B, joins T–A and A–B: the first pass takes T–A, then B is tied
    // through A–B.
    for (bool found = true; found;) {
        found = false;
        for (const QString& t : sources) {
            if (tied.contains(t)) continue;
            const auto j = std::find_if(manual_joins.begin(), manual_joins.end(), [&](const JoinEdge& e) {
                const QString other = other_end(e, t);
                // Joins to the target were all taken in the first pass, so only an edge from t to
                // a tied table other than the target counts.
                return other != t && other != target && tied.contains(other);
            });
            if (j == manual_joins.end()) continue;
            joins.push_back(*j);
            tied << t;
            found = true;
            break;
        }
    }
    return joins;
}

// The SET items of the target's new values; every new value goes into the update map (the
// last one of a field wins).
QStringList set_items(const std::vector<ColumnSpec>& specs, const QString& target, UpdateStatement& result)
{
    QStringList items;
    for (const ColumnSpec& spec : specs) {
        if (spec.new_value.isEmpty()) continue;
        // The map is keyed by field name alone, so equal field names from different tables share
        // one entry and the later value replaces the earlier.
        const auto it = std::find_if(result.update_map.begin(), result.update_map.end(),
                                     [&](const auto& entry) { return entry.first == spec.field; });
        if (it == result.update_map.end()) result.update_map.emplace_back(spec.field, spec.new_value);
        else it->second = spec.new_value;
        // Only the target's fields become SET items; values of other tables still enter the map
        // and appear in the values preview.
        if (spec.table == target)
            items << quote_identifier(spec.field) + QStringLiteral(" = ") + _sql_update_value(spec.new_value);
    }
    // Reached when no new value exists at all, because a target chosen from new values always has
    // at least one item.
    if (items.isEmpty()) throw ValueError(NO_NEW_VALUE);
    return items;
}

// The statements of an update of the target alone.
void single_table_update(UpdateStatement& result, const QString& table, const QStringList& items,
                         const std::vector<ColumnSpec>& specs, const QStringList& groups, bool skip_safety)
{
    // An empty group list means no criteria; unless skip_safety is set, the caller must confirm
    // that every row will change.
    if (groups.isEmpty() && !skip_safety)
        throw SafetyWarning(QStringLiteral("Keine Kriterien gesetzt — die Abfrage würde\n"
                                           "ALLE Datensätze der Tabelle ändern.\n\nTrotzdem ausführen?"));
    const QString criteria = build_where_clause(specs);
    // The criteria string is appended unchanged, so the same text filters the UPDATE and both
    // previews.
    result.action_sql = QStringLiteral("UPDATE ") + table + QStringLiteral("\nSET ") + items.join(QStringLiteral(", "))
                        + criteria + QLatin1Char(';');
    result.preview_sql = QStringLiteral("SELECT * FROM ") + table + criteria + QLatin1Char(';');
    // Each row with every new value computed for it; the columns are named NEW_VALUE_COLUMN plus
    // the entry's index in update_map, starting at 0.
    QStringList values = {QStringLiteral("*")};
    for (size_t i = 0; i < result.update_map.size(); ++i)
        values << QLatin1Char('(') + _sql_update_value(result.update_map[i].second) + QStringLiteral(") AS ")
                      + quote_identifier(NEW_VALUE_COLUMN + QString::number(i));
    result.values_sql = QStringLiteral("SELECT ") + values.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + table
                        + criteria + QLatin1Char(';');
}

// The statements of an update that reads other sources through their joins (UPDATE … FROM).
void joined_update(UpdateStatement& result, const QString& table, const QStringList& items, const QStringList& sources,
                   const JoinEdges& joins, const QStringList& groups)
{
    // One equality per tying join, both sides written through source_sql; the caller ensures there
    // is at least one, so the WHERE is never empty here.
    QStringList conditions;
    for (const JoinEdge& j : joins)
        conditions << source_sql(j.table_a) + QLatin1Char('.') + quote_identifier(j.col_a) + QStringLiteral(" = ")
                          + source_sql(j.table_b) + QLatin1Char('.') + quote_identifier(j.col_b);
    // Several OR groups are parenthesised so they do not bind with the join conditions: joins J
    // and groups g1, g2 give "J AND (g1 OR g2)".
    if (!groups.isEmpty()) {
        const QString criteria = groups.join(QStringLiteral("\n   OR "));
        conditions << (groups.size() > 1 ? QLatin1Char('(') + criteria + QLatin1Char(')') : criteria);
    }
    const QString where = QStringLiteral("\nWHERE ") + conditions.join(QStringLiteral("\n  AND "));
    const QString from = quoted_list(sources, source_sql);
    result.action_sql = QStringLiteral("UPDATE ") + table + QStringLiteral("\nSET ") + items.join(QStringLiteral(", "))
                        + QStringLiteral("\nFROM ") + from + where + QLatin1Char(';');
    // Each target row once, however many source rows match it (as the UPDATE changes it once).
    result.preview_sql = QStringLiteral("SELECT ") + table + QStringLiteral(".* FROM ") + table
                         + QStringLiteral("\nWHERE EXISTS (SELECT 1 FROM ") + from + where + QStringLiteral(");");
    // A value that reads the sources takes them from the first source row that matches.
    QStringList values = {table + QStringLiteral(".*")};
    for (size_t i = 0; i < result.update_map.size(); ++i)
        values << QStringLiteral("(SELECT ") + _sql_update_value(result.update_map[i].second) + QStringLiteral(" FROM ")
                      + from + where + QStringLiteral("\nLIMIT 1) AS ") + quote_identifier(NEW_VALUE_COLUMN + QString::number(i));
    result.values_sql = QStringLiteral("SELECT ") + values.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + table
                        + QStringLiteral("\nWHERE EXISTS (SELECT 1 FROM ") + from + where + QStringLiteral(");");
}

}  // namespace

UpdateStatement _build_update_sql(const std::vector<ColumnSpec>& update_specs, const SchemaMap& schemas,
                                  const JoinEdges& manual_joins, bool skip_safety, const QStringList& canvas)
{
    // Step order matters: the target needs the used sources, the joins need the sources, and the
    // builders below need the update map that set_items fills.
    const QStringList used = used_sources(update_specs);
    const QString target = update_target(update_specs, used);
    const QStringList sources = update_sources(update_specs, schemas, manual_joins, canvas, target, used);
    const JoinEdges joins = tying_joins(manual_joins, target, sources);
    // Other sources without a single tying join would make the UPDATE … FROM a cross product, so
    // the designer is asked to draw a connection.
    if (!sources.isEmpty() && joins.empty())
        throw ValueError(QStringLiteral("Mehrere Tabellen im Entwurf, aber keine Verbindung definiert.\n"
                                        "Ziehe ein Feld von '%1' auf das entsprechende Feld\n"
                                        "der Quelltabelle (%2), um die Verbindung herzustellen.")
                             .arg(target, quoted_list(sources, [](const QString& n) {
                                      return QLatin1Char('\'') + n + QLatin1Char('\'');
                                  })));

    UpdateStatement result;
    result.target = target;
    const QStringList items = set_items(update_specs, target, result);
    // The target is quoted with quote_identifier here, while join conditions and FROM use
    // source_sql.
    const QString table = quote_identifier(target);
    const QStringList groups = where_groups(update_specs);
    if (sources.isEmpty()) single_table_update(result, table, items, update_specs, groups, skip_safety);
    else joined_update(result, table, items, sources, joins, groups);
    return result;
}

DeleteStatement _build_delete_sql(const std::vector<ColumnSpec>& specs, bool skip_safety)
{
    // Aggregates are cleared on a copy, so the delete reads every column spec without its
    // aggregate.
    std::vector<ColumnSpec> plain = specs;
    for (ColumnSpec& spec : plain) spec.aggregate.clear();
    const QStringList used = used_sources(plain);
    // Zero or several tables are both rejected; the message reports the count found.
    if (used.size() != 1)
        throw ValueError(QStringLiteral("Löschabfragen erfordern genau eine Tabelle im Entwurf.\nAktuell: %1 Tabelle(n).")
                             .arg(used.size()));
    const QString criteria = build_where_clause(plain);
    if (criteria.isEmpty() && !skip_safety)
        throw SafetyWarning(QStringLiteral("Keine Kriterien gesetzt — die Abfrage würde\n"
                                           "ALLE Datensätze der Tabelle löschen.\n\nTrotzdem ausführen?"));
    const QString table = quote_identifier(used.first());
    // The delete statement, its preview of the rows it removes, and the table name.
    return {QStringLiteral("DELETE FROM ") + table + criteria + QLatin1Char(';'),
            QStringLiteral("SELECT * FROM ") + table + criteria + QLatin1Char(';'), used.first()};
}

QStringList _dependent_tables(const QString& target, const SchemaMap& schemas, bool update,
                              const QStringList& updated_fields)
{
    // The referential actions that change rows in the referencing table; any other action does not
    // count.
    static const QStringList acting = {QStringLiteral("CASCADE"), QStringLiteral("SET NULL"), QStringLiteral("SET DEFAULT")};
    const TableSchema* referenced = find_schema(schemas, target);
    QStringList tables;
    for (const auto& [name, schema] : schemas) {
        for (const ForeignKeyInfo& fk : schema.foreign_keys) {
            // Table names are compared ASCII case-insensitively, so "kunden" matches Kunden.
            if (!ascii_equals_ci(fk.table, target)) continue;
            if (!acting.contains(ascii_upper(update ? fk.on_update : fk.on_delete))) continue;
            // For updates a key counts only when the column it references is among the changed
            // fields.
            if (update && !updated_fields.contains(referenced_column(fk, referenced))) continue;
            // A table with several acting keys is listed once.
            if (!tables.contains(name)) tables << name;
        }
    }
    return tables;
}

QString _dependents_warning(const QStringList& names, bool update)
{
    QStringList quoted;
    // Names are HTML-escaped because the message carries <b> markup.
    for (const QString& name : names) quoted << QStringLiteral("„") + name.toHtmlEscaped() + QStringLiteral("“");
    const QString list = quoted.join(QStringLiteral(", "));
    return update ? QStringLiteral("<b>Achtung:</b> Fremdschlüssel mit ON UPDATE CASCADE, SET NULL oder SET DEFAULT "
                                   "ändern dabei auch Datensätze in: ") + list + u'.'
                  : QStringLiteral("<b>Achtung:</b> Fremdschlüssel mit ON DELETE CASCADE, SET NULL oder SET DEFAULT "
                                   "löschen oder ändern dabei auch Datensätze in: ") + list + u'.';
}

std::pair<QString, QString> _action_preview_queries(const QString& preview_sql, int limit)
{
    // Semicolons are stripped because the preview is nested as a subquery and has LIMIT appended.
    const QString base = without_semicolons(preview_sql);
    // A count over the whole preview, plus the preview cut to `limit` rows; e.g. limit 100 ends it
    // in "\nLIMIT 100;".
    return {QStringLiteral("SELECT COUNT(*) AS __vantora_count FROM (") + base + QStringLiteral(") AS __vantora_action_preview"),
            base + QStringLiteral("\nLIMIT ") + QString::number(limit) + QLatin1Char(';')};
}

}  // namespace qbe_detail
