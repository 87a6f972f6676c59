/*
 * Saves the editor's SQL as a named query and removes a drawn chart from the output tabs. A tab
 * with no query name asks for one, then checks it against the saved queries and, when none
 * matches, against the database's other names. A tab that already has a name saves under it
 * without asking. Both paths catch the database's exceptions and report them in a dialog.
 */
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include "database/errors.h"
#include "ui/chart_view.h"
#include "ui/dialog_seam.h"
#include "ui/sql_editor.h"

bool SqlEditorView::_on_save()
{
    // The text is trimmed, so blanks and line breaks alone count as empty and nothing is stored.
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
        // Cancel and a blank answer both end the save. The entered name is trimmed, so "  Umsatz "
        // is stored as "Umsatz".
        if (!answer || answer->trimmed().isEmpty()) return false;
        name = answer->trimmed();
        if (!_confirm_new_query_name(name)) return false;
    }
    try {
        _db.save_query(name, text);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler beim Speichern"), error_text(e));
        return false;
    }
    // The name is kept only after a successful save, so later saves from this tab go straight to
    // it without the name check.
    _query_name = name;
    _dirty = false;
    _lbl_status->setText(QStringLiteral("Abfrage '%1' gespeichert.").arg(name));
    emit query_saved(name);
    return true;
}

bool SqlEditorView::_confirm_new_query_name(const QString& name)
{
    try {
        std::optional<SavedQuery> existing;
        for (SavedQuery& query : _db.get_saved_queries())
            if (query.name == name) existing = std::move(query);
        if (!existing) {
            // Only a name that no saved query uses gets the general availability check; a refusal
            // is shown with the database's own message.
            const auto [free, message] = _db.name_available(name);
            if (!free) dialog_seam::warning(this, QStringLiteral("Name bereits vergeben"), message);
            return free;
        }
        // Another tab's query: replaced only when the learner agrees.
        QString question = QStringLiteral("Es gibt bereits eine gespeicherte Abfrage „%1“.").arg(name);
        if (existing->qbe_state) question += QStringLiteral("\nIhr Abfrageentwurf geht beim Ersetzen verloren.");
        question += QStringLiteral("\n\nSoll sie ersetzt werden?");
        const QList<dialog_seam::ChoiceButton> buttons = {{QStringLiteral("Ersetzen"), QMessageBox::YesRole, 0},
                                                          {QStringLiteral("Abbrechen"), QMessageBox::RejectRole, 0}};
        // Only the first button, Ersetzen, returns 0 and so confirms the replacement.
        return dialog_seam::choose(this, QMessageBox::Warning, QStringLiteral("Abfrage ersetzen?"), question, buttons,
                                   1, 1, 0) == 0;
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler beim Speichern"), error_text(e));
        return false;
    }
}

void SqlEditorView::_clear_chart_tab()
{
    _chart_widget->clear_chart();
    _lbl_chart_note->clear();
    _btn_export_chart_png->setEnabled(false);
    const int chart = _output_tabs->indexOf(_chart_panel);
    // The result panel is made current first, so hiding the chart tab never leaves the tab widget
    // to choose the next current tab itself.
    if (_output_tabs->currentIndex() == chart) _output_tabs->setCurrentWidget(_result_panel);
    _output_tabs->setTabVisible(chart, false);
    _apply_splitter_sizes();
}

void SqlEditorView::_close_chart_from_tab()
{
    _clear_chart_tab();
    _lbl_status->setText(QStringLiteral("Diagramm geschlossen."));
}
