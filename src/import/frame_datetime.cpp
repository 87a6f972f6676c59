// Dates of the table container: a strptime matcher (whole text, backtracking, ASCII digits,
// English names in any letter case; every other character of a format matches only itself),
// to_datetime and strftime.
#include "import/frame.h"

#include <array>

namespace {

// English month names, January first, so index i stands for month i + 1. Parsing matches them
// case-insensitively in full (%B) or by their first three letters (%b), and formatting prints
// them.
const std::array<const char*, 12> MONTHS = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
// Monday is index 0, which agrees with the weekday that format_datetime derives as (ordinal + 6) %
// 7.
const std::array<const char*, 7> WEEKDAYS = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                             "Friday", "Saturday", "Sunday"};

// Days since 0001-01-01 (day 1 = 0001-01-01), proleptic Gregorian.
long ordinal(int y, int m, int d)
{
    // Days before each month in a common year; a leap year adds one day only for months after
    // February.
    static const int before[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const long py = y - 1;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // Example: ordinal(1970,1,1) gives py = 1969, then 718685 + 492 - 19 + 4 + 0 + 1 = 719163.
    return py * 365 + py / 4 - py / 100 + py / 400 + before[m - 1] + (m > 2 && leap ? 1 : 0) + d;
}

// Inverse of ordinal. It shifts the ordinal to days since 0000-03-01, so that the leap day falls
// at the end of each year of the 400-year cycle.
void from_ordinal(long n, int* y, int* m, int* d)
{
    // Civil-from-days on days since 1970-01-01.
    long z = n - 719163 + 719468;  // ordinal(1970,1,1) = 719163
    // Floor division, so negative day counts still land in the earlier era.
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    // Year within the 400-year era (0..399), counted in March-based years. Example: ordinal 719163
    // gives z = 719468, era 4, doe 135080, yoe 369.
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month index with March = 0. Continuing the example: doy 306 gives mp 10, then d = 1, m = 1,
    // y = 369 + 1600 + 1 = 1970.
    const long mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = static_cast<int>(yoe + era * 400 + (*m <= 2 ? 1 : 0));
}

enum class TokenKind { Literal, Space, Directive };
struct Token {
    TokenKind kind;
    QChar ch;  // the literal, or the directive letter
};

// Tokens of a strptime format; false for a bad one (stray "%", unknown or repeated directive).
bool compile_format(QStringView format, std::vector<Token>* out)
{
    // Directive letters the matcher understands; any other letter after % makes the format
    // invalid.
    static const QString known = QStringLiteral("dmYyHIMSfpbBaAjzZ");
    // Directive letters already used. A letter may appear at most once, because Captures keeps a
    // single value per letter.
    QString seen;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c.isSpace()) {
            // A run of whitespace becomes one Space token.
            if (out->empty() || out->back().kind != TokenKind::Space) out->push_back({TokenKind::Space, c});
            continue;
        }
        if (c != u'%') {
            out->push_back({TokenKind::Literal, c});
            continue;
        }
        // A format that ends in a lone % is rejected.
        if (++i >= format.size()) return false;
        const QChar d = format[i];
        if (d == u'%') {
            out->push_back({TokenKind::Literal, d});
        } else if (d == u'c' || d == u'x' || d == u'X') {
            // %c, %x and %X expand to these formats. Their directives count toward the repeat
            // check, so "%x %d" fails because %x already holds %d.
            const QString sub = d == u'c' ? QStringLiteral("%a %b %d %H:%M:%S %Y")
                                : d == u'x' ? QStringLiteral("%m/%d/%y")
                                            : QStringLiteral("%H:%M:%S");
            std::vector<Token> inner;
            if (!compile_format(sub, &inner)) return false;
            for (const Token& t : inner) {
                if (t.kind == TokenKind::Directive) {
                    if (seen.contains(t.ch)) return false;
                    seen.append(t.ch);
                }
                out->push_back(t);
            }
        } else {
            if (!known.contains(d) || seen.contains(d)) return false;
            seen.append(d);
            out->push_back({TokenKind::Directive, d});
        }
    }
    return true;
}

// Captured values indexed by directive letter. Only letters from the known set reach set(), and
// all of them are below 128.
struct Captures {
    int value[128] = {};
    bool has[128] = {};
    void set(QChar c, int v)
    {
        value[c.unicode()] = v;
        has[c.unicode()] = true;
    }
    // Only the flag is reset; build reads a value only when its flag is set.
    void clear(QChar c) { has[c.unicode()] = false; }
    bool is(char d) const { return has[static_cast<unsigned char>(d)]; }
    int get(char d) const { return value[static_cast<unsigned char>(d)]; }
};

bool digit(QStringView t, qsizetype p) { return p < t.size() && t[p] >= u'0' && t[p] <= u'9'; }
// Not bounds-checked, so callers check digit() first.
int dv(QStringView t, qsizetype p) { return t[p].unicode() - '0'; }

// One alternative of a numeric directive: "D" any digit, "[ab]" a range, other characters
// themselves. Gives the matched length or -1.
qsizetype match_alt(QStringView t, qsizetype p, const char* alt)
{
    const qsizetype start = p;
    for (const char* a = alt; *a; ++a, ++p) {
        if (*a == 'D') {
            if (!digit(t, p)) return -1;
        } else if (*a == '[') {
            // "[a-b]" is five characters: a[1] is the low bound and a[3] the high one. a += 4
            // stops on ']' and the loop's ++a steps past it. Example: "3[0-1]" matches "31" with
            // length 2.
            if (!digit(t, p) || t[p].unicode() < a[1] || t[p].unicode() > a[3]) return -1;
            a += 4;
        } else if (p >= t.size() || t[p].unicode() != static_cast<char16_t>(*a)) {
            return -1;
        }
    }
    return p - start;
}

const std::vector<const char*>& alternatives(QChar d)
{
    // Each list is ordered from the longest or highest reading down, so the matcher tries the
    // greedy reading first and backtracks to shorter ones. Example: %d on "4" only fits "[1-9]".
    static const std::vector<const char*> dd = {"3[0-1]", "[1-2]D", "0[1-9]", "[1-9]"};
    static const std::vector<const char*> f = {"DDDDDD", "DDDDD", "DDDD", "DDD", "DD", "D"};
    static const std::vector<const char*> H = {"2[0-3]", "[0-1]D", "D"};
    static const std::vector<const char*> I = {"1[0-2]", "0[1-9]", "[1-9]"};
    static const std::vector<const char*> j = {"36[0-6]", "3[0-5]D", "[1-2]DD", "0[1-9]D",
                                               "00[1-9]", "[1-9]D",  "0[1-9]",  "[1-9]"};
    static const std::vector<const char*> m = {"1[0-2]", "0[1-9]", "[1-9]"};
    static const std::vector<const char*> M = {"[0-5]D", "D"};
    // Seconds 60 and 61 are matched here but rejected later in build.
    static const std::vector<const char*> S = {"6[0-1]", "[0-5]D", "D"};
    static const std::vector<const char*> y = {"DD"};
    static const std::vector<const char*> Y = {"DDDD"};
    // Name directives get the empty list, which sends Matcher to name_matches.
    static const std::vector<const char*> none;
    switch (d.unicode()) {
    case 'd': return dd;
    case 'f': return f;
    case 'H': return H;
    case 'I': return I;
    case 'j': return j;
    case 'm': return m;
    case 'M': return M;
    case 'S': return S;
    case 'y': return y;
    case 'Y': return Y;
    default: return none;
    }
}

// Callers pass a length that match_alt has already checked as all digits.
int number_at(QStringView t, qsizetype p, qsizetype n)
{
    int v = 0;
    for (qsizetype i = 0; i < n; ++i)
        if (digit(t, p + i)) v = v * 10 + dv(t, p + i);
    return v;
}

bool same_ci(QStringView t, qsizetype p, QLatin1StringView word)
{
    if (p + word.size() > t.size()) return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        char16_t a = t[p + i].unicode();
        char16_t b = static_cast<char16_t>(word[i].unicode());
        // ASCII-only case folding: adding 32 maps A–Z to a–z.
        if (a >= 'A' && a <= 'Z') a += 32;
        if (b >= 'A' && b <= 'Z') b += 32;
        if (a != b) return false;
    }
    return true;
}

// Candidate matches (length, value) of a name directive, longest first.
std::vector<std::pair<qsizetype, int>> name_matches(QChar d, QStringView t, qsizetype p)
{
    std::vector<std::pair<qsizetype, int>> out;
    auto try_word = [&](const QString& word, int value) {
        if (same_ci(t, p, QLatin1StringView(word.toLatin1()))) out.emplace_back(word.size(), value);
    };
    switch (d.unicode()) {
    case 'B':
        for (int i = 0; i < 12; ++i) try_word(QString::fromLatin1(MONTHS[size_t(i)]), i + 1);
        break;
    case 'b':
        for (int i = 0; i < 12; ++i) try_word(QString::fromLatin1(MONTHS[size_t(i)]).left(3), i + 1);
        break;
    case 'A':
        for (int i = 0; i < 7; ++i) try_word(QString::fromLatin1(WEEKDAYS[size_t(i)]), i);
        break;
    case 'a':
        for (int i = 0; i < 7; ++i) try_word(QString::fromLatin1(WEEKDAYS[size_t(i)]).left(3), i);
        break;
    case 'p':
        try_word(QStringLiteral("AM"), 0);
        try_word(QStringLiteral("PM"), 1);
        break;
    case 'Z':
        try_word(QStringLiteral("UTC"), 0);
        try_word(QStringLiteral("GMT"), 0);
        break;
    case 'z': {
        // A bare "Z" is a zero offset.
        if (p < t.size() && t[p] == u'Z') {
            out.emplace_back(1, 0);
            break;
        }
        if (p >= t.size() || (t[p] != u'+' && t[p] != u'-')) break;
        // [+-]HH[:]MM([:]SS(.ffffff)?)?
        qsizetype q = p + 1;
        if (!digit(t, q) || !digit(t, q + 1)) break;
        q += 2;
        if (q < t.size() && t[q] == u':') ++q;
        if (!digit(t, q) || dv(t, q) > 5 || !digit(t, q + 1)) break;
        q += 2;
        std::vector<qsizetype> ends{q};
        qsizetype r = q;
        if (r < t.size() && t[r] == u':') ++r;
        if (digit(t, r) && dv(t, r) <= 5 && digit(t, r + 1)) {
            r += 2;
            ends.push_back(r);
            if (r < t.size() && t[r] == u'.' && digit(t, r + 1)) {
                qsizetype s = r + 1;
                while (s < r + 7 && digit(t, s)) ++s;
                ends.push_back(s);
            }
        }
        for (auto it = ends.rbegin(); it != ends.rend(); ++it) out.emplace_back(*it - p, 0);
        break;
    }
    default: break;
    }
    // Longer candidates come first; candidates of equal length keep table order.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return out;
}

struct Matcher {
    const std::vector<Token>& tokens;
    QStringView text;
    Captures caps;
    // Shared across the whole recursion and decremented on each call. Once it runs out, every call
    // fails, so the match fails.
    int budget = 20000;  // steps; pathological formats give up instead of hanging

    bool run(size_t ti, qsizetype p)
    {
        if (--budget < 0) return false;
        // Success needs both all tokens used and the whole text consumed.
        if (ti == tokens.size()) return p == text.size();
        const Token& tok = tokens[ti];
        switch (tok.kind) {
        case TokenKind::Literal:
            if (p < text.size() && text[p] == tok.ch) return run(ti + 1, p + 1);
            return false;
        // Takes the longest whitespace run first, then shorter ones. e never reaches p, so a space
        // in the format needs at least one whitespace character in the text.
        case TokenKind::Space: {
            qsizetype e = p;
            while (e < text.size() && text[e].isSpace()) ++e;
            for (; e > p; --e)
                if (run(ti + 1, e)) return true;
            return false;
        }
        case TokenKind::Directive: break;
        }
        const QChar d = tok.ch;
        const auto& alts = alternatives(d);
        if (!alts.empty()) {
            for (const char* alt : alts) {
                const qsizetype n = match_alt(text, p, alt);
                if (n < 0) continue;
                int v = number_at(text, p, n);
                // %f digits are right-padded to microseconds: "25" has n = 2, so v becomes 25 ×
                // 10⁴ = 250000.
                if (d == u'f') {
                    for (qsizetype k = n; k < 6; ++k) v *= 10;
                }
                // Set before recursing, so deeper tokens and build see it. Later alternatives
                // overwrite it, and clear() on failure leaves no stale flag.
                caps.set(d, v);
                if (run(ti + 1, p + n)) return true;
            }
            caps.clear(d);
            return false;
        }
        for (const auto& [n, v] : name_matches(d, text, p)) {
            caps.set(d, v);
            if (run(ti + 1, p + n)) return true;
        }
        caps.clear(d);
        return false;
    }
};

std::optional<DateTime> build(const Captures& c)
{
    DateTime dt;
    dt.year = 1900;
    if (c.is('Y')) dt.year = c.get('Y');
    else if (c.is('y')) dt.year = c.get('y') < 69 ? 2000 + c.get('y') : 1900 + c.get('y');
    // A numeric month takes precedence over a month name.
    if (c.is('m')) dt.month = c.get('m');
    else if (c.is('B')) dt.month = c.get('B');
    else if (c.is('b')) dt.month = c.get('b');
    if (c.is('d')) dt.day = c.get('d');
    if (c.is('H')) {
        dt.hour = c.get('H');
    } else if (c.is('I')) {
        const int h = c.get('I');
        const bool pm = c.is('p') && c.get('p') == 1;
        dt.hour = pm ? (h == 12 ? 12 : h + 12) : (h == 12 ? 0 : h);
    }
    if (c.is('M')) dt.minute = c.get('M');
    if (c.is('S')) dt.second = c.get('S');
    if (c.is('f')) dt.microsecond = c.get('f');
    if (dt.second > 59 || dt.hour > 23 || dt.minute > 59) return std::nullopt;
    // A day of year replaces month and day. Example: 2024 with %j = 60 gives ordinal(2024,1,1) +
    // 59, which is 2024-02-29.
    if (c.is('j')) {
        if (dt.year < 1 || dt.year > 9999) return std::nullopt;
        from_ordinal(ordinal(dt.year, 1, 1) + c.get('j') - 1, &dt.year, &dt.month, &dt.day);
    }
    if (!valid_date(dt.year, dt.month, dt.day)) return std::nullopt;
    return dt;
}

// A bad format stays usable as an object and simply matches nothing.
struct CompiledFormat {
    std::vector<Token> tokens;
    bool valid = false;
};

CompiledFormat compiled(QStringView format)
{
    CompiledFormat f;
    f.valid = compile_format(format, &f.tokens);
    return f;
}

std::optional<DateTime> match(const CompiledFormat& f, QStringView text)
{
    if (!f.valid) return std::nullopt;
    // Built anew for each text, so budget and captures start fresh every time.
    Matcher m{f.tokens, text, {}};
    if (!m.run(0, 0)) return std::nullopt;
    return build(m.caps);
}

// Zero-pads to at least width digits; a wider value is not cut.
QString pad(int v, int width) { return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0')); }

}  // namespace

// Compiles the format again on every call.
std::optional<DateTime> parse_datetime(QStringView text, QStringView format)
{
    return match(compiled(format), text);
}

Series to_datetime(const Series& values, const QString& format)
{
    // Fallback formats, tried in this order after the caller's format; the first that matches
    // wins.
    static const QStringList fixed = {QStringLiteral("%d.%m.%Y"), QStringLiteral("%Y-%m-%d"),
                                      QStringLiteral("%d/%m/%Y"), QStringLiteral("%Y-%m-%d %H:%M:%S"),
                                      QStringLiteral("%d.%m.%Y %H:%M:%S"), QStringLiteral("%Y-%m-%dT%H:%M:%S")};
    std::vector<CompiledFormat> formats;
    if (!format.isEmpty()) formats.push_back(compiled(format));
    for (const QString& f : fixed) formats.push_back(compiled(f));

    Series out;
    out.reserve(values.size(), values.size() * qsizetype(sizeof(DateTime)));
    for (qsizetype i = 0; i < values.size(); ++i) {
        switch (values.kind(i)) {
        // Cells that already hold a date pass through unchanged.
        case CellKind::DateTime: out.append_datetime(values.datetime(i), false); continue;
        case CellKind::Date: out.append_datetime(values.datetime(i), false); continue;
        default: break;
        }
        if (values.is_na(i)) {
            out.append_missing();
            continue;
        }
        // Trimmed because the matcher must consume the whole text.
        const QString text = values.text_form(i).trimmed();
        std::optional<DateTime> dt;
        for (const CompiledFormat& f : formats) {
            dt = match(f, text);
            if (dt) break;
        }
        // Text that no format matches becomes missing rather than an error.
        if (dt) out.append_datetime(*dt, false);
        else out.append_missing();
    }
    return out;
}

QString format_datetime(const DateTime& dt, const QString& pattern)
{
    QString out;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // A trailing lone % is copied as is.
        if (c != u'%' || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        const QChar d = pattern[++i];
        const long ord = ordinal(dt.year, dt.month, dt.day);
        // Example: 1970-01-01 has ordinal 719163, and (719163 + 6) % 7 = 3, which is Thursday.
        const int weekday = static_cast<int>((ord + 6) % 7);  // 0001-01-01 was a Monday
        switch (d.unicode()) {
        case 'Y': out += pad(dt.year, 4); break;
        case 'y': out += pad(dt.year % 100, 2); break;
        case 'm': out += pad(dt.month, 2); break;
        case 'd': out += pad(dt.day, 2); break;
        case 'H': out += pad(dt.hour, 2); break;
        // Hour 0 prints as 12 and hour 13 as 01.
        case 'I': out += pad(dt.hour % 12 == 0 ? 12 : dt.hour % 12, 2); break;
        case 'M': out += pad(dt.minute, 2); break;
        case 'S': out += pad(dt.second, 2); break;
        case 'f': out += pad(dt.microsecond, 6); break;
        case 'p': out += dt.hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"); break;
        case 'j': out += pad(static_cast<int>(ord - ordinal(dt.year, 1, 1) + 1), 3); break;
        // Indexes by month - 1, so the month must be 1..12.
        case 'B': out += QLatin1String(MONTHS[size_t(dt.month - 1)]); break;
        case 'b': out += QLatin1String(MONTHS[size_t(dt.month - 1)]).left(3); break;
        case 'A': out += QLatin1String(WEEKDAYS[size_t(weekday)]); break;
        case 'a': out += QLatin1String(WEEKDAYS[size_t(weekday)]).left(3); break;
        case '%': out += u'%'; break;
        // Directives it does not produce, such as %z, are copied with their %.
        default:
            out += u'%';
            out += d;
            break;
        }
    }
    return out;
}
