// kelvane-cli over material sets: the guide decides, every map follows, normal
// maps stay unit length, each output keeps its map's depth and alpha, and a
// set with one bad map writes nothing.

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "io/Image.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/support/CaseName.h"

namespace kelvane::test {
namespace {

namespace fs = std::filesystem;

constexpr int kSide = 64;

std::string Path(const QTemporaryDir& dir, const char* name) { return dir.filePath(QString::fromLatin1(name)).toStdString(); }

void Save(const Image& picture, const std::string& path) { ASSERT_EQ(io::WriteImage(picture, path), "") << path; }

Image Load(const std::string& path) {
    io::ImageResult read = io::ReadImage(path);
    EXPECT_TRUE(read.ok()) << read.error;
    return std::move(read.image);
}

// An 8-bit RGB picture with gradients across both seams and fine detail, so
// that every operation changes it and the speckle finds similar pixels.
Image Photo(int side = kSide) {
    Image p = Image::Make(static_cast<std::size_t>(side), static_cast<std::size_t>(side), 3,
                                  ChannelType::U8, false);
    auto v = p.As<std::uint8_t>();
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const auto i = static_cast<std::size_t>(3 * (y * side + x));
            v[i] = static_cast<std::uint8_t>((x * 5 + (y * 7) % 13) % 256);
            v[i + 1] = static_cast<std::uint8_t>((y * 6 + (x * 3) % 11) % 256);
            v[i + 2] = static_cast<std::uint8_t>((x * 2 + y * 3 + 40) % 256);
        }
    return p;
}

// The tangent-space normals of a height field that does not tile, steep
// enough that neighbouring vectors point well apart: n = (-dh/dx, -dh/dy, 1)
// made unit length, coded as round((n + 1) / 2 * max).
Image NormalsOfHeights(ChannelType type) {
    const double max = type == ChannelType::U8 ? 255.0 : 65535.0;
    Image p = Image::Make(kSide, kSide, 3, type, false);
    auto height = [](double x, double y) { return 9.0 * std::sin(x * 0.37) * std::cos(y * 0.29) + 0.04 * x * y; };
    std::vector<double> codes;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const double dx = (height(x + 1, y) - height(x - 1, y)) / 2, dy = (height(x, y + 1) - height(x, y - 1)) / 2;
            const double length = std::sqrt(dx * dx + dy * dy + 1);
            for (const double n : {-dx / length, -dy / length, 1 / length}) codes.push_back(std::round((n + 1) / 2 * max));
        }
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (type == ChannelType::U8) p.As<std::uint8_t>()[i] = static_cast<std::uint8_t>(codes[i]);
        else p.As<std::uint16_t>()[i] = static_cast<std::uint16_t>(codes[i]);
    }
    return p;
}

// The shortest and longest decoded vector of a normal map, n = 2 c / max - 1.
std::pair<double, double> LengthRange(const Image& p) {
    double shortest = 10, longest = 0;
    for (std::size_t y = 0; y < p.height; ++y)
        for (std::size_t x = 0; x < p.width; ++x) {
            double squared = 0;
            for (std::size_t c = 0; c < 3; ++c) {
                const double n = 2.0 * p.Value(x, y, c) - 1.0;
                squared += n * n;
            }
            shortest = std::min(shortest, std::sqrt(squared));
            longest = std::max(longest, std::sqrt(squared));
        }
    return {shortest, longest};
}

struct Operation {
    const char* name;
    QStringList arguments;  // the operation and its options, without maps, -o or --seed
};

const std::vector<Operation> kOperations = {
    {"weighted", {"weighted", "--reach", "12", "--passes", "3"}},
    {"offset", {"offset"}},
    {"speckle", {"speckle", "--reach", "10", "--max-off", "12"}},
    {"periodize", {"periodize"}},
};

QString Q(const std::string& path) { return QString::fromStdString(path); }

// --- the guide decides --------------------------------------------------------

class EveryOperation : public ::testing::TestWithParam<Operation> {};

// A companion holding the guide's own pixels follows the guide's decisions to
// the byte; and the guide's result in a set is its result alone.
TEST_P(EveryOperation, CompanionLikeTheGuideComesOutLikeTheGuide) {
    QTemporaryDir dir;
    const std::string guide = Path(dir, "albedo.png"), twin = Path(dir, "twin.png");
    Save(Photo(), guide);
    Save(Photo(), twin);
    fs::create_directory(Path(dir, "set"));
    const CliRun set = RunCli(GetParam().arguments + QStringList{"--seed", "7", "--with", Q(twin), "-o",
                                                                 Q(Path(dir, "set")), Q(guide)});
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    EXPECT_EQ(set.err, "");
    const CliRun alone =
        RunCli(GetParam().arguments + QStringList{"--seed", "7", "-o", Q(Path(dir, "alone.png")), Q(guide)});
    ASSERT_EQ(alone.exitCode, 0) << alone.err.toStdString();

    const Image result = Load(Path(dir, "set/albedo.png"));
    EXPECT_EQ(Load(Path(dir, "set/twin.png")).data, result.data);
    EXPECT_EQ(Load(Path(dir, "alone.png")).data, result.data);
    EXPECT_NE(Photo().data, result.data) << "the operation changed the picture";
}

INSTANTIATE_TEST_SUITE_P(Cli, EveryOperation, ::testing::ValuesIn(kOperations), CaseName<Operation>);

// A companion whose pixels hold their own position shows after the speckle
// where each pixel came from, and the guide's result is its input read there.
TEST(CliMaterialSpeckle, PositionCompanionShowsWhereEachPixelCameFrom) {
    QTemporaryDir dir;
    const std::string guide = Path(dir, "albedo.png"), where = Path(dir, "where.png");
    const Image photo = Photo();
    Save(photo, guide);
    Image positions = Image::Make(kSide, kSide, 3, ChannelType::U8, false);
    for (std::size_t i = 0; i < kSide * kSide; ++i) {
        positions.As<std::uint8_t>()[3 * i] = static_cast<std::uint8_t>(i % kSide);
        positions.As<std::uint8_t>()[3 * i + 1] = static_cast<std::uint8_t>(i / kSide);
    }
    Save(positions, where);
    fs::create_directory(Path(dir, "out"));
    const CliRun run = RunCli({"speckle", "--reach", "10", "--max-off", "12", "--seed", "3", "--with", Q(where), "-o",
                               Q(Path(dir, "out")), Q(guide)});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    const Image result = Load(Path(dir, "out/albedo.png")), from = Load(Path(dir, "out/where.png"));
    int moved = 0;
    for (std::size_t i = 0; i < kSide * kSide; ++i) {
        const std::size_t x = from.As<std::uint8_t>()[3 * i], y = from.As<std::uint8_t>()[3 * i + 1];
        ASSERT_EQ(from.As<std::uint8_t>()[3 * i + 2], 0);
        const std::size_t source = y * kSide + x;
        moved += source != i;
        for (std::size_t c = 0; c < 3; ++c)
            ASSERT_EQ(result.As<std::uint8_t>()[3 * i + c], photo.As<std::uint8_t>()[3 * source + c])
                << "pixel " << i << " came from " << source;
    }
    EXPECT_GT(moved, 100);
    std::cout << moved << " of " << kSide * kSide << " pixels came from elsewhere\n";
}

// --- normal maps ----------------------------------------------------------------

class NormalMap : public ::testing::TestWithParam<Operation> {};

// Given with --normal, every vector leaves the operation unit length (to the
// code's rounding); the same map given with --with is blended as colours and
// leaves shorter vectors.
TEST_P(NormalMap, StaysUnitLengthWhereColoursWouldNot) {
    QTemporaryDir dir;
    const std::string guide = Path(dir, "albedo.png"), normal = Path(dir, "normal.png");
    Save(Photo(), guide);
    const Image normals = NormalsOfHeights(ChannelType::U8);
    Save(normals, normal);
    const auto [inShortest, inLongest] = LengthRange(normals);
    ASSERT_NEAR(inShortest, 1.0, 1.5 / 127);
    ASSERT_NEAR(inLongest, 1.0, 1.5 / 127);
    for (const char* option : {"--normal", "--with"}) {
        const std::string out = Path(dir, option + 2);
        fs::create_directory(out);
        const CliRun run = RunCli(GetParam().arguments +
                                  QStringList{"--seed", "5", QString::fromLatin1(option), Q(normal), "-o", Q(out), Q(guide)});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const Image result = Load(out + "/normal.png");
        EXPECT_NE(result.data, normals.data);
        const auto [shortest, longest] = LengthRange(result);
        std::cout << GetParam().name << " " << option << ": vector lengths " << shortest << " .. " << longest << "\n";
        if (option == std::string("--normal")) {
            EXPECT_NEAR(shortest, 1.0, 1.5 / 127);
            EXPECT_NEAR(longest, 1.0, 1.5 / 127);
        } else {
            EXPECT_LT(shortest, 1.0 - 1.5 / 127) << "blended as colours, some vectors get shorter";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, NormalMap,
                         ::testing::Values(kOperations[0], kOperations[1], kOperations[3]), CaseName<Operation>);

// A 16-bit normal map comes out at 16 bits, with steps finer than 8 bits have.
TEST(CliMaterialNormal, SixteenBitsStaySixteen) {
    QTemporaryDir dir;
    const std::string guide = Path(dir, "albedo.png"), normal = Path(dir, "normal16.png");
    Save(Photo(), guide);
    Save(NormalsOfHeights(ChannelType::U16), normal);
    const CliRun run = RunCli({"weighted", "--seed", "2", "--normal", Q(normal), "-o", dir.path(), Q(guide)});
    // -o is the maps' own folder: the outputs would replace them.
    ASSERT_EQ(run.exitCode, 2);
    fs::create_directory(Path(dir, "out"));
    const CliRun ok = RunCli({"weighted", "--seed", "2", "--normal", Q(normal), "-o", Q(Path(dir, "out")), Q(guide)});
    ASSERT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    const Image result = Load(Path(dir, "out/normal16.png"));
    ASSERT_EQ(result.type, ChannelType::U16);
    ASSERT_EQ(result.channels, 3u);
    const auto values = result.As<std::uint16_t>();
    EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](std::uint16_t v) { return v % 257 != 0; }));
    const auto [shortest, longest] = LengthRange(result);
    EXPECT_NEAR(shortest, 1.0, 1.5 / 32767);
    EXPECT_NEAR(longest, 1.0, 1.5 / 32767);
}

// --- reproducible, each map at its own depth and alpha ---------------------------

// A colour guide, a 16-bit normal map and a 16-bit grey map with alpha: the
// same bytes with one map at a time as with all side by side, and each
// output with its own map's channels and depth.
TEST_P(EveryOperation, SameBytesWhateverTheJobsAndEachMapKeepsItsDepth) {
    QTemporaryDir dir;
    const std::string guide = Path(dir, "albedo.png"), normal = Path(dir, "normal.png"), rough = Path(dir, "rough.png");
    Save(Photo(), guide);
    Save(NormalsOfHeights(ChannelType::U16), normal);
    Image roughness = Image::Make(kSide, kSide, 2, ChannelType::U16, true);
    for (std::size_t i = 0; i < kSide * kSide; ++i) {
        roughness.As<std::uint16_t>()[2 * i] = static_cast<std::uint16_t>((i * 40503u) % 65536u);
        roughness.As<std::uint16_t>()[2 * i + 1] = static_cast<std::uint16_t>(60000 - i);
    }
    Save(roughness, rough);
    std::vector<std::vector<std::byte>> files[2];
    for (int j = 0; j < 2; ++j) {
        const std::string out = Path(dir, j == 0 ? "one" : "eight");
        fs::create_directory(out);
        const CliRun run = RunCli(GetParam().arguments + QStringList{"--seed", "11", "-j", j == 0 ? "1" : "8", "--normal",
                                                                     Q(normal), "--with", Q(rough), "-o", Q(out), Q(guide)});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        for (const char* name : {"albedo.png", "normal.png", "rough.png"}) {
            const QByteArray bytes = FileBytes(Q(out + "/" + name));
            ASSERT_FALSE(bytes.isEmpty()) << name;
            const auto* b = reinterpret_cast<const std::byte*>(bytes.constData());
            files[j].emplace_back(b, b + bytes.size());
        }
        const Image r = Load(out + "/rough.png");
        EXPECT_EQ(r.type, ChannelType::U16);
        EXPECT_EQ(r.channels, 2u);
        EXPECT_TRUE(r.hasAlpha);
        EXPECT_EQ(Load(out + "/normal.png").type, ChannelType::U16);
        EXPECT_EQ(Load(out + "/albedo.png").type, ChannelType::U8);
    }
    EXPECT_TRUE(files[0] == files[1]) << "-j 1 and -j 8 wrote the same bytes";
}

// --- refused sets -------------------------------------------------------------------

struct Refusal {
    const char* name;
    const char* companion;  // the map given with --with, in the fixture folder
    int exitCode;
    const char* message;    // the first line on stderr, after "kelvane-cli: "
};

// The fixtures: albedo.png (the guide), small.png (other size), broken.png
// (not a picture), link.png (a hard link to the guide).
const Refusal kRefusals[] = {
    {"OtherSize", "small.png", 1, "small.png: 32 x 32 pixels, the guide albedo.png has 64 x 64"},
    {"NotAPicture", "broken.png", 1, "broken.png: "},
    {"Missing", "absent.png", 1, "absent.png: "},
    {"TheGuideItself", "albedo.png", 2, "the map albedo.png is the guide albedo.png itself"},
    {"TheGuideUnderAnotherName", "link.png", 2, "the map link.png is the guide albedo.png itself"},
};

class RefusedSet : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedSet, OneLineNamingTheMapAndNoOutput) {
    QTemporaryDir dir;
    Save(Photo(), Path(dir, "albedo.png"));
    Save(Photo(32), Path(dir, "small.png"));
    {
        QFile broken(Q(Path(dir, "broken.png")));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("\x89PNG\r\n\x1a\n this is not the rest of a picture");
    }
    fs::create_hard_link(Path(dir, "albedo.png"), Path(dir, "link.png"));
    Save(Photo(), Path(dir, "rough.png"));
    fs::create_directory(Path(dir, "out"));
    for (const Operation& op : kOperations) {
        // Relative names, so that the messages read as typed.
        const CliRun run = RunCli(op.arguments + QStringList{"--seed", "1", "--with", "rough.png", "--with",
                                                             QString::fromLatin1(GetParam().companion), "-o", "out",
                                                             "albedo.png"},
                                  dir.path());
        EXPECT_EQ(run.exitCode, GetParam().exitCode) << op.name;
        const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty()) << op.name;
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("kelvane-cli: ") + GetParam().message))
            << op.name << ": " << run.err.toStdString();
        // A usage error adds the pointer to --help, nothing else.
        EXPECT_EQ(lines.size(), GetParam().exitCode == 2 ? 2 : 1) << run.err.toStdString();
        EXPECT_EQ(FolderEntries(Q(Path(dir, "out"))), QStringList()) << op.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, RefusedSet, ::testing::ValuesIn(kRefusals), CaseName<Refusal>);

// An output that cannot be written fails the set: the other maps' outputs,
// written by then under temporary names, are taken away again.
TEST(CliMaterialWrite, OneOutputThatCannotBeWrittenLeavesNone) {
    QTemporaryDir dir;
    Save(Photo(), Path(dir, "albedo.png"));
    Save(Photo(), Path(dir, "rough.png"));
    Save(NormalsOfHeights(ChannelType::U8), Path(dir, "normal.png"));
    fs::create_directories(Path(dir, "out/rough.png"));
    const CliRun run =
        RunCli({"weighted", "--with", "rough.png", "--normal", "normal.png", "-o", "out", "albedo.png"}, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.toStdString(), "kelvane-cli: cannot write out/rough.png: it is a folder\n");
    EXPECT_EQ(FolderEntries(Q(Path(dir, "out"))), QStringList{"rough.png"});
}

// A map that cannot be replaced (immutable) refuses the whole set: the maps
// before it in the set are not left new beside it.
TEST(CliMaterialWrite, AMapThatCannotBeReplacedLeavesTheWholeOldSet) {
    QTemporaryDir dir;
    Save(Photo(), Path(dir, "albedo.png"));
    Save(Photo(), Path(dir, "rough.png"));
    fs::create_directory(Path(dir, "out"));
    const std::string old = "old bytes";
    for (const char* name : {"out/albedo.png", "out/rough.png"}) {
        QFile file(QString::fromStdString(Path(dir, name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old.data(), static_cast<qint64>(old.size()));
    }
    if (std::system(("chattr +i '" + Path(dir, "out/rough.png") + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "this file system takes no immutable files";
    const CliRun run = RunCli({"weighted", "--with", "rough.png", "-o", "out", "albedo.png"}, dir.path());
    std::system(("chattr -i '" + Path(dir, "out/rough.png") + "'").c_str());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.startsWith("kelvane-cli: cannot replace out/rough.png: Operation not permitted"))
        << run.err.toStdString();
    EXPECT_EQ(FolderEntries(Q(Path(dir, "out"))), (QStringList{"albedo.png", "rough.png"}));
    for (const char* name : {"out/albedo.png", "out/rough.png"}) {
        QFile file(QString::fromStdString(Path(dir, name)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().toStdString(), old) << name;
    }
}

// What a run killed while writing left (its staging folder) goes with the
// next set written into the folder.
TEST(CliMaterialWrite, TheNextSetRemovesWhatAKilledOneLeft) {
    QTemporaryDir dir;
    Save(Photo(), Path(dir, "albedo.png"));
    Save(Photo(), Path(dir, "rough.png"));
    fs::create_directories(Path(dir, "out/.kelvane-set-Ab12Cd"));
    Save(Photo(), Path(dir, "out/.kelvane-set-Ab12Cd/0.png"));
    QFile lock(QString::fromStdString(Path(dir, "out/.kelvane-set-Ab12Cd/lock")));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();
    const CliRun run = RunCli({"weighted", "--with", "rough.png", "-o", "out", "albedo.png"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(FolderEntries(Q(Path(dir, "out"))), (QStringList{"albedo.png", "rough.png"}));
    EXPECT_FALSE(fs::exists(Path(dir, "out/.kelvane-set-Ab12Cd")));
}

// A set writes one file per map: -o must be a folder, and one guide leads it.
TEST(CliMaterialUsage, OutputFolderAndOneGuide) {
    QTemporaryDir dir;
    Save(Photo(), Path(dir, "albedo.png"));
    Save(Photo(), Path(dir, "rough.png"));
    Save(Photo(), Path(dir, "other.png"));
    const CliRun file = RunCli({"speckle", "--with", "rough.png", "-o", "result.png", "albedo.png"}, dir.path());
    EXPECT_EQ(file.exitCode, 2);
    EXPECT_TRUE(file.err.startsWith(
        "kelvane-cli: a material set writes one file per map, so -o must name an existing folder: result.png\n"))
        << file.err.toStdString();
    fs::create_directory(Path(dir, "out"));
    const CliRun two = RunCli({"speckle", "--with", "rough.png", "-o", "out", "albedo.png", "other.png"}, dir.path());
    EXPECT_EQ(two.exitCode, 2);
    EXPECT_TRUE(two.err.startsWith("kelvane-cli: a material set has one guide, not 2 inputs")) << two.err.toStdString();
    const CliRun tile = RunCli({"tile", "--with", "rough.png", "-o", "out", "albedo.png"}, dir.path());
    EXPECT_EQ(tile.exitCode, 2);
    EXPECT_TRUE(tile.err.startsWith("kelvane-cli: --with does not apply to tile")) << tile.err.toStdString();
    EXPECT_EQ(FolderEntries(Q(Path(dir, "out"))), QStringList());
    EXPECT_FALSE(QFile::exists(Q(Path(dir, "result.png"))));
}

}  // namespace
}  // namespace kelvane::test
