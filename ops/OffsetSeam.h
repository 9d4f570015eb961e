#pragma once

#include <string_view>

#include "core/EditorState.h"
#include "core/Progress.h"

namespace kelvane {

struct OffsetSeamTexts {
    std::string_view Per;      // txtPer, MaxPer times 100
    std::string_view MaxDist;  // txtMaxDist, DistPer times 100
};

inline constexpr std::string_view kOddSizeMessage = "Textures dimentions must be of even lengths.";

// Reads MaxPer and DistPer (texts / 100) into `params`; DistPer at least 0.001.
void ReadOffsetSeamParams(const OffsetSeamTexts& texts, Parameters& params);

// The offset seam needs an even width and an even height.
bool HasEvenSize(float texWidth, float texHeight);

// Brightens the outer ring and averages the texture with itself shifted by
// half its width and height, in place; needs HasEvenSize. See OffsetSeam.cpp.
// Returns false, without another caption, when `cancel` (null: never) stops
// it part-way.
bool OffsetSeam(PixelBuffer& pixels, float texWidth, float texHeight, const Parameters& params,
                const CaptionFn& caption, const CancelFlag* cancel = nullptr);

}  // namespace kelvane
