/*
 * Builds the import wizard's widgets: a header, a step bar, four stacked pages (file, options,
 * types, target) and a navigation bar, in that order. Each builder creates its widgets, keeps
 * those the wizard reads later as members, and wires their signals to wizard methods. Changing the
 * separator, encoding or header rereads the preview; changing the decimal or date format only
 * recomputes type warnings; target and key changes update the summary. The date presets, encodings
 * and hint styles shared with the preview code are defined here in import_wizard_ui. Hint labels
 * start hidden, and the preview code fills and reveals them.
 */
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "styles/theme_manager.h"
#include "ui/import/import_wizard.h"
#include "ui/import/import_wizard_ui.h"

namespace import_wizard_ui {

// Pairs of shown label and strftime-style pattern, which the combo stores as item data. The last
// entry carries CUSTOM_DATE_MARKER instead, and _get_date_format swaps that for the custom edit's
// text.
const std::vector<std::pair<QString, QString>> DATE_PRESETS = {
    {QStringLiteral("ISO 8601  (2024-06-07)"), QStringLiteral("%Y-%m-%d")},
    {QStringLiteral("Deutsch   (07.06.2024)"), QStringLiteral("%d.%m.%Y")},
    {QStringLiteral("Europäisch  (07/06/2024)"), QStringLiteral("%d/%m/%Y")},
    {QStringLiteral("US  (06/07/2024)"), QStringLiteral("%m/%d/%Y")},
    {QStringLiteral("Deutsch kurz  (07.06.24)"), QStringLiteral("%d.%m.%y")},
    {QStringLiteral("Kompakt  (20240607)"), QStringLiteral("%Y%m%d")},
    {QStringLiteral("Benutzerdefiniert …"), CUSTOM_DATE_MARKER},
};

// Encodings in combo order, so utf-8 is selected by default. The chosen name is passed to the
// reader as text and quoted in the encoding hints.
const QStringList ENCODINGS = {QStringLiteral("utf-8"), QStringLiteral("latin-1"), QStringLiteral("cp1252"),
                               QStringLiteral("utf-16"), QStringLiteral("ascii")};

// Style for the small hints. WARNING_STYLE differs only by its larger vertical padding.
const QString HINT_STYLE = QStringLiteral(
    "color: #E65100; background: #FFF3E0; border: 1px solid #FFB74D; border-radius: 4px; padding: 4px 10px;");
const QString WARNING_STYLE = QStringLiteral(
    "color: #E65100; background: #FFF3E0; border: 1px solid #FFB74D; border-radius: 4px; padding: 8px 10px;");

}  // namespace import_wizard_ui

using namespace import_wizard_ui;

namespace {

// Every page gets the same margins; only the spacing between widgets varies.
QVBoxLayout* page_layout(QWidget* page, int spacing)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 18, 24, 18);
    layout->setSpacing(spacing);
    return layout;
}

// Read-only, with no selection, alternating row colours and no word wrap. Callers set the resize
// mode and object name.
QTableWidget* preview_table(QWidget* parent)
{
    auto* table = new QTableWidget(parent);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    return table;
}

// Plain text keeps markup characters in the text literal. The label starts hidden until the
// preview code shows it, and the warning label switches to rich text afterwards.
QLabel* hint_label(const QString& text, const QString& style, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    label->setWordWrap(true);
    label->hide();
    return label;
}

}  // namespace

// The pages are added to _pages in the same order as the step labels, so stack index i is step i
// counted from zero. The stack takes all spare height.
void ImportWizard::_build_ui()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_build_header());
    layout->addWidget(_build_step_bar());
    _pages = new QStackedWidget(this);
    _pages->addWidget(_build_page_file());
    _pages->addWidget(_build_page_options());
    _pages->addWidget(_build_page_types());
    _pages->addWidget(_build_page_target());
    layout->addWidget(_pages, 1);
    layout->addWidget(_build_nav_bar());
}

QWidget* ImportWizard::_build_header()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("wizard_header"));
    // WA_StyledBackground lets a plain QWidget paint its stylesheet background. The object-name
    // selector keeps the blue off the labels inside.
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setStyleSheet(QStringLiteral("#wizard_header { background: #1565C0; }"));
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(24, 14, 24, 14);
    layout->setSpacing(2);
    _title_label = new QLabel(header);
    _title_label->setObjectName(QStringLiteral("import_title_label"));
    _title_label->setStyleSheet(QStringLiteral("color: white; font-size: 15px; font-weight: bold;"));
    _subtitle_label = new QLabel(header);
    _subtitle_label->setObjectName(QStringLiteral("import_subtitle_label"));
    // Plain text keeps any markup characters in the title and subtitle literal.
    _title_label->setTextFormat(Qt::PlainText);
    _subtitle_label->setTextFormat(Qt::PlainText);
    _subtitle_label->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.78); font-size: 10px;"));
    layout->addWidget(_title_label);
    layout->addWidget(_subtitle_label);
    return header;
}

QWidget* ImportWizard::_build_step_bar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("import_step_bar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    // Scoped to the bar: the labels inside must not draw the border line too.
    bar->setStyleSheet(QStringLiteral("#import_step_bar { background: #E3F2FD; border-bottom: 1px solid #BBDEFB; }"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(24, 6, 24, 6);
    // Only the step texts go into _step_labels, not the "›" separators, so index i of _step_labels
    // is step i.
    const QStringList texts = {QStringLiteral("① Datei"), QStringLiteral("② Optionen"), QStringLiteral("③ Datentypen"),
                               QStringLiteral("④ Abschließen")};
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            auto* sep = new QLabel(QStringLiteral("›"), bar);
            sep->setStyleSheet(QStringLiteral("color: #90A4AE; font-size: 16px;"));
            sep->setAlignment(Qt::AlignCenter);
            layout->addWidget(sep);
        }
        auto* label = new QLabel(texts[i], bar);
        label->setAlignment(Qt::AlignCenter);
        // Stretch 1 shares the width evenly among the step labels, while the separators keep their
        // natural width.
        layout->addWidget(label, 1);
        _step_labels.push_back(label);
    }
    return bar;
}

QWidget* ImportWizard::_build_page_file()
{
    auto* page = new QWidget(this);
    QVBoxLayout* layout = page_layout(page, 12);

    auto* source = new QGroupBox(QStringLiteral("Quelldatei"), page);
    auto* row = new QHBoxLayout(source);
    _file_edit = new QLineEdit(source);
    _file_edit->setObjectName(QStringLiteral("import_file_edit"));
    // Read-only, so a path is never typed in; _file_path trims whatever text the edit holds.
    _file_edit->setReadOnly(true);
    _file_edit->setPlaceholderText(QStringLiteral("Noch keine Datei ausgewählt …"));
    _browse_button = new QPushButton(QStringLiteral("📂  Durchsuchen …"), source);
    _browse_button->setObjectName(QStringLiteral("import_browse_button"));
    _load_spec_button = new QPushButton(QStringLiteral("📋  Spezifikation laden …"), source);
    _load_spec_button->setObjectName(QStringLiteral("import_load_spec_button"));
    _load_spec_button->setToolTip(
        QStringLiteral("Gespeicherte Importspezifikation laden und Assistent-Felder vorausfüllen."));
    row->addWidget(_file_edit, 1);
    row->addWidget(_browse_button);
    row->addWidget(_load_spec_button);
    layout->addWidget(source);
    connect(_browse_button, &QPushButton::clicked, this, &ImportWizard::_browse_file);
    connect(_load_spec_button, &QPushButton::clicked, this, &ImportWizard::_load_spec);

    auto* preview = new QGroupBox(QStringLiteral("Vorschau (erste 20 Zeilen)"), page);
    auto* preview_layout = new QVBoxLayout(preview);
    _preview_table = preview_table(preview);
    _preview_table->setObjectName(QStringLiteral("import_preview_table"));
    // Interactive matches the mode that fill_table restores for this table.
    _preview_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    preview_layout->addWidget(_preview_table);
    // Both hints start hidden. _fill_preview_table sets their visibility and the encoding hint's
    // text.
    _one_column_hint = hint_label(
        QStringLiteral("⚠️  Nur eine Spalte erkannt – prüfen Sie das Trennzeichen in Schritt 2."), HINT_STYLE, preview);
    _one_column_hint->setObjectName(QStringLiteral("import_one_column_hint"));
    _encoding_hint = hint_label(QString(), HINT_STYLE, preview);
    _encoding_hint->setObjectName(QStringLiteral("import_encoding_hint"));
    preview_layout->addWidget(_one_column_hint);
    preview_layout->addWidget(_encoding_hint);
    layout->addWidget(preview, 1);
    return page;
}

QWidget* ImportWizard::_build_page_options()
{
    auto* page = new QWidget(this);
    QVBoxLayout* layout = page_layout(page, 16);

    // _update_step2_for_file_type shows this note, and hides the separator and encoding groups
    // below, depending on the file type.
    _excel_note = hint_label(
        QStringLiteral("Excel-Datei erkannt: Trennzeichen und Zeichenkodierung werden nur bei CSV-/TXT-Dateien "
                       "verwendet. Prüfen Sie hier nur, ob die erste Zeile des Arbeitsblatts Feldnamen enthält. In "
                       "Schritt 3 wählen Sie, welche Spalten importiert werden."),
        QStringLiteral("color: #0D47A1; background: #E3F2FD; border: 1px solid #90CAF9; border-radius: 4px; "
                       "padding: 8px 10px;"),
        page);
    _excel_note->setObjectName(QStringLiteral("import_excel_note"));
    layout->addWidget(_excel_note);

    layout->addWidget(_build_sheet_row(page));
    layout->addWidget(_build_separator_group(page));
    layout->addWidget(_build_encoding_group(page));

    auto* more = new QGroupBox(QStringLiteral("Weitere Optionen"), page);
    auto* more_layout = new QVBoxLayout(more);
    _header_check = new QCheckBox(HEADER_TEXT_CSV, more);
    _header_check->setObjectName(QStringLiteral("import_header_check"));
    // Checked at first, so the first row is read as field names. Toggling rereads the preview,
    // because names and data then shift by one row.
    _header_check->setChecked(true);
    more_layout->addWidget(_header_check);
    layout->addWidget(more);
    connect(_header_check, &QCheckBox::toggled, this, [this] { _refresh_preview(); });

    auto* preview = new QGroupBox(QStringLiteral("Vorschau (3 Zeilen)"), page);
    auto* preview_layout = new QVBoxLayout(preview);
    _options_preview = preview_table(preview);
    _options_preview->setObjectName(QStringLiteral("import_options_preview"));
    // Stretch spreads the few columns over the width; fill_table switches to Interactive while
    // filling and back to Stretch afterwards.
    _options_preview->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The height cap keeps the three-row preview small on the options page.
    _options_preview->setMaximumHeight(120);
    preview_layout->addWidget(_options_preview);
    _options_encoding_hint = hint_label(QString(), HINT_STYLE, preview);
    _options_encoding_hint->setObjectName(QStringLiteral("import_options_encoding_hint"));
    preview_layout->addWidget(_options_encoding_hint);
    layout->addWidget(preview);
    layout->addStretch(1);
    return page;
}

// The worksheet's name and "Blatt wechseln …" (workbooks with several sheets only).
QWidget* ImportWizard::_build_sheet_row(QWidget* page)
{
    // Starts hidden and shows only for Excel files with two or more sheets.
    _sheet_row = new QWidget(page);
    _sheet_row->setObjectName(QStringLiteral("import_sheet_row"));
    auto* sheet_layout = new QHBoxLayout(_sheet_row);
    sheet_layout->setContentsMargins(0, 0, 0, 0);
    sheet_layout->addWidget(new QLabel(QStringLiteral("Arbeitsblatt:"), _sheet_row));
    _sheet_label = new QLabel(QStringLiteral("—"), _sheet_row);
    _sheet_label->setObjectName(QStringLiteral("import_sheet_label"));
    _sheet_label->setTextFormat(Qt::PlainText);  // a sheet's name
    QFont bold = _sheet_label->font();
    bold.setBold(true);
    _sheet_label->setFont(bold);
    sheet_layout->addWidget(_sheet_label);
    _sheet_button = new QPushButton(QStringLiteral("Blatt wechseln …"), _sheet_row);
    _sheet_button->setObjectName(QStringLiteral("import_sheet_button"));
    sheet_layout->addWidget(_sheet_button);
    sheet_layout->addStretch(1);
    _sheet_row->hide();
    // False makes _choose_sheet refresh the preview itself, which the first choice after opening a
    // file leaves to _set_file.
    connect(_sheet_button, &QPushButton::clicked, this, [this] { _choose_sheet(false); });
    return _sheet_row;
}

QGroupBox* ImportWizard::_build_separator_group(QWidget* page)
{
    _separator_group = new QGroupBox(QStringLiteral("Trennzeichen  (nur für CSV/TXT-Dateien)"), page);
    _separator_group->setObjectName(QStringLiteral("import_separator_group"));
    auto* sep_layout = new QHBoxLayout(_separator_group);
    // The button group makes the radios exclusive. The three presets go into _separator_choices
    // with their values, while "Anderes" stays apart so that _get_separator reads its edit
    // instead.
    _separator_buttons = new QButtonGroup(this);
    const std::vector<std::pair<QString, QString>> choices = {
        {QStringLiteral("Semikolon   ;"), QStringLiteral(";")},
        {QStringLiteral("Komma   ,"), QStringLiteral(",")},
        {QStringLiteral("Tabulator   ⇥"), QStringLiteral("\t")},
    };
    for (const auto& [text, value] : choices) {
        auto* radio = new QRadioButton(text, _separator_group);
        _separator_buttons->addButton(radio);
        _separator_choices.emplace_back(radio, value);
        sep_layout->addWidget(radio);
    }
    _separator_other = new QRadioButton(QStringLiteral("Anderes:"), _separator_group);
    _separator_other->setObjectName(QStringLiteral("import_separator_other"));
    _separator_buttons->addButton(_separator_other);
    sep_layout->addWidget(_separator_other);
    _separator_other_edit = new QLineEdit(_separator_group);
    _separator_other_edit->setObjectName(QStringLiteral("import_separator_other_edit"));
    _separator_other_edit->setMaximumWidth(46);
    _separator_other_edit->setPlaceholderText(QStringLiteral("|"));
    sep_layout->addWidget(_separator_other_edit);
    sep_layout->addStretch(1);
    // Semicolon is checked at first, which matches _get_separator's result when nothing is
    // checked.
    _separator_choices.front().first->setChecked(true);
    // buttonToggled fires for both the button switched off and the one switched on. Reacting only
    // to the checked one rereads the preview once per change.
    connect(_separator_buttons, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool checked) {
        if (checked) _refresh_preview();
    });
    return _separator_group;
}

QGroupBox* ImportWizard::_build_encoding_group(QWidget* page)
{
    _encoding_group = new QGroupBox(QStringLiteral("Zeichenkodierung"), page);
    _encoding_group->setObjectName(QStringLiteral("import_encoding_group"));
    auto* enc_layout = new QHBoxLayout(_encoding_group);
    enc_layout->addWidget(new QLabel(QStringLiteral("Kodierung:"), _encoding_group));
    _encoding_combo = new QComboBox(_encoding_group);
    _encoding_combo->setObjectName(QStringLiteral("import_encoding_combo"));
    // utf-8 becomes current as the first item, and every later index change rereads the preview.
    _encoding_combo->addItems(ENCODINGS);
    enc_layout->addWidget(_encoding_combo);
    enc_layout->addStretch(1);
    connect(_encoding_combo, &QComboBox::currentIndexChanged, this, [this] { _refresh_preview(); });
    return _encoding_group;
}

QWidget* ImportWizard::_build_page_types()
{
    auto* page = new QWidget(this);
    QVBoxLayout* layout = page_layout(page, 12);
    layout->addWidget(new QLabel(QStringLiteral("Überprüfen und korrigieren Sie den erkannten SQLite-Datentyp jeder Spalte."),
                                 page));

    layout->addWidget(_build_type_table(page), 1);

    _check_ignored = new QCheckBox(QStringLiteral("Ignorierte Einträge überprüfen und im Import-Protokoll festhalten"), page);
    _check_ignored->setObjectName(QStringLiteral("import_check_ignored"));
    // Checked at first; the tooltip below tells what ticking does.
    _check_ignored->setChecked(true);
    _check_ignored->setToolTip(
        QStringLiteral("Wenn in abgewählten Spalten weiter unten doch Daten stehen, werden die gewählten Spalten "
                       "trotzdem importiert. Die betroffenen Zeilen werden zusätzlich in der Fehlertabelle "
                       "protokolliert."));
    layout->addWidget(_check_ignored);

    _warning_label = hint_label(QString(), WARNING_STYLE, page);
    _warning_label->setObjectName(QStringLiteral("import_warning_label"));
    // Rich text is needed because _update_type_warnings joins its lines with <br> under a bold
    // heading. The warning texts themselves are escaped there.
    _warning_label->setTextFormat(Qt::RichText);
    layout->addWidget(_warning_label);

    layout->addWidget(_build_decimal_group(page));
    layout->addWidget(_build_date_group(page));
    return page;
}

// One row per column: the tick, the name, the guessed and the chosen type.
QTableWidget* ImportWizard::_build_type_table(QWidget* page)
{
    // Four columns: tick, name, guessed type and chosen type. _type_tick and _type_combo rely on
    // columns 0 and 3, and the getters read names from column 1.
    _type_table = new QTableWidget(0, 4, page);
    _type_table->setObjectName(QStringLiteral("import_type_table"));
    _type_table->setHorizontalHeaderLabels({QStringLiteral("Importieren"), QStringLiteral("Spaltenname"),
                                            QStringLiteral("Erkannt"), QStringLiteral("SQLite-Typ (editierbar)")});
    QHeaderView* header = _type_table->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // Only the name column stretches; the tick, guess and combo columns size to their contents.
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    // No edit triggers keep the names fixed. The combos still work because they are cell widgets,
    // not items.
    _type_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _type_table->setAlternatingRowColors(true);
    _type_table->setSelectionMode(QAbstractItemView::SingleSelection);
    _type_table->verticalHeader()->hide();
    return _type_table;
}

QGroupBox* ImportWizard::_build_decimal_group(QWidget* page)
{
    auto* decimal = new QGroupBox(QStringLiteral("Dezimaltrennzeichen  (für REAL / NUMERIC-Spalten in der Quelldatei)"), page);
    decimal->setObjectName(QStringLiteral("import_decimal_group"));
    auto* dec_layout = new QHBoxLayout(decimal);
    // Same pattern as the separator group, but a change only recomputes the type warnings and does
    // not reread the preview.
    _decimal_buttons = new QButtonGroup(this);
    for (const auto& [text, value] : {std::pair{QStringLiteral("Punkt  ."), QStringLiteral(".")},
                                      std::pair{QStringLiteral("Komma  ,"), QStringLiteral(",")}}) {
        auto* radio = new QRadioButton(text, decimal);
        _decimal_buttons->addButton(radio);
        _decimal_choices.emplace_back(radio, value);
        dec_layout->addWidget(radio);
    }
    dec_layout->addStretch(1);
    // The point is checked at first, matching _get_decimal_sep's result when nothing is checked.
    _decimal_choices.front().first->setChecked(true);
    connect(_decimal_buttons, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool checked) {
        if (checked) _update_type_warnings();
    });
    return decimal;
}

// The source's date format: a preset or a pattern of the user's.
QGroupBox* ImportWizard::_build_date_group(QWidget* page)
{
    auto* dates = new QGroupBox(QStringLiteral("Datumsformat der Quelldatei  (nur für Spalten mit Typ DATE)"), page);
    dates->setToolTip(QStringLiteral("Hier geht es um das Format, in dem Datumswerte in der CSV-/Excel-Datei stehen.\n"
                                     "Das ist nicht das Zielformat: Kalvento speichert DATE-Werte als ISO-Text "
                                     "(YYYY-MM-DD)."));
    auto* date_layout = new QHBoxLayout(dates);
    date_layout->setSpacing(10);
    date_layout->addWidget(new QLabel(QStringLiteral("Quell-Format:"), dates));
    _date_combo = new QComboBox(dates);
    _date_combo->setObjectName(QStringLiteral("import_date_combo"));
    // The pattern goes in as item data and the label as text; _select_custom_date_format finds the
    // custom entry by its data.
    for (const auto& [text, pattern] : DATE_PRESETS) _date_combo->addItem(text, pattern);
    _date_combo->setMinimumSize(230, 34);
    _date_combo->setToolTip(QStringLiteral("Format der Datumswerte in der Quelldatei, z. B. 07.06.2024 oder 2024-06-07.\n"
                                           "Das Speicherformat in der Datenbank bleibt automatisch ISO-8601 (YYYY-MM-DD)."));
    date_layout->addWidget(_date_combo);
    date_layout->addWidget(new QLabel(QStringLiteral("Eigenes Quellformat:"), dates));
    _date_custom_edit = new QLineEdit(dates);
    _date_custom_edit->setObjectName(QStringLiteral("import_date_custom_edit"));
    _date_custom_edit->setPlaceholderText(QStringLiteral("%d.%m.%Y"));
    _date_custom_edit->setMinimumWidth(150);
    _date_custom_edit->setMaximumWidth(180);
    _date_custom_edit->setMinimumHeight(34);
    _date_custom_edit->setToolTip(QStringLiteral("Eigenes Quellformat für Datumswerte in der CSV-/Excel-Datei.\n"
                                                 "Nicht das Zielformat in der Datenbank.\n"
                                                 "\n"
                                                 "Schreibweise wie bei strftime/strptime, z. B.:\n"
                                                 "  %d  = Tag (01–31)\n"
                                                 "  %m  = Monat (01–12)\n"
                                                 "  %Y  = Jahr vierstellig\n"
                                                 "  %y  = Jahr zweistellig"));
    date_layout->addWidget(_date_custom_edit);
    date_layout->addStretch(1);
    connect(_date_combo, &QComboBox::currentIndexChanged, this, [this] { _update_type_warnings(); });
    // textEdited fires only when the user types, so setting the text from code does not force the
    // combo to the custom entry. textChanged fires in both cases and keeps the warnings current.
    connect(_date_custom_edit, &QLineEdit::textEdited, this, [this] { _select_custom_date_format(); });
    connect(_date_custom_edit, &QLineEdit::textChanged, this, [this] { _update_type_warnings(); });
    return dates;
}

QWidget* ImportWizard::_build_page_target()
{
    auto* page = new QWidget(this);
    QVBoxLayout* layout = page_layout(page, 16);
    layout->addWidget(_build_target_group(page));
    layout->addWidget(_build_key_group(page));
    _summary_label = new QLabel(page);
    _summary_label->setObjectName(QStringLiteral("import_summary_label"));
    _summary_label->setWordWrap(true);
    _summary_label->setTextFormat(Qt::RichText);
    _summary_label->setStyleSheet(
        // The text colour keeps the summary readable on its light green in dark themes too.
        QStringLiteral("background: #E8F5E9; border: 1px solid #A5D6A7; border-radius: 4px; padding: 10px; "
                       "color: #263238;"));
    layout->addWidget(_summary_label);
    layout->addStretch(1);
    layout->addLayout(_build_save_spec_row(page));
    return page;
}

QGroupBox* ImportWizard::_build_target_group(QWidget* page)
{
    auto* target = new QGroupBox(QStringLiteral("Zieltabelle"), page);
    auto* target_layout = new QVBoxLayout(target);
    target_layout->setSpacing(8);
    // The group is owned by the wizard but not kept as a member; it only makes the two mode radios
    // exclusive.
    auto* modes = new QButtonGroup(this);
    _mode_new = new QRadioButton(QStringLiteral("Neue Tabelle erstellen:"), target);
    _mode_new->setObjectName(QStringLiteral("import_mode_new"));
    _mode_new->setChecked(true);
    _name_edit = new QLineEdit(target);
    _name_edit->setObjectName(QStringLiteral("import_name_edit"));
    _name_edit->setPlaceholderText(QStringLiteral("z. B. Kunden"));
    _name_edit->setMinimumHeight(32);
    _mode_append = new QRadioButton(QStringLiteral("An bestehende Tabelle anfügen:"), target);
    _mode_append->setObjectName(QStringLiteral("import_mode_append"));
    _append_combo = new QComboBox(target);
    _append_combo->setObjectName(QStringLiteral("import_append_combo"));
    // Disabled at first because "new table" is checked; _on_mode_changed reacts when the mode
    // flips.
    _append_combo->setEnabled(false);
    _append_combo->setMinimumHeight(32);
    modes->addButton(_mode_new);
    modes->addButton(_mode_append);
    target_layout->addWidget(_mode_new);
    target_layout->addWidget(_name_edit);
    target_layout->addWidget(_mode_append);
    target_layout->addWidget(_append_combo);
    // Watching _mode_new alone is enough: in the exclusive group it toggles whenever the choice
    // moves between the two radios.
    connect(_mode_new, &QRadioButton::toggled, this, [this] { _on_mode_changed(); });
    connect(_name_edit, &QLineEdit::textChanged, this, [this] { _update_summary(); });
    connect(_append_combo, &QComboBox::currentTextChanged, this, [this] { _update_summary(); });
    return target;
}

QGroupBox* ImportWizard::_build_key_group(QWidget* page)
{
    auto* key = new QGroupBox(QStringLiteral("Primärschlüssel"), page);
    auto* key_layout = new QVBoxLayout(key);
    auto* keys = new QButtonGroup(this);
    _pk_auto = new QRadioButton(QStringLiteral("Automatisch generieren  (id INTEGER PRIMARY KEY AUTOINCREMENT)"), key);
    _pk_auto->setObjectName(QStringLiteral("import_pk_auto"));
    _pk_auto->setChecked(true);
    _pk_existing = new QRadioButton(QStringLiteral("Vorhandene Spalte als Primärschlüssel:"), key);
    _pk_existing->setObjectName(QStringLiteral("import_pk_existing"));
    _pk_combo = new QComboBox(key);
    _pk_combo->setObjectName(QStringLiteral("import_pk_combo"));
    _pk_combo->setEnabled(false);
    keys->addButton(_pk_auto);
    keys->addButton(_pk_existing);
    key_layout->addWidget(_pk_auto);
    key_layout->addWidget(_pk_existing);
    key_layout->addWidget(_pk_combo);
    // Checking "automatic" disables the key column combo. Checking the other radio unchecks this
    // one through the exclusive group, which fires this handler too.
    connect(_pk_auto, &QRadioButton::toggled, this, [this](bool checked) {
        _pk_combo->setEnabled(!checked);
        _update_summary();
    });
    connect(_pk_combo, &QComboBox::currentTextChanged, this, [this] { _update_summary(); });
    return key;
}

QHBoxLayout* ImportWizard::_build_save_spec_row(QWidget* page)
{
    auto* save_row = new QHBoxLayout;
    save_row->setSpacing(12);
    // Re-importing a table needs a stored specification, and this is the only place to store one.
    _save_spec_hint = new QLabel(QStringLiteral("Wozu speichern? „🔄  Neu importieren (überschreiben)…“ im Kontextmenü "
                                                "einer Tabelle braucht eine gespeicherte Spezifikation, um die Tabelle "
                                                "später mit einer neueren Datei derselben Art zu füllen. In Schritt 1 "
                                                "lädt „Spezifikation laden …“ diese Einstellungen wieder."),
                                 page);
    _save_spec_hint->setObjectName(QStringLiteral("import_save_spec_hint"));
    _save_spec_hint->setWordWrap(true);
    save_row->addWidget(_save_spec_hint, 1);
    _save_spec_button = new QPushButton(QStringLiteral("💾  Spezifikation speichern …"), page);
    _save_spec_button->setObjectName(QStringLiteral("import_save_spec_button"));
    _save_spec_button->setFlat(true);
    // Besides setFlat, a "flat" dynamic property is set, which stylesheet selectors can match.
    _save_spec_button->setProperty("flat", QStringLiteral("true"));
    _save_spec_button->setToolTip(QStringLiteral("Diese Import-Einstellungen speichern, damit sie beim nächsten Import "
                                                 "in Schritt 1 wieder geladen werden können."));
    save_row->addWidget(_save_spec_button);
    connect(_save_spec_button, &QPushButton::clicked, this, &ImportWizard::_save_spec);
    return save_row;
}

QWidget* ImportWizard::_build_nav_bar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("import_nav_bar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    // A dark theme keeps its own background: its pale button texts would vanish on #FAFAFA.
    bar->setStyleSheet(ThemeManager::instance().syntax_uses_dark_palette()
                           ? QStringLiteral("#import_nav_bar { border-top: 1px solid #E0E0E0; }")
                           : QStringLiteral("#import_nav_bar { border-top: 1px solid #E0E0E0; background: #FAFAFA; }"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(24, 10, 24, 10);
    _cancel_button = new QPushButton(QStringLiteral("Abbrechen"), bar);
    _cancel_button->setObjectName(QStringLiteral("import_cancel_button"));
    // A "class" property of "flat" that stylesheets can select on; auto-default is off so that
    // Enter does not trigger Cancel.
    _cancel_button->setProperty("class", QStringLiteral("flat"));
    _cancel_button->setAutoDefault(false);
    layout->addWidget(_cancel_button);
    layout->addStretch(1);
    _busy_bar = new QProgressBar(bar);
    _busy_bar->setObjectName(QStringLiteral("import_busy_bar"));
    // A 0..0 range makes the bar an endless busy indicator. It starts hidden.
    _busy_bar->setRange(0, 0);
    _busy_bar->setMaximumWidth(160);
    _busy_bar->hide();
    layout->addWidget(_busy_bar);
    layout->addSpacing(8);
    _back_button = new QPushButton(QStringLiteral("◀  Zurück"), bar);
    _back_button->setObjectName(QStringLiteral("import_back_button"));
    // Back starts disabled, and Next is the default button, so Enter moves forward.
    _back_button->setEnabled(false);
    _back_button->setAutoDefault(false);
    _next_button = new QPushButton(QStringLiteral("Weiter  ▶"), bar);
    _next_button->setObjectName(QStringLiteral("import_next_button"));
    _next_button->setDefault(true);
    layout->addWidget(_back_button);
    layout->addWidget(_next_button);
    // Cancel closes the wizard through reject.
    connect(_cancel_button, &QPushButton::clicked, this, &ImportWizard::reject);
    connect(_back_button, &QPushButton::clicked, this, &ImportWizard::_on_back);
    connect(_next_button, &QPushButton::clicked, this, &ImportWizard::_on_next);
    return bar;
}
