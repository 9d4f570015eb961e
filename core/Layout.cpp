#include "core/Layout.h"

#include <algorithm>
#include <cmath>

namespace kelvane {

int TwipsToPixels(double twips, double twipsPerPixel) {
    return static_cast<int>(std::lround(twips / twipsPerPixel));
}

LoadLayout ComputeLoadLayout(int texWidth, int texHeight, double tppx, double tppy) {
    // The display first takes the picture's size plus its frame, then grows to
    // twice that less one frame: a drawing area of two tiles each way.
    const double picTexW = 2.0 * ((texWidth + 2 * kPictureFrame) * tppx) - 2 * kPictureFrame * tppx;
    const double picTexH = 2.0 * ((texHeight + 2 * kPictureFrame) * tppy) - 2 * kPictureFrame * tppy;
    const double windowW = std::max(picTexW + 1860.0, 2310.0);
    const double windowH = std::max(picTexH + 870.0, 6165.0);
    LoadLayout layout;
    layout.picTexWidth = TwipsToPixels(picTexW, tppx);  // 2 * texWidth + 4
    layout.picTexHeight = TwipsToPixels(picTexH, tppy);
    layout.windowWidth = TwipsToPixels(windowW, tppx);
    layout.windowHeight = TwipsToPixels(windowH, tppy);
    layout.lineRightEnd = layout.windowWidth;
    return layout;
}

}  // namespace kelvane
