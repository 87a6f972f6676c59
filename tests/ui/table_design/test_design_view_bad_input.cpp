// Refused saves on a table of 100,000 rows: the table, its rows and the rest of the schema
// stay exactly as they were.
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <functional>

#include "database/connection.h"
#include "database/schema.h"
#include "ui/table_design/design_view.h"
#include "ui/common/dialog_seam.h"
#include "ui/common/db_error_dialog.h"
#include "ui/table_design/foreign_key_dialog.h"

#include "ui/table_design/design_parts.h"
#include "support/test_db.h"

namespace {

// Number of rows generated into messwerte; the table is built once and shared, so every refused
// case must leave it intact for the next one.
constexpr int ROWS = 100000;

using Edit = std::function<void(DesignView&)>;

// Finds a field by its name cell in column 1 of the grid, returning -1 when no row holds exactly
// that text.
int row_of(DesignView& v, const QString& name)
{
    for (int r = 0; r < v.grid()->rowCount(); ++r)
        if (v.grid()->item(r, 1)->text() == name) return r;
    return -1;
}

// Makes the named field the current row; the cases below do this before touching prop_default,
// prop_not_null or prop_unique.
void select(DesignView& v, const QString& name) { v.grid()->setCurrentCell(row_of(v, name), 1); }

// Renames by writing the name cell directly, as a finished edit in the grid would.
void rename(DesignView& v, const QString& from, const QString& to) { v.grid()->item(row_of(v, from), 1)->setText(to); }

// Removes a field through design_parts::remove_field, with a reply queued in case a question about
// keys comes up first.
void remove(DesignView& v, const QString& name)
{
    select(v, name);
    dialog_seam::push_reply(0);  // "Löschen", should the field be part of a key
    design_parts::remove_field(v);
    // If no dialog took the queued reply, it is dropped so it cannot answer the error dialog of
    // the later save.
    if (dialog_seam::pending_replies() > 0) dialog_seam::clear();
}

}  // namespace

// Registers the lambda type so QTest data rows can carry an Edit and QFETCH can read it.
Q_DECLARE_METATYPE(Edit)

class TestDesignViewBadInput : public QObject {
    Q_OBJECT

    test_db::TempDatabase _db;

    // Row count, a digest of every row in key order, and the stored schema.
    QString fingerprint()
    {
        // Rows are hashed in id order, so the digest stays equal only if every value and the row
        // set by key are unchanged.
        QCryptographicHash hash(QCryptographicHash::Sha1);
        Cursor rows = _db->execute("SELECT * FROM messwerte ORDER BY id");
        qint64 count = 0;
        // A null adds a lone control character while any other value adds its text and a
        // separator, so a null, an empty text and values shifted between columns all hash
        // differently.
        while (const std::optional<Row> row = rows.fetchone()) {
            ++count;
            for (const SqlValue& v : row->values())
                hash.addData((v.is_null() ? QStringLiteral("\x01") : value_text(v) + u'\x1f').toUtf8());
        }
        // Every sqlite_master entry sorted by name, so a lost trigger, view or table, such as a
        // dropped gruppe, changes this part.
        QString schema;
        for (const Row& r : _db->fetch_all("SELECT type, name, sql FROM sqlite_master ORDER BY name"))
            schema += r[0].to_text() + r[1].to_text() + r[2].to_text();
        // The result reads as row count, row digest and schema digest, e.g. 100000 followed by two
        // hex digests for the untouched table.
        return QString::number(count) + u' ' + QString::fromLatin1(hash.result().toHex()) + u' ' +
               QString::fromLatin1(QCryptographicHash::hash(schema.toUtf8(), QCryptographicHash::Sha1).toHex());
    }

private slots:
    void initTestCase()
    {
        // Dialogs are answered from the dialog_seam queue instead of being shown, so the test
        // needs no user input.
        dialog_seam::set_scripted(true);
        _db.create();
        // For i from 1 to 100000: gruppe is i % 7, wert i * 0.5, code NULL on every tenth i else C
        // followed by i % 1000, notiz gerade on even i; the refused edits below rely on these
        // values.
        test_db::run_sql(*_db, {
            "CREATE TABLE gruppe (id INTEGER PRIMARY KEY, titel TEXT)",
            "INSERT INTO gruppe VALUES (0, 'a'), (1, 'b'), (2, 'c'), (3, 'd'), (4, 'e'), (5, 'f'), (6, 'g')",
            "CREATE TABLE messwerte (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
            "gruppe INTEGER REFERENCES gruppe(id), wert REAL, code TEXT, notiz TEXT)",
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO messwerte (name, gruppe, wert, code, notiz) SELECT 'Messung ' || i, i % 7, "
                           "i * 0.5, CASE WHEN i % 10 = 0 THEN NULL ELSE 'C' || (i % 1000) END, "
                           "CASE WHEN i % 2 = 0 THEN 'gerade' END FROM n")
                .arg(ROWS),
            "CREATE VIEW namen AS SELECT id, name FROM messwerte WHERE wert > 100",
            "CREATE TABLE protokoll (eintrag TEXT)",
            "CREATE TRIGGER messwerte_log AFTER UPDATE OF wert ON messwerte BEGIN "
            "INSERT INTO protokoll VALUES (NEW.notiz); END",
        });
    }
    // Empties queued replies and handlers before each data row, so leftovers of one case cannot
    // answer the dialogs of another.
    void init() { dialog_seam::clear(); }
    void cleanupTestCase() { _db.reset(); }

    void refused_saves_change_nothing_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("message");  // part of the short text or the detail
        QTest::newRow("duplicate field name") << Edit([](DesignView& v) { rename(v, "code", "name"); })
                                              << "Feldname doppelt vorhanden: name";
        // wert is the fourth grid row after id, name and gruppe, hence Zeile 4; a single blank
        // counts as no name.
        QTest::newRow("empty name") << Edit([](DesignView& v) { rename(v, "wert", " "); }) << "Zeile 4: Feldname fehlt.";
        QTest::newRow("invalid name") << Edit([](DesignView& v) { rename(v, "wert", "2wert"); })
                                      << "Ungültiger Feldname: 2wert";
        QTest::newRow("default SQLite refuses") << Edit([](DesignView& v) {
            select(v, "notiz");
            v.prop_default()->setText("(1 +");
        }) << "Prüfe die Standardwerte (DEFAULT) und Bedingungen (CHECK)";
        QTest::newRow("default that appends a statement") << Edit([](DesignView& v) {
            select(v, "notiz");
            // The schema digest in fingerprint shows gruppe still exists after this default is
            // refused.
            v.prop_default()->setText("0); DROP TABLE gruppe; --");
        }) << "Prüfe die Standardwerte (DEFAULT) und Bedingungen (CHECK)";
        QTest::newRow("NOT NULL over nulls") << Edit([](DesignView& v) {
            // Every tenth row has code NULL, 10,000 rows in all, so NOT NULL cannot hold.
            design_parts::type_combo(v, row_of(v, "code"))->setCurrentText("INTEGER");
            select(v, "code");
            v.prop_not_null()->setChecked(true);
        }) << "NOT NULL";
        QTest::newRow("UNIQUE over duplicates") << Edit([](DesignView& v) {
            // gruppe repeats every 7 rows, so UNIQUE fails.
            select(v, "gruppe");
            v.prop_unique()->setChecked(true);
        }) << "kommt in dieser Spalte";
        QTest::newRow("key of duplicates") << Edit([](DesignView& v) {
            // Clicks the key button of row 0, then that of code, and retypes code; code repeats
            // every 1000 rows and is NULL on every tenth, so such a key fails on the data.
            design_parts::key_button(v, 0)->click();
            design_parts::key_button(v, row_of(v, "code"))->click();
            design_parts::type_combo(v, row_of(v, "code"))->setCurrentText("NUMERIC");
        }) << "Schema-Änderung fehlgeschlagen";
        QTest::newRow("foreign key the rows break") << Edit([](DesignView& v) {
            // wert, from 0.5 to 50000, is pointed at gruppe ids 0 to 6, so most rows break the
            // key.
            design_parts::type_combo(v, row_of(v, "wert"))->setCurrentText("INTEGER");
            // Answers the FkEditDialog that add_fk opens by choosing wert and gruppe, then
            // accepting.
            dialog_seam::push_handler([](const dialog_seam::Request& r) {
                auto* d = qobject_cast<design_detail::FkEditDialog*>(r.dialog);
                d->local_list()->setCurrentText("wert");
                d->table_list()->setCurrentText("gruppe");
                return QVariant(int(QDialog::Accepted));
            });
            design_parts::add_fk(v);
        }) << "FOREIGN KEY";
        // messwerte_log inserts NEW.notiz, so the trigger names a column that would no longer
        // exist.
        QTest::newRow("trigger on a removed column") << Edit([](DesignView& v) { remove(v, "notiz"); })
                                                     << "Trigger „messwerte_log“";
        // namen selects name, which this case removes.
        QTest::newRow("view on a removed column") << Edit([](DesignView& v) { remove(v, "name"); })
                                                  << "Die Ansicht „namen“";
    }
    void refused_saves_change_nothing()
    {
        QFETCH(Edit, edit);
        QFETCH(QString, message);
        // Taken before the view opens, so the comparison covers everything the view and its save
        // do.
        const QString before = fingerprint();
        DesignView view(*_db, "messwerte");
        edit(view);
        // The edit must register as a change, so a refusal comes from save and not from nothing to
        // save.
        QVERIFY(view.has_unsaved_changes());
        QString shown;
        // Records the text of a DbErrorDialog; any other dialog is accepted without recording.
        dialog_seam::push_handler([&shown](const dialog_seam::Request& r) {
            if (auto* d = qobject_cast<DbErrorDialog*>(r.dialog))
                shown = d->short_label()->text() + u'\n' + d->detail_area()->toPlainText();
            return QVariant(int(QDialog::Accepted));
        });
        QVERIFY(!view.save());
        QVERIFY2(shown.contains(message), qPrintable(shown));
        // The refused save keeps the edit pending in the view.
        QVERIFY(view.has_unsaved_changes());
        QCOMPARE(fingerprint(), before);
        // No transaction is left open on the connection.
        QVERIFY(!_db->in_transaction());
        // Foreign key enforcement is on after the refused save.
        QCOMPARE(_db->fetch_one("PRAGMA foreign_keys")->operator[](0).to_int(), 1);
    }

    void locked_database_is_refused()
    {
        const QString before = fingerprint();
        // A second connection opens db1.sqlite and holds a write lock with BEGIN IMMEDIATE.
        DatabaseManager other;
        other.open(_db.path("db1.sqlite"));
        SqlRunner::exec(other.raw_connection(), "BEGIN IMMEDIATE");
        // Waiting for the lock ends after 50 ms, so the save fails quickly.
        SqlRunner::exec(_db->raw_connection(), "PRAGMA busy_timeout = 50");
        DesignView view(*_db, "messwerte");
        rename(view, "notiz", "bemerkung");
        QString shown;
        dialog_seam::push_handler([&shown](const dialog_seam::Request& r) {
            if (auto* d = qobject_cast<DbErrorDialog*>(r.dialog))
                shown = d->short_label()->text() + u'\n' + d->detail_area()->toPlainText();
            return QVariant(int(QDialog::Accepted));
        });
        QVERIFY(!view.save());
        // The lock message may come as SQLite's text or the German one.
        QVERIFY2(shown.contains("locked") || shown.contains("gesperrt"), qPrintable(shown));
        // Releases the lock and restores a 5000 ms wait, so the next save waits normally.
        SqlRunner::exec(other.raw_connection(), "ROLLBACK");
        other.close();
        SqlRunner::exec(_db->raw_connection(), "PRAGMA busy_timeout = 5000");
        QCOMPARE(fingerprint(), before);

        // Once the lock is gone the same edit saves, and the trigger and view follow the rename.
        QVERIFY(view.save());
        // The rebuilt table still holds all 100000 rows.
        QCOMPARE(_db->fetch_one("SELECT COUNT(*) FROM messwerte")->operator[](0).to_int(), ROWS);
        QVERIFY(_db->fetch_one("SELECT sql FROM sqlite_master WHERE name = 'messwerte_log'")
                    ->operator[](0)
                    .to_text()
                    .contains("bemerkung"));
        // namen keeps wert > 100, that is i * 0.5 > 100, so i from 201 to 100000: 99,800 rows.
        QCOMPARE(_db->fetch_one("SELECT COUNT(*) FROM namen")->operator[](0).to_int(), ROWS - 200);
    }
};

QTEST_MAIN(TestDesignViewBadInput)
#include "test_design_view_bad_input.moc"
