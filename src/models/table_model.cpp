/*
 * Implements TableModel's schema reading, state queries and the read side of the Qt model (row and
 * column counts, cell data, headers, flags). _read_schema fills the headers, picks the name under
 * which the rowid is selected, and caches a ColumnFormat per column, which data and headerData
 * then use without lookups. data serves three kinds of cell: the phantom row after the loaded
 * rows, NULL cells, and ordinary values. Phantom cells show typed values and mark required columns
 * still empty. NULL cells get a placeholder in grey italics, and ordinary values a cut,
 * numerically formatted display text.
 */
#include "models/table_model.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <algorithm>
#include <charconv>
#include <functional>
#include <memory>
#include <cmath>
#include <string>

#include "database/errors.h"
#include "database/sql_utils.h"
#include "common/text_cut.h"

namespace {

// Backgrounds of the phantom row (the red one marks a required column still empty), and the text
// colours of typed values and of empty or NULL cells.
const QColor PHANTOM_BG(QStringLiteral("#FFF9C4"));
const QColor MISSING_BG(QStringLiteral("#FFCDD2"));
const QColor PENDING_FG(QStringLiteral("#37474F"));
const QColor GREY_FG(QStringLiteral("#9E9E9E"));
// A tooltip repeats a value only when it has more than this many code points.
constexpr int TOOLTIP_MIN_LENGTH = 50;

// The application font as a point-sized font with a family (a pixel-sized font
// becomes 10 points).
QFont app_font()
{
    QFont f;
    // QGuiApplication::font is asked only when a GUI application runs; otherwise the default QFont
    // is kept.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) f = QGuiApplication::font();
    if (f.family().isEmpty()) {
#ifdef Q_OS_WIN
        f.setFamily(QStringLiteral("Segoe UI"));
#endif
    }
    if (f.pointSize() <= 0 && f.pointSizeF() <= 0) f.setPointSize(10);
    return f;
}

// Length in characters (a surrogate pair counts once).
qsizetype code_points(const QString& text)
{
    // Each surrogate pair holds one low surrogate, so one is subtracted per low surrogate. "😀ab"
    // has size 4 and counts as 3.
    qsizetype n = text.size();
    for (const QChar c : text)
        if (c.isLowSurrogate()) --n;
    return n;
}

}  // namespace

TableModel::TableModel(DatabaseManager& db, const QString& table_name, int page_size, bool force_readonly,
                       QObject* parent)
    : QAbstractTableModel(parent),
      _db(db),
      _table_name(table_name),
      _page_size(page_size),
      _force_readonly(force_readonly)
{
}

TableModel::~TableModel()
{
    // Stops the workers and closes their connections before the model goes.
    if (_worker) _worker->request_stop();
    if (_order_worker) _order_worker->request_stop();
    // The team holding the workers' shared connections is released only after these workers.
    _worker.reset();
    _order_worker.reset();
    _team.reset();
}

// --- state -----------------------------------------------------------------

bool TableModel::is_readonly() const
{
    // Without a free rowid alias, rows cannot be addressed, so the model is read-only; a WITHOUT
    // ROWID table is read-only too.
    if (_force_readonly || _rowid_name.isEmpty()) return true;
    return _schema && _schema->is_without_rowid();
}

int TableModel::page_count() const
{
    if (_page_size <= 0 || _total_rows <= 0) return 1;
    // Ceiling division: 1001 rows at 500 a page give (1001 + 499) / 500 = 3 pages. An empty table
    // or a non-positive page size still reports one page.
    return static_cast<int>((_total_rows + _page_size - 1) / _page_size);
}

bool TableModel::_uses_rowid_order() const
{
    // A view reads like a table without its CREATE TABLE text.
    if (_rowid_name.isEmpty() || !_schema || _schema->is_view || _schema->create_sql.isEmpty()) return false;
    // A WITHOUT ROWID table has no rowid to order by.
    return !_schema->is_without_rowid();
}

bool TableModel::has_pending_values() const
{
    if (!_has_phantom) return false;
    // A typed NULL does not count, so a phantom row of only NULLs counts as having no values.
    return std::any_of(_pending_values.begin(), _pending_values.end(),
                       [](const std::optional<SqlValue>& v) { return v && !v->is_null(); });
}

bool TableModel::_filter_active() const
{
    // Both column indexes are checked against the headers, so a filter or sort column beyond the
    // current columns counts as inactive.
    return !_filter_text.isEmpty() && _filter_col && *_filter_col >= 0 && *_filter_col < _headers.size();
}

bool TableModel::_sort_active() const
{
    return _sort_column && *_sort_column >= 0 && *_sort_column < _headers.size();
}

void TableModel::_observe(const QString& sql) const
{
    if (_sql_observer) _sql_observer(sql);
}

// --- reading -----------------------------------------------------------------

void TableModel::_read_schema()
{
    try {
        // On failure the headers and formats are cleared, while the previous _schema and
        // _rowid_name stay as they were.
        TableSchema schema = SchemaReader(_db).read_table(_table_name);
        _headers = schema.column_names();
        _schema = std::move(schema);
    } catch (const std::exception& e) {
        _headers.clear();
        _formats.clear();
        emit error_occurred(QStringLiteral("Schema konnte nicht gelesen werden: ") + error_text(e));
        return;
    }

    // A column named rowid hides the rowid; take the first alias that no column uses.
    _rowid_name.clear();
    // The match ignores letter case: with columns ROWID and _rowid_, the name becomes oid. With
    // all three taken, it stays empty and the model is read-only.
    for (const QString& alias : {QStringLiteral("rowid"), QStringLiteral("_rowid_"), QStringLiteral("oid")}) {
        bool taken = false;
        for (const QString& h : _headers)
            if (ascii_equals_ci(h, alias)) taken = true;
        if (!taken) {
            _rowid_name = alias;
            break;
        }
    }

    // One format per header; the loop stops at the shorter of columns and headers, so any extra
    // header keeps the default, unformatted entry.
    _formats.assign(static_cast<size_t>(_headers.size()), ColumnFormat{});
    for (size_t i = 0; i < _schema->columns.size() && i < _formats.size(); ++i) {
        const ColumnInfo& c = _schema->columns[i];
        ColumnFormat& f = _formats[i];
        const QString t = c.display_type();
        const bool numeric_type = t == QLatin1String("REAL") || t == QLatin1String("INTEGER") ||
                                  t == QLatin1String("NUMERIC");
        // Only a numeric type with a rounding or a unit symbol is formatted; other numeric columns
        // show their plain text.
        f.numeric = numeric_type && (c.display_round.has_value() || !c.display_symbol.isEmpty());
        f.round = c.display_round;
        f.symbol = c.display_symbol;
        f.header = c.name;
        const ForeignKeyInfo* fk = nullptr;
        for (const ForeignKeyInfo& k : _schema->foreign_keys)
            if (k.from_col == c.name) fk = &k;
        if (fk) {
            f.header = QStringLiteral("🔗 ") + c.name;
            QString target = fk->table;
            // The target column is appended only when the key names one: "t.id", or just "t".
            if (fk->to_col && !fk->to_col->isEmpty()) target += QLatin1Char('.') + *fk->to_col;
            f.tooltip = QStringLiteral("Fremdschlüssel → ") + target + QLatin1Char('\n') +
                        (c.fk_label_cols.isEmpty() ? QStringLiteral("Anzeige: erste Textspalte (automatisch)")
                                                   : QStringLiteral("Anzeige: ") + c.fk_label_cols);
        }
    }
}

// --- Qt overrides ------------------------------------------------------------

int TableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) return 0;
    // The phantom row adds one row after the loaded ones.
    return static_cast<int>(_data.size()) + (_has_phantom ? 1 : 0);
}

int TableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid()) return 0;
    return static_cast<int>(_headers.size());
}

QString TableModel::_display_text(int col, const SqlValue& v) const
{
    // Only the start of a long value is laid out: a text of megabytes would take seconds to paint.
    if (v.is_blob() && std::get<QByteArray>(v.raw()).size() > CELL_TEXT_LIMIT)
        return cut_cell_text(value_text(SqlValue(std::get<QByteArray>(v.raw()).left(CELL_TEXT_LIMIT + 1))));
    const QString plain = v.is_text() ? cut_cell_text(std::get<QString>(v.raw())) : value_text(v);
    if (col < 0 || static_cast<size_t>(col) >= _formats.size()) return plain;
    const ColumnFormat& f = _formats[static_cast<size_t>(col)];
    if (!f.numeric) return plain;
    double d = 0;
    if (v.is_integer()) d = static_cast<double>(std::get<qint64>(v.raw()));
    else if (v.is_real()) d = std::get<double>(v.raw());
    else if (!(v.is_text() && parse_real_text(std::get<QString>(v.raw()), &d) && std::isfinite(d))) return plain;
    // Without a rounding, the plain text is kept and only the symbol is appended: 3.5 with the
    // symbol € shows "3.5 €".
    QString text = f.round ? display_rounded_text(d, *f.round) : plain;
    if (!f.symbol.isEmpty()) text += QLatin1Char(' ') + f.symbol;
    return text;
}

QVariant TableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return {};
    const int row = index.row();
    const int col = index.column();
    if (col < 0 || col >= _headers.size()) return {};
    const int loaded = static_cast<int>(_data.size());

    // The phantom row sits at index loaded, right after the last loaded row.
    if (_has_phantom && row == loaded) {
        const std::optional<SqlValue>* pending =
            static_cast<size_t>(col) < _pending_values.size() ? &_pending_values[static_cast<size_t>(col)] : nullptr;
        const bool has_value = pending && pending->has_value();
        const bool missing = _missing_required_cols.count(col) > 0;
        switch (role) {
        // Column -1 makes _display_text skip the column format, so typed values appear
        // unformatted.
        case Qt::DisplayRole: return has_value ? _display_text(-1, **pending) : QString();
        case Qt::EditRole: return has_value ? value_text(**pending) : QString();
        case Qt::BackgroundRole: return QBrush(missing ? MISSING_BG : PHANTOM_BG);
        case Qt::ForegroundRole: return QBrush(has_value ? PENDING_FG : GREY_FG);
        case Qt::ToolTipRole:
            if (missing) {
                const QString name = col < _headers.size() ? _headers.at(col) : QStringLiteral("?");
                return QStringLiteral("Pflichtfeld '") + name + QStringLiteral("' muss ausgefüllt werden.");
            }
            return QStringLiteral("Neue Zeile: Pflichtfelder ausfüllen, dann Zeile verlassen.");
        default: return {};
        }
    }

    // A row beyond those loaded, or a row shorter than the headers, gives an empty QVariant.
    if (row < 0 || row >= loaded) return {};
    const std::vector<SqlValue>& r = _data[static_cast<size_t>(row)];
    if (static_cast<size_t>(col) >= r.size()) return {};
    const SqlValue& v = r[static_cast<size_t>(col)];
    // A NULL is kept apart from an empty text: it displays the placeholder, but editing starts
    // from an empty string.
    if (v.is_null()) {
        switch (role) {
        case Qt::DisplayRole: return NULL_PLACEHOLDER;
        case Qt::EditRole: return QString();
        case Qt::ForegroundRole: return QBrush(GREY_FG);
        case Qt::FontRole: {
            QFont f = app_font();
            f.setItalic(true);
            return f;
        }
        case Qt::ToolTipRole: return QStringLiteral("NULL – kein Wert gesetzt");
        default: return {};
        }
    }
    switch (role) {
    case Qt::DisplayRole: return _display_text(col, v);
    case Qt::EditRole: return value_text(v);
    case Qt::ToolTipRole: {
        const QString text = value_text(v);
        // The tooltip uses value_text, not the cut display text.
        if (code_points(text) > TOOLTIP_MIN_LENGTH) return text;
        return {};
    }
    default: return {};
    }
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= _headers.size()) return {};
        const ColumnFormat* f =
            static_cast<size_t>(section) < _formats.size() ? &_formats[static_cast<size_t>(section)] : nullptr;
        switch (role) {
        case Qt::DisplayRole: {
            // The cached header carries the foreign-key mark; without a format entry, the plain
            // column name is shown.
            const QString text = f ? f->header : _headers.at(section);
            // The sorted column shows that its rows are on their way.
            if (is_loading() && _sort_active() && *_sort_column == section) return text + QStringLiteral("  ⏳");
            return text;
        }
        case Qt::FontRole: {
            QFont font = app_font();
            font.setBold(true);
            return font;
        }
        case Qt::ToolTipRole:
            if (f && !f->tooltip.isEmpty()) return f->tooltip;
            return {};
        default: return {};
        }
    }
    if (role == Qt::DisplayRole && section >= 0)
        return static_cast<qint64>(_shown_page) * std::max(_page_size, 0) + section + 1;
    return {};
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // Editing follows is_readonly, so a forced read-only model, a table without a free rowid alias
    // or a WITHOUT ROWID table gives no editors.
    if (!is_readonly()) f |= Qt::ItemIsEditable;
    return f;
}

