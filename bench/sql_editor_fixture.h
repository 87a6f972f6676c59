#pragma once
// The SQL editor as the editor phases open it: on a connection of its own to the database
// file, shown at 1200x800 with a text set, its pending events handled. Its commands are
// run through its buttons, found by object name.
#include <QCoreApplication>
#include <QPushButton>
#include <QString>
#include <memory>
#include <string>

#include "bench.h"
#include "database/connection.h"
#include "ui/sql_editor/sql_editor.h"

namespace bench {

// The editor's button of that object name ("sql_run", "sql_run_script", "sql_load_more", …);
// a missing one ends the phase.
inline QPushButton* editor_button(const SqlEditorView& view, const char* name)
{
    auto* button = view.findChild<QPushButton*>(QString::fromLatin1(name));
    if (!button) die(std::string("no button named ") + name);
    return button;
}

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
