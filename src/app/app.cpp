#include "app/app.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QMessageBox>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#if defined(__GLIBC__) || defined(__APPLE__)
#include <execinfo.h>
#define KALVENTO_HAVE_BACKTRACE 1
#endif
#if defined(__GNUC__)
#include <cxxabi.h>
#endif

#include "common/package_dir.h"
#include "ui/common/font_utils.h"
#include "common/logging.h"
#include "common/path_history.h"
#include "ui/common/dialog_seam.h"
#include "common/version.h"

// Set to 1 once the main window is in the tree.
#include "app/main_window.h"
using AppMainWindow = MainWindow;

namespace {

const QString kErrorPrefix = QStringLiteral("Unbehandelter Fehler:\n");
constexpr int kDetailMinHeight = 300;

void write_stderr(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

QString demangled(const char* name)
{
    if (!name) return QString();
#if defined(__GNUC__)
    int status = 0;
    char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && out) {
        const QString result = QString::fromUtf8(out);
        std::free(out);
        return result;
    }
#endif
    return QString::fromUtf8(name);
}

#if defined(KALVENTO_HAVE_BACKTRACE)
// "bin(_ZN3fooEv+0x1a) [0x55...]" -> "bin(foo()+0x1a) [0x55...]"
QString readable_frame(const char* symbol)
{
    QString line = QString::fromLocal8Bit(symbol);
    const qsizetype open = line.indexOf(QLatin1Char('('));
    const qsizetype plus = line.indexOf(QLatin1Char('+'), open);
    if (open >= 0 && plus > open + 1) {
        const QByteArray mangled = line.mid(open + 1, plus - open - 1).toLocal8Bit();
        line = line.left(open + 1) + demangled(mangled.constData()) + line.mid(plus);
    }
    return line;
}
#endif

QString describe(const std::exception_ptr& error, QString& type)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        type = demangled(typeid(e).name());
        return QString::fromUtf8(e.what());
    } catch (const char* text) {
        type = QStringLiteral("const char*");
        return QString::fromUtf8(text);
    } catch (const QString& text) {
        type = QStringLiteral("QString");
        return text;
    } catch (...) {
#if defined(__GNUC__)
        if (const std::type_info* t = abi::__cxa_current_exception_type()) type = demangled(t->name());
#endif
        if (type.isEmpty()) type = QStringLiteral("unbekannte Ausnahme");
        return QString();
    }
}

bool g_box_open = false;

void show_error_box(const QString& text)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Critical);
    box.setWindowTitle(QStringLiteral("Unerwarteter Fehler"));
    box.setTextFormat(Qt::RichText);
    box.setText(QStringLiteral("<b>Ein unerwarteter Fehler ist aufgetreten.</b><br><br>"
                               "Bitte notieren Sie den Fehler und melden Sie ihn dem Entwickler."));
    box.setDetailedText(text);
    // Runs inside the box's own event loop, once the box is laid out.
    QTimer::singleShot(0, &box, [&box] {
        if (auto* details = box.findChild<QTextEdit*>()) {
            details->setMinimumHeight(kDetailMinHeight);
            box.adjustSize();
        }
    });
    g_box_open = true;
    dialog_seam::exec(&box);
    g_box_open = false;
}

[[noreturn]] void on_terminate()
{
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

bool KalventoApplication::notify(QObject* receiver, QEvent* event)
{
    std::exception_ptr error;
    QString stack;
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        error = std::current_exception();
        stack = current_stack_text(1);
    }
    _global_exception_handler(error, stack);
    return false;
}

QString current_stack_text(int skip)
{
#if defined(KALVENTO_HAVE_BACKTRACE)
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    char** symbols = ::backtrace_symbols(frames, count);
    if (!symbols) return QString();
    QStringList lines;
    // Frame 0 is this function.
    for (int i = 1 + skip; i < count; ++i)
        lines << QStringLiteral("  #%1 %2").arg(QString::number(i - 1 - skip), readable_frame(symbols[i]));
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
#else
    Q_UNUSED(skip);
    return QString();
#endif
}

QString exception_text(const std::exception_ptr& error, const QString& stack)
{
    QString type;
    const QString message = error ? describe(error, type) : QString();
    if (!error) type = QStringLiteral("unbekannte Ausnahme");
    QString text = message.isEmpty() ? type : type + QStringLiteral(": ") + message;
    if (!stack.isEmpty()) text += QStringLiteral("\n\nAufrufstapel, wo der Fehler abgefangen wurde (innerster Aufruf zuerst):\n") + stack;
    return text;
}

void _global_exception_handler(const std::exception_ptr& error, const QString& stack)
{
    const QString text = exception_text(error, stack);
    Logger(QStringLiteral("kalvento")).critical(kErrorPrefix + text);
    write_stderr(kErrorPrefix + text + QLatin1Char('\n'));

    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) return;
    // A failure while the box is open (say, in a paint event it triggers) is logged
    // but opens no second box: the boxes would otherwise nest without end.
    if (g_box_open) return;
    show_error_box(text);
}

void _setup_logging()
{
    setup_logging(QDir::homePath());
}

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

int run(int argc, char** argv)
{
    _setup_logging();
    Logger(QStringLiteral("kalvento")).info(QStringLiteral("Kalvento %1 startet.").arg(APP_VERSION));
    std::set_terminate(on_terminate);

    // QApplication keeps references to these: they live until run() returns.
    int qt_argc = 0;
    std::vector<char*> qt_argv;
    QTranslator qt_texts;  // outlives the application object
    std::unique_ptr<KalventoApplication> app;
    std::exception_ptr failure;
    QString stack;
    try {
        QStringList args;
        for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        StartupArgs split;
        try {
            split = parse_startup_path_args(args);
        } catch (const StartupArgsError& e) {
            const QString program = args.isEmpty() ? QString() : args.front();
            write_stderr(startup_usage_text(program) + QStringLiteral("%1: Fehler: %2\n")
                                                           .arg(QFileInfo(program).fileName(), e.message));
            return 2;
        }
        for (const int index : std::as_const(split.qt_arg_index)) qt_argv.push_back(argv[index]);
        qt_argc = static_cast<int>(qt_argv.size());
        qt_argv.push_back(nullptr);

        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
        app = std::make_unique<KalventoApplication>(qt_argc, qt_argv.data());
        QApplication::setApplicationName(QStringLiteral("Kalvento"));
        QApplication::setApplicationVersion(APP_VERSION);
        QApplication::setOrganizationName(QStringLiteral("Ostvarn"));
        _load_qt_translations(qt_texts);
        _load_emoji_font();
#if defined(Q_OS_WIN)
        QApplication::setFont(QFont(QStringLiteral("Segoe UI"), 10));
#endif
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
