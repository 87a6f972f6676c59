/*
 * Methods of QbeDesignerView that keep the status line's aggregate hint current and that save and
 * restore the whole design. _collect_qbe_state reads tables, box sizes, manual joins and key
 * choices from the canvas, columns from the grid and the query type, and turns them into JSON
 * through qbe_state_json. load_qbe_state goes the other way. It empties canvas and grid, re-adds
 * the tables, then the columns, then the query type. It then sets one combined status message,
 * switches to the design view and marks the design unchanged.
 */
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>

#include "query/qbe_design.h"
#include "ui/query_designer/qbe_constants.h"
#include "ui/query_designer/qbe_designer.h"
#include "ui/query_designer/qbe_grid.h"
#include "ui/query_designer/qbe_widgets.h"

using namespace qbe_detail;

namespace {

// _check_aggregate_hint looks for this colour in the status style sheet to tell its own hint from
// other status messages.
const QString HINT_STYLE = QStringLiteral("color: #E65100; font-size: 10px;");

}  // namespace

// ---- unsaved changes and hints ----

void QbeDesignerView::_check_aggregate_hint()
{
    const std::vector<ColumnSpec> specs = _grid->get_column_specs();
    if (!_uses_aggregate_mode(specs)) {
        const QString style = _lbl_status->styleSheet();
        // Only a status that still shows the hint colour is reset. Any other message stays when
        // the query no longer uses aggregation.
        if (!style.isEmpty() && style.contains(QStringLiteral("#E65100"))) _set_status(QStringLiteral("Bereit."));
        return;
    }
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

// ---- the stored design ----

QString QbeDesignerView::_collect_qbe_state() const
{
    QbeDesign design;
    design.tables = _canvas->table_names();
    design.columns = _grid->get_column_specs();
    design.qtype = _qtype;
    design.manual_joins = _canvas->get_manual_joins();
    design.box_sizes = _canvas->box_sizes();
    design.key_choices = _canvas->key_choices();
    return qbe_state_json(design);
}

void QbeDesignerView::load_qbe_state(const QString& state_json)
{
    const std::optional<QJsonObject> root = qbe_state_object(state_json);
    if (!root) {
        _set_status(QStringLiteral("Fehler: QBE-Zustand konnte nicht geladen werden."));
        return;
    }
    // Schemas are loaded on first need, so read_qbe_state can resolve the stored source names
    // against them.
    if (_schemas.empty()) _load_schemas();
    const QbeStateRead state = read_qbe_state(*root, _schemas);

    // Everything is emptied first. remove_table also drops each table's manual joins and key
    // choices, and the field choices are emptied before the rebuild.
    for (const QString& name : _canvas->table_names()) _canvas->remove_table(name);
    _canvas->set_edges({});
    _grid->clear_all();
    _grid->refresh_fields({});

    for (const QString& name : state.tables) _canvas->add_table(*find_schema(_schemas, name));
    if (state.box_sizes) _canvas->apply_box_sizes(*state.box_sizes);
    // Field choices are refreshed after the tables exist and before any column is added, so each
    // field combo can offer the restored fields.
    _refresh_field_choices();
    _refresh_fk_lines();
    if (!state.manual_joins.empty()) _canvas->set_manual_joins(state.manual_joins);
    _canvas->set_key_choices(state.key_choices);
    // Each stored column goes into the column add_field returns (the first empty one, else a new
    // one), and its saved settings are applied there.
    for (const ColumnSpec& spec : state.columns) _grid->_apply_state(_grid->add_field(spec.table, spec.field), spec);

    QString status = QStringLiteral("Entwurf geladen: %1 Tabelle(n), %2 Feld(er).")
                         .arg(state.tables.size())
                         .arg(state.columns.size());
    if (!state.missing.isEmpty()) status += QStringLiteral("  ⚠ Nicht gefunden: ") + state.missing.join(QStringLiteral(", "));
    if (state.qtype) _cmb_qtype->setCurrentIndex(*state.qtype);
    if (!state.invalid.isEmpty())
        status += QStringLiteral("  ⚠ Ungültige Angaben übergangen: ") + state.invalid.join(QStringLiteral(", "));
    _set_status(status);

    _on_switch_view(VIEW_DESIGN);
    // Cleared last, so the loaded design counts as unchanged even if any step above marked it
    // changed.
    _dirty = false;
}
