// The three operation buttons. Each reads its fields into the parameters,
// passes its checks, takes the undo snapshot, rewrites Pixels in place and
// redraws the display from them.
#include <QLineEdit>
#include <string>

#include "history/History.h"
#include "ops/OffsetSeam.h"
#include "ops/Speckle.h"
#include "ops/WeightSeam.h"
#include "ui/MainWindow.h"

namespace kelvane::ui {

namespace {

std::string TextOf(const QLineEdit* field) { return field->text().toStdString(); }

}  // namespace

void MainWindow::WeightSeem() {
    const std::string reach = TextOf(txtReach_), flux = TextOf(txtFlux_), div = TextOf(txtDiv_),
                      passes = TextOf(txtPasses_);
    ops::ReadWeightSeamParams({reach, flux, div, passes}, state_.TexWidth, state_.TexHeight, state_.Params);
    history::TakeUndoSnapshot(state_);
    applyEnables();
    ops::WeightSeam(state_.Pixels, state_.TexWidth, state_.TexHeight, state_.Params, seamDirection(), random_,
                        caption_);
    refreshDisplay();
}

void MainWindow::OffSeem() {
    const std::string per = TextOf(txtPer_), maxDist = TextOf(txtMaxDist_);
    ops::ReadOffsetSeamParams({per, maxDist}, state_.Params);
    if (!ops::HasEvenSize(state_.TexWidth, state_.TexHeight)) {
        showMessage(QString::fromUtf8(ops::kOddSizeMessage.data(), static_cast<qsizetype>(ops::kOddSizeMessage.size())));
        return;
    }
    history::TakeUndoSnapshot(state_);
    applyEnables();
    ops::OffsetSeam(state_.Pixels, state_.TexWidth, state_.TexHeight, state_.Params, caption_);
    refreshDisplay();
}

void MainWindow::Speckel() {
    const std::string reach = TextOf(txtReach_), flux = TextOf(txtFlux_), maxOff = TextOf(txtMaxOff_),
                      maxTry = TextOf(txtMaxTry_);
    ops::ReadSpeckleParams({reach, flux, maxOff, maxTry}, state_.TexWidth, state_.TexHeight, state_.Params);
    history::TakeUndoSnapshot(state_);
    applyEnables();
    ops::Speckle(state_.Pixels, state_.TexWidth, state_.TexHeight, state_.Params, seamDirection(), random_,
                     caption_);
    refreshDisplay();
}

}  // namespace kelvane::ui
