// Databases generated from a fixed seed, dumped by the program and loaded back by the
// sqlite3 shell and by the program's own script run (after its live check): the catalog,
// the rows with their types and exact values, the AUTOINCREMENT counters and the triggers
// come back as they were.
#include <QTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>

#include "database/connection.h"
#include "database/sql_utils.h"
#include "export/export_writers.h"
#include "support/sqlite3_shell.h"

namespace {

// Each data row i builds its database from seed SEED + i, so a single failing row can be rerun on
// its own and gets the same database again.
constexpr int DATABASES = 40;
constexpr std::uint64_t SEED = 20240611;

// A value's type and exact content: reals by their bits (-0.0 is not 0.0), texts and blobs
// by their bytes.
QString cell_key(const SqlValue& v)
{
    // The prefix letter keeps values of different types apart. Integer 12 becomes "i:12", but the
    // text "12" becomes "t:3132", so a replay that changed a value's type fails the comparison
    // even when the value prints the same.
    switch (v.type()) {
    case SqlValue::Type::Null: return QStringLiteral("n");
    case SqlValue::Type::Integer: return QStringLiteral("i:") + QString::number(std::get<qint64>(v.raw()));
    case SqlValue::Type::Real:
        // QString::number with base 16 on the raw bits gives "r:0" for 0.0 and
        // "r:8000000000000000" for -0.0. This also tells apart reals that differ only in the last
        // bit.
        return QStringLiteral("r:") + QString::number(std::bit_cast<quint64>(std::get<double>(v.raw())), 16);
    // Texts are compared as the hex of their UTF-8 bytes, so an embedded NUL survives: "a", NUL,
    // "b" becomes "t:610062". Non-ASCII characters and line breaks also survive, which a plain
    // string compare after display could hide.
    case SqlValue::Type::Text: return QStringLiteral("t:") + QString::fromLatin1(std::get<QString>(v.raw()).toUtf8().toHex());
    case SqlValue::Type::Blob: return QStringLiteral("b:") + QString::fromLatin1(std::get<QByteArray>(v.raw()).toHex());
    }
    // This is reached only for a type value outside the five enumerators handled above.
    return QString();
}

// Each row becomes its cell keys joined by '|'. No cell key can contain '|', since keys hold only
// a prefix, a colon, a sign and digits, so the joined lines stay unambiguous.
QStringList rows_of(sqlite3* db, const QString& sql, bool sorted = false)
{
    QStringList out;
    Cursor c = SqlRunner::run(db, sql);
    while (std::optional<Row> r = c.fetchone()) {
        QStringList cells;
        for (const SqlValue& v : r->values()) cells << cell_key(v);
        out << cells.join(u'|');
    }
    // Sorting turns the row list into a multiset. It is needed for SELECT statements without ORDER
    // BY, whose scan order in a replayed file need not match the source.
    if (sorted) out.sort();
    return out;
}

// What a database holds of the learner's: its catalog, each table's rows (as a multiset:
// rowids of tables without INTEGER PRIMARY KEY are renumbered) and the counters.
QStringList contents(sqlite3* db)
{
    // In LIKE, '_' matches any one character. The ESCAPE makes both underscores literal, so only
    // names that begin with two underscores are left out. Without it, every name of two or more
    // characters would be dropped.
    const QString learner = QStringLiteral("name NOT LIKE '\\_\\_%' ESCAPE '\\'");
    // Catalog rows are compared with their exact sql text, so a replay must recreate every table,
    // index, view and trigger with the same CREATE text. The sqlite_sequence entry is left out
    // because SQLite creates it implicitly with the first AUTOINCREMENT table.
    QStringList out = rows_of(db, QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master WHERE %1 AND "
                                                 "tbl_name NOT LIKE '\\_\\_%' ESCAPE '\\' AND name <> 'sqlite_sequence' "
                                                 "ORDER BY type, name")
                                      .arg(learner));
    // LIKE 'sqlite%' drops SQLite's internal tables. Views are left out by type = 'table', since
    // their rows already come from the tables they read.
    Cursor tables = SqlRunner::run(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND %1 AND "
                                                      "name NOT LIKE 'sqlite%' ORDER BY name")
                                           .arg(learner));
    QStringList names;
    while (std::optional<Row> r = tables.fetchone()) names << (*r)[0].to_text();
    for (const QString& name : names) {
        // The "== name" line marks where one table's rows end and the next begin. Without it, rows
        // moved from one table to another with the same shape would still compare equal.
        out << QStringLiteral("== ") + name;
        out << rows_of(db, QStringLiteral("SELECT * FROM ") + quote_identifier(name), true);
    }
    // sqlite_sequence only exists once an AUTOINCREMENT table has been created. Selecting from it
    // in a database without one would fail with "no such table", so its presence is checked first.
    Cursor seq = SqlRunner::run(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'sqlite_sequence'"));
    if (seq.fetchone()) {
        out << QStringLiteral("== sqlite_sequence");
        // Counters are compared by table name. An Autoincrement table whose top rows were deleted
        // has a seq above its largest id, so a replay that only restored the rows would differ
        // here.
        out << rows_of(db, QStringLiteral("SELECT name, seq FROM sqlite_sequence WHERE %1 ORDER BY name").arg(learner));
    }
    return out;
}

// --- the generated databases ------------------------------------------------------------------

enum class KeyKind {
    // table() casts pick(5), a value from 0 to 4, onto these enumerators in their declared order.
    // Reordering or adding one therefore changes every generated database.
    RowidAlias,     // id INTEGER PRIMARY KEY
    Autoincrement,  // id INTEGER PRIMARY KEY AUTOINCREMENT, with deleted rows above the last
    TextKey,        // code TEXT PRIMARY KEY, WITHOUT ROWID
    CompositeKey,   // (a, b) WITHOUT ROWID
    NoKey,          // rowid only
};

// The declared type is spliced into CREATE TABLE as written. An empty type gives a column with no
// declared type once create() trims the trailing space.
struct Column {
    QString name;
    QString type;  // STRICT tables: INTEGER, REAL, TEXT, BLOB or ANY
};

struct ForeignKey {
    QString column;
    // The index of the referenced table in Generator::_tables, not its name.
    int parent = 0;
};

// The sql may hold '?' marks, which are bound in order from values. Plain DDL carries an empty
// values list.
struct Statement {
    QString sql;
    std::vector<SqlValue> values;
};

struct Table {
    QString name;
    KeyKind kind = KeyKind::RowidAlias;
    bool strict = false;
    std::vector<Column> values;
    std::vector<ForeignKey> keys;
    std::vector<SqlValue> key_values;  // of the rows that stay
    // When set, views_and_triggers() adds an AFTER INSERT trigger that logs each new row of this
    // table into "Protokoll".
    bool trigger = false;

    // Only tables with a single-column key can be named by a one-column REFERENCES clause.
    // Composite-key and rowid-only tables are never foreign-key targets.
    bool is_parent() const { return kind == KeyKind::RowidAlias || kind == KeyKind::Autoincrement || kind == KeyKind::TextKey; }
    // This name must match the column that create() writes for TextKey, because rows(), indexes()
    // and REFERENCES clauses all use it.
    QString key_column() const { return kind == KeyKind::TextKey ? QStringLiteral("Schlüssel") : QStringLiteral("id"); }
    // A rowid-only table has no key column, so views and triggers name its rows by rowid.
    QString key_ref() const { return kind == KeyKind::NoKey ? QStringLiteral("rowid") : key_column(); }
    // Table names contain spaces, apostrophes and double quotes, so they are spliced into SQL only
    // through quote_identifier.
    QString q() const { return quote_identifier(name); }
};

// Everything random comes from the one engine, in call order. Adding, removing or reordering any
// pick() or chance() call changes every database built from the same seed.
class Generator {
public:
    // How engine output maps to distribution values and shuffles is left to the standard library.
    // A seed therefore fixes the databases only for a given library.
    explicit Generator(std::uint64_t seed) : _rng(seed) {}

    // The SQL that builds one database; `statements` run in one transaction with the key
    // checks deferred to its end, so the rows are key-consistent.
    std::vector<Statement> database(int index)
    {
        // Clearing _tables lets one Generator build another database. It also replaces the tables
        // that firing() reads.
        _tables.clear();
        QStringList names{"Abteilung", "Mitarbeiter", "Filiale Süd", "Größe", "O'Brien", "zitat\"name", "Kunde",
                          "Ärger", "x y z", "Straße", "Lager", "Bestellung"};
        // Shuffling and then taking the first count names keeps table names distinct within a
        // database. count ranges from 2 to 5, and force_cycle() relies on there being at least two
        // tables.
        std::shuffle(names.begin(), names.end(), _rng);
        const int count = 2 + pick(4);
        for (int i = 0; i < count; ++i) _tables.push_back(table(names[i]));
        // Every fourth database has two tables whose keys refer to each other.
        if (index % 4 == 0) force_cycle();
        QStringList schema;
        // create() takes the table by reference because it appends further foreign keys to it.
        // Every table's kind is already fixed at this point, so each table may reference tables
        // created after it.
        for (Table& t : _tables) schema << create(t);
        // "Protokoll" is not in _tables, so it gets no rows, indexes or keys of its own. Its
        // schluessel column has no declared type, so it keeps each logged key as text or integer,
        // as the key was.
        schema << QStringLiteral("CREATE TABLE \"Protokoll\"(nr INTEGER PRIMARY KEY, tabelle TEXT, schluessel)");
        std::vector<Statement> out;
        for (const QString& sql : schema) out.push_back({sql, {}});
        for (Table& t : _tables)
            for (Statement& s : rows(t)) out.push_back(std::move(s));
        QStringList rest;
        for (const Table& t : _tables) rest << indexes(t);
        rest << views_and_triggers();
        // Indexes, views and triggers come after all INSERTs. The triggers therefore do not fire
        // while the database is built, and "Protokoll" starts empty.
        for (const QString& sql : rest) out.push_back({sql, {}});
        return out;
    }
    const std::vector<Table>& tables() const { return _tables; }

    // The statements that make each trigger fire once and each counter hand out an id.
    QStringList firing() const
    {
        QStringList sql;
        for (const Table& t : _tables) {
            // Each table gets one INSERT that cannot clash with generated rows. Generated text
            // keys begin with "K'", and generated values of a are never negative. For the DEFAULT
            // VALUES cases SQLite picks the id, so in an AUTOINCREMENT table the new id shows
            // whether the counter came back.
            if (t.kind == KeyKind::TextKey)
                sql << QStringLiteral("INSERT INTO %1(%2) VALUES ('neu ö')").arg(t.q(), quote_identifier(t.key_column()));
            else if (t.kind == KeyKind::CompositeKey)
                sql << QStringLiteral("INSERT INTO %1(a, b) VALUES (-7, 'neu')").arg(t.q());
            else
                sql << QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(t.q());
        }
        // The view insert is only added when the INSTEAD OF trigger was created. Without that
        // trigger, inserting into the view is an error.
        if (!_view_insert.isEmpty()) sql << _view_insert;
        return sql;
    }

private:
    // Returns a value from 0 to n - 1. n must be at least 1, so callers that pass a size check for
    // emptiness first.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(_rng); }
    // True for 40 of the 100 possible values when percent is 40.
    bool chance(int percent) { return pick(100) < percent; }

    Table table(const QString& name)
    {
        Table t;
        t.name = name;
        t.kind = KeyKind(pick(5));
        t.strict = chance(40);
        // Shuffling and taking the first n keeps value column names distinct. None of them equals
        // id, a, b, Schlüssel, ring, the "bezug" names, "Länge" or "Art".
        QStringList column_names{"wert", "Betrag €", "größe", "Notiz", "mit \"Zitat\"", "O'Neil", "a b", "Zahl"};
        std::shuffle(column_names.begin(), column_names.end(), _rng);
        const QStringList strict_types{"INTEGER", "REAL", "TEXT", "BLOB", "ANY"};
        // Loose columns convert values by their affinity. The text "12" stays text in a
        // VARCHAR(20) column but is stored as integer 12 in a NUMERIC column. The comparison uses
        // what was stored, so a replay must reproduce the converted values.
        const QStringList loose_types{"INTEGER", "REAL", "TEXT", "BLOB", "NUMERIC", "", "VARCHAR(20)", "DATE"};
        // Each table gets one to three value columns. create(), indexes() and views_and_triggers()
        // all use values.front(), so at least one is required.
        const int n = 1 + pick(3);
        for (int i = 0; i < n; ++i)
            t.values.push_back({column_names[i], t.strict ? strict_types[pick(5)] : loose_types[pick(8)]});
        t.trigger = chance(40);
        return t;
    }

    // The first two parent tables are made to reference each other through a column named "ring".
    // If fewer than two tables are parents, tables 0 and 1 are retyped. This is possible only
    // because no CREATE statement or row exists yet.
    void force_cycle()
    {
        std::vector<int> parents;
        for (size_t i = 0; i < _tables.size(); ++i)
            if (_tables[i].is_parent()) parents.push_back(int(i));
        if (parents.size() < 2) {
            _tables[0].kind = KeyKind::RowidAlias;
            _tables[1].kind = KeyKind::TextKey;
            parents = {0, 1};
        }
        _tables[size_t(parents[0])].keys.push_back({QStringLiteral("ring"), parents[1]});
        _tables[size_t(parents[1])].keys.push_back({QStringLiteral("ring"), parents[0]});
    }

    // Each table gets zero to two additional foreign keys, each pointing to a randomly picked
    // parent. Different keys may share a parent, and the parent may be the table itself.
    QString create(Table& t)
    {
        // Foreign keys to any table that has a single key, itself included.
        std::vector<int> parents;
        for (size_t i = 0; i < _tables.size(); ++i)
            if (_tables[i].is_parent()) parents.push_back(int(i));
        const int extra = parents.empty() ? 0 : pick(3);
        for (int i = 0; i < extra; ++i)
            t.keys.push_back({QStringLiteral("bezug %1").arg(i + 1), parents[size_t(pick(int(parents.size())))]});

        QStringList parts;
        switch (t.kind) {
        case KeyKind::RowidAlias: parts << QStringLiteral("id INTEGER PRIMARY KEY"); break;
        case KeyKind::Autoincrement: parts << QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT"); break;
        case KeyKind::TextKey: parts << QStringLiteral("\"Schlüssel\" TEXT PRIMARY KEY"); break;
        case KeyKind::CompositeKey: parts << QStringLiteral("a INTEGER") << QStringLiteral("b TEXT"); break;
        case KeyKind::NoKey: break;
        }
        // trimmed() drops the space left after the name when the type is empty.
        for (const Column& c : t.values) parts << (quote_identifier(c.name) + QLatin1Char(' ') + c.type).trimmed();
        static const QStringList actions{"", " ON DELETE CASCADE", " ON UPDATE SET NULL", " DEFERRABLE INITIALLY DEFERRED"};
        for (const ForeignKey& k : t.keys) {
            const Table& p = _tables[size_t(k.parent)];
            // The foreign key column has the parent key's type, so in a STRICT table it accepts
            // exactly the parent's key values.
            const QString type = p.kind == KeyKind::TextKey ? QStringLiteral("TEXT") : QStringLiteral("INTEGER");
            parts << QStringLiteral("%1 %2 REFERENCES %3(%4)%5")
                         .arg(quote_identifier(k.column), type, p.q(), quote_identifier(p.key_column()), actions[pick(4)]);
        }
        const QString first = quote_identifier(t.values.front().name);
        // Both generated columns are computed from the first value column. SQLite rejects INSERT
        // values for generated columns, so rows() leaves them out, and a dump that inserted into
        // them would fail to load.
        if (chance(40)) parts << QStringLiteral("\"Länge\" INTEGER GENERATED ALWAYS AS (length(%1)) VIRTUAL").arg(first);
        if (chance(40)) parts << QStringLiteral("\"Art\" TEXT AS (typeof(%1)) STORED").arg(first);
        if (t.kind == KeyKind::CompositeKey) parts << QStringLiteral("PRIMARY KEY (a, b)");
        QString options;
        // Only the two key kinds with a declared primary key can be WITHOUT ROWID. Together with
        // STRICT the suffix becomes " WITHOUT ROWID, STRICT".
        if (t.kind == KeyKind::TextKey || t.kind == KeyKind::CompositeKey) options = QStringLiteral(" WITHOUT ROWID");
        if (t.strict) options += options.isEmpty() ? QStringLiteral(" STRICT") : QStringLiteral(", STRICT");
        return QStringLiteral("CREATE TABLE %1 (\n  %2\n)%3").arg(t.q(), parts.join(QStringLiteral(",\n  ")), options);
    }

    SqlValue any_value()
    {
        static const QChar nul(0);
        switch (pick(24)) {
        case 0: return SqlValue();
        case 1: return SqlValue(std::numeric_limits<qint64>::max());
        case 2: return SqlValue(std::numeric_limits<qint64>::min());
        case 3: return SqlValue(-0.0);
        case 4: return SqlValue(1e308);
        case 5: return SqlValue(-1e308);
        // 0.1 + 0.2 is not exactly 0.3, and 5e-324 is the smallest subnormal. The dump's literals
        // must carry enough digits to give back the same bits. 1e16 and 3.0 are reals with
        // integral values, and they must come back as reals rather than integers.
        case 6: return SqlValue(0.1 + 0.2);
        case 7: return SqlValue(5e-324);
        case 8: return SqlValue(1e16);
        case 9: return SqlValue(2.5e-05);
        case 10: return SqlValue(QStringLiteral("a") + nul + QStringLiteral("b"));
        case 11: return SqlValue(QStringLiteral("zwei\r\nZeilen; -- kein Kommentar"));
        case 12: return SqlValue(QStringLiteral("O'Brien \"zitiert\" 🎉 Grüße"));
        case 13: return SqlValue(QString());
        case 14: return SqlValue(QByteArray());
        case 15: return SqlValue(QByteArray::fromHex("000f00ff"));
        case 16: return SqlValue(QStringLiteral("12"));
        case 17: return SqlValue(QStringLiteral("1e5"));
        case 18: return SqlValue(3.0);
        case 19: {
            // A random blob of 0 to 11 bytes, each byte from 0 to 255.
            QByteArray b(pick(12), '\0');
            for (char& c : b) c = char(pick(256));
            return SqlValue(b);
        }
        case 20: return SqlValue(std::uniform_real_distribution<double>(-1e6, 1e6)(_rng));
        // The range runs up to the bit pattern of the largest finite double. The result is
        // therefore a finite, non-negative real, which may be subnormal, and never an infinity or
        // NaN.
        case 21: return SqlValue(std::bit_cast<double>(std::uniform_int_distribution<quint64>(0, 0x7FEFFFFFFFFFFFFFull)(_rng)));
        default: return SqlValue(qint64(std::uniform_int_distribution<qint64>(-1000000, 1000000)(_rng)));
        }
    }

    // A value that a column of this type holds (STRICT tables refuse the others).
    SqlValue value_for(const Table& t, const Column& c)
    {
        // Values that do not fit the column are drawn again until one does. The number of draws
        // therefore depends on column types. Every type is reachable among the 24 cases, so the
        // loop ends. REAL columns accept integers too, which STRICT stores as reals.
        for (;;) {
            SqlValue v = any_value();
            if (!t.strict || c.type == QLatin1String("ANY") || v.is_null()) return v;
            if (c.type == QLatin1String("INTEGER") && v.is_integer()) return v;
            if (c.type == QLatin1String("REAL") && v.is_number()) return v;
            if (c.type == QLatin1String("TEXT") && v.is_text()) return v;
            if (c.type == QLatin1String("BLOB") && v.is_blob()) return v;
        }
    }

    SqlValue key(const Table& t, int i)
    {
        // For example, i = 2 with pick 57 gives K'2 ä"57. The row index comes before the space, so
        // keys of different rows never collide.
        if (t.kind == KeyKind::TextKey)
            return SqlValue(QStringLiteral("K'%1 ä\"%2").arg(i).arg(pick(1000)));
        // The key falls between 3i + 1 and 3i + 3: i = 0 gives 1 to 3, and i = 1 gives 4 to 6.
        // Keys therefore rise strictly with i, and the last kept key is the largest one.
        return SqlValue(qint64(i) * 3 + 1 + pick(3));
    }

    // INSERTs with their values bound, so that what the source holds does not depend on
    // the dump's own literals.
    std::vector<Statement> rows(Table& t)
    {
        std::vector<Statement> out;
        // A table gets 0 to 9 rows that stay.
        const int n = pick(10);
        // Rows above the last that go again: the counter stays above the last id.
        const int dropped = t.kind == KeyKind::Autoincrement ? 1 + pick(3) : 0;
        QStringList cols;
        for (const Column& c : t.values) cols << quote_identifier(c.name);
        for (const ForeignKey& k : t.keys) cols << quote_identifier(k.column);
        if (t.kind == KeyKind::CompositeKey) cols << QStringLiteral("a") << QStringLiteral("b");
        else if (t.kind != KeyKind::NoKey) cols << quote_identifier(t.key_column());
        QStringList marks;
        for (qsizetype i = 0; i < cols.size(); ++i) marks << QStringLiteral("?");
        const QString insert = QStringLiteral("INSERT INTO %1(%2) VALUES (%3)")
                                   .arg(t.q(), cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        for (int i = 0; i < n + dropped; ++i) {
            std::vector<SqlValue> values;
            // Values are pushed in the same order as cols: value columns, then foreign keys, then
            // the key.
            for (const Column& c : t.values) values.push_back(value_for(t, c));
            for (const ForeignKey& k : t.keys) {
                const std::vector<SqlValue>& targets = _tables[size_t(k.parent)].key_values;
                // Keys of rows written later (or of itself) are fine: the check waits for the end.
                values.push_back(targets.empty() || chance(20) ? SqlValue() : targets[size_t(pick(int(targets.size())))]);
            }
            if (t.kind == KeyKind::CompositeKey) {
                // a is the row index, so each (a, b) pair is unique whatever b turns out to be.
                values.push_back(SqlValue(i));
                values.push_back(SqlValue(QStringLiteral("b ") + QString::number(pick(5))));
            } else if (t.kind != KeyKind::NoKey) {
                const SqlValue k = key(t, i);
                values.push_back(k);
                // Only the keys of rows that stay are offered as foreign key targets, so no
                // reference points at a row the DELETE below removes.
                if (i < n) t.key_values.push_back(k);
            }
            out.push_back({insert, std::move(values)});
        }
        if (dropped) {
            // With no kept rows, last is 0 and the DELETE empties the table, while sqlite_sequence
            // still holds the largest dropped id.
            const qint64 last = n ? std::get<qint64>(t.key_values.back().raw()) : 0;
            out.push_back({QStringLiteral("DELETE FROM %1 WHERE id > %2").arg(t.q(), QString::number(last)), {}});
        }
        return out;
    }

    QStringList indexes(const Table& t)
    {
        QStringList sql;
        // Both indexes cover the first value column. Index names include the table name, and table
        // names are unique, so index names are unique as well.
        const QString col = quote_identifier(t.values.front().name);
        if (chance(40))
            sql << QStringLiteral("CREATE INDEX %1 ON %2(%3) WHERE %3 IS NOT NULL")
                       .arg(quote_identifier(QStringLiteral("teil ") + t.name), t.q(), col);
        if (chance(40)) {
            QString second;
            if (t.kind == KeyKind::CompositeKey) second = QStringLiteral(", a DESC");
            else if (t.kind != KeyKind::NoKey) second = QStringLiteral(", ") + quote_identifier(t.key_column()) + QStringLiteral(" DESC");
            sql << QStringLiteral("CREATE INDEX %1 ON %2(lower(%3)%4)")
                       .arg(quote_identifier(QStringLiteral("ausdruck \"") + t.name), t.q(), col, second);
        }
        return sql;
    }

    QStringList views_and_triggers()
    {
        QStringList sql;
        _view_insert.clear();
        // The base is simply the first table after the shuffle, so its key kind varies between
        // databases.
        const Table& base = _tables.front();
        const QString col = quote_identifier(base.values.front().name);
        // A view that reads another one and stands before it by name.
        sql << QStringLiteral("CREATE VIEW \"z Sicht\" AS SELECT %1 AS k, %2 AS w FROM %3")
                   .arg(base.kind == KeyKind::CompositeKey ? QStringLiteral("a") : quote_identifier(base.key_ref()), col, base.q());
        // A replay that created views in name order would create this view before the one it
        // reads.
        if (chance(50)) sql << QStringLiteral("CREATE VIEW \"a Über\" AS SELECT w FROM \"z Sicht\" WHERE w IS NOT NULL");
        // Only an integer rowid key lets the trigger insert w alone and have SQLite assign the
        // key. The WITHOUT ROWID kinds need their key given explicitly.
        if (base.kind == KeyKind::RowidAlias || base.kind == KeyKind::Autoincrement) {
            sql << QStringLiteral("CREATE TRIGGER \"statt einfügen\" INSTEAD OF INSERT ON \"z Sicht\" BEGIN\n"
                                  "  INSERT INTO %1(%2) VALUES (NEW.w);\nEND")
                       .arg(base.q(), col);
            _view_insert = QStringLiteral("INSERT INTO \"z Sicht\"(w) VALUES (NULL)");
        }
        for (const Table& t : _tables) {
            if (!t.trigger) continue;
            sql << QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN\n"
                                  "  INSERT INTO \"Protokoll\"(tabelle, schluessel) VALUES (%3, %4);\nEND")
                       .arg(quote_identifier(QStringLiteral("neu in ") + t.name), t.q(),
                            export_detail::_sql_literal(SqlValue(t.name)),
                            t.kind == KeyKind::CompositeKey ? QStringLiteral("NEW.a") : QStringLiteral("NEW.") + quote_identifier(t.key_ref()));
        }
        return sql;
    }

    std::mt19937_64 _rng;
    // This is the model of the current database. Its tables, keys and kept key values are read by
    // rows(), views_and_triggers() and firing().
    std::vector<Table> _tables;
    // Holds the view INSERT for firing(). It is empty when views_and_triggers() created no INSTEAD
    // OF trigger.
    QString _view_insert;
};

QByteArray read_file(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened yields an empty script instead of an exception.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestDumpReplay : public QObject {
    Q_OBJECT

private slots:
    void generated_databases_load_back_data()
    {
        QTest::addColumn<int>("index");
        // Rows are named "db 0" to "db 39", and the index reaches the test through the "index"
        // column.
        for (int i = 0; i < DATABASES; ++i) QTest::newRow(qPrintable(QStringLiteral("db %1").arg(i))) << i;
    }
    void generated_databases_load_back()
    {
        QFETCH(int, index);
        if (sqlite3_shell::path().isEmpty()) QSKIP("the sqlite3 shell is not installed");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Generator gen(SEED + std::uint64_t(index));
        const std::vector<Statement> build = gen.database(index);

        DatabaseManager source;
        source.create(dir.filePath(QStringLiteral("quelle.db")));
        sqlite3* raw = source.raw_connection();
        // The whole build runs in one transaction. defer_foreign_keys postpones foreign key checks
        // until COMMIT, so rows can reference keys that are inserted later in the transaction.
        SqlRunner::exec(raw, QStringLiteral("BEGIN"));
        SqlRunner::exec(raw, QStringLiteral("PRAGMA defer_foreign_keys = ON"));
        for (const Statement& s : build) {
            try {
                SqlRunner::exec(raw, s.sql, Params(s.values));
            } catch (const SqliteError& e) {
                // The failing statement's SQL is printed with the SQLite message, so a bad
                // generated statement can be found from the seed.
                QFAIL(qPrintable(QStringLiteral("%1\n%2").arg(s.sql, e.message())));
            }
        }
        SqlRunner::exec(raw, QStringLiteral("COMMIT"));
        // A saved query gives the source program data beside the learner's tables. contents()
        // leaves out names that begin with two underscores.
        source.metadata().save_query(QStringLiteral("Alle"), QStringLiteral("SELECT * FROM \"Protokoll\""));

        const QString dump_file = dir.filePath(QStringLiteral("dump.sql"));
        write_sql_dump(source, dump_file);
        const QString script = QString::fromUtf8(read_file(dump_file));
        // The expected contents come from the source itself, read after the dump was written.
        const QStringList expected = contents(raw);

        const QString by_shell = dir.filePath(QStringLiteral("shell.db"));
        const sqlite3_shell::Replay shell = sqlite3_shell::replay(dump_file, by_shell);
        QVERIFY(shell.finished);
        // The shell must exit with code 0 and report nothing on its error output. The errors text
        // is printed if either check fails.
        QVERIFY2(shell.exit_code == 0 && shell.errors.isEmpty(), qPrintable(shell.errors));
        DatabaseManager shell_db;
        shell_db.open(by_shell);

        // The learner's road: a new database, the dump's text in the editor, the live check,
        // then the run.
        DatabaseManager program_db;
        program_db.create(dir.filePath(QStringLiteral("programm.db")));
        try {
            program_db.validate_script(script);
            // validate_script() runs before run_script(), the same order a learner goes through in
            // the editor. Either step throwing DatabaseError fails the row.
            program_db.run_script(script);
        } catch (const DatabaseError& e) {
            QFAIL(qPrintable(e.message()));
        }

        QCOMPARE(contents(shell_db.raw_connection()), expected);
        QCOMPARE(contents(program_db.raw_connection()), expected);

        // Triggers fire and counters go on where they stood.
        for (DatabaseManager* db : {&source, &shell_db, &program_db})
            for (const QString& sql : gen.firing()) SqlRunner::exec(db->raw_connection(), sql);
        // The source is read again after its own firing and becomes the new expected contents.
        const QStringList fired = contents(raw);
        QCOMPARE(contents(shell_db.raw_connection()), fired);
        QCOMPARE(contents(program_db.raw_connection()), fired);
    }

    // What the program keeps beside the tables does not come back, and the header says so.
    void header_names_what_stays_behind()
    {
        QTemporaryDir dir;
        DatabaseManager source;
        source.create(dir.filePath(QStringLiteral("quelle.db")));
        SqlRunner::exec(source.raw_connection(), QStringLiteral("CREATE TABLE preis(id INTEGER PRIMARY KEY, betrag REAL)"));
        source.commit();
        ColumnDisplayFormat euro;
        euro.display_round = 2;
        euro.display_symbol = QStringLiteral("€");
        source.metadata().save_column_display_formats(QStringLiteral("preis"), {{QStringLiteral("betrag"), euro}});
        source.metadata().save_import_spec(QStringLiteral("Preise"), QStringLiteral("{}"));
        const QString dump_file = dir.filePath(QStringLiteral("dump.sql"));
        write_sql_dump(source, dump_file);
        const QString script = QString::fromUtf8(read_file(dump_file));
        const QString header = script.section(QStringLiteral("\nPRAGMA foreign_keys = OFF;"), 0, 0);
        for (const QString& named : {QStringLiteral("„Anzeige runden auf“"), QStringLiteral("„Anzeige-Symbol“"),
                                     QStringLiteral("Anzeigefelder"), QStringLiteral("Importvorgaben")})
            QVERIFY2(header.contains(named), qPrintable(header));

        DatabaseManager replay;
        replay.create(dir.filePath(QStringLiteral("replay.db")));
        // The script is run directly, without validate_script().
        replay.run_script(script);
        QVERIFY(replay.table_exists(QStringLiteral("preis")));
        // The display formats were saved in the source's metadata, but the replayed database has
        // none, while the source keeps its own.
        QVERIFY(replay.metadata().get_column_display_formats(QStringLiteral("preis")).empty());
        QVERIFY(!source.metadata().get_column_display_formats(QStringLiteral("preis")).empty());
    }

    // The dump of one table carries its counter as well.
    void table_dump_keeps_the_counter_data()
    {
        QTest::addColumn<QString>("create");
        QTest::addColumn<QString>("change");
        // The four inserted rows get ids 1 to 4. Deleting ids 3 and 4 leaves the counter at 4, so
        // the next insert must get id 5.
        QTest::newRow("rows deleted at the end") << "CREATE TABLE \"Zähler 'x'\"(id INTEGER PRIMARY KEY AUTOINCREMENT, v)"
                                                 << "DELETE FROM \"Zähler 'x'\" WHERE id > 2";
        QTest::newRow("every row deleted") << "CREATE TABLE \"Zähler 'x'\"(id INTEGER PRIMARY KEY AUTOINCREMENT, v)"
                                           << "DELETE FROM \"Zähler 'x'\"";
        // The UPDATE has no WHERE, so it sets both counters to 1000. The next id in the dumped
        // table must then be 1001.
        QTest::newRow("counter set by hand") << "CREATE TABLE \"Zähler 'x'\"(id INTEGER PRIMARY KEY AUTOINCREMENT, v)"
                                             << "UPDATE sqlite_sequence SET seq = 1000";
        // Without AUTOINCREMENT the next id is the largest id plus one, here 3. The dump must not
        // make the table behave as if it had a counter.
        QTest::newRow("no AUTOINCREMENT") << "CREATE TABLE \"Zähler 'x'\"(id INTEGER PRIMARY KEY, v)"
                                          << "DELETE FROM \"Zähler 'x'\" WHERE id > 2";
    }
    void table_dump_keeps_the_counter()
    {
        QFETCH(QString, create);
        QFETCH(QString, change);
        if (sqlite3_shell::path().isEmpty()) QSKIP("the sqlite3 shell is not installed");
        QTemporaryDir dir;
        DatabaseManager source;
        source.create(dir.filePath(QStringLiteral("quelle.db")));
        const QString table = QStringLiteral("Zähler 'x'");
        // "anderer" adds a second row to sqlite_sequence beside the dumped table's own counter.
        for (const QString& sql : {create, QStringLiteral("CREATE TABLE anderer(id INTEGER PRIMARY KEY AUTOINCREMENT)"),
                                   QStringLiteral("INSERT INTO anderer DEFAULT VALUES"),
                                   QStringLiteral("INSERT INTO \"Zähler 'x'\"(v) VALUES (1), (2), (3), (4)"), change})
            SqlRunner::exec(source.raw_connection(), sql);
        source.commit();
        const QString dump_file = dir.filePath(QStringLiteral("tabelle.sql"));
        write_table_sql_dump(source, table, dump_file);

        DatabaseManager by_shell;
        // Only the shell's exit code is checked here, not its error output.
        QVERIFY(sqlite3_shell::replay(dump_file, dir.filePath(QStringLiteral("shell.db"))).exit_code == 0);
        by_shell.open(dir.filePath(QStringLiteral("shell.db")));
        DatabaseManager by_program;
        by_program.create(dir.filePath(QStringLiteral("programm.db")));
        by_program.run_script(QString::fromUtf8(read_file(dump_file)));
        const QString next = QStringLiteral("INSERT INTO \"Zähler 'x'\"(v) VALUES ('neu')");
        const QString rows = QStringLiteral("SELECT * FROM \"Zähler 'x'\" ORDER BY id");
        // One more insert on each database shows which id its counter hands out next. The rows are
        // then compared in id order, the new row included.
        for (DatabaseManager* db : {&source, &by_shell, &by_program}) SqlRunner::exec(db->raw_connection(), next);
        const QStringList expected = rows_of(source.raw_connection(), rows);
        QCOMPARE(rows_of(by_shell.raw_connection(), rows), expected);
        QCOMPARE(rows_of(by_program.raw_connection(), rows), expected);
    }
};

QTEST_GUILESS_MAIN(TestDumpReplay)
#include "test_dump_replay.moc"
