/*
 * Measures slow variation of luminance entirely in the frequency domain, so no blurred picture is
 * ever built. LightScore picks the sample type and its decoding table and hands over to Score,
 * which transforms each row, keeps the few columns that matter, transforms those and sums the
 * weighted squared coefficients. Rows are spread over threads, each writing its own part of one
 * shared array; the columns and the sum run on the calling thread, so the order of addition is
 * fixed.
 */
#include "ops/LightScore.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <type_traits>
#include <vector>

#include "core/Parallel.h"
#include "ops/Fftw.h"
#include "ops/LinearLight.h"

namespace kelvane::ops {

namespace {

// Coefficients the blur leaves less than this of are dropped from the sum:
// their share of the variance is below 1e-24.
constexpr double kNegligible = 1e-12;

// Indices past n / 2 are negative frequencies, folded back by the min: for n = 8 and sigma = 1, q
// = 6 acts as 2, so f = 0.25 and the factor is 0.291.
double Gaussian(std::size_t q, std::size_t n, double sigma) {
    const double f = static_cast<double>(std::min(q, n - q)) / static_cast<double>(n);
    return std::exp(-2.0 * std::numbers::pi * std::numbers::pi * sigma * sigma * f * f);
}

template <class T>
double LinearOf(T sample, const SrgbCoding* coding) {
    // NaN fails the first comparison and infinity the second, so both give 0. This branch never
    // reads `coding`, which is null for float pictures.
    if constexpr (std::is_floating_point_v<T>) {
        const double v = sample;
        return v > 0.0 && v <= std::numeric_limits<double>::max() ? v : 0.0;
    } else {
        return coding->Linear(sample);
    }
}

template <class T>
double Score(const Image& picture, const T* samples, const SrgbCoding* coding) {
    const std::size_t w = picture.width, h = picture.height, n = picture.channels;
    const std::size_t colours = std::clamp<std::size_t>(picture.ColourChannels(), 1, n);
    const double sigma = static_cast<double>(std::min(w, h)) / 8.0;
    const std::size_t half = w / 2 + 1;
    // The factor only falls as q grows to w / 2, so the first negligible column ends the search.
    // For a 1024 x 1024 picture, 10 of 513 columns stay.
    std::size_t kept = 1;  // the columns of the row transforms the blur leaves something of
    while (kept < half && Gaussian(kept, w, sigma) > kNegligible) ++kept;

    // The luminance's transform along each row, its first `kept` columns.
    std::vector<std::complex<double>> rows(h * kept);
    // These two arrays serve for planning only. FFTW lets threads share one plan if each execution
    // brings its own arrays, aligned like the planned ones, so each chunk below allocates a pair.
    FftwArray<double> planIn(w);
    FftwArray<fftw_complex> planOut(half);
    const int width = static_cast<int>(w);
    const FftwPlan plan([&] { return fftw_plan_dft_r2c_1d(width, planIn.get(), planOut.get(), FFTW_ESTIMATE); });
    ParallelChunks(static_cast<long long>(h), [&](long long first, long long end) {
        FftwArray<double> in(w);
        FftwArray<fftw_complex> out(half);
        for (auto y = static_cast<std::size_t>(first); y < static_cast<std::size_t>(end); ++y) {
            const T* pixel = samples + y * w * n;
            for (std::size_t x = 0; x < w; ++x, pixel += n) {
                double sum = 0.0;
                if (colours == 3)
                    sum = kLumaR * LinearOf(pixel[0], coding) + kLumaG * LinearOf(pixel[1], coding) +
                          kLumaB * LinearOf(pixel[2], coding);
                else {
                    for (std::size_t c = 0; c < colours; ++c) sum += LinearOf(pixel[c], coding);
                    sum /= static_cast<double>(colours);
                }
                in[x] = sum;
            }
            fftw_execute_dft_r2c(plan.get(), in.get(), out.get());
            for (std::size_t q = 0; q < kept; ++q) rows[y * kept + q] = {out[q][0], out[q][1]};
        }
    }, 64);

    // Along the columns, each kept column's transform; only the frequencies
    // the blur keeps are summed.
    std::vector<std::size_t> frequencies;
    // The whole range is scanned because the frequencies kept lie at both ends: 0 .. 9 and 1015 ..
    // 1023 for a height of 1024.
    for (std::size_t r = 0; r < h; ++r)
        if (Gaussian(r, h, sigma) > kNegligible) frequencies.push_back(r);
    FftwArray<fftw_complex> column(h), spectrum(h);
    const int height = static_cast<int>(h);
    const FftwPlan columnPlan(
        [&] { return fftw_plan_dft_1d(height, column.get(), spectrum.get(), FFTW_FORWARD, FFTW_ESTIMATE); });
    double variance = 0.0, mean = 0.0;
    for (std::size_t q = 0; q < kept; ++q) {
        for (std::size_t y = 0; y < h; ++y) {
            column[y][0] = rows[y * kept + q].real();
            column[y][1] = rows[y * kept + q].imag();
        }
        fftw_execute_dft(columnPlan.get(), column.get(), spectrum.get());
        // Columns past 0 stand for their mirror images too, but for W / 2 of an even W.
        const double count = q == 0 || 2 * q == w ? 1.0 : 2.0;
        for (const std::size_t r : frequencies) {
            const std::complex<double> sum(spectrum[r][0], spectrum[r][1]);
            // Coefficient (0, 0) is the plain sum of the luminance, which the blur leaves alone;
            // counted as variance it would swamp the rest.
            if (q == 0 && r == 0) {
                mean = sum.real();
                continue;
            }
            const double g = Gaussian(q, w, sigma) * Gaussian(r, h, sigma);
            // In the header's 8 x 8 example the cosine gives 8 at q = 1, so this adds 2 * 0.7346^2
            // * 64 = 69.07; its root over the sum 32 is 0.2597.
            variance += count * g * g * std::norm(sum);
        }
    }
    // Negated so that a NaN mean also returns 0 before the division.
    if (!(mean > 0.0)) return 0.0;
    return std::sqrt(variance) / mean;  // both would be over the pixel count squared: it cancels
}

}  // namespace

double LightScore(const Image& picture) {
    if (picture.Empty()) return 0.0;
    switch (picture.type) {
    case ChannelType::U8: return Score(picture, picture.As<std::uint8_t>().data(), &SrgbCoding::Of8Bits());
    case ChannelType::U16: return Score(picture, picture.As<std::uint16_t>().data(), &SrgbCoding::Of16Bits());
    case ChannelType::Half: return LightScore(Converted(picture, ChannelType::F32));
    case ChannelType::F32: return Score(picture, picture.As<float>().data(), nullptr);
    }
    return 0.0;
}

}  // namespace kelvane::ops
