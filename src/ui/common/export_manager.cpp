/*
 * Asks for the decimal mark of a CSV file and runs one export of rows with its dialogs around the
 * core writers. The job decides whether the decimal mark is asked before or after the save dialog.
 * It also decides whether the export folder is remembered in the PathHistory right after the path
 * is chosen or only after a successful write. Rows are fetched once, only after every dialog has
 * been answered. Any exception from fetching or writing is shown in a critical box and gives no
 * path.
 */
#include "ui/common/export_manager.h"

#include "common/path_history.h"
#include "database/errors.h"
#include "ui/common/busy_cursor.h"
#include "ui/common/dialog_seam.h"

// --- decimal question ----------------------------------------------------------------------

std::optional<QString> ask_csv_decimal(QWidget* parent)
{
    // The values double as button indexes in the order of `buttons`: Comma 0, Point 1, Cancel 2.
    enum { Comma, Point, Cancel };
    const QList<dialog_seam::ChoiceButton> buttons = {
        {QStringLiteral("Deutsch (Komma)"), QMessageBox::AcceptRole, 150},
        {QStringLiteral("International (Punkt)"), QMessageBox::ActionRole, 190},
        {QStringLiteral("Abbrechen"), QMessageBox::RejectRole, 130},
    };
    // Closing the box without a choice gives the escape index 2 (Cancel), so it counts as
    // cancelled.
    const int answer = dialog_seam::choose(parent, QMessageBox::NoIcon, QStringLiteral("CSV-Format wählen"),
                                           QStringLiteral("Welches Zahlenformat soll die CSV-Datei verwenden?\n"
                                                          "\n"
                                                          "Deutsch\t Komma als Dezimaltrenner  (3,14)\n"
                                                          "\t\t für deutsches Excel\n"
                                                          "\n"
                                                          "International\t Punkt als Dezimaltrenner  (3.14)\n"
                                                          "\t\t für englisches Excel, Python, R"),
                                           buttons, Comma, Cancel, 560);
    if (answer == Comma) return QStringLiteral(",");
    if (answer == Point) return QStringLiteral(".");
    return std::nullopt;
}

// --- rows with their dialogs ----------------------------------------------------------------

RowExport RowExport::named(bool csv, const QString& name, const QString& csv_title, const QString& xlsx_title)
{
    RowExport job;
    job.format = csv ? Format::Csv : Format::Xlsx;
    // Example: name "Kunden" with csv true proposes "Kunden.csv"; the sheet name is still set,
    // though only the XLSX writer uses it.
    job.title = csv ? csv_title : xlsx_title;
    job.proposed = name + (csv ? QStringLiteral(".csv") : QStringLiteral(".xlsx"));
    job.sheet_name = name;
    return job;
}

std::optional<QString> export_rows_with_dialogs(QWidget* parent, PathHistory* paths, const RowExport& job,
                                                const std::function<ExportRows()>& rows)
{
    const bool csv = job.format == RowExport::Format::Csv;
    std::optional<QString> decimal;
    // Both questions go through this lambda, so `decimal` holds a value whenever the CSV writer
    // dereferences it.
    const auto ask_decimal = [&] {
        decimal = ask_csv_decimal(parent);
        return decimal.has_value();
    };
    if (csv && job.decimal_first && !ask_decimal()) return std::nullopt;

    const QString suffix = csv ? QStringLiteral("csv") : QStringLiteral("xlsx");
    const QString filter = csv ? QStringLiteral("CSV-Dateien (*.csv);;Alle Dateien (*)")
                               : QStringLiteral("Excel-Dateien (*.xlsx);;Alle Dateien (*)");
    // Without a history the dialog starts at the bare file name.
    const QString start = paths ? paths->initial_path(EXPORT_FOLDER, job.proposed) : job.proposed;
    const QString path =
        dialog_seam::save_file(parent, job.title, start, filter, job.default_suffix ? suffix : QString());
    if (path.isEmpty()) return std::nullopt;
    // Remembered at once, even if the later decimal question is cancelled or the write fails.
    if (paths && !job.remember_on_success) paths->remember(EXPORT_FOLDER, path);
    if (csv && !job.decimal_first && !ask_decimal()) return std::nullopt;

    try {
        BusyCursor busy;
        // Called inside the try, so its exceptions reach the same error box.
        const ExportRows source = rows();
        if (csv)
            export_csv(source.columns, source.rows, path, QStringLiteral(";"), *decimal, busy.pulse());
        else
            export_xlsx(source.columns, source.rows, path, job.sheet_name, busy.pulse(), source.count);
    } catch (const std::exception& e) {
        dialog_seam::critical(parent, QStringLiteral("Exportfehler"), error_text(e));
        return std::nullopt;
    }
    if (paths && job.remember_on_success) paths->remember(EXPORT_FOLDER, path);
    return path;
}
