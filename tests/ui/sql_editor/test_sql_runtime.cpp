#include <QColor>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <memory>

#include "database/errors.h"
#include "ui/sql_editor/sql_runtime.h"

using namespace sql_detail;

namespace {

QStringList column_texts(const SqlResultTableModel& model, int column)
{
    QStringList texts;
    for (int r = 0; r < model.rowCount(); ++r) texts.append(model.data(model.index(r, column)).toString());
    return texts;
}

ResultRows single_column(const std::vector<SqlValue>& values)
{
    ResultRows rows;
    for (const SqlValue& v : values) rows.push_back({v});
    return rows;
}

}  // namespace

class TestSqlRuntime : public QObject {
    Q_OBJECT

private slots:
    void grid_shows_text_forms_and_grey_null()
    {
        SqlResultTableModel model;
        model.set_result({"v"}, single_column({SqlValue(3.0), SqlValue(1e16), SqlValue(1e-5), SqlValue(qint64(-7)),
                                               SqlValue(QStringLiteral("NULL")), SqlValue(),
                                               SqlValue(QByteArray("a'\\\x01", 4))}));
        QCOMPARE(column_texts(model, 0), (QStringList{"3.0", "1e+16", "1e-05", "-7", "NULL", "NULL", "b\"a'\\\\\\x01\""}));
        // The text NULL looks normal; the null value is grey with a tooltip.
        QVERIFY(!model.data(model.index(4, 0), Qt::ForegroundRole).isValid());
        QCOMPARE(model.data(model.index(5, 0), Qt::ForegroundRole).value<QBrush>().color(), QColor("#9E9E9E"));
        QCOMPARE(model.data(model.index(5, 0), Qt::ToolTipRole).toString(), QStringLiteral("NULL"));
        QVERIFY(!model.data(model.index(4, 0), Qt::ToolTipRole).isValid());
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("v"));
        QCOMPARE(model.headerData(2, Qt::Vertical).toString(), QStringLiteral("3"));
        QVERIFY(!model.headerData(1, Qt::Horizontal).isValid());
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
    }

    void sorting_is_text_order_with_nulls_last_and_stable_data()
    {
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("ascending") << int(Qt::AscendingOrder)
                                   << QStringList{"10", "100", "9", "apfel#1", "Apfel#2", "NULL", "NULL"};
        QTest::newRow("descending") << int(Qt::DescendingOrder)
                                    << QStringList{"NULL", "NULL", "apfel#1", "Apfel#2", "9", "100", "10"};
    }
    void sorting_is_text_order_with_nulls_last_and_stable()
    {
        QFETCH(int, order);
        QFETCH(QStringList, expected);
        SqlResultTableModel model;
        ResultRows rows = {{SqlValue(qint64(9)), SqlValue(1)},    {SqlValue(), SqlValue(2)},
                           {SqlValue("apfel"), SqlValue(3)},       {SqlValue(qint64(100)), SqlValue(4)},
                           {SqlValue("Apfel"), SqlValue(5)},       {SqlValue(qint64(10)), SqlValue(6)},
                           {SqlValue(), SqlValue(7)}};
        model.set_result({"k", "n"}, rows);
        QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
        model.sort(0, Qt::SortOrder(order));
        QCOMPARE(layout.count(), 1);
        QStringList got = column_texts(model, 0);
        for (int r = 0; r < got.size(); ++r)
            if (got[r].compare(QStringLiteral("apfel"), Qt::CaseInsensitive) == 0)
                got[r] += model.data(model.index(r, 1)).toString() == QLatin1String("3") ? "#1" : "#2";
        QCOMPARE(got, expected);
        model.sort(5);  // outside the columns: nothing
        QCOMPARE(layout.count(), 1);
    }

    void appended_rows_go_to_the_end()
    {
        SqlResultTableModel model;
        model.set_result({"v"}, single_column({SqlValue(2), SqlValue(1)}));
        model.sort(0);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.append_rows({});
        QCOMPARE(inserted.count(), 0);
        model.append_rows(single_column({SqlValue(0)}));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 2);
        QCOMPARE(column_texts(model, 0), (QStringList{"1", "2", "0"}));
    }

    void long_values_are_cut_in_cells()
    {
        // A cell shows the start of a long text or blob; the rows keep the whole value.
        const QString text = QStringLiteral("😀") + QString(CELL_TEXT_LIMIT, u'x');
        const QByteArray blob(100000, '\x01');
        const ResultRows rows = {{SqlValue(text), SqlValue(blob)}};
        SqlResultTableModel model;
        model.set_result({"t", "b"}, rows);
        const QString shown = model.data(model.index(0, 0)).toString();
        QCOMPARE(shown, text.left(CELL_TEXT_LIMIT) + QChar(0x2026));
        const QString blob_shown = model.data(model.index(0, 1)).toString();
        QCOMPARE(blob_shown.size(), CELL_TEXT_LIMIT + 1);
        QVERIFY(blob_shown.startsWith(QStringLiteral("b'\\x01\\x01")));
        QCOMPARE(model.data(model.index(0, 0), Qt::DisplayRole), QVariant(shown));
        QCOMPARE(model.rows().front().front().to_text(), text);
        std::unique_ptr<QTableWidget> table(_create_readonly_result_table({"t", "b"}, rows));
        QCOMPARE(table->item(0, 0)->text(), shown);
        QCOMPARE(table->item(0, 1)->text(), blob_shown);
        // Cut before a surrogate pair, not inside it.
        model.set_result({"t"}, {{SqlValue(QString(CELL_TEXT_LIMIT - 1, u'x') + QStringLiteral("😀"))}});
        QCOMPARE(model.data(model.index(0, 0)).toString(), QString(CELL_TEXT_LIMIT - 1, u'x') + QChar(0x2026));
    }

    void readonly_table_cells()
    {
        std::unique_ptr<QTableWidget> table(
            _create_readonly_result_table({"a", "b"}, {{SqlValue(1.5), SqlValue()}, {SqlValue("x"), SqlValue(2)}}));
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("b"));
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("1.5"));
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("NULL"));
        QCOMPARE(table->item(0, 1)->foreground().color(), QColor("#9E9E9E"));
        QVERIFY(!(table->item(1, 0)->flags() & Qt::ItemIsEditable));
    }

    void parameters_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QStringList>("named");
        QTest::newRow("mixed with lookalikes")
            << "SELECT '10:30', :a, ?, @b, $c, :1, [x:y] -- :z\n/* @w */ \"q:v\" `r:s`"
            << QStringList{":a", "?", "@b", "$c", ":1"} << QStringList{"a", "b", "c", "1"};
        QTest::newRow("same name twice") << "SELECT :ort, @ort, :Ört" << QStringList{":ort", "@ort", ":Ört"}
                                         << QStringList{"ort", "Ört"};
        QTest::newRow("doubled quote stays inside") << "SELECT 'it''s :x', :y" << QStringList{":y"} << QStringList{"y"};
        QTest::newRow("unclosed string") << "SELECT ':x" << QStringList{} << QStringList{};
    }
    void parameters()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, found);
        QFETCH(QStringList, named);
        QStringList got;
        for (const auto& [kind, name] : _sql_parameters(sql)) got.append(kind + name);
        QCOMPARE(got, found);
        QCOMPARE(_named_sql_parameters(sql), named);
    }

    void dummy_bindings()
    {
        QCOMPARE(_explain_dummy_params(QStringLiteral("SELECT 1")).positional().size(), size_t(0));
        const Params two = _explain_dummy_params(QStringLiteral("SELECT ?, ?"));
        QVERIFY(!two.is_named());
        QCOMPARE(two.positional().size(), size_t(2));
        QVERIFY(two.positional()[1].is_null());
        const Params named = _explain_dummy_params(QStringLiteral("SELECT :a, :a, $b"));
        QVERIFY(named.is_named());
        QCOMPARE(named.named_values().size(), size_t(2));
        try {
            _explain_dummy_params(QStringLiteral("SELECT * FROM t WHERE a = :x AND b = ?"));
            QFAIL("mixed parameters accepted");
        } catch (const DatabaseError& e) {
            QCOMPARE(e.message(), QStringLiteral("Syntaxcheck bei gemischten ?- und benannten Parametern eingeschränkt."));
        }
    }

    void keywords_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("action");
        QTest::newRow("comments first") << "/* a\n b */ -- c\n  delete from t" << "DELETE" << "DELETE";
        QTest::newRow("function name in a CTE") << "WITH x AS (SELECT replace(a, 'b', 'c') FROM t) SELECT * FROM x"
                                                << "WITH" << "REPLACE";
        QTest::newRow("reading CTE") << "WITH x AS (SELECT 'delete' AS \"update\" FROM t_update) SELECT * FROM x"
                                     << "WITH" << "WITH";
        QTest::newRow("earliest writing word") << "WITH c AS (SELECT 1) INSERT INTO t SELECT * FROM c WHERE 0 -- drop"
                                               << "WITH" << "INSERT";
        QTest::newRow("no letter first") << "(SELECT 1)" << "" << "";
        QTest::newRow("unclosed comment is no prefix") << "/* SELECT" << "" << "";
    }
    void keywords()
    {
        QFETCH(QString, sql);
        QFETCH(QString, first);
        QFETCH(QString, action);
        QCOMPARE(_sql_keyword(sql), first);
        QCOMPARE(_sql_action_keyword(sql), action);
    }

    void find_keyword_skips_protected_text()
    {
        const QString sql = QStringLiteral("SELECT 'set' AS \"set\", t_set, [set] -- set\nFROM t SET x");
        QCOMPARE(_find_sql_keyword(sql, QStringLiteral("set")), sql.lastIndexOf(QStringLiteral("SET")));
        QCOMPARE(_find_sql_keyword(sql, QStringLiteral("FROM"), sql.indexOf(QStringLiteral("FROM")) + 1), qsizetype(-1));
        QCOMPARE(_sql_without_final_semicolon(QStringLiteral("  SELECT 1 ;  ")), QStringLiteral("SELECT 1"));
        QCOMPARE(_strip_sql_comments_prefix(QStringLiteral(" -- x\nSELECT")), QStringLiteral("SELECT"));
    }

    void preview_sql_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("preview");  // empty: none
        QTest::addColumn<bool>("has_where");
        QTest::newRow("delete all") << "DELETE FROM t" << "SELECT * FROM t" << false;
        QTest::newRow("delete where") << "DELETE FROM t WHERE a = 1;" << "SELECT * FROM t WHERE a = 1" << true;
        QTest::newRow("delete across lines") << "-- x\ndelete\nfrom \"T 1\"\nwhere\na = 1" << "SELECT * FROM \"T 1\" where\na = 1"
                                             << true;
        QTest::newRow("update or ignore") << "UPDATE OR IGNORE t SET a = 1 WHERE b = 2" << "SELECT * FROM t WHERE b = 2" << true;
        QTest::newRow("update all") << "update t set a = 'where'" << "SELECT * FROM t" << false;
        QTest::newRow("update subquery where") << "UPDATE t SET a = (SELECT x FROM y WHERE y.id = t.id)"
                                               << "SELECT * FROM t WHERE y.id = t.id)" << true;
        QTest::newRow("delete limit") << "DELETE FROM t WHERE a IN (1, 2) LIMIT 1" << "" << false;
        QTest::newRow("update returning") << "UPDATE t SET a = 1 RETURNING *" << "" << false;
        QTest::newRow("limit in a string") << "UPDATE t SET note = 'no limit'" << "SELECT * FROM t" << false;
        QTest::newRow("delete returning") << "DELETE FROM t WHERE id = 1 RETURNING *" << "" << false;
        QTest::newRow("delete order by") << "DELETE FROM t ORDER  BY a" << "" << false;
        QTest::newRow("update from") << "UPDATE t FROM u SET a = 1" << "" << false;
        QTest::newRow("cte delete") << "WITH c AS (SELECT 1) DELETE FROM t" << "" << false;
        QTest::newRow("insert") << "INSERT INTO t VALUES (1)" << "" << false;
        QTest::newRow("update without set") << "UPDATE t" << "" << false;
        QTest::newRow("line comment at the end") << "DELETE FROM t WHERE id = 3 -- nur einer" << "SELECT * FROM t WHERE id = 3"
                                                 << true;
        QTest::newRow("comment after the semicolon") << "UPDATE t SET a = 0 WHERE id = 3; -- Test"
                                                     << "SELECT * FROM t WHERE id = 3" << true;
        QTest::newRow("comment inside the clause") << "DELETE FROM t WHERE a = 1 -- (alt\n  AND b = '--'"
                                                   << "SELECT * FROM t WHERE a = 1  \n  AND b = '--'" << true;
        QTest::newRow("comment before where") << "DELETE FROM t /* alle? */ WHERE a = 1"
                                              << "SELECT * FROM t WHERE a = 1" << true;
        QTest::newRow("comment only after the target") << "DELETE FROM t -- alle\n" << "SELECT * FROM t" << false;
    }
    void preview_sql()
    {
        QFETCH(QString, sql);
        QFETCH(QString, preview);
        QFETCH(bool, has_where);
        const auto got = _preview_sql_for_action(sql);
        if (preview.isEmpty()) {
            QVERIFY2(!got, got ? qPrintable(got->first) : "");
            return;
        }
        QVERIFY(got);
        QCOMPARE(got->first, preview);
        QCOMPARE(got->second, has_where);
    }
};

QTEST_MAIN(TestSqlRuntime)
#include "test_sql_runtime.moc"
