/*
 * Runs database operations under hostile conditions and prints each outcome to stderr as a PROBE
 * line instead of asserting. It covers schema rebuilds against locked, read-only, full, killed and
 * mid-transaction databases, CSV imports of malformed bytes, exports with awkward names and paths,
 * SVG/PNG schema drawing and error explanations. Most calls go through
 * SchemaReader::rebuild_table, DataImporter or the export writers, and any exception is passed to
 * error_text and explain_db_error for printing. Slots that use db_ call create() first, so no data
 * carries between them. Several slots need outside state: an sqlite3 binary on PATH, prepared
 * directories under /tmp, /tmp/qa_big.db and permission to mount.
 */
#include <QTest>
#include <QProcess>
#include <QFile>
#include <QDir>
#include <QThread>
#include <QElapsedTimer>
#include <cstdio>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include "database/connection.h"
#include "database/schema.h"
#include "database/backup.h"
#include "export/export_writers.h"
#include "samples/factory.h"
#include "database/importer.h"
#include "ui/schema_view.h"
#include "database/error_explainer.h"
#include "support/test_db.h"

// Prefixes each message with "PROBE " and writes it as UTF-8 to stderr, which C leaves unbuffered,
// so lines already printed survive a later crash or kill.
static void say(const QString& s) { std::fprintf(stderr, "PROBE %s\n", s.toUtf8().constData()); }

// QTest runs only the private slots, in declaration order; rebuild_try sits above them, so it is a
// helper and is never run as a test by itself.
class Probe : public QObject {
    Q_OBJECT
    test_db::TempDatabase db_;
    // Rebuild harness. It builds a fresh database from setup, reads the table's columns, lets edit
    // change them, then rebuilds with the table's current foreign keys and the rename pairs in
    // ren. These are written {new, old} in every call here, e.g. {"w","v"} when column v becomes
    // w. A setup failure returns before any rebuild.
    void rebuild_try(const QString& label, const QStringList& setup, const QString& table,
                     std::function<void(std::vector<ColumnInfo>&)> edit, std::vector<std::pair<QString,QString>> ren = {}) {
        db_.create();
        try { test_db::run_sql(*db_, setup); } catch (const std::exception& e) { say(label + " setup failed: " + error_text(e)); return; }
        auto cols = SchemaReader(*db_).read_table(table).columns;
        edit(cols);
        try {
            // Foreign keys are read again here from the still unchanged table, so only the column
            // list carries the edit.
            SchemaReader(*db_).rebuild_table(table, cols, SchemaReader(*db_).read_table(table).foreign_keys, std::nullopt, ren);
            // simplified() folds the multi-line CREATE statement onto one output line.
            say(label + ": OK -> " + SchemaReader(*db_).read_table(table).create_sql.simplified());
        } catch (const std::exception& e) {
            // explain_db_error gets the table name so its short text can refer to the table that
            // was being rebuilt.
            const auto ex = explain_db_error(e, table);
            say(label + ": FAIL " + error_text(e).simplified() + " || short=" + ex.short_text.simplified());
        }
        try {
            // Lists every object name after the attempt, success or failure, so leftover helper
            // tables or lost indexes show up in the output.
            QStringList names; for (const Row& r : db_->fetch_all("SELECT name FROM sqlite_master ORDER BY name")) names << r[0].to_text();
            say("   schema: " + names.join(", "));
        } catch (const std::exception& e) { say("   schema read failed " + error_text(e)); }
    }
private slots:
    // Holds a write lock from a separate sqlite3 process while this process tries a rebuild. The
    // elapsed time shows how long the rebuild waited before giving up. The slot then strips write
    // permission from the file and retries through a second connection.
    void locked_and_readonly() {
        db_.create("l.db");
        test_db::run_sql(*db_, {"CREATE TABLE k (id INTEGER PRIMARY KEY, v TEXT)", "INSERT INTO k VALUES (1,'a')"});
        const QString path = db_->filepath();
        QProcess shell;
        shell.start("sqlite3", {path});
        shell.waitForStarted();
        // BEGIN IMMEDIATE takes the write lock at once and the INSERT stays uncommitted, so any
        // write from this process meets a held lock.
        shell.write("BEGIN IMMEDIATE;\nINSERT INTO k VALUES (2,'b');\n");
        shell.waitForBytesWritten();
        // The 300 ms pause gives the shell time to run both statements before the rebuild starts.
        QThread::msleep(300);
        auto cols = SchemaReader(*db_).read_table("k").columns;
        // Column 1 is v; renaming it w and passing {"w","v"} makes the rebuild copy v's data into
        // w.
        cols[1].name = "w";
        QElapsedTimer t; t.start();
        try { SchemaReader(*db_).rebuild_table("k", cols, std::nullopt, std::nullopt, {{"w","v"}});
              say("locked: OK??"); }
        catch (const std::exception& e) { auto ex = explain_db_error(e, "k"); say(QString("locked after %1 ms: ").arg(t.elapsed()) + error_text(e).simplified() + " || " + ex.short_text + " || " + ex.detail.simplified()); }
        // ROLLBACK discards the shell's row (2,'b') and .quit releases the lock before the
        // read-only part.
        shell.write("ROLLBACK;\n.quit\n"); shell.waitForFinished();
        // read-only file
        db_.reset();
        // Leaves only owner read permission on the database file. A process running as root
        // ignores this bit, so its output differs.
        QFile::setPermissions(path, QFile::ReadOwner);
        DatabaseManager ro; 
        try { ro.open(path); say("ro opened, readonly=" ); } catch (const std::exception& e) { say("ro open failed: " + error_text(e)); return; }
        try { SchemaReader(ro).rebuild_table("k", cols, std::nullopt, std::nullopt, {{"w","v"}}); say("ro rebuild OK??"); }
        catch (const std::exception& e) { auto ex = explain_db_error(e, "k"); say("ro rebuild: " + error_text(e).simplified() + " || " + ex.short_text + " || " + ex.detail.simplified()); }
    }
    // Expects /tmp/qa_ro/r.db to exist with a table k of at least two columns. Every write in this
    // slot targets /tmp/qa_ro: rebuild, backup, save_as, CSV, XLSX, SQL dump, a new database and a
    // sample database. It returns early if the open fails.
    void readonly_mount() {
        DatabaseManager ro;
        try { ro.open("/tmp/qa_ro/r.db"); say("ro opened"); } catch (const std::exception& e) { say("ro open failed: " + error_text(e)); return; }
        auto cols = SchemaReader(ro).read_table("k").columns;
        say(QString("cols %1").arg(cols.size()));
        cols[1].name = "w";
        try { SchemaReader(ro).rebuild_table("k", cols, std::nullopt, std::nullopt, {{"w","v"}}); say("ro rebuild OK??"); }
        catch (const std::exception& e) { auto ex = explain_db_error(e, "k"); say("ro rebuild: " + error_text(e).simplified() + " || " + ex.short_text + " || " + ex.detail.simplified()); }
        // write_backup's return value is appended to the message, so a success prints what it
        // returned.
        try { say("backup: " + write_backup(ro)); } catch (const std::exception& e) { say("ro backup: " + error_text(e).simplified()); }
        // A writable temp database supplies the source data, so only the destination paths lie in
        // /tmp/qa_ro.
        db_.create();
        test_db::run_sql(*db_, {"CREATE TABLE t (x)", "INSERT INTO t VALUES (1)"});
        try { db_->save_as("/tmp/qa_ro/neu.db"); say("save_as OK??"); } catch (const std::exception& e) { say("ro save_as: " + error_text(e).simplified()); }
        try { const ExportRows rows = table_rows_for_export(*db_, "t"); export_csv(rows.columns, rows.rows, "/tmp/qa_ro/x.csv"); } catch (const std::exception& e) { say("ro csv: " + error_text(e).simplified()); }
        try { const ExportRows rows = table_rows_for_export(*db_, "t"); export_xlsx(rows.columns, rows.rows, "/tmp/qa_ro/x.xlsx"); } catch (const std::exception& e) { say("ro xlsx: " + error_text(e).simplified()); }
        try { write_sql_dump(*db_, "/tmp/qa_ro/x.sql"); } catch (const std::exception& e) { say("ro dump: " + error_text(e).simplified()); }
        try { DatabaseManager n; n.create("/tmp/qa_ro/new.db"); say("create OK??"); } catch (const std::exception& e) { say("ro create: " + error_text(e).simplified()); }
        try { create_sample_db("schule", "/tmp/qa_ro/s.db"); say("sample OK??"); } catch (const std::exception& e) { say("ro sample: " + error_text(e).simplified()); }
    }
    // The table name starts with "=" and holds quotes, an emoji, brackets, slash, asterisk,
    // question mark, colon and backslash. Column names start with "=" and "-", and values include
    // a leading "@", CR LF, a tab, blobs, 1e300, -0.0 and 1e-7. Output goes to /tmp/qa_probe,
    // which must already exist.
    void export_probes() {
        db_.create("e.db");
        test_db::run_sql(*db_, {"CREATE TABLE \"=SUM(A1) 'x' \"\"y\"\" 🚀 [a]/b*c?:d\\e und ein sehr langer Name\" (\"=cmd|' /C calc'!A0\" TEXT, \"-2+3\" INTEGER, b BLOB, r REAL)",
            "INSERT INTO \"=SUM(A1) 'x' \"\"y\"\" 🚀 [a]/b*c?:d\\e und ein sehr langer Name\" VALUES ('@SUM(1)', -5, x'00ff', 1e300), ('a' || char(13) || char(10) || 'b', 3, NULL, -0.0), ('tab' || char(9) || '=x', NULL, zeroblob(3), 0.1), ('_x0041_', 1, 'text in blob col', 1e-7)"});
        // This is the identifier as stored: each doubled "" inside the SQL quoting above stands
        // for one ".
        const QString t = "=SUM(A1) 'x' \"y\" 🚀 [a]/b*c?:d\\e und ein sehr langer Name";
        try { auto rows = table_rows_for_export(*db_, t); export_csv(rows.columns, rows.rows, "/tmp/qa_probe/e.csv"); say("csv ok"); } catch (const std::exception& e) { say("csv: " + error_text(e)); }
        // Prints the title _sheet_title derives from t, so it can be compared with the raw table
        // name.
        try { auto rows = table_rows_for_export(*db_, t); export_xlsx(rows.columns, rows.rows, "/tmp/qa_probe/e.xlsx", t); say("xlsx ok, sheet " + export_detail::_sheet_title(t)); } catch (const std::exception& e) { say("xlsx: " + error_text(e)); }
        try { write_table_sql_dump(*db_, t, "/tmp/qa_probe/e.sql"); say("dump ok"); } catch (const std::exception& e) { say("dump: " + error_text(e)); }
        try { write_sql_dump(*db_, "/tmp/qa_probe/all.sql"); say("full dump ok"); } catch (const std::exception& e) { say("full dump: " + error_text(e)); }
    }
    // Each case writes its bytes to one shared CSV path and makes a fresh database. It previews
    // the file with the case's separator and encoding, detects types from that preview and
    // imports. Then it prints the result, every table present, its column types and up to three
    // rows.
    void import_probes() {
        // A failed open is not checked; f.write then writes nothing and the previous file contents
        // stay.
        auto write = [](const QString& path, const QByteArray& bytes) { QFile f(path); f.open(QIODevice::WriteOnly); f.write(bytes); };
        // The defaults apply to every case that gives only label, bytes and table: separator ";",
        // UTF-8, and if_exists "fail".
        struct Case { QString label; QByteArray bytes; QString table; QString sep = ";"; QString enc = "utf-8"; QString if_exists = "fail"; };
        // Cases built with an explicit QByteArray length keep their embedded NUL bytes, which a
        // plain C string literal would cut off at the first NUL.
        std::vector<Case> cases = {
            {"nul in field", QByteArray("a;b\n1;x\0y\n2;z\n", 15), "t_nul"},
            {"header dup/empty/rowid", "rowid;;a;a;A;__vantora_x;id\n1;2;3;4;5;6;7\n", "t_hdr"},
            {"emoji & quotes header", "\"N\"\"a\"\"me\";🚀 Rakete;[x]\n1;2;3\n", "t_emo"},
            {"only BOM", "\xEF\xBB\xBF", "t_bom"},
            {"ragged rows", "a;b\n1\n1;2;3;4\n", "t_rag"},
            {"unclosed quote", "a;b\n\"1;2\n3;4\n", "t_unc"},
            {"binary", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 20), "t_bin"},
            {"control chars", "a;b\n\x01\x02;\x7f\x1b[31m\n", "t_ctl"},
            {"target sqlite_", "a\n1\n", "sqlite_x"},
            {"target with quote", "a\n1\n", "x\"; DROP TABLE y; --"},
            {"target = saved-query view", "a\n1\n", "__view_q"},
            {"target importfehler", "a\n1\n", "__importfehler_t"},
            {"huge int", "a\n99999999999999999999\n1\n", "t_big"},
            {"utf16 without bom", QByteArray("a\0;\0b\0\n\0001\0;\0002\0\n\0", 16), "t_u16", ";", "utf-16"},
        };
        for (const Case& c : cases) {
            const QString path = "/tmp/qa_probe/in.csv";
            write(path, c.bytes);
            db_.create();
            ImportConfig cfg; cfg.file_path = path; cfg.separator = c.sep; cfg.encoding = c.enc; cfg.target_table = c.table; cfg.if_exists = c.if_exists;
            try {
                DataImporter imp(*db_);
                Frame f = imp.read_preview(path, c.sep, c.enc);
                // Types come from the preview frame, so the import uses whatever the preview rows
                // suggested.
                cfg.column_types = imp.detect_types(f);
                ImportResult r = imp.import_data(cfg);
                // Only tables are listed and internal tables are filtered out by the NOT LIKE
                // pattern, so the output shows what the import created.
                QStringList tables; for (const Row& row : db_->fetch_all("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE '__vantora%'")) tables << row[0].to_text();
                say(c.label + QString(": success=%1 imported=%2 failed=%3 msg=%4 | tables %5").arg(r.success).arg(r.rows_imported).arg(r.rows_failed).arg(r.message.simplified(), tables.join(",")));
                for (const QString& t : tables) {
                    QStringList cols; for (const Row& row : db_->fetch_all("SELECT name, type FROM pragma_table_info(?)", {t})) cols << row[0].to_text() + ":" + row[1].to_text();
                    // Values are percent-encoded except for the listed safe characters, so NUL,
                    // control bytes and line breaks print visibly on one line; NULL prints as the
                    // word NULL.
                    QStringList vals; for (const Row& row : db_->fetch_all("SELECT * FROM " + quote_identifier(t) + " LIMIT 3")) { QStringList v; for (auto& x : row.values()) v << (x.is_null() ? "NULL" : QString(x.to_text()).toUtf8().toPercentEncoding(" ;:=_-[]\"")); vals << v.join("|"); }
                    say("    " + t + " (" + cols.join(", ") + ") " + vals.join(" / "));
                }
            } catch (const std::exception& e) { say(c.label + ": THROW " + error_text(e).simplified()); }
        }
    }
    // Runs two imports while sqlite3 holds a write lock: "fail" mode creates the new table neu and
    // "append" writes into the existing ziel. Each result or exception is printed with its elapsed
    // time.
    void import_locked() {
        { QFile f("/tmp/qa_probe/l.csv"); f.open(QIODevice::WriteOnly); f.write("a;b\n1;2\n3;4\n"); }
        db_.create("il.db");
        test_db::run_sql(*db_, {"CREATE TABLE ziel (a INTEGER, b INTEGER)"});
        QProcess shell; shell.start("sqlite3", {db_->filepath()}); shell.waitForStarted();
        shell.write("BEGIN IMMEDIATE;\nINSERT INTO ziel VALUES (9,9);\n"); shell.waitForBytesWritten(); QThread::msleep(300);
        for (QString mode : {"fail", "append"}) {
            ImportConfig cfg; cfg.file_path = "/tmp/qa_probe/l.csv"; cfg.target_table = mode == "fail" ? "neu" : "ziel"; cfg.if_exists = mode;
            QElapsedTimer t; t.start();
            try { ImportResult r = DataImporter(*db_).import_data(cfg); say(mode + QString(" locked: success=%1 imported=%2 msg=%3 (%4 ms)").arg(r.success).arg(r.rows_imported).arg(r.message.simplified()).arg(t.elapsed())); }
            catch (const std::exception& e) { say(mode + " locked THROW: " + error_text(e).simplified() + QString(" (%1 ms)").arg(t.elapsed())); }
        }
        // After the rollback, ziel should hold only rows this process committed, since the shell's
        // (9,9) row is discarded.
        shell.write("ROLLBACK;\n.quit\n"); shell.waitForFinished();
        QStringList tables; for (const Row& row : db_->fetch_all("SELECT name FROM sqlite_master WHERE type='table'")) tables << row[0].to_text();
        say("after: " + tables.join(",") + " ziel rows " + db_->fetch_one("SELECT count(*) FROM ziel")->values()[0].to_text());
    }
    // For each delay, a fresh copy of /tmp/qa_big.db is renamed in a forked child, the child is
    // killed with SIGKILL after that delay, and the reopened file is inspected. The delays spread
    // the kill over different points of the rebuild.
    void kill_mid_rebuild() {
        for (int delay : {300, 900, 1600, 2300, 2800}) {
            // Removing the -wal and -shm sidecars first keeps a journal left by the previous
            // iteration from being applied to the fresh copy.
            QFile::remove("/tmp/qa_probe/k.db"); QFile::remove("/tmp/qa_probe/k.db-wal"); QFile::remove("/tmp/qa_probe/k.db-shm");
            QFile::copy("/tmp/qa_big.db", "/tmp/qa_probe/k.db");
            const pid_t pid = fork();
            if (pid == 0) {
                DatabaseManager db; db.open("/tmp/qa_probe/k.db");
                auto cols = SchemaReader(db).read_table("daten").columns;
                for (auto& c : cols) if (c.name == "notiz") c.name = "bemerkung";
                // The child renames column notiz to bemerkung and keeps its data through the pair
                // {"bemerkung","notiz"}.
                SchemaReader(db).rebuild_table("daten", cols, std::nullopt, std::nullopt, {{"bemerkung","notiz"}}, nullptr, []{});
                // _exit skips atexit handlers and static destructors, so the forked child does not
                // tear down state it shares with the parent.
                _exit(0);
            }
            QThread::msleep(delay);
            // WIFEXITED is false when the signal ended the child, and 1 when the rebuild finished
            // before the kill.
            kill(pid, SIGKILL); int st; waitpid(pid, &st, 0);
            DatabaseManager db; db.open("/tmp/qa_probe/k.db");
            QStringList names; for (const Row& r : db.fetch_all("SELECT name FROM sqlite_master WHERE type IN ('table','index') ORDER BY name")) names << r[0].to_text();
            const auto cols = SchemaReader(db).read_table("daten").column_names();
            say(QString("kill after %1 ms: exited=%2 rows=%3 cols=%4 objects=%5 integrity=%6").arg(delay).arg(WIFEXITED(st)).arg(db.fetch_one("SELECT count(*) FROM daten")->values()[0].to_text()).arg(cols.join(",")).arg(names.join(",")).arg(db.fetch_one("PRAGMA quick_check")->values()[0].to_text()));
        }
    }
    // Leaves an explicit transaction open on the same connection, with an uncommitted row, then
    // rebuilds. The before/after in_transaction values and row count show how the rebuild treated
    // the pending work.
    void pending_transaction() {
        db_.create();
        test_db::run_sql(*db_, {"CREATE TABLE k (id INTEGER PRIMARY KEY, v TEXT)", "INSERT INTO k VALUES (1,'a')"});
        try { db_->execute("BEGIN"); db_->execute("INSERT INTO k VALUES (2, 'b')"); } catch (const std::exception& e) { say("begin failed " + error_text(e)); }
        say(QString("in tx: %1").arg(db_->in_transaction()));
        auto cols = SchemaReader(*db_).read_table("k").columns; cols[1].name = "w";
        try { SchemaReader(*db_).rebuild_table("k", cols, std::nullopt, std::nullopt, {{"w","v"}}); say("rebuild in tx OK"); }
        catch (const std::exception& e) { auto ex = explain_db_error(e, "k"); say("rebuild in tx: " + error_text(e).simplified() + " || " + ex.short_text + " || " + ex.detail.simplified()); }
        say(QString("in tx after: %1, rows %2").arg(db_->in_transaction()).arg(db_->fetch_one("SELECT count(*) FROM k")->values()[0].to_text()));
    }
    // Exports one 40000-character value, above the 32767-character cell limit of Excel sheets. The
    // three destinations are an existing directory, a path whose parent does not exist, and an
    // ordinary XLSX file.
    void export_paths() {
        db_.create();
        test_db::run_sql(*db_, {"CREATE TABLE t (x TEXT)", "INSERT INTO t VALUES (printf('%.40000c', 'a'))"});
        // Creates a directory named ordner.csv, so the CSV export to that path meets a directory
        // instead of a file.
        QDir().mkpath("/tmp/qa_probe/ordner.csv");
        for (QString p : {"/tmp/qa_probe/ordner.csv", "/tmp/qa_probe/fehlt/x.csv", "/tmp/qa_probe/ok.xlsx"}) {
            try { auto rows = table_rows_for_export(*db_, "t"); if (p.endsWith("xlsx")) export_xlsx(rows.columns, rows.rows, p, "t"); else export_csv(rows.columns, rows.rows, p); say(p + " ok"); }
            catch (const std::exception& e) { say(p + ": " + error_text(e).simplified()); }
        }
        // Asks for a dump of table fehlt, which was never created.
        try { write_table_sql_dump(*db_, "fehlt", "/tmp/qa_probe/f.sql"); } catch (const std::exception& e) { say("dump missing: " + error_text(e).simplified()); }
    }
    // Names carry XML metacharacters (<, &, >, ]]>, quotes) and the entity-like text &amp;. k's
    // foreign key points at that table and column, so the edge label and both node labels use them
    // too.
    void svg_names() {
        db_.create();
        test_db::run_sql(*db_, {"CREATE TABLE \"<a&b> ]]> \"\"x\"\"\" (\"c>d&amp;\" INTEGER PRIMARY KEY, \"e\" TEXT)", "CREATE TABLE k (id INTEGER PRIMARY KEY, r INTEGER REFERENCES \"<a&b> ]]> \"\"x\"\"\"(\"c>d&amp;\"))"});
        SchemaView view(*db_);
        say(QString("svg written: %1").arg(view.write_svg("/tmp/qa_probe/n.svg")));
        say(QString("png written: %1").arg(view.write_png("/tmp/qa_probe/n.png")));
    }
    // Needs permission to mount. It fills a 1 MB tmpfs with 1300 rows of 500 hex characters each
    // (250 random bytes, hex-encoded), about 650000 bytes of text, then rebuilds. Afterwards it
    // prints rows and columns, tries a backup on the same full filesystem, lists the mount and its
    // usage, and unmounts.
    void full_disk_rebuild() {
        QDir().mkpath("/tmp/qa_full");
        if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs", "/tmp/qa_full"}) != 0) { say("no mount"); return; }
        {
            DatabaseManager db; db.create("/tmp/qa_full/f.db");
            SqlRunner::exec(db.raw_connection(), "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)");
            SqlRunner::exec(db.raw_connection(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1300) INSERT INTO t(v) SELECT hex(randomblob(250)) FROM n");
            // Commits the raw inserts so they are in the file before the rebuild starts.
            db.commit();
            auto cols = SchemaReader(db).read_table("t").columns; cols[1].name = "w";
            try { SchemaReader(db).rebuild_table("t", cols, std::nullopt, std::nullopt, {{"w","v"}}, nullptr, []{}); say("full rebuild OK?"); }
            catch (const std::exception& e) { auto ex = explain_db_error(e, "t"); say("full rebuild: " + error_text(e).simplified() + " || " + ex.short_text + " || " + ex.detail.simplified().left(300)); }
            say("rows " + db.fetch_one("SELECT count(*) FROM t")->values()[0].to_text() + " cols " + SchemaReader(db).read_table("t").column_names().join(","));
            try { say("backup " + write_backup(db)); } catch (const std::exception& e) { say("full backup: " + error_text(e).simplified()); }
        }
        QProcess::execute("sh", {"-c", "ls -la /tmp/qa_full; df -k /tmp/qa_full | tail -1"});
        // -l detaches the mount even if something still has it open.
        QProcess::execute("umount", {"-l", "/tmp/qa_full"});
    }
    // Passes fixed message strings straight to explain_db_error, each carrying a standard SQLite
    // error text (locked, full, read-only, I/O error, malformed image, foreign key failure), and
    // prints the short and detail texts it returns.
    void explain_env() {
        for (QString m : {"Schema-Änderung fehlgeschlagen: database is locked", "Schema-Änderung fehlgeschlagen: database or disk is full", "Schema-Änderung fehlgeschlagen: attempt to write a readonly database", "Schema-Änderung fehlgeschlagen: disk I/O error", "Schema-Änderung fehlgeschlagen: database disk image is malformed", "Schema-Änderung fehlgeschlagen: FOREIGN KEY constraint failed\n\nDatensätze der Tabelle „k“ verweisen über „r“ auf nicht vorhandene Datensätze von „p“ (zum Beispiel der Wert '5')."}) {
            auto ex = explain_db_error(m, QString("k"));
            say("== " + m.simplified() + "\n   SHORT: " + ex.short_text + "\n   DETAIL: " + ex.detail);
        }
    }
    // kunde has ids 1-3 and best points at ids 1 and 3 with ON DELETE CASCADE. The CSV holds only
    // ids 1 and 2, and the import empties kunde first, then appends with the file's ids. Output
    // shows kunde's rows, the foreign_key_check count and best's row count, so a cascade or a
    // dangling reference to id 3 is visible.
    void reimport_referenced() {
        { QFile f("/tmp/qa_probe/r.csv"); f.open(QIODevice::WriteOnly); f.write("id;name\n1;Anna\n2;Bert\n"); }
        db_.create();
        test_db::run_sql(*db_, {"CREATE TABLE kunde (id INTEGER PRIMARY KEY, name TEXT)", "INSERT INTO kunde VALUES (1,'A'),(2,'B'),(3,'C')",
                                "CREATE TABLE best (id INTEGER PRIMARY KEY, k INTEGER REFERENCES kunde(id) ON DELETE CASCADE)", "INSERT INTO best VALUES (1, 1), (2, 3)"});
        ImportConfig cfg; cfg.file_path = "/tmp/qa_probe/r.csv"; cfg.target_table = "kunde"; cfg.if_exists = "append"; cfg.empty_target_first = true;
        // Turning off pk_autoincrement makes the import use the file's id values for the primary
        // key.
        cfg.pk_autoincrement = false;
        try { ImportResult r = DataImporter(*db_).import_data(cfg); say(QString("reimport: success=%1 imported=%2 failed=%3 msg=%4").arg(r.success).arg(r.rows_imported).arg(r.rows_failed).arg(r.message.simplified())); }
        catch (const std::exception& e) { say("reimport THROW: " + error_text(e).simplified()); }
        QStringList rows; for (const Row& r : db_->fetch_all("SELECT id, name FROM kunde ORDER BY id")) rows << r[0].to_text() + "=" + r[1].to_text();
        say("kunde now: " + rows.join(", ") + QString(" fk violations: %1").arg(db_->fetch_one("SELECT count(*) FROM pragma_foreign_key_check")->values()[0].to_int()));
        QStringList t; for (const Row& r : db_->fetch_all("SELECT name FROM sqlite_master WHERE type='table'")) t << r[0].to_text();
        say("tables " + t.join(",") + " best rows " + db_->fetch_one("SELECT count(*) FROM best")->values()[0].to_text());
    }
    // Each call is one rebuild case. nothing leaves the column list unchanged, so those cases only
    // recreate the table from its own definition.
    void rebuild_probes() {
        auto nothing = [](std::vector<ColumnInfo>&) {};
        // A table already holds the name __rebuild_k_tmp before the rebuild of k.
        rebuild_try("temp name taken", {"CREATE TABLE k (id INTEGER PRIMARY KEY, v TEXT)", "CREATE TABLE __rebuild_k_tmp (x)", "INSERT INTO k VALUES (1,'a')"}, "k", nothing);
        // Table and column names hold brackets, a doubled quote, an apostrophe, a space and an
        // emoji, and the default value holds an escaped apostrophe.
        rebuild_try("odd names", {"CREATE TABLE \"a]b[\"\"c' d 🚀\" (\"i d\" INTEGER PRIMARY KEY, \"v]\" TEXT DEFAULT 'O''Brien')", "INSERT INTO \"a]b[\"\"c' d 🚀\" VALUES (1, 'x')"}, "a]b[\"c' d 🚀", nothing);
        rebuild_try("nul in values", {"CREATE TABLE k (id INTEGER PRIMARY KEY, v TEXT)", "INSERT INTO k VALUES (1, 'a' || char(0) || 'b')"}, "k", [](auto& c){ c[1].name = "w"; }, {{"w","v"}});
        rebuild_try("untyped column keeps numbers?", {"CREATE TABLE k (a, b)", "INSERT INTO k VALUES (10, 2)"}, "k", nothing);
        rebuild_try("default with semicolon", {"CREATE TABLE k (id INTEGER PRIMARY KEY, v TEXT DEFAULT 'a;b')"}, "k", nothing);
        rebuild_try("expression default", {"CREATE TABLE k (id INTEGER PRIMARY KEY, t TEXT DEFAULT (datetime('now')))"}, "k", nothing);
        // Sets NOT NULL on v while row 1 holds NULL in v, so the copied data conflicts with the
        // new definition.
        rebuild_try("check constraint violated by new NOT NULL", {"CREATE TABLE k (id INTEGER PRIMARY KEY, v TEXT)", "INSERT INTO k VALUES (1, NULL)"}, "k", [](auto& c){ c[1].not_null = true; });
        rebuild_try("collate nocase unique", {"CREATE TABLE k (id INTEGER PRIMARY KEY, v TEXT COLLATE NOCASE UNIQUE)", "INSERT INTO k VALUES (1,'a'),(2,'B')"}, "k", nothing);
        // Column b is computed from a, so its value (3*2 = 6 for row 1) is never inserted
        // directly.
        rebuild_try("generated column", {"CREATE TABLE k (id INTEGER PRIMARY KEY, a INT, b INT GENERATED ALWAYS AS (a*2) STORED)", "INSERT INTO k (id,a) VALUES (1,3)"}, "k", nothing);
        rebuild_try("table named like prefix __vantora_x", {"CREATE TABLE __vantora_x (id INTEGER PRIMARY KEY)"}, "__vantora_x", nothing);
        rebuild_try("sqlite_sequence name-ish", {"CREATE TABLE \"sqlite stat\" (id INTEGER PRIMARY KEY)"}, "sqlite stat", nothing);
        // Renames v to w while an expression index and a partial unique index both refer to v.
        rebuild_try("index on expression", {"CREATE TABLE k (id INTEGER PRIMARY KEY, v TEXT)", "CREATE INDEX kx ON k(lower(v))", "CREATE UNIQUE INDEX ku ON k(v) WHERE v IS NOT NULL"}, "k", [](auto& c){ c[1].name = "w"; }, {{"w","v"}});
        // pop_back drops v, which view kv still selects.
        rebuild_try("view on the table", {"CREATE TABLE k (id INTEGER PRIMARY KEY, v TEXT)", "CREATE VIEW kv AS SELECT v FROM k"}, "k", [](auto& c){ c.pop_back(); });
        // Trigger tr lives on log but writes k.v, the column pop_back removes.
        rebuild_try("temp trigger elsewhere", {"CREATE TABLE k (id INTEGER PRIMARY KEY, v TEXT)", "CREATE TABLE log (x)", "CREATE TRIGGER tr AFTER INSERT ON log BEGIN UPDATE k SET v = NEW.x; END"}, "k", [](auto& c){ c.pop_back(); });
        rebuild_try("name with newline", {"CREATE TABLE \"a\nb\" (id INTEGER PRIMARY KEY, v TEXT)"}, "a\nb", nothing);
        // k references table fehlt, which is never created, and row 1 holds r = 5.
        rebuild_try("fk to missing table", {"CREATE TABLE k (id INTEGER PRIMARY KEY, r INTEGER REFERENCES fehlt(id))", "INSERT INTO k VALUES (1, 5)"}, "k", nothing);
        // Changes only the declared type of b to TEXT while row 1 stores the blob x'00ff00'.
        rebuild_try("blob values kept", {"CREATE TABLE k (id INTEGER PRIMARY KEY, b BLOB)", "INSERT INTO k VALUES (1, x'00ff00')"}, "k", [](auto& c){ c[1].type = "TEXT"; });
    }
};
QTEST_MAIN(Probe)
#include "test_zz_probe.moc"
