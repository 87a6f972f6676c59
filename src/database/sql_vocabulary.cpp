/*
 * Supplies what the linked SQLite library knows about SQL words, together with the program's fixed
 * keyword lists. _runtime_function_names asks a throw-away in-memory connection for its functions
 * and filters them. Each list is a function-local static built on its first call.
 * is_environment_failure sorts primary result codes into failures of the environment and failures
 * of the statement.
 */
#include "database/sql_vocabulary.h"

#include <QSet>
#include <algorithm>
#include <sqlite3.h>

#include "database/prepared_statement.h"
#include "database/scratch_connection.h"
#include "common/logging.h"

namespace {

bool plain_function_name(const QString& name)
{
    // Underscores are removed before the check, so "_" alone fails. isLetterOrNumber accepts any
    // Unicode letter, not only ASCII.
    QString letters = name;
    letters.remove(u'_');
    if (letters.isEmpty()) return false;
    return std::all_of(letters.begin(), letters.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

}  // namespace

QStringList _runtime_function_names()
{
    QSet<QString> seen;
    QStringList names;
    ScratchConnection scratch;
    // If the in-memory database cannot open, the list stays empty and nothing is logged.
    if (scratch.open_memory() == SQLITE_OK) {
        PreparedStatement list;
        if (list.prepare(scratch.handle(), "PRAGMA function_list") == SQLITE_OK && !list.is_empty()) {
            while (list.step() == SQLITE_ROW) {
                // Column 1 of function_list is SQLite's built-in flag, so only built-in functions
                // are kept.
                if (list.column_int64(1) == 0) continue;
                // Upper-casing before the duplicate check folds the several rows of one function
                // (per argument count or encoding) into one name.
                const QString name = list.column_text(0).toUpper();
                if (!plain_function_name(name) || seen.contains(name)) continue;
                seen.insert(name);
                names.append(name);
            }
        } else {
            Logger(QStringLiteral("kalvento.database.sql_vocabulary"))
                .debug(QStringLiteral("PRAGMA function_list is not available."));
        }
    }
    // Ascending by character code (UTF-16 units order ASCII names by their bytes).
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    return names;
}

bool sqlite_is_keyword(const QString& word)
{
    const QByteArray utf8 = word.toUtf8();
    // The length is passed in UTF-8 bytes. An empty word gives false without calling the library.
    return !utf8.isEmpty() && sqlite3_keyword_check(utf8.constData(), static_cast<int>(utf8.size())) != 0;
}

const QStringList& transaction_keywords()
{
    static const QStringList words = {QStringLiteral("END"),     QStringLiteral("BEGIN"),   QStringLiteral("COMMIT"),
                                      QStringLiteral("RELEASE"), QStringLiteral("ROLLBACK"), QStringLiteral("SAVEPOINT")};
    return words;
}

const QStringList& writing_keywords()
{
    static const QStringList words = {QStringLiteral("DROP"),   QStringLiteral("ALTER"),  QStringLiteral("CREATE"),
                                      QStringLiteral("DELETE"), QStringLiteral("INSERT"), QStringLiteral("UPDATE"),
                                      QStringLiteral("REPLACE")};
    return words;
}

const QStringList& change_keywords()
{
    static const QStringList words = {QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE"),
                                      QStringLiteral("REPLACE")};
    return words;
}

bool is_transaction_keyword(const QString& keyword)
{
    // The comparison is case-sensitive, so callers must pass the keyword in upper case.
    return transaction_keywords().contains(keyword);
}

bool is_change_keyword(const QString& keyword)
{
    return change_keywords().contains(keyword);
}

const QStringList& sqlite_types()
{
    static const QStringList types = {QStringLiteral("TEXT"),    QStringLiteral("INTEGER"), QStringLiteral("REAL"),
                                      QStringLiteral("NUMERIC"), QStringLiteral("BLOB"),    QStringLiteral("DATE")};
    return types;
}

bool is_environment_failure(int code)
{
    // Only exact primary codes match. An extended code such as an I/O error subtype must first be
    // reduced to its low byte by the caller.
    switch (code) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_NOMEM:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_PROTOCOL:
        return true;
    default:
        return false;
    }
}
