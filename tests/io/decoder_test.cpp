// The decoder process: a decoder that dies, is killed mid-picture or hangs
// costs one refusal naming the file, and leaves no zombie, no descriptor and
// no memory file behind; the next picture reads as usual; pixels come back
// whole however they are handed over. The decoder itself
// cannot open files, sockets or processes once confined.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "io/Decoder.h"
#include "io/Image.h"

namespace kelvane::io {
namespace {

namespace fs = std::filesystem;

const std::string kDecoder = KELVANE_BINARY_DIR "/lib/kelvane-decode";

// The processes whose parent is this one, with their state letter ('Z' for
// a zombie) and their name.
struct Child {
    pid_t pid;
    char state;
    std::string name;
};

std::vector<Child> Children() {
    std::vector<Child> children;
    DIR* proc = ::opendir("/proc");
    if (!proc) return children;
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const std::size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 2, "%c %d", &state, &parent) != 2 || parent != ::getpid()) continue;
        children.push_back({pid, state, line.substr(open + 1, close - open - 1)});
    }
    ::closedir(proc);
    return children;
}

std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

fs::path Script(const fs::path& folder, const std::string& name, const std::string& body) {
    const fs::path path = folder / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

Image Noise(std::size_t width, std::size_t height) {
    Image image = Image::Make(width, height, 4, ChannelType::U16, true);
    std::mt19937 random(7);
    for (std::uint16_t& v : image.As<std::uint16_t>()) v = static_cast<std::uint16_t>(random());
    return image;
}

class Decoders : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.path().toStdString();
        small_ = folder_ / "small.png";
        Image image = Image::Make(3, 2, 3, ChannelType::U8, false);
        for (std::size_t i = 0; i < image.data.size(); ++i) image.As<std::uint8_t>()[i] = static_cast<std::uint8_t>(i * 10);
        ASSERT_EQ(WriteImage(image, small_), "");
        SetDecoderSettings({});
        descriptors_ = OpenDescriptors();
    }
    void TearDown() override {
        SetDecoderSettings({});  // the idle decoders go, so that what is left is what leaked
        EXPECT_EQ(OpenDescriptors(), descriptors_);
        for (const Child& child : Children()) EXPECT_NE(child.state, 'Z') << child.name << " left as a zombie";
    }

    void ExpectSmallReads() {
        const ImageResult r = ReadImage(small_);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.image.width, 3u);
        EXPECT_EQ(r.image.As<std::uint8_t>()[17], 170);
    }

    QTemporaryDir dir_;
    fs::path folder_, small_;
    std::size_t descriptors_ = 0;
};

TEST_F(Decoders, OneThatDiesOrHangsCostsOneRefusalThenReadingGoesOn) {
    const struct {
        const char* name;
        const char* body;
    } cases[] = {
        {"exits", "exit 0"},
        {"killed", "kill -9 $$"},
        {"hangs", "exec sleep 60"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetDecoderSettings({Script(folder_, c.name, c.body).string(), std::chrono::milliseconds(500)});
        const auto start = std::chrono::steady_clock::now();
        const ImageResult r = ReadImage(small_);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(r.error, small_.string() + ": " + std::string(kDecoderStopped));
        EXPECT_TRUE(r.image.data.empty());
        SetDecoderSettings({});
        ExpectSmallReads();
    }
}

TEST_F(Decoders, KilledMidPictureTheReadIsRefusedAndTheNextOneReads) {
    const fs::path big = folder_ / "big.png";
    ASSERT_EQ(WriteImage(Noise(2048, 2048), big), "");
    SetDecoderSettings({});
    std::atomic<bool> done = false;
    std::atomic<int> killed = 0;
    std::thread killer([&] {
        while (!done && killed == 0) {
            for (const Child& child : Children())
                if (child.name == "kelvane-decode" && ::kill(child.pid, SIGKILL) == 0) killed = child.pid;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const ImageResult r = ReadImage(big);
    done = true;
    killer.join();
    ASSERT_NE(killed, 0);
    EXPECT_EQ(r.error, big.string() + ": " + std::string(kDecoderStopped));
    ExpectSmallReads();
}

// Inside the reply (small pictures), copied out of the decoder's memory, or,
// where the system forbids that, in a memory file: either way whole, from
// files and from memory.
TEST_F(Decoders, ThePixelsComeBackWhole) {
    const struct {
        std::size_t width, height;
        bool inFile;
        const char* how;
    } cases[] = {
        {300, 200, false, "copied out"},
        {300, 200, true, "in a memory file"},
        {20, 10, false, "inside the reply"},
        {20, 10, true, "small, in a memory file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const fs::path path = folder_ / "noise.png";
        const Image noise = Noise(c.width, c.height);
        ASSERT_EQ(WriteImage(noise, path), "");
        const std::vector<std::byte> bytes = [&] {
            std::ifstream in(path, std::ios::binary);
            std::vector<char> all((std::istreambuf_iterator<char>(in)), {});
            std::vector<std::byte> out(all.size());
            std::memcpy(out.data(), all.data(), all.size());
            return out;
        }();
        SetDecoderSettings({{}, {}, c.inFile});
        for (int round = 0; round < 3; ++round) {  // the same decoder serves them in turn
            const ImageResult r = ReadImage(path);
            ASSERT_TRUE(r.ok()) << r.error;
            EXPECT_TRUE(r.image.hasAlpha);
            EXPECT_EQ(r.image.type, ChannelType::U16);
            EXPECT_EQ(r.image.width, c.width);
            EXPECT_TRUE(r.image.data == noise.data);
        }
        const ImageResult pasted = ReadImageFromMemory(bytes, "pasted");
        ASSERT_TRUE(pasted.ok()) << pasted.error;
        EXPECT_TRUE(pasted.image.data == noise.data);
    }
}

// The decoder says how many rows are done as a PNG decodes, each count more
// than the last and the last the whole picture; the reader is told them, and
// is stopped at once when it says so, the decoder ended.
TEST_F(Decoders, RowsDoneComeAsTheyDecodeAndStopTheReading) {
    const fs::path path = folder_ / "rows.png";
    ASSERT_EQ(WriteImage(Noise(300, 200), path), "");
    for (const bool inFile : {false, true}) {
        SCOPED_TRACE(inFile ? "pixels in a file" : "pixels copied out");
        SetDecoderSettings({{}, {}, inFile});
        std::vector<std::uint64_t> counts;
        const ImageResult r = ReadImage(path, kMaxPicturePixels, [&](const RowProgress& p) {
            EXPECT_EQ(p.width, 300u);
            EXPECT_EQ(p.height, 200u);
            if (counts.empty() || counts.back() != p.done) counts.push_back(p.done);
            return true;
        });
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_TRUE(r.image.data == Noise(300, 200).data);
        ASSERT_GE(counts.size(), 3u);
        EXPECT_EQ(counts.front(), 0u);
        EXPECT_EQ(counts.back(), 200u);
        EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
        EXPECT_LE(counts.size(), 101u) << "one word a hundredth of the rows, at most";
    }
    SetDecoderSettings({});
    int asked = 0;
    const ImageResult stopped = ReadImage(path, kMaxPicturePixels, [&](const RowProgress& p) {
        ++asked;
        return p.done == 0;
    });
    EXPECT_EQ(stopped.error, path.string() + ": " + std::string(kReadingStopped));
    EXPECT_GE(asked, 1);
    ExpectSmallReads();
}

// Progress words that are not the coming picture's, or go back, or come
// with a descriptor, end the decoder as a broken one; a decoder that falls
// silent is asked after, and a stop then ends it too.
TEST_F(Decoders, ProgressWordsAreCheckedAndASilentDecoderCanBeStopped) {
    const fs::path path = folder_ / "stand-in.png";
    ASSERT_EQ(WriteImage(Image::Make(300, 200, 3, ChannelType::U8, false), path), "");
    const struct {
        const char* name;
        std::string_view error;
        std::vector<std::uint64_t> counts;  // as the reader was told them, repeats left out
    } cases[] = {
        {"before coming", kDecoderStopped, {}},
        {"backwards", kDecoderStopped, {0, 50}},
        {"of another size", kDecoderStopped, {0}},
        {"past the height", kDecoderStopped, {0}},
        {"cut short", kDecoderStopped, {0}},
        {"with a descriptor", kDecoderStopped, {0}},
        {"then silent", kReadingStopped, {0, 100, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("KELVANE_STAND_IN", c.name, 1);
        SetDecoderSettings({KELVANE_BINARY_DIR "/tests/stand_in_decoder", std::chrono::seconds(20)});
        std::vector<std::uint64_t> counts;
        const auto start = std::chrono::steady_clock::now();
        const ImageResult r = ReadImage(path, kMaxPicturePixels, [&](const RowProgress& p) {
            if (counts.empty() || counts.back() != p.done) counts.push_back(p.done);
            return p.done < 200;
        });
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(r.error, path.string() + ": " + std::string(c.error));
        EXPECT_EQ(counts, c.counts);
    }
    ::unsetenv("KELVANE_STAND_IN");
    SetDecoderSettings({});
    ExpectSmallReads();
}

TEST(DecoderConfinement, OpeningFilesSocketsAndProcessesIsRefused) {
    const std::string command = "'" + kDecoder + "' --check-confinement";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(DecoderConfinement, AMissingDecoderIsSaidSo) {
    QTemporaryDir dir;
    const fs::path small = fs::path(dir.path().toStdString()) / "s.png";
    ASSERT_EQ(WriteImage(Image::Make(1, 1, 3, ChannelType::U8, false), small), "");
    SetDecoderSettings({(fs::path(dir.path().toStdString()) / "nowhere").string(), {}});
    const ImageResult r = ReadImage(small);
    SetDecoderSettings({});
    EXPECT_EQ(r.error.rfind(small.string() + ": the picture reader cannot be started: ", 0), 0u) << r.error;
}

}  // namespace
}  // namespace kelvane::io
