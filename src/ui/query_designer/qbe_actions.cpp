/*
 * Runs the designer's update and delete queries: the statements are built, with a safety warning
 * the user may override, then previewed with a count and sample rows, confirmed in a dialog, and
 * run under the write lock after a backup. _run_action_query sets the order: no open transaction,
 * statements, preview and confirmation, an immediate transaction as the lock, a backup read
 * through its own read-only connection, the statement in its own transaction under a progress
 * watch, the lock's commit, then the result view. The _preview_* members that _build_action fills
 * are read by the confirmation, so building must come before confirming.
 */
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "database/backup.h"
#include "database/connection.h"
#include "database/error_explainer.h"
#include "database/errors.h"
#include "database/sql_utils.h"
#include "common/logging.h"
#include "ui/common/busy_cursor.h"
#include "ui/common/dialog_seam.h"
#include "ui/common/db_error_dialog.h"
#include "ui/query_designer/qbe_constants.h"
#include "ui/query_designer/qbe_designer.h"
#include "ui/query_designer/qbe_grid.h"
#include "ui/query_designer/qbe_widgets.h"

using namespace qbe_detail;

namespace {

const Logger log_actions(QStringLiteral("kalvento.ui.qbe_actions"));
// Status text for each way the user or a check stops the action before anything runs.
const QString CANCELLED = QStringLiteral("Aktionsabfrage abgebrochen.");
// How often a running action statement lets the window repaint and looks for Escape.
constexpr int ACTION_PULSE_MS = 100;
// Shown when any of the action, preview or values statements does not split into exactly one
// statement.
const QString NOT_ONE_STATEMENT = QStringLiteral(
    "Die Aktionsabfrage ergibt nicht genau eine SQL-Anweisung: Ein Semikolon oder ein Kommentarzeichen "
    "(--, /*) in einem neuen Wert oder einem Kriterium beendet sie vorzeitig.\n"
    "Bitte den Wert ohne diese Zeichen eingeben oder Text in Anführungszeichen setzen.");

// Exactly one statement, as the one SQL lexer splits the text.
bool is_single_statement(const QString& sql)
{
    try {
        // Empty text (no statement) and two or more statements both give false.
        return split_sql_statements(sql).size() == 1;
    } catch (const ValueError&) {
        return false;  // the last statement is not complete (an open comment or quote)
    }
}

// "1 Datensatz", "2 Datensätze".
QString records(qint64 count)
{
    // Only exactly 1 takes the singular; 0 gives "0 Datensätze".
    return QString::number(count) + (count == 1 ? QStringLiteral(" Datensatz") : QStringLiteral(" Datensätze"));
}

// i must be a valid index into row; NULL becomes empty text.
QString cell_text(const Row& row, int i) { return row[i].is_null() ? QString() : value_text(row[i]); }

// The rows of the confirmation: key columns and old -> new values of an update (the new
// value as the preview computed it, in the column NEW_VALUE_COLUMN + its index in
// `update_map`), or every column of a delete. NULL is written as empty text.
QString preview_text(const QStringList& columns, const std::vector<Row>& rows, qint64 count,
                     const std::vector<std::pair<QString, QString>>& update_map, const QStringList& pk_cols)
{
    QStringList lines;
    const QString gap = QStringLiteral("  ");
    if (!update_map.empty()) {
        // Only fields of update_map that the fetched columns contain are shown; a field missing
        // from the columns is dropped from both the header and the rows.
        QStringList changed;
        for (const auto& [field, value] : update_map)
            if (columns.contains(field)) changed << field;
        // Without known primary-key columns the first fetched column serves as the key, so columns
        // must not be empty here.
        const QStringList keys = pk_cols.isEmpty() ? QStringList{columns.first()} : pk_cols;
        QStringList head;
        for (const QString& c : changed) head << c + QStringLiteral(": alt -> neu");
        lines << keys.join(QStringLiteral(" | ")) + gap + head.join(gap);
        for (const Row& row : rows) {
            QStringList key_values;
            for (const QString& k : keys) {
                const qsizetype i = columns.indexOf(k);
                // A key column absent from the result shows as empty text.
                key_values << (i < 0 ? QString() : cell_text(row, int(i)));
            }
            QStringList values;
            for (const QString& c : changed) {
                // The search always finds an entry, since changed holds only fields of update_map,
                // and the first match wins for a field given twice. The entry's position names the
                // computed column: the second entry is read from NEW_VALUE_COLUMN + "1".
                const auto it = std::find_if(update_map.begin(), update_map.end(), [&](const auto& e) { return e.first == c; });
                const qsizetype computed = columns.indexOf(NEW_VALUE_COLUMN + QString::number(it - update_map.begin()));
                // Old value from the field's own column; when the computed column is missing, the
                // raw value text from update_map is shown instead.
                values << c + QStringLiteral(": ") + cell_text(row, int(columns.indexOf(c))) + QStringLiteral(" -> ")
                              + (computed < 0 ? it->second : cell_text(row, int(computed)));
            }
            lines << key_values.join(QStringLiteral(" | ")) + gap + values.join(gap);
        }
    } else {
        // A delete shows a header of every column and each row's cells in the same order.
        lines << columns.join(gap);
        for (const Row& row : rows) {
            QStringList values;
            for (int i = 0; i < columns.size(); ++i) values << cell_text(row, i);
            lines << values.join(gap);
        }
    }
    // The rows come from a limited query, so a larger count adds a note: 100 fetched rows of 2500
    // read "... auf 100 von 2500 betroffenen Datensätzen begrenzt."
    if (count > qint64(rows.size()))
        lines << QString()
              << QStringLiteral("... Vorschau auf %1 von %2 betroffenen Datensätzen begrenzt.").arg(rows.size()).arg(count);
    return lines.join(QLatin1Char('\n'));
}

// A read-only, fixed-width text area that parent owns.
QPlainTextEdit* monospace_area(const QString& text, QWidget* parent)
{
    auto* area = new QPlainTextEdit(parent);
    area->setReadOnly(true);
    area->setFont(QFont(QStringLiteral("Courier New"), 9));
    area->setPlainText(text);
    return area;
}

}  // namespace

QString QbeDesignerView::_build_where_clause(const std::vector<ColumnSpec>& specs, const QString& keyword,
                                             const SpecFilter& include) const
{
    return build_where_clause(specs, keyword, include);
}

// skip_safety passes through to the builder: _action_statements first calls with false and, once
// the user accepts a SafetyWarning, with true.
UpdateStatement QbeDesignerView::_build_update_sql(bool skip_safety) const
{
    return qbe_detail::_build_update_sql(_grid->get_update_values(), _schemas, _canvas->get_manual_joins(), skip_safety,
                                         _canvas->table_names());
}

// A delete is built from the grid's column specs alone.
DeleteStatement QbeDesignerView::_build_delete_sql(bool skip_safety) const
{
    return qbe_detail::_build_delete_sql(_grid->get_column_specs(), skip_safety);
}

bool QbeDesignerView::_show_action_preview(const QString& preview_sql, const QString& action_sql,
                                           const QString& action_label)
{
    // The count query and the row-limited query both wrap the preview SQL; for an update with
    // values SQL, the rows come from that statement's limited form instead, so the dialog can show
    // the computed new values.
    const auto [count_sql, limited_sql] = _action_preview_queries(preview_sql);
    // An update's rows come with the values it writes.
    const QString rows_sql =
        _preview_values_sql.isEmpty() ? limited_sql : _action_preview_queries(_preview_values_sql).second;
    // count stays 0 when the count query returns no row, which then stops the action below without
    // asking.
    qint64 count = 0;
    QStringList columns;
    std::vector<Row> rows;
    // A failed check, a failed prepare or either failing query all end in one error dialog and
    // return false, so nothing is backed up or run.
    try {
        // A ";" or an open comment in a new value or a criterion would end the statement
        // early or append another one: only the whole statement, as one, may run.
        for (const QString& sql : {action_sql, preview_sql, _preview_values_sql})
            if (!sql.isEmpty() && !is_single_statement(sql)) throw ValueError(NOT_ONE_STATEMENT);
        // The statement itself must prepare too: one that SQLite refuses (an unknown column
        // in a new value, a view as target) stops here, before the question and the backup.
        _db.is_read_only_statement(action_sql);
        // The count is read by column name, so the count query must name its result
        // __vantora_count.
        if (const std::optional<Row> row = _db.fetch_one(count_sql)) count = (*row)[QStringLiteral("__vantora_count")].to_int();
        Cursor cursor = _db.execute(rows_sql);
        columns = cursor.columns();
        rows = cursor.fetchall();
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Vorschau-Fehler"),
                              QStringLiteral("Konnte Vorschau nicht erstellen:\n") + error_text(e));
        return false;
    }
    // With zero affected rows the user is told and false returns; the caller then sets the
    // cancelled status.
    if (count == 0) {
        dialog_seam::information(this, QStringLiteral("Keine Datensätze"),
                                 QStringLiteral("Keine Datensätze betroffen – die Aktionsabfrage wird nicht ausgeführt."));
        return false;
    }
    // True only when the user accepts the confirmation dialog.
    return _confirm_action(action_label, action_sql, count, columns, rows);
}

bool QbeDesignerView::_confirm_action(const QString& action_label, const QString& action_sql, qint64 count,
                                      const QStringList& columns, const std::vector<Row>& rows)
{
    // A modal dialog on the stack; only the run button accepts it, while "Abbrechen" rejects it.
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("qbe_action_preview"));
    dialog.setWindowTitle(action_label + QStringLiteral(" bestätigen"));
    dialog.setMinimumSize(520, 320);
    auto* layout = new QVBoxLayout(&dialog);
    // The verb agrees with the count: "1 Datensatz ist", "3 Datensätze sind".
    QString intro_text = QStringLiteral("<b>%1 %2 betroffen.</b><br>"
                                        "Vor der Ausführung wird automatisch ein Backup erstellt.<br>"
                                        "Die Aktion kann <b>nicht</b> rückgängig gemacht werden.")
                             .arg(records(count), count == 1 ? QStringLiteral("ist") : QStringLiteral("sind"));
    // Rows of other tables that the foreign keys' actions change as well are not in the count.
    if (!_preview_dependents.isEmpty()) {
        QStringList names;
        // Dependent tables are named through their aliases in the view; the warning's wording
        // depends on whether an update map exists.
        for (const QString& t : _preview_dependents) names << _view_alias(t);
        intro_text += QStringLiteral("<br>") + _dependents_warning(names, !_preview_update_map.empty());
    }
    auto* intro = new QLabel(intro_text, &dialog);
    intro->setObjectName(QStringLiteral("qbe_action_count"));
    intro->setTextFormat(Qt::RichText);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    // With no fetched rows no preview area is added; the count and the warnings still show.
    if (!rows.empty()) {
        QPlainTextEdit* preview = monospace_area(preview_text(columns, rows, count, _preview_update_map, _preview_pk_cols), &dialog);
        preview->setObjectName(QStringLiteral("qbe_action_rows"));
        preview->setLineWrapMode(QPlainTextEdit::NoWrap);
        layout->addWidget(preview, 1);
    }
    auto* toggle = new QPushButton(QStringLiteral("SQL anzeigen"), &dialog);
    toggle->setObjectName(QStringLiteral("qbe_action_sql_toggle"));
    toggle->setCheckable(true);
    // The toggle and the cancel button never become default, so Enter triggers the run button, the
    // dialog's only default.
    toggle->setAutoDefault(false);
    QPlainTextEdit* sql = monospace_area(action_sql, &dialog);
    sql->setObjectName(QStringLiteral("qbe_action_sql"));
    sql->setFixedHeight(80);
    sql->hide();
    // The SQL area starts hidden; checking the toggle shows it and switches the button's text.
    connect(toggle, &QPushButton::toggled, &dialog, [toggle, sql](bool on) {
        sql->setVisible(on);
        toggle->setText(on ? QStringLiteral("SQL ausblenden") : QStringLiteral("SQL anzeigen"));
    });
    auto* toggle_row = new QHBoxLayout;
    toggle_row->addWidget(toggle);
    toggle_row->addStretch(1);
    layout->addLayout(toggle_row);
    layout->addWidget(sql);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), &dialog);
    cancel->setAutoDefault(false);
    auto* run = new QPushButton(action_label + QStringLiteral(" ausführen"), &dialog);
    run->setObjectName(QStringLiteral("qbe_action_run"));
    run->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(run);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    connect(run, &QPushButton::clicked, &dialog, &QDialog::accept);
    return dialog_seam::exec(&dialog) == QDialog::Accepted;
}

// Returns the backup's path, or nullopt after a warning that the action was stopped. It needs an
// open database with a non-empty path and a raw connection, and each failure takes the same
// warning path.
std::optional<QString> QbeDesignerView::_create_backup()
{
    try {
        if (!_db.is_open() || !_db.path() || _db.path()->isEmpty())
            throw DatabaseError(QStringLiteral("Kein Datenbankpfad verfügbar."));
        if (!_db.raw_connection()) throw DatabaseError(QStringLiteral("Keine aktive Datenbankverbindung."));
        BusyCursor busy;
        // The view's connection holds the write lock in a transaction that has written
        // nothing yet: a connection of its own reads that same state for the copy.
        DatabaseManager reader;
        reader.open_read_only(_db.filepath());
        return write_backup(reader, busy.pulse());
    } catch (const std::exception& e) {
        dialog_seam::warning(this, QStringLiteral("Backup-Fehler"),
                             QStringLiteral("Backup konnte nicht angelegt werden:\n") + error_text(e)
                                 + QStringLiteral("\n\nDie Aktionsabfrage wurde aus Sicherheitsgründen abgebrochen."));
        return std::nullopt;
    }
}

// Builds the statements for the current query type and stores what the confirmation reads. Any
// type other than QTYPE_UPDATE builds a delete, whose branch clears the update map, values SQL and
// key columns so none are left over from an earlier update.
QbeDesignerView::ActionStatements QbeDesignerView::_build_action(bool skip_safety)
{
    ActionStatements built;
    if (_qtype == QTYPE_UPDATE) {
        UpdateStatement statement = _build_update_sql(skip_safety);
        QStringList keys;
        // A failed schema read only loses the key columns: the preview then keys its rows by the
        // first column.
        try {
            for (const ColumnInfo& c : SchemaReader(_db).read_table(statement.target).primary_key_columns()) keys << c.name;
        } catch (const std::exception&) {
            log_actions.debug(QStringLiteral("PK-Spalten fuer Vorschau (%1) nicht ermittelbar.").arg(py_repr(statement.target)));
            keys.clear();
        }
        // Filled in the order action SQL, preview SQL, target table.
        built = {statement.action_sql, statement.preview_sql, statement.target};
        _preview_update_map = statement.update_map;
        _preview_values_sql = statement.values_sql;
        _preview_pk_cols = keys;
        QStringList fields;
        for (const auto& entry : statement.update_map) fields << entry.first;
        // An update's dependent tables are looked up for the updated fields only.
        _preview_dependents = _dependent_tables(statement.target, _schemas, true, fields);
    } else {
        DeleteStatement statement = _build_delete_sql(skip_safety);
        built = {statement.action_sql, statement.preview_sql, statement.table};
        _preview_update_map.clear();
        _preview_values_sql.clear();
        _preview_pk_cols.clear();
        _preview_dependents = _dependent_tables(statement.table, _schemas, false, {});
    }
    return built;
}

// A SafetyWarning from the first build asks the user, and choice 0 ("Trotzdem ausführen") rebuilds
// with skip_safety true. A ValueError from either build shows "Ungültige Abfrage". nullopt tells
// the caller to stop; only a declined warning sets the cancelled status, and other exceptions pass
// on to the caller.
std::optional<QbeDesignerView::ActionStatements> QbeDesignerView::_action_statements()
{
    try {
        return _build_action(false);
    } catch (const SafetyWarning& warning) {
        const int choice = dialog_seam::choose(
            this, QMessageBox::Warning, QStringLiteral("Sicherheitswarnung"), warning.message(),
            {{QStringLiteral("Trotzdem ausführen"), QMessageBox::AcceptRole}, {QStringLiteral("Abbrechen"), QMessageBox::RejectRole}},
            0, 1, 480);
        // Any choice other than 0 cancels.
        if (choice != 0) {
            _set_status(CANCELLED);
            return std::nullopt;
        }
        try {
            return _build_action(true);
        } catch (const ValueError& e) {
            dialog_seam::warning(this, QStringLiteral("Ungültige Abfrage"), e.message());
            return std::nullopt;
        }
    } catch (const ValueError& e) {
        dialog_seam::warning(this, QStringLiteral("Ungültige Abfrage"), e.message());
        return std::nullopt;
    }
}

// Returns the affected row count, or nullopt after the status line has said that the statement was
// taken back and named the backup file. A CancelledError shows no dialog; any other error also
// shows the explained database error.
std::optional<qint64> QbeDesignerView::_execute_action(const QString& action_sql, const QString& label, bool update,
                                                       const QString& backup)
{
    try {
        BusyCursor busy;
        // The statement's own transaction: a failure part-way (a trigger's RAISE(FAIL), a
        // failed COMMIT) leaves none of its changes pending for a later write to commit.
        Transaction tx = _db.transaction(TransactionMode::Immediate);
        // A long statement (a key check that scans a big table for every deleted row) keeps
        // the window painting, and Escape stops it; the watch ends before the rollback.
        RunInput input;
        // Every ACTION_PULSE_MS the callback updates the status, lets events run and returns false
        // once Escape was requested, asking the watch to stop the statement.
        const ProgressWatch watch = _db.watch_progress(
            [&] {
                _set_status(QStringLiteral("%1 läuft …  |  Esc bricht ab").arg(label));
                QCoreApplication::processEvents();
                return !input.stop_requested();
            },
            ACTION_PULSE_MS);
        qint64 count = 0;
        {
            // The cursor lives in its own block, so it is gone before the transaction commits.
            Cursor cursor = _db.execute(action_sql);
            // A negative row count counts as 0.
            count = std::max<qint64>(0, cursor.rowcount());
        }
        tx.commit();
        return count;
    } catch (const CancelledError&) {
        _set_status(QStringLiteral("Abgebrochen: Die Aktionsabfrage wurde zurückgenommen, die Daten sind unverändert.  |  "
                                   "Backup: %1")
                        .arg(QFileInfo(backup).fileName()));
        return std::nullopt;
    } catch (const std::exception& e) {
        _set_status(QStringLiteral("Fehler: Die Aktionsabfrage wurde zurückgenommen, die Daten sind unverändert.  |  "
                                   "Backup: %1")
                        .arg(QFileInfo(backup).fileName()));
        // The foreign-key explanation fits what the statement did (a delete, an update).
        const ErrorExplanation explanation = explain_db_error(e, std::nullopt, std::nullopt, std::nullopt,
                                                              update ? StatementKind::Update : StatementKind::Delete);
        show_db_error(this, QStringLiteral("Fehler"), explanation.short_text, explanation.detail);
        return std::nullopt;
    }
}

// Sets the success status and count, then opens the preview SQL again as a paged result. An empty
// result, or a failure to open it, leaves only the status in the result model; the status is set
// again after the result is opened.
void QbeDesignerView::_show_action_result(const QString& preview_sql, const QString& label, qint64 count,
                                          const QString& backup)
{
    const QString status = QStringLiteral("%1 erfolgreich: %2 betroffen.  |  Backup: %3")
                               .arg(label, records(count), QFileInfo(backup).fileName());
    _set_status(status);
    _lbl_result->setText(QStringLiteral("%1  --  %2 Zeile(n)").arg(label, QString::number(count)));
    // The changed rows, page by page like a select's result.
    try {
        const Page page = _open_result(preview_sql);
        _result_title = label;
        // With no rows the cursor is closed and the result model shows the status instead of an
        // empty table.
        if (_result_rows->empty()) {
            _close_result_cursor();
            _result_model->set_status(status);
        } else {
            _result_model->set_rows(page.columns, _result_rows, {}, true);
            // The page label shows only while a result cursor stays open.
            if (_result_cursor) _show_result_label(label, page);
        }
        _set_status(status);
    } catch (const std::exception& e) {
        log_actions.debug(QStringLiteral("QBE-Ergebnis konnte nicht dargestellt werden. %1").arg(error_text(e)));
        _close_result_cursor();
        _result_model->set_status(status);
        _set_status(status);
    }
    _result_table->resizeColumnsToContents();
}

void QbeDesignerView::_run_action_query()
{
    // The backup commits what is pending, and the statement's own transaction cannot start
    // inside another one: the learner's open work stays theirs to commit or roll back.
    if (_db.in_transaction()) {
        dialog_seam::warning(this, QStringLiteral("Transaktion offen"),
                             QStringLiteral("Es ist noch eine Transaktion offen (zum Beispiel nach BEGIN im SQL-Editor).\n"
                                            "Bitte sie zuerst mit COMMIT abschließen oder mit ROLLBACK verwerfen und die "
                                            "Aktionsabfrage dann erneut ausführen."));
        _set_status(CANCELLED);
        return;
    }
    // Any query type other than update runs as a delete.
    const bool update = _qtype == QTYPE_UPDATE;
    const QString label = update ? QStringLiteral("Aktualisieren") : QStringLiteral("Löschen");
    const std::optional<ActionStatements> statements = _action_statements();
    if (!statements) return;

    // The action SQL stands in the SQL view from here on, even when the user later cancels.
    _sql_edit->setPlainText(statements->action_sql);
    _last_sql = statements->action_sql;
    // False covers a failed preview, zero affected rows and a declined confirmation; all three end
    // with the cancelled status.
    if (!_show_action_preview(statements->preview_sql, statements->action_sql, label)) {
        _set_status(CANCELLED);
        return;
    }
    // The write lock first, under the watch (Escape ends a wait for another program's lock):
    // no backup is written before the lock is held, and none waits in vain.
    std::optional<Transaction> lock;
    // A failure to get the lock shows the explained error and runs nothing: no backup, no
    // statement.
    try {
        const WatchedWrite watched(_db, this, QStringLiteral("%1 wartet auf die Datenbank").arg(label));
        lock.emplace(_db.transaction(TransactionMode::Immediate));
    } catch (const std::exception& e) {
        _set_status(QStringLiteral("Fehler: Die Aktionsabfrage wurde zurückgenommen, die Daten sind unverändert."));
        const ErrorExplanation explanation = explain_db_error(e);
        show_db_error(this, QStringLiteral("Fehler"), explanation.short_text, explanation.detail);
        return;
    }
    // The backup is written while the lock is held; without one the statement never runs.
    const std::optional<QString> backup = _create_backup();
    if (!backup) {
        _set_status(QStringLiteral("Aktionsabfrage abgebrochen: Backup konnte nicht angelegt werden."));
        return;
    }
    const std::optional<qint64> count = _execute_action(statements->action_sql, label, update, *backup);
    // nullopt means _execute_action has already reported the outcome.
    if (!count) return;
    try {
        lock->commit();
    } catch (const std::exception& e) {
        // A deferred key fails here, after the statement ran.
        _set_status(QStringLiteral("Fehler: Die Aktionsabfrage wurde zurückgenommen, die Daten sind unverändert.  |  "
                                   "Backup: %1")
                        .arg(QFileInfo(*backup).fileName()));
        const ErrorExplanation explanation = explain_db_error(e, std::nullopt, std::nullopt, std::nullopt,
                                                              update ? StatementKind::Update : StatementKind::Delete);
        show_db_error(this, QStringLiteral("Fehler"), explanation.short_text, explanation.detail);
        return;
    }
    // Only after both commits does the view show the result page, switch to it and tell listeners
    // the target table's data changed.
    _show_action_result(statements->preview_sql, label, *count, *backup);
    _on_switch_view(VIEW_RESULT);
    emit table_data_changed(statements->target);
}
