/*
 * Tests the datasheet widget end to end against a fresh temporary database for each test. Every
 * test opens a DatasheetView on a table or view, then drives it through its widgets, keys and
 * model. It then checks three things: the SQL the model reported to an observer, the dialogs
 * recorded by dialog_seam in scripted mode, and the rows read back with plain queries. Loads run
 * asynchronously, so a test waits with settled before it inspects the view. Replies for expected
 * dialogs are pushed before the action. cleanup fails any test that leaves a reply unused.
 */
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <memory>
#include <unzip.h>

#include "database/connection.h"
#include "models/table_model.h"
#include "common/path_history.h"
#include "styles/theme_manager.h"
#include "support/test_db.h"
#include "support/widget_helpers.h"
#include "ui/datasheet/datasheet_view.h"
#include "ui/common/dialog_seam.h"
#include "ui/common/db_error_dialog.h"
#include "ui/datasheet/fk_delegate.h"

namespace {

// Page reads: by OFFSET or by the rowids of the recorded order (the rowids of the first and
// last pages, read by LIMIT alone, are pieces of the order).
int page_queries(const QStringList& sql)
{
    // QStringList::filter matches case-sensitive substrings, and each marker is counted on its
    // own, so a statement holding both " OFFSET " and " IN (" counts twice. Orders read with
    // "SELECT rowid FROM" and first or last pages read by LIMIT alone are not counted.
    return static_cast<int>(sql.filter(QStringLiteral(" OFFSET ")).size() + sql.filter(QStringLiteral(" IN (")).size());
}

// Waits until the rows, the count and the order the view asked for have arrived.
[[nodiscard]] bool settled(const DatasheetView& v)
{
    // A view without a model, as when the database could not be opened, counts as settled at once.
    const TableModel* m = v.model();
    // One request can start several loads in turn (rows, count, order), so the loop goes on until
    // is_loading is false and does not stop at the first signal.
    while (m && m->is_loading()) {
        // The spy is made inside the loop, so each pass waits for a loading_changed emitted after
        // that pass began. Each wait gets 30 seconds, and a timeout returns false for the caller's
        // QVERIFY.
        QSignalSpy changed(m, &TableModel::loading_changed);
        if (!changed.wait(30000)) return false;
    }
    return true;
}

QString read_zip_entry(const QString& file, const char* entry)
{
    // Reads one member of a zip archive (here an xlsx file) with minizip. A file that cannot be
    // opened as an archive gives an empty string.
    unzFile zip = unzOpen(QFile::encodeName(file).constData());
    if (!zip) return QString();
    QByteArray data;
    // A missing or unopenable entry leaves data empty, and the archive is still closed below.
    if (unzLocateFile(zip, entry, 0) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
        char buf[4096];
        // unzReadCurrentFile returns the byte count, 0 at the end and a negative value on error,
        // so the loop stops on both and keeps whatever bytes came before an error.
        int n = 0;
        while ((n = unzReadCurrentFile(zip, buf, sizeof buf)) > 0) data.append(buf, n);
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    // The workbook XML is decoded as UTF-8 so the sheet name can be searched for as text.
    return QString::fromUtf8(data);
}

}  // namespace

// Each test slot runs between init and cleanup, which give it a new database file, an empty SQL
// log and an empty dialog log. The helpers find widgets by their exact German texts.
class TestDatasheetView : public QObject {
    Q_OBJECT

    test_db::TempDatabase db;
    // The SQL log: the observer that open installs appends every statement the model reports.
    // Tests clear it right before the action whose reads they count.
    QStringList sql;

    // Runs a statement and commits it, so the rows are in the stored state the view reads and no
    // transaction stays open.
    void exec(const QString& text, const Params& params = {}) { test_db::execute_committed(*db, text, params); }
    SqlValue scalar(const QString& text) { return test_db::scalar(*db, text); }
    // Creates a table with an INTEGER PRIMARY KEY id, a required name and an integer n, then fills
    // it with rows whose name is 'r' followed by the number and whose n is the number. For rows =
    // 3 this gives (1,'r1',1), (2,'r2',2), (3,'r3',3).
    void make_numbered(int rows, const QString& table = QStringLiteral("t"))
    {
        exec(QStringLiteral("CREATE TABLE \"%1\" (id INTEGER PRIMARY KEY, name TEXT NOT NULL, n INTEGER)").arg(table));
        // The recursive CTE always yields its seed row 1, so it would insert one row even for 0.
        // This return is what keeps a table with zero rows empty.
        if (rows <= 0) return;
        exec(QStringLiteral("INSERT INTO \"%1\" (name, n) WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                            "FROM c WHERE i < ?) SELECT 'r' || i, i FROM c")
                 .arg(table),
             Params{rows});
    }
    // ro opens the view read-only. paths is handed to the view for export folders, and null means
    // none.
    std::unique_ptr<DatasheetView> open(const QString& table, bool ro = false, PathHistory* paths = nullptr)
    {
        auto v = std::make_unique<DatasheetView>(*db, table, paths, ro);
        // The observer is attached only after the constructor returns, so statements the model
        // reports earlier are not in sql. A null model gets no observer.
        if (v->model()) v->model()->set_sql_observer([this](const QString& s) { sql << s; });
        // A first page that does not settle only logs a warning here; the calling test then fails
        // on its own checks.
        if (!settled(*v)) qWarning("the first page did not come");
        return v;
    }
    // Returns the first label, in findChildren order, whose text starts with the prefix, or null.
    // page_text dereferences the result without a check.
    static QLabel* label_with(QWidget* w, const QString& start)
    {
        for (QLabel* l : w->findChildren<QLabel*>())
            if (l->text().startsWith(start)) return l;
        return nullptr;
    }
    // Exact match, so the spacing and symbols in the expected text must be identical to the
    // button's.
    static QPushButton* button(QWidget* w, const QString& text)
    {
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }
    // Searches only the first QToolBar child, and the text must match exactly, spaces and symbol
    // included.
    static QAction* action(QWidget* w, const QString& text)
    {
        for (QAction* a : w->findChild<QToolBar*>()->actions())
            if (a->text() == text) return a;
        return nullptr;
    }
    // The count label is taken as the first QLabel inside the toolbar. The expected texts start
    // with two spaces.
    static QString count_text(QWidget* w) { return w->findChild<QToolBar*>()->findChild<QLabel*>()->text(); }
    static QString page_text(QWidget* w) { return label_with(w, QStringLiteral("Seite "))->text(); }
    // Key and mouse tests need an active window so that key events reach the focus widget and cell
    // editors. A failed QVERIFY here returns from this helper only, but the failure is still
    // recorded for the test.
    static void show_active(QWidget* w)
    {
        w->show();
        QApplication::setActiveWindow(w);
        QVERIFY(QTest::qWaitForWindowActive(w));
    }
    // Clicks 10 pixels to the right of the section's left edge, halfway down the header, in header
    // viewport coordinates.
    static void click_header(QTableView* grid, int section)
    {
        QHeaderView* h = grid->horizontalHeader();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(section) + 10, h->height() / 2));
    }

private slots:
    // Test mode sends standard paths to test locations. Scripted dialogs do not open: each is
    // recorded in requests() and answered from the pushed replies or handlers.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        dialog_seam::set_scripted(true);
    }
    // The fixed theme "hell" gives every test the same starting sizes, because theme_row_heights
    // switches themes.
    void init()
    {
        db.start(QStringLiteral("test.db"));
        sql.clear();
        dialog_seam::clear();
        ThemeManager::instance().apply(QStringLiteral("hell"));
    }
    // An unused pushed reply means an expected dialog never appeared, so the comparison fails the
    // test before the log is cleared.
    void cleanup()
    {
        QCOMPARE(dialog_seam::pending_replies(), 0);
        dialog_seam::clear();
        db->close();
        db.clear();
    }

    // Text expected for 1, 0 and 1000 rows: the singular for one row, and a dot as the thousands
    // separator.
    void count_label_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << 1 << "  1 Datensatz";
        QTest::newRow("none") << 0 << "  0 Datensätze";
        QTest::newRow("thousand") << 1000 << "  1.000 Datensätze";
    }
    // Opening a plain table must ask no question at all.
    void count_label()
    {
        QFETCH(int, rows);
        QFETCH(QString, text);
        make_numbered(rows);
        auto v = open(QStringLiteral("t"));
        QCOMPARE(count_text(v.get()), text);
        QVERIFY(dialog_seam::requests().isEmpty());
    }

    // 501 rows give two pages, and the second holds only row 501, so one page holds 500 rows.
    void pager_over_two_pages()
    {
        make_numbered(501);
        auto v = open(QStringLiteral("t"));
        // The pager buttons are found by their exact labels.
        QPushButton* prev = button(v.get(), QStringLiteral("◀  Vorherige"));
        QPushButton* next = button(v.get(), QStringLiteral("Nächste  ▶"));
        QCOMPARE(page_text(v.get()), QStringLiteral("Seite 1 von 2"));
        QVERIFY(!prev->isEnabled());
        QVERIFY(next->isEnabled());
        next->click();
        QVERIFY(settled(*v));
        QCOMPARE(page_text(v.get()), QStringLiteral("Seite 2 von 2"));
        QVERIFY(prev->isEnabled());
        QVERIFY(!next->isEnabled());
        // Row numbers in the vertical header go on across pages: the only row of page 2 is
        // numbered 501.
        QCOMPARE(v->model()->headerData(0, Qt::Vertical).toInt(), 501);

        // Deleting the only row of page 2 leaves one page.
        v->grid()->selectRow(0);
        // Reply index 0 answers the confirmation with its first button.
        dialog_seam::push_reply(0);  // "Ja"
        v->delete_selected();
        QVERIFY(settled(*v));
        QCOMPARE(dialog_seam::requests().last().title, QStringLiteral("Datensatz löschen"));
        QCOMPARE(page_text(v.get()), QStringLiteral("Seite 1 von 1"));
        // After deleting row 501 the total is 500, which fits on one page, so "next" goes
        // disabled.
        QCOMPARE(count_text(v.get()), QStringLiteral("  500 Datensätze"));
        QVERIFY(!next->isEnabled());
    }

    // Each header click must start exactly one page read, so sql is cleared once and the count
    // rises by one per click.
    void header_clicks_sort_once_each()
    {
        make_numbered(5);
        auto v = open(QStringLiteral("t"));
        show_active(v.get());
        QHeaderView* h = v->grid()->horizontalHeader();
        // Rows come in stored order until the first click, so row 0 has n = 1.
        QCOMPARE(v->model()->sort_column(), std::nullopt);  // unsorted until the first click
        QCOMPARE(v->model()->data(v->model()->index(0, 2)).toString(), QStringLiteral("1"));

        sql.clear();
        click_header(v->grid(), 2);
        QVERIFY(settled(*v));
        QCOMPARE(page_queries(sql), 1);
        QCOMPARE(h->sortIndicatorSection(), 2);
        QCOMPARE(h->sortIndicatorOrder(), Qt::AscendingOrder);
        // The rowid list is read with the clicked column in the ORDER BY. last() takes the newest
        // such statement.
        QVERIFY(sql.filter(QStringLiteral("SELECT rowid FROM")).last().contains(QStringLiteral("ORDER BY \"n\" ASC")));

        // A second click on the same column turns the order to descending, so n = 5 comes first
        // among 5 rows.
        click_header(v->grid(), 2);
        QVERIFY(settled(*v));
        QCOMPARE(page_queries(sql), 2);
        QCOMPARE(h->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(v->model()->data(v->model()->index(0, 2)).toString(), QStringLiteral("5"));

        // Another column starts ascending again.
        click_header(v->grid(), 1);
        // After the click on column 1, sort_column follows the header's indicator.
        QVERIFY(settled(*v));
        QCOMPARE(page_queries(sql), 3);
        QCOMPARE(h->sortIndicatorSection(), 1);
        QCOMPARE(h->sortIndicatorOrder(), Qt::AscendingOrder);
        QCOMPARE(v->model()->sort_column(), std::optional<int>(1));
    }

    // The search combo lists one entry per column (3 for id, name and n), and index 1 is "name".
    void search_applies_on_enter_and_clear()
    {
        make_numbered(30);
        auto v = open(QStringLiteral("t"));
        auto* combo = v->findChild<QComboBox*>();
        auto* edit = v->findChild<QLineEdit*>();
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(1), QStringLiteral("name"));
        combo->setCurrentIndex(1);
        sql.clear();
        edit->setText(QStringLiteral("r2"));  // typing alone does not search
        QCOMPARE(sql.size(), 0);
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(settled(*v));
        // Among r1 to r30, the text r2 is found in r2 and r20 to r29: 1 + 10 = 11 rows.
        QCOMPARE(v->model()->total_rows(), 11);  // r2, r20 … r29
        QCOMPARE(count_text(v.get()), QStringLiteral("  11 Datensätze"));

        // Text of blanks only counts as no search: the button press clears the filter column, and
        // all 30 rows come back.
        edit->setText(QStringLiteral("   "));
        button(v.get(), QStringLiteral("🔍"))->click();
        QVERIFY(settled(*v));
        QCOMPARE(v->model()->filter_column(), std::nullopt);
        QCOMPARE(v->model()->total_rows(), 30);

        // Among r1 to r30 only r3 and r30 contain r3, hence 2 rows.
        edit->setText(QStringLiteral("r3"));
        v->apply_search();
        QVERIFY(settled(*v));
        QCOMPARE(v->model()->total_rows(), 2);
        edit->clear();  // like the clear button: all rows again at once
        QVERIFY(settled(*v));
        QCOMPARE(v->model()->total_rows(), 30);
        QCOMPARE(count_text(v.get()), QStringLiteral("  30 Datensätze"));
    }

    // A new row whose required Name stays empty must not be stored when the cursor leaves it.
    // Escape in the cell editor only closes the editor; Escape on the grid discards the row.
    void new_row_missing_field_then_escape()
    {
        exec(QStringLiteral("CREATE TABLE k (id INTEGER PRIMARY KEY, Name TEXT NOT NULL, Ort TEXT)"));
        exec(QStringLiteral("INSERT INTO k (Name) VALUES ('Anna')"));
        auto v = open(QStringLiteral("k"));
        show_active(v.get());
        QSignalSpy status(v.get(), &DatasheetView::status_message);
        TableModel* m = v->model();

        // add_row puts the new row after the one stored row, at index 1, and opens an editor on
        // its first cell.
        v->add_row();
        QVERIFY(m->has_pending_row());
        QCOMPARE(v->grid()->currentIndex(), m->index(1, 0));
        QWidget* editor = QApplication::focusWidget();
        QVERIFY(editor && v->grid()->viewport()->isAncestorOf(editor));
        QTest::keyClick(editor, Qt::Key_Escape);  // cancels the edit only
        QVERIFY(m->has_pending_row());
        // Ort is filled while Name stays empty, so the row is still incomplete.
        m->setData(m->index(1, 2), QStringLiteral("Berlin"));

        // Leaving the new row with Name empty keeps the cursor on it.
        v->grid()->setCurrentIndex(m->index(0, 1));
        // The notice names the missing column. The cursor goes back to (1, 0), the Name cell gets
        // the red background #FFCDD2, and the table still holds only Anna.
        QCOMPARE(status.last().first().toString(),
                 QStringLiteral("Pflichtfelder nicht ausgefüllt: 'Name' — bitte ergänzen oder Esc drücken."));
        QCOMPARE(v->grid()->currentIndex(), m->index(1, 0));
        QCOMPARE(m->data(m->index(1, 1), Qt::BackgroundRole).value<QBrush>().color(), QColor(QStringLiteral("#FFCDD2")));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM k")), SqlValue(1));

        // Escape on the grid, outside an editor, discards the new row.
        QTest::keyClick(v->grid(), Qt::Key_Escape);
        QVERIFY(!m->has_pending_row());
        QCOMPARE(status.last().first().toString(), QStringLiteral("Neue Zeile verworfen."));
        QCOMPARE(m->rowCount(), 1);
        // The second Escape finds nothing to discard and emits no message, so the spy holds
        // exactly two: the notice and the discard.
        QTest::keyClick(v->grid(), Qt::Key_Escape);  // nothing to discard
        QCOMPARE(status.count(), 2);
    }

    // Two stored rows, and a new row at index 2 that has an id but no Name.
    void click_away_from_incomplete_new_row_keeps_it_selected()
    {
        exec(QStringLiteral("CREATE TABLE k (id INTEGER PRIMARY KEY, Name TEXT NOT NULL)"));
        exec(QStringLiteral("INSERT INTO k (Name) VALUES ('Anna'), ('Bernd')"));
        auto v = open(QStringLiteral("k"));
        show_active(v.get());
        TableModel* m = v->model();
        v->add_row();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        m->setData(m->index(2, 0), QStringLiteral("9"));

        // A click on another row: the cursor and the highlighted row go back to the new row,
        // so that Delete acts on the row the cursor is in.
        QTableView* grid = v->grid();
        // The click is on row 0. Events are then processed so that any queued step that puts the
        // cursor and selection back has run.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(m->index(0, 1)).center());
        QCoreApplication::processEvents();
        QVERIFY(m->has_pending_row());
        QCOMPARE(grid->currentIndex(), m->index(2, 0));
        // Exactly one row, the new one, must be selected, so that Delete acts on it and not on the
        // clicked row.
        const QModelIndexList selected = grid->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().row(), 2);

        // Answering yes removes only the unsaved row: the table still holds its two stored rows.
        dialog_seam::push_reply(0);  // "Ja"
        QTest::keyClick(grid, Qt::Key_Delete);
        QCOMPARE(dialog_seam::requests().last().text,
                 QStringLiteral("Diesen Datensatz wirklich löschen?\n\nDiese Aktion kann nicht rückgängig gemacht werden."));
        QVERIFY(!m->has_pending_row());
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM k")), SqlValue(2));
    }

    // A complete new row is inserted only when the cursor moves to another row. data_modified is
    // emitted once, at that insert.
    void new_row_is_stored_on_leaving()
    {
        exec(QStringLiteral("CREATE TABLE k (id INTEGER PRIMARY KEY, Name TEXT NOT NULL)"));
        exec(QStringLiteral("INSERT INTO k (Name) VALUES ('Anna')"));
        auto v = open(QStringLiteral("k"));
        QSignalSpy modified(v.get(), &DatasheetView::data_modified);
        TableModel* m = v->model();
        v->add_row();
        m->setData(m->index(1, 1), QStringLiteral("Bernd"));
        QCOMPARE(modified.count(), 0);
        // Moving inside the new row stores nothing yet.
        v->grid()->setCurrentIndex(m->index(1, 1));  // same row: nothing stored yet
        QVERIFY(m->has_pending_row());
        v->grid()->setCurrentIndex(m->index(0, 1));
        QVERIFY(!m->has_pending_row());
        QCOMPARE(m->rowCount(), 2);
        // Anna has id 1, so the inserted row gets id 2. The cursor stays where it was moved, and
        // the count label shows 2.
        QCOMPARE(scalar(QStringLiteral("SELECT Name FROM k WHERE id = 2")), SqlValue("Bernd"));
        QCOMPARE(modified.count(), 1);
        QCOMPARE(count_text(v.get()), QStringLiteral("  2 Datensätze"));
        QCOMPARE(v->grid()->currentIndex(), m->index(0, 1));
    }

    // In an empty table the new row is the only row: there is no other row to leave it for.
    // The keys that would leave it store it.
    void first_row_of_an_empty_table_is_stored_by_keys_data()
    {
        // Keys and modifiers are kept as int columns and cast back in the test. Keypad Enter
        // carries KeypadModifier, as a real keypad key would.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("in_editor");  // the last value still in the open cell editor
        QTest::addColumn<bool>("next_row");   // a new empty row follows
        const int none = int(Qt::NoModifier);
        QTest::newRow("Enter in the editor") << int(Qt::Key_Return) << none << true << false;
        QTest::newRow("keypad Enter in the editor") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true << false;
        QTest::newRow("Enter on the cell") << int(Qt::Key_Return) << none << false << false;
        QTest::newRow("Tab out of the last cell's editor") << int(Qt::Key_Tab) << none << true << false;
        QTest::newRow("Tab on the last cell") << int(Qt::Key_Tab) << none << false << false;
        QTest::newRow("Down in the editor") << int(Qt::Key_Down) << none << true << false;
        QTest::newRow("Down on the cell") << int(Qt::Key_Down) << none << false << false;
        QTest::newRow("Alt+N in the editor") << int(Qt::Key_N) << int(Qt::AltModifier) << true << true;
        QTest::newRow("Alt+N on the cell") << int(Qt::Key_N) << int(Qt::AltModifier) << false << true;
    }
    // The table is empty, so the new row at index 0 is the only row. Each key must store it with
    // Name "Bernd" and Ort "Bonn". With in_editor the last value is only in the open editor when
    // the key comes.
    void first_row_of_an_empty_table_is_stored_by_keys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, in_editor);
        QFETCH(bool, next_row);
        exec(QStringLiteral("CREATE TABLE k (id INTEGER PRIMARY KEY, Name TEXT NOT NULL, Ort TEXT)"));
        auto v = open(QStringLiteral("k"));
        show_active(v.get());
        QSignalSpy modified(v.get(), &DatasheetView::data_modified);
        TableModel* m = v->model();
        QTableView* grid = v->grid();
        v->add_row();
        // add_row opened an editor on the first cell. Escape closes it, so the cells can be set
        // through the model.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);  // the editor on the first cell
        QVERIFY(m->setData(m->index(0, 1), QStringLiteral("Bernd")));
        const QModelIndex last = m->index(0, 2);
        grid->setCurrentIndex(last);
        QWidget* target = grid;
        if (in_editor) {
            grid->edit(last);
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Bonn"));
            // The key goes to the editor that now has the focus; without the editor it goes to the
            // grid.
            target = QApplication::focusWidget();
            QVERIFY(target && grid->viewport()->isAncestorOf(target));
        } else {
            QVERIFY(m->setData(last, QStringLiteral("Bonn")));
            grid->setFocus();
        }
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Processing events lets a commit queued by the key or by the closing editor run before
        // the checks.
        QCoreApplication::processEvents();
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM k")), SqlValue(1));
        QCOMPARE(scalar(QStringLiteral("SELECT Name || '/' || Ort FROM k")), SqlValue("Bernd/Bonn"));
        QCOMPARE(modified.count(), 1);
        QCOMPARE(m->loaded_rows(), 1);
        // Only Alt+N leaves a new empty row after the stored one, so rowCount is 2 for it and 1
        // for the other keys, while loaded_rows stays 1.
        QCOMPARE(m->has_pending_row(), next_row);
        QCOMPARE(m->rowCount(), next_row ? 2 : 1);
        QCOMPARE(count_text(v.get()), QStringLiteral("  1 Datensatz"));
        QVERIFY(!v->has_unsaved_changes());
    }

    // The same keys on a new row with a required field still empty keep it, with the notice.
    void keys_keep_an_incomplete_new_row()
    {
        // Same table, but only Ort is filled, so Name is missing.
        exec(QStringLiteral("CREATE TABLE k (id INTEGER PRIMARY KEY, Name TEXT NOT NULL, Ort TEXT)"));
        auto v = open(QStringLiteral("k"));
        show_active(v.get());
        QSignalSpy status(v.get(), &DatasheetView::status_message);
        TableModel* m = v->model();
        v->add_row();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(m->setData(m->index(0, 2), QStringLiteral("Köln")));
        v->grid()->setCurrentIndex(m->index(0, 2));
        v->grid()->setFocus();
        // Enter and Down on the grid each keep the row and each emit the notice once more.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Down}) {
            const qsizetype before = status.count();
            QTest::keyClick(v->grid(), key);
            QVERIFY(m->has_pending_row());
            QCOMPARE(status.count(), before + 1);
            QCOMPARE(status.last().first().toString(),
                     QStringLiteral("Pflichtfelder nicht ausgefüllt: 'Name' — bitte ergänzen oder Esc drücken."));
        }
        // Alt+N neither adds a second new row nor stores the incomplete one. It emits the notice
        // as well: 2 from the loop + 1 = 3 messages.
        QTest::keyClick(v->grid(), Qt::Key_N, Qt::AltModifier);
        QCOMPARE(m->rowCount(), 1);
        QVERIFY(m->has_pending_row());
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM k")), SqlValue(0));
        QCOMPARE(status.count(), 3);
    }

    // A reload (the refresh button, F5) asks before it drops a typed new row.
    void reload_asks_about_a_typed_new_row_data()
    {
        // The answer is the index of the pressed button. stored is the row count expected
        // afterwards, and kept means the new row is still pending.
        QTest::addColumn<bool>("f5");
        QTest::addColumn<int>("answer");  // Speichern, Verwerfen, Abbrechen
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<bool>("kept");   // the new row is still there, not stored
        QTest::newRow("button, save") << false << 0 << qint64(1) << false;
        QTest::newRow("button, discard") << false << 1 << qint64(0) << false;
        QTest::newRow("button, cancel") << false << 2 << qint64(0) << true;
        QTest::newRow("F5, save") << true << 0 << qint64(1) << false;
        QTest::newRow("F5, discard") << true << 1 << qint64(0) << false;
        QTest::newRow("F5, cancel") << true << 2 << qint64(0) << true;
    }
    // Refresh through the button or F5 with a typed new row in an empty table must ask exactly one
    // question, then act on the answer.
    void reload_asks_about_a_typed_new_row()
    {
        QFETCH(bool, f5);
        QFETCH(int, answer);
        QFETCH(qint64, stored);
        QFETCH(bool, kept);
        exec(QStringLiteral("CREATE TABLE k (id INTEGER PRIMARY KEY, Name TEXT NOT NULL)"));
        auto v = open(QStringLiteral("k"));
        TableModel* m = v->model();
        v->add_row();
        QVERIFY(m->setData(m->index(0, 1), QStringLiteral("Bernd")));
        sql.clear();
        dialog_seam::push_reply(answer);
        if (f5) QVERIFY(v->handle_f5());
        else action(v.get(), QStringLiteral("🔄  Aktualisieren"))->trigger();
        QVERIFY(settled(*v));
        QCOMPARE(dialog_seam::requests().size(), 1);
        const dialog_seam::Request& asked = dialog_seam::requests().first();
        QCOMPARE(asked.title, QStringLiteral("Ungespeicherte Zeile"));
        QCOMPARE(asked.text, QStringLiteral("Die Tabelle enthält eine neue Zeile, die noch nicht gespeichert ist."));
        QCOMPARE(asked.buttons, (QStringList{"Speichern", "Verwerfen", "Abbrechen"}));
        // Enter and Escape both take the third button, Abbrechen, so the safe choice is the
        // default.
        QCOMPARE(asked.default_index, 2);
        QCOMPARE(asked.escape_index, 2);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM k")).to_int(), stored);
        QCOMPARE(m->has_pending_row(), kept);
        // Cancelled, nothing is read again.
        QCOMPARE(page_queries(sql) == 0, kept);
        // Only cancel keeps the row and skips reading pages again. The row count: save gives the
        // stored row (1), cancel gives the pending row (1), discard gives 1 - 1 = 0.
        QCOMPARE(m->rowCount(), 1 - (stored == 0 && !kept ? 1 : 0));
    }

    // The table has a UNIQUE Name, so storing a second 'Anna' fails. The handler reads the error
    // dialog's title and short text and then accepts it.
    void failed_insert_shows_error_and_clears_current()
    {
        exec(QStringLiteral("CREATE TABLE k (id INTEGER PRIMARY KEY, Name TEXT UNIQUE)"));
        exec(QStringLiteral("INSERT INTO k (Name) VALUES ('Anna')"));
        auto v = open(QStringLiteral("k"));
        TableModel* m = v->model();
        v->add_row();
        m->setData(m->index(1, 1), QStringLiteral("Anna"));
        QString title, short_text;
        dialog_seam::push_handler([&](const dialog_seam::Request& r) {
            if (auto* d = qobject_cast<DbErrorDialog*>(r.dialog)) {
                title = d->windowTitle();
                short_text = d->short_label()->text();
            }
            return QVariant(int(QDialog::Accepted));
        });
        // Leaving the row starts the insert that fails. After the error the new row is gone and no
        // cell is current.
        v->grid()->setCurrentIndex(m->index(0, 1));
        QCOMPARE(title, QStringLiteral("Fehler"));
        QVERIFY(!short_text.isEmpty());
        QVERIFY(!m->has_pending_row());
        QVERIFY(!v->grid()->currentIndex().isValid());
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM k")), SqlValue(1));
    }

    // Writing a null QString into the NOT NULL column must fail with one explained error dialog
    // and leave the shown value unchanged.
    void failed_edit_shows_explained_error()
    {
        exec(QStringLiteral("CREATE TABLE k (id INTEGER PRIMARY KEY, Name TEXT NOT NULL)"));
        exec(QStringLiteral("INSERT INTO k (Name) VALUES ('Anna')"));
        auto v = open(QStringLiteral("k"));
        QString short_text, detail;
        dialog_seam::push_handler([&](const dialog_seam::Request& r) {
            if (auto* d = qobject_cast<DbErrorDialog*>(r.dialog)) {
                short_text = d->short_label()->text();
                detail = d->detail_area()->toPlainText();
            }
            return QVariant(int(QDialog::Accepted));
        });
        // setData returns false for the failed write.
        QVERIFY(!v->model()->setData(v->model()->index(0, 1), QString()));
        QCOMPARE(dialog_seam::requests().size(), 1);
        QCOMPARE(dialog_seam::requests().first().title, QStringLiteral("Fehler"));
        QVERIFY(!short_text.isEmpty());
        QVERIFY(!detail.isEmpty());
        QVERIFY(short_text != QStringLiteral("Datenbankfehler"));  // recognised as a NOT NULL violation
        QCOMPARE(v->model()->data(v->model()->index(0, 1)).toString(), QStringLiteral("Anna"));
    }

    // A typed edit that breaks UNIQUE must show one error only, even while the dialog moves the
    // focus away from the editor.
    void typed_edit_that_fails_reports_once()
    {
        exec(QStringLiteral("CREATE TABLE k (id INTEGER PRIMARY KEY, Name TEXT UNIQUE)"));
        exec(QStringLiteral("INSERT INTO k (Name) VALUES ('Anna'), ('Bernd')"));
        auto v = open(QStringLiteral("k"));
        show_active(v.get());
        const QModelIndex idx = v->model()->index(1, 1);
        v->grid()->setCurrentIndex(idx);
        v->grid()->edit(idx);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->setText(QStringLiteral("Anna"));
        // The real dialog would take the focus from the editor while it is shown.
        auto* search = v->findChild<QLineEdit*>();
        // The handler moves the focus to the search field and accepts, as the real dialog would
        // when it takes the focus.
        dialog_seam::push_handler([search](const dialog_seam::Request&) {
            search->setFocus();
            return QVariant(int(QDialog::Accepted));
        });
        dialog_seam::push_reply(int(QDialog::Accepted));  // a second dialog would take this
        const QPointer<QLineEdit> open_editor(editor);
        // Enter commits through a queued call, so the dialog request is waited for with
        // QTRY_COMPARE.
        QTest::keyClick(editor, Qt::Key_Return);  // commits through a queued call
        QTRY_COMPARE(dialog_seam::requests().size(), 1);
        // The edit ends with its editor; what it left queued runs before a call queued after that.
        QTRY_VERIFY(!open_editor);
        // run_queued_calls must succeed. Any second report queued by the edit would have run by
        // then and taken the spare reply.
        QVERIFY(ui_test::run_queued_calls(v.get()));
        QCOMPARE(dialog_seam::requests().size(), 1);
        // Clearing drops the spare reply. Left unused it shows that no second dialog came, and
        // cleanup would fail on it.
        dialog_seam::clear();
        // The failed write leaves Bernd both in the grid and in the database.
        QCOMPARE(v->model()->data(idx).toString(), QStringLiteral("Bernd"));
        QCOMPARE(scalar(QStringLiteral("SELECT Name FROM k WHERE id = 2")), SqlValue("Bernd"));
    }

    void delete_confirmations_data()
    {
        // Rows to select: 0 is the one stored row and 1 is the new row. An answer of -1 stands for
        // a box closed without a button, and left is the stored row count afterwards.
        QTest::addColumn<QList<int>>("rows");  // 1 = the new row
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("left");
        const QString tail = QStringLiteral("\n\nDiese Aktion kann nicht rückgängig gemacht werden.");
        QTest::newRow("new row only") << QList<int>{1} << 0 << "Datensatz löschen"
                                      << "Diesen Datensatz wirklich löschen?" + tail << qint64(1);
        QTest::newRow("two rows, no") << QList<int>{0, 1} << 1 << "Datensätze löschen"
                                      << "2 Datensätze wirklich löschen?" + tail << qint64(1);
        QTest::newRow("closed box") << QList<int>{0} << -1 << "Datensatz löschen"
                                    << "Diesen Datensatz wirklich löschen?" + tail << qint64(1);
        QTest::newRow("stored row, yes") << QList<int>{0} << 0 << "Datensatz löschen"
                                         << "Diesen Datensatz wirklich löschen?" + tail << qint64(0);
    }
    // One stored row at index 0 and a new row at index 1, with the selection set explicitly for
    // each case.
    void delete_confirmations()
    {
        QFETCH(QList<int>, rows);
        QFETCH(int, answer);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(qint64, left);
        make_numbered(1);
        auto v = open(QStringLiteral("t"));
        v->add_row();
        v->grid()->clearSelection();
        for (int r : rows)
            v->grid()->selectionModel()->select(v->model()->index(r, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // A null QVariant is pushed for the box closed without a button.
        if (answer >= 0) dialog_seam::push_reply(answer);
        else dialog_seam::push_reply(QVariant());
        sql.clear();
        v->delete_selected();
        QCOMPARE(dialog_seam::requests().size(), 1);
        const dialog_seam::Request r = dialog_seam::requests().first();
        QCOMPARE(r.title, title);
        QCOMPARE(r.text, text);
        QCOMPARE(r.icon, QMessageBox::Warning);
        QCOMPARE(r.buttons, (QStringList{QStringLiteral("Ja"), QStringLiteral("Nein")}));
        // Yes and no roles, "Nein" the default and the answer of Escape, at least 480 pixels.
        QCOMPARE(r.choices.size(), 2);
        // Two choices in button order: yes role first, no role second.
        QCOMPARE(r.choices[0].role, QMessageBox::YesRole);
        QCOMPARE(r.choices[1].role, QMessageBox::NoRole);
        QCOMPARE(r.default_index, 1);
        QCOMPARE(r.escape_index, 1);
        QCOMPARE(r.min_width, 480);
        // Only "stored row, yes" removes the stored row. Deleting only the new row with yes drops
        // it without any SQL at all.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM t")).to_int(), left);
        if (rows == QList<int>{1} && answer == 0) {
            QVERIFY(!v->model()->has_pending_row());
            QCOMPARE(sql.size(), 0);
        }
        // Nothing selected: no question at all.
        v->grid()->clearSelection();
        // With nothing selected, delete_selected asks nothing, so the log still holds the one
        // request.
        v->delete_selected();
        QCOMPARE(dialog_seam::requests().size(), 1);
    }

    // One edit enables the undo action. Undo writes the old value back, names the column and value
    // in the status line, emits data_modified a second time and disables the action again.
    void undo_button_and_message()
    {
        make_numbered(2);
        auto v = open(QStringLiteral("t"));
        QAction* undo = action(v.get(), QStringLiteral("↩  Rückgängig"));
        QVERIFY(!undo->isEnabled());
        QSignalSpy modified(v.get(), &DatasheetView::data_modified);
        QSignalSpy status(v.get(), &DatasheetView::status_message);
        QVERIFY(v->model()->setData(v->model()->index(0, 1), QStringLiteral("neu")));
        QCOMPARE(modified.count(), 1);
        QVERIFY(undo->isEnabled());
        undo->trigger();
        QCOMPARE(status.last().first().toString(),
                 QStringLiteral("Änderung in \"name\" rückgängig gemacht (Wert: 'r1')"));
        QVERIFY(!undo->isEnabled());
        QCOMPARE(modified.count(), 2);
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM t WHERE id = 1")), SqlValue("r1"));
    }

    // 600 rows give two pages. Alt+Left and Alt+Right move between pages.
    void keys_of_an_editable_datasheet()
    {
        make_numbered(600);
        auto v = open(QStringLiteral("t"));
        show_active(v.get());
        v->grid()->setFocus();
        QTest::keyClick(v.get(), Qt::Key_Right, Qt::AltModifier);
        // current_page changes at once, before the page has loaded. settled then waits for the
        // page.
        QCOMPARE(v->model()->current_page(), 1);
        QVERIFY(settled(*v));
        QTest::keyClick(v.get(), Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(v->model()->current_page(), 0);
        QVERIFY(settled(*v));
        QVERIFY(v->model()->setData(v->model()->index(0, 1), QStringLiteral("neu")));
        // Ctrl+Z on the grid undoes the one edit, so no undo step is left and id 1 reads "r1"
        // again.
        QTest::keyClick(v->grid(), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(!v->model()->can_undo());
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM t WHERE id = 1")), SqlValue("r1"));
        QTest::keyClick(v->grid(), Qt::Key_N, Qt::AltModifier);
        QVERIFY(v->model()->has_pending_row());
        // F5 is the main window's key: the datasheet reloads once when asked.
        sql.clear();
        // handle_f5 returns true when the datasheet handled F5. The new row had nothing typed, so
        // the reload drops it without a question and reads one page.
        QVERIFY(v->handle_f5());
        QVERIFY(settled(*v));
        QCOMPARE(page_queries(sql), 1);
        QVERIFY(!v->model()->has_pending_row());
        v->grid()->setFocus();
        v->grid()->selectRow(3);
        dialog_seam::push_reply(0);
        QTest::keyClick(v->grid(), Qt::Key_Delete);
        QVERIFY(settled(*v));
        // The only request is the delete confirmation, so F5 asked no question.
        QCOMPARE(dialog_seam::requests().size(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM t")), SqlValue(599));
    }

    // On a read-only view the editing actions are hidden and their keys and methods do nothing and
    // ask nothing, while search, sort, paging and CSV export stay.
    void read_only_view_tab()
    {
        make_numbered(600);
        exec(QStringLiteral("CREATE VIEW v AS SELECT name, n FROM t"));
        auto v = open(QStringLiteral("v"), true);
        show_active(v.get());
        for (const QString& a : {QStringLiteral("➕  Neue Zeile"), QStringLiteral("🗑  Löschen"), QStringLiteral("↩  Rückgängig")})
            QVERIFY(!action(v.get(), a)->isVisible());
        QVERIFY(action(v.get(), QStringLiteral("📄  CSV"))->isVisible());
        // The toolbar starts with its first visible button, not with a separator.
        for (QAction* a : v->findChild<QToolBar*>()->actions()) {
            // Hidden actions are skipped. The first visible action must not be a separator.
            if (!a->isVisible()) continue;
            QVERIFY(!a->isSeparator());
            break;
        }
        QVERIFY(!(v->model()->flags(v->model()->index(0, 0)) & Qt::ItemIsEditable));
        v->grid()->setFocus();
        v->grid()->selectRow(0);
        QTest::keyClick(v->grid(), Qt::Key_N, Qt::AltModifier);
        QTest::keyClick(v->grid(), Qt::Key_Delete);
        QTest::keyClick(v->grid(), Qt::Key_Z, Qt::ControlModifier);
        v->add_row();
        v->delete_selected();
        QVERIFY(!v->model()->has_pending_row());
        QVERIFY(dialog_seam::requests().isEmpty());
        // The underlying table still has all 600 rows.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM t")), SqlValue(600));
        // Search, sort and paging work.
        v->findChild<QLineEdit*>()->setText(QStringLiteral("r59"));
        // Among r1 to r600, r59 is found in r59 and r590 to r599: 11 rows.
        v->apply_search();
        QVERIFY(settled(*v));
        QCOMPARE(v->model()->total_rows(), 11);
        click_header(v->grid(), 1);
        QVERIFY(settled(*v));
        // Ascending by n, the first filtered row has n = 59.
        QCOMPARE(v->model()->data(v->model()->index(0, 1)).toString(), QStringLiteral("59"));
        v->findChild<QLineEdit*>()->clear();
        QVERIFY(settled(*v));
        // After the search is cleared all 600 rows are back, so Alt+Right reaches page 2 of 2.
        QTest::keyClick(v.get(), Qt::Key_Right, Qt::AltModifier);
        QVERIFY(settled(*v));
        QCOMPARE(page_text(v.get()), QStringLiteral("Seite 2 von 2"));
    }

    // Row height and header height follow the active theme. refresh_theme applies a theme switch
    // to a view that is already open.
    void theme_row_heights()
    {
        make_numbered(2);
        ThemeManager::instance().apply(QStringLiteral("kontrast"));
        auto v = open(QStringLiteral("t"));
        QCOMPARE(v->grid()->rowHeight(0), 38);
        QCOMPARE(v->grid()->horizontalHeader()->minimumHeight(), 40);
        ThemeManager::instance().apply(QStringLiteral("dunkel"));
        v->refresh_theme();
        QCOMPARE(v->grid()->rowHeight(0), 28);
        QCOMPARE(v->grid()->horizontalHeader()->minimumHeight(), 30);
    }

    // Export writes every stored row that matches the filter, in the sorted order, and not just
    // the loaded page.
    void csv_export_writes_all_matching_rows()
    {
        make_numbered(1200);
        // The settings file and export folder sit in the test database's folder, so the save
        // dialog suggests that folder plus "t.csv".
        QSettings settings(db.path(QStringLiteral("s.ini")), QSettings::IniFormat);
        StartupPathConfig config;
        config.export_dir = db.folder();
        PathHistory paths(&settings, config);
        auto v = open(QStringLiteral("t"), false, &paths);
        // "r1" is contained in r1, r10 to r19, r100 to r199 and r1000 to r1200, since r1200
        // matches as well: 1 + 10 + 100 + 201 = 311 rows.
        v->model()->set_filter(1, QStringLiteral("r1"));  // r1, r10…r19, r100…r199, r1000…r1199
        v->model()->sort(2, Qt::DescendingOrder);
        QVERIFY(settled(*v));
        v->add_row();  // not stored: not exported
        const QString path = db.path(QStringLiteral("out.csv"));
        // Three dialogs in order: the decimal question (answered "Deutsch (Komma)"), the save
        // dialog (answered with path) and the message afterwards (answered with a null reply).
        dialog_seam::push_handler(ui_test::choose_button(QStringLiteral("Deutsch (Komma)")));
        dialog_seam::push_reply(path);
        dialog_seam::push_reply(QVariant());
        v->export_csv_file();
        const auto& req = dialog_seam::requests();
        QCOMPARE(req.size(), 3);
        QCOMPARE(req[1].kind, dialog_seam::Kind::SaveFile);
        QCOMPARE(req[1].title, QStringLiteral("Als CSV exportieren"));
        QCOMPARE(req[1].dir, db.path(QStringLiteral("t.csv")));
        QCOMPARE(req[1].filter, QStringLiteral("CSV-Dateien (*.csv);;Alle Dateien (*)"));
        QCOMPARE(req[2].title, QStringLiteral("Export erfolgreich"));
        QCOMPARE(req[2].text, QStringLiteral("CSV exportiert: ") + path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // One header line plus 311 data lines = 313, because the unsaved new row is not exported.
        QCOMPARE(lines.size(), 1 + 1 + 10 + 100 + 201);
        QVERIFY(lines[0].endsWith(QStringLiteral("id;name;n")));
        // The German choice separates fields with semicolons. Descending by n puts row 1200 first.
        QCOMPARE(lines[1], QStringLiteral("1200;r1200;1200"));
    }

    // A 40-character table name. The workbook's sheet name is its first 31 characters, which is
    // the sheet-name limit Excel keeps.
    void xlsx_export_names_and_failures()
    {
        const QString name = QStringLiteral("Tabelle_mit_einem_sehr_langen_Namen_40Zx");
        QCOMPARE(name.size(), 40);
        make_numbered(3, name);
        auto v = open(name);
        const QString path = db.path(QStringLiteral("out.xlsx"));
        // xlsx export asks no decimal question: only the save dialog and the final message are
        // answered.
        dialog_seam::push_reply(path);
        dialog_seam::push_reply(QVariant());
        v->export_xlsx_file();
        QCOMPARE(dialog_seam::requests()[0].title, QStringLiteral("Als Excel exportieren"));
        // No PathHistory was given, so the suggested name is the table name with ".xlsx", without
        // a folder.
        QCOMPARE(dialog_seam::requests()[0].dir, name + QStringLiteral(".xlsx"));
        QCOMPARE(dialog_seam::requests()[0].filter, QStringLiteral("Excel-Dateien (*.xlsx);;Alle Dateien (*)"));
        QCOMPARE(dialog_seam::requests()[1].text, QStringLiteral("Excel exportiert: ") + path);
        const QString workbook = read_zip_entry(path, "xl/workbook.xml");
        QVERIFY2(workbook.contains(QStringLiteral("name=\"") + name.left(31) + QLatin1Char('"')), qPrintable(workbook));

        // An unwritable path: "Exportfehler", and the database is untouched.
        dialog_seam::clear();
        // A path in a folder that does not exist cannot be written, so the second request is a
        // critical "Exportfehler" box with a non-empty text.
        dialog_seam::push_reply(QStringLiteral("/nonexistent-folder/x.xlsx"));
        dialog_seam::push_reply(QVariant());
        v->export_xlsx_file();
        QCOMPARE(dialog_seam::requests().size(), 2);
        QCOMPARE(dialog_seam::requests()[1].title, QStringLiteral("Exportfehler"));
        QCOMPARE(dialog_seam::requests()[1].icon, QMessageBox::Critical);
        QVERIFY(!dialog_seam::requests()[1].text.isEmpty());

        // Cancelling the decimal question or the file dialog ends the export.
        dialog_seam::clear();
        // Abbrechen at the decimal question ends the first export after one request. The second
        // export ends at the file dialog, whose empty reply counts as cancelled, after two
        // requests: 3 in all.
        dialog_seam::push_handler(ui_test::choose_button(QStringLiteral("Abbrechen")));
        v->export_csv_file();
        dialog_seam::push_handler(ui_test::choose_button(QStringLiteral("International (Punkt)")));
        dialog_seam::push_reply(QString());
        v->export_csv_file();
        QCOMPARE(dialog_seam::requests().size(), 3);
    }

    // --- foreign-key columns ------------------------------------------------------------

    void fk_cells_show_labels_data()
    {
        // stored is the SQL literal put into column k, and shown is the delegate's display text.
        QTest::addColumn<QString>("stored");  // SQL literal in column "k"
        QTest::addColumn<QString>("shown");
        QTest::newRow("integer key") << "3" << "3 – Müller";
        QTest::newRow("key stored as text") << "'3'" << "3 – Müller";
        QTest::newRow("text key") << "'DE'" << "DE – Deutschland";
        QTest::newRow("no referenced row") << "42" << "42";
        QTest::newRow("null") << "NULL" << "∅ NULL";
    }
    // Neither p.id nor c.k declares a type, so SQLite keeps 3 as an integer and '3' as text. Both
    // must still show the referenced name.
    void fk_cells_show_labels()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        exec(QStringLiteral("CREATE TABLE p (id UNIQUE, name TEXT)"));
        exec(QStringLiteral("INSERT INTO p VALUES (3, 'Müller'), (4, 'Schmidt'), ('DE', 'Deutschland')"));
        exec(QStringLiteral("CREATE TABLE c (id INTEGER PRIMARY KEY, k REFERENCES p(id))"));
        // Keys without a referenced row (or of another type) need the check off.
        exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
        // Rows with keys that have no referenced row can only be inserted while the foreign key
        // check is off, so the check is turned off here and back on afterwards.
        exec(QStringLiteral("INSERT INTO c (k) VALUES (") + stored + QLatin1Char(')'));
        exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        auto v = open(QStringLiteral("c"));
        auto* delegate = qobject_cast<FkComboDelegate*>(v->grid()->itemDelegateForColumn(1));
        QVERIFY(delegate);
        // Only the foreign key column gets the pick-list delegate; the id column has none.
        QVERIFY(!v->grid()->itemDelegateForColumn(0));
        const QVariant display = v->model()->data(v->model()->index(0, 1));
        QCOMPARE(delegate->displayText(display, QLocale()), shown);
    }

    // Runs the delegate's editor by hand on three rows: k = 3, k = NULL and k = 99, a key with no
    // row in p.
    void fk_editor_choices()
    {
        exec(QStringLiteral("CREATE TABLE p (id INTEGER PRIMARY KEY, name TEXT)"));
        exec(QStringLiteral("INSERT INTO p VALUES (3, 'Müller'), (4, 'Schmidt')"));
        exec(QStringLiteral("CREATE TABLE c (id INTEGER PRIMARY KEY, k INTEGER REFERENCES p(id))"));
        exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
        exec(QStringLiteral("INSERT INTO c (k) VALUES (3), (NULL), (99)"));
        exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        auto v = open(QStringLiteral("c"));
        TableModel* m = v->model();
        auto* delegate = qobject_cast<FkComboDelegate*>(v->grid()->itemDelegateForColumn(1));
        QVERIFY(delegate);
        // Each call makes an editor, loads the cell into it, lets choose act on it and writes it
        // back. The editor is deleted when the call ends.
        auto edit = [&](int row, const std::function<void(QComboBox*)>& choose) {
            const QModelIndex idx = m->index(row, 1);
            std::unique_ptr<QWidget> w(delegate->createEditor(v->grid()->viewport(), QStyleOptionViewItem(), idx));
            auto* combo = qobject_cast<QComboBox*>(w.get());
            delegate->setEditorData(combo, idx);
            choose(combo);
            delegate->setModelData(combo, m, idx);
        };
        sql.clear();
        edit(0, [](QComboBox* c) {
            // The pick list opens with a "(kein Wert)" entry and cannot be typed into, so only
            // listed keys or NULL can be chosen.
            QCOMPARE(c->itemText(0), QStringLiteral("(kein Wert)"));
            QCOMPARE(c->currentText(), QStringLiteral("3 – Müller"));
            QVERIFY(!c->isEditable());
            c->setCurrentIndex(c->findText(QStringLiteral("4 – Schmidt")));
        });
        QCOMPARE(scalar(QStringLiteral("SELECT k FROM c WHERE id = 1")), SqlValue(4));
        // Index 0 writes NULL, which the model shows as NULL_PLACEHOLDER.
        edit(0, [](QComboBox* c) { c->setCurrentIndex(0); });
        QVERIFY(scalar(QStringLiteral("SELECT k FROM c WHERE id = 1")).is_null());
        QCOMPARE(m->data(m->index(0, 1)).toString(), NULL_PLACEHOLDER);
        const int writes = static_cast<int>(sql.filter(QStringLiteral("UPDATE")).size());
        QCOMPARE(writes, 2);
        // A NULL cell opens on "(kein Wert)"; a key outside the list stays as it is.
        edit(1, [](QComboBox* c) { QCOMPARE(c->currentIndex(), 0); });
        edit(2, [](QComboBox* c) { QCOMPARE(c->currentText(), QStringLiteral("99")); });
        QCOMPARE(sql.filter(QStringLiteral("UPDATE")).size(), writes);
        QCOMPARE(scalar(QStringLiteral("SELECT k FROM c WHERE id = 3")), SqlValue(99));
    }

    // refresh builds the foreign key delegates anew, so a row added to p appears in a new delegate
    // with 2 options.
    void refresh_rebuilds_fk_delegates()
    {
        exec(QStringLiteral("CREATE TABLE p (id INTEGER PRIMARY KEY, name TEXT)"));
        exec(QStringLiteral("INSERT INTO p VALUES (1, 'Eins')"));
        exec(QStringLiteral("CREATE TABLE c (id INTEGER PRIMARY KEY, k INTEGER REFERENCES p(id))"));
        exec(QStringLiteral("INSERT INTO c (k) VALUES (1)"));
        auto v = open(QStringLiteral("c"));
        auto* first = qobject_cast<FkComboDelegate*>(v->grid()->itemDelegateForColumn(1));
        QCOMPARE(first->options().size(), size_t(1));
        exec(QStringLiteral("INSERT INTO p VALUES (2, 'Zwei')"));
        v->refresh();
        QVERIFY(settled(*v));
        auto* second = qobject_cast<FkComboDelegate*>(v->grid()->itemDelegateForColumn(1));
        QVERIFY(second && second != first);
        QCOMPARE(second->options().size(), size_t(2));

        // The foreign key is removed elsewhere: plain values and the plain editor.
        exec(QStringLiteral("CREATE TABLE c2 (id INTEGER PRIMARY KEY, k INTEGER)"));
        // The table is rebuilt without the foreign key: copy it, drop it, rename the copy.
        exec(QStringLiteral("INSERT INTO c2 SELECT * FROM c"));
        exec(QStringLiteral("DROP TABLE c"));
        exec(QStringLiteral("ALTER TABLE c2 RENAME TO c"));
        v->refresh();
        QVERIFY(settled(*v));
        // Without the foreign key the column has no delegate and its plain header "k". The search
        // combo lists both columns, and the one row is counted.
        QVERIFY(!v->grid()->itemDelegateForColumn(1));
        QCOMPARE(v->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("k"));
        QCOMPARE(v->findChild<QComboBox*>()->count(), 2);
        QCOMPARE(count_text(v.get()), QStringLiteral("  1 Datensatz"));
    }

    // Column x comes before the foreign key column k. Dropping x moves k from index 1 to index 0.
    void refresh_button_follows_columns_changed_elsewhere()
    {
        exec(QStringLiteral("CREATE TABLE p (id INTEGER PRIMARY KEY, name TEXT)"));
        exec(QStringLiteral("INSERT INTO p VALUES (1, 'Eins')"));
        exec(QStringLiteral("CREATE TABLE c (x TEXT, k INTEGER REFERENCES p(id), y INTEGER)"));
        exec(QStringLiteral("INSERT INTO c VALUES ('a', 1, 7)"));
        auto v = open(QStringLiteral("c"));
        QVERIFY(qobject_cast<FkComboDelegate*>(v->grid()->itemDelegateForColumn(1)));
        auto* search = v->findChild<QComboBox*>();
        // Index 2 chooses y for the search before the column change.
        search->setCurrentIndex(2);

        // A statement elsewhere (the SQL editor) drops the first column; the refresh button
        // reloads: the pick list moves with its column, the plain column keeps the plain editor.
        exec(QStringLiteral("ALTER TABLE c DROP COLUMN x"));
        action(v.get(), QStringLiteral("🔄  Aktualisieren"))->trigger();
        QVERIFY(settled(*v));
        // After the reload the columns are k and y. The pick list moved to index 0, y keeps no
        // delegate, and the combo lists 2 columns.
        QCOMPARE(v->model()->get_columns(), QStringList({QStringLiteral("k"), QStringLiteral("y")}));
        QVERIFY(qobject_cast<FkComboDelegate*>(v->grid()->itemDelegateForColumn(0)));
        QVERIFY(!v->grid()->itemDelegateForColumn(1));
        QCOMPARE(search->count(), 2);
        QCOMPARE(search->itemText(1), QStringLiteral("y"));

        // Without a change of columns the refresh button keeps the chosen search column.
        search->setCurrentIndex(1);
        // With unchanged columns the refresh keeps both the chosen search column and the same
        // delegate object.
        auto* delegate = v->grid()->itemDelegateForColumn(0);
        action(v.get(), QStringLiteral("🔄  Aktualisieren"))->trigger();
        QCOMPARE(search->currentIndex(), 1);
        QCOMPARE(v->grid()->itemDelegateForColumn(0), delegate);
    }

    // F5 refreshes the search columns and keeps the one searched in, so that the choice
    // and the filter agree.
    void f5_keeps_the_search_column_data()
    {
        // A non-empty value is applied as a search on "name" before F5.
        QTest::addColumn<QString>("typed");  // empty: the column is chosen, no search runs
        QTest::newRow("while a search is on") << "r2";
        QTest::newRow("without a search") << "";
    }
    // After F5 the combo still shows "name", the typed text is kept, and the filter runs only if a
    // search was applied: 11 rows for "r2", otherwise all 30.
    void f5_keeps_the_search_column()
    {
        QFETCH(QString, typed);
        make_numbered(30);
        auto v = open(QStringLiteral("t"));
        auto* combo = v->findChild<QComboBox*>();
        auto* edit = v->findChild<QLineEdit*>();
        combo->setCurrentIndex(1);
        if (!typed.isEmpty()) {
            edit->setText(typed);
            v->apply_search();
            QVERIFY(settled(*v));
        }
        QVERIFY(v->handle_f5());
        QVERIFY(settled(*v));
        QCOMPARE(combo->currentText(), QStringLiteral("name"));
        QCOMPARE(edit->text(), typed);
        QCOMPARE(v->model()->filter_column(), typed.isEmpty() ? std::nullopt : std::optional<int>(1));
        QCOMPARE(v->model()->total_rows(), typed.isEmpty() ? 30 : 11);

        // A column that is gone leaves the first one chosen.
        if (typed.isEmpty()) {
            // Column n, at index 2, is chosen and then dropped, so after the refresh the combo has
            // 2 entries and falls back to index 0.
            combo->setCurrentIndex(2);
            exec(QStringLiteral("ALTER TABLE t DROP COLUMN n"));
            v->refresh();
            QVERIFY(settled(*v));
            QCOMPARE(combo->count(), 2);
            QCOMPARE(combo->currentIndex(), 0);
        }
    }

    // With a write pending on the shared connection the order is read on a worker: the
    // datasheet says that it shows the committed state.
    void pending_transaction_shows_what_the_sheet_shows()
    {
        // 1200 rows and a view over them. Ids above 1000 get negated n in an uncommitted write.
        make_numbered(1200);
        exec(QStringLiteral("CREATE VIEW tv AS SELECT * FROM t"));
        auto v = open(QStringLiteral("t"));
        show_active(v.get());
        QLabel* notice = label_with(v.get(), QStringLiteral("⚠"));
        QVERIFY(!notice || notice->isHidden());
        // execute does not commit, so the connection stays in a transaction.
        db->execute(QStringLiteral("UPDATE t SET n = -n WHERE id > 1000"));
        QVERIFY(db->in_transaction());
        click_header(v->grid(), 2);
        QVERIFY(settled(*v));
        notice = label_with(v.get(), QStringLiteral("⚠"));
        QVERIFY(notice && !notice->isHidden());
        QCOMPARE(notice->text(),
                 QStringLiteral("⚠  Offene Transaktion: Reihenfolge, Suche und Anzahl nach dem gespeicherten Stand"));
        QVERIFY(notice->toolTip().contains(QStringLiteral("Aktualisieren (F5)")));
        // Ascending by the committed n, row 0 still has n = 1 even though the open transaction
        // already holds negative values.
        QCOMPARE(v->model()->data(v->model()->index(0, 2)).toString(), QStringLiteral("1"));

        // A read-only view shows a shorter notice that does not mention order, search or count.
        auto view = open(QStringLiteral("tv"), true);
        QLabel* view_notice = label_with(view.get(), QStringLiteral("⚠"));
        QVERIFY(view_notice && !view_notice->isHidden());
        QCOMPARE(view_notice->text(), QStringLiteral("⚠  Offene Transaktion: angezeigt wird der gespeicherte Stand"));

        // After commit and F5 the notice hides. Ascending n now starts at -1200, since ids 1001 to
        // 1200 hold -1001 to -1200.
        db->commit();
        QVERIFY(v->handle_f5());
        QVERIFY(settled(*v));
        QVERIFY(notice->isHidden());
        QCOMPARE(v->model()->data(v->model()->index(0, 2)).toString(), QStringLiteral("-1200"));
    }

    // A refresh drops the undo history: the action goes disabled, and undo() changes nothing, so
    // "neu" stays stored.
    void refresh_after_structure_change_clears_undo()
    {
        make_numbered(2);
        auto v = open(QStringLiteral("t"));
        QVERIFY(v->model()->setData(v->model()->index(1, 1), QStringLiteral("neu")));
        QVERIFY(action(v.get(), QStringLiteral("↩  Rückgängig"))->isEnabled());
        v->refresh();
        QVERIFY(settled(*v));
        QVERIFY(!action(v.get(), QStringLiteral("↩  Rückgängig"))->isEnabled());
        v->undo();
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM t WHERE id = 2")), SqlValue("neu"));
    }

    void typed_new_row_counts_as_unsaved_data()
    {
        // name and ort are what gets typed into the new row; in_editor leaves Name only in the
        // open editor. unsaved is what has_unsaved_changes should report, saved is the expected
        // result of save_view, and rows is the stored count afterwards.
        QTest::addColumn<QString>("name");   // typed into the required column; empty: nothing
        QTest::addColumn<QString>("ort");
        QTest::addColumn<bool>("in_editor");  // Name still in the open cell editor
        QTest::addColumn<bool>("unsaved");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<qint64>("rows");
        QTest::newRow("nothing typed") << "" << "" << false << false << true << qint64(1);
        QTest::newRow("complete") << "Bernd" << "Köln" << false << true << true << qint64(2);
        QTest::newRow("in the open editor") << "Bernd" << "" << true << true << true << qint64(2);
        QTest::newRow("required field missing") << "" << "Köln" << false << true << false << qint64(1);
    }
    // A new row counts as unsaved once anything is typed, even only in an open editor. save_view
    // then stores it, or returns false while Name is missing.
    void typed_new_row_counts_as_unsaved()
    {
        QFETCH(QString, name);
        QFETCH(QString, ort);
        QFETCH(bool, in_editor);
        QFETCH(bool, unsaved);
        QFETCH(bool, saved);
        QFETCH(qint64, rows);
        exec(QStringLiteral("CREATE TABLE k (id INTEGER PRIMARY KEY, Name TEXT NOT NULL, Ort TEXT)"));
        exec(QStringLiteral("INSERT INTO k (Name) VALUES ('Anna')"));
        auto v = open(QStringLiteral("k"));
        show_active(v.get());
        TableModel* m = v->model();
        QVERIFY(!v->has_unsaved_changes());
        v->add_row();
        if (!ort.isEmpty()) m->setData(m->index(1, 2), ort);
        if (in_editor) {
            v->grid()->setCurrentIndex(m->index(1, 1));
            v->grid()->edit(m->index(1, 1));
            auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            QVERIFY(editor);
            editor->setText(name);
        } else if (!name.isEmpty()) {
            m->setData(m->index(1, 1), name);
        }
        // With nothing typed there is nothing unsaved: save_view returns true and adds no row, so
        // the count stays 1.
        QCOMPARE(v->has_unsaved_changes(), unsaved);
        QCOMPARE(v->save_view(), saved);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM k")).to_int(), rows);
        // Afterwards the changes count as unsaved only if saving failed.
        QCOMPARE(v->has_unsaved_changes(), unsaved && !saved);
    }

    // 600 rows with a long column name and a 400-character value; SQLite's printf repeats the %c
    // character by the precision.
    void columns_fit_header_and_content()
    {
        exec(QStringLiteral("CREATE TABLE k (id INTEGER PRIMARY KEY, ein_sehr_langer_spaltenname TEXT, notiz TEXT)"));
        exec(QStringLiteral("INSERT INTO k WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 600) "
                            "SELECT i, 'x', printf('%.*c', 400, 'w') FROM c"));
        auto v = open(QStringLiteral("k"));
        QTableView* grid = v->grid();
        const QFontMetrics header(grid->horizontalHeader()->font());
        // Column 1 is at least as wide as its header text. Column 2 is held at 300 pixels although
        // its content is wider.
        QVERIFY(grid->columnWidth(1) >= header.horizontalAdvance(QStringLiteral("ein_sehr_langer_spaltenname")));
        QCOMPARE(grid->columnWidth(2), 300);  // long content is capped
        QVERIFY(grid->verticalHeader()->width() >=
                QFontMetrics(grid->verticalHeader()->font()).horizontalAdvance(QStringLiteral("0000000")));
        // A width the user chose stays over paging.
        grid->setColumnWidth(1, 90);
        // A width set by hand is kept when the next page loads.
        v->next_page();
        QVERIFY(settled(*v));
        QCOMPARE(v->model()->shown_page(), 1);
        QCOMPARE(grid->columnWidth(1), 90);
    }

    // The view is built directly rather than through open, so its state before the first load ends
    // can be seen.
    void loading_shows_in_pager_and_header()
    {
        make_numbered(3000);
        DatasheetView v(*db, QStringLiteral("t"));
        // The first rows are on their way: the pager and the count say so.
        QVERIFY(page_text(&v).endsWith(QStringLiteral("⏳")));
        // Until the count arrives the label shows a dash instead of a number.
        QCOMPARE(count_text(&v), QStringLiteral("  – Datensätze"));
        QVERIFY(settled(v));
        // 3000 rows at 500 per page make 6 pages.
        QCOMPARE(page_text(&v), QStringLiteral("Seite 1 von 6"));
        QCOMPARE(count_text(&v), QStringLiteral("  3.000 Datensätze"));
        v.model()->sort(2, Qt::DescendingOrder);
        // While the sorted order loads, the sorted column's header and the pager carry the
        // hourglass. Both lose it when the load ends, and n = 3000 comes first.
        QCOMPARE(v.model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("n  ⏳"));
        QVERIFY(page_text(&v).endsWith(QStringLiteral("⏳")));
        QVERIFY(settled(v));
        QCOMPARE(v.model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("n"));
        QCOMPARE(v.model()->data(v.model()->index(0, 2)).toString(), QStringLiteral("3000"));
    }

    // The red mark on a missing required field must stay visible when its row is selected and
    // painted with the selection colour.
    void missing_field_mark_shows_on_a_selected_row()
    {
        exec(QStringLiteral("CREATE TABLE k (id INTEGER PRIMARY KEY, Name TEXT NOT NULL, Ort TEXT)"));
        auto v = open(QStringLiteral("k"));
        v->resize(600, 300);
        show_active(v.get());
        TableModel* m = v->model();
        v->add_row();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        m->setData(m->index(0, 2), QStringLiteral("Köln"));
        // Name is empty, so committing the new row fails and the row stays pending.
        QVERIFY(!m->commit_pending_row());
        v->grid()->selectRow(0);
        const QRect cell = v->grid()->visualRect(m->index(0, 1));
        const QImage shot = v->grid()->viewport()->grab().toImage();
        // The pixel sampled is one pixel inside the Name cell's left edge, at its vertical middle,
        // in a grab of the viewport.
        const QColor edge = shot.pixelColor(cell.left() + 1, cell.center().y());
        // Strongly red means red above 150 with green and blue below 90.
        QVERIFY2(edge.red() > 150 && edge.green() < 90 && edge.blue() < 90, qPrintable(edge.name()));
    }

    // With the database closed, opening a table reports through the error dialog once and leaves a
    // model without columns.
    void missing_database_reports_through_dialog()
    {
        db->close();
        QString short_text;
        dialog_seam::push_handler([&](const dialog_seam::Request& r) {
            if (auto* d = qobject_cast<DbErrorDialog*>(r.dialog)) short_text = d->short_label()->text();
            return QVariant(int(QDialog::Accepted));
        });
        auto v = open(QStringLiteral("t"));
        QCOMPARE(dialog_seam::requests().size(), 1);
        QCOMPARE(dialog_seam::requests().first().title, QStringLiteral("Fehler"));
        QVERIFY(!short_text.isEmpty());
        QCOMPARE(v->model()->columnCount(), 0);
        // The file is opened again before cleanup closes and clears the database.
        db->open(db.path(QStringLiteral("test.db")));
    }
};

// QTEST_MAIN creates the application and runs the slots. The moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestDatasheetView)
#include "test_datasheet_view.moc"
