#pragma once
// The CSV reader's harness body, with the conversions after it: any bytes, in any of the
// encodings, with any delimiter, header flag and row limit, end in a Frame or a ReadError,
// never a crash or a hang.
#include <QBuffer>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "import/frame.h"
#include "import/import_validation.h"

namespace fuzz_csv {

inline int one_input(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    static const char* const encodings[] = {"utf-8", "utf-8-sig", "cp1252", "latin-1", "utf-16", "utf-16-be", "ascii"};
    static const char* const delimiters[] = {";", ",", "\t", "|", "§", "😀", " ", "a"};
    const uint8_t options = data[0];
    const QString encoding = QString::fromLatin1(encodings[(options & 7) % 7]);
    const QString delimiter = QString::fromUtf8(delimiters[(options >> 3) & 7]);
    const bool header = options & 0x40;
    const std::optional<qsizetype> nrows = (options & 0x80) ? std::optional<qsizetype>(data[1] % 25) : std::nullopt;
    QByteArray bytes(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    try {
        Frame frame = read_csv(buffer, delimiter, encoding, nrows, header);
        frame.set_columns(_sanitize_columns(frame.columns()));
        ColumnTypes types;
        for (qsizetype c = 0; c < frame.column_count(); ++c) {
            const Series& s = frame.column_at(c);
            to_numeric(s).astype_whole();
            _format_datetime_series(to_datetime(s.str_strip(), QStringLiteral("%d.%m.%y %I:%M %p")));
            types.emplace_back(frame.columns()[c], c % 2 ? QStringLiteral("INTEGER") : QStringLiteral("DATE"));
            for (qsizetype r = 0; r < s.size() && r < 50; ++r) s.text_form(r);
        }
        type_conversion_warnings(frame.head(20), types, QStringLiteral(","));
        if (frame.column_count() > 1) _ignored_column_data_rows(frame, QStringList{frame.columns()[0]}, 2);
    } catch (const ReadError&) {
    }
    return 0;
}

}  // namespace fuzz_csv
