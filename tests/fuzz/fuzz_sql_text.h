#pragma once
// The SQL lexer's harness body, with the scanners built on it: the tokens must cover the
// text without gaps from every start state, and splitting, parameter scan, command gates,
// keyword and PRAGMA tests, the saved-query name rewrite and the table rebuild's scans of
// stored CREATE texts must never crash or hang on any input.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "database/errors.h"
#include "database/schema_sql_text.h"
#include "database/sql_lexer.h"
#include "database/sql_utils.h"

namespace fuzz_sql_text {

inline void check_lexer(const QString& text, sql_lexer::State start)
{
    sql_lexer::Lexer lexer(text, start);
    sql_lexer::Token t;
    qsizetype at = 0;
    while (lexer.next(t)) {
        if (t.start != at || t.length <= 0)
            std::abort();
        at = t.end();
        if (t.kind == sql_lexer::Kind::String || t.kind == sql_lexer::Kind::QuotedName)
            sql_lexer::unquote(t.text(text));
    }
    if (at != text.size())
        std::abort();
}

inline int one_input(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (int state = 0; state <= int(sql_lexer::State::InBlob); ++state)
        check_lexer(text, sql_lexer::State(state));
    try {
        const QStringList statements = split_sql_statements(text);
        _validate_script_commands(statements);
    } catch (const std::exception&) {
    }
    try {
        validate_sql_file_commands(text);
    } catch (const std::exception&) {
    }
    contains_sql_parameter(text);
    leading_filler_length(text);
    _statement_keyword(text);
    _pragma_is_readonly(text);
    is_writing_pragma(text);
    validate_identifier(text);
    quote_identifier(text);
    const std::vector<std::pair<QString, QString>> aliases{
        {QStringLiteral("Umsatz"), QStringLiteral("__view_Umsatz")},
        {QStringLiteral("Kunden Liste"), QStringLiteral("__view_Kunden Liste")},
        {QStringLiteral("ä_b"), QStringLiteral("__view_ä_b")}};
    _rewrite_view_aliases(text, aliases);

    // A stored CREATE text of a crafted file, with column a renamed to c and b kept.
    sql_text::mentions(text, QStringLiteral("a"));
    sql_text::update_of_columns(text);
    std::vector<ColumnInfo> columns(2);
    columns[0].name = QStringLiteral("b");
    columns[1].name = QStringLiteral("c");
    const sql_text::CarriedParts parts(QStringLiteral("t"), text, {QStringLiteral("a"), QStringLiteral("b")}, columns,
                                       [](const QString& column) -> std::optional<QString> {
                                           if (ascii_equals_ci(column, QStringLiteral("a")))
                                               return QStringLiteral("c");
                                           if (ascii_equals_ci(column, QStringLiteral("b")))
                                               return QStringLiteral("b");
                                           return std::nullopt;
                                       });
    return 0;
}

}  // namespace fuzz_sql_text
