#pragma once
// A database file whose table pages are damaged behind its first rows: it opens, and
// reading the table fails part way with SQLite's "database disk image is malformed".
#include <QFile>
#include <QString>

#include "database/connection.h"

namespace damaged_db {

// Makes `path` with a table `table` of 3000 rows (id, v) and overwrites the start of a
// page three quarters into the file, which holds rows of that table.
inline bool make(const QString& path, const QString& table = QStringLiteral("t"))
{
    {
        DatabaseManager db;
        db.create(path);
        SqlRunner::exec(db.raw_connection(), QStringLiteral("CREATE TABLE %1(id INTEGER PRIMARY KEY, v TEXT)")
                                                 .arg(quote_identifier(table)));
        SqlRunner::exec(db.raw_connection(),
                        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                                       "INSERT INTO %1 SELECT i, printf('%0300d', i) FROM n")
                            .arg(quote_identifier(table)));
        db.commit();
    }  // closing folds the write-ahead log into the file
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite)) return false;
    const qint64 page = 4096;
    const qint64 pages = f.size() / page;
    if (pages < 100 || !f.seek(pages * 3 / 4 * page)) return false;
    return f.write(QByteArray(64, char(0xFF))) == 64;
}

// The text an export shows for it.
inline QString german_text()
{
    return QStringLiteral("Datenbankfehler: Die Datenbankdatei ist beschädigt\n(Original: database disk image is malformed)");
}

}  // namespace damaged_db
