/*
 * Builds the SQL editor's output for a script run: the counts and text of its confirmation prompt,
 * a log table with one row per log entry, one tab per executed step, and the grid of its last
 * query result. Step tabs are always inserted directly before the log tab and counted in
 * _script_step_tab_count. _clear_script_step_tabs depends on both, removing tabs just before the
 * log tab, so the tab order must not change between adding and clearing. _add_script_step_tabs
 * clears the previous run's tabs itself, and after a run _refresh_after_script refreshes
 * completions and reports a schema change at most once.
 */
#include <QColor>
#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "common/text_cut.h"
#include "database/error_explainer.h"
#include "database/sql_vocabulary.h"
#include "ui/sql_editor/sql_editor.h"
#include "ui/sql_editor/sql_runtime.h"
#include "ui/sql_editor/sql_script_log.h"

namespace sql_detail {

namespace {

// Action keywords that count toward the confirmation's DELETE/DROP warning.
const QStringList DANGEROUS_WORDS = {"DROP", "DELETE"};
// Longest statement shown in a log cell, in code points; the cell's tooltip keeps the whole
// statement.
constexpr int STATEMENT_CHARS = 200;
// Step tabs of one run: a tab bar lays out all its tabs at every insertion, so thousands of
// steps (a data script) would freeze the window; the log lists every step.
constexpr int STEP_TAB_LIMIT = 100;

}  // namespace

// `writes` may be shorter than the statement list; a missing or unknown entry falls back to the
// keyword lists.
ScriptCounts _script_counts(const QStringList& statements, const std::vector<std::optional<bool>>& writes)
{
    ScriptCounts counts;
    counts.statements = int(statements.size());
    for (qsizetype i = 0; i < statements.size(); ++i) {
        const QString& statement = statements[i];
        // Checked before the skip below, so a transaction statement counts even when it is known
        // not to write.
        counts.explicit_transaction = counts.explicit_transaction || is_transaction_keyword(_sql_keyword(statement));
        // What SQLite says the statement does decides; the words only where it cannot tell
        // (WITH … DELETE writes as plainly as DELETE does).
        const std::optional<bool> known = size_t(i) < writes.size() ? writes[size_t(i)] : std::nullopt;
        // A statement known not to write counts as neither writing nor dangerous.
        if (known == false) continue;
        const QString action = _sql_action_keyword(statement);
        if (known == true || writing_keywords().contains(action)) ++counts.writing;
        // Dangerous follows the action keyword alone. Example: DELETE FROM t and SELECT 1 with
        // writes {true, false} give writing 1, and dangerous 1 when the first action keyword is
        // DELETE.
        if (DANGEROUS_WORDS.contains(action)) ++counts.dangerous;
    }
    return counts;
}

QString _script_confirmation_details(const ScriptCounts& counts)
{
    // Always four lines: the two counts, who controls the transaction, and the abort and rollback
    // rule.
    QStringList lines = {
        QStringLiteral("Anweisungen: %1").arg(counts.statements),
        QStringLiteral("Schreibende Anweisungen: %1").arg(counts.writing),
        counts.explicit_transaction ? QStringLiteral("Das Skript steuert seine Transaktion selbst.")
                                    : QStringLiteral("Kalvento führt das Skript in einer automatischen Transaktion aus."),
        QStringLiteral("Beim ersten Fehler wird abgebrochen und eine offene Transaktion zurückgerollt."),
    };
    // The warning line is added only when a DELETE or DROP was counted.
    if (counts.dangerous > 0)
        lines << QStringLiteral("Achtung: Das Skript enthält %1 DELETE-/DROP-Anweisung(en).").arg(counts.dangerous);
    return lines.join(u'\n');
}

// Text and background colours by status name; an unknown name gets the last pair.
std::pair<const char*, const char*> _script_status_colours(const QString& status)
{
    if (status == QLatin1String("ok")) return {"#1B5E20", "#E8F5E9"};
    if (status == QLatin1String("info")) return {"#1565C0", "#E3F2FD"};
    if (status == QLatin1String("error")) return {"#B71C1C", "#FFEBEE"};
    if (status == QLatin1String("rollback")) return {"#E65100", "#FFF3E0"};
    return {"#000000", "#FFFFFF"};
}

void _fill_script_log_table(QTableWidget* table, const std::vector<ScriptLogEntry>& log)
{
    // Dropping to zero rows first discards the previous run's items before the new count is set.
    table->setRowCount(0);
    // One line per cell (a statement's own line breaks aside): rows measured while the
    // table is still narrow would otherwise come out many lines high.
    table->setWordWrap(false);
    table->verticalHeader()->hide();  // the numbers stand in "Nr."
    table->setRowCount(int(log.size()));
    // Every cell is read-only; the item is returned so the caller can style it.
    const auto cell = [table](int row, int column, const QString& text) {
        auto* item = new QTableWidgetItem(text);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        table->setItem(row, column, item);
        return item;
    };
    int one_line = -1;             // a row whose cells have one line each
    std::vector<int> several_lines;  // rows with a line break in a cell
    const auto has_break = [](const QString& text) { return text.contains(u'\n') || text.contains(u'\r'); };
    for (int r = 0; r < int(log.size()); ++r) {
        const ScriptLogEntry& entry = log[size_t(r)];
        // The number counts log entries from 1, info entries included.
        cell(r, 0, QString::number(r + 1))->setTextAlignment(Qt::AlignCenter);
        QTableWidgetItem* status = cell(r, 1, script_status_name(entry.status).toUpper());
        // Colours are looked up by the status name before upper-casing, since the lookup compares
        // lower-case names.
        const auto [text, background] = _script_status_colours(script_status_name(entry.status));
        status->setForeground(QColor(QLatin1String(text)));
        status->setBackground(QColor(QLatin1String(background)));
        // The statement from its first word: a comment that heads it stays in the tooltip.
        const QString statement = entry.statement.trimmed();
        // Example: "-- load" on one line and an INSERT on the next shows from INSERT, cut to 200
        // code points; the full trimmed statement becomes the tooltip.
        const QString shown = first_code_points(_strip_sql_comments_prefix(statement).trimmed(), STATEMENT_CHARS);
        cell(r, 2, shown)->setToolTip(statement);
        QTableWidgetItem* result = cell(r, 3, entry.message);
        const QString explanation = _script_error_explanation(entry);
        // Only error entries outside transaction control have an explanation; other result cells
        // get no tooltip.
        if (!explanation.isEmpty()) result->setToolTip(explanation);
        // A row with a break in the shown statement or the message is measured on its own; the
        // first row without one becomes the height sample.
        if (has_break(shown) || has_break(entry.message))
            several_lines.push_back(r);
        else if (one_line < 0)
            one_line = r;
    }
    // Fitting every row measures every cell, most of the time a script of thousands of
    // steps takes: rows of one line get the height of one fitted row of one line, and only
    // rows with line breaks are measured.
    if (one_line >= 0) {
        // With no single-line row the default height stays as it was.
        table->resizeRowToContents(one_line);
        table->verticalHeader()->setDefaultSectionSize(table->rowHeight(one_line));
    }
    for (const int r : several_lines) table->resizeRowToContents(r);
}

QString _script_error_explanation(const ScriptLogEntry& entry)
{
    // Non-errors and transaction control get an empty string, which callers use to skip the
    // tooltip.
    if (entry.status != ScriptStatus::Error || entry.kind == ScriptEntryKind::TransactionControl) return QString();
    // Only the message and the statement kind are passed; the three optional inputs are left
    // empty.
    return explain_db_error(entry.message, std::nullopt, std::nullopt, std::nullopt, _statement_kind(entry.statement)).detail;
}

bool _is_script_step(const ScriptLogEntry& entry)
{
    // Info entries and entries of any other kind get no tab and no step number.
    return entry.status != ScriptStatus::Info && entry.kind == ScriptEntryKind::Statement;
}

QString _script_step_label(int number, const QString& statement)
{
    // Line breaks become spaces so the section before the first space is the first word. Example:
    // number 3 and "-- x" above "select *" gives "[3] SELECT".
    QString flat = _strip_sql_comments_prefix(statement).trimmed();
    flat.replace(u'\r', u' ').replace(u'\n', u' ');
    const QString word = flat.section(u' ', 0, 0).toUpper();
    // A statement of comments only has no word and gets just its number.
    if (word.isEmpty()) return QStringLiteral("[%1]").arg(number);
    QString label = QStringLiteral("[%1] %2").arg(number).arg(word);
    return label.replace(u'&', QStringLiteral("&&"));  // no accelerator in a tab title
}

QWidget* _make_step_widget(const ScriptLogEntry& entry, QWidget* parent)
{
    // A step with columns shows its rows in a table, even when it returned none; any other step
    // shows its message.
    if (!entry.columns.isEmpty()) return _create_readonly_result_table(entry.columns, entry.rows, parent);
    auto* panel = new QWidget(parent);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 12, 12, 12);
    auto* message = new QLabel(entry.message, panel);
    message->setObjectName(QStringLiteral("sql_step_message"));
    message->setWordWrap(true);
    // Plain text, so markup characters in a database message show as typed.
    message->setTextFormat(Qt::PlainText);
    const char* colour = entry.status == ScriptStatus::Ok                                              ? "#2E7D32"
                         : entry.status == ScriptStatus::Error || entry.status == ScriptStatus::Rollback ? "#C62828"
                                                                                                       : "#1565C0";
    message->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(QLatin1String(colour)));
    // An empty explanation leaves no tooltip.
    message->setToolTip(_script_error_explanation(entry));
    column->addWidget(message);
    column->addStretch(1);
    return panel;
}

}  // namespace sql_detail

using namespace sql_detail;

// ---- the view's log and step tabs ----

void SqlEditorView::_set_script_log_visible(bool visible)
{
    const int log = _output_tabs->indexOf(_script_log_table);
    // Hiding the selected tab first moves the selection to the result panel rather than leaving
    // the choice to the tab widget.
    if (!visible && _output_tabs->currentIndex() == log) _output_tabs->setCurrentWidget(_result_panel);
    _output_tabs->setTabVisible(log, visible);
}

void SqlEditorView::_clear_script_step_tabs()
{
    // Each pass removes the tab just before the log tab, where step tabs were inserted; the loop
    // stops if the log tab is missing or first.
    for (int i = 0; i < _script_step_tab_count; ++i) {
        const int log = _output_tabs->indexOf(_script_log_table);
        if (log <= 0) break;
        QWidget* step = _output_tabs->widget(log - 1);
        _output_tabs->removeTab(log - 1);
        // removeTab does not delete the page, so it is deleted later, after pending events that
        // may still use it.
        step->deleteLater();
    }
    _script_step_tab_count = 0;
}

void SqlEditorView::_show_script_log(const std::vector<ScriptLogEntry>& log)
{
    _set_script_log_visible(true);
    _fill_script_log_table(_script_log_table, log);
    // The log tab is brought forward only when it has entries.
    if (!log.empty()) _output_tabs->setCurrentWidget(_script_log_table);
}

void SqlEditorView::_add_script_step_tabs(const std::vector<ScriptLogEntry>& log)
{
    // The previous run's tabs go first, so the count covers only this run.
    _clear_script_step_tabs();
    int number = 0;
    QWidget* first = nullptr;
    const auto add = [this](QWidget* step, const QString& label, const QString& statement = QString()) {
        // Inserting at the log tab's current index puts each new tab right before it, in step
        // order.
        const int at = _output_tabs->insertTab(_output_tabs->indexOf(_script_log_table), step, label);
        _output_tabs->setTabToolTip(at, statement);
        ++_script_step_tab_count;
    };
    for (const ScriptLogEntry& entry : log) {
        if (!_is_script_step(entry)) continue;
        ++number;
        // Numbering continues past the limit so the last tab can name the range. Example: 250
        // steps give tabs [1] to [100] and one tab for steps 101 to 250.
        if (number > STEP_TAB_LIMIT) continue;
        QWidget* step = _make_step_widget(entry);
        add(step, _script_step_label(number, entry.statement), entry.statement.trimmed());
        if (!first) first = step;
    }
    if (number > STEP_TAB_LIMIT) {
        ScriptLogEntry rest;
        rest.status = ScriptStatus::Info;
        rest.message = QStringLiteral("Die Schritte %1 bis %2 stehen nur im Skriptprotokoll.").arg(STEP_TAB_LIMIT + 1).arg(number);
        // This extra tab is counted too, so clearing removes it as well.
        add(_make_step_widget(rest), QStringLiteral("[…]"));
    }
    // The first step tab is selected when any step got one.
    if (first) _output_tabs->setCurrentWidget(first);
}

QWidget* SqlEditorView::_make_step_widget(const ScriptLogEntry& entry)
{
    // The tab widget is the parent, so the page is deleted with it if never removed.
    return sql_detail::_make_step_widget(entry, _output_tabs);
}

void SqlEditorView::_show_last_script_result(const std::vector<ScriptLogEntry>& log)
{
    // The last entry with columns, even one that returned no rows.
    const auto last = std::find_if(log.rbegin(), log.rend(), [](const ScriptLogEntry& e) { return !e.columns.isEmpty(); });
    if (last == log.rend()) {
        _last_columns.clear();
        // A new empty store, with no columns, replaces the last result.
        _last_rows = std::make_shared<ResultRowStore>();
        _fill_result_table({}, {});
        _lbl_result_title->setText(QStringLiteral("Skript ohne Abfrageergebnis"));
        _set_result_actions_enabled(false);
        return;
    }
    _last_columns = last->columns;
    // The entry's rows are copied into a new store, which the grid receives as the same shared
    // pointer.
    _last_rows = ResultRowStore::shared(int(_last_columns.size()), last->rows);
    _fill_result_table(_last_columns, _last_rows);
    const qsizetype n = qsizetype(_last_rows->size());
    // Example: 1 row takes the singular word; a truncated result of 5000 rows adds the preview
    // mark.
    _lbl_result_title->setText(QStringLiteral("Ergebnisse  --  %1 %2%3")
                                   .arg(n)
                                   .arg(n == 1 ? QStringLiteral("Zeile") : QStringLiteral("Zeilen"))
                                   .arg(last->truncated ? QStringLiteral(" (Preview)") : QString()));
    // Result actions are enabled only when there are rows to act on.
    _set_result_actions_enabled(n > 0);
}

void SqlEditorView::_refresh_after_script(const std::vector<ScriptLogEntry>& log)
{
    // Completions are refreshed after every run, before the schema check.
    _refresh_completions();
    for (const ScriptLogEntry& entry : log) {
        if (entry.status != ScriptStatus::Ok) continue;
        // Upper-cased and simplified so a CREATE in lower case or split over lines still matches a
        // prefix.
        const QString head = _strip_sql_comments_prefix(entry.statement).toUpper().simplified();
        const bool structure = std::any_of(DDL_PREFIXES.begin(), DDL_PREFIXES.end(),
                                           [&head](const QString& prefix) { return head.startsWith(prefix); });
        if (structure) {
            // One signal at the first successful structure statement; the rest of the log is not
            // checked.
            emit schema_changed(QString());
            return;
        }
    }
}
