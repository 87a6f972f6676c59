#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <malloc.h>
#include <memory>

#include "export/export_writers.h"
#include "sql_editor/result_rows.h"
#include "support/test_db.h"
#include "support/widget_helpers.h"
#include "ui/common/dialog_seam.h"
#include "ui/sql_editor/sql_editor.h"
#include "ui/sql_editor/sql_editor_driver.h"

Q_DECLARE_METATYPE(SqlValue)

using namespace sql_detail;

namespace {

// Bytes the heap hands out now (arenas and mapped blocks).
size_t heap_in_use()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

QByteArray file_bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

dialog_seam::Handler click_button(const QString& label)
{
    return [label](const dialog_seam::Request& r) {
        if (auto* box = qobject_cast<QMessageBox*>(r.dialog))
            for (QAbstractButton* b : box->buttons())
                if (b->text() == label) b->click();
        return QVariant(int(QDialog::Rejected));
    };
}

const QString LONG_TEXT = QString(400, u'x') + QStringLiteral("😀");

}  // namespace

class TestSqlResultRows : public QObject {
    Q_OBJECT

    test_db::TempDatabase db;
    std::unique_ptr<SqlEditorView> view;

    void exec(const QString& sql) { test_db::execute_committed(*db, sql); }
    SqlEditorView* run(const QString& sql)
    {
        if (!view) view = std::make_unique<SqlEditorView>(*db);
        view->set_sql(sql);
        editor_test::run(*view);
        return view.get();
    }
    QString shown(int row, int column = 0) const { return editor_test::cell_text(*view, row, column); }

private slots:
    void initTestCase() { dialog_seam::set_scripted(true); }
    void init()
    {
        dialog_seam::clear();
        db.start(QStringLiteral("kurs.db"));
    }
    void cleanup()
    {
        QCOMPARE(dialog_seam::pending_replies(), 0);
        view.reset();
        ui_test::process_deletes();
        db.clear();
    }

    // Rows loaded page by page are held once, compactly: a row of an integer and a short
    // text takes far less than a vector of values per row held twice (about 720 bytes).
    void loaded_rows_are_held_once_and_compactly()
    {
        constexpr int ROWS = 30000;
        exec(QStringLiteral("CREATE TABLE t (n INTEGER, name TEXT)"));
        exec(QStringLiteral("INSERT INTO t WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < %1) "
                            "SELECT i, 'Name ' || i FROM c")
                 .arg(ROWS));
        // One run first, so that what every run makes once (statement, fonts, widths) is there.
        run(QStringLiteral("SELECT n, name FROM t LIMIT 10"));
        view->set_sql(QStringLiteral("SELECT n, name FROM t"));
        const size_t before = heap_in_use();
        editor_test::run(*view);
        editor_test::load_all(*view);
        const size_t after = heap_in_use();
        QCOMPARE(view->result_rows().size(), size_t(ROWS));
        QCOMPARE(editor_test::grid_model(*view)->rowCount(), ROWS);
        QCOMPARE(shown(ROWS - 1, 1), QStringLiteral("Name %1").arg(ROWS));
        const double per_row = after > before ? double(after - before) / ROWS : 0;
        qInfo("%.1f bytes per loaded row", per_row);
        QVERIFY2(per_row <= 200, qPrintable(QStringLiteral("%1 bytes per loaded row").arg(per_row)));
    }

    // A result whose rows reach the byte bound of the loaded rows stops there, on the first
    // page or on a later one: the status says so in German, and nothing more is offered.
    // (The bound is set small here; the program's own holds 256 MiB.)
    void a_result_stops_at_the_byte_bound_data()
    {
        QTest::addColumn<int>("value_bytes");
        QTest::addColumn<int>("pages");
        QTest::newRow("huge values, first page") << (1 << 20) << 1;
        QTest::newRow("small values, a later page") << 100 << 3;
    }
    void a_result_stops_at_the_byte_bound()
    {
        QFETCH(int, value_bytes);
        QFETCH(int, pages);
        // Room for three rows more than the full pages before the last.
        const size_t bound = size_t(value_bytes + 26) * (5000 * size_t(pages - 1) + 3);
        ResultRowStore::set_default_byte_limit(bound);
        const auto restore = qScopeGuard([] { ResultRowStore::set_default_byte_limit(ResultRowStore::DEFAULT_BYTE_LIMIT); });
        run(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                           "SELECT i, zeroblob(%1) FROM n").arg(value_bytes));
        auto* more = editor_test::part<QPushButton>(*view, "sql_load_more");
        for (int page = 1; page < pages; ++page) {
            QVERIFY(!more->isHidden());
            editor_test::click(*view, "sql_load_more");
        }
        const size_t loaded = view->result_rows().size();
        QVERIFY2(loaded < size_t(5000 * pages) && loaded > size_t(5000 * (pages - 1)), qPrintable(QString::number(loaded)));
        QVERIFY(more->isHidden());
        const QString status = editor_test::label(*view, "sql_status")->text();
        QVERIFY2(status.startsWith(QStringLiteral("Das Ergebnis ist zu groß, um es ganz zu laden: Angezeigt werden die "
                                                  "ersten %1 Zeilen").arg(loaded)),
                 qPrintable(status));
        QCOMPARE(editor_test::label(*view, "sql_result_title")->text(),
                 QStringLiteral("Ergebnisse  --  %1 Zeilen geladen (Ergebnis zu groß)").arg(loaded));
        QVERIFY(!SqlEditorView::TestHook(*view).has_live_result());
    }

    // Every kind of value reads back from the store as SQLite gave it: in the grid, in a
    // copy of a cell, in the CSV export and in a table saved from the result.
    void value_kinds_reach_grid_copy_and_exports_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<SqlValue>("expected");
        QTest::newRow("null") << "NULL" << SqlValue();
        QTest::newRow("smallest integer") << "-9223372036854775807 - 1" << SqlValue(qint64(-9223372036854775807LL - 1));
        QTest::newRow("real") << "0.1" << SqlValue(0.1);
        QTest::newRow("large real") << "1e16" << SqlValue(1e16);
        QTest::newRow("empty text") << "''" << SqlValue(QString(""));
        QTest::newRow("text with NUL and non-BMP")
            << "'a' || char(0) || '😀ß'" << SqlValue(QStringLiteral("a") + QChar(0) + QStringLiteral("😀ß"));
        QTest::newRow("long text") << "printf('%.400c', 'x') || '😀'" << SqlValue(LONG_TEXT);
        QTest::newRow("blob") << "x'00FF275C'" << SqlValue(QByteArray("\x00\xff'\\", 4));
        QTest::newRow("empty blob") << "zeroblob(0)" << SqlValue(QByteArray());
    }
    void value_kinds_reach_grid_copy_and_exports()
    {
        QFETCH(QString, expression);
        QFETCH(SqlValue, expected);
        run(QStringLiteral("SELECT ") + expression + QStringLiteral(" AS v, 7 AS n"));
        QCOMPARE(view->result_rows().size(), size_t(1));
        QCOMPARE(view->result_rows().value(0, 0), expected);
        QCOMPARE(view->result_rows().value(0, 0).type(), expected.type());

        // The grid shows the shared text form, NULL grey.
        QCOMPARE(shown(0), _cell_text(expected));
        const QAbstractItemModel* m = editor_test::grid_model(*view);
        QCOMPARE(m->data(m->index(0, 0), Qt::ForegroundRole).isValid(), expected.is_null());

        // Copying a cell copies what it shows.
        QApplication::clipboard()->clear();
        editor_test::grid(*view)->setCurrentIndex(m->index(0, 0));
        QTest::keySequence(editor_test::grid(*view), QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), _cell_text(expected));

        // The CSV export writes what the export of the values themselves writes.
        const QString csv = db.path(QStringLiteral("ergebnis.csv"));
        const QString reference = db.path(QStringLiteral("erwartet.csv"));
        export_csv({QStringLiteral("v"), QStringLiteral("n")}, {{expected, SqlValue(7)}}, reference, QStringLiteral(";"),
                   QStringLiteral(","));
        dialog_seam::push_handler(click_button(QStringLiteral("Deutsch (Komma)")));
        dialog_seam::push_reply(csv);
        editor_test::click(*view, "sql_csv");
        QCOMPARE(file_bytes(csv), file_bytes(reference));

        // Saved as a table, the value keeps its type and bytes.
        dialog_seam::push_reply(QStringLiteral("kopie"));
        editor_test::click(*view, "sql_table");
        QCOMPARE(test_db::scalar(*db, QStringLiteral("SELECT v FROM kopie")), expected);
        QCOMPARE(test_db::scalar(*db, QStringLiteral("SELECT n FROM kopie")), SqlValue(7));
    }

    // A long cell is cut before it is decoded, with the same text as the whole value gives.
    void long_cells_are_cut_like_the_whole_value_data()
    {
        QTest::addColumn<SqlValue>("value");
        QTest::newRow("ascii") << SqlValue(QString(1000, u'x'));
        QTest::newRow("two-byte") << SqlValue(QString(1000, u'ä'));
        QTest::newRow("three-byte") << SqlValue(QString(1000, u'€'));
        QTest::newRow("non-BMP") << SqlValue(QStringLiteral("😀").repeated(1000));
        QTest::newRow("non-BMP at the cut") << SqlValue(QString(CELL_TEXT_LIMIT - 1, u'x') + QStringLiteral("😀").repeated(400));
        QTest::newRow("mixed") << SqlValue(QStringLiteral("a€😀ä").repeated(500));
        QTest::newRow("just fits") << SqlValue(QString(CELL_TEXT_LIMIT, u'€'));
        QTest::newRow("blob") << SqlValue(QByteArray(1000, '\x01'));
    }
    void long_cells_are_cut_like_the_whole_value()
    {
        QFETCH(SqlValue, value);
        ResultRowStore store(1);
        store.append({value});
        QCOMPARE(_cell_text(store, 0, 0), _cell_text(value));
    }

    // Sorting by a header orders the grid's view of the one store by the text forms; the
    // store keeps the statement's order for the outputs.
    void sorting_reads_the_same_values()
    {
        run(QStringLiteral("SELECT v, n FROM (SELECT x'00FF' AS v, 1 AS n UNION ALL SELECT NULL, 2 UNION ALL "
                           "SELECT 'a' || char(0) || '😀', 3 UNION ALL SELECT 0.1, 4 UNION ALL SELECT '', 5 UNION ALL "
                           "SELECT -9223372036854775807 - 1, 6 UNION ALL SELECT 'A' || char(0) || '😀', 7 UNION ALL "
                           "SELECT 1e16, 8) ORDER BY n"));
        const auto column_n = [this] {
            QStringList n;
            for (int r = 0; r < editor_test::grid_model(*view)->rowCount(); ++r) n << shown(r, 1);
            return n;
        };
        editor_test::grid_model(*view)->sort(0, Qt::AscendingOrder);
        // "" < "-9…" < "0.1" < "1e+16" < "a\0😀" = "A\0😀" (stable) < "b'\x00\xff'" < NULL
        QCOMPARE(column_n(), (QStringList{"5", "6", "4", "8", "3", "7", "1", "2"}));
        editor_test::grid_model(*view)->sort(0, Qt::DescendingOrder);
        QCOMPARE(column_n(), (QStringList{"2", "1", "3", "7", "8", "4", "6", "5"}));
        QCOMPARE(shown(2), QStringLiteral("a") + QChar(0) + QStringLiteral("😀"));
        QCOMPARE(view->result_rows().integer(0, 1), 1);
        QCOMPARE(view->result_rows().value(0, 0), SqlValue(QByteArray("\x00\xff", 2)));
    }
};

QTEST_MAIN(TestSqlResultRows)
#include "test_sql_result_rows.moc"
