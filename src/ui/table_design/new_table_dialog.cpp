/*
 * Collects the name and columns of a new table in a modal dialog. Each grid row holds a key toggle
 * button, a name item, a type combo, a NOT NULL checkbox inside a centring container and a
 * description item. The grid starts with one key row, id INTEGER. Checking one key unchecks the
 * others and forces that row's NOT NULL on. The name is checked on every keystroke against the
 * lowercased names of existing tables and views. OK checks it again, asks the database when one
 * was given, then checks the field names, and the caller reads table_name and columns afterwards.
 */
#include "ui/table_design/new_table_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "database/connection.h"
#include "database/errors.h"
#include "database/sql_utils.h"
#include "database/sql_vocabulary.h"
#include "ui/common/dialog_seam.h"

// The program's column types but DATE.
const QStringList NewTableDialog::DATATYPES = [] {
    QStringList types = sqlite_types();
    types.removeAll(QStringLiteral("DATE"));
    return types;
}();

namespace {

// These are the grid's column indexes. COLUMN_COUNT is the number of columns, 5, and sizes the
// grid.
enum Column { COL_KEY = 0, COL_NAME, COL_TYPE, COL_NOT_NULL, COL_DESCRIPTION, COLUMN_COUNT };

const QString KEY_ON_TEXT = QStringLiteral("🔑");
const QString KEY_OFF_TEXT = QStringLiteral("  ");
const QString KEY_ON_TIP = QStringLiteral("Ist Primärschlüssel – klicken zum Entfernen");
const QString KEY_OFF_TIP = QStringLiteral("Klicken, um dieses Feld als Primärschlüssel zu setzen");

// In SQLite, tables and views share one namespace, so a new name must avoid both.
QStringList user_object_names(DatabaseManager& db)
{
    return db.get_tables() + db.get_user_views();
}

void show_key_state(QToolButton* button, bool checked)
{
    button->setText(checked ? KEY_ON_TEXT : KEY_OFF_TEXT);
    button->setToolTip(checked ? KEY_ON_TIP : KEY_OFF_TIP);
}

}  // namespace

NewTableDialog::NewTableDialog(const QStringList& existing_names, QWidget* parent) : QDialog(parent)
{
    // Names are stored lowercased so _validate_name compares without case: with Kunden existing,
    // typing kunden is refused.
    for (const QString& name : existing_names) _existing_names.append(name.toLower());
    setWindowTitle(QStringLiteral("Neue Tabelle erstellen"));
    setMinimumSize(640, 480);
    setWindowModality(Qt::ApplicationModal);
    _build_ui();
    _append_row(QStringLiteral("id"), QStringLiteral("INTEGER"), true);
}

NewTableDialog::NewTableDialog(DatabaseManager& db, QWidget* parent)
    : NewTableDialog(user_object_names(db), parent)
{
    // Only this constructor sets _db, which makes _on_accept also ask the database whether the
    // name is free.
    _db = &db;
}

void NewTableDialog::_build_ui()
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(16, 16, 16, 16);

    layout->addLayout(_build_name_row());

    _error_label = new QLabel(this);
    _error_label->setObjectName(QStringLiteral("name_error_label"));
    _error_label->setProperty("error", QStringLiteral("true"));
    // A fixed height keeps the widgets below from moving when a message appears or clears.
    _error_label->setFixedHeight(16);
    layout->addWidget(_error_label);

    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    layout->addWidget(rule);

    auto* fields_label = new QLabel(QStringLiteral("Felder definieren:"), this);
    fields_label->setToolTip(
        QStringLiteral("Legen Sie die Spalten der Tabelle fest.\n🔑 = Primärschlüssel  ✗ = Pflichtfeld"));
    layout->addWidget(fields_label);

    _build_field_grid();
    layout->addWidget(_grid, 1);

    layout->addLayout(_build_field_buttons());

    auto* hint = new QLabel(QStringLiteral("ℹ️  Ein INTEGER-Primärschlüssel wird automatisch als AUTOINCREMENT angelegt."),
                            this);
    hint->setProperty("subheading", QStringLiteral("true"));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Tabelle erstellen"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    layout->addWidget(buttons);

    // This revalidates the raw text on every change; _on_accept checks the trimmed name again.
    connect(_name_edit, &QLineEdit::textChanged, this, [this](const QString& text) { _validate_name(text); });
    connect(_add_button, &QPushButton::clicked, this, &NewTableDialog::_add_field);
    connect(_remove_button, &QPushButton::clicked, this, &NewTableDialog::_remove_fields);
    connect(buttons, &QDialogButtonBox::accepted, this, &NewTableDialog::_on_accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QHBoxLayout* NewTableDialog::_build_name_row()
{
    auto* name_row = new QHBoxLayout;
    auto* name_label = new QLabel(QStringLiteral("Tabellenname:"), this);
    name_label->setFixedWidth(120);
    name_label->setToolTip(QStringLiteral("Erlaubt: Buchstaben, Ziffern, Unterstriche.\nBeispiel: Kunden, Bestellungen"));
    _name_edit = new QLineEdit(this);
    _name_edit->setObjectName(QStringLiteral("table_name_edit"));
    _name_edit->setPlaceholderText(QStringLiteral("z. B. Kunden"));
    _name_edit->setToolTip(QStringLiteral(
        "Name der neuen Tabelle.\nErlaubt: Buchstaben, Ziffern, Unterstriche (kein Leerzeichen)."));
    name_label->setBuddy(_name_edit);
    name_row->addWidget(name_label);
    name_row->addWidget(_name_edit);
    return name_row;
}

void NewTableDialog::_build_field_grid()
{
    _grid = new QTableWidget(0, COLUMN_COUNT, this);
    _grid->setObjectName(QStringLiteral("field_grid"));
    _grid->setHorizontalHeaderLabels({QStringLiteral("🔑"), QStringLiteral("Feldname"), QStringLiteral("Datentyp"),
                                      QStringLiteral("NOT NULL"), QStringLiteral("Beschreibung")});
    QHeaderView* header = _grid->horizontalHeader();
    header->setSectionResizeMode(COL_KEY, QHeaderView::Fixed);
    header->setSectionResizeMode(COL_NAME, QHeaderView::Stretch);
    header->setSectionResizeMode(COL_TYPE, QHeaderView::Fixed);
    header->setSectionResizeMode(COL_NOT_NULL, QHeaderView::Fixed);
    header->setSectionResizeMode(COL_DESCRIPTION, QHeaderView::Stretch);
    header->resizeSection(COL_KEY, 32);
    header->resizeSection(COL_TYPE, 120);
    header->resizeSection(COL_NOT_NULL, 80);
    _grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    _grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    _grid->setAlternatingRowColors(true);
    _grid->verticalHeader()->setDefaultSectionSize(34);
    _grid->setToolTip(QStringLiteral("Felder der Tabelle:\n"
                                     "🔑 = Primärschlüssel setzen/entfernen\n"
                                     "Feldname = Name der Spalte\n"
                                     "Datentyp = TEXT, INTEGER, REAL, NUMERIC, BLOB\n"
                                     "NOT NULL = Pflichtfeld (darf nicht leer bleiben)"));
}

QHBoxLayout* NewTableDialog::_build_field_buttons()
{
    auto* button_row = new QHBoxLayout;
    _add_button = new QPushButton(QStringLiteral("➕  Feld hinzufügen"), this);
    _add_button->setObjectName(QStringLiteral("add_field_button"));
    _add_button->setProperty("flat", QStringLiteral("true"));
    _add_button->setToolTip(QStringLiteral("Fügt eine neue Zeile für ein weiteres Feld hinzu"));
    // Without autoDefault, focusing this button does not make Enter press it.
    _add_button->setAutoDefault(false);
    _remove_button = new QPushButton(QStringLiteral("🗑  Feld entfernen"), this);
    _remove_button->setObjectName(QStringLiteral("remove_field_button"));
    _remove_button->setProperty("flat", QStringLiteral("true"));
    _remove_button->setToolTip(QStringLiteral("Entfernt das ausgewählte Feld"));
    _remove_button->setAutoDefault(false);
    button_row->addWidget(_add_button);
    button_row->addWidget(_remove_button);
    button_row->addStretch(1);
    return button_row;
}

int NewTableDialog::_append_row(const QString& name, const QString& type, bool key)
{
    const int row = _grid->rowCount();
    _grid->insertRow(row);

    auto* key_button = new QToolButton(_grid);
    key_button->setCheckable(true);
    key_button->setFixedSize(24, 24);
    key_button->setStyleSheet(QStringLiteral("border: none; font-size: 14px;"));
    // Every row starts unchecked. A key row is checked only at the end, once the whole row exists.
    show_key_state(key_button, false);
    _grid->setCellWidget(row, COL_KEY, key_button);

    _grid->setItem(row, COL_NAME, new QTableWidgetItem(name));

    auto* type_combo = new QComboBox(_grid);
    type_combo->addItems(DATATYPES);
    // On this non-editable combo, a type not in DATATYPES, such as DATE, leaves the first entry
    // selected.
    type_combo->setCurrentText(type);
    type_combo->setToolTip(QStringLiteral("Datentyp der Spalte:\nTEXT = Zeichenkette\nINTEGER = Ganzzahl\n"
                                          "REAL = Dezimalzahl\nNUMERIC = Zahl\nBLOB = Binärdaten"));
    _grid->setCellWidget(row, COL_TYPE, type_combo);

    // The checkbox sits in a container with a centred layout. The cell widget is therefore the
    // container, and _not_null_box has to search it for the box.
    auto* cell = new QWidget(_grid);
    auto* cell_layout = new QHBoxLayout(cell);
    cell_layout->setContentsMargins(0, 0, 0, 0);
    cell_layout->setAlignment(Qt::AlignCenter);
    auto* not_null = new QCheckBox(cell);
    not_null->setToolTip(QStringLiteral("NOT NULL: Dieses Feld muss immer einen Wert enthalten"));
    cell_layout->addWidget(not_null);
    _grid->setCellWidget(row, COL_NOT_NULL, cell);

    auto* description = new QTableWidgetItem;
    description->setToolTip(QStringLiteral("Optionale Beschreibung (nur für Dokumentation)"));
    _grid->setItem(row, COL_DESCRIPTION, description);

    // The lambda captures the button, not the row index, because removing rows shifts indices. The
    // row is looked up when the toggle happens.
    connect(key_button, &QToolButton::toggled, this,
            [this, key_button](bool checked) { _on_key_toggled(key_button, checked); });
    // Checking only after the connect and after all cell widgets are set lets _on_key_toggled find
    // the row, uncheck other keys and force NOT NULL.
    if (key) key_button->setChecked(true);
    return row;
}

void NewTableDialog::_add_field()
{
    const int row = _append_row(QString(), QStringLiteral("TEXT"), false);
    QTableWidgetItem* name_item = _grid->item(row, COL_NAME);
    _grid->scrollToItem(name_item);
    _grid->setCurrentCell(row, COL_NAME);
    // Opens the name editor at once so the new row can be named by typing.
    _grid->editItem(name_item);
}

void NewTableDialog::_remove_fields()
{
    // The guard looks at the row count only. Removing a selection of every row leaves an empty
    // grid, and _validate_fields answers that case on OK.
    if (_grid->rowCount() <= 1) {
        dialog_seam::information(this, QStringLiteral("Feld entfernen"),
                                 QStringLiteral("Eine Tabelle muss mindestens ein Feld haben."));
        return;
    }
    std::vector<int> rows;
    for (const QModelIndex& index : _grid->selectionModel()->selectedRows()) rows.push_back(index.row());
    // Removing from the bottom up keeps the indices still to be removed valid. Example: with rows
    // 1 and 3 selected, row 3 goes first, then row 1. The other order would hit what was row 4.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (int row : rows) _grid->removeRow(row);
}

void NewTableDialog::_on_key_toggled(QToolButton* button, bool checked)
{
    show_key_state(button, checked);
    const int row = _row_of_key_button(button);
    // -1 means the button is not in the grid; only its look is updated then.
    if (row < 0) return;
    QCheckBox* not_null = _not_null_box(row);
    if (checked) {
        // One key row at a time: the others give up the key (and with it their forced NOT NULL).
        for (int other = 0; other < _grid->rowCount(); ++other) {
            QToolButton* other_button = _key_button(other);
            if (other != row && other_button && other_button->isChecked()) other_button->setChecked(false);
        }
        not_null->setChecked(true);
        not_null->setEnabled(false);
    } else {
        // Leaving the key also clears NOT NULL, even a tick set before the row became key.
        not_null->setChecked(false);
        not_null->setEnabled(true);
    }
}

QString NewTableDialog::_validate_name(const QString& name)
{
    QString message;
    // Checks run in order and the first failure wins. An empty result means the name is valid, and
    // the same text goes to the error label.
    if (name.isEmpty())
        message = QStringLiteral("Tabellenname darf nicht leer sein.");
    else if (!validate_identifier(name))
        message = QStringLiteral("Ungültiger Name. Erlaubt: Buchstaben, Ziffern, Unterstriche – kein Leerzeichen.");
    else if (is_reserved_name(name))
        message = RESERVED_NAME_MESSAGE;
    else if (_existing_names.contains(name.toLower()))
        message = QStringLiteral("Eine Tabelle oder Ansicht mit diesem Namen existiert bereits.");
    _error_label->setText(message);
    return message;
}

QString NewTableDialog::_validate_fields() const
{
    const int rows = _grid->rowCount();
    if (rows == 0) return QStringLiteral("Die Tabelle muss mindestens ein Feld haben.");
    QStringList seen;
    for (int row = 0; row < rows; ++row) {
        const QTableWidgetItem* item = _grid->item(row, COL_NAME);
        // Names are trimmed and compared without case, and row numbers in messages start at 1.
        // Example: rows id and ID give "Zeile 2: Feldname «ID» ist doppelt."
        const QString name = item ? item->text().trimmed() : QString();
        const QString prefix = QStringLiteral("Zeile %1: ").arg(row + 1);
        if (name.isEmpty()) return prefix + QStringLiteral("Feldname darf nicht leer sein.");
        if (!validate_identifier(name)) return prefix + QStringLiteral("Ungültiger Feldname «%1».").arg(name);
        if (seen.contains(name.toLower())) return prefix + QStringLiteral("Feldname «%1» ist doppelt.").arg(name);
        seen.append(name.toLower());
    }
    return QString();
}

void NewTableDialog::_on_accept()
{
    const QString name = table_name();
    // The checks run in order: name rules, then whether the name is free in the database (only
    // with a database), then the fields. Each failure keeps the dialog open, and only name
    // failures return focus to the name edit.
    if (!_validate_name(name).isEmpty()) {
        _name_edit->setFocus();
        return;
    }
    if (_db) {
        try {
            const auto [available, message] = _db->name_available(name);
            if (!available) {
                dialog_seam::warning(this, QStringLiteral("Name bereits vergeben"), message);
                _name_edit->setFocus();
                return;
            }
        } catch (const std::exception& e) {
            // A failing lookup shows the error and leaves the dialog open without accepting.
            dialog_seam::critical(this, QStringLiteral("Fehler"), error_text(e));
            return;
        }
    }
    const QString field_error = _validate_fields();
    if (!field_error.isEmpty()) {
        dialog_seam::warning(this, QStringLiteral("Ungültige Felder"), field_error);
        return;
    }
    accept();
}

QString NewTableDialog::table_name() const
{
    return _name_edit->text().trimmed();
}

std::vector<ColumnInfo> NewTableDialog::columns() const
{
    std::vector<ColumnInfo> result;
    for (int row = 0; row < _grid->rowCount(); ++row) {
        const QTableWidgetItem* item = _grid->item(row, COL_NAME);
        const bool key = _key_button(row)->isChecked();
        ColumnInfo column;
        // cid is the row position. Example: a key row id INTEGER gives not_null true and
        // primary_key 1. At most one row has primary_key 1, because checking a key unchecks the
        // rest.
        column.cid = row;
        column.name = item ? item->text().trimmed() : QString();
        column.type = _type_combo(row)->currentText();
        column.not_null = key || _not_null_box(row)->isChecked();
        column.primary_key = key ? 1 : 0;
        result.push_back(column);
    }
    return result;
}

int NewTableDialog::_row_of_key_button(const QToolButton* button) const
{
    // This is a linear scan. Rows shift when others are removed, so the position is found from the
    // widget each time.
    for (int row = 0; row < _grid->rowCount(); ++row)
        if (_grid->cellWidget(row, COL_KEY) == button) return row;
    return -1;
}

QToolButton* NewTableDialog::_key_button(int row) const
{
    return qobject_cast<QToolButton*>(_grid->cellWidget(row, COL_KEY));
}

QComboBox* NewTableDialog::_type_combo(int row) const
{
    return qobject_cast<QComboBox*>(_grid->cellWidget(row, COL_TYPE));
}

QCheckBox* NewTableDialog::_not_null_box(int row) const
{
    QWidget* cell = _grid->cellWidget(row, COL_NOT_NULL);
    // Returns null when the row has no cell widget in that column; otherwise returns the first
    // QCheckBox inside the container.
    return cell ? cell->findChild<QCheckBox*>() : nullptr;
}
