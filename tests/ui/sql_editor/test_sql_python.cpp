/*
 * Tests the Python code generators from sql_detail by handing their output to a real Python
 * interpreter. String literals are read back with ast.literal_eval and compared code point by code
 * point. Generated programs are checked line by line and parsed with ast.parse. One program is run
 * against a database with awkward names, and its printed rows must equal the editor's result rows.
 * The python() helper runs the interpreter with stdin input; code_points and python_dict build the
 * expected values on the C++ side.
 */
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

#include <QPlainTextEdit>

#include "support/python_finder.h"
#include "support/test_db.h"
#include "ui/common/dialog_seam.h"
#include "ui/sql_editor/sql_editor.h"
#include "ui/sql_editor/sql_editor_driver.h"
#include "ui/sql_editor/sql_runtime.h"

using namespace sql_detail;

namespace {

struct Python {
    // code stays -1 unless the process ended normally.
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Closing the write channel after the input gives the interpreter end of file, so scripts reading
// stdin finish. The wait is capped at 60 seconds.
Python python(const QStringList& args, const QByteArray& input)
{
    QProcess p;
    // The system's interpreter, which the setup script installs; the copied code imports sqlite3.
    static const QString exe = python_finder::python_with(QStringLiteral("sqlite3"));
    p.start(exe, args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// Code points of a text, as Python's ord() gives them.
QJsonArray code_points(const QString& s)
{
    QJsonArray points;
    // toUcs4 joins surrogate pairs, so an emoji is one element, just as ord() sees it.
    for (const char32_t c : s.toUcs4()) points.append(qint64(c));
    return points;
}

// What Python's print(dict(row)) writes for a row.
QString python_dict(const QStringList& columns, const std::vector<SqlValue>& values)
{
    QStringList items;
    for (int i = 0; i < columns.size(); ++i) {
        const SqlValue& v = values[size_t(i)];
        // NULL becomes None, text goes through py_repr, and other values use value_text, so the
        // result mirrors Python's dict output.
        const QString value = v.is_null() ? QStringLiteral("None") : v.is_text() ? py_repr(v.to_text()) : value_text(v);
        items << py_repr(columns[i]) + QStringLiteral(": ") + value;
    }
    return QStringLiteral("{") + items.join(QStringLiteral(", ")) + QStringLiteral("}");
}

}  // namespace

class TestSqlPython : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { dialog_seam::set_scripted(true); }

    void literals_read_back_exactly()
    {
        // The texts cover quotes, backslashes, runs of triple quotes, every line-break kind,
        // control characters, NUL, DEL, an emoji and U+2028.
        const QStringList texts = {
            QStringLiteral("SELECT \"Name\" FROM \"t\""),
            QStringLiteral("SELECT 'a\\nb', 'C:\\temp\\' AS \"x\\\""),
            QStringLiteral("\"\"\"drei\"\"\" und \"\"\"\" vier \"\"\"\"\""),
            QStringLiteral("\"am Anfang"),
            QStringLiteral("Zeile 1\nZeile 2\r\nZeile 3\rEnde\tTab"),
            QString::fromUtf8("Steuer\x01zeichen \x1b[0m und NUL ") + QChar(0) + QStringLiteral(" und DEL \x7f"),
            QStringLiteral("O'Brien's \\' Pfad"),
            QString::fromUtf8("Grüße 🎉 \u2028 Trenner"),
        };
        QJsonArray sources, expected;
        for (const QString& text : texts) {
            // The triple-quoted form must read back as the trimmed text, while the plain literal
            // must keep the text exactly.
            sources.append(_python_triple_quoted(text));
            sources.append(_python_string_literal(text));
            expected.append(code_points(text.trimmed()));
            expected.append(code_points(text));
        }
        // The literals go to Python as one JSON array on stdin, and Python returns each evaluated
        // string as a list of ord() values.
        const Python result = python(
            {QStringLiteral("-c"),
             QStringLiteral("import ast, json, sys\n"
                            "print(json.dumps([[ord(c) for c in ast.literal_eval(s)] for s in json.load(sys.stdin)]))")},
            QJsonDocument(sources).toJson());
        QVERIFY2(result.code == 0, result.err.constData());
        const QJsonArray got = QJsonDocument::fromJson(result.out).array();
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < got.size(); ++i)
            QVERIFY2(got[i] == expected[i], qPrintable(sources[i].toString()));

        // Three quotes in a row and a final quote are escaped; others stay as written.
        QCOMPARE(_python_triple_quoted(QStringLiteral(" a \"\"\" b \"c\" ")),
                 QStringLiteral("\"\"\"a \\\"\\\"\\\" b \"c\\\"\"\"\""));
        QCOMPARE(_python_string_literal(QString(QChar(0xDC00))), QStringLiteral("'\\udc00'"));
    }

    void program_forms_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("expected_lines");
        QTest::addColumn<QStringList>("absent_lines");
        QTest::newRow("empty editor")
            << QString() << QString()
            << QStringList{"DB_PATH = r\"PFAD_ZUR_DATENBANK.db\"", "SQL = \"\"\"-- SQL hier einfügen\"\"\"", "PARAMS = {}",
                           "    rows = conn.execute(SQL, PARAMS).fetchall()", "    print(dict(row))"}
            << QStringList{"    conn.commit()"};
        // :x and @x name the same parameter, so PARAMS lists "x" once.
        QTest::newRow("one parameter twice")
            << "SELECT * FROM t WHERE a = :x OR b = @x" << "/kurs/schule.db"
            << QStringList{"DB_PATH = '/kurs/schule.db'", "PARAMS = {", "    \"x\": \"TODO\",", "}"}
            << QStringList{};
        QTest::newRow("script")
            << "UPDATE t SET a = :neu;\nSELECT * FROM t;" << QString()
            << QStringList{"# Mehrere SQL-Anweisungen werden als Skript ausgeführt.", "    conn.executescript(SQL)",
                           "    \"neu\": \"TODO\","}
            << QStringList{"    print(dict(row))"};
        QTest::newRow("with delete writes")
            << "WITH alt AS (SELECT id FROM t) DELETE FROM t WHERE id IN alt" << QString()
            << QStringList{"# Achtung: Diese Anweisung verändert Daten oder die Datenbankstruktur.",
                           "    conn.execute(SQL, PARAMS)", "    conn.commit()"}
            << QStringList{"    print(dict(row))"};
        QTest::newRow("select reads")
            << "SELECT 1" << QString() << QStringList{"    conn.row_factory = sqlite3.Row", "# print(df.head())"}
            << QStringList{"    conn.commit()"};
    }
    void program_forms()
    {
        QFETCH(QString, sql);
        QFETCH(QString, path);
        QFETCH(QStringList, expected_lines);
        QFETCH(QStringList, absent_lines);
        const QString program = _python_code_for_sql(sql, path);
        QVERIFY(program.endsWith(QStringLiteral("\n")));
        // Because the program ends with a newline, the split leaves a final empty element; the
        // checks only test whether lines are contained.
        const QStringList lines = program.split(u'\n');
        QCOMPARE(lines[0], QStringLiteral("# Python-Beispiel für Thonny"));
        QCOMPARE(lines[2], QStringLiteral("import sqlite3"));
        for (const QString& line : expected_lines) QVERIFY2(lines.contains(line), qPrintable(line));
        for (const QString& line : absent_lines) QVERIFY2(!lines.contains(line), qPrintable(line));
        const Python parsed = python({QStringLiteral("-c"), QStringLiteral("import ast,sys; ast.parse(sys.stdin.read())")},
                                     program.toUtf8());
        QVERIFY2(parsed.code == 0, parsed.err.constData());
    }

    void program_runs_and_prints_the_result()
    {
        test_db::TempDatabase db;
        // Quotes in the folder name and a backslash in the file name test DB_PATH quoting.
        QVERIFY(QDir(db.folder()).mkpath(QStringLiteral("Kurs 'B' \"2\"")));
        db.create(db.folder() + QStringLiteral("/Kurs 'B' \"2\"/schule\\1.db"));
        test_db::run_sql(*db, {
            "CREATE TABLE \"Schüler \"\"A\"\"\" (\"Name\" TEXT, \"Pfad\\\" TEXT, n INTEGER, x REAL)",
            "INSERT INTO \"Schüler \"\"A\"\"\" VALUES ('O''Brien', 'C:\\temp\\', 1, 2.5), ('Zeile\nzwei', NULL, NULL, 1e16)",
        });
        const QString sql = QStringLiteral(
            "SELECT \"Name\", \"Pfad\\\", 'a\\nb' AS \"t\"\"\"\"\", n, x\n"
            "FROM \"Schüler \"\"A\"\"\"\nWHERE \"Name\" <> '\"\"\"' ORDER BY \"Name\"");
        // The program as the Python tab shows it, and the rows as the editor's result has them.
        SqlEditorView view(*db, sql);
        editor_test::run(view);
        const QString program = editor_test::part<QPlainTextEdit>(view, "sql_python_code")->toPlainText();
        // The tab must show exactly the generator's output for this database path.
        QCOMPARE(program, _python_code_for_sql(sql, db->filepath()));
        const Python parsed = python({QStringLiteral("-c"), QStringLiteral("import ast,sys; ast.parse(sys.stdin.read())")},
                                     program.toUtf8());
        QVERIFY2(parsed.code == 0, parsed.err.constData());
        // "-" makes Python run the program read from stdin.
        const Python run = python({QStringLiteral("-")}, program.toUtf8());
        QVERIFY2(run.code == 0, run.err.constData());

        QStringList expected;
        for (const auto& row : view.result_rows()) expected << python_dict(view.result_columns(), row);
        QCOMPARE(expected.size(), 2);
        // print(dict(row)) uses repr, so the newline inside 'Zeile\nzwei' stays escaped and each
        // row prints on one line.
        QCOMPARE(QString::fromUtf8(run.out).trimmed().split(u'\n'), expected);
    }
};

QTEST_MAIN(TestSqlPython)
#include "test_sql_python.moc"
