/*
 * Works out how the sources of a query design join and writes the FROM clause from that.
 * _foreign_key_links turns each source's grouped foreign keys into links, and _collect_join_edges
 * keeps one key per pair of sources (the learner's choice where several exist) and adds the manual
 * joins that no key already covers. _from_steps orders the sources so that each joins one already
 * placed. _build_from_clause and _statement_joins run that same pipeline, so the joins reported
 * match the SQL written. _connecting_sources and _statement_sources pull in unused canvas sources
 * that bridge otherwise separate ones.
 */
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
    // Exact match first: with both "Kunde" and "kunde" among the tables, the one spelled as the
    // key names it wins over a case-insensitive hit.
    for (const QString& t : tables)
        if (t == name) return t;
    for (const QString& t : tables)
        if (ascii_equals_ci(t, name)) return t;
    // Empty when no table matches; callers then skip the key.
    return QString();
}

}  // namespace

QString referenced_column(const ForeignKeyInfo& fk, const TableSchema* referenced)
{
    // An explicit referenced column wins; only a key written without a column list falls back to
    // the primary key.
    if (fk.to_col && !fk.to_col->isEmpty()) return *fk.to_col;
    if (!referenced) return QString();
    std::vector<ColumnInfo> key = referenced->primary_key_columns();
    // Orders the key columns by their position within the primary key, so key[seq] is the seq-th
    // key column; e.g. columns b (position 2) and a (position 1) sort to [a, b], and seq 1 gives
    // b.
    std::sort(key.begin(), key.end(), [](const ColumnInfo& a, const ColumnInfo& b) { return a.primary_key < b.primary_key; });
    // A pair whose position lies beyond the primary key, or a table without one, gives "", which
    // makes the caller drop the whole key.
    if (fk.seq < 0 || static_cast<size_t>(fk.seq) >= key.size()) return QString();
    return key[static_cast<size_t>(fk.seq)].name;
}

JoinLinks _foreign_key_links(const QStringList& tables, const SchemaMap& schemas)
{
    JoinLinks links;
    for (const auto& [name, schema] : schemas) {
        // Exact name test here, unlike member_of on the referenced side.
        if (!tables.contains(name)) continue;
        // SQLite lists a table's keys last declared first.
        const std::vector<std::vector<ForeignKeyInfo>> keys = group_foreign_keys(schema.foreign_keys);
        // Walking the groups backwards restores declaration order, which decides which key counts
        // as the first one between two sources in _collect_join_edges.
        for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
            const QString target = member_of(tables, key->front().table);
            if (target.isEmpty()) continue;
            JoinLink link{name, target, {}, false};
            for (const ForeignKeyInfo& fk : *key) {
                const QString to_col = referenced_column(fk, find_schema(schemas, target));
                // One unresolved pair ends the loop early; the size check below then discards the
                // partial link, so a composite key joins on all its columns or not at all.
                if (to_col.isEmpty() || fk.from_col.isEmpty()) break;
                link.columns.emplace_back(fk.from_col, to_col);
            }
            if (link.columns.size() == key->size()) links.push_back(std::move(link));
        }
    }
    return links;
}

KeyChoice key_of(const JoinLink& key)
{
    // Only the referring table, its columns and the referenced table are compared; the referenced
    // columns play no part in matching a choice.
    KeyChoice choice{key.table_a, {}, key.table_b};
    for (const auto& pair : key.columns) choice.columns << pair.first;
    return choice;
}

JoinLinks keys_between(const JoinLinks& links, const QString& a, const QString& b)
{
    JoinLinks keys;
    for (const JoinLink& link : links)
        if (!link.manual && ((link.table_a == a && link.table_b == b) || (link.table_a == b && link.table_b == a)))
            keys.push_back(link);
    return keys;
}

JoinLinks _collect_join_edges(const QStringList& tables, const SchemaMap& schemas, const JoinEdges& manual_joins,
                              const KeyChoices& key_choices)
{
    const JoinLinks keys = _foreign_key_links(tables, schemas);
    JoinLinks links;
    for (const JoinLink& key : keys) {
        const JoinLinks alternatives = keys_between(keys, key.table_a, key.table_b);
        // Two sources joined by several keys: the chosen one stands where the first one does.
        if (alternatives.size() > 1 && key.table_a != key.table_b) {
            // Only the first alternative stands for the group; the others are skipped here, so
            // each pair of sources yields one link, placed where the first declared key was.
            if (key != alternatives.front()) continue;
            const auto chosen = std::find_if(alternatives.begin(), alternatives.end(), [&](const JoinLink& k) {
                return std::find(key_choices.begin(), key_choices.end(), key_of(k)) != key_choices.end();
            });
            // Without a matching choice the first declared key is used; e.g. keys K1, K2 from
            // Bestellung to Kunde with K2 chosen give one link K2 at K1's position.
            links.push_back(chosen == alternatives.end() ? key : *chosen);
            continue;
        }
        links.push_back(key);
    }
    // A manual join along a column pair of a key is that key already.
    auto is_key_pair = [&](const JoinEdge& join) {
        return std::any_of(keys.begin(), keys.end(), [&](const JoinLink& key) {
            for (const auto& [from, to] : key.columns) {
                const JoinEdge pair{key.table_a, from, key.table_b, to};
                if (pair == join || pair == join.reversed()) return true;
            }
            return false;
        });
    };
    for (const JoinEdge& join : manual_joins) {
        // A manual join with a source outside `tables` cannot be placed in this FROM and is
        // ignored.
        if (!tables.contains(join.table_a) || !tables.contains(join.table_b) || is_key_pair(join)) continue;
        const JoinLink link{join.table_a, join.table_b, {{join.col_a, join.col_b}}, true};
        const JoinLink reverse{join.table_b, join.table_a, {{join.col_b, join.col_a}}, true};
        // Since `manual` takes part in equality, this only catches manual joins given twice, in
        // either direction.
        if (std::find(links.begin(), links.end(), link) == links.end()
            && std::find(links.begin(), links.end(), reverse) == links.end())
            links.push_back(link);
    }
    return links;
}

namespace {

// The source at the other end of a link from `t`, or "" when the link does not touch it.
QString other_end(const JoinLink& link, const QString& t)
{
    if (link.table_a == t) return link.table_b;
    if (link.table_b == t) return link.table_a;
    return QString();
}

}  // namespace

std::vector<FromStep> _from_steps(const QStringList& tables, const JoinLinks& links)
{
    std::vector<FromStep> steps;
    // No tables give no steps, and so an empty FROM clause.
    if (tables.isEmpty()) return steps;
    // Whether a link ties `t` to another of `among` (a self-reference ties nothing).
    auto connected = [&](const QString& t, const QStringList& among) {
        return std::any_of(links.begin(), links.end(), [&](const JoinLink& link) {
            const QString other = other_end(link, t);
            return !other.isEmpty() && other != t && among.contains(other);
        });
    };
    // The first table always opens the clause, whatever its links.
    steps.push_back({tables.first(), std::nullopt});
    QStringList joined = {tables.first()};
    QStringList remaining = tables.mid(1);
    while (!remaining.isEmpty()) {
        // One table per step: the first remaining one that a link ties to a joined one, on
        // its first such link.
        bool found = false;
        // The scan restarts from the front after each placed table, so earlier tables are joined
        // as soon as any link reaches them; e.g. links A–C and B–D with [A, B, C, D] give A, C on
        // A–C, then B after a comma and D on B–D.
        for (qsizetype i = 0; i < remaining.size() && !found; ++i) {
            const QString t = remaining[i];
            for (const JoinLink& link : links) {
                const QString other = other_end(link, t);
                if (other.isEmpty() || other == t || !joined.contains(other)) continue;
                steps.push_back({t, link});
                joined << t;
                remaining.removeAt(i);
                found = true;
                break;
            }
        }
        if (found) continue;
        // Nothing left ties to the joined tables: the next group of tables that are tied to
        // each other starts after a comma and joins on its own links.
        const auto start = std::find_if(remaining.begin(), remaining.end(),
                                        [&](const QString& t) { return connected(t, remaining); });
        // No ties left at all: every remaining table is crossed below.
        if (start == remaining.end()) break;
        steps.push_back({*start, std::nullopt});
        joined << *start;
        remaining.erase(start);
    }
    // Tables without any link to another one are crossed, after all joins.
    for (const QString& t : remaining) steps.push_back({t, std::nullopt});
    return steps;
}

QString _build_from_clause(const QStringList& tables, const SchemaMap& schemas, const JoinEdges& manual_joins,
                           const KeyChoices& key_choices)
{
    auto column = [](const QString& table, const QString& col) {
        return source_sql(table) + QLatin1Char('.') + quote_identifier(col);
    };
    QString text;
    // Each step is written bare (the first), after a comma (no link), or as INNER JOIN with ON.
    for (const FromStep& step : _from_steps(tables, _collect_join_edges(tables, schemas, manual_joins, key_choices))) {
        if (text.isEmpty()) {
            text = source_sql(step.table);
        } else if (!step.link) {
            text += QStringLiteral(", ") + source_sql(step.table);
        } else {
            // The joined table stands on the right.
            const JoinLink& link = *step.link;
            // Whichever end of the link the step's table is, its column comes first in each
            // equality; e.g. a link (Bestellung.KundeNr, Kunde.Nr) joining Kunde gives
            // "Kunde"."Nr" = "Bestellung"."KundeNr".
            const bool forward = link.table_a == step.table;
            QStringList conditions;
            for (const auto& [col_a, col_b] : link.columns)
                conditions << (forward ? column(link.table_a, col_a) + QStringLiteral(" = ") + column(link.table_b, col_b)
                                       : column(link.table_b, col_b) + QStringLiteral(" = ") + column(link.table_a, col_a));
            // A composite key gives one equality per column pair, AND-ed.
            text += QStringLiteral("\n  INNER JOIN ") + source_sql(step.table) + QStringLiteral(" ON ")
                    + conditions.join(QStringLiteral(" AND "));
        }
    }
    return text;
}

JoinLinks _statement_joins(const QStringList& tables, const SchemaMap& schemas, const JoinEdges& manual_joins,
                           const KeyChoices& key_choices)
{
    JoinLinks used;
    // Same pipeline and arguments as _build_from_clause, so these are exactly the links its FROM
    // clause joins on.
    for (const FromStep& step : _from_steps(tables, _collect_join_edges(tables, schemas, manual_joins, key_choices)))
        if (step.link) used.push_back(*step.link);
    return used;
}

std::vector<std::pair<QString, QString>> _foreign_key_pairs(const QStringList& canvas, const SchemaMap& schemas)
{
    std::vector<std::pair<QString, QString>> pairs;
    for (const auto& [name, schema] : schemas) {
        if (!canvas.contains(name)) continue;
        // Unlike _foreign_key_links, keys are taken pair by pair, ungrouped and without resolving
        // columns, so a key whose referenced column is unknown still draws a line.
        for (const ForeignKeyInfo& fk : schema.foreign_keys) {
            const QString target = member_of(canvas, fk.table);
            if (target.isEmpty()) continue;
            const std::pair<QString, QString> pair{name, target};
            const std::pair<QString, QString> reverse{target, name};
            // A key on its own table gives (name, name) once.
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
    // `tables` grows with each bridge found, while `used` stays the list of sources to connect.
    QStringList tables = used;
    QStringList added;
    // Fewer than two used sources need no bridge.
    if (used.size() < 2) return added;
    for (;;) {
        // Recomputed each round: the sources that edges reach from the first used one, walking
        // only through `tables`.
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
                    // A source may be entered only as a goal (still apart) or as a step (an unused
                    // candidate); apart sources are not expanded, so a path never runs through
                    // another apart source.
                    if (!apart.contains(v) && (!candidates.contains(v) || tables.contains(v))) continue;
                    parent.insert(v, u);
                    if (!apart.contains(v)) next_level << v;
                }
            // `apart` keeps `used` order, so among sources reached on the same level the earliest
            // used one wins.
            for (const QString& t : apart)
                if (parent.contains(t)) {
                    reached = t;
                    break;
                }
            level = next_level;
        }
        // Nothing reachable: the sources still apart stay unconnected and become comma groups or
        // crossed tables in _from_steps.
        if (reached.isEmpty()) break;
        QStringList path;
        // Walks back from the reached source; the path holds the candidates strictly between it
        // and the joined set. It has at least one, since a direct edge would have put the source
        // into `joined`, so each round adds a source and the loop ends. E.g. used [A, C],
        // candidate B, edges A–B, B–C give path [B].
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
    // Which sources connect does not depend on the key chosen between two of them.
    JoinEdges edges;
    for (const JoinLink& link : _collect_join_edges(used + candidates, schemas, manual_joins))
        edges.push_back({link.table_a, link.columns.front().first, link.table_b, link.columns.front().second});
    return used + _connecting_sources(used, candidates, edges);
}

}  // namespace qbe_detail
