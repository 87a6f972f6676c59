#pragma once
// What the kernel says of this process's file locks.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <sys/stat.h>
#include <unistd.h>

// The locks the kernel lists for this process (or the process `pid`) on `path` (from
// /proc/locks, which shows every process's locks as a second process would see them).
inline int locks_held(const QString& path, qint64 pid = ::getpid())
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    const QByteArray inode = ':' + QByteArray::number(static_cast<qulonglong>(st.st_ino));
    QFile list(QStringLiteral("/proc/locks"));
    if (!list.open(QIODevice::ReadOnly)) return -1;
    const QByteArray owner = QByteArray::number(pid);
    int count = 0;
    for (const QByteArray& line : list.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // "1: POSIX  ADVISORY  READ 1234 08:01:5678 128 128" (a blocked waiter has "->" first)
        if (f.size() >= 6 && f.at(1) == "POSIX" && f.at(4) == owner && f.at(5).endsWith(inode)) ++count;
    }
    return count;
}
