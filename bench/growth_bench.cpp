// How each operation's cost grows with the texture: every operation of the
// table, and the batch tool's score, run alone (no file read or written) on a
// 4096 x 4096 and a 16384 x 16384 picture, 8-bit RGB and 16-bit RGB, in one
// process one after the other, with the time at 16384 over the time at 4096.
// Sixteen times the pixels should cost at most twenty times the time.
// Each size runs three times on a fresh picture. The first run is what a
// user's single run costs: it includes the system's first touch of memory the
// process has not used yet (slow on a virtual machine whose host hands its
// pages out lazily), which later runs find ready. Both the first run and the
// best of the three are held to the aim, each ratio with its verdict.
// A 16384 x 16384 16-bit picture is 1.5 GB, so run it under the memory lock:
//   flock /tmp/kelvane-mem.lock build/bench/growth_bench
// KELVANE_GROWTH_SIDES="512 2048" measures other sides (the last over the
// first); KELVANE_GROWTH_ONLY="speckle score" only the steps named.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/Image.h"
#include "core/Parallel.h"
#include "core/Parameters.h"
#include "core/Random.h"
#include "ops/LightScore.h"
#include "ops/Operation.h"
#include "ops/SeamScore.h"

namespace {

using namespace kelvane;

constexpr double kAim = 20.0;

// Photo-like content (smooth gradients with fine detail) at either depth; the
// 16-bit samples carry detail below the 8-bit steps.
Image Texture(std::size_t side, ChannelType type) {
    Image image = Image::Make(side, side, 3, type, false);
    ParallelChunks(static_cast<long long>(side), [&](long long begin, long long end) {
        for (auto y = static_cast<std::size_t>(begin); y < static_cast<std::size_t>(end); ++y)
            for (std::size_t x = 0; x < side; ++x) {
                const std::size_t v = (x * 7 + y * 13 + (x * y >> 9)) & 255;
                const std::size_t rgb[3] = {v, (v * 3 + y) & 255, (x ^ y) & 255};
                const std::size_t i = (y * side + x) * 3;
                for (std::size_t c = 0; c < 3; ++c) {
                    if (type == ChannelType::U8)
                        image.As<std::uint8_t>()[i + c] = static_cast<std::uint8_t>(rgb[c]);
                    else
                        image.As<std::uint16_t>()[i + c] = static_cast<std::uint16_t>(rgb[c] << 8 | ((x + c) * 37 & 255));
                }
            }
    });
    return image;
}

struct Step {
    std::string name;
    std::function<void(Image&)> run;
};

std::vector<Step> Steps() {
    std::vector<Step> steps;
    for (const ops::Operation& op : ops::Operations())
        steps.push_back({std::string(op.name), [&op](Image& picture) {
                             const auto w = static_cast<float>(picture.width), h = static_cast<float>(picture.height);
                             const FieldTexts texts;
                             const Parameters params =
                                 ops::ReadParameters(op, texts, w, h, ops::TakeUsedParameters(op, texts, Parameters()));
                             SeededRandom random(1);
                             const std::string refused =
                                 op.runPicture(picture, params, SeamDirection::Both, random, [](std::string_view) {}, nullptr);
                             if (!refused.empty()) std::fprintf(stderr, "growth_bench: %s refused: %s\n", std::string(op.name).c_str(),
                                              refused.c_str());
                         }});
    steps.push_back({"score", [](Image& picture) {
                         volatile double sink = ops::ScoreSeams(picture).Vertical + ops::LightScore(picture);
                         (void)sink;
                     }});
    return steps;
}

// Seconds of one run of `step` over a fresh texture.
double Seconds(const Step& step, std::size_t side, ChannelType type) {
    Image picture = Texture(side, type);
    const auto start = std::chrono::steady_clock::now();
    step.run(picture);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::pair<std::size_t, std::size_t> Sides() {
    std::vector<std::size_t> sides;
    if (const char* text = std::getenv("KELVANE_GROWTH_SIDES"); text && *text) {
        std::istringstream in(text);
        for (std::size_t side; in >> side;) sides.push_back(side);
    }
    if (sides.size() < 2) sides = {4096, 16384};
    return {sides.front(), sides.back()};
}

}  // namespace

int main() {
    const auto [small, large] = Sides();
    std::set<std::string> only;
    if (const char* text = std::getenv("KELVANE_GROWTH_ONLY"); text && *text) {
        std::istringstream in(text);
        for (std::string name; in >> name;) only.insert(name);
    }
    std::printf("each operation alone, %zu x %zu against %zu x %zu, seconds (aim: first run and best of three each at most %.0fx)\n",
                large, large, small, small, kAim);
    std::printf("%-18s %9s %9s %9s %9s %15s %15s\n", "operation", "small 1st", "best", "large 1st", "best", "1st", "best");
    const auto verdict = [](double ratio) { return ratio <= kAim ? "within" : "OVER"; };
    bool firstWithin = true, bestWithin = true;
    for (const ChannelType type : {ChannelType::U8, ChannelType::U16})
        for (const Step& step : Steps()) {
            if (!only.empty() && !only.contains(step.name)) continue;
            double first[2] = {}, best[2] = {1e300, 1e300};
            for (int size = 0; size < 2; ++size)
                for (int i = 0; i < 3; ++i) {
                    const double s = Seconds(step, size == 0 ? small : large, type);
                    if (i == 0) first[size] = s;
                    best[size] = std::min(best[size], s);
                }
            const double firstRatio = first[1] / first[0], bestRatio = best[1] / best[0];
            firstWithin = firstWithin && firstRatio <= kAim;
            bestWithin = bestWithin && bestRatio <= kAim;
            std::printf("%-18s %9.3f %9.3f %9.3f %9.3f %7.1fx %-6s %7.1fx %-6s\n",
                        (step.name + " " + ChannelTypeName(type)).c_str(), first[0], best[0], first[1], best[1], firstRatio,
                        verdict(firstRatio), bestRatio, verdict(bestRatio));
            std::fflush(stdout);
        }
    std::printf("first runs: %s\n", firstWithin ? "every operation within the aim" : "some operation OVER the aim");
    std::printf("best of three: %s\n", bestWithin ? "every operation within the aim" : "some operation OVER the aim");
    return 0;
}
