#include <QLineEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QUrl>

#include "help/help_content.h"
#include "ui/help/help_system.h"
#include "styles/theme_manager.h"

#include "help_parts.h"

namespace {

// Every link that the browser shows on its current page.
QStringList shown_links(const QTextBrowser* browser)
{
    // Walks every block and every fragment of the document; each anchor fragment adds its href. A
    // link split over several fragments, such as bold text inside a link, ends up once after
    // removeDuplicates.
    QStringList links;
    for (QTextBlock b = browser->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor()) links << it.fragment().charFormat().anchorHref();
    links.removeDuplicates();
    return links;
}

// The (category id, topic id) pair stored in the current tree item's UserRole. It is empty when no
// item is current, so a comparison against a pair then fails instead of dereferencing null.
QStringList shown_topic(const HelpDialog& dialog)
{
    const QTreeWidgetItem* item = dialog.tree()->currentItem();
    return item ? item->data(0, Qt::UserRole).toStringList() : QStringList();
}

}  // namespace

class TestHelpContent : public QObject {
    Q_OBJECT

private slots:
    void tree_shows_the_categories();
    void every_link_opens_its_page();
    void search_results_open_their_pages();
};

void TestHelpContent::tree_shows_the_categories()
{
    HelpDialog dialog;
    QTreeWidget* tree = dialog.tree();
    // The count of three is fixed here, so adding or removing a category in HELP_TOPICS means
    // changing this test; the loop then reads HELP_TOPICS by index in tree order.
    QCOMPARE(tree->topLevelItemCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const HelpCategory& c = HELP_TOPICS()[size_t(i)];
        QTreeWidgetItem* top = tree->topLevelItem(i);
        // Top-level text is icon, two blanks, title, while children get two leading blanks before
        // their title.
        QCOMPARE(top->text(0), c.icon + QStringLiteral("  ") + c.title);
        QVERIFY(top->font(0).bold());
        QVERIFY(top->isExpanded());
        QVERIFY(!(top->flags() & Qt::ItemIsSelectable));
        QCOMPARE(top->childCount(), int(c.topics.size()));
        for (int j = 0; j < top->childCount(); ++j)
            QCOMPARE(top->child(j)->text(0), QStringLiteral("  ") + c.topics[size_t(j)].title);
    }
}

void TestHelpContent::every_link_opens_its_page()
{
    // Pages may link only to pages of the help, and each link must open its page.
    HelpDialog dialog;
    for (const HelpCategory& c : HELP_TOPICS()) {
        for (const HelpTopic& t : c.topics) {
            help_test::show_topic(dialog, c.id, t.id);
            for (const QString& href : shown_links(dialog.browser())) {
                const QUrl url(href);
                QCOMPARE(url.scheme(), QStringLiteral("help"));
                const HelpCategory* target = nullptr;
                // Linear lookup of the link's category. If no id matches, target stays null and
                // the check below fails with the page id and the link in its message.
                for (const HelpCategory& k : HELP_TOPICS())
                    if (k.id == url.host()) target = &k;
                QVERIFY2(target && target->topic(url.path().remove(u'/')), qPrintable(t.id + ": " + href));
                // Following the link must make the linked topic the tree's current item.
                emit dialog.browser()->anchorClicked(url);
                QCOMPARE(shown_topic(dialog), (QStringList{url.host(), url.path().remove(u'/')}));
                // Returns to the source page, so the next href of the list, taken before any
                // click, again starts from that page.
                help_test::show_topic(dialog, c.id, t.id);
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
            // setText alone only filters the tree; the Return press is what writes the result
            // page.
            dialog.search_field()->setText(t.title);
            help_test::run_full_search(dialog);
            const QString wanted = QStringLiteral("help://%1/%2").arg(c.id, t.id);
            const QStringList links = shown_links(dialog.browser());
            QVERIFY2(links.contains(wanted), qPrintable(wanted + " in " + links.join(u' ')));
            // The list was captured from the results page, and anchorClicked is emitted straight
            // on the browser. Each result link is therefore tested even though the browser already
            // shows the previous hit's page.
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
