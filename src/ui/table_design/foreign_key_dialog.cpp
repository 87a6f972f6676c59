/*
 * Edits one foreign key in a modal form. The constructor builds the widgets, then either loads the
 * edited key through _fill_from or fills the lists for the first table, and last selects the
 * stored display columns. Each change of the referenced table runs _on_table_changed, which
 * rebuilds the reference-column and display-column lists from the schema and empties _label_order.
 * Selection changes in the display list keep _label_order in click order. After _on_accept has
 * checked the three name combos, the caller reads get_fk and get_fk_label_cols.
 */
#include "ui/table_design/foreign_key_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "database/connection.h"
#include "database/fk_options.h"
#include "database/fk_targets.h"
#include "database/schema.h"
#include "database/sql_utils.h"
#include "common/logging.h"
#include "ui/common/dialog_seam.h"

namespace design_detail {

const QStringList FK_ACTIONS = {QStringLiteral("NO ACTION"), QStringLiteral("CASCADE"), QStringLiteral("RESTRICT"),
                                QStringLiteral("SET NULL"), QStringLiteral("SET DEFAULT")};

namespace {

const Logger log_fk_dialog(QStringLiteral("kalvento.ui.foreign_key_dialog"));

// The entry that names `text`: the one written alike, else one that differs only in ASCII
// letter case (SQLite's rule for table and column names); -1 when there is none.
int find_name(const QComboBox* combo, const QString& text)
{
    // MatchFixedString alone compares without case in Qt, so MatchCaseSensitive is what makes this
    // first pass exact; the loop below is the case-blind fallback.
    const int exact = combo->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (exact >= 0) return exact;
    for (int i = 0; i < combo->count(); ++i)
        if (ascii_equals_ci(combo->itemText(i), text)) return i;
    return -1;
}

void select_text(QComboBox* combo, const QString& text)
{
    const int index = find_name(combo, text);
    if (index >= 0) combo->setCurrentIndex(index);
}

}  // namespace

FkEditDialog::FkEditDialog(DatabaseManager& db, const QStringList& local_columns, const std::optional<ForeignKeyInfo>& fk,
                           const QString& label_cols, const QString& current_table, QWidget* parent)
    : QDialog(parent), _db(db), _local_columns(local_columns), _current_table(current_table), _fk(fk)
{
    setWindowTitle(fk ? QStringLiteral("Fremdschlüssel bearbeiten") : QStringLiteral("Fremdschlüssel hinzufügen"));
    setMinimumWidth(420);
    _build_ui();
    // A new key has no stored target, so the lists are filled for whichever table the combo shows
    // first. The slot is called directly because the table combo was filled before its signal was
    // connected.
    if (_fk)
        _fill_from(*_fk);
    else
        _on_table_changed();
    // Runs after the label list is filled. Each setSelected fires _on_label_selection_changed, so
    // _label_order gets the matches in the list's row order, not in the order of label_cols.
    _preselect_labels(label_cols);
    // Wide enough for each line of the tip.
    resize(std::max(width(), 540), sizeHint().height());
}

void FkEditDialog::_build_ui()
{
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setSpacing(10);
    form->setContentsMargins(0, 0, 0, 0);

    _cmb_local = new QComboBox(this);
    _cmb_local->addItems(_local_columns);
    _cmb_local->setToolTip(QStringLiteral("Lokale Spalte, die den Fremdschlüssel trägt"));
    form->addRow(QStringLiteral("Lokale Spalte:"), _cmb_local);

    _cmb_table = new QComboBox(this);
    try {
        // If reading the tables throws, the list stays empty. _on_table_changed then returns at
        // once, and OK asks for a reference table, unless _fill_from adds the edited key's table.
        _cmb_table->addItems(_db.get_tables());
    } catch (const std::exception& e) {
        log_fk_dialog.debug(QStringLiteral("Table list not read: %1").arg(error_text(e)));
    }
    _cmb_table->setToolTip(QStringLiteral("Tabelle, auf die der FK verweist"));
    form->addRow(QStringLiteral("Referenz-Tabelle:"), _cmb_table);

    _cmb_column = new QComboBox(this);
    _cmb_column->setToolTip(QStringLiteral("Spalte in der Referenz-Tabelle (empfohlen: Primärschlüssel)"));
    form->addRow(QStringLiteral("Referenz-Spalte:"), _cmb_column);

    _lbl_no_target = new QLabel(this);
    _lbl_no_target->setObjectName(QStringLiteral("fk_no_target_note"));
    _lbl_no_target->setProperty("error", QStringLiteral("true"));
    _lbl_no_target->setWordWrap(true);
    _lbl_no_target->setVisible(false);
    form->addRow(QString(), _lbl_no_target);

    _cmb_on_delete = new QComboBox(this);
    _cmb_on_delete->addItems(FK_ACTIONS);
    _cmb_on_delete->setToolTip(QStringLiteral("Was passiert, wenn der referenzierte Datensatz gelöscht wird?\n"
                                              "NO ACTION / RESTRICT – Löschen verbieten\n"
                                              "CASCADE – abhängige Zeilen mitlöschen\n"
                                              "SET NULL – FK-Spalte auf NULL setzen"));
    form->addRow(QStringLiteral("ON DELETE:"), _cmb_on_delete);

    _cmb_on_update = new QComboBox(this);
    _cmb_on_update->addItems(FK_ACTIONS);
    _cmb_on_update->setToolTip(
        QStringLiteral("Was passiert, wenn der PK-Wert des referenzierten Datensatzes geändert wird?"));
    form->addRow(QStringLiteral("ON UPDATE:"), _cmb_on_update);

    _lst_labels = new QListWidget(this);
    _lst_labels->setFixedHeight(72);
    _lst_labels->setSelectionMode(QAbstractItemView::MultiSelection);
    _lst_labels->setToolTip(QStringLiteral("Spalten aus der Referenz-Tabelle, die im Datenblatt als lesbare "
                                           "Bezeichnung angezeigt werden. Mehrere Spalten mit Strg+Klick auswählen."));
    form->addRow(QStringLiteral("Anzeigefelder:"), _lst_labels);
    layout->addLayout(form);

    layout->addSpacing(8);
    auto* info = new QLabel(QStringLiteral("💡 Tipp: Wähle CASCADE bei 1:n-Beziehungen (z. B. Bestellung→Artikel),\n"
                                           "damit beim Löschen einer Bestellung alle Positionen mitgelöscht werden."),
                            this);
    info->setProperty("subheading", QStringLiteral("true"));
    info->setWordWrap(true);
    layout->addWidget(info);
    layout->addSpacing(4);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    connect(buttons, &QDialogButtonBox::accepted, this, &FkEditDialog::_on_accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // This is connected only after the table list was filled, so that filling fires nothing; the
    // constructor triggers the first refill itself.
    connect(_cmb_table, &QComboBox::currentIndexChanged, this, [this] { _on_table_changed(); });
    connect(_lst_labels, &QListWidget::itemSelectionChanged, this, &FkEditDialog::_on_label_selection_changed);
}

void FkEditDialog::_on_table_changed()
{
    _cmb_column->clear();
    _lst_labels->clear();
    _label_order.clear();
    _lbl_no_target->setVisible(false);
    const QString table = _cmb_table->currentText();
    if (table.isEmpty()) return;
    // A table that is gone has no schema to read. Only the edited key's target column is offered,
    // so OK can keep the key as it is while the note asks the user to choose.
    if (!_missing_table.isEmpty() && table == _missing_table) {
        _lbl_no_target->setText(QStringLiteral("Die Tabelle „") + table +
                                QStringLiteral("“ gibt es in dieser Datenbank nicht. Wähle eine vorhandene Tabelle "
                                               "oder entferne den Fremdschlüssel."));
        _lbl_no_target->setVisible(true);
        if (_fk && _fk->to_col) _cmb_column->addItem(*_fk->to_col);
        return;
    }
    try {
        const TableSchema schema = SchemaReader(_db).read_table(table);
        // Walking schema.columns below offers the targets in the table's column order.
        QStringList targets = referenceable_columns(_db, table);
        if (targets.isEmpty()) {
            _lbl_no_target->setText(QStringLiteral("Die Tabelle „") + table +
                                    QStringLiteral("“ hat keine Spalte, auf die ein Fremdschlüssel zeigen kann. Dafür "
                                                   "braucht sie einen Primärschlüssel aus genau einer Spalte oder eine "
                                                   "Spalte mit UNIQUE."));
            _lbl_no_target->setVisible(true);
        }
        // The edited key keeps its current target, even one that is no valid target.
        const bool own_table = _fk && ascii_equals_ci(_fk->table, table) && _fk->to_col;
        for (const ColumnInfo& c : schema.columns) {
            // Example: for an edited key on nr, where nr is neither key nor unique, targets lacks
            // nr, but own_table keeps it in the list.
            if (targets.contains(c.name) || (own_table && ascii_equals_ci(c.name, *_fk->to_col)))
                _cmb_column->addItem(c.name);
        }
        // Display columns leave out the primary key when there is one. Example: columns id (key),
        // name and city give name and city. A table without a key offers all its columns.
        const bool has_key = !schema.primary_key_columns().empty();
        for (const ColumnInfo& c : schema.columns) {
            if (!has_key || !c.is_primary_key()) _lst_labels->addItem(c.name);
        }
    } catch (const std::exception& e) {
        log_fk_dialog.debug(QStringLiteral("Columns of %1 not read: %2").arg(table, error_text(e)));
    }
}

void FkEditDialog::_fill_from(const ForeignKeyInfo& fk)
{
    // The key is shown as it stands, also on a column the grid no longer has or towards a
    // table that is gone: OK must not quietly move it to the first entry of a list.
    const auto find = [](QComboBox* combo, const QString& text) { return find_name(combo, text); };
    // A local column the grid no longer lists is added, so select_text below can pick it and OK
    // returns it unchanged.
    if (!fk.from_col.isEmpty() && find(_cmb_local, fk.from_col) < 0) _cmb_local->addItem(fk.from_col);
    select_text(_cmb_local, fk.from_col);
    if (!fk.table.isEmpty() && find(_cmb_table, fk.table) < 0) {
        // This is remembered so _on_table_changed shows the note instead of reading a schema that
        // does not exist.
        _missing_table = fk.table;
        // Adding to an empty combo makes the entry current and would fire one refill here and a
        // second one below. The blocker leaves a single refill to the lines below.
        const QSignalBlocker quiet(_cmb_table);
        _cmb_table->addItem(fk.table);
    }
    const int table_index = find(_cmb_table, fk.table);
    // setCurrentIndex refills through the slot only when the index really changes. When the table
    // is already current no signal comes, so the slot is called directly. Either way the lists are
    // rebuilt before the target column is selected.
    if (table_index >= 0 && table_index != _cmb_table->currentIndex())
        _cmb_table->setCurrentIndex(table_index);  // refills the column lists
    else
        _on_table_changed();
    if (fk.to_col) select_text(_cmb_column, *fk.to_col);
    // A blank action is shown as NO ACTION. A word the list lacks, even up to case, leaves the
    // combo at its first entry, which is also NO ACTION.
    const auto action = [](const QString& word) { return word.trimmed().isEmpty() ? QStringLiteral("NO ACTION") : word; };
    select_text(_cmb_on_delete, action(fk.on_delete));
    select_text(_cmb_on_update, action(fk.on_update));
}

void FkEditDialog::_preselect_labels(const QString& label_cols)
{
    const QStringList wanted = split_fk_label_cols(label_cols);
    for (int i = 0; i < _lst_labels->count(); ++i) {
        QListWidgetItem* item = _lst_labels->item(i);
        if (wanted.contains(item->text())) item->setSelected(true);
    }
}

void FkEditDialog::_on_label_selection_changed()
{
    QStringList selected;
    for (int i = 0; i < _lst_labels->count(); ++i) {
        if (_lst_labels->item(i)->isSelected()) selected << _lst_labels->item(i)->text();
    }
    // This keeps click order: unselected names are removed and new ones are appended. Example:
    // with a list of name and city, clicking city and then name gives city, name; deselecting city
    // then leaves name.
    _label_order.erase(std::remove_if(_label_order.begin(), _label_order.end(),
                                      [&](const QString& name) { return !selected.contains(name); }),
                       _label_order.end());
    for (const QString& name : selected) {
        if (!_label_order.contains(name)) _label_order << name;
    }
}

void FkEditDialog::_on_accept()
{
    QString missing;
    // The first empty combo in form order decides the message. The dialog stays open until all
    // three are set.
    if (_cmb_local->currentText().isEmpty())
        missing = QStringLiteral("Bitte eine lokale Spalte wählen.");
    else if (_cmb_table->currentText().isEmpty())
        missing = QStringLiteral("Bitte eine Referenz-Tabelle wählen.");
    else if (_cmb_column->currentText().isEmpty())
        missing = QStringLiteral("Bitte eine Referenz-Spalte wählen.");
    if (!missing.isEmpty()) {
        dialog_seam::warning(this, QStringLiteral("Fehler"), missing);
        return;
    }
    accept();
}

ForeignKeyInfo FkEditDialog::get_fk() const
{
    ForeignKeyInfo fk;
    // id and seq carry over from the edited key. A new key keeps ForeignKeyInfo's defaults for
    // them.
    if (_fk) {
        fk.id = _fk->id;
        fk.seq = _fk->seq;
    }
    fk.table = _cmb_table->currentText();
    fk.from_col = _cmb_local->currentText();
    fk.to_col = _cmb_column->currentText();
    fk.on_update = _cmb_on_update->currentText();
    fk.on_delete = _cmb_on_delete->currentText();
    return fk;
}

QString FkEditDialog::get_fk_label_cols() const
{
    return join_fk_label_cols(_label_order);
}

QIcon _make_key_icon()
{
    // The icon is drawn on a transparent pixmap: a ring centred at (7, 11) as the bow, a shaft
    // from x 11 to 21 along y 11, and two teeth hanging from it at x 17 and 21.
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(QStringLiteral("#B71C1C")));
    pen.setWidthF(2.2);
    painter.setPen(pen);
    painter.setBrush(QColor(QStringLiteral("#FFEBEE")));
    painter.drawEllipse(QRectF(3, 7, 8, 8));
    painter.drawLine(QPointF(11, 11), QPointF(21, 11));
    painter.drawLine(QPointF(17, 11), QPointF(17, 15));
    painter.drawLine(QPointF(21, 11), QPointF(21, 16));
    painter.end();
    return QIcon(pixmap);
}

}  // namespace design_detail
