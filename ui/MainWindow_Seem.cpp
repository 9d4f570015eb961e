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
    history::PendingSnapshot before = history::TakePendingUndoSnapshot(state_);
    applyEnables();
    if (runner_->run(work, caption_)) {
        before = history::PendingSnapshot();  // the old UndoBuf goes before the redraw
        refreshDisplay();
    } else {
        // The display still shows the texture as before: only Pixels and
        // the history changed, and they go back.
        history::RollBackSnapshot(state_, std::move(before));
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
    ops::ReadWeightSeamParams({reach, flux, div, passes}, state_.TexWidth, state_.TexHeight, state_.Params);
    showFields({txtReach_, txtFlux_, txtDiv_, txtPasses_});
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
    showFields({txtPer_, txtMaxDist_});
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
    showFields({txtReach_, txtFlux_, txtMaxOff_, txtMaxTry_});
    runOperation([this, w = state_.TexWidth, h = state_.TexHeight, params = state_.Params,
                  direction = seamDirection()](const CaptionFn& caption, const CancelFlag* cancel) {
        return ops::Speckle(state_.Pixels, w, h, params, direction, random_, caption, cancel);
    });
}

}  // namespace kelvane::ui
