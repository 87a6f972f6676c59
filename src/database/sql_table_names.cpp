#include "database/sql_table_names.h"

#include "database/sql_utils.h"
#include "database/sql_vocabulary.h"

namespace sql_table_names {

namespace {

using sql_lexer::Kind;
using sql_lexer::Token;

// What the token before leaves next.
enum class Place {
    Other,
    Name,  // a table name, and only as the next word ("x IN t")
    List,  // a table name or a bracket around tables of a FROM list
};

// Clauses that end a FROM list at their depth of brackets.
bool ends_from_list(const QString& word)
{
    static const QSet<QString> words = {
        QStringLiteral("WHERE"),     QStringLiteral("GROUP"),  QStringLiteral("HAVING"), QStringLiteral("WINDOW"),
        QStringLiteral("ORDER"),     QStringLiteral("LIMIT"),  QStringLiteral("UNION"),  QStringLiteral("INTERSECT"),
        QStringLiteral("EXCEPT"),    QStringLiteral("SELECT"), QStringLiteral("VALUES"), QStringLiteral("SET"),
        QStringLiteral("RETURNING"),
    };
    return words.contains(word);
}

constexpr size_t NONE = size_t(-1);
constexpr qsizetype LONGEST_CLAUSE_WORD = 9;  // INTERSECT, RETURNING

class Reader {
public:
    Reader(QStringView text, const std::vector<Token>& tokens) : _text(text), _tokens(tokens)
    {
        for (size_t i = 0; i < tokens.size(); ++i)
            if (!sql_lexer::is_trivia(tokens[i].kind)) _code.push_back(i);
        // The ")" that closes each "(", found once.
        _closing.assign(_code.size(), NONE);
        std::vector<size_t> open;
        for (size_t c = 0; c < _code.size(); ++c) {
            if (is_operator(c, u'('))
                open.push_back(c);
            else if (is_operator(c, u')') && !open.empty()) {
                _closing[open.back()] = c;
                open.pop_back();
            }
        }
    }

    TableNames read()
    {
        TableNames out;
        std::vector<bool> in_from{false};  // per depth of brackets
        Place place = Place::Other;
        bool after_distinct = false;
        for (size_t c = 0; c < _code.size(); ++c) {
            const Place before = place;
            place = Place::Other;
            const Token& t = token(c);
            if (t.kind == Kind::Semicolon) {
                in_from.assign(1, false);
            } else if (is_operator(c, u',')) {
                place = in_from.back() ? Place::List : Place::Other;
            } else if (is_operator(c, u'(')) {
                in_from.push_back(before == Place::List);
                place = in_from.back() ? Place::List : Place::Other;
            } else if (is_operator(c, u')')) {
                if (in_from.size() > 1) in_from.pop_back();
            } else if (t.kind == Kind::Word) {
                // The keywords looked for are short; a longer word is a name or another keyword.
                const QString word = t.length <= LONGEST_CLAUSE_WORD ? ascii_upper(t.text(_text).toString()) : QString();
                if (word == QLatin1String("FROM") && !after_distinct) {
                    in_from.back() = true;
                    place = Place::List;
                } else if (word == QLatin1String("JOIN")) {
                    place = Place::List;
                } else if (word == QLatin1String("IN")) {
                    place = Place::Name;
                } else if (ends_from_list(word)) {
                    in_from.back() = false;
                } else {
                    if (before != Place::Other && !is_operator(c + 1, u'(') && !is_operator(c + 1, u'.')
                        && !sqlite_is_keyword(t.text(_text).toString()))
                        out.tables.push_back(_code[c]);
                    if (names_a_with_table(c)) out.with_names.insert(ascii_lower(t.text(_text).toString()));
                }
                after_distinct = word == QLatin1String("DISTINCT");
            }
        }
        return out;
    }

private:
    const Token& token(size_t c) const { return _tokens[_code[c]]; }

    bool is_operator(size_t c, QChar op) const
    {
        return c < _code.size() && token(c).kind == Kind::Operator && token(c).length == 1
            && _text[token(c).start] == op;
    }

    bool is_word(size_t c, const char* word) const
    {
        return c < _code.size() && token(c).kind == Kind::Word
            && ascii_equals_ci(token(c).text(_text).toString(), QLatin1String(word));
    }

    // "n AS (", "n AS NOT MATERIALIZED (", "n AS MATERIALIZED (" or "n(a, b) AS".
    bool names_a_with_table(size_t c) const
    {
        if (is_operator(c + 1, u'('))
            return _closing[c + 1] != NONE && is_word(_closing[c + 1] + 1, "AS");
        return is_word(c + 1, "AS")
            && (is_operator(c + 2, u'(') || is_word(c + 2, "NOT") || is_word(c + 2, "MATERIALIZED"));
    }

    QStringView _text;
    const std::vector<Token>& _tokens;
    std::vector<size_t> _code;     // indexes of the tokens that are no white space or comment
    std::vector<size_t> _closing;  // per code token: its closing bracket's position in _code
};

}  // namespace

TableNames table_names(QStringView text, const std::vector<Token>& tokens)
{
    return Reader(text, tokens).read();
}

}  // namespace sql_table_names
