/*
 * Hosts one SQL editor together with its syntax bar, run buttons, result table, chart panel and
 * Python-example tab. Each edit bumps a shared generation counter and restarts debounce timers.
 * The syntax check compiles one statement with EXPLAIN and, when it passes and statements split
 * cleanly, starts a dry run of the whole script on a background job. That job reports back through
 * a queued call, and a report whose generation is no longer current is dropped. The run-script
 * button's enabled state and tooltip follow from these checks, and a pending check is put off
 * while the view is hidden or a statement is running.
 */
#include "ui/sql_editor/sql_editor.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "database/background_job.h"
#include "database/dry_run.h"
#include "database/error_explainer.h"
#include "database/errors.h"
#include "database/schema.h"
#include "database/sql_utils.h"
#include "ui/common/font_utils.h"
#include "common/logging.h"
#include "sql_editor/sql_snippets.h"
#include "styles/theme_manager.h"
#include "ui/common/dialog_seam.h"
#include "ui/sql_editor/sql_editor_detail.h"
#include "ui/sql_editor/sql_widgets.h"

namespace {

const Logger log_editor(QStringLiteral("kalvento.ui.sql_editor"));
// Each edit restarts this single-shot timer, so the check runs once typing has rested for 1.5 s
// rather than at every keystroke.
constexpr int SYNTAX_DELAY_MS = 1500;
// An initial text of 12 lines holds 11 line breaks, so 11 + 1 = 12 still gets the large font; 13
// lines do not.
constexpr int LARGE_FONT_MAX_LINES = 12;
// Column widths follow the contents of at most this many rows.
constexpr int FIT_ROWS = 100;
// A longer text regenerates its Python example once typing rests, not at every keystroke.
constexpr int LONG_TEXT_CHARS = 20000;
constexpr int PYTHON_DELAY_MS = 300;

// A dry run on the structure without rows (a large database) says what it could not see.
const QString ROWS_UNCHECKED_BAR = QStringLiteral(
    "  ·  Große Datenbank: Probelauf ohne vorhandene Zeilen – Konflikte mit den Daten zeigt erst die Ausführung");
// Shifting the byte limit right by 20 gives whole MiB, rounded down.
const QString ROWS_UNCHECKED_DETAIL =
    QStringLiteral("Die Datenbank ist für eine vollständige Probekopie zu groß (mehr als %1 MiB). Das Skript wurde an "
                   "einer leeren Kopie ihrer Tabellen, Indizes, Sichten und Trigger geprüft. Verstöße gegen UNIQUE, NOT "
                   "NULL, Fremdschlüssel oder Trigger, die von vorhandenen Zeilen abhängen, zeigen sich erst beim "
                   "Ausführen.")
        .arg(DRY_RUN_FULL_COPY_LIMIT >> 20);
// Appended to the run-script button's tooltip when the dry run saw only the tables' structure.
const QString ROWS_UNCHECKED_REASON = QStringLiteral("\nGeprüft ohne vorhandene Zeilen (große Datenbank).");

// A dry run stopped at its limits says that the rest of the script went unchecked.
QString stopped_detail()
{
    // Dividing the limit's count by 1000 gives the seconds shown, any fraction dropped; the memory
    // limit is shifted to whole MiB.
    return QStringLiteral("Der Probelauf an einer Kopie der Datenbank wurde gestoppt, weil er länger als %1 s dauerte "
                          "oder mit der Kopie mehr als %2 MiB Speicher brauchte. Die Anweisungen davor sind geprüft; "
                          "Fehler ab der genannten Anweisung zeigen sich erst beim Ausführen, das sich mit Esc "
                          "abbrechen lässt.")
        .arg(DRY_RUN_TIME_LIMIT.count() / 1000)
        .arg(DRY_RUN_MEMORY_LIMIT >> 20);
}

}  // namespace

SqlEditorView::SqlEditorView(DatabaseManager& db, const QString& initial_sql, const QString& query_name,
                             QWidget* parent, PathHistory* path_history)
    : QWidget(parent), _db(db), _query_name(query_name), _path_history(path_history)
{
    // Creates every widget the later steps use, so it must come first.
    _build_ui();
    _refresh_completions();
    if (!initial_sql.isEmpty()) {
        // Set while _constructed is still false, so the initial text neither marks the view dirty
        // nor starts timers that do not exist yet.
        _editor->setPlainText(initial_sql);
        if (initial_sql.count(u'\n') + 1 <= LARGE_FONT_MAX_LINES) _editor->set_large_font(true);
    }
    // Runs before _python_timer is created; _update_python_code tolerates that null timer.
    _update_python_code();
    // contentsChange (not contentsChanged) fires for edits only, not for recolouring.
    connect(_editor->document(), &QTextDocument::contentsChange, this, [this] { _on_contents_changed(); });

    _python_timer = new QTimer(this);
    _python_timer->setSingleShot(true);
    _python_timer->setInterval(PYTHON_DELAY_MS);
    // Long texts regenerate their Python example only after 300 ms without edits.
    connect(_python_timer, &QTimer::timeout, this, [this] { _update_python_code(); });

    _syntax_timer = new QTimer(this);
    _syntax_timer->setSingleShot(true);
    _syntax_timer->setInterval(SYNTAX_DELAY_MS);
    connect(_syntax_timer, &QTimer::timeout, this, &SqlEditorView::_check_syntax);

    _snippet_shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S), this);
    // Fires only while focus is inside this view, so several open editors do not all react to one
    // key press.
    _snippet_shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(_snippet_shortcut, &QShortcut::activated, this, &SqlEditorView::_on_insert_sql_snippet);
    _python_shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    _python_shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(_python_shortcut, &QShortcut::activated, this, &SqlEditorView::_toggle_python_tab);

    // From here on document edits count as user changes.
    _constructed = true;
    // Deferred to the event loop, so the first check runs after construction has returned and the
    // view is in place.
    QTimer::singleShot(0, this, &SqlEditorView::_check_syntax);
}

SqlEditorView::~SqlEditorView()
{
    // No check may fire while the members it uses are torn down.
    _syntax_timer->stop();
    _dry_run.reset();  // stops the check under way and waits for its thread
    // The cursor is closed before the commit, so no statement of this view is still reading when
    // the transaction ends.
    _result_cursor.reset();
    // A data-changing statement whose rows were still being read keeps no transaction open.
    if (_result_commits) {
        try {
            _db.commit();
        } catch (const std::exception& e) {
            log_editor.error(QStringLiteral("Commit nach DML/DDL fehlgeschlagen.\n%1").arg(error_text(e)));
            try {
                // A destructor must not throw, so a failed rollback is swallowed after the commit
                // error has been logged.
                _db.rollback();
            } catch (const std::exception&) {
            }
        }
    }
}

// ---- text and state ----

QString SqlEditorView::get_sql() const
{
    return _editor->toPlainText();
}

void SqlEditorView::set_sql(const QString& text)
{
    _editor->setPlainText(text);
}

QString SqlEditorView::_get_active_sql() const
{
    QString selected = _editor->textCursor().selectedText();
    // QTextCursor::selectedText returns line breaks as U+2029, which would break statement
    // splitting and line counting.
    selected.replace(QChar(0x2029), u'\n');
    selected = selected.trimmed();
    // A selection of only whitespace counts as no selection and runs the whole text.
    return selected.isEmpty() ? get_sql().trimmed() : selected;
}

void SqlEditorView::_set_script_availability(bool enabled, const QString& reason)
{
    // The flag and reason are kept for the run code, and the tooltip shows the same reason for
    // both the enabled and the disabled button.
    _script_ready = enabled;
    _script_disabled_reason = reason;
    _btn_run_script->setEnabled(enabled);
    _btn_run_script->setToolTip(reason);
}

void SqlEditorView::_fill_result_table(const QStringList& columns, std::shared_ptr<ResultRowStore> rows)
{
    _result_model->set_result(columns, std::move(rows));
    _result_table->setToolTip(QString());
    // A new result starts unsorted, so the previous result's sort column does not carry over.
    _result_table->horizontalHeader()->setSortIndicatorShown(false);
    _sort_section = -1;
    // Fitting widths to the first 100 rows keeps large results from measuring every row.
    _result_table->fit_columns(FIT_ROWS);
}

void SqlEditorView::TestHook::stop_syntax_timer()
{
    _view._syntax_timer->stop();
}

void SqlEditorView::_on_contents_changed()
{
    if (!_constructed) return;
    // Any dry run in flight now reports an old generation and its result is dropped.
    ++_syntax_generation;
    _dirty = true;
    // Live rows of the previous run no longer match the edited text.
    _close_result_cursor();
    // characterCount includes the final paragraph separator; above 20000 the example waits for the
    // debounce timer.
    if (_editor->document()->characterCount() > LONG_TEXT_CHARS)
        _python_timer->start();
    else
        _update_python_code();
    _syntax_timer->start();
}

void SqlEditorView::hideEvent(QHideEvent* event)
{
    // A pending check is not run for a hidden view; it is remembered and restarted with the full
    // delay when the view is shown again.
    if (_syntax_timer->isActive()) {
        _syntax_timer->stop();
        _check_due = true;
    }
    QWidget::hideEvent(event);
}

void SqlEditorView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_check_due) {
        _check_due = false;
        _syntax_timer->start();
    }
}

void SqlEditorView::close_live_results()
{
    _close_result_cursor();
}

void SqlEditorView::finish_pending_writes()
{
    if (!_result_commits) return;
    // Cleared first so that the cursor closing and the commit happen only once even if this is
    // called again.
    _result_commits = false;
    _close_result_cursor();
    // A failed commit shows its error instead.
    if (_commit_after_run(0))
        _lbl_status->setText(QStringLiteral("Änderung gespeichert; die übrigen zurückgegebenen Zeilen werden nicht "
                                            "mehr geladen, weil eine andere Anweisung ausgeführt wird."));
}

// ---- completion ----

void SqlEditorView::refresh_completions()
{
    _refresh_completions();
}

void SqlEditorView::_refresh_completions()
{
    if (!_db.is_open()) return;
    try {
        // Needs an open database; a failure of the table listing itself leaves the previous
        // completions in place.
        const QStringList tables = _db.get_tables();
        std::vector<std::pair<QString, QStringList>> columns;
        SchemaReader reader(_db);
        for (const QString& table : tables) {
            QStringList names;
            try {
                // A table whose schema cannot be read still completes by name, with an empty
                // column list.
                names = reader.read_table(table).column_names();
            } catch (const std::exception&) {
                log_editor.debug(QStringLiteral("Schema fuer Tabelle %1 nicht lesbar.").arg(quote_identifier(table)));
            }
            columns.emplace_back(table, names);
        }
        _editor->set_schema_completions(tables, columns);
    } catch (const std::exception&) {
        log_editor.debug(QStringLiteral("Autovervollstaendigung konnte nicht aktualisiert werden."));
    }
}

// ---- theme ----

void SqlEditorView::refresh_theme()
{
    _highlighter->set_dark_mode(ThemeManager::instance().syntax_uses_dark_palette());
    _apply_bar_styles();
    // The syntax bar on show takes the new colours now rather than at the next check.
    const QString state = _syntax_bar->property("state").toString();
    if (!state.isEmpty()) _syntax_bar->setStyleSheet(sql_detail::syntax_bar_css(state));
}

QString sql_detail::syntax_bar_css(const QString& state)
{
    struct Colours {
        const char* text;
        const char* background;
        const char* border;
    };
    const QString theme = ThemeManager::instance().current();
    Colours c{};
    // The contrast theme is tested before the dark palette, so it wins even when it also reports a
    // dark palette.
    if (theme == QLatin1String("kontrast")) {
        const Colours ok{"#FFFFFF", "#1B5E20", "2px solid #111827"};
        const Colours info{"#FFFFFF", "#003B73", "2px solid #111827"};
        const Colours error{"#FFFFFF", "#B00020", "2px solid #111827"};
        // Any state other than "ok" or "info" takes the error colours; for example "warn" would
        // look like an error.
        c = state == QLatin1String("ok") ? ok : state == QLatin1String("info") ? info : error;
    } else if (ThemeManager::instance().syntax_uses_dark_palette()) {
        const Colours ok{"#4ADE80", "#0F2918", "1px solid #16A34A"};
        const Colours info{"#93C5FD", "#0F1E2D", "1px solid #3B82F6"};
        const Colours error{"#FCA5A5", "#2D0D0D", "1px solid #EF4444"};
        c = state == QLatin1String("ok") ? ok : state == QLatin1String("info") ? info : error;
    } else {
        const Colours ok{"#2E7D32", "#F1F8E9", "1px solid #C5E1A5"};
        const Colours info{"#1565C0", "#E3F2FD", "1px solid #90CAF9"};
        const Colours error{"#C62828", "#FFEBEE", "1px solid #FFCDD2"};
        c = state == QLatin1String("ok") ? ok : state == QLatin1String("info") ? info : error;
    }
    return QStringLiteral("font-size: 10px; padding: 1px 8px; color: %1; background: %2; border: none; border-top: %3;")
        .arg(QLatin1String(c.text), QLatin1String(c.background), QLatin1String(c.border));
}

void SqlEditorView::_show_syntax_bar(const QString& state, const QString& text, const QString& tooltip)
{
    _syntax_bar->setStyleSheet(sql_detail::syntax_bar_css(state));
    // Stored for refresh_theme, which restyles the bar from this property.
    _syntax_bar->setProperty("state", state);
    _syntax_bar->setText(text);
    _syntax_bar->setToolTip(tooltip);
    _syntax_bar->show();
}

// ---- syntax check ----

void SqlEditorView::_check_syntax()
{
    // While a statement runs the timer is re-armed, retrying every 1.5 s until the database is
    // free.
    if (_db.in_progress_handler()) {
        _syntax_timer->start();  // a statement is running: check after it
        return;
    }
    // A new check invalidates any running dry run and drops any run still waiting to start.
    ++_syntax_generation;
    _dry_run_waiting.reset();
    if (_dry_run) _dry_run->stop();  // its result would be dropped
    const QString text = get_sql().trimmed();
    // Used when there is nothing to check: only the single-statement button stays visible, and the
    // script button is disabled with the reason.
    const auto without_check = [this](const QString& reason) {
        _syntax_bar->hide();
        _set_script_availability(false, reason);
        _btn_run->show();
        _btn_run_script->hide();
    };
    if (text.isEmpty()) {
        without_check(QStringLiteral("Keine SQL-Anweisungen vorhanden."));
        return;
    }
    if (!_db.is_open()) {
        without_check(QStringLiteral("Keine Datenbank geöffnet."));
        return;
    }

    QStringList statements;
    QString script_error;
    try {
        // Unfinished text throws; the error is kept for the script button and the check goes on
        // with the whole text.
        statements = split_sql_statements(text);
    } catch (const ValueError& e) {
        script_error = e.message();
    }
    // Two or more statements swap the single-run button for the script button.
    _checked_several = statements.size() >= 2;
    _btn_run->setVisible(!_checked_several);
    _btn_run_script->setVisible(_checked_several);

    // The switches of the keys in a script are read by the run, not run: the first
    // statement after them is the one compiled here.
    const std::vector<bool> switches = script_key_switches(statements);
    // Index of the first statement that is not a key switch; with all switches or no statements it
    // equals the size. Example: switches [true, true, false] give 2.
    const qsizetype first = std::find(switches.begin(), switches.end(), false) - switches.begin();
    // Falls back to the first statement when all are switches, and to the whole text when
    // splitting found none.
    const QString statement = first < statements.size() ? statements[first] : statements.isEmpty() ? text : statements.first();
    // Commands the run refuses are refused here too, before anything is compiled: SQLite
    // applies a PRAGMA setting already while compiling it.
    try {
        validate_sql_file_commands(statement);
    } catch (const DatabaseError& e) {
        // In a script the refusal names the statement and its line, as the dry run's do.
        const QString raw = get_sql();
        // Split again from the untrimmed text, so the named line counts from the editor's first
        // line.
        const QString refusal = first < statements.size() && _checked_several
                                    ? script_statement_place(raw, split_sql_statements(raw), first) + QStringLiteral(": ")
                                          + e.message()
                                    : e.message();
        _show_syntax_bar(QStringLiteral("error"), QStringLiteral("  ✗  ") + refusal, refusal);
        _set_script_availability(false, refusal);
        return;
    }
    try {
        // Placeholder parameters let statements with parameters compile; EXPLAIN only compiles, it
        // does not run the statement.
        const Params params = sql_detail::_explain_dummy_params(statement);
        const QString explain = sql_detail::_sql_keyword(statement) == QLatin1String("EXPLAIN")
                                    ? statement
                                    : QStringLiteral("EXPLAIN ") + statement;
        Cursor cursor = _db.execute(explain, params);
        // The cursor is closed at once; only whether compiling succeeded matters.
        cursor.close();
    } catch (const DatabaseError& e) {
        _show_check_failure(e.message(), sql_detail::_statement_kind(statement));
        return;
    }

    // Shown before the dry run ends; its report may later replace this bar.
    _show_syntax_bar(QStringLiteral("ok"), QStringLiteral("  ✓  SQL syntaktisch korrekt"), QString());
    if (!script_error.isEmpty()) {
        _set_script_availability(false, script_error);
    } else if (statements.isEmpty()) {
        _set_script_availability(
            false, QStringLiteral("Das Skript enthält keine vollständige, mit Semikolon abgeschlossene Anweisung."));
    } else {
        // The dry run may copy the database (or its structure); it runs on a worker and reports back.
        _set_script_availability(false, QStringLiteral("Skript wird noch geprüft."));
        // The script button stays disabled until the dry run reports back.
        _start_dry_run(get_sql());  // untrimmed: its lines are the editor's
    }
}

void SqlEditorView::_show_check_failure(const QString& message, StatementKind kind, const QString& place)
{
    // A message carrying both phrases is a limitation notice, shown as information rather than as
    // an error.
    if (message.contains(QLatin1String("Syntaxcheck bei")) && message.contains(QStringLiteral("eingeschränkt"))) {
        _show_syntax_bar(QStringLiteral("info"), QStringLiteral("  i  Syntaxcheck bei parametrisierten Abfragen eingeschränkt"),
                         message);
        _set_script_availability(false, message);
        return;
    }
    const ErrorExplanation explained = explain_db_error(message, std::nullopt, std::nullopt, std::nullopt, kind);
    // What no explanation fits (the refusals of the script gate and of the guards, in the
    // program's own words) says itself, without a tip about typing errors.
    const QString reason = explained.known ? explained.short_text : message.section(u'\n', 0, 0);
    const QString short_text = place.isEmpty() ? reason : place + QStringLiteral(": ") + reason;
    _show_syntax_bar(QStringLiteral("error"), QStringLiteral("  ✗  ") + short_text, explained.known ? explained.detail : message);
    _set_script_availability(false, QStringLiteral("Skript enthält einen Fehler: ") + short_text);
}

void SqlEditorView::_start_dry_run(const QString& text)
{
    // Captured now; _on_dry_run_finished compares it with the counter when the report arrives.
    const quint64 generation = _syntax_generation;
    // Only one dry run runs at a time; a newer request replaces any earlier waiting one and starts
    // when the stopped run reports.
    if (_dry_run_running) {
        // Runs once the stopped one has reported back.
        _dry_run->stop();
        _dry_run_waiting = std::pair{generation, text};
        return;
    }
    if (_db.in_progress_handler()) {
        // Like the syntax check, a dry run waits until the running statement is done.
        _syntax_timer->start();  // a statement is running: check after it
        return;
    }
    ScriptSnapshot snapshot;
    try {
        snapshot = _db.script_snapshot();  // cheap: names and the file, nothing read yet
    } catch (const std::exception& e) {
        _set_script_availability(false, error_text(e));
        return;
    }
    // Set before the job starts, so a check that follows stops and queues instead of starting a
    // second run.
    _dry_run_running = true;
    // The view joins this thread before it goes; a report that comes after is dropped
    // with the view.
    _dry_run = std::make_unique<BackgroundJob>(
        [self = QPointer<SqlEditorView>(this), generation, text, snapshot = std::move(snapshot)](
            const StopFlag& stop) mutable {
            sql_detail::DryRunResult result;
            result.generation = generation;
            try {
                const DryRunReport report =
                    dry_run_script_report(text, std::move(snapshot), DRY_RUN_FULL_COPY_LIMIT, &stop);
                result.statements = int(report.statements.size());
                result.rows_unchecked = report.copy == DryRunCopy::Structure;
                result.stopped = report.stopped;
                // ok is set only when the report returned; a ScriptFailure adds the place and the
                // 1-based failing statement, any other error only its text.
                result.ok = true;
            } catch (const ScriptFailure& e) {
                result.message = e.message();
                result.place = e.place();
                result.failed_statement = e.statement();
            } catch (const std::exception& e) {
                result.message = error_text(e);
            }
            // Also after a stop: a check that waits for this one starts then.
            QMetaObject::invokeMethod(
                self.data(),
                [self, result] {
                    if (self) self->_on_dry_run_finished(result);
                },
                Qt::QueuedConnection);
        });
}

void SqlEditorView::_on_dry_run_finished(const sql_detail::DryRunResult& result)
{
    // Cleared before anything else, so a waiting run started here is not queued again.
    _dry_run_running = false;
    if (_dry_run_waiting) {
        auto [generation, text] = std::move(*_dry_run_waiting);
        _dry_run_waiting.reset();
        // A waiting run starts only if no edit or check has happened since it was queued;
        // otherwise it is dropped.
        if (generation == _syntax_generation) {
            _start_dry_run(text);
            return;
        }
    }
    // Results of an older text are dropped, including those of a stopped run.
    if (result.generation != _syntax_generation) return;  // the text changed meanwhile
    if (result.ok) {
        QString reason = QStringLiteral("Gesamtes Skript mit %1 Anweisung(en) ausführen (Strg+Shift+Enter)")
                             .arg(result.statements);
        // A stopped run still counts as passing: the checked part is fine, and the bar switches to
        // an information notice.
        if (!result.stopped.isEmpty()) {
            reason += u'\n' + result.stopped + u'.';
            if (result.rows_unchecked) reason += ROWS_UNCHECKED_REASON;
            _show_syntax_bar(QStringLiteral("info"), QStringLiteral("  i  ") + result.stopped, stopped_detail());
        } else if (result.rows_unchecked) {
            reason += ROWS_UNCHECKED_REASON;
            _show_syntax_bar(QStringLiteral("ok"), QStringLiteral("  ✓  SQL syntaktisch korrekt") + ROWS_UNCHECKED_BAR,
                             ROWS_UNCHECKED_DETAIL);
        }
        _set_script_availability(true, reason);
        return;
    }
    _set_script_availability(false, result.message);
    const QString text = get_sql().trimmed();
    // Texts with parameters and security refusals only disable the button; the syntax bar is left
    // as it is.
    if (contains_sql_parameter(text) || result.message.contains(QStringLiteral("aus Sicherheitsgründen nicht"))) return;
    // The failure names the statement it comes from, whose kind explains it.
    const int failed = result.failed_statement;
    StatementKind kind = StatementKind::Unknown;
    try {
        const QStringList statements = split_sql_statements(text);
        // failed_statement is 1-based: 3 picks statements[2]; 0 or an out-of-range number takes
        // the kind of the whole script.
        kind = failed > 0 && failed <= statements.size() ? sql_detail::_statement_kind(statements[failed - 1])
                                                         : sql_detail::_script_statement_kind(statements);
    } catch (const ValueError&) {
        // an unfinished text explains itself without a kind
    }
    _show_check_failure(result.message, kind, result.place);
}

// ---- clearing, splitter ----

void SqlEditorView::_editor_clear()
{
    if (_editor->document()->isEmpty()) return;
    // An empty editor clears without asking; the question defaults to No.
    if (dialog_seam::ask_yes_no(this, QStringLiteral("Editor leeren"), QStringLiteral("Den gesamten Editor-Inhalt löschen?"),
                                dialog_seam::Answer::No, QMessageBox::Question, 480))
        _editor->clear();
}

void SqlEditorView::_apply_splitter_sizes()
{
    const int chart = _output_tabs->indexOf(_chart_panel);
    // With the chart tab current and visible, the output side gets 700 of 1000 parts; otherwise
    // both sides are even.
    if (_output_tabs->currentIndex() == chart && _output_tabs->isTabVisible(chart))
        _splitter->setSizes({300, 700});
    else
        _splitter->setSizes({500, 500});
}

// ---- Python tab ----

void SqlEditorView::_update_python_code(const std::optional<QString>& sql)
{
    // Stopping the timer keeps a pending regeneration from repeating this work.
    if (_python_timer) _python_timer->stop();
    // Can be called before the Python panel exists, in which case nothing is shown.
    if (!_python_code) return;
    const QString text = sql ? sql->trimmed() : get_sql().trimmed();
    // The example names the database file only while one is open.
    _python_code->setPlainText(sql_detail::_python_code_for_sql(text, _db.is_open() ? _db.filepath() : QString()));
    _python_code->moveCursor(QTextCursor::Start);
}

void SqlEditorView::_set_python_tab_visible(bool visible, bool announce)
{
    // Before the tabs exist, only the wanted state is remembered.
    if (!_python_panel || !_output_tabs) {
        _python_tab_visible = visible;
        return;
    }
    const int tab = _output_tabs->indexOf(_python_panel);
    // A tab that cannot be found forces the state to hidden.
    if (tab < 0) {
        _python_tab_visible = false;
        return;
    }
    _python_tab_visible = visible;
    const bool was_current = _output_tabs->currentIndex() == tab;
    _output_tabs->setTabVisible(tab, visible);
    if (visible) {
        _update_python_code();
        _output_tabs->setCurrentIndex(tab);
        if (announce) _lbl_status->setText(QStringLiteral("Python-Tab eingeblendet."));
    } else {
        // Hiding the current tab moves to the results tab instead of leaving a hidden tab current.
        if (was_current) _output_tabs->setCurrentWidget(_result_panel);
        if (announce) _lbl_status->setText(QStringLiteral("Python-Tab ausgeblendet."));
    }
}

void SqlEditorView::_toggle_python_tab()
{
    _set_python_tab_visible(!_python_tab_visible, true);
}

void SqlEditorView::_copy_python_code()
{
    // A pending debounced regeneration runs first, so the clipboard gets the example for the
    // current text.
    if (_python_timer->isActive()) _update_python_code();
    QGuiApplication::clipboard()->setText(_python_code->toPlainText());
    _lbl_status->setText(QStringLiteral("Python-Code in die Zwischenablage kopiert."));
}

// ---- course snippets ----

void SqlEditorView::_on_insert_sql_snippet()
{
    // The catalog is loaded anew on each use, so files added or changed since then are found.
    const SqlSnippetCatalog catalog = load_sql_snippet_catalog();
    if (catalog.files.isEmpty()) {
        QStringList dirs;
        for (const QString& dir : sql_snippet_search_dirs()) dirs << QDir::toNativeSeparators(dir);
        dialog_seam::warning(this, QStringLiteral("Keine SQL-Bausteine gefunden"),
                             QStringLiteral("Es wurden keine Dateien nach dem Muster SQL_Beispiel*.txt gefunden.\n\n"
                                            "Suchpfade:\n") +
                                 dirs.join(u'\n'));
        return;
    }
    const std::optional<QString> entry = dialog_seam::get_text(this, QStringLiteral("SQL-Baustein einfügen"),
                                                               QStringLiteral("Code des Bausteins (z. B. T2L8-12):"));
    if (!entry) return;
    // The lookup works on the typed code as entered; the not-found message shows it trimmed and
    // lists the loaded files.
    const std::optional<SqlSnippet> snippet = catalog.find(*entry);
    if (!snippet) {
        QStringList names;
        for (const QString& file : catalog.files) names << QFileInfo(file).fileName();
        dialog_seam::warning(this, QStringLiteral("SQL-Baustein nicht gefunden"),
                             QStringLiteral("Der Baustein '%1' wurde nicht gefunden.\n\nGeladene Dateien:\n")
                                     .arg(entry->trimmed()) +
                                 names.join(u'\n'));
        return;
    }
    if (!_confirm_sql_snippet_replace(*snippet)) return;

    // One edit of the document, so that it can be undone and makes the view dirty.
    QTextCursor cursor(_editor->document());
    // Replacing the selected whole document is one undoable edit, and it fires contentsChange,
    // which starts the check and marks the view dirty.
    cursor.select(QTextCursor::Document);
    cursor.insertText(snippet->sql);
    const QString file = QFileInfo(snippet->source_file).fileName();
    _lbl_status->setText(QStringLiteral("SQL-Baustein %1 aus %2 eingefügt.").arg(snippet->code, file));
    emit status_message(QStringLiteral("SQL-Baustein %1 eingefügt.").arg(snippet->code));
}

bool SqlEditorView::_confirm_sql_snippet_replace(const SqlSnippet& snippet)
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("sql_snippet_dialog"));
    dialog.setWindowTitle(QStringLiteral("SQL-Baustein einfügen"));
    auto* column = new QVBoxLayout(&dialog);
    auto* question = new QLabel(QStringLiteral("Soll der bestehende Code durch %1 ersetzt werden?").arg(snippet.code), &dialog);
    question->setWordWrap(true);
    // Plain text, so a snippet code, title or file name is never read as rich text.
    question->setTextFormat(Qt::PlainText);
    column->addWidget(question);
    auto* source = new QLabel(QStringLiteral("%1\nQuelle: %2").arg(snippet.title, QFileInfo(snippet.source_file).fileName()),
                              &dialog);
    source->setObjectName(QStringLiteral("sql_snippet_source"));
    source->setWordWrap(true);
    source->setTextFormat(Qt::PlainText);
    source->setStyleSheet(QStringLiteral("color: #607D8B;"));
    column->addWidget(source);
    auto* sql = new QPlainTextEdit(snippet.sql, &dialog);
    sql->setObjectName(QStringLiteral("sql_snippet_sql"));
    sql->setReadOnly(true);
    sql->setFont(normalized_font(QFont(QStringLiteral("Consolas"), 10)));
    sql->setMinimumSize(640, 320);
    // The stretch factor gives the SQL preview any extra height of the dialog.
    column->addWidget(sql, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    column->addWidget(buttons);
    // Only OK confirms; Cancel or closing the dialog keeps the current code.
    return dialog_seam::exec(&dialog) == QDialog::Accepted;
}
