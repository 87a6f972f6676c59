/*
 * Colours SQL text and offers a completion list while typing. SqlHighlighter lexes one line at a
 * time and stores the lexer state as the block state, so that strings and comments spanning
 * several lines stay coloured. After each keystroke, SqlTextEdit reads a bounded piece of the line
 * to the left of the cursor and picks candidates: columns after "table.", table names after FROM,
 * JOIN, UPDATE, INTO or TABLE, and all known words once three characters are typed. It hands these
 * candidates to CompletionPopup, a frameless list it owns, which filters them by prefix, places
 * itself near the cursor and reports clicks through item_chosen. While the list is visible,
 * navigation and accept keys go to it first, and Ctrl+Enter and Ctrl+Shift+Enter emit the run
 * signals.
 */
#include "ui/sql_editor/sql_widgets.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>

#include "database/sql_lexer.h"
#include "database/sql_utils.h"
#include "ui/common/font_utils.h"
#include "sql_editor/sql_catalog.h"

namespace {

// Filtering stops after this many matches, so the list shows the first 25 matches in candidate
// order.
constexpr int MAX_POPUP_ITEMS = 25;
// Characters left of the cursor that the completion context reads: far more than a
// word, a dot and the table word before it take.
constexpr int CONTEXT_CHARS = 512;
// No keyword or function name is longer; longer words need no look-up.
constexpr int LONGEST_VOCABULARY_WORD = 40;

// One colour per token kind, applied by _build_formats.
struct Palette {
    const char* keyword;
    const char* function;
    const char* identifier;
    const char* string;
    const char* number;
    const char* comment;
};
constexpr Palette LIGHT = {"#1565C0", "#6A1B9A", "#37474F", "#2E7D32", "#C62828", "#78909C"};
constexpr Palette DARK = {"#82B1FF", "#EA80FC", "#E0E0E0", "#69F0AE", "#FF8A65", "#78909C"};

// Weight 700 is bold.
QTextCharFormat char_format(const char* colour, bool bold = false, bool italic = false)
{
    QTextCharFormat f;
    f.setForeground(QColor(QString::fromLatin1(colour)));
    if (bold) f.setFontWeight(700);
    if (italic) f.setFontItalic(true);
    return f;
}

// Built once from the keyword list so that highlightBlock can test membership with a hash lookup.
const QSet<QString>& keyword_set()
{
    static const QSet<QString> set(SQLITE_KEYWORDS().begin(), SQLITE_KEYWORDS().end());
    return set;
}

const QSet<QString>& function_set()
{
    static const QSet<QString> set(SQLITE_FUNCTIONS().begin(), SQLITE_FUNCTIONS().end());
    return set;
}

// Counts letters and digits of any script, plus the underscore. For a low surrogate that follows a
// high one, the whole code point is tested. A high surrogate on its own is tested as that unit
// alone.
bool word_char(QStringView text, qsizetype i)
{
    // A low surrogate joins the high one before it.
    char32_t cp = text[i].unicode();
    if (text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate())
        cp = QChar::surrogateToUcs4(text[i - 1], text[i]);
    return cp == U'_' || QChar::isLetterOrNumber(cp);
}

}  // namespace

// ---- SqlHighlighter ----

SqlHighlighter::SqlHighlighter(QTextDocument* document, bool dark) : QSyntaxHighlighter(document)
{
    _build_formats(dark);
}

void SqlHighlighter::set_dark_mode(bool dark)
{
    _build_formats(dark);
    rehighlight();
}

void SqlHighlighter::_build_formats(bool dark)
{
    _dark = dark;
    const Palette& p = dark ? DARK : LIGHT;
    _keyword_format = char_format(p.keyword, true);
    _function_format = char_format(p.function);
    _name_format = char_format(p.identifier, false, true);
    _string_format = char_format(p.string);
    _number_format = char_format(p.number);
    _comment_format = char_format(p.comment, false, true);
}

// The previous block state is -1 when no state has been set yet, and that case maps to
// State::Normal. Any other value is a lexer state stored by the preceding line.
void SqlHighlighter::highlightBlock(const QString& text)
{
    using sql_lexer::Kind;
    const int previous = previousBlockState();
    const auto start = previous < 0 ? sql_lexer::State::Normal : sql_lexer::State(previous);
    // Lexed with the line break that follows the line in the document, so that a line
    // reads as in the whole text: a "/*" at its end opens a comment there.
    QString line = text;
    // The last block of the document has no following break, so nothing is appended there.
    if (currentBlock().next().isValid()) line += u'\n';
    sql_lexer::Lexer lexer(line, start);
    sql_lexer::Token token;
    // For a line longer than LONG_LINE_CHARS, the line is still lexed to the end so that the state
    // passed to the next line stays correct. The line itself is left uncoloured.
    if (text.size() > LONG_LINE_CHARS) {
        while (lexer.next(token)) {
        }
        setCurrentBlockState(int(lexer.state()));
        return;
    }
    const QSet<QString>& keywords = keyword_set();
    const QSet<QString>& functions = function_set();
    // A function name waits for the next token that is no white space or comment: a "("
    // makes it a function (a keyword that is also a function is coloured as one there).
    sql_lexer::Token function_name;
    while (lexer.next(token)) {
        if (!sql_lexer::is_trivia(token.kind) && function_name.length > 0) {
            if (token.kind == Kind::Operator && line[token.start] == u'(')
                setFormat(int(function_name.start), int(function_name.length), _function_format);
            function_name.length = 0;
        }
        const int from = int(token.start);
        // Tokens can reach into the appended '\n', which is not part of the block's text, so the
        // length is clipped to the text length. For example, a block comment running to the line
        // end is coloured only up to the last real character.
        const int length = int(std::min(token.end(), text.size()) - token.start);
        switch (token.kind) {
        case Kind::Word: {
            // Words longer than any vocabulary word cannot match, so no upper-cased copy is made
            // for them.
            if (token.length > LONGEST_VOCABULARY_WORD) break;
            // Keywords are ASCII; SQLite ignores the case of ASCII letters only.
            const QString upper = ascii_upper(token.text(line).toString());
            // A word can be both a keyword and a function. It is coloured as a keyword now and
            // recoloured later if a "(" follows.
            if (keywords.contains(upper)) setFormat(from, length, _keyword_format);
            if (functions.contains(upper)) function_name = token;
            break;
        }
        case Kind::QuotedName: setFormat(from, length, _name_format); break;
        case Kind::String:
        case Kind::Blob: setFormat(from, length, _string_format); break;
        case Kind::Number:
            // A number token that the lexer marks as refused stays uncoloured.
            if (!token.refused) setFormat(from, length, _number_format);
            break;
        case Kind::LineComment:
        case Kind::BlockComment: setFormat(from, length, _comment_format); break;
        default: break;
        }
    }
    setCurrentBlockState(int(lexer.state()));
}

// ---- helpers ----

QString sql_detail::trailing_word(const QString& text)
{
    qsizetype i = text.size();
    while (i > 0 && word_char(text, i - 1)) --i;
    // Never split a surrogate pair.
    if (i > 0 && i < text.size() && text[i].isLowSurrogate() && text[i - 1].isHighSurrogate()) ++i;
    return text.mid(i);
}

// The union of keywords and functions. The popup shows these words in italics to set them apart
// from schema names.
const QSet<QString>& sql_detail::vocabulary_words()
{
    static const QSet<QString> words = [] {
        QSet<QString> set = keyword_set();
        set.unite(function_set());
        return set;
    }();
    return words;
}

// ---- CompletionPopup ----

using sql_detail::CompletionPopup;
using sql_detail::SqlTextEdit;

// The popup has no Qt parent, so it is a top-level tool window that is not clipped by the editor.
// SqlTextEdit therefore deletes it itself. Because it never takes focus, keys keep going to the
// editor, which forwards the navigation keys.
CompletionPopup::CompletionPopup(SqlTextEdit* editor) : QListWidget(nullptr), _editor(editor)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("QListWidget { background: white; color: #212121; border: 1px solid #90CAF9; "
                                 "font-family: Consolas, monospace; font-size: 11px; }"
                                 "QListWidget::item { padding: 2px 6px; }"
                                 "QListWidget::item:selected { background: #1565C0; color: white; }"));
    hide();
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { emit item_chosen(item->text()); });
}

// Matching is case-insensitive and leaves out a candidate equal to the prefix. Typing a complete
// word therefore empties the list and hides it. Example: prefix "sel" keeps "SELECT", but prefix
// "select" alone keeps nothing.
void CompletionPopup::update_for_prefix(const QString& prefix, const QStringList& candidates)
{
    const QString upper_prefix = prefix.toUpper();
    QStringList matches;
    for (const QString& candidate : candidates) {
        const QString upper = candidate.toUpper();
        if (upper.startsWith(upper_prefix) && upper != upper_prefix) {
            matches.append(candidate);
            if (matches.size() == MAX_POPUP_ITEMS) break;
        }
    }
    if (matches.isEmpty()) {
        hide();
        return;
    }
    clear();
    const QSet<QString>& vocabulary = vocabulary_words();
    qsizetype longest = 0;
    for (const QString& match : matches) {
        auto* item = new QListWidgetItem(match, this);
        if (vocabulary.contains(match.toUpper())) {
            QFont font = normalized_font(item->font());
            font.setItalic(true);
            item->setFont(font);
        }
        longest = std::max(longest, match.size());
    }
    setCurrentRow(0);

    // Width is 8 px per character plus 40, clamped to between 180 and 300. A longest match of 20
    // characters gives 200. Height allows one spare row: 3 rows of 20 px give 84.
    const int width = std::min(300, std::max(180, int(8 * longest + 40)));
    const int row_height = std::max(sizeHintForRow(0), 20);
    const int height = std::min(300, (count() + 1) * row_height + 4);
    resize(width, height);

    // The list opens below the cursor. It moves left to fit the screen's right edge, and moves
    // above the cursor line if it would run past the bottom.
    const QRect rect = _editor->cursorRect();
    QPoint position = _editor->viewport()->mapToGlobal(rect.bottomLeft());
    if (QScreen* screen = _editor->screen()) {
        const QRect area = screen->availableGeometry();
        position.setX(std::min(position.x(), area.x() + area.width() - width));
        if (position.y() + height > area.y() + area.height())
            position.setY(_editor->viewport()->mapToGlobal(rect.topLeft()).y() - height);
    }
    move(std::max(0, position.x()), std::max(0, position.y()));
    show();
    raise();
}

// Stops at the last row rather than wrapping to the first.
void CompletionPopup::select_next()
{
    if (count() > 0) setCurrentRow(std::min(currentRow() + 1, count() - 1));
}

void CompletionPopup::select_prev()
{
    if (count() > 0) setCurrentRow(std::max(currentRow() - 1, 0));
}

// Returns a null string when no row is current. keyPressEvent tests for null to tell this apart
// from a chosen word.
QString CompletionPopup::accept_current() const
{
    const QListWidgetItem* item = currentItem();
    return item ? item->text() : QString();
}

// ---- SqlTextEdit ----

SqlTextEdit::SqlTextEdit(QWidget* parent) : SqlKeywordTooltipMixin(parent), _popup(new CompletionPopup(this))
{
    // Until schema names arrive, the candidates are the keywords followed by the functions, in
    // list order.
    _candidates = SQLITE_KEYWORDS() + SQLITE_FUNCTIONS();
    connect(_popup, &CompletionPopup::item_chosen, this, &SqlTextEdit::_insert_completion);
}

SqlTextEdit::~SqlTextEdit()
{
    // Needed because the popup has no Qt parent that would delete it.
    delete _popup;
}

// Duplicates are removed case-insensitively, and the first spelling met wins. Keywords come before
// functions, functions before tables, and tables before columns. For example, a column "Preis"
// that appears in two tables is listed once. The result is sorted by its upper-case form.
void SqlTextEdit::set_schema_completions(const QStringList& tables,
                                         const std::vector<std::pair<QString, QStringList>>& columns)
{
    _tables = tables;
    _col_dict = columns;
    QStringList all = SQLITE_KEYWORDS() + SQLITE_FUNCTIONS() + tables;
    for (const auto& entry : columns) all += entry.second;
    QSet<QString> seen;
    std::vector<std::pair<QString, QString>> unique;  // (upper form, first written form)
    for (const QString& word : all) {
        QString upper = word.toUpper();
        if (seen.contains(upper)) continue;
        seen.insert(upper);
        unique.emplace_back(std::move(upper), word);
    }
    std::sort(unique.begin(), unique.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    _candidates.clear();
    _candidates.reserve(qsizetype(unique.size()));
    for (auto& entry : unique) _candidates.append(std::move(entry.second));
}

// Example: "SELECT Kunden.Na" gives the word "Na" and a context ending in '.', so the table word
// "Kunden" is looked up case-insensitively in _col_dict. Only exact table names match. The columns
// are pre-filtered here, and update_for_prefix filters them again and removes an exact match.
// After a bare "Kunden." the word is empty and every column qualifies.
void SqlTextEdit::_update_popup()
{
    const QString left = _line_left_of_cursor();
    const QString word = trailing_word(left);
    QString context = left.left(left.size() - word.size());
    while (!context.isEmpty() && context.back().isSpace()) context.chop(1);

    if (context.endsWith(u'.')) {
        QString before = context.chopped(1);
        while (!before.isEmpty() && before.back().isSpace()) before.chop(1);
        const QString table = trailing_word(before);
        const auto entry = std::find_if(_col_dict.begin(), _col_dict.end(), [&](const auto& e) {
            return !table.isEmpty() && e.first.compare(table, Qt::CaseInsensitive) == 0;
        });
        if (entry == _col_dict.end()) {
            _popup->hide();
            return;
        }
        const QString upper_word = word.toUpper();
        QStringList columns;
        for (const QString& column : entry->second)
            if (column.toUpper().startsWith(upper_word)) columns.append(column);
        if (columns.isEmpty())
            _popup->hide();
        else
            _popup->update_for_prefix(word, columns);
        return;
    }
    static const QSet<QString> table_words = {QStringLiteral("FROM"), QStringLiteral("JOIN"), QStringLiteral("UPDATE"),
                                              QStringLiteral("INTO"), QStringLiteral("TABLE")};
    // Example: "FROM Ku" has the trailing context word FROM, so only table names are offered, and
    // this happens even for a one-letter word.
    if (!word.isEmpty() && table_words.contains(trailing_word(context).toUpper())) {
        _popup->update_for_prefix(word, _tables);
        return;
    }
    // Outside these two contexts, at least three typed characters are needed before the full word
    // list is shown.
    if (word.size() >= 3) {
        _popup->update_for_prefix(word, _candidates);
        return;
    }
    _popup->hide();
}

QString SqlTextEdit::_line_left_of_cursor() const
{
    // The rules look at the end of the line only (its last word and the dot or word before
    // it): a bounded piece keeps a keystroke in a very long line cheap.
    const QTextCursor at = textCursor();
    const int end = at.position();
    QTextCursor piece(document());
    // Starting at most CONTEXT_CHARS back, and never before the start of the block, keeps the
    // piece inside the current line.
    piece.setPosition(end - std::min(at.positionInBlock(), CONTEXT_CHARS));
    piece.setPosition(end, QTextCursor::KeepAnchor);
    return piece.selectedText();
}

// Replaces the word to the left of the cursor, recomputed at the moment of insertion, with the
// chosen text. Example: with "FROM Ku|", choosing "Kunden" gives "FROM Kunden|".
void SqlTextEdit::_insert_completion(const QString& text)
{
    QTextCursor cursor = textCursor();
    const QString left = _line_left_of_cursor();
    const int end = cursor.position();
    cursor.setPosition(end - int(trailing_word(left).size()));
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.insertText(text);
    setTextCursor(cursor);
    _popup->hide();
}

void SqlTextEdit::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // This check must come before the plain Ctrl+Enter check, which would otherwise also match it.
    if (enter && (mods & Qt::ControlModifier) && (mods & Qt::ShiftModifier)) {
        _popup->hide();
        emit script_requested();
        return;
    }
    if (enter && (mods & Qt::ControlModifier)) {
        _popup->hide();
        emit execute_requested();
        return;
    }
    // Applies the same completion rules without inserting a space. The three-character minimum
    // still applies outside the two contexts.
    if (key == Qt::Key_Space && (mods & Qt::ControlModifier)) {
        _update_popup();
        return;
    }
    if (_popup->isVisible()) {
        switch (key) {
        case Qt::Key_Down: _popup->select_next(); return;
        case Qt::Key_Up: _popup->select_prev(); return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab: {
            const QString text = _popup->accept_current();
            if (text.isNull())
                _popup->hide();
            else
                _insert_completion(text);
            return;
        }
        case Qt::Key_Escape: _popup->hide(); return;
        default: break;
        }
    }
    if (key == Qt::Key_Tab) {
        insertPlainText(QStringLiteral("    "));
        return;
    }
    // The base handler edits the text first, so _update_popup sees the line after the keystroke.
    // Cursor movement keys hide the list, and every other key, Backspace included, re-evaluates
    // it.
    SqlKeywordTooltipMixin::keyPressEvent(event);
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Escape: _popup->hide(); break;
    default: _update_popup(); break;
    }
}

// Turning the option off only stops the font being re-applied. The current font stays as it is.
void SqlTextEdit::set_large_font(bool active)
{
    _large_font = active;
    if (active) _apply_large_font();
}

void SqlTextEdit::_apply_large_font()
{
    QFont font(QStringLiteral("Consolas"), 14);
    font.setStyleHint(QFont::Monospace);
    setFont(font);
    document()->setDefaultFont(font);
}

// A style change can reset the widget font. The large font is re-applied in a deferred call once
// the change has finished, and the flag is checked again in case it was turned off in the
// meantime.
void SqlTextEdit::changeEvent(QEvent* event)
{
    SqlKeywordTooltipMixin::changeEvent(event);
    if (event->type() == QEvent::StyleChange && _large_font)
        QTimer::singleShot(0, this, [this] {
            if (_large_font) _apply_large_font();
        });
}

void SqlTextEdit::hideEvent(QHideEvent* event)
{
    // A tab switched away takes its floating list with it.
    _popup->hide();
    SqlKeywordTooltipMixin::hideEvent(event);
}

// selectedText marks block breaks with U+2029 and line separators with U+2028. Both become '\n' so
// that pasted text has ordinary line breaks. Only plain text is placed on the clipboard.
QMimeData* SqlTextEdit::createMimeDataFromSelection() const
{
    QString text = textCursor().selectedText();
    text.replace(QChar(0x2029), u'\n');
    text.replace(QChar(0x2028), u'\n');
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}
