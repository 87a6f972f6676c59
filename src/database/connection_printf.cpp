// printf() and format() of every connection: SQLite's own, run on a private connection,
// after a look at the repeats they would build.
#include <sqlite3.h>

#include <QByteArray>
#include <map>

#include "database/connection_safety.h"

namespace {

// The private connection of a thread with SQLite's own printf: one statement per argument
// count, "SELECT printf(?1, …, ?n)".
class PlainPrintf {
public:
    ~PlainPrintf()
    {
        for (auto& [count, stmt] : _statements) sqlite3_finalize(stmt);
        if (_db) sqlite3_close_v2(_db);
    }

    sqlite3_stmt* statement(int count)
    {
        if (const auto it = _statements.find(count); it != _statements.end()) return it->second;
        if (!_db && sqlite3_open_v2(":memory:", &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            return nullptr;
        QByteArray sql("SELECT printf(");
        for (int i = 1; i <= count; ++i) sql += (i > 1 ? ", ?" : "?") + QByteArray::number(i);
        sql += ')';
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(_db, sql.constData(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
            return nullptr;
        _statements.emplace(count, stmt);
        return stmt;
    }
    sqlite3* handle() const { return _db; }

private:
    sqlite3* _db = nullptr;
    std::map<int, sqlite3_stmt*> _statements;
};

// Walks a format as SQLite's printf does (flags, width and precision, "*" taking an argument)
// and tells whether a %c with a precision repeats its character into more than `limit`
// bytes. SQLite would build that text one character at a time, for seconds and past any
// progress handler, only to give NULL at the end.
bool repeats_past(const unsigned char* format, int argc, sqlite3_value** argv, qint64 limit)
{
    int next = 1;
    const auto int_arg = [&]() -> qint64 { return next < argc ? sqlite3_value_int64(argv[next++]) : 0; };
    for (const unsigned char* p = format; *p; ++p) {
        if (*p != '%') continue;
        unsigned char c = *++p;
        if (!c) break;
        qint64 precision = -1;
        for (bool done = false; !done && c; c = done ? c : *++p) {
            switch (c) {
            case '-': case '+': case ' ': case '#': case '!': case '0': case ',': break;
            case '*': int_arg(); break;
            case '.':
                c = *++p;
                if (c == '*') {
                    auto value = int(int_arg());
                    precision = value >= 0 ? value : (value >= -2147483647 ? -qint64(value) : -1);
                    c = *++p;
                } else {
                    unsigned digits = 0;
                    for (; c >= '0' && c <= '9'; c = *++p) digits = digits * 10 + unsigned(c - '0');
                    precision = digits & 0x7fffffff;
                }
                --p;
                break;
            case 'l':
                if (p[1] == 'l') ++p;
                break;
            default:
                if (c >= '1' && c <= '9') {
                    while (p[1] >= '0' && p[1] <= '9') ++p;
                    break;
                }
                done = true;
            }
        }
        if (!c) break;
        switch (c) {
        case '%': case 'n': break;
        case 'c': {
            const unsigned char* text = next < argc ? sqlite3_value_text(argv[next]) : nullptr;
            ++next;
            qint64 length = 1;
            if (text && (text[0] & 0xc0) == 0xc0)
                while (length < 4 && (text[length] & 0xc0) == 0x80) ++length;
            if (precision > 1 && precision * length > limit) return true;
            break;
        }
        case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'p': case 'r': case 'f': case 'e':
        case 'E': case 'g': case 'G': case 's': case 'z': case 'q': case 'Q': case 'w':
            ++next;
            break;
        default:
            return false;  // SQLite ends the text at a conversion it does not know
        }
    }
    return false;
}

void checked_printf(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    sqlite3* const db = sqlite3_context_db_handle(context);
    const int limit = sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1);
    const unsigned char* format = argc > 0 ? sqlite3_value_text(argv[0]) : nullptr;
    if (!format) return;  // NULL, as SQLite's own gives
    if (repeats_past(format, argc, argv, limit)) {
        sqlite3_result_error_toobig(context);
        return;
    }
    thread_local PlainPrintf plain;
    sqlite3_stmt* const stmt = plain.statement(argc);
    if (!stmt) {
        sqlite3_result_error_nomem(context);
        return;
    }
    sqlite3_limit(plain.handle(), SQLITE_LIMIT_LENGTH, limit);
    for (int i = 0; i < argc; ++i) sqlite3_bind_value(stmt, i + 1, argv[i]);
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        sqlite3_result_value(context, sqlite3_column_value(stmt, 0));
    else if (sqlite3_errcode(plain.handle()) == SQLITE_TOOBIG)
        sqlite3_result_error_toobig(context);
    else
        sqlite3_result_error(context, sqlite3_errmsg(plain.handle()), -1);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
}

}  // namespace

bool install_checked_printf(sqlite3* db)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    for (const char* name : {"printf", "format"}) {
        if (sqlite3_create_function_v2(db, name, -1, flags, nullptr, &checked_printf, nullptr, nullptr, nullptr)
            != SQLITE_OK)
            return false;
    }
    return true;
}
