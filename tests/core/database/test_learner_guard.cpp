/*
 * Checks that the database manager walls off the learner's SQL while the program's own statements
 * keep full access. The learner's SQL may not call fts3_tokenizer, may not change the program's
 * metadata tables and saved-query views, and may not build values past a size bound. Each slot
 * starts from a fresh TempDatabase that init fills with a kunden table and one saved query "neu",
 * and cleanup clears it. Most tests are data-driven: a _data slot adds rows of a Path and SQL, and
 * the test sends each row through run() or a direct manager call. Refusals are caught with
 * message_of and matched against German messages, most of which end in SQLite's original error
 * text.
 */
#include <QRandomGenerator>
#include <QTest>
#include <sqlite3.h>

#include "database/connection.h"
#include "database/connection_safety.h"
#include "database/sql_utils.h"
#include "database/table_from_rows.h"
#include "support/test_db.h"

using test_db::message_of;

namespace {

// The two-argument form with a literal blob as the second argument. It is used alone in the
// refusal tables and is also put in front of FTS3_TABLE in a single script.
const QString SMUGGLED_TOKENIZER = QStringLiteral("SELECT fts3_tokenizer('simple', x'4141414141414141')");
// A full-text table that uses the built-in tokenizer. It is run after a refused tokenizer call to
// show that full-text tables still work.
const QString FTS3_TABLE = QStringLiteral("CREATE VIRTUAL TABLE f USING fts3(t)");

// The value of a connection setting of sqlite3_db_config, or -1.
int setting(sqlite3* db, int option)
{
    // Passing -1 as the new value only reads the setting, because SQLite leaves a setting
    // unchanged for a negative value. The current state is written into value.
    int value = -1;
    if (sqlite3_db_config(db, option, -1, &value) != SQLITE_OK)
        return -1;
    // A failed call returns -1, which matches neither 0 nor 1, so the QCOMPAREs in the caller fail
    // instead of passing by chance.
    return value;
}

}  // namespace

// Holds one temporary database per test slot in _db. The slots reach the manager through _db-> and
// reach the file path through _db.path or filepath().
class TestLearnerGuard : public QObject {
    Q_OBJECT

    test_db::TempDatabase _db;

    // The way the learner's SQL reaches the database: a single statement of the editor, the
    // script run, and the live check's dry run of a script.
    // The program's own SQL (execute_internal) and a datasheet reader's connection run
    // beside them.
    enum class Path { Editor, Script, DryRun, Program, Reader };

    // Runs sql the way the given path would. The editor path executes and commits. Script and dry
    // run each add a closing ";" to make a one-statement script, and the dry run works on
    // script_snapshot(), so its changes do not reach the file. Program and Reader both go through
    // execute_internal on _db; a separate reader connection is opened only where a test opens one.
    void run(Path path, const QString& sql)
    {
        switch (path) {
        case Path::Editor:
            _db->execute(sql);
            _db->commit();
            break;
        case Path::Script:
            _db->run_script(sql + QStringLiteral(";"));
            break;
        case Path::DryRun:
            dry_run_script(sql + QStringLiteral(";"), _db->script_snapshot());
            break;
        case Path::Program:
        case Path::Reader:
            _db->execute_internal(sql);
            _db->commit();
            break;
        }
    }

    // Adds only the int column "path". Data slots that call it then add rows holding a single int.
    static void add_paths()
    {
        QTest::addColumn<int>("path");
    }

private slots:
    // Saving "neu" creates its metadata row and its view __view_neu. Later tests count on both:
    // one saved query, and "neu" readable with zero rows.
    void init()
    {
        _db.start(QStringLiteral("guard.db"));
        _db->execute(QStringLiteral("CREATE TABLE kunden (id INTEGER PRIMARY KEY, name TEXT)"));
        _db->metadata().save_query(QStringLiteral("neu"), QStringLiteral("SELECT * FROM kunden"));
    }
    void cleanup() { _db.clear(); }

    // Reads both settings on _db's connection and then on a second manager opened on the same
    // file.
    void every_connection_gets_the_safe_settings()
    {
        // The manager's connection; the import worker and the datasheet readers are managers too.
        QCOMPARE(setting(_db->raw_connection(), SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER), 0);
        // A value of 1 means defensive mode is on, which is what makes the catalog update below
        // fail.
        QCOMPARE(setting(_db->raw_connection(), SQLITE_DBCONFIG_DEFENSIVE), 1);
        // A plain DatabaseManager opened on the same file shows that the settings come from
        // opening, not from how the test database was set up.
        DatabaseManager reader;
        reader.open(_db->filepath());
        QCOMPARE(setting(reader.raw_connection(), SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER), 0);
        QCOMPARE(setting(reader.raw_connection(), SQLITE_DBCONFIG_DEFENSIVE), 1);
        // Defensive mode: even with writable_schema asked for, the catalog stays read-only.
        SqlRunner::exec(reader.raw_connection(), QStringLiteral("PRAGMA writable_schema = ON"));
        const QString refused = message_of([&] {
            SqlRunner::exec(reader.raw_connection(), QStringLiteral("UPDATE sqlite_master SET sql = 'x'"));
        });
        QVERIFY2(refused.contains(QStringLiteral("may not be modified")), qPrintable(refused));
    }

    // fts3_tokenizer() in any form hands out no library address and takes no pointer: the
    // connection setting stops only literal arguments, so the function is refused by name,
    // on every connection, with the text of the literal form.
    void fts3_tokenizer_is_refused_in_every_form_data()
    {
        QTest::addColumn<int>("path");
        QTest::addColumn<QString>("sql");
        // Empty means the SQL has no parameter, so Params stays empty.
        QTest::addColumn<QString>("parameter");  // bound as :p/@p/$p/:n, empty for none
        QTest::addColumn<QByteArray>("value");   // a blob; empty: the text 'simple'
        // An eight-byte blob that is bound as the pointer argument in the two-argument bound
        // forms.
        const QByteArray pointer("AAAAAAAA");
        struct Form {
            const char* name;
            QString sql;
            QString parameter;
            QByteArray value;
        };
        // Forms written fully in the SQL text: the one-argument call inside hex, the two-argument
        // literal, a mixed-case function name, and the call inside a subquery.
        const QList<Form> literal = {
            {"literal address", QStringLiteral("SELECT hex(fts3_tokenizer('simple'))"), {}, {}},
            {"literal pointer", SMUGGLED_TOKENIZER, {}, {}},
            {"letter case", QStringLiteral("SELECT hex(FTS3_Tokenizer('simple'))"), {}, {}},
            {"subquery", QStringLiteral("SELECT 1 WHERE (SELECT fts3_tokenizer('simple')) IS NOT NULL"), {}, {}},
        };
        // The same call with bound arguments: each of the three parameter prefixes with the
        // pointer blob, and the one-argument form with the name bound as text, both plain and
        // inside a subquery.
        const QList<Form> bound = {
            {":p pointer", QStringLiteral("SELECT fts3_tokenizer('simple', :p)"), QStringLiteral("p"), pointer},
            {"@p pointer", QStringLiteral("SELECT fts3_tokenizer('simple', @p)"), QStringLiteral("p"), pointer},
            {"$p pointer", QStringLiteral("SELECT fts3_tokenizer('simple', $p)"), QStringLiteral("p"), pointer},
            {":n address", QStringLiteral("SELECT hex(fts3_tokenizer(:n))"), QStringLiteral("n"), {}},
            {"subquery :n", QStringLiteral("SELECT (SELECT hex(fts3_Tokenizer(:n)))"), QStringLiteral("n"), {}},
        };
        // Five paths are listed here, while the views-and-triggers test uses four.
        const QList<std::pair<const char*, Path>> all_paths = {{"editor", Path::Editor},
                                                               {"script", Path::Script},
                                                               {"live check", Path::DryRun},
                                                               {"program", Path::Program},
                                                               {"reader", Path::Reader}};
        // This gives 5 paths × 4 literal forms = 20 rows, plus 3 paths × 5 bound forms = 15 rows,
        // for 35 rows in all.
        for (const auto& [path_name, path] : all_paths) {
            for (const Form& form : literal)
                QTest::addRow("%s: %s", path_name, form.name) << int(path) << form.sql << form.parameter << form.value;
            // run() passes no Params on these paths, so a bound form there would test an unbound
            // parameter, not the guard.
            if (path == Path::Script || path == Path::DryRun)
                continue;  // scripts bind no parameters
            for (const Form& form : bound)
                QTest::addRow("%s: %s", path_name, form.name) << int(path) << form.sql << form.parameter << form.value;
        }
    }
    void fts3_tokenizer_is_refused_in_every_form()
    {
        QFETCH(int, path);
        QFETCH(QString, sql);
        QFETCH(QString, parameter);
        QFETCH(QByteArray, value);
        Params params;
        // A parameter with an empty value is bound as the text "simple", which is the tokenizer
        // name used by the one-argument :n forms.
        if (!parameter.isEmpty())
            params = Params::named({{parameter, value.isEmpty() ? SqlValue("simple") : SqlValue(value)}});
        QString refused;
        SqlValue result;
        // The reader is declared before the switch, so it is still open inside the message_of
        // lambda. It is opened only in the Reader case.
        DatabaseManager reader;
        switch (Path(path)) {
        case Path::Editor:
            // The editor path reads one value through test_db::scalar on the main manager, with
            // the row's parameters.
            refused = message_of([&] { result = test_db::scalar(*_db, sql, params); });
            break;
        case Path::Program:
            refused = message_of([&] {
                // The program's own read. No row leaves result null, so only a returned value can
                // fail the null check below.
                const std::optional<Row> row = _db->fetch_one_internal(sql, params);
                result = row ? (*row)[0] : SqlValue();
            });
            break;
        case Path::Reader:
            // The reader opens the same file read-only, so the guard must hold on a connection
            // that cannot write.
            reader.open_read_only(_db->filepath());
            refused = message_of([&] { result = test_db::scalar(reader, sql, params); });
            break;
        case Path::Script:
        case Path::DryRun:
            // Script and dry run take no parameters, which matches the data slot giving them only
            // literal forms.
            refused = message_of([&] { run(Path(path), sql); });
            break;
        }
        // Besides the German refusal, the message must carry "(Original: " followed by SQLite's
        // error. On failure, the output also shows any value that came back.
        QVERIFY2(refused.startsWith(QStringLiteral("Die Funktion fts3_tokenizer() ist in Kalvento gesperrt\n(Original: ")),
                 qPrintable(refused + QStringLiteral(" / ") + result.to_text()));
        // A null result means no address or other value was handed out before the refusal.
        QVERIFY(result.is_null());
    }

    // A view or trigger that a file brings along cannot call it either.
    void fts3_tokenizer_is_refused_in_views_and_triggers_data()
    {
        QTest::addColumn<int>("path");
        QTest::addColumn<QString>("sql");
        const QString from_view = QStringLiteral("SELECT * FROM tokenizer_view");
        const QString firing = QStringLiteral("INSERT INTO kunden (name) VALUES ('x')");
        // Two rows per path, one reading the view and one firing the trigger by an insert, for 8
        // rows. The reader path is not included.
        for (const auto& [name, path] : {std::pair{"editor", Path::Editor}, std::pair{"script", Path::Script},
                                         std::pair{"live check", Path::DryRun}, std::pair{"program", Path::Program}}) {
            QTest::addRow("%s: view", name) << int(path) << from_view;
            QTest::addRow("%s: trigger", name) << int(path) << firing;
        }
    }
    void fts3_tokenizer_is_refused_in_views_and_triggers()
    {
        QFETCH(int, path);
        QFETCH(QString, sql);
        // Closes the manager so that the view and trigger can be written into guard.db by
        // run_as_another_program, outside this manager's guard.
        _db.reset();
        test_db::run_as_another_program(
            _db.path(QStringLiteral("guard.db")),
            {QStringLiteral("CREATE VIEW tokenizer_view AS SELECT hex(fts3_tokenizer('simple')) AS a"),
             QStringLiteral("CREATE TRIGGER tokenizer_trigger AFTER INSERT ON kunden BEGIN "
                            "SELECT fts3_tokenizer('simple', x'4141414141414141'); END")});
        // A manager is created on zweite.db and then opened on guard.db. The view and trigger are
        // therefore already in the file when this manager's connection first sees them.
        _db.create(QStringLiteral("zweite.db"));
        _db->open(_db.path(QStringLiteral("guard.db")));
        // The program path reads the view through fetch_all_internal, not through run()'s
        // execute_internal.
        const QString refused = Path(path) == Path::Program
            ? message_of([&] { _db->fetch_all_internal(sql); })
            : message_of([&] { run(Path(path), sql); });
        // Either refusal counts: the one for the function by name, or the one for functions inside
        // views and triggers, depending on which check stops the statement first.
        QVERIFY2(refused.startsWith(QStringLiteral("Die Funktion fts3_tokenizer() ist in Kalvento gesperrt"))
                     || refused.startsWith(QStringLiteral("Diese Funktion ist in Ansichten, Triggern")),
                 qPrintable(refused));
        // Zero rows in kunden shows that the insert that would have fired the trigger did not stay
        // in the file.
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT count(*) FROM kunden")), SqlValue(0));
    }

    // The two-argument form would install a tokenizer at the address in the blob: the next
    // full-text table then jumps there.
    void fts3_tokenizer_takes_no_pointer_data()
    {
        add_paths();
        QTest::newRow("editor") << int(Path::Editor);
        QTest::newRow("script") << int(Path::Script);
        QTest::newRow("live check") << int(Path::DryRun);
    }
    void fts3_tokenizer_takes_no_pointer()
    {
        QFETCH(int, path);
        // Only the editor also gets a bound pointer, because it is the path here that executes
        // with Params.
        if (Path(path) == Path::Editor) {
            const QString refused = message_of([&] {
                _db->execute(QStringLiteral("SELECT fts3_tokenizer('simple', :p)"),
                             Params::named({{QStringLiteral("p"), SqlValue(QByteArray("AAAAAAAA"))}}));
            });
            QVERIFY2(refused.startsWith(QStringLiteral("Die Funktion fts3_tokenizer() ist in Kalvento gesperrt")),
                     qPrintable(refused));
        }
        // Script and dry run get the tokenizer call followed by a full-text table in one script,
        // so the refusal must stop the script before the table is made. The editor gets just the
        // call, because it runs a single statement.
        const QString both = SMUGGLED_TOKENIZER + QStringLiteral(";\n") + FTS3_TABLE;
        const QString refused = message_of([&] { run(Path(path), Path(path) == Path::Editor ? SMUGGLED_TOKENIZER : both); });
        QVERIFY2(refused.startsWith(QStringLiteral("Die Funktion fts3_tokenizer() ist in Kalvento gesperrt")),
                 qPrintable(refused));
        // Running the table statement alone must now succeed on every path.
        run(Path(path), FTS3_TABLE);  // the built-in tokenizer still works
        // The dry run works on a snapshot, so table f does not exist in the file and the insert
        // and match are skipped.
        if (Path(path) != Path::DryRun) {
            _db->execute(QStringLiteral("INSERT INTO f (t) VALUES ('Wort')"));
            _db->commit();
            // One match for 'Wort' shows that the built-in tokenizer indexed the row normally.
            QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT count(*) FROM f WHERE f MATCH 'Wort'")), SqlValue(1));
        }
    }

    void program_objects_are_read_only_for_the_learner_data()
    {
        QTest::addColumn<int>("path");
        QTest::addColumn<QString>("sql");
        // Fourteen statements: writes to metadata tables (including mixed letter case), dropping
        // the saved-query view by either of its names, schema changes on metadata tables, and new
        // or renamed objects whose names fall in the reserved prefixes.
        const QList<std::pair<const char*, QString>> statements = {
            {"drop metadata table", QStringLiteral("DROP TABLE __vantora_queries")},
            {"delete saved queries", QStringLiteral("DELETE FROM __vantora_queries")},
            {"update in other letter case", QStringLiteral("UPDATE __VANTORA_Queries SET sql = 'SELECT 2'")},
            {"insert display format",
             QStringLiteral("INSERT INTO __vantora_column_meta (table_name, column_name) VALUES ('kunden', 'name')")},
            {"drop saved-query view", QStringLiteral("DROP VIEW __view_neu")},
            {"drop saved query by its name", QStringLiteral("DROP VIEW \"neu\"")},
            {"rename metadata table", QStringLiteral("ALTER TABLE __vantora_queries RENAME TO q")},
            {"add column", QStringLiteral("ALTER TABLE __vantora_import_specs ADD COLUMN x")},
            {"index", QStringLiteral("CREATE INDEX i ON __vantora_queries (sql)")},
            {"trigger", QStringLiteral("CREATE TRIGGER tr AFTER INSERT ON __vantora_queries BEGIN SELECT 1; END")},
            {"table named like a saved-query view", QStringLiteral("CREATE TABLE __view_neu2 (a)")},
            {"view with metadata prefix", QStringLiteral("CREATE VIEW __Vantora_x AS SELECT 1")},
            {"table from select", QStringLiteral("CREATE TABLE __view_kopie AS SELECT * FROM kunden")},
            {"rename into the prefix", QStringLiteral("ALTER TABLE kunden RENAME TO \"__view_kunden\"")},
        };
        const QList<std::pair<const char*, Path>> paths = {
            {"editor", Path::Editor}, {"script", Path::Script}, {"live check", Path::DryRun}};
        // Each statement on each of the three learner paths gives 42 rows.
        for (const auto& [path_name, path] : paths) {
            for (const auto& [name, sql] : statements)
                QTest::addRow("%s: %s", path_name, name) << int(path) << sql;
        }
    }
    void program_objects_are_read_only_for_the_learner()
    {
        QFETCH(int, path);
        QFETCH(QString, sql);
        // The whole main catalog joined into one string, so that any change to any object's type,
        // name or SQL shows in the comparison below.
        const QString before =
            test_db::scalar(*_db, QStringLiteral("SELECT group_concat(type || name || sql) FROM sqlite_master")).to_text();
        const QString refused = message_of([&] { run(Path(path), sql); });
        // "not authorized" is SQLite's text for an action the authorizer denied. The German text
        // is placed in front of it.
        QVERIFY2(refused.endsWith(QStringLiteral("\n(Original: not authorized)")), qPrintable(refused));
        // The message begins either with the quoted object name or with "Der Name „" for a
        // reserved new name.
        QVERIFY2(refused.startsWith(QStringLiteral("„")) || refused.startsWith(QStringLiteral("Der Name „")),
                 qPrintable(refused));
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT group_concat(type || name || sql) FROM sqlite_master")).to_text(),
                 before);
        // Reading stays allowed, and so do the program's own writes.
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT count(*) FROM __vantora_queries")), SqlValue(1));
        // The saved query's view still resolves; it returns 0 because kunden is empty.
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT count(*) FROM \"neu\"")), SqlValue(0));
        // The program's own save_query still writes the metadata, giving two saved queries.
        _db->metadata().save_query(QStringLiteral("zwei"), QStringLiteral("SELECT 2 AS b"));
        QCOMPARE(_db->metadata().get_saved_queries().size(), size_t(2));
    }

    // A trigger whose body writes the program's objects is refused when it is made, in any
    // way of writing the statement; one that only reads them is made.
    void triggers_that_write_program_objects_are_refused_data()
    {
        QTest::addColumn<int>("path");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("object");
        // The object column holds the name exactly as it is spelled in the trigger body, because
        // the expected message repeats that spelling.
        const QList<std::tuple<const char*, QString, const char*>> statements = {
            {"delete", QStringLiteral("CREATE TRIGGER wipe AFTER UPDATE ON kunden BEGIN DELETE FROM __vantora_queries; END"),
             "__vantora_queries"},
            {"temp trigger",
             QStringLiteral("CREATE TEMP TRIGGER wipe AFTER UPDATE ON kunden BEGIN DELETE FROM __vantora_queries; END"),
             "__vantora_queries"},
            {"temporary, if not exists, quoted, letter case",
             QStringLiteral("CREATE TEMPORARY TRIGGER IF NOT EXISTS \"wipe\" AFTER INSERT ON kunden BEGIN\n"
                            "  SELECT 1;\n  UPDATE OR IGNORE \"__VANTORA_Queries\" SET sql = 'x';\nEND"),
             "__VANTORA_Queries"},
            {"insert or replace", QStringLiteral("CREATE TRIGGER wipe AFTER DELETE ON kunden BEGIN INSERT OR REPLACE INTO "
                                                 "__vantora_import_specs (name, spec) VALUES ('a', '{}'); END"),
             "__vantora_import_specs"},
            {"replace, schema named", QStringLiteral("CREATE TRIGGER main.wipe BEFORE INSERT ON kunden BEGIN REPLACE INTO "
                                                     "[__vantora_column_meta] (table_name, column_name) VALUES ('a', 'b'); END"),
             "__vantora_column_meta"},
            {"instead of on a view", QStringLiteral("CREATE TRIGGER wipe INSTEAD OF INSERT ON kundenansicht BEGIN "
                                                    "DELETE FROM __vantora_queries; END"),
             "__vantora_queries"},
            {"saved-query view", QStringLiteral("CREATE TRIGGER wipe AFTER UPDATE OF name ON kunden BEGIN "
                                                "DELETE FROM __view_neu; END"),
             "__view_neu"},
        };
        const QList<std::pair<const char*, Path>> paths = {
            {"editor", Path::Editor}, {"script", Path::Script}, {"live check", Path::DryRun}};
        // Seven trigger forms on three paths give 21 rows.
        for (const auto& [path_name, path] : paths) {
            for (const auto& [name, sql, object] : statements)
                QTest::addRow("%s: %s", path_name, name) << int(path) << sql << QString::fromUtf8(object);
        }
    }
    void triggers_that_write_program_objects_are_refused()
    {
        QFETCH(int, path);
        QFETCH(QString, sql);
        QFETCH(QString, object);
        // The view kundenansicht exists only so that the INSTEAD OF form has a target. It is made
        // through run_sql, not through a learner path.
        test_db::run_sql(*_db, {QStringLiteral("CREATE VIEW kundenansicht AS SELECT * FROM kunden")});
        const QString refused = message_of([&] { run(Path(path), sql); });
        // %1 appears twice, so arg() puts the object name into both places.
        QCOMPARE(refused, QStringLiteral("Der Trigger „wipe“ ist nicht erlaubt: Er würde „%1“ ändern, und „%1“ gehört zu "
                                         "Kalvento selbst (gespeicherte Abfragen und ihre Ansichten, Importvorgaben, "
                                         "Anzeigeformate). Trigger dürfen es lesen, aber nicht ändern.\n"
                                         "(Original: not authorized)")
                              .arg(object));
        // Neither the main catalog nor the temp catalog holds a trigger afterwards, which covers
        // the TEMP forms as well.
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'trigger'")),
                 SqlValue(0));
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT count(*) FROM sqlite_temp_master WHERE type = 'trigger'")),
                 SqlValue(0));
    }

    void triggers_that_read_program_objects_are_made_data()
    {
        // Only editor and script. The dry run would not leave the trigger in the file for the
        // insert to fire.
        add_paths();
        QTest::newRow("editor") << int(Path::Editor);
        QTest::newRow("script") << int(Path::Script);
    }
    void triggers_that_read_program_objects_are_made()
    {
        QFETCH(int, path);
        run(Path(path), QStringLiteral("CREATE TABLE protokoll (n INTEGER)"));
        // The body reads the metadata table and __view_neu but writes only protokoll, so creating
        // it must succeed.
        run(Path(path), QStringLiteral("CREATE TRIGGER zaehlen AFTER INSERT ON kunden BEGIN INSERT INTO protokoll "
                                       "SELECT count(*) FROM __vantora_queries; DELETE FROM protokoll WHERE n < 0; "
                                       "UPDATE protokoll SET n = n WHERE n IN (SELECT id FROM __view_neu); END"));
        // The insert fires the trigger, which stores count(*) of the saved queries. Init saved
        // one, so protokoll must hold 1.
        run(Path(path), QStringLiteral("INSERT INTO kunden (name) VALUES ('Anna')"));
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT n FROM protokoll")), SqlValue(1));
    }

    // Whoever's statement fires a trigger that writes the program's objects (one a file
    // brought along, or a TEMP trigger made past the guard), the statement is refused.
    void statements_that_fire_a_writing_trigger_are_refused_data()
    {
        add_paths();
        QTest::newRow("editor") << int(Path::Editor);
        QTest::newRow("script") << int(Path::Script);
        QTest::newRow("live check") << int(Path::DryRun);
    }
    void statements_that_fire_a_writing_trigger_are_refused()
    {
        QFETCH(int, path);
        // The trigger is made through run_sql, outside the check on creating triggers. This test
        // therefore checks only the refusal at the moment the trigger fires.
        test_db::run_sql(*_db, {QStringLiteral("INSERT INTO kunden (name) VALUES ('Anna')"),
                                QStringLiteral("CREATE TRIGGER wipe AFTER UPDATE ON kunden BEGIN "
                                               "DELETE FROM __vantora_queries; END")});
        // The learner's UPDATE fires the trigger, and the whole statement must fail.
        const QString refused = message_of([&] { run(Path(path), QStringLiteral("UPDATE kunden SET name = 'Ben'")); });
        QVERIFY2(refused.startsWith(QStringLiteral("Der Trigger „wipe“ darf „__vantora_queries“ nicht ändern")),
                 qPrintable(refused));
        QVERIFY2(refused.endsWith(QStringLiteral("\n(Original: not authorized)")), qPrintable(refused));
        // The saved query is still there and the name is still Anna, so neither the trigger's
        // delete nor the UPDATE itself remained.
        QCOMPARE(_db->metadata().get_saved_queries().size(), size_t(1));
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT name FROM kunden")), SqlValue("Anna"));
    }

    void result_tables_and_views_refuse_internal_names_data()
    {
        QTest::addColumn<QString>("name");
        // The exact name of an existing saved-query view, the metadata prefix in other letter
        // case, and a name with the sqlite_ prefix.
        QTest::newRow("saved-query view") << "__view_neu";
        QTest::newRow("metadata prefix in other letter case") << "__VANTORA_ergebnis";
        QTest::newRow("sqlite") << "sqlite_ergebnis";
    }
    void result_tables_and_views_refuse_internal_names()
    {
        QFETCH(QString, name);
        const QString refusal = RESERVED_NAME_MESSAGE;
        // Each of the three ways a result is turned into a table or view must throw exactly
        // RESERVED_NAME_MESSAGE.
        QCOMPARE(message_of([&] { create_table_from_rows(*_db, name, {QStringLiteral("a")}, {{SqlValue(1)}}); }),
                 refusal);
        QCOMPARE(message_of([&] { _db->metadata().create_table_from_select(name, QStringLiteral("SELECT 1 AS a")); }),
                 refusal);
        QCOMPARE(message_of([&] { _db->metadata().create_view_from_select(name, QStringLiteral("SELECT 1 AS a")); }),
                 refusal);
        // The name is compared case-insensitively with every object. __view_neu is excluded
        // because init made it, so a count of 0 means none of the three calls created anything.
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = ? COLLATE NOCASE "
                                                      "AND name <> '__view_neu'"),
                                 {name}),
                 SqlValue(0));
        // The saved query "neu" still reads through its own view.
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT count(*) FROM \"neu\"")), SqlValue(0));
    }

    // One value that the learner's SQL would make larger than the bound is refused in German
    // on every path of the learner's SQL, instead of a gigabyte built inside one call.
    void huge_values_are_refused_in_the_learners_sql_data()
    {
        add_paths();
        QTest::addColumn<QString>("sql");
        // (The dry run has a bound of its own on what its copy may grow by, and reports
        // reaching it as the end of the check.)
        const std::pair<Path, const char*> paths[] = {{Path::Editor, "editor"}, {Path::Script, "script"}};
        // Each statement asks SQLite for one very large value. For example,
        // hex(zeroblob(40000000)) would be a text of 80,000,000 characters, because hex gives two
        // characters per byte.
        const char* statements[] = {"SELECT printf('%.*c', 999999999, 'x')", "SELECT format('%!.*c', 40000000, 'ä')",
                                    "SELECT zeroblob(1000000000)", "SELECT length(randomblob(100000000))",
                                    "SELECT hex(zeroblob(40000000))"};
        for (const auto& [path, name] : paths)
            for (const char* sql : statements)
                QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(name), QLatin1String(sql))))
                    << int(path) << QString::fromUtf8(sql);
    }
    void huge_values_are_refused_in_the_learners_sql()
    {
        QFETCH(int, path);
        QFETCH(QString, sql);
        const QString message = message_of([&] { run(Path(path), sql); });
        // The message must have both the German text and SQLite's original SQLITE_TOOBIG text.
        QVERIFY2(message.contains(QStringLiteral("Der Wert ist zu groß")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("(Original: string or blob too big)")), qPrintable(message));
        // A refused statement must not leave a transaction open on the manager.
        QVERIFY(!_db->in_transaction());
    }

    // printf() and format() give what SQLite's own give, for generated formats and values
    // (a fixed seed): widths, precisions, flags, every conversion, values of every type.
    void printf_agrees_with_sqlites_own()
    {
        // A plain in-memory connection with none of the program's settings or functions, used as
        // the reference for printf and format.
        sqlite3* plain = nullptr;
        QCOMPARE(sqlite3_open(":memory:", &plain), SQLITE_OK);
        // Prepares sql on the plain connection and binds each positional value by its type; any
        // other type is bound as its text. It returns "NULL" for a null result and "<error>" when
        // no row comes back, so errors must match on both sides as well.
        const auto plain_result = [plain](const QString& sql, const Params& params) {
            sqlite3_stmt* stmt = nullptr;
            const QByteArray text = sql.toUtf8();
            sqlite3_prepare_v2(plain, text.constData(), -1, &stmt, nullptr);
            for (int i = 0; i < int(params.positional().size()); ++i) {
                const SqlValue& v = params.positional()[size_t(i)];
                switch (v.type()) {
                case SqlValue::Type::Null: sqlite3_bind_null(stmt, i + 1); break;
                case SqlValue::Type::Integer: sqlite3_bind_int64(stmt, i + 1, v.to_int()); break;
                case SqlValue::Type::Real: sqlite3_bind_double(stmt, i + 1, v.to_double()); break;
                default: {
                    const QByteArray utf8 = v.to_text().toUtf8();
                    sqlite3_bind_text(stmt, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
                }
                }
            }
            QString out = QStringLiteral("<error>");
            if (sqlite3_step(stmt) == SQLITE_ROW)
                out = sqlite3_column_type(stmt, 0) == SQLITE_NULL
                    ? QStringLiteral("NULL")
                    : QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                                        sqlite3_column_bytes(stmt, 0));
            sqlite3_finalize(stmt);
            return out;
        };
        // A fixed seed makes the 600 generated formats the same on every run, so a failure can be
        // reproduced.
        QRandomGenerator random(20240611);
        const QStringList flags = {"", "-", "+", " ", "#", "!", "0", ",", "-0", "+,"};
        const QStringList widths = {"", "5", "12", "*"};
        const QStringList precisions = {"", ".0", ".3", ".*", ".12"};
        const QString conversions = QStringLiteral("dsgzqQcouxXfeEGinp%rwTSy");
        const std::vector<SqlValue> values = {SqlValue(), SqlValue(qint64(0)), SqlValue(qint64(-42)),
                                              SqlValue(qint64(9007199254740993)), SqlValue(3.25), SqlValue(-1e-7),
                                              SqlValue(1e300), SqlValue(QStringLiteral("Müller")),
                                              SqlValue(QStringLiteral("O'Brien")), SqlValue(QStringLiteral("")),
                                              SqlValue(QStringLiteral("7")), SqlValue(QStringLiteral("😀x"))};
        for (int round = 0; round < 600; ++round) {
            QString format;
            // One to three conversion specs, each with "|" in front. An "l" size letter is added
            // in about one case of four.
            const int parts = 1 + int(random.bounded(3));
            for (int p = 0; p < parts; ++p) {
                format += QStringLiteral("|%") + flags[random.bounded(int(flags.size()))]
                          + widths[random.bounded(int(widths.size()))]
                          + precisions[random.bounded(int(precisions.size()))]
                          + (random.bounded(4) == 0 ? QStringLiteral("l") : QString())
                          + conversions[random.bounded(int(conversions.size()))];
            }
            std::vector<SqlValue> args = {SqlValue(format)};
            // Zero to seven arguments, so many formats get fewer arguments than they need. This
            // checks missing-argument behaviour too.
            const int count = int(random.bounded(8));
            for (int a = 0; a < count; ++a) {
                SqlValue v = values[size_t(random.bounded(int(values.size())))];
                // About one integer in three is replaced by a small value in -10..29, because
                // bounded(40) gives 0..39 before the 10 is taken off.
                if (v.type() == SqlValue::Type::Integer && random.bounded(3) == 0)
                    v = SqlValue(qint64(random.bounded(40)) - 10);
                args.push_back(v);
            }
            QStringList marks;
            for (size_t a = 0; a < args.size(); ++a) marks << QStringLiteral("?");
            const QString function = random.bounded(2) ? QStringLiteral("printf") : QStringLiteral("format");
            const QString sql = QStringLiteral("SELECT %1(%2)").arg(function, marks.join(QStringLiteral(", ")));
            // The same SQL and arguments go through the manager's learner-path fetch_one, and
            // their text is compared with the plain connection's.
            const std::optional<Row> row = _db->fetch_one(sql, Params(args));
            const QString ours = (*row)[0].is_null() ? QStringLiteral("NULL") : (*row)[0].to_text();
            QCOMPARE(ours, plain_result(sql, Params(args)));
        }
        sqlite3_close(plain);
    }

    // A value larger than the learner's bound that the program itself wrote into the file:
    // the program's own reads and a datasheet reader's connection read it whole; the
    // learner's SQL says in German that it is too large, and a result of the learner's keeps
    // the bound on the rows read later, while the program's statements between them do not.
    void values_the_program_wrote_are_read_by_the_program()
    {
        // One thousand bytes over the learner's bound, so only the bound can decide the outcome.
        const qsizetype big = qsizetype(LEARNER_VALUE_LIMIT) + 1000;
        _db->execute_internal(QStringLiteral("CREATE TABLE bild (id INTEGER PRIMARY KEY, b BLOB)"));
        // The program writes the blob through its own path, which the bound does not limit.
        _db->execute_internal(QStringLiteral("INSERT INTO bild (b) VALUES (?)"), {SqlValue(QByteArray(big, 'x'))});
        _db->commit();
        QCOMPARE(_db->fetch_one_internal(QStringLiteral("SELECT b FROM bild"))->values()[0].to_blob().size(), big);
        DatabaseManager reader;
        reader.open_read_only(_db->filepath());
        // The read-only reader connection also reads the whole blob.
        QCOMPARE(reader.fetch_one_internal(QStringLiteral("SELECT b FROM bild"))->values()[0].to_blob().size(), big);

        // length(b) returns a small number, so the learner may compute on the large value without
        // reading it out.
        QCOMPARE(test_db::scalar(*_db, QStringLiteral("SELECT length(b) FROM bild")), SqlValue(qint64(big)));
        // Reading b itself on the learner's path is refused in German.
        const QString refused = message_of([&] { _db->fetch_one(QStringLiteral("SELECT b FROM bild")); });
        QVERIFY2(refused.startsWith(QStringLiteral("Der Wert ist zu groß")), qPrintable(refused));

        // The recursive query gives rows for i = 1, 2 and 3. Only row 3 selects the blob; rows 1
        // and 2 are null.
        Cursor cursor = _db->execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                                    "WHERE i < 3) SELECT CASE WHEN i = 3 THEN (SELECT b FROM bild) "
                                                    "END FROM n"));
        QVERIFY(cursor.fetchone().has_value());
        // A program read between two fetches of the learner's cursor must still see the whole
        // blob.
        QCOMPARE(_db->fetch_one_internal(QStringLiteral("SELECT b FROM bild"))->values()[0].to_blob().size(), big);
        QVERIFY(cursor.fetchone().has_value());
        // The third row holds the blob, so the cursor's next fetch must throw SQLITE_TOOBIG. The
        // program's read in between did not lift the bound on the cursor.
        try {
            cursor.fetchone();
            QFAIL("the third row was read");
        } catch (const SqliteError& e) {
            QCOMPARE(e.code(), SQLITE_TOOBIG);
        }
        // After the refusal, the program's reads still return the whole value.
        QCOMPARE(_db->fetch_one_internal(QStringLiteral("SELECT b FROM bild"))->values()[0].to_blob().size(), big);
    }

    void script_statements_are_judged_by_what_they_do()
    {
        // The first and third statements use replace() in a read, INSERT and the DROP write, and
        // the missing table cannot be judged.
        const QStringList statements = {
            QStringLiteral("WITH x AS (SELECT 'a' AS s) SELECT replace(s, 'a', 'b') FROM x;"),
            QStringLiteral("CREATE TABLE n (s TEXT);"),
            QStringLiteral("WITH x AS (SELECT 1) SELECT replace(s, 'a', 'b') FROM n;"),
            QStringLiteral("INSERT INTO n VALUES ('a');"),
            QStringLiteral("SELECT * FROM gibt_es_nicht;"),
            QStringLiteral("SELECT * FROM \"neu\";"),
            QStringLiteral("BEGIN;"),
            QStringLiteral("PRAGMA table_info(kunden);"),
            QStringLiteral("DROP TABLE n;"),
        };
        const std::vector<std::optional<bool>> writes = _db->writing_statements(statements);
        // The third statement reads table n, which only the second statement creates, yet it is
        // judged false rather than nullopt like the missing table. Earlier statements in the list
        // are therefore taken into account when judging later ones.
        const std::vector<std::optional<bool>> expected = {false, true, false, true, std::nullopt, false,
                                                           false, false, true};
        QCOMPARE(writes, expected);
        // Table n does not exist afterwards, so judging the statements ran none of them against
        // the database.
        QVERIFY(!_db->table_exists(QStringLiteral("n")));  // nothing ran on the database
    }
};

// Runs the test object under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestLearnerGuard)
#include "test_learner_guard.moc"
