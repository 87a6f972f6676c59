/*
 * Scans XML as a pull stream of tokens over a byte source that it calls for chunks, dropping
 * consumed bytes each time it refills. next() returns text, start elements and end elements, with
 * names reduced to their local part. Processing instructions, comments and declarations are
 * skipped, and a self-closing tag yields its end on the following call. Attributes are parsed on
 * demand from the raw tag kept by start_tag; that tag views the buffer, so it holds only until the
 * next call of next(). Damaged input throws ReadError naming the part.
 */
#include "import/frame_xml.h"

#include <cstring>

namespace frame_detail {

namespace {

// Bytes asked of the source per refill.
constexpr int CHUNK = 256 << 10;
// Upper bound on the bytes scanned for one tag, comment, section or declaration. A missing closing
// mark therefore cannot make the buffer grow without end.
constexpr size_t MAX_TAG = 16 << 20;
// A long text (or white space between elements) comes in pieces of about this size, so that
// no more of it is held than its reader keeps.
constexpr size_t TEXT_PIECE = 64 << 10;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view local(std::string_view qualified)
{
    // Keeps what follows the last colon: "x:c" gives "c", and a name without a prefix is
    // unchanged.
    const size_t colon = qualified.rfind(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

}  // namespace

bool is_valid_utf8(std::string_view s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t need = 0;
        // lo and hi bound the second byte so that overlong forms, surrogates and code points above
        // U+10FFFF are rejected: E0 needs A0..BF, ED needs 80..9F, F0 needs 90..BF and F4 needs
        // 80..8F. The lead bytes C0, C1 and F5 and above are refused outright.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) need = 1;
        else if (c == 0xE0) need = 2, lo = 0xA0;
        else if (c == 0xED) need = 2, hi = 0x9F;
        else if (c >= 0xE1 && c <= 0xEF) need = 2;
        else if (c == 0xF0) need = 3, lo = 0x90;
        else if (c == 0xF4) need = 3, hi = 0x8F;
        else if (c >= 0xF1 && c <= 0xF3) need = 3;
        else return false;
        // A sequence cut off by the end of the string makes the whole string invalid.
        if (i + need >= n) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (size_t k = 2; k <= need; ++k)
            if ((p[i + k] & 0xC0) != 0x80) return false;
        i += need + 1;
    }
    return true;
}

XmlScanner::XmlScanner(Source source, QString part_name) : _source(std::move(source)), _part(std::move(part_name)) {}

void XmlScanner::fail(const QString& detail) const
{
    throw ReadError(QStringLiteral("Die Excel-Datei ist beschädigt oder unvollständig (%1: %2).").arg(_part, detail));
}

bool XmlScanner::fill()
{
    // Once the source has ended, no more reads are made.
    if (_eof) return false;
    // Drops consumed bytes before growing the buffer. Offsets relative to _pos stay valid across a
    // refill, but pointers and views into _buf do not.
    if (_pos > 0) {
        _buf.erase(0, _pos);
        _pos = 0;
    }
    const size_t old = _buf.size();
    _buf.resize(old + CHUNK);
    const int got = _source(_buf.data() + old, CHUNK);
    // Shrinks the buffer back to the bytes actually delivered; a negative return counts as none.
    _buf.resize(old + static_cast<size_t>(got > 0 ? got : 0));
    if (got <= 0) {
        _eof = true;
        return false;
    }
    return true;
}

size_t XmlScanner::find(std::string_view what, size_t from)
{
    for (;;) {
        // Returns the offset of what relative to _pos, refilling until it is found or the source
        // ends.
        const std::string_view hay(_buf.data() + _pos, available());
        const size_t at = from < hay.size() ? hay.find(what, from) : std::string_view::npos;
        if (at != std::string_view::npos) return at;
        const size_t scanned = hay.size();
        // Fails once more than MAX_TAG bytes have been scanned without a match.
        if (scanned > MAX_TAG) fail(QStringLiteral("Element zu lang"));
        if (!fill()) return std::string_view::npos;
        // After a refill, the last what.size()-1 bytes are searched again so that a match split
        // across chunks is found. For "-->" after 100 scanned bytes, the search resumes at 98.
        from = scanned >= what.size() ? scanned - what.size() + 1 : 0;
    }
}

void XmlScanner::decode_text(std::string_view raw, std::string& out) const
{
    // Without '&' or CR, the raw bytes are already the text.
    if (raw.find_first_of("&\r") == std::string_view::npos) {
        out.append(raw);
        return;
    }
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\r') {
            // CRLF and a lone CR both become LF.
            if (i + 1 < raw.size() && raw[i + 1] == '\n') continue;
            out.push_back('\n');
            continue;
        }
        if (c != '&') {
            out.push_back(c);
            continue;
        }
        const size_t semi = raw.find(';', i + 1);
        // A reference may span at most 12 bytes from '&' to ';'.
        if (semi == std::string_view::npos || semi - i > 12) fail(QStringLiteral("ungültiger Verweis"));
        const std::string_view ref = raw.substr(i + 1, semi - i - 1);
        if (ref == "lt") out.push_back('<');
        else if (ref == "gt") out.push_back('>');
        else if (ref == "amp") out.push_back('&');
        else if (ref == "quot") out.push_back('"');
        else if (ref == "apos") out.push_back('\'');
        else if (ref.size() > 1 && ref[0] == '#') {
            const bool hex = ref[1] == 'x';
            char32_t cp = 0;
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            if (digits.empty()) fail(QStringLiteral("ungültiger Zeichenverweis"));
            for (const char d : digits) {
                int v = -1;
                if (d >= '0' && d <= '9') v = d - '0';
                else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
                else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
                if (v < 0) fail(QStringLiteral("ungültiger Zeichenverweis"));
                cp = cp * (hex ? 16 : 10) + char32_t(v);
                // Values past U+10FFFF are pinned at 0x110000, so further digits cannot overflow
                // cp.
                if (cp > 0x10FFFF) cp = 0x110000;
            }
            // A reference to code point 0 becomes U+FFFD.
            append_utf8(out, cp == 0 ? char32_t(0xFFFD) : cp);
        } else {
            fail(QStringLiteral("unbekannte Entität &%1;").arg(QString::fromUtf8(ref.data(), qsizetype(ref.size()))));
        }
        i = semi;
    }
}

XmlScanner::Token XmlScanner::next()
{
    // A self-closing tag reported its start on the last call. Its end comes now with the same name
    // and an empty tag, so there are no attributes.
    if (_pending_end) {
        _pending_end = false;
        _tag = {};
        return Token::EndElement;
    }
    _text.clear();
    for (;;) {
        if (available() == 0 && !fill()) return Token::End;
        if (_buf[_pos] == '<') {
            const Token t = markup();
            if (t != Token::End) return t;  // End here: a skipped comment or declaration
            continue;
        }
        // Text up to the next "<"; a partial reference or a CR at the end waits for more.
        for (;;) {
            const char* p = _buf.data() + _pos;
            const size_t n = available();
            const void* lt = std::memchr(p, '<', n);
            if (lt) {
                const size_t len = static_cast<size_t>(static_cast<const char*>(lt) - p);
                decode_text(std::string_view(p, len), _text);
                _pos += len;
                return Token::Text;
            }
            // keep holds back either a trailing '&' with no ';' within 12 bytes or a trailing CR,
            // so the reference or CRLF pair is decoded whole after the refill. For example, a
            // chunk ending in "a&am" keeps 3 bytes.
            size_t keep = 0;
            const std::string_view view(p, n);
            const size_t amp = view.rfind('&');
            if (amp != std::string_view::npos && view.find(';', amp) == std::string_view::npos && n - amp <= 12)
                keep = n - amp;
            else if (n && p[n - 1] == '\r')
                keep = 1;
            decode_text(view.substr(0, n - keep), _text);
            _pos += n - keep;
            // Long text is returned in pieces of at least TEXT_PIECE bytes, so the caller may get
            // several Text tokens in a row.
            if (_text.size() >= TEXT_PIECE) return Token::Text;
            // At the end of the source, the held-back bytes are decoded as they are, so a cut
            // reference fails here.
            if (!fill()) {
                if (available()) {
                    decode_text(std::string_view(_buf.data() + _pos, available()), _text);
                    _pos = _buf.size();
                }
                return Token::Text;
            }
        }
    }
}

XmlScanner::Token XmlScanner::markup()
{
    // Fills until nine bytes are visible, the length of "<![CDATA[", unless the source ends first.
    while (available() < 9 && fill()) {
    }
    if (available() < 2) fail(QStringLiteral("unvollständiges Element"));
    const std::string_view head(_buf.data() + _pos, std::min<size_t>(available(), 9));
    // Processing instructions, comments and other declarations return End, which next() treats as
    // skipped.
    if (head[1] == '?') {
        const size_t end = find("?>", 2);
        if (end == std::string_view::npos) fail(QStringLiteral("unvollständige Verarbeitungsanweisung"));
        _pos += end + 2;
        return Token::End;
    }
    if (head[1] == '!') {
        if (head.substr(0, 4) == "<!--") {
            const size_t end = find("-->", 4);
            if (end == std::string_view::npos) fail(QStringLiteral("unvollständiger Kommentar"));
            _pos += end + 3;
            return Token::End;
        }
        // head equals this only when all nine bytes are present.
        if (head == "<![CDATA[") return cdata();
        skip_declaration();
        return Token::End;
    }
    if (head[1] == '/') return end_tag();
    return start_tag();
}

XmlScanner::Token XmlScanner::cdata()
{
    // CDATA content is copied raw, without decoding references; only line ends are normalized.
    const size_t end = find("]]>", 9);
    if (end == std::string_view::npos) fail(QStringLiteral("unvollständiger CDATA-Abschnitt"));
    const std::string_view raw(_buf.data() + _pos + 9, end - 9);
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\r') _text.push_back(raw[i]);
        else if (i + 1 >= raw.size() || raw[i + 1] != '\n') _text.push_back('\n');
    }
    _pos += end + 3;
    return Token::Text;
}

// A declaration (DOCTYPE) with an optional internal subset in brackets.
void XmlScanner::skip_declaration()
{
    // depth counts the brackets of an internal subset, so a '>' inside it does not end the
    // declaration.
    size_t i = 2;
    int depth = 0;
    for (;; ++i) {
        if (i >= available() && !fill()) fail(QStringLiteral("unvollständige Deklaration"));
        // Bounded like a tag, measured from the declaration's start.
        if (i > MAX_TAG) fail(QStringLiteral("Deklaration zu lang"));
        const char c = _buf[_pos + i];
        if (c == '[') ++depth;
        else if (c == ']') --depth;
        else if (c == '>' && depth <= 0) break;
    }
    _pos += i + 1;
}

XmlScanner::Token XmlScanner::end_tag()
{
    const size_t end = find(">", 2);
    if (end == std::string_view::npos) fail(QStringLiteral("unvollständiges Endelement"));
    std::string_view n(_buf.data() + _pos + 2, end - 2);
    while (!n.empty() && is_space(n.back())) n.remove_suffix(1);
    // Trailing white space, as in "</c >", is dropped and the prefix removed. The name is copied
    // because the buffer may shift on the next refill.
    _name_copy.assign(local(n));
    _name = _name_copy;
    _pos += end + 1;
    return Token::EndElement;
}

// A start tag: up to the ">" outside quoted attribute values.
XmlScanner::Token XmlScanner::start_tag()
{
    // Quotes are tracked so that a '>' inside an attribute value does not end the tag.
    size_t i = 1;
    char quote = 0;
    for (;; ++i) {
        if (i >= available() && !fill()) fail(QStringLiteral("unvollständiges Element"));
        if (i > MAX_TAG) fail(QStringLiteral("Element zu lang"));
        const char c = _buf[_pos + i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        }
    }
    std::string_view tag(_buf.data() + _pos + 1, i - 1);
    // A trailing '/' marks a self-closing tag and is removed before the name is read.
    const bool self_closing = !tag.empty() && tag.back() == '/';
    if (self_closing) tag.remove_suffix(1);
    size_t name_end = 0;
    while (name_end < tag.size() && !is_space(tag[name_end])) ++name_end;
    if (name_end == 0) fail(QStringLiteral("Element ohne Namen"));
    _name_copy.assign(local(tag.substr(0, name_end)));
    _name = _name_copy;
    // _tag keeps the rest of the tag after the name, as a view into _buf that attribute() reads.
    _tag = tag.substr(name_end);
    _pos += i + 1;
    _pending_end = self_closing;
    return Token::StartElement;
}

bool XmlScanner::attribute(std::string_view local_name, std::string* value) const
{
    // Walks the name="value" pairs of the raw tag in order and returns the first whose whole name
    // equals local_name, so a prefixed name such as r:id never matches id.
    const std::string_view t = _tag;
    size_t i = 0;
    while (i < t.size()) {
        while (i < t.size() && is_space(t[i])) ++i;
        const size_t name_start = i;
        while (i < t.size() && t[i] != '=' && !is_space(t[i])) ++i;
        const std::string_view attr = t.substr(name_start, i - name_start);
        while (i < t.size() && is_space(t[i])) ++i;
        // A name without '=' or a value without quotes ends the search with false, even if the
        // wanted attribute comes later.
        if (i >= t.size() || t[i] != '=') return false;
        ++i;
        while (i < t.size() && is_space(t[i])) ++i;
        if (i >= t.size() || (t[i] != '"' && t[i] != '\'')) return false;
        const char q = t[i++];
        const size_t value_start = i;
        while (i < t.size() && t[i] != q) ++i;
        const std::string_view raw = t.substr(value_start, i - value_start);
        // Steps over the closing quote; an unclosed value runs to the end of the tag.
        ++i;
        if (attr == local_name) {  // unprefixed attributes only
            value->clear();
            // The value is decoded like text, so references and line ends are handled in the same
            // way.
            decode_text(raw, *value);
            return true;
        }
    }
    return false;
}

}  // namespace frame_detail
