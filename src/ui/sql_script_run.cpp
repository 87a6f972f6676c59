/*
 * Runs the whole editor text as one SQL script after a confirmation dialog, then shows what
 * happened. The text is split only to count statements for the dialog; the database receives the
 * unsplit text and returns a log of entries. On success and on a DatabaseError alike, that log
 * fills the log table, one tab per user statement, and the main result grid. The grid shows the
 * last entry that returned columns. Only a successful run refreshes completions and may emit
 * schema_changed.
 */
#include <QElapsedTimer>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>

#include "database/errors.h"
#include "database/sql_utils.h"
#include "ui/busy_cursor.h"
#include "ui/dialog_seam.h"
#include "ui/sql_editor.h"
#include "ui/sql_script_steps.h"

using namespace sql_detail;

namespace {

// Caps the database error text shown in the status label after a failed run.
constexpr int STATUS_MESSAGE_CHARS = 80;

// Statements after which the sidebar and the other views need the new structure (as for a
// single run).
const QStringList DDL_PREFIXES = {"CREATE TABLE", "DROP TABLE", "ALTER TABLE", "CREATE INDEX",
                                  "DROP INDEX",   "CREATE VIEW", "DROP VIEW"};

// Elapsed time in milliseconds with one decimal, e.g. 12 345 678 ns gives "12.3".
QString ms_text(const QElapsedTimer& timer)
{
    return QString::number(double(timer.nsecsElapsed()) / 1e6, 'f', 1);
}

}  // namespace

void SqlEditorView::_on_run_script()
{
    // The old result cursor and chart are dropped before the readiness check, so they go even when
    // the script cannot run.
    _close_result_cursor();
    _clear_chart_tab();
    // While scripts are unavailable, clicking only shows the stored reason.
    if (!_script_ready) {
        _lbl_status->setText(_script_disabled_reason);
        return;
    }
    const QString text = get_sql().trimmed();
    _update_python_code(text);
    QStringList statements;
    try {
        // A ValueError from splitting marks the script as unavailable, with the parser's message
        // as the reason, and shows that message.
        statements = split_sql_statements(text);
    } catch (const ValueError& e) {
        _set_script_availability(false, e.message());
        _lbl_status->setText(e.message());
        return;
    }

    const ScriptCounts counts = _script_counts(statements);
    const QList<dialog_seam::ChoiceButton> buttons = {{QStringLiteral("Skript ausführen"), QMessageBox::AcceptRole, 150},
                                                      {QStringLiteral("Abbrechen"), QMessageBox::RejectRole, 130}};
    // Any writing or DELETE/DROP statement turns the question icon into a warning icon.
    const QMessageBox::Icon icon = counts.writing > 0 || counts.dangerous > 0 ? QMessageBox::Warning : QMessageBox::Question;
    const int answer = dialog_seam::choose(this, icon, QStringLiteral("SQL-Skript ausführen"),
                                           QStringLiteral("Soll das gesamte SQL-Skript ausgeführt werden?"), buttons, 1, 1,
                                           560, false, _script_confirmation_details(counts));
    // Only the first button, "Skript ausführen", returns 0; any other answer stops here.
    if (answer != 0) return;

    _lbl_status->setText(QStringLiteral("Skript wird ausgeführt ..."));
    // The previous result data is emptied before the run starts.
    _last_columns.clear();
    _last_rows.clear();
    QElapsedTimer timer;
    timer.start();
    std::vector<ScriptLogEntry> log;
    try {
        // The busy cursor lives only for the run_script call and ends with the try block, also
        // when the call throws.
        BusyCursor busy;
        log = _db.run_script(text);
    } catch (const DatabaseError& e) {
        const QString message = e.message();
        // The failure carries its own log, which is shown through the same three steps as a
        // successful run.
        log = e.script_log();
        _show_script_log(log);
        _add_script_step_tabs(log);
        _show_last_script_result(log);
        // Overwrites the title that _show_last_script_result has just set.
        _lbl_result_title->setText(QStringLiteral("Fehler"));
        _lbl_status->setText(QStringLiteral("Skript abgebrochen nach %1 ms  --  %2")
                                 .arg(ms_text(timer), message.left(STATUS_MESSAGE_CHARS)));
        // After a failure the log tab is brought to the front, over the first step tab that
        // _add_script_step_tabs selected.
        _output_tabs->setCurrentWidget(_script_log_table);
        return;
    }
    _show_script_log(log);
    _add_script_step_tabs(log);
    _show_last_script_result(log);
    // Completions and the structure check run only after a successful script.
    _refresh_after_script(log);
    _lbl_status->setText(QStringLiteral("Skript erfolgreich ausgeführt  |  %1 ms").arg(ms_text(timer)));
}

// Makes the log tab visible and fills it; it becomes current only when the log has entries.
void SqlEditorView::_show_script_log(const std::vector<ScriptLogEntry>& log)
{
    _set_script_log_visible(true);
    _fill_script_log_table(_script_log_table, log);
    if (!log.empty()) _output_tabs->setCurrentWidget(_script_log_table);
}

void SqlEditorView::_add_script_step_tabs(const std::vector<ScriptLogEntry>& log)
{
    // Tabs from an earlier run are removed first, so they do not pile up.
    _clear_script_step_tabs();
    int number = 0;
    QWidget* first = nullptr;
    for (const ScriptLogEntry& entry : log) {
        // Info entries and the run's own transaction entries get no tab and use up no number, so
        // the numbers count only the script's own statements.
        if (!_is_script_step(entry)) continue;
        ++number;
        QWidget* step = _make_step_widget(entry);
        // Each step is inserted at the log tab's current index, which pushes the log tab one place
        // right. With the log tab at 2, step 1 goes to 2 and step 2 to 3, so steps keep their
        // order and the log stays last.
        _output_tabs->insertTab(_output_tabs->indexOf(_script_log_table), step, _script_step_label(number, entry.statement));
        ++_script_step_tab_count;
        if (!first) first = step;
    }
    // The first step tab becomes current, replacing the log tab chosen in _show_script_log.
    if (first) _output_tabs->setCurrentWidget(first);
}

QWidget* SqlEditorView::_make_step_widget(const ScriptLogEntry& entry)
{
    // Step widgets take the output tab widget as parent.
    return sql_detail::_make_step_widget(entry, _output_tabs);
}

void SqlEditorView::_show_last_script_result(const std::vector<ScriptLogEntry>& log)
{
    // Searches backwards for the last entry with columns. An entry with columns but no rows still
    // counts, so a final SELECT that returns nothing shows an empty grid with headers.
    const auto last = std::find_if(log.rbegin(), log.rend(), [](const ScriptLogEntry& e) { return !e.columns.isEmpty(); });
    // No entry returned columns: the grid is emptied and the result actions are disabled.
    if (last == log.rend()) {
        _last_columns.clear();
        _last_rows.clear();
        _fill_result_table({}, {});
        _lbl_result_title->setText(QStringLiteral("Skript ohne Abfrageergebnis"));
        _set_result_actions_enabled(false);
        return;
    }
    _last_columns = last->columns;
    _last_rows = last->rows;
    _fill_result_table(_last_columns, _last_rows);
    const qsizetype n = qsizetype(_last_rows.size());
    // E.g. 1 row gives "Ergebnisse  --  1 Zeile"; 3 truncated rows give "Ergebnisse  --  3 Zeilen
    // (Preview)".
    _lbl_result_title->setText(QStringLiteral("Ergebnisse  --  %1 %2%3")
                                   .arg(n)
                                   .arg(n == 1 ? QStringLiteral("Zeile") : QStringLiteral("Zeilen"))
                                   .arg(last->truncated ? QStringLiteral(" (Preview)") : QString()));
    // Result actions need at least one row.
    _set_result_actions_enabled(n > 0);
}

void SqlEditorView::_refresh_after_script(const std::vector<ScriptLogEntry>& log)
{
    _refresh_completions();
    for (const ScriptLogEntry& entry : log) {
        // Leading text goes through _strip_sql_comments_prefix, then is upper-cased and has its
        // whitespace collapsed, so " create   table t" becomes "CREATE TABLE T" and matches.
        const QString head = _strip_sql_comments_prefix(entry.statement).toUpper().simplified();
        const bool structure = std::any_of(DDL_PREFIXES.begin(), DDL_PREFIXES.end(),
                                           [&head](const QString& prefix) { return head.startsWith(prefix); });
        if (structure) {
            // Emitted at most once per run, at the first structure-changing statement; the
            // remaining entries are not examined.
            emit schema_changed(QString());
            return;
        }
    }
}
