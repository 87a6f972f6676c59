/*
 * Turns query results into grid text and Python example programs for the SQL editor.
 * SqlResultTableModel reads a ResultRowStore that it may share with other holders. _shown limits
 * how many of the store's rows the grid sees, and _order, when not empty, maps each grid row to a
 * store row, so sorting never moves the stored rows. Every displayed cell passes through
 * _cell_text, which limits how much of a long text or blob is decoded or escaped before
 * cut_cell_text shortens it. SqlResultTableView sizes columns from its model's display texts. The
 * Python helpers build literals that read back as the given text and assemble a script, writing or
 * reading program depending on the SQL.
 */
#include "ui/sql_editor/sql_runtime.h"

#include <QBrush>
#include <QColor>
#include <QFontMetrics>
#include <QHeaderView>
#include <QAbstractItemDelegate>
#include <QStyle>
#include <QStyleOption>
#include <QTableWidget>
#include <algorithm>
#include <numeric>

#include "database/errors.h"
#include "database/sql_utils.h"
#include "database/sql_vocabulary.h"
#include "common/utf8_text.h"

namespace sql_detail {


QString _cell_text(const SqlValue& value)
{
    if (value.is_null()) return QStringLiteral("NULL");
    // A long blob is cut before its escaped form is made.
    const QString text = value.is_blob() && value.to_blob().size() > CELL_TEXT_LIMIT
                             ? value_text(SqlValue(value.to_blob().left(CELL_TEXT_LIMIT + 1)))
                             : value_text(value);
    // The blob cut above keeps CELL_TEXT_LIMIT + 1 bytes, one more than the limit, so the
    // shortened value is still over the limit when it reaches this cut.
    return cut_cell_text(text);
}

QString _cell_text(const ResultRowStore& rows, size_t row, int column)
{
    const SqlValue::Type type = rows.type(row, column);
    // Only text and blob cells are read as raw bytes; every other type goes through the stored
    // value unchanged.
    if (type != SqlValue::Type::Text && type != SqlValue::Type::Blob) return _cell_text(rows.value(row, column));
    // A view of the stored bytes, so no SqlValue of the whole cell is built and a large cell costs
    // only its prefix.
    const std::string_view bytes = rows.bytes(row, column);
    // The same LIMIT + 1 byte bound as the SqlValue overload, applied before the QByteArray copy
    // is made.
    if (type == SqlValue::Type::Blob)
        return _cell_text(SqlValue(QByteArray(bytes.data(), qsizetype(std::min(bytes.size(), size_t(CELL_TEXT_LIMIT + 1))))));
    // A UTF-8 character takes at most 3 bytes per UTF-16 unit: this prefix decodes to more
    // than CELL_TEXT_LIMIT units of the text before a character that it may cut in half.
    const size_t prefix = std::min(bytes.size(), size_t(3 * (CELL_TEXT_LIMIT + 2)));
    // Example: if CELL_TEXT_LIMIT were 100, at most 306 bytes are decoded whatever the cell's
    // length; a shorter cell is decoded whole.
    return _cell_text(SqlValue(utf8_text(bytes.data(), qsizetype(prefix))));
}

// ---- SqlResultTableModel ----

SqlResultTableModel::SqlResultTableModel(QObject* parent)
    : QAbstractTableModel(parent), _rows(std::make_shared<ResultRowStore>())
{
}

// Replaces columns and store inside one model reset, and clearing _order drops any sort. A null
// pointer gives an empty store sized to the column count, so _rows is never null after this call.
void SqlResultTableModel::set_result(const QStringList& columns, std::shared_ptr<ResultRowStore> rows)
{
    beginResetModel();
    _columns = columns;
    _rows = rows ? std::move(rows) : std::make_shared<ResultRowStore>(int(columns.size()));
    // Every row already in the store is shown at once; rows added later wait for
    // show_appended_rows().
    _shown = int(_rows->size());
    _order.clear();
    endResetModel();
}

// Copies the rows into a new store; store() lets a caller share it afterwards.
void SqlResultTableModel::set_result(const QStringList& columns, const ResultRows& rows)
{
    set_result(columns, ResultRowStore::shared(int(columns.size()), rows));
}

void SqlResultTableModel::append_rows(const ResultRows& rows)
{
    // The store is shared, so its other holders see the new rows at once; the grid shows them only
    // through the next call.
    _rows->append(rows);
    show_appended_rows();
}

void SqlResultTableModel::show_appended_rows()
{
    // Example: _shown 5000 and a store of 5200 rows announce grid rows 5000 to 5199. A store that
    // has not grown returns here with no signals.
    const int first = _shown;
    const int end = int(_rows->size());
    if (end <= first) return;
    beginInsertRows(QModelIndex(), first, end - 1);
    // When sorted, the new store rows are appended to the mapping unsorted, so they follow the
    // grid's last row; an empty mapping is the identity and already covers them.
    if (!_order.empty())
        for (int r = first; r < end; ++r) _order.push_back(r);
    // Changed between the begin and end signals so rowCount() matches what the views were told.
    _shown = end;
    endInsertRows();
}

int SqlResultTableModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the root has rows, and only the shown ones rather than the store's size.
    return parent.isValid() ? 0 : _shown;
}

int SqlResultTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(_columns.size());
}

QVariant SqlResultTableModel::data(const QModelIndex& index, int role) const
{
    // Rows past _shown may already exist in the store, but the views have not been told of them.
    if (!index.isValid() || index.row() >= _shown) return {};
    // Grid row to store row through _order, so every role reads the same cell after a sort.
    const size_t row = _store_row(index.row());
    switch (role) {
    case Qt::DisplayRole: return _cell_text(*_rows, row, index.column());
    case Qt::ForegroundRole:
        // Only null cells get the grey brush; every other cell keeps the view's default colour.
        if (_rows->is_null(row, index.column())) return QBrush(QColor(QString::fromLatin1(NULL_COLOUR)));
        return {};
    case Qt::ToolTipRole:
        if (_rows->is_null(row, index.column())) return QStringLiteral("NULL");
        return {};
    default: return {};
    }
}

QVariant SqlResultTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= _columns.size()) return {};
        return _columns[section];
    }
    // Vertical numbers count grid rows from 1, so after a sort they still run 1, 2, 3 down the
    // grid rather than following store positions.
    return QString::number(section + 1);
}

void SqlResultTableModel::sort(int column, Qt::SortOrder order)
{
    // An out-of-range column leaves the order unchanged and sends no layout signals.
    if (column < 0 || column >= _columns.size()) return;
    struct Key {
        bool null;
        QString text;
    };
    // Keys are indexed by store row for the first _shown store rows, the same rows _order can
    // name. Case folding makes "a" and "A" equal, and a null's text is never compared.
    const size_t count = size_t(_shown);
    std::vector<Key> keys;
    keys.reserve(count);
    for (size_t r = 0; r < count; ++r) {
        const bool null = _rows->is_null(r, column);
        keys.push_back({null, null ? QString() : _rows->text(r, column).toCaseFolded()});
    }
    // Stable against the order the grid shows now.
    std::vector<int> order_of(count);
    for (size_t i = 0; i < count; ++i) order_of[i] = int(_store_row(int(i)));
    const auto less = [&keys](int a, int b) {
        const Key& x = keys[size_t(a)];
        const Key& y = keys[size_t(b)];
        // Non-null is less than null, so nulls come last ascending. Example: b, NULL, A ascending
        // gives A, b, NULL; descending gives NULL, b, A.
        if (x.null != y.null) return !x.null;
        // Plain QString comparison of UTF-16 units, not locale collation.
        return x.text < y.text;
    };
    // Equal keys keep the order the grid had, because order_of starts in that order and both sorts
    // are stable.
    if (order == Qt::AscendingOrder)
        std::stable_sort(order_of.begin(), order_of.end(), less);
    else
        std::stable_sort(order_of.begin(), order_of.end(), [&less](int a, int b) { return less(b, a); });
    // The mapping is swapped between the two signals so views re-read every row against the new
    // order.
    emit layoutAboutToBeChanged();
    _order = std::move(order_of);
    emit layoutChanged();
}

// ---- SqlResultTableView ----

SqlResultTableView::SqlResultTableView(QWidget* parent) : QTableView(parent) {}

// 0 without a model, so callers need not check model() first.
int SqlResultTableView::rowCount() const
{
    return model() ? model()->rowCount() : 0;
}

int SqlResultTableView::columnCount() const
{
    return model() ? model()->columnCount() : 0;
}

void SqlResultTableView::fit_columns(int rows)
{
    // One font measurement per cell finds the widest text of a column; the item delegate
    // sizes that cell with the style's margins (a style sheet's too), plus the grid line.
    QAbstractItemModel* m = model();
    if (!m) return;
    const QFontMetrics metrics(font());
    // One pixel for the grid line, none when the grid is hidden.
    const int grid = showGrid() ? 1 : 0;
    // Only the first `rows` rows are measured; zero or a negative count measures none and leaves
    // each column at its header hint.
    const int last_row = std::min(rows, m->rowCount());
    QHeaderView* header = horizontalHeader();
    // The header's room includes the arrow that a later sort shows.
    const bool indicator = header->isSortIndicatorShown();
    // Turned on only while measuring and restored at the end, so the header's size hint includes
    // room for the arrow.
    header->setSortIndicatorShown(true);
    QStyleOptionViewItem option;
    // Filled once from the view and reused for every column's delegate call.
    initViewItemOption(&option);
    for (int c = 0; c < m->columnCount(); ++c) {
        int widest = -1;
        int widest_row = -1;
        for (int r = 0; r < last_row; ++r) {
            const int advance = metrics.horizontalAdvance(m->data(m->index(r, c)).toString());
            // Strictly greater: on a tie the earlier row is kept, so each column needs only one
            // delegate call.
            if (advance > widest) {
                widest = advance;
                widest_row = r;
            }
        }
        // The header hint is the lower bound; a column with no measured row keeps it.
        int width = header->sectionSizeHint(c);
        if (widest_row >= 0)
            width = std::max(width, itemDelegate()->sizeHint(option, m->index(widest_row, c)).width() + grid);
        // Example: header hint 80 and a widest cell of 412 plus 1 for the grid gives 413, which is
        // cut to RESULT_COLUMN_MAX_WIDTH.
        header->resizeSection(c, std::min(width, RESULT_COLUMN_MAX_WIDTH));
    }
    header->setSortIndicatorShown(indicator);
}

QTableWidget* _create_readonly_result_table(const QStringList& columns, const ResultRows& rows, QWidget* parent)
{
    auto* table = new QTableWidget(int(rows.size()), int(columns.size()), parent);
    table->setHorizontalHeaderLabels(columns);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    for (int r = 0; r < int(rows.size()); ++r) {
        const ResultRow& row = rows[size_t(r)];
        for (int c = 0; c < columns.size(); ++c) {
            // A row shorter than the column list fills its remaining cells from a default
            // SqlValue.
            const SqlValue value = size_t(c) < row.size() ? row[size_t(c)] : SqlValue();
            auto* item = new QTableWidgetItem(_cell_text(value));
            if (value.is_null()) item->setForeground(QColor(QString::fromLatin1(NULL_COLOUR)));
            // The edit flag is cleared on each item as well as the table's edit triggers being
            // turned off.
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            table->setItem(r, c, item);
        }
    }
    return table;
}

// ---- Python example program ----

namespace {

// Escape of a character that may not stand as itself in a Python literal (control
// characters, a CR that Python's reader would turn into a line feed, a lone surrogate).
QString escaped_char(QChar c)
{
    const char16_t u = c.unicode();
    switch (u) {
    case u'\r': return QStringLiteral("\\r");
    case u'\n': return QStringLiteral("\\n");
    case u'\t': return QStringLiteral("\\t");
    default: break;
    }
    if (c.isSurrogate()) return QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
    return QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
}

bool is_control(char16_t u)
{
    // C0 controls and DEL; every other character can be written as itself.
    return u < 0x20 || u == 0x7f;
}

// A character of `s` at `i` that is half of a surrogate pair.
bool in_pair(const QString& s, qsizetype i)
{
    // Returns true for every character except a lone surrogate; for example, a high surrogate at
    // the string's end returns false, so callers escape it.
    const QChar c = s.at(i);
    if (c.isHighSurrogate()) return i + 1 < s.size() && s.at(i + 1).isLowSurrogate();
    if (c.isLowSurrogate()) return i > 0 && s.at(i - 1).isHighSurrogate();
    return true;
}

}  // namespace

// Example: C:\it's becomes 'C:\\it\'s'. Non-ASCII characters and valid surrogate pairs are copied
// as they are.
QString _python_string_literal(const QString& text)
{
    QString out = QStringLiteral("'");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Backslash and quote are checked first, so they never reach escaped_char.
        if (c == u'\\' || c == u'\'') {
            out += u'\\';
            out += c;
        } else if (is_control(c.unicode()) || !in_pair(text, i)) {
            out += escaped_char(c);
        } else {
            out += c;
        }
    }
    return out + u'\'';
}

QString _python_triple_quoted(const QString& text)
{
    // Only the trimmed text is written, so leading and trailing blanks are not kept.
    const QString s = text.trimmed();
    QString out = QStringLiteral("\"\"\"");
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == u'"') {
            // Every third quote of a run, and quotes that would touch the closing ones,
            // are escaped: the literal cannot end early.
            qsizetype run = 1;
            while (i + run < s.size() && s.at(i + run) == u'"') ++run;
            const bool at_end = i + run == s.size();
            // Example: a run of 4 gives three escaped quotes then one plain, a run of 2 stays
            // plain, and a run at the end is escaped whole so it cannot join the closing quotes.
            // Plain leftovers are at most two and follow an escaped quote, so three plain quotes
            // never meet.
            const qsizetype escaped = at_end ? run : run - run % 3;
            for (qsizetype k = 0; k < run; ++k) out += k < escaped ? QStringLiteral("\\\"") : QStringLiteral("\"");
            // Skips the rest of the run, which the loop above has already written.
            i += run - 1;
        } else if (c == u'\\') {
            out += QStringLiteral("\\\\");
        } else if ((is_control(c.unicode()) && c != u'\n' && c != u'\t') || !in_pair(s, i)) {
            // Reached for CR, other controls and lone surrogates; line feeds and tabs stay
            // literal, which a triple-quoted literal allows.
            out += escaped_char(c);
        } else {
            out += c;
        }
    }
    return out + QStringLiteral("\"\"\"");
}

QString _python_code_for_sql(const QString& sql_text, const QString& db_path)
{
    const QString sql = sql_text.trimmed();
    // Without a path the program holds a placeholder for the user to replace; a given path becomes
    // an escaped single-quoted literal.
    const QString path = db_path.isEmpty() ? QStringLiteral("r\"PFAD_ZUR_DATENBANK.db\"") : _python_string_literal(db_path);

    const QStringList names = _named_sql_parameters(sql);
    QString params = QStringLiteral("{}");
    if (!names.isEmpty()) {
        QStringList lines = {QStringLiteral("{")};
        for (const QString& name : names) {
            QString quoted = name;
            // Backslashes are doubled before quotes are escaped; the other order would also double
            // the backslashes that escape the quotes.
            quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
            lines << QStringLiteral("    \"%1\": \"TODO\",").arg(quoted);
        }
        lines << QStringLiteral("}");
        params = lines.join(u'\n');
    }

    qsizetype statements = 0;
    try {
        statements = split_sql_statements(sql).size();
    } catch (const ValueError&) {
        // SQL that the splitter rejects counts as one statement, or none when empty, so it falls
        // through to the single-statement forms.
        statements = sql.isEmpty() ? 0 : 1;
    }

    QStringList lines = {
        QStringLiteral("# Python-Beispiel für ") + PYTHON_EDITOR_NAME,
        QStringLiteral("# Die Datenbankdatei ist dieselbe, die gerade in Kalvento geöffnet ist."),
        QStringLiteral("import sqlite3"),
        QString(),
        QStringLiteral("DB_PATH = ") + path,
        QStringLiteral("SQL = ") + _python_triple_quoted(sql.isEmpty() ? QStringLiteral("-- SQL hier einfügen") : sql),
        QStringLiteral("PARAMS = ") + params,
        QString(),
    };
    // Several statements go through executescript, which takes no parameters, so PARAMS is written
    // but not used in this form.
    if (statements > 1) {
        lines << QStringLiteral("# Mehrere SQL-Anweisungen werden als Skript ausgeführt.")
              << QStringLiteral("# Parameter sind dabei nicht vorgesehen.")
              << QStringLiteral("with sqlite3.connect(DB_PATH) as conn:") << QStringLiteral("    conn.executescript(SQL)")
              << QStringLiteral("    conn.commit()");
    } else if (writing_keywords().contains(_sql_action_keyword(sql))) {
        // Chosen by the statement's action keyword; this form commits and fetches nothing.
        lines << QStringLiteral("# Achtung: Diese Anweisung verändert Daten oder die Datenbankstruktur.")
              << QStringLiteral("with sqlite3.connect(DB_PATH) as conn:")
              << QStringLiteral("    conn.execute(SQL, PARAMS)") << QStringLiteral("    conn.commit()");
    } else {
        // The reading form, also used for empty SQL, whose placeholder is an SQL comment. Rows
        // come back as sqlite3.Row so dict(row) keys them by column name.
        lines << QStringLiteral("with sqlite3.connect(DB_PATH) as conn:")
              << QStringLiteral("    conn.row_factory = sqlite3.Row")
              << QStringLiteral("    rows = conn.execute(SQL, PARAMS).fetchall()") << QString()
              << QStringLiteral("for row in rows:") << QStringLiteral("    print(dict(row))") << QString()
              << QStringLiteral("# Später mit pandas:") << QStringLiteral("# import pandas as pd")
              << QStringLiteral("# with sqlite3.connect(DB_PATH) as conn:")
              << QStringLiteral("#     df = pd.read_sql_query(SQL, conn, params=PARAMS)")
              << QStringLiteral("# print(df.head())");
    }
    // Ends with a line feed so the program's last line is complete.
    return lines.join(u'\n') + u'\n';
}

}  // namespace sql_detail
