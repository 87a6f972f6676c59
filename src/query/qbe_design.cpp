/*
 * Writes a query design as a one-line JSON text and reads such a text back, keeping only what the
 * current schemas still hold. The writer builds the text by hand, so the key order and separators
 * are fixed. Reading starts with qbe_state_object, which parses the text; read_qbe_state then runs
 * the section readers in order. read_tables must run first because read_joins and read_columns
 * check against state.tables. A shared StateReader collects the keys whose values have the wrong
 * type, while unknown sources, fields and keys go to state.missing.
 */
#include "query/qbe_design.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>
#include <cmath>

#include "common/json_text.h"

namespace qbe_detail {

namespace {

// ---- writing ----

QString json_array(const QStringList& items) { return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']'); }

QString json_strings(const QStringList& texts)
{
    QStringList items;
    // Each text is encoded with json_string, so quotes and control characters are escaped.
    for (const QString& t : texts) items << json_string(t);
    return json_array(items);
}

// key → value text pairs, in their order.
QString json_object(const std::vector<std::pair<QString, QString>>& members)
{
    QStringList items;
    // Values are inserted as they are, so callers must pass text that is already JSON: an encoded
    // string, a number, true or false, an array or an object.
    for (const auto& [key, value] : members) items << json_string(key) + QStringLiteral(": ") + value;
    return QLatin1Char('{') + items.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString json_column(const ColumnSpec& spec)
{
    // The flag is written as a bare true or false, and or_rows as an array of strings.
    return json_object({{QStringLiteral("table"), json_string(spec.table)},
                        {QStringLiteral("field"), json_string(spec.field)},
                        {QStringLiteral("sort"), json_string(spec.sort)},
                        {QStringLiteral("show"), spec.show ? QStringLiteral("true") : QStringLiteral("false")},
                        {QStringLiteral("aggregate"), json_string(spec.aggregate)},
                        {QStringLiteral("criteria"), json_string(spec.criteria)},
                        {QStringLiteral("or_"), json_string(spec.or_)},
                        {QStringLiteral("or_rows"), json_strings(spec.or_rows)},
                        {QStringLiteral("new_value"), json_string(spec.new_value)}});
}

// ---- reading: a value of the wrong type counts as missing and is named ----

class StateReader {
public:
    // Only a reference to root is kept, so root must outlive the reader; in read_qbe_state it is a
    // parameter of the caller.
    explicit StateReader(const QJsonObject& root) : _root(root) {}

    QJsonArray array(const QJsonObject& object, const QString& key)
    {
        const QJsonValue value = object.value(key);
        // A missing or null value gives an empty array without a note; any other non-array type is
        // noted under its key.
        if (value.isArray()) return value.toArray();
        if (!value.isUndefined() && !value.isNull()) note(key);
        return {};
    }
    QJsonArray array(const QString& key) { return array(_root, key); }

    QString text(const QJsonObject& object, const QString& key)
    {
        const QJsonValue value = object.value(key);
        // Like array: missing or null gives an empty text silently, and a wrong type is noted.
        if (value.isString()) return value.toString();
        if (!value.isUndefined() && !value.isNull()) note(key);
        return QString();
    }

    bool flag(const QJsonObject& object, const QString& key)
    {
        const QJsonValue value = object.value(key);
        if (value.isBool()) return value.toBool();
        if (!value.isUndefined() && !value.isNull()) note(key);
        // The default is true when the value is missing, null or of the wrong type, so a column
        // without "show" is shown.
        return true;
    }

    QStringList texts(const QJsonObject& object, const QString& key)
    {
        QStringList out;
        for (const QJsonValue& item : array(object, key)) {
            // A non-string item is noted and replaced by an empty text, which keeps the positions,
            // so or_rows[i] still belongs to Oder row i.
            if (item.isString()) out << item.toString();
            else {
                note(key);
                out << QString();
            }
        }
        return out;
    }

    void note(const QString& key)
    {
        // Each key is listed once, in the order it was first noted.
        if (!_invalid.contains(key)) _invalid << key;
    }
    const QStringList& invalid() const { return _invalid; }

private:
    const QJsonObject& _root;
    QStringList _invalid;
};

}  // namespace

QString qbe_state_json(const QbeDesign& design)
{
    QStringList columns;
    for (const ColumnSpec& spec : design.columns) columns << json_column(spec);
    QStringList joins;
    for (const JoinEdge& j : design.manual_joins) joins << json_strings({j.table_a, j.col_a, j.table_b, j.col_b});
    std::vector<std::pair<QString, QString>> sizes;
    for (const auto& [name, size] : design.box_sizes)
        sizes.emplace_back(name, json_array({QString::number(size.width()), QString::number(size.height())}));
    // "version" is always 1. A drawn join is stored as [table_a, col_a, table_b, col_b], and
    // box_sizes as name → [width, height] in the design's order.
    std::vector<std::pair<QString, QString>> members = {{QStringLiteral("version"), QStringLiteral("1")},
                                                        {QStringLiteral("tables"), json_strings(design.tables)},
                                                        {QStringLiteral("columns"), json_array(columns)},
                                                        {QStringLiteral("qtype"), QString::number(design.qtype)},
                                                        {QStringLiteral("manual_joins"), json_array(joins)},
                                                        {QStringLiteral("box_sizes"), json_object(sizes)}};
    // join_keys is added only when a key was chosen, and then it comes last.
    if (!design.key_choices.empty()) {
        QStringList keys;
        for (const KeyChoice& key : design.key_choices)
            keys << json_object({{QStringLiteral("table"), json_string(key.table)},
                                 {QStringLiteral("columns"), json_strings(key.columns)},
                                 {QStringLiteral("references"), json_string(key.references)}});
        members.emplace_back(QStringLiteral("join_keys"), json_array(keys));
    }
    return json_object(members);
}

std::optional<QJsonObject> qbe_state_object(const QString& state_json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(state_json.toUtf8(), &error);
    // A parse error, or valid JSON that is not an object (such as an array), gives no object.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

namespace {

// The stored sources that the schemas still hold; the others go to `missing`.
void read_tables(StateReader& reader, const SchemaMap& schemas, QbeStateRead& state)
{
    for (const QJsonValue& item : reader.array(QStringLiteral("tables"))) {
        // Non-string entries are noted and skipped. Known names are kept once each, and unknown
        // names go to missing once each.
        if (!item.isString()) {
            reader.note(QStringLiteral("tables"));
            continue;
        }
        const QString name = item.toString();
        if (find_schema(schemas, name)) {
            if (!state.tables.contains(name)) state.tables << name;
        } else if (!state.missing.contains(name)) {
            state.missing << name;
        }
    }
}

// The drawn joins between restored sources, each once, in either direction.
void read_joins(StateReader& reader, const SchemaMap& schemas, QbeStateRead& state)
{
    QStringList& missing = state.missing;
    JoinEdges& joins = state.manual_joins;
    for (const QJsonValue& item : reader.array(QStringLiteral("manual_joins"))) {
        // toArray on a non-array gives an empty array; the check below rejects such entries and
        // anything other than exactly four strings.
        const QJsonArray parts = item.toArray();
        if (!item.isArray() || parts.size() != 4
            || std::any_of(parts.begin(), parts.end(), [](const QJsonValue& v) { return !v.isString(); })) {
            reader.note(QStringLiteral("manual_joins"));
            continue;
        }
        const JoinEdge join{parts[0].toString(), parts[1].toString(), parts[2].toString(), parts[3].toString()};
        // A join on a field that its restored source no longer has would give SQL that SQLite refuses.
        bool unknown_field = false;
        // Fields are checked only on the ends whose source was restored; an unknown field is named
        // "table.field" in missing and drops the join.
        for (const auto& [table, field] : {std::pair{join.table_a, join.col_a}, std::pair{join.table_b, join.col_b}}) {
            const TableSchema* schema = state.tables.contains(table) ? find_schema(schemas, table) : nullptr;
            if (!schema || schema->column_by_name(field)) continue;
            unknown_field = true;
            if (!missing.contains(table + QLatin1Char('.') + field)) missing << table + QLatin1Char('.') + field;
        }
        if (unknown_field) continue;
        // A join already present, in either direction, is not added again.
        if (std::find(joins.begin(), joins.end(), join) == joins.end()
            && std::find(joins.begin(), joins.end(), join.reversed()) == joins.end())
            joins.push_back(join);
    }
}

// The grid's columns on fields of restored sources that still exist.
void read_columns(StateReader& reader, const SchemaMap& schemas, QbeStateRead& state)
{
    QStringList& missing = state.missing;
    for (const QJsonValue& item : reader.array(QStringLiteral("columns"))) {
        if (!item.isObject()) {
            reader.note(QStringLiteral("columns"));
            continue;
        }
        const QJsonObject object = item.toObject();
        ColumnSpec spec;
        spec.table = reader.text(object, QStringLiteral("table"));
        spec.field = reader.text(object, QStringLiteral("field"));
        // A column without a table or a field is skipped without a note.
        if (spec.table.isEmpty() || spec.field.isEmpty()) continue;
        if (!state.tables.contains(spec.table)) {
            // A source that the state does not list (a dropped one is named already).
            const QString name = spec.table + QLatin1Char('.') + spec.field;
            // If the source itself is already in missing, its columns are not named again;
            // otherwise "table.field" is recorded.
            if (!missing.contains(spec.table) && !missing.contains(name)) missing << name;
            continue;
        }
        // A field that the source no longer has would give a column SQLite refuses.
        const TableSchema* schema = find_schema(schemas, spec.table);
        if (spec.field != QStringLiteral("*") && !schema->column_by_name(spec.field)) {
            const QString name = spec.table + QLatin1Char('.') + spec.field;
            if (!missing.contains(name)) missing << name;
            continue;
        }
        // The remaining members are read only for kept columns, so wrong types in skipped columns
        // are never noted.
        spec.sort = reader.text(object, QStringLiteral("sort"));
        spec.aggregate = reader.text(object, QStringLiteral("aggregate"));
        spec.show = reader.flag(object, QStringLiteral("show"));
        spec.criteria = reader.text(object, QStringLiteral("criteria"));
        spec.new_value = reader.text(object, QStringLiteral("new_value"));
        spec.or_ = reader.text(object, QStringLiteral("or_"));
        spec.or_rows = reader.texts(object, QStringLiteral("or_rows"));
        state.columns.push_back(std::move(spec));
    }
}

// The chosen keys that the schemas still have; the others go to `missing`.
void read_key_choices(StateReader& reader, const SchemaMap& schemas, QbeStateRead& state)
{
    for (const QJsonValue& item : reader.array(QStringLiteral("join_keys"))) {
        // toObject on a non-object gives an empty object, so these reads are harmless before the
        // type checks. The key needs a string table and references and a non-empty array of
        // strings as columns.
        const QJsonObject object = item.toObject();
        const QJsonArray columns = object.value(QStringLiteral("columns")).toArray();
        const bool texts = std::all_of(columns.begin(), columns.end(), [](const QJsonValue& v) { return v.isString(); });
        if (!item.isObject() || !object.value(QStringLiteral("table")).isString()
            || !object.value(QStringLiteral("references")).isString() || !object.value(QStringLiteral("columns")).isArray()
            || columns.isEmpty() || !texts) {
            reader.note(QStringLiteral("join_keys"));
            continue;
        }
        KeyChoice key{object.value(QStringLiteral("table")).toString(), {}, object.value(QStringLiteral("references")).toString()};
        for (const QJsonValue& column : columns) key.columns << column.toString();
        const JoinLinks keys = _foreign_key_links({key.table, key.references}, schemas);
        // A choice counts only if it equals one of the foreign-key links that _foreign_key_links
        // finds between its table and its references.
        const bool exists = std::any_of(keys.begin(), keys.end(), [&](const JoinLink& k) { return key_of(k) == key; });
        if (!exists) {
            // Named by display names, for example "A.x,y → B"; duplicates of a restored choice are
            // kept once.
            const QString name = _view_alias(key.table) + QLatin1Char('.') + key.columns.join(QLatin1Char(','))
                                 + QStringLiteral(" → ") + _view_alias(key.references);
            if (!state.missing.contains(name)) state.missing << name;
        } else if (std::find(state.key_choices.begin(), state.key_choices.end(), key) == state.key_choices.end()) {
            state.key_choices.push_back(key);
        }
    }
}

}  // namespace

QbeStateRead read_qbe_state(const QJsonObject& root, const SchemaMap& schemas)
{
    QbeStateRead state;
    StateReader reader(root);
    // The sections are read tables first and key choices last. box_sizes is kept as its variant
    // map, unchecked.
    read_tables(reader, schemas, state);
    const QJsonValue sizes = root.value(QStringLiteral("box_sizes"));
    if (sizes.isObject()) state.box_sizes = sizes.toObject().toVariantMap();
    else if (!sizes.isUndefined() && !sizes.isNull()) reader.note(QStringLiteral("box_sizes"));
    read_joins(reader, schemas, state);
    read_columns(reader, schemas, state);
    read_key_choices(reader, schemas, state);
    const QJsonValue qtype = root.value(QStringLiteral("qtype"));
    const double type = qtype.toDouble(-1);
    // qtype must be a whole number from QTYPE_SELECT to QTYPE_DELETE, so 2.0 passes and 1.5 does
    // not. Unlike the other keys, a null qtype is noted; only a missing one is not.
    if (qtype.isDouble() && std::floor(type) == type && type >= QTYPE_SELECT && type <= QTYPE_DELETE)
        state.qtype = static_cast<int>(type);
    else if (!qtype.isUndefined())
        reader.note(QStringLiteral("qtype"));
    state.invalid = reader.invalid();
    return state;
}

}  // namespace qbe_detail
