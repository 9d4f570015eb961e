#include "core/DisplaySource.h"

#include <cstddef>

namespace kelvane {

namespace {

std::uint32_t Eight(std::uint8_t v) { return v; }
std::uint32_t Eight(std::uint16_t v) { return To8(v); }
std::uint32_t Eight(float v) { return To8(v); }

// Row y of a picture whose samples read as `Sample` (half bits widened by
// `widen`) as 0xAARRGGBB words.
template <class Sample, class Widen>
void WordsOf(const Image& picture, int y, std::span<std::uint32_t> words, Widen widen) {
    const std::size_t channels = picture.channels, width = picture.width;
    const Sample* in = picture.As<Sample>().data() + static_cast<std::size_t>(y) * width * channels;
    const bool grey = picture.ColourChannels() == 1;
    for (std::size_t x = 0; x < width; ++x, in += channels) {
        const std::uint32_t r = Eight(widen(in[0]));
        const std::uint32_t g = grey ? r : Eight(widen(in[1]));
        const std::uint32_t b = grey ? r : Eight(widen(in[2]));
        const std::uint32_t a = picture.hasAlpha ? Eight(widen(in[channels - 1])) : 255u;
        words[x] = a << 24 | r << 16 | g << 8 | b;
    }
}

// 8-bit RGB and RGBA rows, as textures mostly are, word by word in plain
// loops the compiler runs on vectors (built for wider ones too where the
// processor has them): a large texture's display reads every pixel after
// each change.
#if defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void RgbWords(const std::uint8_t* __restrict in, std::size_t width, std::uint32_t* __restrict words) {
    for (std::size_t x = 0; x < width; ++x, in += 3)
        words[x] = 0xFF000000u | std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
}

#if defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void RgbaWords(const std::uint8_t* __restrict in, std::size_t width, std::uint32_t* __restrict words) {
    for (std::size_t x = 0; x < width; ++x, in += 4)
        words[x] = std::uint32_t{in[3]} << 24 | std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
}

}  // namespace

void PictureSource::Row(int y, std::span<std::uint32_t> words) const {
    const auto same = [](auto v) { return v; };
    const Image& picture = *picture_;
    if (picture.type == ChannelType::U8 && picture.channels >= 3) {
        const std::uint8_t* in = picture.As<std::uint8_t>().data() + static_cast<std::size_t>(y) * picture.width * picture.channels;
        if (picture.channels == 3 && !picture.hasAlpha) return RgbWords(in, picture.width, words.data());
        if (picture.channels == 4 && picture.hasAlpha) return RgbaWords(in, picture.width, words.data());
    }
    switch (picture.type) {
        case ChannelType::U8: return WordsOf<std::uint8_t>(picture, y, words, same);
        case ChannelType::U16: return WordsOf<std::uint16_t>(picture, y, words, same);
        case ChannelType::Half: return WordsOf<std::uint16_t>(picture, y, words, [](std::uint16_t h) { return FromHalf(h); });
        case ChannelType::F32: return WordsOf<float>(picture, y, words, same);
    }
}

}  // namespace kelvane
