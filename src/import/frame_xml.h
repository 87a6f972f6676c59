#pragma once
// A pull scanner for the large XML parts of a workbook (sheets, shared strings): reads its
// bytes in chunks from a source and gives elements and text as UTF-8, with the five named
// entities, character references, CDATA and CR LF normalised. Comments, processing
// instructions and a DOCTYPE are skipped; other entities are an error. It checks no more
// of well-formedness than it needs and never holds more than a chunk and one token.
#include <functional>
#include <string>
#include <string_view>

#include "import/frame.h"

namespace frame_detail {

class XmlScanner {
public:
    // Fills up to n bytes, gives the count; 0 at the end.
    using Source = std::function<int(char* buffer, int n)>;
    enum class Token { StartElement, EndElement, Text, End };

    explicit XmlScanner(Source source, QString part_name);

    Token next();
    // The current element's name without its prefix (start and end elements).
    std::string_view name() const { return _name; }
    // The value of an attribute of the current start element (entities resolved).
    bool attribute(std::string_view local_name, std::string* value) const;
    // The text of the current Text token; a long text comes as several tokens in a row.
    const std::string& text() const { return _text; }

private:
    bool fill();  // more bytes into the buffer; false at the end
    size_t available() const { return _buf.size() - _pos; }
    // Index (from _pos) of `what` in the buffered bytes, reading more as needed; npos at the end.
    size_t find(std::string_view what, size_t from);
    [[noreturn]] void fail(const QString& detail) const;
    void decode_text(std::string_view raw, std::string& out) const;
    // Markup at "<": an element's tag, CDATA as text; End for a skipped part.
    Token markup();
    Token cdata();
    void skip_declaration();
    Token end_tag();
    Token start_tag();

    Source _source;
    QString _part;
    std::string _buf;
    size_t _pos = 0;
    bool _eof = false;
    bool _pending_end = false;  // a self-closing element gives its end next
    std::string_view _name;
    std::string_view _tag;  // the current start tag without "<" and ">"
    std::string _text;
    std::string _name_copy;
};

// Whether the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view s);

}  // namespace frame_detail
