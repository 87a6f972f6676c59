#include "database/backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <ctime>
#include <sqlite3.h>

#include "database/connection.h"
#include "logging.h"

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

// Closes the backup connection whatever happens.
struct Connection {
    sqlite3* db = nullptr;
    ~Connection() { sqlite3_close_v2(db); }
};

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

QString write_backup(DatabaseManager& db)
{
    sqlite3* source = db.is_open() ? db.raw_connection() : nullptr;
    if (!source) throw DatabaseError(QStringLiteral("Keine aktive Datenbankverbindung."));
    const QFileInfo info(db.filepath());

    db.commit();

    // A name that is already taken (same microsecond) moves on by a microsecond.
    auto when = std::chrono::system_clock::now();
    QString path = info.dir().filePath(backup_file_name(info.fileName(), when));
    while (QFileInfo::exists(path)) {
        when += std::chrono::microseconds(1);
        path = info.dir().filePath(backup_file_name(info.fileName(), when));
    }

    Connection target;
    const QByteArray target_name = path.toUtf8();
    int rc = sqlite3_open_v2(target_name.constData(), &target.db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    QString failure;
    int failed_rc = SQLITE_OK;
    if (rc == SQLITE_OK) {
        sqlite3_backup* backup = sqlite3_backup_init(target.db, "main", source, "main");
        if (!backup) {
            rc = sqlite3_errcode(target.db);
        } else {
            const int step = sqlite3_backup_step(backup, -1);
            rc = sqlite3_backup_finish(backup);
            if (step != SQLITE_DONE && rc == SQLITE_OK) rc = step;
        }
    }
    if (rc != SQLITE_OK) {
        failed_rc = rc;
        failure = target.db ? QString::fromUtf8(sqlite3_errmsg(target.db)) : QString::fromUtf8(sqlite3_errstr(rc));
        if (failure.isEmpty() || failure == QLatin1String("not an error"))
            failure = QString::fromUtf8(sqlite3_errstr(rc));
    }
    rc = sqlite3_close_v2(target.db);
    target.db = nullptr;
    if (failure.isEmpty() && rc != SQLITE_OK) {
        failed_rc = rc;
        failure = QString::fromUtf8(sqlite3_errstr(rc));
    }
    if (!failure.isEmpty()) {
        QFile::remove(path);
        log_backup.debug(QStringLiteral("backup to %1 failed: %2").arg(path, failure));
        throw DatabaseError(DatabaseManager::error_message(failed_rc, failure));
    }
    log_backup.debug(QStringLiteral("backup written: %1").arg(path));
    return path;
}

void check_backup_file(const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!info.isFile())
        throw DatabaseError(QStringLiteral("Die Backup-Datei „%1“ wurde nicht gefunden.").arg(name));
    // immutable=1: nothing is locked, and no -wal or -shm file is made or read beside it.
    const QByteArray uri = QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded() + "?immutable=1";
    Connection check;
    QString failure;
    if (info.size() == 0) {
        // SQLite reads an empty file as an empty database; no backup is ever empty.
        failure = QStringLiteral("empty file");
    } else if (const int rc = sqlite3_open_v2(uri.constData(), &check.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                                              nullptr);
               rc != SQLITE_OK) {
        failure = QString::fromUtf8(check.db ? sqlite3_errmsg(check.db) : sqlite3_errstr(rc));
    } else {
        try {
            Cursor cursor = SqlRunner::run(check.db, QStringLiteral("PRAGMA quick_check(1)"));
            const std::optional<Row> row = cursor.fetchone();
            const QString result = row && row->size() > 0 ? (*row)[0].to_text() : QString();
            if (result != QLatin1String("ok"))
                failure = result.isEmpty() ? QStringLiteral("quick_check gave no result") : result;
        } catch (const SqliteError& e) {
            failure = e.message();
        }
    }
    if (failure.isEmpty())
        return;
    log_backup.debug(QStringLiteral("backup %1 refused: %2").arg(path, failure));
    throw DatabaseError(QStringLiteral("Die Datei „%1“ ist keine gültige, unbeschädigte SQLite-Datenbank und wird "
                                       "nicht wiederhergestellt.\n(Original: %2)")
                            .arg(name, failure));
}
