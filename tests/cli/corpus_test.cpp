// kelvane-cli score over every file of the public BMP corpus: good bitmaps
// give their score line, bad ones are refused with one line naming the file,
// questionable ones either; nothing crashes or hangs.

#include <gtest/gtest.h>

#include <QFileInfo>

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "tests/cli/CliTestSupport.h"

namespace kelvane::test {
namespace {

struct CorpusFile {
    std::string folder;  // g, q or b
    QString path;
};

void PrintTo(const CorpusFile& file, std::ostream* os) { *os << file.path.toStdString(); }

std::vector<CorpusFile> CorpusFiles() {
    std::vector<CorpusFile> files;
    for (const char* folder : {"g", "q", "b"}) {
        const QDir dir(TestDataPath(QStringLiteral("bmpsuite/") + folder));
        for (const QString& name : dir.entryList({"*.bmp"}, QDir::Files, QDir::Name))
            files.push_back({folder, dir.filePath(name)});
    }
    return files;
}

std::string NameOf(const testing::TestParamInfo<CorpusFile>& info) {
    std::string name = info.param.folder + "_" + QFileInfo(info.param.path).completeBaseName().toStdString();
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

QStringList Lines(const QString& text) { return text.split('\n', Qt::SkipEmptyParts); }

// PATH<TAB>vertical=V<TAB>horizontal=H<TAB>light=L, all numbers.
bool IsScoreLine(const QString& line, const QString& path) {
    static const QRegularExpression shape(
        QStringLiteral("^(.*)\tvertical=([^\t]+)\thorizontal=([^\t]+)\tlight=([^\t]+)$"));
    const QRegularExpressionMatch m = shape.match(line);
    if (!m.hasMatch() || m.captured(1) != path) return false;
    bool v = false, h = false, l = false;
    m.captured(2).toDouble(&v);
    m.captured(3).toDouble(&h);
    m.captured(4).toDouble(&l);
    return v && h && l;
}

// Each file scored on its own, once per test run; several tests look at it.
const CliRun& ScoreAlone(const QString& path) {
    static std::map<QString, CliRun> runs;
    auto it = runs.find(path);
    if (it == runs.end()) it = runs.emplace(path, RunCli({"score", path})).first;
    return it->second;
}

const testing::Environment* const kCorpus =
    testing::AddGlobalTestEnvironment(new TestDataEnvironment(QStringLiteral("bmpsuite")));

class CorpusScore : public testing::TestWithParam<CorpusFile> {};

TEST_P(CorpusScore, ScoresOrRefusesWithOneLine) {
    const CorpusFile& file = GetParam();
    const CliRun& run = ScoreAlone(file.path);
    ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1)
        << "crashed or failed oddly (exit " << run.exitCode << "): " << run.err.toStdString();
    if (run.exitCode == 0) {
        const QStringList out = Lines(run.out);
        ASSERT_EQ(out.size(), 1) << run.out.toStdString();
        EXPECT_TRUE(IsScoreLine(out[0], file.path)) << out[0].toStdString();
        if (file.folder == "g") {
            EXPECT_EQ(run.err, "");
        }
    } else {
        EXPECT_EQ(run.out, "");
        const QStringList err = Lines(run.err);
        ASSERT_EQ(err.size(), 1) << run.err.toStdString();
        EXPECT_TRUE(err[0].contains(file.path)) << err[0].toStdString();
    }
}

// Good bitmaps must load, bad ones must be refused, but for those whose only
// fault is a header field the pixels do not depend on (file size, pixel data
// size, density).
TEST_P(CorpusScore, GoodLoadAndBadAreRefused) {
    const CorpusFile& file = GetParam();
    if (file.folder == "q") GTEST_SKIP() << "a questionable file may load or be refused";
    const CliRun& run = ScoreAlone(file.path);
    const QString name = QFileInfo(file.path).fileName();
    const bool headerOnly = file.folder == "b" && QStringList{"badbitssize.bmp", "baddens1.bmp", "baddens2.bmp",
                                                               "badfilesize.bmp"}.contains(name);
    if (file.folder == "g" || headerOnly) {
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    } else {
        EXPECT_EQ(run.exitCode, 1) << "a bad bitmap was taken as a texture: " << run.out.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Bmpsuite, CorpusScore, testing::ValuesIn(CorpusFiles()), NameOf);
// Without the corpus there are no files, and the environment says why.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusScore);

// One run over the whole corpus accounts for every file exactly once, as the
// file-by-file runs do, and fails as a whole when any file was refused.
TEST(CorpusBatch, EveryFileOnceAndAsAlone) {
    const std::vector<CorpusFile> files = CorpusFiles();
    ASSERT_EQ(files.size(), 90u);
    QStringList paths;
    for (const CorpusFile& f : files) paths << f.path;
    const CliRun batch = RunCli(QStringList{"score"} + paths);
    const QStringList out = Lines(batch.out), err = Lines(batch.err);

    QSet<QString> scored, refused;
    for (const QString& path : paths) {
        const int scores = int(std::count_if(out.begin(), out.end(), [&](const QString& l) { return IsScoreLine(l, path); }));
        const int errors = int(std::count_if(err.begin(), err.end(), [&](const QString& l) { return l.contains(path + ":"); }));
        EXPECT_EQ(scores + errors, 1) << path.toStdString();
        (scores ? scored : refused).insert(path);
    }
    EXPECT_EQ(out.size() + err.size(), paths.size());
    EXPECT_EQ(batch.exitCode, refused.isEmpty() ? 0 : 1);

    std::map<std::string, std::pair<int, int>> counts;  // folder -> loaded, refused
    for (const CorpusFile& f : files) {
        const CliRun& alone = ScoreAlone(f.path);
        EXPECT_EQ(alone.exitCode == 0, scored.contains(f.path)) << f.path.toStdString();
        (alone.exitCode == 0 ? counts[f.folder].first : counts[f.folder].second)++;
    }
    for (const auto& [folder, c] : counts) {
        std::cout << folder << "/: " << c.first << " loaded, " << c.second << " refused\n";
        RecordProperty(folder + "_loaded", c.first);
        RecordProperty(folder + "_refused", c.second);
    }
}

}  // namespace
}  // namespace kelvane::test
