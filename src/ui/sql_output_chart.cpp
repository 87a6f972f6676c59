/*
 * Builds a bar chart from the rows the last SELECT loaded and saves it as a PNG picture. Before
 * creating a chart, the code checks, in order, that rows exist, that there are at least two
 * columns and that at least one column holds numbers. It then lets the user choose in
 * ChartConfigDialog before building the bars. The chart tab is shown only after every check
 * passes, and the export renders the chart widget into a picture of fixed size.
 */
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTabWidget>

#include "database/errors.h"
#include "path_history.h"
#include "ui/chart_view.h"
#include "ui/dialog_seam.h"
#include "ui/sql_editor.h"

namespace {

// This is the same kind key as the CSV and Excel exports, so all of them share one entry of the
// path history.
const QString EXPORT_KIND = QStringLiteral("export");
// More bars than this, from 31 up, ask before drawing; exactly 30 draw without a question.
constexpr int MANY_BARS = 30;

}  // namespace

void SqlEditorView::_on_create_bar_chart()
{
    if (_last_rows.empty()) {
        dialog_seam::information(this, QStringLiteral("Kein Ergebnis"),
                                 QStringLiteral("Bitte zuerst eine SELECT-Abfrage ausführen."));
        return;
    }
    if (_last_columns.size() < 2) {
        dialog_seam::information(this, QStringLiteral("Zu wenige Spalten"),
                                 QStringLiteral("Für ein Balkendiagramm brauchst du mindestens eine "
                                                "Beschriftungsspalte und eine Wertespalte."));
        return;
    }
    const QStringList values = numeric_columns(_last_columns, _last_rows);
    if (values.isEmpty()) {
        dialog_seam::warning(this, QStringLiteral("Keine numerische Wertespalte"),
                             QStringLiteral("Für ein Balkendiagramm braucht das geladene Ergebnis mindestens eine "
                                            "Spalte mit Zahlenwerten.\n\n"
                                            "Tipp: Verwende in der SQL-Abfrage z.B. COUNT, SUM oder AVG."));
        return;
    }
    ChartConfigDialog dialog(_last_columns, values, this);
    if (dialog_seam::exec(&dialog) != QDialog::Accepted) return;
    const BarChartConfig config = dialog.config();

    std::pair<std::vector<BarChartItem>, int> built;
    try {
        // Building can throw for a configuration the rows cannot serve; the message goes into a
        // warning and nothing is drawn.
        built = build_bar_chart_items(_last_columns, _last_rows, config);
    } catch (const std::exception& e) {
        dialog_seam::warning(this, QStringLiteral("Diagramm nicht möglich"), error_text(e));
        return;
    }
    // skipped is reported below as the number of rows without a number value.
    const auto& [items, skipped] = built;
    if (items.empty()) {
        dialog_seam::warning(this, QStringLiteral("Keine Zahlenwerte"),
                             QStringLiteral("In der gewählten Wertespalte konnten keine Zahlenwerte erkannt werden."));
        return;
    }
    if (items.size() > size_t(MANY_BARS)) {
        const QList<dialog_seam::ChoiceButton> buttons = {{QStringLiteral("Ja"), QMessageBox::YesRole, 0},
                                                          {QStringLiteral("Nein"), QMessageBox::NoRole, 0}};
        const int answer = dialog_seam::choose(
            this, QMessageBox::Question, QStringLiteral("Viele Balken"),
            QStringLiteral("Das Diagramm enthält %1 Balken und kann unübersichtlich werden.").arg(items.size()), buttons,
            0, 1, 0, false,
            QStringLiteral("Tipp: Bereite die Daten mit GROUP BY, WHERE oder LIMIT stärker vor.\n\n"
                           "Diagramm trotzdem erstellen?"));
        // Only "Ja" (index 0) goes on; any other answer leaves the chart tab as it was.
        if (answer != 0) return;
    }

    _chart_widget->set_chart(items, config);
    _lbl_chart_title->setText(config.title);
    QStringList note = {QStringLiteral("%1 Balken aus %2 geladenen Zeilen").arg(items.size()).arg(_last_rows.size())};
    if (_result_has_more) note << QStringLiteral("weitere Ergebniszeilen vorhanden, nicht im Diagramm");
    if (skipped > 0) note << QStringLiteral("%1 Zeile(n) ohne Zahlenwert übersprungen").arg(skipped);
    // Example: 12 bars from 40 loaded rows, with more rows waiting and 3 skipped, give "12 Balken
    // aus 40 geladenen Zeilen | weitere Ergebniszeilen vorhanden, nicht im Diagramm | 3 Zeile(n)
    // ohne Zahlenwert übersprungen".
    _lbl_chart_note->setText(note.join(QStringLiteral(" | ")));
    _btn_export_chart_png->setEnabled(true);
    const int chart = _output_tabs->indexOf(_chart_panel);
    _output_tabs->setTabVisible(chart, true);
    _output_tabs->setCurrentIndex(chart);
    _splitter->setSizes({300, 700});
    _lbl_status->setText(QStringLiteral("Balkendiagramm erstellt."));
}

void SqlEditorView::_on_export_chart_png()
{
    const QString proposed = QStringLiteral("sql_diagramm.png");
    // Without a path history the dialog opens on the bare file name.
    const QString start = _path_history ? _path_history->initial_path(EXPORT_KIND, proposed) : proposed;
    const QString path = dialog_seam::save_file(this, QStringLiteral("Diagramm als PNG speichern"), start,
                                                QStringLiteral("PNG-Dateien (*.png);;Alle Dateien (*)"));
    if (path.isEmpty()) return;
    if (_path_history) _path_history->remember(EXPORT_KIND, path);
    // Written beside the target and renamed: an older picture stays whole on failure.
    QSaveFile file(path);
    // The && chain stops at the first failure, so commit runs only after a complete PNG was
    // written. The picture is always 1400 by 900 pixels, whatever the widget's size on screen.
    const bool saved = file.open(QIODevice::WriteOnly) && _chart_widget->to_pixmap(1400, 900).save(&file, "PNG") &&
                       file.commit();
    if (!saved) {
        dialog_seam::critical(this, QStringLiteral("Exportfehler"),
                              QStringLiteral("Das Diagramm konnte nicht als PNG gespeichert werden."));
        return;
    }
    // Only the file name, not the folder, goes into the status line and the status_message signal.
    const QString text = QStringLiteral("Diagramm exportiert: ") + QFileInfo(path).fileName();
    _lbl_status->setText(text);
    emit status_message(text);
}
