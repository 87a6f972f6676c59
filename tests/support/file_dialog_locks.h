#pragma once
// A file dialog of the seam shown for real, and the open database's locks meanwhile.
#include <QAbstractItemView>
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

}  // namespace file_dialog_locks
