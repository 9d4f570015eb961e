#pragma once

// libpng's own writer, into memory: the reference the tests and benchmarks
// measure our PNG files against.

#include <png.h>

#include <cstddef>
#include <vector>

#include "core/Image.h"

namespace kelvane::test {

// A write struct whose bytes are appended to `bytes`; the caller sets the
// header, writes and destroys it.
inline png_structp LibpngWriterInto(std::vector<unsigned char>& bytes) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + n);
        },
        nullptr);
    return png;
}

// The colour type of a picture of 1 to 4 channels (grey, grey + alpha, RGB, RGBA).
inline int LibpngColourType(std::size_t channels) {
    static const int types[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                PNG_COLOR_TYPE_RGBA};
    return types[channels];
}

// An 8- or 16-bit picture as libpng writes it with its defaults (every
// filter, chosen row by row) at zlib level `level`.
inline std::vector<unsigned char> LibpngWrite(const Image& image, int level) {
    std::vector<unsigned char> bytes;
    png_structp png = LibpngWriterInto(bytes);
    png_infop info = png_create_info_struct(png);
    const int depth = image.type == ChannelType::U8 ? 8 : 16;
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), depth,
                 LibpngColourType(image.channels), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
    png_write_info(png, info);
    if (depth == 16) png_set_swap(png);
    const std::size_t rowBytes = image.width * image.channels * BytesPerChannel(image.type);
    for (std::size_t y = 0; y < image.height; ++y)
        png_write_row(png, reinterpret_cast<png_const_bytep>(image.data.data() + y * rowBytes));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

}  // namespace kelvane::test
