#pragma once
#include <QTableWidget>
#include <utility>
#include <vector>

#include "query/qbe_sql.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMimeData;

namespace qbe_detail {

// The design grid: fourteen fixed rows (field, table, function, sort, show, criteria, six
// Oder rows, "+ Oder", new value) and one column per field of the query. All input happens
// in the cell widgets; the rest of the designer reads the grid through its listings.
class QbeGrid : public QTableWidget {
    Q_OBJECT

public:
    explicit QbeGrid(QWidget* parent = nullptr);

    // (source, field) pairs offered in every field choice; a column whose pair is no
    // longer offered becomes empty. Emits nothing; returns the pairs of the emptied
    // columns in column order.
    std::vector<std::pair<QString, QString>> refresh_fields(const std::vector<std::pair<QString, QString>>& all_fields);
    // The column that now holds the field: the first empty one, else a new one at the end.
    int add_field(const QString& table, const QString& field);
    std::vector<ColumnSpec> get_column_specs() const;
    // Table, field, new value (trimmed) and the criteria of every filled column.
    std::vector<ColumnSpec> get_update_values() const;
    void clear_all();
    void set_query_type(int qtype);
    void add_or_row();
    void move_column(int from_col, int to_col);
    void delete_column(int col);
    void delete_current_column();
    // The height that shows the header and every row that is not hidden, with the
    // horizontal scroll bar.
    int rows_height() const;

    int query_type() const { return _query_type; }
    int visible_or_rows() const { return _visible_or_rows; }
    const std::vector<std::pair<QString, QString>>& all_fields() const { return _all_fields; }

    // Cell widgets of a column (nullptr for a column that does not exist).
    QComboBox* field_combo(int col) const;
    QLabel* table_label(int col) const;
    QComboBox* aggregate_combo(int col) const;
    QComboBox* sort_combo(int col) const;
    QCheckBox* show_check(int col) const;
    QLineEdit* criteria_edit(int col) const;
    QLineEdit* or_edit(int col, int k) const;
    QLineEdit* update_edit(int col) const;

    void _apply_state(int col, const ColumnSpec& state);

    // For tests only: a drop with mime data.
    struct TestHook {
        explicit TestHook(QbeGrid& grid) : _grid(grid) {}
        bool drop(const QMimeData* mime, const QPoint& pos) { return _grid._drop(mime, pos); }

    private:
        QbeGrid& _grid;
    };

signals:
    void changed();
    void table_dropped(const QString& name);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The state of a column as the rebuild takes it (criteria and new value as typed).
    ColumnSpec _column_state(int col) const;
    void _rebuild_columns(const std::vector<ColumnSpec>& states, int current_col);
    // Puts a field into a column's choice (appending the entry when it is not offered).
    void _set_field(int col, const QString& table, const QString& field);
    // Raises the number of visible Oder rows to `count` (1 to 6, never lowers it).
    void _raise_or_rows(int count);
    // What a drop of `mime` at `pos` (viewport coordinates) does; false when it is ignored.
    bool _drop(const QMimeData* mime, const QPoint& pos);
    void _init_column(int col);
    void _fill_field_combo(QComboBox* combo) const;
    void _set_add_or_header();
    void _apply_visibility();
    void _renumber_headers();
    void _on_section_moved(int logical, int old_visual, int new_visual);
    void _on_header_menu(const QPoint& pos);
    int _column_of(const QWidget* cell_widget, int row) const;
    ColumnSpec _spec_of(int col, bool as_typed) const;

    std::vector<std::pair<QString, QString>> _all_fields;
    int _query_type = 0;
    int _visible_or_rows = 1;
    bool _rebuilding_columns = false;
};

}  // namespace qbe_detail
