// Help pages of the category "Referenz": keys, compatibility, SQLite types.
#include "help/help_content.h"

namespace {

// Page body for the keyboard shortcut reference, held as a raw string literal with the delimiter
// HTML so the many double quotes in attributes need no escaping; the text must never contain the
// closing sequence of parenthesis, HTML and a quote, or the literal would end early. Every
// shortcut table repeats the same header row style and markup, so a new area is added by copying a
// whole table block. The listed keys are plain text: nothing in this file ties them to real key
// handling, so a changed binding needs a matching edit here.
const QString KEYS = QStringLiteral(R"HTML(
<h2>Tastenkürzel</h2>
<p>Mit Tastenkürzeln arbeiten Sie schneller als mit der Maus. Die Tabellen listen alle Tastenkürzel, die Kalvento kennt, geordnet nach dem Bereich, in dem sie wirken. <code>Strg</code> ist die Steuerungstaste, <code>Shift</code> die Umschalttaste, <code>Entf</code> die Taste zum Löschen.</p>

<h3>Allgemein</h3>
<p>Diese Tasten wirken im ganzen Hauptfenster, egal welcher Tab gerade vorne ist.</p>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th>Taste</th><th>Funktion</th></tr>
<tr><td><code>Strg+N</code></td><td>Neue, leere Datenbank erstellen</td></tr>
<tr><td><code>Strg+O</code></td><td>Eine bestehende Datenbank öffnen</td></tr>
<tr><td><code>Strg+Shift+S</code></td><td>Datenbank unter neuem Namen speichern (Kopie) und mit der Kopie weiterarbeiten</td></tr>
<tr><td><code>Strg+W</code></td><td>Datenbank schließen</td></tr>
<tr><td><code>Alt+F4</code></td><td>Kalvento beenden</td></tr>
<tr><td><code>Strg+I</code></td><td>CSV- oder Excel-Datei importieren</td></tr>
<tr><td><code>Strg+Q</code></td><td>Neue SQL-Abfrage im SQL-Editor öffnen</td></tr>
<tr><td><code>Strg+Shift+Q</code></td><td>Neuen grafischen Abfrageentwurf (QBE) öffnen</td></tr>
<tr><td><code>Strg+D</code></td><td>Schema-Diagramm öffnen</td></tr>
<tr><td><code>Strg+Shift+I</code></td><td>Datenbank-Info anzeigen</td></tr>
<tr><td><code>F5</code></td><td>Ansicht aktualisieren: lädt die Seitenleiste neu, in der Datenblattansicht auch die Daten; im Abfrageentwurf führt <code>F5</code> die Abfrage aus</td></tr>
<tr><td><code>F1</code></td><td>Hilfe öffnen</td></tr>
</table>

<h3>Datenblattansicht</h3>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th>Taste</th><th>Funktion</th></tr>
<tr><td><code>Alt+N</code></td><td>Neue Zeile am Ende einfügen</td></tr>
<tr><td><code>Strg+Z</code></td><td>Letzte Zelländerung rückgängig machen</td></tr>
<tr><td><code>Entf</code></td><td>Markierte Zeilen löschen (nach einer Rückfrage)</td></tr>
<tr><td><code>Alt+&larr; / &rarr;</code></td><td>Vorherige und nächste Seite</td></tr>
<tr><td><code>Escape</code></td><td>Eine neue, noch nicht gespeicherte Zeile verwerfen</td></tr>
</table>

<h3>Entwurfsansicht</h3>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th>Taste</th><th>Funktion</th></tr>
<tr><td><code>Strg+S</code></td><td>Geänderte Tabellenstruktur speichern</td></tr>
</table>

<h3>Abfrageentwurf (QBE)</h3>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th>Taste</th><th>Funktion</th></tr>
<tr><td><code>Entf</code> (im Raster)</td><td>Die markierte Spalte des Entwurfsrasters löschen</td></tr>
</table>

<h3>SQL-Editor</h3>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th>Taste</th><th>Funktion</th></tr>
<tr><td><code>Strg+Enter</code></td><td>Anweisung ausführen &ndash; oder nur den markierten Text</td></tr>
<tr><td><code>Strg+Shift+Enter</code></td><td>Ganzes Skript ausführen (ab zwei Anweisungen, nach bestandener Syntaxprüfung)</td></tr>
<tr><td><code>Strg+Alt+S</code></td><td>SQL-Baustein über seinen Code einfügen</td></tr>
<tr><td><code>Strg+P</code></td><td>Python-Tab ein- und ausblenden</td></tr>
<tr><td><code>Strg+Leertaste</code></td><td>Vorschlagsliste öffnen</td></tr>
<tr><td><code>Tab / Enter</code></td><td>Vorschlag aus der Liste übernehmen</td></tr>
<tr><td><code>Pfeil auf/ab</code></td><td>In der Vorschlagsliste bewegen</td></tr>
<tr><td><code>Escape</code></td><td>Vorschlagsliste schließen</td></tr>
<tr><td><code>Tab</code> (ohne Liste)</td><td>4 Leerzeichen einfügen</td></tr>
</table>

<h3>Hilfefenster</h3>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th>Taste</th><th>Funktion</th></tr>
<tr><td><code>Enter</code> (im Suchfeld)</td><td>Alle Hilfeseiten nach dem Suchbegriff durchsuchen</td></tr>
<tr><td><code>Escape</code></td><td>Hilfefenster schließen</td></tr>
</table>

<div style="border-left:3px solid #1565C0; padding:4px 10px;">💡 <b>Tipp:</b> Viele Schaltflächen nennen ihr Tastenkürzel auch im Tooltip. Halten Sie die Maus kurz über eine Schaltfläche, um es zu sehen.</div>
)HTML");

// Page body on the database file, export formats and internal objects. Special characters appear
// both as HTML entities (&amp;, &rarr;, &ndash;) and as literal umlauts and emoji. The literal
// ones come through QStringLiteral intact only if the source file is read as UTF-8, so keep that
// encoding when editing. An ampersand in running text stays written as &amp; because this string
// is markup, unlike the plain page title further down, which uses a bare &. The export table has
// three columns, so each added row needs three td cells to line up under its header.
const QString COMPATIBILITY = QStringLiteral(R"HTML(
<h2>Kompatibilität &amp; Export</h2>
<p>Was Sie in Kalvento anlegen, bleibt nicht in Kalvento eingesperrt. Diese Seite zeigt, welche Dateien entstehen und wo andere Programme sie weiterverwenden können.</p>

<h3>Die Datenbankdatei</h3>
<p>Eine Kalvento-Datenbank ist eine ganz normale <b>SQLite-3-Datei</b> (meist mit der Endung <code>.db</code>). Jedes andere Programm, das SQLite versteht, kann sie lesen und ändern &ndash; ganz ohne Kalvento. Auch Programmiersprachen können direkt darauf zugreifen, zum Beispiel Python mit seinem Modul <code>sqlite3</code>. Der Python-Tab im SQL-Editor zeigt Ihnen dafür ein fertiges Beispiel.</p>
<p>Umgekehrt öffnet Kalvento SQLite-Dateien, die mit anderen Werkzeugen erstellt wurden (Endungen <code>.db</code>, <code>.sqlite</code> und <code>.sqlite3</code>).</p>

<h3>Exportformate</h3>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th>Format</th><th>Wo?</th><th>Eigenschaften</th></tr>
<tr><td><b>CSV</b></td><td>Datenblattansicht: <b>📄 CSV</b>; SQL-Editor: <b>CSV</b>; Seitenleiste: Rechtsklick auf eine Tabelle oder Abfrage &rarr; <b>📤 Exportieren</b> &rarr; <b>CSV…</b></td><td>UTF-8 mit Byte-Order-Mark, Semikolon als Trennzeichen, Kopfzeile mit den Spaltennamen. Vor dem Speichern fragt Kalvento nach dem Zahlenformat: <b>Deutsch (Komma)</b> oder <b>International (Punkt)</b>.</td></tr>
<tr><td><b>Excel (XLSX)</b></td><td>Datenblattansicht: <b>📊 Excel</b>; SQL-Editor: <b>Excel</b>; Seitenleiste: <b>📤 Exportieren</b> &rarr; <b>Excel…</b></td><td>Eine Arbeitsmappe mit formatierter Kopfzeile; Datumstexte im ISO-Format werden als echte Datumswerte geschrieben.</td></tr>
<tr><td><b>SQL-Dump</b></td><td>Menü <b>Bearbeiten &rarr; 💾 SQL-Dump exportieren…</b> (ganze Datenbank); Seitenleiste: <b>📤 Exportieren</b> &rarr; <b>SQL-Dump…</b> (eine Tabelle)</td><td>Ein SQL-Skript mit allen Tabellendefinitionen (<code>CREATE TABLE</code>) und allen Zeilen als <code>INSERT</code>-Anweisungen, dazu die Ansichten. Interne Objekte von Kalvento werden weggelassen; gespeicherte Abfragen stehen nur auskommentiert darin.</td></tr>
<tr><td><b>SQL-Text einer Abfrage</b></td><td>Seitenleiste: Rechtsklick auf eine gespeicherte Abfrage &rarr; <b>📤 Exportieren</b> &rarr; <b>SQL…</b></td><td>Der SQL-Text der Abfrage als Textdatei (<code>.sql</code>).</td></tr>
</table>
<p>Tabellenkalkulationen wie Excel öffnen CSV- und XLSX-Dateien direkt. Das Semikolon und das Zahlenformat <b>Deutsch (Komma)</b> passen zu einem deutsch eingestellten Excel; für Python, R oder ein englisches Excel wählen Sie <b>International (Punkt)</b>.</p>
<div style="background:#FFF9C4;padding:8px;border-radius:4px;">⚠️ <b>Hinweis:</b> Texte, die mit <code>=</code>, <code>+</code>, <code>-</code> oder <code>@</code> beginnen, schreibt der CSV-Export mit einem vorangestellten Apostroph (<code>'</code>). So führt eine Tabellenkalkulation sie nicht versehentlich als Formel aus.</div>

<h3>Interne Tabellen von Kalvento</h3>
<p>Kalvento speichert seine eigenen Informationen in der Datenbank selbst, in Tabellen, deren Namen mit <code>__vantora_</code> beginnen, zum Beispiel <code>__vantora_queries</code> für die gespeicherten Abfragen. Dazu kommen Ansichten mit dem Namen <code>__view_</code> und dem Namen einer Abfrage. In der Seitenleiste, der Autovervollständigung und dem SQL-Dump erscheinen diese Objekte nicht (nur die <b>Datenbank-Info</b> zählt die internen Tabellen auf); andere SQLite-Programme zeigen sie aber an.</p>
<div style="background:#E8F5E9;padding:8px;border-radius:4px;">💡 <b>Didaktischer Hinweis:</b> Löscht jemand die internen Tabellen mit einem anderen Programm, legt Kalvento sie beim nächsten Öffnen leer wieder an. Die Daten Ihrer eigenen Tabellen bleiben davon unberührt &ndash; nur die dort gespeicherten Abfragen und Einstellungen sind dann weg.</div>

<h3>Abfrage speichern oder Ergebnis als Tabelle speichern?</h3>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th></th><th>Abfrage speichern</th><th>Ergebnis als Tabelle speichern</th></tr>
<tr><td>Was wird gespeichert?</td><td>Nur der SQL-Text</td><td>Die Zeilen des Ergebnisses, so wie sie gerade geladen sind</td></tr>
<tr><td>Ändert sich mit den Daten?</td><td>Ja &ndash; bei jedem Öffnen wird neu gerechnet</td><td>Nein &ndash; eine <i>Momentaufnahme</i></td></tr>
<tr><td>Wo?</td><td>SQL-Editor: <b>Speichern</b></td><td>SQL-Editor: <b>▦ Als Tabelle</b></td></tr>
</table>
<div style="border-left:3px solid #1565C0; padding:4px 10px;">Faustregel: Was sich laufend ändern soll, speichern Sie als <b>Abfrage</b>. Was einen Stand festhalten soll (etwa die Noten am Ende eines Halbjahres), speichern Sie als <b>Tabelle</b>.</div>
)HTML");

// Page body summarising SQLite storage classes and NULL handling. The two SQL example lines sit
// inside a pre block, so their spacing and line break are shown exactly as written and the
// trailing -- remarks stay aligned; re-indenting that part of the literal changes what the reader
// sees. Any SQL added to this markup that uses comparison operators must write them as &lt; and
// &gt;, or they may be taken as tags. The table has four columns: type, storage size, range or
// content, and typical use, and each new row needs all four cells.
const QString SQLITE_TYPES = QStringLiteral(R"HTML(
<h2>SQLite-Datentypen im Überblick</h2>
<p>SQLite speichert jeden Wert in einer von fünf <b>Speicherklassen</b>. Der Datentyp einer Spalte ist in SQLite eine Empfehlung (die <i>Typaffinität</i>): SQLite wandelt passende Werte in diesen Typ um, lehnt andere aber nicht grundsätzlich ab.</p>

<h3>Speicherklassen</h3>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th>Typ</th><th>Speicherbedarf</th><th>Wertebereich / Inhalt</th><th>Typische Verwendung</th></tr>
<tr><td><code>TEXT</code></td><td>variabel</td><td>beliebiger Text in UTF-8</td><td>Namen, Adressen, E-Mail, Datum als <code>2024-06-07</code></td></tr>
<tr><td><code>INTEGER</code></td><td>1 bis 8 Byte</td><td>ganze Zahlen von &minus;2<sup>63</sup> bis 2<sup>63</sup>&minus;1</td><td>Schlüssel, Anzahlen, Jahreszahlen</td></tr>
<tr><td><code>REAL</code></td><td>8 Byte</td><td>Gleitkommazahl nach IEEE 754 (double)</td><td>Messwerte, Durchschnitte, Koordinaten</td></tr>
<tr><td><code>NUMERIC</code></td><td>wie INTEGER oder REAL</td><td>je nach Wert als ganze Zahl oder Gleitkommazahl gespeichert</td><td>Preise, Beträge, Werte mit wechselnder Genauigkeit</td></tr>
<tr><td><code>BLOB</code></td><td>variabel</td><td>rohe Bytes, genau so wie übergeben</td><td>Bilder, Dateien</td></tr>
</table>
<p>Der Typ <code>DATE</code>, den Kalvento in der Entwurfsansicht und beim Import anbietet, ist keine eigene Speicherklasse: SQLite legt Datumswerte als Text im Format <code>JJJJ-MM-TT</code> ab. Das Schema-Diagramm zeigt solche Spalten deshalb als <code>DATE (TEXT)</code>.</p>

<h3>NULL &ndash; kein Wert</h3>
<p><code>NULL</code> bedeutet: Hier steht <i>kein</i> Wert. Das ist etwas anderes als die Zahl <code>0</code> oder ein leerer Text <code>''</code>. In der Datenblattansicht erscheint NULL als grau-kursives <code>∅ NULL</code>.</p>
<p>Weil NULL &bdquo;unbekannt&ldquo; bedeutet, ist auch der Vergleich <code>= NULL</code> nie wahr. Zum Prüfen gibt es eigene Operatoren:</p>
<pre style="background:#F5F5F5;padding:8px;border-radius:4px;">SELECT * FROM Kunde WHERE Telefon IS NULL;      -- ohne Telefonnummer
SELECT * FROM Kunde WHERE Telefon IS NOT NULL;  -- mit Telefonnummer</pre>
<div style="background:#FFF9C4;padding:8px;border-radius:4px;">⚠️ <b>Wichtig:</b> <code>WHERE Telefon = NULL</code> liefert immer null Zeilen &ndash; auch wenn viele Telefonnummern fehlen. Schreiben Sie stattdessen <code>IS NULL</code>.</div>
)HTML");

}  // namespace

// Registers the three pages as one help category. The first three fields are a lowercase key, a
// capitalised label and a single character given by a Unicode escape. The braced list then holds
// one triple per page, in the order shown, each with its own lowercase key, a title and the HTML
// body. The page constants are defined above this line because objects in one file are initialised
// top to bottom, so KEYS, COMPATIBILITY and SQLITE_TYPES already exist when copied here; moving
// them below would read unconstructed strings. Their anonymous namespace leaves this object as the
// only route to them from other files.
const HelpCategory HELP_REFERENCE = {
    QStringLiteral("referenz"),
    QStringLiteral("Referenz"),
    QStringLiteral("\U0001F4D6"),
    {
        {QStringLiteral("tastenkürzel"), QStringLiteral("Tastenkürzel"), KEYS},
        {QStringLiteral("kompatibilität"), QStringLiteral("Kompatibilität & Export"), COMPATIBILITY},
        {QStringLiteral("datentypen_referenz"), QStringLiteral("SQLite-Datentypen"), SQLITE_TYPES},
    },
};
