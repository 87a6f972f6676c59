/*
 * Starts the program and routes its failures. run() sets up logging and a terminate hook, then
 * splits the command line into folder options and toolkit arguments, builds the application object
 * and main window, and runs the event loop. Exceptions reach _global_exception_handler by three
 * paths. KalventoApplication::notify catches those thrown while an event is delivered and lets the
 * loop go on. run() catches those thrown during start-up and returns 1. on_terminate reports any
 * other uncaught one and aborts. Helpers pick an emoji font on Linux and install the toolkit's
 * German texts.
 */
#include "app/app.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/package_dir.h"
#include "ui/common/font_utils.h"
#include "common/logging.h"
#include "common/path_history.h"
#include "ui/common/unexpected_error.h"
#include "common/version.h"

// Set to 1 once the main window is in the tree.
#include "app/main_window.h"
using AppMainWindow = MainWindow;

namespace {

// Installed by run() through std::set_terminate; it reports the current exception, or that there
// was none, and never returns.
[[noreturn]] void on_terminate()
{
    // Guards against re-entry: if reporting itself ends in terminate again, the second call skips
    // reporting and aborts at once.
    static bool entered = false;
    if (!entered) {
        entered = true;
        if (const std::exception_ptr error = std::current_exception())
            _global_exception_handler(error, current_stack_text(1));
        else
            write_stderr(QStringLiteral("Programmabbruch ohne Ausnahme\n") + current_stack_text(1) + QLatin1Char('\n'));
    }
    std::abort();
}

}  // namespace

KalventoApplication::KalventoApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // The toolkit took the desktop's locale for the C library too: numbers that C code
    // prints or reads (the XLSX writer, printf, strtod) keep the point.
    std::setlocale(LC_NUMERIC, "C");
}

// Every event passes through here. A throw from the receiver's handler is caught and logged with
// the receiver's class and event type, then reported, and false tells the toolkit the event was
// not handled.
bool KalventoApplication::notify(QObject* receiver, QEvent* event)
{
    std::exception_ptr error;
    QString stack;
    // Taken before delivery: the handler that throws may delete both.
    const char* receiver_class = receiver ? receiver->metaObject()->className() : "no receiver";
    const int event_type = event ? int(event->type()) : 0;
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        error = std::current_exception();
        stack = current_stack_text(1);
    }
    // A slot connected through connect_guarded never gets here.
    Logger(QStringLiteral("kalvento"))
        .warning(QStringLiteral("An exception unwound through the event delivery to a %1 (event type %2): "
                                "connect its slot through connect_guarded")
                     .arg(QString::fromLatin1(receiver_class), QString::number(event_type)));
    // The exception_ptr keeps the exception alive after the catch block ends, so reporting happens
    // outside it.
    _global_exception_handler(error, stack);
    return false;
}

void _setup_logging()
{
    setup_logging(QDir::homePath());
}

// The existence check is passed in; _load_emoji_font passes QFileInfo::exists. Example: with no
// package font and only the second system path present, that second path is returned.
QString emoji_font_path(const QString& package_dir, const std::function<bool(const QString&)>& exists)
{
    const QString own = QDir(package_dir).filePath(QStringLiteral("fonts/NotoEmoji-Regular.ttf"));
    if (exists(own)) return own;
    static const char* const system_fonts[] = {
        "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
        "/usr/share/fonts/truetype/noto/NotoEmoji-Regular.ttf",
        "/usr/share/fonts/noto-color-emoji/NotoColorEmoji.ttf",
        "/usr/share/fonts/truetype/NotoEmoji-Regular.ttf",
    };
    for (const char* path : system_fonts)
        if (exists(QString::fromLatin1(path))) return QString::fromLatin1(path);
    return QString();
}

// The toolkit's own texts (standard buttons, "Details", file dialogs) in German.
static void _load_qt_translations(QTranslator& translator)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The locale overload tries the regional and then the plain language file name in the folder;
    // on failure only a debug line is written and the untranslated texts stay.
    if (translator.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"), folder))
        QCoreApplication::installTranslator(&translator);
    else
        Logger(QStringLiteral("kalvento")).debug(QStringLiteral("No German toolkit translation in %1").arg(folder));
}

void _load_emoji_font()
{
#if defined(Q_OS_LINUX)
    const QString path = emoji_font_path(package_dir(), [](const QString& p) { return QFileInfo::exists(p); });
    if (!path.isEmpty()) QFontDatabase::addApplicationFont(path);
#endif
}

// Returns 2 on a command-line error, 1 when start-up throws, otherwise the event loop's exit code.
int run(int argc, char** argv)
{
    _setup_logging();
    Logger(QStringLiteral("kalvento")).info(QStringLiteral("Kalvento %1 startet.").arg(APP_VERSION));
    std::set_terminate(on_terminate);

    // QApplication keeps references to these: they live until run() returns.
    int qt_argc = 0;
    // Declared outside the try block because the application object keeps argc by reference and
    // uses argv, so both must outlive app.
    std::vector<char*> qt_argv;
    QTranslator qt_texts;  // outlives the application object
    std::unique_ptr<KalventoApplication> app;
    std::exception_ptr failure;
    QString stack;
    try {
        QStringList args;
        // Arguments are decoded in the system's local 8-bit encoding.
        for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        StartupArgs split;
        try {
            split = parse_startup_path_args(args);
        } catch (const StartupArgsError& e) {
            // args is empty only when argc is 0; the usage text then gets a blank program name.
            const QString program = args.isEmpty() ? QString() : args.front();
            write_stderr(startup_usage_text(program) + QStringLiteral("%1: Fehler: %2\n")
                                                           .arg(QFileInfo(program).fileName(), e.message));
            return 2;
        }
        // Only the arguments the parser left for the toolkit are passed on, as the original argv
        // pointers. Example: qt_arg_index {0, 3} gives qt_argc 2.
        for (const int index : std::as_const(split.qt_arg_index)) qt_argv.push_back(argv[index]);
        qt_argc = static_cast<int>(qt_argv.size());
        // The trailing null ends the list as argv's own does; it is not counted in qt_argc.
        qt_argv.push_back(nullptr);

        // Must be set before the application object exists; PassThrough keeps fractional scale
        // factors such as 1.25 unrounded.
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
        app = std::make_unique<KalventoApplication>(qt_argc, qt_argv.data());
        QApplication::setApplicationName(QStringLiteral("Kalvento"));
        QApplication::setApplicationVersion(APP_VERSION);
        QApplication::setOrganizationName(QStringLiteral("Ostvarn"));
        // Runs after the application object exists, because installing a translator needs it.
        _load_qt_translations(qt_texts);
        _load_emoji_font();
#if defined(Q_OS_WIN)
        QApplication::setFont(QFont(QStringLiteral("Segoe UI"), 10));
#endif
        // window lives inside the try block, so it is destroyed before app, which goes only when
        // run() returns.
        AppMainWindow window(split.config);
        window.show();
        return app->exec();
    } catch (...) {
        failure = std::current_exception();
        stack = current_stack_text();
    }
    _global_exception_handler(failure, stack);
    return 1;
}
