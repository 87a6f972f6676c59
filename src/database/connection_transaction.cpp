#include "database/connection.h"

#include <utility>
#include <sqlite3.h>

#include "database/connection_detail.h"
#include "common/logging.h"

using namespace connection_detail;

namespace {

const Logger log_connection(QStringLiteral("kalvento.database.connection"));

}  // namespace

// ---------------------------------------------------------------------------
// Transaction

Transaction::Transaction(DatabaseManager& db, TransactionMode mode) : _db(&db)
{
    db._require_open();
    sqlite3* raw = db._db;
    try {
        if (sqlite3_get_autocommit(raw)) {
            SqlRunner::exec(raw, mode == TransactionMode::Immediate ? QStringLiteral("BEGIN IMMEDIATE")
                                                                    : QStringLiteral("BEGIN"));
        } else {
            // The counter on the manager gives each savepoint its own name, for example the third
            // nested one becomes kalvento_tx_3, so an inner RELEASE or ROLLBACK TO never hits an
            // outer savepoint.
            const QString name = QStringLiteral("kalvento_tx_%1").arg(++db._savepoint_counter);
            SqlRunner::exec(raw, QStringLiteral("SAVEPOINT ") + name);
            _savepoint = name;
        }
    } catch (const SqliteError& e) {
        throw DatabaseError(DatabaseManager::error_message(e.code(), e.message()));
    }
    // Records the manager's count of transaction rollbacks, so commit() can tell whether the
    // top-level transaction was rolled back in between.
    _rollbacks_at_begin = db._transaction_rollbacks;
    _active = true;
}

Transaction::Transaction(Transaction&& other) noexcept
    : _db(other._db), _savepoint(std::move(other._savepoint)), _rollbacks_at_begin(other._rollbacks_at_begin),
      _active(other._active)
{
    // The moved-from object is made inactive, so its destructor does nothing and only the new
    // owner undoes or commits.
    other._active = false;
    other._db = nullptr;
}

Transaction::~Transaction()
{
    // The destructor undoes quietly: a failed rollback is logged instead of thrown, because
    // throwing from a destructor would terminate the program.
    if (_active)
        _undo(true);
}

void Transaction::commit()
{
    if (!_active)
        return;
    sqlite3* raw = _db->_db;
    // This check applies only to top-level transactions. If the rollback count changed, SQLite
    // already rolled this work back, and committing would save only the statements that ran
    // afterwards.
    if (_savepoint.isEmpty() && _db->_transaction_rollbacks != _rollbacks_at_begin) {
        // What ran after the loss (a write opens a transaction of its own) is no part of the work.
        _undo(true);
        throw DatabaseError(QStringLiteral("Die Transaktion wurde von SQLite bereits zurückgerollt (etwa nach einem "
                                           "Abbruch, einem Schreibfehler oder bei vollem Speicher). Ihre Änderungen "
                                           "wurden nicht gespeichert."));
    }
    try {
        // A savepoint is released into the outer transaction and not committed. A top-level COMMIT
        // runs only if SQLite still has the transaction open.
        if (!_savepoint.isEmpty())
            SqlRunner::exec(raw, QStringLiteral("RELEASE SAVEPOINT ") + _savepoint);
        else if (!sqlite3_get_autocommit(raw))
            SqlRunner::exec(raw, QStringLiteral("COMMIT"));
    } catch (const SqliteError& e) {
        // A failed COMMIT or RELEASE can leave the transaction open, so it is undone before the
        // error is thrown.
        _undo(true);
        throw DatabaseError(DatabaseManager::error_message(e.code(), e.message()));
    }
    _active = false;
}

void Transaction::rollback()
{
    if (_active)
        _undo(false);
}

void Transaction::_undo(bool quiet)
{
    // Cleared first, so that even a throw below leaves the object inactive and the destructor does
    // not try again.
    _active = false;
    sqlite3* raw = _db && _db->is_open() ? _db->_db : nullptr;
    if (!raw || sqlite3_get_autocommit(raw))
        return;  // nothing left to undo (SQLite may have rolled back itself after a failure)
    try {
        if (_savepoint.isEmpty()) {
            SqlRunner::exec(raw, QStringLiteral("ROLLBACK"));
        } else {
            SqlRunner::exec(raw, QStringLiteral("ROLLBACK TO SAVEPOINT ") + _savepoint);
            // ROLLBACK TO keeps the savepoint on SQLite's stack, so RELEASE removes it. The outer
            // transaction stays open.
            SqlRunner::exec(raw, QStringLiteral("RELEASE SAVEPOINT ") + _savepoint);
            ++_db->_rollback_epoch;  // ROLLBACK TO undoes schema changes without the hook
        }
    } catch (const SqliteError& e) {
        // Only rollback() passes quiet as false; the destructor and commit's error path log the
        // failure instead.
        if (!quiet)
            throw DatabaseError(DatabaseManager::error_message(e.code(), e.message()));
        log_connection.warning(QStringLiteral("Rollback failed: %1").arg(e.message()));
    }
}

// ---------------------------------------------------------------------------
// ReadSnapshot

ReadSnapshot::ReadSnapshot(DatabaseManager& db) : _db(&db)
{
    db._require_open();
    // The snapshot owns a transaction only if none was open. Inside the caller's transaction it
    // reads that one, and end() leaves the caller's work alone.
    _own = sqlite3_get_autocommit(db._db) != 0;
    _begin();
}

ReadSnapshot::ReadSnapshot(ReadSnapshot&& other) noexcept
    : _db(std::exchange(other._db, nullptr)), _data_version(other._data_version), _own(other._own),
      _active(std::exchange(other._active, false))
{
}

ReadSnapshot::~ReadSnapshot()
{
    end();
}

void ReadSnapshot::_begin()
{
    sqlite3* raw = _db->_db;
    try {
        if (_own)
            SqlRunner::exec(raw, QStringLiteral("BEGIN"));
        // A borrowed snapshot is never active, so end() never rolls back a transaction it did not
        // begin.
        _active = _own;
        // The first read of the transaction takes the snapshot.
        Cursor version = SqlRunner::run(raw, QStringLiteral("PRAGMA data_version"));
        const std::optional<Row> row = version.fetchone();
        _data_version = row && row->size() > 0 ? (*row)[0].to_int() : 0;
    } catch (const SqliteError& e) {
        // Rolls back only if this snapshot ran BEGIN itself.
        if (_active)
            rollback_quietly(raw);
        _active = false;
        DatabaseManager::throw_database_error(e);
    }
}

void ReadSnapshot::end()
{
    if (!_active)
        return;
    _active = false;
    sqlite3* raw = _db->is_open() ? _db->_db : nullptr;
    if (!raw)
        return;
    // A ROLLBACK that an interruption meant for a statement stops: once more.
    for (int attempt = 0; attempt < 4 && !sqlite3_get_autocommit(raw); ++attempt) {
        try {
            SqlRunner::exec(raw, QStringLiteral("ROLLBACK"));
        } catch (const SqliteError& e) {
            log_connection.debug(QStringLiteral("Ending a read snapshot failed: %1").arg(e.message()));
        }
    }
}

// ---------------------------------------------------------------------------
// DatabaseManager: transactions

void DatabaseManager::commit()
{
    _require_open();
    // Outside a transaction there is nothing to commit, so this returns without error.
    if (sqlite3_get_autocommit(_db))
        return;
    try {
        SqlRunner::exec(_db, QStringLiteral("COMMIT"));
    } catch (const SqliteError& e) {
        throw_database_error(e);
    }
}

void DatabaseManager::rollback()
{
    // Unlike commit(), this does not require an open connection, and a failing ROLLBACK surfaces
    // as SqliteError rather than being converted to DatabaseError.
    check_thread();
    if (_db && !sqlite3_get_autocommit(_db))
        SqlRunner::exec(_db, QStringLiteral("ROLLBACK"));
}

bool DatabaseManager::in_transaction() const
{
    return _db && !sqlite3_get_autocommit(_db);
}

Transaction DatabaseManager::transaction(TransactionMode mode)
{
    return Transaction(*this, mode);
}

ReadSnapshot DatabaseManager::read_snapshot()
{
    return ReadSnapshot(*this);
}

void DatabaseManager::refuse_pending_transaction() const
{
    // Throws whenever a transaction of any kind, including a read snapshot's, is open on the
    // connection.
    if (in_transaction())
        throw DatabaseError(QStringLiteral(
            "Es ist noch eine Transaktion offen: Bitte die ausstehenden Änderungen zuerst speichern oder "
            "verwerfen und den Vorgang dann wiederholen."));
}
