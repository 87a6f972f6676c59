#include <QDeadlineTimer>
#include <QTest>
#include <atomic>
#include <mutex>
#include <vector>
#include <stdexcept>
#include <thread>

#include "database/background_job.h"
#include "database/connection.h"
#include "database/errors.h"
#include "support/test_db.h"

namespace {

// A statement that runs for a long while unless something stops it.
const QString LONG_QUERY = QStringLiteral(
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000000) SELECT count(*) FROM n");

// Waits (bounded, so that a fault fails instead of hanging) until `done` says so.
template <typename Done>
bool wait_until(Done done)
{
    QDeadlineTimer limit(30000);
    while (!done() && !limit.hasExpired()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

}  // namespace

class TestBackgroundJob : public QObject {
    Q_OBJECT
private slots:
    // The caller's progress gets its turns while the work runs elsewhere, and the result
    // comes back once it has ended.
    void run_async_gives_turns_until_the_work_ends()
    {
        std::atomic<int> turns{0};
        const std::thread::id caller = std::this_thread::get_id();
        std::thread::id worker;
        const int result = run_async(
            [&] {
                worker = std::this_thread::get_id();
                return wait_until([&] { return turns.load() >= 3; }) ? 42 : -1;
            },
            [&] { ++turns; }, std::chrono::milliseconds(1));
        QCOMPARE(result, 42);
        QVERIFY(worker != caller);
    }

    void run_async_rethrows_the_failure()
    {
        bool progressed = false;  // whether a turn came depends on the thread's speed
        Q_UNUSED(progressed)
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, run_async([]() -> int { throw std::runtime_error("kaputt"); },
                                                               [&] { progressed = true; }));
        // A work that returns nothing.
        int done = 0;
        run_async([&] { ++done; }, [&] { progressed = true; });
        QCOMPARE(done, 1);
    }

    void run_async_without_progress_runs_on_the_caller()
    {
        std::thread::id worker;
        run_async([&] { worker = std::this_thread::get_id(); }, ProgressCallback());
        QCOMPARE(worker, std::this_thread::get_id());
    }

    // The job is the one owner of its thread: going, it stops it and waits for its end.
    void a_job_stops_and_joins_when_it_goes()
    {
        auto ended = std::make_shared<std::atomic<bool>>(false);
        {
            BackgroundJob job([ended](const StopFlag& stop) {
                while (!stop.requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));  // still busy after the stop
                *ended = true;
            });
            QVERIFY(!job.finished());
        }
        QVERIFY(*ended);
    }

    // A stop set before a statement starts (between two statements) still stops it, where an
    // interruption of the connection is lost; a watch that has ended stops nothing.
    void a_stop_reaches_the_next_statement()
    {
        test_db::TempDatabase db;
        db.start(QStringLiteral("kurs.db"));
        StopFlag stop;
        {
            const ProgressWatch watch = watch_stop(*db, stop);
            QCOMPARE(db->fetch_one_internal(QStringLiteral("SELECT 1"))->operator[](0).to_text(), QStringLiteral("1"));
            stop.request();
            QVERIFY_THROWS_EXCEPTION(CancelledError, db->fetch_one_internal(LONG_QUERY));
            QVERIFY_THROWS_EXCEPTION(CancelledError, db->fetch_one_internal(LONG_QUERY));
        }
        QCOMPARE(db->fetch_one_internal(QStringLiteral("SELECT 2"))->operator[](0).to_text(), QStringLiteral("2"));
    }

    // The stop of a job reaches a statement that runs on the job's own connection.
    void a_job_stops_its_running_statement()
    {
        test_db::TempDatabase db;
        db.start(QStringLiteral("kurs.db"));
        const QString path = db->filepath();
        db.reset();
        std::atomic<bool> started{false};
        auto outcome = std::make_shared<QString>();
        {
            BackgroundJob job([path, &started, outcome](const StopFlag& stop) {
                DatabaseManager own;
                own.open(path);
                {
                    const ProgressWatch watch = watch_stop(own, stop);
                    started = true;
                    try {
                        own.fetch_one_internal(LONG_QUERY);
                        *outcome = QStringLiteral("ran to its end");
                    } catch (const CancelledError&) {
                        *outcome = QStringLiteral("stopped");
                    }
                }
                own.close();
            });
            QVERIFY(wait_until([&] { return started.load(); }));
        }
        QCOMPARE(*outcome, QStringLiteral("stopped"));
    }

    // A queued job runs what is posted in order on its own thread, each item under a flag
    // of its own; an item cut short goes first again.
    void a_queued_job_runs_its_items_in_order()
    {
        std::mutex mutex;
        std::vector<int> ran;
        std::thread::id worker;
        std::atomic<int> again{1};
        QueuedJob<int>::Handlers handlers;
        handlers.run = [&](int& item, const StopFlag& stop) {
            std::lock_guard lock(mutex);
            worker = std::this_thread::get_id();
            ran.push_back(item);
            return stop.requested() || item != 2 || again-- <= 0;
        };
        QueuedJob<int> job(std::move(handlers));
        for (int i = 1; i <= 3; ++i) job.post(i);
        QVERIFY(wait_until([&] {
            std::lock_guard lock(mutex);
            return ran.size() == 4;
        }));
        std::lock_guard lock(mutex);
        QCOMPARE(ran, (std::vector<int>{1, 2, 2, 3}));
        QVERIFY(worker != std::this_thread::get_id());
    }

    // An item no longer wanted: a waiting one is dropped, the running one's flag is set;
    // the job's stop sets it too and drops the rest.
    void a_queued_job_stops_what_is_no_longer_wanted()
    {
        std::atomic<int> running{0};
        std::atomic<int> stopped{0};
        std::atomic<int> ran{0};
        QueuedJob<int>::Handlers handlers;
        handlers.run = [&](int& item, const StopFlag& stop) {
            running = item;
            ++ran;
            if (item < 10) wait_until([&] { return stop.requested(); });
            if (stop.requested()) ++stopped;
            return true;
        };
        QueuedJob<int> job(std::move(handlers));
        job.post(1);
        job.post(2);
        job.post(10);
        QVERIFY(wait_until([&] { return running.load() == 1; }));
        job.sift([](int item) { return item == 2; }, [](int item) { return item == 1; });
        QVERIFY(wait_until([&] { return running.load() == 10; }));
        job.post(3);
        job.post(4);
        QVERIFY(wait_until([&] { return running.load() == 3; }));
        job.stop();
        job.join();
        QCOMPARE(ran.load(), 3);      // 1, 10, 3: 2 was dropped, 4 went with the stop
        QCOMPARE(stopped.load(), 2);  // 1 and 3
    }
};

QTEST_GUILESS_MAIN(TestBackgroundJob)
#include "test_background_job.moc"
