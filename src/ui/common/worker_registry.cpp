#include "ui/common/worker_registry.h"

#include <QThread>
#include <algorithm>

WorkerRegistry::WorkerRegistry(QObject* parent) : QObject(parent) {}

WorkerRegistry::~WorkerRegistry()
{
    wait_all();
}

void WorkerRegistry::adopt(QThread* thread)
{
    if (!thread) return;
    threads_.emplace_back(thread);
    // wait_all() may have deleted the thread before this queued call arrives.
    connect(thread, &QThread::finished, this, [this, guard = QPointer<QThread>(thread)] {
        std::erase_if(threads_, [&guard](const QPointer<QThread>& t) { return t.isNull() || t == guard; });
        if (guard) guard->deleteLater();
    });
}

int WorkerRegistry::running() const
{
    return static_cast<int>(std::count_if(threads_.begin(), threads_.end(),
                                          [](const QPointer<QThread>& t) { return t && !t->isFinished(); }));
}

void WorkerRegistry::wait_all()
{
    const std::vector<QPointer<QThread>> threads = std::move(threads_);
    threads_.clear();
    for (const QPointer<QThread>& thread : threads) {
        if (!thread) continue;
        thread->requestInterruption();
        thread->quit();
    }
    for (const QPointer<QThread>& thread : threads) {
        if (!thread) continue;
        thread->wait();
        delete thread.data();
    }
}
