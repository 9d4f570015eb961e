#include "ops/Periodize.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

#include "core/Numbers.h"
#include "core/Parallel.h"
#include "ops/OpsCommon.h"

namespace kelvane::ops {

namespace {

// FFTW's planner and plan destruction share global state; only executing a
// plan is safe from several threads at once.
std::mutex planMutex;

// Memory from fftw_malloc, aligned as FFTW's vector code wants it.
template <class T>
class FftwArray {
public:
    explicit FftwArray(std::size_t count) : data_(static_cast<T*>(fftw_malloc(std::max<std::size_t>(count, 1) * sizeof(T)))) {
        if (!data_) throw std::bad_alloc();
    }
    ~FftwArray() { fftw_free(data_); }
    FftwArray(const FftwArray&) = delete;
    FftwArray& operator=(const FftwArray&) = delete;
    T* get() const { return data_; }
    T& operator[](std::size_t i) const { return data_[i]; }

private:
    T* data_;
};

class Plan {
public:
    template <class Make>
    explicit Plan(Make make) {
        const std::lock_guard lock(planMutex);
        plan_ = make();
        if (!plan_) throw std::bad_alloc();
    }
    ~Plan() {
        const std::lock_guard lock(planMutex);
        fftw_destroy_plan(plan_);
    }
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;
    fftw_plan get() const { return plan_; }

private:
    fftw_plan plan_ = nullptr;
};

// One channel of an image: where its value for (x, y) lives and how it is
// stored. Values are read as doubles and written back rounded and clamped.
struct Plane {
    std::byte* base = nullptr;
    std::size_t pixelStride = 0;  // bytes from one pixel to the next
    std::size_t rowStride = 0;    // bytes from one row to the next
    enum class Kind { U8, U16, F32, Int16Byte } kind = Kind::U8;

    std::byte* At(std::size_t x, std::size_t y) const { return base + y * rowStride + x * pixelStride; }

    double Read(std::size_t x, std::size_t y) const {
        const std::byte* p = At(x, y);
        switch (kind) {
        case Kind::U8: return static_cast<double>(*reinterpret_cast<const std::uint8_t*>(p));
        case Kind::U16: return static_cast<double>(*reinterpret_cast<const std::uint16_t*>(p));
        case Kind::F32: return static_cast<double>(*reinterpret_cast<const float*>(p));
        case Kind::Int16Byte: return static_cast<double>(*reinterpret_cast<const std::int16_t*>(p));
        }
        return 0.0;
    }
};

// Rounds half to even and clamps to 0 .. top; NaN cannot arise from finite
// channel values, but would land on 0.
inline double RoundClamped(double value, double top) {
    const double r = RoundHalfEven(value);
    if (!(r >= 0.0)) return 0.0;
    return r > top ? top : r;
}

// p = u - s along one row, written in the plane's own type.
void WriteRow(const Plane& plane, std::size_t y, std::size_t width, const double* s) {
    std::byte* p = plane.At(0, y);
    const std::size_t step = plane.pixelStride;
    switch (plane.kind) {
    case Plane::Kind::U8:
        for (std::size_t x = 0; x < width; ++x, p += step) {
            auto* c = reinterpret_cast<std::uint8_t*>(p);
            *c = static_cast<std::uint8_t>(RoundClamped(static_cast<double>(*c) - s[x], 255.0));
        }
        break;
    case Plane::Kind::U16:
        for (std::size_t x = 0; x < width; ++x, p += step) {
            auto* c = reinterpret_cast<std::uint16_t*>(p);
            *c = static_cast<std::uint16_t>(RoundClamped(static_cast<double>(*c) - s[x], 65535.0));
        }
        break;
    case Plane::Kind::F32:
        for (std::size_t x = 0; x < width; ++x, p += step) {
            auto* c = reinterpret_cast<float*>(p);
            *c = static_cast<float>(static_cast<double>(*c) - s[x]);
        }
        break;
    case Plane::Kind::Int16Byte:
        for (std::size_t x = 0; x < width; ++x, p += step) {
            auto* c = reinterpret_cast<std::int16_t*>(p);
            *c = static_cast<std::int16_t>(RoundClamped(static_cast<double>(*c) - s[x], 255.0));
        }
        break;
    }
}

// Runs body(item, worker) for item = 0 .. count - 1 on `threads` threads,
// each taking the next item as it gets free. Which thread runs an item never
// changes what the item computes, so results do not depend on the count.
template <class Body>
void ForEachItem(std::size_t count, unsigned threads, Body&& body) {
    const std::size_t workers = std::max<std::size_t>(1, std::min<std::size_t>(threads, count));
    std::atomic<std::size_t> next{0};
    auto run = [&](std::size_t worker) {
        for (std::size_t item = next.fetch_add(1); item < count; item = next.fetch_add(1)) body(item, worker);
    };
    if (workers == 1) {
        run(0);
        return;
    }
    std::vector<std::jthread> pool;
    pool.reserve(workers - 1);
    for (std::size_t w = 1; w < workers; ++w) pool.emplace_back(run, w);
    run(0);
}

// Columns of the half spectrum transformed together along r: one plan
// serves every block, so each column goes through the same operations.
constexpr std::size_t kBlock = 8;

// The fixed parts of one run: sizes, trigonometric tables and plans, shared
// by every channel.
class Solver {
public:
    Solver(std::size_t width, std::size_t height, SeamDirection seams, unsigned threads)
        : w_(width), h_(height), half_(width / 2 + 1),
          stride_((half_ + kBlock - 1) / kBlock * kBlock),
          rows_(TreatsHorizontal(seams)), columns_(TreatsVertical(seams)),
          threads_(std::max(1u, static_cast<unsigned>(std::min<std::size_t>(threads, height)))),
          cq_(half_), cr_(height), eq_(2 * half_), er_(2 * height),
          a_(width), b_(height), aHat_(half_), bHalf_(height / 2 + 1), bHat_(height),
          spectrum_(height * stride_), rowStride_((width + 15) / 16 * 16), rowBuffers_(threads_ * rowStride_) {
        // 2 cos t - 2 = -4 sin^2(t / 2) and 1 - e^{it} = 2 sin^2(t / 2) - i sin t:
        // the sine forms stay exact near t = 0, so no denominator but (0, 0)
        // is ever zero.
        const double pi = std::numbers::pi;
        for (std::size_t q = 0; q < half_; ++q) {
            const double t = 2.0 * pi * static_cast<double>(q) / static_cast<double>(w_);
            const double sh = std::sin(pi * static_cast<double>(q) / static_cast<double>(w_));
            cq_[q] = -4.0 * sh * sh;
            eq_[2 * q] = 2.0 * sh * sh;
            eq_[2 * q + 1] = -std::sin(t);
        }
        for (std::size_t r = 0; r < h_; ++r) {
            const double t = 2.0 * pi * static_cast<double>(r) / static_cast<double>(h_);
            const double sh = std::sin(pi * static_cast<double>(r) / static_cast<double>(h_));
            cr_[r] = -4.0 * sh * sh;
            er_[2 * r] = 2.0 * sh * sh;
            er_[2 * r + 1] = -std::sin(t);
        }
        const int n = static_cast<int>(w_), m = static_cast<int>(h_);
        const int block = static_cast<int>(kBlock), stride = static_cast<int>(stride_);
        fftw_complex* spec = Spectrum(0);
        aPlan_.emplace([&] { return fftw_plan_dft_r2c_1d(n, a_.get(), aHat_.get(), FFTW_ESTIMATE); });
        bPlan_.emplace([&] { return fftw_plan_dft_r2c_1d(m, b_.get(), bHalf_.get(), FFTW_ESTIMATE); });
        columnPlan_.emplace([&] {
            return fftw_plan_many_dft(1, &m, block, spec, nullptr, stride, 1, spec, nullptr, stride, 1,
                                      FFTW_BACKWARD, FFTW_ESTIMATE);
        });
        rowPlan_.emplace([&] { return fftw_plan_dft_c2r_1d(n, spec, rowBuffers_.get(), FFTW_ESTIMATE); });
    }

    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    // Replaces the plane's values u by u - s.
    void Run(const Plane& plane) {
        if (!Jumps(plane)) return;  // v is zero, and so is s
        Transforms();

        // Spectrum and inverse along r, a block of columns at a time.
        const double scale = 1.0 / (static_cast<double>(w_) * static_cast<double>(h_));
        ForEachItem(stride_ / kBlock, threads_, [&](std::size_t item, std::size_t) {
            const std::size_t q0 = item * kBlock;
            for (std::size_t r = 0; r < h_; ++r) {
                fftw_complex* row = Spectrum(r);
                for (std::size_t q = q0; q < q0 + kBlock; ++q) {
                    if (q >= half_ || (q == 0 && r == 0)) {
                        row[q][0] = row[q][1] = 0.0;
                        continue;
                    }
                    double re = 0.0, im = 0.0;
                    if (rows_) {  // A(q) (1 - e^{2 pi i r / H})
                        re += aHat_[q][0] * er_[2 * r] - aHat_[q][1] * er_[2 * r + 1];
                        im += aHat_[q][0] * er_[2 * r + 1] + aHat_[q][1] * er_[2 * r];
                    }
                    if (columns_) {  // B(r) (1 - e^{2 pi i q / W})
                        re += bHat_[r][0] * eq_[2 * q] - bHat_[r][1] * eq_[2 * q + 1];
                        im += bHat_[r][0] * eq_[2 * q + 1] + bHat_[r][1] * eq_[2 * q];
                    }
                    const double k = scale / (cq_[q] + cr_[r]);
                    row[q][0] = re * k;
                    row[q][1] = im * k;
                }
            }
            fftw_execute_dft(columnPlan_->get(), Spectrum(0) + q0, Spectrum(0) + q0);
        });

        // Inverse along q, row by row, and the result written back.
        ForEachItem(h_, threads_, [&](std::size_t y, std::size_t worker) {
            double* s = rowBuffers_.get() + worker * rowStride_;
            fftw_execute_dft_c2r(rowPlan_->get(), Spectrum(y), s);
            WriteRow(plane, y, w_, s);
        });
    }

private:
    fftw_complex* Spectrum(std::size_t r) const { return spectrum_.get() + r * stride_; }

    // The row jumps a(x) = u(x, H - 1) - u(x, 0) and column jumps
    // b(y) = u(W - 1, y) - u(0, y) that the chosen seams carry; false when
    // all are zero.
    bool Jumps(const Plane& plane) {
        bool any = false;
        for (std::size_t x = 0; x < w_; ++x) {
            a_[x] = rows_ ? plane.Read(x, h_ - 1) - plane.Read(x, 0) : 0.0;
            any = any || a_[x] != 0.0;
        }
        for (std::size_t y = 0; y < h_; ++y) {
            b_[y] = columns_ ? plane.Read(w_ - 1, y) - plane.Read(0, y) : 0.0;
            any = any || b_[y] != 0.0;
        }
        return any;
    }

    // A(q) for q = 0 .. W / 2 and B(r) for every r, B's upper half from its
    // conjugate symmetry (b is real).
    void Transforms() {
        fftw_execute(aPlan_->get());
        fftw_execute(bPlan_->get());
        const std::size_t halfB = h_ / 2 + 1;
        for (std::size_t r = 0; r < h_; ++r) {
            if (r < halfB) {
                bHat_[r][0] = bHalf_[r][0];
                bHat_[r][1] = bHalf_[r][1];
            } else {
                bHat_[r][0] = bHalf_[h_ - r][0];
                bHat_[r][1] = -bHalf_[h_ - r][1];
            }
        }
    }

    std::size_t w_, h_, half_, stride_;
    bool rows_, columns_;
    unsigned threads_;
    std::vector<double> cq_, cr_, eq_, er_;
    FftwArray<double> a_, b_;
    FftwArray<fftw_complex> aHat_, bHalf_, bHat_, spectrum_;
    // One row of s per worker, each a whole number of 128 bytes from the
    // start, so every row plan's output keeps the alignment it was planned for.
    std::size_t rowStride_;
    FftwArray<double> rowBuffers_;
    // Made in the constructor's body, once the arrays they plan on exist.
    std::optional<Plan> aPlan_, bPlan_, columnPlan_, rowPlan_;
};

unsigned DefaultThreads() {
    static const unsigned available = AvailableCores();
    return tlsParallelLimit ? tlsParallelLimit : available;
}

void PeriodizePlanes(const std::vector<Plane>& planes, std::size_t width, std::size_t height, SeamDirection seams,
                     unsigned threads) {
    if (width == 0 || height == 0 || planes.empty()) return;
    Solver solver(width, height, seams, threads ? threads : DefaultThreads());
    for (const Plane& plane : planes) solver.Run(plane);
}

}  // namespace

std::size_t ChannelSize(ChannelType type) {
    switch (type) {
    case ChannelType::U8: return 1;
    case ChannelType::U16: return 2;
    case ChannelType::F32: return 4;
    }
    return 1;
}

void Periodize(const ChannelImage& image, SeamDirection seams, unsigned threads, const CaptionFn& caption) {
    Announce(caption, kPeriodizeCaption);
    if (image.data && image.channels > 0) {
        const std::size_t pixelStride = image.channels * ChannelSize(image.type);
        const std::size_t rowStride = image.rowStride ? image.rowStride : image.width * pixelStride;
        const Plane::Kind kind = image.type == ChannelType::U8    ? Plane::Kind::U8
                                 : image.type == ChannelType::U16 ? Plane::Kind::U16
                                                                  : Plane::Kind::F32;
        std::vector<Plane> planes;
        for (std::size_t c = 0; c < image.channels; ++c)
            planes.push_back({static_cast<std::byte*>(image.data) + c * ChannelSize(image.type), pixelStride,
                              rowStride, kind});
        PeriodizePlanes(planes, image.width, image.height, seams, threads);
    }
    Announce(caption, kRestCaption);
}

void Periodize(PixelBuffer& pixels, float texWidth, float texHeight, SeamDirection direction,
               const CaptionFn& caption) {
    Announce(caption, kPeriodizeCaption);
    const double w = std::floor(static_cast<double>(texWidth));
    const double h = std::floor(static_cast<double>(texHeight));
    if (w >= 1.0 && h >= 1.0 && static_cast<double>(pixels.size()) >= w * h) {
        const auto width = static_cast<std::size_t>(w), height = static_cast<std::size_t>(h);
        auto* base = reinterpret_cast<std::byte*>(pixels.data());
        const std::size_t pixelStride = sizeof(PixelRec);
        std::vector<Plane> planes{
            {base + offsetof(PixelRec, R), pixelStride, width * pixelStride, Plane::Kind::Int16Byte},
            {base + offsetof(PixelRec, G), pixelStride, width * pixelStride, Plane::Kind::Int16Byte},
            {base + offsetof(PixelRec, B), pixelStride, width * pixelStride, Plane::Kind::Int16Byte},
        };
        PeriodizePlanes(planes, width, height, direction, 0);
    }
    Announce(caption, kRestCaption);
}

}  // namespace kelvane::ops
