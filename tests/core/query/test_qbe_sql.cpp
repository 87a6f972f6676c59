// The query designer's pure parts: criterion notation, SELECT generation with joins,
// the German description and the display formats. Every statement the generation
// gives here is also prepared on a real database.
#include <QTest>

#include "database/connection.h"
#include "database/schema.h"
#include "database/sql_utils.h"
#include "support/test_db.h"
#include "query/qbe_constants.h"
#include "query/qbe_description.h"
#include "query/qbe_sql.h"

using namespace qbe_detail;

// Registers these types with Qt's meta-type system so that data columns can carry them through
// QTest::addColumn and QFETCH; without this, the data functions below would not compile for
// vectors of specs, join edges, key choices or values.
Q_DECLARE_METATYPE(std::vector<qbe_detail::ColumnSpec>)
Q_DECLARE_METATYPE(qbe_detail::JoinEdges)
Q_DECLARE_METATYPE(qbe_detail::KeyChoices)
Q_DECLARE_METATYPE(SqlValue)

namespace {

// Builds one grid column of a design. It has no aggregate, criterion, Oder rows or sort unless
// they are given, and it is shown by default. The positional order (aggregate, criteria, Oder
// rows, sort, show) is what every data row below relies on, so reordering the parameters silently
// changes every case.
ColumnSpec col(const QString& table, const QString& field, const QString& aggregate = {}, const QString& criteria = {},
               const QStringList& or_rows = {}, const QString& sort = {}, bool show = true)
{
    ColumnSpec s;
    s.table = table;
    s.field = field;
    s.aggregate = aggregate;
    s.criteria = criteria;
    s.or_rows = or_rows;
    // or_ mirrors the first Oder row, so the single-row field and the list agree. With or_rows
    // {"Hamburg", "", "Bonn"}, or_ becomes "Hamburg"; with no Oder rows it stays empty.
    s.or_ = or_rows.isEmpty() ? QString() : or_rows.first();
    s.sort = sort;
    s.show = show;
    return s;
}

// Takes the spec by value and returns the changed copy, so it can wrap a col(...) call inline, as
// in hidden(col("Kunden", "Ort", "Gruppierung")).
ColumnSpec hidden(ColumnSpec s)
{
    s.show = false;
    return s;
}

// A column of an update design: its new value and criteria.
ColumnSpec upd(const QString& table, const QString& field, const QString& new_value, const QString& criteria = {},
               const QStringList& or_rows = {})
{
    // Goes through col so that or_ is kept in step with or_rows. It then adds the update-only new
    // value. An empty new_value leaves the column as a pure criterion column of the update.
    ColumnSpec s = col(table, field, {}, criteria, or_rows);
    s.new_value = new_value;
    return s;
}

// The default column for the criterion rows, written as an already quoted, table-qualified
// identifier, just as the parser receives it.
const QString KUNDEN_ORT = QStringLiteral("\"Kunden\".\"Ort\"");
// An aggregate expression used as a criterion column. criterion_translates_each_form spots it by
// its "SUM(" prefix and runs its condition under HAVING instead of WHERE.
const QString SUMME = QStringLiteral("SUM(\"Bestellungen\".\"Betrag\")");

}  // namespace

// All slots share one temporary database and one schema snapshot, both filled once in
// initTestCase. No slot writes to the database, so the order of the slots does not change any
// expected row count.
class TestQbeSql : public QObject {
    Q_OBJECT

    test_db::TempDatabase _db;
    // The sources the designs may name: the tables and user views, plus each saved query's view.
    // It is read before Teile is created, so Teile is never a source a design can join.
    SchemaMap _schemas;

private slots:
    // Creates the fixture database. Row counts that later cases depend on are: Kunden has Anna (1)
    // and Ben (2); Bestellungen has 150 and 20 for Anna and 80 for Ben; and Position's single row
    // refers to order 3, which is Ben's.
    void initTestCase()
    {
        DatabaseManager& db = _db.start(QStringLiteral("qbe.sqlite"));
        // Each table exists for a join rule. A–B–C, Raum–Tisch–Stuhl and
        // Kunden–Bestellungen–Position give connected and unconnected sources. Posten, Mitarbeiter
        // and Lager/Fach give the odd key forms. film/language and store/staff give several keys
        // between one pair. store names staff before staff is created, and its manager is only set
        // by the final UPDATE, once staff rows exist.
        test_db::run_sql(db, {
            "CREATE TABLE Kunden (KundenID INTEGER PRIMARY KEY, Name TEXT, Ort TEXT, Rabatt REAL, Telefon TEXT, "
            "Bestelldatum TEXT, Anmeldedatum TEXT, Lieferdatum TEXT)",
            "CREATE TABLE Bestellungen (BestellID INTEGER PRIMARY KEY, KundenID INTEGER REFERENCES Kunden(KundenID), "
            "Betrag REAL, Datum TEXT)",
            "CREATE TABLE Artikel (ArtikelID INTEGER PRIMARY KEY, Preis REAL)",
            // A: root; C refers to A; B stands alone.
            "CREATE TABLE A (id INTEGER PRIMARY KEY, x TEXT)",
            "CREATE TABLE B (id INTEGER PRIMARY KEY, y TEXT)",
            "CREATE TABLE C (id INTEGER PRIMARY KEY, a_id INTEGER REFERENCES A(id), z TEXT)",
            // A key without a column list, a referenced name in other letter case, a self
            // reference, a composite key.
            "CREATE TABLE Posten (PostenID INTEGER PRIMARY KEY, KundenID INTEGER REFERENCES kunden, Menge INTEGER)",
            "CREATE TABLE Mitarbeiter (MID INTEGER PRIMARY KEY, ChefID INTEGER REFERENCES Mitarbeiter(MID), Name TEXT)",
            "CREATE TABLE Lager (Ort TEXT, Regal INTEGER, Name TEXT, PRIMARY KEY (Ort, Regal))",
            "CREATE TABLE Fach (FachID INTEGER PRIMARY KEY, LOrt TEXT, LRegal INTEGER, "
            "FOREIGN KEY (LOrt, LRegal) REFERENCES Lager(Ort, Regal))",
            "CREATE VIEW Stammkunden AS SELECT KundenID, Name FROM Kunden",
            "CREATE TABLE \"Kun\"\"den\" (Ort TEXT, Plz TEXT)",
            "CREATE TABLE Position (PosID INTEGER PRIMARY KEY, BestellID INTEGER REFERENCES Bestellungen(BestellID), "
            "Menge INTEGER)",
            // Stuhl refers to Tisch; Raum stands alone.
            "CREATE TABLE Raum (id INTEGER PRIMARY KEY, name TEXT)",
            "CREATE TABLE Tisch (id INTEGER PRIMARY KEY, form TEXT)",
            "CREATE TABLE Stuhl (id INTEGER PRIMARY KEY, tisch_id INTEGER REFERENCES Tisch(id), farbe TEXT)",
            "INSERT INTO Raum (name) VALUES ('Saal'), ('Küche')",
            "INSERT INTO Tisch (form) VALUES ('rund'), ('eckig')",
            "INSERT INTO Stuhl (tisch_id, farbe) VALUES (1, 'rot'), (2, 'blau')",
            "INSERT INTO Kunden (Name, Ort) VALUES ('Anna', 'Berlin'), ('Ben', 'Hamburg')",
            "INSERT INTO Bestellungen (KundenID, Betrag) VALUES (1, 150), (1, 20), (2, 80)",
            "INSERT INTO Position (BestellID, Menge) VALUES (3, 5)",
            // Two keys from film to language; keys in both directions between store and staff.
            "CREATE TABLE language (language_id INTEGER PRIMARY KEY, name TEXT)",
            "CREATE TABLE film (film_id INTEGER PRIMARY KEY, title TEXT, "
            "language_id INTEGER REFERENCES language(language_id), "
            "original_language_id INTEGER REFERENCES language(language_id))",
            "CREATE TABLE store (store_id INTEGER PRIMARY KEY, manager_staff_id INTEGER REFERENCES staff(staff_id))",
            "CREATE TABLE staff (staff_id INTEGER PRIMARY KEY, store_id INTEGER REFERENCES store(store_id), name TEXT)",
            "INSERT INTO language (name) VALUES ('English'), ('Deutsch')",
            "INSERT INTO film (title, language_id, original_language_id) VALUES ('A', 1, NULL), ('B', 1, 2), ('C', 1, NULL)",
            "INSERT INTO store (store_id) VALUES (1)",
            "INSERT INTO staff (store_id, name) VALUES (1, 'Mike'), (1, 'Jon')",
            "UPDATE store SET manager_staff_id = 1",
        });
        // Stores a saved query. Designs name it as the source "__view_Umsatz", while the generated
        // FROM and ON clauses use "Umsatz". Its alias Summe_Betrag is the column the update and
        // join cases refer to.
        db.metadata().save_query(
            QStringLiteral("Umsatz"),
            QStringLiteral("SELECT KundenID, SUM(Betrag) AS Summe_Betrag FROM Bestellungen GROUP BY KundenID"));
        // Reads the schemas only after the query is saved, then adds the query views. Reading
        // earlier would leave Umsatz unknown to every design that names it.
        _schemas = SchemaReader(db).get_all_schemas();
        // A query view is added only when find_schema has no entry of that name yet, so a view
        // that get_all_schemas already returned is not listed twice.
        for (const QString& view : db.get_query_views())
            if (!find_schema(_schemas, view)) _schemas.emplace_back(view, SchemaReader(db).read_view(view));
        // The criteria's rows (not in the schema map, which the designs above read).
        test_db::run_sql(db, {"CREATE TABLE Teile (nr INTEGER PRIMARY KEY, id TEXT, n INTEGER)",
                              "INSERT INTO Teile (id, n) VALUES ('48Z1', 65), ('48Z2', 66), ('A1', 67), ('b7', 70), "
                              "(NULL, NULL)"});
    }

    // Each row pairs a typed criterion with the exact SQL condition expected for the given column.
    // The last argument of row overrides the column, which is needed for bracket references and
    // aggregates.
    void criterion_translates_each_form_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("expected");
        const QString c = KUNDEN_ORT;
        // Captures c by reference only for convenience. The column defaults to "Kunden"."Ort"
        // unless a row passes another one.
        auto row = [&](const char* name, const QString& raw, const QString& expected, const QString& column = KUNDEN_ORT) {
            QTest::newRow(name) << column << raw << expected;
        };
        // Quotes of any kind, hash marks and surrounding blanks are stripped, and the remaining
        // text becomes a single-quoted literal.
        row("plain word", "Berlin", c + " = 'Berlin'");
        row("double quotes", "\"Berlin\"", c + " = 'Berlin'");
        row("single quotes", "'Berlin'", c + " = 'Berlin'");
        row("hash marks", "#Berlin#", c + " = 'Berlin'");
        row("blanks around", "  Berlin  ", c + " = 'Berlin'");
        // A single quote inside the text is doubled, so O'Brien stays one literal and cannot end
        // the string early.
        row("quote doubled", "O'Brien", c + " = 'O''Brien'");
        row("date literal", "#2024-01-31#", c + " = '2024-01-31'");
        // A lone delimiter strips down to nothing and compares with the empty text, rather than
        // being taken as an unclosed quote.
        row("lone hash", "#", c + " = ''");
        row("lone double quote", "\"", c + " = ''");
        // Numbers stay unquoted after an operator. Negative and decimal forms count as numbers,
        // while exponent notation such as 1e3 is quoted as text.
        row("at least", ">=18", c + " >= 18");
        row("negative real", "> -3.5", c + " > -3.5");
        row("exponent is text", ">= 1e3", c + " >= '1e3'");
        row("less or equal first", "<=5", c + " <= 5");
        row("not equal", "!= 4", c + " != 4");
        // "*" and "?" turn a value into a LIKE pattern, mapping to "%" and "_". A leading "="
        // keeps the pattern, and "<>" turns it into NOT LIKE.
        row("star pattern", "M*", c + " LIKE 'M%'");
        row("equals pattern", "=M*", c + " LIKE 'M%'");
        row("not equal pattern", "<>M?", c + " NOT LIKE 'M_'");
        // A typed "_" alone does not make a pattern, so M_ is compared literally. A typed "%" does
        // make one, as in "%er".
        row("underscore is no wildcard", "M_", c + " = 'M_'");
        row("percent typed", "%er", c + " LIKE '%er'");
        row("wie", "Wie M%", c + " LIKE 'M%'");
        row("wie quoted pattern", "Wie \"M*\"", c + " LIKE 'M%'");
        // After Wie (or LIKE) the whole rest of the text is the pattern, so " OR " is not split
        // there and ends up inside the literal.
        row("like takes the whole text", "Wie A* OR Wie B*", c + " LIKE 'A% OR Wie B%'");
        row("not like", "NOT LIKE a*", c + " NOT LIKE 'a%'");
        row("nicht wie", "nicht   wie b?", c + " NOT LIKE 'b_'");
        // Null words are matched case-insensitively with any run of blanks between them. German
        // and English words, and "empty"/"leer", all give IS NULL or IS NOT NULL.
        row("is null blanks", "is   null", c + " IS NULL");
        row("ist null", "IST NULL", c + " IS NULL");
        row("is empty", "is empty", c + " IS NULL");
        // A no-break space and a zero-width space between the words count as blanks too. Without
        // that, pasted text would fall through to a literal comparison.
        row("no-break and zero-width blanks", QString::fromUtf8("IS\u00A0\u200BNULL"), c + " IS NULL");
        row("ist nicht null", "ist nicht null", c + " IS NOT NULL");
        row("Nicht Null", "Nicht Null", c + " IS NOT NULL");
        row("nicht null ist", "nicht null ist", c + " IS NOT NULL");
        // An operator in front of a null phrase is dropped. Even "> not null" becomes IS NOT NULL,
        // not a comparison.
        row("equals is null", "= is null", c + " IS NULL");
        row("greater is not null", "> not null", c + " IS NOT NULL");
        row("ist leer", "ist leer", c + " IS NULL");
        row("IST  LEER", "IST  LEER", c + " IS NULL");
        row("ist nicht leer", "Ist Nicht Leer", c + " IS NOT NULL");
        row("equals ist leer", "= ist leer", c + " IS NULL");
        // A single word leer or NULL, or NULL after "<>", is ordinary text. Only the full phrases
        // mean a null test.
        row("leer alone is text", "leer", c + " = 'leer'");
        row("null alone is text", "NULL", c + " = 'NULL'");
        row("not equal null is text", "<> NULL", c + " <> 'NULL'");
        // The prefixes i:, CI: and "ohne Groß/Klein" (also spelled with ss or s) wrap both sides
        // in LOWER. A pattern keeps LIKE inside the LOWER form.
        row("case-insensitive", "i:berlin", "LOWER(" + c + ") = LOWER('berlin')");
        row("ohne gross/klein", QString::fromUtf8("ohne Groß/Klein  m*"), "LOWER(" + c + ") LIKE LOWER('m%')");
        row("ohne gros/klein", "OHNE gros/klein Bonn", "LOWER(" + c + ") = LOWER('Bonn')");
        row("ci with equals and wie", "CI:=Wie a?", "LOWER(" + c + ") LIKE LOWER('a_')");
        row("case-insensitive pattern", "i:M%", "LOWER(" + c + ") LIKE LOWER('M%')");
        // After a case prefix the text is taken literally. Operators, OR and even an empty rest
        // become part of the compared text, as "i:>5" and "i:a OR b" show.
        row("prefix alone", "i:", "LOWER(" + c + ") = LOWER('')");
        row("prefix keeps operator text", "i:>5", "LOWER(" + c + ") = LOWER('>5')");
        row("prefix keeps OR", "i:a OR b", "LOWER(" + c + ") = LOWER('a OR b')");
        // Zwischen/Und are the German BETWEEN/AND. The upper bound takes everything after Und, so
        // "5 OR 9" becomes one text bound, while numeric bounds stay unquoted.
        row("between", "BETWEEN 1 AND 5", c + " BETWEEN 1 AND 5");
        row("zwischen takes the rest", "Zwischen 1 Und 5 OR 9", c + " BETWEEN 1 AND '5 OR 9'");
        row("between texts", "zwischen A und M", c + " BETWEEN 'A' AND 'M'");
        // An English AND or OR between parts splits the criterion, but the German und does not.
        // ">1 AND <5 OR 9" folds left to right into ((>1 AND <5) OR =9), with no precedence of AND
        // over OR.
        row("and split", "Tom and Jerry", "(" + c + " = 'Tom') AND (" + c + " = 'Jerry')");
        row("und does not split", "Rock und Roll", c + " = 'Rock und Roll'");
        row("folded left to right", ">1 AND <5 OR 9", "((" + c + " > 1) AND (" + c + " < 5)) OR (" + c + " = 9)");
        // IN lists convert double quotes to single and normalise the separators to ", ". Empty
        // items are dropped, and an IN with no item at all falls back to a literal text
        // comparison.
        row("in list", "IN (\"A\", \"B\")", c + " IN ('A', 'B')");
        row("not in list", "NOT IN (\"A\",\"B\")", c + " NOT IN ('A', 'B')");
        row("nicht in drops empty items", "NICHT IN (1, 2, , 3)", c + " NOT IN (1, 2, 3)");
        row("empty in list", "IN ()", c + " = 'IN ()'");
        // An unbracketed Table.Field after an operator passes through unquoted, as a column
        // reference.
        row("qualified column", "> Bestellungen.Datum", c + " > Bestellungen.Datum");
        // A bracketed name becomes a quoted identifier. With one part it takes the table of the
        // criterion's column, here Kunden. With two parts it names both.
        row("bracket field of the same table", "> [Lieferdatum]", c + " > \"Kunden\".\"Lieferdatum\"");
        row("bracket table and field", "> [Artikel].[Preis]", c + " > \"Artikel\".\"Preis\"");
        // The table of a one-part bracket comes from the column passed in, so the same
        // "[Anmeldedatum]" on Bestelldatum still resolves to Kunden.
        row("bracket on another column", "< [Anmeldedatum]",
            "\"Kunden\".\"Bestelldatum\" < \"Kunden\".\"Anmeldedatum\"", "\"Kunden\".\"Bestelldatum\"");
        // The table part is found even when the quoted table name contains a doubled quote, so
        // "Kun""den" is not split at its inner quote.
        row("bracket field beside a quoted quote", "= [Plz]", "\"Kun\"\"den\".\"Ort\" = \"Kun\"\"den\".\"Plz\"",
            "\"Kun\"\"den\".\"Ort\"");
        // An aggregate column has no table, so a bracketed field on it is quoted alone.
        row("bracket on an aggregate", "> [Preis]", SUMME + " > \"Preis\"", SUMME);
        row("aggregate comparison", ">100", SUMME + " > 100", SUMME);
        // Texts that cannot be read as a form still give a condition.
        row("half a range", "zwischen 5", c + " = 'zwischen 5'");
        row("unclosed bracket", "[Preis", c + " = '[Preis'");
        row("unclosed double quote", "\"Berlin", c + " = '\"Berlin'");
        row("unclosed single quote", "'Berlin", c + " = '''Berlin'");
        row("operator alone", ">", c + " = '>'");
    }

    // Besides the exact text, it runs the condition on the database. This proves that every
    // generated condition is valid SQL whose column references resolve.
    void criterion_translates_each_form()
    {
        QFETCH(QString, column);
        QFETCH(QString, raw);
        QFETCH(QString, expected);
        const QString condition = _parse_criterion(column, raw);
        QCOMPARE(condition, expected);
        // Only the SUMME rows use an aggregate column, so the "SUM(" prefix is enough to pick
        // HAVING over WHERE.
        const bool aggregate = column.startsWith(QStringLiteral("SUM("));
        // All four tables that bracket references can reach are crossed in the FROM clause.
        // "Kun""den" has no rows, so the count is zero; only whether the statement runs matters
        // here.
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM \"Kunden\", \"Bestellungen\", \"Artikel\", \"Kun\"\"den\" ")
                            + (aggregate ? QStringLiteral("GROUP BY \"Kunden\".\"Ort\" HAVING ") : QStringLiteral("WHERE "))
                            + condition;
        // On failure, the message carries the whole statement and the database error, so a bad
        // condition can be read straight from the output.
        try {
            _db->fetch_all(sql);
        } catch (const DatabaseError& e) {
            QFAIL(qPrintable(sql + "\n" + e.message()));
        }
    }

    // A German criterion gives the SQL and the description of its English form; the
    // description says what the condition selects, and the SQL selects those rows.
    void criterion_sql_description_and_rows_agree_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("criterion");
        // An empty english value skips the second round of checks, because that criterion has no
        // separate English spelling.
        QTest::addColumn<QString>("english");  // "" when the form has no other
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QList<int>>("rows");
        auto row = [](const char* name, const QString& field, const QString& criterion, const QString& english,
                      const QString& condition, const QString& description, const QList<int>& rows) {
            QTest::newRow(name) << field << criterion << english << condition << description << rows;
        };
        // Both columns are written already qualified and quoted, exactly as the check builds them
        // with quote_identifier.
        const QString id = QStringLiteral("\"Teile\".\"id\"");
        const QString n = QStringLiteral("\"Teile\".\"n\"");
        // In the expected rows, the NULL row 5 never matches any LIKE or comparison. It only
        // matches the null tests, which select row 5 and nothing else.
        row("Wie", "id", "Wie 48Z*", "LIKE 48Z*", id + " LIKE '48Z%'", "id beginnt mit „48Z“", {1, 2});
        row("wie in small letters", "id", "wie  48Z?", "like 48Z?", id + " LIKE '48Z_'",
            "id ist „48Z?“ („?“ = an dieser Stelle ein beliebiges Zeichen)", {1, 2});
        row("Nicht Wie", "id", "Nicht Wie 48Z*", "NOT LIKE 48Z*", id + " NOT LIKE '48Z%'", "id beginnt nicht mit „48Z“", {3, 4});
        row("NICHT LIKE", "id", "NICHT LIKE A%", "NOT LIKE A%", id + " NOT LIKE 'A%'", "id beginnt nicht mit „A“", {1, 2, 4});
        row("Zwischen Und", "n", "Zwischen 65 Und 67", "BETWEEN 65 AND 67", n + " BETWEEN 65 AND 67",
            "n liegt zwischen 65 und 67", {1, 2, 3});
        // Inside Zwischen the star is plain text. By character order, only 'A1' lies between 'A*'
        // and 'B': '1' sorts after '*', '4' sorts before 'A', and lowercase 'b7' sorts after 'B'.
        row("zwischen with a star", "id", "zwischen A* und B", "BETWEEN A* AND B", id + " BETWEEN 'A*' AND 'B'",
            "id liegt zwischen A* und B", {3});
        row("ist leer", "id", "ist leer", "IS NULL", id + " IS NULL", "id ist leer", {5});
        row("IST NICHT LEER", "id", "IST NICHT LEER", "IS NOT NULL", id + " IS NOT NULL", "id ist nicht leer", {1, 2, 3, 4});
        row("Ist Null", "n", "Ist Null", "IS NULL", n + " IS NULL", "n ist leer", {5});
        // The English forms NOT NULL and IS NOT NULL give the same SQL and the same German
        // sentence as the German ones.
        row("Nicht Null", "n", "Nicht Null", "NOT NULL", n + " IS NOT NULL", "n ist nicht leer", {1, 2, 3, 4});
        row("Ist Nicht Null", "n", "Ist Nicht Null", "IS NOT NULL", n + " IS NOT NULL", "n ist nicht leer", {1, 2, 3, 4});
        row("Nicht In", "n", "Nicht In (65, 66)", "NOT IN (65, 66)", n + " NOT IN (65, 66)", "n ist keiner von (65, 66)",
            {3, 4});
        row("In", "n", "In (65, 70)", "", n + " IN (65, 70)", "n ist einer von (65, 70)", {1, 4});
        // The case-insensitive equality only finds 'b7' when searching "B7", and the description
        // adds the note that letter case does not matter.
        row("ohne Groß/Klein", "id", QString::fromUtf8("ohne Groß/Klein B7"), "i:B7", "LOWER(" + id + ") = LOWER('B7')",
            QString::fromUtf8("id ist B7 (Groß-/Kleinschreibung egal)"), {4});
        row("i: with Wie", "id", "i:Wie B*", "ci:LIKE B*", "LOWER(" + id + ") LIKE LOWER('B%')",
            QString::fromUtf8("id beginnt mit „B“ (Groß-/Kleinschreibung egal)"), {4});
        // Patterns say where their text stands, without the wildcards; "?" stays, explained.
        row("trailing star", "id", "48*", "LIKE 48%", id + " LIKE '48%'", "id beginnt mit „48“", {1, 2});
        row("leading star", "id", "*1", "Wie %1", id + " LIKE '%1'", "id endet mit „1“", {1, 3});
        row("stars on both sides", "id", "Wie *Z*", "LIKE %Z%", id + " LIKE '%Z%'", "id enthält „Z“", {1, 2});
        row("star inside", "id", "4*2", "LIKE 4%2", id + " LIKE '4%2'", "id beginnt mit „4“ und endet danach mit „2“", {2});
        row("question mark", "id", "?1", "LIKE ?1", id + " LIKE '_1'",
            "id ist „?1“ („?“ = an dieser Stelle ein beliebiges Zeichen)", {3});
        // A pattern of only stars matches any non-NULL value, so rows 1 to 4 and not the NULL row.
        row("only stars", "id", "*", "LIKE %", id + " LIKE '%'", "id hat einen beliebigen Wert", {1, 2, 3, 4});
        row("equals with a pattern", "id", "=48*", "LIKE \"48*\"", id + " LIKE '48%'", "id beginnt mit „48“", {1, 2});
        row("not equal with a pattern", "id", "<>48*", "NOT LIKE 48*", id + " NOT LIKE '48%'", "id beginnt nicht mit „48“",
            {3, 4});
        // NOT LIKE with text at both ends cannot be said as "does not begin with", so the
        // description states that the value does not match the pattern, then spells the pattern
        // out.
        row("not like, two pieces", "id", "Nicht Wie 4*2", "NOT LIKE 4%2", id + " NOT LIKE '4%2'",
            "id entspricht nicht dem Muster: beginnt mit „4“ und endet danach mit „2“", {1, 3, 4});
        row("case-insensitive percent", "id", "i:b%", "ci:LIKE b*", "LOWER(" + id + ") LIKE LOWER('b%')",
            QString::fromUtf8("id beginnt mit „b“ (Groß-/Kleinschreibung egal)"), {4});
        // leer and nicht leer compare with those words, unlike ist leer (IS NULL).
        row("leer is a text", "id", "leer", "= leer", id + " = 'leer'", "id ist der Text „leer“", {});
        row("nicht leer is a text", "id", "nicht leer", "= \"nicht leer\"", id + " = 'nicht leer'",
            "id ist der Text „nicht leer“", {});
        row("not equal to leer", "id", "<> leer", "", id + " <> 'leer'", "id ungleich dem Text „leer“", {1, 2, 3, 4});
        row("leer ignoring case", "id", "i:Leer", "", "LOWER(" + id + ") = LOWER('Leer')",
            QString::fromUtf8("id ist der Text „Leer“ (Groß-/Kleinschreibung egal)"), {});
        // "" is an empty text, distinct from NULL: "= ''" matches no row, and "<> ''" matches only
        // the non-NULL rows.
        row("empty text", "id", "\"\"", "= ''", id + " = ''", "id ist ein leerer Text", {});
        row("not an empty text", "id", "<> \"\"", "", id + " <> ''", "id ist kein leerer Text", {1, 2, 3, 4});
        row("operator alone is a text", "id", ">", "", id + " = '>'", "id ist >", {});
        // With 65 < n < 70, n 66 (row 2) and 67 (row 3) qualify. n 70 is excluded by the strict
        // bound and 65 by the lower one.
        row("AND between two comparisons", "n", ">65 AND <70", "", "(" + n + " > 65) AND (" + n + " < 70)",
            QString::fromUtf8("n größer als 65 und n kleiner als 70"), {2, 3});
        // The parts of an OR may have different forms: here a pattern and a plain equality. Each
        // part is parenthesised on its own.
        row("OR between a pattern and a value", "id", "48Z* OR A1", "", "(" + id + " LIKE '48Z%') OR (" + id + " = 'A1')",
            QString::fromUtf8("id beginnt mit „48Z“ oder id ist A1"), {1, 2, 3});
    }

    // Checks SQL and description for the German criterion and, when one is given, for its English
    // spelling too. It then lets the SQL pick Teile's rows.
    void criterion_sql_description_and_rows_agree()
    {
        QFETCH(QString, field);
        QFETCH(QString, criterion);
        QFETCH(QString, english);
        QFETCH(QString, condition);
        QFETCH(QString, description);
        QFETCH(QList<int>, rows);
        // The column is built the same way the generator builds one, so the expected condition
        // text includes the quoted table name.
        const QString column = QStringLiteral("\"Teile\".") + quote_identifier(field);
        QCOMPARE(_parse_criterion(column, criterion), condition);
        QCOMPARE(_german_condition(field, criterion), description);
        if (!english.isEmpty()) {
            QCOMPARE(_parse_criterion(column, english), condition);
            QCOMPARE(_german_condition(field, english), description);
        }
        QList<int> selected;
        // ORDER BY nr makes the selected list comparable with the expected, ordered list.
        for (const Row& r : _db->fetch_all("SELECT nr FROM Teile WHERE " + condition + " ORDER BY nr"))
            selected << int(r[0].to_int());
        QCOMPARE(selected, rows);
    }

    // A leading "=" marks the new value as an SQL expression and is removed. Other text is trimmed
    // and then quoted, unless it is a number. A #date# becomes a quoted text.
    void new_values_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("expected");
        QTest::newRow("expression") << "= Preis * 1.19" << "Preis * 1.19";
        QTest::newRow("concatenation") << "= '0' || Telefon" << "'0' || Telefon";
        QTest::newRow("text") << "Berlin" << "'Berlin'";
        QTest::newRow("number") << " 42 " << "42";
        QTest::newRow("date") << "#2024-01-01#" << "'2024-01-01'";
    }

    void new_values()
    {
        QFETCH(QString, raw);
        QFETCH(QString, expected);
        QCOMPARE(_sql_update_value(raw), expected);
    }

    // Each row gives a design, its manual joins and the full expected SELECT, which is then run on
    // the fixture database.
    void select_statement_data()
    {
        QTest::addColumn<std::vector<ColumnSpec>>("specs");
        QTest::addColumn<JoinEdges>("joins");
        QTest::addColumn<QString>("expected");
        const QString asc = SORT_ASC;
        const QString desc = SORT_DESC;

        // The join comes from Bestellungen's foreign key. A shown non-aggregate column becomes
        // GROUP BY. "Summe" becomes SUM with the alias Summe_Betrag (function name, underscore,
        // field), and a criterion on it goes to HAVING.
        QTest::newRow("join with sum, having and sort")
            << std::vector<ColumnSpec>{col("Kunden", "Name", {}, {}, {}, asc), col("Bestellungen", "Betrag", "Summe", ">100")}
            << JoinEdges{}
            << "SELECT \"Kunden\".\"Name\", SUM(\"Bestellungen\".\"Betrag\") AS \"Summe_Betrag\"\n"
               "FROM \"Kunden\"\n"
               "  INNER JOIN \"Bestellungen\" ON \"Bestellungen\".\"KundenID\" = \"Kunden\".\"KundenID\"\n"
               "GROUP BY \"Kunden\".\"Name\"\n"
               "HAVING (SUM(\"Bestellungen\".\"Betrag\") > 100)\n"
               "ORDER BY \"Kunden\".\"Name\" ASC;";
        // The Kriterien row and each Oder row become their own parenthesised group, joined with OR
        // on a new line.
        QTest::newRow("oder row")
            << std::vector<ColumnSpec>{col("Kunden", "Name"), col("Kunden", "Ort", {}, "Berlin", {"Hamburg"})}
            << JoinEdges{}
            << "SELECT \"Kunden\".\"Name\", \"Kunden\".\"Ort\"\n"
               "FROM \"Kunden\"\n"
               "WHERE (\"Kunden\".\"Ort\" = 'Berlin')\n"
               "   OR (\"Kunden\".\"Ort\" = 'Hamburg');";
        // A "Bedingung" column only filters. When nothing is shown, the statement counts the
        // matching rows under the alias Anzahl.
        QTest::newRow("only a condition counts")
            << std::vector<ColumnSpec>{col("Kunden", "Ort", "Bedingung", "Berlin")} << JoinEdges{}
            << "SELECT COUNT(*) AS Anzahl\nFROM \"Kunden\"\nWHERE (\"Kunden\".\"Ort\" = 'Berlin');";
        // Anzahl on the all-fields column counts rows with COUNT(*) and takes the alias
        // Anzahl_Alle.
        QTest::newRow("count of all")
            << std::vector<ColumnSpec>{col("Kunden", "*", "Anzahl")} << JoinEdges{}
            << "SELECT COUNT(*) AS \"Anzahl_Alle\"\nFROM \"Kunden\";";
        // A hidden Gruppierung column stays in GROUP BY but not in the select list.
        QTest::newRow("hidden grouping stays in group by")
            << std::vector<ColumnSpec>{hidden(col("Kunden", "Ort", "Gruppierung")), col("Kunden", "KundenID", "Anzahl")}
            << JoinEdges{}
            << "SELECT COUNT(\"Kunden\".\"KundenID\") AS \"Anzahl_KundenID\"\nFROM \"Kunden\"\n"
               "GROUP BY \"Kunden\".\"Ort\";";
        // With nothing else shown, the hidden grouping column is selected, so the statement still
        // has a select list.
        QTest::newRow("only hidden grouping selects the group list")
            << std::vector<ColumnSpec>{hidden(col("Kunden", "Ort", "Gruppierung"))} << JoinEdges{}
            << "SELECT \"Kunden\".\"Ort\"\nFROM \"Kunden\"\nGROUP BY \"Kunden\".\"Ort\";";
        // With every column hidden and no grouping, each source is selected with .* in the order
        // the sources appear.
        QTest::newRow("all hidden selects every source")
            << std::vector<ColumnSpec>{hidden(col("Kunden", "Name")), hidden(col("Bestellungen", "Betrag", {}, ">10"))}
            << JoinEdges{}
            << "SELECT \"Kunden\".*, \"Bestellungen\".*\nFROM \"Kunden\"\n"
               "  INNER JOIN \"Bestellungen\" ON \"Bestellungen\".\"KundenID\" = \"Kunden\".\"KundenID\"\n"
               "WHERE (\"Bestellungen\".\"Betrag\" > 10);";
        // C is joined to A through its key, and B, which has no tie, is added after a comma. The
        // join order follows the ties, not the grid order.
        QTest::newRow("unconnected source goes last")
            << std::vector<ColumnSpec>{col("A", "x"), col("B", "y"), col("C", "z")} << JoinEdges{}
            << "SELECT \"A\".\"x\", \"B\".\"y\", \"C\".\"z\"\nFROM \"A\"\n"
               "  INNER JOIN \"C\" ON \"C\".\"a_id\" = \"A\".\"id\", \"B\";";
        QTest::newRow("no relation at all")
            << std::vector<ColumnSpec>{col("A", "x"), col("B", "y")} << JoinEdges{}
            << "SELECT \"A\".\"x\", \"B\".\"y\"\nFROM \"A\", \"B\";";
        // A key between the same pair outranks a drawn join, so the drawn Name = Datum join is
        // left out.
        QTest::newRow("foreign key wins over a manual join")
            << std::vector<ColumnSpec>{col("Kunden", "Name"), col("Bestellungen", "Betrag")}
            << JoinEdges{{"Kunden", "Name", "Bestellungen", "Datum"}}
            << "SELECT \"Kunden\".\"Name\", \"Bestellungen\".\"Betrag\"\nFROM \"Kunden\"\n"
               "  INNER JOIN \"Bestellungen\" ON \"Bestellungen\".\"KundenID\" = \"Kunden\".\"KundenID\";";
        // A drawn join puts the joined source's column on the left of "=", whichever way it was
        // drawn.
        QTest::newRow("manual join")
            << std::vector<ColumnSpec>{col("A", "x"), col("B", "y")} << JoinEdges{{"B", "id", "A", "id"}}
            << "SELECT \"A\".\"x\", \"B\".\"y\"\nFROM \"A\"\n  INNER JOIN \"B\" ON \"B\".\"id\" = \"A\".\"id\";";
        // A REFERENCES clause without a column list, naming kunden in other letter case, still
        // joins Kunden on its primary key KundenID.
        QTest::newRow("key without column list joins the primary key")
            << std::vector<ColumnSpec>{col("Posten", "Menge"), col("Kunden", "Name")} << JoinEdges{}
            << "SELECT \"Posten\".\"Menge\", \"Kunden\".\"Name\"\nFROM \"Posten\"\n"
               "  INNER JOIN \"Kunden\" ON \"Kunden\".\"KundenID\" = \"Posten\".\"KundenID\";";
        // A key from Mitarbeiter to itself ties it to no other source, so it is crossed with A.
        QTest::newRow("self reference never connects")
            << std::vector<ColumnSpec>{col("Mitarbeiter", "Name"), col("A", "x")} << JoinEdges{}
            << "SELECT \"Mitarbeiter\".\"Name\", \"A\".\"x\"\nFROM \"Mitarbeiter\", \"A\";";
        // A two-column key gives one join whose ON condition ANDs both column pairs.
        QTest::newRow("composite key joins on all its pairs")
            << std::vector<ColumnSpec>{col("Lager", "Name"), col("Fach", "FachID")} << JoinEdges{}
            << "SELECT \"Lager\".\"Name\", \"Fach\".\"FachID\"\nFROM \"Lager\"\n"
               "  INNER JOIN \"Fach\" ON \"Fach\".\"LOrt\" = \"Lager\".\"Ort\" AND \"Fach\".\"LRegal\" = \"Lager\".\"Regal\";";
        // Criteria in one row are ANDed across columns. The empty second Oder entry is skipped, so
        // Bonn from the third still forms its own OR group.
        QTest::newRow("oder rows one and three")
            << std::vector<ColumnSpec>{col("Kunden", "Ort", {}, "Berlin", {"Hamburg", "", "Bonn"}), col("Kunden", "Name", {}, "A*")}
            << JoinEdges{}
            << "SELECT \"Kunden\".\"Ort\", \"Kunden\".\"Name\"\nFROM \"Kunden\"\n"
               "WHERE (\"Kunden\".\"Ort\" = 'Berlin'\n    AND \"Kunden\".\"Name\" LIKE 'A%')\n"
               "   OR (\"Kunden\".\"Ort\" = 'Hamburg')\n   OR (\"Kunden\".\"Ort\" = 'Bonn');";
        // A sort on the all-fields column is dropped. A hidden aggregate has no alias in the
        // select list, so it sorts by its expression, here MAX(...).
        QTest::newRow("sorts: all fields ignored, hidden aggregate by expression")
            << std::vector<ColumnSpec>{col("Kunden", "*", {}, {}, {}, asc), col("Kunden", "Ort", "Gruppierung"),
                                       hidden(col("Kunden", "Rabatt", "Max", {}, {}, desc))}
            << JoinEdges{}
            << "SELECT \"Kunden\".\"Ort\"\nFROM \"Kunden\"\nGROUP BY \"Kunden\".\"Ort\"\n"
               "ORDER BY MAX(\"Kunden\".\"Rabatt\") DESC;";
        // A shown aggregate sorts by its alias instead of repeating the expression.
        QTest::newRow("shown aggregate sorts by its alias")
            << std::vector<ColumnSpec>{col("Kunden", "Ort"), col("Kunden", "Rabatt", "Mittelwert", {}, {}, desc)}
            << JoinEdges{}
            << "SELECT \"Kunden\".\"Ort\", AVG(\"Kunden\".\"Rabatt\") AS \"Mittelwert_Rabatt\"\nFROM \"Kunden\"\n"
               "GROUP BY \"Kunden\".\"Ort\"\nORDER BY \"Mittelwert_Rabatt\" DESC;";
        // The saved query has no ties, so it is crossed with Kunden. The expected text keeps
        // "__view_Umsatz" for the all-fields column and uses "Umsatz" in FROM, and the statement
        // still has to run.
        QTest::newRow("saved query: all fields by its view, source by its name")
            << std::vector<ColumnSpec>{col("__view_Umsatz", "*"), col("Kunden", "Name")} << JoinEdges{}
            << "SELECT \"__view_Umsatz\".*, \"Kunden\".\"Name\"\nFROM \"Umsatz\", \"Kunden\";";
        // A drawn join to a saved query uses the name Umsatz in the ON clause, in the field
        // reference and in the WHERE clause.
        QTest::newRow("saved query joined by hand")
            << std::vector<ColumnSpec>{col("Kunden", "Name"), col("__view_Umsatz", "Summe_Betrag", {}, ">50")}
            << JoinEdges{{"__view_Umsatz", "KundenID", "Kunden", "KundenID"}}
            << "SELECT \"Kunden\".\"Name\", \"Umsatz\".\"Summe_Betrag\"\nFROM \"Kunden\"\n"
               "  INNER JOIN \"Umsatz\" ON \"Umsatz\".\"KundenID\" = \"Kunden\".\"KundenID\"\n"
               "WHERE (\"Umsatz\".\"Summe_Betrag\" > 50);";
        // A user view is a source like a table; the i: prefix makes the comparison
        // case-insensitive.
        QTest::newRow("user view")
            << std::vector<ColumnSpec>{col("Stammkunden", "Name", {}, "i:anna")} << JoinEdges{}
            << "SELECT \"Stammkunden\".\"Name\"\nFROM \"Stammkunden\"\n"
               "WHERE (LOWER(\"Stammkunden\".\"Name\") = LOWER('anna'));";
        // A Bedingung criterion filters rows before grouping, in WHERE, while the criterion on the
        // count filters groups, in HAVING.
        QTest::newRow("condition filters before grouping")
            << std::vector<ColumnSpec>{col("Kunden", "Ort"), col("Kunden", "KundenID", "Anzahl", ">1"),
                                       col("Kunden", "Rabatt", "Bedingung", ">0")}
            << JoinEdges{}
            << "SELECT \"Kunden\".\"Ort\", COUNT(\"Kunden\".\"KundenID\") AS \"Anzahl_KundenID\"\nFROM \"Kunden\"\n"
               "WHERE (\"Kunden\".\"Rabatt\" > 0)\nGROUP BY \"Kunden\".\"Ort\"\n"
               "HAVING (COUNT(\"Kunden\".\"KundenID\") > 1);";
        // An Oder row over a grouped column and an aggregate keeps its OR inside HAVING.
        QTest::newRow("oder across a grouped column and an aggregate")
            << std::vector<ColumnSpec>{col("Kunden", "Ort", {}, "Berlin"), col("Kunden", "KundenID", "Anzahl", {}, {">1"})}
            << JoinEdges{}
            << "SELECT \"Kunden\".\"Ort\", COUNT(\"Kunden\".\"KundenID\") AS \"Anzahl_KundenID\"\nFROM \"Kunden\"\n"
               "GROUP BY \"Kunden\".\"Ort\"\n"
               "HAVING (\"Kunden\".\"Ort\" = 'Berlin')\n   OR (COUNT(\"Kunden\".\"KundenID\") > 1);";
        // Both criteria share the first Oder row, so they are ANDed and can be split: the grouped
        // column goes to WHERE and the count to HAVING.
        QTest::newRow("grouped and aggregate criteria in one row stay apart")
            << std::vector<ColumnSpec>{col("Kunden", "Ort", {}, {}, {"Berlin"}), col("Kunden", "KundenID", "Anzahl", {}, {">1"})}
            << JoinEdges{}
            << "SELECT \"Kunden\".\"Ort\", COUNT(\"Kunden\".\"KundenID\") AS \"Anzahl_KundenID\"\nFROM \"Kunden\"\n"
               "WHERE (\"Kunden\".\"Ort\" = 'Berlin')\nGROUP BY \"Kunden\".\"Ort\"\n"
               "HAVING (COUNT(\"Kunden\".\"KundenID\") > 1);";
    }

    // First compares the exact text, then runs it on the fixture database, so a syntactically
    // valid but wrong statement still fails on the comparison.
    void select_statement()
    {
        QFETCH(std::vector<ColumnSpec>, specs);
        QFETCH(JoinEdges, joins);
        QFETCH(QString, expected);
        const QString sql = build_select_sql(specs, _schemas, joins);
        QCOMPARE(sql, expected);
        try {
            _db->fetch_all(sql);
        } catch (const DatabaseError& e) {
            QFAIL(qPrintable(e.message()));
        }
    }

    // A box on the canvas without a grid column joins the statement where it ties sources
    // together that would otherwise be crossed; the description names what the SQL reads.
    void canvas_sources_join_what_would_stand_apart_data()
    {
        // canvas lists the boxes on the design surface, in their order there, including those
        // without a grid column.
        QTest::addColumn<std::vector<ColumnSpec>>("specs");
        QTest::addColumn<QStringList>("canvas");
        QTest::addColumn<JoinEdges>("joins");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("description");  // "" when not looked at

        // Position reaches Kunden only through Bestellungen, which has no grid column, so it is
        // joined in. One row results, because only Ben's order 3 has a Position.
        QTest::newRow("middle table along foreign keys")
            << std::vector<ColumnSpec>{col("Kunden", "Name"), col("Position", "Menge")}
            << QStringList{"Kunden", "Bestellungen", "Position"} << JoinEdges{}
            << "SELECT \"Kunden\".\"Name\", \"Position\".\"Menge\"\nFROM \"Kunden\"\n"
               "  INNER JOIN \"Bestellungen\" ON \"Bestellungen\".\"KundenID\" = \"Kunden\".\"KundenID\"\n"
               "  INNER JOIN \"Position\" ON \"Position\".\"BestellID\" = \"Bestellungen\".\"BestellID\";"
            << 1
            << "Zeige Name und Menge,\naus der Tabelle Kunden, der Tabelle Position und der Tabelle Bestellungen,\n"
               "verbunden über die KundenID (Bestellungen.KundenID = Kunden.KundenID), "
               "die BestellID (Position.BestellID = Bestellungen.BestellID).";
        // Position and A add no tie between Kunden and Bestellungen, which are already joined, so
        // neither appears in the statement. The three orders give three rows.
        QTest::newRow("a box that connects nothing stays out")
            << std::vector<ColumnSpec>{col("Kunden", "Name"), col("Bestellungen", "Betrag")}
            << QStringList{"Position", "Kunden", "A", "Bestellungen"} << JoinEdges{}
            << "SELECT \"Kunden\".\"Name\", \"Bestellungen\".\"Betrag\"\nFROM \"Kunden\"\n"
               "  INNER JOIN \"Bestellungen\" ON \"Bestellungen\".\"KundenID\" = \"Kunden\".\"KundenID\";"
            << 3
            << "Zeige Name und Betrag,\naus der Tabelle Kunden und der Tabelle Bestellungen,\n"
               "verbunden über die KundenID (Bestellungen.KundenID = Kunden.KundenID).";
        // Neither Bestellungen nor Position ties B to Kunden, so B is crossed with a comma.
        // Because B has no rows, the result is empty.
        QTest::newRow("a source without any relation still follows a comma")
            << std::vector<ColumnSpec>{col("Kunden", "Name"), col("B", "y")}
            << QStringList{"Kunden", "B", "Bestellungen", "Position"} << JoinEdges{}
            << "SELECT \"Kunden\".\"Name\", \"B\".\"y\"\nFROM \"Kunden\", \"B\";" << 0
            << "Zeige Name und y,\naus der Tabelle Kunden und der Tabelle B.";
        // C is joined through its key to A and then through the drawn join to B. The description
        // names a column only when both sides share it, so here the pairs appear only in
        // parentheses.
        QTest::newRow("middle table through a manual join")
            << std::vector<ColumnSpec>{col("A", "x"), col("B", "y")} << QStringList{"A", "B", "C"}
            << JoinEdges{{"C", "z", "B", "y"}}
            << "SELECT \"A\".\"x\", \"B\".\"y\"\nFROM \"A\"\n  INNER JOIN \"C\" ON \"C\".\"a_id\" = \"A\".\"id\"\n"
               "  INNER JOIN \"B\" ON \"B\".\"y\" = \"C\".\"z\";"
            << 0
            << "Zeige x und y,\naus der Tabelle A, der Tabelle B und der Tabelle C,\n"
               "verbunden über (C.a_id = A.id), (C.z = B.y).";
        // Kunden–Bestellungen–Artikel–B is found first but is longer than Kunden–Posten–B.
        QTest::newRow("the shortest path")
            << std::vector<ColumnSpec>{col("Kunden", "Name"), col("B", "y")}
            << QStringList{"Kunden", "B", "Bestellungen", "Artikel", "Posten"}
            << JoinEdges{{"Bestellungen", "Betrag", "Artikel", "Preis"}, {"Artikel", "ArtikelID", "B", "id"},
                         {"Posten", "Menge", "B", "id"}}
            << "SELECT \"Kunden\".\"Name\", \"B\".\"y\"\nFROM \"Kunden\"\n"
               "  INNER JOIN \"Posten\" ON \"Posten\".\"KundenID\" = \"Kunden\".\"KundenID\"\n"
               "  INNER JOIN \"B\" ON \"B\".\"id\" = \"Posten\".\"Menge\";"
            << 0 << QString();
        // Of two paths of one length, the one whose edges come first: foreign keys in schema
        // order before manual joins, whatever the order of the boxes.
        QTest::newRow("equal paths follow the edge order")
            << std::vector<ColumnSpec>{col("Kunden", "Name"), col("Artikel", "Preis")}
            << QStringList{"Kunden", "Artikel", "Posten", "Bestellungen"}
            << JoinEdges{{"Posten", "Menge", "Artikel", "ArtikelID"}, {"Bestellungen", "Betrag", "Artikel", "Preis"}}
            << "SELECT \"Kunden\".\"Name\", \"Artikel\".\"Preis\"\nFROM \"Kunden\"\n"
               "  INNER JOIN \"Bestellungen\" ON \"Bestellungen\".\"KundenID\" = \"Kunden\".\"KundenID\"\n"
               "  INNER JOIN \"Artikel\" ON \"Artikel\".\"Preis\" = \"Bestellungen\".\"Betrag\";"
            << 0 << QString();
    }

    // Also counts the result rows. The description is compared only where a row gives one.
    void canvas_sources_join_what_would_stand_apart()
    {
        QFETCH(std::vector<ColumnSpec>, specs);
        QFETCH(QStringList, canvas);
        QFETCH(JoinEdges, joins);
        QFETCH(QString, expected);
        QFETCH(int, rows);
        QFETCH(QString, description);
        const QString sql = build_select_sql(specs, _schemas, joins, canvas);
        QCOMPARE(sql, expected);
        QCOMPARE(int(_db->fetch_all(sql).size()), rows);
        if (!description.isEmpty()) QCOMPARE(german_description(specs, _schemas, joins, QTYPE_SELECT, canvas), description);
    }

    // Sources tied to each other join on their keys even when the first source is tied to
    // none of them; only a source without any tie is crossed with the rest.
    void groups_of_sources_join_on_their_own_keys_data()
    {
        // rows is the product of the groups' sizes, since separate groups are crossed.
        QTest::addColumn<std::vector<ColumnSpec>>("specs");
        QTest::addColumn<JoinEdges>("joins");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("rows");
        // Raum has no tie, yet Stuhl and Tisch still join each other after the comma: 2 rooms × 2
        // joined pairs = 4 rows.
        QTest::newRow("root without a tie")
            << std::vector<ColumnSpec>{col("Raum", "name"), col("Stuhl", "farbe"), col("Tisch", "form")} << JoinEdges{}
            << "SELECT \"Raum\".\"name\", \"Stuhl\".\"farbe\", \"Tisch\".\"form\"\nFROM \"Raum\", \"Stuhl\"\n"
               "  INNER JOIN \"Tisch\" ON \"Tisch\".\"id\" = \"Stuhl\".\"tisch_id\";"
            << 4;
        // Groups follow the order of their first source. Raum (2) × Tisch–Stuhl (2) ×
        // Kunden–Bestellungen (3) gives 12 rows.
        QTest::newRow("two groups and a loner")
            << std::vector<ColumnSpec>{col("Raum", "name"), col("Tisch", "form"), col("Kunden", "Name"),
                                       col("Stuhl", "farbe"), col("Bestellungen", "Betrag")}
            << JoinEdges{}
            << "SELECT \"Raum\".\"name\", \"Tisch\".\"form\", \"Kunden\".\"Name\", \"Stuhl\".\"farbe\", "
               "\"Bestellungen\".\"Betrag\"\nFROM \"Raum\", \"Tisch\"\n"
               "  INNER JOIN \"Stuhl\" ON \"Stuhl\".\"tisch_id\" = \"Tisch\".\"id\", \"Kunden\"\n"
               "  INNER JOIN \"Bestellungen\" ON \"Bestellungen\".\"KundenID\" = \"Kunden\".\"KundenID\";"
            << 12;
        // The drawn join ties Artikel to B within its own group, and the unconnected Tisch goes
        // last. Because B has no rows, the result is empty.
        QTest::newRow("group tied by a manual join, loner last")
            << std::vector<ColumnSpec>{col("Raum", "name"), col("B", "y"), col("Artikel", "Preis"), col("Tisch", "form")}
            << JoinEdges{{"Artikel", "ArtikelID", "B", "id"}}
            << "SELECT \"Raum\".\"name\", \"B\".\"y\", \"Artikel\".\"Preis\", \"Tisch\".\"form\"\n"
               "FROM \"Raum\", \"B\"\n  INNER JOIN \"Artikel\" ON \"Artikel\".\"ArtikelID\" = \"B\".\"id\", \"Tisch\";"
            << 0;
    }

    void groups_of_sources_join_on_their_own_keys()
    {
        QFETCH(std::vector<ColumnSpec>, specs);
        QFETCH(JoinEdges, joins);
        QFETCH(QString, expected);
        QFETCH(int, rows);
        const QString sql = build_select_sql(specs, _schemas, joins);
        QCOMPARE(sql, expected);
        QCOMPARE(int(_db->fetch_all(sql).size()), rows);
    }

    // An empty design gives an empty string, not an error.
    void select_statement_of_empty_design_is_empty()
    {
        QCOMPARE(build_select_sql({}, _schemas, {}), QString());
    }

    // The Bedingung criterion can only sit in WHERE, but the Oder row asks to OR it with a count
    // criterion that needs HAVING. The build is refused, and the message starts with the error
    // type and the German text.
    void oder_row_across_condition_and_aggregate_is_refused()
    {
        const std::vector<ColumnSpec> specs = {col("Kunden", "Ort"), col("Kunden", "Rabatt", "Bedingung", ">0"),
                                               col("Kunden", "KundenID", "Anzahl", {}, {">1"})};
        QVERIFY(test_db::message_of([&] { build_select_sql(specs, _schemas, {}); })
                    .startsWith("ValueError: Die Kriterien lassen sich so nicht in eine Abfrage übersetzen"));
    }

    // Only the listed tables take part, so the drawn join to Artikel is dropped. A join drawn
    // between the same columns as a key, in either direction, adds no second edge. The last field
    // is false for a key edge and true for a drawn one.
    void join_edges_follow_keys_then_manual_joins()
    {
        const QStringList tables = {"Kunden", "Bestellungen"};
        // Drawn against the key's direction between the same columns: no second edge.
        const JoinLinks edges = _collect_join_edges(
            tables, _schemas,
            {{"Kunden", "KundenID", "Bestellungen", "KundenID"}, {"Kunden", "Name", "Bestellungen", "Datum"},
             {"Kunden", "Name", "Artikel", "Preis"}});
        QCOMPARE(edges, (JoinLinks{{"Bestellungen", "Kunden", {{"KundenID", "KundenID"}}, false},
                                   {"Kunden", "Bestellungen", {{"Name", "Datum"}}, true}}));
        // A composite key is one edge over all its column pairs.
        QCOMPARE(_collect_join_edges({"Fach", "Lager"}, _schemas, {}),
                 (JoinLinks{{"Fach", "Lager", {{"LOrt", "Ort"}, {"LRegal", "Regal"}}, false}}));
        // Each pair is (referencing source, referenced source). Posten counts because its
        // lowercase reference matches Kunden.
        QCOMPARE(_foreign_key_pairs({"Kunden", "Posten", "Bestellungen"}, _schemas),
                 (std::vector<std::pair<QString, QString>>{{"Bestellungen", "Kunden"}, {"Posten", "Kunden"}}));
    }

    // Where several keys link two sources, the statement joins over one of them (the first
    // declared, or the one chosen), and the description names that one and no other.
    void several_keys_join_over_one_data()
    {
        QTest::addColumn<std::vector<ColumnSpec>>("specs");
        QTest::addColumn<KeyChoices>("choices");
        QTest::addColumn<QString>("join");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("described");
        // All three films have language 1, so the first key gives 3 rows. Only film B has an
        // original language, so the chosen key gives 1 row.
        const std::vector<ColumnSpec> films = {col("film", "title"), col("language", "name")};
        QTest::newRow("first declared key")
            << films << KeyChoices{}
            << "INNER JOIN \"language\" ON \"language\".\"language_id\" = \"film\".\"language_id\";" << 3
            << "verbunden über die language_id (film.language_id = language.language_id).";
        QTest::newRow("chosen key")
            << films << KeyChoices{{"film", {"original_language_id"}, "language"}}
            << "INNER JOIN \"language\" ON \"language\".\"language_id\" = \"film\".\"original_language_id\";" << 1
            << "verbunden über (film.original_language_id = language.language_id).";
        // A choice naming a column that is not one of the keys is ignored, and the first declared
        // key is used.
        QTest::newRow("a choice of no key")
            << films << KeyChoices{{"film", {"title"}, "language"}}
            << "INNER JOIN \"language\" ON \"language\".\"language_id\" = \"film\".\"language_id\";" << 3
            << "verbunden über die language_id (film.language_id = language.language_id).";
        // Keys in both directions: the first in the schema map's order.
        const std::vector<ColumnSpec> stores = {col("store", "store_id"), col("staff", "name")};
        // Both directions link store and staff. The first key in the schema map gives two staff
        // rows of store 1, and the chosen manager key gives one row.
        QTest::newRow("keys both ways")
            << stores << KeyChoices{}
            << "INNER JOIN \"staff\" ON \"staff\".\"store_id\" = \"store\".\"store_id\";" << 2
            << "verbunden über die store_id (staff.store_id = store.store_id).";
        QTest::newRow("keys both ways, the other chosen")
            << stores << KeyChoices{{"store", {"manager_staff_id"}, "staff"}}
            << "INNER JOIN \"staff\" ON \"staff\".\"staff_id\" = \"store\".\"manager_staff_id\";" << 1
            << "verbunden über (store.manager_staff_id = staff.staff_id).";
    }

    // Requires exactly one INNER JOIN and exactly one "=" pair in the description, so a second key
    // cannot sneak into either.
    void several_keys_join_over_one()
    {
        QFETCH(std::vector<ColumnSpec>, specs);
        QFETCH(KeyChoices, choices);
        QFETCH(QString, join);
        QFETCH(int, rows);
        QFETCH(QString, described);
        const QString sql = build_select_sql(specs, _schemas, {}, {}, choices);
        QVERIFY2(sql.endsWith(join), qPrintable(sql));
        QCOMPARE(sql.count("INNER JOIN"), 1);
        QCOMPARE(int(_db->fetch_all(sql).size()), rows);
        const QString text = german_description(specs, _schemas, {}, QTYPE_SELECT, {}, choices);
        QVERIFY2(text.endsWith("\n" + described), qPrintable(text));
        QCOMPARE(text.count("verbunden"), 1);
        QCOMPARE(text.count(" = "), 1);
    }

    // Each row gives the action statement and the SELECT that previews the rows it would touch.
    void action_statements_data()
    {
        QTest::addColumn<int>("qtype");
        QTest::addColumn<std::vector<ColumnSpec>>("specs");
        QTest::addColumn<JoinEdges>("joins");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("preview");
        const JoinEdges kunden_bestellungen = {{"Kunden", "KundenID", "Bestellungen", "KundenID"}};

        // Only columns with a new value enter SET, and an expression after "=" is kept as typed. A
        // column with an empty new value only adds criteria. The preview reuses the WHERE clause
        // unchanged.
        QTest::newRow("update of one table")
            << QTYPE_UPDATE
            << std::vector<ColumnSpec>{upd("Kunden", "Rabatt", "0.1"), upd("Kunden", "Name", "= Name || '!'", "Anna"),
                                       upd("Kunden", "Ort", "", "Berlin", {"Hamburg"})}
            << JoinEdges{}
            << "UPDATE \"Kunden\"\nSET \"Rabatt\" = 0.1, \"Name\" = Name || '!'\n"
               "WHERE (\"Kunden\".\"Name\" = 'Anna'\n    AND \"Kunden\".\"Ort\" = 'Berlin')\n"
               "   OR (\"Kunden\".\"Ort\" = 'Hamburg');"
            << "SELECT * FROM \"Kunden\"\nWHERE (\"Kunden\".\"Name\" = 'Anna'\n    AND \"Kunden\".\"Ort\" = 'Berlin')\n"
               "   OR (\"Kunden\".\"Ort\" = 'Hamburg');";
        // The preview counts each customer once, however many of their orders match.
        QTest::newRow("update from a joined source with oder rows")
            << QTYPE_UPDATE
            << std::vector<ColumnSpec>{upd("Kunden", "Rabatt", "0.1"), upd("Bestellungen", "Betrag", "", ">1000", {"<10"})}
            << kunden_bestellungen
            << "UPDATE \"Kunden\"\nSET \"Rabatt\" = 0.1\nFROM \"Bestellungen\"\n"
               "WHERE \"Kunden\".\"KundenID\" = \"Bestellungen\".\"KundenID\"\n"
               "  AND ((\"Bestellungen\".\"Betrag\" > 1000)\n   OR (\"Bestellungen\".\"Betrag\" < 10));"
            << "SELECT \"Kunden\".* FROM \"Kunden\"\nWHERE EXISTS (SELECT 1 FROM \"Bestellungen\"\n"
               "WHERE \"Kunden\".\"KundenID\" = \"Bestellungen\".\"KundenID\"\n"
               "  AND ((\"Bestellungen\".\"Betrag\" > 1000)\n   OR (\"Bestellungen\".\"Betrag\" < 10)));";
        // A saved query named in a new value is a source without a field in the grid; the
        // second source has no join and stands without a condition.
        QTest::newRow("update with a source from its new value")
            << QTYPE_UPDATE
            << std::vector<ColumnSpec>{upd("Kunden", "Rabatt", "= Umsatz.Summe_Betrag / 1000"), upd("Artikel", "Preis", "")}
            << JoinEdges{{"__view_Umsatz", "KundenID", "Kunden", "KundenID"}}
            << "UPDATE \"Kunden\"\nSET \"Rabatt\" = Umsatz.Summe_Betrag / 1000\nFROM \"Artikel\", \"Umsatz\"\n"
               "WHERE \"Umsatz\".\"KundenID\" = \"Kunden\".\"KundenID\";"
            << "SELECT \"Kunden\".* FROM \"Kunden\"\nWHERE EXISTS (SELECT 1 FROM \"Artikel\", \"Umsatz\"\n"
               "WHERE \"Umsatz\".\"KundenID\" = \"Kunden\".\"KundenID\");";
        // A source in double quotes before the dot is a source too.
        QTest::newRow("update with a quoted source from its new value")
            << QTYPE_UPDATE << std::vector<ColumnSpec>{upd("Kunden", "Ort", "= \"Kun\"\"den\".Ort || 'x'")}
            << JoinEdges{{"Kun\"den", "Plz", "Kunden", "Telefon"}}
            << "UPDATE \"Kunden\"\nSET \"Ort\" = \"Kun\"\"den\".Ort || 'x'\nFROM \"Kun\"\"den\"\n"
               "WHERE \"Kun\"\"den\".\"Plz\" = \"Kunden\".\"Telefon\";"
            << "SELECT \"Kunden\".* FROM \"Kunden\"\nWHERE EXISTS (SELECT 1 FROM \"Kun\"\"den\"\n"
               "WHERE \"Kun\"\"den\".\"Plz\" = \"Kunden\".\"Telefon\");";
        // The hidden Funktion row of a delete design is not read.
        QTest::newRow("delete ignores a left-over function")
            << QTYPE_DELETE << std::vector<ColumnSpec>{col("Bestellungen", "Betrag", "Summe", "<50"), col("Bestellungen", "*", "Anzahl", ">1")}
            << JoinEdges{}
            << "DELETE FROM \"Bestellungen\"\nWHERE (\"Bestellungen\".\"Betrag\" < 50);"
            << "SELECT * FROM \"Bestellungen\"\nWHERE (\"Bestellungen\".\"Betrag\" < 50);";
    }

    // Updates and deletes are built with the criteria check on (skip set to false). Each built
    // statement must be seen as writing and must prepare, and both preview forms must run.
    void action_statements()
    {
        QFETCH(int, qtype);
        QFETCH(std::vector<ColumnSpec>, specs);
        QFETCH(JoinEdges, joins);
        QFETCH(QString, action);
        QFETCH(QString, preview);
        QString built_action, built_preview;
        if (qtype == QTYPE_UPDATE) {
            const UpdateStatement u = _build_update_sql(specs, _schemas, joins, false);
            built_action = u.action_sql;
            built_preview = u.preview_sql;
        } else {
            const DeleteStatement d = _build_delete_sql(specs, false);
            built_action = d.action_sql;
            built_preview = d.preview_sql;
        }
        QCOMPARE(built_action, action);
        QCOMPARE(built_preview, preview);
        try {
            QVERIFY(!_db->is_read_only_statement(built_action));  // prepares
            // The first form of the preview counts the rows and the second is the limited listing;
            // both are run so either can fail here.
            const auto [count, limited] = _action_preview_queries(built_preview);
            _db->fetch_all(count);
            _db->fetch_all(limited);
        } catch (const DatabaseError& e) {
            QFAIL(qPrintable(e.message()));
        }
    }

    // The sources of an update are tied to the target by manual joins, also through a
    // source or a box without a grid column; no source stands without a condition.
    void update_sources_are_tied_through_the_canvas_data()
    {
        QTest::addColumn<std::vector<ColumnSpec>>("specs");
        QTest::addColumn<QStringList>("canvas");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("affected");
        // Every expected statement shares this head. The ties run from Kunden to Bestellungen to
        // Position, in the drawn order.
        const QString head = "UPDATE \"Kunden\"\nSET \"Rabatt\" = 0.1\n";
        const QString ties = "WHERE \"Kunden\".\"KundenID\" = \"Bestellungen\".\"KundenID\"\n"
                             "  AND \"Bestellungen\".\"BestellID\" = \"Position\".\"BestellID\"\n";
        // Only Position has a criterion, yet Bestellungen from the canvas ties it to Kunden. Only
        // Ben's order 3 has Menge 5 > 2, so one customer is affected.
        QTest::newRow("through a box without a column")
            << std::vector<ColumnSpec>{upd("Kunden", "Rabatt", "0.1"), upd("Position", "Menge", "", ">2")}
            << QStringList{"Kunden", "Bestellungen", "Position"}
            << head + "FROM \"Position\", \"Bestellungen\"\n" + ties + "  AND (\"Position\".\"Menge\" > 2);" << 1;
        // With no canvas, Bestellungen is tied in as a grid source. Order 3 has Betrag 80 > 50 and
        // Menge 5 > 2, so again only Ben is affected.
        QTest::newRow("through another source")
            << std::vector<ColumnSpec>{upd("Kunden", "Rabatt", "0.1"), upd("Bestellungen", "Betrag", "", ">50"),
                                       upd("Position", "Menge", "", ">2")}
            << QStringList{}
            << head + "FROM \"Bestellungen\", \"Position\"\n" + ties
                   + "  AND (\"Bestellungen\".\"Betrag\" > 50\n    AND \"Position\".\"Menge\" > 2);"
            << 1;
    }

    // Uses the same two drawn joins for both rows, so only the canvas and the grid sources differ.
    void update_sources_are_tied_through_the_canvas()
    {
        QFETCH(std::vector<ColumnSpec>, specs);
        QFETCH(QStringList, canvas);
        QFETCH(QString, expected);
        QFETCH(int, affected);
        const JoinEdges joins = {{"Kunden", "KundenID", "Bestellungen", "KundenID"},
                                 {"Bestellungen", "BestellID", "Position", "BestellID"}};
        const UpdateStatement u = _build_update_sql(specs, _schemas, joins, false, canvas);
        QCOMPARE(u.action_sql, expected);
        QVERIFY(!_db->is_read_only_statement(u.action_sql));
        // The first of the preview pair is the count query, and its single value is the number of
        // target rows.
        QCOMPARE((*_db->fetch_one(_action_preview_queries(u.preview_sql).first))[0].to_int(), affected);
    }

    void action_statement_preview_counts_target_rows()
    {
        // Anna has two orders over 10, Ben one: two customers, three joined pairs.
        const UpdateStatement u = _build_update_sql({upd("Kunden", "Rabatt", "0.2"), upd("Bestellungen", "Betrag", "", ">10")},
                                                    _schemas, {{"Bestellungen", "KundenID", "Kunden", "KundenID"}}, false);
        // Asks for a limit of 1. The limited form is the preview without its final ";" followed by
        // "LIMIT 1;".
        const auto [count, limited] = _action_preview_queries(u.preview_sql, 1);
        QCOMPARE((*_db->fetch_one(count))[0].to_int(), 2);
        QCOMPARE(limited, u.preview_sql.chopped(1) + "\nLIMIT 1;");
        QCOMPARE(_db->fetch_all(limited).size(), size_t(1));
        // update_map lists only the columns with a new value, as name and SQL value. target is the
        // updated table.
        QCOMPARE(u.update_map, (std::vector<std::pair<QString, QString>>{{"Rabatt", "0.2"}}));
        QCOMPARE(u.target, QString("Kunden"));
    }

    void action_statement_refusals_data()
    {
        QTest::addColumn<int>("qtype");
        QTest::addColumn<std::vector<ColumnSpec>>("specs");
        QTest::addColumn<JoinEdges>("joins");
        QTest::addColumn<bool>("safety");
        QTest::addColumn<QString>("message");
        // An empty update design is refused with the same text as one without any new value.
        const QString no_value = "Aktualisierungsabfrage: Bitte in der Zeile 'Neuer Wert'\nmindestens einen neuen Wert eingeben.";
        // Refusals that no confirmation overrides come as ValueError. A missing WHERE comes as a
        // SafetyWarning, which may be confirmed.
        QTest::newRow("values in two tables")
            << QTYPE_UPDATE << std::vector<ColumnSpec>{upd("Kunden", "Rabatt", "1"), upd("Bestellungen", "Betrag", "2")}
            << JoinEdges{} << false << "Neue Werte können nur für eine Tabelle gleichzeitig gesetzt werden.";
        QTest::newRow("no new value") << QTYPE_UPDATE << std::vector<ColumnSpec>{upd("Kunden", "Rabatt", "", "1")}
                                      << JoinEdges{} << false << no_value;
        QTest::newRow("empty update design") << QTYPE_UPDATE << std::vector<ColumnSpec>{} << JoinEdges{} << false << no_value;
        // A foreign key alone does not connect an update's tables.
        QTest::newRow("sources without a manual join")
            << QTYPE_UPDATE << std::vector<ColumnSpec>{upd("Kunden", "Rabatt", "1"), upd("Bestellungen", "Betrag", "", ">1")}
            << JoinEdges{{"Kunden", "Name", "Artikel", "Preis"}} << false
            << "Mehrere Tabellen im Entwurf, aber keine Verbindung definiert.\n"
               "Ziehe ein Feld von 'Kunden' auf das entsprechende Feld\n"
               "der Quelltabelle ('Bestellungen'), um die Verbindung herzustellen.";
        // A saved query named only in a new value is still a source, and it needs a drawn join.
        // The message names it by its internal "__view_" name.
        QTest::newRow("saved query named in a new value")
            << QTYPE_UPDATE << std::vector<ColumnSpec>{upd("Kunden", "Rabatt", "= Umsatz.Summe_Betrag")} << JoinEdges{}
            << false
            << "Mehrere Tabellen im Entwurf, aber keine Verbindung definiert.\n"
               "Ziehe ein Feld von 'Kunden' auf das entsprechende Feld\n"
               "der Quelltabelle ('__view_Umsatz'), um die Verbindung herzustellen.";
        // "Bücher." does not count as a source, because only ASCII names are read before the dot.
        // The design therefore has a single table without criteria and gets the warning.
        QTest::newRow("update without criteria")
            << QTYPE_UPDATE << std::vector<ColumnSpec>{upd("Kunden", "Rabatt", "= Bücher.Titel")} << JoinEdges{} << true
            << "Keine Kriterien gesetzt — die Abfrage würde\nALLE Datensätze der Tabelle ändern.\n\nTrotzdem ausführen?";
        // The count in the message is the number of distinct tables in the design, 0 for an empty
        // one.
        QTest::newRow("delete over two tables")
            << QTYPE_DELETE << std::vector<ColumnSpec>{col("Kunden", "Ort", {}, "x"), col("Bestellungen", "Betrag")}
            << JoinEdges{} << false << "Löschabfragen erfordern genau eine Tabelle im Entwurf.\nAktuell: 2 Tabelle(n).";
        QTest::newRow("empty delete design") << QTYPE_DELETE << std::vector<ColumnSpec>{} << JoinEdges{} << false
                                             << "Löschabfragen erfordern genau eine Tabelle im Entwurf.\nAktuell: 0 Tabelle(n).";
        QTest::newRow("delete without criteria")
            << QTYPE_DELETE << std::vector<ColumnSpec>{col("Kunden", "*")} << JoinEdges{} << true
            << "Keine Kriterien gesetzt — die Abfrage würde\nALLE Datensätze der Tabelle löschen.\n\nTrotzdem ausführen?";
    }

    // Exactly one of the two error types must be thrown, and the safety column says which. Any
    // other outcome fails.
    void action_statement_refusals()
    {
        QFETCH(int, qtype);
        QFETCH(std::vector<ColumnSpec>, specs);
        QFETCH(JoinEdges, joins);
        QFETCH(bool, safety);
        QFETCH(QString, message);
        auto build = [&](bool skip) {
            if (qtype == QTYPE_UPDATE) return _build_update_sql(specs, _schemas, joins, skip).action_sql;
            return _build_delete_sql(specs, skip).action_sql;
        };
        try {
            build(false);
            QFAIL("no refusal");
        } catch (const SafetyWarning& e) {
            QVERIFY(safety);
            QCOMPARE(e.message(), message);
        } catch (const ValueError& e) {
            QVERIFY(!safety);
            QCOMPARE(e.message(), message);
        }
        // Confirmed, a statement without criteria is built; a name outside ASCII before the
        // dot is no source.
        if (safety) QVERIFY(!build(true).contains("WHERE") && !build(true).contains("FROM \"B"));
    }

    // Each row gives a design, the kind of query and the full German description expected for it.
    void description_data()
    {
        QTest::addColumn<std::vector<ColumnSpec>>("specs");
        QTest::addColumn<int>("qtype");
        QTest::addColumn<QString>("expected");
        QTest::newRow("join, sum, criterion, grouping, sort")
            << std::vector<ColumnSpec>{col("Kunden", "Name", {}, {}, {}, SORT_ASC), col("Bestellungen", "Betrag", "Summe", ">100")}
            << QTYPE_SELECT
            << "Zeige Name und Summe von Betrag,\n"
               "aus der Tabelle Kunden und der Tabelle Bestellungen,\n"
               "verbunden über die KundenID (Bestellungen.KundenID = Kunden.KundenID),\n"
               "aber nur für Datensätze, bei denen Betrag größer als 100,\n"
               "gruppiert nach Name,\n"
               "sortiert nach Name (aufsteigend).";
        QTest::newRow("empty design") << std::vector<ColumnSpec>{} << QTYPE_SELECT
                                      << "(Noch kein Entwurf vorhanden.\nZiehe Felder in das Raster, um eine "
                                         "Beschreibung zu erzeugen.)";
        // Range words are matched in any letter case. The Oder row's criterion is joined to the
        // first with "oder".
        QTest::newRow("range in any letter case")
            << std::vector<ColumnSpec>{col("Artikel", "Preis", {}, "between 1 and 5"), col("Artikel", "ArtikelID", {}, {}, {"Zwischen 7 UND 9"})}
            << QTYPE_SELECT
            << "Zeige Preis und ArtikelID,\naus der Tabelle Artikel,\n"
               "aber nur für Datensätze, bei denen Preis liegt zwischen 1 und 5 oder ArtikelID liegt zwischen 7 und 9.";
        QTest::newRow("pattern and equality")
            << std::vector<ColumnSpec>{col("Kunden", "Name", {}, "M*", {"=M*"})} << QTYPE_SELECT
            << "Zeige Name,\naus der Tabelle Kunden,\naber nur für Datensätze, bei denen Name beginnt mit „M“ oder Name "
               "beginnt mit „M“.";
        // "NULL" alone is described as the word itself, while "= is null" drops the operator and
        // reads as "ist leer", in step with the SQL.
        QTest::newRow("null words")
            << std::vector<ColumnSpec>{col("Kunden", "Ort", {}, "ist null", {"nicht null", "NULL", "= is null"})}
            << QTYPE_SELECT
            << "Zeige Ort,\naus der Tabelle Kunden,\naber nur für Datensätze, bei denen Ort ist leer oder Ort ist "
               "nicht leer oder Ort ist NULL oder Ort ist leer.";
        // i:, IN, <>, <= and LIKE each get their own wording; LIKE B% reads as "beginnt mit".
        QTest::newRow("other words as typed")
            << std::vector<ColumnSpec>{col("Kunden", "Ort", {}, "i:berlin", {"IN (1, 2)", "<>3", "<= 4", "LIKE B%"})}
            << QTYPE_SELECT
            << "Zeige Ort,\naus der Tabelle Kunden,\naber nur für Datensätze, bei denen Ort ist berlin "
               "(Groß-/Kleinschreibung egal) oder Ort ist einer von (1, 2) oder Ort ungleich 3 oder Ort höchstens 4 "
               "oder Ort beginnt mit „B“.";
        QTest::newRow("count of all entries")
            << std::vector<ColumnSpec>{col("Kunden", "*", "Anzahl")} << QTYPE_SELECT
            << "Zeige Anzahl der Einträge,\naus der Tabelle Kunden.";
        // A saved query is described as an Abfrage and named without its internal prefix. The view
        // Stammkunden is described as a Tabelle.
        QTest::newRow("saved query and view as sources")
            << std::vector<ColumnSpec>{col("__view_Umsatz", "*"), col("Stammkunden", "Name", {}, {}, {}, SORT_DESC)}
            << QTYPE_SELECT
            << "Zeige alle Felder von Umsatz und Name,\naus der Abfrage Umsatz und der Tabelle Stammkunden,\n"
               "sortiert nach Name (absteigend).";
        // With nothing shown, the text says all fields, and the all-fields column's criterion and
        // sort are described with "*".
        QTest::newRow("nothing shown, criteria and sort on all fields")
            << std::vector<ColumnSpec>{hidden(col("Kunden", "*", {}, "x", {}, SORT_ASC))} << QTYPE_SELECT
            << "Zeige alle Felder,\naus der Tabelle Kunden,\naber nur für Datensätze, bei denen * ist x,\n"
               "sortiert nach * (aufsteigend).";
        // new_value is set directly here, so this column also keeps its criterion >5.
        ColumnSpec new_value = col("Bestellungen", "Betrag", {}, ">5");
        new_value.new_value = "= Betrag * 2";
        // The update is described for the table that gets the new value, not the first grid
        // column, and that table's criterion becomes the "wo" clause.
        QTest::newRow("update names the changed table")
            << std::vector<ColumnSpec>{col("Kunden", "Name"), new_value} << QTYPE_UPDATE
            << "Aktualisiere die Tabelle Bestellungen:\nSetze Betrag -> = Betrag * 2\nwo Betrag größer als 5.";
        // A design without any new value still yields a description, with the warning that all
        // rows would be updated, while building the statement is refused.
        QTest::newRow("update without criteria")
            << std::vector<ColumnSpec>{col("Kunden", "Name")} << QTYPE_UPDATE
            << "Aktualisiere die Tabelle Kunden:\n(keine Einschränkung — alle Datensätze werden aktualisiert!).";
        QTest::newRow("delete") << std::vector<ColumnSpec>{col("Kunden", "Ort", {}, "Bonn")} << QTYPE_DELETE
                                << "Lösche alle Datensätze aus der Tabelle Kunden, wo Ort ist Bonn.";
        QTest::newRow("delete everything") << std::vector<ColumnSpec>{col("Kunden", "Ort")} << QTYPE_DELETE
                                           << "Lösche alle Datensätze aus der Tabelle Kunden (keine Einschränkung — "
                                              "die gesamte Tabelle wird geleert!).";
        // An action query reads no criterion of the all-fields column, nor does its description.
        QTest::newRow("delete: all fields carry no criterion")
            << std::vector<ColumnSpec>{col("Kunden", "*", {}, "5")} << QTYPE_DELETE
            << "Lösche alle Datensätze aus der Tabelle Kunden (keine Einschränkung — die gesamte Tabelle wird geleert!).";
        QTest::newRow("delete: the other criteria stay")
            << std::vector<ColumnSpec>{col("Kunden", "*", {}, "5", {"7"}), col("Kunden", "Ort", {}, {}, {"Bonn"})}
            << QTYPE_DELETE << "Lösche alle Datensätze aus der Tabelle Kunden, wo Ort ist Bonn.";
        QTest::newRow("update: all fields carry no criterion")
            << std::vector<ColumnSpec>{upd("Kunden", "Rabatt", "0"), col("Kunden", "*", {}, ">1")} << QTYPE_UPDATE
            << "Aktualisiere die Tabelle Kunden:\nSetze Rabatt -> 0\n"
               "(keine Einschränkung — alle Datensätze werden aktualisiert!).";
    }

    // Uses no manual joins and no canvas, so only keys connect the sources.
    void description()
    {
        QFETCH(std::vector<ColumnSpec>, specs);
        QFETCH(int, qtype);
        QFETCH(QString, expected);
        QCOMPARE(german_description(specs, _schemas, {}, qtype), expected);
    }

    // A manual join beside a key between the same sources is not in the statement: the
    // description does not name it either.
    void description_names_the_joins_of_the_statement()
    {
        const std::vector<ColumnSpec> specs = {col("Kunden", "Name"), col("Bestellungen", "Betrag")};
        const QString text = german_description(specs, _schemas, {{"Kunden", "Name", "Bestellungen", "Datum"}}, QTYPE_SELECT);
        QVERIFY(text.endsWith("\nverbunden über die KundenID (Bestellungen.KundenID = Kunden.KundenID)."));
    }

    // rounding -99 stands for no rounding and "-" for a value that is not a number; both are
    // mapped in value_formats.
    void value_formats_data()
    {
        QTest::addColumn<SqlValue>("value");
        QTest::addColumn<int>("rounding");  // -99: none
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("expected");  // "-": not a number
        QTest::newRow("two places and euro") << SqlValue(3.14159) << 2 << QString::fromUtf8("€") << QString::fromUtf8("3.14 €");
        // Rounding to 0 places sends the tie 2.5 to the even neighbour 2.
        QTest::newRow("ties to even") << SqlValue(2.5) << 0 << QString() << "2";
        // 2.675 is stored as a double slightly below 2.675, so rounding to 2 places gives 2.67.
        QTest::newRow("exact binary value") << SqlValue(2.675) << 2 << QString() << "2.67";
        // Negative places round left of the point: -1 turns 1234 into 1230.
        QTest::newRow("to tens") << SqlValue(1234) << -1 << QString() << "1230";
        QTest::newRow("own text with symbol") << SqlValue(7) << -99 << "kg" << "7 kg";
        // Text that reads as a number is formatted like one. Other text gives no value at all, so
        // the symbol is not shown either.
        QTest::newRow("number in text") << SqlValue("1.5") << 1 << QString() << "1.5";
        QTest::newRow("text is no number") << SqlValue("viel") << 2 << "kg" << "-";
    }

    void value_formats()
    {
        QFETCH(SqlValue, value);
        QFETCH(int, rounding);
        QFETCH(QString, symbol);
        QFETCH(QString, expected);
        // -99 becomes std::nullopt, which leaves the value unrounded; the symbol follows after a
        // blank.
        const auto text = _fmt_qbe_value(value, rounding == -99 ? std::nullopt : std::optional<int>(rounding), symbol);
        QCOMPARE(text.value_or("-"), expected);
    }

    // Works on a copy of the schemas, so the display settings set here do not reach other slots.
    void format_map_keys()
    {
        SchemaMap schemas = _schemas;
        for (auto& [name, schema] : schemas) {
            if (name != "Bestellungen") continue;
            for (ColumnInfo& c : schema.columns) {
                if (c.name == "Betrag") c.display_round = 2;
                if (c.name == "Datum") c.display_symbol = "d";
            }
        }
        // A count is no amount of the column: "Anzahl" takes neither its rounding nor its symbol.
        const std::vector<ColumnSpec> grouped = {col("Bestellungen", "Betrag", "Summe"), col("Bestellungen", "Datum", "Bedingung"),
                                                 col("Bestellungen", "KundenID"), col("Bestellungen", "Betrag", "Anzahl")};
        // In a grouped design, formats are keyed by the output alias. Only Summe_Betrag takes
        // Betrag's rounding: Bedingung is not shown, KundenID has no display setting, and a count
        // takes no setting from its column.
        FormatMap map = _build_format_map(grouped, schemas, true);
        QCOMPARE(map.keys(), QStringList{"Summe_Betrag"});
        QCOMPARE(map.value("Summe_Betrag").rounding, std::optional<int>(2));
        // Ungrouped, each shown column is keyed by its field name and keeps its own rounding or
        // symbol.
        map = _build_format_map({col("Bestellungen", "Betrag"), col("Bestellungen", "Datum")}, schemas, false);
        QCOMPARE(map.size(), 2);
        QCOMPARE(map.value("Datum").symbol, QString("d"));
    }

    void help_text_pads_examples()
    {
        // The help text begins with its title and a blank line. Each example is padded with blanks
        // so that the explanations of "Berlin" and "i:M%" start at the same column.
        const QStringList lines = _criteria_help_text().split('\n');
        QCOMPARE(lines.mid(0, 3), (QStringList{"Beispiele für Kriterien:", "", "Berlin              exakt Berlin"}));
        QVERIFY(lines.contains(QString::fromUtf8("i:M%                beginnt mit M, Groß-/Kleinschreibung egal")));
        QVERIFY(lines.last().endsWith("Mit + Oder können zusätzliche Oder-Zeilen eingeblendet werden."));
    }
};

// Runs the slots without a GUI application object. The moc include supplies the meta-object code
// that Q_OBJECT needs for a class defined in this source file.
QTEST_GUILESS_MAIN(TestQbeSql)
#include "test_qbe_sql.moc"
