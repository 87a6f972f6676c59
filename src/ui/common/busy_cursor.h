#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

#include "database/connection.h"
#include "database/progress.h"

class QStatusBar;
class QWidget;

// Shows the wait cursor for the lifetime of the object, for long work on the GUI thread.
// pulse() gives the progress callback that the writers call now and then: it lets the
// event loop repaint the windows without taking user input (which waits until the work
// is done) and refuses to close a window meanwhile.
class BusyCursor : public QObject {
public:
    BusyCursor();
    ~BusyCursor() override;
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

    ProgressCallback pulse() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// While a statement or a fetch runs on the GUI thread and the window keeps painting: the
// learner's input is dropped for the lifetime of the object (it would act on a run that is
// not finished), except that Escape asks the run to stop.
class RunInput : public QObject {
public:
    RunInput();
    ~RunInput() override;
    RunInput(const RunInput&) = delete;
    RunInput& operator=(const RunInput&) = delete;

    bool stop_requested() const { return _stop; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool _stop = false;
};

// A write of the program on the GUI thread that may have to wait for a lock another program
// holds (or run long): for the lifetime of the object every statement of `db` runs under a
// progress watch. The windows keep painting, the status bar of `near`'s window says
// "{label} …  |  Esc bricht ab", other input waits and closing a window is refused; Escape
// ends a lock wait with the DatabaseError of a locked database ("Datenbank ist gesperrt …",
// nothing written) and a running statement with CancelledError (its work undone). End it
// before any box is shown: a box would get no input meanwhile.
//   {
//       const WatchedWrite watched(db, this, QStringLiteral("Tabelle wird gespeichert"));
//       rebuild_table(…, watched.pulse());
//   }
class WatchedWrite {
public:
    WatchedWrite(DatabaseManager& db, QWidget* near, const QString& label);
    ~WatchedWrite();
    WatchedWrite(const WatchedWrite&) = delete;
    WatchedWrite& operator=(const WatchedWrite&) = delete;

    // The progress callback for writers that report steps of their own (a rebuild, a copy):
    // paints and lets Escape be seen between the steps.
    ProgressCallback pulse() const;
    // Escape was pressed while the write ran.
    bool stop_requested() const { return _input.stop_requested(); }

private:
    bool _go_on();

    BusyCursor _busy;
    RunInput _input;
    QPointer<QStatusBar> _status;
    QString _message;
    bool _shown = false;
    ProgressWatch _watch;
};
