// Help pages of the category "Tool-Bedienung": how to work with the program.
#include "help/help_content.h"

namespace {

// Opening page of the category. It covers creating and opening a database, the three sample
// templates, the navigation pane with its right-click commands, and the two views each table has.
// The text is HTML inside a raw literal, so attribute quotes need no escaping. Because the
// delimiter is HTML, only the exact sequence )HTML" ends the string, and the newline right after
// the opening parenthesis is part of it. Inline styles use fixed hex colours that recur on every
// page: #E3F2FD for table header rows, #FFF9C4 for warning boxes, #E8F5E9 for teaching notes, and
// a #1565C0 left border for tips.
const QString START = QStringLiteral(R"HTML(
<h2>Erste Schritte mit Kalvento</h2>
<p>Willkommen! Kalvento ist ein Programm zum Lernen und Lehren von Datenbanken und SQL. Auf dieser Seite erfahren Sie, wie Sie eine Datenbank anlegen oder öffnen, wo Sie was finden und welche Ansichten es gibt.</p>

<h3>Eine Datenbank anlegen oder öffnen</h3>
<p>Alle Befehle dazu stehen im Menü <b>Datei</b> und auf der Startseite:</p>
<ul>
<li><b>Neue Datenbank…</b> (<code>Strg+N</code>): Sie wählen einen Ordner und einen Dateinamen, zum Beispiel <code>schule.db</code>. Kalvento legt eine leere Datenbank an und öffnet sie. Die Endung <code>.db</code> ergänzt Kalvento, wenn sie fehlt.</li>
<li><b>Öffnen…</b> (<code>Strg+O</code>): öffnet eine vorhandene SQLite-Datei (<code>.db</code>, <code>.sqlite</code> oder <code>.sqlite3</code>).</li>
<li><b>Zuletzt geöffnet</b>: die acht zuletzt benutzten Datenbanken, die neueste oben. Ein Klick öffnet sie wieder.</li>
<li><b>Datenbank schließen</b> (<code>Strg+W</code>) schließt die Datei; Kalvento kehrt zur Startseite zurück.</li>
</ul>
<p>Es ist immer höchstens eine Datenbank geöffnet. Öffnen Sie eine andere, fragt Kalvento bei ungespeicherten Änderungen nach und schließt dann alle Tabs der bisherigen.</p>

<h3>Vorlagen: fertige Beispieldatenbanken</h3>
<p>Zum Üben bietet die Startseite unter <b>Vorlage erstellen:</b> drei Datenbanken mit Beispieldaten an:</p>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th></th><th>Vorlage</th><th>Tabellen</th><th>Geeignet für</th></tr>
<tr><td>🏫</td><td><b>Schulverwaltung</b></td><td><code>Klasse</code>, <code>Schüler</code>, <code>Fach</code>, <code>Note</code></td><td>Notendurchschnitte, Klassenvergleiche, <code>MIN</code>/<code>MAX</code>/<code>AVG</code></td></tr>
<tr><td>📚</td><td><b>Stadtbibliothek</b></td><td><code>Autor</code>, <code>Buch</code>, <code>Mitglied</code>, <code>Ausleihe</code></td><td>JOIN-Abfragen, offene Ausleihen filtern, Bestand nach Genre</td></tr>
<tr><td>🛒</td><td><b>Online-Shop</b></td><td><code>Kategorie</code>, <code>Produkt</code>, <code>Kunde</code>, <code>Bestellung</code>, <code>Bestellposition</code></td><td><code>JOIN</code>, <code>LEFT JOIN</code>, <code>GROUP BY</code>, Umsatz, Lagerbestand; eine m:n-Beziehung über <code>Bestellposition</code></td></tr>
</table>
<p>Nach dem Klick auf eine Vorlage fragt Kalvento, wo die neue Datei gespeichert werden soll (vorgeschlagen wird z.&nbsp;B. <code>kalvento_schule.db</code>). Danach wird die gefüllte Datenbank sofort geöffnet.</p>
<div style="background:#FFF9C4;padding:8px;border-radius:4px;">⚠️ <b>Hinweis:</b> Wählen Sie für eine Vorlage den Namen einer Datei, die es schon gibt, und bestätigen Sie das Ersetzen, wird diese Datei durch die Vorlage ersetzt. Nehmen Sie für jede Vorlage einen neuen Dateinamen.</div>

<h3>Der Navigationsbereich</h3>
<p>Links im Fenster steht der <b>Navigationsbereich</b> mit drei Gruppen:</p>
<ul>
<li><b>📁 Tabellen</b> &ndash; alle Tabellen der Datenbank,</li>
<li><b>🔍 Abfragen</b> &ndash; Ihre gespeicherten Abfragen (✎ SQL-Abfrage, ⊞ Abfrage aus dem grafischen Entwurf),</li>
<li><b>🔎 Ansichten</b> &ndash; Ansichten (Views), die mit SQL angelegt wurden.</li>
</ul>
<p>Ein <b>Doppelklick</b> auf eine Tabelle öffnet ihre Datenblattansicht, auf eine Abfrage den SQL-Editor oder den Abfrageentwurf, auf eine Ansicht ihre Daten zum Lesen. Ein <b>Rechtsklick</b> auf eine Tabelle bietet weitere Befehle:</p>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th>Befehl</th><th>Wirkung</th></tr>
<tr><td><b>🗃 Datenblattansicht öffnen</b></td><td>Daten ansehen und bearbeiten</td></tr>
<tr><td><b>🔧 Entwurfsansicht öffnen</b></td><td>Felder und Struktur der Tabelle ändern</td></tr>
<tr><td><b>✏️ Umbenennen…</b></td><td>der Tabelle einen neuen Namen geben</td></tr>
<tr><td><b>📑 Kopieren</b></td><td>eine Kopie mit Struktur und Daten anlegen</td></tr>
<tr><td><b>🔄 Neu importieren (überschreiben)…</b></td><td>die Daten mit einer gespeicherten Importspezifikation neu einlesen</td></tr>
<tr><td><b>📤 Exportieren</b></td><td>als <b>CSV…</b>, <b>Excel…</b> oder <b>SQL-Dump…</b> speichern</td></tr>
<tr><td><b>🗑 Tabelle löschen</b></td><td>die Tabelle mit allen Daten löschen (nach einer Rückfrage)</td></tr>
</table>
<p>Ein Rechtsklick auf die Überschrift <b>📁 Tabellen</b> bietet <b>➕ Neue Tabelle…</b>, einer auf <b>🔍 Abfragen</b> eine neue SQL-Abfrage oder einen neuen Abfrageentwurf.</p>

<h3>Datenblatt und Entwurf</h3>
<p>Jede Tabelle hat zwei Ansichten, die jeweils in einem eigenen Tab erscheinen:</p>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th>Ansicht</th><th>Tab</th><th>Wozu?</th></tr>
<tr><td><b>Datenblattansicht</b></td><td>🗃 und der Tabellenname</td><td>die <i>Daten</i>: Zeilen ansehen, suchen, sortieren, ändern, hinzufügen, löschen</td></tr>
<tr><td><b>Entwurfsansicht</b></td><td>🔧 und der Tabellenname</td><td>die <i>Struktur</i>: Felder, Datentypen, Primärschlüssel, Pflichtfelder, Fremdschlüssel</td></tr>
</table>
<div style="border-left:3px solid #1565C0; padding:4px 10px;">💡 <b>Tipp:</b> Unten in der Statusleiste sehen Sie jederzeit, welche Datenbank geöffnet ist und wie viele Tabellen sie hat. Mit <code>F1</code> öffnen Sie diese Hilfe von überall.</div>
)HTML");

// Page on the datasheet. It covers editing cells, adding and deleting rows, how a new row stays in
// memory until the user leaves it, undo, search, sorting, paging, foreign-key columns, export, and
// the read-only form used for views. Figures such as 50 undo steps and 500 rows per page are typed
// into the text, not read from any setting, so they must be kept in step with the behaviour by
// hand. Quoted status messages use the &bdquo; and &ldquo; entities, while umlauts and emoji are
// literal characters that depend on the source being read as UTF-8. The export page is named only
// by its quoted title; there is no link.
const QString DATASHEET = QStringLiteral(R"HTML(
<h2>Datenblattansicht</h2>
<p>Die Datenblattansicht zeigt die Zeilen einer Tabelle wie in einer Tabellenkalkulation. Sie öffnen sie mit einem Doppelklick auf die Tabelle im Navigationsbereich. Jede Änderung wird sofort in der Datenbank gespeichert &ndash; einen Speichern-Knopf gibt es hier nicht.</p>

<h3>Werte bearbeiten</h3>
<ul>
<li>Mit einem <b>Doppelklick</b> auf eine Zelle oder einfach durch <b>Lostippen</b> beginnen Sie die Bearbeitung.</li>
<li><code>Enter</code> oder die Pfeiltasten nach oben und unten beenden die Eingabe; der Wert wird sofort gespeichert. Eine leere Eingabe speichert <code>NULL</code> (kein Wert), angezeigt als grau-kursives <code>∅ NULL</code>.</li>
<li>Lehnt die Datenbank einen Wert ab (etwa ein leeres Pflichtfeld oder einen doppelten Wert in einem <code>UNIQUE</code>-Feld), erklärt ein Fehlerfenster den Grund, und die Zelle behält ihren alten Wert.</li>
</ul>

<h3>Zeilen hinzufügen und löschen</h3>
<ul>
<li><b>➕ Neue Zeile</b> oder <code>Alt+N</code> hängt eine leere Zeile am Ende an.</li>
<li><b>🗑 Löschen</b> oder <code>Entf</code> löscht die markierten Zeilen nach einer Rückfrage. Mehrere Zeilen markieren Sie mit <code>Strg</code>+Klick (einzelne) oder <code>Shift</code>+Klick (einen Bereich).</li>
</ul>

<h3>Neue Zeilen und Pflichtfelder</h3>
<p>Eine neue Zeile (gelb hinterlegt) bleibt zunächst nur im Speicher. Erst wenn Sie sie <b>verlassen</b> &ndash; also eine andere Zeile anklicken &ndash;, wird sie als Datensatz in die Tabelle geschrieben.</p>
<ul>
<li>Fehlt dabei ein Pflichtfeld (<code>NOT NULL</code>), färbt Kalvento das leere Feld <span style="background:#FFCDD2;padding:0 3px;">rot</span>, nennt es in der Statusleiste (&bdquo;Pflichtfelder nicht ausgefüllt: 'Name' &mdash; bitte ergänzen oder Esc drücken.&ldquo;) und setzt den Cursor zurück in die neue Zeile.</li>
<li>Mit <code>Escape</code> verwerfen Sie die neue Zeile; die Statusleiste meldet &bdquo;Neue Zeile verworfen.&ldquo; Auch <b>🗑 Löschen</b> entfernt sie, ohne dass etwas gespeichert wird.</li>
</ul>
<div style="background:#E8F5E9;padding:8px;border-radius:4px;">💡 <b>Didaktischer Hinweis:</b> Die Regeln einer Tabelle gelten für den ganzen <b>Datensatz</b>, nicht für einzelne Felder. Deshalb prüft die Datenbank eine neue Zeile erst, wenn sie vollständig ist und Sie sie verlassen &ndash; nicht schon nach jedem einzelnen Feld.</div>

<h3>Rückgängig</h3>
<p><b>↩ Rückgängig</b> oder <code>Strg+Z</code> macht die letzte Zelländerung rückgängig; weitere Klicks gehen Schritt für Schritt zurück, bis zu 50 Änderungen. Ist nichts mehr rückgängig zu machen, ist der Knopf ausgegraut. Gelöschte oder neu eingefügte Zeilen lassen sich so nicht zurückholen.</p>

<h3>Suchen, sortieren, blättern</h3>
<ul>
<li><b>Suche:</b> Wählen Sie links die Spalte, tippen Sie den Suchbegriff und drücken Sie <code>Enter</code> oder <b>🔍</b>. Gefunden wird jeder Wert, der den Begriff <i>enthält</i>: <code>kopf</code> findet &bdquo;Kopfhörer&ldquo;, <code>2023-01</code> alle Daten im Januar 2023. Ein leeres Suchfeld zeigt wieder alle Zeilen.</li>
<li><b>Sortieren:</b> Ein Klick auf eine Spaltenüberschrift sortiert aufsteigend, ein zweiter Klick absteigend.</li>
<li><b>Blättern:</b> Große Tabellen zeigt Kalvento in Seiten zu 500 Zeilen. Mit <b>◀ Vorherige</b> und <b>Nächste ▶</b> oder <code>Alt+&larr;</code> / <code>Alt+&rarr;</code> wechseln Sie die Seite; die Mitte zeigt z.&nbsp;B. &bdquo;Seite 1 von 3&ldquo;. Die Werkzeugleiste nennt die Zahl der Datensätze.</li>
<li><b>🔄 Aktualisieren</b> oder <code>F5</code> liest die Daten neu aus der Datenbank, etwa nachdem der SQL-Editor sie geändert hat.</li>
</ul>

<h3>Fremdschlüsselfelder</h3>
<p>Ein Feld, das auf eine andere Tabelle verweist, erkennen Sie an <b>🔗</b> in der Spaltenüberschrift. Der Tooltip der Überschrift nennt Zieltabelle und Zielspalte und die Anzeigefelder.</p>
<ul>
<li>Die Zellen zeigen den Schlüssel zusammen mit einer lesbaren Bezeichnung, zum Beispiel <code>3 – Müller</code>.</li>
<li>Beim Bearbeiten öffnet sich eine <b>Auswahlliste</b> mit allen gültigen Werten der Zieltabelle &ndash; so kann kein ungültiger Verweis entstehen. <b>(kein Wert)</b> setzt das Feld auf <code>NULL</code>.</li>
<li>Welche Spalten die Bezeichnung bilden, legen Sie in der Entwurfsansicht fest: auf dem Reiter <b>🔗 Fremdschlüssel</b> im Dialog des Fremdschlüssels in der Zeile <b>Anzeigefelder:</b>. Ohne Auswahl nimmt Kalvento die erste Textspalte der Zieltabelle.</li>
</ul>

<h3>Exportieren</h3>
<p><b>📄 CSV</b> und <b>📊 Excel</b> speichern alle Zeilen, die zur aktuellen Suche passen &ndash; über alle Seiten und in der aktuellen Sortierung. Mehr dazu auf der Seite &bdquo;Kompatibilität &amp; Export&ldquo;.</p>
<div style="background:#FFF9C4;padding:8px;border-radius:4px;">⚠️ <b>Hinweis:</b> Ansichten (Views) öffnen sich als schreibgeschützte Datenblattansicht: Suchen, Sortieren, Blättern und Exportieren gehen, Ändern nicht. Die Knöpfe zum Bearbeiten sind dort ausgeblendet.</div>
)HTML");

// Page on the design view. It covers field names and types, the PK column toggle, field
// properties, foreign keys with their display fields, saving by rebuilding the whole table,
// refusal to save when the table changed elsewhere, and backups. The rounding row gives a range of
// -3 to 6 decimal places: -3 rounds 12345 to 12000, and 0 rounds to whole numbers. The list of six
// data types, from TEXT to DATE, is the same list as on the import page, so a change to one needs
// the same edit in the other.
const QString DESIGN = QStringLiteral(R"HTML(
<h2>Entwurfsansicht</h2>
<p>In der Entwurfsansicht legen Sie die <b>Struktur</b> einer Tabelle fest: ihre Felder, Datentypen, Schlüssel und Regeln. Sie öffnen sie mit Rechtsklick auf eine Tabelle &rarr; <b>🔧 Entwurfsansicht öffnen</b>. Eine neue Tabelle legen Sie mit <b>📋 Tabelle</b> in der Werkzeugleiste oder <b>Bearbeiten &rarr; Neue Tabelle…</b> an; nach dem Dialog <b>Neue Tabelle erstellen</b> öffnet sich ihre Entwurfsansicht.</p>

<h3>Felder und Datentypen</h3>
<p>Das Raster zeigt je Feld eine Zeile mit den Spalten <b>PK</b>, <b>Feldname</b> und <b>Datentyp</b>.</p>
<ul>
<li><b>Feldname:</b> Doppelklick zum Bearbeiten. Erlaubt sind Buchstaben (auch Umlaute), Ziffern und der Unterstrich; der Name beginnt mit einem Buchstaben oder Unterstrich und enthält keine Leerzeichen.</li>
<li><b>Datentyp:</b> Auswahlliste mit <code>TEXT</code>, <code>INTEGER</code>, <code>REAL</code>, <code>NUMERIC</code>, <code>BLOB</code> und <code>DATE</code>. Im Reiter <b>Feldeigenschaften</b> erklärt ein kurzer Text den gewählten Typ.</li>
<li><b>Spalte PK:</b> Ein Klick macht das Feld zum Primärschlüssel und zeigt dort 🔑; ein zweiter Klick nimmt den Schlüssel zurück. Ein Schlüsselfeld ist immer Pflichtfeld und eindeutig; mehrere 🔑 ergeben einen zusammengesetzten Schlüssel.</li>
</ul>
<p>Die Knöpfe unter dem Raster: <b>➕ Feld hinzufügen</b> hängt ein Feld an, <b>🗑 Feld entfernen</b> entfernt das markierte Feld, <b>↑</b> und <b>↓</b> verschieben es.</p>

<h3>Feldeigenschaften</h3>
<p>Der Reiter <b>Feldeigenschaften</b> unter dem Raster zeigt die Eigenschaften des markierten Feldes:</p>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th>Eigenschaft</th><th>Bedeutung</th></tr>
<tr><td><b>NOT NULL &ndash; Pflichtfeld</b></td><td>Das Feld darf nicht leer bleiben.</td></tr>
<tr><td><b>UNIQUE &ndash; Eindeutig</b></td><td>Jeder Wert darf in dieser Spalte nur einmal vorkommen.</td></tr>
<tr><td><b>DEFAULT:</b></td><td>Standardwert, wenn beim Einfügen nichts angegeben wird, z.&nbsp;B. <code>0</code>, <code>'unbekannt'</code> oder <code>(datetime('now'))</code>.</td></tr>
<tr><td><b>Anzeige runden auf:</b></td><td>nur für <code>INTEGER</code>, <code>REAL</code> und <code>NUMERIC</code>: Nachkommastellen von &minus;3 bis 6 (&minus;3 rundet auf Tausender, 0 auf ganze Zahlen)</td></tr>
<tr><td><b>Anzeige-Symbol:</b></td><td>nur für Zahlenfelder: ein Zusatz mit höchstens 3 Zeichen, z.&nbsp;B. <code>€</code> oder <code>kg</code></td></tr>
</table>
<p>Rundung und Symbol ändern nur die <b>Anzeige</b> im Datenblatt und im Ergebnis des Abfrageentwurfs, auch bei Summen und anderen Aggregaten. Gespeichert wird immer der genaue Wert.</p>

<h3>Fremdschlüssel und Anzeigefelder</h3>
<p>Auf dem Reiter <b>🔗 Fremdschlüssel</b> verwalten Sie die Verweise dieser Tabelle auf andere Tabellen: <b>➕ Fremdschlüssel hinzufügen</b>, <b>✏️ Bearbeiten</b> (oder Doppelklick) und <b>🗑 Entfernen</b>. Der Dialog fragt nach <b>Lokale Spalte:</b>, <b>Referenz-Tabelle:</b>, <b>Referenz-Spalte:</b>, <b>ON DELETE:</b> und <b>ON UPDATE:</b>. In der Zeile <b>Anzeigefelder:</b> wählen Sie die Spalten der Referenz-Tabelle, die das Datenblatt als lesbare Bezeichnung neben dem Schlüssel zeigt; Sie können mehrere Spalten auswählen. Der Knopf <b>?</b> erklärt Fremdschlüssel und Kardinalitäten.</p>

<h3>Speichern</h3>
<p>Änderungen wirken erst nach <b>💾 Speichern</b> (<code>Strg+S</code>); bis dahin steht unten &bdquo;Ungespeicherte Änderungen&ldquo;. <b>↩ Verwerfen</b> nimmt alle ungespeicherten Änderungen zurück. Beim Speichern baut Kalvento die <b>ganze Tabelle neu auf</b>: Es legt sie mit der neuen Struktur an, kopiert alle Daten hinüber und ersetzt die alte Tabelle &ndash; alles in einem Schritt, der bei einem Fehler vollständig zurückgenommen wird.</p>
<p>Wurde die Tabelle geändert, seit der Entwurf geöffnet wurde (etwa im SQL-Editor oder im Schema-Diagramm), speichert Kalvento nicht, damit nichts verloren geht, und meldet &bdquo;Die Tabelle … wurde inzwischen an anderer Stelle geändert.&ldquo; Mit <b>↩ Verwerfen</b> laden Sie dann den aktuellen Stand und tragen Ihre Änderungen erneut ein.</p>
<div style="background:#FFF9C4;padding:8px;border-radius:4px;">⚠️ <b>Wichtig:</b> Wird ein Feld <b>entfernt</b>, gehen seine Daten beim Speichern verloren. Ein Feld, das nur einen <b>neuen Namen</b> bekommt, behält dagegen alle seine Werte. Ist ein Feld Teil einer Fremdschlüssel-Beziehung, fragt Kalvento vor dem Entfernen nach.</div>

<h3>Vor riskanten Änderungen: Backups</h3>
<ul>
<li><b>Datei &rarr; Speichern unter…</b> (<code>Strg+Shift+S</code>) legt eine Kopie der ganzen Datenbank unter neuem Namen an; danach arbeiten Sie mit der Kopie weiter.</li>
<li><b>Datei &rarr; Backup &rarr; Backup anlegen</b> sichert die Datenbank in eine Datei wie <code>schule.db.20260613_143022_123456.bak</code> im selben Ordner.</li>
<li>Automatisch legt Kalvento Backups vor Aktualisierungs- und Löschabfragen des Abfrageentwurfs an, auf Wunsch auch im SQL-Editor (<b>Vorher Backup anlegen</b>).</li>
<li>Zurück zu einem Backup kommen Sie mit <b>Datei &rarr; Backup &rarr; Backup wiederherstellen…</b>.</li>
</ul>
)HTML");

// Page on the import wizard, the longest in the category. Its h3 sections follow the four steps
// numbered ① to ④ in the opening paragraph, then the import log and re-importing from a saved
// specification. The error table is named by a fixed prefix plus the table name, so importing into
// Kunde gives __importfehler_Kunde. The date pattern %d.%m.%Y is plain text inside code tags, and
// the percent signs mean nothing to either the raw literal or HTML. The two teaching notes at the
// end share one box style and are two separate divs.
const QString IMPORT = QStringLiteral(R"HTML(
<h2>Daten importieren (CSV / Excel)</h2>
<p>Mit dem <b>Import-Assistenten</b> holen Sie Daten aus einer CSV-Datei (auch <code>.tsv</code> und <code>.txt</code>) oder einer Excel-Arbeitsmappe (<code>.xlsx</code>) in eine neue oder eine bestehende Tabelle. Sie starten ihn mit <b>📥 Import</b> in der Werkzeugleiste, über <b>Bearbeiten &rarr; 📥 Importieren…</b> oder mit <code>Strg+I</code>. Der Assistent führt Sie in vier Schritten: <b>① Datei</b>, <b>② Optionen</b>, <b>③ Datentypen</b>, <b>④ Abschließen</b>. Mit <b>◀ Zurück</b> und <b>Weiter ▶</b> wechseln Sie zwischen ihnen.</p>

<h3>Schritt 1: Datei auswählen</h3>
<ul>
<li><b>📂 Durchsuchen …</b> wählt die Datei. Darunter zeigt eine Vorschau die ersten 20 Zeilen.</li>
<li>Erscheint in der Vorschau nur eine einzige Spalte, passt meist das Trennzeichen nicht &ndash; ein Hinweis weist darauf hin; Sie ändern es in Schritt 2.</li>
<li><b>📋 Spezifikation laden …</b> übernimmt gespeicherte Einstellungen eines früheren Imports (siehe unten).</li>
</ul>

<h3>Excel-Dateien: Arbeitsblätter und Werte</h3>
<ul>
<li>Importiert wird immer <b>genau ein</b> Arbeitsblatt. Hat die Arbeitsmappe mehrere, fragt Kalvento nach; vorausgewählt ist das Blatt, das in der Datei aktiv war. In Schritt 2 wechseln Sie es mit <b>Blatt wechseln …</b>.</li>
<li>Kalvento liest die in der Datei <b>gespeicherten Werte</b>, nicht die Formeln. Eine Formelzelle, für die Excel keinen Wert gespeichert hat, kommt leer an; in diesem Fall warnt Kalvento schon bei der Vorschau (&bdquo;Nicht berechnete Formeln&ldquo;). Öffnen und speichern Sie die Datei dann einmal in Excel.</li>
</ul>

<h3>Schritt 2: Optionen</h3>
<p>Bei einer CSV-Datei legen Sie hier fest:</p>
<ul>
<li><b>Trennzeichen:</b> <b>Semikolon ;</b> (Voreinstellung, typisch für deutsches Excel), <b>Komma ,</b>, <b>Tabulator</b> oder <b>Anderes:</b> mit einem eigenen Zeichen;</li>
<li><b>Zeichenkodierung:</b> <code>utf-8</code>, <code>latin-1</code>, <code>cp1252</code>, <code>utf-16</code> oder <code>ascii</code> &ndash; erscheinen Umlaute falsch, probieren Sie eine andere Kodierung;</li>
<li><b>Erste Zeile enthält Feldnamen (Spaltenüberschriften)</b>: ohne Häkchen heißen die Spalten <code>Spalte_1</code>, <code>Spalte_2</code> usw.</li>
</ul>
<p>Bei einer Excel-Datei spielen Trennzeichen und Kodierung keine Rolle; Sie prüfen hier nur, ob die erste Zeile des Arbeitsblatts die Feldnamen enthält.</p>

<h3>Schritt 3: Datentypen</h3>
<p>Kalvento schlägt für jede Spalte einen Datentyp vor (Spalte <b>Erkannt</b>). In <b>SQLite-Typ (editierbar)</b> ändern Sie ihn: <code>TEXT</code>, <code>INTEGER</code>, <code>REAL</code>, <code>NUMERIC</code>, <code>BLOB</code> oder <code>DATE</code>. Mit dem Häkchen <b>Importieren</b> wählen Sie, welche Spalten übernommen werden; leere Spalten ohne Überschrift sind schon abgewählt. Ist <b>Ignorierte Einträge überprüfen und im Import-Protokoll festhalten</b> angehakt (Voreinstellung), schaut Kalvento nach, ob in abgewählten Spalten weiter unten doch Daten stehen, und hält solche Zeilen zusätzlich in der Fehlertabelle fest.</p>
<ul>
<li><b>Dezimaltrennzeichen:</b> <b>Punkt .</b> oder <b>Komma ,</b> &ndash; so, wie Kommazahlen in der Quelldatei stehen (für <code>REAL</code>- und <code>NUMERIC</code>-Spalten).</li>
<li><b>Datumsformat der Quelldatei:</b> das Format, in dem Datumswerte in der Datei stehen, z.&nbsp;B. <b>Deutsch (07.06.2024)</b>, <b>ISO 8601 (2024-06-07)</b> oder <b>Benutzerdefiniert …</b> mit eigenem Muster wie <code>%d.%m.%Y</code> (für <code>DATE</code>-Spalten). In der Datenbank speichert Kalvento Datumswerte immer als <code>2024-06-07</code>.</li>
</ul>
<p>Beide Einstellungen gelten für CSV- <i>und</i> für Excel-Dateien. Würde ein gewählter Typ Werte verwerfen (etwa Text in einer <code>INTEGER</code>-Spalte, der dann als <code>NULL</code> ankäme), erscheint sofort eine Warnung; vor dem nächsten Schritt fragt Kalvento noch einmal nach (&bdquo;Typzuordnung prüfen&ldquo;).</p>

<h3>Schritt 4: Ziel und Start</h3>
<ul>
<li><b>Neue Tabelle erstellen:</b> mit einem Namen (vorgeschlagen aus dem Dateinamen) &ndash; oder <b>An bestehende Tabelle anfügen:</b> und die Tabelle wählen.</li>
<li><b>Primärschlüssel:</b> <b>Automatisch generieren (id INTEGER PRIMARY KEY AUTOINCREMENT)</b> oder <b>Vorhandene Spalte als Primärschlüssel:</b>.</li>
<li>Eine Zusammenfassung zeigt noch einmal Datei, Modus, Schlüssel und Spalten. <b>💾 Spezifikation speichern …</b> merkt sich alle Einstellungen unter einem Namen in der Datenbank.</li>
<li><b>✔ Importieren</b> startet den Import; oben im Assistenten steht, wie viele Zeilen schon geschrieben sind. Schließen Sie den Assistenten währenddessen, fragt Kalvento, ob der Import abgebrochen werden soll &ndash; die Datenbank bleibt dann unverändert.</li>
<li>Ist noch eine Transaktion offen (etwa nach <code>BEGIN</code> im SQL-Editor), startet der Import nicht (&bdquo;Transaktion offen&ldquo;): Schließen Sie sie zuerst mit <code>COMMIT</code> ab oder verwerfen Sie sie mit <code>ROLLBACK</code>.</li>
</ul>

<h3>Das Import-Protokoll</h3>
<p>Nach dem Import zeigt Kalvento ein Protokollfenster: <b>Import erfolgreich</b>, wenn alle Zeilen übernommen wurden, oder <b>Import mit Warnungen</b>, wenn einzelne Zeilen nicht passten. Das Protokoll nennt Quelldatei und Zieltabelle, den Modus (neue Tabelle oder anhängen), die Zahl der Zeilen in der Quelldatei, der importierten und der fehlerhaften Zeilen sowie die verwendeten Einstellungen. Abgelehnte Zeilen landen mit einer Fehlerbeschreibung in einer Fehlertabelle <code>__importfehler_</code> plus Tabellenname; gab es keine, steht dort &bdquo;Keine Fehlertabelle angelegt.&ldquo; Nach <b>Schließen</b> öffnet sich die importierte Tabelle in der Datenblattansicht.</p>
<p>Scheitert der Import ganz, erklärt das Fenster <b>Import fehlgeschlagen</b> den Grund; der Assistent bleibt bei Schritt 4, und Sie können die Einstellungen ändern und es erneut versuchen.</p>

<h3>Neu importieren</h3>
<p>Haben Sie beim Import eine Spezifikation gespeichert, können Sie die Tabelle später mit neuen Daten derselben Art füllen: Rechtsklick auf die Tabelle &rarr; <b>🔄 Neu importieren (überschreiben)…</b>. Im Fenster <b>Tabelle neu importieren</b> steht die gespeicherte Quelldatei; mit <b>...</b> wählen Sie bei Bedarf eine neuere Datei. Nach <b>Importieren</b> legt Kalvento zuerst automatisch ein Backup an, leert dann die Tabelle mit <code>DELETE FROM</code> und hängt die Zeilen der Datei an. Die Struktur der Tabelle &ndash; Spalten, Typen, Schlüssel &ndash; bleibt erhalten. Ohne gespeicherte Spezifikation meldet Kalvento &bdquo;Keine Importspezifikation gefunden&ldquo;.</p>
<p>Vorher prüft Kalvento die ersten Zeilen der Datei. Würden dabei Werte verloren gehen, nennt das Fenster <b>Quelldatei prüfen</b> die Gründe und fragt &bdquo;Trotzdem importieren?&ldquo; &ndash; zum Beispiel, wenn gespeicherte Spalten in der Datei fehlen, Werte nicht zu den gespeicherten Typen passen, Zeichen nicht zur Kodierung passen, die Datei gar keine Datenzeilen enthält oder Zeilen anderer Tabellen, die auf diese Tabelle verweisen, mitgelöscht (<code>ON DELETE CASCADE</code>) oder geleert würden. Mit <b>Nein</b> bleibt alles, wie es war.</p>
<div style="background:#E8F5E9;padding:8px;border-radius:4px;">💡 <b>Didaktischer Hinweis:</b> Die Datentypen entscheiden, ob man später mit den Daten rechnen kann. Eine Preisspalte als <code>TEXT</code> sortiert <code>10</code> vor <code>9</code> und lässt sich nicht summieren. Nehmen Sie sich in Schritt 3 Zeit und vergleichen Sie die Vorschläge mit der Vorschau.</div>
<div style="background:#E8F5E9;padding:8px;border-radius:4px;">💡 <b>Didaktischer Hinweis:</b> Die Fehlertabelle ist eine gewöhnliche Tabelle. Öffnen Sie sie: Jede abgelehnte Zeile steht mit ihrer Zeilennummer und dem Grund darin &ndash; eine gute Gelegenheit, über Datenqualität zu sprechen.</div>
)HTML");

// Page on the SQL editor, written in the informal du form where the other pages use Sie. It covers
// running statements and selections, live syntax checking, named parameters, confirmation and
// preview before writing statements, script mode, snippets, autocompletion, saving, export, bar
// charts, the Python tab, and the blocked commands. Numbers stated here are literal text: 5000-row
// result blocks, about 1.5 seconds before the check runs, up to 50 preview rows, and at most 100
// step tabs. The sample query sits in a pre block so its spacing is kept. The views page is cited
// by quoted title only.
const QString SQL_EDITOR = QStringLiteral(R"HTML(
<h2>SQL-Editor</h2>
<p>Im SQL-Editor schreibst du SQL-Anweisungen und führst sie aus. Du öffnest ihn mit <b>🔍 SQL-Abfrage</b> in der Werkzeugleiste, über <b>Bearbeiten &rarr; 🔍 Neue Abfrage…</b> oder mit <code>Strg+Q</code>; eine gespeicherte SQL-Abfrage öffnest du mit einem Doppelklick in der Seitenleiste.</p>
<p>Die Werkzeugleiste über dem Editor enthält von links nach rechts <b>Ausführen</b> (bzw. <b>Skript ausführen</b>), <b>Speichern</b>, <b>CSV</b>, <b>Excel</b>, <b>Diagramm</b>, <b>▦ Als Tabelle</b> und ganz rechts <b>Leeren</b>, das nach einer Rückfrage (&bdquo;Editor leeren&ldquo;) den ganzen Text löscht. Die Knöpfe für das Ergebnis werden erst aktiv, wenn eine Abfrage Zeilen geliefert hat.</p>

<h3>Ausführen und Ergebnisse</h3>
<ul>
<li><code>Strg+Enter</code> oder <b>Ausführen</b> startet die Anweisung. Ist Text markiert, wird <b>nur die Markierung</b> ausgeführt &ndash; praktisch, wenn mehrere Anweisungen im Editor stehen.</li>
<li>Das Ergebnis erscheint im Reiter <b>Ergebnis</b>. Ein Klick auf eine Spaltenüberschrift sortiert es; <code>NULL</code> steht grau da.</li>
<li>Große Ergebnisse kommen in Blöcken zu 5000 Zeilen. Mit <b>Weitere 5000 laden</b> holst du den nächsten Block.</li>
<li><b>CSV</b>, <b>Excel</b>, <b>▦ Als Tabelle</b> und <b>Diagramm</b> arbeiten mit den Zeilen, die <i>bisher geladen</i> sind.</li>
<li>Ein Fehler erscheint im Ergebnis als <b>Fehlermeldung</b> mit einer kurzen Erklärung; die ausführliche Erklärung zeigt der Tooltip.</li>
</ul>

<h3>Die Syntaxprüfung</h3>
<p>Etwa 1,5 Sekunden nach deiner letzten Eingabe prüft Kalvento die erste Anweisung, ohne sie auszuführen. Unter dem Editor erscheint dann ein grünes <span style="color:#2E7D32">✓ SQL syntaktisch korrekt</span> oder ein rotes <span style="color:#C62828">✗</span> mit einer kurzen Beschreibung des Fehlers &ndash; fährst du mit der Maus darüber, erklärt ein Tooltip ihn ausführlich. Anweisungen mit Parametern prüft Kalvento mit Platzhalterwerten.</p>

<h3>Parameter</h3>
<p>Benannte Parameter wie <code>:Name</code>, <code>@Name</code> oder <code>$Wert</code> fragt Kalvento vor dem Ausführen in einem Eingabefenster ab (<b>Parameterwert eingeben</b>); ein Tipp erinnert an <code>LIKE</code> mit <code>%</code>:</p>
<pre style="background:#F5F5F5;padding:8px;border-radius:4px;">SELECT * FROM Kunde WHERE Stadt = :Stadt;</pre>
<p>Das Fragezeichen <code>?</code> als Platzhalter lehnt der Editor ab; im Skriptmodus sind keine Parameter möglich.</p>

<h3>Schreibende Anweisungen</h3>
<p>Vor <code>INSERT</code>, <code>UPDATE</code>, <code>DELETE</code>, <code>REPLACE</code>, <code>CREATE</code>, <code>ALTER</code> und <code>DROP</code> fragt Kalvento in einem Fenster nach, das die Anweisung noch einmal zeigt:</p>
<ul>
<li>Bei einem einfachen <code>UPDATE</code> oder <code>DELETE</code> auf einer Tabelle zeigt es eine <b>Vorschau</b> der betroffenen Datensätze (bis zu 50) und ihre Anzahl. Fehlt die <code>WHERE</code>-Bedingung, steht fett &bdquo;Achtung: Die Anweisung enthält keine WHERE-Bedingung.&ldquo; Für eine Form, aus der sich keine sichere Vorschau ableiten lässt, gibt Kalvento die Ausführung nicht frei.</li>
<li>Änderungen an der Struktur (<code>CREATE</code>, <code>ALTER</code>, <code>DROP</code>) musst du ausdrücklich bestätigen.</li>
<li>Mit dem Häkchen <b>Vorher Backup anlegen</b> sichert Kalvento die Datenbank, bevor die Anweisung läuft.</li>
</ul>

<h3>Skripte: mehrere Anweisungen</h3>
<p>Stehen <b>zwei oder mehr</b> vollständige Anweisungen (jede mit <code>;</code> abgeschlossen) im Editor, wird er zum Skripteditor: <b>Ausführen</b> verschwindet, und <b>Skript ausführen</b> (<code>Strg+Shift+Enter</code>) erscheint. Der Knopf ist erst aktiv, wenn die Syntaxprüfung bestanden ist.</p>
<ul>
<li>Nach einer Rückfrage läuft das Skript in <b>einer automatischen Transaktion</b>: Scheitert eine Anweisung, wird alles zurückgenommen. Enthält das Skript selbst <code>BEGIN</code>, <code>COMMIT</code> oder <code>ROLLBACK</code>, steuert es seine Transaktion selbst.</li>
<li>Der Reiter <b>Skriptprotokoll</b> listet jede Anweisung mit Nummer, Status und Ergebnis. Dazu kommt für jeden Schritt ein nummerierter Reiter <b>[1]</b>, <b>[2]</b> … mit seinem Ergebnis &ndash; höchstens 100 solcher Reiter; bei längeren Skripten stehen die übrigen Schritte nur im Protokoll.</li>
<li>Das Ergebnis des letzten <code>SELECT</code> bleibt im Reiter <b>Ergebnis</b> stehen.</li>
</ul>

<h3>SQL-Bausteine aus dem Unterricht</h3>
<p>Mit <code>Strg+Alt+S</code> fügst du einen vorbereiteten <b>SQL-Baustein</b> ein: Du tippst seinen Code, z.&nbsp;B. <code>T2L8-12</code>, und bestätigst, dass der bisherige Text ersetzt wird. Die Bausteine stehen in Textdateien namens <code>SQL_Beispiel*.txt</code> im Programmordner oder in dessen Unterordnern <code>doc</code> und <code>sql_snippets</code>; die Lehrkraft kann beim Start mit der Option <code>--snippet-dir</code> auch eigene Ordner angeben. Welche Dateien gefunden wurden, zeigt <b>Bearbeiten &rarr; Bausteine</b>.</p>

<h3>Autovervollständigung</h3>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th>Du tippst …</th><th>Vorgeschlagen werden …</th></tr>
<tr><td>nach <code>FROM</code>, <code>JOIN</code>, <code>UPDATE</code>, <code>INTO</code> oder <code>TABLE</code> ein Zeichen</td><td>Tabellennamen</td></tr>
<tr><td>einen Tabellennamen und einen Punkt, z.&nbsp;B. <code>Kunde.</code></td><td>die Felder dieser Tabelle</td></tr>
<tr><td>sonst mindestens drei Zeichen</td><td>Schlüsselwörter, Funktionen, Tabellen und Felder</td></tr>
</table>
<p><code>Strg+Leertaste</code> öffnet die Liste von Hand, <code>Tab</code> oder <code>Enter</code> übernimmt den Vorschlag, die Pfeiltasten bewegen dich in der Liste, <code>Escape</code> schließt sie. Fährst du mit der Maus über ein SQL-Schlüsselwort, erklärt ein Tooltip seine Bedeutung.</p>

<h3>Speichern</h3>
<p><b>Speichern</b> legt den SQL-Text als Abfrage unter einem Namen ab; sie erscheint in der Seitenleiste unter <b>🔍 Abfragen</b>. Weitere Klicks auf <b>Speichern</b> überschreiben dieselbe Abfrage, ohne noch einmal nach dem Namen zu fragen. Gibt es unter dem gewählten Namen schon eine Abfrage, fragt Kalvento, ob sie ersetzt werden soll. Eine Abfrage speichert nur den Text; bei jedem Öffnen wird neu gerechnet.</p>
<p><b>▦ Als Tabelle</b> speichert dagegen die geladenen <i>Zeilen</i> des Ergebnisses als neue Tabelle (Fenster <b>Als Tabelle speichern</b>, Feld <b>Name der neuen Tabelle:</b>) &ndash; eine Momentaufnahme, die sich später nicht mehr ändert. Eine Ansicht (View), die nur das <code>SELECT</code> und keine Zeilen speichert, legst du mit <code>CREATE VIEW</code> an (siehe &bdquo;Ansichten (Views)&ldquo;).</p>

<h3>Export und Balkendiagramm</h3>
<ul>
<li><b>CSV</b> und <b>Excel</b> speichern das Ergebnis als Datei (vorgeschlagen: <code>sql_ergebnis.csv</code> bzw. <code>sql_ergebnis.xlsx</code>). Vor einer CSV-Datei fragt Kalvento nach dem Zahlenformat: <b>Deutsch (Komma)</b> oder <b>International (Punkt)</b>.</li>
<li><b>Diagramm</b> öffnet das Fenster <b>Balkendiagramm erstellen</b>: Du wählst die <b>Beschriftungsspalte:</b>, die <b>Wertespalte:</b>, den <b>Titel:</b>, die Beschriftung von <b>x-Achse:</b> und <b>y-Achse:</b>, die <b>Sortierung:</b> (<b>wie Ergebnis</b>, <b>Wert aufsteigend</b> oder <b>Wert absteigend</b>) und ob <b>Werte an den Balken anzeigen</b> soll. Das Diagramm erscheint im Reiter <b>Diagramm</b> unter dem Editor; <b>×</b> (&bdquo;Diagramm schließen&ldquo;) blendet ihn wieder aus. Die Daten bereitest du vorher per SQL vor, z.&nbsp;B. mit <code>GROUP BY</code> und <code>COUNT</code> oder <code>SUM</code>.</li>
<li>Die Balkenfarben stammen aus der Okabe-Ito-Palette, die auch bei Farbsehschwäche unterscheidbar ist; ab dem siebten Balken kommen Schraffuren hinzu. Negative Werte hängen unter einer deutlichen Nulllinie.</li>
<li>Sind noch nicht alle Ergebniszeilen geladen, sagt ein Hinweis über dem Diagramm, dass weitere Zeilen fehlen. <b>PNG exportieren</b> im Reiter <b>Diagramm</b> speichert es als Bild.</li>
</ul>

<h3>Der Python-Tab</h3>
<p><code>Strg+P</code> blendet den Reiter <b>Python</b> ein und aus. Er zeigt ein kleines Python-Programm, das deine SQL-Anweisung mit dem Modul <code>sqlite3</code> auf der gerade geöffneten Datenbankdatei ausführt. Benannte Parameter übergibt es getrennt vom SQL-Text &ndash; so, wie man es in echten Programmen machen sollte. <b>Kopieren</b> legt den Code in die Zwischenablage. Kalvento selbst führt das Programm nie aus.</p>

<div style="background:#FFF9C4;padding:8px;border-radius:4px;">⚠️ <b>Hinweis:</b> Die Befehle <code>ATTACH</code>, <code>DETACH</code> und <code>VACUUM</code> sowie schreibende <code>PRAGMA</code>-Anweisungen sind gesperrt, weil sie andere Datenbankdateien oder die Datei selbst verändern können. Der Editor meldet dann &bdquo;Ausführung blockiert&ldquo;.</div>
)HTML");

// Page on backups: where they are written, what creates them automatically, the three menu
// commands, and the ordered steps of a restore. In the pre block, the second line starts with 13
// spaces, matching the 13 characters of the sample prefix dateiname.db. in front of it. Because
// pre keeps whitespace, the labels line up under the timestamp part of the name, so editing either
// line needs the same change in the other. The three automatic triggers listed here are also
// described on the design and import pages.
const QString BACKUP = QStringLiteral(R"HTML(
<h2>Backup &amp; Wiederherstellung</h2>
<p>Ein <b>Backup</b> ist eine vollständige Kopie Ihrer Datenbank zu einem bestimmten Zeitpunkt. Kalvento legt sie im <b>selben Ordner</b> wie die Datenbank ab. Der Dateiname enthält Datum und Uhrzeit bis auf die Mikrosekunde, zum Beispiel:</p>
<pre style="background:#F5F5F5;padding:8px;border-radius:4px;">dateiname.db.20260613_143022_123456.bak
             Jahr Monat Tag _ Stunde Minute Sekunde _ Mikrosekunden</pre>

<h3>Automatische Backups</h3>
<ul>
<li>vor jeder <b>Aktualisierungs- und Löschabfrage</b> des grafischen Abfrageentwurfs,</li>
<li>im SQL-Editor vor einer schreibenden Anweisung, wenn Sie <b>Vorher Backup anlegen</b> ankreuzen,</li>
<li>vor jedem <b>Neu importieren (überschreiben)</b> einer Tabelle.</li>
</ul>

<h3>Das Menü Backup</h3>
<p>Im Menü <b>Datei &rarr; Backup</b> stehen drei Befehle:</p>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th>Befehl</th><th>Wirkung</th></tr>
<tr><td><b>Backup anlegen</b></td><td>sichert die geöffnete Datenbank sofort; die Statusleiste nennt den Dateinamen des Backups.</td></tr>
<tr><td><b>Backup wiederherstellen…</b></td><td>zeigt alle Backups der Datenbank, das neueste zuerst, mit Datum und Uhrzeit. Nach der Wahl und der Bestätigung mit <b>Wiederherstellen</b> ersetzt das Backup die Datenbankdatei.</td></tr>
<tr><td><b>Backups löschen…</b></td><td>löscht ausgewählte Backups; <b>Alle auswählen</b> und <b>Auswahl aufheben</b> helfen bei vielen Dateien.</td></tr>
</table>

<h3>Was beim Wiederherstellen passiert</h3>
<ol>
<li>Kalvento fragt nach: &bdquo;Aktuelle Datenbank wird unwiderruflich überschrieben.&ldquo;</li>
<li>Alle offenen Tabs werden geschlossen und die Datenbank wird geschlossen.</li>
<li>Das Backup wird über die Datenbankdatei kopiert; die Backup-Datei selbst bleibt erhalten.</li>
<li>Die Datenbank wird wieder geöffnet &ndash; im Zustand des Backups.</li>
</ol>
<div style="background:#FFF9C4;padding:8px;border-radius:4px;">⚠️ <b>Wichtig:</b> Alle Änderungen, die Sie <b>nach</b> dem Backup gemacht haben, sind nach dem Wiederherstellen verloren. Kalvento sichert den aktuellen Stand vorher nicht von selbst &ndash; legen Sie bei Bedarf zuerst mit <b>Backup anlegen</b> ein Backup an.</div>
<div style="border-left:3px solid #1565C0; padding:4px 10px;">💡 <b>Tipp:</b> Legen Sie vor einer Übungsstunde ein Backup an. Nach der Stunde stellen Sie es wieder her, und die nächste Gruppe beginnt mit denselben Daten. Für eine dauerhafte Kopie unter eigenem Namen gibt es <b>Datei &rarr; Speichern unter…</b>.</div>
)HTML");

// Page on the five colour themes. It has one table row per theme, each with its own emoji, and
// explains how to switch through the menu or the toolbar button, which shows the active theme, for
// example ☀️ Standard. The theme names in bold must match the labels the user sees for the text to
// stay useful. Like the other pages, this page sets its own colours through fixed inline styles.
const QString THEMES_PAGE = QStringLiteral(R"HTML(
<h2>Erscheinungsbild / Theme</h2>
<p>Kalvento bringt fünf Farbschemata (<b>Themes</b>) mit. Sie ändern Farben und Kontraste des ganzen Programms &ndash; die Daten bleiben unberührt.</p>

<h3>Die Themes</h3>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th>Theme</th><th>Charakter</th></tr>
<tr><td>☀️ <b>Standard</b></td><td>ruhig und hell &ndash; die Voreinstellung für den Alltag</td></tr>
<tr><td>🌙 <b>Dunkel</b></td><td>dunkler Hintergrund, gut für Präsentationen und abgedunkelte Räume</td></tr>
<tr><td>◑ <b>Kontrast</b></td><td>die stärksten Kontraste, größere Zeilen in der Datenblattansicht</td></tr>
<tr><td>🎨 <b>Fancy</b></td><td>farbenfroh und verspielt</td></tr>
<tr><td>🔥 <b>Forge</b></td><td>das zweite dunkle Theme, in warmen Farbtönen</td></tr>
</table>

<h3>Theme wechseln</h3>
<p>Wählen Sie <b>Ansicht &rarr; 🎨 Theme</b> und dort das gewünschte Theme, oder klicken Sie in der Werkzeugleiste auf den Theme-Knopf (er zeigt das aktive Theme, z.&nbsp;B. &bdquo;☀️ Standard&ldquo;). Das aktive Theme trägt im Menü ein Häkchen. Kalvento merkt sich Ihre Wahl und startet beim nächsten Mal mit demselben Theme. Auch die Hilfeseiten passen sich an: In einem dunklen Theme erscheinen sie mit hellem Text auf dunklem Grund.</p>
<div style="background:#E8F5E9;padding:8px;border-radius:4px;">💡 <b>Didaktischer Hinweis:</b> Für Menschen mit einer Sehschwäche ist <b>Kontrast</b> die erste Wahl. Wo ein blendfreier, dunkler Bildschirm wichtiger ist &ndash; etwa am Beamer im abgedunkelten Raum &ndash;, eignet sich <b>Dunkel</b>.</div>
)HTML");

}  // namespace

// Only name in this file with external linkage. The page strings live in the anonymous namespace
// and can be reached only through this object. Within one file, globals are initialised in order
// of definition, so this aggregate is built after the seven strings it copies. Placing it above
// them would make it read strings that have not been constructed yet. The first three values are
// the key "tool", the displayed title and an icon given as a single \U code point. Each page entry
// holds a key, a plain-text title and the HTML body. The titles are not HTML, so the backup title
// uses a bare & where its body uses &amp;.
const HelpCategory HELP_TOOL = {
    QStringLiteral("tool"),
    QStringLiteral("Tool-Bedienung"),
    QStringLiteral("\U0001F6E0"),
    {
        {QStringLiteral("start"), QStringLiteral("Erste Schritte"), START},
        {QStringLiteral("datasheet"), QStringLiteral("Datenblattansicht"), DATASHEET},
        {QStringLiteral("design"), QStringLiteral("Entwurfsansicht"), DESIGN},
        {QStringLiteral("import_csv"), QStringLiteral("Daten importieren (CSV / Excel)"), IMPORT},
        {QStringLiteral("sql_editor"), QStringLiteral("SQL-Editor"), SQL_EDITOR},
        {QStringLiteral("backup"), QStringLiteral("Backup & Wiederherstellung"), BACKUP},
        {QStringLiteral("themes"), QStringLiteral("Erscheinungsbild / Theme"), THEMES_PAGE},
    },
};
