/*
 * Reads the CREATE TABLE and CREATE TRIGGER texts SQLite keeps as a token list without white space
 * and comments. Each token keeps its start and end in the text, so parts can be cut from the
 * original as written. CarriedParts tokenizes the CREATE TABLE text once in its constructor and
 * parses it there. The column list is split at top-level commas, and each item goes to a
 * constraint or column handler. Those handlers fill the suffix, generated, constraint and lost
 * lists that the getters return. Every expression is rewritten through rewritten_between, which
 * asks the rename function about each old column it names.
 */
#include "database/schema_sql_text.h"

#include <QRegularExpression>
#include <algorithm>

#include "database/sql_utils.h"
#include "common/logging.h"

namespace sql_text {

namespace {

const Logger log_rebuild(QStringLiteral("kalvento.database.schema"));

}  // namespace

// Strings and quoted names are stored unquoted, so comparisons see the name's value, while start
// and end still cover the quotes in `sql`.
std::vector<Token> tokenize(const QString& sql)
{
    std::vector<Token> tokens;
    sql_lexer::Lexer lexer(sql);
    sql_lexer::Token t;
    while (lexer.next(t)) {
        if (sql_lexer::is_trivia(t.kind))
            continue;
        const QStringView text = t.text(sql);
        const bool quoted = t.kind == sql_lexer::Kind::String || t.kind == sql_lexer::Kind::QuotedName;
        tokens.push_back({t.kind, quoted ? sql_lexer::unquote(text) : text.toString(), t.start, t.end()});
    }
    return tokens;
}

bool is_word(const Token& t, const char* word)
{
    return t.kind == sql_lexer::Kind::Word && ascii_equals_ci(t.text, QLatin1String(word));
}

bool is_punct(const Token& t, char16_t c)
{
    return (t.kind == sql_lexer::Kind::Operator || t.kind == sql_lexer::Kind::Semicolon) && t.text.size() == 1 &&
           t.text[0] == c;
}

bool is_name(const Token& t)
{
    return t.kind == sql_lexer::Kind::Word || t.kind == sql_lexer::Kind::QuotedName;
}

// Depth is counted from `open` itself, so `open` must be a "(". For "f ( a ( b ) )" with open at
// the first "(", depth reaches 2, falls to 1 at the first ")" and to 0 at the last, whose index is
// returned. Unbalanced text gives tokens.size(), which callers test.
size_t closing(const std::vector<Token>& tokens, size_t open)
{
    int depth = 0;
    for (size_t i = open; i < tokens.size(); ++i) {
        if (is_punct(tokens[i], u'('))
            ++depth;
        else if (is_punct(tokens[i], u')') && --depth == 0)
            return i;
    }
    return tokens.size();
}

QStringList update_of_columns(const QString& trigger_sql)
{
    const std::vector<Token> tokens = tokenize(trigger_sql);
    QStringList columns;
    // Only the trigger's head is scanned: the first BEGIN or WHEN ends the search, so an UPDATE OF
    // inside the body or the WHEN clause is never read.
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (is_word(tokens[i], "BEGIN") || is_word(tokens[i], "WHEN"))
            break;
        if (!is_word(tokens[i], "UPDATE") || !is_word(tokens[i + 1], "OF"))
            continue;
        // Every name up to ON is taken; the commas between them are operators and fail is_name.
        for (size_t j = i + 2; j < tokens.size() && !is_word(tokens[j], "ON"); ++j) {
            if (is_name(tokens[j]))
                columns << tokens[j].text;
        }
        break;
    }
    return columns;
}

bool mentions(const QString& sql, const QString& name)
{
    const std::vector<Token> tokens = tokenize(sql);
    return std::any_of(tokens.begin(), tokens.end(),
                       [&](const Token& t) { return is_name(t) && ascii_equals_ci(t.text, name); });
}

CarriedParts::CarriedParts(const QString& table, const QString& create_sql, const QStringList& old_columns,
                           const std::vector<ColumnInfo>& new_columns, Rename new_name_of)
    : _table(table), _sql(create_sql), _old_columns(old_columns), _new_name_of(std::move(new_name_of))
{
    // One empty suffix per new column, in the same order, so parse_column can fill a suffix by the
    // new column's index.
    for (size_t i = 0; i < new_columns.size(); ++i)
        _suffixes << QString();
    // The pointer is read only by parse_column, which runs inside parse() from this constructor.
    _new_columns = &new_columns;
    _tokens = tokenize(create_sql);
    parse();
}

void CarriedParts::parse()
{
    // The first "(" opens the column list; a text without one, or with it unclosed, leaves every
    // list empty.
    size_t open = 0;
    while (open < _tokens.size() && !is_punct(_tokens[open], u'('))
        ++open;
    const size_t close = closing(_tokens, open);
    if (close >= _tokens.size())
        return;
    size_t item = open + 1;
    int depth = 0;
    // Items end at top-level commas and at the closing parenthesis. `depth` starts at 0 inside the
    // list, and the final ")" is not counted. For "(a INT, b TEXT CHECK (b <> ''))" the items are
    // "a INT" and "b TEXT CHECK (b <> '')". Empty items are skipped.
    for (size_t i = open + 1; i <= close; ++i) {
        if (is_punct(_tokens[i], u'('))
            ++depth;
        else if (is_punct(_tokens[i], u')') && i != close)
            --depth;
        if (i == close || (depth == 0 && is_punct(_tokens[i], u','))) {
            if (i > item)
                parse_item(item, i);
            item = i + 1;
        }
    }
    QStringList options;
    // Each STRICT or WITHOUT ROWID after the list is kept in the order written, once per
    // appearance.
    for (size_t i = close + 1; i < _tokens.size(); ++i) {
        if (is_word(_tokens[i], "STRICT"))
            options << QStringLiteral("STRICT");
        else if (is_word(_tokens[i], "WITHOUT") && i + 1 < _tokens.size() && is_word(_tokens[i + 1], "ROWID"))
            options << QStringLiteral("WITHOUT ROWID");
    }
    _options = options.join(QStringLiteral(", "));
}

void CarriedParts::parse_item(size_t a, size_t b)
{
    size_t k = a;
    QString name;
    if (is_word(_tokens[k], "CONSTRAINT") && k + 1 < b) {
        name = _tokens[k + 1].text;
        k += 2;
    }
    if (k >= b)
        return;
    // After an optional CONSTRAINT name, the first word picks the handler, and PRIMARY KEY and
    // FOREIGN KEY table constraints are dropped here. Anything else that starts with a name is a
    // column definition, read from `a` because its name is the first token.
    if (is_word(_tokens[k], "CHECK")) {
        carry_check(name, k + 1);
    } else if (is_word(_tokens[k], "UNIQUE")) {
        carry_unique(name, k + 1);
    } else if (is_word(_tokens[k], "PRIMARY") || is_word(_tokens[k], "FOREIGN")) {
        // held by the records
    } else if (is_name(_tokens[a])) {
        parse_column(a, b);
    }
}

void CarriedParts::parse_column(size_t a, size_t b)
{
    const QString column = _tokens[a].text;
    // A generated column is carried whole by carry_generated and needs none of the scan below.
    if (carry_generated(a, b))
        return;
    QString name;
    int depth = 0;
    // Only tokens at depth 0 of the definition are read, so words inside type arguments or DEFAULT
    // (…) are passed over. A CONSTRAINT name applies to the next CHECK and is cleared after it.
    for (size_t i = a + 1; i < b; ++i) {
        const Token& t = _tokens[i];
        if (is_punct(t, u'(')) {
            ++depth;
            continue;
        }
        if (is_punct(t, u')')) {
            --depth;
            continue;
        }
        if (depth != 0)
            continue;
        if (is_word(t, "CONSTRAINT") && i + 1 < b) {
            name = _tokens[++i].text;
        } else if (is_word(t, "CHECK")) {
            // When this column has no new name, its CHECK goes with it and is not listed as lost.
            carry_check(name, i + 1, !_new_name_of(column));
            i = closing(_tokens, i + 1);
            name.clear();
        } else if (is_word(t, "COLLATE") && i + 1 < b && is_name(_tokens[i + 1])) {
            const QString collation = _tokens[++i].text;
            // The collation becomes the suffix of the new column bearing this column's new name;
            // for a column that is gone it is dropped.
            if (const auto now = _new_name_of(column)) {
                for (size_t c = 0; c < _new_columns->size(); ++c) {
                    if ((*_new_columns)[c].name == *now)
                        _suffixes[static_cast<qsizetype>(c)] = QStringLiteral("COLLATE ") + quote_identifier(collation);
                }
            }
        }
    }
}

bool CarriedParts::is_old_column(const QString& name) const
{
    return std::any_of(_old_columns.begin(), _old_columns.end(),
                       [&](const QString& c) { return ascii_equals_ci(c, name); });
}

std::optional<QString> CarriedParts::rewritten_between(size_t open, size_t close, const QString& part,
                                                       QString* gone) const
{
    QString expr;
    // `pos` marks how much of `_sql` is already copied into `expr`. Text between names is copied
    // as written, so literals, operators and comments survive.
    qsizetype pos = _tokens[open].end;
    for (size_t i = open + 1; i < close; ++i) {
        const Token& t = _tokens[i];
        // "t.x" names a column of the table itself, which is built under another name: the
        // qualifier would not resolve there and is left out.
        if (is_name(t) && ascii_equals_ci(t.text, _table) && i + 2 < close && is_punct(_tokens[i + 1], u'.') &&
            is_name(_tokens[i + 2]) && !(i + 3 < close && is_punct(_tokens[i + 3], u'.'))) {
            // Copies up to the qualifier and restarts copying at the column token. ++i plus the
            // loop's step lands on that token, which is then renamed like any other.
            expr += _sql.mid(pos, t.start - pos);
            pos = _tokens[i + 2].start;
            ++i;
            continue;
        }
        // A name before "(" is a function, before "." a table.
        const bool call = i + 1 < close && (is_punct(_tokens[i + 1], u'(') || is_punct(_tokens[i + 1], u'.'));
        // Names that are not old columns stay as written, as do functions and table names.
        if (!is_name(t) || call || !is_old_column(t.text))
            continue;
        const std::optional<QString> now = _new_name_of(t.text);
        if (!now) {
            log_rebuild.debug(
                QStringLiteral("Rebuild of %1 leaves out %2: column %3 is gone").arg(_table, part, t.text));
            if (gone)
                *gone = t.text;
            return std::nullopt;
        }
        expr += _sql.mid(pos, t.start - pos) + quote_identifier(*now);
        pos = t.end;
    }
    // Example: with a renamed to b, "( a > 0 )" gives " ", then quote_identifier of b, then " > 0
    // ", before the caller trims it.
    return expr + _sql.mid(pos, _tokens[close].start - pos);
}

void CarriedParts::carry_check(const QString& name, size_t open, bool own_column_gone)
{
    if (open >= _tokens.size() || !is_punct(_tokens[open], u'('))
        return;
    const size_t close = closing(_tokens, open);
    if (close >= _tokens.size())
        return;
    const std::optional<QString> expr = rewritten_between(open, close, QStringLiteral("a CHECK constraint"));
    if (!expr) {
        // A check from a gone column's own definition is dropped silently. Others are listed by
        // their name, or by their trimmed text when unnamed.
        if (!own_column_gone)
            _lost_checks << (name.isEmpty() ? QStringLiteral("CHECK (") +
                                                  _sql.mid(_tokens[open].end, _tokens[close].start - _tokens[open].end).trimmed() +
                                                  u')'
                                            : name);
        return;
    }
    QString text = expr->trimmed();
    // A "--" comment at the end needs its line break, or it would swallow the ")".
    const std::vector<sql_lexer::Token> tail = sql_lexer::tokenize(text);
    // This lexer also returns comments, so a last token that is a line comment means the text ends
    // inside one.
    if (!tail.empty() && tail.back().kind == sql_lexer::Kind::LineComment)
        text += u'\n';
    _constraints << constraint_prefix(name) + QStringLiteral("CHECK (") + text + u')';
}

bool CarriedParts::carry_generated(size_t a, size_t b)
{
    std::vector<std::pair<size_t, size_t>> groups;  // expressions to rewrite
    bool generated = false;
    // Parentheses that do not follow AS or CHECK, such as a type's "(10)" or DEFAULT (…), are
    // skipped whole. A group after AS marks the column as generated; a group after CHECK is only
    // rewritten with it. An AS or CHECK group that does not close within the item makes the column
    // ordinary.
    for (size_t i = a + 1; i + 1 < b; ++i) {
        if (is_punct(_tokens[i], u'(')) {
            i = closing(_tokens, i);
            continue;
        }
        const bool as = is_word(_tokens[i], "AS");
        if ((as || is_word(_tokens[i], "CHECK")) && is_punct(_tokens[i + 1], u'(')) {
            const size_t close = closing(_tokens, i + 1);
            if (close >= b)
                return false;
            generated = generated || as;
            groups.emplace_back(i + 1, close);
            i = close;
        }
    }
    if (!generated)
        return false;
    const QString part = QStringLiteral("generated column ") + _tokens[a].text;
    QString text;
    qsizetype pos = _tokens[a].end;
    for (const auto& [open, close] : groups) {
        QString gone;
        const std::optional<QString> expr = rewritten_between(open, close, part, &gone);
        // One gone column anywhere in the AS or CHECK expressions drops the whole generated
        // column. Returning true still keeps parse_column from reading it as ordinary.
        if (!expr) {
            _lost_generated.emplace_back(_tokens[a].text, gone);
            return true;
        }
        // The text from the column name's end to each group's "(" is copied as written, followed
        // by the rewritten expression. After the last group comes the rest, up to the item's last
        // token, so the type and other clauses stay in place.
        text += _sql.mid(pos, _tokens[open].end - pos) + *expr;
        pos = _tokens[close].start;
    }
    text += _sql.mid(pos, _tokens[b - 1].end - pos);
    _generated << quote_identifier(_tokens[a].text) + text;
    return true;
}

void CarriedParts::carry_unique(const QString& name, size_t open)
{
    if (open >= _tokens.size() || !is_punct(_tokens[open], u'('))
        return;
    const size_t close = closing(_tokens, open);
    QStringList columns;
    bool expect = true;
    // `expect` takes only the first name of each comma-separated element, so "a COLLATE nocase, b"
    // yields a and b. One gone column drops the constraint; it is logged but not listed as lost.
    for (size_t i = open + 1; i < close && i < _tokens.size(); ++i) {
        if (is_punct(_tokens[i], u',')) {
            expect = true;
        } else if (expect && is_name(_tokens[i])) {
            const std::optional<QString> now = _new_name_of(_tokens[i].text);
            if (!now) {
                log_rebuild.debug(QStringLiteral("Rebuild of %1 leaves out a UNIQUE constraint: column %2 is gone")
                                      .arg(_table, _tokens[i].text));
                return;
            }
            columns << quote_identifier(*now);
            expect = false;
        }
    }
    // A constraint on one column is the `unique` flag of its record.
    if (columns.size() > 1)
        _constraints << constraint_prefix(name) + QStringLiteral("UNIQUE (") + columns.join(QStringLiteral(", ")) + u')';
}

QString CarriedParts::constraint_prefix(const QString& name)
{
    // An unnamed constraint gets no prefix. A named one gets "CONSTRAINT ", its quoted name and a
    // space, ready to stand before CHECK or UNIQUE.
    return name.isEmpty() ? QString() : QStringLiteral("CONSTRAINT ") + quote_identifier(name) + u' ';
}

}  // namespace sql_text
