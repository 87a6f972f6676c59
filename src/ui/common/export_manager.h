#pragma once
#include <QString>
#include <functional>
#include <optional>

// The writers behind the export commands live in the core; this module adds the dialogs
// that every caller runs around them.
#include "export/export_writers.h"

class PathHistory;
class QWidget;

// Asks for the decimal mark of a CSV file: "," (German), "." (international) or none.
std::optional<QString> ask_csv_decimal(QWidget* parent);

// One export of rows as its command asks for it.
struct RowExport {
    enum class Format { Csv, Xlsx };
    Format format = Format::Csv;
    QString title;             // of the save dialog
    QString proposed;          // file name proposed in the export folder
    QString sheet_name;        // Xlsx: the sheet's name (cut to 31 characters by the writer)
    bool decimal_first = false;        // Csv: the decimal mark is asked before the file dialog
    bool default_suffix = false;       // the save dialog adds the format's suffix to a bare name
    bool remember_on_success = false;  // the folder is remembered after writing, not at once

    // CSV or XLSX, the dialog titled after the format, "{name}.csv" or "{name}.xlsx"
    // proposed and `name` as the sheet's name.
    static RowExport named(bool csv, const QString& name, const QString& csv_title, const QString& xlsx_title);
};

// Runs the dialogs of `job` (file and, for a CSV file, the decimal mark), then writes the
// rows that `rows` gives (called once, after the dialogs) under a busy cursor. The folder
// is remembered for EXPORT_FOLDER when `paths` is given; without it the proposal is the
// bare file name. A failure of reading or writing is shown in the critical box
// "Exportfehler". Gives the path written; none when cancelled or failed.
std::optional<QString> export_rows_with_dialogs(QWidget* parent, PathHistory* paths, const RowExport& job,
                                                const std::function<ExportRows()>& rows);
