// What one sheet of the XLSX export holds: every digit of a real, as an outside reader
// (openpyxl) reads it back, and no more rows than a sheet has.
#include <QTest>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <unistd.h>

#include "export/export_writers.h"
#include "support/python_finder.h"

namespace {

QString bits(double d) { return QStringLiteral("%1").arg(std::bit_cast<quint64>(d), 16, 16, QLatin1Char('0')); }

// The number cells of the first column as openpyxl reads them, each as its double's bits.
QStringList read_by_openpyxl(const QString& python, const QString& file)
{
    QProcess p;
    p.start(python, {QStringLiteral("-c"), QStringLiteral(R"PY(
import json, struct, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
out = []
for (c,) in ws.iter_rows(min_row=2, max_col=1):
    v = c.value
    out.append(struct.pack('>d', v).hex() if isinstance(v, (int, float)) and c.data_type == 'n' else repr(v))
print(json.dumps(out))
)PY"),
                     file});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) qWarning("python: %s", p.readAllStandardError().constData());
    QStringList out;
    for (const QJsonValue& v : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) out << v.toString();
    return out;
}

}  // namespace

class TestXlsxSheet : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;

private slots:
    void initTestCase() { QVERIFY(_dir.isValid()); }

    // Reals that 16 digits do not hold, -0.0, the extremes and generated ones (fixed seed)
    // read back bit for bit; those 16 digits hold come out as before.
    void reals_keep_every_digit()
    {
        const QString python = python_finder::python_with(QStringLiteral("openpyxl"));
        if (python.isEmpty()) QSKIP("python3 with openpyxl is not installed");
        std::vector<double> reals{0.1 + 0.2, -0.0, 0.0, 0.1, 2.0, -2.5, 1.0 / 3, 2.0 / 3, 1e16, 1e16 + 2,
                                  123456789012345678.0, std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::lowest(), std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::denorm_min(), 5e-324, 2.5e-05, 9007199254740993.0,
                                  std::nextafter(1.0, 2.0), std::nextafter(1.0, 0.0), -1e-300, 1e308};
        std::mt19937_64 rng(424242);
        std::uniform_int_distribution<quint64> any_bits(0, 0x7FEFFFFFFFFFFFFFull);
        std::uniform_real_distribution<double> moderate(-1e6, 1e6);
        for (int i = 0; i < 200; ++i) {
            reals.push_back(std::bit_cast<double>(any_bits(rng)) * (i % 2 ? -1 : 1));
            reals.push_back(moderate(rng));
        }
        std::vector<std::vector<SqlValue>> rows;
        QStringList expected;
        for (const double d : reals) {
            rows.push_back({SqlValue(d), SqlValue(QStringLiteral("Text"))});
            expected << bits(d);
        }
        const QString file = _dir.filePath(QStringLiteral("zahlen.xlsx"));
        export_xlsx({QStringLiteral("Wert"), QStringLiteral("Notiz")}, rows, file);
        QCOMPARE(read_by_openpyxl(python, file), expected);
    }

    // A count that says the rows do not fit refuses before the first row is read; without a
    // count the writer stops at the limit.
    void too_many_rows_are_refused_at_once_data()
    {
        QTest::addColumn<int>("rows");     // that the source gives
        QTest::addColumn<int>("counted");  // -1: no count
        QTest::addColumn<bool>("at_once");
        QTest::addColumn<bool>("written");
        QTest::newRow("count over the limit") << 6 << 6 << true << false;
        QTest::newRow("count at the limit") << 5 << 5 << false << true;
        QTest::newRow("no count, rows over the limit") << 6 << -1 << false << false;
    }
    void too_many_rows_are_refused_at_once()
    {
        QFETCH(int, rows);
        QFETCH(int, counted);
        QFETCH(bool, at_once);
        QFETCH(bool, written);
        export_testing::limit_sheet_rows(5);
        struct Reset {
            ~Reset() { export_testing::limit_sheet_rows(std::nullopt); }
        } reset;
        int read = 0;
        const RowSource source = [&](std::vector<SqlValue>& row) {
            if (read >= rows) return false;
            row = {SqlValue(++read)};
            return true;
        };
        RowCount count;
        if (counted >= 0) count = [counted] { return std::optional<qint64>(counted); };
        const QString folder = _dir.filePath(QStringLiteral("grenze %1 %2").arg(rows).arg(counted));
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + QStringLiteral("/alt.xlsx");
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("alt");
        }
        QString message;
        try {
            export_xlsx({QStringLiteral("n")}, source, target, QStringLiteral("Blatt"), {}, count);
        } catch (const ExportError& e) {
            message = e.message();
        }
        QCOMPARE(message.isEmpty(), written);
        if (at_once) {
            QCOMPARE(read, 0);
            QVERIFY2(message.startsWith(QStringLiteral("Die Daten passen nicht in ein Excel-Arbeitsblatt: Es sind mehr als 5 "
                                                       "Zeilen")),
                     qPrintable(message));
        }
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("alt.xlsx")});
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll() == QByteArray("alt"), !written);
    }

    // Putting the exact numbers back needs room for a second copy of the workbook: where
    // there is none, the export fails in German and leaves the old file and nothing else.
    void exact_numbers_without_room_leave_the_old_file()
    {
        if (geteuid() != 0) QSKIP("mounting a small file system needs root");
        const QString mount_point = _dir.filePath(QStringLiteral("klein"));
        QVERIFY(QDir().mkpath(mount_point));
        if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                        QStringLiteral("size=160k"), QStringLiteral("tmpfs"), mount_point})
            != 0)
            QSKIP("mount does not work here");
        struct Unmount {
            QString point;
            ~Unmount() { QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), point}); }
        } unmount{mount_point};

        // About 100 KiB of workbook: it fits once, not twice.
        std::vector<std::vector<SqlValue>> rows;
        std::mt19937_64 rng(7);
        std::uniform_int_distribution<quint64> any_bits(0, 0x7FEFFFFFFFFFFFFFull);
        for (int i = 0; i < 4500; ++i) rows.push_back({SqlValue(std::bit_cast<double>(any_bits(rng)))});
        const QString target = mount_point + QStringLiteral("/alt.xlsx");
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("alt");
        }
        try {
            export_xlsx({QStringLiteral("Wert")}, rows, target);
            QFAIL("no error");
        } catch (const ExportError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("nicht genug freier Speicherplatz")), qPrintable(e.message()));
        }
        QCOMPARE(QDir(mount_point).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("alt.xlsx")});
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("alt"));
    }
};

QTEST_GUILESS_MAIN(TestXlsxSheet)
#include "test_xlsx_sheet.moc"
