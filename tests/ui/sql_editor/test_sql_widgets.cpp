/*
 * Tests the SQL editor widget, its syntax highlighter, its keyword tooltips and its completion
 * popup with Qt Test. The helpers in the anonymous namespace read back what the highlighter
 * applied. format_at returns one character's format. paint turns a document's per-line format
 * ranges into a string of one-letter colour codes. paint_of_tokens builds the same kind of string
 * straight from the lexer's tokens, so the two can be compared. Each GUI test gets a shown editor
 * from fresh_editor, which replaces the previous editor and loads a fixed schema of tables and
 * columns. Keystrokes go through type, synthetic mouse moves through hover, and popup_items reads
 * the popup only while it is visible.
 */
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolTip>
#include <memory>

#include "database/sql_lexer.h"
#include "database/sql_vocabulary.h"
#include "sql_editor/sql_catalog.h"
#include "support/widget_helpers.h"
#include "ui/sql_editor/sql_tooltips.h"
#include "ui/sql_editor/sql_widgets.h"

using sql_detail::SqlTextEdit;

namespace {

// The format the highlighter gave to the character at `position` of a one-line document.
QTextCharFormat format_at(QTextDocument* doc, int position)
{
    // findBlock gives the line holding the position; the layout's format ranges count from that
    // line's start, so the position is shifted by block.position() before it is compared with
    // them.
    const QTextBlock block = doc->findBlock(position);
    for (const QTextLayout::FormatRange& range : block.layout()->formats())
        if (position - block.position() >= range.start && position - block.position() < range.start + range.length)
            return range.format;
    // A position that no range covers yields a default format, with no foreground brush and normal
    // weight; the colouring test reads that as an empty colour that is not bold.
    return {};
}

// The colours of a document, one code per character and lines joined by "\n": k keyword
// (bold), f function, q quoted name (italic), s string, n number, c comment (italic), "."
// none, "?" anything else.
QString paint(QTextDocument* doc)
{
    // Each colour is written in the lower-case "#rrggbb" form that QColor::name() returns, so
    // matching is a plain string comparison.
    static const std::vector<std::pair<QString, QChar>> codes = {{"#1565c0", u'k'}, {"#6a1b9a", u'f'}, {"#37474f", u'q'},
                                                                 {"#2e7d32", u's'}, {"#c62828", u'n'}, {"#78909c", u'c'}};
    QStringList lines;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        // block.length() counts the line's closing separator, so one is subtracted; characters
        // that no range covers stay ".".
        QString line(block.length() - 1, u'.');
        for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
            QChar code = u'?';
            const QString colour = range.format.foreground().color().name();
            // A colour missing from the table leaves the code at "?".
            for (const auto& [name, c] : codes)
                if (name == colour) code = c;
            const bool bold = range.format.fontWeight() == 700;
            const bool italic = range.format.fontItalic();
            // Weight and slant must agree with the code: bold exactly for keywords, italic exactly
            // for quoted names and comments. Any mismatch turns the code into "?", so a wrong font
            // fails the comparison even when the colour is right; for example, a range in the
            // keyword colour with weight 400 becomes "?".
            if (bold != (code == u'k') || italic != (code == u'q' || code == u'c')) code = u'?';
            // The i < line.size() bound keeps a range that reaches past the line's text from
            // writing outside the string.
            for (int i = range.start; i < range.start + range.length && i < line.size(); ++i) line[i] = code;
        }
        lines << line;
    }
    // The lines are joined with "\n" so the result lines up with the text itself, one line break
    // for each line break.
    return lines.join(u'\n');
}

// What the whole text's tokens say each character's colour is, in the codes of paint():
// the document's lines coloured as one text.
QString paint_of_tokens(const QString& text)
{
    // Starts as all "." so that characters outside any token, and tokens of kinds that get no
    // colour, stay uncoloured.
    QString codes(text.size(), u'.');
    const std::vector<sql_lexer::Token> tokens = sql_lexer::tokenize(text);
    for (size_t i = 0; i < tokens.size(); ++i) {
        const sql_lexer::Token& t = tokens[i];
        QChar code = u'.';
        switch (t.kind) {
        case sql_lexer::Kind::Word: {
            // A function name before a "(" on its line; a keyword elsewhere.
            size_t next = i + 1;
            while (next < tokens.size() && sql_lexer::is_trivia(tokens[next].kind)) ++next;
            const bool bracket = next < tokens.size() && tokens[next].text(text) == u"("
                && !text.mid(t.end(), tokens[next].start - t.end()).contains(u'\n');
            // Both vocabulary lists hold upper-case words, so the token is upper-cased before the
            // lookups. A function name with no bracket after it falls back to keyword if it is
            // also a keyword, as REPLACE does in "REPLACE INTO".
            const QString upper = t.text(text).toString().toUpper();
            if (bracket && SQLITE_FUNCTIONS().contains(upper)) code = u'f';
            else if (SQLITE_KEYWORDS().contains(upper)) code = u'k';
            break;
        }
        case sql_lexer::Kind::QuotedName: code = u'q'; break;
        case sql_lexer::Kind::String:
        case sql_lexer::Kind::Blob: code = u's'; break;
        // A number token that the lexer marks as refused gets no colour.
        case sql_lexer::Kind::Number: code = t.refused ? u'.' : u'n'; break;
        case sql_lexer::Kind::LineComment:
        case sql_lexer::Kind::BlockComment: code = u'c'; break;
        default: break;
        }
        // Line breaks inside a multi-line token stay "\n", so this string splits into lines
        // exactly where paint's output does.
        for (qsizetype j = t.start; j < t.end(); ++j) codes[j] = text[j] == u'\n' ? u'\n' : code;
    }
    return codes;
}

// Counts the lines the highlighter colours.
class CountingHighlighter : public SqlHighlighter {
public:
    using SqlHighlighter::SqlHighlighter;
    // The test sets this to zero before a keystroke; it then counts every highlightBlock call, one
    // for each line Qt asks to recolour.
    int blocks = 0;

protected:
    void highlightBlock(const QString& text) override
    {
        ++blocks;
        // Calls the base class so colouring and the state handed to the next line are unchanged;
        // the only addition is the count.
        SqlHighlighter::highlightBlock(text);
    }
};

QStringList popup_items(SqlTextEdit* editor)
{
    QStringList items;
    // A hidden popup may still hold rows from earlier, so an empty list is returned instead.
    if (!editor->popup()->isVisible()) return items;
    for (int i = 0; i < editor->popup()->count(); ++i) items.append(editor->popup()->item(i)->text());
    return items;
}

// Types the text key by key (letters outside ASCII as key events with their text).
void type(SqlTextEdit* editor, const QString& text)
{
    // Characters below 128 use keyClick's char overload, which maps them to key codes; other
    // characters, such as "ü", have no key code and travel as the event text with Qt::Key_unknown.
    for (const QChar c : text) {
        if (c.unicode() < 128)
            QTest::keyClick(editor, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// A viewport point inside the `occurrence`-th (from 0) appearance of `word`.
QPoint point_of(SqlTextEdit* editor, const QString& word, int occurrence = 0)
{
    qsizetype at = -1;
    // Each pass searches from one past the previous hit, so occurrence 1 of "select" finds the
    // second appearance.
    for (int i = 0; i <= occurrence; ++i) at = editor->toPlainText().indexOf(word, at + 1);
    QTextCursor cursor(editor->document());
    // Position at+1 lies between the word's first and second letter, so the centre of the cursor
    // rectangle is inside the word rather than on its edge with the preceding character.
    cursor.setPosition(int(at + 1));
    return editor->cursorRect(cursor).center();
}

void hover(SqlTextEdit* editor, const QPoint& point)
{
    // A move with no buttons pressed; the local and global positions describe the same point, the
    // global one mapped from the viewport.
    QMouseEvent move(QEvent::MouseMove, point, editor->viewport()->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // Sent to the viewport, because a scroll area such as QPlainTextEdit receives its mouse events
    // there.
    QApplication::sendEvent(editor->viewport(), &move);
}

}  // namespace

// Each test's editor and highlighter are kept in members, so they live until cleanup rather than
// until the end of the test function.
class TestSqlWidgets : public QObject {
    Q_OBJECT

    std::unique_ptr<SqlTextEdit> editor;
    // Members are destroyed in reverse order, so this one goes before editor; fresh_editor and
    // cleanup also reset it first.
    std::unique_ptr<SqlHighlighter> highlighter;

    // A shown editor with the test's completions; null when its window is not exposed.
    SqlTextEdit* fresh_editor()
    {
        // Reset before the assignment below destroys the old editor, in the same order that
        // cleanup uses.
        highlighter.reset();
        editor = std::make_unique<SqlTextEdit>();
        editor->resize(600, 300);
        editor->show();
        // Without an exposed window, key clicks and cursor rectangles mean nothing; every caller
        // QVERIFYs the result, so the test fails right here.
        if (!QTest::qWaitForWindowExposed(editor.get())) return nullptr;
        editor->setFocus();
        // The column map holds "tab", which is not in the table list, and has no entry for Kurse.
        // Tests rely on both: "tab.schü" still completes columns, and "FROM k" offers Kurse.
        editor->set_schema_completions({QStringLiteral("Kunden"), QStringLiteral("Order"), QStringLiteral("Kurse")},
                                       {{QStringLiteral("Kunden"), {QStringLiteral("id"), QStringLiteral("Name"),
                                                                    QStringLiteral("Nachname"), QStringLiteral("Ort")}},
                                        {QStringLiteral("Order"), {QStringLiteral("id")}},
                                        {QStringLiteral("tab"), {QStringLiteral("schüler"), QStringLiteral("schulart")}}});
        return editor.get();
    }

private slots:
    // Runs after every test function; the highlighter goes before the editor, as in fresh_editor.
    void cleanup()
    {
        highlighter.reset();
        editor.reset();
    }

    void vocabulary_lists_come_from_sqlite()
    {
        const QStringList& keywords = SQLITE_KEYWORDS();
        // Pins the keyword list: 147 entries, each accepted by sqlite_is_keyword, and strictly
        // ascending by QString's operator<, which also rules out duplicates.
        QCOMPARE(keywords.size(), 147);
        QCOMPARE(keywords.first(), QStringLiteral("ABORT"));
        QCOMPARE(keywords.last(), QStringLiteral("WITHOUT"));
        for (qsizetype i = 0; i < keywords.size(); ++i) {
            QVERIFY2(sqlite_is_keyword(keywords[i]), qPrintable(keywords[i]));
            if (i > 0) QVERIFY2(keywords[i - 1] < keywords[i], qPrintable(keywords[i]));
        }
        const QStringList& functions = SQLITE_FUNCTIONS();
        QVERIFY(functions.contains(QStringLiteral("COUNT")));
        QVERIFY(functions.contains(QStringLiteral("JSON_GROUP_ARRAY")));
        // The function list must hold names only, not operators.
        QVERIFY(!functions.contains(QStringLiteral("->")));
        for (qsizetype i = 1; i < functions.size(); ++i)
            QVERIFY2(functions[i - 1].compare(functions[i]) < 0, qPrintable(functions[i]));  // once, ascending
    }

    void tips_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("expected");
        // The rows cover case-insensitive lookup ("select", "Count"), a word in both lists where
        // the keyword text wins (REPLACE), generic and category texts for keywords, family texts
        // for functions, and a table name that has no tip.
        QTest::newRow("lower case") << "select" << "<b>SELECT</b><br>Legt fest, welche Felder (Spalten) im Ergebnis erscheinen.<br>Beispiel: <code>SELECT Name, Preis</code>";
        QTest::newRow("hand-written function") << "Count" << "<b>COUNT()</b><br>Aggregatfunktion: Zählt die Anzahl der Einträge einer Gruppe.<br>COUNT(*) zählt alle Zeilen, COUNT(Feld) zählt nur Nicht-NULL-Werte.";
        QTest::newRow("keyword before function") << "REPLACE" << "<b>REPLACE</b><br>Legt eine Konflikt- oder Fremdschlüsselaktion fest.";
        QTest::newRow("generic keyword") << "GLOB" << "<b>GLOB</b><br>Offizielles SQLite-Schlüsselwort. Seine genaue Wirkung hängt vom SQL-Kontext ab.";
        QTest::newRow("category") << "savepoint" << "<b>SAVEPOINT</b><br>Steuert eine Transaktion oder einen Transaktionszustand.";
        QTest::newRow("json aggregate") << "json_group_array" << "<b>JSON_GROUP_ARRAY()</b><br>Eingebaute SQLite-Funktion zum Lesen oder Bearbeiten von JSON/JSONB.";
        QTest::newRow("math") << "LOG10" << "<b>LOG10()</b><br>Eingebaute mathematische SQLite-Funktion.";
        QTest::newRow("window") << "dense_rank" << "<b>DENSE_RANK()</b><br>Eingebaute SQLite-Fensterfunktion; Verwendung mit OVER (...).";
        QTest::newRow("diagnostic") << "sqlite_version" << "<b>SQLITE_VERSION()</b><br>Eingebaute SQLite-Diagnosefunktion für Laufzeit- oder Buildinformationen.";
        // An unknown word yields an empty string, not a placeholder tip.
        QTest::newRow("no tip") << "Kunden" << "";
    }
    void tips()
    {
        QFETCH(QString, word);
        QFETCH(QString, expected);
        QCOMPARE(sql_keyword_tip(word), expected);
    }

    void tip_map_holds_every_word_once()
    {
        const auto& tips = sql_detail::SQL_KEYWORD_TIPS();
        // Every keyword and every function, merged into a set so that a word in both lists counts
        // once; the map must hold exactly one entry per word.
        QSet<QString> words(SQLITE_KEYWORDS().begin(), SQLITE_KEYWORDS().end());
        words.unite(QSet<QString>(SQLITE_FUNCTIONS().begin(), SQLITE_FUNCTIONS().end()));
        // QSet ignores this insert if ROW_NUMBER is already listed, so the expected size stays
        // right in both cases.
        words.insert(QStringLiteral("ROW_NUMBER"));  // hand-written even without function listing
        QCOMPARE(tips.size(), words.size());
        for (auto it = tips.begin(); it != tips.end(); ++it)
            QVERIFY2(it.value().startsWith(QStringLiteral("<b>")) && it.value().contains(QStringLiteral("</b><br>")),
                     qPrintable(it.key()));
    }

    void hover_shows_tip_of_word_once()
    {
        SqlTextEdit* e = fresh_editor();
        QVERIFY(e);
        // The text holds functions, a word inside a string ('count'), a table name, and a second
        // "select" inside a line comment for the hover steps below.
        e->setPlainText(QStringLiteral("select row_number() over () from Kunden where 'count' = log10(x) -- select"));
        // The result is a pair: first is the tip key in upper case, second is the tip text.
        QCOMPARE(e->sql_tooltip_at(point_of(e, QStringLiteral("row_number"))).first, QStringLiteral("ROW_NUMBER"));
        QCOMPARE(e->sql_tooltip_at(point_of(e, QStringLiteral("log10"))).first, QStringLiteral("LOG10"));
        // The lookup goes by the word under the point and does not skip words inside string
        // tokens.
        QVERIFY(!e->sql_tooltip_at(point_of(e, QStringLiteral("count"))).second.isEmpty());  // inside a string too
        QVERIFY(e->sql_tooltip_at(point_of(e, QStringLiteral("Kunden"))).second.isEmpty());

        hover(e, point_of(e, QStringLiteral("select")));
        QTRY_VERIFY(QToolTip::isVisible());
        QVERIFY(QToolTip::text().startsWith(QStringLiteral("<b>SELECT</b>")));
        // A word without a tip hides it.
        hover(e, point_of(e, QStringLiteral("Kunden")));
        // QTRY_VERIFY polls the event loop, because showing and hiding a tip can finish after the
        // event has been handled.
        QTRY_VERIFY(!QToolTip::isVisible());
        // The same word again, elsewhere: shown, then left alone at its first place.
        hover(e, point_of(e, QStringLiteral("select")));
        QTRY_VERIFY(QToolTip::isVisible());
        // The tip is hidden by hand so that the next check can tell whether the editor shows it
        // again on its own.
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
        // The move is handled before sendEvent returns, and a tip it showed would be visible.
        hover(e, point_of(e, QStringLiteral("select"), 1));
        QVERIFY(!QToolTip::isVisible());
        // Leaving and coming back over the same word shows it again.
        QEvent leave(QEvent::Leave);
        // Leave goes to the editor itself, not to its viewport; after it, the test expects a hover
        // over the same word to show the tip again.
        QApplication::sendEvent(e, &leave);
        hover(e, point_of(e, QStringLiteral("select"), 1));
        QTRY_VERIFY(QToolTip::isVisible());
    }

    void colouring_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<bool>("bold");
        // An empty colour means no foreground brush was set (see format_at's default); bold
        // compares the weight with 700.
        QTest::newRow("keyword") << "select 1" << "select" << "#1565c0" << true;
        // "ä" is part of the word, so "SELECTä" is one word that is not in the list, and none of
        // it is coloured.
        QTest::newRow("keyword with umlaut is no keyword") << "SELECTä 1" << "SELECTä" << "" << false;
        QTest::newRow("function before bracket") << "select replace (a, 'b', 'c')" << "replace" << "#6a1b9a" << false;
        QTest::newRow("keyword without bracket") << "REPLACE INTO t VALUES (1)" << "REPLACE" << "#1565c0" << true;
        QTest::newRow("string") << "select 'from'" << "from" << "#2e7d32" << false;
        QTest::newRow("quoted name") << "select \"Order\" from t" << "Order" << "#37474f" << false;
        QTest::newRow("number") << "select 3.25" << "3.25" << "#c62828" << false;
        // A "--" inside a string opens no comment, so the x after the string has no colour.
        QTest::newRow("comment inside a string") << "select 'a--b', x" << "x" << "" << false;
    }
    void colouring()
    {
        QFETCH(QString, text);
        QFETCH(QString, word);
        QFETCH(QString, colour);
        QFETCH(bool, bold);
        SqlTextEdit* e = fresh_editor();
        QVERIFY(e);
        // Attached before setPlainText so that setting the text triggers the colouring; destroyed
        // at the end of the test, before cleanup drops the editor.
        SqlHighlighter h(e->document());
        e->setPlainText(text);
        // Finds the word's first appearance, for example "from" at index 8 inside the string of
        // "select 'from'".
        const QTextCharFormat f = format_at(e->document(), int(text.indexOf(word)));
        // An unset foreground would still report a colour name, so it is compared as an empty
        // string.
        QCOMPARE(f.foreground().style() == Qt::NoBrush ? QString() : f.foreground().color().name(), colour);
        QCOMPARE(f.fontWeight() == 700, bold);
    }

    // Every character has the colour of the token SQLite reads it in, also where a comment,
    // string or name goes on over a line break.
    void colours_follow_tokens_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colours");
        // One code per character: "SELECT 'AC/DC 1979' FROM t" gives six k, one ".", twelve s for
        // the whole quoted string including its digits, one ".", four k and two ".".
        QTest::newRow("digits in a string") << "SELECT 'AC/DC 1979' FROM t"
                                            << "kkkkkk.ssssssssssss.kkkk..";
        QTest::newRow("dashes in a string") << "SELECT '--a' FROM t"
                                            << "kkkkkk.sssss.kkkk..";
        QTest::newRow("quote in a comment") << "-- \"a\nSELECT \"b\""
                                            << "ccccc\nkkkkkk.qqq";
        QTest::newRow("block comment over lines") << "SELECT /* a\n'b\n*/ 1"
                                                  << "kkkkkk.cccc\ncc\ncc.n";
        QTest::newRow("string over lines") << "SELECT 'a\n-- b\nc', 2"
                                           << "kkkkkk.ss\nssss\nss..n";
        QTest::newRow("quoted name over lines") << "SELECT \"a\nb\" AS x"
                                                << "kkkkkk.qq\nqq.kk..";
        QTest::newRow("comment opened at a line end") << "SELECT 1 /*\n*/ 2"
                                                      << "kkkkkk.n.cc\ncc.n";
        QTest::newRow("slash star ending the text") << "SELECT 1 /*"
                                                    << "kkkkkk.n...";
        QTest::newRow("names") << "SELECT `a b`, [c d], \"e\"\"f\""
                               << "kkkkkk.qqqqq..qqqqq..qqqqqq";
        // The leading-dot, exponent and hex forms are all numbers; in "0x1Fg" only the first four
        // characters are coloured, and "1abc" stays entirely uncoloured.
        QTest::newRow("numbers") << "SELECT .5, 1e5, 1.5E-3, 0x1F, 0x1Fg, 1abc"
                                 << "kkkkkk.nn..nnn..nnnnnn..nnnn..nnnn.......";
        // The blob X'0A' takes the string colour; parameters such as ?1, :a and $b get none, and
        // "b(c)" after "$" is not read as a function call.
        QTest::newRow("blob and parameters") << "SELECT X'0A', ?1, :a, $b(c)"
                                             << "kkkkkk.sssss...............";
        // A block comment between count and "(" still leaves count a function; the second count
        // has no bracket and is not a keyword, so it stays "."; REPLACE with no bracket is a
        // keyword.
        QTest::newRow("function before bracket") << "SELECT count /* x */ (*), count, REPLACE INTO"
                                                 << "kkkkkk.fffff.ccccccc.............kkkkkkk.kkkk";
        // Under full Unicode case mapping, "ſ" and "ı" upper-case to S and I, giving SELECT and
        // LIMIT; the expected codes leave both words uncoloured, so only ASCII letters are folded.
        QTest::newRow("only ASCII case is ignored") << QStringLiteral("ſelect lımıt SELECTä Select")
                                                    << QStringLiteral(".....................kkkkkk");
        // The line comment stops at the line break, so its quote opens no string on the next line.
        QTest::newRow("line comment ends at the line") << "SELECT 1 -- 'a\n, 'b'"
                                                        << "kkkkkk.n.ccccc\n..sss";
    }
    void colours_follow_tokens()
    {
        QFETCH(QString, text);
        QFETCH(QString, colours);
        // A bare document with no editor; rehighlight colours every line at once, so the formats
        // can be read immediately afterwards.
        QTextDocument doc(text);
        SqlHighlighter h(&doc);
        h.rehighlight();
        QCOMPARE(paint(&doc), colours);
    }

    // Generated scripts: the colours of the lines, each coloured on its own with what the
    // line before left open, are those of the whole text's tokens.
    void colours_of_lines_equal_those_of_the_text()
    {
        static const QStringList pieces = {
            "SELECT", "select", "FROM", "count", "replace", "(", ")", " ", " ", "\n", "\n", "'", "'", "\"", "`", "[",
            "]", "/*", "*/", "/", "*", "--", "-", "1", "2.5", ".5", "1e5", "0x1F", "x", "X'0A'", "Größe", "1979",
            ",", ";", "$a", ":b", "?",
        };
        // A fixed seed produces the same 400 scripts on every run, so a failure can be reproduced.
        QRandomGenerator rng(20240611);
        for (int probe = 0; probe < 400; ++probe) {
            QString text;
            // bounded(60) returns 0 to 59, so each script has 1 to 60 pieces.
            const int count = 1 + int(rng.bounded(60));
            for (int i = 0; i < count; ++i) text += pieces[int(rng.bounded(int(pieces.size())))];
            QTextDocument doc(text);
            SqlHighlighter h(&doc);
            h.rehighlight();
            // paint reads colours line by line, each line starting from what the previous one left
            // open, while paint_of_tokens tokenises the whole text at once; equal strings mean
            // nothing is lost at a line break.
            QCOMPARE(paint(&doc), paint_of_tokens(text));
        }
    }

    // Typing opens and closes a comment over the lines below; a keystroke that leaves a
    // line's end as it was recolours that line only, however long the script.
    void typing_recolours_the_lines_it_changes()
    {
        SqlTextEdit* e = fresh_editor();
        QVERIFY(e);
        CountingHighlighter h(e->document());
        QString script;
        // Every line starts with SELECT and ends with ";" and a line break, so the text ends with
        // an empty line.
        for (int i = 0; i < 10000; ++i) script += QStringLiteral("SELECT name, 'x' FROM kunden WHERE id = %1;\n").arg(i);
        e->setPlainText(script);
        const QTextBlock middle = e->document()->findBlockByNumber(5000);
        QTextCursor at(middle);
        at.movePosition(QTextCursor::EndOfWord);
        e->setTextCursor(at);

        // Counting restarts here, so the colouring done by setPlainText is not included.
        h.blocks = 0;
        // "x" turns SELECT into SELECTx, which changes that line's colours but not what the line
        // leaves open at its end, so exactly one line is highlighted.
        type(e, QStringLiteral("x"));
        QCOMPARE(h.blocks, 1);
        // The S at the start of the last line, 9999, is still bold.
        QCOMPARE(format_at(e->document(), e->document()->findBlockByNumber(9999).position()).fontWeight(), 700);

        type(e, QStringLiteral(" /*"));
        QVERIFY(format_at(e->document(), e->document()->findBlockByNumber(9999).position()).fontItalic());
        type(e, QStringLiteral("*/"));
        QCOMPARE(format_at(e->document(), e->document()->findBlockByNumber(9999).position()).fontWeight(), 700);
        QCOMPARE(format_at(e->document(), e->document()->findBlockByNumber(5001).position()).fontWeight(), 700);
    }

    void very_long_line_is_left_uncoloured()
    {
        // Recolouring a pasted dump of one line at every keystroke would freeze typing.
        SqlTextEdit* e = fresh_editor();
        QVERIFY(e);
        SqlHighlighter h(e->document());
        // Pieces are appended until the line is longer than LONG_LINE_CHARS; each piece adds a
        // string and a quoted name that would carry formats if the line were coloured.
        QString line = QStringLiteral("SELECT 1");
        while (line.size() <= SqlHighlighter::LONG_LINE_CHARS) line += QStringLiteral(", 'x' AS \"a\"");
        e->setPlainText(QStringLiteral("select 2\n") + line);
        const int second = e->document()->findBlockByNumber(1).position();
        // The short first line is still coloured; only the long second line has no format ranges
        // at all.
        QVERIFY(format_at(e->document(), 0).fontWeight() == 700);
        QVERIFY(e->document()->findBlockByNumber(1).layout()->formats().isEmpty());

        // The completion reads the end of the long line.
        QTextCursor end(e->document());
        end.movePosition(QTextCursor::End);
        e->setTextCursor(end);
        // The typing goes at the end of the long line; "kunden." matches the table Kunden
        // regardless of case and lists its columns in their order in the map.
        type(e, QStringLiteral(" FROM kunden."));
        QCOMPARE(popup_items(e), (QStringList{"id", "Name", "Nachname", "Ort"}));

        // Shortened below the limit, the line is coloured again.
        QTextCursor cut(e->document());
        // Cutting from half the limit to the end of the line leaves a line shorter than the limit;
        // its S at the line start gets the keyword colour back.
        cut.setPosition(second + SqlHighlighter::LONG_LINE_CHARS / 2);
        cut.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cut.removeSelectedText();
        QCOMPARE(format_at(e->document(), second).foreground().color().name(), QStringLiteral("#1565c0"));
    }

    void long_line_carries_what_it_leaves_open()
    {
        // The first line is "SELECT '" followed by LONG_LINE_CHARS letters, which is over the
        // limit, so it stays uncoloured with its string still open at its end.
        QTextDocument doc(QStringLiteral("SELECT '") + QString(SqlHighlighter::LONG_LINE_CHARS, u'x')
                          + QStringLiteral("\nstill', 1 /*\n*/ FROM t"));
        SqlHighlighter h(&doc);
        h.rehighlight();
        QCOMPARE(paint(&doc).section(u'\n', 1), QStringLiteral("ssssss..n.cc\ncc.kkkk.."));
    }

    void dark_colours_replace_light_ones()
    {
        SqlTextEdit* e = fresh_editor();
        QVERIFY(e);
        SqlHighlighter h(e->document());
        e->setPlainText(QStringLiteral("select 1 -- x"));
        // Switched after the text is set; the formats already applied must change without any
        // further edit.
        h.set_dark_mode(true);
        // Position 0 is the start of select, 7 is the number 1, and 10 lies inside the "-- x"
        // comment.
        QCOMPARE(format_at(e->document(), 0).foreground().color().name(), QStringLiteral("#82b1ff"));
        QCOMPARE(format_at(e->document(), 7).foreground().color().name(), QStringLiteral("#ff8a65"));
        QVERIFY(format_at(e->document(), 10).fontItalic());
    }

    void completion_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");
        // Thresholds: general candidates after three letters, table names after FROM from the
        // first letter, columns straight after a dot; two letters anywhere else show nothing.
        QTest::newRow("general after three letters") << "sel" << QStringList{"SELECT"};
        // A word that is already fully typed gets no proposal.
        QTest::newRow("complete word not proposed") << "select" << QStringList{};
        QTest::newRow("table after FROM from the first letter") << "SELECT * FROM k" << QStringList{"Kunden", "Kurse"};
        QTest::newRow("two letters elsewhere") << "SELECT ku" << QStringList{};
        QTest::newRow("columns after dot in order") << "SELECT kunden." << QStringList{"id", "Name", "Nachname", "Ort"};
        QTest::newRow("columns narrowed") << "SELECT Kunden.na" << QStringList{"Name", "Nachname"};
        QTest::newRow("unknown table") << "SELECT nix." << QStringList{};
        // The non-ASCII prefix "schü" narrows the columns of "tab" to schüler and drops schulart.
        QTest::newRow("unicode word") << "SELECT tab.schü" << QStringList{"schüler"};
    }
    void completion()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        SqlTextEdit* e = fresh_editor();
        QVERIFY(e);
        type(e, typed);
        QStringList items = popup_items(e);
        // "sel" may also list other candidates that start with SEL; only SELECT is checked.
        if (typed == QLatin1String("sel")) items = items.filter(QStringLiteral("SELECT"));
        QCOMPARE(items, expected);
    }

    void completion_keys_and_insert()
    {
        SqlTextEdit* e = fresh_editor();
        QVERIFY(e);
        type(e, QStringLiteral("SELECT * FROM"));
        QTest::keyClick(e, Qt::Key_Return);
        type(e, QStringLiteral("k"));
        // FROM on the previous line sets no table context, so a single letter shows no list.
        QVERIFY(popup_items(e).isEmpty());  // FROM stands on the previous line
        type(e, QStringLiteral("un"));
        // With three letters the general list appears, and it includes the table Kunden.
        QVERIFY(popup_items(e).contains(QStringLiteral("Kunden")));
        QVERIFY(e->popup()->item(0)->font().italic() == false);
        // Tab replaces the typed "kun" with Kunden, using the name's own case, and closes the
        // popup.
        QTest::keyClick(e, Qt::Key_Tab);
        QCOMPARE(e->toPlainText(), QStringLiteral("SELECT * FROM\nKunden"));
        QVERIFY(!e->popup()->isVisible());
        QTest::keyClick(e, Qt::Key_Tab);  // no list: four blanks
        QCOMPARE(e->toPlainText(), QStringLiteral("SELECT * FROM\nKunden    "));

        // Ctrl+Space after two letters outside the dot and table contexts shows nothing.
        e->clear();
        type(e, QStringLiteral("WHERE se"));
        // Hidden by hand so that the check after Ctrl+Space sees only what the shortcut itself
        // opens.
        e->popup()->hide();
        QTest::keyClick(e, Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(!e->popup()->isVisible());
        // Ctrl+Space inserts no space into the text.
        QCOMPARE(e->toPlainText(), QStringLiteral("WHERE se"));

        // A table named Order is offered in italics (its upper-case form is a keyword) and
        // gives way to ORDER among the general candidates.
        e->clear();
        type(e, QStringLiteral("FROM Or"));
        QCOMPARE(popup_items(e), QStringList{"Order"});
        QVERIFY(e->popup()->item(0)->font().italic());
        // Only ORDER matches case-insensitively among the general candidates, so the table Order
        // is not listed a second time there.
        QCOMPARE(e->candidates().filter(QRegularExpression(QStringLiteral("^order$"),
                                                           QRegularExpression::CaseInsensitiveOption)),
                 QStringList{"ORDER"});
        // Escape closes the popup.
        QTest::keyClick(e, Qt::Key_Escape);
        QVERIFY(!e->popup()->isVisible());
    }

    void run_keys_emit_signals()
    {
        SqlTextEdit* e = fresh_editor();
        QVERIFY(e);
        QSignalSpy run(e, &SqlTextEdit::execute_requested);
        QSignalSpy script(e, &SqlTextEdit::script_requested);
        type(e, QStringLiteral("sel"));
        // Ctrl+Return emits execute_requested once and closes the popup that "sel" opened.
        QTest::keyClick(e, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(run.count(), 1);
        QVERIFY(!e->popup()->isVisible());
        // Enter with Ctrl, Shift and the keypad modifier emits script_requested; neither shortcut
        // inserts a line break, so the text stays "sel".
        QTest::keyClick(e, Qt::Key_Enter, Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier);
        QCOMPARE(script.count(), 1);
        QCOMPARE(e->toPlainText(), QStringLiteral("sel"));
    }

    void copy_is_plain_text_lines()
    {
        SqlTextEdit* e = fresh_editor();
        QVERIFY(e);
        e->setPlainText(QStringLiteral("SELECT 1\nFROM t\nWHERE x"));
        e->selectAll();
        e->copy();
        const QMimeData* data = QApplication::clipboard()->mimeData();
        QCOMPARE(data->text(), QStringLiteral("SELECT 1\nFROM t\nWHERE x"));
        // No HTML on the clipboard, so pasting elsewhere carries none of the highlighter's
        // colours.
        QVERIFY(!data->hasHtml());
    }

    void large_font_survives_style_change()
    {
        SqlTextEdit* e = fresh_editor();
        QVERIFY(e);
        e->set_large_font(true);
        // Large font means 14 points.
        QCOMPARE(e->font().pointSize(), 14);
        // A theme change sets the application's style sheet.
        qApp->setStyleSheet(QStringLiteral("QPlainTextEdit { color: #123456; border: 1px solid red; }"));
        // The editor puts its font back in a call queued while the style changes.
        QVERIFY(ui_test::run_queued_calls(e));
        QCOMPARE(e->font().pointSize(), 14);
        QCOMPARE(e->document()->defaultFont().pointSize(), 14);
        // Clears the application's style sheet so that later tests run unstyled.
        qApp->setStyleSheet(QString());
    }

    void pasted_megabyte_keeps_completion_working()
    {
        SqlTextEdit* e = fresh_editor();
        QVERIFY(e);
        SqlHighlighter h(e->document());
        // Lines are appended until the text holds at least a million characters; each line
        // contains a non-ASCII word.
        QString text;
        while (text.size() < 1'000'000) text += QStringLiteral("SELECT schülername FROM kunden WHERE x = 'a';\n");
        e->setPlainText(text);
        QTextCursor end(e->document());
        end.movePosition(QTextCursor::End);
        e->setTextCursor(end);
        // "kun" at the end of the text is three letters, enough for the general list, which
        // includes Kunden.
        type(e, QStringLiteral("kun"));
        QVERIFY(popup_items(e).contains(QStringLiteral("Kunden")));
    }
};

// QTEST_MAIN creates the application and runs the private slots in turn; the moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestSqlWidgets)
#include "test_sql_widgets.moc"
