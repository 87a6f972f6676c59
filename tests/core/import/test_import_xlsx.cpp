/*
 * Tests the xlsx import against workbooks made three ways: by an openpyxl script run through
 * Python, by libxlsxwriter in this process, and by write_workbook, which zips hand-written parts.
 * Each workbook is read with read_excel, read_excel_chunks or the sheet queries, and every
 * resulting Frame goes through render, so that whole sheets compare as text. Errors pass through
 * read_error, which turns a ReadError into its message so the German wording can be checked.
 * initTestCase must run first, since it writes the two openpyxl books that every test guarded by
 * NEED_OPENPYXL_BOOK reads. The other tests write their own files into the shared temporary
 * directory, and scan drives the XML scanner directly.
 */
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <locale.h>

#include <xlsxwriter.h>
#include <zip.h>

#include "import/frame.h"
#include "import/frame_xlsx_book.h"
#include "import/frame_xml.h"
#include "support/import_fixtures.h"

namespace {

using import_fixtures::python_with;
using import_fixtures::run_python;

// Turns a Frame into comparable text. The first line is the column names joined by '|', followed
// by one line per row, where a missing cell shows as ∅ and any other cell as its text_form. The
// sheet starting at C3, for example, gives "k|l\n∅|∅\n5|∅". The name line is written even when
// there are no rows, so an empty frame renders as its column names alone.
QString render(const Frame& f)
{
    QStringList lines{f.columns().join(u'|')};
    for (qsizetype r = 0; r < f.row_count(); ++r) {
        QStringList cells;
        for (const Cell& c : f.row(r)) cells.append(c.is_missing() ? QStringLiteral("∅") : c.text_form());
        lines.append(cells.join(u'|'));
    }
    return lines.join(u'\n');
}

// Runs the call and returns the message of a ReadError it throws, or "<no error>" when it returns
// normally. Exceptions of other types are not caught here.
QString read_error(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ReadError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// Three sheets, the second active: shared and (patched in) inline strings, numbers, dates and
// date-times, booleans, error cells, formulas without and (patched in) with stored results;
// the third sheet's data starts at C3. A second file in the 1904 date system.
const char* const WRITE_WORKBOOKS = R"PY(
import datetime, re, sys, zipfile, openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904

path, path1904 = sys.argv[1], sys.argv[2]
wb = openpyxl.Workbook()
first = wb.active
first.title = "Erstes"
first.append(["x"])
first.append([1])
ws = wb.create_sheet("Daten")
ws.append(["Name", "Zahl", "Wert", "Datum", "Zeitpunkt", "Wahr", "Fehler", "Formel", "Formel mit Wert"])
ws.append(["Anna", 1, 1.5, datetime.date(2024, 6, 7), datetime.datetime(2024, 6, 7, 10, 30), True, "#DIV/0!", "=B2*2", "=B2+1"])
ws.append(["Ä ö", 12345678901, -0.25, datetime.date(1900, 1, 1), datetime.datetime(1900, 3, 1, 0, 0, 1), False, "#N/A", "=B3*2", "=B3+1"])
ws.append(["PLATZHALTER", None, None, None, None, None, None, None, None])
ws["D4"] = datetime.datetime(2024, 6, 8, 0, 0)
third = wb.create_sheet("Drittes")
third["C3"] = "k"
third["D3"] = "l"
third["C5"] = 5
wb.active = 1
wb.save(path)

# openpyxl writes strings in one form only (shared or inline, by version) and no stored
# formula results: patch in a string of the other form, with rich runs, and two results.
with zipfile.ZipFile(path) as z:
    parts = {n: z.read(n) for n in z.namelist()}
sheet = parts["xl/worksheets/sheet2.xml"].decode()
if "xl/sharedStrings.xml" in parts:
    strings = parts["xl/sharedStrings.xml"].decode()
    items = re.findall(r"<si>.*?</si>", strings)
    index = [i for i, s in enumerate(items) if "PLATZHALTER" in s][0]
    old = '<c r="A4" t="s"><v>%d</v></c>' % index
    new = '<c r="A4" t="inlineStr"><is><t>Rich </t><r><t>\u00fc</t></r></is></c>'
else:
    old = '<c r="A4" t="inlineStr"><is><t>PLATZHALTER</t></is></c>'
    new = '<c r="A4" t="s"><v>1</v></c>'
    parts["xl/sharedStrings.xml"] = ('<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="2" uniqueCount="2">'
        '<si><t>erstes</t></si><si><r><t>Rich </t></r><r><rPr><b/></rPr><t>\u00fc</t></r><rPh sb="0" eb="1"><t>x</t></rPh></si></sst>').encode()
    rels = parts["xl/_rels/workbook.xml.rels"].decode()
    parts["xl/_rels/workbook.xml.rels"] = rels.replace("</Relationships>",
        '<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>').encode()
    types = parts["[Content_Types].xml"].decode()
    parts["[Content_Types].xml"] = types.replace("</Types>",
        '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>').encode()
assert old in sheet
sheet = sheet.replace(old, new)
sheet = re.sub(r'(<c r="I2"[^>]*><f>[^<]*</f>)<v\s*/?>(</v>)?', r'\1<v>2</v>', sheet)
sheet = re.sub(r'(<c r="I3"[^>]*><f>[^<]*</f>)<v\s*/?>(</v>)?', r'\1<v>3</v>', sheet)
assert "<v>2</v>" in sheet
parts["xl/worksheets/sheet2.xml"] = sheet.encode("utf-8")
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
    for n, data in parts.items():
        z.writestr(n, data)

wb = openpyxl.Workbook()
wb.epoch = CALENDAR_MAC_1904
ws = wb.active
ws.append(["Datum", "Zeitpunkt"])
ws.append([datetime.date(2024, 6, 7), datetime.datetime(1904, 1, 2, 12, 0)])
wb.save(path1904)
)PY";

// Fails the test with libxlsxwriter's own error text for any result other than LXW_NO_ERROR, so
// each write below is checked where it happens.
void check_lxw(lxw_error e)
{
    if (e != LXW_NO_ERROR) QFAIL(lxw_strerror(e));
}

// A workbook written by libxlsxwriter in this process: reading it here too is what finds a
// second zip library fighting the first.
void write_with_libxlsxwriter(const QString& path)
{
    // The library prints numbers in the C library's locale: written in "C" as the export does.
    struct CNumbers {
        // Members are initialised in declaration order, so the C locale exists before uselocale
        // installs it. uselocale affects this thread only and returns the locale that was in
        // effect, which is kept so it can be restored.
        locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        locale_t previous = uselocale(c);
        // The destructor reinstates the previous locale before freeing c, because a locale must
        // not be freed while it is still the thread's current one. It runs when the function ends.
        ~CNumbers() { uselocale(previous); freelocale(c); }
    } c_numbers;
    lxw_workbook* book = workbook_new(path.toUtf8().constData());
    // "Tabelle" is added first and no other sheet is selected; the reader reports it as the active
    // sheet in workbook_written_in_this_process.
    lxw_worksheet* a = workbook_add_worksheet(book, "Tabelle");
    lxw_worksheet* b = workbook_add_worksheet(book, "Versetzt");
    // The three number formats decide how the reader types the serials. The date format gives a
    // date, the date-time format a date-time, and the time format turns 0.5 in E3 into "12:00:00".
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "dd.mm.yyyy");
    lxw_format* datetime = workbook_add_format(book);
    format_set_num_format(datetime, "dd.mm.yyyy hh:mm");
    lxw_format* time = workbook_add_format(book);
    format_set_num_format(time, "hh:mm:ss");
    check_lxw(worksheet_write_string(a, 0, 0, "Text", nullptr));
    check_lxw(worksheet_write_string(a, 0, 1, "Zahl", nullptr));
    check_lxw(worksheet_write_string(a, 0, 2, "Datum", nullptr));
    check_lxw(worksheet_write_string(a, 0, 3, "Formel", nullptr));
    check_lxw(worksheet_write_string(a, 0, 4, "Wahr", nullptr));
    // The quotes, angle brackets and ampersand must be escaped when written and unescaped when
    // read, and the umlaut and ß check UTF-8 in both directions.
    check_lxw(worksheet_write_string(a, 1, 0, "Grüße \"x\" <y> & z", nullptr));
    check_lxw(worksheet_write_number(a, 1, 1, 42, nullptr));
    lxw_datetime d{2024, 6, 7, 0, 0, 0};
    check_lxw(worksheet_write_datetime(a, 1, 2, &d, date));
    // The formula is written with a stored result of 84, which the expected text shows as the
    // value read for D2.
    check_lxw(worksheet_write_formula_num(a, 1, 3, "=B2*2", nullptr, 84));
    check_lxw(worksheet_write_boolean(a, 1, 4, 1, nullptr));
    check_lxw(worksheet_write_string(a, 2, 0, "zweite", nullptr));
    check_lxw(worksheet_write_number(a, 2, 1, 0.1, nullptr));
    lxw_datetime dt{2024, 6, 7, 10, 30, 0};
    check_lxw(worksheet_write_datetime(a, 2, 2, &dt, datetime));
    // No result is passed for this formula. The expected text shows D3 read as 0, not as missing
    // like the openpyxl formulas without results.
    check_lxw(worksheet_write_formula(a, 2, 3, "=B3*2", nullptr));
    check_lxw(worksheet_write_number(a, 2, 4, 0.5, time));
    // Rows and columns are zero-based, so these cells are C3 and E6, and the used range of
    // "Versetzt" is C3:E6. That gives a header row of "k" and two empty names, then three data
    // rows of which only the last holds 7.
    check_lxw(worksheet_write_string(b, 2, 2, "k", nullptr));
    check_lxw(worksheet_write_number(b, 5, 4, 7, nullptr));
    // The file is written when the workbook is closed, so this result also covers packing the
    // archive.
    check_lxw(workbook_close(book));
}

// A zip archive holding one text file: a zip, but no workbook.
void write_plain_zip(const QString& path)
{
    // APPEND_STATUS_CREATE starts a new archive at the path. Its one entry is deflated at level 6
    // and holds five bytes of text.
    zipFile z = zipOpen(path.toUtf8().constData(), APPEND_STATUS_CREATE);
    QVERIFY(z);
    QCOMPARE(zipOpenNewFileInZip(z, "hallo.txt", nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6), ZIP_OK);
    QCOMPARE(zipWriteInFileInZip(z, "hallo", 5), ZIP_OK);
    // The entry is closed before the archive, and closing the archive writes its directory. The
    // reader then finds a readable zip without xl/workbook.xml, as damaged_workbooks expects.
    zipCloseFileInZip(z);
    zipClose(z, nullptr);
}

// The scanner's tokens as text, reading `chunk` bytes at a time.
QString scan(const QByteArray& xml, int chunk)
{
    // Counts the bytes already handed to the scanner.
    qsizetype at = 0;
    frame_detail::XmlScanner x(
        [&](char* buf, int n) {
            // Hands over the smallest of what the scanner asks for, the chunk size, and what is
            // left. For example, 10 bytes with a chunk of 3 arrive as 3, 3, 3 and 1 bytes, then 0,
            // which marks the end of input.
            const int got = int(std::min<qsizetype>({qsizetype(n), qsizetype(chunk), xml.size() - at}));
            std::memcpy(buf, xml.constData() + at, size_t(got));
            at += got;
            return got;
        },
        QStringLiteral("test.xml"));
    QStringList out;
    using T = frame_detail::XmlScanner::Token;
    // t is assigned by next() before each comparison, and the loop ends at End. An error thrown by
    // next() leaves scan as an exception.
    for (T t; (t = x.next()) != T::End;) {
        // Names arrive without their namespace prefix: "<x:a>" is reported as "a", as the
        // "prefixes" row shows.
        const QString name = QString::fromUtf8(x.name().data(), qsizetype(x.name().size()));
        // A start tag shows only its attribute r, when present, as "<name r=value>". A
        // self-closing element yields a start and an end token, so "<b/>" becomes "<b>|</b>".
        if (t == T::StartElement) {
            std::string v;
            out.append(x.attribute("r", &v) ? QStringLiteral("<%1 r=%2>").arg(name, QString::fromStdString(v))
                                            : QStringLiteral("<%1>").arg(name));
        } else if (t == T::EndElement) {
            out.append(QStringLiteral("</%1>").arg(name));
        } else {
            // Every other token is text, with entities, character references and CDATA already
            // resolved by the scanner and line ends normalised.
            out.append(QString::fromUtf8(x.text().data(), qsizetype(x.text().size())));
        }
    }
    return out.join(u'|');
}

// XML of a part: a head, `count` bytes of `fill`, a tail; written through the zip in chunks,
// so that a hostile size is never held in memory.
struct PartXml {
    QByteArray head;
    char fill = ' ';
    // The number of fill bytes between head and tail. When it is zero, level is ignored and
    // write_workbook deflates the part at level 6.
    qint64 count = 0;
    QByteArray tail = {};
    int level = 1;  // of a part with a fill: 0 stores it as it is
};

// A workbook of one sheet whose sheet XML is given; `workbook_pr` goes into the workbook part
// (the 1904 flag), or `workbook_xml` is the whole workbook part (its sheets' r:id "rId1");
// `styles` is the styles part.
void write_workbook(const QString& path, const PartXml& sheet_xml, const PartXml& shared_strings = {},
                    const QByteArray& workbook_pr = {}, const QByteArray& styles = {}, const QByteArray& workbook_xml = {})
{
    // Common prefixes of the content types and relationship types used by the overrides and
    // relationships below.
    const QByteArray types = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    const QByteArray rels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // Each part other than the .rels files and plain XML needs an override naming its content
    // type. The workbook and its one sheet are present in every file this function writes.
    QByteArray overrides = "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + types + "sheet.main+xml\"/>"
                           "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" + types + "worksheet+xml\"/>";
    // The sheet target is an absolute part name, while shared strings and styles below use names
    // relative to xl/, so the reader must resolve both forms.
    QByteArray workbook_rels = "<Relationship Id=\"rId1\" Type=\"" + rels + "worksheet\" Target=\"/xl/worksheets/sheet1.xml\"/>";
    // A shared strings part, with id rId2, is added only when its head is non-empty. The
    // byte-array overload therefore turns an empty argument into a workbook without shared
    // strings.
    if (!shared_strings.head.isEmpty()) {
        overrides += "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" + types + "sharedStrings+xml\"/>";
        workbook_rels += "<Relationship Id=\"rId2\" Type=\"" + rels + "sharedStrings\" Target=\"sharedStrings.xml\"/>";
    }
    // Styles get rId3 and their override only when styles are given.
    if (!styles.isEmpty()) {
        overrides += "<Override PartName=\"/xl/styles.xml\" ContentType=\"" + types + "styles+xml\"/>";
        workbook_rels += "<Relationship Id=\"rId3\" Type=\"" + rels + "styles\" Target=\"styles.xml\"/>";
    }
    // The five parts every workbook here has, in archive order. When workbook_xml is given it
    // replaces the whole workbook part, and workbook_pr is then unused. Its sheet elements must
    // refer to "rId1", the only sheet relationship written.
    std::vector<std::pair<const char*, PartXml>> parts = {
        {"[Content_Types].xml", {"<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                 "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                                 "<Default Extension=\"xml\" ContentType=\"application/xml\"/>" + overrides + "</Types>"}},
        {"_rels/.rels", {"<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
                         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"}},
        {"xl/workbook.xml", {!workbook_xml.isEmpty() ? workbook_xml
                             : "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" + workbook_pr
                                 + "<sheets><sheet name=\"Blatt\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"}},
        {"xl/_rels/workbook.xml.rels", {"<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                            + workbook_rels + "</Relationships>"}},
        {"xl/worksheets/sheet1.xml", sheet_xml},
    };
    if (!shared_strings.head.isEmpty()) parts.emplace_back("xl/sharedStrings.xml", shared_strings);
    if (!styles.isEmpty()) parts.emplace_back("xl/styles.xml", PartXml{styles});
    zipFile z = zipOpen(path.toUtf8().constData(), APPEND_STATUS_CREATE);
    QVERIFY(z);
    for (const auto& [name, data] : parts) {
        // Only parts with a fill use the requested level; all others are deflated at level 6.
        const int level = data.count ? data.level : 6;
        // Level 0 selects method 0, which stores the part uncompressed. This is how hostile_sizes
        // gets a 48 MiB part that the reader must stream rather than inflate.
        QCOMPARE(zipOpenNewFileInZip(z, name, nullptr, nullptr, 0, nullptr, 0, nullptr, level ? Z_DEFLATED : 0, level), ZIP_OK);
        QCOMPARE(zipWriteInFileInZip(z, data.head.constData(), unsigned(data.head.size())), ZIP_OK);
        // One 1 MiB buffer of the fill byte is reused for every write. A 48 MiB fill, for example,
        // takes 48 writes and never more than that one buffer of memory here.
        const QByteArray fill(1 << 20, data.fill);
        for (qint64 left = data.count; left > 0; left -= fill.size())
            QCOMPARE(zipWriteInFileInZip(z, fill.constData(), unsigned(std::min<qint64>(left, fill.size()))), ZIP_OK);
        // The tail closes what the head opened. Each entry is closed before the next one is
        // opened.
        QCOMPARE(zipWriteInFileInZip(z, data.tail.constData(), unsigned(data.tail.size())), ZIP_OK);
        zipCloseFileInZip(z);
    }
    // Closing the archive writes its central directory at the end of the file.
    zipClose(z, nullptr);
}

// Overload for parts without a fill: each byte array becomes the head of a PartXml, and an empty
// shared_strings means no shared strings part at all.
void write_workbook(const QString& path, const QByteArray& sheet_xml, const QByteArray& shared_strings = {},
                    const QByteArray& workbook_pr = {}, const QByteArray& styles = {})
{
    write_workbook(path, PartXml{sheet_xml}, PartXml{shared_strings}, workbook_pr, styles);
}

}  // namespace

class TestImportXlsx : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // _python is the interpreter found with openpyxl and is empty when there is none. The two book
    // paths are set only when an interpreter is found.
    QString _book, _book1904, _python;
    // Set only when the Python script ran successfully. Guarded tests fail when it is false, but
    // are skipped when _python is empty.
    bool _written = false;

// Wrapped in do/while(0) so the macro is a single statement. QSKIP and QVERIFY2 return from the
// enclosing function, so the macro must be used directly in a test slot.
#define NEED_OPENPYXL_BOOK()                                                   \
    do {                                                                      \
        if (_python.isEmpty()) QSKIP("python3 with openpyxl is not installed"); \
        QVERIFY2(_written, "the Python script did not write the workbooks");    \
    } while (0)

private slots:
    // Runs before the test slots: it looks for a Python with openpyxl and lets it write both
    // openpyxl books into the temporary directory.
    void initTestCase()
    {
        _python = python_with(QStringLiteral("openpyxl"));
        // Without such an interpreter the paths stay empty, and every NEED_OPENPYXL_BOOK test is
        // skipped.
        if (_python.isEmpty()) return;
        _book = _dir.filePath(QStringLiteral("mappe.xlsx"));
        _book1904 = _dir.filePath(QStringLiteral("mappe1904.xlsx"));
        _written = run_python(_python, QString::fromUtf8(WRITE_WORKBOOKS), {_book, _book1904});
    }

    void sheets_and_active_sheet()
    {
        NEED_OPENPYXL_BOOK();
        // Names come in workbook order, and "Daten" is active because the script set wb.active =
        // 1, the second sheet.
        QCOMPARE(excel_sheet_names(_book),
                 (QStringList{QStringLiteral("Erstes"), QStringLiteral("Daten"), QStringLiteral("Drittes")}));
        QCOMPARE(excel_active_sheet_name(_book), std::optional<QString>(QStringLiteral("Daten")));
    }

    void values_of_the_active_sheet()
    {
        NEED_OPENPYXL_BOOK();
        const QString expected = QStringLiteral(
            "Name|Zahl|Wert|Datum|Zeitpunkt|Wahr|Fehler|Formel|Formel mit Wert\n"
            "Anna|1|1.5|2024-06-07|2024-06-07 10:30:00|True|#DIV/0!|∅|2\n"
            "Ä ö|12345678901|-0.25|1900-01-01|1900-03-01 00:00:01|False|#N/A|∅|3\n"
            "Rich ü|∅|∅|2024-06-08 00:00:00|∅|∅|∅|∅|∅");
        QCOMPARE(render(read_excel(_book)), expected);
        // An unknown sheet name falls back to the active sheet without an error.
        QCOMPARE(render(read_excel(_book, std::nullopt, true, QStringLiteral("Gibt es nicht"))), expected);
        const Frame f = read_excel(_book);
        // kind(0) is the first data row, sheet row 2. 12345678901, in the second data row, exceeds
        // 32 bits and must still be Whole.
        QCOMPARE(f.column(QStringLiteral("Datum")).kind(0), CellKind::Date);
        QCOMPARE(f.column(QStringLiteral("Zeitpunkt")).kind(0), CellKind::DateTime);
        QCOMPARE(f.column(QStringLiteral("Zahl")).kind(1), CellKind::Whole);
    }

    void sheet_by_name_header_and_row_limit()
    {
        NEED_OPENPYXL_BOOK();
        // "Erstes" holds just "x" over 1.
        QCOMPARE(render(read_excel(_book, std::nullopt, true, QStringLiteral("Erstes"))), QStringLiteral("x\n1"));
        // The used range starts at C3 and reaches D5.
        QCOMPARE(render(read_excel(_book, std::nullopt, true, QStringLiteral("Drittes"))),
                 QStringLiteral("k|l\n∅|∅\n5|∅"));
        // With header false, the first sheet row becomes data and the columns get generated names
        // numbered from 1.
        QCOMPARE(render(read_excel(_book, std::nullopt, false, QStringLiteral("Drittes"))),
                 QStringLiteral("Spalte_1|Spalte_2\nk|l\n∅|∅\n5|∅"));
        // nrows 1 keeps one data row, so the text has exactly one line break, yet all nine header
        // columns remain.
        QCOMPARE(render(read_excel(_book, 1, true)).count(u'\n'), 1);
        QCOMPARE(read_excel(_book, 1, true).column_count(), 9);
    }

    void formulas_without_stored_results()
    {
        NEED_OPENPYXL_BOOK();
        // Both with and without a sheet name, the check finds the formulas in H2 and H3 of
        // "Daten", which have no stored results; "Erstes" holds none.
        QVERIFY(excel_has_uncomputed_formulas(_book));
        QVERIFY(excel_has_uncomputed_formulas(_book, QStringLiteral("Daten")));
        QVERIFY(!excel_has_uncomputed_formulas(_book, QStringLiteral("Erstes")));
    }

    void dates_of_the_1904_system()
    {
        NEED_OPENPYXL_BOOK();
        // In the 1904 system, 2 January 1904 12:00 is serial 1.5, and the date column must still
        // read 2024-06-07, so the epoch applies to both columns.
        QCOMPARE(render(read_excel(_book1904)), QStringLiteral("Datum|Zeitpunkt\n2024-06-07|1904-01-02 12:00:00"));
    }

    // Serials below one day in date, date-time and time formats: a time of day only where no
    // date fits (time formats; day 0 of the 1900 system, "0 January 1900").
    void day_zero_data()
    {
        QTest::addColumn<bool>("date1904");
        QTest::addColumn<QString>("expected");
        // In the 1904 system serial 0 is a real date, 1 January 1904. Date and date-time formats
        // show that date and the time format shows only 00:00:00. 0.5 in the date format keeps its
        // half day and shows as a date-time. 1.25 is over a day, so even the time format shows a
        // date.
        QTest::newRow("1904 system") << true
                                     << "Zeitpunkt|Datum|Uhrzeit\n"
                                        "1904-01-01 00:00:00|1904-01-01|00:00:00\n"
                                        "1904-01-01 12:00:00|1904-01-01 12:00:00|12:00:00\n"
                                        "1904-01-02 06:00:00|1904-01-02 06:00:00|1904-01-02 06:00:00";
        // In the 1900 system serial 0 has no real date, so all three formats give times only while
        // the serial is below 1. 1.25 is 1900-01-01 06:00 in every format.
        QTest::newRow("1900 system") << false
                                     << "Zeitpunkt|Datum|Uhrzeit\n"
                                        "00:00:00|00:00:00|00:00:00\n"
                                        "12:00:00|12:00:00|12:00:00\n"
                                        "1900-01-01 06:00:00|1900-01-01 06:00:00|1900-01-01 06:00:00";
    }
    void day_zero()
    {
        QFETCH(bool, date1904);
        QFETCH(QString, expected);
        // The header row names the three columns with inline strings.
        QByteArray xml = "<worksheet><sheetData><row r=\"1\">"
                         "<c r=\"A1\" t=\"inlineStr\"><is><t>Zeitpunkt</t></is></c>"
                         "<c r=\"B1\" t=\"inlineStr\"><is><t>Datum</t></is></c>"
                         "<c r=\"C1\" t=\"inlineStr\"><is><t>Uhrzeit</t></is></c></row>";
        // Data rows 2 to 4 take the serials 0, 0.5 and 1.25 in turn.
        int r = 2;
        for (const char* serial : {"0", "0.5", "1.25"}) {
            const QByteArray n = QByteArray::number(r++);
            xml += "<row r=\"" + n + "\">";
            for (const char* cell : {"A1", "B2", "C3"})  // column and style index
                xml += QByteArray("<c r=\"") + cell[0] + n + "\" s=\"" + cell[1] + "\"><v>" + serial + "</v></c>";
            xml += "</row>";
        }
        xml += "</sheetData></worksheet>";
        // Cell styles 1, 2 and 3 carry built-in formats 22, 14 and 21: the date-time, date and
        // time formats that match the headers Zeitpunkt, Datum and Uhrzeit.
        const QByteArray styles = "<styleSheet><cellXfs count=\"4\"><xf numFmtId=\"0\"/><xf numFmtId=\"22\"/>"
                                  "<xf numFmtId=\"14\"/><xf numFmtId=\"21\"/></cellXfs></styleSheet>";
        const QString path = _dir.filePath(QStringLiteral("tag_null.xlsx"));
        QFile::remove(path);
        // The 1904 row adds workbookPr with date1904="1"; the 1900 row writes no workbook
        // properties.
        write_workbook(path, xml, {}, date1904 ? QByteArray("<workbookPr date1904=\"1\"/>") : QByteArray(), styles);
        QCOMPARE(render(read_excel(path)), expected);
    }

    // The workbook part as spreadsheet programs write it: since Excel 2013 its extension list
    // holds a "<x15:workbookPr>" of its own, and only the workbook's own "<workbookPr>" says
    // whether dates count from 1904; of several windows' views the first names the active
    // sheet. Serial 45450 is 7 June 2024 in the 1900 system, 8 June 2028 in the 1904 system.
    void workbook_part_as_spreadsheet_programs_write_it_data()
    {
        QTest::addColumn<QByteArray>("workbook");
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("date");
        const QByteArray transitional = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
        const QByteArray strict = "http://purl.oclc.org/ooxml/spreadsheetml/main";
        const QByteArray ids = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
        const QByteArray strict_ids = "http://purl.oclc.org/ooxml/officeDocument/relationships";
        const QByteArray x15 = "http://schemas.microsoft.com/office/spreadsheetml/2010/11/main";
        // Builds a workbook part from the given namespaces, properties, views and extension
        // content, wrapped in the markup-compatibility, revision and calculation elements such
        // programs add. Both sheets refer to rId1, the only sheet part, so either can be active
        // while the date cell stays the same.
        const auto book = [&](const QByteArray& main, const QByteArray& rel, const QByteArray& pr, const QByteArray& views,
                              const QByteArray& ext) {
            return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<workbook xmlns=\"" + main
                   + "\" xmlns:r=\"" + rel + "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
                     "mc:Ignorable=\"x15 xr\" xmlns:x15=\"" + x15 + "\" "
                     "xmlns:xr=\"http://schemas.microsoft.com/office/spreadsheetml/2014/revision\">"
                     "<fileVersion appName=\"xl\" lastEdited=\"7\" lowestEdited=\"7\" rupBuild=\"27328\"/>"
                   + pr
                   + "<mc:AlternateContent><mc:Choice Requires=\"x15\"><x15ac:absPath url=\"C:\\Users\\anna\\\" "
                     "xmlns:x15ac=\"http://schemas.microsoft.com/office/spreadsheetml/2010/11/ac\"/></mc:Choice>"
                     "</mc:AlternateContent><xr:revisionPtr revIDLastSave=\"0\" documentId=\"8_{1}\"/><bookViews>"
                   + views
                   + "</bookViews><sheets><sheet name=\"Erstes\" sheetId=\"1\" r:id=\"rId1\"/>"
                     "<sheet name=\"Zweites\" sheetId=\"2\" r:id=\"rId1\"/></sheets><calcPr calcId=\"191029\"/><extLst>"
                     "<ext uri=\"{140A7094-0E35-4892-8432-C4D2E57EDEB5}\">" + ext + "</ext></extLst></workbook>";
        };
        const QByteArray view = "<workbookView xWindow=\"-120\" yWindow=\"-120\" windowWidth=\"29040\" windowHeight=\"15840\"/>";
        const QByteArray pr1904 = "<workbookPr date1904=\"1\" defaultThemeVersion=\"166925\"/>";
        const QByteArray pr1900 = "<workbookPr defaultThemeVersion=\"166925\"/>";
        const QByteArray x15_pr = "<x15:workbookPr chartTrackingRefBase=\"1\"/>";
        QTest::newRow("1904 system") << book(transitional, ids, pr1904, view, x15_pr) << "Erstes" << "2028-06-08";
        QTest::newRow("1900 system") << book(transitional, ids, pr1900, view, x15_pr) << "Erstes" << "2024-06-07";
        // The strict namespaces must be read the same way as the transitional ones.
        QTest::newRow("strict, 1904 system") << book(strict, strict_ids, pr1904, view, x15_pr) << "Erstes" << "2028-06-08";
        // The x15 element also says date1904, but only the main workbookPr counts, so serial 45450
        // still reads as 2024-06-07.
        QTest::newRow("1904 flag only in the extension")
            << book(transitional, ids, pr1900, view, "<x15:workbookPr date1904=\"1\"/>") << "Erstes" << "2024-06-07";
        // The first view names tab 1 and the second tab 0; the first view wins, making "Zweites"
        // active.
        QTest::newRow("two windows") << book(transitional, ids, pr1900,
                                             "<workbookView activeTab=\"1\"/><workbookView activeTab=\"0\"/>", x15_pr)
                                     << "Zweites" << "2024-06-07";
    }
    void workbook_part_as_spreadsheet_programs_write_it()
    {
        QFETCH(QByteArray, workbook);
        QFETCH(QString, active);
        QFETCH(QString, date);
        // Row 2 holds serial 45450 with style 1.
        const QByteArray sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                                 "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Datum</t></is></c></row>"
                                 "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>45450</v></c></row></sheetData></worksheet>";
        // Conditional formats bring number formats of their own.
        const QByteArray styles = "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                  "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/></numFmts>"
                                  "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\" applyNumberFormat=\"1\"/></cellXfs>"
                                  "<dxfs count=\"1\"><dxf><numFmt numFmtId=\"164\" formatCode=\"0.00\"/></dxf></dxfs></styleSheet>";
        const QString path = _dir.filePath(QStringLiteral("excel.xlsx"));
        QFile::remove(path);
        // The built workbook replaces the whole workbook part, so workbook_pr stays empty.
        write_workbook(path, PartXml{sheet}, {}, {}, styles, workbook);
        QCOMPARE(excel_sheet_names(path), (QStringList{QStringLiteral("Erstes"), QStringLiteral("Zweites")}));
        QCOMPARE(excel_active_sheet_name(path), std::optional<QString>(active));
        QCOMPARE(render(read_excel(path)), QStringLiteral("Datum\n") + date);
        // openpyxl reads the same file the same way (it reads no strict files).
        if (_python.isEmpty() || workbook.contains("purl.oclc.org")) return;
        QProcess p;
        // The child prints the active sheet's title and A2's date, separated by a space, which
        // must equal this reader's result, e.g. "Erstes 2028-06-08".
        p.start(_python, {QStringLiteral("-c"), QStringLiteral("import sys, openpyxl\n"
                                                              "wb = openpyxl.load_workbook(sys.argv[1])\n"
                                                              "print(wb.active.title, wb.active['A2'].value.date())"),
                          path});
        // Waits up to 60 seconds; a non-zero exit fails with the child's error output as the
        // message.
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), active + u' ' + date);
    }

    void workbook_written_in_this_process()
    {
        // Needs no Python, since libxlsxwriter is linked into this test.
        const QString path = _dir.filePath(QStringLiteral("eigen.xlsx"));
        write_with_libxlsxwriter(path);
        QCOMPARE(excel_sheet_names(path), (QStringList{QStringLiteral("Tabelle"), QStringLiteral("Versetzt")}));
        QCOMPARE(excel_active_sheet_name(path), std::optional<QString>(QStringLiteral("Tabelle")));
        // D2 is the stored formula result 84 and D3 the formula written without a result, read as
        // 0. E3 is 0.5 in a time format.
        QCOMPARE(render(read_excel(path)),
                 QStringLiteral("Text|Zahl|Datum|Formel|Wahr\n"
                                "Grüße \"x\" <y> & z|42|2024-06-07|84|True\n"
                                "zweite|0.1|2024-06-07 10:30:00|0|12:00:00"));
        // "Versetzt" spans C3:E6: a header row of "k" and two empty names, and the 7 from E6 in
        // the third data row.
        QCOMPARE(render(read_excel(path, std::nullopt, true, QStringLiteral("Versetzt"))),
                 QStringLiteral("k||\n∅|∅|∅\n∅|∅|∅\n∅|∅|7"));
        // The same bytes from memory.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        // The same bytes read from memory with no sheet name give the active sheet, "Tabelle",
        // with its two data rows.
        QCOMPARE(read_excel(buffer, std::nullopt, true, std::nullopt).row_count(), 2);
    }

    void xml_scanner_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("tokens");
        // The XML declaration yields no token, and "<b/>" yields a start and an end.
        QTest::newRow("elements and text") << QByteArray("<?xml version='1.0'?><a r=\"1\"><b/>x</a>") << "<a r=1>|<b>|</b>|x|</a>";
        // Prefixes are dropped from names, attribute values may be single-quoted, and an end tag
        // may have white space before '>'.
        QTest::newRow("prefixes") << QByteArray("<x:a xmlns:x='u'><x:b r='2'>t</x:b></x:a >") << "<a>|<b r=2>|t|</b>|</a>";
        // Attributes and text decode the five named entities and both decimal and hexadecimal
        // character references. &#x1F600; lies outside the Basic Multilingual Plane and must
        // become one emoji of two UTF-16 units.
        QTest::newRow("entities") << QByteArray("<a r=\"&lt;&amp;&#65;\">&lt;&gt;&amp;&quot;&apos;&#x1F600;&#228;</a>")
                                  << "<a r=<&A>|<>&\"'😀ä|</a>";
        // The comment yields no token. CDATA content is kept as it stands, so its "&amp;" is not
        // decoded.
        QTest::newRow("CDATA and comments") << QByteArray("<a><!-- <b> --><![CDATA[<b>&amp;]]></a>") << "<a>|<b>&amp;|</a>";
        // Both CR LF and a lone CR become LF.
        QTest::newRow("line ends") << QByteArray("<a>x\r\ny\rz</a>") << "<a>|x\ny\nz|</a>";
        // The DOCTYPE is skipped together with its internal subset, even though a '>' appears
        // inside it before the subset closes.
        QTest::newRow("doctype") << QByteArray("<!DOCTYPE a [<!ENTITY e \"x\">]><a>1</a>") << "<a>|1|</a>";
        // A '>' inside a quoted attribute value does not end the tag.
        QTest::newRow("quoted >") << QByteArray("<a r='x>y'/>") << "<a r=x>y>|</a>";
    }
    void xml_scanner()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, tokens);
        // Chunks of 1, 3 and 7 bytes split names, entities and markers at every position, and 1
        // MiB reads everything at once. All must give the same tokens.
        for (const int chunk : {1, 3, 7, 1 << 20}) QCOMPARE(scan(xml, chunk), tokens);
    }

    void xml_scanner_errors()
    {
        // The inputs are an unknown entity, a bad hexadecimal reference, and input ending inside a
        // tag, an attribute value, a comment and a CDATA section. Each must throw a ReadError
        // naming test.xml.
        for (const char* bad : {"<a>&unbekannt;</a>", "<a>&#xZZ;</a>", "<a", "<a r='1", "<!-- offen", "<![CDATA[x"}) {
            QVERIFY2(read_error([&] { scan(QByteArray(bad), 5); })
                         .startsWith(QStringLiteral("Die Excel-Datei ist beschädigt oder unvollständig (test.xml: ")),
                     bad);
        }
    }

    // Sheet XML as other writers may give it: prefixes, cells and rows without references,
    // escapes, CDATA, a long text across chunks (after much white space), a formula with a
    // text result.
    void hand_written_sheet()
    {
        // 30,000 characters is below the cell limit, so this text must arrive whole even though it
        // spans several reads.
        const QByteArray long_text(30000, 'y');
        const QByteArray xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- geschrieben von Hand -->"
            "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:sheetData>"
            "<x:row><x:c t=\"inlineStr\"><x:is><x:t>A&amp;B</x:t></x:is></x:c><x:c t='inlineStr'><x:is><x:t>Zeile_x000D_\r\nzwei</x:t></x:is></x:c></x:row>"
            "<x:row><x:c><x:v> 42 </x:v></x:c><x:c t=\"str\"><x:f>A2&amp;\"x\"</x:f><x:v><![CDATA[42x]]></x:v></x:c></x:row>"
            + QByteArray(250000, ' ') +
            "<x:row r=\"5\"><x:c r=\"B5\" t=\"inlineStr\"><x:is><x:t>" + long_text + "</x:t></x:is></x:c></x:row>"
            "</x:sheetData></x:worksheet>";
        const QString path = _dir.filePath(QStringLiteral("hand.xlsx"));
        write_workbook(path, xml);
        const Frame f = read_excel(path);
        // The first row is the header. "A&amp;B" becomes "A&B". In "Zeile_x000D_\r\nzwei", the
        // escape gives a CR and the literal CR LF is normalised to LF, which together make
        // "Zeile\r\nzwei".
        QCOMPARE(f.columns(), (QStringList{QStringLiteral("A&B"), QStringLiteral("Zeile\r\nzwei")}));
        // Rows without r are numbered 1 and 2 in turn, and row 5 leaves rows 3 and 4 empty, giving
        // four data rows, sheet rows 2 to 5.
        QCOMPARE(f.row_count(), 4);
        // " 42 " is trimmed and read as a whole number. B2 has a formula with a text result
        // (t="str"), taken from its CDATA.
        QCOMPARE(f.column_at(0).at(0), Cell::whole(42));
        QCOMPARE(f.column_at(1).at(0), Cell::text(QStringLiteral("42x")));
        // B5 is the fourth data row of column B and keeps all 30,000 characters.
        QCOMPARE(f.column_at(1).at(3).text_value().size(), long_text.size());

        // Row 2 before row 1 is refused, not reordered.
        write_workbook(path, "<worksheet><sheetData><row r=\"2\"/><row r=\"1\"/></sheetData></worksheet>");
        QVERIFY(read_error([&] { read_excel(path); }).contains(QStringLiteral("Zeilen nicht in Reihenfolge")));
        // XFE lies one column past XFD, the last of 16,384 columns.
        write_workbook(path, "<worksheet><sheetData><row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row></sheetData></worksheet>");
        QVERIFY(read_error([&] { read_excel(path); }).contains(QStringLiteral("Zellbezug XFE1")));
        // Found by the fuzzer: a cell left open by a damaged end tag, then a new row.
        write_workbook(path, "<worksheet><sheetData><row r=\"1\"><c r=\"B1\" t=\"inlineStr\"><is><t>a</t></is\x1e</c></row>"
                             "<row r=\"2\"><v>1</v></c></row></sheetData></worksheet>");
        // The damaged end tag leaves the cell open when the next row starts, and the reader names
        // the open cell.
        QVERIFY(read_error([&] { read_excel(path); }).contains(QStringLiteral("Zelle nicht abgeschlossen")));
        write_workbook(path, "<worksheet><sheetData><c r=\"A1\"><v>1</v></c></sheetData></worksheet>");
        // A cell directly inside sheetData, outside any row, is refused.
        QVERIFY(read_error([&] { read_excel(path); }).contains(QStringLiteral("Zelle außerhalb einer Zeile")));
        // A lone cell far down and far right: a used range of billions of empty cells is refused.
        write_workbook(path, "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                             "<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row></sheetData></worksheet>");
        // A1 and XFD1048576 span 1,048,576 rows by 16,384 columns, about 17 billion cells, which
        // is refused.
        QVERIFY(read_error([&] { read_excel(path); }).startsWith(QStringLiteral("Der benutzte Bereich des Arbeitsblatts ist zu groß")));
        // Many columns, each with one value a million rows down: refused while reading.
        QByteArray far = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"1000000\">";
        // The cells carry no r, so the width grows cell by cell and is known only while row
        // 1,000,000 is read: 1,000,000 × 5,000 = 5 billion cells.
        for (int c = 0; c < 5000; ++c) far += "<c><v>1</v></c>";
        write_workbook(path, far + "</row></sheetData></worksheet>");
        QVERIFY(read_error([&] { read_excel(path); }).startsWith(QStringLiteral("Der benutzte Bereich des Arbeitsblatts ist zu groß")));
    }

    // A cell holds at most 32,767 characters (UTF-16 units, as the spreadsheet programs count).
    void cell_text_limit_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<QString>("error");  // empty: read
        // ä takes 2 UTF-8 bytes but one UTF-16 unit, and the emoji takes 4 bytes and two units, so
        // the limit must be counted on the decoded text.
        const QByteArray a_umlaut = QStringLiteral("ä").toUtf8(), emoji = QStringLiteral("😀").toUtf8();
        const QString cell = QStringLiteral("Die Zelle A2 enthält mehr als 32.767 Zeichen");
        const QString string = QStringLiteral("Der 2. Text der Arbeitsmappe (sharedStrings.xml) enthält mehr als 32.767 Zeichen");
        for (const bool shared : {false, true}) {
            // The shared-string error counts strings from 1: index 1 in sharedStrings.xml is the
            // 2nd text, after the "x" at index 0.
            const QString error = shared ? string : cell;
            const char* where = shared ? "shared" : "inline";
            // 32,767 ä are exactly at the limit; 32,768 are one over.
            QTest::addRow("%s, at the limit", where) << a_umlaut.repeated(32767) << shared << QString();
            QTest::addRow("%s, one over", where) << a_umlaut.repeated(32768) << shared << error;
            // 16,383 emoji are 32,766 units, and with "x" that makes 32,767. 16,384 emoji are
            // 32,768 units.
            QTest::addRow("%s, pairs at the limit", where) << emoji.repeated(16383) + "x" << shared << QString();
            QTest::addRow("%s, pairs one over", where) << emoji.repeated(16384) << shared << error;
            // 30,000 escapes are 210,000 raw characters but decode to 30,000 CRs, which is within
            // the limit.
            QTest::addRow("%s, escapes within", where) << QByteArray("_x000D_").repeated(30000) << shared << QString();
        }
    }
    void cell_text_limit()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, shared);
        QFETCH(QString, error);
        // The header "Text" sits in A1, so A2 is the first value of column 0.
        QByteArray xml = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Text</t></is></c></row>"
                         "<row r=\"2\">";
        xml += shared ? "<c r=\"A2\" t=\"s\"><v>1</v></c>" : "<c r=\"A2\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
        xml += "</row></sheetData></worksheet>";
        const QString path = _dir.filePath(QStringLiteral("lang.xlsx"));
        QFile::remove(path);
        // In the shared case the tested text is the second <si>, which A2 refers to by index 1.
        write_workbook(path, xml, shared ? "<sst><si><t>x</t></si><si><t>" + text + "</t></si></sst>" : QByteArray());
        QString got;
        qsizetype length = -1;
        // length stays -1 when read_excel throws.
        got = read_error([&] { length = read_excel(path).column_at(0).at(0).text_value().size(); });
        if (error.isEmpty()) {
            QCOMPARE(got, QStringLiteral("<no error>"));
            QVERIFY(length > 0 && length <= 32767);
        } else {
            QVERIFY2(got.startsWith(error), qPrintable(got));
        }
    }

    // A huge cell, text or white space: refused, or read, without holding it (48 MiB of it
    // here, stored as it is); packed into a small workbook (128 MiB into less than 4 MiB), it
    // is refused as a zip bomb.
    void hostile_sizes_data()
    {
        QTest::addColumn<QByteArray>("sheet_head");
        QTest::addColumn<char>("fill");
        QTest::addColumn<QByteArray>("sheet_tail");
        QTest::addColumn<QByteArray>("strings_head");  // empty: the fill goes into the sheet
        QTest::addColumn<QString>("error");           // empty: read
        const QByteArray open = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Text</t></is></c></row>";
        const QByteArray close = "</sheetData></worksheet>";
        const QByteArray row2 = "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>x</t></is></c></row>";
        // 48 or 128 MiB of 'a' inside one inline string.
        QTest::newRow("inline text") << open + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>" << 'a'
                                     << QByteArray("</t></is></c></row>") + close << QByteArray()
                                     << "Die Zelle A2 enthält mehr als 32.767 Zeichen";
        // Digits inside <v> fall under the same character limit as text.
        QTest::newRow("number") << open + "<row r=\"2\"><c r=\"A2\"><v>" << '1' << QByteArray("</v></c></row>") + close
                                << QByteArray() << "Die Zelle A2 enthält mehr als 32.767 Zeichen";
        // The fill goes into the shared strings. This row's sheet_tail is the tail of the strings
        // part, closing <t>, <si> and <sst>, which hostile_sizes writes after the fill.
        QTest::newRow("shared string") << open + "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c></row>" + close << 'a'
                                       << QByteArray("</t></si></sst>") << QByteArray("<sst><si><t>")
                                       << "Der 1. Text der Arbeitsmappe (sharedStrings.xml) enthält mehr als 32.767 Zeichen";
        // White space between rows is skipped, and the sheet reads with "x" in A2.
        QTest::newRow("white space between rows") << open << ' ' << row2 + close << QByteArray() << QString();
        // White space inside <c>, before <is>, must be skipped as well.
        QTest::newRow("white space in a cell") << open + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\">" << '\n'
                                               << QByteArray("<is><t>x</t></is></c></row>") + close << QByteArray() << QString();
    }
    void hostile_sizes()
    {
        QFETCH(QByteArray, sheet_head);
        QFETCH(char, fill);
        QFETCH(QByteArray, sheet_tail);
        QFETCH(QByteArray, strings_head);
        QFETCH(QString, error);
        for (const bool packed : {false, true}) {
            // Each row is written twice: 48 MiB stored, and 128 MiB deflated at level 1. The
            // packed file must come to less than 4 MiB, which is checked below.
            const qint64 size = qint64(packed ? 128 : 48) << 20;
            const int level = packed ? 1 : 0;
            const QString path = _dir.filePath(QStringLiteral("gross.xlsx"));
            QFile::remove(path);
            // An empty strings_head puts the fill into the sheet. Otherwise the sheet is just its
            // head, and the strings part gets the head, the fill and this row's tail.
            if (strings_head.isEmpty())
                write_workbook(path, PartXml{sheet_head, fill, size, sheet_tail, level});
            else
                write_workbook(path, PartXml{sheet_head}, PartXml{strings_head, fill, size, sheet_tail, level});
            if (packed) QVERIFY(QFileInfo(path).size() < (4 << 20));
            // Each file is read with nrows 20 and with no row limit, covering both the preview and
            // the full read.
            for (const std::optional<qsizetype> nrows : {std::optional<qsizetype>(20), std::optional<qsizetype>()}) {
                QString got;
                QString value;
                // The read runs inside peak_growth_mib. Its result must stay below 32, less than
                // the 48 MiB of the stored part.
                const double growth = import_fixtures::peak_growth_mib([&] {
                    got = read_error([&] { value = read_excel(path, nrows).column_at(0).at(0).text_value(); });
                });
                if (packed) {
                    // Packed files must be refused as too big to unpack, both with and without a
                    // row limit.
                    QVERIFY2(got.startsWith(QStringLiteral("Die Excel-Datei ist zu groß zum Entpacken")), qPrintable(got));
                } else if (error.isEmpty()) {
                    QCOMPARE(got, QStringLiteral("<no error>"));
                    QCOMPARE(value, QStringLiteral("x"));
                } else {
                    QVERIFY2(got.startsWith(error), qPrintable(got));
                }
#if defined(KALVENTO_SANITIZED)
                // AddressSanitizer's quarantine keeps the buffers of a large stored part resident.
                if (!packed) continue;
#endif
                QVERIFY2(growth < 32, qPrintable(QString::number(growth)));
            }
        }
        // Removes the large file so it does not stay in the temporary directory.
        QFile::remove(_dir.filePath(QStringLiteral("gross.xlsx")));
    }

    // A workbook of a few hundred KB whose sheet or shared strings unpack to 64 MiB of blanks:
    // refused by the size its archive states, or, when the archive states a packed size that
    // hides the ratio, while it is unpacked, soon after the bound; by every reader call.
    void zip_bombs_are_refused_data()
    {
        QTest::addColumn<QString>("part");
        QTest::addColumn<bool>("lying");
        QTest::addColumn<QString>("size_text");
        for (const char* part : {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml"}) {
            // 64 MiB is 67,108,864 bytes, shown as "67 MB". The stated case names sizes from the
            // archive's directory.
            QTest::addRow("%s stated", part) << part << false << "wäre entpackt 67 MB groß (gepackt ";
            // The packed size the archive states, and what was read of it before the stop.
            QTest::addRow("%s counted", part) << part << true
                                              << "ist entpackt größer als 8 MB (gepackt 34 MB laut ZIP-Verzeichnis, "
                                                 "davon gelesen: ";
        }
    }
    void zip_bombs_are_refused()
    {
        QFETCH(QString, part);
        QFETCH(bool, lying);
        QFETCH(QString, size_text);
        const QString path = _dir.filePath(QStringLiteral("bombe.xlsx"));
        QFile::remove(path);
        // One sheet "Daten" with a header row and one data row. The chosen part is inflated to 64
        // MiB, and lying decides whether the archive hides the ratio.
        QVERIFY(import_fixtures::write_zip_bomb(path, {{"Daten", {{"Name", "Wert"}, {"a", 1.5}}}},
                                                part.toUtf8().constData(), qint64(64) << 20, lying));
        QVERIFY(QFileInfo(path).size() < (1 << 20));
        // %1 is the part and %2 the row's size text.
        const QString prefix = QStringLiteral("Die Excel-Datei ist zu groß zum Entpacken: Der Teil „%1“ %2").arg(part, size_text);
        // The four entry points: a 20-row preview, a whole read, chunks of 1 MiB, and the formula
        // check. Each must stop with the same message.
        const std::vector<std::pair<const char*, std::function<void()>>> calls = {
            {"preview", [&] { read_excel(path, 20); }},
            {"whole", [&] { read_excel(path); }},
            {"chunks", [&] { read_excel_chunks(path, true, std::nullopt, 1 << 20, [](Frame&&) {}); }},
            {"formulas", [&] { excel_has_uncomputed_formulas(path, std::nullopt); }},
        };
        for (const auto& [name, call] : calls) {
            // The formula check reads no shared strings.
            if (std::strcmp(name, "formulas") == 0 && part.contains(QLatin1String("shared"))) continue;
            const QString got = read_error(call);
            QVERIFY2(got.startsWith(prefix), qPrintable(name + QStringLiteral(": ") + got));
            // The stated bounds must appear in each message as well.
            QVERIFY2(got.contains(QStringLiteral("bis 8.590 MB entpackt und bis zum 100-Fachen")), qPrintable(got));
        }
    }

    // The first rows of a sheet, read with the shortcut that trusts the sheet's dimension,
    // are the same frame as a read of the whole sheet, whatever the dimension says; only a
    // sheet that states no right dimension stops after the rows asked for, so a column that
    // starts further down is not in its first rows.
    void first_rows_match_the_whole_sheet_data()
    {
        QTest::addColumn<QByteArray>("dimension");  // empty: none
        QTest::addColumn<int>("first_col");         // 0 = A
        QTest::addColumn<int>("last_col");
        QTest::addColumn<int>("first_row");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("late_col");  // a column with values only from row 25 on; -1: none
        QTest::addColumn<bool>("header");
        QTest::addColumn<bool>("strings_reversed");  // the first rows use the last shared strings
        QTest::addColumn<bool>("late_in_first_rows");
        QTest::newRow("right") << QByteArray("A1:C40") << 0 << 2 << 1 << 40 << -1 << true << false << true;
        QTest::newRow("right, without header") << QByteArray("A1:C40") << 0 << 2 << 1 << 40 << -1 << false << false << true;
        QTest::newRow("right, strings used backwards") << QByteArray("A1:C40") << 0 << 2 << 1 << 40 << -1 << true << true << true;
        QTest::newRow("right, data from C3") << QByteArray("C3:E42") << 2 << 4 << 3 << 40 << -1 << true << false << true;
        QTest::newRow("missing") << QByteArray() << 0 << 2 << 1 << 40 << -1 << true << false << true;
        QTest::newRow("missing, column from row 25") << QByteArray() << 0 << 2 << 1 << 40 << 3 << true << false << false;
        QTest::newRow("right, column from row 25") << QByteArray("A1:D40") << 0 << 2 << 1 << 40 << 3 << true << false << true;
        QTest::newRow("wider than the cells") << QByteArray("A1:H40") << 0 << 2 << 1 << 40 << -1 << true << false << true;
        QTest::newRow("narrower than the cells") << QByteArray("A1:B40") << 0 << 2 << 1 << 40 << -1 << true << false << true;
        QTest::newRow("one cell") << QByteArray("A1") << 0 << 2 << 1 << 40 << -1 << true << false << true;
        QTest::newRow("one cell, column from row 25") << QByteArray("A1") << 0 << 2 << 1 << 40 << 3 << true << false << false;
        QTest::newRow("fewer rows than stated") << QByteArray("A1:C10") << 0 << 2 << 1 << 40 << -1 << true << false << true;
        QTest::newRow("starts below the cells") << QByteArray("A5:C40") << 0 << 2 << 1 << 40 << -1 << true << false << true;
        QTest::newRow("malformed") << QByteArray("C40:A1") << 0 << 2 << 1 << 40 << -1 << true << false << true;
        QTest::newRow("fewer rows than asked for") << QByteArray("A1:C5") << 0 << 2 << 1 << 5 << -1 << true << false << true;
    }
    void first_rows_match_the_whole_sheet()
    {
        QFETCH(QByteArray, dimension);
        QFETCH(int, first_col);
        QFETCH(int, last_col);
        QFETCH(int, first_row);
        QFETCH(int, rows);
        QFETCH(int, late_col);
        QFETCH(bool, header);
        QFETCH(bool, strings_reversed);
        QFETCH(bool, late_in_first_rows);
        // ref(2, 3), for example, is "C3". Only single letters are produced, which covers the
        // columns used here.
        const auto ref = [](int col, int row) { return QByteArray(1, char('A' + col)) + QByteArray::number(row); };
        QByteArray strings = "<sst>";
        // One shared string per row, "Name 0" to "Name 39" for 40 rows.
        for (int i = 0; i < rows; ++i) strings += "<si><t>Name " + QByteArray::number(i) + "</t></si>";
        strings += "</sst>";
        QByteArray xml = "<worksheet>";
        if (!dimension.isEmpty()) xml += "<dimension ref=\"" + dimension + "\"/>";
        xml += "<sheetData>";
        for (int i = 0; i < rows; ++i) {
            const int r = first_row + i;
            xml += "<row r=\"" + QByteArray::number(r) + "\">";
            // When reversed, the first rows refer to the last strings, so a read that stops early
            // still needs every string.
            const int string_index = strings_reversed ? rows - 1 - i : i;
            xml += "<c r=\"" + ref(first_col, r) + "\" t=\"s\"><v>" + QByteArray::number(string_index) + "</v></c>";
            for (int c = first_col + 1; c <= last_col; ++c)
                if ((i + c) % 4) xml += "<c r=\"" + ref(c, r) + "\"><v>" + QByteArray::number(i * 10 + c) + "</v></c>";
            // The late column starts at i = 24, which is sheet row 25 when the data starts in row
            // 1, past the 21 rows a 20-row read covers.
            if (late_col >= 0 && i >= 24) xml += "<c r=\"" + ref(late_col, r) + "\"><v>" + QByteArray::number(i) + "</v></c>";
            xml += "</row>";
        }
        xml += "</sheetData></worksheet>";
        const QString path = _dir.filePath(QStringLiteral("dimension.xlsx"));
        QFile::remove(path);
        write_workbook(path, xml, strings);
        // nrows 0, 1 and 20, each read both ways.
        for (const qsizetype nrows : {0, 1, 20}) {
            QFile whole(path);
            QVERIFY(whole.open(QIODevice::ReadOnly));
            // The reference frame comes from a full pass over the sheet that does not use the
            // dimension.
            Frame expected = frame_xlsx_detail::read_excel_full_pass(whole, nrows, header, std::nullopt);
            // Where the late column cannot show up in the first rows, the reference keeps only
            // columns first_col to last_col, e.g. three for A to C.
            if (!late_in_first_rows) expected = expected.select_columns(expected.columns().mid(0, last_col - first_col + 1));
            const Frame got = read_excel(path, nrows, header);
            QCOMPARE(got.columns(), expected.columns());
            QCOMPARE(render(got), render(expected));
        }
    }

    // A sheet handed over in chunks gives the rows of a whole read: dates of both systems,
    // shared and inline strings, empty cells and rows, other sheets, and dimensions that the
    // cells leave, do not fill or that are missing (then the columns are measured first).
    void chunks_equal_the_whole_sheet_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("sheet_name");
        QTest::addColumn<bool>("reread");  // small chunks must be read again, measured first
        QTest::newRow("active sheet") << "openpyxl" << "" << false;
        QTest::newRow("first sheet") << "openpyxl" << "Erstes" << false;
        QTest::newRow("range from C3") << "openpyxl" << "Drittes" << false;
        QTest::newRow("1904 dates") << "openpyxl1904" << "" << false;
        // A styled but empty D7 and B12, the latter below the stated range, a formula without a
        // result, an empty row 4, and a rich shared string made of two runs.
        QTest::newRow("empty cells and rows")
            << "<dimension ref=\"B2:D9\"/><sheetData><row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>a</t></is></c>"
               "<c r=\"D2\" t=\"s\"><v>0</v></c></row><row r=\"3\"><c r=\"C3\"><v>1.5</v></c><c r=\"D3\" s=\"1\"><v>45000.25</v></c></row>"
               "<row r=\"4\"/><row r=\"6\"><c r=\"B6\" t=\"b\"><v>1</v></c><c r=\"C6\"><f>1+1</f></c></row>"
               "<row r=\"7\"><c r=\"D7\" s=\"1\"/></row><row r=\"9\"><c r=\"D9\" t=\"s\"><v>1</v></c></row>"
               "<row r=\"12\"><c r=\"B12\" s=\"1\"/></row></sheetData>"
            << "" << false;
        QTest::newRow("no dimension")
            << "<sheetData><row r=\"1\"><c r=\"B1\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>2</v></c></row>"
               "<row r=\"5\"><c r=\"C5\" t=\"s\"><v>1</v></c></row></sheetData>"
            << "" << false;
        // C4 lies outside the stated A1:B4, so the width changes after rows have gone out.
        QTest::newRow("cells leave the dimension")
            << "<dimension ref=\"A1:B4\"/><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>"
               "<row r=\"2\"><c r=\"A2\"><v>3</v></c></row><row r=\"3\"><c r=\"B3\"><v>4</v></c></row>"
               "<row r=\"4\"><c r=\"C4\" t=\"s\"><v>0</v></c></row></sheetData>"
            << "" << true;
        // E4 is only a styled empty cell inside the stated A1:E4.
        QTest::newRow("cells do not fill the dimension")
            << "<dimension ref=\"A1:E4\"/><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>"
               "<row r=\"2\"><c r=\"A2\"><v>3</v></c></row><row r=\"3\"><c r=\"B3\"><v>4</v></c></row>"
               "<row r=\"4\"><c r=\"E4\" s=\"1\"/></row></sheetData>"
            << "" << true;
        QTest::newRow("header only") << "<dimension ref=\"A1:B1\"/><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c>"
                                        "<c r=\"B1\"><v>2</v></c></row></sheetData>"
                                     << "" << false;
        QTest::newRow("no cells") << "<dimension ref=\"A1\"/><sheetData><row r=\"3\"><c r=\"A3\" s=\"1\"/></row></sheetData>"
                                  << "" << false;
    }
    void chunks_equal_the_whole_sheet()
    {
        QFETCH(QString, source);
        QFETCH(QString, sheet_name);
        QFETCH(bool, reread);
        QString path;
        // openpyxl rows reuse the books from initTestCase. The other rows wrap their XML in a
        // worksheet with two shared strings, the second rich, and style 1 as a date-time format.
        if (source.startsWith(QLatin1String("openpyxl"))) {
            NEED_OPENPYXL_BOOK();
            path = source == QLatin1String("openpyxl") ? _book : _book1904;
        } else {
            path = _dir.filePath(QStringLiteral("chunks.xlsx"));
            QFile::remove(path);
            const QByteArray styles = "<styleSheet><cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"22\"/></cellXfs></styleSheet>";
            write_workbook(path, "<worksheet>" + source.toUtf8() + "</worksheet>",
                           "<sst><si><t>geteilt</t></si><si><r><t>rei</t></r><r><t>ch</t></r></si></sst>", {}, styles);
        }
        const std::optional<QString> sheet = sheet_name.isEmpty() ? std::nullopt : std::optional<QString>(sheet_name);
        for (const bool header : {true, false}) {
            // The whole read, per header mode, is the reference.
            const QString whole = render(read_excel(path, std::nullopt, header, sheet));
            // 1-byte chunks force a new chunk at nearly every row, 64 bytes allow a few rows per
            // chunk, and 4 MiB takes the whole sheet in one.
            for (const qsizetype chunk_bytes : {qsizetype(1), qsizetype(64), qsizetype(4 << 20)}) {
                std::vector<Frame> chunks;
                const auto collect = [&](Frame&& f) { chunks.push_back(std::move(f)); };
                bool read_again = false;
                try {
                    read_excel_chunks(path, header, sheet, chunk_bytes, collect);
                } catch (const SheetRangeChanged&) {
                    read_again = true;
                    chunks.clear();
                    read_excel_chunks(path, header, sheet, chunk_bytes, collect, {}, true);
                }
                const QString where = QStringLiteral("header %1, chunks of %2 bytes").arg(header).arg(chunk_bytes);
                // Only once chunks went out is the caller asked to read again.
                QVERIFY2(read_again ? reread && chunk_bytes < (4 << 20) : !reread || chunk_bytes > 1, qPrintable(where));
                QVERIFY(!chunks.empty());
                // All chunks share the same columns. The joined text takes the header line once,
                // from the first chunk, and then the data lines of every chunk.
                QStringList lines{chunks.front().columns().join(u'|')};
                for (const Frame& f : chunks) {
                    QCOMPARE(f.columns(), chunks.front().columns());
                    // section(u'\n', 1) drops the chunk's header line; chunks without rows add
                    // nothing.
                    if (f.row_count()) lines.append(render(f).section(u'\n', 1));
                }
                // With 1-byte chunks and two or more data rows, the rows must arrive in at least
                // two chunks.
                if (chunk_bytes == 1 && whole.count(u'\n') >= 2) QVERIFY2(chunks.size() >= 2, qPrintable(where));
                QCOMPARE(lines.join(u'\n'), whole);
            }
        }
    }

    void unreadable_workbooks_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // The legacy format gets its own message; text and empty input get the generic one.
        QTest::newRow("old format") << QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(600, '\0')
                                    << "Das alte Excel-Format (.xls) wird nicht unterstützt.";
        QTest::newRow("text") << QByteArray("a;b\n1;2\n") << "Die Datei ist keine Excel-Arbeitsmappe im Format .xlsx.";
        QTest::newRow("empty") << QByteArray() << "Die Datei ist keine Excel-Arbeitsmappe im Format .xlsx.";
    }
    void unreadable_workbooks()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QBuffer buffer(&bytes);
        // Read from a QBuffer, so the format is judged from the bytes, not from a file name.
        buffer.open(QIODevice::ReadOnly);
        QVERIFY2(read_error([&] { read_excel(buffer, std::nullopt, true, std::nullopt); }).startsWith(message),
                 qPrintable(message));
    }

    // What is wrong with a damaged part, in German: Qt's XML reader's own text only behind
    // "(Original: …)", and a cell named by its reference, never by an empty one.
    void damaged_parts_are_named_in_german_data()
    {
        QTest::addColumn<QByteArray>("workbook_pr");
        QTest::addColumn<QByteArray>("sheet");
        QTest::addColumn<QString>("message");
        const QString prefix = QStringLiteral("Die Excel-Datei ist beschädigt oder unvollständig (");
        const QByteArray good = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>";
        // The unclosed "<workbookPr" makes the workbook part ill-formed. The message names the
        // part, line and column, with the XML reader's own text after "(Original: ".
        QTest::newRow("workbook not well-formed") << QByteArray("<workbookPr") << good
                                                  << prefix + "xl/workbook.xml: ungültiges XML in Zeile 1, Spalte ";
        // An empty r must be reported by its row, since naming the cell would give the empty
        // "(Zelle )".
        QTest::newRow("empty cell reference") << QByteArray() << QByteArray("<worksheet><sheetData><row r=\"1\"><c r=\"\"><v>1</v></c></row></sheetData></worksheet>")
                                              << prefix + "leerer Zellbezug in Zeile 1).";
        QTest::newRow("empty row number") << QByteArray() << QByteArray("<worksheet><sheetData><row r=\" \"/></sheetData></worksheet>")
                                          << prefix + "leere Zeilennummer).";
        QTest::newRow("cell in another row") << QByteArray() << QByteArray("<worksheet><sheetData><row r=\"1\"><c r=\"B2\"><v>1</v></c></row></sheetData></worksheet>")
                                             << prefix + "Zelle B2 steht in Zeile 1).";
        // AB comes after Z, so Z3 following AB3 is out of order.
        QTest::newRow("cells out of order") << QByteArray() << QByteArray("<worksheet><sheetData><row r=\"3\"><c r=\"AB3\"><v>1</v></c><c r=\"Z3\"><v>1</v></c></row></sheetData></worksheet>")
                                            << prefix + "Zelle Z3 nicht in Reihenfolge).";
        // 16,385 cells without references run one column past XFD.
        QTest::newRow("cells beyond the last column") << QByteArray() << "<worksheet><sheetData><row>" + QByteArray("<c><v>1</v></c>").repeated(16385) + "</row></sheetData></worksheet>"
                                                      << prefix + "Zeile 1 hat Zellen hinter der letzten Spalte XFD).";
    }
    void damaged_parts_are_named_in_german()
    {
        QFETCH(QByteArray, workbook_pr);
        QFETCH(QByteArray, sheet);
        QFETCH(QString, message);
        const QString path = _dir.filePath(QStringLiteral("kaputt.xlsx"));
        QFile::remove(path);
        write_workbook(path, sheet, {}, workbook_pr);
        const QString got = read_error([&] { read_excel(path); });
        QVERIFY2(got.startsWith(message), qPrintable(got));
        QVERIFY2(!got.contains(QStringLiteral("(Zelle )")), qPrintable(got));
        const qsizetype original = got.indexOf(QStringLiteral("(Original: "));
        // Only the workbook part's error carries "(Original: …)" and ends with ')'. Errors from
        // the sheet carry no such text.
        if (!workbook_pr.isEmpty()) QVERIFY2(original > 0 && got.endsWith(u')'), qPrintable(got));
        else QCOMPARE(original, -1);
    }

    void damaged_workbooks()
    {
        const QString plain = _dir.filePath(QStringLiteral("kein.xlsx"));
        write_plain_zip(plain);
        // A zip without xl/workbook.xml gets its own message, not the damaged-file one.
        QCOMPARE(read_error([&] { read_excel(plain); }),
                 QStringLiteral("Die Datei ist keine Excel-Arbeitsmappe (xl/workbook.xml fehlt)."));

        const QString good = _dir.filePath(QStringLiteral("gut.xlsx"));
        write_with_libxlsxwriter(good);
        QFile f(good);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray whole = f.readAll();
        // Cutting at 30%, 60% and 95% drops the archive's end, where its directory lies, and at
        // the lower cuts whole entries. Each cut must give the damaged-file message.
        for (const double part : {0.3, 0.6, 0.95}) {
            QByteArray cut = whole.left(qsizetype(whole.size() * part));
            QBuffer buffer(&cut);
            buffer.open(QIODevice::ReadOnly);
            QVERIFY(read_error([&] { read_excel(buffer, std::nullopt, true, std::nullopt); })
                        .startsWith(QStringLiteral("Die Excel-Datei ist beschädigt oder unvollständig")));
        }
        // Flipped bytes inside the compressed sheet: an error, or values, never a crash.
        QByteArray flipped = whole;
        // Inverts 40 bytes starting one third into the file.
        for (qsizetype i = flipped.size() / 3; i < flipped.size() / 3 + 40; ++i) flipped[i] = char(~flipped[i]);
        QBuffer buffer(&flipped);
        buffer.open(QIODevice::ReadOnly);
        // A ReadError is accepted, and so is a normal return with whatever values result.
        try {
            read_excel(buffer, std::nullopt, true, std::nullopt);
        } catch (const ReadError&) {
        }
    }
};

// QTEST_GUILESS_MAIN supplies main with a QCoreApplication; nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestImportXlsx)
#include "test_import_xlsx.moc"
