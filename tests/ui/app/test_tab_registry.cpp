/*
 * Exercises TabRegistry, which keeps tab keys and their widgets in registration order, using three
 * member widgets that serve only as distinct addresses and are never shown. Each slot builds its
 * own registry, so nothing carries over between slots. The query_kinds slot runs once for each row
 * of query_kinds_data. The tests also pin how numbers for new query keys are chosen for each kind.
 */
#include <QTest>
#include <QWidget>

#include "app/tab_registry.h"

class TestTabRegistry : public QObject {
    Q_OBJECT

private slots:
    void keys_and_views_in_order_of_registration();
    void rekey_and_take_all();
    void query_kinds_data();
    void query_kinds();
    void new_query_keys_and_numbers();

private:
    // Only their addresses matter: the registry receives pointers, and the tests compare those
    // pointers, so the widgets need no parent or layout.
    QWidget _a, _b, _c;
};

void TestTabRegistry::keys_and_views_in_order_of_registration()
{
    TabRegistry registry;
    registry.add(QStringLiteral("datasheet_T"), &_a);
    registry.add(QStringLiteral("sql_q"), &_b);
    registry.add(QStringLiteral("schema_diagram"), &_c);
    QCOMPARE(registry.keys(), (QStringList{"datasheet_T", "sql_q", "schema_diagram"}));
    QCOMPARE(registry.tab_for_key(QStringLiteral("sql_q")), &_b);
    QCOMPARE(registry.key_for_tab(&_c), QStringLiteral("schema_diagram"));
    // Lookup by key is case-sensitive: a key that differs from "sql_q" only in letter case finds
    // nothing.
    QVERIFY(!registry.tab_for_key(QStringLiteral("sql_Q")));

    QVERIFY(registry.remove(&_b));
    // Removing a widget that is no longer registered returns false and changes nothing.
    QVERIFY(!registry.remove(&_b));
    QCOMPARE(registry.keys(), (QStringList{"datasheet_T", "schema_diagram"}));
    QVERIFY(!registry.tab_for_key(QStringLiteral("sql_q")));
    // Once an entry is removed, the reverse lookup yields an empty key instead of the old one.
    QVERIFY(registry.key_for_tab(&_b).isEmpty());
}

void TestTabRegistry::rekey_and_take_all()
{
    TabRegistry registry;
    registry.add(QStringLiteral("neu_sql_1"), &_a);
    registry.add(QStringLiteral("datasheet_T"), &_b);
    registry.rekey(&_a, QStringLiteral("sql_Umsatz"));
    // The entry keeps its place.
    QCOMPARE(registry.keys(), (QStringList{"sql_Umsatz", "datasheet_T"}));
    QCOMPARE(registry.tab_for_key(QStringLiteral("sql_Umsatz")), &_a);
    QVERIFY(!registry.tab_for_key(QStringLiteral("neu_sql_1")));

    // take_all returns the entries in registration order and leaves the registry empty.
    const std::vector<TabRegistry::Entry> taken = registry.take_all();
    QCOMPARE(taken.size(), size_t(2));
    QCOMPARE(taken.front(), (TabRegistry::Entry{QStringLiteral("sql_Umsatz"), &_a}));
    QVERIFY(registry.entries().empty());
}

void TestTabRegistry::query_kinds_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("sql");
    QTest::addColumn<bool>("qbe");
    QTest::newRow("saved query") << "sql_Umsatz" << true << false;
    QTest::newRow("new query") << "neu_sql_2" << true << false;
    QTest::newRow("saved design") << "qbe_neu_5" << false << true;
    QTest::newRow("new design") << "neu_qbe_1" << false << true;
    // The prefix decides the kind: "sql" appearing later in a datasheet key does not make it a
    // query.
    QTest::newRow("datasheet") << "datasheet_sql_x" << false << false;
    QTest::newRow("diagram") << "schema_diagram" << false << false;
}

void TestTabRegistry::query_kinds()
{
    QFETCH(QString, key);
    QFETCH(bool, sql);
    QFETCH(bool, qbe);
    QCOMPARE(TabRegistry::is_kind(key, QStringLiteral("sql")), sql);
    QCOMPARE(TabRegistry::is_kind(key, QStringLiteral("qbe")), qbe);
}

void TestTabRegistry::new_query_keys_and_numbers()
{
    TabRegistry registry;
    QCOMPARE(registry.next_new_query_key(QStringLiteral("sql")), (std::pair<QString, int>{"neu_sql_1", 1}));
    registry.add(registry.next_new_query_key(QStringLiteral("sql")).first, &_a);
    registry.add(registry.next_new_query_key(QStringLiteral("sql")).first, &_b);
    registry.remove(&_a);
    // With neu_sql_1 removed and neu_sql_2 still registered, the next key is neu_sql_3. The gap at
    // 1 is not filled.
    QCOMPARE(registry.next_new_query_key(QStringLiteral("sql")), (std::pair<QString, int>{"neu_sql_3", 3}));
    // Saved queries count, designers have their own numbers.
    registry.add(TabRegistry::query_tab_key(QStringLiteral("sql"), QStringLiteral("Umsatz")), &_c);
    // Registering the saved key sql_Umsatz leaves the next new-query number at 3.
    QCOMPARE(registry.next_new_query_key(QStringLiteral("sql")).second, 3);
    QCOMPARE(registry.next_new_query_key(QStringLiteral("qbe")), (std::pair<QString, int>{"neu_qbe_1", 1}));
    // A saved query named like a new tab has a key of its own.
    QVERIFY(TabRegistry::query_tab_key(QStringLiteral("sql"), QStringLiteral("neu_2")) != QStringLiteral("neu_sql_2"));
}

QTEST_MAIN(TestTabRegistry)
#include "test_tab_registry.moc"
