#pragma once

struct sqlite3;

// Settings that every connection the program opens gets right after sqlite3_open_v2 and
// before any SQL runs on it: the two-argument fts3_tokenizer() is switched off (it takes a
// raw pointer from SQL, so a crafted blob makes the program jump anywhere; the
// one-argument form no longer hands out a library address either), defensive mode is
// on (no writable_schema, no schema_version writes, no direct writes to shadow tables or
// to sqlite_dbpage, which would let SQL corrupt the file), and the connection guard is
// its authorizer. Gives false when SQLite refuses one of them; the caller then closes the
// handle.
bool apply_safe_settings(sqlite3* db);

// Part of the safe settings: printf() and format() give what SQLite's own give (which they
// run on a private connection of the thread), except that a %c whose precision repeats
// its character past the connection's value limit fails at once with "string or blob too
// big": SQLite builds such a text one character at a time, for seconds that no progress
// handler can stop, and then gives NULL. Gives false when SQLite refuses the functions.
bool install_checked_printf(sqlite3* db);

#include <QString>

// The authorizer of every connection (apply_safe_settings; a LearnerGuard checks the same
// first). It refuses, whoever's statement it is:
//  - fts3_tokenizer() by name in any letter case: the settings stop only literal
//    arguments, and a bound parameter would still pass a raw pointer or read out an
//    address. SQLite then says "not authorized to use function: …";
//  - every write to the program's own tables and views that a trigger's body makes (also
//    an INSTEAD OF trigger of a view), however the trigger came into the file: it fires
//    inside the program's own writes too (a datasheet edit), where no LearnerGuard
//    stands. SQLite then says "not authorized"; take_guard_refusal() gives the German reason.
// The program's own writes of its tables are top-level statements and pass.
int connection_authorize(void* unused, int action, const char* a, const char* b, const char* database,
                         const char* trigger);
// The German reason of the last refusal that names its cause (of a guard on this thread),
// handed over once: empty afterwards, and empty when there was none.
QString take_guard_refusal();

// While it lives, the statements prepared on `db` (the learner's SQL: the editor's single
// statements, scripts and their dry run) may read the program's own objects, the metadata
// tables "__vantora_…" and the saved-query views "__view_…", but neither write, drop,
// alter nor index them, nor hang a trigger on them, nor give a new object a name with one
// of these prefixes (SQLite itself guards "sqlite_"). SQLite then refuses the statement
// with "not authorized"; refusal() gives the German reason. The program's own statements
// run without a guard (the connection guard's refusals hold for both). A trigger whose
// body would write the program's objects is refused when it is made (refusal_of_text).
// One guard per connection at a time; when it ends the connection guard is back.
// Its statements also keep to LEARNER_VALUE_LIMIT (see LearnerValueLimit).
class LearnerGuard {
public:
    explicit LearnerGuard(sqlite3* db);
    ~LearnerGuard();
    LearnerGuard(const LearnerGuard&) = delete;
    LearnerGuard& operator=(const LearnerGuard&) = delete;

    // The German text of the refusal ("…\n(Original: not authorized)"), empty while the
    // guard refused nothing.
    QString refusal() const;
    // The German text of a refusal that the text of `sql` shows before SQLite sees it: a
    // table renamed to an internal name (the authorizer sees only the old name), a trigger
    // whose body writes one of the program's objects (SQLite compiles the body only when
    // a statement fires it). Empty when there is none.
    static QString refusal_of_text(const QString& sql);

    // Called by SQLite.
    static int authorize(void* self, int action, const char* a, const char* b, const char* database,
                         const char* trigger);

private:
    sqlite3* _db;
    QString _reason;
    int _previous_limit = -1;
};

// The largest text or blob, in bytes, that the learner's SQL may make or read on a
// connection that runs it (the manager's statements of the editor and the designer, a
// script, the dry run's copy): printf('%.*c', 999999999, 'x') or zeroblob(1e9) would
// otherwise build a value of a gigabyte inside one call, which no progress handler
// interrupts, and then a copy of it for the grid. SQLite refuses a larger value with
// "string or blob too big". 64 MiB still holds every picture or document a course puts
// into a table; the program's own work (datasheet, dump, backup, import) keeps SQLite's
// default limit and handles every value a file can hold.
inline constexpr int LEARNER_VALUE_LIMIT = 64 * 1024 * 1024;

// While it lives (when `active`), the value-size limit of `db` is at most LEARNER_VALUE_LIMIT
// (a lower one, such as the dry run's, stays), and the limit before it is back afterwards. SQLite checks it while a statement runs, so the
// later steps of a learner's result need it too (Cursor).
class LearnerValueLimit {
public:
    LearnerValueLimit(sqlite3* db, bool active);
    ~LearnerValueLimit();
    LearnerValueLimit(const LearnerValueLimit&) = delete;
    LearnerValueLimit& operator=(const LearnerValueLimit&) = delete;

private:
    sqlite3* _db = nullptr;
    int _previous = -1;
};

// While it lives, the program writes its own metadata tables on `db`, and nothing the file
// brought acts inside those writes: no trigger fires (a trigger on "__vantora_queries"
// that empties a learner's table on every saved query), and, when no transaction is
// pending, neither do the actions of foreign keys that point at the program's tables (a
// REPLACE of a saved query would cascade into them). Statements prepared meanwhile are
// compiled without triggers, and SQLite compiles those prepared before again at their
// next start. Make it before the write's transaction and let it end after it: the key
// switch works only outside a transaction. Nests.
class OwnTablesWrite {
public:
    explicit OwnTablesWrite(sqlite3* db);
    ~OwnTablesWrite();
    OwnTablesWrite(const OwnTablesWrite&) = delete;
    OwnTablesWrite& operator=(const OwnTablesWrite&) = delete;

private:
    sqlite3* _db = nullptr;
    bool _triggers_were_on = false;
    bool _keys_were_on = false;
};
