/*
 * Exercises the schema diagram view against SQLite databases built with SQL in each test: a
 * SchemaView is opened, its relation lines are awaited until routed, and then box layout, line
 * ends, labels, status text, the key-adding drag and the PNG and SVG exports are checked. Dialogs
 * go through a scripted seam: a test pushes the replies it expects to be asked for, and cleanup
 * fails if any reply was left unused. init starts a fresh database for each test, and cleanup
 * clears it after running pending deletions. Some tests open the diagram through the main window
 * instead, to cover its tab and the routing's lifetime.
 */
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <memory>

#include "database/connection.h"
#include "database/schema.h"
#include "samples/factory.h"
#include "app/main_window.h"
#include "common/path_history.h"
#include "support/test_db.h"
#include "support/widget_helpers.h"
#include "ui/common/dialog_seam.h"
#include "ui/schema/schema_graphics.h"
#include "ui/schema/schema_route.h"
#include "ui/schema/schema_view.h"

using schema_graphics::TableBox;

namespace {

const QString SHOP = QStringLiteral("shop");
// Fixture shared by many tests: Kunden has a single-column key and a UNIQUE Mail, Mitarbeiter can
// point at itself, Posten has a two-column key, and Kundenliste is a view. Order 12 has NULL in
// KundenID and Datum.
const QStringList SHOP_SCHEMA{
    "CREATE TABLE Kunden (KundenID INTEGER PRIMARY KEY, Name TEXT, Mail TEXT UNIQUE)",
    "CREATE TABLE Bestellungen (BestellID INTEGER PRIMARY KEY, KundenID INTEGER, Datum DATE)",
    "CREATE TABLE Mitarbeiter (ID INTEGER PRIMARY KEY, Name TEXT, ChefID INTEGER)",
    "CREATE TABLE Posten (BestellID INTEGER, Nr INTEGER, Menge INTEGER, PRIMARY KEY (BestellID, Nr))",
    "CREATE TABLE Lieferung (LieferID INTEGER PRIMARY KEY, BestellID INTEGER, Nr INTEGER)",
    "CREATE VIEW Kundenliste AS SELECT KundenID, Name FROM Kunden",
    "INSERT INTO Kunden VALUES (1, 'Anna', 'a@x'), (2, 'Ben', 'b@x')",
    "INSERT INTO Bestellungen VALUES (10, 1, '2024-01-02'), (11, 2, '2024-01-03'), (12, NULL, NULL)",
};

// Lists a table's foreign keys as "from->table.to", read back through the schema reader; a key
// with no target column ends in a bare dot.
QStringList fk_texts(DatabaseManager& db, const QString& table)
{
    QStringList keys;
    for (const ForeignKeyInfo& k : SchemaReader(db).read_table(table).foreign_keys)
        keys << k.from_col + QStringLiteral("->") + k.table + QLatin1Char('.') + k.to_col.value_or(QString());
    return keys;
}

// Waits until every line of the drawing has its way and is shown.
bool routed(SchemaView& view)
{
    // lines_routed is awaited only while routing still runs, for at most 30 s; a signal that never
    // comes counts as not routed.
    if (view.is_routing() && !QSignalSpy(&view, &SchemaView::lines_routed).wait(30000)) return false;
    for (const schema_graphics::RelationLine* line : view.lines()) {
        const auto [one, n] = line->labels();
        if (!line->isVisible() || !one->isVisible() || !n->isVisible()) return false;
    }
    return !view.is_routing();
}

// The horizontal and vertical lines of a path (a curve has none).
std::vector<QLineF> straight_pieces(const QPainterPath& path)
{
    std::vector<QLineF> pieces;
    // Each element from the second on is paired with the one before it; only line-to elements
    // count, and of those only the axis-parallel ones are kept.
    for (int i = 1; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (!e.isLineTo()) continue;
        const QLineF piece(path.elementAt(i - 1), e);
        if (piece.dx() == 0 || piece.dy() == 0) pieces.push_back(piece);
    }
    return pieces;
}

bool has_drawn_pixels(const QImage& image)
{
    // Samples every third pixel in both directions against the diagram's background colour; any
    // other colour counts as drawn.
    const QRgb bg = qRgb(0xFA, 0xFA, 0xFA);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != bg) return true;
    return false;
}

}  // namespace

// Each private slot is one test; _db holds the database that init starts and cleanup clears.
class TestSchemaDiagram : public QObject {
    Q_OBJECT

    test_db::TempDatabase _db;

    void run_sql(const QStringList& statements) { test_db::run_sql(*_db, statements); }
    // Opens a 1000 by 700 view and fails the test if its lines are not routed; the check runs in
    // an immediately called lambda because QVERIFY returns from the function it fails in, which a
    // function returning a pointer cannot do.
    std::unique_ptr<SchemaView> open_view(PathHistory* paths = nullptr)
    {
        auto view = std::make_unique<SchemaView>(*_db, nullptr, paths);
        view->resize(1000, 700);
        [&] { QVERIFY(routed(*view)); }();
        return view;
    }
    // Title and text of the most recent dialog request that went through the seam.
    QString last_title() const { return dialog_seam::requests().constLast().title; }
    QString last_text() const { return dialog_seam::requests().constLast().text; }

private slots:
    void init()
    {
        // Dialogs are scripted so no modal box blocks the run; requests left from earlier are
        // cleared.
        dialog_seam::set_scripted(true);
        dialog_seam::clear();
        _db.start(QStringLiteral("diagram.db"));
    }
    void cleanup()
    {
        // A reply a test pushed but no dialog took means an expected question never came.
        QCOMPARE(dialog_seam::pending_replies(), 0);
        dialog_seam::clear();
        _db.clear();
        // Runs deferred deletions so this test's widgets are gone before the next test starts.
        ui_test::process_deletes();
    }

    void toolbar_and_start_state()
    {
        auto view = open_view();
        QStringList texts;
        // Separators are recorded as "|" so the list shows where the toolbar's groups end.
        for (QAction* a : view->findChild<QToolBar*>()->actions())
            texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
        QCOMPARE(texts, (QStringList{"🔄  Aktualisieren", "|", "🔍  Alles einpassen", "|", "📋  Abfragen anzeigen",
                                     "|", "🔗  Beziehung ziehen", "|", "📷  Als PNG exportieren",
                                     "📐  Als SVG exportieren"}));
        QVERIFY(!view->show_queries_action()->isChecked());
        QVERIFY(!view->relation_action()->isChecked());
    }

    void empty_database_shows_a_note_and_keeps_the_status()
    {
        auto view = open_view();
        // An empty database draws only a text note as the single scene item, and the status stays
        // at its ready text.
        QCOMPARE(view->status_text(), QStringLiteral("  Bereit"));
        const QList<QGraphicsItem*> items = view->scene()->items();
        QCOMPARE(items.size(), 1);
        auto* note = dynamic_cast<QGraphicsTextItem*>(items.first());
        QVERIFY(note);
        QCOMPARE(note->toPlainText(), QStringLiteral("Keine Tabellen in der Datenbank."));
    }

    void boxes_fill_a_grid_of_four()
    {
        // Heights 36 + 22 n: the first row's tallest box (3 columns, 108 with the border) sets the step.
        run_sql({"CREATE TABLE a (x)", "CREATE TABLE b (x, y, z)", "CREATE TABLE c (x, y)", "CREATE TABLE d (x)",
                 "CREATE TABLE e (x)", "CREATE TABLE f (x)"});
        auto view = open_view();
        QStringList names;
        QList<QPointF> positions;
        for (const auto& [name, box] : view->boxes()) {
            names << name;
            positions << box->pos();
        }
        QCOMPARE(names, (QStringList{"a", "b", "c", "d", "e", "f"}));
        // Columns step 240 from x 20; the second row starts at 188, which is 20 plus the 108 of
        // b's box plus 60 between rows.
        QCOMPARE(positions, (QList<QPointF>{{20, 20}, {260, 20}, {500, 20}, {740, 20}, {20, 188}, {260, 188}}));
        QCOMPARE(view->status_text(), QStringLiteral("  6 Tabelle(n)  |  0 Fremdschlüssel-Beziehung(en)"));
    }

    void moved_boxes_stay_and_new_tables_take_their_slot()
    {
        // Boxes moved by hand keep their place over a refresh, while a new table goes to the slot
        // its order gives it.
        run_sql({"CREATE TABLE b (x)", "CREATE TABLE d (x)"});
        auto view = open_view();
        view->box("d")->setPos(600, 400);
        run_sql({"CREATE TABLE a (x)"});
        view->refresh();
        QCOMPARE(view->box("a")->pos(), QPointF(20, 20));   // first in the order
        QCOMPARE(view->box("b")->pos(), QPointF(20, 20));   // kept where it was
        QCOMPARE(view->box("d")->pos(), QPointF(600, 400));
    }

    void status_counts_tables_views_and_every_key()
    {
        // The status counts both keys of Notiz, including the one to the table Fehlt that does not
        // exist, and 7 sources: the six tables and the view.
        run_sql(SHOP_SCHEMA);
        run_sql({"CREATE TABLE Notiz (id INTEGER PRIMARY KEY, kunde INTEGER REFERENCES Kunden(KundenID), "
                 "ding INTEGER REFERENCES Fehlt(id))"});
        auto view = open_view();
        QCOMPARE(view->status_text(), QStringLiteral("  7 Tabelle(n)  |  2 Fremdschlüssel-Beziehung(en)"));
        QCOMPARE(view->lines().size(), size_t(1));  // the key to the missing table draws nothing
        QCOMPARE(view->box("Kundenliste")->title_item()->text(), QStringLiteral("👁 Kundenliste"));
        // Lines and their labels are in the scene; boxes are apart.
        const QList<QGraphicsItem*> items = view->scene()->items();
        QVERIFY(items.contains(view->lines().front()));
        QVERIFY(items.contains(view->lines().front()->labels().first));
        // Every pair of distinct boxes is compared; the message names the pair that overlaps.
        for (const auto& [n1, b1] : view->boxes())
            for (const auto& [n2, b2] : view->boxes())
                if (b1 != b2) QVERIFY2(!b1->sceneBoundingRect().intersects(b2->sceneBoundingRect()), qPrintable(n1 + n2));
    }

    void saved_queries_appear_on_request()
    {
        run_sql(SHOP_SCHEMA);
        _db->metadata().save_query(QStringLiteral("Umsatz"), QStringLiteral("SELECT Name FROM Kunden"));
        auto view = open_view();
        QVERIFY(!view->box("__view_Umsatz"));
        view->show_queries_action()->setChecked(true);
        TableBox* box = view->box("__view_Umsatz");
        QVERIFY(box);
        QCOMPARE(box->title_item()->text(), QStringLiteral("📋 Umsatz"));
        view->show_queries_action()->setChecked(false);
        QVERIFY(!view->box("__view_Umsatz"));
    }

    void relation_mode_locks_the_boxes()
    {
        run_sql(SHOP_SCHEMA);
        auto view = open_view();
        view->relation_action()->setChecked(true);
        QCOMPARE(view->relation_action()->text(), QStringLiteral("🔗  Beziehung aktiv"));
        QVERIFY(view->status_text().startsWith(QStringLiteral("  Beziehungsmodus aktiv: von der FK-Spalte")));
        view->refresh();  // the mode survives a refresh
        for (const auto& [name, box] : view->boxes()) QVERIFY(!(box->flags() & QGraphicsItem::ItemIsMovable));
        QCOMPARE(view->box("Kunden")->cursor().shape(), Qt::CrossCursor);
        view->relation_action()->setChecked(false);
        QCOMPARE(view->relation_action()->text(), QStringLiteral("🔗  Beziehung ziehen"));
        QCOMPARE(view->status_text(), QStringLiteral("  Tabellen können wieder verschoben werden."));
        QVERIFY(view->box("Kunden")->flags() & QGraphicsItem::ItemIsMovable);
    }

    void dropping_a_field_adds_a_key_data()
    {
        QTest::addColumn<QStringList>("drag");       // table A, column A, table B, column B
        QTest::addColumn<bool>("asks");              // the checks pass and the question comes
        QTest::addColumn<QString>("local");          // table that must gain the key; empty: refused
        QTest::addColumn<QStringList>("keys");       // its keys afterwards
        QTest::addColumn<QString>("message");        // start of the refusal
        QTest::newRow("plain column onto the key")
            << QStringList{"Bestellungen", "KundenID", "Kunden", "KundenID"} << true << "Bestellungen"
            << QStringList{"KundenID->Kunden.KundenID"} << "";
        // The drag direction does not decide which side gets the key: dragging Kunden's key onto
        // Bestellungen.KundenID makes the same key on Bestellungen as the plain case above.
        QTest::newRow("key onto the plain column: same key")
            << QStringList{"Kunden", "KundenID", "Bestellungen", "KundenID"} << true << "Bestellungen"
            << QStringList{"KundenID->Kunden.KundenID"} << "";
        // A UNIQUE target column is accepted like a key: dragging Mitarbeiter.Name onto
        // Kunden.Mail adds the key to Mitarbeiter.
        QTest::newRow("onto a one-column UNIQUE")
            << QStringList{"Mitarbeiter", "Name", "Kunden", "Mail"} << true << "Mitarbeiter"
            << QStringList{"Name->Kunden.Mail"} << "";
        QTest::newRow("self-reference")
            << QStringList{"Mitarbeiter", "ChefID", "Mitarbeiter", "ID"} << true << "Mitarbeiter"
            << QStringList{"ChefID->Mitarbeiter.ID"} << "";
        QTest::newRow("two plain columns")
            << QStringList{"Bestellungen", "Datum", "Kunden", "Name"} << false << "" << QStringList{}
            << "Die Zielspalte der Beziehung muss Primärschlüssel oder UNIQUE sein.\n\nWichtig:";
        // BestellID is only one column of Posten's two-column key, so it is no valid target.
        QTest::newRow("one member of a composite key")
            << QStringList{"Lieferung", "BestellID", "Posten", "BestellID"} << false << "" << QStringList{}
            << "Die Zielspalte der Beziehung muss Primärschlüssel oder UNIQUE sein.";
        QTest::newRow("saved query's box") << QStringList{"__view_Umsatz", "Name", "Kunden", "KundenID"} << false
                                           << "" << QStringList{} << "„Umsatz“ ist eine Ansicht.";
        // The question is answered, but the check of existing rows fails: Bestellungen row 10
        // would point at Kunden 10, which does not exist, so the message names the value '10'.
        QTest::newRow("rows that break the key")
            << QStringList{"Bestellungen", "BestellID", "Kunden", "KundenID"} << true << "" << QStringList{}
            << "Fremdschlüssel-Fehler: Vorhandene Datensätze passen nicht (Original: FOREIGN KEY constraint failed)\n\n"
               "Datensätze der Tabelle „Bestellungen“ verweisen über „BestellID“ auf nicht vorhandene Datensätze von "
               "„Kunden“ (zum Beispiel der Wert '10').\n\nNach der Änderung würden Datensätze";
        QTest::newRow("view column onto a key: refused before the question")
            << QStringList{"Kundenliste", "Name", "Kunden", "KundenID"} << false << "" << QStringList{}
            << "„Kundenliste“ ist eine Ansicht. Einen Fremdschlüssel kann nur eine Tabelle bekommen";
        QTest::newRow("key onto a view column: the view would get it")
            << QStringList{"Kunden", "KundenID", "Kundenliste", "KundenID"} << false << "" << QStringList{}
            << "„Kundenliste“ ist eine Ansicht.";
        QTest::newRow("view column onto a plain column")
            << QStringList{"Kundenliste", "Name", "Bestellungen", "Datum"} << false << "" << QStringList{}
            << "Die Zielspalte der Beziehung muss Primärschlüssel oder UNIQUE sein.";
    }
    void dropping_a_field_adds_a_key()
    {
        QFETCH(QStringList, drag);
        QFETCH(bool, asks);
        QFETCH(QString, local);
        QFETCH(QStringList, keys);
        QFETCH(QString, message);
        run_sql(SHOP_SCHEMA);
        _db->metadata().save_query(QStringLiteral("Umsatz"), QStringLiteral("SELECT Name FROM Kunden"));
        // The concatenated schema SQL serves as a snapshot to prove that a refused drag changed no
        // table, index or view.
        const QString dump_before = test_db::scalar(*_db, "SELECT group_concat(sql, ';') FROM sqlite_master").to_text();
        auto view = open_view();
        view->show_queries_action()->setChecked(true);
        QSignalSpy changed(view.get(), &SchemaView::schema_changed);
        if (asks) dialog_seam::push_reply(ui_test::JA);
        // Every refused case ends in an error box, answered here with Ok.
        if (local.isEmpty()) dialog_seam::push_reply(int(QMessageBox::Ok));

        emit view->graphics_view()->relation_requested(drag[0], drag[1], drag[2], drag[3]);

        if (local.isEmpty()) {
            QCOMPARE(last_title(), QStringLiteral("Beziehung konnte nicht angelegt werden"));
            QVERIFY2(last_text().startsWith(message), qPrintable(last_text()));
            // When the question came and the change then failed, the text ends with the database's
            // own error.
            if (asks) QVERIFY2(last_text().endsWith("\n\n(Original: FOREIGN KEY constraint failed)"), qPrintable(last_text()));
            QCOMPARE(changed.count(), 0);
            QCOMPARE(test_db::scalar(*_db, "SELECT group_concat(sql, ';') FROM sqlite_master").to_text(), dump_before);
            // Bestellungen keeps its three rows whether the key was added or refused.
            QCOMPARE(test_db::scalar(*_db, "SELECT COUNT(*) FROM Bestellungen").to_int(), 3);
            return;
        }
        // On success only the question was shown, no error box.
        QCOMPARE(dialog_seam::requests().size(), 1);
        QCOMPARE(last_title(), QStringLiteral("Beziehung anlegen"));
        QCOMPARE(fk_texts(*_db, local), keys);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toString(), local);
        QCOMPARE(test_db::scalar(*_db, "SELECT COUNT(*) FROM Bestellungen").to_int(), 3);
        QCOMPARE(test_db::scalar(*_db, "SELECT COUNT(*) FROM Kundenliste").to_int(), 2);  // views come back
        QCOMPARE(view->lines().size(), size_t(1));  // the new key is drawn
        const ForeignKeyInfo& drawn = view->lines().front()->fk();
        QCOMPARE(drawn.from_col + "->" + drawn.table + "." + drawn.to_col.value_or(""), keys.first());
        QVERIFY(view->status_text().startsWith(QStringLiteral("  Fremdschlüssel angelegt: \"")));
        QVERIFY(view->box("__view_Umsatz"));  // the toggle still holds

        // The same drag again is refused.
        dialog_seam::push_reply(int(QMessageBox::Ok));
        emit view->graphics_view()->relation_requested(drag[0], drag[1], drag[2], drag[3]);
        QCOMPARE(last_title(), QStringLiteral("Beziehung konnte nicht angelegt werden"));
        QCOMPARE(last_text(), QStringLiteral("Diese Beziehung existiert bereits."));
    }

    void a_virtual_table_is_refused_before_the_question()
    {
        run_sql(SHOP_SCHEMA);
        run_sql({"CREATE VIRTUAL TABLE Notizen USING fts5(Text, KundenID)", "CREATE VIRTUAL TABLE Orte USING rtree(id, x0, x1)"});
        const QString before = test_db::scalar(*_db, "SELECT group_concat(sql, ';') FROM sqlite_master").to_text();
        auto view = open_view();
        for (const QString& table : {QStringLiteral("Notizen"), QStringLiteral("Orte")}) {
            dialog_seam::clear();
            dialog_seam::push_reply(int(QMessageBox::Ok));
            // The R*Tree table has no KundenID column, so its drag starts from x0.
            const QString column = table == QStringLiteral("Orte") ? QStringLiteral("x0") : QStringLiteral("KundenID");
            emit view->graphics_view()->relation_requested(table, column, "Kunden", "KundenID");
            QCOMPARE(dialog_seam::requests().size(), 1);
            QCOMPARE(last_title(), QStringLiteral("Beziehung konnte nicht angelegt werden"));
            QCOMPARE(last_text(), "„" + table + "“ ist eine virtuelle Tabelle (z. B. FTS5 oder R*Tree): Ihre Struktur "
                                  "legt ihr Modul fest, einen Fremdschlüssel kann sie nicht bekommen.");
        }
        QCOMPARE(test_db::scalar(*_db, "SELECT group_concat(sql, ';') FROM sqlite_master").to_text(), before);
    }

    void declining_the_question_changes_nothing()
    {
        run_sql(SHOP_SCHEMA);
        auto view = open_view();
        dialog_seam::push_reply(ui_test::NEIN);
        emit view->graphics_view()->relation_requested("Bestellungen", "KundenID", "Kunden", "KundenID");
        QCOMPARE(fk_texts(*_db, "Bestellungen"), QStringList{});
        QVERIFY(view->lines().empty());
    }

    void adding_a_key_shows_the_wait_cursor_and_repaints()
    {
        run_sql(SHOP_SCHEMA);
        auto view = open_view();
        std::optional<Qt::CursorShape> seen;
        // The zero timer fires at the first turn of the event loop inside the key change, so it
        // sees the cursor set during the work; after the call no override cursor remains.
        QTimer::singleShot(0, view.get(), [&] {
            if (const QCursor* c = QApplication::overrideCursor()) seen = c->shape();
        });
        dialog_seam::push_reply(ui_test::JA);
        emit view->graphics_view()->relation_requested("Bestellungen", "KundenID", "Kunden", "KundenID");
        QCOMPARE(fk_texts(*_db, "Bestellungen"), QStringList{"KundenID->Kunden.KundenID"});
        QCOMPARE(seen, std::optional<Qt::CursorShape>(Qt::WaitCursor));
        QVERIFY(!QApplication::overrideCursor());
    }

    void cardinality_follows_what_makes_a_column_unique_data()
    {
        QTest::addColumn<QStringList>("child");       // the statements that make table J
        QTest::addColumn<QStringList>("cardinality"); // local column ":" label at its end, per line
        QTest::newRow("junction table") << QStringList{
            "CREATE TABLE J (a INTEGER REFERENCES A(id), b INTEGER REFERENCES B(id), PRIMARY KEY (a, b))"}
                                        << QStringList{"a:n", "b:n"};
        QTest::newRow("junction table without rowid") << QStringList{
            "CREATE TABLE J (a INTEGER REFERENCES A(id), b INTEGER REFERENCES B(id), PRIMARY KEY (b, a)) WITHOUT ROWID"}
                                                      << QStringList{"a:n", "b:n"};
        // Here a alone is the primary key, so its line draws 1 at its end while b draws n.
        QTest::newRow("the whole primary key")
            << QStringList{"CREATE TABLE J (a INTEGER PRIMARY KEY REFERENCES A(id), b TEXT REFERENCES B(id))"}
            << QStringList{"a:1", "b:n"};
        QTest::newRow("a text primary key") << QStringList{"CREATE TABLE J (a TEXT PRIMARY KEY REFERENCES A(id))"}
                                            << QStringList{"a:1"};
        QTest::newRow("UNIQUE column") << QStringList{
            "CREATE TABLE J (x INTEGER PRIMARY KEY, a INTEGER UNIQUE REFERENCES A(id), b INTEGER REFERENCES B(id))"}
                                       << QStringList{"a:1", "b:n"};
        QTest::newRow("unique index") << QStringList{
            "CREATE TABLE J (x INTEGER PRIMARY KEY, a INTEGER REFERENCES A(id), b INTEGER REFERENCES B(id))",
            "CREATE UNIQUE INDEX j_a ON J(a)", "CREATE INDEX j_b ON J(b)"}
                                      << QStringList{"a:1", "b:n"};
        QTest::newRow("composite UNIQUE") << QStringList{
            "CREATE TABLE J (x INTEGER PRIMARY KEY, a INTEGER REFERENCES A(id), b INTEGER REFERENCES B(id), "
            "UNIQUE (a, b))"} << QStringList{"a:n", "b:n"};
        QTest::newRow("composite unique index") << QStringList{
            "CREATE TABLE J (x INTEGER PRIMARY KEY, a INTEGER REFERENCES A(id), b INTEGER REFERENCES B(id))",
            "CREATE UNIQUE INDEX j_ab ON J(a, b)"} << QStringList{"a:n", "b:n"};
        // A partial unique index and one on an expression do not make a or b unique on their own.
        QTest::newRow("partial and expression unique indexes") << QStringList{
            "CREATE TABLE J (x INTEGER PRIMARY KEY, a INTEGER REFERENCES A(id), b INTEGER REFERENCES B(id))",
            "CREATE UNIQUE INDEX j_a ON J(a) WHERE a > 0", "CREATE UNIQUE INDEX j_b ON J(b + 0)"}
                                                               << QStringList{"a:n", "b:n"};
    }
    // A column counts as unique only when it alone is the key or a unique index covers it
    // alone: the textbook junction table draws 1:n on both of its lines.
    void cardinality_follows_what_makes_a_column_unique()
    {
        QFETCH(QStringList, child);
        QFETCH(QStringList, cardinality);
        run_sql({"CREATE TABLE A (id INTEGER PRIMARY KEY)", "CREATE TABLE B (id INTEGER PRIMARY KEY)"});
        run_sql(child);
        auto view = open_view();
        QStringList drawn;
        // Each line pairs the referenced key's label with the label at the key column's end; the
        // latter is recorded with its column.
        for (const schema_graphics::RelationLine* line : view->lines()) {
            const auto [one, n] = line->labels();
            QCOMPARE(one->toPlainText(), QStringLiteral("1"));  // the referenced key's end
            drawn << line->fk().from_col + QLatin1Char(':') + n->toPlainText();
        }
        // Sorting makes the comparison independent of the order of the lines.
        drawn.sort();
        QCOMPARE(drawn, cardinality);
    }

    void ends_at_one_spot_are_spread_data()
    {
        QTest::addColumn<QStringList>("tables");
        QTest::addColumn<QStringList>("placed");  // box name, x, y (moved there after opening)
        QTest::addColumn<QString>("hub");         // the box whose key row gets the ends
        QTest::addColumn<int>("ends");
        // Bestellungen and Rechnungen are placed left of Kunden, so both their lines end in
        // Kunden's KundenID row.
        QTest::newRow("two keys to one key") << QStringList{
            "CREATE TABLE Kunden (KundenID INTEGER PRIMARY KEY, Name TEXT)",
            "CREATE TABLE Bestellungen (Nr INTEGER PRIMARY KEY, KundenID INTEGER REFERENCES Kunden(KundenID))",
            "CREATE TABLE Rechnungen (Nr INTEGER PRIMARY KEY, KundenID INTEGER REFERENCES Kunden(KundenID))"}
                                             << QStringList{"Kunden", "600", "150", "Bestellungen", "0", "0",
                                                            "Rechnungen", "0", "300"}
                                             << "Kunden" << 2;
        // Kunden.KundenID is itself a key to Person and the target of Bestellungen's key, so one
        // end leaves that row and another arrives in it.
        QTest::newRow("a key's own end beside a referenced end") << QStringList{
            "CREATE TABLE Person (id INTEGER PRIMARY KEY)",
            "CREATE TABLE Kunden (KundenID INTEGER PRIMARY KEY REFERENCES Person(id), Name TEXT)",
            "CREATE TABLE Bestellungen (Nr INTEGER PRIMARY KEY, KundenID INTEGER REFERENCES Kunden(KundenID))"}
                                                                 << QStringList{"Person", "0", "0", "Bestellungen",
                                                                                "0", "300", "Kunden", "600", "100"}
                                                                 << "Kunden" << 2;
        QTest::newRow("three keys to one key") << QStringList{
            "CREATE TABLE Kunden (KundenID INTEGER PRIMARY KEY, Name TEXT)",
            "CREATE TABLE A (k INTEGER REFERENCES Kunden(KundenID))",
            "CREATE TABLE B (k INTEGER REFERENCES Kunden(KundenID))",
            "CREATE TABLE C (k INTEGER REFERENCES Kunden(KundenID))"}
                                               << QStringList{"Kunden", "600", "200", "C", "0", "0", "A", "0", "200",
                                                              "B", "0", "400"}
                                               << "Kunden" << 3;
    }
    // Ends that meet one edge of a box in one row get their own points, evenly over the
    // row and ordered by where their lines come from, and their labels do not overlap:
    // as drawn and after the boxes were moved.
    void ends_at_one_spot_are_spread()
    {
        QFETCH(QStringList, tables);
        QFETCH(QStringList, placed);
        QFETCH(QString, hub);
        QFETCH(int, ends);
        run_sql(tables);
        auto view = open_view();
        struct End {
            QPointF at, far;
            const QGraphicsItem* label;
        };
        // The ends on the hub's edges, with where their lines come from and their labels.
        const auto hub_ends = [&] {
            std::vector<End> found;
            const QRectF body = view->box(hub)->body_rect();
            for (const schema_graphics::RelationLine* line : view->lines()) {
                const QPainterPath& path = line->path();
                const QPointF start = path.elementAt(0), end = path.elementAt(path.elementCount() - 1);
                const auto [one, n] = line->labels();
                if (line->box_fk() == view->box(hub)) found.push_back({start, end, n});
                if (line->box_pk() == view->box(hub)) found.push_back({end, start, one});
            }
            return std::pair{found, body};
        };
        // Each end must lie on the left or right edge of the hub's body; sorted by height,
        // neighbours are more than 3 apart yet within one row, their far ends keep the same order
        // so no lines cross at the edge, three ends are evenly spaced, and no two labels overlap.
        const auto check = [&](const char* when) {
            auto [found, body] = hub_ends();
            QCOMPARE(int(found.size()), ends);
            for (const End& e : found)
                QVERIFY2(qFuzzyCompare(e.at.x(), body.left()) || qFuzzyCompare(e.at.x(), body.right()), when);
            std::sort(found.begin(), found.end(), [](const End& a, const End& b) { return a.at.y() < b.at.y(); });
            for (size_t i = 0; i + 1 < found.size(); ++i) {
                const End& a = found[i];
                const End& b = found[i + 1];
                QVERIFY2(b.at.y() - a.at.y() > 3, when);                     // apart
                QVERIFY2(b.at.y() - a.at.y() < schema_graphics::ROW_H, when);  // in one row
                QVERIFY2(a.far.y() <= b.far.y(), when);                        // no crossing at the edge
                if (i + 2 < found.size())
                    QVERIFY2(qFuzzyCompare(found[i + 2].at.y() - b.at.y(), b.at.y() - a.at.y()), when);  // evenly
            }
            for (const End& a : found)
                for (const End& b : found)
                    if (&a != &b)
                        QVERIFY2(!a.label->sceneBoundingRect().intersects(b.label->sceneBoundingRect()), when);
        };
        // placed holds triples of box name, x and y.
        for (qsizetype i = 0; i + 2 < placed.size(); i += 3)
            view->box(placed[i])->setPos(placed[i + 1].toDouble(), placed[i + 2].toDouble());
        check("after moving the boxes");
        view->refresh();  // drawn anew at the remembered places
        QVERIFY(routed(*view));
        check("as drawn");
        // The hub moves to the other side: every end there changes its edge.
        view->box(hub)->setPos(-800, view->box(hub)->pos().y());
        check("after moving the hub");
    }

    // Boxes come with the drawing; each line and its labels once the line has its way
    // around the boxes between its ends.
    void lines_appear_once_routed()
    {
        run_sql({"CREATE TABLE a (id INTEGER PRIMARY KEY, d INTEGER REFERENCES d(id))", "CREATE TABLE b (x)",
                 "CREATE TABLE c (x)", "CREATE TABLE d (id INTEGER PRIMARY KEY, b INTEGER REFERENCES b(rowid))"});
        // The view is built without waiting, so the state before routing ends can be seen.
        SchemaView view(*_db);
        view.resize(1000, 700);
        QSignalSpy done(&view, &SchemaView::lines_routed);
        // Boxes are visible at once; the two lines and their labels stay hidden until routing
        // ends.
        QCOMPARE(view.boxes().size(), size_t(4));
        for (const auto& [name, box] : view.boxes()) QVERIFY2(box->isVisible(), qPrintable(name));
        QCOMPARE(view.lines().size(), size_t(2));
        QVERIFY(view.is_routing());
        for (const schema_graphics::RelationLine* line : view.lines()) {
            QVERIFY(!line->isVisible());
            QVERIFY(!line->labels().first->isVisible());
            QVERIFY(!line->labels().second->isVisible());
        }
        QVERIFY(routed(view));
        // lines_routed fires once for the whole drawing.
        QCOMPARE(done.size(), 1);
        // a and d lie in one row with b and c between them.
        const auto* a_to_d = view.lines().front();
        // The first line is a's key to d; the bodies of b and c, which lie between them in the
        // row, must not be crossed by its path.
        QCOMPARE(a_to_d->box_pk(), view.box("d"));
        for (const char* between : {"b", "c"})
            QVERIFY2(!schema_route::passes_over(a_to_d->path(), view.box(between)->body_rect()), between);
    }

    // A drawing of tables in a chain, each with a key to the one before: more lines than
    // one turn of the event loop routes.
    static QStringList chain_of_tables(int tables)
    {
        // t0 has no key and each later t_i refers to t_(i-1), so n tables give n - 1 lines.
        QStringList sql{"CREATE TABLE t0 (id INTEGER PRIMARY KEY)"};
        for (int i = 1; i < tables; ++i)
            sql << QStringLiteral("CREATE TABLE t%1 (id INTEGER PRIMARY KEY, prev INTEGER REFERENCES t%2(id))").arg(i).arg(i - 1);
        return sql;
    }

    // A refresh while the lines of the drawing before are routed routes the lines drawn
    // now, each of them, and says so once.
    void refresh_while_routing_drops_the_stale_routing()
    {
        run_sql(chain_of_tables(40));
        SchemaView view(*_db);
        view.resize(1000, 700);
        const auto shown = [&] {
            return std::count_if(view.lines().begin(), view.lines().end(), [](const auto* l) { return l->isVisible(); });
        };
        // The event loop turns until a first line is shown, so the refresh below lands while
        // routing is still under way.
        for (int turn = 0; turn < 1000 && shown() == 0; ++turn) QCoreApplication::processEvents();
        QVERIFY(shown() > 0);
        QVERIFY(view.is_routing());
        QSignalSpy done(&view, &SchemaView::lines_routed);
        // neu adds one key, so 39 chain lines plus 1 make 40, all hidden again right after the
        // refresh.
        run_sql({"CREATE TABLE neu (id INTEGER PRIMARY KEY, t INTEGER REFERENCES t20(id))"});
        view.refresh();
        QCOMPARE(view.lines().size(), size_t(40));
        QCOMPARE(shown(), 0);
        QVERIFY(routed(view));
        // The short wait gives a late lines_routed from the routing dropped by the refresh time to
        // arrive; the count must stay at one.
        QTest::qWait(50);
        QCOMPARE(done.size(), 1);
        // Counting RelationLine items in the scene checks that no line of the earlier drawing was
        // left behind.
        int in_scene = 0;
        for (const QGraphicsItem* item : view.scene()->items())
            if (item->type() == schema_graphics::RelationLine::Type) ++in_scene;
        QCOMPARE(in_scene, 40);
        QVERIFY(view.box("neu"));
        QCOMPARE(view.box("neu")->lines().size(), size_t(1));
        QVERIFY(view.box("neu")->lines().front()->isVisible());
    }

    // Closing the diagram's tab while its lines are routed ends the routing with it.
    void closing_the_tab_while_routing_is_safe()
    {
        run_sql(chain_of_tables(60));
        // _db is reset before the main window opens the same file itself.
        const QString file = _db.path("diagram.db");
        _db.reset();
        MainWindow win;
        MainWindow::TestHook(win).open_db_path(file);
        win.findChild<QAction*>(QStringLiteral("act_schema"))->trigger();
        // A QPointer turns null when the view is deleted, which shows that closing the tab
        // destroyed it.
        QPointer<SchemaView> view =
            qobject_cast<SchemaView*>(MainWindow::TestHook(win).tab_registry().tab_for_key(QStringLiteral("schema_diagram")));
        QVERIFY(view);
        QCoreApplication::processEvents();
        QVERIFY(view->is_routing());
        emit win.tabs()->tabCloseRequested(win.tabs()->indexOf(view));
        ui_test::process_deletes();
        QVERIFY(!view);
        QVERIFY(!MainWindow::TestHook(win).tab_registry().tab_for_key(QStringLiteral("schema_diagram")));
        // The wait lets any timer left from the stopped routing fire before the diagram opens
        // again.
        QTest::qWait(100);
        // The diagram opens again and routes all its lines.
        win.findChild<QAction*>(QStringLiteral("act_schema"))->trigger();
        view = qobject_cast<SchemaView*>(MainWindow::TestHook(win).tab_registry().tab_for_key(QStringLiteral("schema_diagram")));
        QVERIFY(view);
        QVERIFY(routed(*view));
        // Sixty chained tables give 59 lines.
        QCOMPARE(view->lines().size(), size_t(59));
    }

    void corridors_of_the_samples_data()
    {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<QSize>("window");
        // Each sample database is drawn at two window sizes, and each row is named by key and
        // width.
        for (const SampleDbInfo& s : SAMPLE_DBS)
            for (const QSize window : {QSize(1366, 768), QSize(1920, 1080)})
                QTest::addRow("%s at %d", qPrintable(s.key), window.width()) << s.key << window;
    }
    // In the diagrams of the sample databases no two lines run side by side closer than
    // 10 units over more than 20: each takes a corridor of its own.
    void corridors_of_the_samples()
    {
        QFETCH(QString, sample);
        QFETCH(QSize, window);
        _db.reset();
        const QString file = _db.path(sample + QStringLiteral(".db"));
        create_sample_db(sample, file);
        DatabaseManager db;
        db.open(file);
        SchemaView view(db);
        view.resize(window);
        view.show();
        QVERIFY(routed(view));
        constexpr qreal GAP = 10, ALONG = 20;
        const auto name = [](const schema_graphics::RelationLine* l) {
            return l->box_fk()->table_name() + QStringLiteral("→") + l->fk().table;
        };
        const std::vector<schema_graphics::RelationLine*>& lines = view.lines();
        QVERIFY(lines.size() >= 3);
        // Every straight piece of each line is compared with every parallel piece of each later
        // line; apart is the distance between their axes, along the length over which their spans
        // overlap. Example: horizontal pieces at y 100 and y 106 spanning x 0 to 50 and 30 to 90
        // are 6 apart over 20, which still passes.
        for (size_t i = 0; i < lines.size(); ++i)
            for (size_t j = i + 1; j < lines.size(); ++j)
                for (const QLineF& p : straight_pieces(lines[i]->path()))
                    for (const QLineF& q : straight_pieces(lines[j]->path())) {
                        const bool vertical = p.dx() == 0;
                        // A vertical piece is never compared with a horizontal one.
                        if (vertical != (q.dx() == 0)) continue;
                        const qreal apart = vertical ? std::abs(p.x1() - q.x1()) : std::abs(p.y1() - q.y1());
                        const auto span = [&](const QLineF& l) {
                            const qreal a = vertical ? l.y1() : l.x1(), b = vertical ? l.y2() : l.x2();
                            return std::pair{std::min(a, b), std::max(a, b)};
                        };
                        const auto [p0, p1] = span(p);
                        const auto [q0, q1] = span(q);
                        const qreal along = std::min(p1, q1) - std::max(p0, q0);
                        QVERIFY2(apart >= GAP || along <= ALONG,
                                 qPrintable(QStringLiteral("%1 and %2: %3 apart over %4")
                                                .arg(name(lines[i]), name(lines[j]))
                                                .arg(apart)
                                                .arg(along)));
                    }
    }

    void key_without_its_column_points_at_the_primary_key()
    {
        // REFERENCES Kunden names no column, so the key points at Kunden's primary key, KundenID,
        // which is not the first column; the line must end at that row.
        run_sql({"CREATE TABLE Kunden (Name TEXT, KundenID INTEGER PRIMARY KEY)",
                 "CREATE TABLE Bestellungen (BestellID INTEGER PRIMARY KEY, KundenID INTEGER REFERENCES Kunden)"});
        auto view = open_view();
        QCOMPARE(view->lines().size(), size_t(1));
        const auto* line = view->lines().front();
        QCOMPARE(line->path().elementAt(line->path().elementCount() - 1),
                 view->box("Kunden")->row_anchor("KundenID", false));  // the key row, not the middle
        // The key without a column also counts as existing, so drawing the same relation is
        // refused.
        dialog_seam::push_reply(int(QMessageBox::Ok));
        emit view->graphics_view()->relation_requested("Bestellungen", "KundenID", "Kunden", "KundenID");
        QCOMPARE(last_text(), QStringLiteral("Diese Beziehung existiert bereits."));
    }

    void a_key_names_its_table_in_any_letter_case_data()
    {
        QTest::addColumn<QString>("references");
        QTest::newRow("table in lower case") << "kunden(KundenID)";
        QTest::newRow("table and column in other case") << "KUNDEN(kundenid)";
        QTest::newRow("table only") << "kunden";
    }
    // SQLite finds the table of a key ignoring ASCII letter case: so does the diagram.
    void a_key_names_its_table_in_any_letter_case()
    {
        QFETCH(QString, references);
        // Each row spells the referenced table in another letter case, with or without a column.
        run_sql({"CREATE TABLE Kunden (Name TEXT, KundenID INTEGER PRIMARY KEY)",
                 "CREATE TABLE Bestellungen (BestellID INTEGER PRIMARY KEY, KundenID INTEGER REFERENCES " + references +
                     ")"});
        auto view = open_view();
        QCOMPARE(view->lines().size(), size_t(1));
        const auto* line = view->lines().front();
        QCOMPARE(line->path().elementAt(line->path().elementCount() - 1),
                 view->box("Kunden")->row_anchor("KundenID", false));
        dialog_seam::push_reply(int(QMessageBox::Ok));
        emit view->graphics_view()->relation_requested("Bestellungen", "KundenID", "Kunden", "KundenID");
        QCOMPARE(last_text(), QStringLiteral("Diese Beziehung existiert bereits."));
        // The refused drag added no second key.
        QCOMPARE(SchemaReader(*_db).read_table("Bestellungen").foreign_keys.size(), size_t(1));
    }

    void names_that_need_quoting_are_drawn_and_linked()
    {
        // Table and column names with quotes, spaces, a semicolon, a hyphen, an apostrophe and an
        // emoji appear unquoted in titles and still yield a working key.
        run_sql({"CREATE TABLE \"Kunde \"\"Nord\"\" 🚀\" (\"Nr. 1\" INTEGER PRIMARY KEY, \"it's\" TEXT)",
                 "CREATE TABLE \"Auftrag; DROP TABLE x\" (id INTEGER PRIMARY KEY, \"Kunde-Nr\" INTEGER)"});
        auto view = open_view();
        QCOMPARE(view->box("Kunde \"Nord\" 🚀")->title_item()->text(), QStringLiteral("Kunde \"Nord\" 🚀"));
        dialog_seam::push_reply(ui_test::JA);
        emit view->graphics_view()->relation_requested("Auftrag; DROP TABLE x", "Kunde-Nr", "Kunde \"Nord\" 🚀", "Nr. 1");
        QCOMPARE(fk_texts(*_db, "Auftrag; DROP TABLE x"), QStringList{"Kunde-Nr->Kunde \"Nord\" 🚀.Nr. 1"});
        QCOMPARE(view->lines().size(), size_t(1));
    }

    void a_real_drag_in_relation_mode_adds_the_key()
    {
        run_sql(SHOP_SCHEMA);
        auto view = open_view();
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->relation_action()->setChecked(true);
        auto* gv = view->graphics_view();
        // Press and release points lie 20 units right of each KundenID row's anchor.
        const QPointF from = view->box("Bestellungen")->row_anchor("KundenID", false) + QPointF(20, 0);
        const QPointF to = view->box("Kunden")->row_anchor("KundenID", false) + QPointF(20, 0);
        dialog_seam::push_reply(ui_test::JA);
        QTest::mousePress(gv->viewport(), Qt::LeftButton, {}, gv->mapFromScene(from));
        QTest::mouseMove(gv->viewport(), gv->mapFromScene(to));
        QTest::mouseRelease(gv->viewport(), Qt::LeftButton, {}, gv->mapFromScene(to));
        QCOMPARE(fk_texts(*_db, "Bestellungen"), QStringList{"KundenID->Kunden.KundenID"});
        QCOMPARE(view->lines().size(), size_t(1));
    }

    void picture_sizes_data()
    {
        QTest::addColumn<QRectF>("span");  // a null rect: the diagram of one 3-column table
        QTest::addColumn<QSize>("png");
        QTest::addColumn<QSize>("svg");
        // The SVG adds 48 to each dimension of the span, 800 by 500 giving 848 by 548, and the PNG
        // doubles that; a fractional span rounds up after scaling: 100.3 gives 101 + 48 = 149 in
        // the SVG and 200.6 gives 201 + 96 = 297 in the PNG.
        QTest::newRow("items over 800 x 500") << QRectF(0, 0, 800, 500) << QSize(1696, 1096) << QSize(848, 548);
        QTest::newRow("fractional span rounds up") << QRectF(0.25, 0, 100.3, 10) << QSize(297, 116) << QSize(149, 58);
        QTest::newRow("one table") << QRectF() << QSize(508, 312) << QSize(254, 156);
    }
    void picture_sizes()
    {
        QFETCH(QRectF, span);
        QFETCH(QSize, png);
        QFETCH(QSize, svg);
        run_sql({"CREATE TABLE t (a, b, c)"});
        auto view = open_view();
        // For a span the scene is emptied and holds one rectangle, so the picture size follows
        // from it alone.
        if (!span.isNull()) {
            view->scene()->clear();
            auto* rect = view->scene()->addRect(span, Qt::NoPen, Qt::darkGreen);
            Q_UNUSED(rect);
        }
        const QString png_path = _db.path("d.png");
        const QString svg_path = _db.path("d.svg");
        QVERIFY(view->write_png(png_path));
        QVERIFY(view->write_svg(svg_path));

        const QImage image(png_path);
        QCOMPARE(image.size(), png);
        QVERIFY(has_drawn_pixels(image));
        QSvgRenderer renderer(svg_path);
        QVERIFY(renderer.isValid());
        QCOMPARE(renderer.defaultSize(), svg);
        // The view box starts at the origin and matches the default size.
        QCOMPARE(renderer.viewBox(), QRect(QPoint(0, 0), svg));
        QFile file(svg_path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("<title>Kalvento Schema</title>"));
    }

    // Texts in the SVG are as large as in the PNG (and on screen): their ink covers as
    // much of the picture when both are drawn at one size.
    void svg_texts_have_the_size_of_the_png()
    {
        // Long column names give the box enough text to compare.
        run_sql({"CREATE TABLE Bestellpositionen (Positionsnummer INTEGER PRIMARY KEY, Artikelbezeichnung TEXT, "
                 "Lieferdatum DATE, Einzelpreis REAL, Bemerkungen TEXT)"});
        auto view = open_view();
        const QString svg_path = _db.path("d.svg");
        QVERIFY(view->write_svg(svg_path));
        const QImage png = view->render_image().convertToFormat(QImage::Format_ARGB32);
        // The SVG is rendered at the PNG's size onto white, so the two dark-pixel counts compare
        // directly.
        QImage svg(png.size(), QImage::Format_ARGB32);
        svg.fill(Qt::white);
        QSvgRenderer renderer(svg_path);
        QVERIFY(renderer.isValid());
        {
            QPainter painter(&svg);
            renderer.render(&painter);
        }
        // Dark pixels: mostly the texts (the frame is the same in both).
        const auto ink = [](const QImage& image) {
            qint64 count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qGray(image.pixel(x, y)) < 140) ++count;
            return count;
        };
        // The ink counts must agree within 15 percent.
        const double ratio = double(ink(svg)) / double(ink(png));
        QVERIFY2(ratio > 0.85 && ratio < 1.15, qPrintable(QString::number(ratio)));
    }

    // The export command draws in bands of rows (repainting the window between them) and
    // encodes on a thread: the picture is the one drawn whole, and the wait cursor shows.
    void png_export_draws_in_bands_and_repaints()
    {
        QStringList tables;
        // Twenty tables, each referring to the one before and t1 to t20, make a drawing taller
        // than 2048 pixels.
        for (int i = 1; i <= 20; ++i)
            tables << QStringLiteral("CREATE TABLE t%1 (id INTEGER PRIMARY KEY, a TEXT, b TEXT, c TEXT, d TEXT, r "
                                     "INTEGER REFERENCES t%2(id))")
                          .arg(i)
                          .arg(i > 1 ? i - 1 : 20);
        run_sql(tables);
        auto view = open_view();
        const QImage whole = view->render_image();
        QVERIFY2(whole.height() > 2 * 1024, qPrintable(QString::number(whole.height())));
        int pulses = 0;
        // The callback counts the pulses the banded drawing gives; at least one must come.
        const QImage banded = view->render_image([&] { ++pulses; });
        QVERIFY(pulses >= 1);
        QCOMPARE(banded.size(), whole.size());
        int worst = 0;
        // The whole and banded images are compared channel by channel; the largest difference must
        // stay within 32.
        for (int y = 0; y < whole.height(); ++y) {
            const QRgb* a = reinterpret_cast<const QRgb*>(whole.constScanLine(y));
            const QRgb* b = reinterpret_cast<const QRgb*>(banded.constScanLine(y));
            for (int x = 0; x < whole.width(); ++x)
                worst = std::max({worst, std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                  std::abs(qBlue(a[x]) - qBlue(b[x]))});
        }
        QVERIFY2(worst <= 32, qPrintable(QString::number(worst)));  // antialiased edges only

        std::optional<Qt::CursorShape> seen;
        QTimer::singleShot(0, view.get(), [&] {
            if (const QCursor* c = QApplication::overrideCursor()) seen = c->shape();
        });
        const QString target = _db.path("bild.png");
        // The save dialog's reply is the target path; export_png writes there with the wait cursor
        // shown, as the timer checks.
        dialog_seam::push_reply(target);
        view->export_png();
        QCOMPARE(seen, std::optional<Qt::CursorShape>(Qt::WaitCursor));
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(QImage(target).size(), whole.size());
    }

    void svg_renders_in_an_outside_reader()
    {
        // The test is skipped where the converter cannot be found on the path.
        const QString rsvg = QStandardPaths::findExecutable(QStringLiteral("rsvg-convert"));
        if (rsvg.isEmpty()) QSKIP("rsvg-convert (librsvg2-bin) is not installed");
        run_sql(SHOP_SCHEMA);
        // Names with <, & and > must be escaped in the SVG for the converter to read it.
        run_sql({"CREATE TABLE \"Zeichen <&> 🚀\" (\"a&b\" INTEGER PRIMARY KEY, \"<x>\" DATE REFERENCES Kunden(KundenID))"});
        _db->metadata().save_query(QStringLiteral("Umsatz"), QStringLiteral("SELECT Name FROM Kunden"));
        auto view = open_view();
        view->show_queries_action()->setChecked(true);
        const QString svg_path = _db.path("schema.svg");
        QVERIFY(view->write_svg(svg_path));
        QProcess p;
        p.start(rsvg, {QStringLiteral("-o"), _db.path("rsvg.png"), svg_path});
        QVERIFY(p.waitForFinished(60000));
        // On failure the message carries the converter's error output.
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAllStandardError().constData());
        const QImage rendered(_db.path("rsvg.png"));
        // The converter's picture must have the size the SVG declares.
        QCOMPARE(rendered.size(), QSvgRenderer(svg_path).defaultSize());
    }

    void export_commands_data()
    {
        QTest::addColumn<bool>("svg");
        QTest::newRow("png") << false;
        QTest::newRow("svg") << true;
    }
    void export_commands()
    {
        QFETCH(bool, svg);
        const QString ext = svg ? QStringLiteral("svg") : QStringLiteral("png");
        const QString kind = svg ? QStringLiteral("SVG") : QStringLiteral("PNG");
        run_sql(SHOP_SCHEMA);
        QSettings settings(_db.path("paths.ini"), QSettings::IniFormat);
        PathHistory paths(&settings);
        auto view = open_view(&paths);
        // run calls the export for this row's format; both ask for a file through the seam.
        const auto run = [&] { svg ? view->export_svg() : view->export_png(); };

        // Cancelled: nothing written, nothing remembered.
        dialog_seam::push_reply(QString());
        run();
        const dialog_seam::Request asked = dialog_seam::requests().constLast();
        QCOMPARE(asked.title, svg ? QStringLiteral("Als SVG speichern") : QStringLiteral("Als PNG speichern"));
        QCOMPARE(asked.filter, svg ? QStringLiteral("SVG-Vektorgrafik (*.svg)") : QStringLiteral("PNG-Bild (*.png)"));
        // The dialog proposes schema.<ext> in its start folder and sets the default suffix.
        QVERIFY(asked.dir.endsWith(QStringLiteral("/schema.") + ext));
        QCOMPARE(asked.default_suffix, ext);  // a name typed without one gets it
        // The status before the failures, kept to show that failed writes leave it unchanged.
        const QString status = view->status_text();

        // A path that cannot be written: the box, the status kept, no file left.
        const QStringList bad{_db.path("fehlt/ordner/schema." + ext), _db.folder()};
        for (const QString& target : bad) {
            dialog_seam::push_reply(target);
            dialog_seam::push_reply(int(QMessageBox::Ok));
            run();
            QCOMPARE(last_title(), QStringLiteral("Fehler"));
            QCOMPARE(last_text(), kind + QStringLiteral(" konnte nicht gespeichert werden:\n") + target);
            QCOMPARE(view->status_text(), status);
        }
        // The missing folders are not created and no file of the format is left in the folder.
        QVERIFY(!QDir(_db.path("fehlt")).exists());
        QCOMPARE(QDir(_db.folder()).entryList({"*." + ext}), QStringList{});

        // Written, and an older file of the name replaced.
        const QString target = _db.path("bild." + ext);
        // A three-byte file under the target name; afterwards the file holds over 100 bytes, so it
        // was replaced.
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("alt");
        old.close();
        dialog_seam::push_reply(target);
        run();
        QCOMPARE(view->status_text(), QStringLiteral("  ") + kind + QStringLiteral(" gespeichert: bild.") + ext);
        QVERIFY(QFileInfo(target).size() > 100);
        // After a successful save the export start folder remembered by PathHistory is the
        // target's folder.
        QCOMPARE(paths.start_dir(QStringLiteral("export")), QFileInfo(_db.folder()).absoluteFilePath());
    }

    void main_window_opens_one_diagram_and_refreshes_it()
    {
        run_sql(SHOP_SCHEMA);
        const QString file = _db.path("diagram.db");
        _db.reset();
        MainWindow win;
        MainWindow::TestHook(win).open_db_path(file);
        win.findChild<QAction*>(QStringLiteral("act_schema"))->trigger();
        auto* view = qobject_cast<SchemaView*>(MainWindow::TestHook(win).tab_registry().tab_for_key(QStringLiteral("schema_diagram")));
        QVERIFY(view);
        QCOMPARE(win.tabs()->tabText(win.tabs()->currentIndex()), QStringLiteral("  🗺 Schema-Diagramm"));
        const int tabs = win.tabs()->count();
        SqlRunner::exec(win.db().raw_connection(), QStringLiteral("CREATE TABLE Neu (x)"));
        win.findChild<QAction*>(QStringLiteral("act_schema"))->trigger();
        QCOMPARE(win.tabs()->count(), tabs);
        QVERIFY(view->box("Neu"));

        // A key drawn in the diagram runs the schema fan-out, which redraws the diagram once more.
        dialog_seam::push_reply(ui_test::JA);
        emit view->graphics_view()->relation_requested("Bestellungen", "KundenID", "Kunden", "KundenID");
        // After the key is added the diagram shows its single line and the new status.
        QCOMPARE(view->lines().size(), size_t(1));
        QVERIFY(view->status_text().startsWith(QStringLiteral("  Fremdschlüssel angelegt: ")));
    }
};

// Provides main, creating the application object and running each private slot of
// TestSchemaDiagram.
QTEST_MAIN(TestSchemaDiagram)
#include "test_schema_diagram.moc"
