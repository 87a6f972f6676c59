/*
 * Checks the logging module: the fixed layout of a formatted record, which levels reach stderr and
 * which reach the log file after setup_logging, that a second setup adds no outputs, that an
 * existing log file is appended to, the single warning when the log folder cannot be made, and
 * size-based rotation of the file. Each test works in its own temporary home folder, and
 * StderrCapture collects what is written to stderr for the checks. cleanup() clears the sinks
 * after every test, so sinks set up by one test never receive the next test's records.
 */
#include <QTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "common/logging.h"
#include "support/stderr_capture.h"

namespace {

// An unreadable or missing file yields empty bytes, so the comparison that follows fails instead
// of this helper.
QByteArray read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failing QVERIFY here returns only from the helper and records the failure; the calling test
// goes on. Truncate replaces any earlier content.
void write_file(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Length in bytes of the line that a record with this name and message becomes.
qint64 line_length(const QString& name, const QString& message)
{
    // One byte is added for the newline that ends each line, and the size is counted in UTF-8
    // bytes. The current time serves because the timestamp has a fixed width, as the rows of
    // format_data show.
    return format_log_record({LogLevel::Info, name, message, QDateTime::currentDateTime()}).toUtf8().size() + 1;
}

}  // namespace

class TestLogging : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function.
    void cleanup() { clear_log_sinks(); }

    // The expected lines show the layout: a timestamp with three-digit milliseconds, two spaces,
    // and the level name padded to ten characters. CRITICAL is the longest name and is still
    // followed by two spaces.
    void format_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("info") << int(LogLevel::Info) << "kalvento"
                              << "2026-03-05 07:08:09,004  INFO      kalvento: Nachricht";
        QTest::newRow("debug") << int(LogLevel::Debug) << "kalvento.database.connection"
                               << "2026-03-05 07:08:09,004  DEBUG     kalvento.database.connection: Nachricht";
        QTest::newRow("critical-fills-width") << int(LogLevel::Critical) << "kalvento"
                                              << "2026-03-05 07:08:09,004  CRITICAL  kalvento: Nachricht";
        QTest::newRow("warning") << int(LogLevel::Warning) << "root"
                                 << "2026-03-05 07:08:09,004  WARNING   root: Nachricht";
    }
    void format()
    {
        QFETCH(int, level);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // Four milliseconds appear as ",004" in the expected text.
        const QDateTime when(QDate(2026, 3, 5), QTime(7, 8, 9, 4));
        QCOMPARE(format_log_record({LogLevel(level), name, QStringLiteral("Nachricht"), when}), expected);
    }

    // Debug records reach only the file, while info records reach both outputs. The file lies at
    // .kalvento/kalvento.log below the given home path.
    void levels_per_output()
    {
        QTemporaryDir home;
        StderrCapture err;
        QVERIFY(setup_logging(home.path()));
        Logger log(QStringLiteral("kalvento.test"));
        log.debug(QStringLiteral("nur in der Datei"));
        log.info(QStringLiteral("überall"));
        const QString stderr_text = err.text();
        const QString file_text = QString::fromUtf8(read_file(home.filePath(QStringLiteral(".kalvento/kalvento.log"))));

        QVERIFY(!stderr_text.contains(QStringLiteral("nur in der Datei")));
        QVERIFY(stderr_text.contains(QStringLiteral("INFO      kalvento.test: überall\n")));
        QVERIFY(file_text.contains(QStringLiteral("DEBUG     kalvento.test: nur in der Datei\n")));
        QVERIFY(file_text.contains(QStringLiteral("INFO      kalvento.test: überall\n")));
    }

    void second_setup_adds_no_output()
    {
        QTemporaryDir home;
        StderrCapture err;
        QVERIFY(setup_logging(home.path()));
        // The result of the repeated setup is ignored; only the counts below matter, one copy per
        // output.
        setup_logging(home.path());
        Logger(QStringLiteral("kalvento")).info(QStringLiteral("einmal"));
        QCOMPARE(err.text().count(QStringLiteral("einmal")), 1);
        QCOMPARE(QString::fromUtf8(read_file(log_file_path(home.path()))).count(QStringLiteral("einmal")), 1);
    }

    void appends_across_runs()
    {
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".kalvento")));
        write_file(log_file_path(home.path()), "frueher\n");
        QVERIFY(setup_logging(home.path()));
        Logger(QStringLiteral("kalvento")).debug(QStringLiteral("jetzt"));
        const QByteArray content = read_file(log_file_path(home.path()));
        // The earlier content must stay at the front, so setup opens the file for appending rather
        // than truncating it.
        QVERIFY(content.startsWith("frueher\n"));
        QVERIFY(content.contains("jetzt"));
    }

    void unusable_log_folder_warns_once()
    {
        QTemporaryDir home;
        // A plain file named .kalvento blocks the creation of the log folder. setup_logging then
        // returns false, warns once through the logger "root", and later records still reach
        // stderr.
        write_file(home.filePath(QStringLiteral(".kalvento")), "kein Ordner");
        StderrCapture err;
        QVERIFY(!setup_logging(home.path()));
        Logger(QStringLiteral("kalvento")).info(QStringLiteral("weiter"));
        const QString text = err.text();
        QCOMPARE(text.count(QStringLiteral("Logdatei konnte nicht angelegt werden: ")), 1);
        QVERIFY(text.contains(QStringLiteral("WARNING   root: Logdatei konnte nicht angelegt werden: ")));
        QVERIFY(text.contains(QStringLiteral("kalvento: weiter")));
        QVERIFY(!QFile::exists(log_file_path(home.path())));
    }

    // shortBy 0 makes the file reach the limit exactly with the new record, which rotates; 1
    // leaves it one byte below, which does not. -1 is a marker for an existing file ten bytes
    // below the limit, which the new line overshoots.
    void rotation_at_limit_data()
    {
        QTest::addColumn<qint64>("shortBy");  // bytes missing to the limit after the new record
        QTest::addColumn<bool>("rotated");
        QTest::newRow("reaches-limit") << qint64(0) << true;
        QTest::newRow("one-below") << qint64(1) << false;
        QTest::newRow("existing-10-short") << qint64(-1) << true;
    }
    void rotation_at_limit()
    {
        QFETCH(qint64, shortBy);
        QFETCH(bool, rotated);
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".kalvento")));
        const QString path = log_file_path(home.path());
        const QString message = QStringLiteral("Datensatz");
        const qint64 line = line_length(QStringLiteral("kalvento"), message);
        // For a 60-byte line with shortBy 1, existing is LOG_FILE_MAX_BYTES - 61, so the write
        // ends one byte below the limit.
        const qint64 existing = shortBy < 0 ? LOG_FILE_MAX_BYTES - 10 : LOG_FILE_MAX_BYTES - line - shortBy;
        write_file(path, QByteArray(existing, 'x'));
        // The old files hold known text so that the shift of each one can be checked.
        write_file(path + ".1", "eins");
        write_file(path + ".2", "zwei");
        write_file(path + ".3", "drei");

        QVERIFY(setup_logging(home.path()));
        Logger(QStringLiteral("kalvento")).debug(message);
        clear_log_sinks();

        // On rotation the full file becomes .1, .1 becomes .2 and .2 becomes .3. The former .3 is
        // dropped, no .4 appears, and the new record alone fills a fresh file.
        if (rotated) {
            QCOMPARE(QFileInfo(path + ".1").size(), existing);
            QCOMPARE(read_file(path + ".2"), QByteArray("eins"));
            QCOMPARE(read_file(path + ".3"), QByteArray("zwei"));
            QVERIFY(!QFile::exists(path + ".4"));
            QCOMPARE(QFileInfo(path).size(), line);
        } else {
            // Without rotation the record is appended and the old files keep their text.
            QCOMPARE(QFileInfo(path).size(), existing + line);
            QCOMPARE(read_file(path + ".1"), QByteArray("eins"));
            QCOMPARE(read_file(path + ".3"), QByteArray("drei"));
        }
    }

    void rotation_keeps_three_old_files()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("k.log"));
        const qint64 line = line_length(QStringLiteral("k"), QStringLiteral("Zeile 00"));
        // The zero-padded numbers give every line the same length. With a limit of 3 * line + 1,
        // three lines fit, and a fourth would reach the limit, so each file takes three lines.
        RotatingFileLogSink sink(LogLevel::Debug, path, 3 * line + 1, 3);
        QVERIFY(sink.is_open());
        for (int i = 0; i < 20; ++i)
            sink.write({LogLevel::Info, QStringLiteral("k"), QStringLiteral("Zeile %1").arg(i, 2, 10, QLatin1Char('0')), {}});

        // 20 lines, three per file: the current file holds 18 and 19, the old files 9..17.
        QVERIFY(!QFile::exists(path + ".4"));
        QVERIFY(read_file(path).contains("Zeile 18"));
        QVERIFY(read_file(path).contains("Zeile 19"));
        // With three lines per file, .1 holds 15 to 17, .2 holds 12 to 14 and .3 holds 09 to 11.
        QVERIFY(read_file(path + ".1").contains("Zeile 15"));
        QVERIFY(read_file(path + ".1").contains("Zeile 17"));
        QVERIFY(read_file(path + ".3").contains("Zeile 09"));
        // Every file, including the current one, stays below the limit.
        for (const QString& p : {path, path + ".1", path + ".2", path + ".3"})
            QVERIFY2(QFileInfo(p).size() < 3 * line + 1, qPrintable(p));
    }
};

QTEST_GUILESS_MAIN(TestLogging)
#include "test_logging.moc"
