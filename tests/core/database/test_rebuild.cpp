/*
 * Exercises SchemaReader::rebuild_table, which replaces a table's definition with a new column
 * list and takes optional foreign keys, an optional new name, column renames as (new name, old
 * name) pairs, optional display formats and an optional progress callback. Each test starts from
 * the kunde and bestellung tables that init creates, with bestellung referencing kunde, and
 * cleanup resets the database. Rebuilds that go through are checked by reading back the schema,
 * rows, indexes, triggers, views and foreign key checks. Refused ones go through failing, which
 * takes the message and asserts that the schema and kunde's rows are unchanged, foreign keys are
 * on, no transaction is left open and no scratch name leaks.
 */
#include <QTest>
#include <QThread>
#include <sqlite3.h>
#include <functional>

#include "database/connection.h"
#include "database/error_explainer.h"
#include "database/schema.h"
#include "support/test_db.h"

namespace {

using Columns = std::vector<ColumnInfo>;

// Returns a pointer into the list so a test can rename or mark a column in place. The match is
// exact and case-sensitive, and null comes back when no column has the name; callers dereference
// it directly, so they only pass names the table has.
ColumnInfo* find(Columns& columns, const QString& name)
{
    for (ColumnInfo& c : columns) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

// Works on its own copy of the list and drops every column with that exact name; a name that is
// not present leaves the copy unchanged.
Columns without(Columns columns, const QString& name)
{
    columns.erase(std::remove_if(columns.begin(), columns.end(), [&](const ColumnInfo& c) { return c.name == name; }),
                  columns.end());
    return columns;
}

}  // namespace

// Each test function gets the kunde/bestellung database from init; the private helpers read state
// back as text, so expectations can be written as string lists.
class TestRebuild : public QObject {
    Q_OBJECT

    test_db::TempDatabase _db;

    void run_sql(const QStringList& statements) { test_db::run_sql(*_db, statements); }
    // Renders each row as its cells joined by '|', writing SQL NULL as the word NULL and other
    // values through value_text. For example, row 3 of kunde after init reads
    // "3|Cem|NULL|NULL|30".
    QStringList texts(const QString& sql)
    {
        QStringList out;
        for (const Row& r : _db->fetch_all(sql)) {
            QStringList cells;
            for (const SqlValue& v : r.values())
                cells << (v.is_null() ? QStringLiteral("NULL") : value_text(v));
            out << cells.join(u'|');
        }
        return out;
    }
    bool exists(const QString& type, const QString& name)
    {
        return _db->fetch_one("SELECT 1 FROM sqlite_master WHERE type = ? AND name = ?", {type, name}).has_value();
    }
    bool foreign_keys_on() { return _db->fetch_one("PRAGMA foreign_keys")->operator[](0).to_int() == 1; }
    // Uses a new SchemaReader for each call, so the columns reflect the schema as it is now, after
    // any earlier rebuild.
    Columns columns_of(const QString& table) { return SchemaReader(*_db).read_table(table).columns; }

    // Runs a rebuild that must fail and gives its message; checks that nothing changed.
    QString failing(const std::function<void(SchemaReader&)>& rebuild)
    {
        // Snapshots are taken before the call: the whole schema text and kunde's rows. A refused
        // rebuild of another table is therefore checked through the schema alone.
        const QStringList schema_before = texts("SELECT type, name, sql FROM sqlite_master ORDER BY name");
        const QStringList kunde_before = texts("SELECT * FROM kunde ORDER BY id");
        SchemaReader reader(*_db);
        QString message;
        try {
            // The rebuild gets the reader made here. Only DatabaseError is caught, so any other
            // exception leaves this helper and fails the test.
            rebuild(reader);
        } catch (const DatabaseError& e) {
            message = e.message();
        }
        // QFAIL expands to a bare return, which a function returning QString cannot use. qFail
        // therefore records the failure with this file and line, and the later checks still run.
        if (message.isEmpty())
            QTest::qFail("the rebuild did not fail", __FILE__, __LINE__);
        if (texts("SELECT type, name, sql FROM sqlite_master ORDER BY name") != schema_before ||
            texts("SELECT * FROM kunde ORDER BY id") != kunde_before)
            QTest::qFail("a failed rebuild changed the database", __FILE__, __LINE__);
        if (!foreign_keys_on())
            QTest::qFail("foreign keys stayed off", __FILE__, __LINE__);
        if (_db->in_transaction())
            QTest::qFail("a failed rebuild left a transaction open", __FILE__, __LINE__);
        // Rebuilds copy into a scratch table named __rebuild_<table>_tmp, as other tests here
        // show; a refusal must speak of the user's table only.
        if (message.contains("__rebuild_"))
            QTest::qFail("the message shows the temporary name", __FILE__, __LINE__);
        return message;
    }

private slots:
    void init()
    {
        _db.create();
        // The kunde rows are chosen for later cases: Anna and Bert share email 'a@x', giving a
        // duplicate for UNIQUE, and Bert and Cem have no stadt, giving NULLs. bestellung's rows
        // point at kunde ids 1 and 3, so key checks have something to break.
        run_sql({"CREATE TABLE kunde (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, email TEXT, "
                 "stadt TEXT, nummer INTEGER)",
                 "INSERT INTO kunde (name, email, stadt, nummer) VALUES ('Anna', 'a@x', 'Bonn', 10), "
                 "('Bert', 'a@x', NULL, 20), ('Cem', NULL, NULL, 30)",
                 "CREATE TABLE bestellung (id INTEGER PRIMARY KEY, kunde_id INTEGER REFERENCES kunde(id), betrag REAL)",
                 "INSERT INTO bestellung VALUES (1, 1, 9.5), (2, 3, 1.0)"});
    }
    // reset closes the connection after every test function and data row; init's create then sets
    // up the tables again for the next one.
    void cleanup() { _db.reset(); }

    void copy_follows_renames_and_defaults()
    {
        // The new list drops stadt, renames name to vollname, puts land with the default 'DE'
        // second and appends leer with no default. Neither new column has a source, so old rows
        // get 'DE' and NULL.
        Columns cols = without(columns_of("kunde"), "stadt");
        find(cols, "name")->name = "vollname";
        ColumnInfo land;
        land.name = "land";
        land.default_value = "'DE'";
        ColumnInfo leer;
        leer.name = "leer";
        cols.insert(cols.begin() + 1, land);
        cols.push_back(leer);
        // A statement left open would block the DROP of the old table.
        Cursor live = _db->execute("SELECT * FROM kunde");
        // The cursor now stands on a row, holding a read statement open on kunde while the rebuild
        // runs.
        QVERIFY(live.fetchone().has_value());
        // The rename pair is (new name, old name), so vollname is filled from name.
        SchemaReader(*_db).rebuild_table("kunde", cols, std::nullopt, std::nullopt, {{"vollname", "name"}});
        // The live cursor reports that the manager closed it, so its open statement did not block
        // the rebuild.
        QVERIFY(live.closed_by_manager());

        QCOMPARE(SchemaReader(*_db).read_table("kunde").column_names(),
                 QStringList({"id", "land", "vollname", "email", "nummer", "leer"}));
        // Each row keeps its id, takes 'DE' for land from the default, vollname from name and NULL
        // for leer, and stadt is gone; for example, Bert becomes "2|DE|Bert|a@x|20|NULL".
        QCOMPARE(texts("SELECT * FROM kunde ORDER BY id"),
                 QStringList({"1|DE|Anna|a@x|10|NULL", "2|DE|Bert|a@x|20|NULL", "3|DE|Cem|NULL|30|NULL"}));
        QVERIFY(foreign_keys_on());
        // The scratch table must not outlive a rebuild that went through.
        QVERIFY(!exists("table", "__rebuild_kunde_tmp"));
        // Other tables' keys still point at the table under its name.
        QCOMPARE(texts("SELECT COUNT(*) FROM pragma_foreign_key_check"), QStringList({"0"}));
    }

    void preflight_refuses_duplicates_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("as_key");
        QTest::addColumn<QString>("renamed");
        QTest::addColumn<QString>("message");
        const QString tail = QStringLiteral(" mal vor.\nEntferne die Eindeutigkeitsmarkierung oder bereinige die doppelten Werte.");
        // The count 2 is how often 'a@x' occurs in email (Anna and Bert); when the column is
        // renamed, the message uses the new name mail.
        QTest::newRow("unique") << "email" << false << ""
                                << "Schema-Änderung fehlgeschlagen: UNIQUE auf kunde.email ist nicht möglich.\n\n"
                                   "Der Wert 'a@x' kommt in dieser Spalte 2" + tail;
        QTest::newRow("unique under a new name") << "email" << false << "mail"
                                                 << "Schema-Änderung fehlgeschlagen: UNIQUE auf kunde.mail ist nicht "
                                                    "möglich.\n\nDer Wert 'a@x' kommt in dieser Spalte 2" + tail;
        QTest::newRow("key") << "email" << true << ""
                             << "Schema-Änderung fehlgeschlagen: Primärschlüssel auf kunde.email ist nicht möglich.\n\n"
                                "Der Wert 'a@x' kommt in dieser Spalte 2" + tail;
    }
    void preflight_refuses_duplicates()
    {
        QFETCH(QString, column);
        QFETCH(bool, as_key);
        QFETCH(QString, renamed);
        QFETCH(QString, message);
        Columns cols = columns_of("kunde");
        // With as_key the chosen column becomes the only key column (1), and all others, id
        // included, lose theirs (0). unique is set either way, and the expected message for that
        // row speaks of the key.
        for (ColumnInfo& c : cols) {
            if (as_key)
                c.primary_key = c.name == column ? 1 : 0;
        }
        find(cols, column)->unique = true;
        std::vector<std::pair<QString, QString>> renames;
        // A rename changes the column's name in the list and adds the (new, old) pair, so the copy
        // still reads from email.
        if (!renamed.isEmpty()) {
            find(cols, column)->name = renamed;
            renames.emplace_back(renamed, column);
        }
        QCOMPARE(failing([&](SchemaReader& r) { r.rebuild_table("kunde", cols, std::nullopt, std::nullopt, renames); }),
                 message);
    }

    void preflight_quotes_values_in_source_form()
    {
        // The doubled quote in SQL stores O'Hara in two rows; a value holding a single quote is
        // shown in double quotes in the message.
        run_sql({"UPDATE kunde SET stadt = 'O''Hara' WHERE id IN (1, 2)"});
        Columns cols = columns_of("kunde");
        find(cols, "stadt")->unique = true;
        const QString message = failing([&](SchemaReader& r) { r.rebuild_table("kunde", cols); });
        QVERIFY2(message.contains("Der Wert \"O'Hara\" kommt in dieser Spalte 2 mal vor."), qPrintable(message));
    }

    void nulls_are_no_duplicates()
    {
        Columns cols = columns_of("kunde");
        find(cols, "stadt")->unique = true;
        // Two rows have stadt NULL, and SQL treats NULLs as distinct under UNIQUE, so this rebuild
        // goes through and leaves both NULLs.
        SchemaReader(*_db).rebuild_table("kunde", cols);
        QVERIFY(SchemaReader(*_db).read_table("kunde").column_by_name("stadt")->unique);
        QCOMPARE(texts("SELECT COUNT(*) FROM kunde WHERE stadt IS NULL"), QStringList({"2"}));
    }

    void sqlite_failures_name_the_table_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        // These failures come from SQLite while rows are copied, so after the prefix the message
        // keeps SQLite's own text naming the table's columns.
        QTest::newRow("not null over nulls") << "not_null"
                                             << "Schema-Änderung fehlgeschlagen: NOT NULL constraint failed: kunde.stadt";
        QTest::newRow("key of two columns with duplicates")
            << "two_key" << "Schema-Änderung fehlgeschlagen: UNIQUE constraint failed: kunde.email, kunde.stadt";
    }
    void sqlite_failures_name_the_table()
    {
        QFETCH(QString, change);
        QFETCH(QString, message);
        // Every stadt becomes 'Bonn' first. Then only row 2, set back to NULL, breaks NOT NULL,
        // and Anna and Bert, both 'a@x' and 'Bonn', break a key on (email, stadt).
        run_sql({"UPDATE kunde SET stadt = 'Bonn'"});
        Columns cols = columns_of("kunde");
        if (change == "not_null") {
            run_sql({"UPDATE kunde SET stadt = NULL WHERE id = 2"});
            find(cols, "stadt")->not_null = true;
        } else {
            // primary_key gives each column's place in the key: email first, stadt second and
            // every other column none.
            for (ColumnInfo& c : cols)
                c.primary_key = c.name == "email" ? 1 : c.name == "stadt" ? 2 : 0;
        }
        QCOMPARE(failing([&](SchemaReader& r) { r.rebuild_table("kunde", cols); }), message);
    }

    void new_foreign_key_violated_by_rows()
    {
        // notiz row 1 points at kunde 99, which does not exist, so adding the key must be refused
        // with 99 named as the example.
        run_sql({"CREATE TABLE notiz (id INTEGER PRIMARY KEY, kunde_id INTEGER)", "INSERT INTO notiz VALUES (1, 99)"});
        ForeignKeyInfo fk;
        fk.table = "kunde";
        fk.from_col = "kunde_id";
        fk.to_col = "id";
        const Columns cols = columns_of("notiz");
        QCOMPARE(failing([&](SchemaReader& r) { r.rebuild_table("notiz", cols, std::vector<ForeignKeyInfo>{fk}); }),
                 QStringLiteral("Schema-Änderung fehlgeschlagen: FOREIGN KEY constraint failed\n\nDatensätze der Tabelle "
                                "„notiz“ verweisen über „kunde_id“ auf nicht vorhandene Datensätze von „kunde“ (zum "
                                "Beispiel der Wert '99')."));
        // The refused key was not written, so notiz still has no foreign key.
        QVERIFY(SchemaReader(*_db).read_table("notiz").foreign_keys.empty());
    }

    void new_foreign_key_to_a_column_that_is_no_key()
    {
        // kunde.name has no UNIQUE index or key, so SQLite cannot use it as a parent column, and
        // the rebuild reports the key as not fitting kunde.
        run_sql({"CREATE TABLE notiz (id INTEGER PRIMARY KEY, kunde_name TEXT)"});
        ForeignKeyInfo fk;
        fk.table = "kunde";
        fk.from_col = "kunde_name";
        fk.to_col = "name";
        const Columns cols = columns_of("notiz");
        const QString message =
            failing([&](SchemaReader& r) { r.rebuild_table("notiz", cols, std::vector<ForeignKeyInfo>{fk}); });
        QVERIFY2(message.startsWith("Schema-Änderung fehlgeschlagen: Der Fremdschlüssel der Tabelle „notiz“ passt nicht "
                                    "zur Tabelle „kunde“"),
                 qPrintable(message));
    }

    void views_and_saved_queries_answer_afterwards()
    {
        // Two views, one reading kunde and one reading bestellung, and a saved query on kunde must
        // all still answer after kunde gains a column; summen adds 9.5 and 1.0 to get 10.5.
        run_sql({"CREATE VIEW kunden_namen AS SELECT name FROM kunde", "CREATE VIEW summen AS SELECT SUM(betrag) AS s FROM bestellung"});
        _db->metadata().save_query("Stadtliste", "SELECT name, stadt FROM kunde ORDER BY id");
        Columns cols = columns_of("kunde");
        ColumnInfo plz;
        plz.name = "plz";
        cols.push_back(plz);
        SchemaReader(*_db).rebuild_table("kunde", cols);
        QCOMPARE(texts("SELECT * FROM kunden_namen ORDER BY name"), QStringList({"Anna", "Bert", "Cem"}));
        QCOMPARE(texts("SELECT * FROM summen"), QStringList({"10.5"}));
        // The saved query is selected from by its name, like a view.
        QCOMPARE(texts("SELECT name FROM \"Stadtliste\""), QStringList({"Anna", "Bert", "Cem"}));
    }

    void view_that_no_longer_compiles_blocks_data()
    {
        QTest::addColumn<bool>("saved_query");
        QTest::addColumn<QString>("named");
        QTest::newRow("view") << false << "Die Ansicht „nach_stadt“";
        QTest::newRow("saved query") << true << "Die gespeicherte Abfrage „nach_stadt“";
    }
    void view_that_no_longer_compiles_blocks()
    {
        QFETCH(bool, saved_query);
        QFETCH(QString, named);
        if (saved_query)
            _db->metadata().save_query("nach_stadt", "SELECT name FROM kunde WHERE stadt = 'Bonn'");
        else
            run_sql({"CREATE VIEW nach_stadt AS SELECT name FROM kunde WHERE stadt = 'Bonn'"});
        // An already broken view is not held against the rebuild.
        run_sql({"CREATE VIEW schon_kaputt AS SELECT fehlt FROM kunde"});
        // Dropping stadt breaks nach_stadt, whether it is a view or a saved query, and the message
        // names which one it is. schon_kaputt, already failing on the column fehlt, is not what
        // gets reported.
        const Columns cols = without(columns_of("kunde"), "stadt");
        const QString message = failing([&](SchemaReader& r) { r.rebuild_table("kunde", cols); });
        QVERIFY2(message.startsWith("Schema-Änderung fehlgeschlagen: " + named), qPrintable(message));
        QVERIFY2(message.contains("no such column: stadt"), qPrintable(message));
        // The explainer finds SQLite's message inside the text.
        QCOMPARE(explain_db_error(message).short_text, QStringLiteral("Spalte nicht gefunden: stadt (Original: no such column)"));
    }

    void own_indexes_and_triggers_follow_renames()
    {
        // Four indexes cover a descending column, a NOCASE unique column, a partial index and an
        // expression. Two triggers use email in their body and stadt in UPDATE OF.
        run_sql({"CREATE TABLE protokoll (eintrag TEXT)",
                 "CREATE INDEX kunde_email ON kunde (email DESC)",
                 "CREATE UNIQUE INDEX kunde_name ON kunde (name COLLATE NOCASE)",
                 "CREATE INDEX kunde_stadt ON kunde (stadt) WHERE stadt IS NOT NULL",
                 "CREATE INDEX kunde_nummer ON kunde (nummer * 2)",
                 "CREATE TRIGGER kunde_neu AFTER INSERT ON kunde BEGIN "
                 "INSERT INTO protokoll VALUES ('neu ' || NEW.email); END",
                 "CREATE TRIGGER kunde_umzug AFTER UPDATE OF stadt ON kunde BEGIN "
                 "INSERT INTO protokoll VALUES (NEW.stadt); END"});
        // Three renames, one of them into the name another column gives up.
        Columns cols = without(columns_of("kunde"), "nummer");
        // nummer is dropped and stadt takes its name, so a reference to nummer in old SQL means a
        // column that is gone, while references to stadt must become nummer.
        find(cols, "name")->name = "vollname";
        find(cols, "email")->name = "mail";
        find(cols, "stadt")->name = "nummer";
        SchemaReader(*_db).rebuild_table("kunde", cols, std::nullopt, std::nullopt,
                                         {{"vollname", "name"}, {"mail", "email"}, {"nummer", "stadt"}});

        QVERIFY(exists("index", "kunde_email"));
        QVERIFY(exists("index", "kunde_name"));
        QVERIFY(exists("index", "kunde_stadt"));
        QVERIFY(!exists("index", "kunde_nummer"));  // its column is gone
        QCOMPARE(texts("SELECT name, \"desc\", coll FROM pragma_index_xinfo('kunde_name') WHERE key = 1"),
                 QStringList({"vollname|0|NOCASE"}));
        QCOMPARE(texts("SELECT name, \"desc\" FROM pragma_index_xinfo('kunde_email') WHERE key = 1"),
                 QStringList({"mail|1"}));
        QCOMPARE(texts("SELECT name FROM pragma_index_xinfo('kunde_stadt') WHERE key = 1"), QStringList({"nummer"}));
        // Rows carry over under their new names: the stadt values Bonn, NULL and NULL now sit in
        // nummer.
        QCOMPARE(texts("SELECT id, vollname, mail, nummer FROM kunde ORDER BY id"),
                 QStringList({"1|Anna|a@x|Bonn", "2|Bert|a@x|NULL", "3|Cem|NULL|NULL"}));
        // The unique index still holds, ignoring case, and both triggers fire on the new names.
        QVERIFY_THROWS_EXCEPTION(SqliteError, run_sql({"INSERT INTO kunde (vollname) VALUES ('ANNA')"}));
        // The insert fires kunde_neu, which now reads NEW.mail, and the update of nummer fires
        // kunde_umzug, which watched stadt. protokoll therefore gets 'neu d@x' and then 'Köln'.
        run_sql({"INSERT INTO kunde (vollname, mail) VALUES ('Dora', 'd@x')",
                 "UPDATE kunde SET nummer = 'Köln' WHERE id = 1"});
        QCOMPARE(texts("SELECT eintrag FROM protokoll"), QStringList({"neu d@x", "Köln"}));
        _db->commit();
    }

    void trigger_that_cannot_be_kept_fails_by_name_data()
    {
        QTest::addColumn<QString>("dropped");
        QTest::addColumn<QString>("message");
        // Each row drops one column a trigger needs. stadt is the UPDATE OF column of kunde_umzug,
        // email is read in kunde_neu's body, and nummer is written by bestellung_neu on the other
        // table. The message names the trigger and the table it belongs to.
        QTest::newRow("its UPDATE OF column")
            << "stadt" << "Schema-Änderung fehlgeschlagen: Der Trigger „kunde_umzug“ von „kunde“ reagiert auf "
                          "Änderungen der Spalte „stadt“";
        QTest::newRow("a column of its statements")
            << "email" << "Schema-Änderung fehlgeschlagen: Der Trigger „kunde_neu“ von „kunde“ passt nicht mehr";
        QTest::newRow("a column another table's trigger writes")
            << "nummer" << "Schema-Änderung fehlgeschlagen: Der Trigger „bestellung_neu“ von „bestellung“ passt nicht "
                           "mehr";
    }
    void trigger_that_cannot_be_kept_fails_by_name()
    {
        QFETCH(QString, dropped);
        QFETCH(QString, message);
        run_sql({"CREATE TABLE protokoll (eintrag TEXT)",
                 "CREATE TRIGGER kunde_neu AFTER INSERT ON kunde BEGIN "
                 "INSERT INTO protokoll VALUES ('neu ' || NEW.email); END",
                 "CREATE TRIGGER kunde_umzug AFTER UPDATE OF stadt ON kunde BEGIN "
                 "INSERT INTO protokoll VALUES ('umzug'); END",
                 "CREATE TRIGGER bestellung_neu AFTER INSERT ON bestellung BEGIN "
                 "UPDATE kunde SET nummer = nummer + 1 WHERE id = NEW.kunde_id; END"});
        // Only the dropped column changes; everything else about kunde stays as it was read.
        const Columns cols = without(columns_of("kunde"), dropped);
        const QString got = failing([&](SchemaReader& r) { r.rebuild_table("kunde", cols); });
        QVERIFY2(got.startsWith(message), qPrintable(got));
    }

    void checks_collations_and_wide_unique_constraints_are_kept()
    {
        // note has a named CHECK on the column note, a NOCASE column, a three-column UNIQUE and a
        // table CHECK that compares the literal 'note' with jahr. A rename of the column note must
        // leave that literal alone.
        run_sql({"CREATE TABLE note (id INTEGER PRIMARY KEY AUTOINCREMENT, schueler TEXT COLLATE NOCASE, fach TEXT, "
                 "note REAL NOT NULL CONSTRAINT bereich CHECK(note BETWEEN 1 AND 6), jahr TEXT, "
                 "CONSTRAINT einmal UNIQUE (schueler, fach, jahr), CHECK (length(jahr) = 4 OR 'note' = jahr))",
                 "INSERT INTO note (schueler, fach, note, jahr) VALUES ('Anna', 'Mathe', 2, '2024')"});
        Columns cols = columns_of("note");
        find(cols, "note")->name = "wert";
        // The only change is that note is renamed to wert.
        SchemaReader(*_db).rebuild_table("note", cols, std::nullopt, std::nullopt, {{"wert", "note"}});

        const QString sql = SchemaReader(*_db).read_table("note").create_sql;
        // The rebuilt CREATE quotes identifiers and keeps the constraint name bereich.
        QVERIFY2(sql.contains("CONSTRAINT \"bereich\" CHECK (\"wert\" BETWEEN 1 AND 6)"), qPrintable(sql));
        QVERIFY2(sql.contains("'note' = \"jahr\""), qPrintable(sql));  // a text that looks like a column stays
        const auto refused = [&](const QString& insert) {
            try {
                run_sql({insert});
            } catch (const SqliteError&) {
                return true;
            }
            return false;
        };
        // 7 lies outside 1 to 6. '24' has length 2 and is not 'note'. 'ANNA' equals 'Anna' under
        // NOCASE with the same fach and jahr, which breaks einmal.
        QVERIFY(refused("INSERT INTO note (schueler, fach, wert, jahr) VALUES ('Bo', 'Mathe', 7, '2024')"));
        QVERIFY(refused("INSERT INTO note (schueler, fach, wert, jahr) VALUES ('Bo', 'Mathe', 1, '24')"));
        QVERIFY(refused("INSERT INTO note (schueler, fach, wert, jahr) VALUES ('ANNA', 'Mathe', 1, '2024')"));
        // The comparison uses the column's NOCASE collation, so 'anna' finds the one stored Anna.
        QCOMPARE(texts("SELECT COUNT(*) FROM note WHERE schueler = 'anna'"), QStringList({"1"}));

        // Constraints on a column that is gone are left out; the rest stays.
        SchemaReader(*_db).rebuild_table("note", without(columns_of("note"), "jahr"));
        // With jahr gone, einmal and the table CHECK go too, but bereich still refuses 0; a second
        // Anna in Mathe is now allowed, giving 2 rows.
        QVERIFY(refused("INSERT INTO note (schueler, fach, wert) VALUES ('Bo', 'Mathe', 0)"));
        run_sql({"INSERT INTO note (schueler, fach, wert) VALUES ('Anna', 'Mathe', 3)"});
        QCOMPARE(texts("SELECT COUNT(*) FROM note"), QStringList({"2"}));
    }

    // A renamed column is found in a CHECK text by its tokens: literals and comments that
    // look like it stay, quoted forms of it are renamed.
    void check_follows_a_renamed_column_by_tokens_data()
    {
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("carried");
        // Each row gives the CHECK as written on column x and the text expected after x becomes y.
        // The blob x'00' and the x inside comments stay; [x], `x` and the table-qualified forms
        // t.x and "T" . [x] become a plain "y".
        QTest::newRow("blob literal") << "x <> x'00'" << "CHECK (\"y\" <> x'00')";
        QTest::newRow("comment") << "x /* x */ > 0 -- x\n" << "CHECK (\"y\" /* x */ > 0 -- x\n)";
        QTest::newRow("brackets and backquotes") << "[x] > 0 AND `x` < 9" << "CHECK (\"y\" > 0 AND \"y\" < 9)";
        QTest::newRow("in a call") << "abs(x) < 9" << "CHECK (abs(\"y\") < 9)";
        QTest::newRow("qualified by the table") << "t.x > 0 AND \"T\" . [x] < 9" << "CHECK (\"y\" > 0 AND \"y\" < 9)";
    }
    void check_follows_a_renamed_column_by_tokens()
    {
        QFETCH(QString, check);
        QFETCH(QString, carried);
        // Row (1, 5) has to pass every CHECK, for example abs(5) < 9 and 5 <> x'00', so the table
        // can be created and filled before the rebuild.
        run_sql({"CREATE TABLE t (id INTEGER PRIMARY KEY, x BLOB, CHECK (" + check + "))",
                 "INSERT INTO t VALUES (1, 5)"});
        Columns cols = columns_of("t");
        find(cols, "x")->name = "y";
        SchemaReader(*_db).rebuild_table("t", cols, std::nullopt, std::nullopt, {{"y", "x"}});
        const QString sql = SchemaReader(*_db).read_table("t").create_sql;
        QVERIFY2(sql.contains(carried), qPrintable(sql));
        // The stored value 5 is copied under the new name y.
        QCOMPARE(texts("SELECT id, y FROM t"), QStringList({"1|5"}));
    }

    void trigger_of_another_table_does_not_block()
    {
        // bestellung_neu adds 1 to a customer's nummer for each new order.
        run_sql({"CREATE TRIGGER bestellung_neu AFTER INSERT ON bestellung BEGIN "
                 "UPDATE kunde SET nummer = nummer + 1 WHERE id = NEW.kunde_id; END"});
        Columns cols = columns_of("kunde");
        find(cols, "stadt")->type = "VARCHAR(40)";
        // Changing stadt's type touches nothing the trigger uses, so the rebuild goes through and
        // the trigger still fires: Anna's nummer 10 becomes 11.
        SchemaReader(*_db).rebuild_table("kunde", cols);
        run_sql({"INSERT INTO bestellung VALUES (3, 1, 2.0)"});
        QCOMPARE(texts("SELECT nummer FROM kunde WHERE id = 1"), QStringList({"11"}));

        // Dropping the column that trigger writes would break it: refused, naming its table.
        const Columns cols_without = without(columns_of("kunde"), "nummer");
        const QString message = failing([&](SchemaReader& r) { r.rebuild_table("kunde", cols_without); });
        QVERIFY2(message.startsWith("Schema-Änderung fehlgeschlagen: Der Trigger „bestellung_neu“ von „bestellung“"), qPrintable(message));
        QVERIFY2(message.contains("no such column: nummer"), qPrintable(message));
        QCOMPARE(explain_db_error(message).short_text, QStringLiteral("Spalte nicht gefunden: nummer (Original: no such column)"));
    }

    void foreign_keys_of_other_tables_are_checked_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("message");
        // zahlung references kunde.nummer through a unique index. With nummer dropped, the
        // reference has nothing to point at. With the rename pair (id, nummer), the new id column
        // is filled from nummer, so ids become 10, 20 and 30 and bestellung's kunde_id values 1
        // and 3 point nowhere; the second row's message names bestellung.
        QTest::newRow("referenced column removed")
            << "removed" << "Schema-Änderung fehlgeschlagen: Der Fremdschlüssel der Tabelle „zahlung“ passt nicht zur "
                            "Tabelle „kunde“";
        QTest::newRow("referenced rows missing")
            << "missing"
            << "Schema-Änderung fehlgeschlagen: FOREIGN KEY constraint failed\n\nDatensätze der Tabelle „bestellung“";
    }
    void foreign_keys_of_other_tables_are_checked()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, message);
        run_sql({"CREATE TABLE zahlung (id INTEGER PRIMARY KEY, kunde_nummer INTEGER REFERENCES kunde(nummer))",
                 "CREATE UNIQUE INDEX kunde_nummer ON kunde (nummer)", "INSERT INTO zahlung VALUES (1, 10)"});
        Columns cols = columns_of("kunde");
        std::vector<std::pair<QString, QString>> renames;
        cols = without(cols, "nummer");
        if (scenario == "missing") {
            // The key takes other values: orders would point at customers that are gone.
            renames = {{"id", "nummer"}};
        }
        const QString got =
            failing([&](SchemaReader& r) { r.rebuild_table("kunde", cols, std::nullopt, std::nullopt, renames); });
        QVERIFY2(got.startsWith(message), qPrintable(got));
    }

    void orphans_from_before_do_not_block()
    {
        // A file made elsewhere may hold rows whose key points nowhere; a change of the
        // referenced table that adds no such row is not refused for them.
        run_sql({"PRAGMA foreign_keys = OFF", "INSERT INTO bestellung VALUES (9, 99, 1.0)", "PRAGMA foreign_keys = ON"});
        // Row 9 of bestellung, inserted while enforcement was off, points at kunde 99, which does
        // not exist.
        Columns cols = columns_of("kunde");
        find(cols, "stadt")->type = "VARCHAR(40)";
        SchemaReader(*_db).rebuild_table("kunde", cols);
        // Index 3 is stadt, given kunde's column order id, name, email, stadt, nummer.
        QCOMPARE(columns_of("kunde")[3].type, QStringLiteral("VARCHAR(40)"));
        // The old orphan is still there after the rebuild.
        QCOMPARE(texts("SELECT rowid FROM pragma_foreign_key_check('bestellung')"), QStringList({"9"}));

        // A change that makes more rows point nowhere still is.
        const std::vector<std::pair<QString, QString>> renames = {{"id", "nummer"}};
        // Filling id from nummer makes the ids 10, 20 and 30, so the orders for kunde 1 and 3
        // become orphans as well, and the rebuild is refused.
        const Columns swapped = without(columns_of("kunde"), "nummer");
        const QString message = failing(
            [&](SchemaReader& r) { r.rebuild_table("kunde", swapped, std::nullopt, std::nullopt, renames); });
        QVERIFY2(message.startsWith("Schema-Änderung fehlgeschlagen: FOREIGN KEY constraint failed"), qPrintable(message));
    }

    void expression_default_survives_a_rebuild()
    {
        // There are three kinds of default: an expression in parentheses, the keyword CURRENT_DATE
        // and a negative literal. Two rebuilds in a row show that each reads back in a form that
        // can be written again.
        run_sql({"CREATE TABLE ereignis (id INTEGER PRIMARY KEY, wann TEXT DEFAULT (datetime('now')), "
                 "tag TEXT DEFAULT CURRENT_DATE, n INTEGER DEFAULT -1)"});
        Columns cols = columns_of("ereignis");
        ColumnInfo extra;
        extra.name = "extra";
        cols.push_back(extra);
        SchemaReader(*_db).rebuild_table("ereignis", cols);
        SchemaReader(*_db).rebuild_table("ereignis", columns_of("ereignis"));  // and once more
        run_sql({"INSERT INTO ereignis (extra) VALUES ('x')"});
        _db->commit();
        const auto row = _db->fetch_one("SELECT wann, tag, n FROM ereignis");
        // datetime('now') gives 'YYYY-MM-DD HH:MM:SS', 19 characters, and CURRENT_DATE gives
        // 'YYYY-MM-DD', 10 characters; n takes -1.
        QCOMPARE((*row)[0].to_text().size(), 19);
        QCOMPARE((*row)[1].to_text().size(), 10);
        QCOMPARE((*row)[2].to_int(), -1);
        // The stored default of wann reads back without its outer parentheses.
        QCOMPARE(columns_of("ereignis")[1].default_value, std::optional<QString>("datetime('now')"));
    }

    void pending_transaction_of_the_caller_is_left_alone()
    {
        // execute leaves the insert in an open transaction, as the next check shows; the rebuild
        // must refuse rather than commit it or roll it back.
        _db->execute("INSERT INTO bestellung VALUES (5, 1, 3.0)");
        QVERIFY(_db->in_transaction());
        SchemaReader reader(*_db);
        QString message;
        try {
            reader.rebuild_table("kunde", columns_of("kunde"));
        } catch (const DatabaseError& e) {
            message = e.message();
        }
        QCOMPARE(message, QStringLiteral("Schema-Änderung fehlgeschlagen: Es ist noch eine Transaktion offen (zum Beispiel "
                                         "nach BEGIN im SQL-Editor).\nBitte sie zuerst mit COMMIT abschließen oder mit "
                                         "ROLLBACK verwerfen.\n(Original: cannot start a transaction within a transaction)"));
        // The caller's transaction is still open and still holds its insert, so after the commit
        // bestellung has 2 + 1 = 3 rows.
        QVERIFY(_db->in_transaction());
        _db->commit();
        QCOMPARE(texts("SELECT COUNT(*) FROM bestellung"), QStringList({"3"}));
        QVERIFY(foreign_keys_on());
    }

    // An interruption (like a full disk or an I/O error) makes SQLite roll back the whole
    // transaction; a rebuild that would go on from that statement's failure fails instead,
    // before anything runs outside the transaction.
    void failure_that_ends_the_transaction_fails_the_rebuild_data()
    {
        QTest::addColumn<QString>("statement");  // the first statement beginning so is interrupted
        QTest::newRow("index of the table") << "CREATE INDEX";
        QTest::newRow("AUTOINCREMENT counter") << "UPDATE sqlite_sequence";
        QTest::newRow("display formats") << "UPDATE OR REPLACE __vantora_column_meta";
    }
    void failure_that_ends_the_transaction_fails_the_rebuild()
    {
        QFETCH(QString, statement);
        // The index is made and committed first, so the rebuild has to create it again, which
        // gives the CREATE INDEX row a statement to interrupt.
        run_sql({"CREATE INDEX kunde_name ON kunde (name)"});
        _db->commit();
        // Shared by the two callbacks: the statement prefix to catch, whether the running
        // statement matched it, and whether an interruption has already happened.
        struct Target {
            QByteArray prefix;
            bool armed = false;
            bool hit = false;
        } target{statement.toUtf8()};
        sqlite3* raw = _db->raw_connection();
        // The trace callback runs as each statement starts. It arms only for a statement that
        // begins with the prefix, and only before the first hit; any later statement disarms it.
        sqlite3_trace_v2(
            raw, SQLITE_TRACE_STMT,
            [](unsigned, void* context, void*, void* sql) {
                auto* t = static_cast<Target*>(context);
                t->armed = !t->hit && QByteArray(static_cast<const char*>(sql)).startsWith(t->prefix);
                return 0;
            },
            &target);
        // With a period of 1, the progress handler runs on every virtual machine instruction.
        // Returning nonzero once, while armed, makes SQLite interrupt that statement, and hit
        // keeps it from happening again.
        sqlite3_progress_handler(
            raw, 1,
            [](void* context) {
                auto* t = static_cast<Target*>(context);
                if (!t->armed)
                    return 0;
                t->armed = false;
                t->hit = true;
                return 1;
            },
            &target);
        Columns cols = columns_of("kunde");
        find(cols, "stadt")->name = "ort";
        const QString message = failing([&](SchemaReader& r) {
            r.rebuild_table("kunde", cols, std::nullopt, std::nullopt, {{"ort", "stadt"}});
        });
        // Both callbacks are removed before the next rebuild, which must then succeed.
        sqlite3_progress_handler(raw, 0, nullptr, nullptr);
        sqlite3_trace_v2(raw, 0, nullptr, nullptr);
        // hit shows that the chosen statement really ran and was interrupted during the rebuild.
        QVERIFY(target.hit);
        QVERIFY2(message.startsWith("Schema-Änderung fehlgeschlagen: "), qPrintable(message));
        // The table can be rebuilt afterwards.
        SchemaReader(*_db).rebuild_table("kunde", cols, std::nullopt, std::nullopt, {{"ort", "stadt"}});
        QVERIFY(SchemaReader(*_db).read_table("kunde").column_names().contains("ort"));
        // The stadt values Bonn, NULL and NULL arrive in ort.
        QCOMPARE(texts("SELECT ort FROM kunde ORDER BY id"), QStringList({"Bonn", "NULL", "NULL"}));
    }

    // A lock of another program is said in German; the structure's own failures keep
    // SQLite's words (see above).
    void lock_of_another_connection_is_said_in_german()
    {
        sqlite3* other = nullptr;
        // Opens a second raw connection to the same file.
        QCOMPARE(sqlite3_open(_db->filepath().toUtf8().constData(), &other), SQLITE_OK);
        // BEGIN IMMEDIATE with an insert takes the write lock and keeps it until the rollback
        // below.
        QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO kunde (name) VALUES ('fremd')", nullptr, nullptr,
                              nullptr),
                 SQLITE_OK);
        // A 50 ms busy timeout makes the rebuild give up quickly instead of waiting out the lock.
        _db->set_busy_timeout(50);
        Columns cols = columns_of("kunde");
        find(cols, "stadt")->name = "ort";
        const QString message = failing([&](SchemaReader& r) {
            r.rebuild_table("kunde", cols, std::nullopt, std::nullopt, {{"ort", "stadt"}});
        });
        // The other connection is rolled back and closed before the checks, because a failing
        // QVERIFY returns from the test.
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        QVERIFY2(message.startsWith("Schema-Änderung fehlgeschlagen: Datenbank ist gesperrt") &&
                     message.contains("(Original: database is locked)"),
                 qPrintable(message));
    }

    void autoincrement_does_not_reuse_ids()
    {
        // Dora takes id 4 after the three rows and is then deleted, so the AUTOINCREMENT counter
        // stays at 4. The rebuild must carry that counter over, so that Emil gets 5 and not 4
        // again.
        run_sql({"INSERT INTO kunde (name) VALUES ('Dora')", "DELETE FROM kunde WHERE id = 4"});
        _db->commit();
        SchemaReader(*_db).rebuild_table("kunde", columns_of("kunde"));
        run_sql({"INSERT INTO kunde (name) VALUES ('Emil')"});
        _db->commit();
        QCOMPARE(texts("SELECT id FROM kunde WHERE name = 'Emil'"), QStringList({"5"}));
    }

    void new_name_moves_table_and_references()
    {
        // An index and a view on kunde, plus bestellung's key from init, must all follow the new
        // name kunden.
        run_sql({"CREATE INDEX kunde_email ON kunde (email)", "CREATE VIEW namen AS SELECT name FROM kunde"});
        SchemaReader(*_db).rebuild_table("kunde", columns_of("kunde"), std::nullopt, QStringLiteral("kunden"));
        QVERIFY(!_db->table_exists("kunde"));
        QCOMPARE(texts("SELECT COUNT(*) FROM kunden"), QStringList({"3"}));
        QCOMPARE(texts("SELECT tbl_name FROM sqlite_master WHERE name = 'kunde_email'"), QStringList({"kunden"}));
        QCOMPARE(texts("SELECT DISTINCT \"table\" FROM pragma_foreign_key_list('bestellung')"), QStringList({"kunden"}));
        QCOMPARE(texts("SELECT COUNT(*) FROM namen"), QStringList({"3"}));
    }

    void new_name_passes_views_and_triggers_broken_before()
    {
        // Both name a table that is gone; SQLite refuses a rename while they are in the schema.
        run_sql({"CREATE TABLE weg (x INTEGER)", "CREATE VIEW alt AS SELECT x FROM weg",
                 "CREATE TRIGGER alt_log AFTER INSERT ON bestellung BEGIN INSERT INTO weg VALUES (1); END",
                 "DROP TABLE weg", "CREATE VIEW namen AS SELECT name FROM kunde"});
        // The SQL of both broken objects is kept, so it can be shown untouched after the rename.
        const QString view_sql = texts("SELECT sql FROM sqlite_master WHERE name = 'alt'").value(0);
        const QString trigger_sql = texts("SELECT sql FROM sqlite_master WHERE name = 'alt_log'").value(0);
        SchemaReader(*_db).rebuild_table("kunde", columns_of("kunde"), std::nullopt, QStringLiteral("kunden"));
        QCOMPARE(texts("SELECT COUNT(*) FROM kunden"), QStringList({"3"}));
        QCOMPARE(texts("SELECT COUNT(*) FROM namen"), QStringList({"3"}));
        QCOMPARE(texts("SELECT sql FROM sqlite_master WHERE name = 'alt'"), QStringList({view_sql}));
        QCOMPARE(texts("SELECT sql FROM sqlite_master WHERE name = 'alt_log'"), QStringList({trigger_sql}));
        // No transaction is left open after the rename goes through.
        QVERIFY(!_db->in_transaction());
    }

    void new_name_in_other_letter_case()
    {
        run_sql({"CREATE VIEW namen AS SELECT name FROM kunde"});
        // Only the letter case changes. SQLite compares table names without case, so the new name
        // matches the old one, yet get_tables returns Kunde afterwards, with its rows, view and
        // keys intact.
        SchemaReader(*_db).rebuild_table("kunde", columns_of("kunde"), std::nullopt, QStringLiteral("Kunde"));
        QCOMPARE(_db->get_tables(), QStringList({"bestellung", "Kunde"}));
        QCOMPARE(texts("SELECT name FROM \"Kunde\" ORDER BY id"), QStringList({"Anna", "Bert", "Cem"}));
        QCOMPARE(texts("SELECT COUNT(*) FROM namen"), QStringList({"3"}));
        QCOMPARE(texts("SELECT COUNT(*) FROM pragma_foreign_key_check"), QStringList({"0"}));
        QVERIFY(foreign_keys_on());
    }

    void generated_columns_are_kept()
    {
        // summe is a virtual generated column on preis and menge, and doppelt is a stored one on
        // menge.
        run_sql({"CREATE TABLE posten (id INTEGER PRIMARY KEY, preis REAL, menge INTEGER, "
                 "summe REAL GENERATED ALWAYS AS (preis * menge) VIRTUAL, "
                 "doppelt INTEGER AS (menge * 2) STORED, notiz TEXT)",
                 "INSERT INTO posten (preis, menge, notiz) VALUES (2.5, 4, 'a'), (1.0, 3, 'b')"});
        // The reader does not list generated columns; a rebuild from its records keeps them,
        // computed from the renamed column.
        Columns cols = columns_of("posten");
        // The reader lists four columns, without summe and doppelt.
        QCOMPARE(SchemaReader(*_db).read_table("posten").column_names(), QStringList({"id", "preis", "menge", "notiz"}));
        find(cols, "menge")->name = "anzahl";
        SchemaReader(*_db).rebuild_table("posten", cols, std::nullopt, std::nullopt, {{"anzahl", "menge"}});
        // In row 1, 2.5 * 4 gives 10.0 and 4 * 2 gives 8.
        QCOMPARE(texts("SELECT id, anzahl, summe, doppelt, notiz FROM posten ORDER BY id"),
                 QStringList({"1|4|10.0|8|a", "2|3|3.0|6|b"}));
        run_sql({"UPDATE posten SET anzahl = 10 WHERE id = 2"});
        // The generated columns compute from the renamed column: 1.0 * 10 = 10.0 and 10 * 2 = 20.
        QCOMPARE(texts("SELECT summe, doppelt FROM posten WHERE id = 2"), QStringList({"10.0|20"}));

        // Without a column they compute with, they would go unseen: refused by name, nothing
        // changes. Once they are gone, the column goes too.
        const QString before = texts("SELECT sql FROM sqlite_master WHERE name = 'posten'").value(0);
        const struct {
            const char* column;
            const char* message;
        } cases[] = {
            {"anzahl", "Schema-Änderung fehlgeschlagen: Die berechnete Spalte „summe“ (GENERATED ALWAYS AS …) rechnet mit "
                       "der Spalte „anzahl“, die es nach der Änderung nicht mehr gibt.\nBitte zuerst die berechnete "
                       "Spalte ändern oder entfernen (im SQL-Editor)."},
            {"preis", "Schema-Änderung fehlgeschlagen: Die berechnete Spalte „summe“ (GENERATED ALWAYS AS …) rechnet mit "
                      "der Spalte „preis“"},
        };
        // Dropping anzahl or preis would leave summe without a column it uses, so each attempt is
        // refused naming summe, and the table's SQL stays unchanged.
        for (const auto& c : cases) {
            try {
                SchemaReader(*_db).rebuild_table("posten", without(columns_of("posten"), c.column));
                QFAIL("the rebuild went through");
            } catch (const DatabaseError& e) {
                QVERIFY2(e.message().startsWith(QString::fromUtf8(c.message)), qPrintable(e.message()));
            }
            QCOMPARE(texts("SELECT sql FROM sqlite_master WHERE name = 'posten'"), QStringList({before}));
        }
        // With summe gone, dropping anzahl is still refused, this time for doppelt.
        run_sql({"ALTER TABLE posten DROP COLUMN summe"});
        try {
            SchemaReader(*_db).rebuild_table("posten", without(columns_of("posten"), "anzahl"));
            QFAIL("the rebuild went through");
        } catch (const DatabaseError& e) {
            QVERIFY2(e.message().contains("„doppelt“"), qPrintable(e.message()));
        }
        run_sql({"ALTER TABLE posten DROP COLUMN doppelt"});
        // With no generated column left, anzahl can go, and both rows remain.
        SchemaReader(*_db).rebuild_table("posten", without(columns_of("posten"), "anzahl"));
        QCOMPARE(texts("SELECT name FROM pragma_table_xinfo('posten')"), QStringList({"id", "preis", "notiz"}));
        QCOMPARE(texts("SELECT COUNT(*) FROM posten"), QStringList({"2"}));
    }

    void odd_table_names_work()
    {
        // The SQL doubles the quotes, so the table's name is Kunde "A", exactly as name holds it.
        run_sql({"CREATE TABLE \"Kunde \"\"A\"\"\" (x INTEGER, y TEXT)", "INSERT INTO \"Kunde \"\"A\"\"\" VALUES (1, 'a')"});
        const QString name = QStringLiteral("Kunde \"A\"");
        Columns cols = columns_of(name);
        // x becomes the key, and the rebuild and the row count both have to reach the table
        // through its quoted name.
        find(cols, "x")->primary_key = 1;
        SchemaReader(*_db).rebuild_table(name, cols);
        QCOMPARE(columns_of(name)[0].primary_key, 1);
        QCOMPARE(SchemaReader(*_db).get_row_count(name), 1);
    }

    void referenced_column_renamed_takes_keys_views_and_triggers_along()
    {
        // zahlung references kunde.nummer, a view selects the column and a trigger on zahlung
        // compares it; renaming nummer to kundennr must carry all three along.
        run_sql({"CREATE TABLE zahlung (id INTEGER PRIMARY KEY, kunde_nummer INTEGER REFERENCES kunde(nummer))",
                 "CREATE UNIQUE INDEX kunde_nummer ON kunde (nummer)", "INSERT INTO zahlung VALUES (1, 10)",
                 "CREATE VIEW nummern AS SELECT nummer FROM kunde",
                 "CREATE TRIGGER zahlung_neu AFTER INSERT ON zahlung BEGIN "
                 "UPDATE kunde SET stadt = 'bezahlt' WHERE nummer = NEW.kunde_nummer; END"});
        Columns cols = columns_of("kunde");
        find(cols, "nummer")->name = "kundennr";
        SchemaReader(*_db).rebuild_table("kunde", cols, std::nullopt, std::nullopt, {{"kundennr", "nummer"}});

        QCOMPARE(texts("SELECT \"from\", \"table\", \"to\" FROM pragma_foreign_key_list('zahlung')"),
                 QStringList({"kunde_nummer|kunde|kundennr"}));
        QCOMPARE(texts("SELECT * FROM nummern ORDER BY 1"), QStringList({"10", "20", "30"}));
        // The payment for 20 fires zahlung_neu, which now sets stadt by kundennr.
        run_sql({"INSERT INTO zahlung VALUES (2, 20)"});
        QCOMPARE(texts("SELECT stadt FROM kunde WHERE kundennr = 20"), QStringList({"bezahlt"}));
        // 99 is not a kundennr, so the key still refuses the insert.
        QVERIFY_THROWS_EXCEPTION(SqliteError, run_sql({"INSERT INTO zahlung VALUES (3, 99)"}));
        // The rollback discards the pending inserts before the final check.
        _db->rollback();
        QCOMPARE(texts("SELECT COUNT(*) FROM pragma_foreign_key_check"), QStringList({"0"}));
    }

    void own_key_follows_its_renamed_column_data()
    {
        QTest::addColumn<QString>("key_names");  // the local column as the caller's key list names it
        QTest::newRow("old name") << "kunde_id";
        QTest::newRow("old name in other case") << "KUNDE_ID";
        QTest::newRow("new name") << "kunde_nr";
    }
    // The table's own key on a renamed column goes along, as other tables' keys do.
    void own_key_follows_its_renamed_column()
    {
        // The caller's list names the local column by its old name, by its old name in other case,
        // or by its new name, and every form must end up as kunde_nr.
        QFETCH(QString, key_names);
        std::vector<ForeignKeyInfo> keys = SchemaReader(*_db).read_table("bestellung").foreign_keys;
        QCOMPARE(keys.size(), size_t(1));
        keys.front().from_col = key_names;
        // on_delete is set by the caller and has to appear on the rebuilt key.
        keys.front().on_delete = "CASCADE";
        Columns cols = columns_of("bestellung");
        find(cols, "kunde_id")->name = "kunde_nr";
        SchemaReader(*_db).rebuild_table("bestellung", cols, keys, std::nullopt, {{"kunde_nr", "kunde_id"}});

        QCOMPARE(texts("SELECT \"from\", \"table\", \"to\", on_delete FROM pragma_foreign_key_list('bestellung')"),
                 QStringList({"kunde_nr|kunde|id|CASCADE"}));
        // kunde_nr carries the old kunde_id values 1 and 3.
        QCOMPARE(texts("SELECT id, kunde_nr FROM bestellung ORDER BY id"), QStringList({"1|1", "2|3"}));
        QVERIFY_THROWS_EXCEPTION(SqliteError, run_sql({"INSERT INTO bestellung VALUES (3, 99, 1.0)"}));
        _db->rollback();
    }

    void removed_referenced_column_is_refused_by_name()
    {
        run_sql({"CREATE TABLE zahlung (id INTEGER PRIMARY KEY, kunde_nummer INTEGER REFERENCES kunde(nummer))",
                 "CREATE UNIQUE INDEX kunde_nummer ON kunde (nummer)"});
        const Columns cols = without(columns_of("kunde"), "nummer");
        const QString message = failing([&](SchemaReader& r) { r.rebuild_table("kunde", cols); });
        // The refusal lists each reference that would lose its target, written as table.column →
        // table.column.
        QVERIFY2(message.contains("Betroffen:\n  „zahlung“.„kunde_nummer“ → „kunde“.„nummer“"), qPrintable(message));
    }

    void table_options_survive_data()
    {
        QTest::addColumn<QString>("definition");
        QTest::addColumn<QString>("options");
        // Each row gives a table definition and the options expected at the end of the rebuilt
        // CREATE; the lower-case options written together read back as STRICT, WITHOUT ROWID.
        QTest::newRow("without rowid") << "(code INTEGER PRIMARY KEY, wert TEXT) WITHOUT ROWID" << "WITHOUT ROWID";
        QTest::newRow("strict") << "(code INTEGER PRIMARY KEY, wert TEXT) STRICT" << "STRICT";
        QTest::newRow("both") << "(code TEXT NOT NULL, wert ANY, PRIMARY KEY (code)) strict, without rowid"
                              << "STRICT, WITHOUT ROWID";
    }
    void table_options_survive()
    {
        QFETCH(QString, definition);
        QFETCH(QString, options);
        run_sql({"CREATE TABLE opt " + definition, "INSERT INTO opt VALUES (1, 'a'), (2, 'b')"});
        Columns cols = columns_of("opt");
        find(cols, "wert")->name = "text";
        ColumnInfo extra;
        extra.name = "neu";
        extra.type = "INTEGER";
        cols.push_back(extra);
        SchemaReader(*_db).rebuild_table("opt", cols, std::nullopt, std::nullopt, {{"text", "wert"}});
        const TableSchema schema = SchemaReader(*_db).read_table("opt");
        // The rebuilt SQL ends with the options after the closing parenthesis.
        QVERIFY2(schema.create_sql.endsWith(") " + options), qPrintable(schema.create_sql));
        QCOMPARE(schema.is_without_rowid(), options.contains("ROWID"));
        QCOMPARE(texts("SELECT code, text, neu FROM opt ORDER BY code"), QStringList({"1|a|NULL", "2|b|NULL"}));
        if (options.contains("STRICT")) {
            // In a strict table the INTEGER column neu refuses the text 'x', and the rollback
            // discards what run_sql left pending.
            QVERIFY_THROWS_EXCEPTION(SqliteError, run_sql({"INSERT INTO opt (code, neu) VALUES (3, 'x')"}));
            _db->rollback();
            // A type a strict table does not know is refused in German, before anything changes.
            Columns dated = columns_of("opt");
            // DATE is not a type that a strict table accepts, so the rebuild must be refused
            // before anything changes.
            find(dated, "neu")->type = "DATE";
            const QString message = failing([&](SchemaReader& r) { r.rebuild_table("opt", dated); });
            QVERIFY2(message.contains("ist als STRICT angelegt") && message.contains("„neu“ hat den Typ DATE"),
                     qPrintable(message));
        }
    }

    void virtual_shadow_and_internal_tables_are_refused_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("message");
        // fts5 and rtree tables are virtual, texte_data is one of fts5's shadow tables and the
        // metadata table is internal. For kunde, the scratch name __rebuild_kunde_tmp is already
        // taken by a table created in this test.
        QTest::newRow("fts5") << "texte" << "„texte“ ist eine virtuelle Tabelle";
        QTest::newRow("rtree") << "orte" << "„orte“ ist eine virtuelle Tabelle";
        QTest::newRow("shadow table") << "texte_data" << "„texte_data“ gehört zu einer virtuellen Tabelle";
        QTest::newRow("metadata table") << "__vantora_queries" << "ist ein internes Objekt";
        QTest::newRow("scratch name taken") << "kunde" << "Die Hilfstabelle „__rebuild_kunde_tmp“ für den Umbau";
    }
    void virtual_shadow_and_internal_tables_are_refused()
    {
        QFETCH(QString, table);
        QFETCH(QString, message);
        run_sql({"CREATE VIRTUAL TABLE texte USING fts5(titel, inhalt)", "INSERT INTO texte VALUES ('a', 'b')",
                 "CREATE VIRTUAL TABLE orte USING rtree(id, x0, x1)", "CREATE TABLE __rebuild_kunde_tmp (x)"});
        const QStringList schema_before = texts("SELECT name, sql FROM sqlite_master ORDER BY name");
        const Columns cols = columns_of(table);
        // columns_of must find columns for each table, so the refusal comes from the kind of table
        // and not from an empty list.
        QVERIFY(!cols.empty());
        const QString got = test_db::message_of([&] { SchemaReader(*_db).rebuild_table(table, cols); });
        QVERIFY2(got.startsWith("Schema-Änderung fehlgeschlagen: ") && got.contains(message), qPrintable(got));
        // Nothing changed in the schema, and the full-text index still finds 'b' in row 'a'.
        QCOMPARE(texts("SELECT name, sql FROM sqlite_master ORDER BY name"), schema_before);
        QCOMPARE(texts("SELECT titel FROM texte WHERE texte MATCH 'b'"), QStringList({"a"}));
    }

    void generated_statements_run_as_one_statement()
    {
        // A default that tries to end the definition and append a statement fails whole.
        Columns cols = columns_of("kunde");
        // The default tries to close the column definition and append a DROP; the rebuild must
        // fail as a whole, and bestellung must remain.
        find(cols, "stadt")->default_value = "0); DROP TABLE bestellung; --";
        failing([&](SchemaReader& r) { r.rebuild_table("kunde", cols); });
        QVERIFY(_db->table_exists("bestellung"));
        // The same holds for a string default that closes its quote, appends a drop and then opens
        // a new string.
        find(cols, "stadt")->default_value = "'x'); DROP TABLE bestellung; SELECT ('";
        failing([&](SchemaReader& r) { r.rebuild_table("kunde", cols); });
        QVERIFY(_db->table_exists("bestellung"));
    }

    void own_rows_that_broke_a_key_before_do_not_block()
    {
        // Row 9 points at kunde 99 and is inserted while enforcement is off.
        run_sql({"PRAGMA foreign_keys = OFF", "INSERT INTO bestellung VALUES (9, 99, 1.0)", "PRAGMA foreign_keys = ON"});
        Columns cols = columns_of("bestellung");
        find(cols, "betrag")->type = "NUMERIC";
        ForeignKeyInfo fk;
        fk.table = "kunde";
        fk.from_col = "kunde_id";
        fk.to_col = "id";
        // Rebuilding with the same key on kunde_id goes through despite that orphan.
        SchemaReader(*_db).rebuild_table("bestellung", cols, std::vector<ForeignKeyInfo>{fk});
        QCOMPARE(columns_of("bestellung")[2].type, QStringLiteral("NUMERIC"));
        QCOMPARE(texts("SELECT rowid FROM pragma_foreign_key_check('bestellung')"), QStringList({"9"}));

        // A new key that rows break is refused, the old orphan notwithstanding.
        ForeignKeyInfo second;
        // This adds a second key from betrag to kunde.id. The betrag values are 9.5, 1.0 and 1.0
        // (row 9), and only 9.5 matches no kunde id, so it is the value named.
        second.table = "kunde";
        second.from_col = "betrag";
        second.to_col = "id";
        const Columns now = columns_of("bestellung");
        const QString message = failing([&](SchemaReader& r) {
            r.rebuild_table("bestellung", now, std::vector<ForeignKeyInfo>{fk, second});
        });
        // The row named is one that breaks the new key, not the old orphan.
        QCOMPARE(message, QStringLiteral("Schema-Änderung fehlgeschlagen: FOREIGN KEY constraint failed\n\nDatensätze der "
                                         "Tabelle „bestellung“ verweisen über „betrag“ auf nicht vorhandene Datensätze "
                                         "von „kunde“ (zum Beispiel der Wert '9.5')."));
    }

    void display_formats_are_stored_with_the_rebuild()
    {
        // nummer gets a format of 2 decimals with the symbol €, and the third entry is empty.
        _db->metadata().save_column_display_formats("kunde", {{"nummer", {2, "€", ""}}});
        Columns cols = columns_of("kunde");
        find(cols, "nummer")->name = "betrag";
        // Without formats of its own the rebuild moves them with a renamed column.
        SchemaReader(*_db).rebuild_table("kunde", cols, std::nullopt, std::nullopt, {{"betrag", "nummer"}});
        // With no formats passed, the stored format moved to betrag.
        QCOMPARE(texts("SELECT column_name, display_round, display_symbol FROM __vantora_column_meta"),
                 QStringList({"betrag|2|€"}));

        // Given formats replace the stored ones in the same transaction, and a failed
        // rebuild keeps the old ones.
        const ColumnDisplayFormats formats = {{"betrag", {1, " kg  ", ""}}, {"name", {std::nullopt, "", ""}}};
        // email holds 'a@x' twice, so this rebuild is refused, and the stored format must stay at
        // 2 decimals.
        Columns unique = columns_of("kunde");
        find(unique, "email")->unique = true;  // holds a duplicate
        failing([&](SchemaReader& r) {
            r.rebuild_table("kunde", unique, std::nullopt, std::nullopt, {}, &formats);
        });
        QCOMPARE(texts("SELECT column_name, display_round FROM __vantora_column_meta"), QStringList({"betrag|2"}));
        // Now the given formats replace the stored ones. betrag gets 1 decimal and its symbol
        // stored trimmed to kg, while name, given no rounding and empty texts, gets no row.
        SchemaReader(*_db).rebuild_table("kunde", columns_of("kunde"), std::nullopt, std::nullopt, {}, &formats);
        QCOMPARE(texts("SELECT column_name, display_round, display_symbol FROM __vantora_column_meta"),
                 QStringList({"betrag|1|kg"}));
        QVERIFY(!_db->in_transaction());
    }

    void keys_read_back_in_the_order_of_the_list()
    {
        // posten has two keys, and rebuilding twice from what read_table returns must keep their
        // order.
        run_sql({"CREATE TABLE posten (id INTEGER PRIMARY KEY, kunde_id INTEGER REFERENCES kunde(id), "
                 "bestellung_id INTEGER REFERENCES bestellung(id))"});
        const auto order = [&] {
            QStringList from;
            for (const ForeignKeyInfo& fk : SchemaReader(*_db).read_table("posten").foreign_keys) from << fk.from_col;
            return from;
        };
        const QStringList before = order();
        for (int i = 0; i < 2; ++i) {
            const TableSchema schema = SchemaReader(*_db).read_table("posten");
            SchemaReader(*_db).rebuild_table("posten", schema.columns, schema.foreign_keys);
            QCOMPARE(order(), before);
        }
    }

    // With a progress callback the rows go over in pieces; every call sees the table as it
    // was, and the copy is the same as in one statement.
    void progress_copies_in_pieces_and_sees_the_old_table_data()
    {
        QTest::addColumn<QString>("create");
        QTest::addColumn<QString>("fill");
        QTest::addColumn<QString>("column");  // renamed to "neu"
        QTest::addColumn<bool>("pieces");
        QTest::addColumn<QString>("order");
        // A recursive CTE counting from 1 to 40000 gives each table 40000 rows.
        const QString many = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) ";
        // Keys i*3 - 60000 run from -59997 to 60000 in steps of 3, plus the smallest and largest
        // 64-bit integers, so any splitting by key has to reach both ends.
        QTest::newRow("key with gaps and extremes")
            << "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"
            << many + "INSERT INTO t SELECT i * 3 - 60000, 'w' || i FROM n UNION ALL SELECT -9223372036854775808, "
                      "'min' UNION ALL SELECT 9223372036854775807, 'max'"
            << "v" << true << "id";
        // With no declared key, the copy can split by the implicit rowid.
        QTest::newRow("implicit rowid") << "CREATE TABLE t (v TEXT, x)"
                                        << many + "INSERT INTO t SELECT 'w' || (i % 97), i FROM n" << "v" << true
                                        << "rowid";
        // rowid and _rowid_ are ordinary columns here, so the hidden key is reached as oid, and
        // the renamed column is rowid itself.
        QTest::newRow("columns named rowid") << "CREATE TABLE t (rowid TEXT, _rowid_ TEXT, v)"
                                             << many + "INSERT INTO t SELECT 'a' || i, 'b', i FROM n" << "rowid" << true
                                             << "oid";
        // All three rowid names are columns, and this row expects a single copying statement.
        QTest::newRow("every rowid name taken") << "CREATE TABLE t (rowid INTEGER, _rowid_ INTEGER, oid INTEGER, v INTEGER)"
                                                << many + "INSERT INTO t SELECT 1, 2, 3, i FROM n" << "v" << false
                                                << "v";
        // A WITHOUT ROWID table is likewise expected to be copied in one statement.
        QTest::newRow("without rowid") << "CREATE TABLE t (k TEXT PRIMARY KEY, v) WITHOUT ROWID"
                                       << many + "INSERT INTO t SELECT 'k' || i, i FROM n" << "v" << false << "k";
    }
    void progress_copies_in_pieces_and_sees_the_old_table()
    {
        QFETCH(QString, create);
        QFETCH(QString, fill);
        QFETCH(QString, column);
        QFETCH(bool, pieces);
        QFETCH(QString, order);
        run_sql({create, fill});
        // Counts the rows of t and sums the lengths of the renamed column under its old name; each
        // callback runs this query and must get the result from before.
        const QString old_rows = "SELECT COUNT(*), total(length(" + quote_identifier(column) + ")) FROM t";
        const QStringList before = texts(old_rows);
        const QStringList rows_before = texts("SELECT * FROM t ORDER BY " + order);

        Columns cols = columns_of("t");
        find(cols, column)->name = "neu";
        // Each copying statement is counted and made to last past the pulse interval.
        int copies = 0;
        const auto on_statement = [](unsigned, void* counter, void*, void* sql) {
            if (QByteArray(static_cast<const char*>(sql)).startsWith("INSERT INTO \"__rebuild_t_tmp\"")) {
                ++*static_cast<int*>(counter);
                QThread::msleep(60);
            }
            return 0;
        };
        sqlite3_trace_v2(_db->raw_connection(), SQLITE_TRACE_STMT, on_statement, &copies);
        int calls = 0;
        bool old_table_seen = true;
        // The last argument is the progress callback, and the null before it means no display
        // formats.
        SchemaReader(*_db).rebuild_table("t", cols, std::nullopt, std::nullopt, {{"neu", column}}, nullptr, [&] {
            ++calls;
            old_table_seen = old_table_seen && texts(old_rows) == before;
        });
        sqlite3_trace_v2(_db->raw_connection(), 0, nullptr, nullptr);
        QVERIFY(old_table_seen);
        // 40,000 rows go in three pieces at least, with a pulse before each.
        if (pieces) {
            // The 40000 rows go in at least 3 copies, with at least as many callback calls as
            // copies.
            QVERIFY2(copies >= 3, qPrintable(QString::number(copies)));
            QVERIFY(calls >= copies);
        } else {
            QCOMPARE(copies, 1);
            QVERIFY(calls >= 1);
        }
        // replace turns the order column v into neu; id, rowid, oid and k contain no v and stay as
        // they are.
        QCOMPARE(texts("SELECT * FROM t ORDER BY " + QString(order).replace("v", "neu")), rows_before);
        QCOMPARE(SchemaReader(*_db).read_table("t").column_names().contains("neu"), true);
    }

    void bad_calls_change_nothing()
    {
        // A table that does not exist is refused, and failing confirms nothing changed.
        QString message = failing([&](SchemaReader& r) { r.rebuild_table("fehlt", columns_of("kunde")); });
        QVERIFY2(message.startsWith("Schema-Änderung fehlgeschlagen: "), qPrintable(message));
        // An empty column list throws ValueError.
        QVERIFY_THROWS_EXCEPTION(ValueError, SchemaReader(*_db).rebuild_table("kunde", {}));
        QVERIFY(foreign_keys_on());
        // A manager that never opened a file gives the message for no open database.
        DatabaseManager closed;
        try {
            SchemaReader(closed).rebuild_table("kunde", columns_of("kunde"));
            QFAIL("no error");
        } catch (const DatabaseError& e) {
            QVERIFY(e.message().startsWith("Keine Datenbank geöffnet."));
        }
    }
};

QTEST_GUILESS_MAIN(TestRebuild)
#include "test_rebuild.moc"
