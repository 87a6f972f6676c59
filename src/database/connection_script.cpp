#include <sqlite3.h>

#include <QRegularExpression>
#include <algorithm>
#include <optional>

#include "database/connection.h"
#include "database/connection_detail.h"
#include "database/connection_safety.h"
#include "common/logging.h"
#include "database/dry_run.h"
#include "database/script_detail.h"
#include "database/sql_lexer.h"
#include "database/sql_vocabulary.h"

using namespace script_detail;

namespace {

const Logger log_script(QStringLiteral("kalvento.database.connection"));

const QString AUTO_TRANSACTION = QStringLiteral("Automatische Transaktion");

ScriptLogEntry entry(ScriptStatus status, const QString& statement, const QString& message,
                     ScriptEntryKind kind = ScriptEntryKind::Statement)
{
    ScriptLogEntry e;
    e.status = status;
    e.kind = kind;
    e.statement = statement;
    e.message = message;
    return e;
}

// A failure text with the place of the statement in front.
QString placed(const QString& place, const QString& message)
{
    return place + QStringLiteral(": ") + message;
}

// The line on which each statement's first word stands: the splitter's pieces are the
// script's text in order, each without the white space around it.
std::vector<int> statement_lines(const QString& script, const QStringList& statements)
{
    std::vector<int> lines;
    lines.reserve(size_t(statements.size()));
    qsizetype pos = 0;
    int line = 1;
    for (const QString& statement : statements) {
        const qsizetype at = script.indexOf(statement, pos);
        const qsizetype word = std::min(script.size(), (at < 0 ? pos : at) + leading_filler_length(statement));
        line += int(QStringView(script).mid(pos, word - pos).count(u'\n'));
        lines.push_back(line);
        pos = word;
    }
    return lines;
}

// First keywords of statements that change no row (the gate lets only reading PRAGMAs pass).
const QStringList READING_KEYWORDS = {QStringLiteral("SELECT"), QStringLiteral("PRAGMA"), QStringLiteral("EXPLAIN")};

bool pragma_flag(sqlite3* db, const QString& pragma)
{
    Cursor cursor = SqlRunner::run(db, pragma);
    const std::optional<Row> row = cursor.fetchone();
    return row && row->size() > 0 && (*row)[0].to_int() != 0;
}

}  // namespace

namespace script_detail {

CheckedScript checked_statements(const QString& script)
{
    const QString no_parameters = QStringLiteral("Skript-Modus unterstützt keine Parameter – bitte einzeln ausführen.");
    const qsizetype nul = script.indexOf(QChar(0));
    QStringList statements;
    bool has_parameter = false;
    try {
        statements = split_sql_statements(script, &has_parameter);
    } catch (const ValueError& e) {
        if (nul >= 0)
            refuse_nul_character(script);
        throw DatabaseError(has_parameter ? no_parameters : e.message());
    }
    if (statements.isEmpty())
        throw DatabaseError(QStringLiteral("Das Skript enthält keine ausführbaren SQL-Anweisungen."));
    CheckedScript checked;
    checked.statements = std::move(statements);
    checked.key_switches = script_key_switches(checked.statements);
    checked.script = script;
    const auto refused_at = [&](qsizetype i, const QString& message) {
        return ScriptFailure(message, checked.place(i), int(i) + 1);
    };
    if (nul >= 0) {
        for (qsizetype i = 0; i < checked.statements.size(); ++i)
            if (checked.statements[i].contains(QChar(0)))
                throw refused_at(i, NUL_CHARACTER_TEXT);
        refuse_nul_character(script);  // in a comment after the last statement
    }
    if (has_parameter) {
        for (qsizetype i = 0; i < checked.statements.size(); ++i)
            if (contains_sql_parameter(checked.statements[i]))
                throw refused_at(i, no_parameters);
        throw DatabaseError(no_parameters);
    }
    // The switches of the keys are read by the run, not run.
    QStringList gated = checked.statements;
    for (qsizetype i = 0; i < gated.size(); ++i)
        if (checked.is_key_switch(i))
            gated[i].clear();
    qsizetype refused = -1;
    try {
        _validate_script_commands(gated, &refused);
    } catch (const DatabaseError& e) {
        if (refused < 0)
            throw;
        throw refused_at(refused, e.message());
    }
    return checked;
}

QString CheckedScript::place(qsizetype i) const
{
    if (_lines.empty())
        _lines = statement_lines(script, statements);
    return script_statement_place(int(i) + 1, _lines[size_t(i)]);
}

bool controls_own_transaction(const CheckedScript& script)
{
    for (qsizetype i = 0; i < script.statements.size(); ++i)
        if (!script.is_key_switch(i) && is_transaction_keyword(_statement_keyword(script.statements[i])))
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// ScriptKeys

ScriptKeys::ScriptKeys(sqlite3* db, const CheckedScript& script, bool enforce, std::function<void()> check)
    : _db(db), _enforce(enforce), _check(std::move(check))
{
    if (!_enforce)
        return;
    // A flag PRAGMA makes SQLite prepare the connection's statements anew: only a change is sent.
    const bool on = pragma_flag(db, QStringLiteral("PRAGMA foreign_keys"));
    if (script.keys_off_first() && on) {
        SqlRunner::exec(db, QStringLiteral("PRAGMA foreign_keys = OFF"));
        _off = true;
    } else if (!script.keys_off_first() && !on) {
        SqlRunner::exec(db, QStringLiteral("PRAGMA foreign_keys = ON"));
    }
}

ScriptKeys::~ScriptKeys()
{
    if (!_off)
        return;
    try {
        _switch_on();
    } catch (const SqliteError& e) {
        log_script.warning(QStringLiteral("Switching the foreign keys on again failed: %1").arg(e.message()));
    }
}

QString ScriptKeys::read_switch(qsizetype i)
{
    if (i == 0)
        return QStringLiteral("Fremdschlüssel aus: keine Prüfung und keine ON-DELETE-/ON-UPDATE-Aktionen; "
                              "Verweise auf fehlende Datensätze werden danach gemeldet");
    if (!_off || _on_waits)
        return QStringLiteral("Fremdschlüssel sind bereits wieder an");
    if (!sqlite3_get_autocommit(_db)) {
        _on_waits = true;  // SQLite ignores the switch inside a transaction
        return QStringLiteral("Fremdschlüssel wieder an nach dem Ende der offenen Transaktion");
    }
    _check_if_due();
    _switch_on();
    return QStringLiteral("Fremdschlüssel wieder an");
}

void ScriptKeys::before(const QString& keyword)
{
    if (sqlite3_get_autocommit(_db)) {
        _deferred = false;  // a transaction ended without after() (a failure passed over)
        if (is_change_keyword(keyword))
            SqlRunner::exec(_db, QStringLiteral("BEGIN"));
    }
    if (_off) {
        // What a transaction did is checked before its COMMIT.
        if (keyword == QLatin1String("COMMIT") || keyword == QLatin1String("END"))
            _check_if_due();
        else if (!READING_KEYWORDS.contains(keyword))
            _unchecked = true;
    } else if (_enforce && !sqlite3_get_autocommit(_db) && !_deferred) {
        SqlRunner::exec(_db, QStringLiteral("PRAGMA defer_foreign_keys = ON"));
        _deferred = true;
    }
}

void ScriptKeys::after(const QString& keyword)
{
    // The transaction ended (a ROLLBACK TO may clear the setting too).
    if (_deferred && (sqlite3_get_autocommit(_db) || keyword == QLatin1String("ROLLBACK")))
        _deferred = false;
    if (_on_waits && sqlite3_get_autocommit(_db)) {
        _check_if_due();
        _switch_on();
    }
}

void ScriptKeys::at_end()
{
    if (_off)
        _check_if_due();
}

void ScriptKeys::_check_if_due()
{
    if (!_unchecked)
        return;
    _unchecked = false;
    if (_check)
        _check();
}

void ScriptKeys::_switch_on()
{
    if (!_off || !sqlite3_get_autocommit(_db))
        return;
    SqlRunner::exec(_db, QStringLiteral("PRAGMA foreign_keys = ON"));
    _off = false;
    _on_waits = false;
}

void OpenKeys::after(sqlite3* db, qsizetype statement)
{
    int current = 0;
    int highest = 0;
    sqlite3_db_status(db, SQLITE_DBSTATUS_DEFERRED_FKS, &current, &highest, 0);
    if (current == 0)
        _since.reset();
    else if (!_since)
        _since = statement;
}

}  // namespace script_detail

namespace {

// What the run of a script needs to know of its statements before the first one runs.
struct ScriptPlan {
    std::vector<QString> keywords;   // each statement's first keyword
    bool own_control = false;        // the script opens and ends transactions itself
    bool changes_structure = false;  // a DROP or ALTER among them
};

ScriptPlan plan_of(const QStringList& statements)
{
    ScriptPlan plan;
    plan.keywords.reserve(size_t(statements.size()));
    for (const QString& statement : statements) {
        const QString& keyword = plan.keywords.emplace_back(_statement_keyword(statement));
        plan.own_control = plan.own_control || is_transaction_keyword(keyword);
        plan.changes_structure
            = plan.changes_structure || keyword == QLatin1String("DROP") || keyword == QLatin1String("ALTER");
    }
    return plan;
}

// Runs one statement of the script (saved-query names already rewritten) under the
// learner's guard; the guard's refusal replaces SQLite's "not authorized".
Cursor run_guarded(sqlite3* db, const QString& text, bool* began_transaction)
{
    if (const QString refusal = LearnerGuard::refusal_of_text(text); !refusal.isEmpty())
        throw DatabaseError(refusal);
    const LearnerGuard guard(db);
    try {
        return SqlRunner::run(db, text, {}, began_transaction);
    } catch (const SqliteError&) {
        if (const QString refusal = guard.refusal(); !refusal.isEmpty())
            throw DatabaseError(refusal);
        throw;
    }
}

// The log entry of a statement that ran: its first result rows (up to the limit), or the
// rows it changed.
ScriptLogEntry done_entry(const QString& statement, Cursor& cursor)
{
    ScriptLogEntry done = entry(ScriptStatus::Ok, statement, QString());
    if (!cursor.columns().isEmpty()) {
        done.columns = cursor.columns();
        while (static_cast<int>(done.rows.size()) <= SCRIPT_RESULT_ROW_LIMIT) {
            std::optional<Row> row = cursor.fetchone();
            if (!row)
                break;
            done.rows.push_back(row->values());
        }
        if (static_cast<int>(done.rows.size()) > SCRIPT_RESULT_ROW_LIMIT) {
            done.rows.resize(SCRIPT_RESULT_ROW_LIMIT);
            done.truncated = true;
        }
        done.message = QStringLiteral("%1 Ergebniszeile(n)").arg(done.rows.size());
        if (done.truncated)
            done.message += QStringLiteral(" angezeigt (auf %1 begrenzt)").arg(SCRIPT_RESULT_ROW_LIMIT);
    } else if (cursor.rowcount() >= 0) {
        done.message = QStringLiteral("%1 Zeile(n) betroffen").arg(cursor.rowcount());
    } else {
        done.message = QStringLiteral("Erfolgreich ausgeführt");
    }
    return done;
}

const QString KEY_CHECK = QStringLiteral("Fremdschlüssel-Prüfung");
// Row ids named per table and parent in the warning; the rest is counted.
constexpr int NAMED_ROWS = 5;

QString quoted_name(const QString& name)
{
    return QStringLiteral("„") + name + QStringLiteral("“");
}

// What a stretch of the script with the keys off left: PRAGMA foreign_key_check as one
// log entry, a German warning that names each table with the parent it misses and its
// rows, or that every reference finds its row. A stop of the check stops the run.
ScriptLogEntry orphans_entry(sqlite3* db)
{
    struct Orphans {
        QString table;
        QString parent;
        qint64 count = 0;
        QStringList rowids;  // the first NAMED_ROWS; none for a table without rowid
    };
    std::vector<Orphans> found;
    qint64 total = 0;
    try {
        Cursor check = SqlRunner::run(db, QStringLiteral("PRAGMA foreign_key_check"));
        while (const std::optional<Row> row = check.fetchone()) {
            const QString table = (*row)[0].to_text();
            const QString parent = (*row)[2].to_text();
            auto it = std::find_if(found.begin(), found.end(),
                                   [&](const Orphans& o) { return o.table == table && o.parent == parent; });
            if (it == found.end())
                it = found.insert(found.end(), Orphans{table, parent, 0, {}});
            ++it->count;
            ++total;
            if (!(*row)[1].is_null() && it->rowids.size() < NAMED_ROWS)
                it->rowids << (*row)[1].to_text();
        }
    } catch (const SqliteError& e) {
        if (e.code() == CancelledError::INTERRUPT_CODE)
            throw;
        return entry(ScriptStatus::Info, KEY_CHECK,
                     QStringLiteral("Warnung: Die Fremdschlüssel ließen sich nicht prüfen: ")
                         + DatabaseManager::error_message(e.code(), e.message()),
                     ScriptEntryKind::KeyCheck);
    }
    if (total == 0)
        return entry(ScriptStatus::Info, KEY_CHECK, QStringLiteral("Fremdschlüssel geprüft: Jeder Verweis findet seinen Datensatz."),
                     ScriptEntryKind::KeyCheck);
    std::sort(found.begin(), found.end(), [](const Orphans& a, const Orphans& b) {
        return std::pair(a.table, a.parent) < std::pair(b.table, b.parent);
    });
    QStringList parts;
    for (const Orphans& o : found) {
        QString part = quoted_name(o.table) + QStringLiteral(" → ") + quoted_name(o.parent) + QStringLiteral(": ");
        if (!o.rowids.isEmpty() && o.count == o.rowids.size())
            part += QStringLiteral("rowid ") + o.rowids.join(QStringLiteral(", "));
        else
            part += QStringLiteral("%1 %2").arg(o.count).arg(o.count == 1 ? QStringLiteral("Zeile") : QStringLiteral("Zeilen"))
                    + (o.rowids.isEmpty() ? QString() : QStringLiteral(" (rowid %1, …)").arg(o.rowids.join(QStringLiteral(", "))));
        parts << part;
    }
    const QString head = total == 1 ? QStringLiteral("Warnung: 1 Verweis auf einen fehlenden Datensatz")
                                    : QStringLiteral("Warnung: %1 Verweise auf fehlende Datensätze").arg(total);
    return entry(ScriptStatus::Info, KEY_CHECK,
                 head + QStringLiteral(" – ") + parts.join(QStringLiteral("; "))
                     + QStringLiteral(". Die Fremdschlüssel waren ausgeschaltet; die Zeilen bleiben, wie sie sind."),
                 ScriptEntryKind::KeyCheck);
}

// Undoes what a failed script left pending (its automatic transaction, or one it opened
// itself); gives whether a transaction was rolled back, also by the runner for the
// failing statement (`statement_began`) or by the guard after a failed COMMIT.
bool roll_back_failed_script(DatabaseManager& db, std::optional<Transaction>& automatic, bool statement_began)
{
    bool rolled_back = statement_began;  // the runner undid the transaction it opened
    if (automatic && automatic->is_active()) {
        try {
            automatic->rollback();
        } catch (const DatabaseError& inner) {
            log_script.debug(QStringLiteral("Rollback after a script error failed: %1").arg(inner.message()));
        }
        rolled_back = true;
    } else if (automatic) {
        rolled_back = true;  // a failed COMMIT is undone by the guard
    } else if (!sqlite3_get_autocommit(db.raw_connection())) {
        try {
            db.rollback();
        } catch (const SqliteError& inner) {
            log_script.debug(QStringLiteral("Rollback after a script error failed: %1").arg(inner.message()));
        }
        rolled_back = true;
    }
    return rolled_back;
}

}  // namespace

std::vector<ScriptLogEntry> DatabaseManager::run_script(const QString& script)
{
    _require_open();
    const CheckedScript checked = checked_statements(script);
    const QStringList& statements = checked.statements;
    if (!sqlite3_get_autocommit(_db))
        throw DatabaseError(QStringLiteral(
            "Es ist noch eine Transaktion offen: Bitte die ausstehenden Änderungen zuerst speichern oder "
            "verwerfen und das Skript dann erneut ausführen."));

    const ScriptPlan plan = plan_of(statements);
    // A live statement would make DROP and ALTER fail with "database table is locked".
    if (plan.changes_structure)
        close_cursors();

    std::vector<ScriptLogEntry> log;
    log.reserve(size_t(statements.size()) + 4);
    QString current = QStringLiteral("Skript");
    // The statement that runs, whose place goes in front of its failure text; -1 for none,
    // END_COMMIT for the automatic COMMIT.
    constexpr qsizetype NO_PLACE = -1;
    constexpr qsizetype END_COMMIT = -2;
    qsizetype at = NO_PLACE;
    OpenKeys open_keys;
    bool statement_began = false;
    std::optional<ScriptKeys> keys;  // ends after the transaction: the keys come back on after it
    std::optional<Transaction> automatic;
    try {
        keys.emplace(_db, checked, true, [this, &log] { log.push_back(orphans_entry(_db)); });
        if (!plan.own_control) {
            automatic.emplace(transaction());
            log.push_back(entry(ScriptStatus::Info, AUTO_TRANSACTION, QStringLiteral("BEGIN"), ScriptEntryKind::AutoTransaction));
        }
        for (qsizetype i = 0; i < statements.size(); ++i) {
            const QString& statement = statements[i];
            if (checked.is_key_switch(i)) {
                log.push_back(entry(ScriptStatus::Info, statement, keys->read_switch(i)));
                continue;
            }
            current = statement;
            at = i;
            statement_began = false;
            keys->before(plan.keywords[size_t(i)]);
            Cursor cursor = run_guarded(_db, resolve_view_aliases(statement), &statement_began);
            if (plan.keywords[size_t(i)] == QLatin1String("ROLLBACK"))
                ++_rollback_epoch;  // ROLLBACK TO undoes schema changes without the hook
            ScriptLogEntry done = done_entry(statement, cursor);
            cursor.close();
            log.push_back(std::move(done));
            open_keys.after(_db, i);
            keys->after(plan.keywords[size_t(i)]);
        }
        statement_began = false;
        keys->at_end();
        if (automatic) {
            at = END_COMMIT;  // the keys of the whole script are checked here
            automatic->commit();
            log.push_back(entry(ScriptStatus::Ok, AUTO_TRANSACTION, QStringLiteral("COMMIT"), ScriptEntryKind::AutoTransaction));
        }
    } catch (const DatabaseError& e) {
        // SQLite's own failures of the statements arrive untranslated; the guard's are German.
        const auto* raw = dynamic_cast<const SqliteError*>(&e);
        const QString message = raw ? error_message(raw->code(), raw->message()) : e.message();
        // A COMMIT that fails on open key violations is named by the statement that left them.
        if (const std::optional<qsizetype> culprit = open_keys.culprit(e)) {
            current = statements[*culprit];
            at = *culprit;
        }
        // A stop is the learner's, not the statement's: it names no place.
        const bool cancelled = raw && raw->code() == CancelledError::INTERRUPT_CODE;
        log.push_back(entry(ScriptStatus::Error, current,
                            cancelled || at == NO_PLACE
                                ? message
                                : placed(at == END_COMMIT ? SCRIPT_END_COMMIT : checked.place(at), message)));
        if (roll_back_failed_script(*this, automatic, statement_began))
            log.push_back(entry(ScriptStatus::Rollback, QStringLiteral("Transaktion"),
                                QStringLiteral("ROLLBACK nach Fehler"), ScriptEntryKind::Rollback));
        if (cancelled)
            throw CancelledError(message, log);
        throw DatabaseError(message, log);
    }

    if (plan.own_control && !sqlite3_get_autocommit(_db)) {
        try {
            rollback();
        } catch (const SqliteError& inner) {
            log_script.debug(QStringLiteral("Rollback at the end of a script failed: %1").arg(inner.message()));
        }
        log.push_back(entry(ScriptStatus::Error, QStringLiteral("Transaktionskontrolle"),
                            QStringLiteral("Offene Transaktion am Skriptende – ROLLBACK ausgeführt"),
                            ScriptEntryKind::TransactionControl));
        throw DatabaseError(QStringLiteral("Das Skript hat eine Transaktion geöffnet, aber nicht abgeschlossen."),
                            log);
    }
    return log;
}

QString script_statement_place(int number, int line)
{
    return QStringLiteral("Anweisung %1 (Zeile %2)").arg(number).arg(line);
}

QString script_statement_place(const QString& script, const QStringList& statements, qsizetype index)
{
    return script_statement_place(int(index) + 1, statement_lines(script, statements.mid(0, index + 1)).back());
}

ScriptPlace split_script_place(const QString& message)
{
    static const QRegularExpression place(QStringLiteral("^(Anweisung (\\d+) \\(Zeile \\d+\\)|%1): ").arg(SCRIPT_END_COMMIT));
    const QRegularExpressionMatch m = place.match(message);
    if (!m.hasMatch())
        return {QString(), 0, message};
    return {m.captured(1), m.captured(2).toInt(), message.mid(m.capturedLength(0))};
}

std::vector<bool> script_key_switches(const QStringList& statements)
{
    std::vector<bool> switches(size_t(statements.size()), false);
    if (statements.size() < 2 || !is_foreign_keys_switch(statements.first(), false))
        return switches;
    switches[0] = true;
    for (qsizetype i = 1; i < statements.size(); ++i)
        switches[size_t(i)] = is_foreign_keys_switch(statements[i], true);
    return switches;
}

bool is_foreign_keys_switch(const QString& statement, bool on)
{
    using namespace sql_lexer;
    const QStringView text(statement);
    std::vector<Token> code;
    Lexer lexer(text);
    Token t;
    while (lexer.next(t)) {
        if (t.kind == Kind::Whitespace || t.kind == Kind::LineComment || t.kind == Kind::BlockComment)
            continue;
        if (code.size() == 9)
            return false;
        code.push_back(t);
    }
    if (!code.empty() && code.back().kind == Kind::Semicolon)
        code.pop_back();
    size_t i = 0;
    const auto word = [&](const char* w) {
        return i < code.size() && code[i].kind == Kind::Word && ascii_equals_ci(code[i].text(text).toString(), QLatin1String(w));
    };
    const auto op = [&](char16_t c) {
        return i < code.size() && code[i].kind == Kind::Operator && code[i].length == 1 && text[code[i].start] == c;
    };
    if (!word("PRAGMA"))
        return false;
    ++i;
    if (word("main")) {
        ++i;
        if (!op(u'.'))
            return false;
        ++i;
    }
    if (!word("foreign_keys"))
        return false;
    ++i;
    const bool parenthesis = op(u'(');
    if (!parenthesis && !op(u'='))
        return false;
    ++i;
    if (i >= code.size())
        return false;
    QString value = code[i].text(text).toString();
    if (code[i].kind == Kind::String)
        value = value.mid(1, value.size() - 2);
    else if (code[i].kind != Kind::Word && code[i].kind != Kind::Number)
        return false;
    ++i;
    if (parenthesis) {
        if (!op(u')'))
            return false;
        ++i;
    }
    if (i != code.size())
        return false;
    static const QStringList on_words = {QStringLiteral("on"), QStringLiteral("true"), QStringLiteral("yes"),
                                         QStringLiteral("1")};
    static const QStringList off_words = {QStringLiteral("off"), QStringLiteral("false"), QStringLiteral("no"),
                                          QStringLiteral("0")};
    return (on ? on_words : off_words).contains(ascii_lower(value));
}