#pragma once
// The sqlite3 command-line shell: the outside reader of dumps, and a second process on a
// database file.
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>

#include "support/file_locks.h"

namespace sqlite3_shell {

// The shell's path; empty when it is not installed (the test then skips).
inline QString path() { return QStandardPaths::findExecutable(QStringLiteral("sqlite3")); }

// How a replay ended.
struct Replay {
    bool finished = false;  // within a minute
    int exit_code = -1;
    QString errors;         // what the shell wrote to standard error
};

// Runs `script` as the shell's input with -bail into the database file `target`, in
// `working_dir` when one is given (where a ".shell" command of the script would act).
inline Replay replay(const QString& script, const QString& target, const QString& working_dir = QString())
{
    QProcess p;
    if (!working_dir.isEmpty()) p.setWorkingDirectory(working_dir);
    p.setStandardInputFile(script);
    p.start(path(), {QStringLiteral("-bail"), target});
    Replay result;
    result.finished = p.waitForFinished(60000);
    result.errors = QString::fromUtf8(p.readAllStandardError());
    result.exit_code = p.exitCode();
    return result;
}

// The shell as another program that keeps a database open: it runs `sql` on the file and
// then waits on its input until destroyed. holding() once the kernel lists its lock on the
// database or its shared-memory file (a connection in write-ahead-log mode keeps one).
class Holder {
public:
    Holder(const QString& db, const QString& sql) : _db(db)
    {
        _process.start(path(), {db});
        if (!_process.waitForStarted(10000)) return;
        _process.write(sql.toUtf8() + "\n.print bereit\n");
        QByteArray out;
        const bool ran = QTest::qWaitFor([&] { return (out += _process.readAllStandardOutput()).contains("bereit"); },
                                         20000);
        _holding = ran && QTest::qWaitFor([this] { return held(); }, 20000);
    }
    ~Holder()
    {
        _process.closeWriteChannel();
        if (!_process.waitForFinished(10000)) {
            _process.kill();
            _process.waitForFinished(10000);
        }
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    bool holding() const { return _holding; }
    QString errors() { return QString::fromUtf8(_process.readAllStandardError()); }

private:
    bool held() const
    {
        const qint64 pid = _process.processId();
        return pid > 0 && (locks_held(_db, pid) > 0 || locks_held(_db + QStringLiteral("-shm"), pid) > 0);
    }
    QString _db;
    QProcess _process;
    bool _holding = false;
};

}  // namespace sqlite3_shell
