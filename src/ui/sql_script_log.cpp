/*
 * Shows or hides the script log tab, and removes the step tabs placed directly before it.
 */
#include <QTabWidget>
#include <QTableWidget>

#include "ui/sql_editor.h"

void SqlEditorView::_set_script_log_visible(bool visible)
{
    const int log = _output_tabs->indexOf(_script_log_table);
    if (!visible && _output_tabs->currentIndex() == log) _output_tabs->setCurrentWidget(_result_panel);
    _output_tabs->setTabVisible(log, visible);
}

void SqlEditorView::_clear_script_step_tabs()
{
    for (int i = 0; i < _script_step_tab_count; ++i) {
        const int log = _output_tabs->indexOf(_script_log_table);
        // Stops early when no tab precedes the log, or when the log is not in the tab widget (-1).
        if (log <= 0) break;
        QWidget* step = _output_tabs->widget(log - 1);
        _output_tabs->removeTab(log - 1);
        // removeTab leaves the page alive, so it is deleted later.
        step->deleteLater();
    }
    _script_step_tab_count = 0;
}
