// DesignView: field rows, the property panel, the key toggle, adding, removing and moving fields.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QToolButton>

#include "database/connection.h"
#include "database/schema.h"
#include "database/schema_sql_text.h"
#include "database/sql_utils.h"
#include "common/logging.h"
#include "common/text_cut.h"
#include "ui/table_design/design_view.h"
#include "ui/common/dialog_seam.h"

namespace {

const Logger log_fields(QStringLiteral("kalvento.ui.design_fields"));

// Grid columns: a cell with the key button, the name item with the row's extras, and a cell with
// the type combo.
enum Column { COL_KEY = 0, COL_NAME, COL_TYPE };

const QString KEY_STYLE = QStringLiteral("QToolButton { border: none; background: transparent; }"
                                         "QToolButton:checked { background: #FFEBEE; border-radius: 4px; }");

// Extras kept with a row's name item.
const QString X_SOURCE = QStringLiteral("source_name");
const QString X_NOT_NULL = QStringLiteral("not_null");
const QString X_UNIQUE = QStringLiteral("unique");
const QString X_DEFAULT = QStringLiteral("default");
const QString X_ROUND = QStringLiteral("display_round");
const QString X_SYMBOL = QStringLiteral("display_symbol");
const QString X_LABELS = QStringLiteral("fk_label_cols");

// Only REAL, INTEGER and NUMERIC, ignoring case and surrounding spaces, allow the rounding and
// symbol fields.
bool allows_format(const QString& type)
{
    const QString t = type.trimmed().toUpper();
    return t == QLatin1String("REAL") || t == QLatin1String("INTEGER") || t == QLatin1String("NUMERIC");
}

// Looks the type up in DATATYPES after trimming and upper-casing; an unknown type gives an empty
// text.
QString info_text(const QString& type)
{
    for (const auto& [name, info] : DesignView::DATATYPES) {
        if (name == type.trimmed().toUpper()) return info;
    }
    return QString();
}

// Accepts whole numbers from -3 to 6. E.g. "7", "2.5" and "" give nullopt, so no rounding is
// stored.
std::optional<int> round_value(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < -3 || value > 6) return std::nullopt;
    return value;
}

// Sets the guard for a scope and restores what it was.
class Guard {
public:
    // Handlers return early while _loading_props is set. Restoring the old value, not false, keeps
    // an outer guard in force when guards nest.
    explicit Guard(bool& flag) : _flag(flag), _previous(flag) { _flag = true; }
    ~Guard() { _flag = _previous; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    bool& _flag;
    bool _previous;
};

}  // namespace

// Absent values are stored as null QVariants, so _row_column can tell "none" from an empty string.
// A null source marks a field that is not yet in the database.
QVariantMap DesignView::_extras_of(const ColumnInfo& column, const std::optional<QString>& source_name)
{
    QVariantMap extras;
    extras[X_SOURCE] = source_name ? QVariant(*source_name) : QVariant();
    extras[X_NOT_NULL] = column.not_null;
    extras[X_UNIQUE] = column.unique;
    extras[X_DEFAULT] = column.default_value ? QVariant(*column.default_value) : QVariant();
    extras[X_ROUND] = column.display_round ? QVariant(*column.display_round) : QVariant();
    extras[X_SYMBOL] = column.display_symbol;
    extras[X_LABELS] = column.fk_label_cols;
    return extras;
}

int DesignView::_append_row(const ColumnInfo& column, const std::optional<QString>& source_name)
{
    // The guard makes handlers that check _loading_props ignore the changes made while the row is
    // built.
    Guard guard(_loading_props);
    const int row = _grid->rowCount();
    _grid->insertRow(row);

    // The key and type cells hold widgets; the items under them can be selected but not edited.
    for (int col : {COL_KEY, COL_TYPE}) {
        auto* placeholder = new QTableWidgetItem;
        placeholder->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        _grid->setItem(row, col, placeholder);
    }
    auto* key = new QToolButton(_grid);
    key->setCheckable(true);
    key->setFixedSize(28, 24);
    key->setIconSize(QSize(20, 20));
    key->setStyleSheet(KEY_STYLE);
    // The state is set before the toggled signal is connected, so building the row does not run
    // _on_key_toggled.
    key->setChecked(column.is_primary_key());
    key->setEnabled(!_read_only);
    _show_key_state(key, key->isChecked());
    // The handler gets the button, not a row number, because rows move and are removed; the row is
    // looked up when the toggle happens.
    connect(key, &QToolButton::toggled, this, [this, key](bool checked) { _on_key_toggled(key, checked); });
    // Centred in its cell.
    auto* holder = new QWidget(_grid);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(key, 0, Qt::AlignCenter);
    _grid->setCellWidget(row, COL_KEY, holder);

    auto* name = new QTableWidgetItem(column.name);
    // Properties not shown in the grid travel with the name item under Qt::UserRole, so they move
    // with the row's contents.
    name->setData(Qt::UserRole, _extras_of(column, source_name));
    name->setFlags(_read_only ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                              : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    _grid->setItem(row, COL_NAME, name);

    auto* type = new QComboBox(_grid);
    // Filled before connecting, and under a signal blocker, so setup does not mark the view dirty.
    _fill_type_combo(type, column.display_type());
    type->setEnabled(!_read_only);
    connect(type, &QComboBox::currentIndexChanged, this, [this, type] { _on_type_changed(type); });
    _grid->setCellWidget(row, COL_TYPE, type);
    return row;
}

void DesignView::_fill_type_combo(QComboBox* combo, const QString& type)
{
    const QSignalBlocker blocker(combo);
    combo->clear();
    for (const auto& [name, info] : DATATYPES) combo->addItem(name);
    // A declared type that is none of the offered ones stays until the user picks another.
    if (combo->findText(type, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0) combo->addItem(type);
    combo->setCurrentText(type);
}

void DesignView::_show_key_state(QToolButton* button, bool checked)
{
    button->setIcon(checked ? _pk_icon : QIcon());
    button->setToolTip(checked ? QStringLiteral("Primärschlüssel entfernen") : QStringLiteral("Als Primärschlüssel markieren"));
    button->setText(QString());
}

QToolButton* DesignView::_key_button(int row) const
{
    QWidget* cell = _grid->cellWidget(row, COL_KEY);
    // Null when the row has no key cell widget.
    return cell ? cell->findChild<QToolButton*>() : nullptr;
}

QComboBox* DesignView::_type_combo(int row) const
{
    return qobject_cast<QComboBox*>(_grid->cellWidget(row, COL_TYPE));
}

// A linear scan that matches the cell widget itself or any widget inside it; returns -1 for a
// widget no longer in the grid.
int DesignView::_row_of_widget(const QWidget* widget, int column) const
{
    for (int row = 0; row < _grid->rowCount(); ++row) {
        const QWidget* cell = _grid->cellWidget(row, column);
        if (cell && (cell == widget || cell->isAncestorOf(widget))) return row;
    }
    return -1;
}

// The name and extras come from the name item; the type and key come from the cell widgets.
DesignView::RowState DesignView::_read_row(int row) const
{
    RowState state;
    const QTableWidgetItem* item = _grid->item(row, COL_NAME);
    state.name = item ? item->text() : QString();
    state.extras = item ? item->data(Qt::UserRole).toMap() : QVariantMap();
    // A row whose cell widgets are gone (while rows are removed) reads as empty.
    const QComboBox* type = _type_combo(row);
    const QToolButton* key = _key_button(row);
    state.type = type ? type->currentText() : QString();
    state.key = key && key->isChecked();
    return state;
}

// Expects the row to have its item and both cell widgets.
void DesignView::_write_row(int row, const RowState& state)
{
    Guard guard(_loading_props);
    QTableWidgetItem* item = _grid->item(row, COL_NAME);
    item->setText(state.name);
    item->setData(Qt::UserRole, state.extras);
    QToolButton* key = _key_button(row);
    {
        // Blocked so that setting the state does not run _on_key_toggled, which would change
        // extras and the current row.
        const QSignalBlocker blocker(key);
        key->setChecked(state.key);
    }
    // The icon and tooltip are updated by hand because the blocked signal did not trigger it.
    _show_key_state(key, state.key);
    _fill_type_combo(_type_combo(row), state.type);
}

ColumnInfo DesignView::_row_column(int row, std::optional<QString>* source_name) const
{
    const RowState state = _read_row(row);
    ColumnInfo c;
    // cid is the grid position; primary_key is 1 or 0. The source name is written only when an out
    // pointer is given.
    c.cid = row;
    c.name = state.name.trimmed();
    c.type = state.type;
    c.not_null = state.extras.value(X_NOT_NULL).toBool();
    c.unique = state.extras.value(X_UNIQUE).toBool();
    const QVariant dflt = state.extras.value(X_DEFAULT);
    if (!dflt.isNull()) c.default_value = dflt.toString();
    const QVariant round = state.extras.value(X_ROUND);
    if (!round.isNull()) c.display_round = round.toInt();
    c.display_symbol = state.extras.value(X_SYMBOL).toString();
    c.fk_label_cols = state.extras.value(X_LABELS).toString();
    c.primary_key = state.key ? 1 : 0;
    if (source_name) {
        const QVariant source = state.extras.value(X_SOURCE);
        *source_name = source.isNull() ? std::nullopt : std::optional<QString>(source.toString());
    }
    return c;
}

void DesignView::_make_current(int row)
{
    // setCurrentCell signals only on a change, hence the direct call below.
    _grid->setCurrentCell(row, COL_NAME);
    // The panel follows even when the cell was current already.
    _on_current_cell_changed(row);
}

void DesignView::_clear_panel()
{
    // Under the guard, clearing the fields does not write empty values into a row.
    Guard guard(_loading_props);
    _prop_name->clear();
    _prop_default->clear();
    _prop_display_round->clear();
    _prop_display_symbol->clear();
    _type_info->clear();
    _chk_not_null->setChecked(false);
    _chk_unique->setChecked(false);
    _prop_group->setEnabled(false);
}

// Outside the grid's rows, or with no schema, the panel is cleared and disabled.
void DesignView::_on_current_cell_changed(int row)
{
    if (row < 0 || row >= _grid->rowCount() || !_schema) {
        _clear_panel();
        return;
    }
    Guard guard(_loading_props);
    const RowState state = _read_row(row);
    _prop_group->setEnabled(!_read_only);
    _prop_name->setText(state.name);
    // A key row shows NOT NULL and UNIQUE as checked and locked, whatever its extras hold.
    _chk_not_null->setChecked(state.key || state.extras.value(X_NOT_NULL).toBool());
    _chk_unique->setChecked(state.key || state.extras.value(X_UNIQUE).toBool());
    _chk_not_null->setEnabled(!state.key);
    _chk_unique->setEnabled(!state.key);
    const QVariant dflt = state.extras.value(X_DEFAULT);
    _prop_default->setText(dflt.isNull() ? QString() : dflt.toString());
    const QVariant round = state.extras.value(X_ROUND);
    _prop_display_round->setText(round.isNull() ? QString() : QString::number(round.toInt()));
    _prop_display_symbol->setText(state.extras.value(X_SYMBOL).toString());
    _update_format_fields(state.type);
}

void DesignView::_update_format_fields(const QString& type)
{
    _type_info->setText(info_text(type));
    _prop_display_round->setEnabled(allows_format(type));
    _prop_display_symbol->setEnabled(allows_format(type));
}

// The name is written under the guard so that _on_grid_item_changed does not copy it back into the
// panel.
void DesignView::_on_panel_name_changed(const QString& text)
{
    const int row = _grid->currentRow();
    if (_loading_props || row < 0) return;
    {
        Guard guard(_loading_props);
        _grid->item(row, COL_NAME)->setText(text);
    }
    _set_dirty(true);
}

// Each change rewrites all panel values into the current row's extras. A blank default and an
// out-of-range rounding are stored as null; the symbol keeps at most 3 code points.
void DesignView::_on_panel_property_changed()
{
    const int row = _grid->currentRow();
    if (_loading_props || row < 0) return;
    RowState state = _read_row(row);
    // For types without formatting, the rounding and symbol fields are emptied first, so they are
    // stored empty.
    if (!allows_format(state.type)) {
        Guard guard(_loading_props);
        _prop_display_round->clear();
        _prop_display_symbol->clear();
    }
    state.extras[X_NOT_NULL] = _chk_not_null->isChecked();
    state.extras[X_UNIQUE] = _chk_unique->isChecked();
    const QString dflt = _prop_default->text().trimmed();
    state.extras[X_DEFAULT] = dflt.isEmpty() ? QVariant() : QVariant(dflt);
    const std::optional<int> round = round_value(_prop_display_round->text());
    state.extras[X_ROUND] = round ? QVariant(*round) : QVariant();
    state.extras[X_SYMBOL] = first_code_points(_prop_display_symbol->text().trimmed(), 3);
    {
        Guard guard(_loading_props);
        _grid->item(row, COL_NAME)->setData(Qt::UserRole, state.extras);
    }
    _set_dirty(true);
}

// Every type change marks the view dirty; the format fields follow only when the combo's row is
// current.
void DesignView::_on_type_changed(QComboBox* combo)
{
    if (_loading_props) return;
    _set_dirty(true);
    const int row = _row_of_widget(combo, COL_TYPE);
    if (row >= 0 && row == _grid->currentRow()) {
        Guard guard(_loading_props);
        _update_format_fields(combo->currentText());
    }
}

void DesignView::_on_key_toggled(QToolButton* button, bool checked)
{
    if (_loading_props) return;
    _show_key_state(button, checked);
    const int row = _row_of_widget(button, COL_KEY);
    if (row < 0) return;
    // Checking the key also stores NOT NULL and UNIQUE as true; unchecking leaves them as they
    // were.
    if (checked) {
        RowState state = _read_row(row);
        state.extras[X_NOT_NULL] = true;
        state.extras[X_UNIQUE] = true;
        Guard guard(_loading_props);
        _grid->item(row, COL_NAME)->setData(Qt::UserRole, state.extras);
    }
    // Re-shows the panel so the checkboxes pick up the new key state.
    _make_current(row);
    _set_dirty(true);
}

void DesignView::_on_grid_item_changed(int row, int column)
{
    // Only edits of the name column count.
    if (_loading_props || column != COL_NAME) return;
    _set_dirty(true);
    // A name typed in the grid shows in the panel at once.
    if (row == _grid->currentRow()) {
        Guard guard(_loading_props);
        _prop_name->setText(_grid->item(row, COL_NAME)->text());
    }
}

// The new field has no source name, so it counts as a field not yet stored.
void DesignView::_add_field()
{
    if (_read_only) return;
    ColumnInfo column;
    column.name = QStringLiteral("NeueSpalte");
    column.type = QStringLiteral("TEXT");
    const int row = _append_row(column, std::nullopt);
    _make_current(row);
    _set_dirty(true);
}

namespace {

// ASCII-only case-insensitive comparison, e.g. "Name" and "NAME" are equal.
bool same_name(const QString& a, const QString& b)
{
    return ascii_lower(a) == ascii_lower(b);
}

// The question before a field goes that keys or CHECK constraints name: the keys of this
// table that go with it (`own`), those of other tables that break (`others`) and the
// constraints that go with it (`checks`).
QString removal_question(const QString& field, const QStringList& own, const QStringList& others,
                         const QStringList& checks)
{
    // The heading uses the relation wording when any key is involved, otherwise the CHECK wording.
    // E.g. no keys and one CHECK give the CHECK heading and the closing question about the field
    // and its constraints.
    QStringList lines = {QStringLiteral("Feld \"") + field +
                             (own.empty() && others.isEmpty()
                                  ? QStringLiteral("\" wird in einer CHECK-Bedingung der Tabelle genannt:")
                                  : QStringLiteral("\" ist Teil einer Fremdschlüssel-Beziehung:")),
                         QString()};
    if (!own.empty()) {
        lines << QStringLiteral("Beziehung in dieser Tabelle (wird mitgelöscht):");
        for (const QString& line : own) lines << QStringLiteral("  ") + line;
    }
    if (!others.isEmpty()) {
        lines << QStringLiteral("Beziehung in anderen Tabellen (wird ungültig):");
        for (const QString& line : others) lines << QStringLiteral("  ") + line;
    }
    if (!checks.isEmpty()) {
        lines << QStringLiteral("CHECK-Bedingung(en), die das Feld nennen (werden mitgelöscht):");
        for (const QString& check : checks) lines << QStringLiteral("  ") + check;
    }
    lines << QString()
          << (own.empty() && others.isEmpty()
                  ? QStringLiteral("Feld und betroffene Bedingung(en) wirklich löschen?")
                  : checks.isEmpty() ? QStringLiteral("Feld und betroffene Beziehung(en) wirklich löschen?")
                                     : QStringLiteral("Feld, Beziehung(en) und Bedingung(en) wirklich löschen?"));
    return lines.join(u'\n');
}

}  // namespace

// `field` appears only in the displayed lines; `stored` is used for matching. A key of another
// table that has no target column matches only when `stored` is this table's single primary-key
// column.
QStringList DesignView::_keys_pointing_at(const QString& field, const QString& stored) const
{
    // Other tables name the column as it stands in the database, in any letter case (as
    // SQLite matches names), or name none and so point at a one-column primary key.
    const std::vector<ColumnInfo> stored_key = _schema ? _schema->primary_key_columns() : std::vector<ColumnInfo>{};
    const bool is_stored_key = stored_key.size() == 1 && same_name(stored_key.front().name, stored);
    QStringList others;
    try {
        SchemaReader reader(_db);
        for (const QString& table : _db.get_tables()) {
            if (table == _table_name) continue;
            // A table whose keys cannot be read is logged and skipped, and the others are still
            // checked.
            try {
                for (const ForeignKeyInfo& fk : reader.read_table(table).foreign_keys) {
                    if (same_name(fk.table, _table_name) && (fk.to_col ? same_name(*fk.to_col, stored) : is_stored_key))
                        others << u'"' + table + u'.' + fk.from_col + QStringLiteral("\" -> \"") + _table_name +
                                      u'.' + field + u'"';
                }
            } catch (const std::exception& e) {
                log_fields.debug(QStringLiteral("Keys of %1 not read: %2").arg(table, error_text(e)));
            }
        }
    } catch (const std::exception& e) {
        log_fields.debug(QStringLiteral("Table list not read: %1").arg(error_text(e)));
    }
    return others;
}

QStringList DesignView::_checks_naming(const std::optional<QString>& source) const
{
    // CHECK constraints that name the stored column go with it in the rebuild.
    if (!_schema || !source) return {};
    // The columns that stay after removal, and a rename map that drops the source column, let
    // CarriedParts report which CHECK constraints can no longer be carried.
    std::vector<ColumnInfo> kept;
    for (const ColumnInfo& c : _schema->columns)
        if (!same_name(c.name, *source)) kept.push_back(c);
    const sql_text::CarriedParts carried(
        _table_name, _schema->create_sql, _schema->column_names(), kept,
        [&](const QString& c) { return same_name(c, *source) ? std::nullopt : std::optional<QString>(c); });
    return carried.lost_checks();
}

void DesignView::_remove_field()
{
    // Does nothing when read-only or when no row is current.
    const int row = _grid->currentRow();
    if (_read_only || row < 0) return;
    std::optional<QString> source;
    const ColumnInfo column = _row_column(row, &source);
    const QString field = column.name;
    if (!field.isEmpty()) {
        // (a) keys of this table on the field, (b) keys of other tables that point at it.
        std::vector<size_t> own;
        QStringList own_lines;
        for (size_t i = 0; i < _fk_list.size(); ++i) {
            // This table's own keys are matched on the current field name, exactly.
            if (_fk_list[i].from_col != field) continue;
            own.push_back(i);
            const ForeignKeyInfo& fk = _fk_list[i];
            own_lines << fk.from_col + QStringLiteral(" -> ") + fk.table + u'.' + fk.to_col.value_or(QString());
        }
        // A field not yet stored is looked up by its current name.
        const QStringList others = _keys_pointing_at(field, source.value_or(field));
        const QStringList checks = _checks_naming(source);
        if (!own.empty() || !others.isEmpty() || !checks.isEmpty()) {
            const QList<dialog_seam::ChoiceButton> buttons = {{QStringLiteral("Löschen"), QMessageBox::DestructiveRole},
                                                              {QStringLiteral("Abbrechen"), QMessageBox::RejectRole}};
            // Asks only when something is affected; only "Löschen" (index 0) goes on.
            if (dialog_seam::choose(this, QMessageBox::Warning, QStringLiteral("Feld löschen"),
                                    removal_question(field, own_lines, others, checks), buttons, 1, 1, 480) != 0)
                return;
            // Erased from the back so the remaining indices stay valid, e.g. indices 1 and 3: 3
            // first, then 1.
            for (auto it = own.rbegin(); it != own.rend(); ++it)
                _fk_list.erase(_fk_list.begin() + static_cast<std::ptrdiff_t>(*it));
            _refresh_fk_table();
        }
    }
    {
        Guard guard(_loading_props);
        _grid->removeRow(row);
    }
    _set_dirty(true);
    if (_grid->rowCount() == 0) {
        _clear_panel();
        return;
    }
    // The row that moved into the gap becomes current, or the new last row when the last was
    // removed; e.g. removing row 4 of 5 selects row 3.
    _make_current(std::min(row, _grid->rowCount() - 1));
}

// Swaps the contents of two rows, extras and source name included, instead of moving the widgets.
// A target outside the grid is ignored.
void DesignView::_move_field(int delta)
{
    const int row = _grid->currentRow();
    const int target = row + delta;
    if (_read_only || row < 0 || target < 0 || target >= _grid->rowCount()) return;
    const RowState a = _read_row(row);
    const RowState b = _read_row(target);
    _write_row(row, b);
    _write_row(target, a);
    _make_current(target);
    _set_dirty(true);
}
