// Stopping the operations: a flag that is never set changes nothing, bit for
// bit; a flag set part-way stops the run at once, and says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "core/Image.h"
#include "ops/OffsetSeam.h"
#include "ops/Operation.h"
#include "ops/OpsCommon.h"
#include "ops/Speckle.h"
#include "ops/SpeckleIndex.h"
#include "ops/WeightSeam.h"
#include "tests/ops/OpsReference.h"

namespace kelvane {
using namespace kelvane::ops;
namespace {

using test::RandomBuffer;
using test::SameColours;

TEST(OpsWholeCount, CountsWholeStepsAndStaysFinite) {
    struct Case {
        float limit;
        unsigned long long count;
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case& c : {Case{0, 0}, Case{0.5f, 0}, Case{-3, 0}, Case{std::nanf(""), 0}, Case{-inf, 0},
                          Case{1, 1}, Case{2.5f, 2}, Case{8, 8}, Case{1e9f, 1000000000ULL},
                          Case{0x1p60f, 1ULL << 60}, Case{1e30f, ~0ULL}, Case{inf, ~0ULL}})
        EXPECT_EQ(ops::WholeCount(c.limit), c.count) << c.limit;
}

// A random source that sets the flag once it has handed out `after` draws,
// and counts the draws made since.
class CancellingRandom : public RandomSource {
public:
    CancellingRandom(std::uint64_t seed, std::size_t after, CancelFlag& flag)
        : inner_(seed), after_(after), flag_(flag) {}
    void Reseed() override {}
    float Next() override {
        if (++draws_ == after_) flag_ = true;
        return inner_.Next();
    }
    std::size_t Draws() const { return draws_; }

private:
    SeededRandom inner_;
    std::size_t after_;
    CancelFlag& flag_;
    std::size_t draws_ = 0;
};

struct RunResult {
    bool finished;  // the run ended with the closing caption, which a stopped run never shows
    std::vector<std::string> captions;
};

// The records' colours as a picture: 8-bit RGB when every channel is within
// 0..255, else 16-bit RGB with each channel shifted by 32768 (exact for any
// record's channels).
Image PictureOf(const PixelBuffer& px, int width, int height) {
    const bool bytes = std::all_of(px.begin(), px.end(), [](const PixelRec& p) {
        return std::min({p.R, p.G, p.B}) >= 0 && std::max({p.R, p.G, p.B}) <= 255;
    });
    Image picture = Image::Make(static_cast<std::size_t>(width), static_cast<std::size_t>(height), 3,
                                bytes ? ChannelType::U8 : ChannelType::U16, false);
    for (std::size_t i = 0; i < px.size(); ++i) {
        const std::int16_t rgb[3] = {px[i].R, px[i].G, px[i].B};
        for (std::size_t c = 0; c < 3; ++c) {
            if (bytes)
                picture.As<std::uint8_t>()[3 * i + c] = static_cast<std::uint8_t>(rgb[c]);
            else
                picture.As<std::uint16_t>()[3 * i + c] = static_cast<std::uint16_t>(rgb[c] + 32768);
        }
    }
    return picture;
}

void TakeColours(const Image& picture, PixelBuffer& px) {
    for (std::size_t i = 0; i < px.size(); ++i) {
        std::int16_t* rgb[3] = {&px[i].R, &px[i].G, &px[i].B};
        for (std::size_t c = 0; c < 3; ++c)
            *rgb[c] = picture.type == ChannelType::U8
                          ? static_cast<std::int16_t>(picture.As<std::uint8_t>()[3 * i + c])
                          : static_cast<std::int16_t>(picture.As<std::uint16_t>()[3 * i + c] - 32768);
    }
}

// Runs an operation's picture function over the records' colours, as the
// window and the batch tool run it.
RunResult RunOp(const Operation& op, PixelBuffer& px, int width, int height, const Parameters& params,
                RandomSource& random, const CancelFlag* cancel,
                const std::function<void(std::string_view)>& onCaption = {}) {
    RunResult run{false, {}};
    const CaptionFn caption = [&](std::string_view text) {
        run.captions.emplace_back(text);
        if (onCaption) onCaption(text);
    };
    Image picture = PictureOf(px, width, height);
    const ChannelType type = picture.type;
    EXPECT_EQ(op.runPicture(picture, params, SeamDirection::Both, random, caption, cancel), "");
    EXPECT_EQ(picture.type, type);
    TakeColours(picture, px);
    run.finished = !run.captions.empty() && run.captions.back() == "Kelvane";
    return run;
}

const Operation& Named(std::string_view verb) { return *FindOperation(verb); }

struct OpCase {
    std::string name;
    const Operation* op;
    int width, height;
    int lo, hi;  // channel range: beyond 0..255 runs as a 16-bit picture
};

// Every operation of the table, on 8-bit channels and on 16-bit ones.
std::vector<OpCase> EveryOperation() {
    std::vector<OpCase> cases;
    for (const Operation& op : Operations()) {
        std::string name(op.name);
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        cases.push_back({name, &op, 24, 18, 0, 255});
        cases.push_back({name + "WideChannels", &op, 24, 18, -900, 900});
    }
    return cases;
}

class CancelFlagOps : public testing::TestWithParam<OpCase> {
protected:
    static Parameters Params() {
        Parameters p;
        p.Reach = 5;
        p.Flux = 6;
        p.Passes = 3;
        p.MaxOff = 12;
        p.MaxTry = 40;
        return p;
    }
};

TEST_P(CancelFlagOps, AFlagNeverSetGivesThePlainRunBitForBit) {
    const OpCase& c = GetParam();
    const PixelBuffer start = RandomBuffer(c.width, c.height, 7, c.lo, c.hi);
    PixelBuffer plain = start, watched = start;
    SeededRandom plainRandom(99), watchedRandom(99);
    const RunResult a = RunOp(*c.op, plain, c.width, c.height, Params(), plainRandom, nullptr);
    CancelFlag never = false;
    const RunResult b = RunOp(*c.op, watched, c.width, c.height, Params(), watchedRandom, &never);
    EXPECT_TRUE(a.finished);
    EXPECT_TRUE(b.finished);
    EXPECT_TRUE(SameColours(plain, watched));
    EXPECT_FALSE(SameColours(plain, start)) << "the run changed nothing to compare";
    EXPECT_EQ(a.captions, b.captions);
    ASSERT_FALSE(a.captions.empty());
    EXPECT_TRUE(a.captions.front().starts_with(c.op->caption)) << a.captions.front();
    EXPECT_EQ(a.captions.back(), "Kelvane");
}

TEST_P(CancelFlagOps, AFlagSetBeforehandStopsBeforeAnyPixel) {
    const OpCase& c = GetParam();
    const PixelBuffer start = RandomBuffer(c.width, c.height, 7, c.lo, c.hi);
    PixelBuffer px = start;
    SeededRandom random(99);
    CancelFlag set = true;
    const RunResult run = RunOp(*c.op, px, c.width, c.height, Params(), random, &set);
    EXPECT_FALSE(run.finished);
    EXPECT_TRUE(SameColours(px, start));
    for (const std::string& caption : run.captions) EXPECT_NE(caption, "Kelvane") << "a stopped run ends silently";
}

INSTANTIATE_TEST_SUITE_P(
    Ops, CancelFlagOps,
    testing::ValuesIn(EveryOperation()),
    [](const auto& which) { return std::string(which.param.name); });

// The same at every depth, on RGBA pictures: a flag never set changes
// nothing, one set beforehand leaves every sample as it was and no closing
// caption.
struct PictureCase {
    std::string name;
    const Operation* op;
    ChannelType type;
};

std::vector<PictureCase> EveryOperationAtEveryDepth() {
    std::vector<PictureCase> cases;
    for (const Operation& op : Operations())
        for (const auto& [depth, type] : {std::pair{"8", ChannelType::U8}, std::pair{"16", ChannelType::U16},
                                          std::pair{"Half", ChannelType::Half}, std::pair{"Float", ChannelType::F32}}) {
            std::string name(op.name);
            name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
            cases.push_back({name + depth, &op, type});
        }
    return cases;
}

// A 24 x 18 RGBA picture of random samples of `type` (floats in 0..1).
Image RandomPicture(ChannelType type, unsigned seed) {
    Image picture = Image::Make(24, 18, 4, type, true);
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> share(0.0f, 1.0f);
    for (std::size_t i = 0; i < picture.Samples(); ++i) {
        const float v = share(engine);
        switch (type) {
        case ChannelType::U8: picture.As<std::uint8_t>()[i] = To8(v); break;
        case ChannelType::U16: picture.As<std::uint16_t>()[i] = To16(v); break;
        case ChannelType::Half: picture.As<std::uint16_t>()[i] = ToHalf(v); break;
        case ChannelType::F32: picture.As<float>()[i] = v; break;
        }
    }
    return picture;
}

class CancelFlagPictures : public testing::TestWithParam<PictureCase> {};

TEST_P(CancelFlagPictures, NeverSetChangesNothingAndSetBeforehandStopsBeforeAnySample) {
    const PictureCase& c = GetParam();
    Parameters p;
    p.Reach = 5;
    p.Flux = 6;
    const Image start = RandomPicture(c.type, 7);
    Image plain = start, watched = start, stopped = start;
    SeededRandom plainRandom(99), watchedRandom(99), stoppedRandom(99);
    std::vector<std::string> captions;
    const CaptionFn caption = [&](std::string_view text) { captions.emplace_back(text); };
    ASSERT_EQ(c.op->runPicture(plain, p, SeamDirection::Both, plainRandom, {}, nullptr), "");
    CancelFlag never = false, set = true;
    ASSERT_EQ(c.op->runPicture(watched, p, SeamDirection::Both, watchedRandom, {}, &never), "");
    EXPECT_EQ(watched.data, plain.data);
    EXPECT_NE(plain.data, start.data) << "the run changed nothing to compare";
    ASSERT_EQ(c.op->runPicture(stopped, p, SeamDirection::Both, stoppedRandom, caption, &set), "");
    EXPECT_EQ(stopped.type, c.type);
    EXPECT_EQ(stopped.data, start.data);
    for (const std::string& text : captions) EXPECT_NE(text, "Kelvane") << "a stopped run ends silently";
}

INSTANTIATE_TEST_SUITE_P(
    Ops, CancelFlagPictures,
    testing::ValuesIn(EveryOperationAtEveryDepth()),
    [](const auto& which) { return std::string(which.param.name); });

// Passes beyond what a double counter reaches (2^53) or any counter
// (infinity) still stop: at the third pass's caption here.
TEST(CancelWeightSeam, HugePassCountsStopAtTheNextPass) {
    for (const float passes : {1e9f, 1e30f, std::numeric_limits<float>::infinity()}) {
        PixelBuffer px = RandomBuffer(6, 6, 3);
        Parameters p;
        p.Reach = 2;
        p.Passes = passes;
        SeededRandom random(1);
        CancelFlag flag = false;
        const RunResult run = RunOp(Named("weighted"), px, 6, 6, p, random, &flag, [&](std::string_view text) {
            if (text.starts_with("Kelvane - Seeming Pass 3 of")) flag = true;
        });
        EXPECT_FALSE(run.finished) << passes;
        ASSERT_EQ(run.captions.size(), 3u) << passes;
        EXPECT_EQ(run.captions[0], "Kelvane - Seeming Pass 1 of " + NumberToText(passes));
    }
}

// A flag set within a pass stops that pass at its next line; the buffer is
// then part-way, neither the start nor the finished run.
TEST(CancelWeightSeam, StopsWithinAPass) {
    const PixelBuffer start = RandomBuffer(64, 64, 5);
    Parameters p;
    p.Reach = 20;
    p.Flux = 0;
    p.Passes = 1;
    PixelBuffer whole = start;
    SeededRandom r1(4);
    ASSERT_TRUE(RunOp(Named("weighted"), whole, 64, 64, p, r1, nullptr).finished);

    // The 65th draw is the first row's reach of the vertical seam: the
    // horizontal seam has run, the vertical one stops at its first row.
    PixelBuffer px = start;
    CancelFlag flag = false;
    CancellingRandom r2(4, 65, flag);
    const RunResult run = RunOp(Named("weighted"), px, 64, 64, p, r2, &flag);
    EXPECT_FALSE(run.finished);
    EXPECT_EQ(r2.Draws(), 128u) << "the rows' reaches are drawn together";
    EXPECT_FALSE(SameColours(px, start));
    EXPECT_FALSE(SameColours(px, whole));
}

// A thin texture's lines are many and cheap each, but drawing all their
// reaches (a reseed each) is not: the drawing itself stops part-way.
TEST(CancelWeightSeam, ThinTextureStopsWhileDrawingItsLines) {
    for (const bool tall : {false, true}) {
        const int w = tall ? 1 : 20000, h = tall ? 20000 : 1;
        PixelBuffer px = RandomBuffer(w, h, 8);
        Parameters p;
        p.Passes = 1;
        CancelFlag flag = false;
        // Tall: the one column's reach comes first, then the rows'.
        CancellingRandom random(6, tall ? 2 : 1, flag);
        EXPECT_FALSE(RunOp(Named("weighted"), px, w, h, p, random, &flag).finished) << tall;
        EXPECT_LT(random.Draws(), 2000u) << tall << ": drew the reaches of all 20000 lines";
    }
}

// The speckle stops at the next target: a search without a try limit can
// cost a pass over the whole buffer, so no more than the line's own starts
// are drawn after the flag.
TEST(CancelSpeckle, StopsAtTheNextTarget) {
    for (const int hi : {255, 900}) {
        const PixelBuffer start = RandomBuffer(40, 30, 11, 0, hi);
        Parameters p;
        p.Reach = 4;
        p.Flux = 0;
        p.MaxOff = 0.5f;  // rarely accepted: long searches
        p.MaxTry = 0;     // no try limit
        PixelBuffer px = start;
        CancelFlag flag = false;
        // Line 1 draws 1 + 8 numbers; the flag goes up at line 3's first start.
        CancellingRandom random(2, 2 * 9 + 2, flag);
        const RunResult run = RunOp(Named("speckle"), px, 40, 30, p, random, &flag);
        EXPECT_FALSE(run.finished) << hi;
        EXPECT_EQ(random.Draws(), 3u * 9u) << "line 3 draws its starts, then stops";
        EXPECT_EQ(run.captions, std::vector<std::string>{"Kelvane - Speckeling"});
    }
}

// The speckle's index of a large texture takes a good part of a second to
// build (2^24 pixels) and reads the flag meanwhile: a flag already up stops
// the run before its first line, nothing drawn or changed, and leaves the
// index part-built and unusable.
TEST(CancelSpeckle, StopsWhileItBuildsItsIndex) {
    const PixelBuffer start = RandomBuffer(512, 256, 3, 0, 255);
    CancelFlag flag = true;
    const SpeckleIndex index(start.data(), start.size(), &flag);
    EXPECT_FALSE(index.Usable());

    PixelBuffer px = start;
    CancellingRandom random(2, 0, flag);
    const RunResult run = RunOp(Named("speckle"), px, 512, 256, Parameters{}, random, &flag);
    EXPECT_FALSE(run.finished);
    EXPECT_EQ(random.Draws(), 0u) << "no line began";
    EXPECT_TRUE(SameColours(px, start));
}

}  // namespace
}  // namespace kelvane
