#pragma once
// Drives an SQL editor view as a user does: its widgets by their object names, its
// commands by their buttons.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QTabWidget>
#include <QTest>

#include "ui/sql_editor/sql_editor.h"
#include "ui/sql_editor/sql_runtime.h"
#include "ui/sql_editor/sql_widgets.h"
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

inline sql_detail::SqlTextEdit* editor(const QWidget& view)
{
    return part<sql_detail::SqlTextEdit>(view, "sql_editor");
}

inline QLabel* label(const QWidget& view, const char* name)
{
    return part<QLabel>(view, name);
}

inline QTabWidget* output_tabs(const QWidget& view)
{
    return part<QTabWidget>(view, "sql_output_tabs");
}

// The view in an active window with the focus in its editor, so that its shortcuts work.
inline bool show_active(QWidget& view)
{
    view.show();
    QApplication::setActiveWindow(&view);
    if (!QTest::qWaitForWindowActive(&view)) return false;
    editor(view)->setFocus();
    return editor(view)->hasFocus();
}

// A key of the view's own shortcuts, pressed in its editor (the view shown active first).
inline void press(const QWidget& view, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(editor(view), key, modifiers);
}

inline sql_detail::SqlResultTableView* grid(const QWidget& view)
{
    return part<sql_detail::SqlResultTableView>(view, "sql_result_grid");
}

inline sql_detail::SqlResultTableModel* grid_model(const QWidget& view)
{
    return static_cast<sql_detail::SqlResultTableModel*>(grid(view)->model());
}

// The text the grid shows in a cell.
inline QString cell_text(const QWidget& view, int row, int column)
{
    const QAbstractItemModel* m = grid_model(view);
    return m->data(m->index(row, column)).toString();
}

// The check of the text now instead of once it rested, waited for until its dry run
// reported: what lets "Skript ausführen" run, or not.
inline void check(SqlEditorView& view)
{
    SqlEditorView::TestHook(view).check_syntax();
    QTRY_VERIFY_WITH_TIMEOUT(!view.dry_run_running(), 30000);
}

// `script` put in the editor right after the check of another script let "Skript
// ausführen" run, and before the check of the edit (which waits until the text rested):
// a run then judges the script alone, as it does what its check would have refused.
inline void edit_after_check(SqlEditorView& view, const QString& script)
{
    view.set_sql(QStringLiteral("SELECT 1;\nSELECT 2;"));
    check(view);
    view.set_sql(script);
}

// "Weitere 5000 laden" until the result is complete.
inline void load_all(const QWidget& view)
{
    auto* more = part<QPushButton>(view, "sql_load_more");
    while (!more->isHidden() && more->isEnabled()) more->click();
}

}  // namespace editor_test
