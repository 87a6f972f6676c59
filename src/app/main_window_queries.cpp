/*
 * Handles saved queries from the main window: it opens SQL editor and QBE designer tabs, renames,
 * copies, deletes and exports queries, and keeps tab keys in step with stored names. Queries are
 * read through _query_by_name, which scans the whole metadata list on each call. Each metadata
 * write in this file runs inside a WatchedWrite scope and is followed by a sidebar refresh.
 * Exceptions from database calls are caught and shown in a dialog instead of propagating. Export
 * either writes the stored SQL text to a file or streams the rows of a read-only query through
 * export_rows_with_dialogs.
 */
#include <QFileInfo>
#include <QSaveFile>

#include "app/main_window.h"
#include "app/main_window_texts.h"
#include "app/sidebar.h"
#include "common/logging.h"
#include "database/connection.h"
#include "database/sql_utils.h"
#include "database/sql_value.h"
#include "export/export_writers.h"
#include "ui/common/busy_cursor.h"
#include "ui/common/dialog_seam.h"
#include "ui/common/export_manager.h"
#include "ui/common/tab_view.h"
#include "ui/query_designer/qbe_designer.h"
#include "ui/sql_editor/sql_editor.h"

using main_window_detail::SQL_FILTER;

namespace {

// The SQL text of a saved query as written to a file: trailing semicolons (and blanks
// between them) replaced by exactly one, then a line break.
QString sql_file_text(const QString& sql)
{
    // Example: "SELECT 1 ; ;  " trims to "SELECT 1 ; ;", the loop chops semicolons and blanks down
    // to "SELECT 1", and the result is "SELECT 1;\n"; an empty query gives ";\n".
    QString text = sql.trimmed();
    while (!text.isEmpty() && (text.back() == u';' || text.back().isSpace())) text.chop(1);
    return text + QStringLiteral(";\n");
}

void write_utf8_file(const QString& path, const QString& text)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ExportError(QStringLiteral("Die Datei kann nicht geschrieben werden: %1\n%2").arg(path, file.errorString()));
    file.write(text.toUtf8());
    // A failed commit reports the same message as a failed open, with the file's own error text.
    if (!file.commit())
        throw ExportError(QStringLiteral("Die Datei kann nicht geschrieben werden: %1\n%2").arg(path, file.errorString()));
}

}  // namespace

void MainWindow::_on_new_query()
{
    // Without an open database no editor tab is created.
    if (!_db->is_open()) return;
    // The registry hands out a fresh key and a running number, and the number forms the title,
    // e.g. "SQL 3".
    const auto [key, n] = _tab_registry.next_new_query_key(QStringLiteral("sql"));
    // Empty SQL and an empty name make this an unsaved query; saving it later goes through
    // _on_query_saved.
    auto* editor = new SqlEditorView(*_db, QString(), QString(), this, _paths.get());
    _connect_sql_editor(editor);
    _add_tab(key, editor, TabRegistry::query_tab_title(QStringLiteral("sql"), QStringLiteral("SQL %1").arg(n)));
    editor->setFocus();
}

void MainWindow::_connect_sql_editor(SqlEditorView* editor)
{
    connect(editor, &SqlEditorView::query_saved, this, &MainWindow::_on_query_saved);
    connect(editor, &SqlEditorView::status_message, this, [this](const QString& text) { _show_status(text, 4000); });
    connect(editor, &SqlEditorView::schema_changed, this, &MainWindow::_on_schema_changed);
    // Before this editor runs a statement, every other tab is asked to finish its pending writes;
    // _finish_pending_writes skips the editor itself.
    connect(editor, &SqlEditorView::run_starting, this, [this, editor] { _finish_pending_writes(editor); });
}

void MainWindow::_connect_designer(QbeDesignerView* view)
{
    connect(view, &QbeDesignerView::query_saved, this, &MainWindow::_on_query_saved);
    connect(view, &QbeDesignerView::status_message, this, [this](const QString& text) { _show_status(text, 4000); });
    connect(view, &QbeDesignerView::schema_changed, this, &MainWindow::_on_schema_changed);
    // Unlike the SQL editor, the designer also reports changed table data, so an open datasheet of
    // that table reloads.
    connect(view, &QbeDesignerView::table_data_changed, this, &MainWindow::_on_table_data_changed);
}

void MainWindow::_on_new_qbe()
{
    if (!_db->is_open()) return;
    const auto [key, n] = _tab_registry.next_new_query_key(QStringLiteral("qbe"));
    auto* view = new QbeDesignerView(*_db, QString(), QString(), this);
    _connect_designer(view);
    _add_tab(key, view, TabRegistry::query_tab_title(QStringLiteral("qbe"), QStringLiteral("QBE %1").arg(n)));
}

void MainWindow::_on_open_query(const QString& name)
{
    std::optional<SavedQuery> query;
    try {
        // A metadata read error is shown and nothing opens; an unknown name returns silently
        // below.
        query = _query_by_name(name);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"), error_text(e));
        return;
    }
    if (!query) return;
    // Only a non-empty stored design state opens the designer; a missing or empty state opens the
    // SQL text in the editor.
    const bool design = query->qbe_state && !query->qbe_state->isEmpty();
    // If a tab for this query and kind is already open, it is brought to front instead of opening
    // a second one.
    if (_focus_tab(TabRegistry::query_tab_key(design ? QStringLiteral("qbe") : QStringLiteral("sql"), name))) return;
    if (design) {
        auto* view = new QbeDesignerView(*_db, name, QString(), this);
        view->load_qbe_state(*query->qbe_state);
        _connect_designer(view);
        _add_tab(TabRegistry::query_tab_key(QStringLiteral("qbe"), name), view,
                 TabRegistry::query_tab_title(QStringLiteral("qbe"), name));
        return;
    }
    // The editor gets the stored SQL and the query name, so it starts as a saved query.
    auto* editor = new SqlEditorView(*_db, query->sql, name, this, _paths.get());
    _connect_sql_editor(editor);
    _add_tab(TabRegistry::query_tab_key(QStringLiteral("sql"), name), editor,
             TabRegistry::query_tab_title(QStringLiteral("sql"), name));
}

void MainWindow::_on_query_saved(const QString& name)
{
    _sidebar->refresh();
    // The view that emitted query_saved; a call without a sending widget does nothing further.
    auto* view = qobject_cast<QWidget*>(sender());
    if (!view) return;
    const QString key = _tab_registry.key_for_tab(view);
    // An empty key means the view is not registered as a tab, so there is nothing to retarget.
    if (key.isEmpty()) return;
    // Tabs whose key starts with either prefix count as designer tabs.
    bool designer = key.startsWith(QStringLiteral("qbe_")) || key.startsWith(QStringLiteral("neu_qbe_"));
    if (designer) {
        // The key follows what is stored: a design without a state opens in the SQL editor.
        try {
            const std::optional<SavedQuery> query = _query_by_name(name);
            // If reading the query throws, the tab stays a designer tab and the error is only
            // logged.
            designer = query && query->qbe_state && !query->qbe_state->isEmpty();
        } catch (const std::exception& e) {
            Logger("kalvento.main_window").debug(QStringLiteral("Abfrage %1 nicht lesbar: %2").arg(py_repr(name), error_text(e)));
        }
    }
    const QString kind = designer ? QStringLiteral("qbe") : QStringLiteral("sql");
    // Other tabs holding this name are closed or moved aside before this view takes the key.
    _retarget_query_tab(view, kind, name, TabRegistry::query_tab_title(kind, name));
}

std::optional<SavedQuery> MainWindow::_query_by_name(const QString& name)
{
    // Exact, case-sensitive match on the name; the found entry is moved out of the temporary list.
    for (SavedQuery& q : _db->metadata().get_saved_queries())
        if (q.name == name) return std::move(q);
    return std::nullopt;
}

// A null except checks every query. For a rename, the old name is excluded, so "Abc" to "ABC"
// passes: "Abc" matches case-insensitively but equals except.
bool MainWindow::_query_name_taken(const QString& name, const QString& except)
{
    // Compared as SQLite compares the names of the queries' views: ASCII case ignored.
    for (const SavedQuery& q : _db->metadata().get_saved_queries())
        if (ascii_equals_ci(q.name, name) && (except.isNull() || q.name != except)) return true;
    return false;
}

void MainWindow::_show_query_name_taken()
{
    dialog_seam::warning(this, QStringLiteral("Name vergeben"),
                         QStringLiteral("Eine Abfrage mit diesem Namen existiert bereits."));
}

void MainWindow::_on_rename_query(const QString& old_name)
{
    // Refused before the name prompt, so no input is asked for on a read-only database.
    if (_refuse_read_only()) return;
    try {
        const std::optional<SavedQuery> query = _query_by_name(old_name);
        if (!query) return;
        const std::optional<QString> input =
            dialog_seam::get_text(this, QStringLiteral("Abfrage umbenennen"),
                                  QStringLiteral("Neuer Name für Abfrage «%1»:").arg(old_name), old_name,
                                  dialog_seam::PROMPT_MIN_WIDTH);
        if (!input) return;
        const QString new_name = input->trimmed();
        // An empty or unchanged name ends the rename without a message.
        if (new_name.isEmpty() || new_name == old_name) return;
        if (_query_name_taken(new_name, old_name)) {
            _show_query_name_taken();
            return;
        }
        {
            // The watched scope closes right after the metadata write, before the tabs are
            // touched.
            const WatchedWrite watched(*_db, this, QStringLiteral("Abfrage „%1“ wird umbenannt").arg(old_name));
            _db->metadata().rename_query(old_name, new_name);
        }
        // Open tabs of the query follow it to its new name.
        for (const QString& kind : {QStringLiteral("sql"), QStringLiteral("qbe")}) {
            QWidget* tab = _tab_registry.tab_for_key(TabRegistry::query_tab_key(kind, old_name));
            if (!tab) continue;
            _rekey_tab(tab, TabRegistry::query_tab_key(kind, new_name), TabRegistry::query_tab_title(kind, new_name));
            if (auto* view = dynamic_cast<TabView*>(tab)) view->set_query_name(new_name);
        }
        _sidebar->refresh();
        _show_status(QStringLiteral("Abfrage in «%1» umbenannt.").arg(new_name), 3000);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"), error_text(e));
        // The sidebar is reloaded after a failure too, so it shows what is stored.
        _sidebar->refresh();
    }
}

void MainWindow::_on_copy_query(const QString& name)
{
    try {
        const std::optional<SavedQuery> query = _query_by_name(name);
        if (!query) return;
        QStringList names;
        for (const SavedQuery& q : _db->metadata().get_saved_queries()) names.append(q.name);
        // The copy is always suffixed, e.g. "q" with "q_1" stored becomes "q_2".
        const QString new_name = _make_unique_name(name, names);
        {
            const WatchedWrite watched(*_db, this, QStringLiteral("Abfrage „%1“ wird kopiert").arg(name));
            // SQL text and design state are both copied, so a design copy opens in the designer.
            _db->metadata().save_query(new_name, query->sql, query->qbe_state);
        }
        _sidebar->refresh();
        _show_status(QStringLiteral("Abfrage «%1» als «%2» kopiert.").arg(name, new_name), 4000);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Kopieren fehlgeschlagen"), error_text(e));
    }
}

void MainWindow::_on_copy_query_as_sql(const QString& name)
{
    try {
        const std::optional<SavedQuery> query = _query_by_name(name);
        if (!query) return;
        // Checked before the read-only test, so an empty query is reported even on a read-only
        // database.
        if (query->sql.isEmpty()) {
            dialog_seam::warning(this, QStringLiteral("Leer"), QStringLiteral("Die Abfrage enthält keinen SQL-Text."));
            return;
        }
        if (_refuse_read_only()) return;
        QStringList names;
        for (const SavedQuery& q : _db->metadata().get_saved_queries()) names.append(q.name);
        // Proposes a name such as "sql_Kunden_1", which the user may change.
        const QString proposal = _make_unique_name(QStringLiteral("sql_") + name, names);
        const std::optional<QString> input = dialog_seam::get_text(
            this, QStringLiteral("Als SQL-Abfrage kopieren"), QStringLiteral("Name der neuen SQL-Abfrage:"), proposal);
        // Cancelling or entering only blanks aborts quietly.
        if (!input || input->trimmed().isEmpty()) return;
        const QString new_name = input->trimmed();
        // Saving replaces a query of the name: refuse it instead.
        if (_query_name_taken(new_name)) {
            _show_query_name_taken();
            return;
        }
        {
            const WatchedWrite watched(*_db, this, QStringLiteral("SQL-Abfrage „%1“ wird erstellt").arg(new_name));
            // No design state is stored, so the new query opens in the SQL editor.
            _db->metadata().save_query(new_name, query->sql, std::nullopt);
        }
        _sidebar->refresh();
        _show_status(QStringLiteral("SQL-Abfrage «%1» erstellt.").arg(new_name), 4000);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"), error_text(e));
    }
}

void MainWindow::_on_delete_query(const QString& name)
{
    try {
        {
            const WatchedWrite watched(*_db, this, QStringLiteral("Abfrage „%1“ wird gelöscht").arg(name));
            // No tab is closed here; only the stored query and the sidebar change.
            _db->metadata().delete_query(name);
        }
        _sidebar->refresh();
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Fehler"), error_text(e));
    }
}

void MainWindow::_on_export_query(const QString& name, const QString& format)
{
    std::optional<SavedQuery> query;
    try {
        query = _query_by_name(name);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Exportfehler"), error_text(e));
        return;
    }
    if (!query) return;
    // A query whose SQL is only whitespace is refused for every format.
    if (query->sql.trimmed().isEmpty()) {
        dialog_seam::information(this, QStringLiteral("Keine Abfrage"), QStringLiteral("Diese Abfrage enthält keinen SQL-Code."));
        return;
    }

    // The SQL format writes the stored text only; the statement is never run.
    if (format == QStringLiteral("sql")) {
        const QString path = dialog_seam::save_file(this, QStringLiteral("Abfrage als SQL exportieren"),
                                                    _paths->initial_path(EXPORT_FOLDER, name + QStringLiteral(".sql")),
                                                    SQL_FILTER, QStringLiteral("sql"));
        if (path.isEmpty()) return;
        // The folder is remembered as soon as a path is chosen, before the write is attempted.
        _paths->remember(EXPORT_FOLDER, path);
        try {
            write_utf8_file(path, sql_file_text(query->sql));
        } catch (const std::exception& e) {
            dialog_seam::critical(this, QStringLiteral("Exportfehler"), error_text(e));
            return;
        }
        _show_status(QStringLiteral("Export gespeichert: %1").arg(QFileInfo(path).fileName()), 5000);
        return;
    }

    // An export only reads: a saved statement that SQLite does not call read-only is not run.
    std::optional<ExportRows> result;
    try {
        // The check runs before execute, so a statement that would write is never started for an
        // export.
        if (!_db->is_read_only_statement(query->sql)) {
            dialog_seam::information(this, QStringLiteral("Keine lesende Abfrage"),
                                     QStringLiteral("Nur Abfragen, die Daten lesen (SELECT), können als CSV oder Excel "
                                                    "exportiert werden."));
            return;
        }
        // The rows are streamed into the file, never held as a whole.
        result = rows_from_cursor(_db->execute(query->sql));
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Exportfehler"), error_text(e));
        return;
    }

    // Any format other than "csv" is exported as Excel.
    const bool csv = format == QStringLiteral("csv");
    RowExport job = RowExport::named(csv, name, QStringLiteral("Abfrageergebnis als CSV exportieren"),
                                     QStringLiteral("Abfrageergebnis als Excel exportieren"));
    job.default_suffix = true;
    const std::optional<QString> path =
        export_rows_with_dialogs(this, _paths.get(), job, [&result] { return std::move(*result); });
    // Without a path no status message is shown.
    if (!path) return;
    _show_status(QStringLiteral("Export gespeichert: %1").arg(QFileInfo(*path).fileName()), 5000);
}

// Finds the first free name of the form base_N with N counting from 1, comparing lowercased.
// Example: base "Kunden" with "kunden_1" present tries "Kunden_1" (taken) and returns "Kunden_2".
// The base itself is never returned, and the loop ends because the list of existing names is
// finite.
QString MainWindow::_make_unique_name(const QString& base, const QStringList& existing)
{
    QStringList lower;
    for (const QString& name : existing) lower.append(name.toLower());
    for (int i = 1;; ++i) {
        const QString candidate = QStringLiteral("%1_%2").arg(base, QString::number(i));
        if (!lower.contains(candidate.toLower())) return candidate;
    }
}
