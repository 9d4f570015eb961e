#pragma once

#include <string_view>

#include "core/EditorState.h"
#include "core/Progress.h"
#include "core/Random.h"

namespace kelvane {

struct SpeckleTexts {
    std::string_view Reach;   // txtReach
    std::string_view Flux;    // txtFlux
    std::string_view MaxOff;  // txtMaxOff
    std::string_view MaxTry;  // txtMaxTry
};

// Reads Reach (floored), Flux, MaxOff and MaxTry into `params` and bounds
// Reach: at most half the width and height, at least 1, and 0.01 when the
// current params.Divisor is 0 or below.
void ReadSpeckleParams(const SpeckleTexts& texts, float texWidth, float texHeight, Parameters& params);

// Gives pixels in a ragged band along the seams the colour of a pixel of similar
// brightness searched from a random place, in place; see Speckle.cpp.
// Returns false, without another caption, when `cancel` (null: never) stops
// it part-way.
bool Speckle(PixelBuffer& pixels, float texWidth, float texHeight, const Parameters& params,
             SeamDirection direction, RandomSource& random, const CaptionFn& caption,
             const CancelFlag* cancel = nullptr);

}  // namespace kelvane
