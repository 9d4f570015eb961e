#include "ui/OperationRunner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>
#include <atomic>
#include <exception>
#include <thread>

namespace kelvane::ui {

OperationRunner::OperationRunner(QWidget* window) : QObject(window) {
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape_->setContext(Qt::WindowShortcut);
    escape_->setEnabled(false);  // at rest Esc stays what it was
    connect(escape_, &QShortcut::activated, this, &OperationRunner::cancel);
}

OperationRunner::~OperationRunner() = default;

void OperationRunner::cancel() {
    if (busy_) cancel_ = true;
}

bool OperationRunner::run(const Work& work, const CaptionFn& caption) {
    if (busy_) return false;  // one run at a time; the window's commands check busy() first
    cancel_ = false;
    busy_ = true;
    escape_->setEnabled(true);
    emit started();

    // The worker hands each caption over and waits until it is shown; the
    // text it points to lives until then.
    const CaptionFn relay = [this, &caption](std::string_view text) {
        QMetaObject::invokeMethod(
            this, [&caption, text] { if (caption) caption(text); }, Qt::BlockingQueuedConnection);
    };
    std::atomic<bool> ended = false;
    bool finished = false;
    std::exception_ptr failure;
    // A worker that cannot start (no thread left to the process) leaves the
    // runner at rest, ready for the next run.
    auto rest = [this] {
        escape_->setEnabled(false);
        busy_ = false;
    };
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                finished = work(relay, &cancel_);
            } catch (...) {
                failure = std::current_exception();
            }
            ended = true;
            // Wakes the loop below should it be waiting for events.
            QMetaObject::invokeMethod(this, [] {}, Qt::QueuedConnection);
        });
    } catch (...) {
        rest();
        cancel_ = false;
        throw;
    }
    // Events are handled here until the worker ends. This thread never waits
    // for the worker while the worker may wait for a caption, so the two can
    // not block each other; and unlike a nested QEventLoop, this loop is not
    // ended by a quit of the application meant for the main loop.
    while (!ended) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    worker.join();

    rest();
    const bool cancelled = cancel_.exchange(false);
    if (failure) std::rethrow_exception(failure);
    return finished && !cancelled;
}

}  // namespace kelvane::ui
