/*
 * Runs the file, sheet and preview steps of the import wizard. Picking a file stores its path,
 * finds any Excel sheets, adapts step 2 and reloads the preview. The file is read off the GUI
 * thread, and the resulting Frame and guessed types feed both preview tables, the encoding hints
 * and then the type table. The getters read that table's ticks and combos back to give the chosen
 * columns, their types and the conversion warnings. For Excel files a background job looks for
 * uncomputed formulas once per file and sheet; two flags guard it, and a change of file or sheet
 * resets them.
 */
#include "ui/import/import_wizard_preview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QStringListModel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <tuple>

#include "database/errors.h"
#include "database/sql_vocabulary.h"
#include "common/number_display.h"
#include "common/path_history.h"
#include "ui/common/busy_cursor.h"
#include "ui/common/dialog_seam.h"
#include "ui/import/import_wizard.h"
#include "ui/import/import_wizard_ui.h"

using namespace import_wizard_ui;

// Hook run at the start of every background formula check, given the job's stop flag; when empty
// it is skipped.
std::function<void(const StopFlag& stop)> import_detail::formula_check_hook;
// Hook run on the reading thread just before each read in read_off_gui_thread; when empty it is
// skipped.
std::function<void()> import_detail::file_read_hook;

namespace {

// Filter for the open-file dialog, with groups separated by ";;": all table formats first, then
// CSV, Excel and all files.
const QString FILE_FILTER = QStringLiteral(
    "Tabellendaten (*.csv *.tsv *.txt *.xlsx *.xls);;CSV-Dateien (*.csv *.tsv *.txt);;Excel-Dateien (*.xlsx *.xls);;"
    "Alle Dateien (*)");
// Rows in the options page's small preview, against importer_detail::PREVIEW_ROWS on the file
// page.
constexpr int OPTIONS_PREVIEW_ROWS = 3;

// Looks the name up in TYPE_ICONS one entry at a time. An unknown type gets an empty icon, so its
// guess cell shows only the spaces and the name.
QString type_icon(const QString& type)
{
    for (const auto& [name, icon] : TYPE_ICONS)
        if (name == type) return icon;
    return QString();
}

// `mode` is the header's resize mode: a stretched header would lay out all its sections again
// for each label, which for thousands of columns takes seconds.
void fill_table(QTableWidget* table, const Frame& frame, qsizetype rows, QHeaderView::ResizeMode mode)
{
    // The header is set to Interactive before the table is cleared and filled, and the wanted mode
    // comes back only at the end, so each label set in between costs no full relayout.
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    table->clear();
    table->setColumnCount(static_cast<int>(frame.column_count()));
    table->setHorizontalHeaderLabels(frame.columns());
    // Only the first `rows` rows are shown, and a shorter frame shows all of its rows: asking for
    // 20 with 7 frame rows gives 7.
    const qsizetype shown = std::min(rows, frame.row_count());
    table->setRowCount(static_cast<int>(shown));
    for (qsizetype c = 0; c < frame.column_count(); ++c) {
        const Series& column = frame.column_at(c);
        // Cell texts go through preview_text, so missing and NaN-like values appear as empty
        // cells.
        for (qsizetype r = 0; r < shown; ++r)
            table->setItem(static_cast<int>(r), static_cast<int>(c), new QTableWidgetItem(preview_text(column.at(r))));
    }
    header->setSectionResizeMode(mode);
}

// Reads the chosen file on a thread of its own while the window repaints (a large or hostile
// workbook takes a while before it is refused); gives the result or rethrows.
template <typename Read>
auto read_off_gui_thread(Read read)
{
    // The BusyCursor lasts for the whole wait, and its pulse is handed to run_async together with
    // the task.
    BusyCursor busy;
    // `read` is captured by reference. This holds because the call gives back the task's own
    // result, or its exception, before the function returns.
    return run_async(
        [&read] {
            if (import_detail::file_read_hook) import_detail::file_read_hook();
            return read();
        },
        busy.pulse());
}

}  // namespace

namespace {

// A replacement character, or a NUL (the other half of UTF-16 text read byte by byte).
bool undecoded(const QString& text) { return text.contains(QChar(0xFFFD)) || text.contains(QChar(0)); }

// Looks only for NUL, in the column names and in Text cells. Cells of other kinds are not
// examined.
bool has_nul(const Frame& frame)
{
    for (const QString& name : frame.columns())
        if (name.contains(QChar(0))) return true;
    for (qsizetype c = 0; c < frame.column_count(); ++c) {
        const Series& column = frame.column_at(c);
        for (qsizetype r = 0; r < column.size(); ++r)
            if (column.kind(r) == CellKind::Text && column.text_form(r).contains(QChar(0))) return true;
    }
    return false;
}

// The encoding to suggest when text did not decode: UTF-16 gives itself away by its
// byte-order mark or by NUL characters; anything else is most likely Windows-1252.
QString suggested_encoding(const Frame& frame, const QString& path, const QString& current)
{
    // If the current encoding already starts with "utf-16", the probe is skipped and cp1252 is
    // suggested.
    if (!current.startsWith(QLatin1String("utf-16"))) {
        QFile file(path);
        // Only the first two bytes are read. A file that will not open gives an empty head, which
        // leaves the decision to the NUL scan of the frame.
        const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(2) : QByteArray();
        if (head == QByteArray("\xff\xfe", 2) || head == QByteArray("\xfe\xff", 2) || has_nul(frame))
            return QStringLiteral("utf-16");
    }
    return QStringLiteral("cp1252");
}

}  // namespace

// Checks the names first, then every Text cell column by column, and returns true on the first
// hit. Cells of other kinds never count.
bool has_replacement_characters(const Frame& frame)
{
    for (const QString& name : frame.columns())
        if (undecoded(name)) return true;
    for (qsizetype c = 0; c < frame.column_count(); ++c) {
        const Series& column = frame.column_at(c);
        for (qsizetype r = 0; r < column.size(); ++r)
            if (column.kind(r) == CellKind::Text && undecoded(column.text_form(r))) return true;
    }
    return false;
}

bool _is_display_na(const Cell& value)
{
    if (value.is_missing()) return true;
    // A Real is tested with std::isnan before its text form is looked at, so any NaN counts as
    // empty, whatever text it would print.
    if (value.kind() == CellKind::Real && std::isnan(value.real_value())) return true;
    const QString lower = value.text_form().toLower();
    return lower == QLatin1String("nan") || lower == QLatin1String("none") || lower == QLatin1String("nat");
}

QString preview_text(const Cell& value) { return _is_display_na(value) ? QString() : value.text_form(); }

// ---- file and sheets ----

void ImportWizard::_browse_file()
{
    // With no path history the dialog opens with an empty start directory. A path is remembered
    // under IMPORT_FOLDER only once a non-empty one is chosen.
    const QString start = _path_history ? _path_history->start_dir(IMPORT_FOLDER) : QString();
    const QString path = dialog_seam::open_file(this, QStringLiteral("Datei öffnen"), start, FILE_FILTER);
    // An empty result leaves the current file, sheets and preview untouched.
    if (path.isEmpty()) return;
    if (_path_history) _path_history->remember(IMPORT_FOLDER, path);
    _set_file(path);
}

// The order matters. Sheets are found first, because step 2's layout and the preview read both use
// the chosen sheet. With `ask` set, a workbook with several sheets prompts here, and _choose_sheet
// then skips its own refresh, so the file is read only once.
void ImportWizard::_set_file(const QString& path)
{
    _file_edit->setText(path);
    _detect_sheets_for_file(true);
    _update_step2_for_file_type();
    _refresh_preview();
}

// Trimmed, so stray spaces reach neither the Excel test nor the readers.
QString ImportWizard::_file_path() const { return _file_edit->text().trimmed(); }

bool ImportWizard::_is_excel_file() const { return is_excel_path(_file_path()); }

// Every call clears the sheet list, the chosen sheet and both formula flags, and stops running
// checks, so nothing of the former file survives. A non-Excel file ends here with no sheets.
void ImportWizard::_detect_sheets_for_file(bool ask)
{
    _sheet_names.clear();
    _selected_sheet.reset();
    _formula_warning_shown = false;
    _formula_checked = false;
    _stop_formula_checks();
    if (!_is_excel_file()) return;
    try {
        const QString path = _file_path();
        // Names and the active sheet come from one off-thread call. If it fails there are no
        // sheets and no chosen sheet, and the preview then reads with no sheet given.
        std::tie(_sheet_names, _selected_sheet) =
            read_off_gui_thread([&path] { return std::make_pair(excel_sheet_names(path), excel_active_sheet_name(path)); });
    } catch (const std::exception&) {
        _sheet_names.clear();
        _selected_sheet.reset();
    }
    // The prompt opens only when asked, and only for at least two sheets.
    if (ask && _sheet_names.size() > 1) _choose_sheet(true);
}

// One list of the sheets, built in one pass (a workbook may have tens of thousands): arrows,
// Home, End and typing a name's start move in it, Enter applies, a double click too.
void ImportWizard::_choose_sheet(bool first_choice)
{
    // A workbook with zero or one sheet has nothing to choose.
    if (_sheet_names.size() <= 1) return;
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Arbeitsblatt auswählen"));
    dialog.setMinimumWidth(480);  // as wide as the other prompts
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(QStringLiteral("Diese Excel-Datei enthält mehrere Arbeitsblätter. Bitte wählen Sie das zu "
                                            "importierende Blatt:"),
                             &dialog);
    label->setWordWrap(true);
    layout->addWidget(label);
    // The list holds at most MAX_OFFERED_SHEETS names. When there are more, the note below gives
    // the total and the number offered.
    const qsizetype offered = std::min(_sheet_names.size(), import_detail::MAX_OFFERED_SHEETS);
    auto* list = new QListView(&dialog);
    list->setObjectName(QStringLiteral("import_sheet_list"));
    // Uniform item sizes let the view skip measuring every row, which matters for very long sheet
    // lists.
    list->setUniformItemSizes(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* model = new QStringListModel(_sheet_names.mid(0, offered), list);
    list->setModel(model);
    // The current sheet is preselected if it is among the offered names. Otherwise, and when none
    // is chosen, the first row is: an active sheet at index 3 of 10 offered selects row 3, and one
    // at index 12 of 10 offered selects row 0.
    const qsizetype found = _selected_sheet ? _sheet_names.indexOf(*_selected_sheet) : -1;
    const QModelIndex current = model->index(found >= 0 && found < offered ? static_cast<int>(found) : 0);
    list->setCurrentIndex(current);
    list->scrollTo(current, QAbstractItemView::PositionAtCenter);
    layout->addWidget(list, 1);
    if (offered < _sheet_names.size()) {
        auto* note = new QLabel(QStringLiteral("Die Arbeitsmappe enthält %1 Arbeitsblätter; zur Auswahl stehen die ersten "
                                               "%2.")
                                    .arg(display_count(_sheet_names.size()), display_count(offered)),
                                &dialog);
        note->setObjectName(QStringLiteral("import_sheet_note"));
        note->setWordWrap(true);
        layout->addWidget(note);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* apply = new QPushButton(QStringLiteral("Übernehmen"), &dialog);
    apply->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), &dialog);
    buttons->addWidget(apply);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(apply, &QPushButton::clicked, &dialog, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    connect(list, &QListView::doubleClicked, &dialog, &QDialog::accept);
    list->setFocus();

    // Cancelling, or having no current row, keeps the former sheet and changes nothing.
    if (dialog_seam::exec(&dialog) != QDialog::Accepted || !list->currentIndex().isValid()) return;
    const QString chosen = model->data(list->currentIndex(), Qt::DisplayRole).toString();
    // Only a different sheet resets the formula flags and stops the checks, so reapplying the same
    // sheet does not show a warning a second time.
    if (!_selected_sheet || chosen != *_selected_sheet) {
        _formula_warning_shown = _formula_checked = false;
        _stop_formula_checks();
    }
    _selected_sheet = chosen;
    _update_step2_for_file_type();
    // On the first choice _set_file refreshes right after this returns, so refreshing here as well
    // would read the file twice.
    if (!first_choice) _refresh_preview();
}

void ImportWizard::_update_step2_for_file_type()
{
    // Excel files hide the separator and encoding groups. The sheet row shows only for two or more
    // sheets, and its label reads "(aktives Blatt)" when no sheet is chosen.
    const bool excel = _is_excel_file();
    _excel_note->setVisible(excel);
    _sheet_row->setVisible(excel && _sheet_names.size() > 1);
    _sheet_label->setText(_selected_sheet ? *_selected_sheet : QStringLiteral("(aktives Blatt)"));
    _separator_group->setVisible(!excel);
    _encoding_group->setVisible(!excel);
    _header_check->setText(excel ? HEADER_TEXT_EXCEL : HEADER_TEXT_CSV);
}

// ---- previews ----

void ImportWizard::_refresh_preview()
{
    // With no file chosen yet, the option signals that call this do nothing.
    const QString path = _file_path();
    if (path.isEmpty()) return;
    _update_step2_for_file_type();
    try {
        // The readers stop after the preview rows (a workbook whose dimension states more
        // columns than its first rows show is read to its end); no box opens while the wait
        // cursor is up.
        const QString sep = _get_separator(), encoding = _get_encoding();
        const bool header = _header_check->isChecked();
        // The sheet is passed only for Excel files, so a leftover sheet choice never reaches the
        // CSV reader.
        const std::optional<QString> sheet = _is_excel_file() ? _selected_sheet : std::nullopt;
        Frame frame = read_off_gui_thread([&] {
            return _importer.read_preview(path, sep, encoding, header, importer_detail::PREVIEW_ROWS, sheet);
        });
        // The new frame replaces _preview only after detect_types has returned, so a successful
        // read always leaves a frame and its guessed types together.
        _detected_types = _importer.detect_types(frame);
        _preview = std::move(frame);
    } catch (const DatabaseError& e) {
        dialog_seam::warning(this, QStringLiteral("Lesefehler"), e.message());
        _preview.reset();
        _detected_types.clear();
        return;
    }
    // Called before the tables are filled. It only queues background work, so filling is not held
    // up.
    _maybe_warn_uncomputed_formulas();
    _fill_preview_table();
}

void ImportWizard::_maybe_warn_uncomputed_formulas()
{
    // The check walks the whole sheet: once per file and sheet, on a thread of its own, so
    // that a large workbook does not block the window.
    if (!_is_excel_file() || _formula_warning_shown || _formula_checked) return;
    // Set before the job starts, so further refreshes for the same file and sheet, such as option
    // changes, start no second check.
    _formula_checked = true;
    const QString path = _file_path();
    const std::optional<QString> sheet = _selected_sheet;
    // A guarded pointer: the queued callback tests it and drops the result once the wizard has
    // been deleted.
    QPointer<ImportWizard> self(this);
    _formula_checks.push_back(std::make_unique<BackgroundJob>([self, path, sheet](const StopFlag& stop) {
        if (import_detail::formula_check_hook) import_detail::formula_check_hook(stop);
        bool uncomputed = false;
        try {
            // The progress callback throws when a stop is requested, to cut the walk short. The
            // catch below swallows that exception just like a read failure, and the job ends with
            // no result.
            uncomputed = excel_has_uncomputed_formulas(path, sheet, [&stop](qint64, qint64) {
                if (stop.requested()) throw ReadError(QStringLiteral("abgebrochen"));
            });
        } catch (const std::exception&) {
            return;
        }
        // A stop that arrives after the walk has finished still throws the result away.
        if (stop.requested()) return;
        // Queued to the wizard, which joins this thread before it goes: dropped when the
        // wizard is gone by then.
        QMetaObject::invokeMethod(
            self.data(), [self, path, sheet, uncomputed] {
                if (self) self->_on_formula_check_done(path, sheet, uncomputed);
            },
            Qt::QueuedConnection);
    }));
}

// Every job is asked to stop, but only finished ones are removed. A running job stays in the list
// until a later call finds it finished or the wizard is destroyed.
void ImportWizard::_stop_formula_checks()
{
    for (const auto& check : _formula_checks) check->stop();
    // Those that have ended are let go; the others are joined when the wizard goes.
    std::erase_if(_formula_checks, [](const std::unique_ptr<BackgroundJob>& check) { return check->finished(); });
}

void ImportWizard::_on_formula_check_done(const QString& path, const std::optional<QString>& sheet, bool uncomputed)
{
    // A result for a file or sheet no longer chosen is stale.
    if (!uncomputed || _formula_warning_shown || path != _file_path() || sheet != _selected_sheet) return;
    // Set before the box opens, so a second result that arrives while the box is up shows nothing.
    _formula_warning_shown = true;
    dialog_seam::warning(this, QStringLiteral("Nicht berechnete Formeln"),
                         QStringLiteral("Dieses Arbeitsblatt enthält Formelzellen, für die kein berechneter Wert "
                                        "gespeichert ist. Kalvento importiert die zwischengespeicherten Werte einer "
                                        "Excel-Datei – nicht die Formeln. Solche Zellen werden daher leer importiert.\n"
                                        "\n"
                                        "Öffnen und speichern Sie die Datei zunächst in Excel (oder einem kompatiblen "
                                        "Programm), damit die Werte berechnet und gespeichert werden."));
}

void ImportWizard::_fill_preview_table()
{
    // With no successful read there is nothing to show, and both tables keep their former
    // contents.
    if (!_preview) return;
    fill_table(_preview_table, *_preview, importer_detail::PREVIEW_ROWS, QHeaderView::Interactive);
    fill_table(_options_preview, *_preview, OPTIONS_PREVIEW_ROWS, QHeaderView::Stretch);
    const bool excel = _is_excel_file();
    // The one-column hint points to step 2's separator, so it shows only for non-Excel files.
    _one_column_hint->setVisible(_preview->column_count() == 1 && !excel);
    const bool undecoded = !excel && has_replacement_characters(*_preview);
    const QString encoding = _get_encoding();
    // A suggestion is made only when text failed to decode. Otherwise both hints get an empty
    // second argument and stay hidden. For example, utf-8 chosen with a file starting with a
    // UTF-16 byte-order mark gives "utf-16"; with no mark and no NUL it gives "cp1252".
    const QString other = undecoded ? suggested_encoding(*_preview, _file_path(), encoding) : QString();
    _encoding_hint->setText(QStringLiteral("⚠️  Einige Zeichen passen nicht zur Kodierung „%1“ und erscheinen als „�“. "
                                           "Wählen Sie in Schritt 2 eine andere Zeichenkodierung (z. B. %2).")
                                .arg(encoding, other));
    _options_encoding_hint->setText(QStringLiteral("⚠️  Einige Zeichen passen nicht zur Kodierung „%1“ und erscheinen "
                                                   "als „�“. Wählen Sie eine andere Zeichenkodierung (z. B. %2).")
                                        .arg(encoding, other));
    _encoding_hint->setVisible(undecoded);
    _options_encoding_hint->setVisible(undecoded);
}

// ---- the type table ----

QCheckBox* ImportWizard::_type_tick(int row) const
{
    // The tick sits inside a centring container in column 0, so it is found as that widget's
    // child. A row without a cell widget gives nullptr.
    QWidget* cell = _type_table->cellWidget(row, 0);
    return cell ? cell->findChild<QCheckBox*>() : nullptr;
}

QComboBox* ImportWizard::_type_combo(int row) const
{
    // Column 3 holds the type combo. qobject_cast gives nullptr for a missing widget or one of
    // another class.
    return qobject_cast<QComboBox*>(_type_table->cellWidget(row, 3));
}

// True only when the name matches the generated form Spalte_N or Spalte_N_M and every preview
// value counts as empty under _is_display_na. "Spalte_3" with only blanks gives true; "Spalte_3"
// with one value, or an all-blank "Name", gives false. Only the preview rows are checked, and
// `column` must be a valid index.
bool ImportWizard::_should_ignore_column_by_preview(qsizetype column) const
{
    static const QRegularExpression generated(QStringLiteral("^Spalte_[0-9]+(_[0-9]+)?$"));
    if (!_preview || !generated.match(_preview->columns()[column]).hasMatch()) return false;
    const Series& values = _preview->column_at(column);
    for (qsizetype r = 0; r < values.size(); ++r)
        if (!_is_display_na(values.at(r))) return false;
    return true;
}

void ImportWizard::_populate_type_table()
{
    if (!_preview) return;
    // Setting the row count to zero first drops the old rows and their cell widgets before the new
    // ones are created.
    _type_table->setRowCount(0);
    const QStringList& columns = _preview->columns();
    // By name, looked up once per column (a wide file has thousands).
    QHash<QString, QString> guesses, pending;
    for (const auto& [column, type] : _detected_types) guesses.insert(column, type);
    // Types from _pending_types are kept only when sqlite_types() lists them; any other type is
    // replaced by the guess.
    if (_pending_types)
        for (const auto& [column, type] : *_pending_types)
            if (sqlite_types().contains(type)) pending.insert(column, type);
    const QSet<QString> pending_columns = _pending_columns ? QSet<QString>(_pending_columns->begin(), _pending_columns->end())
                                                           : QSet<QString>();
    _type_table->setRowCount(static_cast<int>(columns.size()));
    for (int row = 0; row < columns.size(); ++row) {
        const QString& name = columns[row];
        // With pending columns, exactly those names are ticked and the preview is not consulted.
        // Otherwise every column is ticked except empty generated ones.
        const bool ticked = _pending_columns ? pending_columns.contains(name) : !_should_ignore_column_by_preview(row);

        auto* cell = new QWidget(_type_table);
        auto* cell_layout = new QHBoxLayout(cell);
        cell_layout->setContentsMargins(0, 0, 0, 0);
        cell_layout->setAlignment(Qt::AlignCenter);
        auto* tick = new QCheckBox(cell);
        tick->setChecked(ticked);
        tick->setToolTip(QStringLiteral("Häkchen entfernen, wenn diese Spalte nicht importiert werden soll."));
        cell_layout->addWidget(tick);
        _type_table->setCellWidget(row, 0, cell);

        auto* name_item = new QTableWidgetItem(name);
        if (!ticked) {
            name_item->setForeground(QColor(QStringLiteral("#9E9E9E")));
            name_item->setToolTip(QStringLiteral("Diese Spalte ist in der Vorschau leer und wird zunächst ignoriert."));
        }
        _type_table->setItem(row, 1, name_item);

        // A column with no detected type is shown, and preselected, as TEXT.
        const QString guess = guesses.value(name, QStringLiteral("TEXT"));
        auto* guess_item = new QTableWidgetItem(type_icon(guess) + QStringLiteral("  ") + guess);
        guess_item->setForeground(QColor(QStringLiteral("#546E7A")));
        _type_table->setItem(row, 2, guess_item);

        auto* combo = new QComboBox(_type_table);
        combo->addItems(sqlite_types());
        combo->setMinimumHeight(34);
        combo->setToolTip(QStringLiteral("SQLite-Datentyp für die Zielspalte in der neuen oder bestehenden Tabelle."));
        // The combo prefers a pending type over the guess, and an unticked row's combo starts
        // disabled.
        combo->setCurrentText(pending.value(name, guess));
        combo->setEnabled(ticked);
        _type_table->setCellWidget(row, 3, combo);
        _type_table->setRowHeight(row, 40);

        connect(combo, &QComboBox::currentIndexChanged, this, [this] { _update_type_warnings(); });
        // The handler finds its row by scanning for its own tick, so each toggle costs one pass
        // over the table.
        connect(tick, &QCheckBox::toggled, this, [this, tick](bool checked) {
            for (int r = 0; r < _type_table->rowCount(); ++r)
                if (_type_tick(r) == tick) _on_type_tick_toggled(r, checked);
        });
    }
    // The pending state is used for one population only; any later population falls back to the
    // ticks and types it detects.
    _pending_types.reset();
    _pending_columns.reset();
    _update_type_warnings();
}

void ImportWizard::_on_type_tick_toggled(int row, bool checked)
{
    if (QComboBox* combo = _type_combo(row)) combo->setEnabled(checked);
    _update_type_warnings();
    _update_summary();
}

void ImportWizard::_update_type_warnings()
{
    const QStringList warnings = _get_type_warnings();
    if (warnings.isEmpty()) {
        _warning_label->clear();
        _warning_label->hide();
        return;
    }
    QStringList lines = {QStringLiteral("<b>Achtung: Diese Typwahl würde Werte verwerfen.</b>")};
    // At most five warnings are listed, each HTML-escaped because the label shows rich text. Eight
    // warnings give five lines and then "... 3 weitere Warnung(en).".
    for (qsizetype i = 0; i < std::min<qsizetype>(5, warnings.size()); ++i)
        lines.append(QStringLiteral("- ") + warnings[i].toHtmlEscaped());
    if (warnings.size() > 5) lines.append(QStringLiteral("... %1 weitere Warnung(en).").arg(warnings.size() - 5));
    lines.append(QStringLiteral("Korrigieren Sie den Typ, das Dezimaltrennzeichen oder das Datumsformat."));
    _warning_label->setText(lines.join(QStringLiteral("<br>")));
    _warning_label->show();
}

void ImportWizard::_select_custom_date_format()
{
    // The index is set only when it differs, so each keystroke in the custom edit does not fire
    // currentIndexChanged again.
    const int custom = _date_combo->findData(CUSTOM_DATE_MARKER);
    if (_date_combo->currentIndex() != custom) _date_combo->setCurrentIndex(custom);
}

// ---- getters ----

QString ImportWizard::_get_separator() const
{
    // The first checked preset wins. Next comes "Anderes" with its text, where an empty text gives
    // ",". With nothing checked the result is ";".
    for (const auto& [radio, value] : _separator_choices)
        if (radio->isChecked()) return value;
    if (_separator_other->isChecked()) {
        const QString text = _separator_other_edit->text();
        return text.isEmpty() ? QStringLiteral(",") : text;
    }
    return QStringLiteral(";");
}

QString ImportWizard::_get_encoding() const { return _encoding_combo->currentText(); }

QString ImportWizard::_get_decimal_sep() const
{
    for (const auto& [radio, value] : _decimal_choices)
        if (radio->isChecked()) return value;
    // Reached only when no decimal radio is checked.
    return QStringLiteral(".");
}

QString ImportWizard::_get_date_format() const
{
    // A preset gives its stored pattern. The custom entry gives the trimmed edit text, or
    // "%Y-%m-%d" when that is empty.
    const QString pattern = _date_combo->currentData().toString();
    if (pattern != CUSTOM_DATE_MARKER) return pattern;
    const QString custom = _date_custom_edit->text().trimmed();
    return custom.isEmpty() ? QStringLiteral("%Y-%m-%d") : custom;
}

QStringList ImportWizard::_get_selected_columns() const
{
    QStringList names;
    for (int row = 0; row < _type_table->rowCount(); ++row)
        if (QCheckBox* tick = _type_tick(row); tick && tick->isChecked()) names.append(_type_table->item(row, 1)->text());
    return names;
}

ColumnTypes ImportWizard::_get_column_types() const
{
    ColumnTypes types;
    for (int row = 0; row < _type_table->rowCount(); ++row) {
        QCheckBox* tick = _type_tick(row);
        if (!tick || !tick->isChecked()) continue;
        // Gives a (name, type) pair for each ticked row only, in table order, with the type taken
        // from that row's combo.
        types.emplace_back(_type_table->item(row, 1)->text(), _type_combo(row)->currentText());
    }
    return types;
}

QStringList ImportWizard::_get_type_warnings() const
{
    // No warnings before there is a preview, or while the type table has no rows.
    if (!_preview || _type_table->rowCount() == 0) return {};
    return type_conversion_warnings(*_preview, _get_column_types(), _get_decimal_sep(), _get_date_format());
}

QStringList ImportWizard::_columns_for_target() const
{
    // Before the type table is filled, every preview column counts; after that, only ticked ones
    // do. With neither there is an empty list.
    if (_type_table->rowCount() > 0) return _get_selected_columns();
    return _preview ? _preview->columns() : QStringList();
}
