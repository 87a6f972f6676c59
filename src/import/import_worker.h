#pragma once
// The job on which one import runs: it opens a DatabaseManager of its own on the database
// file on its thread, runs the import engine, always closes the connection and hands the
// ImportResult back through a queued signal.
#include <QMetaType>
#include <QString>
#include <functional>

#include "database/background_job.h"
#include "import/importer.h"

Q_DECLARE_METATYPE(ImportResult)

namespace import_detail {

// What the worker is doing, for the progress display.
enum class WorkerStage { Reading = 0, Inserting = 1 };

// Called on the worker's thread at every progress step of the engine, before the look at
// its stop flag (tests hold a worker here until `stop` is set); empty in the program.
extern std::function<void(WorkerStage stage, const StopFlag& stop)> worker_progress_hook;

class ImportWorker : public WatchedJob {
    Q_OBJECT

public:
    // db_path: the open database's file; config is copied and not changed afterwards. The
    // dialog that starts the worker owns it (one owner, which deletes it).
    ImportWorker(const QString& db_path, const ImportConfig& config);
    // Asks for a cancel and waits until the work has ended.
    ~ImportWorker() override;

    const ImportConfig& config() const { return _config; }
    // Before start(): the import backs the database up once it holds the write lock,
    // before it writes anything (a wait for another program's lock that is stopped leaves
    // no backup). A failed backup ends the import with nothing written.
    void back_up_once_locked() { _back_up = true; }
    // After import_done: the backup's path, or why it failed (empty when not made).
    const QString& backup_path() const { return _backup_path; }
    const QString& backup_failure() const { return _backup_failure; }
    // Starts the import on the job's thread; once.
    void start();
    // Asks the import to stop (thread-safe; the job's stop flag, which the window's worker
    // registry also sets). The engine's progress steps and the watch_stop on the worker's
    // connection look at it, so a long statement or a wait for a lock stops too. A stopped
    // import leaves the database as it was: its rows are rolled back, and with them a table
    // it created.
    void cancel() { stop(); }
    bool cancel_requested() const { return stop_requested(); }

    static const QString CANCELLED_MESSAGE;

signals:
    // The outcome, emitted once at the end of the work, after the connection was closed.
    void import_done(const ImportResult& result);
    // Bytes of the file read or rows written so far; total -1 when unknown. At most a
    // few times a second.
    void progress_changed(int stage, qint64 done, qint64 total);

private:
    ImportResult _run_import(const StopFlag& stop);

    QString _db_path;
    ImportConfig _config;
    bool _back_up = false;
    // Written on the job's thread before import_done, read after it.
    QString _backup_path;
    QString _backup_failure;
};

}  // namespace import_detail
