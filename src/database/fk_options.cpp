/*
 * Loads the choices for a foreign-key column: up to 1000 rows of the referenced table, each turned
 * into its key and a display text "key – labels", returned both as a list in row order and as a
 * lookup from key to text. FkKeyLess orders key values by kind first (null, number, text, blob)
 * and then by value. The label columns are kept as one stored text, which join_fk_label_cols
 * writes and split_fk_label_cols reads back, quoting names that hold a comma, a quote or edge
 * spaces.
 */
#include "database/fk_options.h"

#include "database/connection.h"
#include "database/sql_utils.h"
#include "common/logging.h"

namespace {

const Logger log_fk(QStringLiteral("kalvento.database.fk_options"));

constexpr int FK_OPTION_LIMIT = 1000;

// Null ranks 0, integer and real share rank 1, text 2, blob 3, so values of different kinds
// compare by this rank alone.
int kind_rank(const SqlValue& v)
{
    switch (v.type()) {
    case SqlValue::Type::Null:
        return 0;
    case SqlValue::Type::Integer:
    case SqlValue::Type::Real:
        return 1;
    case SqlValue::Type::Text:
        return 2;
    case SqlValue::Type::Blob:
        return 3;
    }
    return 4;
}

// The single primary-key column of a table, or the empty text.
QString primary_key_column(DatabaseManager& db, const QString& table)
{
    const std::vector<Row> info =
        db.fetch_all_internal(QStringLiteral("SELECT name FROM pragma_table_info(?) WHERE pk > 0"), {table});
    // A key of two or more columns, or no declared key, gives empty text, and load_fk_options then
    // returns no options.
    return info.size() == 1 ? info.front()[0].to_text() : QString();
}

}  // namespace

bool FkKeyLess::operator()(const SqlValue& a, const SqlValue& b) const
{
    const int ra = kind_rank(a);
    const int rb = kind_rank(b);
    if (ra != rb)
        return ra < rb;
    switch (a.type()) {
    case SqlValue::Type::Null:
        return false;
    case SqlValue::Type::Integer:
    case SqlValue::Type::Real:
        // Two integers compare exactly as integers; a mixed pair such as 3 and 2.5 compares as
        // doubles. Nulls are never less than one another.
        if (a.is_integer() && b.is_integer())
            return a.to_int() < b.to_int();
        return a.to_double() < b.to_double();
    case SqlValue::Type::Text:
        return a.to_text() < b.to_text();
    case SqlValue::Type::Blob:
        return a.to_blob() < b.to_blob();
    }
    return false;
}

std::pair<std::vector<FkOption>, FkDisplayMap> load_fk_options(DatabaseManager& db, const QString& ref_table,
                                                               const QString& ref_col, const QString& fk_label_cols)
{
    std::pair<std::vector<FkOption>, FkDisplayMap> result;
    // A closed database gives the empty pair.
    if (!db.is_open())
        return result;

    // Internal call: a quoted table name equal to a saved query's name must not be
    // rewritten to that query's view.
    std::vector<Row> rows;
    QString key_name = ref_col;
    // Any failure here, such as a missing table, is logged and gives empty options rather than an
    // exception.
    try {
        if (key_name.isEmpty())
            key_name = primary_key_column(db, ref_table);
        rows = db.fetch_all_internal(QStringLiteral("SELECT * FROM ") + quote_identifier(ref_table) +
                                     QStringLiteral(" LIMIT ") + QString::number(FK_OPTION_LIMIT));
    } catch (const std::exception& e) {
        log_fk.debug(QStringLiteral("Options of %1.%2 unavailable: %3").arg(ref_table, ref_col, error_text(e)));
        return result;
    }
    if (rows.empty() || key_name.isEmpty())
        return result;

    const QStringList columns = rows.front().columns();
    int key_index = -1;
    for (int i = 0; i < columns.size(); ++i) {
        // The key column is matched ignoring ASCII case.
        if (ascii_equals_ci(columns[i], key_name)) {
            key_index = i;
            break;
        }
    }
    if (key_index < 0)
        return result;

    std::vector<int> label_indexes;
    for (const QString& name : split_fk_label_cols(fk_label_cols)) {
        const int i = static_cast<int>(columns.indexOf(name));
        // Label names must match exactly; the key column is skipped, also when a second column in
        // the result has the key's name.
        if (i >= 0 && i != key_index && columns[i] != columns[key_index])
            label_indexes.push_back(i);
    }
    // With no usable label column, the first text column of the first row other than the key is
    // taken: for columns id, name, city with a text name, that is name.
    if (label_indexes.empty()) {
        const Row& first = rows.front();
        for (int i = 0; i < first.size(); ++i) {
            if (i != key_index && first[i].is_text()) {
                label_indexes.push_back(i);
                break;
            }
        }
    }

    result.first.reserve(rows.size());
    for (const Row& row : rows) {
        const SqlValue& key = row[key_index];
        QStringList parts;
        for (int i : label_indexes) {
            // Null labels are left out: key 7 with labels "Berlin" and null shows "7 – Berlin",
            // and with all labels null just "7".
            if (!row[i].is_null())
                parts << value_text(row[i]);
        }
        const QString key_text = value_text(key);
        const QString display = parts.isEmpty() ? key_text : key_text + QStringLiteral(" – ") + parts.join(u' ');
        result.first.emplace_back(key, display);
        result.second[key] = display;
    }
    return result;
}

QString join_fk_label_cols(const QStringList& names)
{
    QStringList parts;
    for (const QString& name : names) {
        // For example, the names Name and Ort, Stadt give: Name, "Ort, Stadt"; a"b is written as
        // "a""b".
        const bool plain = !name.contains(u',') && !name.contains(u'"') && name == name.trimmed();
        parts << (plain ? name : QLatin1Char('"') + QString(name).replace(QStringLiteral("\""), QStringLiteral("\"\""))
                                     + QLatin1Char('"'));
    }
    return parts.join(QStringLiteral(", "));
}

QStringList split_fk_label_cols(const QString& stored)
{
    QStringList names;
    qsizetype i = 0;
    const qsizetype n = stored.size();
    while (i < n) {
        while (i < n && stored[i].isSpace())
            ++i;
        QString name;
        // A doubled quote inside adds one quote; anything after the closing quote up to the next
        // comma is dropped.
        if (i < n && stored[i] == u'"') {
            // A quoted name runs to the quote that no second one follows.
            for (++i; i < n; ++i) {
                if (stored[i] == u'"') {
                    if (i + 1 < n && stored[i + 1] == u'"') {
                        name += u'"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                name += stored[i];
            }
            while (i < n && stored[i] != u',')
                ++i;
        } else {
            // An unquoted name runs to the next comma and is trimmed, so "a,,b" gives a and b, the
            // empty name being dropped.
            const qsizetype comma = stored.indexOf(u',', i);
            const qsizetype end = comma < 0 ? n : comma;
            name = stored.mid(i, end - i).trimmed();
            i = end;
        }
        ++i;  // the comma
        if (!name.isEmpty())
            names << name;
    }
    return names;
}
