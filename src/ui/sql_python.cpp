/*
 * Turns the editor's SQL into a small Python sqlite3 program, and quotes text into Python string
 * literals that read back unchanged. Both literal builders escape backslashes, their quote
 * character, control characters and lone surrogates, and leave every other character as it is.
 * _python_code_for_sql uses the single-quoted form for the database path and the triple-quoted
 * form for the SQL. It then picks a script, writing or reading body by statement count and action
 * keyword.
 */
#include "ui/sql_python.h"

#include <QStringList>

#include "database/errors.h"
#include "database/sql_utils.h"
#include "ui/sql_runtime.h"

namespace sql_detail {

namespace {

// Escape of a character that may not stand as itself in a Python literal (control
// characters, a CR that Python's reader would turn into a line feed, a lone surrogate).
QString escaped_char(QChar c)
{
    const char16_t u = c.unicode();
    switch (u) {
    case u'\r': return QStringLiteral("\\r");
    case u'\n': return QStringLiteral("\\n");
    case u'\t': return QStringLiteral("\\t");
    default: break;
    }
    if (c.isSurrogate()) return QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
    return QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
}

bool is_control(char16_t u)
{
    return u < 0x20 || u == 0x7f;
}

// A character of `s` at `i` that is half of a surrogate pair.
bool in_pair(const QString& s, qsizetype i)
{
    const QChar c = s.at(i);
    if (c.isHighSurrogate()) return i + 1 < s.size() && s.at(i + 1).isLowSurrogate();
    if (c.isLowSurrogate()) return i > 0 && s.at(i - 1).isHighSurrogate();
    // Non-surrogates count as paired, so the callers' !in_pair test picks out only lone surrogate
    // halves, such as a high surrogate at the very end of the text.
    return true;
}

}  // namespace

QString _python_string_literal(const QString& text)
{
    QString out = QStringLiteral("'");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Example: the text it's\x becomes 'it\'s\\x'.
        if (c == u'\\' || c == u'\'') {
            out += u'\\';
            out += c;
        } else if (is_control(c.unicode()) || !in_pair(text, i)) {
            out += escaped_char(c);
        } else {
            out += c;
        }
    }
    return out + u'\'';
}

QString _python_triple_quoted(const QString& text)
{
    const QString s = text.trimmed();
    QString out = QStringLiteral("\"\"\"");
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == u'"') {
            // Every third quote of a run, and quotes that would touch the closing ones,
            // are escaped: the literal cannot end early.
            qsizetype run = 1;
            while (i + run < s.size() && s.at(i + run) == u'"') ++run;
            const bool at_end = i + run == s.size();
            // Worked cases: a run of 4 quotes inside the text gives 3 escaped and 1 plain, and a
            // run of 2 stays plain. Any run at the very end is escaped in full, because a plain
            // quote there would join the closing three.
            const qsizetype escaped = at_end ? run : run - run % 3;
            for (qsizetype k = 0; k < run; ++k) out += k < escaped ? QStringLiteral("\\\"") : QStringLiteral("\"");
            i += run - 1;
        } else if (c == u'\\') {
            out += QStringLiteral("\\\\");
        } else if ((is_control(c.unicode()) && c != u'\n' && c != u'\t') || !in_pair(s, i)) {
            out += escaped_char(c);
        } else {
            out += c;
        }
    }
    return out + QStringLiteral("\"\"\"");
}

QString _python_code_for_sql(const QString& sql_text, const QString& db_path)
{
    const QString sql = sql_text.trimmed();
    // Without an open database file the program gets a raw-string placeholder to fill in by hand.
    const QString path = db_path.isEmpty() ? QStringLiteral("r\"PFAD_ZUR_DATENBANK.db\"") : _python_string_literal(db_path);

    const QStringList names = _named_sql_parameters(sql);
    QString params = QStringLiteral("{}");
    if (!names.isEmpty()) {
        QStringList lines = {QStringLiteral("{")};
        for (const QString& name : names) {
            QString quoted = name;
            quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
            lines << QStringLiteral("    \"%1\": \"TODO\",").arg(quoted);
        }
        lines << QStringLiteral("}");
        params = lines.join(u'\n');
    }

    qsizetype statements = 0;
    try {
        statements = split_sql_statements(sql).size();
    } catch (const ValueError&) {
        // When splitting fails, the text counts as one statement unless it is empty.
        statements = sql.isEmpty() ? 0 : 1;
    }

    QStringList lines = {
        QStringLiteral("# Python-Beispiel für ") + PYTHON_EDITOR_NAME,
        QStringLiteral("# Die Datenbankdatei ist dieselbe, die gerade in Kalvento geöffnet ist."),
        QStringLiteral("import sqlite3"),
        QString(),
        QStringLiteral("DB_PATH = ") + path,
        QStringLiteral("SQL = ") + _python_triple_quoted(sql.isEmpty() ? QStringLiteral("-- SQL hier einfügen") : sql),
        QStringLiteral("PARAMS = ") + params,
        QString(),
    };
    // Several statements go through executescript, which takes no parameters, so PARAMS stays
    // unused in this form.
    if (statements > 1) {
        lines << QStringLiteral("# Mehrere SQL-Anweisungen werden als Skript ausgeführt.")
              << QStringLiteral("# Parameter sind dabei nicht vorgesehen.")
              << QStringLiteral("with sqlite3.connect(DB_PATH) as conn:") << QStringLiteral("    conn.executescript(SQL)")
              << QStringLiteral("    conn.commit()");
    } else if (WRITE_CONFIRM_KEYWORDS.contains(_sql_action_keyword(sql))) {
        // This form is chosen when the statement's action keyword is in WRITE_CONFIRM_KEYWORDS;
        // its body commits and fetches no rows.
        lines << QStringLiteral("# Achtung: Diese Anweisung verändert Daten oder die Datenbankstruktur.")
              << QStringLiteral("with sqlite3.connect(DB_PATH) as conn:")
              << QStringLiteral("    conn.execute(SQL, PARAMS)") << QStringLiteral("    conn.commit()");
    } else {
        lines << QStringLiteral("with sqlite3.connect(DB_PATH) as conn:")
              << QStringLiteral("    conn.row_factory = sqlite3.Row")
              << QStringLiteral("    rows = conn.execute(SQL, PARAMS).fetchall()") << QString()
              << QStringLiteral("for row in rows:") << QStringLiteral("    print(dict(row))") << QString()
              << QStringLiteral("# Später mit pandas:") << QStringLiteral("# import pandas as pd")
              << QStringLiteral("# with sqlite3.connect(DB_PATH) as conn:")
              << QStringLiteral("#     df = pd.read_sql_query(SQL, conn, params=PARAMS)")
              << QStringLiteral("# print(df.head())");
    }
    return lines.join(u'\n') + u'\n';
}

}  // namespace sql_detail
