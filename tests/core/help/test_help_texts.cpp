/*
 * Checks the help content that HELP_TOPICS returns against two sets of rules. The first rule is
 * the exact order of categories and topics, with their ids, titles and icons. The second is a set
 * of markup conventions that every topic page must follow. The first test walks each category
 * beside a fixed table and also requires each topic id to be unique across all categories. The
 * second runs regular expressions and tag counts over the HTML text of each page. Both tests read
 * the same list, so adding or renaming a topic also means updating the table here.
 */
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "help/help_content.h"

class TestHelpTexts : public QObject {
    Q_OBJECT

private slots:
    void categories_and_topics_in_order();
    void pages_follow_the_conventions();
};

void TestHelpTexts::categories_and_topics_in_order()
{
    // Expected values for one category, in order. Comparing all of a category's topics as one flat
    // list checks their order, ids and titles in a single comparison.
    struct Expected {
        const char* id;
        const char* title;
        const char* icon;
        QStringList topics;  // id, title, id, title, …
    };
    const Expected expected[] = {
        {"tool", "Tool-Bedienung", "\U0001F6E0",
         {"start", "Erste Schritte", "datasheet", "Datenblattansicht", "design", "Entwurfsansicht", "import_csv",
          "Daten importieren (CSV / Excel)", "sql_editor", "SQL-Editor", "backup", "Backup & Wiederherstellung",
          "themes", "Erscheinungsbild / Theme"}},
        {"lerninhalt", "Lerninhalt: Datenbanken", "\U0001F4DA",
         {"was_ist_db", "Was ist eine Datenbank?", "tabellen", "Tabellen und Felder", "datentypen", "Datentypen",
          "primärschlüssel", "Primärschlüssel (PK)", "fremdschlüssel", "Fremdschlüssel (FK)", "sql_grundlagen",
          "SQL-Grundlagen", "abfragen", "Abfragen und ihre Typen", "qbe", "QBE – Query by Example", "ansichten",
          "Ansichten (Views)", "schema", "Schema-Diagramm"}},
        {"referenz", "Referenz", "\U0001F4D6",
         {"tastenkürzel", "Tastenkürzel", "kompatibilität", "Kompatibilität & Export", "datentypen_referenz",
          "SQLite-Datentypen"}},
    };
    // The category count is compared first; if it differed, expected[i] below could be read past
    // the end of the table.
    const std::vector<HelpCategory>& categories = HELP_TOPICS();
    QCOMPARE(categories.size(), std::size(expected));
    // Ids are collected over all categories, so a duplicate is caught even when the two topics sit
    // in different categories. The failing id is printed.
    QSet<QString> ids;
    for (size_t i = 0; i < categories.size(); ++i) {
        const HelpCategory& c = categories[i];
        QCOMPARE(c.id, QString::fromUtf8(expected[i].id));
        QCOMPARE(c.title, QString::fromUtf8(expected[i].title));
        QCOMPARE(c.icon, QString::fromUtf8(expected[i].icon));
        QStringList topics;
        for (const HelpTopic& t : c.topics) {
            topics << t.id << t.title;
            QVERIFY2(!ids.contains(t.id), qPrintable(t.id));
            ids.insert(t.id);
        }
        QCOMPARE(topics, expected[i].topics);
    }
}


void TestHelpTexts::pages_follow_the_conventions()
{
    // Matches an h2 opening tag with or without attributes. It does not match h3 or a longer name
    // such as h2x, because the next character must be a blank or '>'.
    static const QRegularExpression h2(QStringLiteral("<h2[ >]"));
    // Pages may not pull in styles, scripts, images, frames or other outside resources, and may
    // not hold any http or https address. The check ignores case, so <SCRIPT fails as well.
    static const QRegularExpression forbidden(QStringLiteral("<(style|script|img|link|iframe|object)\\b|\\bsrc=|https?:"),
                                              QRegularExpression::CaseInsensitiveOption);
    // An ampersand counts as bare unless it starts a named entity such as &amp; or a decimal one
    // such as &#169;. A hexadecimal form such as &#x41; would count as bare.
    static const QRegularExpression bare_amp(QStringLiteral("&(?![A-Za-z]+;|#\\d+;)"));
    for (const HelpCategory& c : HELP_TOPICS()) {
        for (const HelpTopic& t : c.topics) {
            const QString& page = t.content;
            // Each page opens with a newline and then its h2 heading; the count below also rules
            // out a second h2 further down.
            QVERIFY2(page.startsWith(QStringLiteral("\n<h2>")), qPrintable(t.id));
            QCOMPARE(page.count(h2), 1);
            QVERIFY2(page.contains(QStringLiteral("<h3>")), qPrintable(t.id));
            QVERIFY2(!page.contains(forbidden), qPrintable(t.id));
            // On failure the message shows the id and the thirty characters from the first bare
            // ampersand on, so the spot can be found in the page.
            QVERIFY2(!page.contains(bare_amp), qPrintable(t.id + ": " + page.mid(page.indexOf(bare_amp), 30)));
            // h4 may appear in exactly one page: sql_grundlagen must have one, and every other
            // page must not.
            QCOMPARE(page.contains(QStringLiteral("<h4>")), t.id == QLatin1String("sql_grundlagen"));
            // Balanced blocks: a missing end tag swallows the rest of the page.
            for (const char* tag : {"table", "tr", "ul", "ol", "pre", "div"})
                QVERIFY2(page.count(QStringLiteral("<%1").arg(tag) + QLatin1Char('>')) +
                                 page.count(QStringLiteral("<%1 ").arg(tag)) ==
                             page.count(QStringLiteral("</%1>").arg(tag)),
                         qPrintable(t.id + QLatin1Char(' ') + tag));
        }
    }
}

QTEST_GUILESS_MAIN(TestHelpTexts)
#include "test_help_texts.moc"
