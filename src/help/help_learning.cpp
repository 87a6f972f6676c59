// Help pages of the category "Lerninhalt: Datenbanken": learning material on databases and SQL.
#include "help/help_content.h"

namespace {

// The raw string with the delimiter HTML lets the page hold quotes, parentheses and backslashes
// without escapes. Its text starts right after the opening parenthesis, so the page begins with
// the line break the header asks for, followed by its single h2. The page sets a spreadsheet
// against a relational database in a five-row table, then introduces SQLite. Its list refers to
// „Erste Schritte“ by title only, as plain text, and nothing here checks that such a topic exists.
// Typographic quotes and dashes are written as HTML entities (&bdquo;, &ldquo;, &ndash;), not as
// characters.
const QString WHAT_IS_A_DATABASE = QStringLiteral(R"HTML(
<h2>Was ist eine Datenbank?</h2>
<p>Eine <b>Datenbank</b> ist eine geordnete Sammlung von Daten, die ein Programm dauerhaft speichert, schnell durchsucht und vor Fehlern schützt. Die meisten Datenbanken sind <b>relationale Datenbanken</b>: Sie legen die Daten in Tabellen ab, die miteinander in Beziehung (<i>Relation</i>) stehen.</p>

<h3>Datenbank oder Tabellenkalkulation?</h3>
<p>Auf den ersten Blick sieht eine Datenbanktabelle aus wie ein Tabellenblatt in einer Tabellenkalkulation. Der Unterschied liegt in den Regeln, die eine Datenbank durchsetzt:</p>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th>Merkmal</th><th>Tabellenkalkulation</th><th>Relationale Datenbank</th></tr>
<tr><td>Aufbau</td><td>freie Zellen; jede Zelle kann alles enthalten</td><td><b>strukturierte Tabellen</b>: jede Spalte hat einen festen Namen und einen <b>Datentyp</b></td></tr>
<tr><td>Zusammenhänge</td><td>Verweise auf Zellen, leicht zu zerstören</td><td><b>Beziehungen</b> zwischen Tabellen über Schlüssel</td></tr>
<tr><td>Auswerten</td><td>Formeln in Zellen, Filter von Hand</td><td>die Abfragesprache <b>SQL</b>: eine Frage als Text, die Antwort als Tabelle</td></tr>
<tr><td>Schutz vor Fehlern</td><td>kaum: doppelte oder fehlende Werte fallen oft nicht auf</td><td><b>Integritätsregeln</b>: Pflichtfelder, eindeutige Werte, gültige Verweise</td></tr>
<tr><td>Datenmenge</td><td>wird bei vielen Zeilen schnell langsam</td><td>Millionen von Zeilen sind Alltag</td></tr>
</table>
<div style="background:#E8F5E9;padding:8px;border-radius:4px;">💡 <b>Didaktischer Hinweis:</b> Eine gute Übung ist, eine bekannte Liste (etwa eine Klassenliste mit Noten) einmal als Tabellenblatt und einmal als Datenbank zu denken. Wo stehen Angaben doppelt? Was passiert, wenn jemand die Klasse wechselt? Genau diese Fragen beantworten Tabellen, Schlüssel und Beziehungen.</div>

<h3>SQLite &ndash; die Datenbank in einer Datei</h3>
<p>Kalvento arbeitet mit <b>SQLite</b>. SQLite ist eine <i>eingebettete</i> Datenbank: Es gibt keinen Server, den jemand einrichten oder starten müsste. Die ganze Datenbank &ndash; alle Tabellen, Daten, Ansichten und Regeln &ndash; steckt in <b>einer einzigen Datei</b>, zum Beispiel <code>schule.db</code>. Diese Datei können Sie kopieren, per Mail verschicken oder auf einem USB-Stick mitnehmen.</p>
<p>SQLite ist die am weitesten verbreitete Datenbank der Welt: Sie steckt in jedem Smartphone, in Webbrowsern, in Autos, Fernsehern und unzähligen Programmen. Wer SQL mit SQLite lernt, lernt also Werkzeuge, die überall im Einsatz sind.</p>
<ul>
<li>Eine Datenbank öffnen oder anlegen: Menü <b>Datei</b> (siehe &bdquo;Erste Schritte&ldquo;).</li>
<li>Zum Üben gibt es auf der Startseite drei fertige Vorlagen mit Beispieldaten.</li>
</ul>
)HTML");

// Shows a sample Kunde table with three rows, then the naming rules for tables and fields. The
// rules exist here only as prose, so if the program's name rules change, this text has to be
// edited by hand to match. The inline styles recur on every page of this category: a light blue
// header row for tables, a green box for didactic hints, a yellow box for warnings and a blue left
// border for rules of thumb. A new box should reuse the same style string so the pages keep one
// look.
const QString TABLES = QStringLiteral(R"HTML(
<h2>Tabellen und Felder</h2>
<p>Die <b>Tabelle</b> ist das Grundobjekt jeder relationalen Datenbank. Jede Tabelle beschreibt <i>eine</i> Art von Dingen: Kunden, Bücher, Schülerinnen und Schüler, Bestellungen.</p>

<h3>Spalten und Zeilen</h3>
<p>Ein Beispiel, die Tabelle <code>Kunde</code>:</p>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th>KundeID</th><th>Vorname</th><th>Nachname</th><th>Stadt</th></tr>
<tr><td>1</td><td>Anna</td><td>Müller</td><td>München</td></tr>
<tr><td>2</td><td>Ben</td><td>Schmidt</td><td>Berlin</td></tr>
<tr><td>3</td><td>Clara</td><td>Fischer</td><td>Hamburg</td></tr>
</table>
<ul>
<li>Eine <b>Spalte</b> heißt auch <b>Feld</b> oder <b>Attribut</b>. Sie beschreibt eine Eigenschaft (hier: Vorname, Nachname, Stadt) und hat einen festen Namen und einen Datentyp.</li>
<li>Eine <b>Zeile</b> heißt auch <b>Datensatz</b> oder <b>Tupel</b>. Sie beschreibt genau ein Ding, hier einen Kunden.</li>
<li>Die Spalte <code>KundeID</code> ist der <b>Primärschlüssel</b>: Ihre Nummer kennzeichnet jede Zeile eindeutig.</li>
</ul>
<div style="background:#E8F5E9;padding:8px;border-radius:4px;">💡 <b>Didaktischer Hinweis:</b> Jede Angabe gehört in genau eine Spalte. Schreiben Sie also nicht &bdquo;Anna Müller, München&ldquo; in ein einziges Feld &ndash; nur getrennte Felder lassen sich einzeln suchen, sortieren und auswerten.</div>

<h3>Regeln für Namen</h3>
<p>Kalvento prüft die Namen von Tabellen und Feldern, bevor es sie anlegt:</p>
<ul>
<li>Ein Name beginnt mit einem <b>Buchstaben</b> oder einem <b>Unterstrich</b> <code>_</code>.</li>
<li>Danach folgen nur <b>Buchstaben, Ziffern und Unterstriche</b> &ndash; keine Leerzeichen, Bindestriche oder Punkte. Umlaute wie in <code>Schüler</code> sind erlaubt.</li>
<li>Zwei Tabellen (oder eine Tabelle und eine Ansicht) dürfen nicht gleich heißen; Groß- und Kleinschreibung zählt dabei nicht.</li>
</ul>
<div style="border-left:3px solid #1565C0; padding:4px 10px;">Faustregel: Entscheiden Sie sich für <b>eine</b> Schreibweise und bleiben Sie dabei, zum Beispiel Tabellen in der Einzahl mit großem Anfangsbuchstaben (<code>Kunde</code>, <code>Bestellung</code>) und Schlüssel mit der Endung <code>ID</code> (<code>KundeID</code>). Statt Leerzeichen verwenden Sie Großbuchstaben oder Unterstriche: <code>Anmeldedatum</code> oder <code>anmelde_datum</code>.</div>
)HTML");

// Lists the five SQLite column types with examples, then type affinity and NULL, and closes with a
// CREATE TABLE sample. The sample sits in a pre block, so its line breaks and indentation show as
// written, and the SQL comments starting with -- are plain text, not markup. The sort example '10'
// before '9' shows why a number stored as text misorders. The page names the datasheet's NULL
// marker and the design view's NOT NULL label by their visible text, so a rename of either in the
// interface leaves this page out of date.
const QString DATA_TYPES = QStringLiteral(R"HTML(
<h2>Datentypen</h2>
<p>Jede Spalte hat einen <b>Datentyp</b>. Er sagt, welche Art von Werten hineingehört: Text, ganze Zahlen, Kommazahlen oder Binärdaten. Wer den passenden Typ wählt, kann richtig sortieren und rechnen.</p>

<h3>Die Datentypen von SQLite</h3>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th>Typ</th><th>Bedeutung</th><th>Beispiele</th></tr>
<tr><td><code>TEXT</code></td><td>Zeichenkette beliebiger Länge</td><td><code>'Anna'</code>, <code>'München'</code>, <code>'2024-06-07'</code></td></tr>
<tr><td><code>INTEGER</code></td><td>ganze Zahl</td><td><code>42</code>, <code>-7</code>, <code>2024</code></td></tr>
<tr><td><code>REAL</code></td><td>Kommazahl (Gleitkommazahl); im SQL mit Punkt geschrieben</td><td><code>3.14</code>, <code>49.99</code></td></tr>
<tr><td><code>NUMERIC</code></td><td>Zahl, die je nach Wert ganz oder mit Nachkommastellen gespeichert wird</td><td><code>10</code>, <code>12.5</code></td></tr>
<tr><td><code>BLOB</code></td><td>Binärdaten (&bdquo;Binary Large Object&ldquo;), genau so gespeichert, wie sie kommen</td><td>ein Bild, eine Datei</td></tr>
</table>
<p>Kalvento bietet in der Entwurfsansicht und beim Import zusätzlich <code>DATE</code> an. SQLite speichert ein Datum als Text im Format <code>JJJJ-MM-TT</code>, also <code>2024-06-07</code>. So sortieren sich Datumswerte von selbst richtig.</p>

<h3>Typaffinität: eine Empfehlung, kein Zwang</h3>
<p>Anders als viele andere Datenbanken behandelt SQLite den Datentyp einer Spalte als <b>Vorliebe</b> (<i>Typaffinität</i>). Schreiben Sie den Text <code>'42'</code> in eine <code>INTEGER</code>-Spalte, wandelt SQLite ihn in die Zahl 42 um. Ein Text wie <code>'vierzig'</code> lässt sich nicht umwandeln und wird trotzdem gespeichert &ndash; als Text.</p>
<div style="background:#FFF9C4;padding:8px;border-radius:4px;">⚠️ <b>Hinweis:</b> Verlassen Sie sich nicht darauf, dass SQLite falsche Werte abweist. Wählen Sie den Typ sorgfältig: Eine Zahl, die als Text gespeichert ist, sortiert falsch (<code>'10'</code> steht dann vor <code>'9'</code>).</div>

<h3>NULL und NOT NULL</h3>
<p><code>NULL</code> ist kein Wert, sondern das <b>Fehlen</b> eines Wertes: &bdquo;unbekannt&ldquo; oder &bdquo;nicht angegeben&ldquo;. NULL ist nicht dasselbe wie die Zahl <code>0</code> oder ein leerer Text. In der Datenblattansicht zeigt Kalvento NULL als grau-kursives <code>∅ NULL</code>.</p>
<p>Soll ein Feld immer ausgefüllt sein, bekommt es die Regel <code>NOT NULL</code> (in der Entwurfsansicht: <b>NOT NULL &ndash; Pflichtfeld</b>). Die Datenbank weist dann jeden Datensatz zurück, in dem dieses Feld fehlt.</p>
<pre style="background:#F5F5F5;padding:8px;border-radius:4px;">CREATE TABLE Kunde (
    KundeID  INTEGER PRIMARY KEY AUTOINCREMENT,
    Vorname  TEXT NOT NULL,     -- Pflichtfeld
    Nachname TEXT NOT NULL,     -- Pflichtfeld
    Telefon  TEXT               -- darf fehlen (NULL)
);</pre>
)HTML");

// Covers the three properties of a good key, automatic numbering with INTEGER PRIMARY KEY
// AUTOINCREMENT, and how keys are set and shown in the program. The INSERT example leaves KundeID
// out of its column list, which is how the sample shows SQLite filling it in; the SQL comment
// below it gives the resulting values 1, 2 and so on. Emoji such as the key symbol are written
// straight into the UTF-8 source inside QStringLiteral, unlike the category icon at the end of the
// file, which uses an escape.
const QString PRIMARY_KEY = QStringLiteral(R"HTML(
<h2>Primärschlüssel (PK)</h2>
<p>Der <b>Primärschlüssel</b> (englisch <i>primary key</i>, kurz PK) ist das Feld, das jede Zeile einer Tabelle <b>eindeutig kennzeichnet</b> &ndash; wie eine Ausweisnummer. Über ihn verweisen andere Tabellen auf genau diese Zeile.</p>

<h3>Eigenschaften eines guten Primärschlüssels</h3>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th>Eigenschaft</th><th>Bedeutung</th></tr>
<tr><td><b>eindeutig</b></td><td>Kein Wert kommt zweimal vor. Zwei Kunden können gleich heißen, aber nie dieselbe Nummer haben.</td></tr>
<tr><td><b>nicht leer</b></td><td>Jede Zeile hat einen Wert; <code>NULL</code> ist nicht erlaubt.</td></tr>
<tr><td><b>stabil</b></td><td>Der Wert ändert sich nie. Name, E-Mail-Adresse oder Wohnort sind deshalb schlechte Schlüssel &ndash; sie können sich ändern.</td></tr>
</table>
<div style="background:#E8F5E9;padding:8px;border-radius:4px;">💡 <b>Didaktischer Hinweis:</b> Fragen Sie bei jedem Kandidaten: &bdquo;Kann es zwei davon geben? Kann er fehlen? Kann er sich ändern?&ldquo; Lautet eine Antwort &bdquo;ja&ldquo;, taugt das Feld nicht als Schlüssel. Meist ist eine eigene, bedeutungslose Nummer die beste Wahl.</div>

<h3>Automatische Nummerierung in SQLite</h3>
<p>Ist der Primärschlüssel eine einzelne Spalte vom Typ <code>INTEGER</code>, vergibt SQLite die Nummern selbst. Beim Einfügen lassen Sie das Feld einfach weg; SQLite nimmt die nächste freie Nummer.</p>
<pre style="background:#F5F5F5;padding:8px;border-radius:4px;">CREATE TABLE Kunde (
    KundeID  INTEGER PRIMARY KEY AUTOINCREMENT,
    Vorname  TEXT NOT NULL,
    Nachname TEXT NOT NULL
);

INSERT INTO Kunde (Vorname, Nachname) VALUES ('Anna', 'Müller');
-- KundeID bekommt automatisch den Wert 1, der nächste Kunde 2 usw.</pre>
<p>Der Zusatz <code>AUTOINCREMENT</code> sorgt dafür, dass eine Nummer auch nach dem Löschen einer Zeile nie wieder vergeben wird. Legen Sie in Kalvento eine neue Tabelle an, bekommt ein <code>INTEGER</code>-Primärschlüssel diesen Zusatz automatisch.</p>

<h3>Primärschlüssel in Kalvento</h3>
<ul>
<li>In der Entwurfsansicht setzen Sie den Schlüssel mit einem Klick in die Spalte <b>PK</b> der Feldzeile; ein Schlüsselfeld zeigt dort 🔑 und ist automatisch Pflichtfeld und eindeutig. Ein zweiter Klick nimmt den Schlüssel wieder weg.</li>
<li>Markieren Sie mehrere Felder mit 🔑, entsteht ein <b>zusammengesetzter Primärschlüssel</b>: erst die Kombination der Werte ist eindeutig.</li>
<li>Im Schema-Diagramm erkennen Sie Schlüsselfelder am roten 🔑.</li>
</ul>
)HTML");

// Extends the Kunde sample with a Bestellung table whose KundeID column uses REFERENCES, then
// explains cardinalities and the ON DELETE / ON UPDATE actions in two tables. The warning box
// stresses that in a 1:n relation only the target column is unique, and that a UNIQUE foreign key
// column makes it 1:1; the Schema page describes the lines marked 1 and 1 with the same rule, so a
// change to one text needs the other updated. Bestelldatum uses the DATE type that the Datentypen
// page explains.
const QString FOREIGN_KEY = QStringLiteral(R"HTML(
<h2>Fremdschlüssel (FK)</h2>
<p>Ein <b>Fremdschlüssel</b> (englisch <i>foreign key</i>, kurz FK) ist ein Feld, das auf den Primärschlüssel einer <i>anderen</i> Tabelle verweist. So verbindet er zwei Tabellen &ndash; und die Datenbank sorgt dafür, dass jeder Verweis auf etwas zeigt, das es wirklich gibt.</p>

<h3>Beispiel: Kunden und Bestellungen</h3>
<p>Jede Bestellung gehört zu einem Kunden. Statt Name und Adresse in jeder Bestellung zu wiederholen, speichert die Bestellung nur die Nummer des Kunden:</p>
<pre style="background:#F5F5F5;padding:8px;border-radius:4px;">CREATE TABLE Kunde (
    KundeID  INTEGER PRIMARY KEY AUTOINCREMENT,
    Vorname  TEXT NOT NULL,
    Nachname TEXT NOT NULL
);

CREATE TABLE Bestellung (
    BestellungID INTEGER PRIMARY KEY AUTOINCREMENT,
    KundeID      INTEGER NOT NULL REFERENCES Kunde(KundeID),
    Bestelldatum DATE NOT NULL
);</pre>
<p><code>Bestellung.KundeID</code> ist der Fremdschlüssel, <code>Kunde.KundeID</code> sein Ziel. Eine Bestellung für den Kunden 99 lässt sich nur speichern, wenn es den Kunden 99 gibt.</p>

<h3>Kardinalitäten</h3>
<p>Die <b>Kardinalität</b> sagt, wie viele Zeilen auf jeder Seite einer Beziehung zusammengehören:</p>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th>Kardinalität</th><th>Beispiel</th><th>Umsetzung</th></tr>
<tr><td><b>1:1</b></td><td>Person &ndash; Ausweis</td><td>Fremdschlüsselspalte, die zusätzlich <code>UNIQUE</code> ist</td></tr>
<tr><td><b>1:n</b></td><td>Kunde &ndash; Bestellungen</td><td>eine gewöhnliche Fremdschlüsselspalte auf der n-Seite</td></tr>
<tr><td><b>m:n</b></td><td>Bestellungen &ndash; Produkte</td><td>eine <b>Zwischentabelle</b> mit zwei Fremdschlüsseln, z.&nbsp;B. <code>Bestellposition</code> mit <code>BestellungID</code> und <code>ProduktID</code></td></tr>
</table>
<div style="background:#FFF9C4;padding:8px;border-radius:4px;">⚠️ <b>Wichtig:</b> Bei einer 1:n-Beziehung ist die Fremdschlüsselspalte <b>nicht</b> eindeutig: Ein Kunde darf viele Bestellungen haben, also steht seine Nummer oft in <code>Bestellung.KundeID</code>. Eindeutig ist nur das <b>Ziel</b> auf der 1-Seite, der Primärschlüssel <code>Kunde.KundeID</code>. Wer die Fremdschlüsselspalte <code>UNIQUE</code> macht, erhält eine 1:1-Beziehung.</div>
<div style="background:#E8F5E9;padding:8px;border-radius:4px;">💡 <b>Didaktischer Hinweis:</b> SQLite prüft Fremdschlüssel nur, wenn die Prüfung eingeschaltet ist. Kalvento schaltet sie beim Öffnen jeder Datenbank automatisch ein. Sie müssen sich darum nicht kümmern &ndash; ein ungültiger Verweis wird immer abgewiesen und mit einer verständlichen Fehlermeldung erklärt.</div>

<h3>Was passiert beim Löschen oder Ändern? (ON DELETE / ON UPDATE)</h3>
<p>Was soll mit den Bestellungen geschehen, wenn ihr Kunde gelöscht wird oder eine neue Nummer bekommt? Das legen die Regeln <code>ON DELETE</code> und <code>ON UPDATE</code> fest:</p>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th>Aktion</th><th>Wirkung</th></tr>
<tr><td><code>RESTRICT</code> (und <code>NO ACTION</code>, die Voreinstellung)</td><td>Verbietet das Löschen oder Ändern, solange noch Zeilen darauf verweisen.</td></tr>
<tr><td><code>CASCADE</code></td><td>Gibt die Änderung weiter: Wird der Kunde gelöscht, werden seine Bestellungen mitgelöscht.</td></tr>
<tr><td><code>SET NULL</code></td><td>Setzt den Fremdschlüssel der abhängigen Zeilen auf <code>NULL</code>; sie bleiben ohne Verweis erhalten.</td></tr>
</table>
<pre style="background:#F5F5F5;padding:8px;border-radius:4px;">KundeID INTEGER REFERENCES Kunde(KundeID) ON DELETE CASCADE ON UPDATE CASCADE</pre>
<p>In Kalvento legen Sie Fremdschlüssel in der Entwurfsansicht auf dem Reiter <b>🔗 Fremdschlüssel</b> an oder ziehen sie im Schema-Diagramm.</p>
)HTML");

// Walks through SELECT, INSERT, UPDATE and DELETE, then a table of comparison operators. The page
// says the examples fit the Online-Shop template, so its table and column names (Kunde,
// Bestellung, Stadt, Status, Kundengruppe, Versandkosten) have to stay in step with that template
// or the samples stop running. The operators are written as &lt; and &gt; because a raw angle
// bracket inside the HTML would be read as the start of a tag; the same holds for any code sample
// added here.
const QString SQL_BASICS = QStringLiteral(R"HTML(
<h2>SQL-Grundlagen</h2>
<p><b>SQL</b> (<i>Structured Query Language</i>) ist die Sprache, mit der man Datenbanken befragt und verändert. Eine SQL-Anweisung liest sich fast wie ein englischer Satz. Vier Grundoperationen reichen für den Anfang; man nennt sie nach ihren Anfangsbuchstaben auch <b>CRUD</b> (Create, Read, Update, Delete).</p>
<p>Die Beispiele passen zur Vorlage <b>Online-Shop</b> mit den Tabellen <code>Kunde</code> und <code>Bestellung</code>. Legen Sie die Vorlage auf der Startseite an und probieren Sie die Anweisungen im SQL-Editor aus.</p>

<h3>Die vier Grundoperationen</h3>
<h4>SELECT &ndash; Daten lesen</h4>
<pre style="background:#F5F5F5;padding:8px;border-radius:4px;">-- alle Spalten aller Kunden
SELECT * FROM Kunde;

-- nur bestimmte Spalten
SELECT Vorname, Nachname FROM Kunde;

-- nur bestimmte Zeilen: WHERE
SELECT Vorname, Nachname FROM Kunde WHERE Stadt = 'Berlin';

-- sortiert: ORDER BY (ASC aufsteigend, DESC absteigend)
SELECT Vorname, Nachname FROM Kunde ORDER BY Nachname ASC;

-- zwei Tabellen verbinden: JOIN
SELECT Kunde.Nachname, Bestellung.Bestelldatum
FROM Bestellung
JOIN Kunde ON Bestellung.KundeID = Kunde.KundeID;</pre>

<h4>INSERT &ndash; Daten einfügen</h4>
<pre style="background:#F5F5F5;padding:8px;border-radius:4px;">INSERT INTO Kunde (Vorname, Nachname, Stadt)
VALUES ('Jana', 'Krause', 'Leipzig');</pre>
<p>Die <code>KundeID</code> fehlt in der Liste: SQLite vergibt sie selbst.</p>

<h4>UPDATE &ndash; Daten ändern</h4>
<pre style="background:#F5F5F5;padding:8px;border-radius:4px;">UPDATE Kunde
SET Stadt = 'Dresden'
WHERE KundeID = 3;</pre>

<h4>DELETE &ndash; Daten löschen</h4>
<pre style="background:#F5F5F5;padding:8px;border-radius:4px;">DELETE FROM Bestellung
WHERE Status = 'storniert';</pre>
<div style="background:#FFF9C4;padding:8px;border-radius:4px;">⚠️ <b>Wichtig:</b> <code>UPDATE</code> und <code>DELETE</code> ohne <code>WHERE</code> betreffen <b>alle</b> Zeilen der Tabelle. Kalvento zeigt vor solchen Anweisungen eine Vorschau der betroffenen Datensätze und warnt ausdrücklich, wenn die Bedingung fehlt.</div>

<h3>Vergleichsoperatoren in WHERE</h3>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th>Operator</th><th>Bedeutung</th><th>Beispiel</th></tr>
<tr><td><code>=</code></td><td>gleich</td><td><code>Stadt = 'Berlin'</code></td></tr>
<tr><td><code>&lt;&gt;</code> oder <code>!=</code></td><td>ungleich</td><td><code>Land &lt;&gt; 'DE'</code></td></tr>
<tr><td><code>&lt;</code>, <code>&gt;</code></td><td>kleiner, größer</td><td><code>Versandkosten &gt; 0</code></td></tr>
<tr><td><code>&lt;=</code>, <code>&gt;=</code></td><td>kleiner oder gleich, größer oder gleich</td><td><code>Bestelldatum &gt;= '2024-03-01'</code></td></tr>
<tr><td><code>LIKE</code></td><td>Textmuster; <code>%</code> steht für beliebig viele Zeichen, <code>_</code> für genau eines</td><td><code>Nachname LIKE 'Sch%'</code></td></tr>
<tr><td><code>IS NULL</code></td><td>Feld ist leer (kein Wert)</td><td><code>Stadt IS NULL</code></td></tr>
<tr><td><code>AND</code>, <code>OR</code></td><td>Bedingungen verknüpfen: beide müssen gelten / eine genügt</td><td><code>Stadt = 'Berlin' AND Kundengruppe = 'Premium'</code></td></tr>
</table>
<div style="border-left:3px solid #1565C0; padding:4px 10px;">Texte und Datumswerte stehen in einfachen Anführungszeichen (<code>'Berlin'</code>), Zahlen ohne (<code>42</code>). Jede Anweisung endet mit einem Semikolon <code>;</code>.</div>
)HTML");

// Splits queries into read-only selections and changing action queries, shows GROUP BY with HAVING
// on a sample, and maps these kinds to the three entries of the query designer's type selector.
// This page and the QBE page address the reader with du, while the other eight pages of the
// category use Sie. The UPDATE example multiplies Einzelpreis by 1.1 where KategorieID is 2, the
// same values the Verbal sample on the QBE page quotes, so changing one example means changing
// both.
const QString QUERIES = QStringLiteral(R"HTML(
<h2>Abfragen und ihre Typen</h2>
<p>Eine <b>Abfrage</b> ist eine Frage an die Datenbank, geschrieben in SQL. Es gibt zwei große Familien: <b>Auswahlabfragen</b> lesen Daten, <b>Aktionsabfragen</b> verändern sie.</p>

<h3>Auswahlabfragen (SELECT)</h3>
<p>Eine Auswahlabfrage verändert nichts &ndash; du kannst sie so oft ausführen, wie du willst. Drei Arten kommen immer wieder vor:</p>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th>Art</th><th>Wozu?</th><th>Beispiel</th></tr>
<tr><td><b>Einfache Auswahl</b></td><td>bestimmte Spalten und Zeilen zeigen</td><td><code>SELECT Produktname, Einzelpreis FROM Produkt WHERE Einzelpreis &lt; 10;</code></td></tr>
<tr><td><b>Aggregation</b></td><td>zusammenfassen: zählen, summieren, Durchschnitt</td><td><code>SELECT Stadt, COUNT(*) FROM Kunde GROUP BY Stadt;</code></td></tr>
<tr><td><b>Verknüpfung (JOIN)</b></td><td>Daten aus mehreren Tabellen zusammenführen</td><td><code>SELECT Kunde.Nachname, Bestellung.Status FROM Bestellung JOIN Kunde ON Bestellung.KundeID = Kunde.KundeID;</code></td></tr>
</table>
<p><b>GROUP BY</b> bildet Gruppen gleicher Werte; Funktionen wie <code>COUNT</code>, <code>SUM</code>, <code>AVG</code>, <code>MIN</code> und <code>MAX</code> rechnen dann je Gruppe. <b>HAVING</b> filtert die fertigen Gruppen &ndash; im Unterschied zu <b>WHERE</b>, das einzelne Zeilen vor dem Gruppieren filtert:</p>
<pre style="background:#F5F5F5;padding:8px;border-radius:4px;">-- Städte mit mindestens zwei Kunden
SELECT Stadt, COUNT(*) AS Anzahl
FROM Kunde
GROUP BY Stadt
HAVING COUNT(*) &gt;= 2;</pre>

<h3>Aktionsabfragen</h3>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th>Anweisung</th><th>Wirkung</th><th>Beispiel</th></tr>
<tr><td><code>UPDATE</code></td><td>ändert Werte vorhandener Zeilen</td><td><code>UPDATE Produkt SET Einzelpreis = Einzelpreis * 1.1 WHERE KategorieID = 2;</code></td></tr>
<tr><td><code>DELETE</code></td><td>löscht Zeilen</td><td><code>DELETE FROM Bestellung WHERE Status = 'storniert';</code></td></tr>
<tr><td><code>INSERT</code></td><td>fügt neue Zeilen ein</td><td><code>INSERT INTO Kategorie (Kategoriename) VALUES ('Bücher');</code></td></tr>
</table>
<p>Kalvento schützt dich bei Aktionsabfragen: Vor einem <code>UPDATE</code> oder <code>DELETE</code> zeigt es eine <b>Vorschau</b> der betroffenen Datensätze und fragt nach. Fehlt die <code>WHERE</code>-Bedingung, warnt es ausdrücklich, denn dann ist jede Zeile der Tabelle betroffen.</p>

<h3>Abfragetypen im Abfrageentwurf</h3>
<p>Im grafischen Abfrageentwurf (QBE) wählst du den Typ links in der Werkzeugleiste im Auswahlfeld für den <b>Abfragetyp</b>:</p>
<ul>
<li><b>Auswahl</b> &ndash; eine <code>SELECT</code>-Abfrage. Auch Aggregationen (Zeile <b>Funktion</b>) und Verknüpfungen mehrerer Tabellen gehören hierher.</li>
<li><b>Aktualisieren</b> &ndash; eine <code>UPDATE</code>-Abfrage mit der Zeile <b>Neuer Wert</b>.</li>
<li><b>Löschen</b> &ndash; eine <code>DELETE</code>-Abfrage.</li>
</ul>
<p>Vor jeder Aktualisierungs- oder Löschabfrage zeigt der Abfrageentwurf, wie viele Datensätze betroffen sind, und eine Vorschau; nach deiner Bestätigung legt er automatisch ein Backup an und führt die Abfrage erst dann aus. Fehlt jedes Kriterium, fragt vorher eine <b>Sicherheitswarnung</b> nach, denn dann würde die Abfrage <i>alle</i> Datensätze der Tabelle ändern oder löschen. Der <b>SQL-Editor</b> nimmt dagegen jede Art von Anweisung an, auch <code>INSERT</code>, <code>CREATE</code> oder <code>DROP</code>.</p>
<div style="border-left:3px solid #1565C0; padding:4px 10px;">Faustregel: Eine <b>Auswahl</b> liest nur, eine <b>Aktion</b> verändert. Prüfe vor jeder Aktion die Bedingung und sieh dir die Vorschau genau an &ndash; am besten schreibst du die Bedingung zuerst als <code>SELECT</code> und schaust, welche Zeilen herauskommen.</div>
)HTML");

// The longest page of the category: filling the design grid, the meaning of each grid row, the
// criteria syntax with the SQL each form produces, WHERE versus HAVING, the toolbar, saving and
// reopening, and the SQL and Verbal tabs. The criteria table pairs each input with generated SQL,
// using the field Stadt throughout, and is only correct while it matches the designer's actual
// translation. &shy; marks a hyphenation point inside Aktionsabfrage, and the Verbal sample is in
// a pre block so its line breaks stay as shown. Buttons and shortcuts are quoted by their visible
// text.
const QString QBE = QStringLiteral(R"HTML(
<h2>QBE &ndash; Query by Example</h2>
<p><b>Query by Example</b> (QBE, &bdquo;Abfrage durch Beispiel&ldquo;) heißt: Du schreibst keine SQL-Anweisung, sondern füllst ein Raster aus und gibst Beispiele dafür an, was du suchst. Das Programm baut daraus das SQL. Die Idee stammt aus den 1970er-Jahren von Moshé Zloof bei IBM und lebt bis heute in den grafischen Abfrage-Werkzeugen vieler Datenbankprogramme weiter.</p>
<p>In Kalvento öffnest du den Abfrageentwurf mit <b>🎨 QBE</b> in der Werkzeugleiste, über <b>Bearbeiten &rarr; 🎨 Abfrageentwurf…</b> oder mit <code>Strg+Shift+Q</code>.</p>

<h3>Tabellen und Felder in den Entwurf holen</h3>
<ul>
<li>Ziehe eine Tabelle, Ansicht oder gespeicherte Abfrage aus der Seitenleiste in die obere Fläche, oder wähle sie mit dem Knopf <b>Tabelle</b>.</li>
<li>Ein <b>Doppelklick</b> auf ein Feld in einem Tabellenkasten trägt es in die nächste freie Spalte des Rasters ein und setzt den Cursor gleich in dessen Zeile <b>Kriterien</b> &ndash; du kannst sofort die Bedingung tippen.</li>
<li>Ziehst du ein Feld per <b>Drag &amp; Drop</b> ins Raster, landet es ebenfalls in einer Spalte, der Cursor springt aber nicht in die Kriterien.</li>
<li>Ziehst du ein Feld auf ein Feld einer anderen Tabelle, entsteht eine Verbindung (ein JOIN). Fremdschlüssel werden automatisch als blaue Linien verbunden.</li>
</ul>

<h3>Die Zeilen des Rasters</h3>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th>Zeile</th><th>Bedeutung</th></tr>
<tr><td><b>Feld</b></td><td>die Spalte, um die es geht (<code>*</code> für alle Felder einer Tabelle)</td></tr>
<tr><td><b>Tabelle</b></td><td>zeigt, aus welcher Tabelle das Feld stammt</td></tr>
<tr><td><b>Funktion</b></td><td>leer, <b>Gruppierung</b>, <b>Summe</b>, <b>Anzahl</b>, <b>Mittelwert</b>, <b>Min</b>, <b>Max</b> oder <b>Bedingung</b> (nur bei Auswahlabfragen)</td></tr>
<tr><td><b>Sortierung</b></td><td><b>Aufsteigend ↑</b> oder <b>Absteigend ↓</b></td></tr>
<tr><td><b>Anzeigen</b></td><td>Häkchen: Das Feld erscheint im Ergebnis. Ohne Häkchen kann es trotzdem filtern.</td></tr>
<tr><td><b>Kriterien</b></td><td>die Bedingung für dieses Feld</td></tr>
<tr><td><b>Oder</b></td><td>weitere, alternative Bedingungen; mit <b>+ Oder</b> blendest du bis zu sechs Oder-Zeilen ein</td></tr>
<tr><td><b>Neuer Wert</b></td><td>nur bei <b>Aktualisieren</b>: der neue Wert, z.&nbsp;B. <code>Berlin</code> oder ein Ausdruck wie <code>= Einzelpreis * 1.1</code></td></tr>
</table>
<p>Alle Kriterien in <b>derselben Zeile</b> werden mit <b>UND</b> verknüpft. Jede <b>Oder-Zeile</b> bildet eine eigene Alternative, die mit <b>ODER</b> angehängt wird.</p>

<h3>Die Kriteriensprache</h3>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th>Kriterium</th><th>Bedeutung</th><th>erzeugtes SQL (Feld Stadt)</th></tr>
<tr><td><code>Berlin</code> oder <code>"Berlin"</code></td><td>genau dieser Wert</td><td><code>= 'Berlin'</code></td></tr>
<tr><td><code>&gt;100</code>, <code>&gt;=18</code>, <code>&lt;5</code>, <code>&lt;=5</code></td><td>Vergleich mit einer Zahl</td><td><code>&gt; 100</code> usw.</td></tr>
<tr><td><code>&lt;&gt; Berlin</code></td><td>alles außer diesem Wert</td><td><code>&lt;&gt; 'Berlin'</code></td></tr>
<tr><td><code>Wie M*</code> oder <code>LIKE M%</code></td><td>Muster: <code>*</code> oder <code>%</code> für beliebig viele Zeichen, <code>?</code> für eines</td><td><code>LIKE 'M%'</code></td></tr>
<tr><td><code>M*</code></td><td>ein Muster ohne Schlüsselwort wirkt ebenso</td><td><code>LIKE 'M%'</code></td></tr>
<tr><td><code>IN ("Berlin", "Wien")</code></td><td>einer der Werte der Liste</td><td><code>IN ('Berlin', 'Wien')</code></td></tr>
<tr><td><code>NOT IN ("Berlin","Wien")</code></td><td>keiner der Werte</td><td><code>NOT IN ('Berlin', 'Wien')</code></td></tr>
<tr><td><code>Zwischen 1 Und 5</code></td><td>Bereich einschließlich der Grenzen</td><td><code>BETWEEN 1 AND 5</code></td></tr>
<tr><td><code>IST NULL</code> / <code>NICHT NULL</code></td><td>Feld leer / nicht leer</td><td><code>IS NULL</code> / <code>IS NOT NULL</code></td></tr>
<tr><td><code>i:berlin</code>, <code>i:M*</code></td><td>Vorsilbe <code>i:</code>: Groß- und Kleinschreibung egal</td><td><code>LOWER(Stadt) = LOWER('berlin')</code></td></tr>
<tr><td><code>#2024-01-31#</code></td><td>ein Datum</td><td><code>= '2024-01-31'</code></td></tr>
<tr><td><code>&gt;1 AND &lt;5</code></td><td>mehrere Bedingungen in einer Zelle mit <code>AND</code> / <code>OR</code></td><td><code>(… &gt; 1) AND (… &lt; 5)</code></td></tr>
</table>
<p>Der Knopf <b>?</b> in der Werkzeugleiste des Abfrageentwurfs zeigt die wichtigsten Beispiele als Kurzhilfe.</p>

<h3>Kriterien auf Gruppen: WHERE oder HAVING?</h3>
<p>Sobald eine Spalte eine Funktion wie <b>Summe</b> oder <b>Anzahl</b> hat, wird gruppiert. Ein Kriterium auf einer solchen Spalte filtert die <i>fertigen Gruppen</i> und landet im SQL hinter <code>HAVING</code>. Alle anderen Kriterien filtern <i>einzelne Zeilen vor dem Gruppieren</i> und landen hinter <code>WHERE</code>. Die Funktion <b>Bedingung</b> macht eine Spalte zu einem reinen Zeilenfilter, der nicht angezeigt wird.</p>
<div style="background:#E8F5E9;padding:8px;border-radius:4px;">💡 <b>Didaktischer Hinweis:</b> &bdquo;Kunden aus Berlin, deren Bestellungen zusammen mehr als 100&nbsp;€ ergeben&ldquo; braucht beides: <code>Stadt = 'Berlin'</code> wirkt vor dem Gruppieren (WHERE), <code>Summe &gt; 100</code> erst danach (HAVING). Sieh dir im Reiter <b>SQL</b> an, wo welches Kriterium landet.</div>

<h3>Ausführen, speichern und wieder öffnen</h3>
<p>Die Werkzeugleiste des Abfrageentwurfs enthält von links nach rechts das Auswahlfeld für den Abfragetyp (<b>Auswahl</b>, <b>Aktualisieren</b>, <b>Löschen</b>), <b>Tabelle</b>, <b>Ausführen</b>, <b>Speichern</b>, <b>Als Tabelle</b>, <b>Als Ansicht</b>, <b>Leeren</b> und <b>?</b>; rechts wechselst du mit den Reitern <b>Entwurf</b>, <b>SQL</b>, <b>Ergebnis</b> und <b>Verbal</b>, was unter der Leiste zu sehen ist.</p>
<ul>
<li><b>Ausführen</b> oder <code>F5</code> führt die Abfrage aus; eine Auswahl zeigt ihr Ergebnis im Reiter <b>Ergebnis</b>. Dauert das Lesen lange, zählt die Statuszeile die gelesenen Zeilen mit, und <code>Escape</code> bricht ab.</li>
<li><b>Speichern</b> fragt beim ersten Mal nach einem Namen (Fenster <b>Abfrage speichern</b>) und legt die Abfrage in der Seitenleiste unter <b>🔍 Abfragen</b> mit dem Zeichen ⊞ ab. Gespeichert wird der ganze <b>Entwurf</b>: Tabellenkästen und ihre Größe, Verbindungen, alle Spalten des Rasters mit Kriterien, Oder-Zeilen und neuen Werten sowie der Abfragetyp &ndash; auch eine Aktualisierungs- oder Löschabfrage. Ein Doppelklick auf die Abfrage öffnet den Entwurf genau so wieder. Fehlt beim Öffnen eine Tabelle oder ein Feld, weil sich die Datenbank inzwischen geändert hat, nennt die Statuszeile es (&bdquo;⚠ Nicht gefunden: …&ldquo;), statt es stillschweigend wegzulassen.</li>
<li><b>Als Tabelle</b> und <b>Als Ansicht</b> werden erst aktiv, wenn eine Auswahlabfrage ausgeführt wurde. <b>Als Tabelle</b> speichert die Ergebniszeilen als neue Tabelle (eine Momentaufnahme), <b>Als Ansicht</b> das <code>SELECT</code> als Ansicht (siehe &bdquo;Ansichten (Views)&ldquo;).</li>
<li><b>Leeren</b> entfernt alle Tabellen und Spalten aus dem Entwurf.</li>
</ul>
<p>Im Reiter <b>SQL</b> kannst du die Anweisung auch von Hand ändern und mit <b>Ausführen</b> starten; das Kontextmenü (Rechtsklick) bietet <b>Gesamtes SQL kopieren</b> und <b>Als neue Abfrage speichern ...</b>, das den Text als gewöhnliche SQL-Abfrage ablegt.</p>

<h3>SQL und Klartext</h3>
<p>Der Reiter <b>SQL</b> zeigt die erzeugte Anweisung. Fährst du dort &ndash; genau wie im SQL-Editor &ndash; mit der Maus über ein SQL-Schlüsselwort, erklärt ein Tooltip seine Bedeutung. Der Reiter <b>Verbal</b> beschreibt den Entwurf in deutschen Sätzen, zum Beispiel:</p>
<pre style="background:#F5F5F5;padding:8px;border-radius:4px;">Zeige Nachname und Summe von Versandkosten,
aus der Tabelle Kunde und der Tabelle Bestellung,
verbunden über die KundeID (Bestellung.KundeID = Kunde.KundeID),
aber nur für Datensätze, bei denen Stadt ist Berlin,
gruppiert nach Nachname,
sortiert nach Nachname (aufsteigend).</pre>
<p>Bei einer Aktualisierung: <code>Aktualisiere die Tabelle Produkt:</code> / <code>Setze Einzelpreis -&gt; = Einzelpreis * 1.1</code> / <code>wo KategorieID ist 2.</code> &ndash; bei einer Löschabfrage: <code>Lösche alle Datensätze aus der Tabelle Bestellung, wo Status ist storniert.</code></p>
<div style="background:#FFF9C4;padding:8px;border-radius:4px;">⚠️ <b>Hinweis:</b> Fehlt bei einer Aktions&shy;abfrage jedes Kriterium, warnt die Beschreibung deutlich: &bdquo;(keine Einschränkung &mdash; alle Datensätze werden aktualisiert!)&ldquo; bzw. &bdquo;(keine Einschränkung &mdash; die gesamte Tabelle wird geleert!)&ldquo;.</div>
)HTML");

// Defines a view as a stored SELECT with no data of its own, shows CREATE VIEW with a query on it,
// and explains how saved queries relate to the internal views named with __view_. The warning that
// tables and views share one namespace regardless of case repeats a rule from the Tabellen page,
// so both texts should change together. The QBE page refers to this topic by the title „Ansichten
// (Views)“, so renaming it here or in HELP_LEARNING leaves that plain-text reference pointing at
// nothing.
const QString VIEWS = QStringLiteral(R"HTML(
<h2>Ansichten (Views)</h2>
<p>Eine <b>Ansicht</b> (englisch <i>view</i>) ist eine gespeicherte <code>SELECT</code>-Abfrage, die man wie eine Tabelle benutzen kann. Sie hat <b>keine eigenen Daten</b>: Bei jeder Verwendung rechnet die Datenbank das Ergebnis neu aus den zugrunde liegenden Tabellen aus. Ändern sich die Daten, zeigt die Ansicht beim nächsten Mal den neuen Stand.</p>
<pre style="background:#F5F5F5;padding:8px;border-radius:4px;">CREATE VIEW Premiumkunden AS
SELECT Vorname, Nachname, Stadt
FROM Kunde
WHERE Kundengruppe = 'Premium';

SELECT * FROM Premiumkunden WHERE Stadt = 'Berlin';</pre>

<h3>Wozu Ansichten?</h3>
<ul>
<li><b>Vereinfachen:</b> Eine lange Abfrage mit JOINs wird einmal gespeichert und danach kurz über ihren Namen benutzt.</li>
<li><b>Ausschnitte zeigen:</b> Nur bestimmte Spalten oder Zeilen sind sichtbar, etwa ohne vertrauliche Angaben.</li>
<li><b>Einheitlich rechnen:</b> Alle benutzen dieselbe Berechnung, z.&nbsp;B. für einen Umsatz.</li>
</ul>

<h3>Gespeicherte Abfragen und Ansichten in Kalvento</h3>
<p>Speichern Sie eine Abfrage im SQL-Editor mit <b>Speichern</b>, erscheint sie in der Seitenleiste unter <b>🔍 Abfragen</b>. Ist sie eine einzelne <code>SELECT</code>- oder <code>WITH … SELECT</code>-Abfrage ohne Parameter, legt Kalvento zusätzlich eine interne Ansicht mit dem Namen <code>__view_</code> und dem Abfragenamen an. Dadurch können andere Abfragen die gespeicherte Abfrage benutzen, indem sie ihren Namen in doppelten Anführungszeichen schreiben:</p>
<pre style="background:#F5F5F5;padding:8px;border-radius:4px;">SELECT * FROM "Stammkunden" WHERE Stadt = 'Berlin';</pre>
<p>Diese interne Ansicht erscheint <b>nicht</b> unter <b>🔎 Ansichten</b>, sondern nur als ihre Abfrage unter <b>🔍 Abfragen</b>. Abfragen mit Parametern (etwa <code>:Stadt</code>) und Aktionsabfragen (<code>UPDATE</code>, <code>DELETE</code> …) bekommen keine solche Ansicht.</p>
<p>Für Fortgeschrittene bietet der Abfrageentwurf nach einer Auswahlabfrage den Knopf <b>Als Ansicht</b> (Dialog <b>Als Ansicht speichern</b>). Er legt eine echte Ansicht mit frei gewähltem Namen an, die in der Seitenleiste unter <b>🔎 Ansichten</b> steht &ndash; so, als hätten Sie <code>CREATE VIEW</code> geschrieben. Eine Ansicht aus einem anderen Programm übernehmen Sie mit Rechtsklick &rarr; <b>📥 Als Abfrage übernehmen</b> als gespeicherte Abfrage.</p>
<div style="background:#FFF9C4;padding:8px;border-radius:4px;">⚠️ <b>Hinweis:</b> Tabellen und Ansichten teilen sich <b>einen</b> Namensraum. Es kann keine Ansicht <code>Kunde</code> geben, wenn es schon eine Tabelle <code>Kunde</code> gibt &ndash; auch nicht in anderer Groß- und Kleinschreibung. Kalvento weist einen vergebenen Namen mit einer Meldung zurück.</div>

<h3>Ansichten im Schema-Diagramm</h3>
<p>Das Schema-Diagramm zeigt Ansichten als Kästen mit <b>gestricheltem, blaugrünem</b> Rahmen und dem Zeichen 👁 vor dem Namen. Linien haben sie keine, denn eine Ansicht hat keine Fremdschlüssel. Gespeicherte Abfragen blendet der Knopf <b>📋 Abfragen anzeigen</b> auf dieselbe Art ein.</p>

<h3>Grenzen von Ansichten</h3>
<ul>
<li>Die Zeilen einer Ansicht lassen sich <b>nicht bearbeiten</b>: Ein Doppelklick öffnet sie als schreibgeschützte Datenblattansicht &ndash; suchen, sortieren, blättern und als CSV oder Excel exportieren geht, ändern nicht. Ändern Sie die Daten in den Tabellen, aus denen die Ansicht stammt.</li>
<li>Im Abfrageentwurf kann eine Ansicht in einer <b>Aktualisieren</b>-Abfrage nicht die Quelle sein, aus der Werte verknüpft werden.</li>
<li>Der SQL-Dump der ganzen Datenbank enthält die Ansichten nur als ihre <code>CREATE VIEW</code>-Anweisung, nicht als Daten.</li>
</ul>
)HTML");

// Explains the schema diagram: three ways to open it, a legend of its symbols and line labels,
// drawing a relationship in five numbered steps, and export as PNG or SVG. The legend's symbols
// and colours repeat what the Primärschlüssel, Fremdschlüssel and Ansichten pages say about the
// diagram, so a change in one place needs the others updated. The steps use an ol element, so
// their numbers come from the HTML renderer and need no renumbering when a step is added or
// removed.
const QString SCHEMA = QStringLiteral(R"HTML(
<h2>Schema-Diagramm</h2>
<p>Das <b>Schema-Diagramm</b> zeigt alle Tabellen der Datenbank und ihre Beziehungen auf einen Blick &ndash; ähnlich einem UML-Klassendiagramm. Jede Tabelle ist ein Kasten mit ihren Feldern und Datentypen, jede Fremdschlüssel-Beziehung eine Linie.</p>

<h3>Öffnen</h3>
<ul>
<li>Werkzeugleiste: <b>🗺 Schema</b></li>
<li>Menü: <b>Bearbeiten &rarr; 🗺 Schema-Diagramm</b></li>
<li>Tastatur: <code>Strg+D</code></li>
</ul>

<h3>Was das Diagramm zeigt</h3>
<table border="1" cellpadding="6" cellspacing="0" width="100%" style="border-collapse:collapse;">
<tr style="background:#E3F2FD"><th>Zeichen</th><th>Bedeutung</th></tr>
<tr><td>🔑 (rot)</td><td>Primärschlüssel der Tabelle</td></tr>
<tr><td>🔗 … ↑ (grün)</td><td>Fremdschlüssel: verweist auf eine andere Tabelle</td></tr>
<tr><td>Linie mit <b>n</b> und <b>1</b></td><td>eine Beziehung; sie führt vom Fremdschlüssel (der <b>n</b>-Seite) zum Schlüssel, auf den er verweist (der <b>1</b>-Seite)</td></tr>
<tr><td>Linie mit <b>1</b> und <b>1</b></td><td>eine 1:1-Beziehung: Die Fremdschlüsselspalte ist <code>UNIQUE</code> oder selbst Primärschlüssel</td></tr>
<tr><td>gestrichelter, blaugrüner Kasten mit 👁</td><td>eine Ansicht (View); sie hat keine Linien</td></tr>
<tr><td><code>DATE (TEXT)</code></td><td>ein Datumsfeld; SQLite speichert es als Text</td></tr>
</table>
<p>Die Kästen lassen sich mit der Maus verschieben; das Mausrad vergrößert und verkleinert. <b>🔍 Alles einpassen</b> holt alle Tabellen wieder ins Bild, <b>🔄 Aktualisieren</b> liest die Datenbank neu ein. Mit <b>📋 Abfragen anzeigen</b> erscheinen auch die gespeicherten Abfragen als gestrichelte Kästen mit 📋.</p>

<h3>Beziehungen ziehen</h3>
<ol>
<li>Klicken Sie auf <b>🔗 Beziehung ziehen</b>. Der Knopf heißt dann <b>🔗 Beziehung aktiv</b>; die Kästen lassen sich so lange nicht verschieben.</li>
<li>Ziehen Sie die <b>Fremdschlüsselspalte</b> (z.&nbsp;B. <code>Bestellung.KundeID</code>) auf die <b>Primärschlüssel- oder UNIQUE-Spalte</b> der Zieltabelle (<code>Kunde.KundeID</code>).</li>
<li>Einen Fremdschlüssel kann nur eine Tabelle bekommen: Ziehen Sie von oder auf eine Ansicht (👁) oder eine gespeicherte Abfrage, erklärt Kalvento das, ohne etwas zu ändern. Ebenso, wenn die Zielspalte weder Primärschlüssel noch <code>UNIQUE</code> ist.</li>
<li>Bestätigen Sie die Rückfrage <b>Beziehung anlegen</b>. Kalvento baut die Tabelle dafür neu auf; ihre Daten bleiben erhalten.</li>
<li>Ein zweiter Klick auf den Knopf beendet den Modus.</li>
</ol>

<h3>Als Bild speichern</h3>
<p><b>📷 Als PNG exportieren</b> speichert das Diagramm als Bild in doppelter Größe, <b>📐 Als SVG exportieren</b> als Vektorgrafik, die auch stark vergrößert scharf bleibt &ndash; ideal für Arbeitsblätter und Präsentationen.</p>
<div style="border-left:3px solid #1565C0; padding:4px 10px;">💡 <b>Tipp:</b> Ordnen Sie die Kästen so an, dass die Linien sich möglichst nicht kreuzen, bevor Sie das Bild speichern. Tabellen auf der 1-Seite (etwa <code>Kunde</code>) stehen gut oben oder links, abhängige Tabellen (etwa <code>Bestellung</code>) darunter oder rechts.</div>
)HTML");

}  // namespace

// Aggregate initialisation fills the fields in declaration order: id, title, icon, topics; each
// topic in turn takes id, title, content, and its position in the list is its place in the help
// tree. The category id is the lower-case ASCII word used as a help link's host. Two topic ids,
// primärschlüssel and fremdschlüssel, contain an umlaut, so any link naming them must carry those
// characters as written. The icon is one code-point escape. Being defined after the page strings
// in the same file, this object is initialised after them, and HELP_TOPICS copies it on first
// call.
const HelpCategory HELP_LEARNING = {
    QStringLiteral("lerninhalt"),
    QStringLiteral("Lerninhalt: Datenbanken"),
    QStringLiteral("\U0001F4DA"),
    {
        {QStringLiteral("was_ist_db"), QStringLiteral("Was ist eine Datenbank?"), WHAT_IS_A_DATABASE},
        {QStringLiteral("tabellen"), QStringLiteral("Tabellen und Felder"), TABLES},
        {QStringLiteral("datentypen"), QStringLiteral("Datentypen"), DATA_TYPES},
        {QStringLiteral("primärschlüssel"), QStringLiteral("Primärschlüssel (PK)"), PRIMARY_KEY},
        {QStringLiteral("fremdschlüssel"), QStringLiteral("Fremdschlüssel (FK)"), FOREIGN_KEY},
        {QStringLiteral("sql_grundlagen"), QStringLiteral("SQL-Grundlagen"), SQL_BASICS},
        {QStringLiteral("abfragen"), QStringLiteral("Abfragen und ihre Typen"), QUERIES},
        {QStringLiteral("qbe"), QStringLiteral("QBE – Query by Example"), QBE},
        {QStringLiteral("ansichten"), QStringLiteral("Ansichten (Views)"), VIEWS},
        {QStringLiteral("schema"), QStringLiteral("Schema-Diagramm"), SCHEMA},
    },
};
