#pragma once
#include <QString>
#include <QStringView>
#include <vector>

// The one tokenizer of SQL text. Every scanner of the program that has to know where a
// literal, a quoted name or a comment begins and ends (statement splitting, parameter
// scan, keyword detection, the saved-query rewrite, colouring, text analysis, the
// criterion language) goes through it, so that all of them agree on quoting.
//
// It follows SQLite's own tokenizer:
//  - white space is " ", "\t", "\n", "\f" and "\r" (nothing else: a no-break space is a
//    word character for SQLite too);
//  - a word (identifier or keyword) begins with an ASCII letter, "_" or any character
//    beyond ASCII and goes on with those, ASCII digits and "$" ("SELECTä", "schül" and
//    "a$b" are one word each); keywords are not told apart from names;
//  - '…' is a string literal, "…" and `…` are quoted names (a doubled quote inside stands
//    for itself), […] is a quoted name that ends at the first "]";
//  - X'…' (either case) is a blob literal, which ends at the next "'";
//  - "--" runs to the end of the line (the line break is not part of it), "/*" to "*/"
//    (a "/*" that ends the text is the operators "/" and "*");
//  - a number is digits with an optional fraction and exponent, ".5", or hex "0x1F"
//    (letters after hex digits are a word of their own: "0x1Fg" is 0x1F and g);
//  - a parameter is "?" with optional digits, or ":", "@", "#" or "$" directly followed
//    by word characters, digits included (":1", ":1$a" and the ":30" of 10:30 are one
//    parameter each, as SQLite binds them), with "::" inside and a final "(…)" allowed
//    ("$a(b c)" is the refused token "$a(b", then c and ")");
//  - "||", "<=", ">=", "<>", "!=", "==", "<<", ">>", "->" and "->>" are one operator each;
//    every other character is an operator of its own, ";" is a token kind of its own.
//
// Tokens cover the text without gaps: their starts and lengths are UTF-16 offsets into
// the text that was given, and the concatenation of all tokens is the text.
namespace sql_lexer {

enum class Kind : unsigned char {
    Whitespace,
    LineComment,
    BlockComment,
    String,      // '…'
    QuotedName,  // "…", `…` or […]
    Word,
    Number,
    Blob,        // X'…'
    Parameter,
    Operator,
    Semicolon,
};

struct Token {
    Kind kind = Kind::Whitespace;
    qsizetype start = 0;
    qsizetype length = 0;
    // False when the text ended inside the token: a string, quoted name, blob or block
    // comment without its closing mark. True otherwise.
    bool terminated = true;
    // A token that SQLite reads as one unrecognised token although the text goes on after
    // it: a decimal number that letters follow directly ("1abc"), a parameter whose "(…"
    // has no ")" ("$a(b c)") or that has no name ("$::"), a blob of other than pairs of hex
    // digits (X'1', X'zz').
    bool refused = false;

    qsizetype end() const { return start + length; }
    QStringView text(QStringView sql) const { return sql.mid(start, length); }
};

// Where a text begins, for a text that continues an earlier one (a highlighter's line
// after a line that ended inside a block comment or a quoted run). The first token then
// continues that construct and has its kind.
enum class State : unsigned char {
    Normal,
    InBlockComment,
    InString,
    InDoubleQuoted,
    InBackquoted,
    InBracketed,
    InBlob,
};

// Reads the tokens of a text one after the other, without allocating. The text must
// outlive the lexer.
class Lexer {
public:
    explicit Lexer(QStringView text, State start = State::Normal);
    // The next token; false at the end of the text.
    bool next(Token& token);
    // The state at the end of what was read so far: the construct an unterminated last
    // token left open, or Normal.
    State state() const { return _state; }

private:
    void _read_quoted(Token& token, QChar close, bool doubling);
    // A quoted run (string, quoted name, blob) whose opening mark is `mark_length` long.
    void _open_quoted(Token& token, Kind kind, qsizetype mark_length, QChar close, bool doubling, State open_state);
    // A block comment whose text after "/*" starts at `from`.
    void _read_block_comment(Token& token, qsizetype from);
    // The rest of a construct that the text before left open.
    void _resume(Token& token, State left_open);
    QStringView _text;
    qsizetype _pos = 0;
    State _state = State::Normal;
};

// All tokens of a text.
std::vector<Token> tokenize(QStringView text, State start = State::Normal);

// White space or a comment (terminated or not).
inline bool is_trivia(Kind kind)
{
    return kind == Kind::Whitespace || kind == Kind::LineComment || kind == Kind::BlockComment;
}

// The value a string literal or quoted name stands for: the text between its quotes with
// each doubled quote read as one ("a""b" gives a"b, [x] gives x, 'it''s' gives it's). An
// unterminated token gives what stands after its opening quote.
QString unquote(QStringView token_text);

// Whether a character can continue a word (see above).
bool is_word_char(QChar c);

}  // namespace sql_lexer
