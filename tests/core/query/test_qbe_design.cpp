// A design's stored state without the designer: its JSON text and reading it back
// against the schemas at hand.
#include <QTest>

#include "query/qbe_design.h"

using namespace qbe_detail;

namespace {

// Builds a schema from names alone: each ColumnInfo keeps its default values apart from its name,
// and foreign_keys stays empty, so only film below has any keys.
TableSchema table(const QString& name, const QStringList& columns)
{
    TableSchema schema;
    schema.name = name;
    for (const QString& column : columns) {
        ColumnInfo c;
        c.name = column;
        schema.columns.push_back(c);
    }
    return schema;
}

// Two keys from film to language, listed as SQLite lists them: the last declared first.
TableSchema film()
{
    TableSchema schema = table(QStringLiteral("film"), {"film_id", "language_id", "original_language_id"});
    // Both keys point at language.language_id, so film has two ways to join language. The
    // chosen-key test picks original_language_id, and a damaged row names film_id, which neither
    // key covers.
    schema.foreign_keys = {{0, 0, "language", "original_language_id", QString("language_id")},
                           {1, 0, "language", "language_id", QString("language_id")}};
    return schema;
}

// The schemas every read is checked against. There is no table Weg, and Kunden has no column Fax,
// so names like these come back as missing.
const SchemaMap SCHEMAS = {
    {QStringLiteral("Kunden"), table(QStringLiteral("Kunden"), {"KundenID", "Name", "Ort"})},
    {QStringLiteral("Bestellungen"), table(QStringLiteral("Bestellungen"), {"BestellID", "KundenID", "Betrag"})},
    {QStringLiteral("film"), film()},
    {QStringLiteral("language"), table(QStringLiteral("language"), {"language_id", "name"})},
};

// Flattens the columns that were read into "table.field" strings, in order, so a data row can give
// its expected columns as a plain QStringList.
QStringList fields(const std::vector<ColumnSpec>& specs)
{
    QStringList out;
    for (const ColumnSpec& s : specs) out << s.table + "." + s.field;
    return out;
}

}  // namespace

class TestQbeDesign : public QObject {
    Q_OBJECT

private slots:
    void design_is_written_and_read_back()
    {
        ColumnSpec ort;
        ort.table = "Kunden";
        ort.field = "Ort";
        ort.sort = SORT_ASC;
        ort.criteria = "\"Ber\\lin\"\t";
        ort.or_ = "Hamburg";
        // The empty middle row is written and read back rather than dropped, and "Köln" shows that
        // non-ASCII text is stored as it is.
        ort.or_rows = {"Hamburg", "", "Köln"};
        ColumnSpec betrag;
        betrag.table = "Bestellungen";
        betrag.field = "Betrag";
        betrag.show = false;
        betrag.aggregate = "Summe";
        betrag.new_value = "= Betrag * 2";
        QbeDesign design;
        design.tables = {"Kunden", "Bestellungen"};
        design.columns = {ort, betrag};
        design.qtype = QTYPE_UPDATE;
        design.manual_joins = {{"Kunden", "KundenID", "Bestellungen", "KundenID"}};
        design.box_sizes = {{"Kunden", QSize(200, 220)}, {"Bestellungen", QSize(260, 180)}};

        // Comparing the exact text fixes the key order, starting with "version", and the ", " and
        // ": " spacing. It also shows SORT_ASC stored as the text "Aufsteigend ↑" and QTYPE_UPDATE
        // stored as the integer 1.
        const QString json = qbe_state_json(design);
        QCOMPARE(json,
                 QString("{\"version\": 1, \"tables\": [\"Kunden\", \"Bestellungen\"], \"columns\": [{\"table\": \"Kunden\", "
                         "\"field\": \"Ort\", \"sort\": \"Aufsteigend ↑\", \"show\": true, \"aggregate\": \"\", "
                         "\"criteria\": \"\\\"Ber\\\\lin\\\"\\t\", \"or_\": \"Hamburg\", \"or_rows\": [\"Hamburg\", \"\", "
                         "\"Köln\"], \"new_value\": \"\"}, {\"table\": \"Bestellungen\", \"field\": \"Betrag\", \"sort\": "
                         "\"\", \"show\": false, \"aggregate\": \"Summe\", \"criteria\": \"\", \"or_\": \"\", \"or_rows\": "
                         "[], \"new_value\": \"= Betrag * 2\"}], \"qtype\": 1, \"manual_joins\": [[\"Kunden\", "
                         "\"KundenID\", \"Bestellungen\", \"KundenID\"]], \"box_sizes\": {\"Kunden\": [200, 220], "
                         "\"Bestellungen\": [260, 180]}}"));

        const std::optional<QJsonObject> root = qbe_state_object(json);
        QVERIFY(root);
        // Every table and field here exists in SCHEMAS, so nothing should be reported as missing
        // or invalid.
        const QbeStateRead read = read_qbe_state(*root, SCHEMAS);
        QCOMPARE(read.tables, design.tables);
        QCOMPARE(read.manual_joins, design.manual_joins);
        QCOMPARE(read.qtype, std::optional<int>(QTYPE_UPDATE));
        QVERIFY(read.missing.isEmpty() && read.invalid.isEmpty());
        QVERIFY(read.box_sizes);
        // A box size comes back as a two-item list of width then height, not as a QSize.
        QCOMPARE(read.box_sizes->value("Bestellungen").toList(), (QVariantList{260, 180}));
        QCOMPARE(read.columns.size(), size_t(2));
        // Columns must come back in the order they were written, and each field is compared on its
        // own.
        for (size_t i = 0; i < 2; ++i) {
            const ColumnSpec& a = read.columns[i];
            const ColumnSpec& b = design.columns[i];
            QCOMPARE(a.table, b.table);
            QCOMPARE(a.field, b.field);
            QCOMPARE(a.sort, b.sort);
            QCOMPARE(a.show, b.show);
            QCOMPARE(a.aggregate, b.aggregate);
            QCOMPARE(a.criteria, b.criteria);
            QCOMPARE(a.or_, b.or_);
            QCOMPARE(a.or_rows, b.or_rows);
            QCOMPARE(a.new_value, b.new_value);
        }
    }

    // A key chosen to join two sources over is written last, and only when there is one, so
    // that a design without one is stored as before; it reads back while the key exists.
    void chosen_key_is_written_last_and_read_back()
    {
        QbeDesign design;
        design.tables = {"film", "language"};
        const QString plain = qbe_state_json(design);
        QVERIFY(!plain.contains("join_keys"));
        design.key_choices = {{"film", {"original_language_id"}, "language"}};
        const QString json = qbe_state_json(design);
        // chopped(1) drops the closing brace of the plain text. So the key choice must be appended
        // after every other key, and everything before it must stay identical.
        QCOMPARE(json, plain.chopped(1) + ", \"join_keys\": [{\"table\": \"film\", \"columns\": "
                                          "[\"original_language_id\"], \"references\": \"language\"}]}");
        const QbeStateRead read = read_qbe_state(*qbe_state_object(json), SCHEMAS);
        QCOMPARE(read.key_choices, design.key_choices);
        QVERIFY(read.missing.isEmpty() && read.invalid.isEmpty());
        // A text without join_keys reads back with no key choices.
        QVERIFY(read_qbe_state(*qbe_state_object(plain), SCHEMAS).key_choices.empty());
    }

    void texts_that_are_no_object_are_not_read()
    {
        // Truncated text is rejected, and so is valid JSON whose top level is an array. An empty
        // object is accepted.
        QVERIFY(!qbe_state_object("{\"version\": 1, \"tables\": ["));
        QVERIFY(!qbe_state_object("[\"Kunden\"]"));
        QVERIFY(qbe_state_object("{}"));
    }

    void damaged_states_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("tables");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<QStringList>("invalid");
        // Weg is unknown, so it is reported once and its column is dropped without a report of its
        // own. The duplicate Kunden collapses to one entry, Fax is missing, and "*" is kept
        // although it is not a schema column.
        QTest::newRow("dropped table and fields")
            << "{\"tables\": [\"Weg\", \"Kunden\", \"Kunden\"], \"columns\": [{\"table\": \"Weg\", \"field\": \"x\"}, "
               "{\"table\": \"Kunden\", \"field\": \"Fax\"}, {\"table\": \"Kunden\", \"field\": \"*\"}]}"
            << QStringList{"Kunden"} << QStringList{"Kunden.*"} << QStringList{"Weg", "Kunden.Fax"} << QStringList{};
        // Bestellungen exists in SCHEMAS but is not among the design's tables, so its column is
        // reported missing. The join is dropped because of Kunden.Fax, and the expected list puts
        // the join's entry before the column's.
        QTest::newRow("column and join beyond the sources")
            << "{\"tables\": [\"Kunden\"], \"manual_joins\": [[\"Kunden\", \"Fax\", \"Bestellungen\", \"KundenID\"]], "
               "\"columns\": [{\"table\": \"Bestellungen\", \"field\": \"Betrag\"}, {\"table\": \"Kunden\", \"field\": \"Ort\"}]}"
            << QStringList{"Kunden"} << QStringList{"Kunden.Ort"} << QStringList{"Kunden.Fax", "Bestellungen.Betrag"}
            << QStringList{};
        // Each key holding a wrong type is named once in invalid, in the listed order, while its
        // well-typed parts survive. "Kunden" stays in the tables, and Kunden.Ort is kept despite a
        // bad show, criteria and or_rows. A qtype of 1.5 is rejected rather than truncated, and a
        // join of two names is dropped.
        QTest::newRow("values of other types")
            << "{\"tables\": [\"Kunden\", 7], \"box_sizes\": [1], \"manual_joins\": [[\"Kunden\", \"Ort\"]], "
               "\"columns\": [\"Ort\", {\"table\": \"Kunden\", \"field\": \"Ort\", \"show\": \"ja\", \"criteria\": 5, "
               "\"or_rows\": \"Bonn\"}], \"qtype\": 1.5}"
            << QStringList{"Kunden"} << QStringList{"Kunden.Ort"} << QStringList{}
            << QStringList{"tables", "box_sizes", "manual_joins", "columns", "show", "criteria", "or_rows", "qtype"};
        // film_id is not a key from film to language, so it is reported as missing in
        // "table.column → target" form. The empty column list and the number 7 together add a
        // single "join_keys" to invalid.
        QTest::newRow("chosen keys that are gone or no key")
            << "{\"tables\": [\"film\"], \"join_keys\": [{\"table\": \"film\", \"columns\": [\"film_id\"], "
               "\"references\": \"language\"}, {\"table\": \"film\", \"columns\": [], \"references\": \"language\"}, 7]}"
            << QStringList{"film"} << QStringList{} << QStringList{"film.film_id → language"} << QStringList{"join_keys"};
    }
    // Shared checks for every row: none of the rows leaves a join, a key choice or a query type
    // standing.
    void damaged_states()
    {
        QFETCH(QString, state);
        QFETCH(QStringList, tables);
        QFETCH(QStringList, columns);
        QFETCH(QStringList, missing);
        QFETCH(QStringList, invalid);
        const std::optional<QJsonObject> root = qbe_state_object(state);
        QVERIFY(root);
        const QbeStateRead read = read_qbe_state(*root, SCHEMAS);
        QCOMPARE(read.tables, tables);
        QCOMPARE(fields(read.columns), columns);
        QCOMPARE(read.missing, missing);
        QCOMPARE(read.invalid, invalid);
        QVERIFY(read.manual_joins.empty());
        QVERIFY(read.key_choices.empty());
        QVERIFY(!read.qtype);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestQbeDesign)
#include "test_qbe_design.moc"
