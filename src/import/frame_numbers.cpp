// Numbers of the table container: whole numbers of any size, the decimal grammar and
// to_numeric; locale-free (std::from_chars), never strtod.
#include "import/frame.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits of a whole double of any size (|d| ≥ 1).
std::string exact_whole_digits(double d)
{
    const bool negative = d < 0;
    int exp = 0;
    const double frac = std::frexp(std::fabs(d), &exp);  // |d| = frac · 2^exp, frac in [0.5, 1)
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(frac, 53));
    int shift = exp - 53;
    if (shift < 0) {  // cannot happen for |d| ≥ 2^53, kept for safety
        mantissa >>= -shift;
        shift = 0;
    }
    // Little-endian base-1e9 limbs.
    std::vector<std::uint32_t> limbs;
    while (mantissa) {
        limbs.push_back(static_cast<std::uint32_t>(mantissa % 1000000000u));
        mantissa /= 1000000000u;
    }
    while (shift > 0) {
        const int step = std::min(shift, 28);
        std::uint64_t carry = 0;
        for (auto& limb : limbs) {
            const std::uint64_t v = (static_cast<std::uint64_t>(limb) << step) + carry;
            limb = static_cast<std::uint32_t>(v % 1000000000u);
            carry = v / 1000000000u;
        }
        while (carry) {
            limbs.push_back(static_cast<std::uint32_t>(carry % 1000000000u));
            carry /= 1000000000u;
        }
        shift -= step;
    }
    std::string out = negative ? "-" : "";
    out += std::to_string(limbs.back());
    for (size_t i = limbs.size() - 1; i-- > 0;) {
        const std::string part = std::to_string(limbs[i]);
        out += std::string(9 - part.size(), '0') + part;
    }
    return out;
}

}  // namespace

// Appends a whole double as a whole number.
void frame_detail::append_whole_double(Series& out, double d)
{
    if (d == 0) {
        out.append_whole(0);
    } else if (std::fabs(d) < 9223372036854775808.0) {
        out.append_whole(static_cast<qint64>(d));
    } else {
        out.append_whole_digits(exact_whole_digits(d));
    }
}


// Digits with an optional sign (already trimmed, digits only) in the form of the text form:
// no "+", no leading zeros, "-0" as "0".
std::string frame_detail::normalized_whole_digits(std::string_view t)
{
    bool negative = false;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    const size_t nz = t.find_first_not_of('0');
    if (nz == std::string_view::npos) return "0";
    std::string digits = negative ? "-" : "";
    digits.append(t.substr(nz));
    return digits;
}

// Digits with an optional sign (already trimmed) as a whole number.
namespace {

void append_whole_text(Series& out, std::string_view t)
{
    out.append_whole_digits(frame_detail::normalized_whole_digits(t));
}

// The decimal grammar: sign, digits with at most one point and at least one digit, an
// optional exponent. Gives the number of digits before the point (for telling overflow
// from underflow) through *int_digits.
bool decimal_grammar(std::string_view t, long* magnitude)
{
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t int_digits = 0, frac_digits = 0, lead_zeros = 0;
    bool seen_nonzero = false;
    while (i < t.size() && is_digit(t[i])) {
        if (t[i] != '0') seen_nonzero = true;
        else if (!seen_nonzero) ++lead_zeros;
        ++int_digits;
        ++i;
    }
    long frac_zeros = 0;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && is_digit(t[i])) {
            if (!seen_nonzero && t[i] == '0') ++frac_zeros;
            else seen_nonzero = true;
            ++frac_digits;
            ++i;
        }
    }
    if (int_digits + frac_digits == 0) return false;
    long exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool neg = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
        if (i >= t.size() || !is_digit(t[i])) return false;
        while (i < t.size() && is_digit(t[i])) {
            if (exponent < 100000) exponent = exponent * 10 + (t[i] - '0');
            ++i;
        }
        if (neg) exponent = -exponent;
    }
    if (i != t.size()) return false;
    const long significant_int = static_cast<long>(int_digits - lead_zeros);
    *magnitude = (significant_int > 0 ? significant_int : -frac_zeros) + exponent;
    return true;
}

// Reads a trimmed, comma-free text as a double by the decimal grammar; false when it does
// not read or is not finite.
bool read_decimal(std::string_view t, double* out)
{
    long magnitude = 0;
    if (!decimal_grammar(t, &magnitude)) return false;
    std::string_view body = t;
    bool negative = false;
    if (body[0] == '+' || body[0] == '-') {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    double d = 0;
    const auto res = std::from_chars(body.data(), body.data() + body.size(), d, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        if (magnitude > 0) return false;  // too large for a double
        d = 0.0;                          // too small: zero
    } else if (res.ec != std::errc() || res.ptr != body.data() + body.size()) {
        return false;
    }
    if (!std::isfinite(d)) return false;
    *out = negative ? -d : d;
    return true;
}

// A text's number, appended to out.
void append_numeric_text(Series& out, std::string_view text, std::string& scratch)
{
    const std::string_view raw = trim_utf8(text);
    if (raw.empty() || is_na_text(raw)) {
        out.append_missing();
        return;
    }
    if (is_whole_text(raw)) {
        append_whole_text(out, raw);
        return;
    }
    const bool had_point = raw.find('.') != std::string_view::npos;
    scratch.assign(raw);
    std::replace(scratch.begin(), scratch.end(), ',', '.');
    double d = 0;
    if (!read_decimal(scratch, &d)) {
        out.append_missing();
        return;
    }
    if (!had_point && d == std::trunc(d)) frame_detail::append_whole_double(out, d);
    else out.append_real(d);
}

// One value of to_numeric, appended to out.
void append_numeric(Series& out, const Series& in, qsizetype i, std::string& scratch)
{
    switch (in.kind(i)) {
    case CellKind::Missing: out.append_missing(); return;
    case CellKind::Whole: out.append_whole(in.whole(i)); return;
    case CellKind::BigWhole: out.append_whole_digits(in.bytes(i)); return;
    case CellKind::Real: {
        const double d = in.real(i);
        if (std::isfinite(d)) out.append_real(d);
        else out.append_missing();
        return;
    }
    case CellKind::Bool:
    case CellKind::Date:
    case CellKind::DateTime: out.append_missing(); return;  // "True", ISO dates: not numbers
    case CellKind::Text: break;
    }
    append_numeric_text(out, in.bytes(i), scratch);
}

}  // namespace

bool is_whole_text(std::string_view text)
{
    const std::string_view t = trim_utf8(text);
    size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    if (i >= t.size()) return false;
    for (; i < t.size(); ++i)
        if (!is_digit(t[i])) return false;
    return true;
}

bool reads_as_float(std::string_view text)
{
    std::string t(trim_utf8(text));
    std::replace(t.begin(), t.end(), ',', '.');
    std::string_view body = t;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
    std::string lower;
    for (char c : body) lower.push_back(c >= 'A' && c <= 'Z' ? char(c + 32) : c);
    if (lower == "nan" || lower == "inf" || lower == "infinity") return true;
    long magnitude = 0;
    return decimal_grammar(t, &magnitude);
}

// ---------------------------------------------------------------------------------------------
// numbers

Series to_numeric(const Series& values)
{
    Series out;
    out.reserve(values.size(), values.size() * 8);
    std::string scratch;
    for (qsizetype i = 0; i < values.size(); ++i) append_numeric(out, values, i, scratch);
    return out;
}

bool has_thousands_points(std::string_view text)
{
    const std::string_view t = trim_utf8(text);
    size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    const size_t lead_at = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    if (i == lead_at || i - lead_at > 3 || t[lead_at] == '0') return false;
    int groups = 0;
    while (i < t.size() && t[i] == '.') {
        const size_t group_at = ++i;
        while (i < t.size() && is_digit(t[i])) ++i;
        if (i - group_at != 3) return false;
        ++groups;
    }
    if (groups == 0) return false;
    if (i < t.size() && t[i] == ',')
        for (++i; i < t.size() && is_digit(t[i]);) ++i;
    return i == t.size();
}

Series to_numeric_decimal_comma(const Series& values)
{
    Series out;
    out.reserve(values.size(), values.size() * 8);
    std::string scratch, text;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (values.kind(i) != CellKind::Text) {
            append_numeric(out, values, i, scratch);
            continue;
        }
        const std::string_view raw = values.bytes(i);
        text.assign(raw);
        if (has_thousands_points(raw)) std::erase(text, '.');
        std::replace(text.begin(), text.end(), ',', '.');
        append_numeric_text(out, text, scratch);
    }
    return out;
}

Cell to_numeric_value(const Cell& value)
{
    Series in;
    in.append(value);
    return to_numeric(in).at(0);
}

