#pragma once
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "database/connection.h"
#include "ui/sql_editor/sql_runtime.h"
#include "ui/common/tab_view.h"

class BarChartWidget;
class PathHistory;
class QLabel;
class QPushButton;
class QShortcut;
class QSplitter;
class QTabWidget;
class QTableWidget;
class QTimer;
class QToolButton;
class QPlainTextEdit;
class SqlHighlighter;
struct SqlSnippet;
namespace sql_detail {
class SqlTextEdit;
// Outcome of the dry run of a whole text, made off the GUI thread.
struct DryRunResult {
    quint64 generation = 0;
    bool ok = false;
    int statements = 0;
    bool rows_unchecked = false;  // checked on the structure without rows
    QString stopped;              // the note of a dry run stopped at its limits
    QString place;                // of the failed statement ("Anweisung 3 (Zeile 5)"), if named
    int failed_statement = 0;     // its number from 1, 0 for none
    QString message;
};
}  // namespace sql_detail
class BackgroundJob;

// The SQL editor tab: editor with colouring, completion and tips, live syntax check,
// single runs with parameter prompts, confirmations, previews and optional backups, a
// paged read-only result, script runs with their log, the output commands (chart, exports,
// result as table, saved query), the Python example and course snippets. One class; its
// members are defined per concern in sql_editor*.cpp, sql_execution.cpp, sql_output.cpp and
// sql_script_log.cpp.
class SqlEditorView : public QWidget, public TabView {
    Q_OBJECT

public:
    SqlEditorView(DatabaseManager& db, const QString& initial_sql = QString(), const QString& query_name = QString(),
                  QWidget* parent = nullptr, PathHistory* path_history = nullptr);
    ~SqlEditorView() override;

    bool has_unsaved_changes() const override { return _dirty; }
    bool save_view() override { return _on_save(); }
    void refresh_theme() override;
    void refresh_completions() override;
    // Ends the live result of the last run before the shared connection changes.
    void close_live_results() override;
    void finish_pending_writes() override;

    QString get_sql() const;
    void set_sql(const QString& text);
    QString get_query_name() const { return _query_name; }
    // The columns and loaded rows of the last result, in the statement's order.
    const QStringList& result_columns() const { return _last_columns; }
    const ResultRowStore& result_rows() const { return *_last_rows; }
    void set_query_name(const QString& name) override { _query_name = name; }
    bool dry_run_running() const { return _dry_run_running; }

    // For tests and the benchmark only: what no button or key reaches, a command whose
    // button is disabled in that state, and state that no widget shows. Everything else is
    // reached through the widgets' object names.
    struct TestHook {
        explicit TestHook(SqlEditorView& view) : _view(view) {}
        bool script_ready() const { return _view._script_ready; }
        const QString& script_disabled_reason() const { return _view._script_disabled_reason; }
        int script_step_tab_count() const { return _view._script_step_tab_count; }
        // The check now, instead of once the text rested.
        void check_syntax() { _view._check_syntax(); }
        // Drops the check that the last edit scheduled.
        void stop_syntax_timer();
        // The last run's result is still open (its statement not yet read to the end).
        bool has_live_result() const { return bool(_view._result_cursor); }
        bool result_has_more() const { return _view._result_has_more; }
        // The commands behind "Weitere … laden" and the output buttons, which stay
        // disabled while there is nothing to load or no loaded row.
        void load_more_results() { _view._on_load_more_results(); }
        void export_csv() { _view._on_export_csv(); }
        void export_xlsx() { _view._on_export_xlsx(); }
        void save_as_table() { _view._on_save_as_table(); }
        void create_bar_chart() { _view._on_create_bar_chart(); }

    private:
        SqlEditorView& _view;
    };

protected:
    // A hidden view (another tab, or a closed one waiting for deletion) checks nothing;
    // a check that was due runs when it is shown again.
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

signals:
    void query_saved(const QString& name);
    void status_message(const QString& text);
    void schema_changed(const QString& name);
    // A statement of this view is about to run (or write): the other views finish their
    // pending writes first (the main window asks them).
    void run_starting();

private slots:
    // --- syntax check, clearing, Python tab, snippets (sql_editor.cpp) ---
    // The check after the text rested; the dry run of complete statements runs off the GUI
    // thread and is discarded when the text changes meanwhile.
    void _check_syntax();
    void _editor_clear();
    void _toggle_python_tab();
    void _copy_python_code();
    void _on_insert_sql_snippet();

    // --- runs and paging (sql_execution.cpp) ---
    void _on_run();
    void _on_run_script();
    void _on_load_more_results();

    // --- saving and output commands (sql_output.cpp) ---
    bool _on_save();
    void _on_create_bar_chart();
    void _on_export_chart_png();
    void _on_export_csv();
    void _on_export_xlsx();
    void _on_save_as_table();
    void _close_chart_from_tab();

private:
    // --- view, syntax check, completion, theme (sql_editor.cpp) ---
    QString _get_active_sql() const;
    void _set_script_availability(bool enabled, const QString& reason);
    // Shows the rows in the grid (shared, not copied); none for a null pointer.
    void _fill_result_table(const QStringList& columns, std::shared_ptr<ResultRowStore> rows);
    void _refresh_completions();
    void _on_contents_changed();
    // Starts the dry run of `text` on the view's worker, on a snapshot taken here: one at a
    // time per view; a newer request stops the running one, waits for its end and replaces
    // an older waiting request.
    void _start_dry_run(const QString& text);
    void _on_dry_run_finished(const sql_detail::DryRunResult& result);
    // Step 6 of the check: the bar and the script's reason after a failure; `place` names
    // the statement of a script that failed ("Anweisung 3 (Zeile 5)").
    void _show_check_failure(const QString& message, StatementKind kind = StatementKind::Unknown,
                             const QString& place = QString());
    void _show_syntax_bar(const QString& state, const QString& text, const QString& tooltip);
    void _apply_splitter_sizes();
    void _apply_bar_styles();

    // --- Python example tab (sql_editor.cpp) ---
    void _update_python_code(const std::optional<QString>& sql = std::nullopt);
    void _set_python_tab_visible(bool visible, bool announce = true);

    // --- course snippets (sql_editor.cpp) ---
    bool _confirm_sql_snippet_replace(const SqlSnippet& snippet);

    // --- widget construction (sql_editor_ui.cpp) ---
    void _build_ui();
    QWidget* _build_toolbar();
    QWidget* _build_editor_area();
    QWidget* _build_result_panel();
    QWidget* _build_chart_panel();
    QWidget* _build_python_panel();
    QWidget* _build_bottom_bar();

    // --- single run and paging (sql_execution.cpp) ---
    // The checks, parameters and confirmation before a single run; none when the run does
    // not go ahead (the view says why).
    std::optional<Params> _params_for_run(const QString& sql);
    void _show_run_failure(const std::exception& e, double elapsed_ms);
    // The first page of a result, or that there are no rows.
    void _show_loaded_result(size_t loaded, double elapsed_ms);
    // A statement without result columns: committed, and what it did.
    void _show_statement_done(const QString& sql, double elapsed_ms);
    void _close_result_cursor();
    // Reads the next page of the live result into the loaded rows; gives how many.
    size_t _fetch_result_page();
    void _set_result_actions_enabled(bool enabled);
    void _update_result_status(double elapsed_ms, int loaded_now);
    // The error grid; `kind` is what the failed statement did (for the explanation).
    void _show_error_in_table(const QString& message, StatementKind kind = StatementKind::Unknown);
    // Name → entered text, or none when the run is abandoned.
    std::optional<std::vector<std::pair<QString, QString>>> _collect_query_params(const QString& sql);
    bool _confirm_writing_statement(const QString& sql, const Params& params);
    bool _show_sql_action_dialog(const QString& keyword, const QString& sql, const QString& preview_sql = QString(),
                                 std::optional<qint64> affected_count = std::nullopt,
                                 const std::optional<sql_detail::ResultRows>& preview_rows = std::nullopt,
                                 const std::optional<QStringList>& preview_columns = std::nullopt,
                                 bool has_where = true, const QStringList& dependents = {});
    // Tables whose rows an UPDATE or DELETE changes as well through ON DELETE / ON UPDATE
    // CASCADE, SET NULL or SET DEFAULT keys (for the confirmation).
    QStringList _dependent_tables_of(const QString& sql);
    struct PreviewRows {
        qint64 count = 0;
        sql_detail::ResultRows rows;
        QStringList columns;
    };
    PreviewRows _action_preview_rows(const QString& preview_sql, const Params& params, int limit = 50);
    QString _create_optional_sql_backup();
    // Writes the backup asked for in a confirmation; false (after a box) when it failed.
    bool _backup_before_run();
    // Commits what a statement left pending; a failure is shown as the run's error and
    // the pending transaction is rolled back. False on failure.
    bool _commit_after_run(double elapsed_ms);
    // Throws DatabaseError (German) when a statement that may write would meet a transaction
    // that another view left pending: its commit would take that change along, or fail
    // and roll it back.
    void _refuse_foreign_pending_change(const QString& sql);
    // The schema version of the database as committed (a rolled-back change gives the old
    // one back); none when it cannot be read.
    std::optional<qint64> _committed_schema_version();
    // Throws the German refusal of the learner's guard (the program's own tables and
    // views) for a statement that would be confirmed: compiled, not run, so that the
    // refusal comes before any question or backup.
    void _refuse_guarded_statement(const QString& sql, const Params& params);

    // --- saving and output commands (sql_output.cpp) ---
    // A name typed for a new saved query: a taken table or view name is refused, another
    // saved query is replaced only after a question.
    bool _confirm_new_query_name(const QString& name);
    // The CSV or XLSX export of the loaded result rows.
    void _export_result(bool csv);
    void _clear_chart_tab();

    // --- script log (sql_script_log.cpp) ---
    void _set_script_log_visible(bool visible);
    void _clear_script_step_tabs();
    void _show_script_log(const std::vector<ScriptLogEntry>& log);
    void _add_script_step_tabs(const std::vector<ScriptLogEntry>& log);
    QWidget* _make_step_widget(const ScriptLogEntry& entry);
    void _show_last_script_result(const std::vector<ScriptLogEntry>& log);
    void _refresh_after_script(const std::vector<ScriptLogEntry>& log);

    DatabaseManager& _db;
    QString _query_name;
    PathHistory* _path_history;
    QStringList _last_columns;
    // The loaded rows, in the statement's order: the one store that the grid also shows.
    std::shared_ptr<ResultRowStore> _last_rows = std::make_shared<ResultRowStore>();
    std::unique_ptr<Cursor> _result_cursor;
    bool _result_has_more = false;
    // The live result belongs to a data-changing statement (RETURNING): its transaction is
    // committed as soon as the result is closed.
    bool _result_commits = false;
    // A write lock (BEGIN IMMEDIATE) was taken before the backup of the statement to run.
    bool _run_holds_lock = false;
    // The grid's sorting by header clicks: column (-1: the statement's order) and order.
    int _sort_section = -1;
    Qt::SortOrder _sort_order = Qt::AscendingOrder;
    // What the statement of the last single run does (for the error explanation).
    StatementKind _run_kind = StatementKind::Unknown;
    bool _dirty = false;
    bool _script_ready = false;
    QString _script_disabled_reason = QStringLiteral("Skript wird noch geprüft.");
    bool _python_tab_visible = false;
    bool _constructed = false;
    bool _check_due = false;

    QWidget* _toolbar = nullptr;
    QPushButton* _btn_run = nullptr;
    QPushButton* _btn_run_script = nullptr;
    QPushButton* _btn_save = nullptr;
    QPushButton* _btn_csv = nullptr;
    QPushButton* _btn_xlsx = nullptr;
    QPushButton* _btn_chart = nullptr;
    QPushButton* _btn_table = nullptr;
    QPushButton* _btn_clear = nullptr;
    QSplitter* _splitter = nullptr;
    sql_detail::SqlTextEdit* _editor = nullptr;
    SqlHighlighter* _highlighter = nullptr;
    QLabel* _syntax_bar = nullptr;
    QWidget* _result_header = nullptr;
    QLabel* _lbl_result_title = nullptr;
    QPushButton* _btn_load_more = nullptr;
    sql_detail::SqlResultTableModel* _result_model = nullptr;
    sql_detail::SqlResultTableView* _result_table = nullptr;
    QTableWidget* _script_log_table = nullptr;
    QWidget* _result_panel = nullptr;
    QWidget* _python_panel = nullptr;
    QPushButton* _btn_copy_python = nullptr;
    QPlainTextEdit* _python_code = nullptr;
    QLabel* _lbl_python_title = nullptr;
    QWidget* _chart_panel = nullptr;
    QLabel* _lbl_chart_title = nullptr;
    QLabel* _lbl_chart_note = nullptr;
    QPushButton* _btn_export_chart_png = nullptr;
    QToolButton* _btn_close_chart_tab = nullptr;
    BarChartWidget* _chart_widget = nullptr;
    QTabWidget* _output_tabs = nullptr;
    int _script_step_tab_count = 0;
    QWidget* _bottom_bar = nullptr;
    QLabel* _lbl_status = nullptr;
    QLabel* _lbl_shortcut = nullptr;
    QTimer* _syntax_timer = nullptr;
    // Regenerates the Python example of a long text after typing rests.
    QTimer* _python_timer = nullptr;
    QShortcut* _snippet_shortcut = nullptr;
    QShortcut* _python_shortcut = nullptr;
    // Number of the current text and check; every edit and every check counts it up, so
    // that a late dry-run result for an older text is dropped.
    quint64 _syntax_generation = 0;
    bool _dry_run_running = false;
    // The thread of the running (or last) dry run; stopped and joined when the view goes.
    std::unique_ptr<BackgroundJob> _dry_run;
    // The dry run that waits for the running one: (generation, text).
    std::optional<std::pair<quint64, QString>> _dry_run_waiting;
    // Statement count of the check whose dry run is under way (script button layout).
    bool _checked_several = false;
};
