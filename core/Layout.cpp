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

ScreenFit FitToScreen(const LoadLayout& layout, int frameWidth, int frameHeight, int availableWidth,
                      int availableHeight) {
    ScreenFit fit{layout.windowWidth, layout.windowHeight, layout.picTexWidth, layout.picTexHeight, false};
    const int roomW = availableWidth - frameWidth, roomH = availableHeight - frameHeight;
    if (layout.windowWidth <= roomW && layout.windowHeight <= roomH) return fit;
    fit.scaled = true;
    fit.windowWidth = std::min(layout.windowWidth, roomW);
    fit.windowHeight = std::min(layout.windowHeight, roomH);
    fit.picTexWidth = layout.picTexWidth - (layout.windowWidth - fit.windowWidth);
    fit.picTexHeight = layout.picTexHeight - (layout.windowHeight - fit.windowHeight);
    // A screen too small even for that keeps a usable view and lets the window
    // run off it rather than vanish.
    const int growW = std::max(0, std::min(layout.picTexWidth, kMinViewSide) - fit.picTexWidth);
    const int growH = std::max(0, std::min(layout.picTexHeight, kMinViewSide) - fit.picTexHeight);
    fit.picTexWidth += growW;
    fit.windowWidth += growW;
    fit.picTexHeight += growH;
    fit.windowHeight += growH;
    return fit;
}

int KeepInside(int pos, int size, int areaStart, int areaSize) {
    if (pos + size > areaStart + areaSize) pos = areaStart + areaSize - size;
    return std::max(pos, areaStart);
}

}  // namespace kelvane
