/*
 * Checks how settings text becomes start-up values and how those values become text again. The
 * reader checks pass strings through Apply, which starts from default settings, and compare the
 * numbers in Params as well as the texts in Fields, since the two can hold one setting at
 * different scales. The file checks use a real temporary folder: they save, compare the bytes with
 * FormatSettings, then load and compare the values. Each check builds its own settings or folder,
 * so none depends on another having run.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "core/Settings.h"
#include "tests/support/Files.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;

// Starts from a default StartupSettings, so a key the text leaves out or misspells shows up as its
// default, such as 32 for Reach.
StartupSettings Apply(std::string_view file) {
    StartupSettings s;
    ApplySettings(file, s);
    return s;
}

TEST(SettingsReader, RecordsAreSplitAtCommasAndLineEnds) {
    using V = std::vector<std::string>;
    EXPECT_EQ(ReadRecords("a=1\r\nb=2\r\n"), (V{"a=1", "b=2"}));
    EXPECT_EQ(ReadRecords("Reach=16, Flux=4"), (V{"Reach=16", "Flux=4"}));
    EXPECT_EQ(ReadRecords("a\n\nb"), (V{"a", "", "b"}));
    // A lone CR ends a record and CR LF counts as one end, so only the second CR LF in a row
    // yields an empty record.
    EXPECT_EQ(ReadRecords("a\rb\r\n\r\nc"), (V{"a", "b", "", "c"}));
    EXPECT_EQ(ReadRecords("   lead"), (V{"lead"}));
    // The quotes keep the comma inside the value, and what follows the closing quote is dropped up
    // to the next comma.
    EXPECT_EQ(ReadRecords("\"quoted, with comma\" tail,next"), (V{"quoted, with comma", "next"}));
    EXPECT_EQ(ReadRecords("\"unbalanced"), (V{"unbalanced"}));
    EXPECT_EQ(ReadRecords(""), V{});
}

TEST(SettingsReader, DefaultsWithoutAFile) {
    QTemporaryDir dir;
    const StartupSettings s = LoadStartupSettings(SettingsPath(dir.path().toStdString()));
    EXPECT_EQ(s.Fields, FieldTexts{});
    EXPECT_EQ(s.Fields.Reach, "32");
    EXPECT_EQ(s.Fields.MaxTry, "1000");
    EXPECT_EQ(s.Params.Reach, 32);
    EXPECT_EQ(s.Params.Divisor, 0.4f);
    EXPECT_EQ(s.Params.MaxPer, 0.2f);
    EXPECT_EQ(s.Params.DistPer, 0.75f);
    EXPECT_EQ(s.Params.MaxTry, 1000);
    EXPECT_EQ(s.StartDir, "");
}

TEST(SettingsReader, KeysValuesAndFields) {
    {
        const StartupSettings s = Apply("divisor=0.5");
        EXPECT_EQ(s.Params.Divisor, 0.5f);
        // The field holds ten times the parameter, so 0.5 reads "5"; MaxPer below is scaled by a
        // hundred, so 0.35 reads "35".
        EXPECT_EQ(s.Fields.Divisor, "5");
        // Putting the one changed field back to its default and comparing the whole struct shows
        // that no other field moved with it.
        FieldTexts others = s.Fields;
        others.Divisor = FieldTexts{}.Divisor;
        EXPECT_EQ(others, FieldTexts{});
        EXPECT_EQ(s.Params.Reach, 32);
    }
    {
        const StartupSettings s = Apply("MAXPER=0.35");
        EXPECT_EQ(s.Params.MaxPer, 0.35f);
        EXPECT_EQ(s.Fields.MaxPer, "35");
    }
    {
        const StartupSettings s = Apply("Reach=abc");
        EXPECT_EQ(s.Params.Reach, 0);
        EXPECT_EQ(s.Fields.Reach, "0");
    }
    EXPECT_EQ(Apply("Reach=8\r\nx=1\r\nReach=12\r\n").Params.Reach, 12);
    {
        const StartupSettings s = Apply("Reach=16, Flux=4\r\n");
        EXPECT_EQ(s.Params.Reach, 16);
        EXPECT_EQ(s.Params.Flux, 4);
        EXPECT_EQ(s.Fields.Flux, "4");
    }
    // The comma ends the record even inside a path, so the rest of the folder name is lost. An
    // equals sign after the first one stays in the value, as the next line shows.
    EXPECT_EQ(Apply("StartDir=C:\\Old, new\\").StartDir, "C:\\Old");
    EXPECT_EQ(Apply("StartDir=/home/a b/=x/\r\n").StartDir, "/home/a b/=x/");
    EXPECT_EQ(Apply("StartDir=/x/\r\nStartDir=").StartDir, "");
    EXPECT_EQ(Apply("Divisor=0.4=7").Params.Divisor, 0.4f);
    EXPECT_EQ(Apply("Reach = 16").Params.Reach, 32);  // the key is "reach " and matches nothing
    EXPECT_EQ(Apply("   Reach=16").Params.Reach, 16);
    EXPECT_EQ(Apply("DistPer=abc").Fields.DistPer, "0");
    EXPECT_EQ(Apply("[Settings]\r\nPasses=2.5\r\n\r\n[Misc]\r\n").Fields.Passes, "2.5");
    EXPECT_EQ(Apply("Reach=16abc").Params.Reach, 16);
    EXPECT_EQ(Apply("Divisor=0").Params.Divisor, 0);  // bounds wait for the operations
}

// The twelve lines of the first design, the later operations' keys after
// MaxTry and the display's tile count after StartDir.
TEST(SettingsFile, ExitWritesTheFourteenLines) {
    EXPECT_EQ(FormatSettings(Parameters{}, ""),
              "[Settings]\r\nReach=32\r\nFlux=8\r\nDivisor=0.4\r\nPasses=8\r\nMaxPer=0.2\r\nDistPer=0.75\r\n"
              "MaxOff=8\r\nMaxTry=1000\r\nEqualizeRadius=10\r\nEqualizeStrength=100\r\nHealBand=16\r\nHealPatch=48\r\n\r\n[Misc]\r\nStartDir=\r\nTiles=2\r\n");
    EXPECT_TRUE(FormatSettings(Parameters{}, "/t/", 4).ends_with("\r\n[Misc]\r\nStartDir=/t/\r\nTiles=4\r\n"));
    EXPECT_TRUE(FormatSettings(Parameters{}, "/t/", 7).ends_with("\r\nTiles=2\r\n")) << "only the menu's counts";
}

TEST(SettingsReader, TileCount) {
    struct Case {
        std::string_view file;
        int tiles;
    };
    const Case cases[] = {
        {"", 2},  // no file
        // The first design's file, which has no tile count.
        {"[Settings]\r\nReach=16\r\nFlux=8\r\nDivisor=0.4\r\nPasses=8\r\nMaxPer=0.2\r\nDistPer=0.75\r\n"
         "MaxOff=8\r\nMaxTry=1000\r\n\r\n[Misc]\r\nStartDir=C:\\Tex\\\r\n",
         2},
        {"Tiles=3", 3},
        {"[Misc]\r\nStartDir=/t/\r\nTiles=4\r\n", 4},
        {"TILES=4", 4},
        {"Tiles=2", 2},
        {"Tiles=3.0", 3},
        {"Tiles=3abc", 3},  // the number the text begins with, as every value
        {"Tiles=4, Reach=16", 4},
        {"Tiles=5", 2},
        {"Tiles=1", 2},
        {"Tiles=0", 2},
        {"Tiles=-3", 2},
        {"Tiles=3.5", 2},
        {"Tiles=abc", 2},
        {"Tiles=", 2},
        {"Tiles=1e999", 2},
        {"Tiles=3\r\nTiles=4", 4},  // the later wins
        {"Tiles=3\r\nTiles=9", 2},
        {"Tiles = 3", 2},  // the key is "tiles " and matches nothing
    };
    // A value that is not one of the offered counts gives 2 rather than keeping an earlier good
    // one: "Tiles=3" followed by "Tiles=9" ends at 2, not 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file));
        const StartupSettings s = Apply(c.file);
        EXPECT_EQ(s.Tiles, c.tiles);
        EXPECT_EQ(s.Fields, Apply(std::string(c.file) + "\r\nTiles=2").Fields) << "the parameters are left alone";
    }
    // Relies on the first design's file staying second in the table; a case inserted before it
    // would change what is checked here.
    EXPECT_EQ(Apply(cases[1].file).Params.Reach, 16);
    EXPECT_EQ(Apply(cases[1].file).StartDir, "C:\\Tex\\");
}

TEST(SettingsFile, TheTileCountIsWrittenAndReadBack) {
    QTemporaryDir dir;
    const fs::path file = SettingsPath(dir.path().toStdString());
    for (const int tiles : kTileCounts) {
        SCOPED_TRACE(tiles);
        ASSERT_EQ(SaveSettings(file, Parameters{}, "/tex/", tiles), "");
        EXPECT_EQ(ReadFile(file), FormatSettings(Parameters{}, "/tex/", tiles));
        const StartupSettings back = LoadStartupSettings(file);
        EXPECT_EQ(back.Tiles, tiles);
        EXPECT_EQ(back.StartDir, "/tex/");
    }
}


TEST(SettingsFile, ExitCreatesTheFolderAndStartUpReadsItBack) {
    QTemporaryDir dir;
    const fs::path file = SettingsPath(dir.path().toStdString());
    Parameters p;
    p.Reach = 16;
    // Small enough to show lost digits: it must come back as exactly the same float, while its
    // field, at ten times the value, reads "0.01".
    p.Divisor = 0.001f;
    p.Passes = 2.5f;
    ASSERT_EQ(SaveSettings(file, p, "/tex/ures/"), "");
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_FALSE(fs::exists(fs::path(file).concat(".tmp")));
    // No temporary file of any name is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

    const StartupSettings back = LoadStartupSettings(file);
    EXPECT_EQ(back.Params.Reach, 16);
    EXPECT_EQ(back.Params.Divisor, 0.001f);
    EXPECT_EQ(back.Fields.Divisor, "0.01");
    EXPECT_EQ(back.Fields.Passes, "2.5");
    EXPECT_EQ(back.StartDir, "/tex/ures/");

    // A second exit into the existing folder replaces the file.
    ASSERT_EQ(SaveSettings(file, Parameters{}, ""), "");
    // The defaults with an empty start folder make a shorter text than the first save did, so a
    // leftover tail of the old file would fail this comparison.
    EXPECT_EQ(ReadFile(file), FormatSettings(Parameters{}, ""));
}

}  // namespace
}  // namespace kelvane
