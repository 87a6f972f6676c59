#pragma once
// The SQL editor's analysis of statement texts: keywords, parameters, the preview of an
// action. No state, no widgets.
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "database/connection.h"
#include "database/error_explainer.h"

namespace sql_detail {

// Action keywords that need a confirmation are writing_keywords() (database/sql_vocabulary.h);
// those that may run only after a row preview, and whose confirmation says that the
// structure changes.
extern const QStringList PREVIEW_ACTION_KEYWORDS;
extern const QStringList STRUCTURE_KEYWORDS;
// Statement beginnings (white space collapsed, upper case) after which the sidebar and the
// other views need the new structure.
extern const QStringList DDL_PREFIXES;

// The text without its leading white space and complete comments.
QString _strip_sql_comments_prefix(const QString& sql);
// First keyword after that prefix: the run of ASCII letters, upper case; empty otherwise.
QString _sql_keyword(const QString& sql);
// The keyword that decides how a statement is treated: the first keyword, or for WITH the
// earliest writing keyword anywhere in the text (WITH when there is none).
QString _sql_action_keyword(const QString& sql);
// What a statement does, for the error explanation: by its action keyword, so that
// WITH … DELETE is a delete.
StatementKind _statement_kind(const QString& sql);
// The same for a script whose failing statement is not known: the kind its data-changing
// statements share; Update (which explains both sides of a foreign key) when they differ.
StatementKind _script_statement_kind(const QStringList& statements);
QString _sql_without_final_semicolon(const QString& sql);
// Position of the first whole word `keyword` (letter case ignored) at or after `start`,
// outside comments, quoted texts and names; -1 when there is none.
qsizetype _find_sql_keyword(const QString& sql, const QString& keyword, qsizetype start = 0);
// (kind, name) of every parameter in order: ("?", "") or (":"/"@"/"$", name without prefix).
std::vector<std::pair<QString, QString>> _sql_parameters(const QString& sql);
// Distinct names of the named parameters in order of their first appearance.
QStringList _named_sql_parameters(const QString& sql);
// NULL bindings for compiling the statement; throws DatabaseError for mixed kinds.
Params _explain_dummy_params(const QString& sql);
// The SELECT that shows the rows an UPDATE or DELETE would change, and whether it has a
// WHERE clause; none when no reliable one can be derived.
std::optional<std::pair<QString, bool>> _preview_sql_for_action(const QString& sql);
// The table that an UPDATE or DELETE with a preview changes (its name unquoted, without a
// schema) and, for UPDATE, the columns that its SET part assigns; none for other statements.
struct ActionTarget {
    QString table;
    QStringList assigned;
};
std::optional<ActionTarget> _action_target(const QString& sql);

}  // namespace sql_detail
