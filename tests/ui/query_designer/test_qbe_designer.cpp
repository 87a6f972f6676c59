/*
 * Runs QbeDesignerView against a small SQLite file that init rebuilds before every test:
 * customers, orders, a view, a saved query, and a display format on the order amount. Each test
 * builds a design through the designer_parts helpers and the grid. It then checks the status text,
 * the result model, the generated SQL and description, and the objects written to the database.
 * Dialogs never open on their own: dialog_seam runs scripted, so every question a step asks needs
 * a reply or handler pushed beforehand, and cleanup fails if a pushed reply is left unused. Two
 * tests build a full MainWindow on the same file to check tabs, sidebar and F5.
 */
#include <QAction>
// The query designer's view: sources, views, running, saving, and its tab in the main window.
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QKeyEvent>
#include <QMouseEvent>

#include <sqlite3.h>

#include "database/connection.h"
#include "app/main_window.h"
#include "designer_parts.h"
#include "support/test_db.h"
#include "support/widget_helpers.h"
#include "ui/common/dialog_seam.h"
#include "ui/query_designer/qbe_constants.h"
#include "ui/query_designer/qbe_designer.h"
#include "ui/query_designer/qbe_grid.h"
#include "ui/query_designer/qbe_widgets.h"
#include "app/sidebar.h"
#include "ui/sql_editor/sql_editor.h"
#include "styles/theme_manager.h"

using namespace qbe_detail;

// Holds one temporary database and at most one designer; the private helpers below all read the
// designer in _view, so a test must call designer() before using them.
class TestQbeDesigner : public QObject {
    Q_OBJECT

    test_db::TempDatabase _db;
    // Owned here so that cleanup can destroy the designer before the database is cleared; tests
    // that parent a designer elsewhere or get one from a MainWindow leave it empty.
    std::unique_ptr<QbeDesignerView> _view;

    // A new design, or the stored design of the saved query `name`.
    QbeDesignerView& designer(const QString& name = QString())
    {
        // Assigning a new designer destroys the one from any earlier call, so a reference returned
        // before becomes invalid after a second call.
        _view = std::make_unique<QbeDesignerView>(*_db, name);
        return *_view;
    }
    // Reads the designer's status label; most steps report their outcome there, so the tests
    // compare this text after each step.
    QString status() const { return designer_parts::status(*_view)->text(); }
    // The dialog the seam recorded most recently, used to check the title and text that a step
    // showed.
    const dialog_seam::Request& last_request() const { return dialog_seam::requests().constLast(); }
    QbeResultModel* result() const { return designer_parts::result(*_view); }
    // Collects the display text of each column of one row, so nulls and formatted numbers come
    // back as the user sees them, e.g. "NULL" and "5.00 €".
    QStringList result_row(int row) const
    {
        QStringList out;
        for (int c = 0; c < result()->columnCount(); ++c) out << result()->text(row, c);
        return out;
    }
    // Header captions in column order; a failed run yields the single header of the error layout.
    QStringList result_headers() const
    {
        QStringList out;
        for (int c = 0; c < result()->columnCount(); ++c) out << result()->headerData(c, Qt::Horizontal).toString();
        return out;
    }
    // Kunden.Name and the sum of Bestellungen.Betrag per customer.
    void sum_design()
    {
        // Builds a grouped query. The sum on Betrag groups by Name, and the ascending sort on grid
        // column 0 orders by name, so the three rows are the nameless customer (5), Anna (150.5 +
        // 20 = 170.5), then Ben.
        designer_parts::drop(*_view, "Kunden");
        designer_parts::drop(*_view, "Bestellungen");
        _view->grid()->add_field("Kunden", "Name");
        const int col = _view->grid()->add_field("Bestellungen", "Betrag");
        _view->grid()->aggregate_combo(col)->setCurrentText("Summe");
        _view->grid()->sort_combo(0)->setCurrentText(SORT_ASC);
    }
    // The button ids in qbe_view_group are the VIEW_* constants, so a click goes through the same
    // switching code as a user's click, including the empty-design check and the automatic run.
    void click_view(int id) { _view->findChild<QButtonGroup*>("qbe_view_group")->button(id)->click(); }

private slots:
    // Turns on scripted dialogs before any designer exists, so no real dialog can block a test.
    void init()
    {
        dialog_seam::set_scripted(true);
        dialog_seam::clear();
        // A fresh file for each test. Customer 1 (Anna) has two orders, customer 2 (Ben) has one,
        // and the customer without a name has one; the expected sums below are traced from these
        // rows.
        DatabaseManager& db = _db.start("designer.sqlite");
        test_db::run_sql(db, {
            "CREATE TABLE Kunden (KundenID INTEGER PRIMARY KEY, Name TEXT, Ort TEXT, Rabatt REAL)",
            "CREATE TABLE Bestellungen (BestellID INTEGER PRIMARY KEY, KundenID INTEGER REFERENCES Kunden(KundenID), "
            "Betrag REAL)",
            "CREATE VIEW Stammkunden AS SELECT KundenID, Name FROM Kunden",
            "INSERT INTO Kunden (Name, Ort, Rabatt) VALUES ('Anna', 'Berlin', 0.5), ('Ben', 'Hamburg', NULL), "
            "(NULL, 'Bonn', 1)",
            "INSERT INTO Bestellungen (KundenID, Betrag) VALUES (1, 150.5), (1, 20), (2, 80.125), (3, 5)",
        });
        // Betrag is shown with two decimals and a € suffix, seen as "170.50 €" when a design runs;
        // running the SQL view's text gives the raw "170.5" instead.
        db.metadata().save_column_display_formats("Bestellungen", {{"Betrag", {2, QString::fromUtf8("€"), QString()}}});
        // A saved query without a design state. It groups by KundenID, yields three rows, and goes
        // on the canvas under the name __view_Umsatz.
        db.metadata().save_query("Umsatz",
                                 "SELECT KundenID, SUM(Betrag) AS Summe_Betrag FROM Bestellungen GROUP BY KundenID");
    }

    // Destroys the view first and then processes deferred deletes, so nothing of the designer
    // touches the database after _db.clear(); an unused scripted reply fails the test here.
    void cleanup()
    {
        _view.reset();
        ui_test::process_deletes();
        QCOMPARE(dialog_seam::pending_replies(), 0);
        dialog_seam::clear();
        _db.clear();
    }

    // Sources come from drops by name and from the add dialog, and the status names each outcome:
    // added, already in the design, or not found.
    void sources_come_by_drop_and_by_dialog()
    {
        QbeDesignerView& view = designer();
        QCOMPARE(status(), QString("Bereit."));
        designer_parts::drop(view, "Kunden");
        QCOMPARE(status(), QString("Tabelle \"Kunden\" per Drag & Drop hinzugefügt."));
        QVERIFY(view.has_unsaved_changes());
        designer_parts::drop(view, "Kunden");
        QCOMPARE(status(), QString("„Kunden\" ist bereits im Entwurf."));
        designer_parts::drop(view, "Nirgends");
        QCOMPARE(status(), QString("„Nirgends\" wurde nicht gefunden."));
        // A table made after the designer opened is found by reading the schemas again.
        test_db::run_sql(*_db, {"CREATE TABLE Neu (id INTEGER PRIMARY KEY)"});
        designer_parts::drop(view, "Neu");
        QCOMPARE(view.canvas()->table_names(), (QStringList{"Kunden", "Neu"}));
        // A saved query is dropped as __view_ followed by its name; the status then calls it a
        // query rather than a table.
        designer_parts::drop(view, "__view_Umsatz");
        QCOMPARE(status(), QString("Abfrage \"Umsatz\" per Drag & Drop hinzugefügt."));

        // The dialog stays open while a double click and "Hinzufügen" add sources, until "Schließen".
        QStringList offered, open_after, canvas_after;
        // Stands in for the dialog's modal run: it shows the dialog, clicks through it, and
        // returns the dialog's own result as the exec value.
        dialog_seam::push_handler([&](const dialog_seam::Request& r) {
            auto* dialog = qobject_cast<QbeAddTableDialog*>(r.dialog);
            if (!dialog) return QVariant(int(QDialog::Rejected));
            // Tables and views not on the canvas yet, sorted.
            for (int tab = 0; tab < 3; ++tab)
                for (int i = 0; i < dialog->list(tab)->count(); ++i) offered << dialog->list(tab)->item(i)->text();
            // Shown for real so that the list items have geometry and the mouse clicks land on an
            // item.
            dialog->show();
            (void)QTest::qWaitForWindowExposed(dialog);
            QListWidget* tables = dialog->list(0);
            const QPoint item = tables->visualItemRect(tables->item(0)).center();
            // The single click selects the first table, Bestellungen, and the double click adds
            // it; the dialog stays visible with that list now empty.
            QTest::mouseClick(tables->viewport(), Qt::LeftButton, {}, item);
            QTest::mouseDClick(tables->viewport(), Qt::LeftButton, {}, item);
            open_after << QString::number(dialog->isVisible()) << QString::number(tables->count());
            canvas_after << view.canvas()->table_names().join(",");
            // Tab 1 holds the views; the add button there adds Stammkunden, the only view offered,
            // and leaves that list empty too.
            dialog->tabs()->setCurrentIndex(1);
            QTest::mouseClick(ui_test::named<QPushButton>(*dialog, "qbe_add_source"), Qt::LeftButton);
            open_after << QString::number(dialog->isVisible()) << QString::number(dialog->list(1)->count());
            canvas_after << view.canvas()->table_names().join(",");
            QTest::mouseClick(ui_test::named<QPushButton>(*dialog, "qbe_add_close"), Qt::LeftButton);
            open_after << QString::number(dialog->isVisible());
            // After the close button, the handler returns whatever result code closing set.
            return QVariant(dialog->result());
        });
        designer_parts::click(view, "qbe_add_table");
        QCOMPARE(offered, (QStringList{"Bestellungen", "Stammkunden"}));
        // Reads as visible with 0 tables left, visible with 0 views left, then hidden after the
        // close button.
        QCOMPARE(open_after, (QStringList{"1", "0", "1", "0", "0"}));
        QCOMPARE(canvas_after, (QStringList{"Kunden,Neu,__view_Umsatz,Bestellungen",
                                            "Kunden,Neu,__view_Umsatz,Bestellungen,Stammkunden"}));
        QCOMPARE(status(), QString("Ansicht \"Stammkunden\" hinzugefügt."));
        // With every table, view and query placed, the add button shows an information box instead
        // of the dialog, and this Ok answers it.
        dialog_seam::push_reply(int(QMessageBox::Ok));
        designer_parts::click(view, "qbe_add_table");
        QCOMPARE(last_request().title, QString("Keine weiteren Objekte"));
        QCOMPARE(last_request().text, QString("Alle Tabellen, Ansichten und Abfragen wurden bereits hinzugefügt."));

        // A single edge, from the foreign key Bestellungen.KundenID to Kunden.
        QCOMPARE(view.canvas()->edges(), (std::vector<std::pair<QString, QString>>{{"Bestellungen", "Kunden"}}));
        const auto& fields = view.grid()->all_fields();
        // The field list starts with the star of the first source, followed by that source's first
        // column.
        QCOMPARE(fields.front(), (std::pair<QString, QString>{"Kunden", "*"}));
        QCOMPARE(fields[1], (std::pair<QString, QString>{"Kunden", "KundenID"}));
    }

    void field_double_click_fills_a_column_and_focuses_its_criterion()
    {
        QbeDesignerView& view = designer();
        // The focus check below needs a shown and exposed window, because a hidden widget never
        // takes focus.
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        designer_parts::drop(view, "Kunden");
        // Emitting the box's signal stands for a double click on the Ort entry; the field goes
        // into the first free column, which the status counts from 1.
        emit view.canvas()->box("Kunden")->field_activated("Kunden", "Ort");
        QCOMPARE(status(), QString("Feld \"Kunden.Ort\" in Spalte 1 eingefügt."));
        // The criterion row becomes current so that a condition can be typed straight away.
        QCOMPARE(view.grid()->currentRow(), ROW_CRIT);
        // Polls until focus arrives rather than checking once, since focus can be set after queued
        // events.
        QTRY_VERIFY(view.grid()->criteria_edit(0)->hasFocus());
        // A name that holds a placeholder stays as it is.
        test_db::run_sql(*_db, {"CREATE TABLE \"Anteil %1\" (\"Wert %1\" REAL)"});
        designer_parts::drop(view, "Anteil %1");
        emit view.canvas()->box("Anteil %1")->field_activated("Anteil %1", "Wert %1");
        // Column 2 because Ort took column 1; the %1 in the table and field names is printed as
        // typed, not replaced.
        QCOMPARE(status(), QString("Feld \"Anteil %1.Wert %1\" in Spalte 2 eingefügt."));
    }

    // In the window's first size on a 1366 × 768 screen the grid shows every row under the
    // canvas, so a click and Return in a criterion leave it where it is.
    void grid_shows_all_rows_in_a_small_window_data()
    {
        // One run per query type, because update and delete show different grid rows than a
        // select.
        QTest::addColumn<int>("qtype");
        QTest::newRow("Auswahl") << QTYPE_SELECT;
        QTest::newRow("Aktualisieren") << QTYPE_UPDATE;
        QTest::newRow("Löschen") << QTYPE_DELETE;
    }

    void grid_shows_all_rows_in_a_small_window()
    {
        QFETCH(int, qtype);
        // Clears the stored window state so the window starts from its default geometry and not
        // from one saved by an earlier run.
        QSettings("Kalvento", "MainWindow").clear();
        // The path is read before reset, and the window then opens that same file itself through
        // its test hook.
        const QString path = _db.path("designer.sqlite");
        _db.reset();
        MainWindow win;
        win.resize(1280, 691);
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        MainWindow::TestHook(win).open_db_path(path);
        emit win.sidebar()->new_qbe_requested();
        // The first new designer is registered in the tab registry under neu_qbe_1.
        auto* view = qobject_cast<QbeDesignerView*>(MainWindow::TestHook(win).tab_registry().tab_for_key("neu_qbe_1"));
        QVERIFY(view);
        designer_parts::query_type(*view)->setCurrentIndex(qtype);
        designer_parts::drop(*view, "Kunden");
        view->grid()->add_field("Kunden", "Name");
        QCoreApplication::processEvents();
        QbeGrid* grid = view->grid();
        // Each visible row must lie wholly inside the viewport: its top at 0 or more, and its top
        // plus height at most the viewport height. The failure message names the row by its label
        // and gives all three numbers.
        for (int row = 0; row < GRID_ROWS; ++row) {
            if (grid->isRowHidden(row)) continue;
            const int top = grid->rowViewportPosition(row);
            QVERIFY2(top >= 0 && top + grid->rowHeight(row) <= grid->viewport()->height(),
                     qPrintable(QString("%1: %2 + %3 > %4").arg(ROW_LABELS[row]).arg(top).arg(grid->rowHeight(row))
                                    .arg(grid->viewport()->height())));
        }
        // The criterion edit of grid column 1; a click at (5, 5) lands inside it, and the click
        // alone must give it focus.
        QLineEdit* edit = grid->criteria_edit(1);
        const QRect before = edit->geometry();
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(edit->hasFocus());
        QTest::keyClicks(edit, "Bonn");
        // Return after typing must not scroll the grid or move the edit: the scroll bar stays at
        // 0, the geometry equals the earlier one, and the current row is still the criterion row.
        QTest::keyClick(edit, Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(grid->verticalScrollBar()->value(), 0);
        QCOMPARE(edit->geometry(), before);
        QCOMPARE(grid->currentRow(), ROW_CRIT);
    }

    // F5 on a filled design runs it and switches to the result view; the sums follow the display
    // format of Betrag.
    void run_shows_rows_with_formats_and_nulls()
    {
        QbeDesignerView& view = designer();
        sum_design();
        QVERIFY(view.handle_f5());
        QCOMPARE(view.current_view(), VIEW_RESULT);
        QCOMPARE(result_headers(), (QStringList{"Name", "Summe_Betrag"}));
        QCOMPARE(result()->rowCount(), 3);
        // SQLite sorts NULL before any text in ascending order, so the nameless customer, with its
        // single order of 5, comes first; Anna's 150.5 + 20 shows as 170.50 €.
        QCOMPARE(result_row(0), (QStringList{"NULL", QString::fromUtf8("5.00 €")}));
        QCOMPARE(result_row(1), (QStringList{"Anna", QString::fromUtf8("170.50 €")}));
        // Null cells are drawn in grey, 0x9E9E9E, which sets them apart from text.
        QCOMPARE(result()->data(result()->index(0, 0), Qt::ForegroundRole).value<QColor>(), QColor(0x9E, 0x9E, 0x9E));
        QCOMPARE(designer_parts::result_label(view)->text(), QString("Ergebnisse  --  3 Zeile(n)"));
        // The status gives the row count and the time with a decimal comma and one decimal place,
        // e.g. "3 Zeile(n)  |  4,2 ms".
        QVERIFY2(QRegularExpression("^3 Zeile\\(n\\)  \\|  \\d+,\\d ms$").match(status()).hasMatch(), qPrintable(status()));
        // After a successful run with rows, both save-as commands are enabled.
        QVERIFY(designer_parts::button(view, "qbe_save_as_table")->isEnabled() && designer_parts::button(view, "qbe_save_as_view")->isEnabled());
        QVERIFY(designer_parts::sql_view(view)->toPlainText().startsWith("SELECT \"Kunden\".\"Name\", SUM("));
        // last_sql is the statement that ran, which is the same text the SQL view shows.
        QCOMPARE(view.last_sql(), designer_parts::sql_view(view)->toPlainText());

        click_view(VIEW_VERBAL);
        // The description names the fields and the aggregate first, with each clause on its own
        // line.
        QVERIFY(designer_parts::verbal_view(view)->toPlainText().startsWith("Zeige Name und Summe von Betrag,\n"));
    }

    // What the learner types into the criterion cells is described as the statement reads it.
    void typed_criteria_are_described_as_they_select()
    {
        QbeDesignerView& view = designer();
        designer_parts::drop(view, "Kunden");
        view.grid()->add_field("Kunden", "Name");
        // Typed keys go through the edit's signals, so the design sees the text; the star in "Wie
        // A*" acts as a wildcard and is described as "beginnt mit".
        QTest::keyClicks(view.grid()->criteria_edit(0), "Wie A*");
        // or_edit(0, 0) is the first OR row of column 0; its text "leer" is compared as a plain
        // string, not read as a test for empty.
        QTest::keyClicks(view.grid()->or_edit(0, 0), "leer");
        click_view(VIEW_VERBAL);
        QCOMPARE(designer_parts::verbal_view(view)->toPlainText(),
                 QString("Zeige Name,\naus der Tabelle Kunden,\naber nur für Datensätze, bei denen Name beginnt mit „A“ "
                         "oder Name ist der Text „leer“."));
        designer_parts::run(view);
        // Only Anna starts with A and no name equals "leer", so one row remains; the NULL name
        // matches neither test.
        QCOMPARE(result()->rowCount(), 1);
        QCOMPARE(result_row(0), QStringList{"Anna"});
    }

    // A run that returns nothing and a run that fails both leave the save-as commands disabled.
    void runs_without_rows_and_failed_runs()
    {
        QbeDesignerView& view = designer();
        sum_design();
        // No customer is called Niemand, so the grouped query yields no rows, and the model then
        // keeps no columns either.
        view.grid()->criteria_edit(0)->setText("Niemand");
        designer_parts::run(view);
        QCOMPARE(result()->rowCount(), 0);
        QCOMPARE(result()->columnCount(), 0);
        QCOMPARE(designer_parts::result_label(view)->text(), QString("Ergebnisse  --  keine Zeilen"));
        QVERIFY(status().startsWith("Abfrage erfolgreich, keine Ergebnisse  |  "));
        QVERIFY(!designer_parts::button(view, "qbe_save_as_table")->isEnabled() && !designer_parts::button(view, "qbe_save_as_view")->isEnabled());
        QCOMPARE(designer_parts::button(view, "qbe_save_as_view")->toolTip(), QString("Bitte zuerst eine Abfrage ausführen"));

        // A table dropped while the design stands on it: SQLite's error, explained, in the grid.
        test_db::run_sql(*_db, {"DROP TABLE Bestellungen"});
        // The criterion is cleared so that the failure comes from the missing table and not from
        // an empty result.
        view.grid()->criteria_edit(0)->clear();
        designer_parts::run(view);
        // A failure shows as a one-column grid. Row 0 holds SQLite's own message in red, with a
        // tooltip naming it as such; row 1 holds a non-empty explanation with its own tooltip.
        QCOMPARE(result_headers(), QStringList{"Fehlermeldung"});
        QCOMPARE(result()->rowCount(), 2);
        QVERIFY2(result()->text(0, 0).contains("Bestellungen"), qPrintable(result()->text(0, 0)));
        QCOMPARE(result()->data(result()->index(0, 0), Qt::ForegroundRole).value<QColor>(), QColor(0xC6, 0x28, 0x28));
        QCOMPARE(result()->data(result()->index(0, 0), Qt::ToolTipRole).toString(), QString("Originale SQLite-Fehlermeldung"));
        QVERIFY(!result()->text(1, 0).isEmpty());
        QVERIFY(!result()->data(result()->index(1, 0), Qt::ToolTipRole).toString().isEmpty());
        QCOMPARE(designer_parts::result_label(view)->text(), QString("Fehler"));
        QVERIFY(status().startsWith("Fehler nach "));
        QVERIFY(!designer_parts::button(view, "qbe_save_as_table")->isEnabled());
        QCOMPARE(test_db::scalar(*_db, "SELECT COUNT(*) FROM Kunden").to_int(), 3);  // nothing written
    }

    // Every button of the toolbar is shown whole, also where one row is too narrow for the
    // commands and the view tabs (the tabs then go below the commands).
    void toolbar_shows_every_button_whole_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<int>("qtype");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("one_row");
        // Each theme runs both query types twice: at 1200 pixels, where commands and view tabs fit
        // in one row, and at 760, where they must wrap.
        for (const char* theme : {"hell", "kontrast"}) {
            for (const int qtype : {QTYPE_SELECT, QTYPE_UPDATE}) {
                const QByteArray name = QByteArray(theme) + (qtype == QTYPE_SELECT ? " Auswahl" : " Aktualisieren");
                QTest::newRow(name + " wide") << QString::fromLatin1(theme) << qtype << 1200 << true;
                // The tab area of a 1280 pixel window beside the sidebar, a larger desktop font.
                QTest::newRow(name + " narrow") << QString::fromLatin1(theme) << qtype << 760 << false;
            }
        }
    }

    void toolbar_shows_every_button_whole()
    {
        QFETCH(QString, theme);
        QFETCH(int, qtype);
        QFETCH(int, width);
        QFETCH(bool, one_row);
        // The guard removes the theme's style sheet when the test ends, also after a failed check,
        // so later tests run with the default style.
        const auto restore = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        QVERIFY(ThemeManager::instance().apply(theme));
        // The designer as a tab gets the width there is, whatever it would like.
        QWidget area;
        area.resize(width, 700);
        // A plain parent with fixed geometry instead of designer(): the view gets exactly `width`
        // pixels, not its size hint.
        auto* view = new QbeDesignerView(*_db, QString(), QString(), &area);
        view->setGeometry(0, 0, width, 700);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        designer_parts::query_type(*view)->setCurrentIndex(qtype);
        // A few event passes let the layout settle after the type switch before any sizes are
        // read.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        auto* bar = designer_parts::find<QWidget>(*view, "qbe_toolbar");
        // Every push button in the toolbar must lie inside the view and be no narrower than its
        // size hint, so that no text is cut off.
        for (QPushButton* button : bar->findChildren<QPushButton*>()) {
            const QRect shown(button->mapTo(view, QPoint(0, 0)), button->size());
            QVERIFY2(view->rect().contains(shown) && button->width() >= button->sizeHint().width(),
                     qPrintable(button->text() + " " + QString::number(shown.right()) + " " + QString::number(button->width())
                                + " of " + QString::number(button->sizeHint().width())));
        }
        const QPushButton* verbal = designer_parts::button(*view, "qbe_view_verbal");
        const QPushButton* run = designer_parts::button(*view, "qbe_run");
        // In one row, the verbal tab's top lies above the run button's bottom edge; after wrapping
        // it lies below it, so the comparison equals one_row.
        QCOMPARE(verbal->mapTo(view, QPoint(0, 0)).y() < run->mapTo(view, QPoint(0, run->height())).y(), one_row);
    }

    // The SQL page, the result bar and the description are drawn in the theme's colours: dark
    // in the dark themes, light in the others.
    void pages_follow_the_theme_data()
    {
        QTest::addColumn<QString>("key");
        // One data row per theme the manager offers, named by its key.
        for (const QString& key : ThemeManager::instance().available_themes()) QTest::newRow(qPrintable(key)) << key;
    }

    void pages_follow_the_theme()
    {
        QFETCH(QString, key);
        const auto restore = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        QVERIFY(ThemeManager::instance().apply(key));
        // The expected darkness follows from whether the theme's syntax colours use a dark
        // palette.
        const bool dark = ThemeManager::instance().syntax_uses_dark_palette();
        QbeDesignerView& view = designer();
        view.resize(1000, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Samples one pixel half way across and 4 pixels above the bottom of the widget's own
        // rendering, where the page background shows; a lightness under 0.5 counts as dark.
        auto lightness_at_bottom = [](QWidget* w) {
            const QImage image = w->grab().toImage();
            return image.pixelColor(image.width() / 2, image.height() - 4).lightnessF();
        };
        const std::pair<int, QWidget*> pages[] = {{VIEW_SQL, designer_parts::sql_view(view)},
                                                  {VIEW_RESULT, view.findChild<QWidget*>("qbe_result_header")},
                                                  {VIEW_VERBAL, view.findChild<QWidget*>("qbe_verbal_header")},
                                                  {VIEW_VERBAL, designer_parts::verbal_view(view)}};
        for (const auto& [page, widget] : pages) {
            // The page is made current before the grab, so each widget is sampled while its own
            // page is the one shown.
            designer_parts::find<QStackedWidget>(view, "qbe_pages")->setCurrentIndex(page);
            QVERIFY(widget);
            const double lightness = lightness_at_bottom(widget);
            QVERIFY2((lightness < 0.5) == dark, qPrintable(widget->objectName() + ": " + QString::number(lightness)));
        }
    }

    // A big result is held page by page: the first 5000 rows, then "Weitere 5000 laden".
    void a_big_result_comes_in_pages()
    {
        // 12000 rows: two full pages of 5000 and a last page of 2000.
        test_db::run_sql(*_db, {"CREATE TABLE Zahlen (n INTEGER)",
                                "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 12000) "
                                "INSERT INTO Zahlen SELECT i FROM r"});
        QbeDesignerView& view = designer();
        designer_parts::drop(view, "Zahlen");
        view.grid()->add_field("Zahlen", "n");
        QPushButton* more = designer_parts::button(view, "qbe_load_more");
        QCOMPARE(more->text(), QString("Weitere 5000 laden"));
        designer_parts::run(view);
        // The first page stops at 5000, with n = 5000 in row 4999, and one cursor stays open on
        // the database for the rest.
        QCOMPARE(result()->rowCount(), 5000);
        QCOMPARE(result()->text(4999, 0), QString("5000"));
        QCOMPARE(designer_parts::result_label(view)->text(), QString("Ergebnisse  --  5000 Zeile(n) geladen (weitere vorhanden)"));
        QVERIFY2(status().startsWith("5000 Zeile(n)  |  ") && status().endsWith(" ms  |  weitere Zeilen vorhanden"),
                 qPrintable(status()));
        QVERIFY(!more->isHidden() && more->isEnabled());
        QVERIFY(designer_parts::button(view, "qbe_save_as_table")->isEnabled());
        QCOMPARE(_db->live_cursor_count(), 1);

        // Each click fetches the next page from the same cursor: 10000 rows, then the remaining
        // 2000 for 12000. The cursor is then used up and closed, the button hides, and the status
        // drops its note about more rows.
        more->click();
        QCOMPARE(result()->rowCount(), 10000);
        QVERIFY2(status().startsWith("5000 Zeile(n) nachgeladen, 10000 Zeile(n) angezeigt  |  "), qPrintable(status()));
        more->click();
        QCOMPARE(result()->rowCount(), 12000);
        QCOMPARE(result()->text(11999, 0), QString("12000"));
        QCOMPARE(designer_parts::result_label(view)->text(), QString("Ergebnisse  --  12000 Zeile(n)"));
        QVERIFY2(status().startsWith("2000 Zeile(n) nachgeladen, 12000 Zeile(n) angezeigt  |  ") && status().endsWith(" ms"),
                 qPrintable(status()));
        QVERIFY(more->isHidden());
        QCOMPARE(_db->live_cursor_count(), 0);

        // The main window ends the open result before it drops a table or closes the file.
        designer_parts::run(view);
        QCOMPARE(_db->live_cursor_count(), 1);
        // close_live_results ends the cursor but keeps the 5000 rows already shown; only the
        // button goes away.
        view.close_live_results();
        QCOMPARE(_db->live_cursor_count(), 0);
        QVERIFY(more->isHidden());
        QCOMPARE(result()->rowCount(), 5000);

        // A result that the database layer closed says so when more rows are asked for.
        designer_parts::run(view);
        // The cursor is closed from outside the designer; the next click finds it gone, reports
        // this in the status, hides the button, and keeps the rows already shown.
        _db->close_cursors();
        more->click();
        QCOMPARE(status(), QString("Nachladen fehlgeschlagen: Das Ergebnis ist nicht mehr verfügbar: Es wurde vor einer "
                                   "Änderung der Datenbankstruktur geschlossen. Bitte die Abfrage erneut ausführen."));
        QVERIFY(more->isHidden());
        QCOMPARE(result()->rowCount(), 5000);
    }

    // One long step (a big sort before the first row, copying a big result into a table)
    // keeps the window alive, and Escape stops it with nothing left behind.
    void a_long_single_step_stops_on_escape_data()
    {
        QTest::addColumn<bool>("as_table");
        QTest::newRow("run") << false;
        QTest::newRow("Als Tabelle") << true;
    }
    void a_long_single_step_stops_on_escape()
    {
        QFETCH(bool, as_table);
        // 4000 rows crossed with themselves give 16 million products, and ORDER BY has to sort all
        // of them before the first row, so the first step alone runs long.
        test_db::run_sql(*_db, {"CREATE TABLE Zahlen (n INTEGER)",
                                "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 4000) "
                                "INSERT INTO Zahlen SELECT i FROM r"});
        QbeDesignerView& view = designer();
        designer_parts::drop(view, "Zahlen");
        view.grid()->add_field("Zahlen", "n");
        // The design runs first and the SQL view is opened afterwards; its text is then replaced
        // by the cross join, so the next run executes that text.
        designer_parts::run(view);
        click_view(VIEW_SQL);
        const QString crossed = "SELECT a.n * b.n AS p FROM Zahlen a, Zahlen b ORDER BY p DESC";
        designer_parts::sql_view(view)->setPlainText(crossed);
        // Input that arrives meanwhile is dropped; Escape stops the step.
        QPushButton* clear = designer_parts::button(view, "qbe_clear");
        // Posted, not sent: the events wait in the queue and arrive only while the long step lets
        // the event loop run. The click on qbe_clear must be dropped, so the canvas keeps Zahlen,
        // and the Escape must stop the step.
        const auto post_input = [&] {
            const QPointF centre(clear->rect().center());
            QCoreApplication::postEvent(clear, new QMouseEvent(QEvent::MouseButtonPress, centre, centre,
                                                               Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(clear, new QMouseEvent(QEvent::MouseButtonRelease, centre, centre,
                                                               Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
            QCoreApplication::postEvent(&view, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        };
        // This first batch meets the run in both branches; the table branch posts a second batch
        // for the copy.
        post_input();
        if (as_table) {
            // The run of the SQL view's text makes it the statement "Als Tabelle" copies.
            designer_parts::run(view);
            post_input();
            // Answers the name question that saving as a table asks.
            dialog_seam::push_reply(QString("gross"));
            QbeDesignerView::TestHook(view).save_as_table();
            // After the stopped copy, the status says the table was not created, and the table
            // does not exist.
            QCOMPARE(status(), QString("Abgebrochen: Die Tabelle „gross“ wurde nicht erstellt."));
            QVERIFY(!_db->table_exists("gross"));
        } else {
            designer_parts::run(view);
            // Stopped before the first row: no rows, and the label and status both say the run was
            // cancelled after 0 rows.
            QCOMPARE(result()->rowCount(), 0);
            QCOMPARE(designer_parts::result_label(view)->text(), QString("Ergebnisse  --  0 Zeile(n) (abgebrochen)"));
            QVERIFY2(status().startsWith("Abgebrochen nach 0 Zeile(n)  |  "), qPrintable(status()));
        }
        // Whichever step was stopped, no transaction stays open and no progress handler stays
        // installed.
        QVERIFY(!_db->in_transaction());
        QVERIFY(!_db->in_progress_handler());
        QCOMPARE(view.canvas()->table_names(), QStringList{"Zahlen"});
        // One more pass of events shows that the dropped clear click was not just delayed.
        QCoreApplication::processEvents();
        QCOMPARE(view.canvas()->table_names(), QStringList{"Zahlen"});
    }

    // Switching to results with nothing in the design shows a box and stays in the design view,
    // with its button still checked.
    void empty_design_asks_for_fields()
    {
        QbeDesignerView& view = designer();
        dialog_seam::push_reply(int(QMessageBox::Ok));
        click_view(VIEW_RESULT);
        QCOMPARE(last_request().title, QString("Leere Abfrage"));
        QCOMPARE(last_request().text, QString("Bitte fügen Sie mindestens eine Tabelle und ein Feld hinzu."));
        QCOMPARE(view.current_view(), VIEW_DESIGN);
        QVERIFY(designer_parts::button(view, "qbe_view_design")->isChecked());
    }

    void switching_views_runs_and_rebuilds_when_it_should()
    {
        QbeDesignerView& view = designer();
        sum_design();
        // Every run resets the result model, so the spy counts runs.
        QSignalSpy runs(result(), &QAbstractItemModel::modelReset);
        click_view(VIEW_RESULT);
        QCOMPARE(runs.count(), 1);
        // Adding sources is only offered in the design view.
        QVERIFY(!designer_parts::button(view, "qbe_add_table")->isEnabled());
        click_view(VIEW_RESULT);  // already there: no second run
        QCOMPARE(runs.count(), 1);
        const QString shown = designer_parts::sql_view(view)->toPlainText();
        view.grid()->criteria_edit(0)->setText("A*");
        click_view(VIEW_SQL);  // from the result view: the text stays
        QCOMPARE(designer_parts::sql_view(view)->toPlainText(), shown);
        QVERIFY(!designer_parts::button(view, "qbe_add_table")->isEnabled());
        click_view(VIEW_DESIGN);
        QVERIFY(designer_parts::button(view, "qbe_add_table")->isEnabled());
        click_view(VIEW_SQL);  // from the design view: rebuilt
        // The criterion A* becomes the LIKE pattern 'A%' in the rebuilt statement.
        QVERIFY(designer_parts::sql_view(view)->toPlainText().contains("LIKE 'A%'"));
        click_view(VIEW_DESIGN);
        // F5 from the design view runs the query again, which gives the second reset, and ends in
        // the result view.
        view.handle_f5();
        QCOMPARE(runs.count(), 2);
        QCOMPARE(view.current_view(), VIEW_RESULT);
    }

    void run_in_the_sql_view_runs_the_text_shown()
    {
        QbeDesignerView& view = designer();
        sum_design();
        click_view(VIEW_SQL);
        view.grid()->criteria_edit(0)->setText("Anna");  // not shown yet
        designer_parts::run(view);
        // Three rows, because the run uses the SQL view's text, which was built before the Anna
        // criterion was typed.
        QCOMPARE(result()->rowCount(), 3);
        QCOMPARE(result_row(1), (QStringList{"Anna", "170.5"}));  // no display formats

        // The SQL view explains the SQL words under the mouse.
        click_view(VIEW_SQL);
        // The tooltip lookup needs an editor that is shown and laid out; the point (12, 8) lies on
        // the first word of the first line.
        view.resize(900, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const auto [word, tip] = designer_parts::sql_view(view)->sql_tooltip_at(QPoint(12, 8));
        QCOMPARE(word, QString("SELECT"));
        QVERIFY(tip.startsWith("<b>SELECT</b>"));
    }

    void query_type_switch_shows_rows_and_statement()
    {
        QbeDesignerView& view = designer("Orte");
        designer_parts::drop(view, "Kunden");
        view.grid()->add_field("Kunden", "Ort");
        QVERIFY(view.save_view());  // under its name, without a question
        // Changing the query type after the save counts as an unsaved change, and it relabels the
        // run button and its tooltip.
        designer_parts::query_type(view)->setCurrentIndex(QTYPE_UPDATE);
        QCOMPARE(view.query_type(), QTYPE_UPDATE);
        QVERIFY(view.has_unsaved_changes());
        QCOMPARE(designer_parts::button(view, "qbe_run")->text(), QString("✏️ Aktualisieren"));
        QVERIFY(designer_parts::button(view, "qbe_run")->toolTip().startsWith("Aktualisierungsabfrage ausführen (UPDATE)\n"));
        // An update hides the aggregate row and shows the row for the new values.
        QVERIFY(view.grid()->isRowHidden(ROW_AGG) && !view.grid()->isRowHidden(ROW_UPDATE));
        view.grid()->update_edit(0)->setText("Bonn");
        // With no criteria, the SQL view shows a warning as comment lines instead of the action
        // statement.
        designer_parts::button(view, "qbe_view_sql")->click();
        QCOMPARE(designer_parts::sql_view(view)->toPlainText(), QString("-- Aktionsabfrage ist noch unvollständig:\n"
                                                        "-- Keine Kriterien gesetzt — die Abfrage würde\n"
                                                        "-- ALLE Datensätze der Tabelle ändern.\n-- \n-- Trotzdem ausführen?"));
        designer_parts::button(view, "qbe_view_design")->click();
        view.grid()->criteria_edit(0)->setText("Berlin");
        // Once a criterion is set, the switch to DELETE rebuilds the SQL view straight away, with
        // the WHERE clause taken from the criterion.
        designer_parts::query_type(view)->setCurrentIndex(QTYPE_DELETE);
        QCOMPARE(designer_parts::sql_view(view)->toPlainText(), QString("DELETE FROM \"Kunden\"\nWHERE (\"Kunden\".\"Ort\" = 'Berlin');"));
        QCOMPARE(designer_parts::button(view, "qbe_run")->text(), QString("🗑 Löschen"));
        // Switching to the result view runs no action query.
        designer_parts::button(view, "qbe_view_result")->click();
        QCOMPARE(view.current_view(), VIEW_RESULT);
        // No dialog at all: showing results neither runs an action query nor asks to confirm one.
        QCOMPARE(dialog_seam::requests().size(), 0);
        designer_parts::query_type(view)->setCurrentIndex(QTYPE_SELECT);
        QCOMPARE(designer_parts::button(view, "qbe_run")->text(), QString("▶ Ausführen"));
        QVERIFY(!view.grid()->isRowHidden(ROW_AGG) && view.grid()->isRowHidden(ROW_UPDATE));
    }

    // Saving asks for a name only while the design has none. It refuses an empty design and a name
    // already taken by a table, and it trims the name it is given.
    void saving_as_a_saved_query()
    {
        QbeDesignerView& view = designer();
        QSignalSpy saved(&view, &QbeDesignerView::query_saved);
        dialog_seam::push_reply(int(QMessageBox::Ok));
        // An empty design gets an information box, and nothing is stored.
        QVERIFY(!view.save_view());
        QCOMPARE(last_request().text, QString("Es gibt keine Abfrage zum Speichern."));

        sum_design();
        // An invalid QVariant stands for a cancelled name dialog.
        dialog_seam::push_reply(QVariant());  // cancelled
        QVERIFY(!view.save_view());
        QCOMPARE(last_request().title, QString("Abfrage speichern"));
        QCOMPARE(last_request().text, QString("Name der Abfrage (erscheint in der Seitenleiste):"));
        // The name of a table is refused before anything is stored.
        dialog_seam::push_reply(QString("kunden"));
        // This Ok answers the box that explains the refusal.
        dialog_seam::push_reply(int(QMessageBox::Ok));
        QVERIFY(!view.save_view());
        QCOMPARE(last_request().title, QString("Name bereits vergeben"));
        QVERIFY(view.has_unsaved_changes());

        // The spaces around the name are trimmed: the query is stored, signalled and named as
        // Summen.
        dialog_seam::push_reply(QString("  Summen  "));
        QVERIFY(view.save_view());
        QCOMPARE(saved.count(), 1);
        QCOMPARE(saved.at(0).at(0).toString(), QString("Summen"));
        QCOMPARE(status(), QString("Abfrage 'Summen' gespeichert (QBE-Entwurf)."));
        QVERIFY(!view.has_unsaved_changes());
        QCOMPARE(view.get_query_name(), QString("Summen"));
        view.grid()->criteria_edit(0)->setText("Anna");
        QVERIFY(view.has_unsaved_changes());
        // The number of questions before the second save, which must not grow.
        const int asked = static_cast<int>(dialog_seam::requests().size());
        QVERIFY(view.save_view());  // no second question
        QCOMPARE(static_cast<int>(dialog_seam::requests().size()), asked);
        const std::vector<SavedQuery> queries = _db->metadata().get_saved_queries();
        const auto it = std::find_if(queries.begin(), queries.end(), [](const SavedQuery& q) { return q.name == "Summen"; });
        QVERIFY(it != queries.end());
        // The stored SQL equals what the design builds now, Anna criterion included, so the saved
        // query returns only Anna's row.
        QCOMPARE(it->sql, view.build_sql());
        QCOMPARE(_db->fetch_all("SELECT * FROM \"Summen\"").size(), size_t(1));
    }

    void a_design_that_reads_its_own_query_keeps_the_query_data()
    {
        // Runs once with the design reading Eigen directly, and once through a second query Über
        // that selects from Eigen.
        QTest::addColumn<QString>("through");
        QTest::newRow("its own query") << QString();
        QTest::newRow("another query that reads it") << QString("Über");
    }

    void a_design_that_reads_its_own_query_keeps_the_query()
    {
        QFETCH(QString, through);
        QbeDesignerView& view = designer();
        designer_parts::drop(view, "Kunden");
        view.grid()->add_field("Kunden", "Name");
        dialog_seam::push_reply(QString("Eigen"));
        QVERIFY(view.save_view());
        auto sql_of = [&](const QString& name) {
            for (const SavedQuery& q : _db->metadata().get_saved_queries())
                if (q.name == name) return q.sql;
            return QString();
        };
        const QString stored = sql_of("Eigen");
        // Über selects everything from Eigen, so a design that reads Über still reads Eigen.
        if (!through.isEmpty()) _db->metadata().save_query(through, "SELECT * FROM \"Eigen\"");
        // The refresh makes the new saved query known as a source.
        view.refresh_schema();
        const QString source = "__view_" + (through.isEmpty() ? QString("Eigen") : through);
        designer_parts::drop(view, source);
        view.grid()->add_field(source, "Name");

        dialog_seam::push_reply(int(QMessageBox::Ok));
        // Saving under Eigen is refused because the design reads Eigen itself; Eigen's stored SQL
        // stays unchanged, and it still returns its rows.
        QVERIFY(!view.save_view());
        QCOMPARE(last_request().title, QString("Name bereits vergeben"));
        QCOMPARE(last_request().text, QString("Der Entwurf liest selbst aus der Abfrage „Eigen“ und kann nicht unter "
                                              "ihrem Namen gespeichert werden."));
        QVERIFY(view.has_unsaved_changes());
        QCOMPARE(sql_of("Eigen"), stored);
        // Three rows: the Name of each customer, the NULL name included.
        QCOMPARE(_db->fetch_all("SELECT * FROM \"Eigen\"").size(), size_t(3));
    }

    void saving_as_a_view()
    {
        QbeDesignerView& view = designer();
        dialog_seam::push_reply(int(QMessageBox::Ok));
        // Without a design there is no SQL to save, which an information box reports.
        QbeDesignerView::TestHook(view).save_as_view();
        QCOMPARE(last_request().title, QString("Kein SQL"));
        designer_parts::drop(view, "Kunden");
        view.grid()->add_field("Kunden", "Name");
        // The design runs first, since the save-as commands are only enabled after a successful
        // run.
        designer_parts::run(view);
        QSignalSpy changed(&view, &QbeDesignerView::schema_changed);

        // Table names clash in any letter case, so KUNDEN hits Kunden.
        dialog_seam::push_reply(QString("KUNDEN"));
        dialog_seam::push_reply(int(QMessageBox::Ok));
        QbeDesignerView::TestHook(view).save_as_view();
        QCOMPARE(last_request().title, QString("Name bereits vergeben"));
        // A name that carries the __view_ prefix, the one that saved queries carry as sources, is
        // refused as invalid.
        dialog_seam::push_reply(QString("__view_x"));
        dialog_seam::push_reply(int(QMessageBox::Ok));
        QbeDesignerView::TestHook(view).save_as_view();
        QCOMPARE(last_request().title, QString("Ungültiger Name"));
        // A refused name emits no schema change.
        QCOMPARE(changed.count(), 0);

        dialog_seam::push_reply(QString("Stammkunden"));  // an existing view is replaced
        QbeDesignerView::TestHook(view).save_as_view();
        QCOMPARE(changed.count(), 1);
        QVERIFY(status().startsWith(QString::fromUtf8("Ansicht «Stammkunden» gespeichert")));
        // After the replacement, Stammkunden has only the design's single column, Name.
        QCOMPARE(_db->fetch_all("SELECT * FROM Stammkunden").at(0).columns(), QStringList{"Name"});

        // A view the design reads cannot be replaced by it.
        designer_parts::drop(view, "Stammkunden");
        view.grid()->add_field("Stammkunden", "Name");
        designer_parts::run(view);
        // The design reads Stammkunden, so naming it as the target is refused in any letter case,
        // and the view keeps its three rows.
        dialog_seam::push_reply(QString("stammkunden"));
        dialog_seam::push_reply(int(QMessageBox::Ok));
        QbeDesignerView::TestHook(view).save_as_view();
        QCOMPARE(last_request().title, QString("Name bereits vergeben"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(_db->fetch_all("SELECT * FROM Stammkunden").size(), size_t(3));

        // Nor one it reads through a saved query: the view stays as it was.
        _db->metadata().save_query("Treue", "SELECT Name FROM Stammkunden");
        view.refresh_schema();
        designer_parts::click(view, "qbe_clear");
        designer_parts::drop(view, "__view_Treue");
        view.grid()->add_field("__view_Treue", "Name");
        designer_parts::run(view);
        // The view's stored definition before the attempt, compared afterwards to show that it was
        // not replaced.
        const QString before = test_db::scalar(*_db, "SELECT sql FROM sqlite_master WHERE name = 'Stammkunden'").to_text();
        dialog_seam::push_reply(QString("Stammkunden"));
        dialog_seam::push_reply(int(QMessageBox::Ok));
        QbeDesignerView::TestHook(view).save_as_view();
        QCOMPARE(last_request().title, QString("Name bereits vergeben"));
        QCOMPARE(last_request().text, QString("Der Entwurf liest selbst aus der Ansicht „Stammkunden“; sie kann nicht durch "
                                              "ihn ersetzt werden.\nBitte einen anderen Namen wählen."));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(test_db::scalar(*_db, "SELECT sql FROM sqlite_master WHERE name = 'Stammkunden'").to_text(), before);
        QCOMPARE(_db->fetch_all("SELECT * FROM Stammkunden").size(), size_t(3));
    }

    void saving_as_a_table_from_a_saved_query()
    {
        QbeDesignerView& view = designer();
        designer_parts::drop(view, "__view_Umsatz");
        // The saved query's star takes all of its columns, KundenID and Summe_Betrag, for three
        // customers.
        view.grid()->add_field("__view_Umsatz", "*");
        designer_parts::run(view);
        QCOMPARE(result()->rowCount(), 3);
        QSignalSpy message(&view, &QbeDesignerView::status_message);
        QSignalSpy changed(&view, &QbeDesignerView::schema_changed);
        // Bestellungen is a table, so this first name is refused.
        dialog_seam::push_reply(QString("Bestellungen"));
        dialog_seam::push_reply(int(QMessageBox::Ok));
        QbeDesignerView::TestHook(view).save_as_table();
        QCOMPARE(last_request().title, QString("Name bereits vergeben"));
        dialog_seam::push_reply(QString("umsatz_kopie"));
        QbeDesignerView::TestHook(view).save_as_table();
        // Success is reported through status_message, schema_changed carries the new table's name,
        // and the copy holds the three rows of the run.
        QCOMPARE(message.at(0).at(0).toString(), QString("Tabelle \"umsatz_kopie\" aus Abfrage erstellt."));
        QCOMPARE(changed.at(0).at(0).toString(), QString("umsatz_kopie"));
        QCOMPARE(test_db::scalar(*_db, "SELECT COUNT(*) FROM umsatz_kopie").to_int(), 3);
    }

    void sql_text_saved_as_a_new_query()
    {
        QbeDesignerView& view = designer();
        sum_design();
        click_view(VIEW_SQL);
        QSignalSpy changed(&view, &QbeDesignerView::schema_changed);
        QSignalSpy saved(&view, &QbeDesignerView::query_saved);
        dialog_seam::push_reply(QString("umsatz"));  // another query's name in other letter case
        dialog_seam::push_reply(int(QMessageBox::Ok));
        QbeDesignerView::TestHook(view).save_sql_as_query();
        QCOMPARE(last_request().title, QString("Name vergeben"));
        dialog_seam::push_reply(QString(" Kopie "));
        // Trimmed to Kopie. Saving the SQL text as a query signals a schema change with an empty
        // name but not query_saved, and the design keeps no name and stays unsaved.
        QbeDesignerView::TestHook(view).save_sql_as_query();
        QCOMPARE(status(), QString("Abfrage \"Kopie\" gespeichert."));
        QCOMPARE(changed.count(), 1);
        QVERIFY(changed.at(0).at(0).toString().isEmpty());
        QCOMPARE(saved.count(), 0);
        QVERIFY(view.get_query_name().isEmpty());
        QVERIFY(view.has_unsaved_changes());
        // Kopie holds the three grouped rows of sum_design.
        QCOMPARE(_db->fetch_all("SELECT * FROM \"Kopie\"").size(), size_t(3));
    }

    void clearing_and_schema_refresh()
    {
        QbeDesignerView& view = designer();
        sum_design();
        // Both the view and the Name column are gone, so the refresh must deal with a grid column
        // whose field has vanished.
        test_db::run_sql(*_db, {"DROP VIEW Stammkunden", "ALTER TABLE Kunden DROP COLUMN Name"});
        view.refresh_schema();
        // The column of the vanished field empties; the box still lists what it showed.
        QCOMPARE(view.grid()->get_column_specs().size(), size_t(1));
        // The five entries are those shown before the drop, Name among them.
        QCOMPARE(view.canvas()->box("Kunden")->field_list()->count(), 5);
        designer_parts::run(view);
        // The run uses the one grid column that remains.
        QCOMPARE(result_headers(), QStringList{"Summe_Betrag"});

        // Clearing removes boxes, joins and columns and returns to the design view; the field
        // combo of column 0 keeps a single entry.
        designer_parts::click(view, "qbe_clear");
        QCOMPARE(status(), QString("Entwurf geleert."));
        QVERIFY(view.canvas()->table_names().isEmpty());
        QVERIFY(view.canvas()->edges().empty());
        QVERIFY(view.grid()->get_column_specs().empty());
        QCOMPARE(view.grid()->field_combo(0)->count(), 1);
        QCOMPARE(view.current_view(), VIEW_DESIGN);
    }

    void schema_refresh_names_the_grid_columns_it_removed_data()
    {
        // Each row makes a schema change and gives the status the refresh must leave; removed
        // columns are named as Table.Field in grid order.
        QTest::addColumn<QStringList>("change");
        QTest::addColumn<QString>("status");  // "" for the status left as it was
        const QString removed = QString::fromUtf8("Schema aktualisiert.  ⚠ Nicht gefunden, aus dem Raster entfernt: ");
        // Renaming the table removes Bestellungen.Betrag from the grid, while Kunden.Name and
        // Kunden.Ort still resolve.
        QTest::newRow("renamed table") << QStringList{"ALTER TABLE Bestellungen RENAME TO Auftraege"}
                                       << removed + "Bestellungen.Betrag";
        QTest::newRow("dropped table and field")
            << QStringList{"DROP VIEW Stammkunden", "ALTER TABLE Kunden DROP COLUMN Name", "DROP TABLE Bestellungen"}
            << removed + "Kunden.Name, Bestellungen.Betrag";
        // A change that touches no grid column leaves the status as it was.
        QTest::newRow("a change elsewhere") << QStringList{"CREATE TABLE Neu (id INTEGER)"} << QString();
    }

    void schema_refresh_names_the_grid_columns_it_removed()
    {
        QFETCH(QStringList, change);
        QFETCH(QString, status);
        QbeDesignerView& view = designer();
        sum_design();
        // A third column, Kunden.Ort, which survives every change in the data rows.
        view.grid()->add_field("Kunden", "Ort");
        const QString before = this->status();
        test_db::run_sql(*_db, change);
        view.refresh_schema();
        // `status` here is the data column, while this->status() is the helper that reads the
        // label.
        QCOMPARE(this->status(), status.isEmpty() ? before : status);
        // The boxes stay.
        QCOMPARE(view.canvas()->table_names(), (QStringList{"Kunden", "Bestellungen"}));
    }

    // Kunden – Bestellungen – Posten on the canvas, no column of Bestellungen in the grid.
    void a_box_without_columns_joins_where_it_connects()
    {
        // Posten refers to Bestellungen, so Kunden reaches Posten only through Bestellungen.
        test_db::run_sql(*_db, {"CREATE TABLE Posten (PostenID INTEGER PRIMARY KEY, "
                                "BestellID INTEGER REFERENCES Bestellungen(BestellID), Menge INTEGER)",
                                "INSERT INTO Posten (BestellID, Menge) VALUES (3, 7)"});
        QbeDesignerView& view = designer();
        for (const char* name : {"Kunden", "Bestellungen", "Posten"}) designer_parts::drop(view, name);
        view.grid()->add_field("Kunden", "Name");
        view.grid()->add_field("Posten", "Menge");
        designer_parts::run(view);
        QCOMPARE(result()->rowCount(), 1);
        // The single Posten row has BestellID 3, which is the order of customer 2, Ben, with Menge
        // 7; Bestellungen joins in with no column of its own shown.
        QCOMPARE(result_row(0), (QStringList{"Ben", "7"}));
        click_view(VIEW_VERBAL);
        QVERIFY2(designer_parts::verbal_view(view)->toPlainText().contains("der Tabelle Posten und der Tabelle Bestellungen,\n"),
                 qPrintable(designer_parts::verbal_view(view)->toPlainText()));

        click_view(VIEW_DESIGN);
        designer_parts::query_type(view)->setCurrentIndex(QTYPE_UPDATE);
        // Joins given explicitly: Kunden to Bestellungen, then Bestellungen to Posten.
        view.canvas()->set_manual_joins({{"Kunden", "KundenID", "Bestellungen", "KundenID"},
                                         {"Bestellungen", "BestellID", "Posten", "BestellID"}});
        view.grid()->update_edit(0)->setText("Viel");
        view.grid()->criteria_edit(1)->setText(">5");
        // The UPDATE targets Kunden, puts the other two sources in FROM, and writes both joins as
        // WHERE conditions ahead of the criterion on Posten.Menge.
        QCOMPARE(QbeDesignerView::TestHook(view).update_sql(false).action_sql,
                 QString("UPDATE \"Kunden\"\nSET \"Name\" = 'Viel'\nFROM \"Posten\", \"Bestellungen\"\n"
                         "WHERE \"Kunden\".\"KundenID\" = \"Bestellungen\".\"KundenID\"\n"
                         "  AND \"Bestellungen\".\"BestellID\" = \"Posten\".\"BestellID\"\n"
                         "  AND (\"Posten\".\"Menge\" > 5);"));
    }

    // A locked database keeps a save waiting up to the busy timeout: under the wait
    // cursor, which is gone again when the error box shows.
    void saves_wait_under_the_wait_cursor_data()
    {
        QTest::addColumn<int>("save");  // 0 Speichern, 1 Als Ansicht, 2 Als Tabelle
        QTest::addColumn<QString>("title");
        QTest::newRow("Speichern") << 0 << "Fehler beim Speichern";
        QTest::newRow("Als Ansicht") << 1 << "Fehler beim Ansicht-Erstellen";
        QTest::newRow("Als Tabelle") << 2 << "Fehler beim Tabellen-Erstellen";
    }

    void saves_wait_under_the_wait_cursor()
    {
        QFETCH(int, save);
        QFETCH(QString, title);
        QbeDesignerView& view = designer();
        sum_design();
        designer_parts::run(view);
        // A second connection to the same file takes an immediate transaction and holds the write
        // lock until `lock` goes out of scope, so every save through _db finds the database busy.
        DatabaseManager other;
        other.open(_db.path("designer.sqlite"));
        Transaction lock = other.transaction(TransactionMode::Immediate);
        std::optional<Qt::CursorShape> waited;
        // Records the shape of the override cursor if one is set at the moment of the call.
        const auto note_cursor = [&waited] {
            if (const QCursor* c = QApplication::overrideCursor()) waited = c->shape();
        };
        // A save under a progress watch waits with the manager's own busy handler, which lets
        // the event loop run: a timer notes the cursor there, and the wait is kept short.
        _db->set_busy_timeout(300);
        // Fires every 10 ms while the manager's busy handler lets events run.
        QTimer probe;
        probe.setInterval(10);
        connect(&probe, &QTimer::timeout, this, note_cursor);
        probe.start();
        // In place of the busy timeout of a save without a watch: note the cursor and give up at once.
        sqlite3_busy_handler(
            _db->raw_connection(),
            [](void* seen, int) {
                // SQLite passes the address of waited as user data; the handler records the cursor
                // and returns 0, which makes SQLite stop waiting and report busy at once.
                if (const QCursor* c = QApplication::overrideCursor())
                    *static_cast<std::optional<Qt::CursorShape>*>(seen) = c->shape();
                return 0;
            },
            &waited);
        // Answers the name question of the save; the handler pushed next then takes the error box.
        dialog_seam::push_reply(QString("Gesperrt"));
        bool cursor_at_box = true;
        QString box;
        // Records whether an override cursor is still set when the error box appears, and which
        // box it is.
        dialog_seam::push_handler([&](const dialog_seam::Request& r) {
            cursor_at_box = QApplication::overrideCursor() != nullptr;
            box = r.title;
            return QVariant(int(QMessageBox::Ok));
        });
        if (save == 0) QVERIFY(!view.save_view());
        else if (save == 1) QbeDesignerView::TestHook(view).save_as_view();
        else QbeDesignerView::TestHook(view).save_as_table();
        QCOMPARE(box, title);
        // The table is not made, and the status no longer says it is being made.
        if (save == 2) QCOMPARE(status(), QString("Fehler: Die Tabelle „Gesperrt“ wurde nicht erstellt."));
        // The wait cursor was seen while the save waited; it was gone by the time the box
        // appeared, and it is not left set afterwards.
        QCOMPARE(waited, std::optional<Qt::CursorShape>(Qt::WaitCursor));
        QVERIFY(!cursor_at_box);
        QVERIFY(!QApplication::overrideCursor());
        // A failed save leaves the design unsaved.
        QVERIFY(view.has_unsaved_changes());
    }

    // The SQL view runs what it shows; a failed DELETE there is explained as a delete.
    void explanation_fits_the_statement_of_the_sql_view()
    {
        QbeDesignerView& view = designer();
        sum_design();
        click_view(VIEW_SQL);
        // Customer 1 still has orders, so the delete breaks a foreign key; the explanation speaks
        // of a record still in use and quotes SQLite's text.
        designer_parts::sql_view(view)->setPlainText("DELETE FROM Kunden WHERE KundenID = 1");
        designer_parts::run(view);
        QCOMPARE(result()->text(1, 0),
                 QString("Fremdschlüssel-Fehler: Datensatz wird noch verwendet (Original: FOREIGN KEY constraint failed)"));
        // The delete failed, so all three customers remain.
        QCOMPARE(test_db::scalar(*_db, "SELECT COUNT(*) FROM Kunden").to_int(), 3);
    }

    void aggregate_hint_names_unassigned_fields()
    {
        QbeDesignerView& view = designer();
        designer_parts::drop(view, "Kunden");
        view.grid()->add_field("Kunden", "Ort");
        view.grid()->add_field("Kunden", "Rabatt");
        // Max on Rabatt makes the query an aggregate one, so Ort, which has no function, is named
        // in the hint.
        view.grid()->aggregate_combo(1)->setCurrentText("Max");
        QCOMPARE(status(), QString("Hinweis: Felder ohne Funktion: Ort – bitte Gruppierung oder Aggregatfunktion zuweisen."));
        // The hint colours the status orange; once no field lacks a function, the status goes back
        // to the ready text and the style sheet is emptied.
        QVERIFY(designer_parts::status(view)->styleSheet().contains("#E65100"));
        view.grid()->aggregate_combo(0)->setCurrentText("Gruppierung");
        QCOMPARE(status(), QString("Bereit."));
        QVERIFY(designer_parts::status(view)->styleSheet().isEmpty());
    }

    // A condition column that belongs in WHERE, combined with an OR row on a count that belongs in
    // HAVING, cannot form a single statement, so the designer refuses and explains why.
    void oder_row_that_cannot_be_one_query_is_explained()
    {
        QbeDesignerView& view = designer();
        designer_parts::drop(view, "Kunden");
        view.grid()->add_field("Kunden", "Ort");
        const int cond = view.grid()->add_field("Kunden", "Rabatt");
        view.grid()->aggregate_combo(cond)->setCurrentText("Bedingung");
        view.grid()->criteria_edit(cond)->setText(">0");
        const int count = view.grid()->add_field("Kunden", "KundenID");
        view.grid()->aggregate_combo(count)->setCurrentText("Anzahl");
        view.grid()->or_edit(count, 0)->setText(">1");
        dialog_seam::push_reply(int(QMessageBox::Ok));
        designer_parts::run(view);
        QCOMPARE(last_request().title, QString("Ungültige Abfrage"));
        click_view(VIEW_SQL);
        // The SQL view shows the reason as comment lines.
        QVERIFY(designer_parts::sql_view(view)->toPlainText().startsWith("-- Abfrage lässt sich so nicht übersetzen:\n-- "));
        // Running the comment lines shown there is no successful run.
        dialog_seam::push_reply(int(QMessageBox::Ok));
        // Running only comment lines counts as having no SQL text, and the SQL view stays current.
        designer_parts::run(view);
        QCOMPARE(last_request().title, QString("Leer"));
        QCOMPARE(last_request().text, QString("Kein SQL-Text vorhanden."));
        QCOMPARE(view.current_view(), VIEW_SQL);
        // Without the condition the OR is kept in HAVING and the query runs.
        view.grid()->criteria_edit(cond)->clear();
        view.grid()->criteria_edit(0)->setText("Berlin");
        click_view(VIEW_DESIGN);
        // With Berlin as the criterion and the count OR at >1, Anna is the only customer in
        // Berlin, so one row comes back whose first column is the place.
        designer_parts::run(view);
        QCOMPARE(result()->rowCount(), 1);
        QCOMPARE(result_row(0).first(), QString("Berlin"));
    }

    void criteria_help_box()
    {
        QbeDesignerView& view = designer();
        dialog_seam::push_reply(int(QMessageBox::Ok));
        // The help button shows examples of criteria in an information box, which Ok closes.
        designer_parts::button(view, "btn_qbe_help")->click();
        QCOMPARE(last_request().title, QString("QBE-Kriterienhilfe"));
        QVERIFY(last_request().text.startsWith("Beispiele für Kriterien:\n\nBerlin"));
    }

    void main_window_opens_runs_and_retitles_designers()
    {
        // The window state is cleared again, and the window opens the file itself.
        QSettings("Kalvento", "MainWindow").clear();
        const QString path = _db.path("designer.sqlite");
        _db.reset();
        MainWindow win;
        MainWindow::TestHook(win).open_db_path(path);
        emit win.sidebar()->new_qbe_requested();
        auto* view = qobject_cast<QbeDesignerView*>(MainWindow::TestHook(win).tab_registry().tab_for_key("neu_qbe_1"));
        QVERIFY(view);
        // New designers are numbered from 1, and the tab is titled with that number.
        QCOMPARE(win.tabs()->tabText(win.tabs()->currentIndex()), QString("  🎨 QBE 1"));
        designer_parts::drop(*view, "Kunden");
        view->grid()->add_field("Kunden", "Name");
        win.findChild<QAction*>(QStringLiteral("act_refresh"))->trigger();  // F5 runs the designer's query
        // The run switched to the result view and shows all three customers.
        QCOMPARE(view->current_view(), VIEW_RESULT);
        QCOMPARE(designer_parts::result(*view)->rowCount(), 3);
        dialog_seam::push_reply(QString("Namen"));
        // Saving under Namen retitles the tab, rekeys it as qbe_Namen, and adds the query to the
        // sidebar next to Umsatz.
        QVERIFY(view->save_view());
        QCOMPARE(win.tabs()->tabText(win.tabs()->currentIndex()), QString("  🎨 Namen"));
        QCOMPARE(MainWindow::TestHook(win).tab_registry().key_for_tab(view), QString("qbe_Namen"));
        QCOMPARE(win.sidebar()->group_queries()->childCount(), 2);

        // Closed and opened again from the sidebar, the design comes back in a designer.
        emit win.tabs()->tabCloseRequested(win.tabs()->indexOf(view));
        ui_test::process_deletes();
        emit win.sidebar()->open_query("Namen");
        // A saved query with a design state opens in a designer under qbe_<name>, restored without
        // unsaved changes and with its one grid column.
        auto* reopened = qobject_cast<QbeDesignerView*>(MainWindow::TestHook(win).tab_registry().tab_for_key("qbe_Namen"));
        QVERIFY(reopened);
        QCOMPARE(win.tabs()->tabText(win.tabs()->currentIndex()), QString("  🎨 Namen"));
        QCOMPARE(reopened->canvas()->table_names(), QStringList{"Kunden"});
        QCOMPARE(reopened->grid()->get_column_specs().size(), size_t(1));
        QVERIFY(!reopened->has_unsaved_changes());
        reopened->handle_f5();
        QCOMPARE(designer_parts::result(*reopened)->rowCount(), 3);
        const int tabs = win.tabs()->count();
        // A second open finds the registered tab instead of adding a new one.
        emit win.sidebar()->open_query("Namen");
        QCOMPARE(win.tabs()->count(), tabs);

        // A query without a design state opens in the SQL editor.
        win.db().metadata().save_query("Ortsliste", "SELECT Ort FROM Kunden");
        emit win.sidebar()->open_query("Ortsliste");
        QVERIFY(qobject_cast<SqlEditorView*>(MainWindow::TestHook(win).tab_registry().tab_for_key("sql_Ortsliste")));
        QVERIFY(!MainWindow::TestHook(win).tab_registry().tab_for_key("qbe_Ortsliste"));

        // A view created by a designer reaches every designer's schema.
        emit win.sidebar()->new_qbe_requested();
        auto* other = qobject_cast<QbeDesignerView*>(MainWindow::TestHook(win).tab_registry().tab_for_key("neu_qbe_2"));
        QVERIFY(other);
        dialog_seam::push_reply(QString("orte"));
        // The view is saved from the reopened designer, and the other designer's schemas contain
        // it without the test refreshing anything.
        QbeDesignerView::TestHook(*reopened).save_as_view();
        QVERIFY(find_schema(other->schemas(), "orte"));
    }
};

// Creates the QApplication and runs every private slot, with init before and cleanup after each
// one.
QTEST_MAIN(TestQbeDesigner)
#include "test_qbe_designer.moc"
