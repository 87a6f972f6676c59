#pragma once
// Files for the import tests: delimited text, workbooks with several sheets, hostile sizes
// written in chunks, and a probe of peak memory.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>
#include <xlsxwriter.h>
#include <unzip.h>
#include <zip.h>

#include "support/memory_probe.h"
#include "support/python_finder.h"

namespace import_fixtures {

using memory_probe::peak_growth_mib;
using python_finder::python_with;

// Writes `count` bytes of `fill` in chunks (a hostile size without holding it in memory).
inline bool write_repeated(QFile& f, char fill, qint64 count)
{
    const QByteArray chunk(1 << 20, fill);
    for (qint64 left = count; left > 0; left -= chunk.size())
        if (f.write(chunk.constData(), std::min<qint64>(left, chunk.size())) < 0) return false;
    return true;
}

// Runs a Python script with arguments; false (with its error output as a warning) when it fails.
inline bool run_python(const QString& exe, const QString& script, const QStringList& args)
{
    QProcess p;
    p.start(exe, QStringList{QStringLiteral("-c"), script} + args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning("python failed: %s", p.readAllStandardError().constData());
        return false;
    }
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

// A workbook of `count` worksheets "Blatt 1" … "Blatt {count}", each with its own
// relationship, all sharing one small sheet part (so that tens of thousands of sheets fit in
// a file of a few hundred KB); the sheet at `active` (from 0) is active.
inline bool write_many_sheets(const QString& path, int count, int active = 0)
{
    const QByteArray rel_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    QByteArray sheets, rels;
    for (int i = 1; i <= count; ++i) {
        const QByteArray n = QByteArray::number(i);
        sheets += "<sheet name=\"Blatt " + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rel_type + "worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    }
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::vector<std::pair<const char*, QByteArray>> parts = {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>"},
        {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"" + rel_type + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                            "<bookViews><workbookView activeTab=\"" + QByteArray::number(active) + "\"/></bookViews><sheets>"
                            + sheets + "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + rels + "</Relationships>"},
        {"xl/worksheets/sheet1.xml", "<worksheet xmlns=\"" + main + "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\">"
                                     "<is><t>Wert</t></is></c></row><row r=\"2\"><c r=\"A2\"><v>1</v></c></row></sheetData></worksheet>"},
    };
    zipFile z = zipOpen64(path.toUtf8().constData(), APPEND_STATUS_CREATE);
    if (!z) return false;
    bool ok = true;
    for (const auto& [name, data] : parts)
        ok = ok && zipOpenNewFileInZip(z, name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6) == ZIP_OK
             && zipWriteInFileInZip(z, data.constData(), unsigned(data.size())) == ZIP_OK && zipCloseFileInZip(z) == ZIP_OK;
    return zipClose(z, nullptr) == ZIP_OK && ok;
}

// The workbook of `sheets` with `blanks` bytes of blanks after the root element's start tag of
// its part `part` (a zip bomb: they pack about 1000:1). The part comes first in the archive,
// followed by some stored padding; with `lying_packed_size`, its headers state a packed size of
// half its unpacked size, so that only counting while unpacking finds it out.
inline bool write_zip_bomb(const QString& path, const std::vector<Sheet>& sheets, const char* part, qint64 blanks,
                           bool lying_packed_size)
{
    const QString source = path + QStringLiteral(".quelle.xlsx");
    if (!write_workbook(source, sheets)) return false;
    std::vector<std::pair<QByteArray, QByteArray>> entries;
    unzFile in = unzOpen64(source.toUtf8().constData());
    if (!in) return false;
    for (int more = unzGoToFirstFile(in); more == UNZ_OK; more = unzGoToNextFile(in)) {
        char name[512];
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(in, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
        QByteArray data(qsizetype(info.uncompressed_size), '\0');
        if (unzOpenCurrentFile(in) != UNZ_OK || unzReadCurrentFile(in, data.data(), unsigned(data.size())) != data.size())
            return false;
        unzCloseCurrentFile(in);
        entries.emplace_back(QByteArray(name), data);
    }
    unzClose(in);
    QFile::remove(source);
    std::stable_partition(entries.begin(), entries.end(), [part](const auto& e) { return e.first == part; });
    if (entries.empty() || entries.front().first != part) return false;

    zipFile out = zipOpen64(path.toUtf8().constData(), APPEND_STATUS_CREATE);
    if (!out) return false;
    const QByteArray& xml = entries.front().second;
    const qsizetype root = xml.indexOf('>', xml.indexOf("?>") + 2) + 1;
    bool ok = zipOpenNewFileInZip(out, part, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6) == ZIP_OK
              && zipWriteInFileInZip(out, xml.constData(), unsigned(root)) == ZIP_OK;
    const QByteArray chunk(1 << 20, ' ');
    for (qint64 left = blanks; ok && left > 0; left -= chunk.size())
        ok = zipWriteInFileInZip(out, chunk.constData(), unsigned(std::min<qint64>(left, chunk.size()))) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(out, xml.constData() + root, unsigned(xml.size() - root)) == ZIP_OK
         && zipCloseFileInZip(out) == ZIP_OK;
    const QByteArray padding(64 << 10, 'p');
    ok = ok && zipOpenNewFileInZip(out, "padding.bin", nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0) == ZIP_OK
         && zipWriteInFileInZip(out, padding.constData(), unsigned(padding.size())) == ZIP_OK && zipCloseFileInZip(out) == ZIP_OK;
    for (size_t i = 1; ok && i < entries.size(); ++i)
        ok = zipOpenNewFileInZip(out, entries[i].first.constData(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6)
                 == ZIP_OK
             && zipWriteInFileInZip(out, entries[i].second.constData(), unsigned(entries[i].second.size())) == ZIP_OK
             && zipCloseFileInZip(out) == ZIP_OK;
    if (zipClose(out, nullptr) != ZIP_OK || !ok) return false;
    if (!lying_packed_size) return true;

    // The packed size in the local header (offset 18) and in the central directory (offset 20).
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite)) return false;
    QByteArray bytes = f.readAll();
    const auto stated = quint32(std::min<qint64>((blanks + xml.size()) / 2, 0xFFFFFFF0));
    const auto patch = [&](const QByteArray& signature, qsizetype name_at, qsizetype size_at) {
        for (qsizetype at = bytes.indexOf(signature); at >= 0; at = bytes.indexOf(signature, at + 1)) {
            if (bytes.mid(at + name_at, qsizetype(std::strlen(part))) != part) continue;
            for (int k = 0; k < 4; ++k) bytes[at + size_at + k] = char((stated >> (8 * k)) & 0xFF);
            return true;
        }
        return false;
    };
    if (!patch(QByteArray("PK\x03\x04", 4), 30, 18) || !patch(QByteArray("PK\x01\x02", 4), 46, 20)) return false;
    return f.seek(0) && f.write(bytes) == bytes.size();
}

}  // namespace import_fixtures
