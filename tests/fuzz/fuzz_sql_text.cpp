// libFuzzer harness for the SQL text scanners: splitting, parameter scan, command gates,
// keyword and PRAGMA tests and the saved-query name rewrite must never crash or hang on
// any input.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "database/errors.h"
#include "database/sql_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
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
    return 0;
}
