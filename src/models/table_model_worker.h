#pragma once
#include <QMetaType>
#include <QString>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "database/sql_value.h"

class DatabaseManager;

namespace table_model_detail {

// One read the table model hands to its worker. The steps run in one read transaction:
// the page (first when it needs no count to be clamped), the count, the page otherwise,
// then the order of all matching rowids.
struct LoadJob {
    quint64 order_gen = 0;    // the sort, filter and schema the job belongs to
    quint64 page_gen = 0;     // the page request it belongs to
    quint64 write_epoch = 0;  // the model's writes made before the job
    std::vector<SqlValue> params;  // parameters of the page, count and order queries

    // Page: `page_sql` (without LIMIT and OFFSET, which follow from `page`, clamped into
    // `total` when that is known or counted), or, when it is empty, the rows of `rowids`
    // read by `lookup_sql` ("… WHERE rowid IN (", the marks follow) in that order.
    bool wants_page = false;
    int page = 0;
    int page_size = 0;
    QString page_sql;
    QString lookup_sql;
    std::vector<qint64> rowids;
    bool with_rowid = true;  // the first result column is the rowid
    std::optional<qint64> total;

    QString count_sql;  // empty: no count
    QString order_sql;  // empty: no order; one rowid per row
};

struct LoadResult {
    enum class Kind { Page, Count, Order, Failed };
    Kind kind = Kind::Failed;
    quint64 order_gen = 0;
    quint64 page_gen = 0;
    quint64 write_epoch = 0;
    int page = 0;                             // Page: the page it holds (after clamping)
    std::vector<qint64> rowids;               // Page: per row, empty without rowid
    std::vector<std::vector<SqlValue>> rows;  // Page: the values without the rowid
    qint64 count = 0;                         // Count
    std::shared_ptr<std::vector<qint64>> order;  // Order
    QString error;                            // Failed: the German text
};
using LoadResultPtr = std::shared_ptr<LoadResult>;

// Runs the steps of a job on `db`. `wanted(page_step)` says whether the job still matters;
// a step that no longer does is skipped. `deliver` gets each result.
void run_load_job(DatabaseManager& db, const LoadJob& job, const std::function<bool(bool page_step)>& wanted,
                  const std::function<void(LoadResultPtr)>& deliver);

// The thread that reads pages, counts and orders for one table model, on a connection of
// its own to the same file: opened on this thread when work comes, closed when it has been
// idle for a while and when the worker stops. Jobs run one after the other; a job that is
// no longer wanted is skipped, and its running statement interrupted.
class LoadWorker : public QThread {
    Q_OBJECT

public:
    explicit LoadWorker(const QString& db_path, QObject* parent = nullptr);
    // Interrupts the running statement and waits until the connection is closed.
    ~LoadWorker() override;

    const QString& db_path() const { return _path; }
    void post(LoadJob job);
    // The generations still wanted: queued jobs of others are dropped, a running statement
    // of another is interrupted.
    void set_wanted(quint64 order_gen, quint64 page_gen);

signals:
    void loaded(table_model_detail::LoadResultPtr result);

protected:
    void run() override;

private:
    // With _mutex held.
    bool _wanted(const LoadJob& job, bool page_step) const;
    void _set_wanted(quint64 order_gen, quint64 page_gen);

    const QString _path;
    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<LoadJob> _queue;
    bool _stop = false;
    quint64 _want_order = 0;
    quint64 _want_page = 0;
    // The job now running and the connection it runs on (for the interruption).
    DatabaseManager* _running_db = nullptr;
    const LoadJob* _running = nullptr;
    bool _running_page_step = false;
};

}  // namespace table_model_detail

Q_DECLARE_METATYPE(table_model_detail::LoadResultPtr)
