/*
 * Keeps the database, table name, optional path history and read-only flag given at construction;
 * F5 runs refresh() and reports the key as handled, and the event filter leaves every event to
 * QWidget's own filter.
 */
#include "ui/datasheet_view.h"

#include <QEvent>

DatasheetView::DatasheetView(DatabaseManager& db, const QString& table, PathHistory* paths, bool read_only,
                             QWidget* parent)
    : QWidget(parent), _db(db), _table_name(table), _readonly(read_only), _path_history(paths)
{
}

DatasheetView::~DatasheetView() = default;

void DatasheetView::refresh() {}
void DatasheetView::refresh_theme() {}
bool DatasheetView::handle_f5()
{
    refresh();
    // True tells the caller that the key is consumed.
    return true;
}
void DatasheetView::add_row() {}
void DatasheetView::delete_selected() {}
void DatasheetView::undo() {}
void DatasheetView::reload() {}
void DatasheetView::export_csv_file() {}
void DatasheetView::export_xlsx_file() {}
void DatasheetView::apply_search() {}
void DatasheetView::next_page() {}
void DatasheetView::prev_page() {}
bool DatasheetView::eventFilter(QObject* watched, QEvent* event) { return QWidget::eventFilter(watched, event); }
