/*
 * Turns SQLite error messages into German text and picks the exception a failed SQLite call
 * becomes. A message is matched against an ordered table of English fragments, ignoring case, and
 * the first fragment it contains gives the German line. The SQLite text follows that line after
 * "(Original: …)". error_message decides, by primary result code, whether to translate, pass the
 * text through, or use the refusal reason that the connection guard left on this thread.
 * throw_database_error makes interruptions into CancelledError and everything else into
 * DatabaseError.
 */
#include "database/connection.h"

#include <sqlite3.h>

#include "database/connection_detail.h"
#include "database/connection_safety.h"

using namespace connection_detail;

namespace {

// Pairs an English substring of a SQLite message with the German line shown for it; both point to
// string literals.
struct ErrorFragment {
    const char* fragment;
    const char* german;
};

// Searched top to bottom and the first hit wins, so a specific fragment must stand above any
// shorter one it contains: "not authorized to use function: fts3_tokenizer" precedes "not
// authorized", and "table already exists" precedes "already exists". Several fragments share one
// German text where SQLite words the same fault in different ways.
const ErrorFragment ERROR_MAP[] = {
    {"UNIQUE constraint failed", "Dieser Wert ist bereits vorhanden (Eindeutigkeit verletzt)"},
    {"NOT NULL constraint failed", "Pflichtfeld darf nicht leer sein"},
    {"FOREIGN KEY constraint failed",
     "Fremdschlüssel-Bedingung verletzt – referenzierter Datensatz existiert nicht"},
    {"no such table", "Tabelle nicht gefunden"},
    {"no such column", "Spalte nicht gefunden"},
    {"syntax error", "SQL-Syntaxfehler"},
    {"table already exists", "Tabelle existiert bereits"},
    {"no such database", "Datenbank nicht gefunden"},
    {"unable to open database", "Datenbank konnte nicht geöffnet werden"},
    {"disk I/O error", "Datenträger-Fehler (Schreib-/Lesefehler)"},
    {"database is locked", "Datenbank ist gesperrt (wird von einem anderen Programm verwendet)"},
    {"database table is locked", "Tabelle ist gesperrt (eine noch laufende Abfrage liest aus ihr)"},
    {"database or disk is full", "Speicherplatz voll – die Datenbank kann nicht weiter wachsen"},
    {"attempt to write a readonly database", "Die Datenbank ist schreibgeschützt"},
    {"file is not a database", "Die Datei ist keine SQLite-Datenbank"},
    {"database disk image is malformed", "Die Datenbankdatei ist beschädigt"},
    {"because it is a view", "Eine Ansicht kann nicht geändert werden"},
    {"is circularly defined", "Die Ansicht liest aus sich selbst (Zirkelbezug)"},
    {"unrecognized token", "SQL-Syntaxfehler: unbekanntes Zeichen"},
    {"string or blob too big", "Der Wert ist zu groß: Ein Text oder BLOB ist länger, als die Datenbank erlaubt"},
    {"incomplete input", "Unvollständige SQL-Anweisung"},
    {"CHECK constraint failed", "Prüfbedingung (CHECK) verletzt – dieser Wert ist hier nicht erlaubt"},
    {"foreign key mismatch",
     "Fremdschlüssel-Strukturfehler – die referenzierte Spalte ist weder Primärschlüssel noch UNIQUE"},
    {"datatype mismatch", "Der Wert passt nicht zum Datentyp der Spalte"},
    {"cannot store", "Der Wert passt nicht zum Datentyp der Spalte (STRICT-Tabelle)"},
    {"duplicate column name", "Spaltenname doppelt vergeben"},
    {"already exists", "Der Name ist bereits vergeben (ein Objekt dieses Namens existiert schon)"},
    {"has no column named", "Spalte nicht gefunden"},
    {"no such index", "Index nicht gefunden"},
    {"no such view", "Ansicht nicht gefunden"},
    {"no such trigger", "Trigger nicht gefunden"},
    {"no such function", "Funktion unbekannt"},
    {"no such module", "Erweiterungsmodul nicht vorhanden"},
    {"no such collation sequence", "Sortierfolge (COLLATE) unbekannt"},
    {"no such savepoint", "Sicherungspunkt (SAVEPOINT) nicht gefunden"},
    {"unknown database", "Datenbank nicht gefunden"},
    {"ambiguous column name", "Spaltenname nicht eindeutig – bitte den Tabellennamen davorschreiben"},
    {"values were supplied", "Die Anzahl der Werte passt nicht zur Anzahl der Spalten"},
    {"values for", "Die Anzahl der Werte passt nicht zur Anzahl der Spalten"},
    {"do not have the same number of result columns", "Die verbundenen SELECT-Teile haben unterschiedlich viele Spalten"},
    {"misuse of aggregate", "Aggregatfunktion an falscher Stelle (z. B. in WHERE statt in HAVING)"},
    {"misuse of window function", "Fensterfunktion an falscher Stelle"},
    {"not allowed in the GROUP BY clause", "Aggregatfunktionen sind in GROUP BY nicht erlaubt"},
    {"GROUP BY clause is required before HAVING", "HAVING braucht ein GROUP BY davor"},
    {"wrong number of arguments to function", "Falsche Anzahl von Argumenten für die Funktion"},
    {"sub-select returns", "Die Unterabfrage liefert nicht die passende Anzahl von Spalten"},
    {"row value misused", "Zeilenwert (a, b) an falscher Stelle"},
    {"term out of range", "Spaltennummer in ORDER BY oder GROUP BY außerhalb der Spaltenanzahl"},
    {"no tables specified", "SELECT * braucht eine Tabelle (FROM fehlt)"},
    {"DISTINCT aggregates must have exactly one argument", "DISTINCT in einer Aggregatfunktion braucht genau ein Argument"},
    {"object name reserved for internal use", "Namen, die mit „sqlite_“ beginnen, sind für SQLite reserviert"},
    {"may not be modified", "Diese Systemtabelle von SQLite darf nicht geändert werden"},
    {"may not be dropped", "Diese Systemtabelle von SQLite darf nicht gelöscht werden"},
    {"may not be altered", "Diese Systemtabelle von SQLite darf nicht verändert werden"},
    {"not authorized to use function: fts3_tokenizer", "Die Funktion fts3_tokenizer() ist in Kalvento gesperrt"},
    {"not authorized", "Diese Anweisung ist nicht erlaubt"},
    {"no transaction is active", "Es ist keine Transaktion offen"},
    {"cannot start a transaction within a transaction", "Es ist bereits eine Transaktion offen"},
    {"SQL statements in progress",
     "Eine noch nicht ganz gelesene Abfrage hält die Datenbank fest – erst ihr Ergebnis schließen"},
    {"cannot drop", "Die Spalte kann nicht entfernt werden"},
    {"Cannot add a", "Die Spalte kann so nicht hinzugefügt werden"},
    {"cannot create", "Dieses Objekt kann so nicht angelegt werden"},
    {"database schema has changed", "Die Datenbankstruktur wurde inzwischen geändert – bitte erneut ausführen"},
    {"fts3tokenize disabled", "Die Funktion fts3_tokenizer() ist in Kalvento gesperrt"},
    {"unsafe use of", "Diese Funktion ist in Ansichten, Triggern und Prüfbedingungen nicht erlaubt"},
    {"interrupted", "Die Anweisung wurde abgebrochen"},
    {"out of memory", "Nicht genug Arbeitsspeicher"},
    {"too many SQL variables", "Zu viele Parameter in einer Anweisung"},
    {"too many columns", "Zu viele Spalten"},
    {"too many terms in compound SELECT", "Zu viele mit UNION verbundene SELECT-Teile"},
    {"parser stack overflow", "Die Anweisung ist zu tief verschachtelt"},
    {"Expression tree is too large", "Die Anweisung ist zu tief verschachtelt"},
    {"integer overflow", "Zahl zu groß (Ganzzahlüberlauf)"},
    {"locking protocol", "Sperrfehler beim Zugriff auf die Datenbank"},
};

// The German text of a SQLite message that no fragment knows: its first line stays German
// wherever it is shown, with SQLite's words behind it.
const char* const UNKNOWN_FAILURE = "SQLite hat die Anweisung abgelehnt";

// The German text of the first fragment that the message holds, or none.
const char* known_fragment(const QString& sqlite_message)
{
    // Linear scan in table order; because case is ignored, "Database Is Locked" still matches
    // "database is locked".
    for (const ErrorFragment& entry : ERROR_MAP) {
        if (sqlite_message.contains(QLatin1String(entry.fragment), Qt::CaseInsensitive))
            return entry.german;
    }
    // No fragment matched; each caller decides whether to show the raw text or the UNKNOWN_FAILURE
    // line.
    return nullptr;
}

}  // namespace

// Always yields two lines: the German text, or UNKNOWN_FAILURE when nothing matches, then the
// untouched message. For "database is locked" the result is the German locked line followed by
// "\n(Original: database is locked)".
QString DatabaseManager::_translate(const QString& sqlite_message)
{
    const char* german = known_fragment(sqlite_message);
    return QString::fromUtf8(german ? german : UNKNOWN_FAILURE) + QStringLiteral("\n(Original: ") + sqlite_message
        + QLatin1Char(')');
}

// Only an exact SQLITE_INTERRUPT code becomes CancelledError. A rethrown CancelledError keeps its
// own message, and any other interrupted SqliteError gets CANCELLED_TEXT. Every other code becomes
// a DatabaseError carrying error_message's text.
void DatabaseManager::throw_database_error(const SqliteError& e)
{
    if (e.code() == SQLITE_INTERRUPT)
        throw CancelledError(dynamic_cast<const CancelledError*>(&e) ? e.message() : CANCELLED_TEXT);
    throw DatabaseError(error_message(e.code(), e.message()));
}

QString DatabaseManager::error_message(int code, const QString& sqlite_message)
{
    // The switch works on primary_result_code(code), not on the code as passed in.
    switch (primary_result_code(code)) {
    case SQLITE_CONSTRAINT:
    case SQLITE_INTERRUPT:
        // A constraint text SQLite does not write itself is a trigger's RAISE(…, 'text'), the
        // words of the trigger's author; an interruption without SQLite's word is the German
        // text of a stop asked for here. Both are shown as written.
        if (!known_fragment(sqlite_message))
            return sqlite_message;
        return _translate(sqlite_message);
    case SQLITE_MISMATCH:
    case SQLITE_ERROR:
    case SQLITE_PERM:
    case SQLITE_ABORT:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_EMPTY:
    case SQLITE_SCHEMA:
    case SQLITE_TOOBIG:
        return _translate(sqlite_message);
    // take_guard_refusal runs before the test, so the stored reason is cleared in every
    // SQLITE_AUTH case and cannot attach to a later refusal. The guard's text is used only when
    // the message is exactly "not authorized"; a longer one, such as the fts3_tokenizer message,
    // goes through the table.
    case SQLITE_AUTH: {
        // A refusal of the connection guard in its own words (which trigger wrote what).
        const QString reason = take_guard_refusal();
        if (!reason.isEmpty() && sqlite_message == QLatin1String("not authorized"))
            return reason + QStringLiteral("\n(Original: not authorized)");
        return _translate(sqlite_message);
    }
    // Passed on with only the prefix: no lookup and no "(Original: …)" line.
    case MISUSE_CODE:
        return QStringLiteral("Datenbankfehler: ") + sqlite_message;  // German already
    // Any code not listed above gets the prefix in front of the two-line translation.
    default:
        return QStringLiteral("Datenbankfehler: ") + _translate(sqlite_message);
    }
}
