#include "database/table_from_rows.h"

#include <sqlite3.h>

#include <QStringEncoder>
#include <algorithm>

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
    throw DatabaseError(DatabaseManager::error_message(rc, message));
}

// Texts are bound from `buffer`, which holds their UTF-8 until the step.
int bind(sqlite3_stmt* stmt, int index, const SqlValue& value, QByteArray& buffer)
{
    switch (value.type()) {
    case SqlValue::Type::Null: return sqlite3_bind_null(stmt, index);
    case SqlValue::Type::Integer: return sqlite3_bind_int64(stmt, index, std::get<qint64>(value.raw()));
    case SqlValue::Type::Real: return sqlite3_bind_double(stmt, index, std::get<double>(value.raw()));
    case SqlValue::Type::Text: {
        const QString& text = std::get<QString>(value.raw());
        if (text.isEmpty()) return sqlite3_bind_text(stmt, index, "", 0, SQLITE_STATIC);
        static QStringEncoder encoder(QStringEncoder::Utf8);
        buffer.resize(encoder.requiredSpace(text.size()));
        const qsizetype n = encoder.appendToBuffer(buffer.data(), text) - buffer.data();
        return sqlite3_bind_text64(stmt, index, buffer.constData(), sqlite3_uint64(n), SQLITE_STATIC, SQLITE_UTF8);
    }
    case SqlValue::Type::Blob: {
        const QByteArray& bytes = std::get<QByteArray>(value.raw());
        if (bytes.isEmpty()) return sqlite3_bind_zeroblob(stmt, index, 0);
        return sqlite3_bind_blob64(stmt, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_STATIC);
    }
    }
    return SQLITE_MISUSE;
}

}  // namespace

void create_table_from_rows(DatabaseManager& db, const QString& name, const QStringList& columns,
                            const std::vector<std::vector<SqlValue>>& rows, const ProgressCallback& progress)
{
    size_t next = 0;
    create_table_from_rows(
        db, name, columns,
        [&rows, &next](std::vector<SqlValue>& row) {
            if (next >= rows.size()) return false;
            row = rows[next++];
            return true;
        },
        progress);
}

void create_table_from_rows(DatabaseManager& db, const QString& name, const QStringList& columns,
                            const std::function<bool(std::vector<SqlValue>& row)>& next_row,
                            const ProgressCallback& progress)
{
    db._require_open();
    db._check_thread();
    db._refuse_pending_transaction();
    if (is_reserved_name(name)) throw DatabaseError(RESERVED_NAME_MESSAGE);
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

    // Rows go in by batches of one multi-row INSERT each, prepared once: the statement's
    // own cost is shared by the rows of a batch.
    sqlite3* raw = db.raw_connection();
    const int width = int(columns.size());
    const int max_variables = std::max(1, sqlite3_limit(raw, SQLITE_LIMIT_VARIABLE_NUMBER, -1));
    const int batch = std::clamp(max_variables / width, 1, 64);
    const QString one_row = QStringLiteral("(") + marks.join(QStringLiteral(", ")) + QStringLiteral(")");
    const auto prepare = [&](Statement& statement, int count) {
        QStringList values;
        for (int i = 0; i < count; ++i) values << one_row;
        const QByteArray sql =
            QStringLiteral("INSERT INTO %1 (%2) VALUES %3").arg(table, list, values.join(QStringLiteral(", "))).toUtf8();
        const int rc = sqlite3_prepare_v3(raw, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                          &statement.stmt, nullptr);
        if (rc != SQLITE_OK) fail(raw, rc);
    };
    std::vector<QByteArray> buffers(static_cast<size_t>(width) * static_cast<size_t>(batch));
    // One batch of rows read ahead.
    std::vector<std::vector<SqlValue>> rows(static_cast<size_t>(batch));
    const auto insert = [&](sqlite3_stmt* stmt, int count) {
        for (int r = 0; r < count; ++r) {
            const auto& row = rows[size_t(r)];
            for (int i = 0; i < width; ++i) {
                const int index = r * width + i;
                const int rc = size_t(i) < row.size() ? bind(stmt, index + 1, row[size_t(i)], buffers[size_t(index)])
                                                      : sqlite3_bind_null(stmt, index + 1);
                if (rc != SQLITE_OK) fail(raw, rc);
            }
        }
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_DONE) fail(raw, rc);
        sqlite3_reset(stmt);
    };

    ProgressPulse pulse(progress);
    Statement full;
    for (;;) {
        int count = 0;
        while (count < batch && next_row(rows[size_t(count)])) ++count;
        if (count == 0) break;
        if (count == batch) {
            if (!full.stmt) prepare(full, batch);
            insert(full.stmt, batch);
            pulse.pulse_if_due();
            continue;
        }
        Statement rest;
        prepare(rest, count);
        insert(rest.stmt, count);
        break;
    }
    tx.commit();
}
