#include "app/main_window.h"
#include "app/sidebar.h"
#include "database/connection.h"
#include "import/import_worker.h"
#include "import/importer.h"
#include "ui/common/dialog_seam.h"
#include "ui/common/tab_view.h"
#include "ui/common/worker_registry.h"
#include "ui/import/import_wizard.h"

void MainWindow::_on_import()
{
    if (!_db->is_open()) return;
    ImportWizard wizard(*_db, this, _paths.get());
    connect(&wizard, &ImportWizard::import_completed, this, &MainWindow::_after_import);
    connect(&wizard, &ImportWizard::worker_started, this, &MainWindow::_track_import_worker);
    dialog_seam::exec(&wizard);
}

void MainWindow::_track_import_worker(import_detail::ImportWorker* worker)
{
    ++_running_imports;
    _workers->track(worker);  // the dialog that started it owns it
    // Queued like the result itself, so the count drops after the result was handled.
    connect(worker, &import_detail::ImportWorker::import_done, this, [this] { --_running_imports; },
            Qt::QueuedConnection);
}

bool MainWindow::_refuse_during_import(const QString& title, const QString& what)
{
    if (!_import_running()) return false;
    dialog_seam::information(this, title,
                             QStringLiteral("Während ein Import läuft, %1\nBitte warten, bis der Import abgeschlossen ist.")
                                 .arg(what));
    return true;
}

void MainWindow::_after_import(const QString& table)
{
    // An appended table or its error table may be open already: show what was written.
    for (const QString& shown : {table, IMPORT_ERROR_TABLE_PREFIX + table})
        if (auto* sheet = dynamic_cast<TabView*>(_tab_registry.tab_for_key(QStringLiteral("datasheet_") + shown)))
            sheet->refresh();
    _sidebar->refresh();
    _update_statusbar();
    _open_table_datasheet(table);
    _show_status(QStringLiteral("Tabelle «%1» importiert und geöffnet.").arg(table), 5000);
}
