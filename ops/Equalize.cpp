#include "ops/Equalize.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "core/Parallel.h"
#include "ops/Fftw.h"
#include "ops/LinearLight.h"

namespace kelvane::ops {

namespace {

// The largest half below 1: a float result that stays under it stays under
// 1 when it is written as half.
constexpr double kBelowOne = 0.99951171875;

// The colour samples of an image of T: pixel (x, y) starts at
// base + y * rowStep + x * step, its colour channels side by side.
template <class T>
struct Samples {
    T* base = nullptr;
    std::size_t step = 0;
    std::size_t rowStep = 0;
    std::size_t colours = 0;
    const SrgbCoding* coding = nullptr;  // integer types: how their values are light

    T* Row(std::size_t y) const { return base + y * rowStep; }

    // An integer sample indexes its coding's tables as it is: the coding's
    // top is its type's.
    unsigned Value(T sample) const { return static_cast<unsigned>(sample); }

    // The linear light of one sample; for the luminance, a negative or
    // non-finite float counts as 0.
    double Light(T sample) const {
        if constexpr (std::is_floating_point_v<T>) {
            const double v = sample;
            return v > 0.0 && v <= std::numeric_limits<double>::max() ? v : 0.0;
        } else {
            return coding->Linear(Value(sample));
        }
    }

    double Luminance(const T* pixel) const {
        if (colours == 3) return kLumaR * Light(pixel[0]) + kLumaG * Light(pixel[1]) + kLumaB * Light(pixel[2]);
        double sum = 0.0;
        for (std::size_t c = 0; c < colours; ++c) sum += Light(pixel[c]);
        return sum / static_cast<double>(colours);
    }

    // The gain is held between these so that nothing is newly clipped: 1
    // always lies between them, since the samples as they are round to
    // themselves.
    void Limits(const T* pixel, double& least, double& most) const {
        least = 0.0;
        most = std::numeric_limits<double>::infinity();
        if constexpr (std::is_floating_point_v<T>) {
            for (std::size_t c = 0; c < colours; ++c) {
                const double v = pixel[c];
                if (v > 0.0 && v < 1.0) most = std::min(most, kBelowOne / v);
            }
        } else {
            for (std::size_t c = 0; c < colours; ++c) {
                const unsigned v = Value(pixel[c]);
                most = std::min(most, coding->MostGain(v));
                least = std::max(least, coding->LeastGain(v));
            }
        }
    }

    // Multiplies the pixel's colour by `gain` in light.
    void Apply(T* pixel, double gain) const {
        for (std::size_t c = 0; c < colours; ++c) {
            if constexpr (std::is_floating_point_v<T>)
                pixel[c] = static_cast<T>(static_cast<double>(pixel[c]) * gain);
            else
                pixel[c] = static_cast<T>(coding->Encode(coding->Linear(Value(pixel[c])) * gain));
        }
    }
};

// The cells the luminance is averaged over: k x k pixels, wc x hc of them.
struct Grid {
    std::size_t k = 1, wc = 1, hc = 1;
};

Grid GridFor(std::size_t width, std::size_t height, double sigma) {
    Grid grid;
    grid.k = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(sigma / 4.0)));
    grid.k = std::min({grid.k, width, height});
    grid.wc = (width + grid.k - 1) / grid.k;
    grid.hc = (height + grid.k - 1) / grid.k;
    return grid;
}

// The Gaussian's transform at frequency q of n, q taken in -n/2 .. n/2.
double GaussianAt(std::size_t q, std::size_t n, double sigma) {
    const double f = static_cast<double>(std::min(q, n - q)) / static_cast<double>(n);
    return std::exp(-2.0 * std::numbers::pi * std::numbers::pi * sigma * sigma * f * f);
}

// What frequency q of n along one side gives the solve: the Gaussian's
// transform there, sin(theta / 2) and 1 - e^{i theta} (theta = 2 pi q / n),
// the latter formed so that nothing cancels.
struct Frequency {
    double gauss;
    double sine;
    std::complex<double> step;
};

Frequency FrequencyAt(std::size_t q, std::size_t n, double sigma) {
    const double theta = 2.0 * std::numbers::pi * static_cast<double>(q) / static_cast<double>(n);
    const double sine = std::sin(theta / 2.0);
    return {GaussianAt(q, n, sigma), sine, {2.0 * sine * sine, -std::sin(theta)}};
}

// The lighting of the log-luminance l of a wc x hc grid, in cell units of
// sigma (see the header), computed on one thread: the grid is small. `a` and
// `b` are the jumps across the wrap per cell (bottom row less top row, right
// column less left). It comes in two parts: the periodic part blurred,
// which wraps around, and the smooth part of the blurred jumps, which
// carries the lighting's own jump.
struct LightingParts {
    std::vector<double> periodic, smooth;
};

LightingParts Lighting(const std::vector<double>& l, const std::vector<double>& jumpsA,
                       const std::vector<double>& jumpsB, std::size_t wc, std::size_t hc, double sigma) {
    const std::size_t half = wc / 2 + 1;
    FftwArray<double> grid(wc * hc), a(wc), b(hc);
    FftwArray<fftw_complex> spectrum(half * hc), smoothSpectrum(half * hc), aHat(half), bHat(hc / 2 + 1);
    const int w = static_cast<int>(wc), h = static_cast<int>(hc);
    const FftwPlan forward([&] { return fftw_plan_dft_r2c_2d(h, w, grid.get(), spectrum.get(), FFTW_ESTIMATE); });
    const FftwPlan backward([&] { return fftw_plan_dft_c2r_2d(h, w, spectrum.get(), grid.get(), FFTW_ESTIMATE); });
    const FftwPlan aPlan([&] { return fftw_plan_dft_r2c_1d(w, a.get(), aHat.get(), FFTW_ESTIMATE); });
    const FftwPlan bPlan([&] { return fftw_plan_dft_r2c_1d(h, b.get(), bHat.get(), FFTW_ESTIMATE); });

    std::copy(l.begin(), l.end(), grid.get());
    std::copy(jumpsA.begin(), jumpsA.end(), a.get());
    std::copy(jumpsB.begin(), jumpsB.end(), b.get());
    fftw_execute(forward.get());
    fftw_execute(aPlan.get());
    fftw_execute(bPlan.get());

    using Complex = std::complex<double>;
    std::vector<Frequency> across(half);
    for (std::size_t q = 0; q < half; ++q) across[q] = FrequencyAt(q, wc, sigma);
    for (std::size_t r = 0; r < hc; ++r) {
        const auto [gy, sy, ey] = FrequencyAt(r, hc, sigma);
        const std::size_t mirrored = std::min(r, hc - r);
        Complex bR(bHat[mirrored][0], bHat[mirrored][1]);
        if (mirrored != r) bR = std::conj(bR);
        for (std::size_t q = 0; q < half; ++q) {
            fftw_complex& value = spectrum[r * half + q];
            fftw_complex& smoothValue = smoothSpectrum[r * half + q];
            if (q == 0 && r == 0) {  // the mean stays with the periodic part
                smoothValue[0] = smoothValue[1] = 0.0;
                continue;
            }
            const Complex aQ(aHat[q][0], aHat[q][1]);
            const auto [gx, sx, ex] = across[q];
            const double den = -4.0 * (sx * sx + sy * sy);
            const Complex smooth = (aQ * ey + bR * ex) / den;
            const Complex smoothBlurred = (aQ * gx * ey + bR * gy * ex) / den;
            const Complex periodic = gx * gy * (Complex(value[0], value[1]) - smooth);
            value[0] = periodic.real();
            value[1] = periodic.imag();
            smoothValue[0] = smoothBlurred.real();
            smoothValue[1] = smoothBlurred.imag();
        }
    }
    const double scale = 1.0 / static_cast<double>(wc * hc);
    LightingParts parts;
    fftw_execute(backward.get());
    parts.periodic.assign(grid.get(), grid.get() + wc * hc);
    fftw_execute_dft_c2r(backward.get(), smoothSpectrum.get(), grid.get());
    parts.smooth.assign(grid.get(), grid.get() + wc * hc);
    for (double& v : parts.periodic) v *= scale;
    for (double& v : parts.smooth) v *= scale;
    return parts;
}

// Where pixel x lies between the cells' centres: cells i0 and i1, and how
// far towards i1 (below 0 or above 1 where it lies beyond the outer
// centres and the values are carried on).
struct Between {
    std::size_t i0 = 0, i1 = 0;
    double t = 0.0;
};

std::vector<double> CellCentres(std::size_t pixels, std::size_t k, std::size_t cells) {
    std::vector<double> centres(cells);
    for (std::size_t i = 0; i < cells; ++i)
        centres[i] = static_cast<double>(i * k + std::min(pixels, (i + 1) * k) - 1) / 2.0;
    return centres;
}

// Between the centres, the last one followed by the first one a period on:
// for values that wrap around.
std::vector<Between> Wrapping(std::size_t pixels, const std::vector<double>& c) {
    const std::size_t last = c.size() - 1;
    std::vector<Between> out(pixels);
    std::size_t i = 0;
    for (std::size_t x = 0; x < pixels && last > 0; ++x) {
        const double at = static_cast<double>(x);
        while (i < last && c[i + 1] <= at) ++i;
        Between& b = out[x];
        if (at < c[0]) {
            const double before = c[last] - static_cast<double>(pixels);
            b = {last, 0, (at - before) / (c[0] - before)};
        } else if (i == last) {
            b = {last, 0, (at - c[last]) / (c[0] + static_cast<double>(pixels) - c[last])};
        } else {
            b = {i, i + 1, (at - c[i]) / (c[i + 1] - c[i])};
        }
    }
    return out;
}

// Between the centres, carried on in a straight line past the outer ones:
// for values that do not wrap around.
std::vector<Between> Extending(std::size_t pixels, const std::vector<double>& c) {
    const std::size_t last = c.size() - 1;
    std::vector<Between> out(pixels);
    std::size_t i = 0;
    for (std::size_t x = 0; x < pixels && last > 0; ++x) {
        const double at = static_cast<double>(x);
        while (i + 1 < last && c[i + 1] <= at) ++i;
        out[x] = {i, i + 1, (at - c[i]) / (c[i + 1] - c[i])};
    }
    return out;
}

// The sum of term(c) over c = 0 .. n - 1, added in that order so that it is
// the same on any number of threads; the terms are worked out in parallel a
// block at a time.
template <class Term>
double OrderedSum(std::size_t n, const Term& term) {
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::vector<double> block(std::min(n, kBlock));
    double sum = 0.0;
    for (std::size_t first = 0; first < n; first += kBlock) {
        const std::size_t count = std::min(kBlock, n - first);
        ParallelChunks(static_cast<long long>(count), [&](long long begin, long long end) {
            for (auto c = static_cast<std::size_t>(begin); c < static_cast<std::size_t>(end); ++c)
                block[c] = term(first + c);
        }, 1 << 14);
        for (std::size_t c = 0; c < count; ++c) sum += block[c];
    }
    return sum;
}

// The sum of term(c) over c = 0 .. n - 1 in blocks of kSumBlock terms, each
// block added in order on some thread and the blocks' sums in order, so
// that it is the same on any number of threads.
template <class Term>
double BlockedSum(std::size_t n, const Term& term) {
    constexpr std::size_t kSumBlock = std::size_t{1} << 14;
    std::vector<double> sums((n + kSumBlock - 1) / kSumBlock);
    ParallelChunks(static_cast<long long>(sums.size()), [&](long long begin, long long end) {
        for (auto b = static_cast<std::size_t>(begin); b < static_cast<std::size_t>(end); ++b) {
            double sum = 0.0;
            for (std::size_t c = b * kSumBlock, last = std::min(n, c + kSumBlock); c < last; ++c) sum += term(c);
            sums[b] = sum;
        }
    }, 1);
    double sum = 0.0;
    for (double s : sums) sum += s;
    return sum;
}

// f(c) for every c in [0, n), shared out over the threads.
template <class Fn>
void EachCell(std::size_t n, const Fn& f) {
    ParallelChunks(static_cast<long long>(n), [&](long long begin, long long end) {
        for (auto c = static_cast<std::size_t>(begin); c < static_cast<std::size_t>(end); ++c) f(c);
    }, 1 << 14);
}

// The transform of n real values in place, in a buffer of n / 2 + 1 complex
// values: FFTW's r2c (and back, n times the values, as its c2r). An even
// length is transformed as m = n / 2 complex values, the even samples real
// and the odd ones imaginary, and split after: FFTW's own real transform of
// a long line in place takes a work buffer as large as the line, this one
// none. When m has a divisor m1 of 16 or more up to its square root, the m
// values are taken as m1 x m2 and transformed as m1 columns, a twist and m2
// rows, batches of them on every thread with the same plans, so the values
// do not depend on the threads; the spectrum is then left in the columns'
// order, value q at Position(q). Several lines of the same length are held
// one after another, each a whole number of 64 bytes on so that every line
// keeps the alignment the plans were made for.
class LineTransform {
public:
    using Complex = std::complex<double>;

    explicit LineTransform(std::size_t n, std::size_t lines = 1)
        : n_(n), half_(n % 2 == 0 ? n / 2 : 0), pitch_(lines == 1 ? 2 * (n / 2 + 1) : (2 * (n / 2 + 1) + 7) / 8 * 8),
          buffer_(lines * pitch_) {
        for (std::size_t d = 16; d * d <= half_; ++d)
            if (half_ % d == 0) rows_ = d;
        if (rows_ == 1) {
            forward_.emplace([&] { return Plan(FFTW_FORWARD); });
            backward_.emplace([&] { return Plan(FFTW_BACKWARD); });
            return;
        }
        const int m1 = static_cast<int>(rows_), m2 = static_cast<int>(half_ / rows_);
        const int b1 = Batch(rows_), b2 = Batch(half_ / rows_);
        fftw_complex* z = Spectrum();
        auto many = [&](int length, int count, int stride, int dist, int sign) {
            return fftw_plan_many_dft(1, &length, count, z, nullptr, stride, dist, z, nullptr, stride, dist, sign,
                                      FFTW_ESTIMATE | FFTW_UNALIGNED);
        };
        forward_.emplace([&] { return many(m2, b1, m1, 1, FFTW_FORWARD); });
        backward_.emplace([&] { return many(m2, b1, m1, 1, FFTW_BACKWARD); });
        rowsForward_.emplace([&] { return many(m1, b2, 1, m1, FFTW_FORWARD); });
        rowsBackward_.emplace([&] { return many(m1, b2, 1, m1, FFTW_BACKWARD); });
    }

    double* Values(std::size_t line = 0) const { return buffer_.get() + line * pitch_; }
    fftw_complex* Spectrum(std::size_t line = 0) const { return reinterpret_cast<fftw_complex*>(Values(line)); }
    // Where frequency q of 0 .. n / 2 lies in the spectrum.
    std::size_t Position(std::size_t q) const {
        if (!half_ || q == half_) return q;
        const std::size_t m2 = half_ / rows_;
        return q / m2 + rows_ * (q % m2);
    }
    // The frequency at position p: Position's inverse.
    std::size_t Frequency(std::size_t p) const {
        if (!half_ || p == half_) return p;
        return p % rows_ * (half_ / rows_) + p / rows_;
    }
    // Complex values from one line's spectrum to the next's.
    std::size_t SpectrumPitch() const { return pitch_ / 2; }

    void Forward(std::size_t line = 0) {
        if (!half_) {
            fftw_execute_dft_r2c(forward_->get(), Values(line), Spectrum(line));
            return;
        }
        Transform(FFTW_FORWARD, line);
        Complex* z = Z(line);
        const Complex z0 = z[0];
        z[half_] = z0.real() - z0.imag();
        z[0] = z0.real() + z0.imag();
        // Values q and m - q come from the same two; 1 / (2 i) is -i / 2.
        EachPair([&](std::size_t q, std::size_t p) {
            auto split = [&](Complex a, Complex b, std::size_t at) {
                return 0.5 * (a + std::conj(b)) + Twiddle(at, n_) * (Complex(0.0, -0.5) * (a - std::conj(b)));
            };
            const Complex a = z[Position(q)], b = z[Position(p)];
            z[Position(q)] = split(a, b, q);
            z[Position(p)] = split(b, a, p);
        });
    }

    void Backward(std::size_t line = 0) {
        if (!half_) {
            fftw_execute_dft_c2r(backward_->get(), Spectrum(line), Values(line));
            return;
        }
        Complex* z = Z(line);
        const Complex x0 = z[0], xm = z[half_];
        z[0] = (x0 + std::conj(xm)) + Complex(0.0, 1.0) * (x0 - std::conj(xm));
        EachPair([&](std::size_t q, std::size_t p) {
            auto join = [&](Complex a, Complex b, std::size_t at) {
                return (a + std::conj(b)) + Complex(0.0, 1.0) * std::conj(Twiddle(at, n_)) * (a - std::conj(b));
            };
            const Complex a = z[Position(q)], b = z[Position(p)];
            z[Position(q)] = join(a, b, q);
            z[Position(p)] = join(b, a, p);
        });
        Transform(FFTW_BACKWARD, line);
    }

private:
    fftw_plan Plan(int sign) const {
        if (half_) return fftw_plan_dft_1d(static_cast<int>(half_), Spectrum(), Spectrum(), sign, FFTW_ESTIMATE);
        const int n = static_cast<int>(n_);
        return sign == FFTW_FORWARD ? fftw_plan_dft_r2c_1d(n, Values(), Spectrum(), FFTW_ESTIMATE)
                                    : fftw_plan_dft_c2r_1d(n, Spectrum(), Values(), FFTW_ESTIMATE);
    }
    // How many transforms one plan runs at a time: the most of 4 that
    // divides `count`, fixed by the length alone. FFTW gathers a batch of
    // columns into a buffer of its own on each thread; more columns a batch
    // cost more memory a thread and gain nothing.
    static int Batch(std::size_t count) {
        int batch = 4;
        while (count % static_cast<std::size_t>(batch) != 0) batch /= 2;
        return batch;
    }
    Complex* Z(std::size_t line) const { return reinterpret_cast<Complex*>(Values(line)); }
    static Complex Twiddle(std::size_t q, std::size_t n) {
        return std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(q) / static_cast<double>(n));
    }

    // The complex transform of the m values, to the columns' order forward
    // and from it backward.
    void Transform(int sign, std::size_t line) {
        fftw_complex* z = Spectrum(line);
        if (rows_ == 1) {
            fftw_execute_dft((sign == FFTW_FORWARD ? forward_ : backward_)->get(), z, z);
            return;
        }
        const std::size_t m1 = rows_, m2 = half_ / rows_;
        auto columns = [&] {
            const fftw_plan plan = (sign == FFTW_FORWARD ? forward_ : backward_)->get();
            const auto batch = static_cast<std::size_t>(Batch(m1));
            ParallelChunks(static_cast<long long>(m1 / batch), [&](long long begin, long long end) {
                for (auto i = static_cast<std::size_t>(begin); i < static_cast<std::size_t>(end); ++i)
                    fftw_execute_dft(plan, z + i * batch, z + i * batch);
            }, 1);
        };
        auto rows = [&] {
            const fftw_plan plan = (sign == FFTW_FORWARD ? rowsForward_ : rowsBackward_)->get();
            const auto batch = static_cast<std::size_t>(Batch(m2));
            ParallelChunks(static_cast<long long>(m2 / batch), [&](long long begin, long long end) {
                for (auto i = static_cast<std::size_t>(begin); i < static_cast<std::size_t>(end); ++i)
                    fftw_execute_dft(plan, z + i * batch * m1, z + i * batch * m1);
            }, 1);
        };
        // Value j1 + m1 j2 to column j1's frequency q2 at j1 + m1 q2, turned
        // by w^(j1 q2) of the whole length, then each row's transform over j1.
        auto twist = [&] {
            ParallelChunks(static_cast<long long>(m2), [&](long long begin, long long end) {
                for (auto q2 = static_cast<std::size_t>(begin); q2 < static_cast<std::size_t>(end); ++q2)
                    for (std::size_t j1 = 0; j1 < m1; ++j1) {
                        const Complex w = Twiddle(j1 * q2 % half_, half_);
                        Z(line)[j1 + m1 * q2] *= sign == FFTW_FORWARD ? w : std::conj(w);
                    }
            }, 16);
        };
        if (sign == FFTW_FORWARD) {
            columns();
            twist();
            rows();
        } else {
            rows();
            twist();
            columns();
        }
    }

    // f(q, m - q) for q in 1 .. m / 2, over the threads; f reads both values
    // before it writes either, so the middle one, f(q, q), is no different.
    template <class Fn>
    void EachPair(const Fn& f) const {
        const std::size_t pairs = half_ / 2;
        ParallelChunks(static_cast<long long>(pairs), [&](long long begin, long long end) {
            for (auto q = static_cast<std::size_t>(begin) + 1; q <= static_cast<std::size_t>(end); ++q) f(q, half_ - q);
        }, 1 << 14);
    }

    std::size_t n_, half_, pitch_, rows_ = 1;
    FftwArray<double> buffer_;
    // One plan each way; with rows, the columns' plans and the rows'.
    std::optional<FftwPlan> forward_, backward_, rowsForward_, rowsBackward_;
};

// A single row or column of n pixels, pixel c at samples.base + c * stride.
// Its cells are its pixels (k is 1), so the grid is as long as the picture:
// it is worked in one transform buffer of n values, in place, and the
// luminance, limits and smooth gains are taken again from the pixels at each
// pass rather than kept, about 8 bytes a pixel besides the image. Across the
// line the lighting has nothing to blur (its Gaussian is 1 at the only
// frequency), so the smooth part of the jump is the ramp whose transform the
// grid's would be, (jump / n) (c - (n - 1) / 2), and each pixel, lying on its
// cell's centre, takes its cell's gain as it is.
template <class T>
bool EqualizeLine(const Samples<T>& samples, std::size_t n, std::size_t stride, double strength, double sigma,
                  const CancelFlag* cancel) {
    const std::size_t half = n / 2 + 1;
    LineTransform transform(n);
    double* const values = transform.Values();
    fftw_complex* const spectrum = transform.Spectrum();
    auto pixel = [&](std::size_t c) { return samples.base + c * stride; };

    EachCell(n, [&](std::size_t c) { values[c] = samples.Luminance(pixel(c)); });
    if (IsCancelled(cancel)) return false;
    double total = 0.0;
    for (std::size_t c = 0; c < n; ++c) total += values[c];
    const double mean = total / static_cast<double>(n);
    if (!(mean > 0.0) || !std::isfinite(mean)) return true;  // black: no lighting to take out
    const double floor = mean / 1000.0;
    auto logOf = [floor](double y) { return std::log(y + floor); };
    const double jump = logOf(values[n - 1]) - logOf(values[0]);
    EachCell(n, [&](std::size_t c) { values[c] = logOf(values[c]); });
    transform.Forward();
    if (IsCancelled(cancel)) return false;

    using Complex = std::complex<double>;
    EachCell(half, [&](std::size_t q) {
        if (q == 0) return;  // the mean stays with the periodic part
        const auto [g, s, e] = FrequencyAt(q, n, sigma);
        const Complex smooth = Complex(jump, 0.0) * e / (-4.0 * (s * s));
        fftw_complex& value = spectrum[transform.Position(q)];
        const Complex periodic = g * (Complex(value[0], value[1]) - smooth);
        value[0] = periodic.real();
        value[1] = periodic.imag();
    });
    transform.Backward();
    const double scale = 1.0 / static_cast<double>(n);
    EachCell(n, [&](std::size_t c) { values[c] *= scale; });
    double lightMean = 0.0;
    for (std::size_t c = 0; c < n; ++c) lightMean += values[c];
    lightMean /= static_cast<double>(n);
    if (IsCancelled(cancel)) return false;

    // The periodic part's gains take the buffer's place; the smooth part's
    // are worked out where they are needed.
    const double slope = jump / static_cast<double>(n), middle = static_cast<double>(n - 1) / 2.0;
    auto smoothGain = [&](std::size_t c) { return std::exp(-strength * (slope * (static_cast<double>(c) - middle))); };
    EachCell(n, [&](std::size_t c) { values[c] = std::exp(-strength * (values[c] - lightMean)); });
    const double lit = OrderedSum(n, [&](std::size_t c) {
        return samples.Luminance(pixel(c)) * values[c] * smoothGain(c);
    });
    const double keepMean = total / lit;
    EachCell(n, [&](std::size_t c) { values[c] *= keepMean; });
    auto heldGain = [&](std::size_t c) {
        double least = 0.0, most = 0.0;
        samples.Limits(pixel(c), least, most);
        return std::clamp(values[c] * smoothGain(c), least, most);
    };
    const double held = OrderedSum(n, [&](std::size_t c) { return samples.Luminance(pixel(c)) * heldGain(c); });
    if (IsCancelled(cancel)) return false;
    if (held > 0.0 && held != total) EachCell(n, [&](std::size_t c) { values[c] *= total / held; });
    EachCell(n, [&](std::size_t c) { samples.Apply(pixel(c), heldGain(c)); });
    return !IsCancelled(cancel);
}

// Whether a texture is worked as a few lines rather than on the grid: one
// whose cells are its pixels (k is 1) and whose long side is at least
// kThinRatio times its short side, not a single line. Its grid is then as
// large as the texture and holds one long side of it per row of cells;
// worked as lines it needs one transform buffer of 8 bytes a pixel.
constexpr std::size_t kThinRatio = 64;

bool WorkedAsLines(std::size_t width, std::size_t height, const Grid& grid) {
    const std::size_t shorter = std::min(width, height), longer = std::max(width, height);
    return grid.k == 1 && shorter > 1 && longer / shorter >= kThinRatio;
}

// A texture of `lines` rows of n pixels each (the long side along the rows;
// a tall texture comes with its rows and columns swapped), its cells its
// pixels. Each row is one line of the transform buffer: the log-luminance,
// its transform along the row (the line's own transform, on every thread),
// then for each frequency q the few values across the lines transformed
// along the short side, the spectrum of the lighting formed there and
// transformed back, and the lines' inverse. The two parts of the lighting
// are formed as one, their sum: each pixel lies on its cell's centre, so
// its gain is the product of the two parts' gains at its cell. The row
// jumps' transform is the difference of the last line's and the first's,
// and the column jumps (one a line) are kept; the luminance, limits and
// gains are taken again from the pixels at each pass, as for a line.
template <class T>
bool EqualizeLines(const Samples<T>& samples, std::size_t n, std::size_t lines, double strength, double sigma,
                   const CancelFlag* cancel) {
    using Complex = std::complex<double>;
    const double pi = std::numbers::pi;
    const std::size_t cells = n * lines, half = n / 2 + 1;
    LineTransform transform(n, lines);
    auto pixel = [&](std::size_t c) { return samples.Row(c / n) + c % n * samples.step; };
    auto value = [&](std::size_t c) -> double& { return transform.Values(c / n)[c % n]; };

    // Each pass that sums also writes what the next pass reads.
    const double total = BlockedSum(cells, [&](std::size_t c) { return value(c) = samples.Luminance(pixel(c)); });
    if (IsCancelled(cancel)) return false;
    const double mean = total / static_cast<double>(cells);
    if (!(mean > 0.0) || !std::isfinite(mean)) return true;  // black: no lighting to take out
    const double floor = mean / 1000.0;
    EachCell(cells, [&](std::size_t c) { value(c) = std::log(value(c) + floor); });
    // The column jumps across the wrap, right less left, one a line, and
    // their transform along the short side.
    std::vector<Complex> columnJumps(lines);
    for (std::size_t j = 0; j < lines; ++j) {
        Complex sum = 0.0;
        for (std::size_t y = 0; y < lines; ++y) {
            const double* line = transform.Values(y);
            sum += (line[n - 1] - line[0]) * std::polar(1.0, -2.0 * pi * static_cast<double>(j * y % lines) / static_cast<double>(lines));
        }
        columnJumps[j] = sum;
    }
    for (std::size_t j = 0; j < lines; ++j) {
        transform.Forward(j);
        if (IsCancelled(cancel)) return false;
    }
    double meanValue = 0.0;  // the mean's value of the spectrum, at (0, 0)
    for (std::size_t j = 0; j < lines; ++j) meanValue += transform.Spectrum(j)[0][0];

    // Along the short side, kAcross positions of the spectrum at a time,
    // each one frequency of every line, transformed by one plan: A(q), the
    // row jumps' transform, is the last line's value less the first's.
    constexpr std::size_t kAcross = 64;
    const std::size_t batches = (half + kAcross - 1) / kAcross, lastBatch = half - (batches - 1) * kAcross;
    const int length = static_cast<int>(lines), pitch = static_cast<int>(transform.SpectrumPitch());
    auto plan = [&](std::size_t count, int sign) {
        return FftwPlan([&] {
            return fftw_plan_many_dft(1, &length, static_cast<int>(count), transform.Spectrum(), nullptr, pitch, 1,
                                      transform.Spectrum(), nullptr, pitch, 1, sign, FFTW_ESTIMATE | FFTW_UNALIGNED);
        });
    };
    const FftwPlan across = plan(kAcross, FFTW_FORWARD), back = plan(kAcross, FFTW_BACKWARD);
    const FftwPlan acrossLast = plan(lastBatch, FFTW_FORWARD), backLast = plan(lastBatch, FFTW_BACKWARD);
    std::vector<Frequency> down(lines);
    for (std::size_t r = 0; r < lines; ++r) down[r] = FrequencyAt(r, lines, sigma);
    ParallelChunks(static_cast<long long>(batches), [&](long long begin, long long end) {
        Complex rowJumps[kAcross];
        for (auto batch = static_cast<std::size_t>(begin); batch < static_cast<std::size_t>(end); ++batch) {
            const std::size_t p0 = batch * kAcross, count = batch + 1 == batches ? lastBatch : kAcross;
            fftw_complex* const first = transform.Spectrum(0) + p0;
            auto at = [&](std::size_t r, std::size_t i) -> Complex& {
                return reinterpret_cast<Complex*>(transform.Spectrum(r) + p0)[i];
            };
            for (std::size_t i = 0; i < count; ++i) rowJumps[i] = at(lines - 1, i) - at(0, i);
            fftw_execute_dft(count == kAcross ? across.get() : acrossLast.get(), first, first);
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t q = transform.Frequency(p0 + i);
                const auto [gx, sx, ex] = FrequencyAt(q, n, sigma);
                const Complex aQ = rowJumps[i];
                for (std::size_t r = 0; r < lines; ++r) {
                    if (q == 0 && r == 0) continue;  // the mean stays with the periodic part
                    const auto [gy, sy, ey] = down[r];
                    const double den = -4.0 * (sx * sx + sy * sy);
                    const Complex smooth = (aQ * ey + columnJumps[r] * ex) / den;
                    const Complex smoothBlurred = (aQ * gx * ey + columnJumps[r] * gy * ex) / den;
                    at(r, i) = gx * gy * (at(r, i) - smooth) + smoothBlurred;
                }
            }
            fftw_execute_dft(count == kAcross ? back.get() : backLast.get(), first, first);
        }
    }, 16);
    if (IsCancelled(cancel)) return false;
    for (std::size_t j = 0; j < lines; ++j) {
        transform.Backward(j);
        if (IsCancelled(cancel)) return false;
    }
    // The periodic part's mean is the mean of the log-luminance; the
    // smooth part's is 0.
    const double scale = 1.0 / static_cast<double>(cells);
    const double lightMean = meanValue * scale;
    const double lit = BlockedSum(cells, [&](std::size_t c) {
        value(c) = std::exp(-strength * (value(c) * scale - lightMean));
        return samples.Luminance(pixel(c)) * value(c);
    });
    const double keepMean = total / lit;
    auto heldGain = [&](std::size_t c, double factor) {
        double least = 0.0, most = 0.0;
        samples.Limits(pixel(c), least, most);
        return std::clamp(value(c) * factor, least, most);
    };
    const double held = BlockedSum(cells, [&](std::size_t c) {
        value(c) *= keepMean;
        return samples.Luminance(pixel(c)) * heldGain(c, 1.0);
    });
    if (IsCancelled(cancel)) return false;
    const double factor = held > 0.0 && held != total ? total / held : 1.0;
    EachCell(cells, [&](std::size_t c) { samples.Apply(pixel(c), heldGain(c, factor)); });
    return !IsCancelled(cancel);
}

template <class T>
bool EqualizeSamples(const Samples<T>& samples, std::size_t width, std::size_t height, const EqualizeParams& params,
                     unsigned threads, const CancelFlag* cancel) {
    if (IsCancelled(cancel)) return false;
    if (width * height < 2 || samples.colours == 0) return true;
    constexpr auto kMaxSide = static_cast<std::size_t>(std::numeric_limits<int>::max());
    if (width > kMaxSide || height > kMaxSide) throw std::length_error("texture too large to equalize");
    const double strength = std::clamp(std::isnan(params.Strength) ? 100.0 : params.Strength, 0.0, 100.0) / 100.0;
    const double radius = std::clamp(std::isnan(params.Radius) ? kRadiusDefault : params.Radius, kRadiusLeast, kRadiusMost);
    const double sigma = radius / 100.0 * static_cast<double>(std::min(width, height));
    const ParallelLimit limit(threads ? threads : tlsParallelLimit);
    if (width == 1 || height == 1)
        return EqualizeLine(samples, width * height, width == 1 ? samples.rowStep : samples.step, strength, sigma, cancel);
    const Grid grid = GridFor(width, height, sigma);
    if (WorkedAsLines(width, height, grid)) {
        if (width >= height) return EqualizeLines(samples, width, height, strength, sigma, cancel);
        const Samples<T> swapped{samples.base, samples.rowStep, samples.step, samples.colours, samples.coding};
        return EqualizeLines(swapped, height, width, strength, sigma, cancel);
    }
    const std::size_t k = grid.k, wc = grid.wc, hc = grid.hc;

    // Each row of cells is summed by one thread in a fixed order; the
    // border's luminance is kept for the jumps across the wrap.
    std::vector<double> sums(wc * hc, 0.0), top(width), bottom(width), left(height), right(height);
    ParallelChunks(static_cast<long long>(hc), [&](long long first, long long end) {
        for (auto j = static_cast<std::size_t>(first); j < static_cast<std::size_t>(end); ++j) {
            if (IsCancelled(cancel)) return;
            double* row = &sums[j * wc];
            for (std::size_t y = j * k; y < std::min(height, (j + 1) * k); ++y) {
                const T* pixel = samples.Row(y);
                left[y] = samples.Luminance(pixel);
                right[y] = samples.Luminance(pixel + (width - 1) * samples.step);
                for (std::size_t i = 0; i < wc; ++i) {
                    double sum = row[i];
                    for (std::size_t x = i * k; x < std::min(width, (i + 1) * k); ++x, pixel += samples.step) {
                        const double y709 = samples.Luminance(pixel);
                        if (y == 0) top[x] = y709;
                        if (y + 1 == height) bottom[x] = y709;
                        sum += y709;
                    }
                    row[i] = sum;
                }
            }
        }
    }, 1);
    if (IsCancelled(cancel)) return false;

    double total = 0.0;
    for (double s : sums) total += s;
    const double mean = total / static_cast<double>(width * height);
    if (!(mean > 0.0) || !std::isfinite(mean)) return true;  // black: no lighting to take out
    const double floor = mean / 1000.0;  // keeps black cells' logarithm finite
    auto logOf = [floor](double y) { return std::log(y + floor); };
    std::vector<double> l(wc * hc);
    for (std::size_t j = 0; j < hc; ++j) {
        const double rows = static_cast<double>(std::min(height, (j + 1) * k) - j * k);
        for (std::size_t i = 0; i < wc; ++i) {
            const double columns = static_cast<double>(std::min(width, (i + 1) * k) - i * k);
            l[j * wc + i] = logOf(sums[j * wc + i] / (rows * columns));
        }
    }
    // The jumps of the pixels' own log-luminance, averaged over each cell's
    // stretch of the border: a texture that wraps has none but its detail,
    // whatever its cells' means do.
    std::vector<double> jumpsA(wc, 0.0), jumpsB(hc, 0.0);
    for (std::size_t x = 0; x < width; ++x) jumpsA[x / k] += logOf(bottom[x]) - logOf(top[x]);
    for (std::size_t y = 0; y < height; ++y) jumpsB[y / k] += logOf(right[y]) - logOf(left[y]);
    for (std::size_t i = 0; i < wc; ++i) jumpsA[i] /= static_cast<double>(std::min(width, (i + 1) * k) - i * k);
    for (std::size_t j = 0; j < hc; ++j) jumpsB[j] /= static_cast<double>(std::min(height, (j + 1) * k) - j * k);

    const LightingParts lighting = Lighting(l, jumpsA, jumpsB, wc, hc, sigma / static_cast<double>(k));
    double lightMean = 0.0;
    for (double v : lighting.periodic) lightMean += v;
    lightMean /= static_cast<double>(wc * hc);
    // The gain of each part on the grid, and m, which keeps the mean.
    std::vector<double> periodicGains(wc * hc), smoothGains(wc * hc);
    double lit = 0.0;
    for (std::size_t c = 0; c < wc * hc; ++c) {
        periodicGains[c] = std::exp(-strength * (lighting.periodic[c] - lightMean));
        smoothGains[c] = std::exp(-strength * lighting.smooth[c]);
        lit += sums[c] * periodicGains[c] * smoothGains[c];
    }
    const double keepMean = total / lit;
    for (double& g : periodicGains) g *= keepMean;

    // Each pixel's gain between the cells' centres, held to its limits; f
    // sees the pixel, its gain and its row. The periodic part's gains wrap
    // around between the outer centres, the smooth part's go on straight.
    const std::vector<double> centresX = CellCentres(width, k, wc), centresY = CellCentres(height, k, hc);
    const std::vector<Between> wrapX = Wrapping(width, centresX), wrapY = Wrapping(height, centresY);
    const std::vector<Between> lineX = Extending(width, centresX), lineY = Extending(height, centresY);
    auto lerp = [](const double* values, const Between& b) { return (1.0 - b.t) * values[b.i0] + b.t * values[b.i1]; };
    auto eachPixel = [&](auto&& f) {
        ParallelChunks(static_cast<long long>(height), [&](long long first, long long end) {
            std::vector<double> rowPeriodic(wc), rowSmooth(wc);
            for (auto y = static_cast<std::size_t>(first); y < static_cast<std::size_t>(end); ++y) {
                if (IsCancelled(cancel)) return;
                const Between& wy = wrapY[y];
                const Between& ly = lineY[y];
                for (std::size_t i = 0; i < wc; ++i) {
                    rowPeriodic[i] = (1.0 - wy.t) * periodicGains[wy.i0 * wc + i] + wy.t * periodicGains[wy.i1 * wc + i];
                    rowSmooth[i] = (1.0 - ly.t) * smoothGains[ly.i0 * wc + i] + ly.t * smoothGains[ly.i1 * wc + i];
                }
                T* pixel = samples.Row(y);
                for (std::size_t x = 0; x < width; ++x, pixel += samples.step) {
                    double least = 0.0, most = 0.0;
                    samples.Limits(pixel, least, most);
                    const double gain = lerp(rowPeriodic.data(), wrapX[x]) * lerp(rowSmooth.data(), lineX[x]);
                    f(pixel, std::clamp(gain, least, most), y);
                }
            }
        }, 16);
    };
    // Where the limits hold gains back (highlights in shade), the mean falls:
    // the gains are scaled once more by what the held gains gave.
    std::vector<double> rowLight(height, 0.0);
    eachPixel([&](const T* pixel, double gain, std::size_t y) { rowLight[y] += samples.Luminance(pixel) * gain; });
    if (IsCancelled(cancel)) return false;
    double held = 0.0;
    for (double v : rowLight) held += v;
    if (held > 0.0 && held != total)
        for (double& g : periodicGains) g *= total / held;
    eachPixel([&](T* pixel, double gain, std::size_t) { samples.Apply(pixel, gain); });
    return !IsCancelled(cancel);
}

}  // namespace

bool Equalize(Image& image, const EqualizeParams& params, unsigned threads, const CaptionFn& caption,
              const CancelFlag* cancel) {
    Announce(caption, kEqualizeCaption);
    bool done = !IsCancelled(cancel);
    WithHalfAsFloat(image, [&](Image& picture) {
        const std::size_t colours = std::min(picture.ColourChannels(), picture.channels);
        if (picture.Empty() || colours == 0) return;
        const std::size_t n = picture.channels, rowStep = picture.width * n;
        switch (picture.type) {
        case ChannelType::U8:
            done = EqualizeSamples(Samples<std::uint8_t>{picture.As<std::uint8_t>().data(), n, rowStep, colours,
                                                  &SrgbCoding::Of8Bits()},
                            picture.width, picture.height, params, threads, cancel);
            break;
        case ChannelType::U16:
            done = EqualizeSamples(Samples<std::uint16_t>{picture.As<std::uint16_t>().data(), n, rowStep, colours,
                                                   &SrgbCoding::Of16Bits()},
                            picture.width, picture.height, params, threads, cancel);
            break;
        case ChannelType::Half:  // widened to float above
        case ChannelType::F32:
            done = EqualizeSamples(Samples<float>{picture.As<float>().data(), n, rowStep, colours, nullptr}, picture.width,
                            picture.height, params, threads, cancel);
            break;
        }
    });
    if (done) Announce(caption, kRestCaption);
    return done;
}

}  // namespace kelvane::ops
