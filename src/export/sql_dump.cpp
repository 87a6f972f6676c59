// SQL dumps of a whole database or of one table, as text or streamed into a file.
#include "export/export_writers.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <functional>

#include "database/progress.h"
#include "database/sql_lexer.h"
#include "database/sql_utils.h"
#include "export/export_writers_detail.h"

using namespace export_detail;
using namespace export_internal;

namespace {

// Lines joined by "\n", into a text or streamed into a file.
class DumpOut {
public:
    explicit DumpOut(QString* text) : _text(text), _pulse(ProgressCallback()) {}
    DumpOut(BufferedSaveFile* file, const ProgressCallback& progress) : _file(file), _pulse(progress) {}

    void line(QStringView s)
    {
        if (_text) {
            if (!_first) *_text += QLatin1Char('\n');
            *_text += s;
        } else {
            std::string& out = _file->buffer();
            if (!_first) out += '\n';
            append_utf8(out, s);
            _file->maybe_flush();
        }
        _first = false;
        _pulse.tick();
    }
    // A comment that carries a name or path: every line of it begins with "--".
    void comment(const QString& first_prefix, const QString& next_prefix, const QString& text,
                 const QString& suffix = QString())
    {
        static thread_local const QRegularExpression breaks(QStringLiteral("\r\n|[\n\r\v\f\x1c\x1d\x1e\x85\u2028\u2029]"));
        const QStringList parts = text.split(breaks);
        for (qsizetype i = 0; i < parts.size(); ++i)
            line((i == 0 ? first_prefix : next_prefix) + parts[i] + (i + 1 == parts.size() ? suffix : QString()));
    }

private:
    QString* _text = nullptr;
    BufferedSaveFile* _file = nullptr;
    ProgressPulse _pulse;
    bool _first = true;
};

QString rule(int n, QChar c) { return QString(n, c); }

// The stored CREATE text as one statement: white space and semicolons at its end removed,
// one ";" added, on a line of its own after a closing "--" comment, which would swallow it.
// A block comment left open at the end (SQLite reads such a text from a crafted file) is
// closed, or the values after it would be read as SQL.
QString statement_text(const QString& sql)
{
    qsizetype end = 0;
    sql_lexer::Token last;
    sql_lexer::Lexer lexer(sql);
    sql_lexer::Token t;
    while (lexer.next(t)) {
        if (t.kind == sql_lexer::Kind::Whitespace || t.kind == sql_lexer::Kind::Semicolon) continue;
        end = t.end();
        last = t;
    }
    QString text = sql.left(end);
    if (last.kind == sql_lexer::Kind::LineComment)
        text += u'\n';
    else if (last.kind == sql_lexer::Kind::BlockComment && !last.terminated)
        text += QStringLiteral("*/");
    return text + u';';
}

QString local_now() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// The rows of a table as INSERT lines; `heading` (if any) stands before the first of them.
void dump_rows(DumpOut& out, DatabaseManager& db, const QString& table, const std::function<void()>& heading = {})
{
    const QStringList names = export_columns(db, table, true);
    const QString list = select_list(names);
    const QString prefix = QStringLiteral("INSERT INTO %1 (%2) VALUES (").arg(quote_identifier(table), list);
    Cursor c = db.execute_internal(QStringLiteral("SELECT %1 FROM %2").arg(list, quote_identifier(table)));
    QString line;
    bool first = true;
    while (std::optional<Row> r = c.fetchone()) {
        if (first && heading) heading();
        first = false;
        line = prefix;
        for (int i = 0; i < r->size(); ++i) {
            if (i) line += QStringLiteral(", ");
            line += _sql_literal((*r)[i]);
        }
        line += QStringLiteral(");");
        out.line(line);
    }
}

bool has_autoincrement(const QString& create_sql)
{
    sql_lexer::Lexer lexer(create_sql);
    sql_lexer::Token t;
    while (lexer.next(t))
        if (t.kind == sql_lexer::Kind::Word && ascii_equals_ci(t.text(create_sql).toString(), QStringLiteral("AUTOINCREMENT")))
            return true;
    return false;
}

// The AUTOINCREMENT counters of the tables (name, CREATE text) as SQLite keeps them in
// sqlite_sequence: a replay that left them at the highest id written would hand out the
// ids of deleted rows again. Tables without AUTOINCREMENT have none (a crafted row for one
// would need a sqlite_sequence that the replay does not make).
std::vector<std::pair<QString, SqlValue>> counters(DatabaseManager& db, const std::vector<std::pair<QString, QString>>& tables)
{
    std::vector<std::pair<QString, SqlValue>> out;
    if (!db.fetch_one_internal(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='sqlite_sequence'")))
        return out;
    for (const auto& [name, sql] : tables) {
        if (!has_autoincrement(sql)) continue;
        const std::optional<Row> seq =
            db.fetch_one_internal(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?1"), {SqlValue(name)});
        if (seq) out.emplace_back(name, (*seq)[0]);
    }
    return out;
}

// The lines that put a table's counter back after its rows were replayed (they leave it at
// the highest id written, or without a row), in a form that both the sqlite3 shell and
// the program's script run accept.
void counter_lines(DumpOut& out, const QString& table, const SqlValue& seq)
{
    const QString name = _sql_literal(SqlValue(table));
    out.line(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = %1;").arg(name));
    out.line(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (%1, %2);").arg(name, _sql_literal(seq)));
}

// Names of the shadow tables in which virtual tables keep their data: the CREATE of the
// virtual table makes them anew on replay.
QSet<QString> shadow_tables(DatabaseManager& db)
{
    QSet<QString> names;
    try {
        Cursor c = db.execute_internal(QStringLiteral("SELECT name FROM pragma_table_list WHERE schema = 'main' "
                                                      "AND type = 'shadow'"));
        while (std::optional<Row> r = c.fetchone()) names.insert((*r)[0].to_text());
    } catch (const DatabaseError& e) {
        // Without PRAGMA table_list (SQLite before 3.37) every table counts as one of its own.
        Q_UNUSED(e);
    }
    return names;
}

std::vector<std::pair<QString, QString>> named_sql(DatabaseManager& db, const QString& query)
{
    std::vector<std::pair<QString, QString>> out;
    Cursor c = db.execute_internal(query);
    while (std::optional<Row> r = c.fetchone()) out.emplace_back((*r)[0].to_text(), (*r)[1].to_text());
    return out;
}

// The learner's indexes and triggers as the catalog stores them, in the catalog's order
// (the order in which triggers on one event fire), after the tables, their rows and the
// views they need. Left out: the program's own objects and those on them, shadow tables'
// indexes and the indexes SQLite makes for a key or UNIQUE constraint (no CREATE text).
void dump_indexes_and_triggers(DumpOut& out, DatabaseManager& db, const QSet<QString>& shadows)
{
    struct Section {
        const char* type;
        QString heading;
        QString first_prefix;
        QString next_prefix;
    };
    const Section sections[] = {
        {"index", QStringLiteral("-- ── Indizes ") + rule(48, u'─'), QStringLiteral("-- Index: "),
         QStringLiteral("--        ")},
        {"trigger", QStringLiteral("-- ── Trigger ") + rule(48, u'─'), QStringLiteral("-- Trigger: "),
         QStringLiteral("--          ")},
    };
    for (const Section& section : sections) {
        std::vector<std::pair<QString, QString>> objects;
        Cursor c = db.execute_internal(QStringLiteral("SELECT name, tbl_name, sql FROM sqlite_master WHERE type = ?1 "
                                                      "AND sql IS NOT NULL ORDER BY rowid"),
                                       {SqlValue(QString::fromLatin1(section.type))});
        while (std::optional<Row> r = c.fetchone()) {
            const QString name = (*r)[0].to_text();
            const QString table = (*r)[1].to_text();
            if (is_internal_object(name) || is_internal_object(table) || shadows.contains(table)) continue;
            objects.emplace_back(name, (*r)[2].to_text());
        }
        c.close();
        if (objects.empty()) continue;
        out.line(section.heading);
        out.line(u"");
        for (const auto& [name, sql] : objects) {
            out.comment(section.first_prefix, section.next_prefix, name);
            out.line(statement_text(sql));
            out.line(u"");
        }
    }
}

// The tables by name, each moved behind the tables its foreign keys refer to (where keys
// form a cycle, by name). Every table is made before the first row is written (no order
// of tables whose keys form a cycle would serve otherwise); the rows follow in this order,
// parents first, so that a replay that checks keys at once loads a database without a cycle.
std::vector<std::pair<QString, QString>> in_key_order(DatabaseManager& db, std::vector<std::pair<QString, QString>> tables)
{
    std::vector<QSet<QString>> parents(tables.size());
    QSet<QString> pending;
    for (size_t i = 0; i < tables.size(); ++i) pending.insert(ascii_lower(tables[i].first));
    for (size_t i = 0; i < tables.size(); ++i) {
        Cursor c = db.execute_internal(QStringLiteral("SELECT DISTINCT \"table\" FROM pragma_foreign_key_list(?1)"),
                                       {SqlValue(tables[i].first)});
        while (std::optional<Row> r = c.fetchone()) {
            const QString parent = ascii_lower((*r)[0].to_text());  // as REFERENCES names it
            if (parent != ascii_lower(tables[i].first) && pending.contains(parent)) parents[i].insert(parent);
        }
    }
    std::vector<std::pair<QString, QString>> ordered;
    ordered.reserve(tables.size());
    std::vector<bool> done(tables.size(), false);
    while (ordered.size() < tables.size()) {
        size_t next = tables.size();
        for (size_t i = 0; i < tables.size() && next == tables.size(); ++i) {
            if (done[i]) continue;
            bool ready = true;
            for (const QString& parent : parents[i]) ready = ready && !pending.contains(parent);
            if (ready) next = i;
        }
        if (next == tables.size())  // a cycle: the first by name
            next = size_t(std::find(done.begin(), done.end(), false) - done.begin());
        done[next] = true;
        pending.remove(ascii_lower(tables[next].first));
        ordered.push_back(std::move(tables[next]));
    }
    return ordered;
}

// What the program keeps beside the tables, which a dump leaves out: the header names it.
const char* const NOT_IN_DUMP[] = {
    "--   Anzeigeformate aus der Entwurfsansicht („Anzeige runden auf“, „Anzeige-Symbol“)",
    "--   und die Anzeigefelder von Fremdschlüsseln,",
    "--   gespeicherte Importvorgaben,",
};
const char* const NOT_IN_ANY_DUMP[] = {
    "--   Statistiken von ANALYZE und Einstellungen der Datei (PRAGMA, z. B. user_version),",
    "--   die internen Zeilennummern (rowid) von Tabellen ohne INTEGER PRIMARY KEY:",
    "--   Sie werden beim Einlesen neu durchgezählt.",
};

// The header's list of what the file does not hold; `queries`: the saved queries stand in
// it as comments.
void not_included(DumpOut& out, bool whole, bool queries)
{
    out.line(u"-- Nicht in dieser Datei (fehlt nach dem Einlesen):");
    if (!whole) out.line(u"--   Indizes und Trigger der Tabelle,");
    for (const char* line : NOT_IN_DUMP) out.line(QString::fromUtf8(line));
    if (whole)
        out.line(queries ? u"--   gespeicherte Abfragen (am Ende nur als Kommentar) und ihre Ansichten,"
                         : u"--   gespeicherte Abfragen und ihre Ansichten,");
    for (const char* line : NOT_IN_ANY_DUMP) out.line(QString::fromUtf8(line));
}

std::vector<std::pair<QString, QString>> saved_queries(DatabaseManager& db)
{
    std::vector<std::pair<QString, QString>> queries;
    try {
        const QString table = INTERNAL_TABLE_PREFIX + QStringLiteral("queries");
        const bool present =
            db.fetch_one_internal(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1"), {table})
                .has_value();
        if (present)
            queries = named_sql(db, QStringLiteral("SELECT name, sql FROM %1 ORDER BY name").arg(quote_identifier(table)));
    } catch (const DatabaseError&) {
        queries.clear();  // an unreadable query table leaves the section out
    }
    return queries;
}

void dump_database(DumpOut& out, DatabaseManager& db, bool include_data, bool include_queries, bool include_views)
{
    const QString bar = QStringLiteral("-- ") + rule(60, u'=');
    const QString sqlite_version = db.fetch_one_internal(QStringLiteral("SELECT sqlite_version()")).value()[0].to_text();

    out.line(bar);
    out.line(u"-- Kalvento SQL-Export");
    out.line(QStringLiteral("-- Erstellt: ") + local_now());
    out.line(QStringLiteral("-- SQLite-Version: ") + sqlite_version);
    out.comment(QStringLiteral("-- Datei: "), QStringLiteral("--        "), db.filepath());
    const std::vector<std::pair<QString, QString>> queries =
        include_queries ? saved_queries(db) : std::vector<std::pair<QString, QString>>();
    not_included(out, true, !queries.empty());
    out.line(bar);
    out.line(u"");
    out.line(u"PRAGMA foreign_keys = OFF;");
    out.line(u"BEGIN TRANSACTION;");
    out.line(u"");

    const QString line_rule = rule(38, u'─');
    const QSet<QString> shadows = shadow_tables(db);
    std::vector<std::pair<QString, QString>> tables;
    for (auto& table : named_sql(db, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type='table' ORDER BY name")))
        if (!is_internal_object(table.first) && !shadows.contains(table.first)) tables.push_back(std::move(table));
    tables = in_key_order(db, std::move(tables));
    for (const auto& [name, sql] : tables) {
        out.comment(QStringLiteral("-- ── Tabelle: "), QStringLiteral("--            "), name,
                    QStringLiteral(" ") + line_rule);
        out.line(statement_text(sql));
        out.line(u"");
    }

    if (include_data) {
        for (const auto& [name, sql] : tables) {
            bool any = false;
            dump_rows(out, db, name, [&, table = name] {
                out.comment(QStringLiteral("-- ── Daten: "), QStringLiteral("--          "), table,
                            QStringLiteral(" ") + line_rule);
                any = true;
            });
            if (any) out.line(u"");
        }
        const std::vector<std::pair<QString, SqlValue>> sequence = counters(db, tables);
        if (!sequence.empty()) {
            out.line(QStringLiteral("-- ── AUTOINCREMENT-Zähler ") + rule(36, u'─'));
            out.line(u"-- Neue Zeilen bekommen so nicht die Nummern gelöschter Zeilen.");
            for (const auto& [name, seq] : sequence) counter_lines(out, name, seq);
            out.line(u"");
        }
    }

    if (include_views) {
        std::vector<std::pair<QString, QString>> views;
        for (auto& v : named_sql(db, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type='view' ORDER BY name")))
            if (!is_internal_object(v.first)) views.push_back(std::move(v));
        if (!views.empty()) {
            out.line(QStringLiteral("-- ── Views ") + rule(50, u'─'));
            out.line(u"");
            for (const auto& [name, sql] : views) {
                out.comment(QStringLiteral("-- View: "), QStringLiteral("--       "), name);
                out.line(statement_text(sql));
                out.line(u"");
            }
        }
    }

    dump_indexes_and_triggers(out, db, shadows);

    if (!queries.empty()) {
        out.line(QStringLiteral("-- ── Gespeicherte Abfragen (Kalvento-intern) ") + rule(16, u'─'));
        out.line(u"-- Diese Abfragen sind in Kalvento als Objekte gespeichert.");
        out.line(u"-- Ihr SQL wird aus Sicherheitsgründen nur auskommentiert.");
        out.line(u"");
        for (const auto& [name, sql] : queries) {
            out.comment(QStringLiteral("-- Abfrage: "), QStringLiteral("--           "), name);
            out.comment(QStringLiteral("-- SQL: "), QStringLiteral("-- SQL: "), sql);
            out.line(u"");
        }
    }

    out.line(u"COMMIT;");
    out.line(u"PRAGMA foreign_keys = ON;");
}

void dump_table(DumpOut& out, DatabaseManager& db, const QString& table, bool include_data)
{
    const std::optional<Row> found =
        db.fetch_one_internal(QStringLiteral("SELECT sql FROM sqlite_master WHERE type='table' AND name=?1"), {table});
    if (!found) throw ValueError(QStringLiteral("Tabelle nicht gefunden: ") + table);
    const QString bar = QStringLiteral("-- ") + rule(60, u'=');
    out.line(bar);
    out.line(u"-- Kalvento Tabellen-Export");
    out.comment(QStringLiteral("-- Tabelle: "), QStringLiteral("--          "), table);
    out.line(QStringLiteral("-- Erstellt: ") + local_now());
    not_included(out, false, false);
    out.line(bar);
    out.line(u"");
    out.line(u"PRAGMA foreign_keys = OFF;");
    out.line(u"BEGIN TRANSACTION;");
    out.line(u"");
    const QString create = (*found)[0].to_text();
    out.line(statement_text(create));
    if (include_data) {
        dump_rows(out, db, table);
        for (const auto& [name, seq] : counters(db, {{table, create}})) counter_lines(out, name, seq);
    }
    out.line(u"");
    out.line(u"COMMIT;");
    out.line(u"PRAGMA foreign_keys = ON;");
}

}  // namespace

QString generate_sql_dump(DatabaseManager& db, bool include_data, bool include_queries, bool include_views)
{
    QString text;
    DumpOut out(&text);
    reading_in_german([&] { dump_database(out, db, include_data, include_queries, include_views); });
    return text;
}

void write_sql_dump(DatabaseManager& db, const QString& path, bool include_data, bool include_queries,
                    bool include_views, const ProgressCallback& progress)
{
    BufferedSaveFile file(path);
    DumpOut out(&file, progress);
    reading_in_german([&] { dump_database(out, db, include_data, include_queries, include_views); });
    file.commit();
}

QString generate_table_sql_dump(DatabaseManager& db, const QString& table, bool include_data)
{
    QString text;
    DumpOut out(&text);
    reading_in_german([&] { dump_table(out, db, table, include_data); });
    return text;
}

void write_table_sql_dump(DatabaseManager& db, const QString& table, const QString& path, bool include_data,
                          const ProgressCallback& progress)
{
    BufferedSaveFile file(path);
    DumpOut out(&file, progress);
    reading_in_german([&] { dump_table(out, db, table, include_data); });
    file.commit();
}
