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
    ReadWeightSeamParams({reach, flux, div, passes}, state_.TexWidth, state_.TexHeight, state_.Params);
    showFields({txtReach_, txtFlux_, txtDiv_, txtPasses_});
    TakeUndoSnapshot(state_);
    applyEnables();
    kelvane::WeightSeam(state_.Pixels, state_.TexWidth, state_.TexHeight, state_.Params, seamDirection(), random_,
                        caption_);
    refreshDisplay();
}

void MainWindow::OffSeem() {
    const std::string per = TextOf(txtPer_), maxDist = TextOf(txtMaxDist_);
    ReadOffsetSeamParams({per, maxDist}, state_.Params);
    showFields({txtPer_, txtMaxDist_});
    if (!HasEvenSize(state_.TexWidth, state_.TexHeight)) {
        showMessage(QString::fromUtf8(kOddSizeMessage.data(), static_cast<qsizetype>(kOddSizeMessage.size())));
        return;
    }
    TakeUndoSnapshot(state_);
    applyEnables();
    kelvane::OffsetSeam(state_.Pixels, state_.TexWidth, state_.TexHeight, state_.Params, caption_);
    refreshDisplay();
}

void MainWindow::Speckel() {
    const std::string reach = TextOf(txtReach_), flux = TextOf(txtFlux_), maxOff = TextOf(txtMaxOff_),
                      maxTry = TextOf(txtMaxTry_);
    ReadSpeckleParams({reach, flux, maxOff, maxTry}, state_.TexWidth, state_.TexHeight, state_.Params);
    showFields({txtReach_, txtFlux_, txtMaxOff_, txtMaxTry_});
    TakeUndoSnapshot(state_);
    applyEnables();
    kelvane::Speckle(state_.Pixels, state_.TexWidth, state_.TexHeight, state_.Params, seamDirection(), random_,
                     caption_);
    refreshDisplay();
}

}  // namespace kelvane::ui
