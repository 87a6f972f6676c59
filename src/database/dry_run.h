#pragma once
// What the dry run of a script (the SQL editor's live check) checked the statements on.
#include <QString>
#include <QStringList>

#include "database/connection.h"

class StopFlag;

// The largest database (page count × page size) of which the dry run of a writing script
// makes a full in-memory copy; beyond it the copy holds the structure without the rows.
inline constexpr qint64 DRY_RUN_FULL_COPY_LIMIT = qint64(64) << 20;

enum class DryRunCopy {
    None,       // every statement only reads: compiled on the database itself, nothing copied
    Full,       // run on an in-memory copy of the whole database
    Structure,  // run on an in-memory copy of the tables, indexes, views and triggers without rows
};

struct DryRunReport {
    QStringList statements;
    DryRunCopy copy = DryRunCopy::None;
};

// dry_run_script(), telling what the statements were checked on. On a copy of the
// structure only, the foreign keys are not checked, and a statement that fails a NOT NULL
// constraint or a trigger's RAISE (both may come from rows that are missing there) counts
// as passed. `full_copy_limit` is DRY_RUN_FULL_COPY_LIMIT but in tests. Once `stop` is
// set, the statement, copy or lock wait under way ends and CancelledError is thrown.
DryRunReport dry_run_script_report(const QString& script, ScriptSnapshot snapshot,
                                   qint64 full_copy_limit = DRY_RUN_FULL_COPY_LIMIT,
                                   const StopFlag* stop = nullptr);
