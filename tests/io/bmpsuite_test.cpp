#include <gtest/gtest.h>

#include <QDir>
#include <QImageReader>

#include <cstdlib>
#include <iostream>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "io/Picture.h"
#include "tests/support/TestSupport.h"

// The public BMP corpus: g/ holds valid files of every common kind, q/ odd
// ones, b/ broken ones. Most show the same 127 x 64 picture as g/rgb24.bmp.

namespace kelvane::io {
namespace {

const testing::Environment* const kCorpus =
    testing::AddGlobalTestEnvironment(new test::TestDataEnvironment(QStringLiteral("bmpsuite")));

QString Corpus(const QString& relative) { return test::TestDataPath("bmpsuite/" + relative); }

QStringList Files(const QString& folder) {
    return QDir(Corpus(folder)).entryList({"*.bmp"}, QDir::Files, QDir::Name);
}

// Qt's own decode with the alpha channel set opaque: what "the colours as
// decoded" means for a texture.
QImage DecodedOpaque(const QString& path) {
    QImage image = QImageReader(path).read().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) row[x] |= 0xFF000000u;
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

int MaxChannelDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

struct GoodFile {
    const char* name;
    int width;
    int height;
    // The file this one shows exactly the same pixels as ("" for none).
    const char* sameAs;
    // How far from g/rgb24.bmp it may be per channel (-1: a different picture).
    int fromRgb24;
};

// One step of a 5-bit channel is 255 / 31 = 8.2; the 8-bit palette pictures use
// six levels a channel, a step of 51.
constexpr int kFiveBit = 9, kSixLevels = 51;

const GoodFile kGood[] = {
    {"pal1.bmp", 127, 64, "", -1},
    {"pal1bg.bmp", 127, 64, "", -1},
    {"pal1wb.bmp", 127, 64, "pal1.bmp", -1},
    {"pal4.bmp", 127, 64, "", -1},
    {"pal4gs.bmp", 127, 64, "", -1},
    {"pal4rle.bmp", 127, 64, "pal4.bmp", -1},
    {"pal8-0.bmp", 127, 64, "pal8.bmp", kSixLevels},
    {"pal8.bmp", 127, 64, "", kSixLevels},
    {"pal8gs.bmp", 127, 64, "", -1},
    {"pal8nonsquare.bmp", 127, 32, "", -1},
    {"pal8os2.bmp", 127, 64, "pal8.bmp", kSixLevels},
    {"pal8rle.bmp", 127, 64, "pal8.bmp", kSixLevels},
    {"pal8topdown.bmp", 127, 64, "pal8.bmp", kSixLevels},
    {"pal8v4.bmp", 127, 64, "pal8.bmp", kSixLevels},
    {"pal8v5.bmp", 127, 64, "pal8.bmp", kSixLevels},
    {"pal8w124.bmp", 124, 61, "", -1},
    {"pal8w125.bmp", 125, 62, "", -1},
    {"pal8w126.bmp", 126, 63, "", -1},
    {"rgb16-565.bmp", 127, 64, "", kFiveBit},
    {"rgb16-565pal.bmp", 127, 64, "rgb16-565.bmp", kFiveBit},
    {"rgb16.bmp", 127, 64, "", kFiveBit},
    {"rgb16bfdef.bmp", 127, 64, "rgb16.bmp", kFiveBit},
    {"rgb24.bmp", 127, 64, "", 0},
    {"rgb24pal.bmp", 127, 64, "rgb24.bmp", 0},
    {"rgb32.bmp", 127, 64, "rgb24.bmp", 0},
    {"rgb32bf.bmp", 127, 64, "rgb24.bmp", 0},
    {"rgb32bfdef.bmp", 127, 64, "rgb24.bmp", 0},
};

void PrintTo(const GoodFile& f, std::ostream* os) { *os << "g/" << f.name; }

class GoodBitmaps : public testing::TestWithParam<GoodFile> {};

TEST_P(GoodBitmaps, LoadWithTheirExactColours) {
    const GoodFile& f = GetParam();
    const QString path = Corpus(QString("g/") + f.name);
    const PictureResult r = ReadPicture(path);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_FALSE(r.tooLarge);
    ASSERT_EQ(r.image.format(), QImage::Format_RGB32);
    ASSERT_EQ(r.image.size(), QSize(f.width, f.height));
    EXPECT_EQ(r.image, DecodedOpaque(path));

    if (*f.sameAs) {
        const PictureResult same = ReadPicture(Corpus(QString("g/") + f.sameAs));
        ASSERT_TRUE(same.ok());
        EXPECT_EQ(r.image, same.image) << "differs from " << f.sameAs;
    }
    if (f.fromRgb24 >= 0) {
        const PictureResult reference = ReadPicture(Corpus("g/rgb24.bmp"));
        ASSERT_TRUE(reference.ok());
        ASSERT_EQ(reference.image.size(), r.image.size());
        EXPECT_LE(MaxChannelDifference(r.image, reference.image), f.fromRgb24);
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, GoodBitmaps, testing::ValuesIn(kGood),
                         [](const testing::TestParamInfo<GoodFile>& testCase) {
                             std::string name = testCase.param.name;
                             name = name.substr(0, name.size() - 4);
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

TEST(GoodBitmaps, TheTableCoversTheFolder) {
    QStringList listed;
    for (const GoodFile& f : kGood) listed << f.name;
    EXPECT_EQ(Files("g"), listed);
}

// Loads a folder; every file either loads as an opaque picture of its own size
// or is refused with a reason naming it. Returns how many loaded.
int LoadAll(const QString& folder, QStringList& loaded, QStringList& refused) {
    for (const QString& name : Files(folder)) {
        const QString path = Corpus(folder + "/" + name);
        const PictureResult r = ReadPicture(path);
        if (r.ok()) {
            loaded << name;
            EXPECT_EQ(r.image.format(), QImage::Format_RGB32) << name.toStdString();
            EXPECT_FALSE(r.image.isNull()) << name.toStdString();
            EXPECT_LE(double(r.image.width()) * r.image.height(), kMaxTexturePixels);
        } else {
            refused << name;
            EXPECT_TRUE(r.image.isNull()) << name.toStdString();
            EXPECT_TRUE(r.error.startsWith(QDir::toNativeSeparators(path) + ": ")) << r.error.toStdString();
        }
    }
    std::cout << folder.toStdString() << "/: " << loaded.size() << " loaded, " << refused.size() << " refused\n"
              << "  loaded:  " << loaded.join(' ').toStdString() << "\n"
              << "  refused: " << refused.join(' ').toStdString() << "\n";
    return int(loaded.size());
}

TEST(Corpus, QuestionableFilesLoadOrAreRefused) {
    QStringList loaded, refused;
    LoadAll("q", loaded, refused);
    EXPECT_EQ(loaded.size() + refused.size(), 43);
    // Run lengths that end early with their end mark are whole files.
    for (const char* early : {"pal4rlecut.bmp", "pal8rlecut.bmp"}) EXPECT_TRUE(loaded.contains(early)) << early;
    // Different headers around the same pixels must agree.
    const PictureResult rgb24 = ReadPicture(Corpus("g/rgb24.bmp"));
    for (const char* same : {"rgb24largepal.bmp", "rgb24lprof.bmp", "rgb24prof.bmp", "rgb32-xbgr.bmp",
                             "rgb32fakealpha.bmp"}) {
        const PictureResult r = ReadPicture(Corpus(QString("q/") + same));
        if (r.ok()) {
            EXPECT_EQ(r.image, rgb24.image) << same;
        }
    }
}

TEST(Corpus, BadFilesAreRefusedUnlessOnlyTheirHeaderIsWrong) {
    QStringList loaded, refused;
    LoadAll("b", loaded, refused);
    EXPECT_EQ(refused.size(), 16);
    // A wrong file size, pixel data size or density in the header plays no part
    // in the pixels: these show g/pal1.bmp's picture exactly and are taken.
    const QStringList headerOnly = {"badbitssize.bmp", "baddens1.bmp", "baddens2.bmp", "badfilesize.bmp"};
    EXPECT_EQ(loaded, headerOnly);
    const PictureResult pal1 = ReadPicture(Corpus("g/pal1.bmp"));
    ASSERT_TRUE(pal1.ok());
    for (const QString& name : headerOnly) {
        const PictureResult r = ReadPicture(Corpus("b/" + name));
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_EQ(r.image, pal1.image) << name.toStdString();
    }
    // The decoder takes these too, but fills what it cannot read with black
    // or trusts fields the file contradicts: the pixels would be wrong.
    const std::pair<const char*, const char*> damaged[] = {
        {"pal8badindex.bmp", "a pixel names a colour past the end of the palette"},
        {"rgb16-880.bmp", "the colour masks are not three separate runs of bits"},
        {"rletopdown.bmp", "run-length bitmaps cannot be stored top-down"},
        {"shortfile.bmp", "the file is cut short"},
        {"badrle.bmp", "the run lengths reach outside the picture"},
        {"badrlebis.bmp", "the run lengths reach outside the picture"},
        {"badrleter.bmp", "the run lengths reach outside the picture"},
        {"badrle4.bmp", "the run lengths reach outside the picture"},
        {"badrle4bis.bmp", "the run lengths reach outside the picture"},
        {"badrle4ter.bmp", "the run lengths reach outside the picture"},
    };
    for (const auto& [name, reason] : damaged) {
        const QString path = Corpus(QString("b/") + name);
        EXPECT_EQ(ReadPicture(path).error, QDir::toNativeSeparators(path) + ": " + reason);
    }
}

TEST(Corpus, ReallyBigIsRefusedForItsSize) {
    const QString path = Corpus("b/reallybig.bmp");
    const PictureResult r = ReadPicture(path);
    EXPECT_TRUE(r.tooLarge);
    EXPECT_TRUE(r.image.isNull());
    EXPECT_EQ(r.error, QDir::toNativeSeparators(path) +
                           ": the texture is 3000000 x 2000000 pixels; at most 268,435,456 pixels are supported");
}

#ifdef __GLIBC__
// Broken run lengths and files cut short leave pixels the decoder never
// writes. They must come out the same whatever the memory held before: load
// each file with fresh allocations filled with two different patterns.
TEST(Corpus, PixelsTheDecoderSkipsAreNotLeftoverMemory) {
    int compared = 0;
    for (const char* folder : {"g", "q", "b"})
        for (const QString& name : Files(folder)) {
            const QString path = Corpus(QString(folder) + "/" + name);
            mallopt(M_PERTURB, 0x55);
            const PictureResult first = ReadPicture(path);
            mallopt(M_PERTURB, 0xAA);
            const PictureResult second = ReadPicture(path);
            mallopt(M_PERTURB, 0);
            ASSERT_EQ(first.ok(), second.ok()) << name.toStdString();
            if (!first.ok()) continue;
            EXPECT_EQ(first.image, second.image) << folder << "/" << name.toStdString();
            ++compared;
        }
    EXPECT_EQ(compared, 27 + 31 + 4);  // every good, loading questionable and header-only bad file
}
#endif

}  // namespace
}  // namespace kelvane::io
