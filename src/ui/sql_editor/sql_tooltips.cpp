/*
 * Builds one table that maps upper-case SQL words to German rich-text tooltips, and shows those
 * tooltips in a plain-text editor as the mouse moves. The table draws on three sources in priority
 * order: the hand-written tips, then a category sentence for each remaining keyword, then a family
 * sentence for each remaining built-in function. The first source that claims a word keeps it. The
 * table is built on the first call of SQL_KEYWORD_TIPS, and both sql_keyword_tip and the editor
 * mixin only read it afterwards. The mixin turns on mouse tracking, looks up the word under the
 * pointer, and shows or hides the tooltip only when that word changes.
 */
#include "ui/sql_editor/sql_tooltips.h"

#include <QMouseEvent>
#include <QSet>
#include <QTextCursor>
#include <QToolTip>
#include <utility>
#include <vector>

#include "sql_editor/sql_catalog.h"

namespace {

using Tip = std::pair<const char*, const char*>;

// The hand-written tips, in table order.
const std::vector<Tip>& hand_written_tips()
{
    // Keys must be upper-case ASCII, because every lookup upper-cases the word first. The texts
    // contain umlauts, so build_tips decodes them as UTF-8 and decodes the keys as Latin-1. The
    // function-local static is built on the first call and reused after that.
    static const std::vector<Tip> tips = {
        {"SELECT", "<b>SELECT</b><br>Legt fest, welche Felder (Spalten) im Ergebnis erscheinen.<br>"
                   "Beispiel: <code>SELECT Name, Preis</code>"},
        {"FROM", "<b>FROM</b><br>Gibt an, aus welcher Tabelle oder Ansicht die Datensätze stammen.<br>"
                 "Beispiel: <code>SELECT * FROM Kunden</code>"},
        {"WHERE", "<b>WHERE</b><br>Filtert Zeilen: Nur Datensätze, die die Bedingung erfüllen,<br>"
                  "werden in das Ergebnis aufgenommen.<br>Beispiel: <code>WHERE Preis &gt; 10</code>"},
        {"JOIN", "<b>JOIN / INNER JOIN</b><br>Verknüpft zwei Tabellen anhand einer gemeinsamen Spalte.<br>"
                 "Nur Zeilen, die in <i>beiden</i> Tabellen vorkommen, erscheinen im Ergebnis.<br>"
                 "Beispiel: <code>JOIN Kunden ON Kunden.id = Bestellungen.KundenID</code>"},
        {"INNER", "<b>INNER JOIN</b><br>Innerer Verbund: Nur Zeilen mit einem passenden Partner in "
                  "<i>beiden</i> Tabellen erscheinen.<br>INNER JOIN bedeutet dasselbe wie JOIN."},
        {"LEFT", "<b>LEFT JOIN</b><br>Alle Zeilen der linken Tabelle erscheinen, auch ohne passenden "
                 "Partner rechts.<br>Fehlende Werte der rechten Tabelle werden NULL."},
        {"ON", "<b>ON</b><br>Legt die Bedingung fest, über die ein JOIN die Zeilen verknüpft.<br>"
               "Beispiel: <code>ON Bestellungen.KundenID = Kunden.id</code>"},
        {"GROUP", "<b>GROUP BY</b><br>Fasst Zeilen mit gleichen Werten zu Gruppen zusammen,<br>"
                  "meist zusammen mit Aggregatfunktionen wie COUNT oder SUM.<br>"
                  "Beispiel: <code>SELECT Ort, COUNT(*) FROM Kunden GROUP BY Ort</code>"},
        {"BY", "<b>GROUP BY / ORDER BY / PARTITION BY</b><br>Verbindet GROUP, ORDER oder PARTITION mit den "
               "zugehörigen Spalten."},
        {"HAVING", "<b>HAVING</b><br>Filtert Gruppen nach GROUP BY – wie WHERE, aber für Gruppen.<br>"
                   "Beispiel: <code>HAVING COUNT(*) &gt; 5</code>"},
        {"ORDER", "<b>ORDER BY</b><br>Sortiert das Ergebnis nach einer oder mehreren Spalten.<br>"
                  "Beispiel: <code>ORDER BY Preis DESC</code>"},
        {"ASC", "<b>ASC</b><br>Sortiert aufsteigend (A bis Z, klein nach groß).<br>"
                "Ohne Angabe wird ebenfalls aufsteigend sortiert."},
        {"DESC", "<b>DESC</b><br>Sortiert absteigend (Z bis A, groß nach klein)."},
        {"LIMIT", "<b>LIMIT</b><br>Begrenzt die Anzahl der Ergebniszeilen.<br>Beispiel: <code>LIMIT 10</code>"},
        {"AS", "<b>AS</b><br>Gibt einer Spalte oder Tabelle einen Alias (Ersatznamen).<br>"
               "Beispiel: <code>SELECT Preis * 1.19 AS Brutto</code>"},
        {"DISTINCT", "<b>DISTINCT</b><br>Entfernt doppelte Zeilen aus dem Ergebnis.<br>"
                     "Beispiel: <code>SELECT DISTINCT Ort FROM Kunden</code>"},
        {"SUM", "<b>SUM()</b><br>Aggregatfunktion: Bildet die Summe der Werte einer Gruppe.<br>"
                "NULL-Werte werden dabei übergangen."},
        {"COUNT", "<b>COUNT()</b><br>Aggregatfunktion: Zählt die Anzahl der Einträge einer Gruppe.<br>"
                  "COUNT(*) zählt alle Zeilen, COUNT(Feld) zählt nur Nicht-NULL-Werte."},
        {"AVG", "<b>AVG()</b><br>Aggregatfunktion: Berechnet den Durchschnitt der Werte einer Gruppe.<br>"
                "NULL-Werte zählen dabei nicht mit."},
        {"MIN", "<b>MIN()</b><br>Aggregatfunktion: Liefert den kleinsten Wert einer Gruppe."},
        {"MAX", "<b>MAX()</b><br>Aggregatfunktion: Liefert den größten Wert einer Gruppe."},
        {"CASE", "<b>CASE WHEN ... THEN ... ELSE ... END</b><br>Bedingte Ausdrücke: Weist je nach Bedingung "
                 "unterschiedliche Werte zu.<br>"
                 "Beispiel: <code>CASE WHEN Preis &gt; 100 THEN 'teuer' ELSE 'günstig' END</code>"},
        {"WHEN", "<b>WHEN</b><br>Nennt in einem CASE-Ausdruck eine Bedingung."},
        {"THEN", "<b>THEN</b><br>Gibt in einem CASE-Ausdruck den Wert an, wenn die WHEN-Bedingung zutrifft."},
        {"ELSE", "<b>ELSE</b><br>Gibt in einem CASE-Ausdruck den Wert an, wenn keine Bedingung zutrifft."},
        {"END", "<b>END</b><br>Schließt einen CASE-Ausdruck ab."},
        {"NULL", "<b>NULL</b><br>Steht für einen fehlenden oder unbekannten Wert.<br>"
                 "NULL ist weder 0 noch ein leerer Text."},
        {"IS", "<b>IS NULL / IS NOT NULL</b><br>Prüft, ob ein Wert fehlt (NULL) oder vorhanden ist.<br>"
               "Mit = lässt sich NULL nicht vergleichen."},
        {"NOT", "<b>NOT</b><br>Negiert eine Bedingung. Beispiel: <code>NOT NULL</code>, <code>NOT IN (...)</code>."},
        {"AND", "<b>AND</b><br>Verknüpft zwei Bedingungen: Beide müssen erfüllt sein."},
        {"OR", "<b>OR</b><br>Verknüpft zwei Bedingungen: Mindestens eine muss erfüllt sein."},
        {"IN", "<b>IN</b><br>Prüft, ob ein Wert in einer Liste oder Unterabfrage vorkommt.<br>"
               "Beispiel: <code>WHERE Ort IN ('Berlin', 'Hamburg')</code>"},
        {"BETWEEN", "<b>BETWEEN</b><br>Prüft, ob ein Wert in einem Bereich liegt; beide Grenzen gehören dazu.<br>"
                    "Beispiel: <code>WHERE Preis BETWEEN 10 AND 20</code>"},
        {"LIKE", "<b>LIKE</b><br>Vergleicht Text mit einem Muster: % steht für beliebig viele Zeichen, "
                 "_ für genau eines.<br>Beispiel: <code>WHERE Name LIKE 'M%'</code>"},
        {"UPDATE", "<b>UPDATE</b><br>Ändert Werte in vorhandenen Zeilen einer Tabelle.<br>"
                   "Beispiel: <code>UPDATE Produkte SET Preis = 9.99 WHERE id = 3</code>"},
        {"SET", "<b>SET</b><br>Legt in einem UPDATE fest, welche Spalten welche neuen Werte erhalten."},
        {"DELETE", "<b>DELETE</b><br>Löscht Zeilen aus einer Tabelle.<br>"
                   "Vorsicht: Ohne WHERE werden alle Zeilen gelöscht!"},
        {"INSERT", "<b>INSERT INTO</b><br>Fügt neue Zeilen in eine Tabelle ein."},
        {"INTO", "<b>INTO</b><br>Nennt bei INSERT die Tabelle, in die eingefügt wird."},
        {"VALUES", "<b>VALUES</b><br>Gibt bei INSERT die Werte der neuen Zeile oder Zeilen an."},
        {"CREATE", "<b>CREATE TABLE / CREATE VIEW</b><br>Legt ein neues Datenbankobjekt an, "
                   "zum Beispiel eine Tabelle oder eine Ansicht."},
        {"TABLE", "<b>TABLE</b><br>Bezeichnet eine Tabelle, etwa in CREATE TABLE, ALTER TABLE oder DROP TABLE."},
        {"VIEW", "<b>VIEW</b><br>Eine Ansicht: eine gespeicherte SELECT-Abfrage, die sich wie eine Tabelle "
                 "lesen lässt."},
        {"DROP", "<b>DROP</b><br>Löscht ein Datenbankobjekt wie eine Tabelle oder Ansicht samt Inhalt.<br>"
                 "Vorsicht: Das lässt sich nicht rückgängig machen!"},
        {"ALTER", "<b>ALTER TABLE</b><br>Ändert eine bestehende Tabelle, zum Beispiel um eine Spalte "
                  "hinzuzufügen oder umzubenennen."},
        {"UNION", "<b>UNION</b><br>Hängt die Ergebnisse zweier Abfragen aneinander und entfernt doppelte "
                  "Zeilen.<br>UNION ALL behält doppelte Zeilen."},
        {"WITH", "<b>WITH (CTE)</b><br>Definiert eine benannte Hilfsabfrage (Common Table Expression),<br>"
                 "die die folgende Abfrage wie eine Tabelle nutzen kann."},
        {"OVER", "<b>OVER (...)</b><br>Macht eine Funktion zur Fensterfunktion: Sie rechnet über ein Fenster "
                 "von Zeilen,<br>ohne die Zeilen zusammenzufassen."},
        {"PARTITION", "<b>PARTITION BY</b><br>Teilt die Zeilen einer Fensterfunktion in Gruppen, "
                      "die getrennt berechnet werden."},
        {"ROW_NUMBER", "<b>ROW_NUMBER()</b><br>Nummeriert die Zeilen innerhalb jedes Fensters. Mit "
                       "<code>PARTITION BY</code> beginnt die Nummerierung je Gruppe wieder bei 1; "
                       "<code>ORDER BY</code> im OVER-Block legt die Reihenfolge fest."},
    };
    return tips;
}

// A group of upper-case keywords that all share one explanatory sentence.
struct Category {
    QSet<QString> words;
    QString sentence;
};

// keyword_tip walks these groups in vector order and stops at the first group that contains the
// word. The vector order therefore decides which sentence a word gets if it appears in more than
// one group.
const std::vector<Category>& keyword_categories()
{
    static const std::vector<Category> categories = {
        {{"BEGIN", "COMMIT", "DEFERRED", "EXCLUSIVE", "IMMEDIATE", "RELEASE", "ROLLBACK", "SAVEPOINT", "TRANSACTION"},
         QStringLiteral("Steuert eine Transaktion oder einen Transaktionszustand.")},
        {{"ADD", "ALTER", "COLUMN", "CREATE", "DROP", "INDEX", "RENAME", "TABLE", "TEMP", "TEMPORARY", "TO",
          "TRIGGER", "VIEW", "VIRTUAL", "WITHOUT"},
         QStringLiteral("Gehört zur Definition oder Änderung von Datenbankobjekten.")},
        {{"ALWAYS", "AUTOINCREMENT", "CHECK", "COLLATE", "CONSTRAINT", "DEFAULT", "FOREIGN", "GENERATED", "KEY",
          "PRIMARY", "REFERENCES", "UNIQUE"},
         QStringLiteral("Beschreibt eine Spalten- oder Tabellenregel im Schema.")},
        {{"CROSS", "FULL", "INNER", "JOIN", "LEFT", "NATURAL", "ON", "OUTER", "RIGHT", "USING"},
         QStringLiteral("Gehört zur Verknüpfung mehrerer Tabellen.")},
        {{"CURRENT", "EXCLUDE", "FILTER", "FIRST", "FOLLOWING", "GROUPS", "LAST", "NULLS", "OTHERS", "OVER",
          "PARTITION", "PRECEDING", "RANGE", "ROWS", "TIES", "UNBOUNDED", "WINDOW"},
         QStringLiteral("Gehört zu Fensterfunktionen oder zur Festlegung ihres Zeilenrahmens.")},
        {{"ABORT", "ACTION", "CASCADE", "CONFLICT", "FAIL", "IGNORE", "NOTHING", "REPLACE", "RESTRICT"},
         QStringLiteral("Legt eine Konflikt- oder Fremdschlüsselaktion fest.")},
        {{"ALL", "DISTINCT", "EXCEPT", "FROM", "GROUP", "HAVING", "INTERSECT", "LIMIT", "MATERIALIZED", "OFFSET",
          "ORDER", "RECURSIVE", "RETURNING", "SELECT", "UNION", "VALUES", "WHERE", "WITH"},
         QStringLiteral("Steuert Aufbau, Kombination oder Ausgabe einer Abfrage.")},
        {{"DELETE", "DO", "INSERT", "INTO", "SET", "UPDATE"},
         QStringLiteral("Gehört zu einer Anweisung, die Daten einfügt, ändert oder löscht.")},
        {{"ANALYZE", "ATTACH", "DATABASE", "DETACH", "EXPLAIN", "PLAN", "PRAGMA", "QUERY", "REINDEX", "VACUUM"},
         QStringLiteral("Gehört zu SQLite-Verwaltung, Diagnose oder Abfrageplanung.")},
        {{"AFTER", "BEFORE", "EACH", "FOR", "INSTEAD", "OF", "RAISE"},
         QStringLiteral("Wird vor allem in Triggerdefinitionen verwendet.")},
    };
    return categories;
}

// The sentence for a keyword that is in no category.
const QString GENERIC_KEYWORD_SENTENCE =
    QStringLiteral("Offizielles SQLite-Schlüsselwort. Seine genaue Wirkung hängt vom SQL-Kontext ab.");

// Builds "<b>WORD</b><br>sentence" from the first matching category, or from the generic sentence.
// For example, "SAVEPOINT" is found in the first group and gets the transaction sentence. The
// category sets hold upper-case words, so the caller must pass the keyword in upper case.
QString keyword_tip(const QString& keyword)
{
    QString sentence = GENERIC_KEYWORD_SENTENCE;
    for (const Category& category : keyword_categories()) {
        if (category.words.contains(keyword)) {
            sentence = category.sentence;
            break;
        }
    }
    return QStringLiteral("<b>%1</b><br>%2").arg(keyword, sentence);
}

// Function families that function_sentence consults in its own fixed order. LIKE and ROW_NUMBER
// also have hand-written tips, and build_tips lets those take precedence.
const QSet<QString> WINDOW_FUNCTIONS = {"CUME_DIST", "DENSE_RANK", "FIRST_VALUE", "LAG", "LAST_VALUE", "LEAD",
                                        "NTH_VALUE", "NTILE", "PERCENT_RANK", "RANK", "ROW_NUMBER"};
const QSet<QString> MATH_FUNCTIONS = {"ABS", "ACOS", "ACOSH", "ASIN", "ASINH", "ATAN", "ATAN2", "ATANH",
                                      "CEIL", "CEILING", "COS", "COSH", "DEGREES", "EXP", "FLOOR", "LN",
                                      "LOG", "LOG10", "LOG2", "MOD", "PI", "POW", "POWER", "RADIANS",
                                      "ROUND", "SIGN", "SIN", "SINH", "SQRT", "TAN", "TANH", "TRUNC"};
const QSet<QString> DATE_FUNCTIONS = {"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "DATE", "DATETIME",
                                      "JULIANDAY", "STRFTIME", "TIME", "TIMEDIFF", "UNIXEPOCH"};
const QSet<QString> AGGREGATE_FUNCTIONS = {"AVG", "COUNT", "GROUP_CONCAT", "MAX", "MIN", "STRING_AGG", "SUM", "TOTAL"};
const QSet<QString> TEXT_FUNCTIONS = {"CHAR", "CONCAT", "CONCAT_WS", "FORMAT", "GLOB", "INSTR", "LENGTH", "LIKE",
                                      "LOWER", "LTRIM", "OCTET_LENGTH", "PRINTF", "QUOTE", "REPLACE", "RTRIM",
                                      "SUBSTR", "SUBSTRING", "TRIM", "UNICODE", "UNISTR", "UNISTR_QUOTE", "UPPER"};

// Picks a sentence for an upper-case function name. The checks run in order and the first one that
// matches wins: window set, "JSON" prefix, math, date, aggregate, text, conditional, "SQLITE_"
// prefix, change counters, planner hints, LOAD_EXTENSION. For example, "JSON_EXTRACT" matches by
// its prefix without being listed anywhere. Any name that matches nothing falls through to the
// general built-in-function sentence.
QString function_sentence(const QString& name)
{
    if (WINDOW_FUNCTIONS.contains(name)) return QStringLiteral("Eingebaute SQLite-Fensterfunktion; Verwendung mit OVER (...).");
    if (name.startsWith(QLatin1String("JSON")))
        return QStringLiteral("Eingebaute SQLite-Funktion zum Lesen oder Bearbeiten von JSON/JSONB.");
    if (MATH_FUNCTIONS.contains(name)) return QStringLiteral("Eingebaute mathematische SQLite-Funktion.");
    if (DATE_FUNCTIONS.contains(name)) return QStringLiteral("Eingebaute SQLite-Funktion für Datum und Uhrzeit.");
    if (AGGREGATE_FUNCTIONS.contains(name))
        return QStringLiteral("Eingebaute Aggregatfunktion; verarbeitet Werte mehrerer Zeilen.");
    if (TEXT_FUNCTIONS.contains(name))
        return QStringLiteral("Eingebaute SQLite-Funktion für Textwerte oder Textdarstellung.");
    static const QSet<QString> conditional = {"IF", "IIF", "IFNULL", "NULLIF", "COALESCE"};
    if (conditional.contains(name))
        return QStringLiteral("Eingebaute SQLite-Funktion für Bedingungen oder NULL-Ersatzwerte.");
    if (name.startsWith(QLatin1String("SQLITE_")))
        return QStringLiteral("Eingebaute SQLite-Diagnosefunktion für Laufzeit- oder Buildinformationen.");
    static const QSet<QString> changes = {"CHANGES", "TOTAL_CHANGES", "LAST_INSERT_ROWID"};
    if (changes.contains(name)) return QStringLiteral("Liefert Informationen über Änderungen der aktuellen Verbindung.");
    static const QSet<QString> planner = {"LIKELY", "UNLIKELY", "LIKELIHOOD"};
    if (planner.contains(name)) return QStringLiteral("Gibt dem SQLite-Abfrageplaner einen Wahrscheinlichkeitshinweis.");
    if (name == QLatin1String("LOAD_EXTENSION"))
        return QStringLiteral("Lädt eine SQLite-Erweiterung; diese Funktion ist aus Sicherheitsgründen meist deaktiviert.");
    return QStringLiteral("Eingebaute Funktion der von Kalvento verwendeten SQLite-Laufzeit.");
}

// Insertion order sets precedence. The hand-written tips go in unconditionally, and the later
// loops add a word only if it is still absent. So "SUM" keeps its hand-written text even if
// SQLITE_FUNCTIONS lists it. A word listed as both keyword and function gets the keyword tip,
// because keywords are added first. Function tips add "()" to the bold title.
QHash<QString, QString> build_tips()
{
    QHash<QString, QString> tips;
    for (const auto& [word, tip] : hand_written_tips()) tips.insert(QString::fromLatin1(word), QString::fromUtf8(tip));
    for (const QString& keyword : SQLITE_KEYWORDS())
        if (!tips.contains(keyword)) tips.insert(keyword, keyword_tip(keyword));
    for (const QString& name : SQLITE_FUNCTIONS())
        if (!tips.contains(name)) tips.insert(name, QStringLiteral("<b>%1()</b><br>%2").arg(name, function_sentence(name)));
    return tips;
}

}  // namespace

// The static is initialised once, on the first call, which is thread-safe under C++11. Every
// caller then shares the same read-only table.
const QHash<QString, QString>& sql_detail::SQL_KEYWORD_TIPS()
{
    static const QHash<QString, QString> tips = build_tips();
    return tips;
}

// The word is upper-cased before the lookup. A word with no entry, including an empty word, yields
// an empty QString.
QString sql_keyword_tip(const QString& word)
{
    return sql_detail::SQL_KEYWORD_TIPS().value(word.toUpper());
}

// Mouse tracking on both the widget and its viewport makes move events arrive without a pressed
// button. The hover tooltip depends on this.
SqlKeywordTooltipMixin::SqlKeywordTooltipMixin(QWidget* parent) : QPlainTextEdit(parent)
{
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
}

// cursorForPosition expects viewport coordinates. Qt's word selection decides where the word
// begins and ends, so pointing into "select" in "select *" gives "SELECT" and its hand-written
// tip. An empty word skips the lookup and returns an empty tip.
std::pair<QString, QString> SqlKeywordTooltipMixin::sql_tooltip_at(const QPoint& position) const
{
    QTextCursor cursor = cursorForPosition(position);
    cursor.select(QTextCursor::WordUnderCursor);
    const QString word = cursor.selectedText().toUpper();
    return {word, word.isEmpty() ? QString() : sql_detail::SQL_KEYWORD_TIPS().value(word)};
}

// The base handler runs first so that selection dragging keeps working. Comparing against the last
// word means the tooltip is updated once per word change rather than on every pixel of movement.
// Moving from a word onto white space changes the word to empty, which hides the tip.
void SqlKeywordTooltipMixin::mouseMoveEvent(QMouseEvent* event)
{
    QPlainTextEdit::mouseMoveEvent(event);
    const auto [word, tip] = sql_tooltip_at(event->position().toPoint());
    if (word == _last_tooltip_word) return;
    _last_tooltip_word = word;
    // The tip is anchored at the global pointer position and tied to this editor.
    if (!tip.isEmpty())
        QToolTip::showText(event->globalPosition().toPoint(), tip, this);
    else
        QToolTip::hideText();
}

// Clearing the remembered word means that coming back over the same word shows its tip again
// instead of being skipped as unchanged.
void SqlKeywordTooltipMixin::leaveEvent(QEvent* event)
{
    QPlainTextEdit::leaveEvent(event);
    QToolTip::hideText();
    _last_tooltip_word.clear();
}
