/*
 * Turns SQLite constraint and type failures into German ErrorExplanation values for learners:
 * foreign keys, UNIQUE, NOT NULL, CHECK, datatype mismatch and STRICT type errors. Each builder
 * takes the regex match of SQLite's message and the Context that explain_db_error filled in. Names
 * are taken from the match's groups first and from the context's table and column otherwise. Each
 * builder writes a short one-line text with the English original in parentheses and a detail made
 * of the rule, its meaning and numbered fixes. The lines are joined by join_lines. The foreign-key
 * builders are chosen by the StatementKind in the context, because SQLite gives the same message
 * for every statement kind.
 */
#include "database/error_explainer_detail.h"

// Explanations of broken rules: foreign keys, UNIQUE, NOT NULL, CHECK and column types.

namespace explain_detail {

namespace {

// The kind of value SQLite names in "cannot store KIND value", in German.
struct ValueKind {
    // Stands alone in the short text, e.g. "Datentypfehler in t.x: Text in INTEGER-Spalte".
    QString noun;     // for the short text
    // Ends the sentence "der Wert ist aber …", so it carries its article.
    QString phrase;   // "der Wert ist aber …"
};

// Compares after toUpper, so "text" and "TEXT" give the same German words. INT and INTEGER share
// one entry. Any other kind is kept as written. For example, "NUMERIC" gives the noun "NUMERIC"
// and the phrase "vom Typ NUMERIC".
ValueKind value_kind(const QString& kind)
{
    const QString upper = kind.toUpper();
    if (upper == QLatin1String("TEXT"))
        return {QStringLiteral("Text"), QStringLiteral("ein Text")};
    if (upper == QLatin1String("INT") || upper == QLatin1String("INTEGER"))
        return {QStringLiteral("ganze Zahl"), QStringLiteral("eine ganze Zahl")};
    if (upper == QLatin1String("REAL"))
        return {QStringLiteral("Kommazahl"), QStringLiteral("eine Kommazahl")};
    if (upper == QLatin1String("BLOB"))
        return {QStringLiteral("Binärdaten"), QStringLiteral("ein BLOB (Binärdaten)")};
    return {kind, QStringLiteral("vom Typ ") + kind};
}

}  // namespace

ErrorExplanation _foreign_key_mismatch(const QRegularExpressionMatch& m, const Context& ctx)
{
    // The two quoted names after the words: SQLite writes
    // foreign key mismatch - "child" referencing "parent".
    static thread_local const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    QStringList names;
    // Starts searching at the end of the whole match, so quotes inside the matched words are not
    // taken as names. Only the first two quoted names after it are collected: child, then parent.
    auto it = quoted.globalMatch(ctx.message, m.capturedEnd(0));
    while (it.hasNext() && names.size() < 2)
        names << it.next().captured(1);
    // A message with fewer than two quoted names still gives a complete explanation, with "?"
    // standing in for each missing name.
    const QString child = names.size() > 0 ? names[0] : QStringLiteral("?");
    const QString parent = names.size() > 1 ? names[1] : QStringLiteral("?");
    // The short text holds no line break, so it fits status lines and grid rows. An example is
    // Fremdschlüssel-Strukturfehler: "Bestellungen" -> "Kunden" (Original: foreign key mismatch).
    const QString short_text = QStringLiteral("Fremdschlüssel-Strukturfehler: ") + dq(child) + QStringLiteral(" -> ")
        + dq(parent) + QStringLiteral(" (Original: foreign key mismatch)");
    const QStringList lines = {
        QStringLiteral("Die Fremdschlüssel-Beziehung von ") + dq(child) + QStringLiteral(" auf ") + dq(parent)
            + QStringLiteral(" ist ungültig."),
        QString(),
        QStringLiteral("Was bedeutet das?"),
        QStringLiteral("  SQLite erlaubt Fremdschlüssel nur auf Spalten, die in der referenzierten"),
        QStringLiteral("  Tabelle ") + dq(parent) + QStringLiteral(" PRIMARY KEY oder UNIQUE sind."),
        QString(),
        QStringLiteral("Wahrscheinliche Ursache:"),
        QStringLiteral("  Die Zielspalte in ") + dq(parent) + QStringLiteral(" ist weder PRIMARY KEY noch UNIQUE."),
        QString(),
        QStringLiteral("Lösung:"),
        QStringLiteral("  1. Öffne die Entwurfsansicht von ") + dq(parent) + QStringLiteral("."),
        QStringLiteral("  2. Mache die referenzierte Spalte zum PRIMARY KEY oder setze UNIQUE."),
        QStringLiteral("  3. Speichere zuerst ") + dq(parent) + QStringLiteral(", danach ") + dq(child)
            + QStringLiteral(" erneut."),
    };
    // Brace initialisation leaves known at its default of true; this builder found a fitting
    // explanation.
    return {short_text, join_lines(lines)};
}

// A row that other rows still point at was deleted.
ErrorExplanation _foreign_key_referenced(const Context& ctx)
{
    // Chosen only for StatementKind::Delete. The failure then means the row is still referenced,
    // not that a parent value is missing.
    QStringList lines = {QStringLiteral("Der Datensatz, den du löschen willst, wird noch von Datensätzen einer "
                                        "anderen Tabelle (Kindtabelle) referenziert.")};
    // The value line comes before the table line, directly under the opening sentence.
    add_value_line(lines, ctx);
    add_table_line(lines, ctx);
    lines << QString() << QStringLiteral("Was bedeutet das?")
          << QStringLiteral("  Ein Fremdschlüssel stellt sicher, dass jeder Verweis auf eine vorhandene Zeile")
          << QStringLiteral("  zeigt. Würde diese Zeile gelöscht, zeigten die Verweise der anderen Tabelle")
          << QStringLiteral("  ins Leere.") << QString() << QStringLiteral("Mögliche Lösung:")
          << QStringLiteral("  1. Lösche oder ändere zuerst die Datensätze, die auf diese Zeile verweisen.")
          << QStringLiteral("  2. Oder lege in der Entwurfsansicht der anderen Tabelle für die Beziehung")
          << QStringLiteral("     ON DELETE CASCADE (mitlöschen) oder SET NULL (Verweis leeren) fest.");
    return {QStringLiteral("Fremdschlüssel-Fehler: Datensatz wird noch verwendet (Original: FOREIGN KEY constraint failed)"),
            join_lines(lines)};
}

// A changed value: either a new reference to nothing or a key that others still use.
ErrorExplanation _foreign_key_update(const Context& ctx)
{
    // An UPDATE can fail from either side of the relation, and the message does not say which.
    // Both cases are therefore listed, and both fixes are offered below.
    QStringList lines = {QStringLiteral("Die Änderung verletzt eine Fremdschlüssel-Beziehung:"),
                         QStringLiteral("  * Entweder trägst du einen Wert ein, der in der verknüpften Tabelle "
                                        "(Elterntabelle) nicht existiert,"),
                         QStringLiteral("  * oder du änderst einen Schlüssel, auf den Datensätze einer anderen "
                                        "Tabelle (Kindtabelle) noch verweisen.")};
    add_value_line(lines, ctx);
    add_table_line(lines, ctx);
    lines << QString() << QStringLiteral("Was bedeutet das?")
          << QStringLiteral("  Ein Fremdschlüssel stellt sicher, dass jeder Verweis auf eine vorhandene Zeile")
          << QStringLiteral("  zeigt.") << QString() << QStringLiteral("Mögliche Lösung:")
          << QStringLiteral("  1. Prüfe, ob der neue Wert in der referenzierten Tabelle existiert.")
          << QStringLiteral("  2. Ändere einen Schlüssel erst, wenn keine Datensätze mehr auf den alten Wert")
          << QStringLiteral("     verweisen, oder lege für die Beziehung ON UPDATE CASCADE fest.");
    return {QStringLiteral("Fremdschlüssel-Fehler beim Ändern (Original: FOREIGN KEY constraint failed)"), join_lines(lines)};
}

// A changed table or a new key that rows already in the tables do not meet.
ErrorExplanation _foreign_key_structure(const Context& ctx)
{
    // Chosen for Structure, a table change the program made for the learner. Existing rows break
    // the new or changed relation, so the text speaks of rows rather than of a typed value.
    QStringList lines = {QStringLiteral("Nach der Änderung würden Datensätze auf Datensätze verweisen, die es in der "
                                        "verknüpften Tabelle (Elterntabelle) nicht gibt.")};
    // Only the table line is added here. No value line appears, because no single value was
    // entered.
    add_table_line(lines, ctx);
    lines << QString() << QStringLiteral("Was bedeutet das?")
          << QStringLiteral("  Ein Fremdschlüssel stellt sicher, dass jeder Verweis auf eine vorhandene Zeile")
          << QStringLiteral("  zeigt. Eine neue oder geänderte Beziehung gilt auch für die Datensätze, die schon")
          << QStringLiteral("  in den Tabellen stehen. Die Tabelle bleibt darum, wie sie war.") << QString()
          << QStringLiteral("Mögliche Lösung:")
          << QStringLiteral("  1. Suche die Datensätze, deren Wert in der Elterntabelle fehlt.")
          << QStringLiteral("  2. Lege die fehlenden Datensätze in der Elterntabelle an, oder ändere oder leere")
          << QStringLiteral("     die Verweise.") << QStringLiteral("  3. Führe die Änderung danach erneut aus.");
    return {QStringLiteral("Fremdschlüssel-Fehler: Vorhandene Datensätze passen nicht (Original: FOREIGN KEY constraint failed)"),
            join_lines(lines)};
}

// Checks Structure, then Delete, then Update. Insert and Unknown both fall through to the generic
// text below. The match is not read, because SQLite's foreign-key message names neither table nor
// column.
ErrorExplanation _foreign_key(const QRegularExpressionMatch&, const Context& ctx)
{
    if (ctx.kind == StatementKind::Structure)
        return _foreign_key_structure(ctx);
    if (ctx.kind == StatementKind::Delete)
        return _foreign_key_referenced(ctx);
    if (ctx.kind == StatementKind::Update)
        return _foreign_key_update(ctx);
    // Unknown also ends up here, and that may have been a DELETE. For this reason step 3 below
    // still mentions the ON-DELETE rule.
    QStringList lines = {QStringLiteral(
        "Du versuchst, einen Wert einzutragen, der in der verknüpften Tabelle (Elterntabelle) nicht existiert.")};
    add_value_line(lines, ctx);
    add_table_line(lines, ctx);
    lines << QString() << QStringLiteral("Was bedeutet das?")
          << QStringLiteral("  Ein Fremdschlüssel stellt sicher, dass eine Zeile nur auf eine vorhandene Zeile")
          << QStringLiteral("  einer anderen Tabelle verweist – wie ein Formular, das nur eine gültige")
          << QStringLiteral("  Kundennummer annimmt.") << QString() << QStringLiteral("Mögliche Lösung:")
          << QStringLiteral("  1. Prüfe, ob der Wert in der referenzierten Tabelle existiert.")
          << QStringLiteral("  2. Lege zuerst die Zeile in der Elterntabelle an.")
          << QStringLiteral("  3. Beim Löschen: Prüfe die ON-DELETE-Regel der Beziehung")
          << QStringLiteral("     (CASCADE / RESTRICT / SET NULL).");
    return {QStringLiteral("Fremdschlüssel-Fehler (Original: FOREIGN KEY constraint failed)"), join_lines(lines)};
}

ErrorExplanation _unique(const QRegularExpressionMatch& m, const Context& ctx, bool with_column)
{
    // The table comes from group 1. pick_table receives the whole context, not just a fallback
    // name.
    const QString table = pick_table(m, 1, ctx);
    // with_column tells whether the pattern has a column group at index 2. When it is false, group
    // 2 is never read.
    const QString column = pick(m, with_column ? 2 : 0, ctx.column);
    QStringList lines = {QStringLiteral("In Spalte ") + guillemets(column) + QStringLiteral(" (Tabelle ")
                         + guillemets(table)
                         + QStringLiteral(") darf jeder Wert nur einmal vorkommen. Dieser Wert existiert bereits.")};
    add_value_line(lines, ctx);
    lines << QString() << QStringLiteral("Was bedeutet das?")
          << QStringLiteral("  UNIQUE verhindert doppelte Einträge – zum Beispiel, dass dieselbe")
          << QStringLiteral("  E-Mail-Adresse zweimal gespeichert wird.") << QString()
          << QStringLiteral("Mögliche Lösung:")
          << QStringLiteral("  1. Suche in der Tabelle nach dem Wert, der schon vorhanden ist.")
          << QStringLiteral("  2. Wähle einen anderen Wert.")
          << QStringLiteral("  3. Wenn doppelte Werte erlaubt sein sollen, entferne UNIQUE in den")
          << QStringLiteral("     Feldeigenschaften der Entwurfsansicht.") << QString()
          << QStringLiteral("Hinweis bei Beziehungen:")
          << QStringLiteral("  In einer 1:n-Beziehung gehört UNIQUE auf den Schlüssel der 1-Seite")
          << QStringLiteral("  (z. B. Kunden.KundenID), nicht auf die Fremdschlüsselspalte der n-Seite")
          << QStringLiteral("  (z. B. Bestellungen.KundenID).");
    // The short text uses the plain names without guillemets. For example, table Kunden and column
    // Email give "Eindeutigkeitsfehler in Kunden.Email (Original: UNIQUE constraint failed)".
    return {QStringLiteral("Eindeutigkeitsfehler in ") + table + QLatin1Char('.') + column
                + QStringLiteral(" (Original: UNIQUE constraint failed)"),
            join_lines(lines)};
}

ErrorExplanation _not_null(const QRegularExpressionMatch& m, const Context& ctx, bool with_column)
{
    const QString table = pick_table(m, 1, ctx);
    const QString column = pick(m, with_column ? 2 : 0, ctx.column);
    // No value line is added here, unlike the other constraint builders. The detail is fixed once
    // built, so the list is const.
    const QStringList lines = {
        QStringLiteral("Spalte ") + guillemets(column) + QStringLiteral(" (Tabelle ") + guillemets(table)
            + QStringLiteral(") ist als Pflichtfeld definiert und darf keinen leeren Wert (NULL) enthalten."),
        QString(),
        QStringLiteral("Was bedeutet das?"),
        QStringLiteral("  NULL bedeutet „kein Wert“ – das ist nicht dasselbe wie ein leerer Text oder"),
        QStringLiteral("  die Zahl 0. NOT NULL erzwingt, dass ein echter Wert eingetragen wird."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  1. Gib für die Spalte ") + guillemets(column) + QStringLiteral(" einen Wert ein."),
        QStringLiteral("  2. Lege in der Entwurfsansicht einen Standardwert (DEFAULT) fest."),
        QStringLiteral("  3. Wenn ein leerer Wert erlaubt sein soll, entferne NOT NULL in den"),
        QStringLiteral("     Feldeigenschaften."),
    };
    return {QStringLiteral("Pflichtfeld leer: ") + table + QLatin1Char('.') + column
                + QStringLiteral(" (Original: NOT NULL constraint failed)"),
            join_lines(lines)};
}

ErrorExplanation _check_constraint(const QRegularExpressionMatch& m, const Context& ctx)
{
    // SQLite names the constraint, or for an unnamed one writes its whole expression.
    const QString name = m.captured(1).trimmed();
    QStringList lines = {name.isEmpty() ? QStringLiteral("Eine CHECK-Bedingung wurde nicht erfüllt.")
                                        : QStringLiteral("Die CHECK-Bedingung ") + guillemets(name)
                                              + QStringLiteral(" wurde nicht erfüllt.")};
    add_value_line(lines, ctx);
    lines << QString() << QStringLiteral("Was bedeutet das?")
          << QStringLiteral("  Eine CHECK-Bedingung legt fest, welche Werte in einer Spalte erlaubt sind,")
          << QStringLiteral("  zum Beispiel ALTER >= 0 oder Note BETWEEN 1 AND 6.") << QString()
          << QStringLiteral("Mögliche Lösung:")
          << QStringLiteral("  1. Sieh in der Entwurfsansicht in den Feldeigenschaften nach, welche")
          << QStringLiteral("     Bedingung gilt.") << QStringLiteral("  2. Gib einen Wert ein, der die Bedingung erfüllt.");
    // A named constraint, for example alter_positiv, gives "CHECK-Bedingung verletzt:
    // alter_positiv". An unnamed constraint puts its whole expression there.
    return {name.isEmpty() ? QStringLiteral("CHECK-Bedingung verletzt")
                           : QStringLiteral("CHECK-Bedingung verletzt: ") + name,
            join_lines(lines)};
}

ErrorExplanation _datatype_mismatch(const QRegularExpressionMatch&, const Context& ctx)
{
    QStringList lines = {QStringLiteral("Der eingegebene Wert passt nicht zum Datentyp der Spalte.")};
    add_value_line(lines, ctx);
    // The column comes only from the caller's context; no group of the match is read. An absent
    // column or an empty name adds no line.
    if (ctx.column && !ctx.column->isEmpty())
        lines << QStringLiteral("  Spalte: ") + *ctx.column;
    lines << QString() << QStringLiteral("Was bedeutet das?")
          << QStringLiteral("  SQLite ist bei Datentypen meist tolerant. Der Fehler entsteht zum Beispiel,")
          << QStringLiteral("  wenn Text in eine NUMERIC-Spalte einer Tabelle im STRICT-Modus geschrieben")
          << QStringLiteral("  wird oder eine INTEGER PRIMARY KEY-Spalte keine ganze Zahl erhält.") << QString()
          << QStringLiteral("Mögliche Lösung:")
          << QStringLiteral("  1. Prüfe, ob der Wert eine Zahl ist (mit Dezimalpunkt, ohne")
          << QStringLiteral("     Anführungszeichen).")
          << QStringLiteral("  2. Prüfe den Datentyp der Spalte in der Entwurfsansicht.");
    return {QStringLiteral("Datentypfehler (Original: datatype mismatch)"), join_lines(lines)};
}

// A STRICT table refused a value of another type: "cannot store TEXT value in INTEGER
// column t.x".
ErrorExplanation _strict_type(const QRegularExpressionMatch& m, const Context& ctx)
{
    // Reads groups 1 to 4 in order: stored kind, declared column type, table and column. Table and
    // column fall back to the context when their group is empty.
    const QString stored = m.captured(1);
    const QString type = m.captured(2);
    const QString table = pick_table(m, 3, ctx);
    const QString column = pick(m, 4, ctx.column);
    // For "cannot store TEXT value in INTEGER column t.x", stored is TEXT. The phrase is therefore
    // "ein Text", and the short text becomes "Datentypfehler in t.x: Text in INTEGER-Spalte
    // (Original: cannot store TEXT value)".
    const ValueKind kind = value_kind(stored);
    QStringList lines = {QStringLiteral("Die Spalte ") + guillemets(column) + QStringLiteral(" (Tabelle ") + guillemets(table)
                         + QStringLiteral(") nimmt nur Werte vom Typ ") + type + QStringLiteral(" an; der Wert ist aber ")
                         + kind.phrase + QLatin1Char('.')};
    add_value_line(lines, ctx);
    lines << QString() << QStringLiteral("Was bedeutet das?")
          << QStringLiteral("  Die Tabelle ist mit STRICT angelegt: Jede Spalte nimmt nur Werte ihres Datentyps an.")
          << QStringLiteral("  Ohne STRICT würde SQLite den Wert so speichern, wie er ist.") << QString()
          << QStringLiteral("Mögliche Lösung:")
          << QStringLiteral("  1. Gib einen Wert ein, der zum Typ ") + type + QStringLiteral(" passt.")
          << QStringLiteral("  2. Beim Ändern des Datentyps in der Entwurfsansicht: Bereinige zuerst die Datensätze,")
          << QStringLiteral("     deren Werte nicht zum neuen Typ passen, oder wähle einen Typ, der sie aufnimmt")
          << QStringLiteral("     (z. B. TEXT oder ANY).")
          << QString() << matched_original(m);
    return {QStringLiteral("Datentypfehler in ") + table + QLatin1Char('.') + column + QStringLiteral(": ") + kind.noun
                + QStringLiteral(" in ") + type + QStringLiteral("-Spalte (Original: cannot store ") + stored
                + QStringLiteral(" value)"),
            join_lines(lines)};
}

}  // namespace explain_detail
