// The benchmark program's frame: options, the child-process runner and the registries.
#include "bench.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <poll.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "database/errors.h"

namespace bench {

namespace {

// One registered phase: the function the child runs with its arguments, and whether run_phase
// builds a QApplication for it instead of a QCoreApplication.
struct PhaseEntry {
    PhaseFn fn;
    bool gui = false;
};
// A function-local static, so that the registrars' static objects in other files can insert into
// it before main runs, whatever order those files are initialised in. Registering a name twice
// keeps the last function, because operator[] overwrites.
std::map<std::string, PhaseEntry>& phases()
{
    static std::map<std::string, PhaseEntry> registry;
    return registry;
}

struct SuiteEntry {
    std::string name;
    int order = 0;
    SuiteFn fn;
};
// Kept in registration order with duplicates allowed; main sorts it by `order` with a stable sort,
// so suites with equal order keep the order in which they registered.
std::vector<SuiteEntry>& suites()
{
    static std::vector<SuiteEntry> registry;
    return registry;
}

}  // namespace

PhaseRegistrar::PhaseRegistrar(const char* name, PhaseFn fn, bool gui) { phases()[name] = {std::move(fn), gui}; }

SuiteRegistrar::SuiteRegistrar(const char* name, int order, SuiteFn fn)
{
    suites().push_back({name, order, std::move(fn)});
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Exit status 1: when this happens in a child, run_child in the parent sees a failed child and
// dies as well.
void die(const std::string& message)
{
    std::fprintf(stderr, "kalvento_bench: %s\n", message.c_str());
    std::exit(1);
}

// SQLITE_DONE and SQLITE_ROW also count as success, so the same check fits the result of
// sqlite3_step. With a null handle the message comes from the result code alone.
void check_sqlite(sqlite3* db, int rc, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        die(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

// Six decimals, the same form as print_value; run_child parses both with atof.
void print_time(const char* key, double seconds) { std::printf("%s=%.6f\n", key, seconds); }

// Reads the first "VmHWM:" line; atol skips the spaces and stops at " kB", so "VmHWM:   123456 kB"
// gives 123456. It gives 0 when the file cannot be opened or has no such line, which run_child's
// running maximum then ignores.
long peak_kb(int pid)
{
    // VmHWM belongs to the process image: it starts anew at exec, so it is the child's own
    // peak, without the forking parent's pages that ru_maxrss carries over.
    const std::string path = pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return 0;
    long kb = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            kb = std::atol(line + 6);
            break;
        }
    std::fclose(f);
    return kb;
}
void print_value(const char* key, double value) { std::printf("%s=%.6f\n", key, value); }

// Flushes first so the lines the parent has already printed reach the terminal before anything the
// child writes to stderr.
Run run_child(const std::vector<std::string>& args)
{
    std::fflush(stdout);
    int fds[2];
    if (pipe(fds) != 0) die("pipe");
    const auto t0 = Clock::now();
    // The wall time starts before fork, so it includes the fork, the exec and the child's
    // start-up.
    const pid_t pid = fork();
    if (pid < 0) die("fork");
    // Child: stdout becomes the pipe's write end, and both original descriptors are closed, so the
    // parent's read sees end of file once the child's stdout closes.
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execvp uses args[0] directly when it holds a slash (main makes `self` absolute),
        // otherwise it searches PATH; 127 on failure shows up in the parent as "child failed".
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent must close its own write end, or read would never return 0 and the loop below
    // would not end.
    close(fds[1]);
    std::string output;
    char buf[4096];
    // An outside baseline cannot report its own peak: it is read from /proc while it runs.
    long watched_kb = 0;
    // Polls every 5 ms whether or not there is output, so the peak of a child that prints nothing
    // is still sampled. The loop ends only when read gives end of file or an error.
    for (;;) {
        struct pollfd pfd {fds[0], POLLIN, 0};
        if (poll(&pfd, 1, 5) > 0) {
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            output.append(buf, size_t(n));
        }
        // After the child has exited but before waitpid, its status has no VmHWM line, so peak_kb
        // gives 0 and the maximum keeps the last real sample.
        watched_kb = std::max(watched_kb, peak_kb(pid));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Run run;
    run.wall = seconds_since(t0);
    // For our own phases args[2] is the phase name ("self --phase NAME …"), so the message names
    // the phase that failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("child failed: " + args[0] + " " + (args.size() > 2 ? args[2] : ""));
    // Each "key=value" line becomes one entry, e.g. "elapsed=1.250000" gives times["elapsed"] =
    // 1.25. Lines without '=' are skipped, a later duplicate key overwrites an earlier one, and a
    // last line without '\n' is still read.
    size_t pos = 0;
    while (pos < output.size()) {
        const size_t end = output.find('\n', pos);
        const std::string line = output.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) run.times[line.substr(0, eq)] = std::atof(line.c_str() + eq + 1);
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    // Our own phases print their peak at the end ("peak_kb", see run_phase).
    run.maxrss_kb = run.times.count("peak_kb") ? long(run.times.at("peak_kb")) : watched_kb;
    // Removed so that the peak is never mistaken for a time of the phase.
    run.times.erase("peak_kb");
    return run;
}

double elapsed(const Run& r) { return r.times.count("elapsed") ? r.times.at("elapsed") : r.wall; }

// Calls sync before each run so that dirty pages from the run before are written back and do not
// slow this one. The two commands alternate in each round, so any drift of the machine hits both.
// The whole Run of the fastest is kept, memory included; with an empty `base` the second Run stays
// all zeros.
std::pair<Run, Run> best_of(int repeat, const std::vector<std::string>& ours, const std::vector<std::string>& base)
{
    Run best_ours, best_base;
    for (int i = 0; i < repeat; ++i) {
        sync();
        Run o = run_child(ours);
        if (i == 0 || elapsed(o) < elapsed(best_ours)) best_ours = o;
        if (base.empty()) continue;
        sync();
        Run b = run_child(base);
        if (i == 0 || elapsed(b) < elapsed(best_base)) best_base = b;
    }
    return {best_ours, best_base};
}

// Counts '\n' bytes in 64 KiB blocks: a last line without a newline is not counted, and -1 means
// the file could not be opened.
long long count_lines(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    long long n = 0;
    char buf[1 << 16];
    size_t got = 0;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
        for (size_t i = 0; i < got; ++i) n += buf[i] == '\n';
    std::fclose(f);
    return n;
}

// A baseline of 0 s is clamped to 1e-9 so the division stays finite. Example: 1.054 rounds to
// 1.05, which meets a goal of 1.05 and prints as 1.05; 1.056 rounds to 1.06 and misses.
bool report(const char* what, const Run& ours, const Run& base, double goal)
{
    const double ratio = elapsed(ours) / std::max(elapsed(base), 1e-9);
    // Held against the goal as printed, with two decimals: a line never reads met and missed at once.
    const bool met = goal_met(std::round(ratio * 100) / 100, goal);
    std::printf("%-22s ours %8.3f s  baseline %8.3f s  ratio %5.2f %s  peak memory ours %ld KiB, baseline %ld KiB\n",
                what, elapsed(ours), elapsed(base), ratio, goal_text(goal, "", Bound::AtMost, met).c_str(),
                ours.maxrss_kb, base.maxrss_kb);
    std::fflush(stdout);
    return met;
}

// Example: goal 0.1, unit "s", Below, not met gives "(goal < 0.10 s, MISSED)"; an empty unit adds
// no space, so a ratio reads "(goal <= 1.05)".
std::string goal_text(double goal, const char* unit, Bound bound, bool met)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "(goal %s %.2f%s%s%s)", bound == Bound::Below ? "<" : "<=", goal, *unit ? " " : "",
                  unit, met ? "" : ", MISSED");
    return buf;
}

bool goal_met(double value, double goal, Bound bound) { return bound == Bound::Below ? value < goal : value <= goal; }

// Built lazily: an empty _table_db means the table is not made yet. The first suite that asks pays
// for the generation and prints its time once; every later suite gets the same file.
const std::string& Context::table_db()
{
    if (_table_db.empty()) {
        _table_db = dir + "/bench.db";
        const auto t0 = Clock::now();
        generate_table(_table_db, rows);
        std::printf("%-22s %8.3f s\n", "generate table", seconds_since(t0));
    }
    return _table_db;
}

// Gives "self --phase NAME ARGS…", the form run_phase reads: argv[2] is the name and everything
// after it is the arguments.
std::vector<std::string> Context::phase(const std::string& name, std::vector<std::string> args) const
{
    std::vector<std::string> cmd = {self, "--phase", name};
    cmd.insert(cmd.end(), args.begin(), args.end());
    return cmd;
}

}  // namespace bench

namespace {

int run_phase(int argc, char** argv)
{
    // argv: --phase NAME ARGS…
    const std::string name = argv[2];
    const auto it = bench::phases().find(name);
    if (it == bench::phases().end()) bench::die("unknown phase " + name);
    std::unique_ptr<QCoreApplication> app;
    if (it->second.gui) {
        // Offscreen is chosen only when neither a platform nor a display is set, so an explicit
        // QT_QPA_PLATFORM is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps a reference to argc; it lives in this function's frame, and app is
        // destroyed before run_phase returns.
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // Skips the executable, "--phase" and the name.
    std::vector<std::string> args(argv + 3, argv + argc);
    try {
        it->second.fn(args);
    } catch (const std::exception& e) {
        bench::die(name + ": " + error_text(e).toStdString());
    }
    // Printed after the phase, as the last line; run_child prefers this value to the one it
    // sampled from /proc.
    std::printf("peak_kb=%ld\n", bench::peak_kb(0));
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Child mode is checked before any option is parsed, so phase arguments never meet the option
    // parser.
    if (argc >= 3 && std::strcmp(argv[1], "--phase") == 0) return run_phase(argc, argv);

    bench::Context ctx;
    ctx.rows = 1000000;
    std::string dir_arg;
    std::vector<std::string> only;
    bool strict = false;
    bool keep = false;
    const char* usage = "usage: kalvento_bench [ROWS] [--repeat R] [--dir FOLDER] [--only SUITE,…] [--keep] [--strict]";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Clamped to at least 1: "--repeat x" gives atoi 0 and so 1, which keeps best_of from
        // returning empty runs.
        if (a == "--repeat" && i + 1 < argc) ctx.repeat = std::max(1, std::atoi(argv[++i]));
        else if (a == "--dir" && i + 1 < argc) dir_arg = argv[++i];
        else if (a == "--only" && i + 1 < argc) {
            const std::string list = argv[++i];
            size_t pos = 0;
            // Splits on commas and skips empty pieces: "a,,b," gives "a" and "b". min() turns npos
            // into the size, and pos then runs one past it to end the loop.
            while (pos <= list.size()) {
                const size_t end = std::min(list.find(',', pos), list.size());
                if (end > pos) only.push_back(list.substr(pos, end - pos));
                pos = end + 1;
            }
        } else if (a == "--strict") strict = true;
        else if (a == "--keep") keep = true;
        else if (a == "--list") {
            for (const auto& s : bench::suites()) std::printf("%s\n", s.name.c_str());
            return 0;
        } else if (!a.empty() && a[0] != '-') ctx.rows = std::atoll(a.c_str());
        else bench::die(usage);
    }
    if (ctx.rows < 1) bench::die("ROWS must be positive");
    auto& all = bench::suites();
    // All --only names are checked before the temporary folder is made or any suite runs.
    for (const std::string& name : only)
        if (std::none_of(all.begin(), all.end(), [&](const auto& s) { return s.name == name; }))
            bench::die("unknown suite " + name + " (--list shows them)");

    // QTemporaryDir replaces the XXXXXX with random characters, under --dir or else under the
    // system's temporary folder.
    QTemporaryDir temp(dir_arg.empty() ? QDir::tempPath() + QStringLiteral("/kalvento_bench-XXXXXX")
                                       : QString::fromStdString(dir_arg) + QStringLiteral("/kalvento_bench-XXXXXX"));
    if (!temp.isValid()) bench::die("no temporary folder");
    temp.setAutoRemove(!keep);
    ctx.dir = temp.path().toStdString();
    // An absolute path, so that each child is started by execvp from this exact file and not
    // looked up in PATH.
    ctx.self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath().toStdString();

    std::printf("Kalvento benchmark: %lld rows, best of %d, folder %s\n", ctx.rows, ctx.repeat, ctx.dir.c_str());
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
    for (const auto& suite : all) {
        if (!only.empty() && std::find(only.begin(), only.end(), suite.name) == only.end()) continue;
        std::printf("--- %s\n", suite.name.c_str());
        std::fflush(stdout);
        suite.fn(ctx);
    }

    // Exit 2 only with --strict; without it a missed goal shows only as ", MISSED" in its line.
    // die gives 1.
    if (strict && ctx.missed) {
        std::printf("a goal was missed\n");
        return 2;
    }
    return 0;
}
