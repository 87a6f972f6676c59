#pragma once
#include <QSet>
#include <QString>
#include <QStringView>
#include <vector>

#include "database/sql_lexer.h"

// Where a text names a table without quotes, read from its tokens alone (nothing is looked
// up): the words that stand in a table's place, and the names that WITH clauses give.
namespace sql_table_names {

struct TableNames {
    // Indexes into the tokens: words that stand where a table name stands (after FROM,
    // JOIN or IN, after a comma or an opening bracket of a FROM list), that are neither
    // qualified by a schema ("main.t") nor called as a table-valued function ("t(1)"), nor
    // SQLite keywords. "a IS DISTINCT FROM b" compares values: b is no table there.
    std::vector<size_t> tables;
    // The names of common table expressions ("WITH n AS (…)", "WITH n(a) AS (…)"), in
    // ASCII lower case.
    QSet<QString> with_names;
};

TableNames table_names(QStringView text, const std::vector<sql_lexer::Token>& tokens);

}  // namespace sql_table_names
