#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/Parameters.h"
#include "core/Image.h"
#include "core/PixelRec.h"
#include "core/Progress.h"
#include "core/Random.h"
#include "ops/Periodize.h"

namespace kelvane::ops {

struct MaterialSet;

// Heal replaces the band along each treated wrap-around seam with patches of
// the texture's own content, taken from away from the seams and joined to
// what surrounds them along the cuts where the join shows least. Nothing is
// blurred, brightened or shifted: every pixel it writes is a copy of another
// pixel of the texture at its own depth, alpha included, and every pixel
// farther than `band` from the treated edges keeps its bytes.
//
// How: seen rolled by half, the vertical seam is a strip 2 band wide down
// the middle (columns W - band .. W - 1 and 0 .. band - 1, wrapping), cut
// into windows of about `patch` rows that overlap their neighbours by a
// quarter of `patch`. For each window in turn:
// - the source: among the windows of the same size that lie away from every
//   treated band (so they hold no seam), the one whose content best matches
//   what the window holds now outside its middle (the seam itself): the sum
//   of squared differences of the values as shares of their range, first on
//   4 x 4 block means at up to kHealCandidates places (all of them where
//   there are fewer, else drawn from `random`), then on every pixel around
//   the kHealRefined best. A source overlapping one a nearby window took,
//   other than as its continuation, counts twice as bad, so no content is
//   seen twice side by side;
// - the cut: a minimum cut (a graph cut) decides which pixels of the window
//   take the source. The middle quarter of the strip's width (at least the
//   two columns beside the seam) must take it; every pair of neighbours on
//   either side of the cut costs |old - new| at both, summed over channels;
//   a window pixel next to one outside the window pays that pair's cost too.
//   Inside the window the cut may run anywhere, so it bends around whatever
//   would show.
// The horizontal seam is then healed the same way along the top and bottom
// rows (its windows already seeing the healed vertical strip where they
// cross it).
//
// Parameters:
// - band: how far from an edge pixels may change; at most a quarter of the
//   width (for the vertical seam) and height (horizontal), so that sources
//   away from the bands exist. A band below 1 changes nothing. Default 16.
// - patch: a window's length along its strip, at most half the texture's
//   side along it; below 3 that seam is left as it is. Default 48.
//   The defaults come from crops of photographed and game textures: a wider
//   band replaces more of the texture than the seam needs, and on uneven
//   textures (a wall of blocks above a floor) shifts the mean and loses
//   detail where flat content lands on busy content; shorter windows mean
//   more cuts, and at 32 rows some seams stayed above the texture's own
//   edges. Band 16 and patch 48 healed every seam below them.
// - seams: Vertical heals the left-right seam only, Horizontal the top-bottom
//   one, Both (the usual) both.
// - random: one Reseed() per window, then two Next() per drawn candidate
//   (column, row). With the seeded source, the same texture gives the same
//   bytes for any thread count and from run to run: each window's choice is
//   the least score, ties going to the earlier candidate, whichever thread
//   computed it.
// - threads: how many threads share the search; 0 means the calling thread's
//   ParallelLimit, else one per core.
//
// Example (from the tests): a 128 x 128 texture of a pattern of period 16
// whose columns 5 and 6 (of every 16) hold one value down their length;
// columns 70 .. 127 show it moved down by 4 rows, so the texture steps at
// the wrap (127 to 0) and nowhere else: at 69 | 70 both sides are the
// constant columns. Healed with band 12 and patch 32 (vertical seam only),
// every window takes the moved pattern carried on past the wrap, and the cut
// runs exactly where old and new agree, between columns 5 and 6: columns
// 0 .. 5 become the moved pattern (or, by the same token, 118 .. 127 the
// unmoved one), and the texture wraps without a step.

inline constexpr std::string_view kHealCaption = "Kelvane - Healing";

// Block means compared per window before the pixel-by-pixel comparison, and
// how many of the best are then compared pixel by pixel (with their
// neighbours up to two pixels away).
inline constexpr std::size_t kHealCandidates = 6144;
inline constexpr std::size_t kHealRefined = 6;

struct HealParams {
    long long band = 16;
    long long patch = 48;
};

// One window as placed: its origin in the texture (it wraps past the right
// and bottom edges), its size, the origin of the source window it copied
// from (never wrapping), and per window pixel, row by row, 1 where the pixel
// took the source's pixel.
struct HealPatch {
    std::size_t x = 0, y = 0, width = 0, height = 0;
    std::size_t sourceX = 0, sourceY = 0;
    std::vector<std::uint8_t> taken;
};

// The windows in the order placed: copying them in that order over another
// map of the same size repeats the heal there (ApplyHealPlan).
struct HealPlan {
    std::size_t width = 0, height = 0;
    std::vector<HealPatch> patches;
};

// Heals `image` in place at its own depth (every channel is compared and
// copied; half as floats, rounded back to half, which keeps them exactly). Captions:
// kHealCaption with "Patch i of N" appended, then kRestCaption. Returns
// false, without the closing caption, when `cancel` (null: never) stops it
// between windows; the image is then part done. With `plan`, the windows
// are recorded there.
bool Heal(Image& image, const HealParams& params, SeamDirection seams, RandomSource& random,
          unsigned threads, const CaptionFn& caption, const CancelFlag* cancel = nullptr, HealPlan* plan = nullptr);

// Repeats a plan's copies over an image of the plan's size: every taken
// pixel gets its source pixel's bytes, window by window in order.
void ApplyHealPlan(const HealPlan& plan, Image& image);

// The same over records: R, G, B and A are copied, X and Y kept.
void ApplyHealPlan(const HealPlan& plan, PixelBuffer& pixels);

// Heals a material set (see ops/MaterialSet.h): the guide chooses every
// window's source and cut on its own values (R, G, B, and A where it has
// alpha, as shares of its encoding's range), and every companion then takes
// the same pixels from the same places, in the same order. Nothing is
// blended, so normal maps stay exactly as long as they were: copied vectors
// are copied. The cuts are the guide's alone rather than decided on all
// maps' costs: the colour is where a join shows, and the guide's choices
// are then the same in a set as alone. Returns CheckMaterial's message, changing
// nothing, or "" once done.
std::string MaterialHeal(MaterialSet& set, float texWidth, float texHeight, const HealParams& params,
                         SeamDirection seams, RandomSource& random, const CaptionFn& caption, unsigned threads = 0,
                         const CancelFlag* cancel = nullptr);

}  // namespace kelvane::ops
