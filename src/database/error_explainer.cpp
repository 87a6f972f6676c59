#include "database/error_explainer.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <vector>

#include "database/errors.h"
#include "database/sql_utils.h"

namespace {

// SQL keywords that German field names often collide with (Alter, Index, Key …).
const QStringList RESERVED_AS_FIELDNAME = {
    QStringLiteral("as"),  QStringLiteral("by"),   QStringLiteral("in"),    QStringLiteral("is"),
    QStringLiteral("on"),  QStringLiteral("to"),   QStringLiteral("add"),   QStringLiteral("end"),
    QStringLiteral("key"), QStringLiteral("not"),  QStringLiteral("set"),   QStringLiteral("full"),
    QStringLiteral("alter"), QStringLiteral("index"), QStringLiteral("order")};

struct Context {
    QString text;     // the error's text, rebuild names mapped back
    QString message;  // SQLite's message inside the translated form, else the text
    std::optional<QString> table;
    std::optional<QString> column;
    std::optional<SqlValue> value;
    StatementKind kind = StatementKind::Unknown;
};

using Builder = std::function<ErrorExplanation(const QRegularExpressionMatch&, const Context&)>;

struct Pattern {
    QRegularExpression regex;
    Builder build;
};

// The first `count` code points of a text (a surrogate pair counts once).
QString first_code_points(const QString& text, int count)
{
    qsizetype i = 0;
    for (int taken = 0; taken < count && i < text.size(); ++taken)
        i += text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
    return text.left(i);
}

QString join_lines(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n'));
}

QString dq(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

QString guillemets(const QString& name)
{
    return QStringLiteral("<<") + name + QStringLiteral(">>");
}

// The value as written in source: a text in quotes, a number in digits.
QString value_source_form(const SqlValue& value)
{
    switch (value.type()) {
    case SqlValue::Type::Null:
        return QStringLiteral("NULL");
    case SqlValue::Type::Integer:
        return QString::number(value.to_int());
    case SqlValue::Type::Real:
        return real_text(value.to_double());
    case SqlValue::Type::Text:
        return py_repr(value.to_text());
    case SqlValue::Type::Blob:
        return py_bytes_repr(value.to_blob());
    }
    return QString();
}

void add_value_line(QStringList& lines, const Context& ctx)
{
    if (ctx.value)
        lines << QStringLiteral("  Betroffener Wert: ") + value_source_form(*ctx.value);
}

// The rebuild's temporary table "__rebuild_<table>_tmp" shown as the table itself.
QString map_rebuild_names(const QString& text)
{
    static thread_local const QRegularExpression rebuild(
        QStringLiteral("__rebuild_([^\"\\n]+?)_tmp(?!\\w)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QString out = text;
    out.replace(rebuild, QStringLiteral("\\1"));
    return out;
}

QString _display_table_name(const QString& raw)
{
    QString name = raw.trimmed();
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && name[begin] == u'"')
        ++begin;
    while (end > begin && name[end - 1] == u'"')
        --end;
    name = name.mid(begin, end - begin);
    if (name.contains(u'.') && !name.startsWith(QStringLiteral("__")))
        name = name.mid(name.indexOf(u'.') + 1);
    static thread_local const QRegularExpression rebuild(QStringLiteral("\\A__rebuild_(.*)_tmp\\z"),
                                                         QRegularExpression::CaseInsensitiveOption
                                                             | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = rebuild.match(name);
    if (m.hasMatch())
        name = m.captured(1);
    return name;
}

// Captured part first, then the caller's context, then "?".
QString pick(const QRegularExpressionMatch& m, int group, const std::optional<QString>& fallback)
{
    if (group > 0 && m.lastCapturedIndex() >= group && !m.captured(group).isEmpty())
        return m.captured(group);
    if (fallback && !fallback->isEmpty())
        return *fallback;
    return QStringLiteral("?");
}

QString pick_table(const QRegularExpressionMatch& m, int group, const Context& ctx)
{
    if (group > 0 && m.lastCapturedIndex() >= group && !m.captured(group).isEmpty())
        return _display_table_name(m.captured(group));
    if (ctx.table && !ctx.table->isEmpty())
        return _display_table_name(*ctx.table);
    return QStringLiteral("?");
}

void _reserved_word_hint(QStringList& lines, const QString& name)
{
    if (!RESERVED_AS_FIELDNAME.contains(name.toLower()))
        return;
    lines << QString() << QString() << QStringLiteral("Hinweis: ") + guillemets(name) + QStringLiteral(" ist ein SQL-Schlüsselwort.")
          << QStringLiteral("  Als Feldname muss es in doppelte Anführungszeichen gesetzt werden:")
          << QStringLiteral("  Statt:  ") + name << QStringLiteral("  Besser: ") + dq(name);
}

ErrorExplanation _foreign_key_mismatch(const QRegularExpressionMatch& m, const Context& ctx)
{
    // The two quoted names after the words: SQLite writes
    // foreign key mismatch - "child" referencing "parent".
    static thread_local const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    QStringList names;
    auto it = quoted.globalMatch(ctx.message, m.capturedEnd(0));
    while (it.hasNext() && names.size() < 2)
        names << it.next().captured(1);
    const QString child = names.size() > 0 ? names[0] : QStringLiteral("?");
    const QString parent = names.size() > 1 ? names[1] : QStringLiteral("?");
    const QString short_text = QStringLiteral("Fremdschlüssel-Strukturfehler: ") + dq(child) + QStringLiteral(" -> ")
        + dq(parent) + QStringLiteral(" (foreign key mismatch)");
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
    return {short_text, join_lines(lines)};
}

void add_table_line(QStringList& lines, const Context& ctx)
{
    if (ctx.table && !ctx.table->isEmpty())
        lines << QStringLiteral("  Tabelle: ") + _display_table_name(*ctx.table);
}

// A row that other rows still point at was deleted.
ErrorExplanation _foreign_key_referenced(const Context& ctx)
{
    QStringList lines = {QStringLiteral("Der Datensatz, den du löschen willst, wird noch von Datensätzen einer "
                                        "anderen Tabelle (Kindtabelle) referenziert.")};
    add_value_line(lines, ctx);
    add_table_line(lines, ctx);
    lines << QString() << QStringLiteral("Was bedeutet das?")
          << QStringLiteral("  Ein Fremdschlüssel stellt sicher, dass jeder Verweis auf eine vorhandene Zeile")
          << QStringLiteral("  zeigt. Würde diese Zeile gelöscht, zeigten die Verweise der anderen Tabelle")
          << QStringLiteral("  ins Leere.") << QString() << QStringLiteral("Mögliche Lösung:")
          << QStringLiteral("  1. Lösche oder ändere zuerst die Datensätze, die auf diese Zeile verweisen.")
          << QStringLiteral("  2. Oder lege in der Entwurfsansicht der anderen Tabelle für die Beziehung")
          << QStringLiteral("     ON DELETE CASCADE (mitlöschen) oder SET NULL (Verweis leeren) fest.");
    return {QStringLiteral("Fremdschlüssel-Fehler: Datensatz wird noch verwendet (FOREIGN KEY constraint failed)"),
            join_lines(lines)};
}

// A changed value: either a new reference to nothing or a key that others still use.
ErrorExplanation _foreign_key_update(const Context& ctx)
{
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
    return {QStringLiteral("Fremdschlüssel-Fehler beim Ändern (FOREIGN KEY constraint failed)"), join_lines(lines)};
}

// A changed table or a new key that rows already in the tables do not meet.
ErrorExplanation _foreign_key_structure(const Context& ctx)
{
    QStringList lines = {QStringLiteral("Nach der Änderung würden Datensätze auf Datensätze verweisen, die es in der "
                                        "verknüpften Tabelle (Elterntabelle) nicht gibt.")};
    add_table_line(lines, ctx);
    lines << QString() << QStringLiteral("Was bedeutet das?")
          << QStringLiteral("  Ein Fremdschlüssel stellt sicher, dass jeder Verweis auf eine vorhandene Zeile")
          << QStringLiteral("  zeigt. Eine neue oder geänderte Beziehung gilt auch für die Datensätze, die schon")
          << QStringLiteral("  in den Tabellen stehen. Die Tabelle bleibt darum, wie sie war.") << QString()
          << QStringLiteral("Mögliche Lösung:")
          << QStringLiteral("  1. Suche die Datensätze, deren Wert in der Elterntabelle fehlt.")
          << QStringLiteral("  2. Lege die fehlenden Datensätze in der Elterntabelle an, oder ändere oder leere")
          << QStringLiteral("     die Verweise.") << QStringLiteral("  3. Führe die Änderung danach erneut aus.");
    return {QStringLiteral("Fremdschlüssel-Fehler: Vorhandene Datensätze passen nicht (FOREIGN KEY constraint failed)"),
            join_lines(lines)};
}

ErrorExplanation _foreign_key(const QRegularExpressionMatch&, const Context& ctx)
{
    if (ctx.kind == StatementKind::Structure)
        return _foreign_key_structure(ctx);
    if (ctx.kind == StatementKind::Delete)
        return _foreign_key_referenced(ctx);
    if (ctx.kind == StatementKind::Update)
        return _foreign_key_update(ctx);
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
    return {QStringLiteral("Fremdschlüssel-Fehler (FOREIGN KEY constraint failed)"), join_lines(lines)};
}

ErrorExplanation _unique(const QRegularExpressionMatch& m, const Context& ctx, bool with_column)
{
    const QString table = pick_table(m, 1, ctx);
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
    return {QStringLiteral("Eindeutigkeitsfehler in ") + table + QLatin1Char('.') + column
                + QStringLiteral(" (UNIQUE constraint failed)"),
            join_lines(lines)};
}

ErrorExplanation _not_null(const QRegularExpressionMatch& m, const Context& ctx, bool with_column)
{
    const QString table = pick_table(m, 1, ctx);
    const QString column = pick(m, with_column ? 2 : 0, ctx.column);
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
                + QStringLiteral(" (NOT NULL constraint failed)"),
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
    return {name.isEmpty() ? QStringLiteral("CHECK-Bedingung verletzt")
                           : QStringLiteral("CHECK-Bedingung verletzt: ") + name,
            join_lines(lines)};
}

ErrorExplanation _datatype_mismatch(const QRegularExpressionMatch&, const Context& ctx)
{
    QStringList lines = {QStringLiteral("Der eingegebene Wert passt nicht zum Datentyp der Spalte.")};
    add_value_line(lines, ctx);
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
    return {QStringLiteral("Datentypfehler (datatype mismatch)"), join_lines(lines)};
}

// SQLite's own words as the pattern found them, for the last line of an explanation.
QString matched_original(const QRegularExpressionMatch& m)
{
    return QStringLiteral("(Original: ") + m.captured(0) + QLatin1Char(')');
}

// The kind of value SQLite names in "cannot store KIND value", in German.
struct ValueKind {
    QString noun;     // for the short text
    QString phrase;   // "der Wert ist aber …"
};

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

// A STRICT table refused a value of another type: "cannot store TEXT value in INTEGER
// column t.x".
ErrorExplanation _strict_type(const QRegularExpressionMatch& m, const Context& ctx)
{
    const QString stored = m.captured(1);
    const QString type = m.captured(2);
    const QString table = pick_table(m, 3, ctx);
    const QString column = pick(m, 4, ctx.column);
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
                + QStringLiteral(" in ") + type + QStringLiteral("-Spalte (cannot store ") + stored
                + QStringLiteral(" value)"),
            join_lines(lines)};
}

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
    return {QStringLiteral("Doppelter Spaltenname: ") + column + QStringLiteral(" (duplicate column name)"),
            join_lines(lines)};
}

// "table t already exists" (also view, index, trigger): CREATE of a name that is taken.
ErrorExplanation _already_exists(const QRegularExpressionMatch& m, const Context&)
{
    const QString kind = m.captured(1).toLower();
    const QString name = m.captured(2);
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
    return {QStringLiteral("Name bereits vergeben: ") + name + QStringLiteral(" (already exists)"), join_lines(lines)};
}

// COMMIT, END or ROLLBACK without an open transaction.
ErrorExplanation _no_transaction(const QRegularExpressionMatch& m, const Context&)
{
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
    return {QStringLiteral("Keine Transaktion offen (no transaction is active)"), join_lines(lines)};
}

ErrorExplanation _no_such_table(const QRegularExpressionMatch& m, const Context& ctx)
{
    const QString table = pick_table(m, 1, ctx);
    const bool before_relation = ctx.text.contains(QStringLiteral("schema"), Qt::CaseInsensitive)
        || ctx.text.contains(QStringLiteral("foreign key"), Qt::CaseInsensitive);
    const QStringList lines = {
        QStringLiteral("Die Tabelle ") + dq(table) + QStringLiteral(" existiert in dieser Datenbank nicht."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  1. Prüfe Schreibweise von ") + dq(table) + QStringLiteral(" (Gross-/Kleinschreibung)."),
        QStringLiteral("  2. Sieh in der Seitenleiste nach, welche Tabellen vorhanden sind."),
        before_relation ? QStringLiteral("  3. Lege zuerst die Tabelle ") + dq(table)
                + QStringLiteral(" an, bevor du eine Fremdschlüssel-Beziehung darauf definierst.")
                        : QStringLiteral("  3. Erstelle die Tabelle zuerst (SQL-Editor oder Entwurfsansicht)."),
    };
    return {QStringLiteral("Tabelle nicht gefunden: ") + table + QStringLiteral(" (no such table)"), join_lines(lines)};
}

ErrorExplanation _no_such_column(const QRegularExpressionMatch& m, const Context& ctx)
{
    QString column = pick(m, 1, ctx.column);
    // Newer SQLite versions add a hint after a double-quoted name.
    const QString hint = QStringLiteral(" - should this be a string literal in single-quotes?");
    if (column.endsWith(hint) && column.size() > hint.size())
        column.chop(hint.size());
    QStringList lines = {
        QStringLiteral("Die Spalte ") + guillemets(column) + QStringLiteral(" existiert in dieser Tabelle nicht."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  1. Prüfe die Schreibweise von ") + guillemets(column) + QStringLiteral("."),
        QStringLiteral("  2. Sieh in der Entwurfsansicht nach, welche Spalten vorhanden sind."),
    };
    if (ctx.kind != StatementKind::Structure)
        _reserved_word_hint(lines, column);
    return {QStringLiteral("Spalte nicht gefunden: ") + column + QStringLiteral(" (no such column)"), join_lines(lines)};
}

ErrorExplanation _syntax_error(const QRegularExpressionMatch& m, const Context& ctx)
{
    const QString token = m.captured(1).trimmed();
    const QString first = token.isEmpty() ? QStringLiteral("Die SQL-Anweisung ist syntaktisch nicht korrekt.")
                                          : QStringLiteral("SQLite hat an der Stelle ") + guillemets(token)
                                                + QStringLiteral(" einen Syntaxfehler gefunden.");
    if (ctx.kind == StatementKind::Structure) {
        // The program wrote the statement; what it carries of the learner's are expressions.
        const QStringList lines = {
            first, QString(), QStringLiteral("Mögliche Lösung:"),
            QStringLiteral("  1. Prüfe die Standardwerte (DEFAULT) und Bedingungen (CHECK) der Felder"),
            QStringLiteral("     in der Entwurfsansicht.")};
        return {token.isEmpty() ? QStringLiteral("SQL-Syntaxfehler") : QStringLiteral("SQL-Syntaxfehler bei: ") + token,
                join_lines(lines)};
    }
    QStringList lines = {first,
                         QString(),
                         QStringLiteral("Häufige Ursachen:"),
                         QStringLiteral("  * Fehlende oder überschuessige Klammern ( )"),
                         QStringLiteral("  * Komma am Ende einer Liste (z. B. direkt vor FROM)"),
                         QStringLiteral("  * Vergessene Anführungszeichen um Textwerte ('Text')"),
                         QStringLiteral("  * Reserviertes Schlüsselwort als Tabellenname (z. B. Order)"),
                         QStringLiteral("    → in doppelte Anführungszeichen setzen: \"Order\""),
                         QStringLiteral("  * Unvollständige Anweisung (z. B. WHERE ohne Bedingung)")};
    if (!token.isEmpty() && ctx.kind != StatementKind::Structure) {
        lines << QString()
              << QStringLiteral("Tipp: Schaue dir die Stelle kurz vor ") + guillemets(token) + QStringLiteral(" genau an.");
        _reserved_word_hint(lines, token);
    }
    return {token.isEmpty() ? QStringLiteral("SQL-Syntaxfehler") : QStringLiteral("SQL-Syntaxfehler bei: ") + token,
            join_lines(lines)};
}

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
    return {QStringLiteral("Funktion unbekannt: ") + name + QStringLiteral("() (no such function)"), join_lines(lines)};
}

// SQLite's own words, for the last line of the explanations of English-only messages.
QString original_line(const Context& ctx)
{
    QString message = ctx.message;
    const QString prefix = QStringLiteral("Datenbankfehler: ");
    if (message.startsWith(prefix))
        message = message.mid(prefix.size());
    return QStringLiteral("(Original: ") + message + QLatin1Char(')');
}

ErrorExplanation _disk_full(const QRegularExpressionMatch&, const Context& ctx)
{
    const QStringList lines = {
        QStringLiteral("Die Datenbank kann nicht gespeichert werden -- der Speicherplatz ist voll."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  1. Lösche nicht benötigte Dateien auf dem Laufwerk."),
        QStringLiteral("  2. Speichere die Datenbank auf einem anderen Laufwerk."),
        QString(),
        original_line(ctx),
    };
    return {QStringLiteral("Speicherplatz voll"), join_lines(lines)};
}

ErrorExplanation _not_a_database(const QRegularExpressionMatch&, const Context& ctx)
{
    const QStringList lines = {
        QStringLiteral("Die Datei ist keine SQLite-Datenbank (oder sie ist verschlüsselt)."),
        QString(),
        QStringLiteral("Was bedeutet das?"),
        QStringLiteral("  SQLite erkennt eine Datenbank an ihrem Dateikopf. Diese Datei hat keinen gültigen"),
        QStringLiteral("  Dateikopf: Sie ist eine andere Art von Datei (z. B. eine Excel- oder CSV-Datei)"),
        QStringLiteral("  oder wurde beim Kopieren beschädigt."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  1. Prüfe, ob du die richtige Datei gewählt hast (.db, .sqlite oder .sqlite3)."),
        QStringLiteral("  2. CSV- und Excel-Dateien liest du über den Import ein."),
        QStringLiteral("  3. Stelle die Datenbank aus einem Backup wieder her."),
        QString(),
        original_line(ctx),
    };
    return {QStringLiteral("Keine SQLite-Datenbank (file is not a database)"), join_lines(lines)};
}

ErrorExplanation _read_only(const QRegularExpressionMatch&, const Context& ctx)
{
    const QStringList lines = {
        QStringLiteral("Die Datenbank kann nur gelesen werden: Änderungen werden nicht gespeichert."),
        QString(),
        QStringLiteral("Was bedeutet das?"),
        QStringLiteral("  Die Datei oder ihr Ordner ist schreibgeschützt, z. B. auf einem USB-Stick mit"),
        QStringLiteral("  Schreibschutz, auf einer CD oder in einem Ordner ohne Schreibrechte."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  1. Kopiere die Datenbank in einen Ordner, in dem du schreiben darfst."),
        QStringLiteral("  2. Öffne die Kopie und ändere sie dort."),
        QString(),
        original_line(ctx),
    };
    return {QStringLiteral("Datenbank schreibgeschützt (attempt to write a readonly database)"), join_lines(lines)};
}

ErrorExplanation _malformed(const QRegularExpressionMatch&, const Context& ctx)
{
    const QStringList lines = {
        QStringLiteral("Die Datenbankdatei ist beschädigt: SQLite kann Teile von ihr nicht mehr lesen."),
        QString(),
        QStringLiteral("Was bedeutet das?"),
        QStringLiteral("  Die Datei wurde wahrscheinlich beim Schreiben unterbrochen (Absturz, Stromausfall,"),
        QStringLiteral("  USB-Stick zu früh entfernt) oder nur teilweise kopiert."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  1. Stelle die Datenbank aus einem Backup wieder her (Datei → Backup)."),
        QStringLiteral("  2. Prüfe die Datei im SQL-Editor mit PRAGMA integrity_check."),
        QString(),
        original_line(ctx),
    };
    return {QStringLiteral("Datenbankdatei beschädigt (database disk image is malformed)"), join_lines(lines)};
}

ErrorExplanation _cannot_open(const QRegularExpressionMatch&, const Context& ctx)
{
    const QStringList lines = {
        QStringLiteral("SQLite kann die Datenbankdatei nicht öffnen."),
        QString(),
        QStringLiteral("Häufige Ursachen:"),
        QStringLiteral("  * Die Datei oder ihr Ordner wurde verschoben, umbenannt oder gelöscht."),
        QStringLiteral("  * Es fehlen Leserechte für die Datei oder Schreibrechte für ihren Ordner."),
        QStringLiteral("  * Der Datenträger (USB-Stick, Netzlaufwerk) ist nicht mehr verbunden."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  1. Prüfe, ob die Datei noch an ihrem Ort liegt."),
        QStringLiteral("  2. Kopiere die Datenbank in einen Ordner, in dem du schreiben darfst,"),
        QStringLiteral("     und öffne sie dort."),
        QString(),
        original_line(ctx),
    };
    return {QStringLiteral("Datenbank kann nicht geöffnet werden (unable to open database file)"), join_lines(lines)};
}

ErrorExplanation _table_locked(const QRegularExpressionMatch&, const Context& ctx)
{
    const QStringList lines = {
        QStringLiteral("Eine noch laufende Abfrage liest gerade aus der Tabelle, die geändert werden soll."),
        QString(),
        QStringLiteral("Was bedeutet das?"),
        QStringLiteral("  Solange ein Ergebnis nicht ganz gelesen ist, hält SQLite die Tabelle fest;"),
        QStringLiteral("  DROP TABLE und ALTER TABLE müssen dann warten."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  1. Schließe das Ergebnis oder führe die Abfrage neu aus."),
        QStringLiteral("  2. Versuche die Änderung dann erneut."),
        QString(),
        original_line(ctx),
    };
    return {QStringLiteral("Tabelle gesperrt (database table is locked)"), join_lines(lines)};
}

// A saved query's internal view "__view_Q" is shown as the query Q.
struct ViewName {
    QString name;
    bool saved_query = false;
};

ViewName view_name(const QString& raw)
{
    const QString name = raw.trimmed();
    if (name.startsWith(INTERNAL_VIEW_PREFIX, Qt::CaseInsensitive) && name.size() > INTERNAL_VIEW_PREFIX.size())
        return {name.mid(INTERNAL_VIEW_PREFIX.size()), true};
    return {name, false};
}

ErrorExplanation _view_not_modifiable(const QRegularExpressionMatch& m, const Context& ctx)
{
    const ViewName view = view_name(pick(m, 1, ctx.table));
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
    return {(view.saved_query ? QStringLiteral("Abfrage nicht änderbar: ") : QStringLiteral("Ansicht nicht änderbar: "))
                + view.name + QStringLiteral(" (cannot modify view)"),
            join_lines(lines)};
}

ErrorExplanation _circular_view(const QRegularExpressionMatch& m, const Context& ctx)
{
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
                + view.name + QStringLiteral(" (circularly defined)"),
            join_lines(lines)};
}

// SQLite quotes the token, which runs to the end of the text for an open quote: shown are
// its first line and at most TOKEN_SHOWN code points.
constexpr int TOKEN_SHOWN = 30;

ErrorExplanation _unrecognized_token(const QRegularExpressionMatch& m, const Context& ctx)
{
    const QString token = m.captured(1);
    QString shown = token.section(QLatin1Char('\n'), 0, 0);
    const QString cut = first_code_points(shown, TOKEN_SHOWN);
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
    if (ctx.kind != StatementKind::Structure)
        lines << QString() << QStringLiteral("Tipp: Schaue dir die Stelle bei ") + guillemets(shown) + QStringLiteral(" genau an.");
    return {QStringLiteral("Unbekanntes Zeichen: ") + shown + QStringLiteral(" (unrecognized token)"), join_lines(lines)};
}

ErrorExplanation _cancelled(const QRegularExpressionMatch&, const Context& ctx)
{
    QStringList lines = {
        QStringLiteral("Die Anweisung wurde vor ihrem Ende angehalten."),
        QString(),
        QStringLiteral("Was bedeutet das?"),
        QStringLiteral("  Was sie bis dahin geändert hatte, ist zurückgenommen."),
    };
    if (ctx.text.contains(QStringLiteral("offenen Transaktion")))
        lines << QStringLiteral("  Auch die zuvor noch nicht gespeicherten Änderungen der offenen Transaktion")
              << QStringLiteral("  sind verworfen.");
    return {QStringLiteral("Abgebrochen"), join_lines(lines)};
}

ErrorExplanation _locked(const QRegularExpressionMatch&, const Context&)
{
    const QStringList lines = {
        QStringLiteral("Ein anderes Programm greift gerade auf dieselbe Datenbank-Datei zu."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  1. Schließe andere Programme, die diese .db-Datei geöffnet haben."),
        QStringLiteral("  2. Warte einen Moment und versuche es erneut."),
    };
    return {QStringLiteral("Datenbank gesperrt (database is locked)"), join_lines(lines)};
}

ErrorExplanation _disk_io(const QRegularExpressionMatch&, const Context& ctx)
{
    const QStringList lines = {
        QStringLiteral("Beim Lesen oder Schreiben der Datenbankdatei ist ein Fehler des Datenträgers aufgetreten."),
        QString(),
        QStringLiteral("Was bedeutet das?"),
        QStringLiteral("  Das Betriebssystem konnte die Datei nicht lesen oder nicht schreiben, z. B. weil der"),
        QStringLiteral("  USB-Stick oder das Netzlaufwerk getrennt wurde oder der Datenträger beschädigt ist."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  1. Prüfe, ob der Datenträger noch verbunden ist, und versuche es erneut."),
        QStringLiteral("  2. Kopiere die Datenbank auf einen anderen Datenträger und öffne die Kopie."),
        QString(),
        original_line(ctx),
    };
    return {QStringLiteral("Datenträger-Fehler beim Lesen oder Schreiben (disk I/O error)"), join_lines(lines)};
}

ErrorExplanation _statements_in_progress(const QRegularExpressionMatch&, const Context& ctx)
{
    const QStringList lines = {
        QStringLiteral("Eine Abfrage, deren Ergebnis noch nicht ganz gelesen ist, hält die Datenbank fest."),
        QString(),
        QStringLiteral("Was bedeutet das?"),
        QStringLiteral("  Solange SQLite noch Zeilen einer Abfrage liefern kann, lässt sich die Transaktion"),
        QStringLiteral("  nicht abschließen (COMMIT) und die Datenbank nicht umbauen."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  1. Lade das Ergebnis vollständig oder schließe es (z. B. durch einen neuen Lauf)."),
        QStringLiteral("  2. Führe die Anweisung dann erneut aus."),
        QString(),
        original_line(ctx),
    };
    return {QStringLiteral("Abfrage läuft noch (SQL statements in progress)"), join_lines(lines)};
}

// The program's own German words in front of "(Original: …)", without the generic prefix.
QString own_words(const Context& ctx)
{
    const qsizetype at = ctx.text.indexOf(QStringLiteral("(Original: "));
    QString own = (at >= 0 ? ctx.text.left(at) : QString()).trimmed();
    const QString prefix = QStringLiteral("Datenbankfehler: ");
    if (own.startsWith(prefix))
        own = own.mid(prefix.size());
    return own;
}

ErrorExplanation _not_authorized(const QRegularExpressionMatch&, const Context& ctx)
{
    const QString own = own_words(ctx);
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
        lines << QStringLiteral("  Kalvento lässt diese Anweisung zum Schutz der Datenbank nicht zu.") << QString()
              << QStringLiteral("Mögliche Lösung:") << QStringLiteral("  1. Prüfe, welche Tabelle oder Ansicht die Anweisung ändert.");
    }
    lines << QString() << original_line(ctx);
    const QString short_text = name       ? QStringLiteral("Reservierter Name (not authorized)")
                               : internal ? QStringLiteral("Internes Objekt von Kalvento geschützt (not authorized)")
                                          : QStringLiteral("Anweisung nicht erlaubt (not authorized)");
    return {short_text, join_lines(lines)};
}

ErrorExplanation _system_table(const QRegularExpressionMatch& m, const Context& ctx)
{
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
    return {QStringLiteral("Systemtabelle geschützt: ") + table + QStringLiteral(" (may not be modified)"), join_lines(lines)};
}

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
    return {QStringLiteral("Mehrere Anweisungen auf einmal (one statement at a time)"), join_lines(lines)};
}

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

std::vector<Pattern> make_patterns()
{
    const auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
    auto re = [options](const char* pattern) { return QRegularExpression(QString::fromUtf8(pattern), options); };
    return {
        {re("foreign key mismatch"), _foreign_key_mismatch},
        {re("foreign key constraint failed"), _foreign_key},
        // Names run to the end of the line (they may hold blanks); a column to its first
        // comma, which it keeps, when SQLite lists several ("t.a, t.b" names "a,").
        {re(R"re(unique constraint failed:[ \t]*([^.\n]+)\.([^,\n]*,?))re"), [](const auto& m, const auto& c) { return _unique(m, c, true); }},
        {re(R"re(unique constraint failed:[ \t]*([^\n]+))re"), [](const auto& m, const auto& c) { return _unique(m, c, false); }},
        {re(R"re(not null constraint failed:[ \t]*([^.\n]+)\.([^,\n]*,?))re"), [](const auto& m, const auto& c) { return _not_null(m, c, true); }},
        {re(R"re(not null constraint failed:[ \t]*([^\n]+))re"), [](const auto& m, const auto& c) { return _not_null(m, c, false); }},
        {re(R"re(check constraint failed:?[ \t]*([^\n]*))re"), _check_constraint},
        {re("datatype mismatch"), _datatype_mismatch},
        {re(R"re(cannot store (\S+) value in (\S+) column ([^.\n]+)\.([^\n]+))re"), _strict_type},
        {re(R"re(duplicate column name:[ \t]*([^\n]+))re"), _duplicate_column},
        {re(R"re(\b(table|view|index|trigger) ([^\n]+?) already exists)re"), _already_exists},
        {re(R"re(cannot (commit|rollback) - no transaction is active)re"), _no_transaction},
        {re(R"re(no such table:[ \t]*([^\n]+))re"), _no_such_table},
        // SQLite writes "table t has no column named x" without a colon.
        {re(R"re((?:no such column:|has no column named:?)[ \t]*([^\n]+))re"), _no_such_column},
        // Both "syntax error near X" and SQLite's usual near "X": syntax error.
        {re(R"re((?|syntax error near\s+"?([^"\n]*)"?|near "([^\n]*?)":\s*syntax error))re"), _syntax_error},
        {re("incomplete input"), _incomplete_input},
        {re(R"re(no such function:\s*(\S+))re"), _no_such_function},
        {re("(?:disk|database) (?:is )?full"), _disk_full},
        {re("database is locked"), _locked},
        {re("file is not a database"), _not_a_database},
        {re("attempt to write a readonly database"), _read_only},
        {re("database disk image is malformed"), _malformed},
        {re("unable to open database file"), _cannot_open},
        {re("database table is locked"), _table_locked},
        {re(R"re(cannot modify (.+?) because it is a view)re"), _view_not_modifiable},
        {re(R"re(view (.+?) is circularly defined)re"), _circular_view},
        // An open quote makes the token run over lines to the end of the text.
        {QRegularExpression(QStringLiteral(R"re(unrecognized token:[ \t]*"(.*)")re"),
                            options | QRegularExpression::DotMatchesEverythingOption),
         _unrecognized_token},
        {re(R"re(\A(?:interrupted\z|Abgebrochen:))re"), _cancelled},
        {re("disk I/O error"), _disk_io},
        {re("SQL statements in progress"), _statements_in_progress},
        {re(R"re(\Anot authorized\z)re"), _not_authorized},
        {re(R"re(table (\S+) may not be (?:modified|dropped|altered))re"), _system_table},
        {re("You can only execute one statement at a time"), _one_statement},
        {re("Incorrect number of bindings supplied|You did not supply a value for binding parameter|has no name, but named values"),
         _parameter_values},
    };
}

const QString REBUILD_FAILED = QStringLiteral("Schema-Änderung fehlgeschlagen: ");

QString without_prefix(QString text)
{
    for (const QString& prefix : {REBUILD_FAILED, QStringLiteral("Datenbankfehler: ")}) {
        if (text.startsWith(prefix))
            text = text.mid(prefix.size());
    }
    return text;
}

// For a table change the program wrote: the rebuild's own German words (which rows or
// which key stood in the way) lead the detail, and SQLite's words end it. A one-line
// German text before "(Original: …)" is the connection's translation of the message,
// which the explanation says again.
void add_words_of_the_change(ErrorExplanation& result, const QRegularExpressionMatch& m, const Context& ctx)
{
    const qsizetype at = ctx.text.indexOf(QStringLiteral("(Original: "));
    QString own;
    QString original;
    if (ctx.message != ctx.text && at >= 0) {
        own = without_prefix(ctx.text.left(at).trimmed());
        if (!own.contains(QLatin1Char('\n')))
            own.clear();
        original = ctx.message;
    } else {
        const qsizetype begin = ctx.message.lastIndexOf(QLatin1Char('\n'), m.capturedStart(0)) + 1;
        qsizetype end = ctx.message.indexOf(QLatin1Char('\n'), m.capturedStart(0));
        if (end < 0)
            end = ctx.message.size();
        original = without_prefix(ctx.message.mid(begin, end - begin).trimmed());
        own = (ctx.message.left(begin) + ctx.message.mid(end)).trimmed();
        if (own == REBUILD_FAILED.trimmed())
            own.clear();
        own = without_prefix(own);
    }
    if (!own.isEmpty() && !result.detail.contains(own))
        result.detail = own + QStringLiteral("\n\n") + result.detail;
    if (!result.detail.contains(QStringLiteral("(Original: ")))
        result.detail += QStringLiteral("\n\n(Original: ") + original + QLatin1Char(')');
}

}  // namespace

StatementKind statement_kind(const QString& sql)
{
    const QString keyword = _statement_keyword(sql);
    if (keyword == QLatin1String("INSERT") || keyword == QLatin1String("REPLACE"))
        return StatementKind::Insert;
    if (keyword == QLatin1String("UPDATE"))
        return StatementKind::Update;
    if (keyword == QLatin1String("DELETE"))
        return StatementKind::Delete;
    return StatementKind::Unknown;
}

ErrorExplanation explain_db_error(const QString& error, const std::optional<QString>& table,
                                  const std::optional<QString>& column, const std::optional<SqlValue>& value,
                                  StatementKind kind)
{
    Context ctx;
    ctx.kind = kind;
    ctx.text = map_rebuild_names(error.trimmed());
    ctx.table = table;
    ctx.column = column;
    ctx.value = value;
    ctx.message = ctx.text;
    const QString original = QStringLiteral("(Original: ");
    const qsizetype at = ctx.text.indexOf(original);
    if (at >= 0 && ctx.text.endsWith(u')')) {
        const qsizetype begin = at + original.size();
        ctx.message = ctx.text.mid(begin, std::max<qsizetype>(0, ctx.text.size() - 1 - begin));
    }

    static thread_local const std::vector<Pattern> patterns = make_patterns();
    for (const Pattern& pattern : patterns) {
        const QRegularExpressionMatch m = pattern.regex.match(ctx.message);
        if (!m.hasMatch())
            continue;
        ErrorExplanation result = pattern.build(m, ctx);
        result.short_text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (kind == StatementKind::Structure)
            add_words_of_the_change(result, m, ctx);
        return result;
    }
    if (kind == StatementKind::Structure)
        return {QStringLiteral("Datenbankfehler"), ctx.text, false};
    return {QStringLiteral("Datenbankfehler"),
            ctx.text + QStringLiteral("\n\nTipp: Prüfe deine SQL-Anweisung auf Schreibfehler."), false};
}

ErrorExplanation explain_db_error(const std::exception& error, const std::optional<QString>& table,
                                  const std::optional<QString>& column, const std::optional<SqlValue>& value,
                                  StatementKind kind)
{
    return explain_db_error(error_text(error), table, column, value, kind);
}
