#include <QTest>
#include <sqlite3.h>

#include "database/sql_utils.h"
#include "database/sql_vocabulary.h"

using Aliases = std::vector<std::pair<QString, QString>>;

namespace {

// Expected both when split_sql_statements throws ValueError for an unfinished script and when
// normalize_single_select meets an unclosed literal.
const QString INCOMPLETE =
    QStringLiteral("Das letzte SQL-Statement ist unvollständig oder endet nicht mit einem Semikolon.");
// Script mode and single statements use different refusal texts, so each gate is checked against
// its own text.
const QString SCRIPT_PRAGMA_REFUSAL = QStringLiteral(
    "Skript-Modus erlaubt nur lesende PRAGMA-Abfragen (z. B. PRAGMA table_info). "
    "Schreibende PRAGMA-Anweisungen sind gesperrt.");
const QString SINGLE_PRAGMA_REFUSAL = QStringLiteral(
    "Nur lesende PRAGMA-Abfragen sind erlaubt (z. B. PRAGMA table_info). "
    "Schreibende PRAGMA-Anweisungen sind in Kalvento gesperrt.");

// Message of the DatabaseError that f throws, or a null string when it throws none.
template <typename F>
QString database_error_of(F f)
{
    // Only DatabaseError is caught; any other exception leaves the test slot and fails it.
    try {
        f();
    } catch (const DatabaseError& e) {
        return e.message();
    }
    return QString();
}

}  // namespace

class TestSqlUtils : public QObject {
    Q_OBJECT
private slots:
    // Each name has two expectations: one for validate_identifier and one for is_internal_object.
    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("internal");
        QTest::newRow("plain") << "Kunden" << true << false;
        QTest::newRow("umlaut") << "Schüler" << true << false;
        QTest::newRow("underscore-digit") << "_tmp1" << true << false;
        QTest::newRow("latin-extended") << "Łódź" << true << false;
        // Validity is not "any letter": U+00D7, which is not a letter, is expected to pass, while
        // a name starting with a Greek capital fails.
        QTest::newRow("times-sign") << QString(QChar(0x00D7)) << true << false;
        QTest::newRow("greek") << "Δelta" << false << false;
        QTest::newRow("leading-digit") << "1a" << false << false;
        QTest::newRow("blank") << "Meine Tabelle" << false << false;
        QTest::newRow("hyphen") << "a-b" << false << false;
        QTest::newRow("dot") << "a.b" << false << false;
        QTest::newRow("quote") << "a\"b" << false << false;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("metadata") << "__vantora_queries" << true << true;
        QTest::newRow("view") << "__view_Umsatz" << true << true;
        QTest::newRow("sqlite") << "sqlite_sequence" << true << true;
        // The internal-name check is case-sensitive ("SQLITE_x" is not internal) and needs the
        // whole prefix ("__vant" is not internal).
        QTest::newRow("prefix-other-case") << "SQLITE_x" << true << false;
        QTest::newRow("bare-prefix-part") << "__vant" << true << false;
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QFETCH(bool, internal);
        QCOMPARE(validate_identifier(name), valid);
        QCOMPARE(is_internal_object(name), internal);
    }

    void quote_identifier_doubles_quotes()
    {
        QCOMPARE(quote_identifier(QStringLiteral("Kunden")), QStringLiteral("\"Kunden\""));
        QCOMPARE(quote_identifier(QStringLiteral("Say \"Hi\"")), QStringLiteral("\"Say \"\"Hi\"\"\""));
        // An empty name still gives a pair of quotes.
        QCOMPARE(quote_identifier(QString()), QStringLiteral("\"\""));
    }

    void ascii_case_helpers_leave_other_letters()
    {
        // Only the ASCII letters change case; ß and Ä stay as they are, and a text shorter than
        // the prefix never matches.
        QCOMPARE(ascii_upper(QStringLiteral("straße")), QStringLiteral("STRAßE"));
        QCOMPARE(ascii_lower(QStringLiteral("ÄBC")), QStringLiteral("Äbc"));
        QVERIFY(ascii_equals_ci(QStringLiteral("Select"), QStringLiteral("sELECT")));
        QVERIFY(!ascii_equals_ci(QStringLiteral("ä"), QStringLiteral("Ä")));
        QVERIFY(ascii_starts_with_ci(QStringLiteral("pragma x"), QStringLiteral("PRAGMA")));
        QVERIFY(!ascii_starts_with_ci(QStringLiteral("PRAG"), QStringLiteral("PRAGMA")));
    }

    void split_data()
    {
        // A row with fails set expects ValueError with the INCOMPLETE message instead of a
        // statement list.
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<bool>("fails");
        QTest::newRow("two") << "SELECT 1; SELECT 2;" << QStringList{"SELECT 1;", "SELECT 2;"} << false;
        QTest::newRow("no-final-semicolon") << "SELECT 1; SELECT 2" << QStringList{} << true;
        QTest::newRow("no-semicolon-at-all") << "SELECT 1" << QStringList{} << true;
        // Comment-only text after the last semicolon is dropped rather than counted as an
        // unfinished statement.
        QTest::newRow("trailing-comment") << "SELECT 1; -- fertig" << QStringList{"SELECT 1;"} << false;
        QTest::newRow("trailing-block-comment") << "SELECT 1;\n/* Ende */\n" << QStringList{"SELECT 1;"} << false;
        // A semicolon right after another becomes a statement of its own.
        QTest::newRow("lone-semicolon") << "SELECT 1;;" << QStringList{"SELECT 1;", ";"} << false;
        QTest::newRow("semicolon-in-literal")
            << "INSERT INTO t VALUES ('a;b');" << QStringList{"INSERT INTO t VALUES ('a;b');"} << false;
        QTest::newRow("semicolon-in-quoted-name")
            << "SELECT \"a;b\" FROM t;" << QStringList{"SELECT \"a;b\" FROM t;"} << false;
        QTest::newRow("semicolon-in-comment")
            << "SELECT 1 -- a;b\n;" << QStringList{"SELECT 1 -- a;b\n;"} << false;
        QTest::newRow("trigger")
            << "CREATE TRIGGER tr AFTER INSERT ON a BEGIN UPDATE b SET x = 1; DELETE FROM c; END;\nSELECT 2;"
            << QStringList{"CREATE TRIGGER tr AFTER INSERT ON a BEGIN UPDATE b SET x = 1; DELETE FROM c; END;",
                           "SELECT 2;"}
            << false;
        // White space around statements is trimmed, but a comment before a statement is kept with
        // it.
        QTest::newRow("leading-comment-kept")
            << "  -- Kopf\nSELECT 1;\n\n/* zwei */ SELECT 2;  "
            << QStringList{"-- Kopf\nSELECT 1;", "/* zwei */ SELECT 2;"} << false;
        QTest::newRow("non-ascii") << "SELECT 'ä;ö';SELECT '€';" << QStringList{"SELECT 'ä;ö';", "SELECT '€';"}
                                   << false;
        QTest::newRow("empty") << "" << QStringList{} << false;
        QTest::newRow("blank") << " \n\t " << QStringList{} << false;
        // A script with only comments gives no statements and no error, while the unclosed block
        // comment in the last row counts as unfinished.
        QTest::newRow("comments-only") << "-- a\n/* b */\n-- c" << QStringList{} << false;
        QTest::newRow("semicolon-in-brackets-and-backquotes")
            << "SELECT [a;b], `c;d` FROM t;" << QStringList{"SELECT [a;b], `c;d` FROM t;"} << false;
        QTest::newRow("unclosed-block-comment-at-end") << "SELECT 1; /* offen" << QStringList{} << true;
    }
    void split()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, statements);
        QFETCH(bool, fails);
        // The test passes either when the split succeeds on a row not marked fails and the lists
        // match, or when it throws ValueError on a marked row with exactly the INCOMPLETE text.
        try {
            const QStringList got = split_sql_statements(script);
            QVERIFY2(!fails, "expected the split to fail");
            QCOMPARE(got, statements);
        } catch (const ValueError& e) {
            QVERIFY2(fails, qPrintable(e.message()));
            QCOMPARE(e.message(), INCOMPLETE);
        }
    }

    void parameters_data()
    {
        // Each row is checked against both contains_sql_parameter and _contains_sql_parameter,
        // which must agree.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("found");
        QTest::newRow("question-mark") << "SELECT * FROM t WHERE a = ?" << true;
        QTest::newRow("numbered") << "SELECT ?1" << true;
        QTest::newRow("colon-name") << "SELECT :Name" << true;
        QTest::newRow("at-name") << "SELECT @p" << true;
        QTest::newRow("dollar-name") << "SELECT $p" << true;
        QTest::newRow("underscore-name") << "SELECT :_x" << true;
        QTest::newRow("umlaut-name") << "SELECT :Größe" << true;
        QTest::newRow("after-literal") << "SELECT 'a''?' || ?" << true;
        QTest::newRow("after-comment") << "SELECT 1 -- ?\n, ?" << true;
        QTest::newRow("time") << "SELECT '10:30'" << false;
        // As SQLite binds them: a mark and word characters, digits and "$" included.
        QTest::newRow("bare time") << "SELECT 10 :30" << true;
        QTest::newRow("colon-digit") << "SELECT :1" << true;
        QTest::newRow("colon-digit-dollar") << "SELECT :1$a" << true;
        QTest::newRow("hash-name") << "SELECT #a" << true;
        QTest::newRow("in-literal") << "SELECT 'wer?'" << false;
        QTest::newRow("doubled-quote-in-literal") << "SELECT 'it''s ?'" << false;
        QTest::newRow("in-quoted-name") << "SELECT \"wer?\" FROM t" << false;
        QTest::newRow("in-backquotes") << "SELECT `a?` FROM t" << false;
        QTest::newRow("in-brackets") << "SELECT [a?] FROM t" << false;
        QTest::newRow("line-comment") << "SELECT 1 -- wer?" << false;
        QTest::newRow("block-comment") << "SELECT /* :x ? */ 1" << false;
        QTest::newRow("unclosed-literal") << "SELECT 'a ?" << false;
        QTest::newRow("unclosed-comment") << "SELECT 1 /* ?" << false;
        QTest::newRow("none") << "SELECT a FROM t" << false;
        // A "$" inside a word is part of the name, not the start of a parameter.
        QTest::newRow("dollar-inside-name") << "SELECT a$b FROM t" << false;
        QTest::newRow("in-bracket-unclosed") << "SELECT [a ?" << false;
    }
    void parameters()
    {
        QFETCH(QString, sql);
        QFETCH(bool, found);
        QCOMPARE(contains_sql_parameter(sql), found);
        QCOMPARE(_contains_sql_parameter(sql), found);
    }

    void keyword_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("keyword");
        // filler is the length of the leading white space and comments; keyword is the run of
        // ASCII letters after them, upper-cased.
        QTest::addColumn<qsizetype>("filler");
        QTest::newRow("plain") << "select 1" << "SELECT" << qsizetype(0);
        QTest::newRow("comments") << " -- a\n/* b */\tinsert into t" << "INSERT" << qsizetype(14);
        // A comment to the end counts fully as filler (6), and the keyword is empty.
        QTest::newRow("comment-to-end") << "-- nur" << "" << qsizetype(6);
        // An unclosed block comment is not counted: filler stops at the 2 spaces, and the keyword
        // is empty.
        QTest::newRow("unclosed-comment") << "  /* offen SELECT" << "" << qsizetype(2);
        QTest::newRow("parenthesis") << "(SELECT 1)" << "" << qsizetype(0);
        QTest::newRow("letters-only") << "WITH\"x\"" << "WITH" << qsizetype(0);
        // The keyword stops at the first non-ASCII letter, so "Straße" gives "STRA".
        QTest::newRow("non-ascii-stops") << "Straße" << "STRA" << qsizetype(0);
    }
    void keyword()
    {
        QFETCH(QString, statement);
        QFETCH(QString, keyword);
        QFETCH(qsizetype, filler);
        QCOMPARE(_statement_keyword(statement), keyword);
        QCOMPARE(leading_filler_length(statement), filler);
    }

    void environment_failures_data()
    {
        // Busy, read-only, full and corrupt count as environment failures; constraint, generic
        // error and interrupt do not.
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("environment");
        QTest::newRow("busy") << SQLITE_BUSY << true;
        QTest::newRow("read-only") << SQLITE_READONLY << true;
        QTest::newRow("full") << SQLITE_FULL << true;
        QTest::newRow("corrupt") << SQLITE_CORRUPT << true;
        QTest::newRow("constraint") << SQLITE_CONSTRAINT << false;
        QTest::newRow("error") << SQLITE_ERROR << false;
        QTest::newRow("interrupt") << SQLITE_INTERRUPT << false;
    }
    void environment_failures()
    {
        QFETCH(int, code);
        QFETCH(bool, environment);
        QCOMPARE(is_environment_failure(code), environment);
    }

    void pragma_readonly_data()
    {
        // Accepted forms are a bare name, a name after a schema and a dot, and an introspection
        // name with a parenthesized argument; white space around the dot and the parentheses is
        // allowed.
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("readonly");
        QTest::newRow("table_info") << "PRAGMA table_info(Kunden)" << true;
        QTest::newRow("schema-index_list") << "PRAGMA main.index_list(Kunden)" << true;
        QTest::newRow("schema-spaced") << "pragma main . table_xinfo ( Kunden )" << true;
        QTest::newRow("bare-scalar") << "PRAGMA foreign_keys" << true;
        QTest::newRow("bare-scalar-semicolon") << "PRAGMA foreign_keys;" << true;
        QTest::newRow("integrity_check") << "PRAGMA integrity_check" << true;
        QTest::newRow("upper-name") << "PRAGMA FOREIGN_KEYS" << true;
        QTest::newRow("leading-comment") << "/* x */ PRAGMA user_version" << true;
        QTest::newRow("assign") << "PRAGMA foreign_keys = OFF" << false;
        QTest::newRow("assign-tight") << "PRAGMA user_version=3" << false;
        // integrity_check is read-only when bare but not with an argument.
        QTest::newRow("scalar-with-argument") << "PRAGMA integrity_check(10)" << false;
        QTest::newRow("introspection-assign") << "PRAGMA table_info = 1" << false;
        // A name not on the known list is refused even without an assignment.
        QTest::newRow("unknown") << "PRAGMA optimize" << false;
        QTest::newRow("bare-word") << "PRAGMA" << false;
        QTest::newRow("quoted-name") << "PRAGMA \"user_version\" = 1" << false;
        QTest::newRow("block-comment-before-assign") << "PRAGMA user_version /* c */ = 7" << false;
        QTest::newRow("line-comment-before-assign") << "PRAGMA foreign_keys -- c\n = OFF" << false;
        QTest::newRow("comment-around-dot") << "PRAGMA main/**/./**/user_version = 7" << false;
        QTest::newRow("dot-without-name") << "PRAGMA main. = 1" << false;
    }
    void pragma_readonly()
    {
        QFETCH(QString, statement);
        QFETCH(bool, readonly);
        QCOMPARE(_pragma_is_readonly(statement), readonly);
    }

    void writing_pragma_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("writing");
        QTest::newRow("select") << "SELECT 1" << false;
        QTest::newRow("reading") << "PRAGMA foreign_keys" << false;
        QTest::newRow("setting") << "pragma foreign_keys = OFF" << true;
        QTest::newRow("behind explain") << "EXPLAIN PRAGMA foreign_keys = OFF" << true;
        QTest::newRow("behind query plan") << "/* c */ explain query plan pragma user_version = 3" << true;
        QTest::newRow("reading behind explain") << "EXPLAIN PRAGMA table_info(t)" << false;
        QTest::newRow("explain select") << "EXPLAIN SELECT 1" << false;
    }
    void writing_pragma()
    {
        QFETCH(QString, statement);
        QFETCH(bool, writing);
        QCOMPARE(is_writing_pragma(statement), writing);
    }

    void script_gate_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QString>("error");
        QTest::newRow("plain") << QStringList{"SELECT 1;", "INSERT INTO t VALUES (1);"} << QString();
        QTest::newRow("read-pragma") << QStringList{"PRAGMA foreign_keys;", "PRAGMA table_info(t);"} << QString();
        // Each unsafe command is named once and in alphabetical order, even though VACUUM comes
        // first and appears twice.
        QTest::newRow("unsafe-sorted-once")
            << QStringList{"VACUUM;", "SELECT 1;", "attach 'x.db' AS x;", "VACUUM;"}
            << QStringLiteral("Skript-Modus unterstützt ATTACH, VACUUM aus Sicherheitsgründen nicht – bitte einzeln ausführen.");
        QTest::newRow("unsafe-before-pragma")
            << QStringList{"PRAGMA foreign_keys = OFF;", "/* c */ DETACH x;"}
            << QStringLiteral("Skript-Modus unterstützt DETACH aus Sicherheitsgründen nicht – bitte einzeln ausführen.");
        QTest::newRow("writing-pragma") << QStringList{"SELECT 1;", "PRAGMA foreign_keys = OFF;"}
                                        << SCRIPT_PRAGMA_REFUSAL;
        QTest::newRow("explain-writing-pragma") << QStringList{"EXPLAIN PRAGMA foreign_keys = ON;"}
                                                << SCRIPT_PRAGMA_REFUSAL;
        QTest::newRow("explain-plan-writing-pragma")
            << QStringList{"explain query plan pragma writable_schema = 1;"} << SCRIPT_PRAGMA_REFUSAL;
        QTest::newRow("explain-reading-pragma") << QStringList{"EXPLAIN PRAGMA table_info(t);"} << QString();
    }
    void script_gate()
    {
        QFETCH(QStringList, statements);
        QFETCH(QString, error);
        // An empty error column means the gate must not throw.
        QCOMPARE(database_error_of([&] { _validate_script_commands(statements); }), error);
    }

    void single_gate_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("error");
        QTest::newRow("select") << "SELECT 1" << QString();
        QTest::newRow("read-pragma") << "PRAGMA table_info(Kunden)" << QString();
        // A leading line comment does not hide ATTACH; the single-statement gate has its own
        // reason text.
        QTest::newRow("attach") << "-- x\nattach 'a.db' AS a"
                                << QStringLiteral("ATTACH ist in Kalvento aus Sicherheitsgründen gesperrt, "
                                                  "weil der Befehl externe Datenbankdateien verändern kann.");
        // VACUUM with INTO is refused in the same way.
        QTest::newRow("vacuum-into") << "VACUUM INTO 'kopie.db'"
                                     << QStringLiteral("VACUUM ist in Kalvento aus Sicherheitsgründen gesperrt, "
                                                       "weil der Befehl externe Datenbankdateien verändern kann.");
        QTest::newRow("writing-pragma") << "PRAGMA journal_mode = WAL" << SINGLE_PRAGMA_REFUSAL;
        // A comment before the "=" still counts as writing here, unlike in _pragma_is_readonly,
        // where such a statement is simply not read-only.
        QTest::newRow("commented-writing-pragma") << "PRAGMA user_version /* c */ = 7" << SINGLE_PRAGMA_REFUSAL;
        QTest::newRow("explain-writing-pragma") << "EXPLAIN PRAGMA foreign_keys=ON" << SINGLE_PRAGMA_REFUSAL;
    }
    void single_gate()
    {
        QFETCH(QString, sql);
        QFETCH(QString, error);
        QCOMPARE(database_error_of([&] { validate_sql_file_commands(sql); }), error);
    }

    void single_select_data()
    {
        QTest::addColumn<QString>("sql");
        // result is the normalized text, and error is the expected message; exactly one of them is
        // set in each row.
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("error");
        const QString only_select = QStringLiteral("Als Ansicht oder Tabelle kann nur eine SELECT-Abfrage gespeichert werden.");
        // Surrounding white space and one final semicolon are removed, along with any white space
        // before that semicolon.
        QTest::newRow("semicolon") << "  SELECT 1;  " << "SELECT 1" << QString();
        QTest::newRow("space-before-semicolon") << "SELECT 1  ;" << "SELECT 1" << QString();
        QTest::newRow("no-semicolon") << "SELECT a FROM t" << "SELECT a FROM t" << QString();
        // Comments are kept in the result.
        QTest::newRow("trailing-line-comment") << "SELECT 1 -- Kommentar" << "SELECT 1 -- Kommentar" << QString();
        QTest::newRow("leading-comment") << "/* Kopf */ SELECT 1;" << "/* Kopf */ SELECT 1" << QString();
        QTest::newRow("with") << "WITH x AS (SELECT 1) SELECT * FROM x" << "WITH x AS (SELECT 1) SELECT * FROM x"
                              << QString();
        // An unknown table is accepted, so the check covers the form of the statement and not the
        // names it uses.
        QTest::newRow("missing-table") << "SELECT * FROM gibt_es_nicht" << "SELECT * FROM gibt_es_nicht" << QString();
        QTest::newRow("empty") << " \n " << QString() << QStringLiteral("Die Abfrage ist leer.");
        QTest::newRow("delete") << "DELETE FROM t" << QString() << only_select;
        QTest::newRow("two") << "SELECT 1; SELECT 2" << QString()
                             << QStringLiteral("Als Ansicht oder Tabelle kann nur genau eine SELECT-Abfrage gespeichert werden.");
        QTest::newRow("comment-only") << "-- nichts" << QString() << only_select;
        // The error carries SQLite's own syntax message after a German prefix.
        QTest::newRow("with-delete") << "WITH x AS (SELECT 1) DELETE FROM t" << QString()
                                     << QStringLiteral("Ungültige SELECT-Abfrage: near \"DELETE\": syntax error");
        QTest::newRow("syntax") << "SELECT FROM" << QString()
                                << QStringLiteral("Ungültige SELECT-Abfrage: near \"FROM\": syntax error");
        // An unclosed literal gives the same INCOMPLETE text as the splitter.
        QTest::newRow("unclosed-literal") << "SELECT 'abc" << QString() << INCOMPLETE;
    }
    void single_select()
    {
        QFETCH(QString, sql);
        QFETCH(QString, result);
        QFETCH(QString, error);
        // got stays a null string when an error is thrown, which matches the null result of the
        // error rows.
        QString got;
        const QString message = database_error_of([&] { got = normalize_single_select(sql); });
        QCOMPARE(message, error);
        QCOMPARE(got, result);
    }

    void rewrite_data()
    {
        // Quoted names match only in exact case; a dotted qualifier matches in any ASCII case and
        // then quotes both the view name and the column.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::newRow("quoted") << "SELECT * FROM \"Umsatz\"" << "SELECT * FROM \"__view_Umsatz\"";
        QTest::newRow("quoted-other-case") << "SELECT * FROM \"umsatz\"" << "SELECT * FROM \"umsatz\"";
        QTest::newRow("dotted") << "SELECT Umsatz.Betrag FROM \"Umsatz\""
                                << "SELECT \"__view_Umsatz\".\"Betrag\" FROM \"__view_Umsatz\"";
        QTest::newRow("dotted-other-case") << "SELECT umsatz.Betrag" << "SELECT \"__view_Umsatz\".\"Betrag\"";
        QTest::newRow("dotted-star") << "SELECT Umsatz.* FROM x" << "SELECT \"__view_Umsatz\".* FROM x";
        QTest::newRow("dotted-umlaut-column") << "SELECT Umsatz.Größe" << "SELECT \"__view_Umsatz\".\"Größe\"";
        // Bare names are rewritten only where a table is expected: after FROM or JOIN, after
        // commas in a FROM list, inside parentheses there, and right after IN.
        QTest::newRow("bare") << "SELECT * FROM Umsatz" << "SELECT * FROM \"__view_Umsatz\"";
        QTest::newRow("bare-other-case") << "select * from umsatz u" << "select * from \"__view_Umsatz\" u";
        QTest::newRow("bare-in-from-lists") << "SELECT * FROM t JOIN Umsatz ON 1, UmsatzNeu, (umsatz AS u)"
                                            << "SELECT * FROM t JOIN \"__view_Umsatz\" ON 1, \"__view_UmsatzNeu\", "
                                               "(\"__view_Umsatz\" AS u)";
        QTest::newRow("bare-in-a-subquery") << "SELECT (SELECT max(b) FROM Umsatz), Umsatz FROM t"
                                            << "SELECT (SELECT max(b) FROM \"__view_Umsatz\"), Umsatz FROM t";
        QTest::newRow("bare-after-in") << "SELECT 1 WHERE 2 IN Umsatz OR 3 IN (Umsatz, 4)"
                                       << "SELECT 1 WHERE 2 IN \"__view_Umsatz\" OR 3 IN (Umsatz, 4)";
        // A bare name used as a column, as an alias, as a CTE name, after a schema, or as a
        // function call stays as it is, as the following rows show.
        QTest::newRow("bare-as-column") << "SELECT Umsatz, x AS Umsatz FROM t WHERE f(a, Umsatz) GROUP BY a, Umsatz"
                                        << "SELECT Umsatz, x AS Umsatz FROM t WHERE f(a, Umsatz) GROUP BY a, Umsatz";
        QTest::newRow("bare-alias-of-a-table") << "SELECT * FROM t Umsatz, t AS Umsatz"
                                               << "SELECT * FROM t Umsatz, t AS Umsatz";
        QTest::newRow("bare-distinct-from") << "SELECT a IS NOT DISTINCT FROM Umsatz FROM t"
                                            << "SELECT a IS NOT DISTINCT FROM Umsatz FROM t";
        QTest::newRow("bare-with-name") << "WITH Umsatz AS (SELECT 1) SELECT * FROM Umsatz"
                                        << "WITH Umsatz AS (SELECT 1) SELECT * FROM Umsatz";
        QTest::newRow("bare-beside-a-with-name") << "WITH u(a) AS MATERIALIZED (SELECT 1) SELECT * FROM u, Umsatz"
                                                 << "WITH u(a) AS MATERIALIZED (SELECT 1) SELECT * FROM u, \"__view_Umsatz\"";
        QTest::newRow("bare-schema-or-function") << "SELECT * FROM main.Umsatz, Umsatz(1)"
                                                 << "SELECT * FROM main.Umsatz, Umsatz(1)";
        QTest::newRow("bare-in-literal-and-comments") << "SELECT 'FROM Umsatz' -- FROM Umsatz\nFROM t /* FROM Umsatz */"
                                                      << "SELECT 'FROM Umsatz' -- FROM Umsatz\nFROM t /* FROM Umsatz */";
        QTest::newRow("bare-other-names") << "SELECT * FROM Umsatz2, Umsatz_alt, xUmsatz, Umsatz$"
                                          << "SELECT * FROM Umsatz2, Umsatz_alt, xUmsatz, Umsatz$";
        // Bare names fold only ASCII letters, so "größe" and "GRößE" match Größe but "GRÖSSE" and
        // "GRÖßE" do not.
        QTest::newRow("bare-case-beyond-ascii") << "SELECT * FROM größe, GRößE, GRÖSSE, GRÖßE"
                                                << "SELECT * FROM \"__view_Größe\", \"__view_Größe\", GRÖSSE, GRÖßE";
        // A name that is also an SQL keyword is not rewritten when bare.
        QTest::newRow("bare-keyword") << "SELECT * FROM Temp" << "SELECT * FROM Temp";
        // Konto stays bare because a table of the same name in other case is listed with an empty
        // target; the quoted and dotted forms are still rewritten.
        QTest::newRow("bare-name-of-a-table") << "SELECT * FROM Konto, konto.a, \"Konto\""
                                              << "SELECT * FROM Konto, \"__view_Konto\".\"a\", \"__view_Konto\"";
        // The FROM of DELETE and of UPDATE is rewritten, but the target of INSERT INTO is not.
        QTest::newRow("bare-in-statements") << "DELETE FROM Umsatz; UPDATE t SET a = 1 FROM Umsatz; INSERT INTO Umsatz VALUES (1)"
                                            << "DELETE FROM \"__view_Umsatz\"; UPDATE t SET a = 1 FROM \"__view_Umsatz\"; "
                                               "INSERT INTO Umsatz VALUES (1)";
        // When a quoted column follows the dot, the whole reference is left unchanged.
        QTest::newRow("dot-then-quoted-column") << "SELECT Umsatz.\"Betrag\"" << "SELECT Umsatz.\"Betrag\"";
        QTest::newRow("in-literal") << "SELECT 'Umsatz.Betrag \"Umsatz\"'" << "SELECT 'Umsatz.Betrag \"Umsatz\"'";
        QTest::newRow("in-literal-doubled") << "SELECT 'it''s Umsatz.x', Umsatz.y"
                                            << "SELECT 'it''s Umsatz.x', \"__view_Umsatz\".\"y\"";
        QTest::newRow("in-line-comment") << "SELECT 1 -- Umsatz.Betrag\n, Umsatz.x"
                                         << "SELECT 1 -- Umsatz.Betrag\n, \"__view_Umsatz\".\"x\"";
        QTest::newRow("in-block-comment") << "SELECT /* \"Umsatz\" */ 1" << "SELECT /* \"Umsatz\" */ 1";
        QTest::newRow("preceded-by-word") << "SELECT xUmsatz.a, _Umsatz.b, 2Umsatz.c"
                                          << "SELECT xUmsatz.a, _Umsatz.b, 2Umsatz.c";
        QTest::newRow("longer-name") << "SELECT UmsatzNeu.a, Umsatz.b"
                                     << "SELECT \"__view_UmsatzNeu\".\"a\", \"__view_Umsatz\".\"b\"";
        QTest::newRow("unclosed-quote") << "SELECT \"Umsatz" << "SELECT \"Umsatz";
        QTest::newRow("blank-name-quoted") << "SELECT * FROM \"Mein Bericht\""
                                           << "SELECT * FROM \"__view_Mein Bericht\"";
        // A name containing a blank can only be matched when quoted.
        QTest::newRow("blank-name-dotted") << "SELECT Mein Bericht.x" << "SELECT Mein Bericht.x";
        // Doubled quotes inside the name are matched and kept doubled in the output.
        QTest::newRow("doubled-quote-name") << "SELECT * FROM \"Say \"\"Hi\"\"\""
                                            << "SELECT * FROM \"__view_Say \"\"Hi\"\"\"";
        QTest::newRow("dot-at-end") << "SELECT Umsatz." << "SELECT Umsatz.";
        QTest::newRow("in-brackets") << "SELECT [Umsatz.Betrag], [x\"Umsatz\"] FROM [Umsatz]"
                                     << "SELECT [Umsatz.Betrag], [x\"Umsatz\"] FROM [Umsatz]";
        QTest::newRow("in-backquotes") << "SELECT `Umsatz.Betrag`, `\"Umsatz\"` FROM t"
                                       << "SELECT `Umsatz.Betrag`, `\"Umsatz\"` FROM t";
        QTest::newRow("after-brackets") << "SELECT [a].x, Umsatz.y" << "SELECT [a].x, \"__view_Umsatz\".\"y\"";
        QTest::newRow("column-with-dollar") << "SELECT Umsatz.a$b" << "SELECT \"__view_Umsatz\".\"a$b\"";
        // White space around the dot prevents the dotted rewrite.
        QTest::newRow("spaced-dot") << "SELECT Umsatz . a" << "SELECT Umsatz . a";
        QTest::newRow("non-ascii-glued") << "SELECT äUmsatz.a" << "SELECT äUmsatz.a";
    }
    void rewrite()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        // Pairs of a saved-query name and its view name; an empty view name marks a name that must
        // not be rewritten when bare.
        const Aliases aliases = {{"Umsatz", "__view_Umsatz"},
                                 {"UmsatzNeu", "__view_UmsatzNeu"},
                                 {"Mein Bericht", "__view_Mein Bericht"},
                                 {"Say \"Hi\"", "__view_Say \"Hi\""},
                                 {"Größe", "__view_Größe"},
                                 {"Temp", "__view_Temp"},
                                 // A table takes the name of this saved query (in other letter case).
                                 {"Konto", "__view_Konto"},
                                 {"KONTO", ""}};
        QCOMPARE(_rewrite_view_aliases(sql, aliases), expected);
    }

    void rewrite_without_aliases_keeps_text()
    {
        const QString sql = QStringLiteral("SELECT \"Umsatz\".x, Umsatz.y");
        // With no aliases the text comes back unchanged, even quoted and dotted references.
        QCOMPARE(_rewrite_view_aliases(sql, {}), sql);
    }
};

QTEST_GUILESS_MAIN(TestSqlUtils)
#include "test_sql_utils.moc"
