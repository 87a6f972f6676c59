#pragma once
#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "database/connection.h"
#include "database/error_explainer.h"
#include "common/text_cut.h"
#include "database/sql_value.h"
#include "sql_editor/sql_text_analysis.h"
#include "sql_editor/result_rows.h"

class QTableWidget;

// Rows per result page of a single run in the SQL editor.
inline constexpr int SQL_RESULT_ROW_LIMIT = 5000;

namespace sql_detail {

// "NULL" for a null value, else the text form, cut by cut_cell_text.
QString _cell_text(const SqlValue& value);
// The same for a cell of a store; a long text or blob is cut before it is decoded.
QString _cell_text(const ResultRowStore& rows, size_t row, int column);

using ResultRow = std::vector<SqlValue>;
using ResultRows = std::vector<ResultRow>;

// Widest column that fitting gives the result grid (as wide as the datasheet's).
inline constexpr int RESULT_COLUMN_MAX_WIDTH = 300;
// Grey of NULL in the result grids.
inline const char* const NULL_COLOUR = "#9E9E9E";

// The read-only model of the SQL editor's result grid. It reads the one store of the
// loaded rows, which the view shares for its outputs; sorting reorders only the grid's
// view of it (the store keeps the statement's order).
class SqlResultTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit SqlResultTableModel(QObject* parent = nullptr);

    // Shows the rows of `rows` (none for a null pointer), shared with the caller.
    void set_result(const QStringList& columns, std::shared_ptr<ResultRowStore> rows);
    // Shows a copy of `rows` in a store of its own.
    void set_result(const QStringList& columns, const ResultRows& rows);
    // Appends to the shown store, after the grid's last row also when sorted.
    void append_rows(const ResultRows& rows);
    // Shows the rows appended to the shown store by someone else since it was last shown,
    // the same way. Until then the grid shows the store's rows as they were.
    void show_appended_rows();
    const QStringList& columns() const { return _columns; }
    const ResultRowStore& rows() const { return *_rows; }
    const std::shared_ptr<ResultRowStore>& store() const { return _rows; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Text order ignoring letter case, NULL last (first when descending); stable.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    // The store's row shown in grid row `row`.
    size_t _store_row(int row) const { return _order.empty() ? size_t(row) : size_t(_order[size_t(row)]); }

    QStringList _columns;
    std::shared_ptr<ResultRowStore> _rows;
    // Rows of the store that the grid shows (those appended after it wait for show_appended_rows()).
    int _shown = 0;
    // Grid row → store row; empty while the grid shows the statement's order.
    std::vector<int> _order;
};

// The result grid; rowCount() and columnCount() are its model's (0 without one).
class SqlResultTableView : public QTableView {
    Q_OBJECT

public:
    explicit SqlResultTableView(QWidget* parent = nullptr);
    int rowCount() const;
    int columnCount() const;
    // Sizes every column to its header and the display texts of the first `rows` rows, at
    // most RESULT_COLUMN_MAX_WIDTH pixels (a longer text is cut off with "…").
    void fit_columns(int rows);
};

// A read-only table of rows (confirmation previews, script steps): text forms, NULL in grey.
QTableWidget* _create_readonly_result_table(const QStringList& columns, const ResultRows& rows,
                                            QWidget* parent = nullptr);

// ---- Python example program of the Python tab (shown and copied, never run) ----

// The Python editor the example is meant for (header, placeholder, first comment line).
inline const QString PYTHON_EDITOR_NAME = QStringLiteral("Thonny");

// The program text: script form for several statements, writing form for a statement that
// changes data or structure, reading form otherwise (also for an empty SQL).
QString _python_code_for_sql(const QString& sql, const QString& db_path = QString());
// The trimmed text as a triple-double-quoted literal that reads back as exactly that text.
QString _python_triple_quoted(const QString& text);
// The text as a single-quoted literal that reads back as exactly that text.
QString _python_string_literal(const QString& text);

}  // namespace sql_detail
