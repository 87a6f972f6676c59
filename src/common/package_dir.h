#pragma once
#include <QCoreApplication>
#include <QDir>
#include <QString>

// The folder the program's files are shipped in (executable's folder): it holds
// "styles/", "fonts/", "icons/" and "start.png". Usable from every library.
inline QString package_dir()
{
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}
