#include "import/import_run.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>

#include "database/sql_utils.h"
#include "database/sql_value.h"
#include "database/sql_vocabulary.h"
#include "common/utf8_text.h"

namespace importer_detail {

namespace {

constexpr qint64 PROGRESS_EVERY = 16384;
// Rows of one INSERT into a new table; after a refused batch this many batches go row by row.
constexpr qsizetype BATCH_ROWS = 64;
constexpr qsizetype SINGLE_AFTER_REFUSAL = 16;

// Failures after which the transaction cannot go on: they are no single row's rejection.
// Besides the file's and the machine's, a stop, a rollback, a changed schema and a refusal
// of the connection guard end it.
bool is_fatal(int code)
{
    return is_environment_failure(code) || code == SQLITE_INTERRUPT || code == SQLITE_ABORT || code == SQLITE_SCHEMA
        || code == SQLITE_AUTH;
}

DatabaseError aborted(int code, const QString& message)
{
    return DatabaseError(ABORTED_PREFIX + DatabaseManager::error_message(code, message));
}

QString too_big_message(const QString& column, std::string_view digits)
{
    return QStringLiteral("Die ganze Zahl %1 in Spalte '%2' ist zu groß für SQLite (erlaubt sind "
                          "-9223372036854775808 bis 9223372036854775807).")
        .arg(QString::fromLatin1(digits.data(), static_cast<qsizetype>(digits.size())), column);
}

// Text values longer than this many bytes are shortened in the Daten text of a row that
// was too long for SQLite, so that its entry fits into the error table.
constexpr size_t DATEN_VALUE_BYTES = 400;

QString too_long_message(const QString& column, size_t bytes, int limit)
{
    return QStringLiteral("Der Wert in Spalte '%1' ist zu lang für die Datenbank: %2 Bytes, erlaubt sind höchstens "
                          "%3 Bytes. Die Zeile wurde nicht importiert.")
        .arg(column, QString::number(bytes), QString::number(limit));
}

// A statement of the import's own, prepared once on the raw connection; a failure is
// thrown in German.
PreparedStatement prepared(sqlite3* raw, const QString& sql)
{
    try {
        return PreparedStatement(raw, sql, PreparedStatement::Use::Often);
    } catch (const SqliteError& e) {
        throw DatabaseError(DatabaseManager::error_message(e.code(), e.message()));
    }
}

// Runs a statement of the import's own on the raw connection; a failure aborts the import.
void run_raw(sqlite3* raw, const QString& sql)
{
    PreparedStatement st = prepared(raw, sql);
    const int rc = st.step();
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw aborted(rc, st.message());
}

// Binds a text cut so that it fits `max_bytes` (marked as cut) rather than fail.
void bind_cut_text(PreparedStatement& st, int index, const QString& text, QByteArray& utf8, qsizetype max_bytes)
{
    utf8 = text.toUtf8();
    if (utf8.size() > max_bytes) {
        const QByteArray mark = QStringLiteral(" … (gekürzt)").toUtf8();
        qsizetype cut = std::max<qsizetype>(0, max_bytes - mark.size());
        while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;  // at a character's start
        utf8 = utf8.left(cut) + mark;
    }
    const int rc = st.bind_text(index, std::string_view(utf8.constData(), size_t(utf8.size())),
                                PreparedStatement::Bytes::Borrowed);
    if (rc != SQLITE_OK) throw DatabaseError(DatabaseManager::error_message(rc, st.message()));
}

void step_done(PreparedStatement& st)
{
    const int rc = st.step();
    if (rc != SQLITE_DONE) {
        const QString message = st.message();
        st.reset();
        throw DatabaseError(DatabaseManager::error_message(rc, message));
    }
    st.reset();
}

// Inserts " 00:00:00" at the marks of the DATE columns that turned out to have times.
QString with_times(const QString& daten, const QString& marks, const std::vector<bool>& timed)
{
    if (marks.isEmpty()) return daten;
    std::vector<qsizetype> offsets;
    for (const QString& mark : marks.split(u',', Qt::SkipEmptyParts)) {
        const qsizetype colon = mark.indexOf(u':');
        const auto k = static_cast<size_t>(mark.left(colon).toLongLong());
        const qsizetype at = mark.mid(colon + 1).toLongLong();
        if (k < timed.size() && timed[k] && at <= daten.size()) offsets.push_back(at);
    }
    std::sort(offsets.rbegin(), offsets.rend());
    QString out = daten;
    for (const qsizetype at : offsets) out.insert(at, QStringLiteral(" 00:00:00"));
    return out;
}

const QString REJECTED_TABLE = QStringLiteral("temp.\"kalvento_import_abgelehnt\"");

}  // namespace

// Begins the import's transaction, makes the new table in it (a failed or stopped import
// leaves none) or empties the target for a re-import, and prepares the insert.
void ImportRun::begin_writing()
{
    QStringList quoted, marks;
    for (const QString& c : _columns) {
        quoted.append(quote_identifier(c));
        marks.append(QStringLiteral("?"));
    }
    _db.commit();  // nothing of the caller's may join this import's transaction
    _tx.emplace(_db.transaction(TransactionMode::Immediate));
    if (_config.once_locked) _config.once_locked(_db);
    if (!_append) {
        QStringList definitions;
        for (const QString& c : _columns) {
            const QString type = type_of(_types, c);
            if (_key && c == *_key)
                definitions.append(_config.pk_autoincrement ? quote_identifier(c) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT")
                                                            : quote_identifier(c) + u' ' + type + QStringLiteral(" PRIMARY KEY"));
            else
                definitions.append(quote_identifier(c) + u' ' + type);
        }
        _db.execute_internal(
            QStringLiteral("CREATE TABLE %1 (%2)").arg(quote_identifier(_table), definitions.join(QStringLiteral(", "))));
    }
    if (_config.empty_target_first && _append) _db.execute_internal(QStringLiteral("DELETE FROM ") + quote_identifier(_table));
    sqlite3* raw = _db.raw_connection();
    _length_limit = statement_limit(raw, StatementLimit::Length);
    if (_columns.isEmpty()) return;
    const QString head = QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(quote_identifier(_table), quoted.join(QStringLiteral(", ")));
    const QString values = u'(' + marks.join(QStringLiteral(", ")) + u')';
    _insert = prepared(raw, head + values);
    // A new table has no trigger or conflict clause: a refused statement is undone whole.
    const int variables = statement_limit(raw, StatementLimit::Variables);
    _batch_rows = std::min<qsizetype>(BATCH_ROWS, variables / _columns.size());
    if (!_append && _batch_rows > 1) {
        QStringList rows;
        for (qsizetype i = 0; i < _batch_rows; ++i) rows.append(values);
        _batch = prepared(raw, head + rows.join(QStringLiteral(", ")));
    }
}

// Ends the writing without keeping anything of it.
void ImportRun::stop_writing()
{
    _insert.finalize();
    _batch.finalize();
    _error_insert.finalize();
    _rejected_insert.finalize();
    if (_tx && _tx->is_active()) _tx->rollback();
    _tx.reset();
}

qint64 ImportRun::estimated_rows(qint64 done) const
{
    qint64 estimate = -1;
    if (_bytes_total > 0 && _bytes_read > 0)
        estimate = static_cast<qint64>(double(_rows_seen) * double(_bytes_total) / double(_bytes_read));
    return std::max(estimate, done + 1);  // not done before the commit
}

// Binds the values of row r at the parameters from `first` on. Gives the reason when a
// value cannot be bound (then the row must not be stepped: a refused bind leaves NULL).
QString ImportRun::bind_row(PreparedStatement& st, const Frame& chunk, qsizetype r, int first, bool* too_long)
{
    for (qsizetype c = 0; c < chunk.column_count(); ++c) {
        const Series& s = chunk.column_at(c);
        const int index = first + static_cast<int>(c);
        int rc = SQLITE_OK;
        size_t bound_bytes = 0;
        switch (s.kind(r)) {
        case CellKind::Missing: rc = st.bind_null(index); break;
        case CellKind::Text: {
            const std::string_view b = s.bytes(r);
            bound_bytes = b.size();
            if (is_na_text(b)) rc = st.bind_null(index);
            else rc = st.bind_text(index, b, PreparedStatement::Bytes::Borrowed);
            break;
        }
        case CellKind::Whole: rc = st.bind_int64(index, s.whole(r)); break;
        case CellKind::BigWhole: return too_big_message(chunk.columns()[c], s.bytes(r));
        case CellKind::Real: {
            const double d = s.real(r);
            rc = std::isnan(d) ? st.bind_null(index) : st.bind_double(index, d);
            break;
        }
        case CellKind::Bool: rc = st.bind_int64(index, s.boolean(r) ? 1 : 0); break;
        case CellKind::Date:
        case CellKind::DateTime: {
            const std::string text = _coerce(s.at(r)).text_value().toStdString();
            bound_bytes = text.size();
            rc = st.bind_text(index, text);
            break;
        }
        }
        if (rc == SQLITE_TOOBIG) {
            *too_long = true;
            return too_long_message(chunk.columns()[c], bound_bytes, _length_limit);
        }
        if (rc != SQLITE_OK) throw aborted(rc, st.message());
    }
    return QString();
}

// One row by the one-row statement: inserted, or an entry of the error table.
void ImportRun::insert_row(const Frame& chunk, qsizetype r, qint64 row)
{
    bool too_long = false;
    QString reason = bind_row(_insert, chunk, r, 1, &too_long);
    if (reason.isNull()) {
        const int rc = _insert.step();
        if (rc == SQLITE_DONE) {
            ++_imported;
        } else {
            const int code = primary_result_code(rc);
            const QString message = _insert.message();
            _insert.reset();
            // SQLite may have rolled the whole transaction back on its own.
            if (is_fatal(code) || !_db.in_transaction()) throw aborted(code, message);
            reason = DatabaseManager::error_message(code, message);
            too_long = code == SQLITE_TOOBIG;
        }
        _insert.reset();
    }
    if (reason.isNull()) return;
    try {
        write_rejected(chunk, r, row, reason, too_long);
    } catch (const DatabaseError& e) {
        if (e.message().startsWith(ABORTED_PREFIX)) throw;
        throw DatabaseError(ABORTED_PREFIX + e.message());
    }
}

// A batch of rows by the many-row statement. False when SQLite refused it: the statement
// is then undone as a whole (the table is the import's own: no trigger, no conflict clause
// that would keep part of it), and the caller inserts the rows one by one.
bool ImportRun::insert_batch(const Frame& chunk, qsizetype r)
{
    const int ncols = static_cast<int>(chunk.column_count());
    for (qsizetype i = 0; i < _batch_rows; ++i) {
        bool too_long = false;
        if (!bind_row(_batch, chunk, r + i, 1 + static_cast<int>(i) * ncols, &too_long).isNull()) {
            _batch.reset();
            return false;
        }
    }
    const int rc = _batch.step();
    if (rc == SQLITE_DONE) {
        _batch.reset();
        _imported += _batch_rows;
        return true;
    }
    const int code = primary_result_code(rc);
    const QString message = _batch.message();
    _batch.reset();
    if (is_fatal(code) || !_db.in_transaction()) throw aborted(code, message);
    return false;
}

// All rows of the chunk, in order. A row that SQLite refuses, or whose value it cannot take,
// becomes an entry; a failure of the transaction itself throws (and the transaction's guard
// rolls back). Into a new table rows go in batches while none is refused.
void ImportRun::insert_chunk(const Frame& chunk, qint64 first_row)
{
    if (chunk.column_count() == 0 || _insert.is_empty()) return;
    const qsizetype nrows = chunk.row_count();
    for (qsizetype r = 0; r < nrows;) {
        qsizetype done = 1;
        if (!_batch.is_empty() && r + _batch_rows <= nrows && _single_rows == 0) {
            if (insert_batch(chunk, r)) done = _batch_rows;
            else _single_rows = SINGLE_AFTER_REFUSAL;  // go row by row for a while
        }
        if (done == 1) {
            for (qsizetype i = 0; i < (_single_rows ? std::min<qsizetype>(_batch_rows, nrows - r) : 1); ++i)
                insert_row(chunk, r + i, first_row + r + i);
            done = _single_rows ? std::min<qsizetype>(_batch_rows, nrows - r) : 1;
            if (_single_rows) --_single_rows;
        }
        const qint64 before = _attempted;
        _attempted += done;
        r += done;
        if (_progress && _attempted / PROGRESS_EVERY != before / PROGRESS_EVERY)
            _progress(ImportStage::Inserting, _attempted, estimated_rows(_attempted));
    }
}

// Makes the target's error table in the import's transaction (replacing an earlier one) at
// its first entry, so that an import without entries leaves an earlier one untouched.
void ImportRun::open_error_table()
{
    if (!_error_insert.is_empty()) return;
    try {
        make_error_table();
    } catch (const DatabaseError& e) {
        throw DatabaseError(ABORTED_PREFIX + e.message());
    }
}

void ImportRun::make_error_table()
{
    _result.error_table = IMPORT_ERROR_TABLE_PREFIX + _table;
    const QString& name = _result.error_table;
    // A view, index or trigger of that name would stop the DROP with SQLite's English advice.
    if (const std::optional<Row> other = _db.fetch_one_internal(
            QStringLiteral("SELECT type, name FROM sqlite_master WHERE name = ? COLLATE NOCASE AND type <> 'table'"), {name})) {
        const QString type = (*other)[0].to_text();
        const QString owner = type == QLatin1String("view")    ? QStringLiteral("einer Ansicht (View)")
                              : type == QLatin1String("index") ? QStringLiteral("einem Index")
                                                               : QStringLiteral("einem Trigger");
        throw DatabaseError(QStringLiteral("Die Fehlertabelle „%1“ für die Zeilen mit Fehlern kann nicht angelegt werden: "
                                           "Ihr Name gehört schon %2 („%3“). Benennen Sie diese um oder löschen Sie sie "
                                           "und importieren Sie dann erneut.")
                                .arg(name, owner, (*other)[1].to_text()));
    }
    _db.execute_internal(QStringLiteral("DROP TABLE IF EXISTS ") + quote_identifier(name));
    _db.execute_internal(QStringLiteral("CREATE TABLE ") + quote_identifier(name)
                         + QStringLiteral(" (Zeile INTEGER, Fehler TEXT, Daten TEXT)"));
    _error_insert = prepared(_db.raw_connection(),
                             QStringLiteral("INSERT INTO ") + quote_identifier(name) + QStringLiteral(" VALUES (?,?,?)"));
}

// Noted rows go straight into the error table: they come first in it.
void ImportRun::write_noted(std::vector<ImportErrorEntry>&& entries)
{
    if (entries.empty()) return;
    open_error_table();
    try {
        write_noted_rows(entries);
    } catch (const DatabaseError& e) {
        throw DatabaseError(ABORTED_PREFIX + e.message());
    }
}

void ImportRun::write_noted_rows(std::vector<ImportErrorEntry>& entries)
{
    const auto limit = static_cast<qsizetype>(_length_limit);
    for (ImportErrorEntry& e : entries) {
        if (const int rc = _error_insert.bind_int64(1, e.Zeile); rc != SQLITE_OK)
            throw DatabaseError(DatabaseManager::error_message(rc, _error_insert.message()));
        // Texts are cut so that the entry fits the connection's length limit rather than fail.
        bind_cut_text(_error_insert, 2, e.Fehler, _utf8_a, limit / 4);
        bind_cut_text(_error_insert, 3, e.Daten, _utf8_b, limit - _utf8_a.size() - 64);  // room for the record's header
        step_done(_error_insert);
        ++_noted_count;
        if (_noted_kept.size() < RESULT_ENTRIES) _noted_kept.push_back(std::move(e));
    }
}

// Rejected rows follow the noted ones: until the end they wait in a temporary table (on
// disk like the database's own pages, not in memory).
void ImportRun::write_rejected(const Frame& chunk, qsizetype r, qint64 row, const QString& reason, bool too_long)
{
    std::vector<Cell> values;
    values.reserve(static_cast<size_t>(chunk.column_count()));
    for (qsizetype c = 0; c < chunk.column_count(); ++c) {
        const Series& s = chunk.column_at(c);
        const std::string_view b = too_long && s.kind(r) == CellKind::Text ? s.bytes(r) : std::string_view();
        if (b.size() <= DATEN_VALUE_BYTES) {
            values.push_back(s.at(r));
            continue;
        }
        // The Daten text of a row too long for SQLite: long texts cut to their first bytes.
        size_t cut = DATEN_VALUE_BYTES;
        while (cut > 0 && (static_cast<unsigned char>(b[cut]) & 0xC0) == 0x80) --cut;  // at a character's start
        values.push_back(Cell::text(utf8_text(b.data(), static_cast<qsizetype>(cut))
                                    + QStringLiteral(" … (gekürzt, %1 Bytes)").arg(b.size())));
    }
    Rejected rejected;
    rejected.entry = {row, reason, _row_data_text(chunk.columns(), values, &_value_ends)};
    for (size_t k = 0; k < _typed.size(); ++k) {
        const Typed& t = _typed[k];
        if (t.type != QLatin1String("DATE") || t.settled || t.with_time) continue;
        const qsizetype c = chunk.columns().indexOf(t.name);
        if (c < 0 || values[size_t(c)].kind() != CellKind::Text) continue;
        if (!rejected.marks.isEmpty()) rejected.marks += u',';
        rejected.marks += QString::number(k) + u':' + QString::number(_value_ends[size_t(c)]);
    }
    if (_rejected_insert.is_empty()) {
        sqlite3* raw = _db.raw_connection();
        run_raw(raw, QStringLiteral("DROP TABLE IF EXISTS ") + REJECTED_TABLE);
        run_raw(raw, QStringLiteral("CREATE TABLE ") + REJECTED_TABLE + QStringLiteral(" (Zeile INTEGER, Fehler TEXT, Daten TEXT, Marken TEXT)"));
        _rejected_insert = prepared(raw, QStringLiteral("INSERT INTO ") + REJECTED_TABLE + QStringLiteral(" VALUES (?,?,?,?)"));
    }
    PreparedStatement& st = _rejected_insert;
    const auto limit = static_cast<qsizetype>(_length_limit);
    st.bind_int64(1, row);
    QByteArray marks_utf8;
    bind_cut_text(st, 4, rejected.marks, marks_utf8, limit / 4);
    bind_cut_text(st, 2, rejected.entry.Fehler, _utf8_a, limit / 4);
    bind_cut_text(st, 3, rejected.entry.Daten, _utf8_b, limit - _utf8_a.size() - marks_utf8.size() - 64);
    step_done(st);
    ++_rejected_count;
    if (_rejected_kept.size() < RESULT_ENTRIES) _rejected_kept.push_back(std::move(rejected));
}

// Rows that went in before a later chunk showed the column's times get them now: the table
// is new, so all its rows are this import's. So do the kept entries of rejected rows.
void ImportRun::give_early_dates_their_time(const std::vector<bool>& timed)
{
    for (const Typed& t : _typed) {
        if (!t.needs_time) continue;
        const QString column = quote_identifier(t.name);
        run_raw(_db.raw_connection(), QStringLiteral("UPDATE %1 SET %2 = %2 || ' 00:00:00' WHERE typeof(%2) = 'text' AND "
                                                     "length(%2) = 10")
                                          .arg(quote_identifier(_table), column));
    }
    for (Rejected& r : _rejected_kept) r.entry.Daten = with_times(r.entry.Daten, r.marks, timed);
}

// The rejected rows waiting in the temporary table go into the error table after the noted
// ones, their DATE values with the times the column turned out to have.
void ImportRun::move_rejected_to_error_table(const std::vector<bool>& timed)
{
    _rejected_insert.finalize();
    const auto limit = static_cast<qsizetype>(_length_limit);
    {
        PreparedStatement read = prepared(_db.raw_connection(), QStringLiteral("SELECT Zeile, Fehler, Daten, Marken FROM ")
                                                                    + REJECTED_TABLE + QStringLiteral(" ORDER BY rowid"));
        int rc;
        while ((rc = read.step()) == SQLITE_ROW) {
            _error_insert.bind_int64(1, read.column_int64(0));
            bind_cut_text(_error_insert, 2, read.column_text(1), _utf8_a, limit / 4);
            bind_cut_text(_error_insert, 3, with_times(read.column_text(2), read.column_text(3), timed), _utf8_b,
                          limit - _utf8_a.size() - 64);
            step_done(_error_insert);
        }
        if (rc != SQLITE_DONE) throw aborted(rc, read.message());
    }
    run_raw(_db.raw_connection(), QStringLiteral("DROP TABLE ") + REJECTED_TABLE);
}

}  // namespace importer_detail
