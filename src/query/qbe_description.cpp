/*
 * Turns a query design into a plain German description. german_description picks the text by query
 * type: _german_update, _german_delete or _german_select. Each one joins lines built by the phrase
 * helpers. Table names come from _german_tables and _german_table_phrase. Conditions come from
 * _german_criteria_phrase, which reads each grid criterion with _read_criterion and words it with
 * describe. Inside one criteria row the conditions are joined by "und", and separate rows are
 * joined by "oder".
 */
#include "query/qbe_description.h"

#include <algorithm>

#include "database/sql_utils.h"
#include "query/qbe_constants.h"

namespace qbe_detail {

namespace {

// Maps an aggregate name as the grid stores it to the words that go before the field; lookup is an
// exact, linear match.
const std::vector<std::pair<QString, QString>> AGG_PHRASES = {
    {QStringLiteral("Summe"), QStringLiteral("Summe von")},
    {QStringLiteral("Anzahl"), QStringLiteral("Anzahl der")},
    {QStringLiteral("Min"), QStringLiteral("Minimum von")},
    {QStringLiteral("Max"), QStringLiteral("Maximum von")},
    {QStringLiteral("Mittelwert"), QStringLiteral("Durchschnitt von")},
};

QString agg_phrase(const QString& aggregate)
{
    // Any name not in the table, including the empty one, gives an empty phrase, which callers
    // read as "no aggregate".
    for (const auto& [german, phrase] : AGG_PHRASES)
        if (german == aggregate) return phrase;
    return QString();
}

// "a", "a und b", "a, b und c".
QString enumerate(const QStringList& items)
{
    if (items.isEmpty()) return QString();
    if (items.size() == 1) return items.first();
    // For {"a","b","c"}, mid(0, 2) joins to "a, b" and the last item is added after " und ",
    // giving "a, b und c".
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" und ") + items.last();
}

// „text“ in German quotation marks.
QString quoted(const QString& text) { return QStringLiteral("„") + text + QStringLiteral("“"); }

// The text an SQL literal of _sql_value holds: a quoted text without its quotes, or the number.
QString literal_text(const QString& literal)
{
    // The size check keeps a lone "'" from being stripped; doubled quotes are undone, so
    // 'O''Brien' gives O'Brien, and anything unquoted is returned unchanged.
    if (literal.size() >= 2 && literal.front() == u'\'' && literal.back() == u'\'')
        return literal.mid(1, literal.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    return literal;
}

// A text that the description's own words for NULL would read as: "leer", "nicht leer".
bool reads_as_null_words(const QString& text)
{
    // simplified() trims and collapses inner whitespace, so "  nicht   leer " still matches the
    // two-word form.
    const QString words = text.simplified();
    return ascii_equals_ci(words, QStringLiteral("leer")) || ascii_equals_ci(words, QStringLiteral("nicht leer"));
}

// "ist …" / "ungleich …" for a value compared for (in)equality: the empty text and a text
// that reads like the words for NULL are named as texts, others stand as typed.
QString equality_phrase(const QString& value, bool negated)
{
    const QString text = literal_text(_sql_value(value));
    // The literal '' is tested first, so an empty text reads "ist ein leerer Text" instead of an
    // empty quote.
    if (_sql_value(value) == QStringLiteral("''"))
        return negated ? QStringLiteral("ist kein leerer Text") : QStringLiteral("ist ein leerer Text");
    // Without this, a value "leer" would read "ist leer", the same as the IsNull wording, so it is
    // quoted and called a text.
    if (reads_as_null_words(text))
        return (negated ? QStringLiteral("ungleich dem Text ") : QStringLiteral("ist der Text ")) + quoted(text);
    // Every other value is shown trimmed as typed, not as the unquoted literal text.
    return (negated ? QStringLiteral("ungleich ") : QStringLiteral("ist ")) + value.trimmed();
}

// What a LIKE pattern finds, from the text its literal holds ("*", "%" any run of characters,
// "?", "_" one character, shown as typed). `notes` gets the explanation of single-character
// wildcards.
QString pattern_phrase(const QString& pattern, bool negated, QStringList& notes)
{
    // Strips one pair of surrounding # marks, then one pair of " marks, then SQL single quotes;
    // for example '#Mü*#' becomes Mü*. A single mark character on its own becomes the empty text.
    QString text = pattern.trimmed();
    for (const QChar mark : {u'#', u'"'})
        if (!text.isEmpty() && text.front() == mark && text.back() == mark) text = text.size() < 2 ? QString() : text.mid(1, text.size() - 2);
    if (text.size() >= 2 && text.front() == u'\'' && text.back() == u'\'')
        text = text.mid(1, text.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));

    QStringList pieces;
    QString piece;
    QStringList marks;
    // Splits at * and % into the literal runs between them. Empty runs are dropped, so "**" adds
    // no piece. ? and _ stay inside their piece, and each kind is recorded once in marks for the
    // note.
    for (const QChar ch : text) {
        if (ch == u'*' || ch == u'%') {
            if (!piece.isEmpty()) pieces << piece;
            piece.clear();
            continue;
        }
        if ((ch == u'?' || ch == u'_') && !marks.contains(QString(ch))) marks << QString(ch);
        piece += ch;
    }
    if (!piece.isEmpty()) pieces << piece;
    if (!marks.isEmpty()) {
        QStringList shown;
        for (const QString& m : marks) shown << quoted(m);
        // Gives, for example, „?“ und „_“ = an dieser Stelle ein beliebiges Zeichen, which
        // describe appends in parentheses.
        notes << shown.join(QStringLiteral(" und ")) + QStringLiteral(" = an dieser Stelle ein beliebiges Zeichen");
    }
    // Open ends are judged on the stripped text, so the quotes and # marks removed above do not
    // hide a leading or trailing wildcard.
    const bool open_start = text.startsWith(u'*') || text.startsWith(u'%');
    const bool open_end = text.endsWith(u'*') || text.endsWith(u'%');
    const QString nicht = negated ? QStringLiteral(" nicht") : QString();
    // No literal piece is left: an empty text is the empty-text case, and a text of only * or %
    // matches any value.
    if (pieces.isEmpty()) {
        if (text.isEmpty()) return negated ? QStringLiteral("ist kein leerer Text") : QStringLiteral("ist ein leerer Text");
        return negated ? QStringLiteral("passt auf keinen Wert") : QStringLiteral("hat einen beliebigen Wert");
    }
    // One piece: "*abc*" gives enthält, "*abc" endet mit, "abc*" beginnt mit, and "abc" ist; "
    // nicht" goes right after the verb.
    if (pieces.size() == 1) {
        const QString p = quoted(pieces.first());
        if (open_start && open_end) return QStringLiteral("enthält") + nicht + QLatin1Char(' ') + p;
        if (open_start) return QStringLiteral("endet") + nicht + QStringLiteral(" mit ") + p;
        if (open_end) return QStringLiteral("beginnt") + nicht + QStringLiteral(" mit ") + p;
        return QStringLiteral("ist") + nicht + QLatin1Char(' ') + p;
    }
    // Several pieces, in their order: each after the one before.
    QStringList items;
    // For "ab*cd*ef" this gives "beginnt mit „ab“, enthält danach „cd“ und endet danach mit „ef“";
    // a negated pattern prefixes the whole list rather than negating each item.
    items << (open_start ? QStringLiteral("enthält ") : QStringLiteral("beginnt mit ")) + quoted(pieces.first());
    for (qsizetype i = 1; i + 1 < pieces.size(); ++i) items << QStringLiteral("enthält danach ") + quoted(pieces[i]);
    items << (open_end ? QStringLiteral("enthält danach ") : QStringLiteral("endet danach mit ")) + quoted(pieces.last());
    const QString positive = enumerate(items);
    return negated ? QStringLiteral("entspricht nicht dem Muster: ") + positive : positive;
}

// Returns the whole clause, starting with the field name f. IsNull, IsNotNull, Between,
// Combination, In and NotIn return at once, without the trailing notes. Like, NotLike, Compare and
// Equals fill phrase and fall through to the common tail.
QString describe(const QString& f, const Criterion& c)
{
    using Kind = Criterion::Kind;
    QStringList notes;
    QString phrase;
    switch (c.kind) {
    case Kind::IsNull:
        return f + QStringLiteral(" ist leer");
    case Kind::IsNotNull:
        return f + QStringLiteral(" ist nicht leer");
    case Kind::Like:
    case Kind::NotLike:
        phrase = pattern_phrase(c.text, c.kind == Kind::NotLike, notes);
        break;
    case Kind::Between:
        return f + QStringLiteral(" liegt zwischen ") + c.text.trimmed() + QStringLiteral(" und ") + c.high.trimmed();
    case Kind::Combination: {
        // Each op i links part i and part i+1, and every part is described with the same field
        // name; any op other than "AND" reads as "oder".
        QString text = describe(f, c.parts.front());
        for (qsizetype i = 0; i < c.ops.size(); ++i)
            text += (c.ops[i] == QStringLiteral("AND") ? QStringLiteral(" und ") : QStringLiteral(" oder "))
                    + describe(f, c.parts[static_cast<size_t>(i + 1)]);
        return text;
    }
    case Kind::In:
        // The list text of In and NotIn is shown exactly as stored in c.text.
        return f + QStringLiteral(" ist einer von ") + c.text;
    case Kind::NotIn:
        return f + QStringLiteral(" ist keiner von ") + c.text;
    case Kind::Compare: {
        // A column written on the right is no value.
        const bool value = _sql_operand(QString(), c.text) == _sql_value(c.text);
        // Equality with a value goes through equality_phrase to handle the empty-text and
        // NULL-word cases; column comparisons and other operators use the word table below.
        if (value && (c.op == QStringLiteral("=") || c.op == QStringLiteral("<>") || c.op == QStringLiteral("!="))) {
            phrase = equality_phrase(c.text, c.op != QStringLiteral("="));
            break;
        }
        const std::vector<std::pair<QString, QString>> words = {
            {QStringLiteral(">="), QStringLiteral("mindestens")}, {QStringLiteral("<="), QStringLiteral("höchstens")},
            {QStringLiteral("<>"), QStringLiteral("ungleich")},   {QStringLiteral("!="), QStringLiteral("ungleich")},
            {QStringLiteral(">"), QStringLiteral("größer als")},  {QStringLiteral("<"), QStringLiteral("kleiner als")},
            {QStringLiteral("="), QStringLiteral("ist")}};
        // Operators are matched exactly, so ">=" never matches ">"; an operator missing from the
        // table leaves phrase empty.
        for (const auto& [op, word] : words)
            if (op == c.op) phrase = word + QLatin1Char(' ') + c.text.trimmed();
        break;
    }
    case Kind::Equals:
        phrase = equality_phrase(c.text, false);
        break;
    }
    // The case note comes after any wildcard note, for example "Name beginnt mit „A?“ („?“ = an
    // dieser Stelle ein beliebiges Zeichen; Groß-/Kleinschreibung egal)".
    if (c.ignore_case) notes << QStringLiteral("Groß-/Kleinschreibung egal");
    return f + QLatin1Char(' ') + phrase + (notes.isEmpty() ? QString() : QStringLiteral(" (") + notes.join(QStringLiteral("; ")) + QLatin1Char(')'));
}

// A new value counts only when it holds something other than whitespace.
bool has_new_value(const ColumnSpec& spec) { return !spec.new_value.trimmed().isEmpty(); }

}  // namespace

DescribedTables _german_tables(const std::vector<ColumnSpec>& specs) { return _german_tables(used_sources(specs)); }

// Entries are deduplicated by display name, so two sources that share a _view_alias are listed
// once. The flag is set when the internal name starts with INTERNAL_VIEW_PREFIX, which
// _german_table_phrase words as "der Abfrage".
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
    // Gives, for example, "aus der Tabelle A und der Abfrage B", or an empty text when there are
    // no tables.
    return names.isEmpty() ? QString() : QStringLiteral("aus ") + enumerate(names);
}

QString _german_field_name(const ColumnSpec& spec)
{
    // With an aggregate on "*", Anzahl reads "Anzahl der Einträge" and the others read "… von
    // Einträgen"; without an aggregate, "*" is "alle Felder", naming the source when there is one.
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
    // Read as the SQL reads it, so that the text says what the condition does.
    return describe(f, _read_criterion(criterion));
}

QString _german_criteria_phrase(const std::vector<ColumnSpec>& specs, bool as_filtered)
{
    // Only columns with both a table and a field take part; for action queries the all-fields
    // columns are dropped as well.
    std::vector<const ColumnSpec*> relevant;
    for (const ColumnSpec& spec : specs)
        if (!spec.table.isEmpty() && !spec.field.isEmpty() && !(as_filtered && spec.field == QStringLiteral("*")))
            relevant.push_back(&spec);
    // groups[0] holds the Kriterien row, and each later group holds one Oder row; the conditions
    // within a group are joined with "und".
    std::vector<QStringList> groups(1);
    for (const ColumnSpec* spec : relevant)
        if (!spec->criteria.trimmed().isEmpty()) groups[0] << _german_condition(spec->field, spec->criteria);
    qsizetype further = 0;
    // The number of Oder rows is the longest or_rows list of any relevant column; for action
    // queries it is capped at MAX_OR_ROWS.
    for (const ColumnSpec* spec : relevant) further = std::max(further, spec->or_rows.size());
    if (as_filtered) further = std::min<qsizetype>(further, MAX_OR_ROWS);
    for (qsizetype i = 0; i < further; ++i) {
        QStringList group;
        for (const ColumnSpec* spec : relevant)
            if (i < spec->or_rows.size() && !spec->or_rows[i].trimmed().isEmpty())
                group << _german_condition(spec->field, spec->or_rows[i]);
        groups.push_back(group);
    }
    // Empty groups are skipped, so no "oder" is left dangling. Preis with ">5" in the first row
    // and "<1" in its first Oder row gives "Preis größer als 5 oder Preis kleiner als 1".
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
        // "Abst" is matched with its case as written, and DESC in any case via ascii_upper; any
        // other non-empty sort text reads as ascending.
        const bool descending = sort.contains(QStringLiteral("Abst")) || ascii_upper(sort).contains(QStringLiteral("DESC"));
        items << spec.field + (descending ? QStringLiteral(" (absteigend)") : QStringLiteral(" (aufsteigend)"));
    }
    return items.isEmpty() ? QString() : QStringLiteral("sortiert nach ") + enumerate(items);
}

QString _german_select(const std::vector<ColumnSpec>& specs, const QStringList& sources, const SchemaMap& schemas,
                       const JoinEdges& manual_joins, const KeyChoices& key_choices)
{
    QStringList shown;
    // Shown fields need a table, so a grid column without a source is not named.
    for (const ColumnSpec& spec : specs)
        if (spec.show && !spec.table.isEmpty()) shown << _german_field_name(spec);

    // The joins the statement's FROM clause holds, and no other.
    QStringList joins;
    for (const JoinLink& link : _statement_joins(sources, schemas, manual_joins, key_choices)) {
        const QString pairs = QLatin1Char('(') + _german_join_condition(link) + QLatin1Char(')');
        const auto& [col_a, col_b] = link.columns.front();
        // A one-column join on the same name on both sides reads, for example, "die id (A.id =
        // B.id)"; every other link shows only its parenthesised pairs.
        joins << (link.columns.size() == 1 && col_a == col_b ? QStringLiteral("die ") + col_a + QLatin1Char(' ') + pairs
                                                             : pairs);
    }

    QString grouping;
    // Grouping is mentioned only when some column has an SQL aggregate. The grouped columns are
    // the real-field columns that have neither an aggregate nor AGG_CONDITION, and only the shown
    // ones are named.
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

    // Without as_filtered, all Oder rows and the criteria of all-fields columns are described.
    const QString criteria = _german_criteria_phrase(specs);
    QStringList lines;
    // The "Zeige" line always comes first, and empty optional lines are dropped. The rest are
    // joined with ",\n" and the text ends with ".".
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
    // The target is the source of the first column that has a new value; otherwise it is the first
    // described table, or empty when there is none.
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
    // With no criteria, a warning line says that every record is updated.
    lines << (criteria.isEmpty() ? QStringLiteral("(keine Einschränkung — alle Datensätze werden aktualisiert!)")
                                 : QStringLiteral("wo ") + criteria);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('.');
}

QString _german_delete(const std::vector<ColumnSpec>& specs, const DescribedTables& tables)
{
    // The table is the first described table; with no criteria, the text warns that the whole
    // table is emptied.
    const QString table = tables.empty() ? QString() : tables.front().first;
    const QString criteria = _german_criteria_phrase(specs, true);
    return QStringLiteral("Lösche alle Datensätze aus der Tabelle ") + table
           + (criteria.isEmpty() ? QStringLiteral(" (keine Einschränkung — die gesamte Tabelle wird geleert!).")
                                 : QStringLiteral(", wo ") + criteria + QLatin1Char('.'));
}

QString _german_join_condition(const JoinLink& link)
{
    QStringList pairs;
    // Both sides use display names, and several key pairs are joined with "und", for example "A.x
    // = B.y und A.z = B.w".
    for (const auto& [col_a, col_b] : link.columns)
        pairs << _view_alias(link.table_a) + QLatin1Char('.') + col_a + QStringLiteral(" = ") + _view_alias(link.table_b)
                     + QLatin1Char('.') + col_b;
    return pairs.join(QStringLiteral(" und "));
}

QString german_description(const std::vector<ColumnSpec>& specs, const SchemaMap& schemas,
                           const JoinEdges& manual_joins, int qtype, const QStringList& canvas,
                           const KeyChoices& key_choices)
{
    // An empty design gives a hint text. Any qtype other than update or delete is described as a
    // select, and canvas is used only to find that select's sources.
    if (specs.empty())
        return QStringLiteral("(Noch kein Entwurf vorhanden.\nZiehe Felder in das Raster, um eine Beschreibung zu erzeugen.)");
    const DescribedTables tables = _german_tables(specs);
    if (qtype == QTYPE_UPDATE) return _german_update(specs, tables);
    if (qtype == QTYPE_DELETE) return _german_delete(specs, tables);
    return _german_select(specs, _statement_sources(specs, schemas, manual_joins, canvas), schemas, manual_joins,
                          key_choices);
}

}  // namespace qbe_detail
