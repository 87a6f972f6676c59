#pragma once
// The parts of a workbook around its cells: the zip archive over a QIODevice, XML entries
// scanned while they are unzipped, sheet names and relationships, the 1904 flag, the date
// formats of the styles and the shared strings. For the workbook reader only.
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unzip.h>

#include "import/frame.h"
#include "import/frame_xml.h"

namespace frame_xlsx_detail {

constexpr int MAX_COLUMNS = 16384;
constexpr qint64 MAX_ROWS = 1048576;
constexpr qint64 MAX_SMALL_PART = 64 << 20;  // workbook, relationships, styles
// Characters (UTF-16 units) of one cell, as in the spreadsheet programs; the raw XML of a cell
// text (escapes such as "_x000D_" included) is refused beyond 8 bytes per character.
constexpr qsizetype MAX_CELL_CHARS = 32767;
constexpr size_t MAX_RAW_CELL_BYTES = 8 * MAX_CELL_CHARS;

// Refuses a text of more than MAX_CELL_CHARS characters; `where` names the cell or string
// (asked only then).
bool cell_text_too_long(std::string_view utf8);
[[noreturn]] void refuse_cell_text(const QString& where);
template <typename Where>
void check_cell_text(std::string_view utf8, const Where& where)
{
    if (utf8.size() > size_t(MAX_CELL_CHARS) && cell_text_too_long(utf8)) refuse_cell_text(where());
}

// Throws the reader's error for a damaged or cut workbook.
[[noreturn]] void damaged(const QString& detail);

// Bounds on what one part of the archive may unpack to, so that a small file that unpacks to
// gigabytes (a zip bomb) is refused before it is read far. A sheet of a million rows and ten
// columns unpacks to 0.3 to 0.6 GB, packed 11:1 to 23:1; blanks pack about 1000:1.
constexpr qint64 MAX_UNPACKED_PART = qint64(8) << 30;
constexpr qint64 MAX_PACKING_RATIO = 100;
// Parts up to this size are not held to the ratio (small parts of repeated markup pack well).
constexpr qint64 RATIO_FREE_SIZE = qint64(8) << 20;

// Whether `unpacked` bytes of a part packed into `packed` bytes pass the bounds above.
constexpr bool unpacked_too_large(qint64 unpacked, qint64 packed)
{
    if (unpacked > MAX_UNPACKED_PART) return true;
    // Beyond this packed size the ratio allows more than the cap already refused.
    if (unpacked <= RATIO_FREE_SIZE || packed > MAX_UNPACKED_PART / MAX_PACKING_RATIO) return false;
    return unpacked > std::max<qint64>(packed, 1) * MAX_PACKING_RATIO;
}
// Throws the refusal of such a part: `unpacked` is the size the zip directory states, or
// with `packed_read` the bytes unpacked from that many packed bytes when the read was
// stopped; `packed` is the packed size the directory states.
[[noreturn]] void refuse_unpacked(const QString& name, qint64 unpacked, qint64 packed,
                                  std::optional<qint64> packed_read = std::nullopt);

class Zip {
public:
    explicit Zip(QIODevice& device);
    ~Zip() { unzClose(_zip); }
    Zip(const Zip&) = delete;
    Zip& operator=(const Zip&) = delete;

    bool open_entry(const QString& name, qint64* size = nullptr)
    {
        close_entry();
        const QByteArray n = name.toUtf8();
        if (unzLocateFile(_zip, n.constData(), 1) != UNZ_OK && unzLocateFile(_zip, n.constData(), 2) != UNZ_OK)
            return false;
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) damaged(name);
        const auto stated = static_cast<qint64>(std::min<ZPOS64_T>(info.uncompressed_size, ZPOS64_T(1) << 62));
        const auto packed = static_cast<qint64>(std::min<ZPOS64_T>(info.compressed_size, ZPOS64_T(1) << 62));
        if (unpacked_too_large(stated, packed)) refuse_unpacked(name, stated, packed);
        if (unzOpenCurrentFile(_zip) != UNZ_OK) damaged(name);
        _open = true;
        _entry = name;
        _packed = packed;
        _unpacked = 0;
        _stream_start = unzGetCurrentFileZStreamPos64(_zip);
        if (size) *size = stated;
        return true;
    }
    // Next bytes of the open entry; 0 at its end. The bytes are counted against the bounds,
    // by the packed bytes taken so far: the sizes an archive states may lie.
    int read(char* buf, int n)
    {
        const int got = unzReadCurrentFile(_zip, buf, static_cast<unsigned>(n));
        if (got < 0) damaged(QStringLiteral("Fehler %1 beim Entpacken").arg(got));
        _unpacked += got;
        if (_unpacked > RATIO_FREE_SIZE) {
            const auto taken = static_cast<qint64>(unzGetCurrentFileZStreamPos64(_zip) - _stream_start);
            if (unpacked_too_large(_unpacked, taken)) refuse_unpacked(_entry, _unpacked, _packed, taken);
        }
        return got;
    }
    void close_entry()
    {
        if (!_open) return;
        _open = false;
        unzCloseCurrentFile(_zip);
    }
    QByteArray read_whole(const QString& name)
    {
        qint64 size = 0;
        if (!open_entry(name, &size)) return QByteArray();
        QByteArray out;
        char buf[64 << 10];
        for (int got; (got = read(buf, sizeof buf)) > 0;) {
            out.append(buf, got);
            if (out.size() > MAX_SMALL_PART) damaged(name + QStringLiteral(" zu groß"));
        }
        close_entry();
        return out;
    }

private:
    unzFile _zip = nullptr;
    bool _open = false;
    QString _entry;
    qint64 _packed = 0;  // as the zip directory states it
    qint64 _unpacked = 0;
    ZPOS64_T _stream_start = 0;
};

// A zip entry scanned as XML while it is unzipped.

class XmlEntry {
public:
    XmlEntry(Zip& zip, const QString& name, const ReadProgress& progress = {})
        : _zip(zip),
          _scanner(
              [this](char* buf, int n) {
                  const int got = _zip.read(buf, n);
                  _done += got;
                  if (_progress && got > 0) _progress(_done, _size);
                  return got;
              },
              name),
          _progress(progress)
    {
        if (!_zip.open_entry(name, &_size)) damaged(name + QStringLiteral(" fehlt"));
    }
    ~XmlEntry() { _zip.close_entry(); }
    XmlEntry(const XmlEntry&) = delete;
    XmlEntry& operator=(const XmlEntry&) = delete;
    frame_detail::XmlScanner& scanner() { return _scanner; }
    // Bytes unzipped so far (the size the archive claims is not trusted).
    qint64 bytes_read() const { return _done; }
    // The unzipped size the archive states.
    qint64 stated_size() const { return _size; }

private:
    Zip& _zip;
    frame_detail::XmlScanner _scanner;
    ReadProgress _progress;
    qint64 _size = 0;
    qint64 _done = 0;
};


using Token = frame_detail::XmlScanner::Token;

enum class DateKind : quint8 { None, Date, DateTime, Time };

struct SheetEntry {
    QString name;
    QString path;  // empty for a sheet that is no worksheet (a chart sheet)
};

struct Workbook {
    std::vector<SheetEntry> sheets;  // in workbook order
    int active_tab = 0;
    bool date1904 = false;
    QString styles_path, strings_path;
};

Workbook read_workbook(Zip& zip);
// The sheet to read: the named worksheet when there is one, else the active one, else the first.
const SheetEntry* choose_sheet(const Workbook& book, const std::optional<QString>& name);
// The date kind of each cell format (the cells' "s" index).
std::vector<DateKind> read_styles(Zip& zip, const QString& path);

// "_xHHHH_" escapes of OOXML texts back to their characters; invalid UTF-8 repaired.
void clean_ooxml_text(std::string& s);

class StringTable {
public:
    void add(std::string_view s)
    {
        _data.append(s);
        _ends.push_back(_data.size());
    }
    size_t size() const { return _ends.size(); }
    std::string_view at(size_t i) const
    {
        const size_t b = i ? _ends[i - 1] : 0;
        return std::string_view(_data.data() + b, _ends[i] - b);
    }

private:
    std::string _data;
    std::vector<size_t> _ends;
};

// Reads the shared strings in order, stopping after `limit` of them.
void read_shared_strings(Zip& zip, const QString& path, StringTable& table,
                         size_t limit = std::numeric_limits<size_t>::max());

// read_excel() as it reads a sheet without the shortcut for the first rows: always to the
// end of the sheet, with all shared strings (the reference of tests and the benchmark).
Frame read_excel_full_pass(QIODevice& device, std::optional<qsizetype> nrows, bool header,
                           const std::optional<QString>& sheet);

}  // namespace frame_xlsx_detail
