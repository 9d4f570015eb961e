#pragma once

#include "core/PixelRec.h"

namespace kelvane {

// How visible a texture's wrap-around seams are, against its own strongest lines.
struct SeamScore {
    double Vertical = 1.0;
    double Horizontal = 1.0;
};

SeamScore ScoreSeams(const PixelBuffer& pixels, int width, int height);

}  // namespace kelvane
