/*
 * Translates what users type into criterion and new-value cells into SQL fragments.
 * _read_criterion turns a cell's text into a Criterion by trying the notations in a fixed order,
 * and _criterion_sql renders that Criterion against a column reference. The helper parsers are
 * also used on their own and all share one cache of compiled patterns. Values go through
 * _sql_value: marked strings become quoted literals, and numbers pass unchanged.
 */
#include "query/qbe_sql.h"

#include <QHash>
#include <QRegularExpression>

#include "database/sql_lexer.h"
#include "database/sql_utils.h"

// The criterion notation of the Kriterien, Oder and Neuer Wert cells.

namespace qbe_detail {

namespace {

// Case-insensitive, so "Zwischen" and "ZWISCHEN" match alike; the dot also matches line breaks in
// multi-line cells.
constexpr auto CI = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption
                    | QRegularExpression::DotMatchesEverythingOption;

const QRegularExpression& re(const char* pattern)
{
    // Patterns are literals of this file; each is compiled once.
    static QHash<const char*, QRegularExpression> cache;
    // The cache is keyed by the pointer, not the text, so each pattern needs one literal at one
    // place.
    auto it = cache.find(pattern);
    if (it == cache.end()) it = cache.insert(pattern, QRegularExpression(QString::fromUtf8(pattern), CI));
    return *it;
}

// "ist leer" / "ist nicht leer" are the description's own words for them.
const QStringList IS_NULL_FORMS = {QStringLiteral("IS NULL"), QStringLiteral("IST NULL"), QStringLiteral("IS EMPTY"),
                                   QStringLiteral("IST LEER")};
// Matched after blanks are collapsed, so "ist   nicht leer" matches as well.
const QStringList IS_NOT_NULL_FORMS = {QStringLiteral("IS NOT NULL"), QStringLiteral("NOT NULL"),
                                       QStringLiteral("NICHT NULL"), QStringLiteral("IST NICHT NULL"),
                                       QStringLiteral("NICHT NULL IST"), QStringLiteral("IST NICHT LEER")};
// Tried in this order, so that "<=" is never read as "<".
const QStringList OPERATORS = {QStringLiteral("<="), QStringLiteral(">="), QStringLiteral("<>"), QStringLiteral("!="),
                               QStringLiteral("<"),  QStringLiteral(">"),  QStringLiteral("=")};

QString quoted_literal(QString text)
{
    // Single quotes are doubled: O'Neil becomes 'O''Neil'.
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
        // A no-break space always counts as blank; the zero-width space counts only when asked.
        const bool blank = c.isSpace() || c == QChar(0x00A0) || (zero_width && c == QChar(0x200B));
        if (blank) {
            in_blank = true;
            continue;
        }
        // A blank is emitted only before a following character and never at the start, so leading
        // and trailing runs vanish: "  IS  NULL " gives "IS NULL".
        if (in_blank && !out.isEmpty()) out += QLatin1Char(' ');
        in_blank = false;
        out += c;
    }
    return out;
}

int word_form(const QString& collapsed)
{
    // Returns 1 for an IS NULL form, 2 for an IS NOT NULL form and 0 otherwise.
    for (const QString& form : IS_NULL_FORMS)
        if (ascii_equals_ci(collapsed, form)) return 1;
    for (const QString& form : IS_NOT_NULL_FORMS)
        if (ascii_equals_ci(collapsed, form)) return 2;
    return 0;
}

QString like_value(const QString& pattern) { return _sql_value(_wildcards_to_like(pattern)); }

// Steps of the notation, in their order; the first that matches decides.
Criterion read_trimmed(const QString& t)
{
    using Kind = Criterion::Kind;
    Criterion c;
    // Case-insensitive prefix: nothing but LIKE, a wildcard pattern or equality follows.
    if (const auto rest = _case_insensitive_rest(t)) {
        // After the prefix only LIKE, a wildcard pattern or equality is possible: "i:M%" becomes a
        // case-insensitive Like of "M%".
        c.ignore_case = true;
        if (const auto pattern = _like_pattern(*rest)) {
            c.kind = Kind::Like;
            c.text = *pattern;
        } else {
            c.kind = _has_wildcard(*rest) ? Kind::Like : Kind::Equals;
            c.text = *rest;
        }
        return c;
    }
    // Null words are checked before LIKE, so "ist leer" is never read as a value.
    if (const int form = _null_word_form(t)) {
        c.kind = form == 1 ? Kind::IsNull : Kind::IsNotNull;
        return c;
    }
    for (const bool negated : {false, true}) {
        if (const auto pattern = negated ? _not_like_pattern(t) : _like_pattern(t)) {
            c.kind = negated ? Kind::NotLike : Kind::Like;
            c.text = *pattern;
            return c;
        }
    }
    // A range is read before combinations, because "between 1 and 5" would otherwise be split at
    // its "and".
    if (const auto range = _range_parts(t)) {
        c.kind = Kind::Between;
        c.text = range->first;
        c.high = range->second;
        return c;
    }
    if (const auto combination = _combination_parts(t)) {
        c.kind = Kind::Combination;
        // Each part is read on its own, so "> 5 AND < 10" yields two Compare parts.
        for (const QString& part : combination->first) c.parts.push_back(_read_criterion(part));
        c.ops = combination->second;
        return c;
    }
    // NOT IN is tried first; the IN pattern needs "in" at the start, so it never matches a negated
    // list.
    for (const bool negated : {true, false}) {
        if (const auto items = _in_list(t, negated)) {
            c.kind = negated ? Kind::NotIn : Kind::In;
            c.items = *items;
            // The text keeps everything from the first parenthesis on.
            c.text = t.mid(t.indexOf(QLatin1Char('(')));
            return c;
        }
    }
    for (const QString& op : OPERATORS) {
        if (!t.startsWith(op)) continue;
        const QString r = t.mid(op.size()).trimmed();
        // An operator with nothing after it stops the search, so ">=" alone becomes an equality
        // with the text ">=".
        if (r.isEmpty()) break;
        const int form = word_form(collapse_blanks(r, false));
        // The operator is dropped here: "= ist leer" and "<> ist leer" both read as IS NULL.
        if (form) {
            c.kind = form == 1 ? Kind::IsNull : Kind::IsNotNull;
            return c;
        }
        const bool equality = op == QStringLiteral("=") || op == QStringLiteral("<>") || op == QStringLiteral("!=");
        // "=M*" reads as Like, and "<>M*" or "!=M*" as NotLike.
        if (_has_wildcard(r) && equality) {
            c.kind = op == QStringLiteral("=") ? Kind::Like : Kind::NotLike;
            c.text = r;
            return c;
        }
        c.kind = Kind::Compare;
        c.op = op;
        c.text = r;
        return c;
    }
    c.kind = _has_wildcard(t) ? Kind::Like : Kind::Equals;
    c.text = t;
    return c;
}

// "T"."F" with both names in double quotes: the table and the column of a plain column
// reference (an aggregate expression is none).
std::optional<std::pair<QString, QString>> split_column_ref(const QString& col_ref)
{
    const std::vector<sql_lexer::Token> tokens = sql_lexer::tokenize(col_ref);
    auto double_quoted = [&](const sql_lexer::Token& t) {
        // A name token counts only when it is terminated and opens with a double quote.
        return t.kind == sql_lexer::Kind::QuotedName && t.terminated && col_ref.at(t.start) == u'"';
    };
    if (tokens.size() != 3 || !double_quoted(tokens[0]) || !double_quoted(tokens[2])
        || tokens[1].text(col_ref) != QStringLiteral("."))
        return std::nullopt;
    return std::pair{sql_lexer::unquote(tokens[0].text(col_ref)), sql_lexer::unquote(tokens[2].text(col_ref))};
}

}  // namespace

// Trimming happens once here; the steps of read_trimmed rely on it.
Criterion _read_criterion(const QString& raw) { return read_trimmed(raw.trimmed()); }

QString _criterion_sql(const QString& c, const Criterion& criterion)
{
    using Kind = Criterion::Kind;
    switch (criterion.kind) {
    case Kind::IsNull:
        return c + QStringLiteral(" IS NULL");
    case Kind::IsNotNull:
        return c + QStringLiteral(" IS NOT NULL");
    case Kind::Like:
        // Only Like and Equals ever carry ignore_case, since the prefix step produces no other
        // kind; both sides are lowered.
        if (criterion.ignore_case) return QStringLiteral("LOWER(%1) LIKE LOWER(%2)").arg(c, like_value(criterion.text));
        return c + QStringLiteral(" LIKE ") + like_value(criterion.text);
    case Kind::NotLike:
        return c + QStringLiteral(" NOT LIKE ") + like_value(criterion.text);
    case Kind::Between:
        return QStringLiteral("%1 BETWEEN %2 AND %3").arg(c, _sql_value(criterion.text), _sql_value(criterion.high));
    case Kind::Combination: {
        // Parts are folded left with parentheses, all against the same column: "A AND B OR C"
        // gives "((A) AND (B)) OR (C)".
        QString folded = _criterion_sql(c, criterion.parts.front());
        for (qsizetype i = 0; i < criterion.ops.size(); ++i)
            folded = QStringLiteral("(%1) %2 (%3)")
                         .arg(folded, criterion.ops[i], _criterion_sql(c, criterion.parts[static_cast<size_t>(i + 1)]));
        return folded;
    }
    case Kind::In:
    case Kind::NotIn: {
        QStringList values;
        for (const QString& item : criterion.items) values << _sql_value(item);
        return c + (criterion.kind == Kind::NotIn ? QStringLiteral(" NOT IN (") : QStringLiteral(" IN ("))
               + values.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    case Kind::Compare:
        // The right side goes through _sql_operand, so it may name another field instead of
        // holding a value.
        return c + QLatin1Char(' ') + criterion.op + QLatin1Char(' ') + _sql_operand(c, criterion.text);
    case Kind::Equals:
        break;
    }
    // Reached only for Equals, the one case that breaks out of the switch.
    if (criterion.ignore_case) return QStringLiteral("LOWER(%1) = LOWER(%2)").arg(c, _sql_value(criterion.text));
    return c + QStringLiteral(" = ") + _sql_value(criterion.text);
}

QString _parse_criterion(const QString& col_ref, const QString& raw) { return _criterion_sql(col_ref, _read_criterion(raw)); }

// Unlike the operator step, zero-width spaces also count as blanks here.
int _null_word_form(const QString& text) { return word_form(collapse_blanks(text, true)); }

std::optional<std::pair<QString, QString>> _range_parts(const QString& text)
{
    // The first bound is lazy, so "zwischen 1 und 5 und 7" gives the bounds "1" and "5 und 7".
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
    // One leading "=" is dropped, so "i:=Berlin" gives "Berlin".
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
    // Only AND or OR with white space on both sides splits, so a name such as "ORT" stays whole;
    // the operators come back upper-cased.
    const QRegularExpression& split = re(R"((?<=\s)(AND|OR)(?=\s))");
    QStringList parts;
    QStringList ops;
    qsizetype start = 0;
    for (auto it = split.globalMatch(t); it.hasNext();) {
        const auto m = it.next();
        // Parts keep their surrounding blanks ("A and B" gives "A " and " B"); _read_criterion
        // trims them later.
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
    // Items are split at commas and trimmed; blank items are dropped, and a list with no item left
    // is no IN list.
    for (const QString& item : m.captured(1).split(QLatin1Char(',')))
        if (!item.trimmed().isEmpty()) items << item.trimmed();
    if (items.isEmpty()) return std::nullopt;
    return items;
}

QString _sql_value(const QString& raw)
{
    const QString x = raw.trimmed();
    for (const QChar mark : {QLatin1Char('#'), QLatin1Char('"')}) {
        // A value wrapped in # or double quotes becomes a single-quoted literal: "Berlin" gives
        // 'Berlin'; a lone # or " gives ''.
        if (!x.isEmpty() && x.front() == mark && x.back() == mark)
            return quoted_literal(x.size() < 2 ? QString() : x.mid(1, x.size() - 2));
    }
    if (!x.isEmpty() && x.front() == QLatin1Char('\'') && x.back() == QLatin1Char('\'')) return x;
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+(?:\\.[0-9]+)?$"));
    // Only optionally negative decimal numbers pass bare: "-3.5" stays, while "3." is quoted.
    if (number.match(x).hasMatch()) return x;
    return quoted_literal(x);
}

std::optional<QString> _sql_field_ref(const QString& col_ref, const QString& raw)
{
    static const QRegularExpression bracket(QStringLiteral(R"(\[([^\]]+)\])"));
    QStringList names;
    for (auto it = bracket.globalMatch(raw); it.hasNext();) names << it.next().captured(1);
    // "[T].[F]" gives a qualified reference; one bracket borrows the table of a plain quoted
    // column reference, and other counts give nothing.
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
    // A bare name.name such as Kunden.Alter passes unchanged as a column reference.
    if (qualified.match(raw).hasMatch()) return raw;
    if (const auto ref = _sql_field_ref(col_ref, raw)) return *ref;
    return _sql_value(raw);
}

QString _sql_update_value(const QString& raw)
{
    const QString text = raw.trimmed();
    // A leading "=" marks an SQL expression taken as written; anything else becomes a literal.
    if (text.startsWith(QLatin1Char('='))) return text.mid(1).trimmed();
    return _sql_value(text);
}

QString _wildcards_to_like(const QString& raw)
{
    QString x = raw.trimmed();
    // The wildcards "*" and "?" become LIKE's "%" and "_".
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
    // Examples are padded to 20 characters so their meanings line up.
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

}  // namespace qbe_detail
