#pragma once
// The sqlite3 command-line shell: the outside reader of dumps, and a second process on a
// database file.
#include <QProcess>
#include <QStandardPaths>
#include <QString>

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

}  // namespace sqlite3_shell
