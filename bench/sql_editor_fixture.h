#pragma once
// The SQL editor as the editor phases open it: on a connection of its own to the database
// file, shown at 1200x800 with a text set, its pending events handled.
#include <QCoreApplication>
#include <QString>
#include <memory>

#include "database/connection.h"
#include "ui/sql_editor/sql_editor.h"

namespace bench {

class SqlEditorFixture {
public:
    explicit SqlEditorFixture(const QString& db_path, const QString& sql = {})
    {
        _db.open(db_path);
        _view = std::make_unique<SqlEditorView>(_db);
        _view->resize(1200, 800);
        _view->show();
        if (!sql.isEmpty()) _view->set_sql(sql);
        QCoreApplication::processEvents();
    }

    DatabaseManager& db() { return _db; }
    SqlEditorView& view() { return *_view; }

private:
    DatabaseManager _db;
    std::unique_ptr<SqlEditorView> _view;  // closed before the connection
};

}  // namespace bench
