/*
 * Checks startup path handling. expand_config_path expands environment variables and a leading
 * tilde in a configured value. parse_startup_path_args separates folder options from the arguments
 * passed on to Qt. PathHistory picks the start folder of a file dialog by kind and remembers the
 * last folder used. init() creates a fresh temporary folder with the subfolders kurs, dbs, imp,
 * exp and x/y before each test. settings() opens an INI file inside that folder, so every test
 * starts with no stored paths.
 */
#include <QTest>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

#include "common/path_history.h"

namespace {
QString home() { return QDir::homePath(); }
using OptText = std::optional<QString>;
}  // namespace

class TestPathHistory : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> _tmp;
    QString dir(const QString& rel) const { return _tmp->filePath(rel); }
    std::unique_ptr<QSettings> settings() const
    {
        return std::make_unique<QSettings>(dir(QStringLiteral("MainWindow.conf")), QSettings::IniFormat);
    }

private slots:
    void initTestCase()
    {
        // KV_TILDE shows that a tilde produced by percent expansion is expanded afterwards.
        // KV_PERCENT shows that an expanded value is not expanded again. KV_EMPTY expands to
        // nothing.
        qputenv("KV_KURS", "/srv/kurs");
        qputenv("KV_TILDE", "~");
        qputenv("KV_PERCENT", "%KV_KURS%");
        qputenv("KV_EMPTY", "");
        qunsetenv("NICHT_GESETZT");
        // The tests expect the home folder as the last fallback of start_dir, so it is created if
        // missing.
        QVERIFY(QDir().mkpath(home()));
    }

    void init()
    {
        _tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(_tmp->isValid());
        for (const char* d : {"kurs", "dbs", "imp", "exp", "x/y"}) QVERIFY(QDir(_tmp->path()).mkpath(d));
    }

    void expand_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");  // "<none>" for no path
        // The rows fix the rules. Unset variables and an unclosed brace stay as typed. A tilde is
        // expanded only at the start, as ~ or ~user for a known user. Relative paths and
        // backslashes are kept. An empty value, or one that expands to nothing, gives no path.
        const QString h = home();
        QTest::newRow("empty") << "" << "<none>";
        QTest::newRow("percent") << "%KV_KURS%\\Kurs" << "/srv/kurs\\Kurs";
        QTest::newRow("percent-unset") << "%NICHT_GESETZT%/a" << "%NICHT_GESETZT%/a";
        QTest::newRow("percent-then-tilde") << "%KV_TILDE%/dbs" << h + "/dbs";
        QTest::newRow("tilde-alone") << "~" << h;
        QTest::newRow("tilde-folder") << "~/dbs" << h + "/dbs";
        QTest::newRow("tilde-user") << "~root/dbs" << "/root/dbs";
        QTest::newRow("tilde-unknown-user") << "~kein_solcher_nutzer/x" << "~kein_solcher_nutzer/x";
        QTest::newRow("tilde-inside") << "/a/~/b" << "/a/~/b";
        QTest::newRow("dollar") << "$HOME/a" << h + "/a";
        QTest::newRow("braces") << "${HOME}/a" << h + "/a";
        QTest::newRow("dollar-unset") << "$NICHT_GESETZT/a" << "$NICHT_GESETZT/a";
        QTest::newRow("braces-unset") << "${NICHT_GESETZT}x" << "${NICHT_GESETZT}x";
        QTest::newRow("unclosed-brace") << "${HOME" << "${HOME";
        QTest::newRow("no-second-round") << "$KV_PERCENT" << "%KV_KURS%";
        QTest::newRow("relative") << "kurs/dbs" << "kurs/dbs";
        QTest::newRow("expands-to-nothing") << "%KV_EMPTY%" << "<none>";
    }
    void expand()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        const OptText got = expand_config_path(value);
        QCOMPARE(got.value_or(QStringLiteral("<none>")), expected);
    }

    void parse_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("folders");  // work, db, import, export ("-" for none)
        QTest::addColumn<QStringList>("snippets");
        QTest::addColumn<QStringList>("qt");
        QTest::addColumn<QList<int>>("qtIndex");
        // Options may be written separately or joined with "=", and any prefix that names a single
        // option works ("--d" means --db-dir). The last occurrence wins, so a trailing empty value
        // clears the folder. Snippet folders collect in order, and empty values are skipped.
        // Values are expanded, and everything else, such as "--work-dirx", goes to qt_args.
        const QString h = home();
        QTest::newRow("none") << QStringList{"kv"} << QStringList{"-", "-", "-", "-"} << QStringList{}
                              << QStringList{"kv"} << QList<int>{0};
        QTest::newRow("separate-and-joined")
            << QStringList{"kv", "--db-dir", "~/dbs", "--work-dir=/srv/kurs"}
            << QStringList{"/srv/kurs", h + "/dbs", "-", "-"} << QStringList{} << QStringList{"kv"}
            << QList<int>{0};
        QTest::newRow("last-wins") << QStringList{"kv", "--db-dir", "/a", "--db-dir=/b"}
                                   << QStringList{"-", "/b", "-", "-"} << QStringList{} << QStringList{"kv"}
                                   << QList<int>{0};
        QTest::newRow("last-empty-wins") << QStringList{"kv", "--export-dir", "/a", "--export-dir="}
                                         << QStringList{"-", "-", "-", "-"} << QStringList{}
                                         << QStringList{"kv"} << QList<int>{0};
        QTest::newRow("prefixes") << QStringList{"kv", "--work", "/w", "--imp=/i", "--e", "/e", "--d=/d"}
                                  << QStringList{"/w", "/d", "/i", "/e"} << QStringList{} << QStringList{"kv"}
                                  << QList<int>{0};
        QTest::newRow("snippets-in-order")
            << QStringList{"kv", "--snippet-dir", "/a", "--snippet-dir=", "--snip=/b"}
            << QStringList{"-", "-", "-", "-"} << QStringList{"/a", "/b"} << QStringList{"kv"} << QList<int>{0};
        // qt_arg_index records each passed argument's position in the input. Here positions 4 and
        // 5 are skipped because --db-dir and its value were consumed.
        QTest::newRow("others-to-toolkit")
            << QStringList{"kv", "-style=fusion", "--foo", "x", "--db-dir", "/d", "--work-dirx", "--", "-platform", "offscreen"}
            << QStringList{"-", "/d", "-", "-"} << QStringList{}
            << QStringList{"kv", "-style=fusion", "--foo", "x", "--work-dirx", "--", "-platform", "offscreen"}
            << QList<int>{0, 1, 2, 3, 6, 7, 8, 9};
        QTest::newRow("value-expanded") << QStringList{"kv", "--work-dir", "%KV_KURS%/Kurs"}
                                        << QStringList{"/srv/kurs/Kurs", "-", "-", "-"} << QStringList{}
                                        << QStringList{"kv"} << QList<int>{0};
    }
    void parse()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, folders);
        QFETCH(QStringList, snippets);
        QFETCH(QStringList, qt);
        QFETCH(QList<int>, qtIndex);
        const StartupArgs r = parse_startup_path_args(args);
        const auto text = [](const OptText& o) { return o.value_or(QStringLiteral("-")); };
        QCOMPARE((QStringList{text(r.config.work_dir), text(r.config.db_dir), text(r.config.import_dir),
                              text(r.config.export_dir)}),
                 folders);
        QCOMPARE(r.config.snippet_dirs, snippets);
        QCOMPARE(r.qt_args, qt);
        QCOMPARE(r.qt_arg_index, qtIndex);
    }

    void missing_value_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("option");
        QTest::newRow("last") << QStringList{"kv", "-style=fusion", "--db-dir"} << "--db-dir";
        // The reported option is its full name even when it was given as a prefix.
        QTest::newRow("prefix-last") << QStringList{"kv", "--snip"} << "--snippet-dir";
        // A following option does not count as a value, so --work-dir still lacks one.
        QTest::newRow("followed-by-option") << QStringList{"kv", "--work-dir", "--db-dir=/d"} << "--work-dir";
    }
    void missing_value()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, option);
        try {
            parse_startup_path_args(args);
            // Reached only when no exception was thrown.
            QFAIL("no error");
        } catch (const StartupArgsError& e) {
            QCOMPARE(e.option, option);
            QVERIFY(e.message.contains(option));
        }
    }

    // With nothing stored or remembered, db starts in db_dir and every other kind, even an unknown
    // one such as "bericht", starts in work_dir. initial_path joins the start folder with the
    // suggested file name.
    void start_dir_by_kind()
    {
        auto s = settings();
        StartupPathConfig cfg;
        cfg.db_dir = dir("dbs");
        cfg.work_dir = dir("kurs");
        PathHistory paths(s.get(), cfg);
        QCOMPARE(paths.start_dir("db"), dir("dbs"));
        QCOMPARE(paths.start_dir("import"), dir("kurs"));
        QCOMPARE(paths.start_dir("export"), dir("kurs"));
        QCOMPARE(paths.start_dir("bericht"), dir("kurs"));
        QCOMPARE(paths.initial_path("db", "datenbank.db"), dir("dbs/datenbank.db"));
    }

    void start_dir_without_anything_is_home()
    {
        auto s = settings();
        PathHistory paths(s.get());
        QCOMPARE(paths.start_dir("db"), home());
        QCOMPARE(paths.initial_path("db", "datenbank.db"), QDir(home()).filePath("datenbank.db"));
        // Without a file name, initial_path returns the start folder itself.
        QCOMPARE(paths.initial_path("db"), home());
    }

    void candidate_turned_usable_data()
    {
        QTest::addColumn<QString>("configured");  // relative to the temporary folder
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("expected");
        // An existing folder is used as is, without its trailing slash, and an existing file gives
        // its folder. A missing path gives its direct parent if that exists. Otherwise the
        // fallback is taken, and it is treated the same way.
        QTest::newRow("existing-folder") << "kurs" << "" << "kurs";
        QTest::newRow("trailing-slash") << "kurs/" << "" << "kurs";
        QTest::newRow("existing-file") << "x/y/z.db" << "" << "x/y";
        QTest::newRow("missing-with-parent") << "x/fehlt" << "" << "x";
        QTest::newRow("missing-parent-too") << "fehlt/auch" << "imp" << "imp";
        QTest::newRow("fallback-file") << "fehlt/auch" << "x/y/z.db" << "x/y";
    }
    void candidate_turned_usable()
    {
        QFETCH(QString, configured);
        QFETCH(QString, fallback);
        QFETCH(QString, expected);
        // The existing-file and fallback-file rows need z.db to exist as a file.
        QFile f(dir("x/y/z.db"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        StartupPathConfig cfg;
        cfg.export_dir = dir(configured);
        PathHistory paths(nullptr, cfg);
        const OptText fb = fallback.isEmpty() ? OptText() : OptText(dir(fallback));
        QCOMPARE(paths.start_dir("export", fb), dir(expected));
    }

    void remember_within_and_across_runs()
    {
        {
            auto s = settings();
            PathHistory paths(s.get());
            // A file that does not exist yet is still accepted through its existing folder. A path
            // with no usable folder leaves the remembered value unchanged.
            paths.remember("db", dir("x/y/z.db"));  // not written yet: its folder exists
            QCOMPARE(paths.start_dir("db"), dir("x/y"));
            QCOMPARE(paths.start_dir("import"), home());
            paths.remember("db", dir("fehlt/ganz/neu.db"));  // nothing usable: no change
            QCOMPARE(paths.start_dir("db"), dir("x/y"));
        }
        auto s = settings();
        // The remembered folder is written to the store under paths/last_db_dir, and a later
        // PathHistory on the same store starts there.
        QCOMPARE(s->value("paths/last_db_dir").toString(), dir("x/y"));
        PathHistory next_run(s.get());
        QCOMPARE(next_run.start_dir("db"), dir("x/y"));

        StartupPathConfig cfg;
        cfg.work_dir = dir("kurs");
        PathHistory with_option(s.get(), cfg);
        // A configured work_dir outranks both the stored and the remembered folder, yet remember
        // still updates the store.
        QCOMPARE(with_option.start_dir("db"), dir("kurs"));
        with_option.remember("db", dir("imp"));
        QCOMPARE(with_option.start_dir("db"), dir("kurs"));
        QCOMPARE(s->value("paths/last_db_dir").toString(), dir("imp"));
    }

    void run_folder_before_stored_before_fallback()
    {
        auto s = settings();
        s->setValue("paths/last_export_dir", dir("exp"));
        PathHistory paths(s.get());
        // The priority is the folder remembered in this run, then the stored folder, then the
        // fallback argument.
        QCOMPARE(paths.start_dir("export", dir("kurs")), dir("exp"));
        paths.remember("export", dir("imp"));
        QCOMPARE(paths.start_dir("export", dir("kurs")), dir("imp"));

        s->setValue("paths/last_bericht_dir", dir("weg/nicht/da"));
        // A stored folder that no longer exists is skipped in favour of the fallback.
        QCOMPARE(paths.start_dir("bericht", dir("kurs")), dir("kurs"));
    }

    void without_store_remember_lasts_the_run()
    {
        PathHistory paths(nullptr);
        paths.remember("import", dir("imp"));
        QCOMPARE(paths.start_dir("import"), dir("imp"));
        // Without a store, a remembered folder lives only in that object, so a new one starts at
        // home.
        QCOMPARE(PathHistory(nullptr).start_dir("import"), home());
    }
};

QTEST_GUILESS_MAIN(TestPathHistory)
#include "test_path_history.moc"
