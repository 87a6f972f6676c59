#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "database/errors.h"
#include "database/connection.h"
#include "database/progress.h"
#include "database/sql_value.h"

// The export writers: CSV files, XLSX workbooks and SQL dumps of rows read from the
// database. They choose no file names and talk to no user; callers catch their errors.

// Streams the rows of an export: fills `row` with the next row's values (in column order)
// and returns true, or returns false at the end. Errors of reading are thrown and reach
// the caller of the export, which then writes no file.
using RowSource = std::function<bool(std::vector<SqlValue>& row)>;

// A failure of writing an export file; what() and message() hold a German text.
class ExportError : public KalventoError {
public:
    using KalventoError::KalventoError;
};

// How many rows a row source gives, where that can be told before its first row (a
// table's count, rows held in memory); none when it cannot. A count may stop early once it
// is past the rows that one XLSX sheet holds.
using RowCount = std::function<std::optional<qint64>()>;

// Column names and a row source that belong together (one SELECT gives both), with the
// count of the rows where it is known (empty otherwise).
struct ExportRows {
    QStringList columns;
    RowSource rows;
    RowCount count;
};

// Row sources over rows held in memory; the rows must outlive the source.
RowSource rows_from(const std::vector<std::vector<SqlValue>>& rows);
RowSource rows_from(const std::vector<Row>& rows);
// Takes the cursor over and streams its remaining rows; columns are the cursor's.
ExportRows rows_from_cursor(Cursor cursor);
// Streams a whole table: the header and the SELECT list come from one column list
// (PRAGMA table_xinfo without the hidden columns of virtual tables), read through the
// manager's internal calls, so that no saved-query name rewrite touches the generated SQL.
// Its count reads at most one row more than a sheet holds. Throws ValueError "Tabelle
// nicht gefunden: " + name for a name that is no table.
ExportRows table_rows_for_export(DatabaseManager& db, const QString& table);

// CSV: UTF-8 with byte-order mark, header row, CRLF line ends, minimal quoting, NULL as an
// empty field, a text beginning with a formula character prefixed with "'". `decimal` ","
// writes reals with a decimal comma. The file appears (or replaces an old one) only when
// every row was read and written (FileReplacement); errors of the row source reach the
// caller as they are, those of the file system as ExportError. `progress` is called now
// and then while rows are written.
void export_csv(const QStringList& columns, const RowSource& rows, const QString& path,
                const QString& delimiter = QStringLiteral(";"), const QString& decimal = QStringLiteral("."),
                const ProgressCallback& progress = {});
void export_csv(const QStringList& columns, const std::vector<std::vector<SqlValue>>& rows, const QString& path,
                const QString& delimiter = QStringLiteral(";"), const QString& decimal = QStringLiteral("."));

// XLSX: one sheet (first 31 characters of `sheet_name`; characters that sheet names may
// not hold become "_"), styled header row, ISO date texts as date cells, reals as number
// cells that read back as the same double (-0.0 included), column widths from the longest
// text (+4, at most 50). Written in constant-memory mode into a temporary
// file beside `path` that replaces `path` only on success. Throws ExportError for every
// failure of the XLSX writer (too many rows, a text over 32,767 characters or with a NUL
// character, which no cell can hold, a full disk, …). With a `count` that says there are
// more rows than a sheet holds, it refuses before it reads a row or touches a file.
void export_xlsx(const QStringList& columns, const RowSource& rows, const QString& path,
                 const QString& sheet_name = QStringLiteral("Export"), const ProgressCallback& progress = {},
                 const RowCount& count = {});
void export_xlsx(const QStringList& columns, const std::vector<std::vector<SqlValue>>& rows, const QString& path,
                 const QString& sheet_name = QStringLiteral("Export"));

// SQL dumps ("\n" line ends, no line feed after the last line). The generate_* functions
// give the text; the write_* functions stream the same text as UTF-8 without byte-order
// mark into `path` (FileReplacement: an old file stays whole on failure) and suit large
// tables. Text values replay through the sqlite3 shell as exactly what was read, control
// characters included; virtual tables are dumped with their rows, their shadow tables
// are left out. Every table is made before the first row (keys may refer to each other in
// a circle); the AUTOINCREMENT counters follow the rows, the indexes and triggers the views.
QString generate_sql_dump(DatabaseManager& db, bool include_data = true, bool include_queries = true,
                          bool include_views = true);
void write_sql_dump(DatabaseManager& db, const QString& path, bool include_data = true,
                    bool include_queries = true, bool include_views = true, const ProgressCallback& progress = {});
// Throws ValueError "Tabelle nicht gefunden: " + name when no table of exactly that name exists.
QString generate_table_sql_dump(DatabaseManager& db, const QString& table, bool include_data = true);
void write_table_sql_dump(DatabaseManager& db, const QString& table, const QString& path,
                          bool include_data = true, const ProgressCallback& progress = {});

// The most data rows (below the header row) that one XLSX sheet holds: 1,048,575.
qint64 xlsx_max_data_rows();

// Test seam: makes a sheet hold only `rows` data rows; none puts back the format's limit.
namespace export_testing {
void limit_sheet_rows(std::optional<qint64> rows);
}

// Helpers shared with the tests.
namespace export_detail {
extern const QString FORMULA_PREFIXES;
bool _is_potential_spreadsheet_formula(const SqlValue& value);
// The text with "'" in front when it could be read as a formula; other values unchanged.
SqlValue _csv_safe_value(const SqlValue& value);
QString _sql_literal(const SqlValue& value);
// An ISO date ("YYYY-MM-DD") or date and time ("YYYY-MM-DD HH:MM:SS[.f]", "T" allowed)
// as its parts; none for every other text.
struct IsoDateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0;
    bool has_time = false;
};
std::optional<IsoDateTime> _parse_iso_datetime(const QString& text);
// The sheet name the XLSX export uses for `name`.
QString _sheet_title(const QString& name);
}  // namespace export_detail
