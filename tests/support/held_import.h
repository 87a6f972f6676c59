#pragma once
// Holds the first import worker that reaches a progress step there: `reached` is released
// once it waits, and it goes on when `go` is released or its job is asked to stop. Later
// steps and workers pass. Clear import_detail::worker_progress_hook once the import ended.
#include <QSemaphore>
#include <atomic>
#include <memory>

#include "import/import_worker.h"

namespace held_import {

inline void hold_first_step(QSemaphore& reached, QSemaphore& go)
{
    auto held = std::make_shared<std::atomic<bool>>(false);
    import_detail::worker_progress_hook = [held, &reached, &go](import_detail::WorkerStage, const StopFlag& stop) {
        if (held->exchange(true)) return;
        reached.release();
        while (!stop.requested() && !go.tryAcquire(1, 5)) {
        }
    };
}

}  // namespace held_import
