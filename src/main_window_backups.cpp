#include "main_window.h"

// Backup commands of the file menu; each reports that it is not built yet.

void MainWindow::_on_create_backup()
{
    _show_not_available(QStringLiteral("Das Anlegen von Backups"));
}

void MainWindow::_on_restore_backup()
{
    _show_not_available(QStringLiteral("Das Wiederherstellen von Backups"));
}

void MainWindow::_on_delete_backups()
{
    _show_not_available(QStringLiteral("Das Löschen von Backups"));
}
