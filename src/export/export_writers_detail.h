#pragma once
// Pieces shared by the export writers (CSV, XLSX, SQL dumps); not for use outside them.
#include <QString>
#include <QStringList>
#include <QStringView>
#include <string>

#include "database/connection.h"
#include "database/file_replacement.h"
#include "export/export_writers.h"


namespace export_internal {

// Appends the UTF-8 form of a UTF-16 text; a lone surrogate becomes U+FFFD.
void append_utf8(std::string& out, QStringView s);

// Buffered writing through a FileReplacement: the target appears (or is replaced) only
// on commit(); every failure throws ExportError with the file system's reason.
class BufferedSaveFile {
public:
    explicit BufferedSaveFile(const QString& path) : _file(path)
    {
        try {
            _file.open();
        } catch (const FileWriteError& e) {
            throw ExportError(e.message());
        }
        _buf.reserve(kChunk + 4096);
    }
    std::string& buffer() { return _buf; }
    void maybe_flush()
    {
        if (_buf.size() >= kChunk) flush();
    }
    void flush()
    {
        if (_buf.empty()) return;
        try {
            _file.write(_buf);
        } catch (const FileWriteError& e) {
            throw ExportError(e.message());
        }
        _buf.clear();
    }
    void commit()
    {
        flush();
        try {
            _file.commit();
        } catch (const FileWriteError& e) {
            throw ExportError(e.message());
        }
    }

private:
    static constexpr size_t kChunk = 1 << 20;
    FileReplacement _file;
    std::string _buf;
};

// The next row of `rows` (false at the end). SQLite's own failure while reading, which a
// cursor passes on untranslated (a damaged file, a lock), becomes the German DatabaseError
// of the manager.
inline bool next_row(const RowSource& rows, std::vector<SqlValue>& row)
{
    try {
        return rows(row);
    } catch (const SqliteError& e) {
        DatabaseManager::throw_database_error(e);
    }
}

// Runs a dump; SQLite's own failures while reading become German as in next_row().
template <typename Dump>
void reading_in_german(Dump&& dump)
{
    try {
        dump();
    } catch (const SqliteError& e) {
        DatabaseManager::throw_database_error(e);
    }
}

// Whether the XLSX writer's own text of a real (16 significant digits) reads back as the
// same double, -0.0 included.
bool xlsx_prints_exactly(double d);
// The sheet writer stores a real that it cannot print exactly as a formula cell whose
// formula is the number's shortest exact text; this replaces the written workbook (the
// temporary file of `workbook`) by a copy in which each such cell is a number cell with
// that text as its value. Throws ExportError.
void put_back_exact_numbers(FileReplacement& workbook, const ProgressCallback& progress);

// Names of a table's or view's columns that are selected for export. `stored_only` leaves
// generated columns out as well (their values are computed on replay of a dump).
QStringList export_columns(DatabaseManager& db, const QString& table, bool stored_only);

// The names quoted and joined by ", ".
QString select_list(const QStringList& names);

}  // namespace export_internal
