#include "database/metadata_store.h"

#include <algorithm>
#include <sqlite3.h>

#include "database/connection.h"
#include "database/connection_detail.h"
#include "database/connection_safety.h"
#include "database/sql_lexer.h"
#include "common/logging.h"
#include "common/text_cut.h"

using connection_detail::prepare_failure;

namespace {

const Logger log_metadata(QStringLiteral("kalvento.database.connection"));

// The records of a listing of the program's own tables, one made by `make` from each row; a
// SQLite failure (an older or a damaged file) is logged and gives none.
template <typename Record, typename Make>
std::vector<Record> read_listing(sqlite3* db, const QString& sql, const char* what, Make make)
{
    std::vector<Record> records;
    try {
        Cursor cursor = SqlRunner::run(db, sql);
        while (std::optional<Row> row = cursor.fetchone())
            records.push_back(make(*row));
    } catch (const SqliteError& e) {
        log_metadata.debug(QStringLiteral("%1 not read: %2").arg(QLatin1String(what), e.message()));
        return {};
    }
    return records;
}

void commit_pending(sqlite3* db)
{
    if (!sqlite3_get_autocommit(db))
        SqlRunner::exec(db, QStringLiteral("COMMIT"));
}

// Position just after the first whole word AS of a view's text, outside literals,
// quoted names and comments; -1 when there is none.
qsizetype after_as_keyword(const QString& text)
{
    sql_lexer::Lexer lexer(text);
    sql_lexer::Token t;
    while (lexer.next(t)) {
        if (t.kind == sql_lexer::Kind::Word && t.length == 2 && ascii_equals_ci(text.mid(t.start, 2), QStringLiteral("AS")))
            return t.end();
    }
    return -1;
}

std::optional<QString> stored_view_text(sqlite3* db, const QString& view)
{
    Cursor cursor = SqlRunner::run(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE type='view' AND name=?"),
                                   {view});
    const std::optional<Row> row = cursor.fetchone();
    if (!row)
        return std::nullopt;
    return (*row)[0].to_text();
}

// The tokens of a text that carry meaning: no blanks, comments or semicolons.
std::vector<sql_lexer::Token> significant_tokens(const QString& text)
{
    std::vector<sql_lexer::Token> tokens;
    sql_lexer::Lexer lexer(text);
    sql_lexer::Token t;
    while (lexer.next(t)) {
        if (t.kind != sql_lexer::Kind::Whitespace && t.kind != sql_lexer::Kind::LineComment &&
            t.kind != sql_lexer::Kind::BlockComment && t.kind != sql_lexer::Kind::Semicolon)
            tokens.push_back(t);
    }
    return tokens;
}

// The text after a view's AS.
QString view_body(const QString& view_text)
{
    const qsizetype start = after_as_keyword(view_text);
    return start < 0 ? QString() : view_text.mid(start);
}

// `sql` with the names that SQLite's rename changed from `before` to `after` (a view's body
// before and after ALTER TABLE … RENAME) changed alike, keeping its layout and comments.
// The view's body is the query's text with saved-query names in their view form, token
// for token; none when the texts do not line up so.
std::optional<QString> follow_rewrite(const QString& sql, const QString& before, const QString& after)
{
    const std::vector<sql_lexer::Token> own = significant_tokens(sql);
    const std::vector<sql_lexer::Token> old_tokens = significant_tokens(before);
    const std::vector<sql_lexer::Token> new_tokens = significant_tokens(after);
    if (own.size() != old_tokens.size() || old_tokens.size() != new_tokens.size())
        return std::nullopt;
    QString out = sql;
    for (size_t i = own.size(); i-- > 0;) {
        const QStringView was = old_tokens[i].text(before);
        const QStringView now = new_tokens[i].text(after);
        if (was == now)
            continue;
        if (own[i].text(sql) != was)
            return std::nullopt;
        out.replace(own[i].start, own[i].length, now.toString());
    }
    return out;
}

// How a message names a view: a saved query's view by the query's name.
QString view_title(const QString& view)
{
    if (view.startsWith(INTERNAL_VIEW_PREFIX))
        return QStringLiteral("die gespeicherte Abfrage „") + view.mid(INTERNAL_VIEW_PREFIX.size()) + QStringLiteral("“");
    return QStringLiteral("die Ansicht „") + view + QStringLiteral("“");
}

// The views that compile now (saved queries' views among them), except `replaced`.
QStringList compiling_views(sqlite3* db, const QString& replaced)
{
    QStringList views;
    for (const Row& r :
         SqlRunner::run(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'view' ORDER BY rowid")).fetchall()) {
        const QString view = r[0].to_text();
        if (!ascii_equals_ci(view, replaced) &&
            !prepare_failure(db, QStringLiteral("SELECT * FROM ") + quote_identifier(view)))
            views << view;
    }
    return views;
}

// After `replaced` got a new definition: a DatabaseError naming every one of `readers`
// (views that compiled before) that no longer compiles; none when all still do.
std::optional<DatabaseError> broken_readers(sqlite3* db, const QString& replaced, const QStringList& readers)
{
    // A new definition that fails on its own (one that reads itself, say) breaks its
    // readers too: that refusal is the caller's, which judges the view itself.
    if (readers.isEmpty() || (stored_view_text(db, replaced) &&
                              prepare_failure(db, QStringLiteral("SELECT * FROM ") + quote_identifier(replaced))))
        return std::nullopt;
    QStringList broken;
    QString first_failure;
    for (const QString& view : readers) {
        if (const std::optional<QString> failure =
                prepare_failure(db, QStringLiteral("SELECT * FROM ") + quote_identifier(view))) {
            broken << view_title(view);
            if (first_failure.isEmpty())
                first_failure = *failure;
        }
    }
    if (broken.isEmpty())
        return std::nullopt;
    QString title = view_title(replaced);
    title[0] = title[0].toUpper();
    return DatabaseError(
        QStringLiteral("%1 wurde nicht ersetzt: %2 %3 daraus und %4 mit der neuen Fassung nicht mehr.\n"
                       "Bitte zuerst %5 anpassen, oder die neue Fassung so wählen, dass sie weiter %6.\n"
                       "(Original: %7)")
            .arg(title, broken.join(QStringLiteral(", ")),
                 broken.size() == 1 ? QStringLiteral("liest") : QStringLiteral("lesen"),
                 broken.size() == 1 ? QStringLiteral("funktioniert") : QStringLiteral("funktionieren"),
                 broken.size() == 1 ? QStringLiteral("sie") : QStringLiteral("diese"),
                 broken.size() == 1 ? QStringLiteral("passt") : QStringLiteral("passen"), first_failure));
}

}  // namespace

void MetadataStore::_refuse_read_only()
{
    // Said before anything else: a file that can only be read may lack the program's
    // tables too, and "no such table" would name the wrong cause.
    if (_db.is_read_only())
        throw DatabaseError(
            DatabaseManager::error_message(SQLITE_READONLY, QStringLiteral("attempt to write a readonly database")));
}

// ---------------------------------------------------------------------------
// Metadata tables

void MetadataStore::_ensure_metadata_schema(bool strict)
{
    sqlite3* const db = _db.raw_connection();
    const auto not_created = [strict](const QString& german, const QString& original) {
        if (strict)
            throw DatabaseError(QStringLiteral("Metadaten-Tabellen konnten nicht angelegt werden: ") + german);
        log_metadata.debug(QStringLiteral("Metadata tables not created: %1").arg(original));
    };
    try {
        // The tables come in one step: a failure part way leaves none of them.
        Transaction tx = _db.transaction();
        SqlRunner::exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS __vantora_queries ("
                                           "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                           "name TEXT NOT NULL UNIQUE, "
                                           "sql TEXT NOT NULL, "
                                           "qbe_state TEXT, "
                                           "created TEXT DEFAULT (datetime('now')))"));
        SqlRunner::exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS __vantora_import_specs ("
                                           "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                           "name TEXT NOT NULL UNIQUE, "
                                           "spec TEXT NOT NULL, "
                                           "created TEXT DEFAULT (datetime('now')))"));
        SqlRunner::exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS __vantora_column_meta ("
                                           "table_name TEXT NOT NULL, "
                                           "column_name TEXT NOT NULL, "
                                           "display_round INTEGER, "
                                           "display_symbol TEXT, "
                                           "fk_label_cols TEXT, "
                                           "PRIMARY KEY (table_name, column_name))"));
        try {
            SqlRunner::exec(db, QStringLiteral("ALTER TABLE __vantora_column_meta ADD COLUMN fk_label_cols TEXT"));
        } catch (const SqliteError& e) {
            log_metadata.debug(QStringLiteral("fk_label_cols not added: %1").arg(e.message()));
        }
        tx.commit();
    } catch (const SqliteError& e) {
        not_created(DatabaseManager::_translate(e.message()), e.message());
    } catch (const DatabaseError& e) {
        not_created(e.message(), e.message());
    }
    try {
        SqlRunner::exec(db, QStringLiteral("ALTER TABLE __vantora_queries ADD COLUMN qbe_state TEXT"));
        commit_pending(db);
    } catch (const SqliteError& e) {
        log_metadata.debug(QStringLiteral("qbe_state not added: %1").arg(e.message()));
    }
}

void MetadataStore::_rebuild_missing_views()
{
    sqlite3* const db = _db.raw_connection();
    try {
        std::vector<Row> queries = SqlRunner::run(db, QStringLiteral("SELECT name, sql FROM __vantora_queries")).fetchall();
        for (const Row& query : queries) {
            const QString name = query[0].to_text();
            bool present = false;
            {
                Cursor cursor = SqlRunner::run(
                    db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='view' AND name=?"),
                    {INTERNAL_VIEW_PREFIX + name});
                present = cursor.fetchone().has_value();
            }
            if (!present)
                _sync_query_view(name, query[1].to_text());
        }
    } catch (const SqliteError& e) {
        log_metadata.debug(QStringLiteral("Saved-query views not rebuilt: %1").arg(e.message()));
    }
}

void MetadataStore::_sync_query_view(const QString& name, const QString& sql)
{
    try {
        Transaction tx = _db.transaction();
        if (_renew_query_view(name, sql) == ViewRenewal::ReadsItself) {
            log_metadata.debug(QStringLiteral("Saved query %1 gets no view: it reads itself").arg(name));
            return;  // the guard rolls back
        }
        tx.commit();
    } catch (const DatabaseError& e) {
        log_metadata.debug(QStringLiteral("View of saved query %1 not renewed: %2").arg(name, e.message()));
    }
}

MetadataStore::ViewRenewal MetadataStore::_renew_query_view(const QString& name, const QString& sql)
{
    sqlite3* const db = _db.raw_connection();
    const QString view = INTERNAL_VIEW_PREFIX + name;
    try {
        SqlRunner::exec(db, QStringLiteral("DROP VIEW IF EXISTS ") + quote_identifier(view));
    } catch (const SqliteError& e) {
        log_metadata.debug(QStringLiteral("View of saved query %1 not dropped: %2").arg(name, e.message()));
    }
    if (contains_sql_parameter(sql))
        return ViewRenewal::None;
    QString statement;
    try {
        statement = normalize_single_select(sql);
    } catch (const DatabaseError& e) {
        log_metadata.debug(QStringLiteral("Saved query %1 gets no view: %2").arg(name, e.message()));
        return ViewRenewal::None;
    }
    // The query's own name counts as a saved query too, so that a text that reads it reads
    // the view itself, which SQLite then finds circular.
    std::vector<std::pair<QString, QString>> aliases = _db.view_alias_map();
    aliases.erase(std::remove_if(aliases.begin(), aliases.end(), [&](const auto& a) { return a.first == name; }),
                  aliases.end());
    aliases.emplace_back(name, view);
    const QString body = _rewrite_view_aliases(statement, aliases);
    {
        // The stored text runs only as the body of one prepared CREATE VIEW.
        Transaction created = _db.transaction();
        try {
            SqlRunner::exec(db, QStringLiteral("CREATE VIEW ") + quote_identifier(view) + QStringLiteral(" AS ") + body);
        } catch (const SqliteError& e) {
            log_metadata.debug(QStringLiteral("View of saved query %1 not created: %2").arg(name, e.message()));
            return ViewRenewal::None;  // the savepoint is rolled back
        }
        created.commit();
    }
    // Reading the view expands the views it reads; a chain that leads back to it fails.
    if (const std::optional<QString> failure = prepare_failure(db, QStringLiteral("SELECT * FROM ") + quote_identifier(view))) {
        if (failure->compare(QStringLiteral("view %1 is circularly defined").arg(view), Qt::CaseInsensitive) == 0)
            return ViewRenewal::ReadsItself;
    }
    return ViewRenewal::Made;
}

QString MetadataStore::_reads_itself_message(const QString& name, bool kept_previous)
{
    QString text = QStringLiteral("Die Abfrage „%1“ liest aus sich selbst (direkt oder über eine andere gespeicherte "
                                  "Abfrage oder Ansicht) und kann so nicht gespeichert werden.")
                       .arg(name);
    if (kept_previous)
        text += QStringLiteral("\nDie gespeicherte Fassung bleibt unverändert.");
    return text;
}

// ---------------------------------------------------------------------------
// Saved queries

std::vector<SavedQuery> MetadataStore::get_saved_queries()
{
    _db.require_open();
    const auto record = [](const Row& row) {
        SavedQuery query;
        query.id = row[0].to_int();
        query.name = row[1].to_text();
        query.sql = row[2].to_text();
        if (!row[3].is_null())
            query.qbe_state = row[3].to_text();
        query.created = row[4].to_text();
        return query;
    };
    return read_listing<SavedQuery>(
        _db.raw_connection(),
        QStringLiteral("SELECT id, name, sql, qbe_state, created FROM __vantora_queries ORDER BY name COLLATE NOCASE"),
        "Saved queries", record);
}

void MetadataStore::_store_query(const QString& name, const QString& sql, const std::optional<QString>& qbe_state,
                                 bool replaces)
{
    sqlite3* const db = _db.raw_connection();
    // Row and view change together: a query whose view would read itself is refused, and the
    // old row and view stay; so is one whose new view breaks the views and saved queries
    // that read the old one.
    const QString view = INTERNAL_VIEW_PREFIX + name;
    const QStringList readers = replaces ? compiling_views(db, view) : QStringList();
    const OwnTablesWrite own(db);
    Transaction tx = _db.transaction();
    _db.execute_internal(
        QStringLiteral("INSERT OR REPLACE INTO __vantora_queries (name, sql, qbe_state) VALUES (?, ?, ?)"),
        {name, sql, qbe_state ? SqlValue(*qbe_state) : SqlValue()});
    if (_renew_query_view(name, sql) == ViewRenewal::ReadsItself) {
        tx.rollback();
        throw QueryReadsItselfError(_reads_itself_message(name, replaces));
    }
    if (std::optional<DatabaseError> refusal = broken_readers(db, view, readers)) {
        tx.rollback();
        throw *refusal;
    }
    tx.commit();
}

std::optional<QString> MetadataStore::_query_name_refusal(const QString& name, const QString& except)
{
    // A saved query may not take the name of a table or view: "name" in SQL would mean both.
    const auto [available, message] = _db.table_or_view_free(name, QString());
    if (!available)
        return message;
    // Names that differ only in ASCII letter case are one name to SQLite: their views
    // would be one view.
    try {
        const std::vector<Row> others = _db.fetch_all_internal(
            QStringLiteral("SELECT name FROM __vantora_queries WHERE name = ? COLLATE NOCASE"), {name});
        for (const Row& other : others) {
            if (other[0].to_text() != except)
                return QStringLiteral("Der Name „%1“ ist bereits vergeben: Es existiert bereits eine gespeicherte "
                                      "Abfrage mit diesem Namen.\nBitte einen anderen Namen wählen.")
                    .arg(name);
        }
    } catch (const DatabaseError& e) {
        log_metadata.debug(QStringLiteral("Saved queries not read: %1").arg(e.message()));
    }
    return std::nullopt;
}

void MetadataStore::save_query(const QString& name, const QString& sql, const std::optional<QString>& qbe_state)
{
    _db.require_open();
    _refuse_read_only();
    _db.refuse_pending_transaction();
    // Saving a query again under its own name adds no clash (an adopted view keeps its
    // name beside the query), so only a new name is checked.
    bool stored = false;
    try {
        stored = _db.fetch_one_internal(QStringLiteral("SELECT 1 FROM __vantora_queries WHERE name = ?"), {name})
                     .has_value();
    } catch (const DatabaseError& e) {
        log_metadata.debug(QStringLiteral("Saved queries not read: %1").arg(e.message()));
    }
    if (!stored) {
        if (const std::optional<QString> refusal = _query_name_refusal(name, QString()))
            throw DatabaseError(*refusal);
    }
    _store_query(name, sql, qbe_state, stored);
}

void MetadataStore::rename_query(const QString& old_name, const QString& new_name)
{
    _db.require_open();
    _refuse_read_only();
    _db.refuse_pending_transaction();
    const std::optional<Row> row =
        _db.fetch_one_internal(QStringLiteral("SELECT sql FROM __vantora_queries WHERE name = ?"), {old_name});
    if (!row)
        throw DatabaseError(QStringLiteral("Abfrage «%1» nicht gefunden.").arg(old_name));
    if (new_name == old_name)
        return;
    // The query's own name in other letter case stays free for it.
    if (const std::optional<QString> refusal = _query_name_refusal(new_name, old_name))
        throw DatabaseError(*refusal);
    const OwnTablesWrite own(_db.raw_connection());
    Transaction tx = _db.transaction();
    _db.execute_internal(QStringLiteral("UPDATE __vantora_queries SET name = ? WHERE name = ?"), {new_name, old_name});
    _db.execute_internal(QStringLiteral("DROP VIEW IF EXISTS ") + quote_identifier(INTERNAL_VIEW_PREFIX + old_name));
    if (_renew_query_view(new_name, (*row)[0].to_text()) == ViewRenewal::ReadsItself) {
        tx.rollback();
        throw QueryReadsItselfError(_reads_itself_message(new_name, true));
    }
    tx.commit();
}

std::vector<std::pair<QString, QString>> MetadataStore::query_view_texts()
{
    sqlite3* const db = _db.raw_connection();
    std::vector<std::pair<QString, QString>> texts;
    try {
        for (const Row& r : SqlRunner::run(db, QStringLiteral("SELECT q.name, m.sql FROM __vantora_queries AS q JOIN "
                                                              "sqlite_master AS m ON m.type = 'view' AND m.name = ?1 "
                                                              "|| q.name ORDER BY q.id"),
                                           {INTERNAL_VIEW_PREFIX})
                                .fetchall())
            texts.emplace_back(r[0].to_text(), r[1].to_text());
    } catch (const SqliteError& e) {
        log_metadata.debug(QStringLiteral("Saved-query views not read: %1").arg(e.message()));
    }
    return texts;
}

void MetadataStore::follow_query_views(const std::vector<std::pair<QString, QString>>& before)
{
    sqlite3* const db = _db.raw_connection();
    const OwnTablesWrite own(db);
    for (const auto& [name, old_text] : before) {
        const std::optional<QString> now = stored_view_text(db, INTERNAL_VIEW_PREFIX + name);
        if (!now || *now == old_text)
            continue;
        const std::optional<Row> row =
            SqlRunner::run(db, QStringLiteral("SELECT sql FROM __vantora_queries WHERE name = ?"), {name}).fetchone();
        if (!row)
            continue;
        const std::optional<QString> followed = follow_rewrite((*row)[0].to_text(), view_body(old_text), view_body(*now));
        if (!followed)
            throw DatabaseError(QStringLiteral("Die gespeicherte Abfrage „") + name +
                                QStringLiteral("“ liest, was umbenannt wird, und ihr SQL-Text lässt sich nicht "
                                               "mit umbenennen.\nBitte zuerst die Abfrage anpassen oder löschen."));
        SqlRunner::exec(db, QStringLiteral("UPDATE __vantora_queries SET sql = ? WHERE name = ?"), {*followed, name});
    }
}

void MetadataStore::delete_query(const QString& name)
{
    _db.require_open();
    _refuse_read_only();
    _db.refuse_pending_transaction();
    // Row and view go together: a view left behind would still answer to the query's name.
    const OwnTablesWrite own(_db.raw_connection());
    Transaction tx = _db.transaction();
    _db.execute_internal(QStringLiteral("DELETE FROM __vantora_queries WHERE name = ?"), {name});
    _db.execute_internal(QStringLiteral("DROP VIEW IF EXISTS ") + quote_identifier(INTERNAL_VIEW_PREFIX + name));
    tx.commit();
}

// ---------------------------------------------------------------------------
// Import specifications

std::vector<ImportSpec> MetadataStore::get_import_specs()
{
    _db.require_open();
    const auto record = [](const Row& row) {
        return ImportSpec{row[0].to_int(), row[1].to_text(), row[2].to_text(), row[3].to_text()};
    };
    return read_listing<ImportSpec>(
        _db.raw_connection(),
        QStringLiteral("SELECT id, name, spec, created FROM __vantora_import_specs ORDER BY name COLLATE NOCASE"),
        "Import specifications", record);
}

void MetadataStore::save_import_spec(const QString& name, const QString& spec_json)
{
    _db.require_open();
    _refuse_read_only();
    _db.refuse_pending_transaction();
    const OwnTablesWrite own(_db.raw_connection());
    Transaction tx = _db.transaction();
    _db.execute_internal(QStringLiteral("INSERT OR REPLACE INTO __vantora_import_specs (name, spec) VALUES (?, ?)"),
                         {name, spec_json});
    tx.commit();
}

void MetadataStore::delete_import_spec(const QString& name)
{
    _db.require_open();
    _refuse_read_only();
    _db.refuse_pending_transaction();
    const OwnTablesWrite own(_db.raw_connection());
    Transaction tx = _db.transaction();
    _db.execute_internal(QStringLiteral("DELETE FROM __vantora_import_specs WHERE name = ?"), {name});
    tx.commit();
}

// ---------------------------------------------------------------------------
// Column display formats

ColumnDisplayFormats MetadataStore::get_column_display_formats(const QString& table)
{
    _db.require_open();
    auto read = [this, &table](bool with_labels) {
        ColumnDisplayFormats formats;
        const QString sql = with_labels
            ? QStringLiteral("SELECT column_name, display_round, display_symbol, fk_label_cols "
                             "FROM __vantora_column_meta WHERE table_name = ? ORDER BY rowid")
            : QStringLiteral("SELECT column_name, display_round, display_symbol "
                             "FROM __vantora_column_meta WHERE table_name = ? ORDER BY rowid");
        Cursor cursor = SqlRunner::run(_db.raw_connection(), sql, {table});
        while (std::optional<Row> row = cursor.fetchone()) {
            ColumnDisplayFormat format;
            if (!(*row)[1].is_null())
                format.display_round = static_cast<int>((*row)[1].to_int());
            format.display_symbol = (*row)[2].to_text();
            if (with_labels)
                format.fk_label_cols = (*row)[3].to_text();
            formats.emplace_back((*row)[0].to_text(), format);
        }
        return formats;
    };
    try {
        return read(true);
    } catch (const SqliteError& e) {
        try {
            return read(false);  // an older file without fk_label_cols
        } catch (const SqliteError&) {
            log_metadata.debug(QStringLiteral("Display formats of %1 not read: %2").arg(table, e.message()));
            return {};
        }
    }
}

void MetadataStore::save_column_display_formats(const QString& table, const ColumnDisplayFormats& formats)
{
    _db.require_open();
    _refuse_read_only();
    _db.refuse_pending_transaction();
    // The deletion and the inserts stand or fall together.
    const OwnTablesWrite own(_db.raw_connection());
    Transaction tx = _db.transaction();
    _db.execute_internal(QStringLiteral("DELETE FROM __vantora_column_meta WHERE table_name = ?"), {table});
    for (const auto& [column, format] : formats) {
        const QString symbol = first_code_points(format.display_symbol.trimmed(), 3);
        if (!format.display_round && symbol.isEmpty() && format.fk_label_cols.isEmpty())
            continue;
        _db.execute_internal(QStringLiteral("INSERT OR REPLACE INTO __vantora_column_meta "
                                            "(table_name, column_name, display_round, display_symbol, fk_label_cols) "
                                            "VALUES (?, ?, ?, ?, ?)"),
                             {table, column, format.display_round ? SqlValue(*format.display_round) : SqlValue(),
                              symbol, format.fk_label_cols});
    }
    tx.commit();
}

// ---------------------------------------------------------------------------
// Views and tables made from a query

void MetadataStore::create_view_from_select(const QString& name, const QString& sql, bool replace)
{
    _db.require_open();
    sqlite3* const db = _db.raw_connection();
    if (is_reserved_name(name))
        throw DatabaseError(RESERVED_NAME_MESSAGE);
    const QString body = _db.resolve_view_aliases(normalize_single_select(sql));
    // The views and saved queries that read the replaced view must go on working.
    const QStringList readers = replace ? compiling_views(db, name) : QStringList();
    // A savepoint inside a pending transaction, otherwise a transaction of its own.
    Transaction tx = _db.transaction();
    if (replace)
        _db.execute_internal(QStringLiteral("DROP VIEW IF EXISTS ") + quote_identifier(name));
    // The normalised text runs only as the body of one prepared statement.
    _db.execute_internal(QStringLiteral("CREATE VIEW ") + quote_identifier(name) + QStringLiteral(" AS ") + body);
    if (std::optional<DatabaseError> refusal = broken_readers(db, name, readers)) {
        tx.rollback();
        throw *refusal;
    }
    tx.commit();
}

void MetadataStore::create_table_from_select(const QString& name, const QString& sql)
{
    _db.require_open();
    sqlite3* const db = _db.raw_connection();
    if (is_reserved_name(name))
        throw DatabaseError(RESERVED_NAME_MESSAGE);
    _db.refuse_pending_transaction();
    const QString body = _db.resolve_view_aliases(normalize_single_select(sql));
    try {
        SqlRunner::exec(db, QStringLiteral("CREATE TABLE ") + quote_identifier(name) + QStringLiteral(" AS ") + body);
    } catch (const SqliteError& e) {
        DatabaseManager::throw_database_error(e);
    }
}

// ---------------------------------------------------------------------------
// Foreign views

void MetadataStore::drop_view(const QString& name)
{
    _db.require_open();
    _db.refuse_pending_transaction();
    SqlRunner::exec(_db.raw_connection(), QStringLiteral("DROP VIEW IF EXISTS ") + quote_identifier(name));
}

void MetadataStore::rename_view(const QString& old_name, const QString& new_name)
{
    _db.require_open();
    sqlite3* const db = _db.raw_connection();
    _db.refuse_pending_transaction();
    const std::optional<QString> text = stored_view_text(db, old_name);
    if (!text)
        throw ValueError(QStringLiteral("View nicht gefunden: ") + old_name);
    const qsizetype body_start = after_as_keyword(*text);
    if (body_start < 0)
        throw ValueError(QStringLiteral("Ungueltiges View-SQL: ") + *text);
    const QString body = text->mid(body_start).trimmed();

    // Text from the file runs only as the body of one prepared statement.
    Transaction tx = _db.transaction();
    SqlRunner::exec(db, QStringLiteral("CREATE VIEW ") + quote_identifier(new_name) + QStringLiteral(" AS ") + body);
    SqlRunner::exec(db, QStringLiteral("DROP VIEW IF EXISTS ") + quote_identifier(old_name));
    tx.commit();
}

void MetadataStore::adopt_view(const QString& view_name)
{
    _db.require_open();
    _refuse_read_only();
    _db.refuse_pending_transaction();
    const std::optional<QString> text = stored_view_text(_db.raw_connection(), view_name);
    if (!text)
        throw DatabaseError(QStringLiteral("View «%1» nicht gefunden.").arg(view_name));
    // The query is what follows the view's AS: a SELECT or a WITH … SELECT.
    const qsizetype body_start = after_as_keyword(*text);
    const QString sql = body_start >= 0 ? text->mid(body_start).trimmed() : *text;
    // The view keeps its name beside the new saved query; both read the same rows.
    bool stored = false;
    try {
        stored = _db.fetch_one_internal(QStringLiteral("SELECT 1 FROM __vantora_queries WHERE name = ?"), {view_name})
                     .has_value();
    } catch (const DatabaseError& e) {
        log_metadata.debug(QStringLiteral("Saved queries not read: %1").arg(e.message()));
    }
    _store_query(view_name, sql, std::nullopt, stored);
}
