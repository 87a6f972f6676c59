#pragma once
#include <QDateTime>
#include <QFile>
#include <QString>
#include <memory>

// Process-wide logging: named loggers below "kalvento" that all reach the one root,
// whose outputs (sinks) each have their own level. Thread-safe.
enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

struct LogRecord {
    LogLevel level = LogLevel::Debug;
    QString name;
    QString message;
    QDateTime created;  // local time of the call; invalid means "now" when formatted
};

// "2026-12-15 17:31:41,123  INFO      kalvento: message"
QString format_log_record(const LogRecord& record);
QString log_level_name(LogLevel level);

class LogSink {
public:
    explicit LogSink(LogLevel level) : _level(level) {}
    virtual ~LogSink() = default;
    LogLevel level() const { return _level; }
    virtual void write(const LogRecord& record) = 0;

private:
    LogLevel _level;
};

// Writes formatted lines to standard error.
class StderrLogSink : public LogSink {
public:
    using LogSink::LogSink;
    void write(const LogRecord& record) override;
};

// UTF-8 file appended to across runs. When a record would make the file reach
// `max_bytes`, the file becomes ".1", older ones move up to ".{backup_count}" and
// the oldest is dropped.
class RotatingFileLogSink : public LogSink {
public:
    RotatingFileLogSink(LogLevel level, const QString& path, qint64 max_bytes, int backup_count);
    bool is_open() const { return _file.isOpen(); }
    QString error_text() const { return _error; }
    void write(const LogRecord& record) override;

private:
    bool open();
    void rotate();
    QString _path;
    qint64 _max_bytes;
    int _backup_count;
    QFile _file;
    qint64 _size = 0;
    QString _error;
};

inline constexpr qint64 LOG_FILE_MAX_BYTES = 1'000'000;
inline constexpr int LOG_FILE_BACKUPS = 3;

// Configures the process-wide logging once: root at DEBUG, standard error at INFO and
// "{home_dir}/.kalvento/kalvento.log" at DEBUG. A second call adds nothing. When the
// log file cannot be made, a warning goes to standard error and logging goes on
// without a file. Returns whether a log file is attached.
bool setup_logging(const QString& home_dir);
QString log_file_path(const QString& home_dir);

void add_log_sink(std::shared_ptr<LogSink> sink);
bool log_has_sinks();
void clear_log_sinks();
void log_record(LogLevel level, const QString& name, const QString& message);

class Logger {
public:
    explicit Logger(QString name) : _name(std::move(name)) {}
    void debug(const QString& m) const { log_record(LogLevel::Debug, _name, m); }
    void info(const QString& m) const { log_record(LogLevel::Info, _name, m); }
    void warning(const QString& m) const { log_record(LogLevel::Warning, _name, m); }
    void error(const QString& m) const { log_record(LogLevel::Error, _name, m); }
    void critical(const QString& m) const { log_record(LogLevel::Critical, _name, m); }
    const QString& name() const { return _name; }

private:
    QString _name;
};
