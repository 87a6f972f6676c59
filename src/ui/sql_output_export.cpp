/*
 * Writes the rows the last SELECT loaded to a CSV or Excel file, or into a new table of the open
 * database. Each action refuses when no rows are loaded and asks for a target. It then runs the
 * long work under a BusyCursor whose pulse is handed to the writer, and reports success in the
 * status line and through status_message. The table action also emits schema_changed with the new
 * name.
 */
#include <QFileInfo>
#include <QLabel>

#include "database/errors.h"
#include "database/table_from_rows.h"
#include "path_history.h"
#include "ui/busy_cursor.h"
#include "ui/dialog_seam.h"
#include "ui/export_manager.h"
#include "ui/sql_editor.h"

namespace {

// This is the same key as the chart's PNG export, so CSV, Excel and PNG exports start from one
// remembered path.
const QString EXPORT_KIND = QStringLiteral("export");

}  // namespace

void SqlEditorView::_on_export_csv()
{
    if (_last_rows.empty()) {
        dialog_seam::information(this, QStringLiteral("Kein Ergebnis"),
                                 QStringLiteral("Bitte zuerst eine SELECT-Abfrage ausführen."));
        return;
    }
    // The decimal mark is asked for before the file name; cancelling that choice ends the export
    // without a file dialog.
    const std::optional<QString> decimal = ask_csv_decimal(this);
    if (!decimal) return;
    const QString proposed = QStringLiteral("sql_ergebnis.csv");
    const QString start = _path_history ? _path_history->initial_path(EXPORT_KIND, proposed) : proposed;
    const QString path = dialog_seam::save_file(this, QStringLiteral("Ergebnis als CSV speichern"), start,
                                                QStringLiteral("CSV-Dateien (*.csv);;Alle Dateien (*)"));
    if (path.isEmpty()) return;
    if (_path_history) _path_history->remember(EXPORT_KIND, path);
    try {
        // The busy cursor lives only inside the try block, so it ends before an error dialog
        // opens.
        BusyCursor busy;
        // Fields are always separated by a semicolon; only the decimal mark comes from the user's
        // choice.
        export_csv(_last_columns, rows_from(_last_rows), path, QStringLiteral(";"), *decimal, busy.pulse());
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Exportfehler"), error_text(e));
        return;
    }
    const QString text = QStringLiteral("CSV exportiert: ") + QFileInfo(path).fileName();
    _lbl_status->setText(text);
    emit status_message(text);
}

void SqlEditorView::_on_export_xlsx()
{
    if (_last_rows.empty()) {
        dialog_seam::information(this, QStringLiteral("Kein Ergebnis"),
                                 QStringLiteral("Bitte zuerst eine SELECT-Abfrage ausführen."));
        return;
    }
    const QString proposed = QStringLiteral("sql_ergebnis.xlsx");
    const QString start = _path_history ? _path_history->initial_path(EXPORT_KIND, proposed) : proposed;
    const QString path = dialog_seam::save_file(this, QStringLiteral("Ergebnis als Excel speichern"), start,
                                                QStringLiteral("Excel-Dateien (*.xlsx);;Alle Dateien (*)"));
    if (path.isEmpty()) return;
    if (_path_history) _path_history->remember(EXPORT_KIND, path);
    try {
        BusyCursor busy;
        export_xlsx(_last_columns, rows_from(_last_rows), path, QStringLiteral("SQL"), busy.pulse());
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Exportfehler"), error_text(e));
        return;
    }
    const QString text = QStringLiteral("Excel exportiert: ") + QFileInfo(path).fileName();
    _lbl_status->setText(text);
    emit status_message(text);
}

void SqlEditorView::_on_save_as_table()
{
    if (_last_rows.empty()) {
        dialog_seam::warning(this, QStringLiteral("Kein Ergebnis"), QStringLiteral("Bitte zuerst eine SELECT-Abfrage ausführen."));
        return;
    }
    // The table name defaults to the saved query's trimmed name, or to abfrage_ergebnis when there
    // is none.
    const QString proposed = _query_name.trimmed().isEmpty() ? QStringLiteral("abfrage_ergebnis") : _query_name.trimmed();
    const std::optional<QString> answer =
        dialog_seam::get_text(this, QStringLiteral("Als Tabelle speichern"), QStringLiteral("Name der neuen Tabelle:"), proposed);
    if (!answer || answer->trimmed().isEmpty()) return;
    const QString name = answer->trimmed();
    try {
        // This check is inside the try because the lookup itself can throw; a taken name stops
        // before any table is created.
        const auto [free, message] = _db.name_available(name);
        if (!free) {
            dialog_seam::warning(this, QStringLiteral("Name bereits vergeben"), message);
            return;
        }
        BusyCursor busy;
        create_table_from_rows(_db, name, _last_columns, _last_rows, busy.pulse());
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler beim Tabellen-Erstellen"), error_text(e));
        return;
    }
    const QString text = QStringLiteral("Tabelle \"%1\" aus Abfrage erstellt.").arg(name);
    _lbl_status->setText(text);
    emit status_message(text);
    // schema_changed is emitted only after the table was created, and it carries the table's name.
    emit schema_changed(name);
}
