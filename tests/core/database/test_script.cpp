/*
 * Exercises the script mode of the database layer against a SQLite file in a fresh temporary
 * directory. It covers the check (validate_script), the dry run on a snapshot (dry_run_script and
 * dry_run_script_report) and the real run (run_script). The helper failure_of turns a thrown
 * DatabaseError into a plain Failure value holding its message, its place and the script log, so
 * one test can run the same script through all three paths and compare the outcomes. Most tests
 * end by asserting that the original table t still holds its three rows and that no transaction is
 * left open. Data functions feed the scripts, and expected messages are matched by prefix.
 */
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <chrono>
#include <functional>
#include <thread>

#include <sqlite3.h>

#include "database/connection.h"
#include "database/dry_run.h"
#include "database/progress.h"
#include "export/export_writers.h"
#include "support/memory_probe.h"
#include "support/sqlite3_shell.h"

namespace {

// Outcome of one call that may throw. When the call returns normally, raised stays false and
// message and log stay empty, so tests compare message with an empty QString to assert success.
struct Failure {
    QString message;
    std::vector<ScriptLogEntry> log;
    bool raised = false;
};

// Runs the call and catches only DatabaseError and its subclasses; any other exception leaves this
// function. A caught error fills message, log and raised, so the caller can inspect a failure
// after the fact instead of wrapping each call in try/catch.
Failure failure_of(const std::function<void()>& call)
{
    Failure f;
    try {
        call();
    } catch (const DatabaseError& e) {
        f.message = e.message();
        // A failed statement of a dry run says where it stands.
        if (const auto* failure = dynamic_cast<const ScriptFailure*>(&e))
            f.message = failure->place() + QStringLiteral(": ") + f.message;
        // Keeps the log the error carries: a failed run_script hands back what it logged up to the
        // rollback, while a script refused before anything runs carries an empty log, which
        // several tests assert.
        f.log = e.script_log();
        f.raised = true;
    }
    return f;
}

// "status|statement|message" per entry, for compact comparisons.
QStringList summary(const std::vector<ScriptLogEntry>& log)
{
    QStringList out;
    for (const ScriptLogEntry& e : log)
        out << script_status_name(e.status) + QLatin1Char('|') + e.statement + QLatin1Char('|') + e.message;
    return out;
}

}  // namespace

// Each slot gets a new temporary directory from init(), so every DatabaseManager the slot creates
// starts from an empty file at _path.
class TestScript : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    // Path of script.db inside the current temporary directory. It is set anew in init(), and most
    // tests create their database here through create().
    QString _path;

    // A fresh database with t(id INTEGER PRIMARY KEY, name TEXT UNIQUE) and the rows a, b, c.
    void create(DatabaseManager& db)
    {
        // create() is called on a path that does not exist yet, because init() made a fresh
        // directory. The one test that calls create() twice first closes the manager and removes
        // the file.
        db.create(_path);
        db.execute(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE)"));
        db.execute(QStringLiteral("INSERT INTO t (name) VALUES ('a'), ('b'), ('c')"));
        // The commit matters: file snapshots only see committed rows. Every later count of 3 in t
        // depends on these three rows being committed here.
        db.commit();
    }

    // Beside t, a table of `mib` rows of 1 MiB each, committed.
    static void add_blobs(DatabaseManager& db, int mib)
    {
        db.execute(QStringLiteral("CREATE TABLE daten (id INTEGER PRIMARY KEY, inhalt BLOB)"));
        // The recursive CTE counts i from 1 to mib, and each row gets randomblob(1048576), one MiB
        // of random bytes. With mib = 3 this yields rows i = 1, 2, 3, so the file grows by roughly
        // 3 MiB.
        db.execute(QStringLiteral("INSERT INTO daten (inhalt) WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                  "FROM c WHERE i < %1) SELECT randomblob(1048576) FROM c")
                       .arg(mib));
        // Committed, so that the file size checks and file snapshots see the blobs.
        db.commit();
    }

    // The dry run of `script` on a file snapshot on a thread of its own, as the editor runs it.
    static Failure dry_run_on_worker(DatabaseManager& db, const QString& script)
    {
        // One long-lived thread, as the editor's worker: its heap outlives each run.
        static QThreadPool pool;
        // One thread with no expiry (-1) keeps the same worker alive across calls. Setting these
        // on every call has no further effect once they are set.
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
        // The snapshot is taken on the calling thread, then moved into the task; dry_run_script
        // receives it by value inside the worker.
        ScriptSnapshot snapshot = db.script_snapshot();
        Failure failure;
        // The lambda captures script, snapshot and failure by reference. These stay valid because
        // waitForDone() below returns only after the task has finished.
        pool.start([&] { failure = failure_of([&] { dry_run_script(script, std::move(snapshot)); }); });
        pool.waitForDone();
        return failure;
    }

    // Collects every row's values so that results from two databases, or from the program and the
    // shell, can be compared as a whole with QCOMPARE.
    static std::vector<std::vector<SqlValue>> values_of(DatabaseManager& db, const QString& sql)
    {
        std::vector<std::vector<SqlValue>> rows;
        for (const Row& row : db.fetch_all(sql))
            rows.push_back(row.values());
        return rows;
    }

    static qint64 count(DatabaseManager& db, const QString& table)
    {
        // count(*) always yields exactly one row, so dereferencing fetch_one's result is fine
        // here. quote_identifier keeps a table name that needs quoting intact.
        return db.fetch_one(QStringLiteral("SELECT count(*) FROM ") + quote_identifier(table))->values()[0].to_int();
    }

private slots:
    void init()
    {
        // Replacing the unique_ptr destroys the previous QTemporaryDir, which removes its
        // directory by default. cleanup() does the same after each slot.
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        _path = _dir->filePath(QStringLiteral("script.db"));
    }
    void cleanup() { _dir.reset(); }

    // A dry run stopped through its flag ends, whatever it is busy with, and says so.
    void stopped_dry_run_ends_data()
    {
        // Three variants: a file snapshot that may be copied in full, a file snapshot whose
        // full-copy limit of 0 forces a copy of the structure alone, and an in-memory image.
        QTest::addColumn<bool>("image");
        QTest::addColumn<qint64>("full_copy_limit");
        QTest::newRow("file, full copy") << false << DRY_RUN_FULL_COPY_LIMIT;
        QTest::newRow("file, structure only") << false << qint64(0);
        QTest::newRow("image") << true << DRY_RUN_FULL_COPY_LIMIT;
    }
    void stopped_dry_run_ends()
    {
        QFETCH(bool, image);
        QFETCH(qint64, full_copy_limit);
        DatabaseManager db;
        create(db);
        // Ends only when stopped: the count never reaches its end.
        const QString endless = QStringLiteral("INSERT INTO t (name) WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL "
                                               "SELECT i + 1 FROM c) SELECT count(*) FROM c;");
        // Image or file snapshot according to the data row; the full-copy limit is passed
        // separately to the dry run below.
        ScriptSnapshot snapshot = db.script_snapshot(image ? SnapshotSource::Image : SnapshotSource::File);
        StopFlag stop;
        // Sets the flag after about 100 ms. The recursive CTE has no WHERE clause, so the dry run
        // ends only through this flag.
        std::thread stopper([&stop] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            stop.request();
        });
        bool cancelled = false;
        try {
            // The test expects CancelledError; a normal return or any other DatabaseError fails
            // the test through the flag or through QtTest.
            dry_run_script_report(endless, std::move(snapshot), full_copy_limit, &stop);
        } catch (const CancelledError&) {
            cancelled = true;
        }
        // Joined before any QVERIFY can return early, since destroying a joinable std::thread
        // terminates the program.
        stopper.join();
        QVERIFY(cancelled);
        // The dry run worked on a copy: the file still holds exactly the three rows from create().
        QCOMPARE(count(db, QStringLiteral("t")), qint64(3));
        // A stop already set ends the next dry run before it copies anything.
        QVERIFY_THROWS_EXCEPTION(CancelledError, dry_run_script_report(endless, db.script_snapshot(), full_copy_limit, &stop));
        // Without a stop the dry run is unchanged.
        QCOMPARE(dry_run_script_report(QStringLiteral("DELETE FROM t;"), db.script_snapshot(), full_copy_limit)
                     .statements.size(),
                 1);
    }

    // A dry run ends at its time or memory limit with a note that names where it stopped;
    // what came before passed, and nothing reaches the file.
    void dry_run_stops_at_its_limits_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("source");  // 0 file, full copy; 1 file, structure; 2 image
        QTest::addColumn<int>("time_ms");
        QTest::addColumn<qint64>("memory");
        QTest::addColumn<QString>("note");
        const QString endless_insert = QStringLiteral(
            "CREATE TABLE z (i INTEGER);\n-- endlos\nINSERT INTO z WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL "
            "SELECT i + 1 FROM r) SELECT i FROM r;");
        // Shared by all three sources. The memory limit of 1 << 20 bytes is 1 MiB, and the endless
        // INSERT into z grows past it wherever the copy lives.
        const QString memory = QStringLiteral(
            "Prüfung gestoppt bei Anweisung 2 (Zeile 3): mehr als 1 MiB Speicher mit der Kopie – ab dort ungeprüft");
        // An hour of time, so that in the memory rows only the memory limit can stop the run.
        const int hour = 3600 * 1000;
        // Tags 0, 1 and 2 match the source column: file with full copy, file with structure only,
        // image.
        for (int source = 0; source < 3; ++source) {
            const QByteArray tag = QByteArray::number(source);
            QTest::newRow("endless insert " + tag) << endless_insert << source << hour << (qint64(1) << 20) << memory;
            QTest::newRow("endless count " + tag)
                << "DELETE FROM t WHERE id = 1;\n\nSELECT count(*) FROM (WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL "
                   "SELECT i + 1 FROM r) SELECT i FROM r);"
                << source << 200 << DRY_RUN_MEMORY_LIMIT
                << "Prüfung nach 200 ms gestoppt bei Anweisung 2 (Zeile 3) – ab dort ungeprüft";
        }
        QTest::newRow("one large value") << "DELETE FROM t WHERE id = 1;\nINSERT INTO t (name) VALUES "
                                            "(randomblob(2000000));"
                                         << 0 << hour << (qint64(1) << 20)
                                         << "Prüfung gestoppt bei Anweisung 2 (Zeile 2): mehr als 1 MiB Speicher mit "
                                            "der Kopie – ab dort ungeprüft";
        // 2000 short names stay under 1 MiB and finish within the hour, so report.stopped is
        // expected to be empty.
        QTest::newRow("within the limits") << "INSERT INTO t (name) SELECT 'n' || i FROM (WITH RECURSIVE r(i) AS "
                                              "(SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 2000) SELECT i FROM r);"
                                           << 0 << hour << (qint64(1) << 20) << "";
    }
    void dry_run_stops_at_its_limits()
    {
        QFETCH(QString, script);
        QFETCH(int, source);
        QFETCH(int, time_ms);
        QFETCH(qint64, memory);
        QFETCH(QString, note);
        DatabaseManager db;
        create(db);
        // Source 2 is the image. Sources 0 and 1 use the file, and source 1 passes a full-copy
        // limit of 0, which forces a copy of the structure alone.
        ScriptSnapshot snapshot = db.script_snapshot(source == 2 ? SnapshotSource::Image : SnapshotSource::File);
        const DryRunReport report =
            dry_run_script_report(script, std::move(snapshot), source == 1 ? 0 : DRY_RUN_FULL_COPY_LIMIT, nullptr,
                                  DryRunLimits{std::chrono::milliseconds(time_ms), memory});
        QCOMPARE(report.stopped, note);
        // Even a stopped report lists every statement of the script, not just those that ran
        // before the stop.
        QCOMPARE(report.statements, split_sql_statements(script));
        // An image counts as a full copy here too; only source 1 is expected to report Structure.
        QCOMPARE(report.copy, source == 1 ? DryRunCopy::Structure : DryRunCopy::Full);
        // The checks below confirm that nothing of the dry run, neither the deleted row nor table
        // z, reached the file.
        QCOMPARE(count(db, QStringLiteral("t")), qint64(3));
        QVERIFY(!db.table_exists(QStringLiteral("z")));
    }

    // With the limits the editor uses, the endless script ends by itself within the memory
    // limit, its copy counted in: on a full copy just under the full-copy limit and on the
    // structure of a larger database alike.
    void endless_dry_run_ends_with_bounded_memory_data()
    {
        QTest::addColumn<int>("mib");
        QTest::addColumn<QString>("first");  // what the script does before it grows without end
        QTest::addColumn<int>("copy");
        // DRY_RUN_FULL_COPY_LIMIT >> 20 turns bytes into MiB. One less leaves room for table t, so
        // the file stays under the limit and is copied whole: a limit of N MiB gives N − 1 blob
        // rows.
        const int just_under = int(DRY_RUN_FULL_COPY_LIMIT >> 20) - 1;
        // An empty first keeps the endless CREATE/INSERT as statements 1 and 2.
        QTest::newRow("full copy") << just_under << "" << int(DryRunCopy::Full);
        // Every page copied is changed first, so that the journal holds them all.
        QTest::newRow("full copy, rewritten") << just_under << "UPDATE daten SET inhalt = randomblob(1048576);\n"
                                              << int(DryRunCopy::Full);
        // Twice the limit in MiB makes the file too large for a full copy, so only the structure
        // is copied.
        QTest::newRow("structure") << int(DRY_RUN_FULL_COPY_LIMIT >> 20) * 2 << "" << int(DryRunCopy::Structure);
    }
    void endless_dry_run_ends_with_bounded_memory()
    {
#if defined(KALVENTO_SANITIZED)
        // Under sanitizers the resident memory measured below does not drop when memory is freed,
        // so the bound cannot be checked.
        QSKIP("AddressSanitizer's shadow memory and quarantine keep freed memory resident");
#endif
        QFETCH(int, mib);
        QFETCH(QString, first);
        QFETCH(int, copy);
        DatabaseManager db;
        create(db);
        add_blobs(db, mib);
        // first, if set, rewrites every blob page before the endless part, so that the copy's
        // journal holds them all as the data comment says.
        const QString endless = first + QStringLiteral("CREATE TABLE z (i INTEGER);\nINSERT INTO z WITH RECURSIVE r(i) AS "
                                                       "(SELECT 1 UNION ALL SELECT i + 1 FROM r) SELECT i FROM r;");
        // The index picks the endless INSERT, which sits one statement further when the UPDATE
        // comes first. The report's note must contain exactly this place.
        const QString place = script_statement_place(endless, split_sql_statements(endless), first.isEmpty() ? 1 : 2);
        DryRunReport report;
        StopFlag stop;
        ScriptSnapshot snapshot = db.script_snapshot();
        // The dry run runs on a thread of its own inside the measured closure, so the growth
        // covers the snapshot's copy as well as the endless statement.
        const double growth = memory_probe::peak_growth_mib([&] {
            std::thread worker([&] {
                // No DryRunLimits argument, so the run uses the default limits that the memory
                // bound below is taken from.
                report = dry_run_script_report(endless, std::move(snapshot), DRY_RUN_FULL_COPY_LIMIT, &stop);
            });
            worker.join();
        });
        // The run must stop by itself, with a note that begins "Prüfung " and names the endless
        // INSERT.
        QVERIFY2(report.stopped.startsWith(QStringLiteral("Prüfung ")) && report.stopped.contains(place),
                 qPrintable(report.stopped));
        QCOMPARE(int(report.copy), copy);
        // The peak is compared with the memory limit in MiB only where the probe can reset the
        // kernel's peak; elsewhere the growth is not checked.
        if (memory_probe::reset_peak()) {
            const double bound = double(DRY_RUN_MEMORY_LIMIT >> 20);
            QVERIFY2(growth < bound, qPrintable(QStringLiteral("%1 MiB").arg(growth)));
        }
        QVERIFY(!db.table_exists(QStringLiteral("z")));
    }

    void foreign_keys_switch_is_recognised_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("off");
        QTest::addColumn<bool>("on");
        // The off column marks statements recognised as switching the keys off, the on column
        // those switching them on.
        QTest::newRow("dump form") << "PRAGMA foreign_keys=off;" << true << false;
        QTest::newRow("any case") << "pragma Foreign_Keys = OFF" << true << false;
        // A leading comment, the main schema and the value 0 still count as off.
        QTest::newRow("number, schema, comment") << "-- Kopf\nPRAGMA main.foreign_keys = 0;" << true << false;
        QTest::newRow("call form, text") << "PRAGMA foreign_keys('off');" << true << false;
        QTest::newRow("false") << "PRAGMA foreign_keys = false;" << true << false;
        QTest::newRow("on") << "PRAGMA foreign_keys = ON;" << false << true;
        QTest::newRow("one, yes") << "PRAGMA foreign_keys=1;" << false << true;
        QTest::newRow("read") << "PRAGMA foreign_keys;" << false << false;
        QTest::newRow("other pragma") << "PRAGMA defer_foreign_keys = OFF;" << false << false;
        QTest::newRow("other schema") << "PRAGMA temp.foreign_keys = OFF;" << false << false;
        QTest::newRow("other value") << "PRAGMA foreign_keys = 2;" << false << false;
        QTest::newRow("more after it") << "PRAGMA foreign_keys = OFF; SELECT 1;" << false << false;
    }
    void foreign_keys_switch_is_recognised()
    {
        QFETCH(QString, statement);
        QFETCH(bool, off);
        QFETCH(bool, on);
        // The second argument picks the direction asked about: false asks "is this an off
        // switch?", true asks "is this an on switch?".
        QCOMPARE(is_foreign_keys_switch(statement, false), off);
        QCOMPARE(is_foreign_keys_switch(statement, true), on);
    }

    // A script that switches the keys off around its loading loads what it brings, a child
    // row before its parent and one without a parent alike; without the switch a child row
    // may still come before its parent (the check waits for the end of the transaction), but
    // a violation that stays fails, named by its place. The check and the run agree.
    void keys_switched_off_around_a_script_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("failure");  // start of the failure, empty: loads
        QTest::addColumn<int>("orphans");      // rows left without their parent
        const QString table = QStringLiteral(
            "CREATE TABLE m (id INTEGER PRIMARY KEY, name TEXT, chef INTEGER REFERENCES m (id));\n");
        // Ada's row refers to id 2 before Bea's row with id 2 exists, so each script loads a child
        // row before its parent.
        const QString rows = QStringLiteral("INSERT INTO m VALUES (1, 'Ada', 2);\nINSERT INTO m VALUES (2, 'Bea', NULL);\n");
        const QString violation = QStringLiteral("INSERT INTO m VALUES (3, 'Cem', 9);\n");
        const QString keys = QStringLiteral("Fremdschlüssel-Bedingung verletzt");
        QTest::newRow("own transaction, as dumps")
            << "PRAGMA foreign_keys=off;\nBEGIN TRANSACTION;\n" + table + rows + "COMMIT;\nPRAGMA foreign_keys=on;" << "" << 0;
        QTest::newRow("automatic, other spellings")
            << "pragma FOREIGN_KEYS = 0;\n" + table + rows + "PRAGMA foreign_keys = ON;" << "" << 0;
        QTest::newRow("off only") << "PRAGMA foreign_keys(OFF);\n" + table + rows << "" << 0;
        QTest::newRow("no switch") << table + rows << "" << 0;
        QTest::newRow("violation, own transaction")
            << "PRAGMA foreign_keys=off;\nBEGIN TRANSACTION;\n" + table + rows + violation + "COMMIT;\nPRAGMA foreign_keys=on;"
            << "" << 1;
        QTest::newRow("violation, automatic")
            << "PRAGMA foreign_keys = OFF;\n" + table + violation + rows + "PRAGMA foreign_keys = ON;" << "" << 1;
        QTest::newRow("violation without switch") << table + violation + rows << "Anweisung 2 (Zeile 2): " + keys << 0;
        QTest::newRow("violation without switch, own transaction")
            << "BEGIN;\n" + table + rows + violation + "COMMIT;" << "Anweisung 5 (Zeile 5): " + keys << 0;
        QTest::newRow("switch within the script") << table + "PRAGMA foreign_keys = OFF;\n" + rows
                                                  << "Anweisung 2 (Zeile 2): Skript-Modus erlaubt nur lesende PRAGMA-Abfragen"
                                                  << 0;
        // An on switch with no off switch before it is refused too.
        QTest::newRow("on without off") << table + rows + "PRAGMA foreign_keys = ON;"
                                        << "Anweisung 4 (Zeile 4): Skript-Modus erlaubt nur lesende PRAGMA-Abfragen" << 0;
        QTest::newRow("off again after on")
            << "PRAGMA foreign_keys = OFF;\n" + table + "PRAGMA foreign_keys = ON;\nPRAGMA foreign_keys = OFF;\n" + rows
            << "Anweisung 4 (Zeile 4): Skript-Modus erlaubt nur lesende PRAGMA-Abfragen" << 0;
    }
    void keys_switched_off_around_a_script()
    {
        QFETCH(QString, script);
        QFETCH(QString, failure);
        QFETCH(int, orphans);
        DatabaseManager db;
        create(db);
        const auto check = [&](const char* what, const Failure& f) {
            QVERIFY2(f.raised == !failure.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(what), f.message)));
            if (f.raised)
                QVERIFY2(f.message.startsWith(failure), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(what), f.message)));
            QCOMPARE(db.fetch_one(QStringLiteral("PRAGMA foreign_keys"))->values()[0].to_int(), 1);
            QVERIFY(!db.in_transaction());
        };
        check("validate_script", failure_of([&] { db.validate_script(script); }));
        // Neither the check nor the dry run may create table m in the file, as the next line
        // asserts.
        check("dry run", failure_of([&] { dry_run_script(script, db.script_snapshot()); }));
        QVERIFY(!db.table_exists(QStringLiteral("m")));
        std::vector<ScriptLogEntry> log;
        Failure run = failure_of([&] { log = db.run_script(script); });
        // A statement's failure names its place in the log's error entry.
        if (run.raised && !run.log.empty())
            run.message = run.log[run.log.size() - 2].message;
        check("run_script", run);
        if (run.raised) {
            QVERIFY(!db.table_exists(QStringLiteral("m")));
            QCOMPARE(run.log.empty(), failure.contains(QStringLiteral("Skript-Modus")));
            return;
        }
        QCOMPARE(count(db, QStringLiteral("m")), qint64(2 + orphans));
        QCOMPARE(int(db.fetch_all(QStringLiteral("PRAGMA foreign_key_check")).size()), orphans);
        // The switches are logged as read, not as run.
        const QStringList statements = split_sql_statements(script);
        const QStringList lines = summary(log);
        // Only when the script starts with an off switch must the log hold an info entry for that
        // statement, carrying the warning text about keys being off.
        if (is_foreign_keys_switch(statements.first(), false))
            QVERIFY2(lines.contains(QStringLiteral("info|") + statements.first()
                                    + QStringLiteral("|Fremdschlüssel aus: keine Prüfung und keine ON-DELETE-/ON-UPDATE-"
                                                     "Aktionen; Verweise auf fehlende Datensätze werden danach gemeldet")),
                     qPrintable(lines.join(u'\n')));
    }

    // The program's own dump loads again through the script run: it switches the keys off
    // around itself, writes a table behind the tables it refers to, and a row before the row
    // of its own table it refers to; its indexes and triggers come back too.
    void own_dump_replays_through_the_script_run()
    {
        DatabaseManager source;
        source.create(_path);
        // kunde refers to itself through werber, and Ada (werber 2) is inserted before O'Brien (id
        // 2). The index, view and trigger check that the dump restores more than tables.
        for (const char* sql : {
                 "CREATE TABLE kunde (id INTEGER PRIMARY KEY, name TEXT NOT NULL, werber INTEGER REFERENCES kunde (id))",
                 "CREATE TABLE bestellung (id INTEGER PRIMARY KEY, kunde INTEGER NOT NULL REFERENCES kunde (id), "
                 "betrag REAL)",
                 "INSERT INTO kunde VALUES (1, 'Ada', 2), (2, 'O''Brien', NULL)",
                 "INSERT INTO bestellung VALUES (10, 1, 9.5), (11, 2, 0.1)",
                 "CREATE INDEX bestellung_kunde ON bestellung (kunde)",
                 "CREATE VIEW umsatz AS SELECT kunde, sum(betrag) AS summe FROM bestellung GROUP BY kunde",
                 "CREATE TRIGGER kein_minus BEFORE INSERT ON bestellung WHEN NEW.betrag < 0 BEGIN "
                 "SELECT RAISE(ABORT, 'negativ; nicht erlaubt'); END",
             })
            source.execute(QString::fromLatin1(sql));
        source.commit();
        // A saved query adds program data beside the user's tables. The catalog comparison below
        // leaves out names beginning with two underscores.
        source.metadata().save_query(QStringLiteral("Grosse"),
                                     QStringLiteral("SELECT * FROM bestellung WHERE betrag > 1"));
        const QString dump = generate_sql_dump(source);
        // Tables come in dependency order, while the row referring to id 2 still comes before row
        // 2 itself.
        QVERIFY(dump.indexOf(QStringLiteral("CREATE TABLE kunde")) < dump.indexOf(QStringLiteral("CREATE TABLE bestellung")));
        QVERIFY(dump.indexOf(QStringLiteral("VALUES (1, 'Ada', 2);")) < dump.indexOf(QStringLiteral("VALUES (2, 'O''Brien', NULL);")));

        DatabaseManager target;
        target.create(_dir->filePath(QStringLiteral("wieder.db")));
        // The check returns one entry per statement of the dump, as split_sql_statements counts
        // them.
        QCOMPARE(target.validate_script(dump).size(), split_sql_statements(dump).size());
        const Failure f = failure_of([&] { target.run_script(dump); });
        QVERIFY2(!f.raised, qPrintable(f.message));
        // In LIKE, _ is a wildcard, so '\_\_%' with ESCAPE '\' matches a literal double
        // underscore; sqlite_sequence is left out because its contents depend on the inserts.
        const QString catalog = QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE '\\_\\_%' "
                                               "ESCAPE '\\' AND name <> 'sqlite_sequence' ORDER BY name");
        for (const QString& sql : {catalog, QStringLiteral("SELECT * FROM kunde ORDER BY id"),
                                   QStringLiteral("SELECT * FROM bestellung ORDER BY id"),
                                   QStringLiteral("SELECT * FROM umsatz ORDER BY kunde")})
            QCOMPARE(values_of(target, sql), values_of(source, sql));
        // Every reference finds its row after the load, so the check returns no row.
        QVERIFY(!target.fetch_one(QStringLiteral("PRAGMA foreign_key_check")));
        // The restored trigger must still reject a negative amount.
        QVERIFY(failure_of([&] { target.execute(QStringLiteral("INSERT INTO bestellung VALUES (12, 1, -1)")); }).raised);
    }

    // A script that switches the keys off runs as the sqlite3 shell runs it: no ON DELETE
    // action fires, neither through DROP TABLE's implicit DELETE nor through INSERT OR
    // REPLACE, and nothing is refused; what it leaves without a parent is named in a
    // warning of the log. Once switched back on, the keys act again as the shell's do.
    void keys_off_script_runs_as_in_the_shell_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("check");  // the message of the log's key check
        // DROP TABLE eltern performs an implicit DELETE of its rows while kind and neffe refer to
        // them, so with keys on, ON DELETE CASCADE and SET NULL would fire.
        const QString reload = QStringLiteral(
            "DROP TABLE eltern;\nCREATE TABLE eltern (id INTEGER PRIMARY KEY, name TEXT);\n"
            "INSERT INTO eltern VALUES (1, 'A'), (2, 'B'), (3, 'C');\n");
        // The expected key-check message when every reference finds its row; tail ends every
        // warning variant below.
        const QString none = QStringLiteral("Fremdschlüssel geprüft: Jeder Verweis findet seinen Datensatz.");
        const QString tail = QStringLiteral(". Die Fremdschlüssel waren ausgeschaltet; die Zeilen bleiben, wie sie sind.");
        QTest::newRow("reload, automatic") << "PRAGMA foreign_keys=OFF;\n" + reload + "PRAGMA foreign_keys=ON;\n" << none;
        QTest::newRow("reload, own transaction")
            << "PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\n" + reload + "COMMIT;\nPRAGMA foreign_keys=ON;\n" << none;
        // REPLACE deletes the conflicting row 1 before inserting; with the keys off, no cascade
        // reaches kind or neffe.
        QTest::newRow("insert or replace") << "PRAGMA foreign_keys = OFF;\nINSERT OR REPLACE INTO eltern VALUES (1, 'neu');\n"
                                              "PRAGMA foreign_keys = ON;\n"
                                           << none;
        // Deleting eltern 1 and 3 leaves kind rows 1 and 3 and neffe rows 1 and 2 (pointing at 1
        // and 3) without a parent: 4 references, listed per table with their rowids.
        QTest::newRow("orphans left")
            << "PRAGMA foreign_keys=OFF;\nDELETE FROM eltern WHERE id IN (1, 3);\nPRAGMA foreign_keys=ON;\n"
            << "Warnung: 4 Verweise auf fehlende Datensätze – „kind“ → „eltern“: rowid 1, 3; „neffe“ → „eltern“: rowid 1, 2"
                   + tail;
        QTest::newRow("switched on, then a select")
            << "PRAGMA foreign_keys=off;\nDELETE FROM eltern WHERE id = 2;\nPRAGMA foreign_keys=on;\nSELECT count(*) FROM kind;\n"
            << "Warnung: 1 Verweis auf einen fehlenden Datensatz – „kind“ → „eltern“: rowid 2" + tail;
        QTest::newRow("never switched on") << "PRAGMA foreign_keys = 0;\nDELETE FROM eltern WHERE id = 2;\n"
                                           << "Warnung: 1 Verweis auf einen fehlenden Datensatz – „kind“ → „eltern“: rowid 2"
                                                  + tail;
        // Once the keys are on again, the later DELETE of eltern 2 cascades to kind row 2, so no
        // orphan remains.
        QTest::newRow("on again for a later transaction")
            << "PRAGMA foreign_keys=OFF;\nBEGIN;\n" + reload + "COMMIT;\nPRAGMA foreign_keys=ON;\n"
               "BEGIN;\nDELETE FROM eltern WHERE id = 2;\nCOMMIT;\n"
            << none;
        QTest::newRow("switched on inside the transaction")
            << "PRAGMA foreign_keys=OFF;\nBEGIN;\nDELETE FROM eltern WHERE id = 3;\nPRAGMA foreign_keys=ON;\n"
               "DELETE FROM eltern WHERE id = 2;\nCOMMIT;\n"
            << "Warnung: 3 Verweise auf fehlende Datensätze – „kind“ → „eltern“: rowid 2, 3; „neffe“ → „eltern“: rowid 2"
                   + tail;
    }
    void keys_off_script_runs_as_in_the_shell()
    {
        // The program's result is compared with that of the sqlite3 command-line shell, so without
        // the shell the test cannot run.
        if (sqlite3_shell::path().isEmpty())
            QSKIP("the sqlite3 shell is not installed");
        QFETCH(QString, script);
        QFETCH(QString, check);
        {
            // The inner block ends this manager's lifetime before the file is copied, so the shell
            // and the program start from the same committed file.
            DatabaseManager db;
            db.create(_path);
            for (const char* sql : {
                     "CREATE TABLE eltern (id INTEGER PRIMARY KEY, name TEXT)",
                     "CREATE TABLE kind (id INTEGER PRIMARY KEY, eltern_id INTEGER REFERENCES eltern (id) "
                     "ON DELETE CASCADE, name TEXT)",
                     "CREATE TABLE neffe (id INTEGER PRIMARY KEY, eltern_id INTEGER REFERENCES eltern (id) "
                     "ON DELETE SET NULL)",
                     "INSERT INTO eltern VALUES (1, 'a'), (2, 'b'), (3, 'c')",
                     "INSERT INTO kind VALUES (1, 1, 'x'), (2, 2, 'y'), (3, 3, 'z')",
                     "INSERT INTO neffe VALUES (1, 1), (2, 3)",
                 })
                db.execute(QString::fromLatin1(sql));
            db.commit();
        }
        const QString shell_db = _dir->filePath(QStringLiteral("shell.db"));
        QVERIFY(QFile::copy(_path, shell_db));
        const QString script_file = _dir->filePath(QStringLiteral("skript.sql"));
        {
            QFile file(script_file);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(script.toUtf8());
        }
        const sqlite3_shell::Replay shell = sqlite3_shell::replay(script_file, shell_db);
        QVERIFY(shell.finished);
        // The shell must replay the script without any error output.
        QCOMPARE(shell.errors, QString());

        DatabaseManager db;
        db.open(_path);
        // All three paths must succeed; an empty message means no DatabaseError was caught.
        QCOMPARE(failure_of([&] { db.validate_script(script); }).message, QString());
        QCOMPARE(failure_of([&] { dry_run_script(script, db.script_snapshot()); }).message, QString());
        std::vector<ScriptLogEntry> log;
        const Failure run = failure_of([&] { log = db.run_script(script); });
        QCOMPARE(run.message, QString());
        DatabaseManager replayed;
        replayed.open(shell_db);
        // Both databases must end with the same rows and the same remaining key violations,
        // ordered by all four columns of the check.
        for (const char* sql : {"SELECT * FROM eltern ORDER BY id", "SELECT * FROM kind ORDER BY id",
                                "SELECT * FROM neffe ORDER BY id",
                                "SELECT * FROM pragma_foreign_key_check ORDER BY 1, 2, 3, 4"})
            QCOMPARE(values_of(db, QString::fromLatin1(sql)), values_of(replayed, QString::fromLatin1(sql)));
        // Exactly one log entry of kind KeyCheck must exist, and its message is compared in full
        // with the data row.
        const auto checked = std::find_if(log.begin(), log.end(),
                                          [](const ScriptLogEntry& e) { return e.kind == ScriptEntryKind::KeyCheck; });
        QVERIFY2(checked != log.end(), qPrintable(summary(log).join(u'\n')));
        QCOMPARE(checked->message, check);
        QCOMPARE(std::count_if(log.begin(), log.end(), [](const ScriptLogEntry& e) { return e.kind == ScriptEntryKind::KeyCheck; }),
                 1);
        // After the run the keys are on again and no transaction is open, whatever the script
        // switched.
        QCOMPARE(db.fetch_one(QStringLiteral("PRAGMA foreign_keys"))->values()[0].to_int(), 1);
        QVERIFY(!db.in_transaction());
    }

    // A database whose rows miss their parents (made with the keys off) loads again from
    // the program's own dump, as in the shell, with the warning that names them.
    void own_dump_with_orphans_loads_back()
    {
        DatabaseManager source;
        source.create(_path);
        source.execute(QStringLiteral("CREATE TABLE kunde (id INTEGER PRIMARY KEY, name TEXT)"));
        source.execute(QStringLiteral("CREATE TABLE bestellung (id INTEGER PRIMARY KEY, kunde INTEGER REFERENCES kunde (id) "
                                      "ON DELETE CASCADE, betrag REAL)"));
        source.execute(QStringLiteral("INSERT INTO kunde VALUES (1, 'Ada')"));
        source.commit();
        // The raw connection bypasses the manager, so the keys can be switched off for these
        // inserts.
        SqlRunner::exec(source.raw_connection(), QStringLiteral("PRAGMA foreign_keys = OFF"));
        // kunde holds only id 1, and i % 7 gives 0 to 6. Only i = 1, 8, …, 2997, that is 429 of
        // 3000 rows, find a parent, which leaves 2571 orphans.
        SqlRunner::exec(source.raw_connection(),
                        QStringLiteral("INSERT INTO bestellung (kunde, betrag) WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL "
                                       "SELECT i + 1 FROM c WHERE i < 3000) SELECT i % 7, i * 0.5 FROM c"));
        SqlRunner::exec(source.raw_connection(), QStringLiteral("PRAGMA foreign_keys = ON"));
        const qint64 orphans = qint64(source.fetch_all(QStringLiteral("PRAGMA foreign_key_check")).size());
        // More than 2000 orphans makes the warning summarise them, with a count per pair of
        // tables, rather than listing them one by one.
        QVERIFY(orphans > 2000);
        const QString dump = generate_sql_dump(source);

        DatabaseManager target;
        target.create(_dir->filePath(QStringLiteral("wieder.db")));
        // The dump must pass the check even though its rows break the keys.
        QCOMPARE(failure_of([&] { target.validate_script(dump); }).message, QString());
        std::vector<ScriptLogEntry> log;
        const Failure f = failure_of([&] { log = target.run_script(dump); });
        QVERIFY2(!f.raised, qPrintable(f.message));
        for (const char* sql : {"SELECT * FROM kunde ORDER BY id", "SELECT * FROM bestellung ORDER BY id"})
            QCOMPARE(values_of(target, QString::fromLatin1(sql)), values_of(source, QString::fromLatin1(sql)));
        // The reloaded database keeps exactly as many violations as the source had.
        QCOMPARE(qint64(target.fetch_all(QStringLiteral("PRAGMA foreign_key_check")).size()), orphans);
        const auto checked = std::find_if(log.begin(), log.end(),
                                          [](const ScriptLogEntry& e) { return e.kind == ScriptEntryKind::KeyCheck; });
        QVERIFY(checked != log.end());
        // The expected prefix names the count twice: once in total and once for the pair
        // bestellung → kunde.
        QVERIFY2(checked->message.startsWith(
                     QStringLiteral("Warnung: %1 Verweise auf fehlende Datensätze – „bestellung“ → „kunde“: %1 Zeilen (rowid ")
                         .arg(orphans)),
                 qPrintable(checked->message));
    }

    // The run defers the key checks once per transaction, not before each statement (each
    // such PRAGMA makes SQLite prepare the connection's statements anew): again after the
    // script's own COMMIT, so that a child row may still come before its parent there.
    void keys_are_deferred_once_per_transaction_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("deferrals");
        QString inserts;
        for (int i = 1; i <= 20; ++i)
            inserts += QStringLiteral("INSERT INTO k VALUES (%1);\n").arg(i % 3 + 1);
        // k row 7 comes before t row 7, which passes only if the key check is deferred to the end
        // of the transaction.
        const QString child_first = QStringLiteral("INSERT INTO k VALUES (7);\nINSERT INTO t (id, name) VALUES (7, 'g');\n");
        QTest::newRow("automatic") << inserts + child_first << 1;
        QTest::newRow("two own transactions")
            << "BEGIN;\n" + inserts + "COMMIT;\nBEGIN;\n" + child_first + "COMMIT;\n" << 2;
        // The test expects a second deferral after ROLLBACK TO, before the child row that comes
        // first.
        QTest::newRow("rolled back to a savepoint")
            << "SAVEPOINT s;\nINSERT INTO k VALUES (8);\nROLLBACK TO s;\n" + child_first + "RELEASE s;\n" << 2;
    }
    void keys_are_deferred_once_per_transaction()
    {
        QFETCH(QString, script);
        QFETCH(int, deferrals);
        DatabaseManager db;
        create(db);
        // An immediate foreign key, not declared DEFERRABLE, so only the run's deferral lets the
        // child row come first.
        db.execute(QStringLiteral("CREATE TABLE k (t_id INTEGER REFERENCES t (id))"));
        db.commit();
        int seen = 0;
        sqlite3_trace_v2(
            db.raw_connection(), SQLITE_TRACE_STMT,
            [](unsigned, void* counter, void*, void* sql) {
                if (QByteArray(static_cast<const char*>(sql)).startsWith("PRAGMA defer_foreign_keys"))
                    ++*static_cast<int*>(counter);
                return 0;
            },
            &seen);
        const Failure f = failure_of([&] { db.run_script(script); });
        // The trace is removed before seen goes out of scope and before count() runs its own
        // queries.
        sqlite3_trace_v2(db.raw_connection(), 0, nullptr, nullptr);
        QVERIFY2(!f.raised, qPrintable(f.message));
        QCOMPARE(seen, deferrals);
        // The three rows from create() plus t row 7 from child_first.
        QCOMPARE(count(db, QStringLiteral("t")), qint64(4));
    }

    void refused_before_anything_runs_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("message");
        // A refusal that one statement causes names it.
        QTest::newRow("parameter") << "INSERT INTO t (name) VALUES ('x'); SELECT * FROM t WHERE name = :name;"
                                   << "Anweisung 2 (Zeile 1): Skript-Modus unterstützt keine Parameter – bitte einzeln "
                                      "ausführen.";
        // ":1$a" is read by SQLite as a single parameter, yet it is still refused and named as
        // statement 1.
        QTest::newRow("parameter SQLite reads as one") << "SELECT :1$a;"
                                                       << "Anweisung 1 (Zeile 1): Skript-Modus unterstützt keine "
                                                          "Parameter – bitte einzeln ausführen.";
        // The last statement lacks its semicolon, and the expected message carries no statement
        // place.
        QTest::newRow("parameter, unfinished") << "SELECT :name; SELECT 1"
                                               << "Skript-Modus unterstützt keine Parameter – bitte einzeln ausführen.";
        QTest::newRow("unfinished") << "INSERT INTO t (name) VALUES ('x'); SELECT 1"
                                    << "Das letzte SQL-Statement ist unvollständig oder endet nicht mit einem Semikolon.";
        // A script holding only a comment has no statement to run.
        QTest::newRow("empty") << "  -- nur Kommentar\n" << "Das Skript enthält keine ausführbaren SQL-Anweisungen.";
        QTest::newRow("vacuum") << "INSERT INTO t (name) VALUES ('x'); VACUUM;"
                                << "Anweisung 2 (Zeile 1): Skript-Modus unterstützt VACUUM aus Sicherheitsgründen "
                                   "nicht – bitte einzeln ausführen.";
        QTest::newRow("writing pragma") << "INSERT INTO t (name) VALUES ('x'); PRAGMA foreign_keys = OFF;"
                                        << "Anweisung 2 (Zeile 1): Skript-Modus erlaubt nur lesende PRAGMA-Abfragen "
                                           "(z. B. PRAGMA table_info). Schreibende PRAGMA-Anweisungen sind gesperrt.";
        QTest::newRow("explained writing pragma") << "SELECT 1;\nEXPLAIN PRAGMA foreign_keys = OFF;"
                                                  << "Anweisung 2 (Zeile 2): Skript-Modus erlaubt nur lesende PRAGMA-"
                                                     "Abfragen (z. B. PRAGMA table_info). Schreibende PRAGMA-Anweisungen "
                                                     "sind gesperrt.";
    }
    void refused_before_anything_runs()
    {
        QFETCH(QString, script);
        QFETCH(QString, message);
        DatabaseManager db;
        create(db);
        // The check and the run must refuse with the same message and an empty log, before
        // touching the data.
        for (bool dry : {true, false}) {
            const Failure f = failure_of([&] {
                if (dry)
                    db.validate_script(script);
                else
                    db.run_script(script);
            });
            QCOMPARE(f.message, message);
            QVERIFY(f.log.empty());
        }
        QCOMPARE(count(db, QStringLiteral("t")), qint64(3));
        QVERIFY(!db.in_transaction());
    }

    // Every failure of the check and of the run names the statement and its line, with the
    // reason in German; none is a bare "Datenbankfehler".
    void failures_name_statement_and_line_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("failure");
        QTest::newRow("fts3_tokenizer") << "SELECT 1;\nSELECT fts3_tokenizer('simple');"
                                        << "Anweisung 2 (Zeile 2): Die Funktion fts3_tokenizer() ist in Kalvento gesperrt";
        QTest::newRow("fts3_tokenizer after a write") << "DELETE FROM t;\n\nSELECT fts3_tokenizer('simple');"
                                                      << "Anweisung 2 (Zeile 3): Die Funktion fts3_tokenizer() ist in "
                                                         "Kalvento gesperrt";
        // Only the place is fixed here; check() below still requires a reason of more than ten
        // characters after it.
        QTest::newRow("program's table") << "SELECT 1;\nDELETE FROM __vantora_queries;"
                                         << "Anweisung 2 (Zeile 2): ";
        // A missing table fails the same way with the keys switched off.
        QTest::newRow("missing table, keys off")
            << "PRAGMA foreign_keys = OFF;\nDELETE FROM t;\nSELECT * FROM fehlt;\nPRAGMA foreign_keys = ON;"
            << "Anweisung 3 (Zeile 3): Tabelle nicht gefunden";
        QTest::newRow("writing pragma") << "SELECT 1;\n  PRAGMA user_version = 3;"
                                        << "Anweisung 2 (Zeile 2): Skript-Modus erlaubt nur lesende PRAGMA-Abfragen";
        // SQLite would read the statement only up to the character: nothing, or a part.
        const QString nul(QChar(0));
        QTest::newRow("nul before a statement") << "SELECT 1;\n" + nul + "DELETE FROM t;"
                                                << "Anweisung 2 (Zeile 2): " + NUL_CHARACTER_TEXT;
        // Here the NUL sits inside statement 1, before " OR 1".
        QTest::newRow("nul inside a statement") << "DELETE FROM t WHERE id = 1" + nul + " OR 1;\nSELECT 1;"
                                                << "Anweisung 1 (Zeile 1): " + NUL_CHARACTER_TEXT;
        // A NUL after the last statement belongs to no statement, so only the line is named.
        QTest::newRow("nul after the last statement") << "DELETE FROM t;\n-- Ende " + nul
                                                      << "Zeile 2: " + NUL_CHARACTER_TEXT;
        // In a statement that is not finished, only the line is named too.
        QTest::newRow("nul in an unfinished statement") << "SELECT 1;\nDELETE FROM t" + nul
                                                        << "Zeile 2: " + NUL_CHARACTER_TEXT;
    }
    void failures_name_statement_and_line()
    {
        QFETCH(QString, script);
        QFETCH(QString, failure);
        DatabaseManager db;
        create(db);
        // split_script_place separates the place prefix from the reason. The reason must not be
        // the bare "Datenbankfehler" and must be longer than ten characters.
        const auto check = [&](const char* what, const QString& message) {
            const QString text = QStringLiteral("%1: %2").arg(QLatin1String(what), message);
            QVERIFY2(message.startsWith(failure), qPrintable(text));
            QVERIFY2(!split_script_place(message).rest.startsWith(QStringLiteral("Datenbankfehler")), qPrintable(text));
            QVERIFY2(split_script_place(message).rest.size() > 10, qPrintable(text));
        };
        check("validate_script", failure_of([&] { db.validate_script(script); }).message);
        check("dry run", failure_of([&] { dry_run_script(script, db.script_snapshot()); }).message);
        // The same check on a pool thread whose heap outlives the run.
        check("worker", dry_run_on_worker(db, script).message);
        const Failure run = failure_of([&] { db.run_script(script); });
        QVERIFY(run.raised);
        // The run names the place in its log's error entry (before anything runs, in the failure).
        check("run_script", run.log.empty() ? run.message : run.log[run.log.size() - 2].message);
        QCOMPARE(count(db, QStringLiteral("t")), qint64(3));
    }

    void dry_run_sees_earlier_statements_and_changes_nothing()
    {
        DatabaseManager db;
        create(db);
        db.metadata().save_query(QStringLiteral("Namen"), QStringLiteral("SELECT name FROM t"));
        // Six statements: BEGIN, CREATE, INSERT, the commented SELECT over the saved query's name,
        // DELETE and COMMIT. The INSERT and SELECT pass only if the check sees the earlier CREATE
        // and resolves "Namen".
        const QString script = QStringLiteral(
            "BEGIN;\n"
            "CREATE TABLE neu (a INTEGER REFERENCES t (id));\n"
            "INSERT INTO neu VALUES (1);\n"
            "-- Abfrage über den Namen\nSELECT * FROM \"Namen\";\n"
            "DELETE FROM t WHERE id = 3; COMMIT;");
        const QStringList statements = db.validate_script(script);
        QCOMPARE(statements.size(), 6);
        // A statement keeps the comment lines before it.
        QCOMPARE(statements[3], QStringLiteral("-- Abfrage über den Namen\nSELECT * FROM \"Namen\";"));
        // After the check, the file holds neither table neu nor fewer rows, and no transaction
        // stays open.
        QVERIFY(!db.table_exists(QStringLiteral("neu")));
        QCOMPARE(count(db, QStringLiteral("t")), qint64(3));
        QVERIFY(!db.in_transaction());
    }

    // A write left pending on the connection must not block the check: the image sees it,
    // a file snapshot sees the committed state, and a dry run may run on another thread.
    void dry_run_beside_a_pending_write()
    {
        DatabaseManager db;
        create(db);
        db.metadata().save_query(QStringLiteral("Namen"), QStringLiteral("SELECT name FROM t"));
        // An uncommitted row 'd' stays pending on the manager's connection.
        db.execute(QStringLiteral("INSERT INTO t (name) VALUES ('d')"));
        QVERIFY(db.in_transaction());
        const QString duplicate = QStringLiteral("INSERT INTO t (name) VALUES ('d');");
        QVERIFY(failure_of([&] { db.validate_script(duplicate); }).message.startsWith(
            QStringLiteral("Anweisung 1 (Zeile 1): Dieser Wert ist bereits vorhanden")));
        QCOMPARE(db.validate_script(QStringLiteral("SELECT * FROM \"Namen\";")).size(), 1);

        ScriptSnapshot snapshot = db.script_snapshot();
        // The default snapshot is a file snapshot, not an image; it sees only the committed rows,
        // without 'd'.
        QVERIFY(!snapshot.image);
        QStringList statements;
        Failure failure;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            failure = failure_of([&] {
                statements = dry_run_script(duplicate + QStringLiteral(" SELECT * FROM \"Namen\";"), std::move(snapshot));
            });
        }));
        worker->start();
        QVERIFY(worker->wait(30000));
        // On another thread against the committed file, the duplicate 'd' passes and the saved
        // query still resolves.
        QVERIFY2(!failure.raised, qPrintable(failure.message));
        QCOMPARE(statements.size(), 2);

        // One image may serve several dry runs; each works on a copy of its own.
        const ScriptSnapshot image = db.script_snapshot(SnapshotSource::Image);
        QVERIFY(image.image);
        for (int i = 0; i < 2; ++i)
            QCOMPARE(dry_run_script(QStringLiteral("DELETE FROM t; INSERT INTO t (name) VALUES ('a');"), image).size(), 2);
        // On the image, 'd' already exists, so the duplicate fails here.
        QVERIFY(failure_of([&] { dry_run_script(duplicate, image); }).raised);
        // The rollback returns t to its three rows; the image taken earlier still serves a later
        // dry run.
        db.rollback();
        QCOMPARE(count(db, QStringLiteral("t")), qint64(3));
        QVERIFY(failure_of([&] { dry_run_script(QStringLiteral("SELECT :p;"), image); })
                    .message.startsWith(QStringLiteral("Anweisung 1 (Zeile 1): Skript-Modus unterstützt keine Parameter")));
    }

    void dry_run_reports_failures_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("unique") << "INSERT INTO t (name) VALUES ('x'); INSERT INTO t (name) VALUES ('a');"
                                << "Anweisung 2 (Zeile 1): Dieser Wert ist bereits vorhanden";
        // Keys are checked at the end of the transaction, named by the statement that broke them.
        QTest::newRow("foreign key") << "CREATE TABLE k (t_id INTEGER REFERENCES t (id)); INSERT INTO k VALUES (9);"
                                     << "Anweisung 2 (Zeile 1): Fremdschlüssel-Bedingung verletzt";
        QTest::newRow("foreign key, own transaction")
            << "BEGIN;\nCREATE TABLE k (t_id INTEGER REFERENCES t (id));\nINSERT INTO k VALUES (9);\nCOMMIT;"
            << "Anweisung 3 (Zeile 3): Fremdschlüssel-Bedingung verletzt";
        QTest::newRow("missing table") << "SELECT 1;\n\n  SELECT * FROM fehlt;" << "Anweisung 2 (Zeile 3): Tabelle nicht gefunden";
        QTest::newRow("missing table after a write")
            << "DELETE FROM t;\n/* zwei\nZeilen */ SELECT * FROM fehlt;" << "Anweisung 2 (Zeile 3): Tabelle nicht gefunden";
    }
    void dry_run_reports_failures()
    {
        QFETCH(QString, script);
        QFETCH(QString, prefix);
        DatabaseManager db;
        create(db);
        const Failure f = failure_of([&] { db.validate_script(script); });
        QVERIFY2(f.message.startsWith(prefix), qPrintable(f.message));
        // The check throws with no log, unlike a failed run.
        QVERIFY(f.log.empty());
        QCOMPARE(count(db, QStringLiteral("t")), qint64(3));
        // Table k from the failing scripts must not appear in the file; t is the only table.
        QVERIFY(db.get_tables() == QStringList{QStringLiteral("t")});
    }

    void automatic_run_logs_each_step()
    {
        DatabaseManager db;
        create(db);
        // An empty statement ";" is logged like any other, and the CTE form of the INSERT counts
        // as a write.
        const std::vector<ScriptLogEntry> log = db.run_script(QStringLiteral(
            "CREATE TABLE neu (x);\n"
            "UPDATE t SET name = name || '!';\n"
            "WITH q(v) AS (SELECT 1) INSERT INTO neu SELECT v FROM q;\n"
            ";\n"
            "SELECT id, name FROM t WHERE id < 3 ORDER BY id;"));
        // The automatic transaction adds a BEGIN entry first and a COMMIT entry last around the
        // five statements.
        QCOMPARE(summary(log),
                 (QStringList{"info|Automatische Transaktion|BEGIN",
                              "ok|CREATE TABLE neu (x);|Erfolgreich ausgeführt",
                              "ok|UPDATE t SET name = name || '!';|3 Zeile(n) betroffen",
                              "ok|WITH q(v) AS (SELECT 1) INSERT INTO neu SELECT v FROM q;|Erfolgreich ausgeführt",
                              "ok|;|Erfolgreich ausgeführt",
                              "ok|SELECT id, name FROM t WHERE id < 3 ORDER BY id;|2 Ergebniszeile(n)",
                              "ok|Automatische Transaktion|COMMIT"}));
        // Index 5 is the SELECT, since index 0 is the automatic BEGIN.
        const ScriptLogEntry& select = log[5];
        QCOMPARE(select.columns, (QStringList{"id", "name"}));
        QCOMPARE(select.rows.size(), size_t(2));
        // Row id 2 was 'b' before the UPDATE appended '!'.
        QCOMPARE(select.rows[1], (std::vector<SqlValue>{2, "b!"}));
        QVERIFY(!select.truncated);
        // Entry 2 is the UPDATE; statements that are not queries carry no columns or rows.
        QVERIFY(log[2].columns.isEmpty() && log[2].rows.empty());
        QVERIFY(!db.in_transaction());
        QCOMPARE(count(db, QStringLiteral("neu")), qint64(1));
    }

    void automatic_run_is_all_or_nothing()
    {
        DatabaseManager db;
        create(db);
        // The second statement repeats 'a', so the run fails after the CREATE has already run.
        const Failure f = failure_of([&] {
            db.run_script(QStringLiteral("CREATE TABLE neu (x);\nINSERT INTO t (name) VALUES ('a');\n"
                                         "INSERT INTO neu VALUES (1);"));
        });
        const QString unique = QStringLiteral("Dieser Wert ist bereits vorhanden (Eindeutigkeit verletzt)\n"
                                              "(Original: UNIQUE constraint failed: t.name)");
        // The thrown message is the reason alone, with SQLite's original text; the place appears
        // only in the log entry.
        QCOMPARE(f.message, unique);
        // The log's entry says where the statement stands.
        QCOMPARE(summary(f.log),
                 (QStringList{"info|Automatische Transaktion|BEGIN", "ok|CREATE TABLE neu (x);|Erfolgreich ausgeführt",
                              "error|INSERT INTO t (name) VALUES ('a');|Anweisung 2 (Zeile 2): " + unique,
                              "rollback|Transaktion|ROLLBACK nach Fehler"}));
        QVERIFY(!db.table_exists(QStringLiteral("neu")));
        QCOMPARE(count(db, QStringLiteral("t")), qint64(3));
        QVERIFY(!db.in_transaction());
    }

    void failed_final_commit_rolls_back()
    {
        DatabaseManager db;
        create(db);
        // DEFERRABLE INITIALLY DEFERRED delays the key check to the commit, so both inserts run
        // and only the final commit of the automatic transaction fails.
        db.execute(QStringLiteral("CREATE TABLE k (t_id INTEGER REFERENCES t (id) DEFERRABLE INITIALLY DEFERRED)"));
        const Failure f = failure_of([&] { db.run_script(QStringLiteral("INSERT INTO k VALUES (1);\nINSERT INTO k VALUES (99);")); });
        QVERIFY2(f.message.startsWith(QStringLiteral("Fremdschlüssel-Bedingung verletzt")), qPrintable(f.message));
        // The test expects five entries: the error at index 3 is attributed to the INSERT of 99,
        // and the rollback comes last.
        QVERIFY2(f.log[3].message.startsWith(QStringLiteral("Anweisung 2 (Zeile 2): Fremdschlüssel-Bedingung verletzt")),
                 qPrintable(f.log[3].message));
        QCOMPARE(f.log.size(), size_t(5));
        QCOMPARE(script_status_name(f.log[3].status), QStringLiteral("error"));
        QCOMPARE(f.log[3].statement, QStringLiteral("INSERT INTO k VALUES (99);"));
        QCOMPARE(script_status_name(f.log[4].status), QStringLiteral("rollback"));
        // After the rollback, neither inserted k row is left.
        QCOMPARE(count(db, QStringLiteral("k")), qint64(0));
        QVERIFY(!db.in_transaction());
    }

    void script_with_own_transaction_control_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<qint64>("rows");
        QTest::newRow("begin commit") << "BEGIN;\nINSERT INTO t (name) VALUES ('x');\nCOMMIT;" << false << qint64(4);
        // A transaction the script leaves open is rolled back, so no row is added.
        QTest::newRow("begin only") << "BEGIN;\nINSERT INTO t (name) VALUES ('x');" << true << qint64(3);
        // The committed x row stays, while the trailing write fails with the same open-transaction
        // message.
        QTest::newRow("write after commit") << "BEGIN;\nINSERT INTO t (name) VALUES ('x');\nCOMMIT;\n"
                                               "INSERT INTO t (name) VALUES ('y');"
                                            << true << qint64(4);
    }
    void script_with_own_transaction_control()
    {
        QFETCH(QString, script);
        QFETCH(bool, fails);
        QFETCH(qint64, rows);
        DatabaseManager db;
        create(db);
        std::vector<ScriptLogEntry> log;
        const Failure f = failure_of([&] { log = db.run_script(script); });
        QCOMPARE(f.raised, fails);
        if (fails) {
            QCOMPARE(f.message, QStringLiteral("Das Skript hat eine Transaktion geöffnet, aber nicht abgeschlossen."));
            QCOMPARE(summary(f.log).last(), QStringLiteral("error|Transaktionskontrolle|Offene Transaktion am "
                                                           "Skriptende – ROLLBACK ausgeführt"));
            log = f.log;
        }
        // A script that opens its own transaction gets no automatic BEGIN: the log starts with its
        // own BEGIN.
        QCOMPARE(script_status_name(log.front().status), QStringLiteral("ok"));
        QCOMPARE(log.front().statement, QStringLiteral("BEGIN;"));
        for (const ScriptLogEntry& e : log)
            QVERIFY(e.statement != QStringLiteral("Automatische Transaktion"));
        QCOMPARE(count(db, QStringLiteral("t")), rows);
        QVERIFY(!db.in_transaction());
    }

    void failing_write_after_own_commit_is_rolled_back()
    {
        DatabaseManager db;
        create(db);
        const Failure f = failure_of([&] {
            db.run_script(QStringLiteral("BEGIN; INSERT INTO t (name) VALUES ('x'); COMMIT;\n"
                                         "INSERT INTO t (name) VALUES ('a');"));
        });
        QVERIFY2(f.message.startsWith(QStringLiteral("Dieser Wert ist bereits vorhanden")), qPrintable(f.message));
        QVERIFY2(f.log[f.log.size() - 2].message.startsWith(QStringLiteral("Anweisung 4 (Zeile 2): Dieser Wert")),
                 qPrintable(f.log[f.log.size() - 2].message));
        QCOMPARE(script_status_name(f.log.back().status), QStringLiteral("rollback"));
        QCOMPARE(script_status_name(f.log[f.log.size() - 2].status), QStringLiteral("error"));
        // The three rows plus x, which was committed before the failure.
        QCOMPARE(count(db, QStringLiteral("t")), qint64(4));
        QVERIFY(!db.in_transaction());
    }

    void results_are_cut_at_the_limit_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("kept");
        QTest::addColumn<QString>("message");
        // 1500 rows are cut to 1000 with a note on the limit; exactly 1000 are shown without it.
        QTest::newRow("1500") << 1500 << 1000 << "1000 Ergebniszeile(n) angezeigt (auf 1000 begrenzt)";
        QTest::newRow("1000") << 1000 << 1000 << "1000 Ergebniszeile(n)";
        QTest::newRow("0") << 0 << 0 << "0 Ergebniszeile(n)";
    }
    void results_are_cut_at_the_limit()
    {
        QFETCH(int, rows);
        QFETCH(int, kept);
        QFETCH(QString, message);
        DatabaseManager db;
        create(db);
        const std::vector<ScriptLogEntry> log = db.run_script(
            QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < %1) "
                           "SELECT x FROM n WHERE x <= %1;")
                .arg(rows));
        // log[1] is the SELECT, right after the automatic BEGIN.
        QCOMPARE(log[1].message, message);
        QCOMPARE(log[1].rows.size(), size_t(kept));
        QCOMPARE(log[1].truncated, rows > kept);
        QCOMPARE(log[1].columns, QStringList{QStringLiteral("x")});
    }

    void pending_transaction_of_the_caller_is_refused()
    {
        DatabaseManager db;
        create(db);
        // A write left pending by the caller makes run_script refuse with an empty log, and the
        // caller's transaction stays open.
        db.execute(QStringLiteral("INSERT INTO t (name) VALUES ('offen')"));
        const Failure f = failure_of([&] { db.run_script(QStringLiteral("DELETE FROM t;")); });
        QVERIFY(f.raised);
        QVERIFY2(f.message.contains(QStringLiteral("Transaktion offen")), qPrintable(f.message));
        QVERIFY(f.log.empty());
        QVERIFY(db.in_transaction());
        // Committing afterwards keeps the pending row, giving 4.
        db.commit();
        QCOMPARE(count(db, QStringLiteral("t")), qint64(4));
    }

    void saved_query_names_are_rewritten_in_scripts()
    {
        DatabaseManager db;
        create(db);
        db.metadata().save_query(QStringLiteral("Namen"), QStringLiteral("SELECT id, name FROM t"));
        const std::vector<ScriptLogEntry> log =
            db.run_script(QStringLiteral("SELECT namen.name FROM \"Namen\" WHERE namen.id = 2;"));
        // The log keeps the statement as written, not the rewritten text that actually ran.
        QCOMPARE(log[1].statement, QStringLiteral("SELECT namen.name FROM \"Namen\" WHERE namen.id = 2;"));
        QCOMPARE(log[1].rows, (std::vector<std::vector<SqlValue>>{{"b"}}));
    }

    // Reads are compiled on the database itself; a script that writes runs on a full copy
    // of a small database and on the structure of a large one.
    void dry_run_copies_only_what_the_script_needs_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("large");  // the database counts as too large for a full copy
        QTest::addColumn<int>("copy");
        // Statements that only read need no copy and are compiled on the database itself, even a
        // large one.
        QTest::newRow("one select") << "SELECT * FROM t;" << false << int(DryRunCopy::None);
        QTest::newRow("reads only") << "SELECT 1;\nPRAGMA table_info(t);\nSELECT * FROM \"Namen\";" << false
                                    << int(DryRunCopy::None);
        // Transaction statements run, so even a script whose only content is a SELECT gets a full
        // copy.
        QTest::newRow("transaction statements run") << "BEGIN; SELECT * FROM t; COMMIT;" << false << int(DryRunCopy::Full);
        QTest::newRow("one write") << "DELETE FROM t;" << false << int(DryRunCopy::Full);
        QTest::newRow("write after a read") << "SELECT 1; INSERT INTO t (name) VALUES ('x');" << false
                                            << int(DryRunCopy::Full);
        QTest::newRow("one select, large") << "SELECT * FROM t;" << true << int(DryRunCopy::None);
        // A full-copy limit of 0 makes every database count as large: a write then gets a copy of
        // the structure alone.
        QTest::newRow("write, large") << "DELETE FROM t;" << true << int(DryRunCopy::Structure);
    }
    void dry_run_copies_only_what_the_script_needs()
    {
        QFETCH(QString, script);
        QFETCH(bool, large);
        QFETCH(int, copy);
        DatabaseManager db;
        create(db);
        db.metadata().save_query(QStringLiteral("Namen"), QStringLiteral("SELECT name FROM t"));
        const DryRunReport report =
            dry_run_script_report(script, db.script_snapshot(), large ? 0 : DRY_RUN_FULL_COPY_LIMIT);
        QCOMPARE(int(report.copy), copy);
        QCOMPARE(report.statements, split_sql_statements(script));
    }

    // On the structure without rows, what only the missing rows would decide passes; what
    // the script's own statements get wrong still fails.
    void dry_run_on_the_structure_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("on_copy");       // start of the failure on a full copy, empty: passes
        QTest::addColumn<QString>("on_structure");  // the same on the structure
        const QString duplicate = QStringLiteral("Dieser Wert ist bereits vorhanden");
        // On the structure, t has no rows, so inserting 'a' again only fails on the full copy.
        QTest::newRow("value of an existing row") << "INSERT INTO t (name) VALUES ('a');" << duplicate << "";
        QTest::newRow("child of an existing parent") << "INSERT INTO k (t_id) VALUES (2);" << "" << "";
        // Without rows in t, a missing parent cannot be told from an existing one, so the
        // structure run passes.
        QTest::newRow("child of a missing parent")
            << "INSERT INTO k (t_id) VALUES (9);" << "Fremdschlüssel-Bedingung verletzt" << "";
        // On the full copy the subquery finds 'a'; the test expects a pass on the structure as
        // well, even though the NOT NULL column depends on that missing row.
        QTest::newRow("value looked up in a row, then commit")
            << "INSERT INTO m (t_id) VALUES ((SELECT id FROM t WHERE name = 'a'));\nCOMMIT;" << "" << "";
        // The trigger aborts when no matching row in t exists; with rows missing, the structure
        // run still passes.
        QTest::newRow("trigger that looks for a row") << "INSERT INTO protokoll (t_id) VALUES (1);" << "" << "";
        // Both rows come from the script itself, so the duplicate fails on the structure as well.
        QTest::newRow("duplicate within the script")
            << "INSERT INTO t (name) VALUES ('x');\nINSERT INTO t (name) VALUES ('x');" << duplicate << duplicate;
        // The INSTEAD OF trigger turns each view insert into an insert into t, so the duplicate
        // name still fails.
        QTest::newRow("duplicate through a view's trigger")
            << "INSERT INTO namensliste (name) VALUES ('n');\nINSERT INTO namensliste (name) VALUES ('n');" << duplicate << duplicate;
        QTest::newRow("unique index") << "INSERT INTO codes VALUES (1), (1);" << duplicate << duplicate;
        // An fts5 table must also work when only its structure is copied.
        QTest::newRow("full-text table") << "INSERT INTO volltext (inhalt) VALUES ('Wort');\n"
                                            "SELECT * FROM volltext WHERE volltext MATCH 'Wort';"
                                         << "" << "";
        QTest::newRow("saved query") << "CREATE TABLE kopie AS SELECT * FROM \"Namen\";\n"
                                        "INSERT INTO kopie SELECT * FROM \"Namen\";"
                                     << "" << "";
        QTest::newRow("missing table") << "DELETE FROM t;\nSELECT * FROM fehlt;" << "Tabelle nicht gefunden"
                                       << "Tabelle nicht gefunden";
    }
    void dry_run_on_the_structure()
    {
        QFETCH(QString, script);
        QFETCH(QString, on_copy);
        QFETCH(QString, on_structure);
        DatabaseManager db;
        create(db);
        for (const char* sql : {
                 "CREATE TABLE k (t_id INTEGER REFERENCES t (id))",
                 "CREATE TABLE m (t_id INTEGER NOT NULL)",
                 "CREATE TABLE protokoll (t_id INTEGER)",
                 "CREATE TRIGGER nur_bekannte BEFORE INSERT ON protokoll WHEN NOT EXISTS "
                 "(SELECT 1 FROM t WHERE id = NEW.t_id) BEGIN SELECT RAISE(ABORT, 'unbekannt'); END",
                 "CREATE VIEW namensliste AS SELECT name FROM t",
                 "CREATE TRIGGER namen_neu INSTEAD OF INSERT ON namensliste BEGIN INSERT INTO t (name) VALUES (NEW.name); END",
                 "CREATE TABLE codes (c INTEGER)",
                 "CREATE UNIQUE INDEX codes_eindeutig ON codes (c)",
                 "CREATE VIRTUAL TABLE volltext USING fts5(inhalt)",
             })
            db.execute(QString::fromLatin1(sql));
        db.commit();
        db.metadata().save_query(QStringLiteral("Namen"), QStringLiteral("SELECT name FROM t"));
        // The same database is run once with a full copy and once with the structure, chosen only
        // through the full-copy limit.
        for (const bool structure : {false, true}) {
            const QString expected = structure ? on_structure : on_copy;
            DryRunReport report;
            const Failure f = failure_of([&] {
                report = dry_run_script_report(script, db.script_snapshot(), structure ? 0 : DRY_RUN_FULL_COPY_LIMIT);
            });
            // The run fails exactly when the expected text is non-empty; the reason after the
            // place must start with it.
            QVERIFY2(f.raised != expected.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(QString::number(structure), f.message)));
            if (f.raised)
                QVERIFY2(split_script_place(f.message).rest.startsWith(expected), qPrintable(f.message));
            else
                QCOMPARE(report.copy, structure ? DryRunCopy::Structure : DryRunCopy::Full);
        }
        QCOMPARE(count(db, QStringLiteral("t")), qint64(3));
        QVERIFY(!db.table_exists(QStringLiteral("kopie")));
    }

    // A check keeps no copy of the rows of a large database, and gives back the memory of
    // the full copy of a small one; on the manager's connection and on a worker alike.
    void dry_run_memory_stays_bounded()
    {
#if defined(KALVENTO_SANITIZED)
        QSKIP("AddressSanitizer's shadow memory and quarantine keep freed memory resident");
#endif
        // Without a resettable peak, the growth measured below would not be meaningful.
        if (!memory_probe::reset_peak())
            QSKIP("the kernel's peak memory cannot be reset here");
        DatabaseManager db;
        create(db);
        // 72 rows of 1 MiB each; the next line asserts that the file exceeds the full-copy limit.
        add_blobs(db, 72);  // beyond the full-copy limit
        QVERIFY(QFileInfo(_path).size() > DRY_RUN_FULL_COPY_LIMIT);
        const QString write = QStringLiteral("INSERT INTO daten (inhalt) VALUES (x'00');\nDELETE FROM t WHERE id = 1;");
        const QString read = QStringLiteral("SELECT count(*), sum(length(inhalt)) FROM daten;");
        for (const QString& script : {write, read}) {
            // A write on a large database works on the structure and a read on the file itself;
            // neither may raise the peak by 24 MiB or more.
            double growth = memory_probe::peak_growth_mib([&] { db.validate_script(script); });
            QVERIFY2(growth < 24, qPrintable(QStringLiteral("validate_script: %1 MiB").arg(growth)));
            Failure f;
            // The same bound holds on the long-lived worker thread.
            growth = memory_probe::peak_growth_mib([&] { f = dry_run_on_worker(db, script); });
            QVERIFY2(!f.raised, qPrintable(f.message));
            QVERIFY2(growth < 24, qPrintable(QStringLiteral("worker: %1 MiB").arg(growth)));
        }

        // A smaller database is copied whole, and the copy's memory is free again afterwards.
        db.close();
        QVERIFY(QFile::remove(_path));
        create(db);
        // One MiB under the limit, so that this database is copied whole.
        const int mib = int(DRY_RUN_FULL_COPY_LIMIT >> 20) - 1;
        add_blobs(db, mib);
        QVERIFY(QFileInfo(_path).size() < DRY_RUN_FULL_COPY_LIMIT);
        const QString duplicate = QStringLiteral("INSERT INTO daten (inhalt) VALUES (x'00');\nINSERT INTO t (name) VALUES ('a');");
        // Run twice: the memory the copy took must be released each time rather than accumulating.
        for (int i = 0; i < 2; ++i) {
            const double before = memory_probe::resident_mib();
            const double growth = memory_probe::peak_growth_mib([&] {
                QVERIFY(failure_of([&] { db.validate_script(duplicate); }).message.startsWith(
                    QStringLiteral("Anweisung 2 (Zeile 2): Dieser Wert ist bereits vorhanden")));
                QVERIFY(dry_run_on_worker(db, duplicate).message.startsWith(
                    QStringLiteral("Anweisung 2 (Zeile 2): Dieser Wert ist bereits vorhanden")));
            });
            // A peak growth above mib − 1 shows that the blob rows were really copied.
            QVERIFY2(growth > mib - 1, qPrintable(QStringLiteral("%1 MiB").arg(growth)));  // the rows were there
            const double held = memory_probe::resident_mib() - before;
            // Resident memory after both runs may stay at most 12 MiB above what it was before
            // them.
            QVERIFY2(held < 12, qPrintable(QStringLiteral("held %1 MiB").arg(held)));
        }
    }
};

// Runs the slots without a GUI application object.
QTEST_GUILESS_MAIN(TestScript)
#include "test_script.moc"
