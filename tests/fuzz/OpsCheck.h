#pragma once

// Every operation of the table (ops/Operation.h) on small textures with
// parameter texts of any kind, as the fields or the settings file may hold
// them. Each runs over the texture's records as the batch tool runs a
// material set (here of one map, its channels beyond 0..255 too); equalize,
// which takes no set, over the texture as an 8-bit RGB picture. Whatever the
// texts, an operation stays inside the buffer, leaves X and Y alone and
// gives the same result for the same draws, and on channels of 0..255 its
// picture function (as the window and the batch tool run a texture) gives
// the same channels on the texture as an 8-bit RGB picture; periodize keeps
// channels that were within 0..255 within it (a channel beyond it, as a
// negative Divisor leaves them, without a jump to remove comes out as it
// went in). Where the weighted seam's and the speckle's
// results are fully specified (no line reaching past the texture; for the
// seam a positive Divisor), they must equal the plain reference versions the
// unit tests use too (tests/ops/OpsReference.h), and the seam's blends stay
// within the range blended; the offset seam must equal its plain reference
// version always, on channels beyond 0..255 too.
// Returns "" or a description of the first broken invariant.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/EditorState.h"
#include "core/Image.h"
#include "core/Numbers.h"
#include "core/Random.h"
#include "ops/MaterialSet.h"
#include "ops/Operation.h"
#include "tests/ops/OpsReference.h"

namespace kelvane::fuzz {

using namespace kelvane::ops;

namespace detail {

inline std::string SameCoordinates(const PixelBuffer& px, int width) {
    const auto w = static_cast<std::size_t>(width);
    for (std::size_t i = 0; i < px.size(); ++i)
        if (px[i].X != static_cast<float>(i % w) || px[i].Y != static_cast<float>(i / w))
            return "record " + std::to_string(i + 1) + " has a changed X or Y";
    return "";
}

inline std::string Channels(const PixelRec& p) {
    return std::to_string(p.R) + "," + std::to_string(p.G) + "," + std::to_string(p.B);
}

}  // namespace detail

// Bytes: operation (its place in the table), seam direction, width - 1,
// height - 1, a seed byte (its top bit asks for channels beyond 0..255, as a
// run with a negative Divisor leaves them), then up to five parameter texts
// each ended by a line feed, for the parameters the operation reads and then
// those it uses, in its descriptor's order, then the pixels' channel values
// (cycled; two bytes each when wide).
inline std::string CheckOperationBytes(std::string_view bytes) {
    if (bytes.size() < 5) return "";
    const Operation& op = Operations()[static_cast<unsigned char>(bytes[0]) % Operations().size()];
    const SeamDirection direction = static_cast<SeamDirection>(static_cast<unsigned char>(bytes[1]) % 3);
    const int width = static_cast<unsigned char>(bytes[2]) % 16 + 1;
    const int height = static_cast<unsigned char>(bytes[3]) % 16 + 1;
    const std::uint64_t seed = static_cast<unsigned char>(bytes[4]) & 0x7f;
    const bool wide = (static_cast<unsigned char>(bytes[4]) & 0x80) != 0;
    std::string_view rest = bytes.substr(5);
    std::string texts[5] = {"32", "8", "4", "8", "4"};
    for (std::string& text : texts) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) break;
        text = std::string(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }

    const float w = static_cast<float>(width), h = static_cast<float>(height);
    PixelBuffer input(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const auto across = static_cast<std::size_t>(width);
    for (std::size_t i = 0; i < input.size(); ++i) {
        auto byte = [&](std::size_t at) { return static_cast<unsigned char>(rest[at % rest.size()]); };
        auto channel = [&](std::size_t j) -> std::int16_t {
            if (rest.empty()) return 0;
            if (!wide) return byte(3 * i + j);
            return static_cast<std::int16_t>(byte(6 * i + 2 * j) | byte(6 * i + 2 * j + 1) << 8);
        };
        input[i] = {channel(0), channel(1), channel(2), 0, static_cast<float>(i % across), static_cast<float>(i / across)};
    }

    FieldTexts typed;
    std::size_t next = 0;
    for (const auto& parameters : {op.reads, op.uses})
        for (std::string FieldTexts::*text : parameters)
            if (next < std::size(texts)) typed.*text = texts[next++];
    const Parameters params = ReadParameters(op, typed, w, h, TakeUsedParameters(op, typed, Parameters()));
    if (!Refusal(op, w, h).empty()) return "";  // the window shows its message instead
    // The picture function over the records' colours as an 8-bit RGB picture.
    auto runPicture = [&](const PixelBuffer& px) {
        Image picture = Image::Make(across, px.size() / across, 3, ChannelType::U8, false);
        std::uint8_t* samples = picture.As<std::uint8_t>().data();
        for (const PixelRec& p : px)
            for (std::int16_t c : {p.R, p.G, p.B}) *samples++ = static_cast<std::uint8_t>(c);
        SeededRandom random(seed);
        std::string refused = op.runPicture(picture, params, direction, random, {}, nullptr);
        return std::pair{std::move(picture), std::move(refused)};
    };
    auto run = [&](PixelBuffer& px) -> std::string {
        if (!op.runMaterial) {
            auto [picture, refused] = runPicture(px);
            const std::uint8_t* samples = picture.As<std::uint8_t>().data();
            for (PixelRec& p : px)
                for (std::int16_t* c : {&p.R, &p.G, &p.B}) *c = *samples++;
            return refused;
        }
        MaterialSet set;
        set.maps.push_back(MaterialMap{"texture", MapKind::Colour, kEncoding8, false, std::move(px)});
        SeededRandom random(seed);
        std::string refused = op.runMaterial(set, w, h, params, direction, random, {}, 1, nullptr);
        px = std::move(set.maps[0].pixels);
        return refused;
    };
    const float all[] = {params.Reach, params.Flux, params.Divisor, params.Passes,
                         params.MaxPer, params.DistPer, params.MaxOff, params.MaxTry};
    for (float v : all)
        if (!std::isfinite(v)) return "a parameter read from the texts is not finite";
    // Only the cost of a run is limited here, not what it may meet.
    if (op.name == "weighted" && params.Passes > 16) return "";

    if (wide && !op.runMaterial) return "";  // a picture holds 0..255 only
    PixelBuffer first = input, second = input;
    if (std::string refused = run(first); !refused.empty()) return "a set of one map was refused: " + refused;
    run(second);
    if (first.size() != input.size()) return "the buffer changed its size";
    if (std::string broken = detail::SameCoordinates(first, width); !broken.empty()) return broken;
    if (!test::SameColours(first, second)) return "two runs with the same draws differ";
    if (!wide && op.runMaterial) {
        // The run on the same texture as an 8-bit RGB picture gives the
        // set's channels, held to 0..255 as it writes them.
        const auto [picture, refused] = runPicture(input);
        if (!refused.empty()) return "the picture function refused what the set ran: " + refused;
        const std::uint8_t* samples = picture.As<std::uint8_t>().data();
        auto held = [](std::int16_t c) { return std::clamp<int>(c, 0, 255); };
        for (std::size_t i = 0; i < first.size(); ++i, samples += 3)
            if (samples[0] != held(first[i].R) || samples[1] != held(first[i].G) || samples[2] != held(first[i].B))
                return "the picture function and the set's run differ first at record " + std::to_string(i + 1) +
                       ": " + std::to_string(samples[0]) + "," + std::to_string(samples[1]) + "," +
                       std::to_string(samples[2]) + " instead of " + detail::Channels(first[i]);
    }
    if (op.name == "periodize") {
        if (wide) return "";
        for (std::size_t i = 0; i < first.size(); ++i)
            if (std::min({first[i].R, first[i].G, first[i].B}) < 0 || std::max({first[i].R, first[i].G, first[i].B}) > 255)
                return "periodize left record " + std::to_string(i + 1) + " outside 0..255: " + detail::Channels(first[i]);
        return "";
    }
    if (op.name == "offset") {
        PixelBuffer plain = input;
        test::ReferenceOffsetSeam(plain, w, h, params);
        for (std::size_t i = 0; i < plain.size(); ++i)
            if (first[i].R != plain[i].R || first[i].G != plain[i].G || first[i].B != plain[i].B)
                return "the offset seam differs from the plain power and average first at record " +
                       std::to_string(i + 1) + ": " + detail::Channels(first[i]) + " instead of " +
                       detail::Channels(plain[i]);
        return "";
    }

    // Lines reaching past the texture are the implementer's choice; short
    // of that both operations are fully defined by their steps and draws.
    const bool withinTexture =
        params.Reach + std::max(0.0, std::ceil(static_cast<double>(params.Flux))) <= std::min(width, height);
    if (op.name == "speckle") {
        if (!withinTexture) return "";
        PixelBuffer plain = input;
        SeededRandom random(seed);
        test::ReferenceSpeckle(plain, w, h, params, direction, random);
        for (std::size_t i = 0; i < plain.size(); ++i)
            if (first[i].R != plain[i].R || first[i].G != plain[i].G || first[i].B != plain[i].B)
                return "the speckle differs from the candidate-by-candidate search first at record " +
                       std::to_string(i + 1) + ": " + detail::Channels(first[i]) + " instead of " +
                       detail::Channels(plain[i]);
        return "";
    }
    if (op.name != "weighted") return "";  // only the invariants above are defined for it
    if (!(params.Divisor > 0)) return "";

    std::int16_t least = 32767, most = -32768;
    for (const PixelRec& p : input) {
        least = std::min({least, p.R, p.G, p.B});
        most = std::max({most, p.R, p.G, p.B});
    }
    for (const PixelRec& p : first)
        if (std::min({p.R, p.G, p.B}) < least || std::max({p.R, p.G, p.B}) > most)
            return "a blended channel left the range of the channels blended";

    if (!withinTexture) return "";
    PixelBuffer plain = input;
    SeededRandom random(seed);
    test::ReferenceWeightSeam(plain, w, h, params, direction, random);
    if (!test::SameColours(first, plain)) {
        for (std::size_t i = 0; i < plain.size(); ++i)
            if (first[i].R != plain[i].R || first[i].G != plain[i].G || first[i].B != plain[i].B)
                return "the weighted seam differs from the plain reference blend first at record " + std::to_string(i + 1) +
                       ": " + detail::Channels(first[i]) + " instead of " + detail::Channels(plain[i]);
    }
    return "";
}

}  // namespace kelvane::fuzz
