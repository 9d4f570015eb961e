#pragma once

namespace kelvane {

// Window geometry is laid out in twips; the screen's twips per pixel converts
// (1440 / logical DPI: 15 at 96 dpi).
inline double TwipsPerPixel(double logicalDpi) { return logicalDpi > 0 ? 1440.0 / logicalDpi : 15.0; }
int TwipsToPixels(double twips, double twipsPerPixel);

// Outer sizes, in pixels, that a load of a texture gives the display and the
// main window (whose outer size is its size with the menu bar). The display
// doubles to two tiles each way plus its 2-pixel frame; the window is the
// display plus 1860 x 870 twips, at least 2310 x 6165 twips.
struct LoadLayout {
    int picTexWidth = 0;
    int picTexHeight = 0;
    int windowWidth = 0;
    int windowHeight = 0;
    int lineRightEnd = 0;  // right end of lnDark and lnLight: the window's width
};
LoadLayout ComputeLoadLayout(int texWidth, int texHeight, double twipsPerPixelX, double twipsPerPixelY);

// The picture areas' frame: 2 pixels on each side.
inline constexpr int kPictureFrame = 2;

}  // namespace kelvane
