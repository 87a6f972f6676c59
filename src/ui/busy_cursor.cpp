#include "ui/busy_cursor.h"

#include <QApplication>
#include <QEvent>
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
