#include "database/sql_vocabulary.h"

#include <QSet>
#include <algorithm>
#include <sqlite3.h>

#include "database/connection_safety.h"
#include "common/logging.h"

namespace {

bool plain_function_name(const QString& name)
{
    QString letters = name;
    letters.remove(u'_');
    if (letters.isEmpty()) return false;
    return std::all_of(letters.begin(), letters.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

}  // namespace

QStringList _runtime_function_names()
{
    sqlite3* db = nullptr;
    QSet<QString> seen;
    QStringList names;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK
        && apply_safe_settings(db)) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA function_list", -1, &stmt, nullptr) == SQLITE_OK && stmt) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                if (sqlite3_column_int(stmt, 1) == 0) continue;
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
                const QString name = QString::fromUtf8(text ? text : "").toUpper();
                if (!plain_function_name(name) || seen.contains(name)) continue;
                seen.insert(name);
                names.append(name);
            }
        } else {
            Logger(QStringLiteral("kalvento.database.sql_vocabulary"))
                .debug(QStringLiteral("PRAGMA function_list is not available."));
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close_v2(db);
    // Ascending by character code (UTF-16 units order ASCII names by their bytes).
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    return names;
}

bool sqlite_is_keyword(const QString& word)
{
    const QByteArray utf8 = word.toUtf8();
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
    return transaction_keywords().contains(keyword);
}

bool is_change_keyword(const QString& keyword)
{
    return change_keywords().contains(keyword);
}
