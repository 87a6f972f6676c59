/*
 * Tests the export writers: CSV and XLSX files built from a column list and a row source, and SQL
 * dumps of a whole database or of one table. Each slot builds its data in the TempDatabase member,
 * which cleanup() resets after every test function and data row. The slot then writes a file and
 * checks it in one of four ways: byte for byte, read back through Python's csv module or openpyxl,
 * opened as an XLSX archive with minizip, or replayed by the sqlite3 shell with the catalog and
 * rows of source and copy compared. Slots that need Python or the shell skip when that tool is not
 * found.
 */
#include <QTest>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cmath>
#include <limits>

#include <unzip.h>

#include "database/connection.h"
#include "support/python_finder.h"
#include "support/sqlite3_shell.h"
#include "support/test_db.h"
#include "export/export_writers.h"

using namespace export_detail;
using Rows = std::vector<std::vector<SqlValue>>;
using python_finder::python_with;

namespace {

// An unreadable or missing file gives an empty QByteArray instead of an error, so the comparisons
// that follow fail with a visible mismatch.
QByteArray read_file(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

// Runs a Python script on `arg` and parses its JSON output.
QJsonDocument run_python(const QString& exe, const QString& script, const QString& arg)
{
    QProcess p;
    // The script runs through -c, so the file path reaches it as sys.argv[1].
    p.start(exe, {QStringLiteral("-c"), script, arg});
    // After 60 seconds without an exit the result is a null document; its array() and object() are
    // empty, so the comparisons fail instead of the test hanging.
    if (!p.waitForFinished(60000)) return QJsonDocument();
    const QByteArray err = p.readAllStandardError();
    // A failed script only warns with its stderr; stdout is still parsed, so the failure shows as
    // a mismatch next to the warning.
    if (p.exitCode() != 0) qWarning("python failed: %s", err.constData());
    return QJsonDocument::fromJson(p.readAllStandardOutput());
}

// A row source that gives `good` rows and then fails like a broken read.
RowSource failing_source(int good)
{
    int n = 0;
    // n is captured by value and counts calls. With good = 2, calls one and two fill (1, "x") and
    // (2, "x"), and call three throws. The source never returns false, so it never ends normally.
    return [n, good](std::vector<SqlValue>& row) mutable {
        if (n++ >= good) throw SqliteError(1, QStringLiteral("disk I/O error"));
        row = {SqlValue(n), SqlValue("x")};
        return true;
    };
}

// The header lines that name what a whole dump without saved queries leaves out.
const QStringList NOT_IN_DUMP_HEADER{
    "-- Nicht in dieser Datei (fehlt nach dem Einlesen):",
    "--   Anzeigeformate aus der Entwurfsansicht („Anzeige runden auf“, „Anzeige-Symbol“)",
    "--   und die Anzeigefelder von Fremdschlüsseln,",
    "--   gespeicherte Importvorgaben,",
    "--   gespeicherte Abfragen und ihre Ansichten,",
    "--   Statistiken von ANALYZE und Einstellungen der Datei (PRAGMA, z. B. user_version),",
    "--   die internen Zeilennummern (rowid) von Tabellen ohne INTEGER PRIMARY KEY:",
    "--   Sie werden beim Einlesen neu durchgezählt.",
};

// Drains the cursor until fetchone gives an empty optional. The plain vectors let a query on the
// source and on a replayed copy be compared with one QCOMPARE.
std::vector<std::vector<SqlValue>> all_rows(sqlite3* raw, const QString& sql)
{
    std::vector<std::vector<SqlValue>> out;
    Cursor c = SqlRunner::run(raw, sql);
    while (std::optional<Row> r = c.fetchone()) out.push_back(r->values());
    return out;
}

}  // namespace

// The TempDatabase member is shared by all slots; path() names files in its folder, and exec()
// runs on the connection of the database last made by fresh_db, so fresh_db must come first.
class TestExportWriters : public QObject {
    Q_OBJECT

    test_db::TempDatabase _db;

    QString path(const QString& name) const { return _db.path(name); }
    DatabaseManager& fresh_db(const QString& file = QString()) { return _db.create(file); }
    void exec(const QString& sql) { SqlRunner::exec(_db->raw_connection(), sql); }

private slots:
    void initTestCase() { QVERIFY(_db.valid()); }
    // QtTest calls this after every test function and after every data row, so each row starts
    // from an empty database folder.
    void cleanup() { _db.reset(); }

    // --- CSV -----------------------------------------------------------------------------

    void csv_fields_data()
    {
        // A null QVariant stands for SQL NULL once SqlValue::from_qvariant converts it.
        QTest::addColumn<QVariant>("value");  // SqlValue by QVariant (null = NULL)
        QTest::addColumn<QString>("decimal");
        QTest::addColumn<QByteArray>("field");
        // Texts starting with =, -, + or a tab get an apostrophe in front; a text starting with a
        // line feed gets the apostrophe and also quotes, because it holds a line break.
        QTest::newRow("formula") << QVariant("=1+1") << "." << QByteArray("'=1+1");
        QTest::newRow("minus text") << QVariant("-3") << "." << QByteArray("'-3");
        QTest::newRow("plus and at") << QVariant("+x@") << "." << QByteArray("'+x@");
        QTest::newRow("tab") << QVariant("\tx") << "." << QByteArray("'\tx");
        QTest::newRow("line feed first") << QVariant("\nx") << "." << QByteArray("\"'\nx\"");
        // Numbers are never guarded, even negative ones; only the decimal point changes with the
        // separator, as in -3.5 to -3,5.
        QTest::newRow("negative real") << QVariant(-3.5) << "." << QByteArray("-3.5");
        QTest::newRow("negative real comma") << QVariant(-3.5) << "," << QByteArray("-3,5");
        QTest::newRow("comma unquoted") << QVariant(1234.5) << "," << QByteArray("1234,5");
        QTest::newRow("whole real comma") << QVariant(2.0) << "," << QByteArray("2,0");
        // Small reals keep their exponent form; only the point inside it becomes a comma.
        QTest::newRow("small real comma") << QVariant(2.5e-05) << "," << QByteArray("2,5e-05");
        QTest::newRow("integer") << QVariant(qlonglong(-42)) << "," << QByteArray("-42");
        // NULL gives an empty field, while the text NULL stays as written, so the two remain
        // distinguishable.
        QTest::newRow("null") << QVariant() << "." << QByteArray("");
        QTest::newRow("text NULL") << QVariant("NULL") << "." << QByteArray("NULL");
        QTest::newRow("delimiter") << QVariant("a;b") << "." << QByteArray("\"a;b\"");
        QTest::newRow("quote") << QVariant("sag \"hi\"") << "." << QByteArray("\"sag \"\"hi\"\"\"");
        QTest::newRow("line break") << QVariant("a\r\nb") << "." << QByteArray("\"a\r\nb\"");
        QTest::newRow("guarded and quoted") << QVariant("=a;b") << "." << QByteArray("\"'=a;b\"");
        QTest::newRow("umlaut and emoji") << QVariant("Grüße 🎉") << "." << QByteArray("Grüße 🎉");
        // A blob is written as a b'…' text with \x escapes for each byte.
        QTest::newRow("blob") << QVariant(QByteArray("\x00\x0f", 2)) << "." << QByteArray("b'\\x00\\x0f'");
    }
    void csv_fields()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, decimal);
        QFETCH(QByteArray, field);
        const QString file = path(QStringLiteral("fields.csv"));
        export_csv({QStringLiteral("v"), QStringLiteral("w")}, Rows{{SqlValue::from_qvariant(value), SqlValue("end")}},
                   file, QStringLiteral(";"), decimal);
        // Expected bytes: the UTF-8 byte order mark, the header v;w, CRLF, the field, then ;end
        // and CRLF. The second column keeps an empty first field from making an empty line.
        QCOMPARE(read_file(file), QByteArray("\xEF\xBB\xBFv;w\r\n") + field + ";end\r\n");
    }

    void csv_header_and_row_shapes()
    {
        const QString file = path(QStringLiteral("shapes.csv"));
        // Header names are guarded like values, so @Summe is written as '@Summe. Rows need not
        // match the column count.
        export_csv({QStringLiteral("@Summe")},
                   Rows{{SqlValue()}, {SqlValue("")}, {SqlValue("a")}, {SqlValue(1), SqlValue(2)}}, file);
        // A single empty field is written as "" so that the line is not empty; longer rows are kept whole.
        QCOMPARE(read_file(file), QByteArray("\xEF\xBB\xBF'@Summe\r\n\"\"\r\n\"\"\r\na\r\n1;2\r\n"));
    }

    void csv_read_back_by_python()
    {
        // python_with gives an interpreter that has the named module, or an empty string when none
        // is found.
        const QString python = python_with(QStringLiteral("csv"));
        if (python.isEmpty()) QSKIP("python3 is not installed");
        const QString file = path(QStringLiteral("python.csv"));
        // The rows mix a formula text, a field with CRLF, delimiter and quotes, a large real, the
        // text NULL and non-ASCII text, each of which needs its own handling in the writer.
        const Rows rows{
            {SqlValue(1), SqlValue("=SUMME(A1)"), SqlValue(3.14), SqlValue()},
            {SqlValue(2), SqlValue("Zeile 1\r\nZeile 2; \"zitiert\""), SqlValue(1e16), SqlValue("NULL")},
            {SqlValue(3), SqlValue(""), SqlValue(-0.5), SqlValue("Ümlaut ✓")},
        };
        export_csv({QStringLiteral("id"), QStringLiteral("text"), QStringLiteral("-wert"), QStringLiteral("x")}, rows,
                   file, QStringLiteral(";"), QStringLiteral(","));
        const QJsonDocument doc = run_python(
            python,
            QStringLiteral("import csv, json, sys\n"
                           "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                           "    print(json.dumps(list(csv.reader(f, delimiter=';'))))\n"),
            file);
        // Traced through the writer: the header -wert comes back as '-wert, 3.14 as 3,14, 1e16 as
        // 1e+16 and NULL as an empty field. The quoted field with CRLF returns whole because the
        // script opens with newline=''.
        const QJsonArray expected{
            QJsonArray{"id", "text", "'-wert", "x"},
            QJsonArray{"1", "'=SUMME(A1)", "3,14", ""},
            QJsonArray{"2", "Zeile 1\r\nZeile 2; \"zitiert\"", "1e+16", "NULL"},
            QJsonArray{"3", "", "-0,5", "Ümlaut ✓"},
        };
        QCOMPARE(doc.array(), expected);
    }

    void csv_failed_read_writes_no_file()
    {
        // A read that fails in the middle (integer overflow at the third row) must leave
        // neither a new file nor a changed old one.
        DatabaseManager& db = fresh_db();
        exec(QStringLiteral("CREATE TABLE t(x INTEGER)"));
        exec(QStringLiteral("INSERT INTO t VALUES (1), (2), (3), (4)"));
        db.commit();
        const QString fresh = path(QStringLiteral("never.csv"));
        // For x = 3, x - x - 9223372036854775807 - 1 is the smallest 64-bit integer, whose abs has
        // no positive counterpart. SQLite raises an overflow error on that row, after rows 1 and 2
        // were read.
        ExportRows broken = rows_from_cursor(SqlRunner::run(
            db.raw_connection(), QStringLiteral("SELECT CASE WHEN x > 2 THEN abs(x - x - 9223372036854775807 - 1) ELSE x END "
                                                "AS v FROM t")));
        // Passes only if what leaves export_csv can be caught as DatabaseError, and the same holds
        // at the next check for the SqliteError thrown by failing_source.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, export_csv(broken.columns, broken.rows, fresh));
        QVERIFY(!QFile::exists(fresh));

        const QString old = path(QStringLiteral("old.csv"));
        {
            QFile f(old);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("alt");
        }
        QVERIFY_THROWS_EXCEPTION(DatabaseError, export_csv({QStringLiteral("n"), QStringLiteral("s")}, failing_source(2), old));
        QCOMPARE(read_file(old), QByteArray("alt"));
        // The patterns with a trailing star, hidden files included, would also list a temporary
        // sibling of either target; only the old file itself may remain.
        QCOMPARE(QDir(_db.folder()).entryList({QStringLiteral("never.csv*"), QStringLiteral("old.csv*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("old.csv")});
    }

    void unwritable_targets_throw_export_error()
    {
        // The folders kein/ordner are never created, so opening the target fails. That is an
        // ExportError, not a database error.
        const QString missing = path(QStringLiteral("kein/ordner/x"));
        QVERIFY_THROWS_EXCEPTION(ExportError, export_csv({QStringLiteral("a")}, Rows{}, missing + ".csv"));
        QVERIFY_THROWS_EXCEPTION(ExportError, export_xlsx({QStringLiteral("a")}, Rows{}, missing + ".xlsx"));
        // The error text must name the target file; the catch body runs only if the call throws,
        // which the check above already requires.
        try {
            export_csv({QStringLiteral("a")}, Rows{}, missing + ".csv");
        } catch (const ExportError& e) {
            QVERIFY2(error_text(e).contains(QStringLiteral("x.csv")), qPrintable(error_text(e)));
        }
    }

    // --- XLSX ----------------------------------------------------------------------------

    void iso_dates_data()
    {
        QTest::addColumn<QString>("text");
        // Rows whose parsed value is empty must be rejected by _parse_iso_datetime.
        QTest::addColumn<QString>("parsed");  // "" = stays a text
        QTest::newRow("date") << "2024-03-01" << "2024-03-01";
        QTest::newRow("leap day") << "2024-02-29" << "2024-02-29";
        // 2023 is no leap year, so February 29 is rejected, while 2024 accepts it; a one-digit
        // month is refused as well.
        QTest::newRow("no leap day") << "2023-02-29" << "";
        QTest::newRow("invalid day") << "2024-02-30" << "";
        QTest::newRow("short month") << "2024-1-05" << "";
        // A T separator and surrounding blanks are accepted; minutes without seconds, hour 24, a
        // zone offset, the compact form and full-width digits are all refused.
        QTest::newRow("with T") << "2024-03-01T12:30:00" << "2024-03-01 12:30:00";
        QTest::newRow("blanks around") << "  2024-03-01 12:30:00 " << "2024-03-01 12:30:00";
        QTest::newRow("fraction") << "2024-03-01 12:30:00.250" << "2024-03-01 12:30:00.250";
        QTest::newRow("no seconds") << "2024-03-01 12:30" << "";
        QTest::newRow("bad hour") << "2024-03-01 24:00:00" << "";
        QTest::newRow("time zone") << "2024-03-01 12:30:00+01:00" << "";
        QTest::newRow("digits only") << "20240301" << "";
        QTest::newRow("wide digits") << "２０２４-03-01" << "";
    }
    void iso_dates()
    {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        const std::optional<IsoDateTime> dt = _parse_iso_datetime(text);
        QString got;
        if (dt) {
            // Rebuilds text from the parsed fields. For 12:30:00.250, second is 0.25, floor gives
            // 0, and 0.25 times 1000 rounds to 250, giving .250. Whole seconds give 0 ms and no
            // suffix.
            got = QString::asprintf("%04d-%02d-%02d", dt->year, dt->month, dt->day);
            if (dt->has_time) {
                got += QString::asprintf(" %02d:%02d:%02d", dt->hour, dt->minute, int(dt->second));
                const int ms = int(std::lround((dt->second - std::floor(dt->second)) * 1000));
                if (ms) got += QString::asprintf(".%03d", ms);
            }
        }
        QCOMPARE(got, parsed);
    }

    void sheet_titles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("plain") << "Kunden" << "Kunden";
        QTest::newRow("cut to 31") << QString(40, u'x') << QString(31, u'x');
        QString emoji;
        // Each emoji is two UTF-16 units, so 35 emoji are 70 units; the cut to 31 counts code
        // points, leaving 31 emoji, or 62 units.
        for (int i = 0; i < 35; ++i) emoji += QStringLiteral("🎉");
        QString emoji31;
        for (int i = 0; i < 31; ++i) emoji31 += QStringLiteral("🎉");
        QTest::newRow("code points") << emoji << emoji31;
        QTest::newRow("forbidden") << "Umsatz 1/2 [Q3]: *?\\" << "Umsatz 1_2 _Q3__ ___";
        // Apostrophes at both ends become underscores; an empty name falls back to Export, and
        // history gets an underscore appended.
        QTest::newRow("apostrophes") << "'Liste'" << "_Liste_";
        QTest::newRow("empty") << "" << "Export";
        QTest::newRow("name the spreadsheet keeps") << "history" << "history_";
    }
    void sheet_titles()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QCOMPARE(_sheet_title(name), title);
        // The writer accepts every title it is given.
        export_xlsx({QStringLiteral("a")}, Rows{{SqlValue(1)}}, path(QStringLiteral("titles.xlsx")), name);
    }

    void xlsx_read_back_by_openpyxl()
    {
        const QString python = python_with(QStringLiteral("openpyxl"));
        if (python.isEmpty()) QSKIP("python3 with openpyxl is not installed");
        const QString file = path(QStringLiteral("read.xlsx"));
        const QString long_text(80, u'L');
        // The header =Formel checks that header cells are not read as formulas either.
        const QStringList columns{QStringLiteral("id"), QStringLiteral("=Formel"), QStringLiteral("Datum"),
                                  QStringLiteral("Betrag"), QStringLiteral("leer"), QStringLiteral("lang")};
        const Rows rows{
            {SqlValue(1), SqlValue("=1+1"), SqlValue("2024-03-01"), SqlValue(3.5), SqlValue(), SqlValue(long_text)},
            {SqlValue(123456), SqlValue("-3"), SqlValue("2024-03-01T12:30:00"), SqlValue(-2), SqlValue(), SqlValue("x")},
            {SqlValue(3), SqlValue("NULL"), SqlValue("  2024-03-01 12:30:00 "), SqlValue(1e300), SqlValue(), SqlValue()},
            {SqlValue(4), SqlValue("Text"), SqlValue("2024-02-30"), SqlValue(std::numeric_limits<double>::infinity()),
             SqlValue(), SqlValue("2024-03-01 12:30")},
            {SqlValue(5), SqlValue(""), SqlValue("1850-06-01"), SqlValue(0.1), SqlValue(), SqlValue("über")},
            {SqlValue(qint64(999999999999999)), SqlValue(qint64(1000000000000000)), SqlValue(),
             SqlValue(std::numeric_limits<qint64>::min()), SqlValue(), SqlValue()},
        };
        // The 40-character sheet name must come back cut to 31, as checked below.
        export_xlsx(columns, rows, file, QString(40, u'S'));

        // For each cell the script prints its type, value and number format. Datetimes become ISO
        // text with a space, and integral floats under 1e15 become ints, so they compare with the
        // integers expected here.
        const QJsonDocument doc = run_python(python, QStringLiteral(R"PY(
import datetime, json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
cells = []
for row in ws.iter_rows():
    out = []
    for c in row:
        v = c.value
        if isinstance(v, datetime.datetime):
            v = v.isoformat(sep=' ')
        elif isinstance(v, float) and v.is_integer() and abs(v) < 1e15:
            v = int(v)
        out.append([c.data_type, v, c.number_format])
    cells.append(out)
h = ws['A1']
print(json.dumps({
    'sheets': wb.sheetnames,
    'cells': cells,
    'widths': {k: d.width for k, d in ws.column_dimensions.items()},
    'header': [h.font.b, h.font.color.rgb, h.fill.fill_type, h.fill.fgColor.rgb,
               h.alignment.horizontal, h.alignment.vertical],
}))
)PY"),
                                             file);
        const QJsonObject o = doc.object();
        QCOMPARE(o.value("sheets").toArray(), QJsonArray{QString(31, u'S')});
        const QJsonArray header = o.value("header").toArray();
        // The header row is bold with a white font, a solid fill and centered both ways.
        QCOMPARE(header, (QJsonArray{true, "FFFFFFFF", "solid", "FF1565C0", "center", "center"}));

        const QJsonArray cells = o.value("cells").toArray();
        // Seven rows: the header and the six data rows.
        QCOMPARE(cells.size(), 7);
        // Row 0 is the header, so data row i is cell row i + 1.
        auto cell = [&](int r, int c) { return cells.at(r).toArray().at(c).toArray(); };
        auto text_cell = [](const QString& s) { return QJsonArray{"s", s, "General"}; };
        // Unlike CSV, XLSX keeps formula-like and minus texts without an apostrophe, as plain text
        // cells.
        QCOMPARE(cell(0, 1), text_cell(QStringLiteral("=Formel")));
        QCOMPARE(cell(1, 0), (QJsonArray{"n", 1, "General"}));
        QCOMPARE(cell(1, 1), text_cell(QStringLiteral("=1+1")));
        // A date alone becomes a datetime cell with yyyy-mm-dd; with a time, including the T and
        // the blank-padded forms, the format adds hh:mm:ss.
        QCOMPARE(cell(1, 2), (QJsonArray{"d", "2024-03-01 00:00:00", "yyyy-mm-dd"}));
        QCOMPARE(cell(1, 3), (QJsonArray{"n", 3.5, "General"}));
        // NULL leaves the cell empty, so openpyxl reads None.
        QCOMPARE(cell(1, 4).at(1), QJsonValue(QJsonValue::Null));
        QCOMPARE(cell(2, 1), text_cell(QStringLiteral("-3")));
        QCOMPARE(cell(2, 2), (QJsonArray{"d", "2024-03-01 12:30:00", "yyyy-mm-dd hh:mm:ss"}));
        QCOMPARE(cell(2, 3), (QJsonArray{"n", -2, "General"}));
        QCOMPARE(cell(3, 1), text_cell(QStringLiteral("NULL")));
        QCOMPARE(cell(3, 2), (QJsonArray{"d", "2024-03-01 12:30:00", "yyyy-mm-dd hh:mm:ss"}));
        QCOMPARE(cell(3, 3), (QJsonArray{"n", 1e300, "General"}));
        // A date that does not exist stays text, as do a time without seconds and non-ASCII text.
        QCOMPARE(cell(4, 2), text_cell(QStringLiteral("2024-02-30")));
        QCOMPARE(cell(4, 3), text_cell(QStringLiteral("inf")));  // no infinity in a number cell
        QCOMPARE(cell(4, 5), text_cell(QStringLiteral("2024-03-01 12:30")));
        QCOMPARE(cell(5, 2), text_cell(QStringLiteral("1850-06-01")));  // before Excel's calendar
        QCOMPARE(cell(5, 5), text_cell(QStringLiteral("über")));
        // Integers of more than 15 digits keep every digit as text.
        QCOMPARE(cell(6, 0), (QJsonArray{"n", 999999999999999.0, "General"}));
        QCOMPARE(cell(6, 1), text_cell(QStringLiteral("1000000000000000")));
        QCOMPARE(cell(6, 3), text_cell(QStringLiteral("-9223372036854775808")));

        // Widths: longest text (before date conversion) + 4, at most 50.
        const QJsonObject widths = o.value("widths").toObject();
        // Traced from longest texts: A 999999999999999 has 15, B 1000000000000000 has 16, C the
        // padded time has 22 with its blanks, D the smallest integer has 20, E only its header
        // leer with 4, F the 80-character text capped at 50.
        const QList<std::pair<QString, int>> expected{
            {"A", 15 + 4}, {"B", 16 + 4}, {"C", 22 + 4}, {"D", 20 + 4}, {"E", 4 + 4}, {"F", 50}};
        // A difference under one character width is allowed.
        for (const auto& [col, width] : expected)
            QVERIFY2(std::abs(widths.value(col).toDouble() - width) < 1.0,
                     qPrintable(QStringLiteral("%1: %2").arg(col).arg(widths.value(col).toDouble())));
    }

    void xlsx_written_and_read_in_one_process()
    {
        // libxlsxwriter writes through the same minizip that this process reads with.
        const QString file = path(QStringLiteral("zip.xlsx"));
        export_xlsx({QStringLiteral("Name")},
                    Rows{{SqlValue("Grüße")}, {SqlValue("2024-03-01")}, {SqlValue("a\x01" "b _x0041_ _x12_")}}, file,
                    QStringLiteral("Blatt"));
        // minizip opens the file by its encoded local name; a null handle fails the check.
        unzFile zip = unzOpen(QFile::encodeName(file).constData());
        QVERIFY(zip);
        QCOMPARE(unzLocateFile(zip, "xl/worksheets/sheet1.xml", 0), UNZ_OK);
        QCOMPARE(unzOpenCurrentFile(zip), UNZ_OK);
        QByteArray xml;
        char buf[4096];
        int n = 0;
        while ((n = unzReadCurrentFile(zip, buf, sizeof buf)) > 0) xml.append(buf, n);
        unzCloseCurrentFile(zip);
        // The workbook part must also be present in the same archive.
        QCOMPARE(unzLocateFile(zip, "xl/workbook.xml", 0), UNZ_OK);
        unzClose(zip);
        QVERIFY(xml.contains("Grüße"));
        QVERIFY(xml.contains("<v>45352</v>"));  // 2024-03-01 as a serial day number
        // Control characters and texts that look like their escapes read back as written.
        QVERIFY(xml.contains("a_x0001_b _x005F_x0041_ _x12_"));
    }

    void xlsx_failures_leave_no_file_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("failed read") << 0;
        QTest::newRow("text over 32767 characters") << 1;
        QTest::newRow("text with NUL") << 2;
    }
    void xlsx_failures_leave_no_file()
    {
        QFETCH(int, kind);
        // A file with the text alt stands at the target first; each failure must leave it
        // unchanged.
        const QString target = path(QStringLiteral("fail.xlsx"));
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("alt");
        }
        const QStringList columns{QStringLiteral("n"), QStringLiteral("s")};
        if (kind == 0) {
            // Three rows are given, then the fourth read throws.
            QVERIFY_THROWS_EXCEPTION(DatabaseError, export_xlsx(columns, failing_source(3), target));
        } else {
            // A NUL would cut the cell's text short without a word; it is refused instead.
            const QString text = kind == 1 ? QString(32768, u'x') : QStringLiteral("vor") + QChar(0) + QStringLiteral("nach");
            const Rows rows{{SqlValue(1), SqlValue("gut")}, {SqlValue(2), SqlValue(text)}};
            try {
                export_xlsx(columns, rows, target);
                QFAIL("no error for a text no cell can hold");
            } catch (const ExportError& e) {
                // Row 3 because the header is row 1 and the bad text sits in the second data row;
                // the column is named by its header s.
                QVERIFY2(error_text(e).contains(QStringLiteral("Zeile 3, Spalte „s“")), qPrintable(error_text(e)));
            }
        }
        QCOMPARE(read_file(target), QByteArray("alt"));
        // Hidden files are listed too, so a leftover temporary next to the target also fails.
        QCOMPARE(QDir(_db.folder()).entryList({QStringLiteral("*fail.xlsx*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("fail.xlsx")});
    }

    // --- table rows ----------------------------------------------------------------------

    void table_rows_share_one_column_list()
    {
        DatabaseManager& db = fresh_db();
        // b is a generated column and c d needs quoting; both must appear in the column list.
        exec(QStringLiteral("CREATE TABLE g(a INTEGER, b INTEGER AS (a * 2), \"c d\" TEXT)"));
        exec(QStringLiteral("INSERT INTO g(a, \"c d\") VALUES (1, 'x'), (2, NULL)"));
        db.commit();
        // A saved query named like a column leaves the export's own SQL alone.
        db.metadata().save_query(QStringLiteral("a"), QStringLiteral("SELECT 1"));
        ExportRows er = table_rows_for_export(db, QStringLiteral("g"));
        QCOMPARE(er.columns, (QStringList{"a", "b", "c d"}));
        std::vector<SqlValue> row;
        // Each call fills one row and returns true; after the two rows it returns false. For a = 1
        // the generated b is 2.
        QVERIFY(er.rows(row));
        QCOMPARE(row, (std::vector<SqlValue>{SqlValue(1), SqlValue(2), SqlValue("x")}));
        QVERIFY(er.rows(row));
        QVERIFY(!er.rows(row));
        // A missing table is refused when the rows are requested, before any are read.
        QVERIFY_THROWS_EXCEPTION(ValueError, table_rows_for_export(db, QStringLiteral("fehlt")));
    }

    // --- SQL literals and dumps ----------------------------------------------------------

    void sql_literals_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("literal");
        QTest::newRow("null") << QVariant() << "NULL";
        // The integer is beyond what a double holds exactly, so every digit must be written.
        QTest::newRow("integer") << QVariant(qlonglong(-9007199254740993LL)) << "-9007199254740993";
        // 2.0 keeps .0 so it reads back as REAL, not INTEGER; 1e16 keeps exponent form.
        QTest::newRow("real") << QVariant(2.0) << "2.0";
        QTest::newRow("big real") << QVariant(1e16) << "1e+16";
        // 9e999 is too large for a double, so reading it back gives infinity, here with a minus
        // sign.
        QTest::newRow("infinity") << QVariant(-std::numeric_limits<double>::infinity()) << "-9e999";
        // Blobs become X'…' hex, and a quote inside text is doubled.
        QTest::newRow("blob") << QVariant(QByteArray("\x00\x0f", 2)) << "X'000F'";
        QTest::newRow("quote") << QVariant("O'Brien") << "'O''Brien'";
        QTest::newRow("line break") << QVariant("a\nb") << "'a\nb'";
        // The sqlite3 shell drops a CR before a line feed when it reads a script.
        QTest::newRow("carriage return") << QVariant("a\r\nb\r") << "'a' || char(13) || '\nb' || char(13)";
        // NUL ends the shell's input line; other control characters are written the same way.
        QTest::newRow("NUL") << QVariant(QStringLiteral("a") + QChar(0) + QStringLiteral("'b")) << "'a' || char(0) || '''b'";
        // Adjacent control characters share one char() call, so 1, 27 and 127 become char(1, 27,
        // 127), while the tab stays inside the quoted text like a line feed.
        QTest::newRow("control run") << QVariant(QStringLiteral("\x01\x1b\x7f\tx")) << "char(1, 27, 127) || '\tx'";
        QTest::newRow("only NUL") << QVariant(QString(QChar(0))) << "char(0)";
    }
    void sql_literals()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, literal);
        QCOMPARE(_sql_literal(SqlValue::from_qvariant(value)), literal);
    }

    void dump_of_empty_database()
    {
        DatabaseManager& db = fresh_db();
        QStringList lines = generate_sql_dump(db).split(u'\n');
        QVERIFY(lines.size() > 3 && lines[2].startsWith(QStringLiteral("-- Erstellt: ")));
        lines[2] = QStringLiteral("-- Erstellt: *");
        const QString bar = QStringLiteral("-- ") + QString(60, u'=');
        // The SQLite version is read from the same connection, and the file path comes from the
        // database, so both match whatever is installed.
        QCOMPARE(lines, (QStringList{bar, "-- Kalvento SQL-Export", "-- Erstellt: *",
                                     "-- SQLite-Version: " + all_rows(db.raw_connection(), "SELECT sqlite_version()")[0][0].to_text(),
                                     "-- Datei: " + db.filepath()}
                         + NOT_IN_DUMP_HEADER
                         + QStringList{bar, "", "PRAGMA foreign_keys = OFF;", "BEGIN TRANSACTION;", "", "COMMIT;",
                                       "PRAGMA foreign_keys = ON;"}));
    }

    void dump_sections_and_comments()
    {
        DatabaseManager& db = fresh_db();
        exec(QStringLiteral("CREATE TABLE t(a INTEGER, b TEXT)"));
        exec(QStringLiteral("INSERT INTO t VALUES (1, 'O''Brien')"));
        exec(QStringLiteral("CREATE VIEW v AS SELECT a FROM t -- Notiz"));
        exec(QStringLiteral("CREATE TABLE \"a\r\nb\"(x)"));
        db.commit();
        db.metadata().save_query(QStringLiteral("Drei\nZeilen"), QStringLiteral("SELECT a\nFROM t\nWHERE a > 0"));
        const QString dump = generate_sql_dump(db);
        // The section rule uses a box-drawing line of 38 characters after table names.
        const QString rule38 = QString(38, u'─');
        QVERIFY(dump.contains(QStringLiteral("\n\n-- ── Tabelle: t ") + rule38 + QStringLiteral("\nCREATE TABLE t(a INTEGER, b TEXT);\n\n")));
        // Data rows use quoted table and column names and list the columns, so a doubled quote in
        // text stays inside its literal.
        QVERIFY(dump.contains(QStringLiteral("\n\n-- ── Daten: t ") + rule38 + QStringLiteral("\nINSERT INTO \"t\" (\"a\", \"b\") "
                                             "VALUES (1, 'O''Brien');\n\n")));
        // Every table stands before the first row.
        QVERIFY(dump.indexOf(QStringLiteral("-- ── Daten: ")) > dump.lastIndexOf(QStringLiteral("CREATE TABLE ")));
        // The name a CR LF b is split over two comment lines, the CR LF counted as one break, and
        // the continuation is indented so no part of the name leaves the comment.
        QVERIFY(dump.contains(QStringLiteral("\n-- ── Tabelle: a\n--            b ") + rule38 + QStringLiteral("\n")));
        // A view whose SQL ends in a line comment gets its semicolon on a line of its own, so the
        // comment cannot swallow it.
        QVERIFY(dump.contains(QStringLiteral("-- ── Views ") + QString(50, u'─') + QStringLiteral("\n\n-- View: v\n"
                                             "CREATE VIEW v AS SELECT a FROM t -- Notiz\n;\n\n")));
        // The saved query's name continues on indented comment lines, and every SQL line gets its
        // own -- SQL: prefix, so none of it runs on replay.
        QVERIFY(dump.contains(QStringLiteral("-- ── Gespeicherte Abfragen (Kalvento-intern) ") + QString(16, u'─')
                              + QStringLiteral("\n-- Diese Abfragen sind in Kalvento als Objekte gespeichert.\n"
                                               "-- Ihr SQL wird aus Sicherheitsgründen nur auskommentiert.\n\n"
                                               "-- Abfrage: Drei\n--           Zeilen\n"
                                               "-- SQL: SELECT a\n-- SQL: FROM t\n-- SQL: WHERE a > 0\n\n")));
        // Neither internal prefix of the program's own objects may appear.
        QVERIFY(!dump.contains(QStringLiteral("__vantora_")) && !dump.contains(QStringLiteral("__view_")));
        // With saved queries present, the header line about them changes from the one in
        // NOT_IN_DUMP_HEADER to say they appear at the end as comments.
        QVERIFY(dump.contains(QStringLiteral("\n--   gespeicherte Abfragen (am Ende nur als Kommentar) und ihre Ansichten,\n")));
        // The dump ends without a trailing newline.
        QVERIFY(dump.endsWith(QStringLiteral("\nCOMMIT;\nPRAGMA foreign_keys = ON;")));

        // The streamed file holds the same text.
        const QString file = path(QStringLiteral("same.sql"));
        write_sql_dump(db, file);
        // Only the creation time may differ between the text and the streamed file, so it is
        // stripped from both.
        auto without_time = [](QString s) {
            return s.remove(QRegularExpression(QStringLiteral("-- Erstellt: [^\n]*")));
        };
        QCOMPARE(without_time(QString::fromUtf8(read_file(file))), without_time(dump));
    }

    void dump_replayed_by_sqlite3()
    {
        if (sqlite3_shell::path().isEmpty()) QSKIP("the sqlite3 shell is not installed");
        // The database sits in a folder whose name tries to leave its comment line.
        const QString folder = path(QStringLiteral("x\nCREATE TABLE pwned_path(z);"));
        QVERIFY(QDir().mkpath(folder));
        DatabaseManager& db = fresh_db(folder + QStringLiteral("/quelle.db"));
        // Covers a virtual and a stored generated column, an integer past exact double range, REAL
        // 2.0, text with CRLF and --, infinity from 9e999 and an empty blob.
        exec(QStringLiteral("CREATE TABLE werte(id INTEGER PRIMARY KEY, i INTEGER, r REAL, t TEXT, b BLOB, "
                            "doppelt INTEGER AS (i * 2), gespeichert TEXT GENERATED ALWAYS AS (upper(t)) STORED)"));
        exec(QStringLiteral("INSERT INTO werte(i, r, t, b) VALUES "
                            "(9007199254740993, 2.0, 'O''Brien', x'000F'), "
                            "(NULL, 1e16, 'zwei\r\nZeilen; -- kein Kommentar\r', NULL), "
                            "(-1, 9e999, '', x''), (0, 0.1, NULL, NULL)"));
        // Table and view names with line feeds, SQL and -- must stay identifiers on replay.
        exec(QStringLiteral("CREATE TABLE \"böse\nCREATE TABLE pwned_table(x); --\"(a TEXT)"));
        exec(QStringLiteral("INSERT INTO \"böse\nCREATE TABLE pwned_table(x); --\" VALUES ('a')"));
        exec(QStringLiteral("CREATE TABLE leer(x)"));
        exec(QStringLiteral("CREATE VIEW \"sicht\nCREATE TABLE pwned_view(y);\" AS SELECT i FROM werte -- Rest"));
        // A no-break space at the end is part of the name before it, for SQLite as for the dump.
        exec(QStringLiteral("CREATE VIEW spalte AS SELECT 1 AS wert\u00A0"));
        db.commit();
        // The saved query's name and SQL try to end their comment and run a DROP.
        db.metadata().save_query(QStringLiteral("frage\nCREATE TABLE pwned_query(q);"),
                                 QStringLiteral("SELECT t FROM werte -- Ende\n;\nDROP TABLE werte"));

        const QString dump_file = path(QStringLiteral("voll.sql"));
        write_sql_dump(db, dump_file);
        const QByteArray bytes = read_file(dump_file);

        const QString replay = path(QStringLiteral("replay.db"));
        // Each replay must finish, print nothing on stderr and exit with 0.
        const sqlite3_shell::Replay shell = sqlite3_shell::replay(dump_file, replay);
        QVERIFY(shell.finished);
        QCOMPARE(shell.errors, QString());
        QCOMPARE(shell.exit_code, 0);

        DatabaseManager copy;
        copy.open(replay);
        // The escaped underscores exclude names starting with two underscores, and sqlite% drops
        // SQLite's own tables; comparing sql as well requires the CREATE texts to come back
        // identical.
        const QString names = QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE '\\_\\_%' "
                                             "ESCAPE '\\' AND name NOT LIKE 'sqlite%' ORDER BY name");
        QCOMPARE(all_rows(copy.raw_connection(), names), all_rows(db.raw_connection(), names));
        // typeof(r) checks that 2.0 is still REAL in the copy.
        for (const QString& sql : {QStringLiteral("SELECT *, typeof(r) FROM werte ORDER BY id"),
                                   QStringLiteral("SELECT * FROM \"böse\nCREATE TABLE pwned_table(x); --\""),
                                   QStringLiteral("SELECT * FROM \"sicht\nCREATE TABLE pwned_view(y);\""),
                                   QStringLiteral("SELECT count(*) FROM leer")})
            QCOMPARE(all_rows(copy.raw_connection(), sql), all_rows(db.raw_connection(), sql));

        // The saved query stands only in comments, from which its name and SQL read back whole.
        QStringList sql_lines, name_lines;
        // Prefix lengths: -- SQL: has 8 characters, -- Abfrage: 12 and the continuation indent 13.
        // Continuation lines count as name lines only before the first SQL line.
        for (const QString& line : QString::fromUtf8(bytes).split(u'\n')) {
            if (line.startsWith(QStringLiteral("-- SQL: "))) sql_lines << line.mid(8);
            if (line.startsWith(QStringLiteral("-- Abfrage: "))) name_lines << line.mid(12);
            else if (!name_lines.isEmpty() && sql_lines.isEmpty() && line.startsWith(QStringLiteral("--           ")))
                name_lines << line.mid(13);
        }
        QCOMPARE(name_lines.join(u'\n'), QStringLiteral("frage\nCREATE TABLE pwned_query(q);"));
        QCOMPARE(sql_lines.join(u'\n'), QStringLiteral("SELECT t FROM werte -- Ende\n;\nDROP TABLE werte"));
    }

    void dump_replays_hostile_texts_exactly_data()
    {
        QTest::addColumn<bool>("whole");
        QTest::newRow("whole database") << true;
        QTest::newRow("one table") << false;
    }
    void dump_replays_hostile_texts_exactly()
    {
        QFETCH(bool, whole);
        if (sqlite3_shell::path().isEmpty()) QSKIP("the sqlite3 shell is not installed");
        const QChar nul(0);
        QString controls;
        // Every code unit from 0 to 31, plus 127.
        for (char16_t c = 0; c < 0x20; ++c) controls += QChar(c);
        controls += QChar(0x7F);
        QString alternating, long_text;
        // 3000 pairs of a and NUL, 6000 characters with 3000 NULs.
        for (int i = 0; i < 3000; ++i) alternating += QStringLiteral("a") + nul;
        // 200 blocks of 999 x and a NUL, 200000 characters in all.
        for (int i = 0; i < 200; ++i) long_text += QString(999, u'x') + nul;
        const QStringList texts{
            // A NUL used to end the shell's line: the rest of the row and the next one were read as SQL.
            QStringLiteral("a") + nul + QStringLiteral("'); DROP TABLE werte; .shell touch pwned_nul --"),
            QStringLiteral("\n.shell touch pwned_dot\n;"),
            QStringLiteral("';\nDROP TABLE werte;--"),
            controls,
            QStringLiteral("\r\n"),
            QStringLiteral("x\r\r\ny\r"),
            alternating,  // deeper than SQLite's expression limit if chained flat
            long_text,
            QStringLiteral("🎉 \u2028 \uFEFF \u0085 \u00A0 Grüße"),
            QString(),
        };
        DatabaseManager& db = fresh_db();
        exec(QStringLiteral("CREATE TABLE werte(id INTEGER PRIMARY KEY, t TEXT, n INTEGER)"));
        // Each text is bound into both the TEXT column and the INTEGER column, so storage class
        // and bytes must survive in either column; one NULL row follows.
        for (qsizetype i = 0; i < texts.size(); ++i)
            SqlRunner::run(db.raw_connection(), QStringLiteral("INSERT INTO werte(t, n) VALUES (?1, ?2)"),
                           {SqlValue(texts[i]), SqlValue(texts[i])});
        exec(QStringLiteral("INSERT INTO werte(t) VALUES (NULL)"));
        db.commit();

        const QString dump_file = path(QStringLiteral("feindlich.sql"));
        if (whole)
            write_sql_dump(db, dump_file);
        else
            write_table_sql_dump(db, QStringLiteral("werte"), dump_file);
        const QString replay = path(QStringLiteral("feindlich_replay.db"));
        QFile::remove(replay);
        const sqlite3_shell::Replay shell = sqlite3_shell::replay(dump_file, replay, _db.folder());
        QVERIFY(shell.finished);
        QCOMPARE(shell.errors, QString());
        QCOMPARE(shell.exit_code, 0);
        // Some texts carry shell commands that would create files with this prefix; none may
        // appear in the folder.
        QCOMPARE(QDir(_db.folder()).entryList({QStringLiteral("pwned*")}), QStringList());

        DatabaseManager copy;
        copy.open(replay);
        // hex and typeof compare stored bytes and storage classes exactly, including NUL and CR.
        const QString values = QStringLiteral("SELECT id, typeof(t), hex(t), typeof(n), hex(n) FROM werte ORDER BY id");
        const auto original = all_rows(db.raw_connection(), values);
        // Eleven texts plus the NULL row.
        QCOMPARE(original.size(), size_t(texts.size() + 1));
        QCOMPARE(all_rows(copy.raw_connection(), values), original);
    }

    // A crafted file may store a CREATE text that ends inside a block comment (SQLite reads
    // it): the dump closes the comment, so that no value after it is read as SQL.
    void dump_closes_a_comment_left_open_data()
    {
        QTest::addColumn<bool>("whole");
        QTest::newRow("whole database") << true;
        QTest::newRow("one table") << false;
    }
    void dump_closes_a_comment_left_open()
    {
        QFETCH(bool, whole);
        if (sqlite3_shell::path().isEmpty()) QSKIP("the sqlite3 shell is not installed");
        DatabaseManager& db = fresh_db();
        exec(QStringLiteral("CREATE TABLE offen(t TEXT)"));
        exec(QStringLiteral("INSERT INTO offen VALUES ('*/; CREATE TABLE pwned_comment(x); /*'), ('*/; COMMIT; /*')"));
        db.commit();
        // The connection is closed before another program rewrites the stored CREATE text with
        // writable_schema, then reopened to read the changed schema.
        const QString file = db.filepath();
        db.close();
        test_db::run_as_another_program(
            file, {QStringLiteral("PRAGMA writable_schema = ON"),
                   QStringLiteral("UPDATE sqlite_master SET sql = 'CREATE TABLE offen(t TEXT) /* offen' WHERE name = 'offen'"),
                   QStringLiteral("PRAGMA writable_schema = OFF")});
        db.open(file);

        const QString dump_file = path(QStringLiteral("offen.sql"));
        if (whole)
            write_sql_dump(db, dump_file);
        else
            write_table_sql_dump(db, QStringLiteral("offen"), dump_file);
        const QString replay = path(QStringLiteral("offen_replay.db"));
        QFile::remove(replay);
        const sqlite3_shell::Replay shell = sqlite3_shell::replay(dump_file, replay);
        QVERIFY(shell.finished);
        QCOMPARE(shell.errors, QString());
        QCOMPARE(shell.exit_code, 0);

        DatabaseManager copy;
        copy.open(replay);
        // No table made by the values' SQL may exist in the copy.
        QCOMPARE(all_rows(copy.raw_connection(), QStringLiteral("SELECT name FROM sqlite_master WHERE name LIKE 'pwned%'")),
                 Rows());
        const QString rows = QStringLiteral("SELECT * FROM offen ORDER BY rowid");
        QCOMPARE(all_rows(copy.raw_connection(), rows), all_rows(db.raw_connection(), rows));
    }

    void dump_of_virtual_table_replays()
    {
        if (sqlite3_shell::path().isEmpty()) QSKIP("the sqlite3 shell is not installed");
        DatabaseManager& db = fresh_db();
        // FTS5 and R*Tree tables create shadow tables of their own alongside the virtual table.
        exec(QStringLiteral("CREATE VIRTUAL TABLE docs USING fts5(titel, text)"));
        exec(QStringLiteral("INSERT INTO docs VALUES ('Erste', 'Datenbanken lernen'), ('Zweite', 'SQL üben')"));
        exec(QStringLiteral("CREATE VIRTUAL TABLE orte USING rtree(id, x0, x1)"));
        exec(QStringLiteral("INSERT INTO orte VALUES (1, 0.5, 2.5)"));
        exec(QStringLiteral("CREATE TABLE gewoehnlich(x)"));
        exec(QStringLiteral("INSERT INTO gewoehnlich VALUES (1)"));
        db.commit();

        const QString dump_file = path(QStringLiteral("virtuell.sql"));
        write_sql_dump(db, dump_file);
        const QString dump = QString::fromUtf8(read_file(dump_file));
        // The shadow tables come back with the virtual table's CREATE; written out they break the replay.
        for (const QString& shadow : {QStringLiteral("docs_data"), QStringLiteral("docs_config"), QStringLiteral("orte_node")})
            QVERIFY2(!dump.contains(shadow), qPrintable(shadow));
        // The virtual table's CREATE is written with its semicolon, and that alone rebuilds the
        // shadow tables.
        QVERIFY(dump.contains(QStringLiteral("CREATE VIRTUAL TABLE docs USING fts5(titel, text);")));

        const QString replay = path(QStringLiteral("virtuell_replay.db"));
        const sqlite3_shell::Replay shell = sqlite3_shell::replay(dump_file, replay);
        QVERIFY(shell.finished);
        QCOMPARE(shell.errors, QString());
        QCOMPARE(shell.exit_code, 0);

        DatabaseManager copy;
        copy.open(replay);
        // The MATCH query checks that the full-text index works in the copy, not just that rows
        // are present.
        for (const QString& sql : {QStringLiteral("SELECT titel FROM docs WHERE docs MATCH 'lernen'"),
                                   QStringLiteral("SELECT titel, text FROM docs ORDER BY rowid"),
                                   QStringLiteral("SELECT * FROM orte"), QStringLiteral("SELECT * FROM gewoehnlich")})
            QCOMPARE(all_rows(copy.raw_connection(), sql), all_rows(db.raw_connection(), sql));
    }

    // The whole schema comes back: the learner's indexes and triggers (after the rows, so
    // that no trigger fires while they load), none of the program's own objects.
    void dump_replays_indexes_and_triggers()
    {
        if (sqlite3_shell::path().isEmpty()) QSKIP("the sqlite3 shell is not installed");
        DatabaseManager& db = fresh_db();
        exec(QStringLiteral("CREATE TABLE kunde(id INTEGER PRIMARY KEY, name TEXT UNIQUE, ort TEXT)"));
        exec(QStringLiteral("CREATE TABLE protokoll(kunde INTEGER, notiz TEXT)"));
        exec(QStringLiteral("INSERT INTO kunde(name, ort) VALUES ('Anna', 'Köln'), ('Bert', NULL)"));
        exec(QStringLiteral("INSERT INTO protokoll VALUES (1, 'geladen')"));
        exec(QStringLiteral("CREATE VIEW orte AS SELECT name, ort FROM kunde"));
        // A partial index and a unique expression index whose name holds a line feed.
        exec(QStringLiteral("CREATE INDEX kunde_ort ON kunde(ort) WHERE ort IS NOT NULL"));
        exec(QStringLiteral("CREATE UNIQUE INDEX \"klein\nname\" ON kunde(lower(name));"));
        // The trigger body holds a semicolon and -- inside a string, which must not end the
        // statement in the dump.
        exec(QStringLiteral("CREATE TRIGGER neu_kunde AFTER INSERT ON kunde BEGIN\n"
                            "  INSERT INTO protokoll VALUES (NEW.id, 'neu; -- kein Ende');\nEND"));
        exec(QStringLiteral("CREATE TRIGGER ort_setzen INSTEAD OF UPDATE ON orte BEGIN "
                            "UPDATE kunde SET ort = NEW.ort WHERE name = OLD.name; END"));
        db.commit();
        db.metadata().save_query(QStringLiteral("Kunden"), QStringLiteral("SELECT * FROM kunde"));
        // The program's own objects and an index and trigger on them stay out.
        exec(QStringLiteral("CREATE INDEX eigener_index ON __vantora_queries(sql)"));
        exec(QStringLiteral("CREATE TRIGGER eigener_trigger AFTER INSERT ON __vantora_queries BEGIN SELECT 1; END"));
        db.commit();

        const QString dump_file = path(QStringLiteral("schema.sql"));
        write_sql_dump(db, dump_file);
        const QString dump = QString::fromUtf8(read_file(dump_file));
        // No object of the program's own, nor an autoindex that SQLite makes itself for the UNIQUE
        // constraint.
        QVERIFY(!dump.contains(QStringLiteral("eigener_")));
        QVERIFY(!dump.contains(QStringLiteral("autoindex")));
        // Each trigger stands after the rows of its table and after the view it is defined on.
        QVERIFY(dump.indexOf(QStringLiteral("CREATE TRIGGER neu_kunde")) > dump.indexOf(QStringLiteral("INSERT INTO \"kunde\"")));
        QVERIFY(dump.indexOf(QStringLiteral("CREATE TRIGGER ort_setzen")) > dump.indexOf(QStringLiteral("CREATE VIEW orte")));
        QVERIFY(dump.contains(QStringLiteral("-- ── Trigger ") + QString(48, u'─') + QStringLiteral("\n\n-- Trigger: neu_kunde\n")));
        // A multi-line index name is continued on indented comment lines, while the CREATE text
        // keeps its quoted name.
        QVERIFY(dump.contains(QStringLiteral("-- Index: klein\n--        name\nCREATE UNIQUE INDEX \"klein\nname\" ON "
                                             "kunde(lower(name));\n")));

        const QString replay = path(QStringLiteral("schema_replay.db"));
        const sqlite3_shell::Replay shell = sqlite3_shell::replay(dump_file, replay);
        QVERIFY(shell.finished);
        QCOMPARE(shell.errors, QString());
        QCOMPARE(shell.exit_code, 0);

        DatabaseManager copy;
        copy.open(replay);
        // Objects are left out by either their own name or their table's name starting with two
        // underscores; sqlite_sequence is SQLite's own.
        const QString catalog = QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master WHERE name NOT LIKE "
                                               "'\\_\\_%' ESCAPE '\\' AND tbl_name NOT LIKE '\\_\\_%' ESCAPE '\\' "
                                               "AND name <> 'sqlite_sequence' ORDER BY type, name");
        const Rows schema = all_rows(db.raw_connection(), catalog);
        QCOMPARE(schema.size(), size_t(8));  // 2 tables, 1 autoindex, 1 view, 2 indexes, 2 triggers
        QCOMPARE(all_rows(copy.raw_connection(), catalog), schema);
        for (const QString& sql : {QStringLiteral("SELECT * FROM kunde ORDER BY id"),
                                   QStringLiteral("SELECT * FROM protokoll ORDER BY rowid"),
                                   QStringLiteral("SELECT * FROM orte ORDER BY name")})
            QCOMPARE(all_rows(copy.raw_connection(), sql), all_rows(db.raw_connection(), sql));
        // The triggers work in the copy as in the source.
        for (DatabaseManager* d : {&db, &copy}) {
            // The same insert and update run on both, firing neu_kunde and ort_setzen in each.
            SqlRunner::exec(d->raw_connection(), QStringLiteral("INSERT INTO kunde(name) VALUES ('Cem')"));
            SqlRunner::exec(d->raw_connection(), QStringLiteral("UPDATE orte SET ort = 'Bonn' WHERE name = 'Bert'"));
        }
        for (const QString& sql : {QStringLiteral("SELECT * FROM kunde ORDER BY id"),
                                   QStringLiteral("SELECT * FROM protokoll ORDER BY rowid")})
            QCOMPARE(all_rows(copy.raw_connection(), sql), all_rows(db.raw_connection(), sql));
        // The unique index on lower(name) must reject cem after Cem in the copy.
        QVERIFY_THROWS_EXCEPTION(SqliteError, SqlRunner::exec(copy.raw_connection(),
                                                              QStringLiteral("INSERT INTO kunde(name) VALUES ('cem')")));
    }

    // A table stands behind the tables its keys refer to (a replay with the keys on needs the
    // parent table), else by name; tables in a cycle of keys follow by name.
    void dump_writes_parent_tables_first()
    {
        DatabaseManager& db = fresh_db();
        // The parent is named Z_Eltern but resolves to z_eltern without regard to case; the
        // self-reference does not count as a parent.
        exec(QStringLiteral("CREATE TABLE a_kind(id INTEGER PRIMARY KEY, e INTEGER REFERENCES \"Z_Eltern\"(id), "
                            "selbst INTEGER REFERENCES a_kind(id))"));
        exec(QStringLiteral("CREATE TABLE z_eltern(id INTEGER PRIMARY KEY, o INTEGER REFERENCES m_oma(id))"));
        exec(QStringLiteral("CREATE TABLE m_oma(id INTEGER PRIMARY KEY)"));
        exec(QStringLiteral("CREATE TABLE y_ring(id INTEGER PRIMARY KEY, x INTEGER REFERENCES x_ring(id))"));
        exec(QStringLiteral("CREATE TABLE x_ring(id INTEGER PRIMARY KEY, y INTEGER REFERENCES y_ring(id))"));
        exec(QStringLiteral("CREATE TABLE b_frei(id INTEGER PRIMARY KEY, fehlt INTEGER REFERENCES gibt_es_nicht(id))"));
        db.commit();
        QStringList order;
        for (const QString& line : generate_sql_dump(db).split(u'\n'))
            if (line.startsWith(QStringLiteral("CREATE TABLE "))) order << line.section(u'(', 0, 0).mid(13);
        // Traced: b_frei, whose parent does not exist, and m_oma have no parent and sort by name;
        // z_eltern follows m_oma, and a_kind follows z_eltern. x_ring and y_ring refer to each
        // other and come last, by name.
        QCOMPARE(order, (QStringList{"b_frei", "m_oma", "z_eltern", "a_kind", "x_ring", "y_ring"}));
    }

    void writers_give_progress_data()
    {
        QTest::addColumn<QString>("writer");
        for (const char* w : {"csv", "xlsx", "dump", "table dump"}) QTest::newRow(w) << QString::fromLatin1(w);
    }
    void writers_give_progress()
    {
        QFETCH(QString, writer);
        DatabaseManager& db = fresh_db();
        exec(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)"));
        // A recursive CTE fills 5000 rows, enough for the writers to report progress.
        exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                            "INSERT INTO t(v) SELECT 'Zeile ' || i FROM n"));
        db.commit();
        int calls = 0;
        const ProgressCallback progress = [&] { ++calls; };
        const QString file = path(QStringLiteral("fortschritt.out"));
        if (writer == QLatin1String("csv") || writer == QLatin1String("xlsx")) {
            const ExportRows rows = table_rows_for_export(db, QStringLiteral("t"));
            if (writer == QLatin1String("csv"))
                export_csv(rows.columns, rows.rows, file, QStringLiteral(";"), QStringLiteral("."), progress);
            else
                export_xlsx(rows.columns, rows.rows, file, QStringLiteral("t"), progress);
        } else if (writer == QLatin1String("dump")) {
            write_sql_dump(db, file, true, true, true, progress);
        } else {
            write_table_sql_dump(db, QStringLiteral("t"), file, true, progress);
        }
        // At least one progress call, and over 5000 bytes written for 5000 rows.
        QVERIFY(calls > 0);
        QVERIFY(QFileInfo(file).size() > 5000);
    }

    void table_dump_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("found");
        QTest::newRow("table") << "Kunde" << true;
        // The name must match exactly: kunde does not find Kunde, and a view is not a table.
        QTest::newRow("other case") << "kunde" << false;
        QTest::newRow("view") << "sicht" << false;
        QTest::newRow("missing") << "fehlt" << false;
    }
    void table_dump()
    {
        QFETCH(QString, name);
        QFETCH(bool, found);
        DatabaseManager& db = fresh_db();
        exec(QStringLiteral("CREATE TABLE Kunde(id INTEGER PRIMARY KEY, n TEXT, lang INTEGER AS (length(n)));"));
        exec(QStringLiteral("INSERT INTO Kunde(n) VALUES ('Anna'), ('Ben')"));
        exec(QStringLiteral("CREATE VIEW sicht AS SELECT n FROM Kunde"));
        db.commit();
        if (!found) {
            try {
                generate_table_sql_dump(db, name);
                QFAIL("no error");
            } catch (const ValueError& e) {
                QCOMPARE(e.message(), QStringLiteral("Tabelle nicht gefunden: ") + name);
            }
            // The writer must refuse before creating the target file.
            QVERIFY_THROWS_EXCEPTION(ValueError, write_table_sql_dump(db, name, path(QStringLiteral("t.sql"))));
            QVERIFY(!QFile::exists(path(QStringLiteral("t.sql"))));
            return;
        }
        QStringList lines = generate_table_sql_dump(db, name).split(u'\n');
        QVERIFY(lines.size() > 4 && lines[3].startsWith(QStringLiteral("-- Erstellt: ")));
        lines[3] = QStringLiteral("-- Erstellt: *");
        const QString bar = QStringLiteral("-- ") + QString(60, u'=');
        QStringList header = NOT_IN_DUMP_HEADER;
        // The table header drops the saved-queries line and adds a line about indexes and triggers
        // right after the opening line.
        header.removeAll(QStringLiteral("--   gespeicherte Abfragen und ihre Ansichten,"));
        header.insert(1, QStringLiteral("--   Indizes und Trigger der Tabelle,"));
        // The INSERTs leave out the generated column lang.
        QCOMPARE(lines, (QStringList{bar, "-- Kalvento Tabellen-Export", "-- Tabelle: Kunde", "-- Erstellt: *"} + header
                         + QStringList{bar, "", "PRAGMA foreign_keys = OFF;", "BEGIN TRANSACTION;", "",
                                       "CREATE TABLE Kunde(id INTEGER PRIMARY KEY, n TEXT, lang INTEGER AS (length(n)));",
                                       "INSERT INTO \"Kunde\" (\"id\", \"n\") VALUES (1, 'Anna');",
                                       "INSERT INTO \"Kunde\" (\"id\", \"n\") VALUES (2, 'Ben');", "", "COMMIT;",
                                       "PRAGMA foreign_keys = ON;"}));
        const QStringList no_data = generate_table_sql_dump(db, name, false).split(u'\n');
        // Without data, the two INSERT lines drop and nothing else changes.
        QCOMPARE(no_data.size(), lines.size() - 2);
    }
};

QTEST_GUILESS_MAIN(TestExportWriters)
#include "test_export_writers.moc"
