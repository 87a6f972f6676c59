#pragma once
#include <QDialog>
#include <QString>
#include <QtGlobal>
#include <vector>

class DatabaseManager;

// One display row of the database information: a section heading or a label with its value.
struct DbInfoRow {
    QString label;
    QString value;
    bool is_section = false;
};

// A file size as "1023 Bytes", "12.5 KB" (below 1 MiB) or "3.27 MB"; decimal point.
QString format_file_size(qint64 bytes);

// Modal dialog with technical facts about the open database: the file, SQLite's
// settings, the number of objects of each kind and the metadata tables with their row
// counts. Everything is read once, in the constructor, through the raw connection;
// nothing is changed.
//
// Use: DbInfoDialog dialog(db, parent); dialog_seam::exec(&dialog);
// db must be open.
class DbInfoDialog : public QDialog {
    Q_OBJECT

public:
    explicit DbInfoDialog(DatabaseManager& db, QWidget* parent = nullptr);

    // The rows shown, in display order, as read when the dialog was built.
    const std::vector<DbInfoRow>& info_rows() const { return _rows; }

private:
    void _build_ui();
    std::vector<DbInfoRow> _collect_info() const;

    DatabaseManager& _db;
    std::vector<DbInfoRow> _rows;
};
