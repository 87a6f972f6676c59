#include <QPointer>
#include <QTest>
#include <QThread>
#include <atomic>

#include "support/widget_helpers.h"
#include "ui/common/worker_registry.h"

class TestWorkerRegistry : public QObject {
    Q_OBJECT
private slots:
    void finished_threads_are_deleted()
    {
        WorkerRegistry registry;
        QPointer<QThread> thread = QThread::create([] {});
        registry.adopt(thread);
        thread->start();
        QTRY_VERIFY(thread.isNull() || thread->isFinished());
        QTRY_COMPARE(registry.running(), 0);
        ui_test::process_deletes();
        QTRY_VERIFY(thread.isNull());
    }

    // Closing waits for a worker that runs until it is asked to stop.
    void wait_all_stops_and_waits()
    {
        std::atomic<bool> ended = false;
        QPointer<QThread> thread;
        {
            WorkerRegistry registry;
            thread = QThread::create([&ended] {
                while (!QThread::currentThread()->isInterruptionRequested()) QThread::msleep(1);
                ended = true;
            });
            registry.adopt(thread);
            thread->start();
            QTRY_COMPARE(registry.running(), 1);
        }
        QVERIFY(ended);
        QVERIFY(thread.isNull());
    }
};

QTEST_MAIN(TestWorkerRegistry)
#include "test_worker_registry.moc"
