/*
 * Turns an exception that got away into a report. `describe` rethrows the `exception_ptr` to learn
 * the type name and message, `current_stack_text` captures and demangles the call stack where
 * `backtrace` exists, and `exception_text` joins them into one text. `_global_exception_handler`
 * logs that text as critical and writes it to standard error. On the GUI thread of a widget
 * application it also shows the text as the details of a modal error box. `report_slot_exception`
 * does the same with the stack taken at its caller, and `g_box_open` keeps a second box from
 * opening while one is shown.
 */
#include "ui/common/unexpected_error.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#if defined(__GLIBC__) || defined(__APPLE__)
#include <execinfo.h>
// Defined only where execinfo.h is available; without it `current_stack_text` returns an empty
// text and the report has no stack part.
#define KALVENTO_HAVE_BACKTRACE 1
#endif
#if defined(__GNUC__)
#include <cxxabi.h>
#endif

#include "common/logging.h"
#include "ui/common/dialog_seam.h"

namespace {

const QString kErrorPrefix = QStringLiteral("Unbehandelter Fehler:\n");
constexpr int kDetailMinHeight = 300;

// Returns the readable C++ name for a mangled name. Returns the input unchanged when demangling
// fails or on other compilers, and an empty text for null.
QString demangled(const char* name)
{
    if (!name) return QString();
#if defined(__GNUC__)
    int status = 0;
    // With a null buffer and length the result is allocated with malloc and must be freed here;
    // status 0 is the only success value.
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
    // Only frames with a name between '(' and '+' are rewritten; "bin(+0x1a)" has plus == open + 1
    // and stays as it is.
    if (open >= 0 && plus > open + 1) {
        // For "bin(_ZN3fooEv+0x1a)": open = 3 and plus = 13, so mid(4, 9) takes "_ZN3fooEv".
        const QByteArray mangled = line.mid(open + 1, plus - open - 1).toLocal8Bit();
        line = line.left(open + 1) + demangled(mangled.constData()) + line.mid(plus);
    }
    return line;
}
#endif

// Rethrows so the catch clauses can see the dynamic type. The type name goes into the out
// parameter and the message is returned; the message is empty for the catch-all case.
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
        // For a thrown value of no type caught above, the ABI still reports its type; when it
        // cannot, the German fallback name is used.
        if (const std::type_info* t = abi::__cxa_current_exception_type()) type = demangled(t->name());
#endif
        if (type.isEmpty()) type = QStringLiteral("unbekannte Ausnahme");
        return QString();
    }
}

// Read and written only on the GUI thread, because the handler returns before the box on every
// other thread.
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
            // Gives the details area room for a long stack; `adjustSize` then fits the box to the
            // taller text.
            details->setMinimumHeight(kDetailMinHeight);
            box.adjustSize();
        }
    });
    // Set around the blocking exec, so a report raised from inside the box's own event loop
    // returns early instead of opening another box.
    g_box_open = true;
    dialog_seam::exec(&box);
    g_box_open = false;
}

}  // namespace

void write_stderr(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

QString current_stack_text(int skip)
{
#if defined(KALVENTO_HAVE_BACKTRACE)
    // At most 64 frames are captured; deeper stacks lose their outermost frames.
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
    // A null pointer has nothing to rethrow; it is reported only as the fallback type with no
    // message.
    const QString message = error ? describe(error, type) : QString();
    if (!error) type = QStringLiteral("unbekannte Ausnahme");
    // A std::runtime_error("x") gives "std::runtime_error: x"; a type with an empty message gives
    // the type name alone.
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
    // The cast is null for an application without widgets. Any thread other than the application's
    // stops here too, because a message box may only be shown on the GUI thread; logging and
    // stderr have already happened.
    if (!app || QThread::currentThread() != app->thread()) return;
    // A failure while the box is open (say, in a paint event it triggers) is logged
    // but opens no second box: the boxes would otherwise nest without end.
    if (g_box_open) return;
    show_error_box(text);
}

void report_slot_exception(const std::exception_ptr& error)
{
    // Skip 1 drops this function's frame, so the stack begins at the code that caught the
    // exception.
    _global_exception_handler(error, current_stack_text(1));
}
