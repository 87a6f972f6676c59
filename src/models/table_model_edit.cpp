#include "models/table_model.h"

#include <QColor>
#include <QRegularExpression>
#include <algorithm>
#include <functional>

#include "database/errors.h"
#include "database/sql_utils.h"

namespace {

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

// Whether SQLite gives a column of this declared type INTEGER, REAL or NUMERIC affinity
// (the rules of its documentation, in their order).
bool numeric_affinity(const QString& declared_type)
{
    const QString t = declared_type.toUpper();
    if (t.contains(QLatin1String("INT"))) return true;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB")) || t.contains(QLatin1String("TEXT")))
        return false;
    if (t.contains(QLatin1String("BLOB")) || t.trimmed().isEmpty()) return false;
    return true;
}

// A number written with a decimal comma ("20,50", "-0,5", "1.234,56") or with more than one
// thousands point ("1.234.567") in the form with a point ("20.50", "1234.56", "1234567"); none
// for every other text ("1.234" is the decimal it has always been).
std::optional<QString> decimal_comma_number(const QString& text)
{
    static const QRegularExpression comma(
        QStringLiteral("^([+-]?)(?:(\\d+|\\d{1,3}(?:\\.\\d{3})+),(\\d+)|(\\d{1,3}(?:\\.\\d{3}){2,}))$"));
    const QRegularExpressionMatch m = comma.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    if (m.hasCaptured(4)) return m.captured(1) + m.captured(4).remove(QLatin1Char('.'));
    return m.captured(1) + m.captured(2).remove(QLatin1Char('.')) + QLatin1Char('.') + m.captured(3);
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

bool is_lock_refusal(const QString& error_text)
{
    // SQLite's own words stay in every German text of the failure.
    return error_text.contains(QLatin1String("database is locked"));
}

std::optional<QString> TableModel::_write(const std::function<void()>& writes)
{
    if (_write_observer) _write_observer(true);
    std::optional<QString> error = write_or_roll_back(_db, writes);
    if (_write_observer) _write_observer(false);
    return error;
}

// --- editing -----------------------------------------------------------------

bool TableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || is_readonly()) return false;
    const int row = index.row();
    const int col = index.column();
    if (col < 0 || col >= _headers.size()) return false;
    const int loaded = static_cast<int>(_data.size());
    SqlValue v = editor_value(value);
    // A decimal comma typed into a number column is the number, not a text.
    if (v.is_text() && _schema && static_cast<size_t>(col) < _schema->columns.size() &&
        numeric_affinity(_schema->columns[static_cast<size_t>(col)].type))
        if (const std::optional<QString> number = decimal_comma_number(std::get<QString>(v.raw()))) v = SqlValue(*number);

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

    qint64 new_rowid = *rowid;
    if (const std::optional<QString> error = _write([&] { new_rowid = _update_cell(*rowid, _headers.at(col), v); })) {
        emit error_occurred(*error);
        return false;
    }
    _undo_stack.push_back(UndoEntry{*rowid, _headers.at(col), r[static_cast<size_t>(col)]});
    if (_undo_stack.size() > static_cast<size_t>(UNDO_LIMIT)) _undo_stack.erase(_undo_stack.begin());
    r[static_cast<size_t>(col)] = v;
    // A trigger may have changed more of the row than the cell, and the column's affinity
    // the value's type: the row shows what the file now holds.
    if (std::optional<std::vector<SqlValue>> stored = _read_back_row(new_rowid)) r = std::move(*stored);
    emit dataChanged(this->index(row, 0), this->index(row, columnCount() - 1));
    if (new_rowid != *rowid) _rowid_moved(*rowid, new_rowid);
    else _after_write({*rowid}, false);
    emit data_modified();
    return true;
}

bool TableModel::_is_rowid_column(const QString& column) const
{
    if (!_schema || !_uses_rowid_order()) return false;
    const std::vector<ColumnInfo> key = _schema->primary_key_columns();
    return key.size() == 1 && key.front().name == column &&
           key.front().type.trimmed().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
}

qint64 TableModel::_update_cell(qint64 rowid, const QString& column, const SqlValue& value)
{
    QString sql = update_cell_sql(_table_name, column, _rowid_name);
    // A new value of the INTEGER PRIMARY KEY is the row's new rowid.
    const bool moves = _is_rowid_column(column);
    if (moves) sql += QStringLiteral(" RETURNING ") + _rowid_name;
    _observe(sql);
    Cursor cur = _db.execute_internal(sql, Params{value, rowid});
    qint64 now = rowid;
    if (moves)
        if (const std::optional<Row> back = cur.fetchone(); back && back->size() > 0) now = (*back)[0].to_int();
    cur.close();
    return now;
}

void TableModel::_rowid_moved(qint64 from, qint64 to)
{
    for (std::optional<qint64>& id : _rowids)
        if (id && *id == from) id = to;
    for (UndoEntry& e : _undo_stack)
        if (e.rowid == from) e.rowid = to;
    _after_write({from}, true);
    _after_write({to}, false);
}

QString TableModel::undo_last()
{
    if (_undo_stack.empty()) return QString();
    const UndoEntry entry = _undo_stack.back();
    _undo_stack.pop_back();
    qint64 now = entry.rowid;
    if (const std::optional<QString> error =
            _write([&] { now = _update_cell(entry.rowid, entry.column, entry.previous); })) {
        emit error_occurred(*error);
        return QString();
    }
    const int col = static_cast<int>(_headers.indexOf(entry.column));
    if (col >= 0) {
        for (size_t r = 0; r < _rowids.size(); ++r) {
            if (_rowids[r] && *_rowids[r] == entry.rowid && static_cast<size_t>(col) < _data[r].size()) {
                _data[r][static_cast<size_t>(col)] = entry.previous;
                if (std::optional<std::vector<SqlValue>> stored = _read_back_row(now)) _data[r] = std::move(*stored);
                emit dataChanged(index(static_cast<int>(r), 0), index(static_cast<int>(r), columnCount() - 1));
                break;
            }
        }
    }
    if (now != entry.rowid) _rowid_moved(entry.rowid, now);
    else _after_write({entry.rowid}, false);
    emit data_modified();
    return QStringLiteral("Änderung in \"") + entry.column + QStringLiteral("\" rückgängig gemacht (Wert: ") +
           literal_text(entry.previous) + QLatin1Char(')');
}

void TableModel::_drop_undo_entries(const std::set<qint64>& rowids)
{
    _undo_stack.erase(std::remove_if(_undo_stack.begin(), _undo_stack.end(),
                                     [&](const UndoEntry& e) { return rowids.count(e.rowid) > 0; }),
                      _undo_stack.end());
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

std::optional<std::vector<SqlValue>> TableModel::_read_back_row(qint64 rowid)
{
    const QString back = QStringLiteral("SELECT ") + _rowid_name + QStringLiteral(", * FROM ") +
                         quote_identifier(_table_name) + QStringLiteral(" WHERE ") + _rowid_name +
                         QStringLiteral(" = ?");
    _observe(back);
    std::optional<Row> stored;
    try {
        stored = _db.fetch_one_internal(back, Params{rowid});
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!stored || stored->size() == 0) return std::nullopt;
    std::vector<SqlValue> values(stored->values().begin() + 1, stored->values().end());
    values.resize(static_cast<size_t>(_headers.size()));
    return values;
}

std::vector<SqlValue> TableModel::_read_back_inserted(qint64 rowid, const std::vector<int>& cols)
{
    if (std::optional<std::vector<SqlValue>> stored = _read_back_row(rowid)) return std::move(*stored);
    // Not readable by its rowid (gone already): show what was typed.
    std::vector<SqlValue> values(static_cast<size_t>(_headers.size()), SqlValue());
    for (int c : cols) values[static_cast<size_t>(c)] = *_pending_values[static_cast<size_t>(c)];
    return values;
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
    if (const std::optional<QString> error = _write(insert_row)) {
        emit error_occurred(*error);
        // Refused for a lock: the new row keeps what was typed for another try.
        if (_has_phantom && !is_lock_refusal(*error)) discard_pending_row();
        return false;
    }

    std::vector<SqlValue> values = _read_back_inserted(new_rowid, cols);
    _has_phantom = false;
    _pending_values.clear();
    _missing_required_cols.clear();
    _rowids.emplace_back(new_rowid);
    _data.push_back(std::move(values));
    // A rowid freed by an earlier delete may come back: never undo into it.
    _drop_undo_entries({new_rowid});
    // With the order at hand the count follows it (a row outside the filter does not
    // count); otherwise it grows by one until the order is there.
    const bool exact = _uses_rowid_order() && _order && !_order_pending;
    _after_write({_rowids.back().value_or(0)}, false);
    if (!exact) {
        ++_total_rows;
        if (_count_cache_value) *_count_cache_value += 1;
    }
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

    if (const std::optional<QString> error = _write([&] {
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
    // The deleted rows leave the page at once; the page is then read again, so that the
    // rows after them move up.
    beginResetModel();
    _has_phantom = false;
    _pending_values.clear();
    _missing_required_cols.clear();
    for (size_t i = _rowids.size(); i-- > 0;) {
        if (_rowids[i] && ids.count(*_rowids[i])) {
            _rowids.erase(_rowids.begin() + static_cast<std::ptrdiff_t>(i));
            _data.erase(_data.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    endResetModel();
    const std::vector<qint64> deleted(ids.begin(), ids.end());
    if (_uses_rowid_order() && (_order || _order_pending)) {
        const bool exact = _order && !_order_pending;
        _after_write(deleted, true);
        if (exact) {
            emit row_count_changed(_total_rows);
            _current_page = std::clamp(_current_page, 0, _last_page());
            _request_page();
        } else {
            if (_count_known) _total_rows = std::max<qint64>(0, _total_rows - static_cast<qint64>(deleted.size()));
            // Near either end the page is read again at once, elsewhere once the order is there.
            if (_near_an_end(_current_page)) _request_page();
            else _page_stale = true;
        }
    } else {
        ++_write_epoch;
        _invalidate_count();
        _start_load();
    }
    emit data_modified();
    return true;
}

std::optional<qint64> TableModel::get_rowid(int row) const
{
    if (row < 0 || static_cast<size_t>(row) >= _rowids.size()) return std::nullopt;
    return _rowids[static_cast<size_t>(row)];
}

