#include "database/sql_utils.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <sqlite3.h>
#include <vector>

#include "database/connection_detail.h"
#include "database/connection_safety.h"
#include "database/prepared_statement.h"
#include "database/scratch_connection.h"
#include "database/sql_lexer.h"
#include "database/sql_table_names.h"

namespace {

// ASCII only, unlike the lexer's words, which also take every character beyond ASCII.
bool is_ascii_letter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

bool is_ascii_digit(QChar c)
{
    const char16_t u = c.unicode();
    return u >= '0' && u <= '9';
}

// Code point at i (surrogate pairs joined) and its length in UTF-16 units.
char32_t code_point_at(QStringView text, qsizetype i, qsizetype* units)
{
    // A high surrogate without a following low surrogate, or a lone low surrogate, yields its own
    // UTF-16 value with length 1.
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    *units = 1;
    return c.unicode();
}

// A letter of any alphabet or "_" at i; *units gets its length.
bool letter_or_underscore_at(QStringView text, qsizetype i, qsizetype* units)
{
    const char32_t cp = code_point_at(text, i, units);
    // Tested on the whole code point, so letters outside the Basic Multilingual Plane count;
    // digits do not.
    return cp == U'_' || QChar::isLetter(cp);
}

// A letter, digit or "_" of any alphabet at i; *units gets its length.
bool word_char_at(QStringView text, qsizetype i, qsizetype* units)
{
    const char32_t cp = code_point_at(text, i, units);
    return cp == U'_' || QChar::isLetterOrNumber(cp);
}

// End of a run of word characters (any alphabet) starting at i.
qsizetype word_run_end(QStringView text, qsizetype i)
{
    // Each call sets units before i moves by it, so a surrogate pair advances i by 2. "$" ends the
    // run, so for "a$b" it stops after a, although the lexer reads "a$b" as one word.
    qsizetype units = 0;
    while (i < text.size() && word_char_at(text, i, &units))
        i += units;
    return i;
}

using sql_lexer::Kind;
using sql_lexer::Lexer;
using sql_lexer::Token;

// The filler of the layer: white space and comments, but not a block comment that the
// text ends inside of.
bool is_filler(const Token& t)
{
    return sql_lexer::is_trivia(t.kind) && (t.kind != Kind::BlockComment || t.terminated);
}

// The first token after the leading filler; false when the text is all filler.
bool first_code_token(QStringView text, Token* token)
{
    Lexer lexer(text);
    while (lexer.next(*token)) {
        if (!is_filler(*token))
            return true;
    }
    return false;
}

// The statement that EXPLAIN or EXPLAIN QUERY PLAN stands in front of, or the text
// itself. SQLite applies a PRAGMA's setting while it compiles it, so
// "EXPLAIN PRAGMA foreign_keys = ON" writes just as the bare PRAGMA does.
QString explained_statement(const QString& statement)
{
    const QStringView text(statement);
    Lexer lexer(text);
    Token t;
    // Leaves t on the next token that is not filler.
    auto next_code = [&]() {
        while (lexer.next(t)) {
            if (!is_filler(t))
                return true;
        }
        return false;
    };
    auto is_word = [&](const char* word) {
        return t.kind == Kind::Word && ascii_equals_ci(t.text(text).toString(), QLatin1String(word));
    };
    // A statement without a leading EXPLAIN comes back whole, so callers can pass any statement.
    if (!next_code() || !is_word("EXPLAIN"))
        return statement;
    if (!next_code())
        return QString();
    qsizetype target = t.start;
    if (is_word("QUERY")) {
        if (next_code() && is_word("PLAN")) {
            target = next_code() ? t.start : statement.size();
        }
    }
    return statement.mid(target);
}

// The statement-completeness test of SQLite (the state machine of sqlite3_complete) fed
// with our tokens: true when a ";" ends the statement, also after a CREATE TRIGGER body.
// The word is `upper` (ASCII letters) in any letter case.
bool word_is(QStringView word, const char* upper)
{
    // Only a–z of the word are folded, and upper must be uppercase ASCII. Lengths must match, so
    // "CREATED" is not "CREATE".
    qsizetype i = 0;
    for (; upper[i]; ++i) {
        if (i >= word.size())
            return false;
        char16_t c = word[i].unicode();
        if (c >= 'a' && c <= 'z')
            c = char16_t(c - 32);
        if (c != char16_t(upper[i]))
            return false;
    }
    return i == word.size();
}

// Its state carries across feed calls, so each text needs its own tracker, fed every token in
// order, trivia included.
class CompletenessTracker {
public:
    // Feeds a token; true when it is a ";" that completes a statement.
    bool feed(QStringView text, const Token& t)
    {
        // The token classes are the column indices of trans. The rows are states 0 to 7, and state
        // 1 (START) is where a completing ";" leads.
        enum { SEMI, WS, OTHER, EXPLAIN, CREATE, TEMP, TRIGGER, END };
        static constexpr unsigned char trans[8][8] = {
            /*            SEMI WS OTHER EXPLAIN CREATE TEMP TRIGGER END */
            /* INVALID */ {1, 0, 2, 3, 4, 2, 2, 2},
            /* START   */ {1, 1, 2, 3, 4, 2, 2, 2},
            /* NORMAL  */ {1, 2, 2, 2, 2, 2, 2, 2},
            /* EXPLAIN */ {1, 3, 3, 2, 4, 2, 2, 2},
            /* CREATE  */ {1, 4, 2, 2, 2, 4, 5, 2},
            /* TRIGGER */ {6, 5, 5, 5, 5, 5, 5, 5},
            /* SEMI    */ {6, 6, 5, 5, 5, 5, 5, 7},
            /* END     */ {1, 7, 5, 5, 5, 5, 5, 5},
        };
        // Strings, numbers, operators, parameters and unlisted words all count as OTHER.
        int token = OTHER;
        if (t.kind == Kind::Semicolon) {
            token = SEMI;
        } else if (sql_lexer::is_trivia(t.kind)) {
            token = WS;
        } else if (t.kind == Kind::Word) {
            // Compared in place: a script has a word token in every few characters.
            const QStringView word = t.text(text);
            if (word_is(word, "CREATE"))
                token = CREATE;
            else if (word_is(word, "TRIGGER"))
                token = TRIGGER;
            else if (word_is(word, "TEMP") || word_is(word, "TEMPORARY"))
                token = TEMP;
            else if (word_is(word, "END"))
                token = END;
            else if (word_is(word, "EXPLAIN"))
                token = EXPLAIN;
        }
        // Trace for "CREATE TRIGGER t AFTER … BEGIN x; END;" from START: CREATE gives 4, TRIGGER
        // 5, the inner ";" 6, END 7, and the final ";" 1. Only that last one completes. "CREATE
        // TEMP TRIGGER" stays at 4 over TEMP.
        _state = trans[_state][token];
        return token == SEMI && _state == 1;
    }

private:
    int _state = 0;
};

// sqlite3_complete on the tokens: the text ends with a ";" that completes a statement,
// followed by nothing but filler.
bool is_complete_text(QStringView text)
{
    CompletenessTracker tracker;
    Lexer lexer(text);
    Token t;
    bool complete = false;
    while (lexer.next(t)) {
        // An open string, quoted name, blob or block comment makes the text incomplete at once.
        if (!t.terminated)
            return false;
        const bool cut = tracker.feed(text, t);
        // complete holds only while nothing but whitespace or comments follows the last completing
        // ";". Code after it clears the flag.
        if (cut)
            complete = true;
        else if (!sql_lexer::is_trivia(t.kind))
            complete = false;
    }
    return complete;
}

// Raised by split_sql_statements when code follows the last completing ";".
const QString INCOMPLETE_LAST_STATEMENT =
    QStringLiteral("Das letzte SQL-Statement ist unvollständig oder endet nicht mit einem Semikolon.");

}  // namespace

bool ascii_starts_with_ci(const QString& text, const QString& prefix)
{
    // A prefix longer than the text fails before any comparison.
    if (prefix.size() > text.size())
        return false;
    return ascii_equals_ci(text.left(prefix.size()), prefix);
}

// Only A–Z are folded, so "Ä" and "ä" differ, as in SQLite's comparison of names.
bool ascii_equals_ci(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x >= 'A' && x <= 'Z')
            x = char16_t(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = char16_t(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// Changes only A–Z and keeps the length, so offsets stay valid.
QString ascii_lower(const QString& s)
{
    QString out = s;
    for (QChar& c : out) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(char16_t(c.unicode() + 32));
    }
    return out;
}

// Changes only a–z and keeps the length.
QString ascii_upper(const QString& s)
{
    QString out = s;
    for (QChar& c : out) {
        if (c.unicode() >= 'a' && c.unicode() <= 'z')
            c = QChar(char16_t(c.unicode() - 32));
    }
    return out;
}

// The prefix test ignores ASCII case, so "SQLITE_x" is reserved.
bool is_reserved_name(const QString& name)
{
    for (const QString& prefix : {INTERNAL_TABLE_PREFIX, INTERNAL_VIEW_PREFIX, QStringLiteral("sqlite_")})
        if (ascii_starts_with_ci(name, prefix)) return true;
    return false;
}

// Unlike is_reserved_name, this test is case-sensitive: "SQLITE_x" is reserved but not internal.
bool is_internal_object(const QString& name)
{
    if (name.isEmpty())
        return false;
    return name.startsWith(INTERNAL_TABLE_PREFIX) || name.startsWith(INTERNAL_VIEW_PREFIX)
        || name.startsWith(QStringLiteral("sqlite_"));
}

// Each " is doubled and the whole is wrapped, so a"b becomes "a""b".
QString quote_identifier(const QString& name)
{
    QString inner = name;
    inner.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// ASCII letters, "_" and U+00C0–U+024F pass anywhere, and ASCII digits everywhere except first. So
// "1a" and "a-b" fail, while "Straße_2" passes.
bool validate_identifier(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const char16_t u = c.unicode();
        const bool head = is_ascii_letter(c) || c == u'_' || (u >= 0x00C0 && u <= 0x024F);
        if (head)
            continue;
        if (i > 0 && is_ascii_digit(c))
            continue;
        return false;
    }
    return true;
}

QStringList split_sql_statements(const QString& script)
{
    return split_sql_statements(script, nullptr);
}

// has_parameter may be null. It is cleared first, then set by any parameter token, including one
// in a trailing incomplete part before the throw.
QStringList split_sql_statements(const QString& script, bool* has_parameter)
{
    QStringList statements;
    const QStringView text(script);
    CompletenessTracker tracker;
    Lexer lexer(text);
    Token t;
    qsizetype start = 0;
    if (has_parameter)
        *has_parameter = false;
    while (lexer.next(t)) {
        if (has_parameter && t.kind == Kind::Parameter)
            *has_parameter = true;
        if (!tracker.feed(text, t))
            continue;
        // A piece runs from the end of the previous completing ";" up to and including this one,
        // and keeps its leading comments.
        const QString piece = script.mid(start, t.end() - start).trimmed();
        if (leading_filler_length(piece) != piece.size())
            statements.append(piece);
        start = t.end();
    }
    // Only filler may follow the last completing ";". "SELECT 1; SELECT 2" throws because the
    // second statement lacks its ";".
    const QString rest = script.mid(start).trimmed();
    if (leading_filler_length(rest) != rest.size())
        throw ValueError(INCOMPLETE_LAST_STATEMENT);
    return statements;
}

bool contains_sql_parameter(const QString& sql)
{
    Lexer lexer(sql);
    Token t;
    while (lexer.next(t)) {
        if (t.kind == Kind::Parameter)
            return true;
    }
    return false;
}

// Gives the offset where code starts. That is the full size for an all-filler text, and an
// unterminated block comment counts as code.
qsizetype leading_filler_length(const QString& sql)
{
    Lexer lexer(sql);
    Token t;
    qsizetype end = 0;
    while (lexer.next(t) && is_filler(t))
        end = t.end();
    return end;
}

// The first code token must be a word, and only its leading ASCII letters are kept, upper-cased:
// "select" gives "SELECT", "SELECTä" also gives "SELECT". A statement opening with "(" or a string
// gives the empty string.
QString _statement_keyword(const QString& statement)
{
    const QStringView text(statement);
    Token t;
    if (!first_code_token(text, &t) || t.kind != Kind::Word)
        return QString();
    qsizetype end = t.start;
    while (end < t.end() && is_ascii_letter(text[end]))
        ++end;
    QString keyword(end - t.start, Qt::Uninitialized);
    for (qsizetype i = 0; i < keyword.size(); ++i) {
        const char16_t c = text[t.start + i].unicode();
        keyword[i] = QChar(c >= 'a' && c <= 'z' ? char16_t(c - 32) : c);
    }
    return keyword;
}

bool _pragma_is_readonly(const QString& statement)
{
    // Comments count as white space between every two tokens, so that
    // "PRAGMA user_version /* c */ = 7" is seen as the write it is.
    const QStringView text(statement);
    Lexer lexer(text);
    Token t;
    // Records whether the last read produced a token, so every predicate below fails at the end of
    // the text.
    bool have = false;
    auto next_code = [&]() {
        while ((have = lexer.next(t))) {
            if (!is_filler(t))
                return true;
        }
        return false;
    };
    // An identifier of the PRAGMA form: an ASCII letter or "_", then word characters.
    auto identifier = [&]() {
        if (!have || t.kind != Kind::Word)
            return false;
        const QChar first = text[t.start];
        if (!(is_ascii_letter(first) || first == u'_'))
            return false;
        return word_run_end(text, t.start) == t.end();
    };
    auto is_operator = [&](QChar c) { return have && t.kind == Kind::Operator && t.length == 1 && text[t.start] == c; };

    next_code();
    if (have && t.kind == Kind::Word && ascii_equals_ci(t.text(text).toString(), QStringLiteral("PRAGMA")))
        next_code();
    if (!identifier())
        return false;
    QString name = t.text(text).toString();
    next_code();
    if (is_operator(u'.')) {
        next_code();
        if (!identifier())
            return false;
        name = t.text(text).toString();
        next_code();
    }
    name = ascii_lower(name);

    const bool introspection = sql_utils_detail::PRAGMA_INTROSPECTION.contains(name);
    // Any assignment is a write, even for an introspection name. A call form reads only for
    // introspection names. A bare name reads if it is in either list, and an unknown name counts
    // as a write.
    if (is_operator(u'='))
        return false;
    if (is_operator(u'('))
        return introspection;
    return introspection || sql_utils_detail::PRAGMA_SCALAR_READ.contains(name);
}

bool is_writing_pragma(const QString& statement)
{
    const QString target = explained_statement(statement);
    return _statement_keyword(target) == QLatin1String("PRAGMA") && !_pragma_is_readonly(target);
}

void _validate_script_commands(const QStringList& statements, qsizetype* refused)
{
    QStringList unsafe;
    // Only a PRAGMA, bare or behind EXPLAIN, can be a writing PRAGMA.
    std::vector<qsizetype> pragma_candidates;
    for (qsizetype i = 0; i < statements.size(); ++i) {
        const QString keyword = _statement_keyword(statements[i]);
        if (sql_utils_detail::UNSAFE_SCRIPT_COMMANDS.contains(keyword)) {
            if (unsafe.isEmpty() && refused)
                *refused = i;
            if (!unsafe.contains(keyword))
                unsafe.append(keyword);
        }
        if (keyword == QLatin1String("PRAGMA") || keyword == QLatin1String("EXPLAIN"))
            pragma_candidates.push_back(i);
    }
    if (!unsafe.isEmpty()) {
        std::sort(unsafe.begin(), unsafe.end());
        throw DatabaseError(QStringLiteral("Skript-Modus unterstützt %1 aus Sicherheitsgründen nicht – bitte einzeln ausführen.")
                                .arg(unsafe.join(QStringLiteral(", "))));
    }
    for (const qsizetype i : pragma_candidates) {
        if (is_writing_pragma(statements[i])) {
            if (refused)
                *refused = i;
            throw DatabaseError(QStringLiteral(
                "Skript-Modus erlaubt nur lesende PRAGMA-Abfragen (z. B. PRAGMA table_info). "
                "Schreibende PRAGMA-Anweisungen sind gesperrt."));
        }
    }
}

void refuse_nul_character(const QString& sql)
{
    // The line is one plus the count of "\n" before the first NUL, so a NUL on the third line
    // gives "Zeile 3: ".
    const qsizetype at = sql.indexOf(QChar(0));
    if (at >= 0)
        throw DatabaseError(QStringLiteral("Zeile %1: ").arg(QStringView(sql).left(at).count(u'\n') + 1)
                            + NUL_CHARACTER_TEXT);
}

void validate_sql_file_commands(const QString& sql)
{
    refuse_nul_character(sql);
    const QString keyword = _statement_keyword(sql);
    if (sql_utils_detail::UNSAFE_SCRIPT_COMMANDS.contains(keyword))
        throw DatabaseError(QStringLiteral("%1 ist in Kalvento aus Sicherheitsgründen gesperrt, weil der Befehl "
                                           "externe Datenbankdateien verändern kann.")
                                .arg(keyword));
    if (is_writing_pragma(sql))
        throw DatabaseError(QStringLiteral("Nur lesende PRAGMA-Abfragen sind erlaubt (z. B. PRAGMA table_info). "
                                           "Schreibende PRAGMA-Anweisungen sind in Kalvento gesperrt."));
}

QString normalize_single_select(const QString& sql)
{
    QString text = sql.trimmed();
    if (text.isEmpty())
        throw DatabaseError(QStringLiteral("Die Abfrage ist leer."));
    // The added ";" goes on a line of its own so that a trailing "--" comment cannot swallow it:
    // "SELECT 1 -- x" becomes "SELECT 1 -- x\n;".
    if (!is_complete_text(text))
        text += QStringLiteral("\n;");
    QStringList statements;
    // A split failure is rethrown as DatabaseError so callers handle a single error type.
    try {
        statements = split_sql_statements(text);
    } catch (const ValueError& e) {
        throw DatabaseError(e.message());
    }
    if (statements.size() != 1)
        throw DatabaseError(QStringLiteral("Als Ansicht oder Tabelle kann nur genau eine SELECT-Abfrage gespeichert werden."));
    QString statement = statements.front().trimmed();
    // Removes the completing ";" and then trailing whitespace; comments before the ";" stay in the
    // statement.
    if (statement.endsWith(u';'))
        statement.chop(1);
    while (!statement.isEmpty() && statement.back().isSpace())
        statement.chop(1);

    const QString keyword = _statement_keyword(statement);
    if (keyword != QLatin1String("SELECT") && keyword != QLatin1String("WITH"))
        throw DatabaseError(QStringLiteral("Als Ansicht oder Tabelle kann nur eine SELECT-Abfrage gespeichert werden."));

    // The check runs in a fresh in-memory database, so creating the view changes no user database.
    ScratchConnection check;
    if (const int rc = check.open_memory(); rc != SQLITE_OK)
        throw DatabaseError(QStringLiteral("Ungültige SELECT-Abfrage: ")
                            + connection_detail::sqlite_failure(check.handle(), rc).message());
    // Compiling the statement as the body of CREATE VIEW makes SQLite accept it only as a single
    // query.
    const QByteArray create = (QStringLiteral("CREATE VIEW ") + quote_identifier(QStringLiteral("__kalvento_select_check"))
                               + QStringLiteral(" AS ") + statement)
                                  .toUtf8();
    PreparedStatement view;
    int status = view.prepare(check.handle(), create);
    // If prepare yields no statement, step is skipped. SQLITE_DONE from step counts as success.
    if (status == SQLITE_OK && !view.is_empty())
        status = view.step();
    if (status != SQLITE_OK && status != SQLITE_DONE)
        throw DatabaseError(QStringLiteral("Ungültige SELECT-Abfrage: ") + view.message());
    return statement;
}

namespace {

// The saved-query names by the form in which code may use them. Dotted: a letter of any
// alphabet or "_", then letters, digits and "_" of any alphabet, looked up in lower case.
// Bare: one word, looked up in ASCII lower case as SQLite compares names, unless a table
// or view takes the name. The first of the catalog's order wins.
struct AliasForms {
    // Both map a lookup key to the view name.
    QHash<QString, QString> dotted;
    QHash<QString, QString> bare;
};

// An entry with an empty view marks the name of a table or view. Such names are gathered and
// removed from bare at the end, whatever their order, but they do not affect dotted.
AliasForms alias_forms(const std::vector<std::pair<QString, QString>>& aliases)
{
    AliasForms forms;
    QSet<QString> taken;
    for (const auto& [name, view] : aliases) {
        if (view.isEmpty()) {
            taken.insert(ascii_lower(name));
            continue;
        }
        const QStringView v(name);
        qsizetype units = 0;
        // Dotted needs the whole name to be one run that starts with a letter or "_". Its key is
        // lowered in full Unicode, unlike the ASCII-folded bare key.
        if (v.isEmpty() || !letter_or_underscore_at(v, 0, &units) || word_run_end(v, units) != v.size())
            continue;
        if (!forms.dotted.contains(name.toLower()))
            forms.dotted.insert(name.toLower(), view);
        const std::vector<Token> word = sql_lexer::tokenize(v);
        // Bare needs the lexer to read the name as a single word token.
        if (word.size() == 1 && word[0].kind == Kind::Word && !forms.bare.contains(ascii_lower(name)))
            forms.bare.insert(ascii_lower(name), view);
    }
    for (const QString& name : taken)
        forms.bare.remove(name);
    return forms;
}

}  // namespace

QString _rewrite_view_aliases(const QString& sql, const std::vector<std::pair<QString, QString>>& aliases)
{
    // With no aliases the text is returned unchanged and is not even tokenized.
    if (aliases.empty())
        return sql;
    const AliasForms forms = alias_forms(aliases);
    const QHash<QString, QString>& dotted = forms.dotted;
    const QHash<QString, QString>& bare = forms.bare;

    const QStringView text(sql);
    const std::vector<Token> tokens = sql_lexer::tokenize(text);
    // Only a text that holds a bare name somewhere needs its table places read.
    sql_table_names::TableNames table_names;
    // A case-insensitive substring test that only decides whether the table places are read; a
    // miss leaves tables empty, so no bare replacement happens.
    if (std::any_of(bare.keyBegin(), bare.keyEnd(), [&](const QString& key) { return sql.contains(key, Qt::CaseInsensitive); }))
        table_names = sql_table_names::table_names(text, tokens);
    auto next_table = table_names.tables.cbegin();
    QString out;
    qsizetype copied = 0;
    // out stays null until the first replacement, and copied is the offset up to which the text is
    // already in out.
    auto replace = [&](qsizetype from, qsizetype to, const QString& with) {
        if (out.isNull())
            out.reserve(sql.size() + 16);
        out += text.mid(copied, from - copied);
        out += with;
        copied = to;
    };
    // The dotted form at token i: replaced, and true.
    const size_t n = tokens.size();
    auto dotted_at = [&](size_t i) {
        // Two tokens must follow. Trivia tokens are in the list too, so "name . col" with spaces
        // does not match.
        if (dotted.isEmpty() || i + 2 >= n)
            return false;
        const Token& t = tokens[i];
        const Token& dot = tokens[i + 1];
        const Token& tail = tokens[i + 2];
        if (dot.kind != Kind::Operator || dot.length != 1 || text[dot.start] != u'.')
            return false;
        const bool star = tail.kind == Kind::Operator && tail.length == 1 && text[tail.start] == u'*';
        if (!star && tail.kind != Kind::Word)
            return false;
        const auto found = dotted.constFind(t.text(text).toString().toLower());
        if (found == dotted.constEnd())
            return false;
        const QString column = star ? QStringLiteral("*") : quote_identifier(tail.text(text).toString());
        // With the alias ("sales", "v1"), "Sales.total" becomes "v1"."total" and "sales.*" becomes
        // "v1".*.
        replace(t.start, tail.end(), quote_identifier(found.value()) + QLatin1Char('.') + column);
        return true;
    };
    for (size_t i = 0; i < n; ++i) {
        const Token& t = tokens[i];
        // Only terminated double-quoted names are rewritten. They must equal an alias exactly,
        // case included, and the first match in the list wins.
        if (t.kind == Kind::QuotedName && t.terminated && text[t.start] == u'"') {
            const QString name = sql_lexer::unquote(t.text(text));
            for (const auto& [alias, view] : aliases) {
                if (alias == name && !view.isEmpty()) {
                    replace(t.start, t.end(), quote_identifier(view));
                    break;
                }
            }
        } else if (t.kind == Kind::Word) {
            if (dotted_at(i)) {
                // Skips the dot and the column so the column word is not read as a bare name.
                i += 2;
                continue;
            }
            // tables ascends because Reader records them in token order, so one forward pass of
            // the iterator suffices.
            while (next_table != table_names.tables.cend() && *next_table < i)
                ++next_table;
            if (next_table == table_names.tables.cend() || *next_table != i)
                continue;
            const QString key = ascii_lower(t.text(text).toString());
            const auto found = bare.constFind(key);
            // A common table expression of the same name hides the saved query.
            if (found != bare.constEnd() && !table_names.with_names.contains(key))
                replace(t.start, t.end(), quote_identifier(found.value()));
        }
    }
    if (out.isNull())
        return sql;
    out += text.mid(copied);
    return out;
}

// Collects names the text might use as saved queries: each double-quoted name, unquoted, and each
// word directly followed by ".", both in text order, then the words at table places. Duplicates
// are dropped by full-Unicode lower case, and the first spelling is kept.
QStringList _view_alias_candidates(const QString& sql)
{
    const QStringView text(sql);
    const std::vector<Token> tokens = sql_lexer::tokenize(text);
    QStringList names;
    QSet<QString> seen;
    auto add = [&](const QString& name) {
        if (!seen.contains(name.toLower())) {
            seen.insert(name.toLower());
            names.append(name);
        }
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind == Kind::QuotedName && t.terminated && text[t.start] == u'"')
            add(sql_lexer::unquote(t.text(text)));
        else if (t.kind == Kind::Word && i + 1 < tokens.size() && tokens[i + 1].kind == Kind::Operator
                 && tokens[i + 1].length == 1 && text[tokens[i + 1].start] == u'.')
            add(t.text(text).toString());
    }
    for (const size_t i : sql_table_names::table_names(text, tokens).tables)
        add(tokens[i].text(text).toString());
    return names;
}
