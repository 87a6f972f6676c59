#include "database/backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cerrno>
#include <ctime>
#include <sqlite3.h>

#include "database/connection.h"
#include "database/connection_detail.h"
#include "database/file_replacement.h"
#include "database/scratch_connection.h"
#include "common/logging.h"

namespace {

const Logger log_backup(QStringLiteral("kalvento.database.backup"));

std::tm local_tm(std::time_t t)
{
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    return tm;
}

}  // namespace

QString backup_file_name(const QString& db_file_name, std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    const auto since_epoch = duration_cast<microseconds>(when.time_since_epoch());
    auto secs = duration_cast<seconds>(since_epoch);
    auto micros = since_epoch - secs;
    if (micros.count() < 0) {  // times before 1970
        secs -= seconds(1);
        micros += seconds(1);
    }
    const std::tm tm = local_tm(static_cast<std::time_t>(secs.count()));
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d_%06lld", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(micros.count()));
    return db_file_name + QLatin1Char('.') + QString::fromLatin1(stamp) + QStringLiteral(".bak");
}

void copy_database_file(DatabaseManager& db, const QString& path, const ProgressCallback& progress)
{
    // Pages per step: a few megabytes between two calls of `progress`.
    constexpr int kPagesPerStep = 1024;
    // One snapshot over all steps, so that a write of another connection between two steps
    // neither restarts the copy nor mixes two states into it.
    const ReadSnapshot snapshot = db.read_snapshot();
    sqlite3* source = db.raw_connection();

    ScratchConnection target;
    int rc = target.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ProgressPulse pulse(progress);
    if (rc == SQLITE_OK) {
        sqlite3_backup* backup = sqlite3_backup_init(target.handle(), "main", source, "main");
        if (!backup) {
            rc = sqlite3_errcode(target.handle());
        } else {
            int step = SQLITE_OK;
            while ((step = sqlite3_backup_step(backup, kPagesPerStep)) == SQLITE_OK) pulse.pulse_if_due();
            rc = sqlite3_backup_finish(backup);
            if (step != SQLITE_DONE && rc == SQLITE_OK) rc = step;
        }
    }
    QString failure;
    int system_error = 0;
    if (rc != SQLITE_OK) {
        failure = connection_detail::sqlite_failure(target.handle(), rc).message();
        if (failure.isEmpty() || failure == QLatin1String("not an error")) failure = QString::fromUtf8(sqlite3_errstr(rc));
        if (target.handle()) system_error = sqlite3_system_errno(target.handle());
        // SQLite says "database or disk is full" also after it has given the room back.
        if (primary_result_code(rc) == SQLITE_FULL && system_error == 0) system_error = ENOSPC;
    }
    const int close_rc = target.close();
    if (failure.isEmpty() && close_rc != SQLITE_OK) {
        rc = close_rc;
        failure = QString::fromUtf8(sqlite3_errstr(close_rc));
    }
    if (failure.isEmpty()) return;
    log_backup.debug(QStringLiteral("copy to %1 failed: %2").arg(path, failure));
    // A full disk or a refused write is named as such, not in SQLite's words only.
    const QString reason = library_write_reason(path, system_error, failure);
    throw DatabaseError(reason != failure ? reason : DatabaseManager::error_message(rc, failure));
}

QString write_backup(DatabaseManager& db, const ProgressCallback& progress, BackupPurpose purpose)
{
    if (!db.is_open() || !db.raw_connection()) throw DatabaseError(QStringLiteral("Keine aktive Datenbankverbindung."));
    // A reader opened for reading by choice may copy a file that can be written.
    const QFileInfo where(db.filepath());
    if (purpose == BackupPurpose::BeforeWrite && db.is_read_only() && !where.isWritable())
        throw DatabaseError(QStringLiteral("Die Datenbank „%1“ ist nur zum Lesen geöffnet (die Datei oder ihr Ordner ist "
                                           "schreibgeschützt): Änderungen können dort nicht gespeichert werden, "
                                           "deshalb wird auch kein Backup vor der Änderung angelegt.")
                                .arg(db.filename()));
    // A folder that takes no new file: the database may still be written there (through its
    // side files), but the backup before the write has no place beside it.
    if (purpose == BackupPurpose::BeforeWrite && !QFileInfo(where.absolutePath()).isWritable())
        throw DatabaseError(
            QStringLiteral("Im Ordner „%1“ kann kein Backup von „%2“ angelegt werden: Der Ordner ist schreibgeschützt. "
                           "Ohne Backup wird die Änderung nicht ausgeführt.\n"
                           "Für Backups die Datenbank mit „Speichern unter…“ in einen beschreibbaren Ordner kopieren.")
                .arg(QDir::toNativeSeparators(where.absolutePath()), db.filename()));
    const QFileInfo info(db.filepath());

    db.commit();

    // A name that is already taken (same microsecond) moves on by a microsecond.
    auto when = std::chrono::system_clock::now();
    auto next_free = [&] {
        QString path = info.dir().filePath(backup_file_name(info.fileName(), when));
        while (QFileInfo::exists(path)) {
            when += std::chrono::microseconds(1);
            path = info.dir().filePath(backup_file_name(info.fileName(), when));
        }
        return path;
    };
    FileReplacement file(next_free(), FileReplacement::Mode::CreateNew, true);
    try {
        copy_database_file(db, file.temp_path(), progress);
    } catch (const DatabaseError& e) {
        throw DatabaseError(file_write_message(file.target(), e.message()));
    }
    while (true) {
        try {
            file.commit();
            break;
        } catch (const FileWriteError& e) {
            if (!e.target_exists()) throw DatabaseError(e.message());
            when += std::chrono::microseconds(1);
            file.set_target(next_free());
        }
    }
    log_backup.debug(QStringLiteral("backup written: %1").arg(file.target()));
    return file.target();
}

void check_backup_file(const QString& path, const ProgressCallback& progress)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!info.isFile())
        throw DatabaseError(QStringLiteral("Die Backup-Datei „%1“ wurde nicht gefunden.").arg(name));
    // immutable=1: nothing is locked, and no -wal or -shm file is made or read beside it.
    const QByteArray uri = QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded() + "?immutable=1";
    ScratchConnection check;
    QString failure;
    if (info.size() == 0) {
        // SQLite reads an empty file as an empty database; no backup is ever empty.
        failure = QStringLiteral("empty file");
    } else if (const int rc = check.open(QString::fromLatin1(uri), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI); rc != SQLITE_OK) {
        failure = connection_detail::sqlite_failure(check.handle(), rc).message();
    } else {
        ProgressPulse pulse(progress);
        if (progress)
            sqlite3_progress_handler(
                check.handle(), 10000,
                [](void* p) {
                    static_cast<ProgressPulse*>(p)->pulse_if_due();
                    return 0;
                },
                &pulse);
        try {
            Cursor cursor = SqlRunner::run(check.handle(), QStringLiteral("PRAGMA quick_check(1)"));
            const std::optional<Row> row = cursor.fetchone();
            const QString result = row && row->size() > 0 ? (*row)[0].to_text() : QString();
            if (result != QLatin1String("ok"))
                failure = result.isEmpty() ? QStringLiteral("quick_check gave no result") : result;
        } catch (const SqliteError& e) {
            failure = e.message();
        }
        sqlite3_progress_handler(check.handle(), 0, nullptr, nullptr);
    }
    if (failure.isEmpty())
        return;
    log_backup.debug(QStringLiteral("backup %1 refused: %2").arg(path, failure));
    throw DatabaseError(QStringLiteral("Die Datei „%1“ ist keine gültige, unbeschädigte SQLite-Datenbank und wird "
                                       "nicht wiederhergestellt.\n(Original: %2)")
                            .arg(name, failure));
}
