/*
 * Reads the parts of an .xlsx archive that surround the cells. The zip is opened over a seekable
 * QIODevice through minizip callbacks. The package and workbook relationships lead from the root
 * to the workbook part, which gives the sheet names, their part paths, the active tab and the 1904
 * flag. Small parts are read whole and parsed with QXmlStreamReader, and ElementPath makes sure
 * only elements at the expected path and namespace count. The styles yield one date kind per cell
 * format, while the shared strings are streamed through XmlEntry and its scanner; errors are
 * thrown as ReadError with German messages.
 */
#include "import/frame_xlsx_book.h"
#include "common/utf8_text.h"

#include <QDir>
#include <QHash>
#include <QXmlStreamReader>
#include <algorithm>
#include <initializer_list>

namespace frame_xlsx_detail {

// Wraps detail in the common German message for a damaged or cut archive. It always throws, so
// callers use it as the last step of a branch.
void damaged(const QString& detail)
{
    throw ReadError(QStringLiteral("Die Excel-Datei ist beschädigt oder unvollständig (%1).").arg(detail));
}

namespace {

// A size in whole kilo- or megabytes, rounded or (`down`) cut, digits grouped as in German.
QString megabytes(qint64 bytes, bool down = false)
{
    // Below one million bytes the size is shown in KB, otherwise in MB, so 999.999 bytes read as
    // 1.000 KB and 1.234.567 bytes as 1 MB.
    const bool kilo = bytes < 1000000;
    const qint64 unit = kilo ? 1000 : 1000000;
    // Adds half a unit to round unless down is set, and never shows less than 1, so 0 bytes read
    // as 1 KB. With down, 1.999.999 bytes give 1 MB rather than 2.
    QString digits = QString::number(std::max<qint64>(1, (bytes + (down ? 0 : unit / 2)) / unit));
    // Inserts a dot every three digits from the right, so 12346 becomes 12.346.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, u'.');
    return digits + (kilo ? QStringLiteral(" KB") : QStringLiteral(" MB"));
}

}  // namespace

void refuse_unpacked(const QString& name, qint64 unpacked, qint64 packed, std::optional<qint64> packed_read)
{
    // Without packed_read the unpacked size is the one the zip directory states, and it is
    // rounded. With packed_read the read was stopped after passing a bound, so the count is cut
    // down and worded as a lower bound.
    const QString size = !packed_read
                             ? QStringLiteral("wäre entpackt %1 groß (gepackt %2)").arg(megabytes(unpacked), megabytes(packed))
                             : QStringLiteral("ist entpackt größer als %1 (gepackt %2 laut ZIP-Verzeichnis, davon gelesen: %3)")
                                   .arg(megabytes(unpacked, true), megabytes(packed), megabytes(*packed_read));
    // The message names both limits, so the user sees which bound the part broke.
    throw ReadError(QStringLiteral("Die Excel-Datei ist zu groß zum Entpacken: Der Teil „%1“ %2. Gelesen werden Teile "
                                   "bis %3 entpackt und bis zum %4-Fachen ihrer gepackten Größe; mehr deutet auf eine "
                                   "sogenannte ZIP-Bombe hin.")
                        .arg(name, size, megabytes(MAX_UNPACKED_PART), QString::number(MAX_PACKING_RATIO)));
}

namespace {

// --- zip over a QIODevice ----------------------------------------------------------------------

voidpf ZCALLBACK dev_open(voidpf opaque, const void*, int) { return opaque; }
// minizip takes the return value as a byte count, so a QIODevice error of -1 is passed on as 0
// bytes read.
uLong ZCALLBACK dev_read(voidpf, voidpf stream, void* buf, uLong size)
{
    const qint64 n = static_cast<QIODevice*>(stream)->read(static_cast<char*>(buf), static_cast<qint64>(size));
    return n < 0 ? 0 : static_cast<uLong>(n);
}
// The archive is only read, so every write reports 0 bytes written.
uLong ZCALLBACK dev_write(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK dev_tell(voidpf, voidpf stream) { return static_cast<ZPOS64_T>(static_cast<QIODevice*>(stream)->pos()); }
// Turns minizip's origin into an absolute position and refuses any target before the start or past
// the end with -1. For SEEK_SET the offset is used as it is.
long ZCALLBACK dev_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* dev = static_cast<QIODevice*>(stream);
    qint64 target = static_cast<qint64>(offset);
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) target += dev->pos();
    else if (origin == ZLIB_FILEFUNC_SEEK_END) target += dev->size();
    if (target < 0 || target > dev->size()) return -1;
    return dev->seek(target) ? 0 : -1;
}
// Closing does nothing; the device is not closed here.
int ZCALLBACK dev_close(voidpf, voidpf) { return 0; }
int ZCALLBACK dev_error(voidpf, voidpf) { return 0; }

QXmlStreamReader small_reader(const QByteArray& xml) { return QXmlStreamReader(xml); }

// A part that Qt's XML reader refused: what is wrong in German, the reader's own text behind
// "(Original: …)".
[[noreturn]] void damaged_xml(const QString& part, const QXmlStreamReader& r)
{
    QString what;
    // Only two reader errors get their own wording; any other error becomes "ungültiges XML".
    switch (r.error()) {
    case QXmlStreamReader::PrematureEndOfDocumentError: what = QStringLiteral("das XML bricht vorzeitig ab"); break;
    case QXmlStreamReader::UnexpectedElementError: what = QStringLiteral("unerwartetes XML-Element"); break;
    default: what = QStringLiteral("ungültiges XML"); break;
    }
    // Line and column are where the reader stopped, so they locate the fault inside the named
    // part.
    const QString where = QStringLiteral("Zeile %1, Spalte %2").arg(r.lineNumber()).arg(r.columnNumber());
    throw ReadError(QStringLiteral("Die Excel-Datei ist beschädigt oder unvollständig (%1: %2 in %3). (Original: %4)")
                        .arg(part, what, where, r.errorString()));
}

// Relationship id → (target path in the zip, type).
struct Relationship {
    QString id, target, type;
};

// A target with a leading slash is taken from the archive root without the slash; any other target
// is relative to base_dir. cleanPath folds dot segments, so base "xl" with "../docProps/app.xml"
// gives "docProps/app.xml", and "/xl/styles.xml" gives "xl/styles.xml".
QString resolve_target(const QString& base_dir, const QString& target)
{
    if (target.startsWith(u'/')) return QDir::cleanPath(target.mid(1));
    return QDir::cleanPath(base_dir.isEmpty() ? target : base_dir + u'/' + target);
}

// The elements of a small part from its root to the current one, each by its local name
// when it is in one of the part's own namespaces (or in none: a part written by hand) and
// as an empty name otherwise. Lookups match the whole path, so that an element of an
// extension list ("<x15:workbookPr>" beside the workbook's own "<workbookPr>"), or one of
// the same name elsewhere in the part, decides nothing.
class ElementPath {
public:
    // own lists the namespace URIs whose elements keep their names in the path.
    explicit ElementPath(std::initializer_list<QLatin1String> own) : _own(own) {}

    // Follows a token of the reader; call after every readNext().
    void follow(const QXmlStreamReader& r)
    {
        // Each start pushes one entry and each end pops one, so the vector's size is the current
        // depth. A foreign element still takes a slot, which keeps its children from matching
        // paths of the part's own elements.
        if (r.isStartElement()) {
            const QStringView uri = r.namespaceUri();
            const bool own = uri.isEmpty() || std::find(_own.begin(), _own.end(), uri) != _own.end();
            _names.push_back(own ? r.name().toString() : QString());
        } else if (r.isEndElement() && !_names.empty()) {
            _names.pop_back();
        }
    }
    // Whether the current element is at exactly this path from the root.
    bool at(std::initializer_list<QLatin1String> path) const
    {
        // Both the length and every name must agree. A path through a foreign element holds an
        // empty name, and no lookup uses an empty name.
        return _names.size() == path.size() && std::equal(path.begin(), path.end(), _names.begin());
    }

private:
    std::vector<QLatin1String> _own;
    std::vector<QString> _names;
};

// The only namespace that counts as a relationships part's own.
const QLatin1String PACKAGE_RELATIONSHIPS("http://schemas.openxmlformats.org/package/2006/relationships");
// SpreadsheetML, transitional and strict.
const QLatin1String SPREADSHEET_MAIN("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
const QLatin1String SPREADSHEET_STRICT("http://purl.oclc.org/ooxml/spreadsheetml/main");
// The namespace of a sheet's "r:id", transitional and strict.
const QLatin1String RELATIONSHIP_IDS("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QLatin1String RELATIONSHIP_IDS_STRICT("http://purl.oclc.org/ooxml/officeDocument/relationships");

// Returns an empty list when the part is missing or empty. Otherwise it returns each Relationship
// element directly under the root, in document order, with its target resolved against base_dir.
std::vector<Relationship> read_relationships(Zip& zip, const QString& rels_path, const QString& base_dir)
{
    std::vector<Relationship> out;
    const QByteArray xml = zip.read_whole(rels_path);
    if (xml.isEmpty()) return out;
    QXmlStreamReader r = small_reader(xml);
    ElementPath element({PACKAGE_RELATIONSHIPS});
    while (!r.atEnd()) {
        r.readNext();
        element.follow(r);
        if (r.isStartElement() && element.at({QLatin1String("Relationships"), QLatin1String("Relationship")})) {
            const QXmlStreamAttributes a = r.attributes();
            // External targets point outside the archive, so they are left out instead of being
            // resolved into a zip path.
            if (a.value(QLatin1String("TargetMode")) == QLatin1String("External")) continue;
            out.push_back({a.value(QLatin1String("Id")).toString(),
                           resolve_target(base_dir, a.value(QLatin1String("Target")).toString()),
                           a.value(QLatin1String("Type")).toString()});
        }
    }
    // Checked after the loop because atEnd() also turns true on an error; the error is then thrown
    // with the part's name.
    if (r.hasError()) damaged_xml(rels_path, r);
    return out;
}

// --- workbook ----------------------------------------------------------------------------------




QString ends_with_type(const QString& type)
{
    // Matches a type URI by its last segment, whatever comes before it, so
    // ".../relationships/worksheet" gives "worksheet".
    const qsizetype slash = type.lastIndexOf(u'/');
    return slash < 0 ? type : type.mid(slash + 1);
}



// --- styles: which cell formats show dates -----------------------------------------------------

DateKind builtin_date_kind(int id)
{
    // Built-in number format ids are mapped by fixed ranges. Ids outside them, including 0 from a
    // missing attribute, mean no date.
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58)) return DateKind::Date;
    if (id == 22) return DateKind::DateTime;
    if ((id >= 18 && id <= 21) || id == 45 || id == 47) return DateKind::Time;
    return DateKind::None;
}

// A custom number format by its first section with texts, escapes, fills and brackets
// (colours, conditions, locales) taken out; elapsed-time brackets make it a duration.
DateKind format_date_kind(const QString& code)
{
    // plain collects only the lowercased characters left after the skipped parts, so a letter
    // inside quotes or after a backslash does not count.
    QString plain;
    bool elapsed = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        // Only the first section decides.
        if (c == u';') break;
        if (c == u'"') {
            const qsizetype end = code.indexOf(u'"', i + 1);
            // An unclosed quote ends the scan with what has been collected so far; an unclosed
            // bracket below does the same.
            if (end < 0) break;
            i = end;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            // Skips the one character that follows the escape, space or fill mark.
            ++i;
        } else if (c == u'[') {
            const qsizetype end = code.indexOf(u']', i + 1);
            if (end < 0) break;
            const QString inner = code.mid(i + 1, end - i - 1).toLower();
            // Only a bracket that holds just h, m or s, single or doubled, marks elapsed time;
            // other brackets such as "[Red]" are dropped without effect. So "[h]:mm" gives None.
            if (inner == QLatin1String("h") || inner == QLatin1String("hh") || inner == QLatin1String("m")
                || inner == QLatin1String("mm") || inner == QLatin1String("s") || inner == QLatin1String("ss"))
                elapsed = true;
            i = end;
        } else {
            plain += c.toLower();
        }
    }
    if (elapsed) return DateKind::None;
    // m alone could be month or minute, so it only tips the result when nothing else does. For
    // example, "dd.mm.yyyy" gives Date, "hh:mm" and "mm:ss" give Time, "mmm" gives Date and "0.00"
    // gives None.
    const bool date = plain.contains(u'd') || plain.contains(u'y');
    const bool time = plain.contains(u'h') || plain.contains(u's');
    const bool month_or_minute = plain.contains(u'm');
    if (date && time) return DateKind::DateTime;
    if (date) return DateKind::Date;
    if (time) return DateKind::Time;
    return month_or_minute ? DateKind::Date : DateKind::None;
}

}  // namespace

// --- the parts -------------------------------------------------------------------------------

Zip::Zip(QIODevice& device)
{
    // minizip seeks to the central directory, so a device that cannot seek is refused before
    // anything is read.
    if (device.isSequential()) throw ReadError(QStringLiteral("Die Excel-Datei kann nicht gelesen werden."));
    device.seek(0);
    // The first bytes are peeked before opening so that a failure can be sorted: the old binary
    // format, a zip without its directory, or anything else.
    const QByteArray magic = device.peek(8);
    zlib_filefunc64_def io{};
    io.zopen64_file = dev_open;
    io.zread_file = dev_read;
    io.zwrite_file = dev_write;
    io.ztell64_file = dev_tell;
    io.zseek64_file = dev_seek;
    io.zclose_file = dev_close;
    io.zerror_file = dev_error;
    // The device is passed as opaque, and dev_open returns it as the stream every other callback
    // receives, so the empty file name is never used.
    io.opaque = &device;
    _zip = unzOpen2_64("", &io);
    if (!_zip) {
        if (magic.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")))
            throw ReadError(QStringLiteral("Das alte Excel-Format (.xls) wird nicht unterstützt. Bitte speichern "
                                           "Sie die Datei im Format .xlsx und wählen Sie sie erneut."));
        if (magic.startsWith("PK")) damaged(QStringLiteral("das Inhaltsverzeichnis des ZIP-Archivs fehlt"));
        throw ReadError(QStringLiteral("Die Datei ist keine Excel-Arbeitsmappe im Format .xlsx."));
    }
}

Workbook read_workbook(Zip& zip)
{
    // The default path is used when the package relationships are missing or name no
    // officeDocument. With several such relationships, the last one wins.
    QString workbook_path = QStringLiteral("xl/workbook.xml");
    for (const Relationship& rel : read_relationships(zip, QStringLiteral("_rels/.rels"), QString()))
        if (ends_with_type(rel.type) == QLatin1String("officeDocument")) workbook_path = rel.target;
    const QByteArray xml = zip.read_whole(workbook_path);
    if (xml.isEmpty())
        throw ReadError(QStringLiteral("Die Datei ist keine Excel-Arbeitsmappe (%1 fehlt).").arg(workbook_path));
    // Builds the path of the workbook's relationships part from its own path: "xl/workbook.xml"
    // gives "xl/_rels/workbook.xml.rels", and a workbook at the root gives
    // "_rels/workbook.xml.rels".
    const qsizetype slash = workbook_path.lastIndexOf(u'/');
    const QString dir = slash < 0 ? QString() : workbook_path.left(slash);
    const QString rels_path = (dir.isEmpty() ? QString() : dir + u'/') + QStringLiteral("_rels/")
                              + workbook_path.mid(slash + 1) + QStringLiteral(".rels");
    const std::vector<Relationship> rels = read_relationships(zip, rels_path, dir);

    Workbook book;
    // The usual paths beside the workbook apply when no relationship names styles or shared
    // strings; a relationship that does overrides them.
    book.styles_path = (dir.isEmpty() ? QString() : dir + u'/') + QStringLiteral("styles.xml");
    book.strings_path = (dir.isEmpty() ? QString() : dir + u'/') + QStringLiteral("sharedStrings.xml");
    for (const Relationship& rel : rels) {
        if (ends_with_type(rel.type) == QLatin1String("styles")) book.styles_path = rel.target;
        if (ends_with_type(rel.type) == QLatin1String("sharedStrings")) book.strings_path = rel.target;
    }
    // Worksheets by relationship id: a workbook may have tens of thousands of sheets.
    QHash<QString, const Relationship*> worksheets;
    // The hash points into rels, which must stay unchanged while the hash is used.
    worksheets.reserve(static_cast<qsizetype>(rels.size()));
    for (const Relationship& rel : rels)
        if (ends_with_type(rel.type) == QLatin1String("worksheet")) worksheets.insert(rel.id, &rel);
    QXmlStreamReader r = small_reader(xml);
    ElementPath element({SPREADSHEET_MAIN, SPREADSHEET_STRICT});
    const QLatin1String workbook("workbook");
    bool first_view = true;
    while (!r.atEnd()) {
        r.readNext();
        element.follow(r);
        if (!r.isStartElement()) continue;
        const QXmlStreamAttributes a = r.attributes();
        if (element.at({workbook, QLatin1String("sheets"), QLatin1String("sheet")})) {
            QString rid;
            // The relationship id is found by its namespace, not by its prefix. An attribute named
            // id in any other namespace is ignored.
            for (const QXmlStreamAttribute& attr : a)
                if (attr.name() == QLatin1String("id")
                    && (attr.namespaceUri() == RELATIONSHIP_IDS || attr.namespaceUri() == RELATIONSHIP_IDS_STRICT))
                    rid = attr.value().toString();
            SheetEntry entry{a.value(QLatin1String("name")).toString(), QString()};
            // A sheet whose id names no worksheet relationship keeps an empty path, and
            // choose_sheet passes over it.
            if (const Relationship* rel = worksheets.value(rid)) entry.path = rel->target;
            book.sheets.push_back(std::move(entry));
        } else if (element.at({workbook, QLatin1String("bookViews"), QLatin1String("workbookView")})) {
            // A workbook saved with several windows has a view for each: the first one's.
            if (first_view && a.hasAttribute(QLatin1String("activeTab")))
                book.active_tab = a.value(QLatin1String("activeTab")).toInt();
            // Cleared after any view, so later views never change active_tab, even when the first
            // view has no activeTab and the default 0 stays.
            first_view = false;
        } else if (element.at({workbook, QLatin1String("workbookPr")})) {
            const QStringView v = a.value(QLatin1String("date1904"));
            // Any other value, or a missing attribute, leaves date1904 false.
            book.date1904 = v == QLatin1String("1") || v == QLatin1String("true");
        }
    }
    if (r.hasError()) damaged_xml(workbook_path, r);
    return book;
}

const SheetEntry* choose_sheet(const Workbook& book, const std::optional<QString>& name)
{
    // A name that matches only a sheet without a path falls through to the active tab. When names
    // repeat, the first match with a path wins.
    if (name) {
        for (const SheetEntry& s : book.sheets)
            if (s.name == *name && !s.path.isEmpty()) return &s;
    }
    // active_tab comes from the file, so it is checked against the list because it may be negative
    // or too large.
    if (book.active_tab >= 0 && book.active_tab < static_cast<int>(book.sheets.size())
        && !book.sheets[static_cast<size_t>(book.active_tab)].path.isEmpty())
        return &book.sheets[static_cast<size_t>(book.active_tab)];
    for (const SheetEntry& s : book.sheets)
        if (!s.path.isEmpty()) return &s;
    // Null when no entry has a path, for example a workbook of chart sheets only.
    return nullptr;
}

std::vector<DateKind> read_styles(Zip& zip, const QString& path)
{
    std::vector<DateKind> xf_kinds;
    const QByteArray xml = zip.read_whole(path);
    // A missing or empty styles part gives an empty list.
    if (xml.isEmpty()) return xf_kinds;
    // Custom formats by id, in file order. A later entry with the same id wins in the lookup
    // below, and a custom id replaces the built-in meaning of that id.
    std::vector<std::pair<int, DateKind>> custom;
    QXmlStreamReader r = small_reader(xml);
    ElementPath element({SPREADSHEET_MAIN, SPREADSHEET_STRICT});
    const QLatin1String style_sheet("styleSheet");
    while (!r.atEnd()) {
        r.readNext();
        element.follow(r);
        if (!r.isStartElement()) continue;
        const QXmlStreamAttributes a = r.attributes();
        // Only the cell formats' own list: differential formats (of conditional formats and
        // table styles) have number formats of their own.
        if (element.at({style_sheet, QLatin1String("numFmts"), QLatin1String("numFmt")})) {
            custom.emplace_back(a.value(QLatin1String("numFmtId")).toInt(),
                                format_date_kind(a.value(QLatin1String("formatCode")).toString()));
        } else if (element.at({style_sheet, QLatin1String("cellXfs"), QLatin1String("xf")})) {
            // A missing numFmtId reads as 0, which maps to no date.
            const int id = a.value(QLatin1String("numFmtId")).toInt();
            DateKind kind = builtin_date_kind(id);
            for (const auto& [cid, ckind] : custom)
                if (cid == id) kind = ckind;
            // One entry per xf, in order, so the index matches a cell's s attribute.
            xf_kinds.push_back(kind);
        }
    }
    if (r.hasError()) damaged_xml(path, r);
    return xf_kinds;
}

bool cell_text_too_long(std::string_view utf8)
{
    // Text beyond eight bytes per allowed character is refused outright, without counting.
    if (utf8.size() > MAX_RAW_CELL_BYTES) return true;
    qsizetype units = 0;
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        // Counts UTF-16 units. Each byte that starts a sequence counts 1, and a four-byte lead
        // counts 2 for its surrogate pair, so "€" (3 bytes) counts 1 and a 4-byte emoji counts 2.
        if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
    }
    return units > MAX_CELL_CHARS;
}

void refuse_cell_text(const QString& where)
{
    throw ReadError(QStringLiteral("%1 enthält mehr als 32.767 Zeichen; so viel Text fasst keine Excel-Zelle. Die Datei "
                                   "ist vermutlich beschädigt.")
                        .arg(where));
}

void clean_ooxml_text(std::string& s)
{
    // Invalid UTF-8 is rebuilt through utf8_text and turned back into UTF-8 before the escapes are
    // decoded.
    if (!frame_detail::is_valid_utf8(s)) s = utf8_text(s).toUtf8().toStdString();
    // Without "_x" there is no escape to decode, and the string stays as it is.
    if (s.find("_x") == std::string::npos) return;
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // An escape is exactly "_x", four hex digits and "_", so "a_x0041_b" becomes "aAb". If a
        // digit is not hex, the underscore is copied and scanning goes on from the next byte.
        if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
            char32_t code = 0;
            bool ok = true;
            for (size_t k = i + 2; k < i + 6 && ok; ++k) {
                const char c = s[k];
                const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
                ok = v >= 0;
                code = code * 16 + char32_t(v);
            }
            if (ok) {
                // The four digits make one UTF-16 unit, which is encoded to UTF-8 through QString.
                // The added 6 plus the loop's own step skip all seven bytes.
                out += QString(QChar(static_cast<char16_t>(code))).toUtf8().toStdString();
                i += 6;
                continue;
            }
        }
        out += s[i];
    }
    s = out;
}

namespace {
// Gives the one-based position for the message, so index 0 becomes the 1st text.
QString shared_string_name(size_t index)
{
    return QStringLiteral("Der %1. Text der Arbeitsmappe (sharedStrings.xml)").arg(index + 1);
}
}  // namespace

void read_shared_strings(Zip& zip, const QString& path, StringTable& table, size_t limit)
{
    // A limit of 0 asks for nothing, so the part is not even opened.
    if (limit == 0) return;
    {
        // Probing first turns a missing shared strings part into an empty table without error,
        // where XmlEntry would throw.
        qint64 size = 0;
        if (!zip.open_entry(path, &size)) return;
        zip.close_entry();
    }
    XmlEntry entry(zip, path);
    frame_detail::XmlScanner& x = entry.scanner();
    std::string text;
    // in_t is set only inside si and outside rPh. The text of every t run of a string is joined,
    // and phonetic readings are left out.
    bool in_si = false, in_t = false;
    // A counter instead of a flag, so that the exclusion only ends when every rPh that was opened
    // has closed.
    int phonetic = 0;
    for (Token t; (t = x.next()) != Token::End;) {
        if (t == Token::StartElement) {
            const std::string_view n = x.name();
            if (n == "si") {
                in_si = true;
                text.clear();
            } else if (n == "rPh") {
                ++phonetic;
            } else if (n == "t" && in_si && !phonetic) {
                in_t = true;
            }
        } else if (t == Token::EndElement) {
            const std::string_view n = x.name();
            if (n == "si") {
                // Escapes are decoded before the length check, so "_x000D_" counts there as one
                // character.
                clean_ooxml_text(text);
                check_cell_text(text, [&] { return shared_string_name(table.size()); });
                table.add(text);
                // Stops once limit strings are held; XmlEntry's destructor closes the entry.
                if (table.size() >= limit) return;
                in_si = false;
            } else if (n == "rPh") {
                --phonetic;
            } else if (n == "t") {
                in_t = false;
            }
        } else if (t == Token::Text && in_t) {
            text += x.text();
            // Checked while the text grows, so one huge string is refused before it is fully held
            // in memory.
            if (text.size() > MAX_RAW_CELL_BYTES) refuse_cell_text(shared_string_name(table.size()));
        }
    }
}

}  // namespace frame_xlsx_detail
