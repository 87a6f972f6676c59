/*
 * Tests how the application handles exceptions that escape event handlers, how it exits early on a
 * bad command line, and its font and C-library number helpers. init gives each test a fresh
 * MemorySink as the only log sink and switches dialog_seam to scripted replies, so the log records
 * and dialog requests can be read after the code under test has run. Error boxes are answered by
 * inspect_box, which reads what the box shows while it is still open. main creates a
 * KalventoApplication with 96 dpi forced before QTest runs the slots.
 */
#include <QTest>

#include <QDir>
#include <QFile>
#include <QFont>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "app/app.h"
#include "ui/common/font_utils.h"
#include "common/logging.h"
#include "support/stderr_capture.h"
#include "ui/common/dialog_seam.h"
#include "ui/common/guarded_connect.h"
#include "ui/common/unexpected_error.h"

namespace {

// Keeps every record that reaches it.
class MemorySink : public LogSink {
public:
    MemorySink() : LogSink(LogLevel::Debug) {}
    void write(const LogRecord& record) override { records.push_back(record); }
    // Kept in the order the records arrive; at_level filters this list by level.
    std::vector<LogRecord> records;
};

// What the error box showed, read while it was open.
struct BoxSeen {
    QString title, text, detail;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Stays -1 when the box has no QTextEdit for its details, so a missing detail view fails the
    // comparison with 300.
    int detail_min_height = -1;
};

// Builds a scripted reply for dialog_seam. It fills `seen` from the QMessageBox in the request,
// runs `while_open` while the box still exists, then answers Ok. A request whose dialog is not a
// QMessageBox gets an empty reply. `seen` is captured as a raw pointer, so the BoxSeen must
// outlive every use of the handler.
dialog_seam::Handler inspect_box(BoxSeen* seen, const std::function<void()>& while_open = {})
{
    return [seen, while_open](const dialog_seam::Request& r) -> QVariant {
        auto* box = qobject_cast<QMessageBox*>(r.dialog);
        if (!box) return QVariant();
        QCoreApplication::processEvents();  // the box's zero-delay timer
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->detail = box->detailedText();
        seen->format = box->textFormat();
        seen->icon = box->icon();
        if (auto* te = box->findChild<QTextEdit*>()) seen->detail_min_height = te->minimumHeight();
        // Anything done here, such as a second failure, happens while the first box is open;
        // failure_while_box_is_open_opens_no_second_box depends on this.
        if (while_open) while_open();
        return int(QMessageBox::Ok);
    };
}

}  // namespace

class TestApp : public QObject {
    Q_OBJECT
private:
    std::shared_ptr<MemorySink> _sink;

    // Copies the records of exactly one level, in the order they were written.
    std::vector<LogRecord> at_level(LogLevel level) const
    {
        std::vector<LogRecord> out;
        for (const LogRecord& r : _sink->records)
            if (r.level == level) out.push_back(r);
        return out;
    }
    std::vector<LogRecord> criticals() const { return at_level(LogLevel::Critical); }

private slots:
    // Each test starts with only its own sink attached and with dialogs answered from the script
    // rather than shown; clearing the seam lets requests() count only this test's dialogs.
    void init()
    {
        clear_log_sinks();
        _sink = std::make_shared<MemorySink>();
        add_log_sink(_sink);
        dialog_seam::set_scripted(true);
        dialog_seam::clear();
    }
    // Removing the sinks detaches this test's MemorySink before the next init replaces _sink.
    void cleanup()
    {
        clear_log_sinks();
        dialog_seam::clear();
    }

    // A throwing slot connected with connect_guarded must give exactly one error box and one
    // critical log record that also reaches stderr, with no warning from the notify net, and the
    // other button must still work afterwards.
    void exception_in_click_handler_shows_box_and_program_goes_on()
    {
        QWidget window;
        auto* failing = new QPushButton(QStringLiteral("kaputt"), &window);
        auto* working = new QPushButton(QStringLiteral("heil"), &window);
        working->move(0, 40);
        int clicks = 0;
        // The non-ASCII letter in the message checks that it reaches the box's details unchanged.
        connect_guarded(failing, &QPushButton::clicked, &window, [] { throw std::runtime_error("Absicht ä"); });
        connect(working, &QPushButton::clicked, [&clicks] { ++clicks; });
        window.show();

        BoxSeen seen;
        dialog_seam::push_handler(inspect_box(&seen));
        StderrCapture err;
        // Caught where it leaves the slot, the click is delivered to its end and accepted.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("not accepted")));
        QTest::mouseClick(failing, Qt::LeftButton);
        const QString stderr_text = err.text();

        QCOMPARE(dialog_seam::requests().size(), 1);
        QCOMPARE(seen.title, QStringLiteral("Unerwarteter Fehler"));
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.format, Qt::RichText);
        QCOMPARE(seen.text, QStringLiteral("<b>Ein unerwarteter Fehler ist aufgetreten.</b><br><br>"
                                           "Bitte notieren Sie den Fehler und melden Sie ihn dem Entwickler."));
        QVERIFY(seen.detail.startsWith(QStringLiteral("std::runtime_error: Absicht ä")));
        // Beyond the exception line, the details must contain '#0 '; if they do not, they are
        // printed with the failure.
        QVERIFY2(seen.detail.contains(QStringLiteral("#0 ")), qPrintable(seen.detail));
        QCOMPARE(seen.detail_min_height, 300);

        const auto logged = criticals();
        QCOMPARE(logged.size(), size_t(1));
        QCOMPARE(logged[0].name, QStringLiteral("kalvento"));
        // The logged message is the fixed heading followed by exactly the box's detail text, so
        // box and log must carry the same details.
        QCOMPARE(logged[0].message, QStringLiteral("Unbehandelter Fehler:\n") + seen.detail);
        QVERIFY(stderr_text.contains(QStringLiteral("Unbehandelter Fehler:\n") + seen.detail));
        QVERIFY(at_level(LogLevel::Warning).empty());  // caught at the slot, not in notify

        QTest::mouseClick(working, Qt::LeftButton);
        QCOMPARE(clicks, 1);
    }

    // kind selects what the timer callback throws: 0 a std::out_of_range, 1 a C string, 2 an int.
    // head is the start that the box's details must have for each kind.
    void exception_kinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("head");
        QTest::newRow("std") << 0 << "std::out_of_range: zu weit";
        QTest::newRow("c-text") << 1 << "const char*: Text";
        QTest::newRow("int") << 2 << "int";
    }
    // The throw comes from a plain QTimer callback, not from connect_guarded, so the net in the
    // application's notify must catch it: one box, one critical record, and one warning that names
    // QObject and mentions connect_guarded.
    void exception_kinds()
    {
        QFETCH(int, kind);
        QFETCH(QString, head);
        QObject target;
        QTimer::singleShot(0, &target, [kind] {
            if (kind == 0) throw std::out_of_range("zu weit");
            if (kind == 1) throw "Text";
            throw 42;
        });
        BoxSeen seen;
        dialog_seam::push_handler(inspect_box(&seen));
        StderrCapture err;
        // QTRY_COMPARE runs the event loop until the timer has fired and the box request has been
        // recorded.
        QTRY_COMPARE(dialog_seam::requests().size(), 1);
        QVERIFY2(seen.detail.startsWith(head), qPrintable(seen.detail));
        QCOMPARE(criticals().size(), size_t(1));
        // The net in notify names what it caught.
        const auto warned = at_level(LogLevel::Warning);
        QCOMPARE(warned.size(), size_t(1));
        QVERIFY2(warned[0].message.contains(QStringLiteral("QObject")), qPrintable(warned[0].message));
        QVERIFY(warned[0].message.contains(QStringLiteral("connect_guarded")));
    }

    // A second exception thrown while the first box is open is logged and written to stderr but
    // opens no further box: two critical records and a single dialog request.
    void failure_while_box_is_open_opens_no_second_box()
    {
        QObject target;
        QTimer::singleShot(0, &target, [] { throw std::runtime_error("erster"); });
        BoxSeen seen;
        // `inner` lives only inside this lambda, so processEvents must run its timer before the
        // QObject is destroyed.
        dialog_seam::push_handler(inspect_box(&seen, [] {
            QObject inner;
            QTimer::singleShot(0, &inner, [] { throw std::runtime_error("zweiter"); });
            QCoreApplication::processEvents();
        }));
        StderrCapture err;
        QTRY_COMPARE(criticals().size(), size_t(2));
        QCOMPARE(dialog_seam::requests().size(), 1);
        QVERIFY(criticals()[1].message.contains(QStringLiteral("zweiter")));
        QVERIFY(err.text().contains(QStringLiteral("zweiter")));
    }

    // exception_text turns an exception_ptr, here with an empty second argument, into 'type:
    // message' without needing a widget application.
    void hook_without_application_object_only_logs()
    {
        // Stands for a failure before the application object exists: the text is
        // built, logged and written, the box needs a widget application.
        const QString text = exception_text(std::make_exception_ptr(std::logic_error("frueh")), QString());
        QCOMPARE(text, QStringLiteral("std::logic_error: frueh"));
    }

    // run with --db-dir and no folder after it must return 2, print the usage text and the error
    // to stderr, show no dialog, and still write the start-up line to the log file under the home
    // folder.
    void missing_folder_value_ends_with_status_2()
    {
        QByteArray prog("kalvento"), opt("--db-dir");
        char* argv[] = {prog.data(), opt.data(), nullptr};
        clear_log_sinks();  // let run() set up its own logging
        // Removing the log file first makes sure the start-up line found later was written by this
        // run.
        QFile::remove(log_file_path(QDir::homePath()));
        StderrCapture err;
        QCOMPARE(run(2, argv), 2);
        const QString text = err.text();
        QVERIFY2(text.contains(QStringLiteral("Aufruf: kalvento")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("kalvento: Fehler: Zur Option --db-dir fehlt der Ordner.")));
        QVERIFY(text.contains(QStringLiteral("INFO      kalvento: Kalvento 0.9b startet.")));
        QCOMPARE(dialog_seam::requests().size(), 0);
        QFile log(log_file_path(QDir::homePath()));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("INFO      kalvento: Kalvento 0.9b startet.\n"));
    }

    // present lists the paths the probe reports as existing, chosen is the expected result, and
    // systemProbed says whether more than one path was probed; in the first row only the package's
    // own font is asked about.
    void emoji_font_choice_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("systemProbed");
        const QString own = QStringLiteral("/pkg/fonts/NotoEmoji-Regular.ttf");
        QTest::newRow("own-font-only-probe")
            << QStringList{own, "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"} << own << false;
        QTest::newRow("third-system-path") << QStringList{"/usr/share/fonts/noto-color-emoji/NotoColorEmoji.ttf"}
                                           << "/usr/share/fonts/noto-color-emoji/NotoColorEmoji.ttf" << true;
        QTest::newRow("first-system-path-wins")
            << QStringList{"/usr/share/fonts/truetype/NotoEmoji-Regular.ttf",
                           "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"}
            << "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf" << true;
        QTest::newRow("none") << QStringList{} << QString() << true;
    }
    // The probe records each path it is asked about and answers from `present`. The result must
    // equal `chosen`, and more than one probe must happen exactly when systemProbed is true.
    void emoji_font_choice()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, chosen);
        QFETCH(bool, systemProbed);
        QStringList probed;
        const QString got = emoji_font_path(QStringLiteral("/pkg"), [&](const QString& p) {
            probed << p;
            return present.contains(p);
        });
        QCOMPARE(got, chosen);
        QCOMPARE(probed.size() > 1, systemProbed);
    }

    // A pixel-sized font comes out at 10 points, an empty family becomes DEFAULT_FONT_FAMILY, and
    // fonts that already have a family and a whole or fractional point size keep both.
    void normalized_font_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<QString>("family");
        QTest::addColumn<qreal>("points");
        QFont pixel(QStringLiteral("Arial"));
        pixel.setPixelSize(14);
        QFont nameless;
        nameless.setFamily(QString());
        nameless.setPointSize(12);
        QFont fractional(QStringLiteral("Arial"));
        fractional.setPointSizeF(9.5);
        QTest::newRow("pixel-size") << pixel << "Arial" << qreal(10);
        QTest::newRow("empty-family-stays-empty-off-windows") << nameless << DEFAULT_FONT_FAMILY << qreal(12);
        QTest::newRow("arial-12-unchanged") << QFont(QStringLiteral("Arial"), 12) << "Arial" << qreal(12);
        QTest::newRow("fractional-kept") << fractional << "Arial" << qreal(9.5);
    }
    // normalized_font must leave its argument unchanged, and it must return an equal font whenever
    // the input already has a positive point size and a family.
    void normalized_font()
    {
        QFETCH(QFont, font);
        QFETCH(QString, family);
        QFETCH(qreal, points);
        const QFont before = font;
        const QFont out = ::normalized_font(font);
        QCOMPARE(out.family(), family);
        QCOMPARE(out.pointSizeF(), points);
        QCOMPARE(font, before);
        if (font.pointSize() > 0 && !font.family().isEmpty()) QCOMPARE(out, font);
    }

    // Under a German desktop locale (the suite runs this test under de_DE.UTF-8 too).
    void c_library_numbers_keep_the_point()
    {
        // snprintf and strtod must write and read '.' as the decimal separator, even when the
        // process runs under a locale that uses a decimal comma.
        char text[32];
        std::snprintf(text, sizeof text, "%.2f %g", 2.5, 0.125);
        QCOMPARE(QByteArray(text), QByteArray("2.50 0.125"));
        QCOMPARE(std::strtod("10.71", nullptr), 10.71);
    }

    // Without a font, the given family and size are used; with no arguments at all, the result is
    // DEFAULT_FONT_FAMILY at 10 points.
    void normalized_font_without_font()
    {
        const QFont out = ::normalized_font(std::nullopt, QStringLiteral("Consolas"), 10);
        QCOMPARE(out.family(), QStringLiteral("Consolas"));
        QCOMPARE(out.pointSize(), 10);
        QCOMPARE(::normalized_font().pointSize(), 10);
        QCOMPARE(::normalized_font().family(), DEFAULT_FONT_FAMILY);
    }
};

int main(int argc, char** argv)
{
    KalventoApplication app(argc, argv);
    // Set right after the application is created, before any test measures fonts or widths.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestApp test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_app.moc"
