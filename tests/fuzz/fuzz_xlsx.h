#pragma once
// The workbook reader's harness body. With the first byte odd the input is a whole file;
// otherwise it is split at NUL bytes into the sheet, shared strings and styles of a workbook
// built around them, so that the XML scanner and the sheet reader see the input behind a
// valid zip.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <unistd.h>

#include <zip.h>

#include "import/frame.h"

namespace fuzz_xlsx {

inline QByteArray part(const QByteArray& rest, int index)
{
    const QList<QByteArray> pieces = rest.split('\0');
    return index < pieces.size() ? pieces[index] : QByteArray();
}

// The file the split inputs are built into, one per process.
inline QString workbook_path()
{
    return QDir::tempPath() + QStringLiteral("/fuzz_xlsx_%1.xlsx").arg(getpid());
}

inline QString build_workbook(const QByteArray& rest)
{
    static const QString path = workbook_path();
    const std::vector<std::pair<const char*, QByteArray>> parts = {
        {"_rels/.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"x/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><workbookPr date1904=\"1\"/><bookViews><workbookView activeTab=\"1\"/></bookViews>"
                            "<sheets><sheet name=\"A\" r:id=\"rId1\"/><sheet name=\"B\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                                       "<Relationship Id=\"rId2\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/>"
                                       "<Relationship Id=\"rId3\" Type=\"x/styles\" Target=\"styles.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", part(rest, 0)},
        {"xl/sharedStrings.xml", part(rest, 1)},
        {"xl/styles.xml", part(rest, 2)},
    };
    zipFile z = zipOpen(path.toUtf8().constData(), APPEND_STATUS_CREATE);
    for (const auto& [name, data] : parts) {
        zipOpenNewFileInZip(z, name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1);
        zipWriteInFileInZip(z, data.constData(), unsigned(data.size()));
        zipCloseFileInZip(z);
    }
    zipClose(z, nullptr);
    return path;
}

inline int one_input(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t options = data[0];
    QByteArray rest(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const bool header = options & 2;
    const std::optional<qsizetype> nrows = (options & 4) ? std::optional<qsizetype>(options >> 4) : std::nullopt;
    try {
        if (options & 1) {
            QBuffer buffer(&rest);
            buffer.open(QIODevice::ReadOnly);
            excel_sheet_names(buffer);
            excel_active_sheet_name(buffer);
            excel_has_uncomputed_formulas(buffer);
            read_excel(buffer, nrows, header, QStringLiteral("B"));
        } else {
            const QString path = build_workbook(rest);
            excel_has_uncomputed_formulas(path);
            const Frame f = read_excel(path, nrows, header);
            for (qsizetype c = 0; c < f.column_count(); ++c)
                for (qsizetype r = 0; r < f.row_count() && r < 20; ++r) f.column_at(c).text_form(r);
        }
    } catch (const ReadError&) {
    }
    return 0;
}

}  // namespace fuzz_xlsx
