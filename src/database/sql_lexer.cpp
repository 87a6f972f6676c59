#include "database/sql_lexer.h"

#include <algorithm>

namespace sql_lexer {

namespace {

bool is_space(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\f' || u == '\r';
}

bool is_ascii_letter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

bool is_digit(QChar c)
{
    const char16_t u = c.unicode();
    return u >= '0' && u <= '9';
}

bool is_hex_digit(QChar c)
{
    const char16_t u = c.unicode();
    return is_digit(c) || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// The content of a blob literal as SQLite takes it: pairs of hex digits.
bool is_hex_pairs(QStringView text)
{
    return text.size() % 2 == 0 && std::all_of(text.begin(), text.end(), is_hex_digit);
}

bool is_word_start(QChar c)
{
    return is_ascii_letter(c) || c == u'_' || c.unicode() >= 0x80;
}

// SQLite's white space test (sqlite3Isspace), which also counts "\v"; it ends the "(…" of a
// named parameter.
bool is_c_space(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || (u >= '\t' && u <= '\r');
}

// A named parameter whose mark (":", "@", "#" or "$") stands before `i`, read as SQLite
// reads it: word characters (digits too, so ":1" and ":1$a" are parameters), "::" inside
// and one "(…)" at the end (Tcl's forms).
struct ParameterEnd {
    qsizetype end;  // equal to `i` when nothing after the mark belongs to it
    bool valid;     // false: SQLite refuses the run as one unrecognised token
};

ParameterEnd parameter_end(QStringView text, qsizetype i)
{
    const qsizetype n = text.size();
    bool named = false;
    while (i < n) {
        const QChar c = text[i];
        if (is_word_start(c) || is_digit(c) || c == u'$') {
            named = true;
            ++i;
        } else if (c == u'(' && named) {
            qsizetype j = i + 1;
            while (j < n && !is_c_space(text[j]) && text[j] != u')')
                ++j;
            // Without its ")" the "(…" up to the blank belongs to the refused token.
            return j < n && text[j] == u')' ? ParameterEnd{j + 1, true} : ParameterEnd{j, false};
        } else if (c == u':' && i + 1 < n && text[i + 1] == u':') {
            i += 2;
        } else {
            break;
        }
    }
    return {i, named};
}

qsizetype word_end(QStringView text, qsizetype i)
{
    while (i < text.size() && is_word_char(text[i]))
        ++i;
    return i;
}

qsizetype digits_end(QStringView text, qsizetype i)
{
    while (i < text.size() && is_digit(text[i]))
        ++i;
    return i;
}

// Fraction and exponent after the integer digits (or after a leading "." with digits).
qsizetype decimal_tail_end(QStringView text, qsizetype i)
{
    const qsizetype n = text.size();
    if (i < n && text[i] == u'.')
        i = digits_end(text, i + 1);
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < n && (text[j] == u'+' || text[j] == u'-'))
            ++j;
        if (j < n && is_digit(text[j]))
            i = digits_end(text, j);
    }
    return i;
}

// The end of the number at i (a digit, or "." before a digit): hex "0x…", or digits with
// fraction and exponent. Word characters right after a decimal number belong to the token,
// which SQLite then refuses ("1abc").
qsizetype number_end(QStringView text, qsizetype i, bool& refused)
{
    const qsizetype n = text.size();
    const QChar c = text[i];
    const QChar d = i + 1 < n ? text[i + 1] : QChar();
    if (c == u'0' && (d == u'x' || d == u'X') && i + 2 < n && is_hex_digit(text[i + 2])) {
        // Letters after the hex digits start a word of their own ("0x1Fg" is 0x1F with the
        // alias g).
        qsizetype end = i + 2;
        while (end < n && is_hex_digit(text[end]))
            ++end;
        return end;
    }
    qsizetype end = decimal_tail_end(text, c == u'.' ? i : digits_end(text, i));
    if (end < n && is_word_char(text[end])) {
        end = word_end(text, end);
        refused = true;
    }
    return end;
}

// Length of the operator at i: the two- and three-character ones, else 1.
qsizetype operator_length(QStringView text, qsizetype i)
{
    const QChar c = text[i];
    const QChar d = i + 1 < text.size() ? text[i + 1] : QChar();
    switch (c.unicode()) {
    case '|':
        return d == u'|' ? 2 : 1;
    case '<':
        return (d == u'=' || d == u'>' || d == u'<') ? 2 : 1;
    case '>':
        return (d == u'=' || d == u'>') ? 2 : 1;
    case '!':
    case '=':
        return d == u'=' ? 2 : 1;
    case '-':
        if (d == u'>')
            return (i + 2 < text.size() && text[i + 2] == u'>') ? 3 : 2;
        return 1;
    default:
        return 1;
    }
}

}  // namespace

bool is_word_char(QChar c)
{
    return is_word_start(c) || is_digit(c) || c == u'$';
}

Lexer::Lexer(QStringView text, State start) : _text(text), _state(start) {}

void Lexer::_read_quoted(Token& token, QChar close, bool doubling)
{
    const qsizetype n = _text.size();
    qsizetype i = _pos;
    token.terminated = false;
    while (i < n) {
        if (_text[i] == close) {
            if (doubling && i + 1 < n && _text[i + 1] == close) {
                i += 2;
                continue;
            }
            ++i;
            token.terminated = true;
            break;
        }
        ++i;
    }
    _pos = i;
    token.length = _pos - token.start;
}

void Lexer::_open_quoted(Token& token, Kind kind, qsizetype mark_length, QChar close, bool doubling, State open_state)
{
    token.kind = kind;
    _pos += mark_length;
    _read_quoted(token, close, doubling);
    if (!token.terminated)
        _state = open_state;
}

void Lexer::_read_block_comment(Token& token, qsizetype from)
{
    token.kind = Kind::BlockComment;
    const qsizetype close = _text.indexOf(u"*/", from);
    token.terminated = close >= 0;
    _pos = close >= 0 ? close + 2 : _text.size();
    if (!token.terminated)
        _state = State::InBlockComment;
}

void Lexer::_resume(Token& token, State left_open)
{
    if (left_open == State::InBlockComment) {
        _read_block_comment(token, _pos);
        return;
    }
    token.kind = left_open == State::InString  ? Kind::String
               : left_open == State::InBlob    ? Kind::Blob
                                               : Kind::QuotedName;
    const QChar close = left_open == State::InDoubleQuoted ? QChar(u'"')
                      : left_open == State::InBackquoted   ? QChar(u'`')
                      : left_open == State::InBracketed    ? QChar(u']')
                                                           : QChar(u'\'');
    const bool doubling = left_open != State::InBracketed && left_open != State::InBlob;
    _read_quoted(token, close, doubling);
    if (!token.terminated)
        _state = left_open;
}

bool Lexer::next(Token& token)
{
    const qsizetype n = _text.size();
    if (_pos >= n)
        return false;
    token = Token();
    token.start = _pos;

    // A construct left open by the text before this one.
    const State left_open = _state;
    _state = State::Normal;
    if (left_open != State::Normal) {
        _resume(token, left_open);
        token.length = _pos - token.start;
        return true;
    }

    const QChar c = _text[_pos];
    const QChar d = _pos + 1 < n ? _text[_pos + 1] : QChar();

    if (is_space(c)) {
        token.kind = Kind::Whitespace;
        qsizetype i = _pos + 1;
        while (i < n && is_space(_text[i]))
            ++i;
        _pos = i;
    } else if (c == u'-' && d == u'-') {
        token.kind = Kind::LineComment;
        const qsizetype nl = _text.indexOf(u'\n', _pos + 2);
        _pos = nl < 0 ? n : nl;
    } else if (c == u'/' && d == u'*' && _pos + 2 < n) {
        // Not at the very end of the text: there SQLite reads "/" and "*".
        _read_block_comment(token, _pos + 2);
    } else if (c == u'\'') {
        _open_quoted(token, Kind::String, 1, u'\'', true, State::InString);
    } else if (c == u'"') {
        _open_quoted(token, Kind::QuotedName, 1, u'"', true, State::InDoubleQuoted);
    } else if (c == u'`') {
        _open_quoted(token, Kind::QuotedName, 1, u'`', true, State::InBackquoted);
    } else if (c == u'[') {
        _open_quoted(token, Kind::QuotedName, 1, u']', false, State::InBracketed);
    } else if ((c == u'x' || c == u'X') && d == u'\'') {
        _open_quoted(token, Kind::Blob, 2, u'\'', false, State::InBlob);
        token.refused = token.terminated && !is_hex_pairs(_text.mid(token.start + 2, _pos - token.start - 3));
    } else if (is_digit(c) || (c == u'.' && is_digit(d))) {
        token.kind = Kind::Number;
        _pos = number_end(_text, _pos, token.refused);
    } else if (c == u'?') {
        token.kind = Kind::Parameter;
        _pos = digits_end(_text, _pos + 1);
    } else if ((c == u':' || c == u'@' || c == u'#' || c == u'$') && parameter_end(_text, _pos + 1).end > _pos + 1) {
        const ParameterEnd parameter = parameter_end(_text, _pos + 1);
        token.kind = Kind::Parameter;
        token.refused = !parameter.valid;
        _pos = parameter.end;
    } else if (is_word_start(c)) {
        token.kind = Kind::Word;
        _pos = word_end(_text, _pos + 1);
    } else if (c == u';') {
        token.kind = Kind::Semicolon;
        ++_pos;
    } else {
        token.kind = Kind::Operator;
        _pos += operator_length(_text, _pos);
    }
    token.length = _pos - token.start;
    return true;
}

std::vector<Token> tokenize(QStringView text, State start)
{
    std::vector<Token> tokens;
    tokens.reserve(static_cast<size_t>(text.size() / 4 + 1));
    Lexer lexer(text, start);
    Token token;
    while (lexer.next(token))
        tokens.push_back(token);
    return tokens;
}

QString unquote(QStringView token_text)
{
    if (token_text.isEmpty())
        return QString();
    const QChar open = token_text[0];
    QChar close;
    if (open == u'\'' || open == u'"' || open == u'`')
        close = open;
    else if (open == u'[')
        close = u']';
    else
        return token_text.toString();
    QStringView inner = token_text.mid(1);
    if (inner.endsWith(close)) {
        // Closed when the final quote is not the second half of a doubled one: the run
        // of closing characters at the end has odd length for a closed token.
        qsizetype run = 0;
        while (run < inner.size() && inner[inner.size() - 1 - run] == close)
            ++run;
        if (close == u']' || run % 2 == 1)
            inner.chop(1);
    }
    if (close == u']')
        return inner.toString();
    QString value;
    value.reserve(inner.size());
    for (qsizetype i = 0; i < inner.size(); ++i) {
        value.append(inner[i]);
        if (inner[i] == close && i + 1 < inner.size() && inner[i + 1] == close)
            ++i;
    }
    return value;
}

}  // namespace sql_lexer
