#pragma once
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <vector>

#include "database/error_explainer.h"
#include "ui/common/tab_view.h"

class WatchedWrite;
class DatabaseManager;
class PathHistory;
class TableModel;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QAbstractItemDelegate;
class QKeyEvent;
class QModelIndex;
class QPersistentModelIndex;
class QVariant;
class QPushButton;
class QShortcut;
class QStyledItemDelegate;
class QTableView;
class QToolBar;

// The tab that browses and edits one table (or reads one view) page by page:
// toolbar, search bar, grid and pager around one TableModel.
class DatasheetView : public QWidget, public TabView {
    Q_OBJECT
    Q_PROPERTY(QString table_name READ table_name CONSTANT)

public:
    DatasheetView(DatabaseManager& db, const QString& table, PathHistory* paths = nullptr,
                  bool read_only = false, QWidget* parent = nullptr);
    ~DatasheetView() override;

    QString table_name() const { return _table_name; }
    bool is_read_only() const { return _readonly; }
    // The model, or nullptr when building it failed.
    TableModel* model() const { return _model; }
    QTableView* grid() const { return _view; }

    // TabView: reload schema, page, delegates, search columns, pager and count.
    void refresh() override;
    // Row heights of the current theme.
    void refresh_theme() override;
    // F5 while this datasheet is the current tab: one reload, handled.
    bool handle_f5() override;
    // A new row with typed values that is not stored yet.
    bool has_unsaved_changes() const override;
    // Stores the new row (an open cell editor's text included); false when it is
    // incomplete or the insert failed.
    bool save_view() override;

    // The commands behind the toolbar, the keys and the pager.
    void add_row();
    void delete_selected();
    void undo();
    void reload();
    void export_csv_file();
    void export_xlsx_file();
    void apply_search();
    void next_page();
    void prev_page();

signals:
    void data_modified();
    void status_message(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _build_toolbar();
    // The CSV or XLSX export of the rows that match the search.
    void _export_rows(bool csv);
    void _build_search_bar();
    void _build_grid();
    void _build_pager();
    void _build_model();
    void _bind_keys();
    void _fill_search_columns();
    void _apply_fk_delegates();
    void _update_pager();
    void _on_loading_changed(bool loading);
    // Columns wide enough for header and content (capped), once per set of columns.
    void _size_columns();
    // The open cell editor, or nullptr.
    QWidget* _open_editor() const;
    void _commit_open_editor();
    void _update_count_label(qint64 count);
    void _update_undo_button();
    void _show_error(const QString& text);
    // A new editor on `cell` holding `typed` (the editor's user property).
    void _reopen_editor(const QPersistentModelIndex& cell, const QVariant& typed);
    void _on_header_clicked(int section);
    void _on_current_row_changed(const QModelIndex& current, const QModelIndex& previous);
    void _on_pending_row_incomplete(const QStringList& names);
    bool _discard_new_row();
    // Stores the new row (an open cell editor's text included), as leaving it does; false
    // when it stays (required fields missing) or the insert failed.
    bool _store_new_row(bool commit_editor = true);
    // Before a reload drops a typed new row: store it, drop it or keep it and cancel the
    // reload, as on closing the tab; true when the reload may go on.
    bool _confirm_reload();
    // Enter in a cell editor of the new row, and Tab out of its last cell, store the row.
    void _watch_delegate(QAbstractItemDelegate* delegate);
    void _on_editor_closing(int hint);
    // Keys on the new row that would leave it where there is no row to go to.
    bool _on_grid_key(const QKeyEvent* event);
    void _update_committed_notice();

    DatabaseManager& _db;
    QString _table_name;
    bool _readonly;
    // What the model is doing while it may report an error (the foreign-key explanation
    // of a delete differs from that of an entered value).
    StatementKind _error_kind = StatementKind::Unknown;
    PathHistory* _path_history;
    TableModel* _model = nullptr;

    QToolBar* _toolbar = nullptr;
    QAction* _edit_separator = nullptr;
    QAction* _btn_add = nullptr;
    QAction* _btn_del = nullptr;
    QAction* _btn_undo = nullptr;
    QAction* _btn_refresh = nullptr;
    QAction* _btn_csv = nullptr;
    QAction* _btn_xlsx = nullptr;
    QLabel* _count_label = nullptr;
    QComboBox* _filter_col_combo = nullptr;
    QLineEdit* _filter_edit = nullptr;
    QPushButton* _btn_search = nullptr;
    // Says that the rows were read without the changes of a transaction pending elsewhere.
    QLabel* _committed_notice = nullptr;
    QTableView* _view = nullptr;
    QPushButton* _btn_prev = nullptr;
    QLabel* _page_label = nullptr;
    QPushButton* _btn_next = nullptr;

    // Delegates set on foreign-key columns, replaced on every refresh.
    std::vector<QStyledItemDelegate*> _fk_delegates;
    int _delegate_columns = 0;
    // The columns the widths were last fitted to.
    QStringList _sized_columns;
    // Column widths kept over the model resets of paging and sorting.
    std::vector<int> _column_widths;
    // The watch while a write runs (it may wait for another program's lock).
    std::unique_ptr<WatchedWrite> _write_watch;
    // Sort state shown by the header indicator; -1 until the first click.
    int _sort_section = -1;
    bool _sort_descending = false;
};
