#pragma once
#include <QApplication>
#include <QString>
#include <functional>

// The application object. Every exception that escapes an event handler (user
// action, timer, signal delivered by an event) ends here and goes to the error hook
// (ui/common/unexpected_error.h), with a warning that names the receiver; the event
// loop then goes on. The C library's numbers stay in the C locale ("2.5")
// whatever the desktop's locale.
class KalventoApplication : public QApplication {
public:
    KalventoApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Sets up logging, the error hook and the command line, builds the main window and
// runs the event loop; gives the loop's exit code (2 for a faulty folder option,
// 1 when start-up itself failed).
int run(int argc, char** argv);

// Logging for the process: standard error and ~/.kalvento/kalvento.log.
void _setup_logging();

// Registers an emoji font with the font database (Linux only).
void _load_emoji_font();
// The emoji font to register: the package's own "fonts/NotoEmoji-Regular.ttf", else
// the first system font path that `exists`; empty for none.
QString emoji_font_path(const QString& package_dir, const std::function<bool(const QString&)>& exists);
