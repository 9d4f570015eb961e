/*
 * Hands parameter values to one worker thread and brings finished pictures back. A request
 * replaces the waiting values, cancels the current run and wakes the worker, which computes
 * outside the lock and publishes a result only if nothing newer waits. The ready signal then tells
 * the owner to collect it; finished pictures are swapped, not copied.
 */
#include "ui/LivePreview.h"

#include <QMetaObject>
#include <utility>

namespace kelvane::ui {

// worker_ is declared last, so the thread starts after the members it uses exist.
LivePreview::LivePreview(const Image& source, Compute compute, QObject* parent)
    : QObject(parent), source_(source), compute_(std::move(compute)), worker_([this] { work(); }) {}

LivePreview::~LivePreview() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        cancel_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

void LivePreview::request(std::vector<double> values) {
    {
        const std::lock_guard lock(mutex_);
        pending_ = std::move(values);
        cancel_ = true;  // the run under way is for older values
    }
    wake_.notify_one();
}

bool LivePreview::takeResult(Image& picture) {
    const std::lock_guard lock(mutex_);
    if (!fresh_) return false;
    std::swap(picture, result_);
    resultValues_ = doneValues_;
    fresh_ = false;
    return true;
}

void LivePreview::work() {
    for (;;) {
        std::vector<double> values;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
            if (stopping_) return;
            values = std::move(*pending_);
            pending_.reset();
            // Cleared under the lock that took the values, so a later request's cancel is not
            // lost.
            cancel_ = false;
        }
        bool finished = false;
        try {
            CopyPicture(source_, buffer_);
            finished = compute_(buffer_, values, &cancel_);
        } catch (...) {
            finished = false;  // out of memory for a preview: the display keeps what it shows; OK reports it
        }
        if (!finished) continue;
        {
            const std::lock_guard lock(mutex_);
            if (pending_ || stopping_) continue;  // superseded while it ran
            std::swap(result_, buffer_);
            doneValues_ = std::move(values);
            fresh_ = true;
        }
        // Queued, so the signal is emitted in this object's thread; a second one may find its
        // result already taken.
        QMetaObject::invokeMethod(this, &LivePreview::ready, Qt::QueuedConnection);
    }
}

}  // namespace kelvane::ui
