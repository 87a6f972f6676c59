#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <sqlite3.h>

#include "database/connection.h"
#include "database/error_explainer.h"
#include "database/schema.h"
#include "database/table_commands.h"
#include "support/test_db.h"
#include "support/unprivileged.h"

namespace {

using test_db::message_of;

// Builds one string per column in table order, as name, declared type, " NOT NULL" when set and "
// PKn" for the n-th primary key column; for example "column_name TEXT NOT NULL PK2".
QStringList column_declarations(DatabaseManager& db, const QString& table)
{
    QStringList out;
    for (const Row& row : db.fetch_all(QStringLiteral("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?)"),
                                       {table}))
        out << QStringLiteral("%1 %2%3%4")
                   .arg(row[0].to_text(), row[1].to_text(), row[2].to_int() ? QStringLiteral(" NOT NULL") : QString(),
                        row[3].to_int() ? QStringLiteral(" PK%1").arg(row[3].to_int()) : QString());
    return out;
}

// Only rows of type 'view' count, so a table of the same name gives false.
bool view_exists(DatabaseManager& db, const QString& name)
{
    return db.fetch_one(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'view' AND name = ?"), {name})
        .has_value();
}

}  // namespace

class TestMetadata : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    QString _path;

    // A fresh database with a table t holding the rows 1, 2, 3.
    void create(DatabaseManager& db)
    {
        db.create(_path);
        db.execute(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, wert REAL)"));
        db.execute(QStringLiteral("INSERT INTO t (wert) VALUES (1.5), (2.5), (3.5)"));
        db.commit();
    }

private slots:
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        QVERIFY(_dir->isValid());
        _path = _dir->filePath(QStringLiteral("meta.db"));
    }
    void cleanup() { _dir.reset(); }

    // A write-protected file that has none of the program's tables: every write of a saved
    // query, an import specification or display formats says that the file can only be read.
    void writes_to_a_read_only_file_without_metadata_say_read_only()
    {
        test_db::run_as_another_program(_path, {QStringLiteral("CREATE TABLE t (a)")});
        // The file loses all write permission; the folder's permissions are also changed, so that
        // the check below can open the database only for reading.
        QVERIFY(QFile::setPermissions(_path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(QFile::setPermissions(_dir->path(), unprivileged::READ_ONLY_FOLDER | QFile::WriteOwner));
        const QStringList expected = {QStringLiteral("save_query"), QStringLiteral("rename_query"),
                                      QStringLiteral("delete_query"), QStringLiteral("save_import_spec"),
                                      QStringLiteral("delete_import_spec"), QStringLiteral("save_column_display_formats")};
        // The lambda's result carries the verdict out of unprivileged::run: 1 when the database
        // did not open read-only, 2 when any write gave a different message, 0 when every write
        // reported read-only.
        const int result = unprivileged::run([&] {
            DatabaseManager db;
            db.open(_path);
            if (!db.is_read_only()) return 1;
            MetadataStore& meta = db.metadata();
            const std::vector<std::function<void()>> writes = {
                [&] { meta.save_query(QStringLiteral("q"), QStringLiteral("SELECT a FROM t")); },
                [&] { meta.rename_query(QStringLiteral("q"), QStringLiteral("r")); },
                [&] { meta.delete_query(QStringLiteral("q")); },
                [&] { meta.save_import_spec(QStringLiteral("s"), QStringLiteral("{}")); },
                [&] { meta.delete_import_spec(QStringLiteral("s")); },
                [&] { meta.save_column_display_formats(QStringLiteral("t"), {{QStringLiteral("a"), {1, {}, {}}}}); },
            };
            int failed = 0;
            // Every write is tried even after one fails, and qWarning labels it from expected at
            // the same index, so both lists must stay in the same order.
            for (size_t i = 0; i < writes.size(); ++i) {
                const QString message = message_of(writes[i]);
                if (!message.startsWith(QStringLiteral("Die Datenbank ist schreibgeschützt\n(Original: "))) {
                    qWarning("%s: %s", qPrintable(expected[qsizetype(i)]), qPrintable(message));
                    ++failed;
                }
            }
            return failed == 0 ? 0 : 2;
        });
        QCOMPARE(result, 0);
    }

    void metadata_tables_are_declared()
    {
        DatabaseManager db;
        db.create(_path);
        // PK1 and PK2 on __vantora_column_meta show its primary key spans table_name and
        // column_name together.
        QCOMPARE(column_declarations(db, QStringLiteral("__vantora_queries")),
                 (QStringList{"id INTEGER PK1", "name TEXT NOT NULL", "sql TEXT NOT NULL", "qbe_state TEXT",
                              "created TEXT"}));
        QCOMPARE(column_declarations(db, QStringLiteral("__vantora_import_specs")),
                 (QStringList{"id INTEGER PK1", "name TEXT NOT NULL", "spec TEXT NOT NULL", "created TEXT"}));
        QCOMPARE(column_declarations(db, QStringLiteral("__vantora_column_meta")),
                 (QStringList{"table_name TEXT NOT NULL PK1", "column_name TEXT NOT NULL PK2", "display_round INTEGER",
                              "display_symbol TEXT", "fk_label_cols TEXT"}));
    }

    void older_metadata_tables_are_migrated()
    {
        {
            sqlite3* raw = nullptr;
            QCOMPARE(sqlite3_open(_path.toUtf8().constData(), &raw), SQLITE_OK);
            SqlRunner::exec(raw, QStringLiteral("CREATE TABLE __vantora_queries (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                                "name TEXT NOT NULL UNIQUE, sql TEXT NOT NULL, created TEXT)"));
            SqlRunner::exec(raw, QStringLiteral("CREATE TABLE __vantora_column_meta (table_name TEXT NOT NULL, "
                                                "column_name TEXT NOT NULL, display_round INTEGER, display_symbol TEXT, "
                                                "PRIMARY KEY (table_name, column_name))"));
            // Closed before DatabaseManager opens the file, so the two connections do not overlap.
            sqlite3_close(raw);
        }
        DatabaseManager db;
        db.open(_path);
        QVERIFY(column_declarations(db, QStringLiteral("__vantora_queries")).contains(QStringLiteral("qbe_state TEXT")));
        QVERIFY(column_declarations(db, QStringLiteral("__vantora_column_meta"))
                    .contains(QStringLiteral("fk_label_cols TEXT")));
        QVERIFY(db.table_exists(QStringLiteral("__vantora_import_specs")));
    }

    void saving_a_query_again_replaces_it()
    {
        DatabaseManager db;
        create(db);
        db.metadata().save_query(QStringLiteral("Teuer"), QStringLiteral("SELECT id FROM t WHERE wert > 2"));
        // Kept so the later check can show that saving under the same name replaces the row with a
        // new one (a new id) instead of keeping the first.
        const qint64 first_id = db.metadata().get_saved_queries().at(0).id;
        db.metadata().save_query(QStringLiteral("Teuer"), QStringLiteral("SELECT id FROM t WHERE wert > 3"),
                                 QStringLiteral("{\"v\": 1}"));

        const std::vector<SavedQuery> queries = db.metadata().get_saved_queries();
        QCOMPARE(queries.size(), size_t(1));
        QCOMPARE(queries[0].sql, QStringLiteral("SELECT id FROM t WHERE wert > 3"));
        QCOMPARE(queries[0].qbe_state, std::optional<QString>(QStringLiteral("{\"v\": 1}")));
        QVERIFY(queries[0].id != first_id);
        // The created stamp must have the form "YYYY-MM-DD hh:mm:ss" with nothing around it.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(queries[0].created)
                    .hasMatch());
        // Read by the query's own name; only 3.5 is above 3, hence one row.
        QCOMPARE(db.fetch_all(QStringLiteral("SELECT * FROM \"Teuer\"")).size(), size_t(1));
        QVERIFY(!db.in_transaction());
    }

    void saved_queries_are_listed_by_name()
    {
        DatabaseManager db;
        create(db);
        // Saved in the order beta, Alpha, gamma, but listed in name order.
        for (const char* name : {"beta", "Alpha", "gamma"})
            db.metadata().save_query(QString::fromUtf8(name), QStringLiteral("SELECT 1"));
        QStringList names;
        for (const SavedQuery& q : db.metadata().get_saved_queries()) {
            names << q.name;
            // A save that passes no qbe_state stores none.
            QVERIFY(!q.qbe_state.has_value());
        }
        QCOMPARE(names, (QStringList{"Alpha", "beta", "gamma"}));
    }

    void query_without_view_data()
    {
        // Each text is one that cannot back a view: a write, a statement with a parameter, a
        // syntax error, and two statements.
        QTest::addColumn<QString>("sql");
        QTest::newRow("update") << "UPDATE t SET wert = 0";
        QTest::newRow("parameter") << "SELECT * FROM t WHERE id = :id";
        QTest::newRow("syntax error") << "SELECT * FROM t WHERE";
        QTest::newRow("two statements") << "SELECT 1; SELECT 2;";
    }
    // Saving such text over a query that had a view keeps the new text, removes the old view, and
    // leaves the three rows of t in place.
    void query_without_view()
    {
        QFETCH(QString, sql);
        DatabaseManager db;
        create(db);
        db.metadata().save_query(QStringLiteral("q"), QStringLiteral("SELECT * FROM t"));
        QVERIFY(view_exists(db, QStringLiteral("__view_q")));
        db.metadata().save_query(QStringLiteral("q"), sql);
        QCOMPARE(db.metadata().get_saved_queries().at(0).sql, sql);
        QVERIFY(!view_exists(db, QStringLiteral("__view_q")));
        QCOMPARE(db.fetch_one(QStringLiteral("SELECT count(*) FROM t"))->values()[0], SqlValue(3));
    }

    void deleting_a_query_drops_its_view()
    {
        DatabaseManager db;
        create(db);
        db.metadata().save_query(QStringLiteral("q"), QStringLiteral("SELECT * FROM t"));
        // "ohne" holds a DELETE, so it gets no view; deleting it must still work.
        db.metadata().save_query(QStringLiteral("ohne"), QStringLiteral("DELETE FROM t"));
        db.metadata().delete_query(QStringLiteral("q"));
        db.metadata().delete_query(QStringLiteral("ohne"));
        // A name that was never saved is deleted without an error.
        db.metadata().delete_query(QStringLiteral("gibt es nicht"));
        QVERIFY(db.metadata().get_saved_queries().empty());
        // Neither query left a view behind.
        QVERIFY(db.get_query_views().isEmpty());
        QVERIFY(!db.in_transaction());
    }

    void a_saved_query_may_not_take_a_table_or_view_name_data()
    {
        // "T" meets table t and "liste" meets view Liste, so a clash is found whatever the letter
        // case; label is the wording the message uses for the kind of object.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::newRow("table") << "T" << "eine Tabelle";
        QTest::newRow("view") << "liste" << "eine Ansicht";
    }
    void a_saved_query_may_not_take_a_table_or_view_name()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        DatabaseManager db;
        create(db);
        db.execute(QStringLiteral("CREATE VIEW Liste AS SELECT 1"));
        QCOMPARE(message_of([&] { db.metadata().save_query(name, QStringLiteral("SELECT 2")); }),
                 QStringLiteral("Der Name „%1“ ist bereits vergeben: Es existiert bereits %2 mit diesem Namen.\n"
                                "Bitte einen anderen Namen wählen.")
                     .arg(name, label));
        QVERIFY(db.metadata().get_saved_queries().empty());
    }

    void adopted_query_can_be_saved_again()
    {
        // Adopting leaves the view beside the query of its name; saving that query again
        // brings no new clash and must not be refused. A new query still may not take it.
        DatabaseManager db;
        create(db);
        db.execute(QStringLiteral("CREATE VIEW Liste AS SELECT id FROM t"));
        // Adopting keeps the view Liste and adds a saved query of that name with its own
        // __view_Liste.
        db.metadata().adopt_view(QStringLiteral("Liste"));
        db.metadata().save_query(QStringLiteral("Liste"), QStringLiteral("SELECT id FROM t WHERE id > 1"));
        const std::vector<SavedQuery> queries = db.metadata().get_saved_queries();
        QCOMPARE(queries.size(), size_t(1));
        QCOMPARE(queries[0].sql, QStringLiteral("SELECT id FROM t WHERE id > 1"));
        // Two rows because the new text keeps only the ids above 1.
        QCOMPARE(db.fetch_all(QStringLiteral("SELECT * FROM \"__view_Liste\"")).size(), size_t(2));
        // A new query "liste" differs only in case from view Liste and is refused.
        QVERIFY(message_of([&] { db.metadata().save_query(QStringLiteral("liste"), QStringLiteral("SELECT 1")); })
                    .contains(QStringLiteral("eine Ansicht")));
    }

    // SQLite reads names that differ only in ASCII letter case as one: two such queries
    // would share one view.
    void query_names_are_one_name_in_any_letter_case()
    {
        DatabaseManager db;
        create(db);
        db.metadata().save_query(QStringLiteral("Gross"), QStringLiteral("SELECT id FROM t WHERE wert > 2"));
        QCOMPARE(message_of([&] { db.metadata().save_query(QStringLiteral("gross"), QStringLiteral("SELECT 1")); }),
                 QStringLiteral("Der Name „gross“ ist bereits vergeben: Es existiert bereits eine gespeicherte "
                                "Abfrage mit diesem Namen.\nBitte einen anderen Namen wählen."));
        QCOMPARE(db.metadata().get_saved_queries().size(), size_t(1));
        // The first query still reads the two rows above 2 (2.5 and 3.5).
        QCOMPARE(db.fetch_all(QStringLiteral("SELECT * FROM \"Gross\"")).size(), size_t(2));

        // A rename in other letter case keeps the query and its view.
        db.metadata().rename_query(QStringLiteral("Gross"), QStringLiteral("GROSS"));
        const std::vector<SavedQuery> queries = db.metadata().get_saved_queries();
        QCOMPARE(queries.size(), size_t(1));
        QCOMPARE(queries[0].name, QStringLiteral("GROSS"));
        QCOMPARE(db.fetch_all(QStringLiteral("SELECT * FROM \"GROSS\"")).size(), size_t(2));
        QVERIFY(view_exists(db, QStringLiteral("__view_GROSS")));

        // A rename to a really new name moves the view: __view_Neu appears and __view_GROSS goes.
        db.metadata().rename_query(QStringLiteral("GROSS"), QStringLiteral("Neu"));
        QVERIFY(view_exists(db, QStringLiteral("__view_Neu")));
        QVERIFY(!view_exists(db, QStringLiteral("__view_GROSS")));
        // The target name must also be free of tables, again regardless of case ("T" against t).
        QCOMPARE(message_of([&] { db.metadata().rename_query(QStringLiteral("Neu"), QStringLiteral("T")); }),
                 QStringLiteral("Der Name „T“ ist bereits vergeben: Es existiert bereits eine Tabelle mit diesem "
                                "Namen.\nBitte einen anderen Namen wählen."));
        // Renaming a query that does not exist reports it as not found.
        QCOMPARE(message_of([&] { db.metadata().rename_query(QStringLiteral("Fehlt"), QStringLiteral("X")); }),
                 QStringLiteral("Abfrage «Fehlt» nicht gefunden."));
    }

    // A query whose view would read itself could never be read; it is refused, and what
    // was stored under the name stays readable.
    void a_query_that_reads_itself_is_refused_data()
    {
        QTest::addColumn<QString>("setup");  // run before; "" for none
        QTest::addColumn<QString>("sql");
        // The ways a query can read itself: directly by quoted name, as a joined "Q" whose name
        // also qualifies a column, through saved query P that reads Q, and through plain view V
        // that reads Q's view.
        QTest::newRow("quoted name") << "" << "SELECT wert FROM \"Q\"";
        QTest::newRow("dotted name") << "" << "SELECT q.wert FROM t AS x JOIN \"Q\" ON 1";
        QTest::newRow("through another query") << "P" << "SELECT wert FROM \"P\"";
        QTest::newRow("through a view") << "CREATE VIEW V AS SELECT * FROM \"__view_Q\"" << "SELECT wert FROM V";
    }
    void a_query_that_reads_itself_is_refused()
    {
        QFETCH(QString, setup);
        QFETCH(QString, sql);
        DatabaseManager db;
        create(db);
        // Q is first stored with a qbe_state, so the check below can show that both its text and
        // its state survived the refused save.
        db.metadata().save_query(QStringLiteral("Q"), QStringLiteral("SELECT wert FROM t WHERE wert > 2"),
                                 QStringLiteral("{}"));
        if (setup == QLatin1String("P"))
            db.metadata().save_query(QStringLiteral("P"), QStringLiteral("SELECT wert FROM \"Q\""));
        else if (!setup.isEmpty())
            db.execute(setup);

        try {
            db.metadata().save_query(QStringLiteral("Q"), sql);
            // Reached only if the save did not throw.
            QFAIL("saved");
        } catch (const QueryReadsItselfError& e) {
            QCOMPARE(e.message(), QStringLiteral("Die Abfrage „Q“ liest aus sich selbst (direkt oder über eine andere "
                                                 "gespeicherte Abfrage oder Ansicht) und kann so nicht gespeichert "
                                                 "werden.\nDie gespeicherte Fassung bleibt unverändert."));
        }
        QVERIFY(!db.in_transaction());
        for (const SavedQuery& q : db.metadata().get_saved_queries()) {
            if (q.name == QLatin1String("Q")) {
                QCOMPARE(q.sql, QStringLiteral("SELECT wert FROM t WHERE wert > 2"));
                QCOMPARE(q.qbe_state, std::optional<QString>(QStringLiteral("{}")));
            }
        }
        // Q's view is still the old one, returning the two rows above 2.
        QCOMPARE(db.fetch_all(QStringLiteral("SELECT * FROM \"Q\"")).size(), size_t(2));
        // P reads Q, so it must still work after Q's refused save.
        if (setup == QLatin1String("P"))
            QCOMPARE(db.fetch_all(QStringLiteral("SELECT * FROM \"P\"")).size(), size_t(2));

        // A new query that reads itself is refused as well; a rename that would close a
        // circle keeps the old name.
        QVERIFY_THROWS_EXCEPTION(QueryReadsItselfError,
                                 db.metadata().save_query(QStringLiteral("Neu"), QStringLiteral("SELECT * FROM \"Neu\"")));
        // A refused new query leaves no view behind.
        QVERIFY(db.get_query_views().indexOf(QStringLiteral("__view_Neu")) < 0);
        db.metadata().save_query(QStringLiteral("R"), QStringLiteral("SELECT * FROM \"S\""));
        // R reads "S", so renaming R to S would make it read itself; the rename is refused and R's
        // view keeps its old name.
        QVERIFY_THROWS_EXCEPTION(QueryReadsItselfError,
                                 db.metadata().rename_query(QStringLiteral("R"), QStringLiteral("S")));
        QVERIFY(view_exists(db, QStringLiteral("__view_R")));
    }

    void metadata_writes_refuse_a_pending_transaction_data()
    {
        QTest::addColumn<QString>("write");
        // Every metadata write that must not start while a caller's transaction is open, one data
        // row each.
        for (const char* w : {"save_query", "delete_query", "rename_query", "save_import_spec", "delete_import_spec",
                              "save_column_display_formats", "create_table_from_select", "drop_view", "rename_view",
                              "adopt_view"})
            QTest::newRow(w) << QString::fromLatin1(w);
    }
    void metadata_writes_refuse_a_pending_transaction()
    {
        QFETCH(QString, write);
        DatabaseManager db;
        create(db);
        db.execute(QStringLiteral("CREATE VIEW v AS SELECT 1 AS a"));
        db.metadata().save_query(QStringLiteral("q"), QStringLiteral("SELECT 1"));
        db.metadata().save_import_spec(QStringLiteral("s"), QStringLiteral("{}"));
        // The uncommitted insert leaves a transaction open, as checked next.
        db.execute(QStringLiteral("INSERT INTO t (wert) VALUES (9)"));
        QVERIFY(db.in_transaction());
        const QString message = message_of([&] {
            if (write == "save_query") db.metadata().save_query(QStringLiteral("neu"), QStringLiteral("SELECT 2"));
            if (write == "delete_query") db.metadata().delete_query(QStringLiteral("q"));
            if (write == "rename_query") db.metadata().rename_query(QStringLiteral("q"), QStringLiteral("r"));
            if (write == "save_import_spec") db.metadata().save_import_spec(QStringLiteral("s2"), QStringLiteral("{}"));
            if (write == "delete_import_spec") db.metadata().delete_import_spec(QStringLiteral("s"));
            if (write == "save_column_display_formats")
                db.metadata().save_column_display_formats(QStringLiteral("t"), {{QStringLiteral("wert"), {2, {}, {}}}});
            if (write == "create_table_from_select")
                db.metadata().create_table_from_select(QStringLiteral("kopie"), QStringLiteral("SELECT * FROM t"));
            if (write == "drop_view") db.metadata().drop_view(QStringLiteral("v"));
            if (write == "rename_view") db.metadata().rename_view(QStringLiteral("v"), QStringLiteral("w"));
            if (write == "adopt_view") db.metadata().adopt_view(QStringLiteral("v"));
        });
        // Matched by prefix only; the message may go on after this opening.
        QVERIFY2(message.startsWith(QStringLiteral("Es ist noch eine Transaktion offen")), qPrintable(message));
        // The caller's work is still the caller's: nothing was committed along with it.
        QVERIFY(db.in_transaction());
        db.rollback();
        // After the rollback nothing from either side remains: t has three rows again, one query
        // and one spec, view v, no display formats and no table kopie.
        QCOMPARE(db.fetch_one(QStringLiteral("SELECT count(*) FROM t"))->values()[0], SqlValue(3));
        QCOMPARE(db.metadata().get_saved_queries().size(), size_t(1));
        QCOMPARE(db.metadata().get_import_specs().size(), size_t(1));
        QVERIFY(view_exists(db, QStringLiteral("v")));
        QVERIFY(db.metadata().get_column_display_formats(QStringLiteral("t")).empty());
        QVERIFY(!db.table_exists(QStringLiteral("kopie")));
    }

    // Unlike the writes refused above, create_view_from_select joins the caller's open
    // transaction, so the rollback removes the new view together with the insert.
    void view_from_select_joins_a_pending_transaction()
    {
        DatabaseManager db;
        create(db);
        db.execute(QStringLiteral("INSERT INTO t (wert) VALUES (9)"));
        db.metadata().create_view_from_select(QStringLiteral("v"), QStringLiteral("SELECT id FROM t"));
        QVERIFY(db.in_transaction());
        QVERIFY(view_exists(db, QStringLiteral("v")));
        db.rollback();
        QVERIFY(!view_exists(db, QStringLiteral("v")));
        QCOMPARE(db.fetch_one(QStringLiteral("SELECT count(*) FROM t"))->values()[0], SqlValue(3));
    }

    void open_rebuilds_missing_views()
    {
        {
            DatabaseManager db;
            create(db);
            db.metadata().save_query(QStringLiteral("q"), QStringLiteral("SELECT wert FROM t"));
            db.metadata().save_query(QStringLiteral("leer"), QStringLiteral("SELECT 1"));
            // Both views are removed behind the metadata's back through the raw connection, and
            // the stored text of "leer" becomes two statements.
            SqlRunner::exec(db.raw_connection(), QStringLiteral("DROP VIEW \"__view_q\""));
            SqlRunner::exec(db.raw_connection(), QStringLiteral("DROP VIEW \"__view_leer\""));
            SqlRunner::exec(db.raw_connection(), QStringLiteral("UPDATE __vantora_queries SET sql = 'SELECT 1; DROP "
                                                                "TABLE t' WHERE name = 'leer'"));
            db.commit();
        }
        DatabaseManager db;
        db.open(_path);
        // Reopening rebuilt __view_q from the stored text, so all three rows of t come back.
        QCOMPARE(db.fetch_all(QStringLiteral("SELECT * FROM \"q\"")).size(), size_t(3));
        // A stored text of two statements gets no view and runs nothing.
        QVERIFY(!view_exists(db, QStringLiteral("__view_leer")));
        QVERIFY(db.table_exists(QStringLiteral("t")));
    }

    void stored_view_text_runs_as_one_statement()
    {
        {
            DatabaseManager db;
            create(db);
            db.execute(QStringLiteral("CREATE VIEW v AS SELECT id FROM t"));
        }
        // writable_schema allows editing sqlite_master directly, so the stored text of view v ends
        // with a second statement.
        test_db::run_as_another_program(_path, {QStringLiteral("PRAGMA writable_schema = ON"),
                                                QStringLiteral("UPDATE sqlite_master SET sql = 'CREATE VIEW v AS SELECT "
                                                               "id FROM t; DROP TABLE t' WHERE name = 'v'"),
                                                QStringLiteral("PRAGMA writable_schema = OFF")});
        DatabaseManager db;
        db.open(_path);
        // Only checks that the rename came back with some error.
        QVERIFY(message_of([&] { db.metadata().rename_view(QStringLiteral("v"), QStringLiteral("w")); })
                    != QStringLiteral("<no error>"));
        db.metadata().adopt_view(QStringLiteral("v"));
        // Adopting the tampered view created no view for a saved query, the rename made no view w,
        // and the DROP TABLE in the stored text never ran.
        QVERIFY(!view_exists(db, QStringLiteral("__view_v")));
        QVERIFY(!view_exists(db, QStringLiteral("w")));
        QVERIFY(db.table_exists(QStringLiteral("t")));
        QVERIFY(!db.in_transaction());
    }

    void display_formats_round_trip()
    {
        DatabaseManager db;
        create(db);
        // The four entries test trimming and shortening of the symbol: "  EURO  " is trimmed and
        // cut to "EUR", and the four fruit emoji are cut to three even though each one takes two
        // UTF-16 units. "nichts" has no round, a blank symbol and no label, so nothing is stored
        // for it.
        ColumnDisplayFormats formats = {
            {QStringLiteral("z"), {2, QStringLiteral("  EURO  "), QString()}},
            {QStringLiteral("a"), {std::nullopt, QString(), QStringLiteral("name,ort")}},
            {QStringLiteral("nichts"), {std::nullopt, QStringLiteral("   "), QString()}},
            {QStringLiteral("m"), {0, QStringLiteral("🍎🍏🍐🍑"), QString()}},
        };
        db.metadata().save_column_display_formats(QStringLiteral("t"), formats);
        QVERIFY(!db.in_transaction());

        const ColumnDisplayFormats stored = db.metadata().get_column_display_formats(QStringLiteral("t"));
        // Three entries, since "nichts" was dropped; the others keep the order they were given in
        // (z, a, m), not sorted by name.
        QCOMPARE(stored.size(), size_t(3));
        QCOMPARE(stored[0].first, QStringLiteral("z"));
        QCOMPARE(stored[0].second.display_round, std::optional<int>(2));
        QCOMPARE(stored[0].second.display_symbol, QStringLiteral("EUR"));
        QCOMPARE(stored[1].first, QStringLiteral("a"));
        QCOMPARE(stored[1].second.display_round, std::optional<int>());
        QCOMPARE(stored[1].second.display_symbol, QString());
        QCOMPARE(stored[1].second.fk_label_cols, QStringLiteral("name,ort"));
        QCOMPARE(stored[2].first, QStringLiteral("m"));
        QCOMPARE(stored[2].second.display_round, std::optional<int>(0));
        QCOMPARE(stored[2].second.display_symbol, QStringLiteral("🍎🍏🍐"));

        // Saving again replaces every stored setting of the table.
        db.metadata().save_column_display_formats(QStringLiteral("t"),
                                                  {{QStringLiteral("b"), {1, QString(), QString()}}});
        // The second save replaced the whole set for t, so only "b" remains.
        const ColumnDisplayFormats replaced = db.metadata().get_column_display_formats(QStringLiteral("t"));
        QCOMPARE(replaced.size(), size_t(1));
        QCOMPARE(replaced[0].first, QStringLiteral("b"));
        // A table with no saved formats gives an empty list.
        QVERIFY(db.metadata().get_column_display_formats(QStringLiteral("andere")).empty());
    }

    void failed_display_format_save_changes_nothing()
    {
        DatabaseManager db;
        create(db);
        db.metadata().save_column_display_formats(QStringLiteral("t"),
                                                  {{QStringLiteral("wert"), {2, QString(), QString()}}});
        // An index whose expression fails for one row stops the save part way (a trigger
        // would not: none fires inside the program's writes of its own tables).
        SqlRunner::exec(db.raw_connection(),
                        QStringLiteral("CREATE INDEX nein ON __vantora_column_meta "
                                       "(CASE WHEN column_name = 'kaputt' THEN abs(-9223372036854775807 - 1) END)"));
        const QString message = message_of([&] {
            db.metadata().save_column_display_formats(QStringLiteral("t"),
                                                      {{QStringLiteral("wert"), {3, QString(), QString()}},
                                                       {QStringLiteral("kaputt"), {1, QString(), QString()}}});
        });
        QVERIFY2(message.endsWith(QStringLiteral("(Original: integer overflow)")), qPrintable(message));
        QVERIFY(!db.in_transaction());
        const ColumnDisplayFormats stored = db.metadata().get_column_display_formats(QStringLiteral("t"));
        QCOMPARE(stored.size(), size_t(1));
        // 'wert' keeps round 2 rather than the 3 written before the failure, so the whole save was
        // undone.
        QCOMPARE(stored[0].second.display_round, std::optional<int>(2));
    }

    void display_formats_without_label_column()
    {
        DatabaseManager db;
        create(db);
        db.metadata().save_column_display_formats(QStringLiteral("t"), {{QStringLiteral("wert"), {2, QStringLiteral("€"), QString()}}});
        // Dropping the column gives a file from before fk_label_cols existed; reading must not
        // depend on it.
        SqlRunner::exec(db.raw_connection(), QStringLiteral("ALTER TABLE __vantora_column_meta DROP COLUMN fk_label_cols"));
        const ColumnDisplayFormats stored = db.metadata().get_column_display_formats(QStringLiteral("t"));
        QCOMPARE(stored.size(), size_t(1));
        QCOMPARE(stored[0].second.display_symbol, QStringLiteral("€"));
        // With the column missing, the label setting comes back empty while the other settings
        // still load.
        QCOMPARE(stored[0].second.fk_label_cols, QString());
    }

    void import_specs_are_stored_by_name()
    {
        DatabaseManager db;
        create(db);
        db.metadata().save_import_spec(QStringLiteral("kunden"), QStringLiteral("{\"a\": 1}"));
        db.metadata().save_import_spec(QStringLiteral("Artikel"), QStringLiteral("{\"b\": 2}"));
        // Saving "kunden" again replaces it, so two specs remain, listed by name with Artikel
        // first and kunden second holding the newer text.
        db.metadata().save_import_spec(QStringLiteral("kunden"), QStringLiteral("{\"a\": 3}"));
        std::vector<ImportSpec> specs = db.metadata().get_import_specs();
        QCOMPARE(specs.size(), size_t(2));
        QCOMPARE(specs[0].name, QStringLiteral("Artikel"));
        QCOMPARE(specs[1].spec, QStringLiteral("{\"a\": 3}"));
        db.metadata().delete_import_spec(QStringLiteral("Artikel"));
        QCOMPARE(db.metadata().get_import_specs().size(), size_t(1));
        QVERIFY(!db.in_transaction());
    }

    void view_from_select()
    {
        DatabaseManager db;
        create(db);
        // A trailing semicolon is accepted; the view holds the two ids above 1.
        db.metadata().create_view_from_select(QStringLiteral("v"), QStringLiteral("SELECT id FROM t WHERE id > 1;"));
        QCOMPARE(db.fetch_all(QStringLiteral("SELECT * FROM v")).size(), size_t(2));

        const QString message = message_of(
            [&] { db.metadata().create_view_from_select(QStringLiteral("v"), QStringLiteral("SELECT id FROM t")); });
        // Without replace, an existing name fails with SQLite's own text under the German
        // explanation, and the old view stays as it was.
        QCOMPARE(message, QStringLiteral("Der Name ist bereits vergeben (ein Objekt dieses Namens existiert schon)\n"
                                         "(Original: view \"v\" already exists)"));
        QVERIFY(!db.in_transaction());
        QCOMPARE(db.fetch_all(QStringLiteral("SELECT * FROM v")).size(), size_t(2));

        // With replace set, the view is swapped for one with all three rows.
        db.metadata().create_view_from_select(QStringLiteral("v"), QStringLiteral("SELECT id FROM t"), true);
        QCOMPARE(db.fetch_all(QStringLiteral("SELECT * FROM v")).size(), size_t(3));
        QVERIFY(!db.in_transaction());

        // replace on a table name fails and leaves the table
        QVERIFY(message_of([&] {
                    db.metadata().create_view_from_select(QStringLiteral("t"), QStringLiteral("SELECT 1"), true);
                }).contains(QStringLiteral("DROP TABLE")));
        QVERIFY(db.table_exists(QStringLiteral("t")));
        QVERIFY(!db.in_transaction());
    }

    void only_one_select_becomes_view_or_table_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        // The same three refusals apply to both a new view and a new table, each checked below.
        QTest::newRow("delete") << "DELETE FROM t"
                                << "Als Ansicht oder Tabelle kann nur eine SELECT-Abfrage gespeichert werden.";
        QTest::newRow("two") << "SELECT 1; SELECT 2;"
                             << "Als Ansicht oder Tabelle kann nur genau eine SELECT-Abfrage gespeichert werden.";
        QTest::newRow("empty") << "  " << "Die Abfrage ist leer.";
    }
    void only_one_select_becomes_view_or_table()
    {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        DatabaseManager db;
        create(db);
        QCOMPARE(message_of([&] { db.metadata().create_view_from_select(QStringLiteral("v"), sql); }), message);
        QCOMPARE(message_of([&] { db.metadata().create_table_from_select(QStringLiteral("n"), sql); }), message);
        // No refused call left a view or a table behind; t remains the only table.
        QVERIFY(db.get_user_views().isEmpty());
        QCOMPARE(db.get_tables(), QStringList{QStringLiteral("t")});
    }

    void saved_queries_build_on_each_other()
    {
        DatabaseManager db;
        create(db);
        db.metadata().save_query(QStringLiteral("Gross"), QStringLiteral("SELECT id, wert FROM t WHERE wert > 2"));
        // Groesste reads Gross by its quoted name and uses "gross" as a lower-case qualifier.
        db.metadata().save_query(QStringLiteral("Groesste"),
                                 QStringLiteral("SELECT max(gross.wert) AS m FROM \"Gross\""));
        const QString view_sql = db.fetch_one(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = ?"),
                                              {QStringLiteral("__view_Groesste")})
                                     ->values()[0]
                                     .to_text();
        // In the stored view text the saved query's name has become a read from its view
        // __view_Gross.
        QVERIFY2(view_sql.contains(QStringLiteral("FROM \"__view_Gross\"")), qPrintable(view_sql));
        // The largest wert above 2 is 3.5.
        QCOMPARE(db.fetch_one(QStringLiteral("SELECT m FROM \"Groesste\""))->values()[0], SqlValue(3.5));

        // A table made from a select can also read a saved query; it copies the two rows above 2.
        db.metadata().create_table_from_select(QStringLiteral("kopie"), QStringLiteral("SELECT * FROM \"Gross\""));
        QVERIFY(!db.in_transaction());
        QCOMPARE(db.fetch_one(QStringLiteral("SELECT count(*) FROM kopie"))->values()[0], SqlValue(2));
    }

    void a_saved_query_is_read_by_its_plain_name_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("rows");
        const QStringList query_rows = {"2.5", "3.5"};
        // Each row gives a text and the rows it must return: the query's two values, a join count,
        // and texts whose match must stay untouched.
        QTest::newRow("bare") << "SELECT Name FROM L_Schueler ORDER BY 1" << query_rows;
        QTest::newRow("bare, other letter case") << "select name from l_schueler order by 1" << query_rows;
        QTest::newRow("quoted") << "SELECT Name FROM \"L_Schueler\" ORDER BY 1" << query_rows;
        QTest::newRow("qualifier of a column") << "SELECT L_Schueler.Name FROM L_Schueler ORDER BY 1" << query_rows;
        // The query holds ids 2 and 3, both found in t, so the join counts 2.
        QTest::newRow("joined") << "SELECT count(*) FROM t JOIN L_Schueler ON L_Schueler.id = t.id" << QStringList{"2"};
        // The name inside a string literal and a comment must not be rewritten; the string comes
        // back as it was written.
        QTest::newRow("in a string and a comment") << "SELECT 'FROM L_Schueler' -- FROM L_Schueler"
                                                   << QStringList{"FROM L_Schueler"};
        // Table klasse has a column named L_Schueler holding 'x'; it must stay a column.
        QTest::newRow("a column of that name") << "SELECT L_Schueler FROM klasse" << QStringList{"x"};
        // A WITH table of the same name shadows the saved query and yields 7.
        QTest::newRow("a WITH table of that name") << "WITH L_Schueler AS (SELECT 7 AS Name) SELECT Name FROM L_Schueler"
                                                   << QStringList{"7"};
    }
    // A saved query is read like a table by its name, bare or in double quotes; a column or
    // a WITH table of that name stays what it is.
    void a_saved_query_is_read_by_its_plain_name()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, rows);
        DatabaseManager db;
        create(db);
        db.execute(QStringLiteral("CREATE TABLE klasse (L_Schueler TEXT)"));
        db.execute(QStringLiteral("INSERT INTO klasse VALUES ('x')"));
        db.commit();
        db.metadata().save_query(QStringLiteral("L_Schueler"), QStringLiteral("SELECT id, wert AS Name FROM t WHERE wert > 2"));
        QCOMPARE(test_db::rows_of(db, sql), rows);
        // A script and its dry run read it alike.
        const QString script = sql + QStringLiteral("\n;");
        const std::vector<ScriptLogEntry> log = db.run_script(script);
        const auto read = std::find_if(log.begin(), log.end(), [&](const ScriptLogEntry& e) { return e.statement == script; });
        QVERIFY(read != log.end());
        QCOMPARE(read->rows.size(), size_t(rows.size()));
        QCOMPARE(read->rows.front().front().to_text(), rows.front());
        // The dry run of the script plus a DELETE gives two entries, one per statement.
        QCOMPARE(dry_run_script(script + QStringLiteral("\nDELETE FROM t;"), db.script_snapshot()).size(), 2);
    }

    // SQLite finds a table whose name a saved query's name matches (made by the learner's own
    // SQL): the bare name stays the table's. A saved query without a view (it has a
    // parameter) fails as an unknown table, and the explanation says how saved queries are read.
    void a_plain_name_keeps_its_table()
    {
        DatabaseManager db;
        create(db);
        db.metadata().save_query(QStringLiteral("L_Schueler"), QStringLiteral("SELECT id FROM t"));
        // The new table's name differs only in case from the query's; the query's view is
        // __view_L_Schueler, so the names do not clash.
        db.execute(QStringLiteral("CREATE TABLE l_schueler (Name TEXT)"));
        db.execute(QStringLiteral("INSERT INTO l_schueler VALUES ('Tabelle')"));
        db.commit();
        QCOMPARE(test_db::rows_of(db, QStringLiteral("SELECT Name FROM L_Schueler")), QStringList{"Tabelle"});
        const std::vector<ScriptLogEntry> log = db.run_script(QStringLiteral("SELECT Name FROM L_Schueler;"));
        const auto read = std::find_if(log.begin(), log.end(), [](const ScriptLogEntry& e) { return !e.rows.empty(); });
        QVERIFY(read != log.end());
        QCOMPARE(read->rows.front().front().to_text(), QStringLiteral("Tabelle"));

        // A parameter keeps Suche without a view, so reading it by name finds no table.
        db.metadata().save_query(QStringLiteral("Suche"), QStringLiteral("SELECT id FROM t WHERE id = :id"));
        try {
            db.execute(QStringLiteral("SELECT * FROM Suche"));
            QFAIL("read a saved query without a view");
        } catch (const DatabaseError& e) {
            const ErrorExplanation explained = explain_db_error(e);
            QCOMPARE(explained.short_text, QStringLiteral("Tabelle nicht gefunden: Suche (Original: no such table)"));
            // The detail shows how a saved query is read, with a quoted name in the FROM clause.
            QVERIFY2(explained.detail.contains(QStringLiteral("FROM \"Meine Abfrage\"")), qPrintable(explained.detail));
        }
    }

    void saved_queries_follow_renames_data()
    {
        QTest::addColumn<QString>("change");  // "column" (design view save), "table" (rename command), "rebuild-name"
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("followed");
        // The comment and the line break in the text are kept, while each use of wert becomes the
        // quoted new name.
        QTest::newRow("renamed column")
            << "column" << "SELECT id, wert -- der Betrag\nFROM t WHERE wert > 2;"
            << "SELECT id, \"betrag\" -- der Betrag\nFROM t WHERE \"betrag\" > 2;";
        // The qualified column of t follows, but the other saved query's alias g and its column
        // stay as written.
        QTest::newRow("renamed column, qualified, beside another saved query")
            << "column" << "SELECT t.wert, g.id FROM t JOIN \"Basis\" AS g ON g.id = t.id"
            << "SELECT t.\"betrag\", g.id FROM t JOIN \"Basis\" AS g ON g.id = t.id";
        QTest::newRow("renamed table") << "table" << "SELECT t.id FROM t WHERE t.wert > 2"
                                       << "SELECT \"posten\".id FROM \"posten\" WHERE \"posten\".wert > 2";
        QTest::newRow("table renamed by a rebuild") << "rebuild-name" << "SELECT * FROM t"
                                                    << "SELECT * FROM \"posten\"";
    }
    // SQLite rewrites a saved query's view in a rename; the stored SQL follows it, so that
    // the query runs and saving it again keeps a working view.
    void saved_queries_follow_renames()
    {
        QFETCH(QString, change);
        QFETCH(QString, sql);
        QFETCH(QString, followed);
        DatabaseManager db;
        create(db);
        db.metadata().save_query(QStringLiteral("Basis"), QStringLiteral("SELECT id FROM t"));
        db.metadata().save_query(QStringLiteral("Gross"), sql);
        // Only the column rename keeps the table name; the other two changes move t to posten.
        const QString table = change == QLatin1String("column") ? QStringLiteral("t") : QStringLiteral("posten");
        if (change == QLatin1String("table")) {
            rename_table(db, QStringLiteral("t"), table);
        } else {
            // The rebuild takes the full column list; a rename pair gives the new name first and
            // the old second, here betrag from wert.
            std::vector<ColumnInfo> columns = SchemaReader(db).read_table(QStringLiteral("t")).columns;
            std::vector<std::pair<QString, QString>> renames;
            if (change == QLatin1String("column")) {
                columns[1].name = QStringLiteral("betrag");
                renames.emplace_back(QStringLiteral("betrag"), QStringLiteral("wert"));
            }
            SchemaReader(db).rebuild_table(QStringLiteral("t"), columns, std::nullopt,
                                           change == QLatin1String("rebuild-name") ? std::optional<QString>(table)
                                                                                   : std::nullopt,
                                           renames);
        }
        QVERIFY(!db.in_transaction());
        QString stored;
        for (const SavedQuery& q : db.metadata().get_saved_queries())
            if (q.name == QLatin1String("Gross")) stored = q.sql;
        QCOMPARE(stored, followed);
        const size_t rows = db.fetch_all(QStringLiteral("SELECT * FROM \"Gross\"")).size();
        QVERIFY(rows > 0);
        // The followed text runs and returns the same rows as the query's view.
        QCOMPARE(db.fetch_all(stored).size(), rows);
        // Saving the followed text again must still give a working view with the same rows.
        db.metadata().save_query(QStringLiteral("Gross"), stored);
        QCOMPARE(db.fetch_all(QStringLiteral("SELECT * FROM \"__view_Gross\"")).size(), rows);
    }

    void replacing_keeps_its_readers_working_data()
    {
        QTest::addColumn<bool>("saved_query");
        QTest::newRow("view replaced") << false;
        QTest::newRow("saved query replaced") << true;
    }
    // A view or saved query that others read is not replaced by one that breaks them.
    void replacing_keeps_its_readers_working()
    {
        QFETCH(bool, saved_query);
        DatabaseManager db;
        create(db);
        const QString name = QStringLiteral("Basis");
        const QString old_sql = QStringLiteral("SELECT id, wert FROM t");
        if (saved_query)
            db.metadata().save_query(name, old_sql);
        else
            db.metadata().create_view_from_select(name, old_sql);
        // A saved query is read through its quoted name, and a plain view by its bare name.
        const QString read = saved_query ? QStringLiteral("\"Basis\"") : QStringLiteral("Basis");
        db.metadata().save_query(QStringLiteral("Leser"), QStringLiteral("SELECT wert FROM ") + read);
        db.metadata().create_view_from_select(QStringLiteral("leser_v"),
                                              QStringLiteral("SELECT max(wert) AS m FROM ") + read);
        const auto replace = [&](const QString& sql) {
            if (saved_query)
                db.metadata().save_query(name, sql);
            else
                db.metadata().create_view_from_select(name, sql, true);
        };

        // The replacement drops column wert, which both readers use, so it is refused.
        const QString message = message_of([&] { replace(QStringLiteral("SELECT id FROM t")); });
        const QString what = saved_query ? QStringLiteral("Die gespeicherte Abfrage „Basis“")
                                         : QStringLiteral("Die Ansicht „Basis“");
        // The message names the replaced object and every reader, and ends with SQLite's error
        // from trying the readers.
        QVERIFY2(message.startsWith(what + QStringLiteral(" wurde nicht ersetzt: die gespeicherte Abfrage „Leser“, die "
                                                          "Ansicht „leser_v“ lesen daraus")),
                 qPrintable(message));
        QVERIFY2(message.endsWith(QStringLiteral("(Original: no such column: wert)")), qPrintable(message));
        QVERIFY(!db.in_transaction());
        // Both readers still work: leser_v gives its single max row and Leser all three rows.
        QCOMPARE(db.fetch_all(QStringLiteral("SELECT * FROM leser_v")).size(), size_t(1));
        QCOMPARE(db.fetch_all(QStringLiteral("SELECT * FROM \"Leser\"")).size(), size_t(3));
        if (saved_query) QCOMPARE(db.metadata().get_saved_queries().front().sql, old_sql);

        // A new version that keeps what the readers use is taken.
        replace(QStringLiteral("SELECT id, wert FROM t WHERE id > 1"));
        QCOMPARE(db.fetch_all(QStringLiteral("SELECT * FROM \"Leser\"")).size(), size_t(2));
    }

    void rename_view()
    {
        DatabaseManager db;
        create(db);
        // A missing view is reported with this exact message.
        QCOMPARE(message_of([&] { db.metadata().rename_view(QStringLiteral("fehlt"), QStringLiteral("x")); }),
                 QStringLiteral("ValueError: View nicht gefunden: fehlt"));

        // A name containing " as " checks that the rename does not split the stored text at that
        // word; the view keeps the two rows with id below 3.
        db.execute(QStringLiteral("CREATE VIEW \"Preise as Liste\" AS SELECT wert FROM t WHERE id < 3"));
        db.metadata().rename_view(QStringLiteral("Preise as Liste"), QStringLiteral("Preise"));
        QVERIFY(!view_exists(db, QStringLiteral("Preise as Liste")));
        QCOMPARE(db.fetch_all(QStringLiteral("SELECT wert FROM Preise")).size(), size_t(2));
        QVERIFY(!db.in_transaction());

        // A clash leaves the old view in place.
        QVERIFY(message_of([&] { db.metadata().rename_view(QStringLiteral("Preise"), QStringLiteral("t")); })
                    .contains(QStringLiteral("already exists")));
        QVERIFY(view_exists(db, QStringLiteral("Preise")));
        QVERIFY(!db.in_transaction());
    }

    void adopt_view_data()
    {
        QTest::addColumn<QString>("definition");
        QTest::addColumn<QString>("query");
        // The stored query is the text after AS in each form: across a line break, with a
        // lower-case "as" before a WITH, and with a column list, which is left out of the query
        // text.
        QTest::newRow("select") << "CREATE VIEW v AS\n  SELECT id FROM t WHERE id > 1"
                                << "SELECT id FROM t WHERE id > 1";
        QTest::newRow("with") << "CREATE VIEW v as WITH g AS (SELECT id FROM t WHERE id > 1) SELECT id FROM g"
                              << "WITH g AS (SELECT id FROM t WHERE id > 1) SELECT id FROM g";
        QTest::newRow("column list") << "CREATE VIEW v (nr) AS SELECT id FROM t WHERE id > 1"
                                     << "SELECT id FROM t WHERE id > 1";
    }
    void adopt_view()
    {
        QFETCH(QString, definition);
        QFETCH(QString, query);
        DatabaseManager db;
        create(db);
        db.execute(definition);
        db.metadata().adopt_view(QStringLiteral("v"));
        const std::vector<SavedQuery> queries = db.metadata().get_saved_queries();
        QCOMPARE(queries.size(), size_t(1));
        QCOMPARE(queries[0].name, QStringLiteral("v"));
        QCOMPARE(queries[0].sql, query);
        QVERIFY(!queries[0].qbe_state.has_value());
        QVERIFY(view_exists(db, QStringLiteral("v")));
        // The saved query's own view gives the two rows with id above 1.
        QCOMPARE(db.fetch_all(QStringLiteral("SELECT * FROM \"__view_v\"")).size(), size_t(2));

        QCOMPARE(message_of([&] { db.metadata().adopt_view(QStringLiteral("fehlt")); }),
                 QStringLiteral("View «fehlt» nicht gefunden."));
    }

    void drop_view()
    {
        DatabaseManager db;
        create(db);
        db.execute(QStringLiteral("CREATE VIEW v AS SELECT 1"));
        db.metadata().drop_view(QStringLiteral("v"));
        // Dropping a view that is already gone raises no error.
        db.metadata().drop_view(QStringLiteral("v"));
        QVERIFY(db.get_user_views().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMetadata)
#include "test_metadata.moc"
