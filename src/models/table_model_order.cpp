// Keeping the recorded row order exact after the model's own writes: a written row is
// taken out of the order and put back where the sort (and the filter) now place it.
#include "models/table_model.h"

#include <algorithm>
#include <unordered_set>

#include "database/sql_utils.h"

void TableModel::_after_write(const std::vector<qint64>& rowids, bool deleted)
{
    ++_write_epoch;
    if (!_uses_rowid_order() || rowids.empty()) return;
    if (_order_pending) {
        // The order on its way may or may not hold these writes: place them when it is there.
        _touched.insert(_touched.end(), rowids.begin(), rowids.end());
        return;
    }
    if (!_order) return;
    if (deleted) {
        const std::unordered_set<qint64> gone(rowids.begin(), rowids.end());
        std::erase_if(*_order, [&](qint64 id) { return gone.count(id) > 0; });
    } else if (!_sort_active() && !_filter_active()) {
        // All rows by rowid: an edit moves nothing, a new row takes its rowid's place.
        for (qint64 id : rowids) {
            const auto pos = std::lower_bound(_order->begin(), _order->end(), id);
            if (pos == _order->end() || *pos != id) _order->insert(pos, id);
        }
    } else {
        _place_rows(rowids);
    }
    _set_total(static_cast<qint64>(_order->size()));
}

void TableModel::_place_rows(const std::vector<qint64>& rowids)
{
    std::vector<qint64>& order = *_order;
    // Where a single row stood: most edits leave it there, which two comparisons confirm.
    std::optional<size_t> was_at;
    if (rowids.size() == 1) {
        const auto it = std::find(order.begin(), order.end(), rowids.front());
        if (it != order.end()) {
            was_at = static_cast<size_t>(it - order.begin());
            order.erase(it);
        }
    } else {
        const std::unordered_set<qint64> moving(rowids.begin(), rowids.end());
        std::erase_if(order, [&](qint64 id) { return moving.count(id) > 0; });
    }
    for (qint64 id : rowids) {
        if (!_row_matches(id)) continue;
        if (was_at) {
            const size_t at = *was_at;
            if ((at == 0 || _sorts_before(order[at - 1], id)) && (at == order.size() || _sorts_before(id, order[at]))) {
                order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), id);
                continue;
            }
        }
        const auto pos =
            std::lower_bound(order.begin(), order.end(), id, [this](qint64 a, qint64 b) { return _sorts_before(a, b); });
        order.insert(pos, id);
    }
}

bool TableModel::_row_matches(qint64 rowid) const
{
    std::vector<SqlValue> params;
    QString sql = QStringLiteral("SELECT 1 FROM ") + quote_identifier(_table_name) + QStringLiteral(" WHERE ") +
                  _rowid_name + QStringLiteral(" = ?");
    params.emplace_back(rowid);
    if (_filter_active()) {
        sql += QStringLiteral(" AND CAST(") + quote_identifier(_headers.at(*_filter_col)) +
               QStringLiteral(" AS TEXT) LIKE ?");
        params.emplace_back(QStringLiteral("%") + _filter_text + QStringLiteral("%"));
    }
    try {
        _observe(sql);
        return _db.fetch_one_internal(sql, Params(params)).has_value();
    } catch (const std::exception&) {
        // Unreadable now: keep the row rather than lose it from the pages.
        return true;
    }
}

int TableModel::_compare_sort_values(qint64 a, qint64 b) const
{
    // SQLite compares, so that collation and the order of types (NULL, numbers, texts,
    // blobs) are those of ORDER BY.
    const QString c = quote_identifier(_headers.at(*_sort_column));
    const QString x = QStringLiteral("x.") + c;
    const QString y = QStringLiteral("y.") + c;
    const QString sql = QStringLiteral("SELECT CASE WHEN ") + x + QStringLiteral(" IS ") + y +
                        QStringLiteral(" THEN 0 WHEN ") + x + QStringLiteral(" IS NULL THEN -1 WHEN ") + y +
                        QStringLiteral(" IS NULL THEN 1 WHEN ") + x + QStringLiteral(" < ") + y +
                        QStringLiteral(" THEN -1 ELSE 1 END FROM ") + quote_identifier(_table_name) +
                        QStringLiteral(" AS x, ") + quote_identifier(_table_name) + QStringLiteral(" AS y WHERE x.") +
                        _rowid_name + QStringLiteral(" = ? AND y.") + _rowid_name + QStringLiteral(" = ?");
    try {
        _observe(sql);
        const std::optional<Row> row = _db.fetch_one_internal(sql, Params{a, b});
        return row && row->size() > 0 ? static_cast<int>((*row)[0].to_int()) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

bool TableModel::_sorts_before(qint64 a, qint64 b) const
{
    if (!_sort_active()) return a < b;
    int c = _compare_sort_values(a, b);
    if (c == 0) c = a < b ? -1 : (a > b ? 1 : 0);
    return _sort_order == Qt::DescendingOrder ? c > 0 : c < 0;
}
