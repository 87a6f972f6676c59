/*
 * Converts an import specification to JSON text and back. Writing builds the text by hand from
 * quoted members and nested blocks, so the keys keep a fixed order and each nesting level is
 * indented two blanks deeper. Reading goes through Qt's JSON parser and starts from a
 * default-constructed specification, so any key that is missing or has another JSON type keeps the
 * struct's default. Column types are stored as an object, and reading rebuilds their order from
 * "selected_columns".
 */
#include "import/import_spec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>

#include "common/json_text.h"
#include "database/errors.h"

namespace {

QString json_bool(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// Members of one nesting level, written as "{…}" or "[…]" with the indentation of `depth`.
QString json_block(const QStringList& members, QChar open, QChar close, int depth)
{
    // An empty list gives "{}" or "[]" on one line, with no line break inside.
    if (members.isEmpty()) return QString(open) + close;
    // Members sit one level deeper than the closing bracket: at depth 1 they get four blanks and
    // the bracket two.
    const QString inner(2 * (depth + 1), u' ');
    QString out(open);
    out += u'\n';
    for (qsizetype i = 0; i < members.size(); ++i) {
        out += inner + members[i];
        // Every member but the last gets a comma, since JSON allows no trailing comma.
        if (i + 1 < members.size()) out += u',';
        out += u'\n';
    }
    out += QString(2 * depth, u' ') + close;
    return out;
}

QString member(const QString& key, const QString& value) { return json_string(key) + QStringLiteral(": ") + value; }

QString text_of(const QJsonObject& o, const char* key, const QString& fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // A value of another JSON type, such as a number, is not converted: it gives the fallback.
    return v.isString() ? v.toString() : fallback;
}

bool bool_of(const QJsonObject& o, const char* key, bool fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() ? v.toBool() : fallback;
}

}  // namespace

QString import_spec_to_json(const ImportSpecSettings& spec)
{
    QStringList types;
    for (const auto& [name, type] : spec.column_types) types.append(member(name, json_string(type)));
    // With no chosen columns the key is written as null; reading then leaves selected_columns
    // empty, because null is no array.
    QString selected = QStringLiteral("null");
    if (spec.selected_columns) {
        QStringList names;
        for (const QString& name : *spec.selected_columns) names.append(json_string(name));
        // Depth 1 because this list is nested inside the top-level object.
        selected = json_block(names, u'[', u']', 1);
    }
    const QStringList members = {
        member(QStringLiteral("file_path"), json_string(spec.file_path)),
        member(QStringLiteral("separator"), json_string(spec.separator)),
        member(QStringLiteral("encoding"), json_string(spec.encoding)),
        member(QStringLiteral("header_row"), json_bool(spec.header_row)),
        member(QStringLiteral("decimal_sep"), json_string(spec.decimal_sep)),
        member(QStringLiteral("date_format"), json_string(spec.date_format)),
        member(QStringLiteral("column_types"), json_block(types, u'{', u'}', 1)),
        member(QStringLiteral("selected_columns"), selected),
        member(QStringLiteral("check_ignored_columns"), json_bool(spec.check_ignored_columns)),
        member(QStringLiteral("pk_autoincrement"), json_bool(spec.pk_autoincrement)),
        member(QStringLiteral("pk_column"), json_string(spec.pk_column)),
        member(QStringLiteral("target_table"), json_string(spec.target_table)),
        member(QStringLiteral("if_exists"), json_string(spec.if_exists)),
        member(QStringLiteral("sheet"), spec.sheet ? json_string(*spec.sheet) : QStringLiteral("null")),
    };
    return json_block(members, u'{', u'}', 0);
}

ImportSpecSettings import_spec_from_json(const QString& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw ValueError(QStringLiteral("Der Text ist kein gültiges JSON (Fehler bei Zeichen %1).").arg(error.offset));
    if (!doc.isObject()) throw ValueError(QStringLiteral("Der Text ist kein JSON-Objekt."));
    const QJsonObject o = doc.object();

    ImportSpecSettings spec;
    // file_path and pk_column fall back to an empty text; the other fields take the struct's
    // initial values.
    spec.file_path = text_of(o, "file_path", QString());
    spec.separator = text_of(o, "separator", spec.separator);
    spec.encoding = text_of(o, "encoding", spec.encoding);
    spec.header_row = bool_of(o, "header_row", spec.header_row);
    spec.decimal_sep = text_of(o, "decimal_sep", spec.decimal_sep);
    spec.date_format = text_of(o, "date_format", spec.date_format);
    const QJsonValue selected = o.value(QLatin1String("selected_columns"));
    if (selected.isArray()) {
        QStringList names;
        for (const QJsonValue& v : selected.toArray())
            if (v.isString()) names.append(v.toString());
        spec.selected_columns = names;
    }
    // The reader sorts an object's keys: the chosen columns give the order back.
    const QJsonObject types = o.value(QLatin1String("column_types")).toObject();
    // Example: selected [b, a] with types {a, c} gives the order b, a, c. Then b is skipped below,
    // because types.value of a missing key is undefined and so not a string.
    QStringList order = spec.selected_columns.value_or(QStringList());
    for (auto it = types.begin(); it != types.end(); ++it)
        if (!order.contains(it.key())) order.append(it.key());
    for (const QString& name : order) {
        const QJsonValue type = types.value(name);
        if (type.isString()) spec.column_types.emplace_back(name, type.toString());
    }
    spec.check_ignored_columns = bool_of(o, "check_ignored_columns", spec.check_ignored_columns);
    spec.pk_autoincrement = bool_of(o, "pk_autoincrement", spec.pk_autoincrement);
    spec.pk_column = text_of(o, "pk_column", QString());
    const QJsonValue target = o.value(QLatin1String("target_table"));
    // A missing key counts as text with an empty table name; null or a number marks the target as
    // not text.
    spec.target_is_text = target.isString() || target.isUndefined();
    spec.target_table = target.isString() ? target.toString() : QString();
    spec.if_exists = text_of(o, "if_exists", spec.if_exists);
    const QJsonValue sheet = o.value(QLatin1String("sheet"));
    // A null or missing sheet leaves the optional empty.
    if (sheet.isString()) spec.sheet = sheet.toString();
    return spec;
}
