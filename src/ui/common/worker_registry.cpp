#include "ui/common/worker_registry.h"

#include <QEventLoop>
#include <algorithm>

#include "database/background_job.h"
#include "ui/common/busy_cursor.h"

WorkerRegistry::WorkerRegistry(QObject* parent) : QObject(parent) {}

WorkerRegistry::~WorkerRegistry()
{
    wait_all();
}

void WorkerRegistry::adopt(WatchedJob* job) { _add(job, true); }

void WorkerRegistry::track(WatchedJob* job) { _add(job, false); }

void WorkerRegistry::_add(WatchedJob* job, bool owned)
{
    if (!job) return;
    // Queued to the GUI thread; the worker may be gone by then (deleted by its owner or by
    // wait_all()). Connected before the look at its state, so that no end goes unseen.
    connect(job, &WatchedJob::job_ended, this, [this, guard = QPointer<WatchedJob>(job)] { _on_ended(guard); });
    if (job->ended()) {
        disconnect(job, &WatchedJob::job_ended, this, nullptr);
        if (owned) job->deleteLater();
        return;
    }
    _jobs.push_back({job, owned});
}

void WorkerRegistry::_on_ended(const QPointer<WatchedJob>& job)
{
    const auto entry =
        std::find_if(_jobs.begin(), _jobs.end(), [&job](const Entry& e) { return e.job && e.job == job; });
    if (entry != _jobs.end()) {
        if (entry->owned) entry->job->deleteLater();
        _jobs.erase(entry);
    }
    std::erase_if(_jobs, [](const Entry& e) { return e.job.isNull(); });
    if (_waiting) _waiting->quit();
}

int WorkerRegistry::running() const
{
    return static_cast<int>(
        std::count_if(_jobs.begin(), _jobs.end(), [](const Entry& e) { return e.job && !e.job->ended(); }));
}

void WorkerRegistry::_stop_all()
{
    for (const Entry& e : _jobs)
        if (e.job) e.job->stop();
}

void WorkerRegistry::wait_all()
{
    _stop_all();
    const std::vector<Entry> jobs = std::move(_jobs);
    _jobs.clear();
    for (const Entry& e : jobs) {
        if (!e.job) continue;
        e.job->join();
        if (e.owned) delete e.job.data();
    }
}

void WorkerRegistry::finish_all()
{
    _stop_all();
    const BusyCursor busy;
    for (;;) {
        // A worker that is not running (ended, or never started) sends no signal any more.
        std::erase_if(_jobs, [](const Entry& e) {
            if (e.job && e.job->running()) return false;
            if (e.job && e.owned) e.job->deleteLater();
            return true;
        });
        if (_jobs.empty()) break;
        // Each worker that ends ends the loop: only then can the list have changed.
        QEventLoop loop;
        _waiting = &loop;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        _waiting = nullptr;
    }
}
