/*
 * Checks the sample-database factory: the SAMPLE_DBS list and its lookup, the soundness, column
 * layouts and data facts of every generated database, and how creation behaves on replaced files,
 * unknown keys, failing scripts and unwritable paths. The helpers in the anonymous namespace turn
 * a DatabaseManager's catalog or contents into plain strings, so each check is one QCOMPARE
 * against literal text. Every test writes into the one QTemporaryDir owned by the test object,
 * either through make() or by calling create_sample_db directly, and then opens the result with
 * its own DatabaseManager.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "database/connection.h"
#include "database/errors.h"
#include "database/sql_utils.h"
#include "samples/factory.h"

namespace {

// Text of a single-value query.
QString scalar(DatabaseManager& db, const QString& sql)
{
    // fetch_one gives an empty optional when the query yields no row; the placeholder text turns
    // that into a readable mismatch instead of a dereference of nothing.
    const std::optional<Row> row = db.fetch_one(sql);
    return row ? value_text((*row)[0]) : QStringLiteral("<no row>");
}

// User tables in creation order (metadata tables and SQLite's own left out).
QStringList user_tables(DatabaseManager& db)
{
    // sqlite_master lists one row per table, and rowid order follows the order the tables were
    // created in, which is the order the expected lists use.
    QStringList names;
    for (const Row& r : db.fetch_all(QStringLiteral(
             "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid"))) {
        const QString name = r[0].to_text();
        // The sqlite_ prefix drops SQLite's own tables such as sqlite_sequence, which every sample
        // has because its keys use AUTOINCREMENT.
        if (!name.startsWith(QLatin1String("sqlite_")) && !is_internal_object(name))
            names << name;
    }
    return names;
}

// "name type [NN] [PK] [=default] [->Table.col]" per column.
QStringList column_descriptors(DatabaseManager& db, const QString& table)
{
    // Maps a child column to "Parent.column"; if a column had several foreign keys, the last one
    // listed would overwrite the others.
    QMap<QString, QString> fks;
    for (const Row& r : db.fetch_all(QStringLiteral("PRAGMA foreign_key_list(%1)").arg(quote_identifier(table))))
        fks[r["from"].to_text()] = r["table"].to_text() + "." + r["to"].to_text();
    QStringList out;
    for (const Row& r : db.fetch_all(QStringLiteral("PRAGMA table_info(%1)").arg(quote_identifier(table)))) {
        // Example: Produkt.Lagerbestand, declared NOT NULL with default 0, becomes "Lagerbestand
        // INTEGER NN =0"; dflt_value holds the default as written in SQL, so text defaults keep
        // their quotes, as in ="'Ja'" becoming "='Ja'".
        QString d = r["name"].to_text() + " " + r["type"].to_text();
        if (r["notnull"].to_int())
            d += " NN";
        // pk is the column's position in the primary key and 0 for other columns, so any nonzero
        // value marks a key column.
        if (r["pk"].to_int())
            d += " PK";
        if (!r["dflt_value"].is_null())
            d += " =" + r["dflt_value"].to_text();
        if (fks.contains(r["name"].to_text()))
            d += " ->" + fks[r["name"].to_text()];
        out << d;
    }
    return out;
}

// All rows of all user tables as text, for comparing two databases.
QString table_dump(DatabaseManager& db)
{
    QString dump;
    for (const QString& t : user_tables(db)) {
        dump += t + "\n";
        // ORDER BY 1 sorts on the first column, the key, so two files compare equal even if their
        // rows were stored in a different order.
        for (const Row& r : db.fetch_all("SELECT * FROM " + quote_identifier(t) + " ORDER BY 1")) {
            QStringList cells;
            for (const SqlValue& v : r.values())
                cells << QString::number(int(v.type())) + ":" + value_text(v);
            dump += cells.join('|') + "\n";
        }
    }
    return dump;
}

}  // namespace

class TestSamples : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so every slot writes into the same folder and files of one
    // slot can outlast it.
    QTemporaryDir _dir;

    // Without a name the file is named after the key, so later calls for the same key reuse the
    // path and rely on create_sample_db replacing the file; an explicit name lets two copies of
    // one sample exist side by side.
    QString make(const QString& key, const QString& name = QString())
    {
        const QString path = _dir.filePath(name.isEmpty() ? "kalvento_" + key + ".db" : name);
        create_sample_db(key, path);
        return path;
    }

private slots:
    void list_is_in_start_page_order()
    {
        QStringList keys;
        for (const SampleDbInfo& s : SAMPLE_DBS) {
            keys << s.key;
            QVERIFY(!s.name.isEmpty());
            QVERIFY(s.create_fn);
            // Every sample script must begin by switching foreign keys on.
            QVERIFY(sample_db_script(s.key).startsWith("PRAGMA foreign_keys = ON;"));
        }
        QCOMPARE(keys, QStringList({"schule", "bibliothek", "onlineshop"}));
        QCOMPARE(find_sample_db("bibliothek")->name, QStringLiteral("Stadtbibliothek"));
        // Four line breaks, so the description has exactly five lines.
        QCOMPARE(find_sample_db("onlineshop")->description.count('\n'), 4);
        // Lookup is by exact key, so a differently capitalised key finds nothing.
        QVERIFY(!find_sample_db("Schule"));
    }

    void each_sample_is_a_sound_database_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("tables");
        // Each row gives a key and its tables in the order the script creates them.
        QTest::newRow("schule") << "schule" << QStringList{"Klasse", "Schüler", "Fach", "Note"};
        QTest::newRow("bibliothek") << "bibliothek" << QStringList{"Autor", "Buch", "Mitglied", "Ausleihe"};
        QTest::newRow("onlineshop") << "onlineshop"
                                    << QStringList{"Kategorie", "Produkt", "Kunde", "Bestellung", "Bestellposition"};
    }
    void each_sample_is_a_sound_database()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, tables);
        // Missing parent folders are created.
        const QString path = _dir.filePath("a/b/" + key + ".db");
        create_sample_db(key, path);
        DatabaseManager db;
        db.open(path);
        // integrity_check yields the single text "ok" when it finds no damage.
        QCOMPARE(scalar(db, "PRAGMA integrity_check"), QStringLiteral("ok"));
        // foreign_key_check yields one row per reference whose parent row is missing, so an empty
        // result means every reference resolves.
        QVERIFY(db.fetch_all("PRAGMA foreign_key_check").empty());
        QCOMPARE(user_tables(db), tables);
        // Every key column autoincrements, so SQLite keeps its sequence table.
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM sqlite_sequence"), QString::number(tables.size()));
        db.close();
    }

    void schemas_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("columns");
        // Descriptors use the format built by column_descriptors.
        QTest::newRow("Klasse") << "schule" << "Klasse"
                                << QStringList{"KlasseID INTEGER PK", "Bezeichnung TEXT NN", "Stufe INTEGER NN",
                                               "Lehrer TEXT"};
        QTest::newRow("Schüler") << "schule" << "Schüler"
                                 << QStringList{"SchülerID INTEGER PK", "Vorname TEXT NN", "Nachname TEXT NN",
                                                "Geburtsdatum TEXT", "KlasseID INTEGER ->Klasse.KlasseID"};
        QTest::newRow("Fach") << "schule" << "Fach"
                              << QStringList{"FachID INTEGER PK", "Name TEXT NN", "Kürzel TEXT NN"};
        QTest::newRow("Note") << "schule" << "Note"
                              << QStringList{"NoteID INTEGER PK", "SchülerID INTEGER NN ->Schüler.SchülerID",
                                             "FachID INTEGER NN ->Fach.FachID", "Schuljahr TEXT NN",
                                             "Note REAL NN"};
        QTest::newRow("Autor") << "bibliothek" << "Autor"
                               << QStringList{"AutorID INTEGER PK", "Vorname TEXT NN", "Nachname TEXT NN",
                                              "Land TEXT"};
        QTest::newRow("Buch") << "bibliothek" << "Buch"
                              << QStringList{"BuchID INTEGER PK", "Titel TEXT NN", "AutorID INTEGER ->Autor.AutorID",
                                             "Erscheinungsjahr INTEGER", "Genre TEXT", "ISBN TEXT"};
        QTest::newRow("Mitglied") << "bibliothek" << "Mitglied"
                                  << QStringList{"MitgliedID INTEGER PK", "Vorname TEXT NN", "Nachname TEXT NN",
                                                 "Email TEXT", "Eintrittsdatum TEXT"};
        QTest::newRow("Ausleihe") << "bibliothek" << "Ausleihe"
                                  << QStringList{"AusleiheID INTEGER PK", "BuchID INTEGER NN ->Buch.BuchID",
                                                 "MitgliedID INTEGER NN ->Mitglied.MitgliedID",
                                                 "Ausleihdatum TEXT NN", "Rückgabedatum TEXT"};
        QTest::newRow("Kategorie") << "onlineshop" << "Kategorie"
                                   << QStringList{"KategorieID INTEGER PK", "Kategoriename TEXT NN",
                                                  "Beschreibung TEXT"};
        QTest::newRow("Produkt") << "onlineshop" << "Produkt"
                                 << QStringList{"ProduktID INTEGER PK", "KategorieID INTEGER ->Kategorie.KategorieID",
                                                "Produktname TEXT NN", "Einzelpreis REAL NN",
                                                "Lagerbestand INTEGER NN =0", "Aktiv TEXT NN ='Ja'"};
        QTest::newRow("Kunde") << "onlineshop" << "Kunde"
                               << QStringList{"KundeID INTEGER PK", "Vorname TEXT NN", "Nachname TEXT NN",
                                              "Stadt TEXT", "Land TEXT NN ='DE'", "Anmeldedatum DATE",
                                              "Kundengruppe TEXT NN ='Standard'"};
        QTest::newRow("Bestellung") << "onlineshop" << "Bestellung"
                                    << QStringList{"BestellungID INTEGER PK", "KundeID INTEGER NN ->Kunde.KundeID",
                                                   "Bestelldatum DATE NN", "Status TEXT NN ='offen'",
                                                   "Versandkosten REAL NN =0.00"};
        QTest::newRow("Bestellposition")
            << "onlineshop" << "Bestellposition"
            << QStringList{"PositionID INTEGER PK", "BestellungID INTEGER NN ->Bestellung.BestellungID",
                           "ProduktID INTEGER NN ->Produkt.ProduktID", "Anzahl INTEGER NN =1",
                           "Einzelpreis REAL NN"};
    }
    void schemas()
    {
        QFETCH(QString, key);
        QFETCH(QString, table);
        QFETCH(QStringList, columns);
        DatabaseManager db;
        db.open(make(key));
        QCOMPARE(column_descriptors(db, table), columns);
        // The table name is spliced into a string literal; none of the names here contains a
        // quote.
        const QString sql = scalar(db, "SELECT sql FROM sqlite_master WHERE name = '" + table + "'");
        // On failure the CREATE statement is printed for inspection.
        QVERIFY2(sql.contains("PRIMARY KEY AUTOINCREMENT"), qPrintable(sql));
        // CHECK and UNIQUE constraints do not show up in table_info, so they are looked for in the
        // stored CREATE text instead.
        if (table == "Note")
            QVERIFY(sql.contains("CHECK(Note BETWEEN 1 AND 6)"));
        if (table == "Buch")
            QVERIFY(sql.contains("ISBN TEXT UNIQUE"));
    }

    // Facts the exercises rely on, each as a query and its expected text.
    void rows_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        // fromUtf8 is needed because the SQL and expected texts hold umlauts, as in Schüler; the
        // keys are plain ASCII.
        auto row = [](const char* name, const char* key, const char* sql, const char* expected) {
            QTest::newRow(name) << QString(key) << QString::fromUtf8(sql) << QString::fromUtf8(expected);
        };
        row("classes", "schule", "SELECT group_concat(Bezeichnung || ':' || Stufe, ',') FROM Klasse",
            "10a:10,10b:10,11a:11");
        row("teachers", "schule", "SELECT COUNT(*) FROM Klasse WHERE Lehrer LIKE 'Frau %' OR Lehrer LIKE 'Herr %'", "3");
        row("pupils per class", "schule",
            "SELECT group_concat(SchülerID || '>' || KlasseID, ',') FROM Schüler",
            "1>1,2>1,3>1,4>2,5>2,6>3,7>3,8>3");
        // date(x) = x only holds when the stored text already has the YYYY-MM-DD form, so
        // malformed dates are not counted.
        row("birth years", "schule",
            "SELECT COUNT(*) FROM Schüler WHERE substr(Geburtsdatum, 1, 4) IN ('2007', '2008') "
            "AND date(Geburtsdatum) = Geburtsdatum",
            "8");
        row("subjects", "schule", "SELECT group_concat(Name || '=' || Kürzel, ',') FROM Fach",
            "Mathematik=M,Deutsch=D,Englisch=E,Informatik=Inf,Physik=Ph");
        row("grades per subject", "schule",
            "SELECT group_concat(n, ',') FROM (SELECT COUNT(*) AS n FROM Note GROUP BY FachID ORDER BY FachID)",
            "7,6,5,3,3");
        row("three grades per pupil", "schule",
            "SELECT COUNT(*) FROM (SELECT SchülerID FROM Note GROUP BY SchülerID HAVING COUNT(*) = 3)", "8");
        // The grades must be stored as REAL whole numbers, which SQLite renders as "1.0" and
        // "5.0"; typeof rules out integer storage.
        row("grade values", "schule",
            "SELECT MIN(Note) || '-' || MAX(Note) || ' ' || COUNT(*) FROM Note "
            "WHERE typeof(Note) = 'real' AND Note = CAST(Note AS INTEGER) AND Schuljahr = '2024/25'",
            "1.0-5.0 24");

        row("authors", "bibliothek",
            "SELECT COUNT(*) || ' ' || COUNT(DISTINCT Land) || ' ' || MAX(length(Land)) FROM Autor", "5 4 2");
        row("books per author", "bibliothek",
            "SELECT group_concat(n, ',') FROM (SELECT COUNT(*) AS n FROM Buch GROUP BY AutorID ORDER BY AutorID)",
            "3,1,1,1,1");
        row("genres", "bibliothek",
            "SELECT group_concat(g, ',') FROM (SELECT Genre || COUNT(*) AS g FROM Buch GROUP BY Genre ORDER BY Genre)",
            "Drama2,Erzählung1,Krimi1,Prosa1,Roman2");
        row("years", "bibliothek", "SELECT MIN(Erscheinungsjahr) || '-' || MAX(Erscheinungsjahr) FROM Buch",
            "1781-1943");
        row("isbn", "bibliothek",
            "SELECT COUNT(DISTINCT ISBN) FROM Buch WHERE length(replace(ISBN, '-', '')) = 13 AND ISBN LIKE '%-%'",
            "7");
        row("members", "bibliothek",
            "SELECT COUNT(*) FROM Mitglied WHERE Email LIKE '%@%' AND Eintrittsdatum BETWEEN '2021-01-01' AND '2024-12-31'",
            "4");
        // SUM over a comparison counts the rows where it is true; a NULL return date makes the
        // last comparison NULL, which SUM skips, so open loans are not counted as returned on
        // time.
        row("loans", "bibliothek",
            "SELECT COUNT(*) || ' ' || SUM(Rückgabedatum IS NULL) || ' ' || "
            "SUM(Rückgabedatum = date(Ausleihdatum, '+14 days')) FROM Ausleihe WHERE Ausleihdatum LIKE '2025-%'",
            "7 3 4");
        // A correlated subquery is used so that book 7, which has no loans, still appears with 0;
        // GROUP BY over Ausleihe would omit it.
        row("loans per book", "bibliothek",
            "SELECT group_concat(n, ',') FROM (SELECT b.BuchID || ':' || (SELECT COUNT(*) FROM Ausleihe a "
            "WHERE a.BuchID = b.BuchID) AS n FROM Buch b ORDER BY b.BuchID)",
            "1:2,2:1,3:1,4:1,5:1,6:1,7:0");
        row("loans per member", "bibliothek",
            "SELECT group_concat(n, ',') FROM (SELECT COUNT(*) AS n FROM Ausleihe GROUP BY MitgliedID ORDER BY MitgliedID)",
            "2,2,2,1");

        row("categories", "onlineshop",
            "SELECT group_concat(Kategoriename, ',') FROM Kategorie WHERE Beschreibung <> ''",
            "Schreibwaren,Technik,Haushalt,Schule,Freizeit,Saisonartikel");
        // Same pattern: category 6 shows up with 0 products.
        row("products per category", "onlineshop",
            "SELECT group_concat(k.KategorieID || ':' || (SELECT COUNT(*) FROM Produkt p WHERE p.KategorieID = k.KategorieID), ',') "
            "FROM Kategorie k",
            "1:2,2:3,3:2,4:3,5:2,6:0");
        row("prices and stock", "onlineshop",
            "SELECT MIN(Einzelpreis) || ' ' || MAX(Einzelpreis) || ' ' || MIN(Lagerbestand) || ' ' || MAX(Lagerbestand) FROM Produkt",
            "2.99 49.99 0 50");
        row("low stock", "onlineshop",
            "SELECT group_concat(ProduktID || ':' || Lagerbestand, ',') FROM Produkt WHERE Lagerbestand <= 2",
            "4:0,5:2,7:1");
        row("inactive", "onlineshop", "SELECT group_concat(ProduktID || Aktiv, ',') FROM Produkt WHERE Aktiv <> 'Ja'",
            "10Nein");
        row("customers", "onlineshop",
            "SELECT group_concat(c, ',') FROM (SELECT Land || ' ' || Stadt || ' ' || COUNT(*) AS c FROM Kunde "
            "GROUP BY Land, Stadt ORDER BY Land, Stadt)",
            "AT Wien 1,DE Berlin 2,DE Hamburg 2,DE München 3");
        row("customer groups", "onlineshop",
            "SELECT group_concat(substr(Kundengruppe, 1, 1), '') FROM Kunde WHERE Anmeldedatum BETWEEN '2022-01-01' AND '2024-12-31'",
            "SPSPSPSP");
        row("orders", "onlineshop",
            "SELECT MIN(Bestelldatum) || ' ' || MAX(Bestelldatum) || ' ' || SUM(Status = 'versendet') || ' ' || "
            "(SELECT group_concat(BestellungID || Status, ',') FROM Bestellung WHERE Status <> 'versendet') "
            "FROM Bestellung WHERE Versandkosten IN (0.0, 3.95)",
            "2024-01-10 2024-07-10 9 4storniert,10offen,12offen");
        row("orders per customer", "onlineshop",
            "SELECT group_concat(k.KundeID || ':' || (SELECT COUNT(*) FROM Bestellung b WHERE b.KundeID = k.KundeID), ',') "
            "FROM Kunde k",
            "1:2,2:2,3:1,4:2,5:1,6:1,7:0,8:3");
        row("lines per order", "onlineshop",
            "SELECT group_concat(n, ',') FROM (SELECT COUNT(*) AS n FROM Bestellposition GROUP BY BestellungID ORDER BY BestellungID)",
            "5,3,2,1,3,2,2,4,2,3,1,2");
        // Lists order lines whose stored price differs from the product's current price, so the
        // order lines keep the price at the time of sale.
        row("historic prices", "onlineshop",
            "SELECT group_concat(x.BestellungID || ':' || x.ProduktID || '@' || x.Einzelpreis, ',') FROM Bestellposition x "
            "JOIN Produkt p USING (ProduktID) WHERE x.Einzelpreis <> p.Einzelpreis",
            "1:3@9.99,1:4@45.99,3:3@9.99");
        row("unsold and inactive", "onlineshop",
            "SELECT (SELECT COUNT(*) FROM Bestellposition WHERE ProduktID = 12) || ' ' || "
            "(SELECT COUNT(DISTINCT BestellungID) FROM Bestellposition WHERE ProduktID = 10)",
            "0 2");
    }
    // Each row recreates the sample through make(), so data changes in other tests cannot affect
    // the query.
    void rows()
    {
        QFETCH(QString, key);
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        DatabaseManager db;
        db.open(make(key));
        QCOMPARE(scalar(db, sql), expected);
    }

    void constraints_hold_under_foreign_keys()
    {
        DatabaseManager school;
        school.open(make("schule"));
        // A grade of 7 violates CHECK(Note BETWEEN 1 AND 6).
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 school.execute("INSERT INTO Note (SchülerID, FachID, Schuljahr, Note) "
                                                "VALUES (1, 1, '2024/25', 7)"));
        // Rolled back after each failed statement so the next statement starts without pending
        // changes.
        school.rollback();
        // Pupils reference class 1, so with foreign keys on the delete must fail.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, school.execute("DELETE FROM Klasse WHERE KlasseID = 1"));
        school.rollback();
        // Both failed statements left all three classes in place.
        QCOMPARE(scalar(school, "SELECT COUNT(*) FROM Klasse"), QStringLiteral("3"));

        DatabaseManager shop;
        shop.open(make("onlineshop"));
        // Lagerbestand and Aktiv are left out so their defaults apply; category 6 exists but has
        // no products, so the reference is valid.
        shop.execute("INSERT INTO Produkt (KategorieID, Produktname, Einzelpreis) VALUES (6, 'Neu', 1.5)");
        shop.commit();
        QCOMPARE(scalar(shop, "SELECT Lagerbestand || ' ' || Aktiv FROM Produkt WHERE Produktname = 'Neu'"),
                 QStringLiteral("0 Ja"));
    }

    void existing_file_is_replaced_completely()
    {
        const QString path = _dir.filePath("replace.db");
        const QString saved_wal = _dir.filePath("old.wal");
        {
            DatabaseManager other;
            other.create(path);
            other.execute("CREATE TABLE Fremd (x)");
            other.execute("INSERT INTO Fremd VALUES (1)");
            other.commit();
            // While the connection is open its write-ahead log still holds the pages.
            QVERIFY(QFile::copy(path + "-wal", saved_wal));
            // Closing checkpoints the log into the file, which is why the copy was taken before.
            other.close();
        }
        // A write-ahead log left over from the old file must not reach the new one.
        QVERIFY(QFile::copy(saved_wal, path + "-wal"));

        // The path now holds a foreign database with table Fremd and a stale write-ahead log next
        // to it.
        create_sample_db("bibliothek", path);
        DatabaseManager db;
        db.open(path);
        QCOMPARE(user_tables(db), QStringList({"Autor", "Buch", "Mitglied", "Ausleihe"}));
        QCOMPARE(scalar(db, "PRAGMA integrity_check"), QStringLiteral("ok"));
        // Fremd is absent, so nothing of the old file or its log survived into the new database.
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'Fremd'"), QStringLiteral("0"));
    }

    void same_sample_twice_gives_equal_databases()
    {
        DatabaseManager a, b;
        a.open(make("onlineshop", "one.db"));
        b.open(make("onlineshop", "two.db"));
        const QString dump = table_dump(a);
        // Guards against two empty dumps matching trivially.
        QVERIFY(dump.contains("Bestellposition"));
        QCOMPARE(table_dump(b), dump);
    }

    void unknown_key_writes_nothing()
    {
        // The parent folder "none" does not exist yet.
        const QString path = _dir.filePath("none/x.db");
        try {
            create_sample_db("firma", path);
            QFAIL("no error");
        } catch (const ValueError& e) {
            // The message quotes the unknown key.
            QCOMPARE(e.message(), QStringLiteral("Unbekannte Vorlage: 'firma'"));
        }
        // The folder was not created either, so the key is checked before anything is written.
        QVERIFY(!QFileInfo::exists(_dir.filePath("none")));
    }

    void a_failing_script_leaves_nothing_of_the_sample_data()
    {
        QTest::addColumn<QString>("key");
        // Each taken table is the last one its sample creates, so the script has already created
        // all the others when it fails.
        QTest::addColumn<QString>("taken");  // a table of the sample that exists already
        QTest::newRow("schule") << "schule" << "Note";
        QTest::newRow("bibliothek") << "bibliothek" << "Ausleihe";
        QTest::newRow("onlineshop") << "onlineshop" << "Bestellposition";
    }
    void a_failing_script_leaves_nothing_of_the_sample()
    {
        QFETCH(QString, key);
        QFETCH(QString, taken);
        DatabaseManager db;
        db.create(_dir.filePath(key + "_taken.db"));
        // The clashing table exists and is committed before the script runs.
        db.execute_internal("CREATE TABLE " + quote_identifier(taken) + " (x)");
        db.commit();
        // create_fn is called directly on the open connection, so the script runs into the
        // existing table instead of starting from a fresh file.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, find_sample_db(key)->create_fn(db));
        // After the failure no transaction is left open.
        QVERIFY(!db.in_transaction());
        // Only the table made beforehand remains: every table the script created before failing
        // was rolled back.
        QCOMPARE(user_tables(db), QStringList{taken});
    }

    void unwritable_target_reaches_the_caller()
    {
        // The target's parent is a file, so the folder cannot be made.
        QFile blocker(_dir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The failure reaches the caller as DatabaseError.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, create_sample_db("schule", _dir.filePath("blocker/x.db")));
        // A folder where the file should be cannot be replaced.
        QVERIFY(QDir(_dir.path()).mkdir("taken.db"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, create_sample_db("schule", _dir.filePath("taken.db")));
    }
};

// Generates a main that runs every private slot without a GUI application; the moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSamples)
#include "test_samples.moc"
