#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QUrl>

#include "help/help_content.h"
#include "ui/help/help_system.h"
#include "styles/theme_manager.h"

namespace {

// Every link that the browser shows on its current page.
QStringList shown_links(const QTextBrowser* browser)
{
    QStringList links;
    for (QTextBlock b = browser->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor()) links << it.fragment().charFormat().anchorHref();
    links.removeDuplicates();
    return links;
}

QStringList shown_topic(const HelpDialog& dialog)
{
    const QTreeWidgetItem* item = dialog.tree()->currentItem();
    return item ? item->data(0, Qt::UserRole).toStringList() : QStringList();
}

}  // namespace

class TestHelpContent : public QObject {
    Q_OBJECT

private slots:
    void categories_and_topics_in_order();
    void tree_shows_the_categories();
    void pages_follow_the_conventions();
    void every_link_opens_its_page();
    void search_results_open_their_pages();
};

void TestHelpContent::categories_and_topics_in_order()
{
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
    const std::vector<HelpCategory>& categories = HELP_TOPICS();
    QCOMPARE(categories.size(), std::size(expected));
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

void TestHelpContent::tree_shows_the_categories()
{
    HelpDialog dialog;
    QTreeWidget* tree = dialog.tree();
    QCOMPARE(tree->topLevelItemCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const HelpCategory& c = HELP_TOPICS()[size_t(i)];
        QTreeWidgetItem* top = tree->topLevelItem(i);
        QCOMPARE(top->text(0), c.icon + QStringLiteral("  ") + c.title);
        QVERIFY(top->font(0).bold());
        QVERIFY(top->isExpanded());
        QVERIFY(!(top->flags() & Qt::ItemIsSelectable));
        QCOMPARE(top->childCount(), int(c.topics.size()));
        for (int j = 0; j < top->childCount(); ++j)
            QCOMPARE(top->child(j)->text(0), QStringLiteral("  ") + c.topics[size_t(j)].title);
    }
}

void TestHelpContent::pages_follow_the_conventions()
{
    static const QRegularExpression h2(QStringLiteral("<h2[ >]"));
    static const QRegularExpression forbidden(QStringLiteral("<(style|script|img|link|iframe|object)\\b|\\bsrc=|https?:"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bare_amp(QStringLiteral("&(?![A-Za-z]+;|#\\d+;)"));
    for (const HelpCategory& c : HELP_TOPICS()) {
        for (const HelpTopic& t : c.topics) {
            const QString& page = t.content;
            QVERIFY2(page.startsWith(QStringLiteral("\n<h2>")), qPrintable(t.id));
            QCOMPARE(page.count(h2), 1);
            QVERIFY2(page.contains(QStringLiteral("<h3>")), qPrintable(t.id));
            QVERIFY2(!page.contains(forbidden), qPrintable(t.id));
            QVERIFY2(!page.contains(bare_amp), qPrintable(t.id + ": " + page.mid(page.indexOf(bare_amp), 30)));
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

void TestHelpContent::every_link_opens_its_page()
{
    // Pages may link only to pages of the help, and each link must open its page.
    HelpDialog dialog;
    for (const HelpCategory& c : HELP_TOPICS()) {
        for (const HelpTopic& t : c.topics) {
            dialog._show_topic(c.id, t.id);
            for (const QString& href : shown_links(dialog.browser())) {
                const QUrl url(href);
                QCOMPARE(url.scheme(), QStringLiteral("help"));
                const HelpCategory* target = nullptr;
                for (const HelpCategory& k : HELP_TOPICS())
                    if (k.id == url.host()) target = &k;
                QVERIFY2(target && target->topic(url.path().remove(u'/')), qPrintable(t.id + ": " + href));
                emit dialog.browser()->anchorClicked(url);
                QCOMPARE(shown_topic(dialog), (QStringList{url.host(), url.path().remove(u'/')}));
                dialog._show_topic(c.id, t.id);
            }
        }
    }
}

void TestHelpContent::search_results_open_their_pages()
{
    // The full search for a topic's title lists it with a link that opens it.
    HelpDialog dialog;
    for (const HelpCategory& c : HELP_TOPICS()) {
        for (const HelpTopic& t : c.topics) {
            dialog.search_field()->setText(t.title);
            dialog._run_full_search();
            const QString wanted = QStringLiteral("help://%1/%2").arg(c.id, t.id);
            const QStringList links = shown_links(dialog.browser());
            QVERIFY2(links.contains(wanted), qPrintable(wanted + " in " + links.join(u' ')));
            for (const QString& href : links) {
                emit dialog.browser()->anchorClicked(QUrl(href));
                const QUrl url(href);
                QCOMPARE(shown_topic(dialog), (QStringList{url.host(), url.path().remove(u'/')}));
            }
        }
    }
}

QTEST_MAIN(TestHelpContent)
#include "test_help_content.moc"
