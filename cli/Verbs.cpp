#include "cli/Verbs.h"

#include <algorithm>
#include <memory>

#include "cli/Options.h"
#include "core/Numbers.h"
#include "core/Random.h"
#include "io/Image.h"
#include "ops/MaterialSet.h"
#include "ops/OffsetSeam.h"
#include "ops/Periodize.h"
#include "ops/Speckle.h"
#include "ops/WeightSeam.h"

namespace kelvane::cli {

namespace {

const CaptionFn kNoCaption = [](std::string_view) {};

std::unique_ptr<RandomSource> MakeRandom(const Request& r) {
    if (r.seed) return std::make_unique<SeededRandom>(*r.seed);
    return std::make_unique<TimeSeededRandom>();
}

Parameters WeightedParams(const Request& r, float w, float h) {
    const FieldTexts& t = r.texts;
    Parameters params;
    ops::ReadWeightSeamParams({t.Reach, t.Flux, t.Div, t.Passes}, w, h, params);
    return params;
}

Parameters OffsetParams(const Request& r) {
    Parameters params;
    ops::ReadOffsetSeamParams({r.texts.Per, r.texts.MaxDist}, params);
    return params;
}

Parameters SpeckleParams(const Request& r, float w, float h) {
    const FieldTexts& t = r.texts;
    Parameters params;
    // The speckle uses the current Divisor, which the window holds as its
    // field's text / 10; 0 or below makes the band only as deep as the
    // fluctuation.
    params.Divisor = ValueOfText(ParameterOf(&FieldTexts::Div), t.Div);
    ops::ReadSpeckleParams({t.Reach, t.Flux, t.MaxOff, t.MaxTry}, w, h, params);
    return params;
}

std::string RunWeighted(const Request& r, PixelBuffer& pixels, float w, float h) {
    const Parameters params = WeightedParams(r, w, h);
    const auto random = MakeRandom(r);
    ops::WeightSeam(pixels, w, h, params, r.seams, *random, kNoCaption);
    return {};
}

std::string RunOffset(const Request& r, PixelBuffer& pixels, float w, float h) {
    const Parameters params = OffsetParams(r);
    if (!ops::HasEvenSize(w, h)) return std::string(ops::kOddSizeMessage);
    ops::OffsetSeam(pixels, w, h, params, kNoCaption);
    return {};
}

std::string RunSpeckle(const Request& r, PixelBuffer& pixels, float w, float h) {
    const Parameters params = SpeckleParams(r, w, h);
    const auto random = MakeRandom(r);
    ops::Speckle(pixels, w, h, params, r.seams, *random, kNoCaption);
    return {};
}

std::string RunWeightedSet(const Request& r, ops::MaterialSet& set, float w, float h, unsigned threads) {
    const auto random = MakeRandom(r);
    return ops::MaterialWeightSeam(set, w, h, WeightedParams(r, w, h), r.seams, *random, kNoCaption, threads);
}

std::string RunOffsetSet(const Request& r, ops::MaterialSet& set, float w, float h, unsigned threads) {
    return ops::MaterialOffsetSeam(set, w, h, OffsetParams(r), kNoCaption, threads);
}

std::string RunSpeckleSet(const Request& r, ops::MaterialSet& set, float w, float h, unsigned threads) {
    const auto random = MakeRandom(r);
    return ops::MaterialSpeckle(set, w, h, SpeckleParams(r, w, h), r.seams, *random, kNoCaption, threads);
}

std::string RunPeriodizeSet(const Request& r, ops::MaterialSet& set, float w, float h, unsigned threads) {
    return ops::MaterialPeriodize(set, w, h, r.seams, kNoCaption, threads);
}

std::string RunPeriodize(const Request& r, io::Image& picture) {
    SampleType type = SampleType::U8;
    if (picture.type == io::ChannelType::U16) type = SampleType::U16;
    else if (picture.type == io::ChannelType::F32) type = SampleType::F32;
    else if (picture.type != io::ChannelType::U8) return "periodize takes 8 and 16-bit and float channels";
    ops::Periodize(ops::ChannelImage{picture.data.data(), type, picture.width, picture.height, picture.channels, 0},
                   r.seams, 0, kNoCaption);
    return {};
}

}  // namespace

const std::vector<Verb>& Verbs() {
    static const std::vector<Verb> table = {
        {"weighted", VerbKind::Operation, "blend each pixel near an edge with its mirror pixel across it",
         {"reach", "flux", "divisor", "passes", "seams", "with", "normal"}, RunWeighted, nullptr, RunWeightedSet},
        {"offset", VerbKind::Operation,
         "brighten the outer ring and average the texture with itself "
         "shifted by half its size; needs even sides",
         {"max-per", "dist-per", "with", "normal"}, RunOffset, nullptr, RunOffsetSet},
        {"speckle", VerbKind::Operation, "give pixels near the edges the colour of a pixel of similar brightness",
         {"reach", "flux", "max-off", "max-try", "divisor", "seams", "with", "normal"}, RunSpeckle, nullptr, RunSpeckleSet},
        {"periodize", VerbKind::Picture,
         "remove the wrap-around jump by subtracting the smoothest picture that "
         "carries it (periodic plus smooth); keeps every detail and the depth",
         {"seams", "with", "normal"}, nullptr, RunPeriodize, RunPeriodizeSet},
        {"tile", VerbKind::Tile, "write the texture tiled two by two, as the window shows it", {}, nullptr},
        {"score", VerbKind::Score,
         "print how visible the seams are: PATH, vertical=V, horizontal=H; "
         "about 1 or less means no stronger than the texture's own edges; "
         "then light=L, the spread of the large-scale lighting (0: even); "
         "with --against ORIGINAL also clipped=, mean_shift= and detail=",
         {"against", "json", "fail-above", "band"}, nullptr},
    };
    return table;
}

const Verb* FindVerb(std::string_view name) {
    for (const Verb& verb : Verbs())
        if (verb.name == name) return &verb;
    return nullptr;
}

bool TakesOption(const Verb& verb, std::string_view option) {
    return std::find(verb.options.begin(), verb.options.end(), option) != verb.options.end();
}

}  // namespace kelvane::cli
