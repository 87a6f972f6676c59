/*
 * Creates, renames, copies, exports, deletes and re-imports tables from the main window, and holds
 * the read-only guard used by write actions. Each schema change runs inside a WatchedWrite scope;
 * on success the sidebar and status bar are refreshed, and on failure a dialog shows the error and
 * tabs are left as they were. Tabs of a renamed or dropped table are found by the "datasheet_" and
 * "design_" key prefixes and closed, and the welcome tab returns when none remain. Re-import looks
 * up a stored import spec and hands it to a ReimportDialog, whose worker is counted like one
 * started by the import wizard.
 */
#include <QDialog>
#include <QFileInfo>
#include <QTabWidget>

#include "common/number_display.h"
#include "database/connection.h"
#include "database/schema.h"
#include "database/sql_utils.h"
#include "database/table_commands.h"
#include "app/main_window.h"
#include "app/main_window_texts.h"
#include "ui/common/dialog_seam.h"
#include "ui/table_design/new_table_dialog.h"
#include "ui/import/reimport_dialog.h"
#include "ui/common/export_manager.h"
#include "ui/common/busy_cursor.h"
#include "app/sidebar.h"
#include "ui/common/tab_view.h"

void MainWindow::_remove_table_tabs(const QString& table)
{
    // Both removals always run, and each result is kept separately so the welcome check sees
    // either one.
    const bool datasheet = _remove_tab(QStringLiteral("datasheet_") + table);
    const bool design = _remove_tab(QStringLiteral("design_") + table);
    // The welcome tab comes back only if a tab was actually removed and the tab bar is now empty.
    if ((datasheet || design) && _tabs->count() == 0) _show_welcome();
}

bool MainWindow::_refuse_read_only()
{
    // A note exists only when the database is opened for reading; it is shown as the warning text.
    const std::optional<QString> note = _db->read_only_note();
    if (!note) return false;
    dialog_seam::warning(this, QStringLiteral("Nur zum Lesen geöffnet"), *note);
    return true;
}

void MainWindow::_on_new_table()
{
    if (!_db->is_open() || _refuse_read_only()) return;
    // Held in an optional because building the dialog reads the database and may throw.
    std::optional<NewTableDialog> dialog;
    try {
        dialog.emplace(*_db, this);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"), error_text(e));
        return;
    }
    // A refused creation (another program's lock, a name taken meanwhile) shows the dialog
    // again with what was entered in it: trying again is one key.
    while (dialog_seam::exec(&*dialog) == QDialog::Accepted) {
        const QString name = dialog->table_name();
        try {
            // The CREATE statement is built from the entered name and column list.
            const QString ddl = SchemaReader::build_ddl(name, dialog->columns());
            const WatchedWrite watched(*_db, this, QStringLiteral("Tabelle „%1“ wird erstellt").arg(name));
            _db->refuse_pending_transaction();
            // The DDL is executed and committed at once inside the watched scope; any exception
            // leaves the dialog open for another try.
            _db->execute_internal(ddl);
            _db->commit();
        } catch (const std::exception& e) {
            dialog_seam::critical(this, QStringLiteral("Fehler"), error_text(e));
            continue;
        }
        _sidebar->refresh();
        _update_statusbar();
        // A new table opens straight in its design view.
        _open_table_design(name);
        _show_status(QStringLiteral("Tabelle «%1» erstellt.").arg(name), 3000);
        return;
    }
}

void MainWindow::_on_rename_table(const QString& old_name)
{
    if (!_db->is_open() || _refuse_read_only()) return;
    const std::optional<QString> input =
        dialog_seam::get_text(this, QStringLiteral("Tabelle umbenennen"),
                              QStringLiteral("Neuer Name für Tabelle «%1»:").arg(old_name), old_name,
                                  dialog_seam::PROMPT_MIN_WIDTH);
    if (!input) return;
    const QString new_name = input->trimmed();
    if (new_name.isEmpty() || new_name == old_name) return;
    try {
        // ValueError marks an invalid name and DatabaseError a name already in use; each gets its
        // own warning title.
        check_new_table_name(*_db, old_name, new_name);
    } catch (const ValueError& e) {
        dialog_seam::warning(this, QStringLiteral("Ungültiger Name"), e.message());
        return;
    } catch (const DatabaseError& e) {
        dialog_seam::warning(this, QStringLiteral("Name bereits vergeben"), e.message());
        return;
    }
    try {
        const WatchedWrite watched(*_db, this, QStringLiteral("Tabelle „%1“ wird umbenannt").arg(old_name));
        // If the rename throws, tabs and sidebar stay untouched.
        rename_table(*_db, old_name, new_name);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"), error_text(e));
        return;
    }
    // Tabs of the old name are closed, not rekeyed; the table must be opened again under its new
    // name.
    _remove_table_tabs(old_name);
    _sidebar->refresh();
    _update_statusbar();
    // Reloads the diagram and the completions and designers of query tabs for the new schema.
    _on_schema_changed(new_name);
    _show_status(QStringLiteral("Tabelle in «%1» umbenannt.").arg(new_name), 3000);
}

void MainWindow::_on_copy_table(const QString& table)
{
    if (!_db->is_open()) return;
    try {
        // Saved queries count as well: a table may not share a name with one.
        QStringList existing = _db->get_tables();
        for (const SavedQuery& q : _db->metadata().get_saved_queries()) existing.append(q.name);
        // Example: "Kunden" with "Kunden_1" present as a table or query is copied as "Kunden_2".
        const QString new_name = _make_unique_name(table, existing);
        {
            const WatchedWrite watched(*_db, this, QStringLiteral("Tabelle „%1“ wird kopiert").arg(table));
            copy_table(*_db, table, new_name);
        }
        _sidebar->refresh();
        _update_statusbar();
        _show_status(QStringLiteral("Tabelle «%1» als «%2» kopiert.").arg(table, new_name), 4000);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Kopieren fehlgeschlagen"), error_text(e));
    }
}

void MainWindow::_on_export_table(const QString& table, const QString& kind)
{
    if (!_db->is_open()) return;
    std::optional<QString> path;
    // CSV and Excel stream the rows through the export dialogs; any other kind writes a SQL dump.
    if (kind == QStringLiteral("csv") || kind == QStringLiteral("xlsx")) {
        const bool csv = kind == QStringLiteral("csv");
        RowExport job = RowExport::named(csv, table, QStringLiteral("Tabelle als CSV exportieren"),
                                         QStringLiteral("Tabelle als Excel exportieren"));
        job.default_suffix = true;
        // Here the export folder is remembered only after a successful export.
        job.remember_on_success = true;
        // Streams the rows: the table is never held in memory as a whole.
        path = export_rows_with_dialogs(this, _paths.get(), job, [this, &table] { return table_rows_for_export(*_db, table); });
    } else {
        path = dialog_seam::save_file(this, QStringLiteral("Tabelle als SQL exportieren"),
                                      _paths->initial_path(EXPORT_FOLDER, table + QStringLiteral(".sql")),
                                      main_window_detail::SQL_FILTER, QStringLiteral("sql"));
        // An empty path means the save dialog was cancelled.
        if (path->isEmpty()) return;
        try {
            BusyCursor busy;
            // The cursor stays busy for the whole dump, and its pulse is handed to the writer.
            write_table_sql_dump(*_db, table, *path, true, busy.pulse());
        } catch (const std::exception& e) {
            dialog_seam::critical(this, QStringLiteral("Exportfehler"), error_text(e));
            return;
        }
        // Remembered only after the dump was written without error.
        _paths->remember(EXPORT_FOLDER, *path);
    }
    // An empty result from the row export reports nothing.
    if (!path) return;
    _show_status(QStringLiteral("Export gespeichert: %1").arg(QFileInfo(*path).fileName()), 5000);
}

void MainWindow::_on_delete_table(const QString& table)
{
    if (!_db->is_open()) return;
    // Live result sets in every tab are closed first, since open statements reading the table can
    // keep SQLite from dropping it.
    _close_live_results();
    try {
        const WatchedWrite watched(*_db, this, QStringLiteral("Tabelle „%1“ wird gelöscht").arg(table));
        drop_table(*_db, table);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"), error_text(e));
        return;
    }
    // Tabs are closed only after a successful drop.
    _remove_table_tabs(table);
    _sidebar->refresh();
    _update_statusbar();
    _show_status(QStringLiteral("Tabelle «%1» gelöscht.").arg(table), 3000);
}

void MainWindow::_on_reimport_table(const QString& table)
{
    if (!_db->is_open()) return;
    // Only one import runs at a time; a running one refuses a re-import with a message.
    if (_refuse_during_import(QStringLiteral("Tabelle neu importieren"),
                              QStringLiteral("kann kein weiterer Import gestartet werden."))) return;
    std::optional<std::pair<QString, ImportSpecSettings>> spec;
    try {
        // Yields the spec name and its settings, or nothing when the table has no stored spec.
        spec = find_reimport_spec(*_db, table);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"), error_text(e));
        return;
    }
    // Without a spec, the message explains how to save one in the import wizard.
    if (!spec) {
        dialog_seam::information(this, QStringLiteral("Keine Importspezifikation gefunden"),
                                 QStringLiteral("Für die Tabelle \"%1\" wurde keine gespeicherte\n"
                                                "Importspezifikation gefunden.\n\n"
                                                "So legen Sie eine an:\n"
                                                "1. Bearbeiten → Importieren… (Strg+I) öffnet den Import-Assistenten.\n"
                                                "2. Wählen Sie die Quelldatei und gehen Sie weiter bis Schritt 4.\n"
                                                "3. Wählen Sie dort „An bestehende Tabelle anfügen:“ und die Tabelle "
                                                "\"%1\".\n"
                                                "4. Klicken Sie unten rechts auf „💾  Spezifikation speichern …“ und "
                                                "geben Sie einen Namen ein.\n\n"
                                                "Importieren müssen Sie dabei nicht: Danach können Sie den Assistenten "
                                                "mit „Abbrechen“ schließen und die Tabelle neu importieren.")
                                     .arg(table));
        return;
    }
    auto* dialog = new ReimportDialog(*_db, _paths.get(), table, spec->first, spec->second, this);
    // The dialog's worker is counted like one started by the wizard, so other actions can refuse
    // while it runs.
    connect(dialog, &ReimportDialog::worker_started, this, &MainWindow::_track_import_worker);
    connect(dialog, &ReimportDialog::reimport_finished, this, [this](const QString& name, const ImportResult& result) {
        // The database may have been closed while the re-import ran; then nothing is refreshed.
        if (!_db->is_open()) return;
        // Both the table and its error table may be open, and each is reloaded if so.
        for (const QString& shown : {name, IMPORT_ERROR_TABLE_PREFIX + name})
            if (auto* sheet = dynamic_cast<TabView*>(_tab_registry.tab_for_key(QStringLiteral("datasheet_") + shown)))
                sheet->refresh();
        _sidebar->refresh();
        _update_statusbar();
        // The row count is reported only for a successful run.
        if (result.success)
            _show_status(QStringLiteral("Tabelle \"%1\" neu importiert: %2 Zeilen.").arg(name, display_count(result.rows_imported)),
                         5000);
    });
    dialog_seam::exec(dialog);
    dialog->release();
}
