#pragma once
// Drives an SQL editor view as a user does: its widgets by their object names, its
// commands by their buttons.
#include <QPushButton>
#include <QString>
#include <QTest>

#include "ui/sql_editor/sql_editor.h"
#include "ui/sql_editor/sql_runtime.h"
#include "support/widget_helpers.h"

namespace editor_test {

template <typename T>
T* part(const QWidget& view, const char* name)
{
    return ui_test::named<T>(view, QString::fromLatin1(name));
}

inline void click(const QWidget& view, const char* button)
{
    part<QPushButton>(view, button)->click();
}

// "Ausführen" on the current statement.
inline void run(const QWidget& view)
{
    click(view, "sql_run");
}

inline sql_detail::SqlResultTableView* grid(const QWidget& view)
{
    return part<sql_detail::SqlResultTableView>(view, "sql_result_grid");
}

inline sql_detail::SqlResultTableModel* grid_model(const QWidget& view)
{
    return static_cast<sql_detail::SqlResultTableModel*>(grid(view)->model());
}

// "Weitere 5000 laden" until the result is complete.
inline void load_all(const QWidget& view)
{
    auto* more = part<QPushButton>(view, "sql_load_more");
    while (!more->isHidden() && more->isEnabled()) more->click();
}

}  // namespace editor_test
