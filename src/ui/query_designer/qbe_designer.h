#pragma once
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "database/schema.h"
#include "query/qbe_sql.h"
#include "ui/common/tab_view.h"

class Cursor;
class DatabaseManager;
class ResultRowStore;
class Row;
class QButtonGroup;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QTableView;

namespace qbe_detail {
class QbeGrid;
class QbeResultModel;
class SqlEditorWithTooltips;
class TableCanvas;
}  // namespace qbe_detail

// The query designer's tab: sources on a canvas over the design grid, the generated SQL,
// the result and a German description of the design, switched by four view buttons.
class QbeDesignerView : public QWidget, public TabView {
    Q_OBJECT

public:
    // --- construction and the main window's calls (qbe_designer.cpp) ---
    explicit QbeDesignerView(DatabaseManager& db, const QString& query_name = QString(),
                             const QString& initial_sql = QString(), QWidget* parent = nullptr);
    ~QbeDesignerView() override;

    bool save_view() override { return _on_save(); }
    // F5 while the designer is the current tab runs the query.
    bool handle_f5() override;
    // Reloads the schemas; boxes stay, grid columns of vanished fields empty (named in
    // the status line).
    void refresh_schema() override;
    // Ends the open result (the statement behind "Weitere … laden").
    void close_live_results() override;
    void set_query_name(const QString& name) override { _query_name = name; }
    QString get_query_name() const { return _query_name; }
    // The SELECT of the grid ("" without a filled column); also the last SQL. Throws
    // ValueError for criteria that do not form one query.
    QString build_sql();

    qbe_detail::QbeGrid* grid() const { return _grid; }
    qbe_detail::TableCanvas* canvas() const { return _canvas; }
    const SchemaMap& schemas() const { return _schemas; }
    int current_view() const { return _current_view; }
    int query_type() const { return _qtype; }
    const QString& last_sql() const { return _last_sql; }

    // --- unsaved changes and the stored design (qbe_state.cpp) ---
    bool has_unsaved_changes() const override { return _dirty; }
    // Replaces the design by a stored one; names what could not be restored.
    void load_qbe_state(const QString& state_json);

    // For tests only: what a user reaches through a context menu, or a button not yet
    // enabled, and the texts a save would store. Tests find every widget by object name.
    struct TestHook {
        explicit TestHook(QbeDesignerView& view) : _view(view) {}
        QString stored_state() const { return _view._collect_qbe_state(); }
        qbe_detail::UpdateStatement update_sql(bool skip_safety) const { return _view._build_update_sql(skip_safety); }
        void save_as_view() { _view._on_save_as_view(); }
        void save_as_table() { _view._on_save_as_table(); }
        void save_sql_as_query() { _view._on_save_sql_as_query(); }

    private:
        QbeDesignerView& _view;
    };

signals:
    void query_saved(const QString& name);
    void status_message(const QString& text);
    void schema_changed(const QString& name);
    void table_data_changed(const QString& table);

private slots:
    void _on_add_table();
    void _on_table_dropped(const QString& name);
    void _on_field_activated(const QString& table, const QString& field);
    void _on_switch_view(int view_id);
    void _on_query_type_changed(int index);
    void _on_clear();
    void _on_sql_context_menu(const QPoint& pos);
    void _on_save_sql_as_query();
    void _on_run();
    void _on_load_more();
    bool _on_save();
    void _on_save_as_view();
    void _on_save_as_table();

private:
    // --- widgets (qbe_designer_ui.cpp) ---
    void _setup_ui();
    QWidget* _build_toolbar();
    QWidget* _build_design_page();
    QWidget* _build_sql_page();
    QWidget* _build_result_page();
    QWidget* _build_verbal_page();
    QWidget* _build_status_bar();

    // --- sources, views, query type (qbe_designer.cpp) ---
    void _load_schemas();
    // Returns the (source, field) pairs of the grid columns it emptied.
    std::vector<std::pair<QString, QString>> _refresh_field_choices();
    void _refresh_fk_lines();
    // Puts a source of the schema map on the canvas and refreshes choices and lines.
    void _add_source(const QString& name);
    // "Tabelle", "Ansicht" or "Abfrage" for a source of the schema map.
    QString _source_kind(const QString& name) const;
    void _refresh_sql_text();
    QString _build_german_description() const;
    void _show_criteria_help();
    void _set_status(const QString& text);

    // --- running and saving (qbe_designer.cpp) ---
    void _disable_result_buttons();
    // The SELECT to run: the SQL view's text, or the design's statement with the display
    // formats of its columns; none after telling why there is none.
    std::optional<QString> _select_to_run(qbe_detail::FormatMap& formats);
    // Opens `sql` as the result whose pages the grid shows (the previous one is closed) and
    // reads its first page; throws DatabaseError.
    struct Page {
        QStringList columns;
        size_t loaded = 0;  // rows this page added
        bool stopped = false;
    };
    Page _open_result(const QString& sql);
    // Reads the next page of the open result into its rows; Esc stops it (the rows read
    // before stay). At the end of the result, and after a stop, the result is closed.
    // Throws DatabaseError (the page's rows are then taken back).
    Page _read_result_page();
    void _close_result_cursor();
    // Label and status of a select result after a run (`more_page` false) or a further
    // page; enables the save buttons for a run with rows.
    void _show_rows(const Page& page, bool more_page, const QString& time);
    // "Ergebnisse" or the action's label, then the rows loaded.
    void _show_result_label(const QString& title, const Page& page);

    // --- action queries (qbe_actions.cpp) ---
    QString _build_where_clause(const std::vector<qbe_detail::ColumnSpec>& specs,
                                const QString& keyword = QStringLiteral("WHERE"),
                                const qbe_detail::SpecFilter& include = {}) const;
    // The statements of the current grid (see the free functions of the same names).
    qbe_detail::UpdateStatement _build_update_sql(bool skip_safety) const;
    qbe_detail::DeleteStatement _build_delete_sql(bool skip_safety) const;
    // The confirmation with the affected count and the first rows; true when confirmed.
    bool _show_action_preview(const QString& preview_sql, const QString& action_sql, const QString& action_label);
    // The confirmation dialog itself, over the rows the preview read.
    bool _confirm_action(const QString& action_label, const QString& action_sql, qint64 count,
                         const QStringList& columns, const std::vector<Row>& rows);
    // The backup beside the database file, or none (after telling why).
    std::optional<QString> _create_backup();
    // The statements of an update or delete design and the table it changes.
    struct ActionStatements {
        QString action_sql;
        QString preview_sql;
        QString target;
    };
    // Builds them from the grid and keeps the preview's data (update map, keys, dependents).
    ActionStatements _build_action(bool skip_safety);
    // Builds them, asking first before a statement that would touch every row; none after a
    // refusal or an incomplete design (told).
    std::optional<ActionStatements> _action_statements();
    // Runs the statement in its own transaction under a progress watch; the rows it changed,
    // or none after a stop or a failure (told).
    std::optional<qint64> _execute_action(const QString& action_sql, const QString& label, bool update,
                                         const QString& backup);
    // The status and the rows the statement changed, in the result view.
    void _show_action_result(const QString& preview_sql, const QString& label, qint64 count, const QString& backup);
    // Update or delete: build, safety question, confirmation, backup, run, show.
    void _run_action_query();

    // --- unsaved changes and hints (qbe_state.cpp) ---
    void _mark_dirty() { _dirty = true; }
    void _check_aggregate_hint();
    // The design as the JSON text stored with a saved query.
    QString _collect_qbe_state() const;

    DatabaseManager& _db;
    QString _query_name;
    SchemaMap _schemas;
    QString _last_sql;
    int _current_view = 0;
    int _qtype = 0;
    bool _dirty = false;
    bool _auto_run_guard = false;
    bool _run_in_progress = false;
    // Set before each confirmation of an action query.
    std::vector<std::pair<QString, QString>> _preview_update_map;
    QStringList _preview_pk_cols;
    // The preview rows of an update with the values it writes; empty for a delete.
    QString _preview_values_sql;
    // Tables whose rows the statement changes too, through their foreign keys' actions.
    QStringList _preview_dependents;

    QComboBox* _cmb_qtype = nullptr;
    QPushButton* _btn_add_table = nullptr;
    QPushButton* _btn_run = nullptr;
    QPushButton* _btn_save = nullptr;
    QPushButton* _btn_save_as_table = nullptr;
    QPushButton* _btn_save_as_view = nullptr;
    QPushButton* _btn_clear = nullptr;
    QPushButton* _btn_help = nullptr;
    QPushButton* _btn_view_design = nullptr;
    QPushButton* _btn_view_sql = nullptr;
    QPushButton* _btn_view_result = nullptr;
    QPushButton* _btn_view_verbal = nullptr;
    QButtonGroup* _view_group = nullptr;
    QStackedWidget* _main_stack = nullptr;
    QSplitter* _design_splitter = nullptr;
    QScrollArea* _canvas_scroll = nullptr;
    qbe_detail::TableCanvas* _canvas = nullptr;
    qbe_detail::QbeGrid* _grid = nullptr;
    qbe_detail::SqlEditorWithTooltips* _sql_edit = nullptr;
    QLabel* _lbl_result = nullptr;
    QTableView* _result_table = nullptr;
    qbe_detail::QbeResultModel* _result_model = nullptr;
    QPushButton* _btn_load_more = nullptr;
    // The result the grid shows: its rows, and its statement while further rows follow.
    std::shared_ptr<ResultRowStore> _result_rows;
    std::unique_ptr<Cursor> _result_cursor;
    QString _result_title;
    bool _reading_page = false;
    bool _close_after_page = false;
    QPlainTextEdit* _verbal_edit = nullptr;
    QLabel* _lbl_status = nullptr;
};
