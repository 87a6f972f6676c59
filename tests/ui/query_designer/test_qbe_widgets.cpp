// The query designer's grid, canvas, table boxes and add dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <tuple>

#include "ui/query_designer/qbe_constants.h"
#include "ui/query_designer/qbe_grid.h"
#include "ui/query_designer/qbe_widgets.h"

using namespace qbe_detail;

namespace {

using Fields = std::vector<std::pair<QString, QString>>;

// Builds a TableSchema for the canvas and box tests, with columns numbered from 0 in the given
// order; the helper sets no column type.
TableSchema schema(const QString& name, const QStringList& columns, bool view = false)
{
    TableSchema s;
    s.name = name;
    s.is_view = view;
    int cid = 0;
    for (const QString& c : columns) {
        ColumnInfo info;
        info.cid = cid++;
        info.name = c;
        // cid was incremented on the line before, so cid == 1 holds only for the first column:
        // that column alone becomes the key, and only when the source is not a view.
        info.primary_key = cid == 1 && !view ? 1 : 0;
        s.columns.push_back(info);
    }
    return s;
}

// Gives the (source, field) pairs that refresh_fields offers: first the source's "*" pair, then
// one pair per column, so {"a"} yields T.*, T.a.
Fields fields_of(const QString& source, const QStringList& columns)
{
    Fields fields = {{source, "*"}};
    for (const QString& c : columns) fields.emplace_back(source, c);
    return fields;
}

// Renders each spec as "table.field" so a whole grid's columns compare as one list.
QStringList spec_fields(const std::vector<ColumnSpec>& specs)
{
    QStringList out;
    for (const ColumnSpec& s : specs) out << s.table + "." + s.field;
    return out;
}

QStringList header_texts(const QTableWidget& grid)
{
    QStringList out;
    // Reads header labels in on-screen order: each visual position is mapped to its logical
    // section before its item is read, so a moved section shows where it is drawn.
    for (int v = 0; v < grid.columnCount(); ++v) out << grid.horizontalHeaderItem(grid.horizontalHeader()->logicalIndex(v))->text();
    return out;
}


}  // namespace

class TestQbeWidgets : public QObject {
    Q_OBJECT

private slots:
    void add_field_fills_first_empty_column_then_appends()
    {
        // add_field returns the column it used, taking the leftmost column with no field before
        // appending a new one.
        QbeGrid grid;
        grid.refresh_fields(fields_of("Kunden", {"a", "b", "c", "d", "e", "f", "g", "h", "i"}));
        QCOMPARE(grid.columnCount(), MIN_COLS);
        // Eight adds fill columns 0 to 7 in turn; 'a' + i gives the field names a to h.
        for (int i = 0; i < 8; ++i) QCOMPARE(grid.add_field("Kunden", QString(QChar('a' + i))), i);
        grid.field_combo(2)->setCurrentIndex(0);  // an emptied column is filled first
        QCOMPARE(grid.add_field("Kunden", "i"), 2);
        // Column 2 is taken again, so this add finds no empty column and appends column 8,
        // labelled "9" because the headers count from 1.
        QCOMPARE(grid.add_field("Kunden", "i"), 8);
        QCOMPARE(grid.columnCount(), 9);
        QCOMPARE(header_texts(grid).last(), QString("9"));
        QCOMPARE(grid.table_label(8)->text(), QString("Kunden"));
        // In each field combo item 0 is the empty choice, item 1 the source's all-fields entry,
        // and items from 2 on the columns, whose tooltip holds the full table.field name.
        QCOMPARE(grid.field_combo(8)->itemText(1), QString("*  Kunden"));
        QCOMPARE(grid.field_combo(8)->itemData(2, Qt::ToolTipRole).toString(), QString("Kunden.a"));
        // A pair that is not offered is appended to the choice.
        QCOMPARE(grid.add_field("Fremd", "x"), 9);
        QCOMPARE(spec_fields(grid.get_column_specs()).last(), QString("Fremd.x"));
    }

    void or_rows_keep_inner_gaps_data()
    {
        // Each row gives the Oder cells typed, the or_rows expected after trimming, and the first
        // Oder value expected in or_.
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QStringList>("or_rows");
        QTest::addColumn<QString>("or_");
        QTest::newRow("gap kept") << QStringList{" a ", "", "b"} << QStringList{"a", "", "b"} << "a";
        // Blank cells at the end are dropped and the rest trimmed, but a blank before a value
        // stays as an empty entry so later Oder rows keep their place; or_ is then that empty
        // first entry.
        QTest::newRow("leading gap") << QStringList{"", "x", " "} << QStringList{"", "x"} << "";
        QTest::newRow("none") << QStringList{} << QStringList{} << "";
    }

    void or_rows_keep_inner_gaps()
    {
        QFETCH(QStringList, cells);
        QFETCH(QStringList, or_rows);
        QFETCH(QString, or_);
        QbeGrid grid;
        grid.refresh_fields(fields_of("T", {"f"}));
        grid.add_field("T", "f");
        // Cells go into the Oder rows of column 0; the criteria is trimmed too, "  x  " becoming
        // "x".
        for (int k = 0; k < cells.size(); ++k) grid.or_edit(0, k)->setText(cells[k]);
        grid.criteria_edit(0)->setText("  x  ");
        const ColumnSpec spec = grid.get_column_specs().at(0);
        QCOMPARE(spec.or_rows, or_rows);
        QCOMPARE(spec.or_, or_);
        QCOMPARE(spec.criteria, QString("x"));
    }

    void refreshed_choices_empty_columns_of_removed_sources_silently()
    {
        // Choices that lose a source empty its columns in place: B.y stays in column 1, column 0
        // keeps no table label, and no changed signal comes.
        QbeGrid grid;
        Fields fields = fields_of("A", {"x"});
        const Fields b = fields_of("B", {"y"});
        fields.insert(fields.end(), b.begin(), b.end());
        grid.refresh_fields(fields);
        grid.add_field("A", "x");
        grid.add_field("B", "y");
        QSignalSpy changed(&grid, &QbeGrid::changed);
        grid.refresh_fields(fields_of("B", {"y"}));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(spec_fields(grid.get_column_specs()), QStringList{"B.y"});
        QCOMPARE(grid.table_label(0)->text(), QString());
    }

    void moving_columns_renumbers_and_keeps_their_cells()
    {
        // Column 2 carries two Oder values and an aggregate; with four Oder rows shown, moving it
        // to the front must carry its cells along and renumber the headers.
        QbeGrid grid;
        grid.refresh_fields(fields_of("T", {"a", "b", "c"}));
        for (const char* f : {"a", "b", "c"}) grid.add_field("T", f);
        grid.or_edit(2, 0)->setText("o1");
        grid.or_edit(2, 1)->setText("o2");
        grid.aggregate_combo(2)->setCurrentText("Summe");
        grid.add_or_row();
        grid.add_or_row();
        grid.add_or_row();
        QCOMPARE(grid.visible_or_rows(), 4);
        QSignalSpy changed(&grid, &QbeGrid::changed);
        // move_column rebuilds the grid, which sets the shown Oder rows to what the values need,
        // two here, and makes the moved column current.
        grid.move_column(2, 0);
        QVERIFY(changed.count() >= 1);
        QCOMPARE(header_texts(grid).mid(0, 3), (QStringList{"1", "2", "3"}));
        QCOMPARE(spec_fields(grid.get_column_specs()), (QStringList{"T.c", "T.a", "T.b"}));
        QCOMPARE(grid.get_column_specs()[0].aggregate, QString("Summe"));
        QCOMPARE(grid.get_column_specs()[0].or_rows, (QStringList{"o1", "o2"}));
        QCOMPARE(grid.visible_or_rows(), 2);  // as many as the Oder values need
        QVERIFY(grid.isRowHidden(ROW_OR + 2));
        QCOMPARE(grid.currentColumn(), 0);

        // Dragging a header section moves the column the same way (after the header's move).
        grid.horizontalHeader()->moveSection(0, 2);
        QTRY_COMPARE(grid.horizontalHeader()->logicalIndex(2), 2);  // rebuilt: index = position
        // T.c, moved from position 0 to 2, is back at the end and stays the current column.
        QCOMPARE(spec_fields(grid.get_column_specs()), (QStringList{"T.a", "T.b", "T.c"}));
        QCOMPARE(grid.currentColumn(), 2);
    }

    void deleting_columns()
    {
        // Deleting a column removes it even below MIN_COLS, an index past the end is ignored, and
        // the last remaining column is never removed.
        QbeGrid grid;
        grid.refresh_fields(fields_of("T", {"a", "b"}));
        grid.add_field("T", "a");
        grid.add_field("T", "b");
        grid.delete_column(0);
        QCOMPARE(spec_fields(grid.get_column_specs()), QStringList{"T.b"});
        QCOMPARE(grid.columnCount(), MIN_COLS - 1);
        grid.delete_column(99);  // ignored
        while (grid.columnCount() > 1) grid.delete_column(grid.columnCount() - 1);
        grid.delete_column(0);
        QCOMPARE(grid.columnCount(), 1);
        QVERIFY(grid.get_column_specs().empty());
        grid.add_field("T", "a");
        grid.add_field("T", "b");
        // The Delete key acts on the current column only on a shown, focused grid; with the field
        // row of column 0 current, T.a goes and T.b remains.
        grid.setCurrentCell(ROW_FIELD, 0);
        grid.setFocus();
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.setFocus();
        QTest::keyClick(&grid, Qt::Key_Delete);
        QCOMPARE(spec_fields(grid.get_column_specs()), QStringList{"T.b"});
    }

    void query_types_hide_rows_but_keep_values()
    {
        // Hidden rows keep their values: the aggregate set before switching to a delete query is
        // still reported.
        QbeGrid grid;
        grid.refresh_fields(fields_of("T", {"a"}));
        grid.add_field("T", "a");
        grid.aggregate_combo(0)->setCurrentText("Max");
        // A delete query hides the aggregate, sort, show and update rows.
        grid.set_query_type(QTYPE_DELETE);
        QVERIFY(grid.isRowHidden(ROW_AGG) && grid.isRowHidden(ROW_SORT) && grid.isRowHidden(ROW_SHOW));
        QVERIFY(grid.isRowHidden(ROW_UPDATE));
        QCOMPARE(grid.get_column_specs()[0].aggregate, QString("Max"));
        grid.set_query_type(QTYPE_UPDATE);
        QVERIFY(grid.isRowHidden(ROW_AGG) && !grid.isRowHidden(ROW_SORT) && !grid.isRowHidden(ROW_UPDATE));
        // get_column_specs keeps the update text as typed, while get_update_values trims it and
        // reports no aggregate.
        grid.update_edit(0)->setText("  = a + 1 ");
        QCOMPARE(grid.get_column_specs()[0].new_value, QString("  = a + 1 "));
        QCOMPARE(grid.get_update_values()[0].new_value, QString("= a + 1"));
        QVERIFY(grid.get_update_values()[0].aggregate.isEmpty());
        grid.set_query_type(QTYPE_SELECT);
        QVERIFY(!grid.isRowHidden(ROW_AGG) && grid.isRowHidden(ROW_UPDATE));
    }

    void oder_rows_grow_by_one_per_click_up_to_six()
    {
        // A new grid shows one Oder row; each click on the "+ Oder" header row shows one more.
        QbeGrid grid;
        grid.show();
        QVERIFY(!grid.isRowHidden(ROW_OR) && grid.isRowHidden(ROW_OR + 1));
        QCOMPARE(grid.verticalHeaderItem(ROW_ADD_OR)->text(), QString("+ Oder"));
        emit grid.verticalHeader()->sectionClicked(ROW_ADD_OR);
        QCOMPARE(grid.visible_or_rows(), 2);
        grid.move_column(0, 1);  // a rebuild sets the count back to what the values need
        QCOMPARE(grid.visible_or_rows(), 1);
        emit grid.verticalHeader()->sectionClicked(ROW_ADD_OR);
        QCOMPARE(grid.visible_or_rows(), 2);
        // Ten adds stop at MAX_OR_ROWS and hide the add row; clear_all goes back to one Oder row
        // and shows the add row again.
        for (int i = 0; i < 10; ++i) grid.add_or_row();
        QCOMPARE(grid.visible_or_rows(), MAX_OR_ROWS);
        QVERIFY(grid.isRowHidden(ROW_ADD_OR));
        grid.clear_all();
        QCOMPARE(grid.visible_or_rows(), 1);
        QVERIFY(!grid.isRowHidden(ROW_ADD_OR));
    }

    void clear_all_empties_every_column()
    {
        // clear_all emits changed once for the whole grid and resets every editor, while the field
        // choices, the empty item, T.* and T.a, remain.
        QbeGrid grid;
        grid.refresh_fields(fields_of("T", {"a"}));
        grid.add_field("T", "a");
        grid.show_check(0)->setChecked(false);
        grid.sort_combo(0)->setCurrentText(SORT_DESC);
        grid.criteria_edit(0)->setText("x");
        QSignalSpy changed(&grid, &QbeGrid::changed);
        grid.clear_all();
        QCOMPARE(changed.count(), 1);
        QVERIFY(grid.get_column_specs().empty());
        QVERIFY(grid.show_check(0)->isChecked());
        QVERIFY(grid.criteria_edit(0)->text().isEmpty());
        QCOMPARE(grid.sort_combo(0)->currentIndex(), 0);
        QCOMPARE(grid.field_combo(0)->count(), 3);  // the choices stay
    }

    void drops_on_the_grid()
    {
        // A source name dropped on the grid is emitted as a table; a field payload adds a column
        // or, dropped onto an update cell, writes a reference to the field there.
        QbeGrid grid;
        grid.resize(1200, 700);
        grid.set_query_type(QTYPE_UPDATE);
        grid.refresh_fields(fields_of("__view_Umsatz", {"Summe"}));
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QSignalSpy dropped(&grid, &QbeGrid::table_dropped);

        auto* table = new QMimeData;
        // The name is trimmed before table_dropped carries it: "  Kunden \n" arrives as "Kunden".
        table->setData(MIME_KALVENTO_TABLE, "  Kunden \n");
        QbeGrid::TestHook(grid).drop(table, QPoint(5, 5));
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(dropped.at(0).at(0).toString(), QString("Kunden"));
        delete table;

        auto* field = new QMimeData;
        field->setData(MIME_JOIN_FIELD, FieldList::field_payload("__view_Umsatz", "Summe"));
        QbeGrid::TestHook(grid).drop(field, QPoint(5, 5));
        QCOMPARE(spec_fields(grid.get_column_specs()), QStringList{"__view_Umsatz.Summe"});
        // Column 1 is used because the first field drop filled column 0; its update row is shown
        // since the grid was set to an update query.
        const QRect cell = grid.visualRect(grid.model()->index(ROW_UPDATE, 1));
        QbeGrid::TestHook(grid).drop(field, cell.center());
        // The written reference drops the source's "__view_" prefix and starts with "= ".
        QCOMPARE(grid.update_edit(1)->text(), QString("= Umsatz.Summe"));
        delete field;
        // Names that SQL reads only in double quotes are written so.
        for (const auto& [source, name, expected] : {std::tuple{"Zweite \"Tab\" 😀", "Wert €", "= \"Zweite \"\"Tab\"\" 😀\".\"Wert €\""},
                                                     std::tuple{"Order", "Bücher", "= \"Order\".\"Bücher\""}}) {
            QMimeData odd;
            odd.setData(MIME_JOIN_FIELD, FieldList::field_payload(source, name));
            QbeGrid::TestHook(grid).drop(&odd, cell.center());
            QCOMPARE(grid.update_edit(1)->text(), QString(expected));
        }

        // A field payload without a separator is refused: drop returns false and the grid keeps
        // its one column.
        auto* broken = new QMimeData;
        broken->setData(MIME_JOIN_FIELD, "no separator");
        QVERIFY(!QbeGrid::TestHook(grid).drop(broken, QPoint(5, 5)));
        QCOMPARE(grid.get_column_specs().size(), size_t(1));
        delete broken;
    }

    void boxes_lay_out_in_rows_of_four()
    {
        // Boxes go in rows of four, left to right: x steps 220 from 20 to 240, and the second row
        // starts below the first row's tallest box, T1 at 300, plus 28, so T4 sits at y 348.
        TableCanvas canvas;
        for (int i = 0; i < 5; ++i) canvas.add_table(schema(QString("T%1").arg(i), {"id", "x"}));
        canvas.box("T1")->resize(200, 300);
        canvas.apply_box_sizes({});
        QCOMPARE(canvas.box("T0")->pos(), QPoint(20, 20));
        QCOMPARE(canvas.box("T1")->pos(), QPoint(240, 20));
        QCOMPARE(canvas.box("T4")->pos(), QPoint(20, 20 + 300 + 28));
        QCOMPARE(canvas.table_names(), (QStringList{"T0", "T1", "T2", "T3", "T4"}));
        // The canvas grows to hold the second row, BOX_H tall, plus a 20 margin.
        QVERIFY(canvas.minimumHeight() >= 20 + 300 + 28 + BOX_H + 20);
        canvas.add_table(schema("T0", {"other"}));  // a box of that name exists
        QCOMPARE(canvas.table_names().size(), 5);
    }

    void box_sizes_have_a_floor()
    {
        // Stored sizes are applied by box name: a width under BOX_MIN_W is raised to it, a list
        // without two numbers is ignored so the box keeps BOX_W by BOX_H, and names with no box
        // are skipped.
        TableCanvas canvas;
        canvas.add_table(schema("A", {"id"}));
        canvas.add_table(schema("B", {"id"}));
        canvas.apply_box_sizes({{"A", QVariantList{50, 400}}, {"B", QVariantList{300}}, {"C", QVariantList{1, 2}}});
        QCOMPARE(canvas.box("A")->size(), QSize(BOX_MIN_W, 400));
        QCOMPARE(canvas.box("B")->size(), QSize(BOX_W, BOX_H));
        canvas.apply_box_sizes({{"B", QVariantList{"breit", 300}}});
        QCOMPARE(canvas.box("B")->size(), QSize(BOX_W, BOX_H));
        QCOMPARE(canvas.box_sizes(), (std::vector<std::pair<QString, QSize>>{{"A", QSize(BOX_MIN_W, 400)},
                                                                          {"B", QSize(BOX_W, BOX_H)}}));

        TableBox* box = canvas.box("B");
        QSignalSpy resized(box, &TableBox::resized);
        // The resize drag measures from the press point: the jump to (-500, -500) stops at the
        // floor, then (150, 130) ends 50 wider and 30 taller than the start; resized fires three
        // times over the two moves and the end.
        box->_begin_resize(QPoint(100, 100));
        box->_continue_resize(QPoint(-500, -500));
        box->_continue_resize(QPoint(150, 130));
        box->_end_resize();
        QCOMPARE(box->size(), QSize(BOX_W + 50, BOX_H + 30));
        QCOMPARE(resized.count(), 3);
    }

    void table_box_lists_fields()
    {
        // A view's box shows an eye glyph and drops "__view_" from its title; its rows list the
        // all-fields entry first, then each column with its type, and only a primary key column
        // gets the key glyph.
        TableBox box(schema("__view_Umsatz", {"KundenID", "Summe"}, true));
        QCOMPARE(box.title(), QString("👁 view_Umsatz"));
        QCOMPARE(box.property("qbeSourceType").toString(), QString("view"));
        QCOMPARE(box.field_list()->item(0)->text(), QString("*  (Alle Felder)"));
        QCOMPARE(box.field_list()->item(1)->text(), QString("   KundenID  [TEXT]"));
        TableBox table(schema("Kunden", {"KundenID"}));
        QCOMPARE(table.field_list()->item(1)->text(), QString("🔑 KundenID  [TEXT]"));
        QSignalSpy activated(&table, &TableBox::field_activated);
        // Double-clicking a field row emits field_activated with the box's source name and the
        // field name.
        emit table.field_list()->itemDoubleClicked(table.field_list()->item(1));
        QCOMPARE(activated.at(0), (QVariantList{"Kunden", "KundenID"}));
    }

    void manual_joins_are_kept_once()
    {
        // Joins requested from either box are forwarded each time but stored once: the reversed
        // request from Kunden matches the edge already kept, which stays Kunden.KundenID to
        // Bestellungen.KundenID.
        TableCanvas canvas;
        canvas.add_table(schema("Kunden", {"KundenID", "Name"}));
        canvas.add_table(schema("Bestellungen", {"BestellID", "KundenID"}));
        QSignalSpy joins(&canvas, &TableCanvas::join_requested);
        emit canvas.box("Bestellungen")->join_requested("Kunden", "KundenID", "Bestellungen", "KundenID");
        emit canvas.box("Kunden")->join_requested("Bestellungen", "KundenID", "Kunden", "KundenID");
        QCOMPARE(joins.count(), 2);
        QCOMPARE(canvas.get_manual_joins(), (JoinEdges{{"Kunden", "KundenID", "Bestellungen", "KundenID"}}));
        QCOMPARE(TableCanvas::TestHook(canvas).join_menu_text(),
                 std::optional<QString>("Alle 1 Verbindung(en) entfernen"));

        // A drop on the all-fields item or on another field of the same source asks nothing.
        FieldList* list = canvas.box("Bestellungen")->field_list();
        const QByteArray payload = FieldList::field_payload("Kunden", "Name");
        // Dropping Kunden.Name on item 0, the all-fields entry, yields no join; on item 2,
        // KundenID, it yields Kunden.Name to Bestellungen.KundenID; a field of Bestellungen itself
        // yields none.
        QVERIFY(!FieldList::TestHook(*list).join_for_drop(payload, list->visualItemRect(list->item(0)).center()));
        QCOMPARE(FieldList::TestHook(*list).join_for_drop(payload, list->visualItemRect(list->item(2)).center()),
                 std::optional<JoinEdge>(JoinEdge{"Kunden", "Name", "Bestellungen", "KundenID"}));
        QVERIFY(!FieldList::TestHook(*list).join_for_drop(FieldList::field_payload("Bestellungen", "BestellID"),
                                      list->visualItemRect(list->item(2)).center()));

        canvas.clear_joins();
        // clear_joins announces the removal with four empty names, after which the menu offers no
        // remove entry.
        QCOMPARE(joins.last(), (QVariantList{"", "", "", ""}));
        QVERIFY(!TableCanvas::TestHook(canvas).join_menu_text());
        canvas.set_manual_joins({{"Kunden", "Name", "Bestellungen", "KundenID"}});
        // Removing a table drops every manual join that names it.
        canvas.remove_table("Kunden");
        QVERIFY(canvas.get_manual_joins().empty());
        QCOMPARE(canvas.table_names(), QStringList{"Bestellungen"});
    }

    void lines_run_between_facing_edges()
    {
        // Lines connect the facing sides: with Bestellungen right of Kunden, a table edge runs
        // from Bestellungen's left middle to Kunden's right middle.
        TableCanvas canvas;
        canvas.add_table(schema("Kunden", {"KundenID", "Name"}));
        canvas.add_table(schema("Bestellungen", {"BestellID", "KundenID"}));
        canvas.resize(800, 400);
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        const QRect k = canvas.box("Kunden")->geometry();
        const QRect b = canvas.box("Bestellungen")->geometry();
        canvas.set_edges({{"Bestellungen", "Kunden"}});
        // Bestellungen stands right of Kunden: from its left edge to Kunden's right edge (the dot).
        const auto edge = TableCanvas::TestHook(canvas).edge_lines().at(0);
        QCOMPARE(edge.first, QPoint(b.x(), b.y() + b.height() / 2));
        QCOMPARE(edge.second, QPoint(k.x() + k.width(), k.y() + k.height() / 2));
        // A join line starts at its first field's anchor and ends on Bestellungen's left edge at
        // the KundenID row's height; reversing the join reverses the ends.
        canvas.set_manual_joins({{"Kunden", "Name", "Bestellungen", "KundenID"}});
        const auto join = TableCanvas::TestHook(canvas).join_lines().at(0);
        QCOMPARE(join.first, canvas.box("Kunden")->field_anchor("Name"));
        QCOMPARE(join.second, QPoint(b.x(), canvas.box("Bestellungen")->field_anchor("KundenID").y()));
        QVERIFY(join.first.y() > k.y() && join.first.y() < k.bottom());
        canvas.set_manual_joins({{"Bestellungen", "KundenID", "Kunden", "Name"}});
        const auto back = TableCanvas::TestHook(canvas).join_lines().at(0);
        QCOMPARE(back.first.x(), b.x());
        QCOMPARE(back.second, canvas.box("Kunden")->field_anchor("Name"));
        QVERIFY(!canvas.grab().isNull());
    }

    void canvas_takes_only_sources()
    {
        // Only a non-blank source name is accepted: a field payload and a name of spaces are
        // refused, while a UTF-8 name such as "Bücher" is decoded and emitted.
        TableCanvas canvas;
        QSignalSpy dropped(&canvas, &TableCanvas::table_dropped);
        QMimeData field;
        field.setData(MIME_JOIN_FIELD, FieldList::field_payload("A", "x"));
        QVERIFY(!TableCanvas::TestHook(canvas).drop(&field));
        QMimeData empty;
        empty.setData(MIME_KALVENTO_TABLE, "   ");
        QVERIFY(!TableCanvas::TestHook(canvas).drop(&empty));
        QMimeData table;
        table.setData(MIME_KALVENTO_TABLE, QString("Bücher").toUtf8());
        QVERIFY(TableCanvas::TestHook(canvas).drop(&table));
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(dropped.at(0).at(0).toString(), QString("Bücher"));
    }

    void add_dialog_opens_on_the_first_filled_tab_data()
    {
        // Each row gives the tables and views passed, the tab expected to open and the name
        // expected selected; the queries passed are the same in every row.
        QTest::addColumn<QStringList>("tables");
        QTest::addColumn<QStringList>("views");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("selected");
        // Names come sorted, so "b", "a" opens on tables with "a" selected; without tables the
        // views tab opens, without both the queries tab.
        QTest::newRow("tables") << QStringList{"b", "a"} << QStringList{"v"} << 0 << "a";
        QTest::newRow("views") << QStringList{} << QStringList{"v"} << 1 << "v";
        QTest::newRow("queries") << QStringList{} << QStringList{} << 2 << "__view_Top";
    }

    void add_dialog_opens_on_the_first_filled_tab()
    {
        QFETCH(QStringList, tables);
        QFETCH(QStringList, views);
        QFETCH(int, tab);
        QFETCH(QString, selected);
        // Query names are listed without "__view_" in sorted order, so Top comes before Umsatz,
        // while selected_table returns the full name "__view_Top".
        QbeAddTableDialog dialog(tables, views, {"__view_Umsatz", "__view_Top"});
        QCOMPARE(dialog.windowTitle(), QString("Tabelle/Ansicht hinzufügen"));
        QCOMPARE(dialog.tabs()->currentIndex(), tab);
        QCOMPARE(dialog.list(2)->item(0)->text(), QString("Top"));
        QCOMPARE(dialog.selected_table(), std::optional<QString>(selected));
    }
};

// QTEST_MAIN supplies main, creating the application object and running each private slot as a
// test.
QTEST_MAIN(TestQbeWidgets)
#include "test_qbe_widgets.moc"
