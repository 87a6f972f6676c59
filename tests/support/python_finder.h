#pragma once
// The Python interpreter that tests and the benchmark read files with (openpyxl, csv).
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace python_finder {

// A Python interpreter that can import `module`, or an empty text: the system's first,
// then the one on the path.
inline QString python_with(const QString& module)
{
    QStringList candidates{QStringLiteral("/usr/bin/python3")};
    const QString on_path = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (!on_path.isEmpty()) candidates << on_path;
    for (const QString& exe : candidates) {
        if (!QFileInfo(exe).isExecutable()) continue;
        QProcess p;
        p.start(exe, {QStringLiteral("-c"), QStringLiteral("import ") + module});
        if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return exe;
    }
    return QString();
}

}  // namespace python_finder
