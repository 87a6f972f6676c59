#include <QApplication>
#include <QCheckBox>
#include <QScopeGuard>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <utility>

#include "database/backup.h"
#include "database/connection_safety.h"
#include "database/dry_run.h"
#include "database/error_explainer.h"
#include "database/errors.h"
#include "database/sql_utils.h"
#include "common/logging.h"
#include "common/number_display.h"
#include "common/text_cut.h"
#include "database/schema.h"
#include "database/sql_vocabulary.h"
#include "ui/common/busy_cursor.h"
#include "ui/common/dialog_seam.h"
#include "query/qbe_sql.h"
#include "ui/sql_editor/sql_editor.h"
#include "ui/sql_editor/sql_script_log.h"
#include "ui/sql_editor/sql_widgets.h"

using namespace sql_detail;

namespace {

const Logger log_execution(QStringLiteral("kalvento.ui.sql_execution"));

constexpr int PREVIEW_LIMIT = 50;
constexpr int STATUS_MESSAGE_CHARS = 80;

QString title_by_keyword(const QString& keyword)
{
    static const std::vector<std::pair<QString, QString>> titles = {
        {"INSERT", "Datensätze einfügen"},     {"UPDATE", "Datensätze ändern"},
        {"DELETE", "Datensätze löschen"},      {"REPLACE", "Datensätze ersetzen"},
        {"CREATE", "Datenbankobjekt anlegen"}, {"ALTER", "Struktur ändern"},
        {"DROP", "Datenbankobjekt löschen"},
    };
    for (const auto& [key, title] : titles)
        if (key == keyword) return title;
    return QStringLiteral("SQL-Anweisung ausführen");
}

double elapsed_ms(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

QString noun(qsizetype n)
{
    return n == 1 ? QStringLiteral("Zeile") : QStringLiteral("Zeilen");
}

// The statement without leading filler, upper case, white-space runs as one blank.
QString normalized_head(const QString& sql)
{
    return _strip_sql_comments_prefix(sql).toUpper().simplified();
}

QString capitalized(const QString& word)
{
    return word.left(1).toUpper() + word.mid(1).toLower();
}

// A failure's text; one that came while rows were read carries SQLite's own words and
// gets the connection's German form, as a failure of the statement's start has.
QString text_of(const std::exception& e)
{
    const auto* sqlite = dynamic_cast<const SqliteError*>(&e);
    if (sqlite && !dynamic_cast<const CancelledError*>(&e))
        return DatabaseManager::error_message(sqlite->code(), sqlite->message());
    return error_text(e);
}

// The start of a message for the one-line status: its lines joined by blanks ("German
// text (Original: …)").
QString status_part(const QString& message)
{
    return first_code_points(QString(message).replace(u'\n', u' '), STATUS_MESSAGE_CHARS);
}

// While a statement of the editor runs on the GUI thread: the wait cursor, the window kept
// painted by the statement's progress handler, user input dropped (it would act on a run
// that is not finished) and Escape as the request to stop the statement.
class RunWatch {
public:
    explicit RunWatch(QLabel* status) : _status(status) { _clock.start(); }
    RunWatch(const RunWatch&) = delete;
    RunWatch& operator=(const RunWatch&) = delete;

    ProgressHandler handler()
    {
        return [this] {
            if (!_announced && _clock.elapsed() >= ANNOUNCE_AFTER_MS) {
                _announced = true;
                if (_status) _status->setText(_status->text() + QStringLiteral("  |  Esc bricht ab"));
            }
            QCoreApplication::processEvents();
            return !_input.stop_requested();
        };
    }

private:
    // The hint to Escape appears once a run takes noticeably long.
    static constexpr int ANNOUNCE_AFTER_MS = 500;
    BusyCursor _busy;  // also keeps the window from being closed meanwhile
    QPointer<QLabel> _status;
    QElapsedTimer _clock;
    bool _announced = false;
    RunInput _input;
};

// The German text of a failure for the error grid's first row and the status line, fitting
// what the statement did: the connection's German text, unless the explanation for the
// statement's kind tells it otherwise (a DELETE that a foreign key blocks: the row is still
// referenced); SQLite's own message alone only where no German text exists.
QString german_message(const QString& message, StatementKind kind)
{
    static const QString original = QStringLiteral("(Original: ");
    const ErrorExplanation explained = explain_db_error(message, std::nullopt, std::nullopt, std::nullopt, kind);
    if (!explained.known) return message;
    const qsizetype at = message.indexOf(original);
    const bool translated = at > 0 && message.endsWith(u')');
    if (translated) {
        if (kind == StatementKind::Unknown || explain_db_error(message).short_text == explained.short_text) return message;
        const qsizetype begin = at + original.size();
        return explained.short_text + u'\n' + original + message.mid(begin, message.size() - 1 - begin) + u')';
    }
    // The program's own German texts (a cancelled run) stay as they are.
    if (message.startsWith(QLatin1String("Abgebrochen"))) return message;
    return explained.short_text + u'\n' + original + message + u')';
}

// Throws the German refusal of a statement that would change a database that can only be
// read, before any prompt, question or backup: SQLite's own plan decides, so that what the
// file does not hold (a temporary table) may still be written. A text that does not
// compile is the run's to show.
void refuse_write_to_read_only(DatabaseManager& db, const QString& sql)
{
    if (!db.is_read_only() || !writing_keywords().contains(_sql_action_keyword(sql))) return;
    bool writes_file = false;
    try {
        // Transaction on database 0 (main) with a write flag in p2.
        Cursor plan = db.execute(QStringLiteral("EXPLAIN ") + sql, _explain_dummy_params(sql));
        while (!writes_file) {
            const std::optional<Row> step = plan.fetchone();
            if (!step) break;
            writes_file = (*step)[1].to_text() == QLatin1String("Transaction") && (*step)[2].to_int() == 0
                          && (*step)[3].to_int() != 0;
        }
    } catch (const DatabaseError&) {
        return;
    }
    if (writes_file)
        throw DatabaseError(QStringLiteral(
            "Die Datenbank ist schreibgeschützt (nur zum Lesen geöffnet): Diese Anweisung würde sie ändern und wurde "
            "nicht ausgeführt.\nZum Bearbeiten mit „Speichern unter…“ eine Kopie in einem beschreibbaren Ordner anlegen."));
}

// Ends the write lock taken for a statement's backup, with what the statement left of it.
void rollback_run_lock(DatabaseManager& db)
{
    try {
        db.rollback();
    } catch (const std::exception& e) {
        log_execution.error(QStringLiteral("Rollback nach fehlgeschlagener Anweisung: %1").arg(text_of(e)));
    }
}

bool is_cancel(const std::exception& e)
{
    return dynamic_cast<const CancelledError*>(&e) != nullptr;
}

// The rich text at the top of a confirmation.
QString confirmation_text(const QString& keyword, std::optional<qint64> affected_count, bool has_preview,
                          bool has_where, const QStringList& dependents)
{
    QStringList lines = {QStringLiteral("<b>%1</b>").arg(title_by_keyword(keyword))};
    if (affected_count)
        lines.append(*affected_count == 1 ? QStringLiteral("1 Datensatz ist betroffen.")
                                          : QStringLiteral("%1 Datensätze sind betroffen.").arg(*affected_count));
    else if (STRUCTURE_KEYWORDS.contains(keyword))
        lines.append(QStringLiteral("Diese Anweisung verändert die Datenbankstruktur."));
    else
        lines.append(QStringLiteral("Diese Anweisung verändert Daten oder Datenbankobjekte."));
    if (PREVIEW_ACTION_KEYWORDS.contains(keyword) && has_preview && !has_where)
        lines.append(QStringLiteral("<b>Achtung:</b> Die Anweisung enthält keine WHERE-Bedingung."));
    if (!dependents.isEmpty()) lines.append(qbe_detail::_dependents_warning(dependents, keyword == QLatin1String("UPDATE")));
    if (keyword == QLatin1String("REPLACE"))
        lines.append(QStringLiteral("REPLACE kann vorhandene Zeilen löschen und neu einfügen."));
    lines.append(QStringLiteral("Die Aktion wird erst nach deiner Bestätigung ausgeführt."));
    return lines.join(QStringLiteral("<br>"));
}

}  // namespace

// ---- single run ----

void SqlEditorView::_on_run()
{
    const QString sql = _get_active_sql();
    // Comments alone are no statement either.
    if (leading_filler_length(sql) == sql.size()) return;
    _update_python_code(sql);
    _clear_script_step_tabs();
    _set_script_log_visible(false);
    _close_result_cursor();
    _clear_chart_tab();
    emit run_starting();

    const std::optional<Params> params = _params_for_run(sql);
    if (!params) return;

    _output_tabs->setCurrentWidget(_result_panel);
    _lbl_status->setText(QStringLiteral("Wird ausgeführt ..."));
    _lbl_result_title->setText(QStringLiteral("Ergebnisse"));
    _fill_result_table({}, {});
    _last_columns.clear();
    _last_rows = std::make_shared<ResultRowStore>();
    _set_result_actions_enabled(false);

    _run_kind = _statement_kind(sql);
    QElapsedTimer timer;
    timer.start();
    size_t loaded = 0;
    QStringList columns;
    double elapsed = 0;
    // A locked database makes SQLite wait for its busy timeout; a long statement keeps the
    // window painted and stops on Escape.
    RunWatch watch(_lbl_status);
    // The write lock taken before a backup is the statement's own transaction.
    const bool holds_lock = std::exchange(_run_holds_lock, false);
    try {
        const ProgressWatch progress = _db.watch_progress(watch.handler());
        const bool was_pending = _db.in_transaction() && !holds_lock;
        Cursor cursor = _db.execute(sql, *params);
        columns = cursor.columns();
        if (!columns.isEmpty()) {
            _result_commits = !was_pending && _db.in_transaction();
            _result_cursor = std::make_unique<Cursor>(std::move(cursor));
            _last_columns = columns;
            _last_rows = std::make_shared<ResultRowStore>(int(columns.size()));
            loaded = _fetch_result_page();
        }
        elapsed = elapsed_ms(timer);
    } catch (const std::exception& e) {
        _close_result_cursor();
        if (holds_lock) {
            rollback_run_lock(_db);
            // Stopped, SQLite rolled back the whole transaction; it held this statement's
            // change alone, not the earlier ones the stop's second line speaks of.
            if (is_cancel(e)) {
                _show_run_failure(CancelledError(text_of(e).section(u'\n', 0, 0)), elapsed_ms(timer));
                return;
            }
        }
        _show_run_failure(e, elapsed_ms(timer));
        return;
    }
    if (columns.isEmpty())
        _show_statement_done(sql, elapsed);
    else
        _show_loaded_result(loaded, elapsed);
}

std::optional<Params> SqlEditorView::_params_for_run(const QString& sql)
{
    try {
        validate_sql_file_commands(sql);
        _refuse_foreign_pending_change(sql);
        refuse_write_to_read_only(_db, sql);
    } catch (const DatabaseError& e) {
        _show_error_in_table(e.message());
        _lbl_result_title->setText(QStringLiteral("Ausführung blockiert"));
        _lbl_status->setText(QString(e.message()).replace(u'\n', u' '));
        return std::nullopt;
    }

    const auto values = _collect_query_params(sql);
    if (!values) return std::nullopt;
    Params params;
    if (!values->empty()) {
        std::vector<std::pair<QString, SqlValue>> named;
        for (const auto& [name, text] : *values) named.emplace_back(name, SqlValue(text));
        params = Params::named(std::move(named));
    }
    try {
        _refuse_guarded_statement(sql, params);
    } catch (const DatabaseError& e) {
        _show_error_in_table(e.message(), _statement_kind(sql));
        _lbl_result_title->setText(QStringLiteral("Ausführung blockiert"));
        _lbl_status->setText(QString(e.message()).replace(u'\n', u' '));
        return std::nullopt;
    }
    if (!_confirm_writing_statement(sql, params)) {
        _lbl_status->setText(QStringLiteral("Ausführung abgebrochen."));
        return std::nullopt;
    }
    return params;
}

void SqlEditorView::_show_run_failure(const std::exception& e, double elapsed)
{
    const QString message = german_message(text_of(e), _run_kind);
    _show_error_in_table(message, _run_kind);
    const bool cancelled = is_cancel(e);
    _lbl_result_title->setText(cancelled ? QStringLiteral("Abgebrochen") : QStringLiteral("Fehler"));
    _lbl_status->setText(QStringLiteral("%1 nach %2 ms  --  %3")
                             .arg(cancelled ? QStringLiteral("Abgebrochen") : QStringLiteral("Fehler"), display_ms(elapsed),
                                  status_part(message)));
}

void SqlEditorView::_show_loaded_result(size_t loaded, double elapsed)
{
    // A data-changing statement that returned all its rows is committed now.
    if (_result_commits && !_result_cursor) {
        _result_commits = false;
        if (!_commit_after_run(elapsed)) return;
    }
    if (loaded > 0) {
        _set_result_actions_enabled(true);
        _fill_result_table(_last_columns, _last_rows);
        _update_result_status(elapsed, int(loaded));
    } else {
        _fill_result_table(_last_columns, {});
        _lbl_result_title->setText(QStringLiteral("Ergebnisse  --  keine Zeilen"));
        _lbl_status->setText(QStringLiteral("0 Zeilen zurückgegeben  |  %1 ms").arg(display_ms(elapsed)));
    }
}

void SqlEditorView::_show_statement_done(const QString& sql, double elapsed)
{
    if (!_commit_after_run(elapsed)) return;
    _refresh_completions();
    const QString head = normalized_head(sql);
    const bool structure = std::any_of(DDL_PREFIXES.begin(), DDL_PREFIXES.end(),
                                       [&head](const QString& prefix) { return head.startsWith(prefix); });
    if (structure) {
        emit schema_changed(QString());
        _lbl_result_title->setText(QStringLiteral("Schema geändert"));
        _lbl_status->setText(QStringLiteral("%1 erfolgreich ausgeführt  |  %2 ms")
                                 .arg(capitalized(head.section(u' ', 0, 0)), display_ms(elapsed)));
    } else {
        _lbl_result_title->setText(QStringLiteral("Ergebnisse  --  keine Zeilen"));
        _lbl_status->setText(QStringLiteral("Abfrage erfolgreich ausgeführt  |  %1 ms").arg(display_ms(elapsed)));
    }
}

void SqlEditorView::_refuse_foreign_pending_change(const QString& sql)
{
    if (!_db.is_open() || !_db.in_transaction()) return;
    try {
        if (_db.is_read_only_statement(sql)) return;
    } catch (const DatabaseError&) {
        return;  // the run itself shows why the text does not prepare
    }
    throw DatabaseError(QStringLiteral(
        "Auf der Datenbank ist noch eine Änderung offen, die nicht zu dieser Anweisung gehört (etwa ein INSERT … "
        "RETURNING in einer anderen Registerkarte, dessen Zeilen noch geladen werden). Die Anweisung wurde nicht "
        "ausgeführt, damit sie diese Änderung weder mitspeichert noch verwirft."));
}

void SqlEditorView::_refuse_guarded_statement(const QString& sql, const Params& params)
{
    if (!writing_keywords().contains(_sql_action_keyword(sql))) return;
    if (const QString refusal = LearnerGuard::refusal_of_text(sql); !refusal.isEmpty()) throw DatabaseError(refusal);
    // As the live check compiles: EXPLAIN prepares the statement under the learner's guard
    // and runs none of it. Other failures to compile are the run's to show.
    try {
        Cursor cursor = _db.execute(QStringLiteral("EXPLAIN ") + sql, params);
        cursor.close();
    } catch (const DatabaseError& e) {
        // The guard is the connection's only authorizer: its refusals alone say this.
        if (e.message().endsWith(QLatin1String("(Original: not authorized)"))) throw;
    }
}

bool SqlEditorView::_commit_after_run(double elapsed)
{
    try {
        _db.commit();
        return true;
    } catch (const std::exception& e) {
        // A deferred check (a foreign key, say) fails only at COMMIT: the statement did
        // not succeed, and nothing of it may stay pending.
        const QString message = german_message(text_of(e), _run_kind);
        log_execution.error(QStringLiteral("Commit nach DML/DDL fehlgeschlagen.\n%1").arg(text_of(e)));
        try {
            _db.rollback();
        } catch (const std::exception& inner) {
            log_execution.error(QStringLiteral("Rollback nach fehlgeschlagenem Commit: %1").arg(text_of(inner)));
        }
        _last_columns.clear();
        _last_rows = std::make_shared<ResultRowStore>();
        _set_result_actions_enabled(false);
        _show_error_in_table(message, _run_kind);
        _lbl_result_title->setText(QStringLiteral("Fehler"));
        _lbl_status->setText(QStringLiteral("Fehler nach %1 ms  --  %2").arg(display_ms(elapsed), status_part(message)));
        return false;
    }
}

// ---- script run ----

void SqlEditorView::_on_run_script()
{
    _close_result_cursor();
    _clear_chart_tab();
    emit run_starting();
    if (!_script_ready) {
        _lbl_status->setText(_script_disabled_reason);
        return;
    }
    const QString text = get_sql().trimmed();
    _update_python_code(text);
    QStringList statements;
    try {
        statements = split_sql_statements(text);
    } catch (const ValueError& e) {
        _set_script_availability(false, e.message());
        _lbl_status->setText(e.message());
        return;
    }

    std::vector<std::optional<bool>> writes;
    try {
        writes = _db.writing_statements(statements);
    } catch (const DatabaseError&) {
        // judged by the words alone
    }
    const ScriptCounts counts = _script_counts(statements, writes);
    const QList<dialog_seam::ChoiceButton> buttons = {{QStringLiteral("Skript ausführen"), QMessageBox::AcceptRole, 150},
                                                      {QStringLiteral("Abbrechen"), QMessageBox::RejectRole, 130}};
    const QMessageBox::Icon icon = counts.writing > 0 || counts.dangerous > 0 ? QMessageBox::Warning : QMessageBox::Question;
    const int answer = dialog_seam::choose(this, icon, QStringLiteral("SQL-Skript ausführen"),
                                           QStringLiteral("Soll das gesamte SQL-Skript ausgeführt werden?"), buttons, 1, 1,
                                           560, false, _script_confirmation_details(counts));
    if (answer != 0) return;

    _lbl_status->setText(QStringLiteral("Skript wird ausgeführt ..."));
    _last_columns.clear();
    _last_rows = std::make_shared<ResultRowStore>();
    QElapsedTimer timer;
    timer.start();
    const std::optional<qint64> schema_before = _committed_schema_version();
    std::vector<ScriptLogEntry> log;
    try {
        RunWatch watch(_lbl_status);
        const ProgressWatch progress = _db.watch_progress(watch.handler());
        log = _db.run_script(get_sql());  // untrimmed: the lines in its failures are the editor's
    } catch (const DatabaseError& e) {
        // The status line has room for one line; it keeps the place of the failed statement,
        // which its log entry names.
        log = e.script_log();
        ScriptPlace failed;
        for (const ScriptLogEntry& entry : log)
            if (entry.status == ScriptStatus::Error && entry.kind == ScriptEntryKind::Statement)
                failed = split_script_place(entry.message);
        failed.rest = e.message();
        const StatementKind kind = failed.statement > 0 && failed.statement <= statements.size()
                                       ? sql_detail::_statement_kind(statements[failed.statement - 1])
                                       : _script_statement_kind(statements);
        QString message = first_code_points(german_message(failed.rest, kind).replace(u'\n', u' '), STATUS_MESSAGE_CHARS);
        if (!failed.place.isEmpty()) message = failed.place + QStringLiteral(": ") + message;
        _show_script_log(log);
        _add_script_step_tabs(log);
        _show_last_script_result(log);
        // A structure change that the script's own COMMIT made permanent before the
        // failure reaches the sidebar and the status bar too; one that was rolled back
        // leaves the version as it was.
        const std::optional<qint64> schema_after = _committed_schema_version();
        if (!schema_before || !schema_after || *schema_after != *schema_before) _refresh_after_script(log);
        _lbl_result_title->setText(is_cancel(e) ? QStringLiteral("Abgebrochen") : QStringLiteral("Fehler"));
        _lbl_status->setText(QStringLiteral("Skript abgebrochen nach %1 ms  --  %2")
                                 .arg(display_ms(elapsed_ms(timer)), message));
        _output_tabs->setCurrentWidget(_script_log_table);
        return;
    }
    _show_script_log(log);
    _add_script_step_tabs(log);
    _show_last_script_result(log);
    _refresh_after_script(log);
    // Rows that a script with the keys switched off left without their parent are named in the log.
    const bool orphans = std::any_of(log.begin(), log.end(), [](const ScriptLogEntry& entry) {
        return entry.kind == ScriptEntryKind::KeyCheck && entry.message.startsWith(QLatin1String("Warnung"));
    });
    _lbl_status->setText((orphans ? QStringLiteral("Skript ausgeführt – Warnung zu Fremdschlüsseln im Skriptprotokoll  |  %1 ms")
                                  : QStringLiteral("Skript erfolgreich ausgeführt  |  %1 ms"))
                             .arg(display_ms(elapsed_ms(timer))));
}

std::optional<qint64> SqlEditorView::_committed_schema_version()
{
    try {
        if (const std::optional<Row> row = _db.fetch_one_internal(QStringLiteral("PRAGMA schema_version")))
            return (*row)[0].to_int();
    } catch (const DatabaseError&) {
        // unknown: refresh as after a change
    }
    return std::nullopt;
}

// ---- parameters and confirmation ----

std::optional<std::vector<std::pair<QString, QString>>> SqlEditorView::_collect_query_params(const QString& sql)
{
    const auto parameters = _sql_parameters(sql);
    if (std::any_of(parameters.begin(), parameters.end(), [](const auto& p) { return p.first == QLatin1String("?"); })) {
        dialog_seam::warning(this, QStringLiteral("Positionsparameter nicht unterstützt"),
                             QStringLiteral("Der SQL-Editor unterstützt für die Eingabe nur benannte Parameter wie "
                                            ":Name, @Name oder $Name.\n\nBitte ersetze ? durch einen benannten Parameter."));
        _lbl_status->setText(QStringLiteral("Ausführung abgebrochen: Positionsparameter ?."));
        return std::nullopt;
    }
    std::vector<std::pair<QString, QString>> values;
    for (const QString& name : _named_sql_parameters(sql)) {
        // Named as first written: ":ort", "@ort" or "$ort".
        const auto first = std::find_if(parameters.begin(), parameters.end(),
                                        [&name](const auto& p) { return p.first != u'?' && p.second == name; });
        const QString prompt = QStringLiteral("Wert für  %1  :\n\nTipp: Mit LIKE und % als Wildcard suchen\n"
                                              "      z.\u00A0B.  H%  findet alle Einträge, die mit H beginnen")
                                   .arg(first->first + name);
        const std::optional<QString> answer = dialog_seam::get_text(this, QStringLiteral("Parameterwert eingeben"), prompt);
        if (!answer) {
            _lbl_status->setText(QStringLiteral("Ausführung abgebrochen."));
            return std::nullopt;
        }
        values.emplace_back(name, *answer);
    }
    return values;
}

bool SqlEditorView::_confirm_writing_statement(const QString& sql, const Params& params)
{
    const QString keyword = _sql_action_keyword(sql);
    if (!writing_keywords().contains(keyword)) return true;
    if (!PREVIEW_ACTION_KEYWORDS.contains(keyword)) return _show_sql_action_dialog(keyword, sql);

    const auto preview = _preview_sql_for_action(sql);
    if (!preview) return _show_sql_action_dialog(keyword, sql);
    PreviewRows rows;
    try {
        rows = _action_preview_rows(preview->first, params, PREVIEW_LIMIT);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Vorschau-Fehler"),
                              QStringLiteral("Konnte die betroffenen Datensätze nicht ermitteln:\n%1\n\n"
                                             "Die SQL-Anweisung wurde nicht ausgeführt.")
                                  .arg(german_message(text_of(e), StatementKind::Unknown)));
        return false;
    }
    if (rows.count == 0) {
        dialog_seam::information(this, QStringLiteral("Keine Datensätze"),
                                 QStringLiteral("Keine Datensätze betroffen – die Anweisung wird nicht ausgeführt."));
        return false;
    }
    return _show_sql_action_dialog(keyword, sql, preview->first, rows.count, rows.rows, rows.columns, preview->second,
                                   _dependent_tables_of(sql));
}

QStringList SqlEditorView::_dependent_tables_of(const QString& sql)
{
    const std::optional<ActionTarget> target = _action_target(sql);
    if (!target) return {};
    try {
        const SchemaMap schemas = SchemaReader(_db).get_all_schemas();
        // Names in the schema's spelling: SQL ignores the letter case of names.
        QString table = target->table;
        QStringList fields;
        for (const auto& [name, schema] : schemas) {
            if (!ascii_equals_ci(name, target->table)) continue;
            table = name;
            for (const ColumnInfo& column : schema.columns)
                for (const QString& assigned : target->assigned)
                    if (ascii_equals_ci(column.name, assigned)) fields << column.name;
            break;
        }
        const bool update = _sql_action_keyword(sql) == QLatin1String("UPDATE");
        return qbe_detail::_dependent_tables(table, schemas, update, fields);
    } catch (const std::exception& e) {
        log_execution.debug(QStringLiteral("Fremdschlüssel der Zieltabelle nicht lesbar: ") + text_of(e));
        return {};
    }
}

SqlEditorView::PreviewRows SqlEditorView::_action_preview_rows(const QString& preview_sql, const Params& params,
                                                               int limit)
{
    const QString base = _sql_without_final_semicolon(preview_sql);
    PreviewRows result;
    const std::optional<Row> count =
        _db.fetch_one(QStringLiteral("SELECT COUNT(*) AS __kalvento_count FROM (") + base + u')', params);
    result.count = count ? (*count)[QStringLiteral("__kalvento_count")].to_int() : 0;
    const std::vector<Row> rows = _db.fetch_all(QStringLiteral("SELECT * FROM (") + base + QStringLiteral(") LIMIT ") + QString::number(limit), params);
    for (const Row& row : rows) result.rows.push_back(row.values());
    if (!rows.empty()) result.columns = rows.front().columns();
    return result;
}

namespace {

// The rows that the statement would change, with a note when they are more than shown; or,
// for an UPDATE or DELETE without a reliable preview, why it is not offered to run.
void add_action_preview(QDialog& dialog, QVBoxLayout* column, bool preview_kind, std::optional<qint64> affected_count,
                        const std::optional<ResultRows>& preview_rows, const std::optional<QStringList>& preview_columns)
{
    if (preview_columns && !preview_columns->isEmpty() && preview_rows) {
        QTableWidget* table = _create_readonly_result_table(*preview_columns, *preview_rows, &dialog);
        table->setObjectName(QStringLiteral("sql_action_preview"));
        column->addWidget(table, 1);
        const qint64 shown = qint64(preview_rows->size());
        if (affected_count && *affected_count > shown) {
            auto* note = new QLabel(
                QStringLiteral("Vorschau auf %1 von %2 betroffenen Datensätzen begrenzt.").arg(shown).arg(*affected_count),
                &dialog);
            note->setObjectName(QStringLiteral("sql_action_limit_note"));
            note->setWordWrap(true);
            column->addWidget(note);
        }
    } else if (preview_kind) {
        auto* note = new QLabel(QStringLiteral("Für diese freie SQL-Form konnte Kalvento keine zuverlässige Vorschau "
                                               "ableiten. Die Ausführung wird deshalb nicht freigegeben."),
                                &dialog);
        note->setObjectName(QStringLiteral("sql_action_no_preview"));
        note->setWordWrap(true);
        note->setStyleSheet(QStringLiteral("color: #B71C1C;"));
        column->addWidget(note);
    }
}

// The statement and the preview's SELECT, read-only.
void add_action_sql(QDialog& dialog, QVBoxLayout* column, const QString& sql, const QString& preview_sql)
{
    auto* text = new QPlainTextEdit(&dialog);
    text->setObjectName(QStringLiteral("sql_action_sql"));
    text->setReadOnly(true);
    text->setFont(QFont(QStringLiteral("Courier New"), 9));
    text->setFixedHeight(105);
    QString shown_sql = sql.trimmed();
    if (!preview_sql.isEmpty()) shown_sql += QStringLiteral("\n\n-- Vorschau:\n") + preview_sql.trimmed();
    text->setPlainText(shown_sql);
    column->addWidget(text);
}

}  // namespace

bool SqlEditorView::_show_sql_action_dialog(const QString& keyword, const QString& sql, const QString& preview_sql,
                                            std::optional<qint64> affected_count,
                                            const std::optional<ResultRows>& preview_rows,
                                            const std::optional<QStringList>& preview_columns, bool has_where,
                                            const QStringList& dependents)
{
    const QString title = title_by_keyword(keyword);
    const bool preview_kind = PREVIEW_ACTION_KEYWORDS.contains(keyword);
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("sql_action_dialog"));
    dialog.setWindowTitle(title + QStringLiteral(" bestätigen"));
    dialog.setMinimumSize(680, 360);
    auto* column = new QVBoxLayout(&dialog);

    auto* intro =
        new QLabel(confirmation_text(keyword, affected_count, !preview_sql.isEmpty(), has_where, dependents), &dialog);
    intro->setObjectName(QStringLiteral("sql_action_text"));
    intro->setTextFormat(Qt::RichText);
    intro->setWordWrap(true);
    column->addWidget(intro);
    add_action_preview(dialog, column, preview_kind, affected_count, preview_rows, preview_columns);
    add_action_sql(dialog, column, sql, preview_sql);

    auto* backup = new QCheckBox(QStringLiteral("Vorher Backup anlegen"), &dialog);
    backup->setObjectName(QStringLiteral("sql_action_backup"));
    backup->setToolTip(QStringLiteral("Legt vor der Ausführung eine .bak-Kopie im Ordner der Datenbank an."));
    column->addWidget(backup);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), &dialog);
    cancel->setObjectName(QStringLiteral("sql_action_cancel"));
    cancel->setMinimumWidth(130);
    cancel->setDefault(true);
    cancel->setAutoDefault(true);
    auto* run = new QPushButton(title + QStringLiteral(" ausführen"), &dialog);
    run->setObjectName(QStringLiteral("sql_action_run"));
    run->setMinimumWidth(180);
    run->setAutoDefault(false);
    if (preview_kind && !affected_count) {
        run->setEnabled(false);
        run->setToolTip(QStringLiteral("Ohne zuverlässige Vorschau wird diese Anweisung nicht ausgeführt."));
    }
    buttons->addWidget(cancel);
    buttons->addWidget(run);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    connect(run, &QPushButton::clicked, &dialog, &QDialog::accept);
    cancel->setFocus();

    if (dialog_seam::exec(&dialog) != QDialog::Accepted) return false;
    // A run button that could not be pressed cannot have accepted the dialog.
    if (!run->isEnabled()) return false;
    return !backup->isChecked() || _backup_before_run();
}

bool SqlEditorView::_backup_before_run()
{
    QString path;
    try {
        path = _create_optional_sql_backup();
    } catch (const std::exception& e) {
        if (std::exchange(_run_holds_lock, false)) rollback_run_lock(_db);
        dialog_seam::critical(this, QStringLiteral("Backup fehlgeschlagen"),
                              QStringLiteral("Die SQL-Anweisung wurde nicht ausgeführt.\n\n") + text_of(e));
        return false;
    }
    emit status_message(QStringLiteral("Backup angelegt: ") + QFileInfo(path).fileName());
    return true;
}

QString SqlEditorView::_create_optional_sql_backup()
{
    if (!_db.is_open() || !_db.path() || !_db.raw_connection())
        throw DatabaseError(QStringLiteral("Backup nicht möglich: keine geöffnete Datenbankdatei."));
    // The write lock first (Escape ends a wait for another program's lock): no backup is
    // written for a write that would not get it, and the state copied is the one written.
    // The run that follows goes on in this transaction.
    if (!_db.in_transaction()) {
        const WatchedWrite watched(_db, this, QStringLiteral("Anweisung wartet auf die Datenbank"));
        _db.execute_internal(QStringLiteral("BEGIN IMMEDIATE"));
        _run_holds_lock = true;
    }
    // A connection of its own reads the state the lock holds: a copy through this one
    // would end the transaction.
    BusyCursor busy;
    DatabaseManager reader;
    reader.open_read_only(_db.filepath());
    return write_backup(reader, busy.pulse());
}

// ---- paging ----

size_t SqlEditorView::_fetch_result_page()
{
    if (!_result_cursor) {
        _result_has_more = false;
        return 0;
    }
    // Straight from the statement into the loaded rows' columns; a failure takes back
    // the rows of the page read before it.
    const size_t before = _last_rows->size();
    size_t loaded = 0;
    bool more = false;
    try {
        loaded = _last_rows->append_from(*_result_cursor, SQL_RESULT_ROW_LIMIT);
        // A result that holds the store's byte limit ends there (full_note() says so).
        more = !_last_rows->full() && loaded == size_t(SQL_RESULT_ROW_LIMIT) && _result_cursor->has_next();
    } catch (...) {
        _last_rows->truncate(before);
        throw;
    }
    if (more) {
        _result_has_more = true;
        _btn_load_more->setEnabled(true);
        _btn_load_more->show();
    } else {
        // The end of the result: the statement is done. A pending write of it is
        // committed by the caller, which can still report a failure.
        _result_cursor.reset();
        _result_has_more = false;
        _btn_load_more->setEnabled(false);
        _btn_load_more->hide();
    }
    return loaded;
}

void SqlEditorView::_close_result_cursor()
{
    std::unique_ptr<Cursor> cursor = std::move(_result_cursor);
    _result_has_more = false;
    if (_btn_load_more) {
        _btn_load_more->setEnabled(false);
        _btn_load_more->hide();
    }
    if (cursor) {
        try {
            cursor->close();
        } catch (const std::exception& e) {
            log_execution.debug(QStringLiteral("SQL-Ergebnis-Cursor konnte nicht geschlossen werden. %1").arg(text_of(e)));
        }
    }
    if (_result_commits) {
        _result_commits = false;
        _commit_after_run(0);
    }
}

void SqlEditorView::_on_load_more_results()
{
    if (!_result_cursor) {
        _close_result_cursor();
        _lbl_status->setText(QStringLiteral("Keine weiteren Ergebniszeilen vorhanden."));
        return;
    }
    _clear_chart_tab();
    const QString label = QStringLiteral("Weitere %1 laden").arg(SQL_RESULT_ROW_LIMIT);
    _btn_load_more->setEnabled(false);
    _btn_load_more->setText(QStringLiteral("Lade ..."));
    QElapsedTimer timer;
    timer.start();
    size_t loaded = 0;
    try {
        RunWatch watch(_lbl_status);
        const ProgressWatch progress = _db.watch_progress(watch.handler());
        loaded = _fetch_result_page();
    } catch (const std::exception& e) {
        _close_result_cursor();
        _lbl_status->setText(QStringLiteral("Nachladen fehlgeschlagen: ") + german_message(text_of(e), _run_kind));
        _btn_load_more->setText(label);
        log_execution.error(QStringLiteral("SQL-Ergebnis konnte nicht nachgeladen werden.\n%1").arg(text_of(e)));
        return;
    }
    const double elapsed = elapsed_ms(timer);
    _btn_load_more->setText(label);
    if (_result_commits && !_result_cursor) {
        _result_commits = false;
        if (!_commit_after_run(elapsed)) return;
    }
    if (loaded == 0) {
        _lbl_status->setText(QStringLiteral("Keine weiteren Ergebniszeilen vorhanden."));
        return;
    }
    // The grid shows the loaded rows' store, which the new rows went into.
    if (_result_model->store() != _last_rows)
        _fill_result_table(_last_columns, _last_rows);
    else
        _result_model->show_appended_rows();
    _set_result_actions_enabled(true);
    _update_result_status(elapsed, int(loaded));
}

// ---- result texts and the error grid ----

void SqlEditorView::_set_result_actions_enabled(bool enabled)
{
    _btn_csv->setEnabled(enabled);
    _btn_xlsx->setEnabled(enabled);
    _btn_chart->setEnabled(enabled);
    _btn_table->setEnabled(enabled);
    if (enabled) {
        _btn_csv->setToolTip(QStringLiteral("Ergebnis als CSV exportieren"));
        _btn_xlsx->setToolTip(QStringLiteral("Ergebnis als Excel-Datei exportieren"));
        _btn_chart->setToolTip(QStringLiteral("Balkendiagramm aus dem geladenen Ergebnis erstellen"));
        _btn_table->setToolTip(QStringLiteral("SELECT-Ergebnis als neue Tabelle speichern.\n"
                                              "Das ist eine Momentaufnahme der aktuell geladenen Ergebnisdaten."));
    } else {
        for (QPushButton* b : {_btn_csv, _btn_xlsx, _btn_chart, _btn_table})
            b->setToolTip(QStringLiteral("Bitte zuerst eine Abfrage ausführen"));
    }
}

void SqlEditorView::_update_result_status(double elapsed, int loaded_now)
{
    const qsizetype total = qsizetype(_last_rows->size());
    const QString action = total == loaded_now ? QStringLiteral("geladen") : QStringLiteral("nachgeladen");
    if (_last_rows->full()) {
        _lbl_result_title->setText(QStringLiteral("Ergebnisse  --  %1 %2 geladen (Ergebnis zu groß)").arg(total).arg(noun(total)));
        _lbl_status->setText(_last_rows->full_note() + QStringLiteral("  |  %1 ms").arg(display_ms(elapsed)));
    } else if (_result_has_more) {
        _lbl_result_title->setText(QStringLiteral("Ergebnisse  --  %1 %2 geladen (weitere vorhanden)").arg(total).arg(noun(total)));
        _lbl_status->setText(QStringLiteral("%1 %2 %3; %4 %5 werden angezeigt; weitere Zeilen vorhanden  |  %6 ms")
                                 .arg(loaded_now)
                                 .arg(noun(loaded_now), action)
                                 .arg(total)
                                 .arg(noun(total), display_ms(elapsed)));
    } else {
        _lbl_result_title->setText(QStringLiteral("Ergebnisse  --  %1 %2 vollständig geladen").arg(total).arg(noun(total)));
        _lbl_status->setText(QStringLiteral("%1 %2 %3; %4 %5 vollständig geladen  |  %6 ms")
                                 .arg(loaded_now)
                                 .arg(noun(loaded_now), action)
                                 .arg(total)
                                 .arg(noun(total), display_ms(elapsed)));
    }
}

void SqlEditorView::_show_error_in_table(const QString& message, StatementKind kind)
{
    const ErrorExplanation explained = explain_db_error(message, std::nullopt, std::nullopt, std::nullopt, kind);
    _fill_result_table({QStringLiteral("Fehlermeldung")},
                       ResultRowStore::shared(1, {{SqlValue(message)}, {SqlValue(explained.short_text)}}));
    _result_table->setToolTip(explained.detail);
}
