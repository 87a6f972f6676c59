#include "import/import_validation.h"

#include <QHash>
#include <QSet>
#include <cmath>
#include <cstdio>

#include "database/connection.h"
#include "database/sql_utils.h"
#include "database/sql_value.h"

namespace {

// Python's str.isspace set: Unicode white space plus the ASCII separators 0x1C to 0x1F.
bool is_space(char32_t c)
{
    // The range check adds the ASCII separators 0x1C to 0x1F on top of what QChar::isSpace
    // reports.
    return (c >= 0x1c && c <= 0x1f) || QChar::isSpace(c);
}

QString trimmed_unicode(const QString& s)
{
    // Works on code points rather than UTF-16 units, so each character outside the BMP is judged
    // as one value.
    const QList<uint> cps = s.toUcs4();
    qsizetype b = 0, e = cps.size();
    while (b < e && is_space(cps[b])) ++b;
    while (e > b && is_space(cps[e - 1])) --e;
    // The uint buffer is read as char32_t, since both are 32 bits wide; an all-space input leaves
    // b == e and gives an empty string.
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()) + b, e - b);
}

bool all_digits(const QList<uint>& cps, qsizetype from, qsizetype to)
{
    // An empty range does not count as digits, so an empty name or a bare prefix is never taken as
    // numeric.
    if (from >= to) return false;
    for (qsizetype i = from; i < to; ++i)
        if (!QChar::isDigit(cps[i])) return false;
    return true;
}

// "Unnamed:" + optional white space + digits, optionally "_level_" + digits.
bool is_unnamed(const QList<uint>& cps)
{
    static const QString prefix = QStringLiteral("Unnamed:");
    const QList<uint> p = prefix.toUcs4();
    // The prefix must match exactly, with its letter case, at the very start.
    if (cps.size() < p.size() || !std::equal(p.begin(), p.end(), cps.begin())) return false;
    qsizetype i = p.size();
    while (i < cps.size() && is_space(cps[i])) ++i;
    qsizetype j = i;
    while (j < cps.size() && QChar::isDigit(cps[j])) ++j;
    // At least one digit must follow the prefix and any white space after it: neither "Unnamed:"
    // alone nor "Unnamed: x" matches.
    if (j == i) return false;
    if (j == cps.size()) return true;
    static const QList<uint> level = QStringLiteral("_level_").toUcs4();
    // The <= test demands at least one character after "_level_", and all_digits demands that
    // every one is a digit: "Unnamed: 0_level_1" matches, while "Unnamed: 0_level_" and "Unnamed:
    // 0x" do not.
    if (cps.size() - j <= level.size() || !std::equal(level.begin(), level.end(), cps.begin() + j)) return false;
    return all_digits(cps, j + level.size(), cps.size());
}

QString clean_name(const QString& raw, qsizetype position)
{
    // The position is 1-based because the caller passes i + 1, so the third column falls back to
    // "Spalte_3".
    const QString generated = QStringLiteral("Spalte_%1").arg(position);
    const QString name = trimmed_unicode(raw);
    const QList<uint> cps = name.toUcs4();
    // The nan/none test ignores case, so "NaN", "None" and "NONE" all get the generated name.
    const QString lower = name.toLower();
    if (cps.isEmpty() || lower == QLatin1String("nan") || lower == QLatin1String("none")
        || all_digits(cps, 0, cps.size()) || is_unnamed(cps))
        return generated;
    std::u32string out;
    bool last_underscore = false;
    // Collapses each run of separators and underscores into one "_": "Umsatz  (€)__Q1" becomes
    // "Umsatz_Q1", because "€" is neither a letter nor a digit.
    for (qsizetype i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        const bool word = c == U'_' || QChar::isLetterOrNumber(c);
        // An underscore takes the separator branch, so it merges with the separators around it
        // instead of being copied.
        if (word && c != U'_') {
            out.push_back(c);
            last_underscore = false;
        } else if (!last_underscore) {
            out.push_back(U'_');  // a run of white space or other characters, or of "_"
            last_underscore = true;
        }
    }
    while (!out.empty() && out.front() == U'_') out.erase(out.begin());
    while (!out.empty() && out.back() == U'_') out.pop_back();
    // A cleaned name that starts with a digit falls back, as "1. Quartal" → "1_Quartal" does; so
    // does a name made only of separators, such as "---".
    if (out.empty() || QChar::isDigit(out.front())) return generated;
    return QString::fromUcs4(out.data(), static_cast<qsizetype>(out.size()));
}

QString joined_head(const QStringList& items, qsizetype n)
{
    // Shows at most n items and marks any rest with ", ..."; mid also copes with n beyond the
    // list's size.
    QString s = items.mid(0, n).join(QStringLiteral(", "));
    if (items.size() > n) s += QStringLiteral(", ...");
    return s;
}

QString examples_text(const std::vector<QString>& examples)
{
    // When no example was collected, the text shows "-".
    if (examples.empty()) return QStringLiteral("-");
    QStringList parts;
    for (const QString& e : examples) parts.append(e);
    return parts.join(QStringLiteral(", "));
}

bool is_fractional(const Series& numbers, qsizetype i)
{
    // Only Real cells can be fractional. isfinite keeps out NaN, which never equals its trunc, and
    // the infinities: 2.5 counts, while 3.0 and inf do not.
    if (numbers.kind(i) != CellKind::Real) return false;
    const double d = numbers.real(i);
    return std::isfinite(d) && d != std::trunc(d);
}

// One warning line, or empty when nothing concerned.
QString warning(const QString& column, const QString& type, const std::vector<QString>& examples, qsizetype count,
                const QString& wording)
{
    // A zero count gives an empty string, which the callers test before appending.
    if (count == 0) return QString();
    return QStringLiteral("Spalte '%1' als %2: %3 Wert(e) %4. Beispiele: %5.")
        .arg(column, type, QString::number(count), wording, examples_text(examples));
}

}  // namespace

QStringList _sanitize_columns(const QStringList& names)
{
    QStringList out;
    out.reserve(names.size());
    QHash<QString, int> counts;  // by ASCII-lower base name
    QSet<QString> used;          // ASCII-lower names given out
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString base = clean_name(names[i], i + 1);
        // The counter is keyed by the ASCII-lowered base, so "Name" and "name" count as the same
        // base.
        const QString key = ascii_lower(base);
        // The k-th occurrence of a base gets "_k". If that name was already handed out, k keeps
        // rising: the headers "a", "a_2", "A" give "a", "a_2", then "A_2" clashes with "a_2", so
        // the third becomes "A_3".
        int k = ++counts[key];
        QString name = k == 1 ? base : base + QStringLiteral("_%1").arg(k);
        while (used.contains(ascii_lower(name))) {
            k = ++counts[key];
            name = base + QStringLiteral("_%1").arg(k);
        }
        used.insert(ascii_lower(name));
        out.append(name);
    }
    return out;
}

Frame _select_columns(const Frame& frame, const QStringList& chosen)
{
    QStringList present;
    // Unknown names are dropped, and a name chosen twice is kept once, at its first place.
    for (const QString& name : chosen)
        if (frame.has_column(name) && !present.contains(name)) present.append(name);
    // With no chosen column present, the result has no columns but keeps the frame's row count.
    if (present.isEmpty()) return Frame({}, {}, frame.row_count());
    return frame.select_columns(present);
}

QString _row_data_text(const QStringList& columns, const std::vector<Cell>& values, std::vector<qsizetype>* value_ends)
{
    QString out = QStringLiteral("{");
    // Cleared first, so its entries line up one-to-one with the values written in this call.
    if (value_ends) value_ends->clear();
    // Stops at the shorter of columns and values; surplus entries on either side are not shown.
    for (size_t i = 0; i < values.size() && i < size_t(columns.size()); ++i) {
        if (i) out += QStringLiteral(", ");
        out += py_repr(columns[qsizetype(i)]);
        out += QStringLiteral(": ");
        const Cell& v = values[i];
        bool quoted = false;
        // Missing prints as None, text and dates are quoted through py_repr, and other kinds
        // appear as their bare text form, e.g. {'Name': 'Anna', 'Alter': 31, 'Ort': None}.
        switch (v.kind()) {
        case CellKind::Missing: out += QStringLiteral("None"); break;
        case CellKind::Text:
        case CellKind::Date:
        case CellKind::DateTime:
            out += py_repr(v.text_form());
            quoted = true;
            break;
        default: out += v.text_form(); break;
        }
        // Records the offset just past each value's last character: for a quoted value that is one
        // before its closing quote, for others the current length.
        if (value_ends) value_ends->push_back(out.size() - (quoted ? 1 : 0));
    }
    out += u'}';
    return out;
}

QString _row_data_text(const QStringList& columns, const std::vector<Cell>& values)
{
    return _row_data_text(columns, values, nullptr);
}

std::vector<ImportErrorEntry> _ignored_column_data_rows(const Frame& frame, const std::optional<QStringList>& chosen,
                                                        qint64 first_row_number)
{
    std::vector<ImportErrorEntry> entries;
    // Without a column choice nothing was deselected, so there are no entries.
    if (!chosen) return entries;
    std::vector<qsizetype> deselected;
    for (qsizetype c = 0; c < frame.column_count(); ++c)
        if (!chosen->contains(frame.columns()[c])) deselected.push_back(c);
    if (deselected.empty()) return entries;
    for (qsizetype r = 0; r < frame.row_count(); ++r) {
        QStringList names;
        std::vector<Cell> values;
        for (const qsizetype c : deselected) {
            const Series& s = frame.column_at(c);
            // Only values that are not missing are listed, so a row whose deselected cells are all
            // missing yields no entry.
            if (s.is_na(r)) continue;
            names.append(frame.columns()[c]);
            values.push_back(s.at(r));
        }
        if (values.empty()) continue;
        // The row number is first_row_number plus the 0-based frame row: with first_row_number 2,
        // frame row r = 4 is reported as row 6.
        entries.push_back({first_row_number + r, IGNORED_COLUMN_MESSAGE, _row_data_text(names, values)});
    }
    return entries;
}

QStringList type_conversion_warnings(const Frame& frame, const ColumnTypes& types, const QString& decimal_sep,
                                     const QString& date_format, int max_examples)
{
    QStringList out;
    // A negative max_examples is clamped to zero, which still gives counts, but with "-" as
    // examples.
    const auto limit = static_cast<size_t>(std::max(0, max_examples));
    // Types naming columns that the frame lacks are skipped, and type names are compared
    // upper-cased.
    for (const auto& [column, raw_type] : types) {
        if (!frame.has_column(column)) continue;
        const QString type = ascii_upper(raw_type);
        const Series& values = frame.column(column);
        std::vector<qsizetype> meaningful;
        for (qsizetype i = 0; i < values.size(); ++i)
            if (!values.is_na(i) && !values.text_form(i).trimmed().isEmpty()) meaningful.push_back(i);
        if (meaningful.empty()) continue;

        // Counts every concerned meaningful value, but keeps only the first limit texts as
        // examples, in row order; each call resets count.
        auto collect = [&](const std::function<bool(qsizetype)>& concerned, qsizetype* count) {
            std::vector<QString> examples;
            *count = 0;
            for (const qsizetype i : meaningful) {
                if (!concerned(i)) continue;
                ++*count;
                if (examples.size() < limit) examples.push_back(values.text_form(i));
            }
            return examples;
        };

        // Only the number types and DATE are checked; TEXT, BLOB and any other type yield no
        // warning.
        if (type == QLatin1String("INTEGER") || type == QLatin1String("REAL") || type == QLatin1String("NUMERIC")) {
            // A decimal comma selects the comma-aware conversion; any other separator uses the
            // plain one.
            const Series numbers = decimal_sep == QLatin1String(",") ? to_numeric_decimal_comma(values) : to_numeric(values);
            qsizetype count = 0;
            // INTEGER can give two lines: fractional values first, then values that do not read as
            // numbers.
            if (type == QLatin1String("INTEGER")) {
                const auto fractional = collect([&](qsizetype i) { return is_fractional(numbers, i); }, &count);
                const QString w = warning(column, type, fractional, count,
                                          QStringLiteral("enthalten Nachkommastellen und können nicht als ganze Zahl "
                                                         "importiert werden"));
                if (!w.isEmpty()) out.append(w);
            }
            // A meaningful value that converts to Missing counts as unreadable; for REAL and
            // NUMERIC it would become NULL.
            const auto unreadable = collect([&](qsizetype i) { return numbers.kind(i) == CellKind::Missing; }, &count);
            const QString wording = type == QLatin1String("INTEGER")
                                        ? QStringLiteral("können nicht als ganze Zahl gelesen werden")
                                        : QStringLiteral("können nicht als Zahl gelesen werden und würden NULL");
            const QString w = warning(column, type, unreadable, count, wording);
            if (!w.isEmpty()) out.append(w);
        } else if (type == QLatin1String("DATE")) {
            // Parses the stripped values against date_format; each one that fails counts as
            // unreadable.
            const Series dates = to_datetime(values.str_strip(), date_format);
            qsizetype count = 0;
            const auto unreadable = collect([&](qsizetype i) { return dates.kind(i) == CellKind::Missing; }, &count);
            const QString w =
                warning(column, type, unreadable, count,
                        QStringLiteral("passen nicht zum Datumsformat '%1' und würden NULL").arg(date_format));
            if (!w.isEmpty()) out.append(w);
        }
    }
    return out;
}

bool _note_non_integer_examples(const Series& values, const Series& numbers, qint64 first_row_number,
                                QStringList* lines)
{
    bool any = false;
    // Walks both series up to the shorter one. any turns true at the first fractional value even
    // when lines is already full, so a later chunk still reports the column as affected.
    for (qsizetype i = 0; i < numbers.size() && i < values.size(); ++i) {
        if (!is_fractional(numbers, i)) continue;
        any = true;
        // lines is shared across calls, and once it holds NON_INTEGER_EXAMPLES entries, no more
        // are added.
        if (lines->size() >= NON_INTEGER_EXAMPLES) break;
        // The reported row adds first_row_number to the position that values gives for the cell.
        const qint64 row = values.position(i) + first_row_number;
        // Text cells are quoted through py_repr, so a value read as text shows as text, e.g.
        // '2,5'.
        const QString shown = values.kind(i) == CellKind::Text ? py_repr(values.text_form(i)) : values.text_form(i);
        lines->append(QStringLiteral("- Zeile %1: %2").arg(QString::number(row), shown));
    }
    return any;
}

QString _non_integer_explanation(const QString& column, const QStringList& lines)
{
    QStringList text = {QStringLiteral("Spalte '%1' kann nicht als INTEGER importiert werden.").arg(column),
                        QString(),
                        QStringLiteral("Was bedeutet das?"),
                        QStringLiteral("INTEGER erlaubt nur ganze Zahlen. In dieser Spalte stehen aber Dezimalwerte."),
                        QString(),
                        QStringLiteral("Beispiele:")};
    text += lines;
    text += QStringList{QString(),
                        QStringLiteral("Mögliche Lösung:"),
                        QStringLiteral("1. Wähle in Schritt 3 für diese Spalte REAL, wenn Nachkommastellen erhalten "
                                       "bleiben sollen."),
                        QStringLiteral("2. Wähle TEXT, wenn es sich nicht um Rechenwerte handelt."),
                        QStringLiteral("3. Oder bereinige die Quelldatei, sodass dort nur ganze Zahlen stehen.")};
    return text.join(u'\n');
}

QString _explain_non_integer_values(const QString& column, const Series& values, const Series& numbers, bool header)
{
    QStringList lines;
    // With a header row the first data row is row 2, otherwise row 1; when no value is fractional,
    // the result is an empty string.
    if (!_note_non_integer_examples(values, numbers, header ? 2 : 1, &lines)) return QString();
    return _non_integer_explanation(column, lines);
}

QString _validate_append_target(DatabaseManager& db, const QString& table, const QStringList& file_columns)
{
    if (!db.table_exists(table))
        return QStringLiteral("Die Zieltabelle '%1' existiert nicht.\n\nWähle eine bestehende Tabelle zum Anfügen oder "
                              "importiere die Datei als neue Tabelle.")
            .arg(table);
    struct TableColumn {
        QString name;
        bool not_null;
        bool has_default;
        bool key;
    };
    std::vector<TableColumn> columns;
    QStringList names;
    for (const Row& row : db.fetch_all_internal(QStringLiteral("PRAGMA table_info(%1)").arg(quote_identifier(table)))) {
        columns.push_back({row[QStringLiteral("name")].to_text(), row[QStringLiteral("notnull")].to_int() != 0,
                           !row[QStringLiteral("dflt_value")].is_null(), row[QStringLiteral("pk")].to_int() != 0});
        names.append(columns.back().name);
    }
    QStringList foreign;
    // Names are matched exactly, letter case included, against the table's columns.
    for (const QString& c : file_columns)
        if (!names.contains(c)) foreign.append(c);
    // Foreign columns are reported before missing required ones, so at most one refusal is
    // returned.
    if (!foreign.isEmpty()) {
        return QStringList{QStringLiteral("Die Datei passt nicht zur Tabelle '%1'.").arg(table),
                           QString(),
                           QStringLiteral("Was bedeutet das?"),
                           QStringLiteral("Beim Anfügen müssen die Spalten der Datei in der bestehenden Zieltabelle "
                                          "vorhanden sein. Die Datei enthält aber Spalten, die diese Tabelle nicht hat."),
                           QString(),
                           QStringLiteral("Nicht passende Spalten aus der Datei:"),
                           joined_head(foreign, 8),
                           QString(),
                           QStringLiteral("Spalten der Zieltabelle:"),
                           joined_head(names, 10),
                           QString(),
                           QStringLiteral("Mögliche Lösung:"),
                           QStringLiteral("1. Wähle im Import-Assistenten 'Neue Tabelle erstellen'."),
                           QStringLiteral("2. Oder wähle eine bestehende Tabelle mit passender Struktur."),
                           QStringLiteral("3. Oder benenne die Spalten der Datei beziehungsweise der Tabelle passend um.")}
            .join(u'\n');
    }
    QStringList required;
    for (const TableColumn& c : columns)
        if (!file_columns.contains(c.name) && c.not_null && !c.has_default && !c.key) required.append(c.name);
    if (!required.isEmpty()) {
        return QStringList{QStringLiteral("Die Datei enthält nicht alle Pflichtspalten der Tabelle '%1'.").arg(table),
                           QString(),
                           QStringLiteral("Fehlende Pflichtspalten:"),
                           joined_head(required, 8),
                           QString(),
                           QStringLiteral("Mögliche Lösung:"),
                           QStringLiteral("1. Ergänze diese Spalten in der Datei."),
                           QStringLiteral("2. Oder importiere die Datei als neue Tabelle."),
                           QStringLiteral("3. Oder passe die Zieltabelle in der Entwurfsansicht an.")}
            .join(u'\n');
    }
    // An empty string means the file fits the table.
    return QString();
}

bool _has_time_of_day(const Series& values)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        if ((values.kind(i) == CellKind::DateTime || values.kind(i) == CellKind::Date) && values.datetime(i).has_time())
            return true;
    return false;
}

bool _keeps_time_of_day(const Series& values, const Series& dates)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        if (values.kind(i) == CellKind::DateTime) return true;
    return _has_time_of_day(dates);
}

Series _format_datetimes(const Series& values, bool with_time)
{
    Series out;
    // Reserves 19 or 10 bytes per value, the lengths of "YYYY-MM-DD HH:MM:SS" and "YYYY-MM-DD".
    out.reserve(values.size(), values.size() * (with_time ? 19 : 10));
    char buf[32];
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (values.kind(i) != CellKind::DateTime && values.kind(i) != CellKind::Date) {
            out.append_missing();
            continue;
        }
        const DateTime dt = values.datetime(i);
        const int n = with_time ? std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", dt.year, dt.month,
                                                dt.day, dt.hour, dt.minute, dt.second)
                                : std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", dt.year, dt.month, dt.day);
        // A negative snprintf result is clamped to zero and gives an empty text.
        out.append_text(std::string_view(buf, static_cast<size_t>(std::max(0, n))));
    }
    return out;
}

Series _format_datetime_series(const Series& values)
{
    bool any = false;
    for (qsizetype i = 0; i < values.size() && !any; ++i)
        any = values.kind(i) == CellKind::DateTime || values.kind(i) == CellKind::Date;
    // Without any Date or DateTime cell the result is all missing, with the same length.
    if (!any) {
        Series out;
        out.append_missing(values.size());
        return out;
    }
    // The series is formatted in one way throughout: one value at 14:30 makes every value carry a
    // time, midnight ones as 00:00:00.
    return _format_datetimes(values, _has_time_of_day(values));
}

Cell _coerce(const Cell& value)
{
    switch (value.kind()) {
    case CellKind::DateTime:
    // Date and DateTime cells become text cells holding their text form.
    case CellKind::Date: return Cell::text(value.text_form());
    default: return value;
    }
}

