#pragma once
// The resident memory of the test process, read from /proc/self/status.
#include <QByteArray>
#include <QFile>
#include <cstring>
#include <functional>

namespace memory_probe {

// A line of /proc/self/status ("VmRSS:", "VmHWM:") in MiB; 0 where it can't be read.
inline double status_mib(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0.0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0.0;
}

inline double resident_mib() { return status_mib("VmRSS:"); }

// Sets the kernel's peak back to the present size; false where it does not let us.
inline bool reset_peak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// How far the peak memory of the process rose while `fn` ran, in MiB: the kernel's peak is
// reset before (where it lets us), so an earlier test's peak does not hide this one's.
inline double peak_growth_mib(const std::function<void()>& fn)
{
    reset_peak();
    const double before = resident_mib();
    fn();
    return status_mib("VmHWM:") - before;
}

}  // namespace memory_probe
