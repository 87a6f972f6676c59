// DesignView: state, loading, saving and discarding, and the foreign-key list.
#include "ui/table_design/design_view.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QToolButton>

#include "database/connection.h"
#include "database/error_explainer.h"
#include "database/sql_utils.h"
#include "database/sql_vocabulary.h"
#include "common/logging.h"
#include "ui/common/busy_cursor.h"
#include "ui/common/dialog_seam.h"
#include "ui/common/db_error_dialog.h"
#include "ui/table_design/foreign_key_dialog.h"

namespace {

// Keeps the design tab's state between the database and the widgets. _load_table reads the schema
// into _schema, copies its foreign keys into _fk_list and refills the field grid; edits only raise
// the dirty flag through _set_dirty. save refuses when the stored CREATE text no longer matches
// the loaded one. Otherwise it turns the grid into column records, works out renames and display
// formats, hands them to one rebuild and then loads the table again. _loading_props is shared with
// the field-row code and silences _set_dirty while the view writes into its own widgets.
const Logger log_design(QStringLiteral("kalvento.ui.design_view"));

// Title of every error dialog that save shows, whichever check or step failed.
const QString SAVE_FAILED = QStringLiteral("Speichern fehlgeschlagen");

// Only the three exact names count, after trimming and upper-casing: " real " is numeric, while
// "INT" or "DECIMAL(10,2)" is not. Only these types keep their rounding and symbol when saving.
bool is_numeric_type(const QString& type)
{
    const QString t = type.trimmed().toUpper();
    return t == QLatin1String("REAL") || t == QLatin1String("INTEGER") || t == QLatin1String("NUMERIC");
}

// What the main schema keeps under the name; a table when it cannot tell.
TableKind table_kind(DatabaseManager& db, const QString& table)
{
    // A failed read is logged and taken as an ordinary table, so the view stays editable rather
    // than read-only.
    try {
        return SchemaReader(db).table_kind(table);
    } catch (const std::exception& e) {
        log_design.debug(QStringLiteral("Kind of %1 not read: %2").arg(table, error_text(e)));
        return TableKind::Table;
    }
}

// The table's CREATE text as stored now; none when it cannot be read.
std::optional<QString> stored_create_sql(DatabaseManager& db, const QString& table)
{
    // A failed read gives nullopt, which is kept apart from an empty text: save and
    // _schema_changed_elsewhere treat the two cases differently.
    try {
        return SchemaReader(db).stored_create_sql(table);
    } catch (const std::exception& e) {
        log_design.debug(QStringLiteral("CREATE text of %1 not read: %2").arg(table, error_text(e)));
        return std::nullopt;
    }
}

// The table's generated columns, which the grid does not list; none when unreadable.
QStringList generated_columns(DatabaseManager& db, const QString& table)
{
    // An empty list on failure means the name-clash check in _collect_columns finds nothing to
    // compare for that save.
    try {
        return SchemaReader(db).generated_columns(table);
    } catch (const std::exception& e) {
        log_design.debug(QStringLiteral("Generated columns of %1 not read: %2").arg(table, error_text(e)));
        return {};
    }
}

// The rebuild's own German refusal ("Schema-Änderung fehlgeschlagen: " and what stood in
// the way) in one line: its first line, and for a value that repeats, that value. Empty
// for any other text.
QString refusal_headline(const QString& text)
{
    const QString prefix = QStringLiteral("Schema-Änderung fehlgeschlagen: ");
    if (!text.startsWith(prefix)) return QString();
    // Example: a prefixed text with a first line "Spalte x wird gebraucht.", a second line "Der
    // Wert 5 kommt doppelt vor." and then "(Original: …)". The prefix goes, everything from
    // "(Original: " goes, and two trimmed lines remain. Because the second line starts with "Der
    // Wert ", the first drops its final dot, giving "Spalte x wird gebraucht: Der Wert 5 kommt
    // doppelt vor."
    QString body = text.mid(prefix.size());
    const qsizetype original = body.indexOf(QStringLiteral("(Original: "));
    if (original >= 0) body.truncate(original);
    QStringList lines;
    for (const QString& line : body.split(u'\n')) {
        if (!line.trimmed().isEmpty()) lines << line.trimmed();
    }
    // A body of only blanks gives an empty headline, so the caller keeps the explanation's own
    // short text.
    if (lines.isEmpty()) return QString();
    QString headline = lines.front();
    if (lines.size() > 1 && lines[1].startsWith(QStringLiteral("Der Wert "))) {
        if (headline.endsWith(u'.')) headline.chop(1);
        headline += QStringLiteral(": ") + lines[1];
    }
    return headline;
}

}  // namespace

// The program's column types, each with its info text.
const std::vector<std::pair<QString, QString>> DesignView::DATATYPES = [] {
    // Types that sqlite_types() yields but this map lacks get an empty info text from
    // QHash::value. The vector follows the order of sqlite_types(), not this map.
    const QHash<QString, QString> info = {
        {QStringLiteral("TEXT"), QStringLiteral("Zeichenkette beliebiger Länge (UTF-8). Für Namen, Texte, E-Mail-Adressen.")},
        {QStringLiteral("INTEGER"),
         QStringLiteral("Ganzzahl (−2⁶³ bis +2⁶³). Als Primärschlüssel → automatische Nummerierung.")},
        {QStringLiteral("REAL"), QStringLiteral("Fließkommazahl (IEEE 754, 64 Bit). Für Messwerte, Koordinaten.")},
        {QStringLiteral("NUMERIC"), QStringLiteral("Flexibler Zahlentyp – wird als INTEGER oder REAL gespeichert.")},
        {QStringLiteral("BLOB"), QStringLiteral("Binäre Rohdaten (Bilder, Dateien). In der Schule selten benötigt.")},
        {QStringLiteral("DATE"), QStringLiteral("Datum im Format YYYY-MM-DD. SQLite speichert Datumswerte als TEXT – "
                                                "Sortierung und Vergleiche (>=, <=) funktionieren trotzdem korrekt.")},
    };
    std::vector<std::pair<QString, QString>> types;
    for (const QString& type : sqlite_types()) types.emplace_back(type, info.value(type));
    return types;
}();

DesignView::DesignView(DatabaseManager& db, const QString& table_name, QWidget* parent)
    : QWidget(parent), _db(db), _table_name(table_name), _pk_icon(design_detail::_make_key_icon())
{
    // The widgets must exist before loading, because _load_table writes into the note label, the
    // buttons and the grid.
    _build_ui();
    _load_table();
}

void DesignView::_load_table()
{
    TableSchema schema;
    // On a failed read the warning is shown and every member stays as it was. On the first load
    // that leaves _schema empty, the grid empty and the view clean.
    try {
        schema = SchemaReader(_db).read_table(_table_name);
    } catch (const std::exception& e) {
        dialog_seam::warning(this, QStringLiteral("Schema-Fehler"),
                             QStringLiteral("Schema konnte nicht geladen werden:\n") + error_text(e));
        return;
    }
    _schema = schema;
    _fk_list = schema.foreign_keys;

    // A virtual table's module owns its structure, and so do its shadow tables: shown only.
    const TableKind kind = table_kind(_db, _table_name);
    _read_only = kind == TableKind::Virtual || kind == TableKind::Shadow;
    if (_read_only) {
        // The text differs for a shadow table, which belongs to a virtual table, and for the
        // virtual table itself.
        _note_label->setText(QStringLiteral("ℹ️  „") + _table_name +
                             (kind == TableKind::Shadow
                                  ? QStringLiteral("“ gehört zu einer virtuellen Tabelle (z. B. FTS5). ")
                                  : QStringLiteral("“ ist eine virtuelle Tabelle (z. B. FTS5 oder R*Tree). ")) +
                             QStringLiteral("Ihre Struktur legt ihr Modul fest: Die Entwurfsansicht zeigt sie nur an, "
                                            "ändern lässt sie sich hier nicht."));
    }
    _note_label->setVisible(_read_only);
    // Only these seven buttons are disabled, so the help button stays usable. Save and discard
    // stay off because _set_dirty never sets _dirty on a read-only view.
    for (QPushButton* b : {_btn_add_field, _btn_remove_field, _btn_up, _btn_down, _btn_fk_add, _btn_fk_edit,
                           _btn_fk_delete})
        b->setEnabled(!_read_only);

    {
        // Removing the rows deletes their cell widgets, one of which may hold the focus; the
        // focus moving on must not reach the handlers while rows are half gone.
        const QSignalBlocker blocker(_grid);
        // _loading_props keeps any _set_dirty call that the refill leads to from marking the view
        // dirty. Its old value is restored rather than cleared, so a caller that raised it keeps
        // it raised.
        const bool previous = _loading_props;
        _loading_props = true;
        _grid->setCurrentCell(-1, -1);
        _grid->setRowCount(0);
        // Each row gets its stored name as source. That later lets _collect_columns accept the
        // name unchanged and lets _rename_map detect a rename.
        for (const ColumnInfo& c : schema.columns) _append_row(c, c.name);
        _loading_props = previous;
    }
    // The key table is redrawn from _fk_list after the grid, so both show the schema just read.
    _refresh_fk_table();
    _dirty = true;  // so that the flag change below updates the toolbar
    _set_dirty(false);
    // The grid ends with no current row and no selection, and the property panel is emptied to
    // match.
    _grid->setCurrentCell(-1, -1);
    _grid->clearSelection();
    _clear_panel();
}

void DesignView::_set_dirty(bool dirty)
{
    // While the view fills widgets itself, the changes it causes are not user edits and leave the
    // flag untouched.
    if (_loading_props) return;
    // A read-only view never becomes dirty, so save and discard stay disabled there.
    _dirty = dirty && !_read_only;
    _update_ui_state();
}

void DesignView::_update_ui_state()
{
    // Save and discard are enabled together and only while there are unsaved edits; the label is
    // cleared when the view is clean.
    _act_save->setEnabled(_dirty);
    _act_discard->setEnabled(_dirty);
    _change_label->setText(_dirty ? QStringLiteral("Ungespeicherte Änderungen") : QString());
}

std::vector<ColumnInfo> DesignView::_collect_columns(std::vector<std::optional<QString>>& sources) const
{
    // Builds one record per grid row in grid order and pushes each row's source name into sources
    // at the same index, so sources[i] belongs to columns[i]. The first invalid row throws
    // ValueError and stops the loop.
    std::vector<ColumnInfo> columns;
    QStringList seen;
    int key_position = 0;
    for (int row = 0; row < _grid->rowCount(); ++row) {
        std::optional<QString> source;
        ColumnInfo c = _row_column(row, &source);
        // A blank name stops the save with the 1-based row number, so the third row gives "Zeile
        // 3".
        if (c.name.isEmpty())
            throw ValueError(QStringLiteral("Zeile %1: Feldname fehlt.").arg(row + 1));
        // A name kept as the table stores it passes: SQLite took it, and a table made in
        // SQL with a blank or a sign in a name would otherwise never save again.
        if (!(source && *source == c.name) && !validate_identifier(c.name))
            throw ValueError(QStringLiteral("Ungültiger Feldname: ") + c.name +
                             QStringLiteral("\nErlaubt sind Buchstaben, Ziffern und Unterstriche."));
        if (seen.contains(c.name))
            throw ValueError(QStringLiteral("Feldname doppelt vorhanden: ") + c.name);
        seen << c.name;
        // Key columns are numbered by grid order and forced NOT NULL. Rows a (PK), b, c (PK) give
        // a=1, c=2 and b=0, and key_position ends at 2.
        if (c.is_primary_key()) {
            c.primary_key = ++key_position;
            c.not_null = true;
        } else {
            c.primary_key = 0;
        }
        // cid becomes the row index, so the saved column order is the grid's order.
        c.cid = row;
        columns.push_back(c);
        sources.push_back(source);
    }
    if (columns.empty())
        throw ValueError(QStringLiteral("Eine Tabelle braucht mindestens ein Feld."));
    // Generated columns stay as they are; a field may not take the name of one.
    for (const QString& generated : generated_columns(_db, _table_name)) {
        for (const ColumnInfo& c : columns)
            if (ascii_lower(c.name) == ascii_lower(generated))
                throw ValueError(QStringLiteral("Feldname doppelt vorhanden: ") + c.name +
                                 QStringLiteral("\nSo heißt schon eine berechnete Spalte der Tabelle "
                                                "(GENERATED ALWAYS AS …), die hier nicht aufgeführt ist."));
    }
    // key_position zero means no field is marked PK. _schema is present only after a successful
    // load.
    if (key_position == 0 && _schema && _schema->is_without_rowid())
        throw ValueError(QStringLiteral("Die Tabelle „%1“ ist ohne Zeilennummer angelegt (WITHOUT ROWID) und braucht "
                                        "deshalb einen Primärschlüssel: Markiere mindestens ein Feld als PK.")
                             .arg(_table_name));
    return columns;
}

std::vector<std::pair<QString, QString>> DesignView::_rename_map(const std::vector<ColumnInfo>& columns,
                                                                 const std::vector<std::optional<QString>>& sources) const
{
    // Each pair is (new name, stored name). Example: the row loaded as "preis" and now named
    // "kosten" gives ("kosten", "preis"), while a new row or an unchanged name gives nothing.
    std::vector<std::pair<QString, QString>> renames;
    // Without a loaded schema there is no stored name to rename from.
    if (!_schema) return renames;
    const QStringList stored = _schema->column_names();
    for (size_t i = 0; i < columns.size(); ++i) {
        const std::optional<QString>& source = sources[i];
        // The source must still be a stored column name, and a blank new name never counts as a
        // rename.
        if (source && stored.contains(*source) && !columns[i].name.isEmpty() && columns[i].name != *source)
            renames.emplace_back(columns[i].name, *source);
    }
    return renames;
}

bool DesignView::save()
{
    // A read-only view never saves and reports false.
    if (_read_only) return false;
    // The grid was read before another change of the table (SQL editor, schema diagram):
    // saving it would drop what that change added.
    if (_schema && stored_create_sql(_db, _table_name) == QString()) {
        // Only a text that was read and came back empty counts as the table being gone. nullopt
        // from a failed read does not compare equal to QString(), so the save goes on.
        show_db_error(this, SAVE_FAILED,
                      QStringLiteral("Die Tabelle „%1“ gibt es nicht mehr.").arg(_table_name),
                      QStringLiteral("Sie wurde umbenannt oder gelöscht, seit dieser Entwurf geladen wurde, zum "
                                     "Beispiel im SQL-Editor. Der Entwurf kann deshalb nicht gespeichert werden."));
        return false;
    }
    // A changed stored CREATE text also refuses the save; an empty or unreadable text passes this
    // check.
    if (_schema && _schema_changed_elsewhere()) {
        show_db_error(this, SAVE_FAILED,
                      QStringLiteral("Die Tabelle „%1“ wurde inzwischen an anderer Stelle geändert.").arg(_table_name),
                      QStringLiteral("Die Tabelle wurde geändert, seit dieser Entwurf geladen wurde, zum Beispiel im "
                                     "SQL-Editor oder im Schema-Diagramm. Damit dabei nichts verloren geht, wird der "
                                     "Entwurf nicht gespeichert.\n\nMit „Verwerfen“ lädst du den aktuellen Stand der "
                                     "Tabelle; danach kannst du deine Änderungen erneut eintragen."));
        return false;
    }
    std::vector<std::optional<QString>> sources;
    std::vector<ColumnInfo> columns;
    try {
        // sources starts empty and is filled in step with the columns.
        columns = _collect_columns(sources);
    } catch (const ValueError& e) {
        // The grid and the key list keep every edit.
        show_db_error(this, SAVE_FAILED, e.message(), QString());
        return false;
    }
    const std::vector<std::pair<QString, QString>> renames = _rename_map(columns, sources);

    // Only numeric or labelled columns get an entry. Example: a TEXT column kunde_id with label
    // columns and a key from KUNDE_ID gets only fk_label_cols, and a TEXT column without a key
    // gets no entry.
    ColumnDisplayFormats formats;
    for (const ColumnInfo& c : columns) {
        const bool numeric = is_numeric_type(c.type);
        // Label columns count only while some key in _fk_list starts at this column, matched
        // ignoring ASCII case, so deleting the key drops them at save.
        const bool labelled = !c.fk_label_cols.isEmpty() &&
                              std::any_of(_fk_list.begin(), _fk_list.end(),
                                          [&](const ForeignKeyInfo& fk) { return ascii_equals_ci(fk.from_col, c.name); });
        if (!numeric && !labelled) continue;
        ColumnDisplayFormat format;
        if (numeric) {
            format.display_round = c.display_round;
            format.display_symbol = c.display_symbol;
        }
        if (labelled) format.fk_label_cols = c.fk_label_cols;
        formats.emplace_back(c.name, format);
    }

    try {
        // The display formats are written inside the rebuild's transaction: both stand or
        // neither does, so a failure never leaves the view on a schema that is gone. A big
        // table takes seconds, a lock of another program is waited for: the window repaints
        // meanwhile, and Escape stops it.
        const WatchedWrite watched(_db, this, QStringLiteral("Tabelle „%1“ wird gespeichert").arg(_table_name));
        // Columns, the in-memory key list, the renames and the display formats are handed over in
        // this single call; nothing in the table has been changed before it.
        SchemaReader(_db).rebuild_table(_table_name, columns, _fk_list, std::nullopt, renames, &formats, watched.pulse());
    } catch (const std::exception& e) {
        // The rebuild's own words (the trigger, view or key by name) lead the detail, the
        // explanation teaches the rule; the learner wrote no SQL to check.
        ErrorExplanation explanation =
            explain_db_error(e, _table_name, std::nullopt, std::nullopt, StatementKind::Structure);
        // No explanation fits the rebuild's own refusals: their first words name the obstacle.
        if (!explanation.known && dynamic_cast<const SchemaChangeRefused*>(&e)) {
            if (const QString headline = refusal_headline(error_text(e)); !headline.isEmpty())
                explanation.short_text = headline;
        }
        // After a failed rebuild, the key list is read again from the database and redrawn, while
        // the grid keeps its edits and the dirty flag stays as it was. If that read fails, the
        // list stays as edited.
        _reload_fk_list();
        show_db_error(this, SAVE_FAILED, explanation.short_text, explanation.detail);
        return false;
    }
    // Reloading after success refreshes _schema, so the next save compares against the new CREATE
    // text, and it clears the dirty flag.
    _load_table();
    emit schema_changed(_table_name);
    emit status_message(QStringLiteral("Tabelle \"") + _table_name + QStringLiteral("\" gespeichert."));
    return true;
}

bool DesignView::_schema_changed_elsewhere() const
{
    const std::optional<QString> now = stored_create_sql(_db, _table_name);
    // False when nothing was loaded, when the text cannot be read, or when it is empty. Only a
    // readable, non-empty text that differs from the loaded create_sql counts as a change.
    return _schema && now && !now->isEmpty() && *now != _schema->create_sql;
}

void DesignView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Without edits of its own the view shows the table as it is now.
    if (!_dirty && !_read_only && _schema_changed_elsewhere()) _load_table();
}

void DesignView::_on_save()
{
    // The result is dropped here because save shows its own error dialogs.
    save();
}

void DesignView::_on_discard()
{
    // There is nothing to discard while clean, so there is no reload and no status message.
    if (!_dirty) return;
    _load_table();
    emit status_message(QStringLiteral("Änderungen verworfen."));
}

// ---------------------------------------------------------------------------
// The foreign-key list

QStringList DesignView::_local_columns() const
{
    QStringList names;
    for (int row = 0; row < _grid->rowCount(); ++row) {
        // Column 1 holds the field name. Rows whose trimmed name is blank are left out, so an
        // empty result means no named field yet.
        const QString name = _grid->item(row, 1)->text().trimmed();
        if (!name.isEmpty()) names << name;
    }
    return names;
}

int DesignView::_row_named(const QString& name) const
{
    for (int row = 0; row < _grid->rowCount(); ++row) {
        // Matches exactly after trimming and the first matching row wins; -1 when no row carries
        // the name.
        if (_grid->item(row, 1)->text().trimmed() == name) return row;
    }
    return -1;
}

void DesignView::_refresh_fk_table()
{
    // The table is redrawn from scratch, so table row i is _fk_list[i], which _edit_fk and
    // _delete_fk rely on.
    _fk_table->setRowCount(0);
    for (const ForeignKeyInfo& fk : _fk_list) {
        const int row = _fk_table->rowCount();
        _fk_table->insertRow(row);
        // A key without a target column shows an empty cell; the cell order matches the headers
        // set in _build_fk_panel.
        const QStringList cells = {fk.from_col, fk.table, fk.to_col.value_or(QString()), fk.on_delete, fk.on_update};
        for (int col = 0; col < cells.size(); ++col) _fk_table->setItem(row, col, new QTableWidgetItem(cells[col]));
    }
    _fk_table->resizeColumnsToContents();
}

void DesignView::_reload_fk_list()
{
    try {
        // Only the keys are taken over; _schema and the grid are left as they are.
        _fk_list = SchemaReader(_db).read_table(_table_name).foreign_keys;
    } catch (const std::exception& e) {
        log_design.debug(QStringLiteral("Keys of %1 not read again: %2").arg(_table_name, error_text(e)));
        return;
    }
    _refresh_fk_table();
}

std::optional<ForeignKeyInfo> DesignView::_run_fk_dialog(const std::optional<ForeignKeyInfo>& fk)
{
    // For an existing key, the dialog starts with the display columns stored on the row the key
    // starts at. There are none when no row carries that name any more.
    QString labels;
    if (fk) {
        const int row = _row_named(fk->from_col);
        if (row >= 0) labels = _row_column(row).fk_label_cols;
    }
    design_detail::FkEditDialog dialog(_db, _local_columns(), fk, labels, _table_name, this);
    // Cancel returns nullopt and leaves the grid and the key list untouched.
    if (dialog_seam::exec(&dialog) != QDialog::Accepted) return std::nullopt;
    const ForeignKeyInfo result = dialog.get_fk();
    // The display columns go to the row named in the dialog's result. That row may differ from the
    // key's old local column when the user changed it.
    const int row = _row_named(result.from_col);
    if (row >= 0) {
        QTableWidgetItem* item = _grid->item(row, 1);
        QVariantMap extras = item->data(Qt::UserRole).toMap();
        extras[QStringLiteral("fk_label_cols")] = dialog.get_fk_label_cols();
        // With _loading_props raised, any _set_dirty call set off by the cellChanged that setData
        // emits returns early. The callers mark the view dirty themselves after adding or editing
        // the key.
        const bool previous = _loading_props;
        _loading_props = true;
        item->setData(Qt::UserRole, extras);
        _loading_props = previous;
    }
    return result;
}

void DesignView::_add_fk()
{
    if (_read_only) return;
    // A key needs a local column, and _local_columns counts only rows that have a name.
    if (_local_columns().isEmpty()) {
        dialog_seam::warning(this, QStringLiteral("Keine Felder"), QStringLiteral("Bitte zuerst ein Feld anlegen."));
        return;
    }
    const std::optional<ForeignKeyInfo> fk = _run_fk_dialog(std::nullopt);
    if (!fk) return;
    _fk_list.push_back(*fk);
    _refresh_fk_table();
    _set_dirty(true);
}

void DesignView::_edit_fk()
{
    const QModelIndexList selected = _fk_table->selectionModel()->selectedRows();
    if (_read_only || selected.isEmpty()) return;
    const int index = selected.first().row();
    // The table rows mirror _fk_list by index, so the first selected row picks the list entry; an
    // index out of range is ignored.
    if (index < 0 || index >= static_cast<int>(_fk_list.size())) return;
    const std::optional<ForeignKeyInfo> fk = _run_fk_dialog(_fk_list[static_cast<size_t>(index)]);
    if (!fk) return;
    _fk_list[static_cast<size_t>(index)] = *fk;
    _refresh_fk_table();
    // Redrawing empties the table and with it the selection, so the edited key's row is selected
    // again.
    _fk_table->selectRow(index);
    _set_dirty(true);
}

void DesignView::_delete_fk()
{
    const QModelIndexList selected = _fk_table->selectionModel()->selectedRows();
    if (_read_only || selected.isEmpty()) return;
    const int index = selected.first().row();
    if (index < 0 || index >= static_cast<int>(_fk_list.size())) return;
    // The key's display columns stay in the row's extras; save leaves them out once no key starts
    // at that column.
    _fk_list.erase(_fk_list.begin() + index);
    _refresh_fk_table();
    _set_dirty(true);
}

void DesignView::_show_fk_help()
{
    // Shows a fixed explanation only and changes no state.
    dialog_seam::information(
        this, QStringLiteral("Fremdschlüssel verstehen"),
        QStringLiteral("Ein Fremdschlüssel verbindet zwei Tabellen und schützt die Daten.\n\n"
                       "Beispiel: In Bestellungen steht kunde_id. Diese Spalte verweist auf kunden.id. Dadurch kann "
                       "keine Bestellung auf einen Kunden zeigen, den es gar nicht gibt.\n\n"
                       "Kardinalität:\n"
                       "1:n  normale Fremdschlüsselspalte, z. B. ein Kunde mit vielen Bestellungen\n"
                       "1:1  Fremdschlüsselspalte zusätzlich UNIQUE, z. B. Person und Ausweis\n\n"
                       "Wichtig: Für die normale 1:n-Beziehung darf die Fremdschlüsselspalte mehrfach vorkommen. "
                       "UNIQUE gehört dann nur auf die referenzierte Primärschlüssel-Spalte der 1-Seite.\n\n"
                       "Die Fremdschlüssel-Prüfung ist in Kalvento automatisch aktiv; Lernende müssen keine technische "
                       "Einstellung dafür kennen."));
}
