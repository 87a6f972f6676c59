#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include "database/errors.h"
#include "ui/dialog_seam.h"
#include "ui/sql_editor.h"

bool SqlEditorView::_on_save()
{
    const QString text = get_sql().trimmed();
    if (text.isEmpty()) {
        dialog_seam::warning(this, QStringLiteral("Leer"), QStringLiteral("Es gibt keine Abfrage zum Speichern."));
        return false;
    }
    QString name = _query_name;
    if (name.isEmpty()) {
        const std::optional<QString> answer =
            dialog_seam::get_text(this, QStringLiteral("Abfrage speichern"),
                                  QStringLiteral("Name der Abfrage (erscheint in der Seitenleiste):"),
                                  QStringLiteral("Neue Abfrage"));
        if (!answer || answer->trimmed().isEmpty()) return false;
        name = answer->trimmed();
    }
    try {
        _db.save_query(name, text);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler beim Speichern"), error_text(e));
        return false;
    }
    _query_name = name;
    _dirty = false;
    _lbl_status->setText(QStringLiteral("Abfrage '%1' gespeichert.").arg(name));
    emit query_saved(name);
    return true;
}

void SqlEditorView::_on_create_bar_chart()
{
    _show_not_available(QStringLiteral("Das Balkendiagramm"));
}

void SqlEditorView::_on_export_chart_png()
{
    _show_not_available(QStringLiteral("Der PNG-Export des Diagramms"));
}

void SqlEditorView::_on_export_csv()
{
    _show_not_available(QStringLiteral("Der CSV-Export des Ergebnisses"));
}

void SqlEditorView::_on_export_xlsx()
{
    _show_not_available(QStringLiteral("Der Excel-Export des Ergebnisses"));
}

void SqlEditorView::_on_save_as_table()
{
    _show_not_available(QStringLiteral("Das Speichern als Tabelle"));
}

void SqlEditorView::_clear_chart_tab()
{
    _lbl_chart_note->clear();
    _btn_export_chart_png->setEnabled(false);
    const int chart = _output_tabs->indexOf(_chart_panel);
    if (_output_tabs->currentIndex() == chart) _output_tabs->setCurrentWidget(_result_panel);
    _output_tabs->setTabVisible(chart, false);
    _apply_splitter_sizes();
}

void SqlEditorView::_close_chart_from_tab()
{
    _clear_chart_tab();
    _lbl_status->setText(QStringLiteral("Diagramm geschlossen."));
}
