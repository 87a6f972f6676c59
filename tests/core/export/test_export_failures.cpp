// Exports that cannot be written whole: a damaged file read part way.
#include <QTest>

#include <QDir>
#include <QTemporaryDir>

#include "database/connection.h"
#include "export/export_writers.h"
#include "support/damaged_db.h"

// Each data row below works in its own subfolder of the shared temporary directory, named after
// the writer, so the damaged file and output of one writer never meet those of another.
class TestExportFailures : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;

private slots:
    void initTestCase() { QVERIFY(_dir.isValid()); }

    // SQLite's own words stand behind a German text, and no file is left.
    void damaged_file_is_named_in_german_data()
    {
        QTest::addColumn<QString>("writer");
        // One row per writer; the row name is also the value the test branches on to pick CSV,
        // XLSX, whole dump or table dump.
        for (const char* w : {"csv", "xlsx", "dump", "table dump"}) QTest::newRow(w) << QString::fromLatin1(w);
    }
    void damaged_file_is_named_in_german()
    {
        QFETCH(QString, writer);
        const QString folder = _dir.filePath(writer);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(damaged_db::make(folder + QStringLiteral("/kaputt.db")));
        DatabaseManager db;
        db.open(folder + QStringLiteral("/kaputt.db"));
        const QString out = folder + QStringLiteral("/export.out");
        QString message;
        try {
            if (writer == QLatin1String("csv") || writer == QLatin1String("xlsx")) {
                const ExportRows rows = table_rows_for_export(db, QStringLiteral("t"));
                if (writer == QLatin1String("csv"))
                    export_csv(rows.columns, rows.rows, out);
                else
                    export_xlsx(rows.columns, rows.rows, out);
            } else if (writer == QLatin1String("dump")) {
                write_sql_dump(db, out);
            } else {
                write_table_sql_dump(db, QStringLiteral("t"), out);
            }
            // Reached only when the writer returned normally, which fails the row, since the
            // damaged file cannot be read whole.
            QFAIL("no error");
        } catch (const DatabaseError& e) {
            // Only DatabaseError is caught; any other exception escapes and fails the row.
            message = e.message();
        }
        QCOMPARE(message, damaged_db::german_text());
        // Matching any name that contains export.out, hidden files included, also catches a
        // partial or side file left next to the target.
        QCOMPARE(QDir(folder).entryList({QStringLiteral("*export.out*")}, QDir::Files | QDir::Hidden), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestExportFailures)
#include "test_export_failures.moc"
