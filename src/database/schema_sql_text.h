#pragma once
// A plain tokenizer for the SQL text SQLite keeps for tables and triggers, and a few
// scans over its tokens.
#include <QString>
#include <QStringList>
#include <vector>

namespace sql_text {

struct Token {
    enum Kind { Word, Name, String, Punct } kind;
    QString text;  // a quoted name without its quotes
    qsizetype start = 0;
    qsizetype end = 0;  // one past the last character
};

// A plain SQL tokenizer: words, quoted names ("x", `x`, [x]), string literals and single
// punctuation characters; comments and white space are dropped.
std::vector<Token> tokenize(const QString& sql);

bool is_word(const Token& t, const char* word);
bool is_punct(const Token& t, char16_t c);
// A word or a quoted name.
bool is_name(const Token& t);

// Index of the token closing the parenthesis at `open`, or tokens.size().
size_t closing(const std::vector<Token>& tokens, size_t open);

// The columns of "UPDATE OF a, b" in a trigger's head (before its body).
QStringList update_of_columns(const QString& trigger_sql);

// True when one of the names in the text is `name` (ASCII letter case ignored).
bool mentions(const QString& sql, const QString& name);

}  // namespace sql_text
