#include "ops/Heal.h"

#include <maxflow/graph.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <utility>

#include "core/Parallel.h"
#include "ops/MaterialSet.h"

namespace kelvane::ops {

namespace {

// Where one map's samples live and how to read them as shares of their
// range: value = (stored + add) * scale. Strides are in bytes and may be
// swapped, so the horizontal seam is healed as the vertical seam of the
// texture seen transposed.
struct Grid {
    enum class Kind { U8, U16, F32, I16 };

    std::byte* base = nullptr;
    std::size_t width = 0, height = 0, channels = 0;
    std::ptrdiff_t pixelStride = 0, rowStride = 0;
    Kind kind = Kind::U8;
    float scale = 1.0f, add = 0.0f;
    bool transposed = false;

    std::size_t SampleBytes() const {
        return kind == Kind::U8 ? 1 : kind == Kind::F32 ? 4 : 2;
    }
    std::byte* At(std::size_t x, std::size_t y) const {
        return base + static_cast<std::ptrdiff_t>(y) * rowStride + static_cast<std::ptrdiff_t>(x) * pixelStride;
    }
    Grid Transposed() const {
        Grid t = *this;
        std::swap(t.width, t.height);
        std::swap(t.pixelStride, t.rowStride);
        t.transposed = !transposed;
        return t;
    }
};

template <class T>
float Value(const std::byte* p, std::size_t c, float add, float scale) {
    T v;
    std::memcpy(&v, p + c * sizeof(T), sizeof(T));
    return (static_cast<float>(v) + add) * scale;
}

// Calls fn with the sample type of the grid as its template argument.
template <class Fn>
auto Dispatch(Grid::Kind kind, Fn&& fn) {
    switch (kind) {
    case Grid::Kind::U16: return fn(std::uint16_t{});
    case Grid::Kind::F32: return fn(float{});
    case Grid::Kind::I16: return fn(std::int16_t{});
    case Grid::Kind::U8: break;
    }
    return fn(std::uint8_t{});
}

// Reads `count` pixels of row y from column x (no wrap) into out, channel
// values side by side.
template <class T>
void ReadRun(const Grid& g, std::size_t x, std::size_t y, std::size_t count, float* out) {
    const std::byte* p = g.At(x, y);
    for (std::size_t i = 0; i < count; ++i, p += g.pixelStride)
        for (std::size_t c = 0; c < g.channels; ++c) *out++ = Value<T>(p, c, g.add, g.scale);
}

unsigned ThreadCount(unsigned threads) {
    if (threads) return threads;
    return tlsParallelLimit ? tlsParallelLimit : AvailableCores();
}

// Threads kept for the whole heal: each window searches twice, and starting
// threads for every search would cost more than the search on small windows.
class Pool {
public:
    explicit Pool(unsigned threads) : size_(std::max(1u, threads)) {
        for (unsigned k = 1; k < size_; ++k) workers_.emplace_back([this] { Serve(); });
    }
    ~Pool() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    std::size_t Size() const { return size_; }

    // Runs job(k) for k = 0 .. count - 1 on the pool and the calling thread;
    // returns when all have run.
    void Run(std::size_t count, const std::function<void(std::size_t)>& job) {
        if (count <= 1 || workers_.empty()) {
            for (std::size_t k = 0; k < count; ++k) job(k);
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            job_ = &job;
            count_ = count;
            next_ = 0;
            left_ = count;
            ++round_;
        }
        wake_.notify_all();
        Work();
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return left_ == 0; });
        job_ = nullptr;
    }

private:
    void Work() {
        for (;;) {
            std::size_t k;
            const std::function<void(std::size_t)>* job;
            {
                const std::lock_guard lock(mutex_);
                if (!job_ || next_ >= count_) return;
                k = next_++;
                job = job_;
            }
            (*job)(k);
            const std::lock_guard lock(mutex_);
            if (--left_ == 0) done_.notify_all();
        }
    }
    void Serve() {
        std::size_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stop_ || round_ != seen; });
                if (stop_) return;
                seen = round_;
            }
            Work();
        }
    }

    unsigned size_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(std::size_t)>* job_ = nullptr;
    std::size_t count_ = 0, next_ = 0, left_ = 0, round_ = 0;
    bool stop_ = false;
    std::vector<std::jthread> workers_;  // last, so they stop before the rest goes
};

// Runs fn(chunk, begin, end) over [0, count) cut into `chunks` contiguous
// runs. Which thread runs a chunk never changes what it computes; the caller
// merges chunk results in chunk order.
template <class Fn>
void ForChunks(Pool& pool, std::size_t count, std::size_t chunks, Fn&& fn) {
    if (chunks <= 1 || count < 2 * chunks) {
        fn(std::size_t{0}, std::size_t{0}, count);
        return;
    }
    const std::size_t step = (count + chunks - 1) / chunks;
    pool.Run((count + step - 1) / step, [&](std::size_t k) { fn(k, k * step, std::min(count, (k + 1) * step)); });
}

struct Candidate {
    float score = std::numeric_limits<float>::infinity();
    std::size_t x = 0, y = 0;
    // The order that decides between equal scores: row, then column.
    bool Before(const Candidate& o) const {
        if (score != o.score) return score < o.score;
        if (y != o.y) return y < o.y;
        return x < o.x;
    }
};

// The best `keep` candidates seen, best first.
class Best {
public:
    explicit Best(std::size_t keep) : keep_(keep) {}
    float Bound() const { return list_.size() < keep_ ? std::numeric_limits<float>::infinity() : list_.back().score; }
    void Offer(const Candidate& c) {
        if (!(c.score <= Bound())) return;
        auto at = std::find_if(list_.begin(), list_.end(), [&](const Candidate& o) { return c.Before(o); });
        if (at == list_.end() && list_.size() >= keep_) return;
        list_.insert(at, c);
        if (list_.size() > keep_) list_.pop_back();
    }
    const std::vector<Candidate>& List() const { return list_; }

private:
    std::size_t keep_;
    std::vector<Candidate> list_;
};

// A placed window of the strip, for the penalty against showing one source
// twice side by side.
struct Placed {
    std::size_t index = 0;  // along the strip
    std::size_t along = 0;  // window origin along the strip
    std::size_t sx = 0, sy = 0;
};

constexpr float kReusePenalty = 2.0f;

// f x f block means of every channel, row by row: block (i, j) covers pixels
// phaseX + f i .. + f - 1, phaseY + f j .. + f - 1 of the grid as seen.
struct Coarse {
    std::size_t factor = 1, phaseX = 0, phaseY = 0, width = 0, height = 0, channels = 0;
    std::vector<float> values;
    const float* Row(std::size_t y) const { return values.data() + y * width * channels; }
};

Coarse MakeCoarse(const Grid& seen, std::size_t factor, std::size_t phaseX, std::size_t phaseY, Pool& pool) {
    // Built from the texture as stored (rows in memory order), then turned
    // for a transposed view.
    const Grid g = seen.transposed ? seen.Transposed() : seen;
    const std::size_t ox = seen.transposed ? phaseY : phaseX, oy = seen.transposed ? phaseX : phaseY;
    Coarse c;
    c.factor = factor;
    c.width = (g.width - ox) / factor;
    c.height = (g.height - oy) / factor;
    c.channels = g.channels;
    c.values.assign(c.width * c.height * c.channels, 0.0f);
    const float norm = 1.0f / static_cast<float>(factor * factor);
    ForChunks(pool, c.height, std::min<std::size_t>(pool.Size(), c.height), [&](std::size_t, std::size_t begin, std::size_t end) {
        std::vector<float> row(g.width * g.channels);
        std::vector<float> sums(c.width * c.channels);
        for (std::size_t by = begin; by < end; ++by) {
            std::fill(sums.begin(), sums.end(), 0.0f);
            for (std::size_t r = 0; r < factor; ++r) {
                Dispatch(g.kind, [&](auto t) { ReadRun<decltype(t)>(g, ox, oy + by * factor + r, c.width * factor, row.data()); });
                for (std::size_t bx = 0; bx < c.width; ++bx)
                    for (std::size_t k = 0; k < factor; ++k)
                        for (std::size_t ch = 0; ch < c.channels; ++ch)
                            sums[bx * c.channels + ch] += row[(bx * factor + k) * c.channels + ch];
            }
            float* out = c.values.data() + by * c.width * c.channels;
            for (std::size_t i = 0; i < sums.size(); ++i) out[i] = sums[i] * norm;
        }
    });
    c.phaseX = phaseX;
    c.phaseY = phaseY;
    if (!seen.transposed) return c;
    Coarse t = c;
    std::swap(t.width, t.height);
    for (std::size_t y = 0; y < c.height; ++y)
        for (std::size_t x = 0; x < c.width; ++x)
            for (std::size_t ch = 0; ch < c.channels; ++ch)
                t.values[(x * t.width + y) * c.channels + ch] = c.values[(y * c.width + x) * c.channels + ch];
    return t;
}

// Squared differences of two runs, weighted, in eight lanes so the compiler
// may keep them in vector registers without reordering any sum.
inline float WeightedSquares(const float* a, const float* b, const float* w, std::size_t n) {
    float lanes[8] = {};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (std::size_t l = 0; l < 8; ++l) {
            const float d = a[i + l] - b[i + l];
            lanes[l] += w[i + l] * (d * d);
        }
    for (; i < n; ++i) {
        const float d = a[i] - b[i];
        lanes[i & 7] += w[i] * (d * d);
    }
    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

inline float Squares(const float* a, const float* b, std::size_t n) {
    float lanes[8] = {};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (std::size_t l = 0; l < 8; ++l) {
            const float d = a[i + l] - b[i + l];
            lanes[l] += d * d;
        }
    for (; i < n; ++i) {
        const float d = a[i] - b[i];
        lanes[i & 7] += d * d;
    }
    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

// One strip: the vertical seam of `g` as seen (for the horizontal seam, g is
// the texture transposed). Windows are `across` = 2 band wide, centred on
// the wrap, and run down the whole height.
class Strip {
public:
    Strip(const Grid& g, std::size_t band, std::size_t patch, bool otherTreated, Pool& pool)
        : g_(g), band_(band), pool_(&pool), threads_(pool.Size()), channels_(g.channels) {
        across_ = 2 * band;
        core_ = std::max<std::size_t>(1, band / 4);
        const std::size_t shortest = std::min(across_, patch);
        factor_ = shortest >= 16 && g.width >= 64 && g.height >= 64 ? 4 : shortest >= 8 ? 2 : 1;
        // Windows start on the block grid, so all but the one across the
        // bottom edge see their blocks in the same place.
        overlap_ = std::max<std::size_t>(factor_, patch / 4 / factor_ * factor_);
        const std::size_t step = patch - 2 * overlap_;
        count_ = std::max<std::size_t>(2, (g.height + step - 1) / step);
        const std::size_t blocks = g.height / factor_;
        for (std::size_t i = 0; i < count_; ++i) starts_.push_back(factor_ * (i * blocks / count_));
        starts_.push_back(g.height);
        std::size_t longest = 0;
        for (std::size_t i = 0; i < count_; ++i) longest = std::max(longest, starts_[i + 1] - starts_[i] + 2 * overlap_);
        // Sources lie away from both bands where the texture leaves room,
        // else only off the seams themselves.
        xlo_ = band;
        xhi_ = static_cast<long long>(g.width) - 3 * static_cast<long long>(band);
        ylo_ = otherTreated ? band : 0;
        yhi_ = static_cast<long long>(g.height) - static_cast<long long>(longest) - static_cast<long long>(ylo_);
        if (xhi_ < static_cast<long long>(xlo_) || yhi_ < static_cast<long long>(ylo_)) {
            xlo_ = 0;
            xhi_ = static_cast<long long>(g.width - across_);
            ylo_ = 0;
            yhi_ = static_cast<long long>(g.height) - static_cast<long long>(longest);
        }
    }

    std::size_t Count() const { return count_; }

    // Heals window `index`, recording it into `plan` when given.
    void Place(std::size_t index, RandomSource& random, HealPlan* plan) {
        const std::size_t h = g_.height;
        const std::size_t start = starts_[index], end = starts_[index + 1];
        Window w;
        w.x = g_.width - band_;
        w.y = (start + h - overlap_) % h;
        w.width = across_;
        w.height = end - start + 2 * overlap_;
        ReadTarget(w);
        const Candidate source = Search(w, index, random);
        Cut(w, source, plan);
        placed_.push_back({index, w.y, source.x, source.y});
    }

private:
    struct Window {
        std::size_t x = 0, y = 0, width = 0, height = 0;
        std::vector<float> values;   // what the window holds now
        std::vector<float> weights;  // 1 off the core columns, 0 on them
    };

    std::size_t CoreBegin() const { return band_ - core_; }
    std::size_t CoreEnd() const { return band_ + core_; }

    void ReadPixel(std::size_t x, std::size_t y, float* out) const {
        Dispatch(g_.kind, [&](auto t) { ReadRun<decltype(t)>(g_, x % g_.width, y % g_.height, 1, out); });
    }

    void ReadTarget(Window& w) const {
        const std::size_t n = w.width * w.height * channels_;
        w.values.resize(n);
        w.weights.resize(n);
        for (std::size_t j = 0; j < w.height; ++j)
            for (std::size_t i = 0; i < w.width; ++i) {
                const std::size_t at = (j * w.width + i) * channels_;
                ReadPixel(w.x + i, w.y + j, &w.values[at]);
                const float weight = i >= CoreBegin() && i < CoreEnd() ? 0.0f : 1.0f;
                std::fill_n(&w.weights[at], channels_, weight);
            }
    }

    // How many times worse a source counts for overlapping the source of a
    // window placed nearby without continuing it.
    float Penalty(const Window& w, std::size_t sx, std::size_t sy) const {
        const auto h = static_cast<long long>(g_.height);
        for (const Placed& p : near_) {
            const long long dx = static_cast<long long>(sx) - static_cast<long long>(p.sx);
            const long long dy = static_cast<long long>(sy) - static_cast<long long>(p.sy);
            if (std::llabs(dx) >= static_cast<long long>(w.width) || std::llabs(dy) >= static_cast<long long>(w.height)) continue;
            long long dt = (static_cast<long long>(w.y) - static_cast<long long>(p.along)) % h;
            if (dt > h / 2) dt -= h;
            if (dt <= -h / 2) dt += h;
            if (dx == 0 && dy == dt) continue;  // the same content carried on
            return kReusePenalty;
        }
        return 1.0f;
    }

    // The windows placed within two of `index` along the strip (which wraps).
    void FindNear(std::size_t index) {
        near_.clear();
        for (const Placed& p : placed_) {
            const std::size_t apart = (p.index + count_ - index) % count_;
            if (apart <= 2 || apart + 2 >= count_) near_.push_back(p);
        }
    }

    const Coarse& CoarseAt(std::size_t px, std::size_t py) {
        for (const Coarse& c : coarse_)
            if (c.phaseX == px && c.phaseY == py) return c;
        coarse_.push_back(MakeCoarse(g_, factor_, px, py, *pool_));
        return coarse_.back();
    }

    Candidate Search(const Window& w, std::size_t index, RandomSource& random) {
        FindNear(index);
        const std::size_t f = factor_;
        const std::size_t bw = w.width / f, bh = w.height / f;
        // Candidate places: those whose blocks lie on the grid the window's
        // blocks lie on (the same remainders by f), so content that repeats
        // the window's exactly is found at the block level too.
        const std::size_t px = w.x % f, py = w.y % f;
        const std::size_t mx0 = xlo_ > px ? (xlo_ - px + f - 1) / f : 0, my0 = ylo_ > py ? (ylo_ - py + f - 1) / f : 0;
        const long long mx1 = xhi_ >= static_cast<long long>(px) ? (xhi_ - static_cast<long long>(px)) / static_cast<long long>(f) : -1;
        const long long my1 = yhi_ >= static_cast<long long>(py) ? (yhi_ - static_cast<long long>(py)) / static_cast<long long>(f) : -1;
        random.Reseed();
        std::vector<Candidate> refine;
        if (f > 1 && mx1 >= static_cast<long long>(mx0) && my1 >= static_cast<long long>(my0) && bw > 0 && bh > 0) {
            const std::size_t nx = static_cast<std::size_t>(mx1) - mx0 + 1, ny = static_cast<std::size_t>(my1) - my0 + 1;
            std::vector<std::pair<std::size_t, std::size_t>> places;
            if (nx * ny <= kHealCandidates) {
                places.reserve(nx * ny);
                for (std::size_t j = 0; j < ny; ++j)
                    for (std::size_t i = 0; i < nx; ++i) places.emplace_back(mx0 + i, my0 + j);
            } else {
                places.reserve(kHealCandidates);
                for (std::size_t k = 0; k < kHealCandidates; ++k) {
                    const auto i = std::min(nx - 1, static_cast<std::size_t>(random.Next() * static_cast<float>(nx)));
                    const auto j = std::min(ny - 1, static_cast<std::size_t>(random.Next() * static_cast<float>(ny)));
                    places.emplace_back(mx0 + i, my0 + j);
                }
            }
            // The window's block means off the core.
            const std::size_t row = bw * channels_;
            std::vector<float> means(bh * row, 0.0f), weights(bh * row, 0.0f);
            for (std::size_t bj = 0; bj < bh; ++bj)
                for (std::size_t bi = 0; bi < bw; ++bi)
                    for (std::size_t c = 0; c < channels_; ++c) {
                        float sum = 0.0f, count = 0.0f;
                        for (std::size_t v = 0; v < f; ++v)
                            for (std::size_t u = 0; u < f; ++u) {
                                const std::size_t at = ((bj * f + v) * w.width + bi * f + u) * channels_ + c;
                                sum += w.values[at] * w.weights[at];
                                count += w.weights[at];
                            }
                        // A block the core cuts into would compare part of
                        // the window with a whole block of the source.
                        const bool whole = count == static_cast<float>(f * f);
                        means[bj * row + bi * channels_ + c] = whole ? sum / count : 0.0f;
                        weights[bj * row + bi * channels_ + c] = whole ? count : 0.0f;
                    }
            const Coarse& coarse = CoarseAt(px, py);
            const std::size_t chunks = std::min<std::size_t>(threads_, std::max<std::size_t>(1, places.size() / 256));
            std::vector<Best> bests(chunks, Best(kHealRefined));
            ForChunks(*pool_, places.size(), chunks, [&](std::size_t chunk, std::size_t begin, std::size_t end) {
                Best& best = bests[chunk];
                for (std::size_t k = begin; k < end; ++k) {
                    const auto [i, j] = places[k];
                    const std::size_t sx = px + i * f, sy = py + j * f;
                    const float penalty = Penalty(w, sx, sy);
                    const float bound = best.Bound();
                    float score = 0.0f;
                    for (std::size_t bj = 0; bj < bh && score * penalty <= bound; ++bj)
                        score += WeightedSquares(&means[bj * row], coarse.Row(j + bj) + i * channels_,
                                                 &weights[bj * row], row);
                    best.Offer({score * penalty, sx, sy});
                }
            });
            Best merged(kHealRefined);
            for (const Best& b : bests)
                for (const Candidate& c : b.List()) merged.Offer(c);
            // Every place within half a block of the best.
            const long long reach = static_cast<long long>(f / 2);
            for (const Candidate& c : merged.List())
                for (long long dy = -reach; dy <= reach; ++dy)
                    for (long long dx = -reach; dx <= reach; ++dx) {
                        const long long x = static_cast<long long>(c.x) + dx, y = static_cast<long long>(c.y) + dy;
                        if (x < static_cast<long long>(xlo_) || x > xhi_ || y < static_cast<long long>(ylo_) || y > yhi_) continue;
                        refine.push_back({0.0f, static_cast<std::size_t>(x), static_cast<std::size_t>(y)});
                    }
        } else {
            for (long long y = static_cast<long long>(ylo_); y <= yhi_; ++y)
                for (long long x = static_cast<long long>(xlo_); x <= xhi_; ++x)
                    refine.push_back({0.0f, static_cast<std::size_t>(x), static_cast<std::size_t>(y)});
        }
        std::sort(refine.begin(), refine.end(), [](const Candidate& a, const Candidate& b) {
            return a.y != b.y ? a.y < b.y : a.x < b.x;
        });
        refine.erase(std::unique(refine.begin(), refine.end(),
                                 [](const Candidate& a, const Candidate& b) { return a.x == b.x && a.y == b.y; }),
                     refine.end());
        return Refine(w, refine);
    }

    Candidate Refine(const Window& w, const std::vector<Candidate>& places) const {
        const std::size_t chunks = std::min<std::size_t>(threads_, std::max<std::size_t>(1, places.size() / 8));
        std::vector<Best> bests(chunks, Best(1));
        const std::size_t row = w.width * channels_;
        ForChunks(*pool_, places.size(), chunks, [&](std::size_t chunk, std::size_t begin, std::size_t end) {
            std::vector<float> source(row);
            Best& best = bests[chunk];
            for (std::size_t k = begin; k < end; ++k) {
                const Candidate& c = places[k];
                const float penalty = Penalty(w, c.x, c.y);
                const float bound = best.Bound();
                float score = 0.0f;
                for (std::size_t j = 0; j < w.height && score * penalty <= bound; ++j) {
                    Dispatch(g_.kind, [&](auto t) { ReadRun<decltype(t)>(g_, c.x, c.y + j, w.width, source.data()); });
                    const float* target = &w.values[j * row];
                    // Off the core: the columns left and right of it.
                    score += Squares(target, source.data(), CoreBegin() * channels_);
                    score += Squares(target + CoreEnd() * channels_, source.data() + CoreEnd() * channels_,
                                     (w.width - CoreEnd()) * channels_);
                }
                best.Offer({score * penalty, c.x, c.y});
            }
        });
        Best merged(1);
        for (const Best& b : bests)
            for (const Candidate& c : b.List()) merged.Offer(c);
        return merged.List().front();
    }

    // The minimum cut between what the window holds (the graph's source
    // side) and the chosen source's pixels (its sink side), then the copy.
    void Cut(const Window& w, const Candidate& s, HealPlan* plan) {
        const std::size_t ww = w.width, wh = w.height, ch = channels_;
        // The source's pixels with a one-pixel rim, clamped to the texture.
        const std::size_t rw = ww + 2, rh = wh + 2;
        std::vector<float> src(rw * rh * ch);
        for (std::size_t j = 0; j < rh; ++j)
            for (std::size_t i = 0; i < rw; ++i) {
                const long long x = std::clamp<long long>(static_cast<long long>(s.x + i) - 1, 0, static_cast<long long>(g_.width) - 1);
                const long long y = std::clamp<long long>(static_cast<long long>(s.y + j) - 1, 0, static_cast<long long>(g_.height) - 1);
                Dispatch(g_.kind, [&](auto t) {
                    ReadRun<decltype(t)>(g_, static_cast<std::size_t>(x), static_cast<std::size_t>(y), 1, &src[(j * rw + i) * ch]);
                });
            }
        auto newAt = [&](long long i, long long j) { return &src[(static_cast<std::size_t>(j + 1) * rw + static_cast<std::size_t>(i + 1)) * ch]; };
        auto differ = [&](const float* a, const float* b) {
            double d = 0.0;
            for (std::size_t c = 0; c < ch; ++c) d += std::fabs(static_cast<double>(a[c]) - static_cast<double>(b[c]));
            return d;
        };
        std::vector<double> cost(ww * wh);
        for (std::size_t j = 0; j < wh; ++j)
            for (std::size_t i = 0; i < ww; ++i)
                cost[j * ww + i] = differ(&w.values[(j * ww + i) * ch], newAt(static_cast<long long>(i), static_cast<long long>(j)));
        // A pixel outside the window, next to (i, j): what it holds against
        // what the source holds there.
        std::vector<float> outside(ch);
        auto outsideCost = [&](long long i, long long j) {
            ReadPixel(static_cast<std::size_t>(static_cast<long long>(w.x + g_.width) + i),
                      static_cast<std::size_t>(static_cast<long long>(w.y + g_.height) + j), outside.data());
            return differ(outside.data(), newAt(i, j));
        };
        // A small floor under every link keeps the cut short where old and
        // new agree.
        constexpr double kFloor = 1e-6;
        using Graph = maxflow::Graph<double, double, double>;
        const int nodes = static_cast<int>(ww * wh);
        Graph graph(nodes, 2 * nodes);
        graph.add_node(nodes);
        const double infinite = 1e30;
        for (std::size_t j = 0; j < wh; ++j)
            for (std::size_t i = 0; i < ww; ++i) {
                const std::size_t at = j * ww + i;
                const int n = static_cast<int>(at);
                const auto li = static_cast<long long>(i), lj = static_cast<long long>(j);
                if (i + 1 < ww) {
                    const double m = cost[at] + cost[at + 1] + kFloor;
                    graph.add_edge(n, n + 1, m, m);
                }
                if (j + 1 < wh) {
                    const double m = cost[at] + cost[at + ww] + kFloor;
                    graph.add_edge(n, n + static_cast<int>(ww), m, m);
                }
                double keep = 0.0;  // paid when this pixel takes the source
                if (i == 0) keep += outsideCost(li - 1, lj) + cost[at] + kFloor;
                if (i + 1 == ww) keep += outsideCost(li + 1, lj) + cost[at] + kFloor;
                if (j == 0) keep += outsideCost(li, lj - 1) + cost[at] + kFloor;
                if (j + 1 == wh) keep += outsideCost(li, lj + 1) + cost[at] + kFloor;
                const bool core = i >= CoreBegin() && i < CoreEnd() && j >= overlap_ && j < wh - overlap_;
                graph.add_tweights(n, keep, core ? infinite : 0.0);
            }
        graph.maxflow();
        HealPatch patch;
        patch.x = w.x;
        patch.y = w.y;
        patch.width = ww;
        patch.height = wh;
        patch.sourceX = s.x;
        patch.sourceY = s.y;
        patch.taken.resize(ww * wh);
        for (int n = 0; n < nodes; ++n) patch.taken[static_cast<std::size_t>(n)] = graph.what_segment(n) == Graph::SINK;
        CopyPatch(g_, patch);
        if (plan) {
            if (g_.transposed) plan->patches.push_back(Transpose(patch));
            else plan->patches.push_back(std::move(patch));
        }
    }

public:
    // Copies a window's taken pixels from its source, the source read whole
    // first, so a source that overlaps the window reads it as it was.
    static void CopyPatch(const Grid& g, const HealPatch& p) {
        const std::size_t bytes = g.channels * g.SampleBytes();
        std::vector<std::byte> source(p.width * p.height * bytes);
        for (std::size_t j = 0; j < p.height; ++j)
            for (std::size_t i = 0; i < p.width; ++i)
                if (p.taken[j * p.width + i])
                    std::memcpy(&source[(j * p.width + i) * bytes], g.At(p.sourceX + i, p.sourceY + j), bytes);
        for (std::size_t j = 0; j < p.height; ++j)
            for (std::size_t i = 0; i < p.width; ++i)
                if (p.taken[j * p.width + i])
                    std::memcpy(g.At((p.x + i) % g.width, (p.y + j) % g.height), &source[(j * p.width + i) * bytes], bytes);
    }

    static HealPatch Transpose(const HealPatch& p) {
        HealPatch t;
        t.x = p.y;
        t.y = p.x;
        t.width = p.height;
        t.height = p.width;
        t.sourceX = p.sourceY;
        t.sourceY = p.sourceX;
        t.taken.resize(p.taken.size());
        for (std::size_t j = 0; j < p.height; ++j)
            for (std::size_t i = 0; i < p.width; ++i) t.taken[i * t.width + j] = p.taken[j * p.width + i];
        return t;
    }

private:
    Grid g_;
    std::size_t band_, across_ = 0, core_ = 0, overlap_ = 0, count_ = 0, factor_ = 1;
    std::vector<std::size_t> starts_;  // of each window's own rows, then the height
    Pool* pool_;
    std::size_t threads_;
    std::size_t channels_;
    std::size_t xlo_ = 0, ylo_ = 0;
    long long xhi_ = 0, yhi_ = 0;
    std::vector<Coarse> coarse_;  // one per place of the block grid in use
    std::vector<Placed> placed_, near_;
};

bool HealGrid(const Grid& g, const HealParams& params, SeamDirection seams, RandomSource& random, unsigned threads,
              const CaptionFn& caption, const CancelFlag* cancel, HealPlan* plan) {
    if (plan) {
        plan->width = g.width;
        plan->height = g.height;
        plan->patches.clear();
    }
    Announce(caption, kHealCaption);
    const bool vertical = TreatsVertical(seams), horizontal = TreatsHorizontal(seams);
    long long band = params.band;
    if (vertical) band = std::min(band, static_cast<long long>(g.width / 4));
    if (horizontal) band = std::min(band, static_cast<long long>(g.height / 4));
    Pool pool(ThreadCount(threads));
    // The strips to heal: the vertical seam's, then the horizontal seam's as
    // the vertical seam of the texture transposed.
    std::vector<Strip> strips;
    if (band >= 1) {
        const auto b = static_cast<std::size_t>(band);
        auto add = [&](const Grid& seen, bool otherTreated) {
            const long long patch = std::min(params.patch, static_cast<long long>(seen.height / 2));
            if (patch >= 3) strips.emplace_back(seen, b, static_cast<std::size_t>(patch), otherTreated, pool);
        };
        if (vertical) add(g, horizontal);
        if (horizontal) add(g.Transposed(), vertical);
    }
    std::size_t total = 0, done = 0;
    for (const Strip& s : strips) total += s.Count();
    for (Strip& s : strips) {
        for (std::size_t i = 0; i < s.Count(); ++i) {
            if (IsCancelled(cancel)) return false;
            Announce(caption, std::string(kHealCaption) + " Patch " + std::to_string(++done) + " of " + std::to_string(total));
            s.Place(i, random, plan);
        }
    }
    Announce(caption, kRestCaption);
    return true;
}

Grid GridOf(Image& image) {
    Grid g;
    g.base = image.data.data();
    g.width = image.width;
    g.height = image.height;
    g.channels = image.channels;
    const std::size_t size = BytesPerChannel(image.type);
    g.pixelStride = static_cast<std::ptrdiff_t>(image.channels * size);
    g.rowStride = static_cast<std::ptrdiff_t>(image.width * image.channels * size);
    switch (image.type) {
    case ChannelType::U8: g.kind = Grid::Kind::U8; g.scale = 1.0f / 255.0f; break;
    // Half samples are only ever copied here (ApplyHealPlan): Heal widens them first.
    case ChannelType::Half:
    case ChannelType::U16: g.kind = Grid::Kind::U16; g.scale = 1.0f / 65535.0f; break;
    case ChannelType::F32: g.kind = Grid::Kind::F32; g.scale = 1.0f; break;
    }
    return g;
}

Grid GridOf(PixelBuffer& pixels, std::size_t width, std::size_t height, bool alpha, const ChannelEncoding& encoding = kEncoding8) {
    Grid g;
    g.base = reinterpret_cast<std::byte*>(pixels.data());
    g.width = width;
    g.height = height;
    g.channels = alpha ? 4 : 3;
    g.pixelStride = static_cast<std::ptrdiff_t>(sizeof(PixelRec));
    g.rowStride = static_cast<std::ptrdiff_t>(width * sizeof(PixelRec));
    g.kind = Grid::Kind::I16;
    g.scale = 1.0f / static_cast<float>(encoding.max);
    g.add = static_cast<float>(-encoding.offset);
    return g;
}

}  // namespace

bool Heal(Image& image, const HealParams& params, SeamDirection seams, RandomSource& random,
          unsigned threads, const CaptionFn& caption, const CancelFlag* cancel, HealPlan* plan) {
    bool done = false;
    WithHalfAsFloat(image, [&](Image& picture) {
        done = HealGrid(GridOf(picture), params, seams, random, threads, caption, cancel, plan);
    });
    return done;
}

void ApplyHealPlan(const HealPlan& plan, Image& image) {
    const Grid g = GridOf(image);
    for (const HealPatch& p : plan.patches) Strip::CopyPatch(g, p);
}

void ApplyHealPlan(const HealPlan& plan, PixelBuffer& pixels) {
    const Grid g = GridOf(pixels, plan.width, plan.height, true);
    for (const HealPatch& p : plan.patches) Strip::CopyPatch(g, p);
}

std::string MaterialHeal(MaterialSet& set, float texWidth, float texHeight, const HealParams& params,
                         SeamDirection seams, RandomSource& random, const CaptionFn& caption, unsigned threads,
                         const CancelFlag* cancel) {
    if (std::string error = CheckMaterial(set, texWidth, texHeight); !error.empty()) return error;
    const auto width = static_cast<std::size_t>(texWidth), height = static_cast<std::size_t>(texHeight);
    MaterialMap& guide = set.maps.front();
    HealPlan plan;
    if (!HealGrid(GridOf(guide.pixels, width, height, guide.hasAlpha, guide.encoding), params, seams, random, threads,
                  caption, cancel, &plan))
        return {};
    for (std::size_t i = 1; i < set.maps.size(); ++i) ApplyHealPlan(plan, set.maps[i].pixels);
    return {};
}

}  // namespace kelvane::ops
