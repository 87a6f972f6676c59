#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>

#include "database/connection.h"
#include "database/connection_detail.h"
#include "database/connection_safety.h"
#include "common/logging.h"
#include "database/dry_run.h"
#include "database/progress.h"
#include "database/scratch_connection.h"
#include "database/script_detail.h"
#include "database/sql_vocabulary.h"

using connection_detail::sqlite_failure;
using namespace script_detail;

struct DatabaseImage {
    unsigned char* data = nullptr;  // sqlite3_malloc'd
    qint64 size = 0;
    DatabaseImage(unsigned char* d, qint64 n) : data(d), size(n) {}
    DatabaseImage(const DatabaseImage&) = delete;
    DatabaseImage& operator=(const DatabaseImage&) = delete;
    ~DatabaseImage() { sqlite3_free(data); }
    unsigned char* release()
    {
        unsigned char* d = data;
        data = nullptr;
        return d;
    }
};

namespace {

const Logger log_script(QStringLiteral("kalvento.database.connection"));

using Aliases = std::vector<std::pair<QString, QString>>;

using Clock = std::chrono::steady_clock;

// The limits of one dry run, counted from its start.
struct Bounds {
    Clock::time_point deadline;
    DryRunLimits limits;
    explicit Bounds(const DryRunLimits& l) : deadline(Clock::now() + l.time), limits(l) {}
    bool out_of_time() const { return Clock::now() >= deadline; }
};

// A dry run that reached one of its limits: `note` becomes DryRunReport::stopped.
struct LimitReached {
    QString note;
};

QString time_text(std::chrono::milliseconds time)
{
    return time.count() % 1000 == 0 ? QStringLiteral("%1 s").arg(time.count() / 1000)
                                    : QStringLiteral("%1 ms").arg(time.count());
}

QString size_text(qint64 bytes)
{
    return bytes % (qint64(1) << 20) == 0 ? QStringLiteral("%1 MiB").arg(bytes >> 20)
                                         : QStringLiteral("%1 KiB").arg(bytes >> 10);
}

LimitReached time_up(const Bounds& bounds, const QString& place)
{
    return {QStringLiteral("Prüfung nach %1 gestoppt bei %2 – ab dort ungeprüft").arg(time_text(bounds.limits.time), place)};
}

LimitReached copy_time_up(const Bounds& bounds)
{
    return {QStringLiteral("Prüfung nach %1 gestoppt beim Kopieren der Datenbank – Skript ungeprüft")
                .arg(time_text(bounds.limits.time))};
}

LimitReached memory_full(const Bounds& bounds, const QString& place)
{
    return {QStringLiteral("Prüfung gestoppt bei %1: mehr als %2 Speicher mit der Kopie – ab dort ungeprüft")
                .arg(place, size_text(bounds.limits.memory))};
}

// Pages copied by one step of a backup; the stop is asked between steps.
constexpr int BACKUP_STEP_PAGES = 256;

[[noreturn]] void throw_stopped()
{
    throw CancelledError(QStringLiteral("Die Prüfung des Skripts wurde abgebrochen."));
}

// What a failure of the dry run is thrown as: a stop as such, any other as its German text.
[[noreturn]] void throw_dry_run_failure(const SqliteError& e, const StopFlag* stop)
{
    if (stop && stop->requested())
        throw_stopped();
    throw DatabaseError(DatabaseManager::error_message(e.code(), e.message()));
}

// A failure of a statement on the copy that comes from the dry run's limits (or its stop)
// is thrown as such; any other returns.
void check_limits(const ScratchConnection& copy, const SqliteError& e, const Bounds& bounds, const QString& place)
{
    if (copy.stop_requested())
        throw_stopped();
    if (copy.out_of_time())
        throw time_up(bounds, place);
    const int code = e.code();
    if (code == SQLITE_FULL || code == SQLITE_TOOBIG || code == SQLITE_NOMEM)
        throw memory_full(bounds, place);
}

void open_memory(ScratchConnection& scratch)
{
    if (const int rc = scratch.open_memory(); rc != SQLITE_OK)
        throw sqlite_failure(scratch.handle(), rc);
}

// An image of the connection's main database (with what it has pending).
std::shared_ptr<DatabaseImage> serialize_main(sqlite3* db)
{
    sqlite3_int64 size = 0;
    unsigned char* data = sqlite3_serialize(db, "main", &size, 0);
    if (!data)
        throw sqlite_failure(db, sqlite3_errcode(db) == SQLITE_OK ? SQLITE_NOMEM : sqlite3_errcode(db));
    // An in-memory copy cannot keep a write-ahead log: the image says rollback journal
    // (bytes 18 and 19 of the header are the file format's write and read versions).
    if (size >= 20 && data[18] == 2 && data[19] == 2)
        data[18] = data[19] = 1;
    return std::make_shared<DatabaseImage>(data, size);
}

// The image becomes the main database of the empty in-memory `copy`; an image held only
// here becomes the copy's storage, a shared one is copied.
void load_image(sqlite3* copy, std::shared_ptr<DatabaseImage> image)
{
    unsigned char* data = nullptr;
    if (image.use_count() == 1) {
        data = image->release();
    } else {
        data = static_cast<unsigned char*>(sqlite3_malloc64(static_cast<sqlite3_uint64>(std::max<qint64>(image->size, 1))));
        if (!data)
            throw SqliteError(SQLITE_NOMEM, QStringLiteral("out of memory"));
        std::memcpy(data, image->data, static_cast<size_t>(image->size));
    }
    const int rc = sqlite3_deserialize(copy, "main", data, image->size, image->size,
                                       SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
    if (rc != SQLITE_OK)
        throw sqlite_failure(copy, rc);
}

// The committed state of the snapshot's file, opened read-only with the program's settings.
void open_reader(ScratchConnection& reader, const ScriptSnapshot& snapshot)
{
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | (snapshot.file_is_uri ? SQLITE_OPEN_URI : 0);
    if (const int rc = reader.open(snapshot.file, flags); rc != SQLITE_OK)
        throw sqlite_failure(reader.handle(), rc);
    sqlite3_busy_timeout(reader.handle(), snapshot.busy_timeout_ms);
}

// The main database of `from` copied into `to`, in steps between which `stop` and the
// time of `bounds` are asked. A lock that outlasts the source's busy wait is a failure,
// not a partial copy.
void backup_main(sqlite3* from, sqlite3* to, const StopFlag* stop = nullptr, const Bounds* bounds = nullptr)
{
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup)
        throw sqlite_failure(to, sqlite3_errcode(to));
    int step = SQLITE_OK;
    bool out_of_time = false;
    do {
        if (stop && stop->requested()) {
            step = SQLITE_INTERRUPT;
            break;
        }
        if (bounds && bounds->out_of_time()) {
            out_of_time = true;
            break;
        }
        step = sqlite3_backup_step(backup, stop || bounds ? BACKUP_STEP_PAGES : -1);
    } while (step == SQLITE_OK);
    const int rc = sqlite3_backup_finish(backup);
    if (out_of_time)
        throw copy_time_up(*bounds);
    if (rc != SQLITE_OK)
        throw sqlite_failure(to, rc);
    if (step != SQLITE_DONE)
        throw SqliteError(step, QString::fromUtf8(sqlite3_errstr(step)));
}

qint64 pragma_number(sqlite3* db, const QString& pragma)
{
    Cursor cursor = SqlRunner::run(db, pragma);
    const std::optional<Row> row = cursor.fetchone();
    return row && row->size() > 0 ? (*row)[0].to_int() : 0;
}

// The copy may grow beyond the pages it holds now as far as the memory limit leaves room
// with them and their journal, and no single value may be larger: a script that fills it
// ends with SQLITE_FULL or SQLITE_TOOBIG.
void cap_growth(sqlite3* copy, qint64 memory)
{
    const qint64 page_size = std::max<qint64>(512, pragma_number(copy, QStringLiteral("PRAGMA main.page_size")));
    const qint64 pages = pragma_number(copy, QStringLiteral("PRAGMA main.page_count"));
    const qint64 growth = dry_run_growth(memory, pages * page_size);
    SqlRunner::exec(copy, QStringLiteral("PRAGMA main.max_page_count = %1").arg(pages + std::max<qint64>(1, growth / page_size)));
    sqlite3_limit(copy, SQLITE_LIMIT_LENGTH, int(std::clamp<qint64>(growth, 1, INT_MAX)));
}

// The size of the main database as its pages count it.
qint64 database_bytes(sqlite3* db)
{
    return pragma_number(db, QStringLiteral("PRAGMA main.page_count"))
        * pragma_number(db, QStringLiteral("PRAGMA main.page_size"));
}

bool has_object(sqlite3* db, const QString& name)
{
    Cursor cursor = SqlRunner::run(db, QStringLiteral("SELECT 1 FROM main.sqlite_schema WHERE name = ?"), {SqlValue(name)});
    return cursor.fetchone().has_value();
}

// The structure of the main database of `from` made anew in the empty `to`, without a row:
// virtual tables first (they make their shadow tables themselves), the other tables, then
// indexes, views and triggers; an object that needs one made after it is tried again once
// that one stands. The program's own tables and views are part of it (scripts read them,
// and saved-query names lead to their views). Only CREATE statements run, each as one
// prepared statement; what SQLite cannot make here (a virtual table of a module it does
// not know) stays out.
void copy_structure(sqlite3* from, sqlite3* to)
{
    struct Object {
        QString name;
        QString sql;
    };
    std::vector<Object> pending;
    {
        Cursor catalog = SqlRunner::run(
            from, QStringLiteral("SELECT name, sql FROM main.sqlite_schema WHERE sql IS NOT NULL "
                                 "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                                 "ORDER BY CASE type WHEN 'table' THEN (CASE WHEN sql LIKE 'CREATE VIRTUAL %' "
                                 "THEN 0 ELSE 1 END) WHEN 'index' THEN 2 WHEN 'view' THEN 3 ELSE 4 END, rowid"));
        while (const std::optional<Row> row = catalog.fetchone())
            pending.push_back({(*row)[0].to_text(), (*row)[1].to_text()});
    }
    SqlRunner::exec(to, QStringLiteral("BEGIN"));
    for (bool made_one = true; made_one && !pending.empty();) {
        made_one = false;
        std::vector<Object> left;
        for (Object& object : pending) {
            if (_statement_keyword(object.sql) != QLatin1String("CREATE"))
                continue;
            try {
                SqlRunner::exec(to, object.sql);
                made_one = true;
            } catch (const SqliteError& e) {
                if (e.code() == SQLITE_INTERRUPT)
                    throw;  // stopped, or out of time
                if (!has_object(to, object.name))  // else a shadow table its virtual table made
                    left.push_back(std::move(object));
            }
        }
        pending = std::move(left);
    }
    for (const Object& object : pending)
        log_script.debug(QStringLiteral("Structure copy left out %1").arg(object.name));
    SqlRunner::exec(to, QStringLiteral("COMMIT"));
}

// Prepares the statements in order on `reader` (which nothing is run on) as long as each
// only reads; gives whether all of them do, so that nothing of the script needs to run.
// A transaction statement needs to run to show whether it fits. The switches of the keys
// around the script are left alone (preparing a PRAGMA applies it). Throws the failure of
// a statement that does not prepare, or the guard's refusal.
bool only_reads(sqlite3* reader, const CheckedScript& script, const Aliases& aliases)
{
    const LearnerGuard guard(reader);
    for (qsizetype i = 0; i < script.statements.size(); ++i) {
        if (script.is_key_switch(i))
            continue;
        const QString& statement = script.statements[i];
        if (is_transaction_keyword(_statement_keyword(statement)))
            return false;
        const QString text = _rewrite_view_aliases(statement, aliases);
        if (const QString refusal = LearnerGuard::refusal_of_text(text); !refusal.isEmpty())
            throw ScriptFailure(refusal, script.place(i), int(i) + 1);
        PreparedStatement prepared;
        if (const int rc = prepared.prepare(reader, text.toUtf8()); rc != SQLITE_OK) {
            if (const QString refusal = guard.refusal(); !refusal.isEmpty())
                throw ScriptFailure(refusal, script.place(i), int(i) + 1);
            const SqliteError failure = sqlite_failure(reader, rc);
            if (failure.code() == SQLITE_INTERRUPT)
                throw failure;
            throw ScriptFailure(DatabaseManager::error_message(failure.code(), failure.message()), script.place(i),
                                int(i) + 1);
        }
        if (!prepared.is_read_only())
            return false;
    }
    return true;
}

// Failures that, on a copy without rows, may come from the missing rows themselves (a
// subquery that finds nothing gives NULL; a trigger that looks for a row raises).
bool may_come_from_missing_rows(int extended_code)
{
    return extended_code == SQLITE_CONSTRAINT_NOTNULL || extended_code == SQLITE_CONSTRAINT_TRIGGER
        || extended_code == SQLITE_CONSTRAINT_FOREIGNKEY;
}

// Runs the statements one after the other on `copy`, as the run would: a script without
// transaction statements inside one transaction, committed at the end (which checks its
// keys); one with them as written, a data-changing statement opening a transaction that is
// never committed. Ends at the first failure (its place in front of the text), or when the
// dry run reaches one of its limits (LimitReached).
void run_on_copy(ScratchConnection& copy, const CheckedScript& script, const Aliases& aliases, bool structure_only,
                 const Bounds& bounds)
{
    // Without rows every child row would miss its parent: keys are checked on a full copy only.
    ScriptKeys keys(copy.handle(), script, !structure_only);
    const bool automatic = !controls_own_transaction(script);
    if (automatic)
        SqlRunner::exec(copy.handle(), QStringLiteral("BEGIN"));
    OpenKeys open_keys;
    for (qsizetype i = 0; i < script.statements.size(); ++i) {
        if (script.is_key_switch(i)) {
            keys.read_switch(i);
            continue;
        }
        const QString& statement = script.statements[i];
        const QString keyword = _statement_keyword(statement);
        if (bounds.out_of_time())
            throw time_up(bounds, script.place(i));
        const QString text = _rewrite_view_aliases(statement, aliases);
        if (const QString refusal = LearnerGuard::refusal_of_text(text); !refusal.isEmpty())
            throw ScriptFailure(refusal, script.place(i), int(i) + 1);
        try {
            // On the structure copy the change's transaction is opened here too, so that it
            // stays open when the statement fails for want of rows, as after its success.
            keys.before(keyword);
            const LearnerGuard guard(copy.handle());
            try {
                // Runs to its first row; the rows themselves are not read.
                Cursor cursor = SqlRunner::run(copy.handle(), text);
            } catch (const SqliteError&) {
                if (const QString refusal = guard.refusal(); !refusal.isEmpty())
                    throw ScriptFailure(refusal, script.place(i), int(i) + 1);
                throw;
            }
        } catch (const SqliteError& e) {
            check_limits(copy, e, bounds, script.place(i));
            if (structure_only && may_come_from_missing_rows(sqlite3_extended_errcode(copy.handle()))) {
                log_script.debug(QStringLiteral("Dry run without rows passed over: %1").arg(e.message()));
                continue;
            }
            const qsizetype failed = open_keys.culprit(e).value_or(i);
            throw ScriptFailure(DatabaseManager::error_message(e.code(), e.message()), script.place(failed),
                                int(failed) + 1);
        }
        if (!structure_only)
            open_keys.after(copy.handle(), i);
        keys.after(keyword);
    }
    if (automatic && !structure_only && !sqlite3_get_autocommit(copy.handle())) {
        try {
            SqlRunner::exec(copy.handle(), QStringLiteral("COMMIT"));
        } catch (const SqliteError& e) {
            check_limits(copy, e, bounds, SCRIPT_END_COMMIT);
            const std::optional<qsizetype> culprit = open_keys.culprit(e);
            throw ScriptFailure(DatabaseManager::error_message(e.code(), e.message()),
                                culprit ? script.place(*culprit) : SCRIPT_END_COMMIT, culprit ? int(*culprit) + 1 : 0);
        }
    }
}

// Makes the in-memory copy for the dry run (`fill`, which gives false when nothing needs to
// run) and runs the statements on it, within the bounds; a limit that is reached ends the
// report.
DryRunReport run_within_bounds(const CheckedScript& script, const Aliases& aliases, DryRunCopy kind,
                               const std::function<bool(ScratchConnection&)>& fill, const StopFlag* stop,
                               const Bounds& bounds)
{
    DryRunReport report{script.statements, kind, QString()};
    ScratchConnection copy;
    copy.give_memory_back();
    try {
        open_memory(copy);
        copy.watch_limits(stop, bounds.deadline);
        try {
            if (!fill(copy))
                return report;
            cap_growth(copy.handle(), bounds.limits.memory);
        } catch (const SqliteError& e) {
            if (stop && stop->requested())
                throw_stopped();
            if (copy.out_of_time())
                throw copy_time_up(bounds);
            throw;
        }
        run_on_copy(copy, script, aliases, kind == DryRunCopy::Structure, bounds);
    } catch (const LimitReached& limit) {
        report.stopped = limit.note;
        log_script.debug(QStringLiteral("Dry run stopped: %1").arg(limit.note));
    } catch (const SqliteError& e) {
        throw_dry_run_failure(e, stop);
    }
    return report;
}

// The dry run of statements that passed the checks, on the database that `reader` reads
// (never written): statements that only read are compiled there; otherwise the statements
// run on an in-memory copy, of the whole database (`fill_full`) up to `full_copy_limit`
// bytes and of its structure beyond.
DryRunReport dry_run_on(const CheckedScript& script, const Aliases& aliases, sqlite3* reader,
                        const std::function<void(sqlite3*)>& fill_full, qint64 full_copy_limit,
                        const StopFlag* stop, const Bounds& bounds)
{
    bool full = false;
    try {
        if (only_reads(reader, script, aliases))
            return DryRunReport{script.statements, DryRunCopy::None, QString()};
        full = database_bytes(reader) <= full_copy_limit;
    } catch (const SqliteError& e) {
        throw_dry_run_failure(e, stop);
    }
    return run_within_bounds(
        script, aliases, full ? DryRunCopy::Full : DryRunCopy::Structure,
        [&](ScratchConnection& copy) {
            if (full)
                fill_full(copy.handle());
            else
                copy_structure(reader, copy.handle());
            return true;
        },
        stop, bounds);
}

}  // namespace

DryRunReport dry_run_script_report(const QString& script, ScriptSnapshot snapshot, qint64 full_copy_limit,
                                   const StopFlag* stop, const DryRunLimits& limits)
{
    const Bounds bounds(limits);
    const CheckedScript checked = checked_statements(script);
    if (snapshot.image) {
        // The image is a full copy already.
        if (stop && stop->requested())
            throw_stopped();
        return run_within_bounds(
            checked, snapshot.aliases, DryRunCopy::Full,
            [&](ScratchConnection& copy) {
                load_image(copy.handle(), std::move(snapshot.image));
                return !only_reads(copy.handle(), checked, snapshot.aliases);
            },
            stop, bounds);
    }
    ScratchConnection reader;
    try {
        open_reader(reader, snapshot);
        reader.watch_stop(stop, snapshot.busy_timeout_ms);
    } catch (const SqliteError& e) {
        throw_dry_run_failure(e, stop);
    }
    return dry_run_on(
        checked, snapshot.aliases, reader.handle(),
        [&reader, stop, &bounds](sqlite3* copy) { backup_main(reader.handle(), copy, stop, &bounds); }, full_copy_limit, stop,
        bounds);
}

QStringList dry_run_script(const QString& script, ScriptSnapshot snapshot)
{
    return dry_run_script_report(script, std::move(snapshot)).statements;
}

ScriptSnapshot DatabaseManager::script_snapshot(SnapshotSource source)
{
    _require_open();
    ScriptSnapshot snapshot;
    try {
        snapshot.aliases = view_alias_map();
    } catch (const SqliteError& e) {
        log_script.debug(QStringLiteral("Reading the saved-query views failed: %1").arg(e.message()));
    }
    snapshot.busy_timeout_ms = _busy_timeout_ms;
    if (source == SnapshotSource::File) {
        snapshot.file_is_uri = !_open_uri.isEmpty();
        snapshot.file = snapshot.file_is_uri ? _open_uri : *_path;
        return snapshot;
    }
    try {
        snapshot.image = serialize_main(_db);
    } catch (const SqliteError& e) {
        throw DatabaseError(error_message(e.code(), e.message()));
    }
    return snapshot;
}

std::vector<std::optional<bool>> DatabaseManager::writing_statements(const QStringList& statements)
{
    _require_open();
    std::vector<std::optional<bool>> writes(size_t(statements.size()));
    // The open database's structure without its rows, in which the statements are prepared
    // in order: a statement may use a table that an earlier one of the script makes.
    ScratchConnection scratch;
    try {
        open_memory(scratch);
        copy_structure(_db, scratch.handle());
    } catch (const SqliteError& e) {
        log_script.debug(QStringLiteral("Reading the structure failed: %1").arg(e.message()));
        return writes;
    }
    const std::vector<bool> switches = script_key_switches(statements);
    for (qsizetype i = 0; i < statements.size(); ++i) {
        if (switches[size_t(i)]) {
            writes[size_t(i)] = false;  // read by the run, never prepared (that would apply it)
            continue;
        }
        PreparedStatement prepared;
        if (prepared.prepare(scratch.handle(), resolve_view_aliases(statements[i]).toUtf8()) != SQLITE_OK)
            continue;  // unknown: the caller judges by the words
        writes[size_t(i)] = !prepared.is_read_only();
        // Structure changes are made in the copy, so that later statements see them; rows
        // are never written there.
        const QString keyword = _statement_keyword(statements[i]);
        if (!prepared.is_empty()
            && (keyword == QLatin1String("CREATE") || keyword == QLatin1String("DROP") || keyword == QLatin1String("ALTER")))
            prepared.step();
    }
    return writes;
}

QStringList DatabaseManager::validate_script(const QString& script)
{
    _require_open();
    const Bounds bounds{DryRunLimits()};
    const CheckedScript checked = checked_statements(script);  // refusals before anything is copied
    // The connection itself is the reader: the check sees what it has pending.
    Aliases aliases;
    try {
        aliases = view_alias_map();
    } catch (const SqliteError& e) {
        log_script.debug(QStringLiteral("Reading the saved-query views failed: %1").arg(e.message()));
    }
    return dry_run_on(checked, aliases, _db, [this](sqlite3* copy) { load_image(copy, serialize_main(_db)); },
                      DRY_RUN_FULL_COPY_LIMIT, nullptr, bounds)
        .statements;
}
