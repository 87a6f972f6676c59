/*
 * Tests the dialogs around the export commands, with the dialog seam in scripted mode for the
 * whole run: the CSV decimal question, the error boxes of export_rows_with_dialogs for a damaged
 * file and for more rows than a sheet holds, and the folding, plain text and sizing of
 * DbErrorDialog. Replies and handlers are pushed before the call that uses them, in the order its
 * dialogs come, and each dialog consumes the next one. cleanup clears what is left, along with the
 * recorded requests, after each row.
 */
#include <QTest>

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

#include "database/connection.h"
#include "support/damaged_db.h"
#include "support/widget_helpers.h"

#include "ui/common/dialog_seam.h"
#include "ui/common/db_error_dialog.h"
#include "ui/common/export_manager.h"
#include "models/table_model.h"
#include "ui/datasheet/datasheet_view.h"

// The dialogs of the export commands; the writers are tested in tests/core.

class TestExport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { dialog_seam::set_scripted(true); }
    void cleanup() { dialog_seam::clear(); }

    // --- decimal question ----------------------------------------------------------------

    void ask_csv_decimal_data()
    {
        // button is the label the scripted user presses. answer is what ask_csv_decimal should
        // return, with "" for no value.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("answer");  // "" = none
        QTest::newRow("comma") << "Deutsch (Komma)" << ",";
        QTest::newRow("point") << "International (Punkt)" << ".";
        QTest::newRow("cancel") << "Abbrechen" << "";
        // An empty label matches no button, so the handler returns an empty QVariant, as for a
        // closed box.
        QTest::newRow("closed") << "" << "";
    }
    void ask_csv_decimal()
    {
        QFETCH(QString, button);
        QFETCH(QString, answer);
        QStringList labels;
        QString default_label, escape_label, title, text;
        // The handler builds the real box from the request to record its title, text, labels and
        // default and escape buttons. It then answers with the index of the wanted label, or with
        // nothing when the label is absent, since indexOf returns -1.
        dialog_seam::push_handler([&](const dialog_seam::Request& r) {
            // The box as it is shown.
            const std::unique_ptr<QMessageBox> box = dialog_seam::build_message_box(nullptr, r);
            title = box->windowTitle();
            text = box->text();
            for (QAbstractButton* b : box->buttons()) labels << b->text();
            default_label = box->defaultButton() ? box->defaultButton()->text() : QString();
            escape_label = box->escapeButton() ? box->escapeButton()->text() : QString();
            const qsizetype index = r.buttons.indexOf(button);
            return index >= 0 ? QVariant(int(index)) : QVariant();
        });
        // The leading :: calls the free function, not this test slot of the same name.
        const std::optional<QString> got = ::ask_csv_decimal(nullptr);
        QCOMPARE(got.value_or(QString()), answer);
        QCOMPARE(title, QStringLiteral("CSV-Format wählen"));
        // Only the start of the text is checked: the question, a blank line, then the first choice
        // with a tab.
        QVERIFY(text.startsWith(QStringLiteral("Welches Zahlenformat soll die CSV-Datei verwenden?\n\nDeutsch\t Komma")));
        // Three buttons: the two formats and Abbrechen.
        QVERIFY(labels.contains(QStringLiteral("International (Punkt)")) && labels.size() == 3);
        QCOMPARE(default_label, QStringLiteral("Deutsch (Komma)"));
        QCOMPARE(escape_label, QStringLiteral("Abbrechen"));
    }

    // --- rows with their dialogs -----------------------------------------------------------

    // A table of a damaged file, exported from the sidebar: the box says in German what
    // happened, with SQLite's words behind it.
    void damaged_file_fails_in_german_data()
    {
        QTest::addColumn<bool>("csv");
        QTest::newRow("csv") << true;
        QTest::newRow("xlsx") << false;
    }
    void damaged_file_fails_in_german()
    {
        QFETCH(bool, csv);
        QTemporaryDir dir;
        // damaged_db::make writes a file that opens but fails when its table is read. The failure
        // then comes from the export itself.
        QVERIFY(damaged_db::make(dir.filePath(QStringLiteral("kaputt.db"))));
        DatabaseManager db;
        db.open(dir.filePath(QStringLiteral("kaputt.db")));
        RowExport job = RowExport::named(csv, QStringLiteral("t"), QStringLiteral("Tabelle als CSV exportieren"),
                                         QStringLiteral("Tabelle als Excel exportieren"));
        const QString path = dir.filePath(csv ? QStringLiteral("t.csv") : QStringLiteral("t.xlsx"));
        // The replies are consumed in order: the save path, for CSV the decimal choice, then an
        // empty reply that closes the error box.
        dialog_seam::push_reply(path);
        if (csv) dialog_seam::push_handler(ui_test::choose_button(QStringLiteral("International (Punkt)")));
        dialog_seam::push_reply(QVariant());
        // The row source is a lambda, so the table is read only after the file and format were
        // chosen. Reading it is where the damage shows.
        const std::optional<QString> written = export_rows_with_dialogs(
            nullptr, nullptr, job, [&db] { return table_rows_for_export(db, QStringLiteral("t")); });
        QVERIFY(!written);
        // back() is the last request, the error box shown after the failed read.
        const dialog_seam::Request& box = dialog_seam::requests().back();
        QCOMPARE(box.title, QStringLiteral("Exportfehler"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.text, damaged_db::german_text());
        // A failed export leaves no file behind at the chosen path.
        QVERIFY(!QFile::exists(path));
    }

    // An Excel export of more rows than a sheet holds is refused before a row is written,
    // from the sidebar (the table's count) and from the datasheet (the count it shows).
    void too_many_rows_refused_at_once_data()
    {
        QTest::addColumn<bool>("datasheet");
        QTest::newRow("table from the sidebar") << false;
        QTest::newRow("datasheet") << true;
    }
    void too_many_rows_refused_at_once()
    {
        QFETCH(bool, datasheet);
        // The sheet limit is lowered to 5, so 40 rows exceed it without writing a million. Reset
        // restores the real limit on every way out of the function, a failed check included.
        export_testing::limit_sheet_rows(5);
        struct Reset {
            ~Reset() { export_testing::limit_sheet_rows(std::nullopt); }
        } reset;
        QTemporaryDir dir;
        DatabaseManager db;
        db.create(dir.filePath(QStringLiteral("viel.db")));
        SqlRunner::exec(db.raw_connection(), QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)"));
        // The recursive query counts from 1 to 40 and inserts one row per number, named "Zeile 1"
        // to "Zeile 40".
        SqlRunner::exec(db.raw_connection(), QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                                            "WHERE i < 40) INSERT INTO t SELECT i, 'Zeile ' || i FROM n"));
        // The commit makes the rows visible to the datasheet's own reads.
        db.commit();
        const QString path = dir.filePath(QStringLiteral("t.xlsx"));
        // The save path, then an empty reply that closes the error box.
        dialog_seam::push_reply(path);
        dialog_seam::push_reply(QVariant());
        if (datasheet) {
            DatasheetView view(db, QStringLiteral("t"));
            QVERIFY(view.model());
            while (view.model()->is_loading()) QVERIFY(QSignalSpy(view.model(), &TableModel::loading_changed).wait(30000));
            // The datasheet's refusal uses the count it shows, so that count must be known before
            // exporting.
            QVERIFY(view.model()->count_known());
            view.export_xlsx_file();
        } else {
            const RowExport job = RowExport::named(false, QStringLiteral("t"), QStringLiteral("Tabelle als CSV exportieren"),
                                                   QStringLiteral("Tabelle als Excel exportieren"));
            QVERIFY(!export_rows_with_dialogs(nullptr, nullptr, job,
                                              [&db] { return table_rows_for_export(db, QStringLiteral("t")); }));
        }
        const dialog_seam::Request& box = dialog_seam::requests().back();
        QCOMPARE(box.title, QStringLiteral("Exportfehler"));
        // The message names the lowered limit of 5, which shows that the limit was the reason and
        // not another failure.
        QVERIFY2(box.text.startsWith(QStringLiteral("Die Daten passen nicht in ein Excel-Arbeitsblatt: Es sind mehr als 5 Zeilen")),
                 qPrintable(box.text));
        // The pattern "*.xlsx*" with hidden files also catches a temporary file that a started
        // write would leave, so this proves no row was written at all.
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.xlsx*")}, QDir::Files | QDir::Hidden), QStringList());
    }

    // --- database error dialog -----------------------------------------------------------

    void db_error_dialog_folds_detail_data()
    {
        // An empty detail still gets the button and an empty area.
        QTest::addColumn<QString>("detail");
        QTest::newRow("with detail") << "Zeile 1\nZeile 2\nZeile 3";
        QTest::newRow("empty detail") << "";
    }
    void db_error_dialog_folds_detail()
    {
        QFETCH(QString, detail);
        DbErrorDialog dlg(nullptr, QStringLiteral("Fehler"), QStringLiteral("Kurz"), detail);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Fehler"));
        QCOMPARE(dlg.details_button()->text(), QStringLiteral("Details »"));
        QVERIFY(!dlg.detail_area()->isVisible());
        // The folded height is kept to compare both unfolding and folding again.
        const int compact = dlg.height();

        dlg.details_button()->click();
        QVERIFY(dlg.detail_visible() && dlg.detail_area()->isVisible());
        QCOMPARE(dlg.details_button()->text(), QStringLiteral("Details «"));
        QCOMPARE(dlg.detail_area()->toPlainText(), detail);
        QVERIFY(dlg.detail_area()->isReadOnly());
        // Unfolding adds at least 150 pixels for the detail area, even when the detail is empty.
        QVERIFY(dlg.height() >= compact + 150);

        dlg.details_button()->click();
        QVERIFY(!dlg.detail_area()->isVisible());
        QCOMPARE(dlg.details_button()->text(), QStringLiteral("Details »"));
        // Folding gives back exactly the folded height, not just something smaller.
        QCOMPARE(dlg.height(), compact);
    }

    void db_error_dialog_shows_markup_as_written()
    {
        // Names and values in error texts may look like markup; they are shown as written.
        const QString short_text = QStringLiteral("<b>Spalte</b> &lt;x&gt; fehlt");
        DbErrorDialog dlg(nullptr, QStringLiteral("Fehler"), short_text, QStringLiteral("<i>Detail</i>"));
        // The whole text is selected by its length. selectedText equals the raw text, tags and
        // entities included, only if the label shows it as plain text.
        dlg.short_label()->setSelection(0, int(short_text.size()));
        QCOMPARE(dlg.short_label()->selectedText(), short_text);
        QCOMPARE(dlg.detail_area()->toPlainText(), QStringLiteral("<i>Detail</i>"));
    }

    void db_error_dialog_wraps_and_closes()
    {
        // Forty repeats make a text of over a thousand characters, far wider than any allowed
        // dialog.
        const QString long_text = QStringLiteral("Ein sehr langer Fehlertext ").repeated(40);
        DbErrorDialog dlg(nullptr, QStringLiteral("Fehler"), long_text, QString());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(dlg.short_label()->wordWrap());
        // The width stays between 480 and 900 pixels because the label wraps instead of widening
        // the dialog.
        QVERIFY2(dlg.width() < 900, qPrintable(QString::number(dlg.width())));
        QVERIFY(dlg.width() >= 480);
        // Escape closes the dialog like a reject.
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QVERIFY(!dlg.isVisible());

        // show_db_error runs its dialog through the seam and returns after it ends.
        dialog_seam::push_reply(int(QDialog::Accepted));
        show_db_error(nullptr, QStringLiteral("Speichern fehlgeschlagen"), QStringLiteral("Kurz"), QStringLiteral("Lang"));
        // One request of kind Dialog shows that the error went through the seam as a whole dialog,
        // not as a message box.
        QCOMPARE(dialog_seam::requests().size(), 1);
        QCOMPARE(dialog_seam::requests()[0].kind, dialog_seam::Kind::Dialog);
        QCOMPARE(dialog_seam::requests()[0].title, QStringLiteral("Speichern fehlgeschlagen"));
    }
};

// QTEST_MAIN supplies the QApplication that the shown dialogs need.
QTEST_MAIN(TestExport)
#include "test_export.moc"
