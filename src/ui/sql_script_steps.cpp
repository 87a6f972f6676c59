/*
 * Helpers for the script run. They classify statements for the confirmation dialog, build that
 * dialog's detail text, and turn the run's log into a table, tab labels and step widgets. A log
 * entry's status string, "ok", "info", "error" or "rollback", selects its colours. Info entries
 * and the run's own transaction labels are kept out of the step tabs. The functions keep no state
 * beyond the constant word lists.
 */
#include "ui/sql_script_steps.h"

#include <QColor>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/sql_runtime.h"

namespace sql_detail {

namespace {

// A statement whose keyword is in this list means the script handles its transaction itself.
const QStringList TRANSACTION_WORDS = {"END", "BEGIN", "COMMIT", "RELEASE", "ROLLBACK", "SAVEPOINT"};
const QStringList WRITING_WORDS = {"DROP", "ALTER", "CREATE", "DELETE", "INSERT", "UPDATE", "REPLACE"};
// A subset of the writing words, so a DELETE or DROP counts both as writing and as dangerous.
const QStringList DANGEROUS_WORDS = {"DROP", "DELETE"};
// Labels of the run's own transaction handling in the log.
const QStringList OWN_TRANSACTION_LABELS = {"Transaktion", "Transaktionskontrolle", "Automatische Transaktion"};
// Length of the statement text in the log table; the full text goes in the tooltip.
constexpr int STATEMENT_CHARS = 200;

}  // namespace

// Transaction control is judged by each statement's keyword, writing and danger by its action
// keyword. E.g. "BEGIN", "DELETE FROM t", "COMMIT" give statements 3, writing 1, dangerous 1 and
// explicit_transaction true, provided BEGIN is reported as the keyword of the first statement.
ScriptCounts _script_counts(const QStringList& statements)
{
    ScriptCounts counts;
    counts.statements = int(statements.size());
    for (const QString& statement : statements) {
        counts.explicit_transaction = counts.explicit_transaction || TRANSACTION_WORDS.contains(_sql_keyword(statement));
        // WITH … DELETE writes as plainly as DELETE does.
        const QString action = _sql_action_keyword(statement);
        if (WRITING_WORDS.contains(action)) ++counts.writing;
        if (DANGEROUS_WORDS.contains(action)) ++counts.dangerous;
    }
    return counts;
}

// Four fixed lines joined by newlines; a fifth warning line is added only when dangerous is above
// zero.
QString _script_confirmation_details(const ScriptCounts& counts)
{
    QStringList lines = {
        QStringLiteral("Anweisungen: %1").arg(counts.statements),
        QStringLiteral("Schreibende Anweisungen: %1").arg(counts.writing),
        counts.explicit_transaction ? QStringLiteral("Das Skript steuert seine Transaktion selbst.")
                                    : QStringLiteral("Kalvento führt das Skript in einer automatischen Transaktion aus."),
        QStringLiteral("Beim ersten Fehler wird abgebrochen und eine offene Transaktion zurückgerollt."),
    };
    if (counts.dangerous > 0)
        lines << QStringLiteral("Achtung: Das Skript enthält %1 DELETE-/DROP-Anweisung(en).").arg(counts.dangerous);
    return lines.join(u'\n');
}

// Returns the text and background colour for a status; an unknown status gets the last pair.
std::pair<const char*, const char*> _script_status_colours(const QString& status)
{
    if (status == QLatin1String("ok")) return {"#1B5E20", "#E8F5E9"};
    if (status == QLatin1String("info")) return {"#1565C0", "#E3F2FD"};
    if (status == QLatin1String("error")) return {"#B71C1C", "#FFEBEE"};
    if (status == QLatin1String("rollback")) return {"#E65100", "#FFF3E0"};
    return {"#000000", "#FFFFFF"};
}

void _fill_script_log_table(QTableWidget* table, const std::vector<ScriptLogEntry>& log)
{
    // Resetting to zero rows first discards every old item before the new size is set.
    table->setRowCount(0);
    table->setRowCount(int(log.size()));
    // Each cell is made read-only and returned, so the caller can style it.
    const auto cell = [table](int row, int column, const QString& text) {
        auto* item = new QTableWidgetItem(text);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        table->setItem(row, column, item);
        return item;
    };
    for (int r = 0; r < int(log.size()); ++r) {
        const ScriptLogEntry& entry = log[size_t(r)];
        // The first column numbers the entries from 1.
        cell(r, 0, QString::number(r + 1))->setTextAlignment(Qt::AlignCenter);
        QTableWidgetItem* status = cell(r, 1, entry.status.toUpper());
        const auto [text, background] = _script_status_colours(entry.status);
        status->setForeground(QColor(QLatin1String(text)));
        status->setBackground(QColor(QLatin1String(background)));
        const QString statement = entry.statement.trimmed();
        cell(r, 2, statement.left(STATEMENT_CHARS))->setToolTip(statement);
        cell(r, 3, entry.message);
    }
    table->resizeRowsToContents();
}

// Exact, case-sensitive match against the transaction labels.
bool _is_script_step(const ScriptLogEntry& entry)
{
    return entry.status != QLatin1String("info") && !OWN_TRANSACTION_LABELS.contains(entry.statement);
}

// The tab title uses the first word of the statement. E.g. number 2 with " insert\ninto t" gives
// "[2] INSERT"; a blank statement gives "[2]".
QString _script_step_label(int number, const QString& statement)
{
    QString flat = statement.trimmed();
    // Line breaks become spaces, so a word followed directly by a newline is cut there.
    flat.replace(u'\r', u' ').replace(u'\n', u' ');
    const QString word = flat.section(u' ', 0, 0).toUpper();
    if (word.isEmpty()) return QStringLiteral("[%1]").arg(number);
    QString label = QStringLiteral("[%1] %2").arg(number).arg(word);
    return label.replace(u'&', QStringLiteral("&&"));  // no accelerator in a tab title
}

QWidget* _make_step_widget(const ScriptLogEntry& entry, QWidget* parent)
{
    // An entry with columns, even with zero rows, gets a read-only result table; any other entry
    // gets a message panel.
    if (!entry.columns.isEmpty()) return _create_readonly_result_table(entry.columns, entry.rows, parent);
    auto* panel = new QWidget(parent);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 12, 12, 12);
    auto* message = new QLabel(entry.message, panel);
    message->setObjectName(QStringLiteral("sql_step_message"));
    message->setWordWrap(true);
    message->setTextFormat(Qt::PlainText);
    // "ok" gets one colour, "error" and "rollback" share a second, and any other status gets a
    // third.
    const char* colour = entry.status == QLatin1String("ok")                                           ? "#2E7D32"
                         : entry.status == QLatin1String("error") || entry.status == QLatin1String("rollback") ? "#C62828"
                                                                                                       : "#1565C0";
    message->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(QLatin1String(colour)));
    column->addWidget(message);
    column->addStretch(1);
    return panel;
}

}  // namespace sql_detail
