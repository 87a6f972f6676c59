/*
 * Tests the help window's behaviour: opening a topic, a back/forward history that holds topic
 * pages and search pages, the live tree filter and the full search on Return, which links are
 * followed, theme-dependent page colours, the footer buttons, and every way the main window opens
 * help. Most tests keep their dialog in _dialog so that cleanup() can destroy it, process deferred
 * deletes, check that no scripted reply went unused, and restore the default theme. init()
 * switches dialogs to scripted mode and applies the default theme before each test. History
 * entries are compared as HelpPage values built by entry() and search_entry().
 */
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <functional>
#include <memory>

#include "help/help_content.h"
#include "ui/help/help_detail.h"
#include "ui/help/help_system.h"
#include "app/main_window.h"
#include "styles/theme_manager.h"
#include "ui/common/dialog_seam.h"

#include "support/widget_helpers.h"
#include "help_parts.h"

using ui_test::process_deletes;
using ui_test::find_action;

namespace {

using Entry = HelpPage;

// Id of the first category holding the topic; empty for an unknown topic, which then gives an
// entry with an empty category.
QString category_of(const QString& topic)
{
    for (const HelpCategory& c : HELP_TOPICS())
        if (c.topic(topic)) return c.id;
    return QString();
}

// A topic entry has category and topic and no search text; search_entry below has only the search
// text.
Entry entry(const QString& topic) { return {category_of(topic), topic, {}}; }

Entry search_entry(const QString& text) { return {{}, {}, text}; }

// Only a results page has this word; the no-hit wordings lack it, so they count as not showing
// results.
bool shows_results(const HelpDialog& dialog)
{
    return dialog.browser()->toPlainText().contains(QStringLiteral("Suchergebnisse"));
}

QStringList current_pair(const HelpDialog& dialog)
{
    const QTreeWidgetItem* item = dialog.tree()->currentItem();
    return item ? item->data(0, Qt::UserRole).toStringList() : QStringList();
}

// Matches the topic id stored as the second element of the UserRole pair; value(1) yields an empty
// string for shorter lists. The first match in tree order wins, and the result is null if there is
// none.
QTreeWidgetItem* tree_item(const HelpDialog& dialog, const QString& topic)
{
    for (int i = 0; i < dialog.tree()->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = dialog.tree()->topLevelItem(i);
        for (int j = 0; j < top->childCount(); ++j)
            if (top->child(j)->data(0, Qt::UserRole).toStringList().value(1) == topic) return top->child(j);
    }
    return nullptr;
}

// The colour of the first heading the browser shows.
QColor heading_colour(const HelpDialog& dialog)
{
    // The first block with visible text is taken as the heading, and its first fragment's
    // foreground gives the colour; an empty page gives an invalid QColor.
    for (QTextBlock b = dialog.browser()->document()->begin(); b.isValid(); b = b.next())
        if (!b.text().trimmed().isEmpty()) return b.begin().fragment().charFormat().foreground().color();
    return {};
}

// The topic ids that the result page links to, in order.
QStringList result_topics(const HelpDialog& dialog)
{
    // Every anchor's path without slashes, in document order with repeats kept. The host is
    // ignored, so only topic ids are compared.
    QStringList ids;
    for (QTextBlock b = dialog.browser()->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QString href = it.fragment().charFormat().anchorHref();
            if (!href.isEmpty()) ids << QUrl(href).path().remove(QLatin1Char('/'));
        }
    return ids;
}

}  // namespace

class TestHelpWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opens_topic_and_selects_it();
    void unknown_topic_leaves_page_empty();
    void history_push_back_forward();
    void search_page_is_a_history_entry();
    void return_in_shown_window_only_searches_data();
    void return_in_shown_window_only_searches();
    void tree_filter_hides_and_restores();
    void full_search_finds_markup_words();
    void search_reads_pages_as_shown_data();
    void search_reads_pages_as_shown();
    void full_search_shows_text_as_typed_data();
    void full_search_shows_text_as_typed();
    void empty_search_changes_nothing();
    void only_help_links_are_followed_data();
    void only_help_links_are_followed();
    void page_style_follows_theme();
    void dark_pages_darken_inline_boxes();
    void footer_about_close_and_escape();
    void main_window_opens_help_everywhere_data();
    void main_window_opens_help_everywhere();

private:
    std::unique_ptr<HelpDialog> _dialog;
};

void TestHelpWindow::init()
{
    dialog_seam::set_scripted(true);
    dialog_seam::clear();
    ThemeManager::instance().apply(DEFAULT_THEME);
}

// A nonzero pending_replies() means a test pushed a reply for a box that never appeared, and the
// test fails here.
void TestHelpWindow::cleanup()
{
    _dialog.reset();
    process_deletes();
    QCOMPARE(dialog_seam::pending_replies(), 0);
    dialog_seam::clear();
    ThemeManager::instance().apply(DEFAULT_THEME);
}

void TestHelpWindow::opens_topic_and_selects_it()
{
    // Title, tree selection, page text and a one-entry history all follow from the constructor's
    // topic. With a single entry, neither button is enabled.
    _dialog = std::make_unique<HelpDialog>(QStringLiteral("fremdschlüssel"));
    QCOMPARE(_dialog->windowTitle(), QStringLiteral("Kalvento – Hilfe"));
    QCOMPARE(current_pair(*_dialog), (QStringList{"lerninhalt", "fremdschlüssel"}));
    QVERIFY(_dialog->browser()->toPlainText().contains(QStringLiteral("Fremdschlüssel")));
    QCOMPARE(_dialog->history(), (std::vector<Entry>{entry("fremdschlüssel")}));
    QVERIFY(!_dialog->back_button()->isEnabled());
    QVERIFY(!_dialog->forward_button()->isEnabled());

    // Without a topic the window starts at the first steps.
    HelpDialog plain;
    QCOMPARE(current_pair(plain), (QStringList{"tool", "start"}));
}

void TestHelpWindow::unknown_topic_leaves_page_empty()
{
    // An unknown topic shows nothing and records no history. Back and forward on the empty history
    // leave the index at -1 and the page empty.
    _dialog = std::make_unique<HelpDialog>(QStringLiteral("gibt_es_nicht"));
    QVERIFY(_dialog->browser()->toPlainText().trimmed().isEmpty());
    QVERIFY(_dialog->history().empty());
    HelpDialog::TestHook(*_dialog).go_back();
    HelpDialog::TestHook(*_dialog).go_forward();
    QVERIFY(_dialog->browser()->toPlainText().trimmed().isEmpty());
    QCOMPARE(_dialog->history_index(), -1);
}

void TestHelpWindow::history_push_back_forward()
{
    _dialog = std::make_unique<HelpDialog>(QStringLiteral("start"));
    // Clicking the same topic twice adds one entry.
    QTreeWidgetItem* tables = tree_item(*_dialog, QStringLiteral("tabellen"));
    QVERIFY(tables);
    // The first click adds tabellen; the second finds the same page already current and pushes
    // nothing.
    emit _dialog->tree()->itemClicked(tables, 0);
    emit _dialog->tree()->itemClicked(tables, 0);
    QCOMPARE(_dialog->history(), (std::vector<Entry>{entry("start"), entry("tabellen")}));
    QVERIFY(_dialog->back_button()->isEnabled());

    // A click on a category does nothing.
    emit _dialog->tree()->itemClicked(_dialog->tree()->topLevelItem(1), 0);
    QCOMPARE(_dialog->history().size(), size_t(2));

    // History is start, tabellen with index 1. Back moves to index 0, enabling only forward, and
    // forward returns to index 1, where only back is enabled.
    QTest::mouseClick(_dialog->back_button(), Qt::LeftButton);
    QCOMPARE(current_pair(*_dialog), (QStringList{"tool", "start"}));
    QVERIFY(_dialog->forward_button()->isEnabled());
    QVERIFY(!_dialog->back_button()->isEnabled());
    QTest::mouseClick(_dialog->forward_button(), Qt::LeftButton);
    QCOMPARE(current_pair(*_dialog), (QStringList{"lerninhalt", "tabellen"}));
    QVERIFY(!_dialog->forward_button()->isEnabled());

    // A, B, back, C leaves A, C.
    QTest::mouseClick(_dialog->back_button(), Qt::LeftButton);
    HelpDialog::TestHook(*_dialog).open_topic(QStringLiteral("schema"));
    QCOMPARE(_dialog->history(), (std::vector<Entry>{entry("start"), entry("schema")}));
    QVERIFY(!_dialog->forward_button()->isEnabled());
}

void TestHelpWindow::search_page_is_a_history_entry()
{
    // After datentypen and tabellen, the search pushes a third entry whose text is stored
    // lowercased as primärschlüssel. The tree keeps tabellen current, because a results page
    // selects no topic.
    _dialog = std::make_unique<HelpDialog>(QStringLiteral("datentypen"));
    HelpDialog::TestHook(*_dialog).open_topic(QStringLiteral("tabellen"));
    _dialog->search_field()->setText(QStringLiteral("Primärschlüssel"));
    QTest::keyClick(_dialog->search_field(), Qt::Key_Return);
    QVERIFY(shows_results(*_dialog));
    QCOMPARE(current_pair(*_dialog), (QStringList{"lerninhalt", "tabellen"}));
    // Return again on the same text adds nothing; a hit of the page follows it.
    QTest::keyClick(_dialog->search_field(), Qt::Key_Return);
    emit _dialog->browser()->anchorClicked(QUrl(QStringLiteral("help://lerninhalt/fremdschlüssel")));
    QCOMPARE(_dialog->history(), (std::vector<Entry>{entry("datentypen"), entry("tabellen"),
                                                     search_entry("primärschlüssel"), entry("fremdschlüssel")}));

    // Back from the hit returns to the results, as in a browser, then to the page before them.
    QTest::mouseClick(_dialog->back_button(), Qt::LeftButton);
    QVERIFY(shows_results(*_dialog));
    QVERIFY(result_topics(*_dialog).contains(QStringLiteral("fremdschlüssel")));
    QVERIFY(_dialog->forward_button()->isEnabled());
    QTest::mouseClick(_dialog->back_button(), Qt::LeftButton);
    QVERIFY(!shows_results(*_dialog));
    QCOMPARE(current_pair(*_dialog), (QStringList{"lerninhalt", "tabellen"}));
    QTest::mouseClick(_dialog->forward_button(), Qt::LeftButton);
    QVERIFY(shows_results(*_dialog));
    QTest::mouseClick(_dialog->forward_button(), Qt::LeftButton);
    QCOMPARE(current_pair(*_dialog), (QStringList{"lerninhalt", "fremdschlüssel"}));
    QVERIFY(!_dialog->forward_button()->isEnabled());
}

void TestHelpWindow::return_in_shown_window_only_searches_data()
{
    // Covers both Return keys in the search field and Return in the tree; the key is stored as int
    // and cast back to Qt::Key.
    QTest::addColumn<bool>("in_tree");
    QTest::addColumn<int>("key");
    QTest::newRow("search field, Return") << false << int(Qt::Key_Return);
    QTest::newRow("search field, Enter") << false << int(Qt::Key_Enter);
    QTest::newRow("tree, Return") << true << int(Qt::Key_Return);
}

void TestHelpWindow::return_in_shown_window_only_searches()
{
    QFETCH(bool, in_tree);
    QFETCH(int, key);
    // Shown, a dialog makes a button its default, which Return presses.
    _dialog = std::make_unique<HelpDialog>(QStringLiteral("datentypen"));
    // Showing matters here. The end of each row checks that the window is still visible and that
    // no QPushButton became default, so Return neither closed the window nor pressed a footer
    // button.
    _dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(_dialog.get()));
    HelpDialog::TestHook(*_dialog).open_topic(QStringLiteral("tabellen"));
    if (in_tree) {
        // Return on a topic of the tree opens that topic, nothing else.
        _dialog->tree()->setFocus();
        _dialog->tree()->setCurrentItem(tree_item(*_dialog, QStringLiteral("schema")));
        QTest::keyClick(_dialog->tree(), Qt::Key(key));
        // Return on the current tree item opens it just like a click: one new entry, with the
        // index on it.
        QCOMPARE(_dialog->history(),
                 (std::vector<Entry>{entry("datentypen"), entry("tabellen"), entry("schema")}));
        QCOMPARE(_dialog->history_index(), 2);
    } else {
        _dialog->search_field()->setFocus();
        _dialog->search_field()->setText(QStringLiteral("primärschlüssel"));
        QTest::keyClick(_dialog->search_field(), Qt::Key(key));
        QVERIFY(_dialog->browser()->toPlainText().contains(QStringLiteral("Suchergebnisse")));
        // Index 2 is the results page after datentypen and tabellen, while the tree keeps tabellen
        // current.
        QCOMPARE(_dialog->history_index(), 2);
        QCOMPARE(current_pair(*_dialog), (QStringList{"lerninhalt", "tabellen"}));
    }
    QVERIFY(_dialog->isVisible());
    QVERIFY(_dialog->back_button()->isEnabled());
    for (QPushButton* b : _dialog->findChildren<QPushButton*>()) QVERIFY2(!b->isDefault(), qPrintable(b->text()));
}

void TestHelpWindow::tree_filter_hides_and_restores()
{
    _dialog = std::make_unique<HelpDialog>();
    // A word of one page only: that topic and its category stay, all others go.
    const QString word = QStringLiteral("Okabe");
    QStringList holders;
    for (const HelpCategory& c : HELP_TOPICS())
        for (const HelpTopic& t : c.topics)
            if (t.content.contains(word, Qt::CaseInsensitive) || t.title.contains(word, Qt::CaseInsensitive))
                holders << t.id;
    QCOMPARE(holders, QStringList{"sql_editor"});
    const QString shown_before = _dialog->browser()->toHtml();
    // Surrounding blanks and case are ignored. Setting the text filters at once, without Return,
    // and leaves the page as it was.
    _dialog->search_field()->setText(QStringLiteral("  OKABE "));
    for (int i = 0; i < _dialog->tree()->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = _dialog->tree()->topLevelItem(i);
        QCOMPARE(top->isHidden(), i != 0);
        for (int j = 0; j < top->childCount(); ++j)
            QCOMPARE(top->child(j)->isHidden(), top->child(j) != tree_item(*_dialog, QStringLiteral("sql_editor")));
    }
    QCOMPARE(_dialog->browser()->toHtml(), shown_before);  // the page does not change

    // Clearing the field shows every category and every topic again.
    _dialog->search_field()->clear();
    for (int i = 0; i < _dialog->tree()->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = _dialog->tree()->topLevelItem(i);
        QVERIFY(!top->isHidden());
        for (int j = 0; j < top->childCount(); ++j) QVERIFY(!top->child(j)->isHidden());
    }
}

void TestHelpWindow::full_search_finds_markup_words()
{
    // td occurs in the page's markup but not in its shown text. The full search still finds the
    // page, whose title then appears among the results.
    _dialog = std::make_unique<HelpDialog>(QStringLiteral("tastenkürzel"));
    QVERIFY(!_dialog->browser()->toPlainText().contains(QStringLiteral("td")));
    _dialog->search_field()->setText(QStringLiteral("td"));
    help_test::run_full_search(*_dialog);
    QVERIFY(_dialog->browser()->toPlainText().contains(QStringLiteral("Tastenkürzel")));
}

void TestHelpWindow::search_reads_pages_as_shown_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found");      // topics that must be hits
    QTest::addColumn<QStringList>("not_found");  // topics that must not
    // Operators stand in the source as character references; the reader sees them plain.
    QTest::newRow("less or equal") << "<=" << QStringList{"sql_grundlagen", "qbe"} << QStringList{"start", "backup"};
    QTest::newRow("not equal") << "<>" << QStringList{"sql_grundlagen", "qbe"} << QStringList{"start"};
    QTest::newRow("operator in an example") << "HAVING COUNT(*) >= 2" << QStringList{"abfragen"}
                                            << QStringList{"sql_grundlagen"};
    QTest::newRow("menu path with arrow") << "Bearbeiten → 🗺 Schema-Diagramm" << QStringList{"schema"}
                                          << QStringList{"start"};
    QTest::newRow("non-breaking space") << "z. B. „Seite 1 von 3“" << QStringList{"datasheet"} << QStringList{"qbe"};
    QTest::newRow("soft hyphen") << "aktionsabfrage jedes" << QStringList{"qbe"} << QStringList{"start"};
    QTest::newRow("umlauts in upper case") << "PRIMÄRSCHLÜSSEL" << QStringList{"primärschlüssel", "fremdschlüssel"}
                                           << QStringList{"themes"};
    QTest::newRow("umlaut in a title") << "Abfragen und ihre Typen" << QStringList{"abfragen"} << QStringList{"qbe"};
    // What matched the source before still matches.
    QTest::newRow("tag name") << "td" << QStringList{"tastenkürzel", "start"} << QStringList{"ansichten"};
    QTest::newRow("reference as written") << "&lt;=" << QStringList{"sql_grundlagen"} << QStringList{"start"};
    // No page contains <=>, so this row checks the no-hit heading and that the tree hides every
    // listed topic.
    QTest::newRow("nothing") << "<=>" << QStringList{} << QStringList{"sql_grundlagen", "qbe"};
}

void TestHelpWindow::search_reads_pages_as_shown()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, found);
    QFETCH(QStringList, not_found);
    _dialog = std::make_unique<HelpDialog>();
    _dialog->search_field()->setText(typed);
    help_test::run_full_search(*_dialog);
    const QStringList hits = result_topics(*_dialog);
    for (const QString& id : found) QVERIFY2(hits.contains(id), qPrintable(id + " not in " + hits.join(',')));
    for (const QString& id : not_found) QVERIFY2(!hits.contains(id), qPrintable(id + " in " + hits.join(',')));
    // Hits and found must be empty together, and that choice picks the expected heading. The
    // heading repeats the typed text lowercased.
    QCOMPARE(hits.isEmpty(), found.isEmpty());
    // The heading repeats the text as typed.
    const QString heading = hits.isEmpty() ? QStringLiteral("Für «%1» wurden keine Themen gefunden.")
                                           : QStringLiteral("Suchergebnisse für «%1»");
    QVERIFY(_dialog->browser()->toPlainText().contains(heading.arg(typed.toLower())));
    // The tree filter agrees with the full search.
    for (const QString& id : found) QVERIFY2(!tree_item(*_dialog, id)->isHidden(), qPrintable(id));
    for (const QString& id : not_found) QVERIFY2(tree_item(*_dialog, id)->isHidden(), qPrintable(id));
}

void TestHelpWindow::full_search_shows_text_as_typed_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("heading");
    QTest::newRow("comparison") << "<=" << "Suchergebnisse für «<=»";
    QTest::newRow("comparison as written") << "&LT;=" << "Suchergebnisse für «&lt;=»";
    QTest::newRow("percent") << "%" << "Suchergebnisse für «%»";
    // The script and entity rows must find nothing, and their text must stay text; the upper-case
    // row tests trimming and lowering in the no-hit sentence.
    QTest::newRow("script tag") << "<script>alert(1)</script>" << "Keine Ergebnisse";
    QTest::newRow("entity") << "&lt;b&gt;" << "Keine Ergebnisse";
    QTest::newRow("upper case") << "  ZYXWV  " << "Keine Ergebnisse";
}

void TestHelpWindow::full_search_shows_text_as_typed()
{
    QFETCH(QString, typed);
    QFETCH(QString, heading);
    _dialog = std::make_unique<HelpDialog>();
    _dialog->search_field()->setText(typed);
    QTest::keyClick(_dialog->search_field(), Qt::Key_Return);
    const QString text = _dialog->browser()->toPlainText();
    QVERIFY2(text.contains(heading), qPrintable(text));
    // The no-hit sentence repeats the text trimmed and lowercased, so "  ZYXWV  " appears as
    // zyxwv.
    const QString shown = typed.trimmed().toLower();
    if (heading == QLatin1String("Keine Ergebnisse"))
        QVERIFY2(text.contains(QStringLiteral("Für «%1» wurden keine Themen gefunden.").arg(shown)), qPrintable(text));
    // What was typed stays text: no element of it reaches the page.
    QVERIFY(!_dialog->browser()->toHtml().contains(QStringLiteral("<script")));
    // An empty source() means the page was set as content rather than loaded from a URL.
    QVERIFY(_dialog->browser()->source().isEmpty());
}

void TestHelpWindow::empty_search_changes_nothing()
{
    _dialog = std::make_unique<HelpDialog>(QStringLiteral("backup"));
    const QString before = _dialog->browser()->toHtml();
    // Text of only blanks counts as empty, so Return leaves the page untouched.
    _dialog->search_field()->setText(QStringLiteral("   "));
    QTest::keyClick(_dialog->search_field(), Qt::Key_Return);
    QCOMPARE(_dialog->browser()->toHtml(), before);
}

void TestHelpWindow::only_help_links_are_followed_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("opens");
    QTest::newRow("help link") << "help://lerninhalt/primärschlüssel" << "primärschlüssel";
    // QUrl::path() decodes the percent-encoded bytes, so the ü matches the topic id.
    QTest::newRow("encoded umlaut") << "help://referenz/tastenk%C3%BCrzel" << "tastenkürzel";
    QTest::newRow("missing page") << "help://lerninhalt/gibt_es_nicht" << "";
    // The category must hold the topic; primärschlüssel does not lie under tool, so nothing opens.
    QTest::newRow("wrong category") << "help://tool/primärschlüssel" << "";
    QTest::newRow("no topic") << "help://tool/" << "";
    QTest::newRow("web") << "https://example.org/start" << "";
    QTest::newRow("file") << "file:///etc/passwd" << "";
    QTest::newRow("script") << "javascript:alert(1)" << "";
    QTest::newRow("relative") << "start" << "";
}

void TestHelpWindow::only_help_links_are_followed()
{
    QFETCH(QString, link);
    QFETCH(QString, opens);
    _dialog = std::make_unique<HelpDialog>(QStringLiteral("design"));
    // Both automatic link handling modes are off, so every click reaches the dialog only through
    // anchorClicked, as emitted below.
    QVERIFY(!_dialog->browser()->openLinks());
    QVERIFY(!_dialog->browser()->openExternalLinks());
    const QString before = _dialog->browser()->toHtml();
    emit _dialog->browser()->anchorClicked(QUrl(link));
    // A refused link changes neither the page, nor the history, nor the tree selection. An
    // accepted one adds exactly one entry and selects its topic.
    if (opens.isEmpty()) {
        QCOMPARE(_dialog->browser()->toHtml(), before);
        QCOMPARE(_dialog->history(), (std::vector<Entry>{entry("design")}));
        QCOMPARE(current_pair(*_dialog), (QStringList{"tool", "design"}));
    } else {
        QCOMPARE(_dialog->history(), (std::vector<Entry>{entry("design"), entry(opens)}));
        QCOMPARE(current_pair(*_dialog), (QStringList{category_of(opens), opens}));
    }
    QVERIFY(_dialog->browser()->source().isEmpty());
}

void TestHelpWindow::page_style_follows_theme()
{
    // Covers three themes. dunkel and forge share the light text colour in page_style(), and after
    // a theme switch the heading colour of the next page opened follows the new theme without
    // rebuilding the dialog.
    ThemeManager::instance().apply(QStringLiteral("dunkel"));
    _dialog = std::make_unique<HelpDialog>(QStringLiteral("start"));
    QCOMPARE(heading_colour(*_dialog), QColor(QStringLiteral("#64B5F6")));
    QVERIFY(help_detail::page_style().contains(QStringLiteral("color: #E6E6E6")));
    ThemeManager::instance().apply(QStringLiteral("kontrast"));
    HelpDialog::TestHook(*_dialog).open_topic(QStringLiteral("schema"));
    QCOMPARE(heading_colour(*_dialog), QColor(QStringLiteral("#1565C0")));
    ThemeManager::instance().apply(QStringLiteral("forge"));
    QVERIFY(help_detail::page_style().contains(QStringLiteral("color: #E6E6E6")));
}

void TestHelpWindow::dark_pages_darken_inline_boxes()
{
    // Every inline background of a page is light; under the dark style the text is light,
    // so no light background may reach the dark page.
    ThemeManager::instance().apply(QStringLiteral("dunkel"));
    _dialog = std::make_unique<HelpDialog>();
    for (const HelpCategory& c : HELP_TOPICS()) {
        for (const HelpTopic& t : c.topics) {
            help_test::show_topic(*_dialog, c.id, t.id);
            const QTextDocument* doc = _dialog->browser()->document();
            for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
                const QBrush block = b.blockFormat().background();
                // Blocks with a background, and fragments with a background and visible text, must
                // be darker than lightness 110 on the 0–255 scale. Fragments of blanks only are
                // skipped.
                if (block.style() != Qt::NoBrush)
                    QVERIFY2(block.color().lightness() < 110, qPrintable(t.id + ": " + b.text()));
                for (auto it = b.begin(); !it.atEnd(); ++it) {
                    const QBrush text = it.fragment().charFormat().background();
                    if (text.style() != Qt::NoBrush && it.fragment().text().trimmed().size() > 0)
                        QVERIFY2(text.color().lightness() < 110, qPrintable(t.id + ": " + it.fragment().text()));
                }
            }
        }
    }
}

void TestHelpWindow::footer_about_close_and_escape()
{
    int abouts = 0;
    // The third argument is the About callback, counted in abouts. The QPointer goes null once the
    // dialog is deleted, so the close button must delete the window after deferred deletes are
    // processed, not merely hide it.
    QPointer<HelpDialog> dialog = show_help(QStringLiteral("themes"), nullptr, [&abouts] { ++abouts; });
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    QPushButton* about = nullptr;
    QPushButton* close = nullptr;
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("Über Kalvento…")) about = b;
        if (b->text() == QStringLiteral("Schließen")) close = b;
    }
    QVERIFY(about && close);
    about->click();
    QCOMPARE(abouts, 1);
    close->click();
    process_deletes();
    QVERIFY(dialog.isNull());

    // Escape closes too; a window without an About operation ignores the button.
    dialog = show_help();
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Über Kalvento…")) b->click();
    // Escape is sent to the tree, not to the window, and must still close and delete the whole
    // dialog.
    QTest::keyClick(dialog->tree(), Qt::Key_Escape);
    process_deletes();
    QVERIFY(dialog.isNull());
}

void TestHelpWindow::main_window_opens_help_everywhere_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("topic");
    // Each row names where the command lives, the text or key that finds it, and the topic the
    // opened window must show. Texts are matched as written, with mnemonic ampersand and emoji.
    QTest::newRow("menu") << "menu" << "&Hilfe öffnen" << "start";
    QTest::newRow("learn databases") << "menu" << "📚  Lerninhalt: Datenbanken" << "was_ist_db";
    QTest::newRow("learn sql") << "menu" << "📖  Lerninhalt: SQL-Grundlagen" << "sql_grundlagen";
    QTest::newRow("toolbar") << "toolbar" << "❓  Hilfe" << "start";
    QTest::newRow("start page") << "start" << "❓  Erste Schritte lesen" << "start";
    QTest::newRow("F1") << "key" << "F1" << "start";
}

void TestHelpWindow::main_window_opens_help_everywhere()
{
    QFETCH(QString, where);
    QFETCH(QString, control);
    QFETCH(QString, topic);
    MainWindow win;
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    auto trigger = [&] {
        if (where == QLatin1String("menu")) {
            QAction* a = find_action(win.menuBar()->actions(), control);
            QVERIFY(a);
            a->trigger();
        } else if (where == QLatin1String("toolbar")) {
            QAction* a = find_action(win.findChild<QToolBar*>(QStringLiteral("main_toolbar"))->actions(), control);
            QVERIFY(a);
            a->trigger();
        } else if (where == QLatin1String("start")) {
            QPushButton* button = nullptr;
            for (QPushButton* b : win.findChildren<QPushButton*>())
                if (b->text() == control) button = b;
            QVERIFY(button);
            button->click();
        } else {
            // The shortcut is sent to the window, so the window has to be active first for it to
            // fire.
            win.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&win));
            QTest::keySequence(&win, QKeySequence(control));
        }
    };
    trigger();
    // The help window is a child of the main window, so findChildren counts it. There must be
    // exactly one, and no scripted box was requested.
    QList<HelpDialog*> windows = win.findChildren<HelpDialog*>();
    QCOMPARE(windows.size(), 1);
    HelpDialog* first = windows.first();
    QCOMPARE(current_pair(*first).value(1), topic);
    QVERIFY(first->isVisible());
    QVERIFY(dialog_seam::requests().isEmpty());

    // Each command opens a new window; the earlier one stays open. Its About button
    // shows the main window's About box.
    trigger();
    windows = win.findChildren<HelpDialog*>();
    QCOMPARE(windows.size(), 2);
    QVERIFY(first->isVisible());
    // One Ok reply is pushed for the About box that the main window shows through the seam;
    // cleanup later checks that the reply was consumed.
    dialog_seam::push_reply(int(QMessageBox::Ok));
    for (QPushButton* b : first->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Über Kalvento…")) b->click();
    QCOMPARE(dialog_seam::requests().size(), 1);
    // Exactly one request arrived, and its title identifies it as the main window's About box
    // rather than some other box.
    QCOMPARE(dialog_seam::requests().constFirst().title, QStringLiteral("Über Kalvento"));
}

QTEST_MAIN(TestHelpWindow)
#include "test_help_window.moc"
