#include "import/import_worker.h"

#include <chrono>
#include <exception>
#include <optional>

#include "database/backup.h"
#include "database/connection.h"
#include "database/errors.h"
#include "database/sql_utils.h"
#include "common/logging.h"

namespace import_detail {

std::function<void(WorkerStage stage, const StopFlag& stop)> worker_progress_hook;

namespace {

const Logger log_worker(QStringLiteral("kalvento.ui.dialogs.import_worker"));

// Thrown from the progress callback once the stop flag is set, to unwind the engine between
// its statements; its destructors roll back.
class ImportCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "import cancelled"; }
};

constexpr auto PROGRESS_INTERVAL = std::chrono::milliseconds(100);

}  // namespace

const QString ImportWorker::CANCELLED_MESSAGE =
    QStringLiteral("Der Import wurde abgebrochen. Die Datenbank ist unverändert.");

ImportWorker::ImportWorker(const QString& db_path, const ImportConfig& config) : _db_path(db_path), _config(config)
{
    qRegisterMetaType<ImportResult>();
}

ImportWorker::~ImportWorker()
{
    cancel();
    join();
}

void ImportWorker::start()
{
    WatchedJob::start([this](const StopFlag& stop) {
        const ImportResult result = _run_import(stop);
        emit import_done(result);
    });
}

ImportResult ImportWorker::_run_import(const StopFlag& stop)
{
    ImportResult result;
    auto last = std::chrono::steady_clock::now() - PROGRESS_INTERVAL;
    const QString table = _config.target_table.trimmed();
    // Made, used and closed on this thread: the connection belongs to it.
    DatabaseManager db;
    // The stop also reaches a long statement or a wait for a lock, until the rows are
    // committed.
    std::optional<ProgressWatch> stop_watch;
    const ImportProgress progress = [this, &stop, &last, &stop_watch](ImportStage engine_stage, qint64 done, qint64 total) {
        const WorkerStage stage = engine_stage == ImportStage::Reading ? WorkerStage::Reading : WorkerStage::Inserting;
        if (worker_progress_hook) worker_progress_hook(stage, stop);
        // The last step of writing comes after the commit: too late to stop.
        const bool written = stage == WorkerStage::Inserting && done == total;
        if (written) stop_watch.reset();
        if (stop.requested() && !written) throw ImportCancelled();
        const auto now = std::chrono::steady_clock::now();
        if (now - last < PROGRESS_INTERVAL && done != total) return;
        last = now;
        emit progress_changed(int(stage), done, total);
    };

    ImportConfig config = _config;
    if (_back_up)
        config.once_locked = [this](DatabaseManager&) {
            if (!_backup_path.isEmpty()) return;  // a second pass over the file
            // The import's connection holds the write lock and has written nothing yet: a
            // connection of its own reads that same state for the copy.
            try {
                DatabaseManager reader;
                reader.open_read_only(_db_path);
                _backup_path = write_backup(reader);
            } catch (const std::exception& e) {
                _backup_failure = error_text(e);
                throw DatabaseError(_backup_failure);
            }
        };
    try {
        db.open(_db_path);
        DataImporter importer(db);
        stop_watch.emplace(watch_stop(db, stop));
        try {
            result = importer.import_data(config, progress);
        } catch (const ImportCancelled&) {
            result = ImportResult();
        }
        stop_watch.reset();
        // A stopped import rolled back its rows, and a new table with them.
        if (cancel_requested() && !result.success) {
            result = ImportResult();
            result.message = CANCELLED_MESSAGE;
        }
    } catch (const std::exception& e) {
        result = ImportResult();
        result.success = false;
        result.message = cancel_requested() ? CANCELLED_MESSAGE
                                        : QStringLiteral("Import fehlgeschlagen: ") + error_text(e);
        log_worker.debug(QStringLiteral("import into %1 failed: %2").arg(py_repr(table), error_text(e)));
    }
    stop_watch.reset();
    // Without its backup the import did not go ahead, whatever else the file holds.
    if (!_backup_failure.isEmpty() && !result.success) {
        result = ImportResult();
        result.message = QStringLiteral("Backup fehlgeschlagen: ") + _backup_failure;
    }
    try {
        db.close();
    } catch (const std::exception& e) {
        log_worker.warning(QStringLiteral("closing the import connection failed: %1").arg(error_text(e)));
    }
    return result;
}

}  // namespace import_detail
