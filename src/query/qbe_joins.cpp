#include "query/qbe_sql.h"

#include <QHash>
#include <algorithm>

#include "database/sql_utils.h"

// Joins of a design's sources: the foreign keys and manual joins between them, the FROM
// clause along them, the canvas's key lines.

namespace qbe_detail {

namespace {

// The name in `tables` that SQLite takes `name` for (ASCII letter case ignored).
QString member_of(const QStringList& tables, const QString& name)
{
    for (const QString& t : tables)
        if (t == name) return t;
    for (const QString& t : tables)
        if (ascii_equals_ci(t, name)) return t;
    return QString();
}

}  // namespace

QString referenced_column(const ForeignKeyInfo& fk, const TableSchema* referenced)
{
    if (fk.to_col && !fk.to_col->isEmpty()) return *fk.to_col;
    if (!referenced) return QString();
    std::vector<ColumnInfo> key = referenced->primary_key_columns();
    std::sort(key.begin(), key.end(), [](const ColumnInfo& a, const ColumnInfo& b) { return a.primary_key < b.primary_key; });
    if (fk.seq < 0 || static_cast<size_t>(fk.seq) >= key.size()) return QString();
    return key[static_cast<size_t>(fk.seq)].name;
}

JoinEdges _collect_join_edges(const QStringList& tables, const SchemaMap& schemas, const JoinEdges& manual_joins)
{
    JoinEdges edges;
    for (const auto& [name, schema] : schemas) {
        if (!tables.contains(name)) continue;
        for (const ForeignKeyInfo& fk : schema.foreign_keys) {
            const QString target = member_of(tables, fk.table);
            if (target.isEmpty()) continue;
            const QString to_col = referenced_column(fk, find_schema(schemas, target));
            if (to_col.isEmpty() || fk.from_col.isEmpty()) continue;
            edges.push_back({name, fk.from_col, target, to_col});
        }
    }
    for (const JoinEdge& join : manual_joins) {
        if (!tables.contains(join.table_a) || !tables.contains(join.table_b)) continue;
        if (std::find(edges.begin(), edges.end(), join) != edges.end()) continue;
        if (std::find(edges.begin(), edges.end(), join.reversed()) != edges.end()) continue;
        edges.push_back(join);
    }
    return edges;
}

QString _build_from_clause(const QStringList& tables, const SchemaMap& schemas, const JoinEdges& manual_joins)
{
    if (tables.isEmpty()) return QString();
    if (tables.size() == 1) return source_sql(tables.first());
    const JoinEdges edges = _collect_join_edges(tables, schemas, manual_joins);
    if (edges.empty()) {
        QStringList names;
        for (const QString& t : tables) names << source_sql(t);
        return names.join(QStringLiteral(", "));
    }
    auto column = [](const QString& table, const QString& col) {
        return source_sql(table) + QLatin1Char('.') + quote_identifier(col);
    };
    // Whether an edge ties `t` to another of `among` (a self-reference ties nothing).
    auto connected = [&](const QString& t, const QStringList& among) {
        return std::any_of(edges.begin(), edges.end(), [&](const JoinEdge& e) {
            const QString other = other_end(e, t);
            return !other.isEmpty() && other != t && among.contains(other);
        });
    };
    QString text = source_sql(tables.first());
    QStringList joined = {tables.first()};
    QStringList remaining = tables.mid(1);
    while (!remaining.isEmpty()) {
        // One table per step: the first remaining one that an edge ties to a joined one,
        // on its first such edge.
        bool found = false;
        for (qsizetype i = 0; i < remaining.size() && !found; ++i) {
            const QString& t = remaining[i];
            for (const JoinEdge& e : edges) {
                QString on;
                if (e.table_a == t && joined.contains(e.table_b))
                    on = column(e.table_a, e.col_a) + QStringLiteral(" = ") + column(e.table_b, e.col_b);
                else if (e.table_b == t && joined.contains(e.table_a))
                    on = column(e.table_b, e.col_b) + QStringLiteral(" = ") + column(e.table_a, e.col_a);
                else
                    continue;
                text += QStringLiteral("\n  INNER JOIN ") + source_sql(t) + QStringLiteral(" ON ") + on;
                joined << t;
                remaining.removeAt(i);
                found = true;
                break;
            }
        }
        if (found) continue;
        // Nothing left ties to the joined tables: the next group of tables that are tied to
        // each other starts after a comma and joins on its own edges.
        const auto start = std::find_if(remaining.begin(), remaining.end(),
                                        [&](const QString& t) { return connected(t, remaining); });
        if (start == remaining.end()) break;
        text += QStringLiteral(", ") + source_sql(*start);
        joined << *start;
        remaining.erase(start);
    }
    // Tables without any edge to another one are crossed, after all joins.
    for (const QString& t : remaining) text += QStringLiteral(", ") + source_sql(t);
    return text;
}

std::vector<std::pair<QString, QString>> _foreign_key_pairs(const QStringList& canvas, const SchemaMap& schemas)
{
    std::vector<std::pair<QString, QString>> pairs;
    for (const auto& [name, schema] : schemas) {
        if (!canvas.contains(name)) continue;
        for (const ForeignKeyInfo& fk : schema.foreign_keys) {
            const QString target = member_of(canvas, fk.table);
            if (target.isEmpty()) continue;
            const std::pair<QString, QString> pair{name, target};
            const std::pair<QString, QString> reverse{target, name};
            if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()
                && std::find(pairs.begin(), pairs.end(), reverse) == pairs.end())
                pairs.push_back(pair);
        }
    }
    return pairs;
}

QString other_end(const JoinEdge& e, const QString& t)
{
    if (e.table_a == t) return e.table_b;
    if (e.table_b == t) return e.table_a;
    return QString();
}

QStringList _connecting_sources(const QStringList& used, const QStringList& candidates, const JoinEdges& edges)
{
    QStringList tables = used;
    QStringList added;
    if (used.size() < 2) return added;
    for (;;) {
        QStringList joined = {used.first()};
        for (qsizetype i = 0; i < joined.size(); ++i)
            for (const JoinEdge& e : edges) {
                const QString next = other_end(e, joined[i]);
                if (!next.isEmpty() && tables.contains(next) && !joined.contains(next)) joined << next;
            }
        QStringList apart;
        for (const QString& t : used)
            if (!joined.contains(t)) apart << t;
        if (apart.isEmpty()) break;

        // Breadth first from the joined sources through candidates not read yet.
        QHash<QString, QString> parent;
        QStringList level = joined;
        QString reached;
        while (!level.isEmpty() && reached.isEmpty()) {
            QStringList next_level;
            for (const QString& u : level)
                for (const JoinEdge& e : edges) {
                    const QString v = other_end(e, u);
                    if (v.isEmpty() || v == u || joined.contains(v) || parent.contains(v)) continue;
                    if (!apart.contains(v) && (!candidates.contains(v) || tables.contains(v))) continue;
                    parent.insert(v, u);
                    if (!apart.contains(v)) next_level << v;
                }
            for (const QString& t : apart)
                if (parent.contains(t)) {
                    reached = t;
                    break;
                }
            level = next_level;
        }
        if (reached.isEmpty()) break;
        QStringList path;
        for (QString t = parent.value(reached); !joined.contains(t); t = parent.value(t)) path.prepend(t);
        tables << path;
        added << path;
    }
    return added;
}

QStringList _statement_sources(const std::vector<ColumnSpec>& specs, const SchemaMap& schemas,
                               const JoinEdges& manual_joins, const QStringList& canvas)
{
    const QStringList used = used_sources(specs);
    QStringList candidates;
    for (const QString& t : canvas)
        if (!used.contains(t) && find_schema(schemas, t)) candidates << t;
    if (used.size() < 2 || candidates.isEmpty()) return used;
    return used + _connecting_sources(used, candidates, _collect_join_edges(used + candidates, schemas, manual_joins));
}

}  // namespace qbe_detail
