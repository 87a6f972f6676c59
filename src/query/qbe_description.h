#pragma once
// The query designer's plain German description of a design, built from the column specs,
// the join edges and the query type (no SQL is parsed).
#include <QString>
#include <utility>
#include <vector>

#include "query/qbe_sql.h"

namespace qbe_detail {

// (display name, saved-query flag) per distinct used source, in column order.
using DescribedTables = std::vector<std::pair<QString, bool>>;

DescribedTables _german_tables(const std::vector<ColumnSpec>& specs);
// The same for the given sources (internal names), in their order.
DescribedTables _german_tables(const QStringList& sources);
QString _german_table_phrase(const DescribedTables& tables);
QString _german_field_name(const ColumnSpec& spec);
QString _german_condition(const QString& field, const QString& criterion);
// With `as_filtered`, only the criteria that the WHERE clause of an action query reads
// (none of an all-fields column, Oder rows up to the sixth).
QString _german_criteria_phrase(const std::vector<ColumnSpec>& specs, bool as_filtered = false);
QString _german_sort_phrase(const std::vector<ColumnSpec>& specs);
// `sources`: the internal names the statement reads (see _statement_sources).
QString _german_select(const std::vector<ColumnSpec>& specs, const QStringList& sources, const SchemaMap& schemas,
                       const JoinEdges& manual_joins, const KeyChoices& key_choices = {});
// "A.x = B.y", the pairs of a key joined by " und " (display names).
QString _german_join_condition(const JoinLink& link);
QString _german_update(const std::vector<ColumnSpec>& specs, const DescribedTables& tables);
QString _german_delete(const std::vector<ColumnSpec>& specs, const DescribedTables& tables);
// The whole text for the query type (QTYPE_SELECT, QTYPE_UPDATE, QTYPE_DELETE).
QString german_description(const std::vector<ColumnSpec>& specs, const SchemaMap& schemas,
                           const JoinEdges& manual_joins, int qtype, const QStringList& canvas = {},
                           const KeyChoices& key_choices = {});

}  // namespace qbe_detail
