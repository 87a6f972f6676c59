#pragma once
// The import engine: reads a CSV or XLSX file, guesses column types, and writes the rows
// into a new or an existing table, with the rows SQLite refuses kept in an error table.
// It offers the checks and the workbook calls the wizard needs under the same header.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "database/connection.h"
#include "import/frame.h"
#include "import/import_validation.h"

namespace importer_detail {
constexpr int PREVIEW_ROWS = 20;  // data rows of the wizard's preview
// Cell content of the file that the import holds at a time (see DataImporter::set_chunk_bytes).
constexpr qsizetype CHUNK_BYTES = 4 << 20;
// Error-table entries that an ImportResult carries (the error table holds them all).
constexpr size_t RESULT_ENTRIES = 1000;
}  // namespace importer_detail

// The glyph shown before a guessed type.
inline const std::vector<std::pair<QString, QString>> TYPE_ICONS = {
    {QStringLiteral("TEXT"), QStringLiteral("Aa")},   {QStringLiteral("INTEGER"), QStringLiteral("123")},
    {QStringLiteral("REAL"), QStringLiteral("1.5")},  {QStringLiteral("NUMERIC"), QStringLiteral("#")},
    {QStringLiteral("BLOB"), QStringLiteral("⬛")},   {QStringLiteral("DATE"), QStringLiteral("📅")},
};

inline const QString IMPORT_ERROR_TABLE_PREFIX = QStringLiteral("__importfehler_");

// "Datensatz" for one, "Datensätze" for any other count.
inline QString record_noun(qint64 count)
{
    return count == 1 ? QStringLiteral("Datensatz") : QStringLiteral("Datensätze");
}

// The settings of one import.
struct ImportConfig {
    QString file_path;
    QString separator = QStringLiteral(";");
    QString encoding = QStringLiteral("utf-8");
    bool header_row = true;
    ColumnTypes column_types;  // sanitised name → type; unlisted columns are TEXT
    QString decimal_sep = QStringLiteral(".");
    QString date_format = QStringLiteral("%Y-%m-%d");
    bool pk_autoincrement = true;
    std::optional<QString> pk_column;
    QString target_table;
    QString if_exists = QStringLiteral("fail");  // "fail": new table; "append"
    std::optional<QStringList> selected_columns;
    bool check_ignored_columns = true;
    std::optional<QString> sheet;
    // The table's old rows are deleted in the transaction that inserts the new ones (the
    // re-import of a table): a refused or failed import leaves them in place, and so does
    // one whose every row the database refused (a failed result then).
    bool empty_target_first = false;
    // Called on the import's connection once its transaction holds the write lock, before
    // anything is written (the re-import's backup); a throw ends the import, nothing written.
    std::function<void(DatabaseManager& db)> once_locked;
};

// A value that did not read as its column's type and was stored as NULL.
struct NulledValue {
    QString column;
    QString type;
    qint64 row = 0;  // row number in the source, counted as in the error table
    QString value;   // as it stood in the file: a text in single quotes, a number in its text form
};

// The outcome of one import.
struct ImportResult {
    bool success = false;
    qint64 rows_imported = 0;
    qint64 rows_failed = 0;  // entries of the error table: rejected plus noted rows
    qint64 rows_total = 0;
    QString error_table;
    std::vector<ImportErrorEntry> errors;
    QString message;
    QString file_name;
    // Values of typed columns that did not convert and went in as NULL: the first few, and
    // how many there were.
    std::vector<NulledValue> nulled_values;
    qint64 nulled_count = 0;
    // Texts of a CSV file that lost the apostrophe the CSV export puts before a formula
    // character ("'=1+1" became "=1+1").
    qint64 unguarded_count = 0;
};

enum class ImportStage { Reading, Inserting };
// Progress of an import: bytes read of the file, then rows inserted; total -1 when unknown.
using ImportProgress = std::function<void(ImportStage stage, qint64 done, qint64 total)>;

// Whether the path names a workbook (".xlsx" or ".xls", any letter case).
bool is_excel_path(const QString& path);

class DataImporter {
public:
    explicit DataImporter(DatabaseManager& db) : _db(db) {}

    // The first rows with sanitised column names; a read error throws DatabaseError
    // "Datei konnte nicht gelesen werden: …". Does not touch the database.
    Frame read_preview(const QString& path, const QString& sep = QStringLiteral(";"),
                       const QString& encoding = QStringLiteral("utf-8"), bool header = true,
                       qsizetype nrows = importer_detail::PREVIEW_ROWS, const std::optional<QString>& sheet = std::nullopt);

    // Column name → "DATE", "INTEGER", "REAL" or "TEXT", in column order. A column with a
    // code of leading zeros ("01067") is TEXT.
    ColumnTypes detect_types(const Frame& frame);

    // Reading errors and refusals come back as a failed result and write nothing. A
    // database failure while creating the table, inserting (other than one row's
    // rejection), committing or writing the error table throws DatabaseError; the rows of
    // this import are then rolled back.
    // The file (a CSV file or a workbook's sheet) is read, converted and written chunk by
    // chunk in the one transaction, so that memory stays bounded whatever the file's size;
    // a refusal that a later chunk
    // brings (a fractional INTEGER value, a read error) rolls back what was written. The
    // result's `errors` carries the first RESULT_ENTRIES entries, the error table all.
    ImportResult import_data(const ImportConfig& config, const ImportProgress& progress = {});

    // The cell content held at a time while a file is imported (tests use small ones).
    void set_chunk_bytes(qsizetype bytes) { _chunk_bytes = bytes; }

private:
    DatabaseManager& _db;
    qsizetype _chunk_bytes = importer_detail::CHUNK_BYTES;
};
