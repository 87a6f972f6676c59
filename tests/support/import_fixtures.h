#pragma once
// Files for the import tests: delimited text, workbooks with several sheets, hostile sizes
// written in chunks, and a probe of peak memory.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>
#include <xlsxwriter.h>

#include "support/memory_probe.h"

namespace import_fixtures {

using memory_probe::peak_growth_mib;

// Writes `count` bytes of `fill` in chunks (a hostile size without holding it in memory).
inline bool write_repeated(QFile& f, char fill, qint64 count)
{
    const QByteArray chunk(1 << 20, fill);
    for (qint64 left = count; left > 0; left -= chunk.size())
        if (f.write(chunk.constData(), std::min<qint64>(left, chunk.size())) < 0) return false;
    return true;
}

inline bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    return f.write(bytes) == bytes.size();
}

struct Sheet {
    QString name;
    std::vector<QVariantList> rows;  // QString or double cells; an invalid QVariant leaves the cell empty
};

// A workbook with these sheets; `active` is the index of the active sheet.
inline bool write_workbook(const QString& path, const std::vector<Sheet>& sheets, int active = 0)
{
    lxw_workbook* wb = workbook_new(path.toUtf8().constData());
    if (!wb) return false;
    for (size_t s = 0; s < sheets.size(); ++s) {
        lxw_worksheet* ws = workbook_add_worksheet(wb, sheets[s].name.toUtf8().constData());
        if (!ws) return false;
        for (size_t r = 0; r < sheets[s].rows.size(); ++r) {
            const QVariantList& row = sheets[s].rows[r];
            for (int c = 0; c < row.size(); ++c) {
                const QVariant& v = row[c];
                if (!v.isValid()) continue;
                if (v.typeId() == QMetaType::QString)
                    worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), v.toString().toUtf8().constData(), nullptr);
                else
                    worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), v.toDouble(), nullptr);
            }
        }
        if (int(s) == active) worksheet_activate(ws);
    }
    return workbook_close(wb) == LXW_NO_ERROR;
}

}  // namespace import_fixtures
