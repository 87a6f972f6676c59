#pragma once
#include <QDialog>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

#include "import/importer.h"
#include "import/import_worker.h"
#include "import/import_spec.h"

class DatabaseManager;
class PathHistory;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;


// The stored specification that a re-import of `table` uses: of those whose target is the
// table (white space around it ignored), the one whose name sorts last; none when there
// is none. Unreadable specifications are skipped (and logged). Throws DatabaseError when
// the specifications cannot be read.
std::optional<std::pair<QString, ImportSpecSettings>> find_reimport_spec(DatabaseManager& db, const QString& table);

// The dialog of a table's re-import: the source file (the stored one or another), then on
// the worker thread, once the write lock is held, a backup and the table's rows replaced by
// the file's in one transaction. While the import runs, Escape ("Abbrechen", closing the
// dialog) stops it and the dialog stays open to say so. A dialog released while its import
// runs lives on hidden until the import has reported.
class ReimportDialog : public QDialog {
    Q_OBJECT

public:
    ReimportDialog(DatabaseManager& db, PathHistory* path_history, const QString& table, const QString& spec_name,
                   const ImportSpecSettings& spec, QWidget* parent = nullptr);
    // Stops a running import and waits for it.
    ~ReimportDialog() override;

    // Called when the dialog was closed: it deletes itself now, or once its import reported.
    void release();
    bool import_running() const { return _running; }

public slots:
    // While the import runs: stops it (the dialog stays open); otherwise closes the dialog.
    void reject() override;

signals:
    // A worker began an import (the dialog keeps it; the main window stops and waits for
    // it before it ends).
    void worker_started(import_detail::ImportWorker* worker);
    // The import's outcome, after the dialog's own widgets show it.
    void reimport_finished(const QString& table, const ImportResult& result);

private slots:
    void _on_browse();
    void _on_import();
    void _on_progress(int stage, qint64 done, qint64 total);
    void _on_finished(const ImportResult& result);

private:
    ImportConfig _build_config(const QString& path) const;
    void _restore_buttons();
    // What a re-import of the file would lose, read from its first rows: rows of tables that
    // refer to this one, a stored sheet or chosen columns that are gone, values the stored
    // types cannot take, undecodable text.
    QStringList _check_file(const QString& path) const;
    // Rows of other tables that emptying the table would delete or unlink (ON DELETE
    // CASCADE, SET NULL, SET DEFAULT).
    QStringList _dependent_losses() const;

    DatabaseManager& _db;
    PathHistory* _path_history = nullptr;
    QString _table;
    QString _spec_name;
    ImportSpecSettings _spec;
    QString _backup_path;
    std::unique_ptr<import_detail::ImportWorker> _worker;  // its one owner
    bool _running = false;
    bool _released = false;

    QLineEdit* _path_edit = nullptr;
    QPushButton* _browse_button = nullptr;
    QProgressBar* _progress = nullptr;
    QLabel* _status_label = nullptr;  // what runs, and that Escape stops it
    QLabel* _result_label = nullptr;
    QPushButton* _import_button = nullptr;
    QPushButton* _cancel_button = nullptr;
};
