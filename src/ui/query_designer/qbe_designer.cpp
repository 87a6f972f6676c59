/*
 * Hosts a query-by-example designer in which tables, views and saved queries are placed on a
 * canvas, fields go into a grid, and the design is turned into SQL, a German description, or a run
 * whose rows are read page by page through a cursor that stays open between pages. Schemas are
 * loaded into `_schemas`, and the canvas and grid are refreshed from them. `build_sql` stores its
 * text in `_last_sql`, which the save-as-view and save-as-table actions reuse. The flags
 * `_run_in_progress`, `_auto_run_guard`, `_reading_page` and `_close_after_page` keep runs, view
 * switches and cursor closes from overlapping while events are processed during long database
 * work.
 */
#include "ui/query_designer/qbe_designer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <algorithm>
#include <functional>

#include "database/connection.h"
#include "database/error_explainer.h"
#include "database/errors.h"
#include "database/sql_utils.h"
#include "ui/common/font_utils.h"
#include "common/logging.h"
#include "common/number_display.h"
#include "common/text_cut.h"
#include "ui/common/busy_cursor.h"
#include "ui/common/dialog_seam.h"
#include "query/qbe_description.h"
#include "ui/query_designer/qbe_constants.h"
#include "ui/query_designer/qbe_grid.h"
#include "ui/query_designer/qbe_widgets.h"
#include "ui/sql_editor/sql_runtime.h"

using namespace qbe_detail;

namespace {

// Debug-level logger for failures that are only logged and never shown to the user, such as an
// unreadable query view or a cursor that fails to close.
const Logger log_qbe(QStringLiteral("kalvento.ui.qbe_designer"));
// Tooltip that both save-result buttons carry while disabled; `_show_rows` replaces it once a
// first page with rows is shown.
const QString RUN_FIRST = QStringLiteral("Bitte zuerst eine Abfrage ausführen");

// The names of the internal objects a design may read, sorted in code-point order.
QStringList sorted(QStringList names)
{
    // The list is taken by value, so the caller's list is left unsorted and the sorted copy is
    // returned.
    std::sort(names.begin(), names.end());
    return names;
}

// How often reading a page or a single long step (a big sort, copying a result into a
// table) lets the window repaint and looks for Esc.
constexpr int RUN_PULSE_MS = 100;


// A refused design as comment lines of the SQL view.
QString as_comment(const QString& heading, const QString& message)
{
    // Each line of the message gets its own prefix, so the result cannot be run as SQL: heading
    // "H" and message "a\nb" give "-- H\n-- a\n-- b".
    QStringList lines = {QStringLiteral("-- ") + heading};
    for (const QString& line : message.split(QLatin1Char('\n'))) lines << QStringLiteral("-- ") + line;
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

QbeDesignerView::QbeDesignerView(DatabaseManager& db, const QString& query_name, const QString& initial_sql,
                                 QWidget* parent)
    : QWidget(parent), _db(db), _query_name(query_name), _last_sql(initial_sql)
{
    // The font is normalized before `_setup_ui` so that the widgets it creates inherit it.
    setFont(normalized_font(font()));
    _setup_ui();
    // A closed database leaves `_schemas` empty here; `refresh_schema` or a drop loads it later.
    _load_schemas();
    // `_sql_edit` exists only after `_setup_ui`; `_last_sql` already holds the same text, so
    // save-as-view works before any run.
    if (!initial_sql.isEmpty()) _sql_edit->setPlainText(initial_sql);
}

QbeDesignerView::~QbeDesignerView() = default;

// Runs whatever query type is selected and returns true whatever the run's outcome.
bool QbeDesignerView::handle_f5()
{
    _on_run();
    return true;
}

QString QbeDesignerView::build_sql()
{
    // Callers must catch `ValueError`, which this lets through for a design that cannot be
    // translated; on success the text is kept for the save actions.
    _last_sql = build_select_sql(_grid->get_column_specs(), _schemas, _canvas->get_manual_joins(), _canvas->table_names(),
                                 _canvas->key_choices());
    return _last_sql;
}

void QbeDesignerView::_set_status(const QString& text)
{
    // Clearing the style sheet keeps a style set by an earlier message from carrying over to this
    // one.
    _lbl_status->setStyleSheet(QString());
    _lbl_status->setText(text);
}

// ---- schemas and sources ----

void QbeDesignerView::_load_schemas()
{
    // With no open database the current `_schemas` stays as it is.
    if (!_db.is_open()) return;
    try {
        SchemaReader reader(_db);
        SchemaMap schemas = reader.get_all_schemas();
        // Query views that `get_all_schemas` did not return are added one by one, so a single
        // unreadable view is skipped and logged without losing the others.
        for (const QString& view : _db.get_query_views()) {
            if (find_schema(schemas, view)) continue;
            try {
                schemas.emplace_back(view, reader.read_view(view));
            } catch (const std::exception& e) {
                log_qbe.debug(QStringLiteral("Abfrage-View %1 nicht ladbar.").arg(py_repr(view)));
            }
        }
        // The map is built locally and moved in only when the whole read succeeded; a failure in
        // `get_all_schemas` instead empties `_schemas`.
        _schemas = std::move(schemas);
    } catch (const std::exception& e) {
        log_qbe.debug(QStringLiteral("Schema fuer QBE-Designer konnte nicht geladen werden. %1").arg(error_text(e)));
        _schemas.clear();
    }
}

// Lists every field the grid may offer, with "*" first and then the columns in schema order for
// each canvas source; sources without a known schema are skipped. The grid's answer is returned,
// which `refresh_schema` treats as the fields it dropped.
std::vector<std::pair<QString, QString>> QbeDesignerView::_refresh_field_choices()
{
    std::vector<std::pair<QString, QString>> fields;
    for (const QString& source : _canvas->table_names()) {
        const TableSchema* schema = find_schema(_schemas, source);
        if (!schema) continue;
        fields.emplace_back(source, QStringLiteral("*"));
        for (const ColumnInfo& c : schema->columns) fields.emplace_back(source, c.name);
    }
    return _grid->refresh_fields(fields);
}

void QbeDesignerView::_refresh_fk_lines()
{
    // Both the join edges and the key links are recomputed from scratch for the tables now on the
    // canvas.
    _canvas->set_edges(_foreign_key_pairs(_canvas->table_names(), _schemas));
    _canvas->set_key_links(_foreign_key_links(_canvas->table_names(), _schemas));
}

void QbeDesignerView::refresh_schema()
{
    _load_schemas();
    // Fields must be refreshed before the lines, and both need the reloaded `_schemas`.
    const std::vector<std::pair<QString, QString>> emptied = _refresh_field_choices();
    _refresh_fk_lines();
    // A renamed or dropped table or field takes its grid columns along: the learner is told which.
    QStringList names;
    // Each removed field is named once, as alias.field: two grid columns on the same dropped field
    // give one entry.
    for (const auto& [table, field] : emptied)
        if (const QString name = _view_alias(table) + QLatin1Char('.') + field; !names.contains(name)) names << name;
    if (!names.isEmpty())
        _set_status(QStringLiteral("Schema aktualisiert.  ⚠ Nicht gefunden, aus dem Raster entfernt: ")
                    + names.join(QStringLiteral(", ")));
}

void QbeDesignerView::_add_source(const QString& name)
{
    // An unknown name is ignored without a message.
    const TableSchema* schema = find_schema(_schemas, name);
    if (!schema) return;
    _canvas->add_table(*schema);
    // Field choices and lines read the canvas's table names, so they must follow `add_table`.
    _refresh_field_choices();
    _refresh_fk_lines();
}

QString QbeDesignerView::_source_kind(const QString& name) const
{
    const TableSchema* schema = find_schema(_schemas, name);
    // The prefix is checked first, so a saved query's view is called a query even when its schema
    // is not loaded; an unknown name that lacks the prefix counts as a table.
    if (name.startsWith(INTERNAL_VIEW_PREFIX)) return QStringLiteral("Abfrage");
    return schema && schema->is_view ? QStringLiteral("Ansicht") : QStringLiteral("Tabelle");
}

void QbeDesignerView::_on_add_table()
{
    const QStringList on_canvas = _canvas->table_names();
    QStringList tables, views, queries;
    // Everything already on the canvas is left out, and the rest is split into real tables, views
    // with the internal prefix (saved queries) and other views.
    for (const auto& [name, schema] : _schemas) {
        if (on_canvas.contains(name)) continue;
        if (!schema.is_view) tables << name;
        else if (name.startsWith(INTERNAL_VIEW_PREFIX)) queries << name;
        else views << name;
    }
    if (tables.isEmpty() && views.isEmpty() && queries.isEmpty()) {
        dialog_seam::information(this, QStringLiteral("Keine weiteren Objekte"),
                                 QStringLiteral("Alle Tabellen, Ansichten und Abfragen wurden bereits hinzugefügt."));
        return;
    }
    QbeAddTableDialog dialog(sorted(tables), sorted(views), sorted(queries), this);
    connect(&dialog, &QbeAddTableDialog::source_chosen, this, [this](const QString& name) {
        // The check runs again at each emission, so a name added by an earlier choice or no longer
        // in `_schemas` is ignored.
        if (!find_schema(_schemas, name) || _canvas->table_names().contains(name)) return;
        _add_source(name);
        _mark_dirty();
        _set_status(QStringLiteral("%1 \"%2\" hinzugefügt.").arg(_source_kind(name), _view_alias(name)));
    });
    dialog_seam::exec(&dialog);
}

void QbeDesignerView::_on_table_dropped(const QString& name)
{
    if (_canvas->table_names().contains(name)) {
        _set_status(QStringLiteral("„%1\" ist bereits im Entwurf.").arg(name));
        return;
    }
    // A dropped name may be newer than the last schema load, so one reload is tried before it is
    // refused.
    if (!find_schema(_schemas, name)) {
        _load_schemas();
        if (!find_schema(_schemas, name)) {
            _set_status(QStringLiteral("„%1\" wurde nicht gefunden.").arg(name));
            return;
        }
    }
    _add_source(name);
    _mark_dirty();
    _set_status(QStringLiteral("%1 \"%2\" per Drag & Drop hinzugefügt.").arg(_source_kind(name), _view_alias(name)));
}

void QbeDesignerView::_on_field_activated(const QString& table, const QString& field)
{
    // `add_field` gives a zero-based column, so column 0 is reported as "Spalte 1"; the caret then
    // goes to that column's criteria cell.
    const int col = _grid->add_field(table, field);
    _set_status(QStringLiteral("Feld \"%1.%2\" in Spalte %3 eingefügt.").arg(table, field, QString::number(col + 1)));
    _grid->setCurrentCell(ROW_CRIT, col);
    if (QLineEdit* edit = _grid->criteria_edit(col)) edit->setFocus();
}

// ---- views and query type ----

void QbeDesignerView::_on_switch_view(int view_id)
{
    // Keeps the button group in step when the switch comes from code rather than a click.
    if (QAbstractButton* button = _view_group->button(view_id); button && !button->isChecked()) button->setChecked(true);
    // Entering the result view from another view runs a SELECT first. The guard and
    // `_run_in_progress` stop the `_on_switch_view(VIEW_RESULT)` at the end of `_on_run` from
    // starting a second run, so that inner call falls through and switches the view.
    if (view_id == VIEW_RESULT && _qtype == QTYPE_SELECT && _current_view != VIEW_RESULT && !_auto_run_guard
        && !_run_in_progress) {
        _auto_run_guard = true;
        _on_run();
        _auto_run_guard = false;
        // A run that stopped before its end leaves the view where it was.
        if (_current_view != VIEW_RESULT) _view_group->button(_current_view)->setChecked(true);
        return;
    }
    // The SQL text is rebuilt only when coming from the design view, so text edited in the SQL
    // view survives a trip to the result or verbal view.
    if (view_id == VIEW_SQL && _current_view == VIEW_DESIGN) _refresh_sql_text();
    if (view_id == VIEW_VERBAL) _verbal_edit->setPlainText(_build_german_description());
    _current_view = view_id;
    // The stack's page indices equal the view ids.
    _main_stack->setCurrentIndex(view_id);
    _btn_add_table->setEnabled(view_id == VIEW_DESIGN);
}

void QbeDesignerView::_refresh_sql_text()
{
    // A design that cannot be translated is shown as comment lines, which `_select_to_run` later
    // refuses to run.
    if (_qtype == QTYPE_SELECT) {
        try {
            _sql_edit->setPlainText(build_sql());
        } catch (const ValueError& e) {
            _sql_edit->setPlainText(as_comment(QStringLiteral("Abfrage lässt sich so nicht übersetzen:"), e.message()));
        }
        return;
    }
    try {
        // Action queries show only their action statement here.
        _sql_edit->setPlainText(_qtype == QTYPE_UPDATE ? _build_update_sql(false).action_sql
                                                       : _build_delete_sql(false).action_sql);
    } catch (const ValueError& e) {
        _sql_edit->setPlainText(as_comment(QStringLiteral("Aktionsabfrage ist noch unvollständig:"), e.message()));
    }
}

QString QbeDesignerView::_build_german_description() const
{
    return german_description(_grid->get_column_specs(), _schemas, _canvas->get_manual_joins(), _qtype,
                              _canvas->table_names(), _canvas->key_choices());
}

void QbeDesignerView::_on_query_type_changed(int index)
{
    // Any index outside the select to delete range is ignored; inside it, anything other than
    // SELECT or UPDATE is handled as DELETE.
    if (index < QTYPE_SELECT || index > QTYPE_DELETE) return;
    _qtype = index;
    _grid->set_query_type(index);
    // A result of the earlier type must not be saved as a table or view of the new one.
    _disable_result_buttons();
    if (index == QTYPE_SELECT) {
        _btn_run->setText(QStringLiteral("▶ Ausführen"));
        _btn_run->setToolTip(QStringLiteral("SELECT-Abfrage ausführen und Ergebnis anzeigen"));
    } else if (index == QTYPE_UPDATE) {
        _btn_run->setText(QStringLiteral("✏️ Aktualisieren"));
        _btn_run->setToolTip(QStringLiteral("Aktualisierungsabfrage ausführen (UPDATE)\n"
                                            "Zeigt erst eine Vorschau der betroffenen Datensätze,\n"
                                            "dann automatisches Backup + Ausführung nach Bestätigung."));
    } else {
        _btn_run->setText(QStringLiteral("🗑 Löschen"));
        _btn_run->setToolTip(QStringLiteral("Löschabfrage ausführen (DELETE)\n"
                                            "Zeigt erst eine Vorschau der zu löschenden Datensätze,\n"
                                            "dann automatisches Backup + Ausführung nach Bestätigung."));
    }
    _refresh_sql_text();
    // The type is part of what a save stores.
    _mark_dirty();
}

void QbeDesignerView::_on_clear()
{
    // Every table is removed one by one before the edges, the grid and the field choices are
    // emptied.
    for (const QString& name : _canvas->table_names()) _canvas->remove_table(name);
    _canvas->set_edges({});
    _grid->clear_all();
    _grid->refresh_fields({});
    _set_status(QStringLiteral("Entwurf geleert."));
    _on_switch_view(VIEW_DESIGN);
}

void QbeDesignerView::_on_sql_context_menu(const QPoint& pos)
{
    const QString text = _sql_edit->toPlainText().trimmed();
    QMenu menu(this);
    QAction* copy_all = menu.addAction(QStringLiteral("Gesamtes SQL kopieren"));
    // Copy-all and save need non-blank text, and copy-selection needs a selection; a menu closed
    // without a choice returns null, which matches no action.
    copy_all->setEnabled(!text.isEmpty());
    QAction* copy_selection = menu.addAction(QStringLiteral("Auswahl kopieren"));
    copy_selection->setEnabled(_sql_edit->textCursor().hasSelection());
    menu.addSeparator();
    QAction* save = menu.addAction(QStringLiteral("Als neue Abfrage speichern ..."));
    save->setEnabled(!text.isEmpty());
    QAction* chosen = menu.exec(_sql_edit->mapToGlobal(pos));
    if (chosen == copy_all) {
        QApplication::clipboard()->setText(text);
        _set_status(QStringLiteral("SQL in Zwischenablage kopiert."));
    } else if (chosen == copy_selection) {
        _sql_edit->copy();
    } else if (chosen == save) {
        _on_save_sql_as_query();
    }
}

void QbeDesignerView::_on_save_sql_as_query()
{
    const QString text = _sql_edit->toPlainText().trimmed();
    if (text.isEmpty()) return;
    const std::optional<QString> input =
        dialog_seam::get_text(this, QStringLiteral("Neue Abfrage speichern"), QStringLiteral("Name der neuen Abfrage:"));
    // Cancelling the dialog or entering only blanks does nothing.
    if (!input || input->trimmed().isEmpty()) return;
    const QString name = input->trimmed();
    try {
        // A new query never replaces a saved one (the names of their views are one for SQLite).
        for (const SavedQuery& q : _db.metadata().get_saved_queries()) {
            // The clash check ignores ASCII letter case, so "Umsatz" blocks "UMSATZ".
            if (!ascii_equals_ci(q.name, name)) continue;
            dialog_seam::warning(this, QStringLiteral("Name vergeben"),
                                 QStringLiteral("Eine Abfrage mit diesem Namen existiert bereits."));
            return;
        }
        // Saved without designer state, so the query holds only this SQL text.
        _db.metadata().save_query(name, text, std::nullopt);
        _set_status(QStringLiteral("Abfrage \"%1\" gespeichert.").arg(name));
        // The query's view is new in the schema: the sidebar and the designers pick it up.
        emit schema_changed(QString());
    } catch (const std::exception& e) {
        dialog_seam::warning(this, QStringLiteral("Fehler"), error_text(e));
    }
}

void QbeDesignerView::_show_criteria_help()
{
    // Shows the criteria help text in an information box.
    dialog_seam::information(this, QStringLiteral("QBE-Kriterienhilfe"), _criteria_help_text());
}

// ---- running ----

void QbeDesignerView::_disable_result_buttons()
{
    // Both save-result buttons stay off until `_show_rows` shows a first page with rows.
    for (QPushButton* b : {_btn_save_as_table, _btn_save_as_view}) {
        b->setEnabled(false);
        b->setToolTip(RUN_FIRST);
    }
}

namespace {

// While a page is read the window stays painted, input other than Esc is dropped, and Esc
// stops the reading; `show` puts the progress into the status line.
class PageWatch {
public:
    // Every pulse repaints the status, processes events and returns false once Esc was requested;
    // the callers treat the `CancelledError` that follows as a stopped run.
    PageWatch(DatabaseManager& db, const std::function<void()>& show)
        : _watch(db.watch_progress(
              [this, show] {
                  show();
                  QCoreApplication::processEvents();
                  return !_input.stop_requested();
              },
              RUN_PULSE_MS))
    {
    }

private:
    // Members are built in declaration order, so the busy cursor and input filter exist before the
    // progress watch starts, and the watch is destroyed first.
    BusyCursor _busy;
    RunInput _input;
    ProgressWatch _watch;
};

QString elapsed_text(const QElapsedTimer& timer)
{
    // Nanoseconds are turned into fractional milliseconds: 1,500,000 ns becomes 1.5.
    return display_ms(static_cast<double>(timer.nsecsElapsed()) / 1e6);
}

}  // namespace

QbeDesignerView::Page QbeDesignerView::_open_result(const QString& sql)
{
    // A cursor left by the previous run is closed, or its closing deferred, before a new statement
    // opens one.
    _close_result_cursor();
    Page page;
    {
        PageWatch watch(_db, [this] {
            _set_status(QStringLiteral("Abfrage läuft …  |  Esc bricht ab"));
        });
        try {
            Cursor cursor = _db.execute(sql);
            page.columns = cursor.columns();
            // The row store is sized to the statement's column count before any row is read.
            _result_rows = std::make_shared<ResultRowStore>(int(page.columns.size()));
            _result_cursor = std::make_unique<Cursor>(std::move(cursor));
        } catch (const CancelledError&) {
            // Cancelled while the statement ran: an empty store, no columns and a stopped page.
            _result_rows = std::make_shared<ResultRowStore>();
            page.stopped = true;
            return page;
        }
    }
    // The first page is read at once; the page keeps its columns and takes the row count and stop
    // flag from the read.
    const Page first = _read_result_page();
    page.loaded = first.loaded;
    page.stopped = first.stopped;
    return page;
}

QbeDesignerView::Page QbeDesignerView::_read_result_page()
{
    Page page;
    // Without an open cursor or a row store an empty page is returned.
    if (!_result_cursor || !_result_rows) return page;
    ResultRowStore& rows = *_result_rows;
    const size_t before = rows.size();
    bool more = false;
    // A close asked for while the page is read (events are processed meanwhile) waits for its end.
    _reading_page = true;
    try {
        PageWatch watch(_db, [this] {
            _set_status(QStringLiteral("Abfrage läuft … %1 Zeilen gelesen  |  Esc bricht ab").arg(_result_rows->size()));
        });
        const size_t loaded = rows.append_from(*_result_cursor, SQL_RESULT_ROW_LIMIT);
        // More rows are assumed only after a full page: with a limit of 1000, 1000 rows plus
        // `has_next` keep the cursor, while 999 rows close it.
        more = loaded == size_t(SQL_RESULT_ROW_LIMIT) && _result_cursor->has_next();
    } catch (const CancelledError&) {
        // Rows read before Esc stay in the store and are counted; `more` stays false, so the
        // cursor is closed below.
        page.stopped = true;
    } catch (...) {
        // The flag is reset first so the close below really happens; the rows this call appended
        // are dropped before the error goes on.
        _reading_page = false;
        rows.truncate(before);
        _close_result_cursor();
        throw;
    }
    _reading_page = false;
    page.loaded = rows.size() - before;
    // A close requested while the page was read is carried out here.
    if (!more || _close_after_page) _close_result_cursor();
    // The load-more button shows exactly while a cursor stays open.
    _btn_load_more->setVisible(_result_cursor != nullptr);
    _btn_load_more->setEnabled(_result_cursor != nullptr);
    return page;
}

void QbeDesignerView::_close_result_cursor()
{
    // A close while a page is read would pull the cursor from under `append_from`, so it is only
    // noted and done after that page.
    if (_reading_page) {
        _close_after_page = true;
        return;
    }
    _close_after_page = false;
    // The member is emptied before `close`, so even a failing close leaves no cursor behind.
    std::unique_ptr<Cursor> cursor = std::move(_result_cursor);
    // A missing button is tolerated here.
    if (_btn_load_more) _btn_load_more->hide();
    if (!cursor) return;
    try {
        cursor->close();
    } catch (const std::exception& e) {
        log_qbe.debug(QStringLiteral("QBE-Ergebnis-Cursor konnte nicht geschlossen werden. %1").arg(error_text(e)));
    }
}

void QbeDesignerView::close_live_results() { _close_result_cursor(); }

// Returns the statement to run, or nothing after a warning. Only the design path fills `formats`;
// SQL typed in the SQL view runs as it stands, with empty formats.
std::optional<QString> QbeDesignerView::_select_to_run(FormatMap& formats)
{
    if (_current_view == VIEW_SQL) {
        const QString sql = _sql_edit->toPlainText().trimmed();
        // Comment lines alone (the view's text for a design that cannot be translated) are no statement.
        if (leading_filler_length(sql) >= sql.size()) {
            dialog_seam::warning(this, QStringLiteral("Leer"), QStringLiteral("Kein SQL-Text vorhanden."));
            return std::nullopt;
        }
        _last_sql = sql;
        return sql;
    }
    QString sql;
    try {
        sql = build_sql();
    } catch (const ValueError& e) {
        dialog_seam::warning(this, QStringLiteral("Ungültige Abfrage"), e.message());
        return std::nullopt;
    }
    if (sql.isEmpty()) {
        dialog_seam::warning(this, QStringLiteral("Leere Abfrage"),
                             QStringLiteral("Bitte fügen Sie mindestens eine Tabelle und ein Feld hinzu."));
        return std::nullopt;
    }
    // The SQL view shows exactly what runs.
    _sql_edit->setPlainText(sql);
    const std::vector<ColumnSpec> specs = _grid->get_column_specs();
    formats = _build_format_map(specs, _schemas, _uses_aggregate_mode(specs));
    return sql;
}

void QbeDesignerView::_show_result_label(const QString& title, const Page& page)
{
    const size_t total = _result_rows ? _result_rows->size() : 0;
    QString text = QStringLiteral("%1  --  %2 Zeile(n)").arg(title, QString::number(total));
    // A stopped read is reported before an open cursor.
    if (page.stopped) text += QStringLiteral(" (abgebrochen)");
    else if (_result_cursor) text += QStringLiteral(" geladen (weitere vorhanden)");
    _lbl_result->setText(text);
}

void QbeDesignerView::_show_rows(const Page& page, bool more_page, const QString& time)
{
    // The title label is always updated; the status line and the save buttons depend on the case
    // below.
    const size_t total = _result_rows->size();
    _show_result_label(_result_title, page);
    const QString more = _result_cursor ? QStringLiteral("  |  weitere Zeilen vorhanden") : QString();
    if (page.stopped) {
        _set_status(QStringLiteral("Abgebrochen nach %1 Zeile(n)  |  %2 ms").arg(QString::number(total), time));
    } else if (more_page) {
        _set_status(QStringLiteral("%1 Zeile(n) nachgeladen, %2 Zeile(n) angezeigt  |  %3 ms%4")
                        .arg(QString::number(page.loaded), QString::number(total), time, more));
    } else if (total > 0) {
        // Only the first page of a run with rows enables saving its result.
        _set_status(QStringLiteral("%1 Zeile(n)  |  %2 ms%3").arg(QString::number(total), time, more));
        _btn_save_as_table->setEnabled(true);
        _btn_save_as_table->setToolTip(QStringLiteral("Aktuelle SELECT-Abfrage als neue echte Tabelle speichern.\n"
                                                      "Das ist eine Momentaufnahme der Ergebnisdaten."));
        _btn_save_as_view->setEnabled(true);
        _btn_save_as_view->setToolTip(QStringLiteral(
            "Abfrage als frei benannte SQLite-Ansicht speichern.\nErscheint in der Seitenleiste unter Ansichten und in\n"
            "anderen SQLite-Programmen, dort ohne das Präfix „__view_“ der gespeicherten Abfragen."));
    } else {
        // With no rows the model is emptied and the label replaced.
        _result_model->clear();
        _lbl_result->setText(QStringLiteral("Ergebnisse  --  keine Zeilen"));
        _set_status(QStringLiteral("Abfrage erfolgreich, keine Ergebnisse  |  %1 ms").arg(time));
    }
}

void QbeDesignerView::_on_run()
{
    // Action queries drop any open result cursor and take their own preview and confirm path.
    if (_qtype != QTYPE_SELECT) {
        _close_result_cursor();
        _run_action_query();
        return;
    }
    FormatMap formats;
    const std::optional<QString> sql = _select_to_run(formats);
    if (!sql) return;
    // Set before the run and cleared after the final view switch, so that switch does not start
    // another run.
    _run_in_progress = true;
    _disable_result_buttons();

    QElapsedTimer timer;
    timer.start();
    try {
        const Page page = _open_result(*sql);
        const QString time = elapsed_text(timer);
        _result_title = QStringLiteral("Ergebnisse");
        // The model shares the row store, so pages appended later reach it without copying.
        _result_model->set_rows(page.columns, _result_rows, formats);
        _result_table->resizeColumnsToContents();
        _show_rows(page, false, time);
    } catch (const std::exception& e) {
        _close_result_cursor();
        const QString time = elapsed_text(timer);
        const QString message = error_text(e);
        // The SQL view may hold any statement: the explanation follows what it does.
        const ErrorExplanation explanation =
            explain_db_error(e, std::nullopt, std::nullopt, std::nullopt, statement_kind(*sql));
        _result_model->set_error(message, explanation.short_text, explanation.detail);
        _result_table->resizeColumnsToContents();
        _lbl_result->setText(QStringLiteral("Fehler"));
        // The status shows at most the first 80 code points of the message.
        _set_status(QStringLiteral("Fehler nach %1 ms  --  %2").arg(time, first_code_points(message, 80)));
    }
    // Success and error both end in the result view.
    _on_switch_view(VIEW_RESULT);
    _run_in_progress = false;
}

void QbeDesignerView::_on_load_more()
{
    // Does nothing without an open cursor or while a run or another page read is under way.
    if (!_result_cursor || _run_in_progress) return;
    _run_in_progress = true;
    // `_read_result_page` enables the button again when a cursor remains.
    _btn_load_more->setEnabled(false);
    QElapsedTimer timer;
    timer.start();
    try {
        const Page page = _read_result_page();
        _result_model->show_appended_rows();
        _show_rows(page, true, elapsed_text(timer));
    } catch (const std::exception& e) {
        // The rows already shown stay, and the label then reports them without a remaining cursor.
        _close_result_cursor();
        _show_result_label(_result_title, {});
        _set_status(QStringLiteral("Nachladen fehlgeschlagen: ") + error_text(e));
    }
    _run_in_progress = false;
}

// ---- saving ----

bool QbeDesignerView::_on_save()
{
    // The SQL is built before any name is asked, so an invalid design never opens the name dialog.
    QString sql;
    try {
        sql = build_sql();
    } catch (const ValueError& e) {
        dialog_seam::warning(this, QStringLiteral("Ungültige Abfrage"), e.message());
        return false;
    }
    // Designer state is stored only when the canvas holds tables; otherwise only the SQL is stored
    // and the status says "SQL".
    const std::optional<QString> state =
        _canvas->table_names().isEmpty() ? std::nullopt : std::optional<QString>(_collect_qbe_state());
    if (sql.isEmpty()) {
        dialog_seam::warning(this, QStringLiteral("Leer"), QStringLiteral("Es gibt keine Abfrage zum Speichern."));
        return false;
    }
    QString name = _query_name;
    // A designer that already has a name saves under it without asking.
    if (name.isEmpty()) {
        const std::optional<QString> input =
            dialog_seam::get_text(this, QStringLiteral("Abfrage speichern"),
                                  QStringLiteral("Name der Abfrage (erscheint in der Seitenleiste):"),
                                  QStringLiteral("Neue QBE-Abfrage"));
        if (!input || input->trimmed().isEmpty()) return false;
        name = input->trimmed();
    }
    // The watch while the database works (Escape ends a wait for another program's lock),
    // never over a box.
    std::optional<WatchedWrite> busy;
    // A query that reads itself cannot be read at all.
    auto refuse_self_reading = [&] {
        // Every path drops the watch before showing a box.
        busy.reset();
        dialog_seam::warning(this, QStringLiteral("Name bereits vergeben"),
                             QStringLiteral("Der Entwurf liest selbst aus der Abfrage „%1“ und kann nicht unter ihrem "
                                            "Namen gespeichert werden.")
                                 .arg(name));
        return false;
    };
    // A source equal, ignoring ASCII case, to the internal prefix plus the chosen name is this
    // very query.
    for (const QString& source : _canvas->table_names())
        if (ascii_equals_ci(source, INTERNAL_VIEW_PREFIX + name)) return refuse_self_reading();
    try {
        busy.emplace(_db, this, QStringLiteral("Abfrage wird gespeichert"));
        // A saved query of the name is replaced; a table, a view or a query of the name in
        // other letter case takes it.
        const std::vector<SavedQuery> saved = _db.metadata().get_saved_queries();
        // The match is exact, so only a saved query with the same letter case is replaced; any
        // other name, including one that differs only in case, must pass `name_available`.
        const auto previous = std::find_if(saved.begin(), saved.end(), [&](const SavedQuery& q) { return q.name == name; });
        if (previous == saved.end()) {
            const auto [free, message] = _db.name_available(name);
            if (!free) {
                busy.reset();
                dialog_seam::warning(this, QStringLiteral("Name bereits vergeben"), message);
                return false;
            }
        }
        // Read through another saved query or view, the query would read itself: refused,
        // and the stored one stays as it was.
        _db.metadata().save_query(name, sql, state);
    } catch (const QueryReadsItselfError&) {
        return refuse_self_reading();
    } catch (const DatabaseError& e) {
        busy.reset();
        dialog_seam::critical(this, QStringLiteral("Fehler beim Speichern"), e.message());
        return false;
    }
    busy.reset();
    // Later saves reuse this name without asking.
    _query_name = name;
    _dirty = false;
    _set_status(QStringLiteral("Abfrage '%1' gespeichert (%2).").arg(name, state ? QStringLiteral("QBE-Entwurf") : QStringLiteral("SQL")));
    emit query_saved(name);
    return true;
}

void QbeDesignerView::_on_save_as_view()
{
    // Uses the SQL last built or run, not the current design; before any run that is the text the
    // designer was opened with.
    const QString sql = _last_sql.trimmed();
    if (sql.isEmpty()) {
        dialog_seam::warning(this, QStringLiteral("Kein SQL"), QStringLiteral("Bitte zuerst eine Abfrage entwerfen oder ausführen."));
        return;
    }
    const std::optional<QString> input =
        dialog_seam::get_text(this, QStringLiteral("Als Ansicht speichern"),
                              QStringLiteral("Name der Ansicht (wird in der Datenbank angelegt):"), QStringLiteral("meine_ansicht"));
    if (!input || input->trimmed().isEmpty()) return;
    const QString name = input->trimmed();
    if (is_reserved_name(name)) {
        dialog_seam::warning(this, QStringLiteral("Ungültiger Name"), RESERVED_NAME_MESSAGE);
        return;
    }
    std::optional<WatchedWrite> busy;  // never over a box
    // Replacing a view that the design reads would leave a view that reads itself.
    auto refuse_self_reading = [&] {
        busy.reset();
        dialog_seam::warning(this, QStringLiteral("Name bereits vergeben"),
                             QStringLiteral("Der Entwurf liest selbst aus der Ansicht „%1“; sie kann nicht durch ihn "
                                            "ersetzt werden.\nBitte einen anderen Namen wählen.")
                                 .arg(name));
    };
    // A design that reads a view of this name, ignoring ASCII case, must not replace that view.
    for (const QString& source : _canvas->table_names()) {
        if (!ascii_equals_ci(source, name)) continue;
        refuse_self_reading();
        return;
    }
    try {
        busy.emplace(_db, this, QStringLiteral("Ansicht „%1“ wird gespeichert").arg(name));
        const auto [free, message] = _db.name_available(name, QStringLiteral("view"));
        if (!free) {
            busy.reset();
            dialog_seam::warning(this, QStringLiteral("Name bereits vergeben"), message);
            return;
        }
        const QStringList views = _db.get_user_views();
        // Replacement is decided by a case-insensitive match among the user views.
        const bool replace = std::any_of(views.begin(), views.end(), [&](const QString& v) { return ascii_equals_ci(v, name); });
        // The new view must be readable; one that reads itself through a saved query or
        // another view is undone, and a replaced view keeps its definition. Immediate: a
        // lock held elsewhere is waited for (a deferred one would fail at once on the write).
        Transaction tx = _db.transaction(TransactionMode::Immediate);
        _db.metadata().create_view_from_select(name, sql, replace);
        try {
            // Reading the new view is a probe: only a "circularly defined" error means it reads
            // itself, and then the transaction is rolled back; every other error goes to the outer
            // handler.
            _db.is_read_only_statement(QStringLiteral("SELECT * FROM ") + quote_identifier(name));
        } catch (const DatabaseError& e) {
            if (!e.message().contains(QStringLiteral("circularly defined"))) throw;
            tx.rollback();
            refuse_self_reading();
            return;
        }
        tx.commit();
    } catch (const DatabaseError& e) {
        busy.reset();
        dialog_seam::critical(this, QStringLiteral("Fehler beim Ansicht-Erstellen"), e.message());
        return;
    }
    busy.reset();
    _set_status(QStringLiteral("Ansicht «%1» gespeichert – auch externe SQLite-Programme zeigen sie an.").arg(name));
    emit schema_changed(name);
}

void QbeDesignerView::_on_save_as_table()
{
    // Falls back to building from the current design when nothing was built or run yet.
    QString sql = _last_sql.trimmed();
    if (sql.isEmpty()) {
        try {
            sql = build_sql().trimmed();
        } catch (const ValueError& e) {
            dialog_seam::warning(this, QStringLiteral("Ungültige Abfrage"), e.message());
            return;
        }
    }
    if (sql.isEmpty()) {
        dialog_seam::warning(this, QStringLiteral("Kein SQL"), QStringLiteral("Bitte zuerst eine Abfrage entwerfen oder ausführen."));
        return;
    }
    const std::optional<QString> input = dialog_seam::get_text(this, QStringLiteral("Als Tabelle speichern"),
                                                               QStringLiteral("Name der neuen Tabelle:"), QStringLiteral("abfrage_ergebnis"));
    if (!input || input->trimmed().isEmpty()) return;
    const QString name = input->trimmed();
    if (is_reserved_name(name)) {
        dialog_seam::warning(this, QStringLiteral("Ungültiger Name"), RESERVED_NAME_MESSAGE);
        return;
    }
    // Held only while the database works and reset before each box.
    std::optional<BusyCursor> busy;
    try {
        busy.emplace();
        const auto [free, message] = _db.name_available(name);
        if (!free) {
            busy.reset();
            dialog_seam::warning(this, QStringLiteral("Name bereits vergeben"), message);
            return;
        }
        // Copying a big result takes long: the window stays alive, and Esc stops it.
        RunInput input;
        // The watch lives until the end of the try block and so covers the whole copy.
        const ProgressWatch watch = _db.watch_progress(
            [&] {
                _set_status(QStringLiteral("Tabelle „%1“ wird erstellt …  |  Esc bricht ab").arg(name));
                QCoreApplication::processEvents();
                return !input.stop_requested();
            },
            RUN_PULSE_MS);
        _db.metadata().create_table_from_select(name, sql);
    } catch (const CancelledError&) {
        busy.reset();
        _set_status(QStringLiteral("Abgebrochen: Die Tabelle „%1“ wurde nicht erstellt.").arg(name));
        return;
    } catch (const DatabaseError& e) {
        busy.reset();
        // The status said the table was being made: it says the outcome before the box.
        _set_status(QStringLiteral("Fehler: Die Tabelle „%1“ wurde nicht erstellt.").arg(name));
        dialog_seam::critical(this, QStringLiteral("Fehler beim Tabellen-Erstellen"), e.message());
        return;
    }
    busy.reset();
    const QString text = QStringLiteral("Tabelle \"%1\" aus Abfrage erstellt.").arg(name);
    _set_status(text);
    // The outcome goes out as a status message, and `schema_changed` names the new table.
    emit status_message(text);
    emit schema_changed(name);
}
