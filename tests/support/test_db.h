#pragma once
// Fixtures for tests that work on a real database file in a temporary folder.
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include <sqlite3.h>

#include "database/connection.h"
#include "database/errors.h"

namespace test_db {

// A temporary folder and a database manager on a file in it. Used like a pointer to the
// manager (`db->execute(…)`, `*db`); the manager is closed before its folder is removed.
class TempDatabase {
public:
    // A new, empty folder with a new database file `name` in it (for a fresh one per test).
    DatabaseManager& start(const QString& name)
    {
        clear();
        _dir = std::make_unique<QTemporaryDir>();
        return create(name);
    }
    // Replaces the manager with one on a new database `file` in the current folder (a name in
    // the folder or an absolute path); without a name the next of "db1.sqlite", "db2.sqlite", …
    DatabaseManager& create(const QString& file = QString())
    {
        const QString target = file.isEmpty()           ? path(QStringLiteral("db%1.sqlite").arg(++_created))
                               : QDir::isAbsolutePath(file) ? file
                                                            : path(file);
        _db = std::make_unique<DatabaseManager>();
        _db->create(target);
        return *_db;
    }
    // Destroys the manager (closing its database); the folder and its files stay.
    void reset() { _db.reset(); }
    // Destroys the manager, then removes the folder (until the next start()).
    void clear()
    {
        _db.reset();
        _dir.reset();
    }

    bool valid() const { return _dir && _dir->isValid(); }
    QString path(const QString& name) const { return _dir->filePath(name); }
    QString folder() const { return _dir->path(); }

    DatabaseManager* get() const { return _db.get(); }
    DatabaseManager& operator*() const { return *_db; }
    DatabaseManager* operator->() const { return _db.get(); }

private:
    std::unique_ptr<QTemporaryDir> _dir = std::make_unique<QTemporaryDir>();
    std::unique_ptr<DatabaseManager> _db;
    int _created = 0;
};

// Runs each statement on the raw connection (as written, past the manager) and commits.
inline void run_sql(DatabaseManager& db, const QStringList& statements)
{
    for (const QString& s : statements)
        SqlRunner::exec(db.raw_connection(), s);
    db.commit();
}

// Runs the statements on the file through a plain SQLite connection of its own, as another
// program would: one without the program's safe settings, which may write the catalog
// under writable_schema. For crafted files; no manager should hold the file meanwhile.
inline void run_as_another_program(const QString& path, const QStringList& statements)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    for (const QString& s : statements) {
        char* error = nullptr;
        const int rc = sqlite3_exec(db, s.toUtf8().constData(), nullptr, nullptr, &error);
        const QString message = QString::fromUtf8(error ? error : "");
        sqlite3_free(error);
        if (rc != SQLITE_OK)
            sqlite3_close(db);
        QVERIFY2(rc == SQLITE_OK, qPrintable(message));
    }
    sqlite3_close(db);
}

// A database file of `rows` rows in one table "t" (written as another program would, in
// rollback-journal mode) whose data pages from the third on are overwritten with bytes of a
// fixed seed, as a failing disk or a broken copy leaves them; the catalog on page 1 stays.
inline void write_damaged_database(const QString& path, int rows = 3000)
{
    run_as_another_program(path, {QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, text TEXT)"),
                                  QStringLiteral("INSERT INTO t (text) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                                                 "SELECT i + 1 FROM n WHERE i < %1) SELECT printf('Zeile %d %.40c', "
                                                 "i, 'x') FROM n")
                                      .arg(rows)});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    constexpr qint64 PAGE = 4096;
    QVERIFY(file.size() > 8 * PAGE);
    QByteArray garbage(int(4 * PAGE), Qt::Uninitialized);
    quint32 state = 39;
    for (char& c : garbage) {
        state = state * 1664525u + 1013904223u;
        c = char(state >> 24);
    }
    QVERIFY(file.seek(2 * PAGE));
    QCOMPARE(file.write(garbage), qint64(garbage.size()));
}

// Runs one statement through the manager and commits.
inline void execute_committed(DatabaseManager& db, const QString& sql, const Params& params = {})
{
    db.execute(sql, params);
    db.commit();
}

// The first value of the first row; NULL when there is no row.
inline SqlValue scalar(DatabaseManager& db, const QString& sql, const Params& params = {})
{
    const std::optional<Row> row = db.fetch_one(sql, params);
    return row ? (*row)[0] : SqlValue();
}

// The message of the DatabaseError or ValueError (then prefixed "ValueError: ") that the
// call throws; "<no error>" when it throws none.
inline QString message_of(const std::function<void()>& call)
{
    try {
        call();
    } catch (const DatabaseError& e) {
        return e.message();
    } catch (const ValueError& e) {
        return QStringLiteral("ValueError: ") + e.message();
    }
    return QStringLiteral("<no error>");
}

// The rows of a query as text ("a|b|NULL"), for comparing tables.
inline QStringList rows_of(DatabaseManager& db, const QString& sql)
{
    QStringList out;
    for (const Row& r : db.fetch_all(sql)) {
        QStringList cells;
        for (const SqlValue& v : r.values()) cells.append(v.is_null() ? QStringLiteral("NULL") : v.to_text());
        out.append(cells.join(u'|'));
    }
    return out;
}

}  // namespace test_db
