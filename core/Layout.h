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

// The window fitted into the screen's available area. While the window the
// layout asks for fits, frame included, it keeps that size and the display
// shows the texture at natural size. Otherwise the window takes the largest
// size that fits (never more than the layout's) and the display gives up what
// the window lost, to become a scaled view onto the whole tiled display.
struct ScreenFit {
    int windowWidth = 0;
    int windowHeight = 0;
    int picTexWidth = 0;
    int picTexHeight = 0;
    bool scaled = false;  // the display no longer holds the tiles at natural size
};
// `frameWidth` and `frameHeight` are what the window manager's frame adds to the
// window's outer size; `availableWidth` and `availableHeight` the screen's area
// for windows. The display keeps at least kMinViewSide pixels each way.
ScreenFit FitToScreen(const LoadLayout& layout, int frameWidth, int frameHeight, int availableWidth,
                      int availableHeight);
inline constexpr int kMinViewSide = 64;

// Where a window edge goes so that a frame of `size` starting at `pos` lies
// inside [areaStart, areaStart + areaSize): unchanged when it already does;
// the start edge wins when the frame is larger than the area.
int KeepInside(int pos, int size, int areaStart, int areaSize);

// The picture areas' frame: 2 pixels on each side.
inline constexpr int kPictureFrame = 2;

}  // namespace kelvane
