#include <QDeadlineTimer>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>

#include "database/background_job.h"
#include "support/widget_helpers.h"
#include "ui/common/worker_registry.h"

class TestWorkerRegistry : public QObject {
    Q_OBJECT
private slots:
    void ended_workers_are_deleted()
    {
        WorkerRegistry registry;
        QPointer<WatchedJob> job = new WatchedJob;
        registry.adopt(job);
        job->start([](const StopFlag&) {});
        QTRY_VERIFY(job.isNull() || job->ended());
        QTRY_COMPARE(registry.running(), 0);
        ui_test::process_deletes();
        QTRY_VERIFY(job.isNull());
    }

    // Closing waits for a worker that runs until it is asked to stop.
    void wait_all_stops_and_waits()
    {
        std::atomic<bool> ended = false;
        QPointer<WatchedJob> job;
        {
            WorkerRegistry registry;
            job = new WatchedJob;
            registry.adopt(job);
            job->start([&ended](const StopFlag& stop) {
                while (!stop.requested()) QThread::msleep(1);
                ended = true;
            });
            QTRY_COMPARE(registry.running(), 1);
        }
        QVERIFY(ended);
        QVERIFY(job.isNull());
    }

    // Closing the window: every worker is asked to stop once and waited for while the GUI
    // thread keeps handling its events; a tracked worker stays its owner's to delete.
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
        std::unique_ptr<WatchedJob> own;
        QPointer<WatchedJob> job = new WatchedJob;
        if (owned) registry.adopt(job);
        else {
            own.reset(job.data());
            registry.track(job);
        }
        job->start([&](const StopFlag& stop) {
            while (!stop.requested()) QThread::msleep(1);
            QDeadlineTimer limit(5000);
            while (!gui_turn && !limit.hasExpired()) QThread::msleep(1);
            turn_while_stopping = gui_turn.load();
        });
        QTimer::singleShot(0, &registry, [&] { gui_turn = true; });  // due at the GUI thread's next turn
        registry.finish_all();
        QVERIFY(turn_while_stopping);
        QCOMPARE(registry.running(), 0);
        QVERIFY(job.isNull() || job->ended());
        ui_test::process_deletes();
        QCOMPARE(job.isNull(), owned);
    }
};

QTEST_MAIN(TestWorkerRegistry)
#include "test_worker_registry.moc"
