/*
 * Handles the output side of the SQL editor view: saving the query text under a name, drawing a
 * bar chart from the last loaded result, exporting that chart as PNG, exporting the result as CSV
 * or Excel, and turning it into a new table. Most actions read _last_columns and _last_rows, the
 * rows last loaded, and stop with a message when there are none. Database writes run while a
 * WatchedWrite object is alive. Every dialog goes through dialog_seam. Successful actions update
 * _lbl_status, and most also emit a signal such as status_message.
 */
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTabWidget>

#include "database/errors.h"
#include "database/table_from_rows.h"
#include "common/path_history.h"
#include "ui/common/busy_cursor.h"
#include "ui/sql_editor/chart_view.h"
#include "ui/common/dialog_seam.h"
#include "ui/common/export_manager.h"
#include "ui/sql_editor/sql_editor.h"

namespace {

// More bars than this ask first.
constexpr int MANY_BARS = 30;

}  // namespace

// ---- saving the SQL ----

bool SqlEditorView::_on_save()
{
    // Trimming first means a query made only of whitespace counts as empty and is not saved.
    const QString text = get_sql().trimmed();
    if (text.isEmpty()) {
        dialog_seam::warning(this, QStringLiteral("Leer"), QStringLiteral("Es gibt keine Abfrage zum Speichern."));
        return false;
    }
    // A query that already has a name is saved again under that name with no prompt. Only an
    // unnamed query asks for a name and checks it.
    QString name = _query_name;
    if (name.isEmpty()) {
        const std::optional<QString> answer =
            dialog_seam::get_text(this, QStringLiteral("Abfrage speichern"),
                                  QStringLiteral("Name der Abfrage (erscheint in der Seitenleiste):"),
                                  QStringLiteral("Neue Abfrage"));
        // Cancelling the prompt or answering with blanks aborts without saving anything.
        if (!answer || answer->trimmed().isEmpty()) return false;
        name = answer->trimmed();
        if (!_confirm_new_query_name(name)) return false;
    }
    try {
        // The WatchedWrite lives only for this block, so it ends before the state below is
        // updated.
        const WatchedWrite watched(_db, this, QStringLiteral("Abfrage wird gespeichert"));
        _db.metadata().save_query(name, text);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler beim Speichern"), error_text(e));
        return false;
    }
    // Name and clean state change only after a successful save. After a failure an unnamed query
    // stays unnamed, so the next save asks again.
    _query_name = name;
    _dirty = false;
    _lbl_status->setText(QStringLiteral("Abfrage '%1' gespeichert.").arg(name));
    emit query_saved(name);
    return true;
}

// Returns true when the name may be used: either no saved query has it and the database reports it
// free, or one does and the learner picks "Ersetzen".
bool SqlEditorView::_confirm_new_query_name(const QString& name)
{
    try {
        std::optional<SavedQuery> existing;
        // Scans every saved query. If several match, the last match is kept.
        for (SavedQuery& query : _db.metadata().get_saved_queries())
            if (query.name == name) existing = std::move(query);
        if (!existing) {
            // A name not held by a saved query must still pass name_available, which returns a
            // flag and a message; the message is shown when the name is refused.
            const auto [free, message] = _db.name_available(name);
            if (!free) dialog_seam::warning(this, QStringLiteral("Name bereits vergeben"), message);
            return free;
        }
        // Another tab's query: replaced only when the learner agrees.
        QString question = QStringLiteral("Es gibt bereits eine gespeicherte Abfrage „%1“.").arg(name);
        // When the existing query carries qbe_state, the question adds that its draft is lost by
        // replacing.
        if (existing->qbe_state) question += QStringLiteral("\nIhr Abfrageentwurf geht beim Ersetzen verloren.");
        question += QStringLiteral("\n\nSoll sie ersetzt werden?");
        const QList<dialog_seam::ChoiceButton> buttons = {{QStringLiteral("Ersetzen"), QMessageBox::YesRole, 0},
                                                          {QStringLiteral("Abbrechen"), QMessageBox::RejectRole, 0}};
        // choose returns the index of the chosen button. Only index 0, "Ersetzen", allows
        // replacing; "Abbrechen" gives 1.
        return dialog_seam::choose(this, QMessageBox::Warning, QStringLiteral("Abfrage ersetzen?"), question, buttons,
                                   1, 1, 0) == 0;
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler beim Speichern"), error_text(e));
        return false;
    }
}

// ---- bar chart ----

void SqlEditorView::_on_create_bar_chart()
{
    // Three guards run in order before the dialog opens: no rows, fewer than two columns, no
    // numeric column. Each stops with its own message.
    if (_last_rows->empty()) {
        dialog_seam::information(this, QStringLiteral("Kein Ergebnis"),
                                 QStringLiteral("Bitte zuerst eine SELECT-Abfrage ausführen."));
        return;
    }
    if (_last_columns.size() < 2) {
        dialog_seam::information(this, QStringLiteral("Zu wenige Spalten"),
                                 QStringLiteral("Für ein Balkendiagramm brauchst du mindestens eine "
                                                "Beschriftungsspalte und eine Wertespalte."));
        return;
    }
    // Only the columns returned here are offered to the dialog as value choices.
    const QStringList values = numeric_columns(_last_columns, *_last_rows);
    if (values.isEmpty()) {
        dialog_seam::warning(this, QStringLiteral("Keine numerische Wertespalte"),
                             QStringLiteral("Für ein Balkendiagramm braucht das geladene Ergebnis mindestens eine "
                                            "Spalte mit Zahlenwerten.\n\n"
                                            "Tipp: Verwende in der SQL-Abfrage z.B. COUNT, SUM oder AVG."));
        return;
    }
    ChartConfigDialog dialog(_last_columns, values, this);
    if (dialog_seam::exec(&dialog) != QDialog::Accepted) return;
    const BarChartConfig config = dialog.config();

    std::pair<std::vector<BarChartItem>, int> built;
    try {
        // Returns the bars plus a count of skipped rows. A throw here is shown as a warning, not
        // as a critical error.
        built = build_bar_chart_items(_last_columns, *_last_rows, config);
    } catch (const std::exception& e) {
        dialog_seam::warning(this, QStringLiteral("Diagramm nicht möglich"), error_text(e));
        return;
    }
    const auto& [items, skipped] = built;
    // The list is empty when no row in the chosen value column gave a number.
    if (items.empty()) {
        dialog_seam::warning(this, QStringLiteral("Keine Zahlenwerte"),
                             QStringLiteral("In der gewählten Wertespalte konnten keine Zahlenwerte erkannt werden."));
        return;
    }
    // With 31 bars the learner is asked, with 30 not. "Yes" is the default answer.
    if (items.size() > size_t(MANY_BARS)) {
        if (!dialog_seam::ask_yes_no(
                this, QStringLiteral("Viele Balken"),
                QStringLiteral("Das Diagramm enthält %1 Balken und kann unübersichtlich werden.").arg(items.size()),
                dialog_seam::Answer::Yes, QMessageBox::Question, 0,
                QStringLiteral("Tipp: Bereite die Daten mit GROUP BY, WHERE oder LIMIT stärker vor.\n\n"
                               "Diagramm trotzdem erstellen?")))
            return;
    }

    _chart_widget->set_chart(items, config);
    _lbl_chart_title->setText(config.title);
    // For example, 12 bars from 40 loaded rows with 3 skipped gives "12 Balken aus 40 geladenen
    // Zeilen | 3 Zeile(n) ohne Zahlenwert übersprungen".
    QStringList note = {QStringLiteral("%1 Balken aus %2 geladenen Zeilen").arg(items.size()).arg(_last_rows->size())};
    // _result_has_more means the loaded rows are not the whole result, so the chart covers only
    // what was loaded.
    if (_result_has_more) note << QStringLiteral("weitere Ergebniszeilen vorhanden, nicht im Diagramm");
    if (skipped > 0) note << QStringLiteral("%1 Zeile(n) ohne Zahlenwert übersprungen").arg(skipped);
    _lbl_chart_note->setText(note.join(QStringLiteral(" | ")));
    _btn_export_chart_png->setEnabled(true);
    // The chart tab stays hidden until a chart exists. It is then shown and selected, and the
    // splitter is set to 300 and 700.
    const int chart = _output_tabs->indexOf(_chart_panel);
    _output_tabs->setTabVisible(chart, true);
    _output_tabs->setCurrentIndex(chart);
    _splitter->setSizes({300, 700});
    _lbl_status->setText(QStringLiteral("Balkendiagramm erstellt."));
}

void SqlEditorView::_on_export_chart_png()
{
    const QString proposed = QStringLiteral("sql_diagramm.png");
    // Without a path history the save dialog starts from the bare proposed file name.
    const QString start = _path_history ? _path_history->initial_path(EXPORT_FOLDER, proposed) : proposed;
    const QString path = dialog_seam::save_file(this, QStringLiteral("Diagramm als PNG speichern"), start,
                                                QStringLiteral("PNG-Dateien (*.png);;Alle Dateien (*)"));
    if (path.isEmpty()) return;
    // The folder is remembered before writing, so it is kept even if the export fails.
    if (_path_history) _path_history->remember(EXPORT_FOLDER, path);
    // Written beside the target and renamed: an older picture stays whole on failure.
    QSaveFile file(path);
    // The checks short-circuit: the 1400 by 900 image is rendered only after open succeeds, and
    // commit runs only after a successful save. An uncommitted QSaveFile leaves the target
    // untouched.
    const bool saved = file.open(QIODevice::WriteOnly) && _chart_widget->to_pixmap(1400, 900).save(&file, "PNG") &&
                       file.commit();
    if (!saved) {
        dialog_seam::critical(this, QStringLiteral("Exportfehler"),
                              QStringLiteral("Das Diagramm konnte nicht als PNG gespeichert werden."));
        return;
    }
    const QString text = QStringLiteral("Diagramm exportiert: ") + QFileInfo(path).fileName();
    _lbl_status->setText(text);
    emit status_message(text);
}

// The result panel is selected before the chart tab is hidden, so the hidden tab is never the
// current one. _apply_splitter_sizes then resets the layout.
void SqlEditorView::_clear_chart_tab()
{
    _chart_widget->clear_chart();
    _lbl_chart_note->clear();
    _btn_export_chart_png->setEnabled(false);
    const int chart = _output_tabs->indexOf(_chart_panel);
    if (_output_tabs->currentIndex() == chart) _output_tabs->setCurrentWidget(_result_panel);
    _output_tabs->setTabVisible(chart, false);
    _apply_splitter_sizes();
}

void SqlEditorView::_close_chart_from_tab()
{
    // Same reset as an internal clear, plus a status line for the learner.
    _clear_chart_tab();
    _lbl_status->setText(QStringLiteral("Diagramm geschlossen."));
}

// ---- exports and the result as a table ----

void SqlEditorView::_on_export_csv()
{
    _export_result(true);
}

void SqlEditorView::_on_export_xlsx()
{
    _export_result(false);
}

// The csv flag chooses the format, the dialog title through RowExport::named, and the status
// prefix.
void SqlEditorView::_export_result(bool csv)
{
    if (_last_rows->empty()) {
        dialog_seam::information(this, QStringLiteral("Kein Ergebnis"),
                                 QStringLiteral("Bitte zuerst eine SELECT-Abfrage ausführen."));
        return;
    }
    RowExport job = RowExport::named(csv, QStringLiteral("sql_ergebnis"), QStringLiteral("Ergebnis als CSV speichern"),
                                     QStringLiteral("Ergebnis als Excel speichern"));
    job.sheet_name = QStringLiteral("SQL");
    job.decimal_first = true;
    const std::optional<QString> path = export_rows_with_dialogs(
        this, _path_history, job, [this] {
            // The lambda builds the rows for export. The row count is the loaded size, captured by
            // value and handed over as a callable returning an optional.
            return ExportRows{_last_columns, _last_rows->reader(), [n = qint64(_last_rows->size())] { return std::optional(n); }};
        });
    // Without a path there is nothing to report, so no status is set.
    if (!path) return;
    const QString text = (csv ? QStringLiteral("CSV exportiert: ") : QStringLiteral("Excel exportiert: ")) +
                         QFileInfo(*path).fileName();
    _lbl_status->setText(text);
    emit status_message(text);
}

void SqlEditorView::_on_save_as_table()
{
    if (_last_rows->empty()) {
        dialog_seam::warning(this, QStringLiteral("Kein Ergebnis"), QStringLiteral("Bitte zuerst eine SELECT-Abfrage ausführen."));
        return;
    }
    // The proposed table name is the trimmed query name, or a fixed default for an unnamed query.
    const QString proposed = _query_name.trimmed().isEmpty() ? QStringLiteral("abfrage_ergebnis") : _query_name.trimmed();
    const std::optional<QString> answer =
        dialog_seam::get_text(this, QStringLiteral("Als Tabelle speichern"), QStringLiteral("Name der neuen Tabelle:"), proposed);
    if (!answer || answer->trimmed().isEmpty()) return;
    const QString name = answer->trimmed();
    try {
        // The name is checked before any write starts, so a taken name leaves the database
        // unchanged.
        const auto [free, message] = _db.name_available(name);
        if (!free) {
            dialog_seam::warning(this, QStringLiteral("Name bereits vergeben"), message);
            return;
        }
        // Pending writes are finished and run_starting is emitted before the new table's write
        // begins.
        finish_pending_writes();
        emit run_starting();
        const WatchedWrite watched(_db, this, QStringLiteral("Tabelle „%1“ wird erstellt").arg(name));
        // Rows are streamed through a reader, and watched.pulse() is passed along with them.
        create_table_from_rows(_db, name, _last_columns, _last_rows->reader(), watched.pulse());
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler beim Tabellen-Erstellen"), error_text(e));
        return;
    }
    const QString text = QStringLiteral("Tabelle \"%1\" aus Abfrage erstellt.").arg(name);
    _lbl_status->setText(text);
    emit status_message(text);
    // schema_changed is emitted only after the table was created, carrying its name.
    emit schema_changed(name);
}
