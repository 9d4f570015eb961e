#pragma once

// A material: several maps of one surface (base colour, normal, roughness,
// height, ambient occlusion, alpha ...) made seamless together. The first map
// is the guide: the operation makes its decisions on it (line reaches, blend
// weights, which pixel takes which pixel's colour), and every other map, a
// companion, follows exactly those decisions in the same order, so the seams
// of the colour and of the bumps land on the same pixels.
//
// - Weighted seam: the guide runs with its random source; each companion
//   runs over the same draws (and reseeds), replayed, so every line reaches
//   as far and every pair blends with the same weight.
// - Speckle: candidates are searched and accepted on the guide's brightness;
//   each accepted copy (source slot to target slot) is then made in every
//   companion, in the same order.
// - Offset seam: every map is averaged with itself shifted by half its size;
//   the rim brightening is a colour change and touches colour maps only.
// - Periodize: each map on its own, at its own depth (it draws nothing).
//
// Normal maps hold tangent-space vectors, n = 2 c / max - 1 per channel
// (R = x, G = y, B = z). Where an operation blends or averages their pixels,
// the result is made unit length again before it is stored (NormaliseCode);
// pixels it only moves are copied as they are:
// - weighted seam: blended as codes with the guide's weights, sweep by
//   sweep (the horizontal, then the vertical seam of each pass); after each
//   sweep the pixels that sweep blended, found from its lines' reaches, are
//   normalised;
// - offset seam: every pixel is the normalised sum of its own vector and
//   that of the pixel half a size away; no rim brightening;
// - speckle: copies only, nothing normalised;
// - periodize: every pixel normalised afterwards.
// Alpha is blended, averaged and moved as the colour is, never normalised.
//
// Example (from the tests): the speckle's 4 x 4 example (pixel 1 takes pixel
// 10's (64, 61, 59), then pixel 13 takes pixel 1's new colour) with a
// companion whose pixels hold their own position (x, y, 0): the companion's
// pixels 1 and 13 both end as (1, 2, 0), pixel 10's. A normal map pixel
// (200, 128, 200) blended to that value is stored as (218, 128, 218):
// (0.57, 0.004, 0.57) made unit length is (0.71, 0.003, 0.71).
//
// Threads: after the guide has decided, companions run side by side on up to
// `threads` threads (0: one per core; 1: one by one in the calling thread).
// Every map's bytes are the same for any count: each follows the guide's
// decisions alone.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Parameters.h"
#include "core/PixelRec.h"
#include "core/Progress.h"
#include "core/Random.h"

namespace kelvane::ops {

// How a map's channel values sit in PixelRec's 16-bit signed channels: a
// value v in 0..max is stored as v + offset. 8-bit maps are stored as they
// are; 16-bit maps are shifted by -32768 so that 0..65535 fits. The offset is
// even, so the weighted seam's blend round((a w + b) / (w + 1)) and the
// offset seam's average round((a + b) / 2), halves to even, give exactly the
// shifted result of the unshifted values; copies are copies.
struct ChannelEncoding {
    std::int32_t max = 255;
    std::int32_t offset = 0;

    bool operator==(const ChannelEncoding&) const = default;
};
inline constexpr ChannelEncoding kEncoding8{255, 0};
inline constexpr ChannelEncoding kEncoding16{65535, -32768};

enum class MapKind {
    Colour,  // anything whose channels are values: colour, roughness, height, AO, alpha
    Normal,  // a tangent-space normal map
};

struct MaterialMap {
    std::string name;                     // what messages call it (its file name)
    MapKind kind = MapKind::Colour;
    ChannelEncoding encoding = kEncoding8;  // an 8 or 16-bit map's
    bool hasAlpha = false;                // periodize treats A as a channel only then
    PixelBuffer pixels;                   // an 8 or 16-bit map: texWidth x texHeight records, row by row
    // A half or float colour map holds its values here instead, worked on at
    // its precision (see the single-map operations on FloatBuffer).
    bool isFloat = false;
    FloatPrecision precision = FloatPrecision::Single;
    FloatBuffer floats{};
};

// maps[0] is the guide, the rest its companions.
struct MaterialSet {
    std::vector<MaterialMap> maps;
};

// "" when the set can be worked on: at least one map, every map with
// texWidth x texHeight records, an 8 or 16-bit one with an encoding of
// kEncoding8 or kEncoding16, a float one a colour map.
// Else one line naming the first map that does not fit:
// "rough.png: 256 x 128 pixels, the guide albedo.png has 512 x 512".
std::string CheckMaterial(const MaterialSet& set, float texWidth, float texHeight);

// Each operation checks the set (CheckMaterial) and returns its message
// without changing any map, else runs and returns "". Parameters, direction
// and captions are those of the single-map operation; only the guide's run
// announces captions. `random` is drawn from exactly as the guide's run alone
// would draw from it. Stopped by `cancel` (null: never), it returns "" with
// the maps part done (companions untouched when the guide was stopped).
std::string MaterialWeightSeam(MaterialSet& set, float texWidth, float texHeight, const Parameters& params,
                               SeamDirection direction, RandomSource& random, const CaptionFn& caption,
                               unsigned threads = 0, const CancelFlag* cancel = nullptr);

// A deeper guide searches and accepts on its values brought to 8 bits as
// they show (16 bits: round(v * 255 / 65535); half and float: clamped to
// 0..1, round(v * 255); halves to even), so MaxOff means the same for every
// guide; its own pixels, values beyond 1 included, then move as the
// companions' do.
std::string MaterialSpeckle(MaterialSet& set, float texWidth, float texHeight, const Parameters& params,
                            SeamDirection direction, RandomSource& random, const CaptionFn& caption,
                            unsigned threads = 0, const CancelFlag* cancel = nullptr);

// Returns kOddSizeMessage for an odd width or height, changing nothing. A
// 16-bit colour map is brightened on the 8-bit scale (v / 257), as the same
// picture at 8 bits would be, and averaged at 16 bits; a half or float one
// as the offset seam on a FloatBuffer does.
std::string MaterialOffsetSeam(MaterialSet& set, float texWidth, float texHeight, const Parameters& params,
                               const CaptionFn& caption, unsigned threads = 0, const CancelFlag* cancel = nullptr);

// Periodizes every map at its own depth (R, G, B, and A where the map has
// alpha; a half map's results rounded to half); normal maps are normalised
// afterwards.
std::string MaterialPeriodize(MaterialSet& set, float texWidth, float texHeight, SeamDirection direction,
                              const CaptionFn& caption, unsigned threads = 0, const CancelFlag* cancel = nullptr);

// ---- normal vectors ----

// A normal map pixel's three codes (R, G, B as values 0..max, not stored
// units) made unit length: decoded to n = 2 c / max - 1, normalised, encoded
// back as round((n + 1) / 2 * max), halves to even, within 0..max. A vector
// pointing into the surface (z <= 0) is first laid onto it (z = 0), the
// nearest direction that points out. Its blue, max / 2, rounds to the even
// code just above the middle (128 in 8 bits, 32768 in 16), so every stored
// blue decodes to z > 0. A zero vector becomes the flat normal (0, 0, 1).
void NormaliseCode(std::int32_t max, std::int32_t& r, std::int32_t& g, std::int32_t& b);

// The same for a record of a map with `encoding` (R, G, B; A untouched).
void NormalisePixel(PixelRec& p, const ChannelEncoding& encoding);

// The length of a pixel's decoded vector (for checks and tests).
double NormalLength(const PixelRec& p, const ChannelEncoding& encoding);

}  // namespace kelvane::ops
