#pragma once
#include <QHash>
#include <QListWidget>
#include <QSet>
#include <QStringList>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <utility>
#include <vector>

#include "ui/sql_editor/sql_tooltips.h"

class QMimeData;

// Syntax colouring of SQL by the lexer's tokens: keywords, function names before "(",
// quoted names, strings and blobs, numbers and comments. A block comment, string or quoted
// name left open at the end of a line goes on in the next (the block state carries it), so
// every character gets the colour of the token SQLite reads it in.
class SqlHighlighter : public QSyntaxHighlighter {
    Q_OBJECT

public:
    // A line longer than this (a pasted dump without line breaks) stays uncoloured: it is
    // recoloured as a whole at every keystroke inside it, on top of the text layout's own
    // work on the whole line. What it leaves open still carries to the next line.
    static constexpr int LONG_LINE_CHARS = 20000;

    explicit SqlHighlighter(QTextDocument* document, bool dark = false);
    // Sets the light or dark colour set and recolours the document.
    void set_dark_mode(bool dark);
    bool dark_mode() const { return _dark; }

protected:
    void highlightBlock(const QString& text) override;

private:
    void _build_formats(bool dark);

    bool _dark = false;
    QTextCharFormat _keyword_format;
    QTextCharFormat _function_format;
    QTextCharFormat _name_format;
    QTextCharFormat _string_format;
    QTextCharFormat _number_format;
    QTextCharFormat _comment_format;
};

namespace sql_detail {

class SqlTextEdit;

// The floating completion list of an SQL editor: a frameless tool window that never
// takes the focus; the editor that creates it owns it.
class CompletionPopup : public QListWidget {
    Q_OBJECT

public:
    explicit CompletionPopup(SqlTextEdit* editor);
    // Shows the candidates that extend `prefix` (never the prefix itself), at most 25,
    // under the text cursor; hides the list when none does.
    void update_for_prefix(const QString& prefix, const QStringList& candidates);
    void select_next();
    void select_prev();
    // The current item's text, or a null text.
    QString accept_current() const;

signals:
    void item_chosen(const QString& text);

private:
    SqlTextEdit* _editor;
};

// The SQL editor widget: colouring (by its view's highlighter), completion from the
// vocabulary and the open database's tables and columns, Ctrl+Enter / Ctrl+Shift+Enter,
// Tab as four blanks, an optional 14-point font, plain-text copies, keyword tips.
class SqlTextEdit : public SqlKeywordTooltipMixin {
    Q_OBJECT

public:
    explicit SqlTextEdit(QWidget* parent = nullptr);
    ~SqlTextEdit() override;

    // tables: names; columns: table → its column names in column order.
    void set_schema_completions(const QStringList& tables, const std::vector<std::pair<QString, QStringList>>& columns);
    void set_large_font(bool active);
    bool large_font() const { return _large_font; }

    CompletionPopup* popup() const { return _popup; }
    const QStringList& candidates() const { return _candidates; }

signals:
    void execute_requested();
    void script_requested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    // Works out the completion context at the text cursor and shows or hides the list.
    void _update_popup();
    void _insert_completion(const QString& text);
    void _apply_large_font();
    // The end of the current line up to the text cursor (a bounded piece of it).
    QString _line_left_of_cursor() const;

    CompletionPopup* _popup;
    QStringList _candidates;
    QStringList _tables;
    std::vector<std::pair<QString, QStringList>> _col_dict;
    bool _large_font = false;
};

// The run of word characters (letters of any alphabet, digits, "_") at the end of a text.
QString trailing_word(const QString& text);
// The vocabulary words (keywords and functions) by their upper-case form.
const QSet<QString>& vocabulary_words();

}  // namespace sql_detail
