/*
 * Tests rename_table, copy_table and drop_table on a table kunde that has two rows and a saved
 * display format. They check that the per-table format metadata follows the table, and that live
 * cursors on it are closed. They also check that the commands refuse an open transaction and
 * refuse invalid, reserved or taken names. FTS5 shadow tables must be treated as parts of their
 * virtual table, not as tables of their own.
 */
#include <QTest>
#include <functional>

#include "database/connection.h"
#include "database/table_commands.h"
#include "support/test_db.h"

using test_db::message_of;

class TestTables : public QObject {
    Q_OBJECT

    test_db::TempDatabase db;

    // Table kunde(id, name) with two rows and a display format on name.
    void make_kunde()
    {
        test_db::run_sql(*db, {QStringLiteral("CREATE TABLE kunde (id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                                              "CHECK (length(name) > 0))"),
                               QStringLiteral("INSERT INTO kunde (name) VALUES ('Anna'), ('Ben')")});
        // This format entry for column id is what format_tables later shows following a rename, or
        // gone after a drop.
        db->metadata().save_column_display_formats(QStringLiteral("kunde"), {{QStringLiteral("id"), {2, QStringLiteral("€"), {}}}});
    }
    QStringList format_tables()
    {
        QStringList out;
        // Each row of the column-format metadata table names the table the format belongs to.
        for (const Row& r : db->fetch_all(QStringLiteral("SELECT table_name FROM __vantora_column_meta")))
            out << r[0].to_text();
        return out;
    }

private slots:
    void init()
    {
        db.start(QStringLiteral("tables.db"));
        make_kunde();
    }
    void cleanup() { db.clear(); }

    void rename_data()
    {
        QTest::addColumn<QString>("new_name");
        QTest::newRow("other name") << "client";
        // A rename that only changes letter case must succeed, even though SQLite treats the old
        // and new names as equal.
        QTest::newRow("letter case only") << "Kunde";
    }
    void rename()
    {
        QFETCH(QString, new_name);
        // This open cursor must be closed by the manager when its table is renamed.
        Cursor live = db->execute(QStringLiteral("SELECT * FROM kunde"));
        rename_table(*db, QStringLiteral("kunde"), new_name);
        QVERIFY(live.closed_by_manager());
        QCOMPARE(db->get_tables(), QStringList{new_name});
        QCOMPARE(db->fetch_all_internal(QStringLiteral("SELECT * FROM ") + quote_identifier(new_name)).size(), size_t(2));
        QCOMPARE(format_tables(), QStringList{new_name});
        QVERIFY(!db->in_transaction());
    }

    void rename_refusals_data()
    {
        QTest::addColumn<QString>("new_name");
        QTest::addColumn<QString>("message");
        // "neue Kunden" fails because of its space. A name starting with sqlite_ is reserved.
        QTest::newRow("invalid") << "neue Kunden" << "ValueError: Der Tabellenname enthält ungültige Zeichen.";
        QTest::newRow("reserved") << "sqlite_x" << QString(QStringLiteral("ValueError: ") + RESERVED_NAME_MESSAGE);
        // ORT clashes with the table ort, and bericht with the saved query Bericht, so the clash
        // check ignores case. The message repeats the name as typed.
        QTest::newRow("taken") << "ORT"
                               << "Der Name „ORT“ ist bereits vergeben: Es existiert bereits eine Tabelle mit diesem "
                                  "Namen.\nBitte einen anderen Namen wählen.";
        QTest::newRow("saved query") << "bericht"
                                     << "Der Name „bericht“ ist bereits vergeben: Es existiert bereits eine "
                                        "gespeicherte Abfrage mit diesem Namen.\nBitte einen anderen Namen wählen.";
    }
    void rename_refusals()
    {
        QFETCH(QString, new_name);
        QFETCH(QString, message);
        test_db::run_sql(*db, {QStringLiteral("CREATE TABLE ort (x)")});
        db->metadata().save_query(QStringLiteral("Bericht"), QStringLiteral("SELECT 1"));
        QCOMPARE(message_of([&] { rename_table(*db, QStringLiteral("kunde"), new_name); }), message);
        // After each refusal, kunde still exists under its old name.
        QVERIFY(db->table_exists(QStringLiteral("kunde")));
    }

    void commands_refuse_a_pending_transaction()
    {
        // The plain execute leaves this insert uncommitted. Each command must refuse rather than
        // commit or discard it, so the transaction is still open afterwards.
        db->execute(QStringLiteral("INSERT INTO kunde (name) VALUES ('Cleo')"));
        for (const auto& command : std::vector<std::function<void()>>{
                 [&] { rename_table(*db, QStringLiteral("kunde"), QStringLiteral("k2")); },
                 [&] { copy_table(*db, QStringLiteral("kunde"), QStringLiteral("k3")); },
                 [&] { drop_table(*db, QStringLiteral("kunde")); }})
            QVERIFY(message_of(command).startsWith(QStringLiteral("Es ist noch eine Transaktion offen")));
        QVERIFY(db->in_transaction());
        db->rollback();
        // Rolling back removes the pending row, and kunde remains the only table.
        QCOMPARE(db->get_tables(), QStringList{QStringLiteral("kunde")});
    }

    void copy_keeps_rows_and_rules()
    {
        copy_table(*db, QStringLiteral("kunde"), QStringLiteral("kunde_1"));
        QCOMPARE(db->fetch_all(QStringLiteral("SELECT name FROM kunde_1 ORDER BY id")).size(), size_t(2));
        // The copy must reject an empty name, which shows the CHECK constraint came along with the
        // table.
        QVERIFY(!message_of([&] { db->execute(QStringLiteral("INSERT INTO kunde_1 (name) VALUES ('')")); })
                     .contains(QStringLiteral("<no error>")));
        db->rollback();
        // Only kunde has a format entry: the copy gains none of its own.
        QCOMPARE(format_tables(), QStringList{QStringLiteral("kunde")});
        // Copying a table that does not exist fails with a not-found message.
        QVERIFY(message_of([&] { copy_table(*db, QStringLiteral("fehlt"), QStringLiteral("x")); })
                    .startsWith(QStringLiteral("Tabelle nicht gefunden")));
    }

    // An FTS5 table keeps its data in shadow tables (texte_data, texte_config, …): they are
    // neither listed nor touched by the table commands; the virtual table itself is.
    void shadow_tables_are_no_tables_of_their_own()
    {
        test_db::run_sql(*db, {QStringLiteral("CREATE VIRTUAL TABLE texte USING fts5(inhalt)"),
                               QStringLiteral("INSERT INTO texte VALUES ('Hallo Welt')")});
        QCOMPARE(db->get_tables(), (QStringList{QStringLiteral("kunde"), QStringLiteral("texte")}));
        QVERIFY(db->is_shadow_table(QStringLiteral("texte_data")));
        QVERIFY(!db->is_shadow_table(QStringLiteral("texte")));
        for (const auto& command : std::vector<std::function<void()>>{
                 [&] { rename_table(*db, QStringLiteral("texte_data"), QStringLiteral("x")); },
                 [&] { copy_table(*db, QStringLiteral("texte_config"), QStringLiteral("y")); },
                 [&] { drop_table(*db, QStringLiteral("texte_idx")); }})
            QVERIFY(message_of(command).contains(QStringLiteral("gehört zu einer virtuellen Tabelle")));
        // The full-text search still finds the row after the refused commands, so the shadow
        // tables were left intact.
        QCOMPARE(db->fetch_one(QStringLiteral("SELECT count(*) FROM texte WHERE texte MATCH 'welt'"))->values()[0],
                 SqlValue(1));
        // Dropping the virtual table itself is allowed, and afterwards only kunde remains.
        drop_table(*db, QStringLiteral("texte"));
        QCOMPARE(db->get_tables(), QStringList{QStringLiteral("kunde")});
    }

    // Today's fault: with a read statement active, DROP TABLE failed with "database
    // table is locked".
    void drop_with_a_live_cursor()
    {
        // The cursor has fetched one row and is still active when the table is dropped.
        Cursor live = db->execute(QStringLiteral("SELECT * FROM kunde"));
        QVERIFY(live.fetchone().has_value());
        drop_table(*db, QStringLiteral("kunde"));
        QVERIFY(db->get_tables().isEmpty());
        QVERIFY(format_tables().isEmpty());
        // Reading from it afterwards reports that the result is no longer available, which shows
        // the drop closed it.
        QVERIFY(message_of([&] { live.fetchone(); }).startsWith(QStringLiteral("Das Ergebnis ist nicht mehr verfügbar")));
    }
};

QTEST_GUILESS_MAIN(TestTables)
#include "test_tables.moc"
