#pragma once
// A query design as its stored state holds it (the JSON text saved with a query), and
// reading such a text back against the schemas at hand. No widgets.
#include <QJsonObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <utility>
#include <vector>

#include "query/qbe_constants.h"
#include "query/qbe_sql.h"

namespace qbe_detail {

struct QbeDesign {
    QStringList tables;  // the canvas's sources, in their order
    std::vector<ColumnSpec> columns;
    int qtype = QTYPE_SELECT;
    JoinEdges manual_joins;
    std::vector<std::pair<QString, QSize>> box_sizes;  // source → size of its box
    KeyChoices key_choices;  // stored only when there is one
};

// The stored text: one line, ", " between items, ": " after keys, keys in a fixed order;
// "join_keys" (the chosen keys) last, and only when a key was chosen.
QString qbe_state_json(const QbeDesign& design);

// The stored text as a JSON object; none when it is no JSON object.
std::optional<QJsonObject> qbe_state_object(const QString& state_json);

// What of a stored state can be restored on the schemas at hand.
struct QbeStateRead {
    QStringList tables;                     // sources that exist, each once, in the state's order
    std::optional<QVariantMap> box_sizes;   // as stored, when it is an object
    JoinEdges manual_joins;                 // distinct, on fields their sources have
    KeyChoices key_choices;                 // chosen keys that the schemas still have
    std::vector<ColumnSpec> columns;        // of restored sources and fields they have
    std::optional<int> qtype;               // none when missing or invalid
    QStringList missing;                    // sources and fields not found
    QStringList invalid;                    // keys whose values have the wrong type
};
QbeStateRead read_qbe_state(const QJsonObject& root, const SchemaMap& schemas);

}  // namespace qbe_detail
