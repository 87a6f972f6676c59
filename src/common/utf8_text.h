#pragma once
#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <string_view>

// UTF-8 bytes of a value or name as text, a U+FEFF at the start kept as the character it
// is there: QString::fromUtf8 drops it as a byte-order mark. (A file's own mark is removed
// where the file is read.)
inline QString utf8_text(const char* data, qsizetype size)
{
    if (size >= 3 && static_cast<unsigned char>(data[0]) == 0xEF && static_cast<unsigned char>(data[1]) == 0xBB
        && static_cast<unsigned char>(data[2]) == 0xBF) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
        return decoder(QByteArrayView(data, size));
    }
    return QString::fromUtf8(data, size);
}

inline QString utf8_text(std::string_view bytes)
{
    return utf8_text(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline QString utf8_text(const QByteArray& bytes)
{
    return utf8_text(bytes.constData(), bytes.size());
}
