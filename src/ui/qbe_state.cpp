/*
 * Checks the design grid for an aggregate query that still shows fields without a function, and
 * puts a hint in the status label in the hint colour. The colour in the label's style sheet is how
 * a later check recognises its own hint and clears it.
 */
#include <QLabel>
#include <QPlainTextEdit>

#include "ui/qbe_constants.h"
#include "ui/qbe_designer.h"
#include "ui/qbe_grid.h"
#include "ui/qbe_widgets.h"

using namespace qbe_detail;

namespace {
const QString HINT_STYLE = QStringLiteral("color: #E65100; font-size: 10px;");
}

void QbeDesignerView::_check_aggregate_hint()
{
    const std::vector<ColumnSpec> specs = _grid->get_column_specs();
    if (!_uses_aggregate_mode(specs)) {
        const QString style = _lbl_status->styleSheet();
        // Only a hint set here, recognised by its colour in the style sheet, is reset to
        // "Bereit."; any other status message outside aggregate mode stays as it is.
        if (!style.isEmpty() && style.contains(QStringLiteral("#E65100"))) _set_status(QStringLiteral("Bereit."));
        return;
    }
    // A column needs a function only when it is shown and names both a table and a field; empty or
    // hidden columns are never listed.
    QStringList unassigned;
    for (const ColumnSpec& spec : specs)
        if (spec.show && !spec.table.isEmpty() && !spec.field.isEmpty() && spec.aggregate.isEmpty()) unassigned << spec.field;
    if (unassigned.isEmpty()) {
        _set_status(QStringLiteral("Bereit."));
        return;
    }
    _lbl_status->setText(QStringLiteral("Hinweis: Felder ohne Funktion: ") + unassigned.join(QStringLiteral(", "))
                         + QStringLiteral(" – bitte Gruppierung oder Aggregatfunktion zuweisen."));
    _lbl_status->setStyleSheet(HINT_STYLE);
}

void QbeDesignerView::load_qbe_state(const QString& state_json)
{
    // Reading the stored grid back is not built yet: the saved SQL stands in the SQL view.
    Q_UNUSED(state_json);
    const QString sql = _sql_edit->toPlainText();
    _on_switch_view(VIEW_SQL);
    _sql_edit->setPlainText(sql);
    _last_sql = sql;
    _set_status(QStringLiteral("Der gespeicherte Entwurf kann noch nicht geladen werden; das SQL steht in der SQL-Ansicht."));
    _dirty = false;
}
