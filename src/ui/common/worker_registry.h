#pragma once
#include <QObject>
#include <QPointer>
#include <vector>

class QEventLoop;
class QThread;

// The worker threads of the main window (the import workers): closing the window stops
// them once and waits for all of them, so no thread outlives the window, its database or
// the objects it reports to. A thread is either adopted (the registry is its owner and
// deletes it on the GUI thread once it has finished) or tracked (its owner, such as the
// dialog that started an import, deletes it; the registry only stops and waits for it).
// Threads are handed over before they start. A worker owns a DatabaseManager of its own,
// made and closed inside its thread.
class WorkerRegistry : public QObject {
    Q_OBJECT

public:
    explicit WorkerRegistry(QObject* parent = nullptr);
    // Stops and waits for the threads still running.
    ~WorkerRegistry() override;

    // Takes a thread; it is deleted after it has finished.
    void adopt(QThread* thread);
    // Watches a thread that someone else owns.
    void track(QThread* thread);
    // Threads handed over and not yet finished.
    int running() const;
    // Asks every thread to stop (its interruption request, a flag its work looks at, and
    // the end of its event loop) and blocks until all have finished.
    void wait_all();
    // The same while the windows keep painting (user input waits, and no window closes
    // meanwhile): for closing the main window, where a stop can take a moment.
    void finish_all();

private:
    struct Entry {
        QPointer<QThread> thread;
        bool owned = false;
    };
    void _add(QThread* thread, bool owned);
    void _on_finished(const QPointer<QThread>& thread);
    void _stop_all();

    std::vector<Entry> _threads;
    QEventLoop* _waiting = nullptr;  // finish_all's loop, ended by each finished thread
};
