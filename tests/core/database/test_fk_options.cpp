/*
 * Tests load_fk_options, which reads a table's key column and display columns and returns an
 * ordered list of (key, text) options plus a map from key to text. The file also tests the helpers
 * that join and split a stored list of display column names. init creates a fresh temporary
 * database with three person rows: 7 with a full name, 8 with only Name, 9 with neither; cleanup
 * discards it. A text is the key, an en dash and the label values joined by a space; a row with no
 * label value gives the bare key.
 */
#include <QTest>

#include "database/connection.h"
#include "database/fk_options.h"
#include "support/test_db.h"

class TestFkOptions : public QObject {
    Q_OBJECT

    test_db::TempDatabase _db;

    void run_sql(const QStringList& statements) { test_db::run_sql(*_db, statements); }

private slots:
    void init()
    {
        _db.create();
        // The column name "Ort, Land" contains a comma, to test quoted names in a label list.
        run_sql({"CREATE TABLE person (id INTEGER PRIMARY KEY, Vorname TEXT, Name TEXT, Alter_ INTEGER, \"Ort, Land\" TEXT)",
                 "INSERT INTO person VALUES (7, 'Anna', 'Schmidt', 30, 'Bonn, DE'), (8, NULL, 'Meier', 41, NULL), "
                 "(9, NULL, NULL, 5, NULL)"});
    }
    void cleanup() { _db.reset(); }

    void display_texts_data()
    {
        QTest::addColumn<QString>("label_cols");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("two label columns")
            << "Vorname, Name" << QStringList{"7 – Anna Schmidt", "8 – Meier", "9"};
        QTest::newRow("order as given") << "Name,Vorname" << QStringList{"7 – Schmidt Anna", "8 – Meier", "9"};
        // The row shows Anna, not Schmidt, so the lower-case "name" does not select Name here. The
        // labels fall back to the first text column, Vorname, which is null for 8 and 9.
        QTest::newRow("unknown and key columns ignored: first text column")
            << "fehlt, id, name" << QStringList{"7 – Anna", "8", "9"};
        QTest::newRow("automatic label") << "" << QStringList{"7 – Anna", "8", "9"};
        // Integer values become label text as well.
        QTest::newRow("numbers as labels") << "Alter_" << QStringList{"7 – 30", "8 – 41", "9 – 5"};
        QTest::newRow("a name with a comma, quoted") << "\"Ort, Land\", Name"
                                                    << QStringList{"7 – Bonn, DE Schmidt", "8 – Meier", "9"};
    }
    void display_texts()
    {
        QFETCH(QString, label_cols);
        QFETCH(QStringList, texts);
        // The columns are given as the stored, comma-separated form.
        const auto [options, map] = load_fk_options(*_db, "person", "id", label_cols);
        QStringList got;
        for (const auto& [key, text] : options)
            got << text;
        QCOMPARE(got, texts);
        // Keys keep their type: the first key is the integer 7.
        QCOMPARE(options.front().first, SqlValue(7));
        // The map holds one entry per distinct key.
        QCOMPARE(map.size(), size_t(3));
    }

    // Stored display columns: plain names as older files hold them, a name with a comma,
    // a quote or blanks at its ends in double quotes.
    void label_columns_round_trip_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("stored");
        QTest::newRow("plain") << QStringList{"Vorname", "Name"} << "Vorname, Name";
        QTest::newRow("comma") << QStringList{"a,b", "c"} << "\"a,b\", c";
        QTest::newRow("quote") << QStringList{"x\"y"} << "\"x\"\"y\"";
        // Only a name with a blank at an end is quoted; "Preis €", with an inner blank, stays
        // bare.
        QTest::newRow("blank at an end") << QStringList{" z", "Preis €"} << "\" z\", Preis €";
        QTest::newRow("none") << QStringList{} << "";
    }
    void label_columns_round_trip()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, stored);
        QCOMPARE(join_fk_label_cols(names), stored);
        // Checks that joining and splitting are inverse operations for every row.
        QCOMPARE(split_fk_label_cols(stored), names);
        // An older stored form without quotes reads as before.
        QCOMPARE(split_fk_label_cols(QStringLiteral(" Vorname ,Name,, ")), QStringList({"Vorname", "Name"}));
    }

    void numbers_only_give_bare_keys()
    {
        run_sql({"CREATE TABLE zahl (k REAL, v INTEGER)", "INSERT INTO zahl VALUES (1.5, 10), (2.0, 20)"});
        const auto [options, map] = load_fk_options(*_db, "zahl", "K");  // key column found ignoring case
        QCOMPARE(options.size(), size_t(2));
        // A REAL key keeps the form it is stored in, "2.0" and not "2". zahl has no text column,
        // so no label follows.
        QCOMPARE(options[0].second, QStringLiteral("1.5"));
        QCOMPARE(options[1].second, QStringLiteral("2.0"));
    }

    void keys_compare_by_value()
    {
        run_sql({"CREATE TABLE land (code TEXT PRIMARY KEY, name TEXT)", "INSERT INTO land VALUES ('DE', 'Deutschland'), ('7', 'Text')"});
        const auto people = load_fk_options(*_db, "person", "id").second;
        // The real 7.0 finds the integer key 7.
        QCOMPARE(people.at(SqlValue(7.0)), QStringLiteral("7 – Anna"));  // a real equals the integer
        QVERIFY(people.find(SqlValue("7")) == people.end());            // a text never equals a number
        const auto lands = load_fk_options(*_db, "land", "code").second;
        QCOMPARE(lands.at(SqlValue("DE")), QStringLiteral("DE – Deutschland"));
        // The text key '7' is not found by the number 7.
        QVERIFY(lands.find(SqlValue(7)) == lands.end());
    }

    void later_equal_key_wins_in_the_map()
    {
        // Untyped columns hold two rows with key 1 and a row where both values are null.
        run_sql({"CREATE TABLE dup (k, t)", "INSERT INTO dup VALUES (1, 'a'), (1, 'b'), (NULL, NULL)"});
        const auto [options, map] = load_fk_options(*_db, "dup", "k");
        QCOMPARE(options.size(), size_t(3));
        // The options keep both rows, while the map keeps the later text.
        QCOMPARE(map.at(SqlValue(1)), QStringLiteral("1 – b"));
        QCOMPARE(options[2].second, QString());  // null key without label
    }

    void key_without_named_column_uses_the_primary_key()
    {
        // An empty key column name falls back to the primary key, id.
        const auto [options, map] = load_fk_options(*_db, "person", QString(), "Name");
        QCOMPARE(options.size(), size_t(3));
        QCOMPARE(options[0].second, QStringLiteral("7 – Schmidt"));
    }

    void failures_give_empty_results_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::newRow("missing table") << "fehlt" << "id";
        QTest::newRow("empty table") << "leer" << "id";
        QTest::newRow("missing column") << "person" << "nr";
        // A name shaped like an injection gives an empty result, and the check below shows that
        // person still exists.
        QTest::newRow("odd name") << "x\"; DROP TABLE person; --" << "id";
    }
    void failures_give_empty_results()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        // leer is created in every row; only the "empty table" row reads from it.
        run_sql({"CREATE TABLE leer (id INTEGER PRIMARY KEY)"});
        const auto [options, map] = load_fk_options(*_db, table, column);
        QVERIFY(options.empty());
        QVERIFY(map.empty());
        QVERIFY(_db->table_exists("person"));
    }

    void closed_database_gives_empty_results()
    {
        // Constructed but never opened.
        DatabaseManager closed;
        const auto [options, map] = load_fk_options(closed, "person", "id");
        QVERIFY(options.empty());
        QVERIFY(map.empty());
    }

    void at_most_a_thousand_rows()
    {
        // 1500 rows, more than the limit of 1000.
        run_sql({"CREATE TABLE gross (id INTEGER PRIMARY KEY, t TEXT)",
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
                 "INSERT INTO gross SELECT i, 'z' || i FROM n"});
        const auto [options, map] = load_fk_options(*_db, "gross", "id");
        QCOMPARE(options.size(), size_t(1000));
        QCOMPARE(map.size(), size_t(1000));
    }
};

QTEST_GUILESS_MAIN(TestFkOptions)
#include "test_fk_options.moc"
