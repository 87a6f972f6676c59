/*
 * Declares the logging types and free functions. A record carries a level, a logger name and a
 * message. Sinks filter records by their own threshold and write formatted lines. Logger is a
 * named front end whose methods each forward to log_record with a fixed level.
 */
#pragma once
#include <QString>
#include <functional>
#include <memory>

// A small process-wide logging facility: named loggers under "kalvento", one root,
// outputs (sinks) with their own level.
enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

// One message as passed by reference to each sink; log_record builds a new one for each call.
struct LogRecord {
    LogLevel level;
    QString name;
    QString message;
};

// "2026-12-15 17:31:41,123  INFO      kalvento: message"
QString format_log_record(const LogRecord& record);
QString log_level_name(LogLevel level);

class LogSink {
public:
    // The threshold is fixed at construction; log_record passes only records at or above it to
    // write.
    explicit LogSink(LogLevel level) : level_(level) {}
    virtual ~LogSink() = default;
    LogLevel level() const { return level_; }
    // Called while the global sink lock is held, so logging from inside an implementation would
    // wait on that same lock.
    virtual void write(const LogRecord& record) = 0;

private:
    LogLevel level_;
};

// Writes formatted lines to standard error.
class StderrLogSink : public LogSink {
public:
    using LogSink::LogSink;
    void write(const LogRecord& record) override;
};

// UTF-8 file appended across runs; rotated by size into ".1" .. ".{backups}".
class RotatingFileLogSink : public LogSink {
public:
    // A max_bytes of zero or less turns rotation off; backup_count is the highest numbered suffix
    // kept.
    RotatingFileLogSink(LogLevel level, const QString& path, qint64 max_bytes, int backup_count);
    void write(const LogRecord& record) override;

private:
    void rotate();
    QString path_;
    qint64 max_bytes_;
    int backup_count_;
};

void add_log_sink(std::shared_ptr<LogSink> sink);
bool log_has_sinks();
void clear_log_sinks();
void log_record(LogLevel level, const QString& name, const QString& message);

class Logger {
public:
    explicit Logger(QString name) : name_(std::move(name)) {}
    // Each method passes the logger's name along with the message; filtering happens per sink, not
    // here.
    void debug(const QString& m) const { log_record(LogLevel::Debug, name_, m); }
    void info(const QString& m) const { log_record(LogLevel::Info, name_, m); }
    void warning(const QString& m) const { log_record(LogLevel::Warning, name_, m); }
    void error(const QString& m) const { log_record(LogLevel::Error, name_, m); }
    void critical(const QString& m) const { log_record(LogLevel::Critical, name_, m); }
    const QString& name() const { return name_; }

private:
    QString name_;
};
