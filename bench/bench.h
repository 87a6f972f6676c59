#pragma once
// Shared frame of the one benchmark program: each measured phase runs in a child process
// of its own (`kalvento_bench --phase NAME ARGS…`, printing key=value lines), so that each
// gets its own peak memory; suites run in the parent, start phases and print the figures.
// A file of bench/ registers its phases and suites with the registrars below.
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace bench {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t0);
[[noreturn]] void die(const std::string& message);
void check_sqlite(sqlite3* db, int rc, const char* what);
// A child's result line "key=value".
void print_time(const char* key, double seconds);
void print_value(const char* key, double value);
// The peak resident memory (VmHWM) of a process, 0 for this one; 0 when it can't be read.
long peak_kb(int pid);

struct Run {
    double wall = 0;
    long maxrss_kb = 0;
    std::map<std::string, double> times;  // key=value lines of the child
    double get(const std::string& key) const { return times.count(key) ? times.at(key) : 0; }
};
Run run_child(const std::vector<std::string>& args);
// The child's "elapsed" value, else its wall time.
double elapsed(const Run& r);
// Runs the two commands by turns, `repeat` times each, and keeps the fastest run of each
// (with its memory); `base` may be empty.
std::pair<Run, Run> best_of(int repeat, const std::vector<std::string>& ours, const std::vector<std::string>& base);
long long count_lines(const std::string& path);
// Prints one line: both times, the ratio against the goal, both peak memories.
// Gives whether the goal was met.
bool report(const char* what, const Run& ours, const Run& base, double goal);

// How a figure is held against its goal: at most the goal, or below it.
enum class Bound { AtMost, Below };
// The end of a checked line, in the one form every checked line uses: "(goal <= 1.05)",
// "(goal < 1.00 s, MISSED)"; the goal with two decimals, then its unit (none for a ratio).
std::string goal_text(double goal, const char* unit, Bound bound, bool met);
bool goal_met(double value, double goal, Bound bound = Bound::AtMost);

struct Context {
    std::string self;   // this executable
    std::string dir;    // temporary folder of this run
    long long rows = 0; // the size given on the command line
    int repeat = 1;
    bool missed = false;  // a ratio goal was missed (--strict)
    // The generated table "daten" (rows × 6 columns: id, menge, preis, name, notiz, datum),
    // made on first use in `dir`.
    const std::string& table_db();
    // The command line of a child phase.
    std::vector<std::string> phase(const std::string& name, std::vector<std::string> args = {}) const;
    void note(bool goal_met) { missed = missed || !goal_met; }
    // Notes a goal as note() does and gives the end of its line: "" or ", MISSED".
    const char* check(bool goal_met)
    {
        note(goal_met);
        return goal_met ? "" : ", MISSED";
    }
    // Checks a figure against its goal, notes it and gives the end of its line (goal_text).
    std::string check(double value, double goal, const char* unit = "", Bound bound = Bound::AtMost)
    {
        const bool met = goal_met(value, goal, bound);
        note(met);
        return goal_text(goal, unit, bound, met);
    }

private:
    std::string _table_db;
};

// Fills a database file with the table "daten" of `rows` rows (see Context::table_db).
void generate_table(const std::string& path, long long rows);

// A phase: runs in the child with the arguments after its name. `gui` phases get a
// QApplication (offscreen in CI), the others a QCoreApplication.
using PhaseFn = std::function<void(const std::vector<std::string>& args)>;
struct PhaseRegistrar {
    PhaseRegistrar(const char* name, PhaseFn fn, bool gui = false);
};
// A suite: runs in the parent in ascending `order`, by name for `--only NAME,…`.
using SuiteFn = std::function<void(Context&)>;
struct SuiteRegistrar {
    SuiteRegistrar(const char* name, int order, SuiteFn fn);
};

}  // namespace bench
