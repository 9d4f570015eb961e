// Replays the fuzz seeds and every input a fuzzer once broke (kept below
// tests/fuzz/) through the same invariant checks, in the normal test run.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/CoreChecks.h"
#include "tests/fuzz/ExrCheck.h"
#include "tests/fuzz/OpsCheck.h"
#include "tests/fuzz/PictureCheck.h"
#include "tests/fuzz/RowsCheck.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

const fs::path kFuzzDir = fs::path(__FILE__).parent_path().parent_path() / "fuzz";

struct KeptInput {
    std::string name;  // test name: folder and file, letters, digits and _
    fs::path path;
};

// A failing case names its file as text.
void PrintTo(const KeptInput& input, std::ostream* os) { *os << input.path.string(); }

std::vector<KeptInput> KeptInputs(const std::string& target) {
    std::vector<KeptInput> inputs;
    for (const char* kind : {"corpus", "regressions"}) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(kFuzzDir / kind / target, ec)) {
            if (!entry.is_regular_file()) continue;
            std::string name = std::string(kind) + "_" + entry.path().filename().string();
            std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
            inputs.push_back({name, entry.path()});
        }
    }
    std::sort(inputs.begin(), inputs.end(), [](const KeptInput& a, const KeptInput& b) { return a.name < b.name; });
    return inputs;
}

std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string NameOf(const testing::TestParamInfo<KeptInput>& info) { return info.param.name; }

class NumberInputs : public testing::TestWithParam<KeptInput> {};
class SettingsInputs : public testing::TestWithParam<KeptInput> {};
class PictureInputs : public testing::TestWithParam<KeptInput> {};
class OperationInputs : public testing::TestWithParam<KeptInput> {};
class ExrInputs : public testing::TestWithParam<KeptInput> {};

TEST_P(NumberInputs, KeepTheNumberRules) { EXPECT_EQ(fuzz::CheckNumberText(Bytes(GetParam().path)), ""); }

TEST_P(SettingsInputs, ReadWriteAndReadBack) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    EXPECT_EQ(fuzz::CheckSettingsBytes(Bytes(GetParam().path), scratch.path().toStdString()), "");
}

TEST_P(PictureInputs, ReadAndLoad) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    EXPECT_EQ(fuzz::CheckPictureBytes(Bytes(GetParam().path), scratch.filePath("input.bmp")), "");
    EXPECT_EQ(fuzz::CheckRowsTold(scratch.filePath("input.bmp")), "");
    // The seeds are valid bitmaps, so their check went through the whole load.
    if (GetParam().name.rfind("corpus_", 0) == 0) {
        EXPECT_TRUE(io::ReadPicture(QString::fromStdString(GetParam().path.string())).ok());
    }
}

TEST_P(ExrInputs, ReadHereOrLeftToTheLibrary) {
    EXPECT_EQ(fuzz::CheckExrBytes(Bytes(GetParam().path)), "");
    // The seeds are valid files: each is read here, or is of a kind left to the library.
    if (GetParam().name.rfind("corpus_", 0) == 0) {
        const std::string bytes = Bytes(GetParam().path);
        const auto read = io::DecodeExr({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}, "s.exr");
        EXPECT_TRUE(!read || read->ok()) << read->error;
    }
}

TEST_P(OperationInputs, StayInsideAndAgree) { EXPECT_EQ(fuzz::CheckOperationBytes(Bytes(GetParam().path)), ""); }

INSTANTIATE_TEST_SUITE_P(Kept, NumberInputs, testing::ValuesIn(KeptInputs("numbers")), NameOf);
INSTANTIATE_TEST_SUITE_P(Kept, SettingsInputs, testing::ValuesIn(KeptInputs("settings")), NameOf);
INSTANTIATE_TEST_SUITE_P(Kept, PictureInputs, testing::ValuesIn(KeptInputs("picture")), NameOf);
INSTANTIATE_TEST_SUITE_P(Kept, OperationInputs, testing::ValuesIn(KeptInputs("operations")), NameOf);
INSTANTIATE_TEST_SUITE_P(Kept, ExrInputs, testing::ValuesIn(KeptInputs("exr")), NameOf);

// The folders are found at all: an empty list would pass silently.
TEST(KeptInputs, SeedsArePresent) {
    for (const char* target : {"numbers", "settings", "picture", "operations", "exr"}) EXPECT_GE(KeptInputs(target).size(), 3u) << target;
}

}  // namespace
}  // namespace kelvane
