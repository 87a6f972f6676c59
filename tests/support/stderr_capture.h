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
        file_.open();
        std::fflush(stderr);
        saved_ = ::dup(2);
        ::dup2(file_.handle(), 2);
    }
    ~StderrCapture() { stop(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    QString text()
    {
        stop();
        file_.seek(0);
        return QString::fromUtf8(file_.readAll());
    }

private:
    void stop()
    {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};
