// The SQL editor's text analysis: parameters, keywords, the preview of an action.
#include <QTest>

#include "database/errors.h"
#include "sql_editor/sql_text_analysis.h"

using namespace sql_detail;

// Each slot ending in _data fills a table, and Qt Test runs the slot of the same name without
// _data once per row, fetching its columns by name.
class TestSqlTextAnalysis : public QObject {
    Q_OBJECT

private slots:
    void parameters_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QStringList>("named");
        // Only the bare :a, ?, @b, $c and :1 count; the text inside '10:30', [x:y], the line
        // comment, the block comment, "q:v" and `r:s` is skipped. The named list drops the
        // prefixes and leaves ? out.
        QTest::newRow("mixed with lookalikes")
            << "SELECT '10:30', :a, ?, @b, $c, :1, [x:y] -- :z\n/* @w */ \"q:v\" `r:s`"
            << QStringList{":a", "?", "@b", "$c", ":1"} << QStringList{"a", "b", "c", "1"};
        // The found list keeps every occurrence in order, while the named list holds each name
        // once: :ort and @ort both give "ort", and "Ört" stays a name of its own.
        QTest::newRow("same name twice") << "SELECT :ort, @ort, :Ört" << QStringList{":ort", "@ort", ":Ört"}
                                         << QStringList{"ort", "Ört"};
        // The doubled quote is an escaped quote, so the string runs on through :x and only :y is
        // found.
        QTest::newRow("doubled quote stays inside") << "SELECT 'it''s :x', :y" << QStringList{":y"} << QStringList{"y"};
        // A string left open runs to the end of the text, so nothing after its quote counts.
        QTest::newRow("unclosed string") << "SELECT ':x" << QStringList{} << QStringList{};
    }
    void parameters()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, found);
        QFETCH(QStringList, named);
        QStringList got;
        // Each pair joined as kind then name must give the parameter exactly as written.
        for (const auto& [kind, name] : _sql_parameters(sql)) got.append(kind + name);
        QCOMPARE(got, found);
        QCOMPARE(_named_sql_parameters(sql), named);
    }

    void dummy_bindings()
    {
        QCOMPARE(_explain_dummy_params(QStringLiteral("SELECT 1")).positional().size(), size_t(0));
        // Each ? gets one null value, and a text without parameters gets none.
        const Params two = _explain_dummy_params(QStringLiteral("SELECT ?, ?"));
        QVERIFY(!two.is_named());
        QCOMPARE(two.positional().size(), size_t(2));
        QVERIFY(two.positional()[1].is_null());
        // The repeated :a counts once, so :a and $b give two named values.
        const Params named = _explain_dummy_params(QStringLiteral("SELECT :a, :a, $b"));
        QVERIFY(named.is_named());
        QCOMPARE(named.named_values().size(), size_t(2));
        // Mixing ? with named parameters must throw a DatabaseError; QFAIL is reached only if the
        // call returns, and the message is compared word for word.
        try {
            _explain_dummy_params(QStringLiteral("SELECT * FROM t WHERE a = :x AND b = ?"));
            QFAIL("mixed parameters accepted");
        } catch (const DatabaseError& e) {
            QCOMPARE(e.message(), QStringLiteral("Syntaxcheck bei gemischten ?- und benannten Parametern eingeschränkt."));
        }
    }

    void keywords_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("action");
        // The first keyword comes after leading comments and whitespace and is upper-cased, so
        // "delete" gives DELETE.
        QTest::newRow("comments first") << "/* a\n b */ -- c\n  delete from t" << "DELETE" << "DELETE";
        QTest::newRow("function name in a CTE") << "WITH x AS (SELECT replace(a, 'b', 'c') FROM t) SELECT * FROM x"
                                                << "WITH" << "REPLACE";
        // Words inside strings, quoted names or longer identifiers such as t_update are not
        // keywords, so this statement only reads and its action stays WITH.
        QTest::newRow("reading CTE") << "WITH x AS (SELECT 'delete' AS \"update\" FROM t_update) SELECT * FROM x"
                                     << "WITH" << "WITH";
        // The earliest writing keyword outside comments decides, so INSERT wins and the "drop" in
        // the trailing comment is ignored.
        QTest::newRow("earliest writing word") << "WITH c AS (SELECT 1) INSERT INTO t SELECT * FROM c WHERE 0 -- drop"
                                               << "WITH" << "INSERT";
        QTest::newRow("no letter first") << "(SELECT 1)" << "" << "";
        // A block comment that never closes is not removed as a prefix, so no keyword is found.
        QTest::newRow("unclosed comment is no prefix") << "/* SELECT" << "" << "";
    }
    void keywords()
    {
        QFETCH(QString, sql);
        QFETCH(QString, first);
        QFETCH(QString, action);
        QCOMPARE(_sql_keyword(sql), first);
        QCOMPARE(_sql_action_keyword(sql), action);
    }

    void find_keyword_skips_protected_text()
    {
        const QString sql = QStringLiteral("SELECT 'set' AS \"set\", t_set, [set] -- set\nFROM t SET x");
        // The match ignores case and skips the string, the quoted and bracketed names, t_set and
        // the comment, which leaves only the final SET.
        QCOMPARE(_find_sql_keyword(sql, QStringLiteral("set")), sql.lastIndexOf(QStringLiteral("SET")));
        // The third argument is the position to start from; starting one past FROM finds nothing
        // and gives -1.
        QCOMPARE(_find_sql_keyword(sql, QStringLiteral("FROM"), sql.indexOf(QStringLiteral("FROM")) + 1), qsizetype(-1));
        QCOMPARE(_sql_without_final_semicolon(QStringLiteral("  SELECT 1 ;  ")), QStringLiteral("SELECT 1"));
        QCOMPARE(_strip_sql_comments_prefix(QStringLiteral(" -- x\nSELECT")), QStringLiteral("SELECT"));
    }

    void preview_sql_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("preview");  // empty: none
        QTest::addColumn<bool>("has_where");
        // The preview turns a DELETE or UPDATE into SELECT * FROM its target plus its WHERE
        // clause; the third column says whether a WHERE was kept.
        QTest::newRow("delete all") << "DELETE FROM t" << "SELECT * FROM t" << false;
        QTest::newRow("delete where") << "DELETE FROM t WHERE a = 1;" << "SELECT * FROM t WHERE a = 1" << true;
        // The quoted target is kept, and the clause keeps its own case and line breaks from
        // "where" on.
        QTest::newRow("delete across lines") << "-- x\ndelete\nfrom \"T 1\"\nwhere\na = 1" << "SELECT * FROM \"T 1\" where\na = 1"
                                             << true;
        QTest::newRow("update or ignore") << "UPDATE OR IGNORE t SET a = 1 WHERE b = 2" << "SELECT * FROM t WHERE b = 2" << true;
        QTest::newRow("update all") << "update t set a = 'where'" << "SELECT * FROM t" << false;
        QTest::newRow("update subquery where") << "UPDATE t SET a = (SELECT x FROM y WHERE y.id = t.id)"
                                               << "SELECT * FROM t WHERE y.id = t.id)" << true;
        // LIMIT, RETURNING, ORDER BY, UPDATE … FROM, a leading CTE, INSERT and an UPDATE without
        // SET all give no preview.
        QTest::newRow("delete limit") << "DELETE FROM t WHERE a IN (1, 2) LIMIT 1" << "" << false;
        QTest::newRow("update returning") << "UPDATE t SET a = 1 RETURNING *" << "" << false;
        QTest::newRow("limit in a string") << "UPDATE t SET note = 'no limit'" << "SELECT * FROM t" << false;
        QTest::newRow("delete returning") << "DELETE FROM t WHERE id = 1 RETURNING *" << "" << false;
        QTest::newRow("delete order by") << "DELETE FROM t ORDER  BY a" << "" << false;
        QTest::newRow("update from") << "UPDATE t FROM u SET a = 1" << "" << false;
        QTest::newRow("cte delete") << "WITH c AS (SELECT 1) DELETE FROM t" << "" << false;
        QTest::newRow("insert") << "INSERT INTO t VALUES (1)" << "" << false;
        QTest::newRow("update without set") << "UPDATE t" << "" << false;
        QTest::newRow("line comment at the end") << "DELETE FROM t WHERE id = 3 -- nur einer" << "SELECT * FROM t WHERE id = 3"
                                                 << true;
        QTest::newRow("comment after the semicolon") << "UPDATE t SET a = 0 WHERE id = 3; -- Test"
                                                     << "SELECT * FROM t WHERE id = 3" << true;
        // The comment is replaced by one space while its line break stays: "a = 1 " plus " " plus
        // "\n" gives "a = 1  \n"; the '--' inside the string is kept.
        QTest::newRow("comment inside the clause") << "DELETE FROM t WHERE a = 1 -- (alt\n  AND b = '--'"
                                                   << "SELECT * FROM t WHERE a = 1  \n  AND b = '--'" << true;
        QTest::newRow("comment before where") << "DELETE FROM t /* alle? */ WHERE a = 1"
                                              << "SELECT * FROM t WHERE a = 1" << true;
        // A comment after the target is dropped, and with no WHERE left the flag is false.
        QTest::newRow("comment only after the target") << "DELETE FROM t -- alle\n" << "SELECT * FROM t" << false;
    }
    void preview_sql()
    {
        QFETCH(QString, sql);
        QFETCH(QString, preview);
        QFETCH(bool, has_where);
        const auto got = _preview_sql_for_action(sql);
        if (preview.isEmpty()) {
            // The message shows the preview that came back when none was expected.
            QVERIFY2(!got, got ? qPrintable(got->first) : "");
            return;
        }
        QVERIFY(got);
        QCOMPARE(got->first, preview);
        QCOMPARE(got->second, has_where);
    }
};

QTEST_GUILESS_MAIN(TestSqlTextAnalysis)
#include "test_sql_text_analysis.moc"
