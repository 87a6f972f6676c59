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

namespace {

const QColor PHANTOM_BG(QStringLiteral("#FFF9C4"));
const QColor MISSING_BG(QStringLiteral("#FFCDD2"));
const QColor PENDING_FG(QStringLiteral("#37474F"));
const QColor GREY_FG(QStringLiteral("#9E9E9E"));
constexpr int TOOLTIP_MIN_LENGTH = 50;

// The application font as a point-sized font with a family (a pixel-sized font
// becomes 10 points).
QFont app_font()
{
    QFont f;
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
    qsizetype n = text.size();
    for (const QChar c : text)
        if (c.isLowSurrogate()) --n;
    return n;
}

// Rounds the exact binary value of `v` to a multiple of 10^n (n > 0), ties to even,
// and writes it without decimals.
QString round_to_tens(double v, int n)
{
    // 1074 fractional digits hold every double exactly.
    std::string buf(1500, '\0');
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, 1074);
    std::string s(buf.data(), res.ptr);
    bool negative = false;
    if (!s.empty() && s[0] == '-') {
        negative = true;
        s.erase(0, 1);
    }
    const auto dot = s.find('.');
    const std::string ip = s.substr(0, dot);
    const std::string fp = dot == std::string::npos ? std::string() : s.substr(dot + 1);
    const int k = static_cast<int>(ip.size());
    std::string kept;
    bool round_up = false;
    if (k >= n) {
        kept = ip.substr(0, static_cast<size_t>(k - n));
        const std::string dropped = ip.substr(static_cast<size_t>(k - n)) + fp;
        const char first = dropped[0];
        if (first > '5') {
            round_up = true;
        } else if (first == '5') {
            const bool rest_nonzero = dropped.find_first_not_of('0', 1) != std::string::npos;
            const int last = kept.empty() ? 0 : kept.back() - '0';
            round_up = rest_nonzero || (last % 2 == 1);
        }
    }
    if (kept.empty()) kept = "0";
    if (round_up) {
        int i = static_cast<int>(kept.size()) - 1;
        while (i >= 0 && kept[static_cast<size_t>(i)] == '9') kept[static_cast<size_t>(i--)] = '0';
        if (i < 0) kept.insert(kept.begin(), '1');
        else ++kept[static_cast<size_t>(i)];
    }
    std::string out = kept == "0" ? kept : kept + std::string(static_cast<size_t>(n), '0');
    if (negative) out.insert(0, "-");
    return QString::fromLatin1(out.c_str());
}

// Fixed-point text of `v` rounded to `digits` places (ties to even on the exact value).
QString rounded_text(double v, int digits)
{
    if (!std::isfinite(v)) return real_text(v);
    if (digits < 0) return round_to_tens(v, std::min(-digits, 400));
    digits = std::min(digits, 350);
    std::string buf(static_cast<size_t>(digits) + 420, '\0');
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, digits);
    return QString::fromLatin1(buf.data(), static_cast<qsizetype>(res.ptr - buf.data()));
}

// A value as it is written into the undo status text.
QString literal_text(const SqlValue& v)
{
    switch (v.type()) {
    case SqlValue::Type::Null: return QStringLiteral("NULL");
    case SqlValue::Type::Text: return py_repr(std::get<QString>(v.raw()));
    default: return value_text(v);
    }
}

// An empty text from the editor means NULL.
SqlValue editor_value(const QVariant& value)
{
    SqlValue v = SqlValue::from_qvariant(value);
    if (v.is_text() && std::get<QString>(v.raw()).isEmpty()) return SqlValue();
    return v;
}

bool is_blank(const SqlValue& v)
{
    return v.is_null() || (v.is_text() && std::get<QString>(v.raw()).trimmed().isEmpty());
}

// Runs the writes in one transaction of the manager (a savepoint inside a pending one)
// and commits them; when they fail, nothing of them stays, and the error's text is given.
std::optional<QString> write_or_roll_back(DatabaseManager& db, const std::function<void()>& writes)
{
    try {
        Transaction tx = db.transaction();
        writes();
        tx.commit();
    } catch (const std::exception& e) {
        return error_text(e);
    }
    return std::nullopt;
}

// Sets one column of the row with the given rowid.
QString update_cell_sql(const QString& table, const QString& column, const QString& rowid_name)
{
    return QStringLiteral("UPDATE ") + quote_identifier(table) + QStringLiteral(" SET ") + quote_identifier(column) +
           QStringLiteral(" = ? WHERE ") + rowid_name + QStringLiteral(" = ?");
}

}  // namespace

QString display_rounded_text(double v, int digits) { return rounded_text(v, digits); }

TableModel::TableModel(DatabaseManager& db, const QString& table_name, int page_size, bool force_readonly,
                       QObject* parent)
    : QAbstractTableModel(parent),
      _db(db),
      _table_name(table_name),
      _page_size(page_size),
      _force_readonly(force_readonly)
{
}

// --- state -----------------------------------------------------------------

bool TableModel::is_readonly() const
{
    if (_force_readonly || _rowid_name.isEmpty()) return true;
    return _schema && _schema->is_without_rowid();
}

int TableModel::page_count() const
{
    if (_page_size <= 0 || _total_rows <= 0) return 1;
    return static_cast<int>((_total_rows + _page_size - 1) / _page_size);
}

bool TableModel::_filter_active() const
{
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
    for (const QString& alias : {QStringLiteral("rowid"), QStringLiteral("_rowid_"), QStringLiteral("oid")}) {
        bool taken = false;
        for (const QString& h : _headers)
            if (ascii_equals_ci(h, alias)) taken = true;
        if (!taken) {
            _rowid_name = alias;
            break;
        }
    }

    _formats.assign(static_cast<size_t>(_headers.size()), ColumnFormat{});
    for (size_t i = 0; i < _schema->columns.size() && i < _formats.size(); ++i) {
        const ColumnInfo& c = _schema->columns[i];
        ColumnFormat& f = _formats[i];
        const QString t = c.display_type();
        const bool numeric_type = t == QLatin1String("REAL") || t == QLatin1String("INTEGER") ||
                                  t == QLatin1String("NUMERIC");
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
            if (fk->to_col && !fk->to_col->isEmpty()) target += QLatin1Char('.') + *fk->to_col;
            f.tooltip = QStringLiteral("Fremdschlüssel → ") + target + QLatin1Char('\n') +
                        (c.fk_label_cols.isEmpty() ? QStringLiteral("Anzeige: erste Textspalte (automatisch)")
                                                   : QStringLiteral("Anzeige: ") + c.fk_label_cols);
        }
    }
}

QString TableModel::_build_query(bool with_sort, std::vector<SqlValue>& params) const
{
    const QString table = quote_identifier(_table_name);
    QString sql = is_readonly() ? QStringLiteral("SELECT * FROM ") + table
                                : QStringLiteral("SELECT ") + _rowid_name + QStringLiteral(", * FROM ") + table;
    if (_filter_active()) {
        sql += QStringLiteral(" WHERE CAST(") + quote_identifier(_headers.at(*_filter_col)) +
               QStringLiteral(" AS TEXT) LIKE ?");
        params.emplace_back(QStringLiteral("%") + _filter_text + QStringLiteral("%"));
    }
    if (with_sort && _sort_active()) {
        sql += QStringLiteral(" ORDER BY ") + quote_identifier(_headers.at(*_sort_column)) +
               (_sort_order == Qt::DescendingOrder ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
    }
    return sql;
}

qint64 TableModel::_row_count()
{
    const CountKey key{_table_name, is_readonly(), _filter_col, _filter_text, _headers};
    if (_count_cache_key && *_count_cache_key == key && _count_cache_value) return *_count_cache_value;
    std::vector<SqlValue> params;
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM (") + _build_query(false, params) + QLatin1Char(')');
    _observe(sql);
    const std::optional<Row> row = _db.fetch_one_internal(sql, Params(params));
    const qint64 count = row && row->size() > 0 ? (*row)[0].to_int() : 0;
    _count_cache_key = key;
    _count_cache_value = count;
    return count;
}

bool TableModel::_load_page()
{
    if (_headers.isEmpty()) return true;
    try {
        std::vector<SqlValue> params;
        QString sql = _build_query(true, params);
        _total_rows = _row_count();
        emit row_count_changed(_total_rows);
        const int last = page_count() - 1;
        if (_current_page > last) _current_page = last;
        if (_current_page < 0) _current_page = 0;
        const qint64 offset = static_cast<qint64>(_current_page) * std::max(_page_size, 0);
        sql += QStringLiteral(" LIMIT ") + QString::number(_page_size) + QStringLiteral(" OFFSET ") +
               QString::number(offset);
        _observe(sql);
        Cursor cur = _db.execute_internal(sql, Params(params));
        std::vector<std::optional<qint64>> rowids;
        std::vector<std::vector<SqlValue>> data;
        rowids.reserve(static_cast<size_t>(std::max(_page_size, 0)));
        data.reserve(static_cast<size_t>(std::max(_page_size, 0)));
        const bool ro = is_readonly();
        while (std::optional<Row> r = cur.fetchone()) {
            const std::vector<SqlValue>& vals = r->values();
            if (ro) {
                rowids.emplace_back(std::nullopt);
                data.emplace_back(vals);
            } else {
                rowids.emplace_back(vals.empty() ? 0 : vals[0].to_int());
                data.emplace_back(vals.begin() + (vals.empty() ? 0 : 1), vals.end());
            }
        }
        _rowids = std::move(rowids);
        _data = std::move(data);
        return true;
    } catch (const std::exception& e) {
        emit error_occurred(error_text(e));
        return false;
    }
}

void TableModel::_reset_and_load()
{
    beginResetModel();
    _load_page();
    endResetModel();
}

void TableModel::reload()
{
    beginResetModel();
    _invalidate_count();
    _has_phantom = false;
    _pending_values.clear();
    _missing_required_cols.clear();
    // Rowids can change under a rebuild or re-import: old entries could hit other rows.
    _undo_stack.clear();
    _read_schema();
    if (_filter_col && (*_filter_col < 0 || *_filter_col >= _headers.size())) {
        _filter_col.reset();
        _filter_text.clear();
    }
    if (_sort_column && (*_sort_column < 0 || *_sort_column >= _headers.size())) {
        _sort_column.reset();
        _sort_order = Qt::AscendingOrder;
    }
    if (_headers.isEmpty()) {
        _rowids.clear();
        _data.clear();
    } else {
        _load_page();
    }
    endResetModel();
}

// --- Qt overrides ------------------------------------------------------------

int TableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) return 0;
    return static_cast<int>(_data.size()) + (_has_phantom ? 1 : 0);
}

int TableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid()) return 0;
    return static_cast<int>(_headers.size());
}

QString TableModel::_display_text(int col, const SqlValue& v) const
{
    const QString plain = value_text(v);
    if (col < 0 || static_cast<size_t>(col) >= _formats.size()) return plain;
    const ColumnFormat& f = _formats[static_cast<size_t>(col)];
    if (!f.numeric) return plain;
    double d = 0;
    if (v.is_integer()) d = static_cast<double>(std::get<qint64>(v.raw()));
    else if (v.is_real()) d = std::get<double>(v.raw());
    else if (!(v.is_text() && parse_real_text(std::get<QString>(v.raw()), &d) && std::isfinite(d))) return plain;
    QString text = f.round ? rounded_text(d, *f.round) : plain;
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

    if (_has_phantom && row == loaded) {
        const std::optional<SqlValue>* pending =
            static_cast<size_t>(col) < _pending_values.size() ? &_pending_values[static_cast<size_t>(col)] : nullptr;
        const bool has_value = pending && pending->has_value();
        const bool missing = _missing_required_cols.count(col) > 0;
        switch (role) {
        case Qt::DisplayRole:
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

    if (row < 0 || row >= loaded) return {};
    const std::vector<SqlValue>& r = _data[static_cast<size_t>(row)];
    if (static_cast<size_t>(col) >= r.size()) return {};
    const SqlValue& v = r[static_cast<size_t>(col)];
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
        case Qt::DisplayRole: return f ? f->header : _headers.at(section);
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
        return static_cast<qint64>(_current_page) * std::max(_page_size, 0) + section + 1;
    return {};
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (!is_readonly()) f |= Qt::ItemIsEditable;
    return f;
}

// --- editing -----------------------------------------------------------------

bool TableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || is_readonly()) return false;
    const int row = index.row();
    const int col = index.column();
    if (col < 0 || col >= _headers.size()) return false;
    const int loaded = static_cast<int>(_data.size());
    const SqlValue v = editor_value(value);

    if (_has_phantom && row == loaded) {
        if (_pending_values.size() < static_cast<size_t>(_headers.size()))
            _pending_values.resize(static_cast<size_t>(_headers.size()));
        _pending_values[static_cast<size_t>(col)] = v;
        _missing_required_cols.erase(col);
        emit dataChanged(index, index);
        return true;
    }
    if (row < 0 || row >= loaded) return false;
    std::vector<SqlValue>& r = _data[static_cast<size_t>(row)];
    if (static_cast<size_t>(col) >= r.size()) return false;
    const SqlValue& held = r[static_cast<size_t>(col)];
    if (held == v) return false;
    // The plain editor hands back the edit text of a number or blob it was opened on: left
    // unchanged, the stored value (and its type) stays.
    if (v.is_text() && !held.is_null() && !held.is_text() && std::get<QString>(v.raw()) == value_text(held))
        return false;
    const std::optional<qint64> rowid = _rowids[static_cast<size_t>(row)];
    if (!rowid) return false;

    if (const std::optional<QString> error = write_or_roll_back(_db, [&] {
            const QString sql = update_cell_sql(_table_name, _headers.at(col), _rowid_name);
            _observe(sql);
            _db.execute_internal(sql, Params{v, *rowid});
        })) {
        emit error_occurred(*error);
        return false;
    }
    _undo_stack.push_back(UndoEntry{*rowid, _headers.at(col), r[static_cast<size_t>(col)]});
    if (_undo_stack.size() > static_cast<size_t>(UNDO_LIMIT)) _undo_stack.erase(_undo_stack.begin());
    r[static_cast<size_t>(col)] = v;
    emit dataChanged(index, index);
    emit data_modified();
    return true;
}

QString TableModel::undo_last()
{
    if (_undo_stack.empty()) return QString();
    const UndoEntry entry = _undo_stack.back();
    _undo_stack.pop_back();
    if (const std::optional<QString> error = write_or_roll_back(_db, [&] {
            const QString sql = update_cell_sql(_table_name, entry.column, _rowid_name);
            _observe(sql);
            _db.execute_internal(sql, Params{entry.previous, entry.rowid});
        })) {
        emit error_occurred(*error);
        return QString();
    }
    const int col = static_cast<int>(_headers.indexOf(entry.column));
    if (col >= 0) {
        for (size_t r = 0; r < _rowids.size(); ++r) {
            if (_rowids[r] && *_rowids[r] == entry.rowid && static_cast<size_t>(col) < _data[r].size()) {
                _data[r][static_cast<size_t>(col)] = entry.previous;
                const QModelIndex idx = index(static_cast<int>(r), col);
                emit dataChanged(idx, idx);
                break;
            }
        }
    }
    emit data_modified();
    return QStringLiteral("Änderung in \"") + entry.column + QStringLiteral("\" rückgaengig gemacht (Wert: ") +
           literal_text(entry.previous) + QLatin1Char(')');
}

void TableModel::_drop_undo_entries(const std::set<qint64>& rowids)
{
    _undo_stack.erase(std::remove_if(_undo_stack.begin(), _undo_stack.end(),
                                     [&](const UndoEntry& e) { return rowids.count(e.rowid) > 0; }),
                      _undo_stack.end());
}

// --- paging, sorting, filtering ---------------------------------------------

void TableModel::go_to_page(int page)
{
    const int target = std::clamp(page, 0, page_count() - 1);
    if (target == _current_page) return;
    _current_page = target;
    _reset_and_load();
}

void TableModel::next_page() { go_to_page(_current_page + 1); }
void TableModel::prev_page() { go_to_page(_current_page - 1); }

void TableModel::sort(int column, Qt::SortOrder order)
{
    _sort_column = column;
    _sort_order = order;
    _current_page = 0;
    _reset_and_load();
}

void TableModel::set_filter(std::optional<int> column, const QString& text)
{
    if (!column || text.isEmpty()) {
        _filter_col.reset();
        _filter_text.clear();
    } else {
        _filter_col = column;
        _filter_text = text;
    }
    _invalidate_count();
    _current_page = 0;
    _reset_and_load();
}

// --- phantom row, insert, delete ---------------------------------------------

void TableModel::add_empty_row()
{
    if (is_readonly() || _has_phantom || _headers.isEmpty()) return;
    const int row = static_cast<int>(_data.size());
    beginInsertRows(QModelIndex(), row, row);
    _has_phantom = true;
    _pending_values.assign(static_cast<size_t>(_headers.size()), std::nullopt);
    _missing_required_cols.clear();
    endInsertRows();
}

void TableModel::discard_pending_row()
{
    if (!_has_phantom) return;
    const int row = static_cast<int>(_data.size());
    _removing_phantom = true;
    beginRemoveRows(QModelIndex(), row, row);
    _has_phantom = false;
    _pending_values.clear();
    _missing_required_cols.clear();
    endRemoveRows();
    _removing_phantom = false;
}

std::set<int> TableModel::_missing_required(QStringList& names) const
{
    // Required: NOT NULL without a default and outside the primary key.
    std::set<int> missing;
    if (!_schema) return missing;
    for (size_t c = 0; c < _schema->columns.size() && c < static_cast<size_t>(_headers.size()); ++c) {
        const ColumnInfo& info = _schema->columns[c];
        if (!info.not_null || info.default_value || info.is_primary_key()) continue;
        const bool filled = c < _pending_values.size() && _pending_values[c] && !is_blank(*_pending_values[c]);
        if (!filled) {
            missing.insert(static_cast<int>(c));
            names << info.name;
        }
    }
    return missing;
}

bool TableModel::commit_pending_row()
{
    if (!_has_phantom) return true;
    std::vector<int> cols;
    for (size_t c = 0; c < _pending_values.size() && c < static_cast<size_t>(_headers.size()); ++c)
        if (_pending_values[c] && !_pending_values[c]->is_null()) cols.push_back(static_cast<int>(c));
    if (cols.empty()) {
        discard_pending_row();
        return true;
    }

    QStringList missing_names;
    const std::set<int> missing = _missing_required(missing_names);
    if (!missing.empty()) {
        _missing_required_cols = missing;
        const int row = static_cast<int>(_data.size());
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
        emit pending_row_incomplete(missing_names);
        return false;
    }

    const QString table = quote_identifier(_table_name);
    qint64 new_rowid = 0;
    const auto insert_row = [&] {
        QStringList names;
        QStringList marks;
        std::vector<SqlValue> params;
        for (int c : cols) {
            names << quote_identifier(_headers.at(c));
            marks << QStringLiteral("?");
            params.push_back(*_pending_values[static_cast<size_t>(c)]);
        }
        const QString sql = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") +
                            names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                            marks.join(QStringLiteral(", ")) + QLatin1Char(')');
        _observe(sql);
        Cursor cur = _db.execute_internal(sql, Params(params));
        new_rowid = cur.lastrowid();
    };
    if (const std::optional<QString> error = write_or_roll_back(_db, insert_row)) {
        emit error_occurred(*error);
        if (_has_phantom) discard_pending_row();
        return false;
    }

    const QString back = QStringLiteral("SELECT ") + _rowid_name + QStringLiteral(", * FROM ") + table +
                         QStringLiteral(" WHERE ") + _rowid_name + QStringLiteral(" = ?");
    _observe(back);
    std::optional<Row> stored;
    try {
        stored = _db.fetch_one_internal(back, Params{new_rowid});
    } catch (const std::exception&) {
        stored.reset();
    }
    std::vector<SqlValue> values;
    if (stored && stored->size() > 0) {
        values.assign(stored->values().begin() + 1, stored->values().end());
    } else {
        // Not readable by its rowid (gone already): show what was typed.
        values.assign(static_cast<size_t>(_headers.size()), SqlValue());
        for (int c : cols) values[static_cast<size_t>(c)] = *_pending_values[static_cast<size_t>(c)];
    }
    values.resize(static_cast<size_t>(_headers.size()));

    _has_phantom = false;
    _pending_values.clear();
    _missing_required_cols.clear();
    _rowids.emplace_back(new_rowid);
    _data.push_back(std::move(values));
    // A rowid freed by an earlier delete may come back: never undo into it.
    _drop_undo_entries({new_rowid});
    ++_total_rows;
    if (_count_cache_value) *_count_cache_value += 1;
    emit row_count_changed(_total_rows);
    const int row = static_cast<int>(_data.size()) - 1;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    emit data_modified();
    return true;
}

bool TableModel::delete_rows(const std::vector<int>& rows)
{
    if (is_readonly()) {
        emit error_occurred(QStringLiteral("Diese Tabelle ist schreibgeschützt (WITHOUT ROWID)."));
        return false;
    }
    const int loaded = static_cast<int>(_data.size());
    std::vector<int> sorted(rows);
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (_has_phantom && std::find(sorted.begin(), sorted.end(), loaded) != sorted.end()) discard_pending_row();

    std::vector<SqlValue> params;
    std::set<qint64> ids;
    for (int r : sorted) {
        if (r < 0 || r >= loaded) continue;
        const std::optional<qint64>& id = _rowids[static_cast<size_t>(r)];
        if (!id) continue;
        params.emplace_back(*id);
        ids.insert(*id);
    }
    if (params.empty()) return true;

    if (const std::optional<QString> error = write_or_roll_back(_db, [&] {
            QStringList marks;
            for (size_t i = 0; i < params.size(); ++i) marks << QStringLiteral("?");
            const QString sql = QStringLiteral("DELETE FROM ") + quote_identifier(_table_name) +
                                QStringLiteral(" WHERE ") + _rowid_name + QStringLiteral(" IN (") +
                                marks.join(QStringLiteral(", ")) + QLatin1Char(')');
            _observe(sql);
            _db.execute_internal(sql, Params(params));
        })) {
        emit error_occurred(*error);
        return false;
    }
    _drop_undo_entries(ids);
    _invalidate_count();
    beginResetModel();
    _has_phantom = false;
    _pending_values.clear();
    _missing_required_cols.clear();
    _load_page();
    endResetModel();
    emit data_modified();
    return true;
}

std::optional<qint64> TableModel::get_rowid(int row) const
{
    if (row < 0 || static_cast<size_t>(row) >= _rowids.size()) return std::nullopt;
    return _rowids[static_cast<size_t>(row)];
}

std::vector<std::vector<SqlValue>> TableModel::get_all_rows() const
{
    std::vector<std::vector<SqlValue>> rows;
    if (_headers.isEmpty()) return rows;
    try {
        std::vector<SqlValue> params;
        const QString sql = _build_query(true, params);
        _observe(sql);
        Cursor cur = _db.execute_internal(sql, Params(params));
        const bool ro = is_readonly();
        while (std::optional<Row> r = cur.fetchone()) {
            const std::vector<SqlValue>& vals = r->values();
            if (ro || vals.empty()) rows.emplace_back(vals);
            else rows.emplace_back(vals.begin() + 1, vals.end());
        }
    } catch (const std::exception&) {
        rows.clear();
    }
    return rows;
}

std::function<bool(std::vector<SqlValue>&)> TableModel::stream_all_rows() const
{
    if (_headers.isEmpty()) return [](std::vector<SqlValue>&) { return false; };
    std::vector<SqlValue> params;
    const QString sql = _build_query(true, params);
    _observe(sql);
    auto cursor = std::make_shared<Cursor>(_db.execute_internal(sql, Params(params)));
    const size_t skip = is_readonly() ? 0 : 1;
    return [cursor, skip](std::vector<SqlValue>& row) {
        std::optional<Row> r = cursor->fetchone();
        if (!r) {
            cursor->close();
            return false;
        }
        const std::vector<SqlValue>& vals = r->values();
        row.assign(vals.begin() + static_cast<std::ptrdiff_t>(std::min(skip, vals.size())), vals.end());
        return true;
    };
}
