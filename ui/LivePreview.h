#pragma once

#include <QObject>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/Image.h"
#include "core/Progress.h"

namespace kelvane::ui {

// Runs an operation over a copy of a texture on a worker thread while a
// dialog's values change, so the display can show what OK would give. Each
// request supersedes the one before: a run under way is cancelled, and only
// the latest values are run next, so a slider dragged across its range
// costs one run at a time. The results come back to the owner's thread.
class LivePreview : public QObject {
    Q_OBJECT
public:
    // Rewrites `picture` (a copy of the source) for `values`; false when
    // `cancel` stopped it or the operation refused it.
    using Compute = std::function<bool(Image& picture, const std::vector<double>& values, const CancelFlag* cancel)>;

    // `source` must outlive the preview and stay unchanged meanwhile.
    LivePreview(const Image& source, Compute compute, QObject* parent = nullptr);
    ~LivePreview() override;  // cancels the run under way and waits for it

    void request(std::vector<double> values);

    // Exchanges the latest result with `picture` (which then serves the next
    // run as its buffer); false when no new result has come since.
    bool takeResult(Image& picture);

    // The values of the result takeResult gives.
    const std::vector<double>& resultValues() const { return resultValues_; }

signals:
    // A result is ready for takeResult.
    void ready();

private:
    void work();

    const Image& source_;
    Compute compute_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<std::vector<double>> pending_;
    bool stopping_ = false;
    CancelFlag cancel_{false};
    Image buffer_;              // the worker's, between runs
    Image result_;              // the latest finished run
    bool fresh_ = false;        // result_ not taken yet
    std::vector<double> doneValues_, resultValues_;
    std::thread worker_;
};

}  // namespace kelvane::ui
