// The operations' buttons and menu items. Each reads its fields into the
// parameters (Periodize has none), passes its checks, takes the undo
// snapshot, runs its picture function over Pixels, at the texture's depth
// and with its channels as the batch tool does, on a worker thread and
// redraws the display from them. Esc or the close box cancels a run; the texture and the
// history are then as before it.
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "history/History.h"
#include "ops/Operation.h"
#include "ui/MainWindow.h"

namespace kelvane::ui {

namespace {

// Why an operation could not end, for a message: the window and the texture
// go on as before the run.
QString FailureMessage(const std::exception& e) {
    const QString kept = QStringLiteral("\nThe texture is as it was before the operation.");
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return QStringLiteral("There is not enough memory for this operation on this texture.") + kept;
    return QStringLiteral("The operation stopped: %1").arg(QString::fromLocal8Bit(e.what())) + kept;
}

}  // namespace

void MainWindow::runWork(const OperationRunner::Work& work, const std::string& refusal) {
    history::PendingSnapshot before;
    try {
        before = history::TakePendingUndoSnapshot(state_);
    } catch (const std::exception& e) {
        showMessage(FailureMessage(e));
        return;
    }
    applyEnables();
    // The worker rewrites Pixels, and may hand its memory over to the
    // operation's own records meanwhile: the display reads the snapshot.
    textureSource_.Follow(state_.UndoBuf);
    bool finished = false;
    QString failure;
    try {
        finished = runner_->run(work, caption_);
    } catch (const std::exception& e) {
        failure = FailureMessage(e);
    }
    if (finished && !refusal.empty()) {
        finished = false;
        failure = QString::fromStdString(refusal);
    }
    textureSource_.Follow(state_.Pixels);
    if (finished) {
        before = history::PendingSnapshot();  // the old UndoBuf goes before the redraw
        refreshDisplay();
    } else {
        // Cancelled, refused or failed: the display still shows the texture
        // as before; only Pixels and the history changed, and they go back.
        history::RollBackSnapshot(state_, std::move(before));
        applyEnables();
        setCaption(kRestCaption);
        if (!failure.isEmpty()) showMessage(failure);
    }
    afterRun();
}

void MainWindow::afterRun() {
    const QString open = std::exchange(openAfterRun_, QString());
    if (exitAfterRun_) {
        exitAfterRun_ = false;
        Exit();
    } else if (!open.isEmpty()) {
        OpenPath(open);
    }
}

void MainWindow::runOperation(const ops::Operation& operation) {
    // Also reached by calling it directly: without a texture there is nothing to take a snapshot of.
    if (busy() || !state_.Enabled.Operations) return;
    const float w = state_.TexWidth, h = state_.TexHeight;
    state_.Params = ops::ReadParameters(operation, currentTexts(), w, h, state_.Params);
    noteUsedValues(operation);
    if (const std::string_view refused = ops::Refusal(operation, w, h); !refused.empty()) {
        showMessage(QString::fromUtf8(refused.data(), static_cast<qsizetype>(refused.size())));
        return;
    }
    // The worker gets its own copies of everything but Pixels and the generator.
    std::string refusal;
    runWork(
        [this, &operation, &refusal, params = state_.Params, direction = seamDirection()](
            const CaptionFn& caption, const CancelFlag* cancel) {
            refusal = operation.runPicture(state_.Pixels, params, direction, random_, caption, cancel);
            return !IsCancelled(cancel);
        },
        refusal);
}

}  // namespace kelvane::ui
