#include "database/sql_utils.h"

#include <QSet>
#include <algorithm>
#include <sqlite3.h>

namespace {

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

bool is_ascii_word(QChar c)
{
    return is_ascii_letter(c) || is_ascii_digit(c) || c == u'_';
}

// Code point at i (surrogate pairs joined) and its length in UTF-16 units.
char32_t code_point_at(QStringView text, qsizetype i, qsizetype* units)
{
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
    qsizetype units = 0;
    while (i < text.size() && word_char_at(text, i, &units))
        i += units;
    return i;
}

// Identifier of the PRAGMA form: an ASCII letter or "_", then word characters.
// Gives the end, or -1 when none starts at i.
qsizetype pragma_identifier_end(QStringView text, qsizetype i)
{
    if (i >= text.size() || !(is_ascii_letter(text[i]) || text[i] == u'_'))
        return -1;
    return word_run_end(text, i + 1);
}

// Comment stripping of the splitter: every "/*" … "*/" then every "--" run up to
// its line break, without regard to literals; true when nothing but white space is left.
bool only_whitespace_and_comments(const QString& piece)
{
    QString rest;
    rest.reserve(piece.size());
    qsizetype i = 0;
    while (i < piece.size()) {
        if (piece[i] == u'/' && i + 1 < piece.size() && piece[i + 1] == u'*') {
            const qsizetype end = piece.indexOf(QStringLiteral("*/"), i + 2);
            if (end >= 0) {
                i = end + 2;
                continue;
            }
        }
        rest.append(piece[i]);
        ++i;
    }
    qsizetype j = 0;
    while (j < rest.size()) {
        if (rest[j] == u'-' && j + 1 < rest.size() && rest[j + 1] == u'-') {
            const qsizetype nl = rest.indexOf(u'\n', j + 2);
            if (nl < 0)
                break;
            j = nl;
            continue;
        }
        if (!rest[j].isSpace())
            return false;
        ++j;
    }
    return true;
}

// The statement that EXPLAIN or EXPLAIN QUERY PLAN stands in front of, or the text
// itself. SQLite applies a PRAGMA's setting while it compiles it, so
// "EXPLAIN PRAGMA foreign_keys = ON" writes just as the bare PRAGMA does.
QString explained_statement(const QString& statement)
{
    QString text = statement.mid(leading_filler_length(statement));
    auto take_word = [&text](const char* word) {
        qsizetype end = 0;
        while (end < text.size() && is_ascii_letter(text[end]))
            ++end;
        if (!ascii_equals_ci(text.left(end), QLatin1String(word)))
            return false;
        text = text.mid(end);
        text = text.mid(leading_filler_length(text));
        return true;
    };
    if (!take_word("EXPLAIN"))
        return statement;
    const QString after_explain = text;
    if (!(take_word("QUERY") && take_word("PLAN")))
        text = after_explain;
    return text;
}

const QString INCOMPLETE_LAST_STATEMENT =
    QStringLiteral("Das letzte SQL-Statement ist unvollständig oder endet nicht mit einem Semikolon.");

}  // namespace

bool ascii_starts_with_ci(const QString& text, const QString& prefix)
{
    if (prefix.size() > text.size())
        return false;
    return ascii_equals_ci(text.left(prefix.size()), prefix);
}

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

QString ascii_lower(const QString& s)
{
    QString out = s;
    for (QChar& c : out) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(char16_t(c.unicode() + 32));
    }
    return out;
}

QString ascii_upper(const QString& s)
{
    QString out = s;
    for (QChar& c : out) {
        if (c.unicode() >= 'a' && c.unicode() <= 'z')
            c = QChar(char16_t(c.unicode() - 32));
    }
    return out;
}

bool is_reserved_name(const QString& name)
{
    for (const QString& prefix : {INTERNAL_TABLE_PREFIX, INTERNAL_VIEW_PREFIX, QStringLiteral("sqlite_")})
        if (ascii_starts_with_ci(name, prefix)) return true;
    return false;
}

bool is_internal_object(const QString& name)
{
    if (name.isEmpty())
        return false;
    return name.startsWith(INTERNAL_TABLE_PREFIX) || name.startsWith(INTERNAL_VIEW_PREFIX)
        || name.startsWith(QStringLiteral("sqlite_"));
}

QString quote_identifier(const QString& name)
{
    QString inner = name;
    inner.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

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
    QStringList statements;
    // ";" is one byte in UTF-8 and never part of a multi-byte sequence, so the walk
    // runs over the UTF-8 bytes; a NUL is put after each ";" for the completeness test.
    QByteArray bytes = script.toUtf8();
    bytes.append('\0');
    char* data = bytes.data();
    const qsizetype size = bytes.size() - 1;
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] != ';')
            continue;
        const char saved = data[i + 1];
        data[i + 1] = '\0';
        const bool complete = sqlite3_complete(data + start) != 0;
        data[i + 1] = saved;
        if (!complete)
            continue;
        const QString piece = QString::fromUtf8(data + start, i + 1 - start).trimmed();
        if (!only_whitespace_and_comments(piece))
            statements.append(piece);
        start = i + 1;
    }
    const QString rest = QString::fromUtf8(data + start, size - start).trimmed();
    if (!only_whitespace_and_comments(rest))
        throw ValueError(INCOMPLETE_LAST_STATEMENT);
    return statements;
}

bool contains_sql_parameter(const QString& sql)
{
    const QStringView text(sql);
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u'-' && i + 1 < n && text[i + 1] == u'-') {
            const qsizetype nl = sql.indexOf(u'\n', i + 2);
            i = nl < 0 ? n : nl + 1;
        } else if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == u'"' || c == u'\'' || c == u'`') {
            qsizetype j = i + 1;
            while (j < n) {
                if (text[j] == c) {
                    if (j + 1 < n && text[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            i = j < n ? j + 1 : n;
        } else if (c == u'[') {
            const qsizetype end = sql.indexOf(u']', i + 1);
            i = end < 0 ? n : end + 1;
        } else if (c == u'?') {
            return true;
        } else if (c == u'$' || c == u':' || c == u'@') {
            qsizetype units = 0;
            if (i + 1 < n && letter_or_underscore_at(text, i + 1, &units))
                return true;
            ++i;
        } else {
            ++i;
        }
    }
    return false;
}

qsizetype leading_filler_length(const QString& sql)
{
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        if (sql[i].isSpace()) {
            ++i;
        } else if (sql[i] == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            const qsizetype nl = sql.indexOf(u'\n', i + 2);
            i = nl < 0 ? n : nl + 1;
        } else if (sql[i] == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            if (end < 0)
                break;
            i = end + 2;
        } else {
            break;
        }
    }
    return i;
}

QString _statement_keyword(const QString& statement)
{
    const qsizetype begin = leading_filler_length(statement);
    qsizetype end = begin;
    while (end < statement.size() && is_ascii_letter(statement[end]))
        ++end;
    return ascii_upper(statement.mid(begin, end - begin));
}

bool _pragma_is_readonly(const QString& statement)
{
    // Comments count as white space between every two tokens, so that
    // "PRAGMA user_version /* c */ = 7" is seen as the write it is.
    QString text = statement.mid(leading_filler_length(statement));
    const QStringView view(text);
    qsizetype i = 0;
    auto skip_filler = [&text, &i] { i += leading_filler_length(text.mid(i)); };

    qsizetype word_end = 0;
    while (word_end < text.size() && is_ascii_letter(text[word_end]))
        ++word_end;
    if (ascii_equals_ci(text.left(word_end), QStringLiteral("PRAGMA"))) {
        i = word_end;
        skip_filler();
    }

    const qsizetype first_begin = i;
    const qsizetype first_end = pragma_identifier_end(view, i);
    if (first_end < 0)
        return false;
    QString name = text.mid(first_begin, first_end - first_begin);
    i = first_end;
    skip_filler();
    if (i < text.size() && text[i] == u'.') {
        ++i;
        skip_filler();
        const qsizetype name_begin = i;
        const qsizetype name_end = pragma_identifier_end(view, i);
        if (name_end < 0)
            return false;
        name = text.mid(name_begin, name_end - name_begin);
        i = name_end;
        skip_filler();
    }
    name = ascii_lower(name);

    const bool introspection = sql_utils_detail::PRAGMA_INTROSPECTION.contains(name);
    if (i < text.size() && text[i] == u'=')
        return false;
    if (i < text.size() && text[i] == u'(')
        return introspection;
    return introspection || sql_utils_detail::PRAGMA_SCALAR_READ.contains(name);
}

bool is_writing_pragma(const QString& statement)
{
    const QString target = explained_statement(statement);
    return _statement_keyword(target) == QLatin1String("PRAGMA") && !_pragma_is_readonly(target);
}

void _validate_script_commands(const QStringList& statements)
{
    QStringList unsafe;
    for (const QString& statement : statements) {
        const QString keyword = _statement_keyword(statement);
        if (sql_utils_detail::UNSAFE_SCRIPT_COMMANDS.contains(keyword) && !unsafe.contains(keyword))
            unsafe.append(keyword);
    }
    if (!unsafe.isEmpty()) {
        std::sort(unsafe.begin(), unsafe.end());
        throw DatabaseError(QStringLiteral("Skript-Modus unterstützt %1 aus Sicherheitsgründen nicht – bitte einzeln ausführen.")
                                .arg(unsafe.join(QStringLiteral(", "))));
    }
    for (const QString& statement : statements) {
        if (is_writing_pragma(statement))
            throw DatabaseError(QStringLiteral(
                "Skript-Modus erlaubt nur lesende PRAGMA-Abfragen (z. B. PRAGMA table_info). "
                "Schreibende PRAGMA-Anweisungen sind gesperrt."));
    }
}

void validate_sql_file_commands(const QString& sql)
{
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
    if (!sqlite3_complete(text.toUtf8().constData()))
        text += QStringLiteral("\n;");
    QStringList statements;
    try {
        statements = split_sql_statements(text);
    } catch (const ValueError& e) {
        throw DatabaseError(e.message());
    }
    if (statements.size() != 1)
        throw DatabaseError(QStringLiteral("Als Ansicht oder Tabelle kann nur genau eine SELECT-Abfrage gespeichert werden."));
    QString statement = statements.front().trimmed();
    if (statement.endsWith(u';'))
        statement.chop(1);
    while (!statement.isEmpty() && statement.back().isSpace())
        statement.chop(1);

    const QString keyword = _statement_keyword(statement);
    if (keyword != QLatin1String("SELECT") && keyword != QLatin1String("WITH"))
        throw DatabaseError(QStringLiteral("Als Ansicht oder Tabelle kann nur eine SELECT-Abfrage gespeichert werden."));

    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY,
                                   nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw DatabaseError(QStringLiteral("Ungültige SELECT-Abfrage: ") + message);
    }
    const QByteArray create = (QStringLiteral("CREATE VIEW ") + quote_identifier(QStringLiteral("__kalvento_select_check"))
                               + QStringLiteral(" AS ") + statement)
                                  .toUtf8();
    sqlite3_stmt* stmt = nullptr;
    int status = sqlite3_prepare_v2(db, create.constData(), int(create.size()), &stmt, nullptr);
    if (status == SQLITE_OK && stmt)
        status = sqlite3_step(stmt);
    const bool ok = status == SQLITE_OK || status == SQLITE_DONE;
    const QString message = ok ? QString() : QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    if (!ok)
        throw DatabaseError(QStringLiteral("Ungültige SELECT-Abfrage: ") + message);
    return statement;
}

namespace {

// Dotted-name rule for one run of code: Name.column / Name.* of a saved query.
QString _rewrite_aliases_in_code(const QString& code, const std::vector<std::pair<QString, QString>>& aliases)
{
    std::vector<QString> candidates;
    for (const auto& [name, view] : aliases) {
        const QStringView v(name);
        qsizetype units = 0;
        if (v.isEmpty() || !letter_or_underscore_at(v, 0, &units))
            continue;
        if (word_run_end(v, units) != v.size())
            continue;
        candidates.push_back(name);
    }
    if (candidates.empty() || code.isEmpty())
        return code;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });

    const QStringView text(code);
    QString out;
    out.reserve(code.size());
    qsizetype i = 0;
    qsizetype copied = 0;
    while (i < text.size()) {
        if (i > 0 && is_ascii_word(text[i - 1])) {
            ++i;
            continue;
        }
        bool matched = false;
        for (const QString& candidate : candidates) {
            const qsizetype len = candidate.size();
            if (i + len + 1 >= text.size() || text[i + len] != u'.')
                continue;
            if (text.mid(i, len).compare(candidate, Qt::CaseInsensitive) != 0)
                continue;
            const qsizetype after_dot = i + len + 1;
            qsizetype tail_end = after_dot;
            QString tail;
            if (text[after_dot] == u'*') {
                tail_end = after_dot + 1;
                tail = QStringLiteral("*");
            } else {
                tail_end = word_run_end(text, after_dot);
                if (tail_end == after_dot)
                    continue;
                tail = quote_identifier(text.mid(after_dot, tail_end - after_dot).toString());
            }
            const QString written = text.mid(i, len).toString().toLower();
            QString view;
            for (const auto& [name, target] : aliases) {
                if (name.toLower() == written) {
                    view = target;
                    break;
                }
            }
            out += text.mid(copied, i - copied);
            out += quote_identifier(view) + QLatin1Char('.') + tail;
            i = tail_end;
            copied = i;
            matched = true;
            break;
        }
        if (!matched)
            ++i;
    }
    out += text.mid(copied);
    return out;
}

}  // namespace

QString _rewrite_view_aliases(const QString& sql, const std::vector<std::pair<QString, QString>>& aliases)
{
    if (aliases.empty())
        return sql;
    const qsizetype n = sql.size();
    QString out;
    out.reserve(n + 16);
    qsizetype code_start = 0;
    qsizetype i = 0;
    auto flush_code = [&](qsizetype end) {
        if (end > code_start)
            out += _rewrite_aliases_in_code(sql.mid(code_start, end - code_start), aliases);
    };
    while (i < n) {
        const QChar c = sql[i];
        if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
            flush_code(i);
            const qsizetype nl = sql.indexOf(u'\n', i + 2);
            const qsizetype end = nl < 0 ? n : nl + 1;
            out += QStringView(sql).mid(i, end - i);
            i = code_start = end;
        } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
            flush_code(i);
            const qsizetype close = sql.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype end = close < 0 ? n : close + 2;
            out += QStringView(sql).mid(i, end - i);
            i = code_start = end;
        } else if (c == u'\'' || c == u'"') {
            flush_code(i);
            qsizetype j = i + 1;
            QString inner;
            bool closed = false;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        inner += c;
                        j += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                inner += sql[j];
                ++j;
            }
            const qsizetype end = closed ? j + 1 : n;
            bool replaced = false;
            if (c == u'"' && closed) {
                for (const auto& [name, view] : aliases) {
                    if (name == inner) {
                        out += quote_identifier(view);
                        replaced = true;
                        break;
                    }
                }
            }
            if (!replaced)
                out += QStringView(sql).mid(i, end - i);
            i = code_start = end;
        } else {
            ++i;
        }
    }
    flush_code(n);
    return out;
}
