#pragma once

#include <string_view>

#include "core/EditorState.h"
#include "core/Progress.h"
#include "core/Random.h"

namespace kelvane {

// The texts of the fields the weighted seam reads.
struct WeightSeamTexts {
    std::string_view Reach;   // txtReach
    std::string_view Flux;    // txtFlux
    std::string_view Div;     // txtDiv, the divisor times 10
    std::string_view Passes;  // txtPasses
};

// Reads Reach (floored), Flux, Divisor (text / 10) and Passes into `params`
// and bounds them against the texture: Divisor 0 -> 0.001, Reach at most half
// the width and half the height, then at least 1.
void ReadWeightSeamParams(const WeightSeamTexts& texts, float texWidth, float texHeight, Parameters& params);

// Blends each pixel near a wrap-around edge with its mirror pixel across the
// edge, in place, for `params.Passes` passes; see WeightSeam.cpp. Returns
// false, without another caption, when `cancel` (null: never) stops it
// part-way, between passes and lines.
bool WeightSeam(PixelBuffer& pixels, float texWidth, float texHeight, const Parameters& params,
                SeamDirection direction, RandomSource& random, const CaptionFn& caption,
                const CancelFlag* cancel = nullptr);

}  // namespace kelvane
