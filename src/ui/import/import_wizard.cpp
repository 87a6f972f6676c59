/*
 * Runs a four-step modal import dialog: choose a file and see its preview, set the read options,
 * check the column types, then pick a target table and primary key and import. _on_next checks
 * each step before calling _show_step, which switches the page, header, step labels and Next
 * button, and refills the type table at step 3 and the target lists at step 4. _start_import
 * validates the target, locks the dialog and starts an ImportWorker with an ImportConfig. Its
 * progress and result arrive through queued connections at _on_import_progress and
 * _on_import_finished. reject() turns closing during an import into a cancel question whose answer
 * may race the result. Import specifications save the current settings as JSON in the database
 * metadata. _apply_spec writes them back into the widgets, keeping some values pending until step
 * 4 is filled.
 */
#include "ui/import/import_wizard.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "database/connection.h"
#include "database/schema.h"
#include "database/errors.h"
#include "database/sql_utils.h"
#include "common/number_display.h"
#include "common/path_history.h"
#include "ui/common/dialog_seam.h"
#include "import/import_spec.h"
#include "ui/import/import_wizard_ui.h"
#include "import/import_worker.h"

using import_detail::ImportWorker;
using namespace import_wizard_ui;

namespace {

// Label styles for the step strip: the current step, steps already passed, and steps still to
// come.
const QString STYLE_CURRENT = QStringLiteral("color: #1565C0; font-weight: bold;");
const QString STYLE_DONE = QStringLiteral("color: #2E7D32; font-weight: bold;");
const QString STYLE_LATER = QStringLiteral("color: #90A4AE;");
// Also dimmed while the import runs (a bare style would look clickable then).
const QString STYLE_IMPORT_BUTTON = QStringLiteral(
    "QPushButton { background: #2E7D32; color: white; font-weight: bold; } "
    "QPushButton:disabled { background: #81C784; color: #F1F8E9; }");

// Header title and explanation for one step.
struct StepText {
    QString title;
    QString text;
};

// Steps 1 to 3 have their own texts; any other number gets the step 4 text. Only step 2 differs
// for Excel files.
StepText step_text(int step, bool excel)
{
    switch (step) {
    case 1:
        return {QStringLiteral("Datei auswählen"),
                QStringLiteral("Wählen Sie eine CSV- oder Excel-Datei aus und prüfen Sie die Vorschau.")};
    case 2:
        if (excel)
            return {QStringLiteral("Excel-Optionen prüfen"),
                    QStringLiteral("Prüfen Sie die Kopfzeile; Trennzeichen und Kodierung sind hier nicht relevant.")};
        return {QStringLiteral("Import-Optionen festlegen"),
                QStringLiteral("Legen Sie Trennzeichen, Zeichenkodierung und Kopfzeile fest.")};
    case 3:
        return {QStringLiteral("Datentypen prüfen"),
                QStringLiteral("Kontrollieren und korrigieren Sie die erkannten Datentypen.")};
    default:
        return {QStringLiteral("Abschließen und importieren"),
                QStringLiteral("Legen Sie Zieltabelle und Primärschlüssel fest, dann starten Sie den Import.")};
    }
}

// For example, step 3 gives "Schritt 3 von 4  –  Kontrollieren und korrigieren Sie die erkannten
// Datentypen."
QString step_subtitle(int step, const QString& text) { return QStringLiteral("Schritt %1 von 4  –  %2").arg(step).arg(text); }

// The proposed table name of a file: letters, digits, "_" and German umlauts kept.
QString proposed_table_name(const QString& path)
{
    // Every character outside ASCII letters, digits, "_" and the listed umlauts becomes "_".
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_äöüÄÖÜß]"));
    QString name = QFileInfo(path).completeBaseName();
    name.replace(other, QStringLiteral("_"));
    // Example: "9 Kunden-Liste.csv" has the base name "9 Kunden-Liste", which becomes
    // "9_Kunden_Liste" and then "t_9_Kunden_Liste", because it starts with a digit.
    if (!name.isEmpty() && name.front().isDigit()) name.prepend(QStringLiteral("t_"));
    // A file whose base name is empty, such as ".csv", gets "Importiert".
    return name.isEmpty() ? QStringLiteral("Importiert") : name;
}

QString separator_label(const QString& separator)
{
    // Produces the protocol text: a tab becomes "Tab", ";" and "," stay as they are, and any other
    // separator is quoted, so "|" gives "'|'".
    if (separator == QLatin1String("\t")) return QStringLiteral("Tab");
    if (separator == QLatin1String(";") || separator == QLatin1String(",")) return separator;
    return QStringLiteral("'%1'").arg(separator);
}

// SQLite keeps indexes in the tables' namespace: a new table cannot take an index's name.
// Gives the refusal text, or a null text.
QString index_name_taken(DatabaseManager& db, const QString& name)
{
    // Compares each existing index name with ascii_equals_ci. The first match returns the refusal
    // text, and a free name returns a null QString that callers test with isNull.
    for (const QString& index : SchemaReader(db).index_names())
        if (ascii_equals_ci(index, name))
            return QStringLiteral("Der Name „%1“ ist bereits vergeben: Es existiert bereits ein Index mit diesem Namen.\n"
                                  "Bitte einen anderen Namen wählen.")
                .arg(name);
    return QString();
}

void select_text(QComboBox* combo, const QString& text)
{
    // A text missing from the combo leaves the current choice unchanged.
    const int index = combo->findText(text);
    if (index >= 0) combo->setCurrentIndex(index);
}

// The list of stored specifications with "Löschen", "Abbrechen" and "Laden".
class SpecListDialog : public QDialog {
public:
    // Each item holds the stored specification JSON under Qt::UserRole; the tooltip shows the
    // first ten characters of its creation text. Row 0 starts current, so "Laden" always has an
    // item.
    SpecListDialog(DatabaseManager& db, const std::vector<ImportSpec>& specs, QWidget* parent)
        : QDialog(parent), _db(db)
    {
        setWindowTitle(QStringLiteral("Importspezifikation laden"));
        setMinimumWidth(420);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Gespeicherte Spezifikationen:"), this));
        list = new QListWidget(this);
        for (const ImportSpec& spec : specs) {
            auto* item = new QListWidgetItem(spec.name, list);
            item->setToolTip(QStringLiteral("Erstellt: ") + spec.created.left(10));
            item->setData(Qt::UserRole, spec.spec);
        }
        list->setCurrentRow(0);
        layout->addWidget(list);
        auto* buttons = new QHBoxLayout;
        delete_button = new QPushButton(QStringLiteral("🗑  Löschen"), this);
        delete_button->setProperty("class", QStringLiteral("flat"));
        delete_button->setAutoDefault(false);
        auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
        cancel->setAutoDefault(false);
        load_button = new QPushButton(QStringLiteral("Laden"), this);
        load_button->setDefault(true);
        buttons->addWidget(delete_button);
        buttons->addStretch(1);
        buttons->addWidget(cancel);
        buttons->addWidget(load_button);
        layout->addLayout(buttons);
        // Deletion happens inside the list dialog, which stays open afterwards.
        connect(delete_button, &QPushButton::clicked, this, [this] { _delete_current(); });
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(load_button, &QPushButton::clicked, this, &QDialog::accept);
        connect(list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    }

    QListWidget* list = nullptr;
    QPushButton* delete_button = nullptr;
    QPushButton* load_button = nullptr;

private:
    void _delete_current()
    {
        QListWidgetItem* item = list->currentItem();
        if (!item) return;
        const QString name = item->text();
        // Only the first button, "Löschen", goes on to delete; any other answer leaves the list as
        // it was.
        const int choice = dialog_seam::choose(
            this, QMessageBox::Question, QStringLiteral("Löschen"),
            QStringLiteral("Spezifikation '%1' wirklich löschen?").arg(name),
            QList<dialog_seam::ChoiceButton>{{QStringLiteral("Löschen"), QMessageBox::AcceptRole},
                                             {QStringLiteral("Abbrechen"), QMessageBox::RejectRole}},
            0, 1, 480);
        if (choice != 0) return;
        try {
            // The stored specification is deleted first, and the list item is removed only after
            // that succeeded.
            _db.metadata().delete_import_spec(name);
        } catch (const std::exception& e) {
            dialog_seam::critical(this, QStringLiteral("Fehler"), error_text(e));
            return;
        }
        const int row = list->row(item);
        delete list->takeItem(row);
        if (list->count() == 0) {
            // When the last specification was deleted, the dialog rejects, so _load_spec does not
            // go on to load.
            reject();
            return;
        }
        // Keeps the same row current, or the new last row. Example: deleting row 4 of 5 leaves 4
        // items, and row min(4, 3) = 3 becomes current.
        list->setCurrentRow(std::min(row, list->count() - 1));
    }

    DatabaseManager& _db;
};

}  // namespace

// Opens on step 1. _importer is built from the same database as _db.
ImportWizard::ImportWizard(DatabaseManager& db, QWidget* parent, PathHistory* path_history)
    : QDialog(parent), _db(db), _path_history(path_history), _importer(db)
{
    setWindowTitle(QStringLiteral("Import-Assistent"));
    setMinimumSize(920, 660);
    resize(980, 700);
    setModal(true);
    _build_ui();
    _show_step(1);
}

ImportWizard::~ImportWizard()
{
    _stop_formula_checks();  // joined with the member
    // The dialog owns its worker, which must not run on past it: stopped here, joined
    // when the member goes.
    if (_worker) {
        // Disconnects first, so no queued progress or result reaches a dialog that is being
        // destroyed.
        disconnect(_worker.get(), nullptr, this, nullptr);
        _worker->cancel();
    }
}

// _import_target is set in _start_import and cleared at the start of _on_import_finished, so this
// is true exactly while a worker result is still awaited.
bool ImportWizard::import_running() const { return !_import_target.isNull(); }

void ImportWizard::_set_header(const QString& title, const QString& subtitle)
{
    _title_label->setText(title);
    _subtitle_label->setText(subtitle);
}

// ---- steps ----

void ImportWizard::_show_step(int step)
{
    _step = step;
    // Pages are stored in step order, so step n is page n-1.
    _pages->setCurrentIndex(step - 1);
    // Step 2's controls depend on whether the file is an Excel file, so they are updated on every
    // step change.
    _update_step2_for_file_type();
    const StepText text = step_text(step, _is_excel_file());
    _set_header(text.title, step_subtitle(step, text.text));
    for (int i = 0; i < static_cast<int>(_step_labels.size()); ++i)
        _step_labels[static_cast<size_t>(i)]->setStyleSheet(i + 1 == step ? STYLE_CURRENT
                                                            : i + 1 < step ? STYLE_DONE
                                                                           : STYLE_LATER);
    // Back is disabled on step 1 only.
    _back_button->setEnabled(step >= 2);
    if (step < 4) {
        _next_button->setText(QStringLiteral("Weiter  ▶"));
        // An empty sheet drops the green import style when the user returns from step 4.
        _next_button->setStyleSheet(QString());
    } else {
        _next_button->setText(QStringLiteral("✔  Importieren"));
        _next_button->setStyleSheet(STYLE_IMPORT_BUTTON);
    }
    // The type table and the step 4 lists are rebuilt on each visit, so they follow option changes
    // made on earlier steps.
    if (step == 3) _populate_type_table();
    if (step == 4) _fill_step4();
}

void ImportWizard::_on_next()
{
    switch (_step) {
    case 1:
        if (_file_path().isEmpty()) {
            dialog_seam::warning(this, QStringLiteral("Keine Datei"), QStringLiteral("Bitte wählen Sie eine Datei aus."));
            return;
        }
        // A path alone is not enough: step 1 also needs a preview that could be read.
        if (!_preview) {
            dialog_seam::warning(this, QStringLiteral("Vorschau fehlt"),
                                 QStringLiteral("Die Datei konnte nicht gelesen werden. Prüfen Sie den Dateipfad und "
                                                "die Einstellungen."));
            return;
        }
        _show_step(2);
        return;
    case 2:
        // The options of step 2 may have changed, so the preview is read again, and a failed read
        // keeps the wizard on step 2.
        _refresh_preview();
        if (!_preview) return;
        _show_step(3);
        return;
    case 3: {
        const QStringList warnings = _get_type_warnings();
        if (!warnings.isEmpty()) {
            QStringList lines = {QStringLiteral("Bei der aktuellen Typzuordnung würden Werte verloren gehen:"), QString()};
            // At most 8 warnings are listed. Example: 11 warnings give 8 lines and "- ... 3
            // weitere Warnung(en)".
            for (qsizetype i = 0; i < std::min<qsizetype>(8, warnings.size()); ++i)
                lines.append(QStringLiteral("- ") + warnings[i]);
            if (warnings.size() > 8)
                lines.append(QStringLiteral("- ... %1 weitere Warnung(en)").arg(warnings.size() - 8));
            lines.append(QString());
            lines.append(QStringLiteral("Trotzdem fortfahren?"));
            // "Nein" keeps the wizard on step 3.
            if (!dialog_seam::ask_yes_no(this, QStringLiteral("Typzuordnung prüfen"), lines.join(u'\n'))) return;
        }
        _show_step(4);
        return;
    }
    default:
        // On step 4, Next starts the import.
        _start_import();
    }
}

void ImportWizard::_on_back()
{
    if (_step > 1) _show_step(_step - 1);
}

void ImportWizard::_fill_step4()
{
    // The current choices are remembered and selected again after the refill, when they still
    // exist.
    const QString append_before = _append_combo->currentText();
    _append_combo->clear();
    try {
        // When the tables cannot be read, the error is shown and the combo stays empty.
        _append_combo->addItems(_db.get_tables());
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"), error_text(e));
    }
    select_text(_append_combo, append_before);
    if (_preview) {
        const QString key_before = _pk_combo->currentText();
        _pk_combo->clear();
        // Primary key choices are refreshed only when a preview exists, since the columns come
        // from it.
        _pk_combo->addItems(_columns_for_target());
        select_text(_pk_combo, key_before);
    }
    // Values from a loaded specification take precedence over the remembered ones and are used
    // only once, because they are reset right after.
    if (_pending_pk_column) select_text(_pk_combo, *_pending_pk_column);
    if (_pending_append_target) select_text(_append_combo, *_pending_append_target);
    _pending_pk_column.reset();
    _pending_append_target.reset();
    // A table name is proposed only when the field is empty, so a typed or loaded name is kept.
    if (_name_edit->text().isEmpty() && !_file_path().isEmpty()) _name_edit->setText(proposed_table_name(_file_path()));
    _update_summary();
}

void ImportWizard::_on_mode_changed()
{
    const bool new_table = _mode_new->isChecked();
    _name_edit->setEnabled(new_table);
    _append_combo->setEnabled(!new_table);
    _pk_auto->setEnabled(new_table);
    // An automatic key needs a new table, so appending switches to an existing column.
    if (!new_table && _pk_auto->isChecked()) _pk_existing->setChecked(true);
    _update_summary();
}

void ImportWizard::_update_summary()
{
    // Without a preview there are no columns to summarise, so the summary is cleared.
    if (!_preview) {
        _summary_label->clear();
        return;
    }
    const QString dash = QStringLiteral("–");
    // Values are escaped because the summary label shows HTML; empty values show a dash.
    auto or_dash = [&dash](const QString& s) { return s.isEmpty() ? dash : s.toHtmlEscaped(); };
    const QStringList columns = _columns_for_target();
    QStringList parts = {QStringLiteral("<b>Zusammenfassung</b>")};
    parts.append(QStringLiteral("Quelldatei: ") +
                 (_file_path().isEmpty() ? dash : QFileInfo(_file_path()).fileName().toHtmlEscaped()));
    parts.append(QStringLiteral("Vorschaugröße: %1 Zeile(n) × %2 Spalte(n)").arg(_preview->row_count()).arg(columns.size()));
    if (_mode_new->isChecked())
        parts.append(QStringLiteral("Modus: Neue Tabelle <i>%1</i>").arg(or_dash(_name_edit->text())));
    else
        parts.append(QStringLiteral("Modus: Anfügen an <i>%1</i>").arg(or_dash(_append_combo->currentText())));
    parts.append(QStringLiteral("Primärschlüssel: ") + (_pk_auto->isChecked()
                                                            ? QStringLiteral("Automatisch (id INTEGER AUTOINCREMENT)")
                                                            : or_dash(_pk_combo->currentText())));
    // At most 8 columns are named. Example: 11 columns give 8 names followed by ", ... (3
    // weitere)".
    QString shown = columns.mid(0, 8).join(QStringLiteral(", ")).toHtmlEscaped();
    if (columns.size() > 8) shown += QStringLiteral(", ... (%1 weitere)").arg(columns.size() - 8);
    parts.append(QStringLiteral("Es werden nur diese Spalten importiert: ") + shown);
    _summary_label->setText(parts.join(QStringLiteral("<br>")));
}

// ---- the import ----

void ImportWizard::_set_locked(bool locked)
{
    _next_button->setEnabled(!locked);
    // While unlocked, Back still follows the rule of _show_step and stays disabled on step 1.
    _back_button->setEnabled(!locked && _step >= 2);
    _cancel_button->setEnabled(!locked);
    _pages->setEnabled(!locked);
    // The 0 to 0 range makes the bar a busy indicator until progress reports a total.
    _busy_bar->setRange(0, 0);
    _busy_bar->setVisible(locked);
}

void ImportWizard::_start_import()
{
    // The worker's writes would wait for the learner's open transaction and then fail as if
    // another program held the database.
    if (_db.in_transaction()) {
        dialog_seam::warning(this, QStringLiteral("Transaktion offen"),
                             QStringLiteral("Es ist noch eine Transaktion offen (zum Beispiel nach BEGIN im SQL-Editor).\n"
                                            "Bitte sie zuerst mit COMMIT abschließen oder mit ROLLBACK verwerfen und den "
                                            "Import dann erneut starten."));
        return;
    }
    // Every check comes before _set_locked, so a refusal leaves the dialog usable and no worker
    // exists yet.
    QString target;
    const bool append = !_mode_new->isChecked();
    if (!append) {
        const std::optional<QString> name = _checked_new_table_name();
        if (!name) return;
        target = *name;
    } else {
        target = _append_combo->currentText();
        if (target.isEmpty()) {
            dialog_seam::warning(this, QStringLiteral("Keine Tabelle"), QStringLiteral("Bitte wählen Sie eine Zieltabelle."));
            return;
        }
    }
    const QStringList columns = _get_selected_columns();
    if (columns.isEmpty()) {
        dialog_seam::warning(this, QStringLiteral("Keine Spalten"),
                             QStringLiteral("Bitte wählen Sie mindestens eine Spalte für den Import aus."));
        return;
    }
    const ImportConfig config = _build_import_config(target, append, columns);

    // From here the dialog is locked and import_running() is true until _on_import_finished.
    _set_locked(true);
    _set_header(QStringLiteral("Importiere Daten …"), QStringLiteral("Bitte warten Sie."));
    _import_target = target;
    // The configuration is kept for _build_protocol, which runs after the worker is done.
    _import_config = config;
    // Cleared so that a close from an earlier cancelled attempt does not affect this run.
    _closing = false;

    // The worker gets the database file path, not the open connection, together with the
    // configuration.
    _worker = std::make_unique<ImportWorker>(_db.filepath(), config);
    connect(_worker.get(), &ImportWorker::import_done, this, &ImportWizard::_on_import_finished, Qt::QueuedConnection);
    connect(_worker.get(), &ImportWorker::progress_changed, this, &ImportWizard::_on_import_progress, Qt::QueuedConnection);
    // Receivers get the worker before it starts.
    emit worker_started(_worker.get());
    _worker->start();
}

// The name typed for a new table, once it is free; none after the warning that says why not.
std::optional<QString> ImportWizard::_checked_new_table_name()
{
    const QString target = _name_edit->text().trimmed();
    if (target.isEmpty()) {
        dialog_seam::warning(this, QStringLiteral("Kein Name"), QStringLiteral("Bitte geben Sie einen Tabellennamen ein."));
        return std::nullopt;
    }
    // Internal objects keep their names, even those that do not exist (yet).
    if (is_reserved_name(target)) {
        dialog_seam::warning(this, QStringLiteral("Name bereits vergeben"), RESERVED_NAME_MESSAGE);
        return std::nullopt;
    }
    try {
        // The index check runs only when the table namespace reported the name as free; its null
        // text then means the name is free.
        auto [free, message] = _db.name_available(target);
        if (free) {
            message = index_name_taken(_db, target);
            free = message.isNull();
        }
        if (!free) {
            dialog_seam::warning(this, QStringLiteral("Name bereits vergeben"), message);
            return std::nullopt;
        }
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"), error_text(e));
        return std::nullopt;
    }
    return target;
}

ImportConfig ImportWizard::_build_import_config(const QString& target, bool append, const QStringList& columns) const
{
    ImportConfig config;
    config.file_path = _file_path();
    config.separator = _get_separator();
    config.encoding = _get_encoding();
    config.header_row = _header_check->isChecked();
    config.column_types = _get_column_types();
    config.decimal_sep = _get_decimal_sep();
    config.date_format = _get_date_format();
    config.pk_autoincrement = _pk_auto->isChecked();
    // A key column is set only when the automatic key is off.
    if (!config.pk_autoincrement) config.pk_column = _pk_combo->currentText();
    config.target_table = target;
    // "fail" for a new table and "append" for an existing one.
    config.if_exists = append ? QStringLiteral("append") : QStringLiteral("fail");
    config.selected_columns = columns;
    config.check_ignored_columns = _check_ignored->isChecked();
    // The sheet is passed only for Excel files.
    if (_is_excel_file()) config.sheet = _selected_sheet;
    return config;
}

void ImportWizard::_on_import_progress(int stage, qint64 done, qint64 total)
{
    // Progress arriving after a cancel or after the result is ignored.
    if (_closing || !import_running()) return;
    const bool reading = stage == int(import_detail::WorkerStage::Reading);
    // The bar shows a percentage when a total is known. Example: 250 of 1000 gives 25. Reading
    // that has reached its total switches back to the busy indicator.
    if (total > 0 && !(reading && done >= total)) {
        _busy_bar->setRange(0, 100);
        _busy_bar->setValue(static_cast<int>(done * 100 / total));
    } else {
        _busy_bar->setRange(0, 0);
    }
    QString what;
    if (reading) what = done >= total && total > 0 ? QStringLiteral("Werte werden umgewandelt …")
                                                   : QStringLiteral("Datei wird gelesen …");
    // The total is estimated from the rows read so far until the last step.
    else if (done < total)
        what = QStringLiteral("%1 von etwa %2 Zeilen geschrieben …").arg(display_count(done), display_count(total));
    else what = QStringLiteral("%1 von %2 Zeilen geschrieben …").arg(display_count(done), display_count(total));
    _subtitle_label->setText(QStringLiteral("Bitte warten Sie.  –  ") + what);
}

void ImportWizard::_on_import_finished(const ImportResult& result)
{
    // The question whether to stop runs an event loop of its own: its answer comes first.
    if (_asking_cancel) {
        // The result is kept until the question in reject() is answered; reject() then passes it
        // back in.
        _deferred_result = result;
        return;
    }
    const QString target = _import_target;
    // Clearing the target first makes import_running() false before any dialog below opens.
    _import_target = QString();
    _set_locked(false);
    if (_closing) {
        // Stopped by closing: too late when it had already succeeded.
        if (result.success) emit import_completed(target);
        // Calls QDialog::reject directly, because this class's reject() would ask the cancel
        // question again.
        QDialog::reject();
        return;
    }
    if (!result.success) {
        // After a failure the wizard stays open and unlocked on step 4, so the settings can be
        // changed and the import started again.
        dialog_seam::critical(this, QStringLiteral("Import fehlgeschlagen"), result.message);
        _set_header(QStringLiteral("Abschließen und importieren"),
                    QStringLiteral("Schritt 4 von 4  –  Fehler aufgetreten, bitte prüfen."));
        return;
    }
    // The file's folder is remembered only after a successful import, and only when a history was
    // given.
    if (_path_history) _path_history->remember(IMPORT_FOLDER, _file_path());
    const StepText text = step_text(4, false);
    _set_header(text.title, step_subtitle(4, text.text));
    const QString protocol = _build_protocol(result);
    // Any failed row gives the warnings title; otherwise the success text is used. The protocol
    // dialog is modal and returns before the completion signal.
    if (result.rows_failed != 0)
        _show_protocol_dialog(this, QStringLiteral("Import mit Warnungen"),
                              QStringLiteral("%1 Zeile(n) importiert, %2 Zeile(n) mit Fehlern.")
                                  .arg(display_count(result.rows_imported), display_count(result.rows_failed)),
                              protocol);
    else
        _show_protocol_dialog(this, QStringLiteral("Import erfolgreich"),
                              QStringLiteral("%1 %2 erfolgreich in '%3' importiert.")
                                  .arg(display_count(result.rows_imported), record_noun(result.rows_imported), target),
                              protocol);
    emit import_completed(target);
    // Closes the wizard after the completion signal has been emitted.
    accept();
}

void ImportWizard::reject()
{
    // Ignores repeated close requests while a cancel is in progress or the question is open.
    if (_closing || _asking_cancel) return;
    if (import_running()) {
        _asking_cancel = true;
        // The question runs its own event loop, during which the import may finish; _asking_cancel
        // makes _on_import_finished store its result instead.
        const bool stop = dialog_seam::ask_yes_no(
            this, QStringLiteral("Import abbrechen?"),
            QStringLiteral("Der Import läuft noch.\nSoll er abgebrochen werden? Die Datenbank bleibt dann unverändert."));
        _asking_cancel = false;
        if (_deferred_result) {
            // It ended meanwhile: "Ja" closes (a written import still opens its table).
            const ImportResult result = std::move(*_deferred_result);
            _deferred_result.reset();
            // "Ja" with a finished import closes through the closing branch, which still emits
            // import_completed on success. "Nein" handles the result normally.
            _closing = stop;
            _on_import_finished(result);
            return;
        }
        // "Nein", or an import that ended without a stored result, leaves the wizard as it is.
        if (!stop || !import_running()) return;
        _closing = true;
        // The dialog stays open until import_done arrives; _closing then makes _on_import_finished
        // close it.
        _worker->cancel();
        _set_header(QStringLiteral("Import wird abgebrochen …"), QStringLiteral("Bitte warten Sie."));
        return;
    }
    QDialog::reject();
}

QString ImportWizard::_build_protocol(const ImportResult& result) const
{
    // Uses the configuration saved when the import started, not the current widgets.
    const ImportConfig& config = _import_config;
    QStringList lines = {
        QStringLiteral("Import-Protokoll"),
        QString(40, u'='),
        QStringLiteral("Quelldatei:          ") + result.file_name,
        QStringLiteral("Zieltabelle:         ") + config.target_table,
        QStringLiteral("Modus:               ") + (config.if_exists == QLatin1String("append")
                                                       ? QStringLiteral("An bestehende Tabelle anhängen")
                                                       : QStringLiteral("Neue Tabelle erstellen")),
        QString(),
    };
    // The source row count appears only when it is non-zero.
    if (result.rows_total != 0) lines.append(QStringLiteral("Zeilen in Quelldatei:     %1").arg(display_count(result.rows_total)));
    lines.append(QStringLiteral("Erfolgreich importiert:   %1").arg(display_count(result.rows_imported)));
    lines.append(QStringLiteral("Fehlerhafte Zeilen:       %1").arg(display_count(result.rows_failed)));
    if (result.rows_failed != 0) {
        lines.append(QString());
        lines.append(QStringLiteral("Fehlertabelle '%1' enthält abgelehnte oder auffällige Zeilen mit Fehlerbeschreibung.")
                         .arg(result.error_table));
    } else {
        lines.append(QStringLiteral("Keine Fehlertabelle angelegt."));
    }
    if (result.nulled_count != 0) {
        lines += {QString(), QStringLiteral("Als NULL gespeichert:     %1 Wert(e)").arg(display_count(result.nulled_count)),
                  QStringLiteral("Diese Werte passen nicht zum gewählten Typ und wurden leer (NULL) importiert:")};
        for (const NulledValue& v : result.nulled_values)
            lines.append(QStringLiteral("- Spalte '%1' (%2), Zeile %3: %4").arg(v.column, v.type, QString::number(v.row), v.value));
        // Only some nulled values are listed; the rest are counted. Example: 120 nulled with 50
        // listed adds "- ... 70 weitere".
        if (const qint64 more = result.nulled_count - qint64(result.nulled_values.size()); more > 0)
            lines.append(QStringLiteral("- ... %1 weitere").arg(display_count(more)));
    }
    if (result.unguarded_count != 0)
        lines += {QString(), QStringLiteral("Formelschutz entfernt:    %1 Wert(e)").arg(display_count(result.unguarded_count)),
                  QStringLiteral("Vor diesen Texten stand ein Apostroph, mit dem ein CSV-Export Werte, die mit =, +, -, @ "
                                 "oder einem Tabulator beginnen, vor der Deutung als Formel schützt. Er wurde entfernt.")};
    // The key is "Keiner" unless an automatic key or a non-empty key column was configured.
    QString key = QStringLiteral("Keiner");
    if (config.pk_autoincrement) key = QStringLiteral("Automatisch (id)");
    else if (config.pk_column && !config.pk_column->isEmpty()) key = *config.pk_column;
    lines += {
        QString(),
        QStringLiteral("Import-Einstellungen"),
        QString(40, u'-'),
        QStringLiteral("Trennzeichen:         ") + separator_label(config.separator),
        QStringLiteral("Kodierung:            ") + config.encoding,
        QStringLiteral("Dezimaltrennzeichen:  ") + config.decimal_sep,
        QStringLiteral("Datumsformat:         ") + config.date_format,
        QStringLiteral("Primärschlüssel:      ") + key,
        QStringLiteral("Importierte Spalten:  ") + config.selected_columns.value_or(QStringList()).join(QStringLiteral(", ")),
        QStringLiteral("Ignorierte Einträge prüfen: ") + (config.check_ignored_columns ? QStringLiteral("Ja")
                                                                                       : QStringLiteral("Nein")),
    };
    return lines.join(u'\n');
}

// Shows the summary above a read-only protocol in a modal dialog of its own.
void _show_protocol_dialog(QWidget* parent, const QString& title, const QString& summary, const QString& protocol)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setMinimumSize(640, 480);
    dialog.resize(700, 520);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(summary, &dialog);
    label->setObjectName(QStringLiteral("import_protocol_summary"));
    label->setTextFormat(Qt::PlainText);  // holds table and file names
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* text = new QPlainTextEdit(&dialog);
    text->setObjectName(QStringLiteral("import_protocol"));
    text->setReadOnly(true);
    text->setPlainText(protocol);
    text->setFont(QFont(QStringLiteral("Courier New"), 9));
    layout->addWidget(text, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Schließen"), &dialog);
    close->setDefault(true);
    row->addWidget(close);
    layout->addLayout(row);
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    // Blocks until the protocol dialog is closed.
    dialog_seam::exec(&dialog);
}

// ---- specifications ----

ImportSpecSettings ImportWizard::_current_spec() const
{
    ImportSpecSettings spec;
    spec.file_path = _file_edit->text();
    spec.separator = _get_separator();
    spec.encoding = _get_encoding();
    spec.header_row = _header_check->isChecked();
    spec.decimal_sep = _get_decimal_sep();
    spec.date_format = _get_date_format();
    spec.column_types = _get_column_types();
    spec.selected_columns = _get_selected_columns();
    spec.check_ignored_columns = _check_ignored->isChecked();
    spec.pk_autoincrement = _pk_auto->isChecked();
    // The key column is stored even when the automatic key is chosen.
    spec.pk_column = _pk_combo->currentText();
    const bool append = _mode_append->isChecked();
    // The target comes from the append combo or the name field, depending on the mode.
    spec.target_table = append ? _append_combo->currentText() : _name_edit->text();
    spec.if_exists = append ? QStringLiteral("append") : QStringLiteral("fail");
    if (_is_excel_file()) spec.sheet = _selected_sheet;
    return spec;
}

void ImportWizard::_save_spec()
{
    const std::optional<QString> answer = dialog_seam::get_text(this, QStringLiteral("Spezifikation speichern"),
                                                                QStringLiteral("Name der Importspezifikation:"));
    // Cancelling or entering only blanks saves nothing.
    if (!answer || answer->trimmed().isEmpty()) return;
    const QString name = answer->trimmed();
    try {
        _db.metadata().save_import_spec(name, import_spec_to_json(_current_spec()));
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"), error_text(e));
        return;
    }
    dialog_seam::information(this, QStringLiteral("Gespeichert"),
                             QStringLiteral("Importspezifikation '%1' wurde in der Datenbank gespeichert.").arg(name));
}

void ImportWizard::_load_spec()
{
    std::vector<ImportSpec> specs;
    try {
        specs = _db.metadata().get_import_specs();
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"), error_text(e));
        return;
    }
    if (specs.empty()) {
        dialog_seam::information(this, QStringLiteral("Keine Spezifikationen"),
                                 QStringLiteral("Es wurden noch keine Importspezifikationen gespeichert.\n"
                                                "Konfigurieren Sie den Import-Assistenten bis zum letzten Schritt und "
                                                "speichern Sie dort die Spezifikation."));
        return;
    }
    SpecListDialog dialog(_db, specs, this);
    if (dialog_seam::exec(&dialog) != QDialog::Accepted) return;
    QListWidgetItem* item = dialog.list->currentItem();
    // After the list dialog was accepted, its current item is the specification to load.
    if (!item || dialog.list->count() == 0) return;
    const QString name = item->text();
    ImportSpecSettings spec;
    try {
        // The stored JSON is parsed here; a parse error is shown and nothing is applied.
        spec = import_spec_from_json(item->data(Qt::UserRole).toString());
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"),
                              QStringLiteral("Spezifikation konnte nicht geladen werden: ") + error_text(e));
        return;
    }
    _apply_spec(spec);
    dialog_seam::information(this, QStringLiteral("Geladen"),
                             QStringLiteral("Spezifikation '%1' wurde angewendet.\n"
                                            "Bitte prüfen Sie die Einstellungen und wählen Sie ggf. eine neue Datei.")
                                 .arg(name));
}

void ImportWizard::_apply_spec(const ImportSpecSettings& spec)
{
    {
        // One preview read at the end instead of one per option.
        const QSignalBlocker block_separators(_separator_buttons);
        // With these signals blocked, setting the file, separator, encoding and header does not
        // start a preview read for each one; _refresh_preview reads once at the end.
        const QSignalBlocker block_encoding(_encoding_combo);
        const QSignalBlocker block_header(_header_check);

        // A path that is not an existing file is ignored, so the current file stays.
        if (!spec.file_path.isEmpty() && QFileInfo(spec.file_path).isFile()) {
            _file_edit->setText(spec.file_path);
            _detect_sheets_for_file(false);
            // The stored sheet is used only when the file still has a sheet of that name.
            if (spec.sheet && _sheet_names.contains(*spec.sheet)) _selected_sheet = spec.sheet;
            _update_step2_for_file_type();
        }
        bool preset = false;
        // A matching preset radio is checked; otherwise "other" gets the separator as text.
        for (const auto& [radio, value] : _separator_choices) {
            if (value == spec.separator) {
                radio->setChecked(true);
                preset = true;
            }
        }
        if (!preset) {
            _separator_other->setChecked(true);
            _separator_other_edit->setText(spec.separator);
        }
        select_text(_encoding_combo, spec.encoding);
        _header_check->setChecked(spec.header_row);
    }
    // A decimal separator with no matching radio leaves the current choice.
    for (const auto& [radio, value] : _decimal_choices)
        if (value == spec.decimal_sep) radio->setChecked(true);
    int date_index = -1;
    // The stored format is matched against each item's data. No match selects the custom entry and
    // puts the format into its field.
    for (int i = 0; i < _date_combo->count(); ++i)
        if (_date_combo->itemData(i).toString() == spec.date_format) date_index = i;
    if (date_index >= 0) {
        _date_combo->setCurrentIndex(date_index);
    } else {
        _date_combo->setCurrentIndex(_date_combo->findData(CUSTOM_DATE_MARKER));
        _date_custom_edit->setText(spec.date_format);
    }
    // Types and column choices are stored as pending rather than applied now.
    _pending_types = spec.column_types;
    _pending_columns = spec.selected_columns;
    _check_ignored->setChecked(spec.check_ignored_columns);
    // The name field gets the target even in append mode. When the field is not empty, _fill_step4
    // proposes no name.
    _name_edit->setText(spec.target_table);
    if (spec.if_exists == QLatin1String("append")) {
        _mode_append->setChecked(true);
        // The append target is only recorded here; _fill_step4 selects it once the table list has
        // been loaded.
        _pending_append_target = spec.target_table;
    } else {
        _mode_new->setChecked(true);
    }
    if (spec.pk_autoincrement) {
        _pk_auto->setChecked(true);
    } else {
        _pk_existing->setChecked(true);
        // The key column is tried now and kept pending, because step 4 refills the key combo from
        // the preview.
        select_text(_pk_combo, spec.pk_column);
        _pending_pk_column = spec.pk_column;
    }
    _update_step2_for_file_type();
    // Step 2 controls are set for the file type before the one preview read that the blocked
    // signals deferred.
    _refresh_preview();
}
