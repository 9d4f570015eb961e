// EXR read and written through OpenEXR directly: every layout read here
// gives the picture the picture library gives, sample for sample; every
// other kind is left to the library; what is written has the channels and
// types the library writes and reads back to the library's own samples.
#include <gtest/gtest.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfMultiPartOutputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfOutputPart.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfTiledOutputFile.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "io/Exr.h"
#include "io/OiioCodec.h"

namespace kelvane::io {
namespace {

// A file made in memory.
class Bytes final : public Imf::OStream {
public:
    // OpenEXR uses the name "memory" in the text of its errors; no file of that name is opened.
    Bytes() : Imf::OStream("memory") {}
    void write(const char c[], int n) override {
        // A write lands at at_, which need not be the end, since OpenEXR seeks back to fill in its
        // offset table. The vector grows just when the write passes its end: 8 bytes at 40 in a
        // vector of 100 overwrite in place, while 8 bytes at 96 grow it to 104.
        if (at_ + static_cast<std::size_t>(n) > bytes.size()) bytes.resize(at_ + static_cast<std::size_t>(n));
        std::memcpy(bytes.data() + at_, c, static_cast<std::size_t>(n));
        at_ += static_cast<std::size_t>(n);
    }
    std::uint64_t tellp() override { return at_; }
    // Not checked against the size: after a seek past the end, the next write's resize fills the
    // gap with zeros.
    void seekp(std::uint64_t at) override { at_ = at; }
    std::vector<unsigned char> bytes;

private:
    std::size_t at_ = 0;
};

// Hands a finished file's bytes back to OpenEXR, so that its header can be read without touching
// the disk. It holds a reference, so the vector must outlive it and must not change while it is in
// use.
class Reader final : public Imf::IStream {
public:
    explicit Reader(const std::vector<unsigned char>& bytes) : Imf::IStream("memory"), bytes_(bytes) {}
    bool read(char c[], int n) override {
        // OpenEXR's streams report a short read by throwing. The check comes before the copy, so a
        // failed read leaves the position where it was.
        if (at_ + static_cast<std::size_t>(n) > bytes_.size()) throw std::runtime_error("short");
        std::memcpy(c, bytes_.data() + at_, static_cast<std::size_t>(n));
        at_ += static_cast<std::size_t>(n);
        // False means that this read ended exactly at the last byte, not that it failed: with 10
        // bytes, reading 4 returns true and reading the other 6 returns false.
        return at_ < bytes_.size();
    }
    std::uint64_t tellg() override { return at_; }
    void seekg(std::uint64_t at) override { at_ = at; }

private:
    const std::vector<unsigned char>& bytes_;
    std::size_t at_ = 0;
};

struct Channel {
    const char* name;
    Imf::PixelType type;
};

// Samples that differ in every channel and pixel, each exact in its type.
struct Planes {
    std::vector<std::vector<char>> planes;
};

// Bytes per sample: 2 for HALF, 4 for both FLOAT and UINT.
std::size_t SizeOf(Imf::PixelType type) { return type == Imf::HALF ? 2 : 4; }

// Channel c's sample at pixel p.
void Fill(char* to, Imf::PixelType type, std::size_t c, std::size_t p) {
    // Steps of 1/16 per pixel and 1/4 per channel, starting below zero so that negative samples
    // occur too: pixel 10 of channel 2 gives 0.5 + 0.625 - 1.5 = -0.375.
    const float value = static_cast<float>(static_cast<double>(c) * 0.25 + static_cast<double>(p) * 0.0625 - 1.5);
    if (type == Imf::HALF) {
        const half h(value);
        std::memcpy(to, &h, 2);
    } else if (type == Imf::FLOAT) {
        std::memcpy(to, &value, 4);
    } else {
        // Large, small and in between, so any scaling shows.
        const std::uint32_t u = static_cast<std::uint32_t>(p * 2654435761u + c * 40503u);
        // The cast above keeps the low 32 bits: pixel 2 of channel 0 is 5308871522 - 4294967296 =
        // 1013904226.
        std::memcpy(to, &u, 4);
    }
}

// One test file's description, from which MakeFile builds the bytes. The defaults give an untiled
// file at the origin with its rows from the top.
struct Layout {
    const char* name;
    std::vector<Channel> channels;
    int width, height;
    // The data window's top left corner, which may be negative.
    Imath::V2i origin = {0, 0};
    bool tiled = false;
    Imf::LineOrder order = Imf::INCREASING_Y;
};

// Builds a whole EXR in memory, with each channel in a plane of its own filled by Fill. Pixel p is
// numbered row by row from the window's top left corner, whatever the origin or the line order.
std::vector<unsigned char> MakeFile(const Layout& layout) {
    // Both corners of the box belong to it, hence the - 1: a 5 x 4 picture at (-3, 7) spans (-3,
    // 7) to (1, 10).
    const Imath::Box2i window(layout.origin,
                              {layout.origin.x + layout.width - 1, layout.origin.y + layout.height - 1});
    Imf::Header header(window, window);
    header.lineOrder() = layout.order;
    header.compression() = Imf::ZIP_COMPRESSION;
    // Tiles of 4 x 4 do not divide the pictures evenly: one of 9 x 6 takes 3 x 2 tiles, with those
    // at the right and bottom edges partly filled.
    if (layout.tiled) header.setTileDescription(Imf::TileDescription(4, 4, Imf::ONE_LEVEL));
    const auto pixels = static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.height);
    // The frame buffer keeps bare pointers into these planes, so they must live until the pixels
    // are written. Growing the outer vector moves the inner ones without moving their samples, so
    // pointers taken earlier stay valid.
    std::vector<std::vector<char>> planes;
    Imf::FrameBuffer frame;
    for (std::size_t c = 0; c < layout.channels.size(); ++c) {
        const Channel& channel = layout.channels[c];
        header.channels().insert(channel.name, Imf::Channel(channel.type));
        const std::size_t size = SizeOf(channel.type);
        planes.emplace_back(pixels * size);
        for (std::size_t p = 0; p < pixels; ++p) Fill(planes.back().data() + p * size, channel.type, c, p);
        // Slice::Make takes the address of the window's first pixel and works out the base for (0,
        // 0) itself, which a shifted origin needs. The strides are in bytes: a HALF channel 7
        // pixels wide has 2 between pixels and 14 between rows.
        frame.insert(channel.name, Imf::Slice::Make(channel.type, planes.back().data(), window, size,
                                                    size * static_cast<std::size_t>(layout.width)));
    }
    // Declared outside the blocks below because OpenEXR's writers complete the offset table in
    // their destructors. The bytes are whole once the block has closed.
    Bytes stream;
    if (layout.tiled) {
        Imf::TiledOutputFile file(stream, header);
        file.setFrameBuffer(frame);
        // The tile ranges include their last index.
        file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
    } else {
        Imf::OutputFile file(stream, header);
        file.setFrameBuffer(frame);
        file.writePixels(layout.height);
    }
    return stream.bytes;
}

// The reference reading that the tests compare with. Where the library's codec is not available,
// its error comes back as a failed result, so that ExpectSame shows the reason.
ImageResult LibraryRead(const std::vector<unsigned char>& bytes) {
    const OiioAccess& oiio = Oiio();
    if (!oiio.codec) {
        ImageResult failed;
        failed.error = oiio.error;
        return failed;
    }
    return oiio.codec->readBytes(std::as_bytes(std::span(bytes)), "exr", "t.exr", {}, {});
}

// Compares two readings exactly, without a tolerance. An ASSERT here leaves just this function, so
// a caller's loop goes on to its next case. The reference is checked first, so that its own
// failure is not taken for ours.
void ExpectSame(const ImageResult& ours, const ImageResult& theirs, const std::string& what) {
    ASSERT_TRUE(theirs.ok()) << what << ": " << theirs.error;
    ASSERT_TRUE(ours.ok()) << what << ": " << ours.error;
    EXPECT_EQ(ours.image.width, theirs.image.width) << what;
    EXPECT_EQ(ours.image.height, theirs.image.height) << what;
    EXPECT_EQ(ours.image.channels, theirs.image.channels) << what;
    EXPECT_EQ(ours.image.type, theirs.image.type) << what;
    EXPECT_EQ(ours.image.hasAlpha, theirs.image.hasAlpha) << what;
    EXPECT_TRUE(ours.image.data == theirs.image.data) << what << ": samples differ";
}

TEST(ExrRead, EveryLayoutReadHereIsThePictureTheLibraryGives) {
    using P = Imf::PixelType;
    const P H = Imf::HALF, F = Imf::FLOAT, U = Imf::UINT;
    // Besides the plain channel sets, the table has alpha of another type than the colours, a row
    // longer than 65535 pixels, windows away from the origin, tiles, and rows stored from the
    // bottom up.
    const Layout layouts[] = {
        {"RgbHalf", {{"R", H}, {"G", H}, {"B", H}}, 5, 3},
        {"RgbaHalf", {{"R", H}, {"G", H}, {"B", H}, {"A", H}}, 7, 2},
        {"YHalf", {{"Y", H}}, 3, 4},
        {"YaHalf", {{"Y", H}, {"A", H}}, 4, 3},
        {"RgbFloat", {{"R", F}, {"G", F}, {"B", F}}, 6, 5},
        {"RgbaFloat", {{"R", F}, {"G", F}, {"B", F}, {"A", F}}, 3, 3},
        {"YaFloat", {{"Y", F}, {"A", F}}, 2, 5},
        {"RgbUint", {{"R", U}, {"G", U}, {"B", U}}, 4, 4},
        {"YUint", {{"Y", U}}, 9, 1},
        {"HalfColourFloatAlpha", {{"R", H}, {"G", H}, {"B", H}, {"A", F}}, 5, 2},
        {"HalfGreyUintAlpha", {{"Y", H}, {"A", U}}, 3, 3},
        {"OneLongRow", {{"R", H}, {"G", H}, {"B", H}}, 70000, 1},
        {"OffsetWindow", {{"R", H}, {"G", H}, {"B", H}}, 5, 4, {-3, 7}},
        {"Tiled", {{"R", H}, {"G", H}, {"B", H}, {"A", H}}, 9, 6, {0, 0}, true},
        {"TiledOffsetFloat", {{"Y", F}}, 6, 7, {2, -5}, true},
        {"RowsFromTheBottom", {{"R", F}, {"G", F}, {"B", F}}, 4, 6, {0, 0}, false, Imf::DECREASING_Y},
    };
    for (const Layout& layout : layouts) {
        const std::vector<unsigned char> bytes = MakeFile(layout);
        // DecodeExr has three outcomes: no value where the file is left to the library, a result
        // with an error where it is refused, and a picture. The ASSERT below must come before the
        // dereference.
        const std::optional<ImageResult> ours = DecodeExr(bytes, "t.exr");
        ASSERT_TRUE(ours.has_value()) << layout.name << " was left to the library";
        ExpectSame(*ours, LibraryRead(bytes), layout.name);
    }
}

TEST(ExrRead, OtherKindsAreLeftToTheLibrary) {
    using P = Imf::PixelType;
    const P H = Imf::HALF;
    // In turn: names with a layer prefix, a channel beyond the colours, names in lower case, a
    // missing blue, and colour together with grey. The files are valid, so the answer must be no
    // value rather than an error.
    const Layout layouts[] = {
        {"Layer", {{"diffuse.R", H}, {"diffuse.G", H}, {"diffuse.B", H}}, 3, 2},
        {"Depth", {{"R", H}, {"G", H}, {"B", H}, {"Z", H}}, 3, 2},
        {"LowerCase", {{"r", H}, {"g", H}, {"b", H}}, 3, 2},
        {"TwoColours", {{"R", H}, {"G", H}}, 3, 2},
        {"RgbAndY", {{"R", H}, {"G", H}, {"B", H}, {"Y", H}}, 3, 2},
    };
    for (const Layout& layout : layouts)
        EXPECT_FALSE(DecodeExr(MakeFile(layout), "t.exr").has_value()) << layout.name;

    // Several parts, each a plain RGB picture.
    Imf::Header a(2, 2), b(2, 2);
    for (Imf::Header* h : {&a, &b}) {
        for (const char* name : {"R", "G", "B"}) h->channels().insert(name, Imf::Channel(Imf::HALF));
        // A file of several parts needs a type in each header and a different name for each part;
        // OpenEXR refuses to write it otherwise.
        h->setType(Imf::SCANLINEIMAGE);
    }
    a.setName("one");
    b.setName("two");
    Bytes stream;
    {
        const Imf::Header headers[] = {a, b};
        Imf::MultiPartOutputFile file(stream, headers, 2);
        // 2 x 2 pixels of three interleaved halves: channel c starts c halves in, the next pixel
        // is 6 bytes on and the next row 12. Both parts write the same zeros, as the number of
        // parts is what matters here.
        std::vector<half> zeros(12);
        for (int part = 0; part < 2; ++part) {
            Imf::OutputPart out(file, part);
            Imf::FrameBuffer frame;
            for (int c = 0; c < 3; ++c)
                frame.insert(c == 0 ? "R" : c == 1 ? "G" : "B",
                             Imf::Slice(Imf::HALF, reinterpret_cast<char*>(zeros.data() + c), 6, 12));
            out.setFrameBuffer(frame);
            out.writePixels(2);
        }
    }
    EXPECT_FALSE(DecodeExr(stream.bytes, "t.exr").has_value()) << "several parts";

    // A subsampled channel.
    Imf::Header sub(4, 4);
    sub.channels().insert("Y", Imf::Channel(Imf::HALF));
    // One sample for every 2 x 2 pixels, so the 4 x 4 picture has 4 alpha samples, against 16 for
    // Y.
    sub.channels().insert("A", Imf::Channel(Imf::HALF, 2, 2));
    Bytes subStream;
    {
        std::vector<half> y(16), alpha(4);
        Imf::OutputFile file(subStream, sub);
        Imf::FrameBuffer frame;
        frame.insert("Y", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(y.data()), 2, 8));
        // Rows of two halves make the row stride 4 bytes. The last two arguments repeat the
        // header's subsampling; OpenEXR refuses a frame buffer where they differ.
        frame.insert("A", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(alpha.data()), 2, 4, 2, 2));
        file.setFrameBuffer(frame);
        file.writePixels(4);
    }
    EXPECT_FALSE(DecodeExr(subStream.bytes, "t.exr").has_value()) << "subsampled";
}

TEST(ExrRead, DamagedFilesAreRefusedInOneLineNamingTheFile) {
    const Layout rgb{"Rgb", {{"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF}}, 64, 64};
    const std::vector<unsigned char> whole = MakeFile(rgb);
    struct Cut {
        const char* name;
        // How many leading bytes of the whole file are kept. The header's channel list has its
        // data from byte 28, so 40 cuts inside it.
        std::size_t keep;
    } const cuts[] = {{"SignatureOnly", 4}, {"HalfTheHeader", 40}, {"HalfThePixels", whole.size() / 2},
                      {"AllButOneByte", whole.size() - 1}};
    for (const Cut& cut : cuts) {
        const std::vector<unsigned char> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut.keep));
        // A damaged file must give a value holding an error: no value would mean that it was
        // passed on to the library.
        const std::optional<ImageResult> read = DecodeExr(bytes, "t.exr");
        ASSERT_TRUE(read.has_value()) << cut.name;
        EXPECT_FALSE(read->ok()) << cut.name;
        // With a start position of 0, rfind can match at the front alone, so this tests for a
        // prefix.
        EXPECT_EQ(read->error.rfind("t.exr: ", 0), 0u) << cut.name << ": " << read->error;
        EXPECT_EQ(read->error.find('\n'), std::string::npos) << cut.name << ": " << read->error;
    }

    // An attribute claiming 2 GB in a file of a few hundred bytes is refused
    // before any room is made for it.
    std::vector<unsigned char> claims = whole;
    // Where the first attribute's size field lies: 8 bytes of magic and version, then name and
    // type with their final NULs, which sizeof counts as well: 8 + 9 + 7 = 24.
    const std::size_t size = 8 + sizeof "channels" + sizeof "chlist";
    // The offset holds just if the channel list is the first attribute, so that is checked before
    // the bytes are overwritten.
    ASSERT_EQ(std::memcmp(claims.data() + 8, "channels", 8), 0);
    // The size is little-endian, so FF FF FF 7F reads as 2147483647, the largest positive value of
    // a signed 32-bit number.
    claims[size] = claims[size + 1] = claims[size + 2] = 0xFF;
    claims[size + 3] = 0x7F;
    const std::optional<ImageResult> claimed = DecodeExr(claims, "t.exr");
    ASSERT_TRUE(claimed.has_value());
    EXPECT_EQ(claimed->error, "t.exr: its header is damaged (an attribute runs past the end of the file)");

    // A data window of 2^30 pixels, refused from the header as the library's path refuses it.
    Imf::Header huge(Imath::Box2i({0, 0}, {1, 1}), Imath::Box2i({0, 0}, {32767, 32767}));
    huge.channels().insert("Y", Imf::Channel(Imf::HALF));
    huge.compression() = Imf::NO_COMPRESSION;
    // The writer is made and destroyed without any pixels, so the file stays small: uncompressed
    // rows take one 8-byte offset each, 32768 x 8 = 262144 bytes, besides the header.
    Bytes stream;
    { Imf::OutputFile file(stream, huge); }
    const std::optional<ImageResult> read = DecodeExr(stream.bytes, "t.exr");
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->tooLarge);
    // 32768 x 32768 is 1,073,741,824 pixels, four times the limit.
    EXPECT_EQ(read->error, "t.exr: the texture is 32768 x 32768 pixels; at most 268,435,456 pixels are supported");
}

// The channels and their types as a file's header lists them.
std::vector<std::pair<std::string, Imf::PixelType>> ChannelsOf(const std::vector<unsigned char>& bytes,
                                                              Imf::Compression& compression) {
    Reader stream(bytes);
    // Opening reads the header; no pixels are decoded. The file reads through stream, which must
    // therefore outlive it.
    Imf::InputFile file(stream);
    compression = file.header().compression();
    std::vector<std::pair<std::string, Imf::PixelType>> list;
    // OpenEXR keeps channels sorted by name, so two files' lists compare equal whatever order
    // their writers added them in.
    for (auto c = file.header().channels().begin(); c != file.header().channels().end(); ++c)
        list.emplace_back(c.name(), c.channel().type);
    return list;
}

// Makes the same pseudo-random picture on each call, with alpha where there are 2 or 4 channels.
// Samples are made as floats and then converted, so each type starts from the same values.
Image Texture(std::size_t width, std::size_t height, std::size_t channels, ChannelType type) {
    Image image = Image::Make(width, height, channels, ChannelType::F32, channels == 2 || channels == 4);
    auto samples = image.As<float>();
    std::uint32_t state = 7;
    // The state wraps at 32 bits, and its upper 24 bits, which a float holds exactly, are divided
    // by 2^24 to give a value from 0 up to but not including 1. The first state is 7 * 1664525 +
    // 1013904223 = 1025555898, which gives 4006077 / 16777216, about 0.239.
    for (float& s : samples) s = static_cast<float>((state = state * 1664525u + 1013904223u) >> 8) / 16777216.0f;
    return type == ChannelType::F32 ? image : Converted(image, type);
}

TEST(ExrWrite, FilesHaveTheLibrarysChannelsAndTypesAndReadBackToItsSamples) {
    const OiioAccess& oiio = Oiio();
    ASSERT_NE(oiio.codec, nullptr) << oiio.error;
    const struct {
        std::size_t width, height, channels;
        ChannelType type;
    } cases[] = {{5, 3, 1, ChannelType::U8},   {7, 4, 2, ChannelType::U16}, {33, 17, 3, ChannelType::Half},
                 {16, 9, 4, ChannelType::F32}, {40000, 2, 3, ChannelType::U8}, {3, 300, 4, ChannelType::Half}};
    for (const auto& c : cases) {
        const Image picture = Texture(c.width, c.height, c.channels, c.type);
        for (const char* compression : {"zip", "piz", "dwaa", "none"}) {
            const std::string what = std::to_string(c.width) + " x " + std::to_string(c.height) + " of " +
                                     std::to_string(c.channels) + ", " + compression;
            std::vector<unsigned char> ours, theirs;
            ASSERT_EQ(EncodeExr(picture, compression, ours), "") << what;
            ASSERT_EQ(oiio.codec->write(picture, "exr", compression, theirs, {}), "") << what;
            Imf::Compression ourPacking{}, theirPacking{};
            // These calls also fill in the two compressions, so they must run before the checks on
            // them below.
            EXPECT_EQ(ChannelsOf(ours, ourPacking), ChannelsOf(theirs, theirPacking)) << what;
            // Our file as the library reads it. It is compared with the library's reading of its
            // own file, and then serves as the reference for our reader.
            const ImageResult back = LibraryRead(ours);
            if (std::strcmp(compression, "dwaa") == 0) {
                // The library's writer packs "dwaa" as zip; ours as named, lossy.
                EXPECT_EQ(ourPacking, Imf::DWAA_COMPRESSION) << what;
                // With lossy packing on one side, the samples of the two files need not agree, so
                // here it is enough that the library can read ours.
                ASSERT_TRUE(back.ok()) << what << ": " << back.error;
            } else {
                EXPECT_EQ(ourPacking, theirPacking) << what;
                ExpectSame(back, LibraryRead(theirs), what);
            }
            // And here, as the library reads it.
            const std::optional<ImageResult> here = DecodeExr(ours, "t.exr");
            ASSERT_TRUE(here.has_value()) << what;
            // This holds for "dwaa" too: both readers decode the same bytes, so what the packing
            // lost is lost alike.
            ExpectSame(*here, back, what);
        }
    }
}

}  // namespace
}  // namespace kelvane::io
