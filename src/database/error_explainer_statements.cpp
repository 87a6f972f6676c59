/*
 * Builds the German help texts for statements SQLite refuses: duplicate or unknown names, syntax
 * and token errors, changes to views or system tables, stray transaction commands, blocked
 * statements, several statements at once and mismatched parameters. Each function receives the
 * regex match of the SQLite message and a Context. It reads names from the match's captures, or
 * chooses between a capture and a context field through pick and pick_table, and returns an
 * ErrorExplanation of a short title and a long text joined by join_lines. The Context's kind
 * steers the advice: for StatementKind::Structure, which the program wrote itself, the hints about
 * spelling, reserved words, tokens and saved queries are left out. view_name turns the names of
 * internal views back into saved queries before they are shown.
 */
#include "database/error_explainer_detail.h"

// Explanations of statements SQLite refuses: unknown names, syntax, views, parameters,
// objects of the program and of SQLite itself.

namespace explain_detail {

namespace {

// A saved query's internal view "__view_Q" is shown as the query Q.
struct ViewName {
    // The name as it is shown: the rest after the prefix for a saved query, otherwise the trimmed
    // raw name.
    QString name;
    // True only when the prefix was found and removed. It switches the wording and the title from
    // a view ("Ansicht") to a saved query ("Abfrage").
    bool saved_query = false;
};

// Trims first, so surrounding blanks do not hide the prefix, and compares the prefix without
// regard to case. A name that is the prefix alone is kept whole and not marked as a saved query,
// so the shown name is never empty.
ViewName view_name(const QString& raw)
{
    const QString name = raw.trimmed();
    if (name.startsWith(INTERNAL_VIEW_PREFIX, Qt::CaseInsensitive) && name.size() > INTERNAL_VIEW_PREFIX.size())
        return {name.mid(INTERNAL_VIEW_PREFIX.size()), true};
    return {name, false};
}

// SQLite quotes the token, which runs to the end of the text for an open quote: shown are
// its first line and at most TOKEN_SHOWN code points.
constexpr int TOKEN_SHOWN = 30;

}  // namespace

// pick chooses the name from capture 1 or from ctx.column. That one name fills the first line, the
// title and the quoted form from guillemets. The last line comes from matched_original(m), which
// is built from the match rather than from the context.
ErrorExplanation _duplicate_column(const QRegularExpressionMatch& m, const Context& ctx)
{
    const QString column = pick(m, 1, ctx.column);
    const QStringList lines = {
        QStringLiteral("Der Spaltenname ") + guillemets(column) + QStringLiteral(" kommt in der Tabelle mehr als einmal vor."),
        QString(),
        QStringLiteral("Was bedeutet das?"),
        QStringLiteral("  Jede Spalte einer Tabelle braucht einen eigenen Namen. SQLite unterscheidet dabei"),
        QStringLiteral("  nicht zwischen Groß- und Kleinschreibung: Name und NAME sind derselbe Name."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  1. Gib einer der beiden Spalten einen anderen Namen."),
        QStringLiteral("  2. Sieh in der Entwurfsansicht nach, welche Spalten die Tabelle schon hat."),
        QString(),
        matched_original(m),
    };
    return {QStringLiteral("Doppelter Spaltenname: ") + column + QStringLiteral(" (Original: duplicate column name)"),
            join_lines(lines)};
}

// "table t already exists" (also view, index, trigger): CREATE of a name that is taken.
ErrorExplanation _already_exists(const QRegularExpressionMatch& m, const Context&)
{
    // Capture 1 is the object kind, lowercased so that "INDEX" and "index" compare alike. Capture
    // 2 is the name as SQLite wrote it.
    const QString kind = m.captured(1).toLower();
    const QString name = m.captured(2);
    // Any kind other than index or trigger, such as table or view, gets the shared wording because
    // tables and views draw on one set of names. For example, "view v already exists" reads "Eine
    // Tabelle oder Ansicht mit dem Namen" followed by v.
    QString object = QStringLiteral("Eine Tabelle oder Ansicht");
    if (kind == QLatin1String("index")) object = QStringLiteral("Ein Index");
    else if (kind == QLatin1String("trigger")) object = QStringLiteral("Ein Trigger");
    const QStringList lines = {
        object + QStringLiteral(" mit dem Namen ") + guillemets(name) + QStringLiteral(" gibt es in dieser Datenbank schon."),
        QString(),
        QStringLiteral("Was bedeutet das?"),
        QStringLiteral("  Tabellen und Ansichten teilen sich ihre Namen, Indizes und Trigger ebenso; SQLite"),
        QStringLiteral("  unterscheidet dabei nicht zwischen Groß- und Kleinschreibung."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  1. Wähle einen anderen Namen."),
        QStringLiteral("  2. Schreibe CREATE ... IF NOT EXISTS, wenn das Vorhandene bleiben soll."),
        QStringLiteral("  3. Lösche das Vorhandene zuerst (DROP), wenn es ersetzt werden soll."),
        QString(),
        matched_original(m),
    };
    return {QStringLiteral("Name bereits vergeben: ") + name + QStringLiteral(" (Original: already exists)"), join_lines(lines)};
}

// COMMIT, END or ROLLBACK without an open transaction.
ErrorExplanation _no_transaction(const QRegularExpressionMatch& m, const Context&)
{
    // Only a capture equal to "rollback", in any case, selects the ROLLBACK sentence. COMMIT, END
    // or any other capture gets the COMMIT sentence.
    const bool rollback = m.captured(1).compare(QLatin1String("rollback"), Qt::CaseInsensitive) == 0;
    const QStringList lines = {
        rollback ? QStringLiteral("ROLLBACK nimmt die Änderungen einer offenen Transaktion zurück; es ist aber keine offen.")
                 : QStringLiteral("COMMIT speichert die Änderungen einer offenen Transaktion; es ist aber keine offen."),
        QString(),
        QStringLiteral("Was bedeutet das?"),
        QStringLiteral("  Eine Transaktion beginnt mit BEGIN. Ohne BEGIN wird jede Anweisung sofort für sich"),
        QStringLiteral("  gespeichert; danach gibt es nichts mehr zu speichern oder zurückzunehmen."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  Beginne die Transaktion mit BEGIN, bevor du Daten änderst, oder lass COMMIT und"),
        QStringLiteral("  ROLLBACK weg."),
        QString(),
        matched_original(m),
    };
    return {QStringLiteral("Keine Transaktion offen (Original: no transaction is active)"), join_lines(lines)};
}

ErrorExplanation _no_such_table(const QRegularExpressionMatch& m, const Context& ctx)
{
    // pick_table takes the table name from capture 1 or from the context; the same name is used in
    // the text, in step 1 and in the title.
    const QString table = pick_table(m, 1, ctx);
    // A context text that mentions "schema" or "foreign key", in any case, is treated as a table
    // that is missing while a relation to it is being defined. This switches step 3 to creating
    // the table first and suppresses step 4.
    const bool before_relation = ctx.text.contains(QStringLiteral("schema"), Qt::CaseInsensitive)
        || ctx.text.contains(QStringLiteral("foreign key"), Qt::CaseInsensitive);
    // The list is not const because step 4, about reading a saved query by its name, is appended
    // for statements that neither define a relation nor change the structure.
    QStringList lines = {
        QStringLiteral("Die Tabelle ") + dq(table) + QStringLiteral(" existiert in dieser Datenbank nicht."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  1. Prüfe Schreibweise von ") + dq(table) + QStringLiteral(" (Gross-/Kleinschreibung)."),
        QStringLiteral("  2. Sieh in der Seitenleiste nach, welche Tabellen vorhanden sind."),
        before_relation ? QStringLiteral("  3. Lege zuerst die Tabelle ") + dq(table)
                + QStringLiteral(" an, bevor du eine Fremdschlüssel-Beziehung darauf definierst.")
                        : QStringLiteral("  3. Erstelle die Tabelle zuerst (SQL-Editor oder Entwurfsansicht)."),
    };
    // The learner may have meant a saved query.
    if (!before_relation && ctx.kind != StatementKind::Structure)
        lines << QStringLiteral("  4. Eine gespeicherte Abfrage liest du wie eine Tabelle über ihren")
              << QStringLiteral("     Namen: FROM Abfrage. Ein Name mit Leer- oder Sonderzeichen steht")
              << QStringLiteral("     in doppelten Anführungszeichen: FROM \"Meine Abfrage\". Das geht")
              << QStringLiteral("     nur mit gespeicherten SELECT-Abfragen ohne Parameter.");
    return {QStringLiteral("Tabelle nicht gefunden: ") + table + QStringLiteral(" (Original: no such table)"), join_lines(lines)};
}

ErrorExplanation _no_such_column(const QRegularExpressionMatch& m, const Context& ctx)
{
    // Not const, because the hint that SQLite may append to the name is cut off below.
    QString column = pick(m, 1, ctx.column);
    // Newer SQLite versions add a hint after a double-quoted name.
    const QString hint = QStringLiteral(" - should this be a string literal in single-quotes?");
    // The hint is removed only when something precedes it, so the column never becomes empty. For
    // example, "Preis - should this be a string literal in single-quotes?" becomes "Preis".
    if (column.endsWith(hint) && column.size() > hint.size())
        column.chop(hint.size());
    // A change of the table that a view or trigger still reads: the name is not misspelt.
    if (ctx.kind == StatementKind::Structure
        && (ctx.text.contains(QStringLiteral("Ansicht")) || ctx.text.contains(QStringLiteral("Trigger")))) {
        // This branch returns early with its own title and without an original line. Its checks
        // for "Ansicht" and "Trigger" in the context text are case-sensitive.
        const QStringList lines = {
            QStringLiteral("Eine Ansicht oder ein Trigger liest die Spalte ") + guillemets(column)
                + QStringLiteral(", die es nach der Änderung nicht mehr gibt."),
            QString(),
            QStringLiteral("Mögliche Lösung:"),
            QStringLiteral("  1. Ändere die Ansicht oder den Trigger so, dass sie die Spalte nicht mehr lesen, oder lösche sie."),
            QStringLiteral("  2. Ändere danach die Tabelle."),
        };
        return {QStringLiteral("Spalte wird noch gelesen: ") + column + QStringLiteral(" (Original: no such column)"),
                join_lines(lines)};
    }
    // The ordinary case: a spelling check and a pointer to the design view, possibly extended
    // below.
    QStringList lines = {
        QStringLiteral("Die Spalte ") + guillemets(column) + QStringLiteral(" existiert in dieser Tabelle nicht."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  1. Prüfe die Schreibweise von ") + guillemets(column) + QStringLiteral("."),
        QStringLiteral("  2. Sieh in der Entwurfsansicht nach, welche Spalten vorhanden sind."),
    };
    // _reserved_word_hint receives the list and the column and may add lines to it; it is skipped
    // for structure changes the program wrote.
    if (ctx.kind != StatementKind::Structure)
        _reserved_word_hint(lines, column);
    return {QStringLiteral("Spalte nicht gefunden: ") + column + QStringLiteral(" (Original: no such column)"), join_lines(lines)};
}

ErrorExplanation _drop_column_reader(const QRegularExpressionMatch& m, const Context& ctx)
{
    // Capture 1 names the reader's kind. Only "view", in any case, counts as a view; anything else
    // is treated as a trigger.
    const bool view = m.captured(1).compare(QLatin1String("view"), Qt::CaseInsensitive) == 0;
    // Capture 2 is wrapped in German low-high quotes directly rather than through guillemets, so
    // the reader's name is marked differently from the column's.
    const QString name = QStringLiteral("„") + m.captured(2) + QStringLiteral("“");
    // subject and reader give the nominative and accusative forms that the two sentences need, for
    // example "Der Trigger" and "den Trigger". The pronouns in step 1 switch between sie and er or
    // ihn in the same way.
    const QString subject = (view ? QStringLiteral("Die Ansicht ") : QStringLiteral("Der Trigger ")) + name;
    const QString reader = (view ? QStringLiteral("die Ansicht ") : QStringLiteral("den Trigger ")) + name;
    // Only the part after the last dot is kept: "t.Preis" gives "Preis", "main.t.Preis" also gives
    // "Preis", and a name without a dot stays whole.
    const QString column = m.captured(3).section(u'.', -1);
    const QStringList lines = {
        subject + QStringLiteral(" liest die Spalte ") + guillemets(column)
            + QStringLiteral(", die entfernt werden soll. Deshalb bleibt sie stehen."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  1. Ändere ") + reader + QStringLiteral(" so, dass ") + (view ? QStringLiteral("sie") : QStringLiteral("er"))
            + QStringLiteral(" die Spalte nicht mehr liest, oder lösche ") + (view ? QStringLiteral("sie.") : QStringLiteral("ihn.")),
        QStringLiteral("  2. Entferne danach die Spalte."),
        QString(),
        original_line(ctx),
    };
    // The title rebuilds the English message from captures 1 and 2 in SQLite's phrasing, for
    // example "error in view v after drop column".
    return {QStringLiteral("Spalte wird noch gelesen: ") + column + QStringLiteral(" (Original: error in ") + m.captured(1)
                + QLatin1Char(' ') + m.captured(2) + QStringLiteral(" after drop column)"),
            join_lines(lines)};
}

ErrorExplanation _syntax_error(const QRegularExpressionMatch& m, const Context& ctx)
{
    // Capture 1 is the token SQLite quoted, trimmed. When it is empty, both the first line and the
    // title fall back to a general wording without a position.
    const QString token = m.captured(1).trimmed();
    const QString first = token.isEmpty() ? QStringLiteral("Die SQL-Anweisung ist syntaktisch nicht korrekt.")
                                          : QStringLiteral("SQLite hat an der Stelle ") + guillemets(token)
                                                + QStringLiteral(" einen Syntaxfehler gefunden.");
    // Returns early with one hint about DEFAULT and CHECK values and without the list of common
    // causes, which concern text the learner typed.
    if (ctx.kind == StatementKind::Structure) {
        // The program wrote the statement; what it carries of the learner's are expressions.
        const QStringList lines = {
            first, QString(), QStringLiteral("Mögliche Lösung:"),
            QStringLiteral("  1. Prüfe die Standardwerte (DEFAULT) und Bedingungen (CHECK) der Felder"),
            QStringLiteral("     in der Entwurfsansicht.")};
        return {token.isEmpty() ? QStringLiteral("SQL-Syntaxfehler") : QStringLiteral("SQL-Syntaxfehler bei: ") + token,
                join_lines(lines)};
    }
    // The list of causes is fixed; only the tip and the reserved-word hint below depend on the
    // token.
    QStringList lines = {first,
                         QString(),
                         QStringLiteral("Häufige Ursachen:"),
                         QStringLiteral("  * Fehlende oder überschuessige Klammern ( )"),
                         QStringLiteral("  * Komma am Ende einer Liste (z. B. direkt vor FROM)"),
                         QStringLiteral("  * Vergessene Anführungszeichen um Textwerte ('Text')"),
                         QStringLiteral("  * Reserviertes Schlüsselwort als Tabellenname (z. B. Order)"),
                         QStringLiteral("    → in doppelte Anführungszeichen setzen: \"Order\""),
                         QStringLiteral("  * Unvollständige Anweisung (z. B. WHERE ohne Bedingung)")};
    // Only a non-empty token gets the tip to look just before it, followed by the call to
    // _reserved_word_hint, which may extend the list further.
    if (!token.isEmpty() && ctx.kind != StatementKind::Structure) {
        lines << QString()
              << QStringLiteral("Tipp: Schaue dir die Stelle kurz vor ") + guillemets(token) + QStringLiteral(" genau an.");
        _reserved_word_hint(lines, token);
    }
    return {token.isEmpty() ? QStringLiteral("SQL-Syntaxfehler") : QStringLiteral("SQL-Syntaxfehler bei: ") + token,
            join_lines(lines)};
}

// Neither the match nor the context is read, so the text names no position and carries no original
// line.
ErrorExplanation _incomplete_input(const QRegularExpressionMatch&, const Context&)
{
    const QStringList lines = {
        QStringLiteral("Die SQL-Anweisung ist nicht vollständig."),
        QString(),
        QStringLiteral("Häufige Ursachen:"),
        QStringLiteral("  * Fehlende schließende Klammer )"),
        QStringLiteral("  * Zeichenkette nicht geschlossen (öffnendes ' ohne schließendes ')"),
        QStringLiteral("  * Anweisung endet nach einem Schlüsselwort wie WHERE, FROM oder SET"),
    };
    return {QStringLiteral("Unvollständige SQL-Anweisung"), join_lines(lines)};
}

// Capture 1 is the function name. It is shown with "()" appended in both texts so that it reads as
// a call.
ErrorExplanation _no_such_function(const QRegularExpressionMatch& m, const Context&)
{
    const QString name = m.captured(1);
    const QStringList lines = {
        QStringLiteral("Die Funktion ") + guillemets(name + QStringLiteral("()"))
            + QStringLiteral(" ist in SQLite nicht verfügbar."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  1. Prüfe die Schreibweise von ") + guillemets(name + QStringLiteral("()")) + QStringLiteral("."),
        QStringLiteral("  2. Verfuegbare SQLite-Funktionen: COUNT, SUM, AVG, MAX, MIN,"),
        QStringLiteral("     LENGTH, SUBSTR, UPPER, LOWER, ROUND, DATE, STRFTIME, ..."),
    };
    return {QStringLiteral("Funktion unbekannt: ") + name + QStringLiteral("() (Original: no such function)"), join_lines(lines)};
}

ErrorExplanation _view_not_modifiable(const QRegularExpressionMatch& m, const Context& ctx)
{
    // The name comes from capture 1 or ctx.table through pick, then passes through view_name, so
    // the internal view of a saved query is named as that query.
    const ViewName view = view_name(pick(m, 1, ctx.table));
    // dq quotes the shown name for the long text, while the title uses view.name unquoted.
    const QString name = dq(view.name);
    const QStringList lines = {
        view.saved_query ? QStringLiteral("Die gespeicherte Abfrage ") + name
                + QStringLiteral(" ist eine Ansicht (View): Sie speichert keine eigenen Datensätze, sondern zeigt "
                                 "das Ergebnis ihrer SELECT-Abfrage.")
                         : name
                + QStringLiteral(" ist eine Ansicht (View): Sie speichert keine eigenen Datensätze, sondern zeigt "
                                 "das Ergebnis einer SELECT-Abfrage."),
        QString(),
        QStringLiteral("Was bedeutet das?"),
        QStringLiteral("  INSERT, UPDATE und DELETE ändern nur Tabellen. Die Zeilen einer Ansicht werden bei"),
        QStringLiteral("  jedem Lesen neu aus den Tabellen berechnet, aus denen sie liest."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  1. Ändere die Datensätze direkt in der Tabelle, aus der ") + name + QStringLiteral(" liest."),
        QStringLiteral("  2. Wähle als Ziel von INSERT, UPDATE oder DELETE eine Tabelle."),
        QString(),
        original_line(ctx),
    };
    // The title's first word follows saved_query, so a saved query is never called a view in the
    // short text.
    return {(view.saved_query ? QStringLiteral("Abfrage nicht änderbar: ") : QStringLiteral("Ansicht nicht änderbar: "))
                + view.name + QStringLiteral(" (Original: cannot modify view)"),
            join_lines(lines)};
}

ErrorExplanation _circular_view(const QRegularExpressionMatch& m, const Context& ctx)
{
    // The name is handled the same way as in _view_not_modifiable. The steps trace FROM and JOIN
    // because the loop can run through other views or saved queries before it returns to this one.
    const ViewName view = view_name(pick(m, 1, ctx.table));
    const QString name = dq(view.name);
    const QStringList lines = {
        (view.saved_query ? QStringLiteral("Die gespeicherte Abfrage ") + name : QStringLiteral("Die Ansicht ") + name)
            + QStringLiteral(" liest – direkt oder über andere Ansichten oder gespeicherte Abfragen – aus sich selbst."),
        QString(),
        QStringLiteral("Was bedeutet das?"),
        QStringLiteral("  Um die Zeilen von ") + name + QStringLiteral(" zu berechnen, bräuchte SQLite schon ihre"),
        QStringLiteral("  eigenen Zeilen: ein Kreis ohne Ende (Zirkelbezug)."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  1. Sieh nach, aus welchen Ansichten und Abfragen ") + name
            + QStringLiteral(" in FROM und JOIN liest,"),
        QStringLiteral("     und woraus diese wiederum lesen."),
        QStringLiteral("  2. Lies an einer Stelle des Kreises direkt aus einer Tabelle."),
        QString(),
        original_line(ctx),
    };
    return {(view.saved_query ? QStringLiteral("Abfrage liest aus sich selbst: ")
                              : QStringLiteral("Ansicht liest aus sich selbst: "))
                + view.name + QStringLiteral(" (Original: circularly defined)"),
            join_lines(lines)};
}

ErrorExplanation _unrecognized_token(const QRegularExpressionMatch& m, const Context& ctx)
{
    // Capture 1 may run to the end of the statement, as the note at TOKEN_SHOWN says, so only part
    // of it is shown.
    const QString token = m.captured(1);
    // Keeps the text before the first line break; a token without a line break stays whole.
    QString shown = token.section(QLatin1Char('\n'), 0, 0);
    const QString cut = first_code_points(shown, TOKEN_SHOWN);
    // cut is compared with the whole token, not with its first line, so the ellipsis also marks a
    // rest that was dropped after a line break. For example, for "'abc", a line break and "def" (8
    // characters), cut is "'abc", 4 < 8, and shown becomes "'abc…".
    if (cut.size() < token.size())
        shown = cut + QStringLiteral("…");
    QStringList lines = {
        QStringLiteral("SQLite kann ") + guillemets(shown) + QStringLiteral(" keinem Bestandteil der SQL-Sprache zuordnen."),
        QString(),
        QStringLiteral("Häufige Ursachen:"),
        QStringLiteral("  * Ein Text in einfachen Anführungszeichen ist nicht geschlossen ('Text)"),
        QStringLiteral("  * Ein Name in doppelten Anführungszeichen oder eckigen Klammern ist nicht"),
        QStringLiteral("    geschlossen (\"Name oder [Name)"),
        QStringLiteral("  * Auf eine Zahl folgen direkt Buchstaben (z. B. 3abc)"),
        QStringLiteral("  * Ein Zeichen, das in SQL nichts bedeutet (z. B. # oder \\)"),
    };
    // The tip to look at the token is added only for statements that are not structure changes.
    if (ctx.kind != StatementKind::Structure)
        lines << QString() << QStringLiteral("Tipp: Schaue dir die Stelle bei ") + guillemets(shown) + QStringLiteral(" genau an.");
    return {QStringLiteral("Unbekanntes Zeichen: ") + shown + QStringLiteral(" (Original: unrecognized token)"), join_lines(lines)};
}

ErrorExplanation _not_authorized(const QRegularExpressionMatch&, const Context& ctx)
{
    // own_words(ctx) supplies the program's own message, which opens the text when it is not
    // empty. Its wording decides the branch below; an empty result leads to the general branch,
    // with "Was bedeutet das?" as the first line.
    const QString own = own_words(ctx);
    // Both substring checks are case-sensitive. When both phrases occur, the reserved-name branch
    // wins, both here and in the title.
    const bool name = own.contains(QStringLiteral("reserviert"));
    const bool internal = own.contains(QStringLiteral("gehört zu Kalvento"));
    QStringList lines;
    if (!own.isEmpty())
        lines << own << QString();
    lines << QStringLiteral("Was bedeutet das?");
    if (name) {
        lines << QStringLiteral("  Kalvento legt unter diesen Namen seine eigenen Tabellen und Ansichten an;")
              << QStringLiteral("  ein Objekt mit einem solchen Namen verschwände aus allen Listen und könnte")
              << QStringLiteral("  gespeicherte Abfragen stören.") << QString() << QStringLiteral("Mögliche Lösung:")
              << QStringLiteral("  1. Wähle einen Namen, der nicht mit „__vantora_“, „__view_“ oder „sqlite_“ beginnt.");
    } else if (internal) {
        lines << QStringLiteral("  In diesen Tabellen und Ansichten speichert Kalvento deine gespeicherten Abfragen,")
              << QStringLiteral("  Importvorgaben und Anzeigeformate. Mit SQL darfst du sie lesen, ändern könnte")
              << QStringLiteral("  sie aber aus Versehen zerstören.") << QString() << QStringLiteral("Mögliche Lösung:")
              << QStringLiteral("  1. Gespeicherte Abfragen benennst du in der Seitenleiste um oder löschst sie dort.")
              << QStringLiteral("  2. Lies die Tabellen mit SELECT, wenn du wissen willst, was darin steht.");
    } else {
        // The fallback when neither phrase was found, which includes the case where own is empty.
        lines << QStringLiteral("  Kalvento lässt diese Anweisung zum Schutz der Datenbank nicht zu.") << QString()
              << QStringLiteral("Mögliche Lösung:") << QStringLiteral("  1. Prüfe, welche Tabelle oder Ansicht die Anweisung ändert.");
    }
    lines << QString() << original_line(ctx);
    // Chooses the title in the same order as the branches above: reserved name first, then the
    // internal object, then the general refusal.
    const QString short_text = name       ? QStringLiteral("Reservierter Name (Original: not authorized)")
                               : internal ? QStringLiteral("Internes Objekt von Kalvento geschützt (Original: not authorized)")
                                          : QStringLiteral("Anweisung nicht erlaubt (Original: not authorized)");
    return {short_text, join_lines(lines)};
}

ErrorExplanation _system_table(const QRegularExpressionMatch& m, const Context& ctx)
{
    // Capture 1 is the table name as it appeared in SQLite's message; it is used unchanged in the
    // text and the title.
    const QString table = m.captured(1);
    const QStringList lines = {
        QStringLiteral("Die Tabelle ") + guillemets(table) + QStringLiteral(" gehört zu SQLite selbst."),
        QString(),
        QStringLiteral("Was bedeutet das?"),
        QStringLiteral("  In ihr verwaltet SQLite den Aufbau der Datenbank (Tabellen, Ansichten, Indizes)."),
        QStringLiteral("  Sie lässt sich lesen, aber nicht direkt ändern oder löschen."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  1. Ändere den Aufbau mit CREATE, ALTER oder DROP oder in der Entwurfsansicht."),
        QString(),
        original_line(ctx),
    };
    return {QStringLiteral("Systemtabelle geschützt: ") + table + QStringLiteral(" (Original: may not be modified)"), join_lines(lines)};
}

// Of the context, only the original line is used. The three steps cover running a marked
// statement, running the whole text as a script, and a doubled semicolon.
ErrorExplanation _one_statement(const QRegularExpressionMatch&, const Context& ctx)
{
    const QStringList lines = {
        QStringLiteral("Der Text enthält mehr als eine SQL-Anweisung, ausgeführt wird aber nur eine."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  1. Markiere die Anweisung, die du ausführen willst, und führe nur sie aus."),
        QStringLiteral("  2. Führe alle Anweisungen als Skript aus (Strg+Shift+Enter)."),
        QStringLiteral("  3. Prüfe, ob zwei Semikolons hintereinander stehen (;;)."),
        QString(),
        original_line(ctx),
    };
    return {QStringLiteral("Mehrere Anweisungen auf einmal (Original: one statement at a time)"), join_lines(lines)};
}

// The title has no "Original:" part, so the English wording appears only through original_line at
// the end.
ErrorExplanation _parameter_values(const QRegularExpressionMatch&, const Context& ctx)
{
    const QStringList lines = {
        QStringLiteral("Die Parameter der Anweisung (z. B. :name, ?, @wert) und die übergebenen Werte passen nicht zusammen."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  1. Gib für jeden Parameter einen Wert an."),
        QStringLiteral("  2. Prüfe, ob ein Doppelpunkt, @, # oder $ ungewollt einen Parameter einleitet"),
        QStringLiteral("     (z. B. in einer Uhrzeit ohne Anführungszeichen: '10:30')."),
        QString(),
        original_line(ctx),
    };
    return {QStringLiteral("Parameter und Werte passen nicht zusammen"), join_lines(lines)};
}

}  // namespace explain_detail
