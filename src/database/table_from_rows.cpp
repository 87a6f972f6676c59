/*
 * Creates a table with quoted, untyped columns and fills it from a row source inside one
 * transaction of the manager. The vector overload wraps its rows in a callback and forwards to the
 * streaming overload. That overload reads up to one batch of rows ahead into reused vectors and
 * binds them into a multi-row INSERT, prepared once for full batches. A smaller statement is
 * prepared only for a short last batch. Errors of preparing, binding or stepping are thrown as
 * DatabaseError through fail, and the transaction is then never committed.
 */
#include "database/table_from_rows.h"

#include <sqlite3.h>

#include <algorithm>

#include "database/connection.h"
#include "database/prepared_statement.h"
#include "database/sql_utils.h"

namespace {

// Builds the manager's error text from the result code and the statement's message; it never
// returns, so callers need no path after it.
[[noreturn]] void fail(const PreparedStatement& statement, int rc)
{
    throw DatabaseError(DatabaseManager::error_message(rc, statement.message()));
}

}  // namespace

void create_table_from_rows(DatabaseManager& db, const QString& name, const QStringList& columns,
                            const std::vector<std::vector<SqlValue>>& rows, const ProgressCallback& progress)
{
    // The callback hands out the rows in order, copying each one, and reports the end once every
    // row has been given.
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
    db.require_open();
    db.check_thread();
    db.refuse_pending_transaction();
    if (is_reserved_name(name)) throw DatabaseError(RESERVED_NAME_MESSAGE);
    // CREATE TABLE needs at least one column, so an empty list is refused before the transaction
    // starts; it also keeps width above zero for the division below.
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
    const int max_variables = std::max(1, statement_limit(raw, StatementLimit::Variables));
    // Each row takes width variables, so a batch holds as many rows as fit in the variable limit,
    // clamped to 1..64. Example: width 3 and a limit of 32766 give 10922, clamped to 64; width
    // 1000 and a limit of 999 give 0, raised to 1.
    const int batch = std::clamp(max_variables / width, 1, 64);
    const QString one_row = QStringLiteral("(") + marks.join(QStringLiteral(", ")) + QStringLiteral(")");
    const auto prepare = [&](PreparedStatement& statement, int count) {
        QStringList values;
        for (int i = 0; i < count; ++i) values << one_row;
        const QByteArray sql =
            QStringLiteral("INSERT INTO %1 (%2) VALUES %3").arg(table, list, values.join(QStringLiteral(", "))).toUtf8();
        const int rc = statement.prepare(raw, sql, PreparedStatement::Use::Often);
        if (rc != SQLITE_OK) fail(statement, rc);
    };
    // One buffer for each placeholder of a full batch, passed to bind_value at the same index as
    // that placeholder.
    std::vector<QByteArray> buffers(static_cast<size_t>(width) * static_cast<size_t>(batch));
    // One batch of rows read ahead.
    std::vector<std::vector<SqlValue>> rows(static_cast<size_t>(batch));
    const auto insert = [&](PreparedStatement& statement, int count) {
        for (int r = 0; r < count; ++r) {
            const auto& row = rows[size_t(r)];
            for (int i = 0; i < width; ++i) {
                // Placeholders are numbered row by row, starting at 1. With width 3, row 2's
                // column 0 is index 6 and is bound as parameter 7. A row shorter than the column
                // list gets NULL for its missing columns, and values beyond the list are ignored.
                const int index = r * width + i;
                const int rc = size_t(i) < row.size()
                                   ? statement.bind_value(index + 1, row[size_t(i)], &buffers[size_t(index)])
                                   : statement.bind_null(index + 1);
                if (rc != SQLITE_OK) fail(statement, rc);
            }
        }
        const int rc = statement.step();
        if (rc != SQLITE_DONE) fail(statement, rc);
        // The reset lets the full-batch statement be stepped again for the next batch.
        statement.reset();
    };

    ProgressPulse pulse(progress);
    PreparedStatement full;
    for (;;) {
        int count = 0;
        while (count < batch && next_row(rows[size_t(count)])) ++count;
        if (count == 0) break;
        if (count == batch) {
            // The statement is prepared lazily, so a source with fewer rows than one batch never
            // builds the large statement.
            if (full.is_empty()) prepare(full, batch);
            insert(full, batch);
            pulse.pulse_if_due();
            continue;
        }
        // A short last batch needs its own statement with exactly count row groups. No row can
        // follow it, so the loop ends.
        PreparedStatement rest;
        prepare(rest, count);
        insert(rest, count);
        break;
    }
    tx.commit();
}
