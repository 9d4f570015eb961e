#include "ops/Periodize.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/Parallel.h"
#include "ops/Fftw.h"
#include "ops/OpsCommon.h"

namespace kelvane::ops {

namespace {

// One channel of an image: where its value for (x, y) lives and how it is
// stored. Values are read as doubles and written back rounded and clamped.
struct Plane {
    std::byte* base = nullptr;
    std::size_t pixelStride = 0;  // bytes from one pixel to the next
    std::size_t rowStride = 0;    // bytes from one row to the next
    enum class Kind { U8, U16, F32 } kind = Kind::U8;

    std::byte* At(std::size_t x, std::size_t y) const { return base + y * rowStride + x * pixelStride; }

    double Read(std::size_t x, std::size_t y) const {
        const std::byte* p = At(x, y);
        switch (kind) {
        case Kind::U8: return static_cast<double>(*reinterpret_cast<const std::uint8_t*>(p));
        case Kind::U16: return static_cast<double>(*reinterpret_cast<const std::uint16_t*>(p));
        case Kind::F32: return static_cast<double>(*reinterpret_cast<const float*>(p));
        }
        return 0.0;
    }
};

// u - s for one row of whole-number channel values, clamped to 0 .. top and
// rounded half to even. Clamping first gives the same whole number as
// rounding first (top is whole), and keeps the loop free of branches: adding
// and taking away 2^52 rounds a value of 0 .. 2^52 half to even.
template <class T>
void WriteWholeRow(std::byte* p, std::size_t step, std::size_t width, const double* s, double top) {
    for (std::size_t x = 0; x < width; ++x, p += step) {
        auto* c = reinterpret_cast<T*>(p);
        double value = static_cast<double>(*c) - s[x];
        value = value > 0.0 ? value : 0.0;  // NaN, which finite jumps never give, lands on 0
        value = value < top ? value : top;
        *c = static_cast<T>((value + 0x1p52) - 0x1p52);
    }
}

// p = u - s along one row, written in the plane's own type.
void WriteRow(const Plane& plane, std::size_t y, std::size_t width, const double* s) {
    std::byte* p = plane.At(0, y);
    const std::size_t step = plane.pixelStride;
    switch (plane.kind) {
    case Plane::Kind::U8: WriteWholeRow<std::uint8_t>(p, step, width, s, 255.0); break;
    case Plane::Kind::U16: WriteWholeRow<std::uint16_t>(p, step, width, s, 65535.0); break;
    case Plane::Kind::F32:
        for (std::size_t x = 0; x < width; ++x, p += step) {
            auto* c = reinterpret_cast<float*>(p);
            *c = static_cast<float>(static_cast<double>(*c) - s[x]);
        }
        break;
    }
}

// Runs body(item, worker) for item = 0 .. count - 1 on `threads` threads,
// each taking the next item as it gets free. Which thread runs an item never
// changes what the item computes, so results do not depend on the count.
// Once `cancel` is set no further item starts.
template <class Body>
void ForEachItem(std::size_t count, unsigned threads, const CancelFlag* cancel, Body&& body) {
    ParallelFor(count, threads, [&](std::size_t item, std::size_t worker) {
        if (!IsCancelled(cancel)) body(item, worker);
    });
}

// Columns of the transform along x solved together, eight values side by
// side in memory, and rows handled in bands of kBand, fewer where 16 rows of
// the transform would pass kBandBytes (a texture of millions of columns
// takes one row at a time), more where there would be over kMaxBands bands
// (a narrow texture of millions of rows), so the states kept at the bands'
// edges stay few. Both are fixed by the size alone, and a band starts from
// the states the sweep kept at its edge, so each value goes through the same
// operations whatever the band and the number of threads.
constexpr std::size_t kBlock = 8;
constexpr std::size_t kBand = 16;
constexpr std::size_t kMaxBands = 4096;
constexpr std::size_t kBandBytes = std::size_t{4} << 20;
// The border is read for its jumps in stretches of this many pixels.
constexpr std::size_t kJumpStretch = std::size_t{1} << 16;

// The values of one row of the transform along x, padded to whole blocks.
std::size_t TransformStride(std::size_t width) { return (width / 2 + 1 + kBlock - 1) / kBlock * kBlock; }

// The rows of a band for a transform row of `stride` values.
std::size_t BandRows(std::size_t stride, std::size_t height) {
    const std::size_t most = std::max<std::size_t>(kBandBytes / (stride * sizeof(fftw_complex)), 1);
    return std::min(std::max(kBand, (height + kMaxBands - 1) / kMaxBands), most);
}

// Powers of rho below this are dropped from the wrap-around sums: what they
// leave out is below 1e-50 of the largest jump for any side under 2^31, far
// below the last bit of any result.
constexpr double kNegligible = 1e-60;

// The fixed parts of one run: sizes, per-column constants and plans, shared
// by every channel.
//
// s is found through its DFT along x, one column q at a time. The DFT of v
// along x is w_q(y) = F_q b(y) + A(q) d(y), with F_q = 1 - e^{2 pi i q / W},
// A the DFT of the row jumps a, and d = 1 at y = 0, -1 at y = H - 1 (0 when
// H = 1). Along y, S_{y+1} + S_{y-1} - (rho + 1 / rho) S_y = w_q(y),
// periodic, with rho + 1 / rho = 2 + 4 sin^2(pi q / W): the equation that
// s^ = v^ / (2 cos(2 pi q / W) + 2 cos(2 pi r / H) - 4) solves after a DFT
// along y. Its periodic solution is S = (C + D) / (rho - 1 / rho), where
// C(y) = w(y) + rho C(y - 1) and D(y - 1) = rho (w(y) + D(y)) start from
// their wrap-around sums. So two recursive passes replace the transform along
// y exactly, and one real inverse DFT per row along x gives s.
//
// With several bands the passes run twice: first over whole columns keeping
// only the states at each band's edge, then band by band from those states,
// where the same steps give the same values with the band in cache. A single
// band starts from the wrap-around sums themselves. No array of the whole
// transform is ever held, and what is kept per column (its constants, the
// band states, the row jumps' DFT) is kept only where it is used more than
// once: a texture of one long row holds one row of the transform and little
// else.
class Solver {
public:
    Solver(std::size_t width, std::size_t height, SeamDirection seams, unsigned threads)
        : w_(width), h_(height), half_(width / 2 + 1), stride_(TransformStride(width)), band_(BandRows(stride_, height)),
          bands_((height + band_ - 1) / band_),
          rows_(TreatsHorizontal(seams)), columns_(TreatsVertical(seams)), rowJumps_(rows_ && height > 1),
          blocks_(width > 1 ? stride_ / kBlock : 0),
          inPlace_(band_ == 1), lanes_(half_ <= 2 ? 2 : half_ <= 4 ? 4 : kBlock), bandsInParallel_(band_ > kBand),
          threads_(std::max(1u, static_cast<unsigned>(std::min<std::size_t>(threads, std::max(bands_, stride_ / kBlock))))),
          bandWorkers_(static_cast<unsigned>(std::min<std::size_t>(threads_, bands_))),
          a_(rowJumps_ ? width : 0), aHat_(rowJumps_ ? half_ : 0), b_(blocks_ > 0 ? height : 0),
          starts_(bands_ > 1 ? bands_ * stride_ * 2 : 0), ends_(starts_.size()),
          bandValues_(band_ * stride_), bandBuffers_(bandWorkers_ * bandValues_),
          rowValues_(inPlace_ ? 0 : (width + 15) / 16 * 16), rowBuffers_(bandWorkers_ * rowValues_) {
        if (bands_ > 1) {
            columnTable_.resize(stride_);
            for (std::size_t q = 0; q < stride_; ++q) columnTable_[q] = ComputeColumn(q);
        }
        const int n = static_cast<int>(w_);
        if (rowJumps_)
            aPlan_.emplace([&] { return fftw_plan_dft_r2c_1d(n, a_.get(), aHat_.get(), FFTW_ESTIMATE); });
        // A one-row band is transformed where it lies: a row of millions of
        // columns then needs no second array as long as itself.
        double* out = inPlace_ ? reinterpret_cast<double*>(bandBuffers_.get()) : rowBuffers_.get();
        if (w_ > 1)
            rowPlan_.emplace([&] { return fftw_plan_dft_c2r_1d(n, bandBuffers_.get(), out, FFTW_ESTIMATE); });
    }

    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    // Replaces the plane's values u by u - s; a cancel leaves some bands
    // written and the rest as they were.
    void Run(const Plane& plane, const CancelFlag* cancel) {
        if (!Jumps(plane)) return;  // v is zero, and so is s
        if (rowJumps_) fftw_execute(aPlan_->get());
        if (bands_ == 1) {
            // One band: its columns on every thread, then its rows.
            ForEachItem(blocks_, threads_, cancel,
                        [&](std::size_t item, std::size_t) { SolveColumns(0, item * kBlock, bandBuffers_.get()); });
            if (IsCancelled(cancel)) return;  // some columns are missing
            InvertRows(plane, 0, 0);
            return;
        }
        if (bandsInParallel_) {
            ForEachItem(bands_ * blocks_, threads_, cancel, [&](std::size_t item, std::size_t) {
                SweepBand(item / blocks_, item % blocks_ * kBlock);
            });
            if (IsCancelled(cancel)) return;
            ForEachItem(blocks_, threads_, cancel, [&](std::size_t item, std::size_t) { JoinBands(item * kBlock); });
        } else {
            ForEachItem(blocks_, threads_, cancel, [&](std::size_t item, std::size_t) { SweepColumns(item * kBlock); });
        }
        if (IsCancelled(cancel)) return;  // the band states are incomplete
        ForEachItem(bands_, bandWorkers_, cancel, [&](std::size_t band, std::size_t worker) {
            fftw_complex* values = bandBuffers_.get() + worker * bandValues_;
            for (std::size_t q0 = 0; q0 < blocks_ * kBlock; q0 += kBlock) SolveColumns(band, q0, values);
            InvertRows(plane, band, worker);
        });
    }

private:
    // Per column q: rho, 1 / (W (rho - 1 / rho)), 1 / (1 - rho^H), rho^{H-1},
    // and F_q as (re, im); zero for column 0 and the padding.
    struct Column {
        double rho = 0.0, gain = 0.0, wrap = 0.0, last = 0.0, fr = 0.0, fi = 0.0;
    };

    Column ComputeColumn(std::size_t q) const {
        Column column;
        if (q < 1 || q >= half_) return column;
        // With sigma = sin(pi q / W): rho = 1 / (1 + 2 sigma^2 + 2 sigma sqrt(1 + sigma^2)),
        // 1 - e^{2 pi i q / W} = 2 sigma^2 - i sin(2 pi q / W). Written so
        // nothing cancels when q is small against W.
        const double pi = std::numbers::pi;
        const double widthD = static_cast<double>(w_);
        const double sigma = std::sin(pi * static_cast<double>(q) / widthD);
        const double rho = 1.0 / (1.0 + 2.0 * sigma * sigma + 2.0 * sigma * std::sqrt(1.0 + sigma * sigma));
        column.rho = rho;
        column.gain = 1.0 / (widthD * (rho - 1.0 / rho));  // the 1 / W of the inverse along x folded in
        column.wrap = 1.0 / (1.0 - std::pow(rho, static_cast<double>(h_)));
        column.last = std::pow(rho, static_cast<double>(h_ - 1));
        column.fr = 2.0 * sigma * sigma;
        column.fi = -std::sin(2.0 * pi * static_cast<double>(q) / widthD);
        return column;
    }

    // The recursions of kBlock columns: their constants and running states.
    // Column 0 and the padding have rho = 0 and F = A = 0, so they stay 0.
    struct Lanes {
        double rho[kBlock], gain[kBlock], wrap[kBlock], last[kBlock], fr[kBlock], fi[kBlock], ar[kBlock], ai[kBlock];
        double cb[kBlock], cd[kBlock], db[kBlock], dd[kBlock];  // C and D for b and for d
    };

    Lanes LoadLanes(std::size_t q0) const {
        Lanes lanes;
        for (std::size_t l = 0; l < kBlock; ++l) {
            const std::size_t q = q0 + l;
            const bool live = q >= 1 && q < half_;
            const Column column = columnTable_.empty() ? ComputeColumn(q) : columnTable_[q];
            lanes.rho[l] = column.rho;
            lanes.gain[l] = column.gain;
            lanes.wrap[l] = column.wrap;
            lanes.last[l] = column.last;
            lanes.fr[l] = column.fr;
            lanes.fi[l] = column.fi;
            lanes.ar[l] = live && rowJumps_ ? aHat_[q][0] : 0.0;
            lanes.ai[l] = live && rowJumps_ ? aHat_[q][1] : 0.0;
        }
        return lanes;
    }

    // The row jumps a(x) = u(x, H - 1) - u(x, 0) and column jumps
    // b(y) = u(W - 1, y) - u(0, y) that the chosen seams carry; false when
    // all are zero, or when one is not finite (a float channel with NaN or
    // infinity on its border), which would spread over the whole channel.
    // One row has no row jumps but NaN - NaN, and one column no column
    // jumps, so those are only checked.
    bool Jumps(const Plane& plane) {
        std::atomic<bool> any = false, finite = true;
        // Each stretch of the border on the next free thread: a side of
        // millions of pixels is read on every core.
        auto stretches = [&](std::size_t length, auto&& jumpAt) {
            const std::size_t count = (length + kJumpStretch - 1) / kJumpStretch;
            ForEachItem(count, threads_, nullptr, [&](std::size_t item, std::size_t) {
                bool anyHere = false, finiteHere = true;
                for (std::size_t i = item * kJumpStretch, end = std::min(length, i + kJumpStretch); i < end; ++i) {
                    const double jump = jumpAt(i);
                    anyHere = anyHere || jump != 0.0;
                    finiteHere = finiteHere && std::isfinite(jump);
                }
                if (anyHere) any.store(true, std::memory_order_relaxed);
                if (!finiteHere) finite.store(false, std::memory_order_relaxed);
            });
        };
        stretches(w_, [&](std::size_t x) {
            const double jump = rows_ ? plane.Read(x, h_ - 1) - plane.Read(x, 0) : 0.0;
            if (rowJumps_) a_[x] = jump;
            return jump;
        });
        stretches(h_, [&](std::size_t y) {
            const double jump = columns_ ? plane.Read(w_ - 1, y) - plane.Read(0, y) : 0.0;
            if (blocks_ > 0) b_[y] = jump;
            return jump;
        });
        return any && finite;
    }

    double RowTerm(std::size_t y) const {
        if (h_ == 1) return 0.0;
        return y == 0 ? 1.0 : y == h_ - 1 ? -1.0 : 0.0;
    }

    // One forward step of row y and one backward step, for the first N
    // lanes (every lane unless the texture has fewer columns to solve).
    template <std::size_t N = kBlock>
    void Forward(Lanes& lanes, std::size_t y) const {
        const double by = b_[y], dy = RowTerm(y);
        for (std::size_t l = 0; l < N; ++l) {
            lanes.cb[l] = by + lanes.rho[l] * lanes.cb[l];
            lanes.cd[l] = dy + lanes.rho[l] * lanes.cd[l];
        }
    }
    template <std::size_t N = kBlock>
    void Backward(Lanes& lanes, std::size_t y) const {
        const double by = b_[y], dy = RowTerm(y);
        for (std::size_t l = 0; l < N; ++l) {
            lanes.db[l] = lanes.rho[l] * (by + lanes.db[l]);
            lanes.dd[l] = lanes.rho[l] * (dy + lanes.dd[l]);
        }
    }

    double* Start(std::size_t band, std::size_t q) { return &starts_[(band * stride_ + q) * 2]; }
    double* End(std::size_t band, std::size_t q) { return &ends_[(band * stride_ + q) * 2]; }

    // Columns q0 .. q0 + kBlock - 1 with C before row 0 and D at row H - 1,
    // from their wrap-around sums.
    Lanes WrappedLanes(std::size_t q0) const {
        Lanes lanes = LoadLanes(q0);
        double rhoMax = 0.0;
        for (double rho : lanes.rho) rhoMax = std::max(rhoMax, rho);

        // For b: C(-1) = sum_n rho^n b(H-1-n) / (1 - rho^H) and
        // D(H-1) = rho sum_n rho^n b(n) / (1 - rho^H); for d the sums are
        // rho^{H-1} - 1 and 1 - rho^{H-1}.
        double sumBack[kBlock] = {}, sumFront[kBlock] = {}, power[kBlock];
        std::fill_n(power, kBlock, 1.0);
        double powerMax = 1.0;
        for (std::size_t n = 0; n < h_ && powerMax >= kNegligible; ++n) {
            const double back = b_[h_ - 1 - n], front = b_[n];
            for (std::size_t l = 0; l < kBlock; ++l) {
                sumBack[l] += power[l] * back;
                sumFront[l] += power[l] * front;
                const double next = power[l] * lanes.rho[l];
                power[l] = next >= kNegligible ? next : 0.0;
            }
            powerMax *= rhoMax;
        }
        for (std::size_t l = 0; l < kBlock; ++l) {
            const double last = h_ == 1 ? 1.0 : lanes.last[l];
            lanes.cb[l] = sumBack[l] * lanes.wrap[l];
            lanes.db[l] = lanes.rho[l] * sumFront[l] * lanes.wrap[l];
            lanes.cd[l] = (last - 1.0) * lanes.wrap[l];
            lanes.dd[l] = lanes.rho[l] * (1.0 - last) * lanes.wrap[l];
        }
        return lanes;
    }

    // Whole columns q0 .. q0 + kBlock - 1: C before each band's first row
    // and D at each band's last row.
    void SweepColumns(std::size_t q0) {
        Lanes lanes = WrappedLanes(q0);
        for (std::size_t band = 0; band < bands_; ++band) {
            for (std::size_t l = 0; l < kBlock; ++l) {
                double* state = Start(band, q0 + l);
                state[0] = lanes.cb[l];
                state[1] = lanes.cd[l];
            }
            for (std::size_t y = band * band_, end = std::min(h_, y + band_); y < end; ++y) Forward(lanes, y);
        }
        for (std::size_t band = bands_; band-- > 0;) {
            for (std::size_t l = 0; l < kBlock; ++l) {
                double* state = End(band, q0 + l);
                state[0] = lanes.db[l];
                state[1] = lanes.dd[l];
            }
            for (std::size_t y = std::min(h_, (band + 1) * band_); y-- > band * band_;) Backward(lanes, y);
        }
    }

    // What one band gives the states of its neighbours from states of zero
    // at its own edges: C at its last row, kept as the next band's start,
    // and D before its first row, kept as the band before's end.
    void SweepBand(std::size_t band, std::size_t q0) {
        switch (lanes_) {
        case 2: SweepBandLanes<2>(band, q0); break;
        case 4: SweepBandLanes<4>(band, q0); break;
        default: SweepBandLanes<kBlock>(band, q0); break;
        }
    }
    template <std::size_t N>
    void SweepBandLanes(std::size_t band, std::size_t q0) {
        const std::size_t y0 = band * band_, y1 = std::min(h_, y0 + band_);
        Lanes lanes = LoadLanes(q0);
        std::fill_n(lanes.cb, kBlock, 0.0);
        std::fill_n(lanes.cd, kBlock, 0.0);
        std::fill_n(lanes.db, kBlock, 0.0);
        std::fill_n(lanes.dd, kBlock, 0.0);
        if (band + 1 < bands_) {
            for (std::size_t y = y0; y < y1; ++y) Forward<N>(lanes, y);
            for (std::size_t l = 0; l < kBlock; ++l) {
                double* state = Start(band + 1, q0 + l);
                state[0] = lanes.cb[l];
                state[1] = lanes.cd[l];
            }
        }
        if (band > 0) {
            for (std::size_t y = y1; y-- > y0;) Backward<N>(lanes, y);
            for (std::size_t l = 0; l < kBlock; ++l) {
                double* state = End(band - 1, q0 + l);
                state[0] = lanes.db[l];
                state[1] = lanes.dd[l];
            }
        }
    }

    // Columns q0 .. q0 + kBlock - 1: each band's states from the bands'
    // own parts. The passes are linear, so a band of n rows carries the
    // state at its far edge on as rho^n times it, plus its own part.
    void JoinBands(std::size_t q0) {
        const Lanes lanes = WrappedLanes(q0);
        const auto lastRows = static_cast<double>(h_ - (bands_ - 1) * band_);
        for (std::size_t l = 0; l < kBlock; ++l) {
            const std::size_t q = q0 + l;
            const double rho = lanes.rho[l];
            const double across = std::pow(rho, static_cast<double>(band_)), acrossLast = std::pow(rho, lastRows);
            double* start = Start(0, q);
            start[0] = lanes.cb[l];
            start[1] = lanes.cd[l];
            for (std::size_t band = 1; band < bands_; ++band) {
                const double* before = Start(band - 1, q);
                double* state = Start(band, q);
                state[0] += across * before[0];
                state[1] += across * before[1];
            }
            double* end = End(bands_ - 1, q);
            end[0] = lanes.db[l];
            end[1] = lanes.dd[l];
            for (std::size_t band = bands_ - 1; band-- > 0;) {
                const double* after = End(band + 1, q);
                const double factor = band + 2 == bands_ ? acrossLast : across;
                double* state = End(band, q);
                state[0] += factor * after[0];
                state[1] += factor * after[1];
            }
        }
    }

    // Columns q0 .. q0 + kBlock - 1 at the edges of one band.
    Lanes BandLanes(std::size_t band, std::size_t q0) {
        if (bands_ == 1) return WrappedLanes(q0);
        Lanes lanes = LoadLanes(q0);
        for (std::size_t l = 0; l < kBlock; ++l) {
            const double* start = Start(band, q0 + l);
            const double* end = End(band, q0 + l);
            lanes.cb[l] = start[0];
            lanes.cd[l] = start[1];
            lanes.db[l] = end[0];
            lanes.dd[l] = end[1];
        }
        return lanes;
    }

    // Columns q0 .. q0 + kBlock - 1 of one band into `values`, from the
    // band's states.
    void SolveColumns(std::size_t band, std::size_t q0, fftw_complex* values) {
        switch (lanes_) {
        case 2: SolveLanes<2>(band, q0, values); break;
        case 4: SolveLanes<4>(band, q0, values); break;
        default: SolveLanes<kBlock>(band, q0, values); break;
        }
    }
    // The first N lanes of them: the lanes past the texture's columns would
    // be values no inverse reads.
    template <std::size_t N>
    void SolveLanes(std::size_t band, std::size_t q0, fftw_complex* values) {
        const std::size_t y0 = band * band_, y1 = std::min(h_, y0 + band_);
        Lanes lanes = BandLanes(band, q0);
        // Forward: C for b and for d, held in the two halves of each value.
        for (std::size_t y = y0; y < y1; ++y) {
            Forward<N>(lanes, y);
            double* row = values[(y - y0) * stride_ + q0];
            for (std::size_t l = 0; l < N; ++l) {
                row[2 * l] = lanes.cb[l];
                row[2 * l + 1] = lanes.cd[l];
            }
        }
        // Backward: S = gain (F (C + D) for b + A (C + D) for d).
        for (std::size_t y = y1; y-- > y0;) {
            double* row = values[(y - y0) * stride_ + q0];
            for (std::size_t l = 0; l < N; ++l) {
                const double hb = row[2 * l] + lanes.db[l];
                const double hd = row[2 * l + 1] + lanes.dd[l];
                row[2 * l] = lanes.gain[l] * (lanes.fr[l] * hb + lanes.ar[l] * hd);
                row[2 * l + 1] = lanes.gain[l] * (lanes.fi[l] * hb + lanes.ai[l] * hd);
            }
            Backward<N>(lanes, y);
        }
    }

    // The rows of one band, its columns solved: the inverse along x row by
    // row, and u - s written back.
    void InvertRows(const Plane& plane, std::size_t band, std::size_t worker) {
        fftw_complex* values = bandBuffers_.get() + worker * bandValues_;
        const std::size_t y0 = band * band_, y1 = std::min(h_, y0 + band_);
        // Column 0 carries only the mean row jump A(0), as a ramp down the
        // rows of zero mean: S(y) = A(0) (y / H - (H - 1) / (2 H)).
        const double height = static_cast<double>(h_);
        const double mean = rowJumps_ ? aHat_[0][0] / static_cast<double>(w_) : 0.0;
        for (std::size_t y = y0; y < y1; ++y) {
            fftw_complex* row = values + (y - y0) * stride_;
            row[0][0] = mean * (static_cast<double>(y) / height - (height - 1.0) / (2.0 * height));
            row[0][1] = 0.0;
            double* s = inPlace_ ? reinterpret_cast<double*>(row) : rowBuffers_.get() + worker * rowValues_;
            if (rowPlan_)
                fftw_execute_dft_c2r(rowPlan_->get(), row, s);
            else
                s[0] = row[0][0];  // the inverse of one value is that value
            WriteRow(plane, y, w_, s);
        }
    }

    std::size_t w_, h_, half_, stride_, band_, bands_;
    bool rows_, columns_;
    bool rowJumps_;  // whether the row jumps carry anything: one row jumps back onto itself
    // The blocks of columns the passes solve: none for one column, whose
    // column 0 is a ramp and whose column jumps are zero.
    std::size_t blocks_;
    bool inPlace_;   // whether each row's inverse overwrites the row's transform
    // The lanes the passes solve: 2 or 4 for a texture of as few columns to
    // solve (2 to 7 pixels wide, one block), else every lane of each block.
    std::size_t lanes_;
    // Whether the bands' states are found band by band on every thread rather
    // than by sweeping whole columns: for bands taller than kBand, which only
    // a texture of more than kBand * kMaxBands rows has, a sweep of a few
    // columns would run down millions of rows on one thread.
    bool bandsInParallel_;
    unsigned threads_;
    unsigned bandWorkers_;  // the threads that solve bands: no more than there are bands
    // Every column's constants, when several bands load them.
    std::vector<Column> columnTable_;
    FftwArray<double> a_;
    FftwArray<fftw_complex> aHat_;
    std::vector<double> b_;
    // C before the first row and D at the last row of each band, per column,
    // for b and for d; none for a single band.
    std::vector<double> starts_, ends_;
    // Per band worker: one band of the transform along x (rows `stride_` apart,
    // a whole number of 128 bytes, so every row keeps the alignment the row
    // plan was made for) and one row of s unless the rows are inverted in place.
    std::size_t bandValues_;
    FftwArray<fftw_complex> bandBuffers_;
    std::size_t rowValues_;
    FftwArray<double> rowBuffers_;
    // Made in the constructor's body, once the arrays they plan on exist; no
    // row plan for a single column.
    std::optional<FftwPlan> aPlan_, rowPlan_;
};

// Whether a texture is solved as its transpose: one wider than tall whose
// bands would hold fewer than kFewestBandRows rows, such as a few rows of
// millions of pixels. Its transform along x would be as long as a row, held
// whole for every band, with two states per column at each band's edge (4
// bytes a pixel and more), and its rows' inverses would be few and long,
// each on one thread. The problem does not tell rows from columns, so the
// transform runs along the short side instead and the long one is swept in
// bands on every core; one row becomes one column, whose solution is the
// ramp that carries its jump. Wider bands keep the rows: read across
// hundreds of rows at a time, the transpose is the slower (65536 x 256).
constexpr std::size_t kFewestBandRows = 4;

bool SolvedTransposed(std::size_t width, std::size_t height) {
    return width > height && BandRows(TransformStride(width), height) < kFewestBandRows;
}

// The same channel with rows and columns swapped.
Plane Transposed(const Plane& plane) { return {plane.base, plane.rowStride, plane.pixelStride, plane.kind}; }

SeamDirection Transposed(SeamDirection seams) {
    switch (seams) {
    case SeamDirection::Vertical: return SeamDirection::Horizontal;
    case SeamDirection::Horizontal: return SeamDirection::Vertical;
    case SeamDirection::Both: break;
    }
    return SeamDirection::Both;
}

// False when `cancel` stopped it.
bool PeriodizePlanes(const std::vector<Plane>& planes, std::size_t width, std::size_t height, SeamDirection seams,
                     unsigned threads, const CancelFlag* cancel) {
    if (IsCancelled(cancel)) return false;
    if (width == 0 || height == 0 || planes.empty()) return true;
    constexpr auto kMaxSide = static_cast<std::size_t>(std::numeric_limits<int>::max());
    if (width > kMaxSide || height > kMaxSide) throw std::length_error("texture too large to periodize");
    const bool transposed = SolvedTransposed(width, height);
    Solver solver(transposed ? height : width, transposed ? width : height, transposed ? Transposed(seams) : seams,
                  threads ? threads : ParallelThreads());
    for (const Plane& plane : planes) {
        solver.Run(transposed ? Transposed(plane) : plane, cancel);
        if (IsCancelled(cancel)) return false;
    }
    return true;
}

}  // namespace

bool Periodize(Image& image, SeamDirection seams, unsigned threads, const CaptionFn& caption,
               const CancelFlag* cancel) {
    Announce(caption, kPeriodizeCaption);
    bool done = !IsCancelled(cancel);
    WithHalfAsFloat(image, [&](Image& picture) {
        if (picture.Empty()) return;
        const std::size_t size = BytesPerChannel(picture.type);
        const std::size_t pixelStride = picture.channels * size;
        const Plane::Kind kind = picture.type == ChannelType::U8    ? Plane::Kind::U8
                                 : picture.type == ChannelType::U16 ? Plane::Kind::U16
                                                                    : Plane::Kind::F32;
        std::vector<Plane> planes;
        for (std::size_t c = 0; c < picture.channels; ++c)
            planes.push_back({picture.data.data() + c * size, pixelStride, picture.width * pixelStride, kind});
        done = PeriodizePlanes(planes, picture.width, picture.height, seams, threads, cancel);
    });
    if (done) Announce(caption, kRestCaption);
    return done;
}

}  // namespace kelvane::ops
