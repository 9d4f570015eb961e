#pragma once

// Samples as light: integer samples are sRGB-encoded, half and float are
// linear. Shared by the operations and figures that work on luminance.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvane::ops {

// The sRGB curve, from an encoded value of 0 .. 1 to linear light.
inline double DecodeSrgb(double encoded) {
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

// Rec. 709 weights of linear R, G and B in the luminance.
inline constexpr double kLumaR = 0.2126, kLumaG = 0.7152, kLumaB = 0.0722;

// Linear light of every value of an integer type of `top` (255 or 65535)
// and the way back, rounded to the nearest value, exactly: a value decoded
// and encoded again is itself.
class SrgbCoding {
public:
    explicit SrgbCoding(unsigned top);

    // The shared tables of 8 and 16 bits, made on first use.
    static const SrgbCoding& Of8Bits();
    static const SrgbCoding& Of16Bits();

    unsigned Top() const { return top_; }
    double Linear(unsigned value) const { return linear_[value]; }
    // The linear light at or above which a value rounds to k + 1.
    double Threshold(unsigned k) const { return thresholds_[k]; }
    // The largest gain that keeps a value below the top off it (infinity
    // for the top and 0), and the least that keeps a value above 0 off 0
    // (0 for 0): a value times a gain between them rounds to neither
    // extreme it was not at.
    double MostGain(unsigned value) const { return most_[value]; }
    double LeastGain(unsigned value) const { return least_[value]; }

    unsigned Encode(double linear) const {
        if (!(linear > 0.0)) return 0;
        if (linear >= 1.0) return top_;
        unsigned k = start_[static_cast<std::size_t>(linear * static_cast<double>(start_.size() - 1))];
        while (k < top_ && linear >= thresholds_[k]) ++k;
        return k;
    }

private:
    unsigned top_;
    std::vector<float> linear_;       // top + 1 values
    std::vector<double> thresholds_;  // top values: the linear light of k + 1/2
    std::vector<double> most_, least_;  // top + 1 values each
    // How many thresholds lie below i / (size - 1): where Encode starts
    // counting, at most one threshold short (no bin holds two).
    std::vector<std::uint16_t> start_;
};

}  // namespace kelvane::ops
