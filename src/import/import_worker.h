#pragma once
// The thread on which one import runs: it opens a DatabaseManager of its own on the
// database file, runs the import engine, always closes the connection and hands the
// ImportResult back through a queued signal.
#include <QMetaType>
#include <QString>
#include <QThread>
#include <functional>

#include "import/importer.h"

Q_DECLARE_METATYPE(ImportResult)

namespace import_detail {

// What the worker is doing, for the progress display.
enum class WorkerStage { Reading = 0, Inserting = 1 };

// Called on the worker thread at every progress step of the engine, before the check for
// a cancel (tests hold a worker here); empty in the program.
extern std::function<void(WorkerStage stage)> worker_progress_hook;

class ImportWorker : public QThread {
    Q_OBJECT

public:
    // db_path: the open database's file; config is copied and not changed afterwards. The
    // dialog that starts the worker owns it (one owner, which deletes it).
    ImportWorker(const QString& db_path, const ImportConfig& config);
    // Asks for a cancel and waits until the thread has ended.
    ~ImportWorker() override;

    const ImportConfig& config() const { return _config; }
    // Asks the import to stop (thread-safe; a flag set once: the thread's interruption
    // request, which the window's worker registry also sets). The engine's progress steps
    // and the progress watch on the worker's connection look at it, so a long statement or
    // a wait for a lock stops too. A stopped import leaves the database as it was: its rows
    // are rolled back, and with them a table it created.
    void cancel() { requestInterruption(); }
    bool cancel_requested() const { return isInterruptionRequested(); }

    static const QString CANCELLED_MESSAGE;

signals:
    // The outcome, emitted once at the end of run(), after the connection was closed.
    void import_done(const ImportResult& result);
    // Bytes of the file read or rows written so far; total -1 when unknown. At most a
    // few times a second.
    void progress_changed(int stage, qint64 done, qint64 total);

protected:
    void run() override;

private:
    ImportResult _run_import();

    QString _db_path;
    ImportConfig _config;
};

}  // namespace import_detail
