#pragma once
#include <QObject>

#include "database/progress.h"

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
