/*
 * Re-imports one table from a source file using a stored import specification, replacing every row
 * while keeping the table's structure. find_reimport_spec picks the specification for a table. The
 * dialog lets the user confirm or change the file path. _on_import checks the file with
 * _check_file and asks before going on if values would be lost. It then builds an ImportWorker
 * from _build_config, connects its queued signals and starts it; _on_progress drives the bar and
 * _on_finished shows the outcome and the backup. The flags _running and _released link reject,
 * release and the destructor, so a running import is cancelled rather than abandoned.
 */
#include "ui/import/reimport_dialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "database/background_job.h"
#include "database/connection.h"
#include "database/errors.h"
#include "database/schema.h"
#include "database/sql_utils.h"
#include "common/logging.h"
#include "common/number_display.h"
#include "common/path_history.h"
#include "ui/common/busy_cursor.h"
#include "ui/common/dialog_seam.h"
#include "ui/import/import_wizard_preview.h"
#include "import/import_worker.h"

using import_detail::ImportWorker;

namespace {

const Logger log_reimport(QStringLiteral("kalvento.ui.dialogs.reimport_dialog"));
// Data rows of the file that the check before a re-import reads.
constexpr qsizetype CHECK_ROWS = 1000;
// A pale ground under the result's dark text colours, so dark themes keep it readable.
const QString RESULT_BACKGROUND = QStringLiteral(" background: %1; padding: 6px; border-radius: 4px;");

}  // namespace

// Walks all stored specifications and keeps overwriting the match, so the last one whose trimmed
// target equals table wins. Only the stored target is trimmed, not the table argument. Returns an
// empty optional when nothing matches.
std::optional<std::pair<QString, ImportSpecSettings>> find_reimport_spec(DatabaseManager& db, const QString& table)
{
    std::optional<std::pair<QString, ImportSpecSettings>> match;
    for (const ImportSpec& stored : db.metadata().get_import_specs()) {
        ImportSpecSettings spec;
        try {
            spec = import_spec_from_json(stored.spec);
        } catch (const ValueError&) {
            log_reimport.debug(QStringLiteral("Importspezifikation %1 unlesbar, uebersprungen.").arg(py_repr(stored.name)));
            continue;
        }
        // Specifications whose target is not given as text are skipped with the same debug message
        // as unreadable ones.
        if (!spec.target_is_text) {
            log_reimport.debug(QStringLiteral("Importspezifikation %1 unlesbar, uebersprungen.").arg(py_repr(stored.name)));
            continue;
        }
        if (spec.target_table.trimmed() == table) match = std::make_pair(stored.name, spec);
    }
    return match;
}

ReimportDialog::ReimportDialog(DatabaseManager& db, PathHistory* path_history, const QString& table,
                               const QString& spec_name, const ImportSpecSettings& spec, QWidget* parent)
    : QDialog(parent), _db(db), _path_history(path_history), _table(table), _spec_name(spec_name), _spec(spec)
{
    setWindowTitle(QStringLiteral("Tabelle neu importieren: ") + table);
    setMinimumWidth(520);
    auto* layout = new QVBoxLayout(this);

    auto* info = new QLabel(this);
    info->setObjectName(QStringLiteral("reimport_info"));
    info->setTextFormat(Qt::RichText);
    info->setWordWrap(true);
    // The name, separator and encoding are HTML-escaped because the label renders rich text.
    info->setText(QStringLiteral("<b>Gespeicherte Spezifikation:</b> %1<br><b>Trennzeichen:</b> %2&nbsp;&nbsp;"
                                 "<b>Kodierung:</b> %3")
                      .arg(spec_name.toHtmlEscaped(), spec.separator.toHtmlEscaped(), spec.encoding.toHtmlEscaped()));
    layout->addWidget(info);

    auto* form = new QFormLayout;
    auto* row = new QHBoxLayout;
    _path_edit = new QLineEdit(spec.file_path, this);
    _path_edit->setObjectName(QStringLiteral("reimport_path_edit"));
    _path_edit->setMinimumWidth(340);
    _browse_button = new QPushButton(QStringLiteral("..."), this);
    _browse_button->setObjectName(QStringLiteral("reimport_browse_button"));
    _browse_button->setFixedWidth(30);
    // Without autoDefault, a focused browse button does not become the dialog's default, so Enter
    // does not open the file chooser.
    _browse_button->setAutoDefault(false);
    row->addWidget(_path_edit, 1);
    row->addWidget(_browse_button);
    form->addRow(QStringLiteral("Quelldatei:"), row);
    layout->addLayout(form);

    auto* warning = new QLabel(this);
    warning->setObjectName(QStringLiteral("reimport_warning"));
    warning->setTextFormat(Qt::RichText);
    warning->setWordWrap(true);
    warning->setStyleSheet(QStringLiteral("color: #B71C1C; background: #FFEBEE; padding: 6px; border-radius: 4px;"));
    warning->setText(QStringLiteral("<b>Achtung: Alle vorhandenen Daten in \"%1\" werden gelöscht.</b><br>"
                                    "Die Tabellenstruktur (Spalten, Typen, Schlüssel) bleibt erhalten.<br>"
                                    "Ein Backup wird automatisch vor dem Löschen angelegt.")
                         .arg(table.toHtmlEscaped()));
    layout->addWidget(warning);

    _progress = new QProgressBar(this);
    // A 0..0 range shows an indeterminate busy bar until _on_progress learns a total.
    _progress->setRange(0, 0);
    _progress->hide();
    layout->addWidget(_progress);
    _status_label = new QLabel(this);
    _status_label->setObjectName(QStringLiteral("reimport_status_label"));
    _status_label->setTextFormat(Qt::PlainText);
    _status_label->hide();
    layout->addWidget(_status_label);
    _result_label = new QLabel(this);
    _result_label->setObjectName(QStringLiteral("reimport_result_label"));
    _result_label->setTextFormat(Qt::PlainText);  // holds table and file names
    _result_label->setWordWrap(true);
    _result_label->hide();
    layout->addWidget(_result_label);

    auto* buttons = new QDialogButtonBox(this);
    // The button box's accepted signal is left unconnected, so this AcceptRole button never closes
    // the dialog by itself.
    _import_button = buttons->addButton(QStringLiteral("Importieren"), QDialogButtonBox::AcceptRole);
    _import_button->setObjectName(QStringLiteral("reimport_import_button"));
    _cancel_button = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    _cancel_button->setObjectName(QStringLiteral("reimport_cancel_button"));
    layout->addWidget(buttons);
    // "Importieren" starts the import and keeps the dialog open.
    connect(_import_button, &QPushButton::clicked, this, &ReimportDialog::_on_import);
    // This reaches the overridden reject below, so Abbrechen during an import cancels it instead
    // of closing.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(_browse_button, &QPushButton::clicked, this, &ReimportDialog::_on_browse);
}

ReimportDialog::~ReimportDialog()
{
    // The dialog owns its worker, which must not run on past it: stopped here, joined
    // when the member goes.
    if (_worker) {
        // Detached before cancelling, so nothing the worker emits while stopping reaches this
        // dialog as it is destroyed.
        disconnect(_worker.get(), nullptr, this, nullptr);
        _worker->cancel();
    }
}

// Marks the dialog for deletion. If an import is running, deletion waits for _on_finished, which
// deletes the dialog after emitting reimport_finished.
void ReimportDialog::release()
{
    _released = true;
    if (!_running) deleteLater();
}

// Escape and Abbrechen both land here. When idle the dialog closes normally. While running, the
// first call requests cancellation and disables the button; the dialog stays open until the worker
// reports back.
void ReimportDialog::reject()
{
    if (!_running) {
        QDialog::reject();
        return;
    }
    // Repeated presses after a cancel request do nothing.
    if (_worker->cancel_requested()) return;
    _worker->cancel();
    _status_label->setText(QStringLiteral("Import wird abgebrochen …"));
    _cancel_button->setEnabled(false);
}

// Starts from the typed path, else from the remembered import folder, else from an empty path. A
// cancelled chooser returns an empty path and leaves the edit unchanged.
void ReimportDialog::_on_browse()
{
    const QString current = _path_edit->text().trimmed();
    const QString start = !current.isEmpty() ? current
                          : _path_history    ? _path_history->initial_path(IMPORT_FOLDER)
                                             : QString();
    // The filter follows the stored specification's file type, not the path currently typed.
    const QString filter = is_excel_path(_spec.file_path) ? QStringLiteral("Excel-Dateien (*.xlsx *.xls);;Alle Dateien (*)")
                                                          : QStringLiteral("CSV-Dateien (*.csv *.tsv *.txt);;Alle Dateien (*)");
    const QString path = dialog_seam::open_file(this, QStringLiteral("Quelldatei wählen"), start, filter);
    if (path.isEmpty()) return;
    _path_edit->setText(path);
    if (_path_history) _path_history->remember(IMPORT_FOLDER, path);
}

// Every parsing setting comes from the stored specification; only the path comes from the dialog.
ImportConfig ReimportDialog::_build_config(const QString& path) const
{
    ImportConfig config;
    config.file_path = path;
    config.separator = _spec.separator;
    config.encoding = _spec.encoding;
    config.header_row = _spec.header_row;
    config.column_types = _spec.column_types;
    config.decimal_sep = _spec.decimal_sep;
    config.date_format = _spec.date_format;
    // The rows always go into the existing table, without a key of their own.
    config.pk_autoincrement = false;
    config.pk_column = std::nullopt;
    config.target_table = _table;
    config.if_exists = QStringLiteral("append");
    config.sheet = _spec.sheet;
    config.selected_columns = _spec.selected_columns;
    config.check_ignored_columns = _spec.check_ignored_columns;
    // Old rows go in the same transaction as the new ones come: a failure keeps them.
    config.empty_target_first = true;
    return config;
}

// Lists one message per table with rows that reference this table. CASCADE is worded as rows
// deleted with it, SET NULL as references emptied, and any other action as references set to their
// default value.
QStringList ReimportDialog::_dependent_losses() const
{
    QStringList losses;
    for (const DeleteDependent& dependent : SchemaReader(_db).delete_dependents(_table)) {
        const QString rows = display_count(dependent.rows);
        if (dependent.on_delete == QLatin1String("CASCADE"))
            losses.append(QStringLiteral("In der Tabelle „%1“ würden %2 Zeile(n) mitgelöscht, die auf „%3“ verweisen "
                                         "(ON DELETE CASCADE).")
                              .arg(dependent.table, rows, _table));
        else
            losses.append(QStringLiteral("In der Tabelle „%1“ würden in %2 Zeile(n) die Verweise auf „%3“ %4 (ON "
                                         "DELETE %5).")
                              .arg(dependent.table, rows, _table,
                                   dependent.on_delete == QLatin1String("SET NULL")
                                       ? QStringLiteral("geleert")
                                       : QStringLiteral("auf den Vorgabewert gesetzt"),
                                   dependent.on_delete));
    }
    return losses;
}

// Returns readable warnings, and an empty list means no prompt. A failed dependency check is only
// logged, and a failed sheet lookup is ignored. If reading the preview or checking for rows fails,
// the warnings gathered so far are returned.
QStringList ReimportDialog::_check_file(const QString& path) const
{
    BusyCursor busy;
    QStringList losses;
    try {
        losses = _dependent_losses();
    } catch (const std::exception& e) {
        log_reimport.debug(QStringLiteral("references to %1 not checked: %2").arg(py_repr(_table), error_text(e)));
    }
    const bool excel = is_excel_path(path);
    // Only Excel paths carry the stored sheet name; text files are read without one.
    std::optional<QString> sheet = excel ? _spec.sheet : std::nullopt;
    // The file is read on a thread of its own while the window repaints.
    const auto off_gui_thread = [&busy](auto read) { return run_async(read, busy.pulse()); };
    if (sheet) {
        try {
            const auto [names, active] = off_gui_thread(
                [&path] { return std::make_pair(excel_sheet_names(path), excel_active_sheet_name(path)); });
            if (!names.contains(*sheet)) {
                losses.append(QStringLiteral("Das gespeicherte Arbeitsblatt „%1“ fehlt in der Datei; importiert würde das "
                                             "Blatt „%2“.")
                                  .arg(*sheet, active.value_or(QStringLiteral("?"))));
                // Dropped so the preview below reads the file without the missing sheet name
                // instead of failing on it.
                sheet.reset();
            }
        } catch (const std::exception&) {
            // The import reports what is wrong with the file.
        }
    }
    Frame sample;
    bool table_has_rows = false;
    try {
        DataImporter importer(_db);
        sample = off_gui_thread([&] {
            return importer.read_preview(path, _spec.separator, _spec.encoding, _spec.header_row, CHECK_ROWS, sheet);
        });
        table_has_rows = SchemaReader(_db).has_rows(_table);
    } catch (const std::exception&) {
        return losses;
    }
    // A file without columns is refused by the import when columns were chosen; without a
    // stored choice it would only empty the table.
    if (sample.row_count() == 0 && table_has_rows && (sample.column_count() > 0 || !_spec.selected_columns))
        losses.append(QStringLiteral("Die Datei enthält keine Datenzeilen: Die Tabelle „%1“ wäre danach leer.").arg(_table));
    if (_spec.selected_columns) {
        QStringList missing;
        bool any_present = false;
        // A name listed twice in the stored selection is reported as missing only once.
        for (const QString& name : *_spec.selected_columns) {
            if (sample.has_column(name)) any_present = true;
            else if (!missing.contains(name)) missing.append(name);
        }
        // With none left the import refuses by itself.
        if (any_present && !missing.isEmpty())
            losses.append(QStringLiteral("Die gespeicherte(n) Spalte(n) %1 fehlen in der Datei: In allen Zeilen wären sie "
                                         "danach leer (oder hätten ihren Vorgabewert).")
                              .arg(missing.join(QStringLiteral(", "))));
    }
    QStringList values = type_conversion_warnings(sample, _spec.column_types, _spec.decimal_sep, _spec.date_format);
    // The encoding check applies only to text files, since the stored encoding is used to decode
    // them.
    if (!excel && has_replacement_characters(sample))
        values.append(QStringLiteral("Einige Zeichen passen nicht zur Kodierung „%1“ und würden als „�“ gespeichert.")
                          .arg(_spec.encoding));
    if (!values.isEmpty()) {
        losses += values;
        // The sample's row count is at most CHECK_ROWS, e.g. 1000 for a longer file. The note
        // starts with "(" so _on_import prints it without a bullet.
        losses.append(QStringLiteral("(Geprüft wurden die ersten %1 Datenzeilen der Datei.)").arg(sample.row_count()));
    }
    return losses;
}

// Validates the path, warns about losses, then switches the widgets into running mode and starts a
// fresh worker.
void ReimportDialog::_on_import()
{
    // Ignores clicks while a worker runs.
    if (_running) return;
    const QString path = _path_edit->text().trimmed();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        dialog_seam::warning(this, QStringLiteral("Datei nicht gefunden"),
                             QStringLiteral("Die Quelldatei wurde nicht gefunden:\n") + path);
        return;
    }
    // A file that no longer fits the stored settings would replace good values by empty ones.
    if (const QStringList losses = _check_file(path); !losses.isEmpty()) {
        QStringList lines = {QStringLiteral("Beim erneuten Import würden Werte verloren gehen:"), QString()};
        for (const QString& loss : losses)
            lines.append(loss.startsWith(u'(') ? loss : QStringLiteral("- ") + loss);
        lines += {QString(), QStringLiteral("Trotzdem importieren?")};
        if (!dialog_seam::ask_yes_no(this, QStringLiteral("Quelldatei prüfen"), lines.join(u'\n'))) return;
    }
    // "Abbrechen" (like Escape) stops the import from now on.
    _import_button->setEnabled(false);
    _cancel_button->setEnabled(true);
    _progress->setRange(0, 0);
    _progress->show();
    _result_label->hide();
    _status_label->setText(QStringLiteral("Neuimport läuft …  |  Esc bricht ab"));
    _status_label->show();
    // Cleared so an earlier run's backup path cannot be shown for this one.
    _backup_path.clear();

    // The backup is made by the worker once it holds the write lock: a wait for another
    // program's lock that is stopped leaves none, and the backup holds the state replaced.
    _worker = std::make_unique<ImportWorker>(_db.filepath(), _build_config(path));
    // Asked for before start, and the signals are connected before start as well, so no early
    // progress or result is missed.
    _worker->back_up_once_locked();
    connect(_worker.get(), &ImportWorker::import_done, this, &ReimportDialog::_on_finished, Qt::QueuedConnection);
    connect(_worker.get(), &ImportWorker::progress_changed, this, &ReimportDialog::_on_progress, Qt::QueuedConnection);
    // Set before the worker starts so that reject and release already treat the import as running.
    _running = true;
    emit worker_started(_worker.get());
    _worker->start();
}

// Shows a percentage when a total is known. For example, done 250 of total 1000 shows 25. The
// product is formed in qint64 before dividing.
void ReimportDialog::_on_progress(int stage, qint64 done, qint64 total)
{
    // Progress arriving after _on_finished must not re-show a bar for a finished import.
    if (!_running) return;
    const bool reading = stage == int(import_detail::WorkerStage::Reading);
    // Once reading reaches its total, or no total is known (0), the bar returns to busy mode
    // because the remaining work has no count.
    if (total > 0 && !(reading && done >= total)) {
        _progress->setRange(0, 100);
        _progress->setValue(static_cast<int>(done * 100 / total));
    } else {
        _progress->setRange(0, 0);
    }
}

// Clears _running first so reject and release behave as when idle. The worker is kept, so its
// backup path and failure text can still be read here.
void ReimportDialog::_on_finished(const ImportResult& result)
{
    _running = false;
    _progress->hide();
    _status_label->hide();
    _backup_path = _worker ? _worker->backup_path() : QString();
    const QString backup_failure = _worker ? _worker->backup_failure() : QString();
    // A failure after a cancel request counts as stopped, and its message is shown without the
    // "Fehler: " prefix.
    const bool stopped = _worker && _worker->cancel_requested() && !result.success;
    if (result.success) {
        QString text = QStringLiteral("%1 Zeilen importiert").arg(display_count(result.rows_imported));
        if (result.rows_failed > 0) text += QStringLiteral(", %1 Fehler").arg(display_count(result.rows_failed));
        text += QStringLiteral("  (Backup: %1)").arg(QFileInfo(_backup_path).fileName());
        _result_label->setStyleSheet(QStringLiteral("color: #1B5E20;") + RESULT_BACKGROUND.arg(QStringLiteral("#E8F5E9")));
        _result_label->setText(text);
        _cancel_button->setText(QStringLiteral("Schließen"));
        _cancel_button->setEnabled(true);
        // After success the import button stays disabled, so the same dialog cannot run a second
        // re-import.
        _import_button->setEnabled(false);
    } else {
        _result_label->setStyleSheet(QStringLiteral("color: #B71C1C;") + RESULT_BACKGROUND.arg(QStringLiteral("#FFEBEE")));
        _result_label->setText((stopped ? QString() : QStringLiteral("Fehler: ")) + result.message +
                               QStringLiteral("\n\nDie bisherigen Zeilen der Tabelle sind unverändert erhalten."));
        // After a failure both buttons are enabled again, so the user can retry or close.
        _import_button->setEnabled(true);
        _cancel_button->setEnabled(true);
    }
    _result_label->show();
    emit reimport_finished(_table, result);
    // A released dialog deletes itself right after emitting the result, so it never shows the
    // backup failure box.
    if (_released) {
        deleteLater();
        return;
    }
    // A backup failure is reported in a separate box after the result, whether the import
    // succeeded or failed.
    if (!backup_failure.isEmpty()) dialog_seam::critical(this, QStringLiteral("Backup fehlgeschlagen"), backup_failure);
}

