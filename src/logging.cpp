/*
 * Formats log records and hands them to a process-wide list of sinks guarded by one mutex.
 * log_record builds a record and passes it to every registered sink whose own level is at or below
 * the record's level. add_log_sink, log_has_sinks and clear_log_sinks change or query that list
 * under the same lock. One sink writes each formatted line to standard error and flushes it; the
 * other appends to a file and rotates it into numbered backups before it would reach its size
 * limit.
 */
#include "logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <cstdio>
#include <vector>

namespace {
// One lock guards the sink list and stays held while sinks write, so the write calls of all
// threads run one at a time.
QMutex g_mutex;
// A function-local static, so the list exists at its first use whatever the order in which global
// objects are built.
std::vector<std::shared_ptr<LogSink>>& sinks()
{
    static std::vector<std::shared_ptr<LogSink>> s;
    return s;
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
    // Reached only for a value outside the enumeration, which gets an empty name.
    return QString();
}

QString format_log_record(const LogRecord& record)
{
    const QDateTime now = QDateTime::currentDateTime();
    // The level name is padded to eight characters so that the messages line up; CRITICAL, the
    // longest name, fills the width exactly.
    return now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")) + QStringLiteral("  ")
        + log_level_name(record.level).leftJustified(8, QLatin1Char(' ')) + QStringLiteral("  ")
        + record.name + QStringLiteral(": ") + record.message;
}

void StderrLogSink::write(const LogRecord& record)
{
    const QByteArray line = format_log_record(record).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

RotatingFileLogSink::RotatingFileLogSink(LogLevel level, const QString& path, qint64 max_bytes, int backup_count)
    : LogSink(level), path_(path), max_bytes_(max_bytes), backup_count_(backup_count)
{
}

void RotatingFileLogSink::rotate()
{
    // Drops the oldest backup, then shifts each ".i" to ".i+1" from the highest down so that no
    // rename lands on a file not yet moved, and finally moves the live file to ".1". With
    // backup_count 3: ".3" is removed, ".2" becomes ".3", ".1" becomes ".2", and the file becomes
    // ".1".
    QFile::remove(path_ + QStringLiteral(".%1").arg(backup_count_));
    for (int i = backup_count_ - 1; i >= 1; --i) {
        const QString src = path_ + QStringLiteral(".%1").arg(i);
        if (QFile::exists(src)) QFile::rename(src, path_ + QStringLiteral(".%1").arg(i + 1));
    }
    if (QFile::exists(path_)) QFile::rename(path_, path_ + QStringLiteral(".1"));
}

void RotatingFileLogSink::write(const LogRecord& record)
{
    const QByteArray line = format_log_record(record).toUtf8() + '\n';
    const qint64 size = QFileInfo(path_).exists() ? QFileInfo(path_).size() : 0;
    // Rotates only when the file already holds something and the new line would bring it to
    // max_bytes or beyond. Example: max 1000, size 980, a 20-byte line gives 1000 ≥ 1000, so it
    // rotates first. A max_bytes of zero or less never rotates.
    if (max_bytes_ > 0 && size > 0 && size + line.size() >= max_bytes_) rotate();
    QFile f(path_);
    // The file is opened for each line and closed when f goes out of scope; if it cannot be
    // opened, the line is dropped without notice.
    if (f.open(QIODevice::Append)) f.write(line);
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
    QMutexLocker lock(&g_mutex);
    const LogRecord record{level, name, message};
    for (const auto& s : sinks())
        if (static_cast<int>(level) >= static_cast<int>(s->level())) s->write(record);
}
