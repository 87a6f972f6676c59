#include "models/table_model_worker.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "database/connection.h"
#include "database/errors.h"

namespace table_model_detail {

namespace {

// A connection left idle this long is closed (and opened again by the next job).
constexpr auto IDLE_CLOSE = std::chrono::seconds(2);
// Rows of the order step between two looks at whether it is still wanted.
constexpr int ORDER_CHECK_EVERY = 1 << 16;

LoadResultPtr make_result(const LoadJob& job, LoadResult::Kind kind)
{
    auto r = std::make_shared<LoadResult>();
    r->kind = kind;
    r->order_gen = job.order_gen;
    r->page_gen = job.page_gen;
    r->write_epoch = job.write_epoch;
    return r;
}

qint64 page_count_of(qint64 total, int page_size)
{
    if (page_size <= 0 || total <= 0) return 1;
    return (total + page_size - 1) / page_size;
}

LoadResultPtr read_page(DatabaseManager& db, const LoadJob& job, std::optional<qint64> total)
{
    LoadResultPtr r = make_result(job, LoadResult::Kind::Page);
    const bool lookup = job.page_sql.isEmpty();
    int page = job.page;
    if (total) page = static_cast<int>(std::clamp<qint64>(page, 0, page_count_of(*total, job.page_size) - 1));
    r->page = page;

    QString sql;
    std::vector<SqlValue> params;
    if (lookup) {
        if (job.rowids.empty()) return r;
        QString marks;
        marks.reserve(static_cast<qsizetype>(job.rowids.size()) * 3);
        for (size_t i = 0; i < job.rowids.size(); ++i) {
            if (i) marks += QStringLiteral(", ");
            marks += QLatin1Char('?');
            params.emplace_back(job.rowids[i]);
        }
        sql = job.lookup_sql + marks + QLatin1Char(')');
    } else {
        const qint64 offset = static_cast<qint64>(page) * std::max(job.page_size, 0);
        sql = job.page_sql + QStringLiteral(" LIMIT ") + QString::number(job.page_size) + QStringLiteral(" OFFSET ") +
              QString::number(offset);
        params = job.params;
    }

    Cursor cur = db.execute_internal(sql, Params(params));
    std::vector<qint64> rowids;
    std::vector<std::vector<SqlValue>> rows;
    rows.reserve(lookup ? job.rowids.size() : static_cast<size_t>(std::max(job.page_size, 0)));
    while (std::optional<Row> row = cur.fetchone()) {
        const std::vector<SqlValue>& vals = row->values();
        if (job.with_rowid && !vals.empty()) {
            rowids.push_back(vals[0].to_int());
            rows.emplace_back(vals.begin() + 1, vals.end());
        } else {
            rows.emplace_back(vals);
        }
    }
    cur.close();
    if (lookup) {
        // The lookup gives the rows in rowid order: put them in the page's order; a row
        // gone meanwhile is left out.
        std::unordered_map<qint64, size_t> at;
        at.reserve(rowids.size());
        for (size_t i = 0; i < rowids.size(); ++i) at.emplace(rowids[i], i);
        for (qint64 id : job.rowids) {
            const auto it = at.find(id);
            if (it == at.end()) continue;
            r->rowids.push_back(id);
            r->rows.push_back(std::move(rows[it->second]));
        }
    } else {
        r->rowids = std::move(rowids);
        r->rows = std::move(rows);
    }
    return r;
}

}  // namespace

void run_load_job(DatabaseManager& db, const LoadJob& job, const std::function<bool(bool)>& wanted,
                  const std::function<void(LoadResultPtr)>& deliver)
{
    const int steps = (job.wants_page ? 1 : 0) + (job.count_sql.isEmpty() ? 0 : 1) + (job.order_sql.isEmpty() ? 0 : 1);
    const bool own_tx = steps > 1 && !db.in_transaction();
    QString failure;
    // Runs one step if it is still wanted. A step interrupted because it no longer is (the
    // page of an older request) leaves the others to go on; false after a real failure.
    const auto step = [&](bool page_step, const std::function<void()>& run) {
        if (!wanted(page_step)) return true;
        try {
            run();
            return true;
        } catch (const std::exception& e) {
            if (!wanted(page_step)) {
                if (own_tx && !db.in_transaction()) {
                    try {
                        db.execute_internal(QStringLiteral("BEGIN"));
                    } catch (const std::exception&) {
                    }
                }
                return true;
            }
            failure = error_text(e);
            return false;
        }
    };

    std::optional<qint64> total = job.total;
    // The page comes first (the first rows before the count) unless it must be clamped into
    // the count.
    const bool count_first = !job.page_sql.isEmpty() && job.page > 0 && !total && !job.count_sql.isEmpty();
    const auto page = [&] { deliver(read_page(db, job, total)); };
    const auto count = [&] {
        const std::optional<Row> row = db.fetch_one_internal(job.count_sql, Params(job.params));
        LoadResultPtr r = make_result(job, LoadResult::Kind::Count);
        r->count = row && row->size() > 0 ? (*row)[0].to_int() : 0;
        total = r->count;
        deliver(r);
    };
    const auto order = [&] {
        auto rowids = std::make_shared<std::vector<qint64>>();
        if (total) rowids->reserve(static_cast<size_t>(std::max<qint64>(*total, 0)));
        Cursor cur = db.execute_internal(job.order_sql, Params(job.params));
        int until_check = ORDER_CHECK_EVERY;
        while (std::optional<Row> row = cur.fetchone()) {
            rowids->push_back(row->size() > 0 ? (*row)[0].to_int() : 0);
            if (--until_check == 0) {
                until_check = ORDER_CHECK_EVERY;
                if (!wanted(false)) return;
            }
        }
        cur.close();
        rowids->shrink_to_fit();
        LoadResultPtr r = make_result(job, LoadResult::Kind::Order);
        r->order = std::move(rowids);
        deliver(r);
    };

    bool ok = true;
    try {
        // One snapshot for all steps: page, count and order agree.
        if (own_tx) db.execute_internal(QStringLiteral("BEGIN"));
    } catch (const std::exception& e) {
        failure = error_text(e);
        ok = false;
    }
    if (ok && job.wants_page && !count_first) ok = step(true, page);
    if (ok && !job.count_sql.isEmpty()) ok = step(false, count);
    if (ok && job.wants_page && count_first) ok = step(true, page);
    if (ok && !job.order_sql.isEmpty()) ok = step(false, order);
    if (own_tx) {
        try {
            if (db.in_transaction()) db.commit();  // ends the read snapshot
        } catch (const std::exception&) {
        }
    }
    if (!ok && (wanted(false) || wanted(true))) {
        LoadResultPtr r = make_result(job, LoadResult::Kind::Failed);
        r->error = failure;
        deliver(r);
    }
}

LoadWorker::LoadWorker(const QString& db_path, QObject* parent) : QThread(parent), _path(db_path)
{
    qRegisterMetaType<LoadResultPtr>();
}

LoadWorker::~LoadWorker()
{
    {
        std::lock_guard lock(_mutex);
        _stop = true;
        _queue.clear();
        if (_running_db) _running_db->interrupt();
    }
    _wake.notify_all();
    wait();
}

void LoadWorker::post(LoadJob job)
{
    {
        std::lock_guard lock(_mutex);
        _set_wanted(job.order_gen, job.page_gen);
        _queue.push_back(std::move(job));
    }
    _wake.notify_all();
}

bool LoadWorker::_wanted(const LoadJob& job, bool page_step) const
{
    if (_stop || job.order_gen != _want_order) return false;
    return !page_step || job.page_gen == _want_page;
}

void LoadWorker::set_wanted(quint64 order_gen, quint64 page_gen)
{
    std::lock_guard lock(_mutex);
    _set_wanted(order_gen, page_gen);
}

void LoadWorker::_set_wanted(quint64 order_gen, quint64 page_gen)
{
    _want_order = order_gen;
    _want_page = page_gen;
    std::erase_if(_queue, [this](const LoadJob& j) { return !_wanted(j, false) && !_wanted(j, true); });
    if (_running && _running_db && !_wanted(*_running, _running_page_step)) _running_db->interrupt();
}

void LoadWorker::run()
{
    std::unique_ptr<DatabaseManager> db;
    const auto close_db = [&] {
        {
            std::lock_guard lock(_mutex);
            _running_db = nullptr;
        }
        db.reset();
    };
    for (;;) {
        LoadJob job;
        {
            std::unique_lock lock(_mutex);
            if (_queue.empty() && !_stop && db) {
                if (!_wake.wait_for(lock, IDLE_CLOSE, [this] { return _stop || !_queue.empty(); })) {
                    lock.unlock();
                    close_db();
                    lock.lock();
                }
            }
            _wake.wait(lock, [this] { return _stop || !_queue.empty(); });
            if (_stop) break;
            job = std::move(_queue.front());
            _queue.pop_front();
            if (!_wanted(job, false) && !_wanted(job, true)) continue;
        }
        const auto deliver = [this](LoadResultPtr r) { emit loaded(std::move(r)); };
        if (!db) {
            try {
                auto opened = std::make_unique<DatabaseManager>();
                opened->open(_path);
                db = std::move(opened);
            } catch (const std::exception& e) {
                LoadResultPtr r = std::make_shared<LoadResult>();
                r->order_gen = job.order_gen;
                r->page_gen = job.page_gen;
                r->write_epoch = job.write_epoch;
                r->error = error_text(e);
                deliver(r);
                continue;
            }
        }
        {
            std::lock_guard lock(_mutex);
            _running_db = db.get();
            _running = &job;
            _running_page_step = job.wants_page;
        }
        run_load_job(
            *db, job,
            [this, &job](bool page_step) {
                std::lock_guard lock(_mutex);
                _running_page_step = page_step;
                return _wanted(job, page_step);
            },
            deliver);
        std::lock_guard lock(_mutex);
        _running = nullptr;
    }
    close_db();
}

}  // namespace table_model_detail
