#pragma once
// What the logged run of a script and its dry run share (connection_script.cpp): the checks
// before anything runs, and the handling of the foreign keys while the statements run.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "database/dry_run.h"

struct sqlite3;

namespace script_detail {

// A script that passed the checks before anything runs.
struct CheckedScript {
    QString script;
    QStringList statements;   // as the splitter gives them
    // The statements the run reads as switches of the keys (script_key_switches).
    std::vector<bool> key_switches;

    bool keys_off_first() const { return !key_switches.empty() && key_switches.front(); }
    bool is_key_switch(qsizetype i) const { return key_switches[size_t(i)]; }
    // "Anweisung {i + 1} (Zeile {line})", the line of its first word counted from 1; the
    // lines are counted at the first call (a failure), not for every run.
    QString place(qsizetype i) const;

private:
    mutable std::vector<int> _lines;
};

// The checks both script operations make before anything runs; they carry no log. A
// refusal that one statement causes is a ScriptFailure naming it.
CheckedScript checked_statements(const QString& script);

// Whether the script ends and opens transactions itself (a transaction word among the
// statements that run); otherwise it runs in one automatic transaction.
bool controls_own_transaction(const CheckedScript& script);

// The foreign keys of one connection while a script runs on it. A script that begins by
// switching them off runs as the sqlite3 shell runs it: the keys are off from before its
// first transaction (SQLite ignores the switch inside one), so that neither their checks
// nor their actions (ON DELETE CASCADE, SET NULL, SET DEFAULT, also through DROP TABLE and
// INSERT OR REPLACE) take place. That stretch ends at a later switch back on, or, when a
// transaction is open there, once it ends; `check` is then called for what ran in it
// (before the COMMIT that ends it, where there is one). Otherwise the keys stay on and
// their checks wait for the end of each transaction, so that a child row may come before
// its parent. The keys are as they were again when the guard ends (after COMMIT or
// ROLLBACK). With `enforce` false (a copy without rows) the keys stay off throughout.
class ScriptKeys {
public:
    ScriptKeys(sqlite3* db, const CheckedScript& script, bool enforce, std::function<void()> check = {});
    ~ScriptKeys();
    ScriptKeys(const ScriptKeys&) = delete;
    ScriptKeys& operator=(const ScriptKeys&) = delete;

    // Reads the switch that statement `i` is (instead of running it); gives what the log says.
    QString read_switch(qsizetype i);
    // Before and after a statement with the first keyword `keyword` runs. before() opens
    // the transaction of a change when none is open, as the runner would. The deferral is
    // switched on once per transaction (SQLite clears it at COMMIT and ROLLBACK): each flag
    // PRAGMA makes SQLite prepare the connection's statements anew.
    void before(const QString& keyword);
    void after(const QString& keyword);
    // Before the automatic transaction's COMMIT, and after the last statement otherwise.
    void at_end();

private:
    void _check_if_due();
    void _switch_on();

    sqlite3* _db;
    bool _enforce;
    std::function<void()> _check;
    bool _off = false;        // switched off here
    bool _on_waits = false;   // a switch back on waits for the open transaction's end
    bool _unchecked = false;  // statements ran with the keys off since the last check
    bool _deferred = false;   // the open transaction defers its checks already
};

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
