#include "query/qbe_description.h"

#include <algorithm>

#include "database/sql_utils.h"
#include "query/qbe_constants.h"

namespace qbe_detail {

namespace {

const std::vector<std::pair<QString, QString>> AGG_PHRASES = {
    {QStringLiteral("Summe"), QStringLiteral("Summe von")},
    {QStringLiteral("Anzahl"), QStringLiteral("Anzahl der")},
    {QStringLiteral("Min"), QStringLiteral("Minimum von")},
    {QStringLiteral("Max"), QStringLiteral("Maximum von")},
    {QStringLiteral("Mittelwert"), QStringLiteral("Durchschnitt von")},
};

QString agg_phrase(const QString& aggregate)
{
    for (const auto& [german, phrase] : AGG_PHRASES)
        if (german == aggregate) return phrase;
    return QString();
}

// "a", "a und b", "a, b und c".
QString enumerate(const QStringList& items)
{
    if (items.isEmpty()) return QString();
    if (items.size() == 1) return items.first();
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" und ") + items.last();
}

// 1 / 2 when the criterion stands for IS NULL / IS NOT NULL in the criterion notation:
// a word form alone or behind a comparison operator.
int null_meaning(const QString& c)
{
    if (const int form = _null_word_form(c)) return form;
    for (const char* op : {"<=", ">=", "<>", "!=", "<", ">", "="}) {
        const QString o = QString::fromLatin1(op);
        if (c.startsWith(o)) return _null_word_form(c.mid(o.size()));
    }
    return 0;
}

bool has_new_value(const ColumnSpec& spec) { return !spec.new_value.trimmed().isEmpty(); }

}  // namespace

DescribedTables _german_tables(const std::vector<ColumnSpec>& specs) { return _german_tables(used_sources(specs)); }

DescribedTables _german_tables(const QStringList& sources)
{
    DescribedTables tables;
    for (const QString& source : sources) {
        const QString display = _view_alias(source);
        const bool known = std::any_of(tables.begin(), tables.end(), [&](const auto& t) { return t.first == display; });
        if (!known) tables.emplace_back(display, source.startsWith(INTERNAL_VIEW_PREFIX));
    }
    return tables;
}

QString _german_table_phrase(const DescribedTables& tables)
{
    QStringList names;
    for (const auto& [name, saved_query] : tables)
        names << (saved_query ? QStringLiteral("der Abfrage ") : QStringLiteral("der Tabelle ")) + name;
    return names.isEmpty() ? QString() : QStringLiteral("aus ") + enumerate(names);
}

QString _german_field_name(const ColumnSpec& spec)
{
    const QString phrase = agg_phrase(spec.aggregate);
    if (!phrase.isEmpty()) {
        if (spec.field != QStringLiteral("*")) return phrase + QLatin1Char(' ') + spec.field;
        // "Anzahl der Einträge", "Summe von Einträgen".
        return phrase + (spec.aggregate == QStringLiteral("Anzahl") ? QStringLiteral(" Einträge")
                                                                    : QStringLiteral(" Einträgen"));
    }
    if (spec.field == QStringLiteral("*"))
        return spec.table.isEmpty() ? QStringLiteral("alle Felder") : QStringLiteral("alle Felder von ") + _view_alias(spec.table);
    return spec.field;
}

QString _german_condition(const QString& f, const QString& criterion)
{
    // The forms in the order the criterion notation reads them, German and English key
    // words alike, so that the text says what the condition does.
    const QString c = criterion.trimmed();
    if (const auto rest = _case_insensitive_rest(c)) {
        const QString& r = *rest;
        QString phrase;
        if (const auto pattern = _like_pattern(r)) phrase = QStringLiteral(" enthält ") + pattern->trimmed();
        else if (r.contains(u'*')) phrase = QStringLiteral(" enthält ") + QString(r).replace(u'*', QStringLiteral("..."));
        else phrase = QStringLiteral(" ist ") + r;
        return f + phrase + QStringLiteral(" (Groß-/Kleinschreibung egal)");
    }
    if (const int form = null_meaning(c)) return f + (form == 1 ? QStringLiteral(" ist leer") : QStringLiteral(" ist nicht leer"));
    if (const auto pattern = _like_pattern(c)) return f + QStringLiteral(" enthält ") + pattern->trimmed();
    if (const auto pattern = _not_like_pattern(c)) return f + QStringLiteral(" enthält nicht ") + pattern->trimmed();
    if (const auto range = _range_parts(c))
        return f + QStringLiteral(" liegt zwischen ") + range->first.trimmed() + QStringLiteral(" und ")
               + range->second.trimmed();
    if (const auto combination = _combination_parts(c)) {
        const auto& [parts, ops] = *combination;
        QString text = _german_condition(f, parts.first());
        for (int i = 0; i < ops.size(); ++i)
            text += (ops[i] == QStringLiteral("AND") ? QStringLiteral(" und ") : QStringLiteral(" oder "))
                    + _german_condition(f, parts[i + 1]);
        return text;
    }
    if (_in_list(c, true)) return f + QStringLiteral(" ist keiner von ") + c.mid(c.indexOf(u'('));
    if (_in_list(c, false)) return f + QStringLiteral(" ist einer von ") + c.mid(c.indexOf(u'('));
    const std::vector<std::pair<QString, QString>> operators = {
        {QStringLiteral(">="), QStringLiteral(" mindestens ")}, {QStringLiteral("<="), QStringLiteral(" höchstens ")},
        {QStringLiteral("<>"), QStringLiteral(" ungleich ")},   {QStringLiteral("!="), QStringLiteral(" ungleich ")},
        {QStringLiteral(">"), QStringLiteral(" größer als ")},  {QStringLiteral("<"), QStringLiteral(" kleiner als ")},
        {QStringLiteral("="), QStringLiteral(" ist ")}};
    for (const auto& [op, words] : operators)
        if (c.startsWith(op)) return f + words + c.mid(op.size()).trimmed();
    if (c.contains(u'*')) return f + QStringLiteral(" enthält ") + QString(c).replace(u'*', QStringLiteral("..."));
    if (!c.isEmpty()) return f + QStringLiteral(" ist ") + c;
    return f + QLatin1Char(' ') + c;
}

QString _german_criteria_phrase(const std::vector<ColumnSpec>& specs, bool as_filtered)
{
    std::vector<const ColumnSpec*> relevant;
    for (const ColumnSpec& spec : specs)
        if (!spec.table.isEmpty() && !spec.field.isEmpty() && !(as_filtered && spec.field == QStringLiteral("*")))
            relevant.push_back(&spec);
    std::vector<QStringList> groups(1);
    for (const ColumnSpec* spec : relevant)
        if (!spec->criteria.trimmed().isEmpty()) groups[0] << _german_condition(spec->field, spec->criteria);
    qsizetype further = 0;
    for (const ColumnSpec* spec : relevant) further = std::max(further, spec->or_rows.size());
    if (as_filtered) further = std::min<qsizetype>(further, MAX_OR_ROWS);
    for (qsizetype i = 0; i < further; ++i) {
        QStringList group;
        for (const ColumnSpec* spec : relevant)
            if (i < spec->or_rows.size() && !spec->or_rows[i].trimmed().isEmpty())
                group << _german_condition(spec->field, spec->or_rows[i]);
        groups.push_back(group);
    }
    QStringList parts;
    for (const QStringList& group : groups)
        if (!group.isEmpty()) parts << group.join(QStringLiteral(" und "));
    return parts.join(QStringLiteral(" oder "));
}

QString _german_sort_phrase(const std::vector<ColumnSpec>& specs)
{
    QStringList items;
    for (const ColumnSpec& spec : specs) {
        const QString sort = spec.sort.trimmed();
        if (sort.isEmpty() || spec.field.isEmpty()) continue;
        const bool descending = sort.contains(QStringLiteral("Abst")) || ascii_upper(sort).contains(QStringLiteral("DESC"));
        items << spec.field + (descending ? QStringLiteral(" (absteigend)") : QStringLiteral(" (aufsteigend)"));
    }
    return items.isEmpty() ? QString() : QStringLiteral("sortiert nach ") + enumerate(items);
}

QString _german_select(const std::vector<ColumnSpec>& specs, const QStringList& sources, const SchemaMap& schemas,
                       const JoinEdges& manual_joins, const KeyChoices& key_choices)
{
    QStringList shown;
    for (const ColumnSpec& spec : specs)
        if (spec.show && !spec.table.isEmpty()) shown << _german_field_name(spec);

    // The joins the statement's FROM clause holds, and no other.
    QStringList joins;
    for (const JoinLink& link : _statement_joins(sources, schemas, manual_joins, key_choices)) {
        const QString pairs = QLatin1Char('(') + _german_join_condition(link) + QLatin1Char(')');
        const auto& [col_a, col_b] = link.columns.front();
        joins << (link.columns.size() == 1 && col_a == col_b ? QStringLiteral("die ") + col_a + QLatin1Char(' ') + pairs
                                                             : pairs);
    }

    QString grouping;
    const bool any_aggregate = std::any_of(specs.begin(), specs.end(), [](const ColumnSpec& s) { return !_agg_sql(s.aggregate).isEmpty(); });
    if (any_aggregate) {
        bool any_grouped = false;
        QStringList grouped_shown;
        for (const ColumnSpec& spec : specs) {
            if (spec.table.isEmpty() || spec.field.isEmpty() || spec.field == QStringLiteral("*")) continue;
            if (!_agg_sql(spec.aggregate).isEmpty() || spec.aggregate == AGG_CONDITION) continue;
            any_grouped = true;
            if (spec.show) grouped_shown << spec.field;
        }
        if (any_grouped && !grouped_shown.isEmpty()) grouping = QStringLiteral("gruppiert nach ") + grouped_shown.join(QStringLiteral(", "));
    }

    const QString criteria = _german_criteria_phrase(specs);
    QStringList lines;
    lines << QStringLiteral("Zeige ") + (shown.isEmpty() ? QStringLiteral("alle Felder") : enumerate(shown));
    for (const QString& line : {_german_table_phrase(_german_tables(sources)),
                                joins.isEmpty() ? QString() : QStringLiteral("verbunden über ") + joins.join(QStringLiteral(", ")),
                                criteria.isEmpty() ? QString() : QStringLiteral("aber nur für Datensätze, bei denen ") + criteria,
                                grouping, _german_sort_phrase(specs)})
        if (!line.isEmpty()) lines << line;
    return lines.join(QStringLiteral(",\n")) + QLatin1Char('.');
}

QString _german_update(const std::vector<ColumnSpec>& specs, const DescribedTables& tables)
{
    QString target = tables.empty() ? QString() : tables.front().first;
    for (const ColumnSpec& spec : specs) {
        if (!has_new_value(spec)) continue;
        target = _view_alias(spec.table);
        break;
    }
    QStringList lines = {QStringLiteral("Aktualisiere die Tabelle ") + target + QLatin1Char(':')};
    QStringList items;
    for (const ColumnSpec& spec : specs)
        if (has_new_value(spec) && !spec.field.isEmpty()) items << spec.field + QStringLiteral(" -> ") + spec.new_value;
    if (!items.isEmpty()) lines << QStringLiteral("Setze ") + items.join(QStringLiteral(", "));
    const QString criteria = _german_criteria_phrase(specs, true);
    lines << (criteria.isEmpty() ? QStringLiteral("(keine Einschränkung — alle Datensätze werden aktualisiert!)")
                                 : QStringLiteral("wo ") + criteria);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('.');
}

QString _german_delete(const std::vector<ColumnSpec>& specs, const DescribedTables& tables)
{
    const QString table = tables.empty() ? QString() : tables.front().first;
    const QString criteria = _german_criteria_phrase(specs, true);
    return QStringLiteral("Lösche alle Datensätze aus der Tabelle ") + table
           + (criteria.isEmpty() ? QStringLiteral(" (keine Einschränkung — die gesamte Tabelle wird geleert!).")
                                 : QStringLiteral(", wo ") + criteria + QLatin1Char('.'));
}

QString _german_join_condition(const JoinLink& link)
{
    QStringList pairs;
    for (const auto& [col_a, col_b] : link.columns)
        pairs << _view_alias(link.table_a) + QLatin1Char('.') + col_a + QStringLiteral(" = ") + _view_alias(link.table_b)
                     + QLatin1Char('.') + col_b;
    return pairs.join(QStringLiteral(" und "));
}

QString german_description(const std::vector<ColumnSpec>& specs, const SchemaMap& schemas,
                           const JoinEdges& manual_joins, int qtype, const QStringList& canvas,
                           const KeyChoices& key_choices)
{
    if (specs.empty())
        return QStringLiteral("(Noch kein Entwurf vorhanden.\nZiehe Felder in das Raster, um eine Beschreibung zu erzeugen.)");
    const DescribedTables tables = _german_tables(specs);
    if (qtype == QTYPE_UPDATE) return _german_update(specs, tables);
    if (qtype == QTYPE_DELETE) return _german_delete(specs, tables);
    return _german_select(specs, _statement_sources(specs, schemas, manual_joins, canvas), schemas, manual_joins,
                          key_choices);
}

}  // namespace qbe_detail
