#pragma once
// Whether the fonts of the machine can draw a text: a character no installed font has is
// drawn as an empty box.
#include <QFont>
#include <QFontDatabase>
#include <QRawFont>
#include <QString>
#include <algorithm>
#include <vector>

namespace ui_test {

// The characters of `text` that no installed font draws, each once; blanks and the
// joiners and selectors of emoji sequences need no glyph.
inline QString missing_glyphs(const QString& text)
{
    static const std::vector<QRawFont> fonts = [] {
        std::vector<QRawFont> all;
        for (const QString& family : QFontDatabase::families()) all.push_back(QRawFont::fromFont(QFont(family)));
        return all;
    }();
    QString missing;
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isSpace(c) || c == 0xFE0F || c == 0xFE0E || c == 0x200D) continue;
        const QString character = QString::fromUcs4(&c, 1);
        if (missing.contains(character)) continue;
        if (std::none_of(fonts.begin(), fonts.end(), [c](const QRawFont& f) { return f.supportsCharacter(c); }))
            missing += character;
    }
    return missing;
}

}  // namespace ui_test
