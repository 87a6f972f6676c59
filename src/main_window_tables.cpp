/*
 * Handlers for the table commands of the sidebar and the menus. Each one only reports through
 * _show_not_available that its feature is not available, and ignores its arguments.
 */
#include "database/connection.h"
#include "main_window.h"

// Table commands of the sidebar and the menus; each reports that it is not built yet.

void MainWindow::_on_new_table()
{
    // With no open database this command does nothing, not even the notice; the other handlers
    // show the notice in any case.
    if (!_db->is_open()) return;
    _show_not_available(QStringLiteral("Das Anlegen neuer Tabellen"));
}

void MainWindow::_on_rename_table(const QString& table)
{
    Q_UNUSED(table);
    _show_not_available(QStringLiteral("Das Umbenennen von Tabellen"));
}

void MainWindow::_on_copy_table(const QString& table)
{
    Q_UNUSED(table);
    _show_not_available(QStringLiteral("Das Kopieren von Tabellen"));
}

void MainWindow::_on_export_table(const QString& table, const QString& format)
{
    Q_UNUSED(table);
    Q_UNUSED(format);
    _show_not_available(QStringLiteral("Der Export von Tabellen"));
}

void MainWindow::_on_delete_table(const QString& table)
{
    Q_UNUSED(table);
    _show_not_available(QStringLiteral("Das Löschen von Tabellen"));
}

void MainWindow::_on_reimport_table(const QString& table)
{
    Q_UNUSED(table);
    _show_not_available(QStringLiteral("Der erneute Import"));
}
