/*
 * Sends log records to a process-wide list of sinks guarded by one mutex. log_record stamps each
 * record with the current time and passes it to every sink whose threshold its level reaches. The
 * stderr sink writes and flushes each line. The file sink appends and rotates numbered backups by
 * size. setup_logging installs both once: stderr at Info and the file at Debug.
 */
#include "common/logging.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {
QMutex g_mutex;
std::vector<std::shared_ptr<LogSink>>& sinks()
{
    // A function-local static, built on first use, holds the sinks; every access to it takes
    // g_mutex.
    static std::vector<std::shared_ptr<LogSink>> s;
    return s;
}

QByteArray log_line(const LogRecord& record)
{
    return format_log_record(record).toUtf8() + '\n';
}

QString numbered(const QString& path, int n)
{
    return path + QLatin1Char('.') + QString::number(n);
}
}  // namespace

QString log_level_name(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return QStringLiteral("DEBUG");
    case LogLevel::Info: return QStringLiteral("INFO");
    case LogLevel::Warning: return QStringLiteral("WARNING");
    case LogLevel::Error: return QStringLiteral("ERROR");
    case LogLevel::Critical: return QStringLiteral("CRITICAL");
    }
    return QString();
}

QString format_log_record(const LogRecord& record)
{
    const QDateTime when = record.created.isValid() ? record.created : QDateTime::currentDateTime();
    // The level is padded to eight characters, the length of "CRITICAL", so messages line up;
    // "INFO" gets four spaces.
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")) + QStringLiteral("  ")
        + log_level_name(record.level).leftJustified(8, QLatin1Char(' ')) + QStringLiteral("  ")
        + record.name + QStringLiteral(": ") + record.message;
}

void StderrLogSink::write(const LogRecord& record)
{
    const QByteArray line = log_line(record);
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

RotatingFileLogSink::RotatingFileLogSink(LogLevel level, const QString& path, qint64 max_bytes,
                                         int backup_count)
    : LogSink(level), _path(path), _max_bytes(max_bytes), _backup_count(backup_count)
{
    open();
}

bool RotatingFileLogSink::open()
{
    _file.setFileName(_path);
    // Append keeps the earlier content, and _size starts at the current length, so the limit
    // counts across restarts. A failed open leaves its message for error_text.
    if (!_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        _error = QStringLiteral("%1: '%2'").arg(_file.errorString(), _path);
        return false;
    }
    _size = _file.size();
    _error.clear();
    return true;
}

void RotatingFileLogSink::rotate()
{
    _file.close();
    if (_backup_count > 0) {
        // With backup_count 3, .3 is deleted, .2 becomes .3, .1 becomes .2 and the live file
        // becomes .1; a fresh file is then opened.
        QFile::remove(numbered(_path, _backup_count));
        for (int i = _backup_count - 1; i >= 1; --i)
            if (QFile::exists(numbered(_path, i))) QFile::rename(numbered(_path, i), numbered(_path, i + 1));
        QFile::rename(_path, numbered(_path, 1));
    } else {
        // Without backups, the full file is deleted.
        QFile::remove(_path);
    }
    open();
}

void RotatingFileLogSink::write(const LogRecord& record)
{
    const QByteArray line = log_line(record);
    // An empty file is never rotated: a record longer than the limit still gets written.
    if (_file.isOpen() && _max_bytes > 0 && _size > 0 && _size + line.size() >= _max_bytes) rotate();
    // If the file is not open, because the first open or the reopen after rotation failed, the
    // record is dropped.
    if (!_file.isOpen()) return;
    const qint64 written = _file.write(line);
    _file.flush();
    if (written > 0) _size += written;
}

QString log_file_path(const QString& home_dir)
{
    return QDir(home_dir).filePath(QStringLiteral(".kalvento/kalvento.log"));
}

bool setup_logging(const QString& home_dir)
{
    // A second call leaves the existing sinks alone and returns false.
    if (log_has_sinks()) return false;
    // Stderr is added first, so the warning about a failed log file still reaches a sink.
    add_log_sink(std::make_shared<StderrLogSink>(LogLevel::Info));

    const QString path = log_file_path(home_dir);
    const QString folder = QFileInfo(path).path();
    std::error_code ec;
    // The error_code overload keeps create_directories from throwing. A failure, or a path that is
    // not a directory, is reported below.
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), ec);
    QString error;
    if (ec || !QFileInfo(folder).isDir()) {
        const QString reason = ec ? QString::fromLocal8Bit(ec.message().c_str()) : QStringLiteral("Not a directory");
        error = QStringLiteral("%1: '%2'").arg(reason, folder);
    } else {
        auto file = std::make_shared<RotatingFileLogSink>(LogLevel::Debug, path, LOG_FILE_MAX_BYTES,
                                                          LOG_FILE_BACKUPS);
        if (file->is_open()) {
            add_log_sink(std::move(file));
            return true;
        }
        error = file->error_text();
    }
    log_record(LogLevel::Warning, QStringLiteral("root"),
               QStringLiteral("Logdatei konnte nicht angelegt werden: %1").arg(error));
    return false;
}

void add_log_sink(std::shared_ptr<LogSink> sink)
{
    QMutexLocker lock(&g_mutex);
    sinks().push_back(std::move(sink));
}

bool log_has_sinks()
{
    QMutexLocker lock(&g_mutex);
    return !sinks().empty();
}

void clear_log_sinks()
{
    QMutexLocker lock(&g_mutex);
    sinks().clear();
}

void log_record(LogLevel level, const QString& name, const QString& message)
{
    const LogRecord record{level, name, message, QDateTime::currentDateTime()};
    QMutexLocker lock(&g_mutex);
    for (const auto& s : sinks())
        if (static_cast<int>(level) >= static_cast<int>(s->level())) s->write(record);
}
