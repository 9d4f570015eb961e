// The three operation buttons. Each reads its fields into the parameters,
// passes its checks, takes the undo snapshot, rewrites Pixels in place on a
// worker thread and redraws the display from them. Esc or the close box
// cancels a run; the texture and the history are then as before it.
#include <QLineEdit>
#include <string>
#include <utility>

#include "history/History.h"
#include "ops/OffsetSeam.h"
#include "ops/Speckle.h"
#include "ops/WeightSeam.h"
#include "ui/MainWindow.h"

namespace kelvane::ui {

namespace {

std::string TextOf(const QLineEdit* field) { return field->text().toStdString(); }

}  // namespace

void MainWindow::runOperation(const OperationRunner::Work& work) {
    PendingSnapshot before = TakePendingUndoSnapshot(state_);
    applyEnables();
    if (runner_->run(work, caption_)) {
        before = PendingSnapshot();  // the old UndoBuf goes before the redraw
        refreshDisplay();
    } else {
        // The display still shows the texture as before: only Pixels and
        // the history changed, and they go back.
        RollBackSnapshot(state_, std::move(before));
        applyEnables();
        setCaption(kRestCaption);
    }
    if (exitAfterRun_) {
        exitAfterRun_ = false;
        Exit();
    }
}

void MainWindow::WeightSeem() {
    if (busy()) return;
    const std::string reach = TextOf(txtReach_), flux = TextOf(txtFlux_), div = TextOf(txtDiv_),
                      passes = TextOf(txtPasses_);
    ReadWeightSeamParams({reach, flux, div, passes}, state_.TexWidth, state_.TexHeight, state_.Params);
    // The worker gets its own copies of everything but Pixels and the generator.
    runOperation([this, w = state_.TexWidth, h = state_.TexHeight, params = state_.Params,
                  direction = seamDirection()](const CaptionFn& caption, const CancelFlag* cancel) {
        return kelvane::WeightSeam(state_.Pixels, w, h, params, direction, random_, caption, cancel);
    });
}

void MainWindow::OffSeem() {
    if (busy()) return;
    const std::string per = TextOf(txtPer_), maxDist = TextOf(txtMaxDist_);
    ReadOffsetSeamParams({per, maxDist}, state_.Params);
    if (!HasEvenSize(state_.TexWidth, state_.TexHeight)) {
        showMessage(QString::fromUtf8(kOddSizeMessage.data(), static_cast<qsizetype>(kOddSizeMessage.size())));
        return;
    }
    runOperation([this, w = state_.TexWidth, h = state_.TexHeight, params = state_.Params](
                     const CaptionFn& caption, const CancelFlag* cancel) {
        return kelvane::OffsetSeam(state_.Pixels, w, h, params, caption, cancel);
    });
}

void MainWindow::Speckel() {
    if (busy()) return;
    const std::string reach = TextOf(txtReach_), flux = TextOf(txtFlux_), maxOff = TextOf(txtMaxOff_),
                      maxTry = TextOf(txtMaxTry_);
    ReadSpeckleParams({reach, flux, maxOff, maxTry}, state_.TexWidth, state_.TexHeight, state_.Params);
    runOperation([this, w = state_.TexWidth, h = state_.TexHeight, params = state_.Params,
                  direction = seamDirection()](const CaptionFn& caption, const CancelFlag* cancel) {
        return kelvane::Speckle(state_.Pixels, w, h, params, direction, random_, caption, cancel);
    });
}

}  // namespace kelvane::ui
