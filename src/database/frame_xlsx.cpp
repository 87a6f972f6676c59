// The workbook reader: minizip over a QIODevice and QXmlStreamReader fed in chunks, so
// that neither an unzipped sheet nor a DOM of it is ever held whole. Reads sheet names,
// the active sheet, the 1904 flag, date formats, shared strings, and one sheet's used
// range with the stored results of formula cells.
#include "database/frame.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QXmlStreamReader>
#include <charconv>
#include <cmath>
#include <cstring>

#include <unzip.h>

namespace {

// Limits of the worksheet grid: parse_reference and SheetReader::start treat a larger column or
// row number as a damaged file, and min_col_ starts at MAX_COLUMNS so that any real column is
// smaller.
constexpr int MAX_COLUMNS = 16384;
constexpr qint64 MAX_ROWS = 1048576;
// Caps read_whole at 64 MiB so that a small part cannot grow without bound in memory; sheets and
// shared strings are streamed instead and have no such cap.
constexpr qint64 MAX_SMALL_PART = 64 << 20;  // workbook, relationships, styles
// Each XmlEntry::fill unzips at most 256 KiB and hands it to the XML reader, so memory stays
// bounded whatever the sheet's size.
constexpr int XML_CHUNK = 256 << 10;

// Every structural problem of the archive or its XML ends here, as a ReadError naming the part or
// detail that failed.
[[noreturn]] void damaged(const QString& detail)
{
    throw ReadError(QStringLiteral("Die Excel-Datei ist beschädigt oder unvollständig (%1).").arg(detail));
}

// --- zip over a QIODevice ----------------------------------------------------------------------

voidpf ZCALLBACK dev_open(voidpf opaque, const void*, int) { return opaque; }
// minizip reads through this callback; a device error (negative count) is reported as zero bytes,
// which minizip treats as end of data.
uLong ZCALLBACK dev_read(voidpf, voidpf stream, void* buf, uLong size)
{
    const qint64 n = static_cast<QIODevice*>(stream)->read(static_cast<char*>(buf), static_cast<qint64>(size));
    return n < 0 ? 0 : static_cast<uLong>(n);
}
uLong ZCALLBACK dev_write(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK dev_tell(voidpf, voidpf stream) { return static_cast<ZPOS64_T>(static_cast<QIODevice*>(stream)->pos()); }
// Turns minizip's relative and end-based origins into an absolute position and refuses any target
// before 0 or past the device's end rather than letting QIODevice::seek decide.
long ZCALLBACK dev_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* dev = static_cast<QIODevice*>(stream);
    qint64 target = static_cast<qint64>(offset);
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) target += dev->pos();
    else if (origin == ZLIB_FILEFUNC_SEEK_END) target += dev->size();
    if (target < 0 || target > dev->size()) return -1;
    return dev->seek(target) ? 0 : -1;
}
int ZCALLBACK dev_close(voidpf, voidpf) { return 0; }
int ZCALLBACK dev_error(voidpf, voidpf) { return 0; }

// Owns one minizip handle over a caller-owned QIODevice and has at most one entry open at a time;
// opening another entry closes the current one, so an XmlEntry and a read_whole call must not
// overlap.
class Zip {
public:
    explicit Zip(QIODevice& device)
    {
        // minizip needs to seek to the central directory at the end, so a sequential device such
        // as a pipe is refused up front.
        if (device.isSequential()) throw ReadError(QStringLiteral("Die Excel-Datei kann nicht gelesen werden."));
        device.seek(0);
        // The first bytes are peeked before minizip moves the position, so that a failed open can
        // still tell an old-format workbook or a zip without a directory from any other file.
        const QByteArray magic = device.peek(8);
        zlib_filefunc64_def io{};
        io.zopen64_file = dev_open;
        io.zread_file = dev_read;
        io.zwrite_file = dev_write;
        io.ztell64_file = dev_tell;
        io.zseek64_file = dev_seek;
        io.zclose_file = dev_close;
        io.zerror_file = dev_error;
        // The device pointer becomes minizip's opaque value, which dev_open returns as the stream
        // every other callback receives; the file name passed to unzOpen2_64 is therefore unused.
        io.opaque = &device;
        zip_ = unzOpen2_64("", &io);
        if (!zip_) {
            if (magic.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")))
                throw ReadError(QStringLiteral("Das alte Excel-Format (.xls) wird nicht unterstützt. Bitte speichern "
                                               "Sie die Datei im Format .xlsx und wählen Sie sie erneut."));
            if (magic.startsWith("PK")) damaged(QStringLiteral("das Inhaltsverzeichnis des ZIP-Archivs fehlt"));
            throw ReadError(QStringLiteral("Die Datei ist keine Excel-Arbeitsmappe im Format .xlsx."));
        }
    }
    ~Zip() { unzClose(zip_); }
    Zip(const Zip&) = delete;
    Zip& operator=(const Zip&) = delete;

    // Returns false only for a missing entry; an entry that exists but whose header or data cannot
    // be opened throws. On success the uncompressed size from the directory is written to size
    // when given.
    bool open_entry(const QString& name, qint64* size = nullptr)
    {
        close_entry();
        const QByteArray n = name.toUtf8();
        // Looks the name up with minizip's case-sensitivity setting 1 first, then 2, so a part
        // stored with different letter case is still found.
        if (unzLocateFile(zip_, n.constData(), 1) != UNZ_OK && unzLocateFile(zip_, n.constData(), 2) != UNZ_OK)
            return false;
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) damaged(name);
        if (unzOpenCurrentFile(zip_) != UNZ_OK) damaged(name);
        open_ = true;
        if (size) *size = static_cast<qint64>(info.uncompressed_size);
        return true;
    }
    // Next bytes of the open entry; 0 at its end.
    int read(char* buf, int n)
    {
        const int got = unzReadCurrentFile(zip_, buf, static_cast<unsigned>(n));
        if (got < 0) damaged(QStringLiteral("Fehler %1 beim Entpacken").arg(got));
        return got;
    }
    void close_entry()
    {
        if (!open_) return;
        open_ = false;
        unzCloseCurrentFile(zip_);
    }
    // Reads a whole entry into memory in 64 KiB steps; a missing entry gives an empty array, which
    // callers take as "part absent", so an existing but empty part looks the same.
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
    unzFile zip_ = nullptr;
    bool open_ = false;
};

// A zip entry parsed as XML while it is unzipped.
class XmlEntry {
public:
    // Throws when the entry is missing, so callers that allow an absent part must probe with
    // open_entry first.
    XmlEntry(Zip& zip, const QString& name, const ReadProgress& progress = {}) : zip_(zip), progress_(progress)
    {
        if (!zip_.open_entry(name, &size_)) damaged(name + QStringLiteral(" fehlt"));
        name_ = name;
    }
    // Closes the unzipped entry even when parsing threw, freeing the Zip for the next entry.
    ~XmlEntry() { zip_.close_entry(); }
    QXmlStreamReader& reader() { return reader_; }

    // The next token; EndDocument at the end. A malformed or cut entry throws.
    QXmlStreamReader::TokenType next()
    {
        for (;;) {
            const QXmlStreamReader::TokenType t = reader_.readNext();
            if (t != QXmlStreamReader::Invalid) return t;
            // The reader reports a premature end each time its buffered data runs out; only then
            // is more unzipped, and once the entry is exhausted the same error means a cut file
            // and throws.
            if (reader_.error() == QXmlStreamReader::PrematureEndOfDocumentError && !eof_) {
                fill();
                continue;
            }
            damaged(name_ + QStringLiteral(": ") + reader_.errorString());
        }
    }

private:
    // Unzips the next chunk into buf_ and feeds a copy to the reader; a read of zero or less marks
    // the end. Progress is reported as bytes unzipped so far against the entry's uncompressed size
    // from the directory.
    void fill()
    {
        buf_.resize(XML_CHUNK);
        const int got = zip_.read(buf_.data(), XML_CHUNK);
        if (got <= 0) {
            eof_ = true;
            return;
        }
        done_ += got;
        reader_.addData(QByteArray(buf_.constData(), got));
        if (progress_) progress_(done_, size_);
    }

    Zip& zip_;
    ReadProgress progress_;
    QString name_;
    QXmlStreamReader reader_;
    QByteArray buf_;
    qint64 size_ = 0;
    qint64 done_ = 0;
    bool eof_ = false;
};

QXmlStreamReader small_reader(const QByteArray& xml) { return QXmlStreamReader(xml); }

// Relationship id → (target path in the zip, type).
struct Relationship {
    QString id, target, type;
};

// A target starting with "/" is taken from the archive root, any other relative to base_dir;
// cleanPath folds "..". Example: base "xl", target "worksheets/sheet1.xml" gives
// "xl/worksheets/sheet1.xml", and "../docProps/app.xml" gives "docProps/app.xml".
QString resolve_target(const QString& base_dir, const QString& target)
{
    if (target.startsWith(u'/')) return QDir::cleanPath(target.mid(1));
    return QDir::cleanPath(base_dir.isEmpty() ? target : base_dir + u'/' + target);
}

// A missing relationships part gives an empty list rather than an error; relationships with
// TargetMode External point outside the archive and are left out.
std::vector<Relationship> read_relationships(Zip& zip, const QString& rels_path, const QString& base_dir)
{
    std::vector<Relationship> out;
    const QByteArray xml = zip.read_whole(rels_path);
    if (xml.isEmpty()) return out;
    QXmlStreamReader r = small_reader(xml);
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == QLatin1String("Relationship")) {
            const QXmlStreamAttributes a = r.attributes();
            if (a.value(QLatin1String("TargetMode")) == QLatin1String("External")) continue;
            out.push_back({a.value(QLatin1String("Id")).toString(),
                           resolve_target(base_dir, a.value(QLatin1String("Target")).toString()),
                           a.value(QLatin1String("Type")).toString()});
        }
    }
    if (r.hasError()) damaged(rels_path + QStringLiteral(": ") + r.errorString());
    return out;
}

// --- workbook ----------------------------------------------------------------------------------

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

// Relationship types are URIs; comparing only the part after the last "/" matches each type
// whatever prefix its namespace uses.
QString ends_with_type(const QString& type)
{
    const qsizetype slash = type.lastIndexOf(u'/');
    return slash < 0 ? type : type.mid(slash + 1);
}

// Finds the main part through the package relationships, falling back to xl/workbook.xml, then
// reads that part's own relationships to locate styles, shared strings and each sheet's part.
Workbook read_workbook(Zip& zip)
{
    QString workbook_path = QStringLiteral("xl/workbook.xml");
    for (const Relationship& rel : read_relationships(zip, QStringLiteral("_rels/.rels"), QString()))
        if (ends_with_type(rel.type) == QLatin1String("officeDocument")) workbook_path = rel.target;
    const QByteArray xml = zip.read_whole(workbook_path);
    if (xml.isEmpty())
        throw ReadError(QStringLiteral("Die Datei ist keine Excel-Arbeitsmappe (%1 fehlt).").arg(workbook_path));
    const qsizetype slash = workbook_path.lastIndexOf(u'/');
    const QString dir = slash < 0 ? QString() : workbook_path.left(slash);
    // The relationships of a part live beside it under _rels: "xl/workbook.xml" gives
    // "xl/_rels/workbook.xml.rels".
    const QString rels_path = (dir.isEmpty() ? QString() : dir + u'/') + QStringLiteral("_rels/")
                              + workbook_path.mid(slash + 1) + QStringLiteral(".rels");
    const std::vector<Relationship> rels = read_relationships(zip, rels_path, dir);

    Workbook book;
    // Default locations next to the workbook part, replaced below when a relationship names
    // another target.
    book.styles_path = (dir.isEmpty() ? QString() : dir + u'/') + QStringLiteral("styles.xml");
    book.strings_path = (dir.isEmpty() ? QString() : dir + u'/') + QStringLiteral("sharedStrings.xml");
    for (const Relationship& rel : rels) {
        if (ends_with_type(rel.type) == QLatin1String("styles")) book.styles_path = rel.target;
        if (ends_with_type(rel.type) == QLatin1String("sharedStrings")) book.strings_path = rel.target;
    }
    QXmlStreamReader r = small_reader(xml);
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement) continue;
        const QXmlStreamAttributes a = r.attributes();
        if (r.name() == QLatin1String("sheet")) {
            QString rid;
            for (const QXmlStreamAttribute& attr : a)
                if (attr.name() == QLatin1String("id") && !attr.namespaceUri().isEmpty()) rid = attr.value().toString();
            SheetEntry entry{a.value(QLatin1String("name")).toString(), QString()};
            for (const Relationship& rel : rels)
                if (rel.id == rid && ends_with_type(rel.type) == QLatin1String("worksheet")) entry.path = rel.target;
            book.sheets.push_back(entry);
        } else if (r.name() == QLatin1String("workbookView") && a.hasAttribute(QLatin1String("activeTab"))) {
            book.active_tab = a.value(QLatin1String("activeTab")).toInt();
        } else if (r.name() == QLatin1String("workbookPr")) {
            const QStringView v = a.value(QLatin1String("date1904"));
            book.date1904 = v == QLatin1String("1") || v == QLatin1String("true");
        }
    }
    if (r.hasError()) damaged(workbook_path + QStringLiteral(": ") + r.errorString());
    return book;
}

// The sheet to read: the named worksheet when there is one, else the active one, else the first.
const SheetEntry* choose_sheet(const Workbook& book, const std::optional<QString>& name)
{
    // The name is matched exactly and case-sensitively; a name that matches no worksheet falls
    // through to the active sheet instead of failing.
    if (name) {
        for (const SheetEntry& s : book.sheets)
            if (s.name == *name && !s.path.isEmpty()) return &s;
    }
    // activeTab counts all sheets, chart sheets included, so it indexes book.sheets directly; a
    // chart sheet or an out-of-range tab falls through to the first worksheet.
    if (book.active_tab >= 0 && book.active_tab < static_cast<int>(book.sheets.size())
        && !book.sheets[static_cast<size_t>(book.active_tab)].path.isEmpty())
        return &book.sheets[static_cast<size_t>(book.active_tab)];
    for (const SheetEntry& s : book.sheets)
        if (!s.path.isEmpty()) return &s;
    return nullptr;
}

// --- styles: which cell formats show dates -----------------------------------------------------

DateKind builtin_date_kind(int id)
{
    // Built-in number format ids that have no numFmt entry of their own; for example id 22 gives
    // DateTime and id 14 gives Date.
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58)) return DateKind::Date;
    if (id == 22) return DateKind::DateTime;
    if ((id >= 18 && id <= 21) || id == 45 || id == 47) return DateKind::Time;
    return DateKind::None;
}

// A custom number format by its first section with texts, escapes, fills and brackets
// (colours, conditions, locales) taken out; elapsed-time brackets make it a duration.
DateKind format_date_kind(const QString& code)
{
    // Collects the lowercased format characters that remain after quoted texts, escaped or padded
    // characters and bracketed sections are skipped; a missing closing quote or bracket ends the
    // scan.
    QString plain;
    bool elapsed = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u';') break;
        if (c == u'"') {
            const qsizetype end = code.indexOf(u'"', i + 1);
            if (end < 0) break;
            i = end;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u'[') {
            const qsizetype end = code.indexOf(u']', i + 1);
            if (end < 0) break;
            const QString inner = code.mid(i + 1, end - i - 1).toLower();
            if (inner == QLatin1String("h") || inner == QLatin1String("hh") || inner == QLatin1String("m")
                || inner == QLatin1String("mm") || inner == QLatin1String("s") || inner == QLatin1String("ss"))
                elapsed = true;
            i = end;
        } else {
            plain += c.toLower();
        }
    }
    // Examples: "[Red]dd/mm/yyyy;@" leaves "dd/mm/yyyy" and gives Date; "mm:ss" gives Time;
    // "[h]:mm" is a duration and gives None; "mmm" has only m and is taken as a month, giving
    // Date.
    if (elapsed) return DateKind::None;
    const bool date = plain.contains(u'd') || plain.contains(u'y');
    const bool time = plain.contains(u'h') || plain.contains(u's');
    const bool month_or_minute = plain.contains(u'm');
    if (date && time) return DateKind::DateTime;
    if (date) return DateKind::Date;
    if (time) return DateKind::Time;
    return month_or_minute ? DateKind::Date : DateKind::None;
}

// The result is indexed by a cell's s attribute: entry i describes the i-th xf inside cellXfs. An
// absent styles part gives an empty list, which makes every cell non-date.
std::vector<DateKind> read_styles(Zip& zip, const QString& path)
{
    std::vector<DateKind> xf_kinds;
    const QByteArray xml = zip.read_whole(path);
    if (xml.isEmpty()) return xf_kinds;
    // Custom formats must appear before cellXfs in the file to be applied, because each xf looks
    // its id up in the formats collected so far.
    std::vector<std::pair<int, DateKind>> custom;
    QXmlStreamReader r = small_reader(xml);
    bool in_cell_xfs = false;
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType t = r.readNext();
        // Tracking cellXfs keeps the xf entries of cellStyleXfs out of the list, so positions line
        // up with cell style indexes.
        if (t == QXmlStreamReader::EndElement && r.name() == QLatin1String("cellXfs")) in_cell_xfs = false;
        if (t != QXmlStreamReader::StartElement) continue;
        const QXmlStreamAttributes a = r.attributes();
        if (r.name() == QLatin1String("numFmt")) {
            custom.emplace_back(a.value(QLatin1String("numFmtId")).toInt(),
                                format_date_kind(a.value(QLatin1String("formatCode")).toString()));
        } else if (r.name() == QLatin1String("cellXfs")) {
            in_cell_xfs = true;
        } else if (in_cell_xfs && r.name() == QLatin1String("xf")) {
            const int id = a.value(QLatin1String("numFmtId")).toInt();
            DateKind kind = builtin_date_kind(id);
            // A custom format with the same id as a built-in one replaces the built-in kind.
            for (const auto& [cid, ckind] : custom)
                if (cid == id) kind = ckind;
            xf_kinds.push_back(kind);
        }
    }
    if (r.hasError()) damaged(path + QStringLiteral(": ") + r.errorString());
    return xf_kinds;
}

// --- shared strings ----------------------------------------------------------------------------

// "_xHHHH_" escapes of OOXML texts back to their characters.
void unescape_ooxml(QString& s)
{
    if (!s.contains(QLatin1String("_x"))) return;
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        // Needs seven characters from i: "_x000D_" has its four hex digits turned into that UTF-16
        // unit and skips six more characters; text that merely looks like the start of an escape
        // is copied unchanged.
        if (s[i] == u'_' && i + 6 < s.size() && s[i + 1] == u'x' && s[i + 6] == u'_') {
            bool ok = false;
            const uint code = QStringView(s).mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(static_cast<char16_t>(code));
                i += 6;
                continue;
            }
        }
        out += s[i];
    }
    s = out;
}

// Holds every shared string as UTF-8 in one buffer with the end offset of each, avoiding a QString
// object per entry; a view from at() points into that buffer and is invalidated by a later add.
class StringTable {
public:
    void add(const QString& s)
    {
        // Reserves the encoder's worst case, encodes in place, then shrinks to the bytes actually
        // written.
        const qsizetype need = encoder_.requiredSpace(s.size());
        const size_t at = data_.size();
        data_.resize(at + static_cast<size_t>(need));
        char* end = encoder_.appendToBuffer(data_.data() + at, s);
        data_.resize(static_cast<size_t>(end - data_.data()));
        ends_.push_back(data_.size());
    }
    size_t size() const { return ends_.size(); }
    std::string_view at(size_t i) const
    {
        const size_t b = i ? ends_[i - 1] : 0;
        return std::string_view(data_.data() + b, ends_[i] - b);
    }

private:
    QStringEncoder encoder_{QStringEncoder::Utf8};
    std::string data_;
    std::vector<size_t> ends_;
};

// Each si element adds exactly one entry, in file order, so a cell's shared-string index matches
// its position even for empty strings.
void read_shared_strings(Zip& zip, const QString& path, StringTable& table)
{
    {
        qint64 size = 0;
        // Probing first lets a workbook without shared strings load, since XmlEntry would throw on
        // a missing part.
        if (!zip.open_entry(path, &size)) return;
        zip.close_entry();
    }
    XmlEntry entry(zip, path);
    QXmlStreamReader& r = entry.reader();
    QString text;
    bool in_si = false, in_t = false;
    int phonetic = 0;
    for (QXmlStreamReader::TokenType t; (t = entry.next()) != QXmlStreamReader::EndDocument;) {
        if (t == QXmlStreamReader::StartElement) {
            const QStringView n = r.name();
            if (n == QLatin1String("si")) {
                in_si = true;
                text.clear();
            } else if (n == QLatin1String("rPh")) {
                // Phonetic runs carry reading hints, not the visible text; the counter keeps their
                // t elements out of the string.
                ++phonetic;
            } else if (n == QLatin1String("t") && in_si && !phonetic) {
                in_t = true;
            }
        } else if (t == QXmlStreamReader::EndElement) {
            const QStringView n = r.name();
            if (n == QLatin1String("si")) {
                unescape_ooxml(text);
                table.add(text);
                in_si = false;
            } else if (n == QLatin1String("rPh")) {
                --phonetic;
            } else if (n == QLatin1String("t")) {
                in_t = false;
            }
        } else if (t == QXmlStreamReader::Characters && in_t) {
            text += r.text();
        }
    }
}

// --- cell values -------------------------------------------------------------------------------

long days_from_civil(int y, int m, int d)
{
    // Days since 1970-01-01 in the proleptic Gregorian calendar, using years that start in March
    // so leap days fall last. Example 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe
    // 135080, and 584388 + 135080 - 719468 = 0.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Inverse of days_from_civil: day 0 gives 1970-01-01, and negative counts reach earlier dates
// through the floored era.
void civil_from_days(long z, int* y, int* m, int* d)
{
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = static_cast<int>(yoe + era * 400 + (*m <= 2 ? 1 : 0));
}

// A serial number of a date-formatted cell as a value; false when it is no date.
bool append_serial(Series& out, double serial, DateKind kind, bool date1904)
{
    // Returning false makes the caller store the plain number, so non-finite or huge serials keep
    // their value.
    if (!std::isfinite(serial) || std::fabs(serial) > 3e6) return false;
    double day = std::floor(serial);
    // The fraction of the day is rounded to whole milliseconds; a fraction that rounds up to a
    // full day moves to the next day, so 0.9999999999 ends up as a date rather than a time.
    auto ms = static_cast<qint64>(std::llround((serial - day) * 86400000.0));
    if (ms >= 86400000) {
        day += 1;
        ms -= 86400000;
    }
    DateTime dt;
    dt.hour = static_cast<int>(ms / 3600000);
    dt.minute = static_cast<int>(ms / 60000 % 60);
    dt.second = static_cast<int>(ms / 1000 % 60);
    dt.microsecond = static_cast<int>(ms % 1000 * 1000);
    // Example: 0.5 gives ms 43200000 and the text "12:00:00"; such a time is stored as text, not
    // as a date-time.
    if (serial >= 0 && serial < 1 && day == 0) {
        // A time of day without a date.
        QString t = QStringLiteral("%1:%2:%3")
                        .arg(dt.hour, 2, 10, QLatin1Char('0'))
                        .arg(dt.minute, 2, 10, QLatin1Char('0'))
                        .arg(dt.second, 2, 10, QLatin1Char('0'));
        if (dt.microsecond) t += QStringLiteral(".%1").arg(dt.microsecond, 6, 10, QLatin1Char('0'));
        out.append_text(t.toStdString());
        return true;
    }
    long days = static_cast<long>(day);
    // In the 1900 system serials below 60 are shifted by one day from the 1899-12-30 base, so
    // serial 1 gives 1900-01-01 and serial 61 gives 1900-03-01.
    if (!date1904 && serial > 0 && serial < 60) days += 1;
    const long base = date1904 ? days_from_civil(1904, 1, 1) : days_from_civil(1899, 12, 30);
    civil_from_days(base + days, &dt.year, &dt.month, &dt.day);
    // Dates outside years 1 to 9999 are refused, and the caller then keeps the number.
    if (dt.year < 1 || dt.year > 9999) return false;
    // Only a Date format without any time part stores a pure date; other kinds keep the time
    // fields.
    out.append_datetime(dt, kind == DateKind::Date && !dt.has_time());
    return true;
}

// An ISO date cell (t="d").
void append_iso_date(Series& out, const QString& text)
{
    // Tried from the most detailed to the least; only the last format has no time, which is what
    // the i == 3 test below marks.
    static const QString formats[] = {QStringLiteral("%Y-%m-%dT%H:%M:%S.%f"), QStringLiteral("%Y-%m-%dT%H:%M:%S"),
                                      QStringLiteral("%Y-%m-%dT%H:%M"), QStringLiteral("%Y-%m-%d")};
    QString t = text.trimmed();
    if (t.endsWith(u'Z')) t.chop(1);
    for (size_t i = 0; i < std::size(formats); ++i) {
        if (const std::optional<DateTime> dt = parse_datetime(t, formats[i])) {
            out.append_datetime(*dt, i == 3);
            return;
        }
    }
    // A value that parses with none of the formats is kept as its original untrimmed text, and a
    // blank one becomes missing.
    if (t.isEmpty()) out.append_missing();
    else out.append_text(text.toUtf8().toStdString());
}

void append_number(Series& out, const QString& text, DateKind kind, bool date1904)
{
    // Numeric cell values are ASCII, so Latin-1 bytes feed std::from_chars directly; the leading
    // "+" is skipped below because from_chars does not accept it.
    const QByteArray latin = text.trimmed().toLatin1();
    if (latin.isEmpty()) {
        out.append_missing();
        return;
    }
    const bool real = latin.contains('.') || latin.contains('e') || latin.contains('E');
    const char* b = latin.constData();
    const char* e = b + latin.size();
    if (*b == '+') ++b;
    double d = 0;
    bool ok = false;
    // A whole number that does not fit in qint64 goes to append_whole_digits, so its digits are
    // kept instead of being rounded to a double.
    if (!real && is_whole_text(std::string_view(b, static_cast<size_t>(e - b)))) {
        qint64 v = 0;
        const auto res = std::from_chars(b, e, v);
        if (res.ec == std::errc() && res.ptr == e) {
            // An integer in a date-styled cell is tried as a serial first, e.g. 45000 with a Date
            // style becomes a date; if append_serial refuses it, the integer is stored.
            if (kind != DateKind::None && append_serial(out, double(v), kind, date1904)) return;
            out.append_whole(v);
            return;
        }
        out.append_whole_digits(Cell::whole_digits(QString::fromLatin1(b, e - b)).text_value().toStdString());
        return;
    }
    const auto res = std::from_chars(b, e, d);
    ok = res.ec == std::errc() && res.ptr == e;
    // Text that is not a complete number is kept as the cell's text rather than dropped.
    if (!ok) {
        out.append_text(text.toUtf8().toStdString());
        return;
    }
    if (kind != DateKind::None && append_serial(out, d, kind, date1904)) return;
    out.append_real(d);
}

// "AB12" → column 27 (0-based 27), row 12; false for a malformed reference.
bool parse_reference(QStringView ref, int* col, qint64* row)
{
    qsizetype i = 0;
    int c = 0;
    // Only ASCII letters count, in either case; the running column is checked against MAX_COLUMNS
    // after each letter so a long run cannot overflow. Example "AB12": A gives 1, B gives 1 × 26 +
    // 2 = 28, so col is 27.
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 0x80) {
        const char16_t u = ref[i].unicode();
        c = c * 26 + ((u >= 'a' ? u - 'a' : u - 'A') + 1);
        if (c > MAX_COLUMNS) return false;
        ++i;
    }
    if (i == 0) return false;
    qint64 r = 0;
    const qsizetype digits_at = i;
    while (i < ref.size() && ref[i] >= u'0' && ref[i] <= u'9') {
        r = r * 10 + (ref[i].unicode() - '0');
        if (r > MAX_ROWS) return false;
        ++i;
    }
    // Trailing characters or a reference with no digits make it malformed.
    if (i != ref.size() || i == digits_at) return false;
    *col = c - 1;
    *row = r;
    return true;
}

// --- one sheet ---------------------------------------------------------------------------------

struct SheetReadOptions {
    // Caps the data rows kept, not counting the header row; later cells still widen the used range
    // but their values are skipped.
    std::optional<qsizetype> nrows;
    bool header = true;
    bool stop_at_uncomputed_formula = false;  // only look for a formula without a stored result
};

// Turns the sheet's XML events into per-column Series: start() and the end-element branch of
// read() track the current row, cell and text state, end_cell() stores each finished cell, and
// frame() assembles the result after read() returns.
class SheetReader {
public:
    SheetReader(const std::vector<DateKind>& styles, const StringTable& strings, bool date1904, SheetReadOptions opt)
        : styles_(styles), strings_(strings), date1904_(date1904), opt_(opt)
    {
    }

    bool found_uncomputed() const { return uncomputed_; }

    // xml_size is kept for frame(), which scales its limit on padded cells by the sheet's
    // uncompressed size.
    void read(XmlEntry& entry, qint64 xml_size)
    {
        QXmlStreamReader& r = entry.reader();
        xml_size_ = xml_size;
        for (QXmlStreamReader::TokenType t; (t = entry.next()) != QXmlStreamReader::EndDocument;) {
            if (t == QXmlStreamReader::StartElement) {
                start(r);
            } else if (t == QXmlStreamReader::EndElement) {
                const QStringView n = r.name();
                if (n == QLatin1String("c") && in_cell_) {
                    end_cell();
                    // In stop mode the scan ends at the first formula cell without a stored
                    // result.
                    if (uncomputed_ && opt_.stop_at_uncomputed_formula) return;
                } else if (n == QLatin1String("v")) {
                    in_v_ = false;
                } else if (n == QLatin1String("t")) {
                    in_t_ = false;
                } else if (n == QLatin1String("rPh")) {
                    --phonetic_;
                } else if (n == QLatin1String("is")) {
                    in_is_ = false;
                } else if (n == QLatin1String("sheetData")) {
                    // Nothing after sheetData holds cell values, so the rest of the part is never
                    // unzipped.
                    return;  // the rest holds no cells
                }
            } else if (t == QXmlStreamReader::Characters && in_cell_) {
                // Inline strings contribute only their t texts outside phonetic runs; text
                // elsewhere inside the cell, such as a formula, is ignored.
                if (in_v_) value_ += r.text();
                else if (in_is_ && in_t_ && !phonetic_) value_ += r.text();
            }
        }
    }

    Frame frame()
    {
        // No cell with a value or formula was seen, so the sheet gives an empty Frame.
        if (first_row_ < 0) return Frame();
        const int ncols = max_col_ - min_col_ + 1;
        // The used range runs from the first to the last row with a value or formula; with a
        // header the first of those rows holds the names. Example: rows 3 to 10 with a header give
        // 7 data rows.
        qint64 rows = last_row_ - first_row_ + 1 - (opt_.header ? 1 : 0);
        if (opt_.nrows) rows = std::min<qint64>(rows, *opt_.nrows);
        rows = std::max<qint64>(rows, 0);
        // Cells that must be padded as missing; e.g. 3 columns × 1000 rows with 10 stored values
        // means 2990. A sparse sheet whose padding exceeds the budget is refused instead of
        // filling memory.
        const qint64 filled = qint64(ncols) * rows - stored_;
        if (filled > frame_detail::fill_budget(xml_size_))
            throw ReadError(QStringLiteral("Der benutzte Bereich des Arbeitsblatts ist zu groß (%1 Zeilen × %2 Spalten "
                                           "mit wenigen Werten).")
                                .arg(rows)
                                .arg(ncols));
        QStringList names;
        std::vector<Series> data;
        data.reserve(static_cast<size_t>(ncols));
        for (int c = min_col_; c <= max_col_; ++c) {
            const size_t k = static_cast<size_t>(c);
            if (opt_.header) {
                const Cell name = k < header_.size() ? header_[k] : Cell();
                // A header cell without a value gives an empty column name.
                names.append(name.is_missing() ? QString(QLatin1String("")) : name.text_form());
            } else {
                names.append(QStringLiteral("Spalte_%1").arg(c - min_col_ + 1));
            }
            // Columns are moved out of cols_, so frame() consumes what read() collected; each
            // column is then padded with missing values up to the row count.
            Series s = k < cols_.size() ? std::move(cols_[k]) : Series();
            if (s.size() < rows) s.append_missing(rows - s.size());
            data.push_back(std::move(s));
        }
        return Frame(names, std::move(data), rows);
    }

private:
    void start(QXmlStreamReader& r)
    {
        const QStringView n = r.name();
        if (n == QLatin1String("row")) {
            const QStringView ref = r.attributes().value(QLatin1String("r"));
            qint64 row = row_ + 1;
            if (!ref.isEmpty()) {
                bool ok = false;
                row = ref.toLongLong(&ok);
                // A row without r is taken as the one after the previous row; sheetData sets row_
                // to 0 so that the first such row is 1.
                if (!ok || row < 1 || row > MAX_ROWS) damaged(QStringLiteral("Zeilennummer %1").arg(ref.toString()));
            }
            // Rows must rise strictly, because columns are filled by appending and cannot go back.
            if (row <= row_) damaged(QStringLiteral("Zeilen nicht in Reihenfolge"));
            row_ = row;
            col_ = -1;
        } else if (n == QLatin1String("c")) {
            const QXmlStreamAttributes a = r.attributes();
            const QStringView ref = a.value(QLatin1String("r"));
            int col = col_ + 1;
            qint64 row = row_;
            if (!ref.isEmpty() && !parse_reference(ref, &col, &row))
                damaged(QStringLiteral("Zellbezug %1").arg(ref.toString()));
            // A cell reference must name the current row and a column right of the previous cell;
            // a cell without r takes the next column.
            if (row != row_ || col <= col_ || col >= MAX_COLUMNS) damaged(QStringLiteral("Zelle %1").arg(ref.toString()));
            col_ = col;
            type_ = a.value(QLatin1String("t")).toString();
            const int style = a.value(QLatin1String("s")).toInt();
            // A missing or out-of-range s attribute parses to 0 or beyond the list; a missing one
            // uses style 0 when styles were read, and an index outside the list gives no date
            // kind.
            date_kind_ = style >= 0 && style < static_cast<int>(styles_.size()) ? styles_[size_t(style)] : DateKind::None;
            value_.clear();
            in_cell_ = true;
            // All per-cell state is reset here, so each cell's flags and text start fresh.
            has_v_ = has_f_ = in_v_ = in_is_ = in_t_ = false;
            phonetic_ = 0;
        } else if (in_cell_) {
            if (n == QLatin1String("v")) {
                in_v_ = has_v_ = true;
            } else if (n == QLatin1String("f")) {
                has_f_ = true;
            } else if (n == QLatin1String("is")) {
                in_is_ = true;
            } else if (n == QLatin1String("t") && in_is_) {
                in_t_ = true;
            } else if (n == QLatin1String("rPh")) {
                ++phonetic_;
            }
        } else if (n == QLatin1String("sheetData") && row_ < 0) {
            row_ = 0;
        }
    }

    void end_cell()
    {
        in_cell_ = false;
        const bool inline_text = type_ == QLatin1String("inlineStr");
        // A v element that is present but empty counts as no value, so an empty cell with only a
        // style is dropped.
        const bool has_value = inline_text ? !value_.isEmpty() : (has_v_ && !value_.isEmpty());
        if (has_f_ && !has_value) uncomputed_ = true;
        if (opt_.stop_at_uncomputed_formula) return;
        // A formula cell without a result still widens the used range and is left missing; a plain
        // empty cell does not count.
        if (!has_value && !has_f_) return;  // an empty (styled) cell is not part of the used range
        if (first_row_ < 0) first_row_ = row_;
        min_col_ = std::min(min_col_, col_);
        max_col_ = std::max(max_col_, col_);
        last_row_ = row_;

        // The first used row is the header row only when a header is asked for; its cells go to
        // header_ rather than into the columns.
        const bool header_row = opt_.header && row_ == first_row_;
        // Row index within the data. Example with a header: first used row 3, current row 5 gives
        // rel 1; without a header it would be 2.
        const qint64 rel = row_ - first_row_ - (opt_.header ? 1 : 0);
        if (!header_row && opt_.nrows && rel >= *opt_.nrows) return;
        if (!has_value) return;  // a formula without a stored result is missing

        Series single;
        Series& target = header_row ? single : column(col_);
        // Rows skipped in this column are padded as missing so the new value lands at position
        // rel.
        if (!header_row && target.size() < rel) target.append_missing(rel - target.size());
        append_value(target);
        if (header_row) {
            if (header_.size() <= size_t(col_)) header_.resize(size_t(col_) + 1);
            header_[size_t(col_)] = single.at(0);
        } else {
            ++stored_;
        }
    }

    Series& column(int col)
    {
        if (cols_.size() <= size_t(col)) cols_.resize(size_t(col) + 1);
        return cols_[size_t(col)];
    }

    void append_value(Series& out)
    {
        // A shared-string index that is not a number, is past the table or points to an empty
        // string gives a missing value.
        if (type_ == QLatin1String("s")) {
            bool ok = false;
            const qulonglong index = value_.trimmed().toULongLong(&ok);
            if (!ok || index >= strings_.size() || strings_.at(index).empty()) out.append_missing();
            else out.append_text(strings_.at(index));
        } else if (type_ == QLatin1String("inlineStr") || type_ == QLatin1String("str") || type_ == QLatin1String("e")) {
            unescape_ooxml(value_);
            out.append_text(value_.toUtf8().toStdString());
        } else if (type_ == QLatin1String("b")) {
            const QString v = value_.trimmed();
            if (v == QLatin1String("1") || v == QLatin1String("true")) out.append_bool(true);
            else if (v == QLatin1String("0") || v == QLatin1String("false")) out.append_bool(false);
            else out.append_missing();
        } else if (type_ == QLatin1String("d")) {
            append_iso_date(out, value_);
        } else {
            // Any other or absent type is read as a number, which append_number may turn into a
            // date by the cell's style.
            append_number(out, value_, date_kind_, date1904_);
        }
    }

    const std::vector<DateKind>& styles_;
    const StringTable& strings_;
    bool date1904_;
    SheetReadOptions opt_;
    qint64 xml_size_ = 0;

    // -1 before sheetData; start() checks rows against it so that row numbers rise strictly.
    qint64 row_ = -1;  // current row number (1-based); 0 inside sheetData before the first row
    int col_ = -1;
    QString type_;
    DateKind date_kind_ = DateKind::None;
    QString value_;
    bool in_cell_ = false, has_v_ = false, has_f_ = false, in_v_ = false, in_is_ = false, in_t_ = false;
    int phonetic_ = 0;
    bool uncomputed_ = false;

    // Bounds of the used range; first_row_ stays -1 until a cell with a value or formula is seen,
    // and min_col_ starts above every valid column.
    qint64 first_row_ = -1, last_row_ = -1;
    int min_col_ = MAX_COLUMNS, max_col_ = -1;
    // Count of data cells stored; frame() subtracts it to find how many cells must be padded.
    qint64 stored_ = 0;
    std::vector<Cell> header_;
    std::vector<Series> cols_;
};

struct OpenedSheet {
    Workbook book;
    const SheetEntry* sheet = nullptr;
};

// Opens the archive, reads the workbook, picks the sheet, then streams it once through a
// SheetReader. uncomputed, when given, receives whether a formula without a stored result was
// seen.
Frame read_sheet(QIODevice& device, const std::optional<QString>& name, SheetReadOptions opt, bool* uncomputed,
                 const ReadProgress& progress)
{
    Zip zip(device);
    const Workbook book = read_workbook(zip);
    const SheetEntry* sheet = choose_sheet(book, name);
    if (!sheet) throw ReadError(QStringLiteral("Die Arbeitsmappe enthält kein Arbeitsblatt."));
    std::vector<DateKind> styles;
    StringTable strings;
    // Styles and shared strings only matter for cell values, so the check for uncomputed formulas
    // does not read them.
    if (!opt.stop_at_uncomputed_formula) {
        styles = read_styles(zip, book.styles_path);
        read_shared_strings(zip, book.strings_path, strings);
    }
    qint64 size = 0;
    // The entry is opened once just to learn its uncompressed size for progress and for frame()'s
    // padding limit, then reopened by XmlEntry.
    if (!zip.open_entry(sheet->path, &size)) damaged(sheet->path + QStringLiteral(" fehlt"));
    zip.close_entry();
    SheetReader reader(styles, strings, book.date1904, opt);
    {
        // The scope closes the entry before frame() builds the result.
        XmlEntry entry(zip, sheet->path, progress);
        reader.read(entry, size);
    }
    if (uncomputed) *uncomputed = reader.found_uncomputed();
    return opt.stop_at_uncomputed_formula ? Frame() : reader.frame();
}

// Opens path through frame_detail::open_file and passes the file to fn; the QFile is closed when
// it leaves scope, after fn has returned.
template <typename Fn>
auto with_file(const QString& path, Fn fn)
{
    QFile file;
    frame_detail::open_file(file, path);
    return fn(file);
}

}  // namespace

// Reads the chosen sheet's used range; a sheet name that matches no worksheet falls back to the
// active sheet, then to the first worksheet.
Frame read_excel(QIODevice& device, std::optional<qsizetype> nrows, bool header, const std::optional<QString>& sheet,
                 const ReadProgress& progress)
{
    SheetReadOptions opt;
    opt.nrows = nrows;
    opt.header = header;
    return read_sheet(device, sheet, opt, nullptr, progress);
}

Frame read_excel(const QString& path, std::optional<qsizetype> nrows, bool header, const std::optional<QString>& sheet,
                 const ReadProgress& progress)
{
    return with_file(path, [&](QFile& f) { return read_excel(f, nrows, header, sheet, progress); });
}

// Only worksheets are listed, in workbook order; chart sheets, which have no worksheet part, are
// left out.
QStringList excel_sheet_names(QIODevice& device)
{
    Zip zip(device);
    QStringList names;
    for (const SheetEntry& s : read_workbook(zip).sheets)
        if (!s.path.isEmpty()) names.append(s.name);
    return names;
}

QStringList excel_sheet_names(const QString& path)
{
    return with_file(path, [](QFile& f) { return excel_sheet_names(f); });
}

// Gives the sheet read_excel would pick when no name is given, or nullopt when the workbook has no
// worksheet.
std::optional<QString> excel_active_sheet_name(QIODevice& device)
{
    Zip zip(device);
    const Workbook book = read_workbook(zip);
    const SheetEntry* sheet = choose_sheet(book, std::nullopt);
    if (!sheet) return std::nullopt;
    return sheet->name;
}

std::optional<QString> excel_active_sheet_name(const QString& path)
{
    return with_file(path, [](QFile& f) { return excel_active_sheet_name(f); });
}

// Scans the chosen sheet only up to its first formula cell that has no stored result; styles and
// shared strings are not read and no Frame is built.
bool excel_has_uncomputed_formulas(QIODevice& device, const std::optional<QString>& sheet)
{
    SheetReadOptions opt;
    opt.stop_at_uncomputed_formula = true;
    bool found = false;
    read_sheet(device, sheet, opt, &found, {});
    return found;
}

bool excel_has_uncomputed_formulas(const QString& path, const std::optional<QString>& sheet)
{
    return with_file(path, [&](QFile& f) { return excel_has_uncomputed_formulas(f, sheet); });
}
