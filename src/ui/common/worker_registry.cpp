#include "ui/common/worker_registry.h"

#include <QEventLoop>
#include <QThread>
#include <algorithm>

#include "ui/common/busy_cursor.h"

WorkerRegistry::WorkerRegistry(QObject* parent) : QObject(parent) {}

WorkerRegistry::~WorkerRegistry()
{
    wait_all();
}

void WorkerRegistry::adopt(QThread* thread) { _add(thread, true); }

void WorkerRegistry::track(QThread* thread) { _add(thread, false); }

void WorkerRegistry::_add(QThread* thread, bool owned)
{
    if (!thread) return;
    if (thread->isFinished()) {
        if (owned) thread->deleteLater();
        return;
    }
    _threads.push_back({thread, owned});
    // Queued to the GUI thread; the thread may be gone by then (deleted by its owner or by
    // wait_all()).
    connect(thread, &QThread::finished, this, [this, guard = QPointer<QThread>(thread)] { _on_finished(guard); });
}

void WorkerRegistry::_on_finished(const QPointer<QThread>& thread)
{
    const auto entry = std::find_if(_threads.begin(), _threads.end(),
                                    [&thread](const Entry& e) { return e.thread && e.thread == thread; });
    if (entry != _threads.end()) {
        if (entry->owned) entry->thread->deleteLater();
        _threads.erase(entry);
    }
    std::erase_if(_threads, [](const Entry& e) { return e.thread.isNull(); });
    if (_waiting) _waiting->quit();
}

int WorkerRegistry::running() const
{
    return static_cast<int>(std::count_if(_threads.begin(), _threads.end(), [](const Entry& e) {
        return e.thread && !e.thread->isFinished();
    }));
}

void WorkerRegistry::_stop_all()
{
    for (const Entry& e : _threads) {
        if (!e.thread) continue;
        e.thread->requestInterruption();
        e.thread->quit();
    }
}

void WorkerRegistry::wait_all()
{
    _stop_all();
    const std::vector<Entry> threads = std::move(_threads);
    _threads.clear();
    for (const Entry& e : threads) {
        if (!e.thread) continue;
        e.thread->wait();
        if (e.owned) delete e.thread.data();
    }
}

void WorkerRegistry::finish_all()
{
    _stop_all();
    const BusyCursor busy;
    for (;;) {
        // A thread that is not running (ended, or never started) sends no signal any more.
        std::erase_if(_threads, [](const Entry& e) {
            if (e.thread && e.thread->isRunning()) return false;
            if (e.thread && e.owned) e.thread->deleteLater();
            return true;
        });
        if (_threads.empty()) break;
        // Each finished thread ends the loop: only then can the list have changed.
        QEventLoop loop;
        _waiting = &loop;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        _waiting = nullptr;
    }
}
