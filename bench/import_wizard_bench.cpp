// The import as the wizard runs it: on the worker thread with its own connection, its
// progress reaching the GUI thread through queued signals, compared with the same import
// run directly; a 2 ms heartbeat on the GUI thread notes the longest stretch in which the
// event loop did not run (the window would not repaint then). And the wizard's sheet choice
// for a workbook of many sheets, against one of a quarter as many.
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>

#include "bench.h"
#include "database/connection.h"
#include "import/importer.h"
#include "import/import_worker.h"
#include "support/import_fixtures.h"
#include "ui/common/dialog_seam.h"
#include "ui/import/import_wizard.h"

namespace {

using bench::Clock;
using bench::die;
using bench::print_time;
using bench::print_value;
using bench::seconds_since;

// Whole numbers, reals with a decimal comma, texts (some quoted with ";"), German dates.
void generate_csv(const std::string& path, long long rows)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) die("cannot write " + path);
    std::fputs("nr;betrag;kunde;bemerkung;datum\n", f);
    std::string line;
    for (long long i = 1; i <= rows; ++i) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "%lld;%lld,%02lld;Kunde %lld;%s;%02lld.%02lld.%04lld\n", i, i * 7919 % 100000,
                      i % 100, i % 5000, i % 7 ? "\"bar; mit Semikolon\"" : "", 1 + i % 28, 1 + i % 12, 2000 + i % 25);
        std::fputs(buf, f);
    }
    std::fclose(f);
}

void fresh_db(const std::string& path)
{
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
    DatabaseManager db;
    db.create(QString::fromStdString(path));
    db.close();
}

ImportConfig config_for(const std::string& csv)
{
    ImportConfig config;
    config.file_path = QString::fromStdString(csv);
    config.target_table = QStringLiteral("daten");
    config.column_types = {{"nr", "INTEGER"}, {"betrag", "REAL"}, {"datum", "DATE"}};
    config.decimal_sep = QStringLiteral(",");
    config.date_format = QStringLiteral("%d.%m.%Y");
    return config;
}

void phase_direct(const std::string& csv, const std::string& db_path, long long expected)
{
    fresh_db(db_path);
    const auto t0 = Clock::now();
    DatabaseManager db;
    db.open(QString::fromStdString(db_path));
    DataImporter importer(db);
    const ImportResult result = importer.import_data(config_for(csv));
    db.close();
    if (!result.success || result.rows_imported != expected) die("direct import: " + result.message.toStdString());
    print_time("elapsed", seconds_since(t0));
}

void phase_worker(const std::string& csv, const std::string& db_path, long long expected)
{
    fresh_db(db_path);
    const auto t0 = Clock::now();
    // The phase is the worker's one owner, as the wizard is.
    const auto worker = std::make_unique<import_detail::ImportWorker>(QString::fromStdString(db_path), config_for(csv));
    QEventLoop loop;
    QTimer beat;
    beat.setInterval(2);
    auto last = Clock::now();
    double longest = 0;
    long long updates = 0;
    ImportResult result;
    QObject::connect(&beat, &QTimer::timeout, &loop, [&] {
        const auto now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double>(now - last).count());
        last = now;
    });
    QObject::connect(worker.get(), &import_detail::ImportWorker::progress_changed, &loop, [&] { ++updates; });
    QObject::connect(worker.get(), &import_detail::ImportWorker::import_done, &loop, [&](const ImportResult& r) {
        result = r;
        loop.quit();
    });
    beat.start();
    worker->start();
    loop.exec();
    const double elapsed = seconds_since(t0);
    worker->join();
    if (!result.success || result.rows_imported != expected) die("worker import: " + result.message.toStdString());
    print_time("elapsed", elapsed);
    print_time("longest_block", longest);
    print_value("progress_updates", double(updates));
}

const bench::PhaseRegistrar direct_phase("import-direct", [](const auto& a) {
    phase_direct(a.at(0), a.at(1), std::atoll(a.at(2).c_str()));
});
const bench::PhaseRegistrar worker_phase("import-worker", [](const auto& a) {
    phase_worker(a.at(0), a.at(1), std::atoll(a.at(2).c_str()));
});

// "Durchsuchen …" on a workbook of many sheets, from the click until the sheet choice is laid
// out and painted and closed with "Abbrechen".
void phase_sheets(const std::string& xlsx, const std::string& db_path, qsizetype sheets)
{
    fresh_db(db_path);
    DatabaseManager db;
    db.open(QString::fromStdString(db_path));
    ImportWizard wizard(db);
    dialog_seam::set_scripted(true);
    dialog_seam::push_reply(QString::fromStdString(xlsx));  // the file dialog
    qsizetype offered = 0;
    dialog_seam::push_handler([&offered](const dialog_seam::Request& r) {
        r.dialog->show();
        QCoreApplication::processEvents();
        r.dialog->grab();
        if (auto* list = r.dialog->findChild<QAbstractItemView*>()) offered = list->model()->rowCount();
        return QVariant(int(QDialog::Rejected));
    });
    auto* browse = wizard.findChild<QPushButton*>(QStringLiteral("import_browse_button"));
    if (!browse) die("no browse button");
    const auto t0 = Clock::now();
    browse->click();
    const double elapsed = seconds_since(t0);
    if (offered != std::min(sheets, import_detail::MAX_OFFERED_SHEETS) || !wizard.preview())
        die("sheet choice: " + std::to_string(offered) + " sheets offered");
    print_time("elapsed", elapsed);
}

const bench::PhaseRegistrar sheets_phase(
    "wizard-sheets", [](const auto& a) { phase_sheets(a.at(0), a.at(1), std::atoll(a.at(2).c_str())); }, true);

// The sheet choice of 20,000 sheets against 5,000: near-linear (4.0 at most, less by the
// fixed costs), where a dialog of one radio button per sheet grew faster (4.8 here, 21 s).
void suite_sheet_choice(bench::Context& ctx)
{
    constexpr int SHEETS = 20000;
    const std::string many = ctx.dir + "/blaetter.xlsx", quarter = ctx.dir + "/blaetter_viertel.xlsx";
    const std::string db = ctx.dir + "/blaetter.db";
    if (!import_fixtures::write_many_sheets(QString::fromStdString(many), SHEETS)
        || !import_fixtures::write_many_sheets(QString::fromStdString(quarter), SHEETS / 4))
        die("cannot write the workbooks of many sheets");
    const auto [ours, base] =
        bench::best_of(ctx.repeat, ctx.phase("wizard-sheets", {many, db, std::to_string(SHEETS)}),
                       ctx.phase("wizard-sheets", {quarter, db, std::to_string(SHEETS / 4)}));
    ctx.note(bench::report("sheet choice 4x sheets", ours, base, 4.5));
    for (const std::string& path : {many, quarter, db, db + "-wal", db + "-shm"}) std::remove(path.c_str());
}

void suite_import_wizard(bench::Context& ctx)
{
    const std::string csv = ctx.dir + "/wizard.csv";
    const std::string db = ctx.dir + "/wizard.db";
    const auto t0 = Clock::now();
    generate_csv(csv, ctx.rows);
    std::printf("%-22s %8.3f s\n", "generate CSV", seconds_since(t0));
    const std::string rows = std::to_string(ctx.rows);
    const auto [ours, base] = bench::best_of(ctx.repeat, ctx.phase("import-worker", {csv, db, rows}),
                                             ctx.phase("import-direct", {csv, db, rows}));
    ctx.note(bench::report("import on worker", ours, base, 1.1));
    const double block = ours.get("longest_block");
    std::printf("%-22s longest GUI block %8.4f s (goal <= 0.100%s); %.0f progress updates\n", "import on worker", block,
                block <= 0.1 ? "" : ", MISSED", ours.get("progress_updates"));
    ctx.note(block <= 0.1);
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((db + suffix).c_str());
    std::remove(csv.c_str());
}

const bench::SuiteRegistrar import_wizard_suite("import_wizard", 45, suite_import_wizard);
const bench::SuiteRegistrar sheet_choice_suite("import_sheets", 46, suite_sheet_choice);

}  // namespace
