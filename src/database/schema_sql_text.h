#pragma once
// Scans over the SQL text SQLite keeps for tables and triggers, and the parts of a CREATE
// TABLE text that the table rebuild carries. The tokens are those of sql_lexer.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "database/schema.h"
#include "database/sql_lexer.h"

namespace sql_text {

// A token of sql_lexer other than white space and comments.
struct Token {
    sql_lexer::Kind kind = sql_lexer::Kind::Word;
    QString text;  // a string literal or quoted name by its value, without quotes
    qsizetype start = 0;
    qsizetype end = 0;  // one past the last character
};

// The tokens of a text without white space and comments.
std::vector<Token> tokenize(const QString& sql);

bool is_word(const Token& t, const char* word);
bool is_punct(const Token& t, char16_t c);
// A word or a quoted name.
bool is_name(const Token& t);

// Index of the token closing the parenthesis at `open`, or tokens.size().
size_t closing(const std::vector<Token>& tokens, size_t open);

// The columns of "UPDATE OF a, b" in a trigger's head (before its body).
QStringList update_of_columns(const QString& trigger_sql);

// True when one of the names in the text is `name` (ASCII letter case ignored).
bool mentions(const QString& sql, const QString& name);

// What a CREATE TABLE text holds beyond the records: CHECK constraints, UNIQUE
// constraints over several columns, column collations, generated columns (which the
// reader does not list) and the table options. Renamed columns are written under their new names; a part that
// needs a column that is gone is left out and logged.
class CarriedParts {
public:
    using Rename = std::function<std::optional<QString>(const QString&)>;
    CarriedParts(const QString& table, const QString& create_sql, const QStringList& old_columns,
                 const std::vector<ColumnInfo>& new_columns, Rename new_name_of);
    const QStringList& column_suffixes() const { return _suffixes; }
    const QStringList& generated_columns() const { return _generated; }
    const QStringList& constraints() const { return _constraints; }
    // The table options after the definition ("STRICT", "WITHOUT ROWID", both joined by
    // ", "), empty for an ordinary table.
    const QString& table_options() const { return _options; }
    // Generated columns that compute with a column that is gone: (generated column, gone
    // column). They are not carried.
    const std::vector<std::pair<QString, QString>>& lost_generated() const { return _lost_generated; }
    // CHECK constraints that name a column that is gone, other than those written in a
    // gone column's own definition: by constraint name, else as "CHECK (…)".
    const QStringList& lost_checks() const { return _lost_checks; }

private:
    void parse();
    void parse_item(size_t a, size_t b);
    void parse_column(size_t a, size_t b);
    bool is_old_column(const QString& name) const;

    // The text between the parenthesis at `open` and the one at `close`, with the old
    // columns it names written under their new names; none when one of them is gone.
    std::optional<QString> rewritten_between(size_t open, size_t close, const QString& part,
                                             QString* gone = nullptr) const;
    // `own_column_gone`: the check belongs to a column that is gone, and goes with it.
    void carry_check(const QString& name, size_t open, bool own_column_gone = false);

    // A generated column ("AS (…)" in its definition) is carried whole, its expressions
    // (AS and CHECK) following renamed columns. False for an ordinary column.
    bool carry_generated(size_t a, size_t b);
    void carry_unique(const QString& name, size_t open);
    static QString constraint_prefix(const QString& name);

    QString _table;
    QString _sql;
    QStringList _old_columns;
    const std::vector<ColumnInfo>* _new_columns = nullptr;
    Rename _new_name_of;
    std::vector<Token> _tokens;
    QStringList _suffixes;
    QStringList _generated;
    QStringList _constraints;
    QString _options;
    std::vector<std::pair<QString, QString>> _lost_generated;
    QStringList _lost_checks;
};

}  // namespace sql_text
