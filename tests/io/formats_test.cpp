// Reading and writing pictures at their depth, with their channels, in the
// formats of texture pipelines; fixtures are written byte by byte here or made
// by ImageMagick and OpenImageIO's own tool from raw values given here.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/FileSizeLimit.h"

#include "io/Formats.h"
#include "io/Image.h"
#include "io/Picture.h"
#include "tests/io/Fixtures.h"
#include "tests/support/Shell.h"
#include "tests/support/TestSupport.h"

namespace kelvane::io {
namespace {

namespace fs = std::filesystem;

// ---- helpers ----

struct Folder {
    // Declared before path, which is initialised from it; swapping the two would read dir before
    // it is constructed. The folder and its contents are removed when this object goes.
    QTemporaryDir dir;
    fs::path path = fs::path(QFile::encodeName(dir.path()).toStdString());
    fs::path operator/(const std::string& name) const { return path / name; }
};

// Replaces an existing file, so a loop can reuse one name. Writing by size keeps the zero bytes
// that the binary fixtures contain.
void Put(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty string, so the caller's comparison fails instead of
// an exception ending the test.
std::string Get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Directory order is unspecified, hence the sort before a comparison with a literal list. Hidden
// entries are included, so a leftover temporary file shows up.
std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

using test::HaveTool;
using test::Quoted;

// What a command prints on its standard output.
std::string Shell(const std::string& command) { return test::Shell(command, false); }

// What OpenImageIO's own tool reads from a file: its header line ("3 x 2, 4
// channel, uint16 png") and every channel value as it prints it (integers for
// integer files, values for half and float).
struct ToolView {
    std::string header;
    std::vector<double> values;
};

// Splits the tool's dump into a header and numbers. A line such as "Pixel (1, 0): 40 50 60 128
// (0.157 ...)" is cut after "): " and again at the next bracket, leaving 40 50 60 128. The
// configuration option asks for alpha that is not multiplied into the colour, so the numbers can
// be compared with the stored samples.
ToolView ToolRead(const fs::path& path) {
    ToolView view;
    std::istringstream lines(Shell("oiiotool --iconfig oiio:UnassociatedAlpha 1 --dumpdata " + Quoted(path)));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t colon = line.find("): ");
        if (line.find("Pixel (") == std::string::npos || colon == std::string::npos) {
            // Only the first line that is not a pixel is kept; later ones, such as further details
            // of the file, are passed over.
            if (view.header.empty()) view.header = line;
            continue;
        }
        std::string numbers = line.substr(colon + 3);
        // Without a second bracket find gives npos and the whole rest of the line is taken, which
        // suits dumps that print the values once.
        numbers = numbers.substr(0, numbers.find('('));
        std::istringstream in(numbers);
        double v = 0;
        while (in >> v) view.values.push_back(v);
    }
    return view;
}

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave the helper and the test would run on without the tool.
#define NEED_TOOL(tool)                                                               \
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed (looked in PATH)"

// Sample i as stored: integers as they are, half and float as their value.
double Stored(const Image& image, std::size_t i) {
    // Half samples are held as 16-bit patterns, so they are fetched as uint16_t and then decoded.
    // F32 breaks out to the final return, which leaves no path without a value.
    switch (image.type) {
        case ChannelType::U8: return image.As<std::uint8_t>()[i];
        case ChannelType::U16: return image.As<std::uint16_t>()[i];
        case ChannelType::Half: return FromHalf(image.As<std::uint16_t>()[i]);
        case ChannelType::F32: break;
    }
    return image.As<float>()[i];
}

// Red, green, blue and alpha of every pixel on the 8-bit scale, round(v x
// 255) of each value (alpha 255 where there is none, grey in all three).
std::vector<int> Rgba8Of(const Image& image) {
    std::vector<int> out;
    for (std::size_t y = 0; y < image.height; ++y)
        for (std::size_t x = 0; x < image.width; ++x) {
            const std::size_t colours = image.ColourChannels();
            // A picture with fewer than three colours repeats channel 0 for red, green and blue.
            // Alpha follows the colours directly, so its index is the colour count: 1 for grey, 3
            // for RGB.
            for (std::size_t c = 0; c < 3; ++c)
                out.push_back(static_cast<int>(std::lround(image.Value(x, y, colours < 3 ? 0 : c) * 255.0)));
            out.push_back(image.hasAlpha ? static_cast<int>(std::lround(image.Value(x, y, colours) * 255.0)) : 255);
        }
    return out;
}

// Widened to int so that a failed comparison prints numbers and can be made against an int list.
std::vector<int> U8Values(const Image& image) {
    std::vector<int> v;
    for (std::uint8_t x : image.As<std::uint8_t>()) v.push_back(x);
    return v;
}
// Also used on Half pictures, where it gives the raw bit patterns and not the values they encode.
std::vector<int> U16Values(const Image& image) {
    std::vector<int> v;
    for (std::uint16_t x : image.As<std::uint16_t>()) v.push_back(x);
    return v;
}

// Values are interleaved and go left to right from the top row. There must be no more than w x h x
// channels of them, since the loop is bounded by the list and not by the picture.
Image U8Image(std::size_t w, std::size_t h, std::size_t channels, bool alpha, const std::vector<int>& values) {
    Image image = Image::Make(w, h, channels, ChannelType::U8, alpha);
    for (std::size_t i = 0; i < values.size(); ++i) image.As<std::uint8_t>()[i] = static_cast<std::uint8_t>(values[i]);
    return image;
}
Image U16Image(std::size_t w, std::size_t h, std::size_t channels, bool alpha, const std::vector<int>& values) {
    Image image = Image::Make(w, h, channels, ChannelType::U16, alpha);
    for (std::size_t i = 0; i < values.size(); ++i) image.As<std::uint16_t>()[i] = static_cast<std::uint16_t>(values[i]);
    return image;
}

// ---- TGA written byte by byte ----

struct Rgba {
    int r, g, b, a;
};

// 3 x 2, top row first: runs and single pixels for the run-length packets.
const std::vector<std::vector<Rgba>> kTgaRows = {
    {{10, 20, 30, 255}, {10, 20, 30, 255}, {200, 100, 50, 128}},
    {{1, 2, 3, 0}, {250, 251, 252, 64}, {250, 251, 252, 64}},
};

// Builds the same six pixels in any combination of packing, row order, footer and depth, so one
// expected list serves each layout of a given depth. The header is 18 bytes with little-endian
// sizes.
std::string Tga(bool runLengths, bool topDown, bool footer, int bits) {
    std::string b;
    b += '\0';                                     // no identification field
    b += '\0';                                     // no colour map
    b += static_cast<char>(runLengths ? 10 : 2);  // true colour
    b.append(5, '\0');                             // colour map specification
    b += fixtures::Le16(quint16(0)).toStdString();                                    // x origin
    b += fixtures::Le16(quint16(0)).toStdString();                                    // y origin
    b += fixtures::Le16(quint16(3)).toStdString();
    b += fixtures::Le16(quint16(2)).toStdString();
    b += static_cast<char>(bits);
    // The low bits give the number of alpha bits per pixel and 0x20 says that the first stored row
    // is the top one. Both must agree with the pixel bytes and the row order below, or the file
    // describes a different picture.
    b += static_cast<char>((bits == 32 ? 8 : 0) | (topDown ? 0x20 : 0));
    // Targa stores blue first, so the channels go out in reverse of the struct, with alpha last in
    // 32-bit files.
    auto pixel = [&](std::string& to, const Rgba& p) {
        to += static_cast<char>(p.b);
        to += static_cast<char>(p.g);
        to += static_cast<char>(p.r);
        if (bits == 32) to += static_cast<char>(p.a);
    };
    for (std::size_t k = 0; k < kTgaRows.size(); ++k) {
        // A bottom-up file starts with the last row: with two rows, k = 0 takes row 1 and k = 1
        // takes row 0.
        const auto& row = kTgaRows[topDown ? k : kTgaRows.size() - 1 - k];
        if (!runLengths) {
            for (const Rgba& p : row) pixel(b, p);
            continue;
        }
        // Row 0 is a run of two and a single pixel; row 1 a single and a run of two.
        const bool runFirst = row[0].r == row[1].r;
        // A packet's top bit marks a run and the low seven bits hold the count less one. 0x81 is
        // therefore two pixels from one stored value, and a zero byte is one literal pixel. Both
        // rows come to three pixels, so no packet crosses a row end.
        if (runFirst) {
            b += static_cast<char>(0x81);
            pixel(b, row[0]);
            b += '\0';
            pixel(b, row[2]);
        } else {
            b += '\0';
            pixel(b, row[0]);
            b += static_cast<char>(0x81);
            pixel(b, row[1]);
        }
    }
    // The footer is 26 bytes: two 4-byte offsets, the 17 characters of the signature with its full
    // stop, and a closing zero. Readers recognise it by its place at the very end, so nothing may
    // be appended after it.
    if (footer) {
        b += fixtures::Le32(quint32(0)).toStdString();  // no extension area
        b += fixtures::Le32(quint32(0)).toStdString();  // no developer area
        b += "TRUEVISION-XFILE.";
        b += '\0';
    }
    return b;
}

// Sixteen files, two choices in each of four settings, all under one name that is overwritten on
// each pass. SCOPED_TRACE tells which combination failed.
TEST(Targa, EveryLayoutReadsTheValuesWrittenTopRowFirst) {
    Folder dir;
    for (int bits : {24, 32})
        for (bool runLengths : {false, true})
            for (bool topDown : {false, true})
                for (bool footer : {false, true}) {
                    SCOPED_TRACE(testing::Message() << bits << "-bit rle=" << runLengths << " topDown=" << topDown
                                                    << " footer=" << footer);
                    const fs::path path = dir / "t.tga";
                    Put(path, Tga(runLengths, topDown, footer, bits));
                    const ImageResult r = ReadImage(path);
                    ASSERT_TRUE(r.ok()) << r.error;
                    const Image& im = r.image;
                    ASSERT_EQ(im.width, 3u);
                    ASSERT_EQ(im.height, 2u);
                    ASSERT_EQ(im.type, ChannelType::U8);
                    if (bits == 24) {
                        ASSERT_EQ(im.channels, 3u);
                        EXPECT_FALSE(im.hasAlpha);
                        EXPECT_EQ(U8Values(im), (std::vector<int>{10, 20, 30, 10, 20, 30, 200, 100, 50,  //
                                                                  1, 2, 3, 250, 251, 252, 250, 251, 252}));
                    } else {
                        ASSERT_EQ(im.channels, 4u);
                        EXPECT_TRUE(im.hasAlpha);
                        // Alpha as stored: a transparent pixel keeps its colour.
                        EXPECT_EQ(U8Values(im),
                                  (std::vector<int>{10, 20, 30, 255, 10, 20, 30, 255, 200, 100, 50, 128,  //
                                                    1, 2, 3, 0, 250, 251, 252, 64, 250, 251, 252, 64}));
                    }
                }
}

// The tool's dump is compared with literal values before reading back: a channel swap made alike
// by writer and reader would cancel out in the round trip but not here. The first pixel has colour
// under alpha 0, which premultiplying would turn black.
TEST(Targa, WrittenWithAlphaAndReadBackByTheLibrarysTool) {
    NEED_TOOL("oiiotool");
    Folder dir;
    const Image image = U8Image(2, 2, 4, true, {1, 2, 3, 0, 40, 50, 60, 128, 250, 0, 7, 255, 9, 8, 7, 6});
    const fs::path path = dir / "w.tga";
    // WriteImage returns the error text, so an empty string means success and a failure prints its
    // own reason.
    ASSERT_EQ(WriteImage(image, path), "");
    const ToolView view = ToolRead(path);
    EXPECT_NE(view.header.find("4 channel, uint8 targa"), std::string::npos) << view.header;
    EXPECT_EQ(view.values, (std::vector<double>{1, 2, 3, 0, 40, 50, 60, 128, 250, 0, 7, 255, 9, 8, 7, 6}));
    const ImageResult back = ReadImage(path);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(U8Values(back.image), U8Values(image));
}

// ---- 16 bits ----

// Values that do not fit 8 bits: 1, 258, 12345, 32768 are no multiples of 257.
const std::vector<int> k16 = {1, 258, 65535, 12345, 0, 32768, 65534, 257, 40000, 7, 6, 5};

class Deep16 : public testing::TestWithParam<const char*> {};

// A detour through 8 bits would be seen: 258 is 1.004 steps of 257, so it would come back as 257.
// The directory listing at the end shows that writing left just the named file.
TEST_P(Deep16, WrittenAt16BitsAndReadBackBitForBit) {
    NEED_TOOL("oiiotool");
    Folder dir;
    const fs::path path = dir / (std::string("d.") + GetParam());
    const Image image = U16Image(2, 2, 3, false, k16);
    ASSERT_EQ(WriteImage(image, path), "");
    const ToolView view = ToolRead(path);
    EXPECT_NE(view.header.find("3 channel, uint16"), std::string::npos) << view.header;
    EXPECT_EQ(view.values, std::vector<double>(k16.begin(), k16.end()));
    const ImageResult back = ReadImage(path);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(back.image.type, ChannelType::U16);
    EXPECT_EQ(back.image.channels, 3u);
    EXPECT_EQ(U16Values(back.image), k16);
    EXPECT_EQ(Entries(dir.path), std::vector<std::string>{path.filename().string()});
}

INSTANTIATE_TEST_SUITE_P(Formats, Deep16, testing::Values("png", "tif"));

// A plain test that loops over the extensions itself. The suite name is shared with the
// parameterised tests, but those run under the instance prefix "Formats/".
TEST(Deep16, ImageMagicksFilesReadWithEveryValue) {
    NEED_TOOL("convert");
    Folder dir;
    std::string raw;
    // Little-endian to match "-endian LSB" in the command; with the orders crossed, 258 (0x0102)
    // would be read as 513 (0x0201). Twelve samples of two bytes make the 24 bytes of a 2 x 2 RGB
    // picture.
    for (int v : k16) raw += fixtures::Le16(quint16(static_cast<unsigned>(v))).toStdString();
    Put(dir / "raw.bin", raw);
    for (const char* extension : {"png", "tif"}) {
        SCOPED_TRACE(extension);
        const fs::path path = dir / (std::string("im.") + extension);
        Shell("convert -size 2x2 -depth 16 -endian LSB rgb:" + Quoted(dir / "raw.bin") + " " + Quoted(path));
        // The command's result is not looked at, so the existence of its output tells a failed
        // conversion from a failed read.
        ASSERT_TRUE(fs::exists(path));
        const ImageResult r = ReadImage(path);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.image.type, ChannelType::U16);
        EXPECT_EQ(U16Values(r.image), k16);
    }
}

TEST(Png, AlphaIsReadAsStoredNotPremultiplied) {
    NEED_TOOL("convert");
    Folder dir;
    // The length is given because the second pixel's alpha is a zero byte, at which a plain C
    // string would end. Premultiplied, the first pixel's red of 200 under alpha 10 would come out
    // near 8, and the second pixel would be black.
    const std::string raw("\xC8\x64\x32\x0A\x11\x22\x33\x00\xFF\xFE\xFD\x80", 12);
    Put(dir / "raw.bin", raw);
    const fs::path path = dir / "a.png";
    Shell("convert -size 3x1 -depth 8 rgba:" + Quoted(dir / "raw.bin") + " " + Quoted(path));
    const ImageResult r = ReadImage(path);
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_TRUE(r.image.hasAlpha);
    EXPECT_EQ(U8Values(r.image), (std::vector<int>{200, 100, 50, 10, 0x11, 0x22, 0x33, 0, 255, 254, 253, 128}));

    // And written so, checked by the library's tool.
    NEED_TOOL("oiiotool");
    const fs::path out = dir / "b.png";
    ASSERT_EQ(WriteImage(r.image, out), "");
    EXPECT_EQ(ToolRead(out).values, (std::vector<double>{200, 100, 50, 10, 0x11, 0x22, 0x33, 0, 255, 254, 253, 128}));
}

// ---- half and float ----

TEST(Exr, HalfAndFloatReadAndWrittenExactly) {
    NEED_TOOL("oiiotool");
    Folder dir;
    // Made by the library's tool: 0.25, 0.5 and 2.0 are exact in half.
    const fs::path half = dir / "h.exr";
    Shell("oiiotool --pattern constant:color=0.25,0.5,2.0 2x1 3 -d half -o " + Quoted(half));
    const ImageResult h = ReadImage(half);
    ASSERT_TRUE(h.ok()) << h.error;
    ASSERT_EQ(h.image.type, ChannelType::Half);
    // Compared as bit patterns, which leaves no room for rounding. 0x3400 has exponent field 13,
    // and 13 less the bias of 15 gives 2 to the power -2, or 0.25; 0x3800 is 0.5 and 0x4000 is
    // 2.0.
    EXPECT_EQ(U16Values(h.image), (std::vector<int>{0x3400, 0x3800, 0x4000, 0x3400, 0x3800, 0x4000}));

    const fs::path single = dir / "f.exr";
    Shell("oiiotool --pattern constant:color=0.1,0.7,3.5,0.3 1x2 4 -d float -o " + Quoted(single));
    const ImageResult f = ReadImage(single);
    ASSERT_TRUE(f.ok()) << f.error;
    ASSERT_EQ(f.image.type, ChannelType::F32);
    ASSERT_TRUE(f.image.hasAlpha);
    // Exact equality holds although 0.1 has no exact float, because no conversion lies between.
    // The colours must also stay as stored beside alpha 0.3: dividing it out would turn 3.5 into
    // about 11.67.
    const std::vector<float> want = {0.1f, 0.7f, 3.5f, 0.3f, 0.1f, 0.7f, 3.5f, 0.3f};
    EXPECT_EQ(std::vector<float>(f.image.As<float>().begin(), f.image.As<float>().end()), want);

    // Written back at their own types.
    for (const Image* image : {&h.image, &f.image}) {
        const fs::path out = dir / "out.exr";
        ASSERT_EQ(WriteImage(*image, out), "");
        const ToolView view = ToolRead(out);
        EXPECT_NE(view.header.find(image->type == ChannelType::Half ? "half openexr" : "float openexr"),
                  std::string::npos)
            << view.header;
        // Stops here on a wrong count, because the loop below indexes the picture by the tool's
        // values.
        ASSERT_EQ(view.values.size(), image->Samples());
        // EXPECT_FLOAT_EQ allows a few units in the last place, since these values have been
        // through the tool's decimal text.
        for (std::size_t i = 0; i < view.values.size(); ++i)
            EXPECT_FLOAT_EQ(static_cast<float>(view.values[i]), static_cast<float>(Stored(*image, i))) << i;
    }
}

// ---- more formats ----

TEST(Psd, ImageMagicksFileReadsWithItsPixels) {
    // Compared through Rgba8Of, which fills in 255 where there is no alpha, so the expectation
    // holds whether the file is read with an opaque alpha channel or without one. The raw data has
    // zero bytes, hence its explicit length of 18.
    NEED_TOOL("convert");
    Folder dir;
    Put(dir / "raw.bin", std::string("\x01\x02\x03\x10\x20\x30\xFE\xFD\xFC\x80\x81\x82\x00\x00\x00\xFF\xFF\xFF", 18));
    const fs::path path = dir / "p.psd";
    Shell("convert -size 3x2 -depth 8 rgb:" + Quoted(dir / "raw.bin") + " " + Quoted(path));
    ASSERT_TRUE(fs::exists(path));
    const ImageResult r = ReadImage(path);
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.image.width, 3u);
    ASSERT_EQ(r.image.ColourChannels(), 3u);
    EXPECT_EQ(Rgba8Of(r.image), (std::vector<int>{1, 2, 3, 255, 16, 32, 48, 255, 254, 253, 252, 255,  //
                                                128, 129, 130, 255, 0, 0, 0, 255, 255, 255, 255, 255}));
}

// An uncompressed 32-bit DDS: "DDS ", the 124-byte header, BGRA pixels.
std::string Dds() {
    // The 124 bytes count from the size field itself: seven fields (28), eleven reserved words
    // (44), the pixel format (32), the capabilities and four more words (20). A field added or
    // dropped would shift the pixels from offset 128.
    std::string b = "DDS ";
    b += fixtures::Le32(quint32(124)).toStdString();
    b += fixtures::Le32(quint32(0x100F)).toStdString();  // caps, height, width, pitch, pixel format
    b += fixtures::Le32(quint32(1)).toStdString();       // height
    b += fixtures::Le32(quint32(2)).toStdString();       // width
    // Bytes in a row: two pixels of four bytes each. It must change with the width.
    b += fixtures::Le32(quint32(8)).toStdString();       // pitch
    b += fixtures::Le32(quint32(0)).toStdString();       // depth
    b += fixtures::Le32(quint32(0)).toStdString();       // mip maps
    for (int i = 0; i < 11; ++i) b += fixtures::Le32(quint32(0)).toStdString();
    b += fixtures::Le32(quint32(32)).toStdString();    // pixel format size
    b += fixtures::Le32(quint32(0x41)).toStdString();  // RGB with alpha
    b += fixtures::Le32(quint32(0)).toStdString();     // no FourCC
    // Bits per pixel, followed by the masks for red, green, blue and alpha. The masks apply to a
    // little-endian word, so red at 0x00FF0000 is the third byte in the file and the pixel bytes
    // run blue, green, red, alpha.
    b += fixtures::Le32(quint32(32)).toStdString();
    b += fixtures::Le32(quint32(0x00FF0000)).toStdString();
    b += fixtures::Le32(quint32(0x0000FF00)).toStdString();
    b += fixtures::Le32(quint32(0x000000FF)).toStdString();
    b += fixtures::Le32(quint32(0xFF000000)).toStdString();
    b += fixtures::Le32(quint32(0x1000)).toStdString();  // texture
    for (int i = 0; i < 4; ++i) b += fixtures::Le32(quint32(0)).toStdString();
    b += std::string("\x30\x20\x10\x80\x03\x02\x01\xFF", 8);
    return b;
}

// Needs no outside tool. The first pixel is stored as 30 20 10 80 and must come back as 10 20 30
// 80, which shows that the masks were followed and red and blue were exchanged.
TEST(Dds, UncompressedFileReadsWithItsPixels) {
    Folder dir;
    Put(dir / "t.dds", Dds());
    const ImageResult r = ReadImage(dir / "t.dds");
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.image.channels, 4u);
    EXPECT_EQ(U8Values(r.image), (std::vector<int>{0x10, 0x20, 0x30, 0x80, 1, 2, 3, 255}));
}

TEST(Channels, MoreThanFourKeepColourAndTheNamedAlpha) {
    NEED_TOOL("oiiotool");
    Folder dir;
    const fs::path path = dir / "five.exr";
    // The depth channel Z comes first on purpose. Taking the first four channels would give 0.25,
    // 0.5, 0.75, 1.0; choosing by name gives 0.5, 0.75, 1.0 and the alpha of 2.0, which is not
    // clamped to 1.
    Shell("oiiotool --pattern constant:color=0.25,0.5,0.75,1.0,2.0 1x1 5 --chnames Z,R,G,B,A -d float -o " +
        Quoted(path));
    const ImageResult r = ReadImage(path);
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.image.channels, 4u);
    EXPECT_TRUE(r.image.hasAlpha);
    EXPECT_EQ(std::vector<float>(r.image.As<float>().begin(), r.image.As<float>().end()),
              (std::vector<float>{0.5f, 0.75f, 1.0f, 2.0f}));

    // With no channel named as a colour or alpha there is less to go by, so the test fixes just
    // that three colours remain. Which channels they are and whether there is alpha is left open.
    const fs::path unnamed = dir / "five.tif";
    Shell("oiiotool --pattern constant:color=0.1,0.2,0.3,0.4,0.5 1x1 5 --chnames c0,c1,c2,c3,c4 -d uint8 -o " +
        Quoted(unnamed));
    const ImageResult u = ReadImage(unnamed);
    ASSERT_TRUE(u.ok()) << u.error;
    EXPECT_EQ(u.image.ColourChannels(), 3u);
}

// The two pictures differ in both size and shade, so a wrong choice shows twice: the first is 2
// wide with 0.2 x 255 = 51, the second 4 wide with 255.
TEST(Subimages, TheFirstIsRead) {
    NEED_TOOL("oiiotool");
    Folder dir;
    const fs::path path = dir / "two.tif";
    Shell("oiiotool --pattern constant:color=0.2,0.2,0.2 2x2 3 --pattern constant:color=1,1,1 4x4 3 --siappend -d "
        "uint8 -o " + Quoted(path));
    const ImageResult r = ReadImage(path);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.image.width, 2u);
    EXPECT_EQ(U8Values(r.image)[0], 51);
}

// ---- writing ----

struct WriteCase {
    const char* extension;
    ChannelType given;
    ChannelType written;  // as the library's tool reports it
    // A part of the tool's header line, holding type and format name, so a file in the wrong
    // container fails even if its values are right.
    const char* toolType;
};

class Written : public testing::TestWithParam<WriteCase> {};

// The names follow the order of ChannelType's enumerators, which serve as the index; a change to
// that enum must be repeated here. The running index keeps names unique if two rows share an
// extension and a type, as GoogleTest requires.
std::string CaseName(const WriteCase& c, std::size_t index) {
    static const char* const kTypes[] = {"U8", "U16", "Half", "F32"};
    return std::string(c.extension) + "_" + kTypes[static_cast<int>(c.given)] + "_" + std::to_string(index);
}

TEST_P(Written, AtTheDepthTheFormatTakesReadBackExactly) {
    NEED_TOOL("oiiotool");
    const WriteCase& c = GetParam();
    Folder dir;
    const fs::path path = dir / (std::string("w.") + c.extension);
    // The ends of the scale, the middle and small values, so clamping and rounding both have
    // something to act on.
    const Image eight = U8Image(3, 1, 3, false, {0, 128, 255, 1, 2, 3, 77, 88, 99});
    const Image image = Converted(eight, c.given);
    // Checks the rule that picks the depth before the writer is run, so a failure tells the choice
    // of type from the conversion of samples.
    ASSERT_EQ(WrittenType(c.given, c.extension), c.written);
    ASSERT_EQ(WriteImage(image, path), "");
    const ToolView view = ToolRead(path);
    EXPECT_NE(view.header.find(c.toolType), std::string::npos) << view.header;
    // Converted from the picture that was handed over, not from the 8-bit original, since that is
    // what the writer starts from. For a float PNG, 128 becomes 0.50196 and then 32896 in 16 bits.
    const Image expected = Converted(image, c.written);
    ASSERT_EQ(view.values.size(), expected.Samples());
    // The small tolerance covers the decimal text of the tool. The data read back further down is
    // compared without one.
    for (std::size_t i = 0; i < expected.Samples(); ++i) EXPECT_NEAR(view.values[i], Stored(expected, i), 1e-6) << i;
    const ImageResult back = ReadImage(path);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(back.image.type, c.written);
    EXPECT_EQ(back.image.data, expected.data);
}

// The rows cover a type kept, widened and narrowed. EXR takes U8 as half but U16 as float, because
// a half's 11 significant bits can tell 256 levels apart but not 65536. PNG has no float samples,
// so F32 goes to 16 bits there. The upper-case "TGA" checks that case does not matter.
INSTANTIATE_TEST_SUITE_P(
    Formats, Written,
    testing::Values(WriteCase{"png", ChannelType::U8, ChannelType::U8, "uint8 png"},
                    WriteCase{"png", ChannelType::U16, ChannelType::U16, "uint16 png"},
                    WriteCase{"png", ChannelType::F32, ChannelType::U16, "uint16 png"},
                    WriteCase{"tif", ChannelType::U16, ChannelType::U16, "uint16 tiff"},
                    WriteCase{"tiff", ChannelType::F32, ChannelType::F32, "float tiff"},
                    WriteCase{"tif", ChannelType::Half, ChannelType::F32, "float tiff"},
                    WriteCase{"exr", ChannelType::U8, ChannelType::Half, "half openexr"},
                    WriteCase{"exr", ChannelType::U16, ChannelType::F32, "float openexr"},
                    WriteCase{"tga", ChannelType::U16, ChannelType::U8, "uint8 targa"},
                    WriteCase{"TGA", ChannelType::U8, ChannelType::U8, "uint8 targa"},
                    WriteCase{"bmp", ChannelType::U16, ChannelType::U8, "uint8 bmp"},
                    WriteCase{"tif", ChannelType::U8, ChannelType::U8, "uint8 tiff"}),
    [](const testing::TestParamInfo<WriteCase>& testCase) { return CaseName(testCase.param, testCase.index); });

// A half picture written as float TIFF is converted a strip of rows at a
// time: one of 1500 x 1100 RGB (about 19.8 MB of float samples) spans two
// strips, the second a part one, and reads back sample for sample.
TEST(Written, HalfWrittenAsFloatInStripsReadsBackWhole) {
    Folder dir;
    const std::size_t width = 1500, height = 1100;
    Image image = Image::Make(width, height, 3, ChannelType::Half, false);
    const std::span<std::uint16_t> bits = image.As<std::uint16_t>();
    // The pattern repeats every 4093 samples while a row has 4500, so each row starts 407 further
    // into it. Rows written twice, skipped or put in the wrong strip would therefore not match.
    for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = ToHalf(static_cast<float>(i % 4093) / 4092.0f);
    const fs::path path = dir / "strips.tif";
    ASSERT_EQ(WriteImage(image, path), "");
    const ImageResult back = ReadImage(path);
    ASSERT_TRUE(back.ok()) << back.error;
    ASSERT_EQ(back.image.type, ChannelType::F32);
    ASSERT_EQ(back.image.Samples(), image.Samples());
    const std::span<const float> values = back.image.As<float>();
    // Mismatches are counted and checked once; an expectation for each of the 4,950,000 samples
    // could bury the log. Equality is exact because a float can hold any half value.
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < values.size(); ++i) wrong += values[i] != FromHalf(bits[i]);
    EXPECT_EQ(wrong, 0u);
    // Names the last sample separately, as it lies at the end of the part strip.
    EXPECT_EQ(values.back(), FromHalf(bits.back()));
}

// The check is on the wording that quotes the extension with its dot, as in ".ppm", so a refusal
// for some other reason does not pass.
TEST(Written, FormatsThatAreNotReadAreNotWrittenEither) {
    Folder dir;
    for (const char* extension : {"ppm", "sgi", "ico", "fits", "iff"}) {
        const std::string error = WriteImage(U8Image(1, 1, 3, false, {1, 2, 3}), dir / (std::string("n.") + extension));
        EXPECT_NE(error.find(std::string("\".") + extension + "\" is not a format that can be written"), std::string::npos)
            << error;
    }
}

TEST(Written, EveryWritableExtensionTakesEveryChannelLayoutAndType) {
    Folder dir;
    // Takes the list from the library, so a newly writable extension is tested without a change
    // here.
    for (const QString& extension : WritableExtensions())
        for (std::size_t channels = 1; channels <= 4; ++channels)
            for (ChannelType type : {ChannelType::U8, ChannelType::U16, ChannelType::Half, ChannelType::F32}) {
                SCOPED_TRACE(extension.toStdString() + " with " + std::to_string(channels) + " channels of " +
                             ChannelTypeName(type));
                // Even channel counts have alpha: 2 is grey with alpha and 4 is RGB with alpha.
                // The 4 x 2 picture needs 8 values a channel, and one flat shade lets lossy
                // formats come close to it.
                const Image image =
                    Converted(U8Image(4, 2, channels, channels % 2 == 0, std::vector<int>(8 * channels, 200)), type);
                const fs::path path = dir / ("e." + extension.toStdString());
                ASSERT_EQ(WriteImage(image, path), "");
                const ImageResult back = ReadImage(path);
                ASSERT_TRUE(back.ok()) << back.error;
                EXPECT_EQ(back.image.width, 4u);
                EXPECT_EQ(back.image.height, 2u);
                // WebP's writer here divides out alpha in its own gamma space, so
                // the colour under partial alpha changes; its size is still kept.
                if (extension != "webp" || !image.hasAlpha) {
                    // Looks at the red of the first pixel, which for grey layouts is their one
                    // colour. The margin of 2 levels is for lossy compression.
                    EXPECT_NEAR(Rgba8Of(back.image)[0], 200, 2);
                }
            }
}

// The library's DPX and RLA code stops the program with an assertion on
// damaged files (and its DPX writer on grey and alpha), so neither is read
// nor written: each is refused with a reason, as an unknown format is.
TEST(Formats, DpxAndRlaAreRefusedNotReachedInTheLibrary) {
    Folder dir;
    // Begins with the DPX signature so that recognition by content would also lead to the DPX
    // reader. The same bytes go under both names.
    const std::string forged = "SDPX" + std::string(2000, '\x7f');
    for (const char* name : {"forged.dpx", "forged.rla"}) {
        SCOPED_TRACE(name);
        Put(dir / name, forged);
        const ImageResult r = ReadImage(dir / name);
        // "forged" has six letters, so position 7 starts the bare extension and position 6, used
        // below, keeps the dot.
        EXPECT_EQ(r.error, (dir / name).string() + ": " + std::string(name).substr(7) + " files are not read");
        const std::string extension = std::string(name).substr(6);
        EXPECT_NE(WriteImage(U8Image(2, 2, 3, false, std::vector<int>(12, 9)), dir / ("out" + extension))
                      .find("is not a format that can be written"),
                  std::string::npos);
        // The list must leave them out as well, or names that ReadImage refuses would be offered
        // as readable.
        const std::vector<std::string>& readable = ReadableExtensionList();
        EXPECT_EQ(std::find(readable.begin(), readable.end(), extension.substr(1)), readable.end());
    }
}

// The first pixel has alpha 0 and must keep 9, 8, 7: alpha is dropped and not blended into the
// colour.
TEST(Written, BitmapStays24BitWithoutAlpha) {
    Folder dir;
    const fs::path path = dir / "a.bmp";
    ASSERT_EQ(WriteImage(U8Image(2, 1, 4, true, {9, 8, 7, 0, 1, 2, 3, 128}), path), "");
    const std::string file = Get(path);
    // The file header of 14 bytes and the information header of 40. The check must come before the
    // byte at offset 28, the low byte of the bits per pixel, is read.
    ASSERT_GE(file.size(), 54u);
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(file[28], 24);
    const ImageResult back = ReadImage(path);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_FALSE(back.image.hasAlpha);
    EXPECT_EQ(U8Values(back.image), (std::vector<int>{9, 8, 7, 1, 2, 3}));
}

TEST(Written, JpegAndWebpAreWrittenInTheirFormat) {
    Folder dir;
    // Has partial alpha although JPEG cannot store any, so the case also shows that alpha does not
    // make the writer refuse.
    const Image image = U8Image(8, 8, 4, true, std::vector<int>(256, 100));
    for (const char* name : {"a.jpg", "a.JPEG", "a.webp", "a.gif"}) {
        SCOPED_TRACE(name);
        const fs::path path = dir / name;
        ASSERT_EQ(WriteImage(image, path), "");
        const std::string file = Get(path);
        // The third character of the name, the first of its extension, selects the signature: j or
        // J for JPEG, w for the RIFF container of WebP, otherwise GIF. Pixel values are not
        // compared, since these formats may change them.
        const std::string want = name[2] == 'j' || name[2] == 'J' ? std::string("\xFF\xD8", 2)
                                 : name[2] == 'w'                ? std::string("RIFF")
                                                                 : std::string("GIF8");
        EXPECT_EQ(file.substr(0, want.size()), want);
        const ImageResult back = ReadImage(path);
        ASSERT_TRUE(back.ok()) << back.error;
        EXPECT_EQ(back.image.width, 8u);
    }
}

TEST(Written, UnknownExtensionNamesTheWritableOnesAndWritesNothing) {
    Folder dir;
    // One unknown extension, none at all, and one that can be read but not written.
    for (const char* name : {"a.xyz", "noextension", "a.psd"}) {
        const std::string error = WriteImage(U8Image(1, 1, 3, false, {1, 2, 3}), dir / name);
        // rfind with position 0 can match only at the start, so this asks whether the message
        // begins with the text.
        EXPECT_EQ(error.rfind("cannot write " + (dir / name).string() + ": ", 0), 0u) << error;
        EXPECT_NE(error.find("the extensions that can be written are "), std::string::npos) << error;
        // No comma is asked for before .bmp, while the other two are looked for with one on both
        // sides, as entries further along the list.
        EXPECT_NE(error.find(".bmp, "), std::string::npos) << error;
        EXPECT_NE(error.find(", .png, "), std::string::npos) << error;
        EXPECT_NE(error.find(", .tga, "), std::string::npos) << error;
    }
    EXPECT_TRUE(Entries(dir.path).empty());
}

TEST(Written, AFullDiskLeavesTheOldFileAndNoTemporary) {
    Folder dir;
    const fs::path path = dir / "big.png";
    Put(path, "the old picture");
    // Noise hardly compresses, so the PNG stays well above the limit of 4096 bytes. A flat picture
    // would fit and the write would succeed.
    std::vector<int> noise(64 * 64 * 3);
    std::uint32_t state = 12345;
    // A linear congruential generator with a fixed start, so each run has the same bytes. The
    // shift by 24 keeps the top eight bits, giving 0 to 255.
    for (int& v : noise) v = static_cast<int>((state = state * 1664525u + 1013904223u) >> 24);
    std::string error;
    {
        // The inner braces end the limit right after the write, before the checks read the folder.
        const test::FileSizeLimit limit(4096);
        error = WriteImage(U8Image(64, 64, 3, false, noise), path);  // 12 KB of noise
    }
    // The text after the path must start with "only ", which sets a write that was cut short apart
    // from one that could not start.
    EXPECT_EQ(error.rfind("cannot write " + path.string() + ": only ", 0), 0u) << error;
    EXPECT_EQ(Get(path), "the old picture");
    EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"big.png"});
}

TEST(Written, MissingFolderNamesTheFile) {
    Folder dir;
    const fs::path path = dir / "missing" / "a.png";
    const std::string error = WriteImage(U8Image(1, 1, 3, false, {1, 2, 3}), path);
    EXPECT_EQ(error.rfind("cannot write " + path.string() + ": ", 0), 0u) << error;
}

// ---- names as bytes ----

TEST(Names, NotUtf8IsReadAndWrittenUnderExactlyThatName) {
    Folder dir;
    // Single bytes such as E9 or FF are not valid UTF-8 here, so a name passed through a Unicode
    // string would come back changed. Each hex escape is followed by a character that is no hex
    // digit, or the escape would take it in.
    for (const char* leaf : {"lat\xE9.png", "o\xFF.bmp", "n\xE9w.tga"}) {
        SCOPED_TRACE(leaf);
        const fs::path path = dir / leaf;
        const Image image = U8Image(2, 1, 3, false, {1, 2, 3, 4, 5, 6});
        ASSERT_EQ(WriteImage(image, path), "");
        // Asks the folder itself, because a name altered in the same way by writing and reading
        // would survive the round trip.
        EXPECT_EQ(Entries(dir.path), std::vector<std::string>{leaf});
        const ImageResult back = ReadImage(path);
        ASSERT_TRUE(back.ok()) << back.error;
        EXPECT_EQ(U8Values(back.image), U8Values(image));
        // Clears the folder so that the listing in the next pass holds one name again.
        fs::remove(path);
    }
    // The message too must carry the name byte for byte.
    const ImageResult missing = ReadImage(dir / "lat\xE9-missing.png");
    EXPECT_EQ(missing.error, (dir / "lat\xE9-missing.png").string() + ": there is no such file");
}

// ---- sizes from the header ----

std::string HugeTiff() {
    // A little-endian TIFF with its directory at offset 8. It claims 100000 x 100000 samples in
    // 256 bytes, so only a check of the header can refuse it before memory is asked for.
    std::string b = "II*";
    b += '\0';
    b += fixtures::Le32(quint32(8)).toStdString();
    // Tag and value, in ascending order of tag as TIFF requires: width, height, bits, no
    // compression, grey, strip offset, samples per pixel, rows per strip and strip length.
    const std::vector<std::pair<unsigned, std::uint32_t>> tags = {
        {256, 100000}, {257, 100000}, {258, 8}, {259, 1}, {262, 1}, {273, 200}, {277, 1}, {278, 100000}, {279, 100000}};
    b += fixtures::Le16(quint16(static_cast<unsigned>(tags.size()))).toStdString();
    for (const auto& [tag, value] : tags) {
        b += fixtures::Le16(quint16(tag)).toStdString();
        b += fixtures::Le16(quint16(4)).toStdString();  // LONG
        b += fixtures::Le32(quint32(1)).toStdString();
        b += fixtures::Le32(quint32(value)).toStdString();
    }
    b += fixtures::Le32(quint32(0)).toStdString();
    // The directory ends at byte 122 (8 + 2 + 9 x 12 + 4), and the padding takes the file past the
    // strip offset of 200.
    b.resize(256, '\0');
    return b;
}

// 65535 is the most that the 16-bit size fields can hold. Three bytes and nine zeros place the
// width at offset 12, as the format needs.
std::string HugeTga() {
    std::string b(2, '\0');
    b += static_cast<char>(2);
    b.append(9, '\0');
    b += fixtures::Le16(quint16(65535)).toStdString();
    b += fixtures::Le16(quint16(65535)).toStdString();
    b += static_cast<char>(24);
    b += '\0';
    b.append(30, '\0');
    return b;
}

// A small EXR of the library's own whose data and display windows are made to
// claim 100000 x 100000.
std::string HugeExr() {
    Folder dir;
    const fs::path path = dir / "s.exr";
    // An empty string stands for failure here and below, since a helper that returns a value
    // cannot use ASSERT; the test checks for it before using the bytes.
    if (!WriteImage(Converted(U8Image(1, 1, 3, false, {1, 2, 3}), ChannelType::Half), path).empty()) return {};
    std::string b = Get(path);
    for (const char* name : {"dataWindow", "displayWindow"}) {
        // An attribute is stored as its name, a zero, its type, a zero, a 4-byte length and the
        // value. Searching with both zeros avoids a match on part of another name.
        const std::size_t at = b.find(std::string(name) + '\0' + "box2i" + '\0');
        if (at == std::string::npos) return {};
        const std::size_t box = at + std::strlen(name) + 1 + 6 + 4;  // past the name, type and size
        std::string tail;
        tail += fixtures::Le32(quint32(99999)).toStdString();
        tail += fixtures::Le32(quint32(99999)).toStdString();
        // A box holds the minimum x and y, then the maximum, so the first 8 bytes are stepped
        // over. The maximum is inclusive: 0 to 99999 is 100000 pixels. Eight bytes replace eight,
        // so nothing after them moves.
        b.replace(box + 8, 8, tail);
    }
    b.append(100000 * 8, '\0');  // room for the claimed table of line offsets
    return b;
}

// 16384 x 16385 is 268,451,840, a single row above the bound of 268,435,456, and the others are
// far beyond it. The flag, the exact message and the empty data are checked together, so a refusal
// for another reason does not pass.
TEST(Sizes, HeadersClaiming100000SquaredAreRefusedNamingTheSize) {
    const struct {
        const char* name;
        std::string bytes;
        const char* size;
    } cases[] = {
        {"huge.png", fixtures::PngHeader(100000, 100000).toStdString(), "100000 x 100000"},
        {"one-row-past.png", fixtures::PngHeader(16384, 16385).toStdString(), "16384 x 16385"},
        {"huge.tif", HugeTiff(), "100000 x 100000"},
        {"huge.tga", HugeTga(), "65535 x 65535"},
        {"huge.exr", HugeExr(), "100000 x 100000"},
    };
    Folder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        Put(dir / c.name, c.bytes);
        const ImageResult r = ReadImage(dir / c.name);
        EXPECT_TRUE(r.tooLarge) << r.error;
        EXPECT_EQ(r.error, (dir / c.name).string() + ": the texture is " + c.size +
                               " pixels; at most 268,435,456 pixels are supported");
        EXPECT_TRUE(r.image.data.empty());
        // The same bytes without a file must meet the same bound.
        const ImageResult m = ReadImageFromMemory(std::as_bytes(std::span(c.bytes.data(), c.bytes.size())), "pasted");
        if (std::string(c.name) != "huge.tga") {  // a TGA has no signature to be found by
            EXPECT_TRUE(m.tooLarge) << m.error;
        }
    }
}

// ---- no chatter ----

// 16384 x 16384 and as many pixels in a row are within the bound: the
// header-only files are refused for their missing pixels, not their size.
TEST(Sizes, HeadersOfTheLargestSizesPassTheSizeCheck) {
    Folder dir;
    // All three products are exactly 268,435,456. The long thin ones show that the bound is on the
    // number of pixels and not on either side.
    for (const auto& [w, h] : {std::pair{16384u, 16384u}, std::pair{268435456u, 1u}, std::pair{1u, 268435456u}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        Put(dir / "largest.png", fixtures::PngHeader(w, h).toStdString());
        const ImageResult r = ReadImage(dir / "largest.png");
        EXPECT_FALSE(r.ok());
        EXPECT_FALSE(r.tooLarge) << r.error;
    }
}

TEST(Messages, BrokenFilesSayWhyInTheirMessageAndNothingOnStderr) {
    Folder dir;
    std::string png = fixtures::PngHeader(0, 5).toStdString();  // libpng: invalid IHDR data
    std::string cutPng;
    {
        Image image = U16Image(16, 16, 3, false, std::vector<int>(16 * 16 * 3, 4321));
        // Fills the picture with steps of 97 that wrap at 65536, so that neighbouring samples
        // differ.
        for (std::size_t i = 0; i < image.Samples(); ++i) image.As<std::uint16_t>()[i] = static_cast<std::uint16_t>(i * 97);
        ASSERT_EQ(WriteImage(image, dir / "whole.png"), "");
        cutPng = Get(dir / "whole.png");
        // Half of the file keeps the header whole and loses pixel data, so the failure comes while
        // decoding and not at opening.
        cutPng.resize(cutPng.size() / 2);
    }
    std::string tiff = HugeTiff();  // strips past the end, at an ordinary size
    {
        std::string small;
        // Needs 64 x 64 = 4096 bytes from offset 200, but the file is ended at 300, so the strip
        // runs out after 100 bytes.
        const std::vector<std::pair<unsigned, std::uint32_t>> tags = {{256, 64}, {257, 64},  {258, 8},
                                                                       {259, 1},  {262, 1},   {273, 200},
                                                                       {277, 1},  {278, 64},  {279, 4096}};
        small = "II*";
        small += '\0';
        small += fixtures::Le32(quint32(8)).toStdString();
        small += fixtures::Le16(quint16(static_cast<unsigned>(tags.size()))).toStdString();
        for (const auto& [tag, value] : tags) {
            small += fixtures::Le16(quint16(tag)).toStdString();
            small += fixtures::Le16(quint16(4)).toStdString();
            small += fixtures::Le32(quint32(1)).toStdString();
            small += fixtures::Le32(quint32(value)).toStdString();
        }
        small += fixtures::Le32(quint32(0)).toStdString();
        small.resize(300, '\x55');
        tiff = small;
    }
    // A JPEG and a GIF cut short: their readers fill the rest and only warn.
    std::string cutJpeg, cutGif;
    {
        std::vector<int> values(64 * 64 * 3);
        // Squares modulo 256 vary enough to make files of some length, so the cut at six tenths
        // falls in the picture data.
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int>((i * i) % 256);
        const Image image = U8Image(64, 64, 3, false, values);
        ASSERT_EQ(WriteImage(image, dir / "whole.jpg"), "");
        ASSERT_EQ(WriteImage(image, dir / "whole.gif"), "");
        cutJpeg = Get(dir / "whole.jpg");
        cutJpeg.resize(cutJpeg.size() * 6 / 10);
        cutGif = Get(dir / "whole.gif");
        cutGif.resize(cutGif.size() * 6 / 10);
    }
    // The four-byte JPEG is a start marker and the beginning of a segment with nothing behind it.
    // Its length is given because these are bytes, not text.
    const std::pair<const char*, std::string> files[] = {
        {"ihdr.png", png},     {"cut.png", cutPng}, {"strip.tif", tiff}, {"head.jpg", std::string("\xFF\xD8\xFF\xE0", 4)},
        {"cut.jpg", cutJpeg}, {"cut.gif", cutGif}};
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        Put(dir / name, bytes);
        // Capturing works on the stream's descriptor, so printing from C libraries is caught too.
        // No ASSERT may stand between here and the matching Get call, as leaving early would keep
        // the capture open for later tests.
        testing::internal::CaptureStderr();
        const ImageResult r = ReadImage(dir / name);
        const PictureResult p = PictureFromData(QByteArray::fromStdString(bytes), "the clipboard picture");
        // The decoded picture is not looked at; the call is here for what it might print while
        // capture is on.
        const QImage qt = QImage::fromData(QByteArray::fromStdString(bytes));  // Qt's own readers too
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, "");
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.error.rfind((dir / name).string() + ": ", 0), 0u) << r.error;
        // Something must follow the path, the colon and the space, so an empty reason fails.
        EXPECT_GT(r.error.size(), (dir / name).string().size() + 2);
        // The reason has to fit on one line, even where it comes from a library.
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
        EXPECT_TRUE(p.error.startsWith("the clipboard picture: ")) << p.error.toStdString();
    }
}

// ---- conversions ----

TEST(Rounding, SixteenAndFloatTo8Bits) {
    // The result is v / 257 to the nearest whole number: 128 gives 0.498 and so 0, 129 gives 0.502
    // and so 1. As 257 is odd there are no ties. Dropping the low byte would give 1 for 386 where
    // 2 is wanted.
    const std::pair<int, int> sixteen[] = {{0, 0},     {128, 0},     {129, 1},     {257, 1},    {385, 1},
                                           {386, 2},   {32896, 128}, {32767, 127}, {32768, 128}, {65406, 254},
                                           {65407, 255}, {65535, 255}};
    for (const auto& [in, out] : sixteen) EXPECT_EQ(To8(static_cast<std::uint16_t>(in)), out) << in;
    // Values outside 0 to 1 are clamped and NaN becomes 0. On the upper side 0.998 x 255 is 254.49
    // and gives 254, while 0.999 x 255 is 254.75 and gives 255.
    const std::pair<float, int> floats[] = {{0.0f, 0},    {-0.1f, 0},        {1.0f, 255},
                                            {1.5f, 255},  {0.5f, 128},       // 127.5: halves to even
                                            {NAN, 0},     {1.0f / 255, 1},   {0.998f, 254},
                                            {0.999f, 255}, {INFINITY, 255}};
    for (const auto& [in, out] : floats) EXPECT_EQ(To8(in), out) << in;
    EXPECT_EQ(To16(0.5f), 32768);  // 32767.5: halves to even
    EXPECT_EQ(To16(2.0f), 65535);
    EXPECT_EQ(ToHalf(0.25f), 0x3400);
    EXPECT_EQ(FromHalf(0x3C00), 1.0f);
}

// ---- the window's side ----

TEST(Lists, ExtensionsAreLowerCaseSortedAndHoldTheTextureFormats) {
    const QStringList readable = ReadableExtensions();
    // Sorting a copy and comparing keeps the order itself under test.
    QStringList sorted = readable;
    sorted.sort();
    EXPECT_EQ(readable, sorted);
    for (const char* e : {"bmp", "png", "tga", "tif", "tiff", "exr", "psd", "dds", "jpg", "webp", "hdr", "gif"})
        EXPECT_TRUE(readable.contains(e)) << e;
    for (const QString& e : readable) EXPECT_EQ(e, e.toLower());
    EXPECT_FALSE(readable.contains("mp4"));
    const QStringList writable = WritableExtensions();
    for (const char* e : {"bmp", "png", "tga", "tif", "exr", "jpg", "webp"}) EXPECT_TRUE(writable.contains(e)) << e;
    // Readable and writable differ: psd and dds are in the first list above but must not be in the
    // second.
    for (const char* e : {"psd", "dds", "pgm", "pbm"}) EXPECT_FALSE(writable.contains(e)) << e;

    EXPECT_TRUE(IsReadableName("WALL.TGA"));
    EXPECT_TRUE(IsReadableName("/x/wall.Exr"));
    EXPECT_TRUE(IsReadableName("wall.bmp"));
    EXPECT_FALSE(IsReadableName("wall.txt"));
    // A name that is just the extension's letters has no extension, and in the next line the dot
    // belongs to a folder.
    EXPECT_FALSE(IsReadableName("tga"));
    EXPECT_FALSE(IsReadableName("wall.png/x"));
}

TEST(SaveTile, EachExtensionItsFormatAndNothingForAnUnknownOne) {
    Folder dir;
    // Two opposite corners are set. The expected values below take the four pixels left alone as
    // black.
    Surface tile(3, 2);
    tile.SetPixelV(0, 0, 0x030201);  // COLORREF: red 1, green 2, blue 3
    tile.SetPixelV(2, 1, 0xFFFEFD);
    const QString base = dir.dir.path() + "/";
    EXPECT_EQ(SaveTile(tile, base + "t.bmp"), QString());
    // Offset 28 holds the bits per pixel; the PNG check below skips the first signature byte,
    // which is not text.
    EXPECT_EQ(Get(dir / "t.bmp")[28], 24);
    EXPECT_EQ(SaveTile(tile, base + "t.png"), QString());
    EXPECT_EQ(Get(dir / "t.png").substr(1, 3), "PNG");
    EXPECT_EQ(SaveTile(tile, base + "t.TGA"), QString());
    // All three formats are lossless, so one list serves them. The last pixel, 0xFFFEFD, has red
    // in its low byte and so reads FD, FE, FF.
    for (const char* name : {"t.bmp", "t.png", "t.TGA"}) {
        const ImageResult r = ReadImage(dir / name);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(U8Values(r.image), (std::vector<int>{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFD, 0xFE, 0xFF}))
            << name;
    }
    const QString refused = SaveTile(tile, base + "t");
    EXPECT_TRUE(refused.startsWith("cannot write " + base + "t: ")) << refused.toStdString();
    EXPECT_TRUE(refused.contains("bmp, ")) << refused.toStdString();
    // The refusal must come before a file is created.
    EXPECT_FALSE(fs::exists(dir / "t"));
}

TEST(Window, PictureDecodingGoesThroughTheNewReaderAndDropsAlpha) {
    Folder dir;
    // Run lengths, bottom row first, with footer and alpha: the layout furthest from plain rows of
    // pixels.
    Put(dir / "a.tga", Tga(true, false, true, 32));
    const PictureResult r = ReadPicture(QString::fromStdString((dir / "a.tga").string()));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.image.format(), QImage::Format_RGB32);
    // RGB32 gives FF in the top byte. The colour 200, 100, 50 has alpha 128 in the file and must
    // appear undimmed, and the next pixel keeps 1, 2, 3 although its alpha is 0.
    EXPECT_EQ(r.image.pixel(2, 0), 0xFFC86432u);
    EXPECT_EQ(r.image.pixel(0, 1), 0xFF010203u);

    // Deeper channels reach the display converted by the same rounding.
    Image deep = U16Image(1, 1, 3, false, {65535, 385, 0});
    ASSERT_EQ(WriteImage(deep, dir / "d.png"), "");
    const PictureResult d = ReadPicture(QString::fromStdString((dir / "d.png").string()));
    ASSERT_TRUE(d.ok()) << d.error.toStdString();
    // 65535 becomes FF, and 385 / 257 = 1.498 becomes 1, as in the table for To8.
    EXPECT_EQ(d.image.pixel(0, 0), 0xFFFF0100u);
}

}  // namespace
}  // namespace kelvane::io
