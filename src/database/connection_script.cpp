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


}  // namespace

namespace script_detail {

CheckedScript checked_statements(const QString& script)
{
    const QString no_parameters = QStringLiteral("Skript-Modus unterstützt keine Parameter – bitte einzeln ausführen.");
    QStringList statements;
    bool has_parameter = false;
    try {
        statements = split_sql_statements(script, &has_parameter);
    } catch (const ValueError& e) {
        throw DatabaseError(has_parameter ? no_parameters : e.message());
    }
    if (has_parameter)
        throw DatabaseError(no_parameters);
    if (statements.isEmpty())
        throw DatabaseError(QStringLiteral("Das Skript enthält keine ausführbaren SQL-Anweisungen."));
    CheckedScript checked;
    checked.statements = std::move(statements);
    // Keys switched off around the loading of a script (as dumps do) stay on: their check
    // waits for the end of the transaction instead.
    const qsizetype n = checked.statements.size();
    checked.keys_off_first = n >= 2 && is_foreign_keys_switch(checked.statements.first(), false);
    checked.keys_on_last = checked.keys_off_first && n >= 3 && is_foreign_keys_switch(checked.statements.last(), true);
    QStringList gated;
    gated.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        if (!checked.is_key_switch(i))
            gated.append(checked.statements[i]);
    _validate_script_commands(gated);
    checked.lines = statement_lines(script, checked.statements);
    return checked;
}

bool controls_own_transaction(const CheckedScript& script)
{
    for (qsizetype i = 0; i < script.statements.size(); ++i)
        if (!script.is_key_switch(i) && is_transaction_keyword(_statement_keyword(script.statements[i])))
            return true;
    return false;
}

// Before a statement of a script runs: a change opens its transaction here when none is
void defer_foreign_keys(sqlite3* db, const QString& keyword)
{
    if (sqlite3_get_autocommit(db) && is_change_keyword(keyword))
        SqlRunner::exec(db, QStringLiteral("BEGIN"));
    if (!sqlite3_get_autocommit(db))
        SqlRunner::exec(db, QStringLiteral("PRAGMA defer_foreign_keys = ON"));
}

// Which statement left the foreign-key violations that are open in the transaction: the
// one after which they stayed open (none while there are none). A COMMIT that fails on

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
    log.reserve(size_t(statements.size()) + 3);
    QString current = QStringLiteral("Skript");
    QString place;  // of the statement that runs, in front of its failure text
    OpenKeys open_keys;
    bool statement_began = false;
    std::optional<Transaction> automatic;
    try {
        if (!plan.own_control) {
            automatic.emplace(transaction());
            log.push_back(entry(ScriptStatus::Info, AUTO_TRANSACTION, QStringLiteral("BEGIN"), ScriptEntryKind::AutoTransaction));
        }
        for (qsizetype i = 0; i < statements.size(); ++i) {
            const QString& statement = statements[i];
            if (checked.is_key_switch(i)) {
                log.push_back(entry(ScriptStatus::Info, statement,
                                    i == 0 ? QStringLiteral("Fremdschlüssel bleiben an; geprüft wird am Ende der Transaktion")
                                           : QStringLiteral("Fremdschlüssel waren an; nichts zu tun")));
                continue;
            }
            current = statement;
            place = checked.place(i);
            statement_began = false;
            defer_foreign_keys(_db, plan.keywords[size_t(i)]);
            Cursor cursor = run_guarded(_db, resolve_view_aliases(statement), &statement_began);
            if (plan.keywords[size_t(i)] == QLatin1String("ROLLBACK"))
                ++_rollback_epoch;  // ROLLBACK TO undoes schema changes without the hook
            ScriptLogEntry done = done_entry(statement, cursor);
            cursor.close();
            log.push_back(std::move(done));
            open_keys.after(_db, i);
        }
        statement_began = false;
        if (automatic) {
            place = SCRIPT_END_COMMIT;  // the keys of the whole script are checked here
            automatic->commit();
            log.push_back(entry(ScriptStatus::Ok, AUTO_TRANSACTION, QStringLiteral("COMMIT"), ScriptEntryKind::AutoTransaction));
        }
    } catch (const DatabaseError& e) {
        // SQLite's own failures of the statements arrive untranslated; the guard's are German.
        const auto* raw = dynamic_cast<const SqliteError*>(&e);
        QString message = raw ? error_message(raw->code(), raw->message()) : e.message();
        // A COMMIT that fails on open key violations is named by the statement that left them.
        if (const std::optional<qsizetype> culprit = open_keys.culprit(e)) {
            current = statements[*culprit];
            place = checked.place(*culprit);
        }
        // A stop is the learner's, not the statement's: it names no place.
        const bool cancelled = raw && raw->code() == CancelledError::INTERRUPT_CODE;
        log.push_back(entry(ScriptStatus::Error, current, place.isEmpty() || cancelled ? message : placed(place, message)));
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

ScriptPlace split_script_place(const QString& message)
{
    static const QRegularExpression place(QStringLiteral("^(Anweisung (\\d+) \\(Zeile \\d+\\)|%1): ").arg(SCRIPT_END_COMMIT));
    const QRegularExpressionMatch m = place.match(message);
    if (!m.hasMatch())
        return {QString(), 0, message};
    return {m.captured(1), m.captured(2).toInt(), message.mid(m.capturedLength(0))};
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