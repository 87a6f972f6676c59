/*
 * Tests the database info dialog mostly through the label/value rows it exposes via info_rows(),
 * and only the layout test inspects the actual widgets. Before every test function, init() opens a
 * fresh temporary database named schule.db and switches the dialog seam to scripted mode. The
 * helpers treat section rows as separators in that flat list, so a test can compare a whole
 * section's entries in order. The tests cover size formatting, the facts of a new database, object
 * counting, snapshot behaviour without side effects, fallbacks for a missing file or metadata
 * tables, and the layout together with close handling.
 */
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "database/connection.h"
#include "support/test_db.h"
#include "app/db_info_dialog.h"
#include "ui/common/dialog_seam.h"

namespace {

using Entries = QList<QPair<QString, QString>>;

// The label/value pairs under one section heading.
Entries section_entries(const DbInfoDialog& dialog, const QString& section)
{
    // Collects the rows that follow the section row whose label matches, up to the next section
    // row; an absent or empty section gives an empty list.
    Entries entries;
    bool inside = false;
    for (const DbInfoRow& row : dialog.info_rows()) {
        if (row.is_section) {
            // Only a heading reached after the match ends the search; until then every
            // non-matching heading just keeps inside false, so rows of earlier sections are
            // skipped.
            if (inside) break;
            inside = row.label == section;
            continue;
        }
        if (inside) entries.append({row.label, row.value});
    }
    return entries;
}

// Looks across all sections for the first non-section row with that label; the sentinel gives a
// failing QCOMPARE a distinct actual value instead of an empty string.
QString value_of(const DbInfoDialog& dialog, const QString& label)
{
    for (const DbInfoRow& row : dialog.info_rows())
        if (!row.is_section && row.label == label) return row.value;
    return QStringLiteral("<missing>");
}

// Headings in display order, so a comparison checks both which sections exist and their sequence.
QStringList sections(const DbInfoDialog& dialog)
{
    QStringList names;
    for (const DbInfoRow& row : dialog.info_rows())
        if (row.is_section) names.append(row.label);
    return names;
}

Entries counts(const DbInfoDialog& dialog) { return section_entries(dialog, QStringLiteral("📋  Objekte")); }

// Expected rows of the objects section in the dialog's order, e.g. count_entries(3, 2, 1, 1) gives
// Benutzertabellen 3, Views 2, Indizes 1, Gespeicherte Abfragen 1.
Entries count_entries(int tables, int views, int indexes, int queries)
{
    return {{QStringLiteral("Benutzertabellen"), QString::number(tables)},
            {QStringLiteral("Views"), QString::number(views)},
            {QStringLiteral("Indizes"), QString::number(indexes)},
            {QStringLiteral("Gespeicherte Abfragen"), QString::number(queries)}};
}

// Heading of the section that lists each metadata table with its row count; three tests compare
// it.
const QString METADATA = QStringLiteral("🔧  Interne Kalvento-Metadaten");

}  // namespace

class TestDbInfoDialog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void file_size_text_data();
    void file_size_text();
    void new_database_facts();
    void object_counts_follow_the_schema();
    void shows_the_state_when_built_and_changes_nothing();
    void unreadable_facts_fall_back();
    void lays_out_headings_and_rows();

private:
    test_db::TempDatabase _db;
};

// QtTest calls this before each test function, so no test sees tables, files or seam state left by
// another.
void TestDbInfoDialog::init()
{
    dialog_seam::set_scripted(true);
    dialog_seam::clear();
    _db.start(QStringLiteral("schule.db"));
}

// The rows pin the unit thresholds: under 1024 plain bytes, under 1048576 KB with one decimal,
// above that MB with two decimals and no larger unit. For example, 1280/1024 = 1.25 shows as 1.2,
// 3428844/1048576 ≈ 3.27 and 5 GiB shows as 5120.00 MB.
void TestDbInfoDialog::file_size_text_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0 Bytes");
    QTest::newRow("below KB") << qint64(1023) << QStringLiteral("1023 Bytes");
    QTest::newRow("one KB") << qint64(1024) << QStringLiteral("1.0 KB");
    QTest::newRow("tie rounds to even") << qint64(1280) << QStringLiteral("1.2 KB");
    QTest::newRow("12.5 KB") << qint64(12800) << QStringLiteral("12.5 KB");
    QTest::newRow("one MB") << qint64(1048576) << QStringLiteral("1.00 MB");
    QTest::newRow("3.27 MB") << qint64(3428844) << QStringLiteral("3.27 MB");
    QTest::newRow("large") << qint64(5) * 1024 * 1048576 << QStringLiteral("5120.00 MB");
}

void TestDbInfoDialog::file_size_text()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(format_file_size(bytes), text);
}

void TestDbInfoDialog::new_database_facts()
{
    // Values that depend on the SQLite build (version, page size, page count) are read from the
    // same connection below instead of being hardcoded.
    DbInfoDialog dialog(*_db, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Datenbank-Info"));
    QCOMPARE(sections(dialog), (QStringList{QStringLiteral("📁  Datei"), QStringLiteral("🗄  Datenbank"),
                                            QStringLiteral("📋  Objekte"), METADATA,
                                            QStringLiteral("🔗  Kompatibilität")}));
    const QString path = _db.path(QStringLiteral("schule.db"));
    QCOMPARE(section_entries(dialog, QStringLiteral("📁  Datei")),
             (Entries{{QStringLiteral("Pfad"), _db->filepath()},
                      {QStringLiteral("Dateiname"), QStringLiteral("schule.db")},
                      {QStringLiteral("Dateigröße"), format_file_size(QFileInfo(path).size())}}));
    // The size row compares format_file_size with itself, so it would also pass for an empty file;
    // this check makes sure the database really exists on disk.
    QVERIFY(QFileInfo(path).size() > 0);

    const QString version = _db->fetch_one(QStringLiteral("SELECT sqlite_version()"))->operator[](0).to_text();
    const QString page_size = _db->fetch_one(QStringLiteral("PRAGMA page_size"))->operator[](0).to_text();
    const QString pages = _db->fetch_one(QStringLiteral("PRAGMA page_count"))->operator[](0).to_text();
    QCOMPARE(section_entries(dialog, QStringLiteral("🗄  Datenbank")),
             (Entries{{QStringLiteral("SQLite-Version"), version},
                      {QStringLiteral("foreign_keys"), QStringLiteral("ON ✓")},
                      {QStringLiteral("Seitengröße"), page_size + QStringLiteral(" Bytes")},
                      {QStringLiteral("Seiten gesamt"), pages},
                      {QStringLiteral("Journal-Modus"), QStringLiteral("WAL")}}));

    // A new database has no user objects, and its metadata tables are not counted as user tables;
    // they only appear in the metadata section, each with 0 entries.
    QCOMPARE(counts(dialog), count_entries(0, 0, 0, 0));
    QCOMPARE(section_entries(dialog, METADATA),
             (Entries{{QStringLiteral("__vantora_column_meta"), QStringLiteral("0 Einträge")},
                      {QStringLiteral("__vantora_import_specs"), QStringLiteral("0 Einträge")},
                      {QStringLiteral("__vantora_queries"), QStringLiteral("0 Einträge")}}));
    QCOMPARE(section_entries(dialog, QStringLiteral("🔗  Kompatibilität")),
             (Entries{{QStringLiteral("Dateiformat"), QStringLiteral("SQLite 3 (.db)")},
                      {QStringLiteral("Datenexport"), QStringLiteral("CSV, Excel (.xlsx), SQL-Dump (.sql)")},
                      {QStringLiteral("Views sichtbar in"), QStringLiteral("allen SQLite-kompatiblen Tools")}}));
}

void TestDbInfoDialog::object_counts_follow_the_schema()
{
    // UNIQUE and PRIMARY KEY make indexes of SQLite's own, which are not counted.
    _db->execute(QStringLiteral("CREATE TABLE Schueler (id INTEGER PRIMARY KEY, email TEXT UNIQUE, name TEXT)"));
    _db->execute(QStringLiteral("CREATE TABLE Kurs (code TEXT PRIMARY KEY)"));
    _db->commit();
    QCOMPARE(counts(DbInfoDialog(*_db, nullptr)), count_entries(2, 0, 0, 0));

    _db->execute(QStringLiteral("CREATE INDEX idx_name ON Schueler(name)"));
    _db->metadata().save_query(QStringLiteral("Alle"), QStringLiteral("SELECT * FROM Schueler"));
    _db->execute(QStringLiteral("CREATE VIEW Liste AS SELECT name FROM Schueler"));
    // Tables go from 2 to 3 because the __importfehler_ table counts as a user table, indexes
    // become 1 from idx_name, and the two specs inserted below show up as 2 entries in the
    // metadata section.
    _db->execute(QStringLiteral("CREATE TABLE __importfehler_Kurs (Zeile INTEGER, Fehler TEXT, Daten TEXT)"));
    _db->execute_internal(QStringLiteral("INSERT INTO __vantora_import_specs (name, spec) VALUES ('a', '{}'), ('b', '{}')"));
    _db->commit();

    DbInfoDialog dialog(*_db, nullptr);
    QCOMPARE(counts(dialog), count_entries(3, 2, 1, 1));
    QCOMPARE(section_entries(dialog, METADATA),
             (Entries{{QStringLiteral("__vantora_column_meta"), QStringLiteral("0 Einträge")},
                      {QStringLiteral("__vantora_import_specs"), QStringLiteral("2 Einträge")},
                      {QStringLiteral("__vantora_queries"), QStringLiteral("1 Einträge")}}));
}

// The dialog is a snapshot taken at construction: building it must leave no transaction open and
// must not change total_changes(), which SQLite increments for each row that is inserted, updated
// or deleted on the connection.
void TestDbInfoDialog::shows_the_state_when_built_and_changes_nothing()
{
    _db->execute(QStringLiteral("CREATE TABLE t (x)"));
    _db->commit();
    const qint64 changes_before = _db->fetch_one(QStringLiteral("SELECT total_changes()"))->operator[](0).to_int();
    DbInfoDialog dialog(*_db, nullptr);
    QVERIFY(!_db->in_transaction());
    QCOMPARE(_db->fetch_one(QStringLiteral("SELECT total_changes()"))->operator[](0).to_int(), changes_before);

    _db->execute(QStringLiteral("CREATE TABLE u (x)"));
    _db->metadata().save_query(QStringLiteral("q"), QStringLiteral("SELECT x FROM t"));
    // Still 1 and 0 although table u and query q now exist, because the dialog does not refresh
    // after construction.
    QCOMPARE(value_of(dialog, QStringLiteral("Benutzertabellen")), QStringLiteral("1"));
    QCOMPARE(value_of(dialog, QStringLiteral("Gespeicherte Abfragen")), QStringLiteral("0"));
    // No cursor of the dialog holds a lock: the table can be dropped.
    _db->execute(QStringLiteral("DROP TABLE t"));
}

void TestDbInfoDialog::unreadable_facts_fall_back()
{
    // Without metadata tables (a foreign database file) and with the file gone from the disk.
    for (const char* table : {"__vantora_queries", "__vantora_import_specs", "__vantora_column_meta"})
        SqlRunner::exec(_db->raw_connection(), QStringLiteral("DROP TABLE ") + QString::fromLatin1(table));
    QVERIFY(QFile::remove(_db->filepath()));

    DbInfoDialog dialog(*_db, nullptr);
    // With the file gone the size cannot be read and an em dash takes its place, while the other
    // facts still come from the open connection.
    QCOMPARE(value_of(dialog, QStringLiteral("Dateigröße")), QStringLiteral("—"));
    QCOMPARE(value_of(dialog, QStringLiteral("Gespeicherte Abfragen")), QStringLiteral("0"));
    // With no metadata tables left, the section shrinks to a single placeholder row, and the
    // saved-query count falls back to 0 instead of failing.
    QCOMPARE(section_entries(dialog, METADATA), (Entries{{QStringLiteral("(keine)"), QStringLiteral("—")}}));
    QCOMPARE(value_of(dialog, QStringLiteral("Benutzertabellen")), QStringLiteral("0"));
}

void TestDbInfoDialog::lays_out_headings_and_rows()
{
    DbInfoDialog dialog(*_db, nullptr);
    // Only lower bounds are checked, so the dialog may grow beyond 520×360.
    QVERIFY(dialog.minimumWidth() >= 520 && dialog.minimumHeight() >= 360);
    const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
    auto find = [&](const QString& text) -> QLabel* {
        for (QLabel* l : labels)
            if (l->text() == text) return l;
        return nullptr;
    };
    // Headings carry two leading spaces and row labels four spaces plus a colon, so the lookup has
    // to match that exact text.
    QLabel* heading = find(QStringLiteral("  📁  Datei"));
    QVERIFY(heading);
    QCOMPARE(heading->property("subheading").toString(), QStringLiteral("true"));
    QVERIFY(heading->font().bold());
    QVERIFY(find(QStringLiteral("    Pfad:")));
    QLabel* path = find(_db->filepath());
    QVERIFY(path);
    // The path value must wrap and be selectable with the mouse so that long paths stay readable
    // and can be copied.
    QVERIFY(path->wordWrap());
    QVERIFY(path->textInteractionFlags() & Qt::TextSelectableByMouse);
    QLabel* title = find(QStringLiteral("ℹ️  Datenbank-Informationen"));
    QVERIFY(title);
    QCOMPARE(title->font().pointSize(), 12);

    // The scripted handler clicks Close and returns the dialog's own result, so the exec below
    // reports Rejected only if Close rejects the dialog.
    dialog_seam::push_handler([](const dialog_seam::Request& r) {
        r.dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
        return QVariant(r.dialog->result());
    });
    QCOMPARE(dialog_seam::exec(&dialog), int(QDialog::Rejected));
    // The seam records each request together with the dialog's window title.
    QCOMPARE(dialog_seam::requests().first().title, QStringLiteral("Datenbank-Info"));
}

QTEST_MAIN(TestDbInfoDialog)
#include "test_db_info_dialog.moc"
