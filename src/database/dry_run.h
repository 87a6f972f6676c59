#pragma once
// What the dry run of a script (the SQL editor's live check) checked the statements on.
#include <QString>
#include <QStringList>
#include <chrono>
#include <vector>

#include "database/connection.h"

class StopFlag;

// How long one dry run may take, its copy included, and how much memory it may take at
// most, at any size of the database: its in-memory copy counted in.
inline constexpr std::chrono::milliseconds DRY_RUN_TIME_LIMIT{3000};
inline constexpr qint64 DRY_RUN_MEMORY_LIMIT = qint64(32) << 20;
// The largest database (page count × page size) of which the dry run of a writing script
// makes a full in-memory copy; beyond it the copy holds the structure without the rows.
inline constexpr qint64 DRY_RUN_FULL_COPY_LIMIT = DRY_RUN_MEMORY_LIMIT / 4;

// Of a memory limit, what the pages of the copy may fill: those copied, their rollback
// journal (at most the pages copied) and the pages the statements add. The rest is
// SQLite's bookkeeping of the pages, the cache of the connection that reads the file and
// the statements' own work. A full copy up to the limit leaves the statements a third of
// what its pages may fill, a copy of the structure nearly all of it.
constexpr qint64 dry_run_page_budget(qint64 memory) { return memory / 4 * 3; }
// How far the copy of `copied` bytes may grow within `memory` (a single value may not be
// larger either); at least one byte.
constexpr qint64 dry_run_growth(qint64 memory, qint64 copied)
{
    return dry_run_page_budget(memory) - 2 * copied > 0 ? dry_run_page_budget(memory) - 2 * copied : 1;
}

struct DryRunLimits {
    std::chrono::milliseconds time = DRY_RUN_TIME_LIMIT;
    qint64 memory = DRY_RUN_MEMORY_LIMIT;
};

enum class DryRunCopy {
    None,       // every statement only reads: compiled on the database itself, nothing copied
    Full,       // run on an in-memory copy of the whole database
    Structure,  // run on an in-memory copy of the tables, indexes, views and triggers without rows
};

struct DryRunReport {
    QStringList statements;
    DryRunCopy copy = DryRunCopy::None;
    // Empty, or the German note that the dry run was stopped at one of its limits (which
    // statement, and why); the statements before it passed, the rest went unchecked.
    QString stopped;
};

// dry_run_script(), telling what the statements were checked on. On a copy of the
// structure only, the foreign keys are not checked, and a statement that fails a NOT NULL
// constraint or a trigger's RAISE (both may come from rows that are missing there) counts
// as passed. `full_copy_limit` is DRY_RUN_FULL_COPY_LIMIT but in tests. Once `stop` is
// set, the statement, copy or lock wait under way ends and CancelledError is thrown. A
// dry run that reaches one of `limits` ends early with the note in `stopped`.
DryRunReport dry_run_script_report(const QString& script, ScriptSnapshot snapshot,
                                   qint64 full_copy_limit = DRY_RUN_FULL_COPY_LIMIT,
                                   const StopFlag* stop = nullptr, const DryRunLimits& limits = {});

// "PRAGMA foreign_keys = OFF" (`on` false) or "… = ON" (`on` true) as a statement of its
// own, in any letter case and with any of SQLite's words for the value.
bool is_foreign_keys_switch(const QString& statement, bool on);
// Which statements of a script the run and the dry run read as switches of the keys
// instead of refusing them as writing PRAGMAs: a first statement that switches them off
// (the script then runs with the keys off, as in the sqlite3 shell), and after it every
// one that switches them back on.
std::vector<bool> script_key_switches(const QStringList& statements);

// "Anweisung {number} (Zeile {line})": where a statement of a script stands, as the message
// of a failed statement's entry in the script log begins ("Anweisung 116 (Zeile 278): …").
QString script_statement_place(int number, int line);
// The place of statement `index` (from 0) of the splitter's `statements` of `script`, in
// that form.
QString script_statement_place(const QString& script, const QStringList& statements, qsizetype index);
// A failure of the dry run in one of the script's statements: message() reads as the
// failure or refusal itself, place() says where the statement stands ("Anweisung 3
// (Zeile 5)", or SCRIPT_END_COMMIT), statement() is its number from 1 (0 for the COMMIT).
class ScriptFailure : public DatabaseError {
public:
    ScriptFailure(const QString& message, const QString& place, int statement)
        : DatabaseError(message), _place(place), _statement(statement) {}
    const QString& place() const { return _place; }
    int statement() const { return _statement; }

private:
    QString _place;
    int _statement;
};

// A failed automatic transaction's COMMIT, which checks the keys of the whole script, is
// named so in failure texts.
inline const QString SCRIPT_END_COMMIT = QStringLiteral("COMMIT am Skriptende");
// A log entry's message split into the place it begins with (without the ": ") and
// the rest; the place is empty when the text names none. `statement` is the number of the
// statement named (from 1), 0 for none or the COMMIT at the end.
struct ScriptPlace {
    QString place;
    int statement = 0;
    QString rest;
};
ScriptPlace split_script_place(const QString& message);
