#include <QTest>
#include <sqlite3.h>

#include "database/sql_lexer.h"
#include "database/sql_utils.h"

using sql_lexer::Kind;
using sql_lexer::State;
using sql_lexer::Token;

namespace {

QString kind_code(Kind kind)
{
    switch (kind) {
    case Kind::Whitespace: return QStringLiteral("_");
    case Kind::LineComment: return QStringLiteral("lc");
    case Kind::BlockComment: return QStringLiteral("bc");
    case Kind::String: return QStringLiteral("s");
    case Kind::QuotedName: return QStringLiteral("q");
    case Kind::Word: return QStringLiteral("w");
    case Kind::Number: return QStringLiteral("n");
    case Kind::Blob: return QStringLiteral("x");
    case Kind::Parameter: return QStringLiteral("p");
    case Kind::Operator: return QStringLiteral("o");
    case Kind::Semicolon: return QStringLiteral(";");
    }
    return QStringLiteral("?");
}

// The tokens as "kind:text" joined by blanks, white space left out, "!" after the kind
// of an unterminated token.
QString describe(const QString& text, State start = State::Normal)
{
    QStringList parts;
    for (const Token& t : sql_lexer::tokenize(text, start)) {
        if (t.kind == Kind::Whitespace) continue;
        parts << kind_code(t.kind) + (t.terminated ? QString() : QStringLiteral("!")) + u':' + t.text(text).toString();
    }
    return parts.join(u' ');
}

// The split that SQLite's own completeness test gives, cut at every ";" where it says
// the text since the last cut is complete.
QStringList split_by_sqlite(const QString& script)
{
    QStringList pieces;
    const QByteArray bytes = script.toUtf8();
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != ';') continue;
        const QByteArray piece = bytes.mid(start, i + 1 - start);
        if (!sqlite3_complete(piece.constData())) continue;
        pieces << QString::fromUtf8(piece).trimmed();
        start = i + 1;
    }
    return pieces;
}

}  // namespace

class TestSqlLexer : public QObject {
    Q_OBJECT
private slots:
    void tokens_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tokens");
        QTest::newRow("unicode words") << "SELECTä schül a$b _x1 Größe"
                                       << "w:SELECTä w:schül w:a$b w:_x1 w:Größe";
        QTest::newRow("no-break space is a word character")
            << QStringLiteral("a\u00a0b c") << QStringLiteral("w:a\u00a0b w:c");
        QTest::newRow("strings") << "'it''s' 'offen" << "s:'it''s' s!:'offen";
        QTest::newRow("quoted names") << "\"a\"\"b\" `c``d` [e]]" << "q:\"a\"\"b\" q:`c``d` q:[e] o:]";
        QTest::newRow("unclosed bracket") << "[a b" << "q!:[a b";
        QTest::newRow("unclosed backquote") << "`a" << "q!:`a";
        QTest::newRow("blobs") << "X'0A' x'ff" << "x:X'0A' x!:x'ff";
        QTest::newRow("x as a word") << "x + xy'a'" << "w:x o:+ w:xy s:'a'";
        QTest::newRow("comments") << "-- a;b\nSELECT /* c */ 1 /* offen"
                                  << "lc:-- a;b w:SELECT bc:/* c */ n:1 bc!:/* offen";
        QTest::newRow("comment at end") << "1 --" << "n:1 lc:--";
        QTest::newRow("numbers") << "1 1.5 .5 1e10 1.5E-3 0x1F 3. 1e" << "n:1 n:1.5 n:.5 n:1e10 n:1.5E-3 n:0x1F n:3. n!:1e";
        QTest::newRow("number glued to letters") << "1abc 0xg" << "n!:1abc n!:0xg";
        QTest::newRow("parameters") << "? ?12 :name @p $p :_x :Größe" << "p:? p:?12 p::name p:@p p:$p p::_x p::Größe";
        // SQLite binds a mark followed by any word characters, digits and "$" included.
        QTest::newRow("parameters as SQLite binds them")
            << "10:30 :1 :1$a #a $a::b @a(x) @b(x" << "n:10 p::30 p::1 p::1$a p:#a p:$a::b p:@a(x) p:@b o:( w:x";
        QTest::newRow("no parameters") << ": @ $ # @(x)" << "o:: o:@ o:$ o:# o:@ o:( w:x o:)";
        QTest::newRow("operators") << "|| <= >= <> != == << >> -> ->> - < a.b*"
                                   << "o:|| o:<= o:>= o:<> o:!= o:== o:<< o:>> o:-> o:->> o:- o:< w:a o:. w:b o:*";
        QTest::newRow("semicolons") << "SELECT 1;;" << "w:SELECT n:1 ;:; ;:;";
        QTest::newRow("dotted number") << "t.1" << "w:t n:.1";
        QTest::newRow("emoji") << QStringLiteral("'😀' 😀x") << QStringLiteral("s:'😀' w:😀x");
    }
    void tokens()
    {
        QFETCH(QString, text);
        QFETCH(QString, tokens);
        QCOMPARE(describe(text), tokens);
    }

    void tokens_cover_the_text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("mixed") << "SELECT \"a\", [b], `c`, 'd', X'00', ?1, :n -- e\n/* f */;";
        QTest::newRow("unterminated") << "SELECT 'a";
        QTest::newRow("control characters") << QString::fromUtf8("a\x01\x0b\0b", 5);
        QTest::newRow("lone surrogate") << (QStringLiteral("a") + QChar(0xD800) + QStringLiteral("'b"));
        QTest::newRow("empty") << "";
    }
    void tokens_cover_the_text()
    {
        QFETCH(QString, text);
        qsizetype at = 0;
        for (const Token& t : sql_lexer::tokenize(text)) {
            QCOMPARE(t.start, at);
            QVERIFY(t.length > 0);
            at = t.end();
        }
        QCOMPARE(at, text.size());
    }

    void resumes_an_open_construct_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tokens");
        QTest::addColumn<int>("end");
        QTest::newRow("comment closes") << int(State::InBlockComment) << "a */ b" << "bc:a */ w:b" << int(State::Normal);
        QTest::newRow("comment stays open") << int(State::InBlockComment) << "a b" << "bc!:a b" << int(State::InBlockComment);
        QTest::newRow("string closes") << int(State::InString) << "x'' y' z" << "s:x'' y' w:z" << int(State::Normal);
        QTest::newRow("quoted name open") << int(State::InDoubleQuoted) << "a\"\"" << "q!:a\"\"" << int(State::InDoubleQuoted);
        QTest::newRow("bracket closes") << int(State::InBracketed) << "a] b" << "q:a] w:b" << int(State::Normal);
        QTest::newRow("normal opens a string") << int(State::Normal) << "SELECT 'a" << "w:SELECT s!:'a" << int(State::InString);
        QTest::newRow("normal opens a backquote") << int(State::Normal) << "`a" << "q!:`a" << int(State::InBackquoted);
        QTest::newRow("normal opens a blob") << int(State::Normal) << "x'0" << "x!:x'0" << int(State::InBlob);
    }
    void resumes_an_open_construct()
    {
        QFETCH(int, start);
        QFETCH(QString, text);
        QFETCH(QString, tokens);
        QFETCH(int, end);
        QCOMPARE(describe(text, State(start)), tokens);
        sql_lexer::Lexer lexer(text, State(start));
        Token t;
        while (lexer.next(t)) {
        }
        QCOMPARE(int(lexer.state()), end);
    }

    void unquote_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("value");
        QTest::newRow("double") << "\"a\"\"b\"" << "a\"b";
        QTest::newRow("single") << "'it''s'" << "it's";
        QTest::newRow("backquote") << "`a``b`" << "a`b";
        QTest::newRow("bracket") << "[a\"b]" << "a\"b";
        QTest::newRow("empty") << "\"\"" << "";
        QTest::newRow("unterminated") << "\"a\"\"" << "a\"";
        QTest::newRow("ends in doubled quote") << "\"a\"\"\"" << "a\"";
        QTest::newRow("word") << "abc" << "abc";
    }
    void unquote()
    {
        QFETCH(QString, token);
        QFETCH(QString, value);
        QCOMPARE(sql_lexer::unquote(token), value);
    }

    // The splitter cuts where SQLite's own completeness test does.
    void split_agrees_with_sqlite_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("trigger") << "CREATE TRIGGER t AFTER INSERT ON a BEGIN SELECT 1; END; SELECT 2;";
        QTest::newRow("temp trigger") << "create temporary trigger t after insert on a begin select ';'; end;select 3;";
        QTest::newRow("explain trigger") << "EXPLAIN CREATE TRIGGER t AFTER INSERT ON a BEGIN SELECT 1; END;";
        QTest::newRow("end as a name") << "SELECT end FROM t; CREATE TABLE trigger(x); SELECT 1;";
        QTest::newRow("quotes") << "SELECT \"a;\", [b;], `c;`, 'd;'; SELECT 2;";
        QTest::newRow("trigger name words") << "CREATE TRIGGER \"end\" BEFORE DELETE ON t BEGIN DELETE FROM u; END ; x;";
        QTest::newRow("comments") << "SELECT 1 /* ; */; -- ;\nSELECT 2;";
        QTest::newRow("case when end") << "CREATE TRIGGER t AFTER UPDATE ON a BEGIN SELECT CASE WHEN 1 THEN 2 END; END;";
    }
    void split_agrees_with_sqlite()
    {
        QFETCH(QString, script);
        QCOMPARE(split_sql_statements(script), split_by_sqlite(script));
    }
};

QTEST_GUILESS_MAIN(TestSqlLexer)
#include "test_sql_lexer.moc"
