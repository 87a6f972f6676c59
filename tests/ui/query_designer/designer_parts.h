#pragma once
// The query designer's parts as the tests reach them: widgets by their object names, sources
// dropped on the canvas, buttons clicked.
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QtGlobal>

#include "ui/query_designer/qbe_designer.h"
#include "ui/query_designer/qbe_widgets.h"
#include "support/widget_helpers.h"

namespace designer_parts {

// The designer's child of type T named `name`; a missing one ends the test run.
template <typename T>
T* find(const QbeDesignerView& view, const char* name)
{
    return ui_test::named<T>(view, QString::fromLatin1(name));
}

inline QPushButton* button(const QbeDesignerView& view, const char* name) { return find<QPushButton>(view, name); }
inline void click(const QbeDesignerView& view, const char* name) { button(view, name)->click(); }
inline QLabel* status(const QbeDesignerView& view) { return find<QLabel>(view, "qbe_status"); }
inline QComboBox* query_type(const QbeDesignerView& view) { return find<QComboBox>(view, "qbe_query_type"); }
inline QLabel* result_label(const QbeDesignerView& view) { return find<QLabel>(view, "qbe_result_label"); }
inline qbe_detail::SqlEditorWithTooltips* sql_view(const QbeDesignerView& view)
{
    return find<qbe_detail::SqlEditorWithTooltips>(view, "qbe_sql_view");
}
inline QPlainTextEdit* verbal_view(const QbeDesignerView& view) { return find<QPlainTextEdit>(view, "qbe_verbal_view"); }
inline qbe_detail::QbeResultModel* result(const QbeDesignerView& view)
{
    return static_cast<qbe_detail::QbeResultModel*>(find<QTableView>(view, "qbe_result_table")->model());
}
// A source dragged from the sidebar onto the canvas.
inline void drop(const QbeDesignerView& view, const QString& source) { emit view.canvas()->table_dropped(source); }
// The run button ("Ausführen", or the action query's).
inline void run(const QbeDesignerView& view) { click(view, "qbe_run"); }

}  // namespace designer_parts
