#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QSet>
#include <algorithm>
#include <optional>
#ifdef __linux__
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "database/backup.h"
#include "database/connection.h"
#include "database/file_replacement.h"
#include "database/progress.h"
#include "common/logging.h"
#include "app/main_window.h"
#include "app/main_window_detail.h"
#include "ui/common/busy_cursor.h"
#include "ui/common/dialog_seam.h"

using main_window_detail::backup_label;

namespace {

const Logger log_backups(QStringLiteral("kalvento.main_window_backups"));

const QString NO_DATABASE = QStringLiteral("Keine Datenbank geöffnet.");

// The files SQLite keeps beside a database while it is in use.
const QStringList SIDE_FILE_SUFFIXES = {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")};

// Refuses to go on while a side file of the database is left: after the program's own
// connection closed, it belongs to someone still using the file, and it would be applied
// to the restored file when that is opened.
void require_no_side_files(const QString& db_path)
{
    for (const QString& suffix : SIDE_FILE_SUFFIXES) {
        const QFileInfo side(db_path + suffix);
        if (side.exists() || side.isSymLink())
            throw DatabaseError(QStringLiteral("Die Datenbank wird noch verwendet: Die Datei „%1“ liegt noch neben ihr.\n"
                                               "Bitte andere Programme schließen, die die Datenbank geöffnet haben, "
                                               "und es erneut versuchen.")
                                    .arg(side.fileName()));
    }
}

// Whether a process other than this one holds a lock on the database `db_path` or on its
// shared-memory file: another program's connection holds one for as long as it has the file
// open in write-ahead-log mode (in rollback-journal mode only while it reads or writes).
// Read from the kernel's list of locks, without opening either file (closing a file would
// drop this process's own locks on it), and matched by inode number as in the list. False
// where there is no such list: then the side files left after closing tell.
bool used_by_other_process(const QString& db_path)
{
#ifdef __linux__
    QSet<QByteArray> inodes;
    for (const QString& file : {db_path, db_path + QStringLiteral("-shm")}) {
        struct stat st;
        if (::stat(QFile::encodeName(file).constData(), &st) == 0)
            inodes.insert(QByteArray::number(static_cast<qulonglong>(st.st_ino)));
    }
    if (inodes.isEmpty()) return false;
    const int fd = ::open("/proc/locks", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    QByteArray text;
    char buf[8192];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, qsizetype(n));
    ::close(fd);
    const QByteArray own = QByteArray::number(::getpid());
    for (const QByteArray& line : text.split('\n')) {
        // "1: POSIX  ADVISORY  READ 1234 08:01:5678 128 128"; a waiter has "->" after the number.
        QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 1 && fields.at(1) == "->") fields.removeAt(1);
        if (fields.size() < 6) continue;
        const QByteArray& id = fields.at(5);
        if (id.count(':') != 2 || !inodes.contains(id.mid(id.lastIndexOf(':') + 1))) continue;
        if (fields.at(4) != own) return true;
    }
#else
    Q_UNUSED(db_path);
#endif
    return false;
}

const QString IN_USE_TEXT = QStringLiteral("Die Datenbank wird noch verwendet: Ein anderes Programm hat sie geöffnet.\n"
                                           "Bitte andere Programme schließen, die die Datenbank geöffnet haben, "
                                           "und es erneut versuchen.");

// Copies the content of `source` into `out`, which is not yet in place.
void copy_into(const QString& source, FileReplacement& out, const ProgressCallback& progress)
{
    auto unreadable = [&](const QFile& in) {
        return DatabaseError(QStringLiteral("Die Backup-Datei kann nicht gelesen werden: %1\n%2")
                                 .arg(QFileInfo(source).fileName(), in.errorString()));
    };
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) throw unreadable(in);
    const qint64 expected = in.size();
    constexpr qint64 CHUNK = 1 << 20;
    ProgressPulse pulse(progress);
    qint64 copied = 0;
    try {
        out.open();
        while (true) {
            const QByteArray chunk = in.read(CHUNK);
            if (chunk.isEmpty()) break;
            out.write(chunk);
            copied += chunk.size();
            pulse.pulse_if_due();
        }
    } catch (const FileWriteError& e) {
        throw DatabaseError(e.message());
    }
    if (in.error() != QFileDevice::NoError || copied != expected) throw unreadable(in);
}

// Gives `target` the modification and access times of `source`.
void copy_file_times(const QString& source, const QString& target)
{
    const QFileInfo times(source);
    QFile done(target);
    if (!done.open(QIODevice::ReadWrite) ||
        !done.setFileTime(times.lastModified(), QFileDevice::FileModificationTime) ||
        !done.setFileTime(times.lastRead(), QFileDevice::FileAccessTime))
        log_backups.debug(QStringLiteral("file times of %1 not copied: %2").arg(target, done.errorString()));
}

// Checks that `backup` is a database and copies it, with its file times, into
// `replacement` beside the database; nothing is closed or replaced yet.
void copy_backup_beside(const QString& backup, FileReplacement& replacement, BusyCursor& busy)
{
    check_backup_file(backup, busy.pulse());
    copy_into(backup, replacement, busy.pulse());
    // On the copy, not on the database file: nothing but SQLite opens that one.
    copy_file_times(backup, replacement.temp_path());
}

// The dialog of "Backups löschen…": a list with multiple selection and its buttons.
class DeleteBackupsDialog : public QDialog {
public:
    DeleteBackupsDialog(const QString& db_name, const QStringList& labels, QWidget* parent) : QDialog(parent)
    {
        setWindowTitle(QStringLiteral("Backups löschen"));
        setMinimumWidth(520);
        auto* layout = new QVBoxLayout(this);
        auto* heading = new QLabel(QStringLiteral("Backups für: <b>%1</b>").arg(db_name.toHtmlEscaped()), this);
        heading->setTextFormat(Qt::RichText);
        layout->addWidget(heading);
        layout->addWidget(new QLabel(QStringLiteral("Wähle die zu löschenden Einträge:"), this));
        list = new QListWidget(this);
        list->setObjectName(QStringLiteral("backup_list"));
        list->setSelectionMode(QAbstractItemView::MultiSelection);
        list->addItems(labels);
        layout->addWidget(list);

        auto* selection_row = new QHBoxLayout;
        auto* all = new QPushButton(QStringLiteral("Alle auswählen"), this);
        auto* none = new QPushButton(QStringLiteral("Auswahl aufheben"), this);
        connect(all, &QPushButton::clicked, list, &QListWidget::selectAll);
        connect(none, &QPushButton::clicked, list, &QListWidget::clearSelection);
        selection_row->addWidget(all);
        selection_row->addWidget(none);
        selection_row->addStretch(1);
        layout->addLayout(selection_row);

        auto* buttons = new QDialogButtonBox(this);
        QPushButton* remove = buttons->addButton(QStringLiteral("Löschen"), QDialogButtonBox::DestructiveRole);
        buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
        connect(remove, &QPushButton::clicked, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);
    }

    // Rows of the selected entries, in list order.
    QList<int> selected_rows() const
    {
        QList<int> rows;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->isSelected()) rows.append(i);
        return rows;
    }

    QListWidget* list = nullptr;
};

}  // namespace

std::pair<QString, QStringList> MainWindow::_backup_files() const
{
    const QString db_path = _db->filepath();
    const QFileInfo db_info(db_path);
    const QString prefix = db_info.fileName() + u'.';
    const QString suffix = QStringLiteral(".bak");
    struct Entry {
        QString path;
        QString name;
        QDateTime modified;
    };
    std::vector<Entry> entries;
    // Every file of the folder, matched by literal text: a name filter would read
    // "[", "*" and "?" of the database's name as a pattern.
    const QFileInfoList files = db_info.dir().entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo& f : files) {
        const QString name = f.fileName();
        if (name.size() >= prefix.size() + suffix.size() && name.startsWith(prefix) && name.endsWith(suffix))
            entries.push_back({f.absoluteFilePath(), name, f.lastModified()});
    }
    // Newest modification first; equal times by name, whose time stamp then decides.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.modified != b.modified) return a.modified > b.modified;
        return a.name > b.name;
    });
    QStringList paths;
    for (const Entry& e : entries) paths.append(e.path);
    return {db_path, paths};
}

void MainWindow::_on_create_backup()
{
    if (!_db->is_open()) {
        dialog_seam::information(this, QStringLiteral("Backup anlegen"), NO_DATABASE);
        return;
    }
    try {
        QString path;
        {
            BusyCursor busy;
            path = write_backup(*_db, busy.pulse(), BackupPurpose::Copy);
        }
        _show_status(QStringLiteral("Backup angelegt: %1").arg(QFileInfo(path).fileName()), 6000);
    } catch (const std::exception& e) {
        dialog_seam::critical(this, QStringLiteral("Backup-Fehler"),
                              QStringLiteral("Backup konnte nicht angelegt werden:\n%1").arg(error_text(e)));
    }
}

std::optional<QString> MainWindow::_choose_backup_to_restore(const QString& db_path, const QStringList& backups)
{
    const QFileInfo db_info(db_path);
    if (backups.isEmpty()) {
        dialog_seam::information(this, QStringLiteral("Kein Backup vorhanden"),
                                 QStringLiteral("Keine Backup-Dateien für «%1» gefunden.\n(Suche in: %2)")
                                     .arg(db_info.fileName(), QDir::toNativeSeparators(db_info.absolutePath())));
        return std::nullopt;
    }
    QStringList labels;
    for (const QString& b : backups) labels.append(backup_label(QFileInfo(b).fileName()));
    const std::optional<QString> choice =
        dialog_seam::get_item(this, QStringLiteral("Backup wiederherstellen"),
                              QStringLiteral("Backup auswählen (neuestes zuerst):"), labels, 0, false);
    if (!choice) return std::nullopt;
    const qsizetype index = labels.indexOf(*choice);
    if (index < 0) return std::nullopt;
    const QString backup = backups.at(index);

    enum { Restore, Cancel };
    const QList<dialog_seam::ChoiceButton> buttons = {{QStringLiteral("Wiederherstellen"), QMessageBox::AcceptRole, 0},
                                                      {QStringLiteral("Abbrechen"), QMessageBox::RejectRole, 0}};
    const int answer = dialog_seam::choose(
        this, QMessageBox::Warning, QStringLiteral("Backup wiederherstellen"),
        QStringLiteral("<b>Aktuelle Datenbank wird unwiderruflich überschrieben.</b><br><br>Backup: %1<br>Ziel: %2")
            .arg(QFileInfo(backup).fileName().toHtmlEscaped(), db_info.fileName().toHtmlEscaped()),
        buttons, Cancel, Cancel, 480, true);
    if (answer != Restore) return std::nullopt;
    return backup;
}

void MainWindow::_on_restore_backup()
{
    if (!_db->is_open()) {
        dialog_seam::information(this, QStringLiteral("Kein Backup"), NO_DATABASE);
        return;
    }
    if (_import_running()) {
        dialog_seam::information(this, QStringLiteral("Backup wiederherstellen"),
                                 QStringLiteral("Während ein Import läuft, kann kein Backup wiederhergestellt werden.\n"
                                                "Bitte warten, bis der Import abgeschlossen ist."));
        return;
    }
    const auto [db_path, backups] = _backup_files();
    const std::optional<QString> chosen = _choose_backup_to_restore(db_path, backups);
    if (!chosen) return;
    const QString backup = *chosen;
    const QString backup_name = QFileInfo(backup).fileName();

    QString target = QFileInfo(db_path).canonicalFilePath();
    if (target.isEmpty()) target = QFileInfo(db_path).absoluteFilePath();
    const auto refuse_in_use = [&] {
        if (!used_by_other_process(target)) return false;
        dialog_seam::critical(this, QStringLiteral("Fehler beim Wiederherstellen"), IN_USE_TEXT);
        return true;
    };
    // Everything that may refuse the restore comes before the question about unsaved tabs,
    // and that question before anything is closed: a refusal or "Abbrechen" leaves the
    // database open with every tab as it was.
    if (refuse_in_use()) return;

    // A file that is no database never takes the place of the open one, and the copy is
    // made whole beside the database before anything is closed.
    std::optional<BusyCursor> busy(std::in_place);
    FileReplacement replacement(target, FileReplacement::Mode::Replace, true);
    try {
        copy_backup_beside(backup, replacement, *busy);
    } catch (const std::exception& e) {
        busy.reset();
        dialog_seam::critical(this, QStringLiteral("Fehler beim Wiederherstellen"), error_text(e));
        return;
    }
    busy.reset();
    if (!_confirm_all_dirty()) return;
    // Another program may have opened the file while the question was shown.
    if (refuse_in_use()) return;
    busy.emplace();

    // The views go at once, not later: none may keep a statement of the old connection.
    std::vector<QPointer<QWidget>> views;
    for (const auto& entry : _tab_registry.entries()) views.emplace_back(entry.second);
    _close_all_tabs();
    for (const QPointer<QWidget>& view : views) delete view.data();
    // Closing the last connection checkpoints the write-ahead log and removes it.
    _db->close();

    bool replaced = false;
    try {
        require_no_side_files(target);
        try {
            replacement.commit();
        } catch (const FileWriteError& e) {
            throw DatabaseError(e.message());
        }
        replaced = true;
        _db->open(db_path);
        busy.reset();
        _after_open();
        _show_status(QStringLiteral("Backup «%1» wiederhergestellt.").arg(backup_name), 5000);
    } catch (const std::exception& e) {
        // Not replaced (still in use after all, or the rename failed): the database opens
        // again as it was.
        bool reopened = false;
        if (!replaced) {
            try {
                _db->open(db_path);
                reopened = true;
            } catch (const std::exception& again) {
                log_backups.warning(QStringLiteral("%1 not opened again: %2").arg(db_path, error_text(again)));
            }
        }
        busy.reset();
        if (reopened) _after_open();
        else _db->close();
        dialog_seam::critical(this, QStringLiteral("Fehler beim Wiederherstellen"), error_text(e));
        if (!reopened) _show_closed_state();
    }
}

void MainWindow::_on_delete_backups()
{
    if (!_db->is_open()) {
        dialog_seam::information(this, QStringLiteral("Backups löschen"), NO_DATABASE);
        return;
    }
    const auto [db_path, backups] = _backup_files();
    const QString db_name = QFileInfo(db_path).fileName();
    if (backups.isEmpty()) {
        dialog_seam::information(this, QStringLiteral("Keine Backups"),
                                 QStringLiteral("Keine Backup-Dateien für «%1» gefunden.").arg(db_name));
        return;
    }
    QStringList labels;
    for (const QString& b : backups) labels.append(backup_label(QFileInfo(b).fileName()));
    DeleteBackupsDialog dialog(db_name, labels, this);
    if (dialog_seam::exec(&dialog) != QDialog::Accepted) return;
    const QList<int> rows = dialog.selected_rows();
    if (rows.isEmpty()) return;

    int deleted = 0;
    QStringList failures;
    for (int row : rows) {
        QFile file(backups.at(row));
        if (file.remove())
            ++deleted;
        else
            failures.append(QStringLiteral("%1: %2").arg(QFileInfo(file).fileName(), file.errorString()));
    }
    const QString message = QStringLiteral("%1 Backup(s) gelöscht.").arg(deleted);
    if (failures.isEmpty())
        _show_status(message, 5000);
    else
        dialog_seam::warning(this, QStringLiteral("Backups löschen"),
                             message + QStringLiteral("\n\nFehler:\n") + failures.join(u'\n'));
}
