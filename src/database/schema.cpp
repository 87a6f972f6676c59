#include "database/schema.h"

#include <QRegularExpression>
#include <algorithm>
#include <map>

#include "database/connection.h"
#include "database/sql_lexer.h"
#include "database/sql_utils.h"
#include "common/logging.h"

namespace {

const Logger log_schema(QStringLiteral("kalvento.database.schema"));

// Reads go through the internal call: the saved-query rewrite of execute() would turn a
// quoted table name that equals a saved query's name into that query's view.
std::vector<Row> fetch_raw(DatabaseManager& db, const QString& sql, const Params& params = {})
{
    return db.fetch_all_internal(sql, params);
}

// Keeps SQL NULL apart from an empty text: a column with no default gets nullopt, while a default
// of '' stays a value.
std::optional<QString> optional_text(const SqlValue& v)
{
    if (v.is_null())
        return std::nullopt;
    return v.to_text();
}

// A column as a row of PRAGMA table_info gives it (cid, name, type, notnull, dflt_value, pk);
// no declared type reads as TEXT.
ColumnInfo column_from_info(const Row& r)
{
    ColumnInfo c;
    c.cid = static_cast<int>(r[0].to_int());
    c.name = r[1].to_text();
    c.type = r[2].to_text();
    if (c.type.isEmpty())
        c.type = QStringLiteral("TEXT");
    c.not_null = r[3].to_int() != 0;
    c.default_value = optional_text(r[4]);
    // pk is the column's 1-based position in the primary key, or 0 when the column is not part of
    // it; primary_key_columns sorts by this number.
    c.primary_key = static_cast<int>(r[5].to_int());
    return c;
}

// Index of the parenthesis closing the one at `open`, skipping literals, quoted names
// and comments; -1 when it is not closed.
qsizetype matching_paren(const QString& s, qsizetype open)
{
    // Lexing starts at `open`, so the first operator token is that parenthesis and raises depth to
    // 1. Token starts are relative to the view and are shifted back by `open`. Parentheses inside
    // strings, quoted names or comments arrive as other token kinds and are not counted.
    int depth = 0;
    sql_lexer::Lexer lexer(QStringView(s).mid(open));
    sql_lexer::Token t;
    while (lexer.next(t)) {
        // An operator longer than one character, such as ||, cannot be a parenthesis.
        if (t.kind != sql_lexer::Kind::Operator || t.length != 1)
            continue;
        const QChar c = s[open + t.start];
        if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            if (--depth == 0)
                return open + t.start;
        }
    }
    return -1;
}

bool is_default_literal(const QString& t)
{
    // Each alternative must cover the whole string: a signed decimal or exponent number, a hex
    // integer, a single-quoted string with doubled quotes, an X'…' blob, a double-quoted name, or
    // a bare word, which covers NULL, TRUE and CURRENT_TIMESTAMP. "1+2" or "abs(-1)" fails all of
    // these. The pattern is compiled once per thread.
    static thread_local const QRegularExpression literal(
        QStringLiteral("^(?:[+-]?(?:\\d+(?:\\.\\d*)?(?:[eE][+-]?\\d+)?|\\.\\d+(?:[eE][+-]?\\d+)?|0[xX][0-9A-Fa-f]+)"
                       "|'(?:[^']|'')*'"
                       "|[xX]'[0-9A-Fa-f]*'"
                       "|\"(?:[^\"]|\"\")*\""
                       "|[\\p{L}_][\\p{L}\\p{N}_]*)$"),
        QRegularExpression::UseUnicodePropertiesOption);
    return literal.match(t).hasMatch();
}

// Columns covered alone by a UNIQUE constraint of the table definition (origin 'u').
QStringList single_unique_columns(DatabaseManager& db, const QString& table)
{
    // origin 'u' keeps only indexes made by a UNIQUE constraint in the table definition, leaving
    // out CREATE INDEX ('c') and the primary key ('pk'). Rows arrive grouped by index, with
    // columns in key order.
    const std::vector<Row> unique_parts = fetch_raw(
        db,
        QStringLiteral("SELECT il.name, ii.name FROM pragma_index_list(?1) AS il, "
                       "pragma_index_info(il.name) AS ii WHERE il.\"unique\" = 1 AND il.origin = 'u' "
                       "ORDER BY il.seq, ii.seqno"),
        {table});
    // Collects each index's columns in first-seen order. Example: indexes u1(a) and u2(b, c) yield
    // only "a", since the two-column index makes neither b nor c unique alone.
    std::vector<std::pair<QString, QStringList>> unique_indexes;
    for (const Row& r : unique_parts) {
        const QString index = r[0].to_text();
        auto it = std::find_if(unique_indexes.begin(), unique_indexes.end(),
                               [&](const auto& p) { return p.first == index; });
        if (it == unique_indexes.end()) {
            unique_indexes.emplace_back(index, QStringList());
            it = unique_indexes.end() - 1;
        }
        it->second << r[1].to_text();
    }
    QStringList unique_columns;
    for (const auto& [index, cols] : unique_indexes) {
        if (cols.size() == 1)
            unique_columns << cols.first();
    }
    return unique_columns;
}

// The stored display settings of the column, if it has any.
void apply_display_format(ColumnInfo& c, const ColumnDisplayFormats& formats)
{
    // The first entry whose name equals the column exactly (case-sensitive) wins; a column with no
    // entry keeps its defaults.
    for (const auto& [column, format] : formats) {
        if (column == c.name) {
            c.display_round = format.display_round;
            c.display_symbol = format.display_symbol;
            c.fk_label_cols = format.fk_label_cols;
            break;
        }
    }
}

// The table's foreign keys. SQLite finds a key's parent table and column whatever their
// ASCII letter case ("REFERENCES kunden(id)" for "Kunden"."ID"): the key carries their own
// spelling, so that the diagram, the key dialog and the datasheet see one key on one table.
std::vector<ForeignKeyInfo> read_foreign_keys(DatabaseManager& db, const QString& table)
{
    const std::vector<Row> fks = fetch_raw(db, QStringLiteral("SELECT * FROM pragma_foreign_key_list(?)"), {table});
    std::vector<ForeignKeyInfo> keys;
    keys.reserve(fks.size());
    // Parent tables as the catalog spells them, with their columns, by the name a key wrote.
    std::vector<std::pair<QString, std::optional<std::pair<QString, QStringList>>>> parents;
    // Each written parent name is looked up once per call. Later keys naming it in any ASCII case
    // reuse the cached result, including a miss stored as nullopt.
    const auto parent_of = [&](const QString& written) -> const std::optional<std::pair<QString, QStringList>>& {
        for (const auto& [key, parent] : parents) {
            if (ascii_equals_ci(key, written))
                return parent;
        }
        std::optional<std::pair<QString, QStringList>> parent;
        const std::vector<Row> found = fetch_raw(
            db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE LIMIT 1"),
            {written});
        if (!found.empty()) {
            const QString parent_table = found.front()[0].to_text();
            QStringList columns;
            for (const Row& c : fetch_raw(db, QStringLiteral("SELECT name FROM pragma_table_info(?)"), {parent_table}))
                columns << c[0].to_text();
            parent.emplace(parent_table, columns);
        }
        return parents.emplace_back(written, std::move(parent)).second;
    };
    for (const Row& r : fks) {
        ForeignKeyInfo fk;
        fk.id = static_cast<int>(r[0].to_int());
        fk.seq = static_cast<int>(r[1].to_int());
        fk.table = r[2].to_text();
        fk.from_col = r[3].to_text();
        fk.to_col = optional_text(r[4]);
        fk.on_update = r[5].to_text();
        fk.on_delete = r[6].to_text();
        // When no table matches the written name, the key keeps the table and column as written.
        // When the table matches but no column does, to_col also stays as written.
        if (const auto& parent = parent_of(fk.table)) {
            fk.table = parent->first;
            if (fk.to_col) {
                for (const QString& column : parent->second) {
                    if (ascii_equals_ci(column, *fk.to_col)) {
                        fk.to_col = column;
                        break;
                    }
                }
            }
        }
        keys.push_back(std::move(fk));
    }
    return keys;
}

}  // namespace

// SQLite reports an expression default without the parentheses it was written in; written
// back bare after DEFAULT it is no valid clause. Literals (numbers, strings, blobs, NULL,
// TRUE/FALSE, CURRENT_* and bare names, which SQLite reads as text) stay as they are.
QString default_clause_sql(const QString& default_value)
{
    // Example: "1+2" is no literal and has no outer parentheses, so it becomes "(1+2)". "(a)+(b)"
    // starts with '(' but matching_paren gives 2, not its last index, so it is wrapped whole as
    // "((a)+(b))".
    const QString t = default_value.trimmed();
    if (t.isEmpty() || is_default_literal(t))
        return t;
    if (t.startsWith(u'(') && matching_paren(t, 0) == t.size() - 1)
        return t;
    // A trailing line comment would swallow the closing parenthesis.
    return u'(' + t + (t.contains(QStringLiteral("--")) ? QStringLiteral("\n)") : QStringLiteral(")"));
}

QString ColumnInfo::display_type() const
{
    const QString t = type.trimmed();
    // Uppercasing lets a declared "integer" compare equal to "INTEGER" in build_table_ddl; a blank
    // type reads as TEXT.
    return t.isEmpty() ? QStringLiteral("TEXT") : t.toUpper();
}

QString ColumnInfo::diagram_label() const
{
    const QString t = display_type();
    // Only the label differs: a DATE column shows "DATE (TEXT)" in the diagram, and every other
    // type shows as display_type gives it.
    return t == QLatin1String("DATE") ? QStringLiteral("DATE (TEXT)") : t;
}

std::vector<ColumnInfo> TableSchema::primary_key_columns() const
{
    std::vector<ColumnInfo> keys;
    for (const ColumnInfo& c : columns) {
        if (c.is_primary_key())
            keys.push_back(c);
    }
    // The stable sort by key position yields the declared key order. Example: PRIMARY KEY (b, a)
    // returns b, then a.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const ColumnInfo& a, const ColumnInfo& b) { return a.primary_key < b.primary_key; });
    return keys;
}

bool TableSchema::is_without_rowid() const
{
    // Matches the two words anywhere in create_sql, in any letter case and with any whitespace
    // between them.
    static thread_local const QRegularExpression without_rowid(QStringLiteral("WITHOUT\\s+ROWID"),
                                                  QRegularExpression::CaseInsensitiveOption);
    return without_rowid.match(create_sql).hasMatch();
}

const ColumnInfo* TableSchema::column_by_name(const QString& name) const
{
    for (const ColumnInfo& c : columns) {
        // Exact, case-sensitive comparison; a name that differs only in case gives nullptr.
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

QStringList TableSchema::column_names() const
{
    QStringList names;
    names.reserve(static_cast<qsizetype>(columns.size()));
    for (const ColumnInfo& c : columns)
        names << c.name;
    return names;
}

TableSchema SchemaReader::read_table(const QString& name)
{
    TableSchema schema;
    schema.name = name;

    const std::vector<Row> info = fetch_raw(_db, QStringLiteral("SELECT * FROM pragma_table_info(?)"), {name});
    const QStringList unique_columns = single_unique_columns(_db, name);
    const ColumnDisplayFormats formats =
        info.empty() ? ColumnDisplayFormats() : _db.metadata().get_column_display_formats(name);

    schema.columns.reserve(info.size());
    for (const Row& r : info) {
        ColumnInfo c = column_from_info(r);
        c.unique = unique_columns.contains(c.name);
        apply_display_format(c, formats);
        schema.columns.push_back(std::move(c));
    }

    schema.foreign_keys = read_foreign_keys(_db, name);
    schema.create_sql = stored_create_sql(name);
    return schema;
}

TableSchema SchemaReader::read_view(const QString& name)
{
    TableSchema schema;
    schema.name = name;
    schema.is_view = true;
    // A view gets only its columns: no unique flags, display formats, foreign keys or stored
    // CREATE text.
    const std::vector<Row> info = fetch_raw(_db, QStringLiteral("SELECT * FROM pragma_table_info(?)"), {name});
    schema.columns.reserve(info.size());
    for (const Row& r : info)
        schema.columns.push_back(column_from_info(r));
    return schema;
}

SchemaMap SchemaReader::get_all_schemas()
{
    SchemaMap result;
    // Tables come first, then views. An entry whose read throws is logged at debug level and left
    // out, so the result can hold fewer names than the catalog lists.
    const QStringList tables = _db.get_tables();
    const QStringList views = _db.get_user_views();
    result.reserve(static_cast<size_t>(tables.size() + views.size()));
    for (const QString& t : tables) {
        try {
            result.emplace_back(t, read_table(t));
        } catch (const std::exception& e) {
            log_schema.debug(QStringLiteral("Could not read table %1: %2").arg(t, error_text(e)));
        }
    }
    for (const QString& v : views) {
        try {
            result.emplace_back(v, read_view(v));
        } catch (const std::exception& e) {
            log_schema.debug(QStringLiteral("Could not read view %1: %2").arg(v, error_text(e)));
        }
    }
    return result;
}

qint64 SchemaReader::get_row_count(const QString& name)
{
    try {
        // A failed count also returns 0, so 0 covers both an empty table and one that could not be
        // counted.
        const std::vector<Row> rows = fetch_raw(_db, QStringLiteral("SELECT COUNT(*) FROM ") + quote_identifier(name));
        return rows.empty() ? 0 : rows.front()[0].to_int();
    } catch (const std::exception& e) {
        log_schema.debug(QStringLiteral("Row count of %1 failed: %2").arg(name, error_text(e)));
        return 0;
    }
}

std::vector<std::vector<ForeignKeyInfo>> group_foreign_keys(const std::vector<ForeignKeyInfo>& foreign_keys)
{
    // Pairs of one key share id, referenced table, actions and the presence of a referenced
    // column, and have distinct seq values. Records built by the dialogs carry id 0 and
    // seq 0, so a seq already present in a group starts a key of its own.
    std::vector<std::vector<ForeignKeyInfo>> groups;
    for (const ForeignKeyInfo& fk : foreign_keys) {
        // Example: dialog rows (id 0, seq 0, a→p.x) and (id 0, seq 1, b→p.y) join into one key (a,
        // b)→p(x, y). A third row with seq 0 to p finds seq 0 already present and starts a key of
        // its own.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const std::vector<ForeignKeyInfo>& g) {
            const ForeignKeyInfo& head = g.front();
            if (head.id != fk.id || head.table != fk.table || head.on_update != fk.on_update ||
                head.on_delete != fk.on_delete || head.to_col.has_value() != fk.to_col.has_value())
                return false;
            return std::none_of(g.begin(), g.end(), [&](const ForeignKeyInfo& o) { return o.seq == fk.seq; });
        });
        if (it == groups.end())
            groups.push_back({fk});
        else
            it->push_back(fk);
    }
    for (auto& g : groups) {
        // Sorting by seq restores each key's column order, however the rows arrived.
        std::stable_sort(g.begin(), g.end(),
                         [](const ForeignKeyInfo& a, const ForeignKeyInfo& b) { return a.seq < b.seq; });
    }
    return groups;
}

QString SchemaReader::build_ddl(const QString& table, const std::vector<ColumnInfo>& columns,
                                const std::vector<ForeignKeyInfo>& foreign_keys)
{
    return build_table_ddl(table, columns, foreign_keys, {}, {}, {});
}

QString build_table_ddl(const QString& table, const std::vector<ColumnInfo>& columns,
                        const std::vector<ForeignKeyInfo>& foreign_keys, const QStringList& column_suffixes,
                        const QStringList& extra_columns, const QStringList& extra_constraints,
                        const QString& table_options)
{
    // Throws before any text is built, since a CREATE TABLE needs at least one column.
    if (columns.empty())
        throw ValueError(QStringLiteral("Mindestens eine Spalte erforderlich."));

    std::vector<const ColumnInfo*> keys;
    for (const ColumnInfo& c : columns) {
        if (c.is_primary_key())
            keys.push_back(&c);
    }
    static thread_local const QRegularExpression without_rowid(QStringLiteral("WITHOUT\\s+ROWID"),
                                                  QRegularExpression::CaseInsensitiveOption);
    // SQLite allows AUTOINCREMENT only on an INTEGER PRIMARY KEY of a rowid table, so only a
    // single key column whose type reads INTEGER, outside WITHOUT ROWID, is written inline.
    // Example: a lone "INT" key goes to a table-level PRIMARY KEY instead.
    const bool single_integer_key = keys.size() == 1 && keys.front()->display_type() == QLatin1String("INTEGER") &&
                                    !without_rowid.match(table_options).hasMatch();

    QStringList lines;
    for (const ColumnInfo& c : columns) {
        QString line = QStringLiteral("  ") + quote_identifier(c.name) + u' ' + c.display_type();
        // The inline key column gets no NOT NULL, UNIQUE or DEFAULT, even when its ColumnInfo
        // carries them.
        if (single_integer_key && keys.front() == &c) {
            line += QStringLiteral(" PRIMARY KEY AUTOINCREMENT");
        } else {
            if (c.not_null)
                line += QStringLiteral(" NOT NULL");
            // UNIQUE is left off primary-key columns, which the key already makes unique.
            if (c.unique && !c.is_primary_key())
                line += QStringLiteral(" UNIQUE");
            if (c.default_value)
                line += QStringLiteral(" DEFAULT ") + default_clause_sql(*c.default_value);
        }
        // The column's position is its offset in `columns`, so suffixes run in parallel with the
        // columns. A shorter list, or an empty entry, leaves the rest without a suffix.
        const qsizetype index = static_cast<qsizetype>(&c - columns.data());
        if (index < column_suffixes.size() && !column_suffixes[index].isEmpty())
            line += u' ' + column_suffixes[index];
        lines << line;
    }
    for (const QString& column : extra_columns)
        lines << QStringLiteral("  ") + column;
    // A composite key, or a lone key that is not INTEGER, becomes a table constraint listing the
    // key columns in the order of `columns`, not by their pk position.
    if (!keys.empty() && !single_integer_key) {
        QStringList names;
        for (const ColumnInfo* k : keys)
            names << quote_identifier(k->name);
        lines << QStringLiteral("  PRIMARY KEY (") + names.join(QStringLiteral(", ")) + u')';
    }

    // An empty action or NO ACTION is SQLite's default and is left out of the clause; any other
    // action is written trimmed, as given.
    const auto action_set = [](const QString& action) {
        const QString a = action.trimmed();
        return !a.isEmpty() && !ascii_equals_ci(a, QStringLiteral("NO ACTION"));
    };
    for (const std::vector<ForeignKeyInfo>& key : group_foreign_keys(foreign_keys)) {
        QStringList from;
        QStringList to;
        for (const ForeignKeyInfo& fk : key) {
            from << quote_identifier(fk.from_col);
            // When a key's rows carry no to_col, the column list is left out, and SQLite then
            // refers to the parent's primary key.
            if (fk.to_col)
                to << quote_identifier(*fk.to_col);
        }
        const ForeignKeyInfo& head = key.front();
        QString line = QStringLiteral("  FOREIGN KEY (") + from.join(QStringLiteral(", ")) +
                       QStringLiteral(") REFERENCES ") + quote_identifier(head.table);
        if (!to.isEmpty())
            line += u'(' + to.join(QStringLiteral(", ")) + u')';
        if (action_set(head.on_delete))
            line += QStringLiteral(" ON DELETE ") + head.on_delete.trimmed();
        if (action_set(head.on_update))
            line += QStringLiteral(" ON UPDATE ") + head.on_update.trimmed();
        lines << line;
    }

    for (const QString& constraint : extra_constraints)
        lines << QStringLiteral("  ") + constraint;

    // Each part goes on its own line, indented by two spaces and separated by commas, with any
    // table options after the closing parenthesis.
    return QStringLiteral("CREATE TABLE ") + quote_identifier(table) + QStringLiteral(" (\n") +
           lines.join(QStringLiteral(",\n")) + QStringLiteral("\n)") +
           (table_options.isEmpty() ? QString() : u' ' + table_options);
}
