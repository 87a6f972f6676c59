#include "ui/help/help_system.h"
#include "ui/help/help_detail.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QHash>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/common/font_utils.h"
#include "help/help_content.h"
#include "styles/theme_manager.h"

namespace {

// Scheme of the links on the search result page; _on_link_clicked ignores any link whose scheme
// differs.
const QString HELP_SCHEME = QStringLiteral("help");

// Style block for light themes, put in front of each topic page and each search page.
const QString BASE_STYLE = QStringLiteral(
    "\n<style>\n"
    "body { font-family: Arial, sans-serif; font-size: 14px; line-height: 1.6; color: #212121; max-width: 700px; }\n"
    "h2 { color: #1565C0; border-bottom: 2px solid #BBDEFB; padding-bottom: 6px; }\n"
    "h3 { color: #1976D2; margin-top: 16px; }\n"
    "h4 { color: #424242; }\n"
    "table { border-collapse: collapse; margin: 8px 0; width: 100%; }\n"
    "th { background: #E3F2FD; color: #0D47A1; font-weight: bold; }\n"
    "td, th { border: 1px solid #BBDEFB; padding: 6px 10px; }\n"
    "tr:nth-child(even) { background: #F5F5F5; }\n"
    "pre { background: #F5F5F5; border-radius: 4px; padding: 10px; font-family: 'Consolas', 'Courier New', "
    "monospace; font-size: 13px; overflow-x: auto; border-left: 3px solid #1565C0; }\n"
    "code { background: #F5F5F5; padding: 1px 4px; border-radius: 3px; font-family: 'Consolas', 'Courier New', "
    "monospace; }\n"
    "ul, ol { margin: 8px 0; padding-left: 24px; }\n"
    "li { margin: 4px 0; }\n"
    "b { color: #1565C0; }\n"
    "div { margin: 8px 0; }\n"
    "</style>\n");

// Style block for dark themes; it has the same selectors as BASE_STYLE with other colours.
const QString DARK_STYLE = QStringLiteral(
    "\n<style>\n"
    "body { font-family: Arial, sans-serif; font-size: 14px; line-height: 1.6; color: #E6E6E6; max-width: 700px; }\n"
    "h2 { color: #64B5F6; border-bottom: 2px solid #37474F; padding-bottom: 6px; }\n"
    "h3 { color: #90CAF9; margin-top: 16px; }\n"
    "h4 { color: #B0BEC5; }\n"
    "table { border-collapse: collapse; margin: 8px 0; width: 100%; }\n"
    "th { background: #1E2A33; color: #90CAF9; font-weight: bold; }\n"
    "td, th { border: 1px solid #37474F; padding: 6px 10px; }\n"
    "tr:nth-child(even) { background: #23292E; }\n"
    "pre { background: #1E1E1E; color: #E6E6E6; border-radius: 4px; padding: 10px; font-family: 'Consolas', "
    "'Courier New', monospace; font-size: 13px; overflow-x: auto; border-left: 3px solid #42A5F5; }\n"
    "code { background: #2B2B2B; color: #E6E6E6; padding: 1px 4px; border-radius: 3px; font-family: 'Consolas', "
    "'Courier New', monospace; }\n"
    "ul, ol { margin: 8px 0; padding-left: 24px; }\n"
    "li { margin: 4px 0; }\n"
    "b { color: #64B5F6; }\n"
    "div { margin: 8px 0; }\n"
    "</style>\n");

// The pages carry light inline colours (boxes, header rows, marks); under the dark
// style their text is light, so each colour gets a dark counterpart of the same hue.
const std::pair<QString, QString> DARK_INLINE_COLOURS[] = {
    {QStringLiteral("background:#FFF9C4"), QStringLiteral("background:#4A4420")},
    {QStringLiteral("background:#E8F5E9"), QStringLiteral("background:#1E3A24")},
    {QStringLiteral("background:#FFFDE7"), QStringLiteral("background:#3D3A1E")},
    {QStringLiteral("background:#E3F2FD"), QStringLiteral("background:#1E2A33")},
    {QStringLiteral("background:#F5F5F5"), QStringLiteral("background:#1E1E1E")},
    {QStringLiteral("background:#FFCDD2"), QStringLiteral("background:#6B2B2B")},
    {QStringLiteral("color:#2E7D32"), QStringLiteral("color:#81C784")},
    {QStringLiteral("color:#C62828"), QStringLiteral("color:#EF9A9A")},
    {QStringLiteral("border-left:3px solid #1565C0"), QStringLiteral("border-left:3px solid #42A5F5")},
};

// Asks the theme manager at each call, so a theme switch takes effect on the next page shown.
bool dark_pages()
{
    try {
        return ThemeManager::instance().syntax_uses_dark_palette();
    } catch (...) {
        return false;
    }
}

// Takes the content by value, so the replacements change only this copy and never the stored
// topic.
QString themed_content(QString content, bool dark)
{
    if (!dark) return content;
    // The match is case-insensitive but literal, so only the exact spelling without a space after
    // the colon is swapped: "background:#fff9c4" matches, "background: #FFF9C4" does not.
    for (const auto& [light, dark_colour] : DARK_INLINE_COLOURS) content.replace(light, dark_colour, Qt::CaseInsensitive);
    return content;
}

// Item data role under which each topic item stores the QStringList {category id, topic id}.
constexpr int TOPIC_ROLE = Qt::UserRole;

// A page's text as the reader sees it, lower-cased: markup removed, character
// references decoded, soft hyphens dropped. Built once per topic.
const QString& page_text(const HelpTopic& topic)
{
    // The static cache is keyed by topic id and lives for the whole program, shared by every help
    // window, so each page is parsed from HTML once.
    static QHash<QString, QString> texts;
    auto it = texts.constFind(topic.id);
    if (it == texts.constEnd()) {
        QString text = QTextDocumentFragment::fromHtml(topic.content).toPlainText();
        // Soft hyphens are invisible in the page, so they are removed to let a search for the
        // whole word match a word split by them.
        text.remove(QChar(0x00AD));
        it = texts.insert(topic.id, text.toLower());
    }
    return *it;
}

// Whether a lower-cased search text occurs in the title, in the page as read, or in
// its source (so that a tag name finds the pages written with it).
bool topic_matches(const HelpTopic& topic, const QString& needle)
{
    // The title, the rendered text and the raw HTML are each checked, in that order, and the first
    // hit wins. The needle must already be lower-cased and trimmed, as _filter_tree and
    // _run_full_search make it.
    return topic.title.toLower().contains(needle) || page_text(topic).contains(needle) ||
           topic.content.toLower().contains(needle);
}

// Builds the small footer buttons. The "flat" property is a string that style sheets can select
// on.
QPushButton* flat_button(const QString& text, const QString& tooltip, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    // No button of the window is a default button: Return in the search field or the tree
    // would press it as well.
    button->setAutoDefault(false);
    // The property value is the string "true", not a bool.
    button->setProperty("flat", QStringLiteral("true"));
    button->setToolTip(tooltip);
    return button;
}

}  // namespace

// Construction order matters. _build_ui creates _tree, _browser and the history buttons before
// _populate_tree fills the tree and _open_topic pushes the first history entry, which in turn
// updates those buttons.
HelpDialog::HelpDialog(const std::optional<QString>& initial_topic, QWidget* parent, AboutCallback about_callback)
    : QDialog(parent), _about_callback(std::move(about_callback))
{
    _build_ui();
    _populate_tree();
    // With no topic given, the page with id "start" is opened.
    _open_topic(initial_topic.value_or(QStringLiteral("start")));
    // Called again so the buttons are set even when the initial id matched no topic and nothing
    // was pushed.
    _update_history_buttons();
}

void HelpDialog::_build_ui()
{
    setWindowTitle(QStringLiteral("Kalvento – Hilfe"));
    setMinimumSize(800, 560);
    resize(1040, 720);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    layout->addWidget(_build_search_bar());
    // Stretch 1 gives the splitter all extra height; the search bar and footer have fixed size
    // policies.
    layout->addWidget(_build_contents(), 1);
    layout->addWidget(_build_footer());

    // Escape closes the window directly through this shortcut.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QDialog::close);

    // Appended to any existing sheet. The selectors match the object names set in
    // _build_search_bar and _build_footer.
    setStyleSheet(styleSheet() + QStringLiteral("HelpDialog QWidget#help_search_bar { padding: 0; border-bottom: 1px solid "
                                                "#CFD8DC; }\n"
                                                "HelpDialog QWidget#help_footer_bar { padding: 0; }\n"
                                                "HelpDialog QTextBrowser { border: none; padding: 10px 14px; }\n"));
}

QWidget* HelpDialog::_build_search_bar()
{
    auto* search_bar = new QWidget(this);
    search_bar->setObjectName(QStringLiteral("help_search_bar"));
    // Needed so a plain QWidget paints the border-bottom from the dialog's style sheet.
    search_bar->setAttribute(Qt::WA_StyledBackground, true);
    search_bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    search_bar->setMaximumHeight(58);
    auto* search_row = new QHBoxLayout(search_bar);
    search_row->setContentsMargins(10, 6, 10, 6);
    search_row->setSpacing(8);
    search_row->addWidget(new QLabel(QStringLiteral("🔍"), search_bar));
    _search = new QLineEdit(search_bar);
    _search->setPlaceholderText(QStringLiteral("Hilfe durchsuchen…"));
    _search->setMaximumHeight(36);
    _search->setClearButtonEnabled(true);
    // Return runs the full search, while each keystroke only filters the tree.
    connect(_search, &QLineEdit::returnPressed, this, &HelpDialog::_run_full_search);
    connect(_search, &QLineEdit::textChanged, this, &HelpDialog::_filter_tree);
    search_row->addWidget(_search);
    return search_bar;
}

QSplitter* HelpDialog::_build_contents()
{
    _splitter = new QSplitter(Qt::Horizontal, this);
    _tree = new QTreeWidget(_splitter);
    _tree->setHeaderHidden(true);
    _tree->setAnimated(true);
    _tree->setMinimumWidth(220);
    _tree->setMaximumWidth(320);
    // Top-level category items carry no data, so their list is empty and clicks on them are
    // ignored. Only child items hold the two-element list.
    auto on_item = [this](QTreeWidgetItem* item) {
        const QStringList pair = item ? item->data(0, TOPIC_ROLE).toStringList() : QStringList();
        if (pair.size() == 2) _show_topic(pair.at(0), pair.at(1));
    };
    connect(_tree, &QTreeWidget::itemClicked, this, on_item);
    // itemActivated covers keyboard activation and double clicks, in addition to single clicks.
    connect(_tree, &QTreeWidget::itemActivated, this, on_item);
    _browser = new QTextBrowser(_splitter);
    _browser->setOpenLinks(false);
    _browser->setOpenExternalLinks(false);
    connect(_browser, &QTextBrowser::anchorClicked, this, &HelpDialog::_on_link_clicked);
    _splitter->addWidget(_tree);
    _splitter->addWidget(_browser);
    _splitter->setStretchFactor(0, 0);
    _splitter->setStretchFactor(1, 1);
    // Starting widths in pixels, within the tree's 220 to 320 range.
    _splitter->setSizes({260, 780});
    return _splitter;
}

QWidget* HelpDialog::_build_footer()
{
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("help_footer_bar"));
    footer->setAttribute(Qt::WA_StyledBackground, true);
    footer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    footer->setMaximumHeight(58);
    auto* footer_row = new QHBoxLayout(footer);
    footer_row->setContentsMargins(8, 6, 8, 6);
    _btn_back = flat_button(QStringLiteral("◀"), QStringLiteral("Zur vorher angezeigten Hilfeseite"), footer);
    _btn_back->setFixedWidth(36);
    connect(_btn_back, &QPushButton::clicked, this, &HelpDialog::_go_back);
    _btn_forward = flat_button(QStringLiteral("▶"), QStringLiteral("Zur nächsten bereits angezeigten Hilfeseite"), footer);
    _btn_forward->setFixedWidth(36);
    connect(_btn_forward, &QPushButton::clicked, this, &HelpDialog::_go_forward);
    auto* label = new QLabel(QStringLiteral("Kalvento Hilfe"), footer);
    label->setProperty("subheading", QStringLiteral("true"));
    auto* about = flat_button(QStringLiteral("Über Kalvento…"),
                              QStringLiteral("Zeigt die Version und Informationen zum Programm"), footer);
    connect(about, &QPushButton::clicked, this, [this] {
        // The about button does nothing when no callback was given.
        if (_about_callback) _about_callback();
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, footer);
    buttons->setContentsMargins(8, 8, 8, 8);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Schließen"));
    // The close button must not react to Return, like the flat buttons.
    buttons->button(QDialogButtonBox::Close)->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    footer_row->addWidget(_btn_back);
    footer_row->addWidget(_btn_forward);
    footer_row->addWidget(label);
    footer_row->addStretch(1);
    footer_row->addWidget(about);
    footer_row->addWidget(buttons);
    return footer;
}

// Uses the same theme test as topic pages but applies no inline colour swap, since the result page
// carries no inline colours.
QString help_detail::page_style()
{
    return dark_pages() ? DARK_STYLE : BASE_STYLE;
}

void HelpDialog::_populate_tree()
{
    // Clearing first keeps the tree order identical to HELP_TOPICS(), which _filter_tree relies on
    // when it pairs tree rows with categories by index.
    _tree->clear();
    QFont bold = normalized_font(QApplication::font());
    bold.setBold(true);
    for (const HelpCategory& category : HELP_TOPICS()) {
        auto* top = new QTreeWidgetItem(_tree, {category.icon + QStringLiteral("  ") + category.title});
        top->setFont(0, bold);
        // Category rows are enabled but not selectable, so only topics can become the current
        // item.
        top->setFlags(Qt::ItemIsEnabled);
        for (const HelpTopic& topic : category.topics) {
            auto* item = new QTreeWidgetItem(top, {QStringLiteral("  ") + topic.title});
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setData(0, TOPIC_ROLE, QStringList{category.id, topic.id});
        }
        // Each category starts expanded.
        top->setExpanded(true);
    }
}

void HelpDialog::_show_topic_at(const QString& category, const QString& topic, bool add_history)
{
    // The first category with a matching id is used. An unknown category or topic leaves the page
    // and history unchanged.
    for (const HelpCategory& c : HELP_TOPICS()) {
        if (c.id != category) continue;
        const HelpTopic* t = c.topic(topic);
        if (!t) return;
        const bool dark = dark_pages();
        _browser->setHtml((dark ? DARK_STYLE : BASE_STYLE) + themed_content(t->content, dark));
        // History entries for topics keep the search field empty, which _step_history uses to tell
        // them from result pages.
        if (add_history) _push_history({category, topic, {}});
        return;
    }
}

void HelpDialog::_open_topic(const QString& topic_id)
{
    for (const HelpCategory& c : HELP_TOPICS()) {
        // The topic id is looked up across all categories, and the first category holding it wins.
        if (!c.topic(topic_id)) continue;
        _show_topic(c.id, topic_id);
        _select_tree_item(c.id, topic_id);
        return;
    }
}

// Setting the current item emits neither itemClicked nor itemActivated, so selecting here does not
// show the page a second time or push a second history entry.
void HelpDialog::_select_tree_item(const QString& category, const QString& topic)
{
    const QStringList wanted{category, topic};
    for (int i = 0; i < _tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = _tree->topLevelItem(i);
        for (int j = 0; j < top->childCount(); ++j) {
            QTreeWidgetItem* item = top->child(j);
            if (item->data(0, TOPIC_ROLE).toStringList() == wanted) {
                _tree->setCurrentItem(item);
                return;
            }
        }
    }
}

void HelpDialog::_push_history(const HelpPage& page)
{
    // Showing the page already current adds nothing. Otherwise everything after the current index
    // is dropped before the push. Example: history [A,B,C] at index 1 and push D gives [A,B,D] at
    // index 2.
    if (_history_index >= 0 && _history.at(static_cast<size_t>(_history_index)) == page) return;
    // With an empty history the index is -1, so this resizes to 0.
    _history.resize(static_cast<size_t>(_history_index + 1));
    _history.push_back(page);
    _history_index = static_cast<int>(_history.size()) - 1;
    _update_history_buttons();
}

void HelpDialog::_step_history(int delta)
{
    const int target = _history_index + delta;
    // Steps past either end are ignored, as are steps before anything was shown.
    if (_history_index < 0 || target < 0 || target >= static_cast<int>(_history.size())) return;
    _history_index = target;
    const HelpPage& page = _history.at(static_cast<size_t>(target));
    // A non-empty search marks a result page, which is rebuilt from its text so results reflect
    // the current content.
    if (!page.search.isEmpty()) {
        _show_search_page(page.search);
    } else {
        // Passing false keeps the step from pushing and thereby cutting off the forward entries.
        _show_topic_at(page.category, page.topic, false);
        _select_tree_item(page.category, page.topic);
    }
    _update_history_buttons();
}

void HelpDialog::_go_back() { _step_history(-1); }

void HelpDialog::_go_forward() { _step_history(+1); }

void HelpDialog::_update_history_buttons()
{
    // Back needs a page before the current one.
    _btn_back->setEnabled(_history_index > 0);
    // Forward needs a page after the current one, so it is disabled at the last entry.
    _btn_forward->setEnabled(_history_index >= 0 && _history_index < static_cast<int>(_history.size()) - 1);
}

void HelpDialog::_filter_tree(const QString& text)
{
    const QString needle = text.trimmed().toLower();
    const std::vector<HelpCategory>& categories = HELP_TOPICS();
    // Both bounds are checked, so a tree and topic list that differ in length never index out of
    // range.
    for (int i = 0; i < _tree->topLevelItemCount() && i < static_cast<int>(categories.size()); ++i) {
        QTreeWidgetItem* top = _tree->topLevelItem(i);
        const HelpCategory& category = categories.at(static_cast<size_t>(i));
        bool any = false;
        for (int j = 0; j < top->childCount() && j < static_cast<int>(category.topics.size()); ++j) {
            const HelpTopic& topic = category.topics.at(static_cast<size_t>(j));
            // An empty needle shows every topic again.
            const bool shown = needle.isEmpty() || topic_matches(topic, needle);
            top->child(j)->setHidden(!shown);
            any |= shown;
        }
        // A category hides only while a search is active and none of its topics matched.
        top->setHidden(!needle.isEmpty() && !any);
    }
}

void HelpDialog::_run_full_search()
{
    const QString needle = _search->text().trimmed().toLower();
    // Return on an empty or blank field does nothing.
    if (needle.isEmpty()) return;
    // The result page is a page of the history, as in a browser: back from a hit returns to it.
    _show_search_page(needle);
    // Pushed after showing. A repeated search for the same text equals the current entry and is
    // not pushed twice.
    _push_history({{}, {}, needle});
}

void HelpDialog::_show_search_page(const QString& needle)
{
    QString items;
    for (const HelpCategory& category : HELP_TOPICS()) {
        for (const HelpTopic& topic : category.topics) {
            if (!topic_matches(topic, needle)) continue;
            items += QStringLiteral("<li><a href=\"%1://%2/%3\">%4</a></li>\n")
                         .arg(HELP_SCHEME, category.id, topic.id.toHtmlEscaped(), topic.title.toHtmlEscaped());
        }
    }
    // The escaped needle is shown in the heading, so the typed text is not rendered as markup.
    const QString shown = needle.toHtmlEscaped();
    const QString page =
        items.isEmpty()
            ? QStringLiteral("<h2>Keine Ergebnisse</h2>\n<p>Für &laquo;%1&raquo; wurden keine Themen gefunden.</p>\n")
                  .arg(shown)
            : QStringLiteral("<h2>Suchergebnisse für &laquo;%1&raquo;</h2>\n<ul>\n%2</ul>\n").arg(shown, items);
    // Theme colours are read again here, so a theme change shows up when the result page is
    // rebuilt.
    _browser->setHtml(help_detail::page_style() + page);
}

void HelpDialog::_on_link_clicked(const QUrl& url)
{
    // Links of any other scheme are ignored; setOpenLinks(false) keeps the browser from following
    // them.
    if (url.scheme() != HELP_SCHEME) return;
    const QString category = url.host();
    const QString topic = url.path().remove(QLatin1Char('/'));
    if (category.isEmpty() || topic.isEmpty()) return;
    // Goes through _show_topic, so following a link pushes history like a tree click.
    _show_topic(category, topic);
    _select_tree_item(category, topic);
}

// Returns the window, which is already shown. The caller must not delete it, because it deletes
// itself on close.
HelpDialog* show_help(const std::optional<QString>& topic_id, QWidget* parent, HelpDialog::AboutCallback about_callback)
{
    auto* dialog = new HelpDialog(topic_id, parent, std::move(about_callback));
    dialog->setAttribute(Qt::WA_DeleteOnClose, true);
    dialog->setModal(false);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}
