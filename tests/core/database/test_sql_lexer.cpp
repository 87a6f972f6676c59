/*
 * Checks the SQL lexer and the statement splitter against fixed cases and against SQLite itself.
 * Table rows compare a compact text form of the tokens, built by describe through kind_code, with
 * an expected string. Other rows check that the tokens cover the text without gaps, that a lexer
 * started in an open state ends in the expected state, and that unquote strips quotes. A seeded
 * generator builds texts that SQLite prepares; when SQLite's error names a token, sqlite_stop
 * finds that token's UTF-16 offset and text, and the test requires a lexer token starting there
 * with the same text. The splitter is compared with cuts made where sqlite3_complete reports a
 * complete statement.
 */
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <sqlite3.h>

#include "database/sql_lexer.h"
#include "database/sql_utils.h"

using sql_lexer::Kind;
using sql_lexer::State;
using sql_lexer::Token;

namespace {

// Short codes used in the expected strings of tokens_data, such as "w" for a word and "bc" for a
// block comment.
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
    // Every listed case returns, so only a Kind value missing from the switch gets here.
    return QStringLiteral("?");
}

// The tokens as "kind:text" joined by blanks, white space left out, "!" after the kind
// of an unterminated token, "?" after that of a refused one.
QString describe(const QString& text, State start = State::Normal)
{
    QStringList parts;
    for (const Token& t : sql_lexer::tokenize(text, start)) {
        if (t.kind == Kind::Whitespace) continue;
        // For example, an unclosed 'offen becomes "s!:'offen", and a terminated but refused "1e"
        // becomes "n?:1e".
        parts << kind_code(t.kind) + (t.terminated ? QString() : QStringLiteral("!"))
                     + (t.refused ? QStringLiteral("?") : QString()) + u':' + t.text(text).toString();
    }
    return parts.join(u' ');
}

// The split that SQLite's own completeness test gives, cut at every ";" where it says
// the text since the last cut is complete.
QStringList split_by_sqlite(const QString& script)
{
    // Works on UTF-8 bytes because sqlite3_complete takes a C string; a ';' byte is never part of
    // a multibyte UTF-8 sequence.
    QStringList pieces;
    const QByteArray bytes = script.toUtf8();
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != ';') continue;
        const QByteArray piece = bytes.mid(start, i + 1 - start);
        // A ';' inside a trigger body, string or comment leaves the piece incomplete, so start
        // stays put and the next ';' extends the same piece; any text after the last complete cut
        // is dropped.
        if (!sqlite3_complete(piece.constData())) continue;
        // Trimmed so that white space around statements does not affect the comparison with
        // split_sql_statements.
        pieces << QString::fromUtf8(piece).trimmed();
        start = i + 1;
    }
    return pieces;
}

// The token at which SQLite's own reading of "SELECT " + a text stops: where its error
// points (sqlite3_error_offset) and the text its message quotes. Empty when the text
// prepares or the failure names no token (an incomplete input, an unknown name).
struct SqliteStop {
    // Set when sqlite3_prepare_v2 succeeds; the other fields are then left at their defaults.
    bool prepared = false;
    QStringList parameters;  // of a text that prepared: the names SQLite binds, "?" ones left out
    qsizetype offset = -1;   // UTF-16 offset into the text given to SQLite
    // The token text exactly as the error message quotes it.
    QString text;
    bool refused = false;   // "unrecognized token"
};

// Prepares sql on db. On success it records the named parameters; on failure it parses one of two
// message shapes and converts SQLite's byte offset to a UTF-16 offset.
SqliteStop sqlite_stop(sqlite3* db, const QString& sql)
{
    SqliteStop stop;
    const QByteArray bytes = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db, bytes.constData(), int(bytes.size()), &stmt, nullptr);
    if (rc == SQLITE_OK) {
        stop.prepared = true;
        // Parameter indexes run from 1 to the count. The stmt check matters because a successful
        // prepare of a comment-only text gives a null statement. SQLite gives a repeated name a
        // single index, so each name is listed once.
        for (int i = 1; stmt && i <= sqlite3_bind_parameter_count(stmt); ++i) {
            const char* name = sqlite3_bind_parameter_name(stmt, i);
            // An anonymous "?" has no name, and "?NNN" names start with "?", so both kinds are
            // skipped.
            if (name && name[0] != '?') stop.parameters.append(QString::fromUtf8(name));
        }
        sqlite3_finalize(stmt);
        return stop;
    }
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    // A byte offset into the UTF-8 input, or -1 when the error has no position.
    const int offset = sqlite3_error_offset(db);
    static const QString near = QStringLiteral("near \""), syntax = QStringLiteral("\": syntax error");
    static const QString unknown = QStringLiteral("unrecognized token: \"");
    if (offset < 0) return stop;
    // For the message near "FROM": syntax error, the text is FROM. Any other message shape returns
    // with offset -1, and the caller skips that probe.
    if (message.startsWith(near) && message.endsWith(syntax))
        stop.text = message.mid(near.size(), message.size() - near.size() - syntax.size());
    else if (message.startsWith(unknown) && message.endsWith(u'"'))
        stop.text = message.mid(unknown.size(), message.size() - unknown.size() - 1), stop.refused = true;
    else
        return stop;
    // Converts the byte offset to UTF-16 units. For "SELECT ä+" with the error at '+', the byte
    // offset is 9: seven bytes for "SELECT " and two for ä. The first 9 bytes decode to 8
    // characters.
    stop.offset = QString::fromUtf8(bytes.left(offset)).size();
    return stop;
}

// A text of pieces drawn from the corners of SQLite's tokenizer: numbers, marks of
// parameters, quotes, comment marks, operators, letters of several alphabets; one
// statement (SQLite prepares only the first).
QString random_sql(QRandomGenerator& rng)
{
    // Adjacent pieces glue together, for example "0x" followed by "f" gives "0xf". The emoji takes
    // two UTF-16 units and four UTF-8 bytes, which exercises the offset conversion.
    static const QStringList pieces = {
        "0", "1", "9", "x", "X", "e", "E", "f", ".", "+", "-", "$", ":", "::", "@", "#", "?", "(", ")",
        " ", "\t", "\v", "\n", "/", "*", "/*", "*/", "--", "'", "\"", "`", "[", "]", "a", "b", "ä", "_",
        ",", "|", "<", ">", "=", "!", "0x", "SELECT", "\u00a0", "😀"};
    QString text;
    // bounded(12) yields 0 to 11, so each text has 1 to 12 pieces.
    const int count = 1 + int(rng.bounded(12));
    for (int i = 0; i < count; ++i) text += pieces[int(rng.bounded(int(pieces.size())))];
    return text;
}

}  // namespace

class TestSqlLexer : public QObject {
    Q_OBJECT
private slots:
    // Each row gives an input text and the describe output expected for it.
    void tokens_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tokens");
        QTest::newRow("unicode words") << "SELECTä schül a$b _x1 Größe"
                                       << "w:SELECTä w:schül w:a$b w:_x1 w:Größe";
        QTest::newRow("no-break space is a word character")
            << QStringLiteral("a\u00a0b c") << QStringLiteral("w:a\u00a0b w:c");
        QTest::newRow("strings") << "'it''s' 'offen" << "s:'it''s' s!:'offen";
        // A bracketed name does not double "]": "[e]]" closes at the first "]", and the second one
        // becomes an operator.
        QTest::newRow("quoted names") << "\"a\"\"b\" `c``d` [e]]" << "q:\"a\"\"b\" q:`c``d` q:[e] o:]";
        QTest::newRow("unclosed bracket") << "[a b" << "q!:[a b";
        QTest::newRow("unclosed backquote") << "`a" << "q!:`a";
        QTest::newRow("blobs") << "X'0A' x'' x'ff" << "x:X'0A' x:x'' x!:x'ff";
        // A blob with an odd digit count, non-hex digits or a line break inside is still
        // terminated (no "!") but is refused.
        QTest::newRow("refused blobs") << "X'0' x'zz' X'0A\n'" << "x?:X'0' x?:x'zz' x?:X'0A\n'";
        QTest::newRow("x as a word") << "x + xy'a'" << "w:x o:+ w:xy s:'a'";
        QTest::newRow("comments") << "-- a;b\nSELECT /* c */ 1 /* offen"
                                  << "lc:-- a;b w:SELECT bc:/* c */ n:1 bc!:/* offen";
        QTest::newRow("comment at end") << "1 --" << "n:1 lc:--";
        // SQLite opens a comment only when something follows the "/*".
        QTest::newRow("slash star at end") << "1 /*" << "n:1 o:/ o:*";
        QTest::newRow("slash star before a line break") << "1 /*\n" << "n:1 bc!:/*\n";
        // "3." is a number, but "1e" has an exponent with no digits and is refused.
        QTest::newRow("numbers") << "1 1.5 .5 1e10 1.5E-3 0x1F 3. 1e" << "n:1 n:1.5 n:.5 n:1e10 n:1.5E-3 n:0x1F n:3. n?:1e";
        QTest::newRow("number glued to letters") << "1abc 0xg 1.5e 1e+x" << "n?:1abc n?:0xg n?:1.5e n?:1e o:+ w:x";
        // A hex number ends at the first character that is not a hex digit, and the rest is lexed
        // on its own. Decimal numbers glued to letters are instead refused whole, as in the
        // previous row.
        QTest::newRow("hex glued to letters") << "0x1Fg 0X1f.5 0xAbC$" << "n:0x1F w:g n:0X1f n:.5 n:0xAbC o:$";
        QTest::newRow("parameters") << "? ?12 :name @p $p :_x :Größe" << "p:? p:?12 p::name p:@p p:$p p::_x p::Größe";
        // SQLite binds a mark followed by any word characters, digits and "$" included.
        QTest::newRow("parameters as SQLite binds them")
            << "10:30 :1 :1$a #a $a::b @a(x) @b(x" << "n:10 p::30 p::1 p::1$a p:#a p:$a::b p:@a(x) p?:@b(x";
        // An unclosed "(…" and a mark without a name are refused as one token each.
        QTest::newRow("refused parameters") << "$a(b c) $a(b\vc) $:: $::x"
                                            << "p?:$a(b w:c o:) p?:$a(b o:\v w:c o:) p?:$:: p:$::x";
        QTest::newRow("no parameters") << ": @ $ # @(x)" << "o:: o:@ o:$ o:# o:@ o:( w:x o:)";
        QTest::newRow("operators") << "|| <= >= <> != == << >> -> ->> - < a.b*"
                                   << "o:|| o:<= o:>= o:<> o:!= o:== o:<< o:>> o:-> o:->> o:- o:< w:a o:. w:b o:*";
        QTest::newRow("semicolons") << "SELECT 1;;" << "w:SELECT n:1 ;:; ;:;";
        // A dot followed by a digit starts a number, so "t.1" does not split into name, dot and
        // number.
        QTest::newRow("dotted number") << "t.1" << "w:t n:.1";
        QTest::newRow("emoji") << QStringLiteral("'😀' 😀x") << QStringLiteral("s:'😀' w:😀x");
    }
    void tokens()
    {
        QFETCH(QString, text);
        QFETCH(QString, tokens);
        // Each row compares the compact form against the expected token string.
        QCOMPARE(describe(text), tokens);
    }

    void tokens_cover_the_text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("mixed") << "SELECT \"a\", [b], `c`, 'd', X'00', ?1, :n -- e\n/* f */;";
        QTest::newRow("unterminated") << "SELECT 'a";
        // The explicit length of 5 keeps the embedded NUL byte in the text.
        QTest::newRow("control characters") << QString::fromUtf8("a\x01\x0b\0b", 5);
        // A lone high surrogate followed by a quote; the tokens must still cover every UTF-16
        // unit.
        QTest::newRow("lone surrogate") << (QStringLiteral("a") + QChar(0xD800) + QStringLiteral("'b"));
        QTest::newRow("empty") << "";
    }
    // Each token must start where the previous one ended and must not be empty; the last must end
    // at the text's size. For empty text no tokens come back and at stays 0.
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
        // States are stored as int and converted back with State(...) when read.
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tokens");
        QTest::addColumn<int>("end");
        QTest::newRow("comment closes") << int(State::InBlockComment) << "a */ b" << "bc:a */ w:b" << int(State::Normal);
        QTest::newRow("comment stays open") << int(State::InBlockComment) << "a b" << "bc!:a b" << int(State::InBlockComment);
        // Inside a resumed string the doubled '' stays in the string, and the quote after y closes
        // it.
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
        // The lexer is drained so that its state afterwards reflects any construct the text left
        // open; a later piece of text could be started from that state.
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
        // Covers each quote style, an unterminated token that still has its opening quote removed
        // and its doubled quotes undoubled, and a plain word that comes back as it is.
        QCOMPARE(sql_lexer::unquote(token), value);
    }

    // Where SQLite's reading of generated texts stops at a token, the lexer has the same
    // token there (one that SQLite refuses is refused, unterminated or an operator), and the
    // parameters of a text that prepares are those SQLite binds.
    void tokens_agree_with_sqlite()
    {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(":memory:", &db), SQLITE_OK);
        // The fixed seed makes every run draw the same 40000 texts.
        QRandomGenerator rng(4711);
        int stops = 0, prepared = 0;
        for (int probe = 0; probe < 40000; ++probe) {
            const QString sql = QStringLiteral("SELECT ") + random_sql(rng);
            const SqliteStop stop = sqlite_stop(db, sql);
            const std::vector<Token> tokens = sql_lexer::tokenize(sql);
            // For a text that prepares, the lexer's parameters are compared with SQLite's: names
            // only, not "?" forms, each listed once, in order of first appearance.
            if (stop.prepared) {
                QStringList parameters;
                for (const Token& t : tokens) {
                    const QString text = t.text(sql).toString();
                    if (t.kind == Kind::Parameter && text[0] != u'?' && !parameters.contains(text)) parameters << text;
                }
                QVERIFY2(parameters == stop.parameters, qPrintable(sql));
                if (!parameters.isEmpty()) ++prepared;
                continue;
            }
            // Failures that name no token are skipped and do not count as stops.
            if (stop.offset < 0) continue;
            ++stops;
            const auto at = std::find_if(tokens.begin(), tokens.end(), [&](const Token& t) { return t.start == stop.offset; });
            QVERIFY2(at != tokens.end(), qPrintable(sql));
            QVERIFY2(at->text(sql) == stop.text, qPrintable(sql + u'|' + at->text(sql).toString() + u'|' + stop.text));
            // A token SQLite calls unrecognized may be refused, unterminated, or lexed as an
            // operator.
            if (stop.refused)
                QVERIFY2(at->refused || !at->terminated || at->kind == Kind::Operator, qPrintable(sql));
        }
        sqlite3_close(db);
        // The probes reach both sides.
        QVERIFY(stops > 10000);
        QVERIFY(prepared > 100);
    }

    // The splitter cuts where SQLite's own completeness test does.
    void split_agrees_with_sqlite_data()
    {
        QTest::addColumn<QString>("script");
        // Rows focus on trigger bodies, whose inner semicolons do not end the statement, and on
        // the words END and TRIGGER used as names.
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
        // Both sides must give the same trimmed statements in the same order.
        QCOMPARE(split_sql_statements(script), split_by_sqlite(script));
    }
};

QTEST_GUILESS_MAIN(TestSqlLexer)
#include "test_sql_lexer.moc"
