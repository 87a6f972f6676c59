#pragma once
// Pieces shared by the export writers (CSV, XLSX, SQL dumps); not for use outside them.
#include <QSaveFile>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <string>

#include "database/connection.h"
#include "export/export_writers.h"

struct sqlite3;

namespace export_internal {

// Appends the UTF-8 form of a UTF-16 text; a lone surrogate becomes U+FFFD.
void append_utf8(std::string& out, QStringView s);

QString file_error_text(const QString& path, const QString& reason);

// Buffered writing into a QSaveFile: the target appears only on commit().
class BufferedSaveFile {
public:
    explicit BufferedSaveFile(const QString& path) : file_(path), path_(path)
    {
        if (!file_.open(QIODevice::WriteOnly)) throw ExportError(file_error_text(path_, file_.errorString()));
        buf_.reserve(kChunk + 4096);
    }
    std::string& buffer() { return buf_; }
    void maybe_flush()
    {
        if (buf_.size() >= kChunk) flush();
    }
    void flush()
    {
        if (buf_.empty()) return;
        if (file_.write(buf_.data(), static_cast<qint64>(buf_.size())) != static_cast<qint64>(buf_.size()))
            throw ExportError(file_error_text(path_, file_.errorString()));
        buf_.clear();
    }
    void commit()
    {
        flush();
        if (!file_.commit()) throw ExportError(file_error_text(path_, file_.errorString()));
    }

private:
    static constexpr size_t kChunk = 1 << 20;
    QSaveFile file_;
    QString path_;
    std::string buf_;
};

// Names of a table's or view's columns that are selected for export. `stored_only` leaves
// generated columns out as well (their values are computed on replay of a dump).
QStringList export_columns(sqlite3* raw, const QString& table, bool stored_only);

// The names quoted and joined by ", ".
QString select_list(const QStringList& names);

// The open database's raw connection; throws DatabaseError when there is none.
sqlite3* raw_of(DatabaseManager& db);

}  // namespace export_internal
