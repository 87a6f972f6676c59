#pragma once
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

#include "database/schema.h"
#include "ui/common/tab_view.h"

class DatabaseManager;
class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QToolBar;
class QToolButton;

// The tab in which a user changes the structure of one table: the field grid (key mark,
// name, type), the properties of the selected field, and the table's foreign keys. Edits
// stay in memory until saving rebuilds the table in one transaction.
//
// One class over several files: design_view.cpp (state, loading, saving, the key list),
// design_view_ui.cpp (widgets), design_fields.cpp (field rows, panel, key toggle, adding,
// removing and moving fields).
class DesignView : public QWidget, public TabView {
    Q_OBJECT
    Q_PROPERTY(QString table_name READ table_name CONSTANT)

public:
    // The types offered in the type lists, each with the info text of the panel.
    static const std::vector<std::pair<QString, QString>> DATATYPES;

    DesignView(DatabaseManager& db, const QString& table_name, QWidget* parent = nullptr);

    QString table_name() const { return _table_name; }
    // A virtual table (its module owns its structure) is shown read-only.
    bool is_read_only() const { return _read_only; }

    // TabView
    bool has_unsaved_changes() const override { return _dirty; }
    bool save_view() override { return save(); }

    // Rebuilds the table from the grid and the key list; true when it was rebuilt and reloaded.
    bool save();
    const std::vector<ForeignKeyInfo>& foreign_keys() const { return _fk_list; }

    // Widgets (tests reach them like a user does).
    QAction* save_action() const { return _act_save; }
    QAction* discard_action() const { return _act_discard; }
    QTableWidget* grid() const { return _grid; }
    QTableWidget* fk_table() const { return _fk_table; }
    QTabWidget* panel_tabs() const { return _tabs; }
    QGroupBox* property_panel() const { return _prop_group; }
    QLineEdit* prop_name() const { return _prop_name; }
    QCheckBox* prop_not_null() const { return _chk_not_null; }
    QCheckBox* prop_unique() const { return _chk_unique; }
    QLineEdit* prop_default() const { return _prop_default; }
    QLineEdit* prop_display_round() const { return _prop_display_round; }
    QLineEdit* prop_display_symbol() const { return _prop_display_symbol; }
    QLabel* type_info() const { return _type_info; }
    QLabel* change_label() const { return _change_label; }
    QLabel* note_label() const { return _note_label; }

    // For tests only: a row's column record as saving reads it, and commands whose button or
    // action is disabled in that state. Everything else is reached through the widgets.
    struct TestHook {
        explicit TestHook(DesignView& view) : _view(view) {}
        ColumnInfo row_column(int row, std::optional<QString>* source_name = nullptr) const
        {
            return _view._row_column(row, source_name);
        }
        void add_field() { _view._add_field(); }
        void discard() { _view._on_discard(); }

    private:
        DesignView& _view;
    };

signals:
    void schema_changed(const QString& table);
    void status_message(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    // --- saving and the key list (design_view.cpp) ---
    void _on_save();
    void _on_discard();
    void _add_fk();
    void _edit_fk();
    void _delete_fk();
    void _show_fk_help();

    // --- field rows (design_fields.cpp) ---
    void _add_field();
    void _remove_field();

private:
    // --- state (design_view.cpp) ---
    void _load_table();
    // The stored CREATE text differs from the one the view was loaded from.
    bool _schema_changed_elsewhere() const;
    void _set_dirty(bool dirty);
    void _update_ui_state();
    std::vector<ColumnInfo> _collect_columns(std::vector<std::optional<QString>>& sources) const;
    std::vector<std::pair<QString, QString>> _rename_map(const std::vector<ColumnInfo>& columns,
                                                         const std::vector<std::optional<QString>>& sources) const;
    QStringList _local_columns() const;
    int _row_named(const QString& name) const;
    void _refresh_fk_table();
    void _reload_fk_list();
    // Opens the key dialog; on OK stores the display columns and gives the key.
    std::optional<ForeignKeyInfo> _run_fk_dialog(const std::optional<ForeignKeyInfo>& fk);

    // --- widgets (design_view_ui.cpp) ---
    void _build_ui();
    void _build_toolbar();
    QWidget* _build_property_panel();
    QWidget* _build_fk_panel();
    QWidget* _build_row_bar();

    // --- field rows and panel (design_fields.cpp) ---
    struct RowState {
        QString name;
        QString type;
        bool key = false;
        QVariantMap extras;
    };
    static QVariantMap _extras_of(const ColumnInfo& column, const std::optional<QString>& source_name);
    int _append_row(const ColumnInfo& column, const std::optional<QString>& source_name);
    void _move_field(int delta);
    // The grid row as a column record; `source_name` gets the row's source name.
    ColumnInfo _row_column(int row, std::optional<QString>* source_name = nullptr) const;
    QToolButton* _key_button(int row) const;
    QComboBox* _type_combo(int row) const;
    RowState _read_row(int row) const;
    void _write_row(int row, const RowState& state);
    void _fill_type_combo(QComboBox* combo, const QString& type);
    void _show_key_state(QToolButton* button, bool checked);
    int _row_of_widget(const QWidget* widget, int column) const;
    void _make_current(int row);
    void _on_current_cell_changed(int row);
    void _clear_panel();
    void _on_panel_name_changed(const QString& text);
    void _on_panel_property_changed();
    void _on_type_changed(QComboBox* combo);
    void _on_key_toggled(QToolButton* button, bool checked);
    void _on_grid_item_changed(int row, int column);
    void _update_format_fields(const QString& type);
    // Keys of other tables that point at the field (stored in the database as `stored`), as
    // lines for the question before it goes.
    QStringList _keys_pointing_at(const QString& field, const QString& stored) const;
    // The table's CHECK constraints that name the stored column `source`.
    QStringList _checks_naming(const std::optional<QString>& source) const;

    DatabaseManager& _db;
    QString _table_name;
    std::optional<TableSchema> _schema;
    std::vector<ForeignKeyInfo> _fk_list;
    bool _dirty = false;
    QIcon _pk_icon;
    bool _loading_props = false;
    bool _read_only = false;

    QToolBar* _toolbar = nullptr;
    QAction* _act_save = nullptr;
    QAction* _act_discard = nullptr;
    QLabel* _note_label = nullptr;
    QTableWidget* _grid = nullptr;
    QTabWidget* _tabs = nullptr;
    QGroupBox* _prop_group = nullptr;
    QLineEdit* _prop_name = nullptr;
    QCheckBox* _chk_not_null = nullptr;
    QCheckBox* _chk_unique = nullptr;
    QLineEdit* _prop_default = nullptr;
    QLineEdit* _prop_display_round = nullptr;
    QLineEdit* _prop_display_symbol = nullptr;
    QLabel* _type_info = nullptr;
    QTableWidget* _fk_table = nullptr;
    QPushButton* _btn_fk_add = nullptr;
    QPushButton* _btn_fk_edit = nullptr;
    QPushButton* _btn_fk_delete = nullptr;
    QPushButton* _btn_add_field = nullptr;
    QPushButton* _btn_remove_field = nullptr;
    QPushButton* _btn_up = nullptr;
    QPushButton* _btn_down = nullptr;
    QLabel* _change_label = nullptr;
};
