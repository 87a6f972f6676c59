/*
 * Builds the German help texts for failures of the database file and the connection: a full disk,
 * a file that is not a database, a read-only, damaged or unopenable file, locks, disk I/O errors,
 * stopped statements, oversized values and lack of memory. Each function takes a regex match and a
 * Context and returns an ErrorExplanation made of a short title and a long text that join_lines
 * builds from a list of lines. None of these functions reads the match. Most of them end with an
 * empty entry and original_line(ctx), so SQLite's own message follows the advice.
 */
#include "database/error_explainer_detail.h"

// Explanations of the database file and the connection: full disk, locks, damaged or
// read-only files, stopped statements.

namespace explain_detail {

// The match is unnamed and unused. Unlike most of its siblings, the title carries no "Original:"
// wording, so the English message appears only through original_line at the end.
ErrorExplanation _disk_full(const QRegularExpressionMatch&, const Context& ctx)
{
    // Empty QString entries separate the explanation, the steps of the solution and the original
    // line.
    const QStringList lines = {
        QStringLiteral("Die Datenbank kann nicht gespeichert werden -- der Speicherplatz ist voll."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  1. Lösche nicht benötigte Dateien auf dem Laufwerk."),
        QStringLiteral("  2. Speichere die Datenbank auf einem anderen Laufwerk."),
        QString(),
        original_line(ctx),
    };
    // The returned pair is the short title first and the joined long text second; every function
    // in this file builds its result in that order.
    return {QStringLiteral("Speicherplatz voll"), join_lines(lines)};
}

// The title pairs the German reason with the English SQLite wording after "Original:", so the
// learner can match the explanation to the message SQLite printed.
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
    return {QStringLiteral("Keine SQLite-Datenbank (Original: file is not a database)"), join_lines(lines)};
}

// The advice is to work on a copy in a writable folder, because this function cannot tell whether
// the file itself or its folder is read-only.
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
    return {QStringLiteral("Datenbank schreibgeschützt (Original: attempt to write a readonly database)"), join_lines(lines)};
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
    return {QStringLiteral("Datenbankdatei beschädigt (Original: database disk image is malformed)"), join_lines(lines)};
}

// The causes listed are alternatives, because this one message covers a moved file, missing rights
// and a disconnected drive alike.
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
    return {QStringLiteral("Datenbank kann nicht geöffnet werden (Original: unable to open database file)"), join_lines(lines)};
}

// Covers the lock on a single table that is dropped or altered while a statement still reads from
// it. Compare _locked, where another program holds the whole file.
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
    return {QStringLiteral("Tabelle ist gesperrt (eine noch laufende Abfrage liest aus ihr) (Original: database table is locked)"), join_lines(lines)};
}

// The list is not const because a second sentence may be appended. Unlike most functions here, it
// ends without the original line.
ErrorExplanation _cancelled(const QRegularExpressionMatch&, const Context& ctx)
{
    QStringList lines = {
        QStringLiteral("Die Anweisung wurde vor ihrem Ende angehalten."),
        QString(),
        QStringLiteral("Was bedeutet das?"),
        QStringLiteral("  Was sie bis dahin geändert hatte, ist zurückgenommen."),
    };
    // Only a context text that contains the German phrase for an open transaction adds the note
    // that earlier unsaved changes are lost too. The check is case-sensitive.
    if (ctx.text.contains(QStringLiteral("offenen Transaktion")))
        lines << QStringLiteral("  Auch die zuvor noch nicht gespeicherten Änderungen der offenen Transaktion")
              << QStringLiteral("  sind verworfen.");
    return {QStringLiteral("Abgebrochen"), join_lines(lines)};
}

// The Context is unnamed as well, so the text holds only advice and the title alone carries the
// English wording "database is locked".
ErrorExplanation _locked(const QRegularExpressionMatch&, const Context&)
{
    const QStringList lines = {
        QStringLiteral("Ein anderes Programm greift gerade auf dieselbe Datenbank-Datei zu."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  1. Schließe andere Programme, die diese .db-Datei geöffnet haben."),
        QStringLiteral("  2. Warte einen Moment und versuche es erneut."),
    };
    return {QStringLiteral("Datenbank ist gesperrt (wird von einem anderen Programm verwendet) (Original: database is locked)"), join_lines(lines)};
}

// Covers an operating-system failure to read or write, as opposed to the damaged content handled
// by _malformed.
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
    return {QStringLiteral("Datenträger-Fehler beim Lesen oder Schreiben (Original: disk I/O error)"), join_lines(lines)};
}

// Covers a COMMIT or schema change that is refused while a query can still return rows. It is the
// database-wide counterpart of _table_locked.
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
    return {QStringLiteral("Abfrage läuft noch (Original: SQL statements in progress)"), join_lines(lines)};
}

// The 64 MB figure and the two sample expressions are literal text; nothing in this function reads
// a limit from a setting.
ErrorExplanation _too_big(const QRegularExpressionMatch&, const Context& ctx)
{
    const QStringList lines = {
        QStringLiteral("Die Anweisung würde einen Text oder BLOB bilden oder lesen, der größer ist als erlaubt."),
        QString(),
        QStringLiteral("Was bedeutet das?"),
        QStringLiteral("  Ein einzelner Wert darf in SQL-Anweisungen höchstens 64 MB groß sein. Ein größerer Wert"),
        QStringLiteral("  (z. B. aus printf('%.*c', 999999999, 'x') oder zeroblob(1000000000)) würde das Fenster"),
        QStringLiteral("  lange anhalten und sehr viel Arbeitsspeicher belegen."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  1. Bilde kleinere Werte oder lies nur einen Teil davon, z. B. mit substr() oder length()."),
        QStringLiteral("  2. Große Werte einer Tabelle zeigt die Datenblattansicht der Tabelle."),
        QString(),
        original_line(ctx),
    };
    return {QStringLiteral("Wert zu groß (Original: string or blob too big)"), join_lines(lines)};
}

// Ends with ctx.text itself rather than original_line(ctx), so the last line shows the context
// text unchanged.
ErrorExplanation _out_of_memory(const QRegularExpressionMatch&, const Context& ctx)
{
    const QStringList lines = {
        QStringLiteral("Für diese Aktion reichte der Arbeitsspeicher nicht; sie wurde abgebrochen."),
        QString(),
        QStringLiteral("Mögliche Lösung:"),
        QStringLiteral("  1. Grenze die Abfrage ein (WHERE, LIMIT oder weniger Spalten)."),
        QStringLiteral("  2. Schließe andere Programme und versuche es erneut."),
        QString(),
        ctx.text,
    };
    return {QStringLiteral("Nicht genug Arbeitsspeicher"), join_lines(lines)};
}

}  // namespace explain_detail
