/*
 * Checks the SQL snippet parser and the catalog built from snippet files. parse_sql_snippet_text
 * splits a text at hyphen separator lines and, per chunk, finds the code line, the title and
 * description above it and the SQL below it, collecting warnings; normalize_snippet_code gives the
 * form that lookups compare. configure_sql_snippet_dirs sets the folders that
 * load_sql_snippet_catalog scans, so init and cleanup reset the list around each test and give
 * each test a fresh temporary folder.
 */
#include <QTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "sql_editor/sql_snippets.h"

class TestSqlSnippets : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _tmp;

    // Creates the folder, with any missing parents, before returning its path.
    QString folder(const QString& name) const
    {
        const QString path = _tmp->filePath(name);
        QDir().mkpath(path);
        return path;
    }
    static QString write(const QString& dir, const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(dir).filePath(name);
        QFile f(path);
        // Stops the whole run, since a test with a missing file would check nothing.
        if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
        f.write(bytes);
        return path;
    }

private slots:
    void init()
    {
        _tmp = std::make_unique<QTemporaryDir>();
        // Resets the configured folders so no earlier test's folders remain.
        configure_sql_snippet_dirs({});
    }
    void cleanup() { configure_sql_snippet_dirs({}); }

    void codes_normalise_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("is_code");
        QTest::newRow("hyphens") << "T2-L8-12" << true;
        QTest::newRow("joined") << "T2L8-12" << true;
        QTest::newRow("blanks lower case") << "t2 l8 12" << true;
        QTest::newRow("exercise") << "T3-A-5" << true;
        // A line counts as a code only when it holds nothing else.
        QTest::newRow("text after the code") << "T2-L8-12 Abfrage" << false;
        QTest::newRow("no number") << "T2-L8" << false;
    }
    void codes_normalise()
    {
        QFETCH(QString, line);
        QFETCH(bool, is_code);
        // A chunk of title, candidate line and SQL gives exactly one snippet when the line is a
        // code, and none otherwise.
        const auto [snippets, warnings] =
            parse_sql_snippet_text(QStringLiteral("Titel\n%1\nSELECT 1;\n").arg(line), QStringLiteral("/k/f.txt"));
        QCOMPARE(snippets.size() == 1, is_code);
        QVERIFY(warnings.isEmpty());
        // The code is kept as written, not in its normalised form.
        if (is_code) QCOMPARE(snippets[0].code, line);
        // Normalising drops blanks and hyphens and upper-cases: "t2 l8-12" becomes "T2L812".
        QCOMPARE(normalize_snippet_code(QStringLiteral("t2 l8-12")), QStringLiteral("T2L812"));
    }

    void chunks_give_titles_descriptions_and_sql()
    {
        // The first chunk yields nothing because its code line has trailing text; the
        // END_OF_DOCUMENT marker ends the SQL, in any letter case.
        const QString text = QStringLiteral(
            "Kurs SQL – Kopf der Datei\nT9-L9-9 steht hier nicht allein\n"
            "--------------\n"
            "Abschnitt 2\nAlle Kunden\nZeigt jeden Kunden.\n  T2-L8-12  \n\n  SELECT *\n  FROM kunde;   \n\n"
            "<!-- END_OF_DOCUMENT: x -->\n"
            "--------------------\n"
            "Zweite\nT2L8-13\nSELECT 2;\n"
            "--------------\n"
            "Nur eine Zeile\nT2L8-14\nSELECT 4;\n"
            "--------------\n"
            "T3-A-1\nSELECT 3;\n"
            "--------------\n"
            "Leer\nT3-A-2\n\n   \n<!-- end_of_document: y -->\n");
        const auto [snippets, warnings] = parse_sql_snippet_text(text, QStringLiteral("/kurs/SQL_Beispiel_1.txt"));
        QCOMPARE(snippets.size(), size_t(4));
        QCOMPARE(snippets[0].code, QStringLiteral("T2-L8-12"));
        QCOMPARE(snippets[0].title, QStringLiteral("Alle Kunden"));
        QCOMPARE(snippets[0].description, QStringLiteral("Zeigt jeden Kunden."));
        // Blank lines around the SQL and trailing spaces are cut, along with the first line's
        // indent, while later lines keep theirs.
        QCOMPARE(snippets[0].sql, QStringLiteral("SELECT *\n  FROM kunde;"));
        QCOMPARE(snippets[0].source_file, QStringLiteral("/kurs/SQL_Beispiel_1.txt"));
        // The six hyphens left of a run of twenty are an ordinary line above the heading.
        QCOMPARE(snippets[1].title, QStringLiteral("------"));
        QCOMPARE(snippets[1].description, QStringLiteral("Zweite"));
        // With a single line above the code, that line serves as both title and description.
        QCOMPARE(snippets[2].title, QStringLiteral("Nur eine Zeile"));
        QCOMPARE(snippets[2].description, QStringLiteral("Nur eine Zeile"));
        // With no line above the code, the code itself becomes the title.
        QCOMPARE(snippets[3].title, QStringLiteral("T3-A-1"));
        QCOMPARE(snippets[3].description, QString());
        // The chunk without SQL gives no snippet, only a warning naming the file without its
        // folder.
        QCOMPARE(warnings, QStringList{QStringLiteral("SQL_Beispiel_1.txt: Baustein T3-A-2 enthaelt keinen SQL-Code.")});
    }

    void catalog_reads_folders_in_order()
    {
        const QString a = folder(QStringLiteral("a"));
        const QString b = folder(QStringLiteral("b"));
        write(a, "SQL_Beispiel_2.txt", "Zwei\nT1-L1-2\nSELECT 2;\n");
        write(a, "SQL_Beispiel_1.txt", "\xEF\xBB\xBFT1-L1-1\nSELECT 1;\n");  // with byte-order mark
        write(a, "sql_beispiel_klein.txt", "T1-L1-9\nSELECT 9;\n");           // pattern is case-sensitive
        write(a, "Notizen.txt", "T1-L1-8\nSELECT 8;\n");
        // "T1 L1 2" normalises to the same code as T1-L1-2 in folder a.
        write(b, "SQL_Beispiel_alt.txt", "Alt\nT1 L1 2\nSELECT 'alt';\n--------------\nT1-L1-3\nSELECT 3;\n");
        write(b, "SQL_Beispiel_kaputt.txt", "T1-L1-4\nSELECT '\xFF';\n");
        // Includes a folder that does not exist and a second spelling of folder a.
        configure_sql_snippet_dirs({a, _tmp->filePath("fehlt"), b, a + "/."});

        // The missing folder stays in the list, while a + "/." is dropped as the same folder as a.
        QCOMPARE(sql_snippet_search_dirs(), (QStringList{a, _tmp->filePath("fehlt"), b}));
        const SqlSnippetCatalog catalog = load_sql_snippet_catalog();
        // Folders are read in the configured order and their files sorted by name; only names
        // matching the case-sensitive SQL_Beispiel_ pattern are read, and the file that is not
        // UTF-8 is still listed.
        QCOMPARE(catalog.files, (QStringList{a + "/SQL_Beispiel_1.txt", a + "/SQL_Beispiel_2.txt",
                                              b + "/SQL_Beispiel_alt.txt", b + "/SQL_Beispiel_kaputt.txt"}));
        // Three snippets remain: codes 1 and 2 from folder a and code 3 from the alt file, whose
        // code 2 is a duplicate.
        QCOMPARE(catalog.snippets.size(), size_t(3));
        QCOMPARE(catalog.find(QStringLiteral("t1l1-1"))->sql, QStringLiteral("SELECT 1;"));
        QCOMPARE(catalog.find(QStringLiteral("T1-L1-2"))->title, QStringLiteral("Zwei"));  // first file wins
        // find normalises its argument, so blanks and lower case still match.
        QCOMPARE(catalog.find(QStringLiteral(" t1 l1 3 "))->source_file, b + "/SQL_Beispiel_alt.txt");
        QVERIFY(!catalog.find(QStringLiteral("T1-L1-4")));
        QVERIFY(!catalog.find(QStringLiteral("T7")));
        // Only code 3 of the alt file was kept.
        QCOMPARE(catalog.count_from(b + "/SQL_Beispiel_alt.txt"), 1);
        QCOMPARE(catalog.warnings.size(), 2);
        QCOMPARE(catalog.warnings[0], QStringLiteral("Doppelter Baustein T1 L1 2: SQL_Beispiel_alt.txt wurde ignoriert."));
        QVERIFY2(catalog.warnings[1].startsWith(QStringLiteral("SQL_Beispiel_kaputt.txt: Die Datei ist nicht UTF-8-kodiert")),
                 qPrintable(catalog.warnings[1]));
    }

    void no_files_is_an_empty_catalog()
    {
        configure_sql_snippet_dirs({folder(QStringLiteral("leer"))});
        const SqlSnippetCatalog catalog = load_sql_snippet_catalog();
        QVERIFY(catalog.files.isEmpty());
        QVERIFY(catalog.warnings.isEmpty());
        QVERIFY(!catalog.find(QStringLiteral("T2-L8-12")));
    }

    void default_folders_drop_repeats()
    {
        const QString base = folder(QStringLiteral("prog"));
        // With the code folder equal to base, its sql_snippets folder repeats base's and is
        // dropped; the docs folder sits next to the code folder's parent.
        QCOMPARE(snippet_detail::_default_search_dirs(base, base),
                 (QStringList{base, base + "/doc", base + "/sql_snippets", _tmp->path() + "/docs"}));
        const QString code = folder(QStringLiteral("prog/kalvento"));
        // A separate code folder adds its own sql_snippets, and docs moves to its parent, base.
        QCOMPARE(snippet_detail::_default_search_dirs(base, code),
                 (QStringList{base, base + "/doc", base + "/sql_snippets", code + "/sql_snippets", base + "/docs"}));
    }
};

// Generates a main that runs the slots without a GUI application; the moc include is needed for
// the Q_OBJECT class declared here.
QTEST_GUILESS_MAIN(TestSqlSnippets)
#include "test_sql_snippets.moc"
