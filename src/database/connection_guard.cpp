#include <sqlite3.h>

#include <vector>

#include "database/connection_safety.h"
#include "database/sql_lexer.h"
#include "database/sql_utils.h"

namespace {

// An object of the program itself: a metadata table or a saved query's view (SQLite
// compares names without ASCII letter case, so "__VANTORA_queries" is the same table).
bool is_program_object(const char* name)
{
    if (!name)
        return false;
    const QString text = QString::fromUtf8(name);
    return ascii_starts_with_ci(text, INTERNAL_TABLE_PREFIX) || ascii_starts_with_ci(text, INTERNAL_VIEW_PREFIX);
}

QString protected_object_reason(const char* name)
{
    return QStringLiteral("„%1“ gehört zu Kalvento selbst (gespeicherte Abfragen und ihre Ansichten, "
                          "Importvorgaben, Anzeigeformate): Es darf gelesen, aber nicht geändert, gelöscht "
                          "oder umgebaut werden.")
        .arg(QString::fromUtf8(name));
}

QString reserved_name_reason(const QString& name)
{
    return QStringLiteral("Der Name „%1“ ist nicht erlaubt. ").arg(name) + RESERVED_NAME_MESSAGE;
}

// The connection guard's verdict on one access: b is a function's name, which SQLite
// compares without ASCII case.
int check_connection_access(int action, const char* b)
{
    return action == SQLITE_FUNCTION && b && sqlite3_stricmp(b, "fts3_tokenizer") == 0 ? SQLITE_DENY : SQLITE_OK;
}

}  // namespace

int connection_authorize(void*, int action, const char*, const char* b, const char*, const char*)
{
    return check_connection_access(action, b);
}

LearnerGuard::LearnerGuard(sqlite3* db) : _db(db)
{
    if (_db)
        sqlite3_set_authorizer(_db, &LearnerGuard::authorize, this);
}

LearnerGuard::~LearnerGuard()
{
    if (_db)
        sqlite3_set_authorizer(_db, &connection_authorize, nullptr);
}

QString LearnerGuard::refusal() const
{
    if (_reason.isEmpty())
        return QString();
    return _reason + QStringLiteral("\n(Original: not authorized)");
}

int LearnerGuard::authorize(void* self, int action, const char* a, const char* b, const char*, const char*)
{
    auto* guard = static_cast<LearnerGuard*>(self);
    if (check_connection_access(action, b) != SQLITE_OK)
        return SQLITE_DENY;
    QString reason;
    switch (action) {
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TEMP_VIEW:
        if (is_program_object(a))
            reason = reserved_name_reason(QString::fromUtf8(a));
        break;
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_TEMP_TRIGGER:
        if (is_program_object(b))
            reason = protected_object_reason(b);
        else if (is_program_object(a))
            reason = reserved_name_reason(QString::fromUtf8(a));
        break;
    case SQLITE_CREATE_VTABLE:
        if (is_program_object(a))
            reason = reserved_name_reason(QString::fromUtf8(a));
        break;
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_VTABLE:
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        if (is_program_object(a))
            reason = protected_object_reason(a);
        break;
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_ALTER_TABLE:
        if (is_program_object(b))
            reason = protected_object_reason(b);
        break;
    default:
        break;
    }
    if (reason.isEmpty())
        return SQLITE_OK;
    if (guard->_reason.isEmpty())
        guard->_reason = reason;
    return SQLITE_DENY;
}

QString LearnerGuard::refusal_of_text(const QString& sql)
{
    // ALTER TABLE [schema.]name RENAME TO new: the new name is the first name after TO.
    using sql_lexer::Kind;
    struct Part {
        QString text;  // a name as SQLite reads it (quotes removed)
        bool bare_word = false;
    };
    std::vector<Part> parts;
    sql_lexer::Lexer lexer(sql);
    sql_lexer::Token token;
    while (parts.size() < 8 && lexer.next(token)) {
        if (sql_lexer::is_trivia(token.kind))
            continue;
        if (token.kind == Kind::Semicolon)
            break;
        const QStringView text = token.text(sql);
        const bool quoted = token.kind == Kind::QuotedName || token.kind == Kind::String;
        parts.push_back({quoted ? sql_lexer::unquote(text) : text.toString(), token.kind == Kind::Word});
    }
    const auto word_is = [&](size_t i, const char* keyword) {
        return i < parts.size() && parts[i].bare_word && parts[i].text.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
    };
    if (!word_is(0, "ALTER") || !word_is(1, "TABLE"))
        return QString();
    size_t i = 3;  // after the table's name
    if (i < parts.size() && parts[i].text == QLatin1String("."))
        i += 2;
    if (!word_is(i, "RENAME") || !word_is(i + 1, "TO") || i + 2 >= parts.size())
        return QString();
    const QString& name = parts[i + 2].text;
    if (!ascii_starts_with_ci(name, INTERNAL_TABLE_PREFIX) && !ascii_starts_with_ci(name, INTERNAL_VIEW_PREFIX))
        return QString();
    return reserved_name_reason(name) + QStringLiteral("\n(Original: not authorized)");
}
