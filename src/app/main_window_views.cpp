/*
 * Handles the sidebar's view commands in the main window: opening a view in a datasheet tab,
 * adopting it as a saved query, renaming it and dropping it. Each write runs inside a WatchedWrite
 * scope, followed by a sidebar refresh and a status line. Any exception is caught and shown in a
 * message box, so none leaves the slot. A view's tab is keyed "view_" plus its name, and rename
 * and delete use that key to close the stale tab.
 */
#include <QTabWidget>

#include "app/main_window.h"
#include "app/sidebar.h"
#include "database/connection.h"
#include "database/sql_utils.h"
#include "ui/common/busy_cursor.h"
#include "ui/common/dialog_seam.h"
#include "ui/datasheet/datasheet_view.h"

namespace {

// The view statements run on the raw connection, whose refusals come in SQLite's words:
// shown in the German words of every other write.
QString view_error_text(const std::exception& e)
{
    // Only SQLite errors get the translated text. A CancelledError that is also a SqliteError
    // keeps the generic error_text, as does every other exception.
    const auto* sqlite = dynamic_cast<const SqliteError*>(&e);
    if (!sqlite || dynamic_cast<const CancelledError*>(&e)) return error_text(e);
    return DatabaseManager::error_message(sqlite->code(), sqlite->message());
}

}  // namespace

void MainWindow::_on_open_view(const QString& view)
{
    // Rename and delete remove a tab under this same key, so the three places must build it alike.
    const QString key = QStringLiteral("view_") + view;
    // A view that is already open is brought to the front instead of getting a second tab.
    if (_focus_tab(key)) return;
    try {
        auto* sheet = new DatasheetView(*_db, view, _paths.get(), true, this);
        connect(sheet, &DatasheetView::status_message, this, [this](const QString& text) { _show_status(text, 4000); });
        _add_tab(key, sheet, QStringLiteral("  🔎 ") + view);
    } catch (const std::exception& e) {
        dialog_seam::warning(this, QStringLiteral("Fehler"), error_text(e));
    }
}

void MainWindow::_on_adopt_view(const QString& view)
{
    try {
        // Adopting stores under the view's name and would replace a query of that name.
        if (_query_name_taken(view)) {
            _show_query_name_taken();
            return;
        }
        {
            // The inner braces end the WatchedWrite right after the metadata call, before the
            // sidebar is refreshed or the status shown.
            const WatchedWrite watched(*_db, this, QStringLiteral("Ansicht „%1“ wird übernommen").arg(view));
            _db->metadata().adopt_view(view);
        }
        _sidebar->refresh();
        _show_status(QStringLiteral("Ansicht «%1» als Abfrage übernommen.").arg(view), 4000);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"), view_error_text(e));
    }
}

void MainWindow::_on_rename_view(const QString& old_name)
{
    if (_refuse_read_only()) return;
    try {
        const std::optional<QString> input =
            dialog_seam::get_text(this, QStringLiteral("Ansicht umbenennen"),
                                  QStringLiteral("Neuer Name für Ansicht «%1»:").arg(old_name), old_name,
                                  dialog_seam::PROMPT_MIN_WIDTH);
        // Cancel and a blank answer end the command silently. The name is used trimmed, so "  V2 "
        // becomes "V2".
        if (!input || input->trimmed().isEmpty()) return;
        const QString new_name = input->trimmed();
        if (!validate_identifier(new_name)) {
            dialog_seam::warning(this, QStringLiteral("Ungültiger Name"),
                                 QStringLiteral("Der Name enthält ungültige Zeichen."));
            return;
        }
        if (is_reserved_name(new_name)) {
            dialog_seam::warning(this, QStringLiteral("Ungültiger Name"), RESERVED_NAME_MESSAGE);
            return;
        }
        // The database is asked about the name, with the kind "view", only after the local checks
        // on characters and reserved names pass.
        const auto [free, message] = _db->name_available(new_name, QStringLiteral("view"));
        if (!free) {
            dialog_seam::warning(this, QStringLiteral("Name bereits vergeben"), message);
            return;
        }
        {
            const WatchedWrite watched(*_db, this, QStringLiteral("Ansicht „%1“ wird umbenannt").arg(old_name));
            _db->metadata().rename_view(old_name, new_name);
        }
        // The tab under the old name is closed. The welcome page comes back only when a tab was
        // actually removed and none is left.
        if (_remove_tab(QStringLiteral("view_") + old_name) && _tabs->count() == 0) _show_welcome();
        _sidebar->refresh();
        _on_schema_changed(new_name);
        _show_status(QStringLiteral("Ansicht in «%1» umbenannt.").arg(new_name), 3000);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"), view_error_text(e));
    }
}

void MainWindow::_on_delete_view(const QString& view)
{
    try {
        {
            const WatchedWrite watched(*_db, this, QStringLiteral("Ansicht „%1“ wird gelöscht").arg(view));
            _db->metadata().drop_view(view);
        }
        if (_remove_tab(QStringLiteral("view_") + view) && _tabs->count() == 0) _show_welcome();
        _sidebar->refresh();
        _show_status(QStringLiteral("Ansicht «%1» gelöscht.").arg(view), 3000);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"), view_error_text(e));
    }
}
