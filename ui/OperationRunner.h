#pragma once

#include <QObject>
#include <functional>

#include "core/Progress.h"

class QShortcut;
class QWidget;

namespace kelvane::ui {

// Runs one operation at a time on a worker thread while the window's thread
// goes on handling its events: paints, typing, Esc, the close box. run()
// returns only when the work has ended, so a command still reads from start
// to end; the commands that would touch the texture check busy() meanwhile.
//
// The work's captions come to the window's thread one by one, in order, the
// worker waiting for each to be shown, as if the work ran there itself.
class OperationRunner : public QObject {
    Q_OBJECT
public:
    // The work gets the caption to call and the flag to read; it returns
    // false when the flag stopped it part-way.
    using Work = std::function<bool(const CaptionFn& caption, const CancelFlag* cancel)>;

    // Esc on `window` cancels while a run is under way (and only then).
    explicit OperationRunner(QWidget* window);
    ~OperationRunner() override;

    // Runs `work` on a worker, calls `caption` here for each of its
    // captions, and returns once it has ended: true when it ran to its end
    // and no cancel was asked meanwhile, false when it was cancelled (also
    // if it finished just as the cancel came). An exception of the work, or
    // of starting its worker, is thrown again here, the runner at rest.
    bool run(const Work& work, const CaptionFn& caption);

    bool busy() const { return busy_; }

    // Asks the run under way to stop; does nothing at rest.
    void cancel();

signals:
    // A run begins, before its work starts on the worker.
    void started();

private:
    CancelFlag cancel_ = false;
    bool busy_ = false;
    QShortcut* escape_ = nullptr;
};

}  // namespace kelvane::ui
