/*
 * Keeps statements away from the program's own tables and views and records in German why one was
 * refused. SQLite authorizer callbacks do the checking: connection_authorize is the connection's
 * standing callback, and a LearnerGuard installs a stricter one for its lifetime that also caps
 * value length. Reasons go into a thread-local slot, which error_message empties right after the
 * failed prepare. refusal_of_text checks statement text for triggers that write program objects
 * and for renames onto reserved names. OwnTablesWrite and LearnerValueLimit are scoped switches
 * that restore the connection in their destructors.
 */
#include <sqlite3.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "database/connection_safety.h"
#include "database/sql_lexer.h"
#include "database/sql_utils.h"

namespace {

// An object of the program itself: a metadata table or a saved query's view (SQLite
// compares names without ASCII letter case, so "__VANTORA_queries" is the same table).
bool is_internal_name(const QString& name)
{
    return ascii_starts_with_ci(name, INTERNAL_TABLE_PREFIX) || ascii_starts_with_ci(name, INTERNAL_VIEW_PREFIX);
}

// A null name, which SQLite passes for arguments an action does not use, never counts as a program
// object.
bool is_program_object(const char* name)
{
    return name && is_internal_name(QString::fromUtf8(name));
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

const QString PROGRAM_OBJECTS = QStringLiteral(
    "gehört zu Kalvento selbst (gespeicherte Abfragen und ihre Ansichten, Importvorgaben, Anzeigeformate)");

QString trigger_write_reason(const QString& trigger, const QString& object)
{
    return QStringLiteral("Der Trigger „%1“ darf „%2“ nicht ändern: „%2“ %3. Die Anweisung, die den Trigger "
                          "auslöst, wurde deshalb nicht ausgeführt.")
        .arg(trigger, object, PROGRAM_OBJECTS);
}

QString trigger_creation_reason(const QString& trigger, const QString& object)
{
    return QStringLiteral("Der Trigger „%1“ ist nicht erlaubt: Er würde „%2“ ändern, und „%2“ %3. Trigger dürfen "
                          "es lesen, aber nicht ändern.")
        .arg(trigger, object, PROGRAM_OBJECTS);
}

// The reason of the latest refusal on this thread: SQLite reports only "not authorized",
// and the statement runner hands that on right after the prepare that refused.
thread_local QString last_refusal;

// The connection guard's verdict on one access; `reason` gets the German text where SQLite's
// own message does not name the cause.
int check_connection_access(int action, const char* a, const char* b, const char* trigger, QString* reason)
{
    // Shared by both callbacks, so these rules hold with or without a LearnerGuard. Here only
    // writes made inside a trigger are refused; a direct write passes and is judged by
    // LearnerGuard::authorize alone. A refused fts3_tokenizer call leaves reason empty, so
    // SQLite's own message is translated through the error table.
    switch (action) {
    case SQLITE_FUNCTION:
        // b is the function's name; SQLite compares function names without ASCII case.
        return b && sqlite3_stricmp(b, "fts3_tokenizer") == 0 ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        if (trigger && is_program_object(a)) {
            *reason = trigger_write_reason(QString::fromUtf8(trigger), QString::fromUtf8(a));
            return SQLITE_DENY;
        }
        return SQLITE_OK;
    default:
        return SQLITE_OK;
    }
}

}  // namespace

// Stores a reason only when one was written; the verdict is returned unchanged.
int connection_authorize(void*, int action, const char* a, const char* b, const char*, const char* trigger)
{
    QString reason;
    const int verdict = check_connection_access(action, a, b, trigger, &reason);
    if (verdict != SQLITE_OK && !reason.isEmpty())
        last_refusal = reason;
    return verdict;
}

QString take_guard_refusal()
{
    return std::exchange(last_refusal, QString());
}

// Querying with -1 reads the current limit without changing it. The smaller of that and
// LEARNER_VALUE_LIMIT is set, so a lower existing limit is never raised.
LearnerGuard::LearnerGuard(sqlite3* db) : _db(db)
{
    if (_db) {
        sqlite3_set_authorizer(_db, &LearnerGuard::authorize, this);
        _previous_limit = sqlite3_limit(_db, SQLITE_LIMIT_LENGTH, -1);
        sqlite3_limit(_db, SQLITE_LIMIT_LENGTH, std::min(_previous_limit, LEARNER_VALUE_LIMIT));
    }
}

// Restores the saved limit and sets connection_authorize, with null user data, as the authorizer.
LearnerGuard::~LearnerGuard()
{
    if (_db) {
        sqlite3_limit(_db, SQLITE_LIMIT_LENGTH, _previous_limit);
        sqlite3_set_authorizer(_db, &connection_authorize, nullptr);
    }
}

// Applies the same length cap without an authorizer; when active is false, _db stays null and
// neither end touches the connection.
LearnerValueLimit::LearnerValueLimit(sqlite3* db, bool active) : _db(active ? db : nullptr)
{
    if (!_db)
        return;
    _previous = sqlite3_limit(_db, SQLITE_LIMIT_LENGTH, -1);
    sqlite3_limit(_db, SQLITE_LIMIT_LENGTH, std::min(_previous, LEARNER_VALUE_LIMIT));
}

LearnerValueLimit::~LearnerValueLimit()
{
    if (_db)
        sqlite3_limit(_db, SQLITE_LIMIT_LENGTH, _previous);
}

// Turns triggers off and remembers whether they were on, so the destructor turns back on only what
// it turned off.
OwnTablesWrite::OwnTablesWrite(sqlite3* db) : _db(db)
{
    if (!_db)
        return;
    int triggers = 0;
    sqlite3_db_config(_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &triggers);
    _triggers_were_on = triggers != 0;
    if (_triggers_were_on)
        sqlite3_db_config(_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &triggers);
    if (!sqlite3_get_autocommit(_db))
        return;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(_db, "PRAGMA foreign_keys", -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW)
        _keys_were_on = sqlite3_column_int(stmt, 0) != 0;
    sqlite3_finalize(stmt);
    if (_keys_were_on)
        sqlite3_exec(_db, "PRAGMA foreign_keys = OFF", nullptr, nullptr, nullptr);
}

OwnTablesWrite::~OwnTablesWrite()
{
    if (!_db)
        return;
    if (_keys_were_on)
        sqlite3_exec(_db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    if (_triggers_were_on) {
        int triggers = 0;
        sqlite3_db_config(_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, &triggers);
    }
}

// Gives the first reason recorded while the guard lived, with the same tail that error_message
// adds.
QString LearnerGuard::refusal() const
{
    if (_reason.isEmpty())
        return QString();
    return _reason + QStringLiteral("\n(Original: not authorized)");
}

// For index and trigger actions, a is the new object's name and b its table. An index on a program
// table is therefore a protected-object refusal, while an index named with a program prefix is a
// reserved-name refusal. Each stored reason goes to the thread slot and, if the guard has none
// yet, to the guard. A refusal without text, such as fts3_tokenizer, is returned but not stored.
int LearnerGuard::authorize(void* self, int action, const char* a, const char* b, const char*, const char* trigger)
{
    auto* guard = static_cast<LearnerGuard*>(self);
    QString reason;
    if (check_connection_access(action, a, b, trigger, &reason) != SQLITE_OK) {
        if (!reason.isEmpty()) {
            last_refusal = reason;
            if (guard->_reason.isEmpty())
                guard->_reason = reason;
        }
        return SQLITE_DENY;
    }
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
    last_refusal = reason;
    if (guard->_reason.isEmpty())
        guard->_reason = reason;
    return SQLITE_DENY;
}

namespace {

// A name or word of a statement as SQLite reads it (quotes removed).
struct Part {
    QString text;
    // Set only for Word tokens, so a quoted "TRIGGER" is a name and never a keyword.
    bool bare_word = false;
};

bool is_keyword(const std::vector<Part>& parts, size_t i, const char* keyword)
{
    return i < parts.size() && parts[i].bare_word
        && parts[i].text.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
}

// The index of the name in "[schema.]name" that starts at `i`.
size_t unqualified(const std::vector<Part>& parts, size_t i)
{
    // The dot must be a separate non-word part. For "main", ".", "t" starting at 0 the result is
    // 2; for a lone "t" it stays 0.
    return i + 1 < parts.size() && parts[i + 1].text == QLatin1String(".") && !parts[i + 1].bare_word ? i + 2 : i;
}

// CREATE [TEMP|TEMPORARY] TRIGGER [IF NOT EXISTS] [schema.]name …: the first program
// object that a statement of the body writes (DELETE FROM x, INSERT [OR …] INTO x,
// REPLACE INTO x, UPDATE [OR …] x), as (trigger, object); empty when there is none. The
// header's "UPDATE OF"/"UPDATE ON" names no object.
std::pair<QString, QString> trigger_write_of(const std::vector<Part>& parts)
{
    // Starts after CREATE. Trace for CREATE TRIGGER tr AFTER INSERT ON t BEGIN DELETE FROM main.x;
    // END: the name is "tr", and the header's INSERT is skipped because it lacks INTO. DELETE FROM
    // leads to "main", which unqualified moves on to "x", giving (tr, x) if x is internal.
    size_t i = 1;
    if (is_keyword(parts, i, "TEMP") || is_keyword(parts, i, "TEMPORARY"))
        ++i;
    if (!is_keyword(parts, i, "TRIGGER"))
        return {};
    ++i;
    if (is_keyword(parts, i, "IF") && is_keyword(parts, i + 1, "NOT") && is_keyword(parts, i + 2, "EXISTS"))
        i += 3;
    i = unqualified(parts, i);
    if (i >= parts.size())
        return {};
    const QString trigger = parts[i].text;
    for (++i; i < parts.size(); ++i) {
        size_t target = i + 1;
        if (is_keyword(parts, i, "DELETE")) {
            if (!is_keyword(parts, target, "FROM"))
                continue;
            ++target;
        } else if (is_keyword(parts, i, "INSERT") || is_keyword(parts, i, "REPLACE") || is_keyword(parts, i, "UPDATE")) {
            if (is_keyword(parts, target, "OR"))
                target += 2;
            if (!is_keyword(parts, i, "UPDATE")) {
                if (!is_keyword(parts, target, "INTO"))
                    continue;
                ++target;
            }
        } else {
            continue;
        }
        target = unqualified(parts, target);
        if (target < parts.size() && is_internal_name(parts[target].text))
            return {trigger, parts[target].text};
    }
    return {};
}

}  // namespace

QString LearnerGuard::refusal_of_text(const QString& sql)
{
    using sql_lexer::Kind;
    // The first few parts tell the statement, up to its first semicolon; a trigger's body
    // holds semicolons, and its whole text is read.
    constexpr size_t HEAD = 8;
    std::vector<Part> parts;
    sql_lexer::Lexer lexer(sql);
    sql_lexer::Token token;
    while (lexer.next(token)) {
        if (sql_lexer::is_trivia(token.kind))
            continue;
        // The limits lift once parts read CREATE with TRIGGER second or third; the whole text is
        // then read.
        const bool trigger = is_keyword(parts, 0, "CREATE")
            && (is_keyword(parts, 1, "TRIGGER") || is_keyword(parts, 2, "TRIGGER"));
        if (!trigger && (parts.size() == HEAD || token.kind == Kind::Semicolon))
            break;
        const QStringView text = token.text(sql);
        const bool quoted = token.kind == Kind::QuotedName || token.kind == Kind::String;
        parts.push_back({quoted ? sql_lexer::unquote(text) : text.toString(), token.kind == Kind::Word});
    }
    if (is_keyword(parts, 0, "CREATE")) {
        const auto [trigger, object] = trigger_write_of(parts);
        if (object.isEmpty())
            return QString();
        return trigger_creation_reason(trigger, object) + QStringLiteral("\n(Original: not authorized)");
    }

    // ALTER TABLE [schema.]name RENAME TO new: the new name is the first name after TO.
    if (!is_keyword(parts, 0, "ALTER") || !is_keyword(parts, 1, "TABLE"))
        return QString();
    // Assumes parts[2] is the table. For ALTER TABLE main . t RENAME TO x, parts[3] is ".", so i
    // becomes 5, and the new name is parts[7], the last of the eight parts read.
    size_t i = 3;  // after the table's name
    if (i < parts.size() && parts[i].text == QLatin1String("."))
        i += 2;
    if (!is_keyword(parts, i, "RENAME") || !is_keyword(parts, i + 1, "TO") || i + 2 >= parts.size())
        return QString();
    const QString& name = parts[i + 2].text;
    // The authorize callback sees only the existing table of ALTER TABLE, so the new name is
    // checked here from the text.
    if (!is_internal_name(name))
        return QString();
    return reserved_name_reason(name) + QStringLiteral("\n(Original: not authorized)");
}
