// The program's writes on the GUI thread while another connection holds the write lock: each
// waits under the progress watch (the window paints, the status bar offers Escape), and
// Escape ends the wait with the German locked-database text, nothing written.
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "app/main_window.h"
#include "app/sidebar.h"
#include "database/connection.h"
#include "models/table_model.h"
#include "support/main_window_fixture.h"
#include "support/test_db.h"
#include "support/widget_helpers.h"
#include "ui/common/db_error_dialog.h"
#include "ui/common/dialog_seam.h"
#include "ui/datasheet/datasheet_view.h"
#include "ui/query_designer/qbe_constants.h"
#include "ui/query_designer/qbe_designer.h"
#include "ui/query_designer/qbe_grid.h"
#include "ui/schema/schema_graphics.h"
#include "ui/schema/schema_view.h"
#include "ui/sql_editor/sql_editor.h"
#include "ui/table_design/design_view.h"
#include "ui/table_design/new_table_dialog.h"

#include "../query_designer/designer_parts.h"
#include "../sql_editor/sql_editor_driver.h"
#include "../table_design/design_parts.h"

namespace {

// Presses Escape once a handler of the watch on `db` runs, that is once the window is
// painted while a statement waits; keeps what the status bar said at that moment.
class Escaper {
public:
    // The timer runs every 5 ms but fires only when events are processed. During a write that
    // happens only while the database's watch handler runs. The first tick that finds the handler
    // running stops the timer, so Escape is pressed once, and it records the status bar before
    // sending the key.
    Escaper(DatabaseManager& db, QMainWindow& window) : _db(db), _window(window)
    {
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            if (!_db.in_progress_handler()) return;
            _timer.stop();
            status = _window.statusBar()->currentMessage();
            pressed = true;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // sendEvent delivers the key at once, inside the handler, so the waiting statement
            // sees the Escape before it returns.
            QCoreApplication::sendEvent(&_window, &press);
        });
        _timer.start(5);
    }

    // pressed and status are read by the test after the action returns.
    bool pressed = false;
    QString status;

private:
    DatabaseManager& _db;
    QMainWindow& _window;
    QTimer _timer;
};

// The text of the error the program shows: a message box or the database error dialog.
QString shown_error(const dialog_seam::Request& r)
{
    // A DbErrorDialog request carries the dialog itself, so its text is read from the widgets. Any
    // other request carries its text and detail in the request fields.
    if (auto* box = qobject_cast<DbErrorDialog*>(r.dialog)) return box->short_label()->text() + u'\n' + box->detail_area()->toPlainText();
    return r.text + u'\n' + r.detail;
}

}  // namespace

// The fixture owns the main window _win, its database and the folder _dir in which backups are
// looked for.
class TestWatchedWrites : public ui_test::MainWindowFixture {
    Q_OBJECT

    DatabaseManager& db() const { return _win->db(); }
    // The path of the database the main window has open, for the second connection.
    QString file() const { return db().filepath(); }
    // Only the first column of each row is kept. A NULL becomes the word "NULL", so it differs
    // from an empty text.
    QStringList rows(const QString& sql) const
    {
        QStringList out;
        for (const Row& row : db().fetch_all(sql)) out << (row[0].is_null() ? QStringLiteral("NULL") : row[0].to_text());
        return out;
    }
    // The schema and the saved queries.
    QString catalog() const
    {
        // The schema is listed in name order with each object's SQL, followed by the saved query
        // names. Any created, renamed or dropped object changes the string.
        return rows(QStringLiteral("SELECT group_concat(type || ' ' || name || ' ' || coalesce(sql, ''), '\n') FROM "
                                   "(SELECT * FROM sqlite_master ORDER BY name)"))
                   .join(QString())
            + rows(QStringLiteral("SELECT group_concat(name) FROM __vantora_queries")).join(QString());
    }
    // Backups are the "*.bak" files in the fixture's folder, so a count of zero means none was
    // made.
    QStringList backups() const { return QDir(_dir->path()).entryList({QStringLiteral("*.bak")}, QDir::Files); }

    // Sets up the write of `path` in a view put into `holder` (or in the main window, which
    // `window` then names) and gives the user's action that starts it.
    std::function<void()> prepare(const QString& path, QMainWindow& holder, QMainWindow*& window)
    {
        // Each branch builds its view in holder and pushes the replies its dialogs will ask for,
        // in order. It returns the action without running it, so that the lock can be taken in
        // between. Branches that act through the main window point window at it, and the Escaper
        // sends its key there.
        std::function<void()> act;
        if (path == QLatin1String("design")) {
            auto* view = new DesignView(db(), QStringLiteral("t"));
            holder.setCentralWidget(view);
            design_parts::add_field(*view);
            view->prop_name()->setText(QStringLiteral("neu"));
            // The action itself checks that save reports failure.
            act = [view] { QVERIFY(!view->save()); };
        } else if (path == QLatin1String("update") || path == QLatin1String("delete")) {
            auto* view = new QbeDesignerView(db());
            holder.setCentralWidget(view);
            const bool update = path == QLatin1String("update");
            // The update sets name to 'neu' where id is 1; the delete removes the row with id 1.
            designer_parts::query_type(*view)->setCurrentIndex(update ? qbe_detail::QTYPE_UPDATE : qbe_detail::QTYPE_DELETE);
            designer_parts::drop(*view, QStringLiteral("t"));
            if (update) {
                const int col = view->grid()->add_field(QStringLiteral("t"), QStringLiteral("name"));
                view->grid()->update_edit(col)->setText(QStringLiteral("'neu'"));
            }
            view->grid()->criteria_edit(view->grid()->add_field(QStringLiteral("t"), QStringLiteral("id")))->setText(
                QStringLiteral("1"));
            // The confirmation with its preview: run it.
            dialog_seam::push_handler([](const dialog_seam::Request& r) {
                const bool preview = r.dialog && r.dialog->objectName() == QLatin1String("qbe_action_preview");
                return QVariant(int(preview ? QDialog::Accepted : QDialog::Rejected));
            });
            act = [view] { designer_parts::run(*view); };
        } else if (path == QLatin1String("designer_save") || path == QLatin1String("as_view")) {
            auto* view = new QbeDesignerView(db());
            holder.setCentralWidget(view);
            designer_parts::drop(*view, QStringLiteral("t"));
            view->grid()->add_field(QStringLiteral("t"), QStringLiteral("name"));
            const bool as_view = path == QLatin1String("as_view");
            // The designer's save-as-view button waits for a run, so the query is run before the
            // lock is taken.
            if (as_view) designer_parts::run(*view);  // the button waits for a run
            // The name the save prompt will ask for.
            dialog_seam::push_reply(QStringLiteral("neu"));
            act = [view, as_view] { designer_parts::click(*view, as_view ? "qbe_save_as_view" : "qbe_save"); };
        } else if (path == QLatin1String("datasheet")) {
            auto* view = new DatasheetView(db(), QStringLiteral("t"));
            holder.setCentralWidget(view);
            // qFail only records the failure. The caller checks currentTestFailed and stops.
            if (!QTest::qWaitFor([view] { return view->model()->rowCount() == 2; }, 5000))
                QTest::qFail("the datasheet never loaded", __FILE__, __LINE__);
            // Row 0, column 1 is the name "alt" of id 1, so the edit writes "neu" there.
            act = [view] { view->model()->setData(view->model()->index(0, 1), QStringLiteral("neu")); };
        } else if (path == QLatin1String("relation")) {
            // Table u is committed first, so the only write the drag starts is the foreign key.
            test_db::execute_committed(db(), QStringLiteral("CREATE TABLE u (id INTEGER PRIMARY KEY, t_id INTEGER)"));
            auto* view = new SchemaView(db());
            holder.setCentralWidget(view);
            // Ja answers the question of whether to create the foreign key.
            dialog_seam::push_reply(ui_test::JA);  // "Fremdschlüssel anlegen?"
            act = [view] {
                emit view->graphics_view()->relation_requested(QStringLiteral("u"), QStringLiteral("t_id"), QStringLiteral("t"),
                                                              QStringLiteral("id"));
            };
        } else if (path == QLatin1String("drop")) {
            // The sidebar's table commands act in the main window, so Escape goes there.
            window = _win.get();
            act = [this] { emit _win->sidebar()->delete_table(QStringLiteral("t")); };
        } else if (path == QLatin1String("rename")) {
            window = _win.get();
            dialog_seam::push_reply(QStringLiteral("neu"));
            act = [this] { emit _win->sidebar()->rename_table(QStringLiteral("t")); };
        } else if (path == QLatin1String("copy")) {
            window = _win.get();
            act = [this] { emit _win->sidebar()->copy_table(QStringLiteral("t")); };
        } else if (path.startsWith(QLatin1String("query_")) || path.startsWith(QLatin1String("view_"))) {
            // The sidebar's commands on saved queries and views (it asked before a delete).
            window = _win.get();
            // A saved query q and a view v exist before the lock, and refresh makes the sidebar
            // list them.
            db().metadata().save_query(QStringLiteral("q"), QStringLiteral("SELECT * FROM t"));
            test_db::execute_committed(db(), QStringLiteral("CREATE VIEW v AS SELECT name FROM t"));
            Sidebar* bar = _win->sidebar();
            bar->refresh();
            // Renaming and copying as SQL ask for a new name; the other commands ask nothing here.
            if (path.endsWith(QLatin1String("rename")) || path == QLatin1String("query_copy_sql"))
                dialog_seam::push_reply(QStringLiteral("neu"));
            using Command = void (Sidebar::*)(const QString&);
            // Member pointers let one branch serve all seven commands. The row's path picks the
            // command, and its prefix picks q or v as the object.
            const std::pair<const char*, Command> commands[] = {
                {"query_rename", &Sidebar::rename_query},   {"query_delete", &Sidebar::delete_query},
                {"query_copy", &Sidebar::copy_query},       {"query_copy_sql", &Sidebar::copy_query_as_sql},
                {"view_rename", &Sidebar::rename_view},     {"view_delete", &Sidebar::delete_view},
                {"view_adopt", &Sidebar::adopt_view},
            };
            for (const auto& [name, command] : commands)
                if (path == QLatin1String(name)) {
                    const QString object = path.startsWith(QLatin1String("query_")) ? QStringLiteral("q") : QStringLiteral("v");
                    act = [bar, command, object] { (bar->*command)(object); };
                }
        } else if (path == QLatin1String("editor_save")) {
            auto* view = new SqlEditorView(db(), QStringLiteral("SELECT * FROM t"));
            holder.setCentralWidget(view);
            dialog_seam::push_reply(QStringLiteral("neu"));
            act = [view] { editor_test::click(*view, "sql_save"); };
        } else {
            // The remaining path is "as_table". The query is run first, then its result is saved
            // as the table "kopie".
            auto* view = new SqlEditorView(db(), QStringLiteral("SELECT * FROM t"));
            holder.setCentralWidget(view);
            editor_test::run(*view);
            dialog_seam::push_reply(QStringLiteral("kopie"));
            act = [view] { SqlEditorView::TestHook(*view).save_as_table(); };
        }
        return act;
    }

private slots:
    void init()
    {
        // Each row starts with a fresh main window and a database holding t with the rows 1 'alt'
        // and 2 'zwei'.
        start_window();
        open_new_db(QStringLiteral("sperre.db"),
                    {"CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)", "INSERT INTO t VALUES (1, 'alt'), (2, 'zwei')"});
        // Long enough that only Escape, never the timeout, ends a wait here.
        db().set_busy_timeout(4000);
    }
    // Closes the window that init started.
    void cleanup() { end_window(); }

    void escape_ends_the_wait_for_a_foreign_lock_data()
    {
        // path names the write in prepare; the row name says which user action that is.
        QTest::addColumn<QString>("path");
        QTest::newRow("design save") << "design";
        QTest::newRow("designer update with its backup") << "update";
        QTest::newRow("designer delete with its backup") << "delete";
        QTest::newRow("designer save") << "designer_save";
        QTest::newRow("designer save as view") << "as_view";
        QTest::newRow("datasheet edit") << "datasheet";
        QTest::newRow("diagram relation drag") << "relation";
        QTest::newRow("table command delete") << "drop";
        QTest::newRow("table command rename") << "rename";
        QTest::newRow("table command copy") << "copy";
        QTest::newRow("editor save as table") << "as_table";
        QTest::newRow("editor save") << "editor_save";
        QTest::newRow("query rename") << "query_rename";
        QTest::newRow("query delete") << "query_delete";
        QTest::newRow("query copy") << "query_copy";
        QTest::newRow("query copy as SQL") << "query_copy_sql";
        QTest::newRow("view rename") << "view_rename";
        QTest::newRow("view delete") << "view_delete";
        QTest::newRow("view adopted as a query") << "view_adopt";
    }
    void escape_ends_the_wait_for_a_foreign_lock()
    {
        QFETCH(QString, path);
        // Each view sits in a window with a status bar, as in the program.
        QMainWindow holder;
        // window stays on holder unless prepare points it at the main window.
        QMainWindow* window = &holder;
        const std::function<void()> act = prepare(path, holder, window);
        // prepare may have failed, as when the datasheet never loaded.
        if (QTest::currentTestFailed()) return;
        holder.show();

        // The catalog is read before the lock; the read would wait behind nothing, but afterwards
        // the catalog must be unchanged.
        const QString schema = catalog();
        // Another connection holds the write lock.
        DatabaseManager other;
        other.open(file());
        // The IMMEDIATE transaction takes the write lock at once, and resetting the optional
        // releases it.
        std::optional<Transaction> lock(other.transaction(TransactionMode::Immediate));

        QString error;
        // Every dialog shown after the refusal records its text. A Dialog is accepted and a
        // message box gets Ok, so nothing waits for a user.
        dialog_seam::push_handler([&](const dialog_seam::Request& r) {
            error = shown_error(r);
            return r.kind == dialog_seam::Kind::Dialog ? QVariant(int(QDialog::Accepted)) : QVariant(int(QMessageBox::Ok));
        });
        Escaper escaper(db(), *window);
        // The action returns only after the Escape ended the wait and the error was shown.
        act();
        if (QTest::currentTestFailed()) return;
        // No backup was made for a write that never ran.
        QCOMPARE(backups(), QStringList());
        QVERIFY2(escaper.pressed, "no event was processed while the write waited");
        QVERIFY2(escaper.status.endsWith(QStringLiteral("  |  Esc bricht ab")), qPrintable(escaper.status));
        QVERIFY2(error.contains(QRegularExpression(QStringLiteral("Datenbank (ist )?gesperrt"))), qPrintable(error));
        // The refused write leaves no transaction open on this connection.
        QVERIFY(!db().in_transaction());
        // The lock is given up before the checks below read the database.
        lock.reset();

        // Nothing was written.
        QCOMPARE(rows(QStringLiteral("SELECT name FROM t ORDER BY id")), (QStringList{"alt", "zwei"}));
        QCOMPARE(catalog(), schema);
        // The window's status bar no longer offers Escape.
        QVERIFY(!window->statusBar()->currentMessage().contains(QStringLiteral("Esc bricht ab")));
    }

    // A write refused for the lock (its wait ended by Escape) keeps what the learner typed,
    // so that trying again, once the other program let go, is one key.
    void what_was_typed_survives_a_lock_refusal_data()
    {
        // Two datasheet edits and the new-table dialog, each of which can lose the typed text on
        // failure.
        QTest::addColumn<QString>("path");
        QTest::newRow("datasheet cell") << "cell";
        QTest::newRow("datasheet new row") << "new_row";
        QTest::newRow("new table dialog") << "new_table";
    }
    void what_was_typed_survives_a_lock_refusal()
    {
        QFETCH(QString, path);
        QMainWindow holder;
        DatasheetView* sheet = nullptr;
        // The datasheet is in holder and activated, so that editors get focus. The new-table
        // dialog is started from the main window instead.
        if (path != QLatin1String("new_table")) {
            sheet = new DatasheetView(db(), QStringLiteral("t"));
            holder.setCentralWidget(sheet);
            QVERIFY(QTest::qWaitFor([sheet] { return sheet->model()->rowCount() == 2; }, 5000));
            holder.show();
            QApplication::setActiveWindow(&holder);
            QVERIFY(QTest::qWaitForWindowActive(&holder));
        }
        QMainWindow& window = sheet ? holder : *_win;
        DatabaseManager other;
        other.open(file());
        std::optional<Transaction> lock(other.transaction(TransactionMode::Immediate));
        // The refusal's box, then (for the dialog) the dialog again: the lock is given up
        // meanwhile, and the dialog still holds its fields.
        QString error;
        // The default error handler is the only one for the datasheet rows; the new-table row
        // replaces it.
        dialog_seam::push_handler([&](const dialog_seam::Request& r) {
            error = shown_error(r);
            return r.kind == dialog_seam::Kind::Dialog ? QVariant(int(QDialog::Accepted)) : QVariant(int(QMessageBox::Ok));
        });
        std::optional<Escaper> escaper;
        QPointer<QLineEdit> cell_editor;
        // After edit() the editor has focus, so the focus widget is taken to be the cell's line
        // edit.
        const auto open_cell_editor = [&](int row, int column) -> QLineEdit* {
            const QModelIndex index = sheet->model()->index(row, column);
            sheet->grid()->setCurrentIndex(index);
            sheet->grid()->edit(index);
            return qobject_cast<QLineEdit*>(QApplication::focusWidget());
        };

        if (path == QLatin1String("cell")) {
            cell_editor = open_cell_editor(0, 1);
            QVERIFY(cell_editor);
            cell_editor->setText(QStringLiteral("neu"));
            escaper.emplace(db(), window);
            // The commit runs in a later event, so the key returns first and QTRY waits for the
            // Escape.
            QTest::keyClick(cell_editor, Qt::Key_Return);  // commits through a queued call
            QTRY_VERIFY(escaper->pressed);
            // A new editor on the cell holds the typed text; the grid still shows the old value.
            QTRY_VERIFY(!cell_editor);
            QTRY_VERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
            auto* again = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            QVERIFY(sheet->grid()->viewport()->isAncestorOf(again));
            QCOMPARE(again->text(), QStringLiteral("neu"));
            QCOMPARE(sheet->grid()->currentIndex(), sheet->model()->index(0, 1));
            // The model still holds "alt", so the typed "neu" exists only in the new editor.
            QCOMPARE(sheet->model()->data(sheet->model()->index(0, 1)).toString(), QStringLiteral("alt"));
            lock.reset();
            // With the lock gone, Enter in the reopened editor writes the cell.
            QTest::keyClick(again, Qt::Key_Return);
            QTRY_COMPARE(sheet->model()->data(sheet->model()->index(0, 1)).toString(), QStringLiteral("neu"));
        } else if (path == QLatin1String("new_row")) {
            // add_row appends a pending row at index 2, after the two stored rows 0 and 1.
            sheet->add_row();
            cell_editor = open_cell_editor(2, 1);
            QVERIFY(cell_editor);
            cell_editor->setText(QStringLiteral("drei"));
            escaper.emplace(db(), window);
            // Enter in the new row's editor stores the row.
            QTest::keyClick(cell_editor, Qt::Key_Return);
            QTRY_VERIFY(escaper->pressed);
            QTRY_VERIFY(!cell_editor);
            // The refused row stays pending with its text, and the current row stays on it.
            QVERIFY(sheet->model()->has_pending_row());
            QCOMPARE(sheet->model()->data(sheet->model()->index(2, 1)).toString(), QStringLiteral("drei"));
            QCOMPARE(sheet->grid()->currentIndex().row(), 2);
            lock.reset();
            // Leaving the row with Down stores it now that the lock is gone.
            QTest::keyClick(sheet->grid(), Qt::Key_Down);
            QVERIFY(!sheet->model()->has_pending_row());
        } else {
            int shown = 0;
            // The first showing fills in the name. The second checks the name kept from the first,
            // gives up the lock and presses OK again. A name other than "neu" rejects the dialog,
            // so the table is never made.
            const auto fill_and_accept = [&](const dialog_seam::Request& r) {
                auto* dialog = qobject_cast<NewTableDialog*>(r.dialog);
                if (!dialog) return QVariant(int(QDialog::Rejected));
                auto* name = dialog->findChild<QLineEdit*>();
                if (++shown == 1) {
                    name->setText(QStringLiteral("neu"));
                } else {
                    // Shown again as it was left.
                    if (name->text() != QLatin1String("neu")) return QVariant(int(QDialog::Rejected));
                    lock.reset();
                }
                dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
                // The click ends the dialog, and its result (Accepted after OK) is the reply the
                // seam returns.
                return QVariant(dialog->result());
            };
            // Clearing drops the handler pushed above, so the three below are consumed in order:
            // the dialog, the error box, the dialog again.
            dialog_seam::clear();
            dialog_seam::push_handler(fill_and_accept);
            dialog_seam::push_handler([&](const dialog_seam::Request& r) {
                error = shown_error(r);
                return QVariant(int(QMessageBox::Ok));
            });
            dialog_seam::push_handler(fill_and_accept);
            escaper.emplace(db(), window);
            window_action(QStringLiteral("act_new_table"))->trigger();
            QVERIFY(escaper->pressed);
            // Two showings means the dialog came back after the refusal.
            QCOMPARE(shown, 2);
            QVERIFY(db().table_exists(QStringLiteral("neu")));
        }
        QVERIFY2(error.contains(QRegularExpression(QStringLiteral("Datenbank (ist )?gesperrt"))), qPrintable(error));
        // Each path gave up the lock on its way, so no transaction of the other connection is
        // left.
        QVERIFY(!lock);
        if (path == QLatin1String("cell"))
            QCOMPARE(rows(QStringLiteral("SELECT name FROM t ORDER BY id")), (QStringList{"neu", "zwei"}));
        else if (path == QLatin1String("new_row"))
            QCOMPARE(rows(QStringLiteral("SELECT name FROM t ORDER BY id")), (QStringList{"alt", "zwei", "drei"}));
    }

    // A lock that the other program gives up while the write waits lets the write through,
    // the designer's backup made once the lock is held.
    void a_lock_given_up_meanwhile_lets_the_write_through_data()
    {
        // names is the expected result of group_concat over t, empty for the dropped table.
        // backup_count is how many backups the write makes.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("names");
        QTest::addColumn<int>("backup_count");
        // Only the designer's action queries back up the file, once.
        QTest::newRow("designer update") << "update" << "neu,zwei" << 1;
        QTest::newRow("datasheet edit") << "datasheet" << "neu,zwei" << 0;
        QTest::newRow("table command delete") << "drop" << "" << 0;
    }
    void a_lock_given_up_meanwhile_lets_the_write_through()
    {
        QFETCH(QString, path);
        QFETCH(QString, names);
        QFETCH(int, backup_count);
        QMainWindow holder;
        QMainWindow* window = &holder;
        const std::function<void()> act = prepare(path, holder, window);
        if (QTest::currentTestFailed()) return;
        holder.show();
        DatabaseManager other;
        other.open(file());
        std::optional<Transaction> lock(other.transaction(TransactionMode::Immediate));
        bool given_up = false;
        QTimer release;
        // The lock is released from inside the watch's handler, which is the moment the write is
        // known to be waiting for it.
        QObject::connect(&release, &QTimer::timeout, [&] {
            if (!db().in_progress_handler()) return;
            release.stop();
            lock.reset();
            given_up = true;
        });
        release.start(5);
        act();
        // given_up shows that the write really waited before it got through.
        QVERIFY(given_up);
        QVERIFY(!db().in_transaction());
        if (path == QLatin1String("drop"))
            QVERIFY(!db().get_tables().contains(QStringLiteral("t")));
        else
            QCOMPARE(rows(QStringLiteral("SELECT group_concat(name) FROM (SELECT name FROM t ORDER BY id)")), QStringList{names});
        QCOMPARE(backups().size(), backup_count);
        if (backup_count) {
            // The backup holds the state before the write.
            DatabaseManager copy;
            // The backup is opened read-only. Row 1 still reads "alt", so the copy was taken
            // before the update wrote "neu".
            copy.open_read_only(_dir->filePath(backups().constFirst()));
            QCOMPARE(copy.fetch_one(QStringLiteral("SELECT name FROM t WHERE id = 1"))->values().at(0).to_text(),
                     QStringLiteral("alt"));
        }
    }
};

// QTEST_MAIN supplies the QApplication the windows need.
QTEST_MAIN(TestWatchedWrites)
#include "test_watched_writes.moc"
