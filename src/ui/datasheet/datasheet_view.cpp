/*
 * Edits one database table as a paged grid. The constructor stacks a toolbar, a search bar, a
 * QTableView and a pager in that order, then creates a `TableModel` that reads, sorts, filters,
 * counts and writes the rows. Each command (add, delete, undo, search, paging, sorting, export) is
 * forwarded to the model, after which the labels and buttons are refreshed from the model's state.
 * The model may hold one unsaved new row at its end: the key filter, the editor-closing hook and
 * the current-row handler store it when the user leaves it, and Escape discards it. Foreign-key
 * columns get pick-list delegates, and column widths survive resets that keep the same columns.
 */
#include "ui/datasheet/datasheet_view.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QMetaProperty>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "database/connection.h"
#include "database/error_explainer.h"
#include "database/errors.h"
#include "models/table_model.h"
#include "common/number_display.h"
#include "common/path_history.h"
#include "common/text_cut.h"
#include "styles/theme_manager.h"
#include "ui/common/dialog_seam.h"
#include "ui/common/db_error_dialog.h"
#include "ui/common/export_manager.h"
#include "ui/common/busy_cursor.h"
#include "ui/datasheet/fk_delegate.h"

namespace {

// Shared by the label, the column box, the line edit and the button, so all four explain the
// search the same way.
const QString SEARCH_HELP = QStringLiteral(
    "Filtert die aktuell angezeigte Tabelle in der gewählten Spalte.\n"
    "\n"
    "So funktioniert die Suche:\n"
    "• Es wird nach enthaltenem Text gesucht, nicht nur nach exakten Treffern.\n"
    "• Zahlen und Datumswerte werden für die Suche wie Text behandelt.\n"
    "• Beispiel Text: kopf findet Kopfhörer.\n"
    "• Beispiel Datum: 2023-01 findet alle Datumswerte im Januar 2023.\n"
    "• Beispiel Zahl: 25 findet 25, 250.0 und 125.\n"
    "\n"
    "Leeres Suchfeld: Filter entfernen.");

// Starts every committed-view tooltip; `AFTER_TRANSACTION` ends each one.
const QString PENDING_TRANSACTION = QStringLiteral(
    "Auf der Datenbankverbindung ist eine Transaktion offen (zum Beispiel nach BEGIN im SQL-Editor).\n");
const QString AFTER_TRANSACTION = QStringLiteral("\nNach COMMIT oder ROLLBACK: Aktualisieren (F5).");

QFrame* horizontal_line(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The foreign key starting at a column (the last one in the schema's list), or nullptr.
const ForeignKeyInfo* column_fk(const TableSchema& schema, const ColumnInfo& column)
{
    const ForeignKeyInfo* fk = nullptr;
    for (const ForeignKeyInfo& k : schema.foreign_keys)
        if (k.from_col == column.name) fk = &k;
    return fk;
}

// Per column of the model's schema: the foreign key its pick list is built from (empty
// for a plain column).
QStringList fk_links(const TableModel& model)
{
    // Gives the signature that `reload` compares to decide whether the pick lists must be rebuilt.
    // Each entry joins table, referenced column and label columns with a NUL character, so parts
    // that differ cannot run together into the same text.
    QStringList links;
    if (!model.schema()) return links;
    const TableSchema& schema = *model.schema();
    // Bounded by both the model's and the schema's column counts, so a mismatch between them never
    // indexes past the schema.
    for (int c = 0; c < model.columnCount() && c < static_cast<int>(schema.columns.size()); ++c) {
        const ColumnInfo& info = schema.columns[static_cast<size_t>(c)];
        const ForeignKeyInfo* fk = column_fk(schema, info);
        links << (fk ? QStringList{fk->table, fk->to_col.value_or(QString()), info.fk_label_cols}.join(QChar(0))
                     : QString());
    }
    return links;
}

}  // namespace

DatasheetView::DatasheetView(DatabaseManager& db, const QString& table, PathHistory* paths, bool read_only,
                             QWidget* parent)
    : QWidget(parent), _db(db), _table_name(table), _readonly(read_only), _path_history(paths)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Each builder appends to the layout, so this order is the top-to-bottom order on screen.
    // `_build_model` comes last because it needs `_view` and `_filter_col_combo` from the builders
    // before it.
    _build_toolbar();
    _build_search_bar();
    _build_grid();
    _build_pager();
    _build_model();
    _bind_keys();
}

DatasheetView::~DatasheetView()
{
    // The base class closes the window, which ends an open cell edit: that end must not
    // reach this view once its own part is gone.
    if (QAbstractItemDelegate* cells = _view ? _view->itemDelegate() : nullptr) disconnect(cells, nullptr, this, nullptr);
}

// --- building ------------------------------------------------------------------

void DatasheetView::_build_toolbar()
{
    _toolbar = new QToolBar(this);
    _toolbar->setMovable(false);

    _btn_add = _toolbar->addAction(QStringLiteral("➕  Neue Zeile"));
    _btn_add->setToolTip(QStringLiteral("Fügt eine neue, leere Zeile am Ende ein (Alt+N)"));
    connect(_btn_add, &QAction::triggered, this, &DatasheetView::add_row);

    _btn_del = _toolbar->addAction(QStringLiteral("🗑  Löschen"));
    _btn_del->setToolTip(QStringLiteral("Markierte Zeile(n) löschen (Entf)"));
    connect(_btn_del, &QAction::triggered, this, &DatasheetView::delete_selected);

    _btn_undo = _toolbar->addAction(QStringLiteral("↩  Rückgängig"));
    _btn_undo->setToolTip(QStringLiteral("Letzte Zelländerung rückgängig machen (Strg+Z)"));
    _btn_undo->setEnabled(false);
    connect(_btn_undo, &QAction::triggered, this, &DatasheetView::undo);

    _edit_separator = _toolbar->addSeparator();
    _btn_refresh = _toolbar->addAction(QStringLiteral("🔄  Aktualisieren"));
    _btn_refresh->setToolTip(QStringLiteral("Daten aus der Datenbank neu laden (F5)"));
    connect(_btn_refresh, &QAction::triggered, this, &DatasheetView::reload);

    _toolbar->addSeparator();
    _btn_csv = _toolbar->addAction(QStringLiteral("📄  CSV"));
    _btn_csv->setToolTip(
        QStringLiteral("Alle sichtbaren Daten als CSV exportieren\n"
                       "(UTF-8 mit BOM, Semikolon-Trenner – kompatibel mit deutschem Excel)"));
    connect(_btn_csv, &QAction::triggered, this, &DatasheetView::export_csv_file);

    _btn_xlsx = _toolbar->addAction(QStringLiteral("📊  Excel"));
    _btn_xlsx->setToolTip(QStringLiteral("Alle sichtbaren Daten als Excel-Datei exportieren"));
    connect(_btn_xlsx, &QAction::triggered, this, &DatasheetView::export_xlsx_file);

    _toolbar->addSeparator();
    _count_label = new QLabel(QStringLiteral("  – Datensätze"), _toolbar);
    _count_label->setProperty("subheading", QStringLiteral("true"));
    _toolbar->addWidget(_count_label);

    // Only hidden here; the matching shortcuts are never bound in `_bind_keys`, and the commands
    // themselves return early when read-only.
    if (_readonly) {
        _btn_add->setVisible(false);
        _btn_del->setVisible(false);
        _btn_undo->setVisible(false);
        _edit_separator->setVisible(false);
    }
    layout()->addWidget(_toolbar);
}

void DatasheetView::_build_search_bar()
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);

    auto* label = new QLabel(QStringLiteral("Suche:"), bar);
    label->setToolTip(SEARCH_HELP);
    row->addWidget(label);

    _filter_col_combo = new QComboBox(bar);
    _filter_col_combo->setFixedWidth(140);
    _filter_col_combo->setToolTip(QStringLiteral("Spalte auswählen, in der gesucht werden soll.\n\n") + SEARCH_HELP);
    row->addWidget(_filter_col_combo);

    _filter_edit = new QLineEdit(bar);
    _filter_edit->setClearButtonEnabled(true);
    _filter_edit->setPlaceholderText(QStringLiteral("Suchbegriff eingeben…"));
    _filter_edit->setToolTip(SEARCH_HELP);
    connect(_filter_edit, &QLineEdit::returnPressed, this, &DatasheetView::apply_search);
    // Emptying the field, for example with its clear button, drops the filter at once; any other
    // text waits for Return or the button.
    connect(_filter_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty()) apply_search();
    });
    row->addWidget(_filter_edit);

    _btn_search = new QPushButton(QStringLiteral("🔍"), bar);
    _btn_search->setFixedWidth(36);
    _btn_search->setToolTip(QStringLiteral("Filter anwenden\n\n") + SEARCH_HELP);
    connect(_btn_search, &QPushButton::clicked, this, &DatasheetView::apply_search);
    row->addWidget(_btn_search);
    row->addStretch();

    _committed_notice = new QLabel(bar);
    _committed_notice->setVisible(false);
    row->addWidget(_committed_notice);

    layout()->addWidget(bar);
    layout()->addWidget(horizontal_line(this));
}

void DatasheetView::_build_grid()
{
    _view = new QTableView(this);
    _view->setAlternatingRowColors(true);
    _view->setSelectionBehavior(QAbstractItemView::SelectRows);
    _view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    _view->setShowGrid(true);
    auto* cells = new CellDelegate(_view);
    // Watched before `setItemDelegate`, so this view's closeEditor handler is connected ahead of
    // the handler the grid adds.
    _watch_delegate(cells);
    _view->setItemDelegate(cells);
    _view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    _view->setToolTip(QStringLiteral("Daten direkt bearbeiten: Doppelklick oder Tippen.\n"
                                     "Änderungen werden beim Verlassen der Zelle sofort gespeichert.\n"
                                     "Neue Zeile: Letzte leere Zeile ausfüllen oder + drücken.\n"
                                     "Löschen: Zeile auswählen, dann Entf oder Löschen-Button."));
    QHeaderView* header = _view->horizontalHeader();
    // Sorting is driven by section clicks; setSortingEnabled would sort at once.
    header->setSortIndicatorShown(true);
    // Section -1 shows no arrow until a column is clicked.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setSectionsClickable(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(60);
    header->setStretchLastSection(false);
    connect(header, &QHeaderView::sectionClicked, this, &DatasheetView::_on_header_clicked);
    // Lets `eventFilter` see the grid's key presses for Escape and for leaving the new row.
    _view->installEventFilter(this);
    // Needs `_view`, so it cannot run before the grid exists.
    refresh_theme();
    // Stretch factor 1 gives the grid all the height the bars do not use.
    static_cast<QVBoxLayout*>(layout())->addWidget(_view, 1);
}

void DatasheetView::_build_pager()
{
    layout()->addWidget(horizontal_line(this));
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);

    _btn_prev = new QPushButton(QStringLiteral("◀  Vorherige"), bar);
    _btn_prev->setToolTip(QStringLiteral("Zur vorherigen Seite (Alt+Links)"));
    _btn_prev->setProperty("flat", QStringLiteral("true"));
    connect(_btn_prev, &QPushButton::clicked, this, &DatasheetView::prev_page);
    row->addWidget(_btn_prev);
    row->addStretch();

    _page_label = new QLabel(QStringLiteral("Seite 1 von 1"), bar);
    _page_label->setAlignment(Qt::AlignCenter);
    _page_label->setProperty("subheading", QStringLiteral("true"));
    row->addWidget(_page_label);
    row->addStretch();

    _btn_next = new QPushButton(QStringLiteral("Nächste  ▶"), bar);
    _btn_next->setToolTip(QStringLiteral("Zur nächsten Seite (Alt+Rechts)"));
    _btn_next->setProperty("flat", QStringLiteral("true"));
    connect(_btn_next, &QPushButton::clicked, this, &DatasheetView::next_page);
    row->addWidget(_btn_next);

    layout()->addWidget(bar);
}

void DatasheetView::_build_model()
{
    try {
        // If the model cannot be built, the catch shows the error and `_model` is never set; every
        // command and update then returns early on its null check.
        _model = new TableModel(_db, _table_name, PAGE_SIZE_DEFAULT, _readonly, this);
        // Handlers first: errors of the first read reach the error display.
        connect(_model, &TableModel::error_occurred, this, &DatasheetView::_show_error);
        connect(_model, &TableModel::row_count_changed, this,
                &DatasheetView::_update_count_label);
        connect(_model, &TableModel::data_modified, this, [this] {
            _update_undo_button();
            emit data_modified();
        });
        connect(_model, &TableModel::pending_row_incomplete, this, &DatasheetView::_on_pending_row_incomplete);
        connect(_model, &TableModel::loading_changed, this, &DatasheetView::_on_loading_changed);
        // A write may wait for another program's lock: it runs under the watch, and Escape
        // ends the wait.
        _model->set_write_observer([this](bool writing) {
            // One watch exists per write; resetting it ends the watch as soon as the model reports
            // that the write is over.
            if (writing) _write_watch = std::make_unique<WatchedWrite>(_db, this, QStringLiteral("Änderung wird gespeichert"));
            else _write_watch.reset();
        });
        // Must precede the `selectionModel` connection below, because the grid's selection model
        // is replaced when a model is set.
        _view->setModel(_model);
        // Rows arriving while a new row's cell is being typed into: the typed text goes into
        // the new row first, which survives the exchange of the rows.
        connect(_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
            // Commits only when the cursor is in the new row (the last row), so that row's typed
            // text reaches the model before the reset.
            if (_model->has_pending_row() && _view->currentIndex().row() == _model->rowCount() - 1)
                _commit_open_editor();
            // Widths are kept only for the columns already sized; a different column list is sized
            // afresh by `_size_columns` after it loads.
            if (_model->get_columns() == _sized_columns) {
                _column_widths.resize(static_cast<size_t>(_model->columnCount()));
                for (int c = 0; c < _model->columnCount(); ++c)
                    _column_widths[static_cast<size_t>(c)] = _view->columnWidth(c);
            }
        });
        // Paging and sorting exchange the rows, not the columns: their widths stay.
        connect(_model, &QAbstractItemModel::modelReset, this, [this] {
            if (_model->get_columns() != _sized_columns) return;
            for (size_t c = 0; c < _column_widths.size() && c < static_cast<size_t>(_model->columnCount()); ++c)
                _view->setColumnWidth(static_cast<int>(c), _column_widths[c]);
        });
        connect(_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                &DatasheetView::_on_current_row_changed);
        _model->reload();
        _fill_search_columns();
        _update_pager();
        _update_count_label(_model->total_rows());
        _apply_fk_delegates();
        _update_undo_button();
        // Brings the cursor, pager, count label and column widths in line with whatever loading
        // state the first reload has reached.
        _on_loading_changed(_model->is_loading());
    } catch (const std::exception& e) {
        _show_error(error_text(e));
    }
}

void DatasheetView::_bind_keys()
{
    auto bind = [this](const QKeySequence& key, QWidget* owner, Qt::ShortcutContext context, auto slot) {
        // Each shortcut is owned by its widget. Window context fires anywhere in the window;
        // widget context fires only while the grid has focus.
        auto* sc = new QShortcut(key, owner);
        sc->setContext(context);
        connect(sc, &QShortcut::activated, this, slot);
    };
    if (!_readonly) {
        bind(QKeySequence(Qt::ALT | Qt::Key_N), this, Qt::WindowShortcut, &DatasheetView::add_row);
        bind(QKeySequence(Qt::CTRL | Qt::Key_Z), this, Qt::WindowShortcut, &DatasheetView::undo);
        // Bound to the grid alone, so Delete typed in the search field still edits text there.
        bind(QKeySequence(Qt::Key_Delete), _view, Qt::WidgetShortcut, &DatasheetView::delete_selected);
    }
    // F5 belongs to the main window, which calls handle_f5 on the current tab.
    bind(QKeySequence(Qt::ALT | Qt::Key_Left), this, Qt::WindowShortcut, &DatasheetView::prev_page);
    bind(QKeySequence(Qt::ALT | Qt::Key_Right), this, Qt::WindowShortcut, &DatasheetView::next_page);
}

void DatasheetView::_fill_search_columns()
{
    // The search column stays: the one the model filters by while a search is on, else the
    // one chosen before while the table still has it.
    const QString chosen = _filter_col_combo->currentText();
    // Blocks the combo's signals while it is cleared and refilled.
    const QSignalBlocker block(_filter_col_combo);
    _filter_col_combo->clear();
    if (_model) _filter_col_combo->addItems(_model->get_columns());
    const int count = _filter_col_combo->count();
    if (count == 0) return;
    // When the old column is gone, `findText` gives -1 and max makes it 0, the first column. A
    // running filter's column overrides this: with columns "id" and "name", chosen "name" and
    // filter column 0, "id" is selected.
    int index = std::max(0, _filter_col_combo->findText(chosen, Qt::MatchExactly | Qt::MatchCaseSensitive));
    if (_model && _model->filter_column() && *_model->filter_column() >= 0 && *_model->filter_column() < count)
        index = *_model->filter_column();
    _filter_col_combo->setCurrentIndex(index);
}

void DatasheetView::_apply_fk_delegates()
{
    // Clears exactly the columns set last time, so a column that lost its key falls back to the
    // grid's `CellDelegate`.
    for (int c = 0; c < _delegate_columns; ++c) _view->setItemDelegateForColumn(c, nullptr);
    for (QStyledItemDelegate* d : _fk_delegates) d->deleteLater();
    _fk_delegates.clear();
    _delegate_columns = 0;
    if (!_model || !_model->schema()) return;
    const TableSchema& schema = *_model->schema();
    const int columns = _model->columnCount();
    // Remembered so the next call resets exactly these columns, even if the column count changes.
    _delegate_columns = columns;
    for (int c = 0; c < columns && c < static_cast<int>(schema.columns.size()); ++c) {
        const ColumnInfo& info = schema.columns[static_cast<size_t>(c)];
        const ForeignKeyInfo* fk = column_fk(schema, info);
        if (!fk) continue;
        // An empty referenced column stands for the referenced table's primary key.
        auto* delegate = new FkComboDelegate(_db, fk->table, fk->to_col.value_or(QString()), info.fk_label_cols, _view);
        _watch_delegate(delegate);
        _fk_delegates.push_back(delegate);
        _view->setItemDelegateForColumn(c, delegate);
    }
}

// --- theme ---------------------------------------------------------------------

void DatasheetView::refresh_theme()
{
    const bool contrast = ThemeManager::instance().current() == QLatin1String("kontrast");
    // The "kontrast" theme gets taller rows and headers (38 and 40 pixels instead of 28 and 30).
    _view->verticalHeader()->setDefaultSectionSize(contrast ? 38 : 28);
    _view->horizontalHeader()->setMinimumHeight(contrast ? 40 : 30);
    // Row numbers of seven digits fit without the column jumping wider while paging.
    const QFontMetrics metrics(_view->verticalHeader()->font());
    // The 16 pixels are room beyond the width of seven digits for the header's margins.
    _view->verticalHeader()->setMinimumWidth(metrics.horizontalAdvance(QStringLiteral("0000000")) + 16);
}

// --- pager and labels ------------------------------------------------------------

void DatasheetView::_update_pager()
{
    if (!_model) return;
    // The model's pages are zero-based and the label is one-based: page 0 of 3 shows "Seite 1 von
    // 3", with Previous off and Next on.
    const int shown = _model->current_page() + 1;
    const int pages = _model->page_count();
    // While the count is read the number of pages is not known yet; while rows are on
    // their way the label says so.
    QString text = QStringLiteral("Seite %1 von %2")
                       .arg(display_count(shown), _model->count_known() ? display_count(pages) : QStringLiteral("…"));
    if (_model->is_loading()) text += QStringLiteral("  ⏳");
    _page_label->setText(text);
    _page_label->setToolTip(_model->is_loading() ? QStringLiteral("Die Zeilen werden gelesen …") : QString());
    _btn_prev->setEnabled(shown > 1);
    _btn_next->setEnabled(shown < pages);
    // The header keeps the indicator only while the model still sorts.
    QHeaderView* header = _view->horizontalHeader();
    // Once the model no longer sorts (after a reload, say), the section is forgotten, so the next
    // click on it starts ascending.
    if (!_model->sort_column()) _sort_section = -1;
    header->setSortIndicator(_sort_section, _sort_descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    _update_committed_notice();
}

void DatasheetView::_update_committed_notice()
{
    // Without a model this counts as None, which hides the notice.
    switch (_model ? _model->committed_view() : TableModel::CommittedView::None) {
    case TableModel::CommittedView::None:
        _committed_notice->setVisible(false);
        _committed_notice->clear();
        _committed_notice->setToolTip(QString());
        return;
    case TableModel::CommittedView::Order:
        _committed_notice->setText(
            QStringLiteral("⚠  Offene Transaktion: Reihenfolge, Suche und Anzahl nach dem gespeicherten Stand"));
        _committed_notice->setToolTip(
            PENDING_TRANSACTION +
            QStringLiteral("Sortiert, gesucht und gezählt wird im zuletzt gespeicherten Stand, damit das Fenster "
                           "nicht wartet;\ndie angezeigten Zeilen zeigen ihre Werte mit den offenen Änderungen.") +
            AFTER_TRANSACTION);
        break;
    case TableModel::CommittedView::Rows:
        _committed_notice->setText(QStringLiteral("⚠  Offene Transaktion: angezeigt wird der gespeicherte Stand"));
        _committed_notice->setToolTip(
            PENDING_TRANSACTION +
            QStringLiteral("Angezeigt wird der zuletzt gespeicherte Stand ohne ihre Änderungen, damit das Fenster "
                           "nicht wartet.") +
            AFTER_TRANSACTION);
        break;
    }
    // Reached only from the Order and Rows cases; None has already returned.
    _committed_notice->setVisible(true);
}

void DatasheetView::_on_loading_changed(bool)
{
    if (!_model) return;
    _update_pager();
    // While the count is unknown, `_update_count_label` shows the dash whatever number it is
    // given.
    if (!_model->count_known()) _update_count_label(0);
    if (_model->page_loading()) _view->viewport()->setCursor(Qt::BusyCursor);
    else _view->viewport()->unsetCursor();
    // Waits for a page to finish loading so that `resizeColumnsToContents` measures real rows.
    if (!_model->page_loading()) _size_columns();
}

void DatasheetView::_size_columns()
{
    const QStringList columns = _model->get_columns();
    // Sizes once per column list, so paging or reloading the same columns keeps the widths the
    // user set.
    if (columns == _sized_columns || columns.isEmpty()) return;
    _sized_columns = columns;
    constexpr int MAX_WIDTH = 300;
    _view->resizeColumnsToContents();
    // Caps each width: a column measured at 450 pixels becomes 300, while one at 120 stays 120.
    for (int c = 0; c < columns.size(); ++c) _view->setColumnWidth(c, std::min(_view->columnWidth(c), MAX_WIDTH));
}

void DatasheetView::_update_count_label(qint64 count)
{
    if (!_model || !_model->count_known()) {
        _count_label->setText(QStringLiteral("  – Datensätze"));
        return;
    }
    _count_label->setText(QStringLiteral("  ") + display_count(count) +
                          (count == 1 ? QStringLiteral(" Datensatz") : QStringLiteral(" Datensätze")));
}

void DatasheetView::_update_undo_button()
{
    _btn_undo->setEnabled(_model && !_readonly && _model->can_undo());
}

// --- commands ---------------------------------------------------------------------

void DatasheetView::refresh()
{
    if (!_model) return;
    _model->reload();
    // Unlike `reload`, this rebuilds the delegates and search columns every time, and it does not
    // ask about the new row; `handle_f5` asks first.
    _apply_fk_delegates();
    _fill_search_columns();
    _update_pager();
    _update_count_label(_model->total_rows());
    _update_undo_button();
}

QWidget* DatasheetView::_open_editor() const
{
    // The cell editor is a direct child of the viewport; the first visible child is taken as the
    // open editor.
    for (QWidget* w : _view->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!w->isHidden()) return w;
    return nullptr;
}

void DatasheetView::_commit_open_editor()
{
    if (QWidget* editor = _open_editor()) {
        // The two slots are protected, so they are invoked by name. The direct connection runs
        // them now, so the text is in the model before the caller goes on.
        QMetaObject::invokeMethod(_view, "commitData", Qt::DirectConnection, Q_ARG(QWidget*, editor));
        QMetaObject::invokeMethod(_view, "closeEditor", Qt::DirectConnection, Q_ARG(QWidget*, editor),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    }
}

bool DatasheetView::has_unsaved_changes() const
{
    // Only the pending new row counts as unsaved.
    if (!_model || !_model->has_pending_row()) return false;
    if (_model->has_pending_values()) return true;
    // Text typed into the new row's open cell editor counts as well.
    const QWidget* editor = _open_editor();
    if (!editor || _view->currentIndex().row() != _model->rowCount() - 1) return false;
    // An empty line edit means nothing typed yet; any other editor type is counted as a change.
    if (const auto* line = qobject_cast<const QLineEdit*>(editor)) return !line->text().isEmpty();
    return true;
}

bool DatasheetView::save_view()
{
    return _store_new_row();
}

bool DatasheetView::_store_new_row(bool commit_editor)
{
    if (!_model || !_model->has_pending_row()) return true;
    // `_on_editor_closing` passes false, because there the delegate has already handed the text to
    // the model.
    if (commit_editor && _view->currentIndex().row() == _model->rowCount() - 1) _commit_open_editor();
    if (_model->commit_pending_row()) return true;
    // After a failed insert, which removed the row, no cell is current.
    if (!_model->has_pending_row()) _view->setCurrentIndex(QModelIndex());
    return false;
}

bool DatasheetView::_confirm_reload()
{
    if (!has_unsaved_changes()) return true;
    // The values 0 to 2 are the positions of the buttons below. Cancel is both the default answer
    // and the Escape answer.
    enum { Save, Discard, Cancel };
    const QList<dialog_seam::ChoiceButton> buttons = {
        {QStringLiteral("Speichern"), QMessageBox::AcceptRole, 120},
        {QStringLiteral("Verwerfen"), QMessageBox::DestructiveRole, 110},
        {QStringLiteral("Abbrechen"), QMessageBox::RejectRole, 110},
    };
    const int answer = dialog_seam::choose(this, QMessageBox::Question, QStringLiteral("Ungespeicherte Zeile"),
                                           QStringLiteral("Die Tabelle enthält eine neue Zeile, die noch nicht "
                                                          "gespeichert ist."),
                                           buttons, Cancel, Cancel, 480);
    // Storing can fail, for example with required fields empty; false then cancels the reload so
    // the row is not lost.
    if (answer == Save) return _store_new_row();
    return answer == Discard;
}

bool DatasheetView::handle_f5()
{
    if (_confirm_reload()) refresh();
    // Returns true even when the user cancels: the key is counted as handled either way.
    return true;
}

void DatasheetView::reload()
{
    if (!_model || !_confirm_reload()) return;
    const QStringList columns_before = _model->get_columns();
    // Taken before the reload so that only a real change of columns or links rebuilds the
    // delegates and the search box.
    const QStringList links_before = fk_links(*_model);
    _model->reload();
    // Columns changed elsewhere (a statement of the SQL editor): the pick lists and the
    // search columns follow them, so that no pick list serves another column.
    if (fk_links(*_model) != links_before) _apply_fk_delegates();
    if (_model->get_columns() != columns_before) _fill_search_columns();
    _update_pager();
    _update_undo_button();
}

void DatasheetView::add_row()
{
    if (!_model || _readonly) return;
    // A new row that is already there is stored first, as leaving it would.
    if (_model->has_pending_row() && !_store_new_row()) return;
    _model->add_empty_row();
    // If the model added no row, there is no cell to edit.
    if (!_model->has_pending_row()) return;
    _view->scrollToBottom();
    const QModelIndex idx = _model->index(_model->rowCount() - 1, 0);
    _view->setCurrentIndex(idx);
    // Opens the editor in the first cell of the new last row.
    _view->edit(idx);
}

void DatasheetView::delete_selected()
{
    if (!_model || _readonly) return;
    std::vector<int> rows;
    for (const QModelIndex& idx : _view->selectionModel()->selectedRows()) rows.push_back(idx.row());
    if (rows.empty()) return;
    // Ascending row numbers are handed to the model.
    std::sort(rows.begin(), rows.end());
    const QString warning = QStringLiteral("\n\nDiese Aktion kann nicht rückgängig gemacht werden.");
    const bool several = rows.size() > 1;
    const QString title = several ? QStringLiteral("Datensätze löschen") : QStringLiteral("Datensatz löschen");
    // Three selected rows give "3 Datensätze wirklich löschen?" followed by the warning.
    const QString text = (several ? display_count(rows.size()) + QStringLiteral(" Datensätze wirklich löschen?")
                                  : QStringLiteral("Diesen Datensatz wirklich löschen?")) +
                         warning;
    if (!dialog_seam::ask_yes_no(this, title, text, dialog_seam::Answer::No, QMessageBox::Warning, 480)) return;
    // Set only while `delete_rows` runs, so an error shown meanwhile by `_show_error` is explained
    // as a delete; afterwards errors are of unknown kind again.
    _error_kind = StatementKind::Delete;
    _model->delete_rows(rows);
    _error_kind = StatementKind::Unknown;
    _update_pager();
    _update_undo_button();
}

void DatasheetView::undo()
{
    if (!_model || _readonly) return;
    const QString text = _model->undo_last();
    // `undo_last` returns a status text; when it is empty, no message is sent.
    if (!text.isEmpty()) emit status_message(text);
    _update_undo_button();
}

void DatasheetView::apply_search()
{
    if (!_model) return;
    const QString text = _filter_edit->text().trimmed();
    const int col = _filter_col_combo->currentIndex();
    // An empty term or no column clears the filter.
    if (text.isEmpty() || col < 0) _model->set_filter(std::nullopt, QString());
    else _model->set_filter(col, text);
    _update_pager();
}

void DatasheetView::next_page()
{
    if (!_model) return;
    _model->next_page();
    _update_pager();
}

void DatasheetView::prev_page()
{
    if (!_model) return;
    _model->prev_page();
    _update_pager();
}

void DatasheetView::_on_header_clicked(int section)
{
    if (!_model || section < 0) return;
    // A second click on the same column flips the order; a new column starts ascending. Clicking
    // 2, 2, 3 gives ascending, descending, ascending.
    if (section == _sort_section) {
        _sort_descending = !_sort_descending;
    } else {
        _sort_section = section;
        _sort_descending = false;
    }
    _view->horizontalHeader()->setSortIndicator(_sort_section,
                                                _sort_descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    _model->sort(section, _sort_descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    _update_pager();
}

void DatasheetView::_on_current_row_changed(const QModelIndex& current, const QModelIndex& previous)
{
    if (!_model || !_model->has_pending_row()) return;
    // The new row, when present, is always the model's last row.
    const int phantom = _model->rowCount() - 1;
    // Only a move from the new row to another row stores it; moves within the row, or from
    // nowhere, are ignored.
    if (!previous.isValid() || previous.row() != phantom || current.row() == phantom) return;
    if (_model->commit_pending_row()) return;
    // The failed insert removed the row, so no cell is left current.
    if (!_model->has_pending_row()) {
        _view->setCurrentIndex(QModelIndex());
        return;
    }
    // The row is still there but could not be stored: the cursor goes back into its first cell.
    _view->setCurrentIndex(_model->index(_model->rowCount() - 1, 0));
    // A mouse press selects the clicked row only after this handler: highlight the new row
    // again once the press is done, so that Delete acts on the row the cursor is in.
    QTimer::singleShot(0, this, [this] {
        if (!_model || !_model->has_pending_row()) return;
        const QModelIndex first = _model->index(_model->rowCount() - 1, 0);
        if (_view->currentIndex().row() != first.row()) return;
        _view->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    });
}

void DatasheetView::_on_pending_row_incomplete(const QStringList& names)
{
    QStringList quoted;
    for (const QString& n : names) quoted << QLatin1Char('\'') + n + QLatin1Char('\'');
    emit status_message(QStringLiteral("Pflichtfelder nicht ausgefüllt: ") + quoted.join(QStringLiteral(", ")) +
                        QStringLiteral(" — bitte ergänzen oder Esc drücken."));
}

bool DatasheetView::_discard_new_row()
{
    if (!_model || !_model->has_pending_row()) return false;
    // An open cell editor takes Esc itself (it cancels the edit first).
    const QWidget* focus = QApplication::focusWidget();
    // Focus inside the viewport but not on it means an open editor; returning false lets Escape
    // reach that editor.
    if (focus && focus != _view->viewport() && _view->viewport()->isAncestorOf(focus)) return false;
    _model->discard_pending_row();
    emit status_message(QStringLiteral("Neue Zeile verworfen."));
    return true;
}

void DatasheetView::_watch_delegate(QAbstractItemDelegate* delegate)
{
    // Connected before the grid connects its own handler: the cell is still current then.
    connect(delegate, &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) { _on_editor_closing(int(hint)); });
}

void DatasheetView::_on_editor_closing(int hint)
{
    if (!_model || !_model->has_pending_row()) return;
    const QModelIndex current = _view->currentIndex();
    if (!current.isValid() || current.row() != _model->rowCount() - 1) return;
    // Enter ends the edit with the submit hint, Tab with the next item.
    const bool enter = hint == QAbstractItemDelegate::SubmitModelCache;
    const bool out_of_last = hint == QAbstractItemDelegate::EditNextItem && current.column() == _model->columnCount() - 1;
    // The delegate has handed the cell's text to the model already.
    if (enter || out_of_last) _store_new_row(false);
}

bool DatasheetView::_on_grid_key(const QKeyEvent* event)
{
    if (!_model || !_model->has_pending_row()) return false;
    const QModelIndex current = _view->currentIndex();
    if (!current.isValid() || current.row() != _model->rowCount() - 1) return false;
    // Only keys without modifiers are handled (a keypad key is allowed), so Shift+Tab or Ctrl+Down
    // pass to the grid unchanged.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    switch (event->key()) {
    case Qt::Key_Down:
        // Below the new row there is no row to go to: leaving it downwards stores it.
        _store_new_row();
        // Consumed, so the grid does not also move the cursor.
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // From an open editor the key comes here after it; the editor's closing stores the row.
        if (_open_editor()) return false;
        _store_new_row();
        return true;
    case Qt::Key_Tab:
        // Out of the last cell (an open editor's Tab ends in _on_editor_closing).
        if (current.column() == _model->columnCount() - 1 && !_open_editor()) _store_new_row();
        // Returning false lets the grid still carry out the Tab move after the store.
        return false;
    default:
        return false;
    }
}

bool DatasheetView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _view && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Checked before the read-only test, but it does nothing without a pending row, because
        // `_discard_new_row` then returns false.
        if (key->key() == Qt::Key_Escape && _discard_new_row()) return true;
        if (!_readonly && _on_grid_key(key)) return true;
    }
    return QWidget::eventFilter(watched, event);
}

// --- export ---------------------------------------------------------------------------

void DatasheetView::export_csv_file()
{
    _export_rows(true);
}

void DatasheetView::export_xlsx_file()
{
    _export_rows(false);
}

void DatasheetView::_export_rows(bool csv)
{
    if (!_model) {
        dialog_seam::information(this, QStringLiteral("Kein Inhalt"), QStringLiteral("Bitte zuerst eine Tabelle öffnen."));
        return;
    }
    RowExport job =
        RowExport::named(csv, _table_name, QStringLiteral("Als CSV exportieren"), QStringLiteral("Als Excel exportieren"));
    // Cut to 31 code points, the longest sheet name Excel allows.
    job.sheet_name = first_code_points(_table_name, 31);
    job.decimal_first = true;
    const std::optional<QString> path = export_rows_with_dialogs(this, _path_history, job, [this] {
        // The count of the search shown, when it has been read.
        const std::optional<qint64> count = _model->count_known() ? std::optional(_model->total_rows()) : std::nullopt;
        return ExportRows{_model->get_columns(), _model->stream_all_rows(), [count] { return count; }};
    });
    // Without a path there is no success message.
    if (!path) return;
    dialog_seam::information(this, QStringLiteral("Export erfolgreich"),
                             (csv ? QStringLiteral("CSV exportiert: ") : QStringLiteral("Excel exportiert: ")) + *path);
}

// --- errors ---------------------------------------------------------------------------

void DatasheetView::_show_error(const QString& text)
{
    // A cell edit refused for another program's lock (or a wait ended by Escape): once the
    // box is closed, a new editor on the cell holds what was typed, and Enter tries again.
    std::optional<CellDelegate::Commit> retry;
    if (is_lock_refusal(text))
        for (QAbstractItemDelegate* d : _view->findChildren<QAbstractItemDelegate*>())
            if (const auto* cells = qobject_cast<CellDelegate*>(d); cells && cells->committing()) retry = cells->committing();
    const ErrorExplanation e = explain_db_error(text, std::nullopt, std::nullopt, std::nullopt, _error_kind);
    show_db_error(this, QStringLiteral("Fehler"), e.short_text, e.detail);
    // The commit is copied into the lambda, and the zero-delay timer opens the editor only after
    // `show_db_error` has returned.
    if (retry) QTimer::singleShot(0, this, [this, retry = *retry] { _reopen_editor(retry.index, retry.typed); });
}

void DatasheetView::_reopen_editor(const QPersistentModelIndex& cell, const QVariant& typed)
{
    if (!_model || _model->is_readonly() || !cell.isValid()) return;
    // The persistent index follows its cell across row changes; an index in the current model is
    // rebuilt from its row and column.
    const QModelIndex index = _model->index(cell.row(), cell.column());
    _view->setCurrentIndex(index);
    _view->edit(index);
    QWidget* editor = _open_editor();
    // The user property is the editor's value property, so the typed value is put back whatever
    // kind of editor the delegate made.
    const QMetaProperty user = editor ? editor->metaObject()->userProperty() : QMetaProperty();
    if (user.isValid() && typed.isValid()) user.write(editor, typed);
}
