#pragma once
// Capture of what the process writes to its standard error.
#include <QString>
#include <QTemporaryFile>
#include <cstdio>
#include <unistd.h>

// Redirects file descriptor 2 into a temporary file while alive.
class StderrCapture {
public:
    StderrCapture()
    {
        _file.open();
        std::fflush(stderr);
        _saved = ::dup(2);
        ::dup2(_file.handle(), 2);
    }
    ~StderrCapture() { stop(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    QString text()
    {
        stop();
        _file.seek(0);
        return QString::fromUtf8(_file.readAll());
    }

private:
    void stop()
    {
        if (_saved < 0) return;
        std::fflush(stderr);
        ::dup2(_saved, 2);
        ::close(_saved);
        _saved = -1;
    }
    QTemporaryFile _file;
    int _saved = -1;
};
