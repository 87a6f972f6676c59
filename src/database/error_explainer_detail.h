#pragma once
// Shared pieces of the error explainer (error_explainer.cpp): the context of an error,
// the patterns and the helpers the explanations of constraints, statements and files use.
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <vector>

#include "common/text_cut.h"
#include "database/error_explainer.h"
#include "database/errors.h"
#include "database/sql_utils.h"

namespace explain_detail {

struct Context {
    QString text;     // the error's text, rebuild names mapped back
    QString message;  // SQLite's message inside the translated form, else the text
    std::optional<QString> table;
    std::optional<QString> column;
    std::optional<SqlValue> value;
    StatementKind kind = StatementKind::Unknown;
};

using Builder = std::function<ErrorExplanation(const QRegularExpressionMatch&, const Context&)>;

struct Pattern {
    QRegularExpression regex;
    Builder build;
};

QString join_lines(const QStringList& lines);

QString dq(const QString& name);

QString guillemets(const QString& name);

// The value as written in source: a text in quotes, a number in digits.
QString value_source_form(const SqlValue& value);

void add_value_line(QStringList& lines, const Context& ctx);

// The rebuild's temporary table "__rebuild_<table>_tmp" shown as the table itself.
QString map_rebuild_names(const QString& text);

QString _display_table_name(const QString& raw);

// Captured part first, then the caller's context, then "?".
QString pick(const QRegularExpressionMatch& m, int group, const std::optional<QString>& fallback);

QString pick_table(const QRegularExpressionMatch& m, int group, const Context& ctx);

void _reserved_word_hint(QStringList& lines, const QString& name);

ErrorExplanation _foreign_key_mismatch(const QRegularExpressionMatch& m, const Context& ctx);

void add_table_line(QStringList& lines, const Context& ctx);

// A row that other rows still point at was deleted.
ErrorExplanation _foreign_key_referenced(const Context& ctx);

// A changed value: either a new reference to nothing or a key that others still use.
ErrorExplanation _foreign_key_update(const Context& ctx);

// A changed table or a new key that rows already in the tables do not meet.
ErrorExplanation _foreign_key_structure(const Context& ctx);

ErrorExplanation _foreign_key(const QRegularExpressionMatch&, const Context& ctx);

ErrorExplanation _unique(const QRegularExpressionMatch& m, const Context& ctx, bool with_column);

ErrorExplanation _not_null(const QRegularExpressionMatch& m, const Context& ctx, bool with_column);

ErrorExplanation _check_constraint(const QRegularExpressionMatch& m, const Context& ctx);

ErrorExplanation _datatype_mismatch(const QRegularExpressionMatch&, const Context& ctx);

// SQLite's own words as the pattern found them, for the last line of an explanation.
QString matched_original(const QRegularExpressionMatch& m);

// A STRICT table refused a value of another type: "cannot store TEXT value in INTEGER
// column t.x".
ErrorExplanation _strict_type(const QRegularExpressionMatch& m, const Context& ctx);

ErrorExplanation _duplicate_column(const QRegularExpressionMatch& m, const Context& ctx);

// "table t already exists" (also view, index, trigger): CREATE of a name that is taken.
ErrorExplanation _already_exists(const QRegularExpressionMatch& m, const Context&);

// COMMIT, END or ROLLBACK without an open transaction.
ErrorExplanation _no_transaction(const QRegularExpressionMatch& m, const Context&);

ErrorExplanation _no_such_table(const QRegularExpressionMatch& m, const Context& ctx);

ErrorExplanation _no_such_column(const QRegularExpressionMatch& m, const Context& ctx);

ErrorExplanation _syntax_error(const QRegularExpressionMatch& m, const Context& ctx);
// ALTER TABLE … DROP COLUMN of a column that a view or trigger reads.
ErrorExplanation _drop_column_reader(const QRegularExpressionMatch& m, const Context& ctx);

ErrorExplanation _incomplete_input(const QRegularExpressionMatch&, const Context&);

ErrorExplanation _no_such_function(const QRegularExpressionMatch& m, const Context&);

// SQLite's own words, for the last line of the explanations of English-only messages.
QString original_line(const Context& ctx);

ErrorExplanation _disk_full(const QRegularExpressionMatch&, const Context& ctx);

ErrorExplanation _not_a_database(const QRegularExpressionMatch&, const Context& ctx);

ErrorExplanation _read_only(const QRegularExpressionMatch&, const Context& ctx);

ErrorExplanation _malformed(const QRegularExpressionMatch&, const Context& ctx);

ErrorExplanation _cannot_open(const QRegularExpressionMatch&, const Context& ctx);

ErrorExplanation _table_locked(const QRegularExpressionMatch&, const Context& ctx);

ErrorExplanation _view_not_modifiable(const QRegularExpressionMatch& m, const Context& ctx);

ErrorExplanation _circular_view(const QRegularExpressionMatch& m, const Context& ctx);

ErrorExplanation _unrecognized_token(const QRegularExpressionMatch& m, const Context& ctx);

ErrorExplanation _cancelled(const QRegularExpressionMatch&, const Context& ctx);

ErrorExplanation _locked(const QRegularExpressionMatch&, const Context&);

ErrorExplanation _disk_io(const QRegularExpressionMatch&, const Context& ctx);

ErrorExplanation _statements_in_progress(const QRegularExpressionMatch&, const Context& ctx);
// A text or blob past the value limit of the learner's SQL (or of SQLite).
ErrorExplanation _too_big(const QRegularExpressionMatch&, const Context& ctx);
// SQLite's or the program's own allocation failed.
ErrorExplanation _out_of_memory(const QRegularExpressionMatch&, const Context& ctx);

// The program's own German words in front of "(Original: …)", without the generic prefix.
QString own_words(const Context& ctx);

ErrorExplanation _not_authorized(const QRegularExpressionMatch&, const Context& ctx);

ErrorExplanation _system_table(const QRegularExpressionMatch& m, const Context& ctx);

ErrorExplanation _one_statement(const QRegularExpressionMatch&, const Context& ctx);

ErrorExplanation _parameter_values(const QRegularExpressionMatch&, const Context& ctx);

}  // namespace explain_detail
