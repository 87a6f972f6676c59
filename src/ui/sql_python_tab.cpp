/*
 * Fills, shows, hides and copies the Python tab of the SQL editor view. Showing the tab through
 * _set_python_tab_visible regenerates its code, so the code follows the SQL of that moment.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>

#include "ui/sql_editor.h"
#include "ui/sql_python.h"

void SqlEditorView::_update_python_code(const std::optional<QString>& sql)
{
    if (!_python_code) return;
    // A given SQL text takes precedence over the editor's current text.
    const QString text = sql ? sql->trimmed() : get_sql().trimmed();
    _python_code->setPlainText(sql_detail::_python_code_for_sql(text, _db.is_open() ? _db.filepath() : QString()));
}

void SqlEditorView::_set_python_tab_visible(bool visible, bool announce)
{
    if (!_python_panel || !_output_tabs) {
        // Before the tab widgets exist, only the requested state is stored.
        _python_tab_visible = visible;
        return;
    }
    const int tab = _output_tabs->indexOf(_python_panel);
    if (tab < 0) {
        _python_tab_visible = false;
        return;
    }
    _python_tab_visible = visible;
    // This is read before hiding, because hiding changes which tab is current.
    const bool was_current = _output_tabs->currentIndex() == tab;
    _output_tabs->setTabVisible(tab, visible);
    if (visible) {
        _update_python_code();
        _output_tabs->setCurrentIndex(tab);
        if (announce) _lbl_status->setText(QStringLiteral("Python-Tab eingeblendet."));
    } else {
        if (was_current) _output_tabs->setCurrentWidget(_result_panel);
        if (announce) _lbl_status->setText(QStringLiteral("Python-Tab ausgeblendet."));
    }
}

void SqlEditorView::_toggle_python_tab()
{
    _set_python_tab_visible(!_python_tab_visible, true);
}

void SqlEditorView::_copy_python_code()
{
    QGuiApplication::clipboard()->setText(_python_code->toPlainText());
    _lbl_status->setText(QStringLiteral("Python-Code in die Zwischenablage kopiert."));
}
