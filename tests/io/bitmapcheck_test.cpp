/*
 * Feeds small bitmaps built in memory to the checks of io/BitmapCheck.h and compares the findings
 * word for word, so a reworded message has to be changed here too. The first table goes through
 * BitmapDamage, which gives one text about the pixel data. The second goes through CheckBitmap,
 * which keeps pixel faults apart from faults of the header alone, and then expects BitmapDamage to
 * repeat just the pixel fault. fixtures::Bitmap fills in the file size and the data offset; the
 * helpers here overwrite a header field afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/CaseName.h"
#include "io/BitmapCheck.h"
#include "tests/io/Fixtures.h"

namespace kelvane::io {
namespace {

using fixtures::Bitmap;

struct DamageCase {
    const char* name;
    QByteArray file;
    // Also empty for a file that is no bitmap or that ends inside its header.
    const char* damage;  // "" when whole
};

class Damage : public testing::TestWithParam<DamageCase> {};

TEST_P(Damage, FoundOnlyWhereThePixelDataCannotBeWhole) {
    const QByteArray& f = GetParam().file;
    // The length is passed along because the files hold zero bytes, and a view made from the
    // pointer alone would end at the first of them.
    EXPECT_EQ(BitmapDamage(std::string_view(f.constData(), std::size_t(f.size()))), GetParam().damage);
}

QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values) b.append(char(v));
    return b;
}

// A bitmap whose pixel data offset is moved `by` bytes further on.
QByteArray OffsetMoved(QByteArray file, int by) {
    // Bytes 10 to 13 say where the pixel data starts. The file keeps its length: 54 moved by 17
    // gives 71 in a file of 70 bytes, one past its end.
    qToLittleEndian(quint32(qFromLittleEndian<quint32>(file.constData() + 10) + quint32(by)), file.data() + 10);
    return file;
}

// Sixteen entries of four bytes, enough for every 4-bit index and for the small indexes the 8-bit
// cases use.
const QByteArray kPalette = QByteArray(16 * 4, '\x40');
constexpr const char* kOutside = "the run lengths reach outside the picture";
constexpr const char* kNoEnd = "the run lengths stop short of their end mark";

// In run-length data a nonzero byte is a count and the next one its colour. After a zero, 0 ends
// the row, 1 ends the picture, 2 moves by the two bytes that follow, and 3 or more is a number of
// stored pixels. So 3, 5 overruns a row of two, and 0, 2, 5, 0 moves five to the right in it. In
// the one-bit case 33 pixels take five bytes, padded to eight, so 15 bytes are one short of two
// rows.
INSTANTIATE_TEST_SUITE_P(
    Bitmaps, Damage,
    testing::Values(
        // 2 x 2 at 24 bits: rows of 6 bytes padded to 8.
        DamageCase{"Whole24Bit", Bitmap(2, 2, 24, 0, {}, QByteArray(16, '\0')), ""},
        DamageCase{"Short24Bit", Bitmap(2, 2, 24, 0, {}, QByteArray(15, '\0')), "the file is cut short"},
        // The decoder reads these as all black.
        DamageCase{"OffsetPastTheEnd", OffsetMoved(Bitmap(2, 2, 24, 0, {}, QByteArray(16, '\0')), 17),
                   "the pixel data would start past the end of the file"},
        DamageCase{"OffsetFarPastTheEnd", OffsetMoved(Bitmap(2, 2, 24, 0, {}, QByteArray(16, '\0')), 1 << 30),
                   "the pixel data would start past the end of the file"},
        DamageCase{"ForgedHugeSize", Bitmap(2000000000, 2000000000, 32, 0, {}, QByteArray(16, '\0')),
                   "the file is cut short"},
        DamageCase{"WholeTopDown", Bitmap(2, -2, 24, 0, {}, QByteArray(16, '\0')), ""},
        DamageCase{"ShortOneBit", Bitmap(33, 2, 1, 0, QByteArray(8, '\0'), QByteArray(15, '\0')),
                   "the file is cut short"},
        DamageCase{"WholeRle8", Bitmap(2, 2, 8, 1, kPalette, Bytes({2, 5, 0, 0, 2, 6, 0, 1})), ""},
        DamageCase{"Rle8EndsEarly", Bitmap(2, 2, 8, 1, kPalette, Bytes({2, 5, 0, 1})), ""},
        DamageCase{"Rle8RunPastTheRow", Bitmap(2, 2, 8, 1, kPalette, Bytes({3, 5, 0, 1})), kOutside},
        DamageCase{"Rle8RowPastTheTop",
                   Bitmap(2, 2, 8, 1, kPalette, Bytes({2, 5, 0, 0, 2, 5, 0, 0, 2, 5, 0, 1})), kOutside},
        DamageCase{"Rle8DeltaOutside", Bitmap(2, 2, 8, 1, kPalette, Bytes({0, 2, 5, 0, 0, 1})), kOutside},
        DamageCase{"Rle8WithoutEndMark", Bitmap(2, 2, 8, 1, kPalette, Bytes({2, 5, 0, 0, 2, 6})), kNoEnd},
        DamageCase{"Rle8AbsoluteCutShort", Bitmap(4, 1, 8, 1, kPalette, Bytes({0, 3, 1, 2})), kNoEnd},
        // Three stored pixels take three bytes, padded to four.
        DamageCase{"Rle8Absolute", Bitmap(3, 1, 8, 1, kPalette, Bytes({0, 3, 1, 2, 3, 0, 0, 1})), ""},
        DamageCase{"Rle4Run", Bitmap(4, 1, 4, 2, kPalette, Bytes({4, 0x12, 0, 1})), ""},
        DamageCase{"Rle4AbsolutePastTheRow", Bitmap(2, 1, 4, 2, kPalette, Bytes({0, 3, 0x12, 0x30, 0, 1})),
                   kOutside},
        DamageCase{"NotABitmap", QByteArray("\x89PNG\r\n\x1A\n and more bytes than a header"), ""},
        DamageCase{"TooShortForAHeader", QByteArray("BM\x10"), ""}),
    [](const testing::TestParamInfo<DamageCase>& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace kelvane::io

namespace kelvane::io {
namespace {

// A whole 2 x 2 24-bit bitmap with one header field changed.
QByteArray WithField(int at, std::uint32_t value) {
    QByteArray f = fixtures::Bitmap(2, 2, 24, 0, {}, QByteArray(16, '\0'));
    // Four bytes are replaced, lowest first, so `at` has to be the start of a 32-bit field: 2 is
    // the file size, 34 the pixel data size, 38 and 42 the two densities.
    for (int i = 0; i < 4; ++i) f[at + i] = char((value >> (8 * i)) & 0xFF);
    return f;
}

struct FindingCase {
    const char* name;
    QByteArray file;
    const char* pixelsWrong;
    // Expected empty when the pixels are wrong too, even if the header has a fault of its own.
    const char* headerOnly;
};

class Findings : public testing::TestWithParam<FindingCase> {};

// Header fields the decoder does not read for the pixels are findings of their
// own kind, which do not refuse the file.
TEST_P(Findings, HeaderOnlyFaultsAreKeptApart) {
    const QByteArray& f = GetParam().file;
    const std::string_view bytes(f.constData(), std::size_t(f.size()));
    const BitmapFindings found = CheckBitmap(bytes);
    EXPECT_EQ(found.pixelsWrong, GetParam().pixelsWrong);
    EXPECT_EQ(found.headerOnly, GetParam().headerOnly);
    // A fault of the header alone must leave this text empty, or the file would be refused for it.
    EXPECT_EQ(BitmapDamage(bytes), GetParam().pixelsWrong);
}

// The first case writes the size the file already has, 70, so it stays whole. 0xFFFFFFFF is -1
// when the density is read as a signed number.
INSTANTIATE_TEST_SUITE_P(
    Bitmaps, Findings,
    testing::Values(FindingCase{"Whole", WithField(2, 70), "", ""},
                    FindingCase{"FileSizePastTheEnd", WithField(2, 100000), "", "the header claims more bytes than the file holds"},
                    FindingCase{"DataSizePastTheEnd", WithField(34, 100000), "",
                                "the header claims more pixel data than the file holds"},
                    FindingCase{"NegativeDensity", WithField(38, 0xFFFFFFFFu), "", "the header's pixel density is impossible"},
                    FindingCase{"HugeDensity", WithField(42, 30000000), "", "the header's pixel density is impossible"},
                    FindingCase{"ShortAndWrongSize",
                                [] {
                                    QByteArray f = WithField(2, 100000);
                                    // The byte taken off is padding of the last row, not a sample,
                                    // and the file still counts as cut short.
                                    f.chop(1);
                                    return f;
                                }(),
                                "the file is cut short", ""}),
    test::CaseName<FindingCase>);

}  // namespace
}  // namespace kelvane::io
