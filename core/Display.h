#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/DisplaySource.h"
#include "core/Surface.h"

namespace kelvane {

// The display: the texture repeated `tiles` times each way, drawn straight
// from a DisplaySource. Nothing holds it at full size; a part of it is drawn
// at a scale (view pixels per display pixel) into a caller's buffer:
// - at 1 and above, each view pixel shows the display pixel under its centre;
// - below 1, each view pixel is the area average of the display under it, as
//   AreaScale makes it, so a one-pixel seam stays in view as a fainter line.
// Alpha is composited over a checkerboard of kCheckerSide view pixels; an
// opaque texture shows its own colours.
//
// Area averaging reads every texture pixel under the view, once for each
// tile row the view shows. While that is at most kExactReads pixels (a 4096 x
// 4096 texture at 2 x 2 tiles) and the display is at most kExactSide pixels
// each way (a thin texture's long side would make a weight per pixel it
// spans), it reads the texture itself and is exact.
// Past that it reads reduced copies (a quarter, an eighth, ... each way, made
// on first need after each change): the coarsest copy that still has two of
// its pixels each way under a view pixel, or failing that the quarter where
// a view pixel covers one; each reduced pixel stands for the block it covers.
//
// Example: a 2 x 1 texture, red then blue, at 2 x 2 tiles: display row 0 is
// red, blue, red, blue; at scale 0.5 it shows as two view pixels, each the
// mean of a red and a blue: (128, 0, 128), 127.5 rounded to the nearest.
class TiledDisplay {
public:
    static constexpr int kCheckerSide = 8;
    static constexpr std::uint32_t kCheckerLight = 0xFFCCCCCCu;
    static constexpr std::uint32_t kCheckerDark = 0xFF999999u;
    static constexpr long long kExactReads = 1ll << 25;
    static constexpr long long kExactSide = 1ll << 16;

    // The source to draw from (null: nothing). Call it after every change of
    // the source's pixels: the reduced copies are made again (on all cores)
    // when a view next needs them.
    void Rebuild(const DisplaySource* source);
    const DisplaySource* Source() const { return source_; }

    // Draws the part at (left, top), width x height view pixels, of the display
    // of tiles x tiles textures at `scale` into out (rows outStride words
    // apart, 0xFFRRGGBB). View pixel (i, j) at scale 1 shows texture pixel
    // (i mod W, j mod H). Rows are shared out over the cores.
    void Draw(int tiles, double scale, int left, int top, int width, int height, std::uint32_t* out,
              std::size_t outStride) const;

    // Bytes held by the reduced copies made so far.
    std::size_t Bytes() const;

private:
    // A reduced copy: pixel (x, y) stands for the texture block of `factor`
    // pixels each way at (x * factor, y * factor), cut at the texture's edges.
    // Words hold 255 - alpha in the top byte and the colour multiplied by
    // alpha below it.
    struct Level {
        int factor = 1;
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> words;
    };
    const Level* LevelFor(int tiles, double scale) const;
    // The copies' sizes, once for a texture's size.
    void SizeLevels() const;
    // Every copy, the quarter only `withQuarter`.
    void MakeLevels(bool withQuarter) const;
    // Row y of the quarter from the texture into `out`, and of `coarse` from
    // the rows of `fine` from 2 y on at `top`.
    void QuarterRow(int y, std::vector<std::uint32_t>& rows, std::vector<std::uint32_t>& sums, std::uint32_t* out) const;
    void HalveRow(const Level& fine, const std::uint32_t* top, Level& coarse, int y) const;
    void DrawNearest(int tiles, double scale, int left, int top, int width, int height, std::uint32_t* out,
                     std::size_t outStride) const;
    void DrawAveraged(const Level* level, int tiles, double scale, int left, int top, int width, int height,
                      std::uint32_t* out, std::size_t outStride) const;

    const DisplaySource* source_ = nullptr;
    // Factors 4, 8, 16, ... down to a few hundred pixels a side; made by the
    // first view that needs them, from the window's thread, the quarter only
    // when that view reads it.
    mutable std::vector<Level> levels_;
    mutable bool levelsMade_ = false;
    mutable bool quarterMade_ = false;
};

// The checkerboard colour under view pixel (x, y).
inline std::uint32_t CheckerAt(int x, int y) {
    return (((x / TiledDisplay::kCheckerSide) ^ (y / TiledDisplay::kCheckerSide)) & 1) ? TiledDisplay::kCheckerDark
                                                                                       : TiledDisplay::kCheckerLight;
}

// One tile of the texture as the window saves and copies it: `tile` becomes
// the source's size and holds its rows (0xAARRGGBB words).
void DrawTile(const DisplaySource& source, Surface& tile);

}  // namespace kelvane
