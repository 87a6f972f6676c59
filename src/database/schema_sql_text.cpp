#include "database/schema_sql_text.h"

#include <algorithm>

#include "database/sql_utils.h"

namespace sql_text {

std::vector<Token> tokenize(const QString& sql)
{
    std::vector<Token> tokens;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    const auto quoted = [&](QChar close, Token::Kind kind) {
        QString text;
        const qsizetype start = i;
        ++i;
        while (i < n) {
            if (sql[i] == close) {
                if (close != u']' && i + 1 < n && sql[i + 1] == close) {
                    text += close;
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            text += sql[i++];
        }
        tokens.push_back({kind, text, start, i});
    };
    while (i < n) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            const qsizetype end = sql.indexOf(u'\n', i);
            i = end < 0 ? n : end + 1;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == u'\'') {
            quoted(u'\'', Token::String);
        } else if (c == u'"' || c == u'`') {
            quoted(c, Token::Name);
        } else if (c == u'[') {
            quoted(u']', Token::Name);
        } else if (c.isLetterOrNumber() || c == u'_' || c == u'$' || c.unicode() > 127) {
            const qsizetype start = i;
            while (i < n && (sql[i].isLetterOrNumber() || sql[i] == u'_' || sql[i] == u'$' || sql[i].unicode() > 127))
                ++i;
            tokens.push_back({Token::Word, sql.mid(start, i - start), start, i});
        } else {
            tokens.push_back({Token::Punct, QString(c), i, i + 1});
            ++i;
        }
    }
    return tokens;
}

bool is_word(const Token& t, const char* word)
{
    return t.kind == Token::Word && ascii_equals_ci(t.text, QLatin1String(word));
}

bool is_punct(const Token& t, char16_t c)
{
    return t.kind == Token::Punct && t.text.size() == 1 && t.text[0] == c;
}

bool is_name(const Token& t)
{
    return t.kind == Token::Word || t.kind == Token::Name;
}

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
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (is_word(tokens[i], "BEGIN") || is_word(tokens[i], "WHEN"))
            break;
        if (!is_word(tokens[i], "UPDATE") || !is_word(tokens[i + 1], "OF"))
            continue;
        for (size_t j = i + 2; j < tokens.size() && !is_word(tokens[j], "ON"); ++j) {
            if (tokens[j].kind == Token::Word || tokens[j].kind == Token::Name)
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

}  // namespace sql_text
