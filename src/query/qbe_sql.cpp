#include "query/qbe_sql.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>

#include "database/errors.h"
#include "database/sql_lexer.h"
#include "database/sql_utils.h"
#include "database/sql_value.h"
#include "database/sql_vocabulary.h"

namespace qbe_detail {

namespace {

constexpr auto CI = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption
                    | QRegularExpression::DotMatchesEverythingOption;

const QRegularExpression& re(const char* pattern)
{
    // Patterns are literals of this file; each is compiled once.
    static QHash<const char*, QRegularExpression> cache;
    auto it = cache.find(pattern);
    if (it == cache.end()) it = cache.insert(pattern, QRegularExpression(QString::fromUtf8(pattern), CI));
    return *it;
}

// "ist leer" / "ist nicht leer" are the description's own words for them.
const QStringList IS_NULL_FORMS = {QStringLiteral("IS NULL"), QStringLiteral("IST NULL"), QStringLiteral("IS EMPTY"),
                                   QStringLiteral("IST LEER")};
const QStringList IS_NOT_NULL_FORMS = {QStringLiteral("IS NOT NULL"), QStringLiteral("NOT NULL"),
                                       QStringLiteral("NICHT NULL"), QStringLiteral("IST NICHT NULL"),
                                       QStringLiteral("NICHT NULL IST"), QStringLiteral("IST NICHT LEER")};
// Tried in this order, so that "<=" is never read as "<".
const QStringList OPERATORS = {QStringLiteral("<="), QStringLiteral(">="), QStringLiteral("<>"), QStringLiteral("!="),
                               QStringLiteral("<"),  QStringLiteral(">"),  QStringLiteral("=")};

QString quoted_literal(QString text)
{
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// Runs of white space (and, with `zero_width`, zero-width spaces) as one blank, trimmed.
QString collapse_blanks(const QString& text, bool zero_width)
{
    QString out;
    out.reserve(text.size());
    bool in_blank = false;
    for (const QChar c : text) {
        const bool blank = c.isSpace() || c == QChar(0x00A0) || (zero_width && c == QChar(0x200B));
        if (blank) {
            in_blank = true;
            continue;
        }
        if (in_blank && !out.isEmpty()) out += QLatin1Char(' ');
        in_blank = false;
        out += c;
    }
    return out;
}

int word_form(const QString& collapsed)
{
    for (const QString& form : IS_NULL_FORMS)
        if (ascii_equals_ci(collapsed, form)) return 1;
    for (const QString& form : IS_NOT_NULL_FORMS)
        if (ascii_equals_ci(collapsed, form)) return 2;
    return 0;
}

QString like_value(const QString& pattern) { return _sql_value(_wildcards_to_like(pattern)); }

// Steps of the notation, in their order; the first that matches decides.
QString parse_trimmed(const QString& c, const QString& t)
{
    // Case-insensitive prefix: nothing but LIKE, a wildcard pattern or equality follows.
    if (const auto rest = _case_insensitive_rest(t)) {
        const QString& r = *rest;
        if (const auto pattern = _like_pattern(r))
            return QStringLiteral("LOWER(%1) LIKE LOWER(%2)").arg(c, like_value(*pattern));
        if (_has_wildcard(r)) return QStringLiteral("LOWER(%1) LIKE LOWER(%2)").arg(c, like_value(r));
        return QStringLiteral("LOWER(%1) = LOWER(%2)").arg(c, _sql_value(r));
    }
    if (const int form = _null_word_form(t))
        return c + (form == 1 ? QStringLiteral(" IS NULL") : QStringLiteral(" IS NOT NULL"));
    if (const auto pattern = _like_pattern(t)) return c + QStringLiteral(" LIKE ") + like_value(*pattern);
    if (const auto pattern = _not_like_pattern(t)) return c + QStringLiteral(" NOT LIKE ") + like_value(*pattern);
    if (const auto range = _range_parts(t))
        return QStringLiteral("%1 BETWEEN %2 AND %3").arg(c, _sql_value(range->first), _sql_value(range->second));
    if (const auto combination = _combination_parts(t)) {
        const auto& [parts, ops] = *combination;
        QString folded = _parse_criterion(c, parts.first());
        for (int i = 0; i < ops.size(); ++i)
            folded = QStringLiteral("(%1) %2 (%3)").arg(folded, ops[i], _parse_criterion(c, parts[i + 1]));
        return folded;
    }
    for (const bool negated : {true, false}) {
        if (const auto items = _in_list(t, negated)) {
            QStringList values;
            for (const QString& item : *items) values << _sql_value(item);
            return c + (negated ? QStringLiteral(" NOT IN (") : QStringLiteral(" IN (")) + values.join(QStringLiteral(", "))
                   + QLatin1Char(')');
        }
    }

    for (const QString& op : OPERATORS) {
        if (!t.startsWith(op)) continue;
        const QString r = t.mid(op.size()).trimmed();
        if (r.isEmpty()) break;
        const int form = word_form(collapse_blanks(r, false));
        if (form == 2) return c + QStringLiteral(" IS NOT NULL");
        if (form == 1) return c + QStringLiteral(" IS NULL");
        if (_has_wildcard(r) && (op == QStringLiteral("=") || op == QStringLiteral("<>") || op == QStringLiteral("!=")))
            return c + (op == QStringLiteral("=") ? QStringLiteral(" LIKE ") : QStringLiteral(" NOT LIKE ")) + like_value(r);
        return c + QLatin1Char(' ') + op + QLatin1Char(' ') + _sql_operand(c, r);
    }
    if (_has_wildcard(t)) return c + QStringLiteral(" LIKE ") + like_value(t);
    return c + QStringLiteral(" = ") + _sql_value(t);
}

// "T"."F" with both names in double quotes: the table and the column of a plain column
// reference (an aggregate expression is none).
std::optional<std::pair<QString, QString>> split_column_ref(const QString& col_ref)
{
    const std::vector<sql_lexer::Token> tokens = sql_lexer::tokenize(col_ref);
    auto double_quoted = [&](const sql_lexer::Token& t) {
        return t.kind == sql_lexer::Kind::QuotedName && t.terminated && col_ref.at(t.start) == u'"';
    };
    if (tokens.size() != 3 || !double_quoted(tokens[0]) || !double_quoted(tokens[2])
        || tokens[1].text(col_ref) != QStringLiteral("."))
        return std::nullopt;
    return std::pair{sql_lexer::unquote(tokens[0].text(col_ref)), sql_lexer::unquote(tokens[2].text(col_ref))};
}

QString join_names(const QStringList& items)
{
    return QStringList(items).join(QStringLiteral(", "));
}

bool has_aggregate_function(const ColumnSpec& spec) { return !_agg_sql(spec.aggregate).isEmpty(); }

// Oder values of a spec: or_rows, or [or_] when only that is set; at most six count.
QStringList or_values(const ColumnSpec& spec)
{
    QStringList values = spec.or_rows;
    if (values.isEmpty() && !spec.or_.isEmpty()) values << spec.or_;
    return values.mid(0, 6);
}

// Indices of the criterion groups (0 = Kriterien, 1… = Oder rows) that specs fill.
QSet<int> used_groups(const std::vector<ColumnSpec>& specs, const SpecFilter& include)
{
    QSet<int> groups;
    for (const ColumnSpec& spec : specs) {
        if (spec.table.isEmpty() || spec.field.isEmpty() || !include(spec)) continue;
        if (spec.field == QStringLiteral("*") && !has_aggregate_function(spec)) continue;
        if (!spec.criteria.isEmpty()) groups.insert(0);
        const QStringList values = or_values(spec);
        for (int i = 0; i < values.size(); ++i)
            if (!values[i].isEmpty()) groups.insert(i + 1);
    }
    return groups;
}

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

QString source_sql(const QString& name) { return quote_identifier(_view_alias(name)); }

QString _sql_name_ref(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return plain.match(name).hasMatch() && !sqlite_is_keyword(name) ? name : quote_identifier(name);
}

QString _field_combo_label(const QString& source, const QString& field)
{
    if (field == QStringLiteral("*")) return QStringLiteral("*  ") + _view_alias(source);
    return field;
}

// ---- criterion notation ----

QString _parse_criterion(const QString& col_ref, const QString& raw) { return parse_trimmed(col_ref, raw.trimmed()); }

int _null_word_form(const QString& text) { return word_form(collapse_blanks(text, true)); }

std::optional<std::pair<QString, QString>> _range_parts(const QString& text)
{
    const auto m = re(R"(^(?:between|zwischen)\s+(.+?)\s+(?:and|und)\s+(.+)$)").match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    return std::pair{m.captured(1), m.captured(2)};
}

std::optional<QString> _case_insensitive_rest(const QString& text)
{
    const QString t = text.trimmed();
    const auto m = re(R"(^(?:ci:|i:|ohne\s+gro(?:ß|s)/klein\s+))").match(t);
    if (!m.hasMatch()) return std::nullopt;
    QString r = t.mid(m.capturedLength()).trimmed();
    if (r.startsWith(QLatin1Char('='))) r = r.mid(1).trimmed();
    return r;
}

std::optional<QString> _like_pattern(const QString& text)
{
    const auto m = re(R"(^(?:like|wie)\s+(.+)$)").match(text.trimmed());
    return m.hasMatch() ? std::optional<QString>(m.captured(1)) : std::nullopt;
}

std::optional<QString> _not_like_pattern(const QString& text)
{
    const auto m = re(R"(^(?:not\s+like|nicht\s+like|nicht\s+wie)\s+(.+)$)").match(text.trimmed());
    return m.hasMatch() ? std::optional<QString>(m.captured(1)) : std::nullopt;
}

std::optional<std::pair<QStringList, QStringList>> _combination_parts(const QString& text)
{
    const QString t = text.trimmed();
    const QRegularExpression& split = re(R"((?<=\s)(AND|OR)(?=\s))");
    QStringList parts;
    QStringList ops;
    qsizetype start = 0;
    for (auto it = split.globalMatch(t); it.hasNext();) {
        const auto m = it.next();
        parts << t.mid(start, m.capturedStart() - start);
        ops << ascii_upper(m.captured(1));
        start = m.capturedEnd();
    }
    if (ops.isEmpty()) return std::nullopt;
    parts << t.mid(start);
    return std::pair{parts, ops};
}

std::optional<QStringList> _in_list(const QString& text, bool negated)
{
    const char* pattern = negated ? R"(^(?:not|nicht)\s+in\s*\((.*)\)$)" : R"(^in\s*\((.*)\)$)";
    const auto m = re(pattern).match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    QStringList items;
    for (const QString& item : m.captured(1).split(QLatin1Char(',')))
        if (!item.trimmed().isEmpty()) items << item.trimmed();
    if (items.isEmpty()) return std::nullopt;
    return items;
}

QString _sql_value(const QString& raw)
{
    const QString x = raw.trimmed();
    for (const QChar mark : {QLatin1Char('#'), QLatin1Char('"')}) {
        if (!x.isEmpty() && x.front() == mark && x.back() == mark)
            return quoted_literal(x.size() < 2 ? QString() : x.mid(1, x.size() - 2));
    }
    if (!x.isEmpty() && x.front() == QLatin1Char('\'') && x.back() == QLatin1Char('\'')) return x;
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+(?:\\.[0-9]+)?$"));
    if (number.match(x).hasMatch()) return x;
    return quoted_literal(x);
}

std::optional<QString> _sql_field_ref(const QString& col_ref, const QString& raw)
{
    static const QRegularExpression bracket(QStringLiteral(R"(\[([^\]]+)\])"));
    QStringList names;
    for (auto it = bracket.globalMatch(raw); it.hasNext();) names << it.next().captured(1);
    if (names.size() == 2) return quote_identifier(names[0]) + QLatin1Char('.') + quote_identifier(names[1]);
    if (names.size() != 1) return std::nullopt;
    if (const auto plain = split_column_ref(col_ref))
        return quote_identifier(plain->first) + QLatin1Char('.') + quote_identifier(names[0]);
    return quote_identifier(names[0]);
}

QString _sql_operand(const QString& col_ref, const QString& raw)
{
    static const QRegularExpression qualified(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*\\.[A-Za-z_][A-Za-z0-9_]*$"));
    if (qualified.match(raw).hasMatch()) return raw;
    if (const auto ref = _sql_field_ref(col_ref, raw)) return *ref;
    return _sql_value(raw);
}

QString _sql_update_value(const QString& raw)
{
    const QString text = raw.trimmed();
    if (text.startsWith(QLatin1Char('='))) return text.mid(1).trimmed();
    return _sql_value(text);
}

QString _wildcards_to_like(const QString& raw)
{
    QString x = raw.trimmed();
    x.replace(QLatin1Char('*'), QLatin1Char('%'));
    x.replace(QLatin1Char('?'), QLatin1Char('_'));
    return x;
}

bool _has_wildcard(const QString& text)
{
    return text.contains(QLatin1Char('%')) || text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?'));
}

QString _criteria_help_text()
{
    const std::vector<std::pair<QString, QString>> examples = {
        {QStringLiteral("Berlin"), QStringLiteral("exakt Berlin")},
        {QStringLiteral(">=18"), QStringLiteral("mindestens 18")},
        {QStringLiteral("Wie M%"), QStringLiteral("beginnt mit M")},
        {QStringLiteral("IN (\"A\", \"B\")"), QStringLiteral("A oder B")},
        {QStringLiteral("NOT IN (\"A\",\"B\")"), QStringLiteral("weder A noch B")},
        {QStringLiteral("i:berlin"), QStringLiteral("Berlin, BERLIN oder berlin")},
        {QStringLiteral("i:M%"), QStringLiteral("beginnt mit M, Groß-/Kleinschreibung egal")},
    };
    QStringList lines = {QStringLiteral("Beispiele für Kriterien:"), QString()};
    for (const auto& [example, meaning] : examples) lines << example.leftJustified(20) + meaning;
    lines << QString() << QStringLiteral("Zeile Funktion:")
          << QStringLiteral("Gruppierung, Summe, Anzahl, Mittelwert, Min und Max machen aus der Abfrage eine "
                            "Gruppierungsabfrage mit GROUP BY. Kriterien auf Aggregaten werden als HAVING übersetzt; "
                            "Bedingung filtert vor der Gruppierung.")
          << QString()
          << QStringLiteral("Mehrere Kriterien in derselben Rasterzeile werden mit UND verbunden; jede Oder-Zeile "
                            "bildet eine weitere Alternative. Mit + Oder können zusätzliche Oder-Zeilen eingeblendet "
                            "werden.");
    return lines.join(QLatin1Char('\n'));
}

// ---- names, references, aggregates ----

QString _view_alias(const QString& name)
{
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
    return spec.aggregate + QLatin1Char('_') + (spec.field == QStringLiteral("*") ? QStringLiteral("Alle") : spec.field);
}

QString _aggregate_expr(const ColumnSpec& spec)
{
    const QString function = _agg_sql(spec.aggregate);
    if (function.isEmpty()) return _col_ref(spec);
    if (function == QStringLiteral("COUNT") && spec.field == QStringLiteral("*")) return QStringLiteral("COUNT(*)");
    return function + QLatin1Char('(') + _col_ref(spec) + QLatin1Char(')');
}

bool _uses_aggregate_mode(const std::vector<ColumnSpec>& specs)
{
    return std::any_of(specs.begin(), specs.end(), [](const ColumnSpec& s) { return !s.aggregate.isEmpty(); });
}

// ---- SELECT generation ----

QStringList where_groups(const std::vector<ColumnSpec>& specs, const SpecFilter& include)
{
    std::vector<QStringList> groups(7);
    for (const ColumnSpec& spec : specs) {
        if (spec.table.isEmpty() || spec.field.isEmpty()) continue;
        const bool aggregate = has_aggregate_function(spec);
        if (spec.field == QStringLiteral("*") && !aggregate) continue;
        if (include && !include(spec)) continue;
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

QStringList used_sources(const std::vector<ColumnSpec>& specs)
{
    QStringList tables;
    for (const ColumnSpec& spec : specs)
        if (!tables.contains(spec.table)) tables << spec.table;
    return tables;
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

namespace {

// WHERE and HAVING of a design. Throws ValueError for an Oder row that ties a
// "Bedingung" filter to a criterion on an aggregate.
std::pair<QString, QString> criteria_clauses(const std::vector<ColumnSpec>& specs, bool aggregate_mode)
{
    if (!aggregate_mode) return {build_where_clause(specs), QString()};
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
    if (!used_groups(specs, condition).isEmpty())
        throw ValueError(QStringLiteral(
            "Die Kriterien lassen sich so nicht in eine Abfrage übersetzen: Eine Spalte mit der Funktion "
            "„Bedingung“ filtert vor der Gruppierung, Kriterien auf Aggregaten danach.\n"
            "Mit Oder-Zeilen können beide nicht zu Alternativen verbunden werden. Bitte die Kriterien der "
            "Bedingung und der Aggregate in dieselbe Zeile schreiben."));
    return {QString(), build_where_clause(specs, QStringLiteral("HAVING"))};
}

}  // namespace

QString build_select_sql(const std::vector<ColumnSpec>& specs, const SchemaMap& schemas, const JoinEdges& manual_joins,
                         const QStringList& canvas)
{
    if (specs.empty()) return QString();
    const QStringList tables = used_sources(specs);
    const bool aggregate_mode = _uses_aggregate_mode(specs);
    const QString star = QStringLiteral("*");

    QStringList select;
    QStringList group_by;
    if (aggregate_mode) {
        for (const ColumnSpec& spec : specs) {
            if (spec.aggregate == AGG_CONDITION) continue;
            if (has_aggregate_function(spec)) {
                if (spec.show)
                    select << _aggregate_expr(spec) + QStringLiteral(" AS ") + quote_identifier(_aggregate_alias(spec));
                continue;
            }
            if (spec.field == star) continue;
            const QString ref = _col_ref(spec);
            if (spec.show) select << ref;
            if (!group_by.contains(ref)) group_by << ref;
        }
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
        order << ref + (spec.sort.contains(QStringLiteral("Aufsteigend")) ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    }

    QString sql = QStringLiteral("SELECT ") + join_names(select) + QStringLiteral("\nFROM ")
                  + _build_from_clause(_statement_sources(specs, schemas, manual_joins, canvas), schemas, manual_joins)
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
        if (aggregate_mode && spec.aggregate == AGG_CONDITION) continue;
        // A count of rows is no amount of the column: neither its decimals nor its unit.
        if (aggregate_mode && spec.aggregate == QStringLiteral("Anzahl")) continue;
        const TableSchema* schema = find_schema(schemas, spec.table);
        const ColumnInfo* column = schema ? schema->column_by_name(spec.field) : nullptr;
        if (!column || (!column->display_round && column->display_symbol.isEmpty())) continue;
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
