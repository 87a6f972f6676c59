/*
 * QbeGrid is a table whose columns each describe one query field through cell widgets: a field
 * combo, a source label, aggregate and sort combos, a show check, and edits for the criteria, the
 * or-rows and the update value. _init_column creates one column's widgets, and each edit in them
 * emits changed. The listings read the columns in visual order into ColumnSpec values. Moving or
 * deleting a column reads every column's state, removes all columns and rebuilds them from those
 * states, so logical and visual indices match again afterwards. Which rows show depends on the
 * query type and on how many or-rows have been opened.
 */
#include "ui/query_designer/qbe_grid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QAbstractItemView>
#include <QMetaObject>
#include <algorithm>

#include "ui/query_designer/qbe_constants.h"

namespace qbe_detail {

namespace {

const QString CRIT_PLACEHOLDER = QStringLiteral("z. B.  \"Berlin\"  oder  >100");
const QString UPDATE_PLACEHOLDER = QStringLiteral("= Ausdruck  oder  Wert");
const QString AGG_TOOLTIP = QStringLiteral(
    "Leer = normale Auswahl.\nGruppierung, Summe, Anzahl, Mittelwert, Min, Max erzeugen GROUP BY.\n"
    "Bedingung filtert vor der Gruppierung und wird nicht angezeigt.");
const QString UPDATE_TOOLTIP = QStringLiteral(
    "SQL-Ausdruck: mit = einleiten, z.\u00A0B.:\n  = '0' || Telefon\n  = Preis * 1.19\n"
    "Fester Wert: direkt eingeben, z.\u00A0B.  Berlin  oder  42");
const QString GRID_TOOLTIP = QStringLiteral(
    "QBE-Raster: Felder per Drag & Drop einfügen.\nSpaltenkopf ziehen = Spalte verschieben.\n"
    "Rechtsklick auf Spaltenkopf = Spalte löschen.");
const QString HEADER_TOOLTIP = QStringLiteral("Spaltenkopf ziehen zum Verschieben, Rechtsklick zum Löschen");
const QString ADD_OR_TOOLTIP = QStringLiteral(
    "Klicken: fügt eine weitere Oder-Zeile hinzu.\nJede Oder-Zeile bildet eine eigene OR-Gruppe; Kriterien "
    "innerhalb derselben Zeile werden mit AND verbunden.");

// Item data of the field combos is a two-element list holding the source and the field; the empty
// first item holds two empty strings.
QStringList pair_data(const QString& source, const QString& field) { return {source, field}; }

// A null combo, or item data that is not exactly two strings, gives two empty strings. Example:
// data {"Kunden", "Ort"} gives the pair ("Kunden", "Ort").
std::pair<QString, QString> current_pair(const QComboBox* combo)
{
    if (!combo) return {};
    const QStringList data = combo->currentData().toStringList();
    if (data.size() != 2) return {};
    return {data[0], data[1]};
}

// Cell editors have no frame; an empty placeholder is not set.
QLineEdit* make_edit(const QString& placeholder = QString())
{
    auto* edit = new QLineEdit;
    edit->setFrame(false);
    if (!placeholder.isEmpty()) edit->setPlaceholderText(placeholder);
    return edit;
}

// A text the combo does not have selects the first entry instead.
void select_text(QComboBox* combo, const QString& text)
{
    const int index = combo->findText(text);
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

// Trims each text and drops only trailing empty rows, so an empty row between filled ones keeps
// the positions of the rows after it. Example: {" a ", "", "b", "", " "} gives {"a", "", "b"}.
QStringList trimmed_or_rows(const QStringList& texts)
{
    QStringList rows;
    for (const QString& t : texts) rows << t.trimmed();
    while (!rows.isEmpty() && rows.last().isEmpty()) rows.removeLast();
    return rows;
}

}  // namespace

// Starts with GRID_ROWS rows and MIN_COLS columns.
QbeGrid::QbeGrid(QWidget* parent) : QTableWidget(GRID_ROWS, MIN_COLS, parent)
{
    setVerticalHeaderLabels(ROW_LABELS);
    QHeaderView* vertical = verticalHeader();
    vertical->setDefaultSectionSize(GRID_ROW_H);
    // Rows have a fixed height, which rows_height() adds up.
    vertical->setSectionResizeMode(QHeaderView::Fixed);
    vertical->setFixedWidth(90);
    QHeaderView* horizontal = horizontalHeader();
    horizontal->setDefaultSectionSize(COL_WIDTH);
    horizontal->setSectionResizeMode(QHeaderView::Interactive);
    // Columns can be dragged; each move is reported through sectionMoved, which leads to a
    // rebuild.
    horizontal->setSectionsMovable(true);
    horizontal->setMinimumSectionSize(COL_MIN_WIDTH);
    horizontal->setDragEnabled(true);
    horizontal->setDragDropMode(QAbstractItemView::InternalMove);
    horizontal->setContextMenuPolicy(Qt::CustomContextMenu);
    setAcceptDrops(true);
    // Drops land on the viewport, so the viewport must accept drops as well as the table.
    viewport()->setAcceptDrops(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Items are never edited directly; all input goes through the cell widgets.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setToolTip(GRID_TOOLTIP);

    connect(horizontal, &QHeaderView::sectionMoved, this, &QbeGrid::_on_section_moved);
    connect(horizontal, &QHeaderView::customContextMenuRequested, this, &QbeGrid::_on_header_menu);
    // Only a click on the "+ Oder" row's header does anything: it drops the row selection that the
    // header click makes and opens one more or-row.
    connect(vertical, &QHeaderView::sectionClicked, this, [this](int row) {
        if (row != ROW_ADD_OR) return;
        clearSelection();
        add_or_row();
    });

    // Cell widgets come first, then the column numbers, the "+ Oder" header item and the row
    // visibility.
    for (int c = 0; c < columnCount(); ++c) _init_column(c);
    _renumber_headers();
    _set_add_or_header();
    _apply_visibility();
}

// ---- cell widgets ----

QComboBox* QbeGrid::field_combo(int col) const { return qobject_cast<QComboBox*>(cellWidget(ROW_FIELD, col)); }
QLabel* QbeGrid::table_label(int col) const { return qobject_cast<QLabel*>(cellWidget(ROW_TABLE, col)); }
QComboBox* QbeGrid::aggregate_combo(int col) const { return qobject_cast<QComboBox*>(cellWidget(ROW_AGG, col)); }
QComboBox* QbeGrid::sort_combo(int col) const { return qobject_cast<QComboBox*>(cellWidget(ROW_SORT, col)); }
QCheckBox* QbeGrid::show_check(int col) const
{
    // The check box sits inside a centring holder widget, so it is looked up as the holder's
    // child.
    QWidget* holder = cellWidget(ROW_SHOW, col);
    return holder ? holder->findChild<QCheckBox*>() : nullptr;
}
QLineEdit* QbeGrid::criteria_edit(int col) const { return qobject_cast<QLineEdit*>(cellWidget(ROW_CRIT, col)); }
QLineEdit* QbeGrid::or_edit(int col, int k) const
{
    // An or-row index outside 0..MAX_OR_ROWS-1 gives nullptr.
    if (k < 0 || k >= MAX_OR_ROWS) return nullptr;
    return qobject_cast<QLineEdit*>(cellWidget(ROW_OR + k, col));
}
QLineEdit* QbeGrid::update_edit(int col) const { return qobject_cast<QLineEdit*>(cellWidget(ROW_UPDATE, col)); }

// Finds the column by its widget rather than by an index captured earlier; -1 when no column in
// that row holds the widget.
int QbeGrid::_column_of(const QWidget* cell_widget, int row) const
{
    for (int c = 0; c < columnCount(); ++c)
        if (cellWidget(row, c) == cell_widget) return c;
    return -1;
}

// Refills the combo from _all_fields: the empty item first, then one item per field, each with
// "source.field" as its tooltip.
void QbeGrid::_fill_field_combo(QComboBox* combo) const
{
    combo->clear();
    combo->addItem(QString(), pair_data(QString(), QString()));
    for (const auto& [source, field] : _all_fields) {
        combo->addItem(_field_combo_label(source, field), pair_data(source, field));
        combo->setItemData(combo->count() - 1, source + QLatin1Char('.') + field, Qt::ToolTipRole);
    }
}

void QbeGrid::_init_column(int col)
{
    auto* field = new QComboBox;
    _fill_field_combo(field);
    field->view()->setMinimumWidth(320);
    setCellWidget(ROW_FIELD, col, field);
    // Choosing a field sets the source label to that field's source (empty for the empty item) and
    // emits changed.
    connect(field, &QComboBox::currentIndexChanged, this, [this, field] {
        const int c = _column_of(field, ROW_FIELD);
        if (QLabel* label = table_label(c)) label->setText(current_pair(field).first);
        emit changed();
    });

    auto* table = new QLabel;
    table->setAlignment(Qt::AlignCenter);
    table->setProperty("qbeTableLabel", QStringLiteral("true"));
    setCellWidget(ROW_TABLE, col, table);

    auto* aggregate = new QComboBox;
    aggregate->addItems(AGG_OPTIONS);
    aggregate->setToolTip(AGG_TOOLTIP);
    setCellWidget(ROW_AGG, col, aggregate);
    connect(aggregate, &QComboBox::currentIndexChanged, this, &QbeGrid::changed);

    auto* sort = new QComboBox;
    sort->addItems({QString(), SORT_ASC, SORT_DESC});
    setCellWidget(ROW_SORT, col, sort);
    connect(sort, &QComboBox::currentIndexChanged, this, &QbeGrid::changed);

    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignCenter);
    auto* show = new QCheckBox;
    // New columns are shown by default, and clear_all restores that.
    show->setChecked(true);
    layout->addWidget(show);
    setCellWidget(ROW_SHOW, col, holder);
    connect(show, &QCheckBox::toggled, this, &QbeGrid::changed);

    auto* criteria = make_edit(CRIT_PLACEHOLDER);
    setCellWidget(ROW_CRIT, col, criteria);
    connect(criteria, &QLineEdit::textChanged, this, &QbeGrid::changed);
    // Every column gets all MAX_OR_ROWS or-row edits; the rows not yet opened are only hidden.
    for (int k = 0; k < MAX_OR_ROWS; ++k) {
        QLineEdit* edit = make_edit();
        setCellWidget(ROW_OR + k, col, edit);
        connect(edit, &QLineEdit::textChanged, this, &QbeGrid::changed);
    }
    QLineEdit* update = make_edit(UPDATE_PLACEHOLDER);
    update->setToolTip(UPDATE_TOOLTIP);
    setCellWidget(ROW_UPDATE, col, update);
    connect(update, &QLineEdit::textChanged, this, &QbeGrid::changed);
}

void QbeGrid::_set_add_or_header()
{
    // The "+ Oder" row is drawn as a bold, coloured header item that acts like a button through
    // the header click handler.
    auto* item = new QTableWidgetItem(QStringLiteral("+ Oder"));
    item->setForeground(QColor(0x15, 0x65, 0xC0));
    QFont bold = item->font();
    bold.setBold(true);
    item->setFont(bold);
    item->setToolTip(ADD_OR_TOOLTIP);
    setVerticalHeaderItem(ROW_ADD_OR, item);
}

void QbeGrid::_apply_visibility()
{
    // Or-row k shows while k < _visible_or_rows; for example, with 2 visible, rows ROW_OR and
    // ROW_OR + 1 show. "+ Oder" hides once all or-rows show, and the update row shows only for an
    // update query.
    for (int k = 0; k < MAX_OR_ROWS; ++k) setRowHidden(ROW_OR + k, k >= _visible_or_rows);
    setRowHidden(ROW_ADD_OR, _visible_or_rows >= MAX_OR_ROWS);
    setRowHidden(ROW_UPDATE, _query_type != QTYPE_UPDATE);
}

void QbeGrid::_renumber_headers()
{
    for (int c = 0; c < columnCount(); ++c) {
        QTableWidgetItem* item = horizontalHeaderItem(c);
        if (!item) {
            item = new QTableWidgetItem;
            setHorizontalHeaderItem(c, item);
        }
        // Columns are numbered from 1 by logical index; after a rebuild, logical and visual order
        // match, so the numbers read left to right.
        item->setText(QString::number(c + 1));
        item->setToolTip(HEADER_TOOLTIP);
    }
}

int QbeGrid::rows_height() const
{
    // Frames, the column header and room for a horizontal scroll bar, plus every visible row.
    // Hidden rows do not count, so the result changes with the query type and the number of open
    // or-rows.
    int height = 2 * frameWidth() + horizontalHeader()->sizeHint().height() + horizontalScrollBar()->sizeHint().height();
    for (int row = 0; row < rowCount(); ++row)
        if (!isRowHidden(row)) height += rowHeight(row);
    return height;
}

// ---- field choices ----

std::vector<std::pair<QString, QString>> QbeGrid::refresh_fields(const std::vector<std::pair<QString, QString>>& all_fields)
{
    // The new list is stored so that columns created later offer the same choices.
    _all_fields = all_fields;
    std::vector<std::pair<QString, QString>> emptied;
    for (int v = 0; v < columnCount(); ++v) {
        // Walks the columns in visual order, so the emptied pairs come back in display order.
        const int c = horizontalHeader()->logicalIndex(v);
        QComboBox* combo = field_combo(c);
        if (!combo) continue;
        const auto remembered = current_pair(combo);
        // Blocking the combo keeps the refill from emitting changed for every column; the source
        // label is set by hand afterwards instead.
        const QSignalBlocker blocker(combo);
        _fill_field_combo(combo);
        combo->view()->setMinimumWidth(320);
        // A remembered field that is no longer offered leaves the combo on the empty item and is
        // reported. Example: if "Ort" of "Kunden" vanished, the column empties and ("Kunden",
        // "Ort") is returned.
        if (!remembered.first.isEmpty()) {
            const int index = combo->findData(pair_data(remembered.first, remembered.second));
            if (index >= 0) combo->setCurrentIndex(index);
            else emptied.push_back(remembered);
        }
        if (QLabel* label = table_label(c)) label->setText(current_pair(combo).first);
    }
    return emptied;
}

void QbeGrid::_set_field(int col, const QString& table, const QString& field)
{
    QComboBox* combo = field_combo(col);
    if (!combo) return;
    int index = combo->findData(pair_data(table, field));
    // A field not in the list is appended as an extra item, so a stored design can still show it.
    // setCurrentIndex then fires the combo's handler, which updates the label and emits changed.
    if (index < 0) {
        combo->addItem(_field_combo_label(table, field), pair_data(table, field));
        index = combo->count() - 1;
        combo->setItemData(index, table + QLatin1Char('.') + field, Qt::ToolTipRole);
    }
    combo->setCurrentIndex(index);
}

int QbeGrid::add_field(const QString& table, const QString& field)
{
    // Reuses the first column, in logical order, whose field is empty; the returned index is
    // logical.
    for (int c = 0; c < columnCount(); ++c) {
        if (!current_pair(field_combo(c)).first.isEmpty()) continue;
        _set_field(c, table, field);
        return c;
    }
    // With no empty column, a column is appended, filled with the current choices and given the
    // field, and the headers are renumbered.
    const int col = columnCount();
    insertColumn(col);
    _init_column(col);
    refresh_fields(_all_fields);
    _set_field(col, table, field);
    _renumber_headers();
    return col;
}

// ---- listings ----

ColumnSpec QbeGrid::_spec_of(int col, bool as_typed) const
{
    ColumnSpec spec;
    const auto [table, field] = current_pair(field_combo(col));
    spec.table = table;
    spec.field = field;
    if (QComboBox* sort = sort_combo(col)) spec.sort = sort->currentText();
    if (QCheckBox* show = show_check(col)) spec.show = show->isChecked();
    if (QComboBox* aggregate = aggregate_combo(col)) spec.aggregate = aggregate->currentText();
    // as_typed keeps the criteria untrimmed, for stored and rebuilt states. The or-row texts are
    // trimmed in both cases, and or_ is the first or-row.
    if (QLineEdit* criteria = criteria_edit(col)) spec.criteria = as_typed ? criteria->text() : criteria->text().trimmed();
    QStringList texts;
    for (int k = 0; k < MAX_OR_ROWS; ++k)
        if (QLineEdit* edit = or_edit(col, k)) texts << edit->text();
    spec.or_rows = trimmed_or_rows(texts);
    spec.or_ = spec.or_rows.isEmpty() ? QString() : spec.or_rows.first();
    if (QLineEdit* update = update_edit(col)) spec.new_value = update->text();
    return spec;
}

std::vector<ColumnSpec> QbeGrid::get_column_specs() const
{
    std::vector<ColumnSpec> specs;
    const QHeaderView* header = horizontalHeader();
    for (int v = 0; v < columnCount(); ++v) {
        const int col = header->logicalIndex(v);
        ColumnSpec spec = _spec_of(col, false);
        // Columns without a source are left out of the listing.
        if (!spec.table.isEmpty()) specs.push_back(std::move(spec));
    }
    return specs;
}

std::vector<ColumnSpec> QbeGrid::get_update_values() const
{
    std::vector<ColumnSpec> specs;
    for (const ColumnSpec& full : get_column_specs()) {
        // Copies only the source, field, criteria and or-rows, with the new value trimmed; every
        // other member keeps its default.
        ColumnSpec spec;
        spec.table = full.table;
        spec.field = full.field;
        spec.new_value = full.new_value.trimmed();
        spec.criteria = full.criteria;
        spec.or_ = full.or_;
        spec.or_rows = full.or_rows;
        specs.push_back(std::move(spec));
    }
    return specs;
}

// The state a rebuild or a move carries over, with the texts exactly as typed.
ColumnSpec QbeGrid::_column_state(int col) const { return _spec_of(col, true); }

// ---- editing the grid as a whole ----

void QbeGrid::clear_all()
{
    // Blocking the grid holds back changed while the widgets are reset, so a single changed is
    // emitted at the end. Source labels still update through the combos' own signals.
    QSignalBlocker blocker(this);
    for (int c = 0; c < columnCount(); ++c) {
        if (QComboBox* field = field_combo(c)) field->setCurrentIndex(0);
        if (QComboBox* aggregate = aggregate_combo(c)) aggregate->setCurrentIndex(0);
        if (QComboBox* sort = sort_combo(c)) sort->setCurrentIndex(0);
        if (QCheckBox* show = show_check(c)) show->setChecked(true);
        if (QLineEdit* criteria = criteria_edit(c)) criteria->clear();
        for (int k = 0; k < MAX_OR_ROWS; ++k)
            if (QLineEdit* edit = or_edit(c, k)) edit->clear();
        if (QLineEdit* update = update_edit(c)) update->clear();
    }
    // Resets every column to COL_WIDTH and closes all but one or-row; the column count stays the
    // same.
    horizontalHeader()->setDefaultSectionSize(COL_WIDTH);
    for (int c = 0; c < columnCount(); ++c) setColumnWidth(c, COL_WIDTH);
    _visible_or_rows = 1;
    _apply_visibility();
    _renumber_headers();
    blocker.unblock();
    emit changed();
}

void QbeGrid::set_query_type(int qtype)
{
    _query_type = qtype;
    // The aggregate row shows only for a select query; sort and show hide for a delete query; the
    // update row is handled by _apply_visibility.
    setRowHidden(ROW_AGG, qtype != QTYPE_SELECT);
    setRowHidden(ROW_SORT, qtype == QTYPE_DELETE);
    setRowHidden(ROW_SHOW, qtype == QTYPE_DELETE);
    _apply_visibility();
}

void QbeGrid::add_or_row()
{
    if (_visible_or_rows >= MAX_OR_ROWS) return;
    ++_visible_or_rows;
    _apply_visibility();
    emit changed();
}

void QbeGrid::_raise_or_rows(int count)
{
    // Only raises the number of open or-rows, never lowers it, with the count clamped to
    // 1..MAX_OR_ROWS. Example: 1 open and count 3 gives 3; a count of 0 leaves it unchanged.
    _visible_or_rows = std::max(_visible_or_rows, std::clamp(count, 1, MAX_OR_ROWS));
    _apply_visibility();
}

void QbeGrid::_apply_state(int col, const ColumnSpec& state)
{
    // The field is set only when both the source and the field are present; otherwise the column
    // keeps the empty item.
    if (!state.table.isEmpty() && !state.field.isEmpty()) _set_field(col, state.table, state.field);
    if (QComboBox* sort = sort_combo(col)) select_text(sort, state.sort);
    if (QComboBox* aggregate = aggregate_combo(col)) select_text(aggregate, state.aggregate);
    if (QCheckBox* show = show_check(col)) show->setChecked(state.show);
    if (QLineEdit* criteria = criteria_edit(col)) criteria->setText(state.criteria);
    QStringList values = state.or_rows;
    // A state that has only or_ fills the first or-row.
    if (values.isEmpty() && !state.or_.isEmpty()) values << state.or_;
    for (int k = 0; k < MAX_OR_ROWS; ++k)
        if (QLineEdit* edit = or_edit(col, k)) edit->setText(k < values.size() ? values[k] : QString());
    _raise_or_rows(static_cast<int>(values.size()));
    if (QLineEdit* update = update_edit(col)) update->setText(state.new_value);
}

void QbeGrid::_rebuild_columns(const std::vector<ColumnSpec>& states, int current_col)
{
    // While set, _on_section_moved ignores the header moves that a rebuild itself causes.
    _rebuilding_columns = true;
    {
        const QSignalBlocker blocker(this);
        // Removing every column deletes all cell widgets; each column then gets fresh ones.
        setColumnCount(0);
        _visible_or_rows = 1;
        // An empty state list still yields one empty column, so the grid never has zero columns.
        const std::vector<ColumnSpec> used = states.empty() ? std::vector<ColumnSpec>(1) : states;
        setColumnCount(static_cast<int>(used.size()));
        for (int c = 0; c < columnCount(); ++c) _init_column(c);
        _set_add_or_header();
        refresh_fields(_all_fields);
        for (int c = 0; c < columnCount(); ++c) _apply_state(c, used[static_cast<size_t>(c)]);
        // The columns are new: each stands where its index says.
        QHeaderView* header = horizontalHeader();
        for (int v = 0; v < columnCount(); ++v)
            if (header->logicalIndex(v) != v) header->moveSection(header->visualIndex(v), v);
        _renumber_headers();
        // Row visibility is applied again for the current query type and or-row count.
        set_query_type(_query_type);
        // The current cell is clamped to an existing column. Example: deleting column 2 of 3
        // leaves 2 states and the current column at min(2, 1) = 1.
        setCurrentCell(ROW_FIELD, std::clamp(current_col, 0, columnCount() - 1));
    }
    _rebuilding_columns = false;
    emit changed();
}

void QbeGrid::move_column(int from_col, int to_col)
{
    const int n = columnCount();
    // An out-of-range column, or a move onto the same column, changes nothing.
    if (from_col < 0 || to_col < 0 || from_col >= n || to_col >= n || from_col == to_col) return;
    std::vector<ColumnSpec> states;
    for (int c = 0; c < n; ++c) states.push_back(_column_state(c));
    ColumnSpec moved = states[static_cast<size_t>(from_col)];
    states.erase(states.begin() + from_col);
    states.insert(states.begin() + to_col, moved);
    _rebuild_columns(states, to_col);
}

void QbeGrid::delete_column(int col)
{
    const int n = columnCount();
    if (col < 0 || col >= n) return;
    std::vector<ColumnSpec> states;
    for (int c = 0; c < n; ++c)
        if (c != col) states.push_back(_column_state(c));
    // Example: deleting the only column leaves no states and a current column of min(0, -1) = -1;
    // the rebuild makes one empty column and clamps the current column to 0.
    _rebuild_columns(states, std::min(col, static_cast<int>(states.size()) - 1));
}

void QbeGrid::delete_current_column()
{
    if (currentColumn() >= 0) delete_column(currentColumn());
}

void QbeGrid::_on_section_moved(int logical, int old_visual, int new_visual)
{
    Q_UNUSED(logical);
    if (_rebuilding_columns || old_visual == new_visual) return;
    // The header is still inside its move when it reports it: rebuild once it is done.
    QMetaObject::invokeMethod(
        this,
        [this, new_visual] {
            if (_rebuilding_columns) return;
            std::vector<ColumnSpec> states;
            const QHeaderView* header = horizontalHeader();
            // Reads the states in the new visual order, so the moved column's state lands at its
            // new position once the columns are rebuilt.
            for (int v = 0; v < columnCount(); ++v) states.push_back(_column_state(header->logicalIndex(v)));
            _rebuild_columns(states, new_visual);
        },
        Qt::QueuedConnection);
}

void QbeGrid::_on_header_menu(const QPoint& pos)
{
    // The menu's moves work on the logical index, which matches the visual one after each rebuild;
    // left is disabled at the first column and right at the last.
    const int col = horizontalHeader()->logicalIndexAt(pos);
    if (col < 0) return;
    QMenu menu(this);
    QAction* left = menu.addAction(QStringLiteral("Spalte nach links"));
    left->setEnabled(col > 0);
    QAction* right = menu.addAction(QStringLiteral("Spalte nach rechts"));
    right->setEnabled(col < columnCount() - 1);
    menu.addSeparator();
    QAction* remove = menu.addAction(QStringLiteral("Spalte löschen"));
    QAction* chosen = menu.exec(horizontalHeader()->viewport()->mapToGlobal(pos));
    if (chosen == left) move_column(col, col - 1);
    else if (chosen == right) move_column(col, col + 1);
    else if (chosen == remove) delete_column(col);
}

// ---- drops and keys ----

void QbeGrid::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* mime = event->mimeData();
    // Only drags carrying a source name or a source field are accepted.
    if (mime->hasFormat(QString::fromLatin1(MIME_KALVENTO_TABLE)) || mime->hasFormat(QString::fromLatin1(MIME_JOIN_FIELD)))
        event->acceptProposedAction();
    else
        event->ignore();
}

void QbeGrid::dragMoveEvent(QDragMoveEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (mime->hasFormat(QString::fromLatin1(MIME_KALVENTO_TABLE)) || mime->hasFormat(QString::fromLatin1(MIME_JOIN_FIELD)))
        event->acceptProposedAction();
    else
        event->ignore();
}

void QbeGrid::dropEvent(QDropEvent* event)
{
    if (_drop(event->mimeData(), event->position().toPoint())) event->acceptProposedAction();
    else event->ignore();
}

bool QbeGrid::_drop(const QMimeData* mime, const QPoint& pos)
{
    if (mime->hasFormat(QString::fromLatin1(MIME_KALVENTO_TABLE))) {
        // A blank source name falls through to the field check and, without field data, the drop
        // is refused.
        const QString name = QString::fromUtf8(mime->data(QString::fromLatin1(MIME_KALVENTO_TABLE))).trimmed();
        if (!name.isEmpty()) {
            emit table_dropped(name);
            return true;
        }
    }
    if (!mime->hasFormat(QString::fromLatin1(MIME_JOIN_FIELD))) return false;
    const QString payload = QString::fromUtf8(mime->data(QString::fromLatin1(MIME_JOIN_FIELD)));
    // The field data is "source", a NUL, then "field"; data without a NUL is refused. Example:
    // "Kunden", NUL, "Ort" gives source "Kunden" and field "Ort".
    const qsizetype nul = payload.indexOf(QChar(0));
    if (nul < 0) return false;
    const QString source = payload.left(nul);
    const QString field = payload.mid(nul + 1);
    const QModelIndex index = indexAt(pos);
    // A field dropped on an update cell writes "= " and a source.field reference into that cell;
    // anywhere else it fills the first empty column or a new one.
    if (index.isValid() && index.row() == ROW_UPDATE) {
        if (QLineEdit* edit = update_edit(index.column())) {
            edit->setText(QStringLiteral("= ") + _sql_name_ref(_view_alias(source)) + QLatin1Char('.') + _sql_name_ref(field));
            emit changed();
            return true;
        }
    }
    add_field(source, field);
    emit changed();
    return true;
}

void QbeGrid::keyPressEvent(QKeyEvent* event)
{
    // Delete removes the current column only while the grid itself has focus, so Delete inside a
    // cell's line edit still edits its text.
    if (event->key() == Qt::Key_Delete && hasFocus() && currentColumn() >= 0) {
        delete_current_column();
        return;
    }
    // Return in a cell's line edit ends the typing there; it neither moves nor scrolls the
    // grid, nor reaches the window.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !hasFocus()) {
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

}  // namespace qbe_detail
