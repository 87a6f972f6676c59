/*
 * Converts SqlValue contents between its five kinds, QVariant and text, and supplies the text
 * forms used for display. to_int and to_double read text through the strict parsers parse_int_text
 * and parse_real_text, while to_text and to_blob go through value_text, which relies on real_text
 * and py_bytes_repr. display_rounded_text rounds for display, and round_to_tens handles rounding
 * to tens and higher. The functions keep no shared state, and any of them can be called in any
 * order.
 */
#include "database/sql_value.h"

#include <new>

#include "database/errors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

// A double truncated towards zero, saturated at the ends of the range; NaN gives 0
// (a plain cast is undefined outside the range).
qint64 truncated_int(double d)
{
    // NaN is handled first because every comparison with NaN is false, so it would otherwise reach
    // the undefined cast. 9223372036854775808.0 is 2^63, the first double above the qint64 range;
    // qint64's maximum itself has no exact double.
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775808.0) return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
}

// The digits after one optional leading "+": a second sign is no number.
const char* after_plus(const char* b, const char* e)
{
    // from_chars accepts a leading "-" but never a "+", so one "+" is skipped here. For example,
    // "+5" becomes "5", while "++5" and "+-5" give nullptr.
    if (b != e && *b == '+') {
        ++b;
        if (b != e && (*b == '+' || *b == '-')) return nullptr;
    }
    return b;
}

// Rounds the exact binary value of `v` to a multiple of 10^n (n > 0), ties to even,
// and writes it without decimals.
QString round_to_tens(double v, int n)
{
    // 1074 fractional digits hold every double exactly.
    std::string buf(1500, '\0');
    // A precision of 1074 yields the exact decimal expansion. At most 309 integer digits, the
    // point, the sign and 1074 decimals fit in 1500 bytes.
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, 1074);
    std::string s(buf.data(), res.ptr);
    bool negative = false;
    if (!s.empty() && s[0] == '-') {
        negative = true;
        s.erase(0, 1);
    }
    const auto dot = s.find('.');
    const std::string ip = s.substr(0, dot);
    const std::string fp = dot == std::string::npos ? std::string() : s.substr(dot + 1);
    const int k = static_cast<int>(ip.size());
    std::string kept;
    bool round_up = false;
    // With fewer integer digits than n, |v| < 10^(n-1), which is below half of 10^n, so the result
    // stays "0". For example, v=1250 and n=2 give kept "12" and dropped "50…0"; the tie with an
    // even last digit stays "1200", while 1350 rounds to "1400".
    if (k >= n) {
        kept = ip.substr(0, static_cast<size_t>(k - n));
        const std::string dropped = ip.substr(static_cast<size_t>(k - n)) + fp;
        const char first = dropped[0];
        if (first > '5') {
            round_up = true;
        } else if (first == '5') {
            const bool rest_nonzero = dropped.find_first_not_of('0', 1) != std::string::npos;
            // With nothing kept (k == n), the last digit counts as 0, which is even. So 500 with
            // n=3 gives "0" and 600 gives "1000".
            const int last = kept.empty() ? 0 : kept.back() - '0';
            round_up = rest_nonzero || (last % 2 == 1);
        }
    }
    if (kept.empty()) kept = "0";
    if (round_up) {
        // The carry runs through trailing 9s: "99" becomes "00" and then "100".
        int i = static_cast<int>(kept.size()) - 1;
        while (i >= 0 && kept[static_cast<size_t>(i)] == '9') kept[static_cast<size_t>(i--)] = '0';
        if (i < 0) kept.insert(kept.begin(), '1');
        else ++kept[static_cast<size_t>(i)];
    }
    // A zero result is not padded, so it reads "0" and not "00".
    std::string out = kept == "0" ? kept : kept + std::string(static_cast<size_t>(n), '0');
    if (negative) out.insert(0, "-");
    return QString::fromLatin1(out.c_str());
}

}  // namespace

qint64 SqlValue::to_int() const
{
    switch (type()) {
    case Type::Integer: return std::get<qint64>(_value);
    case Type::Real: return truncated_int(std::get<double>(_value));
    case Type::Text: {
        qint64 i = 0;
        // The integer parse comes first so large whole numbers keep their exact value. "3.9" and
        // "1e3" fall back to the real parse (3 and 1000). "9223372036854775808" overflows the
        // integer parse and saturates through the real parse.
        if (parse_int_text(std::get<QString>(_value), &i)) return i;
        double d = 0;
        if (parse_real_text(std::get<QString>(_value), &d)) return truncated_int(d);
        return 0;
    }
    default: return 0;
    }
}

double SqlValue::to_double() const
{
    switch (type()) {
    // Integers above 2^53 may lose precision here.
    case Type::Integer: return static_cast<double>(std::get<qint64>(_value));
    case Type::Real: return std::get<double>(_value);
    case Type::Text: {
        double d = 0;
        return parse_real_text(std::get<QString>(_value), &d) ? d : 0.0;
    }
    default: return 0.0;
    }
}

QString SqlValue::to_text() const { return value_text(*this); }

QByteArray SqlValue::to_blob() const
{
    if (is_blob()) return std::get<QByteArray>(_value);
    // Every non-blob becomes the UTF-8 of its text form, so NULL gives an empty array.
    return value_text(*this).toUtf8();
}

QVariant SqlValue::to_qvariant() const
{
    switch (type()) {
    case Type::Null: return QVariant();
    case Type::Integer: return QVariant(std::get<qint64>(_value));
    case Type::Real: return QVariant(std::get<double>(_value));
    case Type::Text: return QVariant(std::get<QString>(_value));
    case Type::Blob: return QVariant(std::get<QByteArray>(_value));
    }
    return QVariant();
}

SqlValue SqlValue::from_qvariant(const QVariant& v)
{
    // Both an invalid QVariant and a typed but null one become NULL.
    if (!v.isValid() || v.isNull()) return SqlValue();
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
        return SqlValue(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return SqlValue(v.toDouble());
    case QMetaType::QByteArray:
        return SqlValue(v.toByteArray());
    default:
        // Other types take QVariant::toString. A type it cannot convert gives an empty text, not
        // NULL.
        return SqlValue(v.toString());
    }
}

QString real_text(double d)
{
    if (std::isnan(d)) return QStringLiteral("nan");
    if (std::isinf(d)) return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // Zero is handled apart so the sign of -0.0 survives as "-0.0".
    if (d == 0.0) return std::signbit(d) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // Shortest round-trip digits in scientific form, e.g. "1.2345e+02".
    char buf[64];
    // Without a precision, to_chars gives the shortest digits that read back as the same double.
    // For example, 123.45 gives "1.2345e+02", hence digits "12345" and exp 2, written "123.45".
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string s(buf, res.ptr);
    bool negative = false;
    if (!s.empty() && s[0] == '-') {
        negative = true;
        s.erase(0, 1);
    }
    const auto epos = s.find('e');
    std::string mant = s.substr(0, epos);
    const int exp = std::atoi(s.c_str() + epos + 1);
    std::string digits;
    for (char c : mant)
        if (c != '.') digits += c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out;
    // Between 1e-4 and 1e16 the number is written positionally. For example, 1e15 gives "1" and
    // fifteen zeros followed by ".0".
    if (exp >= -5 + 1 && exp < 16) {  // -4 <= exp < 16: positional form
        if (exp >= 0) {
            if (static_cast<int>(digits.size()) <= exp + 1) {
                out = digits + std::string(exp + 1 - digits.size(), '0') + ".0";
            } else {
                out = digits.substr(0, exp + 1) + "." + digits.substr(exp + 1);
            }
        } else {
            // For example, 0.00012 gives digits "12" and exp -4, written "0." then "000" then
            // "12".
            out = "0." + std::string(-exp - 1, '0') + digits;
        }
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        char ebuf[16];
        // The exponent has a sign and at least two digits, as in "1e+16" and "1.5e-05".
        std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
        out += ebuf;
    }
    if (negative) out.insert(0, "-");
    return QString::fromLatin1(out.c_str());
}

QString value_text(const SqlValue& v)
{
    switch (v.type()) {
    // NULL and the empty text give the same output here.
    case SqlValue::Type::Null: return QString();
    case SqlValue::Type::Integer: return QString::number(std::get<qint64>(v.raw()));
    case SqlValue::Type::Real: return real_text(std::get<double>(v.raw()));
    case SqlValue::Type::Text: return std::get<QString>(v.raw());
    case SqlValue::Type::Blob: return py_bytes_repr(std::get<QByteArray>(v.raw()));
    }
    return QString();
}

QString display_rounded_text(double v, int digits)
{
    if (!std::isfinite(v)) return real_text(v);
    // The cap of 400 exceeds the 309 integer digits any double has, so larger requests give the
    // same result.
    if (digits < 0) return round_to_tens(v, std::min(-digits, 400));
    digits = std::min(digits, 350);
    // The 420 extra bytes hold up to 309 integer digits, the sign and the point. With digits 0, no
    // point is written.
    std::string buf(static_cast<size_t>(digits) + 420, '\0');
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, digits);
    return QString::fromLatin1(buf.data(), static_cast<qsizetype>(res.ptr - buf.data()));
}

QString py_repr(const QString& s)
{
    const bool has_single = s.contains(QLatin1Char('\''));
    const bool has_double = s.contains(QLatin1Char('"'));
    // Single quotes are used unless the text holds ' and no ". For example, O'Brien gives
    // "O'Brien", while text with both quote kinds uses '…' with \' escapes.
    const QChar quote = (has_single && !has_double) ? QLatin1Char('"') : QLatin1Char('\'');
    QString out;
    out.reserve(s.size() + 2);
    out += quote;
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (c == quote || c == QLatin1Char('\\')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (u == '\n') {
            out += QLatin1String("\\n");
        } else if (u == '\r') {
            out += QLatin1String("\\r");
        } else if (u == '\t') {
            out += QLatin1String("\\t");
        } else if (u < 0x20 || (u >= 0x7f && u <= 0x9f)) {  // C0 and C1 control characters
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    out += quote;
    return out;
}

QString py_bytes_repr(const QByteArray& b)
{
    const bool has_single = b.contains('\'');
    const bool has_double = b.contains('"');
    const char quote = (has_single && !has_double) ? '"' : '\'';
    QString out = QStringLiteral("b");
    out += QLatin1Char(quote);
    for (const char ch : b) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == static_cast<unsigned char>(quote) || c == '\\') {
            out += QLatin1Char('\\');
            out += QLatin1Char(static_cast<char>(c));
        } else if (c == '\n') {
            out += QLatin1String("\\n");
        } else if (c == '\r') {
            out += QLatin1String("\\r");
        } else if (c == '\t') {
            out += QLatin1String("\\t");
        } else if (c < 0x20 || c >= 0x7f) {
            out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
        } else {
            out += QLatin1Char(static_cast<char>(c));
        }
    }
    out += QLatin1Char(quote);
    return out;
}

bool parse_int_text(const QString& s, qint64* out)
{
    // Characters outside Latin-1 become '?', which from_chars rejects.
    const QByteArray t = s.trimmed().toLatin1();
    if (t.isEmpty()) return false;
    const char* e = t.constData() + t.size();
    const char* b = after_plus(t.constData(), e);
    if (!b) return false;
    qint64 v = 0;
    auto res = std::from_chars(b, e, v);
    // Requiring the end pointer rejects trailing text such as "12abc". An out-of-range value sets
    // an error code and fails as well.
    if (res.ec != std::errc() || res.ptr != e) return false;
    if (out) *out = v;
    return true;
}

bool parse_real_text(const QString& s, double* out)
{
    const QString trimmed = s.trimmed();
    for (const QChar c : trimmed)
        if (c.unicode() > 0x7f) return false;
    const QByteArray t = trimmed.toLatin1();
    if (t.isEmpty()) return false;
    const char* e = t.constData() + t.size();
    const char* b = after_plus(t.constData(), e);
    if (!b) return false;
    double v = 0;
    // from_chars also accepts "inf" and "nan" forms, so such texts parse as reals.
    auto res = std::from_chars(b, e, v);
    if (res.ec != std::errc() || res.ptr != e) return false;
    if (out) *out = v;
    return true;
}

QString error_text(const std::exception& e)
{
    // Program errors give their own message and memory exhaustion gives a fixed text. Any other
    // exception gives what() read as UTF-8.
    if (auto* k = dynamic_cast<const KalventoError*>(&e)) return k->message();
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return QStringLiteral("Nicht genug Arbeitsspeicher: Die Aktion wurde abgebrochen, bevor sie fertig war.");
    return QString::fromUtf8(e.what());
}
