#pragma once
#include <QObject>
#include <QPointer>
#include <vector>

class QEventLoop;
class WatchedJob;

// The workers of the main window (the import workers): closing the window asks each one's
// job to stop once and waits for all of them, so no work outlives the window, its database
// or the objects it reports to. A worker is either adopted (the registry is its owner and
// deletes it on the GUI thread once its work has ended) or tracked (its owner, such as the
// dialog that started an import, deletes it; the registry only watches and waits for it).
// Workers are handed over before they start. A worker owns a DatabaseManager of its own,
// made and closed on its job's thread.
class WorkerRegistry : public QObject {
    Q_OBJECT

public:
    explicit WorkerRegistry(QObject* parent = nullptr);
    // Stops and waits for the workers still running.
    ~WorkerRegistry() override;

    // Takes a worker; it is deleted after its work has ended.
    void adopt(WatchedJob* job);
    // Watches a worker that someone else owns.
    void track(WatchedJob* job);
    // Workers handed over and not yet ended.
    int running() const;
    // Asks every worker's job to stop (its stop flag, which its work and the progress
    // watches on its connection look at) and blocks until all have ended.
    void wait_all();
    // The same while the windows keep painting (user input waits, and no window closes
    // meanwhile): for closing the main window, where a stop can take a moment.
    void finish_all();

private:
    struct Entry {
        QPointer<WatchedJob> job;
        bool owned = false;
    };
    void _add(WatchedJob* job, bool owned);
    void _on_ended(const QPointer<WatchedJob>& job);
    void _stop_all();

    std::vector<Entry> _jobs;
    QEventLoop* _waiting = nullptr;  // finish_all's loop, ended by each job that ends
};
