// The three operation buttons and the Seem menu's Periodize. Each reads its
// fields into the parameters (Periodize has none), passes its checks, takes
// the undo snapshot, rewrites Pixels in place on a worker thread and redraws
// the display from them. Esc or the close box cancels a run; the texture and
// the history are then as before it.
#include <QLineEdit>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "history/History.h"
#include "ops/OffsetSeam.h"
#include "ops/Periodize.h"
#include "ops/Speckle.h"
#include "ops/WeightSeam.h"
#include "ui/MainWindow.h"

namespace kelvane::ui {

namespace {

std::string TextOf(const QLineEdit* field) { return field->text().toStdString(); }

// Why an operation could not end, for a message: the window and the texture
// go on as before the run.
QString FailureMessage(const std::exception& e) {
    const QString kept = QStringLiteral("\nThe texture is as it was before the operation.");
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return QStringLiteral("There is not enough memory for this operation on this texture.") + kept;
    return QStringLiteral("The operation stopped: %1").arg(QString::fromLocal8Bit(e.what())) + kept;
}

}  // namespace

void MainWindow::runOperation(const OperationRunner::Work& work) {
    history::PendingSnapshot before;
    try {
        before = history::TakePendingUndoSnapshot(state_);
    } catch (const std::exception& e) {
        showMessage(FailureMessage(e));
        return;
    }
    applyEnables();
    bool finished = false;
    QString failure;
    try {
        finished = runner_->run(work, caption_);
    } catch (const std::exception& e) {
        failure = FailureMessage(e);
    }
    if (finished) {
        before = history::PendingSnapshot();  // the old UndoBuf goes before the redraw
        refreshDisplay();
    } else {
        // Cancelled or failed: the display still shows the texture as
        // before; only Pixels and the history changed, and they go back.
        history::RollBackSnapshot(state_, std::move(before));
        applyEnables();
        setCaption(kRestCaption);
        if (!failure.isEmpty()) showMessage(failure);
    }
    const QString open = std::exchange(openAfterRun_, QString());
    if (exitAfterRun_) {
        exitAfterRun_ = false;
        Exit();
    } else if (!open.isEmpty()) {
        OpenPath(open);
    }
}

void MainWindow::WeightSeem() {
    if (busy()) return;
    const std::string reach = TextOf(txtReach_), flux = TextOf(txtFlux_), div = TextOf(txtDiv_),
                      passes = TextOf(txtPasses_);
    ops::ReadWeightSeamParams({reach, flux, div, passes}, state_.TexWidth, state_.TexHeight, state_.Params);
    noteUsedValues({txtReach_, txtFlux_, txtDiv_, txtPasses_});
    // The worker gets its own copies of everything but Pixels and the generator.
    runOperation([this, w = state_.TexWidth, h = state_.TexHeight, params = state_.Params,
                  direction = seamDirection()](const CaptionFn& caption, const CancelFlag* cancel) {
        return ops::WeightSeam(state_.Pixels, w, h, params, direction, random_, caption, cancel);
    });
}

void MainWindow::OffSeem() {
    if (busy()) return;
    const std::string per = TextOf(txtPer_), maxDist = TextOf(txtMaxDist_);
    ops::ReadOffsetSeamParams({per, maxDist}, state_.Params);
    noteUsedValues({txtPer_, txtMaxDist_});
    if (!ops::HasEvenSize(state_.TexWidth, state_.TexHeight)) {
        showMessage(QString::fromUtf8(ops::kOddSizeMessage.data(), static_cast<qsizetype>(ops::kOddSizeMessage.size())));
        return;
    }
    runOperation([this, w = state_.TexWidth, h = state_.TexHeight, params = state_.Params](
                     const CaptionFn& caption, const CancelFlag* cancel) {
        return ops::OffsetSeam(state_.Pixels, w, h, params, caption, cancel);
    });
}

void MainWindow::Speckel() {
    if (busy()) return;
    const std::string reach = TextOf(txtReach_), flux = TextOf(txtFlux_), maxOff = TextOf(txtMaxOff_),
                      maxTry = TextOf(txtMaxTry_);
    ops::ReadSpeckleParams({reach, flux, maxOff, maxTry}, state_.TexWidth, state_.TexHeight, state_.Params);
    noteUsedValues({txtReach_, txtFlux_, txtMaxOff_, txtMaxTry_});
    runOperation([this, w = state_.TexWidth, h = state_.TexHeight, params = state_.Params,
                  direction = seamDirection()](const CaptionFn& caption, const CancelFlag* cancel) {
        return ops::Speckle(state_.Pixels, w, h, params, direction, random_, caption, cancel);
    });
}

// Follows the Seem menu's direction like the weighted seam and the speckle.
void MainWindow::Periodize() {
    // Also reached by calling the slot: without a texture there is nothing to take a snapshot of.
    if (busy() || !state_.Enabled.Operations) return;
    runOperation([this, w = state_.TexWidth, h = state_.TexHeight, direction = seamDirection()](
                     const CaptionFn& caption, const CancelFlag* cancel) {
        return ops::Periodize(state_.Pixels, w, h, direction, caption, cancel);
    });
}

}  // namespace kelvane::ui
