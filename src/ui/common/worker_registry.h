#pragma once
#include <QObject>
#include <QPointer>
#include <vector>

class QThread;

// The worker threads of the main window (the import worker): each is kept until it has
// finished and is then deleted on the GUI thread; closing the window waits for all of
// them, so no thread outlives the window, its database or the objects it reports to.
// A worker owns a DatabaseManager of its own, made and closed inside its thread.
class WorkerRegistry : public QObject {
    Q_OBJECT

public:
    explicit WorkerRegistry(QObject* parent = nullptr);
    // Waits for the threads still running.
    ~WorkerRegistry() override;

    // Takes a thread, started or not; it is deleted after it has finished.
    void adopt(QThread* thread);
    // Threads adopted and not yet finished.
    int running() const;
    // Asks every thread to stop (an interruption request and the end of its event loop)
    // and waits until all have finished.
    void wait_all();

private:
    std::vector<QPointer<QThread>> threads_;
};
