#pragma once
#include <QHash>
#include <QPlainTextEdit>
#include <QString>
#include <utility>

namespace sql_detail {
// Upper-case SQL word → German rich-text tip ("<b>title</b><br>explanation"): the
// hand-written tips, then a category tip for every other keyword, then a tip for every
// other built-in function. Built on first use, read-only afterwards.
const QHash<QString, QString>& SQL_KEYWORD_TIPS();
}  // namespace sql_detail

// The tip of an SQL word in any letter case; empty for a word without a tip.
QString sql_keyword_tip(const QString& word);

// A plain-text editor that shows the German tip of the SQL word under the mouse.
// SQL widgets derive from it instead of QPlainTextEdit; the editor's own mouse
// handling runs first, and the tip is tied to the editor.
class SqlKeywordTooltipMixin : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit SqlKeywordTooltipMixin(QWidget* parent = nullptr);

    // (word, tip) at a point of the viewport: the word under the text cursor there, as
    // Qt's word selection delimits it, upper-cased; the tip or an empty text.
    std::pair<QString, QString> sql_tooltip_at(const QPoint& position) const;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

    // The word whose tip was last shown or hidden; empty after the mouse left.
    QString _last_tooltip_word;
};
