#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "database/errors.h"

class QTableWidget;
class QWidget;

// The SQL editor's side of a script run: the figures of its confirmation, the rows of the
// log table "Skriptprotokoll" and the numbered step tabs.
namespace sql_detail {

struct ScriptCounts {
    int statements = 0;
    int writing = 0;    // statements that write (by their words where SQLite cannot tell)
    int dangerous = 0;  // DROP, DELETE (also after WITH)
    bool explicit_transaction = false;  // a statement of its own begins, ends or marks a transaction
};
// `writes`: per statement whether it writes, as DatabaseManager::writing_statements tells
// (none, or a missing entry: judged by its first words).
ScriptCounts _script_counts(const QStringList& statements, const std::vector<std::optional<bool>>& writes = {});
// The informative text of the confirmation, one line per fact.
QString _script_confirmation_details(const ScriptCounts& counts);

// Text and background colour of a log status.
std::pair<const char*, const char*> _script_status_colours(const QString& status);
// Fills the log table, one row per entry (Nr., Status, Anweisung, Ergebnis).
void _fill_script_log_table(QTableWidget* table, const std::vector<ScriptLogEntry>& log);
// Entries that get a tab of their own: neither "info" nor the run's own transaction handling.
bool _is_script_step(const ScriptLogEntry& entry);
// "[n] " and the statement's first word in upper case, or "[n]" without a word.
QString _script_step_label(int number, const QString& statement);
// The German explanation of an "error" entry of a statement, fitting what the statement
// did; empty for other entries.
QString _script_error_explanation(const ScriptLogEntry& entry);
// A result table for an entry with columns, a coloured message otherwise.
QWidget* _make_step_widget(const ScriptLogEntry& entry, QWidget* parent = nullptr);

}  // namespace sql_detail
