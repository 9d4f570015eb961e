/*
 * Turns rows of RGB32 words into a packed array of records, sharing the rows out between workers
 * that each write their own part.
 */
#include "core/Texture.h"

#include "core/Colour.h"
#include "core/Parallel.h"

namespace kelvane {

void FillPixelsFromImage(const ImageView& picture, PixelBuffer& pixels) {
    const int w = picture.width;
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(picture.height);
    if (pixels.size() != count) {
        // Swapping with an empty buffer frees the old records first, so resize neither copies them
        // nor holds both blocks at once.
        PixelBuffer().swap(pixels);
        pixels.resize(count);
    }
    PixelRec* out = pixels.data();
    ParallelChunks(picture.height, [&](long long begin, long long end) {
        for (long long y = begin; y < end; ++y) {
            const std::uint32_t* row = picture.bits + static_cast<std::size_t>(y) * picture.strideWords;
            PixelRec* rec = out + y * w;
            for (int x = 0; x < w; ++x) {
                rec[x].Y = static_cast<float>(y);
                rec[x].X = static_cast<float>(x);
                UnpackColour(Rgb32ToColourRef(row[x]), rec[x]);
            }
        }
    }, 16);
}

}  // namespace kelvane
