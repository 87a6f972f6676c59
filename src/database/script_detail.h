#pragma once
// What the logged run of a script and its dry run share (connection_script.cpp): the checks
// before anything runs, and the handling of the foreign keys while the statements run.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "database/dry_run.h"

struct sqlite3;

namespace script_detail {

// A script that passed the checks before anything runs.
struct CheckedScript {
    QStringList statements;   // as the splitter gives them
    std::vector<int> lines;   // the line of each statement's first word, counted from 1
    bool keys_off_first = false;  // the first statement switches the keys off: read as their deferral
    bool keys_on_last = false;    // and the last one back on

    bool is_key_switch(qsizetype i) const
    {
        return (i == 0 && keys_off_first) || (keys_on_last && i == statements.size() - 1);
    }
    QString place(qsizetype i) const { return script_statement_place(int(i) + 1, lines[size_t(i)]); }
};

// The checks both script operations make before anything runs; they carry no log.
CheckedScript checked_statements(const QString& script);

// Whether the script ends and opens transactions itself (a transaction word among the
// statements that run); otherwise it runs in one automatic transaction.
bool controls_own_transaction(const CheckedScript& script);

// Before a statement of a script runs: a change opens its transaction here when none is
// open (as the runner would), and the open transaction checks its foreign keys at its end,
// so that a child row may come before its parent (the setting ends with each transaction).
void defer_foreign_keys(sqlite3* db, const QString& keyword);

// Which statement left the foreign-key violations that are open in the transaction: the
// one after which they stayed open (none while there are none). A COMMIT that fails on
// them is named by it.
class OpenKeys {
public:
    void after(sqlite3* db, qsizetype statement);
    // The statement to name for a failure `e`: the one that left the violations when `e`
    // is a key failure, else none.
    std::optional<qsizetype> culprit(const DatabaseError& e) const
    {
        // SQLite's words, alone or behind the German text of a failed COMMIT.
        if (!e.message().contains(QLatin1String("FOREIGN KEY constraint failed")))
            return std::nullopt;
        return _since;
    }

private:
    std::optional<qsizetype> _since;
};

}  // namespace script_detail
