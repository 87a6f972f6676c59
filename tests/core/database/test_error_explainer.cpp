/*
 * Data-driven Qt tests for explain_db_error, which turns a raw or already translated SQLite error
 * text into an ErrorExplanation with a one-line German short_text, a multi-line detail and a known
 * flag. Each *_data slot builds a table of rows with QTest::addColumn and QTest::newRow, and the
 * slot of the same name without _data reads those columns with QFETCH and checks the result, so
 * the column names and types in each pair must agree. The helper translated builds the "German
 * text, line break, (Original: …)" form that callers pass in, and the tests expect the explainer
 * to read SQLite's own words out of that wrapper. Optional arguments carry a table, a column, the
 * offending value and a StatementKind, and these change the wording, the value line and whether
 * editing hints appear.
 */
#include <QTest>
#include <new>

#include "database/error_explainer.h"
#include "database/errors.h"

namespace {

// Builds the wrapped form of a message: the German text, a line break, then the SQLite text inside
// "(Original: …)". For example, translated("X", "database is locked") gives "X\n(Original:
// database is locked)". Rows use it to check that the explainer takes its facts from the text in
// parentheses and not from the German prefix.
QString translated(const QString& german, const QString& original)
{
    return german + QStringLiteral("\n(Original: ") + original + QLatin1Char(')');
}

// The closing tip that the fallback detail ends with after a blank line.
// fallback_shows_whole_text_without_rebuild_name compares against it character for character, so
// this text and the explainer's wording have to stay identical.
const QString TIP = QStringLiteral("Tipp: Prüfe deine SQL-Anweisung auf Schreibfehler.");

}  // namespace

// QtTest runs each private slot as a test function and feeds the rows of a slot named X_data to
// the slot named X. Q_OBJECT, together with the .moc include at the end of the file, is what lets
// QtTest find these slots.
class TestErrorExplainer : public QObject {
    Q_OBJECT
private slots:
    // The short text for SQLite's real messages, raw and in the translated form.
    void short_text_data()
    {
        // The order of the columns fixes the order of the << values in every newRow below: the
        // incoming error text comes first, then the expected short text.
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("short_text");
        // The German prefix is ignored. The table and column are taken from the original text
        // after "UNIQUE constraint failed: ".
        QTest::newRow("unique-translated")
            << translated("Dieser Wert ist bereits vorhanden (Eindeutigkeit verletzt)",
                          "UNIQUE constraint failed: Kunden.Email")
            << "Eindeutigkeitsfehler in Kunden.Email (Original: UNIQUE constraint failed)";
        // With two columns, the expected short text keeps only "t.a," and drops " t.b". A single
        // name that contains blanks still comes out whole (see names_with_blanks_come_out_whole).
        QTest::newRow("unique-two-columns") << "UNIQUE constraint failed: t.a, t.b"
                                            << "Eindeutigkeitsfehler in t.a, (Original: UNIQUE constraint failed)";
        // The message names no column and the caller passes none, so the column part shows as "?".
        // The "unique-text" row further down shows a column passed by the caller filling that
        // place instead.
        QTest::newRow("unique-no-column") << "UNIQUE constraint failed: Kunden"
                                          << "Eindeutigkeitsfehler in Kunden.? (Original: UNIQUE constraint failed)";
        // The temporary rebuild table __rebuild_Kunden_tmp is mapped back to Kunden. The
        // short_text slot also asserts that no "__rebuild_" ever reaches the detail.
        QTest::newRow("not-null-rebuild") << "NOT NULL constraint failed: __rebuild_Kunden_tmp.Name"
                                          << "Pflichtfeld leer: Kunden.Name (Original: NOT NULL constraint failed)";
        // Matching ignores case. The lowercase message still produces the standard uppercase
        // wording inside the Original part.
        QTest::newRow("not-null-other-case") << "not null constraint failed: t.c"
                                             << "Pflichtfeld leer: t.c (Original: NOT NULL constraint failed)";
        // No table is passed here, so only the generic foreign-key short text is expected, with
        // the fixed SQLite wording in the Original part.
        QTest::newRow("foreign-key") << translated("Fremdschlüssel-Bedingung verletzt – referenzierter Datensatz existiert nicht",
                                                   "FOREIGN KEY constraint failed")
                                     << "Fremdschlüssel-Fehler (Original: FOREIGN KEY constraint failed)";
        // Both quoted names are kept with their quotes, in message order: the referencing table,
        // then the referenced one, joined by "->".
        QTest::newRow("fk-mismatch") << "foreign key mismatch - \"Bestellungen\" referencing \"Kunden\""
                                     << "Fremdschlüssel-Strukturfehler: \"Bestellungen\" -> \"Kunden\" (Original: foreign key mismatch)";
        QTest::newRow("fk-mismatch-rebuild")
            << "foreign key mismatch - \"__rebuild_Bestellungen_tmp\" referencing \"Kunden\""
            << "Fremdschlüssel-Strukturfehler: \"Bestellungen\" -> \"Kunden\" (Original: foreign key mismatch)";
        // When the mismatch message names no tables, both sides show as "?" in quotes, so the
        // arrow form stays the same.
        QTest::newRow("fk-mismatch-unnamed") << "foreign key mismatch"
                                             << "Fremdschlüssel-Strukturfehler: \"?\" -> \"?\" (Original: foreign key mismatch)";
        // CHECK rows expect no "(Original: …)" suffix. Whatever follows the colon, whether a
        // constraint name or an expression, is shown as it stands. With nothing after the colon,
        // the short text ends at "verletzt".
        QTest::newRow("check-named") << "CHECK constraint failed: alter_positiv" << "CHECK-Bedingung verletzt: alter_positiv";
        QTest::newRow("check-expression") << "CHECK constraint failed: Alter >= 0" << "CHECK-Bedingung verletzt: Alter >= 0";
        QTest::newRow("check-bare") << "CHECK constraint failed" << "CHECK-Bedingung verletzt";
        QTest::newRow("datatype") << "datatype mismatch" << "Datentypfehler (Original: datatype mismatch)";
        // The schema qualifier "main." is dropped from the table name.
        QTest::newRow("no-such-table-schema") << "no such table: main.Kunden" << "Tabelle nicht gefunden: Kunden (Original: no such table)";
        QTest::newRow("no-such-table-rebuild") << "no such table: main.__rebuild_Kunden_tmp"
                                               << "Tabelle nicht gefunden: Kunden (Original: no such table)";
        // Only the outer "__rebuild_" prefix and the final "_tmp" suffix are stripped. The inner
        // "_tmp_" survives, so __rebuild_a_tmp_b_tmp shows as a_tmp_b.
        QTest::newRow("no-such-table-tricky-name") << "no such table: __rebuild_a_tmp_b_tmp"
                                                   << "Tabelle nicht gefunden: a_tmp_b (Original: no such table)";
        QTest::newRow("no-such-column-translated") << translated("Spalte nicht gefunden", "no such column: alter")
                                                   << "Spalte nicht gefunden: alter (Original: no such column)";
        // A qualified column keeps its table part, unlike "main." in front of a table name.
        QTest::newRow("no-such-column-dotted") << "no such column: t.zz" << "Spalte nicht gefunden: t.zz (Original: no such column)";
        // SQLite's other wording, "table t has no column named zz", gives the same short text as
        // "no such column". Only the column name is kept, and the Original part is normalised to
        // "no such column".
        QTest::newRow("has-no-column-named") << "table t has no column named zz"
                                             << "Spalte nicht gefunden: zz (Original: no such column)";
        // Syntax errors have no "(Original: …)" in the short text. The token between the quotes
        // after "near" is shown without those quotes.
        QTest::newRow("syntax-near-quoted") << translated("SQL-Syntaxfehler", "near \"Alter\": syntax error")
                                            << "SQL-Syntaxfehler bei: Alter";
        QTest::newRow("syntax-near-comma") << "near \",\": syntax error" << "SQL-Syntaxfehler bei: ,";
        // Here the token is itself a quoted identifier that SQLite wraps in quotes again. Only the
        // outer pair is removed, which leaves "x" with its own quotes.
        QTest::newRow("syntax-near-quoted-token") << "near \"\"x\"\": syntax error" << "SQL-Syntaxfehler bei: \"x\"";
        // The reverse order, "syntax error near" followed by the token, is also recognised, even
        // with a prefix such as "fts5: " in front of it.
        QTest::newRow("syntax-error-near") << "fts5: syntax error near \"AND\"" << "SQL-Syntaxfehler bei: AND";
        // Incomplete input maps to a fixed short text with no Original part.
        QTest::newRow("incomplete") << "incomplete input" << "Unvollständige SQL-Anweisung";
        QTest::newRow("no-such-function") << "no such function: foo" << "Funktion unbekannt: foo() (Original: no such function)";
        // Both SQLite wordings for a full database map to the same short text, with no Original
        // part.
        QTest::newRow("disk-full") << "database or disk is full" << "Speicherplatz voll";
        QTest::newRow("database-full") << "database full" << "Speicherplatz voll";
        // For a locked database, the German explanation is reused as the short text and followed
        // by the Original part.
        QTest::newRow("locked") << translated("Datenbank ist gesperrt (wird von einem anderen Programm verwendet)",
                                              "database is locked")
                                << "Datenbank ist gesperrt (wird von einem anderen Programm verwendet) (Original: database is locked)";
        // The quotes around an unrecognized token are removed, and the rest, here "'));", is shown
        // as it stands.
        QTest::newRow("token-criterion") << translated("SQL-Syntaxfehler: unbekanntes Zeichen", "unrecognized token: \"'));\"")
                                         << "Unbekanntes Zeichen: ')); (Original: unrecognized token)";
        // A token that runs past a line break is cut at the break and ends with an ellipsis, so
        // the short text keeps to one line as the short_text slot asserts.
        QTest::newRow("token-open-quote-over-lines") << "unrecognized token: \"'abc;\nSELECT 2;\""
                                                     << "Unbekanntes Zeichen: 'abc;… (Original: unrecognized token)";
        // The token here has 41 characters: a quote and 40 x. It is cut to its first 30, the quote
        // plus 29 x, and an ellipsis follows.
        QTest::newRow("token-long") << "unrecognized token: \"'" + QString(40, u'x') + "\""
                                    << "Unbekanntes Zeichen: '" + QString(29, u'x') + "… (Original: unrecognized token)";
        QTest::newRow("token-hash") << "unrecognized token: \"#\"" << "Unbekanntes Zeichen: # (Original: unrecognized token)";
        // An already German cancel message without an Original part and SQLite's own "interrupted"
        // (next row) both reduce to the single word "Abgebrochen".
        QTest::newRow("cancelled") << "Abgebrochen: Die Anweisung wurde vor ihrem Ende angehalten; ihre Änderungen "
                                      "sind zurückgenommen."
                                   << "Abgebrochen";
        QTest::newRow("interrupted") << "interrupted" << "Abgebrochen";
        // The Original part is found even though the German text is split over two string literals
        // that the compiler joins.
        QTest::newRow("too-big") << translated("Der Wert ist zu groß: Ein Text oder BLOB ist länger, als die Datenbank "
                                               "erlaubt",
                                               "string or blob too big")
                                 << "Wert zu groß (Original: string or blob too big)";
        // error_text turns a std::bad_alloc into the program's message for a failed allocation.
        // The explainer maps that message, like SQLite's "out of memory", to the same short text.
        QTest::newRow("out-of-memory") << error_text(std::bad_alloc()) << "Nicht genug Arbeitsspeicher";
        QTest::newRow("sqlite-out-of-memory") << "out of memory" << "Nicht genug Arbeitsspeicher";
        // Text that matches no known pattern gets the generic short text. Its detail is checked in
        // fallback_shows_whole_text_without_rebuild_name.
        QTest::newRow("unknown") << "something odd" << "Datenbankfehler";
    }
    // Besides comparing the exact short text, every row checks two rules the explainer keeps for
    // each of these inputs: the short text contains no line break, and the detail contains no
    // "__rebuild_" name.
    void short_text()
    {
        QFETCH(QString, error);
        QFETCH(QString, short_text);
        // Called with only the message, so no table, column, value or statement kind is known.
        const ErrorExplanation e = explain_db_error(error);
        QCOMPARE(e.short_text, short_text);
        QVERIFY(!e.short_text.contains(u'\n'));
        QVERIFY(!e.detail.contains(QStringLiteral("__rebuild_")));
    }

    // Dropping a column that a view or trigger reads: the explanation names what reads it
    // and what to do, not a misspelling. So does a table change of the design view that a
    // view stands in the way of.
    void dropping_a_read_column_names_the_reader_data()
    {
        QTest::addColumn<QString>("error");
        // The statement kind is stored as an int column and converted back with
        // StatementKind(kind) at the call below.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("short_text");
        QTest::addColumn<QString>("names");
        // The view name v and the column stadt are read from "error in view v after drop column:
        // no such column: stadt" inside the Original part. The expected detail names the view and
        // asks the user to change it or drop it.
        QTest::newRow("view") << translated("SQLite hat die Anweisung abgelehnt",
                                            "error in view v after drop column: no such column: stadt")
                              << int(StatementKind::Unknown)
                              << "Spalte wird noch gelesen: stadt (Original: error in view v after drop column)"
                              << "Ändere die Ansicht „v“ so, dass sie die Spalte nicht mehr liest, oder lösche sie.";
        // For a trigger, the qualifier "new." is removed from new.stadt, and the advice uses the
        // trigger wording.
        QTest::newRow("trigger") << "error in trigger tr after drop column: no such column: new.stadt"
                                 << int(StatementKind::Unknown)
                                 << "Spalte wird noch gelesen: stadt (Original: error in trigger tr after drop column)"
                                 << "Ändere den Trigger „tr“ so, dass er die Spalte nicht mehr liest, oder lösche ihn.";
        // With StatementKind::Structure, a German rebuild message whose Original is a plain "no
        // such column: stadt" is read as a dropped column that something still reads. The expected
        // detail gives general advice and names neither the view nor a trigger.
        QTest::newRow("design view") << "Schema-Änderung fehlgeschlagen: Die Ansicht „v“ passt nicht mehr zur geänderten "
                                        "Tabelle und ließe sich nicht wieder anlegen.\nBitte zuerst die Ansicht anpassen "
                                        "oder löschen.\n(Original: no such column: stadt)"
                                     << int(StatementKind::Structure)
                                     << "Spalte wird noch gelesen: stadt (Original: no such column)"
                                     << "Ändere die Ansicht oder den Trigger so, dass sie die Spalte nicht mehr lesen";
    }
    void dropping_a_read_column_names_the_reader()
    {
        QFETCH(QString, error);
        QFETCH(int, kind);
        QFETCH(QString, short_text);
        QFETCH(QString, names);
        // The three nullopt arguments leave the table, column and value unknown, so only the
        // message and the statement kind decide the result.
        const ErrorExplanation e = explain_db_error(error, std::nullopt, std::nullopt, std::nullopt, StatementKind(kind));
        QCOMPARE(e.short_text, short_text);
        QVERIFY2(e.detail.contains(names), qPrintable(e.detail));
        // "Schreibweise" belongs to the spelling advice of the ordinary missing-column
        // explanation. It must not appear here, because the cause is something that still reads
        // the column, not a typo.
        QVERIFY2(!e.detail.contains(QStringLiteral("Schreibweise")), qPrintable(e.detail));
    }

    // For unrecognised text, the detail is the trimmed message with rebuild names unwrapped, so
    // __rebuild_u_tmp.x becomes u.x, then a blank line, then TIP. The leading blanks and the
    // trailing newline of the input do not appear.
    void fallback_shows_whole_text_without_rebuild_name()
    {
        const ErrorExplanation e = explain_db_error(QStringLiteral("  something odd in __rebuild_u_tmp.x \n"));
        QCOMPARE(e.short_text, QStringLiteral("Datenbankfehler"));
        QCOMPARE(e.detail, QStringLiteral("something odd in u.x\n\n") + TIP);
    }

    // SQLite ends these messages with the name as written: blanks, dots of the name and
    // parentheses are part of it.
    void names_with_blanks_come_out_whole_data()
    {
        // first_line holds only the opening sentence of the detail; the slot compares just that
        // sentence.
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("short_text");
        QTest::addColumn<QString>("first_line");
        // Only the "main." qualifier is dropped. The blank inside "Meine Tabelle" stays, and the
        // detail puts the name in double quotes.
        QTest::newRow("table with schema") << "no such table: main.Meine Tabelle"
                                           << "Tabelle nicht gefunden: Meine Tabelle (Original: no such table)"
                                           << "Die Tabelle \"Meine Tabelle\" existiert in dieser Datenbank nicht.";
        // Only the final ")" closes the Original part, so "Tab (alt)" keeps its own parentheses in
        // both texts.
        QTest::newRow("table translated, parenthesis")
            << translated("Tabelle nicht gefunden", "no such table: Tab (alt)")
            << "Tabelle nicht gefunden: Tab (alt) (Original: no such table)"
            << "Die Tabelle \"Tab (alt)\" existiert in dieser Datenbank nicht.";
        // A quoted column keeps its quotes in the short text, and the detail sets it inside << >>
        // with the quotes still on.
        QTest::newRow("quoted column") << "no such column: \"Vor Name\""
                                       << "Spalte nicht gefunden: \"Vor Name\" (Original: no such column)"
                                       << "Die Spalte <<\"Vor Name\">> existiert in dieser Tabelle nicht.";
        // SQLite's trailing " - should this be a string literal…" is cut off, so the name ends at
        // its closing quote.
        QTest::newRow("quoted column with a hint")
            << "no such column: \"Vor Name\" - should this be a string literal in single-quotes?"
            << "Spalte nicht gefunden: \"Vor Name\" (Original: no such column)"
            << "Die Spalte <<\"Vor Name\">> existiert in dieser Tabelle nicht.";
        // Inside the Original part, the qualified name with blanks on both sides of the dot is
        // kept whole.
        QTest::newRow("dotted column") << translated("Spalte nicht gefunden", "no such column: Meine Tabelle.Zu Name")
                                       << "Spalte nicht gefunden: Meine Tabelle.Zu Name (Original: no such column)"
                                       << "Die Spalte <<Meine Tabelle.Zu Name>> existiert in dieser Tabelle nicht.";
        // The table name, which also has a blank, lies between "table" and "has no column named"
        // and is skipped. Only the column after "named" is kept.
        QTest::newRow("has no column named") << "table Meine Tabelle has no column named Zu Name"
                                             << "Spalte nicht gefunden: Zu Name (Original: no such column)"
                                             << "Die Spalte <<Zu Name>> existiert in dieser Tabelle nicht.";
        // The detail splits the name at the dot into a column part and a table part, and keeps the
        // blanks on both sides.
        QTest::newRow("unique") << "UNIQUE constraint failed: Meine Tabelle.Nach Name"
                                << "Eindeutigkeitsfehler in Meine Tabelle.Nach Name (Original: UNIQUE constraint failed)"
                                << "In Spalte <<Nach Name>> (Tabelle <<Meine Tabelle>>) darf jeder Wert nur einmal "
                                   "vorkommen. Dieser Wert existiert bereits.";
        // The rebuild wrapper is removed even though the table name inside it contains a blank.
        QTest::newRow("not null in a rebuild") << "NOT NULL constraint failed: __rebuild_Meine Tabelle_tmp.Nach Name"
                                               << "Pflichtfeld leer: Meine Tabelle.Nach Name (Original: NOT NULL constraint failed)"
                                               << "Spalte <<Nach Name>> (Tabelle <<Meine Tabelle>>) ist als Pflichtfeld "
                                                  "definiert und darf keinen leeren Wert (NULL) enthalten.";
        QTest::newRow("mismatch in a rebuild")
            << "foreign key mismatch - \"__rebuild_Meine Bestellung_tmp\" referencing \"Meine Kunden\""
            << "Fremdschlüssel-Strukturfehler: \"Meine Bestellung\" -> \"Meine Kunden\" (Original: foreign key mismatch)"
            << "Die Fremdschlüssel-Beziehung von \"Meine Bestellung\" auf \"Meine Kunden\" ist ungültig.";
        // A view name with a blank is taken from between "cannot modify" and "because it is a
        // view".
        QTest::newRow("view as target") << "cannot modify Meine Sicht because it is a view"
                                        << "Ansicht nicht änderbar: Meine Sicht (Original: cannot modify view)"
                                        << "\"Meine Sicht\" ist eine Ansicht (View): Sie speichert keine eigenen "
                                           "Datensätze, sondern zeigt das Ergebnis einer SELECT-Abfrage.";
        // The prefix "__view_" marks the view behind a saved query. It is stripped, and both texts
        // say Abfrage instead of Ansicht.
        QTest::newRow("saved query as target") << "cannot modify __view_Umsatz je Kunde because it is a view"
                                               << "Abfrage nicht änderbar: Umsatz je Kunde (Original: cannot modify view)"
                                               << "Die gespeicherte Abfrage \"Umsatz je Kunde\" ist eine Ansicht "
                                                  "(View): Sie speichert keine eigenen Datensätze, sondern zeigt das "
                                                  "Ergebnis ihrer SELECT-Abfrage.";
        // The circular-view message is handled like "cannot modify": a plain view name gives the
        // Ansicht wording, and a "__view_" name (next row) gives the Abfrage wording.
        QTest::newRow("circular view") << "view Sicht A is circularly defined"
                                       << "Ansicht liest aus sich selbst: Sicht A (Original: circularly defined)"
                                       << "Die Ansicht \"Sicht A\" liest – direkt oder über andere Ansichten oder "
                                          "gespeicherte Abfragen – aus sich selbst.";
        QTest::newRow("circular saved query") << translated("Die Ansicht liest aus sich selbst (Zirkelbezug)",
                                                            "view __view_Q 2 is circularly defined")
                                              << "Abfrage liest aus sich selbst: Q 2 (Original: circularly defined)"
                                              << "Die gespeicherte Abfrage \"Q 2\" liest – direkt oder über andere "
                                                 "Ansichten oder gespeicherte Abfragen – aus sich selbst.";
    }
    // Checks the short text, the first line of the detail, and that no rebuild name leaks into the
    // detail.
    void names_with_blanks_come_out_whole()
    {
        QFETCH(QString, error);
        QFETCH(QString, short_text);
        QFETCH(QString, first_line);
        const ErrorExplanation e = explain_db_error(error);
        QCOMPARE(e.short_text, short_text);
        // section(u'\n', 0, 0) takes the text up to the first line break, so only the opening
        // sentence is compared and the advice after it may change.
        QCOMPARE(e.detail.section(u'\n', 0, 0), first_line);
        QVERIFY(!e.detail.contains(QStringLiteral("__rebuild_")));
    }

    // An empty word marks input that must get no keyword hint. The two such rows below are a
    // "Name" column and a syntax error at FROM.
    void keyword_hint_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("word");
        // The hint repeats the word exactly as written. Lowercase alter and mixed-case Order keep
        // their own case.
        QTest::newRow("column-alter") << "no such column: alter" << "alter";
        QTest::newRow("column-order") << "no such column: Order" << "Order";
        QTest::newRow("syntax-alter") << "near \"Alter\": syntax error" << "Alter";
        // Name gets no hint.
        QTest::newRow("column-name") << "no such column: Name" << "";
        QTest::newRow("syntax-from") << "near \"FROM\": syntax error" << "";
    }
    // A row with a word expects the detail to end with the exact hint. A row without one expects
    // "Hinweis:" not to appear anywhere.
    void keyword_hint()
    {
        QFETCH(QString, error);
        QFETCH(QString, word);
        const QString detail = explain_db_error(error).detail;
        if (word.isEmpty()) {
            QVERIFY(!detail.contains(QStringLiteral("Hinweis:")));
            return;
        }
        // The hint starts after two blank lines and shows the word twice: plain after "Statt:" and
        // in double quotes after "Besser:". For example, alter gives "Statt:  alter" and "Besser:
        // \"alter\"".
        const QString hint = QStringLiteral("\n\n\nHinweis: <<") + word
            + QStringLiteral(">> ist ein SQL-Schlüsselwort.\n  Als Feldname muss es in doppelte Anführungszeichen gesetzt werden:\n"
                             "  Statt:  ")
            + word + QStringLiteral("\n  Besser: \"") + word + QStringLiteral("\"");
        QVERIFY2(detail.endsWith(hint), qPrintable(detail));
    }

    void context_fills_in_and_value_line_data()
    {
        QTest::addColumn<QString>("error");
        // SqlValue is used directly as a column type. A default-constructed SqlValue in the last
        // row stands for no value.
        QTest::addColumn<SqlValue>("value");
        QTest::addColumn<QString>("short_text");
        QTest::addColumn<QString>("line");
        // The message names only the table Kunden, and the passed column Email fills the column
        // part. The passed table Andere does not replace Kunden, because the message already names
        // a table.
        QTest::newRow("unique-text") << "UNIQUE constraint failed: Kunden" << SqlValue("a@b.de")
                                     << "Eindeutigkeitsfehler in Kunden.Email (Original: UNIQUE constraint failed)"
                                     << "  Betroffener Wert: 'a@b.de'";
        // An integer value is shown without quotes, and a real value is shown as written (-1.5 in
        // the next row).
        QTest::newRow("fk-int") << "FOREIGN KEY constraint failed" << SqlValue(42)
                                << "Fremdschlüssel-Fehler (Original: FOREIGN KEY constraint failed)" << "  Betroffener Wert: 42";
        QTest::newRow("check-real") << "CHECK constraint failed" << SqlValue(-1.5) << "CHECK-Bedingung verletzt"
                                    << "  Betroffener Wert: -1.5";
        QTest::newRow("datatype-quote") << "datatype mismatch" << SqlValue("O'Brien")
                                        << "Datentypfehler (Original: datatype mismatch)" << "  Betroffener Wert: \"O'Brien\"";
        // With no value, no value line is checked; the passed column Email still fills the NOT
        // NULL short text.
        QTest::newRow("not-null-context") << "NOT NULL constraint failed: Kunden" << SqlValue()
                                          << "Pflichtfeld leer: Kunden.Email (Original: NOT NULL constraint failed)" << "";
    }
    void context_fills_in_and_value_line()
    {
        QFETCH(QString, error);
        QFETCH(SqlValue, value);
        QFETCH(QString, short_text);
        QFETCH(QString, line);
        // Table Andere and column Email are passed for every row. Only the message and the value
        // differ between rows.
        const ErrorExplanation e = explain_db_error(error, QStringLiteral("Andere"), QStringLiteral("Email"), value);
        QCOMPARE(e.short_text, short_text);
        // An empty expected line skips the check. Otherwise the line must equal one whole line of
        // the detail, including its two leading spaces.
        if (!line.isEmpty())
            QVERIFY2(e.detail.split(u'\n').contains(line), qPrintable(e.detail));
    }

    // With a table but no value and no statement kind, the FOREIGN KEY detail opens with the
    // insert explanation, names the table on its second line and has no value line.
    void foreign_key_lists_given_table()
    {
        const ErrorExplanation e = explain_db_error(QStringLiteral("FOREIGN KEY constraint failed"), QStringLiteral("Bestellungen"));
        const QStringList lines = e.detail.split(u'\n');
        // QStringList::value returns an empty string for a missing index, so a detail that is too
        // short fails the comparison instead of reading out of range.
        QCOMPARE(lines.value(0), QStringLiteral(
            "Du versuchst, einen Wert einzutragen, der in der verknüpften Tabelle (Elterntabelle) nicht existiert."));
        QCOMPARE(lines.value(1), QStringLiteral("  Tabelle: Bestellungen"));
        QVERIFY(!e.detail.contains(QStringLiteral("Betroffener Wert")));
    }

    // SQLite texts that would reach the learner in English: a German short text, an
    // explanation, and SQLite's own words behind "(Original: …)" at its end.
    void english_only_messages_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("short_text");
        QTest::addColumn<QString>("original");
        // The leading "Datenbankfehler: " is ignored, and the rest is treated as the SQLite
        // message.
        QTest::newRow("not a database") << "Datenbankfehler: file is not a database"
                                        << "Keine SQLite-Datenbank (Original: file is not a database)"
                                        << "file is not a database";
        // Two prefixes come before the wrapped form. The Original part at the end still decides
        // the result.
        QTest::newRow("not a database on open")
            << "Verbindung fehlgeschlagen: " + translated("Die Datei ist keine SQLite-Datenbank", "file is not a database")
            << "Keine SQLite-Datenbank (Original: file is not a database)" << "file is not a database";
        // The short text has no Original part here, but the detail still ends with it.
        QTest::newRow("full") << translated("Speicherplatz voll – die Datenbank kann nicht weiter wachsen",
                                            "database or disk is full")
                              << "Speicherplatz voll" << "database or disk is full";
        QTest::newRow("read-only") << translated("Die Datenbank ist schreibgeschützt", "attempt to write a readonly database")
                                   << "Datenbank schreibgeschützt (Original: attempt to write a readonly database)"
                                   << "attempt to write a readonly database";
        QTest::newRow("malformed") << "Datenbankfehler: database disk image is malformed"
                                   << "Datenbankdatei beschädigt (Original: database disk image is malformed)"
                                   << "database disk image is malformed";
        QTest::newRow("cannot open") << translated("Datenbank konnte nicht geöffnet werden", "unable to open database file")
                                     << "Datenbank kann nicht geöffnet werden (Original: unable to open database file)"
                                     << "unable to open database file";
        QTest::newRow("view as target")
            << translated("Eine Ansicht kann nicht geändert werden", "cannot modify v because it is a view")
            << "Ansicht nicht änderbar: v (Original: cannot modify view)" << "cannot modify v because it is a view";
        QTest::newRow("circular view") << "view w1 is circularly defined"
                                       << "Ansicht liest aus sich selbst: w1 (Original: circularly defined)"
                                       << "view w1 is circularly defined";
        QTest::newRow("table locked")
            << translated("Tabelle ist gesperrt (eine noch laufende Abfrage liest aus ihr)", "database table is locked")
            << "Tabelle ist gesperrt (eine noch laufende Abfrage liest aus ihr) (Original: database table is locked)" << "database table is locked";
        // Type errors of this form name the column after "column" and translate the kind of value:
        // TEXT becomes Text, INT becomes ganze Zahl, BLOB becomes Binärdaten, REAL becomes
        // Kommazahl. An unknown kind such as ODD is passed through unchanged.
        QTest::newRow("strict text into integer")
            << "cannot store TEXT value in INTEGER column t.x"
            << "Datentypfehler in t.x: Text in INTEGER-Spalte (Original: cannot store TEXT value)"
            << "cannot store TEXT value in INTEGER column t.x";
        // The rebuild name is unwrapped in the Original part of the detail as well, and the name
        // with blanks is kept whole.
        QTest::newRow("strict text into real, rebuild, blank in name")
            << "Schema-Änderung fehlgeschlagen: cannot store TEXT value in REAL column __rebuild_Meine Preise_tmp.Preis netto"
            << "Datentypfehler in Meine Preise.Preis netto: Text in REAL-Spalte (Original: cannot store TEXT value)"
            << "cannot store TEXT value in REAL column Meine Preise.Preis netto";
        QTest::newRow("strict integer into blob")
            << "cannot store INT value in BLOB column t.b"
            << "Datentypfehler in t.b: ganze Zahl in BLOB-Spalte (Original: cannot store INT value)"
            << "cannot store INT value in BLOB column t.b";
        QTest::newRow("strict blob into text")
            << "cannot store BLOB value in TEXT column t.s"
            << "Datentypfehler in t.s: Binärdaten in TEXT-Spalte (Original: cannot store BLOB value)"
            << "cannot store BLOB value in TEXT column t.s";
        QTest::newRow("strict real into int")
            << "cannot store REAL value in INT column t.n"
            << "Datentypfehler in t.n: Kommazahl in INT-Spalte (Original: cannot store REAL value)"
            << "cannot store REAL value in INT column t.n";
        QTest::newRow("strict other kind")
            << "cannot store ODD value in INTEGER column t.n"
            << "Datentypfehler in t.n: ODD in INTEGER-Spalte (Original: cannot store ODD value)"
            << "cannot store ODD value in INTEGER column t.n";
        QTest::newRow("duplicate column") << "duplicate column name: x" << "Doppelter Spaltenname: x (Original: duplicate column name)"
                                          << "duplicate column name: x";
        // The Original part is found inside a wrapper that itself follows a "Schema-Änderung
        // fehlgeschlagen: " prefix.
        QTest::newRow("duplicate column with blank, translated")
            << "Schema-Änderung fehlgeschlagen: " + translated("Datenbankfehler", "duplicate column name: Preis netto")
            << "Doppelter Spaltenname: Preis netto (Original: duplicate column name)" << "duplicate column name: Preis netto";
        // The object kind, table or index, is dropped, and only the name before "already exists"
        // is kept, blanks included.
        QTest::newRow("table exists") << "table kunde already exists" << "Name bereits vergeben: kunde (Original: already exists)"
                                      << "table kunde already exists";
        QTest::newRow("index with blank exists")
            << "index Meine Suche already exists" << "Name bereits vergeben: Meine Suche (Original: already exists)"
            << "index Meine Suche already exists";
        // Commit and rollback without an open transaction give the same short text.
        QTest::newRow("commit without transaction")
            << "cannot commit - no transaction is active" << "Keine Transaktion offen (Original: no transaction is active)"
            << "cannot commit - no transaction is active";
        QTest::newRow("rollback without transaction")
            << "cannot rollback - no transaction is active" << "Keine Transaktion offen (Original: no transaction is active)"
            << "cannot rollback - no transaction is active";
        QTest::newRow("disk I/O") << translated("Datenträger-Fehler (Schreib-/Lesefehler)", "disk I/O error")
                                  << "Datenträger-Fehler beim Lesen oder Schreiben (Original: disk I/O error)" << "disk I/O error";
        QTest::newRow("statements in progress")
            << translated("Eine noch nicht ganz gelesene Abfrage hält die Datenbank fest – erst ihr Ergebnis schließen",
                          "cannot commit transaction - SQL statements in progress")
            << "Abfrage läuft noch (Original: SQL statements in progress)" << "cannot commit transaction - SQL statements in progress";
        // The protected system table is named in the short text.
        QTest::newRow("system table") << translated("Diese Systemtabelle von SQLite darf nicht geändert werden",
                                                    "table sqlite_master may not be modified")
                                      << "Systemtabelle geschützt: sqlite_master (Original: may not be modified)"
                                      << "table sqlite_master may not be modified";
        // Three rows end in "not authorized". The German text in front of the Original part
        // decides between the protected internal object, the reserved name and the bare refusal.
        QTest::newRow("internal object")
            << "„__vantora_queries“ gehört zu Kalvento selbst (gespeicherte Abfragen und ihre Ansichten, "
               "Importvorgaben, Anzeigeformate): Es darf gelesen, aber nicht geändert, gelöscht oder umgebaut "
               "werden.\n(Original: not authorized)"
            << "Internes Objekt von Kalvento geschützt (Original: not authorized)" << "not authorized";
        QTest::newRow("reserved name")
            << "Der Name „__view_neu“ ist nicht erlaubt. Namen, die mit „__vantora_“, „__view_“ oder „sqlite_“ "
               "beginnen, sind für interne Objekte reserviert.\n(Original: not authorized)"
            << "Reservierter Name (Original: not authorized)" << "not authorized";
        QTest::newRow("not authorized alone") << translated("Diese Anweisung ist nicht erlaubt", "not authorized")
                                              << "Anweisung nicht erlaubt (Original: not authorized)" << "not authorized";
        // The Original text here keeps its final full stop in the detail, while the short text
        // uses a shortened form of it.
        QTest::newRow("one statement at a time")
            << "Datenbankfehler: Es kann nur eine SQL-Anweisung auf einmal ausgeführt werden.\n"
               "(Original: You can only execute one statement at a time.)"
            << "Mehrere Anweisungen auf einmal (Original: one statement at a time)"
            << "You can only execute one statement at a time.";
        // The short text has no Original part, but the detail ends with the full English text.
        QTest::newRow("parameter count")
            << "Datenbankfehler: Die Anweisung hat 1 Parameter, übergeben wurden aber 0 Werte.\n(Original: Incorrect "
               "number of bindings supplied. The current statement uses 1, and there are 0 supplied.)"
            << "Parameter und Werte passen nicht zusammen"
            << "Incorrect number of bindings supplied. The current statement uses 1, and there are 0 supplied.";
    }
    // Checks that each message gets a German short text and that the detail ends with the English
    // words.
    void english_only_messages()
    {
        QFETCH(QString, error);
        QFETCH(QString, short_text);
        QFETCH(QString, original);
        const ErrorExplanation e = explain_db_error(error);
        QCOMPARE(e.short_text, short_text);
        // The detail must end with a line break and the SQLite text in parentheses, and it must
        // not start with that text, so the German explanation comes first.
        QVERIFY2(e.detail.endsWith(QStringLiteral("\n(Original: ") + original + u')'), qPrintable(e.detail));
        QVERIFY(!e.detail.startsWith(original));
    }

    // The foreign-key explanation fits what the learner did.
    void foreign_key_follows_the_statement_kind_data()
    {
        // The sql column is not an error message. It is turned into a StatementKind by
        // statement_kind in the slot.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("short_text");
        QTest::addColumn<QString>("first_line");
        QTest::newRow("insert") << "INSERT INTO b VALUES (9)" << "Fremdschlüssel-Fehler (Original: FOREIGN KEY constraint failed)"
                                << "Du versuchst, einen Wert einzutragen";
        // Leading blanks and a lowercase "delete" are still recognised as a delete.
        QTest::newRow("delete") << "  delete FROM kunde WHERE id = 1"
                                << "Fremdschlüssel-Fehler: Datensatz wird noch verwendet (Original: FOREIGN KEY constraint failed)"
                                << "Der Datensatz, den du löschen willst, wird noch";
        QTest::newRow("update") << "UPDATE kunde SET id = 5"
                                << "Fremdschlüssel-Fehler beim Ändern (Original: FOREIGN KEY constraint failed)"
                                << "Die Änderung verletzt eine Fremdschlüssel-Beziehung:";
        // A statement that starts with WITH gets the same short text and opening as the insert
        // row, even though it deletes.
        QTest::newRow("with") << "WITH x AS (SELECT 1) DELETE FROM kunde"
                              << "Fremdschlüssel-Fehler (Original: FOREIGN KEY constraint failed)" << "Du versuchst";
    }
    void foreign_key_follows_the_statement_kind()
    {
        QFETCH(QString, sql);
        QFETCH(QString, short_text);
        QFETCH(QString, first_line);
        // Each row passes the same wrapped foreign-key message and table kunde. Only the statement
        // kind from statement_kind(sql) differs.
        const ErrorExplanation e =
            explain_db_error(translated("Fremdschlüssel-Bedingung verletzt – referenzierter Datensatz existiert nicht",
                                        "FOREIGN KEY constraint failed"),
                             QStringLiteral("kunde"), std::nullopt, std::nullopt, statement_kind(sql));
        QCOMPARE(e.short_text, short_text);
        QVERIFY2(e.detail.startsWith(first_line), qPrintable(e.detail));
        QVERIFY(e.detail.contains(QStringLiteral("  Tabelle: kunde")));
    }

    // A table change the program wrote (design view, diagram): the rebuild's own words
    // lead, SQLite's words end the detail, and nothing asks to check an SQL statement.
    void a_structure_change_gives_no_sql_hints_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("short_text");
        QTest::addColumn<QString>("first_line");
        QTest::addColumn<QString>("original");  // empty: the text is shown as it stands
        // The input holds SQLite's words first and the rebuild's own explanation after a blank
        // line. The detail must open with that explanation and end with SQLite's words.
        QTest::newRow("rows break the new key")
            << "Schema-Änderung fehlgeschlagen: FOREIGN KEY constraint failed\n\nDatensätze der Tabelle „b“ verweisen "
               "über „k“ auf nicht vorhandene Datensätze von „a“ (zum Beispiel der Wert '9')."
            << "Fremdschlüssel-Fehler: Vorhandene Datensätze passen nicht (Original: FOREIGN KEY constraint failed)"
            << "Datensätze der Tabelle „b“ verweisen über „k“ auf nicht vorhandene Datensätze von „a“ (zum Beispiel der Wert '9')."
            << "FOREIGN KEY constraint failed";
        // The Original part embedded in the input holds SQLite's full mismatch text, and the
        // detail opens with the rebuild's German sentence.
        QTest::newRow("key does not match its table")
            << "Schema-Änderung fehlgeschlagen: Der Fremdschlüssel der Tabelle „b“ passt nicht zur Tabelle „a“.\n"
               "Bitte zuerst den Fremdschlüssel ändern oder entfernen.\n(Original: foreign key mismatch - \"b\" referencing \"a\")"
            << "Fremdschlüssel-Strukturfehler: \"b\" -> \"a\" (Original: foreign key mismatch)"
            << "Der Fremdschlüssel der Tabelle „b“ passt nicht zur Tabelle „a“."
            << "foreign key mismatch - \"b\" referencing \"a\"";
        // The detail opens with an explanation of the column and its table, not with the English
        // text.
        QTest::newRow("strict type")
            << "Schema-Änderung fehlgeschlagen: cannot store TEXT value in INTEGER column s.d"
            << "Datentypfehler in s.d: Text in INTEGER-Spalte (Original: cannot store TEXT value)"
            << "Die Spalte <<d>> (Tabelle <<s>>) nimmt nur Werte vom Typ INTEGER an"
            << "cannot store TEXT value in INTEGER column s.d";
        // The German lock explanation still serves as the short text after the rebuild prefix.
        QTest::newRow("translated lock")
            << "Schema-Änderung fehlgeschlagen: " + translated("Datenbank ist gesperrt (wird von einem anderen Programm verwendet)",
                                                            "database is locked")
            << "Datenbank ist gesperrt (wird von einem anderen Programm verwendet) (Original: database is locked)" << "Ein anderes Programm greift gerade" << "database is locked";
        // In a structure change, "order" gets no keyword hint. The editor call at the end of the
        // slot still gives the hint for the same text.
        QTest::newRow("keyword as column") << "no such column: order" << "Spalte nicht gefunden: order (Original: no such column)"
                                           << "Die Spalte <<order>> existiert" << "no such column: order";
        QTest::newRow("syntax") << "near \"order\": syntax error" << "SQL-Syntaxfehler bei: order"
                                << "SQLite hat an der Stelle <<order>>" << "near \"order\": syntax error";
        // A German refusal from the rebuild with no SQLite words is not known. The short text
        // stays generic, the detail is the message exactly, and no Original part is added.
        QTest::newRow("the rebuild's own refusal")
            << "Schema-Änderung fehlgeschlagen: Die Ansicht „v“ liest die Spalte „x“, die es danach nicht mehr gibt."
            << "Datenbankfehler"
            << "Schema-Änderung fehlgeschlagen: Die Ansicht „v“ liest die Spalte „x“, die es danach nicht mehr gibt." << "";
    }
    void a_structure_change_gives_no_sql_hints()
    {
        QFETCH(QString, error);
        QFETCH(QString, short_text);
        QFETCH(QString, first_line);
        QFETCH(QString, original);
        // Table b and StatementKind::Structure are passed for every row, with no column and no
        // value.
        const ErrorExplanation e = explain_db_error(error, QStringLiteral("b"), std::nullopt, std::nullopt,
                                                    StatementKind::Structure);
        QCOMPARE(e.short_text, short_text);
        QVERIFY2(e.detail.startsWith(first_line), qPrintable(e.detail));
        // None of these phrases may appear, since each points at an SQL statement that the user
        // did not write.
        for (const char* hint : {"Tipp:", "SQL-Anweisung", "Hinweis:", "Schlüsselwort"})
            QVERIFY2(!e.detail.contains(QString::fromUtf8(hint)), qPrintable(e.detail));
        // known must be true exactly for the rows whose expected original is not empty.
        QCOMPARE(e.known, !original.isEmpty());
        if (original.isEmpty())
            QCOMPARE(e.detail, error);
        else
            QVERIFY2(e.detail.endsWith("\n\n(Original: " + original + ")"), qPrintable(e.detail));
        // The detail contains exactly one Original part, so the one embedded in the input is not
        // shown twice.
        QCOMPARE(e.detail.count(QStringLiteral("(Original: ")), original.isEmpty() ? 0 : 1);
        // The same text from the SQL editor keeps its hints.
        const ErrorExplanation editor = explain_db_error(error);
        // Unknown texts and the column and syntax rows must still carry a tip or hint when the
        // same text comes with no statement kind. This shows that the Structure kind is what
        // removes them.
        if (!e.known || e.short_text.startsWith(QStringLiteral("Spalte")) || e.short_text.startsWith(QStringLiteral("SQL")))
            QVERIFY2(editor.detail.contains(QStringLiteral("Tipp:")) || editor.detail.contains(QStringLiteral("Hinweis:")),
                     qPrintable(editor.detail));
    }

    // Fixes the full detail for a missing table: a sentence, a blank line, then four numbered
    // steps whose continuation lines are indented by five spaces.
    void no_such_table_detail()
    {
        const QString plain = explain_db_error(QStringLiteral("no such table: Kunden")).detail;
        QCOMPARE(plain, QStringLiteral("Die Tabelle \"Kunden\" existiert in dieser Datenbank nicht.\n\n"
                                       "Mögliche Lösung:\n"
                                       "  1. Prüfe Schreibweise von \"Kunden\" (Gross-/Kleinschreibung).\n"
                                       "  2. Sieh in der Seitenleiste nach, welche Tabellen vorhanden sind.\n"
                                       "  3. Erstelle die Tabelle zuerst (SQL-Editor oder Entwurfsansicht).\n"
                                       "  4. Eine gespeicherte Abfrage liest du wie eine Tabelle über ihren\n"
                                       "     Namen: FROM Abfrage. Ein Name mit Leer- oder Sonderzeichen steht\n"
                                       "     in doppelten Anführungszeichen: FROM \"Meine Abfrage\". Das geht\n"
                                       "     nur mit gespeicherten SELECT-Abfragen ohne Parameter."));
        // When "no such table" appears inside a "malformed database schema" message, the last step
        // instead asks for the table to be created before a foreign key refers to it.
        const QString relation = explain_db_error(QStringLiteral("malformed database schema (x) - no such table: main.Kunden")).detail;
        QVERIFY(relation.endsWith(QStringLiteral(
            "  3. Lege zuerst die Tabelle \"Kunden\" an, bevor du eine Fremdschlüssel-Beziehung darauf definierst.")));
    }

    // Besides strings, explain_db_error accepts a DatabaseError and a plain std::runtime_error,
    // and gives the same short text as for the message alone.
    void explains_an_exception()
    {
        const DatabaseError error(QStringLiteral("no such function: foo"));
        QCOMPARE(explain_db_error(error).short_text, QStringLiteral("Funktion unbekannt: foo() (Original: no such function)"));
        const std::runtime_error plain("incomplete input");
        QCOMPARE(explain_db_error(plain).short_text, QStringLiteral("Unvollständige SQL-Anweisung"));
    }

    // An empty token between the quotes gives the plain syntax short text without "bei:". The
    // detail lists common causes instead of ending with the tip.
    void syntax_error_without_token()
    {
        const ErrorExplanation e = explain_db_error(QStringLiteral("syntax error near \"\""));
        QCOMPARE(e.short_text, QStringLiteral("SQL-Syntaxfehler"));
        QVERIFY(e.detail.startsWith(QStringLiteral("Die SQL-Anweisung ist syntaktisch nicht korrekt.\n\nHäufige Ursachen:\n")));
        QVERIFY(!e.detail.contains(QStringLiteral("Tipp:")));
        QVERIFY(e.detail.contains(QStringLiteral("\n  * Fehlende oder überschuessige Klammern ( )\n")));
        // The detail for an unknown function lists the available functions as its second step.
        QVERIFY(explain_db_error(QStringLiteral("no such function: foo"))
                    .detail.contains(QStringLiteral("\n  2. Verfuegbare SQLite-Funktionen: COUNT,")));
    }
};

QTEST_GUILESS_MAIN(TestErrorExplainer)
#include "test_error_explainer.moc"
