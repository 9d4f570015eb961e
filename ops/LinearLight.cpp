/*
 * Tabulates the sRGB curve once per bit depth, so that decoding is a lookup and encoding a short
 * count upwards from a starting index. The constructor fills the tables in order, since the gain
 * limits and the index are derived from the decoded values and thresholds.
 */
#include "ops/LinearLight.h"

#include <limits>

namespace kelvane::ops {

SrgbCoding::SrgbCoding(unsigned top) : top_(top), linear_(top + 1), thresholds_(top) {
    const double scale = static_cast<double>(top);
    for (unsigned v = 0; v <= top; ++v) linear_[v] = static_cast<float>(DecodeSrgb(v / scale));
    for (unsigned k = 0; k < top; ++k) thresholds_[k] = DecodeSrgb((k + 0.5) / scale);
    most_.assign(top + 1, std::numeric_limits<double>::infinity());
    least_.assign(top + 1, 0.0);
    const double highest = thresholds_[top - 1] * (1.0 - 0x1p-40);  // just below the top's threshold
    const double lowest = thresholds_[0] * (1.0 + 0x1p-40);         // just above 0's
    // Starts at 1 because linear_[0] is 0 and cannot be divided by.
    for (unsigned v = 1; v <= top; ++v) {
        if (v < top) most_[v] = highest / linear_[v];
        least_[v] = lowest / linear_[v];
    }
    // Bins finer than the closest thresholds (1.2e-6 apart at 16 bits, near black).
    const std::size_t bins = top > 255 ? std::size_t{1} << 20 : std::size_t{1} << 16;
    start_.resize(bins + 1);
    unsigned k = 0;
    // k never goes back, so one pass fills the index; the last entry is `top`, which still fits 16
    // bits.
    for (std::size_t i = 0; i <= bins; ++i) {
        const double at = static_cast<double>(i) / static_cast<double>(bins);
        while (k < top && thresholds_[k] < at) ++k;
        start_[i] = static_cast<std::uint16_t>(k);
    }
}

const SrgbCoding& SrgbCoding::Of8Bits() {
    static const SrgbCoding coding(255);
    return coding;
}

const SrgbCoding& SrgbCoding::Of16Bits() {
    static const SrgbCoding coding(65535);
    return coding;
}

}  // namespace kelvane::ops
