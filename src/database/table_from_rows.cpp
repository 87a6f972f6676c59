#include "database/table_from_rows.h"

#include <sqlite3.h>

#include "database/connection.h"
#include "database/sql_utils.h"

namespace {

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

[[noreturn]] void fail(sqlite3* db, int rc)
{
    const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    throw DatabaseError(DatabaseManager::error_message(rc & 0xff, message));
}

int bind(sqlite3_stmt* stmt, int index, const SqlValue& value)
{
    switch (value.type()) {
    case SqlValue::Type::Null: return sqlite3_bind_null(stmt, index);
    case SqlValue::Type::Integer: return sqlite3_bind_int64(stmt, index, std::get<qint64>(value.raw()));
    case SqlValue::Type::Real: return sqlite3_bind_double(stmt, index, std::get<double>(value.raw()));
    case SqlValue::Type::Text: {
        const QByteArray utf8 = std::get<QString>(value.raw()).toUtf8();
        return sqlite3_bind_text64(stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    }
    case SqlValue::Type::Blob: {
        const QByteArray& bytes = std::get<QByteArray>(value.raw());
        if (bytes.isEmpty()) return sqlite3_bind_zeroblob(stmt, index, 0);
        return sqlite3_bind_blob64(stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
    }
    }
    return SQLITE_MISUSE;
}

}  // namespace

void create_table_from_rows(DatabaseManager& db, const QString& name, const QStringList& columns,
                            const std::vector<std::vector<SqlValue>>& rows, const ProgressCallback& progress)
{
    db._require_open();
    db._check_thread();
    db._refuse_pending_transaction();
    if (columns.isEmpty()) throw DatabaseError(QStringLiteral("Das Ergebnis hat keine Spalten."));
    QStringList quoted;
    QStringList marks;
    for (const QString& column : columns) {
        quoted << quote_identifier(column);
        marks << QStringLiteral("?");
    }
    const QString table = quote_identifier(name);
    const QString list = quoted.join(QStringLiteral(", "));

    Transaction tx = db.transaction();
    db.execute_internal(QStringLiteral("CREATE TABLE %1 (%2)").arg(table, list));

    sqlite3* raw = db.raw_connection();
    const QByteArray insert =
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, list, marks.join(QStringLiteral(", "))).toUtf8();
    Statement statement;
    int rc = sqlite3_prepare_v3(raw, insert.constData(), int(insert.size()), SQLITE_PREPARE_PERSISTENT,
                                &statement.stmt, nullptr);
    if (rc != SQLITE_OK) fail(raw, rc);
    ProgressPulse pulse(progress);
    const int width = int(columns.size());
    for (const auto& row : rows) {
        for (int i = 0; i < width; ++i) {
            rc = size_t(i) < row.size() ? bind(statement.stmt, i + 1, row[size_t(i)])
                                        : sqlite3_bind_null(statement.stmt, i + 1);
            if (rc != SQLITE_OK) fail(raw, rc);
        }
        rc = sqlite3_step(statement.stmt);
        if (rc != SQLITE_DONE) fail(raw, rc);
        sqlite3_reset(statement.stmt);
        pulse.tick();
    }
    sqlite3_finalize(statement.stmt);
    statement.stmt = nullptr;
    tx.commit();
}
