/*
 * Fits operations with differing signatures to the few function types that a row of Operations()
 * holds, so callers can loop over rows instead of naming operations. A caller finds a row, fills a
 * Parameters through TakeUsedParameters and ReadParameters, asks Refusal about the size, then
 * calls the row's picture or set function. The weighted, offset and speckle picture functions go
 * through OnSamples, which picks the sample layout to work on and falls back to OnOneMap, where
 * the set function runs on a single map. The table is the only state here that outlives a call.
 */
#include "ops/Operation.h"

#include <algorithm>
#include <cmath>

#include "core/Numbers.h"

#include "ops/CompactPixel.h"
#include "ops/Equalize.h"
#include "ops/Heal.h"
#include "ops/MaterialSet.h"
#include "ops/OffsetSeam.h"
#include "ops/Periodize.h"
#include "ops/PictureMap.h"
#include "ops/Speckle.h"
#include "ops/WeightSeam.h"

namespace kelvane::ops {

namespace {

// The braces fill the operation's texts by position, so their order has to follow the target
// struct's members.
void ReadWeighted(const FieldTexts& t, float w, float h, Parameters& params) {
    ReadWeightSeamParams({t.Reach, t.Flux, t.Divisor, t.Passes}, w, h, params);
}

void ReadOffset(const FieldTexts& t, float, float, Parameters& params) {
    // Both members are string views, so swapping them would still compile and exchange the
    // exponent step with the ring's reach. The views point into `t` and are good only while it
    // lives.
    ReadOffsetSeamParams({t.MaxPer, t.DistPer}, params);
}

// No Divisor text is passed on, so the Divisor that Reach depends on must already stand in
// `params`; TakeUsedParameters puts it there when called before ReadParameters.
void ReadSpeckle(const FieldTexts& t, float w, float h, Parameters& params) {
    ReadSpeckleParams({t.Reach, t.Flux, t.MaxOff, t.MaxTry}, w, h, params);
}

// Both sides must be even: 256 x 255 gets the message. The view refers to a constant, so it stays
// valid after the return.
std::string_view RefuseOddSize(float w, float h) { return HasEvenSize(w, h) ? std::string_view() : kOddSizeMessage; }

// Alpha is periodized with the colour.
std::string PeriodizePicture(Image& image, const Parameters&, SeamDirection direction, RandomSource&,
                             const CaptionFn& caption, const CancelFlag* cancel) {
    Periodize(image, direction, 0, caption, cancel);
    return {};
}

std::string WeightedSet(MaterialSet& set, float w, float h, const Parameters& params, SeamDirection direction,
                        RandomSource& random, const CaptionFn& caption, unsigned threads, const CancelFlag* cancel) {
    return MaterialWeightSeam(set, w, h, params, direction, random, caption, threads, cancel);
}

// The direction and the random source go unnamed because the offset shifts both axes at once and
// draws nothing.
std::string OffsetSet(MaterialSet& set, float w, float h, const Parameters& params, SeamDirection, RandomSource&,
                      const CaptionFn& caption, unsigned threads, const CancelFlag* cancel) {
    return MaterialOffsetSeam(set, w, h, params, caption, threads, cancel);
}

std::string SpeckleSet(MaterialSet& set, float w, float h, const Parameters& params, SeamDirection direction,
                       RandomSource& random, const CaptionFn& caption, unsigned threads, const CancelFlag* cancel) {
    return MaterialSpeckle(set, w, h, params, direction, random, caption, threads, cancel);
}

std::string PeriodizeSet(MaterialSet& set, float w, float h, const Parameters&, SeamDirection direction, RandomSource&,
                         const CaptionFn& caption, unsigned threads, const CancelFlag* cancel) {
    return MaterialPeriodize(set, w, h, direction, caption, threads, cancel);
}

// A material form over a picture as a set of one map, at the picture's
// depth: the picture becomes the map's records (or floats), the operation
// runs on them and they become the picture again, with its channels and
// type. The picture's memory goes while the map holds the texture.
template <MaterialFn Set>
std::string OnOneMap(Image& image, const Parameters& params, SeamDirection direction, RandomSource& random,
                     const CaptionFn& caption, const CancelFlag* cancel) {
    // Copied first, because the picture is emptied before these values are needed to rebuild it.
    const std::size_t width = image.width, height = image.height, channels = image.channels;
    const bool alpha = image.hasAlpha;
    const ChannelType type = image.type;
    MaterialSet set;
    set.maps.push_back(MapOfPicture(image, {}, false));
    image = Image();
    // With one map there is nothing to run side by side, hence one thread.
    const std::string refused = Set(set, static_cast<float>(width), static_cast<float>(height), params, direction,
                                    random, caption, 1, cancel);
    // Done even after a refusal: the picture is empty by now, and returning early would lose its
    // content instead of leaving it as it was.
    image = PictureOfMap(set.maps[0], width, height, channels, alpha, type);
    return refused;
}

// An operation over a picture's own samples: those of an 8-bit, 16-bit or
// float RGB or RGBA picture as they lie (work(records, precision),
// ops/CompactPixel.h); a half one widened to float and rounded back (its
// results are halves already); an 8 or 16-bit grey one worked on as RGB,
// whose three channels every operation treats alike, and back as their mean.
// Half and float grey, and pictures with no pixels (refused there), go
// through their map (OnOneMap).
template <MaterialFn Set, class Work>
std::string OnSamples(Image& image, const Parameters& params, SeamDirection direction, RandomSource& random,
                      const CaptionFn& caption, const CancelFlag* cancel, Work&& work) {
    // Generic over the record type, since depth and channel count decide which record OnOwnSamples
    // hands over.
    auto single = [&](auto* records) { work(records, FloatPrecision::Single); };
    // Each branch returns after its own run, so the operation runs once per call and the random
    // source is drawn on by one path only.
    if (!image.Empty() && image.IsInteger() && image.ColourChannels() == 1) {
        Image colour = GreyAsColour(image);
        OnOwnSamples(colour, single);
        // The three channels start equal and are treated alike, so their mean is the value each of
        // them holds.
        image = ColourAsGrey(colour);
        return {};
    }
    // The channel count must be exactly three colours plus an optional alpha; a half picture with
    // five channels, say, skips the widening and goes on to the steps below.
    if (!image.Empty() && image.type == ChannelType::Half && image.ColourChannels() == 3 &&
        image.channels == (image.hasAlpha ? 4u : 3u)) {
        Image wide = HalfAsFloat(image);
        // Half precision makes the operation round what it stores to halves as it goes, so later
        // steps read the same values a half picture would hold.
        OnOwnSamples(wide, [&](auto* records) { work(records, FloatPrecision::Half); });
        image = FloatAsHalf(wide);
        return {};
    }
    // False means no record type fits and `work` has not run, so the picture is still untouched
    // for the map path.
    if (OnOwnSamples(image, single)) return {};
    // The one path here that can return a refusal; the sample paths report nothing.
    return OnOneMap<Set>(image, params, direction, random, caption, cancel);
}

std::string WeightedPicture(Image& image, const Parameters& params, SeamDirection direction, RandomSource& random,
                            const CaptionFn& caption, const CancelFlag* cancel) {
    const auto w = static_cast<float>(image.width), h = static_cast<float>(image.height);
    // The lambda holds references to locals and arguments, which is enough because OnSamples calls
    // it before returning and doesn't keep it.
    return OnSamples<WeightedSet>(image, params, direction, random, caption, cancel,
                                  [&](auto* records, FloatPrecision precision) {
                                      WeightSeam(records, w, h, params, direction, random, caption, cancel, precision);
                                  });
}

std::string OffsetPicture(Image& image, const Parameters& params, SeamDirection direction, RandomSource& random,
                          const CaptionFn& caption, const CancelFlag* cancel) {
    const auto w = static_cast<float>(image.width), h = static_cast<float>(image.height);
    // Checked here because OffsetSeam leaves an odd-sized texture as it is without a message, so a
    // 5 x 4 picture would seem to have succeeded. An empty picture skips the check and gets its
    // refusal from the set form.
    if (!image.Empty() && !HasEvenSize(w, h)) return std::string(kOddSizeMessage);
    return OnSamples<OffsetSet>(image, params, direction, random, caption, cancel,
                                [&](auto* records, FloatPrecision precision) {
                                    // The bool result, false when cancelled, is dropped: a stopped
                                    // picture function returns an empty text, just as a finished
                                    // one does.
                                    OffsetSeam(records, w, h, params, caption, cancel, precision);
                                });
}

std::string SpecklePicture(Image& image, const Parameters& params, SeamDirection direction, RandomSource& random,
                           const CaptionFn& caption, const CancelFlag* cancel) {
    const auto w = static_cast<float>(image.width), h = static_cast<float>(image.height);
    return OnSamples<SpeckleSet>(image, params, direction, random, caption, cancel,
                                 [&](auto* records, FloatPrecision precision) {
                                     Speckle(records, w, h, params, direction, random, caption, cancel, precision);
                                 });
}

void ReadEqualize(const FieldTexts& t, float, float, Parameters& params) {
    // Each text member leads to its row in the parameter table, which names the value to set, its
    // bounds and its default, so another bounded parameter needs only an entry in this list.
    for (std::string FieldTexts::*text : {&FieldTexts::Radius, &FieldTexts::Strength}) {
        const ParameterInfo& info = ParameterOf(text);
        const float value = ValueOfText(info, t.*text);
        // NaN is caught first because clamp compares, and with NaN each comparison is false, so it
        // would pass through. Other values are held to the bounds: with bounds of 0 and 10, a 12
        // would be stored as 10.
        params.*info.value = std::isnan(value) ? ValueOfText(info, info.defaultText)
                                               : StoreSingle(std::clamp<double>(value, info.least, info.most));
    }
}

EqualizeParams EqualizeOf(const Parameters& params) { return {params.Radius, params.Strength}; }

std::string EqualizePicture(Image& image, const Parameters& params, SeamDirection, RandomSource&,
                            const CaptionFn& caption, const CancelFlag* cancel) {
    Equalize(image, EqualizeOf(params), 0, caption, cancel);
    return {};
}

// The band and patch of the heal, whole numbers (the texture's size bounds
// them inside the operation).
void ReadHeal(const FieldTexts& t, float, float, Parameters& params) {
    // Rounds down, so 7.9 gives 7 and -0.5 gives -1. Negative values and NaN are kept here and
    // become 0 in HealParamsOf.
    params.HealBand = StoreSingle(std::floor(TextToNumber(t.HealBand)));
    params.HealPatch = StoreSingle(std::floor(TextToNumber(t.HealPatch)));
}

HealParams HealParamsOf(const Parameters& params) {
    // The limits come before the cast because converting a float outside the range of long long is
    // undefined. Values from 2^40 up, infinity included, become 2^40; zero, negatives and NaN,
    // which fails both comparisons, become 0; 64.0 becomes 64.
    auto whole = [](float v) { return v >= 0x1p40f ? 1LL << 40 : v > 0.0f ? static_cast<long long>(v) : 0LL; };
    return {whole(params.HealBand), whole(params.HealPatch)};
}

std::string HealPicture(Image& image, const Parameters& params, SeamDirection direction, RandomSource& random,
                        const CaptionFn& caption, const CancelFlag* cancel) {
    Heal(image, HealParamsOf(params), direction, random, 0, caption, cancel);
    return {};
}

std::string HealSet(MaterialSet& set, float w, float h, const Parameters& params, SeamDirection direction,
                    RandomSource& random, const CaptionFn& caption, unsigned threads, const CancelFlag* cancel) {
    return MaterialHeal(set, w, h, HealParamsOf(params), direction, random, caption, threads, cancel);
}

}  // namespace

// Built on the first call and kept until the program ends, so references to its rows and pointers
// from FindOperation stay valid.
const std::vector<Operation>& Operations() {
    // Designated initializers must follow the order of Operation's members, and a member left out
    // keeps its default: periodize has no `read` and so takes no parameters, equalize has no
    // `runMaterial` and gives the reason instead. Nothing compares `reads` with what the `read`
    // function handles, so the two must be changed together.
    static const std::vector<Operation> table = {
        {.name = "weighted",
         .help = "blend each pixel near an edge with its mirror pixel across it",
         .reads = {&FieldTexts::Reach, &FieldTexts::Flux, &FieldTexts::Divisor, &FieldTexts::Passes},
         .followsSeams = true,
         .read = ReadWeighted,
         .caption = "Kelvane - Seeming Pass",
         .runPicture = WeightedPicture,
         .runMaterial = WeightedSet,
         .window = {.object = "cmdWeightSeem", .text = "Seam It!", .button = true}},
        {.name = "offset",
         .help = "brighten the outer ring and average the texture with itself "
                 "shifted by half its size; needs even sides",
         .reads = {&FieldTexts::MaxPer, &FieldTexts::DistPer},
         .read = ReadOffset,
         .refuse = RefuseOddSize,
         .caption = "Kelvane - Offset Seeming",
         .runPicture = OffsetPicture,
         .runMaterial = OffsetSet,
         .window = {.object = "cmdOffSeem", .text = "Seam It!", .button = true}},
        // Reach becomes 0.01 when the current Divisor is 0 or below.
        {.name = "speckle",
         .help = "give pixels near the edges the colour of a pixel of similar brightness",
         .reads = {&FieldTexts::Reach, &FieldTexts::Flux, &FieldTexts::MaxOff, &FieldTexts::MaxTry},
         .uses = {&FieldTexts::Divisor},
         .followsSeams = true,
         .read = ReadSpeckle,
         .caption = "Kelvane - Speckeling",
         .runPicture = SpecklePicture,
         .runMaterial = SpeckleSet,
         .window = {.object = "cmdSpeckel", .text = "Speckel!", .button = true}},
        {.name = "periodize",
         .help = "remove the wrap-around jump by subtracting the smoothest picture that "
                 "carries it (periodic plus smooth); keeps every detail and the depth",
         .followsSeams = true,
         .caption = kPeriodizeCaption,
         .runPicture = PeriodizePicture,
         .runMaterial = PeriodizeSet,
         .window = {.object = "cmdPeriodize", .text = "&Periodize", .shortcut = "Ctrl+P"}},
        {.name = "equalize",
         .help = "divide out the large-scale lighting (a low-pass of the luminance), keeping "
                 "the hue, the mean brightness and every detail under the radius; keeps the depth",
         .reads = {&FieldTexts::Radius, &FieldTexts::Strength},
         .read = ReadEqualize,
         .caption = kEqualizeCaption,
         .runPicture = EqualizePicture,
         .noMaterial = "the lighting lives in the colour map; equalize it first, then make the set seamless",
         .window = {.object = "cmdEqualize", .text = "&Equalize Lighting...", .shortcut = "Ctrl+L"}},
        {.name = "heal",
         .help = "replace the band along each seam with patches of the texture's own "
                 "content, joined along the cuts that show least; keeps every detail and the depth",
         .reads = {&FieldTexts::HealBand, &FieldTexts::HealPatch},
         .followsSeams = true,
         .read = ReadHeal,
         .caption = kHealCaption,
         .runPicture = HealPicture,
         .runMaterial = HealSet,
         .window = {.object = "cmdHeal", .text = "&Heal Seams...", .shortcut = "Ctrl+J"}},
    };
    return table;
}

// The match is exact, case included: "offset" is found, while "Offset" and an empty name give
// null.
const Operation* FindOperation(std::string_view name) {
    for (const Operation& operation : Operations())
        if (operation.name == name) return &operation;
    return nullptr;
}

// `params` is taken by value, so the caller's own set stays unchanged and members the operation
// doesn't read come back as they were passed.
Parameters ReadParameters(const Operation& operation, const FieldTexts& texts, float texWidth, float texHeight,
                          Parameters params) {
    if (operation.read) operation.read(texts, texWidth, texHeight, params);
    return params;
}

// Of the rows in the table only speckle lists a used parameter, Divisor; for the others `params`
// comes back unchanged.
Parameters TakeUsedParameters(const Operation& operation, const FieldTexts& texts, Parameters params) {
    for (std::string FieldTexts::*text : operation.uses) {
        const ParameterInfo& info = ParameterOf(text);
        // Stored as the text gives it, without the clamp and the NaN check that ReadEqualize
        // applies.
        params.*info.value = ValueOfText(info, texts.*text);
    }
    return params;
}

// Only looks at the size and needs no picture, so it can be asked before one is loaded. Of the
// rows only offset sets `refuse`: 255 x 256 gets its message, and the same size passes for the
// rest.
std::string_view Refusal(const Operation& operation, float texWidth, float texHeight) {
    return operation.refuse ? operation.refuse(texWidth, texHeight) : std::string_view();
}

}  // namespace kelvane::ops
