/*
 * Classifies SQL statements and reads their parameters through the lexer, so only tokens the lexer
 * marks as words or parameters count, never text inside strings or comments. _sql_action_keyword
 * looks past a leading WITH to the first writing keyword, and _statement_kind and
 * _script_statement_kind build on it. _preview_sql_for_action turns a simple UPDATE or DELETE into
 * a SELECT over the same table and WHERE, refusing shapes it cannot wrap. _action_target accepts
 * only what that preview accepts, then reads the table and the assigned column names from the
 * tokens.
 */
#include "sql_editor/sql_text_analysis.h"

#include <QRegularExpression>
#include <algorithm>

#include "database/errors.h"
#include "database/sql_lexer.h"
#include "database/sql_utils.h"
#include "database/sql_vocabulary.h"

namespace sql_detail {

const QStringList PREVIEW_ACTION_KEYWORDS = {"UPDATE", "DELETE"};
const QStringList STRUCTURE_KEYWORDS = {"ALTER", "DROP"};
const QStringList DDL_PREFIXES = {"CREATE TABLE", "DROP TABLE", "ALTER TABLE", "CREATE INDEX",
                                  "DROP INDEX",   "CREATE VIEW", "DROP VIEW"};

namespace {

QRegularExpression ci_regex(const QString& pattern)
{
    // DotMatchesEverything lets ".*" capture a WHERE clause that spans several lines.
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption
                                           | QRegularExpression::DotMatchesEverythingOption
                                           | QRegularExpression::UseUnicodePropertiesOption);
}

}  // namespace

namespace {
bool has_sql_word(const QString& sql, const QString& word)
{
    // Only Word tokens match, so the word inside a string literal or comment is not found.
    return _find_sql_keyword(sql, word) >= 0;
}

// The statement as the preview wraps it, read by the lexer: white space and comments at
// both ends and one final ";" dropped, every comment inside turned into a blank. A
// trailing "-- …" would otherwise swallow the closing parenthesis of the wrapping SELECT.
QString statement_for_preview(const QString& sql)
{
    const std::vector<sql_lexer::Token> tokens = sql_lexer::tokenize(sql);
    size_t begin = 0;
    size_t end = tokens.size();
    const auto drop_trailing_trivia = [&] {
        while (end > begin && sql_lexer::is_trivia(tokens[end - 1].kind)) --end;
    };
    while (begin < end && sql_lexer::is_trivia(tokens[begin].kind)) ++begin;
    drop_trailing_trivia();
    // Only one final semicolon is dropped: "DELETE FROM t;;" keeps one of them.
    if (end > begin && tokens[end - 1].kind == sql_lexer::Kind::Semicolon) {
        --end;
        drop_trailing_trivia();
    }
    QString text;
    for (size_t i = begin; i < end; ++i) {
        const sql_lexer::Token& token = tokens[i];
        if (token.kind == sql_lexer::Kind::LineComment || token.kind == sql_lexer::Kind::BlockComment)
            text += u' ';
        else
            text += token.text(sql);
    }
    return text;
}
}  // namespace

QString _strip_sql_comments_prefix(const QString& sql)
{
    return sql.mid(leading_filler_length(sql));
}

QString _sql_keyword(const QString& sql)
{
    return _statement_keyword(sql);
}

QString _sql_action_keyword(const QString& sql)
{
    const QString keyword = _sql_keyword(sql);
    // Only a statement that starts with WITH is looked through; any other first keyword is the
    // answer.
    if (keyword != QLatin1String("WITH")) return keyword;
    const QString body = _strip_sql_comments_prefix(sql);
    qsizetype best = -1;
    QString found = keyword;
    // The writing keyword found earliest wins. For example, "WITH d AS (SELECT 1) DELETE FROM t"
    // gives DELETE. If none is found, WITH itself is returned.
    for (const QString& candidate : writing_keywords()) {
        const qsizetype at = _find_sql_keyword(body, candidate);
        if (at >= 0 && (best < 0 || at < best)) {
            best = at;
            found = candidate;
        }
    }
    return found;
}

StatementKind _statement_kind(const QString& sql)
{
    const QString keyword = _sql_action_keyword(sql);
    // REPLACE counts as an insert; every keyword other than these four gives Unknown.
    if (keyword == QLatin1String("INSERT") || keyword == QLatin1String("REPLACE")) return StatementKind::Insert;
    if (keyword == QLatin1String("UPDATE")) return StatementKind::Update;
    if (keyword == QLatin1String("DELETE")) return StatementKind::Delete;
    return StatementKind::Unknown;
}

StatementKind _script_statement_kind(const QStringList& statements)
{
    StatementKind shared = StatementKind::Unknown;
    for (const QString& statement : statements) {
        const StatementKind kind = _statement_kind(statement);
        // Unknown statements are ignored. A single kind across the script is returned as it is,
        // and two different kinds give Update. For example, INSERT, SELECT, INSERT gives Insert,
        // while INSERT then DELETE gives Update.
        if (kind == StatementKind::Unknown || kind == shared) continue;
        if (shared != StatementKind::Unknown) return StatementKind::Update;
        shared = kind;
    }
    return shared;
}

QString _sql_without_final_semicolon(const QString& sql)
{
    // Plain text, not lexed: only a ";" that is the very last character after trimming is removed,
    // and only once.
    QString text = sql.trimmed();
    if (text.endsWith(u';')) {
        text.chop(1);
        while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
    }
    return text;
}

qsizetype _find_sql_keyword(const QString& sql, const QString& keyword, qsizetype start)
{
    sql_lexer::Lexer lexer(sql);
    sql_lexer::Token token;
    // The whole text is lexed from the start so that strings and comments that begin before
    // `start` are still recognised. The offset returned is in `sql`.
    while (lexer.next(token)) {
        if (token.kind == sql_lexer::Kind::Word && token.start >= start
            && token.text(sql).compare(keyword, Qt::CaseInsensitive) == 0)
            return token.start;
    }
    return -1;
}

std::vector<std::pair<QString, QString>> _sql_parameters(const QString& sql)
{
    std::vector<std::pair<QString, QString>> found;
    sql_lexer::Lexer lexer(sql);
    sql_lexer::Token token;
    while (lexer.next(token)) {
        if (token.kind != sql_lexer::Kind::Parameter) continue;
        const QStringView text = token.text(sql);
        // Every parameter that starts with "?" becomes the kind "?" with an empty name, even a
        // numbered one like "?3". Others split into prefix and name, so ":id" gives (":", "id").
        if (text.front() == u'?')
            found.emplace_back(QStringLiteral("?"), QString());
        else
            found.emplace_back(QString(text.front()), text.mid(1).toString());
    }
    return found;
}

QStringList _named_sql_parameters(const QString& sql)
{
    QStringList names;
    for (const auto& [kind, name] : _sql_parameters(sql))
        if (kind != QLatin1String("?") && !names.contains(name)) names.append(name);
    return names;
}

Params _explain_dummy_params(const QString& sql)
{
    const auto parameters = _sql_parameters(sql);
    if (parameters.empty()) return Params();
    const auto positional = std::count_if(parameters.begin(), parameters.end(),
                                          [](const auto& p) { return p.first == QLatin1String("?"); });
    // A mix of "?" and named parameters cannot be given dummy values and throws. All "?" give one
    // NULL each, even repeated "?1"; all named give one NULL per distinct name.
    if (positional > 0 && positional < qsizetype(parameters.size()))
        throw DatabaseError(QStringLiteral("Syntaxcheck bei gemischten ?- und benannten Parametern eingeschränkt."));
    if (positional > 0) return Params(std::vector<SqlValue>(size_t(positional)));
    std::vector<std::pair<QString, SqlValue>> named;
    for (const QString& name : _named_sql_parameters(sql)) named.emplace_back(name, SqlValue());
    return Params::named(std::move(named));
}

std::optional<std::pair<QString, bool>> _preview_sql_for_action(const QString& sql)
{
    const QString statement = statement_for_preview(sql);
    const QString keyword = _sql_action_keyword(statement);
    QString target;
    QString clause;
    if (keyword == QLatin1String("DELETE")) {
        // The whole statement must match. "DELETE FROM t WHERE id = 1" gives the target "t" and
        // the clause "WHERE id = 1"; without WHERE, everything after FROM is the target.
        static const QRegularExpression shape = ci_regex(QStringLiteral("\\ADELETE\\s+FROM\\s+(.+?)(?:\\s+(WHERE\\s+.*))?\\z"));
        // With no WHERE, trailing USING, RETURNING, LIMIT or ORDER BY end up in the target and are
        // refused here.
        static const QRegularExpression bad_target =
            ci_regex(QStringLiteral("\\b(?:USING|RETURNING|LIMIT)\\b|\\bORDER\\s+BY\\b"));
        const QRegularExpressionMatch m = shape.match(statement);
        if (!m.hasMatch()) return std::nullopt;
        target = m.captured(1).trimmed();
        clause = m.captured(2).trimmed();
        if (target.isEmpty() || bad_target.match(target).hasMatch()) return std::nullopt;
    } else if (keyword == QLatin1String("UPDATE")) {
        static const QRegularExpression lead = ci_regex(QStringLiteral("\\AUPDATE\\s*"));
        static const QRegularExpression conflict =
            ci_regex(QStringLiteral("\\AOR\\s+(?:ROLLBACK|ABORT|REPLACE|FAIL|IGNORE)\\s+"));
        static const QRegularExpression bad_target =
            ci_regex(QStringLiteral("\\b(?:FROM|RETURNING|LIMIT)\\b|\\bORDER\\s+BY\\b"));
        QString rest = statement;
        rest.remove(lead);
        rest = rest.trimmed();
        // The conflict clause goes after UPDATE is removed. "UPDATE OR IGNORE t SET a = 1 WHERE b
        // = 2" leaves "t SET a = 1 WHERE b = 2", giving SET at 2, the target "t" and the clause
        // "WHERE b = 2".
        rest.remove(conflict);
        const qsizetype set = _find_sql_keyword(rest, QStringLiteral("SET"));
        if (set < 0) return std::nullopt;
        target = rest.left(set).trimmed();
        // The search starts after "SET", so a WHERE is found only among the assignments or after
        // them.
        const qsizetype where = _find_sql_keyword(rest, QStringLiteral("WHERE"), set + 3);
        if (where >= 0) clause = rest.mid(where).trimmed();
        if (target.isEmpty() || bad_target.match(target).hasMatch()) return std::nullopt;
        // RETURNING, LIMIT or ORDER BY after the assignments of a statement without WHERE.
        const QString assignments = rest.mid(set + 3, where >= 0 ? where - set - 3 : -1);
        if (has_sql_word(assignments, QStringLiteral("RETURNING")) || has_sql_word(assignments, QStringLiteral("LIMIT")))
            return std::nullopt;
        static const QRegularExpression order_by = ci_regex(QStringLiteral("\\AORDER\\s+BY\\b"));
        const qsizetype order = _find_sql_keyword(assignments, QStringLiteral("ORDER"));
        // ORDER must be a lexer word that is followed by BY, so a column named "order_no" does not
        // refuse the preview.
        if (order >= 0 && order_by.match(assignments.mid(order)).hasMatch()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    static const QRegularExpression bad_clause = ci_regex(QStringLiteral("\\bORDER\\s+BY\\b|\\bLIMIT\\b|\\bRETURNING\\b"));
    // Sorting, limiting or returning inside the clause would change which rows the preview shows,
    // so such statements get no preview.
    if (!clause.isEmpty() && bad_clause.match(clause).hasMatch()) return std::nullopt;
    QString preview = QStringLiteral("SELECT * FROM ") + target;
    if (!clause.isEmpty()) preview += u' ' + clause;
    // The flag tells whether a WHERE clause was carried over. For example, the UPDATE above gives
    // ("SELECT * FROM t WHERE b = 2", true).
    return std::pair{preview, !clause.isEmpty()};
}

std::optional<ActionTarget> _action_target(const QString& sql)
{
    // Only statements the preview accepts get a target, so the fixed positions used below hold.
    if (!_preview_sql_for_action(sql)) return std::nullopt;
    using sql_lexer::Kind;
    const QString statement = statement_for_preview(sql);
    std::vector<sql_lexer::Token> tokens;
    for (const sql_lexer::Token& token : sql_lexer::tokenize(statement))
        if (!sql_lexer::is_trivia(token.kind)) tokens.push_back(token);
    const auto text = [&](size_t i) { return i < tokens.size() ? tokens[i].text(statement).toString() : QString(); };
    const auto is_word = [&](size_t i, const char* word) {
        return i < tokens.size() && tokens[i].kind == Kind::Word && text(i).compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    };
    const auto is_name = [&](size_t i) {
        return i < tokens.size() && (tokens[i].kind == Kind::Word || tokens[i].kind == Kind::QuotedName);
    };
    const bool update = is_word(0, "UPDATE");
    size_t at = 1;
    // "UPDATE OR IGNORE t" puts the table at index 3, "DELETE FROM t" puts it at index 2, and a
    // plain UPDATE puts it at index 1.
    if (update && is_word(1, "OR")) at = 3;
    if (!update) at = 2;  // DELETE FROM
    if (!is_name(at)) return std::nullopt;
    ActionTarget target;
    target.table = sql_lexer::unquote(tokens[at].text(statement));
    // A qualified name "main.t" keeps only "t"; the schema is dropped.
    if (text(at + 1) == QLatin1String(".") && is_name(at + 2)) {
        at += 2;
        target.table = sql_lexer::unquote(tokens[at].text(statement));
    }
    if (!update) return target;
    size_t i = at + 1;
    while (i < tokens.size() && !is_word(i, "SET")) ++i;
    // Each assignment at depth 0: the names before its "=" ("a = …" or "(a, b) = …").
    int depth = 0;
    bool left = true;
    // Names left of "=" are collected, including those in a parenthesised list, while a comma at
    // depth 0 starts the next assignment. For example, "SET a = f(b), (c, d) = (1, 2)" gives a, c
    // and d.
    for (++i; i < tokens.size(); ++i) {
        const QString t = text(i);
        // The assignments end at a WHERE, FROM or RETURNING at depth 0; one inside parentheses
        // belongs to a subquery.
        if (depth == 0 && (is_word(i, "WHERE") || is_word(i, "FROM") || is_word(i, "RETURNING"))) break;
        if (t == QLatin1String("(")) ++depth;
        else if (t == QLatin1String(")")) --depth;
        else if (depth == 0 && t == QLatin1String(",")) left = true;
        else if (depth == 0 && t == QLatin1String("=")) left = false;
        else if (left && is_name(i)) target.assigned << sql_lexer::unquote(tokens[i].text(statement));
    }
    return target;
}

}  // namespace sql_detail
