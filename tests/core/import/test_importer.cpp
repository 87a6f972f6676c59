/*
 * Checks the importer that turns CSV and XLSX files into SQLite tables, slot by slot. Each slot
 * writes a file next to the temporary database and builds an ImportConfig with config(). It then
 * runs DataImporter::import_data, or read_preview and detect_types, and compares the ImportResult
 * with the tables, schema and error table left behind. Qt runs init() before each slot and
 * cleanup() after it, so each slot starts from its own database. The anonymous-namespace helpers
 * read rows back, print the schema, give reals by their bits, and bundle an import's whole outcome
 * as an ImportState so a chunked read can be compared with a whole read.
 */
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <xlsxwriter.h>

#include "export/export_writers.h"
#include "import/importer.h"
#include "support/import_fixtures.h"
#include "support/test_db.h"

namespace {

// Gives each row of the query as its plain values, so a whole result set can be compared with a
// Values literal in one QCOMPARE; a query with no rows gives an empty vector.
std::vector<std::vector<SqlValue>> rows_of(DatabaseManager& db, const QString& sql)
{
    std::vector<std::vector<SqlValue>> out;
    for (const Row& r : db.fetch_all(sql)) out.push_back(r.values());
    return out;
}

using Values = std::vector<std::vector<SqlValue>>;

// The schema as text, to show that a refused import changed nothing.
QString schema_of(DatabaseManager& db)
{
    QStringList parts;
    // Ordering by name makes the text independent of the order in which objects were created, so
    // two snapshots of the same schema compare equal.
    for (const Row& r : db.fetch_all(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name")))
        parts.append(r[0].to_text() + u' ' + r[1].to_text() + u' ' + r[2].to_text());
    return parts.join(u'\n');
}


// Rows with each value's storage class, reals by their bits: -0.0 is not 0.0 here.
QStringList typed_rows(DatabaseManager& db, const QString& sql)
{
    QStringList out;
    for (const Row& r : db.fetch_all(sql)) {
        QStringList cells;
        for (const SqlValue& v : r.values()) {
            // The prefix r and the 16 hex digits of the IEEE bits, zero-padded, tell apart reals
            // that a decimal text would merge: 1.0 gives r3ff0000000000000 and -0.0 gives
            // r8000000000000000. The i and t prefixes keep the integer 5 ("i5") apart from the
            // text "5" ("t5").
            if (v.is_real()) cells.append(QStringLiteral("r%1").arg(std::bit_cast<quint64>(v.to_double()), 16, 16, QLatin1Char('0')));
            else if (v.is_null()) cells.append(QStringLiteral("∅"));
            else cells.append((v.is_integer() ? QStringLiteral("i") : QStringLiteral("t")) + v.to_text());
        }
        // One string per row, cells joined by '|', so QCOMPARE on the two lists reports the first
        // row that differs.
        out.append(cells.join(u'|'));
    }
    return out;
}

// What an import left: the result's fields and every table's rows, to compare an import
// read in small chunks with the same import read whole.
struct ImportState {
    // The ImportResult's fields as one line, built in state_of; the chunked slots check only its
    // start.
    QString summary;
    QString schema;
    // For each table, a one-value row with its name, followed by its rows, so rows of neighbouring
    // tables cannot run together.
    Values rows;
    // The defaulted comparison checks all three fields, so a chunked run must match a whole run in
    // result, schema and every row.
    bool operator==(const ImportState&) const = default;
};

// QTest finds this overload by argument-dependent lookup to print an ImportState when a QCOMPARE
// fails, and deletes the qstrdup buffer itself. NULL cells print as NULL, so they stay apart from
// empty text.
char* toString(const ImportState& s)
{
    QString rows;
    for (const auto& row : s.rows) {
        QStringList cells;
        for (const SqlValue& v : row) cells.append(v.is_null() ? QStringLiteral("NULL") : v.to_text());
        rows += cells.join(u'|') + u'\n';
    }
    return qstrdup(qPrintable(s.summary + u'\n' + s.schema + u'\n' + rows));
}

ImportState state_of(DatabaseManager& db, const ImportResult& r)
{
    ImportState s;
    QStringList errors;
    // Each error entry becomes "row reason data", so a difference in any of the three shows up in
    // the summary.
    for (const ImportErrorEntry& e : r.errors) errors.append(QStringLiteral("%1 %2 %3").arg(QString::number(e.Zeile), e.Fehler, e.Daten));
    QStringList nulled;
    for (const NulledValue& v : r.nulled_values)
        nulled.append(QStringLiteral("%1 %2 %3 %4").arg(v.column, v.type, QString::number(v.row), v.value));
    // The summary starts with ok or refused, then the message and the counts, joined by " / ". A
    // refused import with message M begins "refused / M", which is what the chunked slots match
    // with startsWith.
    s.summary = QStringList{r.success ? QStringLiteral("ok") : QStringLiteral("refused"), r.message,
                            QString::number(r.rows_imported), QString::number(r.rows_failed), QString::number(r.rows_total),
                            r.error_table, r.file_name, errors.join(u'\n'), QString::number(r.nulled_count),
                            nulled.join(u'\n')}
                    .join(QStringLiteral(" / "));
    s.schema = schema_of(db);
    // Takes every table except SQLite's own (LIKE is case-insensitive for ASCII here), so the
    // error table __importfehler_… is compared too.
    for (const Row& t : db.fetch_all(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                                    "'sqlite%' ORDER BY name"))) {
        const QString name = t[0].to_text();
        // The table's name goes in as a row of its own before that table's rows.
        s.rows.push_back({SqlValue(name)});
        // ORDER BY rowid lists the rows in insertion order, so the two runs must also insert in
        // the same order.
        for (const Row& r2 : db.fetch_all(QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(name))) s.rows.push_back(r2.values());
    }
    return s;
}

// A workbook of one sheet "Liste" with the header nr, menge, preis, tag, notiz and the rows
// 1 … n that `row` writes, in constant-memory mode so that a large one is written in passing.
using WriteRow = std::function<void(lxw_worksheet* sheet, lxw_row_t at, int i, lxw_format* date, lxw_format* stamp)>;
// Row 0 gets the header; the callback then writes row i into sheet row i for i from 1 to n.
// Returns false if the workbook cannot be created or closing it reports an error, since the file
// is only written on close.
bool write_rows_workbook(const QString& path, int n, const WriteRow& row)
{
    lxw_workbook_options options{};
    // In constant-memory mode libxlsxwriter writes each row out once a later row is begun, so a
    // callback may write only into the row `at` it is given, and rows must come in rising order.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(path.toUtf8().constData(), &options);
    if (!book) return false;
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Liste");
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "dd.mm.yyyy");
    lxw_format* stamp = workbook_add_format(book);
    format_set_num_format(stamp, "dd.mm.yyyy hh:mm:ss");
    const char* head[] = {"nr", "menge", "preis", "tag", "notiz"};
    for (lxw_col_t c = 0; c < 5; ++c) worksheet_write_string(sheet, 0, c, head[c], nullptr);
    // The data row i lands directly under the header, so the importer's row numbers and the
    // sheet's row numbers agree.
    for (int i = 1; i <= n; ++i) row(sheet, lxw_row_t(i), i, date, stamp);
    return workbook_close(book) == LXW_NO_ERROR;
}

// The usual row: numbers, a date cell and (not in every row) a text.
void plain_workbook_row(lxw_worksheet* sheet, lxw_row_t at, int i, lxw_format* date, const QByteArray& text)
{
    // Column 0 holds i itself, so nr counts 1 … n and a later max(nr) = count(*) shows that no row
    // was lost.
    worksheet_write_number(sheet, at, 0, i, nullptr);
    worksheet_write_number(sheet, at, 1, i % 1000, nullptr);
    // A fraction in every row keeps preis a REAL: i = 980 gives 980 % 977 + 0.25 = 3.25.
    worksheet_write_number(sheet, at, 2, i % 977 + 0.25, nullptr);
    // A month of 1 + i % 12 and a day of 1 + i % 28 always give a valid date: i = 13 gives 14
    // February 2024.
    lxw_datetime day{2024, 1 + i % 12, 1 + i % 28, 0, 0, 0};
    worksheet_write_datetime(sheet, at, 3, &day, date);
    // Rows whose number is a multiple of 7 get no text, so notiz has blanks: row 7 and row 14
    // leave column 4 empty.
    if (i % 7) worksheet_write_string(sheet, at, 4, (text + QByteArray::number(i)).constData(), nullptr);
}

}  // namespace

// Each slot works on the database that _db holds; the helpers below write files into its folder
// and run imports against its connection.
class TestImporter : public QObject {
    Q_OBJECT
    test_db::TempDatabase _db;

    // Puts the bytes into a file in the database's folder and returns its path. If the file cannot
    // be opened it returns an empty string, and the following import then sees an empty path.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = _db.path(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return QString();
        f.write(bytes);
        return path;
    }

    // Sets only the file, the target table and the column types; every other setting keeps
    // ImportConfig's default, and the slots change them on the returned copy.
    ImportConfig config(const QString& path, const QString& table, ColumnTypes types = {})
    {
        ImportConfig c;
        c.file_path = path;
        c.target_table = table;
        c.column_types = std::move(types);
        return c;
    }

    // A new DataImporter on the shared connection for each call, so no state of one import carries
    // over to the next.
    ImportResult import(const ImportConfig& c) { return DataImporter(*_db).import_data(c); }

private slots:
    // Starts a database named import.sqlite before each slot.
    void init() { _db.start(QStringLiteral("import.sqlite")); }
    void cleanup() { _db.clear(); }

    void new_table_with_automatic_key()
    {
        // Cara's age is empty, which must arrive as NULL rather than 0 or an empty text.
        const QString path = write(QStringLiteral("personen.csv"), "Name;Alter\nAnna;30\nBen;41\nCara;\n");
        // The table name has spaces around it; the schema check below expects it stored as
        // Personen.
        const ImportResult r = import(config(path, QStringLiteral("  Personen "),
                                             {{QStringLiteral("Name"), QStringLiteral("TEXT")},
                                              {QStringLiteral("Alter"), QStringLiteral("INTEGER")}}));
        QVERIFY2(r.success, qPrintable(r.message));
        QCOMPARE(r.message, QStringLiteral("3 Datensätze erfolgreich importiert."));
        QCOMPARE(r.rows_imported, 3);
        QCOMPARE(r.rows_total, 3);
        QCOMPARE(r.rows_failed, 0);
        QCOMPARE(r.error_table, QString());
        QCOMPARE(r.file_name, QStringLiteral("personen.csv"));
        // Without a key column in the file, the import adds "id" INTEGER PRIMARY KEY AUTOINCREMENT
        // ahead of the file's columns.
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'Personen'")).to_text(),
                 QStringLiteral("CREATE TABLE \"Personen\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Name\" TEXT, "
                                "\"Alter\" INTEGER)"));
        // typeof shows that the INTEGER column received real integers and that the empty field
        // became NULL.
        QCOMPARE(rows_of(*_db, QStringLiteral("SELECT id, Name, \"Alter\", typeof(\"Alter\") FROM Personen")),
                 (Values{{1, "Anna", 30, "integer"}, {2, "Ben", 41, "integer"}, {3, "Cara", nullptr, "null"}}));
    }

    void one_record_is_named_in_the_singular()
    {
        const ImportResult r = import(config(write(QStringLiteral("eins.csv"), "Name\nAnna\n"), QStringLiteral("Eins")));
        // With exactly one record the message uses the singular "Datensatz".
        QCOMPARE(r.message, QStringLiteral("1 Datensatz erfolgreich importiert."));
    }

    void own_id_column_and_rejected_rows()
    {
        // The four rows are: 1;a goes in; x;b is no integer for the key; 1;c repeats key 1; and
        // 2;d goes in. That gives two imported rows and two rejected ones.
        const QString path = write(QStringLiteral("k.csv"), "ID;Name\n1;a\nx;b\n1;c\n2;d\n");
        const ImportResult r = import(config(path, QStringLiteral("K")));
        QVERIFY(r.success);
        // A file column named ID becomes the key itself, with AUTOINCREMENT, and no extra id
        // column is added.
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'K'")).to_text(),
                 QStringLiteral("CREATE TABLE \"K\" (\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Name\" TEXT)"));
        QCOMPARE(r.rows_imported, 2);
        QCOMPARE(r.rows_failed, 2);
        QCOMPARE(r.error_table, QStringLiteral("__importfehler_K"));
        QCOMPARE(r.message, QStringLiteral("2 Datensätze erfolgreich importiert. 2 Zeile(n) konnten nicht "
                                           "importiert werden. Details in der Fehlertabelle '__importfehler_K'."));
        const Values errors = rows_of(*_db, QStringLiteral("SELECT Zeile, Fehler, Daten FROM __importfehler_K"));
        QCOMPARE(errors.size(), size_t(2));
        QCOMPARE(errors[0][0], SqlValue(3));
        // Daten keeps the rejected row as a dictionary-like text with the values as read, both
        // quoted as strings.
        QCOMPARE(errors[0][2], SqlValue("{'ID': 'x', 'Name': 'b'}"));
        QCOMPARE(errors[1][0], SqlValue(4));
        QVERIFY(errors[1][1].to_text().startsWith(QStringLiteral("Dieser Wert ist bereits vorhanden")));
        // The result's error entries carry the same text as the stored error table.
        QCOMPARE(r.errors[1].Fehler, errors[1][1].to_text());
    }

    void conversions_by_type()
    {
        // Row 1 covers a non-number in INTEGER, a decimal comma, a German date and the text NA.
        // Row 2 has None, a padded timestamp and a number beyond 64 bits. Row 3 has an empty
        // integer, an exponent, a non-date and a blank text.
        const QString path = write(QStringLiteral("werte.csv"),
                                   "ganz;dez;datum;text;gross\n"
                                   "abc;3,5;07.06.2024;NA;1\n"
                                   "7;1.25; 2024-06-08 10:00:00 ;None;123456789012345678901234\n"
                                   ";2e3;kein Datum;  ;3\n");
        const ImportResult r = import(config(path, QStringLiteral("W"),
                                             {{QStringLiteral("ganz"), QStringLiteral("INTEGER")},
                                              {QStringLiteral("dez"), QStringLiteral("REAL")},
                                              {QStringLiteral("datum"), QStringLiteral("DATE")},
                                              {QStringLiteral("gross"), QStringLiteral("INTEGER")}}));
        QVERIFY2(r.success, qPrintable(r.message));
        // The rejected row 2 used up id 2, so the stored ids are 1 and 3. NA and the blanks become
        // NULL, and row 1's date carries 00:00:00 because the column holds a timestamp as well.
        QCOMPARE(rows_of(*_db, QStringLiteral("SELECT id, ganz, dez, datum, text, gross FROM W")),
                 (Values{{1, nullptr, 3.5, "2024-06-07 00:00:00", nullptr, 1},
                         {3, nullptr, 2000.0, nullptr, nullptr, 3}}));
        // A whole number beyond 64 bits rejects its row, keeping its digits in the entry.
        QCOMPARE(r.rows_imported, 2);
        QCOMPARE(r.errors.size(), size_t(1));
        QCOMPARE(r.errors[0].Zeile, 3);
        QVERIFY(r.errors[0].Fehler.contains(QStringLiteral("123456789012345678901234")));
        QVERIFY(r.errors[0].Daten.contains(QStringLiteral("'gross': 123456789012345678901234")));
        // DATE stays the declared type, and the column without a given type gets TEXT.
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'W'")).to_text(),
                 QStringLiteral("CREATE TABLE \"W\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"ganz\" INTEGER, "
                                "\"dez\" REAL, \"datum\" DATE, \"text\" TEXT, \"gross\" INTEGER)"));
    }

    void decimal_comma_and_dates_without_time()
    {
        // Both rows hold dates without a time, so the dates are stored as plain YYYY-MM-DD.
        const QString path = write(QStringLiteral("d.csv"), "preis;tag\n1,0;07.06.2024\n2,5;2024-06-08\n");
        ImportConfig c = config(path, QStringLiteral("D"),
                                {{QStringLiteral("preis"), QStringLiteral("REAL")}, {QStringLiteral("tag"), QStringLiteral("DATE")}});
        c.decimal_sep = QStringLiteral(",");
        // With pk_autoincrement off no id column is added, so the table has only preis and tag.
        c.pk_autoincrement = false;
        QVERIFY(import(c).success);
        QCOMPARE(rows_of(*_db, QStringLiteral("SELECT preis, typeof(preis), tag FROM D")),
                 (Values{{1.0, "real", "2024-06-07"}, {2.5, "real", "2024-06-08"}}));
    }

    // With a decimal comma, German thousands points: in the checks and in the import alike.
    void thousands_points_with_decimal_comma()
    {
        // Worked values: 1.234,50 gives 1234.5; 1.234 in INTEGER gives 1234; -1.234.567,5 gives
        // -1234567.5; -2.000 gives -2000. The point in 12.34 does not split a group of three
        // digits and is read as 12.34.
        const QString path = write(QStringLiteral("t.csv"), "preis;menge\n1.234,50;1.234\n-1.234.567,5;12\n12.34;-2.000\n");
        const ColumnTypes types = {{QStringLiteral("preis"), QStringLiteral("REAL")},
                                   {QStringLiteral("menge"), QStringLiteral("INTEGER")}};
        DataImporter importer(*_db);
        // The preview checks must raise no warning for these values, so the checks and the import
        // read thousands points alike.
        QCOMPARE(type_conversion_warnings(importer.read_preview(path), types, QStringLiteral(","), QStringLiteral("%Y-%m-%d")),
                 QStringList());
        ImportConfig c = config(path, QStringLiteral("T"), types);
        c.decimal_sep = QStringLiteral(",");
        const ImportResult r = import(c);
        QVERIFY2(r.success, qPrintable(r.message));
        // No value was turned into NULL, which shows every one of them was read as a number.
        QCOMPARE(r.nulled_count, 0);
        QCOMPARE(rows_of(*_db, QStringLiteral("SELECT preis, menge, typeof(menge) FROM T")),
                 (Values{{1234.5, 1234, "integer"}, {-1234567.5, 12, "integer"}, {12.34, -2000, "integer"}}));
    }

    // A table written by the CSV export reads back value by value: the apostrophe the export
    // puts before a formula character is dropped, one before anything else stays.
    void csv_export_reads_back_as_it_was()
    {
        // Covers texts that begin with =, +, -, @ or a tab, texts that already begin with an
        // apostrophe, an apostrophe alone, an empty text and a NULL row; n takes the values 0, -1,
        // … -8.
        test_db::run_sql(*_db, {QStringLiteral("CREATE TABLE S (id INTEGER PRIMARY KEY, t TEXT, n INTEGER)")});
        const QStringList texts = {"=1+1", "+55 (12) 3923-5555", "-5", "@SUMME(A1)", "\tTab", "'abc", "a=b", "'", ""};
        for (qsizetype i = 0; i < texts.size(); ++i)
            _db->execute(QStringLiteral("INSERT INTO S (t, n) VALUES (?, ?)"), Params{SqlValue(texts[i]), SqlValue(qint64(-i))});
        _db->execute(QStringLiteral("INSERT INTO S (t, n) VALUES (NULL, NULL)"));
        _db->commit();
        const QString path = _db.path(QStringLiteral("s.csv"));
        const ExportRows rows = table_rows_for_export(*_db, QStringLiteral("S"));
        export_csv(rows.columns, rows.rows, path);

        const ImportResult r = import(config(path, QStringLiteral("R"), {{QStringLiteral("t"), QStringLiteral("TEXT")},
                                                                         {QStringLiteral("n"), QStringLiteral("INTEGER")}}));
        QVERIFY2(r.success, qPrintable(r.message));
        // Five texts start with a formula character (=1+1, +55…, -5, @SUMME(A1) and the tab), and
        // each of them is counted as unguarded.
        QCOMPARE(r.unguarded_count, 5);
        // The empty text comes back as NULL, as every empty field does.
        Values expected = rows_of(*_db, QStringLiteral("SELECT id, nullif(t, ''), n FROM S ORDER BY id"));
        QCOMPARE(rows_of(*_db, QStringLiteral("SELECT id, t, n FROM R ORDER BY id")), expected);
        // The preview removes the apostrophe the same way: row 1 of t shows the phone number
        // without it.
        QCOMPARE(DataImporter(*_db).read_preview(path).column(QStringLiteral("t")).text_form(1),
                 QStringLiteral("+55 (12) 3923-5555"));
    }

    // Reals written by the program's CSV export, and by Python's csv module, read back as
    // the same doubles into REAL and NUMERIC columns, also those of 1e19 and more that the
    // text gives as whole numbers ("1e+19"): fixed cases and generated ones of every size.
    void large_reals_survive_a_round_trip_data()
    {
        // Each row names the writer of the CSV and the decimal separator that both the export and
        // the import use.
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("decimal");
        QTest::newRow("CSV export") << "export" << ".";
        QTest::newRow("CSV export, decimal comma") << "export" << ",";
        QTest::newRow("Python's csv") << "python" << ".";
    }
    void large_reals_survive_a_round_trip()
    {
        QFETCH(QString, writer);
        QFETCH(QString, decimal);
        // Fixed cases: 1e19, 2^63 and -2^64 lie beyond the 64-bit integers; then the largest
        // double, 1e16 and 1e17, 0.1, -0.0, the smallest subnormal and a whole number of nine
        // digits.
        std::vector<double> values = {1e19, -1e300, 9223372036854775808.0, -18446744073709551616.0,
                                      1.7976931348623157e308, 1e16, 1e17, 0.1, -0.0, 5e-324, 123456789.0};
        // A fixed seed gives the same values on every run.
        QRandomGenerator random(19);
        while (values.size() < 300) {
            // Random bit patterns reach every exponent; NaN and the infinities are left out.
            const double bits = std::bit_cast<double>(random.generate64());
            if (std::isfinite(bits)) values.push_back(bits);
            // Shifting right by 11 leaves a 53-bit mantissa, which is then scaled by 2 to the
            // power -60 … 969; the loop adds one or two values per round until there are at least
            // 300.
            values.push_back(std::ldexp(double(random.generate64() >> 11), random.bounded(-60, 970)));
        }
        // r and n get the same value; the REAL and NUMERIC affinities decide how each one is
        // stored.
        test_db::run_sql(*_db, {QStringLiteral("CREATE TABLE Werte (id INTEGER PRIMARY KEY, r REAL, n NUMERIC)")});
        for (const double v : values)
            _db->execute(QStringLiteral("INSERT INTO Werte (r, n) VALUES (?, ?)"), Params{SqlValue(v), SqlValue(v)});
        _db->commit();
        const QString path = _db.path(QStringLiteral("werte.csv"));
        if (writer == QLatin1String("export")) {
            const ExportRows rows = table_rows_for_export(*_db, QStringLiteral("Werte"));
            export_csv(rows.columns, rows.rows, path, QStringLiteral(";"), decimal);
        } else {
            // Uses a Python that can import csv, and skips this data row if there is none.
            const QString python = import_fixtures::python_with(QStringLiteral("csv"));
            if (python.isEmpty()) QSKIP("python3 is not installed");
            QStringList bits;
            // The values go to Python as their 64-bit patterns in decimal, so the script rebuilds
            // exactly the same doubles, and repr writes the shortest text that reads back to each
            // of them.
            for (const double v : values) bits.append(QString::number(std::bit_cast<quint64>(v)));
            QVERIFY(import_fixtures::write_file(_db.path(QStringLiteral("bits.txt")), bits.join(u'\n').toUtf8()));
            QVERIFY(import_fixtures::run_python(python, QStringLiteral(
                "import csv, struct, sys\n"
                "with open(sys.argv[1]) as f, open(sys.argv[2], 'w', newline='') as out:\n"
                "    w = csv.writer(out, delimiter=';')\n"
                "    w.writerow(['id', 'r', 'n'])\n"
                "    for i, line in enumerate(f, 1):\n"
                "        x = struct.unpack('<d', struct.pack('<Q', int(line)))[0]\n"
                "        w.writerow([i, repr(x), repr(x)])\n"),
                {_db.path(QStringLiteral("bits.txt")), path}));
        }
        DataImporter importer(*_db);
        ColumnTypes types = importer.detect_types(importer.read_preview(path));
        // Type detection guesses REAL for both columns from the preview, including texts such as
        // 1e+19 that show no decimal point.
        QCOMPARE(types, (ColumnTypes{{"id", "INTEGER"}, {"r", "REAL"}, {"n", "REAL"}}));
        // The third entry is n; it is switched to NUMERIC so that affinity is checked too.
        types[2].second = QStringLiteral("NUMERIC");  // as chosen in step 3
        ImportConfig c = config(path, QStringLiteral("Zurueck"), types);
        c.decimal_sep = decimal;
        const ImportResult r = import(c);
        QVERIFY2(r.success, qPrintable(r.message));
        QCOMPARE(r.rows_failed, 0);
        QCOMPARE(r.nulled_count, 0);
        // Both tables have the same affinities, so matching storage classes and bits show that the
        // file's text produced the same values SQLite was given for the source table.
        QCOMPARE(typed_rows(*_db, QStringLiteral("SELECT * FROM Zurueck ORDER BY id")),
                 typed_rows(*_db, QStringLiteral("SELECT * FROM Werte ORDER BY id")));
    }

    // A workbook cell whose number format shows a time keeps it at midnight too, and a date
    // cell stays a date: in a workbook of an outside writer (openpyxl, else libxlsxwriter) and
    // after a round trip through the XLSX export.
    void midnight_keeps_its_time()
    {
        const QString book = _db.path(QStringLiteral("rechnungen.xlsx"));
        const QString python = import_fixtures::python_with(QStringLiteral("openpyxl"));
        // With openpyxl available, a workbook from an outside writer is used; otherwise
        // libxlsxwriter writes the same cells and formats.
        if (!python.isEmpty()) {
            QVERIFY(import_fixtures::run_python(python, QStringLiteral(R"PY(
import datetime, sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["Nr", "Zeitpunkt", "Tag"])
for i in (1, 2):
    ws.append([i, datetime.datetime(2021, 1, i, 0, 0, 0), datetime.date(2021, 1, i)])
    ws.cell(row=i + 1, column=2).number_format = "yyyy-mm-dd hh:mm:ss"
wb.save(sys.argv[1])
)PY"), {book}));
        } else {
            lxw_workbook* wb = workbook_new(book.toUtf8().constData());
            lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
            lxw_format* stamp = workbook_add_format(wb);
            format_set_num_format(stamp, "yyyy-mm-dd hh:mm:ss");
            lxw_format* day = workbook_add_format(wb);
            format_set_num_format(day, "yyyy-mm-dd");
            const char* head[] = {"Nr", "Zeitpunkt", "Tag"};
            for (lxw_col_t c = 0; c < 3; ++c) worksheet_write_string(ws, 0, c, head[c], nullptr);
            for (int i = 1; i <= 2; ++i) {
                // Midnight times: the stamp cell must keep 00:00:00 although its time part is
                // zero.
                lxw_datetime dt{2021, 1, i, 0, 0, 0};
                worksheet_write_number(ws, lxw_row_t(i), 0, i, nullptr);
                worksheet_write_datetime(ws, lxw_row_t(i), 1, &dt, stamp);
                worksheet_write_datetime(ws, lxw_row_t(i), 2, &dt, day);
            }
            QCOMPARE(workbook_close(wb), LXW_NO_ERROR);
        }
        // Zeitpunkt, whose format shows a time, keeps the time; Tag, formatted as a date only,
        // stays a date.
        const Values expected = {{1, "2021-01-01 00:00:00", "2021-01-01"}, {2, "2021-01-02 00:00:00", "2021-01-02"}};
        // Checks the detected types, imports without an added key, and compares the rows. A
        // failing QCOMPARE inside the lambda returns only from the lambda, which is why the caller
        // checks currentTestFailed.
        const auto import_as = [&](const QString& path, const QString& table) {
            DataImporter importer(*_db);
            const ColumnTypes types = importer.detect_types(importer.read_preview(path));
            QCOMPARE(types, (ColumnTypes{{QStringLiteral("Nr"), QStringLiteral("INTEGER")},
                                         {QStringLiteral("Zeitpunkt"), QStringLiteral("DATE")},
                                         {QStringLiteral("Tag"), QStringLiteral("DATE")}}));
            ImportConfig c = config(path, table, types);
            c.pk_autoincrement = false;
            const ImportResult r = importer.import_data(c);
            QVERIFY2(r.success, qPrintable(r.message));
            QCOMPARE(rows_of(*_db, QStringLiteral("SELECT Nr, Zeitpunkt, Tag FROM %1 ORDER BY Nr").arg(table)), expected);
        };
        import_as(book, QStringLiteral("Rechnungen"));
        // Stops here if the first import already failed, so the export below does not run on a
        // missing table.
        if (QTest::currentTestFailed()) return;
        // An equality test in SQL shows that the stored text is exactly '2021-01-01 00:00:00', not
        // merely a value that displays the same.
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT count(*) FROM Rechnungen WHERE Zeitpunkt = '2021-01-01 00:00:00'")),
                 SqlValue(1));

        const QString exported = _db.path(QStringLiteral("export.xlsx"));
        const ExportRows rows = table_rows_for_export(*_db, QStringLiteral("Rechnungen"));
        // The XLSX export must write the cells so that reading them back gives the same types and
        // values again.
        export_xlsx(rows.columns, rows.rows, exported);
        import_as(exported, QStringLiteral("Zurueck"));
    }

    void key_column_of_the_file()
    {
        const QString path = write(QStringLiteral("p.csv"), "nr;name\n5;a\n5;b\n");
        // Only nr is typed; name gets TEXT, as the expected schema shows.
        ImportConfig c = config(path, QStringLiteral("P"), {{QStringLiteral("nr"), QStringLiteral("INTEGER")}});
        c.pk_autoincrement = false;
        // The file's column becomes the key, without AUTOINCREMENT, so the second row's repeated 5
        // is rejected.
        c.pk_column = QStringLiteral("nr");
        const ImportResult r = import(c);
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'P'")).to_text(),
                 QStringLiteral("CREATE TABLE \"P\" (\"nr\" INTEGER PRIMARY KEY, \"name\" TEXT)"));
        QCOMPARE(r.rows_imported, 1);
        QCOMPARE(r.rows_failed, 1);
    }

    // A workbook of the most columns a sheet holds, a header row and a row of numbers.
    static QByteArray widest_workbook()
    {
        // The temporary folder is removed when the function returns, so the workbook is read into
        // memory first; an empty array signals a failure.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("breit.xlsx"));
        lxw_workbook* book = workbook_new(path.toUtf8().constData());
        lxw_worksheet* sheet = workbook_add_worksheet(book, "Breit");
        // Writes a header and a number in each of the 16384 columns an XLSX sheet can have.
        for (lxw_col_t c = 0; c < 16384; ++c) {
            worksheet_write_string(sheet, 0, c, ("s" + QByteArray::number(c)).constData(), nullptr);
            worksheet_write_number(sheet, 1, c, c, nullptr);
        }
        if (workbook_close(book) != LXW_NO_ERROR) return QByteArray();
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // As many columns as SQLite holds: the file's own 2000 without the added key, 1999 with it.
    void widest_files_fit_data()
    {
        // SQLite's default limit is 2000 columns, so exactly 2000 fit: 2000 from the file, or 1999
        // together with the added id.
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("key");
        QTest::newRow("2000 without the key") << 2000 << false;
        QTest::newRow("1999 and the key") << 1999 << true;
    }
    void widest_files_fit()
    {
        QFETCH(int, columns);
        QFETCH(bool, key);
        QByteArray names, values;
        for (int c = 0; c < columns; ++c) {
            // Builds the header c0;c1;…, and a matching data row 0;1;….
            names += (c ? ";c" : "c") + QByteArray::number(c);
            values += (c ? ";" : "") + QByteArray::number(c);
        }
        ImportConfig c = config(write(QStringLiteral("breit.csv"), names + '\n' + values + '\n'), QStringLiteral("Breit"));
        c.pk_autoincrement = key;
        const ImportResult r = import(c);
        QVERIFY2(r.success, qPrintable(r.message));
        // The table has 2000 columns in both cases: 2000 from the file, or 1999 plus id.
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT count(*) FROM pragma_table_info('Breit')")), SqlValue(2000));
    }

    void refusals_write_nothing_data()
    {
        // Each row gives the file's bytes, its suffix (empty means no file is written), the target
        // table, if_exists, one changed setting, and the start of the expected refusal.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("option");  // a changed setting, "name=value"
        QTest::addColumn<QString>("message");
        // The 1,5 in column a has a decimal comma, so forcing a to INTEGER has to fail.
        const QByteArray ok("a;b\n1;x\n1,5;y\n");
        QTest::newRow("decimals in an INTEGER column")
            << ok << ".csv" << "Neu" << "fail" << "type=INTEGER"
            << "Spalte 'a' kann nicht als INTEGER importiert werden.\n\nWas bedeutet das?";
        QTest::newRow("no name") << ok << ".csv" << "   " << "fail" << "" << "Kein Tabellenname angegeben.";
        QTest::newRow("table exists") << ok << ".csv" << "Alt" << "fail" << ""
                                      << "Tabelle \"Alt\" existiert bereits. Wählen Sie 'Anfügen' oder einen anderen Namen.";
        // Alt exists, so a name that differs only in case is taken as well.
        QTest::newRow("table exists in another case") << ok << ".csv" << "ALT" << "fail" << ""
                                                      << "Der Name „ALT“ ist bereits vergeben: Es existiert bereits eine Tabelle";
        // The slot creates the view as Sicht, so the lower-case sicht collides with it.
        QTest::newRow("a view") << ok << ".csv" << "sicht" << "fail" << ""
                                << "Der Name „sicht“ ist bereits vergeben: Es existiert bereits eine Ansicht";
        QTest::newRow("a saved query") << ok << ".csv" << "Umsatz" << "fail" << ""
                                       << "Der Name „Umsatz“ ist bereits vergeben: Es existiert bereits eine gespeicherte Abfrage";
        QTest::newRow("an internal name") << ok << ".csv" << "__vantora_x" << "fail" << ""
                                          << "Namen, die mit „__vantora_“, „__view_“ oder „sqlite_“ beginnen";
        QTest::newRow("append to a missing table") << ok << ".csv" << "Fehlt" << "append" << ""
                                                   << "Die Zieltabelle 'Fehlt' existiert nicht.";
        // The file's columns a and b do not match Alt's a and z.
        QTest::newRow("append, columns do not fit") << ok << ".csv" << "Alt" << "append" << ""
                                                    << "Die Datei passt nicht zur Tabelle 'Alt'.";
        // Neither chosen column exists in the file. When one of them does exist, the import goes
        // ahead, as deselected_columns_with_data shows.
        QTest::newRow("none of the chosen columns") << ok << ".csv" << "Neu" << "fail" << "selected=x|y"
                                                    << "Keine der ausgewählten Spalten kommt in der Datei vor.\n\n"
                                                       "Fehlende Spalten:\nx, y\n";
        // A type that contains SQL text is refused as unknown; the expected message gives it in
        // capitals, and the checks at the end show that Alt and the schema were left alone.
        QTest::newRow("an unknown type") << ok << ".csv" << "Neu" << "fail" << "type=TEXT); DROP TABLE Alt; --"
                                         << "Unbekannter Datentyp 'TEXT); DROP TABLE ALT; --' für die Spalte 'a'.";
        QTest::newRow("two-character delimiter") << ok << ".csv" << "Neu" << "fail" << "separator=;;"
                                                 << "Das Trennzeichen muss genau ein Zeichen sein, nicht ';;'.";
        QTest::newRow("unknown encoding") << ok << ".csv" << "Neu" << "fail" << "encoding=ebcdic-de"
                                          << "Unbekannte Zeichenkodierung: 'ebcdic-de'";
        // Eight header bytes and 512 zero bytes under the .xls suffix must get the old-format
        // refusal rather than a read error.
        QTest::newRow("old workbook format") << QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(512, '\0') << ".xls"
                                             << "Neu" << "fail" << "" << "Das alte Excel-Format (.xls) wird nicht unterstützt.";
        QTest::newRow("text named like a workbook") << ok << ".xlsx" << "Neu" << "fail" << ""
                                                    << "Die Datei ist keine Excel-Arbeitsmappe im Format .xlsx.";
        // The empty suffix makes the slot use a path that was never written.
        QTest::newRow("missing file") << QByteArray() << "" << "Neu" << "fail" << "" << "Datei nicht gefunden: ";
        QByteArray wide;
        // 10000 fields in the first line exceed the 2000 fields the reader accepts at most.
        for (int c = 0; c < 10000; ++c) wide += (c ? ";c" : "c") + QByteArray::number(c);
        QTest::newRow("10,000 columns") << wide + '\n' + wide + '\n' << ".csv" << "Neu" << "fail" << ""
                                        << "Die erste Zeile der Datei hat mehr als 2000 Felder. Kalvento liest höchstens 2000 Spalten";
        // Cutting the text before ;c2000 leaves c0 … c1999, which is 2000 columns: one too many
        // once the key is added.
        wide.truncate(wide.indexOf(";c2000"));
        const QString with_key = QStringLiteral("; eine SQLite-Tabelle kann höchstens 2000 Spalten haben, und eine davon ist "
                                                "die Schlüsselspalte „id“, die der Import hinzufügt: Aus der Datei passen "
                                                "höchstens 1999 Spalten hinein.");
        QTest::newRow("2,000 columns and the key") << wide + '\n' + wide + '\n' << ".csv" << "Neu" << "fail" << ""
                                                   << "Die Datei hat 2000 Spalten" + with_key;
        QStringList chosen;
        // Choosing 2000 of the workbook's columns still leaves no room for the added key.
        for (int c = 0; c < 2000; ++c) chosen.append(QStringLiteral("s%1").arg(c));
        QTest::newRow("2,000 chosen columns and the key") << widest_workbook() << ".xlsx" << "Neu" << "fail"
                                                          << "selected=" + chosen.join(u'|')
                                                          << "Gewählt sind 2000 der 16384 Spalten der Datei" + with_key;
        QTest::newRow("16,384 columns of a workbook") << widest_workbook() << ".xlsx" << "Neu" << "fail" << ""
                                                      << "Die Datei hat 16384 Spalten" + with_key;
        // Without the key, the 16384 columns are still more than 2000.
        QTest::newRow("16,384 columns without the key") << widest_workbook() << ".xlsx" << "Neu" << "fail" << "no-key"
                                                        << "Die Datei hat 16384 Spalten; eine SQLite-Tabelle kann höchstens "
                                                           "2000 Spalten haben. Wählen Sie in Schritt 3 weniger Spalten aus.";
        // An empty file without the key leaves no column at all. With the key, the same file gives
        // a table holding only id, as empty_and_header_only_files shows.
        QTest::newRow("no columns and no key") << QByteArray() << ".csv" << "Neu" << "fail" << "no-key"
                                               << "Die Datei enthält keine Spalten, die importiert werden könnten.";
    }
    void refusals_write_nothing()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, suffix);
        QFETCH(QString, table);
        QFETCH(QString, mode);
        QFETCH(QString, option);
        QFETCH(QString, message);
        // Sets up the names the data rows collide with: table Alt, view Sicht and the saved query
        // Umsatz.
        test_db::run_sql(*_db, {QStringLiteral("CREATE TABLE Alt (a INTEGER, z TEXT)"),
                                QStringLiteral("CREATE VIEW Sicht AS SELECT 1")});
        _db->metadata().save_query(QStringLiteral("Umsatz"), QStringLiteral("SELECT * FROM Alt"));
        _db->commit();
        // The schema before the import; a refusal must leave it word for word the same.
        const QString before = schema_of(*_db);

        const QString path = suffix.isEmpty() ? _db.path(QStringLiteral("fehlt.csv"))
                                              : write(QStringLiteral("datei") + suffix, file);
        ImportConfig c = config(path, table);
        c.if_exists = mode;
        // section(1) keeps everything after the first '=', so the type text containing "DROP
        // TABLE" and the long list of chosen columns arrive in full.
        const QString key = option.section(u'=', 0, 0), value = option.section(u'=', 1);
        if (key == QLatin1String("type")) c.column_types = {{QStringLiteral("a"), value}};
        if (key == QLatin1String("selected")) c.selected_columns = value.split(u'|');
        if (key == QLatin1String("separator")) c.separator = value;
        if (key == QLatin1String("encoding")) c.encoding = value;
        // no-key only turns off the added id column.
        if (key == QLatin1String("no-key")) c.pk_autoincrement = false;
        const ImportResult r = import(c);
        QVERIFY(!r.success);
        QVERIFY2(r.message.startsWith(message), qPrintable(r.message));
        QCOMPARE(r.rows_imported, 0);
        QCOMPARE(schema_of(*_db), before);
        // Alt stays empty, so even the append refusals inserted no row.
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT count(*) FROM Alt")), SqlValue(0));
    }

    // Bytes that are no text at all: imported as something or refused, never a crash.
    void binary_file_as_csv()
    {
        QByteArray binary;
        // quint32 arithmetic wraps modulo 2^32, so this fixed-seed sequence gives the same 200000
        // bytes on every run.
        quint32 x = 7;
        for (int i = 0; i < 200000; ++i) {
            x = x * 1103515245 + 12345;
            // Takes bits 16 … 23 of each state as the next byte.
            binary += char(x >> 16);
        }
        const ImportResult r = import(config(write(QStringLiteral("bin.csv"), binary), QStringLiteral("Bin")));
        // Both outcomes are accepted, as long as a refusal comes with a message.
        QVERIFY2(r.success || !r.message.isEmpty(), qPrintable(r.message));
        // Whatever happened, no transaction may be left open on the connection.
        QVERIFY(!_db->in_transaction());
    }

    void appended_rows_all_rejected()
    {
        // The UNIQUE column already holds 1 and 2, so both appended rows collide.
        test_db::run_sql(*_db, {QStringLiteral("CREATE TABLE U (n INTEGER UNIQUE, t TEXT)"),
                                QStringLiteral("INSERT INTO U VALUES (1, 'alt'), (2, 'alt')")});
        const QString path = write(QStringLiteral("u.csv"), "n;t\n1;x\n2;y\n");
        ImportConfig c = config(path, QStringLiteral("U"), {{QStringLiteral("n"), QStringLiteral("INTEGER")}});
        c.if_exists = QStringLiteral("append");
        const ImportResult r = import(c);
        // Rejecting every row is still a success, with a count of 0 and two entries in the error
        // table.
        QVERIFY(r.success);
        QCOMPARE(r.rows_imported, 0);
        QCOMPARE(r.rows_failed, 2);
        QVERIFY(r.message.startsWith(QStringLiteral("0 Datensätze erfolgreich importiert. 2 Zeile(n)")));
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT count(*) FROM __importfehler_U")), SqlValue(2));
    }

    void error_table_replaced_only_by_new_entries()
    {
        test_db::run_sql(*_db, {QStringLiteral("CREATE TABLE U (n INTEGER UNIQUE)")});
        // Of the three 1s, the first goes in and the next two collide, so the first error table
        // holds two entries.
        ImportConfig c = config(write(QStringLiteral("a.csv"), "n\n1\n1\n1\n"), QStringLiteral("U"));
        c.if_exists = QStringLiteral("append");
        QCOMPARE(import(c).rows_failed, 2);
        c.file_path = write(QStringLiteral("b.csv"), "n\n1\n");
        // A new failure replaces the error table: it now holds only this import's single entry.
        QCOMPARE(import(c).rows_failed, 1);
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT count(*) FROM __importfehler_U")), SqlValue(1));
        c.file_path = write(QStringLiteral("c.csv"), "n\n9\n");
        // An import without failures names no error table and leaves the existing one with its one
        // entry.
        const ImportResult clean = import(c);
        QCOMPARE(clean.error_table, QString());
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT count(*) FROM __importfehler_U")), SqlValue(1));
    }

    void rows_numbered_without_header()
    {
        test_db::run_sql(*_db, {QStringLiteral("CREATE TABLE U (Spalte_1 INTEGER UNIQUE)"),
                                QStringLiteral("INSERT INTO U VALUES (5)")});
        ImportConfig c = config(write(QStringLiteral("h.csv"), "5\n6\n"), QStringLiteral("U"));
        c.header_row = false;
        c.if_exists = QStringLiteral("append");
        const ImportResult r = import(c);
        QCOMPARE(r.errors.size(), size_t(1));
        QCOMPARE(r.errors[0].Zeile, 1);
    }

    void empty_and_header_only_files()
    {
        // An empty file still creates a table, holding only the added id.
        QVERIFY(import(config(write(QStringLiteral("leer.csv"), ""), QStringLiteral("Leer"))).success);
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'Leer'")).to_text(),
                 QStringLiteral("CREATE TABLE \"Leer\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT)"));
        const ImportResult r = import(config(write(QStringLiteral("kopf.csv"), "a;b\n"), QStringLiteral("Kopf")));
        QVERIFY(r.success);
        QCOMPARE(r.rows_total, 0);
        QCOMPARE(r.message, QStringLiteral("0 Datensätze erfolgreich importiert."));
        // The header-only file gives id, a and b, so three columns and no rows.
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT count(*) FROM pragma_table_info('Kopf')")), SqlValue(3));
    }

    void deselected_columns_with_data()
    {
        const QString path = write(QStringLiteral("s.csv"), "a;b;c\n1;x;\n2;;z\n3;;\n");
        ImportConfig c = config(path, QStringLiteral("S"));
        // The missing name "fehlt" is allowed, because "a" exists in the file.
        c.selected_columns = QStringList{QStringLiteral("a"), QStringLiteral("fehlt")};
        ImportResult r = import(c);
        QVERIFY(r.success);
        QCOMPARE(r.rows_imported, 3);
        // Two rows had data in columns that were not imported; they are noted in the error table
        // although all three rows went in.
        QCOMPARE(r.rows_failed, 2);
        QCOMPARE(r.error_table, QStringLiteral("__importfehler_S"));
        // Noted rows only: the summary mentions no rejected row.
        QCOMPARE(r.message, QStringLiteral("3 Datensätze erfolgreich importiert."));
        QCOMPARE(rows_of(*_db, QStringLiteral("SELECT Zeile, Fehler, Daten FROM __importfehler_S")),
                 (Values{{2, IGNORED_COLUMN_MESSAGE, "{'b': 'x'}"}, {3, IGNORED_COLUMN_MESSAGE, "{'c': 'z'}"}}));
        // Only id and a become columns.
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT count(*) FROM pragma_table_info('S')")), SqlValue(2));

        c.target_table = QStringLiteral("S2");
        // With the check off nothing is noted, and no error table is created.
        c.check_ignored_columns = false;
        r = import(c);
        QCOMPARE(r.rows_failed, 0);
        QVERIFY(!_db->table_exists(QStringLiteral("__importfehler_S2")));
    }

    // Names with quotes and dots go through quoting only, never the saved-query rewrite.
    void names_are_quoted_not_rewritten()
    {
        // A saved query named q exists, so a name like "q".x could be mistaken for a reference to
        // it.
        _db->metadata().save_query(QStringLiteral("q"), QStringLiteral("SELECT 1 AS x"));
        const QString path = write(QStringLiteral("n.csv"), "\"q\".x;Wert \"1\"\n1;2\n");
        const ImportResult r = import(config(path, QStringLiteral("Tab \"q\".x")));
        QVERIFY2(r.success, qPrintable(r.message));
        // Inside the double-quoted name each embedded quote is doubled. With no types given, both
        // values are stored as text.
        QCOMPARE(rows_of(*_db, QStringLiteral("SELECT * FROM \"Tab \"\"q\"\".x\"")), (Values{{1, "1", "2"}}));
        // Column names are cleaned up: the quotes are dropped and the dot and the space become
        // underscores, giving q_x and Wert_1.
        QCOMPARE(_db->fetch_one(QStringLiteral("SELECT * FROM \"Tab \"\"q\"\".x\""))->columns(),
                 (QStringList{QStringLiteral("id"), QStringLiteral("q_x"), QStringLiteral("Wert_1")}));
    }

    // A failure of the transaction itself (SQLite rolling back on its own, a failing
    // commit) rolls this import's rows back and is no success.
    void transaction_failures_roll_back()
    {
        // The trigger raises ROLLBACK when n = 3, which ends the whole transaction. C's foreign
        // key is deferred, so it is only checked at commit, and P stays empty.
        test_db::run_sql(*_db, {QStringLiteral("CREATE TABLE T (n INTEGER)"), QStringLiteral("INSERT INTO T VALUES (0)"),
                                QStringLiteral("CREATE TRIGGER stop BEFORE INSERT ON T WHEN NEW.n = 3 BEGIN "
                                               "SELECT RAISE(ROLLBACK, 'abgebrochen durch Trigger'); END"),
                                QStringLiteral("CREATE TABLE P (id INTEGER PRIMARY KEY)"),
                                QStringLiteral("CREATE TABLE C (p INTEGER REFERENCES P(id) DEFERRABLE INITIALLY DEFERRED)")});
        ImportConfig c = config(write(QStringLiteral("t.csv"), "n\n1\n2\n3\n4\n"), QStringLiteral("T"));
        c.if_exists = QStringLiteral("append");
        // message_of returns the message of what import() throws, so this failure arrives as an
        // exception, not as a refused result.
        QString message = test_db::message_of([&] { import(c); });
        QVERIFY2(message.startsWith(QStringLiteral("Der Import wurde abgebrochen; keine Zeile dieses Imports wurde "
                                                   "gespeichert.")),
                 qPrintable(message));
        QVERIFY(message.contains(QStringLiteral("abgebrochen durch Trigger")));
        // The rows 1 and 2 inserted before the trigger fired are gone; only the old row 0 remains.
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT count(*) FROM T")), SqlValue(1));
        QVERIFY(!_db->in_transaction());

        // Both rows point at P ids that do not exist; the deferred check then makes the commit
        // itself fail.
        ImportConfig fk = config(write(QStringLiteral("c.csv"), "p\n1\n2\n"), QStringLiteral("C"));
        fk.if_exists = QStringLiteral("append");
        message = test_db::message_of([&] { import(fk); });
        QVERIFY2(message.contains(QStringLiteral("FOREIGN KEY constraint failed")), qPrintable(message));
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT count(*) FROM C")), SqlValue(0));
        QVERIFY(!_db->in_transaction());
    }

    // Values that their column's type cannot take go in as NULL, and the result names them:
    // the first ten (by column in the order of the types, then by row) and how many.
    void values_set_to_null_are_named()
    {
        QByteArray bytes = "Alter;Preis;Tag;Name\n30;1,5;07.06.2024;Anna\nabc;" + QByteArray(70, 'x')
                           + ";kein Datum;Ben\n;2;;Cara\n";
        // Twelve rows with ? in Alter push the count beyond the ten values that are named.
        for (int i = 0; i < 12; ++i) bytes += "?;3;01.01.2000;x\n";
        ImportConfig c = config(write(QStringLiteral("null.csv"), bytes), QStringLiteral("N"),
                                {{QStringLiteral("Preis"), QStringLiteral("REAL")},
                                 {QStringLiteral("Tag"), QStringLiteral("DATE")},
                                 {QStringLiteral("Alter"), QStringLiteral("INTEGER")}});
        c.decimal_sep = QStringLiteral(",");
        c.date_format = QStringLiteral("%d.%m.%Y");
        const ImportResult r = import(c);
        QVERIFY2(r.success, qPrintable(r.message));
        QCOMPARE(r.rows_failed, 0);
        // All 15 are counted, but only the first ten are listed.
        QCOMPARE(r.nulled_count, 15);
        QCOMPARE(r.nulled_values.size(), size_t(10));
        const auto shown = [](const NulledValue& v) {
            return QStringLiteral("%1 %2 %3 %4").arg(v.column, v.type, QString::number(v.row), v.value);
        };
        // The list follows the order of the types (Preis, Tag, Alter), then the row. A long value
        // is cut to 60 characters followed by an ellipsis.
        QCOMPARE(shown(r.nulled_values[0]), "Preis REAL 3 '" + QString(60, u'x') + "…'");
        QCOMPARE(shown(r.nulled_values[1]), QStringLiteral("Tag DATE 3 'kein Datum'"));
        QCOMPARE(shown(r.nulled_values[2]), QStringLiteral("Alter INTEGER 3 'abc'"));
        QCOMPARE(shown(r.nulled_values[3]), QStringLiteral("Alter INTEGER 5 '?'"));
        QCOMPARE(shown(r.nulled_values[9]), QStringLiteral("Alter INTEGER 11 '?'"));
        QCOMPARE(rows_of(*_db, QStringLiteral("SELECT \"Alter\", Preis, Tag FROM N WHERE id <= 3")),
                 (Values{{30, 1.5, "2024-06-07"}, {nullptr, nullptr, nullptr}, {nullptr, 2.0, nullptr}}));

        // Nothing lost, nothing named.
        const ImportResult clean = import(config(write(QStringLiteral("ok.csv"), "Alter\n1\n\n2\n"), QStringLiteral("OK"),
                                                 {{QStringLiteral("Alter"), QStringLiteral("INTEGER")}}));
        QCOMPARE(clean.nulled_count, 0);
        QVERIFY(clean.nulled_values.empty());
    }

    // A value longer than the connection allows is never stored as NULL: its row goes to
    // the error table with a German reason, and the other rows go in.
    void values_over_the_length_limit_are_rejected_data()
    {
        QTest::addColumn<QByteArray>("second_row");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("daten");
        // 2500 bytes exceed the limit of 2000 on their own. Two values of 1200 bytes each fit
        // alone but not together in one row.
        const QByteArray long_text(2500, 'x');
        const QByteArray half(1200, 'y');
        // The importer's own message names the column and both sizes; in Daten the id is 2 and the
        // long value is cut to 400 characters followed by its full length.
        QTest::newRow("one value")
            << QByteArray("Ben;" + long_text) << "Der Wert in Spalte 'Notiz' ist zu lang für die Datenbank: 2500 Bytes, "
                                                 "erlaubt sind höchstens 2000 Bytes. Die Zeile wurde nicht importiert."
            << "{'id': 2, 'Name': 'Ben', 'Notiz': '" + QString(400, u'x') + " … (gekürzt, 2500 Bytes)'}";
        // Here only SQLite notices the size, so the reason is its error in German followed by the
        // original text.
        QTest::newRow("whole row") << QByteArray(half + ";" + half)
                                   << "Der Wert ist zu groß: Ein Text oder BLOB ist länger, als die Datenbank erlaubt\n"
                                      "(Original: string or blob too big)"
                                   << "{'id': 2, 'Name': '" + QString(400, u'y') + " … (gekürzt, 1200 Bytes)', 'Notiz': '"
                                          + QString(400, u'y') + " … (gekürzt, 1200 Bytes)'}";
    }
    void values_over_the_length_limit_are_rejected()
    {
        QFETCH(QByteArray, second_row);
        QFETCH(QString, reason);
        QFETCH(QString, daten);
        // Lowers SQLite's length limit for strings, blobs and rows to 2000 bytes on this
        // connection only.
        sqlite3_limit(_db->raw_connection(), SQLITE_LIMIT_LENGTH, 2000);
        const QString path = write(QStringLiteral("lang.csv"), "Name;Notiz\nAnna;kurz\n" + second_row + "\nCara;\n");
        const ImportResult r = import(config(path, QStringLiteral("L")));
        QVERIFY2(r.success, qPrintable(r.message));
        QCOMPARE(r.rows_imported, 2);
        QCOMPARE(r.rows_failed, 1);
        QCOMPARE(r.message, QStringLiteral("2 Datensätze erfolgreich importiert. 1 Zeile(n) konnten nicht "
                                           "importiert werden. Details in der Fehlertabelle '__importfehler_L'."));
        // The rejected row used up id 2, so Cara gets id 3; her empty Notiz is NULL.
        QCOMPARE(rows_of(*_db, QStringLiteral("SELECT id, Name, Notiz FROM L")),
                 (Values{{1, "Anna", "kurz"}, {3, "Cara", nullptr}}));
        QCOMPARE(rows_of(*_db, QStringLiteral("SELECT Zeile, Fehler, Daten FROM __importfehler_L")),
                 (Values{{3, reason, daten}}));
    }

    // A new table exists only together with its rows: a full disk or a stop while the rows
    // go in leaves no table behind (nor does a kill: others never see the table before the
    // commit), and the same import can be run again.
    void failed_new_table_import_leaves_no_table_data()
    {
        QTest::addColumn<bool>("disk_full");
        QTest::newRow("disk full") << true;
        QTest::newRow("stopped") << false;
    }
    void failed_new_table_import_leaves_no_table()
    {
        QFETCH(bool, disk_full);
        QByteArray bytes("n;text\n");
        // 40000 rows of about 66 bytes each, so the inserts have to write far more pages than the
        // cap below allows.
        for (int i = 0; i < 40000; ++i) bytes += QByteArray::number(i) + ";" + QByteArray(60, 'a' + char(i % 26)) + "\n";
        const ImportConfig c = config(write(QStringLiteral("neu.csv"), bytes), QStringLiteral("Neu"));
        const QString schema_before = schema_of(*_db);
        const int pages = test_db::scalar(*_db, QStringLiteral("PRAGMA page_count")).to_int();
        // Allows only eight more pages, so the inserts run out of room partway through.
        if (disk_full) test_db::run_sql(*_db, {QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 8)});

        std::optional<bool> seen_outside;
        // In the stop case, the first Inserting call opens a second read-only connection and asks
        // whether Neu is visible there. It then throws, and the exception leaves import_data.
        const auto progress = [&](ImportStage stage, qint64, qint64) {
            if (stage != ImportStage::Inserting || disk_full || seen_outside) return;
            sqlite3* other = nullptr;
            sqlite3_open_v2(_db->filepath().toUtf8().constData(), &other, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(other, "SELECT count(*) FROM sqlite_master WHERE name = 'Neu'", -1, &stmt, nullptr);
            // Records whether the uncommitted table is visible to another connection; it must not
            // be.
            seen_outside = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) > 0;
            sqlite3_finalize(stmt);
            sqlite3_close_v2(other);
            throw std::runtime_error("stopped");
        };
        QString message;
        try {
            DataImporter(*_db).import_data(c, progress);
        } catch (const DatabaseError& e) {
            message = e.message();
        } catch (const std::runtime_error& e) {
            message = QString::fromUtf8(e.what());
        }
        if (disk_full) {
            QVERIFY2(message.startsWith(QStringLiteral("Der Import wurde abgebrochen")), qPrintable(message));
        } else {
            QCOMPARE(message, QStringLiteral("stopped"));
            // seen_outside holding false shows the check ran and that another connection saw no
            // table before the commit.
            QCOMPARE(seen_outside, std::optional<bool>(false));
        }
        QVERIFY(!_db->in_transaction());
        QVERIFY(!_db->table_exists(QStringLiteral("Neu")));
        QCOMPARE(schema_of(*_db), schema_before);

        // Lifts the page cap again so the same import can be repeated.
        if (disk_full) test_db::run_sql(*_db, {QStringLiteral("PRAGMA max_page_count = 1073741823")});
        const ImportResult again = import(c);
        QVERIFY2(again.success, qPrintable(again.message));
        // The repeat stores all 40000 rows, so the failed attempt left nothing in the way.
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT count(*) FROM Neu")), SqlValue(40000));
    }

    // The same import read in chunks of a few rows and read whole leaves the same: a
    // refusal in a late chunk rolls back all that earlier chunks wrote (no table, no rows,
    // no error table, the same message); the DATE rule and the error table hold across
    // chunk borders.
    void chunked_import_equals_whole_import_data()
    {
        QTest::addColumn<QByteArray>("file");
        // "taken" creates Ziel but keeps the default if_exists; "datekey" makes tag the key
        // without an added id.
        QTest::addColumn<QString>("mode");   // "new", "append", "reimport"
        QTest::addColumn<QString>("types");  // "name=TYPE,…"
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("expect");  // "ok" or the start of the refusal

        // Rows numbered 2…; `late` replaces the values of row `at`.
        const auto rows = [](int n, const std::function<QByteArray(int)>& row) {
            QByteArray b("nr;menge;preis;tag;notiz\n");
            for (int i = 1; i <= n; ++i) b += row(i) + '\n';
            return b;
        };
        // Row i is i, 3i, i,5 and a day of 1 + i % 28 in June 2024, with x as text except in
        // multiples of 7: i = 10 gives 10;30;10,5;11.06.2024;x.
        const auto plain = [](int i) {
            return QByteArray::number(i) + ';' + QByteArray::number(i * 3) + ';' + QByteArray::number(i) + ",5;"
                   + QByteArray::number(1 + i % 28) + ".06.2024;" + (i % 7 ? QByteArray("x") : QByteArray());
        };
        const QString all = "nr=INTEGER,menge=INTEGER,preis=REAL,tag=DATE";
        QTest::newRow("fraction in a late chunk, new table")
            << rows(300, [&](int i) { return i == 280 ? QByteArray("280;2,5;1;01.01.2024;y") : plain(i); }) << "new" << all
            << "" << "Spalte 'menge' kann nicht als INTEGER importiert werden.";
        // The chosen columns leave out notiz, so earlier chunks also note rows in the error table,
        // and these notes have to be rolled back as well.
        QTest::newRow("fraction in a late chunk, with noted rows")
            << rows(300, [&](int i) { return i == 290 ? QByteArray("290;2,5;1;01.01.2024;y") : plain(i); }) << "new" << all
            << "nr,menge,preis,tag" << "Spalte 'menge'";
        QTest::newRow("fraction in a late chunk, appended")
            << rows(300, [&](int i) { return i == 250 ? QByteArray("2,5;1;1;01.01.2024;y") : plain(i); }) << "append" << all << "" << "Spalte 'nr'";
        // Emptying the target before the refusal must not take effect: Ziel keeps its old row.
        QTest::newRow("fraction in a late chunk, re-import keeps the old rows")
            << rows(300, [&](int i) { return i == 299 ? QByteArray("299;0,1;1;01.01.2024;y") : plain(i); }) << "reimport"
            << all << "" << "Spalte 'menge'";
        // The first INTEGER column of the types names the refusal, whichever chunk shows it first.
        QTest::newRow("the first column of the types is explained")
            << rows(300, [&](int i) {
                   // menge breaks early (row 40) and nr late (row 270). nr comes first in the
                   // types, so it is named in both runs.
                   return i == 40 ? QByteArray("40;1,5;1;01.01.2024;y") : i == 270 ? QByteArray("2,5;3;1;01.01.2024;y") : plain(i);
               })
            << "new" << "nr=INTEGER,menge=INTEGER" << "" << "Spalte 'nr'";
        // Ziel already exists, yet the expected refusal names the fraction in menge, not the taken
        // name.
        QTest::newRow("a taken name and a late fraction")
            << rows(300, [&](int i) { return i == 260 ? QByteArray("260;2,5;1;01.01.2024;y") : plain(i); }) << "taken"
            << all << "" << "Spalte 'menge'";
        // The open quote in row 280 must have the same effect in both runs, and the import still
        // succeeds.
        QTest::newRow("an unclosed quote in a late chunk")
            << rows(300, [&](int i) { return i == 280 ? QByteArray("280;1;1;01.01.2024;\"offen") : plain(i); }) << "new"
            << all << "" << "ok";
        QTest::newRow("times from a late chunk on, new table")
            << rows(300, [&](int i) { return i == 200 ? QByteArray("200;1;1;01.01.2024 10:30:00;y") : plain(i); }) << "new"
            << all << "" << "ok";
        // Ziel's CHECK requires 19 characters in tag, so dates from earlier chunks only fit if
        // they also receive the time.
        QTest::newRow("times from a late chunk on, appended")
            << rows(300, [&](int i) { return i == 200 ? QByteArray("200;1;1;01.01.2024 10:30:00;y") : plain(i); })
            << "append" << all << "" << "ok";
        QTest::newRow("times, rejected and noted rows across chunks")
            << rows(300, [&](int i) {
                   // A whole number beyond 64 bits rejects its row.
                   const QByteArray p = plain(i);
                   // Row 250 uses an ISO time with T; every 40th row starts with a number beyond
                   // 64 bits, so that row is rejected.
                   return i == 250 ? QByteArray("250;1;1;2024-01-01T08:00:00;y")
                                   : i % 40 == 0 ? "123456789012345678901234" + p.mid(p.indexOf(';')) : p;
               })
            << "new" << "nr=INTEGER,menge=INTEGER,preis=REAL,tag=DATE" << "nr,menge,preis,tag" << "ok";
        // The year is 2010 + i % 80 and the day 1 + i % 28; since lcm(28, 80) = 560 > 300, the 300
        // keys are unique and must stay unique once row 290 brings a time.
        QTest::newRow("DATE key, times late")
            << rows(300, [&](int i) { return i == 290 ? QByteArray("290;1;1;01.01.2024 10:30:00;y") : plain(i).replace(".06.2024", ".06.20" + QByteArray::number(10 + i % 80)); })
            << "datekey" << "nr=INTEGER,tag=DATE" << "" << "ok";
    }
    void chunked_import_equals_whole_import()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, mode);
        QFETCH(QString, types);
        QFETCH(QString, selected);
        QFETCH(QString, expect);
        const QString path = write(QStringLiteral("chunks.csv"), file);
        ImportConfig c = config(path, QStringLiteral("Ziel"));
        // Parses "name=TYPE" entries in their given order, which decides the column named in a
        // refusal.
        for (const QString& t : types.split(u',')) c.column_types.emplace_back(t.section(u'=', 0, 0), t.section(u'=', 1));
        c.decimal_sep = QStringLiteral(",");
        c.date_format = QStringLiteral("%d.%m.%Y");
        if (!selected.isEmpty()) c.selected_columns = selected.split(u',');
        if (mode == QLatin1String("append") || mode == QLatin1String("reimport")) {
            c.if_exists = QStringLiteral("append");
            c.empty_target_first = mode == QLatin1String("reimport");
        }
        if (mode == QLatin1String("datekey")) {
            c.pk_autoincrement = false;
            c.pk_column = QStringLiteral("tag");
        }
        // Each run starts from the same state: no Ziel and an error table with one old entry. In
        // the append, reimport and taken modes, Ziel is also created with one row.
        const auto run = [&](qsizetype chunk_bytes) {
            test_db::run_sql(*_db, {QStringLiteral("DROP TABLE IF EXISTS Ziel"), QStringLiteral("DROP TABLE IF EXISTS __importfehler_Ziel"),
                                    QStringLiteral("CREATE TABLE __importfehler_Ziel (Zeile INTEGER, Fehler TEXT, Daten TEXT)"),
                                    QStringLiteral("INSERT INTO __importfehler_Ziel VALUES (1, 'alt', '{}')")});
            if (mode == QLatin1String("append") || mode == QLatin1String("reimport") || mode == QLatin1String("taken"))
                test_db::run_sql(*_db, {QStringLiteral("CREATE TABLE Ziel (id INTEGER PRIMARY KEY, nr INTEGER, menge INTEGER, "
                                                       "preis REAL, tag TEXT CHECK (tag IS NULL OR length(tag) = 19), notiz TEXT)"),
                                        QStringLiteral("INSERT INTO Ziel (nr, tag) VALUES (-1, '1999-01-01 00:00:00')")});
            DataImporter importer(*_db);
            // Sets how many bytes of the file are read per chunk.
            importer.set_chunk_bytes(chunk_bytes);
            const ImportResult r = importer.import_data(c);
            return state_of(*_db, r);
        };
        const ImportState whole = run(importer_detail::CHUNK_BYTES);
        // 100 bytes hold only a few rows of about 25 bytes, so chunk borders fall between nearly
        // every handful of rows.
        const ImportState chunked = run(100);
        // The result, the schema and every table must be the same for both chunk sizes.
        QCOMPARE(chunked, whole);
        QVERIFY2(expect == QLatin1String("ok") ? whole.summary.startsWith(QStringLiteral("ok / "))
                                               : whole.summary.startsWith(QStringLiteral("refused / ") + expect),
                 qPrintable(whole.summary));
    }

    // A file many times the chunk size is imported while the memory held stays near one
    // chunk's, with the same rows as a whole read of its first rows.
    void large_file_keeps_memory_bounded()
    {
#if defined(KALVENTO_SANITIZED)
        QSKIP("AddressSanitizer's shadow memory and quarantine keep freed memory resident");
#endif
        const QString path = _db.path(QStringLiteral("gross.csv"));
        QByteArray head("nr;menge;preis;tag;notiz\n");
        const QByteArray text(180, 'z');
        const auto row = [&](int i) {
            // Rows of about 200 bytes. The month is 1 + i % 9, so tag always has a single-digit
            // month written with a leading zero.
            return QByteArray::number(i) + ';' + QByteArray::number(i % 1000) + ';' + QByteArray::number(i % 977) + ","
                   + QByteArray::number(i % 100) + ';' + QByteArray::number(1 + i % 28) + ".0" + QByteArray::number(1 + i % 9)
                   + ".2024;" + text + '\n';
        };
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(head);
            QByteArray block;
            // Writes until the file is about 72 MiB, flushing each block after 1 MiB so the slot
            // itself holds little memory.
            for (int i = 1; f.size() + block.size() < (72 << 20); ++i) {
                block += row(i);
                if (block.size() > (1 << 20)) {
                    f.write(block);
                    block.clear();
                }
            }
            f.write(block);
        }
        const qint64 file_mib = QFileInfo(path).size() >> 20;
        QByteArray small = head;
        // The first 3000 rows on their own, for the comparison after the large import.
        for (int i = 1; i <= 3000; ++i) small += row(i);
        const ColumnTypes types{{"nr", "INTEGER"}, {"menge", "INTEGER"}, {"preis", "REAL"}, {"tag", "DATE"}};
        ImportConfig c = config(path, QStringLiteral("Gross"), types);
        c.decimal_sep = QStringLiteral(",");
        c.date_format = QStringLiteral("%d.%m.%Y");
        ImportResult r;
        // Measures how much the process's memory peak grows while the import runs.
        const double growth = import_fixtures::peak_growth_mib([&] {
            DataImporter importer(*_db);
            // 2 MiB chunks, a small fraction of the 72 MiB file.
            importer.set_chunk_bytes(2 << 20);
            r = importer.import_data(c);
        });
        QVERIFY2(r.success, qPrintable(r.message));
        // Growth under 40 MiB shows the file was not held in memory whole.
        QVERIFY2(growth < 40, qPrintable(QStringLiteral("%1 MiB more for a file of %2 MiB").arg(growth).arg(file_mib)));

        ImportConfig ref = config(write(QStringLiteral("klein.csv"), small), QStringLiteral("Klein"), types);
        ref.decimal_sep = c.decimal_sep;
        ref.date_format = c.date_format;
        QVERIFY(import(ref).success);
        // Both tables number from id 1, so the first 3000 rows of the large import must equal the
        // small import exactly.
        QCOMPARE(rows_of(*_db, QStringLiteral("SELECT * FROM Gross WHERE id <= 3000")), rows_of(*_db, QStringLiteral("SELECT * FROM Klein")));
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT count(*) FROM Gross")), SqlValue(r.rows_total));
        // nr runs from 1 without gaps, so max(nr) = count(*) shows no row was lost or repeated.
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT max(nr) = count(*) AND sum(menge) IS NOT NULL FROM Gross")), SqlValue(1));
    }

    // A workbook read in chunks of a few rows imports as it does read whole: the DATE rule
    // across chunk borders, a late refusal, and cells that leave the sheet's stated range
    // (the workbook is then read again with its range measured first).
    void chunked_workbook_import_equals_whole_import_data()
    {
        QTest::addColumn<QString>("mode");  // "new", "append"
        QTest::addColumn<int>("late");      // the row that differs
        QTest::addColumn<QString>("what");  // "time", "fraction", "blank far right"
        QTest::addColumn<QString>("expect");
        QTest::newRow("times from a late chunk on, new table") << "new" << 250 << "time" << "ok";
        QTest::newRow("times from a late chunk on, appended") << "append" << 250 << "time" << "ok";
        QTest::newRow("fraction in a late chunk") << "new" << 280 << "fraction" << "Spalte 'menge'";
        // A styled blank far to the right lies outside the range the sheet states, which makes the
        // importer read the workbook again with the range measured first.
        QTest::newRow("styled blank beyond the cells") << "new" << 290 << "blank far right" << "ok";
        QTest::newRow("styled blank beyond the cells, appended") << "append" << 290 << "blank far right" << "ok";
    }
    void chunked_workbook_import_equals_whole_import()
    {
        QFETCH(QString, mode);
        QFETCH(int, late);
        QFETCH(QString, what);
        QFETCH(QString, expect);
        const QString path = _db.path(QStringLiteral("chunks.xlsx"));
        QVERIFY(write_rows_workbook(path, 300, [&](lxw_worksheet* sheet, lxw_row_t at, int i, lxw_format* date, lxw_format* stamp) {
            plain_workbook_row(sheet, at, i, date, "x");
            // Only the row `late` is changed after its plain cells have been written; it is still
            // the current row, which the constant-memory mode requires.
            if (i != late) return;
            if (what == QLatin1String("time")) {
                // A time in tag from this row on, written with the stamp format.
                lxw_datetime t{2024, 2, 3, 10, 30, 0};
                worksheet_write_datetime(sheet, at, 3, &t, stamp);
            } else if (what == QLatin1String("fraction")) {
                worksheet_write_number(sheet, at, 1, 2.5, nullptr);
            } else {
                // Column 7 is three columns right of notiz.
                worksheet_write_blank(sheet, at, 7, date);
            }
        }));
        ImportConfig c = config(path, QStringLiteral("Ziel"), {{"nr", "INTEGER"}, {"menge", "INTEGER"}, {"preis", "REAL"}, {"tag", "DATE"}});
        if (mode == QLatin1String("append")) c.if_exists = QStringLiteral("append");
        const auto run = [&](qsizetype chunk_bytes) {
            test_db::run_sql(*_db, {QStringLiteral("DROP TABLE IF EXISTS Ziel")});
            if (mode == QLatin1String("append"))
                test_db::run_sql(*_db, {QStringLiteral("CREATE TABLE Ziel (id INTEGER PRIMARY KEY, nr INTEGER, menge INTEGER, "
                                                       "preis REAL, tag TEXT CHECK (tag IS NULL OR length(tag) = 19), notiz TEXT)")});
            DataImporter importer(*_db);
            importer.set_chunk_bytes(chunk_bytes);
            return state_of(*_db, importer.import_data(c));
        };
        const ImportState whole = run(importer_detail::CHUNK_BYTES);
        // 100 bytes per chunk, against the default CHUNK_BYTES.
        const ImportState chunked = run(100);
        QCOMPARE(chunked, whole);
        QVERIFY2(whole.summary.startsWith((expect == QLatin1String("ok") ? QStringLiteral("ok / ") : QStringLiteral("refused / ") + expect)),
                 qPrintable(whole.summary));
    }

    // A workbook whose rows take many times the chunk size is imported while the memory held
    // stays near one chunk's, with the same rows as a small workbook of its first rows.
    void large_workbook_keeps_memory_bounded()
    {
#if defined(KALVENTO_SANITIZED)
        QSKIP("AddressSanitizer's shadow memory and quarantine keep freed memory resident");
#endif
        const QByteArray text(180, 'z');
        const auto row = [&](lxw_worksheet* sheet, lxw_row_t at, int i, lxw_format* date, lxw_format*) {
            plain_workbook_row(sheet, at, i, date, text);
        };
        const QString path = _db.path(QStringLiteral("gross.xlsx"));
        // 400000 rows with 180 characters of text each, written in constant-memory mode.
        const int rows = 400000;
        QVERIFY(write_rows_workbook(path, rows, row));
        const ColumnTypes types{{"nr", "INTEGER"}, {"menge", "INTEGER"}, {"preis", "REAL"}, {"tag", "DATE"}};
        ImportResult r;
        const double growth = import_fixtures::peak_growth_mib([&] {
            DataImporter importer(*_db);
            // 2 MiB chunks, as for the large CSV file.
            importer.set_chunk_bytes(2 << 20);
            r = importer.import_data(config(path, QStringLiteral("Gross"), types));
        });
        QVERIFY2(r.success, qPrintable(r.message));
        QVERIFY2(growth < 40, qPrintable(QStringLiteral("%1 MiB more for %2 rows").arg(growth).arg(rows)));
        // rows_total counts every row, so the count is exact, not an estimate.
        QCOMPARE(r.rows_total, rows);

        const QString small = _db.path(QStringLiteral("klein.xlsx"));
        QVERIFY(write_rows_workbook(small, 3000, row));
        QVERIFY(import(config(small, QStringLiteral("Klein"), types)).success);
        QCOMPARE(rows_of(*_db, QStringLiteral("SELECT * FROM Gross WHERE id <= 3000")), rows_of(*_db, QStringLiteral("SELECT * FROM Klein")));
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT count(*) FROM Gross")), SqlValue(qint64(rows)));
        // Every seventh row has no notiz, so count(notiz) stays below count(*).
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT max(nr) = count(*) AND count(notiz) < count(*) FROM Gross")), SqlValue(1));
    }

    void detected_types()
    {
        // Zahl holds 01234, whose leading zero makes it TEXT. Leer holds only empty and blank
        // fields, so it is TEXT too. Gemischt mixes abc with numbers. Unendlich's inf and 1e999
        // still count as REAL.
        const QString path = write(QStringLiteral("typen.csv"),
                                   "Zahl;Dez;Text;Leer;Komma;Gemischt;Unendlich\n"
                                   "01234;1.5;x;;1,5;1;inf\n"
                                   "-5;2;y; ;2;abc;1e999\n"
                                   "+7;.5;1;;3,25;2;-2\n");
        DataImporter importer(*_db);
        const Frame preview = importer.read_preview(path);
        QCOMPARE(importer.detect_types(preview),
                 (ColumnTypes{{"Zahl", "TEXT"}, {"Dez", "REAL"}, {"Text", "TEXT"}, {"Leer", "TEXT"},
                              {"Komma", "REAL"}, {"Gemischt", "TEXT"}, {"Unendlich", "REAL"}}));
    }

    // A code with leading zeros (postal codes, article numbers) would lose them as a number.
    void codes_with_leading_zeros_are_guessed_text_data()
    {
        QTest::addColumn<QByteArray>("values");
        QTest::addColumn<QString>("type");
        // A leading zero in any value makes the column TEXT.
        QTest::newRow("postal codes") << QByteArray("01067\n10115\n") << "TEXT";
        QTest::newRow("zero padded") << QByteArray("12\n007\n") << "TEXT";
        // -01 keeps its zero behind the sign, which is enough.
        QTest::newRow("signed") << QByteArray("5\n-01\n") << "TEXT";
        QTest::newRow("two zeros") << QByteArray("00\n") << "TEXT";
        // The spaces around 01 are trimmed, but the leading zero remains.
        QTest::newRow("among decimals") << QByteArray("0.5\n 01 \n") << "TEXT";
        // 0 alone and -0 have no leading zero, and the signs on +7 and -5 are allowed, so the
        // column is INTEGER.
        QTest::newRow("zero alone and signs") << QByteArray("0\n10\n-0\n+7\n-5\n") << "INTEGER";
        // 0.5, 0,5 and 0e3 are no codes, so the column is REAL.
        QTest::newRow("below one") << QByteArray("0.5\n0,5\n0\n0e3\n") << "REAL";
    }
    void codes_with_leading_zeros_are_guessed_text()
    {
        QFETCH(QByteArray, values);
        QFETCH(QString, type);
        DataImporter importer(*_db);
        const Frame preview = importer.read_preview(write(QStringLiteral("codes.csv"), "Wert\n" + values));
        QCOMPARE(importer.detect_types(preview), (ColumnTypes{{"Wert", type}}));
    }

    // Codes with leading zeros written by the program's own export come back as they were,
    // by the guessed types, as the wizard imports them.
    void codes_with_leading_zeros_survive_a_round_trip_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("CSV") << "csv";
        QTest::newRow("XLSX") << "xlsx";
    }
    void codes_with_leading_zeros_survive_a_round_trip()
    {
        QFETCH(QString, format);
        test_db::run_sql(*_db, {QStringLiteral("CREATE TABLE Orte (id INTEGER PRIMARY KEY, plz TEXT, nummer TEXT, einwohner INTEGER)")});
        QRandomGenerator random(1067);
        for (int i = 0; i < 30; ++i) {
            // Five digits padded with zeros: 42 gives 00042. The first row is set to 01067 so that
            // at least one code starts with zero.
            const QString plz = QStringLiteral("%1").arg(random.bounded(100000), 5, 10, QLatin1Char('0'));
            // One to three zeros in front of a number below 1000: two zeros and 5 give 005.
            const QString nummer = QString(QLatin1Char('0')).repeated(1 + random.bounded(3)) + QString::number(random.bounded(1000));
            _db->execute(QStringLiteral("INSERT INTO Orte (plz, nummer, einwohner) VALUES (?, ?, ?)"),
                         Params{SqlValue(i == 0 ? QStringLiteral("01067") : plz), SqlValue(nummer),
                                SqlValue(qint64(random.bounded(1000000)))});
        }
        _db->commit();
        const QString path = _db.path(QStringLiteral("orte.") + format);
        const ExportRows rows = table_rows_for_export(*_db, QStringLiteral("Orte"));
        if (format == QLatin1String("csv")) export_csv(rows.columns, rows.rows, path);
        else export_xlsx(rows.columns, rows.rows, path);

        DataImporter importer(*_db);
        const ColumnTypes types = importer.detect_types(importer.read_preview(path));
        // The codes must be guessed as TEXT from the exported file, and einwohner as INTEGER.
        QCOMPARE(types, (ColumnTypes{{"id", "INTEGER"}, {"plz", "TEXT"}, {"nummer", "TEXT"}, {"einwohner", "INTEGER"}}));
        const ImportResult r = import(config(path, QStringLiteral("Zurueck"), types));
        QVERIFY2(r.success, qPrintable(r.message));
        // Comparing all columns also shows that id keeps its values.
        QCOMPARE(rows_of(*_db, QStringLiteral("SELECT * FROM Zurueck ORDER BY id")),
                 rows_of(*_db, QStringLiteral("SELECT * FROM Orte ORDER BY id")));
    }

    void preview()
    {
        QByteArray bytes("Kunden Nr;Kunden Nr\n");
        for (int i = 0; i < 50; ++i) bytes += QByteArray::number(i) + ";x\n";
        DataImporter importer(*_db);
        const Frame p = importer.read_preview(write(QStringLiteral("v.csv"), bytes));
        // Spaces become underscores, and a repeated name gets the suffix _2.
        QCOMPARE(p.columns(), (QStringList{QStringLiteral("Kunden_Nr"), QStringLiteral("Kunden_Nr_2")}));
        // The preview stops at PREVIEW_ROWS rows although the file has 50, so that constant is at
        // most 50.
        QCOMPARE(p.row_count(), importer_detail::PREVIEW_ROWS);
        QCOMPARE(test_db::message_of([&] { importer.read_preview(_db.path(QStringLiteral("nicht.csv"))); }),
                 QStringLiteral("Datei konnte nicht gelesen werden: Datei nicht gefunden: ") + _db.path(QStringLiteral("nicht.csv")));
        // An empty separator is refused while reading the preview, with the reason in the message.
        QVERIFY(test_db::message_of([&] { importer.read_preview(write(QStringLiteral("x.csv"), "a"), QStringLiteral("")); })
                    .startsWith(QStringLiteral("Datei konnte nicht gelesen werden: Das Trennzeichen")));
    }

    // A byte-order mark (as spreadsheet programs write on every "CSV UTF-8" export) belongs
    // to no value: names, preview, guess, warnings and the stored rows all see "1".
    void byte_order_mark_belongs_to_no_value_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<bool>("header");
        // Each encoding is tried both with and without a header line.
        for (const char* encoding : {"utf-8", "utf-8-sig", "utf-16", "utf-16-le", "utf-16-be"}) {
            QTest::addRow("%s, header", encoding) << QString::fromLatin1(encoding) << true;
            QTest::addRow("%s, no header", encoding) << QString::fromLatin1(encoding) << false;
        }
    }
    void byte_order_mark_belongs_to_no_value()
    {
        QFETCH(QString, encoding);
        QFETCH(bool, header);
        const QString text = QStringLiteral("\uFEFF") + (header ? QStringLiteral("Nr\n") : QString()) + QStringLiteral("1\n2\n3\n");
        QByteArray bytes;
        // Encodes the UTF-16 by hand, code unit by code unit, low byte first except for utf-16-be:
        // U+FEFF becomes FF FE in little-endian and FE FF in big-endian.
        if (encoding.startsWith(QLatin1String("utf-16"))) {
            const bool big = encoding == QLatin1String("utf-16-be");
            for (const QChar c : text) {
                const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
                bytes += big ? hi : lo;
                bytes += big ? lo : hi;
            }
        } else {
            bytes = text.toUtf8();
        }
        const QString path = write(QStringLiteral("bom.csv"), bytes);
        // Without a header the import names the column Spalte_1.
        const QString name = header ? QStringLiteral("Nr") : QStringLiteral("Spalte_1");

        DataImporter importer(*_db);
        const Frame preview = importer.read_preview(path, QStringLiteral(";"), encoding, header);
        QCOMPARE(preview.columns(), QStringList{name});
        // The first value is exactly the text "1", with the mark removed.
        QCOMPARE(preview.column_at(0).at(0), Cell::text(QStringLiteral("1")));
        QCOMPARE(importer.detect_types(preview), (ColumnTypes{{name, "INTEGER"}}));
        QCOMPARE(type_conversion_warnings(preview, {{name, "INTEGER"}}), QStringList());

        ImportConfig c = config(path, QStringLiteral("Nummern"), {{name, "INTEGER"}});
        c.encoding = encoding;
        c.header_row = header;
        // Choosing the column by name shows that the stored column name carries no mark either.
        c.selected_columns = QStringList{name};
        const ImportResult result = import(c);
        QVERIFY2(result.success, qPrintable(result.message));
        QCOMPARE(result.rows_failed, 0);
        QCOMPARE(rows_of(*_db, QStringLiteral("SELECT \"%1\" FROM Nummern ORDER BY id").arg(name)),
                 (Values{{SqlValue(qint64(1))}, {SqlValue(qint64(2))}, {SqlValue(qint64(3))}}));
    }

    // Only the file's first U+FEFF is its byte-order mark; one that starts a later field is
    // part of that name or value, in the preview as in the stored rows.
    void a_later_u_feff_belongs_to_its_value_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::newRow("utf-8") << QStringLiteral("utf-8");
        QTest::newRow("utf-8-sig") << QStringLiteral("utf-8-sig");
    }
    void a_later_u_feff_belongs_to_its_value()
    {
        QFETCH(QString, encoding);
        const QString mark(QChar(0xFEFF));
        // The first mark is the file's byte-order mark; the mark before Wert, the one before a and
        // the two before b belong to their fields.
        const QString text = mark + QStringLiteral("Name;") + mark + QStringLiteral("Wert\n") + mark + QStringLiteral("a;")
                             + mark + mark + QStringLiteral("b\n");
        const QString path = write(QStringLiteral("feff.csv"), text.toUtf8());

        DataImporter importer(*_db);
        const Frame preview = importer.read_preview(path, QStringLiteral(";"), encoding, true);
        QCOMPARE(preview.columns().size(), 2);
        // Only the first column loses its mark.
        QCOMPARE(preview.columns()[0], QStringLiteral("Name"));
        QCOMPARE(preview.column_at(0).at(0), Cell::text(mark + QStringLiteral("a")));
        QCOMPARE(preview.column_at(1).text_form(0), mark + mark + QStringLiteral("b"));

        ImportConfig c = config(path, QStringLiteral("Marken"));
        c.encoding = encoding;
        const ImportResult result = import(c);
        QVERIFY2(result.success, qPrintable(result.message));
        // Skipping cid 0 (the id) leaves the stored column names, which must equal the preview's.
        QCOMPARE(rows_of(*_db, QStringLiteral("SELECT name FROM pragma_table_info('Marken') WHERE cid > 0")),
                 (Values{{SqlValue(preview.columns()[0])}, {SqlValue(preview.columns()[1])}}));
        QCOMPARE(rows_of(*_db, QStringLiteral("SELECT * FROM Marken")),
                 (Values{{SqlValue(qint64(1)), SqlValue(mark + QStringLiteral("a")), SqlValue(mark + mark + QStringLiteral("b"))}}));
    }

    void workbook_import()
    {
        const QString path = _db.path(QStringLiteral("mappe.xlsx"));
        lxw_workbook* book = workbook_new(path.toUtf8().constData());
        // An empty first sheet, so the data has to be taken from the sheet named in the call.
        workbook_add_worksheet(book, "Leer");
        lxw_worksheet* sheet = workbook_add_worksheet(book, "Liste");
        lxw_format* date = workbook_add_format(book);
        format_set_num_format(date, "dd.mm.yyyy");
        worksheet_write_string(sheet, 0, 0, "Name", nullptr);
        worksheet_write_string(sheet, 0, 1, "Geburtstag", nullptr);
        worksheet_write_string(sheet, 0, 2, "Aktiv", nullptr);
        const char* names[] = {"Anna", "Ben"};
        for (int i = 0; i < 2; ++i) {
            lxw_datetime d{2010 + i, 3, 4 + i, 0, 0, 0};
            worksheet_write_string(sheet, lxw_row_t(i + 1), 0, names[i], nullptr);
            worksheet_write_datetime(sheet, lxw_row_t(i + 1), 1, &d, date);
            worksheet_write_boolean(sheet, lxw_row_t(i + 1), 2, i == 0, nullptr);
        }
        QCOMPARE(workbook_close(book), LXW_NO_ERROR);

        DataImporter importer(*_db);
        // Reads the sheet "Liste" by name with the default number of preview rows.
        const Frame p = importer.read_preview(path, QStringLiteral(";"), QStringLiteral("utf-8"), true,
                                              importer_detail::PREVIEW_ROWS, QStringLiteral("Liste"));
        const ColumnTypes types = importer.detect_types(p);
        // The booleans are guessed as TEXT.
        QCOMPARE(types, (ColumnTypes{{"Name", "TEXT"}, {"Geburtstag", "DATE"}, {"Aktiv", "TEXT"}}));
        ImportConfig c = config(path, QStringLiteral("Kinder"), types);
        c.sheet = QStringLiteral("Liste");
        const ImportResult r = import(c);
        QVERIFY2(r.success, qPrintable(r.message));
        QCOMPARE(rows_of(*_db, QStringLiteral("SELECT Name, Geburtstag, Aktiv FROM Kinder")),
                 (Values{{"Anna", "2010-03-04", "1"}, {"Ben", "2011-03-05", "0"}}));  // booleans bound as 1 and 0, stored as text
    }

    // The total of rows while they are written is estimated from the bytes of the rows read
    // so far, not from the bytes the reader has read ahead: close to the file's rows
    // throughout, and exact at the end.
    void estimated_rows_follow_the_rows_bytes()
    {
        QByteArray bytes("n;name\n");
        // Rows of one length: bytes per row are the same all through.
        for (int i = 0; i < 200000; ++i) bytes += QByteArray::number(i).rightJustified(6, '0') + ";name" + QByteArray::number(i % 10) + '\n';
        DataImporter importer(*_db);
        // 256 KiB chunks hold about 20000 rows each, giving roughly ten chunks and more than ten
        // progress calls.
        importer.set_chunk_bytes(256 << 10);
        std::vector<std::pair<qint64, qint64>> steps;
        const ImportResult r = importer.import_data(config(write(QStringLiteral("e.csv"), bytes), QStringLiteral("E")),
                                                    [&](ImportStage stage, qint64 done, qint64 total) {
                                                        if (stage == ImportStage::Inserting) steps.emplace_back(done, total);
                                                    });
        QVERIFY2(r.success, qPrintable(r.message));
        QVERIFY(steps.size() > 10);
        for (const auto& [done, total] : steps)
            QVERIFY2(std::abs(total - 200000) <= 2000 || done == total,
                     qPrintable(QStringLiteral("%1 von %2").arg(done).arg(total)));
        // The last call reports the exact total.
        QCOMPARE(steps.back(), std::make_pair(qint64(200000), qint64(200000)));
    }

    void progress_is_reported()
    {
        QByteArray bytes("n\n");
        for (int i = 0; i < 40000; ++i) bytes += QByteArray::number(i) + '\n';
        qint64 read = 0, inserted = 0;
        const ImportResult r = DataImporter(*_db).import_data(
            config(write(QStringLiteral("p.csv"), bytes), QStringLiteral("P")), [&](ImportStage stage, qint64 done, qint64) {
                (stage == ImportStage::Reading ? read : inserted) = done;
            });
        QVERIFY(r.success);
        // Reading ends at the file's full size in bytes.
        QCOMPARE(read, bytes.size());
        QCOMPARE(inserted, 40000);
    }
};

// Runs the slots without creating a GUI application object; the moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestImporter)
#include "test_importer.moc"
