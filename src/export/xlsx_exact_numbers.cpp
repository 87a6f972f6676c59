// Reals that the XLSX writer cannot print exactly.
//
// libxlsxwriter prints a number cell with "%.16G": 0.30000000000000004 comes out as 0.3,
// and -0.0 as "-0", which readers take for the integer 0. The sheet writer stores such a
// real as a formula cell whose formula is the number's exact text; once the workbook is
// whole, it is copied into a new archive in which each of these cells is a number cell
// with that text as its value.
#include <QFile>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include <zip.h>
#include <unzip.h>

#include "database/file_replacement.h"
#include "database/progress.h"
#include "export/export_writers_detail.h"

namespace export_internal {

bool xlsx_prints_exactly(double d)
{
    if (d == 0) return !std::signbit(d);
    char buf[40];
    const auto printed = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 16);
    double back = 0;
    const auto read = std::from_chars(buf, printed.ptr, back);
    return read.ec == std::errc() && back == d;
}

namespace {

// The sheet that the writer makes (it makes exactly one).
constexpr const char* SHEET_ENTRY = "xl/worksheets/sheet1.xml";
constexpr size_t CHUNK = 1 << 16;

// Turns "<f>TEXT</f><v>…</v>" into "<v>TEXT</v>" in the stream of the sheet's XML. Every
// formula in a sheet of this writer is such a number: no text is ever written as a formula,
// and texts hold "<" only as "&lt;".
class FormulaNumbers {
public:
    // Appends to `out` what can be written of the stream so far; the rest waits.
    void feed(const char* data, size_t size, std::string& out)
    {
        _pending.append(data, size);
        size_t pos = 0;
        for (;;) {
            const size_t f = _pending.find("<f>", pos);
            if (f == std::string::npos) break;
            const size_t f_end = _pending.find("</f><v>", f + 3);
            if (f_end == std::string::npos) break;
            const size_t v_end = _pending.find("</v>", f_end + 7);
            if (v_end == std::string::npos) break;
            out.append(_pending, pos, f - pos);
            out += "<v>";
            out.append(_pending, f + 3, f_end - f - 3);
            pos = v_end;  // its "</v>" follows as it stands
        }
        // Kept: an unfinished cell from its "<f>" on, or else the last two bytes, which may
        // be the start of one.
        size_t keep = _pending.find("<f>", pos);
        if (keep == std::string::npos) keep = std::max(pos, _pending.size() >= 2 ? _pending.size() - 2 : 0);
        out.append(_pending, pos, keep - pos);
        _pending.erase(0, keep);
    }
    void finish(std::string& out)
    {
        out += _pending;
        _pending.clear();
    }

private:
    std::string _pending;
};

class Archives {
public:
    Archives(const QString& from, const QString& to, const QString& target) : _to(to), _target(target)
    {
        _in = unzOpen64(QFile::encodeName(from).constData());
        if (!_in) fail(QStringLiteral("Die geschriebene Arbeitsmappe lässt sich nicht wieder öffnen."));
        errno = 0;
        _out = zipOpen64(QFile::encodeName(to).constData(), APPEND_STATUS_CREATE);
        if (!_out) fail(QStringLiteral("zipOpen"));
    }
    ~Archives()
    {
        if (_out) zipClose(_out, nullptr);
        if (_in) unzClose(_in);
    }
    Archives(const Archives&) = delete;
    Archives& operator=(const Archives&) = delete;

    void copy(const ProgressCallback& progress)
    {
        ProgressPulse pulse(progress);
        std::string buffer(CHUNK, '\0');
        std::string fixed;
        for (int rc = unzGoToFirstFile(_in); rc != UNZ_END_OF_LIST_OF_FILE; rc = unzGoToNextFile(_in)) {
            if (rc != UNZ_OK) fail(QStringLiteral("unzGoToNextFile"));
            unz_file_info64 info{};
            char name[512];
            if (unzGetCurrentFileInfo64(_in, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
                fail(QStringLiteral("unzGetCurrentFileInfo64"));
            const bool sheet = std::strcmp(name, SHEET_ENTRY) == 0;
            open_entry(name, info);
            FormulaNumbers numbers;
            int n = 0;
            while ((n = unzReadCurrentFile(_in, buffer.data(), unsigned(buffer.size()))) > 0) {
                if (sheet) {
                    fixed.clear();
                    numbers.feed(buffer.data(), size_t(n), fixed);
                    write(fixed.data(), fixed.size());
                } else {
                    write(buffer.data(), size_t(n));
                }
                pulse.tick();
            }
            if (n < 0) fail(QStringLiteral("unzReadCurrentFile"));
            if (sheet) {
                fixed.clear();
                numbers.finish(fixed);
                write(fixed.data(), fixed.size());
            }
            if (unzCloseCurrentFile(_in) != UNZ_OK) fail(QStringLiteral("unzCloseCurrentFile"));
            if (zipCloseFileInZip(_out) != ZIP_OK) fail(QStringLiteral("zipCloseFileInZip"));
        }
        errno = 0;
        const int closed = zipClose(_out, nullptr);
        _out = nullptr;
        if (closed != ZIP_OK) fail(QStringLiteral("zipClose"));
    }

private:
    [[noreturn]] void fail(const QString& what) const
    {
        throw ExportError(file_write_message(_target, library_write_reason(_to, errno, what)));
    }

    void open_entry(const char* name, const unz_file_info64& info)
    {
        zip_fileinfo zi{};
        zi.tmz_date.tm_sec = info.tmu_date.tm_sec;
        zi.tmz_date.tm_min = info.tmu_date.tm_min;
        zi.tmz_date.tm_hour = info.tmu_date.tm_hour;
        zi.tmz_date.tm_mday = info.tmu_date.tm_mday;
        zi.tmz_date.tm_mon = info.tmu_date.tm_mon;
        zi.tmz_date.tm_year = info.tmu_date.tm_year;
        zi.dosDate = info.dosDate;
        zi.internal_fa = info.internal_fa;
        zi.external_fa = info.external_fa;
        // The writer's own choice: no zip64 unless an entry needs it.
        const int zip64 = info.uncompressed_size >= 0xFFFFFFFFull ? 1 : 0;
        errno = 0;
        if (unzOpenCurrentFile(_in) != UNZ_OK) fail(QStringLiteral("unzOpenCurrentFile"));
        if (zipOpenNewFileInZip64(_out, name, &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION,
                                  zip64)
            != ZIP_OK)
            fail(QStringLiteral("zipOpenNewFileInZip64"));
    }

    void write(const char* data, size_t size)
    {
        if (size == 0) return;
        errno = 0;
        if (zipWriteInFileInZip(_out, data, unsigned(size)) != ZIP_OK) fail(QStringLiteral("zipWriteInFileInZip"));
    }

    unzFile _in = nullptr;
    zipFile _out = nullptr;
    QString _to;
    QString _target;
};

}  // namespace

void put_back_exact_numbers(FileReplacement& workbook, const ProgressCallback& progress)
{
    // A second temporary file beside the first, which it replaces when it is whole.
    FileReplacement exact(workbook.temp_path());
    try {
        exact.create_empty();
        {
            Archives archives(workbook.temp_path(), exact.temp_path(), workbook.target());
            archives.copy(progress);
        }
        exact.commit();
    } catch (const FileWriteError& e) {
        throw ExportError(file_write_message(workbook.target(), e.reason()));
    }
}

}  // namespace export_internal
