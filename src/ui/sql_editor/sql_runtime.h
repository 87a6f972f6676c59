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
#include "database/sql_value.h"
#include "sql_editor/result_rows.h"

class QTableWidget;

// Rows per result page of a single run in the SQL editor.
inline constexpr int SQL_RESULT_ROW_LIMIT = 5000;

namespace sql_detail {

// Characters of a value that a grid cell shows (then "…"): a cell of megabytes would be laid
// out whole at every paint and column fitting. Exports, the chart and saving as a table use
// the whole value.
inline constexpr int CELL_TEXT_LIMIT = 300;
// "NULL" for a null value, else the text form, cut to CELL_TEXT_LIMIT characters.
QString _cell_text(const SqlValue& value);
// The same for a cell of a store; a long text or blob is cut before it is decoded.
QString _cell_text(const ResultRowStore& rows, size_t row, int column);

using ResultRow = std::vector<SqlValue>;
using ResultRows = std::vector<ResultRow>;

// Action keywords that need a confirmation are writing_keywords() (database/sql_vocabulary.h);
// those that may run only after a row preview, and whose confirmation says that the
// structure changes.
extern const QStringList PREVIEW_ACTION_KEYWORDS;
extern const QStringList STRUCTURE_KEYWORDS;
// Statement beginnings (white space collapsed, upper case) after which the sidebar and the
// other views need the new structure.
extern const QStringList DDL_PREFIXES;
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

// ---- SQL text analysis (no state) ----

// The text without its leading white space and complete comments.
QString _strip_sql_comments_prefix(const QString& sql);
// First keyword after that prefix: the run of ASCII letters, upper case; empty otherwise.
QString _sql_keyword(const QString& sql);
// The keyword that decides how a statement is treated: the first keyword, or for WITH the
// earliest writing keyword anywhere in the text (WITH when there is none).
QString _sql_action_keyword(const QString& sql);
// What a statement does, for the error explanation: by its action keyword, so that
// WITH … DELETE is a delete.
StatementKind _statement_kind(const QString& sql);
// The same for a script whose failing statement is not known: the kind its data-changing
// statements share; Update (which explains both sides of a foreign key) when they differ.
StatementKind _script_statement_kind(const QStringList& statements);
QString _sql_without_final_semicolon(const QString& sql);
// Position of the first whole word `keyword` (letter case ignored) at or after `start`,
// outside comments, quoted texts and names; -1 when there is none.
qsizetype _find_sql_keyword(const QString& sql, const QString& keyword, qsizetype start = 0);
// (kind, name) of every parameter in order: ("?", "") or (":"/"@"/"$", name without prefix).
std::vector<std::pair<QString, QString>> _sql_parameters(const QString& sql);
// Distinct names of the named parameters in order of their first appearance.
QStringList _named_sql_parameters(const QString& sql);
// NULL bindings for compiling the statement; throws DatabaseError for mixed kinds.
Params _explain_dummy_params(const QString& sql);
// The SELECT that shows the rows an UPDATE or DELETE would change, and whether it has a
// WHERE clause; none when no reliable one can be derived.
std::optional<std::pair<QString, bool>> _preview_sql_for_action(const QString& sql);
// The table that an UPDATE or DELETE with a preview changes (its name unquoted, without a
// schema) and, for UPDATE, the columns that its SET part assigns; none for other statements.
struct ActionTarget {
    QString table;
    QStringList assigned;
};
std::optional<ActionTarget> _action_target(const QString& sql);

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
