// DesignView: building the widgets.
#include <QAction>
#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/table_design/design_view.h"

namespace {

// Creates the design tab's widgets and wires their signals to the handlers in the other DesignView
// files. _build_ui stacks, from top to bottom, the toolbar, hint, note label, a vertical splitter,
// the row bar and the change label. The splitter holds the field grid above a tab pair of property
// panel and key panel. The sub-builders are called in that order, so each member pointer is set
// before it is used. Nothing here reads the database; the constructor runs this before _load_table
// fills the widgets. flat_button gives each key and row button an object name, a tooltip and a
// "flat" property.
QPushButton* flat_button(const QString& name, const QString& text, const QString& tip, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setProperty("flat", QStringLiteral("true"));
    return button;
}

}  // namespace

void DesignView::_build_ui()
{
    auto* layout = new QVBoxLayout(this);
    // With no margins or spacing, the toolbar and the labels sit flush with the tab's edges; the
    // labels bring their own content margins.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    _build_toolbar();
    layout->addWidget(_toolbar);

    auto* hint = new QLabel(QStringLiteral("  PK-Schlüssel = Primärschlüssel   |   mehrere PK-Zeilen = zusammengesetzter "
                                           "Primärschlüssel   |   Änderungen wirken erst nach dem Speichern."),
                            this);
    hint->setProperty("subheading", QStringLiteral("true"));
    hint->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(hint);

    // Shown instead of editing for a table whose structure cannot be changed here.
    _note_label = new QLabel(this);
    _note_label->setObjectName(QStringLiteral("design_note"));
    _note_label->setProperty("error", QStringLiteral("true"));
    _note_label->setWordWrap(true);
    _note_label->setContentsMargins(8, 4, 8, 4);
    // Hidden until _load_table finds a virtual or shadow table; _load_table sets its visibility
    // again on every load.
    _note_label->setVisible(false);
    layout->addWidget(_note_label);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    // Three columns for key mark, field name and type, as the header labels name them. The rows
    // are added later by _append_row during loading.
    _grid = new QTableWidget(0, 3, this);
    _grid->setObjectName(QStringLiteral("design_grid"));
    _grid->setHorizontalHeaderLabels({QStringLiteral("PK"), QStringLiteral("Feldname"), QStringLiteral("Datentyp")});
    QHeaderView* header = _grid->horizontalHeader();
    // Only the name column stretches; the key column stays at 36 and the type column at 120 pixels
    // wide.
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    _grid->setColumnWidth(0, 36);
    _grid->setColumnWidth(2, 120);
    _grid->verticalHeader()->setDefaultSectionSize(34);
    // One whole row is selected at a time, matching the single current field that the property
    // panel shows.
    _grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    _grid->setSelectionMode(QAbstractItemView::SingleSelection);
    _grid->setAlternatingRowColors(true);
    // Editing starts only on double click or the platform's edit key, so a single click just
    // selects the row.
    _grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // Rows move with the buttons only, so the line about dragging is left out.
    _grid->setToolTip(QStringLiteral("Felder der Tabelle.\n🔑 = Primärschlüssel (klicken zum Setzen/Entfernen)\n"
                                     "Doppelklick auf Feldname zum Bearbeiten."));
    splitter->addWidget(_grid);

    _tabs = new QTabWidget(this);
    _tabs->addTab(_build_property_panel(), QStringLiteral("  Feldeigenschaften  "));
    _tabs->addTab(_build_fk_panel(), QStringLiteral("  🔗 Fremdschlüssel  "));
    splitter->addWidget(_tabs);
    // These are initial heights for the grid and the tabs, which the user can then drag.
    splitter->setSizes({300, 220});
    // Stretch factor 1 gives the splitter all spare height, while the other rows keep their
    // natural size.
    layout->addWidget(splitter, 1);

    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    layout->addWidget(rule);
    layout->addWidget(_build_row_bar());

    _change_label = new QLabel(this);
    _change_label->setObjectName(QStringLiteral("design_change_label"));
    _change_label->setProperty("error", QStringLiteral("true"));
    _change_label->setContentsMargins(8, 2, 8, 2);
    layout->addWidget(_change_label);

    // The property panel follows the current row. _load_table blocks these grid signals while it
    // rebuilds the rows.
    connect(_grid, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int, int) { _on_current_cell_changed(row); });
    // Every item change reaches _on_grid_item_changed with row and column, including data set
    // under Qt::UserRole.
    connect(_grid, &QTableWidget::cellChanged, this, &DesignView::_on_grid_item_changed);
}

void DesignView::_build_toolbar()
{
    _toolbar = new QToolBar(this);
    _toolbar->setMovable(false);
    // Both actions start enabled; the _set_dirty(false) call in _load_table switches them off
    // before the user can act.
    _act_save = _toolbar->addAction(QStringLiteral("💾  Speichern"));
    _act_save->setToolTip(QStringLiteral("Schema-Änderungen speichern (Strg+S)\n\nWICHTIG: Beim Löschen von Spalten "
                                         "gehen Daten verloren. Beim Umbenennen werden die vorhandenen Werte "
                                         "übernommen."));
    _act_save->setObjectName(QStringLiteral("design_save"));
    _act_save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // Ctrl+S acts only while this tab is shown (and the focus is inside it).
    _act_save->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The action also belongs to the view itself, so its shortcut works with the focus on any
    // child widget, not only inside the toolbar.
    addAction(_act_save);
    // Discard has no shortcut; only its toolbar button triggers it.
    _act_discard = _toolbar->addAction(QStringLiteral("↩  Verwerfen"));
    _act_discard->setObjectName(QStringLiteral("design_discard"));
    _act_discard->setToolTip(QStringLiteral("Alle ungespeicherten Änderungen rückgängig machen"));
    _toolbar->addSeparator();
    auto* title = new QLabel(QStringLiteral("  Entwurfsansicht: ") + _table_name + QStringLiteral("  "), _toolbar);
    title->setProperty("subheading", QStringLiteral("true"));
    // Plain text keeps a table name containing angle brackets or ampersands from being read as
    // rich text.
    title->setTextFormat(Qt::PlainText);
    _toolbar->addWidget(title);
    connect(_act_save, &QAction::triggered, this, &DesignView::_on_save);
    connect(_act_discard, &QAction::triggered, this, &DesignView::_on_discard);
}

QWidget* DesignView::_build_property_panel()
{
    _prop_group = new QGroupBox(QStringLiteral("Feldeigenschaften"), this);
    auto* form = new QFormLayout(_prop_group);
    form->setSpacing(8);
    form->setContentsMargins(12, 12, 12, 12);

    _prop_name = new QLineEdit(_prop_group);
    _prop_name->setPlaceholderText(QStringLiteral("Feldname"));
    _prop_name->setToolTip(QStringLiteral("Name der Spalte (Buchstaben, Ziffern, Unterstriche)"));
    form->addRow(QStringLiteral("Feldname:"), _prop_name);

    auto* boxes = new QHBoxLayout;
    boxes->setSpacing(20);
    // NOT NULL and UNIQUE sit side by side in one unlabelled form row.
    _chk_not_null = new QCheckBox(QStringLiteral("NOT NULL – Pflichtfeld"), _prop_group);
    _chk_not_null->setToolTip(QStringLiteral("Wenn aktiviert: Dieses Feld darf nicht leer bleiben."));
    _chk_unique = new QCheckBox(QStringLiteral("UNIQUE – Eindeutig"), _prop_group);
    _chk_unique->setToolTip(QStringLiteral("Wenn aktiviert: Jeder Wert in dieser Spalte muss eindeutig sein."));
    boxes->addWidget(_chk_not_null);
    boxes->addWidget(_chk_unique);
    boxes->addStretch();
    form->addRow(QString(), boxes);

    _prop_default = new QLineEdit(_prop_group);
    _prop_default->setPlaceholderText(QStringLiteral("leer = kein DEFAULT"));
    _prop_default->setToolTip(QStringLiteral("Standardwert, der verwendet wird, wenn kein Wert angegeben wird.\n"
                                             "Beispiele: 0  |  'unbekannt'  |  (datetime('now'))"));
    form->addRow(QStringLiteral("DEFAULT:"), _prop_default);

    _prop_display_round = new QLineEdit(_prop_group);
    // The pattern must match the whole text: it admits empty, "-", "-0" to "-3" and "0" to "6".
    // Texts such as "7", "-4" or "12" cannot be typed, and a lone "-" also passes.
    _prop_display_round->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("(-[0-3]?|[0-6])?")), _prop_display_round));
    _prop_display_round->setPlaceholderText(QStringLiteral("leer oder -3 bis 6"));
    _prop_display_round->setToolTip(QStringLiteral("Nur Anzeige im Datenblatt: leer = keine Rundung, -3 rundet auf "
                                                   "Tausender, 0 auf ganze Zahlen, 1 bis 6 auf Nachkommastellen."));
    form->addRow(QStringLiteral("Anzeige runden auf:"), _prop_display_round);

    // At most 3 characters: the line edit's own limit counts UTF-16 units and would cut an
    // emoji in half, so the text is cut after its third code point instead.
    _prop_display_symbol = new QLineEdit(_prop_group);
    connect(_prop_display_symbol, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Example: four euro signs are four code points and get cut to three, while three emoji of
        // two UTF-16 units each are six units but only three code points and stay. setText emits
        // textChanged again with at most three points, so that call returns at once.
        const QList<uint> points = text.toUcs4();
        if (points.size() <= 3) return;
        const int cursor = _prop_display_symbol->cursorPosition();
        const QString cut = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), 3);
        _prop_display_symbol->setText(cut);
        // The cursor is clamped to the shortened text's length, counted in UTF-16 units.
        _prop_display_symbol->setCursorPosition(std::min(cursor, static_cast<int>(cut.size())));
    });
    _prop_display_symbol->setPlaceholderText(QStringLiteral("z. B. €"));
    _prop_display_symbol->setToolTip(
        QStringLiteral("Nur Anzeige im Datenblatt: Symbol oder kurzer Zusatz mit maximal 3 Zeichen."));
    form->addRow(QStringLiteral("Anzeige-Symbol:"), _prop_display_symbol);

    _type_info = new QLabel(_prop_group);
    _type_info->setProperty("subheading", QStringLiteral("true"));
    _type_info->setWordWrap(true);
    // An unlabelled row holds the type info text, which wraps under the fields.
    form->addRow(QString(), _type_info);

    // Every panel field calls its handler on each change, including changes the view makes itself;
    // while _loading_props is raised, _set_dirty ignores those.
    connect(_prop_name, &QLineEdit::textChanged, this, &DesignView::_on_panel_name_changed);
    connect(_chk_not_null, &QCheckBox::toggled, this, &DesignView::_on_panel_property_changed);
    connect(_chk_unique, &QCheckBox::toggled, this, &DesignView::_on_panel_property_changed);
    connect(_prop_default, &QLineEdit::textChanged, this, &DesignView::_on_panel_property_changed);
    connect(_prop_display_round, &QLineEdit::textChanged, this, &DesignView::_on_panel_property_changed);
    connect(_prop_display_symbol, &QLineEdit::textChanged, this, &DesignView::_on_panel_property_changed);
    return _prop_group;
}

QWidget* DesignView::_build_fk_panel()
{
    auto* panel = new QWidget(this);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    // Five columns, in the order in which _refresh_fk_table fills its cells.
    _fk_table = new QTableWidget(0, 5, panel);
    _fk_table->setObjectName(QStringLiteral("design_fk_table"));
    _fk_table->setHorizontalHeaderLabels({QStringLiteral("Lokale Spalte"), QStringLiteral("→ Tabelle"),
                                          QStringLiteral("→ Spalte"), QStringLiteral("ON DELETE"),
                                          QStringLiteral("ON UPDATE")});
    _fk_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    _fk_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    _fk_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells are never edited in place; keys change only through the dialog.
    _fk_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _fk_table->verticalHeader()->setDefaultSectionSize(28);
    _fk_table->setAlternatingRowColors(true);
    _fk_table->setToolTip(
        QStringLiteral("Fremdschlüssel dieser Tabelle.\nDoppelklick → bearbeiten.  Entfernen-Button → löschen."));
    layout->addWidget(_fk_table, 1);

    auto* buttons = new QHBoxLayout;
    _btn_fk_add = flat_button(QStringLiteral("design_fk_add"), QStringLiteral("➕  Fremdschlüssel hinzufügen"),
                              QStringLiteral("Neuen Fremdschlüssel definieren"), panel);
    _btn_fk_edit = flat_button(QStringLiteral("design_fk_edit"), QStringLiteral("✏️  Bearbeiten"),
                               QStringLiteral("Ausgewählten Fremdschlüssel bearbeiten"), panel);
    _btn_fk_delete = flat_button(QStringLiteral("design_fk_delete"), QStringLiteral("🗑  Entfernen"),
                                 QStringLiteral("Ausgewählten Fremdschlüssel löschen"), panel);
    // The help button is not among the buttons _load_table disables, so it stays usable on a
    // read-only table.
    auto* help = new QPushButton(QStringLiteral("?"), panel);
    help->setObjectName(QStringLiteral("design_fk_help"));
    help->setFixedWidth(28);
    help->setToolTip(QStringLiteral("Fremdschlüssel und Kardinalitäten erklären"));
    buttons->addWidget(_btn_fk_add);
    buttons->addWidget(_btn_fk_edit);
    buttons->addWidget(_btn_fk_delete);
    buttons->addWidget(help);
    buttons->addStretch();
    layout->addLayout(buttons);

    auto* info = new QLabel(QStringLiteral("ℹ️  Fremdschlüssel sichern Beziehungen: Eine Bestellung kann z. B. nur auf "
                                           "einen Kunden verweisen, der wirklich existiert. Die Prüfung ist in Kalvento "
                                           "automatisch aktiv."),
                            panel);
    info->setProperty("subheading", QStringLiteral("true"));
    info->setWordWrap(true);
    layout->addWidget(info);

    connect(_btn_fk_add, &QPushButton::clicked, this, &DesignView::_add_fk);
    connect(_btn_fk_edit, &QPushButton::clicked, this, &DesignView::_edit_fk);
    connect(_btn_fk_delete, &QPushButton::clicked, this, &DesignView::_delete_fk);
    connect(help, &QPushButton::clicked, this, &DesignView::_show_fk_help);
    // With whole-row single selection, the double-clicked row is the selected one that _edit_fk
    // reads; the cell coordinates themselves are not passed on.
    connect(_fk_table, &QTableWidget::cellDoubleClicked, this, [this] { _edit_fk(); });
    return panel;
}

QWidget* DesignView::_build_row_bar()
{
    auto* bar = new QWidget(this);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(6);
    _btn_add_field = flat_button(QStringLiteral("design_add_field"), QStringLiteral("➕  Feld hinzufügen"),
                                 QStringLiteral("Fügt ein neues, leeres Feld am Ende hinzu"), bar);
    _btn_remove_field = flat_button(QStringLiteral("design_remove_field"), QStringLiteral("🗑  Feld entfernen"),
                                    QStringLiteral("Entfernt das markierte Feld (Daten in dieser Spalte gehen verloren!)"),
                                    bar);
    _btn_up = flat_button(QStringLiteral("design_field_up"), QStringLiteral("↑"),
                          QStringLiteral("Feld nach oben verschieben"), bar);
    _btn_down = flat_button(QStringLiteral("design_field_down"), QStringLiteral("↓"),
                            QStringLiteral("Feld nach unten verschieben"), bar);
    _btn_up->setFixedWidth(36);
    _btn_down->setFixedWidth(36);
    layout->addWidget(_btn_add_field);
    layout->addWidget(_btn_remove_field);
    layout->addWidget(_btn_up);
    layout->addWidget(_btn_down);
    layout->addStretch();
    connect(_btn_add_field, &QPushButton::clicked, this, &DesignView::_add_field);
    connect(_btn_remove_field, &QPushButton::clicked, this, &DesignView::_remove_field);
    // _move_field gets only the direction, -1 for up and +1 for down, as its delta.
    connect(_btn_up, &QPushButton::clicked, this, [this] { _move_field(-1); });
    connect(_btn_down, &QPushButton::clicked, this, [this] { _move_field(+1); });
    return bar;
}
