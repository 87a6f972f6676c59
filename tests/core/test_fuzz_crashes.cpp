/*
 * Runs every saved fuzz input under tests/fuzz/crashes through the harness named by the part of
 * its file name before the first '-', as one data row per file. The harness returning 0 passes the
 * row; an abort inside the harness ends the whole test process.
 */
#include <QTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <map>

#include "fuzz/fuzz_criterion.h"
#include "fuzz/fuzz_csv.h"
#include "fuzz/fuzz_sql_text.h"
#include "fuzz/fuzz_xlsx.h"

// Every input kept under tests/fuzz/crashes runs through the entry its harness gives
// libFuzzer. A file is named after its harness ("xlsx-row-inside-open-cell" for
// fuzz_xlsx): a harness aborts on a broken promise, so a crash ends this test too.

namespace {

using Entry = std::function<int(const uint8_t*, size_t)>;

// Built once on first call; the keys are the file-name prefixes, so a new harness needs a key here
// before its inputs can run.
const std::map<QString, Entry>& harnesses()
{
    static const std::map<QString, Entry> entries{
        {QStringLiteral("criterion"), fuzz_criterion::one_input},
        {QStringLiteral("csv"), fuzz_csv::one_input},
        {QStringLiteral("sql_text"), fuzz_sql_text::one_input},
        {QStringLiteral("xlsx"), fuzz_xlsx::one_input},
    };
    return entries;
}

// KALVENTO_SOURCE_DIR must be a string literal defined by the build, since it is joined to the
// path by literal concatenation.
QString crashes_dir() { return QStringLiteral(KALVENTO_SOURCE_DIR "/tests/fuzz/crashes"); }

}  // namespace

class TestFuzzCrashes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(QDir(crashes_dir()).exists(), qPrintable(crashes_dir())); }
    // Split xlsx inputs are written to this per-process temporary workbook, so it is removed once
    // after all rows.
    void cleanupTestCase() { QFile::remove(fuzz_xlsx::workbook_path()); }

    void kept_input_runs_clean_data()
    {
        QTest::addColumn<QString>("path");
        const QDir dir(crashes_dir());
        // Sorted by name, so rows keep a stable order; an empty folder yields no rows and the test
        // runs nothing.
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
            QTest::newRow(qPrintable(name)) << dir.filePath(name);
    }
    void kept_input_runs_clean()
    {
        QFETCH(QString, path);
        const QString name = QFileInfo(path).fileName();
        // A name without '-' is looked up whole, so "xlsx" alone also matches.
        const auto harness = harnesses().find(name.section(QLatin1Char('-'), 0, 0));
        QVERIFY2(harness != harnesses().end(), qPrintable(QStringLiteral("no harness named like ") + name));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray input = file.readAll();
        QCOMPARE(harness->second(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size())), 0);
    }
};

QTEST_GUILESS_MAIN(TestFuzzCrashes)
#include "test_fuzz_crashes.moc"
