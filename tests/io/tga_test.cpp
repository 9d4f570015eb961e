// Targa files read and written without the picture library: what we write
// reads back sample for sample, here and in the picture library; what
// ImageMagick writes reads as the picture library reads it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <span>

#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "io/Image.h"
#include "tests/support/Shell.h"
#include "io/OiioCodec.h"
#include "io/Tga.h"

namespace kelvane::io {
namespace {

// The picture library's own reading of a Targa file.
ImageResult LibraryRead(const OiioAccess& oiio, const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return oiio.codec->readBytes(std::as_bytes(std::span(bytes.data(), bytes.size())), "tga", "t.tga", {}, {});
}

namespace fs = std::filesystem;

using test::HaveTool;
using test::Quoted;
using test::Shell;

Image Texture(std::size_t width, std::size_t height, std::size_t channels) {
    Image image = Image::Make(width, height, channels, ChannelType::U8, channels == 4);
    auto samples = image.As<std::uint8_t>();
    std::uint32_t state = 99;
    for (std::uint8_t& s : samples) s = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
    return image;
}

std::vector<std::uint8_t> SamplesOf(const Image& image) {
    const auto s = image.As<std::uint8_t>();
    return {s.begin(), s.end()};
}

TEST(TgaWrite, EveryKindReadsBackHereAndInThePictureLibrary) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        std::size_t width, height, channels;
        const char* magick;  // what identify says of it
    } cases[] = {{1, 1, 1, "1 1 8 gray"}, {3, 2, 3, "3 2 8 srgb"}, {5, 4, 4, "5 4 8 srgba"}, {4099, 3, 3, "4099 3 8 srgb"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.magick);
        const fs::path path = fs::path(dir.path().toStdString()) / "t.tga";
        const Image image = Texture(c.width, c.height, c.channels);
        ASSERT_EQ(WriteImage(image, path), "");
        EXPECT_EQ(fs::file_size(path), 18 + c.width * c.height * c.channels);
        const ImageResult back = ReadImage(path);
        ASSERT_TRUE(back.ok()) << back.error;
        EXPECT_EQ(back.image.channels, c.channels);
        EXPECT_EQ(back.image.hasAlpha, c.channels == 4);
        EXPECT_EQ(SamplesOf(back.image), SamplesOf(image));
        // The picture library reads the same samples; ImageMagick sees the
        // same kind of picture (its own reader here turns the rows of a
        // file that starts from the bottom upside down, so its samples are
        // not compared).
        if (const OiioAccess& oiio = Oiio(); oiio.codec) {
            const ImageResult theirs = LibraryRead(oiio, path);
            ASSERT_TRUE(theirs.ok()) << theirs.error;
            EXPECT_EQ(SamplesOf(theirs.image), SamplesOf(image));
        }
        if (HaveTool("identify")) {
            EXPECT_EQ(Shell("identify -format '%w %h %z %[channels]' " + Quoted(path)), c.magick);
        }
    }
}

TEST(TgaRead, WhatImageMagickWritesReadsAsThePictureLibraryReadsIt) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed (looked in PATH)";
    const OiioAccess& oiio = Oiio();
    if (!oiio.codec) GTEST_SKIP() << oiio.error;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string source = dir.filePath("in.png").toStdString();
    Shell("convert -size 37x23 -seed 3 plasma:fractal -channel A -fx 'i/w' +channel " + Quoted(source));
    const struct {
        const char* name;
        const char* options;
    } cases[] = {{"RGBA", ""},
                 {"RGBA, run-length", "-compress RLE"},
                 {"RGB", "-alpha off"},
                 {"RGB, run-length", "-alpha off -compress RLE"},
                 {"grey", "-alpha off -colorspace Gray -type Grayscale"},
                 {"grey, run-length", "-alpha off -colorspace Gray -type Grayscale -compress RLE"},
                 {"RGB, rows from the top", "-alpha off -orient TopLeft"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = fs::path(dir.path().toStdString()) / "t.tga";
        Shell("convert " + Quoted(source) + " " + c.options + " " + Quoted(path));
        ASSERT_TRUE(fs::exists(path));
        const ImageResult ours = ReadImage(path);
        const ImageResult theirs = LibraryRead(oiio, path);
        ASSERT_TRUE(ours.ok()) << ours.error;
        ASSERT_TRUE(theirs.ok()) << theirs.error;
        EXPECT_EQ(ours.image.width, 37u);
        EXPECT_EQ(ours.image.channels, theirs.image.channels);
        EXPECT_EQ(ours.image.hasAlpha, theirs.image.hasAlpha);
        EXPECT_EQ(SamplesOf(ours.image), SamplesOf(theirs.image));
        fs::remove(path);
    }
}

TEST(TgaRead, CutShortIsRefusedInOneLine) {
    Image image = Texture(8, 8, 3);
    std::vector<unsigned char> bytes;
    ASSERT_EQ(EncodeTga(image, bytes), "");
    bytes.resize(bytes.size() - 1);
    const std::optional<ImageResult> read = DecodeTga(bytes, "t.tga");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->error, "t.tga: the file is cut short");
    // A run-length file whose last packet is missing.
    const unsigned char rle[] = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0, 0x80, 1, 2, 3};
    const std::optional<ImageResult> cut = DecodeTga(rle, "r.tga");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->error, "r.tga: the file is cut short");
    // A colour-mapped file is the library's to read.
    const unsigned char mapped[] = {0, 1, 1, 0, 0, 1, 0, 24, 0, 0, 0, 0, 1, 0, 1, 0, 8, 0, 1, 2, 3, 0};
    EXPECT_FALSE(DecodeTga(mapped, "m.tga"));
}

}  // namespace
}  // namespace kelvane::io
