// How kelvane-cli plans a run's outputs from its command line, in process:
// each row a command line (in a folder holding out/, a folder) and the
// outputs it names, or the usage error it stops with before any file is read.
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/Options.h"

namespace kelvane::cli {
namespace {

// Feeds command lines to ParseArguments and checks the plan that comes back, without starting the
// program. Each row runs in its own temporary folder, whose path replaces every "@" before
// parsing. A row with an error text must end as a usage error containing that text. The other rows
// must parse to a run, whose output paths are cut back to what lies below the folder and compared
// in order.
struct PlanCase {
    const char* name;
    QStringList arguments;     // after the program's name; "@" stands for the folder
    std::vector<std::string> outputs;  // below the folder: each input's, then each map's
    const char* error;         // a part of the usage error, or "" for a run
};

class PlanOutputsTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanOutputsTest, NamesTheOutputsOrRefuses) {
    const PlanCase& c = GetParam();
    QTemporaryDir dir;
    // Made before parsing, because rows with "-o @/out" count on an existing folder. None of the
    // inputs exist, so a row can only pass on what the command line alone decides.
    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    QStringList arguments{"kelvane-cli"};
    // The loop copies each argument because replace changes the string in place and the row is
    // const. "@/a.tga" becomes the folder's path followed by "/a.tga".
    for (QString argument : c.arguments) arguments << argument.replace('@', dir.path());
    const ParseResult parsed = ParseArguments(arguments);
    if (*c.error) {
        EXPECT_EQ(parsed.kind, ParseResult::Kind::UsageError);
        // Only a part is compared, since a message may quote paths in the temporary folder, which
        // differ from run to run. The row's outputs are not looked at here, so refused rows leave
        // them empty.
        EXPECT_TRUE(parsed.message.contains(QString::fromUtf8(c.error))) << parsed.message.toStdString();
        return;
    }
    ASSERT_EQ(parsed.kind, ParseResult::Kind::Run) << parsed.message.toStdString();
    std::vector<std::string> outputs;
    const std::string folder = dir.path().toStdString() + "/";
    auto below = [&](const std::filesystem::path& path) {
        const std::string text = path.string();
        // Finding the folder at position 0 is a prefix test. A path outside the folder stays
        // whole, so a misplaced output shows up in full in the failure, and an empty path stays
        // empty, as the score row expects for each of its inputs.
        return text.rfind(folder, 0) == 0 ? text.substr(folder.size()) : text;
    };
    // The order matters to the comparison: MaterialIntoAFolder expects its guide out/c.png first,
    // then the maps out/r.png and out/n.png.
    for (const FileJob& job : parsed.request.files) outputs.push_back(below(job.output));
    for (const CompanionJob& map : parsed.request.companions) outputs.push_back(below(map.output));
    EXPECT_EQ(outputs, c.outputs);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PlanOutputsTest,
    ::testing::Values(
        PlanCase{"OneInputOneFile", {"weighted", "-o", "@/r.png", "@/a.tga"}, {"r.png"}, ""},
        PlanCase{"IntoAFolderKeepingNames", {"offset", "-o", "@/out", "@/a.tga", "@/b.png"}, {"out/a.tga", "out/b.png"}, ""},
        PlanCase{"FormatRenames", {"speckle", "-o", "@/out", "--format", ".EXR", "@/a.tga"}, {"out/a.exr"}, ""},
        PlanCase{"MaterialIntoAFolder", {"weighted", "-o", "@/out", "--with", "@/r.png", "--normal", "@/n.png", "@/c.png"},
                 {"out/c.png", "out/r.png", "out/n.png"}, ""},
        PlanCase{"ScoreWritesNothing", {"score", "@/a.png", "@/b.png"}, {"", ""}, ""},
        PlanCase{"OutputRequired", {"weighted", "@/a.png"}, {}, "-o is required for weighted"},
        PlanCase{"ScoreTakesNoOutput", {"score", "-o", "@/x.png", "@/a.png"}, {}, "score writes no files; -o"},
        PlanCase{"EmptyFormat", {"tile", "-o", "@/out", "--format", ".", "@/a.png"}, {}, "--format takes an extension"},
        PlanCase{"SeveralInputsNeedAFolder", {"tile", "-o", "@/x.png", "@/a.png", "@/b.png"}, {},
                 "with several inputs, -o must name an existing folder"},
        PlanCase{"FormatNeedsAFolder", {"tile", "-o", "@/x.png", "--format", "tga", "@/a.png"}, {},
                 "--format applies when -o is a folder"},
        PlanCase{"MissingFolder", {"tile", "-o", "@/nowhere/", "@/a.png"}, {}, "the folder"},
        PlanCase{"OneGuide", {"weighted", "-o", "@/out", "--with", "@/r.png", "@/a.png", "@/b.png"}, {},
                 "a material set has one guide, not 2 inputs"},
        PlanCase{"MaterialNeedsAFolder", {"weighted", "-o", "@/x.png", "--with", "@/r.png", "@/a.png"}, {},
                 "a material set writes one file per map"},
        PlanCase{"NoWriter", {"tile", "-o", "@/x.nope", "@/a.png"}, {}, "no image writer for the extension of"},
        PlanCase{"OutputIsAnInput", {"tile", "-o", "@/out", "@/out/a.png"}, {}, "would replace the input"},
        PlanCase{"TwoInputsOneOutput", {"tile", "-o", "@/out", "@/a.png", "@/sub/a.png"}, {},
                 "would both be written to"},
        PlanCase{"MapIsTheGuide", {"weighted", "-o", "@/out", "--with", "@/c.png", "@/c.png"}, {}, "is the guide"},
        PlanCase{"MapTwice", {"weighted", "-o", "@/out", "--with", "@/r.png", "--with", "@/r.png", "@/c.png"}, {},
                 "is given twice"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace kelvane::cli
