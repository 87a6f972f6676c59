/*
 * Exercises SchemaReader against a temporary SQLite database that init creates before each slot
 * and cleanup resets after it, so no schema object carries over from one test to the next. Most
 * tests build tables, views, indexes and saved queries with plain SQL or the metadata store, then
 * check what the reader reports: columns, keys, declared types, table kinds, row counts, catalog
 * counts, file settings and delete dependents. Data-driven slots pair a _data function that fills
 * QTest rows with a slot that fetches one row per run. Two helpers build ColumnInfo and
 * ForeignKeyInfo values by hand, so build_ddl and the derived values can be checked without a
 * database. One test sends a read table back through build_ddl and checks that the copy reads the
 * same.
 */
#include <QTest>

#include "database/connection.h"
#include "database/schema.h"
#include "support/test_db.h"

namespace {

using test_db::run_sql;

// Builds a ColumnInfo with only the fields these tests set. pk is the column's position in the
// primary key, with 0 meaning not part of it. The read test shows the convention: PRIMARY KEY (p2,
// p1) reads back as p2 = 1 and p1 = 2.
ColumnInfo column(const QString& name, const QString& type, int pk = 0, bool not_null = false,
                  std::optional<QString> def = std::nullopt, bool unique = false)
{
    ColumnInfo c;
    c.name = name;
    c.type = type;
    c.primary_key = pk;
    c.not_null = not_null;
    c.default_value = std::move(def);
    c.unique = unique;
    return c;
}

// Builds one foreign-key row. Rows that share an id form one key, and seq is the column's place
// within that key, so fk(1, 1, ...) and fk(1, 0, ...) together make a two-column key. Both actions
// default to "NO ACTION", the value the reader returns for a key written with no ON clause.
ForeignKeyInfo fk(int id, int seq, const QString& table, const QString& from, std::optional<QString> to,
                  const QString& on_delete = QStringLiteral("NO ACTION"),
                  const QString& on_update = QStringLiteral("NO ACTION"))
{
    ForeignKeyInfo f;
    f.id = id;
    f.seq = seq;
    f.table = table;
    f.from_col = from;
    f.to_col = std::move(to);
    f.on_delete = on_delete;
    f.on_update = on_update;
    return f;
}

}  // namespace

// Registers TableKind with Qt's meta-type system so that QTest::addColumn<TableKind> and QFETCH
// can carry it in the table_kind rows.
Q_DECLARE_METATYPE(TableKind)

class TestSchema : public QObject {
    Q_OBJECT

    test_db::TempDatabase _db;

private slots:
    void init()
    {
        // Each slot starts from an empty database, so names such as t or p can be reused in every
        // test.
        _db.create();
    }
    void cleanup() { _db.reset(); }

    // Only a UNIQUE written on a single column counts. The table constraint UNIQUE (b, c) spans
    // two columns, and the unique index on d is a separate index rather than a column constraint,
    // so of the four columns only a is flagged.
    void unique_counts_only_single_column_constraints()
    {
        run_sql(*_db, {"CREATE TABLE t (a TEXT UNIQUE, b TEXT, c TEXT, d TEXT, UNIQUE (b, c))",
                       "CREATE UNIQUE INDEX t_d ON t (d)"});
        const TableSchema s = SchemaReader(*_db).read_table("t");
        QCOMPARE(s.columns.size(), size_t(4));
        QVERIFY(s.columns[0].unique);
        QVERIFY(!s.columns[1].unique);
        QVERIFY(!s.columns[2].unique);
        QVERIFY(!s.columns[3].unique);
    }

    // Each row gives the text written after the column name, the type as stored, the upper-cased
    // display type and the diagram label. An empty declaration reads as TEXT. A date column gets
    // its storage class appended in the label, as "DATE (TEXT)", while VARCHAR(20) and INTEGER
    // stay bare.
    void declared_types_data()
    {
        QTest::addColumn<QString>("declaration");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("display_type");
        QTest::addColumn<QString>("diagram_label");
        QTest::newRow("no type") << "" << "TEXT" << "TEXT" << "TEXT";
        QTest::newRow("lower case") << "varchar(20)" << "varchar(20)" << "VARCHAR(20)" << "VARCHAR(20)";
        QTest::newRow("date") << "date" << "date" << "DATE" << "DATE (TEXT)";
        QTest::newRow("integer") << "INTEGER" << "INTEGER" << "INTEGER" << "INTEGER";
    }
    void declared_types()
    {
        QFETCH(QString, declaration);
        QFETCH(QString, type);
        QFETCH(QString, display_type);
        QFETCH(QString, diagram_label);
        // The declaration is spliced into the SQL, so the "no type" row creates a column x with no
        // type at all.
        run_sql(*_db, {"CREATE TABLE t (x " + declaration + ")"});
        const ColumnInfo c = SchemaReader(*_db).read_table("t").columns.at(0);
        QCOMPARE(c.type, type);
        QCOMPARE(c.display_type(), display_type);
        QCOMPARE(c.diagram_label(), diagram_label);
    }

    void read_table_gives_columns_keys_text_and_display_settings()
    {
        // One table holds every case read_table must carry: NOT NULL, a text default with a
        // doubled quote, an expression default, a composite key declared in the reverse of column
        // order, a column reference naming no parent column, and a two-column key with ON DELETE
        // CASCADE.
        const QString create = QStringLiteral(
            "CREATE TABLE kind (a INTEGER NOT NULL, b TEXT DEFAULT 'x''y', c REAL DEFAULT (1 + 2), "
            "p1 INTEGER, p2 INTEGER, pid INTEGER REFERENCES eltern, "
            "PRIMARY KEY (p2, p1), FOREIGN KEY (a, b) REFERENCES paar (x, y) ON DELETE CASCADE)");
        run_sql(*_db, {"CREATE TABLE eltern (id INTEGER PRIMARY KEY)", "CREATE TABLE paar (x, y, PRIMARY KEY (x, y))",
                       create});
        // Display settings live in the metadata store, not in SQLite's catalog. The tuple order
        // matches what is read back: rounding 2 and the symbol for c, and "name" as fk_label_cols
        // for pid.
        _db->metadata().save_column_display_formats("kind", {{"c", {2, "€", ""}}, {"pid", {std::nullopt, "", "name"}}});

        const TableSchema s = SchemaReader(*_db).read_table("kind");
        QCOMPARE(s.name, QStringLiteral("kind"));
        // create_sql is the statement exactly as it was written, not one regenerated from the
        // columns.
        QCOMPARE(s.create_sql, create);
        QVERIFY(!s.is_view);
        QCOMPARE(s.column_names(), QStringList({"a", "b", "c", "p1", "p2", "pid"}));
        QVERIFY(s.columns[0].not_null);
        // A missing DEFAULT gives nullopt rather than an empty string. A text default keeps its
        // quotes and its doubled quote, while the expression default (1 + 2) is reported without
        // its enclosing parentheses.
        QCOMPARE(s.columns[0].default_value, std::nullopt);
        QCOMPARE(s.columns[1].default_value, std::optional<QString>("'x''y'"));
        QCOMPARE(s.columns[2].default_value, std::optional<QString>("1 + 2"));
        QCOMPARE(s.columns[2].display_round, std::optional<int>(2));
        QCOMPARE(s.columns[2].display_symbol, QStringLiteral("€"));
        QCOMPARE(s.columns[5].fk_label_cols, QStringLiteral("name"));
        // primary_key follows the order of the PRIMARY KEY clause, not the order of the columns:
        // p2 is named first, so it is 1, and p1 is 2.
        QCOMPARE(s.columns[3].primary_key, 2);
        QCOMPARE(s.columns[4].primary_key, 1);
        // primary_key_columns sorts by that position, so p2 comes before p1 even though p1 is
        // declared first.
        const std::vector<ColumnInfo> keys = s.primary_key_columns();
        QCOMPARE(keys.size(), size_t(2));
        QCOMPARE(keys[0].name, QStringLiteral("p2"));
        QCOMPARE(keys[1].name, QStringLiteral("p1"));
        // column_by_name matches letter case exactly: "pid" is found at cid 5, while "PID" gives
        // nullptr.
        QCOMPARE(s.column_by_name("pid")->cid, 5);
        QVERIFY(s.column_by_name("PID") == nullptr);

        // There are three rows because the (a, b) key yields one row per column, and pid adds one
        // more.
        QCOMPARE(s.foreign_keys.size(), size_t(3));
        // Dereferences the result of find_if without checking for end, so it may only be called
        // for a column that has a key.
        const auto by_from = [&](const QString& from) {
            return *std::find_if(s.foreign_keys.begin(), s.foreign_keys.end(),
                                 [&](const ForeignKeyInfo& f) { return f.from_col == from; });
        };
        const ForeignKeyInfo pid = by_from("pid");
        QCOMPARE(pid.table, QStringLiteral("eltern"));
        // REFERENCES eltern names no parent column, so to_col stays empty instead of being filled
        // with the parent's primary key.
        QCOMPARE(pid.to_col, std::nullopt);
        const ForeignKeyInfo b = by_from("b");
        // b is the second column of the (a, b) key, so its seq is 1 and it shares its id with a,
        // as the last check shows.
        QCOMPARE(b.seq, 1);
        QCOMPARE(b.to_col, std::optional<QString>("y"));
        QCOMPARE(b.on_delete, QStringLiteral("CASCADE"));
        QCOMPARE(b.on_update, QStringLiteral("NO ACTION"));
        QCOMPARE(by_from("a").id, b.id);
    }

    // SQLite finds a key's parent whatever the ASCII letter case of its names: the key names
    // the parent table and column as the catalog spells them, so that every exact comparison
    // of names (diagram lines, the key dialog, an existing key) sees one key on one table.
    void key_names_its_parent_as_the_catalog_spells_it_data()
    {
        // Whatever case the reference is written in, an existing parent comes back as Kunden and
        // its column as KundenID. A reference without a column gives an empty to_col. A parent or
        // column that does not exist is kept exactly as written.
        QTest::addColumn<QString>("references");
        QTest::addColumn<QString>("table");
        QTest::addColumn<std::optional<QString>>("to_col");
        QTest::newRow("lower case") << "kunden(kundenid)" << "Kunden" << std::optional<QString>("KundenID");
        QTest::newRow("upper case") << "KUNDEN(KUNDENID)" << "Kunden" << std::optional<QString>("KundenID");
        QTest::newRow("as spelt") << "Kunden(KundenID)" << "Kunden" << std::optional<QString>("KundenID");
        QTest::newRow("without column") << "kunden" << "Kunden" << std::optional<QString>();
        QTest::newRow("missing parent stays as written") << "fehlt(Nr)" << "fehlt" << std::optional<QString>("Nr");
        QTest::newRow("missing column stays as written") << "kunden(nr)" << "Kunden" << std::optional<QString>("nr");
    }
    void key_names_its_parent_as_the_catalog_spells_it()
    {
        QFETCH(QString, references);
        QFETCH(QString, table);
        QFETCH(std::optional<QString>, to_col);
        // Kunden and KundenID are created in mixed case, so the lower- and upper-case rows can
        // only match through a case-insensitive lookup.
        run_sql(*_db, {"CREATE TABLE Kunden (KundenID INTEGER PRIMARY KEY, Name TEXT)",
                       "CREATE TABLE Bestellungen (Nr INTEGER PRIMARY KEY, Kunde INTEGER REFERENCES " + references + ")"});
        const TableSchema s = SchemaReader(*_db).read_table("Bestellungen");
        QCOMPARE(s.foreign_keys.size(), size_t(1));
        QCOMPARE(s.foreign_keys.front().table, table);
        QCOMPARE(s.foreign_keys.front().to_col, to_col);
        QCOMPARE(s.foreign_keys.front().from_col, QStringLiteral("Kunde"));
    }

    void read_table_of_missing_name_is_empty()
    {
        // Reading a table that does not exist does not throw. It returns a schema that carries the
        // requested name but has no columns, keys or SQL.
        const TableSchema s = SchemaReader(*_db).read_table("fehlt");
        QCOMPARE(s.name, QStringLiteral("fehlt"));
        QVERIFY(s.columns.empty());
        QVERIFY(s.foreign_keys.empty());
        QVERIFY(s.create_sql.isEmpty());
    }

    void reads_need_an_open_database()
    {
        // This DatabaseManager is never opened. read_table and read_view throw DatabaseError, and
        // the message must start with the expected text, while get_row_count returns 0 instead of
        // throwing.
        DatabaseManager closed;
        SchemaReader reader(closed);
        // Uses try/catch rather than QVERIFY_THROWS_EXCEPTION so that the message can be checked
        // as well.
        try {
            reader.read_table("t");
            QFAIL("no error");
        } catch (const DatabaseError& e) {
            QVERIFY(e.message().startsWith("Keine Datenbank geöffnet."));
        }
        QVERIFY_THROWS_EXCEPTION(DatabaseError, reader.read_view("v"));
        QCOMPARE(reader.get_row_count("t"), 0);
    }

    // A saved query may bear a table's name; reading the table must not read the query's view.
    void table_named_like_a_saved_query_reads_the_table()
    {
        run_sql(*_db, {"CREATE TABLE quelle (id INTEGER PRIMARY KEY)"});
        _db->metadata().save_query("Umsatz", "SELECT id FROM quelle");
        run_sql(*_db, {"CREATE TABLE Umsatz (id INTEGER PRIMARY KEY, name TEXT, betrag REAL)",
                       "INSERT INTO Umsatz (name, betrag) VALUES ('a', 1.5)"});
        QVERIFY(_db->fetch_one("SELECT 1 FROM sqlite_master WHERE name = '__view_Umsatz'").has_value());
        SchemaReader reader(*_db);
        QCOMPARE(reader.read_table("Umsatz").column_names(), QStringList({"id", "name", "betrag"}));
        QCOMPARE(reader.get_row_count("Umsatz"), 1);
    }

    void read_view_gives_columns_only()
    {
        // A view reports its columns with the types carried over from the table, such as
        // varchar(9), and TEXT for the computed column c. It reports no unique flag, no SQL and no
        // foreign keys.
        run_sql(*_db, {"CREATE TABLE t (a INTEGER PRIMARY KEY, b varchar(9) NOT NULL UNIQUE)",
                       "CREATE VIEW v AS SELECT a, b, a + 1 AS c FROM t"});
        const TableSchema v = SchemaReader(*_db).read_view("v");
        QVERIFY(v.is_view);
        QCOMPARE(v.column_names(), QStringList({"a", "b", "c"}));
        QCOMPARE(v.columns[1].type, QStringLiteral("varchar(9)"));
        QCOMPARE(v.columns[2].type, QStringLiteral("TEXT"));
        QVERIFY(!v.columns[1].unique);
        QVERIFY(v.create_sql.isEmpty());
        QVERIFY(v.foreign_keys.empty());
    }

    void all_schemas_lists_tables_then_user_views()
    {
        // The view kaputt selects from a table that does not exist, and the test only checks that
        // it does not stop the tables from being read. The view behind saved query q must not
        // appear.
        run_sql(*_db, {"CREATE TABLE b (x)", "CREATE TABLE A (y)", "CREATE VIEW vz AS SELECT x FROM b",
                       "CREATE VIEW kaputt AS SELECT fehlt FROM nirgends"});
        _db->metadata().save_query("q", "SELECT x FROM b");
        const SchemaMap all = SchemaReader(*_db).get_all_schemas();
        QStringList names;
        for (const auto& [name, schema] : all) {
            names << name;
            QCOMPARE(schema.name, name);
        }
        // Broken views do not keep the tables from being read; internal objects stay out.
        QCOMPARE(names.mid(0, 2), QStringList({"A", "b"}));
        QVERIFY(names.contains("vz"));
        QVERIFY(!names.contains("__view_q"));
        QVERIFY(std::none_of(names.begin(), names.end(), [](const QString& n) { return n.startsWith("__"); }));
        // The result is a sequence of (name, schema) pairs that can be indexed by position. The
        // first pair is a table, and vz is marked as a view.
        QVERIFY(!all[0].second.is_view);
        const auto vz = std::find_if(all.begin(), all.end(), [](const auto& p) { return p.first == "vz"; });
        QVERIFY(vz->second.is_view);
    }

    void row_count()
    {
        run_sql(*_db, {"CREATE TABLE t (x)", "INSERT INTO t VALUES (1), (2), (3)"});
        SchemaReader reader(*_db);
        QCOMPARE(reader.get_row_count("t"), 3);
        // A missing table counts as 0 rows rather than raising an error.
        QCOMPARE(reader.get_row_count("fehlt"), 0);
    }

    void derived_values()
    {
        TableSchema s;
        // The WITHOUT ROWID clause is found despite lower case and a newline with indentation
        // between its two words.
        s.create_sql = "CREATE TABLE t (a PRIMARY KEY) without\n  rowid";
        QVERIFY(s.is_without_rowid());
        s.create_sql = "CREATE TABLE t (a)";
        QVERIFY(!s.is_without_rowid());
        // a and b both have key position 1, and primary_key_columns keeps their column order on
        // that tie, giving a before b.
        s.columns = {column("a", "TEXT", 1), column("b", "TEXT", 1), column("c", "TEXT", 0)};
        const std::vector<ColumnInfo> keys = s.primary_key_columns();
        QCOMPARE(keys.size(), size_t(2));
        QCOMPARE(keys[0].name, QStringLiteral("a"));  // equal positions keep the column order
        // A column with an empty type counts as not part of the key and displays as TEXT, the same
        // as a column read from a declaration with no type.
        QVERIFY(!column("x", "", 0).is_primary_key());
        QCOMPARE(column("x", "", 0).display_type(), QStringLiteral("TEXT"));
    }

    void build_ddl_data()
    {
        // Each row gives hand-built columns and keys and the exact text expected: names in double
        // quotes, a two-space indent and one definition per line.
        QTest::addColumn<std::vector<ColumnInfo>>("columns");
        QTest::addColumn<std::vector<ForeignKeyInfo>>("fks");
        QTest::addColumn<QString>("ddl");
        // A single integer key becomes INTEGER PRIMARY KEY AUTOINCREMENT, with the type
        // upper-cased and its NOT NULL, UNIQUE and default dropped. The untyped column n is
        // written as TEXT, followed by NOT NULL, UNIQUE and DEFAULT in that order.
        QTest::newRow("integer key only autoincrement")
            << std::vector<ColumnInfo>{column("id", "integer", 1, true, "5", true), column("n", "", 0, true, "'a'", true)}
            << std::vector<ForeignKeyInfo>{}
            << "CREATE TABLE \"t\" (\n  \"id\" INTEGER PRIMARY KEY AUTOINCREMENT,\n  \"n\" TEXT NOT NULL UNIQUE DEFAULT 'a'\n)";
        // A TEXT key is written as a table-level PRIMARY KEY constraint. Its UNIQUE flag is left
        // out, while NOT NULL and the default stay on the column.
        QTest::newRow("text key as constraint")
            << std::vector<ColumnInfo>{column("code", "TEXT", 1, true, "'x'", true)} << std::vector<ForeignKeyInfo>{}
            << "CREATE TABLE \"t\" (\n  \"code\" TEXT NOT NULL DEFAULT 'x',\n  PRIMARY KEY (\"code\")\n)";
        // The key positions 2 and 1 would put b first, yet the constraint lists the columns in
        // column order, unlike primary_key_columns.
        QTest::newRow("two key columns in column order")
            << std::vector<ColumnInfo>{column("a", "INTEGER", 2), column("b", "INTEGER", 1)}
            << std::vector<ForeignKeyInfo>{}
            << "CREATE TABLE \"t\" (\n  \"a\" INTEGER,\n  \"b\" INTEGER,\n  PRIMARY KEY (\"a\", \"b\")\n)";
        // Only actions other than NO ACTION are written, so this key gets an ON DELETE clause and
        // no ON UPDATE clause.
        QTest::newRow("on delete only")
            << std::vector<ColumnInfo>{column("k", "INTEGER")}
            << std::vector<ForeignKeyInfo>{fk(0, 0, "p", "k", "id", "CASCADE", "NO ACTION")}
            << "CREATE TABLE \"t\" (\n  \"k\" INTEGER,\n  FOREIGN KEY (\"k\") REFERENCES \"p\"(\"id\") ON DELETE CASCADE\n)";
        QTest::newRow("both actions")
            << std::vector<ColumnInfo>{column("k", "INTEGER")}
            << std::vector<ForeignKeyInfo>{fk(0, 0, "p", "k", "id", "SET NULL", "RESTRICT")}
            << "CREATE TABLE \"t\" (\n  \"k\" INTEGER,\n  FOREIGN KEY (\"k\") REFERENCES \"p\"(\"id\") ON DELETE SET NULL "
               "ON UPDATE RESTRICT\n)";
        // The two rows with id 1 merge into one clause. Their columns are ordered by seq even
        // though b's row comes first, giving ("a", "b") to ("x", "y"). The single-column key to q
        // gets its own clause after it.
        QTest::newRow("several columns one clause")
            << std::vector<ColumnInfo>{column("a", "INTEGER"), column("b", "INTEGER"), column("c", "INTEGER")}
            << std::vector<ForeignKeyInfo>{fk(1, 1, "p", "b", "y"), fk(1, 0, "p", "a", "x"), fk(0, 0, "q", "c", "z")}
            << "CREATE TABLE \"t\" (\n  \"a\" INTEGER,\n  \"b\" INTEGER,\n  \"c\" INTEGER,\n"
               "  FOREIGN KEY (\"a\", \"b\") REFERENCES \"p\"(\"x\", \"y\"),\n"
               "  FOREIGN KEY (\"c\") REFERENCES \"q\"(\"z\")\n)";
        // Both rows have id 0 but different local columns, and they come out as two separate
        // clauses rather than one two-column key.
        QTest::newRow("new key beside an existing one")
            << std::vector<ColumnInfo>{column("a", "INTEGER"), column("b", "INTEGER")}
            << std::vector<ForeignKeyInfo>{fk(0, 0, "p", "a", "x"), fk(0, 0, "p", "b", "x")}
            << "CREATE TABLE \"t\" (\n  \"a\" INTEGER,\n  \"b\" INTEGER,\n"
               "  FOREIGN KEY (\"a\") REFERENCES \"p\"(\"x\"),\n  FOREIGN KEY (\"b\") REFERENCES \"p\"(\"x\")\n)";
        // With no parent column, REFERENCES names only the table.
        QTest::newRow("referenced table only")
            << std::vector<ColumnInfo>{column("k", "INTEGER")} << std::vector<ForeignKeyInfo>{fk(0, 0, "p", "k", std::nullopt)}
            << "CREATE TABLE \"t\" (\n  \"k\" INTEGER,\n  FOREIGN KEY (\"k\") REFERENCES \"p\"\n)";
        // A double quote inside a name is doubled within the quoted identifier.
        QTest::newRow("quoted names")
            << std::vector<ColumnInfo>{column("a\"b", "TEXT")} << std::vector<ForeignKeyInfo>{}
            << "CREATE TABLE \"t\" (\n  \"a\"\"b\" TEXT\n)";
    }
    void build_ddl()
    {
        QFETCH(std::vector<ColumnInfo>, columns);
        QFETCH(std::vector<ForeignKeyInfo>, fks);
        QFETCH(QString, ddl);
        QCOMPARE(SchemaReader::build_ddl("t", columns, fks), ddl);
    }

    void build_ddl_without_columns_fails()
    {
        try {
            // Called without a key list, so the keys take their default argument. An empty column
            // list must throw ValueError with exactly this message.
            SchemaReader::build_ddl("t", {});
            QFAIL("no error");
        } catch (const ValueError& e) {
            QCOMPARE(e.message(), QStringLiteral("Mindestens eine Spalte erforderlich."));
        }
    }

    void default_clause_data()
    {
        // Maps a default as the catalog reports it to text that can follow DEFAULT. Signed or
        // exponent numbers, hex, quoted text, blobs, NULL, true and CURRENT_TIMESTAMP pass through
        // unchanged. Any other expression is wrapped in parentheses, because SQLite accepts only a
        // literal or a parenthesised expression after DEFAULT. "(1) + (2)" starts and ends with a
        // parenthesis but is not one group, so it is wrapped again.
        QTest::addColumn<QString>("reported");
        QTest::addColumn<QString>("written");
        QTest::newRow("integer") << "0" << "0";
        QTest::newRow("negative real") << "-1.5e3" << "-1.5e3";
        QTest::newRow("plus") << "+7" << "+7";
        QTest::newRow("hex") << "0x1F" << "0x1F";
        QTest::newRow("text") << "'it''s'" << "'it''s'";
        QTest::newRow("blob") << "X'00ff'" << "X'00ff'";
        QTest::newRow("null") << "NULL" << "NULL";
        QTest::newRow("true") << "true" << "true";
        QTest::newRow("current") << "CURRENT_TIMESTAMP" << "CURRENT_TIMESTAMP";
        QTest::newRow("function") << "datetime('now')" << "(datetime('now'))";
        QTest::newRow("sum") << "1 + 2" << "(1 + 2)";
        QTest::newRow("concatenated texts") << "'a' || 'b'" << "('a' || 'b')";
        QTest::newRow("already enclosed") << "(datetime('now'))" << "(datetime('now'))";
        QTest::newRow("two groups") << "(1) + (2)" << "((1) + (2))";
        // A trailing line comment would swallow the closing parenthesis, so a newline is inserted
        // before it.
        QTest::newRow("line comment") << "1 -- eins" << "(1 -- eins\n)";
    }
    void default_clause()
    {
        QFETCH(QString, reported);
        QFETCH(QString, written);
        QCOMPARE(default_clause_sql(reported), written);
    }

    // What the reader gives, build_ddl must write back into a table that reads the same.
    void ddl_of_a_read_table_runs_and_reads_back_alike()
    {
        // Covers an expression default, a negative real, text with a doubled quote, a blob
        // literal, a UNIQUE column, a column key with only ON UPDATE, and a two-column key with
        // only ON DELETE.
        run_sql(*_db, {"CREATE TABLE p (x INTEGER, y TEXT, PRIMARY KEY (x, y))", "CREATE TABLE e (id INTEGER PRIMARY KEY)",
                       "CREATE TABLE t (id INTEGER PRIMARY KEY, created TEXT DEFAULT (datetime('now')), "
                       "n REAL DEFAULT -2.5, s TEXT NOT NULL DEFAULT 'a''b', u TEXT UNIQUE, b BLOB DEFAULT x'01', "
                       "a INTEGER, c TEXT, e_id INTEGER REFERENCES e ON UPDATE CASCADE, "
                       "FOREIGN KEY (a, c) REFERENCES p (x, y) ON DELETE SET NULL)"});
        SchemaReader reader(*_db);
        const TableSchema t = reader.read_table("t");
        // The copy t2 lives in the same database, so its keys point at the same parents p and e.
        run_sql(*_db, {SchemaReader::build_ddl("t2", t.columns, t.foreign_keys)});
        const TableSchema t2 = reader.read_table("t2");
        QCOMPARE(t2.column_names(), t.column_names());
        for (size_t i = 0; i < t.columns.size(); ++i) {
            // Compares display_type rather than type, because build_ddl upper-cases declared
            // types.
            QCOMPARE(t2.columns[i].display_type(), t.columns[i].display_type());
            QCOMPARE(t2.columns[i].not_null, t.columns[i].not_null);
            QCOMPARE(t2.columns[i].default_value, t.columns[i].default_value);
            QCOMPARE(t2.columns[i].primary_key, t.columns[i].primary_key);
            QCOMPARE(t2.columns[i].unique, t.columns[i].unique);
        }
        QCOMPARE(t2.foreign_keys.size(), t.foreign_keys.size());
        // SQLite numbers keys from the last declared one: compare by local column.
        for (const ForeignKeyInfo& a : t.foreign_keys) {
            const auto b = std::find_if(t2.foreign_keys.begin(), t2.foreign_keys.end(),
                                        [&](const ForeignKeyInfo& f) { return f.from_col == a.from_col; });
            QVERIFY(b != t2.foreign_keys.end());
            // seq must still match, because each key's columns keep their order when written.
            QCOMPARE(b->seq, a.seq);
            QCOMPARE(b->table, a.table);
            QCOMPARE(b->to_col, a.to_col);
            QCOMPARE(b->on_update, a.on_update);
            QCOMPARE(b->on_delete, a.on_delete);
        }
        // The expression default still works.
        run_sql(*_db, {"INSERT INTO t2 (s) VALUES ('x')"});
        const auto row = _db->fetch_one("SELECT created, n FROM t2");
        QVERIFY(row);
        QCOMPARE((*row)[0].to_text().size(), 19);
        QCOMPARE((*row)[1].to_double(), -2.5);
    }

    void table_kind_data()
    {
        // Ordinary and WITHOUT ROWID tables are both Table. User views and a saved query's view
        // are View. The fts5 table is Virtual and its f_data table is Shadow. The metadata store's
        // table and sqlite_sequence are Internal. A temp-only table, another letter case, an index
        // name and an unknown name are all Missing.
        QTest::addColumn<QString>("name");
        QTest::addColumn<TableKind>("kind");
        QTest::newRow("ordinary") << "t" << TableKind::Table;
        QTest::newRow("without rowid") << "w" << TableKind::Table;
        QTest::newRow("view") << "v" << TableKind::View;
        QTest::newRow("saved query's view") << "__view_q" << TableKind::View;
        QTest::newRow("virtual fts5") << "f" << TableKind::Virtual;
        QTest::newRow("fts5 shadow") << "f_data" << TableKind::Shadow;
        QTest::newRow("metadata table") << "__vantora_queries" << TableKind::Internal;
        QTest::newRow("sqlite's own") << "sqlite_sequence" << TableKind::Internal;
        QTest::newRow("only in temp") << "tmp" << TableKind::Missing;
        QTest::newRow("other letter case") << "T" << TableKind::Missing;
        QTest::newRow("index") << "t_a" << TableKind::Missing;
        QTest::newRow("missing") << "nope" << TableKind::Missing;
    }
    void table_kind()
    {
        QFETCH(QString, name);
        QFETCH(TableKind, kind);
        // AUTOINCREMENT makes SQLite create sqlite_sequence, and the fts5 table brings shadow
        // tables such as f_data. tmp exists only in the temp schema, and the index t_a shows that
        // index names do not count as tables.
        run_sql(*_db, {"CREATE TABLE t (a INTEGER PRIMARY KEY AUTOINCREMENT)", "CREATE INDEX t_a ON t (a)",
                       "CREATE TABLE w (k TEXT PRIMARY KEY) WITHOUT ROWID", "CREATE VIEW v AS SELECT * FROM t",
                       "CREATE VIEW __view_q AS SELECT 1", "CREATE VIRTUAL TABLE f USING fts5(body)",
                       "CREATE TEMP TABLE tmp (a)"});
        QCOMPARE(SchemaReader(*_db).table_kind(name), kind);
    }

    void stored_create_sql_is_the_tables_own()
    {
        // The double space in the declaration shows that the text is returned verbatim. A view or
        // an unknown name gives an empty string.
        run_sql(*_db, {"CREATE TABLE t (a  TEXT)", "CREATE VIEW v AS SELECT * FROM t"});
        SchemaReader reader(*_db);
        QCOMPARE(reader.stored_create_sql("t"), QStringLiteral("CREATE TABLE t (a  TEXT)"));
        QCOMPARE(reader.stored_create_sql("v"), QString());
        QCOMPARE(reader.stored_create_sql("nope"), QString());
        QCOMPARE(reader.read_table("t").create_sql, QStringLiteral("CREATE TABLE t (a  TEXT)"));
    }

    void generated_columns_leave_out_hidden_ones()
    {
        // generated_columns lists the VIRTUAL and the STORED generated columns in declaration
        // order, while the fts5 table's columns give an empty list. read_table leaves generated
        // columns out, so g reads as a alone.
        run_sql(*_db, {"CREATE TABLE g (a INTEGER, b INTEGER GENERATED ALWAYS AS (a * 2) VIRTUAL, "
                       "c INTEGER AS (a + 1) STORED)",
                       "CREATE VIRTUAL TABLE f USING fts5(body)"});
        SchemaReader reader(*_db);
        QCOMPARE(reader.generated_columns("g"), QStringList({"b", "c"}));
        QCOMPARE(reader.generated_columns("f"), QStringList());
        QCOMPARE(reader.read_table("g").column_names(), QStringList({"a"}));
    }

    void index_names_hold_constraint_indexes_too()
    {
        // The list includes the automatic index SQLite creates for the UNIQUE constraint, and it
        // keeps the mixed case of Idx_B. Table names are not included.
        run_sql(*_db, {"CREATE TABLE t (a TEXT UNIQUE, b TEXT)", "CREATE INDEX Idx_B ON t (b)"});
        const QStringList names = SchemaReader(*_db).index_names();
        QVERIFY(names.contains("Idx_B"));
        QVERIFY(names.contains("sqlite_autoindex_t_1"));
        QVERIFY(!names.contains("t"));
    }

    void catalog_counts()
    {
        // Expected counts: two user tables, with sqlite_sequence left out; two views, v and the
        // one behind saved query q; one index, t_b, because the UNIQUE autoindex is not counted;
        // and one saved query.
        run_sql(*_db, {"CREATE TABLE t (a TEXT UNIQUE, b TEXT)", "CREATE INDEX t_b ON t (b)",
                       "CREATE TABLE u (id INTEGER PRIMARY KEY AUTOINCREMENT)", "INSERT INTO u DEFAULT VALUES",
                       "CREATE VIEW v AS SELECT * FROM t"});
        _db->metadata().save_query("q", "SELECT 1");
        const CatalogCounts counts = SchemaReader(*_db).catalog_counts();
        QCOMPARE(counts.user_tables, std::optional<qint64>(2));
        QCOMPARE(counts.views, std::optional<qint64>(2));
        QCOMPARE(counts.indexes, std::optional<qint64>(1));
        QCOMPARE(counts.saved_queries, std::optional<qint64>(1));
        QStringList names;
        // Every metadata table comes back with a count, the list is sorted by name, and the
        // queries table holds one row.
        for (const auto& [table, count] : counts.metadata_tables) {
            names << table;
            QVERIFY(count);
            if (table == QLatin1String("__vantora_queries")) QCOMPARE(*count, 1);
        }
        QStringList sorted = names;
        sorted.sort();
        QCOMPARE(names, sorted);
        QVERIFY(names.contains("__vantora_queries"));
        for (const QString& name : names) QVERIFY(name.startsWith("__vantora_"));
    }

    void catalog_counts_without_a_database_are_none()
    {
        // After close, every count is empty (nullopt) rather than zero, and the metadata list is
        // empty.
        _db->close();
        const CatalogCounts counts = SchemaReader(*_db).catalog_counts();
        QVERIFY(!counts.user_tables && !counts.views && !counts.indexes && !counts.saved_queries);
        QVERIFY(counts.metadata_tables.empty());
    }

    void delete_dependents_name_the_keys_that_find_rows()
    {
        // a has a CASCADE key with two rows pointing at p's row plus one NULL. b names P in upper
        // case through a two-column SET NULL key, with one full match and one row holding a NULL.
        // c's key has no action. d has SET DEFAULT but no rows.
        run_sql(*_db, {"CREATE TABLE p (id INTEGER PRIMARY KEY, k INTEGER, UNIQUE (id, k))",
                       "CREATE TABLE a (p_id INTEGER REFERENCES p (id) ON DELETE CASCADE)",
                       "CREATE TABLE b (x INTEGER, y INTEGER, FOREIGN KEY (x, y) REFERENCES P (id, k) ON DELETE SET NULL)",
                       "CREATE TABLE c (p_id INTEGER REFERENCES p (id))",
                       "CREATE TABLE d (p_id INTEGER REFERENCES p (id) ON DELETE SET DEFAULT)",
                       "INSERT INTO p VALUES (1, 1)", "INSERT INTO a VALUES (1), (1), (NULL)",
                       "INSERT INTO b VALUES (1, 1), (1, NULL)", "INSERT INTO c VALUES (1)"});
        SchemaReader reader(*_db);
        const std::vector<DeleteDependent> dependents = reader.delete_dependents("p");
        // Only keys that have an ON DELETE action and find rows are listed, so c (no action) and d
        // (empty) are left out. NULLs never match, which gives 2 rows for a and 1 for b.
        QCOMPARE(dependents.size(), size_t(2));
        QCOMPARE(dependents[0].table, QStringLiteral("a"));
        QCOMPARE(dependents[0].on_delete, QStringLiteral("CASCADE"));
        QCOMPARE(dependents[0].rows, qint64(2));
        QCOMPARE(dependents[1].table, QStringLiteral("b"));
        QCOMPARE(dependents[1].on_delete, QStringLiteral("SET NULL"));
        QCOMPARE(dependents[1].rows, qint64(1));
        // has_rows is true for p, which holds one row, and false for the empty table d.
        QVERIFY(reader.has_rows("p"));
        QVERIFY(!reader.has_rows("d"));
    }

    void file_settings_without_a_database_are_none()
    {
        // With the database open, the version, foreign_keys, page_size and journal_mode are all
        // set. After close, all five fields checked, page_count included, are empty.
        const FileSettings open = SchemaReader(*_db).file_settings();
        QVERIFY(open.sqlite_version && open.foreign_keys && open.page_size && open.journal_mode);
        _db->close();
        const FileSettings closed = SchemaReader(*_db).file_settings();
        QVERIFY(!closed.sqlite_version && !closed.foreign_keys && !closed.page_size && !closed.page_count
                && !closed.journal_mode);
    }
};

// Defines a main that runs the tests without a GUI application. The moc include supplies the
// Q_OBJECT code for a class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSchema)
#include "test_schema.moc"
