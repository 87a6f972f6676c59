#pragma once
// A file dialog of the seam shown for real, and the open database's locks meanwhile.
#include <QAbstractItemView>
#include <QAction>
#include <QByteArray>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "support/file_locks.h"
#include "ui/common/dialog_seam.h"

namespace file_dialog_locks {

// Locks of the open database and its shared-memory file, held or not (the kernel may list
// one lock as one or two ranges: held or gone is what counts).
struct HeldLocks {
    bool db = false;
    bool shm = false;
    bool operator==(const HeldLocks&) const = default;
};
inline HeldLocks held_locks(const QString& path)
{
    return {locks_held(path) > 0, locks_held(path + QStringLiteral("-shm")) > 0};
}
inline char* toString(const HeldLocks& l)
{
    return qstrdup(QByteArray("db ") + (l.db ? "held" : "gone") + ", shm " + (l.shm ? "held" : "gone"));
}

// Shows the dialog of `request` without a modal loop until its folder is listed, with
// every name, type and icon of the list asked for, then closes it. Gives the locks of the
// database at `db_path` as they are while the dialog shows.
inline HeldLocks show_file_dialog(const dialog_seam::Request& request, const QString& folder, const QString& db_path)
{
    HeldLocks showing;
    std::unique_ptr<QFileDialog> dialog = dialog_seam::build_file_dialog(nullptr, request);
    auto* model = dialog->findChild<QFileSystemModel*>();
    if (!model) {
        QTest::qFail("the dialog has no file model", __FILE__, __LINE__);
        return showing;
    }
    // The model's worker lists folders in the order asked: a folder asked for last is
    // listed after all the work asked for before it.
    const QTemporaryDir last_folder;
    bool loaded = false;
    bool last_loaded = false;
    QObject::connect(model, &QFileSystemModel::directoryLoaded, dialog.get(), [&](const QString& dir) {
        if (QFileInfo(dir) == QFileInfo(folder)) loaded = true;
        if (QFileInfo(dir) == QFileInfo(last_folder.path())) last_loaded = true;
    });
    dialog->open();
    if (!QTest::qWaitFor([&] { return loaded; }, 20000)) {
        QTest::qFail("the folder was never listed", __FILE__, __LINE__);
        return showing;
    }
    const QModelIndex parent = model->index(folder);
    for (int row = 0; row < model->rowCount(parent); ++row)
        for (int column = 0; column < model->columnCount(parent); ++column) {
            const QModelIndex index = model->index(row, column, parent);
            model->data(index, Qt::DisplayRole);
            model->data(index, Qt::DecorationRole);
            model->data(index, Qt::ToolTipRole);
        }
    for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) view->grab();
    // What the worker found comes back queued: wait until it has done all it was asked.
    model->fetchMore(model->index(last_folder.path()));
    if (!QTest::qWaitFor([&] { return last_loaded; }, 20000)) {
        QTest::qFail("the worker never finished", __FILE__, __LINE__);
        return showing;
    }
    QCoreApplication::processEvents();
    showing = held_locks(db_path);
    dialog->close();
    return showing;
}

// What a dialog of `request` let the learner do to `entry` of the folder it shows: the entry
// selected in the list, then Entf, the context menu's delete and F2 (rename) tried. Opening
// the dialog waits for the folder's listing; the dialog is closed again.
struct EntryChanges {
    bool listed = false;    // the entry was in the list
    bool protected_ = false;  // the file model refused changes while it was selected
    bool editable = false;  // its name could be edited in place
    bool still_there = false;  // the file exists afterwards
};
inline EntryChanges try_to_change(const dialog_seam::Request& request, const QString& folder, const QString& entry)
{
    EntryChanges result;
    std::unique_ptr<QFileDialog> dialog = dialog_seam::build_file_dialog(nullptr, request);
    auto* model = dialog->findChild<QFileSystemModel*>();
    auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    if (!model || !list) return result;
    bool loaded = false;
    QObject::connect(model, &QFileSystemModel::directoryLoaded, dialog.get(), [&](const QString& dir) {
        if (QFileInfo(dir) == QFileInfo(folder)) loaded = true;
    });
    // Every file listed, as with the filter of all files chosen.
    dialog->setNameFilter(QStringLiteral("Alle Dateien (*)"));
    dialog->setViewMode(QFileDialog::List);
    dialog->setDirectory(folder);
    dialog->open();
    if (!QTest::qWaitFor([&] { return loaded; }, 20000)) return result;
    const QModelIndex index = model->index(entry);
    result.listed = index.isValid();
    if (!result.listed) return result;
    list->setFocus();
    list->setCurrentIndex(index);
    list->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    result.protected_ = model->isReadOnly();
    result.editable = model->flags(index) & Qt::ItemIsEditable;
    // Deleting asks in a box of the toolkit's own: tried only where the model refuses anyway.
    if (result.protected_) {
        QTest::keyClick(list, Qt::Key_Delete);
        if (auto* remove = dialog->findChild<QAction*>(QStringLiteral("qt_delete_action"))) remove->trigger();
        QTest::keyClick(list, Qt::Key_F2);
        if (!list->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty()) result.editable = true;
    }
    result.still_there = QFileInfo::exists(entry);
    dialog->close();
    return result;
}

}  // namespace file_dialog_locks
