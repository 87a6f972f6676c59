/*
 * Qt Test suite that drives the four-step import wizard through its widgets, one temporary
 * database per test, with every message box, file dialog and sub-dialog answered from a queue by
 * dialog_seam in scripted mode instead of being shown. A test writes a CSV or workbook fixture,
 * hands it to the wizard through Hook(*w).set_file, moves on with forward_to and checks previews,
 * the type table, warnings, the protocol dialog and the rows that land in the database. The global
 * hooks worker_progress_hook, formula_check_hook and file_read_hook let a test hold the background
 * worker at one stage or see which thread reads the file. cleanup resets those hooks, runs pending
 * deferred deletes and requires every queued reply to have been used. A reply or handler must be
 * queued before the action that raises its dialog, because the requests are answered in order as
 * they arrive.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>

#include <xlsxwriter.h>
#include <zip.h>

#include "database/connection.h"
#include "common/path_history.h"
#include "ui/common/dialog_seam.h"
#include "import/import_spec.h"
#include "ui/import/import_wizard.h"
#include "import/import_worker.h"

#include "support/import_fixtures.h"
#include "support/import_wizard_parts.h"
#include "support/test_db.h"
#include "support/widget_helpers.h"

using import_detail::ImportWorker;
using Hook = ImportWizard::TestHook;
using import_parts::part;
using import_parts::press;
using import_parts::type_combo;
using import_parts::type_tick;
using import_parts::WorkerWatch;
using import_fixtures::write_file;
using import_fixtures::write_workbook;
using test_db::rows_of;

namespace {

// Searches all descendants of `parent`, since findChildren is recursive by default, and returns
// the first radio button whose text matches exactly, spaces included, so "Komma   ," needs its
// three blanks. It returns nullptr instead of failing, which lets
// import_into_new_table_with_protocol treat an unknown text as a delimiter to type into the
// own-delimiter field.
QAbstractButton* radio_labelled(QWidget* parent, const QString& text)
{
    for (QRadioButton* r : parent->findChildren<QRadioButton*>())
        if (r->text() == text) return r;
    return nullptr;
}

// The radio button of that text in the wizard's group named "import_" + group.
QAbstractButton* radio_in(const ImportWizard& wizard, const char* group, const QString& text)
{
    // A missing button ends the whole test run through qFatal, not just the current test, so a
    // renamed label shows up at once rather than as a later null dereference.
    QAbstractButton* radio = radio_labelled(part<QGroupBox>(wizard, group), text);
    if (!radio) qFatal("no choice %s in %s", qPrintable(text), group);
    return radio;
}

// The sheet choice's list, the sheets it offers, the one it has chosen; choosing one as a
// click on it does.
QListView* sheet_list(const QDialog* dialog)
{
    // The list is found by object name inside the sheet-choice dialog that dialog_seam passes to a
    // handler; each helper below calls this, so each aborts the run in the same way when the
    // dialog has no such list.
    auto* list = dialog->findChild<QListView*>(QStringLiteral("import_sheet_list"));
    if (!list) qFatal("no sheet list");
    return list;
}
QStringList offered_sheets(const QDialog* dialog)
{
    QStringList names;
    const QAbstractItemModel* model = sheet_list(dialog)->model();
    // Reads column 0 of each row in model order, so comparing the result checks both which sheets
    // are offered and their order.
    for (int row = 0; row < model->rowCount(); ++row) names.append(model->index(row, 0).data().toString());
    return names;
}
// With no current index, data() of the invalid index gives an empty string, so a test would see ""
// rather than a crash.
QString chosen_sheet(const QDialog* dialog) { return sheet_list(dialog)->currentIndex().data().toString(); }
void choose_sheet(const QDialog* dialog, const QString& name)
{
    QListView* list = sheet_list(dialog);
    // match() starts at row 0 and stops after one exact hit, so the first sheet carrying exactly
    // that name is chosen. setCurrentIndex only moves the selection; whether the choice counts is
    // decided by the handler returning Accepted or Rejected.
    const QModelIndexList found = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
    if (found.isEmpty()) qFatal("no sheet %s", qPrintable(name));
    list->setCurrentIndex(found.front());
}

QStringList headers(const QTableWidget* table)
{
    QStringList out;
    // Relies on each column of the table having a header item; the result is the column names in
    // display order, as the preview shows them.
    for (int c = 0; c < table->columnCount(); ++c) out.append(table->horizontalHeaderItem(c)->text());
    return out;
}

// Holds the worker at its first progress step of `stage` until the test releases it or the
// worker is asked to stop.
void hold_worker_at(import_detail::WorkerStage stage, QSemaphore& reached, QSemaphore& go, std::atomic<bool>& held)
{
    // The lambda runs on the worker thread and captures the semaphores and the flag by reference,
    // so they must outlive the wizard's worker; cleanup clears the hook for that reason before the
    // test's locals are gone.
    import_detail::worker_progress_hook = [stage, &reached, &go, &held](import_detail::WorkerStage now, const StopFlag& stop) {
        // held.exchange(true) lets only the first progress call at `stage` block; every later
        // call, at this or any other stage, returns at once so the worker runs freely after
        // release.
        if (now != stage || held.exchange(true)) return;
        reached.release();
        // Polls every 5 ms for either the test's go.release() or a stop request, so closing or
        // destroying the wizard frees the worker without the test having to release it.
        while (!stop.requested() && !go.tryAcquire(1, 5)) {
        }
    };
}

// What the protocol dialog showed.
struct Protocol {
    // title is the dialog request's title, summary the text of the dialog's first QLabel, text the
    // contents of its QPlainTextEdit; expect_protocol fills them and init resets them.
    QString title, summary, text;
};

}  // namespace

// QtTest runs the private slots in declaration order with init before and cleanup after each one;
// every slot with a matching _data slot runs once per data row.
class TestImportWizard : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void delimiter_change_reads_preview_again();
    void import_into_new_table_with_protocol_data();
    void import_into_new_table_with_protocol();
    void formula_guards_of_the_export_are_dropped();
    void estimated_total_is_called_an_estimate();
    void step_checks_refuse_before_the_worker_data();
    void step_checks_refuse_before_the_worker();
    void file_checks_on_step_one();
    void generated_empty_column_starts_unticked();
    void warnings_are_shown_and_asked_about();
    void confirmed_losses_are_named_in_the_protocol();
    void custom_date_format_is_selected_by_typing();
    void refused_import_stays_on_step_four();
    void all_rows_refused_still_completes();
    void append_to_existing_table_with_own_key();
    void workbook_with_several_sheets_asks_for_one();
    void sheets_are_chosen_by_keyboard();
    void many_sheets_are_offered_up_to_a_bound();
    void guessed_types_show_their_glyphs();
    void workbook_with_one_sheet_hides_text_options();
    void uncomputed_formulas_are_pointed_out_once();
    void zip_bomb_is_refused_off_the_gui_thread();
    void undecodable_bytes_are_pointed_out_data();
    void undecodable_bytes_are_pointed_out();
    void byte_order_mark_belongs_to_no_value();
    void wide_files_end_in_a_refusal();
    void saved_spec_json_has_fixed_keys_and_order();
    void loaded_spec_fills_every_step();
    void loading_specs_handles_missing_files_and_bad_json();
    void deleting_specs_from_the_list();
    void closing_while_running_asks_then_stops_data();
    void closing_while_running_asks_then_stops();
    void import_ending_while_asked_waits_for_the_answer_data();
    void import_ending_while_asked_waits_for_the_answer();
    void destroying_the_wizard_stops_its_worker();
    void closing_the_wizard_joins_its_formula_checks();

private:
    std::unique_ptr<ImportWizard> make_wizard();
    QString file(const QString& name, const QByteArray& bytes);
    // Forward until `step` (each step's checks must pass).
    void forward_to(ImportWizard& w, int step);
    // Starts the import on step 4 and waits for the worker's result to be handled.
    void import_and_wait(ImportWizard& w);
    // Queues a reply for the protocol dialog that records what it shows.
    void expect_protocol();
    QStringList request_titles() const;

    // _db owns the temporary database file, and *_db is the connection passed to the wizard and
    // used for the row checks.
    test_db::TempDatabase _db;
    // Handed to each wizard as a raw pointer, so it has to outlive every wizard; the wizards are
    // locals of the test slots, which end before cleanup.
    std::unique_ptr<PathHistory> _paths;
    Protocol _protocol;
};

void TestImportWizard::init()
{
    // Scripted mode makes dialog_seam record each request and answer it from the queue; clear
    // drops anything a previous test left.
    dialog_seam::set_scripted(true);
    dialog_seam::clear();
    _db.start(QStringLiteral("kurs.db"));
    // A fresh path history per test, so the start directory checked after an import can only come
    // from that test.
    _paths = std::make_unique<PathHistory>(nullptr);
    _protocol = Protocol();
}

void TestImportWizard::cleanup()
{
    // The hooks are globals read from worker threads; leaving one set would let its lambda, with
    // references into a finished test's stack, fire in the next test.
    import_detail::worker_progress_hook = nullptr;
    import_detail::formula_check_hook = nullptr;
    import_detail::file_read_hook = nullptr;
    // Finished workers delete themselves.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A reply still queued means a dialog the test expected never appeared, which fails the test
    // here even though its own checks passed.
    QCOMPARE(dialog_seam::pending_replies(), 0);
    dialog_seam::clear();
    _db.clear();
}

std::unique_ptr<ImportWizard> TestImportWizard::make_wizard()
{
    // Returned as a unique_ptr so a test can destroy the wizard at a chosen moment, as
    // destroying_the_wizard_stops_its_worker does.
    return std::make_unique<ImportWizard>(*_db, nullptr, _paths.get());
}

QString TestImportWizard::file(const QString& name, const QByteArray& bytes)
{
    // The fixture is written into the database's folder, which is why the import start directory
    // is later compared with _db.folder().
    const QString path = _db.path(name);
    write_file(path, bytes);
    return path;
}

void TestImportWizard::forward_to(ImportWizard& w, int step)
{
    // Presses "next" once per step and requires exactly one step gained each time; it does nothing
    // when the wizard is already at or past `step`.
    while (w.current_step() < step) {
        const int before = w.current_step();
        press(w, "next_button");
        // On failure the message lists the titles of the dialogs the wizard raised, which usually
        // name the check that refused the step.
        QVERIFY2(w.current_step() == before + 1, qPrintable(request_titles().join(u',')));
    }
}

void TestImportWizard::import_and_wait(ImportWizard& w)
{
    QCOMPARE(w.current_step(), 4);
    // The watch is created before the press so it sees the worker being made; a count of one shows
    // the press started exactly one import.
    WorkerWatch started(w);
    press(w, "next_button");
    QCOMPARE(started.count(), 1);
    // The end as the dialog sees it: a spy connected after the start can miss a quick worker's signal.
    QTRY_VERIFY_WITH_TIMEOUT(!w.import_running(), 30000);
}

void TestImportWizard::expect_protocol()
{
    // Must be queued before the import starts, because the protocol dialog is raised while the
    // worker's result is handled, inside import_and_wait.
    dialog_seam::push_handler([this](const dialog_seam::Request& r) {
        _protocol.title = r.title;
        if (r.dialog) {
            if (auto* text = r.dialog->findChild<QPlainTextEdit*>()) _protocol.text = text->toPlainText();
            if (auto* label = r.dialog->findChild<QLabel*>()) _protocol.summary = label->text();
        }
        // Answers Accepted as closing the protocol would, so the wizard goes on to finish.
        return QVariant(int(QDialog::Accepted));
    });
}

QStringList TestImportWizard::request_titles() const
{
    QStringList titles;
    // Titles come in the order the requests were made, so comparing lists checks both which
    // dialogs appeared and their sequence.
    for (const dialog_seam::Request& r : dialog_seam::requests()) titles.append(r.title);
    return titles;
}

// ---- previews ----

void TestImportWizard::delimiter_change_reads_preview_again()
{
    // Two columns split by ';', but the separator is set to comma before the file is read, so the
    // preview sees each line as a single column and shows the one-column hint.
    const QString path = file(QStringLiteral("personen.csv"), "Name;Alter\nAnna;30\nBen;25\nCarla;41\nDora;19\n");
    auto w = make_wizard();
    radio_in(*w, "separator_group", QStringLiteral("Komma   ,"))->setChecked(true);
    Hook(*w).set_file(path);
    QCOMPARE(w->preview()->column_count(), 1);
    QVERIFY(!part<QLabel>(*w, "one_column_hint")->isHidden());
    forward_to(*w, 2);
    // Choosing semicolon on step 2 reads the preview again at once: the header splits into Name
    // and Alter and the four data rows are counted.
    radio_in(*w, "separator_group", QStringLiteral("Semikolon   ;"))->setChecked(true);
    QCOMPARE(headers(part<QTableWidget>(*w, "preview_table")), (QStringList{"Name", "Alter"}));
    QCOMPARE(part<QTableWidget>(*w, "preview_table")->rowCount(), 4);
    // The step-2 options preview holds three rows here, the third being Carla, while the main
    // preview holds all four.
    QCOMPARE(part<QTableWidget>(*w, "options_preview")->rowCount(), 3);
    QCOMPARE(part<QTableWidget>(*w, "options_preview")->item(2, 0)->text(), QStringLiteral("Carla"));
    QVERIFY(part<QLabel>(*w, "one_column_hint")->isHidden());
    // The own delimiter is read when going on.
    part<QRadioButton>(*w, "separator_other")->setChecked(true);
    // The typed delimiter is applied on going to step 3, where the type table then has one row per
    // column, two in all.
    part<QLineEdit>(*w, "separator_other_edit")->setText(QStringLiteral(";"));
    forward_to(*w, 3);
    // No dialog was raised during the whole walk.
    QCOMPARE(part<QTableWidget>(*w, "type_table")->rowCount(), 2);
    QVERIFY(dialog_seam::requests().isEmpty());
}

// ---- importing ----

void TestImportWizard::import_into_new_table_with_protocol_data()
{
    // choice is a radio text or, when no radio carries it, the text typed as own delimiter; shown
    // is how the protocol writes that separator, e.g. "Tab" for a tab.
    QTest::addColumn<QString>("choice");  // radio text, or the own delimiter
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("shown");
    QTest::newRow("semicolon") << "Semikolon   ;" << ";" << ";";
    QTest::newRow("tab") << "Tabulator   ⇥" << "\t" << "Tab";
    QTest::newRow("own") << "|" << "|" << "'|'";
}

void TestImportWizard::import_into_new_table_with_protocol()
{
    QFETCH(QString, choice);
    QFETCH(QString, separator);
    QFETCH(QString, shown);
    const QString sep = separator;
    // The CSV is built with ';' and each ';' then becomes the row's separator; the decimal commas
    // in "1,5" and "2,25" are untouched, so with '|' the file reads Anna|30|1,5.
    const QString text = QStringLiteral("Name;Alter;Preis\nAnna;30;1,5\nBen;25;2,25\n").replace(u';', sep);
    const QString path = file(QStringLiteral("personen.csv"), text.toUtf8());
    auto w = make_wizard();
    QSignalSpy completed(w.get(), &ImportWizard::import_completed);
    Hook(*w).set_file(path);
    forward_to(*w, 2);
    // Only the "|" row has no radio of that text and takes the own-delimiter path.
    if (QAbstractButton* radio = radio_labelled(w.get(), choice)) {
        radio->setChecked(true);
    } else {
        part<QRadioButton>(*w, "separator_other")->setChecked(true);
        part<QLineEdit>(*w, "separator_other_edit")->setText(choice);
    }
    forward_to(*w, 3);
    // Types are guessed from the preview before the decimal separator is set: Name TEXT, Alter
    // INTEGER, Preis REAL.
    QCOMPARE(Hook(*w).column_types(), (ColumnTypes{{"Name", "TEXT"}, {"Alter", "INTEGER"}, {"Preis", "REAL"}}));
    QCOMPARE(part<QTableWidget>(*w, "type_table")->item(1, 2)->text(), QStringLiteral("123  INTEGER"));
    // With decimal comma chosen, "1,5" and "2,25" are stored as 1.5 and 2.25, as the row check
    // below shows.
    radio_in(*w, "decimal_group", QStringLiteral("Komma  ,"))->setChecked(true);
    forward_to(*w, 4);
    // The table name offered on step 4 is the file's base name.
    QCOMPARE(part<QLineEdit>(*w, "name_edit")->text(), QStringLiteral("personen"));
    QCOMPARE(part<QLabel>(*w, "summary_label")->text(),
             QStringLiteral("<b>Zusammenfassung</b><br>Quelldatei: personen.csv<br>Vorschaugröße: 2 Zeile(n) × 3 "
                            "Spalte(n)<br>Modus: Neue Tabelle <i>personen</i><br>Primärschlüssel: Automatisch (id "
                            "INTEGER AUTOINCREMENT)<br>Es werden nur diese Spalten importiert: Name, Alter, Preis"));
    QCOMPARE(part<QPushButton>(*w, "next_button")->text(), QStringLiteral("✔  Importieren"));

    expect_protocol();
    import_and_wait(*w);
    // A successful import accepts the wizard and emits import_completed once, with the new table's
    // name as its first argument.
    QCOMPARE(w->result(), int(QDialog::Accepted));
    QCOMPARE(completed.count(), 1);
    QCOMPARE(completed.at(0).at(0).toString(), QStringLiteral("personen"));
    QCOMPARE(_protocol.title, QStringLiteral("Import erfolgreich"));
    QCOMPARE(_protocol.summary, QStringLiteral("2 Datensätze erfolgreich in 'personen' importiert."));
    const QStringList expected = {
        "Import-Protokoll",
        "========================================",
        "Quelldatei:          personen.csv",
        "Zieltabelle:         personen",
        "Modus:               Neue Tabelle erstellen",
        "",
        "Zeilen in Quelldatei:     2",
        "Erfolgreich importiert:   2",
        "Fehlerhafte Zeilen:       0",
        "Keine Fehlertabelle angelegt.",
        "",
        "Import-Einstellungen",
        "----------------------------------------",
        "Trennzeichen:         " + shown,
        "Kodierung:            utf-8",
        "Dezimaltrennzeichen:  ,",
        "Datumsformat:         %Y-%m-%d",
        "Primärschlüssel:      Automatisch (id)",
        "Importierte Spalten:  Name, Alter, Preis",
        "Ignorierte Einträge prüfen: Ja",
    };
    // The whole protocol is compared line by line; only the separator line differs between the
    // data rows.
    QCOMPARE(_protocol.text.split(u'\n'), expected);
    // The automatic key numbers the rows from 1, and the values read with a decimal comma come
    // back as 1.5 and 2.25.
    QCOMPARE(rows_of(*_db, QStringLiteral("SELECT id, Name, \"Alter\", Preis FROM personen")),
             (QStringList{"1|Anna|30|1.5", "2|Ben|25|2.25"}));
    // After the import the "import" start directory is the folder the file came from.
    QCOMPARE(_paths->start_dir(QStringLiteral("import")), _db.folder());
}

void TestImportWizard::formula_guards_of_the_export_are_dropped()
{
    // Values with a leading apostrophe: only those that would otherwise start with '+' or '=' lose
    // it, while "'ok" keeps its apostrophe, as the stored rows show.
    const QString path = file(QStringLiteral("telefon.csv"), "Telefon;Notiz\n'+55 (12) 3923-5555;'ok\n'=1+1;x\n");
    auto w = make_wizard();
    Hook(*w).set_file(path);
    // The preview already shows the phone number without its apostrophe.
    QCOMPARE(part<QTableWidget>(*w, "preview_table")->item(0, 0)->text(), QStringLiteral("+55 (12) 3923-5555"));
    forward_to(*w, 4);
    expect_protocol();
    import_and_wait(*w);
    QVERIFY2(_protocol.text.contains(QStringLiteral("\nFormelschutz entfernt:    2 Wert(e)\nVor diesen Texten stand ein "
                                                    "Apostroph")),
             qPrintable(_protocol.text));
    // Two values lost their apostrophe, matching the protocol's count of 2.
    QCOMPARE(rows_of(*_db, QStringLiteral("SELECT Telefon || '|' || Notiz FROM telefon")),
             (QStringList{"+55 (12) 3923-5555|'ok", "=1+1|x"}));
}

void TestImportWizard::estimated_total_is_called_an_estimate()
{
    QByteArray text = "n\n";
    // 40 000 numbered rows, enough for the worker to report progress while inserting.
    for (int i = 1; i <= 40000; ++i) text += QByteArray::number(i) + '\n';
    const QString path = file(QStringLiteral("viele.csv"), text);
    QSemaphore reached, go;
    std::atomic<bool> held{false};
    // The worker blocks at its first Inserting progress step until go is released.
    hold_worker_at(import_detail::WorkerStage::Inserting, reached, go, held);
    auto w = make_wizard();
    Hook(*w).set_file(path);
    forward_to(*w, 4);
    // Pressed directly rather than through import_and_wait, which would wait for a worker that is
    // held.
    press(*w, "next_button");
    QVERIFY(reached.tryAcquire(1, 30000));
    // Calls the private slot by name with a direct connection, so the label is updated before the
    // subtitle text is read; the arguments are the stage, rows done and the total.
    const auto shown = [&](qint64 done, qint64 total) {
        QMetaObject::invokeMethod(w.get(), "_on_import_progress", Qt::DirectConnection, Q_ARG(int, 1), Q_ARG(qint64, done),
                                  Q_ARG(qint64, total));
        return part<QLabel>(*w, "subtitle_label")->text();
    };
    // When the total differs from the rows done it is called an estimate ("etwa"): 20 000 of 39
    // 990; with 40 000 of 40 000 the word is left out. Thousands are grouped with dots.
    QCOMPARE(shown(20000, 39990), QStringLiteral("Bitte warten Sie.  –  20.000 von etwa 39.990 Zeilen geschrieben …"));
    QCOMPARE(shown(40000, 40000), QStringLiteral("Bitte warten Sie.  –  40.000 von 40.000 Zeilen geschrieben …"));
    // Queued before the worker is released, since it then ends and raises the protocol.
    expect_protocol();
    go.release();
    QTRY_VERIFY_WITH_TIMEOUT(!w->import_running(), 30000);
}

void TestImportWizard::step_checks_refuse_before_the_worker_data()
{
    // setup is SQL run before the wizard opens; title and text_start are the expected warning's
    // title and the start of its text.
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("mode");    // "new" or "append"
    QTest::addColumn<QString>("target");  // name typed for a new table
    QTest::addColumn<bool>("untick_all");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text_start");
    QTest::newRow("no name") << QStringList() << "new" << "   " << false << "Kein Name"
                             << "Bitte geben Sie einen Tabellennamen ein.";
    // The view is called Kunden and the typed name kunden, so names are compared without regard to
    // case.
    QTest::newRow("view in other case") << QStringList{"CREATE TABLE t (a)", "CREATE VIEW Kunden AS SELECT a FROM t"}
                                        << "new" << "kunden" << false << "Name bereits vergeben"
                                        << "Der Name „kunden“ ist bereits vergeben: Es existiert bereits eine Ansicht";
    // The typed name has blanks around it; the message quotes it trimmed.
    QTest::newRow("table") << QStringList{"CREATE TABLE Kunden (a)"} << "new" << " KUNDEN " << false
                           << "Name bereits vergeben" << "Der Name „KUNDEN“ ist bereits vergeben";
    QTest::newRow("index in other case") << QStringList{"CREATE TABLE t (a)", "CREATE INDEX Kunden_idx ON t (a)"} << "new"
                                         << "kunden_IDX" << false << "Name bereits vergeben"
                                         << "Der Name „kunden_IDX“ ist bereits vergeben: Es existiert bereits ein Index "
                                            "mit diesem Namen.\nBitte einen anderen Namen wählen.";
    // The saved query Abfrage1 is stored by the test slot for every row, not by setup.
    QTest::newRow("saved query") << QStringList() << "new" << "Abfrage1" << false << "Name bereits vergeben"
                                 << "Der Name „Abfrage1“ ist bereits vergeben: Es existiert bereits eine gespeicherte";
    // Both internal names are refused with the same message about reserved name starts.
    QTest::newRow("internal table") << QStringList() << "new" << "__vantora_queries" << false
                                    << "Name bereits vergeben" << "Namen, die mit";
    QTest::newRow("internal prefix") << QStringList() << "new" << "SQLITE_neu" << false << "Name bereits vergeben"
                                     << "Namen, die mit";
    QTest::newRow("no columns") << QStringList() << "new" << "Neu" << true << "Keine Spalten"
                                << "Bitte wählen Sie mindestens eine Spalte für den Import aus.";
    QTest::newRow("no table to append to") << QStringList() << "append" << "" << false << "Keine Tabelle"
                                           << "Bitte wählen Sie eine Zieltabelle.";
    // BEGIN and the INSERT after it are run on the wizard's own connection, leaving a transaction
    // open when the import is asked for.
    QTest::newRow("open transaction") << QStringList{"CREATE TABLE t (a)", "BEGIN", "INSERT INTO t VALUES (1)"} << "new"
                                      << "Neu" << false << "Transaktion offen"
                                      << "Es ist noch eine Transaktion offen (zum Beispiel nach BEGIN im SQL-Editor).";
}

void TestImportWizard::step_checks_refuse_before_the_worker()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, mode);
    QFETCH(QString, target);
    QFETCH(bool, untick_all);
    QFETCH(QString, title);
    QFETCH(QString, text_start);
    // The statements from a "BEGIN" on stay pending on the wizard's connection.
    const qsizetype begin = setup.indexOf(QStringLiteral("BEGIN"));
    // Statements before "BEGIN" go through run_sql; with no BEGIN, indexOf gives -1 and the whole
    // list is run this way.
    test_db::run_sql(*_db, setup.mid(0, begin < 0 ? setup.size() : begin));
    _db->metadata().save_query(QStringLiteral("Abfrage1"), QStringLiteral("SELECT 1"));
    if (begin >= 0)
        for (const QString& statement : setup.mid(begin)) _db->execute(statement);
    // The table list is kept to show afterwards that the refused import created nothing.
    const QStringList before = _db->get_tables();
    const QString path = file(QStringLiteral("daten.csv"), "a;b\n1;2\n");
    auto w = make_wizard();
    Hook(*w).set_file(path);
    forward_to(*w, 3);
    // Unticking every column in step 3 makes step 4 refuse for lack of columns.
    if (untick_all)
        for (int r = 0; r < part<QTableWidget>(*w, "type_table")->rowCount(); ++r) type_tick(*w, r)->setChecked(false);
    forward_to(*w, 4);
    if (mode == QLatin1String("append")) part<QRadioButton>(*w, "mode_append")->setChecked(true);
    else part<QLineEdit>(*w, "name_edit")->setText(target);
    // One OK for the single warning the refusal raises.
    dialog_seam::push_reply(int(QMessageBox::Ok));
    WorkerWatch started(*w);
    press(*w, "next_button");
    // Exactly one dialog was raised, a warning with the expected title and text.
    QCOMPARE(request_titles(), QStringList{title});
    QCOMPARE(dialog_seam::requests().constLast().icon, QMessageBox::Warning);
    QVERIFY2(dialog_seam::requests().constLast().text.startsWith(text_start),
             qPrintable(dialog_seam::requests().constLast().text));
    // The check refused before any worker was made, and the wizard stays on step 4 with "next"
    // usable again.
    QCOMPARE(started.count(), 0);
    QCOMPARE(w->current_step(), 4);
    QVERIFY(part<QPushButton>(*w, "next_button")->isEnabled());
    QCOMPARE(_db->get_tables(), before);
    // Rolls back the transaction the row left open, so the database can be cleared in cleanup.
    if (_db->in_transaction()) _db->rollback();
}

void TestImportWizard::file_checks_on_step_one()
{
    auto w = make_wizard();
    // "next" without a file raises one warning and stays on step 1.
    dialog_seam::push_reply(int(QMessageBox::Ok));
    press(*w, "next_button");
    QCOMPARE(request_titles(), QStringList{"Keine Datei"});
    QCOMPARE(dialog_seam::requests().constLast().text, QStringLiteral("Bitte wählen Sie eine Datei aus."));

    // A file that is not there: the read error, then step 1 refuses to go on.
    dialog_seam::clear();
    // An empty path from the file dialog leaves the file field empty; the request also records the
    // dialog's title and filter.
    dialog_seam::push_reply(QString());  // cancelled file dialog: nothing changes
    press(*w, "browse_button");
    QCOMPARE(part<QLineEdit>(*w, "file_edit")->text(), QString());
    QCOMPARE(dialog_seam::requests().constLast().title, QStringLiteral("Datei öffnen"));
    QCOMPARE(dialog_seam::requests().constLast().filter,
             QStringLiteral("Tabellendaten (*.csv *.tsv *.txt *.xlsx *.xls);;CSV-Dateien (*.csv *.tsv *.txt);;"
                            "Excel-Dateien (*.xlsx *.xls);;Alle Dateien (*)"));
    dialog_seam::clear();
    // A path to a file that does not exist: the file dialog returns it, then the read fails and a
    // read error is shown.
    dialog_seam::push_reply(_db.path(QStringLiteral("weg.csv")));
    dialog_seam::push_reply(int(QMessageBox::Ok));
    press(*w, "browse_button");
    QCOMPARE(request_titles(), (QStringList{"Datei öffnen", "Lesefehler"}));
    QVERIFY(dialog_seam::requests().constLast().text.startsWith(QStringLiteral("Datei konnte nicht gelesen werden: ")));
    dialog_seam::clear();
    dialog_seam::push_reply(int(QMessageBox::Ok));
    // With no preview read, step 1 refuses to go on.
    press(*w, "next_button");
    QCOMPARE(request_titles(), QStringList{"Vorschau fehlt"});
    QCOMPARE(w->current_step(), 1);

    // A file that vanishes after step 1: step 2 reads again, shows the error and stays.
    const QString path = file(QStringLiteral("kurz.csv"), "a;b\n1;2\n");
    Hook(*w).set_file(path);
    forward_to(*w, 2);
    // The file is removed once step 2 is reached, so the read on pressing "next" fails.
    QVERIFY(QFile::remove(path));
    dialog_seam::clear();
    dialog_seam::push_reply(int(QMessageBox::Ok));
    // Step 2 reads the file again on leaving, shows the read error, stays, and drops the preview.
    press(*w, "next_button");
    QCOMPARE(request_titles(), QStringList{"Lesefehler"});
    QCOMPARE(w->current_step(), 2);
    QVERIFY(!w->preview());
}

// ---- types and warnings ----

void TestImportWizard::generated_empty_column_starts_unticked()
{
    QByteArray text;
    for (int i = 1; i <= 25; ++i) text += QStringLiteral("%1;x%1;y;z;%2\n").arg(i).arg(i > 20 ? "spät" : "").toUtf8();
    const QString path = file(QStringLiteral("ohne_kopf.csv"), text);
    auto w = make_wizard();
    Hook(*w).set_file(path);
    forward_to(*w, 2);
    // With the header unticked the columns get generated names Spalte_1 to Spalte_5.
    part<QCheckBox>(*w, "header_check")->setChecked(false);
    QCOMPARE(headers(part<QTableWidget>(*w, "preview_table")), (QStringList{"Spalte_1", "Spalte_2", "Spalte_3", "Spalte_4", "Spalte_5"}));
    forward_to(*w, 3);
    // The fifth, empty-looking column starts unticked, so only four columns are selected.
    QCOMPARE(Hook(*w).selected_columns(), (QStringList{"Spalte_1", "Spalte_2", "Spalte_3", "Spalte_4"}));
    QTableWidgetItem* name = part<QTableWidget>(*w, "type_table")->item(4, 1);
    // Its name is greyed and its tooltip says why; column 1 of the type table holds the names.
    QCOMPARE(name->foreground().color(), QColor(QStringLiteral("#9E9E9E")));
    QCOMPARE(name->toolTip(), QStringLiteral("Diese Spalte ist in der Vorschau leer und wird zunächst ignoriert."));
    // A column's type box is usable only while the column is ticked.
    QVERIFY(!type_combo(*w, 4)->isEnabled());
    QVERIFY(type_combo(*w, 0)->isEnabled());
    type_tick(*w, 4)->setChecked(true);
    QVERIFY(type_combo(*w, 4)->isEnabled());
    type_tick(*w, 4)->setChecked(false);

    // The rows of the deselected column that hold data are noted in the error table.
    forward_to(*w, 4);
    part<QLineEdit>(*w, "name_edit")->setText(QStringLiteral("Liste"));
    expect_protocol();
    import_and_wait(*w);
    QCOMPARE(_protocol.title, QStringLiteral("Import mit Warnungen"));
    // All 25 rows are imported; the 5 rows with data in the ignored column count as rows with
    // errors.
    QCOMPARE(_protocol.summary, QStringLiteral("25 Zeile(n) importiert, 5 Zeile(n) mit Fehlern."));
    QVERIFY(_protocol.text.contains(QStringLiteral(
        "\nFehlertabelle '__importfehler_Liste' enthält abgelehnte oder auffällige Zeilen mit Fehlerbeschreibung.\n")));
    // The error table is named "__importfehler_" plus the target table and notes the source line
    // of each such row.
    QCOMPARE(rows_of(*_db, QStringLiteral("SELECT Zeile FROM __importfehler_Liste")),
             (QStringList{"21", "22", "23", "24", "25"}));
}

void TestImportWizard::warnings_are_shown_and_asked_about()
{
    QStringList names, values;
    // Twelve text columns c1…c12, each with one value x1…x12.
    for (int i = 1; i <= 12; ++i) {
        names.append(QStringLiteral("c%1").arg(i));
        values.append(QStringLiteral("x%1").arg(i));
    }
    const QString path = file(QStringLiteral("texte.csv"), (names.join(u';') + u'\n' + values.join(u';') + u'\n').toUtf8());
    auto w = make_wizard();
    Hook(*w).set_file(path);
    forward_to(*w, 3);
    QVERIFY(part<QLabel>(*w, "warning_label")->isHidden());
    // Making every column INTEGER gives one warning per column, twelve in all.
    for (int r = 0; r < 12; ++r) type_combo(*w, r)->setCurrentText(QStringLiteral("INTEGER"));
    QVERIFY(!part<QLabel>(*w, "warning_label")->isHidden());
    const QStringList lines = part<QLabel>(*w, "warning_label")->text().split(QStringLiteral("<br>"));
    // Eight lines: the heading, the first five warnings, "... 7 weitere" for the remaining 12 − 5,
    // and the advice.
    QCOMPARE(lines.size(), 8);
    QCOMPARE(lines[0], QStringLiteral("<b>Achtung: Diese Typwahl würde Werte verwerfen.</b>"));
    QCOMPARE(lines[1], QStringLiteral("- Spalte 'c1' als INTEGER: 1 Wert(e) können nicht als ganze Zahl gelesen werden. "
                                      "Beispiele: x1."));
    QCOMPARE(lines[6], QStringLiteral("... 7 weitere Warnung(en)."));
    QCOMPARE(lines[7], QStringLiteral("Korrigieren Sie den Typ, das Dezimaltrennzeichen oder das Datumsformat."));

    // A column no longer ticked warns no more.
    type_tick(*w, 0)->setChecked(false);
    // With c1 unticked eleven warnings remain; five are shown and 11 − 5 = 6 are counted as
    // further.
    QVERIFY(part<QLabel>(*w, "warning_label")->text().contains(QStringLiteral("... 6 weitere Warnung(en).")));
    type_tick(*w, 0)->setChecked(true);

    QString question;
    // Answering "Nein" to the question keeps the wizard on step 3; the question's default button
    // is also "Nein".
    dialog_seam::push_handler([&question](const dialog_seam::Request& r) {
        question = r.text;
        return QVariant(ui_test::NEIN);
    });
    press(*w, "next_button");
    QCOMPARE(w->current_step(), 3);
    QCOMPARE(dialog_seam::requests().constLast().title, QStringLiteral("Typzuordnung prüfen"));
    QCOMPARE(dialog_seam::requests().constLast().default_index, ui_test::NEIN);
    const QStringList asked = question.split(u'\n');
    // Thirteen lines: intro, blank, eight warnings, "... 4 weitere" for 12 − 8, blank, the
    // question.
    QCOMPARE(asked.size(), 13);
    QCOMPARE(asked[0], QStringLiteral("Bei der aktuellen Typzuordnung würden Werte verloren gehen:"));
    QCOMPARE(asked[1], QString());
    QVERIFY(asked[2].startsWith(QStringLiteral("- Spalte 'c1' als INTEGER")));
    QCOMPARE(asked[10], QStringLiteral("- ... 4 weitere Warnung(en)"));
    QCOMPARE(asked[12], QStringLiteral("Trotzdem fortfahren?"));
    // Answering "Ja" lets the wizard go on to step 4.
    dialog_seam::push_reply(ui_test::JA);
    press(*w, "next_button");
    QCOMPARE(w->current_step(), 4);
    // Back to step 3: the guesses come back.
    press(*w, "back_button");
    // Going back to step 3 builds the type table again from the guesses, so c1 is TEXT again and
    // no warning remains.
    QCOMPARE(type_combo(*w, 0)->currentText(), QStringLiteral("TEXT"));
    QVERIFY(part<QLabel>(*w, "warning_label")->isHidden());
}

// Values the user was warned about and went on with are named in the protocol.
void TestImportWizard::confirmed_losses_are_named_in_the_protocol()
{
    // Alter holds 30, abc, an empty value and x; as INTEGER, abc and x cannot be read.
    const QString path = file(QStringLiteral("leute.csv"), "Name;Alter\nAnna;30\nBen;abc\nCara;\nDora;x\n");
    auto w = make_wizard();
    Hook(*w).set_file(path);
    forward_to(*w, 3);
    type_combo(*w, 1)->setCurrentText(QStringLiteral("INTEGER"));
    QVERIFY(!part<QLabel>(*w, "warning_label")->isHidden());
    // Queued before forward_to because leaving step 3 asks the question.
    dialog_seam::push_reply(ui_test::JA);  // "Trotzdem fortfahren?"
    forward_to(*w, 4);
    expect_protocol();
    import_and_wait(*w);
    QCOMPARE(_protocol.title, QStringLiteral("Import erfolgreich"));
    const QStringList lines = _protocol.text.split(u'\n');
    const qsizetype at = lines.indexOf(QStringLiteral("Keine Fehlertabelle angelegt."));
    QVERIFY(at > 0);
    QCOMPARE(lines.mid(at + 1, 6),
             (QStringList{"", "Als NULL gespeichert:     2 Wert(e)",
                          "Diese Werte passen nicht zum gewählten Typ und wurden leer (NULL) importiert:",
                          "- Spalte 'Alter' (INTEGER), Zeile 3: 'abc'", "- Spalte 'Alter' (INTEGER), Zeile 5: 'x'", ""}));
    QCOMPARE(rows_of(*_db, QStringLiteral("SELECT Name, \"Alter\" FROM leute")),
             (QStringList{"Anna|30", "Ben|NULL", "Cara|NULL", "Dora|NULL"}));
}

void TestImportWizard::custom_date_format_is_selected_by_typing()
{
    // Dates written with slashes do not match the default "%Y-%m-%d", so choosing DATE warns.
    const QString path = file(QStringLiteral("termine.csv"), "Tag\n2024/06/07\n2024/06/08\n");
    auto w = make_wizard();
    Hook(*w).set_file(path);
    forward_to(*w, 3);
    type_combo(*w, 0)->setCurrentText(QStringLiteral("DATE"));
    QVERIFY(part<QLabel>(*w, "warning_label")->text().contains(QStringLiteral("passen nicht zum Datumsformat '%Y-%m-%d'")));
    // Typing into the custom field switches the combo to its "Benutzerdefiniert" entry and applies
    // the typed format, which matches and clears the warning.
    QTest::keyClicks(part<QLineEdit>(*w, "date_custom_edit"), QStringLiteral("%Y/%m/%d"));
    QCOMPARE(part<QComboBox>(*w, "date_combo")->currentText(), QStringLiteral("Benutzerdefiniert …"));
    QCOMPARE(Hook(*w).date_format(), QStringLiteral("%Y/%m/%d"));
    QVERIFY(part<QLabel>(*w, "warning_label")->isHidden());
    // Entry 1 of the combo gives "%d.%m.%Y", which does not match and warns again.
    part<QComboBox>(*w, "date_combo")->setCurrentIndex(1);
    QCOMPARE(Hook(*w).date_format(), QStringLiteral("%d.%m.%Y"));
    QVERIFY(!part<QLabel>(*w, "warning_label")->isHidden());
    // Back on the custom entry, an empty custom field falls back to "%Y-%m-%d".
    part<QComboBox>(*w, "date_combo")->setCurrentIndex(part<QComboBox>(*w, "date_combo")->count() - 1);
    part<QLineEdit>(*w, "date_custom_edit")->clear();
    QCOMPARE(Hook(*w).date_format(), QStringLiteral("%Y-%m-%d"));
}

void TestImportWizard::refused_import_stays_on_step_four()
{
    // "1,5" cannot be read as an integer, so forcing INTEGER passes the question with "Ja" but
    // fails in the worker.
    const QString path = file(QStringLiteral("zahlen.csv"), "Menge\n1\n1,5\n");
    auto w = make_wizard();
    Hook(*w).set_file(path);
    forward_to(*w, 3);
    type_combo(*w, 0)->setCurrentText(QStringLiteral("INTEGER"));
    dialog_seam::push_reply(ui_test::JA);
    forward_to(*w, 4);
    // Clears the type question's request so the titles below hold only the import's own dialogs.
    dialog_seam::clear();
    dialog_seam::push_reply(int(QMessageBox::Ok));
    import_and_wait(*w);
    QCOMPARE(request_titles(), QStringList{"Import fehlgeschlagen"});
    QCOMPARE(dialog_seam::requests().constLast().icon, QMessageBox::Critical);
    QVERIFY(dialog_seam::requests().constLast().text.startsWith(
        QStringLiteral("Spalte 'Menge' kann nicht als INTEGER importiert werden.\n\nWas bedeutet das?")));
    QVERIFY(dialog_seam::requests().constLast().text.contains(QStringLiteral("- Zeile 3: '1,5'")));
    QCOMPARE(w->current_step(), 4);
    QCOMPARE(part<QLabel>(*w, "title_label")->text(), QStringLiteral("Abschließen und importieren"));
    QCOMPARE(part<QLabel>(*w, "subtitle_label")->text(), QStringLiteral("Schritt 4 von 4  –  Fehler aufgetreten, bitte prüfen."));
    QVERIFY(part<QPushButton>(*w, "next_button")->isEnabled() && part<QPushButton>(*w, "back_button")->isEnabled() && part<QPushButton>(*w, "cancel_button")->isEnabled());
    QVERIFY(part<QProgressBar>(*w, "busy_bar")->isHidden());
    QVERIFY(!_db->table_exists(QStringLiteral("zahlen")));

    // Corrected, the same wizard imports.
    press(*w, "back_button");
    // After going back and choosing REAL, the same wizard imports without being reopened.
    type_combo(*w, 0)->setCurrentText(QStringLiteral("REAL"));
    forward_to(*w, 4);
    expect_protocol();
    import_and_wait(*w);
    QCOMPARE(rows_of(*_db, QStringLiteral("SELECT Menge FROM zahlen")), (QStringList{"1.0", "1.5"}));
}

void TestImportWizard::all_rows_refused_still_completes()
{
    // Kunden already holds Anna and Ben under a UNIQUE name, so appending the same two names is
    // refused for every row.
    test_db::run_sql(*_db, {"CREATE TABLE Kunden (id INTEGER PRIMARY KEY, Name TEXT UNIQUE)",
                            "INSERT INTO Kunden (Name) VALUES ('Anna'), ('Ben')"});
    const QString path = file(QStringLiteral("kunden.csv"), "Name\nAnna\nBen\n");
    auto w = make_wizard();
    QSignalSpy completed(w.get(), &ImportWizard::import_completed);
    Hook(*w).set_file(path);
    forward_to(*w, 4);
    part<QRadioButton>(*w, "mode_append")->setChecked(true);
    // Append mode forces the existing key, disables the automatic key and the name field and
    // enables the target table choice.
    QVERIFY(part<QRadioButton>(*w, "pk_existing")->isChecked());
    QVERIFY(!part<QRadioButton>(*w, "pk_auto")->isEnabled() && !part<QLineEdit>(*w, "name_edit")->isEnabled() && part<QComboBox>(*w, "append_combo")->isEnabled());
    part<QComboBox>(*w, "append_combo")->setCurrentText(QStringLiteral("Kunden"));
    QVERIFY(part<QLabel>(*w, "summary_label")->text().contains(QStringLiteral("Modus: Anfügen an <i>Kunden</i>")));
    expect_protocol();
    import_and_wait(*w);
    QCOMPARE(_protocol.title, QStringLiteral("Import mit Warnungen"));
    QVERIFY2(_protocol.summary.startsWith(QStringLiteral("0 Zeile(n) importiert")), qPrintable(_protocol.summary));
    QVERIFY(_protocol.text.contains(QStringLiteral("Modus:               An bestehende Tabelle anhängen\n")));
    QCOMPARE(completed.count(), 1);
    // Nothing was imported, the existing rows are unchanged, both refused rows are in
    // __importfehler_Kunden, and import_completed is still emitted once.
    QCOMPARE(rows_of(*_db, QStringLiteral("SELECT Name FROM Kunden")), (QStringList{"Anna", "Ben"}));
    QCOMPARE(_db->fetch_all(QStringLiteral("SELECT * FROM __importfehler_Kunden")).size(), size_t(2));
}

void TestImportWizard::append_to_existing_table_with_own_key()
{
    // Artikel's key is Nr; with Nr chosen as key the appended rows keep their own numbers 2 and 3
    // next to the existing 1.
    test_db::run_sql(*_db, {"CREATE TABLE Artikel (Nr INTEGER PRIMARY KEY, Titel TEXT)",
                            "INSERT INTO Artikel VALUES (1, 'alt')"});
    const QString path = file(QStringLiteral("artikel.csv"), "Nr;Titel\n2;neu\n3;neuer\n");
    auto w = make_wizard();
    Hook(*w).set_file(path);
    forward_to(*w, 4);
    part<QRadioButton>(*w, "mode_append")->setChecked(true);
    part<QComboBox>(*w, "append_combo")->setCurrentText(QStringLiteral("Artikel"));
    part<QComboBox>(*w, "pk_combo")->setCurrentText(QStringLiteral("Nr"));
    expect_protocol();
    import_and_wait(*w);
    QVERIFY(_protocol.text.contains(QStringLiteral("\nPrimärschlüssel:      Nr\n")));
    QCOMPARE(rows_of(*_db, QStringLiteral("SELECT Nr, Titel FROM Artikel")), (QStringList{"1|alt", "2|neu", "3|neuer"}));
}

// ---- workbooks ----

void TestImportWizard::workbook_with_several_sheets_asks_for_one()
{
    const QString path = _db.path(QStringLiteral("mappe.xlsx"));
    // A workbook of three sheets; the choice dialog preselects "Zwei & Drei".
    QVERIFY(write_workbook(path,
                           {{"Eins", {{"a"}, {1.0}}},
                            {"Zwei & Drei", {{"b", "c"}, {2.0, "x"}, {3.0, "y"}}},
                            {"Vier", {{"d"}, {4.0}}}},
                           1));
    auto w = make_wizard();
    QStringList offered;
    QString ticked;
    int width = 0;
    // Records what the dialog offers and its minimum width, then rejects it; the preview still
    // shows the preselected sheet with headers b and c.
    dialog_seam::push_handler([&](const dialog_seam::Request& r) {
        width = r.dialog->minimumWidth();
        offered = offered_sheets(r.dialog);
        ticked = chosen_sheet(r.dialog);
        return QVariant(int(QDialog::Rejected));  // "Abbrechen"
    });
    Hook(*w).set_file(path);
    QCOMPARE(request_titles(), QStringList{"Arbeitsblatt auswählen"});
    QCOMPARE(offered, (QStringList{"Eins", "Zwei & Drei", "Vier"}));
    QCOMPARE(ticked, QStringLiteral("Zwei & Drei"));
    QCOMPARE(width, 480);
    QCOMPARE(headers(part<QTableWidget>(*w, "preview_table")), (QStringList{"b", "c"}));
    forward_to(*w, 2);
    QCOMPARE(part<QLabel>(*w, "title_label")->text(), QStringLiteral("Excel-Optionen prüfen"));
    QVERIFY(!part<QWidget>(*w, "sheet_row")->isHidden());
    QCOMPARE(part<QLabel>(*w, "sheet_label")->text(), QStringLiteral("Zwei & Drei"));

    // "Blatt wechseln …": the chosen sheet is read at once.
    dialog_seam::push_handler([](const dialog_seam::Request& r) {
        choose_sheet(r.dialog, QStringLiteral("Vier"));
        return QVariant(int(QDialog::Accepted));
    });
    // The handler queued just above picks "Vier" and accepts, and the wizard reads that sheet into
    // the preview at once.
    part<QPushButton>(*w, "sheet_button")->click();
    QCOMPARE(part<QLabel>(*w, "sheet_label")->text(), QStringLiteral("Vier"));
    QCOMPARE(headers(part<QTableWidget>(*w, "preview_table")), QStringList{"d"});
    QVERIFY(part<QLabel>(*w, "one_column_hint")->isHidden());
    forward_to(*w, 4);
    QCOMPARE(part<QLineEdit>(*w, "name_edit")->text(), QStringLiteral("mappe"));
    expect_protocol();
    import_and_wait(*w);
    QCOMPARE(rows_of(*_db, QStringLiteral("SELECT d FROM mappe")), QStringList{"4"});
    QCOMPARE(_protocol.summary, QStringLiteral("1 Datensatz erfolgreich in 'mappe' importiert."));
}

// The sheet choice as the keyboard works it: the list has the focus, arrows, End and a
// name's first letters move in it, Enter applies, Escape changes nothing.
void TestImportWizard::sheets_are_chosen_by_keyboard()
{
    const QString path = _db.path(QStringLiteral("mappe.xlsx"));
    QVERIFY(write_workbook(path, {{"Eins", {{"a"}, {1.0}}}, {"Zwei", {{"b"}, {2.0}}}, {"Vier", {{"d"}, {4.0}}}}));
    auto w = make_wizard();
    bool focused = true;
    // Queues a handler that shows the sheet dialog so keys and focus behave as on screen, checks
    // the list has the focus, types, then takes the dialog's result as the key strokes left it.
    const auto keys = [&focused](std::function<void(QListView*)> type) {
        dialog_seam::push_handler([type, &focused](const dialog_seam::Request& r) {
            r.dialog->show();
            QListView* list = sheet_list(r.dialog);
            // focused stays true only if the list had the focus every time the dialog opened.
            focused = focused && r.dialog->focusWidget() == list;
            type(list);
            // Return or Enter accepts the dialog and Escape rejects it, so result() tells the
            // wizard what the keys did.
            const int result = r.dialog->result();
            r.dialog->hide();
            return QVariant(result);
        });
    };
    // End moves to "Vier", Up back to "Zwei", Return accepts "Zwei".
    keys([](QListView* list) {
        QTest::keyClick(list, Qt::Key_End);
        QTest::keyClick(list, Qt::Key_Up);
        QTest::keyClick(list, Qt::Key_Return);
    });
    Hook(*w).set_file(path);
    QCOMPARE(part<QLabel>(*w, "sheet_label")->text(), QStringLiteral("Zwei"));
    QCOMPARE(headers(part<QTableWidget>(*w, "preview_table")), QStringList{"b"});
    // Typing "Vi" moves to "Vier" by the list's keyboard search; keypad Enter accepts.
    keys([](QListView* list) {
        QTest::keyClicks(list, QStringLiteral("Vi"));
        QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier);
    });
    press(*w, "sheet_button");
    QCOMPARE(part<QLabel>(*w, "sheet_label")->text(), QStringLiteral("Vier"));
    QCOMPARE(headers(part<QTableWidget>(*w, "preview_table")), QStringList{"d"});
    // Home moves to "Eins" but Escape rejects, so "Vier" stays chosen.
    keys([](QListView* list) {
        QTest::keyClick(list, Qt::Key_Home);
        QTest::keyClick(list, Qt::Key_Escape);
    });
    press(*w, "sheet_button");
    QCOMPARE(part<QLabel>(*w, "sheet_label")->text(), QStringLiteral("Vier"));
    QVERIFY(focused);
}

// A workbook of more sheets than the choice offers: the first ones in one list and a note on
// the rest; a sheet beyond them stays chosen until another is picked.
void TestImportWizard::many_sheets_are_offered_up_to_a_bound()
{
    // Five more sheets than the dialog offers; the expected note puts the bound at 10 000, so
    // there are 10 005 sheets.
    const int count = int(import_detail::MAX_OFFERED_SHEETS) + 5;
    const QString path = _db.path(QStringLiteral("viele.xlsx"));
    // The fixture's last argument makes the workbook open on the last sheet, "Blatt 10005", beyond
    // the offered ones, as the sheet label later shows.
    QVERIFY(import_fixtures::write_many_sheets(path, count, count - 1));
    auto w = make_wizard();
    QStringList offered;
    QString chosen, note;
    // The dialog is rejected, so the sheet chosen when the file was read stays.
    dialog_seam::push_handler([&](const dialog_seam::Request& r) {
        offered = offered_sheets(r.dialog);
        chosen = chosen_sheet(r.dialog);
        if (auto* label = r.dialog->findChild<QLabel*>(QStringLiteral("import_sheet_note"))) note = label->text();
        return QVariant(int(QDialog::Rejected));
    });
    Hook(*w).set_file(path);
    QCOMPARE(offered.size(), import_detail::MAX_OFFERED_SHEETS);
    QCOMPARE(offered.front(), QStringLiteral("Blatt 1"));
    // Only the first 10 000 sheets are listed, and the list's current entry is the first one,
    // since the sheet actually chosen is not in the list.
    QCOMPARE(offered.back(), QStringLiteral("Blatt 10000"));
    QCOMPARE(chosen, QStringLiteral("Blatt 1"));
    QCOMPARE(note, QStringLiteral("Die Arbeitsmappe enthält 10.005 Arbeitsblätter; zur Auswahl stehen die ersten 10.000."));
    // "Blatt 10005" stays chosen and previewed after the rejected dialog.
    QCOMPARE(part<QLabel>(*w, "sheet_label")->text(), QStringLiteral("Blatt 10005"));
    QVERIFY(w->preview());

    // Picking an offered sheet replaces the chosen one and reads a new preview.
    dialog_seam::push_handler([](const dialog_seam::Request& r) {
        choose_sheet(r.dialog, QStringLiteral("Blatt 10000"));
        return QVariant(int(QDialog::Accepted));
    });
    press(*w, "sheet_button");
    QCOMPARE(part<QLabel>(*w, "sheet_label")->text(), QStringLiteral("Blatt 10000"));
    QVERIFY(w->preview());
}

// Every guessed type shows its glyph before its name in step 3, dates too.
void TestImportWizard::guessed_types_show_their_glyphs()
{
    const QString path = _db.path(QStringLiteral("typen.xlsx"));
    // Built with libxlsxwriter directly so the date cell can carry a date number format, which the
    // workbook fixture helper does not take.
    lxw_workbook* book = workbook_new(path.toUtf8().constData());
    QVERIFY(book);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Daten");
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "dd.mm.yyyy");
    const char* names[] = {"text", "ganz", "dez", "tag"};
    for (lxw_col_t c = 0; c < 4; ++c) worksheet_write_string(sheet, 0, c, names[c], nullptr);
    worksheet_write_string(sheet, 1, 0, "a", nullptr);
    worksheet_write_number(sheet, 1, 1, 7, nullptr);
    worksheet_write_number(sheet, 1, 2, 1.5, nullptr);
    // Written with worksheet_write_datetime and the date format, so the cell holds a date as the
    // wizard should recognise it.
    lxw_datetime day{2024, 6, 7, 0, 0, 0};
    worksheet_write_datetime(sheet, 1, 3, &day, date);
    QCOMPARE(workbook_close(book), LXW_NO_ERROR);
    auto w = make_wizard();
    Hook(*w).set_file(path);
    forward_to(*w, 3);
    QStringList guesses;
    const QTableWidget* table = part<QTableWidget>(*w, "type_table");
    for (int row = 0; row < table->rowCount(); ++row) guesses.append(table->item(row, 2)->text());
    // Column 2 of the type table shows each guess as glyph, two blanks, then the type name, for
    // all four types.
    QCOMPARE(guesses, (QStringList{"Aa  TEXT", "123  INTEGER", "1.5  REAL", "📅  DATE"}));
}

void TestImportWizard::workbook_with_one_sheet_hides_text_options()
{
    // The file name starts with a digit and holds '.' and ' '; the suggested table name
    // "t_1__Quartal" shows both replaced by '_' and "t_" put in front.
    const QString path = _db.path(QStringLiteral("1. Quartal.xlsx"));
    QVERIFY(write_workbook(path, {{"Daten", {{"Name", "Wert"}, {"a", 1.5}}}}));
    auto w = make_wizard();
    Hook(*w).set_file(path);
    // A single sheet raises no choice dialog.
    QVERIFY(dialog_seam::requests().isEmpty());
    forward_to(*w, 2);
    QVERIFY(!part<QLabel>(*w, "excel_note")->isHidden());
    QVERIFY(part<QWidget>(*w, "sheet_row")->isHidden());
    // For a workbook, step 2 hides the separator and encoding groups and the sheet row, shows the
    // workbook note and words the header check for a sheet.
    QVERIFY(part<QGroupBox>(*w, "separator_group")->isHidden() && part<QGroupBox>(*w, "encoding_group")->isHidden());
    QCOMPARE(part<QCheckBox>(*w, "header_check")->text(), QStringLiteral("Erste Zeile des Arbeitsblatts enthält Feldnamen (Spaltenüberschriften)"));
    forward_to(*w, 4);
    QCOMPARE(part<QLineEdit>(*w, "name_edit")->text(), QStringLiteral("t_1__Quartal"));

    // Not a workbook after all: a read error, never a crash.
    const QString fake = file(QStringLiteral("kaputt.xlsx"), "kein zip");
    // A file named .xlsx that is not a zip archive gives a read error and no preview.
    auto other = make_wizard();
    dialog_seam::push_reply(int(QMessageBox::Ok));
    Hook(*other).set_file(fake);
    QCOMPARE(request_titles(), QStringList{"Lesefehler"});
    QVERIFY(!other->preview());
}

void TestImportWizard::zip_bomb_is_refused_off_the_gui_thread()
{
    const QString path = _db.path(QStringLiteral("bombe.xlsx"));
    // The sheet part is declared to unpack to 64 MiB: qint64(64) << 20 is 67 108 864 bytes,
    // reported as "67 MB".
    QVERIFY(import_fixtures::write_zip_bomb(path, {{"Daten", {{"Name", "Wert"}, {"a", 1.5}}}}, "xl/worksheets/sheet1.xml",
                                            qint64(64) << 20, false));
    std::vector<QThread*> readers;
    // Records the thread of each file read; two reads, sheet names and preview, are expected, and
    // neither may run on the GUI thread.
    import_detail::file_read_hook = [&readers] { readers.push_back(QThread::currentThread()); };
    auto w = make_wizard();
    dialog_seam::push_reply(int(QMessageBox::Ok));
    Hook(*w).set_file(path);
    QCOMPARE(request_titles(), QStringList{"Lesefehler"});
    const QString text = dialog_seam::requests().front().text;
    QVERIFY2(text.startsWith(QStringLiteral("Datei konnte nicht gelesen werden: Die Excel-Datei ist zu groß zum Entpacken: "
                                            "Der Teil „xl/worksheets/sheet1.xml“ wäre entpackt 67 MB groß")),
             qPrintable(text));
    QVERIFY(!w->preview());
    // The sheet names and the preview.
    QCOMPARE(readers.size(), size_t(2));
    // Both reads happened on other threads, so the oversized part was refused without blocking the
    // GUI thread.
    for (QThread* reader : readers) QVERIFY(reader != QCoreApplication::instance()->thread());
}

void TestImportWizard::uncomputed_formulas_are_pointed_out_once()
{
    // A sheet with a formula cell without a stored result (as written by hand, not by Excel).
    const QString path = _db.path(QStringLiteral("formeln.xlsx"));
    // A minimal workbook written by hand: relationships, workbook, workbook relationships and one
    // sheet where B2 holds the formula A2*2 with no stored value.
    const std::vector<std::pair<const char*, QByteArray>> parts = {
        {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
                        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                            "<sheet name=\"Blatt\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                                       "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Wert</t></is></c>"
                                     "<c r=\"B1\" t=\"inlineStr\"><is><t>Doppelt</t></is></c></row>"
                                     "<row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"B2\"><f>A2*2</f></c></row></sheetData></worksheet>"},
    };
    // Written with minizip: each part deflated at level 6, each step required to report ZIP_OK.
    zipFile z = zipOpen(path.toUtf8().constData(), APPEND_STATUS_CREATE);
    QVERIFY(z);
    for (const auto& [name, data] : parts) {
        QCOMPARE(zipOpenNewFileInZip(z, name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6), ZIP_OK);
        QCOMPARE(zipWriteInFileInZip(z, data.constData(), unsigned(data.size())), ZIP_OK);
        zipCloseFileInZip(z);
    }
    zipClose(z, nullptr);

    auto w = make_wizard();
    // One OK for the formula warning, which arrives later.
    dialog_seam::push_reply(int(QMessageBox::Ok));
    Hook(*w).set_file(path);
    // The preview is there at once; the formula check answers from a thread, hence the polling
    // wait for its warning.
    QVERIFY(w->preview());
    // The sheet is looked at on a thread: the warning comes once its answer is back.
    QTRY_COMPARE_WITH_TIMEOUT(request_titles(), QStringList{"Nicht berechnete Formeln"}, 30000);
    // Reading the preview again (another step, another option) does not warn again.
    forward_to(*w, 3);
    // Toggling the header check reads the preview twice more; processEvents lets any further
    // warning from a thread arrive before counting.
    part<QCheckBox>(*w, "header_check")->setChecked(false);
    part<QCheckBox>(*w, "header_check")->setChecked(true);
    // Still one warning after the rereads, and no spare reply was needed.
    QCoreApplication::processEvents();
    QCOMPARE(request_titles(), QStringList{"Nicht berechnete Formeln"});
}

void TestImportWizard::undecodable_bytes_are_pointed_out_data()
{
    // suggested is the encoding the hint names as a possible choice.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("suggested");
    QTest::newRow("Windows-1252") << QByteArray("Stadt\nM\xfcnchen\n") << "cp1252";
    // The literals contain zero bytes, so their length is given explicitly; the one-argument
    // constructor would stop at the first zero.
    QTest::newRow("UTF-16 with BOM") << QByteArray("\xff\xfeS\0t\0a\0d\0t\0\n\0M\0\xfc\0n\0c\0h\0e\0n\0\n\0", 30)
                                     << "utf-16";
    QTest::newRow("UTF-16 without BOM") << QByteArray("S\0t\0a\0d\0t\0\n\0M\0\xfc\0n\0c\0h\0e\0n\0\n\0", 28)
                                        << "utf-16";
    QTest::newRow("UTF-16 without BOM, ASCII only") << QByteArray("S\0t\0a\0d\0t\0\n\0B\0o\0n\0n\0\n\0", 22)
                                                    << "utf-16";
}

void TestImportWizard::undecodable_bytes_are_pointed_out()
{
    // None of these files reads cleanly as UTF-8, the default.
    QFETCH(QByteArray, bytes);
    QFETCH(QString, suggested);
    const QString path = file(QStringLiteral("umlaute.csv"), bytes);
    auto w = make_wizard();
    Hook(*w).set_file(path);
    // The hint names "utf-8" and ends with the suggested encoding.
    QVERIFY(!part<QLabel>(*w, "encoding_hint")->isHidden());
    QVERIFY(part<QLabel>(*w, "encoding_hint")->text().contains(QStringLiteral("„utf-8“")));
    QVERIFY2(part<QLabel>(*w, "encoding_hint")->text().endsWith(QStringLiteral("(z. B. %1).").arg(suggested)), qPrintable(part<QLabel>(*w, "encoding_hint")->text()));
    forward_to(*w, 2);
    // Choosing the suggested encoding decodes the first value correctly and hides both hints.
    part<QComboBox>(*w, "encoding_combo")->setCurrentText(suggested);
    QVERIFY(QStringList({"München", "Bonn"}).contains(part<QTableWidget>(*w, "preview_table")->item(0, 0)->text()));
    QVERIFY(part<QLabel>(*w, "encoding_hint")->isHidden() && part<QLabel>(*w, "options_encoding_hint")->isHidden());
}

// A "CSV UTF-8" export of a spreadsheet program starts with a byte-order mark: the first
// value and the first name arrive without it.
void TestImportWizard::byte_order_mark_belongs_to_no_value()
{
    // Three bytes of byte-order mark, then the values 1, 2 and 3 without a header line.
    const QString path = file(QStringLiteral("export.csv"), "\xEF\xBB\xBF" "1\n2\n3\n");
    auto w = make_wizard();
    Hook(*w).set_file(path);
    forward_to(*w, 2);
    part<QCheckBox>(*w, "header_check")->setChecked(false);
    // The first value arrives as "1", with no mark before it, so the column is guessed as INTEGER
    // with no warning.
    QCOMPARE(part<QTableWidget>(*w, "preview_table")->item(0, 0)->text(), QStringLiteral("1"));
    forward_to(*w, 3);
    QCOMPARE(part<QTableWidget>(*w, "type_table")->item(0, 2)->text(), QStringLiteral("123  INTEGER"));
    QVERIFY(part<QLabel>(*w, "warning_label")->isHidden());
    forward_to(*w, 4);
    part<QLineEdit>(*w, "name_edit")->setText(QStringLiteral("Zahlen"));
    expect_protocol();
    import_and_wait(*w);
    QCOMPARE(_protocol.title, QStringLiteral("Import erfolgreich"));
    // The generated column name Spalte_1 is used in SQL; ordering by id keeps the rows in file
    // order.
    QCOMPARE(rows_of(*_db, QStringLiteral("SELECT Spalte_1 FROM Zahlen ORDER BY id")), (QStringList{"1", "2", "3"}));

    dialog_seam::clear();
    // With a header line the first name arrives as "Nr" without the mark, so it matches in preview
    // and selection.
    const QString named = file(QStringLiteral("export_kopf.csv"), "\xEF\xBB\xBF" "Nr;Name\n1;Anna\n");
    auto again = make_wizard();
    Hook(*again).set_file(named);
    QCOMPARE(headers(part<QTableWidget>(*again, "preview_table")), (QStringList{"Nr", "Name"}));
    forward_to(*again, 3);
    QCOMPARE(Hook(*again).selected_columns(), (QStringList{"Nr", "Name"}));
    QVERIFY(dialog_seam::requests().isEmpty());
}

// A first line of more names than a table can have is refused while it is read; one of
// exactly that many fills the preview.
void TestImportWizard::wide_files_end_in_a_refusal()
{
    QByteArray names;
    // 2001 names n1…n2001, one more than the limit named in the refusal.
    for (int c = 1; c <= 2001; ++c) names += (c > 1 ? ";n" : "n") + QByteArray::number(c);
    auto w = make_wizard();
    dialog_seam::push_reply(int(QMessageBox::Ok));
    // The first line is refused while it is read, so no preview exists.
    Hook(*w).set_file(file(QStringLiteral("breit.csv"), names + "\n1\n"));
    QCOMPARE(request_titles(), QStringList{"Lesefehler"});
    QVERIFY2(dialog_seam::requests().constLast().text.startsWith(
                 QStringLiteral("Datei konnte nicht gelesen werden: Die erste Zeile der Datei hat mehr als 2000 Felder.")),
             qPrintable(dialog_seam::requests().constLast().text));
    QVERIFY(!w->preview());

    dialog_seam::clear();
    // Cutting at the last ';' drops ";n2001", leaving exactly 2000 names.
    names.truncate(names.lastIndexOf(';'));
    Hook(*w).set_file(file(QStringLiteral("gerade.csv"), names + "\n1\n"));
    QVERIFY(dialog_seam::requests().isEmpty());
    // 2000 columns are accepted: the last header, index 1999, is n2000, and step 3 lists 2000
    // rows.
    QCOMPARE(part<QTableWidget>(*w, "preview_table")->columnCount(), 2000);
    QCOMPARE(part<QTableWidget>(*w, "preview_table")->horizontalHeaderItem(1999)->text(), QStringLiteral("n2000"));
    forward_to(*w, 3);
    QCOMPARE(part<QTableWidget>(*w, "type_table")->rowCount(), 2000);
}

// ---- specifications ----

void TestImportWizard::saved_spec_json_has_fixed_keys_and_order()
{
    // A tab-separated file with quotes in a value and an empty third column, which is unticked
    // before saving.
    const QString path = file(QStringLiteral("straßen.tsv"), "Straße\tNr\tLeer\nHauptstr. \"Mitte\"\t1\t\n");
    auto w = make_wizard();
    Hook(*w).set_file(path);
    forward_to(*w, 2);
    radio_in(*w, "separator_group", QStringLiteral("Tabulator   ⇥"))->setChecked(true);
    forward_to(*w, 3);
    type_tick(*w, 2)->setChecked(false);
    forward_to(*w, 4);
    part<QLineEdit>(*w, "name_edit")->setText(QStringLiteral("Straßen"));
    // The spec name is asked with blanks around it and stored trimmed as "Adressen"; then one OK
    // for the confirmation.
    dialog_seam::push_reply(QStringLiteral("  Adressen  "));
    dialog_seam::push_reply(int(QMessageBox::Ok));
    part<QPushButton>(*w, "save_spec_button")->click();
    QCOMPARE(request_titles(), (QStringList{"Spezifikation speichern", "Gespeichert"}));
    QCOMPARE(dialog_seam::requests().first().text, QStringLiteral("Name der Importspezifikation:"));
    QCOMPARE(dialog_seam::requests().constLast().text,
             QStringLiteral("Importspezifikation 'Adressen' wurde in der Datenbank gespeichert."));
    // Exactly one spec is stored under the trimmed name.
    const std::vector<ImportSpec> specs = _db->metadata().get_import_specs();
    QCOMPARE(specs.size(), size_t(1));
    QCOMPARE(specs[0].name, QStringLiteral("Adressen"));
    QString escaped = path;
    const QString expected = QStringLiteral(
                                 "{\n"
                                 "  \"file_path\": \"%1\",\n"
                                 "  \"separator\": \"\\t\",\n"
                                 "  \"encoding\": \"utf-8\",\n"
                                 "  \"header_row\": true,\n"
                                 "  \"decimal_sep\": \".\",\n"
                                 "  \"date_format\": \"%Y-%m-%d\",\n"
                                 "  \"column_types\": {\n"
                                 "    \"Straße\": \"TEXT\",\n"
                                 "    \"Nr\": \"INTEGER\"\n"
                                 "  },\n"
                                 "  \"selected_columns\": [\n"
                                 "    \"Straße\",\n"
                                 "    \"Nr\"\n"
                                 "  ],\n"
                                 "  \"check_ignored_columns\": true,\n"
                                 "  \"pk_autoincrement\": true,\n"
                                 "  \"pk_column\": \"Straße\",\n"
                                 "  \"target_table\": \"Straßen\",\n"
                                 "  \"if_exists\": \"fail\",\n"
                                 "  \"sheet\": null\n"
                                 "}")
                                 .arg(escaped);
    // The JSON has fixed keys in a fixed order with two-space indentation; column_types and
    // selected_columns hold only the ticked columns, and sheet is null for a text file.
    QCOMPARE(specs[0].spec, expected);

    // Blanks for a name, or a cancel, store nothing.
    dialog_seam::push_reply(QStringLiteral("   "));
    // A name of blanks stores nothing and raises no further dialog, as cleanup's check for unused
    // replies shows.
    press(*w, "save_spec_button");
    // An empty reply cancels the name input, again with nothing stored.
    dialog_seam::push_reply(QVariant());
    press(*w, "save_spec_button");
    QCOMPARE(_db->metadata().get_import_specs().size(), size_t(1));

    // Escapes read back as written.
    ImportSpecSettings odd;
    // A quote as separator and a target name with a backslash, a line break and a control
    // character must survive writing and reading.
    odd.separator = QStringLiteral("\"");
    odd.target_table = QStringLiteral("a\\b\nc\x01");
    odd.selected_columns = QStringList();
    // Converts to JSON and back without the database.
    const ImportSpecSettings back = import_spec_from_json(import_spec_to_json(odd));
    QCOMPARE(back.separator, odd.separator);
    QCOMPARE(back.target_table, odd.target_table);
    // An empty column list is read back as an empty list, not as absent.
    QCOMPARE(back.selected_columns, std::optional<QStringList>(QStringList()));
    QVERIFY(import_spec_to_json(odd).contains(QStringLiteral("\"selected_columns\": [],\n")));
    QVERIFY(import_spec_to_json(odd).contains(QStringLiteral("\"column_types\": {},\n")));
}

void TestImportWizard::loaded_spec_fills_every_step()
{
    // Aktuell exists to be appended to; Zweite makes the target choice one of several tables.
    test_db::run_sql(*_db, {"CREATE TABLE Aktuell (Nr INTEGER, Wert REAL, Notiz TEXT)", "CREATE TABLE Zweite (x)"});
    const QString path = file(QStringLiteral("werte.txt"), "Nr|Wert|Notiz\n1|2,5|a\n2|3|b\n");
    // Every field differs from the wizard's defaults, so each step shows whether loading reached
    // it.
    ImportSpecSettings spec;
    spec.file_path = path;
    spec.separator = QStringLiteral("|");
    spec.encoding = QStringLiteral("latin-1");
    spec.header_row = true;
    spec.decimal_sep = QStringLiteral(",");
    spec.date_format = QStringLiteral("%d.%m.%y");
    spec.column_types = {{"Nr", "NUMERIC"}, {"Wert", "REAL"}};
    spec.selected_columns = QStringList{"Nr", "Wert"};
    spec.check_ignored_columns = false;
    spec.pk_autoincrement = false;
    spec.pk_column = QStringLiteral("Wert");
    spec.target_table = QStringLiteral("Aktuell");
    spec.if_exists = QStringLiteral("append");
    _db->metadata().save_import_spec(QStringLiteral("Werte"), import_spec_to_json(spec));

    auto w = make_wizard();
    QString tooltip;
    // The list dialog's current entry carries a tooltip of "Erstellt: " plus ten characters, 20 in
    // all; accepting loads that spec.
    dialog_seam::push_handler([&tooltip](const dialog_seam::Request& r) {
        auto* list = r.dialog->findChild<QListWidget*>();
        tooltip = list->currentItem()->toolTip();
        return QVariant(int(QDialog::Accepted));
    });
    dialog_seam::push_reply(int(QMessageBox::Ok));
    part<QPushButton>(*w, "load_spec_button")->click();
    QCOMPARE(request_titles(), (QStringList{"Importspezifikation laden", "Geladen"}));
    QVERIFY(tooltip.startsWith(QStringLiteral("Erstellt: ")) && tooltip.size() == 20);
    QCOMPARE(dialog_seam::requests().constLast().text,
             QStringLiteral("Spezifikation 'Werte' wurde angewendet.\n"
                            "Bitte prüfen Sie die Einstellungen und wählen Sie ggf. eine neue Datei."));
    QCOMPARE(part<QLineEdit>(*w, "file_edit")->text(), path);
    // Step 1 takes the file, separator and encoding, and the preview is read with them.
    QCOMPARE(Hook(*w).separator(), QStringLiteral("|"));
    QCOMPARE(Hook(*w).encoding(), QStringLiteral("latin-1"));
    QCOMPARE(headers(part<QTableWidget>(*w, "preview_table")), (QStringList{"Nr", "Wert", "Notiz"}));
    forward_to(*w, 3);
    QCOMPARE(Hook(*w).column_types(), (ColumnTypes{{"Nr", "NUMERIC"}, {"Wert", "REAL"}}));
    QCOMPARE(Hook(*w).decimal_sep(), QStringLiteral(","));
    // "%d.%m.%y" selects the matching entry of the date combo rather than the custom one.
    QCOMPARE(part<QComboBox>(*w, "date_combo")->currentText(), QStringLiteral("Deutsch kurz  (07.06.24)"));
    QVERIFY(!part<QCheckBox>(*w, "check_ignored")->isChecked());
    forward_to(*w, 4);
    QVERIFY(part<QRadioButton>(*w, "mode_append")->isChecked());
    QCOMPARE(part<QComboBox>(*w, "append_combo")->currentText(), QStringLiteral("Aktuell"));
    QVERIFY(part<QRadioButton>(*w, "pk_existing")->isChecked());
    QCOMPARE(part<QComboBox>(*w, "pk_combo")->currentText(), QStringLiteral("Wert"));
    // Only the first build after loading takes the stored choice.
    press(*w, "back_button");
    // Going back rebuilds step 3 from the guesses: all three columns ticked and Nr INTEGER instead
    // of the stored NUMERIC.
    QCOMPARE(Hook(*w).selected_columns(), (QStringList{"Nr", "Wert", "Notiz"}));
    QCOMPARE(Hook(*w).column_types()[0].second, QStringLiteral("INTEGER"));
}

void TestImportWizard::loading_specs_handles_missing_files_and_bad_json()
{
    auto w = make_wizard();
    // With no specs stored, loading only raises an information message.
    dialog_seam::push_reply(int(QMessageBox::Ok));
    press(*w, "load_spec_button");
    QCOMPARE(request_titles(), QStringList{"Keine Spezifikationen"});
    QCOMPARE(dialog_seam::requests().constLast().text,
             QStringLiteral("Es wurden noch keine Importspezifikationen gespeichert.\nKonfigurieren Sie den "
                            "Import-Assistenten bis zum letzten Schritt und speichern Sie dort die Spezifikation."));

    // The file is gone: the options still apply, the file field stays as it was.
    const QString kept = file(QStringLiteral("da.csv"), "a;b\n1;2\n");
    // A file chosen before loading; the spec below names a file that is gone, so the field must
    // keep this one.
    Hook(*w).set_file(kept);
    _db->metadata().save_import_spec(
        QStringLiteral("A weg"),
        QStringLiteral("{\"file_path\": \"%1\", \"separator\": \",\", \"target_table\": \"Neu\"}")
            .arg(_db.path(QStringLiteral("weg.csv"))));
    _db->metadata().save_import_spec(QStringLiteral("B kaputt"), QStringLiteral("{\"file_path\": "));
    dialog_seam::clear();
    // The list starts on its first row, "A weg", so accepting loads that spec.
    dialog_seam::push_reply(int(QDialog::Accepted));  // the first row: "A weg"
    dialog_seam::push_reply(int(QMessageBox::Ok));
    press(*w, "load_spec_button");
    QCOMPARE(request_titles(), (QStringList{"Importspezifikation laden", "Geladen"}));
    QCOMPARE(part<QLineEdit>(*w, "file_edit")->text(), kept);
    QCOMPARE(Hook(*w).separator(), QStringLiteral(","));
    QCOMPARE(part<QLineEdit>(*w, "name_edit")->text(), QStringLiteral("Neu"));
    // The separator and table name from the spec apply, with new table mode and automatic key.
    QVERIFY(part<QRadioButton>(*w, "pk_auto")->isChecked() && part<QRadioButton>(*w, "mode_new")->isChecked());

    dialog_seam::clear();
    // Row 1 is "B kaputt", whose JSON is cut off, so loading reports a critical error.
    dialog_seam::push_handler([](const dialog_seam::Request& r) {
        r.dialog->findChild<QListWidget*>()->setCurrentRow(1);
        return QVariant(int(QDialog::Accepted));
    });
    dialog_seam::push_reply(int(QMessageBox::Ok));
    press(*w, "load_spec_button");
    QCOMPARE(request_titles(), (QStringList{"Importspezifikation laden", "Fehler"}));
    QCOMPARE(dialog_seam::requests().constLast().icon, QMessageBox::Critical);
    QVERIFY(dialog_seam::requests().constLast().text.startsWith(
        QStringLiteral("Spezifikation konnte nicht geladen werden: Der Text ist kein gültiges JSON")));
    // The failed load changed nothing: the separator is still the one from "A weg".
    QCOMPARE(Hook(*w).separator(), QStringLiteral(","));

    // "Abbrechen" changes nothing.
    dialog_seam::clear();
    // Rejecting the list closes it with no further dialog.
    dialog_seam::push_reply(int(QDialog::Rejected));
    press(*w, "load_spec_button");
    QCOMPARE(request_titles(), QStringList{"Importspezifikation laden"});
}

void TestImportWizard::deleting_specs_from_the_list()
{
    _db->metadata().save_import_spec(QStringLiteral("eins"), QStringLiteral("{}"));
    _db->metadata().save_import_spec(QStringLiteral("Zwei"), QStringLiteral("{}"));
    auto w = make_wizard();
    QStringList shown;
    // Runs while the list dialog is open; each delete click raises a question synchronously, so
    // its answer is queued just before the click. Answers are button indices of the question: 0
    // "Löschen", 1 "Abbrechen".
    dialog_seam::push_handler([&](const dialog_seam::Request& r) {
        auto* list = r.dialog->findChild<QListWidget*>();
        for (int i = 0; i < list->count(); ++i) shown.append(list->item(i)->text());
        QPushButton* remove = nullptr;
        for (QPushButton* b : r.dialog->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("🗑  Löschen")) remove = b;
        // First click cancelled, second deletes the current entry "eins", third deletes "Zwei".
        dialog_seam::push_reply(1);  // "Abbrechen" in the question
        remove->click();
        dialog_seam::push_reply(0);  // "Löschen"
        remove->click();
        dialog_seam::push_reply(0);
        remove->click();  // the list is empty now: the dialog closes without effect
        return QVariant(int(QDialog::Accepted));
    });
    press(*w, "load_spec_button");
    QCOMPARE(shown, (QStringList{"eins", "Zwei"}));
    // requests()[1] is the first delete question, for "eins".
    const dialog_seam::Request& question = dialog_seam::requests()[1];
    QCOMPARE(question.title, QStringLiteral("Löschen"));
    QCOMPARE(question.text, QStringLiteral("Spezifikation 'eins' wirklich löschen?"));
    QCOMPARE(question.icon, QMessageBox::Question);
    QCOMPARE(question.buttons, (QStringList{"Löschen", "Abbrechen"}));
    QCOMPARE(question.min_width, 480);
    QCOMPARE(request_titles(), (QStringList{"Importspezifikation laden", "Löschen", "Löschen", "Löschen"}));
    // After the two deletions no spec is left, and the final Accepted on an empty list loads
    // nothing.
    QVERIFY(_db->metadata().get_import_specs().empty());
}

// ---- closing while the worker runs ----

void TestImportWizard::closing_while_running_asks_then_stops_data()
{
    // hold_stage picks where the worker is held when the wizard is closed.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("hold_stage");
    QTest::newRow("new table, while reading") << "new" << int(import_detail::WorkerStage::Reading);
    QTest::newRow("new table, while writing") << "new" << int(import_detail::WorkerStage::Inserting);
    QTest::newRow("append, while writing") << "append" << int(import_detail::WorkerStage::Inserting);
}

void TestImportWizard::closing_while_running_asks_then_stops()
{
    QFETCH(QString, mode);
    QFETCH(int, hold_stage);
    // Ziel starts with one row; the append row checks that a stopped import leaves it at one.
    test_db::run_sql(*_db, {"CREATE TABLE Ziel (n INTEGER)", "INSERT INTO Ziel VALUES (0)"});
    QByteArray text = "n\n";
    for (int i = 1; i <= 40000; ++i) text += QByteArray::number(i) + '\n';
    const QString path = file(QStringLiteral("viele.csv"), text);

    QSemaphore reached, go;
    std::atomic<bool> held{false};
    // The worker is held at the row's stage and only leaves the hold through a stop request, since
    // go is never released.
    hold_worker_at(import_detail::WorkerStage(hold_stage), reached, go, held);

    auto w = make_wizard();
    QSignalSpy completed(w.get(), &ImportWizard::import_completed);
    Hook(*w).set_file(path);
    forward_to(*w, 4);
    if (mode == QLatin1String("append")) {
        part<QRadioButton>(*w, "mode_append")->setChecked(true);
        part<QComboBox>(*w, "append_combo")->setCurrentText(QStringLiteral("Ziel"));
    }
    // Shown so that isVisible tells whether the wizard has really closed.
    w->show();
    press(*w, "next_button");
    QVERIFY(w->import_running());
    // While running, all three buttons are disabled and the busy bar is visible.
    QVERIFY(!part<QPushButton>(*w, "next_button")->isEnabled() && !part<QPushButton>(*w, "cancel_button")->isEnabled() && !part<QPushButton>(*w, "back_button")->isEnabled());
    QVERIFY(!part<QProgressBar>(*w, "busy_bar")->isHidden());
    QCOMPARE(part<QLabel>(*w, "title_label")->text(), QStringLiteral("Importiere Daten …"));
    QVERIFY(reached.tryAcquire(1, 30000));

    // "Nein" to the close question keeps the import running and the wizard open.
    dialog_seam::push_reply(ui_test::NEIN);
    w->reject();  // Escape or the title bar
    QVERIFY(w->isVisible());
    QCOMPARE(request_titles(), QStringList{"Import abbrechen?"});
    // "Ja" requests the stop, but the wizard stays visible until the worker has ended.
    dialog_seam::push_reply(ui_test::JA);
    w->reject();
    QVERIFY(w->isVisible());  // until the worker has ended
    QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 30000);
    QCOMPARE(w->result(), int(QDialog::Rejected));
    QCOMPARE(completed.count(), 0);
    QVERIFY(!_db->table_exists(QStringLiteral("viele")));
    // A stopped import leaves no new table and no appended row, emits no import_completed, and the
    // close question was asked twice, once per reject.
    QCOMPARE(rows_of(*_db, QStringLiteral("SELECT count(*) FROM Ziel")), QStringList{"1"});
    QCOMPARE(request_titles(), (QStringList{"Import abbrechen?", "Import abbrechen?"}));
}

void TestImportWizard::import_ending_while_asked_waits_for_the_answer_data()
{
    // The answer given while the import ends, the dialogs expected and the wizard's result.
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<int>("result");
    QTest::newRow("Nein: the protocol follows") << ui_test::NEIN
                                                << QStringList{"Import abbrechen?", "Import erfolgreich"}
                                                << int(QDialog::Accepted);
    QTest::newRow("Ja: too late, closed") << ui_test::JA << QStringList{"Import abbrechen?"}
                                          << int(QDialog::Rejected);
}

void TestImportWizard::import_ending_while_asked_waits_for_the_answer()
{
    QFETCH(int, answer);
    QFETCH(QStringList, titles);
    QFETCH(int, result);
    const QString path = file(QStringLiteral("personen.csv"), "Name;Alter\nAnna;30\n");
    QSemaphore reached, go;
    std::atomic<bool> held{false};
    // The hold makes the import end only when the handler below releases it.
    hold_worker_at(import_detail::WorkerStage::Reading, reached, go, held);
    auto w = make_wizard();
    QSignalSpy completed(w.get(), &ImportWizard::import_completed);
    Hook(*w).set_file(path);
    forward_to(*w, 4);
    w->show();
    WorkerWatch started(*w);
    press(*w, "next_button");
    QVERIFY(reached.tryAcquire(1, 30000));
    // The import ends while the question is still open.
    bool closed_while_asked = true;
    int completed_while_asked = -1;
    // While the close question is open, releases the worker, waits for its import_done and
    // processes events so the result reaches the wizard, then records whether the wizard had
    // closed or signalled completion before the answer.
    dialog_seam::push_handler([&](const dialog_seam::Request&) {
        QSignalSpy done(started.last(), &ImportWorker::import_done);
        go.release();
        // An empty answer on timeout leaves the checks below to fail.
        if (!done.wait(30000)) return QVariant();
        QCoreApplication::processEvents();
        closed_while_asked = !w->isVisible();
        completed_while_asked = completed.count();
        return QVariant(answer);
    });
    // Only for "Nein" does the protocol follow, so only then is its handler queued.
    if (answer == ui_test::NEIN) expect_protocol();
    w->reject();
    // The wizard neither closed nor emitted import_completed while the question was open; it waits
    // for the answer first.
    QVERIFY(!closed_while_asked);
    QCOMPARE(completed_while_asked, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 30000);
    QCOMPARE(w->result(), result);
    QCOMPARE(request_titles(), titles);
    // Already written: the table opens either way.
    QCOMPARE(completed.count(), 1);
    // The rows were written before the answer, so they stay, and import_completed is emitted once
    // with either answer.
    QCOMPARE(rows_of(*_db, QStringLiteral("SELECT Name FROM personen")), QStringList{"Anna"});
}

void TestImportWizard::destroying_the_wizard_stops_its_worker()
{
    // 20 000 rows, held at the start of inserting.
    QByteArray text = "n\n";
    for (int i = 1; i <= 20000; ++i) text += QByteArray::number(i) + '\n';
    const QString path = file(QStringLiteral("viele.csv"), text);
    QSemaphore reached, go;
    std::atomic<bool> held{false};
    hold_worker_at(import_detail::WorkerStage::Inserting, reached, go, held);
    auto w = make_wizard();
    Hook(*w).set_file(path);
    forward_to(*w, 4);
    WorkerWatch started(*w);
    press(*w, "next_button");
    QVERIFY(reached.tryAcquire(1, 30000));
    QVERIFY(!_db->table_exists(QStringLiteral("viele")));  // made with the rows: not there before their commit
    // The QPointer becomes null when the worker object is deleted.
    const QPointer<ImportWorker> worker = started.last();
    // Destroying the wizard sets the stop flag, which frees the hold loop, and the worker is
    // stopped, joined and deleted during destruction; the table made with the rows is never
    // committed.
    w.reset();
    QVERIFY(!_db->table_exists(QStringLiteral("viele")));
    // Its one owner went: the worker is stopped, joined and deleted, nothing is left behind.
    QVERIFY(worker.isNull());
}

// A check for uncomputed formulas that was stopped because another file was chosen may still
// be running: the wizard joins it too before it goes.
void TestImportWizard::closing_the_wizard_joins_its_formula_checks()
{
    // Two one-sheet workbooks, each of which starts a formula check when chosen.
    const QString first = _db.path(QStringLiteral("eins.xlsx"));
    const QString second = _db.path(QStringLiteral("zwei.xlsx"));
    QVERIFY(write_workbook(first, {{"Daten", {{"Name"}, {"a"}}}}));
    QVERIFY(write_workbook(second, {{"Daten", {{"Name"}, {"b"}}}}));
    // started and ended are atomics because the checks run on other threads.
    struct Counts {
        std::atomic<int> started{0};
        std::atomic<int> ended{0};
    };
    // Shared with the checks, which must not outlive it: a check left running would count on.
    const auto counts = std::make_shared<Counts>();
    // The lambda copies the shared_ptr, so the counters stay alive as long as any copy of the hook
    // does.
    import_detail::formula_check_hook = [counts](const StopFlag& stop) {
        ++counts->started;
        while (!stop.requested()) QThread::msleep(1);
        // Each check keeps running 100 ms after its stop, so the wizard can only see it end by
        // waiting for it.
        QThread::msleep(100);  // still busy for a while after the stop
        ++counts->ended;
    };
    {
        auto w = make_wizard();
        Hook(*w).set_file(first);
        QTRY_COMPARE(counts->started.load(), 1);
        // Choosing the second file stops the first check, which is then still in its 100 ms sleep.
        Hook(*w).set_file(second);  // stops the first check and starts one for this file
        QTRY_COMPARE(counts->started.load(), 2);
    }
    // Both checks have ended the moment the wizard's scope closes, so its destruction waited for
    // the stopped check as well as the current one.
    QCOMPARE(counts->ended.load(), 2);
}

// QTEST_MAIN builds the application object and runs every slot of the class; the included moc file
// supplies its meta-object code.
QTEST_MAIN(TestImportWizard)
#include "test_import_wizard.moc"
