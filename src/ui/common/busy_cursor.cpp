/*
 * BusyCursor and RunInput filter events for the whole application between construction and
 * destruction. WatchedWrite combines both with a status-bar message and a progress watch on the
 * database, whose callback _go_on paints and tells the watch to stop once Escape was seen. Members
 * are built in declaration order, so _input exists before _watch can call back, and _watch is
 * destroyed first.
 */
#include "ui/common/busy_cursor.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QStatusBar>
#include <QWidget>

BusyCursor::BusyCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    qApp->installEventFilter(this);
}

BusyCursor::~BusyCursor()
{
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
}

ProgressCallback BusyCursor::pulse() const
{
    return [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
}

bool BusyCursor::eventFilter(QObject* watched, QEvent* event)
{
    // The window manager's close request is no user input to Qt; closing the window now
    // would close the database under the running work.
    if (event->type() == QEvent::Close && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

RunInput::RunInput() { qApp->installEventFilter(this); }

RunInput::~RunInput() { qApp->removeEventFilter(this); }

bool RunInput::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        // Every key press is swallowed; Escape only sets the flag, which stays set for the
        // object's lifetime.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) _stop = true;
        return true;
    case QEvent::KeyRelease:
    // Shortcut events are blocked too, so menu shortcuts cannot start other actions meanwhile.
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        // Paint, timer and close events pass on; BusyCursor refuses the close.
        return QObject::eventFilter(watched, event);
    }
}

namespace {

// The status bar of the main window that shows `near`, if there is one.
QStatusBar* window_status_bar(QWidget* near)
{
    // Walks up the parents to the nearest main window.
    for (QWidget* w = near; w; w = w->parentWidget())
        if (auto* main = qobject_cast<QMainWindow*>(w)) return main->statusBar();
    return nullptr;
}

}  // namespace

WatchedWrite::WatchedWrite(DatabaseManager& db, QWidget* near, const QString& label)
    : _status(window_status_bar(near)), _message(label + QStringLiteral(" …  |  Esc bricht ab")),
      _watch(db.watch_progress([this] { return _go_on(); }))
{
}

WatchedWrite::~WatchedWrite()
{
    // Clears only if the bar still shows this message, so a newer message stays.
    if (_shown && _status && _status->currentMessage() == _message) _status->clearMessage();
}

bool WatchedWrite::_go_on()
{
    // Shown lazily on the first callback, so a quick write shows nothing.
    if (!_shown && _status) {
        _status->showMessage(_message);
        _shown = true;
    }
    // All events are processed here; RunInput drops the input and only records Escape.
    QCoreApplication::processEvents();
    return !_input.stop_requested();
}

ProgressCallback WatchedWrite::pulse() const
{
    return [] { QCoreApplication::processEvents(); };
}
