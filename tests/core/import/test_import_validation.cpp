/*
 * Checks the import-validation helpers against exact results and exact German user messages. The
 * helpers covered are column-name cleaning, type-conversion warnings, the INTEGER explanation,
 * append-target checks, date formatting, rows for deselected columns, row text and column
 * selection. Data-driven cases pair a `_data` slot, which fills rows, with a slot of the same base
 * name that reads each row through QFETCH. A temporary SQLite database is started before every
 * test function and cleared after it, so tables created by one test never reach another.
 */
#include <QTest>

#include "import/import_validation.h"
#include "support/test_db.h"

// Registers the vector type with Qt's meta-type system so it can be held in a QVariant.
Q_DECLARE_METATYPE(std::vector<Cell>)

namespace {

// Builds a Series of text cells, but a null QString becomes an empty Cell while an empty non-null
// "" stays a text cell. Several rows below rely on this difference.
Series texts(const QStringList& values)
{
    Series s;
    for (const QString& v : values) s.append(v.isNull() ? Cell() : Cell::text(v));
    return s;
}

// Wraps `texts` into a Frame with the single column `name`.
Frame one_column(const QString& name, const QStringList& values) { return Frame({name}, {texts(values)}); }

}  // namespace

class TestImportValidation : public QObject {
    Q_OBJECT
    test_db::TempDatabase _db;

private slots:
    // Qt calls this before each test function, so every test starts with an empty database.
    void init() { _db.start(QStringLiteral("pruefung.sqlite")); }
    // Runs after each test function, so that tables such as `T` and `W` in `append_target` can be
    // created again by the next run.
    void cleanup() { _db.clear(); }

    // Rows fix these rules: trim, strip a byte-order mark, and turn runs of characters that are
    // not letters or digits into one underscore with none left at the ends. Names like "nan",
    // "NONE", "Unnamed: …", those that are only digits, those that start with a digit, and those
    // with nothing left get Spalte_<1-based position>. Duplicates are matched ignoring ASCII case
    // but keep their own spelling.
    void sanitize_columns_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("expected");
        // All three clean to "Kunden_Nr", so the second and third take the suffixes _2 and _3.
        QTest::newRow("same after cleaning") << QStringList{" Kunden Nr ", "Kunden-Nr", "Kunden Nr."}
                                             << QStringList{"Kunden_Nr", "Kunden_Nr_2", "Kunden_Nr_3"};
        QTest::newRow("generated names") << QStringList{"nan", "NONE", "Unnamed: 3", "42"}
                                         << QStringList{"Spalte_1", "Spalte_2", "Spalte_3", "Spalte_4"};
        // Letters of non-Latin scripts survive, while the emoji and its surrounding spaces
        // collapse into a single underscore.
        QTest::newRow("letters of any script") << QStringList{"Äpfel & Birnen", "Straße Nr.", "日本語 列", "Emoji 😀 x"}
                                               << QStringList{"Äpfel_Birnen", "Straße_Nr", "日本語_列", "Emoji_x"};
        // "2024" and "1. Quartal" start with a digit, and "(€)" cleans to nothing, so all three
        // take Spalte_ with their positions 2, 3 and 4.
        QTest::newRow("leading digit or nothing left") << QStringList{"Preis (€)", "2024", "1. Quartal", "(€)"}
                                                       << QStringList{"Preis", "Spalte_2", "Spalte_3", "Spalte_4"};
        QTest::newRow("ASCII case shares a count") << QStringList{"Name", "name", "NAME"}
                                                   << QStringList{"Name", "name_2", "NAME_3"};
        QTest::newRow("empty at 3 and 5") << QStringList{"a", "b", "", "x", QString()}
                                          << QStringList{"a", "b", "Spalte_3", "x", "Spalte_5"};
        // The second "a" claims "a_2" first, so the real "a_2" that follows collides and becomes
        // "a_2_2".
        QTest::newRow("suffix taken by a later name") << QStringList{"a", "a", "a_2"} << QStringList{"a", "a_2", "a_2_2"};
        // The third "a" would be "a_2", but that name already exists, so the counter moves on to
        // "a_3".
        QTest::newRow("suffix taken by an earlier name") << QStringList{"a_2", "a", "a"} << QStringList{"a_2", "a", "a_3"};
        // The empty name at position 2 generates "Spalte_2", which is taken, so it is suffixed
        // like any other duplicate.
        QTest::newRow("generated name taken") << QStringList{"Spalte_2", ""} << QStringList{"Spalte_2", "Spalte_2_2"};
        QTest::newRow("byte-order mark and underscores") << QStringList{"\uFEFFName", "__a__b__", "Unnamed: 0_level_1"}
                                                         << QStringList{"Name", "a_b", "Spalte_3"};
    }
    void sanitize_columns()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, expected);
        QCOMPARE(_sanitize_columns(names), expected);
    }

    // With decimal ".", the comma values "2,5" and "1,5" are still read as numbers. INTEGER
    // warnings separate values that have decimals from values that are unreadable. "1.0", " 2 ",
    // null, "NA" and blank values produce no warning, and TEXT never warns.
    void conversion_warnings_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("date_format");
        QTest::addColumn<QStringList>("warnings");
        QTest::newRow("integer with decimals and words")
            << "INTEGER" << QStringList{"1", "2,5", "x"} << "%Y-%m-%d"
            << QStringList{"Spalte 'c' als INTEGER: 1 Wert(e) enthalten Nachkommastellen und können nicht als ganze "
                           "Zahl importiert werden. Beispiele: 2,5.",
                           "Spalte 'c' als INTEGER: 1 Wert(e) können nicht als ganze Zahl gelesen werden. Beispiele: x."};
        QTest::newRow("integer fine") << "INTEGER" << QStringList{"1", " 2 ", "1.0", QString(), "NA"} << "%Y-%m-%d"
                                      << QStringList{};
        // Four values fail but only three examples are listed. They keep their raw text, so " x"
        // leaves a double space after the comma.
        QTest::newRow("real, three examples")
            << "REAL" << QStringList{"1,5", "abc", " x", "y", "z"} << "%Y-%m-%d"
            << QStringList{"Spalte 'c' als REAL: 4 Wert(e) können nicht als Zahl gelesen werden und würden NULL. "
                           "Beispiele: abc,  x, y."};
        // "1e3" counts as a number but "inf" does not.
        QTest::newRow("numeric") << "NUMERIC" << QStringList{"1e3", "inf"} << "%Y-%m-%d"
                                 << QStringList{"Spalte 'c' als NUMERIC: 1 Wert(e) können nicht als Zahl gelesen werden "
                                                "und würden NULL. Beispiele: inf."};
        // Only "7.6.24" is counted, so the ISO value is accepted alongside the given format, and a
        // two-digit year does not match %Y.
        QTest::newRow("date") << "DATE" << QStringList{"2024-06-07", "7.6.24"} << "%d.%m.%Y"
                              << QStringList{"Spalte 'c' als DATE: 1 Wert(e) passen nicht zum Datumsformat '%d.%m.%Y' und "
                                             "würden NULL. Beispiele: 7.6.24."};
        QTest::newRow("blanks only") << "INTEGER" << QStringList{"  ", "", QString()} << "%Y-%m-%d" << QStringList{};
        QTest::newRow("text") << "TEXT" << QStringList{"2,5"} << "%Y-%m-%d" << QStringList{};
    }
    void conversion_warnings()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, values);
        QFETCH(QString, date_format);
        QFETCH(QStringList, warnings);
        const Frame f = one_column(QStringLiteral("c"), values);
        // The "fehlt" entry names no column in the frame, and the expected lists show it yields no
        // warning.
        QCOMPARE(type_conversion_warnings(f, {{QStringLiteral("c"), type}, {QStringLiteral("fehlt"), type}},
                                          QStringLiteral("."), date_format),
                 warnings);
    }

    // Warnings come out in the order the types are given, not in the frame's column order.
    void warnings_follow_the_order_of_the_types()
    {
        const Frame f({QStringLiteral("a"), QStringLiteral("b")},
                      {texts({QStringLiteral("x")}), texts({QStringLiteral("y")})});
        // Called without a decimal separator or date format, so both have defaults.
        const QStringList w = type_conversion_warnings(f, {{QStringLiteral("b"), QStringLiteral("REAL")},
                                                           {QStringLiteral("a"), QStringLiteral("REAL")}});
        QCOMPARE(w.size(), 2);
        QVERIFY(w[0].startsWith(QStringLiteral("Spalte 'b'")));
    }

    // A column name with a "%" and a digit is shown as written.
    void warnings_keep_percent_signs_of_names()
    {
        // The value "x%1" must also appear literally in the message.
        const Frame f = one_column(QStringLiteral("Preis %3"), {QStringLiteral("x%1")});
        QCOMPARE(type_conversion_warnings(f, {{QStringLiteral("Preis %3"), QStringLiteral("REAL")}}),
                 QStringList{"Spalte 'Preis %3' als REAL: 1 Wert(e) können nicht als Zahl gelesen werden und würden "
                             "NULL. Beispiele: x%1."});
    }

    // With the flag true, the value at index i is shown as "Zeile i+2": "1,5" at index 1 becomes
    // Zeile 3. Six decimal values exist, but only the first five are listed, and text values are
    // quoted.
    void non_integer_explanation()
    {
        const Series values = texts({"1", "1,5", "2", "0.25", "3,5", "4,5", "5,5", "6,5"});
        QCOMPARE(_explain_non_integer_values(QStringLiteral("Menge"), values, to_numeric(values), true),
                 QStringLiteral("Spalte 'Menge' kann nicht als INTEGER importiert werden.\n"
                                "\n"
                                "Was bedeutet das?\n"
                                "INTEGER erlaubt nur ganze Zahlen. In dieser Spalte stehen aber Dezimalwerte.\n"
                                "\n"
                                "Beispiele:\n"
                                "- Zeile 3: '1,5'\n"
                                "- Zeile 5: '0.25'\n"
                                "- Zeile 6: '3,5'\n"
                                "- Zeile 7: '4,5'\n"
                                "- Zeile 8: '5,5'\n"
                                "\n"
                                "Mögliche Lösung:\n"
                                "1. Wähle in Schritt 3 für diese Spalte REAL, wenn Nachkommastellen erhalten bleiben sollen.\n"
                                "2. Wähle TEXT, wenn es sich nicht um Rechenwerte handelt.\n"
                                "3. Oder bereinige die Quelldatei, sodass dort nur ganze Zahlen stehen."));
        // With the flag false, index 0 becomes Zeile 1, and a numeric cell is printed without
        // quotes.
        const Series numbers = Series::from_cells({Cell::real(2.5)});
        QVERIFY(_explain_non_integer_values(QStringLiteral("x"), numbers, numbers, false).contains(QStringLiteral("- Zeile 1: 2.5")));
        const Series whole = texts({"1", "2", "abc"});
        // "abc" is unreadable rather than a decimal, so no explanation is produced.
        QVERIFY(_explain_non_integer_values(QStringLiteral("x"), whole, to_numeric(whole), true).isEmpty());
    }

    // An empty result means the target accepts the file. Missing tables, file columns absent from
    // the table (matched by exact case) and missing required columns each give their own message.
    void append_target()
    {
        test_db::run_sql(*_db, {QStringLiteral("CREATE TABLE T (id INTEGER PRIMARY KEY, Name TEXT, PLZ TEXT NOT NULL, "
                                               "Ort TEXT NOT NULL DEFAULT 'x')")});
        QCOMPARE(_validate_append_target(*_db, QStringLiteral("Fehlt"), {QStringLiteral("a")}),
                 QStringLiteral("Die Zieltabelle 'Fehlt' existiert nicht.\n\nWähle eine bestehende Tabelle zum Anfügen "
                                "oder importiere die Datei als neue Tabelle."));
        QCOMPARE(_validate_append_target(*_db, QStringLiteral("T"), {QStringLiteral("Name"), QStringLiteral("Land")}),
                 QStringLiteral("Die Datei passt nicht zur Tabelle 'T'.\n\nWas bedeutet das?\nBeim Anfügen müssen die "
                                "Spalten der Datei in der bestehenden Zieltabelle vorhanden sein. Die Datei enthält aber "
                                "Spalten, die diese Tabelle nicht hat.\n\nNicht passende Spalten aus der Datei:\nLand\n\n"
                                "Spalten der Zieltabelle:\nid, Name, PLZ, Ort\n\nMögliche Lösung:\n1. Wähle im "
                                "Import-Assistenten 'Neue Tabelle erstellen'.\n2. Oder wähle eine bestehende Tabelle mit "
                                "passender Struktur.\n3. Oder benenne die Spalten der Datei beziehungsweise der Tabelle "
                                "passend um."));
        // Letter case counts.
        QVERIFY(!_validate_append_target(*_db, QStringLiteral("T"), {QStringLiteral("name"), QStringLiteral("PLZ")}).isEmpty());
        // Only PLZ is reported as a required column missing from the file: id is the INTEGER
        // PRIMARY KEY, Ort has a default and Name allows NULL.
        QCOMPARE(_validate_append_target(*_db, QStringLiteral("T"), {QStringLiteral("Name")}),
                 QStringLiteral("Die Datei enthält nicht alle Pflichtspalten der Tabelle 'T'.\n\nFehlende Pflichtspalten:\n"
                                "PLZ\n\nMögliche Lösung:\n1. Ergänze diese Spalten in der Datei.\n2. Oder importiere die "
                                "Datei als neue Tabelle.\n3. Oder passe die Zieltabelle in der Entwurfsansicht an."));
        QCOMPARE(_validate_append_target(*_db, QStringLiteral("T"), {QStringLiteral("PLZ")}), QString());

        // Nine file columns and twelve table columns check the list limits. Mismatched file
        // columns are cut after 8 and table columns after 10, each followed by "...".
        QStringList wide_columns, file_columns;
        for (int i = 1; i <= 12; ++i) wide_columns.append(QStringLiteral("c%1 TEXT").arg(i));
        for (int i = 1; i <= 9; ++i) file_columns.append(QStringLiteral("f%1").arg(i));
        test_db::run_sql(*_db, {QStringLiteral("CREATE TABLE W (%1)").arg(wide_columns.join(u','))});
        const QString text = _validate_append_target(*_db, QStringLiteral("W"), file_columns);
        QVERIFY(text.contains(QStringLiteral("\nf1, f2, f3, f4, f5, f6, f7, f8, ...\n")));
        QVERIFY(text.contains(QStringLiteral("\nc1, c2, c3, c4, c5, c6, c7, c8, c9, c10, ...\n")));
    }

    // Midnight-only values become plain dates, and one non-midnight time switches the whole series
    // to full timestamps. Non-date cells turn empty.
    void dates_as_iso_text()
    {
        const Series dates = Series::from_cells({Cell::datetime({2024, 6, 7, 0, 0, 0, 0}), Cell(), Cell::date(2024, 6, 8)});
        QCOMPARE(_format_datetime_series(dates).tolist(),
                 (std::vector<Cell>{Cell::text("2024-06-07"), Cell(), Cell::text("2024-06-08")}));
        const Series timed = Series::from_cells({Cell::datetime({2024, 6, 7, 0, 0, 0, 0}), Cell::datetime({2024, 6, 8, 10, 0, 0, 0})});
        QCOMPARE(_format_datetime_series(timed).tolist(),
                 (std::vector<Cell>{Cell::text("2024-06-07 00:00:00"), Cell::text("2024-06-08 10:00:00")}));
        QCOMPARE(_format_datetime_series(texts({"x"})).tolist(), std::vector<Cell>{Cell()});
        // `_coerce` keeps microseconds (4 becomes .000004) and passes non-date cells through
        // unchanged.
        QCOMPARE(_coerce(Cell::datetime({2024, 6, 7, 1, 2, 3, 4})), Cell::text("2024-06-07 01:02:03.000004"));
        QCOMPARE(_coerce(Cell::whole(3)), Cell::whole(3));
    }

    // Only columns that are not selected are reported, one entry per row that holds any non-blank
    // value in them.
    void data_of_deselected_columns()
    {
        const Frame f({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c'")},
                      {texts({"1", "2", "3"}), texts({"x", QString(), "  "}), Series::from_cells({Cell(), Cell::whole(5), Cell()})});
        // Row numbers here equal the index plus 2. Index 2 holds only "  " and null, so it gives
        // no entry.
        const auto entries = _ignored_column_data_rows(f, QStringList{QStringLiteral("a")}, 2);
        QCOMPARE(entries.size(), size_t(2));
        QCOMPARE(entries[0].Zeile, 2);
        QCOMPARE(entries[0].Fehler, IGNORED_COLUMN_MESSAGE);
        QCOMPARE(entries[0].Daten, QStringLiteral("{'b': 'x'}"));
        QCOMPARE(entries[1].Zeile, 3);
        // A key containing a single quote is written in double quotes.
        QCOMPARE(entries[1].Daten, QStringLiteral("{\"c'\": 5}"));
        // With no selection (nullopt), or with every column selected, nothing is ignored.
        QVERIFY(_ignored_column_data_rows(f, std::nullopt, 2).empty());
        QVERIFY(_ignored_column_data_rows(f, f.columns(), 2).empty());
    }

    void row_data_text()
    {
        // The output is dict-like text: strings are single-quoted unless they contain a single
        // quote, null is None, booleans are True, and dates are quoted ISO text.
        QCOMPARE(_row_data_text({"t", "n", "r", "m", "b", "d"},
                                {Cell::text("O'Brien"), Cell::whole(-2), Cell::real(1.5), Cell(), Cell::boolean(true),
                                 Cell::date(2024, 6, 7)}),
                 QStringLiteral("{'t': \"O'Brien\", 'n': -2, 'r': 1.5, 'm': None, 'b': True, 'd': '2024-06-07'}"));
    }

    void choosing_columns()
    {
        const Frame f({QStringLiteral("a"), QStringLiteral("b")}, {texts({"1", "2"}), texts({"x", "y"})});
        // Result columns follow the requested order, and unknown names are dropped.
        const Frame chosen = _select_columns(f, {QStringLiteral("b"), QStringLiteral("fehlt"), QStringLiteral("a")});
        QCOMPARE(chosen.columns(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
        const Frame none = _select_columns(f, {QStringLiteral("fehlt")});
        QCOMPARE(none.column_count(), 0);
        // Even with no columns chosen, the row count of the source is kept.
        QCOMPARE(none.row_count(), 2);
    }
};

// Generates a main without a GUI application for the test class, and the .moc include supplies the
// meta-object code of a Q_OBJECT class declared in a .cpp.
QTEST_GUILESS_MAIN(TestImportValidation)
#include "test_import_validation.moc"
