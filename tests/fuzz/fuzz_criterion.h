#pragma once
// The criterion notation's harness body: translating any text as a criterion (on a column
// and on an aggregate), as a value and as a new value must never crash or hang, and a text
// without quote characters must give a condition that SQLite can prepare.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <sqlite3.h>

#include "query/qbe_sql.h"

namespace fuzz_criterion {

inline sqlite3* scratch()
{
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        sqlite3_open(":memory:", &d);
        sqlite3_exec(d, "CREATE TABLE \"Kunden\" (\"Ort\" TEXT, \"Plz\" TEXT); CREATE TABLE x (y)", nullptr, nullptr, nullptr);
        return d;
    }();
    return db;
}

inline int one_input(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString condition = qbe_detail::_parse_criterion(QStringLiteral("\"Kunden\".\"Ort\""), text);
    qbe_detail::_parse_criterion(QStringLiteral("SUM(\"Kunden\".\"Plz\")"), text);
    qbe_detail::_sql_value(text);
    qbe_detail::_sql_update_value(text);
    qbe_detail::_range_parts(text);
    qbe_detail::_null_word_form(text);
    // Without quotes, brackets, dots or NULs the user can write no SQL of their own: every
    // translation is a literal comparison that prepares.
    static const QString special = QStringLiteral("'\"#[].`;-/*\\");
    bool plain = !text.isEmpty();
    for (const QChar c : text)
        if (special.contains(c) || c.unicode() < 0x20 || c.isSurrogate()) plain = false;
    if (plain) {
        const QByteArray sql = (QStringLiteral("SELECT 1 FROM \"Kunden\" WHERE ") + condition).toUtf8();
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(scratch(), sql.constData(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
            std::abort();
        sqlite3_finalize(stmt);
    }
    return 0;
}

}  // namespace fuzz_criterion
