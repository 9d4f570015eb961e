// Reading the settings costs bounded memory whatever the file holds: this
// program counts every byte it allocates, and a 64 MB file of commas (the
// largest one read) is read with less than 1 MB at any moment.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "core/Settings.h"

namespace {

std::atomic<std::size_t> gLive{0};
std::atomic<std::size_t> gPeak{0};

// Each block carries its size before it, so a delete knows what it frees.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* Allocate(std::size_t size) {
    void* block = std::malloc(size + kHeader);
    if (!block) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    const std::size_t live = gLive += size;
    for (std::size_t peak = gPeak; live > peak && !gPeak.compare_exchange_weak(peak, live);) {
    }
    return static_cast<char*>(block) + kHeader;
}

void Free(void* pointer) {
    if (!pointer) return;
    void* block = static_cast<char*>(pointer) - kHeader;
    gLive -= *static_cast<std::size_t*>(block);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* pointer) noexcept { Free(pointer); }
void operator delete[](void* pointer) noexcept { Free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Free(pointer); }

namespace kelvane {
namespace {

namespace fs = std::filesystem;

TEST(SettingsMemory, A64MegabyteFileOfCommasIsReadInBoundedMemory) {
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "kelvane.cfg";
    {
        const std::string setting = "\r\nReach=12\r\n";
        std::ofstream out(file, std::ios::binary);
        const std::string commas(1024 * 1024, ',');
        for (int i = 0; i < 63; ++i) out << commas;
        out << commas.substr(setting.size()) << setting;
        ASSERT_TRUE(out.good());
    }
    ASSERT_EQ(fs::file_size(file), 64u * 1024 * 1024);

    const std::size_t before = gLive;
    gPeak = before;
    const StartupSettings settings = LoadStartupSettings(file);
    EXPECT_LT(gPeak - before, 1024u * 1024) << "bytes allocated at once beyond those before";
    // The setting after the commas is read all the same.
    EXPECT_EQ(settings.Params.Reach, 12.0f);
    EXPECT_EQ(settings.Fields.Reach, "12");
}

}  // namespace
}  // namespace kelvane
