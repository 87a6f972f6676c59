#include <QDeadlineTimer>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>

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

    // Closing the window: every thread is asked to stop once and waited for while the GUI
    // thread keeps handling its events; a tracked thread stays its owner's to delete.
    void finish_all_waits_while_events_are_handled_data()
    {
        QTest::addColumn<bool>("owned");
        QTest::newRow("adopted") << true;
        QTest::newRow("tracked") << false;
    }

    void finish_all_waits_while_events_are_handled()
    {
        QFETCH(bool, owned);
        std::atomic<bool> gui_turn = false, turn_while_stopping = false;
        WorkerRegistry registry;
        std::unique_ptr<QThread> own;
        QPointer<QThread> thread = QThread::create([&] {
            while (!QThread::currentThread()->isInterruptionRequested()) QThread::msleep(1);
            QDeadlineTimer limit(5000);
            while (!gui_turn && !limit.hasExpired()) QThread::msleep(1);
            turn_while_stopping = gui_turn.load();
        });
        if (owned) registry.adopt(thread);
        else {
            own.reset(thread.data());
            registry.track(thread);
        }
        thread->start();
        QTimer::singleShot(0, &registry, [&] { gui_turn = true; });  // due at the GUI thread's next turn
        registry.finish_all();
        QVERIFY(turn_while_stopping);
        QCOMPARE(registry.running(), 0);
        QVERIFY(thread.isNull() || thread->isFinished());
        ui_test::process_deletes();
        QCOMPARE(thread.isNull(), owned);
    }
};

QTEST_MAIN(TestWorkerRegistry)
#include "test_worker_registry.moc"
